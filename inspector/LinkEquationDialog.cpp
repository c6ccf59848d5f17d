/*
 * Puts a Qt dialog in front of the model returned by AddValLinkEquF(). RunLinkEquationDialog loads
 * the model and lets FormShow compute captions and rows, which Refresh copies into the widgets.
 * Clicks write the type or the row back to the model, which derives the text anew, and OK lets it
 * produce the result or edit the connectors. Dialog and model are both reused from run to run, so
 * values not reset at the start carry over.
 */
#include "inspector/LinkEquationDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "inspector/AddValLinkEqu.h"
#include "inspector/InspectorWindow.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The size is in pixels, as is the fixed layout of the dialog, so text and boxes keep their
// proportions.
QFont Font(int px, bool bold = false) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace

TAddValLinkEquDlg::TAddValLinkEquDlg(QWidget* parent)
    : QDialog(parent ? parent : AppGlobals().MainForRunF, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setModal(true);
    setFont(Font(13));
    auto* group = new QGroupBox(this);
    group->setGeometry(6, 4, 376, 85);
    group->setToolTip(Q("式の種類\n追加する式の種類を選択します。ドラッグした変数が代入で使われている（＝が変数名の前に表示）場合には出力式が、それ以外は値の入力式が最初に選択されます。変数でないメッセージ部分をドラッグした場合は、ｺﾈｸﾀの編集が選択されます。"));
    auto radio = [&](const char* text, int y, const char* hint) {
        auto* r = new QRadioButton(Q(text), group);
        r->setGeometry(7, y, 366, 17);
        r->setToolTip(Q(hint));
        return r;
    };
    AddConnectorRBtn = radio("ｺﾈｸﾀ編集：ｺﾈｸﾀ作成、削除、ｺﾈｸﾀに割り当てる変数の変更", 6,
                             "ｺﾈｸﾀ編集\nｺﾈｸﾀの作成や削除、変数接続の変更を行います。作成されたｺﾈｸﾀは、白板の作図ﾍﾟﾝ等のﾛｯｸされたｺﾈｸﾀと接続され部品の変形や移動を行うことが可能です。通常変数を割り当てた場合はｺﾈｸﾀ間で値が伝播されます。");
    EquTypeRBtn1 = radio("入力式を追加 ：変数に対象の値を設定 [変数=対象;]", 28,
                         "入力式\n入力式は、ドラッグした変数に対象変数の値を設定する式 [変数=対象変数;] です。対象変数が変化するたびに変数の値が式によって更新されます。");
    EquTypeRBtn2 = radio("出力式を追加：対象に変数の値を設定 [対象=変数;]", 45,
                         "出力式\n出力式は、ドラッグした変数の値を対象変数に設定する式 [対象変数=変数;] です。変数が変化するたびに対象変数の値が式によって更新されます。");
    EquTypeRBtn3 = radio("入出力式を追加：双方向に値を設定 [変数=対象;対象=変数;]", 62,
                         "入出力式\n入出力式は、ドラッグした変数と対象変数がお互いに値を設定する式 [変数=対象変数;対象変数=変数;] です。入力式と出力式の２つの式と同じです。どちらかの変数が変化するたびに式によって相手側の値が更新されます。");
    AddConnectorRBtn->setChecked(true);
    auto* buttons = new QButtonGroup(this);
    int id = 0;
    // The ids 0 to 3 are stored directly as EquType, so the order of this list must match the
    // model's types and the array in Refresh.
    for (QRadioButton* r : {AddConnectorRBtn, EquTypeRBtn1, EquTypeRBtn2, EquTypeRBtn3}) buttons->addButton(r, id++);
    EquEdit = new QLineEdit(this);
    EquEdit->setReadOnly(true);
    EquEdit->setGeometry(6, 95, 376, 21);
    EquEdit->setToolTip(Q("追加される式です。OKﾎﾞﾀﾝｸﾘｯｸで式が追加されます。ｺﾈｸﾀ編集時はｺﾈｸﾀの状態を示します。"));
    TargetListLabel = new QLabel(Q("対象 (親部品と表示中の兄弟部品と子部品の通常変数を選択）"), this);
    TargetListLabel->setGeometry(6, 120, 376, 15);
    ValNameListBox = new QListWidget(this);
    ValNameListBox->setGeometry(6, 137, 376, 169);
    ValNameListBox->setFont(Font(15));
    ValNameListBox->setToolTip(Q("対象変数\n式に使う対象変数を選択します。ドラッグした変数とこの対象変数を＝で結合した式が作成されます。親部品に対しては変数作成（親部品に新規作成）の選択も可能です。ｺﾈｸﾀ編集時には編集操作が表示されます。"));
    OKBtn = new QPushButton("OK", this);
    OKBtn->setGeometry(187, 312, 76, 32);
    OKBtn->setFont(Font(15, true));
    OKBtn->setDefault(true);
    OKBtn->setToolTip(Q("OKボタン\nOKﾎﾞﾀﾝを押すことで式の追加やｺﾈｸﾀへの操作が実行されます。"));
    CancelBtn = new QPushButton(Q("キャンセル"), this);
    CancelBtn->setGeometry(269, 312, 110, 32);
    CancelBtn->setFont(Font(13, true));
    CancelBtn->setToolTip(Q("キャンセルボタン\nこのﾀﾞｲｱﾛｸﾞを閉じて戻ります。"));
    setFixedSize(387, 349);

    // idClicked reports clicks only, so the setChecked call in Refresh does not lead back here. A
    // new type changes the rows, the selection and the text, hence the full refresh.
    connect(buttons, &QButtonGroup::idClicked, this, [this](int type) {
        AddValLinkEquF().EquType = type;
        AddValLinkEquF().FillTargetList();
        Refresh();
    });
    connect(ValNameListBox, &QListWidget::currentRowChanged, this, [this](int row) {
        TAddValLinkEquF& m = AddValLinkEquF();
        // Qt reports row -1 when no row is current, which must not reach the model. A row the
        // model has selected already needs no new text.
        if (row < 0 || row == m.Selected) return;
        m.Selected = row;
        m.ValNameListBoxClick();
        EquEdit->setText(Q(m.EquText));
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // The model acts before accept closes the dialog, so the result is ready and any connector
        // edit done when exec returns.
        AddValLinkEquF().OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        // Closing with Escape does not come through here, but gives an empty result too:
        // RunLinkEquationDialog clears ResultText beforehand and only OK fills it.
        AddValLinkEquF().ResultText.clear();
        reject();
    });
}

