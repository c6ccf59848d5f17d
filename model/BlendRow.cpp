// Rows of the standard blend: one vector form (model/BlendKernel.h) built for 4, 8 and 16
// pixels at a time, the widest that the processor runs chosen once, and the plain formula.
#include "model/BlendRow.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "model/PixelOps.h"

#if defined(__x86_64__)
// GCC 12 reads the deliberately undefined start values inside its AVX-512 helpers as
// uninitialised ones and warns in the optimised build; the warning is about its own header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
// Left undefined on other processors, where RowFn and BlendPathAvailable then fall through to
// their defaults and only the scalar path remains.
#define PICTAVO_BLEND_VECTORS 1
#endif

namespace pix {
namespace {

// The test of op stands outside the loops so that full opacity costs no alpha scaling per pixel.
// __restrict promises the compiler that the rows do not overlap.
void BlendRowScalar(uint32_t* __restrict d, const uint32_t* __restrict s, int n, uint32_t op) {
    if (op >= 255)
        for (int k = 0; k < n; ++k) d[k] = BlendStd(s[k], d[k], s[k] >> 24);
    else
        for (int k = 0; k < n; ++k) d[k] = BlendStd(s[k], d[k], EffAlpha(s[k] >> 24, op));
}

#ifdef PICTAVO_BLEND_VECTORS

// SSE2 is part of every x86-64 processor.
namespace sse2 {
constexpr int kBytes = 16;
// The comparison turns each pixel of alpha 0 into four 0xFF bytes, so a full mask of 0xFFFF means
// that all four pixels are transparent.
template <typename V> bool AnyVisible(V v) {
    const __m128i hidden = _mm_cmpeq_epi32(_mm_and_si128(__m128i(v), _mm_set1_epi32(int(0xFF000000u))), _mm_setzero_si128());
    return _mm_movemask_epi8(hidden) != 0xFFFF;
}
template <typename V> bool AllOpaque(V v) {
    const __m128i alphas = _mm_set1_epi32(int(0xFF000000u));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(__m128i(v), alphas), alphas)) == 0xFFFF;
}
// Copies each alpha into both 16-bit halves of its pixel, ready for 16-bit arithmetic on two
// channels per pixel: alpha 0x80 gives 0x00800080.
template <typename V> auto AlphaLanes(V v) {
    const __m128i a = _mm_srli_epi32(__m128i(v), 24);
    return __m128i(_mm_or_si128(a, _mm_slli_epi32(a, 16)));
}
template <typename V> V MulHi(V a, V b) { return V(_mm_mulhi_epu16(__m128i(a), __m128i(b))); }
// Copies just n pixels, so nothing past the end of the row is read; the zeroed start value leaves
// the remaining pixels transparent.
template <typename V> V LoadPart(const uint32_t* p, int n) {
    V v{};
    std::memcpy(&v, p, size_t(n) * 4);
    return v;
}
template <typename V> void StorePart(uint32_t* p, int n, V v) { std::memcpy(p, &v, size_t(n) * 4); }
#include "model/BlendKernel.h"
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr int kBytes = 32;
// testz yields 1 when the AND of both operands is zero, that is when no pixel has an alpha bit
// set.
template <typename V> bool AnyVisible(V v) {
    return !_mm256_testz_si256(__m256i(v), _mm256_set1_epi32(int(0xFF000000u)));
}
// testc yields 1 when every bit of the second operand is also set in the first, so each alpha must
// be 0xFF.
template <typename V> bool AllOpaque(V v) {
    return _mm256_testc_si256(__m256i(v), _mm256_set1_epi32(int(0xFF000000u)));
}
template <typename V> auto AlphaLanes(V v) {
    // Byte 3 of each little-endian pixel is its alpha, and an index of -1 writes a zero byte. The
    // shuffle works within 128-bit lanes, so one pattern for four pixels is repeated over the
    // whole vector.
    const __m128i lanes = _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(__m256i(v), _mm256_broadcastsi128_si256(lanes));
}
template <typename V> V MulHi(V a, V b) { return V(_mm256_mulhi_epu16(__m256i(a), __m256i(b))); }
// Lane k is all ones while k < n: n = 3 selects lanes 0, 1 and 2. Masked loads give zero in the
// other lanes, and masked stores leave that memory untouched.
inline __m256i PartMask(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
template <typename V> V LoadPart(const uint32_t* p, int n) {
    return V(_mm256_maskload_epi32(reinterpret_cast<const int*>(p), PartMask(n)));
}
template <typename V> void StorePart(uint32_t* p, int n, V v) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), PartMask(n), __m256i(v));
}
#include "model/BlendKernel.h"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
namespace avx512 {
constexpr int kBytes = 64;
template <typename V> bool AnyVisible(V v) {
    return _mm512_test_epi32_mask(__m512i(v), _mm512_set1_epi32(int(0xFF000000u))) != 0;
}
template <typename V> bool AllOpaque(V v) {
    // As an unsigned number a pixel reaches 0xFF000000 only with alpha 0xFF; sixteen pixels give
    // sixteen mask bits.
    return _mm512_cmpge_epu32_mask(__m512i(v), _mm512_set1_epi32(int(0xFF000000u))) == 0xFFFF;
}
template <typename V> auto AlphaLanes(V v) {
    const __m128i lanes = _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm512_shuffle_epi8(__m512i(v), _mm512_broadcast_i32x4(lanes));
}
template <typename V> V MulHi(V a, V b) { return V(_mm512_mulhi_epu16(__m512i(a), __m512i(b))); }
template <typename V> V LoadPart(const uint32_t* p, int n) {
    // The low n mask bits select the pixels, 0x1F for n = 5; the others are not read and become
    // zero.
    return V(_mm512_maskz_loadu_epi32(__mmask16((1u << n) - 1), p));
}
template <typename V> void StorePart(uint32_t* p, int n, V v) {
    _mm512_mask_storeu_epi32(p, __mmask16((1u << n) - 1), __m512i(v));
}
#include "model/BlendKernel.h"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

using TRowFn = void (*)(uint32_t*, const uint32_t*, int, uint32_t);

// Does not ask whether the processor can run the path, so callers check that first. The default
// serves Scalar and any path that was not built, so the result is never null.
TRowFn RowFn(TBlendPath path) {
    switch (path) {
#ifdef PICTAVO_BLEND_VECTORS
    case TBlendPath::Sse2: return sse2::BlendRowKernel;
    case TBlendPath::Avx2: return avx2::BlendRowKernel;
    case TBlendPath::Avx512: return avx512::BlendRowKernel;
#endif
    default: return BlendRowScalar;
    }
}

}  // namespace

