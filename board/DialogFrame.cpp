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
    if (!MouseInside) {
        RightPressed = false;
        if (bounds.contains(cursor)) MouseInside = true;
        return false;
    }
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
    int key = form->KeyNumber(e->key(), int(e->modifiers()));
    form->ForwardKeyDown(dialog, key, true, form->ShiftBits(int(e->modifiers())));
    // Ctrl with a letter also gives its control character (Ctrl+S saves from every window).
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (key != 0 && mods == Qt::ControlModifier && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        char16_t ch = char16_t(e->key() - Qt::Key_A + 1);
        form->ForwardKeyPress(dialog, ch, true);
    }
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
