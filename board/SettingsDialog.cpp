/*
 * Builds and runs the modal settings dialog, whose controls edit the board's live Config record.
 * LoadControls copies the record into the controls while Loading is set, and change signals lead
 * back to UpdateData, which writes the controls into the record and marks the settings as changed.
 * A typed password waits apart until CommitPassword puts it into the record, on saving or on OK.
 * OK applies the record to the board and the main window and writes it to the document, and hiding
 * the dialog reads it back from there, so unconfirmed edits drop out. One dialog instance is kept
 * and refilled at each showing.
 */
#include "board/SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "board/AuxPanel.h"
#include "board/BoardSettings.h"
#include "board/BoardTestSeam.h"
#include "board/DialogFrame.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "script/Prog.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Follows a size in the last entry of both size lists. It starts with a space, where LeadingNumber
// stops, so the size in front can still be read.
const char* const kCustom = " (ｶｽﾀﾑ)";
const char* const kNewSettingsCaption = "設定 - 新しい設定 *";
// What the password box shows while the record holds a password that was not typed anew.
const char* const kPasswordShown = "********";
const char* const kSaveNote = "OKで変更した設定はこの白板だけに使われます。新しい白板でも使うには、"
                              "「保存」で標準設定ﾌｧｲﾙ (標準設定.qvd) に保存して下さい。";

// These texts are data as well: ParseSize reads the numbers and LoadControls looks for the size
// followed by a space. A new entry has to keep the form "WxH (...)".
const char* const kBoardSizes[] = {
    "320x240 (通常画面)", "640x480 (通常画面)", "800x600 (通常画面)", "1024x768 (通常画面)",
    "400x225 (ワイド)",   "800x450 (ワイド)",   "1280x720 (ワイド)",  "1600x900 (ワイド)",
    "297x210 (横用紙)",   "594x420 (横用紙)",   "891x630 (横用紙)",   "1181x840 (横用紙)",
    "210x297 (縦用紙)",   "420x594 (縦用紙)",   "630x891 (縦用紙)",   "840x1181 (縦用紙)",
};
// Must equal the number of presets above, because it is also the index of the custom entry
// appended after them.
constexpr int kBoardSizeCount = 16;
// Entry i stands for 256 - 32 * i, except that the first is 255. LoadControls works out the index
// from this spacing, while UpdateData reads the number from the text.
const char* const kOpacities[] = {"255", "224", "192", "160", "128", "96", "64", "32"};
// The record holds the index of the chosen entry, not its text. The same goes for the tool,
// eraser, pen, grid and mail file type lists, so reordering any of them changes what a stored
// record means.
const char* const kHintModes[] = {"ﾋﾝﾄを表示しない",       "部品のﾋﾝﾄ (ﾒﾓのみ）", "部品のﾋﾝﾄ (名前とﾒﾓ）",
                                  "道具のﾋﾝﾄを表示",       "全てのﾋﾝﾄ (ﾒﾓのみ）", "全てのﾋﾝﾄ (名前とﾒﾓ）"};
const char* const kToolPositions[] = {"右下側",     "右上側",     "左下側",     "左上側",   "左右の下側",
                                      "左右の上側", "右中央",     "左中央",     "左右の中央", "下側の右",
                                      "下側の左",   "下側の中央", "上側の右",   "上側の左", "上側の中央"};
const char* const kToolSizes[] = {"50",  "45",  "40",  "35",  "30",  "25",  "20",  "15",  "10",
                                  "100%", "90%", "80%", "70%", "60%", "50%", "40%", "30%", "20%"};
const char* const kToolDisplays[] = {"常に表示 (F3ｷｰで切替え)",       "表示しない (F3ｷｰで切替え)",
                                     "道具上のﾏｳｽで表示 （１秒間）", "道具上のﾏｳｽで表示 （３秒間）",
                                     "道具上のﾏｳｽで表示 （５秒間）", "道具上のﾏｳｽで表示 （７秒間）"};
const char* const kEraserSizes[] = {"1", "2", "4", "8", "12", "16", "20", "24", "28", "32"};
const char* const kPenSizes[] = {"1", "2", "3", "4", "5", "15", "25", "(5)", "(15)", "(25)", "作図", "ﾊﾞｹﾂ"};
const char* const kPenLabels[] = {"ペン０", "ペン１", "ペン２", "ペン３", "ペン４"};
const char* const kGrids[] = {"なし", "2", "5", "10", "20", "30", "40", "50"};
const char* const kMailFileTypes[] = {"JPEG画像+部品 (*.jpeg) ", "JPEG画像+部品 (*.jpg) ",
                                      "JPEG画像 (*.jpg) ",       "ｱﾆﾒｰｼｮﾝGIFﾌｧｲﾙ (*.gif) ",
                                      "静止画像GIFﾌｧｲﾙ (*.gif) ", "PNG画像ﾌｧｲﾙ (*.png) "};
// A percent sign tells UpdateData that an entry is a scale and not a fixed size, so it may only
// appear in the scaled entries.
const char* const kMailSizes[] = {"100% (白板と同じサイズ)", "50% (白板の50%のサイズ)", "160x120", "320x240",
                                  "640x480",                 "800x600",                 "1024x768"};

template <size_t N> QComboBox* MakeList(const char* const (&items)[N]) {
    auto* c = new QComboBox;
    for (const char* s : items) c->addItem(Q(s));
    return c;
}

