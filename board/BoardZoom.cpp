// Zoom steps of the board view: factors 10^(k/5) from 1x up to about 25.12x, about the point
// under the cursor; back to 1x.
#include <cmath>

#include "board/QVExe.h"
#include "board/ScreenCapture.h"

namespace {
constexpr double kMaxZoom = 26.0;

// Step 4 of a zoom: a w x h view about picture point (px, py) that stays under client point
// (cx, cy), pushed back inside the picture.
int32_t PlaceAxis(double p, double c, int32_t size, int32_t total) {
    int64_t start = int64_t(std::floor(p - c * size / total + 0.5));
    if (start < 0) start = 0;
    if (start + size > total) start = total - size;
    return int32_t(start);
}
} // namespace

TRect ZoomStepRect(const TRect& view, int32_t w, int32_t h, bool in, int cx, int cy, bool& refused) {
    refused = true;
    const int32_t vw = RectWidth(view), vh = RectHeight(view);
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0) return view;
    const double f = double(w) / vw;
    const double px = double(vw) * cx / w + view.Left;
    const double py = double(vh) * cy / h + view.Top;
    const double k = std::floor(5 * std::log10(f) + 0.5);
    double z;
    if (in) {
        z = std::pow(10.0, k / 5 + 0.2);
        if (z > kMaxZoom) return view;
    } else {
        z = std::pow(10.0, k / 5 - 0.2);
        if (z < 1 && f != 1) z = 1;
        if (z < 1) return view;
    }
    refused = false;
    if (z == 1) return TRect{0, 0, w, h};
    const int32_t nw = std::max<int32_t>(1, int32_t(std::floor(w / z + 0.5)));
    const int32_t nh = std::max<int32_t>(1, int32_t(std::floor(h / z + 0.5)));
    const int32_t left = PlaceAxis(px, cx, nw, w), top = PlaceAxis(py, cy, nh, h);
    return TRect{left, top, left + nw, top + nh};
}

void TQVExeDM::ZoomStep(bool in, int cx, int cy) {
    if (!BoardImg || BoardImg->IsEmpty() || ViewRectPending || ZoomStepping) return;
    ZoomStepping = true;
    const bool fromOne = !Zoomed();
    bool refused = false;
    const TRect next = ZoomStepRect(ViewRect, BoardImgWidth, BoardImgHeight, in, cx, cy, refused);
    if (!refused) {
        if (next == BoardImg->Rect) {
            UnzoomView();
        } else if (fromOne) {
            // Over the desktop the zoomed view needs the desktop magnified too: it is taken now.
            if (BoardShownTransparent(*this)) CaptureScreenUnderBoard(*this);
            ViewRect = next;
            LayoutToolButtons();
        } else {
            PendingViewRect = next;
            ViewRectPending = true;
        }
        InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    }
    ZoomStepping = false;
}

void TQVExeDM::Zoom100() {
    if (!BoardImg || BoardImg->IsEmpty() || !Zoomed()) return;
    UnzoomView();
}

void TQVExeDM::ZoomKey(int step) {
    if (step == 0)
        Zoom100();
    else
        ZoomStep(step > 0, LastMousePos.X, LastMousePos.Y);
}