bool BlendPathAvailable(TBlendPath path) {
    switch (path) {
    case TBlendPath::Scalar: return true;
#ifdef PICTAVO_BLEND_VECTORS
    case TBlendPath::Sse2: return true;
    case TBlendPath::Avx2: return __builtin_cpu_supports("avx2");
    // Both features are needed: the byte shuffle and the 16-bit multiply on 512-bit vectors belong
    // to AVX-512BW, not to the AVX-512F base.
    case TBlendPath::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    default: return false;
    }
}

TBlendPath BestBlendPath() {
    static const TBlendPath best = [] {
        // Ordered from widest to narrowest, because the first available path wins.
        for (TBlendPath p : {TBlendPath::Avx512, TBlendPath::Avx2, TBlendPath::Sse2})
            if (BlendPathAvailable(p)) return p;
        return TBlendPath::Scalar;
    }();
    return best;
}

void BlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t op) {
    // Resolved on the first call and kept, so later rows pay only for an indirect call.
    static const TRowFn best = RowFn(BestBlendPath());
    if (n > 0 && op > 0) best(d, s, n, op > 255 ? 255 : op);
}

void BlendRowBy(TBlendPath path, uint32_t* d, const uint32_t* s, int n, uint32_t op) {
    // An unavailable path leaves d unchanged instead of falling back to another one, and opacities
    // above 255 count as 255.
    if (n > 0 && op > 0 && BlendPathAvailable(path)) RowFn(path)(d, s, n, op > 255 ? 255 : op);
}

}  // namespace pix