// The number at the start of a text (0 when it starts with no digit).
int LeadingNumber(const QString& text) {
    long long v = 0;
    for (QChar ch : text) {
        // isDigit also accepts digits of other scripts, such as full-width ones, for which
        // subtracting '0' would give nonsense. They end the number like any other character.
        if (!ch.isDigit() || ch.unicode() > 0x7F) break;
        // The cap at 2^30 is applied after each digit, so v * 10 cannot overflow however long the
        // text is, and the result fits an int.
        v = std::min<long long>(v * 10 + (ch.unicode() - '0'), 1 << 30);
    }
    return int(v);
}

// "WxH ..." into width and height; false when the text holds no such pair.
bool ParseSize(const QString& text, int& width, int& height) {
    // For "640x480 (通常画面)" the text before the x gives 640 and the text after it gives 480. When
    // there is an x but a number is missing, the outputs are already overwritten on return, so
    // they count only after true.
    const int x = text.indexOf(QLatin1Char('x'));
    if (x < 0) return false;
    width = LeadingNumber(text);
    height = LeadingNumber(text.mid(x + 1));
    return width > 0 && height > 0;
}

QCheckBox* Check(const char* text) { return new QCheckBox(Q(text)); }

QSlider* TrackBar() {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(0, 10);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    s->setMinimumWidth(160);
    return s;
}

// The left end means high quality and the right end high compression. The file compression bar's
// value is stored as it is, while the mail bar's is stored as 10 minus the value, which relies on
// the range 0 to 10.
QWidget* TrackBarRow(QSlider* bar) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(Q("高品質")));
    h->addWidget(bar, 1);
    h->addWidget(new QLabel(Q("高圧縮")));
    return w;
}

QPushButton* ColourSquare() {
    auto* b = new QPushButton;
    b->setFixedSize(40, 22);
    b->setFlat(true);
    b->setAutoFillBackground(true);
    return b;
}

// ---- the real dialogs (the board test seam may answer instead) ----

bool RealPickColour(QWidget* parent, const std::string& caption, uint32_t& rgb) {
    // The program's own colour dialog when the inspector offers it.
    const int picked = Inspector().PickColor(rgb, caption);
    // A negative answer means that the inspector offers no dialog, and Qt's own is used below. Of
    // the other answers only 1 counts as a choice.
    if (picked >= 0) return picked == 1;
    const QColor c = QColorDialog::getColor(QColor::fromRgb(QRgb(rgb)), parent, Q(caption));
    if (!c.isValid()) return false;
    // QColor::rgb() sets the alpha byte to 255. It is masked off because colours are kept and
    // compared here as plain 0xRRGGBB.
    rgb = c.rgb() & 0xFFFFFF;
    return true;
}

bool RealAskBoardSize(QWidget* parent, int& width, int& height) {
    QDialog d(parent);
    d.setWindowTitle(Q("画面ｻｲｽﾞ調整 - 白板"));
    auto* form = new QFormLayout(&d);
    auto* w = new QSpinBox;
    auto* h = new QSpinBox;
    w->setRange(1, 2048);
    h->setRange(1, 2048);
    // The current size is brought into the range of the boxes for display only. The caller's width
    // and height change only when the question is accepted.
    w->setValue(std::clamp(width, 1, 2048));
    h->setValue(std::clamp(height, 1, 2048));
    form->addRow(Q("幅"), w);
    form->addRow(Q("高さ"), h);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(Q("キャンセル"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted) return false;
    width = w->value();
    height = h->value();
    return true;
}

bool PickColour(QWidget* p, const std::string& c, uint32_t& rgb) {
    TBoardTestSeam* seam = BoardTestSeam();
    return seam ? seam->PickColour(p, c, rgb) : RealPickColour(p, c, rgb);
}
bool AskBoardSize(QWidget* p, int& w, int& h) {
    TBoardTestSeam* seam = BoardTestSeam();
    return seam ? seam->AskBoardSize(p, w, h) : RealAskBoardSize(p, w, h);
}
} // namespace

// The square itself holds its colour, in the dynamic property "rgb", and UpdateData reads it from
// there. A square that was never given a colour reads as 0.
uint32_t ShapeColour(const QPushButton* shape) { return shape->property("rgb").toUInt(); }

void SetShapeColour(QPushButton* shape, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    shape->setProperty("rgb", rgb);
    // The number is padded to six hex digits, so that blue 0x0000FF becomes #0000ff. Without the
    // padding it would be #ff, which is no valid colour.
    shape->setStyleSheet(QStringLiteral("QPushButton { background-color: #%1; border: 1px solid #808080; }")
                             .arg(rgb, 6, 16, QLatin1Char('0')));
}

// ---------------------------------------------------------------------------------------------
// Construction

