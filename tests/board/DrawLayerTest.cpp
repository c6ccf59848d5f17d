// The board's drawing layer: pixel coding, brush set-up, stamps and lines, resampling, and
// loading and saving layers with the page change.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardTestSeam.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A board part of w x h units with pages, and a controller whose layer and board image have
// the given size.
struct Fixture {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    Fixture(int32_t partW, int32_t partH, int32_t layerW, int32_t layerH, int pages = 1) {
        root.Width = partW;
        root.Height = partH;
        root.Pages.resize(size_t(pages));
        dm.FBoardObj = &root;
        dm.MakeBoardImage(layerW, layerH);
        dm.AllocLayer(layerW, layerH);
    }
    uint8_t& Px(int x, int y) { return dm.LayerPixels[size_t(y) * size_t(dm.LayerWidth) + size_t(x)]; }
    // The layer as rows of text: '.' for 0, else the byte in hex.
    std::vector<std::string> Picture() {
        std::vector<std::string> rows;
        for (int y = 0; y < dm.LayerHeight; ++y) {
            std::string r;
            for (int x = 0; x < dm.LayerWidth; ++x) {
                char buf[4];
                uint8_t b = Px(x, y);
                if (b == 0)
                    r += " .";
                else {
                    std::snprintf(buf, sizeof buf, "%02X", b);
                    r += buf;
                }
            }
            rows.push_back(r);
        }
        return rows;
    }
    Bytes Stream(int page) {
        TVFile s(root.Container, DrawDataStreamName(page));
        Bytes b(size_t(s.Size()));
        if (!b.empty()) s.Read(b.data(), int32_t(b.size()));
        return b;
    }
    void PutStream(int page, const Bytes& b) {
        TVFile s(root.Container, DrawDataStreamName(page));
        s.Clear();
        if (!b.empty()) s.Write(b.data(), int32_t(b.size()));
    }
};

TEST(DrawLayer, ColorToDrawPixelTakesTheTopTwoBits) {
    const std::vector<std::pair<uint32_t, uint8_t>> cases = {
        {0x000000, 0xC0}, {0xFF0000, 0xC3}, {0x00FF00, 0xCC}, {0x0000FF, 0xF0},
        {0x808080, 0xEA}, {0x3F7FBF, 0xE4}, {0xFFFFFF, 0xFF}, {0xFF123456, 0xC0 | 0x10 | 0x00 | 0x00},
    };
    for (auto [colour, px] : cases)
        EXPECT_EQ(TQVExeDM::ColorToDrawPixel(colour), px) << std::hex << colour;
}

