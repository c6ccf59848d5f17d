// The vector form of the standard blend, included once per instruction set (model/BlendRow.cpp)
// inside that set's namespace and target options, after kBytes (the vector width), the tests
// AnyVisible and AllOpaque of a vector of pixels, AlphaLanes (each pixel's alpha in both
// of its 16-bit lanes), MulHi (the high halves of 16-bit products) and LoadPart and StorePart
// (the first n pixels of a vector, the others zero on loading) are defined there.
//
// Every channel is worked in a 16-bit lane: red with blue from the word masked by 0x00FF00FF,
// green with alpha from the word shifted right by 8, so no bytes need unpacking. The sum
// e*s + (255-e)*d + 127 of the rule is at most 65152 and fits its lane; its quotient by 255 is
// (x * 0x8081) >> 23, or (y + (y >> 8)) >> 8 of y = x + 1 (both equal x / 255 for every 16-bit
// x). The alpha lane's sum is not used: alpha is max(da, e).

using u32v = uint32_t __attribute__((vector_size(kBytes), aligned(4)));
using u16v = uint16_t __attribute__((vector_size(kBytes), aligned(4)));
using u8v = uint8_t __attribute__((vector_size(kBytes), aligned(4)));
constexpr int kLanes = kBytes / 4;

// The constants of BlendVec, made once per row and held in registers (left to itself the
// compiler rebuilds some of them in every pass of the loop).
struct TConsts {
    u32v rb = u32v{} + 0x00FF00FFu, gaRound = u32v{} + 0x00800080u;
    u32v rbRound = u32v{} + 0x007F007Fu, g = u32v{} + 0x0000FF00u, alpha = u32v{} + 0xFF000000u;
    u32v colour = u32v{} + 0x00FFFFFFu;  // also the largest word with alpha 0
    u16v div = u16v{} + 0x8081, op{}, round{};
    explicit TConsts(uint32_t opacity) : op(u16v{} + uint16_t(opacity)), round(u16v{} + 128) {
        Keep(rb), Keep(gaRound), Keep(rbRound), Keep(g), Keep(alpha), Keep(colour);
        Keep(div), Keep(op), Keep(round);
    }
    template <typename V> static void Keep(V& v) { asm("" : "+x"(v)); }
};

template <bool Full, bool OpaqueD = false>
inline __attribute__((always_inline)) u32v BlendVec(u32v s, u32v d, const TConsts& c) {
    // The effective alpha in both 16-bit lanes of each pixel: sa, or (op * sa + 128) / 255.
    u16v e = (u16v)AlphaLanes(s);
    if (!Full) {
        const u16v x = e * c.op + c.round;
        e = (x + 1 + (x >> 8)) >> 8;
    }
    const u16v ie = e ^ (u16v)c.rb;  // 255 - e
    const u16v xrb = e * (u16v)(s & c.rb) + ie * (u16v)(d & c.rb) + (u16v)c.rbRound;
    u16v yga = e * ((u16v)s >> 8) + ie * ((u16v)d >> 8) + (u16v)c.gaRound;
    const u16v rb = MulHi(xrb, c.div) >> 7;  // red and blue in the low bytes of their lanes
    yga += yga >> 8;                           // green in the high byte of its lane
    // Over an opaque destination the alpha stays 255.
    if (OpaqueD) return (c.alpha | (u32v)rb) | ((u32v)yga & c.g);
    // Alpha max(da, e): the larger top byte of d and of the source with alpha e.
    const u8v da = (u8v)d, ea = (u8v)(Full ? s : (u32v)e << 24);
    const u32v top = (u32v)(da > ea ? da : ea);
    const u32v blended = ((top & c.alpha) | (u32v)rb) | ((u32v)yga & c.g);
    // A transparent destination takes the source colour with alpha e (where e > 0).
    if (Full) return ((d <= c.colour) & (s > c.colour)) ? s : blended;
    const u32v plain = (s & c.colour) | ((u32v)e << 24);
    return ((d <= c.colour) & ((u32v)e != 0u)) ? plain : blended;
}

// Fewer than kLanes pixels through the same lanes: the unused ones are transparent over
// transparent, which the rule leaves as they are.
template <bool Full>
inline __attribute__((always_inline)) void BlendPartVec(uint32_t* __restrict d, const uint32_t* __restrict s,
                                                       int n, const TConsts& c) {
    const u32v sv = LoadPart<u32v>(s, n);
    StorePart(d, n, BlendVec<Full>(sv, LoadPart<u32v>(d, n), c));
}

template <bool Full>
inline __attribute__((always_inline)) void BlendRowVec(uint32_t* __restrict d, const uint32_t* __restrict s,
                                                      int n, uint32_t op) {
    const TConsts c(op);
    // The first pixels up to a vector boundary of d, so that no store of the loop straddles two
    // cache lines (a large raster starts 16 bytes into a page, and a split store costs more
    // than the blend).
    int k = int((uintptr_t(kBytes) - uintptr_t(d) % kBytes) % kBytes / 4);
    if (k > n) k = n;
    if (k > 0) BlendPartVec<Full>(d, s, k, c);
    // Plain loads and stores: fetching a frame's rows ahead in software and streaming stores
    // past the caches both made whole-frame blends slower, the processor's own prefetching
    // keeps up with these two sequential streams.
    for (; k + kLanes <= n; k += kLanes) {
        u32v sv;
        std::memcpy(&sv, s + k, sizeof sv);
        // Wholly transparent sources leave the destination as it is; wholly opaque ones at
        // opacity 255 replace it: what the rule gives them.
        if (!AnyVisible(sv)) continue;
        if (Full && AllOpaque(sv)) {
            std::memcpy(d + k, &sv, sizeof sv);
            continue;
        }
        u32v dv;
        std::memcpy(&dv, d + k, sizeof dv);
        dv = AllOpaque(dv) ? BlendVec<Full, true>(sv, dv, c) : BlendVec<Full>(sv, dv, c);
        std::memcpy(d + k, &dv, sizeof dv);
    }
    if (k < n) BlendPartVec<Full>(d + k, s + k, n - k, c);
}

inline void BlendRowKernel(uint32_t* __restrict d, const uint32_t* __restrict s, int n, uint32_t op) {
    if (op >= 255) BlendRowVec<true>(d, s, n, 255);
    else BlendRowVec<false>(d, s, n, op);
}
