// The desktop under a board shown transparently: when the magnifier zooms in from 1x, the
// screen under the main window is captured once, and the zoomed view (and anything cut from
// it) takes the matching, magnified part of that capture as its background.
#pragma once

#include <cstdint>

#include "model/VFile.h" // TRect

class QImage;
class QPoint;
class TImg;
class TQVExeDM;

// Whether the board is shown transparently over the desktop (the main window's transparent
// display, or the overlay window).
bool BoardShownTransparent(const TQVExeDM& dm);

// Replaces dm.ScreenCapture by the screen under the main window (with ScreenCaptureX/Y, the
// client area's top-left on it). Where the screen cannot be read (Wayland) there is no capture
// and a zoomed view shows the board alone. Returns whether a capture was taken.
bool CaptureScreenUnderBoard(TQVExeDM& dm);

// The area of a screen capture behind client rectangle r of a w x h board image zoomed to view:
// client point c shows view point view.Left + c x view width / w (rows likewise), and view
// point v lies at (originX + v, originY + v) of the capture. Left and top are rounded down,
// right and bottom up; the result is not clipped to the capture.
TRect ScreenCaptureSourceRect(const TRect& r, const TRect& view, int32_t w, int32_t h, int32_t originX,
                              int32_t originY);

// Fills target (placed in client pixels by its Rect) with the capture's pixels behind it in the
// zoomed view, magnified (nearest pixel); pixels whose source lies off the capture keep their
// value.
void CopyScreenCaptureView(const TImg& capture, TImg& target, const TRect& view, int32_t w, int32_t h,
                           int32_t originX, int32_t originY);

// Fills img, whose pixel (0, 0) lies on absolute layer pixel (left, top), with the desktop under
// the board shown transparently: a fresh screen grab while the board is unzoomed, the capture of
// the zoom while zoomed. Pixels off the screen keep their value; false when there is no picture.
bool CopyDesktopToLayerImage(TQVExeDM& dm, TImg& img, int32_t left, int32_t top);
