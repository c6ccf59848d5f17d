// The frame and background dialog of text parts (TTextBkColorEditF): the box drawn around a
// text part (frame style, colours, margins, a background colour or picture part, a rectangular
// shadow, the text's own opacity), for page 0 and for the other pages. The dialog edits a copy of
// the part and previews it; OK copies the edited records into the part, Cancel drops them.
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;
class TObj;
class TTextBkColorData;

class TTextBkColorEditF : public QDialog {
  public:
    explicit TTextBkColorEditF(QWidget* owner = nullptr);
    ~TTextBkColorEditF() override;

    void LoadControls();
    // Takes the controls into the record of the selected page; changed is the control that
    // changed (the automatic switches: a frame colour turns a frame on, a background colour the
    // colour fill, a shadow colour a shadow of 5).
    void DataChange(QObject* changed = nullptr);
    // The colour list's item chosen (0-7 a pure colour, 8 the colour dialog).
    void ColorComboBoxChange(QComboBox* list, int item);
    void UseOther0PageConfigCheckBoxClick();
    void PageSelectComboBoxSelect();
    void SetDefaultBtnClick();
    // The background list's item chosen; the last one imports a background file (fileName: the
    // file to take instead of asking).
    void BkTypeComboBoxSelect(int item, const std::string& fileName = std::string());
    // Takes a new part (no parent) as background: a copy becomes a hidden child of the preview.
    void AddBackgroundPart(TObj* part);
    void UpdatePreview();
    void OkBtnClick();

    // Gives part a second page equal to its first.
    static void DuplicateFirstPage(TObj* part);

    TObj* TargetObj = nullptr;
    TObj* PreviewObj = nullptr;
    TTextBkColorData* PageZeroData = nullptr;
    TTextBkColorData* OtherPagesData = nullptr;
    bool Busy = false;

    QLabel* Image = nullptr;
    QCheckBox *DispMag1CheckBox = nullptr, *NotSameLRTBSizeCheckBox = nullptr, *UseOther0PageConfigCheckBox = nullptr,
              *SetNextPageMouseActionCheckBox = nullptr;
    QComboBox *PageSelectComboBox = nullptr, *FrameTypeComboBox = nullptr, *FrameColor1ComboBox = nullptr,
              *FrameTrRate1ComboBox = nullptr, *FrameColor2ComboBox = nullptr, *FrameTrRate2ComboBox = nullptr,
              *FrameLineSizeComboBox = nullptr, *FrameAddSizeLComboBox = nullptr, *FrameAddSizeTComboBox = nullptr,
              *FrameAddSizeBComboBox = nullptr, *FrameAddSizeRComboBox = nullptr, *BkTypeComboBox = nullptr,
              *BkColorComboBox = nullptr, *BkTrRateComboBox = nullptr, *BkDispTypeComboBox = nullptr,
              *TextTrRateComboBox = nullptr, *ShadowLengthComboBox = nullptr, *ShadowColorComboBox = nullptr,
              *ShadowTrRateComboBox = nullptr;
    QTimer* UpdateDispTimer = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    TTextBkColorData* SelectedRecord() const;
    void FillBkTypes();
    void RateComboBoxChange(QComboBox* box);
    void SizeComboBoxChange(QComboBox* box);
};

// The global dialog, made on first use.
TTextBkColorEditF& TextBkColorEditF();
// Opens the dialog on a text part, modally (nothing for another kind).
void RunTextBkColorDialog(TObj* part);
