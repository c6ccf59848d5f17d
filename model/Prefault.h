// Making a fresh buffer's memory present in one call, before it is first written.
#pragma once

#include <cstddef>

// Asks the system to make the whole pages of [data, data + bytes) present and writable at once
// (MADV_POPULATE_WRITE): one call in place of a page fault per page at the first write. Kernels
// without it refuse, and the pages fault in as they are written.
void PrefaultPages(void* data, size_t bytes);
