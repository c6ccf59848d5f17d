// Transformed blits and the bilinear sampler: exact results of pinned cases, and a seed-driven
// run of many random blits against one checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "model/Image.h"
#include "model/Host.h"

namespace {

struct FastDisplayGuard {
    uint8_t old;
    explicit FastDisplayGuard(bool on) : old(App().FastDisplay) { App().FastDisplay = on ? 1 : 0; }
    ~FastDisplayGuard() { App().FastDisplay = old; }
};

ObjTransform Inverse(double i0, double i1, double i2, double i3, double i4, double i5) {
    ObjTransform t;
    const double v[6] = {i0, i1, i2, i3, i4, i5};
    for (int k = 0; k < 6; ++k) t.Inv[k] = v[k];
    return t;
}

TImg Pattern(int32_t l, int32_t t, int32_t r, int32_t b) {
    TImg img(l, t, r, b);
    for (int k = 0; k < img.Width * img.Height; ++k)
        img.Pixels[k] = (k % 3 == 2 ? 0x80000000u : 0xFF000000u) | ((uint32_t(k) * 0x0A1B2Cu + 0x102030u) & 0xFFFFFFu);
    return img;
}

}  // namespace

TEST(Transform, IdentityReproducesTheSourceInBothModes) {
    for (bool fast : {false, true}) {
        FastDisplayGuard g(fast);
        TImg src = Pattern(-3, -2, 4, 3);
        TImg dst(-3, -2, 4, 3);
        src.DrawTransformedTo(dst, dst.Rect, ObjTransform(), 255, 0, 0);
        for (int k = 0; k < src.Width * src.Height; ++k) ASSERT_EQ(dst.Pixels[k], src.Pixels[k]) << fast << " " << k;
    }
}

TEST(Transform, WholePixelShiftAndQuarterTurnMoveWithoutBlur) {
    TImg src = Pattern(0, 0, 4, 3);
    TImg dst(0, 0, 6, 6);
    src.DrawTransformedTo(dst, dst.Rect, ObjTransform::Translation(2, 1), 255, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool in = x >= 2 && x < 6 && y >= 1 && y < 4;
            ASSERT_EQ(dst.At(x, y), in ? src.At(x - 2, y - 1) : 0u) << x << "," << y;
        }
    // 90 degrees: destination (x, y) takes source (y, 2 - x); samples land on pixel centres.
    TImg rot(0, 0, 3, 4);
    src.DrawTransformedTo(rot, rot.Rect, Inverse(0, 1, 0, -1, 0, 3), 255, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) ASSERT_EQ(rot.At(x, y), src.At(y, 2 - x)) << x << "," << y;
}

TEST(Transform, HalfPixelShiftAndScaleGiveThePinnedWords) {
    TImg src(0, 0, 2, 1);
    src.Pixels[0] = 0xFFFF0000;
    src.Pixels[1] = 0xFF0000FF;
    const ObjTransform scale2x = Inverse(0.5, 0, 0, 0, 1, 0);
    {
        FastDisplayGuard g(false);
        TImg dst(0, 0, 4, 1);
        src.DrawTransformedTo(dst, dst.Rect, scale2x, 255, 0, 0);
        // Bilinear: the left edge fades; the right end hits the corner rule (pixel itself).
        const uint32_t want[4] = {0xBFFF0000, 0xFFBF0040, 0xFF4000BF, 0xFF0000FF};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(dst.Pixels[k], want[k]) << k;
        TImg half(0, 0, 3, 1);
        // A half-pixel shift on both axes puts the origin terms on whole pixels: nearest sampling.
        src.DrawTransformedTo(half, half.Rect, ObjTransform::Translation(0.5, 0.5), 255, 0, 0);
        EXPECT_EQ(half.Pixels[0], 0xFFFF0000u);
        EXPECT_EQ(half.Pixels[1], 0xFF0000FFu);
        EXPECT_EQ(half.Pixels[2], 0u);
        // Opacity 128 over an opaque grey (bilinear rounding term).
        TImg over(0, 0, 4, 1);
        over.Fill(0xFF808080);
        src.DrawTransformedTo(over, over.Rect, scale2x, 128, 0, 0);
        // Pixel 0: E = 191*128/255 = 95; red (160*128 + 95*255 + 127)/255 = 175
        EXPECT_EQ(over.Pixels[0], 0xFFAF5050u);
        EXPECT_EQ(over.Pixels[3], 0xFF4040C0u);  // corner pixel, E = 128
    }
    {
        FastDisplayGuard g(true);
        TImg dst(0, 0, 4, 1);
        src.DrawTransformedTo(dst, dst.Rect, scale2x, 255, 0, 0);
        const uint32_t want[4] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(dst.Pixels[k], want[k]) << k;
        TImg over(0, 0, 4, 1);
        over.Fill(0xFF808080);
        src.DrawTransformedTo(over, over.Rect, scale2x, 128, 0, 0);
        // Nearest: E = 128*255/255 = 128, no rounding term: (128*255 + 127*128)/255 = 191
        EXPECT_EQ(over.Pixels[0], 0xFFBF3F3Fu);
    }
}

