// The new/open dialog (TQVNewF, "新規・開く") of the board menu: a new board or a file opened in
// a new instance, or a new part on the board's current page: pasted from the clipboard, a screen
// capture, a text, a sound, a camera view, a recording or a value part, made inside the selected
// part when the check box says so.
#pragma once

#include "board/DialogFrame.h"

class QCheckBox;
class QPushButton;
class TQVExeDM;

class TQVNewF : public TBoardDialog {
  public:
    TQVNewF(TQVExeDM& board, QWidget* owner);

    void ShowModal();

    // ---- handlers ----
    void FormShow() override;
    void NewQVBitBtnClick();
    void OpenQVBitBtnClick();
    void AddObjFromCBBtnClick();
    // The add buttons: AddObjectOfKind with the kind and the check box (5 screen, 1 text, 3 sound,
    // 2 camera, 10 recording, 12 value).
    void AddKindClick(int kind);
    void CloseBtnClick();

    QPushButton* NewQVBitBtn = nullptr;
    QPushButton* OpenQVBitBtn = nullptr;
    QPushButton* AddObjFromCBBtn = nullptr;
    QPushButton* AddRecImgBtn = nullptr;
    QPushButton* AddTextBitBtn = nullptr;
    QPushButton* AddSoundObjBtn = nullptr;
    QPushButton* AddCaptureObjBtn = nullptr;
    QPushButton* AddRecObjBtn = nullptr;
    QPushButton* AddValueObjBtn = nullptr;
    QCheckBox* AtSelectObjCBox = nullptr;
    QPushButton* CloseBtn = nullptr;

    TQVExeDM& Board;
};

// The dialog of the running program (created on first use with the main window as owner).
TQVNewF& QVNewF(TQVExeDM& board);
void DropQVNewF();
