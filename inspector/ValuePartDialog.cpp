/*
 * Shows two modal windows that make a value part: one picks the kind, the other edits its name,
 * value, size, counts and scale. RunValuePartChooser loads the chooser's model and runs it; a kind
 * button passes the request to the value dialog, whose controls FormShow fills from its model and
 * OKBtnClick reads back before the model makes the part. The result travels back through the
 * Created field of both models, not through the dialogs' result codes. Both windows are single
 * instances that keep their state between showings, so FormShow has to run before exec.
 */
#include "inspector/ValuePartDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "inspector/InspectorWindow.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

// QString's std::string conversions work in UTF-8, so the model's strings and the literals passed
// through Q must both be UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Dialog fonts: "ＭＳ Ｐゴシック" at a pixel size.
QFont DialogFont(int px, bool bold = false) {
    // The windows are laid out at fixed pixel coordinates, so the font is sized in pixels too; a
    // point size would follow the screen's DPI and outgrow its place.
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// A combo box that turns the application's hints off while its list is dropped down.
class THintlessComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Hints go off before the list opens, so none can appear over it. The pointer is tested
    // because the main form may not be set.
    void showPopup() override {
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(true);
        QComboBox::showPopup();
    }
    // The reverse order of showPopup: the list is closed first, then hints are allowed again.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(false);
    }
};

// Matched by index with kValueKinds and kKindPos, so all three must keep one order. Neighbouring
// literals join into one hint and only a comma ends it; a lost comma would merge two hints, shift
// the later ones and leave a null last entry.
const char* const kKindHints[16] = {
    "ﾃｷｽﾄを作成\n値を表示するﾃｷｽﾄ部品を作成します。値の設定ﾀﾞｲｱﾛｸﾞが表示されます。値（式）の部分にa*x+b "
    "等の計算式を入れることで自動計算する値の表示も可能です。名前の設定がある場合はﾗﾍﾞﾙが作成されます。",
    "枠付きﾃｷｽﾄを作成\n値を表示する枠が付いたﾃｷｽﾄ部品を作成します。ﾃｷｽﾄの色や枠等はﾃｷｽﾄ編集のﾃｷｽﾄ枠・背景設定で"
    "編集可能です。",
    "影付きﾃｷｽﾄを作成\n値を表示する影が付いたﾃｷｽﾄ部品を作成します。ﾃｷｽﾄの色や枠等はﾃｷｽﾄ編集のﾃｷｽﾄ枠・背景設定で"
    "編集可能です。",
    "表を作成\n表を表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることが可能です。表の枠位置にﾏｳｽを移動"
    "してからにｷｰ入力やﾏｳｽﾄﾞﾗｯｸﾞで値を変更することも可能です。",
    "折れ線グラフを作成\n折れ線ｸﾞﾗﾌを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。"
    "グラフ上をﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。最小値と最大値のﾃｷｽﾄも編集可能です。",
    "面グラフを作成\n面ｸﾞﾗﾌを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。グラフ上を"
    "ﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。最小値と最大値のﾃｷｽﾄも編集可能です。",
    "棒グラフを作成\n棒ｸﾞﾗﾌを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。グラフ上を"
    "ﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。最小値と最大値のﾃｷｽﾄも編集可能です。",
    "円グラフを作成\n円ｸﾞﾗﾌを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。グラフ上を"
    "ﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。データが１つしかない円ｸﾞﾗﾌは、0～100の値になります。",
    "泡グラフを作成\n泡ｸﾞﾗﾌを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。Ｘ，Ｙ，泡の"
    "Ｘｻｲｽﾞ、泡のＹｻｲｽﾞの4ﾃﾞｰﾀを参照します。グラフ上をﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。最小値と"
    "最大値のﾃｷｽﾄも編集可能です。",
    "ﾀｲﾑﾁｬｰﾄを作成\nﾀｲﾑﾁｬｰﾄを表示する表・ｸﾞﾗﾌ部品を作成します。ﾃｷｽﾄ編集で値を変えることも可能です。ﾀｲﾑﾁｬｰﾄ上"
    "をﾄﾞﾗｯｸﾞすることで対応する値の変更が出来ます。",
    "ﾃｷｽﾄﾎﾞﾀﾝを作成\n２ﾍﾟｰｼﾞを持つﾃｷｽﾄ部品を作成します。ｸﾘｯｸのたびに０と１の値が切り替わります。ﾎﾞﾀﾝの色や枠は"
    "ﾃｷｽﾄ編集のﾃｷｽﾄ枠・背景設定で編集可能です。",
    "ｴﾃﾞｨﾄﾎﾞｯｸｽを作成\nエディトﾎﾞｯｸｽを表示するｺﾝﾄﾛｰﾙ部品を作成します。ｴﾝﾀｰｷｰが押されるか別のｺﾝﾄﾛｰﾙに移動した"
    "時点で変数の値が更新されます。",
    "ﾁｪｯｸﾎﾞｯｸｽを作成\nチェックﾎﾞｯｸｽを表示するｺﾝﾄﾛｰﾙ部品を作成します。ｸﾘｯｸでﾁｪｯｸの状態が変数に伝播されます。"
    "変数の値が１以上の時にチェックありになります。",
    "ﾎﾞﾀﾝを作成\nﾎﾞﾀﾝを表示するｺﾝﾄﾛｰﾙ部品を作成します。ﾎﾞﾀﾝをｸﾘｯｸした時に１と０の２つの値が変数に伝播されます。"
    "押すたびに１と０の値を交互に変化させたい場合は、ﾃｷｽﾄﾎﾞﾀﾝを使用下さい。",
    "入力ｺﾈｸﾀを作成\n中心にｺﾈｸﾀを持った小さなﾃｷｽﾄ部品を作成します。同じ階層のｺﾈｸﾀを作図ﾍﾟﾝやｺﾈｸﾀを重ねて接続"
    "することで値を変数に受け取ります。ﾃｷｽﾄの色等はﾃｷｽﾄ編集のﾃｷｽﾄ枠・背景設定で編集可能です。",
    "入出力ｺﾈｸﾀを作成\n中心にｺﾈｸﾀを持った小さなﾃｷｽﾄ部品を作成します。同じ階層のｺﾈｸﾀを作図ﾍﾟﾝやｺﾈｸﾀを重ねて"
    "接続することで変数の値が伝播されます。ﾃｷｽﾄの色等はﾃｷｽﾄ編集のﾃｷｽﾄ枠・背景設定で編集可能です。",
};

