/*
 * Builds the board's modal dialog for starting something new and passes the choice on in one of
 * two ways. New, open and paste post a command to the main form's queue and then close the dialog,
 * while the six add buttons close it first and then call the board directly. FormShow resets the
 * state that depends on the selection and the clipboard. One instance is kept in a guarded pointer
 * and rebuilt when a different board asks for it.
 */
#include "board/NewOpenDialog.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "board/BoardKeys.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "shell/AppGlobals.h"
#include "shell/Clipboard.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// QPointer turns null by itself when the dialog is destroyed, for instance together with its
// owner, so the functions below never test or delete a stale pointer.
QPointer<TQVNewF> gNewF;

} // namespace


TQVNewF::TQVNewF(TQVExeDM& board, QWidget* owner) : TBoardDialog(owner), Board(board) {
    // CustomizeWindowHint with just the title hint gives a title bar without a close button, so
    // the dialog is left through its own buttons or the Esc key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(Q("新規・開く"));
    QFont bold(Q("ＭＳ Ｐゴシック"));
    bold.setPixelSize(15);
    bold.setBold(true);
    auto make = [&](const char* caption, const char* hint) {
        QPushButton* b = HintButton(caption, hint);
        b->setFont(bold);
        return b;
    };
    NewQVBitBtn = make("新規", "開く\n新しい白板を開きます。白板から新しい白板へ部品をﾄﾞﾗｯｸﾞすることも出来ます。\n\n新しい白板は、標準設定で作成されます。白板ｼｮｰﾄｶｯﾄ上へのﾌｧｲﾙﾄﾞﾗｯｸﾞや右ｸﾘｯｸﾒﾆｭｰの送るでも白板を開けます。");
    OpenQVBitBtn = make("開く", "開く\nﾌｧｲﾙを読み込んで新しい白板を開きます。白板で保存したﾌｧｲﾙだけでなく、画像や連番画像ﾌｧｲﾙ等も読み込み出来ます。\n\n白板ｼｮｰﾄｶｯﾄ上へのﾌｧｲﾙﾄﾞﾗｯｸﾞや右ｸﾘｯｸﾒﾆｭｰの送るでも白板を開けます。");
    AddObjFromCBBtn = make("貼付", "貼付\nｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を参照して部品を作成します。Ctrl+Vｷｰでも可能です。\n\nｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰした画像やﾃｷｽﾄ、ﾌｧｲﾙ、ｼｮｰﾄｶｯﾄのｺﾋﾟｰ等を使って部品が作成されます。別の白板やZentorialとの間でも部品のｺﾋﾟｰと貼り付けが行えます。");
    AddRecImgBtn = make("画面", "画面\nPC画面から静止画や動画を範囲を指定して取り込み白板に追加します。\n\n静止画の取り込みはPrintScreenｷｰやALT+PrintScreenｷｰで取り込んでからｸﾘｯﾌﾟﾎﾞｰﾄﾞ参照でも行うことが出来ます。");
    AddTextBitBtn = make("ﾃｷｽﾄ", "ﾃｷｽﾄ\nﾃｷｽﾄ部品を中央に作成します。一番手前に表示中のﾃｷｽﾄ部品の色、角度、枠等を継承します。\n\nﾍﾟｰｼﾞ内にﾃｷｽﾄ部品がない場合は、１つ前のﾍﾟｰｼﾞまで調べて継承します。継承した属性はﾃｷｽﾄ編集のﾃｷｽﾄ属性ｸﾘｱﾎﾞﾀﾝでｸﾘｱ出来ます。");
    AddSoundObjBtn = make("ｻｳﾝﾄﾞ  ", "ｻｳﾝﾄﾞ\nｻｳﾝﾄﾞ部品を新規に作成します。読込みや録音開始ﾎﾞﾀﾝをｸﾘｯｸして録音が可能です。\n\n配置後のｻｳﾝﾄﾞの編集は、はさみでｻｳﾝﾄﾞ部品をｸﾘｯｸして編集ﾀﾞｲｱﾛｸﾞ/ｻｳﾝﾄﾞ編集で可能です。");
    AddCaptureObjBtn = make("カメラ", "カメラ\nｶﾒﾗからの画像を表示する部品を作成します。ｸﾘｯｸのたびに取り込み開始と停止が切り替わります。\n\nｶﾒﾗ設定で対象ﾃﾞﾊﾞｲｽやｻｲｽﾞの設定が可能です。");
    AddRecObjBtn = make("記録", "記録\nﾍﾟﾝによる描画や部品の位置変化等を記録し再生する記録部品を作成します。ｸﾘｯｸで記録待ち、記録開始、記録終了になります。記録後はｸﾘｯｸのたびに再生します。\n\n部品の子部品として配置した場合はﾍﾟﾝによる描画の記録は行わず配置先部品と子部品の位置等のみが記録されます。");
    AddValueObjBtn = make("計算", "計算（値を持つ部品）\n値を選択した種類で表示する部品を作成します。種類を選択してから値の名前や式等を設定します。\n\n値はﾏｳｽのﾄﾞﾗｯｸﾞやｷｰやﾃｷｽﾄ編集等で変更可能です。式は部品情報を表示して編集可能です。");
    AtSelectObjCBox = new QCheckBox(Q("選択中部品内に作成"));
    AtSelectObjCBox->setToolTip(Q("選択中部品内に作成\nﾁｪｯｸ時には、現在選択中の部品の子部品として作成します。\n\n子部品として作成することで部品移動時に同時に移動します。"));
    CloseBtn = make("キャンセル", "キャンセル\nこのﾀﾞｲｱﾛｸﾞを閉じて、白板に戻ります。");

    auto* g = new QGridLayout(this);
    g->addWidget(NewQVBitBtn, 0, 0);
    g->addWidget(OpenQVBitBtn, 0, 1);
    g->addWidget(AddObjFromCBBtn, 0, 2);
    g->addWidget(AddRecImgBtn, 1, 0);
    g->addWidget(AddTextBitBtn, 1, 1);
    g->addWidget(AddSoundObjBtn, 1, 2);
    g->addWidget(AddCaptureObjBtn, 2, 0);
    g->addWidget(AddRecObjBtn, 2, 1);
    g->addWidget(AddValueObjBtn, 2, 2);
    g->addWidget(AtSelectObjCBox, 3, 0, 1, 2);
    g->addWidget(CloseBtn, 3, 2);
    // Together with the focus set in FormShow this makes Enter cancel the dialog right after it
    // opens.
    CloseBtn->setAutoDefault(true);

    connect(NewQVBitBtn, &QPushButton::clicked, this, [this] { NewQVBitBtnClick(); });
    connect(OpenQVBitBtn, &QPushButton::clicked, this, [this] { OpenQVBitBtnClick(); });
    connect(AddObjFromCBBtn, &QPushButton::clicked, this, [this] { AddObjFromCBBtnClick(); });
    const std::pair<QPushButton*, int> kinds[] = {{AddRecImgBtn, 5},  {AddTextBitBtn, 1}, {AddSoundObjBtn, 3},
                                                  {AddCaptureObjBtn, 2}, {AddRecObjBtn, 10}, {AddValueObjBtn, 12}};
    // The init capture copies the number into the lambda; C++17 does not let a lambda capture a
    // structured binding by its plain name.
    for (const auto& [button, kind] : kinds)
        connect(button, &QPushButton::clicked, this, [this, kind = kind] { AddKindClick(kind); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    // The window is 203 pixels high, whatever the buttons would ask for.
    setFixedHeight(203);
}

void TQVNewF::ShowModal() {
    // The callback hands this dialog to the test seam, so a test can answer it in place of a user.
    RunBoardDialogModal(*this, [this](TBoardTestSeam& seam) { seam.AnswerNewOpen(*this); });
}

void TQVNewF::FormShow() {
    // With the fixed height of 203 the offset is 203 / 5 - 40 = 0 in integer arithmetic; another
    // height would shift the dialog against the cursor.
    PlaceAtCursor(this, 0, height() / 5 - 40);
    CloseBtn->setFocus();
    // Without a selected part there is nothing to create inside. The box is also cleared here, so
    // a choice from an earlier showing does not carry over.
    AtSelectObjCBox->setEnabled(SimState().FocusObj != nullptr);
    AtSelectObjCBox->setChecked(false);
    AddObjFromCBBtn->setEnabled(ClipboardHasData());
}

void TQVNewF::NewQVBitBtnClick() {
    MainForm().PostCommand(mcCreateBoard, nullptr, 0);
    accept();
}

void TQVNewF::OpenQVBitBtnClick() {
    MainForm().PostCommand(mcOpenFile, nullptr, 0);
    accept();
}

void TQVNewF::AddObjFromCBBtnClick() {
    // Unchecked: the paste goes onto the board, not into the selected part.
    if (!AtSelectObjCBox->isChecked()) SimMain().SetFocusObj(nullptr);
    // The command carries no part, which is why the selection has to be cleared before it is
    // posted.
    MainForm().PostCommand(mcPaste, nullptr, kPasteAtCursor);
    accept();
}

void TQVNewF::AddKindClick(int kind) {
    // A disabled box counts as unchecked.
    const bool inside = AtSelectObjCBox->isChecked() && AtSelectObjCBox->isEnabled();
    // Closing comes first, so the dialog is already hidden when the board starts to create the
    // part.
    accept();
    Board.AddObjectOfKind(kind, inside);
}

void TQVNewF::CloseBtnClick() { reject(); }

TQVNewF& QVNewF(TQVExeDM& board) {
    // Board is a reference fixed at construction, so a dialog made for another board cannot be
    // reused. The delete clears gNewF, and the next line then builds a new one.
    if (gNewF && &gNewF->Board != &board) delete gNewF.data();
    if (!gNewF) gNewF = new TQVNewF(board, AppGlobals().MainForRunF);
    return *gNewF;
}

// Deleting a null pointer does nothing, so this may be called when no dialog was ever made.
void DropQVNewF() { delete gNewF.data(); }