TQVExeDialogF::TQVExeDialogF(TQVExeDM& board, QWidget* parent) : QDialog(parent), Board(board) {
    // With CustomizeWindowHint only the hints named here apply, so no close button is asked for.
    // The dialog is left by OK, Cancel or the Escape key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(Q("設定"));
    auto* v = new QVBoxLayout(this);
    PageControl = new QTabWidget;
    v->addWidget(PageControl);
    // The tabs have to be complete before the signals are connected below, because findChildren
    // sees only the widgets that exist at that moment.
    BuildBasicTab();
    BuildBoardTab();
    BuildMailTab();
    BuildAttachTab();

    // OK keeps the settings with this board; new boards start from the standard settings file.
    SaveNoteLabel = new QLabel(Q(kSaveNote));
    SaveNoteLabel->setWordWrap(true);
    v->addWidget(SaveNoteLabel);
    auto* buttons = new QHBoxLayout;
    ReadConfigBtn = new QPushButton(Q("読込"));
    WriteConfigBtn = new QPushButton(Q("保存"));
    OKBtn = new QPushButton(Q("OK"));
    CancelBtn = new QPushButton(Q("キャンセル"));
    OKBtn->setDefault(true);
    buttons->addWidget(ReadConfigBtn);
    buttons->addWidget(WriteConfigBtn);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    // Cancel undoes nothing by itself. The edits are already in the record, and hideEvent takes
    // them out again.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ReadConfigBtn, &QPushButton::clicked, this, [this] { ReadConfigBtnClick(); });
    connect(WriteConfigBtn, &QPushButton::clicked, this, [this] { WriteConfigBtnClick(); });

    // Every list, box, edit and bar writes into the record as it changes.
    for (QComboBox* c : findChildren<QComboBox*>()) {
        // The two size lists have handlers of their own further down, because their last entry
        // asks for a size before the record is updated.
        if (c == BoardSizeCBox || c == MailFileSizeCBox) continue;
        connect(c, &QComboBox::currentIndexChanged, this, [this] { UpdateData(); });
        // In an editable list a typed number changes the text without changing the index, so the
        // text needs its own signal.
        if (c->isEditable()) connect(c, &QComboBox::editTextChanged, this, [this] { UpdateData(); });
    }
    for (QCheckBox* c : findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, [this] { UpdateData(); });
    for (QSlider* s : findChildren<QSlider*>()) connect(s, &QSlider::valueChanged, this, [this] { UpdateData(); });
    connect(MailFPSEdit, &QSpinBox::valueChanged, this, [this] { UpdateData(); });
    // textEdited reports only typing by the user, not setText, so filling the boxes in
    // LoadControls does not come through here.
    for (QLineEdit* e : {MailToAddressEdit, MailToAddress2Edit})
        connect(e, &QLineEdit::textEdited, this, [this] { UpdateData(); });
    connect(PassWordEdit, &QLineEdit::textEdited, this, [this] {
        // Set only by real typing. LoadControls puts the placeholder into the box with setText,
        // which does not emit textEdited and so cannot mark it as a new password.
        PasswordEdited = true;
        UpdateData();
    });
    PassWordEdit->installEventFilter(this);
    connect(BoardSizeCBox, &QComboBox::currentIndexChanged, this, [this] { BoardSizeCBoxSelect(); });
    // activated also comes when the entry already selected is picked again, which
    // currentIndexChanged does not report. The custom entry can therefore ask for a new size each
    // time.
    connect(BoardSizeCBox, &QComboBox::activated, this, [this](int index) {
        if (index != kBoardSizeCount || Loading) return;
        int w = Board.Config.BoardWidth, h = Board.Config.BoardHeight;
        if (AskBoardSize(this, w, h)) {
            // Renaming and selecting the entry must not reach UpdateData half done. The call after
            // this block records the result once. If the question is cancelled, the entry keeps
            // its earlier text and that size is recorded.
            Loading = true;
            BoardSizeCBox->setItemText(kBoardSizeCount, QStringLiteral("%1x%2").arg(w).arg(h) + Q(kCustom));
            BoardSizeCBox->setCurrentIndex(kBoardSizeCount);
            Loading = false;
        }
        BoardSizeCBoxSelect();
    });
    connect(MailFileSizeCBox, &QComboBox::currentIndexChanged, this, [this] { MailFileSizeCBoxSelect(); });
    connect(MailFileSizeCBox, &QComboBox::activated, this, [this](int index) {
        // The custom entry is found as the last one of the list, so nothing may be appended after
        // it.
        if (index != MailFileSizeCBox->count() - 1 || Loading) return;
        // The second panel edits the custom entry and selects the entry of the size chosen.
        Loading = true;
        // The panel works on the list itself while Loading keeps its changes out of the record.
        // The handler below then stores the final choice in one go.
        RunPanel2(p2MailImageSize);
        Loading = false;
        MailFileSizeCBoxSelect();
    });
    // Entry 0 is the background and 1 to 5 are the pens. ColourShapeClick uses the number only for
    // the caption of the colour dialog.
    connect(BkColorShape, &QPushButton::clicked, this, [this] { ColourShapeClick(BkColorShape, 0); });
    for (int i = 0; i < 5; ++i)
        connect(PenShape[i], &QPushButton::clicked, this, [this, i] { ColourShapeClick(PenShape[i], i + 1); });
    connect(MailDocEditBtn, &QPushButton::clicked, this, [this] { MailDocEditBtnClick(); });
    // The application's hints are off while a list is dropped down.
    for (QComboBox* c : findChildren<QComboBox*>()) c->view()->window()->installEventFilter(this);
}

