// The scissors' cut: the region a scissors stroke encloses (or the box of a stroke that
// encloses nothing) becomes a new part. Everything visible there (the board picture, the parts
// and the ink) becomes an image part "Image"; when the region wholly encloses a part, a group
// part takes copies of the enclosed parts as children, with images of the cut pieces of the
// parts it only touches and of the ink. The ink is cut out of the layer (in edit mode the
// region is cut out of the page image instead).
#pragma once

#include <cstdint>
#include <memory>

#include "model/Image.h"
#include "model/VFile.h" // TRect

class TImg;
class TObj;
class TQVExeDM;
struct ObjTransform;

// Makes the new part from the stroke in dm.StrokeMask (rectangle: cut the box of the stroke,
// dm.StrokeBox, instead). The new part becomes the focus part and the arrow tool current.
// Returns 1 (0 when the board has no layer to cut).
int ScissorsRegion(TQVExeDM& dm, bool rectangle);

// How a part lies against the region (after the region step of ScissorsRegion): 0 not touched,
// 1 partly inside, 2 wholly inside, judged over the pixels of rect (centred layer pixels)
// mapped through the inverse matrix of the part's transform t.
int ClassifyObjInRegion(const TQVExeDM& dm, const TRect& rect, TObj* part, const ObjTransform& t);

// A copy of img (covering left .. right x top .. bottom in absolute layer pixels) with the
// pixels outside the region cleared, cropped to its non-transparent pixels (widened towards 16
// pixels within the area); its Rect is the crop in absolute layer pixels. Null when nothing is
// left or there is no region.
std::unique_ptr<TImg> CutRegionImage(const TQVExeDM& dm, const TImg& img, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom);
