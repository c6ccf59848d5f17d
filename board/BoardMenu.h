// The board menu (TQVDialogF, global QVDialogF): the small modal dialog of the board's dialog
// button and Esc. Each button runs one file, mail, print, settings, window-mode or help function
// and closes the dialog; the board applies the chosen window mode afterwards. Like the board's
// panels it closes when the mouse, having been inside, leaves it, or on a right press. The black
// screen (TBlackWinF) hides everything until a click or a key.
#pragma once

#include <array>

#include <QDialog>

#include "board/DialogFrame.h"

class QButtonGroup;
class QPushButton;
class TObj;
class TQVExeDM;

class TQVDialogF : public TBoardDialog {
  public:
    TQVDialogF(TQVExeDM& board, QWidget* owner);

    // Shows the dialog modally (or through the test hook).
    void ShowModal();

    // ---- handlers ----
    void FormShow() override;
    void NewBtnClick();
    void OpenBtnClick();
    void SaveBtnClick();
    void SaveAsBtnClick();
    void MailBtnClick();
    void PrintBtnClick();
    void ConfigBtnClick();
    void ExitBtnClick();
    // The five window-mode buttons (mode: 0 normal, 4 translucent, 1 maximised, 2 full screen,
    // 3 transparent).
    void WindowSizeBtnClick(int mode);
    void HideScreenBtnClick();
    void HelpBtnClick();
    void HintBtnClick();
    void CloseBtnClick();

    // ---- controls ----
    QPushButton* NewBtn = nullptr;
    QPushButton* OpenBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* SaveAsBtn = nullptr;
    QPushButton* MailBtn = nullptr;
    QPushButton* PrintBtn = nullptr;
    QPushButton* ConfigBtn = nullptr;
    QPushButton* ExitBtn = nullptr;
    QPushButton* NormalWindowBtn = nullptr;
    QPushButton* TopMostWindowBtn = nullptr;
    QPushButton* MaxWindowBtn = nullptr;
    QPushButton* FullScreenBtn = nullptr;
    QPushButton* TransparentlWindowBtn = nullptr;
    QPushButton* HintBtn = nullptr;
    QPushButton* HelpBtn = nullptr;
    QPushButton* HideScreenBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QButtonGroup* WindowModeGroup = nullptr;

    TQVExeDM& Board;

  private:
    QPushButton* ModeButton(int mode) const;
};

// The caption of the normal and the translucent button: "＞50%" or "＞100%" while the window is
// in that mode (at the document size or not), else its own name.
const char* WindowModeCaption(int buttonMode, int currentMode, bool atDocumentSize);

class TBlackWinF : public QDialog {
  public:
    explicit TBlackWinF(QWidget* owner);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The board menu of the running program (created on first use with the main window as owner).
TQVDialogF& QVDialogF(TQVExeDM& board);
void DropQVDialogF();
// The object-edit panel's save button: the part's save type chosen on the second panel, -1
// for none.
int AskPartSaveType(TQVExeDM& board, TObj* part);
