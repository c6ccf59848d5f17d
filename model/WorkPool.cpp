#include "model/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "model/Progress.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

constexpr int32_t kMaxThreads = 16;

// The processors the program may run on (fewer than the machine's where it is held to some).
int32_t UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return int32_t(CPU_COUNT(&set));
#endif
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

class TWorkPool {
public:
    static TWorkPool& Get() {
        // Never destroyed: the workers wait for jobs until the program ends.
        static TWorkPool* pool = new TWorkPool();
        return *pool;
    }
    void Run(int32_t count, const std::function<void(int32_t)>& job) {
        // One caller at a time hands out jobs; another (or a job of the caller's own that runs
        // jobs in turn) runs its own at once. A flag, not a lock: the same thread may ask again.
        bool idle = false;
        if (Workers.empty() || count <= 1 || !Busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            for (int32_t k = 0; k < count; ++k) job(k);
            return;
        }
        uint32_t round;
        {
            std::lock_guard<std::mutex> l(Lock);
            Job = &job;
            Count = count;
            Done.store(0, std::memory_order_relaxed);
            ++Generation;
            round = uint32_t(Generation);
            Claim.store(uint64_t(round) << 32, std::memory_order_release);
        }
        const int64_t start = Nanoseconds();
        Wake.notify_all();
        Take(job, round, count);
        const int64_t ownEnd = Nanoseconds();
        std::unique_lock<std::mutex> l(Lock);
        Finished.wait(l, [&] { return Done.load(std::memory_order_acquire) == count; });
        Job = nullptr;
        Busy.store(false, std::memory_order_release);
        // On a machine busier than its processors a worker is often put off in the middle of a
        // job, and the caller waits for it longer than it worked itself: for a while then, work
        // that pays only when spread is better left undone (WorkersLate). Once is not yet that:
        // a worker may have been held up by something that passes (its first touch of fresh
        // memory, say), so it takes a second late round within the same while.
        const int64_t waited = Nanoseconds() - ownEnd;
        if (waited > std::max<int64_t>(ownEnd - start, kLateNanoseconds)) {
            if (ownEnd - LastLate < kLateForNanoseconds)
                LateUntil.store(ownEnd + waited + kLateForNanoseconds, std::memory_order_relaxed);
            LastLate = ownEnd;
        }
    }
    int32_t Threads() const { return int32_t(Workers.size()) + 1; }
    bool Late() const { return Nanoseconds() < LateUntil.load(std::memory_order_relaxed); }


private:
    static int64_t Nanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    TWorkPool() {
        // One thread per processor the program may run on (the caller is one of them): a frame's
        // jobs and bands are spread over all of them. Past 16 the jobs of a frame are too few.
        const int32_t threads = std::min<int32_t>(UsableProcessors(), kMaxThreads);
        for (int32_t k = 1; k < threads; ++k) {
            try {
                Workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: fewer workers
            }
        }
        for (std::thread& t : Workers) t.detach();
    }
    // The next job of that round, while one is left (a worker that comes late to a round never
    // takes a job of the next one).
    bool Claimed(uint32_t round, int32_t count, int32_t& k) {
        uint64_t c = Claim.load(std::memory_order_acquire);
        for (;;) {
            if (uint32_t(c >> 32) != round || int32_t(uint32_t(c)) >= count) return false;
            if (Claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) {
                k = int32_t(uint32_t(c));
                return true;
            }
        }
    }
    void Take(const std::function<void(int32_t)>& job, uint32_t round, int32_t count) {
        for (int32_t k; Claimed(round, count, k);) {
            job(k);
            if (Done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> l(Lock);
                Finished.notify_all();
            }
        }
    }
    void Work() {
        ForbidYieldOnThisThread();
        // The thread's first allocation makes its heap: done here rather than in its first job.
        void* volatile first = std::malloc(64);
        std::free(first);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> l(Lock);
        for (;;) {
            Wake.wait(l, [&] { return Generation != seen; });
            seen = Generation;
            if (!Job) continue;  // those jobs are done already
            const std::function<void(int32_t)>* job = Job;
            const int32_t count = Count;
            l.unlock();
            // The job function stays valid while a job of this round is unfinished.
            Take(*job, uint32_t(seen), count);
            l.lock();
        }
    }
    static constexpr int64_t kLateNanoseconds = 200'000, kLateForNanoseconds = 500'000'000;
    std::atomic<int64_t> LateUntil{0};  // Nanoseconds()
    int64_t LastLate = INT64_MIN / 2;   // the end of the caller's own jobs in the last late round
    std::vector<std::thread> Workers;
    std::atomic<bool> Busy{false};
    std::mutex Lock;
    std::condition_variable Wake, Finished;
    const std::function<void(int32_t)>* Job = nullptr;
    int32_t Count = 0;
    uint64_t Generation = 0;
    std::atomic<uint64_t> Claim{0};  // round << 32 | next job
    std::atomic<int32_t> Done{0};
};

} // namespace

void RunParallel(int32_t count, const std::function<void(int32_t)>& job) {
    if (count <= 0) return;
    TWorkPool::Get().Run(count, job);
}

int32_t WorkThreads() { return TWorkPool::Get().Threads(); }

void StartWorkers() { TWorkPool::Get(); }

bool WorkersLate() { return TWorkPool::Get().Late(); }
