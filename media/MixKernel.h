// The inner loop of the voices: one run of output frames of one voice, each the linear
// interpolation of two neighbouring source frames, scaled by a left and a right volume and added,
// saturating, into interleaved 16-bit stereo. No allocation, no call and no branch per frame.
//
// The source comes as frame pairs: pair k holds source frames k and k + 1 of both channels, so
// that one load brings everything output frame i needs. Output frame i lies at position
// p = pos + i x step (in 1/4096 of a source frame): it reads pair k = p >> 12 with the weight
// f = p & 4095:
//     value = ((4096 - f) x first + f x second) / 4096
//     out   = saturate(out + volume x value / 4096)
// Divisions truncate toward 0; saturate makes values above 32,767 into 32,767 and values below
// -32,767 into -32,768. A mono sound repeats its channel in both halves of the pair.
//
// Three forms give the same result: plain C++, SSE2 (four frames a step) and AVX2 (eight); the
// fastest the processor has is chosen once.
#pragma once

#include <cstdint>

struct TFramePair {
    int16_t L0, L1, R0, R1;
};

// The pairs of source frames 0..n (n + 1 pairs) from frames 0..n + 1 of x (interleaved left,
// right in stereo; one value a frame in mono). x must be readable for 8 values past frame n + 1,
// pairs writable for 8 pairs past pair n.
void BuildFramePairs(const int16_t* x, int n, bool stereo, TFramePair* pairs);
constexpr int kFramePairSlack = 8;

// Requires pos >= 0, pos + (n - 1) x step within int32, every pair k read inside the array,
// and volumes within -32,767..32,767.
void MixFramePairs(int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step, int32_t volL,
                   int32_t volR);

// The forms one by one (for the tests); a form the processor lacks is not available.
enum class TMixKernel { Plain, Sse2, Avx2 };
bool MixKernelAvailable(TMixKernel kernel);
void MixFramePairsWith(TMixKernel kernel, int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step,
                       int32_t volL, int32_t volR);

namespace mixkernel {
inline int16_t Saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32767) return -32768;
    return int16_t(v);
}
inline int32_t Interpolate(int32_t prev, int32_t cur, int32_t f) { return ((4096 - f) * prev + f * cur) / 4096; }
} // namespace mixkernel
