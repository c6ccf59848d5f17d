// Reading the screen under the program's own window: the desktop that a board shown
// transparently lies over (the magnifier's background while zoomed).
#pragma once

#include <QImage>
#include <QPoint>

class QWidget;

// Whether the window system lets a program read the whole screen: X11 does; Wayland (and the
// off-screen platform of the tests) does not.
bool CanGrabScreen();

// The whole screen that shows window (null: the primary screen), taken with window moved out
// of the way for the grab and put back at once, as an opaque 32-bit image of the screen's size.
// screenTopLeft receives the screen's top-left corner in global coordinates. A null image when
// the screen cannot be read.
QImage GrabScreenBehind(QWidget* window, QPoint* screenTopLeft);
