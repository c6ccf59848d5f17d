// Key codes, shift states and mouse buttons as the main window's input handling, the run engine
// and the board see them. Keys are virtual-key numbers (letters and digits are their ASCII
// codes, F1 is 0x70, Enter 0x0D, ...), whatever keyboard the window system reports; the shift
// state is a bit set of the modifier keys, the held mouse buttons and the double-click flag.
#pragma once

class QKeyEvent;
class QMouseEvent;

#include <Qt>

#include <cstdint>
#include <functional>

// Where a key event comes from (the target part follows from it).
enum TKeySource : int {
    ksMainForm = 0,   // the main window: the shown part is the target
    ksObjWindow = 1,  // an object edit window: its bound part
    ksControl = 2,    // a control part's live control: the control part itself
    ksOtherWindow = 3, // another window of the program: no target
    ksDialog = 4,     // a dialog of the program: no target
};

// Shift-state bits.
enum TShiftBits : int {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};

// Mouse buttons of the press and release events.
enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// The bit of a button in a button set (1 left, 2 right, 4 middle).
inline int ButtonBit(TMouseButton b) {
    return b == mbLeft ? 1 : b == mbRight ? 2 : 4;
}

// Virtual-key numbers the handlers test.
enum TVirtualKey : int {
    vkBack = 0x08,
    vkTab = 0x09,
    vkReturn = 0x0D,
    vkShift = 0x10,
    vkControl = 0x11,
    vkMenu = 0x12, // Alt
    vkPause = 0x13,
    vkEscape = 0x1B,
    vkSpace = 0x20,
    vkPrior = 0x21,
    vkNext = 0x22,
    vkEnd = 0x23,
    vkHome = 0x24,
    vkLeft = 0x25,
    vkUp = 0x26,
    vkRight = 0x27,
    vkDown = 0x28,
    vkF1 = 0x70,
    vkF2 = 0x71,
    vkF3 = 0x72,
    vkF4 = 0x73,
};

// The virtual-key number of a Qt key (keypad: the modifier set holds Qt::KeypadModifier);
// 0 for a key without one.
int QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);
// Modifier keys as shift-state bits.
int ShiftFromModifiers(Qt::KeyboardModifiers modifiers);
// Held mouse buttons as shift-state bits.
int ShiftFromButtons(Qt::MouseButtons buttons);
// The TMouseButton of a mouse event's button (-1: another button) and the event's shift state
// (held keys and buttons, ssDouble for a double click).
int MouseButtonOf(Qt::MouseButton button);
int MouseEventShift(const QMouseEvent* e);
// Held mouse buttons as a button set (1 left, 2 right, 4 middle).
int ButtonSetFromQt(Qt::MouseButtons buttons);
// A key press of the window system: the key-down of its virtual key (with the held keys and
// buttons), then, unless the key-down used it (set it to 0), the key-press of its character
// (Return and Enter as CR). True when either used the key.
bool SendKeyPress(const QKeyEvent& e, const std::function<void(int& key, int shift)>& down,
                  const std::function<void(char16_t& ch)>& press);
