/*
 * Translates Qt key and mouse input into Windows virtual-key codes, shift-state bits and button
 * numbers. The converters keep no state and depend only on their arguments. SendKeyPress builds on
 * them: it offers a key to a key-down callback first, then its character to a key-press callback,
 * and reports whether either one used it.
 */
#include "shell/MainInputKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

// Returns 0 for a key without a code here. The order of the tests matters: Qt gives keypad and
// main keys the same key value and tells them apart only by KeypadModifier, so the keypad is
// checked first.
int QtKeyToVirtualKey(int k, Qt::KeyboardModifiers modifiers) {
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    if (keypad) {
        // Keypad 5 gives 0x60 + 5 = 0x65, while the 5 of the main row gives 0x35 further down.
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return 0x60 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Comma: return 0x6C;
        case Qt::Key_Period: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        // Other keypad keys, such as Enter or the arrows with NumLock off, fall through to the
        // common codes below.
        default: break;
        }
    }
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 0x41 + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return 0x30 + (k - Qt::Key_0);
    // F1 to F24 are consecutive on both sides: F5 gives 0x70 + 4 = 0x74.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Kana_Shift:
    case Qt::Key_Hiragana_Katakana: return 0x15;
    case Qt::Key_Kanji: return 0x19;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Henkan: return 0x1C;
    case Qt::Key_Muhenkan: return 0x1D;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    // Shifted digits of a Japanese keyboard give their digit key.
    case Qt::Key_Exclam: return 0x31;
    // Qt reports the shifted symbol instead of the digit, so Shift+2 arrives as QuoteDbl and must
    // still give 0x32, the code of plain 2.
    case Qt::Key_QuoteDbl: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_Ampersand: return 0x36;
    case Qt::Key_Apostrophe: return 0x37;
    case Qt::Key_ParenLeft: return 0x38;
    case Qt::Key_ParenRight: return 0x39;
    // Punctuation keys of a Japanese keyboard, plain and shifted.
    case Qt::Key_Colon:
    // Reached only without the keypad modifier; the keypad's asterisk has already returned 0x6A,
    // and its plus 0x6B.
    case Qt::Key_Asterisk: return 0xBA;
    case Qt::Key_Semicolon:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Equal: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_At:
    case Qt::Key_QuoteLeft: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
    case Qt::Key_yen: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_AsciiCircum:
    case Qt::Key_AsciiTilde: return 0xDE;
    case Qt::Key_Underscore: return 0xE2;
    default: return 0;
    }
}

// The bits do not depend on the buttons, so the result can be ORed with that of ShiftFromButtons.
// The Meta key adds nothing.
int ShiftFromModifiers(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    return s;
}

int ShiftFromButtons(Qt::MouseButtons b) {
    int s = 0;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Uses fixed bits instead of the ss flags: left and middle held together give 1 + 4 = 5.
int ButtonSetFromQt(Qt::MouseButtons b) {
    int s = 0;
    if (b & Qt::LeftButton) s |= 1;
    if (b & Qt::RightButton) s |= 2;
    if (b & Qt::MiddleButton) s |= 4;
    return s;
}

int MouseButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    // Extra buttons, such as back and forward, have no number here and give -1.
    default: return -1;
    }
}

int MouseEventShift(const QMouseEvent* e) {
    // buttons() is the state after the event: a press includes its own button, a release no longer
    // does.
    int s = ShiftFromModifiers(e->modifiers()) | ShiftFromButtons(e->buttons());
    // Qt sends the second press of a double click as this event type, so the flag is set on that
    // press alone.
    if (e->type() == QEvent::MouseButtonDblClick) s |= ssDouble;
    return s;
}

// Both callbacks take their value by reference and set it to 0 to mark it used. For a plain A,
// down gets 0x41; if it leaves that alone, press gets 'a', and if it clears it, press is not
// called and the result is true.
bool SendKeyPress(const QKeyEvent& e, const std::function<void(int& key, int shift)>& down,
                  const std::function<void(char16_t& ch)>& press) {
    int key = QtKeyToVirtualKey(e.key(), e.modifiers());
    // A key event carries no mouse buttons, so they are read from the application's current state.
    const int shift = ShiftFromModifiers(e.modifiers()) | ShiftFromButtons(QGuiApplication::mouseButtons());
    bool used = false;
    // A key without a code skips down, but its text can still reach press.
    if (key != 0) {
        down(key, shift);
        used = key == 0;
    }
    // The character of the key, unless its key-down was used.
    const QString text = e.text();
    // Keys such as the arrows or Shift alone carry no text and end here with the result of down.
    if (!used && !text.isEmpty()) {
        // Only the first UTF-16 unit of the text is passed on.
        char16_t ch = char16_t(text.at(0).unicode());
        // Main and keypad Enter both arrive as a carriage return, whatever text the event holds.
        if (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) ch = u'\r';
        press(ch);
        used = ch == 0;
    }
    return used;
}
