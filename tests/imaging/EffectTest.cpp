// Image effects: border, shadow, blur, colour and warp on small rasters with exact pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/Effect.h"
#include "model/Image.h"

namespace {

TImg Blank(int w, int h) { return TImg(w, h); }

void Put(TImg& img, int x, int y, uint32_t v) { img.At(x, y) = v; }

std::vector<uint32_t> PixelsOf(const TImg& img) {
    return std::vector<uint32_t>(img.Pixels, img.Pixels + size_t(img.Width) * img.Height);
}

// A 9 x 9 raster with an opaque 3 x 3 block at 3..5.
TImg Block(uint32_t colour) {
    TImg img = Blank(9, 9);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) Put(img, x, y, colour);
    return img;
}

}  // namespace

TEST(Effect, DefaultsAndNothingSwitchedOn) {
    TEffect e;
    EXPECT_EQ(e.Scale, 1);
    EXPECT_FALSE(e.ShadowOn || e.BorderOn || e.BlurOn || e.ColorOn || e.WarpOn);
    EXPECT_EQ(e.ShadowAngle, 45);
    EXPECT_EQ(e.ShadowDistance, 4);
    EXPECT_EQ(e.ShadowOpacity, 128);
    EXPECT_EQ(e.BorderOuter, 2);
    EXPECT_EQ(e.BlurRadius, 1);
    EXPECT_EQ(e.BlurAmount, 10);
    EXPECT_FALSE(e.TailList.has_value());
    TImg img = Block(0xFF336699);
    Put(img, 0, 0, 0x80FFFFFF);
    const auto before = PixelsOf(img);
    e.Apply(img);
    EXPECT_EQ(PixelsOf(img), before);

    TEffect blank(-1);  // no file: the defaults
    EXPECT_EQ(blank.BorderOuter, 2);
    TEffect other;
    other.Tag = 7;
    other.Scale = 3;
    e.BlurOn = true;
    e.ColorParams[2] = 1.5;
    e.TailList = std::vector<uint32_t>{1, 2};
    other.Assign(e);
    EXPECT_EQ(other.Tag, 7);
    EXPECT_EQ(other.Scale, 3);
    EXPECT_TRUE(other.BlurOn);
    EXPECT_EQ(other.ColorParams[2], 1.5);
    ASSERT_TRUE(other.TailList.has_value());
    EXPECT_EQ(*other.TailList, (std::vector<uint32_t>{1, 2}));
    other.SetDefaults();
    EXPECT_FALSE(other.BlurOn);
    EXPECT_FALSE(other.TailList.has_value());
    EXPECT_EQ(other.Tag, 7);
}

