#include "board/DialogFrame.h"

#include <QKeyEvent>

#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

bool TLeaveCheck::Check(const QRect& bounds, const QPoint& cursor, bool rightDown) {
    if (!MouseInside) {
        RightPressed = false;
        if (bounds.contains(cursor)) MouseInside = true;
        return false;
    }
    const bool right = rightDown || RightPressed;
    RightPressed = false;
    return right || !bounds.adjusted(-5, -5, 5, 5).contains(cursor);
}

void ForwardDialogKey(QObject* dialog, const QKeyEvent* e) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || !e) return;
    int key = form->KeyNumber(e->key(), int(e->modifiers()));
    form->ForwardKeyDown(dialog, key, true, form->ShiftBits(int(e->modifiers())));
}
