// What the release of a lasso stroke does: the bucket fills a closed loop, draws a straight
// line snapped to 10 degrees or fills the stroke's box; the scissors hand the enclosed region
// on; the magnifier zooms into the lasso's box or, while zoomed, re-centres the view.
#pragma once

#include <cstdint>
#include <vector>

#include "board/BucketFill.h"
#include "model/VFile.h" // TRect

class TQVExeDM;

// Installs the lasso release into the board's pointer handling (BoardMouseLinks).
void InstallLassoStroke();

// ---- the rules, without a board ----

// A release is near (the stroke closes a loop) when the squared client distance from the press
// is below 1024 (32 pixels).
bool IsNearRelease(int pressX, int pressY, int releaseX, int releaseY);

// Whether every core byte (0xC0 or more) of a stroke mask of w x h lies within 10 pixels
// (truncated) of the line through (px, py) at angle theta (radians).
bool IsStraightStroke(const std::vector<uint8_t>& mask, int32_t w, int32_t h, double px, double py, double theta);

// The end of a straight line from (px, py) towards (rx, ry): the same length, its angle rounded
// to a multiple of 10 degrees.
void SnappedLineEnd(double px, double py, double rx, double ry, double& ex, double& ey);

// The zoom fraction of a lasso box (client pixels, boxW x boxH) on a board image of w x h
// showing view: the larger of the two axes' fractions, at least 0.1.
double ZoomFraction(const TRect& view, int64_t boxW, int64_t boxH, int32_t w, int32_t h);

// The view of fraction f of a w x h board image centred on the client point (cx, cy) of the
// current view, moved inside the image.
TRect ZoomViewRect(const TRect& view, double f, int64_t cx, int64_t cy, int32_t w, int32_t h);

// While zoomed, a click at (cx, cy) moves the view's centre half-way towards it; the view
// keeps its size and stays inside the image.
TRect PanViewHalfway(const TRect& view, int64_t cx, int64_t cy, int32_t w, int32_t h);
