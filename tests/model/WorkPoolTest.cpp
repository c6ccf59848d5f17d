// The frame's work pool: every job runs once, on up to one thread per processor; a round in
// which the caller waits long for a held-up worker counts as late only the second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "model/WorkPool.h"

TEST(WorkPool, EveryJobRunsOnceOnThreadsOfThePool) {
    std::vector<std::atomic<int>> runs(500);
    std::mutex lock;
    std::set<std::thread::id> threads;
    RunParallel(int32_t(runs.size()), [&](int32_t k) {
        runs[size_t(k)].fetch_add(1);
        std::lock_guard<std::mutex> l(lock);
        threads.insert(std::this_thread::get_id());
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_GE(WorkThreads(), 1);
    EXPECT_LE(int32_t(threads.size()), WorkThreads());
    EXPECT_LE(WorkThreads(), int32_t(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(WorkPool, OneLateRoundIsForgivenASecondOneIsNot) {
    if (WorkThreads() < 2) GTEST_SKIP() << "one processor: no workers";
    const std::thread::id caller = std::this_thread::get_id();
    // The caller's own job, if it has one, returns as soon as a worker has started one; that
    // one then holds the round up for a good deal longer than the round had taken (measured, so
    // that a slow machine gives the same rounds).
    using Clock = std::chrono::steady_clock;
    auto lateRound = [&] {
        std::atomic<bool> workerStarted{false};
        const Clock::time_point begin = Clock::now();
        RunParallel(2, [&](int32_t) {
            if (std::this_thread::get_id() == caller) {
                while (!workerStarted.load()) std::this_thread::yield();
                return;
            }
            workerStarted = true;
            std::this_thread::sleep_for(4 * (Clock::now() - begin) + std::chrono::milliseconds(20));
        });
    };
    // Two late rounds count as one pair only within half a second of each other, and a loaded
    // machine can stretch a round past that: such a try proves nothing and is made again, after a
    // pause that lets the pool forget it.
    // (Rounds of the tests before this one, in the same process, may have counted as late.)
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
        while (WorkersLate()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(WorkersLate());
        const Clock::time_point begin = Clock::now();
        lateRound();
        const bool afterOne = WorkersLate();
        lateRound();
        const bool afterTwo = WorkersLate();
        if (!afterOne && afterTwo) return;
        if (Clock::now() - begin < std::chrono::milliseconds(300)) {
            EXPECT_FALSE(afterOne) << "one late round already counts";
            EXPECT_TRUE(afterTwo) << "a second late round does not count";
            return;
        }
    }
    GTEST_SKIP() << "every try took too long on this machine to tell a pair of late rounds";
}
