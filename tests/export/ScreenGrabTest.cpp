// The recorder on a real X server (Xvfb of the test's own): the window list holds a window the
// test made, a click selects it, and its still picture has the window's pixels.
#include "tests/export/XServerFixture.h"

#include "export/RecScreen.h"
#include "export/ScreenGrab.h"

namespace {

using ScreenGrabTest = XServerTest;

TEST_F(ScreenGrabTest, AClickedWindowIsTakenWithItsPixels) {
    const xcb_window_t win = MakeWindow(100, 80, 120, 90);
    MakeWindow(400, 300, 50, 40);
    EXPECT_EQ(ScreenUnreadableReason(), "");
    TRecScreen r(DesktopScreenSource());
    ASSERT_TRUE(r.CaptureScreen(TRect{}));
    EXPECT_EQ(r.Screen.Width, 640);
    EXPECT_EQ(r.Screen.Height, 480);
    ASSERT_GE(r.WindowList.size(), 2u);
    EXPECT_EQ(r.WindowList[0].Window, (TRect{400, 300, 450, 340})) << "the window made last is on top";
    // A click in the middle of the window selects it.
    r.MouseDown(160, 125, true);
    r.MouseUp(160, 125, true, false);
    EXPECT_EQ(r.SelectedWindow, win);
    EXPECT_EQ(r.Selection, (TRect{100, 80, 220, 170}));
    TObj* part = r.StillCapture(Root.get());
    ASSERT_NE(part, nullptr);
    TImg expected(0, 0, 120, 90);
    for (int j = 0; j < 90; ++j)
        for (int i = 0; i < 120; ++i) expected.Row(j)[i] = Pattern(i, j);
    EXPECT_TRUE(ImageObjData(part)->PageEquals(0, expected));
}

} // namespace
