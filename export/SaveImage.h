// TSaveImageF: the image and movie export dialog. It saves a part (the whole board when the part
// is the root) as BMP, JPEG, PNG or icon files, one page or every page with numbered names, with
// a grey-scale mask beside each picture, or hands the export to the GIF and AVI writers. Its
// choices stay with the document in the container header (ImageExportBlock).
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QLineEdit;
class TObj;

// Header offsets of the export settings.
namespace ImageExportBlock {
constexpr int Word = 2568;
constexpr int SaveWidth = 2572;
constexpr int SaveHeight = 2576;
constexpr int PartWidth = 2580;
constexpr int PartHeight = 2584;
} // namespace ImageExportBlock

// File types: the stored code of bits 0-3 (PNG is stored as BMP's 0).
enum TImageFileType { iftBmp = 0, iftIcon = 1, iftJpeg = 2, iftGif = 3, iftAvi = 4, iftStillGif = 5, iftPng = 6 };

struct TImageExportSettings {
    int Type = iftBmp;
    int Comp = 0;   // 0..10; JPEG quality 100 - 5 x Comp
    int Fps = 10;   // 1..100
    bool AllPages = false;
    bool Mask = false;
    bool FillBk = false;
    bool OpenAfterSave = true;
    bool NotUseMinMaxRect = false;
    int SaveWidth = 0, SaveHeight = 0;
    int PartWidth = 0, PartHeight = 0;
    bool operator==(const TImageExportSettings&) const = default;
};

uint32_t ImageExportWord(const TImageExportSettings& s);
void WriteImageExportBlock(uint8_t* header, const TImageExportSettings& s);
// The stored settings (a zero header gives BMP, 10 frames a second, open the folder).
TImageExportSettings ReadImageExportBlock(const uint8_t* header);
// The type a file name's extension picks (-1 for another extension); ".jpeg" sets useJpegExt.
int ImageTypeOfName(const std::string& fileName, bool& useJpegExt);
// The base name of page `page` of an all-pages export of `fileName` (without extension): a
// trailing "_" and digits are replaced, so that pic_003 gives pic_000, pic_001 ...
std::string NumberedBaseName(const std::string& fileName, int page);

class TSaveImageF : public QDialog {
    Q_OBJECT
  public:
    explicit TSaveImageF(QWidget* parent = nullptr);
    ~TSaveImageF() override;

    // Set by the caller before showing.
    std::string FileName;
    TObj* TargetObj = nullptr;
    TObj* OwnedCopy = nullptr;
    bool UseJpegExt = false;
    // Export state shared with the GIF and AVI writers.
    bool ExportCancelled = false;
    uint32_t BackColor = 0xFFFFFF; // 0x00RRGGBB
    // The files the last export wrote (for the caller and tests).
    std::vector<std::string> Written;

    void FormShow();
    void FileTypeRBtnClick();
    void StoreSettings();
    // The export; closes the dialog. False when it was cancelled or failed.
    bool OKBtnClick();
    void SetDefaultBtnClick();
    void FormClose();

    int CheckedType() const;
    void CheckType(int type);
    TImageExportSettings Settings() const;

    // Controls.
    QRadioButton* TypeBtn[7] = {}; // by TImageFileType
    QSpinBox* SaveSizeWEdit = nullptr;
    QSpinBox* SaveSizeHEdit = nullptr;
    QCheckBox* FillBkColorCBox = nullptr;
    QCheckBox* NotUseMinMaxRectCBox = nullptr;
    QSpinBox* FPSEdit = nullptr;
    QComboBox* LoopCountCBox = nullptr;
    QComboBox* AviCodecCBox = nullptr; // the movie's video encoder
    QCheckBox* AllPageCBox = nullptr;
    QCheckBox* ImageAndMaskCBox = nullptr;
    QSlider* CompTrackBar = nullptr;
    QLabel* JpegCompLabel1 = nullptr;
    QLabel* JpegCompLabel2 = nullptr;
    QLabel* LoopCountLabel = nullptr;
    QLabel* FPSLabel2 = nullptr;
    QCheckBox* OpenAfterSaveCBox = nullptr;
    QPushButton* SetDefaultBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void SaveStills(int type, const std::string& base, int w, int h, int quality, bool single, bool mask);
    void OpenSavedFolder(const std::string& folder);
};

// The dialog, made on first use.
TSaveImageF* SaveImageF();
// Shows the export dialog for part with the file name chosen in the save dialog.
void ShowSaveImageDialog(TObj* part, const std::string& fileName);
// Tests answer the dialog here instead of a modal showing (called with the dialog set up, before
// its OK); empty: the dialog is shown.
std::function<void(TSaveImageF&)>& SaveImageDialogAnswer();
// Writes the picture of a board for mail: a GIF (animated: a run recorded by stepping the board
// offline) of w x h with the options' transparency, frames and rate (its background colour is the
// board's). False after a message.
bool WriteBoardGif(TObj* root, const std::string& path, bool animated, int w, int h, struct TGifOptions options);
