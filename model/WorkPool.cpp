#include "model/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "model/Progress.h"

namespace {

int64_t Nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The frames being drawn (TWorkersAwake), and until when workers may wait awake for them.
std::atomic<int32_t> AwakeScopes{0};
std::atomic<int64_t> AwakeUntil{0};  // Nanoseconds()

class TWorkPool {
public:
    static TWorkPool& Get() {
        // Never destroyed: the workers wait for jobs until the program ends.
        static TWorkPool* pool = new TWorkPool();
        return *pool;
    }
    int32_t Threads() const { return int32_t(Workers.size()) + 1; }

    void Run(int32_t count, const std::function<void(int32_t)>& job, bool bands) {
        const int64_t start = Nanoseconds();
        bool idle = false;
        if (Workers.empty() || count <= 1 || (bands && Alone(start)) ||
            !Busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            for (int32_t k = 0; k < count; ++k) job(k);
            return;
        }
        uint32_t round;
        bool slept;
        {
            std::lock_guard<std::mutex> l(Lock);
            Job = &job;
            Count = count;
            Bands = bands;
            Done.store(0, std::memory_order_relaxed);
            round = ++Generation;
            Claim.store(uint64_t(round) << 32, std::memory_order_release);
            slept = Sleepers > 0;
        }
        // Workers awake see the round at once; a sleeping one is woken, and wakes the next
        // (each wake-up is a system call: the caller makes one, not one per worker).
        if (slept) Wake.notify_one();
        const int32_t mine = Take(job, round, count, bands);
        if (bands) {
            const int64_t ownEnd = Nanoseconds();
            // The bands still drawn are short: the caller waits for them awake, without giving
            // up its processor (on a busy machine getting it back costs far more than a band),
            // and yields only when they take unusually long.
            for (int32_t spins = 0; Done.load(std::memory_order_acquire) != count; ++spins) {
                if (spins < 100000) Pause();
                else std::this_thread::yield();
            }
            // On a machine busier than its processors, a worker is often put off in the middle
            // of a band, and the caller waits for it far longer than the draw would take
            // alone: then the caller draws alone for a while. A worker that was asleep comes
            // late for its wake-up, which says nothing of the machine.
            const int64_t end = Nanoseconds(), waited = end - ownEnd;
            if (!slept && waited > std::max<int64_t>(ownEnd - start, kLateNanoseconds))
                AloneUntil.store(end + kAloneNanoseconds, std::memory_order_relaxed);
            // What the threads gained on this draw: the caller's own bands took what all of them
            // would have taken it alone, roughly. A wake-up is paid once a frame: draws that paid
            // it are not counted.
            if (!slept && mine > 0) {
                const int64_t gain = (ownEnd - start) * count / mine - (end - start);
                const int64_t was = Gain.load(std::memory_order_relaxed);
                const bool first = SharedRuns.fetch_add(1, std::memory_order_relaxed) == 0;
                Gain.store(first ? gain : was + (gain - was) / 8, std::memory_order_relaxed);
            }
            std::lock_guard<std::mutex> l(Lock);
            Job = nullptr;
        } else {
            std::unique_lock<std::mutex> l(Lock);
            Finished.wait(l, [&] { return Done.load(std::memory_order_acquire) == count; });
            Job = nullptr;
        }
        Busy.store(false, std::memory_order_release);
    }

private:
    TWorkPool() {
        const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
        for (int32_t k = 1; k < std::min<int32_t>(cores, kMaxThreads); ++k) {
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
    bool Left(uint32_t round, int32_t count) const {
        const uint64_t c = Claim.load(std::memory_order_acquire);
        return uint32_t(c >> 32) == round && int32_t(uint32_t(c)) < count;
    }
    // Runs jobs of the round while any is left; returns how many.
    int32_t Take(const std::function<void(int32_t)>& job, uint32_t round, int32_t count, bool bands) {
        int32_t taken = 0;
        for (int32_t k; Claimed(round, count, k); ++taken) {
            job(k);
            // A caller of bands watches the count; one of other jobs sleeps until the last.
            if (Done.fetch_add(1, std::memory_order_acq_rel) + 1 == count && !bands) {
                std::lock_guard<std::mutex> l(Lock);
                Finished.notify_all();
            }
        }
        return taken;
    }
    void Work() {
        ForbidYieldOnThisThread();
        uint32_t seen = 0;
        std::unique_lock<std::mutex> l(Lock);
        for (;;) {
            if (Generation == seen) {
                ++Sleepers;
                Wake.wait(l, [&] { return Generation != seen; });
                --Sleepers;
                if (Sleepers > 0 && Job && Left(Generation, Count)) Wake.notify_one();
            }
            seen = Generation;
            if (!Job) continue;  // those jobs are done already
            const std::function<void(int32_t)>* job = Job;
            const int32_t count = Count;
            const bool bands = Bands;
            l.unlock();
            // The job function stays valid while a job of this round is unfinished.
            Take(*job, seen, count, bands);
            AwaitNext(seen, bands);
            l.lock();
        }
    }
    // Whether the caller draws its bands alone: for a while after a worker came late, and
    // when the threads lose time on the draws of late (a machine whose processors are all
    // taken). The threads are tried again after a while.
    bool Alone(int64_t now) {
        if (now < AloneUntil.load(std::memory_order_relaxed)) return true;
        if (SharedRuns.load(std::memory_order_relaxed) < kJudgedRuns) return false;
        if (Gain.load(std::memory_order_relaxed) >= 0) {
            AloneTurns.store(0, std::memory_order_relaxed);
            return false;
        }
        // Tried again later, the longer the more often the threads lost (up to 8 times the
        // short while); their gain is measured afresh.
        const int32_t turns = std::min(AloneTurns.fetch_add(1, std::memory_order_relaxed), 3);
        SharedRuns.store(0, std::memory_order_relaxed);
        AloneUntil.store(now + (kAloneNanoseconds << turns), std::memory_order_relaxed);
        return true;
    }
    // Waits awake for a round after that one: for a short while after bands (the parts of a
    // frame are drawn one after another, and the next draw usually comes within microseconds;
    // a worker still awake joins it at once, where one woken from sleep often comes when its
    // bands are done), and while a frame is being drawn.
    void AwaitNext(uint32_t round, bool bands) const {
        const int64_t own = bands ? Nanoseconds() + kAwakeNanoseconds : 0;
        for (int32_t spins = 1; uint32_t(Claim.load(std::memory_order_acquire) >> 32) == round; ++spins) {
            Pause();
            if (spins % 64 == 0) {
                const int64_t now = Nanoseconds();
                if (now >= own && (AwakeScopes.load(std::memory_order_relaxed) <= 0 ||
                                   now >= AwakeUntil.load(std::memory_order_relaxed) ||
                                   now < AloneUntil.load(std::memory_order_relaxed)))
                    return;
            }
        }
    }
    static constexpr int32_t kMaxThreads = 4;
    static constexpr int64_t kAwakeNanoseconds = 200'000;
    static constexpr int64_t kLateNanoseconds = 100'000, kAloneNanoseconds = 100'000'000;
    std::vector<std::thread> Workers;
    std::atomic<bool> Busy{false};
    std::atomic<int64_t> AloneUntil{0};  // Nanoseconds()
    std::atomic<int64_t> Gain{0};        // ns a draw, moving average over about the last eight
    std::atomic<int32_t> SharedRuns{0};  // counted in Gain
    std::atomic<int32_t> AloneTurns{0};                // times in a row the threads lost
    static constexpr int32_t kJudgedRuns = 16;
    std::mutex Lock;
    std::condition_variable Wake, Finished;
    const std::function<void(int32_t)>* Job = nullptr;
    int32_t Count = 0;
    bool Bands = false;
    uint32_t Generation = 0;
    int32_t Sleepers = 0;
    std::atomic<uint64_t> Claim{0};  // round << 32 | next job
    std::atomic<int32_t> Done{0};
};

constexpr int64_t kFrameAwakeNanoseconds = 50'000'000;

} // namespace

void RunParallel(int32_t count, const std::function<void(int32_t)>& job) {
    if (count <= 0) return;
    TWorkPool::Get().Run(count, job, false);
}

void RunBands(int32_t count, const std::function<void(int32_t)>& band) {
    if (count <= 0) return;
    TWorkPool::Get().Run(count, band, true);
}

int32_t WorkThreads() { return TWorkPool::Get().Threads(); }

TWorkersAwake::TWorkersAwake() {
    AwakeUntil.store(Nanoseconds() + kFrameAwakeNanoseconds, std::memory_order_relaxed);
    AwakeScopes.fetch_add(1, std::memory_order_relaxed);
}

TWorkersAwake::~TWorkersAwake() { AwakeScopes.fetch_sub(1, std::memory_order_relaxed); }
