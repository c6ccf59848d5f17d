/*
 * Runs the window that edits the animation settings of one part. SetTargetObj chooses the part,
 * RefreshControls copies its settings into the widgets, and the widget handlers write changes back
 * to the part and then refresh the window. Writing to a widget from code can fire the same signals
 * as a user's action, so refreshing holds a TBusy and the handlers return early while Busy() is
 * true. A timer that runs while the window is active repeats the refresh and advances a small
 * preview of the page transition. Calls that may end the part are followed by a check through
 * TObjWatch or a new Target() call.
 */
#include "inspector/AnimDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/AnimEffect.h"
#include "imaging/ImageCodec.h"
#include "inspector/AnimTimes.h"
#include "shell/CommandQueue.h"
#include "model/Host.h"
#include "model/InputDlg.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "platform/WindowHelpers.h"

namespace {

// The one shared instance. CreateAnimEditF fills it, and both the destructor and DestroyAnimEditF
// clear it.
TAnimEditF* gAnimEditF = nullptr;

constexpr int kPreviewSize = 80;
// Upper end of the effect time slider, the position labelled MAX. Four slider steps lie between
// neighbouring labels, so 4 stands beside 1.0 and 16 beside MAX.
constexpr int kMaxEffectTime = 16;
const char* const kDeleteProgress = "ﾍﾟｰｼﾞ削除中";

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Uses the shared AnimEffectDM when there is one. Otherwise a local instance is built on the first
// such call and kept until the program ends.
TAnimEffectDM& Transitions() {
    if (AnimEffectDM) return *AnimEffectDM;
    static TAnimEffectDM own;
    return own;
}

int CurrentPage(TObj* part) {
    const double pos = std::isfinite(part->PagePos) ? part->PagePos : 0.0;
    return int(std::clamp(std::trunc(pos), 0.0, double(std::max(TObj::PageCount(part) - 1, 0))));
}

// Values from -4 to -1 are relative jumps, and anything lower reads as -4. Zero and above is a
// page of the parent, shown with its name. A page the parent doesn't have is shown as "(5):" in
// the opened list and as "5:" in the closed box.
std::string JumpItem(int value, TObj* parent, bool dropped) {
    if (value <= -4) return "-4:前ﾍﾟｰｼﾞ(先頭まで)";
    if (value == -3) return "-3:次ﾍﾟｰｼﾞ(最後まで)";
    if (value == -2) return "-2:ひとつ前のﾍﾟｰｼﾞ";
    if (value == -1) return dropped ? "-1:ひとつ次のﾍﾟｰｼﾞ" : "-1:ひとつ後のﾍﾟｰｼﾞ";
    if (parent && value < TObj::PageCount(parent))
        return std::to_string(value) + ":" + parent->Pages[size_t(value)].Name;
    return dropped ? "(" + std::to_string(value) + "):" : std::to_string(value) + ":";
}

// Milliseconds become seconds with three decimals, padded on the left to seven characters: 1500
// gives two spaces and 1.500.
std::string WaitText(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%7.3f", ms / 1000.0);
    return buf;
}

// Writes a control only when its value differs.
void SetChecked(QCheckBox* b, bool on) {
    if (b->isChecked() != on) b->setChecked(on);
}
void SetIndex(QComboBox* c, int i) {
    if (c->currentIndex() != i) c->setCurrentIndex(i);
}
// Without force, a field that has the focus is left alone, so the periodic refresh does not
// overwrite what the user is typing.
void SetText(QLineEdit* e, const std::string& text, bool force) {
    if (!force && e->hasFocus()) return;
    if (e->text() != Q(text)) e->setText(Q(text));
}

// The picture of one preview page: the colour with a white digit at the top.
TImg PreviewPicture(uint32_t colour, const char* digit) {
    TImg img(kPreviewSize, kPreviewSize);
    img.Fill(colour);
    // The painter works on view while img is what gets returned, so the digit appears in the
    // result because the two share their pixels.
    QImage view = AsQImage(img);
    QPainter p(&view);
    QFont font(Q("ＭＳ ゴシック"));
    font.setPixelSize(kPreviewSize);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kPreviewSize, kPreviewSize), Qt::AlignHCenter | Qt::AlignTop, Q(digit));
    return img;
}

} // namespace

// The callback runs before the base class opens the popup, so it can still rebuild the items that
// are about to be shown.
void TDropDownComboBox::showPopup() {
    if (OnDropDown) OnDropDown();
    TListComboBox::showPopup();
}

// ---------------------------------------------------------------------------------------------