void TAddValLinkEquDlg::Refresh() {
    const TAddValLinkEquF& m = AddValLinkEquF();
    setWindowTitle(Q(m.Caption));
    for (QRadioButton* r : {EquTypeRBtn1, EquTypeRBtn2, EquTypeRBtn3}) r->setEnabled(m.EquEnabled);
    QRadioButton* checked[] = {AddConnectorRBtn, EquTypeRBtn1, EquTypeRBtn2, EquTypeRBtn3};
    // The clamp keeps the index within the four buttons whatever the type holds.
    checked[std::clamp(m.EquType, 0, 3)]->setChecked(true);
    TargetListLabel->setText(Q(m.TargetListLabel));
    // Clearing and refilling the list changes its current row. With signals on, the handler would
    // write those passing rows into the model's Selected before setCurrentRow reads it.
    ValNameListBox->blockSignals(true);
    ValNameListBox->clear();
    for (const std::string& r : m.Rows) ValNameListBox->addItem(Q(r));
    ValNameListBox->setCurrentRow(m.Selected);
    ValNameListBox->blockSignals(false);
    EquEdit->setText(Q(m.EquText));
}

// The main form gets the key first; QDialog then still handles Escape and Enter as usual.
void TAddValLinkEquDlg::keyPressEvent(QKeyEvent* e) {
    TInspectorWindow::ForwardKeyToMainForm(this, *e);
    QDialog::keyPressEvent(e);
}

TAddValLinkEquDlg& AddValLinkEquDlg() {
    // Made on the first call and kept. The null parent makes the constructor take the main form,
    // so the owner is whichever form is set at that moment.
    static TAddValLinkEquDlg* dialog = new TAddValLinkEquDlg(nullptr);
    return *dialog;
}

std::string RunLinkEquationDialog(TObj* target, const std::string& var, bool assigned) {
    if (!target) return {};
    if (!Inspector().HintEditExists()) Inspector().CreateHintEdit();
    TAddValLinkEquF& m = AddValLinkEquF();
    m.Target = target;
    m.VarText = var;
    m.Assigned = assigned;
    // Without a variable the equation types are disabled and FormShow sets the type to 0. With
    // one, only type 0 is replaced below, so a type left from the previous run stays: 3 remains 3
    // whether or not the variable is assigned.
    m.EquEnabled = !var.empty();
    // A dragged variable that its part assigns starts with the output equation, another with
    // the input equation.
    if (m.EquEnabled && m.EquType == 0) m.EquType = assigned ? 2 : 1;
    m.ResultText.clear();
    m.NewVarText.clear();
    // FormShow must follow the assignments above, since it reads all of them, and precede Refresh,
    // which only copies what it computed.
    m.FormShow();
    TAddValLinkEquDlg& d = AddValLinkEquDlg();
    d.Refresh();
    PlaceNearCursor(&d, false);
    d.ValNameListBox->setFocus();
    d.exec();
    const std::string result = m.ResultText;
    // The model outlives this run, so it must not keep a pointer to a part that may be deleted
    // later.
    m.Target = nullptr;
    return result;
}
