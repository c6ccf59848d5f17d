// The bucket's fill primitives on the board's drawing layer: the colour the user sees at a
// layer pixel, the similarity of two colours, the span fill by similar colour, the region fill
// inside a stroke boundary (shared with the scissors), the two-pixel growth of a filled area,
// its final write into the layer or the page image, and the click fill that runs them in order.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/BrushStamp.h"
#include "model/VFile.h" // TRect

class TQVExeDM;

// The colour 0xAARRGGBB shown at layer pixel (x, y): the board image's pixel with the layer's
// DrawPixel blended over it (0 outside the layer or without a board image).
uint32_t ComposedPixelAt(const TQVExeDM& dm, int32_t x, int32_t y);

// Fills the 4-connected area of colours matching seed from layer pixel (x, y) with a scan-line
// fill on an explicit stack of pending spans (a region may be as large as the layer, so no
// recursion): each pixel gets fill in the layer and 255 in mask (layer size, zeroed by the
// caller); dirty grows over them (right and bottom exclusive). Returns the pixels filled.
int64_t FillSpan(TQVExeDM& dm, int32_t x, int32_t y, uint8_t fill, uint32_t seed, std::vector<uint8_t>& mask,
                 TRect& dirty);

// The corner the region fill starts from, one that lies outside a stroke whose box is given:
// the right column when the box touches the left edge, else the left one; the bottom row when
// it touches the top edge, else the top one.
void OutsideCorner(const TRect& strokeBox, int32_t w, int32_t h, int32_t& x, int32_t& y);

// Writes a grown mask: in edit mode into the page image (255 pixels, and 0x80 pixels whose
// alpha is below 255, take FillColor32 opaque, or 0 when FillColor32 is 0); otherwise the
// grown ring (0x80) of soft layer pixels (alpha below 3) takes fill | 0xC0 (or 0 for fill 0).
void ApplyFillMask(TQVExeDM& dm, const std::vector<uint8_t>& mask, int32_t w, int32_t h, uint8_t fill);

// The bucket's click at client point (x, y), zoomed or not, on the layer or in edit mode on
// the page image: fills the area of the clicked colour with the bucket (dm.BrushColor,
// dm.FillColor32), or clears it when it already has the bucket's colour. Returns the changed
// rectangle in layer pixels (empty when nothing was done).
TRect BucketClickFill(TQVExeDM& dm, int x, int y);
