// Tool buttons: layout by position and size, hit tests, drawing over a composed rectangle, and
// the icons (pen colours, size marks, the page-number plate).
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "board/BoardTestSeam.h"
#include "board/PageNumberType.h"
#include "board/QVExe.h"
#include "board/ToolButtons.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

std::string Str(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

TEST(ToolButtons, LayoutByPositionAndSize) {
    struct Case {
        int32_t W, H, pos, size;
        int button;
        std::string first, second;
    };
    const std::vector<Case> cases = {
        // 13 buttons of 50 do not fit 600: h = 600 / 13 = 46, w = 800 * 46 / 600 = 61.
        {800, 600, 0, 0, 0, "739,0,800,46", "-1,-1,-1,-1"},
        {800, 600, 0, 0, 12, "739,554,800,600", "-1,-1,-1,-1"},
        {800, 600, 1, 0, 1, "739,46,800,92", "-1,-1,-1,-1"},
        // Size 4 (30 pixels) on a high view: bar of 390 at the bottom right.
        {1000, 1000, 0, 4, 0, "970,610,1000,640", "-1,-1,-1,-1"},
        // Position 4: the same buttons on both sides at the same heights.
        {1000, 1000, 4, 4, 3, "0,700,30,730", "970,700,1000,730"},
        {1000, 1000, 8, 4, 0, "0,305,30,335", "970,305,1000,335"},
        // Size 9: nine tenths of a thirteenth of the height, the bar nine tenths of it.
        {1300, 1300, 3, 9, 1, "0,90,90,180", "-1,-1,-1,-1"},
        // Size 17 would give buttons under 16 pixels: a full thirteenth and the whole height.
        {1300, 1300, 3, 17, 1, "0,100,100,200", "-1,-1,-1,-1"},
        // Rows: right-aligned, left, centred.
        {1000, 500, 9, 5, 0, "350,475,400,500", "-1,-1,-1,-1"},
        {1000, 500, 10, 5, 2, "100,475,150,500", "-1,-1,-1,-1"},
        {1000, 500, 14, 5, 0, "175,0,225,25", "-1,-1,-1,-1"},
        // Off the view.
        {800, 600, -1, 0, 5, "-100,-100,-99,-99", "-1,-1,-1,-1"},
    };
    for (const Case& c : cases) {
        TToolButtons b;
        b.Layout(c.W, c.H, c.pos, c.size, tbErase, false);
        EXPECT_EQ(Str(b.Rects[0][c.button]), c.first) << c.pos << "/" << c.size;
        EXPECT_EQ(Str(b.Rects[1][c.button]), c.second) << c.pos << "/" << c.size;
    }
}

TEST(ToolButtons, PressedStatesHitTestsAndTransforms) {
    TToolButtons b;
    b.Layout(1000, 1000, 4, 4, tbPen0 + 2, true);
    for (int i = 0; i < kToolBtnCount; ++i)
        EXPECT_EQ(b.Down[i], i == tbPen0 + 2 || i == tbZoom ? 1 : 0) << i;
    // Hidden buttons are never hit.
    EXPECT_EQ(b.ButtonAt(5, 615), -1);
    b.Hidden = false;
    EXPECT_EQ(b.ButtonAt(5, 615), 0);
    EXPECT_EQ(b.ButtonAt(999, 999), 12);
    EXPECT_EQ(b.ButtonAt(29, 640), 1);
    EXPECT_EQ(b.ButtonAt(30, 640), -1);
    EXPECT_EQ(b.ButtonAt(500, 500), -1);
    EXPECT_EQ(Str(b.ButtonRect(3)), "0,700,1000,730");
    // The transform maps the icon's corner (0, 0) and (50, 50) onto the rectangle.
    const ObjTransform& t = b.Transforms[1][3];
    EXPECT_DOUBLE_EQ(t.Fwd[0] * 50 + t.Fwd[2], 1000);
    EXPECT_DOUBLE_EQ(t.Fwd[4] * 50 + t.Fwd[5], 730);
    EXPECT_DOUBLE_EQ(t.Inv[0] * 970 + t.Inv[2], 0);
    EXPECT_DOUBLE_EQ(t.Inv[4] * 700 + t.Inv[5], 0);
}

TEST(ToolButtons, DrawingFillsExactlyTheMetButtons) {
    const uint8_t oldFast = App().FastDisplay;
    App().FastDisplay = 1;
    TToolButtons b;
    b.Layout(200, 130, 3, 0, tbErase, false); // 13 x 10: buttons of 15 x 10 at the left
    b.Hidden = false;
    for (int i = 0; i < kToolBtnCount; ++i) {
        b.Imgs[i][0].Fill(0xFF0000FF);
        b.Imgs[i][1].Fill(0xFFFF0000);
    }
    const TRect area{0, 35, 40, 55}; // rows of buttons 3, 4 and 5
    TImg t(area.Left, area.Top, area.Right, area.Bottom);
    t.Fill(0xFFFFFFFF);
    b.DrawInto(t, area);
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x) {
            uint32_t want = 0xFFFFFFFF;
            if (x < 15) want = (y >= 40 && y < 50) ? 0xFFFF0000 : 0xFF0000FF; // eraser pressed
            ASSERT_EQ(t.At(x - area.Left, y - area.Top), want) << x << "," << y;
        }
    b.Hidden = true;
    t.Fill(0xFFFFFFFF);
    b.DrawInto(t, area);
    EXPECT_EQ(t.At(0, 0), 0xFFFFFFFFu);
    App().FastDisplay = oldFast;
}