TAnimEditF::TAnimEditF(QWidget* owner) : TInspectorWindow(owner) {
    setObjectName("AnimEditF");
    setWindowTitle(Q("ｱﾆﾒｰｼｮﾝ設定 -"));
    QFont font(Q("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    setFont(font);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    // The three build methods create the group boxes that are added to the layout below, so they
    // have to run first.
    BuildStartGroup();
    BuildPageGroup();
    BuildMouseGroup();
    v->addWidget(StartGroupBox);
    v->addWidget(PageGroupBox, 1);
    v->addWidget(MouseGroupBox);
    auto* bottom = new QHBoxLayout();
    AnimRunStatusCBox = new QCheckBox(Q("実行中"), this);
    AnimRunStatusCBox->setObjectName("AnimRunStatusCBox");
    SetHint(AnimRunStatusCBox, "実行中\\nﾁｪｯｸするとｱﾆﾒｰｼｮﾝを開始し、外すと停止します。");
    // The check boxes, radio buttons and lists are connected to clicked and activated, which Qt
    // emits for user actions and not for setChecked or setCurrentIndex. Refreshing them therefore
    // doesn't call CBoxClick.
    connect(AnimRunStatusCBox, &QCheckBox::clicked, this, [this] { CBoxClick(AnimRunStatusCBox); });
    CloseBtn = new QPushButton(Q("閉じる"), this);
    CloseBtn->setObjectName("CloseBtn");
    CloseBtn->setAutoDefault(false);
    SetHint(CloseBtn, "閉じる\\nｱﾆﾒｰｼｮﾝ設定を閉じます。");
    connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
    bottom->addWidget(AnimRunStatusCBox);
    bottom->addStretch(1);
    bottom->addWidget(CloseBtn);
    v->addLayout(bottom);

    // The timer is set up but not started here. Activating the window starts it, and deactivating
    // or hiding the window stops it.
    AnimTimer = new QTimer(this);
    AnimTimer->setInterval(200);
    connect(AnimTimer, &QTimer::timeout, this, [this] { AnimTimerTimer(); });
    PreviewFrom = PreviewPicture(0xFFFF0000, "０");
    PreviewTo = PreviewPicture(0xFF0000FF, "１");
    ShowPreviewFrame(PreviewFrom);

    // findChildren returns the widgets that exist at this moment, so this has to follow all the
    // building above. A widget added later would need its own WatchKeys call.
    for (QWidget* w : findChildren<QWidget*>()) WatchKeys(w);
    InstallWindowPosLimiter(this);
    resize(330, 640);
}

TAnimEditF::~TAnimEditF() {
    // The shared pointer is cleared only when it refers to this object, so destroying another
    // instance leaves it intact.
    if (gAnimEditF == this) gAnimEditF = nullptr;
}

void TAnimEditF::BuildStartGroup() {
    StartGroupBox = new QGroupBox(Q("ｱﾆﾒｰｼｮﾝの開始"), this);
    StartGroupBox->setObjectName("StartGroupBox");
    auto* g = new QGridLayout(StartGroupBox);
    g->setContentsMargins(4, 4, 4, 4);
    // box refers to the member pointer, and the inner lambda copies its value. The widget must
    // therefore be assigned before connect, or the handler would hold an old pointer.
    auto check = [&](QCheckBox*& box, const char* name, const char* caption, const char* hint) {
        box = new QCheckBox(Q(caption), StartGroupBox);
        box->setObjectName(name);
        SetHint(box, hint);
        connect(box, &QCheckBox::clicked, this, [this, box] { CBoxClick(box); });
    };
    check(StartAnimCBox, "StartAnimCBox", "表示開始時に実行",
          "表示開始時に実行 (dispanim)\\n部品が表示された時にｱﾆﾒｰｼｮﾝを開始します。");
    check(AutoAnimCBox, "AutoAnimCBox", "繰り返し実行",
          "繰り返し実行 (loopanim)\\nｱﾆﾒｰｼｮﾝを繰り返し実行します。回数と待ち時間は右で設定します。");
    // The item index is the stored count: 0 means endless, and 1 to 15 are that many runs. These
    // 16 items must stay in this order because CBoxClick stores the index directly. Index 16 is
    // left for a larger count, which RefreshControls adds when needed.
    LoopCountComboBox = new TListComboBox(StartGroupBox);
    LoopCountComboBox->setObjectName("LoopCountComboBox");
    LoopCountComboBox->addItem(Q("連続"));
    const char* const wide[] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
    for (const char* d : wide) LoopCountComboBox->addItem(Q(std::string(d) + "回"));
    for (int i = 10; i <= 15; ++i) LoopCountComboBox->addItem(Q(std::to_string(i) + "回"));
    SetHint(LoopCountComboBox, "実行回数 (animcount)\\nｱﾆﾒｰｼｮﾝを実行する回数です。連続は終わりなく実行します。");
    connect(LoopCountComboBox, &QComboBox::activated, this, [this] { CBoxClick(LoopCountComboBox); });
    g->addWidget(StartAnimCBox, 0, 0, 1, 2);
    g->addWidget(AutoAnimCBox, 1, 0);
    g->addWidget(LoopCountComboBox, 1, 1);
    auto wait = [&](QLineEdit*& edit, QWidget*& updown, const char* name, const char* upName, const char* hint) {
        edit = new QLineEdit(StartGroupBox);
        edit->setObjectName(name);
        edit->setMaximumWidth(70);
        SetHint(edit, hint);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { EditExit(edit); });
        // Lets eventFilter select the whole text when the mouse button is released in the field.
        edit->installEventFilter(this);
        updown = MakeUpDown(edit, upName);
    };
    wait(Time1Edit, Time1UpDown, "Time1Edit", "Time1UpDown",
         "最小待ち時間 (animminwaittime)\\n繰り返しの前に待つ時間の最小値(秒)です。");
    wait(Time2Edit, Time2UpDown, "Time2Edit", "Time2UpDown",
         "最大待ち時間 (animmaxwaittime)\\n繰り返しの前に待つ時間の最大値(秒)です。最小値との間で毎回ﾗﾝﾀﾞﾑに決まります。");
    auto* waits = new QHBoxLayout();
    waits->addWidget(new QLabel(Q("待ち時間(秒)"), StartGroupBox));
    waits->addWidget(Time1Edit);
    waits->addWidget(Time1UpDown);
    waits->addWidget(new QLabel(Q("～"), StartGroupBox));
    waits->addWidget(Time2Edit);
    waits->addWidget(Time2UpDown);
    waits->addStretch(1);
    g->addLayout(waits, 2, 0, 1, 2);
}

// Builds a pair of small arrow buttons for a wait time field. A click passes the direction and the
// modifier keys held at that moment to StepWaitEdit, and holding a button down repeats the step.
QWidget* TAnimEditF::MakeUpDown(QLineEdit* edit, const char* name) {
    auto* box = new QWidget(edit->parentWidget());
    box->setObjectName(name);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int dir : {1, -1}) {
        auto* b = new QToolButton(box);
        b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        b->setObjectName(QString(name) + (dir > 0 ? "Up" : "Down"));
        connect(b, &QToolButton::clicked, this,
                [this, edit, dir] { StepWaitEdit(edit, dir, QGuiApplication::keyboardModifiers()); });
        l->addWidget(b);
    }
    return box;
}

