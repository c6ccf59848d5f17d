// Bounds checks for the readers of cell bodies and records: a named stream returns zeros past
// its end, so a reader checks that the bytes it is about to take are really there.
#pragma once

#include <cstdint>

#include "model/VFile.h"

// True when at least n more bytes lie between the stream position and its end.
inline bool StreamHas(TVFile* f, int64_t n) {
    if (n < 0) return false;
    int64_t pos = f->GetPosition();
    int64_t size = f->Size();
    return pos >= 0 && pos <= size && size - pos >= n;
}

// True when the position did not run past the end (after a variable-length read).
inline bool StreamInBounds(TVFile* f) {
    int64_t pos = f->GetPosition();
    return pos >= 0 && pos <= int64_t(f->Size());
}