// The chooser's buttons in the order of kValueKinds: left, top.
const int kKindPos[16][2] = {{3, 4},     {140, 4},   {3, 40},    {140, 40}, {3, 76},    {140, 76},
                             {3, 112},   {140, 112}, {3, 148},   {140, 148}, {3, 184},  {140, 183},
                             {3, 220},   {140, 220}, {3, 256},   {140, 256}};

} // namespace

// ---------------------------------------------------------------------------------------------
// The value-part dialog

TValueObjF::TValueObjF(QWidget* parent)
    : QDialog(parent ? parent : AppGlobals().MainForRunF, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setFont(DialogFont(15));
    setModal(true);
    const QFont small = DialogFont(13);
    // The font has to be set before adjustSize, which measures the text with the current font.
    auto label = [&](const char* text, int x, int y) {
        auto* l = new QLabel(Q(text), this);
        l->setFont(small);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    auto edit = [&](int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setGeometry(x, y, w, 23);
        return e;
    };
    // Builds the arrow pair beside an edit. The range limits the arrows only; typed text is not
    // checked here and reaches the model as it stands.
    auto updown = [&](QLineEdit* buddy, int lo, int hi) {
        auto* u = new QSpinBox(this);
        u->setRange(lo, hi);
        u->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        const QRect r = buddy->geometry();
        // QRect::right() is left + width - 1, hence the + 1: an edit at x 45 with width 52 has
        // right() 96, and its arrows start at 97.
        u->setGeometry(r.right() + 1, r.top(), 17, r.height());
        // The spin box's own number is made invisible, as the edit beside it shows the value.
        u->setStyleSheet("QSpinBox { color: transparent; background: transparent; border: none; }");
        return u;
    };
    NameLabel = label("名前", 4, 9);
    NameEdit = edit(45, 5, 237);
    ValueLabel = label("値(式)", 4, 34);
    ValueEdit = edit(45, 30, 237);
    Label1 = label("サイズ", 4, 60);
    WidthEdit = edit(45, 56, 52);
    Label2 = label("X", 112, 60);
    HeightEdit = edit(128, 56, 52);
    WidthEditUpDown = updown(WidthEdit, 16, 1024);
    HeightEditUpDown = updown(HeightEdit, 16, 1024);
    ArrayLabel = label("要素数", 4, 86);
    ArrayEdit1 = edit(45, 82, 52);
    ArrayLabel2 = label("X", 112, 86);
    ArrayEdit2 = edit(128, 81, 52);
    ArrayEdit1UpDown = updown(ArrayEdit1, 1, 999);
    ArrayEdit2UpDown = updown(ArrayEdit2, 1, 999);
    ArrayEdit1->setText("1");
    ArrayEdit2->setText("1");
    MinLabel = label("最小値", 4, 111);
    MinEdit = edit(45, 107, 67);
    MaxLabel = label("最大値", 119, 111);
    MaxEdit = edit(160, 107, 67);
    auto check = [&](const char* text, int x, int y) {
        auto* c = new QCheckBox(Q(text), this);
        c->setFont(small);
        c->move(x, y);
        c->adjustSize();
        return c;
    };
    ReadOnlyCBox = check("出力専用(入力不可)", 5, 133);
    SetStringValueCBox = check("式をﾃｷｽﾄ表示", 158, 133);
    CreateValChildObjCBox = check("式の変数に対応する子部品を作成", 5, 150);
    CreateValChildObjCBox->setChecked(true);
    CreateValConnectorCBox = check("結果と式の変数に対応するｺﾈｸﾀを作成", 5, 167);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setGeometry(49, 191, 83, 32);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(Q("キャンセル"), this);
    CancelBtn->setGeometry(135, 191, 118, 32);
    ValueRefBtn = new QToolButton(this);
    ValueRefBtn->setText(Q("式の参照"));
    ValueRefBtn->setGeometry(202, 54, 80, 47);
    // The sample controls start at x 288, beyond the narrow width that FormShow sets, so they stay
    // out of sight until ValueRefBtnClick widens the window.
    RefTypeComboBox = new THintlessComboBox(this);
    RefTypeComboBox->setGeometry(288, 5, 249, 23);
    RefListBox = new QListWidget(this);
    RefListBox->setGeometry(288, 31, 249, 192);
    RefListBox->setFont(small);
    ActionComboBox = new THintlessComboBox(this);
    // The index of an item is stored as the model's Action, so the order must stay 0 next on
    // click, 1 run on click, 2 next while pressed.
    ActionComboBox->addItems({Q("ｸﾘｯｸで次（状態）"), Q("ｸﾘｯｸで実行（ｲﾍﾞﾝﾄ）"), Q("押してる間だけ次")});
    ActionComboBox->setGeometry(45, 82, 135, 23);
    ActionComboBox->hide();
    resize(545, 227);

    // Hints: a label shares the hint of its edit.
    auto hint = [](std::initializer_list<QWidget*> ws, const char* text) {
        for (QWidget* w : ws) w->setToolTip(Q(text));
    };
    hint({NameEdit, NameLabel}, "名前\n値の名前（変数名）を設定します。この名前を元にして部品名や変数名が作成されます。名前が空でなければﾗﾍﾞﾙがﾃｷｽﾄや表等の子部品として作成されます。");
    hint({ValueEdit, ValueLabel}, "値（式）\nここには1+2やa+b 等の式も書けます。+や=等の演算子を含む場合は式として解析されます。式を文字列として値に入れたい場合は、式をﾃｷｽﾄ表示をﾁｪｯｸするか\"1+2\"のように\"で囲んで下さい。");
    hint({ArrayLabel}, "要素数、操作\nデータの要素数を指定します。表の場合は横x縦の数にｸﾞﾗﾌでは項目数xﾃﾞｰﾀ数として扱われます。ﾃｷｽﾄﾎﾞﾀﾝの場合は操作選択になります。");
    hint({ArrayEdit1, ArrayEdit2, ArrayLabel2}, "要素数\nデータの要素数を指定します。表の場合は横x縦の数にｸﾞﾗﾌでは項目数xﾃﾞｰﾀ数として扱われます。");
    hint({ValueRefBtn}, "式を参照\nサンプル式の一覧を表示します。一覧から選択することで名前と値（式）が更新されます。");
    hint({ReadOnlyCBox}, "出力専用(入力不可)\nチェック時は、出力専用として作成され、値の入力が出来なくなります。ﾃｷｽﾄ関連を選んだ場合は初期設定として設定されます。");
    hint({CreateValChildObjCBox}, "変数の値に対応する子部品を作成\n式に含まれている変数に対応する子部品（表）を作成します。ﾄﾞﾗｯｸﾞやｷｰﾎﾞｰﾄﾞからの入力で値の変更が可能です。不要になった場合は部品を選択して削除して下さい。");
    hint({CreateValConnectorCBox}, "結果と式の変数に対応するｺﾈｸﾀを作成\n計算結果と式に含まれている変数に対応するｺﾈｸﾀを作成します。作図ﾍﾟﾝ等でｺﾈｸﾀを接続して変数の値を伝播することが出来ます。不要になった場合は部品を選択して削除して下さい。");
    hint({SetStringValueCBox}, "式をﾃｷｽﾄ表示\n値（式）をﾃｷｽﾄ（文字列）として表示します。値（式）が1+2の場合に値（計算結果）の3でなく1+2を表示します。式に\"1+2\"を入れた場合と異なり、値（変数）には式を計算した結果が設定されます。");
    hint({WidthEdit, HeightEdit}, "作成する部品のｻｲｽﾞを指定します。");
    hint({MinEdit, MinLabel}, "最小値\n最小値を指定します。ｸﾞﾗﾌでの目盛りが変化します。ﾃｷｽﾄを選択して編集することで後で変更することも可能です。");
    hint({MaxEdit, MaxLabel}, "最大\n最大値を指定します。ｸﾞﾗﾌでの目盛りが変化します。ﾃｷｽﾄを選択して編集することで後で変更することも可能です。");
    hint({RefTypeComboBox}, "式の種類を選択します。");
    hint({RefListBox}, "値を計算する式のサンプルです。ｸﾘｯｸすることで名前と値（式）が入りますの必要に応じて編集してご使用下さい。");
    hint({ActionComboBox}, "操作種類\n操作種類を選択します。選択種類によってｱﾆﾒｰｼｮﾝ設定のﾏｳｽ操作等が設定されます。");
    hint({CancelBtn}, "キャンセル\n部品の作成をキャンセルします。");
    hint({OKBtn}, "OKボタン");

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(ValueRefBtn, &QToolButton::clicked, this, [this] { ValueRefBtnClick(); });
    connect(RefTypeComboBox, qOverload<int>(&QComboBox::activated), this, [this](int) { RefTypeComboBoxSelect(); });
    connect(ActionComboBox, qOverload<int>(&QComboBox::activated), this, [this](int) { RefTypeComboBoxSelect(); });
    connect(RefListBox, &QListWidget::itemClicked, this, [this] { RefListBoxClick(); });
    // textEdited fires for the user's typing only, not for setText. Filling the edits from code
    // therefore does not recompute the size.
    connect(ArrayEdit1, &QLineEdit::textEdited, this, [this] { ArrayEditChange(true); });
    connect(ArrayEdit2, &QLineEdit::textEdited, this, [this] { ArrayEditChange(false); });
    // The up-downs step the edit beside them.
    auto step = [this](QSpinBox* u, QLineEdit* e, bool first, bool count) {
        // Filling shuts out the signals raised by SetCountTexts, and a disabled edit is left
        // alone. For a count, ArrayEditChange is called by hand because setText raises no
        // textEdited: stepping the first count from 1 to 2 writes "2" and then reports it to the
        // model.
        connect(u, qOverload<int>(&QSpinBox::valueChanged), this, [=, this](int v) {
            if (Filling || !e->isEnabled()) return;
            e->setText(QString::number(v));
            if (count) ArrayEditChange(first);
        });
    };
    step(WidthEditUpDown, WidthEdit, true, false);
    step(HeightEditUpDown, HeightEdit, false, false);
    step(ArrayEdit1UpDown, ArrayEdit1, true, true);
    step(ArrayEdit2UpDown, ArrayEdit2, false, true);
}

// Showing only places the window and sets the focus; it does not load the model. That is
// FormShow's task, done by the caller beforehand.
void TValueObjF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
    ValueEdit->setFocus();
}

