// Zoom steps of the board view: the factor ladder, its limit, the way back to 1x, the point under
// the cursor, and the pending view of a step from a zoomed view.
#include <gtest/gtest.h>

#include <cmath>

#include "TestBoard.h"
#include "board/QVExe.h"
#include "model/Obj.h"

namespace {

constexpr int32_t kW = 1000, kH = 800;

double Factor(const TRect& view) { return double(kW) / RectWidth(view); }

TEST(BoardZoom, SevenStepsInReachTheLimitAndTheEighthIsRefused) {
    TRect view{0, 0, kW, kH};
    for (int k = 1; k <= 7; ++k) {
        bool refused = true;
        view = ZoomStepRect(view, kW, kH, true, kW / 2, kH / 2, refused);
        ASSERT_FALSE(refused) << k;
        EXPECT_NEAR(Factor(view), std::pow(10.0, k / 5.0), 0.02 * std::pow(10.0, k / 5.0)) << k;
    }
    EXPECT_NEAR(Factor(view), 25.12, 0.3);
    bool refused = false;
    const TRect same = ZoomStepRect(view, kW, kH, true, kW / 2, kH / 2, refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(same, view);
}

TEST(BoardZoom, OutFromBelowTheFirstStepReturnsExactlyToOne) {
    struct Case {
        const char* what;
        TRect view;
        bool refused;
        bool one;
    };
    const std::vector<Case> cases = {
        {"1.1x from a drag", TRect{40, 30, 949, 757}, false, true},
        {"1.5x from a drag", TRect{0, 0, 667, 533}, false, true},
        {"1x: nothing to do", TRect{0, 0, kW, kH}, true, true},
        {"10x: one step down to about 6.31x", TRect{450, 360, 550, 440}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool refused = false;
        const TRect r = ZoomStepRect(c.view, kW, kH, false, 300, 200, refused);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(r == (TRect{0, 0, kW, kH}), c.one);
    }
    bool refused = false;
    const TRect r = ZoomStepRect(TRect{450, 360, 550, 440}, kW, kH, false, 500, 400, refused);
    EXPECT_NEAR(Factor(r), std::pow(10.0, 0.8), 0.05);
}

TEST(BoardZoom, ThePointUnderTheCursorStaysUnlessTheViewWouldLeaveThePicture) {
    bool refused = false;
    // Cursor at client (250, 200) of an unzoomed view: picture point (250, 200) stays there.
    const TRect r = ZoomStepRect(TRect{0, 0, kW, kH}, kW, kH, true, 250, 200, refused);
    const double px = r.Left + double(RectWidth(r)) * 250 / kW;
    const double py = r.Top + double(RectHeight(r)) * 200 / kH;
    EXPECT_NEAR(px, 250, 1);
    EXPECT_NEAR(py, 200, 1);
    // Near the right bottom corner of a zoomed view the view is pushed back inside.
    const TRect e = ZoomStepRect(TRect{500, 400, kW, kH}, kW, kH, true, kW - 1, kH - 1, refused);
    EXPECT_EQ(e.Right, kW);
    EXPECT_EQ(e.Bottom, kH);
}

TEST(BoardZoom, StepsOnTheBoardApplyAtOnceFromOneAndWaitOtherwise) {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    SetUpTestBoard(root, dm, 200, 100);
    dm.LastMousePos = {100, 50};
    dm.ZoomKey(1); // from 1x: at once
    EXPECT_TRUE(dm.Zoomed());
    EXPECT_FALSE(dm.ViewRectPending);
    const TRect first = dm.ViewRect;
    dm.ZoomKey(1); // from a zoomed view: waits for the update pass
    EXPECT_TRUE(dm.ViewRectPending);
    EXPECT_EQ(dm.ViewRect, first);
    const TRect pending = dm.PendingViewRect;
    dm.ZoomKey(1); // ignored while the previous step waits
    EXPECT_EQ(dm.PendingViewRect, pending);
    EXPECT_TRUE(dm.TakePendingViewRect());
    EXPECT_EQ(dm.ViewRect, pending);
    dm.ZoomKey(0);
    EXPECT_FALSE(dm.Zoomed());
    dm.ZoomKey(-1); // out at 1x: nothing
    EXPECT_FALSE(dm.Zoomed());
    EXPECT_FALSE(dm.ViewRectPending);
}

} // namespace
