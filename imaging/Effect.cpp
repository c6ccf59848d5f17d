/*
 * Changes a 32-bit image in place with border, shadow, blur, colour and warp, in that fixed order,
 * each working on the result of the step before. A step that reads other pixels than the one it
 * writes works from something the writing cannot disturb: a copy for shadow and warp, a second
 * output image for the border, prefix sums for the blur. Scale, limited to 1..64, multiplies the
 * lengths of these four, so that a setting can follow the rendering size. The row loops call
 * YieldDuringWork through YieldRow.
 */
#include "imaging/Effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/Image.h"
#include "model/Colors.h"
#include "model/Progress.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline void YieldRow() {
    YieldDuringWork();
}

inline int ClampByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

// trunc(v) clamped to 0..255; NaN gives 0.
inline int TruncByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return int(v);
}

// trunc(v) for a value that may be huge or NaN: limited to +-2^30 (NaN gives 0).
inline int32_t SafeTrunc(double v) {
    if (!(v == v)) return 0;
    if (v > 1073741824.0) return 1073741824;
    if (v < -1073741824.0) return -1073741824;
    return int32_t(v);
}

// Relief of the border: brightness raised on lit edges and lowered on the others.
inline uint32_t Relief(uint32_t c, int light, bool lit) {
    const uint32_t hsv = RgbToHsv(c, 0);
    // Only the low byte, the value, changes. With light 30 a value of 240 becomes 255 on a lit
    // edge and 210 on the others.
    const int v = ClampByte(int64_t(hsv & 0xFF) + (lit ? light : -light));
    return HsvToRgb((hsv & 0xFFFFFF00u) | uint32_t(v));
}

struct TOffset {
    int I, J;    // row and column offset
    int D2;      // I^2 + J^2
    double Fade; // Ro - d where the outer band fades, or -1 when there is no fade
};

// Offsets of the disc of radius r, rows then columns upwards.
void DiscOffsets(int r, std::vector<TOffset>& out) {
    out.clear();
    for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j)
            if (i * i + j * j <= r * r) out.push_back({i, j, i * i + j * j, -1});
}


}  // namespace

// ---------------------------------------------------------------------------------------------

void TEffect::Apply(TImg& image) const {
    // The order changes the result: the shadow is cast by the shape with its border, and the warp
    // bends everything drawn before it.
    if (BorderOn) ApplyBorder(image);
    if (ShadowOn) ApplyShadow(image);
    if (BlurOn) ApplyBlur(image);
    if (ColorOn) ApplyColor(image);
    if (WarpOn) ApplyWarp(image);
}

void TEffect::ApplyShadow(TImg& image) const {
    if (image.IsEmpty()) return;
    TImg copy(image);
    if (copy.IsEmpty()) return;
    image.Fill(0);
    const int s = std::clamp(Scale, 1, 64);
    const double a = double(ShadowAngle) * 2 * kPi / 360;
    const double len = double(s) * ShadowDistance;
    // Rounds to whole pixels. At 45 degrees, distance 10 and scale 1, both offsets are 7.07 and
    // become 7; a positive dy moves towards higher rows.
    const int64_t dx = SafeTrunc(std::floor(std::cos(a) * len + 0.5));
    const int64_t dy = SafeTrunc(std::floor(std::sin(a) * len + 0.5));
    const int w = image.Width, h = image.Height;
    const uint32_t op = uint32_t(std::clamp(ShadowOpacity, 0, 255));
    const uint32_t colour = ShadowColor & 0xFFFFFF;
    for (int y = 0; y < h; ++y) {
        YieldRow();
        const int64_t ty = y + dy;
        if (ty < 0 || ty >= h) continue;
        const uint32_t* src = copy.Row(y);
        uint32_t* dst = image.Row(int(ty));
        // Limits x so that x + dx stays inside the row: dx = 5 gives 0 to w - 5, dx = -3 gives 3
        // to w. An offset wider than the image leaves the range empty.
        const int x0 = int(std::clamp<int64_t>(-dx, 0, w)), x1 = int(std::clamp<int64_t>(w - dx, 0, w));
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = src[x], A = p >> 24;
            if (!A) continue;
            dst[x + dx] = (A * op / 255) << 24 | (ShadowColorSet ? colour : (p & 0xFFFFFF));
        }
    }
    copy.BlendTo(image, image.Rect, 255);
}

