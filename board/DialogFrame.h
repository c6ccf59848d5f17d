// What the board's small dialogs share: closing by themselves when the mouse, having been inside,
// leaves their bounds grown by 5 pixels or the right button is pressed (checked every 100 ms),
// and passing their keys to the main window first, so that the board's keys keep working.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

#include "board/BoardTestSeam.h"

class QKeyEvent;
class QObject;
class QPushButton;
class QTimer;

struct TLeaveCheck {
    bool MouseInside = false;  // the cursor has been inside since the dialog was shown
    bool RightPressed = false; // a right press arrived since the last check
    void Reset() { MouseInside = RightPressed = false; }
    // One check at a cursor point (screen) with the right button's state; true: close now.
    // Before the cursor has been inside, an earlier right press is forgotten.
    bool Check(const QRect& bounds, const QPoint& cursor, bool rightDown);
};

// A button with its caption and hint (null: no hint), both UTF-8.
QPushButton* HintButton(const char* caption, const char* hint);

// A key-down of a board dialog goes to the main window as a key from another window; Ctrl with
// a letter also as its control character.
void ForwardDialogKey(QObject* dialog, const QKeyEvent* e);

// A board dialog: FormShow runs when it is shown, FormHide when it is hidden (the mouse check
// stops); keys go to the main window first; StartMouseCheck starts the 100 ms leave check.
class TBoardDialog : public QDialog {
  public:
    explicit TBoardDialog(QWidget* owner);
    virtual void FormShow() = 0;
    virtual void FormHide();
    void StartMouseCheck();
    void DialogMouseCheckTimerTimer();

    QTimer* DialogMouseCheckTimer = nullptr;
    TLeaveCheck Leave;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// Shows a board dialog modally; while the board test seam is set, runs the show handling, the
// seam's answer (answer(seam) clicks what it wants) and the hide handling instead of the modal
// loop.
template <class TDialog, class TAnswer>
void RunBoardDialogModal(TDialog& dialog, TAnswer&& answer) {
    if (TBoardTestSeam* seam = BoardTestSeam()) {
        dialog.FormShow();
        answer(*seam);
        dialog.FormHide();
        return;
    }
    // The main window is disabled while its queued commands run, and a window it owns follows
    // it: the dialog takes its own input.
    dialog.setEnabled(true);
    dialog.exec();
}