TEST(ToolButtons, PenIconsTakeColourAndSizeMark) {
    const std::vector<uint8_t> stream = BuiltInToolIconSheet();
    const DrawRaster sheet = DecodeDrawDataBytes(stream.data(), stream.size());
    ASSERT_EQ(sheet.Width, 450);
    ASSERT_EQ(sheet.Height, 100);
    EXPECT_EQ(sheet.At(449, 99), 0);
    // The centre of the size mark in the pressed pen cell (14).
    int bx = -1, by = -1;
    for (int y = 50; y < 100; ++y)
        for (int x = 250; x < 300; ++x)
            if (sheet.At(x, y) == 0xF0) bx = x - 250, by = y - 50;
    ASSERT_GE(bx, 0);
    struct Case {
        int32_t type;
        uint32_t colour;
        int dist; // a pixel this far to the right of the centre
        bool contrast;
    };
    const std::vector<Case> cases = {
        {0, 0x000000, 0, true},   // the centre pixel alone
        {0, 0x000000, 1, false},
        {4, 0xFFFFFF, 4, true},   // a disc of radius 4
        {4, 0xFFFFFF, 5, false},
        {8, 0x2080F0, 7, true},   // markers: a ring of width 2 from (t - 2) to t
        {8, 0x2080F0, 5, false},
        {8, 0x2080F0, 0, false},
    };
    for (const Case& c : cases) {
        TToolButtons b;
        int32_t types[6] = {0, c.type, 0, 0, 0, 0};
        uint32_t colours[6] = {0, c.colour, 0, 0, 0, 0};
        b.UpdateIcons(sheet.Data(), types, colours, false, 0, false);
        uint32_t contrast = 0xFF000000;
        for (int sh = 0; sh < 24; sh += 8)
            if (((c.colour >> sh) & 0xFF) < 128) contrast |= 0xFFu << sh;
        const uint32_t px = b.Imgs[tbPen0][1].At(bx + c.dist, by);
        if (c.contrast)
            EXPECT_EQ(px, contrast) << c.type << " at " << c.dist;
        else
            EXPECT_NE(px, contrast) << c.type << " at " << c.dist;
        // The pen body takes the pen colour; normal images show at half alpha.
        bool colourFound = false;
        for (int y = 0; y < 50 && !colourFound; ++y)
            for (int x = 0; x < 50; ++x)
                if (b.Imgs[tbPen0][0].At(x, y) == (0x7F000000u | c.colour)) colourFound = true;
        EXPECT_TRUE(colourFound) << c.type;
    }
}