TEST(Transform, OverColourEraseAndOpacity) {
    FastDisplayGuard g(true);
    TImg src(0, 0, 2, 1);
    src.Fill(0xFFFF0000);
    TImg dst(0, 0, 2, 1);
    dst.Pixels[1] = 0x4000FF00;
    src.DrawTransformedOverColor(dst, dst.Rect, ObjTransform(), 128, 0, 0, 0x0000FF);
    EXPECT_EQ(dst.Pixels[0], 0xFF80007Fu);  // (128*255)/255 red, (127*255)/255 blue, opaque
    EXPECT_EQ(dst.Pixels[1], 0x80807F00u);  // visible: nearest blend with colour, alpha max
    TImg before = dst;
    src.DrawTransformedTo(dst, dst.Rect, ObjTransform(), 0, 0, 0);
    EXPECT_EQ(0, memcmp(before.Pixels, dst.Pixels, 8));
    TImg cut(0, 0, 3, 1);
    cut.Fill(0xFF123456);
    src.EraseTransformedFrom(cut, cut.Rect, ObjTransform(), 255, 0, 0);
    EXPECT_EQ(cut.Pixels[0], 0x00123456u);
    EXPECT_EQ(cut.Pixels[1], 0x00123456u);
    EXPECT_EQ(cut.Pixels[2], 0xFF123456u);
    src.EraseTransformedFrom(cut, TRect(2, 0, 3, 1), ObjTransform::Translation(1, 0), 128, 0, 0);
    EXPECT_EQ(cut.Pixels[2], 0x7F123456u);  // 255 * (255 - 128) / 255
}