void TValueObjF::keyPressEvent(QKeyEvent* e) {
    // The main form sees the key before QDialog acts on it, since Escape closes the dialog and
    // Enter presses the default button.
    TInspectorWindow::ForwardKeyToMainForm(this, *e);
    QDialog::keyPressEvent(e);
}

// Copies counts and size from the model to the edits and their arrows. setValue raises
// valueChanged and clamps to the range, so without Filling a width of 2000 would come back into
// the edit as 1024.
void TValueObjF::SetCountTexts() {
    Filling = true;
    ArrayEdit1->setText(QString::number(Model.FirstCount));
    ArrayEdit2->setText(QString::number(Model.SecondCount));
    ArrayEdit1UpDown->setValue(Model.FirstCount);
    ArrayEdit2UpDown->setValue(Model.SecondCount);
    WidthEdit->setText(Q(Model.WidthText));
    HeightEdit->setText(Q(Model.HeightText));
    // The arrows of a disabled size keep their former value, which has no effect because the step
    // handler ignores disabled edits.
    if (Model.WidthEnabled) WidthEditUpDown->setValue(Model.Width);
    if (Model.HeightEnabled) HeightEditUpDown->setValue(Model.Height);
    Filling = false;
}

// Loads the controls for the kind already set in the model. Model.Show has to come first, as the
// lines below copy the state it resets; the inputs such as Kind and Var must be in place before
// the call.
void TValueObjF::FormShow() {
    Model.Show();
    RefListBox->setEnabled(false);
    RefTypeComboBox->setEnabled(false);
    // Folds the sample panel away: the button spans x 202 to 281, so the width becomes 281 + 1 + 4
    // = 286, just short of the list at 288.
    resize(ValueRefBtn->geometry().right() + 1 + 4, height());
    setWindowTitle(Q(Model.Caption));
    NameEdit->setText(Q(Model.NameText));
    NameEdit->setEnabled(Model.NameEnabled);
    ValueEdit->clear();
    ValueEdit->setEnabled(true);
    ReadOnlyCBox->setChecked(Model.ReadOnly);
    ReadOnlyCBox->setEnabled(Model.ReadOnlyEnabled);
    // This box and the two creation boxes below restart at fixed states, so choices made for the
    // previous part do not carry over in the shared dialog.
    SetStringValueCBox->setChecked(false);
    SetStringValueCBox->setEnabled(Model.StringValueEnabled);
    CreateValChildObjCBox->setChecked(true);
    CreateValConnectorCBox->setChecked(false);
    ArrayLabel->setText(Q(Model.ArrayLabel));
    ArrayLabel->adjustSize();
    for (QWidget* w : {static_cast<QWidget*>(ArrayEdit1), static_cast<QWidget*>(ArrayEdit2),
                       static_cast<QWidget*>(ArrayEdit1UpDown), static_cast<QWidget*>(ArrayEdit2UpDown),
                       static_cast<QWidget*>(ArrayLabel2)}) {
        // The count edits and the action list share one row of the window, so one is shown exactly
        // when the other is hidden.
        w->setVisible(!Model.ActionShown);
        w->setEnabled(Model.CountsEnabled);
    }
    // The loop has just greyed the "X" along with the counts; it is a plain caption and stays
    // enabled.
    ArrayLabel2->setEnabled(true);
    ActionComboBox->setVisible(Model.ActionShown);
    ActionComboBox->setGeometry(ArrayEdit1->geometry().left(), ArrayEdit1->geometry().top(), 135, 23);
    WidthEdit->setEnabled(Model.WidthEnabled);
    WidthEditUpDown->setEnabled(Model.WidthEnabled);
    HeightEdit->setEnabled(Model.HeightEnabled);
    HeightEditUpDown->setEnabled(Model.HeightEnabled);
    SetCountTexts();
    MinEdit->setEnabled(Model.ScaleEnabled);
    MaxEdit->setEnabled(Model.ScaleEnabled);
    MinEdit->setText(Q(Model.MinEditText));
    MaxEdit->setText(Q(Model.MaxEditText));
}

