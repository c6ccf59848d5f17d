// The desktop under a transparently shown board, as the magnifier's zoomed background.
#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>

#include <memory>
#include <utility>
#include <vector>

#include "board/BoardMouse.h"
#include "board/LassoStroke.h"
#include "board/ScreenCapture.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "tests/board/TestBoard.h"

namespace {

TEST(ScreenCapture, SourceRectOfAClientRectangle) {
    struct Row {
        TRect client, view;
        int32_t originX, originY;
        TRect expected;
        const char* what;
    };
    const TRect whole{0, 0, 800, 600};
    const TRect zoomed{350, 263, 450, 338}; // an eighth of the board, magnified 8 times
    const Row rows[] = {
        {whole, whole, 0, 0, whole, "unzoomed at the screen's corner: the same pixels"},
        {whole, whole, 100, 50, TRect{100, 50, 900, 650}, "the client area's place on the screen"},
        {whole, zoomed, 0, 0, zoomed, "zoomed: the whole client shows the view"},
        {whole, zoomed, 100, 50, TRect{450, 313, 550, 388}, "the view moved to the client's place"},
        {TRect{8, 8, 16, 16}, zoomed, 0, 0, TRect{351, 264, 352, 265}, "eight client pixels are one"},
        {TRect{1, 1, 3, 3}, zoomed, 0, 0, TRect{350, 263, 351, 264}, "parts of a pixel take the whole pixel"},
        {TRect{-8, 0, 0, 8}, zoomed, 0, 0, TRect{349, 263, 350, 264}, "left of the client"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ScreenCaptureSourceRect(r.client, r.view, 800, 600, r.originX, r.originY), r.expected) << r.what;
    EXPECT_EQ(ScreenCaptureSourceRect(whole, zoomed, 0, 600, 0, 0), TRect{}) << "no board image";
}

// A capture whose pixel (x, y) holds x + 100 y.
TImg NumberedCapture(int32_t w, int32_t h) {
    TImg capture(0, 0, w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) capture.Row(y)[x] = uint32_t(x + 100 * y);
    return capture;
}

TEST(ScreenCapture, ZoomedViewCopiesTheMagnifiedArea) {
    const TImg capture = NumberedCapture(16, 8);
    // A 16 x 8 board showing view (4, 2)-(8, 4): magnified 4 times.
    TImg target(0, 0, 16, 8);
    target.Fill(0xDEADBEEF);
    CopyScreenCaptureView(capture, target, TRect{4, 2, 8, 4}, 16, 8, 0, 0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(target.Row(y)[x], uint32_t(4 + x / 4 + 100 * (2 + y / 4))) << x << "," << y;
    // A target placed further right and down in the client area; the client starts 6 pixels
    // left of the screen's edge, so its left part has nothing behind it on the capture.
    TImg part(8, 4, 16, 8);
    part.Fill(0xDEADBEEF);
    CopyScreenCaptureView(capture, part, TRect{0, 0, 8, 4}, 16, 8, -6, 1);
    for (int32_t y = 0; y < part.Height; ++y)
        for (int32_t x = 0; x < part.Width; ++x) {
            const int32_t cx = -6 + (8 + x) / 2, cy = 1 + (4 + y) / 2;
            const uint32_t expected = cx >= 0 ? uint32_t(cx + 100 * cy) : 0xDEADBEEFu;
            ASSERT_EQ(part.Row(y)[x], expected) << x << "," << y;
        }
}

int gGrabs = 0;
bool gScreenReadable = true;
QImage FakeScreen(QPoint& clientTopLeft) {
    ++gGrabs;
    clientTopLeft = QPoint(30, 20);
    if (!gScreenReadable) return {};
    QImage screen(1024, 768, QImage::Format_ARGB32);
    screen.fill(qRgb(10, 200, 30));
    return screen;
}

struct Board {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    TestSeam seam;
    Board() {
        SetUpTestBoard(root, dm, 800, 600);
        seam.Screen = FakeScreen;
        gGrabs = 0;
        gScreenReadable = true;
        dm.FToolBtnIndex = dm.PrevTool = tbZoom;
    }
    ~Board() {
        App().BoardMode = 0;
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    void Lasso(int x0, int y0, int x1, int y1) {
        dm.BoardMouseMove(x0, y0, 0, nullptr);
        dm.BoardMouseDown(x0, y0, 1, nullptr);
        for (int i = 1; i <= 10; ++i) dm.BoardMouseMove(x0 + (x1 - x0) * i / 10, y0, 1, nullptr);
        for (int i = 1; i <= 10; ++i) dm.BoardMouseMove(x1, y0 + (y1 - y0) * i / 10, 1, nullptr);
        dm.BoardMouseUp(x1, y1, 1, nullptr);
    }
    void Click(int x, int y) {
        dm.BoardMouseMove(x, y, 0, nullptr);
        dm.BoardMouseDown(x, y, 1, nullptr);
        dm.BoardMouseUp(x, y, 1, nullptr);
    }
};

TEST(ScreenCapture, ZoomingInOverTheDesktopTakesTheScreenOnce) {
    Board b;
    b.dm.OverlayWindowShown = true;
    b.Lasso(350, 275, 450, 325);
    ASSERT_TRUE(b.dm.Zoomed());
    EXPECT_EQ(gGrabs, 1);
    ASSERT_TRUE(b.dm.ScreenCapture);
    EXPECT_EQ(b.dm.ScreenCapture->Width, 1024);
    EXPECT_EQ(b.dm.ScreenCapture->Height, 768);
    EXPECT_EQ(b.dm.ScreenCapture->Row(0)[0], 0xFF0AC81Eu) << "opaque";
    EXPECT_EQ(b.dm.ScreenCaptureX, 30);
    EXPECT_EQ(b.dm.ScreenCaptureY, 20);
    // Moving the zoomed view keeps the capture of the desktop as it was at 1x.
    b.Click(700, 300);
    EXPECT_EQ(gGrabs, 1);
}

TEST(ScreenCapture, NoCaptureOnAnOpaqueBoardOrAnUnreadableScreen) {
    {
        Board b;
        b.Lasso(350, 275, 450, 325);
        EXPECT_TRUE(b.dm.Zoomed());
        EXPECT_EQ(gGrabs, 0) << "the board is not shown over the desktop";
        EXPECT_FALSE(b.dm.ScreenCapture);
    }
    {
        // Where the window system keeps the screen to itself the view zooms without it, and
        // an older capture does not stay to show a desktop that has changed since.
        Board b;
        b.dm.OverlayWindowShown = true;
        b.dm.ScreenCapture = std::make_unique<TImg>(0, 0, 4, 4);
        gScreenReadable = false;
        b.Lasso(350, 275, 450, 325);
        EXPECT_TRUE(b.dm.Zoomed());
        EXPECT_EQ(gGrabs, 1);
        EXPECT_FALSE(b.dm.ScreenCapture);
    }
    {
        // The program's own grab off X11 (the tests' off-screen platform) reads nothing.
        Board b;
        SetBoardTestSeam(nullptr);
        EXPECT_FALSE(CaptureScreenUnderBoard(b.dm));
        EXPECT_FALSE(b.dm.ScreenCapture);
    }
}

} // namespace