TEST(Transform, RectanglesOutsideTheDestinationAreClipped) {
    TImg src = Pattern(-50, -50, 50, 50);
    TImg dst(0, 0, 4, 4);
    for (bool fast : {false, true}) {
        FastDisplayGuard g(fast);
        src.DrawTransformedTo(dst, TRect(-100, -100, 100, 100), Inverse(0.3, 0.2, 0, -0.2, 0.3, 0), 255, 0, 0);
        src.EraseTransformedFrom(dst, TRect(-100, -100, 100, 100), ObjTransform(), 200, 0, 0);
    }
    for (int k = 16; k < 24; ++k) EXPECT_EQ(dst.Pixels[k], 0u);
    // Non-finite transforms draw nothing.
    TImg d2(0, 0, 4, 4);
    src.DrawTransformedTo(d2, d2.Rect, Inverse(NAN, 0, 0, 0, 1, 0), 255, 0, 0);
    src.DrawTransformedTo(d2, d2.Rect, Inverse(1e300, 0, 0, 0, 1, 1e300), 255, 0, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(d2.Pixels[k], 0u);
}

TEST(Transform, SampleBilinearEdges) {
    TImg img(0, 0, 3, 2);
    img.Fill(0xFF204060);
    img.At(1, 1) = 0x80A0B0C0;
    // Pixel centres return the pixel exactly.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            TImgSample s = img.SampleBilinear(1024 * x + 512, 1024 * y + 512);
            EXPECT_EQ(s.Color, img.At(x, y));
            EXPECT_EQ(s.A, int(img.At(x, y) >> 24));
        }
    // Half a pixel left of pixel 0's centre: the outside neighbour gets full weight.
    TImgSample s = img.SampleBilinear(-512, 512);
    EXPECT_EQ(s.A, 0);
    TImgSample in = img.SampleBilinear(-511, 512);
    EXPECT_EQ(in.A, 0);  // weight 1/1024 of an opaque pixel rounds to alpha 0
    EXPECT_EQ(img.SampleBilinear(-256, 512).Color, 0x40204060u);  // weights 768 outside, 256 inside
    EXPECT_EQ(img.SampleBilinear(-513, 512).Color, 0u);
    // The right corners take the corner pixel itself.
    EXPECT_EQ(img.SampleBilinear(3 * 1024 + 100, -500).Color, 0xFF204060u);
    EXPECT_EQ(img.SampleBilinear(3 * 1024 + 100, 2 * 1024).Color, img.At(2, 1));
    // Mixed: between opaque (0,1) and half-transparent (1,1) on row 1, half way.
    TImgSample m = img.SampleBilinear(1024, 1536);
    EXPECT_EQ(m.A, (255 * 512 + 128 * 512 + 512) / 1024);
    EXPECT_EQ(m.R, (255 * 512 * 0x20 + 128 * 512 * 0xA0 + (255 * 512 + 128 * 512) / 2) / (255 * 512 + 128 * 512));
    // The clipped sampler stops beyond one pixel outside.
    EXPECT_NE(img.SampleBilinearClipped(3 * 1024, 512).Color, 0u);
    EXPECT_EQ(img.SampleBilinearClipped(3 * 1024 + 1, 512).Color, 0u);
    EXPECT_EQ(img.SampleBilinearClipped(512, -1025).Color, 0u);
}

