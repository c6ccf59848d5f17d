// TPrinterF: the print dialog, its settings and the print run.
#include "export/Printer.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "export/CupsLibrary.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

namespace {

// The position in this table is the print type itself: it fills the combo box, whose index goes
// unchanged into Job.Type and the document header. Reordering entries would change what stored
// settings mean, and the two list types must stay at 7 and 8.
const char* const kPrintTypes[kPrintTypeCount] = {
    "１ﾍﾟｰｼﾞを１枚に印刷", "２ﾍﾟｰｼﾞを１枚に印刷", "４ﾍﾟｰｼﾞを１枚に印刷", "８ﾍﾟｰｼﾞを１枚に印刷",
    "９ﾍﾟｰｼﾞを１枚に印刷", "１２ﾍﾟｰｼﾞを１枚に印刷", "１６ﾍﾟｰｼﾞを１枚に印刷", "ﾍﾟｰｼﾞ一覧を印刷",
    "部品一覧を印刷",
};
// Indexed by PageNoPos, 0 to 6, which is stored in the header as the combo box index.
const char* const kPageNoPositions[7] = {"なし", "下", "右下", "左下", "上", "右上", "左上"};
const char* const kSizeModes[4] = {
    "用紙に収まるｻｲｽﾞに調整して印刷", "用紙に合わせて縦横を変形して印刷",
    "画面と同じｻｲｽﾞで中央に印刷 (96dpi)", "画面と同じｻｲｽﾞで左上に印刷 (96dpi)",
};
// Same order as Margin() and SpaceEdit: left, right, top, bottom. The three are walked with one
// index, so they have to change together.
const char* const kMarginCaptions[4] = {"左余白(mm)", "右余白(mm)", "上余白(mm)", "下余白(mm)"};

// A preview rebuild is running (the timer waits for it).
bool PreviewRebuilding = false;

// Gives the job's margin by index as a reference, so that loops over SpaceEdit can both read and
// set it. An index other than 0, 1 or 2 yields the bottom margin.
int& Margin(TSheetJob& job, int i) {
    switch (i) {
    case 0: return job.Left;
    case 1: return job.Right;
    case 2: return job.Top;
    default: return job.Bottom;
    }
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets a control's value without its change handler acting on it.
struct TBusy {
    bool& flag;
    // The former value is put back rather than false, so a guard made inside another one does not
    // lift the outer one when it ends.
    bool saved;
    explicit TBusy(bool& f) : flag(f), saved(f) { flag = true; }
    ~TBusy() { flag = saved; }
};

} // namespace

// Builds the controls first and connects them last, so the initial values set here run no handler.
// These values are placeholders: FormActivate replaces them with the document's settings or the
// defaults.
TPrinterF::TPrinterF(QWidget* parent) : QDialog(parent) {
    setObjectName("PrinterF");
    setWindowTitle("印刷");
    PrinterObj = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
        PrinterObj->setPrinterName(printer.printerName());
    } else {
        // Without an installed printer the dialog prints into a PDF file.
        PrinterObj->setOutputFormat(QPrinter::PdfFormat);
        PrinterObj->setPageSize(QPageSize(QPageSize::A4));
        PrinterObj->setResolution(300);
        // With the full page set, pageRect covers the whole paper, so ReadPaper gets 210 x 297 for
        // A4 and not a printable area reduced by margins.
        PrinterObj->setFullPage(true);
    }

    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    outer->addLayout(left);

    auto* printerRow = new QHBoxLayout;
    PrinterNameEdit = new QLineEdit;
    PrinterNameEdit->setReadOnly(true);
    PrinterSetupBtn = new QPushButton("プリンタ設定");
    printerRow->addWidget(PrinterNameEdit, 1);
    printerRow->addWidget(PrinterSetupBtn);
    left->addLayout(printerRow);

    auto* form = new QFormLayout;
    OutputNumEdit = new QSpinBox;
    OutputNumEdit->setRange(1, 999);
    OutputNumEdit->setValue(1);
    form->addRow("部数", OutputNumEdit);
    PrintTypeComboBox = new QComboBox;
    for (const char* t : kPrintTypes) PrintTypeComboBox->addItem(t);
    form->addRow("印刷種類", PrintTypeComboBox);
    PrintPageNoComboBox = new QComboBox;
    for (const char* t : kPageNoPositions) PrintPageNoComboBox->addItem(t);
    form->addRow("ﾍﾟｰｼﾞ番号", PrintPageNoComboBox);
    TextSizeEdit = new QSpinBox;
    TextSizeEdit->setRange(1, 50);
    TextSizeEdit->setValue(10);
    form->addRow("文字サイズ(mm)", TextSizeEdit);
    for (int i = 0; i < 4; ++i) {
        SpaceEdit[i] = new QSpinBox;
        // Negative margins are allowed; the range only bounds the input.
        SpaceEdit[i]->setRange(-500, 500);
        form->addRow(kMarginCaptions[i], SpaceEdit[i]);
    }
    left->addLayout(form);