// Reads the controls into the model, then lets it make the part. The counts are not read here
// because ArrayEditChange has already passed each change on. The dialog closes whatever Ok
// returns; the caller looks at Model.Created.
void TValueObjF::OKBtnClick() {
    Model.NameText = S(NameEdit->text());
    Model.ValueText = S(ValueEdit->text());
    Model.ReadOnly = ReadOnlyCBox->isChecked();
    Model.StringValue = SetStringValueCBox->isChecked();
    Model.ChildTables = CreateValChildObjCBox->isChecked();
    Model.Connectors = CreateValConnectorCBox->isChecked();
    // currentIndex is -1 when nothing is selected; that becomes action 0.
    Model.Action = std::max(0, ActionComboBox->currentIndex());
    Model.WidthText = S(WidthEdit->text());
    Model.HeightText = S(HeightEdit->text());
    Model.WidthEnabled = WidthEdit->isEnabled();
    Model.HeightEnabled = HeightEdit->isEnabled();
    Model.MinEditText = S(MinEdit->text());
    Model.MaxEditText = S(MaxEdit->text());
    Model.Ok();
    accept();
}

void TValueObjF::ValueRefBtnClick() {
    // The enabled state of the list doubles as the flag for an open panel, so both controls must
    // be switched together with the width.
    if (RefListBox->isEnabled()) {
        RefListBox->setEnabled(false);
        RefTypeComboBox->setEnabled(false);
        resize(ValueRefBtn->geometry().right() + 1 + 4, height());
        return;
    }
    RefListBox->setEnabled(true);
    RefTypeComboBox->setEnabled(true);
    // Opens the panel: the list spans x 288 to 536, which gives a width of 536 + 1 + 4 = 541.
    resize(RefListBox->geometry().right() + 1 + 4, height());
    RefTypeComboBoxSelect();
}

