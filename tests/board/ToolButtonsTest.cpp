// Tool buttons: layout by position and size, hit tests, drawing over a composed rectangle, and
// the icons (pen colours, size marks, the page-number plate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    dm.DrawImgToScreen = &RecordPaint;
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
