// Untransformed raster operations: construction, fills, keying, the blend rules, bounds,
// icon data and the 16-colour dump.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <utility>

#include <QImage>
#include <QPainter>

#include "imaging/ImageCodec.h"
#include "model/BlendRow.h"
#include "model/Image.h"
#include "tests/model/FakeDialogHost.h"

namespace {

TImg One(uint32_t p) {
    TImg img(1, 1);
    img.Pixels[0] = p;
    return img;
}

}  // namespace

TEST(Raster, ConstructionPlacesRectangles) {
    TImg a(5, 3);
    EXPECT_EQ(a.Rect, TRect(-2, -1, 3, 2));
    EXPECT_EQ(a.SourceRect, a.Rect);
    TImg b(4, 4);
    EXPECT_EQ(b.Rect, TRect(-2, -2, 2, 2));
    TImg c(10, 20, 13, 22);
    EXPECT_EQ(c.Width, 3);
    EXPECT_EQ(c.Height, 2);
    EXPECT_EQ(c.Rect, TRect(10, 20, 13, 22));
    // Spare rows exist and are zero.
    for (int k = 0; k < 3 * 4; ++k) EXPECT_EQ(c.Pixels[k], 0u);
    for (auto img : {TImg(0, 5), TImg(5, -1), TImg(3, 3, 1, 5)}) {
        EXPECT_TRUE(img.IsEmpty());
        EXPECT_EQ(img.Pixels, nullptr);
        EXPECT_TRUE(RectEmpty(img.Rect));
    }
    TImg copy(a);
    EXPECT_EQ(copy.Rect, a.Rect);
    EXPECT_NE(copy.Pixels, a.Pixels);
}

// Small, page-made-present and large-page rasters (the last from 2 MB on, 1024 x 510 with its
// spare rows exactly): each starts all zero, also where it reuses the memory of a freed one, and
// keeps its pixels through copying, moving and resizing.
TEST(Raster, RastersOfEverySizeStartZeroAndKeepTheirPixels) {
    auto allZero = [](const TImg& img) {
        const size_t words = size_t(img.Width) * (size_t(img.Height) + 2);
        return std::all_of(img.Pixels, img.Pixels + words, [](uint32_t p) { return p == 0; });
    };
    auto pattern = [](int x, int y) { return uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u; };
    auto holds = [&](const TImg& img, int w, int h) {
        if (img.Width != w || img.Height != h) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (img.At(x, y) != pattern(x, y)) return false;
        return true;
    };
    const std::pair<int, int> sizes[] = {{100, 100}, {512, 200}, {1024, 510}, {1024, 511}, {1920, 1080}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        for (int round = 0; round < 3; ++round) {
            TImg img(w, h);
            ASSERT_FALSE(img.IsEmpty());
            EXPECT_TRUE(allZero(img));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) img.At(x, y) = pattern(x, y);
            TImg copy(img);
            EXPECT_TRUE(holds(copy, w, h));
            TImg moved(std::move(img));
            EXPECT_TRUE(holds(moved, w, h));
            img = std::move(copy);  // the emptied raster takes the copy's pixels
            EXPECT_TRUE(holds(img, w, h));
            moved.ResizeCentered(w + 2, h + 2);
            EXPECT_EQ(moved.At(1, 1), pattern(0, 0));
            EXPECT_EQ(moved.At(w, h), pattern(w - 1, h - 1));
            EXPECT_EQ(moved.At(0, 0), 0u);
        }
    }
}

TEST(Raster, OversizedRasterIsEmptyAndReported) {
    FakeDialogHost host;
    InstallDialogHost(&host);
    TImg huge(1 << 20, 1 << 20);
    InstallDialogHost(nullptr);
    EXPECT_TRUE(huge.IsEmpty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "ﾒﾓﾘが足りません (Image)");
}