// Shows the samples of the selected category. The titles are filled in once, on the first call;
// addItem and setCurrentIndex do not raise activated, so this does not call itself again.
void TValueObjF::RefTypeComboBoxSelect() {
    const auto& catalogue = SampleCatalogue();
    if (RefTypeComboBox->count() == 0) {
        for (const TSampleCategory& c : catalogue) RefTypeComboBox->addItem(Q(c.Title));
        RefTypeComboBox->setCurrentIndex(0);
    }
    const int index = std::max(0, RefTypeComboBox->currentIndex());
    // An unchanged category keeps its list and selected row. LastCategory starts at -1, so
    // category 0 is still filled the first time. With an empty catalogue the index is 0 and the
    // size 0, and the call ends here.
    if (index == LastCategory || index >= int(catalogue.size())) return;
    LastCategory = index;
    RefListBox->clear();
    for (const std::string& s : catalogue[size_t(index)].Samples) RefListBox->addItem(Q(s));
    RefListBox->setCurrentRow(0);
}

void TValueObjF::RefListBoxClick() {
    QListWidgetItem* item = RefListBox->currentItem();
    if (!item) return;
    // The model needs the current name and its enabled state before PickSample, which replaces the
    // name only while it is enabled. Otherwise the write-back below would put an outdated name
    // over what the user typed.
    Model.NameEnabled = NameEdit->isEnabled();
    Model.NameText = S(NameEdit->text());
    Model.PickSample(S(item->text()));
    NameEdit->setText(Q(Model.NameText));
    ValueEdit->setText(Q(Model.ValueText));
}

