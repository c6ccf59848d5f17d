/*
 * Lets the user choose one of four rectangles for a part or the board and returns the choice
 * without applying it. Showing the dialog computes the candidates, a radio button copies one into
 * Result, and OK fits that rectangle to the sizes in the two fields. The index of a button is also
 * the index of its candidate, so the two orders must stay the same. Callers read Accepted and
 * Result after the dialog closes.
 */
#include "inspector/ChangeObj.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Text that is not a number counts as 0 and so ends up as 1; 3000 is held at 2048.
int Clamped(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return std::clamp(ok ? v : 0, 1, kMaxResizeSide);
}

} // namespace

// The halves are taken so that odd sizes keep their full extent: a width of 5 runs from -2 to 3.
// The first two candidates need the part's content, so board mode or a null part gets the current
// size there.
std::array<TRect, 4> ResizeCandidates(TObj* part, ChangeObjMode mode) {
    const int32_t w = part ? part->Width : 0, h = part ? part->Height : 0;
    const TRect doubled(-w, -h, w, h);
    const TRect current(-(w / 2), -(h / 2), w - w / 2, h - h / 2);
    if (mode == cmBoardSize || !part) return {current, current, doubled, current};
    return {TObj::GetContentRect(part, false), TObj::GetContentRect(part, true), doubled, current};
}

// The right and bottom edges take what is left after halving. Going from 10 to 13 wide moves the
// left edge by 1 and the right by 2; going back moves them inwards by the same amounts.
TRect ResizedRect(TRect r, int w, int h) {
    w = std::clamp(w, 1, kMaxResizeSide);
    h = std::clamp(h, 1, kMaxResizeSide);
    const int dw = w - (r.Right - r.Left), dh = h - (r.Bottom - r.Top);
    if (dw == 0 && dh == 0) return r;
    r.Left -= dw / 2;
    r.Right += dw - dw / 2;
    r.Top -= dh / 2;
    r.Bottom += dh - dh / 2;
    return r;
}

