// The lines a long pass of the tick recorded are replayed only for runs seen in a row, are found
// afresh now and then, and asking for lines whose memory is gone never faults.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "shell/PrefetchSchedule.h"

namespace {

// A pass over runs it has not had in a row kSeens times follows the pointers; the kSeens-th
// records the lines, the passes after it replay them, until kReplays have or the runs change.
TEST(PrefetchSchedule, ReplaysOnlyRunsSeenInARowAndFindsTheLinesAfreshNowAndThen) {
    using S = TPrefetchSchedule;
    S schedule;
    std::vector<int> runs = {3, 6, 9, 12};
    auto start = [&](size_t n) { return schedule.Start(runs.data(), n * sizeof(int), n); };
    auto settle = [&](size_t n) {
        for (int pass = 1; pass < S::kSeens; ++pass)
            EXPECT_EQ(start(n), S::Follow) << pass;
        EXPECT_EQ(start(n), S::Record);
        EXPECT_EQ(start(n), S::Replay);
    };
    settle(4);
    runs[2] = 10;
    EXPECT_EQ(start(4), S::Follow) << "another run in the list";
    EXPECT_EQ(start(3), S::Follow) << "a run fewer";
    settle(4); // the runs of two passes ago: followed again
    for (int pass = 1; pass < S::kReplays; ++pass)
        EXPECT_EQ(start(4), S::Replay) << pass;
    EXPECT_EQ(start(4), S::Record) << "found afresh";
    EXPECT_EQ(start(4), S::Replay);
    schedule.Forget();
    settle(4);
}

// The recorded lines of a run whose memory was given back to the system (a part freed since):
// replaying them asks for unmapped addresses, which costs a miss and nothing else. So do runs
// past the end and far more lines than a run keeps.
TEST(PrefetchSchedule, AskingForLinesWhoseMemoryIsGoneNeverFaults) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = 64 * page;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* base = static_cast<char*>(memory);
    constexpr size_t kRuns = 8;
    const int key[kRuns] = {0, 1, 2, 3, 4, 5, 6, 7};
    TPrefetchSchedule schedule;
    schedule.Reserve(kRuns);
    for (int pass = 1; pass < TPrefetchSchedule::kSeens; ++pass)
        ASSERT_EQ(schedule.Start(key, sizeof key, kRuns), TPrefetchSchedule::Follow);
    ASSERT_EQ(schedule.Start(key, sizeof key, kRuns), TPrefetchSchedule::Record);
    for (size_t k = 0; k < kRuns; ++k)
        for (size_t line = 0; line < 2 * TPrefetchSchedule::kLines; ++line)
            TPrefetcher{&schedule, k}(base + (k * 8 + line % 8) * page + line * 64);
    TPrefetcher{&schedule, kRuns}(base); // a run the pass does not have: not noted
    ASSERT_EQ(::munmap(memory, bytes), 0);
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(schedule.Start(key, sizeof key, kRuns), TPrefetchSchedule::Replay);
        for (size_t k = 0; k <= kRuns + 1; ++k)
            schedule.Ask(k);
    }
}

} // namespace