TEST(DrawLayer, BrushSetUpPerTool) {
    struct Case {
        const char* what;
        int action;
        int32_t type;   // PenType entry of the tool
        int32_t layerW; // layer and board image size (square); the board part is 100 x 100
        int32_t radiusSq, coreSq, reach;
        uint8_t brush, rim;
        uint32_t fill;
        bool marker;
    };
    const std::vector<Case> cases = {
        {"pen type 0", daPen0, 0, 100, 1, 0, 3, 0xC3, 0x43, 0xFFFF0000, false},
        {"pen type 4", daPen0, 4, 100, 25, 16, 7, 0xC3, 0x43, 0xFFFF0000, false},
        {"pen type 5 is 15", daPen0, 5, 100, 225, 196, 17, 0xC3, 0x43, 0xFFFF0000, false},
        {"pen type 6 is 25", daPen0, 6, 100, 625, 576, 27, 0xC3, 0x43, 0xFFFF0000, false},
        {"marker 7 is 5", daPen0, 7, 100, 25, -1, 7, 0xC3, 0x43, 0x80FF0000, true},
        {"marker 8 is 15", daPen0, 8, 100, 225, -1, 17, 0xC3, 0x43, 0x80FF0000, true},
        {"marker 9 is 25", daPen0, 9, 100, 625, -1, 27, 0xC3, 0x43, 0x80FF0000, true},
        {"scaled twice", daPen0, 1, 200, 16, 9, 6, 0xC3, 0x43, 0xFFFF0000, false},
        {"scale capped at 4", daPen0, 1, 1000, 64, 49, 10, 0xC3, 0x43, 0xFFFF0000, false},
        {"scaled down, at least 1", daPen0, 0, 20, 1, 0, 3, 0xC3, 0x43, 0xFFFF0000, false},
        {"eraser index 0", daEraser, 0, 100, 1, 1, 3, 0, 0, 0, false},
        {"eraser index 1", daEraser, 1, 100, 4, 4, 4, 0, 0, 0, false},
        {"eraser index 2", daEraser, 2, 100, 16, 16, 6, 0, 0, 0, false},
        {"eraser index 9", daEraser, 9, 100, 1024, 1024, 34, 0, 0, 0, false},
        {"lasso", daLasso, 0, 100, 9, 0, 5, 0xC0, 0x70, 0, false},
        {"bucket stroke", daFillStroke, 0, 300, 9, 0, 5, 0xC0, 0x70, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(100, 100, c.layerW, c.layerW);
        f.dm.PenColor[1] = 0xFF0000;
        f.dm.PenType[c.action == daEraser ? 0 : 1] = c.type;
        ASSERT_TRUE(f.dm.SetupBrush(c.action));
        EXPECT_EQ(f.dm.BrushRadiusSq, c.radiusSq);
        EXPECT_EQ(f.dm.BrushCoreSq, c.coreSq);
        EXPECT_EQ(f.dm.BrushReachX, c.reach);
        EXPECT_EQ(f.dm.BrushReachY, c.reach);
        EXPECT_EQ(f.dm.BrushColor, c.brush);
        EXPECT_EQ(f.dm.RimColor, c.rim);
        if (c.action != daLasso && c.action != daFillStroke) { EXPECT_EQ(f.dm.FillColor32, c.fill); }
        EXPECT_EQ(!f.dm.MarkerMask.empty(), c.marker);
    }
    // A grid takes the scale from the board image instead of the layer.
    Fixture g(100, 100, 100, 100);
    g.dm.AllocLayer(400, 400);
    g.dm.PenType[1] = 1;
    g.dm.SetupBrush(daPen0);
    EXPECT_EQ(g.dm.BrushRadiusSq, 64);
    g.dm.GridShown = true;
    g.dm.SetupBrush(daPen0);
    EXPECT_EQ(g.dm.BrushRadiusSq, 4);
    EXPECT_FALSE(g.dm.SetupBrush(daNone));
}

TEST(DrawLayer, PenStampCoreAndRim) {
    Fixture f(7, 7, 7, 7);
    f.dm.PenType[1] = 1; // size 2: core d^2 <= 1, rim d^2 < 4
    f.dm.PenColor[1] = 0xFF0000;
    f.dm.SetupBrush(daPen0);
    f.Px(4, 2) = 0xC0; // an opaque black pixel under the rim
    f.dm.StampBrush(3, 3);
    const std::vector<std::string> want = {
        " . . . . . . .", " . . . . . . .", " . .43C3C1 . .", " . .C3C3C3 . .",
        " . .43C343 . .", " . . . . . . .", " . . . . . . .",
    };
    EXPECT_EQ(f.Picture(), want);
    // Stamps off the layer touch only what lies inside.
    f.dm.StampBrush(-1, 0);
    f.dm.StampBrush(7, 6);
    EXPECT_EQ(f.Px(0, 0), 0xC3);
    EXPECT_EQ(f.Px(6, 6), 0xC3);
    EXPECT_EQ(f.Px(1, 1), 0);
    f.dm.StampBrush(-1000000, 2000000000);
}

TEST(DrawLayer, MarkerBlendsOncePerStroke) {
    Fixture f(50, 50, 10, 10); // scale 0.2: a marker of size 5 has radius 1
    for (auto& b : f.dm.LayerPixels)
        b = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            f.Px(x, y) = 0xC0;
    f.dm.PenType[1] = 7;
    f.dm.PenColor[1] = 0xFF0000;
    ASSERT_TRUE(f.dm.SetupBrush(daPen0));
    f.dm.StampLine(0, 2, 5, 2);
    f.dm.StampLine(2, 0, 2, 4);  // crosses the first line at (2, 2)
    f.dm.StampLine(5, 2, 0, 2);  // and back over it
    EXPECT_EQ(f.Px(2, 2), 0xC1); // (3 * 1 + 0 * 3 + 2) / 4 = 1, alpha 3
    EXPECT_EQ(f.Px(4, 2), 0xC1);
    EXPECT_EQ(f.Px(2, 4), 0xC1);
    EXPECT_EQ(f.Px(3, 3), 0xC0);
    // A new stroke over the old one blends again.
    f.dm.EndStroke();
    ASSERT_TRUE(f.dm.SetupBrush(daPen0));
    f.dm.StampBrush(2, 2);
    EXPECT_EQ(f.Px(2, 2), 0xC2);
    // Over transparent pixels a marker leaves its own colour at alpha 1.
    Fixture g(50, 50, 10, 10);
    g.dm.PenType[1] = 7;
    g.dm.PenColor[1] = 0x00FF00;
    g.dm.SetupBrush(daPen0);
    g.dm.StampBrush(5, 5);
    g.dm.StampBrush(5, 5);
    EXPECT_EQ(g.Px(5, 5), 0x4C);
}

TEST(DrawLayer, EraserClearsWithoutSoftEdge) {
    Fixture f(12, 12, 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            f.Px(x, y) = 0xC3;
    f.dm.PenType[0] = 2; // size 4
    ASSERT_TRUE(f.dm.SetupBrush(daEraser));
    f.dm.StampBrush(6, 6);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            int d2 = (x - 6) * (x - 6) + (y - 6) * (y - 6);
            EXPECT_EQ(f.Px(x, y), d2 < 16 ? 0 : 0xC3) << x << "," << y;
        }
}

// The line walk, stamp by stamp, as the reference for the line code.
std::vector<std::pair<int64_t, int64_t>> LineStamps(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    std::vector<std::pair<int64_t, int64_t>> out;
    if (x0 == x1 && y0 == y1) return {{x0, y0}};
    int64_t dx = x1 - x0, dy = y1 - y0;
    bool mx = std::llabs(dx) > std::llabs(dy);
    int64_t len = mx ? std::llabs(dx) : std::llabs(dy), ml = mx ? std::llabs(dy) : std::llabs(dx);
    int64_t a = mx ? x0 : y0, b = mx ? y0 : x0;
    int64_t sa = (mx ? dx : dy) < 0 ? -1 : 1, sb = (mx ? dy : dx) < 0 ? -1 : 1;
    int64_t err = len / 2;
    for (int64_t i = 0; i <= len; ++i) {
        out.push_back(mx ? std::make_pair(a, b) : std::make_pair(b, a));
        if (err >= len) {
            b += sb;
            err -= len;
        }
        err += ml;
        a += sa;
    }
    return out;
}

TEST(DrawLayer, LineStampsEveryStepOfTheMajorAxis) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    };
    const std::vector<Case> cases = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {0, 0, 2, 2, {{0, 0}, {0, 1}, {1, 2}}}, // ties go to y
        {1, 4, 1, 1, {{1, 4}, {1, 3}, {1, 2}, {1, 1}}},
        {3, 3, 3, 3, {{3, 3}}},
    };
    for (const Case& c : cases) {
        Fixture f(6, 6, 6, 6);
        f.dm.PenType[1] = 0; // radius 1: one pixel per stamp
        f.dm.PenColor[1] = 0xFFFFFF;
        f.dm.SetupBrush(daPen0);
        f.dm.StampLine(c.x0, c.y0, c.x1, c.y1);
        std::set<std::pair<int, int>> want(c.pixels.begin(), c.pixels.end()), got;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                if (f.Px(x, y)) got.insert({x, y});
        EXPECT_EQ(got, want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(DrawLayer, LinesFarOffTheLayerMatchTheStampWalk) {
    // Lines whose ends lie far outside are walked only where they can touch the layer; the
    // pixels are those of stamping every step.
    std::mt19937 rng(7);
    for (int k = 0; k < 200; ++k) {
        Fixture f(40, 30, 40, 30);
        Fixture ref(40, 30, 40, 30);
        for (Fixture* x : {&f, &ref}) {
            x->dm.PenType[1] = int32_t(k % 5);
            x->dm.PenColor[1] = 0x00FFFF;
            x->dm.SetupBrush(daPen0);
        }
        auto coord = [&](int size) {
            switch (rng() % 3) {
            case 0:
                return int(rng() % uint32_t(size + 20)) - 10;
            case 1:
                return int(rng() % 4000) - 2000;
            default:
                return int(rng() % 200) - 100;
            }
        };
        int x0 = coord(40), y0 = coord(30), x1 = coord(40), y1 = coord(30);
        f.dm.StampLine(x0, y0, x1, y1);
        for (auto [x, y] : LineStamps(x0, y0, x1, y1))
            ref.dm.StampBrush(int32_t(x), int32_t(y));
        ASSERT_EQ(f.dm.LayerPixels, ref.dm.LayerPixels) << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
    // A line across the whole coordinate range ends at once and draws its row.
    Fixture f(40, 30, 40, 30);
    f.dm.PenColor[1] = 0xFFFFFF;
    f.dm.PenType[1] = 0; // the thinnest pen
    f.dm.SetupBrush(daPen0);
    f.dm.StampLine(-2000000000, 5, 2000000000, 5);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(f.Px(x, 5), 0xFF);
    // And a diagonal one across the whole range, through the layer's top left.
    Fixture d(40, 30, 40, 30);
    d.dm.PenColor[1] = 0xFFFFFF;
    d.dm.PenType[1] = 0;
    d.dm.SetupBrush(daPen0);
    d.dm.StampLine(INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX);
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            if (d.Px(x, y) == 0) continue;
            ++inked;
            EXPECT_LE(std::abs(x - y), 1) << x << "," << y;
        }
    EXPECT_GE(inked, 30);
}

TEST(DrawLayer, SettingsOutOfRangeGiveBoundedBrushes) {
    Fixture f(10, 10, 10, 10);
    for (int32_t type : {INT32_MAX, INT32_MIN, -5, 100000}) {
        f.dm.PenType[0] = type;
        f.dm.PenType[1] = type;
        for (int action : {int(daPen0), int(daEraser)}) {
            ASSERT_TRUE(f.dm.SetupBrush(action));
            EXPECT_GE(f.dm.BrushRadiusSq, 1);
            EXPECT_LE(f.dm.BrushRadiusSq, 10000 * 10000);
            f.dm.StampLine(0, 0, 9, 9);
        }
        f.dm.FToolBtnIndex = kToolPen0;
        f.dm.EditImg = std::make_unique<TImg>(0, 0, 4, 4);
        f.dm.StampLine(0, 0, 3, 3);
        f.dm.EditImg.reset();
    }
}

TEST(DrawLayer, LassoStrokesGoIntoTheStrokeMask) {
    Fixture f(10, 10, 10, 10);
    f.dm.SetupBrush(daLasso);
    f.dm.BeginStrokeMask();
    f.dm.StampBrush(5, 5);
    EXPECT_EQ(f.dm.StrokeMask[5 * 10 + 5], 0xC0);
    EXPECT_EQ(f.dm.StrokeMask[5 * 10 + 7], 0x70); // d^2 = 4: rim
    EXPECT_EQ(f.dm.StrokeMask[5 * 10 + 8], 0);    // d^2 = 9: outside
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(f.dm.LayerPixels[size_t(i)], 0);
    f.dm.EndStroke();
    EXPECT_TRUE(f.dm.StrokeMask.empty());
}

TEST(DrawLayer, EditModeStampsChangeThePageImage) {
    Fixture f(5, 5, 5, 5);
    f.dm.EditImg = std::make_unique<TImg>(0, 0, 5, 5);
    f.dm.EditImg->Fill(0xFFFFFFFF);
    f.dm.FToolBtnIndex = kToolPen0;
    f.dm.PenType[1] = 1; // radius 2
    f.dm.PenColor[1] = 0xFF0000;
    f.dm.SetupBrush(daPen0);
    f.dm.StampBrush(2, 2);
    TImg& img = *f.dm.EditImg;
    EXPECT_EQ(img.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(img.At(2, 1), 0xFFFF0000u);
    EXPECT_EQ(img.At(1, 1), 0xFFFFAAAAu); // half alpha: (255 * 255 + 127 * 255 + 191) / 382
    EXPECT_EQ(img.At(0, 2), 0xFFFFFFFFu); // d^2 = 4: outside
    EXPECT_EQ(f.dm.StampRadius, 2);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(f.dm.LayerPixels[i], 0);
    // The eraser's core clears, its rim keeps the pixel.
    f.dm.FToolBtnIndex = kToolEraser;
    f.dm.PenType[0] = 1; // radius 2
    f.dm.SetupBrush(daEraser);
    f.dm.StampBrush(2, 2);
    EXPECT_EQ(img.At(2, 2), 0u);
    EXPECT_EQ(img.At(1, 1), 0xFFFFAAAAu);
}

TEST(DrawLayer, SaveAndLoadEdgeCases) {
    Fixture f(4, 2, 4, 2, 2);
    // Only transparent bytes: an empty stream, reloaded as zeros.
    const uint8_t faint[8] = {0x01, 0x3F, 0, 0, 0x12, 0, 0, 0x20};
    std::memcpy(f.dm.LayerPixels.data(), faint, 8);
    f.dm.SaveDrawLayer(0);
    EXPECT_TRUE(f.Stream(0).empty());
    f.dm.LoadDrawLayer(0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.dm.LayerPixels[size_t(i)], 0);
    // A first byte below 64 comes back as 0, the others and the last pixel unchanged.
    const uint8_t ink[8] = {0x15, 0xC1, 0xC1, 0, 0, 0, 0, 0xFF};
    std::memcpy(f.dm.LayerPixels.data(), ink, 8);
    f.dm.SaveDrawLayer(1);
    EXPECT_EQ(f.Stream(1), (Bytes{4, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x01, 0xC1, 0x03, 0x00, 0xFF}));
    std::fill(f.dm.LayerPixels.begin(), f.dm.LayerPixels.end(), 0x99);
    f.dm.LoadDrawLayer(1);
    const uint8_t back[8] = {0, 0xC1, 0xC1, 0, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(f.dm.LayerPixels.data(), back, 8), 0);
    EXPECT_FALSE(f.dm.LayerModified);
    // Page -1 saves only a modified layer.
    f.root.PageIndex = 0;
    f.dm.LayerModified = false;
    f.dm.SaveDrawLayer(-1);
    EXPECT_TRUE(f.Stream(0).empty());
    f.dm.LayerModified = true;
    f.dm.SaveDrawLayer(-1);
    EXPECT_EQ(f.Stream(0).size(), 14u);
    EXPECT_FALSE(f.dm.LayerModified);
}

TEST(DrawLayer, StoredSizesAreCheckedBeforeAllocating) {
    Fixture f(4, 2, 4, 2, 1);
    f.Px(0, 0) = 0xC3;
    const std::vector<Bytes> bad = {
        {0x70, 0x11, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC0}, // width 70000
        {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0}, // 65536 x 65536
        {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0xC0}, // width -1
        {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC0}, // width 0
        {0x04, 0x00},                                           // cut inside the size
    };
    for (const Bytes& b : bad) {
        f.PutStream(0, b);
        f.dm.MakeBoardImage(3, 3);
        f.dm.LoadDrawLayer(0);
        // An empty layer of the board image's size.
        EXPECT_EQ(f.dm.LayerWidth, 3);
        EXPECT_EQ(f.dm.LayerHeight, 3);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(f.dm.LayerPixels[size_t(i)], 0);
        f.dm.AllocLayer(4, 2);
        f.Px(0, 0) = 0xC3;
    }
    // A stream cut short loads with a transparent tail at its stored size.
    f.PutStream(0, {5, 0, 0, 0, 1, 0, 0, 0, 0xC1, 0x3C});
    f.dm.LoadDrawLayer(0);
    EXPECT_EQ(f.dm.LayerWidth, 5);
    const uint8_t want[5] = {0xC1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(f.dm.LayerPixels.data(), want, 5), 0);
}

TEST(DrawLayer, PageChangeSwapsAndSavesLayers) {
    Fixture f(8, 6, 8, 6, 3);
    f.dm.PenColor[1] = 0x0000FF;
    f.dm.PenType[1] = 0;
    f.dm.SetupBrush(daPen0);
    f.dm.StampLine(0, 0, 7, 5);
    f.dm.LayerModified = true;
    const std::vector<uint8_t> page0 = f.dm.LayerPixels;
    f.dm.UndoAvailable = true;

    // To page 1 (never drawn): page 0 is saved, the layer is empty, the whole change repainted.
    f.root.PageIndex = 1;
    f.root.PagePos = 1;
    f.dm.PendingPaint = false;
    f.dm.ReloadDrawLayer(&f.root, 0);
    EXPECT_FALSE(f.dm.UndoAvailable);
    EXPECT_FALSE(f.Stream(0).empty());
    for (size_t i = 0; i < 48; ++i)
        EXPECT_EQ(f.dm.LayerPixels[i], 0);
    EXPECT_TRUE(f.dm.PendingPaint);
    // The walk steps its minor axis after each stamp, so it ends at (7, 4).
    EXPECT_EQ(f.dm.PendingRect, (TRect{0, 0, 8, 5}));
    EXPECT_TRUE(App().UpdatePending);

    // Page 1 gets one column; back on page 0 the first drawing returns.
    for (int y = 0; y < 6; ++y)
        f.Px(3, y) = 0xC0;
    f.dm.LayerModified = true;
    f.root.PageIndex = 0;
    f.dm.ReloadDrawLayer(&f.root, 1);
    EXPECT_EQ(std::vector<uint8_t>(f.dm.LayerPixels.begin(), f.dm.LayerPixels.begin() + 48),
              std::vector<uint8_t>(page0.begin(), page0.begin() + 48));

    // Page 2 (empty) from page 1 (one column): only that column is repainted.
    f.root.PageIndex = 1;
    f.dm.ReloadDrawLayer(&f.root, 0);
    f.dm.PendingPaint = false;
    f.root.PageIndex = 2;
    f.dm.ReloadDrawLayer(&f.root, 1);
    EXPECT_TRUE(f.dm.PendingPaint);
    EXPECT_EQ(f.dm.PendingRect, (TRect{3, 0, 4, 6}));

    // Another part's page change touches nothing but the undo.
    TObj other(&f.root, "Other", okImage);
    f.dm.PendingPaint = false;
    f.dm.UndoAvailable = true;
    f.dm.ReloadDrawLayer(&other, 0);
    EXPECT_FALSE(f.dm.UndoAvailable);
    EXPECT_FALSE(f.dm.PendingPaint);
}

TEST(DrawLayer, ChangedColumnMapsToTheBoardImageAndZoom) {
    Fixture f(8, 6, 16, 12, 2);
    f.dm.AllocLayer(8, 6); // layer half the board image
    f.Px(0, 0) = 0xC0;
    f.Px(3, 2) = 0xC0;
    f.dm.SaveDrawLayer(0);
    f.Px(3, 2) = 0;
    f.dm.SaveDrawLayer(1);
    f.dm.LoadDrawLayer(0);
    f.root.PageIndex = 1;
    f.dm.ReloadDrawLayer(&f.root, 0);
    // Column 3 -> 16 * 3 / 8 - 1 = 5 .. 16 * 3 / 8 + 1 = 7 (exclusive 8); rows 3 .. 5 (excl. 6).
    EXPECT_EQ(f.dm.PendingRect, (TRect{5, 3, 8, 6}));
    // Zoomed into the left half: view x maps to client 2x, grown by 1.
    f.dm.ViewRect = TRect{0, 0, 8, 6};
    f.dm.PendingPaint = false;
    f.root.PageIndex = 0;
    f.dm.ReloadDrawLayer(&f.root, 1);
    EXPECT_EQ(f.dm.PendingRect, (TRect{9, 5, 16, 12}));
}

TEST(DrawLayer, ResampleKeepsInkAndResetsUndo) {
    Fixture f(4, 4, 2, 2);
    const uint8_t px[4] = {0x3F, 0xC1, 0xC3, 0x80};
    std::memcpy(f.dm.LayerPixels.data(), px, 4);
    f.dm.UndoAvailable = true;
    f.dm.ResampleDrawLayer(2, 2, 2, 2);
    const uint8_t same[4] = {0x00, 0xC1, 0xC3, 0x80};
    EXPECT_EQ(std::memcmp(f.dm.LayerPixels.data(), same, 4), 0);
    EXPECT_FALSE(f.dm.UndoAvailable);
    EXPECT_EQ(f.dm.UndoPixels, f.dm.LayerPixels);
    f.dm.ResampleDrawLayer(2, 2, 4, 1);
    EXPECT_EQ(f.dm.LayerWidth, 4);
    EXPECT_EQ(f.dm.LayerHeight, 1);
    EXPECT_EQ(f.dm.LayerPixels.size(), 4u * 3 + 4);
    // The same filter as the page drawings.
    DrawRaster src(2, 2);
    std::memcpy(src.Data(), same, 4);
    DrawRaster want = ResampleRaster(src, 4, 1);
    EXPECT_EQ(std::memcmp(f.dm.LayerPixels.data(), want.Data(), 4), 0);
}

TEST(DrawLayer, LayerIntoImages) {
    Fixture f(4, 4, 8, 8);
    f.Px(2, 2) = 0xC3; // board-part pixel (-1, -1)
    f.Px(6, 6) = 0x4C; // board-part pixel (1, 1)
    TImg img(-2, -2, 2, 2);
    img.Fill(0xFFFFFFFF);
    f.dm.DrawLayerToImg(&img);
    EXPECT_EQ(img.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(img.At(3, 3), 0xFFAAFFAAu);
    EXPECT_EQ(img.At(0, 0), 0xFFFFFFFFu);
    // An image reaching past the board part skips the positions outside the layer.
    TImg big(-5, -5, 5, 5);
    f.dm.DrawLayerToImg(&big);
    EXPECT_EQ(big.At(4, 4), 0xFFFF0000u);
    EXPECT_EQ(big.At(0, 0), 0u);

    // The layer in memory, or a page's stream, resampled to any image.
    TImg small(0, 0, 4, 4);
    f.dm.RenderPageDrawing(small, -1);
    EXPECT_EQ(small.At(1, 1), 0xFFFF0000u);
    f.dm.SaveDrawLayer(0);
    TImg fromStream(0, 0, 4, 4);
    f.dm.RenderPageDrawing(fromStream, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(fromStream.At(x, y), small.At(x, y));
}

TEST(DrawLayer, ControllerIsInstalledAsTheBoard) {
    EXPECT_FALSE(QVExeDM().Exists());
    TQVExeDM* dm = InitQVExeDM();
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(InitQVExeDM(), dm);
    EXPECT_EQ(QVExe(), dm);
    EXPECT_TRUE(QVExeDM().Exists());
    EXPECT_EQ(QVExeDM().ToolBtnIndex(), kToolEraser);
    dm->LayerModified = true;
    EXPECT_TRUE(QVExeDM().DrawLayerModified());
    EXPECT_EQ(App().BoardMode, 1) << "the board layer is active once the controller exists";
    DoneQVExeDM();
    App().BoardMode = 0;
    EXPECT_FALSE(QVExeDM().Exists());
    EXPECT_EQ(QVExe(), nullptr);
}

} // namespace

// ---- board image and compositor ----

namespace {

std::vector<TRect>* gPainted = nullptr;
void RecordPaint(const TImg& img, const TRect& r) {
    EXPECT_EQ(img.Width, r.Right - r.Left);
    EXPECT_EQ(img.Height, r.Bottom - r.Top);
    if (gPainted) gPainted->push_back(r);
}

// The board's paints go to RecordPaint while it lives.
struct PaintSeam : TBoardTestSeam {
    PaintSeam() { SetBoardTestSeam(this); }
    ~PaintSeam() override { SetBoardTestSeam(nullptr); }
    void PaintToScreen(const TImg& image, const TRect& rect) override { RecordPaint(image, rect); }
};

TEST(BoardView, LayerFollowsTheClientSizeButNeverShrinksBelowThePart) {
    TObj root(nullptr, "Board", okImage);
    root.Width = 100;
    root.Height = 80;
    TQVExeDM dm;
    dm.FBoardObj = &root;
    dm.UpdateBoardImage(nullptr, TRect{0, 0, 60, 50}, 60, 50);
    EXPECT_EQ(dm.BoardImgWidth, 60);
    EXPECT_EQ(dm.LayerWidth, 100);
    EXPECT_EQ(dm.LayerHeight, 80);
    EXPECT_EQ(dm.ViewRect, (TRect{0, 0, 60, 50}));
    EXPECT_EQ(dm.BoardImg->At(5, 5), 0xFFFFFFFFu);
    // Ink survives growing: the modified layer is stored and resampled.
    dm.LayerPixels[0] = 0xC3;
    dm.LayerModified = true;
    dm.UpdateBoardImage(nullptr, TRect{0, 0, 200, 160}, 200, 160);
    EXPECT_EQ(dm.LayerWidth, 200);
    EXPECT_EQ(dm.LayerHeight, 160);
    EXPECT_EQ(dm.LayerPixels[0], 0xC3);
    EXPECT_EQ(dm.LayerPixels[1], 0x83); // half way to the transparent neighbour
    EXPECT_FALSE(dm.LayerModified);
    EXPECT_FALSE(DecodePageDrawing(&root, 0).Empty());
    // Zoomed views keep the same part of the board (scaled, truncated).
    dm.ViewRect = TRect{10, 20, 110, 100};
    dm.UpdateBoardImage(nullptr, TRect{0, 0, 300, 150}, 300, 150);
    EXPECT_EQ(dm.ViewRect, (TRect{15, 18, 165, 93}));
}

TEST(BoardView, SceneAndLayerComposeUnscaled) {
    Fixture f(8, 6, 8, 6);
    std::vector<TRect> painted;
    gPainted = &painted;
    PaintSeam seam;
    TImg scene(0, 0, 8, 6);
    scene.Fill(0xFF0000FF);
    f.Px(2, 1) = 0xC3; // opaque red
    f.Px(3, 1) = 0x40; // alpha 1 black
    f.dm.UpdateBoardImage(&scene, TRect{0, 0, 8, 6}, 8, 6);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (TRect{0, 0, 8, 6}));
    TImg t = f.dm.ComposeBoardRect(TRect{1, 1, 5, 3});
    EXPECT_EQ(t.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(t.At(1, 0), 0xFFFF0000u);
    EXPECT_EQ(t.At(2, 0), 0xFF0000AAu); // 255 * 171 >> 8
    // Under a grid the layer shows at half opacity: an opaque stroke is blended.
    f.dm.GridShown = true;
    TImg g = f.dm.ComposeBoardRect(TRect{1, 1, 5, 3});
    EXPECT_EQ(g.At(1, 0), 0xFF7E0080u); // a = 127: (255 * 127) >> 8, (255 * 129) >> 8
    f.dm.GridShown = false;
    // A lasso stroke in progress is drawn over everything.
    f.dm.BeginStrokeMask();
    f.dm.StrokeMask[1 * 8 + 4] = 0x70;
    f.dm.StrokeMask[1 * 8 + 1] = 0xC0;
    TImg s = f.dm.ComposeBoardRect(TRect{1, 1, 5, 3});
    EXPECT_EQ(s.At(3, 0), 0xFF0000FFu); // (255 * 171 + 255 * 85) >> 8 = 255 over blue
    EXPECT_EQ(s.At(0, 0), 0xFF000000u);
    gPainted = nullptr;
}

TEST(BoardView, ScaledLayerAndZoom) {
    // A layer twice the board image: every second layer pixel lands on a client pixel.
    Fixture f(100, 50, 100, 50);
    f.dm.AllocLayer(200, 100);
    f.Px(4, 2) = 0xF0;
    TImg t = f.dm.ComposeBoardRect(TRect{0, 0, 4, 4});
    EXPECT_EQ(t.At(2, 1), 0xFF0000FFu);
    EXPECT_EQ(t.At(1, 1), 0xFFFFFFFFu);
    // Zoomed two times into the top left: each layer pixel covers 2 x 2 client pixels.
    Fixture z(100, 50, 100, 50);
    z.Px(1, 1) = 0xCC;
    z.dm.ViewRect = TRect{0, 0, 50, 25};
    TImg u = z.dm.ComposeBoardRect(TRect{0, 0, 6, 6});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(u.At(x, y), (x / 2 == 1 && y / 2 == 1) ? 0xFF00FF00u : 0xFFFFFFFFu) << x << "," << y;
}

TEST(BoardView, PaintsInsideAPaintWaitForTheNextUpdate) {
    Fixture f(20, 20, 20, 20);
    std::vector<TRect> painted;
    gPainted = &painted;
    PaintSeam seam;
    f.dm.PaintDepth = 1;
    f.dm.PaintBoardRect(TRect{1, 1, 3, 3}, false);
    f.dm.PaintBoardRect(TRect{10, 5, 12, 30}, false);
    EXPECT_TRUE(painted.empty());
    EXPECT_TRUE(f.dm.PendingPaint);
    EXPECT_EQ(f.dm.PendingRect, (TRect{1, 1, 12, 20}));
    f.dm.PaintDepth = 0;
    f.dm.PaintPendingRect();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (TRect{1, 1, 12, 20}));
    EXPECT_FALSE(f.dm.PendingPaint);
    // Recording playback marks the layer changed and maps the view rectangle while zoomed.
    f.dm.ViewRect = TRect{0, 0, 10, 10};
    f.dm.InvalidateLayerRect(TRect{2, 2, 4, 3});
    EXPECT_TRUE(f.dm.LayerModified);
    EXPECT_EQ(f.dm.PendingRect, (TRect{3, 3, 9, 7}));
    gPainted = nullptr;
}

TEST(BoardView, TransitionOnAOnePageBoardHasNoNextImage) {
    Fixture f(4, 2, 4, 2, 1);
    f.Px(0, 0) = 0xC3;
    f.root.Settings.EffectWord = (4u << 16) | 16u; // effect time 16: the rate is the fraction
    f.root.PagePos = 0.5;
    TImg t = f.dm.ComposeBoardRect(TRect{0, 0, 4, 2});
    ASSERT_TRUE(f.dm.TransitionImg);
    EXPECT_FALSE(f.dm.TransitionNextImg);
    EXPECT_EQ(f.dm.TransitionPage, 0);
    // The cache holds the page's own drawing again afterwards.
    EXPECT_EQ(f.dm.TransitionImg->At(0, 0), 0xFFFF0000u);
    // A stroke segment makes it stale.
    f.dm.SetupBrush(daEraser);
    f.dm.StampLine(3, 1, 3, 1);
    EXPECT_EQ(f.dm.TransitionPage, -1);
}

} // namespace

namespace {

TEST(BoardView, GridKeepsThreePixelsBetweenLines) {
    // A grid of 2 units on a 400-unit board shown at 100 pixels: 12 units, 3 pixels apart,
    // lines on client rows and columns 50 + 3k, every fifth one major.
    Fixture f(400, 400, 100, 100);
    f.dm.GridSpacing = 2;
    TImg t = f.dm.ComposeBoardRect(TRect{0, 0, 100, 100});
    const uint32_t majorLine = 0xFF7EFE7E, minorLine = 0xFFBEFEBE, after = 0xFFFEFEFE, white = 0xFFFFFFFF;
    // Column 49 lies between column lines; rows 50 (major), 51 (after), 52, 53 (minor).
    EXPECT_EQ(t.At(49, 50), majorLine);
    EXPECT_EQ(t.At(49, 51), after);
    EXPECT_EQ(t.At(49, 52), white);
    EXPECT_EQ(t.At(49, 53), minorLine);
    EXPECT_EQ(t.At(49, 65), majorLine);
    EXPECT_EQ(t.At(49, 35), majorLine);
    EXPECT_EQ(t.At(49, 2), minorLine);
    // Column lines the same way.
    EXPECT_EQ(t.At(50, 49), majorLine);
    EXPECT_EQ(t.At(51, 49), after);
    EXPECT_EQ(t.At(53, 49), minorLine);
    // A part of the board composes the same pixels.
    TImg part = f.dm.ComposeBoardRect(TRect{40, 45, 60, 70});
    for (int y = 45; y < 70; ++y)
        for (int x = 40; x < 60; ++x)
            ASSERT_EQ(part.At(x - 40, y - 45), t.At(x, y)) << x << "," << y;
}

} // namespace

namespace {

TEST(DrawLayer, IconSheetDecodesBesideTheLayer) {
    Fixture f(4, 2, 4, 2);
    f.Px(1, 1) = 0xC3;
    DrawRaster sheet(kToolIconSheetWidth, kToolIconSheetHeight);
    sheet.At(0, 0) = 0xFF;
    sheet.At(449, 98) = 0xD5;
    f.dm.ToolIconSheet = EncodeDrawDataBytes(sheet.Data(), sheet.Width, sheet.Height);
    f.dm.LayerModified = true;
    f.dm.LoadDrawLayer(-2);
    ASSERT_EQ(f.dm.ToolIconPixels.size(), size_t(450 * 100));
    EXPECT_EQ(f.dm.ToolIconPixels[0], 0xFF);
    EXPECT_EQ(f.dm.ToolIconPixels[98 * 450 + 449], 0xD5);
    EXPECT_EQ(f.dm.ToolIconPixels[99 * 450 + 449], 0); // the last pixel is transparent
    EXPECT_EQ(f.Px(1, 1), 0xC3);
    EXPECT_TRUE(f.dm.LayerModified);
    // A sheet of another size is not taken.
    DrawRaster wrong(10, 10);
    wrong.At(0, 0) = 0xFF;
    f.dm.ToolIconSheet = EncodeDrawDataBytes(wrong.Data(), 10, 10);
    f.dm.LoadDrawLayer(-2);
    EXPECT_EQ(f.dm.ToolIconPixels[0], 0);
}

TEST(DrawLayer, WithoutABoardPartNothingIsStored) {
    TQVExeDM dm;
    dm.AllocLayer(4, 4);
    dm.LayerPixels[0] = 0xC0;
    dm.LayerModified = true;
    dm.SaveDrawLayer(-1);
    dm.SaveDrawLayer(3);
    EXPECT_TRUE(dm.LayerModified);
    dm.LoadDrawLayer(0); // no board: an empty layer of the board image's size (none yet)
    EXPECT_EQ(dm.LayerWidth, 0);
    dm.SetupBrush(daPen0);
    dm.StampLine(0, 0, 3, 3);
    TImg img(0, 0, 2, 2);
    dm.DrawLayerToImg(&img);
    dm.RenderPageDrawing(img, 0);
    dm.ReloadDrawLayer(nullptr, 0);
}

} // namespace