TChangeObjF::TChangeObjF(ChangeObjMode mode, TObj* part, QWidget* parent)
    : QDialog(parent), Mode(mode), TargetObj(part) {
    setObjectName("ChangeObjF");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    QFont font(Q("ＭＳ Ｐゴシック"));
    font.setPixelSize(15);
    setFont(font);
    setToolTip(Q("新しいサイズです。値を確認・編集してからＯＫボタンを押して下さい。"));
    auto* v = new QVBoxLayout(this);
    const char* captions[] = {"透明部分を削除したｻｲｽﾞに調整", "表示中の子部品を含むｻｲｽﾞに調整", "今のｻｲｽﾞの２倍に拡大",
                              "新しいｻｲｽﾞを入力して調整"};
    const char* hints[] = {
        "透明部分を削除したｻｲｽﾞに調整します。透明部分は、全てのページに対してチェックされます。",
        "表示中の子部品を含んだｻｲｽﾞに調整します。別ページにある子部品については対象外になります。",
        "今のｻｲｽﾞの２倍のｻｲｽﾞに拡大します。今のｻｲｽﾞに対して上下左右に均等にｻｲｽﾞが拡大されます。",
        "新しいｻｲｽﾞを入力して調整。今のｻｲｽﾞに対して上下左右に均等にｻｲｽﾞが調整されます。"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(Q(captions[i]), this);
        b->setObjectName(QString("Resize%1RBtn").arg(i + 1));
        b->setToolTip(Q(hints[i]));
        // The clicked signal comes from the user and not from setChecked, which is why showEvent
        // calls ResizeRBtnClick itself.
        connect(b, &QRadioButton::clicked, this, [this] { ResizeRBtnClick(); });
        ResizeRBtns[size_t(i)] = b;
        v->addWidget(b);
    }
    auto* group = new QGroupBox(Q("新しいｻｲｽﾞ"), this);
    auto* g = new QHBoxLayout(group);
    auto edit = [&](const char* name, const char* label, const char* hint) {
        g->addWidget(new QLabel(Q(label), group));
        auto* e = new QLineEdit(group);
        e->setObjectName(name);
        e->setMaxLength(5);
        e->setToolTip(Q(hint));
        e->installEventFilter(this);
        g->addWidget(e);
        return e;
    };
    WidthEdit = edit("WidthEdit", "幅", "新しいサイズの幅、1～2048の設定が可能です。");
    HeightEdit = edit("HeightEdit", "高さ", "新しいサイズの高さ、1～2048の設定が可能です。");
    v->addWidget(group);
    auto* buttons = new QHBoxLayout();
    QFont bold = font;
    bold.setBold(true);
    OkBtn2 = new QPushButton("OK", this);
    OkBtn2->setObjectName("OkBtn2");
    OkBtn2->setToolTip("OKボタン");
    ImgSizeCancelBtn = new QPushButton(Q("キャンセル"), this);
    ImgSizeCancelBtn->setObjectName("ImgSizeCancelBtn");
    ImgSizeCancelBtn->setToolTip(Q("キャンセルボタン\nこのﾀﾞｲｱﾛｸﾞを閉じて戻ります。"));
    for (QPushButton* b : {OkBtn2, ImgSizeCancelBtn}) {
        b->setFont(bold);
        // Without this, Enter in the dialog could press one of the buttons; here it is meant to
        // move the focus between the fields.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    connect(OkBtn2, &QPushButton::clicked, this, [this] { OkBtn2Click(); });
    connect(ImgSizeCancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    resize(265, 189);
}

void TChangeObjF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore from the minimised state,
    // and must not reset what the user has already chosen.
    if (e->spontaneous()) return;
    Accepted = false;
    Candidates = ResizeCandidates(TargetObj, Mode);
    QRadioButton* first;
    if (Mode == cmBoardSize) {
        setWindowTitle(Q("画面ｻｲｽﾞ調整 - 白板"));
        ResizeRBtns[0]->setEnabled(false);
        ResizeRBtns[1]->setEnabled(false);
        first = ResizeRBtns[3];
    } else {
        setWindowTitle(Q("ｻｲｽﾞ調整・透明削除 - ") + QString::fromStdString(TargetObj ? TargetObj->Name : std::string()));
        first = ResizeRBtns[1];
    }
    first->setChecked(true);
    first->setFocus();
    ResizeRBtnClick();
    PlaceNearCursor(this, false);
}

// Copies the checked candidate into Result and shows its size. The fields can be edited with the
// last button only, but they are filled for each choice because OK reads them in each case.
void TChangeObjF::ResizeRBtnClick() {
    for (int i = 0; i < 4; ++i)
        if (ResizeRBtns[size_t(i)]->isChecked()) Result = Candidates[size_t(i)];
    const bool typed = ResizeRBtns[3]->isChecked();
    WidthEdit->setEnabled(typed);
    HeightEdit->setEnabled(typed);
    WidthEdit->setText(QString::number(Result.Right - Result.Left));
    HeightEdit->setText(QString::number(Result.Bottom - Result.Top));
}

void TChangeObjF::OkBtn2Click() {
    // With an unchanged size the candidate keeps its off-centre position. The limit also applies
    // to choices that were not typed: a doubled width of 3000, from -1500 to 1500, is cut evenly
    // to -1024 to 1024.
    Result = ResizedRect(Result, Clamped(WidthEdit->text()), Clamped(HeightEdit->text()));
    Accepted = true;
    accept();
}

void TChangeObjF::CancelBtnClick() {
    TargetObj = nullptr;
    Accepted = false;
    reject();
}

// Enter moves from width to height and then to the OK button, so confirming takes a further key
// press. The event is consumed to keep it from the dialog's own handling.
bool TChangeObjF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == WidthEdit) HeightEdit->setFocus();
            else if (watched == HeightEdit) OkBtn2->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The run is held just while the dialog is open, so the two HoldRunForDialog calls must stay
// paired around exec. On cancel rect keeps its old value.
bool RunResizeDialog(TObj* part, TRect& rect) {
    if (!part) return false;
    TChangeObjF dialog(cmResizePart, part);
    HoldRunForDialog(true);
    dialog.exec();
    HoldRunForDialog(false);
    if (!dialog.Accepted) return false;
    rect = dialog.Result;
    return true;
}
