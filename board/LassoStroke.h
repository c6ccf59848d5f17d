// What the release of a lasso stroke does: the bucket fills a closed loop, draws a straight
// line snapped to 10 degrees or fills the stroke's box; the scissors hand the enclosed region
// on; the magnifier zooms into the lasso's box or, while zoomed, re-centres the view.
#pragma once

#include <cstdint>
#include <vector>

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

// Region fill of a stroke mask from (x, y): every byte below 192 that the fill reaches
// (4-connected) gets its two low bits set. Returns the number of bytes reached.
int64_t FillStrokeRegion(std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t x, int32_t y);

// ---- the bucket's click fill ----

// The colour shown at layer pixel (x, y): the board image's pixel with the layer over it.
uint32_t ComposedPixelAt(const TQVExeDM& dm, int32_t x, int32_t y);
// Whether two 0xAARRGGBB colours count as the same for filling.
bool IsFillColorMatch(uint32_t a, uint32_t b);
// Fills the 4-connected area of colours matching seed from layer pixel (x, y): each pixel gets
// fill in the layer and 255 in mask (layer size); dirty grows over them (right and bottom
// exclusive). Returns the number of pixels filled.
int64_t FillSpan(TQVExeDM& dm, int32_t x, int32_t y, uint8_t fill, uint32_t seed, std::vector<uint8_t>& mask,
                 TRect& dirty);
// Grows the filled (255) area of a mask by 2 pixels, marking the new pixels 0x80; pixels
// within 2 of the edge do not spread.
void DilateFillMask(std::vector<uint8_t>& mask, int32_t w, int32_t h);
// Writes the grown ring of a mask into the layer: soft pixels (alpha below 3) take fill.
void ApplyFillMask(TQVExeDM& dm, const std::vector<uint8_t>& mask, int32_t w, int32_t h, uint8_t fill);

// The zoom fraction of a lasso box (client pixels, boxW x boxH) on a board image of w x h
// showing view: the larger of the two axes' fractions, at least 0.1.
double ZoomFraction(const TRect& view, int64_t boxW, int64_t boxH, int32_t w, int32_t h);

// The view of fraction f of a w x h board image centred on the client point (cx, cy) of the
// current view, moved inside the image.
TRect ZoomViewRect(const TRect& view, double f, int64_t cx, int64_t cy, int32_t w, int32_t h);

// While zoomed, a click at (cx, cy) moves the view's centre half-way towards it; the view
// keeps its size and stays inside the image.
TRect PanViewHalfway(const TRect& view, int64_t cx, int64_t cy, int32_t w, int32_t h);
