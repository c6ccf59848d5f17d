// The vector form of the transformed draw's bilinear span, included once per instruction set
// (model/ImageTransform.cpp) inside that set's namespace and target options, after kBytes (the
// vector width), Gather64 (the 8-byte words at a vector of pixel indices), AllOpaque (whether
// every word of a vector has alpha 255), MulAddPairs (each lane's two 16-bit products summed)
// and, where kRowFetch is set, FetchRows (the neighbours picked from rows of 32 pixels, for
// vectors whose rows differ by at most kRowFetchRows) are defined there.
//
// Every pixel of the span has all four neighbours inside the source. A vector of pixels is done
// at once from its positions to its blended words, in 32-bit lanes: the neighbours gathered,
// the alpha-weighted channels summed in integers exactly as the plain code sums them, each
// quotient estimated through a float reciprocal and corrected in integers (exact), the blend
// with the effective alpha in 16-bit lanes. The words are those of the plain code.

using i32v = int32_t __attribute__((vector_size(kBytes), aligned(4)));
using u32v = uint32_t __attribute__((vector_size(kBytes), aligned(4)));
using u16v = uint16_t __attribute__((vector_size(kBytes), aligned(4)));
using f32v = float __attribute__((vector_size(kBytes), aligned(4)));
constexpr int32_t kLanes = kBytes / 4;

// GCC's __builtin_shuffle picks lanes by a mask vector; clang has no such builtin, so there the
// same picks (indices taken modulo the lanes of the inputs) go lane by lane.
#if defined(__clang__)
template <typename V, typename M> inline __attribute__((always_inline)) V ShuffleLanes(V a, M m) {
    V r;
    for (int32_t k = 0; k < kLanes; ++k) r[k] = a[int32_t(m[k]) & (kLanes - 1)];
    return r;
}
template <typename V, typename M> inline __attribute__((always_inline)) V ShuffleLanes(V a, V b, M m) {
    V r;
    for (int32_t k = 0; k < kLanes; ++k) {
        const int32_t i = int32_t(m[k]) & (2 * kLanes - 1);
        r[k] = i < kLanes ? a[i] : b[i - kLanes];
    }
    return r;
}
#ifndef PICTAVO_SHUFFLE
#define PICTAVO_SHUFFLE(...) ShuffleLanes(__VA_ARGS__)
#endif
#elif !defined(PICTAVO_SHUFFLE)
#define PICTAVO_SHUFFLE(...) __builtin_shuffle(__VA_ARGS__)
#endif

// The pixel at each index and the one after it, fetched as one 8-byte word each.
inline __attribute__((always_inline)) void GatherPairs(const uint32_t* p, i32v at, u32v& first, u32v& second) {
    u32v lo, hi;
    Gather64(p, (u32v)at, lo, hi);
    u32v even, odd;
    for (int32_t k = 0; k < kLanes; ++k) even[k] = uint32_t(2 * k), odd[k] = uint32_t(2 * k + 1);
    first = PICTAVO_SHUFFLE(lo, hi, even);
    second = PICTAVO_SHUFFLE(lo, hi, odd);
}

// n / d (truncating) for n < 2^27 and 0 < d < 2^19, with r the float reciprocal of d: the
// estimate is within one of the quotient, below 256 here, and the remainder corrects it.
inline __attribute__((always_inline)) u32v DivBy(u32v n, u32v d, f32v r) {
    i32v q = __builtin_convertvector(__builtin_convertvector((i32v)n, f32v) * r, i32v);
    const i32v rest = (i32v)n - q * (i32v)d;
    q -= rest >= (i32v)d;  // a true comparison is -1
    q += rest < 0;
    return (u32v)q;
}

inline __attribute__((always_inline)) f32v Reciprocal(u32v d) {
    return (f32v{} + 1.0f) / __builtin_convertvector((i32v)d, f32v);
}

