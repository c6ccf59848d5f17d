// Transformed drawing of rasters through an ObjTransform, with nearest or alpha-weighted
// bilinear sampling in fixed point (source positions in 1/32768 pixel, samples in 1/1024).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "model/Image.h"
#include "model/BlendRow.h"
#include "model/PixelOps.h"
#include "model/Host.h"
#include "model/Progress.h"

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
#define PICTAVO_BILINEAR_VECTORS 1
#endif

namespace {

// Exact n / d (truncating) for 0 <= n < 2^40, 0 < d <= 2^20, through a double reciprocal:
// the product is within 2^-40 of the true quotient, whose fractional part is 0 or at least
// 1/d, so a nudge of 2^-30 before truncating gives the integer quotient.
inline uint32_t DivExact(double n, double recip) { return uint32_t(n * recip + 0x1p-30); }

struct Sample {
    uint32_t a, r, g, b;
};

inline Sample Components(uint32_t p) { return {p >> 24, (p >> 16) & 255, (p >> 8) & 255, p & 255}; }

inline uint32_t Pack(const Sample& s) { return s.a << 24 | s.r << 16 | s.g << 8 | s.b; }

// Alpha-weighted sample at X = x + 512, Y = y + 512 (1/1024 pixel), both already known to be
// non-negative with ix <= Width and iy <= Height.
inline Sample SampleAt(const TImg& img, int32_t X, int32_t Y) {
    const int32_t W = img.Width, H = img.Height;
    const int32_t ix = X >> 10, iy = Y >> 10;
    const uint32_t fx = uint32_t(X & 1023), fy = uint32_t(Y & 1023);
    uint32_t tl, tr, bl, br;
    if (ix >= 1 && ix < W && iy >= 1 && iy < H) {
        const uint32_t* r0 = img.Pixels + size_t(iy - 1) * size_t(W) + size_t(ix - 1);
        const uint32_t* r1 = r0 + W;
        tl = r0[0];
        tr = r0[1];
        bl = r1[0];
        br = r1[1];
    } else {
        if (ix == W && iy == 0) return Components(img.At(W - 1, 0));
        if (ix == W && iy == H) return Components(img.At(W - 1, H - 1));
        auto px = [&](int32_t x, int32_t y) -> uint32_t {
            if (x < 0 || y < 0 || x >= W || y >= H) return 0;
            return img.At(x, y);
        };
        tl = px(ix - 1, iy - 1);
        tr = px(ix, iy - 1);
        bl = px(ix - 1, iy);
        br = px(ix, iy);
    }
    if (tl == tr && tl == bl && tl == br) return Components(tl);
    const uint32_t wtl = ((1024 - fx) * (1024 - fy)) >> 10, wtr = (fx * (1024 - fy)) >> 10;
    const uint32_t wbl = ((1024 - fx) * fy) >> 10, wbr = (fx * fy) >> 10;
    const uint32_t atl = (tl >> 24) * wtl, atr = (tr >> 24) * wtr, abl = (bl >> 24) * wbl, abr = (br >> 24) * wbr;
    const uint32_t B = atl + atr + abl + abr;
    if (B == 0) return {0, 0, 0, 0};
    const uint32_t D = wtl + wtr + wbl + wbr;
    auto ch = [&](int sh) {
        return double(atl * ((tl >> sh) & 255) + atr * ((tr >> sh) & 255) + abl * ((bl >> sh) & 255) +
                      abr * ((br >> sh) & 255) + B / 2);
    };
    const double rb = 1.0 / double(B);
    return {DivExact(double(B + D / 2), 1.0 / double(D)), DivExact(ch(16), rb), DivExact(ch(8), rb), DivExact(ch(0), rb)};
}

int32_t ClampToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Per-call fixed-point mapping of destination pixels to source positions.
struct FixedMap {
    int64_t a0, a1, a3, a4;
    int64_t uOrg, vOrg;
    bool nearest;
    bool valid;
};

FixedMap MakeMap(const TImg& src, const ObjTransform& xf, double ox, double oy) {
    FixedMap m{};
    const double* c = xf.Inv;
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(c[k])) return m;
    m.a0 = ClampToInt32(std::floor(c[0] * 32768 + 0.5));
    m.a1 = ClampToInt32(std::floor(c[1] * 32768 + 0.5));
    m.a3 = ClampToInt32(std::floor(c[3] * 32768 + 0.5));
    m.a4 = ClampToInt32(std::floor(c[4] * 32768 + 0.5));
    m.uOrg = ClampToInt32((ox + c[2] - src.Rect.Left) * 32768 + double(m.a1 / 2) + double(m.a0 / 2));
    m.vOrg = ClampToInt32((oy + c[5] - src.Rect.Top) * 32768 + double(m.a4 / 2) + double(m.a3 / 2));
    const bool exact = m.a0 * m.a1 == 0 && std::llabs(m.a0) + std::llabs(m.a1) == 32768 && m.a3 * m.a4 == 0 &&
                       std::llabs(m.a3) + std::llabs(m.a4) == 32768 && (std::llabs(m.uOrg) + 5) % 32768 <= 10 &&
                       (std::llabs(m.vOrg) + 5) % 32768 <= 10;
    m.nearest = App().FastDisplay != 0 || exact;
    m.valid = true;
    return m;
}