void TQVExeDialogF::BuildBasicTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    BoardSizeCBox = MakeList(kBoardSizes);
    // Until LoadControls puts the record's size here, the text holds no size. ParseSize then fails
    // and UpdateData leaves the board's size as it is.
    BoardSizeCBox->addItem(Q("[サイズ入力] (ｶｽﾀﾑ)"));
    BkColorShape = ColourSquare();
    TopMostWindowTrRateComboBox = MakeList(kOpacities);
    HintDispComboBox = MakeList(kHintModes);
    FontSizeCBox = new QComboBox;
    // The record keeps the index, and OK adds 9 to get the size: index 3 stands for 12. The first
    // size here and that 9 have to change together.
    for (int i = 9; i <= 24; ++i) FontSizeCBox->addItem(QString::number(i));
    ToolPosComboBox = MakeList(kToolPositions);
    ToolSizeComboBox = MakeList(kToolSizes);
    ToolDispCBox = MakeList(kToolDisplays);
    int row = 0;
    auto addRow = [&](const char* label, QWidget* w, QWidget* extra = nullptr) {
        grid->addWidget(new QLabel(Q(label)), row, 0);
        grid->addWidget(w, row, 1);
        if (extra) grid->addWidget(extra, row, 2);
        ++row;
    };
    auto* bk = new QWidget;
    auto* bkRow = new QHBoxLayout(bk);
    bkRow->setContentsMargins(0, 0, 0, 0);
    bkRow->addWidget(new QLabel(Q("背景色")));
    bkRow->addWidget(BkColorShape);
    addRow("画面ｻｲｽﾞ", BoardSizeCBox, bk);
    addRow("半透明の透明度", TopMostWindowTrRateComboBox);
    addRow("ﾋﾝﾄ表示", HintDispComboBox);
    addRow("ﾋﾝﾄの文字ｻｲｽﾞ", FontSizeCBox);
    addRow("道具の位置", ToolPosComboBox);
    addRow("道具のｻｲｽﾞ", ToolSizeComboBox);
    addRow("道具の表示", ToolDispCBox);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    auto* comp = new QGroupBox(Q("ﾃﾞｰﾀ圧縮 (保存時) "));
    auto* cv = new QVBoxLayout(comp);
    CompCBox = Check("JPEGで画像を圧縮しｻｲｽﾞを小さくする");
    CompTrackBar = TrackBar();
    cv->addWidget(CompCBox);
    cv->addWidget(TrackBarRow(CompTrackBar));
    v->addWidget(comp);

    auto* pw = new QHBoxLayout;
    PassWordEdit = new QLineEdit;
    PassWordEdit->setMaxLength(kConfigPasswordMaxChars);
    PassWordEdit->setEchoMode(QLineEdit::Password);
    // With the input method off, characters arrive as plain key presses, which eventFilter watches
    // in order to tick the password check box.
    PassWordEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    PassWordEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    UsePassWordCBox = Check("ﾊﾟｽﾜｰﾄﾞを設定");
    pw->addWidget(UsePassWordCBox);
    pw->addWidget(PassWordEdit, 1);
    v->addLayout(pw);
    v->addStretch(1);
    PageControl->addTab(page, Q("基本設定"));
}

void TQVExeDialogF::BuildBoardTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    EraseSizeComboBox = MakeList(kEraserSizes);
    grid->addWidget(new QLabel(Q("消しｺﾞﾑ")), 0, 0);
    grid->addWidget(EraseSizeComboBox, 0, 1);
    for (int i = 0; i < 5; ++i) {
        // Row 0 is the eraser, so pen i sits in row i + 1, the same shift as in the record's
        // PenType and PenColor arrays.
        PenSizeComboBox[i] = MakeList(kPenSizes);
        PenShape[i] = ColourSquare();
        PenShape[i]->setProperty("tag", i + 1);
        grid->addWidget(new QLabel(Q(kPenLabels[i])), i + 1, 0);
        grid->addWidget(PenSizeComboBox[i], i + 1, 1);
        grid->addWidget(PenShape[i], i + 1, 2);
    }
    DrawPenGridComboBox = MakeList(kGrids);
    grid->addWidget(new QLabel(Q("作図のｸﾞﾘｯﾄﾞ")), 6, 0);
    grid->addWidget(DrawPenGridComboBox, 6, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    UseLongRightBtnCBox = Check("右ﾎﾞﾀﾝ長押しや右ﾄﾞﾗｯｸﾞではさみに切替");
    UseSelectToolClcikCBox = Check("選択中の道具(ﾍﾟﾝ等)ｸﾘｯｸでﾀﾞｲｱﾛｸﾞを表示");
    EraseOrMouseActionCBox = Check("消しｺﾞﾑでﾏｳｽ操作、矢印ｸﾘｯｸで消しｺﾞﾑ");
    SkipPageAddDlgCheckBox = Check("ﾍﾟｰｼﾞ追加の確認なしで新しいﾍﾟｰｼﾞを追加");
    DivZeroErrCBox = Check("0割りｴﾗｰ");
    HideExecErrMessageCBox = Check("実行時ｴﾗｰ表示なし");
    DisableSpaceKeyCBox = Check("ｽﾍﾟｰｽｷｰ等でのﾍﾟｰｼﾞ変更を禁止");
    for (QCheckBox* c : {UseLongRightBtnCBox, UseSelectToolClcikCBox, EraseOrMouseActionCBox, SkipPageAddDlgCheckBox})
        v->addWidget(c);
    auto* run = new QHBoxLayout;
    for (QCheckBox* c : {DivZeroErrCBox, HideExecErrMessageCBox, DisableSpaceKeyCBox}) run->addWidget(c);
    run->addStretch(1);
    v->addLayout(run);
    v->addStretch(1);
    PageControl->addTab(page, Q("白板設定"));
}

void TQVExeDialogF::BuildMailTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    MailToAddressEdit = new QLineEdit;
    MailToAddress2Edit = new QLineEdit;
    v->addWidget(new QLabel(Q("宛先（メール宛先、ﾌﾞﾗｳｻﾞﾒｰﾙURL等）")));
    v->addWidget(MailToAddressEdit);
    v->addWidget(new QLabel(Q("返信先（設定時は宛先と返信先が送信されます)")));
    v->addWidget(MailToAddress2Edit);
    MailDescTextCBox = Check("本文に添付ﾌｧｲﾙの説明文を追加");
    OpenMailFolderCBox = Check("送信時にﾒｰﾙ送信用ﾌｫﾙﾀﾞを開く");
    NotUseMAPICBox = Check("送信にMAPI（ﾏｯﾋﾟ）を使用しない");
    v->addWidget(MailDescTextCBox);
    v->addWidget(OpenMailFolderCBox);
    v->addWidget(NotUseMAPICBox);
    auto* memoRow = new QHBoxLayout;
    MailTextMemo = new QPlainTextEdit;
    // The memo only shows the text. Editing takes place in the second panel, which is why
    // UpdateData never reads the mail text from here.
    MailTextMemo->setReadOnly(true);
    MailTextMemo->setMaximumHeight(80);
    MailDocEditBtn = new QPushButton(Q("編集"));
    memoRow->addWidget(MailTextMemo, 1);
    memoRow->addWidget(MailDocEditBtn, 0, Qt::AlignTop);
    v->addLayout(memoRow);
    v->addStretch(1);
    PageControl->addTab(page, Q("ﾒｰﾙ"));
}

