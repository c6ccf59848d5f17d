// The colour quantiser: histogram levels, palettes, the transparent entry and the mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "export/CompressColor.h"

namespace {

uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

std::vector<uint32_t> PaletteColours(const uint8_t* palette, int from, int to) {
    std::vector<uint32_t> out;
    for (int i = from; i < to; ++i) out.push_back(Rgb(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]));
    return out;
}

// Quantises one image; returns the palette entries in use and fills palette and indices.
int Quantise(const std::vector<uint32_t>& px, int w, int h, bool transparent, uint8_t palette[768],
             std::vector<uint8_t>& indices, TCompressColorF& q) {
    q.BeginHistogram();
    q.CountColors(w, h, px.data());
    q.BuildPalette(palette, transparent);
    indices.assign(px.size(), 0xEE);
    return q.MapImage(w, h, px.data(), indices.data(), palette, transparent);
}

} // namespace

TEST(CompressColorTest, FewColoursAreKeptExactlyAndMapBackWithoutError) {
    struct Case {
        int colours;
        bool transparent;
        int entries; // in use
    } cases[] = {{1, false, 1}, {17, false, 17}, {256, false, 256}, {255, true, 256}, {3, true, 4}};
    for (const Case& c : cases) {
        const int w = 64, h = 40;
        std::vector<uint32_t> px(size_t(w * h));
        std::vector<uint32_t> used;
        for (int i = 0; i < c.colours; ++i) used.push_back(Rgb((i * 37) & 0xFF, (i * 91 + 3) & 0xFF, i));
        for (size_t i = 0; i < px.size(); ++i) px[i] = used[(i * 7 + i / 13) % used.size()];
        uint8_t palette[768];
        std::vector<uint8_t> indices;
        TCompressColorF q;
        EXPECT_EQ(Quantise(px, w, h, c.transparent, palette, indices, q), c.entries) << c.colours;
        const int first = c.transparent ? 1 : 0;
        const std::vector<uint32_t> pal = PaletteColours(palette, first, first + c.colours);
        EXPECT_EQ(std::set<uint32_t>(pal.begin(), pal.end()), std::set<uint32_t>(used.begin(), used.end()));
        for (size_t i = 0; i < px.size(); ++i) {
            ASSERT_GE(indices[i], first);
            ASSERT_EQ(pal[size_t(indices[i] - first)], px[i]) << "pixel " << i << " of " << c.colours << " colours";
        }
        q.EndHistogram();
    }
}

TEST(CompressColorTest, TransparentPixelsCountAsBlackAndTakeEntryZero) {
    // Half transparent, half red: a transparent entry, black and red.
    std::vector<uint32_t> px(100);
    for (size_t i = 0; i < px.size(); ++i) px[i] = i < 50 ? 0x00123456u : Rgb(255, 0, 0);
    uint8_t palette[768];
    std::vector<uint8_t> indices;
    TCompressColorF q;
    EXPECT_EQ(Quantise(px, 10, 10, true, palette, indices, q), 3);
    EXPECT_EQ(q.Colors(), (std::vector<uint32_t>{0x000000u, 0xFF0000u}));
    // Black is taken: the transparent colour is the next free value (0, 0, 1).
    EXPECT_EQ(PaletteColours(palette, 0, 3), (std::vector<uint32_t>{Rgb(0, 0, 1), Rgb(0, 0, 0), Rgb(255, 0, 0)}));
    for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(indices[i], i < 50 ? 0 : 2);

    // With (0, 0, 1) taken as well: (0, 0, 2).
    px[60] = Rgb(0, 0, 1);
    q.BeginHistogram();
    q.CountColors(10, 10, px.data());
    q.BuildPalette(palette, true);
    EXPECT_EQ(PaletteColours(palette, 0, 1)[0], Rgb(0, 0, 2));

    // Fully transparent: every pixel is entry 0.
    std::vector<uint32_t> clear(64, 0u);
    EXPECT_EQ(Quantise(clear, 8, 8, true, palette, indices, q), 2);
    for (uint8_t i : indices) EXPECT_EQ(i, 0);
}

TEST(CompressColorTest, RunsCountOnceAndTheLevelRisesPast2048Colours) {
    TCompressColorF q;
    q.BeginHistogram();
    std::vector<uint32_t> flat(100 * 100, Rgb(10, 20, 30));
    q.CountColors(100, 100, flat.data());
    ASSERT_EQ(q.Colors().size(), 1u);
    EXPECT_EQ(q.Counts()[0], 1u) << "one run of one colour counts once";
    q.CountColors(100, 100, flat.data());
    EXPECT_EQ(q.Counts()[0], 2u);

    // 2,049 distinct colours in one frame: level 1, lowest bits gone.
    q.BeginHistogram();
    std::vector<uint32_t> many;
    for (int i = 0; i < 2049; ++i) many.push_back(Rgb(i & 0xFF, (i >> 8) * 2, 7));
    q.CountColors(int(many.size()), 1, many.data());
    EXPECT_EQ(q.Level(), 1);
    for (uint32_t c : q.Colors()) EXPECT_EQ(c & 0x010101u, 0u);
    uint64_t total = 0;
    for (uint64_t n : q.Counts()) total += n;
    EXPECT_EQ(total, 2049u) << "colours that fall together keep their weights";
    EXPECT_LE(q.Colors().size(), 2048u);
    uint8_t palette[768];
    EXPECT_EQ(q.BuildPalette(palette, false), 256);
    // The palette shows the pixels' own values, not the reduced ones: every blue is 7 again
    // (reduced to 6 at level 1), and the reds reach 255 as the pixels do.
    int topRed = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i * 3 + 2], 7) << "entry " << i;
        topRed = std::max<int>(topRed, palette[i * 3]);
    }
    EXPECT_GE(topRed, 250);
}

