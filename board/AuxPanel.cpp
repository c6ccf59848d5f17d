/*
 * Runs one dialog window that holds eight panels, and keeps the rules for mail picture sizes,
 * settings file names and "nothing there" checks that those panels rely on. A caller sets Mode,
 * and where needed TargetObj or MailSizeList, then calls ShowModal; FormShow readies the one panel
 * that Mode selects. A button ends the dialog through Choose, which stores a number in Result,
 * while cancelling leaves -1. A single shared instance, bound to one board, serves successive
 * calls, so whatever a mode changes on a panel has to be set again at the next showing.
 */
#include "board/AuxPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "board/BoardUndo.h"
#include "board/QVExe.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "platform/Folders.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace fs = std::filesystem;

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* const kSettingsFilter = "Pictavo設定ﾌｧｲﾙ(*.qvd)|*.qvd";
const char* const kSaveType1Hint =
    "別名保存(JPEG部品)\n画像ﾌｧｲﾙ内に部品ﾃﾞｰﾀを含んだJPEGﾌｧｲﾙ形式で保存します。部品ﾃﾞｰﾀを含まない保存は画像・動画ﾌｧｲﾙ保存で行います。";
const char* const kSaveObjHint =
    "部品ﾌｧｲﾙ保存\n画像ﾌｧｲﾙ内に部品ﾃﾞｰﾀを含んだJPEGﾌｧｲﾙ形式で保存します。部品ﾃﾞｰﾀを含まない保存は画像・動画ﾌｧｲﾙ保存で行います。";

QPushButton* Button(const char* caption, const char* hint = nullptr) { return HintButton(caption, hint); }

// Reads the digits at from, after any spaces; no digits give 0, and a sign counts as no digit, so
// "-5" gives 0. At most nine digits are used, which keeps the number inside an int: "12345678901"
// gives 123456789.
int LeadingInt(const std::string& s, size_t from = 0) {
    size_t i = from;
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i) return 0;
    return int(std::min<long long>(std::atoll(s.substr(i, std::min<size_t>(j - i, 9)).c_str()), 1000000000LL));
}

int EditNumber(const QLineEdit* e) { return LeadingInt(e->text().trimmed().toStdString()); }

// A QPointer turns null by itself when the dialog is deleted, whether here or by its owner window,
// so the accessors below can test it without a stale pointer.
QPointer<TQVExePanel2F> gPanel2;

} // namespace


// ---------------------------------------------------------------------------------------------
// Rules

std::string Panel2Caption(int mode, const TObj* target) {
    // Only the part-saving mode looks at target; with a null target the caption ends after the
    // dash. An unknown mode gives an empty title.
    switch (mode) {
    case p2SaveType:
        return "別名保存";
    case p2Exit:
        return "Pictavo終了";
    case p2MailText:
        return "ﾃｷｽﾄ編集";
    case p2MailImageSize:
        return "ﾒｰﾙ送信用画像ｻｲｽﾞ調整";
    case p2LoadConfig:
        return "設定 - 読込・初期化";
    case p2SaveConfig:
        return "設定 - 保存";
    case p2MailSend:
        return "メール";
    case p2SaveObjType:
        return "保存 - " + (target ? target->Name : std::string());
    case p2Cutter:
        return "はさみ";
    default:
        return {};
    }
}

// A size travels as one signed number: a positive value is a width in pixels with height beside
// it, while zero or less is a negated percentage of the board. "50%" gives -50 and "640x480" gives
// 640 and 480. Height is written only for the second form, so the caller must set it beforehand.
void ParseMailSizeText(const std::string& text, int& value, int& height) {
    if (text.find('%') != std::string::npos) {
        value = -LeadingInt(text);
        return;
    }
    const size_t x = text.find('x');
    if (x != std::string::npos) {
        value = LeadingInt(text);
        height = LeadingInt(text, x + 1);
        return;
    }
    // Text of neither form, an empty one included, means the full board size, 100 %.
    value = -100;
}

