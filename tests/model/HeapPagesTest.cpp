// The heap gathered into large pages keeps every byte, also those written while the gathering
// goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <unistd.h>

#include "model/HeapPages.h"

TEST(HeapPages, GatheringKeepsTheHeapsContentsAndConcurrentWrites) {
    // Some tens of megabytes at the heap's end, taken from the system directly (a checked build's
    // allocator keeps its blocks elsewhere), as a large board's parts and cells lie in the heap.
    constexpr size_t kWords = size_t(24) << 17; // 24 MB
    void* got = ::sbrk(intptr_t(kWords * sizeof(uint64_t)));
    ASSERT_NE(got, reinterpret_cast<void*>(-1));
    uint64_t* words = static_cast<uint64_t*>(got);
    for (size_t k = 0; k < kWords; ++k) words[k] = k * 2654435761u;
    // A writer goes on counting in every 97th word while the heap is gathered.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rounds{0};
    std::thread writer([&] {
        while (!stop.load()) {
            for (size_t k = 0; k < kWords; k += 97) words[k] += 1000000007u;
            rounds.fetch_add(1);
        }
    });
    while (rounds.load() == 0) std::this_thread::yield();
    HoldHeapInLargePagesNow();
    HoldHeapInLargePagesNow(); // a heap gathered already
    stop = true;
    writer.join();
    const uint64_t n = rounds.load();
    for (size_t k = 0; k < kWords; ++k)
        ASSERT_EQ(words[k], k * 2654435761u + (k % 97 == 0 ? n * 1000000007u : 0)) << k;
    // The form on a thread of its own returns at once, and a second call meanwhile does nothing.
    HoldHeapInLargePages();
    HoldHeapInLargePages();
    for (size_t k = 1; k < kWords; k += 4099) EXPECT_EQ(words[k], k * 2654435761u + (k % 97 == 0 ? n * 1000000007u : 0));
}