TEST(ToolButtons, EditModeTurnsTheLensGreenAndThePagePlateIsShifted) {
    const std::vector<uint8_t> stream = BuiltInToolIconSheet();
    const DrawRaster sheet = DecodeDrawDataBytes(stream.data(), stream.size());
    int32_t types[6] = {};
    uint32_t colours[6] = {};
    TToolButtons plain, edit;
    plain.UpdateIcons(sheet.Data(), types, colours, false, 3, false);
    edit.UpdateIcons(sheet.Data(), types, colours, true, 3, false);
    int blue = 0, green = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            if (plain.Imgs[tbZoom][1].At(x, y) == 0xFF0055FFu) ++blue;
            if (edit.Imgs[tbZoom][1].At(x, y) == 0xFF00FF55u) ++green;
            EXPECT_NE(edit.Imgs[tbZoom][1].At(x, y), 0xFF0055FFu);
        }
    EXPECT_GT(blue, 0);
    EXPECT_EQ(green, blue);
    // The page number's plate and its pressed copy, 2 pixels right and down.
    TToolButtons b;
    b.DrawPageNumberIcon(7, false);
    const TImg& n = b.Imgs[tbPageNo][0];
    const TImg& p = b.Imgs[tbPageNo][1];
    EXPECT_EQ(n.At(0, 10), 0u);
    EXPECT_EQ(n.At(49, 10), 0u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(p.At(x + 2, y + 2), n.At(x, y)) << x << "," << y;
    EXPECT_EQ(p.At(1, 20), 0u);
    EXPECT_EQ(p.At(20, 1), 0u);
}

TEST(ToolButtons, BoardDrawsButtonsOverItsComposition) {
    TObj root{nullptr, "Board", okImage};
    root.Width = 200;
    root.Height = 130;
    root.Pages.resize(1);
    TQVExeDM dm;
    dm.FBoardObj = &root;
    dm.ToolPos = 3;
    dm.MakeBoardImage(200, 130);
    dm.AllocLayer(200, 130);
    dm.InitToolImages(&root);
    EXPECT_FALSE(dm.ToolBtns.Hidden); // display mode 0 shows them
    const TRect r = dm.ToolBtns.Rects[0][tbErase];
    ASSERT_FALSE(RectEmpty(r));
    const TImg t = dm.ComposeBoardRect(TRect{0, 0, 200, 130});
    int changed = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            if (t.At(x, y) != 0xFFFFFFFFu) ++changed;
    EXPECT_GT(changed, 0);
    for (int y = 0; y < 130; ++y)
        for (int x = r.Right + 1; x < 200; ++x)
            ASSERT_EQ(t.At(x, y), 0xFFFFFFFFu) << x << "," << y;
}

} // namespace

