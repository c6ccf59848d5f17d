// The rules of the main window's input handling that need no window: grab codes of a part's
// frame, the part that takes the mouse, the distance of a probe render and the hover hint text.
#pragma once

#include <string>
#include <vector>

class TImg;
class TObj;

// Grab code of a point (x, y) in a part's own frame (origin at its centre, y downwards) for a
// part of width w and height h, with selection handles of handleW x handleH view pixels and
// ux, uy part units per view pixel: 1 body, 2-4 left corners and edge (top, middle, bottom),
// 5-7 the same on the right, 8 top edge, 9 bottom edge.
int GrabCodeAt(double x, double y, int w, int h, int handleW, int handleH, double ux, double uy);

// The part that takes the mouse for a part under it, in a window whose view root is context.
// focus: the run-time focus part (null for none); windowDragsWhole: the main window is
// borderless and not maximised, outside board mode (its root's children are then not dragged).
TObj* FindClickableObjRule(TObj* context, TObj* part, TObj* focus, bool boardMode, bool editMode,
                           bool windowDragsWhole);

// Squared distance from raster pixel (cx, cy) to the nearest pixel that is not fully
// transparent: 0 when that pixel itself is drawn, 10000 when none is.
int ProbeDistance(const TImg& img, int cx, int cy);

// The hover hint of a part (null: none) of the document whose root is root.
std::string HoverHintText(TObj* part, TObj* root, bool boardMode);

// ---- hit tests over a display list ----
// What a window's hit test works on: its view root, its display list (parts, view rectangles,
// transforms in drawing order), its view scales and the widget that probe renders draw for;
// dragsWhole as for FindClickableObjRule.
struct THitView {
    TObj* Root = nullptr;
    const std::vector<struct TDisplayRecord>* List = nullptr;
    double ScaleX = 1.0, ScaleY = 1.0;
    class QWidget* Host = nullptr;
    bool DragsWhole = false;
};
// The part that takes the mouse at a view point and its grab code (0 none, 1 body, 2-9 handles,
// 10 a table's values, 11 a body whose click modes are ignored); Probe is the topmost part hit
// within the 24-pixel margin (null: none). Best is the candidate nearest to the point when no
// part took the point outright (null: none, or a part was taken); with a Best but no Part the
// nearest candidate takes no mouse.
struct THitResult {
    TObj* Part = nullptr;
    int Grab = 0;
    TObj* Probe = nullptr;
    TObj* Best = nullptr;
};
THitResult HitTestView(const THitView& view, int x, int y);
// Squared distance from view point (x, y) to the nearest drawn pixel of a part rendered alone
// into a (2 * radius + 1) square around the point (10000: none).
int ProbePart(TObj* part, const struct ObjTransform& xform, int x, int y, int radius, TObj* viewRoot, double scaleX,
              double scaleY, class QWidget* host);
