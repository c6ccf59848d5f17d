// The lines a long pass of the tick recorded are replayed only for the same runs, are found
// afresh now and then, and asking for lines whose memory is gone never faults.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "shell/PrefetchSchedule.h"

namespace {

TEST(PrefetchSchedule, ReplaysOnlyTheSameRunsAndFindsTheLinesAfreshNowAndThen) {
    TPrefetchSchedule schedule;
    std::vector<int> runs = {3, 6, 9, 12};
    const size_t bytes = runs.size() * sizeof(int);
    EXPECT_FALSE(schedule.Start(runs.data(), bytes, runs.size())) << "nothing recorded yet";
    EXPECT_TRUE(schedule.Start(runs.data(), bytes, runs.size()));
    runs[2] = 10;
    EXPECT_FALSE(schedule.Start(runs.data(), bytes, runs.size())) << "another run in the list";
    EXPECT_TRUE(schedule.Start(runs.data(), bytes, runs.size()));
    EXPECT_FALSE(schedule.Start(runs.data(), bytes - sizeof(int), runs.size() - 1)) << "a run fewer";
    for (int pass = 0; pass < TPrefetchSchedule::kReplays; ++pass)
        EXPECT_TRUE(schedule.Start(runs.data(), bytes - sizeof(int), runs.size() - 1)) << pass;
    EXPECT_FALSE(schedule.Start(runs.data(), bytes - sizeof(int), runs.size() - 1)) << "found afresh";
    EXPECT_TRUE(schedule.Start(runs.data(), bytes - sizeof(int), runs.size() - 1));
    schedule.Forget();
    EXPECT_FALSE(schedule.Start(runs.data(), bytes - sizeof(int), runs.size() - 1)) << "a new run";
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
    ASSERT_FALSE(schedule.Start(key, sizeof key, kRuns));
    for (size_t k = 0; k < kRuns; ++k)
        for (size_t line = 0; line < 2 * TPrefetchSchedule::kLines; ++line)
            TPrefetcher{&schedule, k}(base + (k * 8 + line % 8) * page + line * 64);
    TPrefetcher{&schedule, kRuns}(base); // a run the pass does not have: not noted
    ASSERT_EQ(::munmap(memory, bytes), 0);
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(schedule.Start(key, sizeof key, kRuns));
        for (size_t k = 0; k <= kRuns + 1; ++k)
            schedule.Ask(k);
    }
}

} // namespace
