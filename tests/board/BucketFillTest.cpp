// Bucket fill: the composed colour, the similarity threshold, the span fill over the board
// picture and the layer, the two-pixel growth, the click fill zoomed and in edit mode, and a
// fill whose spans chain through a whole large layer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "board/BucketFill.h"
#include "board/QVExe.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"

namespace {

constexpr uint8_t kBlack = 0xC0; // opaque black ink
constexpr uint8_t kRed = 0xC3;   // opaque red ink, the bucket's colour below

// A board whose picture and layer have the given sizes (the picture white, the layer empty),
// with a red bucket.
struct FillBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    FillBoard(int w, int h, int picW = 0, int picH = 0) {
        root.Width = w;
        root.Height = h;
        dm.FBoardObj = &root;
        dm.MakeBoardImage(picW ? picW : w, picH ? picH : h);
        dm.AllocLayer(w, h);
        dm.BrushColor = kRed;
        dm.FillColor32 = 0xFFFF0000;
    }
    uint8_t& Px(int x, int y) { return dm.LayerPixels[size_t(y) * size_t(dm.LayerWidth) + size_t(x)]; }
    uint32_t& Pic(int x, int y) { return dm.BoardImg->Row(y)[x]; }
    void PaintPic(int left, int top, int right, int bottom, uint32_t colour) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) Pic(x, y) = colour;
    }
    // A square ring of ink, t pixels thick, its outer edge at the rectangle.
    void Ring(int left, int top, int right, int bottom, int t, uint8_t ink) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (x < left + t || x >= right - t || y < top + t || y >= bottom - t) Px(x, y) = ink;
    }
    int64_t Span(int x, int y, std::vector<uint8_t>& mask, TRect& dirty) {
        mask.assign(size_t(dm.LayerWidth) * size_t(dm.LayerHeight), 0);
        dirty = TRect{x, y, x, y};
        return FillSpan(dm, x, y, dm.BrushColor, ComposedPixelAt(dm, x, y), mask, dirty);
    }
};

TEST(BucketFill, ComposedColourBlendsTheLayerOverThePicture) {
    FillBoard b(4, 1);
    b.Pic(0, 0) = b.Pic(1, 0) = b.Pic(2, 0) = b.Pic(3, 0) = 0xFF204060;
    b.Px(1, 0) = 0x43; // red at a third
    b.Px(2, 0) = 0x83; // red at two thirds
    b.Px(3, 0) = 0xF6; // opaque: red 2, green 1, blue 3
    struct Case {
        int x;
        uint32_t colour;
    };
    // Channels (picture x (256 - A) + layer x A) >> 8 with A = 85 and 170.
    for (const Case& c : {Case{0, 0xFF204060}, Case{1, 0xFF6A2A40}, Case{2, 0xFFB41520}, Case{3, 0xFFAA55FF}})
        EXPECT_EQ(ComposedPixelAt(b.dm, c.x, 0), c.colour) << c.x;
    EXPECT_EQ(ComposedPixelAt(b.dm, 4, 0), 0u) << "off the layer";
    // A layer twice the picture's size reads the picture pixel under it.
    FillBoard s(8, 2, 4, 1);
    s.Pic(3, 0) = 0xFF123456;
    EXPECT_EQ(ComposedPixelAt(s.dm, 7, 1), 0xFF123456u);
    EXPECT_EQ(ComposedPixelAt(s.dm, 5, 0), 0xFFFFFFFFu);
}

TEST(BucketFill, NeighboursSevenApartJoinEightApartStop) {
    struct Case {
        uint32_t right;
        bool joined;
    };
    for (const Case& c : {Case{0xFFF8FFFF, true}, Case{0xFFF7FFFF, false}, Case{0xFFFFFFF8, true},
                          Case{0xFFFFF7FF, false}}) {
        FillBoard b(20, 10);
        b.PaintPic(10, 0, 20, 10, c.right);
        std::vector<uint8_t> mask;
        TRect dirty;
        const int64_t n = b.Span(2, 2, mask, dirty);
        EXPECT_EQ(n, c.joined ? 200 : 100) << std::hex << c.right;
        EXPECT_EQ(b.Px(15, 5), c.joined ? kRed : 0) << std::hex << c.right;
        EXPECT_EQ(dirty, (TRect{0, 0, c.joined ? 20 : 10, 10}));
    }
}