    auto* sizeBox = new QGroupBox("印刷ｻｲｽﾞ");
    auto* sizeLayout = new QVBoxLayout(sizeBox);
    const char* sizeNames[4] = {"FitSizeRBtn", "FitSize2RBtn", "NoZoomCenterRBtn", "NoZoomTopRBtn"};
    for (int i = 0; i < 4; ++i) {
        SizeModeBtn[i] = new QRadioButton(kSizeModes[i]);
        SizeModeBtn[i]->setObjectName(sizeNames[i]);
        sizeLayout->addWidget(SizeModeBtn[i]);
    }
    SizeModeBtn[0]->setChecked(true);
    left->addWidget(sizeBox);

    auto* rangeBox = new QGroupBox("印刷範囲");
    auto* rangeLayout = new QVBoxLayout(rangeBox);
    PrintAllPageRBtn = new QRadioButton("全てのﾍﾟｰｼﾞ");
    Print1PageRBtn = new QRadioButton("現在のﾍﾟｰｼﾞ");
    PrintSelectPageRBtn = new QRadioButton("ﾍﾟｰｼﾞ指定");
    PrintAllPageRBtn->setChecked(true);
    rangeLayout->addWidget(PrintAllPageRBtn);
    rangeLayout->addWidget(Print1PageRBtn);
    auto* pagesRow = new QHBoxLayout;
    StartPageComboBox = new QComboBox;
    EndPageComboBox = new QComboBox;
    pagesRow->addWidget(PrintSelectPageRBtn);
    pagesRow->addWidget(StartPageComboBox);
    pagesRow->addWidget(new QLabel("～"));
    pagesRow->addWidget(EndPageComboBox);
    rangeLayout->addLayout(pagesRow);
    left->addWidget(rangeBox);

