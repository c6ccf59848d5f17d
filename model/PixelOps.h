// Per-pixel arithmetic shared by the raster units. Everything is integer and branch-light so
// that row loops vectorise; the results equal the plain integer formulas exactly.
#pragma once

#include <cstdint>

namespace pix {

// x / 255 (truncating) for 0 <= x < 65535.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Both 16-bit fields of a packed word divided by 255 (each field below 65535).
inline uint32_t Div255x2(uint32_t x) { return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; }

// Standard rule with effective alpha e already formed: e = 0 keeps d; da = 0 takes s's colour
// with alpha e; otherwise each channel (e*s + (255-e)*d + 127) / 255 and alpha max(da, e).
// e = 255 needs no case of its own: the formula then returns s (whose alpha is 255).
inline uint32_t BlendStd(uint32_t s, uint32_t d, uint32_t e) {
    uint32_t ie = 255 - e;
    uint32_t rb = Div255x2(e * (s & 0x00FF00FFu) + ie * (d & 0x00FF00FFu) + 0x007F007Fu);
    uint32_t g = Div255(e * ((s >> 8) & 0xFFu) + ie * ((d >> 8) & 0xFFu) + 127);
    uint32_t da = d >> 24;
    uint32_t a = da > e ? da : e;
    uint32_t blended = (a << 24) | rb | (g << 8);
    uint32_t plain = (s & 0x00FFFFFFu) | (e << 24);
    return (da == 0 && e != 0) ? plain : blended;
}

// Effective alpha of rule 1: at opacity 255 the source alpha, else (op*sa + 128) / 255.
inline uint32_t EffAlpha(uint32_t sa, uint32_t op) { return Div255(op * sa + 128); }

}  // namespace pix

namespace pix {

// As BlendStd, without the rounding term (nearest-sampled transformed blits).
inline uint32_t BlendNoRound(uint32_t s, uint32_t d, uint32_t e) {
    uint32_t ie = 255 - e;
    uint32_t rb = Div255x2(e * (s & 0x00FF00FFu) + ie * (d & 0x00FF00FFu));
    uint32_t g = Div255(e * ((s >> 8) & 0xFFu) + ie * ((d >> 8) & 0xFFu));
    uint32_t da = d >> 24;
    uint32_t a = da > e ? da : e;
    uint32_t blended = (a << 24) | rb | (g << 8);
    uint32_t plain = (s & 0x00FFFFFFu) | (e << 24);
    return (da == 0 && e != 0) ? plain : blended;
}

// n / d (truncating) for n < 2^27, 0 < d < 2^19: a float estimate within one of the quotient,
// then corrected in integers, so the result is exact and the loop stays vectorisable.
inline uint32_t DivSmall(uint32_t n, uint32_t d) {
    int32_t q = int32_t(float(int32_t(n)) * (1.0f / float(int32_t(d))));
    q += int32_t(uint32_t(q + 1) * d <= n);
    q -= int32_t(uint32_t(q) * d > n);
    return uint32_t(q);
}

}  // namespace pix