// Passes a changed count to the model and, when that rewrites the size, shows the new size in
// place of whatever stood in the edits. A disabled height is left as it is.
void TValueObjF::ArrayEditChange(bool first) {
    if (Model.CountChanged(first, S((first ? ArrayEdit1 : ArrayEdit2)->text()))) {
        Filling = true;
        WidthEdit->setText(Q(Model.WidthText));
        if (HeightEdit->isEnabled()) HeightEdit->setText(Q(Model.HeightText));
        Filling = false;
    }
}

// ---------------------------------------------------------------------------------------------
// The kind chooser

TAddValLinkObjF::TAddValLinkObjF(QWidget* parent)
    : QDialog(parent ? parent : AppGlobals().MainForRunF, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setModal(true);
    setToolTip(Q("値を持つ部品を作成\n値を持つ部品を作成します。値の変化に合わせて表示が更新されます。ﾏｳｽﾄﾞﾗｯｸﾞやﾃｷｽﾄ編集等で値を編集することも可能です。"));
    setWindowTitle(Q("値を持つ部品を作成"));
    const QFont font = DialogFont(15, true);
    // One index ties together the caption, place and hint of a button. Even indexes form the left
    // column, 136 wide from x 3, and odd ones the right column, 137 wide from x 140; index 2 lands
    // at (3, 40).
    for (int i = 0; i < 16; ++i) {
        auto* b = new QPushButton(Q(kValueKinds[i]), this);
        b->setFont(font);
        b->setStyleSheet("color: black;");
        b->setGeometry(kKindPos[i][0], kKindPos[i][1], i % 2 ? 137 : 136, 36);
        b->setToolTip(Q(kKindHints[i]));
        connect(b, &QPushButton::clicked, this, [this, b] { CreateObjBtnClick(b); });
        KindBtns[i] = b;
    }
    CancelBtn = new QPushButton(Q("キャンセル"), this);
    CancelBtn->setFont(font);
    CancelBtn->setGeometry(74, 296, 133, 34);
    CancelBtn->setToolTip(Q("キャンセル\n部品の作成をキャンセルします。"));
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    setFixedSize(282, 333);
}

