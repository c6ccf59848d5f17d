// Small window helpers that many forms share: hints, limiting a tool window's size and z-order
// while it moves, tab stops of rich-text editors and the shared monochrome scratch bitmap.
#pragma once

#include <QImage>

class QWidget;
class QTextEdit;
class QTextDocument;

// Gives a control its hint. The text is kept exactly (property "hint", where the application's
// hint window reads it; "\n" written as the two characters is its line-break sign) and the
// tooltip shows it with real line breaks.
void SetHint(QWidget* w, const char* hint);

// The window-position record of a position change that is about to happen.
struct TWindowPos {
    QWidget* window = nullptr;
    QWidget* insertAfter = nullptr; // the window it will be placed behind, if any
    int x = 0;
    int y = 0;
    int cx = 0; // width
    int cy = 0; // height
    unsigned flags = 0;
};
constexpr unsigned kWindowPosNoZOrder = 0x0004; // keep the current z-order

// The application's hint window (remembered when it paints) and the active window, as the
// z-order rule below sees them. The active window defaults to QApplication::activeWindow().
void SetAppHintWindow(QWidget* w);
QWidget* AppHintWindow();

// Limits a position change of a sizeable tool window: the size at least the window's minimum
// size and at most the screen's size; and a stay-on-top window does not jump in front of
// another stay-on-top window of the program that is in use (the hint window, or a named
// stay-on-top form with the same owner as the insert-after window): then kWindowPosNoZOrder
// is added. active is the application's active window (null: none).
void LimitWindowPosChanging(TWindowPos& pos, QWidget* active, bool appActive);

// Installs LimitWindowPosChanging on a tool window: its resizes are clamped, and when the
// window is raised while the rule says to keep the z-order, the active window is raised back.
void InstallWindowPosLimiter(QWidget* w);

// Dialogs stand above the window they are opened from. The opener of a dialog or message box
// shown now is the modal dialog in use (the code showing it runs from there), else the
// program's active window; a window moved off the screen (the screen recorder while it records)
// is no opener, nor is except or a window inside it. Null when there is none.
QWidget* DialogOpener(const QWidget* except = nullptr);
// The parent for a dialog or box made now: the opener, else fallback.
QWidget* DialogOwner(QWidget* fallback);
// Makes dialog (a top-level window about to show) transient for its opener, so that the window
// manager keeps it above that window, also when the opener stays on top and the dialog was made
// once with another owner; without an opener it belongs to its own parent's window again.
void AttachToOpener(QWidget* dialog);
// Applies AttachToOpener to every dialog of the application as it is shown (installed once per
// application object by the Qt dialog host).
void InstallDialogOpenerRule();

// Mouse capture within the application: while a widget holds it, mouse buttons and the wheel
// reach only that widget and its children; other windows of the program get none. Unlike a
// pointer grab of the window system it never takes the mouse from other programs, so a long
// operation cannot lock the desktop.
void SetAppCapture(QWidget* w);
QWidget* AppCapture();
void ReleaseAppCapture();

// 40 tab stops every two letters 'A' of the editor's font.
void SetRichEditTabs(QTextEdit* edit);
void SetRichEditTabs(QTextDocument* doc);

// The one 1-bit scratch bitmap of the text renderers. Created by the main form's constructor,
// freed by its destructor; GetMonoBitmap resizes it to width x height on each request (a
// non-positive size gives a null image) and creates it when missing.
void CreateMonoBitmap();
void FreeMonoBitmap();
QImage& GetMonoBitmap(int width, int height);
