/*
 * Asks Linux to back the heap with large pages: finds its address range, trims it to whole pages,
 * then advises and collapses them. Callers may run this directly or on a detached thread.
 */
#include "model/HeapPages.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
#endif

void HoldHeapInLargePagesNow() {
#if defined(__linux__)
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[512];
    uintptr_t from = 0, to = 0;
    while (std::fgets(line, sizeof line, maps)) {
        if (!std::strstr(line, "[heap]")) continue;
        unsigned long a = 0, b = 0;
        if (std::sscanf(line, "%lx-%lx", &a, &b) == 2) from = a, to = b;
        break;
    }
    std::fclose(maps);
    // Whole large pages only: the partial ones at either end stay as they are.
    constexpr uintptr_t kLarge = kLargePageBytes;
    // The masks need a power-of-two page size. If no heap line was found, both ends stay 0 and the
    // next test returns.
    from = (from + kLarge - 1) & ~(kLarge - 1);
    to &= ~(kLarge - 1);
    if (to <= from) return;
    void* at = reinterpret_cast<void*>(from);
    if (::madvise(at, to - from, MADV_HUGEPAGE) != 0) return;
    // Systems before the gathering call leave it to their own background scan.
    (void)::madvise(at, to - from, MADV_COLLAPSE);
#endif
}

void HoldHeapInLargePages() {
    static std::atomic<bool> gathering{false};
    // Drops a call made while another gathering runs; the flag is static because the detached
    // thread can outlive this call.
    if (gathering.exchange(true)) return;
    try {
        std::thread([] {
            HoldHeapInLargePagesNow();
            gathering = false;
        }).detach();
    } catch (const std::system_error&) {
        // No thread exists to clear the flag, so without this every later call would be dropped.
        gathering = false;
    }
}