// Rule 1 (BlendTo), rule 2 (BlendToOverColor) and rule 3 (DrawCenteredAt) on single pixels.
TEST(Raster, BlendRuleTable) {
    struct Case {
        const char* rule;
        uint32_t s, d;
        int opacity;
        uint32_t expect;
    } cases[] = {
        {"std", 0x80FF0000, 0x00000000, 255, 0x80FF0000},  // half-transparent over transparent: copied
        {"std", 0x80FF0000, 0xFF0000FF, 255, 0xFF80007F},  // alpha is the larger, not a sum
        {"std", 0xFF00FF00, 0xFF000000, 128, 0xFF008000},  // E = (128*255+128)/255 = 128
        {"std", 0x00123456, 0x40ABCDEF, 255, 0x40ABCDEF},  // E = 0: untouched
        {"std", 0x01FFFFFF, 0x40ABCDEF, 100, 0x40ABCDEF},  // E = (100+128)/255 = 0
        {"std", 0xFF102030, 0x00999999, 128, 0x80102030},  // Da = 0: source colour, alpha E
        {"std", 0xC8646464, 0x32C8C8C8, 255, 0xC87A7A7A},  // (200*100 + 55*200 + 127)/255 = 122
        {"std", 0xFF0A0B0C, 0x80FFFFFF, 255, 0xFF0A0B0C},  // E = 255: source
        {"over", 0xFF0000FF, 0x00000000, 128, 0xFF7F0080},  // over the colour 0xFF0000, opaque
        {"over", 0x00FFFFFF, 0x00112233, 255, 0x00112233},  // transparent stays transparent
        {"over", 0x80FF0000, 0xFF0000FF, 255, 0xFF80007F},  // visible destination: rule 1
        {"centred", 0x80FF0000, 0xFF0000FF, 255, 0xFF80007F},
        {"centred", 0x80FF0000, 0x800000FF, 255, 0x80AB0054},  // w = 63, A = 191
        {"centred", 0x00FF0000, 0x800000FF, 255, 0x800000FF},  // Sa = 0 skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << std::hex << c.s << " over " << c.d);
        TImg src = One(c.s), dst = One(c.d);
        if (std::string(c.rule) == "std") src.BlendTo(dst, dst.Rect, c.opacity);
        else if (std::string(c.rule) == "over") src.BlendToOverColor(dst, dst.Rect, c.opacity, 0xFF0000);
        else dst.DrawCenteredAt(0, 0, src);
        EXPECT_EQ(dst.Pixels[0], c.expect);
    }
}

TEST(Raster, BlendRowsMatchTheScalarRuleForEveryOpacity) {
    // The vectorised rows must give the integer formula exactly, for every alpha pairing, in
    // runs of wholly transparent and wholly opaque source pixels too, and in a row's last pixels.
    constexpr int kW = 253;
    TImg src(kW, 1), dst(kW, 1);
    uint32_t seed = 12345;
    auto rnd = [&]() { return seed = seed * 1664525u + 1013904223u; };
    for (int opacity : {1, 2, 77, 128, 200, 254, 255}) {
        for (int round = 0; round < 40; ++round) {
            for (int k = 0; k < kW; ++k) {
                src.Pixels[k] = rnd();
                dst.Pixels[k] = rnd();
                if (k % 7 == 0) dst.Pixels[k] &= 0x00FFFFFF;
                if (round % 3 == 1 && (k / 16) % 3 == 0) src.Pixels[k] &= 0x00FFFFFF;
                if (round % 3 == 1 && (k / 16) % 3 == 1) src.Pixels[k] |= 0xFF000000;
            }
            TImg before = dst;
            src.BlendTo(dst, dst.Rect, opacity);
            for (int k = 0; k < kW; ++k) {
                uint32_t s = src.Pixels[k], d = before.Pixels[k];
                uint32_t sa = s >> 24, da = d >> 24;
                uint32_t e = opacity == 255 ? sa : (opacity * sa + 128) / 255, want;
                if (e == 0) want = d;
                else if (e == 255) want = s;
                else if (da == 0) want = (s & 0xFFFFFF) | e << 24;
                else {
                    want = std::max(da, e) << 24;
                    for (int sh = 0; sh < 24; sh += 8)
                        want |= ((e * ((s >> sh) & 255) + (255 - e) * ((d >> sh) & 255) + 127) / 255) << sh;
                }
                ASSERT_EQ(dst.Pixels[k], want) << "opacity " << opacity << " pixel " << k;
            }
        }
    }
}