// Many random blits of every kind; the checksum pins today's exact results so that a later
// optimisation cannot change them silently.
TEST(Transform, RandomBlitsMatchThePinnedChecksum) {
    std::mt19937 rng(20261214);
    auto r = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto rs = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](const TImg& img) {
        for (int k = 0; k < img.Width * (img.Height + 2); ++k) {
            hash ^= img.Pixels[k];
            hash *= 1099511628211ull;
        }
    };
    for (int round = 0; round < 1500; ++round) {
        FastDisplayGuard g(r(5) == 0);
        // Every random value is drawn into its own variable, in order: argument evaluation order
        // is unspecified, and the checksum must not depend on the compiler.
        auto draw = [&](std::initializer_list<std::pair<int, int>> ranges) {
            std::vector<int> v;
            for (auto [lo, hi] : ranges) v.push_back(rs(lo, hi));
            return v;
        };
        const std::vector<int> sr = draw({{-8, 0}, {-8, 0}, {1, 24}, {1, 24}});
        const std::vector<int> dr = draw({{-10, 0}, {-10, 0}, {1, 30}, {1, 30}});
        TImg src(sr[0], sr[1], sr[2], sr[3]);
        TImg dst(dr[0], dr[1], dr[2], dr[3]);
        for (int k = 0; k < src.Width * src.Height; ++k) {
            uint32_t a = r(4) == 0 ? 0 : r(3) == 0 ? 255 : r(256);
            src.Pixels[k] = a << 24 | (rng() & 0xFFFFFF);
        }
        for (int k = 0; k < dst.Width * dst.Height; ++k) {
            uint32_t a = r(3) == 0 ? 0 : r(2) == 0 ? 255 : r(256);
            dst.Pixels[k] = a << 24 | (rng() & 0xFFFFFF);
        }
        const int opacity = r(3) == 0 ? 255 : int(r(256));
        const std::vector<int> rr = draw({{-12, 5}, {-12, 5}, {-3, 35}, {-3, 35}});
        const TRect rect{rr[0], rr[1], rr[2], rr[3]};
        // Matrices of multiples of 1/64 are exact in binary, so the checksum is portable.
        const std::vector<int> m = draw({{-96, 96}, {-96, 96}, {-640, 640}, {-96, 96}, {-96, 96}, {-640, 640}});
        ObjTransform xf = Inverse(m[0] / 64.0, m[1] / 64.0, m[2] / 64.0, m[3] / 64.0, m[4] / 64.0, m[5] / 64.0);
        if (r(4) == 0) {
            const std::vector<int> t = draw({{-5, 5}, {-5, 5}});
            xf = Inverse(1, 0, t[0], 0, 1, t[1]);
        }
        const std::vector<int> o = draw({{-32, 32}, {-32, 32}});
        const double ox = o[0] / 8.0, oy = o[1] / 8.0;
        switch (r(8)) {
            case 0: src.BlendTo(dst, rect, opacity); break;
            case 1: src.BlendPartTo(dst, rect, opacity, r(uint32_t(src.Width * src.Height))); break;
            case 2: src.TileTo(dst, rect); break;
            case 3: src.BlendToOverColor(dst, rect, opacity, rng() & 0xFFFFFF); break;
            case 4: {
                const std::vector<int> c = draw({{-10, 30}, {-10, 30}});
                dst.DrawCenteredAt(c[0], c[1], src);
                break;
            }
            case 5: src.DrawTransformedOverColor(dst, rect, xf, opacity, ox, oy, rng() & 0xFFFFFF); break;
            case 6: src.EraseTransformedFrom(dst, rect, xf, opacity, ox, oy); break;
            default: src.DrawTransformedTo(dst, rect, xf, opacity, ox, oy); break;
        }
        mix(dst);
        const std::vector<int> p = draw({{-2048, 26 * 1024}, {-2048, 26 * 1024}});
        TImgSample s = src.SampleBilinear(p[0], p[1]);
        hash ^= s.Color;
        hash *= 1099511628211ull;
    }
    EXPECT_EQ(hash, 0x1a0658976a8e573bull) << std::hex << hash;
}

#include "model/PixelOps.h"

TEST(Transform, FixedPointDivisionsAreExact) {
    for (uint32_t x = 0; x < 65535; ++x) ASSERT_EQ(pix::Div255(x), x / 255) << x;
    std::mt19937 rng(7);
    for (int k = 0; k < 2000000; ++k) {
        const uint32_t d = 1 + rng() % 261120;
        const uint32_t q = rng() % 256;
        // Exact multiples and their neighbours are where an estimate slips.
        const uint32_t n = q * d + (k % 3 == 0 ? 0 : k % 3 == 1 ? d - 1 : rng() % d);
        ASSERT_EQ(pix::DivSmall(n, d), n / d) << n << "/" << d;
    }
}

