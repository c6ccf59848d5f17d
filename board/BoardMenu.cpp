/*
 * Runs the board's menu dialog from construction to closing. The constructor builds the buttons
 * once and wires their clicks, while FormShow brings captions, the checked window mode and the
 * enabled state up to date for a showing. A click handler does its work or posts a command, then
 * usually ends the dialog with accept. The dialog lives on between showings in gMenu, which
 * QVDialogF fills on demand, so state that can change belongs in FormShow and not in the
 * constructor. Window modes travel as button ids in WindowModeGroup and as
 * Board.Config.WindowMode.
 */
#include "board/BoardMenu.h"
#include "board/ObjEdit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "board/AuxPanel.h"
#include "board/MailSend.h"
#include "board/NewOpenDialog.h"
#include "board/QVExe.h"
#include "board/SettingsDialog.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Becomes null by itself when the dialog is deleted, for instance together with its owner window,
// so QVDialogF makes a new one instead of returning a dangling reference.
QPointer<TQVDialogF> gMenu;

// The window lives on the stack; exec blocks here until a click or key calls accept.
void RealBlackScreen(QWidget* owner) {
    TBlackWinF black(owner);
    black.showFullScreen();
    black.exec();
}

} // namespace


// With buttonMode 0 and currentMode 0 the result is "＞50%" at document size and "＞100%" otherwise;
// with buttonMode 4 and currentMode 0 it is the plain name. The returned strings are literals, so
// the caller need not free them.
const char* WindowModeCaption(int buttonMode, int currentMode, bool atDocumentSize) {
    if (buttonMode == currentMode) return atDocumentSize ? "＞50%" : "＞100%";
    return buttonMode == 4 ? "半透明" : "通常";
}