void TAddValLinkObjF::FormShow() {
    // The chooser is reused, so the last result is cleared here; after Cancel the caller then gets
    // null instead of an earlier part.
    Model.Created = nullptr;
    if (!Inspector().HintEditExists()) Inspector().CreateHintEdit();
    // A variable counts only together with its owner. A name left over here could put the value
    // dialog into link mode, which is decided by Var.Name alone.
    if (!Model.LinkedPart) Model.Var = TValueVar();
    setWindowTitle(Q(Model.Caption()));
}

void TAddValLinkObjF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
}

void TAddValLinkObjF::keyPressEvent(QKeyEvent* e) {
    TInspectorWindow::ForwardKeyToMainForm(this, *e);
    QDialog::keyPressEvent(e);
}

// The button's caption is itself the kind handed on, so it must stay identical to the entry in
// kValueKinds. Prepare comes before FormShow, which resets the dialog for that kind. The result of
// exec is not looked at: the chooser closes even when the value dialog was cancelled.
void TAddValLinkObjF::CreateObjBtnClick(QPushButton* sender) {
    TValueObjF& dialog = ValueObjF();
    Model.Prepare(dialog.Model, S(sender->text()));
    dialog.FormShow();
    dialog.exec();
    Model.Created = dialog.Model.Created;
    accept();
}

TValueObjF& ValueObjF() {
    // With a null parent the constructor takes the main form as it is at the first call; a main
    // form set later does not become the parent.
    static TValueObjF* dialog = new TValueObjF(nullptr);
    return *dialog;
}

TAddValLinkObjF& AddValLinkObjF() {
    static TAddValLinkObjF* dialog = new TAddValLinkObjF(nullptr);
    return *dialog;
}

TObj* RunValuePartChooser(TObj* parent, TObj* linked, const std::string& name, TObj* ref, double x, double y) {
    // Without a parent no window opens and the result is null.
    if (!parent) return nullptr;
    TAddValLinkObjF& chooser = AddValLinkObjF();
    chooser.Model.ParentPart = parent;
    chooser.Model.LinkedPart = linked;
    chooser.Model.RefPart = ref;
    chooser.Model.PosX = x;
    chooser.Model.PosY = y;
    chooser.Model.Var = TValueVar();
    if (linked) DescribeDraggedVar(linked, name, chooser.Model.Var);
    chooser.FormShow();
    chooser.exec();
    // Taken before the model is replaced, since the reset clears Created along with the part
    // pointers of this request, which must not linger in the shared chooser.
    TObj* made = chooser.Model.Created;
    chooser.Model = TAddValLinkObj();
    return made;
}