// Span kernels of the plain transformed draw, for sources below 65536 pixels on each side
// (source positions then fit 32 bits). Positions are formed from j directly, not carried from
// pixel to pixel, and every case is a select, so the loops vectorise (with gathers on AVX2).

// Nearest: every position of the span lies inside the source.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void NearestSpan(uint32_t* __restrict d,
                                                                   const uint32_t* __restrict px, int32_t W, int32_t n,
                                                                   int32_t u0, int32_t v0, int32_t du, int32_t dv,
                                                                   uint32_t op) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t u = u0 + du * k, v = v0 + dv * k;
        const uint32_t s = px[(v >> 15) * W + (u >> 15)];
        const uint32_t e = pix::Div255(op * (s >> 24));
        d[k] = pix::BlendNoRound(s, d[k], e);
    }
}

// Bilinear: every sample of the span has all four neighbours inside the source. The span goes
// in blocks: a plain loop fetches the neighbour pairs (scattered loads), then a vectorised loop
// does the arithmetic on contiguous arrays (no gathers, which are slow on many processors).
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void BilinearBlock(
    uint32_t* __restrict d, int32_t n, const uint64_t* __restrict tops, const uint64_t* __restrict bots,
    const uint32_t* __restrict fxs, const uint32_t* __restrict fys, uint32_t op) {
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t tl = uint32_t(tops[k]), tr = uint32_t(tops[k] >> 32);
        const uint32_t bl = uint32_t(bots[k]), br = uint32_t(bots[k] >> 32);
        const uint32_t fx = fxs[k], fy = fys[k];
        const uint32_t wtl = ((1024 - fx) * (1024 - fy)) >> 10, wtr = (fx * (1024 - fy)) >> 10;
        const uint32_t wbl = ((1024 - fx) * fy) >> 10, wbr = (fx * fy) >> 10;
        const uint32_t atl = (tl >> 24) * wtl, atr = (tr >> 24) * wtr, abl = (bl >> 24) * wbl, abr = (br >> 24) * wbr;
        const uint32_t B = atl + atr + abl + abr;
        const uint32_t Bd = B + uint32_t(B == 0);
        const uint32_t D = wtl + wtr + wbl + wbr;
        const uint32_t r = pix::DivSmall(atl * ((tl >> 16) & 255) + atr * ((tr >> 16) & 255) + abl * ((bl >> 16) & 255) +
                                             abr * ((br >> 16) & 255) + B / 2, Bd);
        const uint32_t g = pix::DivSmall(atl * ((tl >> 8) & 255) + atr * ((tr >> 8) & 255) + abl * ((bl >> 8) & 255) +
                                             abr * ((br >> 8) & 255) + B / 2, Bd);
        const uint32_t b = pix::DivSmall(atl * (tl & 255) + atr * (tr & 255) + abl * (bl & 255) + abr * (br & 255) + B / 2, Bd);
        const uint32_t a = pix::DivSmall(B + D / 2, D);  // 0 when B = 0
        const uint32_t e = pix::Div255(a * op);
        d[k] = pix::BlendStd(a << 24 | r << 16 | g << 8 | b, d[k], e);
    }
}

// The neighbour fetch is plain scalar code with positions carried from pixel to pixel: the
// loads are scattered, and vector address arithmetic only adds moves between register files.
using TBilinearBlockFn = void (*)(uint32_t*, int32_t, const uint64_t*, const uint64_t*, const uint32_t*,
                                  const uint32_t*, uint32_t);

template <TBilinearBlockFn Block>
__attribute__((optimize("no-tree-vectorize"))) void BilinearSpanBy(uint32_t* d, const uint32_t* px, int32_t W, int32_t n,
                                                                 int32_t u0, int32_t v0, int32_t du, int32_t dv,
                                                                 uint32_t op) {
    constexpr int32_t kBlock = 256;
    uint64_t tops[kBlock], bots[kBlock];
    uint32_t fxs[kBlock], fys[kBlock];
    int32_t u = u0 + 10, v = v0;
    for (int32_t k0 = 0; k0 < n; k0 += kBlock) {
        const int32_t m = std::min(kBlock, n - k0);
        for (int32_t k = 0; k < m; ++k, u += du, v += dv) {
            const int32_t X = (u >> 5) + 512, Y = (v >> 5) + 512;
            fxs[k] = uint32_t(X & 1023);
            fys[k] = uint32_t(Y & 1023);
            const uint32_t* p = px + (((Y >> 10) - 1) * W + ((X >> 10) - 1));
            std::memcpy(&tops[k], p, 8);
            std::memcpy(&bots[k], p + W, 8);
        }
        // The vector forms read whole vectors: the entries up to the next multiple of 16 are set.
        for (int32_t k = m; k < std::min(kBlock, (m + 15) & ~15); ++k) tops[k] = bots[k] = fxs[k] = fys[k] = 0;
        Block(d + k0, m, tops, bots, fxs, fys, op);
    }
}

void BilinearSpan(uint32_t* d, const uint32_t* px, int32_t W, int32_t n, int32_t u0, int32_t v0, int32_t du,
                  int32_t dv, uint32_t op) {
    BilinearSpanBy<BilinearBlock>(d, px, W, n, u0, v0, du, dv, op);
}