void TEffect::ApplyBorder(TImg& image) const {
    if (image.IsEmpty()) return;
    // Widths are capped so that one rendering stays bounded (the neighbourhood costs (2R + 1)^2
    // per pixel); the renderer's scale is at most 64.
    const int s = std::clamp(Scale, 1, 64);
    const int outer = std::min(BorderOuter, MaxBorderWidth);
    const int inner = std::min(BorderInner, MaxBorderWidth);
    const int blur = std::clamp(BorderBlur, -(1 << 16), 1 << 16);
    // Outer widths of -1 or less give a radius of 0 or below and so no outer band. At scale 1,
    // outer 3 and inner 0 give Ro = 4 and Ri = 1, the forced inner band.
    const int Ro = s * (std::max(outer, -2) + 1);
    int Ri = s * std::max(inner, -1);
    if (Ri == 0 && Ro != 1) Ri = 1;
    // Radii where fading begins. With Ro = 4, scale 1 and blur 2, Fo is 2, and a pixel at distance
    // 3 keeps (4 - 3) / 2 of its alpha. A blur of 0 or less gives no fade.
    const int Fo = Ro - s * blur, Fi = Ri - s * blur;
    const int light = std::clamp(BorderLight, -255, 255);
    const int w = image.Width, h = image.Height;
    TImg B(image);
    if (B.IsEmpty()) return;
    B.Fill(0);

    const double fadeWidth = double(Ro) - Fo;
    std::vector<TOffset> innerDisc, outerDisc;
    if (Ri >= 1) DiscOffsets(Ri, innerDisc);
    if (Ro > 1) {
        DiscOffsets(Ro, outerDisc);
        if (Fo < Ro)
            for (TOffset& o : outerDisc) {
                const double d = std::sqrt(double(o.D2));
                if (d > Fo) o.Fade = Ro - d;
            }
    }
    for (int y = 0; y < h; ++y) {
        YieldRow();
        const uint32_t* src = image.Row(y);
        uint32_t* out = B.Row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            const uint32_t A = p >> 24;
            if (A > 0 && !innerDisc.empty()) {
                int best = -1;
                bool lit = false;
                for (const TOffset& o : innerDisc) {
                    const int qy = y + o.I, qx = x + o.J;
                    // Positions outside the image are not taken as transparent, so a shape cut off
                    // by the image edge gets no inner band along it.
                    if (qy < 0 || qy >= h || qx < 0 || qx >= w) continue;
                    if ((image.At(qx, qy) >> 24) != 0) continue;
                    if (best < 0 || o.D2 < best) {
                        best = o.D2;
                        // Lit when the nearest transparent pixel lies towards the top left. The
                        // outer band looks from the other side, at the nearest shape pixel, so its
                        // test has the opposite sign.
                        lit = o.I + o.J < 0;
                    }
                }
                if (best < 0) continue;
                uint32_t c = BorderColorSet ? (BorderColor & 0xFFFFFF) : (p & 0xFFFFFF);
                int t;
                if (BorderOuter > 0) {
                    t = 255;
                    if (BorderInner == 0) {
                        // The forced one-pixel band smooths the shape's edge into the border colour.
                        uint32_t m = 0;
                        // Mixes by the pixel's own alpha: border channel 200, picture channel 100
                        // and A = 51 give (200 * 204 + 100 * 51) / 255 = 180.
                        for (int sh = 0; sh <= 16; sh += 8) {
                            const uint32_t cc = (c >> sh) & 0xFF, pc = (p >> sh) & 0xFF;
                            m |= ((cc * (255 - A) + pc * A) / 255) << sh;
                        }
                        c = m;
                    }
                } else {
                    t = int(A);
                }
                if (Fi < Ri) {
                    // Distance in units of 1/255, so the fade stays in integers. With Ri = 4, Fi =
                    // 2 and best = 9, v is 765 and t is (1020 - 765) / 2 = 127.
                    const int64_t v = int64_t(std::sqrt(double(best)) * 255);
                    if (v > int64_t(Fi) * 255) t = int((int64_t(Ri) * 255 - v) / (Ri - Fi));
                }
                if (light != 0) c = Relief(c, light, lit);
                out[x] = c | uint32_t(ClampByte(t)) << 24;
            } else if (A == 0 && !outerDisc.empty()) {
                int bestA = 0, nearest = -1;
                uint32_t colour = 0;
                bool lit = false;
                for (const TOffset& o : outerDisc) {
                    const int qy = y + o.I, qx = x + o.J;
                    if (qy < 0 || qy >= h || qx < 0 || qx >= w) continue;
                    const uint32_t q = image.At(qx, qy);
                    int a = int(q >> 24);
                    if (a == 0) continue;
                    if (o.Fade >= 0) a = int(a * o.Fade / fadeWidth);
                    // The strongest faded alpha decides colour and cover, while the nearest
                    // contributing pixel decides only the relief side.
                    if (a > bestA) {
                        bestA = a;
                        colour = q & 0xFFFFFF;
                    }
                    if (a > 0 && (nearest < 0 || o.D2 < nearest)) {
                        nearest = o.D2;
                        lit = o.I + o.J > 0;
                    }
                }
                if (bestA <= 0) continue;
                uint32_t c = BorderColorSet ? (BorderColor & 0xFFFFFF) : colour;
                if (light != 0) c = Relief(c, light, lit);
                out[x] = c | uint32_t(std::min(bestA, 255)) << 24;
            }
        }
    }
    if (BorderHollow) image.Fill(0);
    B.BlendTo(image, image.Rect, 255);
}

