// Memory given back when the program comes to rest: what parts keep only to draw faster next
// time, the page cache's pages whose bytes the files hold, the buffers worker threads keep from
// one job to the next, and the heap's free memory. The next frame reads its pages from the
// system's cache again (bench_rest: the first frame after rest 11 ms in place of 6 ms, 9 MB less
// held at rest).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Registers a release run at rest. It drops what its owner keeps only to be quicker next time
// and can make again when needed (never data, never anything whose making keeps a user waiting,
// such as a decoded picture). Called on the user-interface thread between frames.
void AddRestRelease(std::function<void()> release);

// What ReleaseAtRest gave back.
struct TRestRelease {
    size_t Releases = 0;  // registered releases run
    size_t Scratches = 0; // thread buffers emptied
};

// At rest: runs the registered releases, empties the thread buffers not in use, gives back the
// memory kept for the next large rasters, then hands the free memory of the heap back to the
// system. Call only on the user-interface thread while no
// frame is being drawn.
TRestRelease ReleaseAtRest();

// The registry behind TRestScratch: a buffer registers itself while it lives, and ReleaseAtRest
// empties every one that is not held at that moment.
class TRestScratchBase {
  public:
    TRestScratchBase() = default;
    virtual ~TRestScratchBase() = default;
    TRestScratchBase(const TRestScratchBase&) = delete;
    TRestScratchBase& operator=(const TRestScratchBase&) = delete;

  protected:
    // Called by the buffer itself once it is whole and before any of it goes: a rest running on
    // another thread meanwhile must never reach a buffer half made or half destroyed.
    void Register();
    void Unregister();
    std::mutex InUse;

  private:
    friend TRestRelease ReleaseAtRest();
    virtual void Empty() = 0;
};

// A buffer that a thread keeps from one job to the next (it grows to what the jobs need) and
// that goes back at rest. Declare it thread_local and hold it while a job uses it:
//     thread_local TRestScratch<uint32_t> keep;
//     auto span = keep.Hold();
//     span->resize(n);
// A held buffer is never emptied; the holder costs one uncontended lock per job.
template <class T, class Alloc = std::allocator<T>>
class TRestScratch : private TRestScratchBase {
  public:
    class THold {
      public:
        explicit THold(TRestScratch& s) : Scratch(s), Lock(s.InUse) {}
        std::vector<T, Alloc>& operator*() { return Scratch.Buffer; }
        std::vector<T, Alloc>* operator->() { return &Scratch.Buffer; }

      private:
        TRestScratch& Scratch;
        std::lock_guard<std::mutex> Lock;
    };
    TRestScratch() { Register(); }
    ~TRestScratch() override { Unregister(); }
    THold Hold() { return THold(*this); }
    // Bytes kept now (for tests and statistics; read it only where no job holds the buffer).
    size_t KeptBytes() const { return Buffer.capacity() * sizeof(T); }

  private:
    void Empty() override { std::vector<T, Alloc>().swap(Buffer); }
    std::vector<T, Alloc> Buffer;
};