void TQVExeDialogF::BuildAttachTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    MailFileTypeCBox = MakeList(kMailFileTypes);
    MailFileSizeCBox = MakeList(kMailSizes);
    MailFileSizeCBox->addItem(Q("100%") + Q(kCustom));
    grid->addWidget(new QLabel(Q("添付ﾌｧｲﾙ")), 0, 0);
    grid->addWidget(MailFileTypeCBox, 0, 1);
    grid->addWidget(new QLabel(Q("画像ｻｲｽﾞ")), 1, 0);
    grid->addWidget(MailFileSizeCBox, 1, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    auto* gif = new QGroupBox(Q("透明表示、ﾌﾚｰﾑ数/秒 (GIF,PNG)"));
    auto* gv = new QGridLayout(gif);
    MailUseBkColorCBox = Check("背景色で塗り潰す");
    MailNotUseMinMaxRectCBox = Check("常に全画面を更新");
    MailFPSEdit = new QSpinBox;
    MailFPSEdit->setRange(1, 1000); // the up-down control's minimum: never 0 frames per second
    MailFPSEdit->setValue(10);
    MailLoopCountCBox = new QComboBox;
    // Any loop count can be typed, not just 0 to 10. Only the digits at the start are read, so the
    // entry "0 (連続)" gives 0.
    MailLoopCountCBox->setEditable(true);
    MailLoopCountCBox->addItem(Q("0 (連続)"));
    for (int i = 1; i <= 10; ++i) MailLoopCountCBox->addItem(QString::number(i));
    gv->addWidget(MailUseBkColorCBox, 0, 0, 1, 2);
    gv->addWidget(MailNotUseMinMaxRectCBox, 1, 0, 1, 2);
    gv->addWidget(new QLabel(Q("ﾌﾚｰﾑ数/秒")), 2, 0);
    gv->addWidget(MailFPSEdit, 2, 1);
    gv->addWidget(new QLabel(Q("ﾙｰﾌﾟ回数")), 3, 0);
    gv->addWidget(MailLoopCountCBox, 3, 1);
    gv->setColumnStretch(1, 1);
    v->addWidget(gif);

    auto* comp = new QGroupBox(Q("ﾃﾞｰﾀ圧縮 (メール送信時) "));
    auto* cv = new QVBoxLayout(comp);
    MailCompTrackBar = TrackBar();
    cv->addWidget(TrackBarRow(MailCompTrackBar));
    v->addWidget(comp);
    v->addStretch(1);
    PageControl->addTab(page, Q("ﾒｰﾙ添付"));
}

// ---------------------------------------------------------------------------------------------
// Filling and reading back

void TQVExeDialogF::SetCaption() {
    // Changed settings belong to no file any more, so the caption names them as new. Code that
    // changes SettingsChanged has to refresh the caption too.
    if (Board.SettingsChanged) {
        setWindowTitle(Q(kNewSettingsCaption));
        return;
    }
    // Only the bare name is shown, without folder and extension: 標準設定.qvd appears as 標準設定. Without
    // a file name the caption ends after the dash.
    const std::string stem =
        Board.SettingsFileName.empty() ? std::string() : fs::path(Board.SettingsFileName).stem().string();
    setWindowTitle(Q("設定 - ") + Q(stem));
}