TEST(Raster, EveryBlendPathGivesTheScalarPixels) {
    // Each vector path against the plain formula: edge alphas (0, 1, 254, 255) of source and
    // destination in every pairing, random pixels, runs of wholly transparent and wholly opaque
    // sources and of opaque destinations, rows of every length up to a few vectors, starting
    // anywhere within a vector.
    const uint32_t edges[] = {0x00000000, 0x00FFFFFF, 0x01FF00FF, 0x7F808080, 0x80FF0000,
                              0xFE0000FF, 0xFFFFFFFF, 0xFF000000, 0x01000000, 0xFE123456};
    std::vector<uint32_t> src, dst;
    for (uint32_t s : edges)
        for (uint32_t d : edges) src.push_back(s), dst.push_back(d);
    uint32_t seed = 99;
    auto rnd = [&]() { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 400; ++k) {
        uint32_t s = rnd(), d = rnd();
        if ((k / 16) % 4 == 1) s &= 0x00FFFFFF;          // a transparent run
        if ((k / 16) % 4 == 2) s |= 0xFF000000;          // an opaque run
        if (k % 5 == 0) d &= 0x00FFFFFF;
        if ((k / 48) % 3 == 2) d |= 0xFF000000;          // an opaque destination under any source
        src.push_back(s), dst.push_back(d);
    }
    using pix::TBlendPath;
    for (TBlendPath path : {TBlendPath::Sse2, TBlendPath::Avx2, TBlendPath::Avx512}) {
        if (!pix::BlendPathAvailable(path)) continue;
        for (uint32_t op : {1u, 2u, 77u, 128u, 200u, 254u, 255u})
            for (int start = 0; start < 16; ++start)
                for (int n : {0, 1, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 47, int(src.size()) - start}) {
                    std::vector<uint32_t> want(dst), got(dst);
                    pix::BlendRowBy(TBlendPath::Scalar, want.data() + start, src.data() + start, n, op);
                    pix::BlendRowBy(path, got.data() + start, src.data() + start, n, op);
                    ASSERT_EQ(got, want) << "path " << int(path) << " opacity " << op << " start " << start << " n " << n;
                }
    }
    // The widest path is the one rows take.
    EXPECT_TRUE(pix::BlendPathAvailable(pix::BestBlendPath()));
}

TEST(Raster, BlendLayerGivesThePlainBlend) {
    // Runs of transparent, opaque and partly transparent source pixels, of any length and
    // starting anywhere, over any destination: the pixels of the plain blend.
    std::mt19937 rng(7);
    auto pixel = [&](int kind) {
        const uint32_t colour = rng() & 0x00FFFFFFu;
        return kind == 0 ? colour : kind == 1 ? colour | 0xFF000000u : colour | (rng() % 254 + 1) << 24;
    };
    for (int opacity : {255, 300, 254, 128, 1})
        for (int width : {1, 7, 8, 9, 16, 23, 40}) {
            TImg src(5, -3, 5 + width, 9), want(0, 0, 50, 6);
            for (int k = 0; k < width * src.Height;) {
                const int kind = int(rng() % 3), run = int(rng() % 12) + 1;
                for (int j = 0; j < run && k < width * src.Height; ++j) src.Pixels[k++] = pixel(kind);
            }
            for (int k = 0; k < want.Width * want.Height; ++k) want.Pixels[k] = rng() & (k % 5 ? ~0u : 0x00FFFFFFu);
            TImg got = want, cleared = want;
            // Cut by the destination's bottom edge and by a rectangle inside the source.
            for (const TRect rect : {src.Rect, TRect(6, -1, 5 + width, 8)}) {
                const TRect r = RectIntersect(rect, src.Rect);
                const int64_t start = int64_t(r.Top - src.Rect.Top) * src.Width + (r.Left - src.Rect.Left);
                src.BlendPartTo(want, r, opacity, start);
                src.BlendLayerTo(got, rect, opacity);
                ASSERT_EQ(0, memcmp(want.Pixels, got.Pixels, size_t(want.Width) * (want.Height + 2) * 4))
                    << "opacity " << opacity << " width " << width;
                // A layer whose transparent pixels are 0 blends the same, and is left 0 over the
                // rectangle it went over (met with the destination), as it was elsewhere.
                TImg layer = src;
                for (int k = 0; k < width * src.Height; ++k)
                    if ((layer.Pixels[k] >> 24) == 0) layer.Pixels[k] = 0;
                const TImg before = layer;
                const TRect went = layer.BlendLayerToAndClear(cleared, rect, opacity);
                ASSERT_EQ(went, RectIntersect(r, cleared.Rect));
                ASSERT_EQ(0, memcmp(want.Pixels, cleared.Pixels, size_t(want.Width) * (want.Height + 2) * 4))
                    << "opacity " << opacity << " width " << width;
                for (int32_t y = layer.Rect.Top; y < layer.Rect.Bottom; ++y)
                    for (int32_t x = layer.Rect.Left; x < layer.Rect.Right; ++x) {
                        const int32_t i = x - layer.Rect.Left, j = y - layer.Rect.Top;
                        const bool in = x >= went.Left && x < went.Right && y >= went.Top && y < went.Bottom;
                        ASSERT_EQ(layer.At(i, j), in ? 0u : before.At(i, j)) << x << ", " << y;
                    }
            }
        }
}

