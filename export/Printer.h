// TPrinterF: the print dialog of the open document. It lays the pages of the root part out on
// sheets (1 to 16 pages a sheet, a page list or a part list), shows a zoomable preview of one
// sheet and prints every sheet in 8 bands to a CUPS printer or into a PDF file. Its settings
// travel with the document in the container header (export/PrintSheet.h).
#pragma once

#include <QDialog>
#include <QImage>
#include <QPrinter>

#include <functional>
#include <memory>
#include <string>

#include "export/PrintSheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QTimer;
class TObj;

class TPrinterF : public QDialog {
    Q_OBJECT
  public:
    explicit TPrinterF(QWidget* parent = nullptr);
    ~TPrinterF() override;

    // Activation: takes the open document's root part (or part), loads the settings, builds the
    // preview. Deactivation stores the settings into the document; hiding releases everything.
    void FormActivate(TObj* part = nullptr);
    void FormDeactivate();
    void FormHide();
    // Change handlers of the controls.
    void SheetEvent();
    void PageComboBoxChange();
    void SpaceEditChange();
    void OutputNumEditChange();
    void ZoomScrollBarChange();
    void PageScrollBarChange();
    void UpDateTimerTimer();
    void PrinterSetupBtnClick();
    void SetDefaultButtonClick();
    void CancelBtnClick();
    // The print run; false when it was cancelled or could not be written (the message was shown).
    bool PrintBtnClick();
    // Recomputes the sheet grid and rebuilds the preview.
    void UpdatePreview();

    // The printer the dialog prints on: a CUPS printer, or a PDF file (always possible).
    QPrinter& Printer() { return *PrinterObj; }
    // Chooses PDF output into a file.
    void UsePdfFile(const std::string& path);
    // The settings as the controls show them.
    TPrintSettings Settings() const;

    // Working state.
    TObj* Part = nullptr;
    TSheetJob Job;
    double Zoom = 1.0;
    int SheetIndex = 0;
    int Sheets = 1;
    int Copies = 1;
    int HorzRes = 1, VertRes = 1;
    bool Ready = false;
    bool Cancelled = false;
    bool Busy = false;
    bool Printing = false; // a print run is under way
    QImage Preview; // the last preview sheet
    TSheetRenderer Renderer;
    // A test's stand-in for the progress window's cancel: asked after every band.
    std::function<bool(int sheet, int band)> CancelProbe;

    // Controls.
    QLineEdit* PrinterNameEdit = nullptr;
    QSpinBox* OutputNumEdit = nullptr;
    QPushButton* PrinterSetupBtn = nullptr;
    QComboBox* PrintTypeComboBox = nullptr;
    QComboBox* PrintPageNoComboBox = nullptr;
    QSpinBox* TextSizeEdit = nullptr;
    QRadioButton* SizeModeBtn[4] = {};
    QSpinBox* SpaceEdit[4] = {}; // left, right, top, bottom
    QRadioButton* PrintAllPageRBtn = nullptr;
    QRadioButton* Print1PageRBtn = nullptr;
    QRadioButton* PrintSelectPageRBtn = nullptr;
    QComboBox* StartPageComboBox = nullptr;
    QComboBox* EndPageComboBox = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QLabel* Image = nullptr;
    QScrollBar* ZoomScrollBar = nullptr;
    QLabel* ZoomLabel = nullptr;
    QScrollBar* PageScrollBar = nullptr;
    QLabel* PageLabel = nullptr;
    QPushButton* PrintBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* SetDefaultButton = nullptr;
    QTimer* UpDateTimer = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Keys the controls do not use go on to the main form (the board's shortcuts keep working).
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void ApplySettings(const TPrintSettings& s);
    void ReadPaper();
    void ShowPreviewImage();
    void ResizeImage();
    bool PrintToFile(const std::string& path);

    std::unique_ptr<QPrinter> PrinterObj;
    double PreviewWidthMm = 100, PreviewHeightMm = 100;
};

// The dialog, made on first use (null before).
TPrinterF* PrinterF();
// Shows the print dialog modally for the open document.
void ShowPrintDialog();
// Printing is always possible: into a PDF file when no printer is installed.
bool PrintOutputAvailable();
// The default PDF file of a document: its name with ".pdf" in the documents folder.
std::string DefaultPdfFileName(TObj* part);