void TAnimEditF::BuildPageGroup() {
    PageGroupBox = new QGroupBox(Q("ﾍﾟｰｼﾞ"), this);
    PageGroupBox->setObjectName("PageGroupBox");
    auto* g = new QGridLayout(PageGroupBox);
    g->setContentsMargins(4, 4, 4, 4);
    PageTimeGrid = new QTableWidget(0, 2, PageGroupBox);
    PageTimeGrid->setObjectName("PageTimeGrid");
    PageTimeGrid->setHorizontalHeaderLabels({Q("ﾍﾟｰｼﾞ"), Q("時間(秒)")});
    PageTimeGrid->verticalHeader()->hide();
    PageTimeGrid->verticalHeader()->setDefaultSectionSize(18);
    PageTimeGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    PageTimeGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    PageTimeGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    PageTimeGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PageTimeGrid->setTabKeyNavigation(false);
    SetHint(PageTimeGrid, "ﾍﾟｰｼﾞと時間 (pagetime)\\nｸﾘｯｸでﾍﾟｰｼﾞを選択、ﾀﾞﾌﾞﾙｸﾘｯｸかEnterでﾍﾟｰｼﾞ名を変更します。");
    // The selection also changes when RefreshControls rebuilds it. Without the Busy test that
    // would be taken for a click and could change the part's page.
    connect(PageTimeGrid, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!Busy()) PageTimeGridClick();
    });
    connect(PageTimeGrid, &QTableWidget::cellDoubleClicked, this, [this] { RenameCurrentPage(); });
    g->addWidget(PageTimeGrid, 0, 0, 1, 3);

    // Builds one line of label, edit field and scroll bar. The bar holds a position from 0 to
    // kTimeBarMax rather than a time, and TimeToBarPos and BarPosToTime convert between the two.
    // Its valueChanged signal also fires on setValue, hence the Busy test in the handler.
    auto timeRow = [&](int row, const char* label, QLineEdit*& edit, const char* name, QScrollBar*& bar,
                       const char* barName, const char* hint) {
        g->addWidget(new QLabel(Q(label), PageGroupBox), row, 0);
        edit = new QLineEdit(PageGroupBox);
        edit->setObjectName(name);
        edit->setMaximumWidth(80);
        SetHint(edit, hint);
        edit->installEventFilter(this);
        g->addWidget(edit, row, 1);
        bar = new QScrollBar(Qt::Horizontal, PageGroupBox);
        bar->setObjectName(barName);
        bar->setRange(0, kTimeBarMax);
        bar->setPageStep(10);
        SetHint(bar, hint);
        g->addWidget(bar, row, 2);
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
            if (!Busy()) TimeScrollBarChange(bar);
        });
    };
    timeRow(1, "選択ﾍﾟｰｼﾞ", PageTimeEdit, "PageTimeEdit", TimeScrollBar, "TimeScrollBar",
            "選択ﾍﾟｰｼﾞの時間(秒)\\n選択したﾍﾟｰｼﾞの合計時間です。↑↓で0.1秒(Ctrl:0.01秒 Shift:1秒)ずつ変わります。");
    timeRow(2, "全ﾍﾟｰｼﾞ", TotalPageTimeEdit, "TotalPageTimeEdit", TotalScrollBar, "TotalScrollBar",
            "全ﾍﾟｰｼﾞの時間(秒)\\n全ﾍﾟｰｼﾞの合計時間です。各ﾍﾟｰｼﾞの時間の比率を保って変わります。-1で停止ﾍﾟｰｼﾞになります。");
    connect(PageTimeEdit, &QLineEdit::editingFinished, this, [this] { PageTimeEditExit(); });
    connect(TotalPageTimeEdit, &QLineEdit::editingFinished, this, [this] { TotalPageTimeEditExit(); });

    // The three buttons share PageGroupBox as parent, which makes Qt treat them as exclusive.
    // CBoxClick doesn't look at which one was clicked but reads their checked states.
    auto radio = [&](QRadioButton*& b, const char* name, const char* caption, const char* hint) {
        b = new QRadioButton(Q(caption), PageGroupBox);
        b->setObjectName(name);
        SetHint(b, hint);
        connect(b, &QRadioButton::clicked, this, [this, b] { CBoxClick(b); });
    };
    radio(PageMode1RBtn, "PageMode1RBtn", "繰り返し動作 (0-1-2-0)", "繰り返し動作 (animmode 1)\\n最終ﾍﾟｰｼﾞの次は先頭ﾍﾟｰｼﾞへ戻ります。");
    radio(PageMode2RBtn, "PageMode2RBtn", "往復動作 (0-1-2-1-0)", "往復動作 (animmode 2)\\n最終ﾍﾟｰｼﾞで折り返します。");
    radio(PageMode3RBtn, "PageMode3RBtn", "最終ﾍﾟｰｼﾞまで動作 (0-1-2-2)", "最終ﾍﾟｰｼﾞまで動作 (animmode 3)\\n最終ﾍﾟｰｼﾞで止まります。");
    auto* modes = new QVBoxLayout();
    modes->setSpacing(0);
    for (QRadioButton* b : {PageMode1RBtn, PageMode2RBtn, PageMode3RBtn}) modes->addWidget(b);
    auto check = [&](QCheckBox*& box, const char* name, const char* caption, const char* hint) {
        box = new QCheckBox(Q(caption), PageGroupBox);
        box->setObjectName(name);
        SetHint(box, hint);
    };
    check(AutoZeroPageCBox, "AutoZeroPageCBox", "先頭ﾍﾟｰｼﾞへ", "先頭ﾍﾟｰｼﾞへ (autozeropage)\\nｱﾆﾒｰｼｮﾝの開始時に先頭ﾍﾟｰｼﾞへ戻ります。");
    check(IntPageCBox, "IntPageCBox", "こま送り", "こま送り (stepanim)\\nﾍﾟｰｼﾞの途中を表示せず、ﾍﾟｰｼﾞ単位で切り替えます。");
    for (QCheckBox* b : {AutoZeroPageCBox, IntPageCBox})
        connect(b, &QCheckBox::clicked, this, [this, b] { CBoxClick(b); });
    auto* options = new QHBoxLayout();
    options->addWidget(AutoZeroPageCBox);
    options->addWidget(IntPageCBox);
    DeletePageBtn = new QPushButton(Q("ﾍﾟｰｼﾞ削除"), PageGroupBox);
    DeletePageBtn->setObjectName("DeletePageBtn");
    DeletePageBtn->setAutoDefault(false);
    SetHint(DeletePageBtn, "ﾍﾟｰｼﾞ削除\\n選択したﾍﾟｰｼﾞを削除します。最後の1ﾍﾟｰｼﾞは残ります。");
    connect(DeletePageBtn, &QPushButton::clicked, this, [this] { DeletePageBtnClick(); });
    options->addWidget(DeletePageBtn);
    modes->addLayout(options);
    g->addLayout(modes, 3, 0, 1, 3);

    // The transition effect with its preview.
    auto* effect = new QGridLayout();
    AnimEffectCBox = new TListComboBox(PageGroupBox);
    AnimEffectCBox->setObjectName("AnimEffectCBox");
    // Index 0 means no effect. Effect mode m above 0 takes its parameter names from list m - 1 of
    // Transitions(), so this order has to match the lists there.
    for (const char* s : {"画像効果なし", "スクロール", "ワイプ（縦・横）", "ワイプ（丸・四角）", "合成・モザイク"})
        AnimEffectCBox->addItem(Q(s));
    SetHint(AnimEffectCBox, "画像効果 (animeffectmode)\\nﾍﾟｰｼﾞが切り替わる時の効果です。");
    AnimParamCBox = new TListComboBox(PageGroupBox);
    AnimParamCBox->setObjectName("AnimParamCBox");
    SetHint(AnimParamCBox, "効果の種類 (animeffectparam)\\n画像効果の向きや形です。");
    for (QComboBox* c : {static_cast<QComboBox*>(AnimEffectCBox), static_cast<QComboBox*>(AnimParamCBox)})
        connect(c, &QComboBox::activated, this, [this, c] { CBoxClick(c); });
    EffectAtPageCBox = new QCheckBox(Q("各ﾍﾟｰｼﾞごとに効果を設定"), PageGroupBox);
    EffectAtPageCBox->setObjectName("EffectAtPageCBox");
    SetHint(EffectAtPageCBox, "各ﾍﾟｰｼﾞごとに効果を設定\\nﾁｪｯｸするとﾍﾟｰｼﾞごとに別の画像効果を設定できます。");
    connect(EffectAtPageCBox, &QCheckBox::clicked, this, [this] { EffectAtPageCBoxClick(); });
    EffectTimeTrackBar = new QSlider(Qt::Vertical, PageGroupBox);
    EffectTimeTrackBar->setObjectName("EffectTimeTrackBar");
    EffectTimeTrackBar->setRange(0, kMaxEffectTime);
    // Qt puts the minimum of a vertical slider at the bottom. Inverting it puts 0 at the top,
    // beside the first label, and the maximum next to MAX.
    EffectTimeTrackBar->setInvertedAppearance(true);
    EffectTimeTrackBar->setTickPosition(QSlider::TicksRight);
    EffectTimeTrackBar->setTickInterval(4);
    EffectTimeTrackBar->setFixedHeight(kPreviewSize);
    SetHint(EffectTimeTrackBar, "効果時間 (animeffecttime)\\n画像効果の時間です。MAXはﾍﾟｰｼﾞの時間全体です。");
    connect(EffectTimeTrackBar, &QSlider::valueChanged, this, [this] {
        if (!Busy()) CBoxClick(EffectTimeTrackBar);
    });
    auto* labels = new QVBoxLayout();
    labels->setSpacing(0);
    labels->setContentsMargins(0, 0, 0, 0);
    // Five labels match the tick positions 0, 4, 8, 12 and 16 of the slider, from top to bottom.
    for (const char* s : {"0.0", "1.0", "2.0", "3.0", "MAX"}) {
        auto* l = new QLabel(Q(s), PageGroupBox);
        QFont f = l->font();
        f.setPixelSize(10);
        l->setFont(f);
        labels->addWidget(l);
    }
    AnimImage = new QLabel(PageGroupBox);
    AnimImage->setObjectName("AnimImage");
    AnimImage->setFixedSize(kPreviewSize, kPreviewSize);
    SetHint(AnimImage, "画像効果のﾌﾟﾚﾋﾞｭｰ\\nｸﾘｯｸすると画像効果を選べます。");
    AnimImage->installEventFilter(this);
    effect->addWidget(AnimEffectCBox, 0, 0, 1, 3);
    effect->addWidget(AnimParamCBox, 1, 0, 1, 3);
    effect->addWidget(EffectAtPageCBox, 2, 0, 1, 3);
    effect->addWidget(EffectTimeTrackBar, 0, 3, 3, 1);
    effect->addLayout(labels, 0, 4, 3, 1);
    effect->addWidget(AnimImage, 0, 5, 3, 1);
    g->addLayout(effect, 4, 0, 1, 3);
}