TEST(Raster, BlitsClipToBothRasters) {
    TImg src(4, 4), dst(0, 0, 3, 3);
    src.Fill(0xFF112233);
    // Rectangles larger than the source or outside the destination write only inside.
    src.BlendTo(dst, TRect(-2, -2, 10, 10), 255);
    src.BlendToOverColor(dst, TRect(1, 1, 100, 100), 128, 0xFFFFFF);
    src.TileTo(dst, TRect(-50, -50, 50, 50));
    src.BlendPartTo(dst, TRect(-1, -1, 30, 30), 255, 10);
    src.BlendPartTo(dst, TRect(0, 0, 3, 3), 255, 1 << 30);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dst.Pixels[9 + k], 0u) << "spare row written";
    EXPECT_EQ(dst.Pixels[0], 0xFF112233u);
    // DrawCenteredAt far outside does nothing.
    TImg before = dst;
    dst.DrawCenteredAt(1000, -1000, src);
    EXPECT_EQ(0, memcmp(before.Pixels, dst.Pixels, 3 * 5 * 4));
}

TEST(Raster, BlendPartAndTileTakeTheirSourcePixels) {
    TImg src(0, 0, 3, 2);
    for (int k = 0; k < 6; ++k) src.Pixels[k] = 0xFF000000u | uint32_t(k + 1);
    TImg dst(0, 0, 2, 2);
    src.BlendPartTo(dst, TRect(0, 0, 2, 2), 255, 1);  // pixels (1,0),(2,0) then (1,1),(2,1)
    EXPECT_EQ(dst.Pixels[0] & 0xFF, 2u);
    EXPECT_EQ(dst.Pixels[1] & 0xFF, 3u);
    EXPECT_EQ(dst.Pixels[2] & 0xFF, 5u);
    EXPECT_EQ(dst.Pixels[3] & 0xFF, 6u);
    TImg tile(0, 0, 5, 3);
    src.TileTo(tile, TRect(0, 0, 5, 3));
    const uint32_t want[15] = {1, 2, 3, 1, 2, 4, 5, 6, 4, 5, 1, 2, 3, 1, 2};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(tile.Pixels[k] & 0xFF, want[k]) << k;
}

