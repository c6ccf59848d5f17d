// The board's keyboard: the key numbers and command values its shortcuts use.
#pragma once

#include "model/VFile.h" // TRect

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

// The tool of a tool key without Ctrl and Alt (F11, Insert, Delete, F4 .. F9), or -1.
int ToolOfKey(int key);