void TEffect::ApplyBlur(TImg& image) const {
    if (image.IsEmpty()) return;
    const int64_t rr = int64_t(BlurRadius) * std::clamp(Scale, 1, 64);
    if (rr < 1) return;
    const int r = int(std::min<int64_t>(rr, MaxBlurRadius));
    // A disc of weight 255 over offsets -r..r in both directions (symmetric, so the picture
    // does not shift), with its own weight at the centre.
    const int64_t centre = BlurAmount < 0 ? -1020 * int64_t(r) * r
                                          : (10 - int64_t(BlurAmount)) * r * r * 255 + 255;
    std::vector<int> span(size_t(2 * r + 1));  // half width of the disc on each row offset
    int64_t count = 0;
    for (int k = -r; k <= r; ++k) {
        int a = 0;
        while ((a + 1) * (a + 1) + k * k <= r * r) ++a;
        span[size_t(k + r)] = a;
        count += 2 * a + 1;
    }
    // The total weight, with the centre counted once at its own weight. At r = 2 the disc has 13
    // offsets; with amount 10 the centre weighs 255 and S is 13 * 255, a plain average.
    const int64_t S = 255 * (count - 1) + centre;
    // A negative amount at r = 1 gives 255 * 4 - 1020 = 0, which cannot divide, so the image stays
    // as it is. At r = 2 S is -1020, and the centre counts +4 against -3 for its neighbours, which
    // sharpens.
    if (S == 0) return;
    const int w = image.Width, h = image.Height;
    // Row prefix sums of each channel of the unchanged image; positions outside are transparent.
    // They wrap modulo 2^32, which keeps every difference over a disc row exact.
    const size_t pw = size_t(w) + 1;
    // Entry x + 1 holds the sum of pixels 0..x and entry 0 stays 0, so columns lo to hi - 1 add up
    // to entry hi minus entry lo, whatever the disc's width.
    std::vector<uint32_t> pre(size_t(h) * pw * 4);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = image.Row(y);
        uint32_t* p = pre.data() + size_t(y) * pw * 4;
        uint32_t acc[4] = {0, 0, 0, 0};
        for (int x = 0; x < w; ++x) {
            const uint32_t v = src[x];
            acc[0] += v >> 24;
            acc[1] += (v >> 16) & 0xFF;
            acc[2] += (v >> 8) & 0xFF;
            acc[3] += v & 0xFF;
            std::memcpy(p + size_t(x + 1) * 4, acc, sizeof acc);
        }
    }
    for (int y = 0; y < h; ++y) {
        YieldRow();
        uint32_t* dst = image.Row(y);
        const uint32_t* own = pre.data() + size_t(y) * pw * 4;
        const int k0 = std::max(-r, -y), k1 = std::min(r, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            int64_t sum[4] = {0, 0, 0, 0};
            for (int k = k0; k <= k1; ++k) {
                const int a = span[size_t(k + r)];
                const int lo = std::max(x - a, 0), hi = std::min(x + a + 1, w);
                const uint32_t* p = pre.data() + size_t(y + k) * pw * 4;
                const uint32_t* ph = p + size_t(hi) * 4;
                const uint32_t* pl = p + size_t(lo) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += uint32_t(ph[c] - pl[c]);
            }
            uint32_t outp = 0;
            for (int c = 0; c < 4; ++c) {
                // The pixel's original value comes from two neighbouring sums, because image is
                // being overwritten.
                const int64_t cv = uint32_t(own[size_t(x + 1) * 4 + c] - own[size_t(x) * 4 + c]);
                // The disc sum already holds the centre at weight 255, so only the difference is
                // added.
                const int64_t total = 255 * sum[c] + (centre - 255) * cv;
                outp |= uint32_t(ClampByte(total / S)) << (24 - 8 * c);
            }
            dst[x] = outp;
        }
    }
}