// Changes the form only when value is not yet in the wanted one, so calling it twice does no harm.
// On a 1280 x 720 board 640 becomes -50, and -50 becomes 640 x 360. A free height does not survive
// the round trip: 640 x 480 turns into 50 % by its width alone and comes back as 640 x 360.
void ConvertMailSize(bool toPercent, int& value, int& height, int boardWidth, int boardHeight) {
    if (toPercent && value > 0) {
        // The 64-bit product keeps a large width from overflowing when multiplied by 100. A board
        // without a width counts as 100 %.
        value = boardWidth > 0 ? int(int64_t(value) * -100 / boardWidth) : -100;
        // Integer division drops small widths to 0, such as 5 on a board 1000 wide; -1 keeps at
        // least one percent.
        if (value == 0) value = -1;
    } else if (!toPercent && value < 1) {
        const double p = -double(value) * 0.01;
        value = int(std::floor(boardWidth * p + 0.5));
        height = int(std::floor(boardHeight * p + 0.5));
    }
}

// Works out all three edit texts from the one signed value, so that the disabled fields show the
// equivalent size too. -50 on a 1280 x 720 board gives 640, 360 and 50.
TMailSizeEdits MailSizeEdits(int value, int height, int boardWidth, int boardHeight) {
    TMailSizeEdits e;
    if (value <= 0) {
        e.Percent = -value;
        e.Width = int(std::floor(boardWidth * e.Percent * 0.01 + 0.5));
        e.Height = int(std::floor(boardHeight * e.Percent * 0.01 + 0.5));
    } else {
        e.Width = value;
        e.Height = height;
        // The percentage follows the width only and is cut, not rounded: 333 of 1000 shows 33. It
        // never shows less than 1.
        e.Percent = boardWidth > 0 ? int(int64_t(value) * 100 / boardWidth) : 0;
        if (e.Percent == 0) e.Percent = 1;
    }
    return e;
}

// The reverse of ParseMailSizeText; percent is passed as a positive number and is used only when
// value is zero or negative.
std::string MailSizeText(int value, int height, int percent) {
    char buf[48];
    if (value > 0) std::snprintf(buf, sizeof buf, "%dx%d", value, height);
    else std::snprintf(buf, sizeof buf, "%d%%", percent);
    return buf;
}

