// What the board's tool switching asks of windows that other units own: the object edit windows
// (each shows a part of the document and draws with the board's tools) and the main window's
// child controls. Each link is a function that the owning unit installs; a null link does
// nothing (no such window exists).
#pragma once

class TObj;
class TQVExeDM;

struct TBoardWindowLinks {
    // Every object edit window takes the cursor of the board's current tool.
    void (*SetBoardToolCursor)(TQVExeDM& dm) = nullptr;
    // Every object edit window drops the drawing-pen figure it is drawing.
    void (*DiscardFigures)(TQVExeDM& dm) = nullptr;
    // Every child of each object edit window's root part is redrawn (the part frames changed).
    void (*RedrawFrames)(TQVExeDM& dm) = nullptr;
    // Every object edit window repaints its whole client area (the grid changed).
    void (*InvalidateAll)(TQVExeDM& dm) = nullptr;
    // The main window hides its child controls (the windows of control parts), remembering
    // them, or shows the remembered ones again.
    void (*ShowChildControls)(bool show) = nullptr;
    // The modal frame of the board's panels: the main window drops its stay-on-top state while
    // the panel shows, and takes it back afterwards.
    void (*DropTopmost)() = nullptr;
    void (*RestoreTopmost)() = nullptr;
    // The scissors panel (the second command panel in its scissors mode): the action chosen,
    // -1 for none.
    int (*ScissorsPanel)(TQVExeDM& dm) = nullptr;
    // Windows that make new parts for the new-part actions: the camera part, the sound editor
    // on a new sound part (false: it ended without a result), the screen recording window and
    // the value-link dialog. Each returns the part it made (null: none).
    TObj* (*AddCameraObject)(TQVExeDM& dm, TObj* parent) = nullptr;
    bool (*EditNewSound)(TQVExeDM& dm, TObj* part) = nullptr;
    TObj* (*RecordScreen)(TQVExeDM& dm, TObj* parent) = nullptr;
    TObj* (*ValueLinkDialog)(TQVExeDM& dm, TObj* parent) = nullptr;
};

// The links of the running program (tests install their own).
TBoardWindowLinks& BoardWindowLinks();