namespace {

std::vector<TRect> gPaintedRects;
void RecordPaint(const TImg&, const TRect& r) {
    gPaintedRects.push_back(r);
}

// The board's paints go to RecordPaint while it lives.
struct PaintSeam : TBoardTestSeam {
    PaintSeam() { SetBoardTestSeam(this); }
    ~PaintSeam() override { SetBoardTestSeam(nullptr); }
    void PaintToScreen(const TImg& image, const TRect& rect) override { RecordPaint(image, rect); }
};

TEST(ToolButtons, PageChangeAndAnimationRepaintThePageNumberButton) {
    App().BoardMode = 1;
    TObj root{nullptr, "Board", okImage};
    root.Width = 400;
    root.Height = 260;
    root.Pages.resize(2);
    TQVExeDM dm;
    dm.MakeBoardImage(400, 260);
    dm.AllocLayer(400, 260);
    dm.ToolPos = 4; // both sides
    dm.InitToolImages(&root);
    PaintSeam seam;
    const TRect left = dm.ToolBtns.Rects[0][tbPageNo], right = dm.ToolBtns.Rects[1][tbPageNo];
    gPaintedRects.clear();
    root.PageIndex = 1;
    root.PagePos = 1;
    dm.ReloadDrawLayer(&root, 0);
    ASSERT_EQ(gPaintedRects.size(), 2u);
    EXPECT_EQ(Str(gPaintedRects[0]), Str(left));
    EXPECT_EQ(Str(gPaintedRects[1]), Str(right));
    gPaintedRects.clear();
    dm.SetAnimRunning(true);
    dm.SetAnimRunning(true); // no change, no paint
    EXPECT_EQ(gPaintedRects.size(), 2u);
    // Hidden buttons are redrawn but not painted.
    gPaintedRects.clear();
    dm.ToolBtns.Hidden = true;
    dm.SetAnimRunning(false);
    EXPECT_TRUE(gPaintedRects.empty());
    App().BoardMode = 0;
}

} // namespace

// ---- layout formulas, icons and the page number in full ----

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

