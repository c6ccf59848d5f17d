// What the board's tool switching asks of windows that other units own: the object edit windows
// (each shows a part of the document and draws with the board's tools) and the main window's
// child controls. Each link is a function that the owning unit installs; a null link does
// nothing (no such window exists).
#pragma once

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
};

// The links of the running program (tests install their own).
TBoardWindowLinks& BoardWindowLinks();
