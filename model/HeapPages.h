// The heap in large pages: a run reads every part's table, code and cells each tick, spread over
// tens of megabytes of heap. In small pages nearly every one of those reads also misses the
// processor's cache of page addresses.
#pragma once

#include <cstddef>

// The size of a large page on this system's processors (2 MB).
constexpr size_t kLargePageBytes = size_t(2) << 20;

// Asks the system to back the heap, as it is now, with large pages, and has what it holds
// gathered into them on a thread of its own (the copying takes some tens of milliseconds for a
// large board; the caller goes on meanwhile, its reads waiting at most for the one page being
// gathered). A call while the last one's gathering goes on does nothing. Does nothing where the
// system has no such pages or does not allow them; never fails.
void HoldHeapInLargePages();

// The same on the calling thread, done when it returns (for tests).
void HoldHeapInLargePagesNow();