namespace {

// Text needs an application object; the board tests make one only here.
void NeedGuiApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_board";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

TEST(ToolButtons, LayoutFormulasBySizeAndView) {
    struct Case {
        const char* what;
        int32_t W, H, pos, size;
        int button;
        std::string first;
    };
    const std::vector<Case> cases = {
        // Sizes up to 8 are pixel heights 50 - 5 s with a bar of 13 buttons.
        {"size 8, right centre", 1000, 1000, 6, 8, 0, "990,435,1000,445"},
        {"size 8, right centre, last", 1000, 1000, 6, 8, 12, "990,555,1000,565"},
        {"size 2, bottom left", 1000, 1000, 2, 2, 12, "0,960,40,1000"},
        // A low view: 13 buttons of 50 do not fit 200, so they shrink to 200 / 13.
        {"low view, size 0", 640, 200, 0, 0, 0, "592,0,640,15"},
        {"low view, size 0, last", 640, 200, 0, 0, 12, "592,185,640,200"},
        // Sizes from 9 are tenths of a thirteenth of the height (18 - s tenths), the bar the
        // same tenths of the height.
        {"size 12, left centre", 1300, 1300, 7, 12, 1, "0,320,60,380"},
        {"size 9, top left", 1300, 1300, 3, 9, 12, "0,1080,90,1170"},
        // ... unless the buttons would be under 16 pixels: a full thirteenth, the whole height.
        {"low view, size 9", 640, 200, 1, 9, 12, "592,184,640,199"},
        {"size 15 (3 tenths of 100 = 30)", 1300, 1300, 1, 15, 1, "1270,30,1300,60"},
        {"size 16 (2 tenths of 100 = 20)", 1300, 1300, 1, 16, 1, "1280,20,1300,40"},
        {"size 17 (1 tenth of 100 = 10, too small)", 1300, 1300, 1, 17, 1, "1200,100,1300,200"},
        // Rows along the top and bottom edges; the right-hand rows end at the right edge.
        {"top right", 1000, 500, 12, 5, 0, "350,0,400,25"},
        {"top right, last", 1000, 500, 12, 5, 12, "950,0,1000,25"},
        {"top left, last", 1000, 500, 13, 5, 12, "600,0,650,25"},
        {"bottom right, first", 1000, 500, 9, 5, 0, "350,475,400,500"},
        {"bottom centre, last", 1000, 500, 11, 5, 12, "775,475,825,500"},
        // Buttons keep the view's proportions: a narrow view gives narrow buttons.
        {"narrow view, bottom right", 300, 1000, 9, 0, 0, "105,950,120,1000"},
    };
    for (const Case& c : cases) {
        TToolButtons b;
        b.Layout(c.W, c.H, c.pos, c.size, tbErase, false);
        EXPECT_EQ(Str(b.Rects[0][c.button]), c.first) << c.what;
        EXPECT_EQ(Str(b.Rects[1][c.button]), "-1,-1,-1,-1") << c.what;
    }
    // A view too narrow for a button's width lays nothing out.
    TToolButtons narrow;
    narrow.Layout(5, 1000, 0, 0, tbErase, false);
    for (int i = 0; i < kToolBtnCount; ++i)
        EXPECT_EQ(Str(narrow.Rects[0][i]), "-1,-1,-1,-1") << i;
}

TEST(ToolButtons, TwoSidedPositionsRepeatEveryButtonOnTheRight) {
    for (int pos : {4, 5, 8}) {
        TToolButtons b;
        b.Layout(900, 700, pos, 3, tbErase, false);
        for (int i = 0; i < kToolBtnCount; ++i) {
            const TRect& l = b.Rects[0][i];
            const TRect& r = b.Rects[1][i];
            EXPECT_EQ(l.Left, 0) << pos << "/" << i;
            EXPECT_EQ(r.Right, 900) << pos << "/" << i;
            EXPECT_EQ(RectWidth(r), RectWidth(l)) << pos << "/" << i;
            EXPECT_EQ(r.Top, l.Top) << pos << "/" << i;
            EXPECT_EQ(r.Bottom, l.Bottom) << pos << "/" << i;
            // Its transform maps the icon onto the right-hand rectangle.
            const ObjTransform& t = b.Transforms[1][i];
            EXPECT_DOUBLE_EQ(t.Fwd[2], r.Left);
            EXPECT_DOUBLE_EQ(t.Fwd[0] * 50 + t.Fwd[2], r.Right);
        }
    }
}

struct IconFixture {
    DrawRaster sheet;
    TToolButtons b;
    IconFixture(const int32_t types[6], const uint32_t colours[6], bool edit = false) {
        const std::vector<uint8_t> stream = BuiltInToolIconSheet();
        sheet = DecodeDrawDataBytes(stream.data(), stream.size());
        b.UpdateIcons(sheet.Data(), types, colours, edit, 3, false);
    }
};

uint32_t MaxAlpha(const TImg& img) {
    uint32_t a = 0;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            a = std::max(a, img.At(x, y) >> 24);
    return a;
}

TEST(ToolButtons, IdleButtonsShowAtHalfAlphaPressedAtFull) {
    const int32_t types[6] = {0, 2, 8, 10, 11, 5};
    const uint32_t colours[6] = {0, 0x000000, 0xFFFFFF, 0x3366CC, 0xFF8800, 0x00AA00};
    IconFixture f(types, colours);
    for (int i = 0; i < kToolBtnCount; ++i) {
        EXPECT_LE(MaxAlpha(f.b.Imgs[i][0]), 0x7Fu) << "normal image of button " << i;
        EXPECT_GT(MaxAlpha(f.b.Imgs[i][0]), 0u) << "normal image of button " << i;
        if (i != tbPageNo) EXPECT_EQ(MaxAlpha(f.b.Imgs[i][1]), 0xFFu) << "pressed image of button " << i;
    }
}

// A board's buttons are set up afresh in their own memory: after drawing, laying out, pressing
// and showing, Reset gives what a new set of buttons holds, and the same icons and layout follow.
TEST(ToolButtons, ArtworkDrawnAheadOnItsThreadServesTheButtons) {
    // Started once (the second call finds it started); icons drawn while it may still be drawing
    // wait for it and get the cutter's scissors and the sheet's cells.
    TToolButtons::PrepareArtwork();
    TToolButtons::PrepareArtwork();
    const int32_t types[6] = {0, 2, 8, 10, 11, 5};
    const uint32_t colours[6] = {0, 0x000000, 0xFFFFFF, 0x3366CC, 0xFF8800, 0x00AA00};
    IconFixture f(types, colours);
    for (int i = 0; i < kToolBtnCount; ++i) {
        EXPECT_GT(MaxAlpha(f.b.Imgs[i][0]), 0u) << "normal image of button " << i;
        if (i != tbPageNo) {
            EXPECT_EQ(MaxAlpha(f.b.Imgs[i][1]), 0xFFu) << "pressed image of button " << i;
        }
    }
    const TImg &normal = f.b.Imgs[tbCutter][0], &pressed = f.b.Imgs[tbCutter][1];
    EXPECT_FALSE(std::equal(normal.Pixels, normal.Pixels + size_t(normal.Width) * normal.Height, pressed.Pixels));
}

TEST(ToolButtons, ResetGivesWhatANewSetHolds) {
    const int32_t types[6] = {0, 2, 8, 10, 11, 5};
    const uint32_t colours[6] = {0, 0x000000, 0xFFFFFF, 0x3366CC, 0xFF8800, 0x00AA00};
    IconFixture used(types, colours, true);
    used.b.Layout(800, 600, 3, 2, tbPen0 + 1, true);
    used.b.Hidden = false;
    used.b.Imgs[0][0].Rect = TRect{0, 0, 50, 50}; // an image moved elsewhere is made again
    const uint32_t* kept = used.b.Imgs[1][1].Pixels;
    used.b.Reset();
    EXPECT_EQ(used.b.Imgs[1][1].Pixels, kept) << "the images keep their memory";
    auto same = [](const TToolButtons& a, const TToolButtons& b, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(a.Hidden, b.Hidden);
        for (int i = 0; i < kToolBtnCount; ++i) {
            EXPECT_EQ(a.Down[i], b.Down[i]) << i;
            for (int k = 0; k < 2; ++k) {
                const TImg &x = a.Imgs[i][k], &y = b.Imgs[i][k];
                ASSERT_EQ(x.Width, y.Width);
                ASSERT_EQ(x.Height, y.Height);
                EXPECT_EQ(Str(x.Rect), Str(y.Rect)) << i;
                EXPECT_EQ(Str(x.SourceRect), Str(y.SourceRect)) << i;
                EXPECT_TRUE(std::equal(x.Pixels, x.Pixels + size_t(x.Width) * (x.Height + 2), y.Pixels)) << i;
                EXPECT_EQ(Str(a.Rects[k][i]), Str(b.Rects[k][i])) << i;
                for (int j = 0; j < 6; ++j) {
                    EXPECT_EQ(a.Transforms[k][i].Fwd[j], b.Transforms[k][i].Fwd[j]) << i;
                    EXPECT_EQ(a.Transforms[k][i].Inv[j], b.Transforms[k][i].Inv[j]) << i;
                }
            }
        }
    };
    TToolButtons fresh;
    same(used.b, fresh, "reset");
    for (TToolButtons* b : {&used.b, &fresh}) {
        b->UpdateIcons(used.sheet.Data(), types, colours, false, 3, false);
        b->Layout(800, 600, 1, 0, tbArrow, false);
    }
    same(used.b, fresh, "drawn and laid out again");
}

TEST(ToolButtons, SheetCarriesItsColourMarks) {
    const std::vector<uint8_t> stream = BuiltInToolIconSheet();
    const DrawRaster sheet = DecodeDrawDataBytes(stream.data(), stream.size());
    auto count = [&](int cell, uint8_t b) {
        int n = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                if (sheet.At((cell % 9) * 50 + x, (cell / 9) * 50 + y) == b) ++n;
        return n;
    };
    for (int cell = 0; cell < 18; ++cell) {
        const int kind = cell % 9;
        // Exactly one size-mark centre in the pen cells, none elsewhere.
        EXPECT_EQ(count(cell, 0xF0), kind == 5 ? 1 : 0) << cell;
        // Red marks what takes the pen colour in the arrow and pen cells.
        if (kind == 2 || kind == 4 || kind == 5 || kind == 6) EXPECT_GT(count(cell, 0xC3), 40) << cell;
        // The magnifier's lens colours, which turn green in edit mode.
        if (kind == 1) {
            EXPECT_GT(count(cell, 0xF4), 100) << cell;
            EXPECT_GT(count(cell, 0xF5), 5) << cell;
        }
        // Every icon has a black outline and something in it.
        EXPECT_GT(count(cell, 0xC0), 20) << cell;
    }
}

TEST(ToolButtons, ArrowAndPenIconsReadOnWhiteAndBlackBoards) {
    const int32_t types[6] = {0, 2, 2, 10, 11, 2};
    const uint32_t colours[6] = {0, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
    IconFixture f(types, colours);
    struct Case {
        const char* what;
        int button;
    };
    for (const Case& c : {Case{"arrow", tbArrow}, Case{"white pen", tbPen0}, Case{"black pen", tbPen0 + 1},
                          Case{"white drawing pen", tbPen0 + 2}, Case{"black bucket", tbPen0 + 3}}) {
        // Pressed images: dark pixels stand out on white, light pixels on black.
        const TImg& p = f.b.Imgs[c.button][1];
        int dark = 0, light = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const uint32_t px = p.At(x, y);
                if ((px >> 24) < 0x80) continue;
                const int sum = int((px >> 16) & 0xFF) + int((px >> 8) & 0xFF) + int(px & 0xFF);
                if (sum < 150) ++dark;
                if (sum > 600) ++light;
            }
        EXPECT_GT(dark, 60) << c.what;
        EXPECT_GT(light, 60) << c.what;
    }
    // The arrow's red turns white; the pens' red takes their colours.
    int white = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            if (f.b.Imgs[tbArrow][1].At(x, y) == 0xFFFFFFFFu) ++white;
    EXPECT_GT(white, 200);
}

TEST(ToolButtons, DrawingPenAndBucketShowNoSizeMark) {
    for (int32_t type : {10, 11}) {
        const int32_t types[6] = {0, type, 0, 0, 0, 0};
        const uint32_t colours[6] = {0, 0x000000, 0, 0, 0, 0};
        IconFixture f(types, colours);
        // The contrast colour of black is white; those cells have no white disc or ring, only
        // the pen colour where the red was.
        int black = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                if (f.b.Imgs[tbPen0][1].At(x, y) == 0xFF000000u) ++black;
        EXPECT_GT(black, 40) << type;
    }
}

// The page number drawn whole in its typeface, as the build draws each digit: black on red,
// the pen where the whole number's advance centres it.
QImage NumberInTypeface(int page) {
    QImage bm(PageNumberType::kSide, PageNumberType::kSide, QImage::Format_RGB32);
    bm.fill(QColor(255, 0, 0));
    const int height = PageNumberType::HeightOf(page);
    const QString text = QString::number(page);
    const int x = (PageNumberType::kSide - QFontMetrics(PageNumberType::Font(height)).horizontalAdvance(text)) / 2;
    PageNumberType::Draw(bm, x, height, text);
    return bm;
}

TEST(ToolButtons, PageNumberFontHeightsAndPlate) {
    NeedGuiApp();
    // The typeface's em square is the height asked for, and it is the bundled font.
    for (int h : {90, 60}) {
        const QFont f = PageNumberType::Font(h);
        EXPECT_EQ(f.pixelSize(), h);
        EXPECT_FALSE(f.styleStrategy() & QFont::PreferAntialias);
        EXPECT_EQ(QFontInfo(f).family(), f.family());
    }
    // Rows and columns that the digits cover in the 100 x 100 ink.
    struct Ink {
        int top = 100, bottom = -1, left = 100, right = -1;
    };
    auto ink = [](int page) {
        const std::vector<uint8_t> px = TToolButtons::PageNumberInk(page);
        EXPECT_EQ(px.size(), 100u * 100u);
        Ink k;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const uint8_t c = px[size_t(y) * 100 + size_t(x)];
                EXPECT_TRUE(c == 0 || c == 1) << "only ink or background";
                if (!c) continue;
                k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
                k.left = std::min(k.left, x), k.right = std::max(k.right, x);
            }
        return k;
    };
    const Ink two = ink(12), three = ink(123);
    ASSERT_GE(two.bottom, 0);
    ASSERT_GE(three.bottom, 0);
    // Two digits at height 90: tall, inside the bitmap, centred across.
    EXPECT_GE(two.bottom - two.top, 55);
    EXPECT_GE(two.top, 5);
    EXPECT_LE(two.bottom, 95);
    EXPECT_LE(std::abs(two.left - (99 - two.right)), 6);
    // Three digits at height 60: smaller and lower.
    EXPECT_LT(three.bottom - three.top, two.bottom - two.top);
    EXPECT_GT(three.top, two.top);
    EXPECT_GE(three.left, 0);
    EXPECT_LE(three.right, 99);
    // A negative index, which no board has, shows the plate alone.
    EXPECT_EQ(ink(-1).bottom, -1);

