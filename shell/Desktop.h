// The desktop as the main window, the command queue and the console read it: where the cursor
// is, which mouse buttons are held, which window lies under the cursor, and the desktop's own
// programs (opening a file, the volume control). Qt and the desktop answer, unless a test has
// set its own answers (the test seam of the desktop, like the dialog host's for dialogs).
#pragma once

#include <QPoint>

#include <functional>
#include <string>

class QWidget;

// Screen position of the cursor; placing the cursor.
QPoint DesktopCursorPos();
void SetDesktopCursorPos(const QPoint& pos);
// Mouse buttons held as the window system last reported them (1 left, 2 right, 4 middle).
int DesktopButtonsHeld();
// The window under the cursor is window (or one of its child widgets).
bool DesktopCursorOver(const QWidget* window);
// Opens a file with the desktop's program for it.
void DesktopOpenFile(const std::string& path);
// Starts the desktop's volume control; false when none could be started.
bool DesktopLaunchVolumeControl();

// A test's answers in place of the desktop's; an empty member leaves that question to the desktop.
struct TDesktopAnswers {
    std::function<QPoint()> CursorPos;
    std::function<void(const QPoint&)> SetCursorPos;
    std::function<int()> ButtonsHeld;
    std::function<bool(const QWidget*)> CursorOver;
    std::function<void(const std::string&)> OpenFile;
    std::function<bool()> LaunchVolumeControl;
};
// Null gives every question back to the desktop; the caller keeps ownership.
void SetDesktopAnswers(const TDesktopAnswers* answers);
