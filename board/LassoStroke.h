// What the release of a lasso stroke does: the bucket fills a closed loop, draws a straight
// line snapped to 10 degrees or fills the stroke's box; the scissors hand the enclosed region
// on; the magnifier zooms into the lasso's box or, while zoomed, re-centres the view.
#pragma once

#include <cstdint>
#include <vector>

#include "board/BucketFill.h"
#include "model/VFile.h" // TRect

class TQVExeDM;

// The release of a lasso stroke off the buttons (drag action 11 or 12): bucket fill, scissors
// cut, or the magnifier's zoom or pan.
void EndLassoStroke(TQVExeDM& dm, int x, int y);

// ---- the rules, without a board ----

// The zoom fraction of a lasso box (client pixels, boxW x boxH) on a board image of w x h
// showing view: the larger of the two axes' fractions, at least 0.1.
double ZoomFraction(const TRect& view, int64_t boxW, int64_t boxH, int32_t w, int32_t h);

// The view of fraction f of a w x h board image centred on the client point (cx, cy) of the
// current view, moved inside the image.
TRect ZoomViewRect(const TRect& view, double f, int64_t cx, int64_t cy, int32_t w, int32_t h);

// While zoomed, a click at (cx, cy) moves the view's centre half-way towards it; the view
// keeps its size and stays inside the image.
TRect PanViewHalfway(const TRect& view, int64_t cx, int64_t cy, int32_t w, int32_t h);
