// Lasso releases: the bucket's loop fill, snapped straight line and box, the straightness test,
// the magnifier's zoom and re-centring, and the scissors' click.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "board/BoardMouse.h"
#include "board/LassoStroke.h"
#include "imaging/ImageObjData.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/CommandQueue.h"
#include "tests/board/TestBoard.h"

namespace {

// The test is d2 = dx * dx + dy * dy against 32 * 32 = 1024, and the bound itself is outside: 31
// pixels give 961 and count as near, 32 pixels give exactly 1024 and do not.
TEST(LassoStroke, NearReleaseIsWithin32Pixels) {
    EXPECT_TRUE(IsNearRelease(100, 100, 131, 100));
    EXPECT_FALSE(IsNearRelease(100, 100, 132, 100));
    EXPECT_TRUE(IsNearRelease(100, 100, 122, 122)) << "d2 = 968";
    EXPECT_FALSE(IsNearRelease(100, 100, 123, 123)) << "d2 = 1058";
    // Each square here is 4e18 and their sum 8e18, which fits a signed 64-bit integer but not a
    // 32-bit one, so the distance has to be computed in a wider type than the coordinates.
    EXPECT_FALSE(IsNearRelease(0, 0, 2000000000, -2000000000)) << "no overflow";
}

// Only the angle is snapped: the free end lies 200 from the fixed point (10, 20), and the expected
// end keeps that radius. Negative angles round by nearness too, so -47 goes to -50, and 178 goes
// up to 180.
TEST(LassoStroke, LineAnglesSnapToTenDegrees) {
    struct Case {
        double degrees, snapped;
    };
    for (const Case& c : {Case{47, 50}, Case{44, 40}, Case{46, 50}, Case{-47, -50}, Case{3, 0}, Case{178, 180},
                          Case{93, 90}}) {
        const double a = c.degrees * std::numbers::pi / 180;
        double ex = 0, ey = 0;
        SnappedLineEnd(10, 20, 10 + 200 * std::cos(a), 20 + 200 * std::sin(a), ex, ey);
        const double b = c.snapped * std::numbers::pi / 180;
        EXPECT_NEAR(ex, 10 + 200 * std::cos(b), 1e-6) << c.degrees;
        EXPECT_NEAR(ey, 20 + 200 * std::sin(b), 1e-6) << c.degrees;
    }
}

TEST(LassoStroke, StraightnessLooksAtCorePixelsOnly) {
    const int w = 100, h = 60;
    // One byte per pixel, row by row. The stroke is a single row of core pixels at y = 30, from x
    // = 10 to 89, and it is measured against the line through (10, 30) at the given angle.
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (int x = 10; x < 90; ++x) mask[size_t(30) * w + x] = 0xC0;
    EXPECT_TRUE(IsStraightStroke(mask, w, h, 10, 30, 0));
    EXPECT_TRUE(IsStraightStroke(mask, w, h, 10, 30, std::numbers::pi)) << "either direction";
    mask[size_t(40) * w + 50] = 0xC0; // 10 from the line: still straight
    EXPECT_TRUE(IsStraightStroke(mask, w, h, 10, 30, 0));
    // This pixel is 15 rows off the line, beyond the ten allowed, but its value is one below the
    // core value 0xC0, so it must not count.
    mask[size_t(45) * w + 50] = 0xBF; // rim only
    EXPECT_TRUE(IsStraightStroke(mask, w, h, 10, 30, 0));
    mask[size_t(41) * w + 50] = 0xC0; // 11 away
    EXPECT_FALSE(IsStraightStroke(mask, w, h, 10, 30, 0));
    EXPECT_FALSE(IsStraightStroke(mask, w, h + 1, 10, 30, 0)) << "a mask too small is no stroke";
}

TEST(LassoStroke, RegionFillStopsAtTheLoop) {
    const int w = 40, h = 30;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    // Draws the closed outline of a square from (10, 10) to (20, 20), 11 pixels a side. The
    // corners are written twice with the same value.
    for (int i = 10; i <= 20; ++i) {
        mask[size_t(10) * w + i] = mask[size_t(20) * w + i] = 0xC0;
        mask[size_t(i) * w + 10] = mask[size_t(i) * w + 20] = 0xC0;
    }
    mask[size_t(5) * w + 5] = 0x70; // soft rim outside: reached
    // The fill is seeded outside the loop and returns the number of pixels reached: 1200 in all
    // less the 121 of the outline and its inside, which makes 1079.
    const int64_t reached = FillMaskRows(mask, w, h, 0, 0);
    EXPECT_EQ(reached, int64_t(w) * h - 11 * 11);
    EXPECT_EQ(mask[size_t(15) * w + 15] & 3, 0) << "inside";
    EXPECT_EQ(mask[size_t(10) * w + 15], 0xC0) << "the line";
    // Reached pixels are marked in their two lowest bits while the rest of the value stays: 0x70
    // becomes 0x73.
    EXPECT_EQ(mask[size_t(5) * w + 5], 0x73);
    // The seed already carries the mark from the first run, so a repeated fill counts nothing. A
    // seed outside the mask also returns 0.
    EXPECT_EQ(FillMaskRows(mask, w, h, 0, 0), 0) << "nothing left to reach";
    EXPECT_EQ(FillMaskRows(mask, w, h, -1, 0), 0);
}

TEST(LassoStroke, ZoomFractionAndView) {
    const TRect view{0, 0, 800, 600};
    // The fraction is the larger of width over view width and height over view height: 100 / 800 =
    // 0.125 wins over 50 / 600 = 0.083.
    EXPECT_DOUBLE_EQ(ZoomFraction(view, 100, 50, 800, 600), 0.125);
    EXPECT_DOUBLE_EQ(ZoomFraction(view, 10, 5, 800, 600), 0.1) << "never below 0.1";
    EXPECT_DOUBLE_EQ(ZoomFraction(view, 80, 300, 800, 600), 0.5) << "the larger axis";
    // An eighth of 800 x 600 is 100 x 75. Around (400, 300) the rows run from 262.5 to 337.5, and
    // both ends round up to 263 and 338.
    EXPECT_EQ(ZoomViewRect(view, 0.125, 400, 300, 800, 600), (TRect{350, 263, 450, 338}));
    // Around (10, 590) the view would span -40..60 and 552.5..627.5. It is shifted back onto the
    // board with its size kept, not cut off.
    EXPECT_EQ(ZoomViewRect(view, 0.125, 10, 590, 800, 600), (TRect{0, 525, 100, 600})) << "kept inside";
    // From a zoomed view the centre is mapped through the view.
    EXPECT_EQ(ZoomViewRect(TRect{400, 300, 800, 600}, 0.25, 400, 300, 800, 600), (TRect{500, 375, 700, 525}));
    // A click moves the centre half-way.
    EXPECT_EQ(PanViewHalfway(TRect{0, 0, 400, 300}, 600, 150, 800, 600), (TRect{50, 0, 450, 300}));
    // The click pulls the centre from (600, 450) towards the corner, but the view already touches
    // the right and bottom edges, so the shift back inside leaves it where it was.
    EXPECT_EQ(PanViewHalfway(TRect{400, 300, 800, 600}, 799, 599, 800, 600), (TRect{400, 300, 800, 600}));
}

// ---- on a board ----

constexpr int kW = 800, kH = 600;
// Stands in for the main form and keeps the posted commands in order, so that a test can see what
// a tool asked for. The third argument is dropped.
struct Recorder : TMainFormServices {
    std::vector<std::pair<int, void*>> Commands;
    void PostCommand(int command, void* data, int64_t) override { Commands.push_back({command, data}); }
};

// An 800 x 600 board with every pen slot from 1 to 5 set to the same bucket and colour, and a
// recorder installed as the main form. Strokes go through the mouse handlers, so the tests cover
// the whole path from press to release.
struct Board {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    Recorder form;
    Board() {
        SetUpTestBoard(root, dm, kW, kH);
        for (int p = 1; p <= 5; ++p) {
            dm.PenType[p] = 11; // buckets
            dm.PenColor[p] = 0x0000FF;
        }
        InstallMainForm(&form);
    }
    // The installed form is a member of this object, so it is taken out before the member dies;
    // the board mode belongs to the application and would otherwise carry over into the next test.
    ~Board() {
        InstallMainForm(nullptr);
        App().BoardMode = 0;
    }
    // A copy would run the destructor a second time and uninstall the form under a board still in
    // use.
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    // Sets the previous tool along with the current one, so nothing from an earlier tool is left.
    // Call it again before each further stroke that needs the tool, since a release may switch to
    // the arrow.
    void Tool(int tool) {
        dm.FToolBtnIndex = tool;
        dm.PrevTool = tool;
    }
    // Hovers to the first point without a button, presses there, drags through the remaining
    // points and releases at the last. A path of one point is therefore a plain click; an empty
    // path is not allowed, as the first point is read unchecked.
    void Stroke(const std::vector<std::pair<int, int>>& path) {
        dm.BoardMouseMove(path[0].first, path[0].second, 0, nullptr);
        dm.BoardMouseDown(path[0].first, path[0].second, 1, nullptr);
        for (size_t i = 1; i < path.size(); ++i) dm.BoardMouseMove(path[i].first, path[i].second, 1, nullptr);
        dm.BoardMouseUp(path.back().first, path.back().second, 1, nullptr);
    }
    // Reads the drawing layer, stored row by row, without a bounds check: x must be in 0..799 and
    // y in 0..599.
    uint8_t Px(int x, int y) const { return dm.LayerPixels[size_t(y) * kW + size_t(x)]; }
    uint8_t Ink() const { return TQVExeDM::ColorToDrawPixel(0x0000FF); }
};

// Returns steps + 1 points including both ends, so joined lines repeat their corner point. Steps
// must not be 0, as it is the divisor.
std::vector<std::pair<int, int>> Line(int x0, int y0, int x1, int y1, int steps) {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i <= steps; ++i) p.push_back({x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps});
    return p;
}