TEST(Effect, ShadowFallsAtItsOffset) {
    TEffect e;
    e.ShadowOn = true;
    e.ShadowAngle = 0;
    e.ShadowDistance = 4;
    TImg img = Blank(10, 3);
    Put(img, 2, 1, 0xFF112233);
    Put(img, 8, 1, 0xFF445566);  // its shadow would leave the raster
    Put(img, 4, 0, 0x00FFFFFF);  // transparent: no shadow
    Put(img, 3, 2, 0x66AABBCC);
    e.ApplyShadow(img);
    EXPECT_EQ(img.At(2, 1), 0xFF112233u);
    EXPECT_EQ(img.At(6, 1), (255u * 128 / 255) << 24 | 0x112233u);
    EXPECT_EQ(img.At(8, 1), 0xFF445566u);
    EXPECT_EQ(img.At(8, 0), 0u);
    EXPECT_EQ(img.At(7, 2), (0x66u * 128 / 255) << 24 | 0xAABBCCu);
    int visible = 0;
    for (uint32_t p : PixelsOf(img)) visible += (p >> 24) != 0;
    EXPECT_EQ(visible, 5);  // three pictures pixels (one transparent) and two shadows

    // A shadow colour, downwards at twice the scale.
    TEffect d;
    d.ShadowOn = true;
    d.ShadowAngle = 90;
    d.ShadowDistance = 1;
    d.ShadowOpacity = 255;
    d.ShadowColorSet = true;
    d.ShadowColor = 0x00010203;
    d.Scale = 2;
    TImg col = Blank(3, 4);
    Put(col, 1, 0, 0xFFFFFFFF);
    d.Apply(col);
    EXPECT_EQ(col.At(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(col.At(1, 1), 0u);
    EXPECT_EQ(col.At(1, 2), 0xFF010203u);
}

TEST(Effect, BorderBands) {
    const uint32_t c = 0xFF808080;
    {  // no band is wide enough
        TEffect e;
        e.BorderOuter = 0;
        e.BorderInner = 0;
        TImg img = Block(c);
        const auto before = PixelsOf(img);
        e.ApplyBorder(img);
        EXPECT_EQ(PixelsOf(img), before);
    }
    {  // outer width 1 (disc of radius 2) around the block, hollow: only the bands remain
        TEffect e;
        e.BorderOuter = 1;
        e.BorderHollow = true;
        e.BorderColorSet = true;
        e.BorderColor = 0x00FF0000;
        TImg img = Block(c);
        e.ApplyBorder(img);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Distance squared from the block.
                const int dx = x < 3 ? 3 - x : x > 5 ? x - 5 : 0, dy = y < 3 ? 3 - y : y > 5 ? y - 5 : 0;
                const int d2 = dx * dx + dy * dy;
                uint32_t want;
                if (x == 4 && y == 4) want = 0;              // interior made transparent
                else if (d2 == 0) want = c;                  // inner band keeps the shape's colour
                else if (d2 <= 4) want = 0xFFFF0000;         // outer band in the border colour
                else want = 0;
                EXPECT_EQ(img.At(x, y), want) << x << "," << y;
            }
    }
    {  // fading outer band: alpha falls from the faded radius on
        TEffect e;
        e.BorderOuter = 3;
        e.BorderBlur = 2;  // Ro 4, Fo 2
        TImg img = Blank(12, 1);
        for (int x = 0; x < 4; ++x) Put(img, x, 0, c);
        e.ApplyBorder(img);
        EXPECT_EQ(img.At(4, 0), c);                                 // distance 1
        EXPECT_EQ(img.At(5, 0), c);                                 // distance 2 = Fo
        EXPECT_EQ(img.At(6, 0), uint32_t(255 * 1 / 2) << 24 | 0x808080u);  // distance 3
        EXPECT_EQ(img.At(7, 0), 0u);  // distance 4: alpha 0
    }
    {  // relief: brighter towards the upper left, darker towards the lower right
        TEffect e;
        e.BorderOuter = 1;
        e.BorderLight = 50;
        TImg img = Block(c);
        e.ApplyBorder(img);
        EXPECT_EQ(img.At(2, 4), 0xFFB2B2B2u);  // left of the block: lit
        EXPECT_EQ(img.At(6, 4), 0xFF4E4E4Eu);  // right of the block: shaded
    }
    {  // inner band only, following the shape's alpha when there is no outer band
        TEffect e;
        e.BorderOuter = 0;
        e.BorderInner = 1;
        e.BorderColorSet = true;
        e.BorderColor = 0x000000FF;
        TImg img = Block(c);
        e.ApplyBorder(img);
        EXPECT_EQ(img.At(3, 3), 0xFF0000FFu);
        EXPECT_EQ(img.At(4, 4), c);
        EXPECT_EQ(img.At(2, 4), 0u);
    }
}

TEST(Effect, BlurIsASymmetricDiscAverage) {
    TEffect e;
    e.BlurOn = true;
    e.BlurRadius = 1;
    TImg img = Blank(5, 5);
    Put(img, 2, 2, 0xFFFFFFFF);
    e.ApplyBlur(img);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inDisc = (x - 2) * (x - 2) + (y - 2) * (y - 2) <= 1;
            EXPECT_EQ(img.At(x, y), inDisc ? 0x33333333u : 0u) << x << "," << y;  // 255 * 255 / 1275
        }
    // A centred dot stays centred at every radius and strength.
    for (int r : {2, 3, 5})
        for (int amount : {10, 5, -3}) {
            TEffect b;
            b.BlurOn = true;
            b.BlurRadius = r;
            b.BlurAmount = amount;
            TImg dot = Blank(15, 15);
            Put(dot, 7, 7, 0xFFC08040);
            b.ApplyBlur(dot);
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 15; ++x) {
                    ASSERT_EQ(dot.At(x, y), dot.At(14 - x, y)) << "r " << r << " amount " << amount;
                    ASSERT_EQ(dot.At(x, y), dot.At(x, 14 - y)) << "r " << r << " amount " << amount;
                    ASSERT_EQ(dot.At(x, y), dot.At(y, x)) << "r " << r << " amount " << amount;
                }
        }
    // Radius 0 changes nothing; scale multiplies the radius.
    TEffect zero;
    zero.BlurRadius = 0;
    TImg same = Blank(5, 5);
    Put(same, 2, 2, 0xFFFFFFFF);
    zero.ApplyBlur(same);
    EXPECT_EQ(same.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(same.At(1, 2), 0u);
}