TEST(BucketFill, SpanFillReachesWhatAPlainFloodFillReaches) {
    // Random ink of several densities; the reference visits pixel by pixel, 4-connected.
    struct Case {
        unsigned seed;
        int percent;
    };
    for (const Case& c : {Case{1, 20}, Case{2, 40}, Case{3, 45}, Case{4, 55}, Case{5, 10}}) {
        const int w = 97, h = 61;
        FillBoard b(w, h);
        std::mt19937 rng(c.seed);
        for (uint8_t& v : b.dm.LayerPixels) v = int(rng() % 100) < c.percent ? kBlack : 0;
        b.Px(w / 2, h / 2) = 0;
        std::vector<uint8_t> expected(size_t(w) * h, 0);
        std::vector<std::pair<int, int>> todo{{w / 2, h / 2}};
        int64_t count = 0;
        while (!todo.empty()) {
            auto [x, y] = todo.back();
            todo.pop_back();
            if (x < 0 || y < 0 || x >= w || y >= h || expected[size_t(y) * w + x] || b.Px(x, y) != 0) continue;
            expected[size_t(y) * w + x] = 255;
            ++count;
            todo.insert(todo.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
        }
        std::vector<uint8_t> mask;
        TRect dirty;
        EXPECT_EQ(b.Span(w / 2, h / 2, mask, dirty), count) << c.seed;
        EXPECT_EQ(mask, expected) << c.seed;
    }
}

TEST(BucketFill, DiagonalNeighboursAreNotConnected) {
    FillBoard b(10, 10);
    // Two grey squares meeting only at a corner.
    b.PaintPic(0, 0, 5, 5, 0xFF808080);
    b.PaintPic(5, 5, 10, 10, 0xFF808080);
    std::vector<uint8_t> mask;
    TRect dirty;
    EXPECT_EQ(b.Span(0, 0, mask, dirty), 25);
    EXPECT_EQ(b.Px(4, 4), kRed);
    EXPECT_EQ(b.Px(5, 5), 0);
    EXPECT_EQ(b.Px(5, 4), 0) << "the white area is another colour";
}

TEST(BucketFill, ClickInsideARingGrowsTwoPixelsUnderItsSoftEdge) {
    FillBoard b(60, 60);
    b.Ring(10, 10, 50, 50, 4, kBlack); // opaque ring, inside 14 .. 35
    // A soft rim on the inside: one and two pixels from the filled area, and three away on the
    // ring's own opaque part (stays).
    for (int y = 14; y < 46; ++y) {
        b.Px(14, y) = 0x40; // soft black at a third: another colour, not filled
        b.Px(15, y) = 0x80;
    }
    const TRect dirty = BucketClickFill(b.dm, 25, 25);
    EXPECT_EQ(b.Px(25, 25), kRed);
    EXPECT_EQ(b.Px(16, 25), kRed) << "the span fill";
    EXPECT_EQ(b.Px(15, 25), kRed | 0xC0) << "grown one pixel";
    EXPECT_EQ(b.Px(14, 25), kRed | 0xC0) << "grown two pixels";
    EXPECT_EQ(b.Px(13, 25), kBlack) << "opaque ink stays";
    EXPECT_EQ(b.Px(5, 5), 0) << "outside the ring";
    EXPECT_EQ(dirty, (TRect{16, 14, 46, 46}));
    EXPECT_TRUE(b.dm.LayerModified);
    // A second click on the bucket's own colour clears what it reaches.
    BucketClickFill(b.dm, 25, 25);
    EXPECT_EQ(b.Px(25, 25), 0);
    EXPECT_EQ(b.Px(14, 25), 0) << "the grown ring is cleared too";
    EXPECT_EQ(b.Px(13, 25), kBlack);
}

TEST(BucketFill, AreaTouchingTheBorderIsFilledToIt) {
    FillBoard b(30, 20);
    for (int y = 0; y < 20; ++y) b.Px(10, y) = kBlack; // a wall from top to bottom
    b.Px(0, 5) = 0x40;                                   // soft pixels on the border row and column
    b.Px(3, 0) = 0x40;
    BucketClickFill(b.dm, 25, 10);
    EXPECT_EQ(b.Px(29, 19), kRed);
    EXPECT_EQ(b.Px(11, 0), kRed);
    EXPECT_EQ(b.Px(5, 5), 0) << "beyond the wall";
    EXPECT_EQ(b.Px(10, 3), kBlack);
    // Left of the wall: the soft pixels at the edge only grow from pixels two or more inside.
    BucketClickFill(b.dm, 5, 10);
    EXPECT_EQ(b.Px(5, 10), kRed);
    EXPECT_EQ(b.Px(0, 5), kRed | 0xC0) << "reached from (2, 5)";
    EXPECT_EQ(b.Px(3, 0), kRed | 0xC0) << "reached from (3, 2)";
}

TEST(BucketFill, GrowthOfAnEdgeRowReachesOnlyFromTwoInside) {
    // Only 255 bytes at least 2 from the edge spread; a whole filled row spreads as a block.
    const int w = 12, h = 8;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (int x = 0; x < w; ++x) mask[size_t(1) * w + x] = 255; // row 1: too near the edge
    for (int x = 0; x < w; ++x) mask[size_t(4) * w + x] = 255;
    DilateFillMask(mask, w, h);
    auto at = [&](int x, int y) { return mask[size_t(y) * w + x]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(0, 2), 0x00) << "two rows up only one to either side";
    EXPECT_EQ(at(1, 2), 0x80) << "from (2, 4)";
    EXPECT_EQ(at(0, 3), 0x80);
    EXPECT_EQ(at(0, 6), 0x00) << "the square's corner";
    EXPECT_EQ(at(1, 6), 0x80);
    EXPECT_EQ(at(11, 6), 0x00);
    EXPECT_EQ(at(10, 6), 0x80);
    EXPECT_EQ(at(5, 7), 0x00) << "three rows away";
    EXPECT_EQ(at(5, 1), 255) << "255 stays 255";
}

TEST(BucketFill, ZoomedClickFillsWhereTheViewShowsIt) {
    FillBoard b(400, 300);
    b.PaintPic(150, 0, 400, 300, 0xFFC0C0C0);
    b.dm.ViewRect = TRect{100, 100, 200, 175}; // four times enlarged
    ASSERT_TRUE(b.dm.Zoomed());
    BucketClickFill(b.dm, 196, 148); // view point (149, 137)
    EXPECT_EQ(b.Px(0, 0), kRed);
    EXPECT_EQ(b.Px(152, 137), 0);
    EXPECT_EQ(b.Px(151, 137), kRed | 0xC0) << "the growth covers the grey area's first two columns";
    BucketClickFill(b.dm, 212, 148); // view point (153, 137)
    EXPECT_EQ(b.Px(399, 299), kRed);
    EXPECT_EQ(b.Px(149, 150), kRed);
}

TEST(BucketFill, EditModeFillsThePageImageAndLeavesTheLayer) {
    FillBoard b(40, 40);
    b.Ring(10, 10, 30, 30, 2, kBlack);
    b.dm.EditImg = std::make_unique<TImg>(0, 0, 20, 20); // half the layer's size, transparent
    b.dm.EditImg->At(3, 3) = 0xFF00FF00;                 // opaque green under the ring's outside
    const std::vector<uint8_t> before = b.dm.LayerPixels;
    BucketClickFill(b.dm, 20, 20);
    EXPECT_EQ(b.dm.LayerPixels, before);
    EXPECT_EQ(b.dm.EditImg->At(10, 10), 0xFFFF0000u) << "inside";
    EXPECT_EQ(b.dm.EditImg->At(3, 3), 0xFF00FF00u) << "outside";
    EXPECT_EQ(b.dm.EditImg->At(5, 10), 0xFFFF0000u) << "the growth under the ring";
    EXPECT_EQ(b.dm.EditImg->At(4, 10), 0u) << "beyond the ring";
    // On the bucket's own colour the page image is cleared instead (the board picture here is
    // the page image, as the scene shows it).
    b.PaintPic(12, 12, 28, 28, 0xFFFF0000);
    BucketClickFill(b.dm, 20, 20);
    EXPECT_EQ(b.dm.LayerPixels, before);
    EXPECT_EQ(b.dm.EditImg->At(10, 10), 0u);
    EXPECT_EQ(b.dm.FillColor32, 0u);
}

TEST(BucketFill, SpiralOfSixteenMillionPixelsNeedsNoDeepStack) {
    // A one-pixel corridor winding inwards through walls of ink: every span of the fill leads to
    // the next, millions deep.
    const int n = 4000;
    FillBoard b(n, n, 400, 400);
    std::fill(b.dm.LayerPixels.begin(), b.dm.LayerPixels.end(), kBlack);
    int64_t carved = 0;
    auto carve = [&](int x, int y) {
        if (b.Px(x, y) != 0) ++carved;
        b.Px(x, y) = 0;
    };
    int x = 1, y = 1, l = 1, t = 1, r = n - 2, bottom = n - 2;
    carve(x, y);
    while (l <= r && t <= bottom) {
        while (x < r) carve(++x, y);
        while (y < bottom) carve(x, ++y);
        while (x > l) carve(--x, y);
        t += 2;
        if (t > bottom) break;
        while (y > t) carve(x, --y);
        l += 2;
        r -= 2;
        bottom -= 2;
    }
    std::vector<uint8_t> mask;
    TRect dirty;
    b.dm.BrushColor = 0xF0; // blue: the corridor is white and black walls stay
    EXPECT_EQ(b.Span(1, 1, mask, dirty), carved);
    EXPECT_EQ(b.Px(x, y), 0xF0) << "the innermost end";
    EXPECT_EQ(dirty, (TRect{1, 1, n - 1, n - 1}));
}

} // namespace