void TAnimEditF::BuildMouseGroup() {
    MouseGroupBox = new QGroupBox(Q("ﾏｳｽ操作"), this);
    MouseGroupBox->setObjectName("MouseGroupBox");
    auto* g = new QGridLayout(MouseGroupBox);
    g->setContentsMargins(4, 4, 4, 4);
    // For the three lists built with this helper, the item's position is the number stored in the
    // part's settings. Inserting or reordering entries would change the meaning of saved values.
    auto list = [&](TListComboBox*& c, const char* name, std::initializer_list<const char*> items, const char* hint) {
        c = new TListComboBox(MouseGroupBox);
        c->setObjectName(name);
        for (const char* s : items) c->addItem(Q(s));
        SetHint(c, hint);
        connect(c, &QComboBox::activated, this, [this, c] { CBoxClick(c); });
    };
    list(MouseDragCBox, "MouseDragCBox",
         {"ﾄﾞﾗｯｸﾞでの移動は行わない", "ﾄﾞﾗｯｸﾞで部品を移動", "ﾄﾞﾗｯｸﾞで部品を移動・回転", "ﾄﾞﾗｯｸﾞで部品を移動・変形",
          "ﾄﾞﾗｯｸﾞで移動・変形・回転"},
         "ﾄﾞﾗｯｸﾞ操作 (mousedragmode)\\n実行中にﾄﾞﾗｯｸﾞした時の動作です。");
    list(AnimTypeCBox, "AnimTypeCBox",
         {"何も行わない", "ｸﾘｯｸで次へ/長押しで実行", "押している間だけ次ﾍﾟｰｼﾞへ", "ｸﾘｯｸで実行(指定回数)", "ｸﾘｯｸで実行/停止",
          "押している間だけ実行", "ｸﾘｯｸでｳｨﾝﾄﾞｳを開く", "@MouseClick等を通知"},
         "ｸﾘｯｸ操作 (mousemode)\\n部品をｸﾘｯｸした時の動作です。");
    list(PAnimTypeCBox, "PAnimTypeCBox",
         {"何も行わない", "ｸﾘｯｸで指定ﾍﾟｰｼﾞへ", "ｸﾘｯｸで実行(親の指定回数)", "ｸﾘｯｸで実行/停止", "ｸﾘｯｸで停止",
          "ﾄﾞﾗｯｸﾞで移動しﾍﾟｰｼﾞ変更", "ﾄﾞﾗｯｸﾞで回転しﾍﾟｰｼﾞ変更", "ｸﾘｯｸで親のｳｨﾝﾄﾞｳを開く", "ｸﾘｯｸで親のｳｨﾝﾄﾞｳを閉じる"},
         "親部品の操作 (mouseparentmode)\\nこの部品をｸﾘｯｸした時に親部品が行う動作です。");
    JumpPageCBox = new TDropDownComboBox(MouseGroupBox);
    JumpPageCBox->setObjectName("JumpPageCBox");
    JumpPageCBox->setMaxVisibleItems(20);
    SetHint(JumpPageCBox, "ｼﾞｬﾝﾌﾟ先 (mousejumppage)\\nｸﾘｯｸで指定ﾍﾟｰｼﾞへ進む時の親部品のﾍﾟｰｼﾞです。");
    // The closed box holds a single item for the current value. The full list is built just before
    // the popup opens, so it shows the parent's pages and their names as they are then.
    JumpPageCBox->OnDropDown = [this] { JumpPageCBoxDropDown(); };
    connect(JumpPageCBox, &QComboBox::activated, this, [this] { CBoxClick(JumpPageCBox); });
    NextPageAtCursorCBox = new QCheckBox(Q("ﾏｳｽ通過時に次ﾍﾟｰｼﾞを表示"), MouseGroupBox);
    NextPageAtCursorCBox->setObjectName("NextPageAtCursorCBox");
    SetHint(NextPageAtCursorCBox, "ﾏｳｽ通過時に次ﾍﾟｰｼﾞを表示 (mouseoveranim)\\nﾏｳｽが部品の上を通ると次のﾍﾟｰｼﾞを表示します。");
    connect(NextPageAtCursorCBox, &QCheckBox::clicked, this, [this] { CBoxClick(NextPageAtCursorCBox); });
    g->addWidget(new QLabel(Q("ﾄﾞﾗｯｸﾞ"), MouseGroupBox), 0, 0);
    g->addWidget(MouseDragCBox, 0, 1);
    g->addWidget(NextPageAtCursorCBox, 1, 0, 1, 2);
    g->addWidget(new QLabel(Q("ｸﾘｯｸ"), MouseGroupBox), 2, 0);
    g->addWidget(AnimTypeCBox, 2, 1);
    g->addWidget(new QLabel(Q("親部品"), MouseGroupBox), 3, 0);
    g->addWidget(PAnimTypeCBox, 3, 1);
    g->addWidget(new QLabel(Q("ｼﾞｬﾝﾌﾟ先"), MouseGroupBox), 4, 0);
    g->addWidget(JumpPageCBox, 4, 1);
}

// ---------------------------------------------------------------------------------------------
// Target and refresh

void TAnimEditF::SetTargetObj(TObj* part) {
    // While the program is running, a null part selects the root object. Choosing the part that is
    // already the target returns without a refresh; a new one forces all fields to be rewritten,
    // even a focused one.
    if (!part && App().IsRunning) part = SimState().RootObj;
    if (part == Target()) return;
    TargetObj = TObjWatch(part);
    RefreshControls(part, true);
}

void TAnimEditF::ShowModal(TObj* part) { ShowModalUntilHidden([this, part] { SetTargetObj(part); }); }

// Gives the first and last row that an action applies to. The grid allows one contiguous range, so
// the first range is the whole selection. With nothing selected, the current row is used, or the
// part's PageIndex if there is no current row. ClipPageRows then fits the rows to the part, and on
// false callers must not use top and bottom.
bool TAnimEditF::SelectedRows(int& top, int& bottom) const {
    TObj* part = Target();
    if (!part) return false;
    const QList<QTableWidgetSelectionRange> ranges = PageTimeGrid->selectedRanges();
    if (ranges.isEmpty()) {
        top = bottom = PageTimeGrid->currentRow() >= 0 ? PageTimeGrid->currentRow() : part->PageIndex;
    } else {
        top = ranges.front().topRow();
        bottom = ranges.front().bottomRow();
    }
    return ClipPageRows(part, top, bottom);
}