TEST(LassoStroke, BucketLoopClosedNearTheStartFillsItsInside) {
    Board b;
    b.Tool(tbPen0);
    auto path = Line(100, 100, 300, 100, 20);
    for (auto p : Line(300, 100, 300, 300, 20)) path.push_back(p);
    for (auto p : Line(300, 300, 100, 300, 20)) path.push_back(p);
    // The last point is (100, 120). Its distance of 20 is below 32, so the release counts as
    // closing the loop although the path leaves a gap in the left side.
    for (auto p : Line(100, 300, 100, 120, 18)) path.push_back(p); // released 20 pixels from the start
    b.Stroke(path);
    EXPECT_EQ(b.Px(200, 200), b.Ink()) << "inside";
    EXPECT_EQ(b.Px(100, 200), b.Ink()) << "on the line";
    EXPECT_EQ(b.Px(50, 50), 0) << "outside";
    EXPECT_EQ(b.Px(400, 200), 0) << "outside";
    EXPECT_TRUE(b.dm.LayerModified);
    EXPECT_TRUE(b.dm.StrokeMask.empty());
}

TEST(LassoStroke, BucketLineAt47DegreesLandsAt50) {
    Board b;
    b.Tool(tbPen0);
    const double a = 47 * std::numbers::pi / 180;
    // Truncation gives the end (304, 319), whose angle is still about 47 degrees and so snaps to
    // 50.
    const int ex = 100 + int(300 * std::cos(a)), ey = 100 + int(300 * std::sin(a));
    b.Stroke(Line(100, 100, ex, ey, 30));
    const double s = 50 * std::numbers::pi / 180;
    for (int d : {50, 150, 280}) {
        const int x = 100 + int(std::lround(d * std::cos(s))), y = 100 + int(std::lround(d * std::sin(s)));
        EXPECT_EQ(b.Px(x, y), b.Ink()) << "on the 50-degree line at " << d;
    }
    // At 280 pixels from the start the 47 and 50 degree lines are about 15 pixels apart, enough to
    // tell them apart here.
    const int x = 100 + int(std::lround(280 * std::cos(a))), y = 100 + int(std::lround(280 * std::sin(a)));
    EXPECT_EQ(b.Px(x, y), 0) << "not on the 47-degree path";
}

