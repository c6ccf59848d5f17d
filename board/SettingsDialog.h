// The board settings dialog "設定": four tabs that edit the board controller's settings record
// in place, settings files loaded and saved, OK that applies the record to the board and writes
// it into the document, and Cancel (any close without OK) that reads the record back from the
// document.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "board/BoardSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TQVExeDM;

class TQVExeDialogF : public QDialog {
  public:
    explicit TQVExeDialogF(TQVExeDM& board, QWidget* parent = nullptr);

    // Fills every control from the record (the caption too).
    void LoadControls();
    // The common change handler: every control's value back into the record.
    void UpdateData();
    void OKBtnClick();

    // Controls (the record fields they edit are in UpdateData).
    QTabWidget* PageControl = nullptr;
    // Tab "基本設定".
    QComboBox* BoardSizeCBox = nullptr;
    QPushButton* BkColorShape = nullptr;
    QComboBox* TopMostWindowTrRateComboBox = nullptr;
    QComboBox* HintDispComboBox = nullptr;
    QComboBox* FontSizeCBox = nullptr;
    QComboBox* ToolPosComboBox = nullptr;
    QComboBox* ToolSizeComboBox = nullptr;
    QComboBox* ToolDispCBox = nullptr;
    QCheckBox* CompCBox = nullptr;
    QSlider* CompTrackBar = nullptr;
    QLineEdit* PassWordEdit = nullptr;
    QCheckBox* UsePassWordCBox = nullptr;
    // Tab "白板設定".
    QComboBox* EraseSizeComboBox = nullptr;
    QComboBox* PenSizeComboBox[5] = {};
    QPushButton* PenShape[5] = {};
    QComboBox* DrawPenGridComboBox = nullptr;
    QCheckBox* UseLongRightBtnCBox = nullptr;
    QCheckBox* UseSelectToolClcikCBox = nullptr;
    QCheckBox* EraseOrMouseActionCBox = nullptr;
    QCheckBox* SkipPageAddDlgCheckBox = nullptr;
    QCheckBox* DivZeroErrCBox = nullptr;
    QCheckBox* HideExecErrMessageCBox = nullptr;
    QCheckBox* DisableSpaceKeyCBox = nullptr;
    // Tab "ﾒｰﾙ".
    QLineEdit* MailToAddressEdit = nullptr;
    QLineEdit* MailToAddress2Edit = nullptr;
    QCheckBox* MailDescTextCBox = nullptr;
    QCheckBox* OpenMailFolderCBox = nullptr;
    QCheckBox* NotUseMAPICBox = nullptr;
    QPlainTextEdit* MailTextMemo = nullptr;
    QPushButton* MailDocEditBtn = nullptr;
    // Tab "ﾒｰﾙ添付".
    QComboBox* MailFileTypeCBox = nullptr;
    QComboBox* MailFileSizeCBox = nullptr;
    QCheckBox* MailUseBkColorCBox = nullptr;
    QCheckBox* MailNotUseMinMaxRectCBox = nullptr;
    QSpinBox* MailFPSEdit = nullptr;
    QComboBox* MailLoopCountCBox = nullptr;
    QSlider* MailCompTrackBar = nullptr;
    // Buttons.
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* ReadConfigBtn = nullptr;
    QPushButton* WriteConfigBtn = nullptr;
    QLabel* SaveNoteLabel = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void BuildBasicTab();
    void BuildBoardTab();
    void BuildMailTab();
    void BuildAttachTab();
    void SetCaption();
    void BoardSizeCBoxSelect();
    void MailFileSizeCBoxSelect();
    void ColourShapeClick(QPushButton* shape, int penEntry); // penEntry 0: the background
    void MailDocEditBtnClick();
    void ReadConfigBtnClick();
    void WriteConfigBtnClick();
    // The board's second panel in a mode (mail text, mail picture size, loading or saving
    // settings), shown modally over this dialog.
    void RunPanel2(int mode);
    // The typed password, hashed into the record (OK and saving a settings file).
    void CommitPassword();

    TQVExeDM& Board;
    bool Loading = false;       // the controls are being filled
    bool PasswordEdited = false; // the password box holds a newly typed text
    QVConfigRecord Snapshot;     // the record when shown (a board without a document)
};

// Colours of the squares: 0xRRGGBB.
uint32_t ShapeColour(const QPushButton* shape);
void SetShapeColour(QPushButton* shape, uint32_t rgb);

// The dialog of the program (created on first use, owned by the main window), shown modally.
void ShowBoardSettingsDialog(TQVExeDM& board);

