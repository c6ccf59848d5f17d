// The board's second panel (TQVExePanel2F, global QVExePanel2F): one stay-on-top dialog with
// several small panels, one shown per request: the save type (of the board or of one part), the
// exit question, the mail text, the mail picture size, loading and saving settings files, the
// notice while the mail program opens, and the scissors' three functions. A caller sets Mode (and
// TargetObj for a part's save type), shows the panel modally (the mail notice without waiting) and
// reads Result: -1 when nothing was chosen.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "board/DialogFrame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QPlainTextEdit;
class TObj;
class TQVExeDM;

// QVPanel2Mode: which panel a request shows.
enum TQVPanel2Mode : int {
    p2SaveType = 0,
    p2Exit = 1,
    p2MailText = 2,
    p2MailImageSize = 5,
    p2LoadConfig = 6,
    p2SaveConfig = 7,
    p2MailSend = 8,
    p2SaveObjType = 10,
    p2Cutter = 11,
};

class TQVExePanel2F : public TBoardDialog {
  public:
    TQVExePanel2F(TQVExeDM& board, QWidget* owner);

    // ---- request and result ----
    int Mode = p2SaveType;
    int Result = -1;
    TObj* TargetObj = nullptr;        // the part of mode 10
    QComboBox* MailSizeList = nullptr; // mode 5: the settings dialog's list of mail picture sizes
    int ImgSizeValue = -100;          // > 0 width in pixels, else minus a percentage of the board
    int ImgHeightValue = 0;
    bool NothingDrawn = true, NoBackground = true;
    // Shows the panel modally (mode 8 without waiting); returns Result.
    int ShowModal();

    // ---- handlers ----
    void FormShow() override;
    void ExitBtnClick();
    void SaveAndExitBtnClick();
    void CloseBtnClick();
    void SaveType1BtnClick(int tag);
    void DrawToObjBtnClick(int tag);
    void OKBtnClick();
    void SetDefaultButtonClick();
    void CancelBtnClick();
    // After a size radio button changed (fromRadio), or to refresh the edits only.
    void ImgRatioRBtnClick(bool fromRadio);
    void ImgSizeOKBtnClick();
    void LoadConfigOKBtnClick();
    void SaveConfigOKBtnClick();

    // ---- controls ----
    QWidget* SaveTypePanel = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* MemoEditPanel = nullptr;
    QWidget* MailImageSizePanel = nullptr;
    QWidget* LoadConfigPanel = nullptr;
    QWidget* SaveConfigPanel = nullptr;
    QWidget* MailSendPanel = nullptr;
    QWidget* CutterPanel = nullptr;
    QPushButton* ExitBtn = nullptr;
    QPushButton* SaveAndExitBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    std::array<QPushButton*, 5> SaveTypeBtns{}; // SaveType1Btn .. SaveType5Btn (Tags 1..5)
    QPushButton* SaveCancelBtn = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* SetDefaultButton = nullptr;
    QPushButton* CancelBtn = nullptr;
    QRadioButton* ImgWHRBtn = nullptr;
    QRadioButton* ImgRatioRBtn = nullptr;
    QLineEdit* ImgWEdit = nullptr;
    QLineEdit* ImgHEdit = nullptr;
    QLineEdit* ImgRatioEdit = nullptr;
    QPushButton* ImgSizeOKBtn = nullptr;
    QPushButton* ImgSizeCancelBtn = nullptr;
    QRadioButton* LoadQVConfigRBtn = nullptr;
    QRadioButton* ResetQVConfigRBtn = nullptr;
    QCheckBox* UpdateSizeAndColorCBox = nullptr;
    QPushButton* LoadConfigOKBtn = nullptr;
    QPushButton* QVConfigCancelBtn = nullptr;
    QRadioButton* SaveQVConfigRBtn = nullptr;
    QRadioButton* SaveToDeskTopRBtn = nullptr;
    QRadioButton* SaveToDefaultRBtn = nullptr;
    QPushButton* SaveConfigOKBtn = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* AddRecImgBtn = nullptr; // Tag 1
    QPushButton* DrawToObjBtn = nullptr; // Tag 4
    QPushButton* BkToObjBtn = nullptr;   // Tag 6
    QPushButton* CancelBtn10 = nullptr;

    TQVExeDM& Board;

  private:
    void Choose(int result);
    // Reads the size edits into ImgSizeValue and ImgHeightValue as the enabled edits say.
    void ReadSizeEdits();
    // The board size the picture size is relative to.
    void BoardSize(int& w, int& h) const;
};

// ---- rules (callable without windows) ----
// The caption of a mode (mode 10: "保存 - " + the part's name).
std::string Panel2Caption(int mode, const TObj* target);
// A mail size list entry: "50%..." gives -50; "640x480..." gives 640 and height 480; anything
// else -100.
void ParseMailSizeText(const std::string& text, int& value, int& height);
// The size value switched to a percentage (value > 0 pixels: value x -100 / board width, never 0)
// or to pixels (value < 1: the percentage of the board, rounded half up).
void ConvertMailSize(bool toPercent, int& value, int& height, int boardWidth, int boardHeight);
// What the three edits show for a size value.
struct TMailSizeEdits {
    int Width = 0, Height = 0, Percent = 0;
};
TMailSizeEdits MailSizeEdits(int value, int height, int boardWidth, int boardHeight);
// The list text of a size value: "640x480" or "50%".
std::string MailSizeText(int value, int height, int percent);
// "QV設定mmdd hhmm.qvd".
std::string DefaultSettingsFileName(const std::tm& now);
// The folder of settings files: the user data folder's "設定", or the user data folder itself.
std::string SettingsFolder();
// Scissors states: the board's current drawing layer holds nothing; the board part is not an
// image part with a drawn pixel on its current page.
bool DrawLayerEmpty(TQVExeDM& board);
bool PageBackgroundEmpty(TObj* boardPart);

// The panel of the running program, created on first use with the main window as owner.
TQVExePanel2F& QVExePanel2F(TQVExeDM& board);
void DropQVExePanel2F();
// Shows the mail notice without waiting (null without a window system).
TQVExePanel2F* ShowMailNotice(TQVExeDM& board);
// The exit question as the board asks it: -1 cancel, 0 end without saving, 1 save and end.
int AskExitPanel(TQVExeDM& board);
// The scissors' panel: 1 screen recording, 4 drawing to parts, 6 background to part, -1 none.
int ScissorsPanel(TQVExeDM& board);