// Copies the part's state into the widgets and does nothing unless the program is running. Without
// a part the three groups are hidden. Force also overwrites the text fields and time bars that
// have the focus.
void TAnimEditF::RefreshControls(TObj* part, bool force) {
    if (!App().IsRunning) return;
    // Keeps the slider, scroll bar and grid signals raised by the writes below from being handled
    // as user input.
    TBusy busy(*this);
    if (!part) {
        setWindowTitle(Q("ｱﾆﾒｰｼｮﾝ設定 -"));
        for (QGroupBox* b : {StartGroupBox, PageGroupBox, MouseGroupBox}) b->hide();
        return;
    }
    const TObjSettings& s = part->Settings;
    const int pages = TObj::PageCount(part);
    setWindowTitle(Q("ｱﾆﾒｰｼｮﾝ設定 - " + TObj::GetRelPathName(part)));
    DeletePageBtn->setEnabled(pages > 1);
    for (QGroupBox* b : {StartGroupBox, PageGroupBox, MouseGroupBox}) b->show();
    SetChecked(AnimRunStatusCBox, s.Playing != 0);

    // Parts with kfLiveControl keep their page settings and the drag mode, while the start, wait
    // and click settings are disabled.
    const bool control = KindHas(part, kfLiveControl);
    for (QWidget* w : std::initializer_list<QWidget*>{StartAnimCBox, AutoAnimCBox, LoopCountComboBox, Time1Edit,
                                                      Time1UpDown, Time2Edit, Time2UpDown, AnimTypeCBox, PAnimTypeCBox,
                                                      JumpPageCBox, NextPageAtCursorCBox})
        w->setEnabled(!control);

    SetChecked(StartAnimCBox, s.DispAnim != 0);
    SetChecked(AutoAnimCBox, s.LoopAnim != 0);
    SetChecked(AutoZeroPageCBox, s.AutoZeroPage != 0);
    SetChecked(IntPageCBox, s.StepAnim != 0);
    SetChecked(NextPageAtCursorCBox, s.MouseOverAnim());
    // Counts above 15 have no fixed item, so one extra item at index 16 shows them. A count of 20
    // adds "20回" there, and CBoxClick later reads the number back from that text. Once the count
    // is 15 or less, the extra item is removed.
    if (s.AnimCount > 15) {
        const QString extra = QString::number(s.AnimCount) + Q("回");
        if (LoopCountComboBox->count() < 17) LoopCountComboBox->addItem(extra);
        else LoopCountComboBox->setItemText(16, extra);
        SetIndex(LoopCountComboBox, 16);
    } else {
        while (LoopCountComboBox->count() > 16) LoopCountComboBox->removeItem(16);
        SetIndex(LoopCountComboBox, s.AnimCount);
    }
    SetText(Time1Edit, WaitText(s.AnimMinWaitTime), force);
    SetText(Time2Edit, WaitText(s.AnimMaxWaitTime), force);
    // A stored mode beyond the end of a list is shown as its last item; the part keeps its value.
    SetIndex(MouseDragCBox, std::min(s.MouseDragMode(), MouseDragCBox->count() - 1));
    SetIndex(AnimTypeCBox, std::min(s.MouseMode(), AnimTypeCBox->count() - 1));
    SetIndex(PAnimTypeCBox, std::min(s.MouseParentMode(), PAnimTypeCBox->count() - 1));

    // The page grid.
    if (PageTimeGrid->rowCount() != pages) PageTimeGrid->setRowCount(pages);
    // A cell is written only when its text differs, so the refresh that runs on each timer tick
    // leaves an unchanged grid alone. Items are created the first time a row is seen.
    for (int i = 0; i < pages; ++i) {
        const QString cells[2] = {Q(std::to_string(i) + ":" + part->Pages[size_t(i)].Name),
                                  Q(FormatPageTime(TObj::GetPageTime(part, i)))};
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* item = PageTimeGrid->item(i, c);
            if (!item) PageTimeGrid->setItem(i, c, new QTableWidgetItem(cells[c]));
            else if (item->text() != cells[c]) item->setText(cells[c]);
        }
    }
    const int64_t total = PartTotalTime(part);
    SetText(TotalPageTimeEdit, FormatPageTime(total), force);
    if (force || !TotalScrollBar->hasFocus()) TotalScrollBar->setValue(TimeToBarPos(total));
    if (pages > 0) {
        const int page = std::clamp(int(part->PageIndex), 0, pages - 1);
        int top = -1, bottom = -1;
        const QList<QTableWidgetSelectionRange> ranges = PageTimeGrid->selectedRanges();
        if (!ranges.isEmpty()) top = ranges.front().topRow(), bottom = ranges.front().bottomRow();
        // Scrolls when the selection doesn't start at the part's page and that page lies outside
        // the seven rows from the first visible one. The page then becomes the seventh row: with
        // row 0 on top and page 9 current, row 3 moves to the top.
        if (top != page) {
            const int first = PageTimeGrid->rowAt(0);
            if (first < 0 || page < first || page > first + 6)
                PageTimeGrid->scrollToItem(PageTimeGrid->item(std::max(page - 6, 0), 0),
                                           QAbstractItemView::PositionAtTop);
        }
        // A selection that starts at the current page is kept, cut to the pages that exist.
        // Otherwise it shrinks to the current page. With rows 1 to 3 selected, page 1 keeps all
        // three, while a move to page 4 selects row 4 alone.
        if (top == CurrentPage(part)) {
            bottom = std::min(bottom, pages - 1);
        } else {
            top = bottom = page;
        }
        // NoUpdate moves the current cell without touching the selection, and the range is then
        // set over both columns. A plain setCurrentCell would select by its own rules.
        PageTimeGrid->clearSelection();
        PageTimeGrid->setCurrentCell(top, 0, QItemSelectionModel::NoUpdate);
        PageTimeGrid->setRangeSelected(QTableWidgetSelectionRange(top, 0, bottom, 1), true);
    }
    ShowSelectedTime(force);

    // Jump target: one item for the current value.
    const QString jump = Q(JumpItem(s.MouseJumpPage, part->Parent, false));
    // Shrinks the box back to one item, also after the popup has filled it with the full list.
    // From then on the item's index says nothing about the value.
    if (JumpPageCBox->count() != 1 || JumpPageCBox->itemText(0) != jump) {
        JumpPageCBox->clear();
        JumpPageCBox->addItem(jump);
    }

    // The mode is read as a signed byte and its sign is ignored for display: -2 checks the second
    // button and 0 the first. A size above 3 is replaced by 1 in the part itself, so a refresh can
    // change the settings here.
    if (std::abs(int(int8_t(part->Settings.AnimMode))) > 3) part->Settings.AnimMode = 1;
    QRadioButton* modes[3] = {PageMode1RBtn, PageMode2RBtn, PageMode3RBtn};
    const int mode = std::clamp(std::abs(int(int8_t(part->Settings.AnimMode))), 1, 3);
    if (!modes[mode - 1]->isChecked()) modes[mode - 1]->setChecked(true);

    // The effect.
    const uint32_t word = part->Settings.EffectWord;
    if (EffectTimeTrackBar->value() != AnimEffectTime(word))
        EffectTimeTrackBar->setValue(std::min(AnimEffectTime(word), kMaxEffectTime));
    SetIndex(AnimEffectCBox, std::min(AnimEffectMode(word), AnimEffectCBox->count() - 1));
    SetChecked(EffectAtPageCBox, !part->EffectWords.empty());
    QStringList params;
    // Mode 1 uses list 0, and so on. No effect, a missing list or an empty one leaves a single
    // item that says there is none.
    if (const std::vector<std::string>* list = AnimEffectMode(word) > 0 ? Transitions().GetParamList(AnimEffectMode(word) - 1) : nullptr)
        for (const std::string& p : *list) params << Q(p);
    if (params.isEmpty()) params << Q("なし");
    QStringList shown;
    for (int i = 0; i < AnimParamCBox->count(); ++i) shown << AnimParamCBox->itemText(i);
    if (shown != params) {
        AnimParamCBox->clear();
        AnimParamCBox->addItems(params);
    }
    // After a change of effect, the old parameter may not exist in the new list. Bits 8 to 15 of
    // the word are then cleared in the part and the first item is shown: 0x020910 becomes
    // 0x020010, with the other bytes kept.
    if (AnimEffectParam(word) < AnimParamCBox->count()) {
        SetIndex(AnimParamCBox, AnimEffectParam(word));
    } else {
        part->Settings.EffectWord = word & ~0xFF00u;
        SetIndex(AnimParamCBox, 0);
    }
}

