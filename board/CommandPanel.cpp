#include "board/CommandPanel.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "board/AuxPanel.h"
#include "board/BoardUndo.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

constexpr uint32_t kOptAddPagesUnasked = 0x10;

// One colour swatch of the pen panel: a filled square that reports presses and releases.
class TSwatch : public QWidget {
  public:
    TSwatch(TQVExePanelF& panel, int index, QWidget* parent) : QWidget(parent), Panel(panel), Index(index) {
        setFixedSize(22, 22);
        const uint32_t c = SwatchColour(index / 8, index % 8);
        Colour = QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        setToolTip(QString::fromUtf8("ﾍﾟﾝやﾊﾞｹﾂの色\nクリックした色がペンやバケツの色になります。"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(1, 1, -1, -1), Colour);
        p.setPen(Qt::gray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            e->ignore(); // the panel's mouse check closes on the right button
            return;
        }
        Panel.Shape1MouseDown(Index, e->button());
    }
    void mouseReleaseEvent(QMouseEvent* e) override { Panel.Shape1MouseUp(Index, e->button()); }

  private:
    TQVExePanelF& Panel;
    int Index;
    QColor Colour;
};

// The current-colour indicator: a smaller rounded square with a thick frame, deaf to the mouse.
class TIndicator : public QWidget {
  public:
    explicit TIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setToolTip(QString::fromUtf8("現在のﾍﾟﾝの色"));
    }
    QColor Colour;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A thick white frame edged in black shows on every swatch colour.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Colour);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
    }
};

QPushButton* ActionButton(const char* caption, int tag, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setProperty("Tag", tag);
    return b;
}

QPointer<TQVExePanelF> gPanel;

} // namespace

TQVExePanelF::TQVExePanelF(TQVExeDM& board, QWidget* owner) : QDialog(owner), Board(board) {
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    BuildPenPanel();
    BuildErasePanel();
    BuildPagePanel();
    BuildPageAddPanel();
    BuildOtherPanels();
    for (QWidget* w : {PenPanel, ErasePanel, PagePanel, PageAddPanel, ObjEditPanel, DropObjPanel}) {
        layout->addWidget(w);
        w->hide();
    }
    DialogMouseCheckTimer = new QTimer(this);
    DialogMouseCheckTimer->setInterval(100);
    connect(DialogMouseCheckTimer, &QTimer::timeout, this, [this] { DialogMouseCheckTimerTimer(); });
    // The panel sees every key before the control that has the focus (see PreviewKey).
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

TQVExePanelF::~TQVExePanelF() = default;

void TQVExePanelF::BuildPenPanel() {
    PenPanel = new QWidget(this);
    auto* v = new QVBoxLayout(PenPanel);
    auto* grid = new QWidget(PenPanel);
    auto* g = new QGridLayout(grid);
    g->setSpacing(2);
    g->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 64; ++i) {
        Swatches[size_t(i)] = new TSwatch(*this, i, grid);
        g->addWidget(Swatches[size_t(i)], i / 8, i % 8);
    }
    Indicator = new TIndicator(grid);
    v->addWidget(grid);

    auto* box = new QGroupBox(QString::fromUtf8("サイズ・種類"), PenPanel);
    box->setToolTip(QString::fromUtf8("ｻｲｽﾞ・種類\n青い数字はマーカーです。「作図」は図形を描き、「ﾊﾞｹﾂ」は塗りつぶします。"
                                      "色をクリックするかOKで白板に戻ります。"));
    auto* bg = new QGridLayout(box);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const char* captions[12] = {"１", "２", "３", "４", "５", "15", "25", "5", "15", "25", "作図", "ﾊﾞｹﾂ"};
    for (int tag = 0; tag < 12; ++tag) {
        auto* b = new QToolButton(box);
        b->setText(QString::fromUtf8(captions[tag]));
        b->setCheckable(true);
        b->setProperty("Tag", tag);
        b->setMinimumWidth(34);
        // The marker buttons show their widths in blue.
        if (tag >= 7 && tag <= 9) b->setStyleSheet("color: blue; font-weight: bold;");
        group->addButton(b, tag);
        bg->addWidget(b, tag / 6, tag % 6);
        PenSizeBtns[size_t(tag)] = b;
        connect(b, &QToolButton::clicked, this, [this, tag] { SpeedButton1Click(tag); });
    }
    v->addWidget(box);
    auto* row = new QHBoxLayout;
    PenOKBtn = new QPushButton("OK", PenPanel);
    PenCancelBtn = new QPushButton(QString::fromUtf8("キャンセル"), PenPanel);
    row->addStretch();
    row->addWidget(PenOKBtn);
    row->addWidget(PenCancelBtn);
    v->addLayout(row);
    connect(PenOKBtn, &QPushButton::clicked, this, [this] { PenOKBtnClick(); });
    connect(PenCancelBtn, &QPushButton::clicked, this, [this] { PenConfigCancelBtnClick(); });
}