TEST(LassoStroke, BucketDragThatIsNoLineFillsItsBox) {
    Board b;
    b.Tool(tbPen0);
    // The release at (300, 250) is 250 pixels from the start, and the corner at (300, 100) lies
    // 120 pixels off the straight line between them, so both the loop and the line test fail.
    auto path = Line(100, 100, 300, 100, 20); // an L: neither a loop nor a line
    for (auto p : Line(300, 100, 300, 250, 15)) path.push_back(p);
    b.Stroke(path);
    // This point is inside the box but far from both arms of the L, so only the box fill can ink
    // it.
    EXPECT_EQ(b.Px(150, 200), b.Ink());
    EXPECT_EQ(b.Px(299, 249), b.Ink());
    EXPECT_EQ(b.Px(50, 200), 0);
    EXPECT_EQ(b.Px(150, 270), 0);
}

TEST(LassoStroke, MagnifierZoomsIntoTheLassoAndClicksReturnToTheArrow) {
    Board b;
    b.Tool(tbZoom);
    auto path = Line(350, 275, 450, 275, 10);
    for (auto p : Line(450, 275, 450, 325, 5)) path.push_back(p);
    b.Stroke(path); // a box of 100 x 50
    EXPECT_EQ(b.dm.ViewRect, (TRect{350, 263, 450, 338})) << "100 pixels fill the width";
    EXPECT_TRUE(b.dm.Zoomed());
    // Zoomed, a click at the right edge moves the view half-way there.
    const TRect before = b.dm.ViewRect;
    // Screen x 700 maps through the view to 350 + 700 / 8 = 437.5, right of the centre at 400, so
    // the left edge must grow while the width stays.
    b.Stroke({{700, 300}});
    EXPECT_EQ(RectWidth(b.dm.ViewRect), RectWidth(before));
    EXPECT_GT(b.dm.ViewRect.Left, before.Left);
    // Unzoomed, a lasso smaller than 5 pixels takes the arrow and zooms nothing.
    Board c;
    c.Tool(tbZoom);
    c.Stroke({{300, 300}, {302, 302}});
    EXPECT_FALSE(c.dm.Zoomed());
    EXPECT_EQ(c.dm.FToolBtnIndex, tbArrow);
}