TEST(CompressColorTest, MergedColoursShowTheMeanOfTheirPixels) {
    // 255 colours far apart and two close ones, (100, 50, 50) and (102, 50, 50), equally often:
    // the two merge into one entry that shows their mean (101, 50, 50), and both map to it.
    std::vector<uint32_t> colours;
    for (int i = 0; i < 255; ++i) colours.push_back(Rgb((i % 8) * 36, (i / 8 % 8) * 36, 200 + i / 64 * 18));
    colours.push_back(Rgb(100, 50, 50));
    colours.push_back(Rgb(102, 50, 50));
    std::vector<uint32_t> px;
    for (int round = 0; round < 4; ++round) px.insert(px.end(), colours.begin(), colours.end());
    uint8_t palette[768];
    std::vector<uint8_t> indices;
    TCompressColorF q;
    ASSERT_EQ(Quantise(px, int(colours.size()), 4, false, palette, indices, q), 256);
    const std::vector<uint32_t> pal = PaletteColours(palette, 0, 256);
    const auto mean = std::find(pal.begin(), pal.end(), Rgb(101, 50, 50));
    ASSERT_NE(mean, pal.end());
    EXPECT_EQ(std::count(pal.begin(), pal.end(), Rgb(100, 50, 50)) + std::count(pal.begin(), pal.end(), Rgb(102, 50, 50)), 0);
    for (int c = 0; c < 255; ++c) EXPECT_EQ(pal[indices[size_t(c)]], colours[size_t(c)]) << c;
    EXPECT_EQ(indices[255], mean - pal.begin());
    EXPECT_EQ(indices[256], mean - pal.begin());
}

TEST(CompressColorTest, PhotographsReduceTo256ColoursWithSmallError) {
    const int w = 320, h = 200;
    std::vector<uint32_t> px(size_t(w * h));
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() % 9) - 4;
            px[size_t(y * w + x)] = Rgb(std::clamp(x * 255 / w + n, 0, 255), std::clamp(y * 255 / h + n, 0, 255),
                                        std::clamp((x + y) / 3 % 256 + n, 0, 255));
        }
    uint8_t palette[768];
    std::vector<uint8_t> indices;
    TCompressColorF q;
    EXPECT_EQ(Quantise(px, w, h, false, palette, indices, q), 256);
    EXPECT_GE(q.Level(), 1);
    // Mean of each channel over 8 x 8 blocks stays close to the source (the error is diffused,
    // not lost).
    double worst = 0;
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8)
            for (int k = 0; k < 3; ++k) {
                double a = 0, b = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const int shift = 16 - 8 * k;
                        a += px[size_t(y * w + x)] >> shift & 0xFF;
                        b += palette[indices[size_t(y * w + x)] * 3 + k];
                    }
                worst = std::max(worst, std::abs(a - b) / 64);
            }
    EXPECT_LT(worst, 12.0);
}

TEST(CompressColorTest, ErrorsPassingTheRightEdgeDoNotReachTheNextRow) {
    // A one pixel wide column of grey on a black and white palette: each pixel passes 3/8 of
    // its error down and nothing else reaches the pixel below (the share to the right falls off
    // the row).
    TCompressColorF q;
    q.BeginHistogram();
    const std::vector<uint32_t> bw = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
    q.CountColors(2, 1, bw.data());
    uint8_t palette[768];
    ASSERT_EQ(q.BuildPalette(palette, false), 2);
    for (int grey : {40, 100, 128, 200}) {
        const int n = 64;
        std::vector<uint32_t> column(static_cast<size_t>(n), Rgb(grey, grey, grey));
        std::vector<uint8_t> indices(static_cast<size_t>(n));
        q.MapImage(1, n, column.data(), indices.data(), palette, false);
        int carry = 0;
        for (int y = 0; y < n; ++y) {
            const int v = std::clamp(grey + carry, 0, 255);
            const int white = v * v * 3 > (255 - v) * (255 - v) * 3 ? 1 : 0;
            ASSERT_EQ(indices[size_t(y)], white) << "grey " << grey << " row " << y;
            carry = (v - white * 255) * 3 / 8;
        }
    }
}
