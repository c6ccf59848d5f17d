// Rows of the standard blend (rule 1 of TImg::BlendTo) in the widest vector instructions the
// processor has, each path giving exactly the pixels of pix::BlendStd.
#pragma once

#include <cstdint>

namespace pix {

// The ways a row can be blended: the plain per-pixel formula, and vectors of 4, 8 and 16 pixels.
enum class TBlendPath { Scalar, Sse2, Avx2, Avx512 };

// Whether this processor can run the path.
bool BlendPathAvailable(TBlendPath path);

// The widest path the processor can run: the one BlendRow takes.
TBlendPath BestBlendPath();

// n pixels of s blended onto d (the two do not overlap) at opacity op, 1..255: the effective
// alpha is the source alpha at 255, else (op * sa + 128) / 255, and each pixel is
// pix::BlendStd (s, d, e).
void BlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t op);

// The same by one path, which must be available (lets tests hold each path to the others).
void BlendRowBy(TBlendPath path, uint32_t* d, const uint32_t* s, int n, uint32_t op);

}  // namespace pix