TEST(LassoStroke, ScissorsClickOpensTheEditPanelAndLassosHandOn) {
    InstallImageObjKind();
    Board b;
    b.Tool(tbCutter);
    // A drag of only three pixels each way still counts as a click, which posts the panel command
    // instead of cutting.
    b.Stroke({{200, 200}, {203, 203}});
    ASSERT_FALSE(b.form.Commands.empty());
    EXPECT_EQ(b.form.Commands.back().first, mcObjEditPanel);
    EXPECT_TRUE(b.root.Children.empty()) << "a click cuts nothing";
    // Released far from its start, the stroke's box is cut into a new part, and the arrow
    // becomes the current tool.
    b.Tool(tbCutter);
    b.Stroke(Line(100, 100, 400, 300, 20));
    EXPECT_EQ(b.root.Children.size(), 1u);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
}

TEST(LassoStroke, FillColoursMatchWithinSevenPerChannel) {
    struct Case {
        uint32_t a, b;
        bool match;
    };
    // The limit holds for each channel by itself, alpha included: 0x20 to 0x27 matches, 0x20 to
    // 0x28 does not, and alpha 0xF8 matches 0xFF. Two fully transparent colours match whatever
    // their other channels say.
    for (const Case& c : {Case{0xFF102030, 0xFF102030, true}, Case{0xFF102030, 0xFF172030, true},
                          Case{0xFF102030, 0xFF182030, false}, Case{0xFF102030, 0xFF102037, true},
                          Case{0xFF102030, 0xFF102038, false}, Case{0x00FFFFFF, 0x00000000, true},
                          Case{0xF8000000, 0xFF000000, true}, Case{0xF7000000, 0xFF000000, false}})
        EXPECT_EQ(IsFillColorMatch(c.a, c.b), c.match) << std::hex << c.a << " " << c.b;
}

