// Memory for rasters of middle size (the samples of a turned part, the rows a draw reads a page
// into): carved out of regions in large pages. Fresh memory in small pages faults in page by page
// at the first write, and a first frame makes some dozens of such rasters at once; in large pages
// a region of 2 MB comes in one step. Memory given back stays present for the next rasters.
#pragma once

#include <cstddef>

// The largest request the arena serves (bigger rasters take large pages of their own).
constexpr size_t kArenaMaxBytes = size_t(2) << 20;

// At least bytes (at most kArenaMaxBytes) of present memory, as it was left: room tells how much
// the caller may use (the sanitizer build reports any use past it). Null when no memory can be had (the caller takes it elsewhere). Any thread.
void* ArenaAllocate(size_t bytes, size_t& room);
// Gives back what ArenaAllocate gave (room as it told). Any thread.
void ArenaFree(void* data, size_t room);
// Whether data lies in the arena's memory.
bool ArenaOwns(const void* data);
// Returns the arena's free large pages to the system (regions wholly free are unmapped); the
// bytes given back.
size_t ArenaRelease();
// Bytes of large pages the arena holds present now, in use or free (for tests and statistics).
size_t ArenaPresentBytes();