// The runs named by TransformedSourceRuns cover every pixel a blit reads: a source whose other
// pixels are spoiled draws exactly as the intact one, in both modes, at any opacity.
TEST(Transform, SourceRunsCoverEveryPixelTheBlitReads) {
    std::mt19937 rng(5656);
    auto rs = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 600; ++round) {
        FastDisplayGuard g(round % 5 == 0);
        const int sl = rs(-8, 0), st = rs(-8, 0), sw = rs(1, 40), sh = rs(1, 40);
        TImg src(sl, st, sl + sw, st + sh);
        for (int k = 0; k < sw * sh; ++k) src.Pixels[k] = uint32_t(rs(0, 255)) << 24 | (rng() & 0xFFFFFF);
        TImg spoiled = src;
        std::vector<bool> named(size_t(sw) * sh, false);
        const int m0 = rs(-300, 300), m1 = rs(-300, 300), m3 = rs(-300, 300), m4 = rs(-300, 300);
        const int m2 = rs(-640, 640), m5 = rs(-640, 640);
        const ObjTransform xf = Inverse(m0 / 64.0, m1 / 64.0, m2 / 64.0, m3 / 64.0, m4 / 64.0, m5 / 64.0);
        const double ox = rs(-32, 32) / 8.0, oy = rs(-32, 32) / 8.0;
        TImg a(-12, -12, 12, 12), b(-12, -12, 12, 12);
        for (int k = 0; k < a.Width * a.Height; ++k) a.Pixels[k] = b.Pixels[k] = uint32_t(rs(0, 255)) << 24 | (rng() & 0xFFFFFF);
        const TRect rect{rs(-14, 0), rs(-14, 0), rs(0, 14), rs(0, 14)};
        src.TransformedSourceRuns(a, rect, xf, ox, oy, [&](int32_t x, int32_t y, int32_t n) {
            ASSERT_TRUE(x >= 0 && y >= 0 && n > 0 && x + n <= sw && y < sh);
            for (int i = 0; i < n; ++i) named[size_t(y) * sw + x + i] = true;
        });
        for (int k = 0; k < sw * sh; ++k)
            if (!named[size_t(k)]) spoiled.Pixels[k] = rng();
        const int opacity = round % 3 == 0 ? 255 : rs(1, 254);
        src.DrawTransformedTo(a, rect, xf, opacity, ox, oy);
        spoiled.DrawTransformedTo(b, rect, xf, opacity, ox, oy);
        for (int k = 0; k < a.Width * a.Height; ++k) ASSERT_EQ(a.Pixels[k], b.Pixels[k]) << "round " << round << " pixel " << k;
    }
}

// A large draw (split into bands of rows on several threads) gives the same pixels as the same
// draw made piece by piece in small rectangles, each drawn on the calling thread alone.
TEST(Transform, LargeDrawsEqualTheSameDrawInSmallPieces) {
    struct Case {
        const char* name;
        bool fast;
        double angle, scale;
        int opacity;
    };
    const Case cases[] = {
        {"bilinear turned and magnified", false, 0.52, 1.3, 200},
        {"bilinear turned and reduced", false, -1.1, 0.7, 255},
        {"nearest turned", true, 0.3, 1.0, 140},
        {"bilinear plain scale", false, 0.0, 1.25, 255},
    };
    TImg src = Pattern(-400, -300, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastDisplayGuard g(c.fast);
        const double cs = std::cos(c.angle) / c.scale, sn = std::sin(c.angle) / c.scale;
        const ObjTransform xf = Inverse(cs, sn, 3.25, -sn, cs, -7.5);
        TImg whole = Pattern(-640, -400, 640, 400), pieces = whole;
        src.DrawTransformedTo(whole, whole.Rect, xf, c.opacity, 0, 0);
        for (int32_t y = pieces.Rect.Top; y < pieces.Rect.Bottom; y += 160)
            for (int32_t x = pieces.Rect.Left; x < pieces.Rect.Right; x += 256)
                src.DrawTransformedTo(pieces, TRect{x, y, x + 256, y + 160}, xf, c.opacity, 0, 0);
        ASSERT_EQ(0, std::memcmp(whole.Pixels, pieces.Pixels, size_t(whole.Width) * size_t(whole.Height) * 4));
        // The draw reached most of the destination.
        int changed = 0;
        const TImg before = Pattern(-640, -400, 640, 400);
        for (int k = 0; k < whole.Width * whole.Height; ++k) changed += whole.Pixels[k] != before.Pixels[k];
        EXPECT_GT(changed, whole.Width * whole.Height / 8);
    }
}

