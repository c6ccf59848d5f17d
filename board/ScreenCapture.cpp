/*
 * Supplies the desktop picture that stands behind a see-through board. A grab comes from the test
 * seam if one is installed, else from the main window's screen, together with the client area's
 * top-left on the grabbed image. One grab is kept in the board with its origin and serves the
 * zoomed view, while copying to an unzoomed layer takes a fresh grab. CaptureScreenUnderBoard must
 * therefore have succeeded before a zoomed copy can give a picture. The copy routines take the
 * nearest source pixel and leave target pixels alone where the source lies off the capture.
 */
#include "board/ScreenCapture.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "board/BoardTestSeam.h"
#include "board/QVExe.h"
#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "platform/ScreenGrab.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

// The main window's screen, with the window moved out of the way for the grab.
QImage GrabUnderMainWindow(QPoint& clientTopLeft) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    QPoint screenTopLeft;
    const QPoint client = form ? form->mapToGlobal(QPoint(0, 0)) : QPoint();
    QImage image = GrabScreenBehind(form, &screenTopLeft);
    // Makes the global position relative to the grabbed image: a grab starting at x = 1920 with
    // the client area at x = 2000 gives 80. Without a form the client position counts as (0, 0).
    clientTopLeft = client - screenTopLeft;
    return image;
}

// The screen grab: the board test seam's, else the main window's screen.
QImage GrabScreen(QPoint& clientTopLeft) {
    TBoardTestSeam* seam = BoardTestSeam();
    return seam ? seam->GrabScreen(clientTopLeft) : GrabUnderMainWindow(clientTopLeft);
}

// The limits lie inside the int32_t range, because converting a double outside it is undefined.
// Infinity and NaN give 0.
int32_t Clamp32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -2.0e9, 2.0e9));
}

} // namespace

bool BoardShownTransparent(const TQVExeDM& dm) {
    const TMainForRunF* form = AppGlobals().MainForRunF;
    return dm.OverlayWindowShown || (form && form->TransparentOn);
}

bool CaptureScreenUnderBoard(TQVExeDM& dm) {
    // The old capture goes first, so a failed grab leaves none instead of a stale picture.
    dm.ScreenCapture.reset();
    QPoint clientTopLeft;
    const QImage shot = GrabScreen(clientTopLeft);
    if (shot.isNull()) return false;
    auto capture = std::make_unique<TImg>();
    if (!FromBitmap(*capture, shot, true) || capture->IsEmpty()) return false;
    // The picture is stored only after a successful conversion, and its origin is set with it,
    // because the copies use the three values together.
    dm.ScreenCapture = std::move(capture);
    dm.ScreenCaptureX = clientTopLeft.x();
    dm.ScreenCaptureY = clientTopLeft.y();
    // The window system shows the right cursor again once the pointer moves.
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->CursorNudgePending = 1;
    return true;
}

TRect ScreenCaptureSourceRect(const TRect& r, const TRect& view, int32_t w, int32_t h, int32_t originX,
                              int32_t originY) {
    if (w <= 0 || h <= 0) return TRect{};
    const double sx = double(RectWidth(view)) / w, sy = double(RectHeight(view)) / h;
    const double ox = double(view.Left) + originX, oy = double(view.Top) + originY;
    // With a view 400 wide at left 100, w = 800 and origin 0, the scale is 0.5: client columns 10
    // to 21 map to 105 and 110.5, giving 105 to 111.
    return TRect{Clamp32(std::floor(ox + r.Left * sx)), Clamp32(std::floor(oy + r.Top * sy)),
                 Clamp32(std::ceil(ox + r.Right * sx)), Clamp32(std::ceil(oy + r.Bottom * sy))};
}

void CopyScreenCaptureView(const TImg& capture, TImg& target, const TRect& view, int32_t w, int32_t h,
                           int32_t originX, int32_t originY) {
    if (w <= 0 || h <= 0 || capture.IsEmpty() || target.IsEmpty()) return;
    const double sx = double(RectWidth(view)) / w, sy = double(RectHeight(view)) / h;
    // The capture pixel of each target column, once; -1 off the capture.
    std::vector<int32_t> cols(size_t(target.Width));
    for (int32_t x = 0; x < target.Width; ++x) {
        // The half samples at the pixel's centre. At scale 0.5, client columns 0 and 1 give 0.25
        // and 0.75, so both show the first view pixel.
        const double c = std::floor(double(view.Left) + originX + (target.Rect.Left + x + 0.5) * sx);
        cols[size_t(x)] = c >= 0 && c < capture.Width ? int32_t(c) : -1;
    }
    for (int32_t y = 0; y < target.Height; ++y) {
        const double r = std::floor(double(view.Top) + originY + (target.Rect.Top + y + 0.5) * sy);
        if (!(r >= 0 && r < capture.Height)) continue;
        const uint32_t* src = capture.Row(int32_t(r));
        uint32_t* dst = target.Row(y);
        for (int32_t x = 0; x < target.Width; ++x)
            if (cols[size_t(x)] >= 0) dst[x] = src[cols[size_t(x)]];
    }
}

bool TQVExeDM::FillScreenCaptureBehind(TImg& target) {
    if (!ScreenCapture || !Zoomed()) return false;
    CopyScreenCaptureView(*ScreenCapture, target, ViewRect, BoardImgWidth, BoardImgHeight, ScreenCaptureX,
                          ScreenCaptureY);
    return true;
}

bool CopyDesktopToLayerImage(TQVExeDM& dm, TImg& img, int32_t left, int32_t top) {
    if (dm.LayerWidth <= 0 || dm.LayerHeight <= 0 || img.IsEmpty()) return false;
    TImg fresh;
    const TImg* capture = nullptr;
    int32_t ox = 0, oy = 0;
    if (dm.Zoomed()) {
        capture = dm.ScreenCapture.get();
        ox = dm.ScreenCaptureX;
        oy = dm.ScreenCaptureY;
    } else {
        QPoint clientTopLeft;
        const QImage shot = GrabScreen(clientTopLeft);
        if (!shot.isNull() && FromBitmap(fresh, shot, true) && !fresh.IsEmpty()) capture = &fresh;
        ox = clientTopLeft.x();
        oy = clientTopLeft.y();
    }
    if (!capture || capture->IsEmpty()) return false;
    // Layer pixels to pixels of the unzoomed board picture, which lie on the capture at its origin.
    std::vector<int32_t> cols(size_t(img.Width));
    for (int32_t i = 0; i < img.Width; ++i) {
        // With a layer 1600 wide, a board picture 800 wide and ox = 20, layer column 103 gives 103
        // * 800 / 1600 = 51, then 71 on the capture. The 64-bit product cannot overflow.
        const int64_t c = (int64_t(left) + i) * dm.BoardImgWidth / dm.LayerWidth + ox;
        cols[size_t(i)] = c >= 0 && c < capture->Width ? int32_t(c) : -1;
    }
    for (int32_t j = 0; j < img.Height; ++j) {
        const int64_t r = (int64_t(top) + j) * dm.BoardImgHeight / dm.LayerHeight + oy;
        if (r < 0 || r >= capture->Height) continue;
        const uint32_t* src = capture->Row(int32_t(r));
        uint32_t* dst = img.Row(j);
        for (int32_t i = 0; i < img.Width; ++i)
            if (cols[size_t(i)] >= 0) dst[i] = src[cols[size_t(i)]];
    }
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->CursorNudgePending = 1;
    return true;
}