void TQVExeDialogF::LoadControls() {
    const QVConfigRecord& r = Board.Config;
    SetCaption();
    // The setters below emit change signals. Without the flag the first of them would run
    // UpdateData and overwrite the record with the old contents of the controls not yet filled.
    Loading = true;
    // Board size: the custom item carries the record's size; a preset of that size wins.
    const QString size = QStringLiteral("%1x%2").arg(r.BoardWidth).arg(r.BoardHeight);
    BoardSizeCBox->setItemText(kBoardSizeCount, size + Q(kCustom));
    int pick = kBoardSizeCount;
    // The space after the size makes the match exact: a board of 320x24 must not pick "320x240
    // (通常画面)". Without a match the custom entry stays chosen.
    for (int i = 0; i < kBoardSizeCount; ++i)
        if (BoardSizeCBox->itemText(i).startsWith(size + QLatin1Char(' '))) {
            pick = i;
            break;
        }
    BoardSizeCBox->setCurrentIndex(pick);
    SetShapeColour(BkColorShape, r.BkColor);
    // 255 gives 1 / 32 = 0 and 192 gives 64 / 32 = 2. A value between two steps takes the entry
    // above it: 200 gives 56 / 32 = 1, shown as 224. The clamp covers values outside the list,
    // such as 0, which would give 8.
    TopMostWindowTrRateComboBox->setCurrentIndex(std::clamp((256 - r.TopMostAlpha) / 32, 0, 7));
    HintDispComboBox->setCurrentIndex(r.HintDisp);
    FontSizeCBox->setCurrentIndex(r.FontSizeIndex);
    ToolPosComboBox->setCurrentIndex(r.ToolPos);
    ToolSizeComboBox->setCurrentIndex(r.ToolSize);
    ToolDispCBox->setCurrentIndex(r.ToolDisp);
    CompCBox->setChecked(r.JpegComp);
    CompTrackBar->setValue(r.JpegQuality);
    // The box shows only that a password exists, never the password itself. PasswordEdited is
    // cleared with it, so CommitPassword does not take the placeholder for a new password.
    PassWordEdit->setText(ConfigHasPassword(r) ? Q(kPasswordShown) : QString());
    PasswordEdited = false;
    UsePassWordCBox->setChecked(r.UsePassword);

    EraseSizeComboBox->setCurrentIndex(r.PenType[0]);
    // Element 0 of PenType belongs to the eraser, so the five pens use elements 1 to 5 of both
    // arrays.
    for (int i = 0; i < 5; ++i) {
        PenSizeComboBox[i]->setCurrentIndex(r.PenType[i + 1]);
        SetShapeColour(PenShape[i], r.PenColor[i + 1]);
    }
    DrawPenGridComboBox->setCurrentIndex(r.DrawPenGrid);
    // These three bits switch a feature off while the check boxes are worded as switching it on,
    // so the sense is reversed here and again in UpdateData. The mail description bit works the
    // same way.
    UseLongRightBtnCBox->setChecked(!(r.OptionBits & kCfgOptNoRightSwitch));
    UseSelectToolClcikCBox->setChecked(!(r.OptionBits & kCfgOptNoClickDialogs));
    EraseOrMouseActionCBox->setChecked(!(r.OptionBits & kCfgOptEraserNoPointer));
    SkipPageAddDlgCheckBox->setChecked(r.OptionBits & kCfgOptSkipPageAdd);
    DivZeroErrCBox->setChecked(r.DivZeroError);
    HideExecErrMessageCBox->setChecked(r.HideErrors);
    DisableSpaceKeyCBox->setChecked(r.PageKeysDisabled);

    MailToAddressEdit->setText(Q(r.MailTo));
    MailToAddress2Edit->setText(Q(r.MailReplyTo));
    MailDescTextCBox->setChecked(!(r.OptionBits & kCfgOptNoMailDesc));
    OpenMailFolderCBox->setChecked(r.OptionBits & kCfgOptOpenMailFolder);
    NotUseMAPICBox->setChecked(r.OptionBits & kCfgOptMailTo);
    MailTextMemo->setPlainText(Q(r.MailText));

    MailFileTypeCBox->setCurrentIndex(r.MailFileType);
    // A positive width means a fixed size in pixels. Otherwise the width is a negated percentage:
    // -50 becomes "50%".
    const QString mail = r.MailImgWidth > 0 ? QStringLiteral("%1x%2").arg(r.MailImgWidth).arg(r.MailImgHeight)
                                            : QStringLiteral("%1%").arg(-r.MailImgWidth);
    const int last = MailFileSizeCBox->count() - 1;
    MailFileSizeCBox->setItemText(last, mail + Q(kCustom));
    pick = last;
    for (int i = 0; i < last; ++i) {
        const QString t = MailFileSizeCBox->itemText(i);
        // Entries such as "160x120" are the bare size and need the exact comparison, while "50%
        // (白板の50%のサイズ)" matches by the size and the space after it.
        if (t == mail || t.startsWith(mail + QLatin1Char(' '))) {
            pick = i;
            break;
        }
    }
    MailFileSizeCBox->setCurrentIndex(pick);
    MailUseBkColorCBox->setChecked(r.MailFillBkColor);
    MailNotUseMinMaxRectCBox->setChecked(r.MailWholeFrame);
    MailFPSEdit->setValue(r.MailFps);
    // The number is set as text because a count above 10 has no entry in the list to select.
    MailLoopCountCBox->setEditText(r.MailLoopCount == 0 ? Q("0(連続)") : QString::number(r.MailLoopCount));
    // The mail bar runs the other way from the record: level 3 is shown at position 7, and
    // UpdateData reverses it again.
    MailCompTrackBar->setValue(10 - r.MailCompLevel);
    Loading = false;
}

