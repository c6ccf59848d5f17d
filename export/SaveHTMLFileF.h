// The HTML export dialog (TSaveHTMLFileF): its controls edit the document's HTML export options
// and OK runs the export.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "export/HtmlExport.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QGroupBox;
class QLabel;

class TSaveHTMLFileF : public QDialog {
    Q_OBJECT
  public:
    explicit TSaveHTMLFileF(QWidget* parent = nullptr);

    // Request fields.
    TObj* TargetObj = nullptr;
    std::string FileName;
    THtmlExportResult LastResult = THtmlExportResult::SettingsOnly;

    // Handlers (callable without clicking).
    void FormShow();
    void OkBtnClick();
    void CancelBtnClick();
    void UseAppletCBoxClick();
    void WidthComboBoxChange();
    void HeightComboBoxChange();
    void SetDefaultBtnClick(bool minimum);
    void DeleteHTMLFileBtnClick();
    // A press on either colour swatch: the program's colour dialog edits its colour (other
    // senders are ignored).
    void ColorButtonClick(QObject* sender);

    // The options as the controls hold them, and the controls from options.
    THtmlExportSettings ToSettings() const;
    void FromSettings(const THtmlExportSettings& s);

    QLineEdit *PageTitleEdit, *IndexTitleEdit, *AppletNameEdit, *WidthEdit, *HeightEdit, *PassWordEdit;
    // The applet background and the thumbnail background outside the part area (0x00RRGGBB).
    QPushButton *BkColorShape, *BkColorShape2;
    uint32_t BkColor = 0xFFFFFF, BkColor2 = 0xFFFFFF;
    QPlainTextEdit *PageMemo, *IndexMemo;
    QCheckBox *PageTitleCBox, *UseAppletCBox, *PageBtnCBox, *QVBtnCBox, *LoadSaveBtnCBox, *AddLinkCBox,
        *AddLinkConfirmCBox, *LinkToIndexCBox, *LinkToJPGBhnFileCBox, *IndexTitleCBox, *IndexLinkCBox,
        *UseCommentIndexCBox, *HintDispCheckBox, *DisableSpaceKeyCBox, *UsePassWordCBox, *OpenAfterSaveCheckBox;
    QComboBox *IndexFileSelectCBox, *WidthComboBox, *HeightComboBox, *PreLoadComboBox;
    QSlider* CompTrackBar;
    QTableWidget* ParamListEditor;
    QPushButton *OkBtn, *CancelBtn, *SetDefaultBtn, *SetMinBtn, *DeleteHTMLFileBtn;
    QGroupBox* GroupBoxApplet;
    QLabel *Label4, *Label5;

  protected:
    void showEvent(QShowEvent* e) override;
    // Keys the controls do not use go on to the main form (the board's shortcuts keep working).
    void keyPressEvent(QKeyEvent* e) override;
    // The application's hints are off while a kind list is dropped down.
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void FillParams(const std::vector<std::pair<std::string, std::string>>& rows);
    void SizeComboChange(QComboBox* kind, QLineEdit* edit, bool width);
    void SetSwatch(QPushButton* swatch, uint32_t& colour, uint32_t rgb);
    // The stored password form kept while the edit is left empty.
    std::string StoredPassword;
    bool Busy = false;
};

// The dialog of the run (created on first use), set up for root and fileName (empty: the
// settings only) and shown modally. The file name is made safe first.
THtmlExportResult ShowSaveHtmlDialog(TObj* root, const std::string& fileName);
// Tests answer the dialog: instead of waiting for the user, answer gets the dialog set up and
// shown (null restores the modal dialog).
#include <functional>
void SetSaveHtmlDialogAnswer(std::function<void(TSaveHTMLFileF&)> answer);
// The dialog instance, or null before the first use.
TSaveHTMLFileF* SaveHTMLFileF();