TEST(Raster, FillsAndEllipses) {
    TImg img(0, 0, 5, 5);
    img.FillEllipse(0, 0, 0, 5, 1);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(img.Pixels[k], 0u);
    img.FillEllipse(0, 0, 2, 2, 7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(img.At(x, y), (x == 1 && y == 1) ? 7u : 0u) << x << "," << y;
    img.Fill(0);
    img.FillEllipse(0, 0, 4, 4, 9);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(img.At(x, y), (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 9u : 0u);
    img.FillRect(TRect(3, -10, 50, 2), 5);
    EXPECT_EQ(img.At(3, 0), 5u);
    EXPECT_EQ(img.At(4, 1), 5u);
    EXPECT_EQ(img.At(2, 0), 0u);
    EXPECT_EQ(img.Pixels[25], 0u);
    img.FillEllipse(-100, -100, 100, 100, 3);  // clipped, no write outside
    EXPECT_EQ(img.Pixels[25], 0u);
}

TEST(Raster, OpaqueRect) {
    TImg img(-2, -1, 6, 5);
    EXPECT_TRUE(RectEmpty(img.GetOpaqueRect()));
    EXPECT_EQ(img.GetOpaqueRect(), TRect(0, -1, 0, -1));
    img.At(3, 2) = 0x01000000;
    EXPECT_EQ(img.GetOpaqueRect(), TRect(1, 1, 2, 2));
    img.At(0, 4) = 0xFF000000;
    EXPECT_EQ(img.GetOpaqueRect(), TRect(-2, 1, 2, 4));
}

TEST(Raster, KeyingAndBrightness) {
    struct Case {
        uint32_t in, out;
    } key[] = {
        {0xFF00FF00, 0x0000FF00},  // the key colour becomes transparent key colour
        {0xFF03FF00, 0x0000FF00},  // d = 3 < 4
        {0xFF04FF00, 0x087FFF00},  // d = 4: alpha 8, red 0 + 4*255/8 = 127
        {0xFFFF0000, 0xFFFF0000},  // far: opaque, colour kept
        {0x00FF0000, 0x0000FF00},  // transparent pixels composite to the key
    };
    for (const Case& c : key) {
        TImg img = One(c.in);
        img.BackColorToAlpha(1, 0x00FF00);
        EXPECT_EQ(img.Pixels[0], c.out) << std::hex << c.in;
    }
    TImg img(0, 0, 3, 1);
    img.Pixels[0] = 0x12000000;
    img.Pixels[1] = 0x34C8C8C8;
    img.Pixels[2] = 0xFF646464;
    img.ContrastCurve();
    EXPECT_EQ(img.Pixels[0], 0x12000000u);
    EXPECT_EQ(img.Pixels[1], 0x34DADADAu);
    EXPECT_EQ(img.Pixels[2], 0xFF5D5D5Du);
}

TEST(Raster, StretchLevelsStaysWithinHalfAndOneAndAHalf) {
    TImg dark(0, 0, 4, 4), bright(0, 0, 4, 4);
    dark.Fill(0xFF101010);
    bright.Fill(0xFFF0F0F0);
    dark.StretchLevelsFromBorder(0xFFFFFF);  // factor clamps at 1.5
    EXPECT_EQ(dark.Pixels[5], 0xFF181818u);
    bright.StretchLevelsFromBorder(0x101010);  // factor clamps at 0.5
    EXPECT_EQ(bright.Pixels[5], 0xFF787878u);
    TImg mid(0, 0, 3, 3);
    mid.Fill(0xFF808080);
    mid.StretchLevelsFromBorder(0x808080);  // factor exactly 1
    EXPECT_EQ(mid.Pixels[4], 0xFF808080u);
}

TEST(Raster, ResizeCenteredKeepsTheMiddle) {
    TImg img(0, 0, 4, 2);
    for (int k = 0; k < 8; ++k) img.Pixels[k] = uint32_t(k + 1);
    img.ResizeCentered(2, 4);
    EXPECT_EQ(img.Rect, TRect(0, 0, 2, 4));
    const uint32_t want[8] = {0, 0, 2, 3, 6, 7, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(img.Pixels[k], want[k]) << k;
    img.ResizeCentered(-2, -3);
    EXPECT_TRUE(img.IsEmpty());
}

TEST(Raster, SixteenColourDump) {
    TImg img(0, 0, 3, 1);
    img.Pixels[0] = 0xFFFF0000;  // index 9
    img.Pixels[1] = 0x00FFFFFF;  // index 15 (alpha ignored)
    img.Pixels[2] = 0xFF7F7F7F;  // nearest 8 (808080)
    EXPECT_EQ(img.Make16ColorDump(), (std::vector<uint8_t>{0xF9, 0x88}));
}

TEST(Raster, IconData) {
    TImg clear(32, 32);
    std::vector<uint8_t> data(TImg::IconDataSize);
    clear.MakeIconData(data.data());
    for (int k = 1024; k < 2048; ++k) ASSERT_EQ(data[k], 0);
    for (int k = 2048; k < 2176; ++k) ASSERT_EQ(data[k], 0xFF);
    // Fixed palette: index 25r + 5g + b, levels 0, 64, 128, 192, 255.
    EXPECT_EQ(data[124 * 4 + 0], 255);
    EXPECT_EQ(data[31 * 4 + 2], 64);  // r = 1, g = 1, b = 1
    EXPECT_EQ(data[31 * 4 + 1], 64);

    // 131 distinct colours all survive; rows are stored bottom first.
    TImg img(32, 32);
    for (int k = 0; k < 1024; ++k) img.Pixels[k] = 0xFF000000u | uint32_t((k % 131) * 7 + 1) << 8 | 3;
    img.MakeIconData(data.data());
    for (int k = 0; k < 1024; ++k) {
        int y = k / 32, x = k % 32;
        int idx = data[1024 + (31 - y) * 32 + x];
        uint32_t pal = uint32_t(data[idx * 4 + 2]) << 16 | uint32_t(data[idx * 4 + 1]) << 8 | data[idx * 4];
        ASSERT_EQ(pal, img.Pixels[k] & 0xFFFFFF) << k;
    }
    for (int k = 2048; k < 2176; ++k) ASSERT_EQ(data[k], 0);

    // Many colours reduce to 256 entries; every pixel maps to a close one.
    for (int k = 0; k < 1024; ++k) img.Pixels[k] = 0xFF000000u | uint32_t(k * 16411);
    img.MakeIconData(data.data());
    for (int k = 0; k < 1024; ++k) {
        int y = k / 32, x = k % 32;
        int idx = data[1024 + (31 - y) * 32 + x];
        int dr = std::abs(int(data[idx * 4 + 2]) - int((img.Pixels[k] >> 16) & 255));
        int dg = std::abs(int(data[idx * 4 + 1]) - int((img.Pixels[k] >> 8) & 255));
        int db = std::abs(int(data[idx * 4]) - int(img.Pixels[k] & 255));
        ASSERT_LE(dr + dg + db, 200) << k;
    }
}

// The icon data as first written (every search a plain loop over the palette): the reference
// the faster reduction must match byte for byte.
std::vector<uint8_t> ReferenceIconData(const TImg& img) {
    std::vector<uint8_t> dest(TImg::IconDataSize, 0);
    auto px = [&](int k) -> uint32_t { return k < img.Width * img.Height ? img.Pixels[k] : 0; };
    struct Entry {
        uint32_t colour;
        int nearest, dist;
    };
    auto dist = [](uint32_t a, uint32_t b) {
        return std::abs(int((a >> 16) & 255) - int((b >> 16) & 255)) + std::abs(int((a >> 8) & 255) - int((b >> 8) & 255)) +
               std::abs(int(a & 255) - int(b & 255));
    };
    std::vector<Entry> list;
    auto level = [](int k) { return k < 4 ? 64 * k : 255; };
    for (int r = 0; r < 5; ++r)
        for (int g = 0; g < 5; ++g)
            for (int b = 0; b < 5; ++b) list.push_back({uint32_t(level(r) << 16 | level(g) << 8 | level(b)), -1, 0});
    for (int k = 0; k < 1024; ++k) {
        const uint32_t p = px(k);
        if (!(p >> 24)) continue;
        const uint32_t c = p & 0xFFFFFF;
        if (std::none_of(list.begin(), list.end(), [&](const Entry& e) { return e.colour == c; })) list.push_back({c, -1, 0});
    }
    auto findNearest = [&](int idx) {
        int best = 10000000, bi = -1;
        for (int m = 0; m < int(list.size()); ++m)
            if (m != idx && dist(list[idx].colour, list[m].colour) < best) best = dist(list[idx].colour, list[m].colour), bi = m;
        list[idx].nearest = bi;
        list[idx].dist = best;
    };
    for (int k = 125; k < int(list.size()); ++k) findNearest(k);
    while (list.size() > 256) {
        int rm = 125;
        for (int k = 126; k < int(list.size()); ++k)
            if (list[k].dist < list[rm].dist) rm = k;
        const int last = int(list.size()) - 1;
        list[rm] = list[last];
        list.pop_back();
        for (int k = 125; k < int(list.size()); ++k) {
            if (list[k].nearest == rm) findNearest(k);
            else if (list[k].nearest == last) list[k].nearest = rm;
        }
    }
    for (size_t k = 0; k < list.size(); ++k) {
        dest[k * 4 + 0] = list[k].colour & 255;
        dest[k * 4 + 1] = (list[k].colour >> 8) & 255;
        dest[k * 4 + 2] = (list[k].colour >> 16) & 255;
    }
    for (int k = 0; k < 1024; ++k) {
        const int y = k / 32, x = k % 32;
        const uint32_t p = px(k);
        if ((p >> 24) > 25) {
            int best = 320000, bi = 0;
            for (int m = 0; m < int(list.size()); ++m)
                if (dist(p, list[m].colour) < best) best = dist(p, list[m].colour), bi = m;
            dest[1024 + (31 - y) * 32 + x] = uint8_t(bi);
        } else {
            dest[2048 + (31 - y) * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return dest;
}

// Icons of many kinds of content give the reference's bytes: few and many colours, colours on
// a coarse grid (many equal distances), faint and transparent pixels, a smaller raster.
TEST(Raster, IconDataMatchesTheReferenceReduction) {
    std::mt19937 rng(56);
    struct Case {
        const char* name;
        std::function<uint32_t(int)> pixel;
        int w = 32, h = 32;
    };
    const Case cases[] = {
        {"random colours", [&](int) { return 0xFF000000u | (rng() & 0xFFFFFF); }},
        {"coarse grid", [&](int) { return 0xFF000000u | ((rng() % 9) * 30) << 16 | ((rng() % 9) * 30) << 8 | (rng() % 9) * 30; }},
        {"few colours", [&](int) { return 0xFF000000u | ((rng() % 40) * 0x030507u); }},
        {"faint and clear", [&](int k) { return uint32_t(k % 5 == 0 ? 0 : k % 5 == 1 ? 20 : 255) << 24 | (rng() & 0xFFFFFF); }},
        {"gradient", [&](int k) { return 0xFF000000u | uint32_t(k % 32 * 8) << 16 | uint32_t(k / 32 * 8) << 8 | uint32_t(k % 7 * 30); }},
        {"smaller raster", [&](int) { return 0xFF000000u | (rng() & 0xFFFFFF); }, 20, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            TImg img(c.w, c.h);
            for (int k = 0; k < c.w * c.h; ++k) img.Pixels[k] = c.pixel(k);
            std::vector<uint8_t> data(TImg::IconDataSize);
            img.MakeIconData(data.data());
            ASSERT_EQ(data, ReferenceIconData(img)) << "round " << round;
        }
    }
}

TEST(Raster, QtBridges) {
    TImg img(0, 0, 4, 3);
    img.Fill(0x80FF0000);
    {
        QImage q = AsQImage(img);
        ASSERT_EQ(q.constBits(), reinterpret_cast<const uchar*>(img.Pixels));  // no copy
        EXPECT_EQ(q.format(), QImage::Format_ARGB32);
        QPainter p(&q);
        p.fillRect(0, 0, 1, 1, QColor(0, 0, 255));
    }
    EXPECT_EQ(img.Pixels[0], 0xFF0000FFu);
    EXPECT_EQ(img.Pixels[1], 0x80FF0000u);

    QImage bmp(2, 2, QImage::Format_ARGB32);
    bmp.fill(0x40123456);
    TImg from;
    ASSERT_TRUE(FromBitmap(from, bmp, false));
    EXPECT_EQ(from.Rect, TRect(0, 0, 2, 2));
    EXPECT_EQ(from.Pixels[3], 0x40123456u);
    FromBitmap(from, bmp, true);
    EXPECT_EQ(from.Pixels[0], 0xFF123456u);
    QImage out(2, 2, QImage::Format_ARGB32);
    ToBitmap(from, out);
    EXPECT_EQ(out.pixel(1, 1), 0xFF123456u);

    // Canvas draws stretch nearest and show colours only; the mask shows 0x40..0xBF black.
    TImg src(0, 0, 2, 1);
    src.Pixels[0] = 0x80102030;
    src.Pixels[1] = 0xFF405060;
    QImage canvas(4, 2, QImage::Format_RGB32);
    canvas.fill(0);
    {
        QPainter p(&canvas);
        DrawToCanvas(src, p, 0, 0, 4, 2);
    }
    EXPECT_EQ(canvas.pixel(1, 1), 0xFF102030u);
    EXPECT_EQ(canvas.pixel(2, 0), 0xFF405060u);
    {
        QPainter p(&canvas);
        DrawMaskToCanvas(src, p, 0, 0, 4, 2);
    }
    EXPECT_EQ(canvas.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(canvas.pixel(3, 0), 0xFFF8F0F0u);
    // A large draw goes in bands and covers every row.
    TImg big(0, 0, 300, 100);
    big.Fill(0xFF00FF00);
    QImage large(310, 120, QImage::Format_RGB32);
    large.fill(0);
    {
        QPainter p(&large);
        PaintToCanvas(big, p, 5, 7, 305, 107);
    }
    EXPECT_EQ(large.pixel(5, 7), 0xFF00FF00u);
    EXPECT_EQ(large.pixel(304, 106), 0xFF00FF00u);
    EXPECT_EQ(large.pixel(4, 106), 0xFF000000u);
    EXPECT_EQ(large.pixel(304, 107), 0xFF000000u);
}

TEST(Raster, CanvasBandsShowTheSameRowsAsOneCanvas) {
    // A picture stretched onto a tall area, drawn whole and through canvases that each show a
    // band of it (moved up as a printed sheet's bands are, by a translation, or by a clip).
    TImg pic(0, 0, 97, 61);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) pic.At(x, y) = 0xFF000000u | uint32_t(y * 4) << 16 | uint32_t(x * 2) << 8 | uint32_t((x + y) & 0xFF);
    const int W = 300, H = 413;
    QImage whole(W, H, QImage::Format_RGB32);
    whole.fill(0);
    {
        QPainter p(&whole);
        PaintToCanvas(pic, p, 3, 5, 3 + 250, 5 + 400);
    }
    for (int mode = 0; mode < 3; ++mode)
        for (int top = 0; top < H; top += 53) {
            const int bh = std::min(53, H - top);
            QImage band(W, mode == 2 ? H : bh, QImage::Format_RGB32);
            band.fill(0);
            {
                QPainter p(&band);
                if (mode == 0) {
                    PaintToCanvas(pic, p, 3, 5 - top, 3 + 250, 5 + 400 - top);
                } else if (mode == 1) {
                    p.translate(0, -top);
                    PaintToCanvas(pic, p, 3, 5, 3 + 250, 5 + 400);
                } else {
                    p.setClipRect(0, top, W, bh);
                    PaintToCanvas(pic, p, 3, 5, 3 + 250, 5 + 400);
                }
            }
            const int at = mode == 2 ? top : 0;
            for (int y = 0; y < bh; ++y)
                ASSERT_EQ(std::memcmp(band.constScanLine(at + y), whole.constScanLine(top + y), size_t(W) * 4), 0)
                    << "mode " << mode << " row " << top + y;
        }
}

TEST(Raster, MonoBitmapCoverage) {
    // 4x: an 8x4 bitmap with the left 4x4 block fully 0 (ink) and the right half all 1.
    QImage bm(8, 4, QImage::Format_Mono);
    for (int y = 0; y < 4; ++y) bm.scanLine(y)[0] = 0x0F;
    TImg img(0, 0, 3, 2);
    DrawMonoBitmap4x(img, bm, 0x0000FF /* red as 0x00BBGGRR */, 0, 0, 2, 1, false, false);
    EXPECT_EQ(img.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img.At(1, 0), 0u);
    img.Fill(0);
    DrawMonoBitmap4x(img, bm, 0x0000FF, 0, 0, 2, 1, true, false);  // rotated: (Width-1-y, x)
    EXPECT_EQ(img.At(2, 0), 0xFFFF0000u);
    img.Fill(0);
    DrawMonoBitmap4x(img, bm, 0x0000FF, -1, 0, 2, 1, false, true);  // inverted, first pixel skipped
    EXPECT_EQ(img.At(0, 0), 0xFFFF0000u);
    // Half coverage: 8 zero bits of 16 give alpha 128.
    QImage half(4, 4, QImage::Format_Mono);
    for (int y = 0; y < 4; ++y) half.scanLine(y)[0] = y < 2 ? 0x00 : 0xF0;
    img.Fill(0);
    DrawMonoBitmap4x(img, half, 0xFFFFFF, 2, 1, 1, 1, false, false);
    EXPECT_EQ(img.At(2, 1), 0x80FFFFFFu);

    // 2x: coverage counts 1 bits; levels 0, 64, 128, 192, 255.
    QImage two(4, 2, QImage::Format_Mono);
    two.scanLine(0)[0] = 0xE0;  // 1110
    two.scanLine(1)[0] = 0x80;  // 1000
    TImg t(0, 0, 2, 1);
    t.Pixels[1] = 0xFF0000FF;
    DrawMonoBitmap2x(t, two, 0xFF0000, 0, 0, 2, 1, false);
    EXPECT_EQ(t.At(0, 0), 0xC0FF0000u);  // n = 3 over transparent
    // n = 1: l = 64 over opaque blue: o = 191, red = 64*255/255 = 64, blue = 191*255/255 = 191
    EXPECT_EQ(t.At(1, 0), 0xFF4000BFu);
}