std::string DefaultSettingsFileName(const std::tm& now) {
    char buf[32];
    // tm_mon counts from 0, hence the + 1. 5 March, 14:07 gives "QV設定0305 1407.qvd"; the name has
    // no colon, which some file systems refuse.
    std::snprintf(buf, sizeof buf, "%02d%02d %02d%02d.qvd", now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
    return std::string("QV設定") + buf;
}

std::string SettingsFolder() {
    const std::string dir = App().UserDataDir + "/設定";
    // With an error code is_directory reports failure as false instead of throwing, so an
    // unreadable or absent folder falls back to the user data folder.
    std::error_code ec;
    return fs::is_directory(dir, ec) ? dir : App().UserDataDir;
}

// The layer holds one byte per pixel, and any nonzero byte counts as drawing. No layer or a zero
// size counts as empty.
bool DrawLayerEmpty(TQVExeDM& board) {
    int32_t w = 0, h = 0;
    const uint8_t* layer = board.GetDrawLayer(w, h);
    if (!layer || w <= 0 || h <= 0) return true;
    // Bounds the scan by the bytes actually held, in case the reported size is larger than the
    // buffer.
    const size_t n = std::min(size_t(w) * size_t(h), board.LayerPixels.size());
    return std::all_of(layer, layer + n, [](uint8_t b) { return b == 0; });
}

// Each step that yields nothing, from a missing root to a page without a picture, counts as no
// background. A page that has a picture is empty only if all its 32-bit pixels are 0, so one
// filled with opaque white is a background.
bool PageBackgroundEmpty(TObj* root) {
    if (!root || !KindHas(root, kfImageLike)) return true;
    TKindImagePages* data = ImagePagesOf(root);
    if (!data) return true;
    std::unique_ptr<TImg> page = ReadPageImage(*data, root, root->PageIndex);
    if (!page || page->IsEmpty()) return true;
    const size_t n = size_t(page->Width) * size_t(page->Height);
    return std::all_of(page->Pixels, page->Pixels + n, [](uint32_t p) { return p == 0; });
}

// ---------------------------------------------------------------------------------------------
// Construction

TQVExePanel2F::TQVExePanel2F(TQVExeDM& board, QWidget* owner) : TBoardDialog(owner), Board(board) {
    // CustomizeWindowHint drops the default title bar buttons, leaving just the title. The window
    // stays on top, which is why the settings handlers hide it before opening a file dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // The layout holds the window at its size hint. Hidden panels take no room, so the window
    // shrinks or grows to the panel on show.
    v->setSizeConstraint(QLayout::SetFixedSize);

    // Save type.
    SaveTypePanel = new QWidget;
    {
        auto* l = new QVBoxLayout(SaveTypePanel);
        const char* captions[5] = {"別名保存(JPEG部品)", "画像・動画ﾌｧｲﾙ保存", "白板実行ﾌｧｲﾙ保存", "HTML形式ﾌｧｲﾙ保存",
                                   "単体実行ﾌｧｲﾙ保存"};
        const char* hints[5] = {
            kSaveType1Hint,
            "画像・動画ﾌｧｲﾙ保存\n画像・動画ﾌｧｲﾙで保存します。ｱﾆﾒｰｼｮﾝGIF,BMP,JPEG,ｱｲｺﾝ,AVI,PNG形式の保存が可能です。",
            "白板実行ファイル保存\n単体で動作する白板形式の実行ﾌｧｲﾙを保存します。保存したﾌｧｲﾙは新規作成/新しい白板を開くで編集可能です。",
            "HTML形式ﾌｧｲﾙ保存\nHTML形式ﾌｧｲﾙで保存します。Javaｱﾌﾟﾚｯﾄを含むHTML+関連データの形で保存が可能です。",
            "単体実行ファイル保存\n単体で動作する実行ﾌｧｲﾙを保存します。保存したﾌｧｲﾙは白板にﾄﾞﾗｯｸﾞして使用可能です。"};
        for (int i = 0; i < 5; ++i) {
            SaveTypeBtns[size_t(i)] = Button(captions[i], hints[i]);
            l->addWidget(SaveTypeBtns[size_t(i)]);
            // The result is the position plus one, 1 to 5, so it cannot be mistaken for the 0
            // other panels return. The index is captured by value because the loop variable is
            // gone when the click comes.
            connect(SaveTypeBtns[size_t(i)], &QPushButton::clicked, this, [this, i] { SaveType1BtnClick(i + 1); });
        }
        SaveCancelBtn = Button("キャンセル");
        l->addWidget(SaveCancelBtn);
        connect(SaveCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Exit.
    Panel2 = new QWidget;
    {
        auto* l = new QVBoxLayout(Panel2);
        ExitBtn = Button("保存なしで、終了", "保存なしで、終了\n保存なしで終了します。ﾌｧｲﾙは更新されません。");
        SaveAndExitBtn = Button("保存して、終了", "保存して、終了\n白板の内容をファイルに保存してから終了します。");
        CloseBtn = Button("キャンセル", "キャンセル\nこのﾀﾞｲｱﾛｸﾞを閉じて、白板に戻ります。");
        for (QPushButton* b : {ExitBtn, SaveAndExitBtn, CloseBtn}) l->addWidget(b);
        // The tab order differs from the order on screen: saving comes first here, though the
        // button for ending without saving stands above it.
        setTabOrder(SaveAndExitBtn, ExitBtn);
        setTabOrder(ExitBtn, CloseBtn);
        connect(ExitBtn, &QPushButton::clicked, this, [this] { ExitBtnClick(); });
        connect(SaveAndExitBtn, &QPushButton::clicked, this, [this] { SaveAndExitBtnClick(); });
        connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Mail text.
    MemoEditPanel = new QWidget;
    {
        auto* l = new QVBoxLayout(MemoEditPanel);
        Memo = new QPlainTextEdit;
        Memo->setMinimumSize(360, 180);
        l->addWidget(Memo);
        auto* row = new QHBoxLayout;
        OKBtn = Button("OK");
        SetDefaultButton = Button("標準に戻す", "標準に戻す\n標準の設定に戻します。");
        CancelBtn = Button("キャンセル");
        for (QPushButton* b : {OKBtn, SetDefaultButton, CancelBtn}) row->addWidget(b);
        l->addLayout(row);
        connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
        connect(SetDefaultButton, &QPushButton::clicked, this, [this] { SetDefaultButtonClick(); });
        connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    }
    // Mail picture size.
    MailImageSizePanel = new QWidget;
    {
        auto* g = new QGridLayout(MailImageSizePanel);
        ImgWHRBtn = new QRadioButton(Q("横と縦のﾋﾟｸｾﾙ数で指定"));
        ImgRatioRBtn = new QRadioButton(Q("白板に対する％で指定"));
        ImgWEdit = new QLineEdit;
        ImgHEdit = new QLineEdit;
        ImgRatioEdit = new QLineEdit;
        g->addWidget(ImgWHRBtn, 0, 0, 1, 4);
        g->addWidget(ImgWEdit, 1, 0);
        g->addWidget(new QLabel(Q("ｘ")), 1, 1);
        g->addWidget(ImgHEdit, 1, 2);
        g->addWidget(ImgRatioRBtn, 2, 0, 1, 4);
        g->addWidget(ImgRatioEdit, 3, 0);
        g->addWidget(new QLabel(Q("％")), 3, 1);
        ImgSizeOKBtn = Button("OK");
        ImgSizeCancelBtn = Button("キャンセル");
        g->addWidget(ImgSizeOKBtn, 4, 0);
        g->addWidget(ImgSizeCancelBtn, 4, 2);
        // Both radio buttons share one handler, which looks at which is checked. clicked comes
        // from the user and not from setChecked, so FormShow can preset a button without setting
        // off the handler.
        connect(ImgWHRBtn, &QRadioButton::clicked, this, [this] { ImgRatioRBtnClick(true); });
        connect(ImgRatioRBtn, &QRadioButton::clicked, this, [this] { ImgRatioRBtnClick(true); });
        connect(ImgSizeOKBtn, &QPushButton::clicked, this, [this] { ImgSizeOKBtnClick(); });
        connect(ImgSizeCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Loading settings.
    LoadConfigPanel = new QWidget;
    {
        auto* l = new QVBoxLayout(LoadConfigPanel);
        LoadQVConfigRBtn = new QRadioButton(Q("設定をファイルから読込む"));
        ResetQVConfigRBtn = new QRadioButton(Q("インストール時の設定に戻す"));
        UpdateSizeAndColorCBox = new QCheckBox(Q("画面サイズと背景色も更新する"));
        // Set at construction only; FormShow does not touch it, so the last choice is still there
        // when the shared dialog is shown again. The same holds for the saving panel.
        LoadQVConfigRBtn->setChecked(true);
        LoadConfigOKBtn = Button("OK");
        QVConfigCancelBtn = Button("キャンセル");
        for (QWidget* w : std::initializer_list<QWidget*>{LoadQVConfigRBtn, ResetQVConfigRBtn, UpdateSizeAndColorCBox})
            l->addWidget(w);
        auto* row = new QHBoxLayout;
        row->addWidget(LoadConfigOKBtn);
        row->addWidget(QVConfigCancelBtn);
        l->addLayout(row);
        connect(LoadConfigOKBtn, &QPushButton::clicked, this, [this] { LoadConfigOKBtnClick(); });
        connect(QVConfigCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Saving settings.
    SaveConfigPanel = new QWidget;
    {
        auto* l = new QVBoxLayout(SaveConfigPanel);
        SaveQVConfigRBtn = new QRadioButton(Q("設定をファイルに保存"));
        SaveToDeskTopRBtn = new QRadioButton(Q("設定をデスクトップに保存"));
        SaveToDefaultRBtn = new QRadioButton(Q("標準設定として保存"));
        SaveQVConfigRBtn->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{SaveQVConfigRBtn, SaveToDeskTopRBtn, SaveToDefaultRBtn})
            l->addWidget(w);
        SaveConfigOKBtn = Button("OK");
        BitBtn2 = Button("キャンセル");
        auto* row = new QHBoxLayout;
        row->addWidget(SaveConfigOKBtn);
        row->addWidget(BitBtn2);
        l->addLayout(row);
        connect(SaveConfigOKBtn, &QPushButton::clicked, this, [this] { SaveConfigOKBtnClick(); });
        connect(BitBtn2, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Mail notice.
    MailSendPanel = new QWidget;
    {
        auto* l = new QVBoxLayout(MailSendPanel);
        for (const char* t : {"メールのﾀﾞｲｱﾛｸﾞを開いています。", "ﾀﾞｲｱﾛｸﾞが開いたら送信を行って", "ﾀﾞｲｱﾛｸﾞを閉じて下さい。"})
            l->addWidget(new QLabel(Q(t)));
    }
    // Scissors.
    CutterPanel = new QWidget;
    {
        auto* l = new QVBoxLayout(CutterPanel);
        AddRecImgBtn = Button("PC画面の録画", "PC画面の録画\nPC画面から静止画や動画を取り込み白板に追加します。削除ははさみでｸﾘｯｸして行えます。\n\n");
        DrawToObjBtn = Button("描画を部品に変換  ", "描画を部品に変換\n前面の描画を部品に変換します。部品にすることでﾄﾞﾗｯｸﾞ移動や変形が可能です。削除ははさみでｸﾘｯｸして行えます。\n\n");
        BkToObjBtn = Button("背景を部品に変換  ", "背景を部品に変換\n背景画像を部品に変換します。部品にすることでﾄﾞﾗｯｸﾞ移動や変形が可能です。削除ははさみでｸﾘｯｸして行えます。\n\n");
        CancelBtn10 = Button("キャンセル");
        for (QPushButton* b : {AddRecImgBtn, DrawToObjBtn, BkToObjBtn, CancelBtn10}) l->addWidget(b);
        // The numbers 1, 4 and 6 reach the caller of ScissorsPanel as the result, so they have to
        // agree with what that caller tests for.
        connect(AddRecImgBtn, &QPushButton::clicked, this, [this] { DrawToObjBtnClick(1); });
        connect(DrawToObjBtn, &QPushButton::clicked, this, [this] { DrawToObjBtnClick(4); });
        connect(BkToObjBtn, &QPushButton::clicked, this, [this] { DrawToObjBtnClick(6); });
        connect(CancelBtn10, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    }
    // Adding a panel to the layout makes it a child of the dialog, which then owns it. All begin
    // hidden until FormShow picks one.
    for (QWidget* p : {SaveTypePanel, Panel2, MemoEditPanel, MailImageSizePanel, LoadConfigPanel, SaveConfigPanel,
                       MailSendPanel, CutterPanel}) {
        v->addWidget(p);
        p->hide();
    }
}

// ---------------------------------------------------------------------------------------------
// Showing

int TQVExePanel2F::ShowModal() {
    // The mail notice must not block, since it stays up while the caller goes on. It is shown and
    // control returns at once, so Result holds no choice of the user. With a test seam present it
    // takes the modal path like the other modes.
    if (Mode == p2MailSend && !BoardTestSeam()) {
        show();
        return Result;
    }
    // Under test the seam gets the open dialog and answers in place of a user.
    RunBoardDialogModal(*this, [this](TBoardTestSeam& seam) { seam.AnswerPanel2(*this); });
    return Result;
}

// Prepares the panel for Mode from the current state of the board, then shows it alone, sizes the
// window and places it, in that order, because the size depends on the visible panel.
void TQVExePanel2F::FormShow() {
    SaveAndExitBtn->setEnabled(!AppGlobals().StandaloneBoard);
    // Starts as cancelled, so a dialog closed without a choice does not hand back the answer of an
    // earlier showing.
    Result = -1;
    QWidget* panel = nullptr;
    switch (Mode) {
    case p2SaveType:
    case p2SaveObjType: {
        panel = SaveTypePanel;
        // An earlier showing for a child part may have hidden two of these buttons, so all are
        // made visible before the test below.
        for (QPushButton* b : SaveTypeBtns) b->setVisible(true);
        const bool part = Mode == p2SaveObjType;
        // A part inside another part is offered neither the board file nor the HTML form, which
        // are results 3 and 4.
        if (part && TargetObj && TargetObj->Parent) {
            SaveTypeBtns[2]->setVisible(false);
            SaveTypeBtns[3]->setVisible(false);
        }
        // Text and hint are set in both modes, because the panel is shared and may still carry
        // those of the other mode.
        SaveTypeBtns[0]->setText(Q(part ? "部品ﾌｧｲﾙ保存" : "別名保存(JPEG部品)"));
        SaveTypeBtns[0]->setToolTip(Q(part ? kSaveObjHint : kSaveType1Hint));
        SaveCancelBtn->setFocus();
        break;
    }
    case p2Exit:
        // Return saves and ends; Tab leads to ending without saving, then to cancelling.
        panel = Panel2;
        (SaveAndExitBtn->isEnabled() ? SaveAndExitBtn : CloseBtn)->setFocus();
        break;
    case p2MailText:
        panel = MemoEditPanel;
        Memo->setPlainText(Q(Board.Config.MailText));
        break;
    case p2MailImageSize: {
        panel = MailImageSizePanel;
        // ParseMailSizeText leaves the height alone for a percentage, so the value of the last
        // showing is cleared first.
        ImgHeightValue = 0;
        ParseMailSizeText(MailSizeList ? MailSizeList->currentText().toStdString() : std::string(), ImgSizeValue,
                          ImgHeightValue);
        (ImgSizeValue > 0 ? ImgWHRBtn : ImgRatioRBtn)->setChecked(true);
        // false skips reading the edits: they still hold text from an earlier showing, which would
        // overwrite the size just parsed from the list.
        ImgRatioRBtnClick(false);
        break;
    }
    case p2LoadConfig:
        panel = LoadConfigPanel;
        break;
    case p2SaveConfig:
        panel = SaveConfigPanel;
        break;
    case p2MailSend:
        panel = MailSendPanel;
        break;
    case p2Cutter:
        panel = CutterPanel;
        // Tested at each showing, since the drawing and the page may have changed; the buttons for
        // converting them are enabled only when there is something to convert.
        NothingDrawn = DrawLayerEmpty(Board);
        NoBackground = PageBackgroundEmpty(Board.FBoardObj);
        DrawToObjBtn->setEnabled(!NothingDrawn);
        BkToObjBtn->setEnabled(!NoBackground);
        CancelBtn10->setFocus();
        break;
    default:
        break;
    }
    // An unknown mode leaves panel null, which hides all eight.
    for (QWidget* p : {SaveTypePanel, Panel2, MemoEditPanel, MailImageSizePanel, LoadConfigPanel, SaveConfigPanel,
                       MailSendPanel, CutterPanel})
        p->setVisible(p == panel);
    setWindowTitle(Q(Panel2Caption(Mode, TargetObj)));
    adjustSize();
    if (Mode == p2Exit) PlaceAtCursor(this, 0, 0);
    else if (Mode == p2Cutter) PlaceAtCursor(this, 0, 50);
    else PlaceNearCursor(this, false);
    // Started last, once the window is at its final place.
    if (Mode == p2Cutter) StartMouseCheck();
}

// Result is stored before accept ends the dialog, because ShowModal reads it right afterwards.
void TQVExePanel2F::Choose(int result) {
    Result = result;
    accept();
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TQVExePanel2F::ExitBtnClick() { Choose(0); }
void TQVExePanel2F::SaveAndExitBtnClick() {
    // Checks again what FormShow expressed by disabling the button, so a direct call cannot choose
    // saving on a standalone board.
    if (!AppGlobals().StandaloneBoard) Choose(1);
}
void TQVExePanel2F::CloseBtnClick() {
    Result = -1;
    reject();
}
void TQVExePanel2F::SaveType1BtnClick(int tag) { Choose(tag); }
void TQVExePanel2F::DrawToObjBtnClick(int tag) { Choose(tag); }

void TQVExePanel2F::OKBtnClick() {
    // The configuration changes here only; the button for the standard text replaces just what the
    // editor shows, so cancelling after it keeps the old text.
    Board.Config.MailText = Memo->toPlainText().toStdString();
    Choose(0);
}
void TQVExePanel2F::SetDefaultButtonClick() { Memo->setPlainText(Q(Board.DefaultMailText)); }
void TQVExePanel2F::CancelBtnClick() { CloseBtnClick(); }

void TQVExePanel2F::BoardSize(int& w, int& h) const {
    w = Board.Config.BoardWidth;
    h = Board.Config.BoardHeight;
}

// The enabled edit tells which form the user was typing in. After a click on a radio button that
// is still the former choice, since ImgRatioRBtnClick switches the edits only after reading them.
void TQVExePanel2F::ReadSizeEdits() {
    if (ImgRatioEdit->isEnabled()) {
        ImgSizeValue = -EditNumber(ImgRatioEdit);
    } else {
        ImgSizeValue = EditNumber(ImgWEdit);
        ImgHeightValue = EditNumber(ImgHEdit);
    }
}

// Brings value, edits and enabled state into line with the checked radio button. With 640 x 360
// typed on a 1280 x 720 board, choosing percent reads 640, converts it to -50 and shows 50, with
// 640 and 360 greyed beside it.
void TQVExePanel2F::ImgRatioRBtnClick(bool fromRadio) {
    int bw = 0, bh = 0;
    BoardSize(bw, bh);
    // Must come before the setEnabled calls below, or a typed width would be read from the
    // percentage field.
    if (fromRadio) ReadSizeEdits();
    const bool percent = ImgRatioRBtn->isChecked();
    ConvertMailSize(percent, ImgSizeValue, ImgHeightValue, bw, bh);
    ImgRatioEdit->setEnabled(percent);
    ImgWEdit->setEnabled(!percent);
    ImgHEdit->setEnabled(!percent);
    const TMailSizeEdits e = MailSizeEdits(ImgSizeValue, ImgHeightValue, bw, bh);
    ImgWEdit->setText(QString::number(e.Width));
    ImgHEdit->setText(QString::number(e.Height));
    ImgRatioEdit->setText(QString::number(e.Percent));
}

void TQVExePanel2F::ImgSizeOKBtnClick() {
    ReadSizeEdits();
    // The sign is turned for the percent argument: a value of -50 is written as "50%".
    const QString text = Q(MailSizeText(ImgSizeValue, ImgHeightValue, -ImgSizeValue));
    if (MailSizeList && MailSizeList->count() > 0) {
        const int last = MailSizeList->count() - 1;
        // The last entry of the list is the slot for a custom size and is overwritten each time,
        // so it has to be kept free for that.
        MailSizeList->setItemText(last, text + Q(" (ｶｽﾀﾑ)"));
        int chosen = last;
        // Picks the first entry that begins with the new text, so a ready-made one wins over the
        // custom slot. If none does, the last entry is chosen.
        for (int i = 0; i < MailSizeList->count(); ++i)
            if (MailSizeList->itemText(i).startsWith(text)) {
                chosen = i;
                break;
            }
        MailSizeList->setCurrentIndex(chosen);
    }
    Choose(0);
}

void TQVExePanel2F::LoadConfigOKBtnClick() {
    hide();
    // Lets the hiding take effect on screen before the file dialog opens or the settings are
    // reset.
    ProcessMessagesGuarded();
    const bool takeSize = UpdateSizeAndColorCBox->isChecked();
    if (LoadQVConfigRBtn->isChecked()) {
        TFileDlgRequest r;
        r.title = "設定をﾌｧｲﾙから読込む";
        r.folder = SettingsFolder();
        r.filter = kSettingsFilter;
        r.defaultExt = "qvd";
        std::string path;
        // Cancelling the file dialog loads nothing, yet the panel still ends with 0; the result
        // does not tell whether settings were changed.
        if (DialogHost().FileDialog(r, path) && !path.empty()) Board.LoadSettingsFile(path, takeSize);
    } else if (ResetQVConfigRBtn->isChecked()) {
        Board.ResetBoardSettings(takeSize);
    }
    Choose(0);
}

void TQVExePanel2F::SaveConfigOKBtnClick() {
    // The time is taken before any dialog opens, so the suggested file name carries the moment of
    // the click.
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    hide();
    ProcessMessagesGuarded();
    if (SaveToDefaultRBtn->isChecked()) {
        // An empty path stands for the standard settings file, whose own path appears in the
        // message when saving fails.
        if (!Board.SaveSettingsFile(std::string())) ShowErrorBox(TQVExeDM::StandardSettingsPath() + " に保存できませんでした。");
        Choose(0);
        return;
    }
    TFileDlgRequest r;
    r.save = true;
    r.title = "設定をﾌｧｲﾙに保存";
    r.folder = SaveToDeskTopRBtn->isChecked() ? platform::DesktopFolder() : SettingsFolder();
    r.fileName = DefaultSettingsFileName(now);
    r.filter = kSettingsFilter;
    r.defaultExt = "qvd";
    r.overwritePrompt = true;
    std::string path;
    if (DialogHost().FileDialog(r, path) && !path.empty()) {
        // A file picked by hand may be the standard settings file itself, so this path is compared
        // without regard to case and the user is asked before it is replaced. Declining saves
        // nothing, and the dialog still ends with 0.
        const QString standard = Q(SettingsFolder() + "/標準設定.qvd");
        bool go = true;
        if (Q(path).compare(standard, Qt::CaseInsensitive) == 0)
            go = AskYesCancel("保存先が　設定ﾌｫﾙﾀﾞ/標準設定.qvd なので、\r現在の内容が標準設定として保存されます。\r"
                              "保存してよろしいですか？");
        if (go && !Board.SaveSettingsFile(path)) ShowErrorBox(path + " に保存できませんでした。");
    }
    Choose(0);
}

// ---------------------------------------------------------------------------------------------
// The program's panel

TQVExePanel2F& QVExePanel2F(TQVExeDM& board) {
    // The dialog keeps a reference to its board and cannot be moved to another one. Deleting it
    // clears gPanel2, so the next line builds a new dialog for the new board.
    if (gPanel2 && &gPanel2->Board != &board) delete gPanel2.data();
    if (!gPanel2) gPanel2 = new TQVExePanel2F(board, AppGlobals().MainForRunF);
    return *gPanel2;
}

// Also fine when no dialog exists, as deleting null does nothing; the next QVExePanel2F call
// builds one afresh.
void DropQVExePanel2F() { delete gPanel2.data(); }

TQVExePanel2F* ShowMailNotice(TQVExeDM& board) {
    // Widgets need a QApplication; in a program without one there is no notice, and the caller has
    // to expect null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    TQVExePanel2F& p = QVExePanel2F(board);
    p.Mode = p2MailSend;
    p.ShowModal();
    // Paints the notice and handles waiting events now, so its text is on screen before the caller
    // goes on. The returned dialog is still the shared one and must not be deleted as the caller's
    // own.
    p.repaint();
    ProcessMessagesGuarded();
    return &p;
}

int AskExitPanel(TQVExeDM& board) {
    TQVExePanel2F& p = QVExePanel2F(board);
    p.Mode = p2Exit;
    p.TargetObj = nullptr;
    // Gives 0 for ending without saving, 1 for saving first and -1 for cancel, which also holds if
    // the frame does not run the function.
    int result = -1;
    board.RunInModalFrame([&] { result = p.ShowModal(); });
    return result;
}

int ScissorsPanel(TQVExeDM& board) {
    TQVExePanel2F& p = QVExePanel2F(board);
    p.Mode = p2Cutter;
    // The shared dialog may still point at a part from an earlier call, so the target is cleared.
    // The answer is 1, 4 or 6 from the buttons, or -1 for cancel.
    p.TargetObj = nullptr;
    return p.ShowModal();
}