#ifdef PICTAVO_BILINEAR_VECTORS
// The 8-byte words at pixels a and b (each pixel and the one after it), in one 128-bit vector:
// the vector kernels put these plain loads together in place of gathers, which are slow on AMD
// processors (a frame of turning pictures takes 8 % less on AVX2, a fifth less on AVX-512), and
// the words are the same.
inline __attribute__((always_inline)) __m128i LoadPixelPairs(const uint32_t* p, int32_t a, int32_t b) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + b)));
}
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr int kBytes = 32;
// The 8-byte words at the indices (in pixels): the first half of the lanes' into lo, the
// second half's into hi.
template <typename V> inline __attribute__((always_inline)) void Gather64(const uint32_t* p, V at, V& lo, V& hi) {
    alignas(32) int32_t at32[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at32), __m256i(at));
    auto pair = [&](int k) { return LoadPixelPairs(p, at32[k], at32[k + 1]); };
    lo = V(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(0)), pair(2), 1));
    hi = V(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(4)), pair(6), 1));
}
template <typename V> bool AllOpaque(V v) {
    return _mm256_testc_si256(__m256i(v), _mm256_set1_epi32(int(0xFF000000u)));
}
template <typename V> V MulAddPairs(V a, V b) { return V(_mm256_madd_epi16(__m256i(a), __m256i(b))); }
// Its vectors pick no neighbours from rows (two-register permutes need AVX-512).
constexpr bool kRowFetch = false;
constexpr int32_t kRowFetchRows = 0;
template <typename V> void FetchRows(const uint32_t*, int32_t, int32_t, int32_t, V, V, V&, V&, V&, V&) {}
#include "model/BilinearKernel.h"
void BilinearSpanFetched(uint32_t* d, const uint32_t* px, int32_t W, int32_t n, int32_t u0, int32_t v0, int32_t du,
                         int32_t dv, uint32_t op) {
    BilinearSpanBy<BilinearBlockVec>(d, px, W, n, u0, v0, du, dv, op);
}
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")
#endif
namespace avx512 {
constexpr int kBytes = 64;
// As on AVX2, sixteen lanes.
template <typename V> inline __attribute__((always_inline)) void Gather64(const uint32_t* p, V at, V& lo, V& hi) {
    alignas(64) int32_t at32[16];
    _mm512_store_si512(at32, __m512i(at));
    auto pair = [&](int k) { return LoadPixelPairs(p, at32[k], at32[k + 1]); };
    auto eight = [&](int k) {
        __m512i v = _mm512_castsi128_si512(pair(k));
        v = _mm512_inserti32x4(v, pair(k + 2), 1);
        v = _mm512_inserti32x4(v, pair(k + 4), 2);
        return _mm512_inserti32x4(v, pair(k + 6), 3);
    };
    lo = V(eight(0));
    hi = V(eight(8));
}
template <typename V> bool AllOpaque(V v) {
    return _mm512_cmpge_epu32_mask(__m512i(v), _mm512_set1_epi32(int(0xFF000000u))) == 0xFFFF;
}
template <typename V> V MulAddPairs(V a, V b) { return V(_mm512_madd_epi16(__m512i(a), __m512i(b))); }
// A vector of pixels whose source positions lie within 32 columns and a few rows takes its
// neighbours from those rows: two loads and two permutes per row in place of 32 scattered loads
// and their inserts. p is the pixel left of and above the vector's first neighbours, left the
// columns from there to the end of its row (none is read beyond), rows the number of rows the
// vector's positions go down past the first, col each lane's left neighbour column from p and
// row its top neighbour's row from p.
constexpr bool kRowFetch = true;
constexpr int32_t kRowFetchRows = 3;
template <typename V>
inline __attribute__((always_inline)) void FetchRows(const uint32_t* p, int32_t W, int32_t left, int32_t rows, V col,
                                                     V row, V& tl, V& tr, V& bl, V& br) {
    const uint32_t m = left >= 32 ? 0xFFFFFFFFu : (1u << left) - 1;
    const __mmask16 mlo = __mmask16(m), mhi = __mmask16(m >> 16);
    const __m512i c0 = __m512i(col), c1 = _mm512_add_epi32(c0, _mm512_set1_epi32(1));
    // Each lane's left and right neighbours in row r.
    auto pick = [&](int32_t r, __m512i& a, __m512i& b) {
        const uint32_t* q = p + size_t(r) * size_t(W);
        const __m512i lo = _mm512_maskz_loadu_epi32(mlo, q), hi = _mm512_maskz_loadu_epi32(mhi, q + 16);
        a = _mm512_permutex2var_epi32(lo, c0, hi);
        b = _mm512_permutex2var_epi32(lo, c1, hi);
    };
    __m512i t0, t1, n0, n1;
    pick(0, t0, t1);
    pick(1, n0, n1);
    __m512i b0 = n0, b1 = n1;
    // Lanes at row r or below take their top neighbours from row r (n) and their bottom ones
    // from row r + 1.
    for (int32_t r = 1; r <= rows; ++r) {
        const __mmask16 below = _mm512_cmpge_epi32_mask(__m512i(row), _mm512_set1_epi32(r));
        t0 = _mm512_mask_blend_epi32(below, t0, n0);
        t1 = _mm512_mask_blend_epi32(below, t1, n1);
        pick(r + 1, n0, n1);
        b0 = _mm512_mask_blend_epi32(below, b0, n0);
        b1 = _mm512_mask_blend_epi32(below, b1, n1);
    }
    tl = V(t0), tr = V(t1), bl = V(b0), br = V(b1);
}
#include "model/BilinearKernel.h"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

using TBilinearSpanFn = void (*)(uint32_t*, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 uint32_t);

// The span kernels of one instruction set: for sources that stay in the processor's caches
// (neighbours loaded per vector of pixels), and for larger ones (on AVX2 the neighbours fetched
// into arrays first by plain loads, which wait for memory far better than gathers do).
struct TBilinearSpans {
    TBilinearSpanFn Cached, Large;
};

TBilinearSpans BilinearSpansOf(TBilinearPath path) {
    switch (path) {
#ifdef PICTAVO_BILINEAR_VECTORS
    case TBilinearPath::Avx2: return {avx2::BilinearSpanVec, avx2::BilinearSpanFetched};
    // Its kernel loads the neighbours by plain loads: it serves large sources too, faster than
    // fetching them into arrays first.
    case TBilinearPath::Avx512: return {avx512::BilinearSpanVec, avx512::BilinearSpanVec};
#endif
    default: return {BilinearSpan, BilinearSpan};
    }
}

TBilinearPath BestBilinearPath() {
    for (TBilinearPath p : {TBilinearPath::Avx512, TBilinearPath::Avx2})
        if (BilinearPathAvailable(p)) return p;
    return TBilinearPath::Scalar;
}

// The instruction set of the bilinear draw, chosen once (tests choose another).
std::atomic<TBilinearPath> BilinearPathNow{BestBilinearPath()};

// Sources up to this many pixels go through the gathering kernels.
constexpr int64_t kCachedSourcePixels = 256 * 1024;

enum class Op { Draw, OverColor, Erase };

// Row-yield rule shared with the plain blits.
struct RowYield {
    int64_t counter = 0, width;
    explicit RowYield(int64_t w) : width(w) {}
    void Step() {
        if (counter <= 0) {
            YieldDuringWork();
            counter = 8192 / (width + 1);
        } else {
            --counter;
        }
    }
};

// Range of columns j0 <= j < j1 (relative to start) for which 0 <= start + step*j < limit.
inline void SpanInside(int64_t start, int64_t step, int64_t limit, int64_t& j0, int64_t& j1) {
    // Solve 0 <= start + step*j <= limit - 1 for integer j, narrowing [j0, j1).
    if (step == 0) {
        if (start < 0 || start >= limit) j1 = j0;
        return;
    }
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
    int64_t lo, hi;  // inclusive
    if (step > 0) {
        lo = ceilDiv(-start, step);
        hi = floorDiv(limit - 1 - start, step);
    } else {
        lo = ceilDiv(limit - 1 - start, step);
        hi = floorDiv(-start, step);
    }
    j0 = std::max(j0, lo);
    j1 = std::min(j1, hi + 1);
}

template <Op op, bool nearest>
void WalkRows(const TImg& src, TImg& dest, const TRect& rect, const FixedMap& m, uint32_t opacity, uint32_t colour,
              bool yields = true) {
    const int64_t uLim = int64_t(src.Width) * 32768, vLim = int64_t(src.Height) * 32768;
    // Clip the walk to the destination so that no rectangle writes outside its buffer.
    const TRect r = RectIntersect(rect, dest.Rect);
    if (RectEmpty(r)) return;
    RowYield ry(RectWidth(rect));
    const bool small = src.Width < 65536 && src.Height < 65536;
    const TBilinearSpans spans = BilinearSpansOf(BilinearPathNow.load(std::memory_order_relaxed));
    const TBilinearSpanFn bilinear =
        int64_t(src.Width) * src.Height <= kCachedSourcePixels ? spans.Cached : spans.Large;
    for (int32_t i = r.Top; i < r.Bottom; ++i) {
        if (yields) ry.Step();
        const int64_t uRow = m.uOrg + m.a1 * i + m.a0 * int64_t(r.Left);
        const int64_t vRow = m.vOrg + m.a4 * i + m.a3 * int64_t(r.Left);
        int64_t j0 = 0, j1 = RectWidth(r);
        SpanInside(uRow, m.a0, uLim, j0, j1);
        SpanInside(vRow, m.a3, vLim, j0, j1);
        if (j0 >= j1) continue;
        uint32_t* d = dest.Row(i - dest.Rect.Top) + (r.Left - dest.Rect.Left);
        // The next row's target pixels are fetched meanwhile: each row of a part lies in memory
        // pages of its own, where the processor does not see it coming.
        if (i + 1 < r.Bottom) {
            const uintptr_t a = reinterpret_cast<uintptr_t>(d + j0 + dest.Width) & ~uintptr_t(63);
            const uintptr_t b = reinterpret_cast<uintptr_t>(d + j1 + dest.Width);
            for (uintptr_t p = a; p < b; p += 64) __builtin_prefetch(reinterpret_cast<const void*>(p), 1, 3);
        }
        // Columns [k0, k1) go through the span kernel; the rest pixel by pixel.
        int64_t k0 = j0, k1 = j0;
        if constexpr (op == Op::Draw) {
            if (small) {
                k1 = j1;
                if constexpr (!nearest) {
                    // All four neighbours inside: 16374 <= u < (W*1024 - 512)*32 - 10 and
                    // 16384 <= v < (H*1024 - 512)*32.
                    SpanInside(uRow - 16374, m.a0, (int64_t(src.Width) * 1024 - 512) * 32 - 10 - 16374, k0, k1);
                    SpanInside(vRow - 16384, m.a3, (int64_t(src.Height) * 1024 - 512) * 32 - 16384, k0, k1);
                }
                if (k0 < k1) {
                    const int32_t u0 = int32_t(uRow + m.a0 * k0), v0 = int32_t(vRow + m.a3 * k0);
                    if constexpr (nearest)
                        NearestSpan(d + k0, src.Pixels, src.Width, int32_t(k1 - k0), u0, v0, int32_t(m.a0), int32_t(m.a3), opacity);
                    else
                        bilinear(d + k0, src.Pixels, src.Width, int32_t(k1 - k0), u0, v0, int32_t(m.a0), int32_t(m.a3), opacity);
                } else {
                    k0 = k1 = j0;
                }
            }
        }
        int64_t u = uRow + m.a0 * j0, v = vRow + m.a3 * j0;
        for (int64_t j = j0; j < j1; ++j, u += m.a0, v += m.a3) {
            if (j == k0 && k1 > k0) {
                u += m.a0 * (k1 - k0);
                v += m.a3 * (k1 - k0);
                j = k1;
                if (j >= j1) break;
            }
            uint32_t sw, sa;
            Sample s{};
            if constexpr (nearest) {
                sw = src.At(int32_t(u >> 15), int32_t(v >> 15));
                sa = sw >> 24;
            } else {
                s = SampleAt(src, int32_t(((u + 10) >> 5) + 512), int32_t((v >> 5) + 512));
                sa = s.a;
                if (sa == 0) continue;
                sw = Pack(s);
            }
            uint32_t& dp = d[j];
            const uint32_t e = (opacity * sa) / 255;
            if constexpr (op == Op::Erase) {
                dp = (((dp >> 24) * (255 - e) / 255) << 24) | (dp & 0x00FFFFFFu);
                continue;
            }
            if (e == 0) continue;
            if (e == 255) {
                dp = sw;
                continue;
            }
            const uint32_t da = dp >> 24;
            if (da == 0) {
                if constexpr (op == Op::OverColor) {
                    uint32_t out = 0xFF000000u;
                    for (int sh = 0; sh < 24; sh += 8)
                        out |= ((e * ((sw >> sh) & 255) + (255 - e) * ((colour >> sh) & 255)) / 255) << sh;
                    dp = out;
                } else {
                    dp = (sw & 0x00FFFFFFu) | (e << 24);
                }
                continue;
            }
            const uint32_t ie = 255 - e;
            uint32_t out = std::max(da, e) << 24;
            if constexpr (nearest) {
                // Nearest mode has no rounding term.
                for (int sh = 0; sh < 24; sh += 8) out |= ((e * ((sw >> sh) & 255) + ie * ((dp >> sh) & 255)) / 255) << sh;
            } else {
                out |= pix::Div255(ie * ((dp >> 16) & 255) + e * s.r + 127) << 16;
                out |= pix::Div255(ie * ((dp >> 8) & 255) + e * s.g + 127) << 8;
                out |= pix::Div255(ie * (dp & 255) + e * s.b + 127);
            }
            dp = out;
        }
    }
}

// Threads a transformed draw may use: 1 the caller's alone, else the band pool's as well.
std::atomic<int32_t> BandThreadLimit{0};

// Draws of this thread from a source of at most this many pixels stay on it (TTransformAlone);
// -1 while none is held.
thread_local int64_t AloneUpToPixels = -1;

bool OneThread(const TImg& src) {
    return int64_t(src.Width) * src.Height <= AloneUpToPixels || BandThreadLimit.load(std::memory_order_relaxed) == 1;
}

// A few helper threads kept for the banded draws: starting a thread costs about as much as a
// band of a part's draw, so they are started once and wait for work. Run hands out bands to the
// helpers and the caller alike and returns when every band is done; a helper that comes late
// finds no band left and the caller has done its share. While another thread runs a draw on
// them, the caller does all its bands itself.
class TBandPool {
public:
    static TBandPool& Get() {
        // Never destroyed: the helpers wait for work until the program ends.
        static TBandPool* pool = new TBandPool();
        return *pool;
    }
    int32_t Threads() const { return int32_t(Helpers.size()) + 1; }
    void Run(int32_t bands, const std::function<void(int32_t)>& band) {
        std::unique_lock<std::mutex> own(RunLock, std::try_to_lock);
        const int64_t start = Nanoseconds();
        if (!own.owns_lock() || Helpers.empty() || start < AloneUntil.load(std::memory_order_relaxed)) {
            for (int32_t k = 0; k < bands; ++k) band(k);
            return;
        }
        uint32_t generation;
        {
            std::lock_guard<std::mutex> l(Lock);
            generation = ++Generation;
            Job = &band;
            JobBands = bands;
            Finished.store(0, std::memory_order_relaxed);
            Claim.store(uint64_t(generation) << 32, std::memory_order_release);
        }
        Wake.notify_all();
        Take(band, generation, bands);
        const int64_t ownEnd = Nanoseconds();
        // The bands still drawn are short: the caller waits for them awake, without giving up
        // its processor (on a busy machine getting it back costs far more than a band), and
        // yields only when they take unusually long.
        for (int32_t spins = 0; Finished.load(std::memory_order_acquire) != bands; ++spins) {
            if (spins < 100000) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
        // On a machine busier than its processors, a helper is often put off in the middle of
        // a band, and the caller waits for it far longer than the draw would take alone: then
        // the caller draws alone for a while.
        const int64_t waited = Nanoseconds() - ownEnd;
        if (waited > std::max<int64_t>(ownEnd - start, kLateNanoseconds))
            AloneUntil.store(ownEnd + waited + kAloneNanoseconds, std::memory_order_relaxed);
        std::lock_guard<std::mutex> l(Lock);
        Job = nullptr;
    }

private:
    static int64_t Nanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    TBandPool() {
        const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
        for (int32_t k = 1; k < std::min<int32_t>(cores, kMaxThreads); ++k) {
            try {
                Helpers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: fewer helpers
            }
        }
        for (std::thread& t : Helpers) t.detach();
    }
    // The next band of the draw of that generation, while one is left.
    bool Claimed(uint32_t generation, int32_t bands, int32_t& k) {
        uint64_t c = Claim.load(std::memory_order_acquire);
        for (;;) {
            if (uint32_t(c >> 32) != generation || int32_t(uint32_t(c)) >= bands) return false;
            if (Claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) {
                k = int32_t(uint32_t(c));
                return true;
            }
        }
    }
    void Take(const std::function<void(int32_t)>& band, uint32_t generation, int32_t bands) {
        for (int32_t k; Claimed(generation, bands, k);) {
            band(k);
            Finished.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    void Work() {
        uint32_t seen = 0;
        std::unique_lock<std::mutex> l(Lock);
        for (;;) {
            Wake.wait(l, [&] { return Generation != seen; });
            seen = Generation;
            if (!Job) continue;  // that draw is done already
            const std::function<void(int32_t)>* band = Job;
            const int32_t bands = JobBands;
            l.unlock();
            // The band function stays valid while a band of its generation is unfinished.
            Take(*band, seen, bands);
            // The parts of a frame are drawn one after another: the next draw usually comes
            // within microseconds, and a helper still awake joins it at once, where one woken
            // from sleep would often come when its bands are done.
            AwaitNext(seen);
            l.lock();
        }
    }
    // Waits awake, for a short while, for a draw after the one of that generation.
    void AwaitNext(uint32_t generation) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kAwakeMicroseconds);
        for (int32_t spins = 1; uint32_t(Claim.load(std::memory_order_acquire) >> 32) == generation; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
        }
    }
    static constexpr int32_t kMaxThreads = 4;
    static constexpr int64_t kAwakeMicroseconds = 200;
    static constexpr int64_t kLateNanoseconds = 100'000, kAloneNanoseconds = 100'000'000;
    std::atomic<int64_t> AloneUntil{0};  // Nanoseconds()
    std::vector<std::thread> Helpers;
    std::mutex RunLock, Lock;
    std::condition_variable Wake;
    const std::function<void(int32_t)>* Job = nullptr;
    int32_t JobBands = 0;
    uint32_t Generation = 0;
    std::atomic<uint64_t> Claim{0};  // generation << 32 | next band
    std::atomic<int32_t> Finished{0};
};

// Draws of many pixels go in bands of rows on the band pool's threads: every pixel is computed
// on its own, so the result is the same. The bands do not yield (another thread writes the
// destination meanwhile); the caller yields before and after.
template <Op op, bool nearest>
void Walk(const TImg& src, TImg& dest, const TRect& rect, const FixedMap& m, uint32_t opacity, uint32_t colour) {
    // Only draws whose work outweighs handing out bands go in bands (the helpers stay awake from
    // one draw to the next), and not those from a small source this thread has just written
    // (TTransformAlone). The bands are small enough that a helper that starts late holds up little.
    constexpr int64_t kPixelsPerBand = 8 * 1024, kMinPixels = 24 * 1024;
    const TRect r = RectIntersect(rect, dest.Rect);
    const int64_t area = RectEmpty(r) ? 0 : int64_t(RectWidth(r)) * RectHeight(r);
    if (op != Op::Draw || area < kMinPixels || src.Width >= 65536 || src.Height >= 65536 || OneThread(src) ||
        TBandPool::Get().Threads() <= 1) {
        WalkRows<op, nearest>(src, dest, rect, m, opacity, colour);
        return;
    }
    const int32_t bands = int32_t(std::min<int64_t>(area / kPixelsPerBand, RectHeight(r)));
    TBandPool::Get().Run(bands, [&](int32_t k) {
        TRect b = r;
        b.Top = r.Top + int32_t(int64_t(RectHeight(r)) * k / bands);
        b.Bottom = r.Top + int32_t(int64_t(RectHeight(r)) * (k + 1) / bands);
        WalkRows<op, nearest>(src, dest, b, m, opacity, colour, false);
    });
}

template <Op op>
void Transformed(const TImg& src, TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity, double ox,
                 double oy, uint32_t colour) {
    if (opacity <= 0 || src.IsEmpty()) return;
    opacity = std::min(opacity, 255);
    YieldDuringWork();
    if (!dest.IsEmpty()) {
        const FixedMap m = MakeMap(src, xf, ox, oy);
        if (m.valid) {
            if (m.nearest) Walk<op, true>(src, dest, rect, m, uint32_t(opacity), colour);
            else Walk<op, false>(src, dest, rect, m, uint32_t(opacity), colour);
        }
    }
    YieldDuringWork();
}

}  // namespace

bool BilinearPathAvailable(TBilinearPath path) {
    switch (path) {
    case TBilinearPath::Best:
    case TBilinearPath::Scalar: return true;
#ifdef PICTAVO_BILINEAR_VECTORS
    case TBilinearPath::Avx2: return __builtin_cpu_supports("avx2");
    case TBilinearPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
    }
}

void SetBilinearPath(TBilinearPath path) {
    BilinearPathNow.store(path != TBilinearPath::Best && BilinearPathAvailable(path) ? path : BestBilinearPath(),
                          std::memory_order_relaxed);
}

TTransformAlone::TTransformAlone(TWhen when) : Was(AloneUpToPixels) {
    AloneUpToPixels = std::max(Was, when == Always ? INT64_MAX : FreshSourcePixels);
}
TTransformAlone::~TTransformAlone() { AloneUpToPixels = Was; }

void SetTransformThreads(int threads) { BandThreadLimit.store(std::max(0, threads), std::memory_order_relaxed); }
bool TransformsOnOneThread() { return BandThreadLimit.load(std::memory_order_relaxed) == 1; }
int TransformBandThreads() {
    const int limit = BandThreadLimit.load(std::memory_order_relaxed);
    const int pool = TBandPool::Get().Threads();
    return limit > 0 ? std::min(limit, pool) : pool;
}


void TImg::DrawTransformedTo(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity, double ox,
                             double oy) const {
    Transformed<Op::Draw>(*this, dest, rect, xf, opacity, ox, oy, 0);
}

void TImg::DrawTransformedOverColor(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity, double ox,
                                    double oy, uint32_t colour) const {
    Transformed<Op::OverColor>(*this, dest, rect, xf, opacity, ox, oy, colour);
}

void TImg::EraseTransformedFrom(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity, double ox,
                                double oy) const {
    Transformed<Op::Erase>(*this, dest, rect, xf, opacity, ox, oy, 0);
}

void TImg::TransformedSourceRuns(const TImg& dest, const TRect& rect, const ObjTransform& xf, double ox, double oy,
                                 const std::function<void(int32_t, int32_t, int32_t)>& visit) const {
    if (Width <= 0 || Height <= 0 || dest.IsEmpty()) return;
    const FixedMap m = MakeMap(*this, xf, ox, oy);
    if (!m.valid) return;
    // The same walk as WalkRows: rows of rect inside the destination, columns whose source
    // position lies inside this raster.
    const TRect r = RectIntersect(rect, dest.Rect);
    if (RectEmpty(r)) return;
    const int64_t uLim = int64_t(Width) * 32768, vLim = int64_t(Height) * 32768;
    for (int32_t i = r.Top; i < r.Bottom; ++i) {
        const int64_t uRow = m.uOrg + m.a1 * i + m.a0 * int64_t(r.Left);
        const int64_t vRow = m.vOrg + m.a4 * i + m.a3 * int64_t(r.Left);
        int64_t j0 = 0, j1 = RectWidth(r);
        SpanInside(uRow, m.a0, uLim, j0, j1);
        SpanInside(vRow, m.a3, vLim, j0, j1);
        for (int64_t j = j0; j < j1; ++j) {
            const int64_t u = uRow + m.a0 * j, v = vRow + m.a3 * j;
            // Nearest pixel and the bilinear neighbours (columns ix - 1, ix; rows iy - 1, iy).
            const int64_t nx = u >> 15, ny = v >> 15;
            const int64_t ix = (((u + 10) >> 5) + 512) >> 10, iy = ((v >> 5) + 512) >> 10;
            const int32_t x0 = int32_t(std::max<int64_t>(0, std::min(ix - 1, nx)));
            const int32_t x1 = int32_t(std::min<int64_t>(Width - 1, std::max(ix, nx)));
            const int32_t y0 = int32_t(std::max<int64_t>(0, std::min(iy - 1, ny)));
            const int32_t y1 = int32_t(std::min<int64_t>(Height - 1, std::max(iy, ny)));
            for (int32_t y = y0; y <= y1; ++y) visit(x0, y, x1 - x0 + 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Kept samples of a transformed draw

namespace {

// One row of kept samples blended by the transformed draw's rule: effective alpha
// opacity * sa / 255 (truncating), then the standard blend (bilinear, rounded) or the one
// without rounding (nearest). A transparent sample gives e = 0, which keeps the target.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void BlendSamplesRow(
    uint32_t* __restrict d, const uint32_t* __restrict s, int32_t n, uint32_t op) {
    for (int32_t k = 0; k < n; ++k) d[k] = pix::BlendStd(s[k], d[k], pix::Div255(op * (s[k] >> 24)));
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void BlendSamplesRowNearest(
    uint32_t* __restrict d, const uint32_t* __restrict s, int32_t n, uint32_t op) {
    for (int32_t k = 0; k < n; ++k) d[k] = pix::BlendNoRound(s[k], d[k], pix::Div255(op * (s[k] >> 24)));
}

}  // namespace

bool TTransformedSamples::NearestFor(const TImg& source, const ObjTransform& xf, double ox, double oy) {
    return MakeMap(source, xf, ox, oy).nearest;
}

bool TTransformedSamples::Build(const TImg& source, const TRect& rect, const ObjTransform& xf, double ox, double oy) {
    Spans.clear();
    Nearest = false;
    if (RectEmpty(rect) || RectWidth(rect) * (RectHeight(rect) + 2) > TImg::MaxPixels) {
        Clear();
        return false;
    }
    // Samples made again over about the same rectangle (a part turning) go into the memory of
    // the last ones: fresh memory faults in page by page, which costs more than the draw. Their
    // memory, kept or new, is cleared only where the draw reaches. New memory has some rows to
    // spare, for the next rectangles a little larger; many more when the last ones outgrew
    // theirs (a part turning further, its rectangle growing frame by frame).
    if (!Img.Refit(rect, false) && !Img.Regrow(rect, RectHeight(rect) / (Img.IsEmpty() ? 16 : 4) + 2)) return false;
    const FixedMap m = MakeMap(source, xf, ox, oy);
    Nearest = m.nearest;
    // The draw writes, in each row, the columns whose source position lies inside the source
    // (as WalkRows walks them) and nothing else: those are the row's span. Drawn at full opacity
    // onto transparent pixels, the draw leaves each sample as it is: its effective alpha is the
    // sample's own, and a transparent target takes the sample's colour with that alpha. A sample
    // it skips (alpha 0) stays zero, which blends as nothing.
    const bool draws = m.valid && !source.IsEmpty();
    const int64_t uLim = int64_t(source.Width) * 32768, vLim = int64_t(source.Height) * 32768;
    Spans.assign(size_t(Img.Height) * 2, 0);
    for (int32_t y = 0; y < Img.Height; ++y) {
        int64_t j0 = 0, j1 = draws ? Img.Width : 0;
        if (draws) {
            const int64_t i = int64_t(rect.Top) + y;
            SpanInside(m.uOrg + m.a1 * i + m.a0 * int64_t(rect.Left), m.a0, uLim, j0, j1);
            SpanInside(m.vOrg + m.a4 * i + m.a3 * int64_t(rect.Left), m.a3, vLim, j0, j1);
        }
        if (j0 >= j1) j0 = j1 = 0;
        if (j1 > j0) std::memset(Img.Row(y) + j0, 0, size_t(j1 - j0) * 4);
        Spans[size_t(y) * 2] = int32_t(j0);
        Spans[size_t(y) * 2 + 1] = int32_t(j1);
    }
    if (draws) source.DrawTransformedTo(Img, Img.Rect, xf, 255, ox, oy);
    return true;
}

void TTransformedSamples::BlendTo(TImg& dest, int opacity) const {
    if (Img.IsEmpty() || dest.IsEmpty() || opacity <= 0 || RectEmpty(RectIntersect(Img.Rect, dest.Rect))) return;
    YieldDuringWork();
    BlendRows(dest, opacity, INT32_MIN, INT32_MAX, true);
    YieldDuringWork();
}

void TTransformedSamples::BlendTo(TImg& dest, int opacity, int32_t top, int32_t bottom) const {
    BlendRows(dest, opacity, top, bottom, false);
}

void TTransformedSamples::BlendRows(TImg& dest, int opacity, int32_t top, int32_t bottom, bool yields) const {
    if (Img.IsEmpty() || dest.IsEmpty() || opacity <= 0) return;
    const uint32_t op = uint32_t(std::min(opacity, 255));
    TRect r = RectIntersect(Img.Rect, dest.Rect);
    r.Top = std::max(r.Top, top);
    r.Bottom = std::min(r.Bottom, bottom);
    if (RectEmpty(r)) return;
    RowYield ry(RectWidth(Img.Rect));
    for (int32_t i = r.Top; i < r.Bottom; ++i) {
        if (yields) ry.Step();
        const int32_t y = i - Img.Rect.Top;
        const int32_t a = std::max(Spans[size_t(y) * 2] + Img.Rect.Left, r.Left);
        const int32_t b = std::min(Spans[size_t(y) * 2 + 1] + Img.Rect.Left, r.Right);
        if (a >= b) continue;
        uint32_t* d = dest.Row(i - dest.Rect.Top) + (a - dest.Rect.Left);
        const uint32_t* s = Img.Row(y) + (a - Img.Rect.Left);
        // At full opacity a sample's effective alpha is its own: the standard blend row, which
        // copies opaque runs.
        if (Nearest)
            BlendSamplesRowNearest(d, s, b - a, op);
        else if (op == 255)
            pix::BlendRow(d, s, b - a, op);
        else
            BlendSamplesRow(d, s, b - a, op);
    }
}

void TTransformedSamples::Clear() {
    Img.Clear();
    Spans.clear();
    Nearest = false;
}

TImgSample TImg::SampleBilinear(int32_t x, int32_t y) const {
    TImgSample out;
    if (IsEmpty()) return out;
    const int64_t X = int64_t(x) + 512, Y = int64_t(y) + 512;
    if (X < 0 || Y < 0 || (X >> 10) > Width || (Y >> 10) > Height) return out;
    const Sample s = SampleAt(*this, int32_t(X), int32_t(Y));
    out.A = int(s.a);
    out.R = int(s.r);
    out.G = int(s.g);
    out.B = int(s.b);
    out.Color = Pack(s);
    return out;
}

TImgSample TImg::SampleBilinearClipped(int32_t x, int32_t y) const {
    if (x < -1024 || y < -1024 || int64_t(x) > int64_t(Width) * 1024 || int64_t(y) > int64_t(Height) * 1024)
        return TImgSample();
    return SampleBilinear(x, y);
}
