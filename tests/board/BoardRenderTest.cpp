// The main window's pass through the board compositor: the pixels that reach the window's image
// of its client area, and the window-system paints that the board serves from its image.
#include <gtest/gtest.h>

#include <QPaintEvent>

#include "board/QVExe.h"
#include "model/Image.h"
#include "shell/BoardHooks.h"
#include "tests/shell/ShellFixture.h"

namespace {

class BoardRender : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        root = shelltest::ShowRunningDoc(*form, 2);
        dm.FBoardObj = root;
        InstallBoardHooks(&dm);
    }
    void TearDown() override {
        InstallBoardHooks(nullptr);
        App().IsRunning = 0;
        ShellTest::TearDown();
    }
    TQVExeDM dm;
    TObj* root = nullptr;
};

TEST_F(BoardRender, PixelsReachTheWindowThroughTheBoard) {
    form->UpdatePass(); // makes the board image of the client size, painted from the pending rect
    ASSERT_EQ(dm.BoardImgWidth, 640);
    ASSERT_EQ(dm.LayerWidth, 640);
    ASSERT_EQ(form->ScreenImg.width(), 640);
    dm.LayerPixels[size_t(100) * 640 + 200] = 0xC3; // opaque red ink
    dm.LayerPixels[size_t(100) * 640 + 202] = 0x83; // red at two thirds
    dm.InvalidateBoardRect(0, 0, 640, 480);
    form->UpdatePass();
    EXPECT_EQ(form->ScreenImg.pixel(200, 100), 0xFFFF0000u);
    EXPECT_EQ(form->ScreenImg.pixel(201, 100), 0xFFFFFFFFu); // the document's white background
    // Channels (255 * (256 - 170) + c * 170) >> 8: 255 for red, 85 for green and blue.
    EXPECT_EQ(form->ScreenImg.pixel(202, 100), 0xFFFF5555u);
    EXPECT_FALSE(form->ScreenChanged.isEmpty());
    // Painting the window copies what the pass changed without asking for it again; a paint the
    // window system asks for itself goes to the board as an invalidation.
    dm.PendingPaint = false;
    {
        QPaintEvent ev(form->ScreenChanged);
        QCoreApplication::sendEvent(form.get(), &ev);
    }
    EXPECT_FALSE(dm.PendingPaint);
    EXPECT_TRUE(form->ScreenChanged.isEmpty());
    {
        QPaintEvent ev(QRect(5, 6, 10, 10));
        QCoreApplication::sendEvent(form.get(), &ev);
    }
    EXPECT_TRUE(dm.PendingPaint);
    EXPECT_EQ(dm.PendingRect.Left, 5);
    EXPECT_EQ(dm.PendingRect.Bottom, 16);
}

TEST_F(BoardRender, FramesAndFocusSelectionAreDrawnOverTheLayer) {
    auto* part = new TObj(root, "p", okImage);
    part->Width = 100;
    part->Height = 60;
    form->UpdatePass();
    const TImg plain = dm.ComposeBoardRect(TRect{0, 0, 640, 480});
    // The part lies at the centre: 270..370 x 210..270 in client pixels.
    dm.FrameColor = 0xFF0000;
    const TImg framed = dm.ComposeBoardRect(TRect{0, 0, 640, 480});
    int red = 0, elsewhere = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (framed.At(x, y) == plain.At(x, y)) continue;
            if (x >= 269 && x <= 370 && y >= 209 && y <= 270)
                ++red;
            else
                ++elsewhere;
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(elsewhere, 0);
    dm.FrameColor = 0;
    SimState().FocusObj = part;
    const TImg selected = dm.ComposeBoardRect(TRect{0, 0, 640, 480});
    SimState().FocusObj = nullptr;
    int changed = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (selected.At(x, y) != plain.At(x, y)) ++changed;
    EXPECT_GT(changed, 100);
}

} // namespace