void TEffect::ApplyColor(TImg& image) const {
    if (image.IsEmpty() || ColorMode < 0 || ColorMode > 4) return;
    const double P1 = ColorParams[0], P2 = ColorParams[1], P3 = ColorParams[2], P4 = ColorParams[3];
    const int w = image.Width, h = image.Height;
    int counter = 0;
    for (int y = 0; y < h; ++y) {
        uint32_t* px = image.Row(y);
        for (int x = 0; x < w; ++x) {
            if ((counter++ & 255) == 0) YieldRow();
            const uint32_t p = px[x];
            const int A = int(p >> 24), R = int((p >> 16) & 0xFF), G = int((p >> 8) & 0xFF), B = int(p & 0xFF);
            switch (ColorMode) {
            case 0:
                px[x] = uint32_t(TruncByte(A + P1)) << 24 | uint32_t(TruncByte(R + P2)) << 16 |
                        uint32_t(TruncByte(G + P3)) << 8 | uint32_t(TruncByte(B + P4));
                break;
            case 1: {
                // A percentage; a negative one inverts: P = -100 turns 55 into 200 and 255 into 0.
                auto sc = [](int X, double P) { return uint32_t(TruncByte(X * P * 0.01 + (P < 0 ? 255 : 0))); };
                px[x] = sc(A, P1) << 24 | sc(R, P2) << 16 | sc(G, P3) << 8 | sc(B, P4);
                break;
            }
            case 2: {
                const uint32_t hsv = RgbToHsv(p & 0xFFFFFF, 0);
                const int degrees = int(hsv >> 16) / 10;
                // Hue is held in tenths of a degree and handled here in whole degrees. Hue 10 with
                // P1 = 100 and P2 = -20 gives -10, which wraps to 350.
                int64_t n = SafeTrunc(degrees * P1 * 0.01 + P2);
                n %= 360;
                if (n < 0) n += 360;
                px[x] = (p & 0xFF000000u) | HsvToRgb(uint32_t(n * 10) << 16 | (hsv & 0xFFFF));
                break;
            }
            default: {  // 3 saturation, 4 value
                const uint32_t hsv = RgbToHsv(p & 0xFFFFFF, 0);
                const int sh = ColorMode == 3 ? 8 : 0;
                // Works on a 0..100 scale: a byte of 128 is 50; with P1 = 100 and P2 = 10 it
                // becomes 60 and is stored as 153.
                const int level = int((hsv >> sh) & 0xFF) * 100 / 255;
                const int n = std::clamp<int32_t>(SafeTrunc(level * P1 * 0.01 + P2), 0, 100);
                const uint32_t nh = (hsv & ~(0xFFu << sh)) | uint32_t(n * 255 / 100) << sh;
                px[x] = (p & 0xFF000000u) | HsvToRgb(nh);
                break;
            }
            }
        }
    }
}

void TEffect::ApplyWarp(TImg& image) const {
    if (image.IsEmpty()) return;
    TImg copy(image);
    if (copy.IsEmpty()) return;
    image.Fill(0);
    if (WarpMode < 0 || WarpMode > 2) return;
    const double s = std::clamp(Scale, 1, 64);
    const double P1 = WarpParams[0], P2 = WarpParams[1], P3 = WarpParams[2], P4 = WarpParams[3];
    const int w = image.Width, h = image.Height;
    for (int y = 0; y < h; ++y) {
        YieldRow();
        uint32_t* dst = image.Row(y);
        const double Y = (y - h * 0.5) / s;
        for (int x = 0; x < w; ++x) {
            const double X = (x - w * 0.5) / s;
            double Xs, Ys;
            switch (WarpMode) {
            case 0: {
                const double t = (h * 0.5 - Y) * (-P1 * 0.01) + w;
                Xs = (w / (std::fabs(t) + 1) - P2 * 0.01) * X;
                Ys = Y;
                break;
            }
            case 1:
                // Xs and Ys are where a target pixel looks in the source, so P3 = 50 alone halves
                // Xs and the picture appears twice as wide.
                Xs = Y * P1 * 0.01 + X - X * P3 * 0.01;
                Ys = X * P2 * 0.01 + Y - Y * P4 * 0.01;
                break;
            default:
                Xs = std::sin(P1 * 0.01 * Y) * P2 + X;
                Ys = std::sin(P3 * 0.01 * X) * P4 + Y;
                break;
            }
            // Converts back to source pixels in 1/1024 steps: with w = 100 and scale 1, Xs = -50
            // gives -51,200 + 51,200 = 0, the left edge.
            dst[x] = copy.SampleBilinearClipped(SafeTrunc(Xs * 1024 * s + w * 512.0),
                                                SafeTrunc(Ys * 1024 * s + h * 512.0)).Color;
        }
    }
}