    auto* buttons = new QHBoxLayout;
    PrintBtn = new QPushButton("印刷");
    PrintBtn->setDefault(true);
    CancelBtn = new QPushButton("閉じる");
    SetDefaultButton = new QPushButton("標準に戻す");
    buttons->addWidget(PrintBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(SetDefaultButton);
    left->addLayout(buttons);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    outer->addLayout(right, 1);
    ScrollBox = new QScrollArea;
    ScrollBox->setFixedSize(400, 400);
    ScrollBox->setAlignment(Qt::AlignCenter);
    Image = new QLabel;
    // The label stretches its pixmap to its own size, so a zoom change needs only ResizeImage and
    // no new rendering.
    Image->setScaledContents(true);
    Image->setFixedSize(10, 10);
    ScrollBox->setWidget(Image);
    right->addWidget(ScrollBox);
    ZoomLabel = new QLabel;
    ZoomScrollBar = new QScrollBar(Qt::Horizontal);
    ZoomScrollBar->setRange(5, 200);
    ZoomScrollBar->setValue(20);
    PageLabel = new QLabel;
    PageScrollBar = new QScrollBar(Qt::Horizontal);
    PageScrollBar->setRange(0, 0);
    right->addWidget(ZoomLabel);
    right->addWidget(ZoomScrollBar);
    right->addWidget(PageLabel);
    right->addWidget(PageScrollBar);
    right->addStretch(1);
    // Size of the 400 pixel preview area in millimetres at 3780 pixels per 1000 mm (96 dpi). The
    // division is done in integers: 400000 / 3780 gives 105, not 105.8.
    PreviewWidthMm = double(400 * 1000 / 3780);
    PreviewHeightMm = double(400 * 1000 / 3780);

    UpDateTimer = new QTimer(this);
    // Starting a running timer restarts it, so a burst of changes leads to one redraw, 250 ms
    // after the last of them.
    UpDateTimer->setInterval(250);

    connect(PrintTypeComboBox, &QComboBox::currentIndexChanged, this, [this] { SheetEvent(); });
    connect(PrintPageNoComboBox, &QComboBox::currentIndexChanged, this, [this] { SheetEvent(); });
    connect(TextSizeEdit, &QSpinBox::valueChanged, this, [this] { SheetEvent(); });
    // clicked is used and not toggled: setChecked does not emit it, so ApplySettings and
    // UpdatePreview can set the buttons without coming back into SheetEvent.
    for (QRadioButton* b : SizeModeBtn) connect(b, &QRadioButton::clicked, this, [this] { SheetEvent(); });
    for (QRadioButton* b : {PrintAllPageRBtn, Print1PageRBtn, PrintSelectPageRBtn})
        connect(b, &QRadioButton::clicked, this, [this] { SheetEvent(); });
    connect(StartPageComboBox, &QComboBox::currentIndexChanged, this, [this] { PageComboBoxChange(); });
    connect(EndPageComboBox, &QComboBox::currentIndexChanged, this, [this] { PageComboBoxChange(); });
    for (QSpinBox* e : SpaceEdit) connect(e, &QSpinBox::valueChanged, this, [this] { SpaceEditChange(); });
    connect(OutputNumEdit, &QSpinBox::valueChanged, this, [this] { OutputNumEditChange(); });
    connect(ZoomScrollBar, &QScrollBar::valueChanged, this, [this] { ZoomScrollBarChange(); });
    connect(PageScrollBar, &QScrollBar::valueChanged, this, [this] { PageScrollBarChange(); });
    connect(UpDateTimer, &QTimer::timeout, this, [this] { UpDateTimerTimer(); });
    connect(PrinterSetupBtn, &QPushButton::clicked, this, [this] { PrinterSetupBtnClick(); });
    connect(SetDefaultButton, &QPushButton::clicked, this, [this] { SetDefaultButtonClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TPrinterF::~TPrinterF() = default;

// Redirects the output to a PDF file at the given path. The resolution is lowered to 300 if it is
// higher and otherwise kept. FormActivate fills in a file name only where none is set, so this
// path survives it.
void TPrinterF::UsePdfFile(const std::string& path) {
    PrinterObj->setOutputFormat(QPrinter::PdfFormat);
    PrinterObj->setOutputFileName(Q(path));
    if (PrinterObj->resolution() > 300) PrinterObj->setResolution(300);
}

// Takes the first folder that is known: documents, user data, then the system's temporary one. The
// name is that of the open document without its extension, else the part's name, else a fixed one;
// a document "/a/plan.x" gives "plan.pdf" in that folder.
std::string DefaultPdfFileName(TObj* part) {
    std::string folder = DialogHost().DocumentsFolder();
    if (folder.empty()) folder = App().UserDataDir;
    if (folder.empty()) folder = fs::temp_directory_path().string();
    std::string name = App().DocPath.empty() ? std::string() : fs::path(App().DocPath).stem().string();
    if (name.empty()) name = part && !part->Name.empty() ? part->Name : "Pictavo";
    return folder + "/" + name + ".pdf";
}

// Takes the printable area, rounded to whole millimetres, as the paper of the job, and the device
// size in pixels. The lower bound of 1 keeps later sizes from being zero. PrintToFile overwrites
// the same fields with those of its PDF, so UpdatePreview reads them anew each time.
void TPrinterF::ReadPaper() {
    const QRectF mm = PrinterObj->pageRect(QPrinter::Millimeter);
    Job.PaperWidthMm = std::max(1, int(std::lround(mm.width())));
    Job.PaperHeightMm = std::max(1, int(std::lround(mm.height())));
    HorzRes = std::max(1, PrinterObj->width());
    VertRes = std::max(1, PrinterObj->height());
}

// Collects the settings from the controls and not from Job, in the form the header stores: a range
// is either one of the negative codes or a pair of page indices counted from 0.
TPrintSettings TPrinterF::Settings() const {
    TPrintSettings s;
    s.Copies = OutputNumEdit->value();
    s.Type = PrintTypeComboBox->currentIndex();
    s.TextSize = TextSizeEdit->value();
    s.PageNoPos = PrintPageNoComboBox->currentIndex();
    for (int i = 0; i < 4; ++i)
        if (SizeModeBtn[i]->isChecked()) s.SizeMode = i;
    s.Left = SpaceEdit[0]->value();
    s.Right = SpaceEdit[1]->value();
    s.Top = SpaceEdit[2]->value();
    s.Bottom = SpaceEdit[3]->value();
    if (PrintAllPageRBtn->isChecked()) {
        s.RangeFirst = kPrintAllPages;
        s.RangeLast = 0;
    } else if (Print1PageRBtn->isChecked()) {
        s.RangeFirst = kPrintShownPage;
        s.RangeLast = 0;
    } else {
        // An empty combo box has the index -1, which would be stored as kPrintAllPages; hence the
        // lower bound of 0.
        s.RangeFirst = std::max(StartPageComboBox->currentIndex(), 0);
        s.RangeLast = std::max(EndPageComboBox->currentIndex(), 0);
    }
    return s;
}

// Sets the controls only. The handlers return early while Busy is set, so Job and Copies keep
// their old values until the caller copies them over, as FormActivate and SetDefaultButtonClick
// do.
void TPrinterF::ApplySettings(const TPrintSettings& s) {
    TBusy busy(Busy);
    OutputNumEdit->setValue(s.Copies);
    PrintTypeComboBox->setCurrentIndex(s.Type);
    TextSizeEdit->setValue(s.TextSize);
    PrintPageNoComboBox->setCurrentIndex(s.PageNoPos);
    SizeModeBtn[std::clamp(s.SizeMode, 0, 3)]->setChecked(true);
    SpaceEdit[0]->setValue(s.Left);
    SpaceEdit[1]->setValue(s.Right);
    SpaceEdit[2]->setValue(s.Top);
    SpaceEdit[3]->setValue(s.Bottom);
    // The stored range may come from a time when the part had more pages. With 5 pages last is 4,
    // so a stored range 3..9 becomes 3..4.
    const int last = std::max(StartPageComboBox->count() - 1, 0);
    StartPageComboBox->setCurrentIndex(0);
    EndPageComboBox->setCurrentIndex(last);
    if (s.RangeFirst == kPrintAllPages) {
        PrintAllPageRBtn->setChecked(true);
    } else if (s.RangeFirst == kPrintShownPage) {
        Print1PageRBtn->setChecked(true);
    } else {
        PrintSelectPageRBtn->setChecked(true);
        StartPageComboBox->setCurrentIndex(std::clamp(s.RangeFirst, 0, last));
        EndPageComboBox->setCurrentIndex(std::clamp(s.RangeLast, 0, last));
    }
}

// Binds the dialog to a part: fills the page lists, loads the part's settings, copies them into
// Job and draws the first preview. The lists must be filled before ApplySettings, which limits the
// stored range to their entries. Without any part it returns early and the handlers stay idle.
void TPrinterF::FormActivate(TObj* part) {
    SetBusyCursor(nullptr, true);
    PrintBtn->setFocus();
    Cancelled = false;
    SheetIndex = 0;
    ReadPaper();
    // The caller's part comes first, then the open document, then the root object.
    Part = part ? part : (App().OpenDoc ? App().OpenDoc : SimState().RootObj);
    if (!Part) {
        SetBusyCursor(nullptr, false);
        return;
    }
    if (PrinterObj->outputFormat() == QPrinter::PdfFormat && PrinterObj->outputFileName().isEmpty())
        PrinterObj->setOutputFileName(Q(DefaultPdfFileName(Part)));
    setWindowTitle(Q("印刷 - " + Part->Name));
    {
        // Clearing and filling the lists changes their current index. Unguarded, that would run
        // PageComboBoxChange, which switches the range to selected pages.
        TBusy busy(Busy);
        StartPageComboBox->clear();
        EndPageComboBox->clear();
        for (int i = 0; i < TObj::PageCount(Part); ++i) {
            StartPageComboBox->addItem(QString::number(i) + "ﾍﾟｰｼﾞ");
            EndPageComboBox->addItem(QString::number(i) + "ﾍﾟｰｼﾞ");
        }
    }
    TPrintSettings s;
    // A part without a container has no header to read, and a header with 0 copies holds no
    // settings; both cases give the defaults.
    if (!Part->Container || !ReadPrintSettings(Part->Container->Header, s)) s = TPrintSettings();
    ApplySettings(s);
    // ApplySettings kept the handlers from acting, so copies and margins are taken over by hand.
    // SheetEvent below handles the remaining values but not these.
    Copies = OutputNumEdit->value();
    for (int i = 0; i < 4; ++i) Margin(Job, i) = SpaceEdit[i]->value();
    {
        // The working values as the controls give them, without a timer.
        SheetEvent();
        UpDateTimer->stop();
    }
    Zoom = InitialPreviewZoom(PreviewWidthMm, PreviewHeightMm, Job.PaperWidthMm, Job.PaperHeightMm);
    Image->hide();
    SetBusyCursor(nullptr, false);
    UpdatePreview();
    // Set last: until then PrintBtnClick refuses to run and changeEvent stores nothing, so
    // half-filled controls never reach the header.
    Ready = true;
}

// Writes the controls' values into the header of the part's container. It does nothing once Part
// is cleared, so it has to run before FormHide.
void TPrinterF::FormDeactivate() {
    if (!Part || !Part->Container) return;
    WritePrintSettings(Part->Container->Header, Settings());
}

void TPrinterF::FormHide() {
    // Closing the dialog while it prints (its close button or key, reached through the message
    // pump of the run) cancels the run.
    if (Printing) Cancelled = true;
    UpDateTimer->stop();
    // Without a part the handlers and UpdatePreview return at once, and the next showEvent
    // activates the dialog anew.
    Part = nullptr;
    Job.Part = nullptr;
    Image->clear();
    Preview = QImage();
    Renderer.FreeCache();
    Image->setFixedSize(10, 10);
    Busy = false;
    Ready = false;
}

// Copies the type, range, page number position, text size and size mode from the controls into
// Job, then starts the timer that redraws the preview. Margins and copies have handlers of their
// own.
void TPrinterF::SheetEvent() {
    if (Busy || !Part) return;
    Job.Type = PrintTypeComboBox->currentIndex();
    const int pages = TObj::PageCount(Part);
    if (PrintAllPageRBtn->isChecked()) {
        Job.First = 0;
        Job.Last = pages - 1;
    } else if (Print1PageRBtn->isChecked()) {
        Job.First = Job.Last = Part->PageIndex;
    } else {
        Job.First = std::max(StartPageComboBox->currentIndex(), 0);
        Job.Last = std::max(EndPageComboBox->currentIndex(), 0);
    }
    Job.PageNoPos = std::max(PrintPageNoComboBox->currentIndex(), 0);
    Job.TextSize = TextSizeEdit->value();
    for (int i = 0; i < 4; ++i)
        if (SizeModeBtn[i]->isChecked()) Job.SizeMode = i;
    // A range that ends before it starts is reduced to its first page: 5 to 2 becomes 5 to 5. The
    // list is corrected under the guard so that PageComboBoxChange does not call back into this
    // method.
    if (Job.Last < Job.First) {
        Job.Last = Job.First;
        TBusy busy(Busy);
        EndPageComboBox->setCurrentIndex(Job.First);
    }
    UpDateTimer->start();
}

// Choosing a page implies the selected-pages range. Checking the button from code emits no clicked
// signal, so SheetEvent is called explicitly.
void TPrinterF::PageComboBoxChange() {
    if (Busy || !Part) return;
    {
        TBusy busy(Busy);
        PrintSelectPageRBtn->setChecked(true);
    }
    SheetEvent();
}

// One handler serves all four fields and is not told which one changed, so it compares each with
// Job and starts the timer only for a real difference.
void TPrinterF::SpaceEditChange() {
    if (Busy || !Part) return;
    for (int i = 0; i < 4; ++i) {
        int& margin = Margin(Job, i);
        if (SpaceEdit[i]->value() != margin) {
            margin = SpaceEdit[i]->value();
            UpDateTimer->start();
        }
    }
}

// Copies do not alter the look of a sheet, so no redraw is started.
void TPrinterF::OutputNumEditChange() {
    if (Busy || !Part) return;
    Copies = OutputNumEdit->value();
}

// Sizes the label at 3.78 pixels a millimetre times the zoom. A4 at 0.35 gives 210 * 0.35 * 3.78 =
// 277 by 392 pixels, cut to whole pixels; at least 1 by 1 remains.
void TPrinterF::ResizeImage() {
    Image->setFixedSize(std::max(1, int(Job.PaperWidthMm * Zoom * 3780 * 0.001)),
                        std::max(1, int(Job.PaperHeightMm * Zoom * 3780 * 0.001)));
}

void TPrinterF::ZoomScrollBarChange() {
    Zoom = ZoomScrollBar->value() * 0.01;
    ZoomLabel->setText(QString("表示倍率 (%1%)").arg(std::lround(Zoom * 100)));
    ResizeImage();
}

void TPrinterF::PageScrollBarChange() {
    // UpdatePreview and PrintToFile move the bar themselves under the guard; only a move by the
    // user may pick another sheet and ask for a redraw.
    if (Busy) return;
    SheetIndex = PageScrollBar->value();
    UpDateTimer->start();
}

void TPrinterF::UpDateTimerTimer() {
    // Returning without stopping the timer makes it try again 250 ms later. A bar being dragged is
    // thus redrawn only after the mouse button is released, and a running rebuild is not entered
    // twice.
    if (PreviewRebuilding || (QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    UpDateTimer->stop();
    PreviewRebuilding = true;
    UpdatePreview();
    PreviewRebuilding = false;
}

// The preview image is null when the sheet could not be rendered, for instance because the margins
// leave no room; the label is then emptied instead of showing the former sheet.
void TPrinterF::ShowPreviewImage() {
    if (Preview.isNull()) {
        Image->clear();
    } else {
        Image->setPixmap(QPixmap::fromImage(Preview));
    }
    Image->show();
}

// Brings the controls in line with Job and renders the current sheet. The steps build on each
// other: paper size, grid, number of sheets, valid sheet index, rendering. A call made while Busy
// is set is dropped.
void TPrinterF::UpdatePreview() {
    if (!Part || Busy) return;
    TBusy busy(Busy);
    SetBusyCursor(nullptr, true);
    ReadPaper();
    const bool pdf = PrinterObj->outputFormat() == QPrinter::PdfFormat;
    PrinterNameEdit->setText(pdf ? "PDF: " + PrinterObj->outputFileName() : PrinterObj->printerName());
    OutputNumEdit->setValue(Copies);
    ZoomLabel->setText(QString("表示倍率 (%1%)").arg(std::lround(Zoom * 100)));
    ZoomScrollBar->setValue(int(std::lround(Zoom * 100)));
    for (int i = 0; i < 4; ++i) SpaceEdit[i]->setValue(Margin(Job, i));
    Job.Grid = SheetGrid(Job.Type, Job.PaperWidthMm, Job.PaperHeightMm);
    Sheets = SheetCount(Job.Type, Job.Grid, Job.First, Job.Last, TObj::PageCount(Part), int(Part->Children.size()));
    // A new type, range or paper can reduce the number of sheets. If it falls from 12 to 3, sheet
    // 7 is replaced by sheet 2, the last one.
    if (SheetIndex >= Sheets) SheetIndex = Sheets - 1;
    PageScrollBar->setMaximum(Sheets - 1);
    PageScrollBar->setValue(SheetIndex);
    PageLabel->setText(QString("印刷ﾍﾟｰｼﾞ (%1/%2)").arg(SheetIndex).arg(Sheets));
    ResizeImage();
    SizeModeBtn[std::clamp(Job.SizeMode, 0, 3)]->setChecked(true);
    Job.Part = Part;
    Job.Sheet = SheetIndex;
    // The job holds the address of the flag, not its value, so a cancel that comes while a sheet
    // is being drawn is still seen.
    Job.Cancelled = &Cancelled;
    Renderer.RenderSheet(Job, false, 0, Preview);
    ShowPreviewImage();
    SetBusyCursor(nullptr, false);
}

void TPrinterF::PrinterSetupBtnClick() {
    PrinterObj->setCopyCount(Copies);
    QPrintDialog dialog(PrinterObj.get(), this);
    // A PDF file is offered beside the installed printers.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.exec();
    Copies = std::clamp(PrinterObj->copyCount(), 1, 999);
    if (Part) {
        // FormActivate refills the controls from the header, so their present values are stored
        // there first; otherwise changes made since the last store would be lost.
        FormDeactivate();
        TObj* part = Part;
        FormActivate(part);
        OutputNumEdit->setValue(Copies);
    }
    UpdatePreview();
}

// Resets controls, working values, zoom and sheet. ApplySettings bypasses the handlers, hence the
// copying by hand. The header keeps the former settings until FormDeactivate next runs.
void TPrinterF::SetDefaultButtonClick() {
    if (!Part) return;
    ApplySettings(TPrintSettings());
    Copies = 1;
    for (int i = 0; i < 4; ++i) Margin(Job, i) = SpaceEdit[i]->value();
    Zoom = InitialPreviewZoom(PreviewWidthMm, PreviewHeightMm, Job.PaperWidthMm, Job.PaperHeightMm);
    SheetIndex = 0;
    SheetEvent();
    UpDateTimer->start();
}

void TPrinterF::CancelBtnClick() {
    // Set before the dialog closes, so a print run that reached this through its message pump
    // stops after the band in work.
    Cancelled = true;
    reject();
}

// Draws the sheets of the job into a PDF at path, each in kPrintBands strips, and returns true
// only when the run was not cancelled and the painter finished properly. Part must be set. Job,
// Sheets and the resolution fields are left describing this PDF.
bool TPrinterF::PrintToFile(const std::string& path) {
    // The job is written into a PDF file of its own first, so that a cancelled or failed run
    // leaves nothing printed and no file half written.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(Q(path));
    pdf.setPageLayout(PrinterObj->pageLayout());
    pdf.setFullPage(PrinterObj->fullPage());
    // Limits the size of the page in pixels: a 1200 dpi printer is drawn at 600, which makes A4
    // about 4960 pixels wide. Lower resolutions are kept.
    pdf.setResolution(std::min(PrinterObj->resolution(), 600));
    pdf.setDocName(Q(Part->Name));
    pdf.setCreator("Pictavo");
    const QRectF mm = pdf.pageRect(QPrinter::Millimeter);
    Job.PaperWidthMm = std::max(1, int(std::lround(mm.width())));
    Job.PaperHeightMm = std::max(1, int(std::lround(mm.height())));
    HorzRes = std::max(1, pdf.width());
    VertRes = std::max(1, pdf.height());
    Job.Grid = SheetGrid(Job.Type, Job.PaperWidthMm, Job.PaperHeightMm);
    Sheets = SheetCount(Job.Type, Job.Grid, Job.First, Job.Last, TObj::PageCount(Part), int(Part->Children.size()));
    QPainter canvas;
    if (!canvas.begin(&pdf)) return false;
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rounded up so that eight bands cover the page. For 3508 rows this gives 439, and 8 * 439 =
    // 3512 runs 4 rows past the edge; rounding down to 438 would leave 4 rows undrawn.
    const int db = (VertRes + 7) / 8;
    ShowProgressText("印刷", true);
    ShowProgress("", -1);
    bool stopped = false;
    for (int s = 0; s < Sheets && !stopped; ++s) {
        SheetIndex = s;
        {
            // Keeps PageScrollBarChange from starting a preview redraw while the run moves the
            // bar.
            TBusy busy(Busy);
            PageScrollBar->setMaximum(Sheets - 1);
            PageScrollBar->setValue(s);
            PageLabel->setText(QString("印刷ﾍﾟｰｼﾞ (%1/%2)").arg(s).arg(Sheets));
        }
        ProcessMessagesGuarded();
        const std::string text = "印刷中 Page (" + std::to_string(s + 1) + "/" + std::to_string(Sheets) + ")";
        Job.Sheet = s;
        Job.Cancelled = &Cancelled;
        for (int b = 0; b < kPrintBands; ++b) {
            QImage band;
            // The band comes at the fixed print resolution of 7.56 pixels a millimetre and is
            // stretched to the device width and band height. A band that could not be rendered
            // leaves its strip blank.
            if (Renderer.RenderSheet(Job, true, b, band)) canvas.drawImage(QRect(0, b * db, HorzRes, db), band);
            // The progress value goes from 20 for the first band to 90 for the eighth in steps of
            // 10, and starts again with each sheet. CancelProbe is asked only if the progress
            // display reports no cancel.
            const bool cancel = ShowProgress(text, (b * 100 + 200) / 10) || (CancelProbe && CancelProbe(s, b));
            if (cancel) Cancelled = true;
            // Tests the member and not just the result above, because the close button or hiding
            // the dialog can set it while messages are handled.
            if (Cancelled) break;
        }
        if (Cancelled) {
            stopped = true;
            break;
        }
        // A new page is begun only between sheets; after the last one it would add an empty page.
        if (s < Sheets - 1) pdf.newPage();
    }
    ShowProgressText("", false);
    // The page rasters of the last sheet are not kept after the run.
    Renderer.FreeCache();
    if (stopped) {
        pdf.abort();
        canvas.end();
        // With an error code the removal does not throw, so a file that is already gone or cannot
        // be deleted does not disturb the cancel.
        std::error_code ec;
        fs::remove(path, ec);
        return false;
    }
    return canvas.end();
}

// Stores the settings, draws the job into a temporary PDF, then renames it to the target or hands
// it to CUPS. Returns true only if that succeeded. After a failure the dialog stays open with a
// message; after a cancel it closes silently and returns false.
bool TPrinterF::PrintBtnClick() {
    if (!Ready || !Part) return false;
    // The settings of the run stay with the document, as when the dialog closes.
    FormDeactivate();
    ProcessMessagesGuarded();
    SetBusyCursor(nullptr, true);
    App().FastDisplay = 0;
    Cancelled = false;
    const bool toFile = PrinterObj->outputFormat() == QPrinter::PdfFormat;
    std::string target = toFile ? PrinterObj->outputFileName().toStdString() : std::string();
    if (toFile && target.empty()) target = DefaultPdfFileName(Part);
    std::string temp;
    if (toFile) {
        // Placed beside the target so that the rename stays within one file system and an existing
        // target is replaced only by a complete file. With process id 4321, "/a/plan.pdf" is first
        // written as "/a/plan.pdf.4321.tmp".
        temp = target + "." + std::to_string(getpid()) + ".tmp";
    } else {
        const std::string dir = App().TempDir.empty() ? fs::temp_directory_path().string() : App().TempDir;
        temp = dir + "/print-" + std::to_string(getpid()) + ".pdf";
    }
    // The part of the run: hiding the dialog during the run lets go of the dialog's own.
    TObj* const part = Part;
    Printing = true;
    bool ok = PrintToFile(temp);
    Printing = false;
    const bool cancelled = Cancelled;
    std::error_code ec;
    std::string noCups;
    if (ok && toFile) {
        fs::rename(temp, target, ec);
        ok = !ec;
    } else if (ok && !LoadCups()) {
        // Without CUPS the job cannot be sent: said below with the reason, and the run goes on.
        ok = false;
        noCups = CupsError();
    } else if (ok) {
        // The finished job goes to the printer as one document.
        cups_option_t* options = nullptr;
        // The copies are left to the print system as an option of a single job. A PDF file is
        // written once, whatever the number of copies. The call allocates the option list, which
        // cupsFreeOptions releases.
        int count = cupsAddOption("copies", std::to_string(Copies).c_str(), 0, &options);
        // cupsPrintFile returns the job number, or 0 when the job was not accepted.
        ok = cupsPrintFile(PrinterObj->printerName().toUtf8().constData(), temp.c_str(), part->Name.c_str(), count,
                           options) != 0;
        cupsFreeOptions(count, options);
    }
    // After a successful rename the temporary file no longer exists. In the other cases it has
    // served its purpose, whether the job was sent or failed.
    if (!ok) fs::remove(temp, ec);
    else if (!toFile) fs::remove(temp, ec);
    SetBusyCursor(nullptr, false);
    if (!ok && !cancelled) {
        ShowErrorBox("印刷出来ませんでした。\n" + (toFile ? target : PrinterObj->printerName().toStdString()) +
                     (noCups.empty() ? std::string() : "\n" + noCups));
        return false;
    }
    // Adds the bit 0x10 to the part's change flags and keeps the others. The local pointer is used
    // because FormHide may have cleared Part.
    if (ok) TObj::SetModified(part, uint8_t(part->ChangeFlags | 0x10));
    accept();
    return ok;
}

void TPrinterF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A caller may have activated the dialog with a part of its choice beforehand; that choice is
    // kept.
    if (!Part) FormActivate();
}

void TPrinterF::hideEvent(QHideEvent* e) {
    // The settings are stored first, since FormHide clears the part they belong to.
    FormDeactivate();
    FormHide();
    QDialog::hideEvent(e);
}

void TPrinterF::changeEvent(QEvent* e) {
    // The event comes both when the window gains and when it loses activation; the settings are
    // stored on losing it, and only once the controls have been filled.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && Ready) FormDeactivate();
    QDialog::changeEvent(e);
}

void TPrinterF::keyPressEvent(QKeyEvent* e) {
    // The main form is told of the key first; QDialog then applies its own handling, such as
    // Escape closing the dialog.
    MainForm().DialogKeyDown(this, e->key(), int(e->modifiers()));
    QDialog::keyPressEvent(e);
}

// Makes the one dialog on first use and shares it afterwards. The guarded pointer turns null when
// the dialog is destroyed, so a later call would make a new one instead of returning a dangling
// pointer.
TPrinterF* PrinterF() {
    static QPointer<TPrinterF> dialog;
    if (!dialog) {
        dialog = new TPrinterF;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
    }
    return dialog;
}

void ShowPrintDialog() {
    TPrinterF* dialog = PrinterF();
    // Runs modally and returns when the dialog closes; showEvent picks the part and loads its
    // settings.
    dialog->exec();
}

// Holds even without an installed printer, because the dialog then prints into a PDF file.
bool PrintOutputAvailable() {
    return true;
}
