// The options dialog of the program file (TSaveExeFileF): how the saved program runs (window
// kind, frame, start position, keys, hints, password, image compression, icon, screen size).
// OK works on a copy of the document root: cropped or resized, its header words and icon set,
// then written by the program-file writer; the open document keeps its header and size.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "model/VFile.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TObj;

// The defaults when the document holds no program-file settings.
constexpr uint32_t kExeDefaultOptionWord = 0x805D0000u;

class TSaveExeFileF : public QDialog {
    Q_OBJECT
  public:
    explicit TSaveExeFileF(QWidget* parent = nullptr);

    // Request fields: the program file to write (".exe" is put on) and the root to save.
    std::string FileName;
    TObj* Obj = nullptr;
    uint32_t BkColor = 0xFFFFFF; // 0x00RRGGBB
    // The program runs a document without the board's editing (then the kind follows the main
    // window's border and the default button is hidden).
    bool RunTimeOnly = false;
    bool MainFormBordered = true;
    // The result of the last OK: 0 written, else the writer's code (-1: nothing written).
    int LastResult = -1;

    // Handlers (callable without clicking); sender: shown by the user (not the default button).
    void FormShow(bool sender = true);
    void SetDefaultBtnClick() { FormShow(false); }
    void QVExeRBtnClick();
    void AutoResizeCBoxClick();
    void BkColorShapeMouseDown();
    void OkBtnClick();
    void CancelBtnClick() { reject(); }
    void UpdateCaption();
    int SaveExe();

    // The words as the controls give them.
    uint32_t RunWordFromControls() const;
    uint32_t OptionWordFromControls() const;

    QRadioButton *ExeRBtn, *JPEGBhnRBtn;
    QComboBox *WindowTypeCBox, *WindowPosCBox, *HintDispComboBox;
    QCheckBox *FastDispModeCBox, *DisableSpaceKeyCBox, *StayOnTopCBox, *UseTrColor2CBox, *UsePassWordCBox,
        *NotEditCBox, *CloseAskCBox, *ShowErrMessageCBox, *DivZeroErrCBox, *AutoResizeCBox, *CompCBox, *FillCheckBox,
        *OpenAfterSaveCheckBox;
    QLineEdit* PassWordEdit;
    QSpinBox *WidthEdit, *HeightEdit;
    QLabel* SizeLabel;
    QFrame* BkColorShape;
    QSlider* CompTrackBar;
    QPushButton *SetDefaultBtn, *OkBtn, *CancelBtn;
    QGroupBox *GroupBoxFile, *GroupBoxWindowFrame, *GroupBoxSet, *GroupBoxComp;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void ShowSwatch();
    // The stored password slot kept while the edit is left empty.
    uint8_t StoredPassword[32] = {};
    bool HasStoredPassword = false;
};

// The crop of the program file's content: the opaque area of every page of part and the board
// drawing its recordings draw (image coordinates), grown by marginX / marginY (negative
// shrinks), kept inside the part, in part-centred coordinates; (0, 0, 1, 1) shifted when
// nothing is left.
TRect ExeCropRect(TObj* part, int marginX, int marginY);

// The dialog for obj (the document root or a copy of a part as a new root) and fileName, shown
// modally; the writer's result (-1: cancelled or nothing written).
int ShowSaveExeDialog(TObj* obj, const std::string& fileName, bool runTimeOnly = false, bool mainFormBordered = true);
// Tests answer the dialog: instead of waiting for the user, answer gets the dialog set up and
// shown (null restores the modal dialog).
void SetSaveExeDialogAnswer(std::function<void(TSaveExeFileF&)> answer);