TEST(LassoStroke, DilationGrowsTwoPixelsWithoutTheCorners) {
    const int w = 11, h = 11;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    mask[size_t(5) * w + 5] = 255;
    mask[size_t(1) * w + 1] = 255; // too near the edge to spread
    DilateFillMask(mask, w, h);
    int grown = 0;
    for (uint8_t m : mask) grown += m == 0x80;
    // A 5 x 5 square has 25 pixels; less its four corners and the source pixel, which is not
    // counted because it does not become 0x80, that leaves 20. Any spread from (1, 1) would raise
    // the count.
    EXPECT_EQ(grown, 20);
    EXPECT_EQ(mask[size_t(3) * w + 3], 0) << "corner of the square";
    EXPECT_EQ(mask[size_t(3) * w + 4], 0x80);
    EXPECT_EQ(mask[size_t(5) * w + 7], 0x80);
    EXPECT_EQ(mask[size_t(5) * w + 8], 0);
}

TEST(LassoStroke, BucketClickFillsTheAreaAndClearsItsOwnColour) {
    Board b;
    b.Tool(tbPen0);
    // An opaque black ring around (100..200) x (100..200).
    const uint8_t black = TQVExeDM::ColorToDrawPixel(0);
    // The ring is three pixels thick, at 100..102 and 198..200 on both axes, so its inside runs
    // from 103 to 197.
    for (int i = 100; i <= 200; ++i)
        for (int t = 0; t < 3; ++t) {
            b.dm.LayerPixels[size_t(100 + t) * kW + i] = b.dm.LayerPixels[size_t(198 + t) * kW + i] = black;
            b.dm.LayerPixels[size_t(i) * kW + 100 + t] = b.dm.LayerPixels[size_t(i) * kW + 198 + t] = black;
        }
    b.dm.LayerPixels[size_t(150) * kW + 104] = 0x40; // a soft pixel beside the ring inside
    b.Stroke({{150, 150}});
    EXPECT_EQ(b.Px(150, 150), b.Ink());
    EXPECT_EQ(b.Px(103, 103), b.Ink());
    EXPECT_EQ(b.Px(101, 150), black) << "the ring's opaque pixels stay";
    EXPECT_EQ(b.Px(50, 50), 0) << "outside the ring";
    // The soft pixel takes the ink with both top bits set instead of keeping its 0x40, so no pale
    // seam stays beside the ring.
    EXPECT_EQ(b.Px(104, 150), b.Ink() | 0xC0);
    // A click on the bucket's own colour clears it.
    b.Tool(tbPen0);
    b.Stroke({{150, 150}});
    EXPECT_EQ(b.Px(150, 150), 0);
    EXPECT_EQ(b.Px(101, 150), black);
    // A click on the empty board fills all of it.
    Board c;
    c.Tool(tbPen0);
    c.Stroke({{300, 300}});
    EXPECT_EQ(c.Px(0, 0), c.Ink());
    EXPECT_EQ(c.Px(kW - 1, kH - 1), c.Ink());
}

} // namespace