// Draws of many pixels go in bands on the draws' thread pool: the pixels equal those of the
// same draw on one thread, around the size where the bands start and far above it, and while
// two threads draw at once (the second then draws alone).
TEST(Transform, DrawsOnThePoolEqualDrawsOnOneThread) {
    struct Case {
        const char* name;
        bool fast;
        double angle, scale;
        int32_t side;
    };
    const Case cases[] = {
        {"below the banded size", false, 0.4, 1.0, 300},
        {"just above it", false, 0.4, 1.0, 380},
        {"bilinear, large", false, -0.9, 1.4, 700},
        {"nearest, large", true, 0.25, 1.0, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastDisplayGuard g(c.fast);
        const TImg src = Pattern(-c.side / 2, -c.side / 3, c.side / 2, c.side / 3);
        const double cs = std::cos(c.angle) / c.scale, sn = std::sin(c.angle) / c.scale;
        const ObjTransform xf = Inverse(cs, sn, 1.5, -sn, cs, -2.25);
        auto draw = [&](int threads) {
            SetTransformThreads(threads);
            TImg d = Pattern(-c.side, -c.side, c.side, c.side);
            src.DrawTransformedTo(d, d.Rect, xf, 230, 0, 0);
            SetTransformThreads(0);
            return std::vector<uint32_t>(d.Pixels, d.Pixels + size_t(d.Width) * d.Height);
        };
        const std::vector<uint32_t> one = draw(1);
        EXPECT_EQ(draw(0), one);
        std::vector<uint32_t> a, b;
        std::thread other([&] { a = draw(0); });
        b = draw(0);
        other.join();
        EXPECT_EQ(a, one);
        EXPECT_EQ(b, one);
    }
}

// The two-step form of a transformed draw (samples kept, then blended) gives the words of the
// one-step draw, over random sources with transparent and half-transparent pixels, random
// targets, opacities, rectangles partly outside the target, and both sampling modes.
TEST(Transform, KeptSamplesBlendAsTheOneStepDraw) {
    std::mt19937 rng(5620);
    auto r = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto rs = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    int compared = 0;
    TTransformedSamples reused;
    for (int round = 0; round < 600; ++round) {
        FastDisplayGuard g(r(5) == 0);
        const int sl = rs(-8, 0), st = rs(-8, 0), sw = rs(1, 30), sh = rs(1, 30);
        TImg src(sl, st, sl + sw, st + sh);
        for (int k = 0; k < src.Width * src.Height; ++k) {
            const uint32_t a = r(4) == 0 ? 0 : r(3) == 0 ? 255 : r(256);
            src.Pixels[k] = a << 24 | (rng() & 0xFFFFFF);
        }
        const int dl = rs(-12, 0), dt = rs(-12, 0), dw = rs(1, 40), dh = rs(1, 40);
        TImg one(dl, dt, dl + dw, dt + dh);
        for (int k = 0; k < one.Width * one.Height; ++k) {
            const uint32_t a = r(3) == 0 ? 0 : r(2) == 0 ? 255 : r(256);
            one.Pixels[k] = a << 24 | (rng() & 0xFFFFFF);
        }
        TImg two = one, three = one;
        const int opacity = r(3) == 0 ? 255 : int(r(256)) + 1;
        const int rl = rs(-16, 5), rt = rs(-16, 5), rw = rs(1, 45), rh = rs(1, 45);
        const TRect rect{rl, rt, rl + rw, rt + rh};
        ObjTransform xf;
        if (r(4) == 0) {
            xf = Inverse(1, 0, rs(-5, 5), 0, 1, rs(-5, 5)); // whole-pixel shift: nearest samples
        } else {
            const double angle = rs(-300, 300) / 100.0, scale = rs(40, 250) / 100.0;
            const double cs = std::cos(angle) / scale, sn = std::sin(angle) / scale;
            xf = Inverse(cs, sn, rs(-40, 40) / 8.0, -sn, cs, rs(-40, 40) / 8.0);
        }
        const double ox = rs(-32, 32) / 8.0, oy = rs(-32, 32) / 8.0;
        src.DrawTransformedTo(one, rect, xf, opacity, ox, oy);
        TTransformedSamples kept;
        if (kept.Build(src, rect, xf, ox, oy)) {
            EXPECT_EQ(kept.Nearest, TTransformedSamples::NearestFor(src, xf, ox, oy));
            kept.BlendTo(two, opacity);
            ++compared;
        }
        ASSERT_EQ(0, std::memcmp(one.Pixels, two.Pixels, size_t(one.Width) * size_t(one.Height) * 4))
            << "round " << round;
        // Samples made again and again into the memory of the earlier ones (left as it was
        // outside what the draw reaches) blend the same.
        if (reused.Build(src, rect, xf, ox, oy)) reused.BlendTo(three, opacity);
        ASSERT_EQ(0, std::memcmp(one.Pixels, three.Pixels, size_t(one.Width) * size_t(one.Height) * 4))
            << "round " << round << ", samples made into earlier ones' memory";
    }
    EXPECT_GT(compared, 500);
}

// Samples of large parts made into memory a raster full of colour just gave back (as a page
// turned to gets the memory of the parts of the page before) blend as the one-step draw: nothing
// of the earlier pixels shows where the draw does not reach.
TEST(Transform, SamplesMadeInMemoryGivenBackShowNothingOfIt) {
    struct TCase {
        int32_t W, H;
        double Angle, Scale;
    };
    const TCase cases[] = {{300, 200, 0.35, 1.0}, {260, 180, 2.9, 1.5}, {160, 400, -1.1, 0.7}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.W);
        const TImg src = Pattern(-c.W / 2, -c.H / 2, c.W - c.W / 2, c.H - c.H / 2);
        const double cs = std::cos(c.Angle) / c.Scale, sn = std::sin(c.Angle) / c.Scale;
        const ObjTransform xf = Inverse(cs, sn, 0.25, -sn, cs, -0.5);
        const int32_t reach = int32_t(std::ceil((c.W + c.H) * c.Scale)) / 2 + 4;
        const TRect rect{-reach, -reach, reach, reach};
        TImg one(-reach - 3, -reach - 3, reach + 3, reach + 3);
        one.Fill(0xFFFFFFFFu);
        TImg two = one;
        src.DrawTransformedTo(one, rect, xf, 200, 0.5, 0.5);
        const uint32_t* used;
        {
            TImg earlier(rect.Left, rect.Top, rect.Right, rect.Bottom);
            earlier.Fill(0xFF00FF00u);
            used = earlier.Pixels;
        }
        TTransformedSamples kept;
        ASSERT_TRUE(kept.Build(src, rect, xf, 0.5, 0.5));
        EXPECT_EQ(kept.Img.Pixels, used);  // the earlier raster's memory
        TImg three = two;
        kept.BlendTo(two, 200);
        EXPECT_EQ(0, std::memcmp(one.Pixels, two.Pixels, size_t(one.Width) * size_t(one.Height) * 4));
        // Made again over the same rectangle into its own memory, all of it coloured first.
        std::fill_n(kept.Img.Pixels, size_t(kept.Img.Width) * (kept.Img.Height + 2), 0xFFFF00FFu);
        used = kept.Img.Pixels;
        ASSERT_TRUE(kept.Build(src, rect, xf, 0.5, 0.5));
        EXPECT_EQ(kept.Img.Pixels, used);
        kept.BlendTo(three, 200);
        EXPECT_EQ(0, std::memcmp(one.Pixels, three.Pixels, size_t(one.Width) * size_t(one.Height) * 4));
    }
}

