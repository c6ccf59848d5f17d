// The screen recorder's area choice and still capture on a fake screen with three windows.
#include "tests/export/HtmlFixture.h"

#include <array>

#include "export/RecScreen.h"

namespace {

// A 400 x 300 screen; each pixel tells its position.
TImg FakeScreen(uint32_t salt = 0) {
    TImg img(0, 0, 400, 300);
    // x sits in bits 12 to 20 and y in bits 0 to 8, so the two never overlap and no two positions
    // share a colour; pixel (1, 2) is 0xFF001002. A non-zero salt changes every pixel, while salt
    // 0 gives the settled picture.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) img.Row(y)[x] = 0xFF000000u | uint32_t(x << 12) ^ uint32_t(y) ^ salt;
    return img;
}

// The source's callbacks read and write the fixture's fields through this, so a test can change
// unsettled or resizeOk after the recorder is built, and the recorder must not outlive the
// fixture.
class RecScreenTest : public HtmlDocTest {
  protected:
    TRecScreenSource Source() {
        TRecScreenSource s;
        s.Grab = [this](TImg& img) {
            ++grabs;
            // The first unsettled grabs each get a salt of their own, so no two in a row match;
            // later ones are identical.
            img = FakeScreen(grabs <= unsettled ? uint32_t(grabs) : 0);
            return true;
        };
        s.Windows = [this] { return windows; };
        s.ResizeWindow = [this](uint32_t id, int w, int h) {
            resized.push_back({int(id), w, h});
            for (auto& win : windows)
                if (win.Id == id) {
                    // Frame and inner area grow by the same amount with the top left corner fixed,
                    // so the border keeps its thickness. This happens even when resizeOk is false;
                    // only the returned value differs.
                    const int dw = w - (win.Window.Right - win.Window.Left), dh = h - (win.Window.Bottom - win.Window.Top);
                    win.Window.Right += dw, win.Window.Bottom += dh, win.Client.Right += dw, win.Client.Bottom += dh;
                }
            return resizeOk;
        };
        s.Wait = [](int) {};
        s.TaskBar = [] { return TRect{0, 270, 400, 300}; };
        return s;
    }
    // Order matters: (100, 80) lies in both window 7 and the desktop entry, and the earlier one is
    // expected to win.
    std::vector<TRecWindow> windows = {
        {7, {50, 40, 250, 200}, {55, 60, 245, 195}, false},
        {8, {200, 100, 380, 280}, {204, 120, 376, 276}, false},
        {1, {0, 0, 400, 300}, {0, 0, 400, 300}, true},
    };
    int grabs = 0, unsettled = 0;
    bool resizeOk = true;
    std::vector<std::array<int, 3>> resized;
};

TEST_F(RecScreenTest, TheGrabWaitsForTheScreenToSettleAtMostFiveTimes) {
    // With 2 unsettled grabs the salts run 1, 2, 0, 0, so the fourth grab is the first to equal
    // its predecessor. With 50 none ever match, and the first grab plus five repeats make 6.
    struct Case { int unsettled; int grabs; } cases[] = {{0, 2}, {2, 4}, {50, 6}};
    for (const Case& c : cases) {
        grabs = 0;
        unsettled = c.unsettled;
        TRecScreen r(Source());
        ASSERT_TRUE(r.CaptureScreen(TRect{0, 0, 400, 300}));
        EXPECT_EQ(r.Grabs, c.grabs) << c.unsettled;
        EXPECT_EQ(r.Area, raFull);
        EXPECT_EQ(r.Selection, (TRect{0, 0, 400, 300}));
        EXPECT_EQ(r.WindowList.size(), 3u);
    }
}

TEST_F(RecScreenTest, ClicksPickWindowsAndDragsPickAreas) {
    TRecScreen r(Source());
    ASSERT_TRUE(r.CaptureScreen({}));
    r.ScaleX = r.ScaleY = 0.5; // the picture is shown at half size
    auto click = [&](int x, int y) {
        r.MouseDown(x, y, true);
        r.MouseMove(x + 2, y + 3, true); // less than 4 pixels: still a click
        r.MouseUp(x + 2, y + 3, true, false);
    };
    // First click: the window; second: its inner area; third: the window again.
    const TRect expected[] = {{50, 40, 250, 200}, {55, 60, 245, 195}, {50, 40, 250, 200}};
    for (const TRect& e : expected) {
        click(50, 40); // (100, 80) on the screen: the top window 7
        EXPECT_EQ(r.Selection, e);
        EXPECT_EQ(r.SelectedWindow, 7u);
        EXPECT_EQ(r.Area, raChosen);
    }
    // The desktop: the whole screen, and the area box toggles at every such click.
    struct Step { int area; TRect selection; } steps[] = {
        {raFull, {0, 0, 400, 300}}, {raNoTaskBar, {0, 0, 400, 270}}, {raFull, {0, 0, 400, 300}}};
    // (5, 5) is (10, 10) on the screen, outside windows 7 and 8. The recorder is kept between
    // clicks because each result depends on the area left by the previous one.
    for (const Step& s : steps) {
        click(5, 5);
        EXPECT_EQ(r.Area, s.area);
        EXPECT_EQ(r.Selection, s.selection);
        EXPECT_EQ(r.SelectedWindow, 0u);
    }
    // A drag beyond the picture is clamped to the screen.
    r.MouseDown(150, 100, true);
    r.MouseMove(900, -40, true);
    EXPECT_TRUE(r.MouseUp(900, -40, false, true)) << "the right button takes the picture";
    // The drag starts at (300, 200) and ends at (1800, -80), which is clamped to (400, 0); the
    // corners are then put in order.
    EXPECT_EQ(r.Selection, (TRect{300, 0, 400, 200}));
    EXPECT_NE(r.Caption().find("PC画面の録画 (300,0) - (400,200) サイズ [100x200]"), std::string::npos);
}

TEST_F(RecScreenTest, PresetsSizeTheAreaOrTheSelectedWindow) {
    TRecScreen r(Source());
    ASSERT_TRUE(r.CaptureScreen({}));
    r.AreaChange(ra160);
    EXPECT_EQ(r.Selection, (TRect{0, 0, 160, 120}));
    EXPECT_EQ(r.SelectedWindow, 0u);
    // A selected window's inner area gets the preset size.
    r.MouseDown(100, 80, true);
    r.MouseUp(100, 80, true, false);
    r.MouseDown(100, 80, true);
    r.MouseUp(100, 80, true, false);
    ASSERT_EQ(r.Selection, (TRect{55, 60, 245, 195}));
    Host.answers = {mrYes};
    r.AreaChange(ra320);
    ASSERT_EQ(resized.size(), 1u);
    // The border of window 7 adds 200 - 190 = 10 to the width and 160 - 135 = 25 to the height.
    EXPECT_EQ(resized[0], (std::array<int, 3>{7, 320 + 10, 240 + 25}));
    EXPECT_EQ(r.Selection, (TRect{55, 60, 55 + 320, 60 + 240}));
    EXPECT_EQ(r.Area, raChosen);
    // Refused by the window system: said so.
    resizeOk = false;
    Host.answers = {mrYes};
    r.AreaChange(ra160);
    EXPECT_EQ(MessageTexts().back(), "ｳｨﾝﾄﾞｳｻｲｽﾞの変更に失敗しました。");
}

TEST_F(RecScreenTest, StillCaptureMakesAnImagePartWithTheAreasPixels) {
    TRecScreen r(Source());
    ASSERT_TRUE(r.CaptureScreen({}));
    // One zero dimension is enough to be refused, and the grabbed screen survives the refusal for
    // the capture below.
    r.SetSelection(0, 0, 0, 50);
    EXPECT_EQ(r.StillCapture(Root.get()), nullptr);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"範囲のサイズが０です。"});
    r.SetSelection(50, 40, 250, 200);
    TImg expected(0, 0, 200, 160);
    // unsettled is 0 here, so the recorder holds this same unsalted picture.
    const TImg screen = FakeScreen();
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) expected.Row(y)[x] = const_cast<TImg&>(screen).Row(40 + y)[50 + x];
    TObj* part = r.StillCapture(Root.get());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Name, "Image");
    EXPECT_EQ(part->Parent, Root.get());
    EXPECT_EQ(part->Width, 200);
    EXPECT_EQ(part->Height, 160);
    EXPECT_TRUE(ImageObjData(part)->PageEquals(0, expected));
    EXPECT_TRUE(r.Screen.IsEmpty()) << "the picture is given up";
}

} // namespace
