// What the board's small dialogs share: closing by themselves when the mouse, having been inside,
// leaves their bounds grown by 5 pixels or the right button is pressed (checked every 100 ms),
// and passing their keys to the main window first, so that the board's keys keep working.
#pragma once

#include <QPoint>
#include <QRect>

class QKeyEvent;
class QObject;

struct TLeaveCheck {
    bool MouseInside = false;  // the cursor has been inside since the dialog was shown
    bool RightPressed = false; // a right press arrived since the last check
    void Reset() { MouseInside = RightPressed = false; }
    // One check at a cursor point (screen) with the right button's state; true: close now.
    // Before the cursor has been inside, an earlier right press is forgotten.
    bool Check(const QRect& bounds, const QPoint& cursor, bool rightDown);
};

// A key-down of a board dialog goes to the main window as a key from another window.
void ForwardDialogKey(QObject* dialog, const QKeyEvent* e);