// Every instruction set of the bilinear draw gives the words of the plain code: turned and
// scaled draws of opaque, translucent and mixed sources (opaque areas beside transparent and
// half-transparent ones) onto targets with transparent pixels, at several opacities, with
// rectangles that cut the source and the target.
TEST(Transform, EveryBilinearPathGivesThePlainPixels) {
    struct Source {
        const char* name;
        int32_t w, h;  // the last one too large for the gathering kernels
        uint32_t (*alpha)(int32_t x, int32_t y, uint32_t noise);
    };
    const Source sources[] = {
        {"opaque", 141, 91, [](int32_t, int32_t, uint32_t) { return 255u; }},
        {"translucent", 141, 91, [](int32_t, int32_t, uint32_t n) { return n % 4 == 0 ? 0u : n % 256; }},
        {"opaque areas", 141, 91, [](int32_t x, int32_t y, uint32_t n) {
             return (x / 19 + y / 13) % 3 == 0 ? 0u : (x / 19 + y / 13) % 3 == 1 ? 255u : n % 256;
         }},
        {"large, opaque areas", 661, 401, [](int32_t x, int32_t y, uint32_t n) {
             return (x / 19 + y / 13) % 3 == 0 ? 0u : (x / 19 + y / 13) % 3 == 1 ? 255u : n % 256;
         }},
    };
    // Small turns whose vectors reach over one to four rows, and a half turn (the columns going
    // backwards); at scale 0.55 a vector reaches over nearly 30 columns, at 0.35 over more.
    const double angles[] = {0.0, 0.013, 0.12, -0.19, 0.4, -1.2, 1.5708 + 0.003, 3.0, 3.1};
    const double scales[] = {0.35, 0.55, 1.0, 1.7, 4.0};
    const int opacities[] = {255, 200, 1};
    std::mt19937 rng(71);
    const TImg target = [&] {
        TImg t(-110, -80, 110, 80);
        for (int k = 0; k < t.Width * t.Height; ++k) t.Pixels[k] = (k % 5 == 0 ? 0u : rng() % 256) << 24 | (rng() & 0xFFFFFF);
        return t;
    }();
    for (const Source& s : sources) {
        TImg src(-s.w / 2, -s.h / 2, s.w - s.w / 2, s.h - s.h / 2);
        for (int32_t y = 0; y < src.Height; ++y)
            for (int32_t x = 0; x < src.Width; ++x) src.At(x, y) = s.alpha(x, y, rng()) << 24 | (rng() & 0xFFFFFF);
        for (double angle : angles)
            for (double scale : scales)
                for (int opacity : opacities) {
                    SCOPED_TRACE(std::string(s.name) + " angle " + std::to_string(angle) + " scale " +
                                 std::to_string(scale) + " opacity " + std::to_string(opacity));
                    const double cs = std::cos(angle) / scale, sn = std::sin(angle) / scale;
                    const ObjTransform xf = Inverse(cs, sn, 0.37, -sn, cs, -1.61);
                    // The whole target, then a rectangle reaching beyond it on the left and top.
                    for (const TRect rect : {target.Rect, TRect{-200, -150, 37, 51}}) {
                        auto draw = [&](TBilinearPath path) {
                            SetBilinearPath(path);
                            TImg d = target;
                            src.DrawTransformedTo(d, rect, xf, opacity, 3.5, -2.25);
                            return std::vector<uint32_t>(d.Pixels, d.Pixels + size_t(d.Width) * d.Height);
                        };
                        const std::vector<uint32_t> plain = draw(TBilinearPath::Scalar);
                        for (TBilinearPath path : {TBilinearPath::Avx2, TBilinearPath::Avx512}) {
                            if (!BilinearPathAvailable(path)) continue;
                            const std::vector<uint32_t> got = draw(path);
                            const size_t at = size_t(std::mismatch(got.begin(), got.end(), plain.begin()).first - got.begin());
                            ASSERT_EQ(at, got.size()) << "path " << int(path) << ": word " << std::hex << got[at]
                                                      << " where the plain code gives " << plain[at];
                        }
                    }
                }
    }
    SetBilinearPath(TBilinearPath::Best);
}