TQVDialogF::TQVDialogF(TQVExeDM& board, QWidget* owner) : TBoardDialog(owner), Board(board) {
    // CustomizeWindowHint drops the default frame buttons, which leaves a title bar without a
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(Q("Pictavo"));
    auto make = [](const char* caption, const char* hint) {
        QPushButton* b = HintButton(caption, hint);
        // Push buttons in a QDialog are auto-default, so Enter would otherwise press one of them.
        b->setAutoDefault(false);
        return b;
    };
    NewBtn = make("新規・開く", "新規・開く\n白板に追加する部品を作成します。ファイルを読み込んで新しい白板を開くことも出来ます。\n\nﾃｷｽﾄ,ｻｳﾝﾄﾞ,ｶﾒﾗからの画像,記録部品,値を持つ部品等の作成も可能です。");
    OpenBtn = make("フォルダ", "フォルダを開く\nマイドキュメントフォルダを開きます。ファイルを白板上にドラッグして部品として追加出来ます。\n\n白板上にﾄﾞﾗｯｸﾞする場合、部品を選択状態にしてからその選択枠内にﾄﾞﾗｯｸﾞすることで部品の置き換えの選択を含んだﾀﾞｲｱﾛｸﾞを表示させることが出来ます。画像やｻｳﾝﾄﾞだけでなくﾘｯﾁﾃｷｽﾄやｼｮｰﾄｶｯﾄ等のﾌｧｲﾙも追加可能です。");
    SaveBtn = make("上書保存", "上書き保存（保存）\n現在の白板の内容を上書き保存します。保存先の指定がない場合は名前を付けて保存になります。\n\n拡張子がJPEGでないﾌｧｲﾙを開いた場合や書込み禁止の場合にも名前を付けて保存になります。");
    SaveAsBtn = make("別名保存", "別名保存\n別名や画像ﾌｧｲﾙ等として保存します。保存種類の選択ﾀﾞｲｱﾛｸﾞが表示されます。\n\nJPEG部品ﾌｧｲﾙ、画像・動画（ｱﾆﾒGIF,AVI)、HTML形式、単体で実行可能な実行形式の保存が可能です。");
    MailBtn = make("メール", "メール\n白板の内容をメールで送信します。添付するﾌｧｲﾙの種類は設定/ﾒｰﾙ添付で設定可能です。\n\nJPEG部品ﾌｧｲﾙやｱﾆﾒｰｼｮﾝGIF等を添付して送信出来ます。メール送信は通常はMAPIかMailToで行いますが、宛て先にブラウザのアドレス等を指定することでブラウザメールを開きメール送信用ﾌｫﾙﾀﾞ内に一時作成されたﾌｧｲﾙを手動で添付して送ることも可能です。メール送信用ﾌｫﾙﾀﾞは白板起動時にﾁｪｯｸされ24時間以上過ぎた添付ﾌｧｲﾙは自動的に削除されます。");
    PrintBtn = make("印刷", "印刷\n白板の内容を印刷します。印刷内容を設定する印刷ダイアログが表示されます。\n\nﾍﾟｰｼﾞ範囲の指定や１枚に複数のﾍﾟｰｼﾞを印刷することが出来ます。");
    ConfigBtn = make("設定", "設定\n白板の設定を行います。サイズやメール宛先などが設定出来ます。\n\n設定は設定ﾌｧｲﾙとして保存や読込みが出来ます。保存した設定ﾌｧｲﾙをﾀﾞﾌﾞﾙｸﾘｯｸして任意の設定で白板を起動することが出来ます。異なる画面サイズやメール宛先を持った設定ﾌｧｲﾙを複数保存することでそれぞれの設定での白板を起動することが出来ます。白板のショートカット上にドラッグしての起動や動作中の白板上にドラッグして設定を読み込むことも可能です。");
    ExitBtn = make("終了", "終了\n白板を終了します。保存の問い合わせがあります。");
    NormalWindowBtn = make("通常", "通常\n通常表示に切り替えます。すでに通常表示の場合は画面ｻｲｽﾞを変更します。\n\nすでに通常表示で表示中ｻｲｽﾞが設定した画面ｻｲｽﾞであれば50%のｻｲｽﾞ、それ以外の場合は設定したｻｲｽﾞに変更します。");
    TopMostWindowBtn = make("半透明", "半透明\n常に手前に表示される半透明表示に切り替えます。半透明表示の場合は画面ｻｲｽﾞを変更します。\n\n半透明表示の透明度は白板設定で変更可能です。すでに半透明表示の場合、表示中ｻｲｽﾞが設定した画面ｻｲｽﾞであれば50%のｻｲｽﾞ、それ以外の場合は設定したｻｲｽﾞに変更します。");
    MaxWindowBtn = make("最大化", "最大化\n最大化ｳｨﾝﾄﾞｳ表示に切り替えます。ｳｨﾝﾄﾞｳの最大化ﾎﾞﾀﾝでも切り替え可能です。\n\n");
    FullScreenBtn = make("全画面", "全画面\n全画面表示に切り替えます。ｳｨﾝﾄﾞｳ枠は表示されません。");
    TransparentlWindowBtn = make("透明", "透明\n透明全画面表示に切り替えます。矢印や消しゴムでの操作やﾍﾟﾝでの描画が行えます。\n\n透明表示中の右ﾎﾞﾀﾝの長押しはﾍﾟﾝと消しゴムの切替として動作します。");
    HintBtn = make("ﾋﾝﾄ", "ﾋﾝﾄ (Ctrl+F1ｷｰ)\n操作方法や部品メモが表示されるﾋﾝﾄｳｨﾝﾄﾞｳを開きます。\n\nﾋﾝﾄｳｨﾝﾄﾞｳの最小化ﾎﾞﾀﾝでﾎﾟｯﾌﾟｱｯﾌﾟﾋﾝﾄ表示に戻り、閉じるでﾋﾝﾄ表示なしになります。ﾋﾝﾄは、ｳｨﾝﾄﾞｳは、ﾎﾟｯﾌﾟｱｯﾌﾟﾋﾝﾄ表示より多くの行が表示されます。ﾎﾟｯﾌﾟｱｯﾌﾟﾋﾝﾄ表示は空白行の手前までしか表示しませんが、ﾋﾝﾄｳｨﾝﾄﾞｳは全ての行を表示するため、より多くの行が表示されます。Ctrl+F1ｷｰでも開きます。");
    HelpBtn = make("ﾍﾙﾌﾟ", "ﾍﾙﾌﾟ (F1ｷｰ)\nｵﾝﾗｲﾝﾍﾙﾌﾟを開きます。\n\nヘルプはF1ｷｰでも開きます。Ctrl+F1ｷｰでﾋﾝﾄ表示の切り替えが出来ます。");
    HideScreenBtn = make("隠す", "隠す\n全画面を黒い画面で覆って隠します。ﾌﾟﾚｾﾞﾝﾃｰｼｮﾝ中断等に使います。ｸﾘｯｸやｷｰ入力で戻ります。");
    CloseBtn = make("キャンセル", "キャンセルボタン\nﾀﾞｲｱﾛｸﾞを閉じて白板に戻ります。青い[X]の場合は右ｸﾘｯｸやﾏｳｽを外側に移動でもｷｬﾝｾﾙ可能です。");

    auto* g = new QGridLayout(this);
    // Rows and columns match the layout on screen; a null entry leaves its cell empty.
    QPushButton* grid[4][5] = {{NewBtn, OpenBtn, SaveBtn, SaveAsBtn, MailBtn},
                               {PrintBtn, ConfigBtn, HintBtn, HelpBtn, HideScreenBtn},
                               {NormalWindowBtn, TopMostWindowBtn, MaxWindowBtn, FullScreenBtn, TransparentlWindowBtn},
                               {nullptr, nullptr, nullptr, ExitBtn, CloseBtn}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            if (grid[r][c]) g->addWidget(grid[r][c], r, c);

    WindowModeGroup = new QButtonGroup(this);
    WindowModeGroup->setExclusive(true);
    // The second value becomes the button's id in the group, and so the mode number that
    // ModeButton looks up and WindowSizeBtnClick receives. It does not follow the order on screen.
    const std::pair<QPushButton*, int> modes[] = {
        {NormalWindowBtn, 0}, {TopMostWindowBtn, 4}, {MaxWindowBtn, 1}, {FullScreenBtn, 2}, {TransparentlWindowBtn, 3}};
    for (const auto& [button, mode] : modes) {
        button->setCheckable(true);
        WindowModeGroup->addButton(button, mode);
        // Connected to clicked, not toggled: setChecked in FormShow then runs no handler, and a
        // click on the button already checked still arrives, which the size toggle needs.
        connect(button, &QPushButton::clicked, this, [this, mode = mode] { WindowSizeBtnClick(mode); });
    }
    connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveAsBtnClick(); });
    connect(MailBtn, &QPushButton::clicked, this, [this] { MailBtnClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(ConfigBtn, &QPushButton::clicked, this, [this] { ConfigBtnClick(); });
    connect(ExitBtn, &QPushButton::clicked, this, [this] { ExitBtnClick(); });
    connect(HideScreenBtn, &QPushButton::clicked, this, [this] { HideScreenBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    connect(HintBtn, &QPushButton::clicked, this, [this] { HintBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

// Gives null for a number without a button, so callers must test it. The cast holds because the
// constructor puts nothing but push buttons into the group.
QPushButton* TQVDialogF::ModeButton(int mode) const {
    QAbstractButton* b = WindowModeGroup->button(mode);
    return static_cast<QPushButton*>(b);
}

void TQVDialogF::ShowModal() {
    RunBoardDialogModal(*this, [this](TBoardTestSeam& seam) { seam.AnswerBoardMenu(*this); });
}

void TQVDialogF::FormShow() {
    TransparentlWindowBtn->setVisible(true);
    if (!Board.BoardMenuCaption.empty()) setWindowTitle(QString::fromStdString(Board.BoardMenuCaption));
    adjustSize();
    // The offsets come from the dialog's size, so adjustSize has to run first.
    PlaceAtCursor(this, width() / 3, height() / 4);
    TMainForRunF* form = AppGlobals().MainForRunF;
    const int mode = form ? form->CurrentWindowMode() : Board.Config.WindowMode;
    // The window's mode can change without this menu. WindowSizeBtnClick recognises a second
    // choice of the same mode by this value, so it must match the real window before a click.
    Board.Config.WindowMode = mode;
    if (QPushButton* b = ModeButton(mode)) b->setChecked(true);
    bool atDocSize = false;
    if (form) {
        // Both dimensions must match; a client area of the document's width but another height
        // counts as not at document size.
        const QSize c = form->ClientSize();
        atDocSize = c.width() == form->ContentWidth && c.height() == form->ContentHeight;
    }
    NormalWindowBtn->setText(Q(WindowModeCaption(0, mode, atDocSize)));
    TopMostWindowBtn->setText(Q(WindowModeCaption(4, mode, atDocSize)));
    SaveBtn->setText(Q("上書保存"));
    CloseBtn->setFocus();
    const bool standalone = AppGlobals().StandaloneBoard != 0;
    // The help button stays enabled in a standalone board; HelpBtnClick then explains the limits
    // instead.
    for (QPushButton* b : {OpenBtn, SaveBtn, SaveAsBtn, MailBtn, ConfigBtn}) b->setEnabled(!standalone);
    StartMouseCheck();
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TQVDialogF::NewBtnClick() {
    QVNewF(Board).ShowModal();
    accept();
}

void TQVDialogF::OpenBtnClick() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->OpenDocumentsFolder();
    accept();
}

void TQVDialogF::SaveBtnClick() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SaveDocument();
    accept();
}

void TQVDialogF::SaveAsBtnClick() {
    TQVExePanel2F& panel = QVExePanel2F(Board);
    panel.Mode = p2SaveType;
    // The panel is shared with AskPartSaveType, which leaves its part here, so the target is
    // cleared before a whole-board save.
    panel.TargetObj = nullptr;
    const int type = panel.ShowModal();
    // -1 means that no type was chosen; nothing is saved, but the menu still closes.
    if (type != -1)
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SaveDocumentAs(type, form->Root);
    accept();
}

void TQVDialogF::MailBtnClick() { SendBoardByMail(Board, this); }

void TQVDialogF::PrintBtnClick() {
    hide();
    // Printing is posted as a command after the menu is hidden, so it does not run inside this
    // click handler.
    MainForm().PostCommand(mcPrint, nullptr, 0);
    accept();
}

void TQVDialogF::ConfigBtnClick() {
    ShowBoardSettingsDialog(Board);
    accept();
}

void TQVDialogF::ExitBtnClick() {
    ProcessMessagesGuarded();
    // Answer 1 saves and then stops, 0 stops without saving, and any other answer leaves the
    // program running.
    const int answer = Board.AskExit();
    hide();
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (form && answer == 1) {
        // A cancelled or failed save keeps the program running.
        if (!form->SaveDocument().empty()) form->RequestStop();
    } else if (form && answer == 0) {
        form->RequestStop();
    }
    accept();
}

void TQVDialogF::WindowSizeBtnClick(int mode) {
    Board.Zoom100();
    TMainForRunF* form = AppGlobals().MainForRunF;
    // Choosing the transparent mode while the window is already in it changes no mode; the
    // settings are still written and the menu still closes.
    const bool transparentAgain = mode == 3 && form && form->WindowMode == 3;
    if (!transparentAgain) {
        // A second choice of the normal or translucent window toggles its size (100 % / 50 %).
        if ((mode == 0 || mode == 4) && Board.Config.WindowMode == mode && form) form->SetWindowMode(-1);
        // Assigned after the comparison above, which needs the previous mode to tell a second
        // choice from a first one.
        Board.Config.WindowMode = mode;
    }
    Board.WriteSettingsRecord(nullptr);
    accept();
}

void TQVDialogF::HideScreenBtnClick() {
    hide();
    // A test seam stands in for the real window, whose exec would wait for input.
    if (TBoardTestSeam* seam = BoardTestSeam())
        seam->ShowBlackScreen(parentWidget());
    else
        RealBlackScreen(parentWidget());
    accept();
}

void TQVDialogF::HelpBtnClick() {
    if (AppGlobals().StandaloneBoard) {
        ShowMessageBox(TMsgDlgType::Confirmation,
                       "現在、単一ﾌｧｲﾙで動作可能な実行形式Exeﾌｧｲﾙとして動作中です。\n\n"
                       "実行形式ﾌｧｲﾙでは、保存や設定、ﾍﾙﾌﾟ表示の機能は使用出来ません。",
                       mbOK);
        // Returns without accept, so the menu stays open after the message.
        return;
    }
    // Closes the menu first, because it stays on top and would cover the help.
    accept();
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowHelpFile();
}

void TQVDialogF::HintBtnClick() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    // Hints are switched on only from mode 0; another hint mode is left as it is.
    if (form && form->HintMode == 0) form->SetHintMode(5);
    accept();
}

void TQVDialogF::CloseBtnClick() { reject(); }

// ---------------------------------------------------------------------------------------------
// The black screen

TBlackWinF::TBlackWinF(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("background-color: black;"));
    setCursor(Qt::BlankCursor);
}

void TBlackWinF::mousePressEvent(QMouseEvent*) { accept(); }
void TBlackWinF::keyPressEvent(QKeyEvent*) { accept(); }

// ---------------------------------------------------------------------------------------------
// The program's instance

TQVDialogF& QVDialogF(TQVExeDM& board) {
    // Board is a reference and cannot be rebound, so a menu made for another board is deleted.
    // References to the old dialog must not be kept across such a call.
    if (gMenu && &gMenu->Board != &board) delete gMenu.data();
    if (!gMenu) gMenu = new TQVDialogF(board, AppGlobals().MainForRunF);
    return *gMenu;
}

// Also fine when no menu exists: deleting null does nothing, and the pointer is null afterwards.
void DropQVDialogF() { delete gMenu.data(); }

int AskPartSaveType(TQVExeDM& board, TObj* part) {
    TQVExePanel2F& panel = QVExePanel2F(board);
    panel.Mode = p2SaveObjType;
    panel.TargetObj = part;
    return panel.ShowModal();
}
