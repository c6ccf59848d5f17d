// Placing a part that arrives on a board: the drop-choice codes.
#pragma once

class QWidget;
class TMainForRunF;
class TObj;

// True while an insertion runs for a part dragged out of another window than the main window.
bool InsertFromOtherWindow();
// Moves a part whose apparent rectangle sticks out of its parent back inside, as inserted parts
// are placed (a part larger than its parent ends at the parent's right and bottom edges).
// Nothing changes for a part that lies inside or has no parent.
void KeepInsideParent(TObj* part);

// How a drop point in an object edit window maps into the view: its view root (the window's
// part) and client point -> view point as (x + OffsetX) / ScaleX, (y + OffsetY) / ScaleY.
struct TDropView {
    TObj* ViewRoot = nullptr;
    double OffsetX = 0, OffsetY = 0, ScaleX = 1, ScaleY = 1;
};
// The mapping for a drop on window (null: the main window) onto target; an object edit window
// describes itself through the drop target's window hooks.
TDropView DropViewOf(QWidget* window, TObj* target);

// The board drawing-layer streams of pages from `next` on move up by one ("DrawData." + (i - 1)
// is copied into "DrawData." + i from the root's last page down); with clearNext the new page
// "DrawData." + next is emptied.
void ShiftDrawingLayers(TObj* root, int next, bool clearNext);

// The codes that draw parts into pictures, expand them or turn pages into parts (102, 103, 107,
// 108, 109, 110, 111, 112), inside the frame of TMainForRunF::InsertObjByChoice. The part made,
// or null.
TObj* InsertObjByDrawing(TMainForRunF& main, TObj* source, TObj* target, int code, int x, int y, QWidget* window);

// Keys every page picture of part with the drop options (1 background colour to transparent, 2
// adjust brightness) against the document's background colour: a part that is no image part is
// first flattened into one, and its bounds are trimmed to what stays visible.
void KeyObjPictures(TMainForRunF& main, TObj* part, int options);
