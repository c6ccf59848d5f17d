// The display list of a window that shows a part tree (the main window and each object edit
// window): the parts shown, in drawing order, with the view rectangle and transform each was
// last drawn with. A walk of the tree against the list of the last pass finds what changed
// (moved, new, gone or flagged parts) and collects the view rectangles to repaint, which are
// merged before they are rendered.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/VFile.h"
#include "model/ObjTransform.h"

class TObj;
class TKindControl;
class TImg;
class QWidget;

// One listed part: its view rectangle and transform as last drawn, its place in the walk.
struct TDisplayRecord {
    TObj* Part = nullptr; // null once the part was removed, until the next flush
    TRect Rect;           // view coordinates
    ObjTransform Xform;
    int32_t Number = 0;
    uint8_t Seen = 0;
};

// Rectangle helpers of the passes.
bool RectsMeet(const TRect& a, const TRect& b);
TRect RectGrown(const TRect& r, int32_t d);
// Bounding box of two rectangles; an empty one adds nothing.
TRect RectUnite(const TRect& a, const TRect& b);

// One pass of a window over its display list: the view root and its scale (view pixels per
// part pixel, with the origin at the view root's centre).
struct TDisplayWalk {
    std::vector<TDisplayRecord>& List;
    std::vector<TRect>& Dirty; // view coordinates; an empty one was merged away
    int32_t& Number;
    TObj* ViewRoot = nullptr;
    double ScaleX = 1.0, ScaleY = 1.0;

    // The walk number restarts, the dirty rectangles go, no record is seen yet.
    void Begin();
    // Visits part and (depth first, on each part's current page) the children that are drawn;
    // dirty: an ancestor changed. Returns the list position after the last record visited.
    int Walk(TObj* part, bool dirty, int index);
    // Lists or updates the record of one part from index on; its changed rectangles are added.
    int Visit(TObj* part, bool dirty, int index);
    // A record's view rectangle and transform; connector dots enlarge it while the board shows
    // them.
    TRect RecordRect(TObj* part, ObjTransform& xform) const;
    // When the frame of the focus part drawn last (view coordinates) touches a dirty
    // rectangle, it is repainted too; it is emptied either way.
    void TakeFocusFrame(TRect& frame);
};

// Records not seen by the last walk leave the list and their rectangles are repainted; a
// control part listed nowhere else any more gets hide called for its live control.
void DropUnseenRecords(std::vector<TDisplayRecord>& list, std::vector<TRect>& dirty,
                       const std::function<void(TKindControl&)>& hide);

// How overlapping dirty rectangles are merged before they are painted: every later one that
// meets (grows the first until nothing more meets it), or only those that share at least half
// of their own area or of the first's.
enum class TMergeRule { AnyOverlap, HalfOverlap };
void MergeDirtyRects(std::vector<TRect>& dirty, TMergeRule rule, const std::function<void(const TRect&)>& paint);

// The change flags the walk has seen are cleared once everything is painted.
void ClearDrawnFlags(const std::vector<TDisplayRecord>& list);

// The records of removed and of everything under it lose their part (all still alive now).
void ForgetRemovedPart(std::vector<TDisplayRecord>& list, TObj* removed);

// The list is emptied; the live controls of its control parts go through hide first.
void ClearDisplayRecords(std::vector<TDisplayRecord>& list, const std::function<void(TKindControl&)>& hide);

// Draws the listed parts that meet the raster (placed in view coordinates), in list order; a
// control part is drawn whatever the raster covers while running, over its rectangle in the
// host window's pixels (toClient maps a view rectangle there), so that its live control follows.
void DrawDisplayRecords(const std::vector<TDisplayRecord>& list, TImg& raster, TObj* viewRoot, double sx,
                        double sy, QWidget* host, const std::function<TRect(const TRect&)>& toClient);

// Marks over the parts of root's current page, into a raster placed in root's view frame: the
// frames (frameColour 0xRRGGBB, 0: none), the selection of focus (null: none) and the
// connectors. Returns the rectangle the selection covers.
TRect DrawPartMarks(TImg& raster, TObj* root, double sx, double sy, uint32_t frameColour, bool connectors,
                    TObj* focus);
