// The board's keyboard: what the shortcuts open that lives outside the board controller. Each
// link is a function that the owning unit installs; a null link does nothing.
#pragma once

#include "model/VFile.h" // TRect

class TObj;
class TQVExeDM;

// Virtual-key numbers of the board keys (letters and digits are their ASCII codes).
enum TBoardKey : int {
    bkReturn = 0x0D,
    bkInsert = 0x2D,
    bkDelete = 0x2E,
    bkDigit0 = 0x30,
    bkDigit9 = 0x39,
    bkKeyM = 0x4D,
    bkKeyR = 0x52,
    bkPad0 = 0x60,
    bkPad9 = 0x69,
    bkF1 = 0x70,
    bkF2 = 0x71,
    bkF3 = 0x72,
    bkF4 = 0x73,
    bkF5 = 0x74,
    bkF9 = 0x78,
    bkF11 = 0x7A,
    bkF12 = 0x7B,
};

// Items of the scale command (main-window command 34).
enum TApplyScaleItem : int {
    asApplyMag = 0,
    asApplyMagAndAngle = 1,
    asResizeUsedRect = 2,
};

// Value of the paste command (28) from the popup item and Ctrl+V: the part goes to the cursor;
// a paste posted with 0 (the new-part dialog) goes to the centre of the main window.
constexpr int kPasteAtCursor = 1;

struct TBoardKeyLinks {
    void (*ShowHelpFile)() = nullptr;             // F1
    void (*HintWindow)(TQVExeDM& dm) = nullptr;   // Ctrl+F1
    void (*ObjInfo)(TQVExeDM& dm) = nullptr;      // F2: toggles the object information window
    void (*ConnectorEdit)(TQVExeDM& dm) = nullptr; // Ctrl+I
    void (*FindObj)(TQVExeDM& dm) = nullptr;      // Ctrl+F (not in transparent mode)
    void (*Copy)(TQVExeDM& dm) = nullptr;         // Ctrl+C
    void (*Undo)(TQVExeDM& dm) = nullptr;         // Ctrl+Z
    void (*OpenWindow)(TQVExeDM& dm) = nullptr;   // F12
    void (*EditTextOrSound)(TQVExeDM& dm, TObj* part) = nullptr; // Ctrl+Enter
    // What the popup menu shows and opens besides the keys: whether the object information
    // and find windows are shown; the resize dialog for a part (true when confirmed, rect then
    // holds the new rectangle in part coordinates).
    bool (*ObjInfoShown)() = nullptr;
    bool (*FindObjShown)() = nullptr;
    bool (*ResizeDialog)(TQVExeDM& dm, TObj* part, TRect& rect) = nullptr;
    // Paste: the main window's dropped-file handling of the clipboard's file list (atCentre:
    // the drop point is the window's centre); the drop panel for a pasted part, which inserts a
    // copy where the user chooses (null result: nothing inserted). Without the second link the
    // copy is added to the board at the drop point.
    void (*PasteFiles)(TQVExeDM& dm, bool atCentre) = nullptr;
    TObj* (*PasteWithPanel)(TQVExeDM& dm, TObj* pasted, int x, int y, bool atCentre) = nullptr;
};

// The links of the running program (tests install their own).
TBoardKeyLinks& BoardKeyLinks();

// The tool of a tool key without Ctrl and Alt (F11, Insert, Delete, F4 .. F9), or -1.
int ToolOfKey(int key);
