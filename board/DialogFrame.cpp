/*
 * Gives the board's dialogs their shared handling of showing, keys and closing on leave. FormShow
 * runs after Qt's own show handling; StartMouseCheck clears the leave state and starts the timer,
 * whose ticks feed TLeaveCheck until it answers true and the dialog is rejected. Hiding stops the
 * timer.
 */
#include "board/DialogFrame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

bool TLeaveCheck::Check(const QRect& bounds, const QPoint& cursor, bool rightDown) {
    // The dialog may open away from the cursor, so nothing closes it until a tick finds the cursor
    // inside; that tick itself still returns false.
    if (!MouseInside) {
        RightPressed = false;
        if (bounds.contains(cursor)) MouseInside = true;
        return false;
    }
    // Polling misses a press released between two ticks, so the press latched by mousePressEvent
    // counts too, for one check.
    const bool right = rightDown || RightPressed;
    RightPressed = false;
    return right || !bounds.adjusted(-5, -5, 5, 5).contains(cursor);
}

QPushButton* HintButton(const char* caption, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(caption));
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}

void ForwardDialogKey(QObject* dialog, const QKeyEvent* e) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || !e) return;
    form->DialogKeyDown(qobject_cast<QWidget*>(dialog), e->key(), int(e->modifiers()));
}

TBoardDialog::TBoardDialog(QWidget* owner) : QDialog(owner) {
    DialogMouseCheckTimer = new QTimer(this);
    DialogMouseCheckTimer->setInterval(100);
    connect(DialogMouseCheckTimer, &QTimer::timeout, this, [this] { DialogMouseCheckTimerTimer(); });
}

void TBoardDialog::FormHide() { DialogMouseCheckTimer->stop(); }

void TBoardDialog::StartMouseCheck() {
    Leave.Reset();
    DialogMouseCheckTimer->start();
}

void TBoardDialog::DialogMouseCheckTimerTimer() {
    // A skipped tick leaves the state untouched, so a latched press waits for the next real check.
    if (!isVisible() || !isEnabled() || !isActiveWindow()) return;
    if (Leave.Check(frameGeometry(), QCursor::pos(), (QGuiApplication::mouseButtons() & Qt::RightButton) != 0))
        reject();
}

void TBoardDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TBoardDialog::hideEvent(QHideEvent* e) {
    FormHide();
    QDialog::hideEvent(e);
}

void TBoardDialog::keyPressEvent(QKeyEvent* e) {
    ForwardDialogKey(this, e);
    QDialog::keyPressEvent(e);
}

void TBoardDialog::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) Leave.RightPressed = true;
    QDialog::mousePressEvent(e);
}
