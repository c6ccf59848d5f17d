// The board's tool rules that need no window: the cursor of a tool, the hint of a tool button,
// the drawing pen's grid spacing, when hover-shown tool buttons hide again, and what a hint
// mode of the main window shows.
#pragma once

#include <cstdint>
#include <string>

// Cursor numbers of the board's tools (loaded by the cursor module).
enum TBoardCursorNo : int {
    kCursorToolBtn = 1001,
    kCursorDrawPen = 1009,
    kCursorBucket = 1023,
    kCursorZoom = 1029,
    kCursorPen = 1030,
    kCursorCutter = 1031,
    kCursorEraser = 1032,
};

// PenTypeIndex values with a tool of their own.
constexpr int kPenTypeDrawPen = 10;
constexpr int kPenTypeBucket = 11;

// Cursor of a tool (ToolBtnIndex) whose pen type is penType (pens only); eraserPasses: the
// eraser leaves presses to the part under the pointer. 0: no tool cursor (the arrow).
int ToolCursorNo(int tool, int penType, bool eraserPasses);

// Hint of tool button `button` (0..12); penType is the PenTypeIndex of a pen button, noClickDialogs
// the option bit 0x20. Empty for a number that is no button.
std::string ToolButtonHint(int button, bool editMode, int penType, bool noClickDialogs);

// Grid spacing of the drawing pen for the DrawPenGrid setting (0..7; 0: no grid).
int32_t DrawPenGridSpacing(int32_t setting);

// Hover display modes (ToolDisp 2..5): the buttons hide 1, 3, 5 or 7 s after shownTick.
bool ToolBtnsHideDue(uint32_t shownTick, int32_t toolDisp, uint32_t now);

// What the hint mode of the main window does with a point: on a tool button (buttonHint its
// hint) or elsewhere. Returns false when the hint text is not set (the part's own hint is
// shown instead: partHint set); else text receives the hint text.
bool HintTextForMode(int hintMode, bool onButton, const std::string& buttonHint, std::string& text, bool& partHint);