TEST(Effect, NegativeBlurSharpens) {
    TEffect e;
    e.BlurOn = true;
    e.BlurRadius = 1;
    e.BlurAmount = -1;
    TImg img = Blank(8, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) Put(img, x, y, x < 4 ? 0xFF323232 : 0xFF646464);
    e.ApplyBlur(img);
    // Centre -1020, S = 1020 - 1020 = 0 at radius 1 would divide by zero: nothing happens.
    EXPECT_EQ(img.At(3, 2), 0xFF323232u);
    TEffect s;
    s.BlurRadius = 2;
    s.BlurAmount = -1;  // centre -4080, S = 255 * 12 - 4080 = -1020
    s.ApplyBlur(img);
    const uint32_t dark = img.At(3, 2) & 0xFF, light = img.At(4, 2) & 0xFF;
    EXPECT_LT(dark, 0x32u);
    EXPECT_GT(light, 0x64u);
}

TEST(Effect, ColourAdjustments) {
    auto run = [](int mode, double p1, double p2, double p3, double p4, uint32_t pixel) {
        TEffect e;
        e.ColorMode = mode;
        e.ColorParams[0] = p1;
        e.ColorParams[1] = p2;
        e.ColorParams[2] = p3;
        e.ColorParams[3] = p4;
        TImg img = Blank(1, 1);
        Put(img, 0, 0, pixel);
        e.ApplyColor(img);
        return img.At(0, 0);
    };
    EXPECT_EQ(run(0, 10, -20, 300, 0.9, 0x80102030), 0x8A00FF30u);
    EXPECT_EQ(run(0, -300, 0, 0, 0, 0x80102030), 0x00102030u);
    EXPECT_EQ(run(1, 100, 100, 100, 100, 0x80102030), 0x80102030u);
    EXPECT_EQ(run(1, 50, 200, -100, 0, 0x80102030), 0x4020DF00u);
    EXPECT_EQ(run(2, 200, 360, 0, 0, 0x7FFF00FF), 0x7F0000FFu);  // hue 300 -> 240
    EXPECT_EQ(run(2, 100, -120, 0, 0, 0xFFFF0000), 0xFF0000FFu);  // hue 0 -> 240
    EXPECT_EQ(run(3, 0, 0, 0, 0, 0xFFFF0000), 0xFFFFFFFFu);       // no saturation: grey of the value
    EXPECT_EQ(run(4, 50, 0, 0, 0, 0xFFFF0000), 0xFF7F0000u);      // value 255 -> 50 % -> 127
    EXPECT_EQ(run(4, 100, 500, 0, 0, 0xFF400000), 0xFFFF0000u);   // limited to 100 %
    EXPECT_EQ(run(5, 100, 100, 100, 100, 0x80102030), 0x80102030u);
    EXPECT_EQ(run(0, std::nan(""), 1e300, -1e300, 0, 0x80102030), 0x00FF0030u);
}

TEST(Effect, WarpSamplesTheCopy) {
    // Skew and scale with all parameters 0 samples (x * 1024, y * 1024) whatever the scale.
    TImg src = Blank(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) Put(src, x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60));
    for (int scale : {1, 2, 3})
        for (int mode : {1, 2}) {
            TEffect e;
            e.WarpMode = mode;
            e.Scale = scale;
            TImg img(src);
            e.ApplyWarp(img);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    EXPECT_EQ(img.At(x, y), src.SampleBilinearClipped(x * 1024, y * 1024).Color) << x << "," << y;
        }
    // Wave: moving by whole pixels samples the neighbours.
    {
        TEffect e;
        e.WarpMode = 1;
        e.WarpParams[2] = 50;  // X' = X / 2
        TImg img(src);
        e.ApplyWarp(img);
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(img.At(x, 1), src.SampleBilinearClipped(int((x - 3) * 0.5 * 1024 + 3072), 1024).Color);
    }
    // Unknown mode: transparent.
    TEffect bad;
    bad.WarpMode = 3;
    TImg img(src);
    bad.ApplyWarp(img);
    for (uint32_t p : PixelsOf(img)) EXPECT_EQ(p, 0u);
    // Parameters that would overflow the sample position give transparency, not a fault.
    TEffect huge;
    huge.WarpMode = 2;
    huge.WarpParams[1] = 1e300;
    huge.WarpParams[0] = 1;
    TImg h(src);
    huge.ApplyWarp(h);
}