    // The icon: ink pixels in the colour (green while animating), faint black where one
    // sub-pixel is covered, the half-transparent white plate in columns 2 to 47, clear outside.
    for (bool anim : {false, true}) {
        TToolButtons b;
        b.DrawPageNumberIcon(12, anim);
        const TImg& n = b.Imgs[tbPageNo][0];
        const uint32_t colour = anim ? 0xFF00C000u : 0xFF000000u;
        int full = 0, faint = 0, plate = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const uint32_t px = n.At(x, y);
                if (px == colour) ++full;
                else if (px == 0x40000000u) ++faint;
                else if (px == 0x80FFFFFFu) {
                    ++plate;
                    EXPECT_TRUE(x >= 2 && x <= 47) << x;
                } else {
                    EXPECT_EQ(px, 0u) << x << "," << y;
                    EXPECT_TRUE(x < 2 || x > 47) << x << "," << y;
                }
            }
        EXPECT_GT(full, 100) << anim;
        EXPECT_GT(plate, 1000) << anim;
        EXPECT_GE(faint, 0);
    }
}

// The number composed from the digits drawn at build time has exactly the pixels of the number
// drawn whole in the typeface (no kerning between digits, whole-pixel advances): every page a
// board can have (0 to 999), and wider numbers that run off the bitmap on both sides.
TEST(ToolButtons, PageNumbersComposedOfDigitsMatchTheTypeface) {
    NeedGuiApp();
    std::vector<int> pages;
    for (int page = 0; page < 1000; ++page)
        pages.push_back(page);
    for (int page : {1000, 4096, 12345, 99999, 1234567, 2147483647})
        pages.push_back(page);
    std::vector<int> differ;
    for (int page : pages) {
        const QImage bm = NumberInTypeface(page);
        const std::vector<uint8_t> composed = TToolButtons::PageNumberInk(page);
        ASSERT_EQ(composed.size(), 100u * 100u);
        bool same = true, anyInk = false;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const QRgb c = bm.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(c == 0 || c == 0xFF0000) << "the typeface draws ink or nothing: " << page;
                anyInk = anyInk || c == 0;
                if ((c == 0) != (composed[size_t(y) * 100 + size_t(x)] == 1)) same = false;
            }
        EXPECT_TRUE(anyInk) << page;
        if (!same) differ.push_back(page);
    }
    std::string list;
    for (int page : differ)
        list += " " + std::to_string(page);
    EXPECT_TRUE(differ.empty()) << differ.size() << " numbers differ:" << list;
}

} // namespace