void TQVExeDialogF::UpdateData() {
    // Each call rewrites nearly the whole record from the controls, whichever of them changed. It
    // may therefore run only when all of them hold valid contents, which is not so during
    // LoadControls.
    if (Loading) return;
    Board.SettingsChanged = true;
    setWindowTitle(Q(kNewSettingsCaption));
    QVConfigRecord& r = Board.Config;
    int w = 0, h = 0;
    // A size is only taken from a text that holds one (the custom item may not yet).
    if (ParseSize(BoardSizeCBox->currentText(), w, h) && w <= kConfigMaxBoardSide && h <= kConfigMaxBoardSide)
        r.BoardWidth = w, r.BoardHeight = h;
    r.BkColor = ShapeColour(BkColorShape);
    // The opacity is read from the entry's text and not from its index. The lower limit of 1 also
    // covers a list with nothing selected, where the number would be 0.
    r.TopMostAlpha = std::clamp(LeadingNumber(TopMostWindowTrRateComboBox->currentText()), 1, 255);
    r.HintDisp = HintDispComboBox->currentIndex();
    r.FontSizeIndex = FontSizeCBox->currentIndex();
    r.ToolPos = ToolPosComboBox->currentIndex();
    r.ToolSize = ToolSizeComboBox->currentIndex();
    r.ToolDisp = ToolDispCBox->currentIndex();
    r.JpegComp = CompCBox->isChecked();
    r.JpegQuality = CompTrackBar->value();
    // Only the switch is stored at once. The typed password is left to CommitPassword, so that the
    // placeholder cannot get into the record.
    r.UsePassword = UsePassWordCBox->isChecked();

    r.PenType[0] = EraseSizeComboBox->currentIndex();
    for (int i = 0; i < 5; ++i) {
        r.PenType[i + 1] = PenSizeComboBox[i]->currentIndex();
        r.PenColor[i + 1] = ShapeColour(PenShape[i]);
    }
    r.DrawPenGrid = DrawPenGridComboBox->currentIndex();
    // Starting from the old value carries over the option bits that have no check box in this
    // dialog.
    uint32_t bits = r.OptionBits;
    auto put = [&bits](uint32_t bit, bool set) { bits = set ? bits | bit : bits & ~bit; };
    put(kCfgOptNoRightSwitch, !UseLongRightBtnCBox->isChecked());
    put(kCfgOptNoClickDialogs, !UseSelectToolClcikCBox->isChecked());
    put(kCfgOptEraserNoPointer, !EraseOrMouseActionCBox->isChecked());
    put(kCfgOptSkipPageAdd, SkipPageAddDlgCheckBox->isChecked());
    put(kCfgOptNoMailDesc, !MailDescTextCBox->isChecked());
    put(kCfgOptOpenMailFolder, OpenMailFolderCBox->isChecked());
    put(kCfgOptMailTo, NotUseMAPICBox->isChecked());
    r.OptionBits = bits;
    r.DivZeroError = DivZeroErrCBox->isChecked();
    r.HideErrors = HideExecErrMessageCBox->isChecked();
    r.PageKeysDisabled = DisableSpaceKeyCBox->isChecked();

    r.MailTo = MailToAddressEdit->text().toStdString();
    r.MailReplyTo = MailToAddress2Edit->text().toStdString();

    r.MailFileType = MailFileTypeCBox->currentIndex();
    const QString mail = MailFileSizeCBox->currentText();
    if (mail.contains(QLatin1Char('%'))) {
        // A scale is stored as a negative width, so "50% ..." becomes -50. The height is left
        // alone, as LoadControls ignores it when the width is not positive.
        r.MailImgWidth = -std::clamp(LeadingNumber(mail), 1, 1000);
    } else if (ParseSize(mail, w, h) && w <= kConfigMaxBoardSide && h <= kConfigMaxBoardSide) {
        r.MailImgWidth = w, r.MailImgHeight = h;
    } else {
        // A text that is neither a scale nor an accepted size falls back to 100%.
        r.MailImgWidth = -100;
    }
    r.MailFillBkColor = MailUseBkColorCBox->isChecked();
    r.MailWholeFrame = MailNotUseMinMaxRectCBox->isChecked();
    r.MailFps = MailFPSEdit->value();
    // Text that does not start with a digit, an empty box included, gives 0, the value labelled as
    // continuous. Larger numbers are cut to 65535.
    r.MailLoopCount = std::min(LeadingNumber(MailLoopCountCBox->currentText()), 65535);
    r.MailCompLevel = 10 - MailCompTrackBar->value();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TQVExeDialogF::BoardSizeCBoxSelect() { UpdateData(); }

void TQVExeDialogF::MailFileSizeCBoxSelect() { UpdateData(); }

void TQVExeDialogF::ColourShapeClick(QPushButton* shape, int penEntry) {
    uint32_t rgb = ShapeColour(shape);
    const std::string caption = penEntry == 0 ? "背景色" : kPenLabels[penEntry - 1];
    if (!PickColour(this, caption, rgb)) return;
    // Choosing the same colour again must not mark the settings as changed.
    if ((rgb & 0xFFFFFF) == ShapeColour(shape)) return;
    SetShapeColour(shape, rgb);
    UpdateData();
}

void TQVExeDialogF::MailDocEditBtnClick() {
    // The panel writes the text straight into the record. Comparing it with this copy tells
    // whether anything changed, and only then are the memo refreshed and the settings marked as
    // changed.
    const std::string before = Board.Config.MailText;
    RunPanel2(p2MailText);
    if (Board.Config.MailText == before) return;
    MailTextMemo->setPlainText(Q(Board.Config.MailText));
    UpdateData();
}

void TQVExeDialogF::RunPanel2(int mode) {
    TQVExePanel2F& panel = QVExePanel2F(Board);
    panel.Mode = mode;
    // Mode, target and list are set anew for each run, before the panel is shown, because the
    // panel object outlives this call and would otherwise keep the values of its last use.
    panel.TargetObj = nullptr;
    panel.MailSizeList = MailFileSizeCBox;
    // The panel stays on top of this dialog while it is shown.
    panel.ShowModal();
}

void TQVExeDialogF::CommitPassword() {
    // Without typing, the box may still hold the placeholder, and storing it would replace the
    // real password by asterisks. Once stored, the text counts as unedited, so a second call does
    // nothing.
    if (!PasswordEdited) return;
    SetConfigPassword(Board.Config, PassWordEdit->text().toStdString());
    PasswordEdited = false;
}

void TQVExeDialogF::ReadConfigBtnClick() {
    RunPanel2(p2LoadConfig);
    // The controls are refilled whatever the panel did. This also discards a password that was
    // typed but not yet stored.
    LoadControls();
}

void TQVExeDialogF::WriteConfigBtnClick() {
    // The typed password has to be in the record before the panel saves it. The refill afterwards
    // replaces the text in the box by the placeholder.
    CommitPassword();
    RunPanel2(p2SaveConfig);
    LoadControls();
}

void TQVExeDialogF::OKBtnClick() {
    TQVExeDM& b = Board;
    QVConfigRecord& r = b.Config;
    TMainForRunF* f = AppGlobals().MainForRunF;
    CommitPassword();
    // The file name becomes the program's current one only on OK. hideEvent copies it back to the
    // board, so a cancelled dialog returns to the name used before.
    App().SettingsPath = b.SettingsFileName;
    ShowProgressText("設定変更中", false);
    bool sizeChanged = false;
    TObj* root = b.FBoardObj;
    // The record already has the new size while the board still has the old one, so comparing them
    // tells whether to scale. An unchanged size leaves the board's contents alone.
    if (root && (r.BoardWidth != root->Width || r.BoardHeight != root->Height)) {
        ScaleToBoardSize(root, r.BoardWidth, r.BoardHeight);
        if (r.WindowMode != 4) r.WindowMode = 0;
        sizeChanged = true;
    }
    if (f && r.WindowMode == 4) f->setWindowOpacity(r.TopMostAlpha / 255.0);
    // Compared before the settings are applied below, since after that the two colours could
    // already be equal and the change would go unnoticed.
    const bool bkChanged = root && root->Container && root->Container->BackColor() != r.BkColor;
    b.ApplyBoardSettings();
    // This write makes the edits last. accept() hides the dialog, and hideEvent then reads the
    // record back from the document, so without it the changes would be lost.
    b.WriteSettingsRecord(nullptr);
    b.ApplySettingsToBoard();
    if (f) f->SetHintMode(r.HintDisp);
    ProgF().HideRunTimeErrors = r.HideErrors;
    // The program flag has the opposite sense to the record: a set DivZeroError gives 0.
    App().DivZeroNoError = r.DivZeroError ? 0 : 1;
    if (f) {
        f->SetEditorFontSize(r.FontSizeIndex + 9);
        // sizeChanged is set only where root exists, so root can be used here without another
        // test. A change of background alone needs no new window size, just the resize handling
        // below.
        if (sizeChanged) {
            r.WindowMode = 0;
            f->SetWindowMode(-1);
            f->ContentWidth = std::max(1, root->Width);
            f->ContentHeight = std::max(1, root->Height);
            f->SetClientSize(f->ContentWidth, f->ContentHeight);
            f->FormResize();
        } else if (bkChanged) {
            f->FormResize();
        }
    }
    ShowProgressText("", false);
    accept();
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void TQVExeDialogF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Near the cursor, inside the screen's work area.
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                               : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // Places the dialog so that the cursor lies a third of the way across and a quarter of the
        // way down, before it is kept inside the screen.
        QPoint p = QCursor::pos() - QPoint(width() / 3, height() / 4);
        // std::clamp needs its lower limit to be no greater than the upper. If the dialog is wider
        // than the area, area.right() - width() falls below area.left(), and the inner max makes
        // the left edge win. The top edge is treated alike.
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        move(p);
    }
    // Cleared before LoadControls, which chooses the caption by this flag. Otherwise a cancelled
    // earlier session would still show as new settings.
    Board.SettingsChanged = false;
    // A fallback for a board without a document container, where hideEvent has nothing to read the
    // record back from.
    Snapshot = Board.Config;
    LoadControls();
    PageControl->setCurrentIndex(0);
    // The keyboard starts at the first control of the first tab.
    BoardSizeCBox->setFocus();
}