// 1 / D for sums of the four weights: each weight is its exact part of 1024 truncated, so D is
// 1021 to 1024, and its reciprocal comes from a table of the floats the division gives.
inline __attribute__((always_inline)) f32v ReciprocalOfWeights(u32v D) {
    f32v table;
    for (int32_t k = 0; k < kLanes; ++k) table[k] = 1.0f / float(1021 + (k & 3));
    return PICTAVO_SHUFFLE(table, (i32v)(D - 1021u));
}

// Both 16-bit fields of each lane divided by 255 (each below 65535), as pix::Div255x2.
inline __attribute__((always_inline)) u32v Div255x2(u32v x) {
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The blended words of kLanes pixels from their four neighbours (top left, top right, bottom left,
// bottom right), their fractions fx, fy (1/1024 pixel), the target words (target() loads them)
// and the opacity op. Opaque samples drawn at full opacity replace the target (the blend gives
// the sample itself): then the target is not read at all, which spares waiting for its rows.
template <typename Target>
inline __attribute__((always_inline)) u32v BilinearWords(u32v tl, u32v tr, u32v bl, u32v br, u32v fx, u32v fy,
                                                        Target target, uint32_t op) {
    const u32v ifx = 1024 - fx, ify = 1024 - fy;
    const u32v wtl = (ifx * ify) >> 10, wtr = (fx * ify) >> 10;
    const u32v wbl = (ifx * fy) >> 10, wbr = (fx * fy) >> 10;
    const u32v D = wtl + wtr + wbl + wbr;
    u32v a, r, g, b;
    if (AllOpaque(tl & tr & bl & br)) {
        // Four opaque neighbours weigh each channel by the weights alone: with B = 255 D the
        // plain quotient (255 S + B / 2) / B is (S + D / 2) / D, and the alpha is 255. S and D
        // are below 2^18, so a float quotient nudged up by 2^-12 truncates to it exactly (its
        // error is below 2^-15, a true fraction is 0 or at least 1/D, about 2^-10).
        // The sums go by pairs: a channel of the left neighbour and of the right one in the 16-bit
        // halves of a lane, times their weights likewise paired.
        const f32v rd = ReciprocalOfWeights(D);
        const u32v halfD = D >> 1;
        const u32v wTop = wtl | wtr << 16, wBottom = wbl | wbr << 16;
        auto channel = [&](int sh) {
            const u32v top = ((tl >> sh) & 255u) | ((tr << (16 - sh)) & 0x00FF0000u);
            const u32v bottom = ((bl >> sh) & 255u) | ((br << (16 - sh)) & 0x00FF0000u);
            const u32v S = MulAddPairs(top, wTop) + MulAddPairs(bottom, wBottom) + halfD;
            return (u32v)__builtin_convertvector(__builtin_convertvector((i32v)S, f32v) * rd + 0x1p-12f, i32v);
        };
        r = channel(16), g = channel(8), b = channel(0);
        if (op == 255) return 0xFF000000u | r << 16 | g << 8 | b;
        a = u32v{} + 255u;
    } else {
        const u32v atl = (tl >> 24) * wtl, atr = (tr >> 24) * wtr, abl = (bl >> 24) * wbl, abr = (br >> 24) * wbr;
        const u32v B = atl + atr + abl + abr;
        const u32v Bd = B + ((u32v)(B == 0) & 1u);
        const u32v half = B >> 1;
        const f32v rb = Reciprocal(Bd);
        auto channel = [&](int sh) {
            return DivBy(atl * ((tl >> sh) & 255u) + atr * ((tr >> sh) & 255u) + abl * ((bl >> sh) & 255u) +
                             abr * ((br >> sh) & 255u) + half,
                         Bd, rb);
        };
        r = channel(16), g = channel(8), b = channel(0);
        a = DivBy(B + (D >> 1), D, ReciprocalOfWeights(D));  // 0 when B = 0
    }
    // The effective alpha (a * op) / 255, then the standard blend with rounding.
    const u32v t = target();
    const u32v e = Div255x2(a * op);
    const u32v ie = 255u - e;
    const u16v e2 = (u16v)(e | e << 16), ie2 = (u16v)(ie | ie << 16);
    const u32v s = a << 24 | r << 16 | g << 8 | b;
    const u32v xrb = (u32v)(e2 * (u16v)(s & 0x00FF00FFu) + ie2 * (u16v)(t & 0x00FF00FFu) + (u16v)(u32v{} + 0x007F007Fu));
    const u32v xga = (u32v)(e2 * (u16v)((s >> 8) & 0x00FF00FFu) + ie2 * (u16v)((t >> 8) & 0x00FF00FFu) +
                            (u16v)(u32v{} + 0x007F007Fu));
    const u32v da = t >> 24;
    const u32v top = da > e ? da : e;
    const u32v blended = top << 24 | Div255x2(xrb) | (Div255x2(xga) & 255u) << 8;
    const u32v plain = (s & 0x00FFFFFFu) | e << 24;
    return ((da == 0) & (e != 0)) ? plain : blended;
}

// The same from the positions u, v of the lanes (1/32768 pixel, plus the draw's offsets), the
// neighbours gathered from the source.
template <typename Target>
inline __attribute__((always_inline)) u32v BilinearVec(const uint32_t* px, int32_t W, i32v u, i32v v, Target t,
                                                      uint32_t op) {
    const i32v X = (u >> 5) + 512, Y = (v >> 5) + 512;
    const i32v at = ((Y >> 10) - 1) * W + ((X >> 10) - 1);
    u32v tl, tr, bl, br;
    GatherPairs(px, at, tl, tr);
    GatherPairs(px + W, at, bl, br);
    return BilinearWords(tl, tr, bl, br, (u32v)(X & 1023), (u32v)(Y & 1023), t, op);
}

// The span: n pixels of d, the first at position (u0, v0) (before the draw's offsets), each next
// one (du, dv) further. The last vector repeats the span's last position in its unused lanes, so
// that no lane reads outside the source, and stores only its pixels.
inline void BilinearSpanVec(uint32_t* __restrict d, const uint32_t* __restrict px, int32_t W, int32_t n, int32_t u0,
                            int32_t v0, int32_t du, int32_t dv, uint32_t op) {
    // Positions are carried in unsigned lanes (wrapping): only the lanes of the span are used,
    // and theirs lie inside the source.
    u32v lane;
    for (int32_t k = 0; k < kLanes; ++k) lane[k] = uint32_t(k);
    const uint32_t su = uint32_t(u0) + 10u, sv = uint32_t(v0), stepU = uint32_t(du), stepV = uint32_t(dv);
    u32v u = su + stepU * lane, v = sv + stepV * lane;
    int32_t k = 0;
    // The whole vectors, their words from vec(u, v, k, target).
    auto vectors = [&](auto vec) {
        for (; k + kLanes <= n; k += kLanes) {
            const u32v t = vec(u, v, k, [&] {
                u32v t;
                std::memcpy(&t, d + k, sizeof t);
                return t;
            });
            std::memcpy(d + k, &t, sizeof t);
            u += stepU * uint32_t(kLanes);
            v += stepV * uint32_t(kLanes);
        }
    };
    // A vector's positions go at most ceil((kLanes - 1) * |step| / 32768) columns or rows from the
    // first lane's to the last one's.
    const int64_t reachU = int64_t(kLanes - 1) * std::abs(int64_t(du));
    const int64_t reachV = int64_t(kLanes - 1) * std::abs(int64_t(dv));
    if (kRowFetch && reachU <= 29 * 32768 && reachV <= int64_t(kRowFetchRows) * 32768) {
        vectors([&](u32v u, u32v v, int32_t k, auto target) {
            // The first and last lanes hold the extreme columns and rows of the vector (the
            // positions are linear in the lane).
            const uint32_t uk = su + stepU * uint32_t(k), vk = sv + stepV * uint32_t(k);
            const uint32_t ul = uk + stepU * uint32_t(kLanes - 1), vl = vk + stepV * uint32_t(kLanes - 1);
            const int32_t xa = ((int32_t(uk) >> 5) + 512) >> 10, xb = ((int32_t(ul) >> 5) + 512) >> 10;
            const int32_t ya = ((int32_t(vk) >> 5) + 512) >> 10, yb = ((int32_t(vl) >> 5) + 512) >> 10;
            const int32_t x0 = std::min(xa, xb), y0 = std::min(ya, yb);
            const i32v X = ((i32v)u >> 5) + 512, Y = ((i32v)v >> 5) + 512;
            u32v tl, tr, bl, br;
            FetchRows(px + (size_t(y0) - 1) * size_t(W) + size_t(x0 - 1), W, W - (x0 - 1), std::max(ya, yb) - y0,
                      (u32v)((X >> 10) - x0), (u32v)((Y >> 10) - y0), tl, tr, bl, br);
            return BilinearWords(tl, tr, bl, br, (u32v)(X & 1023), (u32v)(Y & 1023), target, op);
        });
    } else {
        vectors([&](u32v u, u32v v, int32_t, auto target) { return BilinearVec(px, W, (i32v)u, (i32v)v, target, op); });
    }
    if (k < n) {
        const uint32_t m = uint32_t(n - k);
        const u32v last = lane < m ? lane : (u32v{} + (m - 1));
        const u32v ut = (su + stepU * uint32_t(k)) + stepU * last, vt = (sv + stepV * uint32_t(k)) + stepV * last;
        const u32v t = BilinearVec(px, W, (i32v)ut, (i32v)vt, [&] {
            u32v t{};
            std::memcpy(&t, d + k, size_t(m) * 4);
            return t;
        }, op);
        std::memcpy(d + k, &t, size_t(m) * 4);
    }
}

// The words of n pixels of d from neighbours fetched beforehand: tops and bots hold each pixel's
// top and bottom pair (the left neighbour in the low half), fxs and fys its fractions. For
// sources too large for the processor's caches, where gathers wait far longer than plain loads.
inline void BilinearBlockVec(uint32_t* __restrict d, int32_t n, const uint64_t* __restrict tops,
                             const uint64_t* __restrict bots, const uint32_t* __restrict fxs,
                             const uint32_t* __restrict fys, uint32_t op) {
    u32v even, odd;
    for (int32_t k = 0; k < kLanes; ++k) even[k] = uint32_t(2 * k), odd[k] = uint32_t(2 * k + 1);
    int32_t k = 0;
    auto words = [&](int32_t k, auto t) {
        u32v top0, top1, bot0, bot1, fx, fy;
        std::memcpy(&top0, tops + k, sizeof top0);
        std::memcpy(&top1, tops + k + kLanes / 2, sizeof top1);
        std::memcpy(&bot0, bots + k, sizeof bot0);
        std::memcpy(&bot1, bots + k + kLanes / 2, sizeof bot1);
        std::memcpy(&fx, fxs + k, sizeof fx);
        std::memcpy(&fy, fys + k, sizeof fy);
        return BilinearWords(PICTAVO_SHUFFLE(top0, top1, even), PICTAVO_SHUFFLE(top0, top1, odd),
                             PICTAVO_SHUFFLE(bot0, bot1, even), PICTAVO_SHUFFLE(bot0, bot1, odd), fx, fy, t, op);
    };
    for (; k + kLanes <= n; k += kLanes) {
        const u32v t = words(k, [&] {
            u32v t;
            std::memcpy(&t, d + k, sizeof t);
            return t;
        });
        std::memcpy(d + k, &t, sizeof t);
    }
    if (k < n) {
        // The arrays hold a whole block; lanes past the span read its stale entries, and their
        // words are not stored.
        const size_t m = size_t(n - k);
        const u32v t = words(k, [&] {
            u32v t{};
            std::memcpy(&t, d + k, m * 4);
            return t;
        });
        std::memcpy(d + k, &t, m * 4);
    }
}
