// What the board's pointer handling asks of board features kept elsewhere: drawing-pen figures,
// the ends of lasso strokes, undo, the overlay window, the
// cursor and hint, and the windows that commands open at once. Each link is a function that
// the owning unit installs; a null link does nothing.
#pragma once

#include <cstdint>
#include <string>

class TImg;
class TObj;
class TQVExeDM;

struct TBoardMouseLinks {
    // Drawing-pen figures: one is being drawn; a left press starts or extends it (setting the
    // drag action); moves drag its moving point; the release places or finishes the point; a
    // right press removes the last point (or the whole figure when it has fewer than 2).
    bool (*FigureInProgress)(TQVExeDM& dm) = nullptr;
    void (*FigurePress)(TQVExeDM& dm, int x, int y) = nullptr;
    void (*FigureMove)(TQVExeDM& dm, int x, int y, int buttons) = nullptr;
    void (*FigureRelease)(TQVExeDM& dm, int x, int y, int buttons) = nullptr;
    void (*FigureRightPress)(TQVExeDM& dm) = nullptr;
    // A tool change drops an unfinished figure.
    void (*DiscardFigure)(TQVExeDM& dm) = nullptr;
    // The release of a lasso stroke off the buttons (drag action 11 or 12): bucket fill,
    // scissors cut, or the magnifier's zoom or pan.
    void (*EndLassoStroke)(TQVExeDM& dm, int x, int y) = nullptr;
    // The scissors' cut of the region a stroke encloses (farRelease: the stroke did not come
    // back to its start).
    void (*CutRegion)(TQVExeDM& dm, bool farRelease) = nullptr;
    // The part information window (long press or drag from the board dialog button).
    void (*ObjInfo)(TQVExeDM& dm) = nullptr;
    // The page-add panel (next page on the last page without adding pages unasked).
    void (*PageAddPanel)(TQVExeDM& dm) = nullptr;
    // Undo of the last drawing change (toPageStart: back to the drawing at the page's start).
    void (*UndoDrawing)(TQVExeDM& dm, bool toPageStart) = nullptr;
    // Edit-mode undo store: keeps a copy of the page image (null: drops the copies).
    void (*KeepUndoImage)(TQVExeDM& dm, const TImg* image) = nullptr;
    // True when the edit-mode undo store's target part lies inside the board part; available
    // then tells whether it holds images to go back to.
    bool (*EditUndoTarget)(TQVExeDM& dm, bool& available) = nullptr;
    // The cursor and hint for the pointer: the tool's or the button's cursor number (0: none
    // applies, the cursor is then set to the default only when force is set) and the button
    // under the pointer whose hint shows (-1: none, the part's hint or none by the hint mode).
    void (*ShowCursorAndHint)(TQVExeDM& dm, int cursorNo, int button, bool force) = nullptr;
    // The hint for the pointer (without this link the main window's, by its hint mode): the
    // button under the pointer (-1: none) with its hint text, and the part under the pointer.
    void (*ShowHint)(TQVExeDM& dm, int button, const std::string& buttonHint, TObj* part) = nullptr;
    // Main form: repaint a client rectangle from the scene (edit-mode strokes change the page
    // image); the overlay window catches all mouse input or lets it pass (without these two
    // links the program's main form does both); re-align the overlay window; click the
    // overlay window at its top edge (right end or left end), delivering the press and release
    // to the board as the overlay's own click would.
    void (*RepaintRect)(int left, int top, int right, int bottom) = nullptr;
    void (*SetOverlayCatchMouse)(bool on) = nullptr;
    void (*AlignOverlay)() = nullptr;
    void (*ClickOverlayEdge)(bool rightEnd) = nullptr;
};

// The links of the running program (tests install their own).
TBoardMouseLinks& BoardMouseLinks();
// The main form repaints a client rectangle from its scene (edit-mode changes of the page image).
void RepaintBoardClientRect(int left, int top, int right, int bottom);
// The overlay window catches all mouse input, or lets it pass (through the link when set).
void CatchOverlayMouse(bool on);