void TQVExeDialogF::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    // Every edit that OK did not write goes: the record is read back from the document.
    if (Board.FBoardObj && Board.FBoardObj->Container) Board.ReadSettingsRecord(nullptr);
    else if (result() != QDialog::Accepted) Board.Config = Snapshot;
    // Drops the name of a settings file loaded during this showing, unless OK has made it the
    // program's current one.
    Board.SettingsFileName = App().SettingsPath;
    PasswordEdited = false;
}

void TQVExeDialogF::keyPressEvent(QKeyEvent* e) {
    // Every key reaches the main window's key handling as a key from a dialog (Ctrl+S saves).
    ForwardDialogKey(this, e);
    // QDialog still gets the key after the main window, since it handles Escape and the default
    // button.
    QDialog::keyPressEvent(e);
}

bool TQVExeDialogF::eventFilter(QObject* watched, QEvent* e) {
    // The filter serves the drop-down windows of the lists as well as the password box. The box is
    // left out here, because its own appearing with the tab must not turn the hints off.
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched != PassWordEdit)
        if (TMainForRunF* f = AppGlobals().MainForRunF) f->SuppressHints(e->type() == QEvent::Show);
    // A character typed into the password box switches the password on.
    if (watched == PassWordEdit && e->type() == QEvent::KeyPress) {
        // Control characters such as Backspace, the space and Delete (0x7F) do not tick the check
        // box, nor do keys without text such as the arrows.
        const QString t = static_cast<QKeyEvent*>(e)->text();
        if (!t.isEmpty() && t.at(0).unicode() > ' ' && t.at(0).unicode() != 0x7F) UsePassWordCBox->setChecked(true);
    }
    // Nothing is swallowed here: the typed character still reaches the box after the check box has
    // been ticked.
    return QDialog::eventFilter(watched, e);
}

void ShowBoardSettingsDialog(TQVExeDM& board) {
    static QPointer<TQVExeDialogF> dialog;
    // The dialog is created at the first call and then reused. The QPointer becomes null if the
    // main window, its parent, deletes it, and the next call makes a new one.
    if (!dialog) dialog = new TQVExeDialogF(board, AppGlobals().MainForRunF);
    HoldRunForDialog(true);
    // The main window is disabled while its queued commands run, and a window it owns follows
    // it: the dialog takes its own input, at every showing.
    dialog->setEnabled(true);
    // exec returns only when the dialog has closed, so the run is held for the whole time it is
    // shown and released once afterwards.
    dialog->exec();
    HoldRunForDialog(false);
}

void TQVExeDM::SetSettingsHintMode(int mode) {
    Config.HintDisp = mode;
    // A shown settings dialog shows the new mode.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The dialog pointer is private to ShowBoardSettingsDialog, so a shown dialog is found by its
    // type among the top-level windows. That needs a QApplication, hence the test above.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TQVExeDialogF*>(w); d && d->isVisible()) d->LoadControls();
}