// Shows the summed time of the selected pages in the field and on the bar. RefreshControls calls
// this while it holds a TBusy of its own, so the guard here must nest and not end the outer one.
void TAnimEditF::ShowSelectedTime(bool force) {
    TObj* part = Target();
    int top = 0, bottom = 0;
    if (!part || !SelectedRows(top, bottom)) return;
    TBusy busy(*this);
    const int sum = SelectedPagesTime(part, top, bottom);
    SetText(PageTimeEdit, SelectedTimeText(sum), force);
    if (force || !TimeScrollBar->hasFocus()) TimeScrollBar->setValue(TimeToBarPos(sum));
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TAnimEditF::CBoxClick(QObject* sender) {
    // Common handler for the check boxes, lists, radio buttons and effect slider. It stores the
    // sender's value, updates the page mode, starts or stops the animation if needed and then
    // refreshes the window.
    TObj* part = Target();
    if (Busy() || !part) return;
    // Changing the page or starting and stopping the animation may end the part. The watch is
    // tested after such calls, before part or s is used again.
    TObjWatch alive(part);
    {
        TBusy busy(*this);
        TObjSettings& s = part->Settings;
        // The sender decides which setting is written. The radio buttons and the run box have no
        // branch here because they are handled further down.
        if (sender == StartAnimCBox) s.DispAnim = StartAnimCBox->isChecked();
        else if (sender == AutoAnimCBox) s.LoopAnim = AutoAnimCBox->isChecked();
        else if (sender == AutoZeroPageCBox) s.AutoZeroPage = AutoZeroPageCBox->isChecked();
        else if (sender == IntPageCBox) {
            s.StepAnim = IntPageCBox->isChecked();
            // Step mode shows whole pages, so a position between two pages drops to the lower one:
            // 2.6 becomes 2.
            if (s.StepAnim) TObj::SetPageNo(part, std::floor(part->PagePos));
        } else if (sender == LoopCountComboBox) {
            // Up to index 15 the index is the count. Index 16 is the extra item, so its number is
            // taken from the text: "20回" gives 20.
            const int i = LoopCountComboBox->currentIndex();
            TObj::SetAnimCount(part, i <= 15 ? i : int(LeadingDecimal(S(LoopCountComboBox->currentText()))));
        } else if (sender == MouseDragCBox) s.SetMouseDragMode(MouseDragCBox->currentIndex());
        else if (sender == NextPageAtCursorCBox)
            s.MouseDragModes = uint8_t((s.MouseDragModes & ~0x10) | (NextPageAtCursorCBox->isChecked() ? 0x10 : 0));
        else if (sender == AnimTypeCBox) s.SetMouseMode(AnimTypeCBox->currentIndex());
        else if (sender == PAnimTypeCBox) s.SetMouseParentMode(PAnimTypeCBox->currentIndex());
        else if (sender == JumpPageCBox) s.MouseJumpPage = int16_t(JumpPageCBox->currentIndex() - 4);
        else if (sender == EffectTimeTrackBar) SetEffectByte(part, 0, EffectTimeTrackBar->value());
        else if (sender == AnimParamCBox) SetEffectByte(part, 1, AnimParamCBox->currentIndex());
        else if (sender == AnimEffectCBox) {
            const int mode = AnimEffectCBox->currentIndex();
            SetEffectByte(part, 2, mode);
            // With a time of 0 a newly chosen effect would have no duration, so it gets the
            // longest one. A time that is already set is kept.
            if (mode != 0 && AnimEffectTime(s.EffectWord) == 0) SetEffectByte(part, 0, kMaxEffectTime);
        }
        if (!alive.Alive()) return;
        // Written on each pass whoever the sender is. This stores a click on a radio button, and
        // for other senders it stores the mode the buttons already show.
        s.AnimMode = PageMode3RBtn->isChecked() ? 3 : PageMode2RBtn->isChecked() ? 2 : 1;

        if (App().IsRunning) {
            bool decide = sender == AnimRunStatusCBox;
            // Changing a start option also decides whether the animation should run now. With
            // start on display set, it runs if bit 0x10 of SettingsFlags is set; without it, the
            // loop option decides. The run box is set to the outcome and then handled below as if
            // it had been clicked.
            if (sender == StartAnimCBox || sender == AutoAnimCBox) {
                const bool inView = (s.SettingsFlags & 0x10) != 0;
                AnimRunStatusCBox->setChecked(s.DispAnim ? inView : s.LoopAnim != 0);
                decide = true;
            }
            // Acts only when the box and the part disagree, so an animation that is already
            // running isn't started again.
            if (decide && AnimRunStatusCBox->isChecked() != (s.Playing != 0)) {
                if (AnimRunStatusCBox->isChecked()) {
                    SimMain().PlayObj(part, s.AnimCount, 0);
                } else {
                    // Stopping can leave the part between two pages, so it is then set to the
                    // whole page: 1.4 becomes 1. The part is checked first because StopObj may
                    // have ended it.
                    SimMain().StopObj(part);
                    if (alive.Alive()) TObj::SetPageNo(part, std::trunc(part->PagePos));
                }
            }
        }
        if (!alive.Alive()) return;
        TObj::MarkChanged(part);
    }
    Refresh(false);
    MainForm().UpdateIfRunning();
}

void TAnimEditF::PageTimeGridClick() {
    TObj* part = Target();
    int top = 0, bottom = 0;
    if (!part || !SelectedRows(top, bottom)) return;
    {
        TBusy busy(*this);
        // Selects the clipped rows across both columns. The signal this may raise returns to this
        // method's connection and is ignored while busy.
        PageTimeGrid->setRangeSelected(QTableWidgetSelectionRange(top, 0, bottom, 1), true);
    }
    // The first selected row becomes the part's page. Extending the selection downwards leaves the
    // page as it is and updates the time shown.
    if (top != part->PageIndex) {
        TObjWatch alive(part);
        TObj::SetPageNo(part, top);
        if (!alive.Alive()) return;
        TObj::MarkChanged(part);
        // If the part did not end up on the requested page, a forced refresh moves the grid back
        // to where the part really is.
        if (int(std::trunc(part->PagePos)) != top) Refresh(true);
    }
    ShowSelectedTime(false);
}

// Asks for a new name for the current page, with the run held while the dialog is open. The two
// HoldRunForDialog calls must stay paired, so nothing may return between them.
void TAnimEditF::RenameCurrentPage() {
    TObj* part = Target();
    if (!part || TObj::PageCount(part) == 0) return;
    const int page = CurrentPage(part);
    const std::string caption = "ﾍﾟｰｼﾞ名の入力 - " + part->Name + " (" + std::to_string(part->PageIndex) + "/" +
                                std::to_string(TObj::PageCount(part)) + ")";
    const std::string old = part->Pages[size_t(page)].Name;
    TObjWatch alive(part);
    HoldRunForDialog(true);
    const std::string name = InputTextDialog(caption, old, 0);
    HoldRunForDialog(false);
    // The part may have gone or lost pages while the dialog was open, and the page number was
    // taken before it. Without this test the write below could go past the end of Pages.
    if (!alive.Alive() || page >= TObj::PageCount(part)) return;
    if (name != old) {
        part->Pages[size_t(page)].Name = name;
        TObj::MarkChanged(part);
        TObj::PublishPageName(part, nullptr);
    }
    Refresh(true);
}

// Common last step after the selected pages' time has changed. The forced ShowSelectedTime
// rewrites the time field even while it has the focus, which the unforced refresh after it would
// not do.
void TAnimEditF::PageTimesEdited() {
    TObj* part = Target();
    if (!part) return;
    CompactPageTimes(part);
    ShowSelectedTime(true);
    Refresh(false);
}

// Takes the typed text as the total for all selected rows and lets ScaleSelectedPages apply it to
// them.
void TAnimEditF::PageTimeEditExit() {
    TObj* part = Target();
    int top = 0, bottom = 0;
    if (Busy() || !part || !SelectedRows(top, bottom)) return;
    ScaleSelectedPages(part, top, bottom, ParsePageTime(S(PageTimeEdit->text())));
    PageTimesEdited();
}

// The step is in milliseconds and starts from the text in the field, so a number typed but not yet
// confirmed counts. The text is selected again at the end because the refresh has replaced it.
void TAnimEditF::StepSelectedTime(int step) {
    TObj* part = Target();
    int top = 0, bottom = 0;
    if (!part || !SelectedRows(top, bottom)) return;
    StepSelectedPages(part, top, bottom, ParsePageTime(S(PageTimeEdit->text())), step);
    PageTimesEdited();
    PageTimeEdit->selectAll();
}

// Applies the typed total to all pages. The forced refresh then replaces the typed text with the
// total the part really has.
void TAnimEditF::TotalPageTimeEditExit() {
    TObj* part = Target();
    if (Busy() || !part) return;
    SetTotalPageTime(part, ParsePageTime(S(TotalPageTimeEdit->text())));
    CompactPageTimes(part);
    ShowSelectedTime(true);
    Refresh(true);
}

void TAnimEditF::TimeScrollBarChange(QScrollBar* bar) {
    TObj* part = Target();
    if (Busy() || !part) return;
    const int ms = BarPosToTime(bar->value());
    if (bar == TimeScrollBar) {
        int top = 0, bottom = 0;
        if (!SelectedRows(top, bottom)) return;
        // Compares bar positions, not times. If the bar already stands where the present sum puts
        // it, the page times stay exactly as they are.
        if (bar->value() != TimeToBarPos(SelectedPagesTime(part, top, bottom))) {
            ScaleSelectedPages(part, top, bottom, ms);
            // Puts the new sum into the edit field before PageTimeEditExit reads that field. In
            // the reverse order the old text would be applied and undo the move of the bar.
            ShowSelectedTime(true);
            PageTimeEditExit();
        }
    } else {
        // At the left end all page times are set to zero before the total is applied, so no
        // earlier time remains.
        if (bar->value() == 0)
            for (int32_t& t : part->PageTimes) t = 0;
        {
            // The total goes through the text field, so moving the bar and typing share one path:
            // 1500 ms becomes "1.5", which TotalPageTimeEditExit parses. The guard ends before
            // that call, which would otherwise return at once.
            TBusy busy(*this);
            TotalPageTimeEdit->setText(QString::number(ms / 1000.0, 'g', 15));
        }
        TotalPageTimeEditExit();
    }
    CompactPageTimes(part);
}

// Stores one of the two wait times from its field. The forced refresh then shows the stored value
// in place of the typed text.
void TAnimEditF::EditExit(QLineEdit* edit) {
    TObj* part = Target();
    if (Busy() || !part) return;
    const int ms = WaitTimeFromText(S(edit->text()));
    // The settings hold the wait in 16 bits, so WaitTimeFromText has to deliver 0 to 65535 ms, at
    // most 65.535 seconds.
    if (edit == Time1Edit) part->Settings.AnimMinWaitTime = uint16_t(ms);
    else if (edit == Time2Edit) part->Settings.AnimMaxWaitTime = uint16_t(ms);
    Refresh(true);
}

// Changes a wait time by 0.1 second, by 0.01 with Ctrl or by 1 with Shift; Ctrl wins if both are
// held. The new text is stored through EditExit, just like typed input.
void TAnimEditF::StepWaitEdit(QLineEdit* edit, int direction, Qt::KeyboardModifiers modifiers) {
    if (!Target() || !edit->isEnabled()) return;
    const double step = modifiers & Qt::ControlModifier ? 0.01 : modifiers & Qt::ShiftModifier ? 1.0 : 0.1;
    const double v = StepWaitTime(LeadingDecimal(S(edit->text())), direction * step);
    // Hundredths, except at the limit, which has a thousandth.
    char buf[32];
    // The tolerance is needed because decimals are inexact in binary: 0.29 * 100 comes out
    // slightly below 29 but must count as whole. A value of 65.535 gives 6553.5, which is not
    // whole, and keeps its third decimal.
    const double hundredths = v * 100;
    std::snprintf(buf, sizeof buf, std::fabs(hundredths - std::round(hundredths)) < 1e-6 ? "%7.2f" : "%7.3f", v);
    edit->setText(Q(buf));
    EditExit(edit);
    edit->selectAll();
}

// Fills the list with the four relative jumps followed by the parent's pages, or by page 0 if
// there is no parent.
void TAnimEditF::JumpPageCBoxDropDown() {
    TObj* part = Target();
    if (!part) return;
    TBusy busy(*this);
    const int value = part->Settings.MouseJumpPage;
    JumpPageCBox->clear();
    for (int v = -4; v < 0; ++v) JumpPageCBox->addItem(Q(JumpItem(v, part->Parent, true)));
    const int pages = part->Parent ? TObj::PageCount(part->Parent) : 1;
    // A stored page beyond the parent's last one still gets an entry. With 3 pages and a value of
    // 5 the list runs from 0 to 5, with 3 to 5 in brackets.
    const int n = std::max(pages, value + 1);
    for (int i = 0; i < n; ++i) JumpPageCBox->addItem(Q(JumpItem(i, part->Parent, true)));
    // The index is the value plus 4 because the list starts at -4, so -2 is index 2 and page 5 is
    // index 9. CBoxClick subtracts the same 4, and the two must change together.
    JumpPageCBox->setCurrentIndex(std::clamp(value + 4, 0, JumpPageCBox->count() - 1));
}

// Switches between one effect for the part and a separate one for its pages. RefreshControls sets
// the box from whether EffectWords is empty, so it shows what the part really holds.
void TAnimEditF::EffectAtPageCBoxClick() {
    TObj* part = Target();
    if (Busy() || !part) return;
    SetPerPageEffects(part, EffectAtPageCBox->isChecked());
    TObj::MarkChanged(part);
    Refresh(false);
}

// The second copy gives the image pixels of its own, so the pixmap doesn't depend on the local
// frame, which is gone when this returns.
void TAnimEditF::ShowPreviewFrame(const TImg& frame) {
    TImg copy(frame);
    AnimImage->setPixmap(QPixmap::fromImage(AsQImage(copy).copy()));
}

// Runs every 200 ms while the window is active. InPreviewTick stops a tick from starting inside
// another one, and ticks are skipped while progress is shown.
void TAnimEditF::AnimTimerTimer() {
    TObj* part = Target();
    if (!part || InPreviewTick || IsProgressShown()) return;
    InPreviewTick = true;
    // Picks up changes made to the part elsewhere, such as its page or run state. The target is
    // fetched again afterwards instead of reusing part.
    if (App().IsRunning) Refresh(false);
    if (TObj* p = Target()) {
        const uint32_t word = p->Settings.EffectWord;
        const int time = AnimEffectTime(word);
        if (time == 0) {
            PreviewPhase = 0;
            PreviewFrame = PreviewFrom;
        } else {
            // The phase runs from 0 to 2: the first half goes from PreviewFrom to PreviewTo and
            // the second half goes back. At exactly 2 the end of the way back is still drawn, and
            // the wrap happens after that.
            if (PreviewPhase > 2) PreviewPhase -= 2;
            PreviewFrame = PreviewPhase < 1 ? PreviewFrom : PreviewTo;
            // DrawTransition gets pointers to copies, so the two source pictures stay unchanged
            // for the next tick.
            TImg next(PreviewPhase < 1 ? PreviewTo : PreviewFrom);
            Transitions().DrawTransition(&PreviewFrame, &next, word, PreviewPhase < 1 ? PreviewPhase : PreviewPhase - 1, 2);
            // At 200 ms a tick, one transition lasts time / 4 seconds. A time of 4 adds 0.2 per
            // tick and takes 5 ticks, or 1 second, which agrees with the slider's 1.0 label. Time
            // is not zero here, so the division is valid.
            PreviewPhase += 0.8 / time;
        }
        ShowPreviewFrame(PreviewFrame);
    }
    InPreviewTick = false;
}

// The button just posts a command and deletes nothing itself. The work is done by
// DeleteSelectedPages.
void TAnimEditF::DeletePageBtnClick() {
    if (Target()) MainForm().PostCommand(mcDeleteAnimPages, nullptr, 0);
}

// Deletes the selected rows while showing progress. InDelete and the disabled window keep a second
// deletion from starting before this one ends, so both must be reset on the way out.
void TAnimEditF::DeleteSelectedPages() {
    TObj* part = Target();
    int top = 0, bottom = 0;
    if (InDelete || !part || !SelectedRows(top, bottom)) return;
    InDelete = true;
    setEnabled(false);
    DeletePageBtn->setEnabled(false);
    {
        // Covers the whole deletion, including the progress text, and ends with this block, before
        // the window is enabled again.
        TMessagePumpBlock block;
        ShowProgressText(kDeleteProgress, false);
        ::DeleteSelectedPages(part, top, bottom, [](int percent) { ShowProgress(kDeleteProgress, percent); });
        ShowProgressText("", false);
    }
    // Fetches the target again because the part may be gone after the deletion. One remaining page
    // keeps the button disabled.
    if (TObj* p = Target()) DeletePageBtn->setEnabled(TObj::PageCount(p) > 1);
    setEnabled(true);
    InDelete = false;
    MainForm().UpdateIfRunning();
    Refresh(true);
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse and window events

// The keys a control uses itself stay with it; the others reach the board.
bool TAnimEditF::ForwardsKey(QObject* control, const QKeyEvent& e) {
    const int key = e.key();
    const bool chord = e.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const bool function = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // In a text field plain typing stays, while function keys and most Ctrl or Alt combinations go
    // on. Ctrl+Up and Ctrl+Down stay because they change the time in fine steps.
    if (qobject_cast<QLineEdit*>(control)) return (chord && key != Qt::Key_Up && key != Qt::Key_Down) || function;
    // The grid keeps the keys for moving, renaming and changing focus, whatever modifiers are
    // held. Letters and other keys go on to the board.
    if (control == PageTimeGrid) {
        switch (key) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home:
        case Qt::Key_End: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab:
            return false;
        default:
            return true;
        }
    }
    // Other controls keep Tab, Backtab and Space, so the focus can move and a box can be toggled.
    // Arrow keys on a list or slider go to the board.
    return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Space;
}

// Handles the keys that have a special meaning in the grid and the four time fields. True means
// the key has been used up.
bool TAnimEditF::ControlKey(QObject* control, QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (control == PageTimeGrid && enter) {
        RenameCurrentPage();
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit || (edit != PageTimeEdit && edit != TotalPageTimeEdit && edit != Time1Edit && edit != Time2Edit))
        return false;
    // Escape drops what was typed: the forced refresh writes the stored value back, even into the
    // focused field.
    if (key == Qt::Key_Escape) {
        Refresh(true);
        edit->selectAll();
        return true;
    }
    // Enter applies the value but leaves the focus in the field, with its text selected for the
    // next entry.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (edit == PageTimeEdit) PageTimeEditExit();
        else if (edit == TotalPageTimeEdit) TotalPageTimeEditExit();
        else EditExit(edit);
        edit->selectAll();
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int dir = key == Qt::Key_Up ? 1 : -1;
        // Steps are in milliseconds here: 100, or 10 with Ctrl and 1000 with Shift. Up and Down in
        // the total field do nothing, but still count as handled.
        if (edit == PageTimeEdit) {
            const int step = e->modifiers() & Qt::ControlModifier ? 10 : e->modifiers() & Qt::ShiftModifier ? 1000 : 100;
            StepSelectedTime(dir * step);
        } else if (edit != TotalPageTimeEdit) {
            StepWaitEdit(edit, dir, e->modifiers());
        }
        return true;
    }
    return false;
}