void TQVExePanelF::BuildErasePanel() {
    ErasePanel = new QWidget(this);
    auto* v = new QVBoxLayout(ErasePanel);
    auto* box = new QGroupBox(QString::fromUtf8("サイズ"), ErasePanel);
    auto* bg = new QGridLayout(box);
    auto* group = new QButtonGroup(this);
    const char* captions[10] = {"１", "２", "４", "８", "12", "16", "20", "24", "28", "32"};
    for (int tag = 0; tag < 10; ++tag) {
        auto* b = new QToolButton(box);
        b->setText(QString::fromUtf8(captions[tag]));
        b->setCheckable(true);
        b->setProperty("Tag", tag);
        b->setMinimumWidth(34);
        group->addButton(b, tag);
        bg->addWidget(b, tag / 5, tag % 5);
        EraseSizeBtns[size_t(tag)] = b;
        connect(b, &QToolButton::clicked, this, [this, tag] { SpeedButton11Click(tag); });
    }
    v->addWidget(box);
    struct TAction {
        QPushButton** Button;
        const char* Caption;
        int Tag;
        const char* Hint;
    };
    const TAction actions[] = {
        {&ClearFrontBtn, "前面を全てクリア", 1, "前面を全てクリア\n前面に描いたものを全て消します。"},
        {&UndoBtn, "ひとつ前に戻す  ", 2, "ひとつ前に戻す\n最後の描画や消去を取り消します。"},
        {&ReloadBtn, "描画開始時に戻す", 3, "描画開始時に戻す\nこのﾍﾟｰｼﾞを表示した時の描画に戻します。"},
        {&ClearBackBtn, "背景を全てクリア", 5, "背景を全てクリア\n背景の画像を全て消します。"},
        {&SwapBtn, "前面と背景を交換", 7, "前面と背景を交換\n前面の描画と背景の画像を入れ替えます。"},
    };
    for (const TAction& a : actions) {
        *a.Button = ActionButton(a.Caption, a.Tag, ErasePanel);
        (*a.Button)->setToolTip(QString::fromUtf8(a.Hint));
        v->addWidget(*a.Button);
        const int tag = a.Tag;
        connect(*a.Button, &QPushButton::clicked, this, [this, tag] { AnimConfigBtnClick(tag); });
    }
    EraseCancelBtn = new QPushButton(QString::fromUtf8("キャンセル"), ErasePanel);
    v->addWidget(EraseCancelBtn);
    connect(EraseCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TQVExePanelF::BuildPageAddPanel() {
    PageAddPanel = new QWidget(this);
    auto* v = new QVBoxLayout(PageAddPanel);
    v->addWidget(new QLabel(QString::fromUtf8("現在のﾍﾟｰｼﾞが最終ﾍﾟｰｼﾞです。"), PageAddPanel));
    AddNewPageBtn = ActionButton("新しいﾍﾟｰｼﾞを追加", 0, PageAddPanel);
    AddSamePageBtn = ActionButton("同じﾍﾟｰｼﾞを追加", 1, PageAddPanel);
    PageAddCancelBtn = new QPushButton(QString::fromUtf8("キャンセル"), PageAddPanel);
    SkipPageAddDlgCBox = new QCheckBox(QString::fromUtf8("次回から、確認なしでﾍﾟｰｼﾞを追加"), PageAddPanel);
    SkipPageAddDlgCBox->setToolTip(
        QString::fromUtf8("確認なしでﾍﾟｰｼﾞを追加\n最終ﾍﾟｰｼﾞで次ﾍﾟｰｼﾞに進むと、確認なしで新しいﾍﾟｰｼﾞを追加します。"));
    for (QWidget* w : {static_cast<QWidget*>(AddNewPageBtn), static_cast<QWidget*>(AddSamePageBtn),
                       static_cast<QWidget*>(PageAddCancelBtn), static_cast<QWidget*>(SkipPageAddDlgCBox)})
        v->addWidget(w);
    connect(AddNewPageBtn, &QPushButton::clicked, this, [this] { AnimConfigBtnClick(0); });
    connect(AddSamePageBtn, &QPushButton::clicked, this, [this] { AnimConfigBtnClick(1); });
    connect(PageAddCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TQVExePanelF::BuildOtherPanels() {
    // The object-edit and drop-target panels get their buttons from the object editing and the
    // drop handling; until then they offer only to close.
    ObjEditPanel = new QWidget(this);
    auto* v = new QVBoxLayout(ObjEditPanel);
    ObjEditCloseBtn = new QPushButton(QString::fromUtf8("キャンセル"), ObjEditPanel);
    v->addWidget(ObjEditCloseBtn);
    connect(ObjEditCloseBtn, &QPushButton::clicked, this, [this] { ChooseAndClose(0); });
    DropObjPanel = new QWidget(this);
    auto* d = new QVBoxLayout(DropObjPanel);
    DropCloseBtn = new QPushButton(QString::fromUtf8("キャンセル"), DropObjPanel);
    d->addWidget(DropCloseBtn);
    connect(DropCloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TQVExePanelF::ResetRequest() {
    Mode = pmPen;
    Result = -1;
    SizeIndex = -1;
    SubMode = 0;
    TextEditObj = MediaEditObj = nullptr;
    OpenerForm = nullptr;
    SwatchPressed = false;
    Updating = false;
}

void (*PanelModalHook)(TQVExePanelF& panel) = nullptr;

int TQVExePanelF::ShowModal() {
    if (PanelModalHook) {
        FormShow();
        PanelModalHook(*this);
        FormHide();
        return Result;
    }
    // The main window is disabled while its queued commands run, and a window it owns follows
    // it: the panel takes its own input.
    setEnabled(true);
    exec();
    return Result;
}

void TQVExePanelF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

bool TQVExePanelF::PreviewKey(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress || watched != focusWidget() || watched == this) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    return FormKeyDown(k->key(), k->modifiers());
}

void TQVExePanelF::hideEvent(QHideEvent* e) {
    FormHide();
    QDialog::hideEvent(e);
}

TObj* TQVExePanelF::PageRoot() const { return BoardRoot ? BoardRoot : Board.FBoardObj; }

void TQVExePanelF::FormShow() {
    Result = -1;
    SizeIndexOnShow = SizeIndex;
    BoardRoot = SimState().RootObj ? SimState().RootObj : Board.FBoardObj;
    MouseEntered = false;
    RightPressed = false;
    DialogMouseCheckTimer->start();
    // Modes no panel serves show the panel shown last.
    QWidget* panels[8] = {PenPanel, ErasePanel, nullptr, PagePanel, PageAddPanel, nullptr, ObjEditPanel, DropObjPanel};
    QWidget* shown = Mode >= 0 && Mode < 8 ? panels[Mode] : nullptr;
    if (shown) {
        for (QWidget* w : panels)
            if (w) w->setVisible(w == shown);
    }
    // The swatches get their places before the indicator is put on one.
    layout()->activate();
    MoveIndicator(CurColor);
    PressSizeButtons();
    switch (Mode) {
    case pmPen:
        setWindowTitle(QString::fromUtf8("ペン・バケツ"));
        PenCancelBtn->setFocus();
        break;
    case pmErase: {
        setWindowTitle(QString::fromUtf8("消しゴム"));
        ComputeEmptyStates();
        const TEraseButtonStates s = EraseButtonStates(CanUndo, CanReload, FrontEmpty, BackEmpty);
        ClearFrontBtn->setEnabled(s.ClearFront);
        UndoBtn->setEnabled(s.Undo);
        ReloadBtn->setEnabled(s.Reload);
        ClearBackBtn->setEnabled(s.ClearBack);
        SwapBtn->setEnabled(s.Swap);
        EraseCancelBtn->setFocus();
        break;
    }
    case pmPage:
        setWindowTitle(QString::fromUtf8("ページ"));
        RefreshPagePanel(nullptr);
        SkipPageAddDlgCBox2->setChecked((Board.MailOptionsWord & kOptAddPagesUnasked) != 0);
        PageBtns[0]->setFocus();
        break;
    case pmPageAdd: {
        QString caption = QString::fromUtf8("ページの追加");
        if (TargetObj && TargetObj != BoardRoot)
            caption += QString::fromUtf8(" - ") + QString::fromStdString(TObj::GetPathBelow(TargetObj, BoardRoot));
        setWindowTitle(caption);
        SkipPageAddDlgCBox->setChecked((Board.MailOptionsWord & kOptAddPagesUnasked) != 0);
        (Board.LastPageAddWasSame ? AddSamePageBtn : AddNewPageBtn)->setFocus();
        break;
    }
    default:
        break;
    }
    adjustSize();
    if (Mode == pmErase)
        PlaceAtCursor(-20, -44);
    else
        PlaceNearCursor();
}

void TQVExePanelF::FormHide() { DialogMouseCheckTimer->stop(); }

void TQVExePanelF::MoveIndicator(uint32_t colour) {
    int row = 0, col = 0;
    SwatchOfColour(colour, row, col);
    QWidget* swatch = Swatches[size_t(row * 8 + col)];
    auto* ind = static_cast<TIndicator*>(Indicator);
    ind->Colour = QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const QRect r = swatch->geometry();
    ind->move(r.center().x() - ind->width() / 2 + 1, r.center().y() - ind->height() / 2 + 1);
    ind->raise();
    ind->setProperty("Row", row);
    ind->setProperty("Col", col);
    ind->update();
}

void TQVExePanelF::PressSizeButtons() {
    auto press = [](QAbstractButton* b, bool on) {
        if (!b) return;
        // An exclusive group keeps one button down: lift it by leaving the group for a moment.
        if (!on && b->isChecked() && b->group()) {
            QButtonGroup* g = b->group();
            g->setExclusive(false);
            b->setChecked(false);
            g->setExclusive(true);
        } else {
            b->setChecked(on);
        }
    };
    for (int i = 0; i < 12; ++i) press(PenSizeBtns[size_t(i)], i == SizeIndex);
    for (int i = 0; i < 10; ++i) press(EraseSizeBtns[size_t(i)], i == SizeIndex);
}

void TQVExePanelF::ComputeEmptyStates() {
    FrontEmpty = DrawLayerEmpty(Board);
    BackEmpty = PageBackgroundEmpty(PageRoot());
}

void TQVExePanelF::PlaceNearCursor() {
    const QPoint c = QCursor::pos();
    QRect r(QPoint(0, 0), frameGeometry().size());
    r.moveCenter(c);
    if (QScreen* s = QGuiApplication::screenAt(c) ? QGuiApplication::screenAt(c) : QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        if (r.right() > work.right()) r.moveRight(work.right());
        if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
        if (r.left() < work.left()) r.moveLeft(work.left());
        if (r.top() < work.top()) r.moveTop(work.top());
    }
    move(r.topLeft());
}

void TQVExePanelF::PlaceAtCursor(int dx, int dy) {
    QRect r(QPoint(0, 0), frameGeometry().size());
    r.moveCenter(QCursor::pos() + QPoint(dx, dy));
    move(r.topLeft());
}

void TQVExePanelF::ChooseAndClose(int result) {
    Result = result;
    accept();
}

bool TQVExePanelF::FormKeyDown(int qtKey, Qt::KeyboardModifiers mods) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        int key = form->KeyNumber(qtKey, int(mods));
        form->ForwardKeyDown(this, key, true, form->ShiftBits(int(mods)));
    }
    if (Mode == pmPageAdd) {
        if (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_PageUp || qtKey == Qt::Key_Delete) {
            Result = -1;
            reject();
            return true;
        }
        if (qtKey == Qt::Key_Insert) {
            AnimConfigBtnClick(1);
            return true;
        }
    }
    return false;
}

void TQVExePanelF::keyPressEvent(QKeyEvent* e) {
    // A key a control passed up was already seen by the panel before the control had it.
    QWidget* focus = focusWidget();
    const bool previewed = focus && focus != this && isAncestorOf(focus);
    if (!previewed && FormKeyDown(e->key(), e->modifiers())) return;
    QDialog::keyPressEvent(e);
}

void TQVExePanelF::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) RightPressed = true;
    QDialog::mousePressEvent(e);
}

void TQVExePanelF::Shape1MouseDown(int index, Qt::MouseButton button) {
    if (button != Qt::LeftButton && button != Qt::MiddleButton) return;
    if (index < 0 || index >= 64) return;
    Result = int(SwatchColour(index / 8, index % 8));
    MoveIndicator(uint32_t(Result));
    SwatchPressed = true;
}

void TQVExePanelF::Shape1MouseUp(int index, Qt::MouseButton button) {
    if (!SwatchPressed || (button != Qt::LeftButton && button != Qt::MiddleButton)) return;
    if (index < 0 || index >= 64) return;
    Result = int(SwatchColour(index / 8, index % 8));
    MoveIndicator(uint32_t(Result));
    accept();
}

void TQVExePanelF::SpeedButton1Click(int tag) { SizeIndex = tag; }

void TQVExePanelF::SpeedButton11Click(int tag) {
    SizeIndex = tag;
    accept();
}

void TQVExePanelF::AnimConfigBtnClick(int tag) {
    if (Mode == pmPageAdd) {
        Board.LastPageAddWasSame = tag == 1;
        if (SkipPageAddDlgCBox->isChecked())
            Board.MailOptionsWord |= kOptAddPagesUnasked;
        else
            Board.MailOptionsWord &= ~kOptAddPagesUnasked;
    }
    ChooseAndClose(tag);
}

void TQVExePanelF::PenOKBtnClick() { accept(); }

void TQVExePanelF::PenConfigCancelBtnClick() {
    SizeIndex = SizeIndexOnShow;
    Result = -1;
    reject();
}

void TQVExePanelF::CloseBtnClick() {
    Result = -1;
    reject();
}

bool TQVExePanelF::MouseCheck(const QPoint& cursor, bool rightDown) {
    const QRect bounds = frameGeometry();
    if (!MouseEntered) {
        // Until the mouse has been inside once, an earlier right press is forgotten.
        RightPressed = false;
        if (bounds.contains(cursor)) MouseEntered = true;
        return false;
    }
    const bool right = rightDown || RightPressed;
    RightPressed = false;
    if (!bounds.adjusted(-5, -5, 5, 5).contains(cursor) || right) {
        // Closing by the mouse leaves Result as it is.
        reject();
        return true;
    }
    return false;
}

void TQVExePanelF::DialogMouseCheckTimerTimer() {
    if (!isVisible() || !isEnabled() || !isActiveWindow()) return;
    MouseCheck(QCursor::pos(), (QGuiApplication::mouseButtons() & Qt::RightButton) != 0);
}

TQVExePanelF& QVExePanelF(TQVExeDM& board) {
    if (gPanel && &gPanel->Board != &board) delete gPanel.data();
    if (!gPanel) gPanel = new TQVExePanelF(board, AppGlobals().MainForRunF);
    return *gPanel;
}

TQVExePanelF* cQVExePanelF() { return gPanel.data(); }

void DropQVExePanelF() { delete gPanel.data(); }