// A mouse release in a watched text field selects its text, and one on the preview moves the focus
// to the effect list. The event is still passed on to the base class.
bool TAnimEditF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->selectAll();
        else if (watched == AnimImage) AnimEffectCBox->setFocus();
    }
    return TInspectorWindow::eventFilter(watched, e);
}

bool TAnimEditF::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        AnimTimer->start();
    } else if (e->type() == QEvent::WindowDeactivate) {
        // A time field being typed in keeps what was typed.
        if (QWidget* f = focusWidget()) {
            // Applies the typed value with the same method as Enter, before the focus is cleared
            // and the timer stops.
            if (f == Time1Edit || f == Time2Edit) EditExit(static_cast<QLineEdit*>(f));
            else if (f == PageTimeEdit) PageTimeEditExit();
            else if (f == TotalPageTimeEdit) TotalPageTimeEditExit();
            // Without this the field would get the focus back when the window is next activated,
            // and unforced refreshes would keep skipping it.
            f->clearFocus();
        }
        AnimTimer->stop();
    }
    return TInspectorWindow::event(e);
}

void TAnimEditF::showEvent(QShowEvent* e) {
    TInspectorWindow::showEvent(e);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. The window then keeps its place, and its focus isn't moved.
    if (e->spontaneous()) return;
    PlaceNearCursor();
    raise();
    CloseBtn->show();
    DeletePageBtn->show();
    Refresh(true);
    PageTimeGrid->setFocus();
}

void TAnimEditF::hideEvent(QHideEvent* e) {
    TInspectorWindow::hideEvent(e);
    if (e->spontaneous()) return;
    AnimTimer->stop();
    // Forgetting the target makes SetTargetObj see the same part as new the next time, so its
    // early return doesn't skip the refresh.
    TargetObj = TObjWatch();
}

// Returns null until CreateAnimEditF has been called, and again after DestroyAnimEditF.
TAnimEditF* AnimEditF() { return gAnimEditF; }

// Creates the window on the first call and returns the same one afterwards.
TAnimEditF* CreateAnimEditF() {
    if (!gAnimEditF) gAnimEditF = new TAnimEditF();
    return gAnimEditF;
}

// Does no harm when there is no window, since deleting null has no effect. A later CreateAnimEditF
// builds a new one.
void DestroyAnimEditF() {
    delete gAnimEditF;
    gAnimEditF = nullptr;
}
