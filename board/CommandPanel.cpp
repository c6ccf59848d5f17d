/*
 * Runs the board's modal command panel: one dialog that holds a panel for each kind of request and
 * shows the one chosen by Mode. A caller resets the request, fills in Mode and the fields that go
 * with it and calls ShowModal; FormShow then sets up the buttons and places the window. The button
 * handlers leave the answer in Result, SizeIndex, TextEditObj or MediaEditObj and close the
 * dialog. A timer also closes it when the mouse leaves or the right button is pressed. The same
 * dialog object serves request after request, so fields keep their values until something resets
 * them.
 */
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
#include "board/BoardTestSeam.h"
#include "board/BoardUndo.h"
#include "board/ObjEditRules.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "imaging/ImageCodec.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

// Bit of Board.MailOptionsWord behind both check boxes for adding pages without asking. FormShow
// reads it, and AnimConfigBtnClick writes it when a page is added.
constexpr uint32_t kOptAddPagesUnasked = 0x10;

// One colour swatch of the pen panel: a filled square that reports presses and releases.
class TSwatch : public QWidget {
  public:
    TSwatch(TQVExePanelF& panel, int index, QWidget* parent) : QWidget(parent), Panel(panel), Index(index) {
        setFixedSize(22, 22);
        // The index counts row by row, so 13 is row 1, column 5. The colour number has red in its
        // lowest byte: 0x0000FF is pure red, which is why the bytes are taken apart from the low
        // end.
        const uint32_t c = SwatchColour(index / 8, index % 8);
        Colour = QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        setToolTip(QString::fromUtf8("ﾍﾟﾝやﾊﾞｹﾂの色\nクリックした色がペンやバケツの色になります。"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(1, 1, -1, -1), Colour);
        p.setPen(Qt::gray);
        // A one-pixel outline reaches one pixel past the width and height of its rectangle, so the
        // rectangle is made smaller to keep the right and bottom lines inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            e->ignore(); // the panel's mouse check closes on the right button
            return;
        }
        Panel.Shape1MouseDown(Index, e->button());
    }
    // Qt sends the release to the widget that got the press, so the colour is that of the pressed
    // swatch even if the pointer has moved off it.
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
        // The indicator lies on top of a swatch; without this attribute it would swallow the
        // clicks meant for that swatch.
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

// The Tag property carries the button's command number. Handlers that read it at the click see the
// latest value that ApplyButton stored.
QPushButton* ActionButton(const char* caption, int tag, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setProperty("Tag", tag);
    return b;
}

// A QPointer turns null by itself when the panel is deleted, also when its owner window deletes
// it, so the accessors at the end of the file cannot return a dead panel.
QPointer<TQVExePanelF> gPanel;

} // namespace

TQVExePanelF::TQVExePanelF(TQVExeDM& board, QWidget* owner) : QDialog(owner), Board(board) {
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // With a fixed size constraint the dialog follows the size of what the layout shows. Hidden
    // panels take no room, so the window shrinks to the panel in use.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    BuildPenPanel();
    BuildErasePanel();
    BuildPagePanel();
    BuildPageAddPanel();
    BuildObjEditPanel();
    BuildDropPanel();
    // All panels share one layout and start hidden; FormShow makes one of them visible. They have
    // to exist by now, since the event filter below is installed once, on the children present at
    // that moment.
    for (QWidget* w : {PenPanel, ErasePanel, PagePanel, PageAddPanel, ObjEditPanel, DropObjPanel}) {
        layout->addWidget(w);
        w->hide();
    }
    DialogMouseCheckTimer = new QTimer(this);
    // The mouse is polled ten times a second. FormShow starts the timer and FormHide stops it.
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
    // The indicator is a child of the grid but not in its layout. MoveIndicator places it by the
    // geometry of a swatch, which works because both have the same parent.
    Indicator = new TIndicator(grid);
    v->addWidget(grid);

    auto* box = new QGroupBox(QString::fromUtf8("サイズ・種類"), PenPanel);
    box->setToolTip(QString::fromUtf8("ｻｲｽﾞ・種類\n青い数字はマーカーです。「作図」は図形を描き、「ﾊﾞｹﾂ」は塗りつぶします。"
                                      "色をクリックするかOKで白板に戻ります。"));
    auto* bg = new QGridLayout(box);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The position is the tag that ends up in SizeIndex, so the order is part of the interface.
    // Positions 10 and 11 match kPenTypeDrawPen and kPenTypeBucket.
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
        // The clicked signal comes from the user and not from setChecked, so PressSizeButtons can
        // preset a size without it counting as a choice.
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
        // An eraser size needs no colour, so unlike a pen size it closes the panel at once.
        connect(b, &QToolButton::clicked, this, [this, tag] { SpeedButton11Click(tag); });
    }
    v->addWidget(box);
    struct TAction {
        QPushButton** Button;
        const char* Caption;
        int Tag;
        const char* Hint;
    };
    // Each row points at the member that receives the new button. The tags are what ShowModal
    // returns for these actions, so they must agree with what the callers test.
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
        // The tag is copied for the handler because the table is local and is gone once this
        // method returns.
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
    // Tags 0 and 1 tell a new page from a copy of the current one; AnimConfigBtnClick remembers
    // the choice for the next time.
    connect(AddNewPageBtn, &QPushButton::clicked, this, [this] { AnimConfigBtnClick(0); });
    connect(AddSamePageBtn, &QPushButton::clicked, this, [this] { AnimConfigBtnClick(1); });
    // Cancelling goes through CloseBtnClick, which does not store the check box, so a changed tick
    // is lost.
    connect(PageAddCancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TQVExePanelF::BuildObjEditPanel() {
    ObjEditPanel = new QWidget(this);
    auto* g = new QGridLayout(ObjEditPanel);
    g->setSpacing(3);
    // The pointer is captured by value after the button has been made, so the handler holds the
    // button and not the reference parameter. The tag is read at the click, since
    // SetUpObjEditPanel may have changed it by then.
    auto make = [this](QPushButton*& b, const char* name, int tag) {
        b = ActionButton("", tag, ObjEditPanel);
        b->setObjectName(name);
        b->setMinimumWidth(90);
        connect(b, &QPushButton::clicked, this, [this, b] { ObjEditBtnClick(b); });
    };
    make(DeleteBtn, "DeleteBtn", 7);
    make(DupBtn, "DupBtn", 10);
    make(DrawFrontAndDeleteBtn, "DrawFrontAndDeleteBtn", 8);
    make(DrawToBackAndDeleteBtn, "DrawToBackAndDeleteBtn", 9);
    make(PutObjBtn, "PutObjBtn", 11);
    make(DrawObjToObjBtn, "DrawObjToObjBtn", 108);
    make(DupToNextPageBtn, "DupToNextPageBtn", 12);
    make(DragMoveBtn, "DragMoveBtn", 18);
    make(ClickBtn, "ClickBtn", 24);
    make(ApplyMagBtn, "ApplyMagBtn", 20);
    make(DeleteFromAllPageBtn, "DeleteFromAllPageBtn", 13);
    make(DupToAllPageBtn, "DupToAllPageBtn", 14);
    make(SaveBhnBitBtn, "SaveBhnBitBtn", 22);
    make(ColorEditBtn, "ColorEditBtn", 15);
    make(ObjInfoBtn, "ObjInfoBtn", 16);
    make(AnimConfigBtn, "AnimConfigBtn", 17);
    make(EditWinBtn, "EditWinBtn", 21);
    make(FindObjBtn, "FindObjBtn", 23);
    // This cancel button runs through ObjEditBtnClick like its neighbours, so it ends with Result
    // 0 and accept, while the cancel buttons of the other panels built here give -1 and reject.
    make(ObjEditCloseBtn, "CloseBtn", 0);
    ObjEditCloseBtn->setText(QString::fromUtf8("キャンセル"));
    // This button has a handler of its own because it answers through TextEditObj or MediaEditObj
    // and not through its tag.
    EditTextOrSoundBtn = ActionButton("", 0, ObjEditPanel);
    EditTextOrSoundBtn->setObjectName("EditTextOrSoundBtn");
    connect(EditTextOrSoundBtn, &QPushButton::clicked, this, [this] { EditTextOrSoundBtnClick(); });
    // The buttons with fixed Tags carry their hints from the start; the others get theirs at showing.
    const struct {
        QPushButton* Button;
        const char* Caption;
        const char* Hint;
    } fixed[] = {
        {DeleteFromAllPageBtn, "全ページ削除", "全ページから削除\nこの部品を全てのページから削除します。"},
        {DupToAllPageBtn, "全ページ複写", "全ページに複写\nこの部品を親部品の全てのページに配置します。"},
        {ColorEditBtn, "色", "色の変更\n部品の色を変更します。"},
        {ObjInfoBtn, "部品情報", "部品情報\n部品情報ｳｨﾝﾄﾞｳを表示します。"},
        {AnimConfigBtn, "ｱﾆﾒｰｼｮﾝ", "ｱﾆﾒｰｼｮﾝ設定\n部品のｱﾆﾒｰｼｮﾝを設定します。"},
        {EditWinBtn, "編集ｳｨﾝﾄﾞｳ", "部品の編集ｳｨﾝﾄﾞｳを開く\n部品を別のｳｨﾝﾄﾞｳで編集します。"},
        {SaveBhnBitBtn, "保存", "保存\n部品をﾌｧｲﾙに保存します。"},
        {FindObjBtn, "検索", "検索\n部品を名前や内容で検索します。"},
    };
    for (const auto& f : fixed) {
        f.Button->setText(QString::fromUtf8(f.Caption));
        f.Button->setToolTip(QString::fromUtf8(f.Hint));
    }
    QPushButton* grid[] = {DeleteBtn,           DupBtn,          DrawFrontAndDeleteBtn, DrawToBackAndDeleteBtn,
                           PutObjBtn,           DrawObjToObjBtn, DupToNextPageBtn,      DragMoveBtn,
                           ClickBtn,            ApplyMagBtn,     DeleteFromAllPageBtn,  DupToAllPageBtn,
                           ColorEditBtn,        ObjInfoBtn,      AnimConfigBtn,         EditWinBtn,
                           SaveBhnBitBtn,       FindObjBtn,      EditTextOrSoundBtn,    ObjEditCloseBtn};
    // Four buttons to a row: index 9, ApplyMagBtn, goes to row 2, column 1. The cells are fixed,
    // so hiding a button does not move the others to new cells.
    for (int i = 0; i < int(std::size(grid)); ++i) g->addWidget(grid[i], i / 4, i % 4);
}

void TQVExePanelF::BuildDropPanel() {
    DropObjPanel = new QWidget(this);
    auto* v = new QVBoxLayout(DropObjPanel);
    auto* row = new QHBoxLayout;
    auto* src = new QVBoxLayout;
    DropSourceImage = new QLabel(DropObjPanel);
    // The label sizes here and below equal the picture sizes that SetUpDropPanel asks of
    // PartPreview; change them together.
    DropSourceImage->setFixedSize(96, 96);
    DropSourceLabel = new QLabel(DropObjPanel);
    src->addWidget(DropSourceImage);
    src->addWidget(DropSourceLabel);
    auto* dst = new QVBoxLayout;
    DropTargetImage = new QLabel(DropObjPanel);
    DropTargetImage->setFixedSize(128, 128);
    DropTargetLabel = new QLabel(DropObjPanel);
    dst->addWidget(DropTargetImage);
    dst->addWidget(DropTargetLabel);
    row->addLayout(src);
    row->addWidget(new QLabel(QString::fromUtf8("⇒"), DropObjPanel));
    row->addLayout(dst);
    v->addLayout(row);
    // These buttons start without caption and with tag 0. DropButtons decides both at each
    // showing, so the handler has to read the tag at the click.
    auto make = [this, v](QPushButton*& b, const char* name) {
        b = ActionButton("", 0, DropObjPanel);
        b->setObjectName(name);
        v->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { AnimConfigBtnClick(b->property("Tag").toInt()); });
    };
    make(DragBitBtnNew, "DragBitBtnNew");
    make(DragBitBtnImg, "DragBitBtnImg");
    make(DragBitBtnObj, "DragBitBtnObj");
    make(DragBitBtnPage, "DragBitBtnPage");
    BackColorToAlphaCBox = new QCheckBox(QString::fromUtf8("背景色を透明化"), DropObjPanel);
    BrightnessCBox = new QCheckBox(QString::fromUtf8("明るさ調整"), DropObjPanel);
    v->addWidget(BackColorToAlphaCBox);
    v->addWidget(BrightnessCBox);
    DropCloseBtn = new QPushButton(QString::fromUtf8("キャンセル"), DropObjPanel);
    v->addWidget(DropCloseBtn);
    connect(DropCloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

namespace {

// The explanation under a hint title of the object-edit and drop panels.
QString PanelHint(const std::string& title) {
    // Titles are compared as whole strings, so a title set by the rules must match its row
    // exactly, including half-width letters. One without a row gets the general sentence at the
    // end.
    static const std::pair<const char*, const char*> kText[] = {
        {"部品削除", "表示中のページからこの部品を削除します。"},
        {"ページ削除", "表示中のページを削除します。"},
        {"部品複写", "この部品を描き込みと一緒に複写します。"},
        {"ページ複写", "表示中のページを複写して次のページに追加します。"},
        {"前面に描画（削除）", "部品を前面に描画して部品を削除します。"},
        {"背景に描画（削除）", "部品を背景に描画して部品を削除します。"},
        {"部品に描画（削除）", "部品を親部品の画像に描画して部品を削除します。"},
        {"部品を前面に描画", "表示中の全ての部品を前面に描画して削除します。"},
        {"部品を背景に描画", "表示中の全ての部品を背景に描画して削除します。"},
        {"子部品を配置（展開）", "子部品を親部品に配置します。"},
        {"ﾍﾟｰｼﾞを部品に変換", "表示中のページを部品に変換します。"},
        {"ページを部品に変換", "表示中のページを部品に変換します。"},
        {"子部品を描画（削除）、画像部品に変換", "子部品をこの部品に描画し、画像部品に変換します。"},
        {"次ページ", "親部品の次のページにもこの部品を配置します。"},
        {"新ページ", "新しいページを追加します。"},
        {"部品として追加", "部品として追加します。移動、変形、回転ができます。"},
        {"子部品として追加", "ドロップ先の部品の子部品として追加します。"},
    };
    for (const auto& [t, x] : kText)
        if (title == t) return QString::fromUtf8(t) + "\n" + QString::fromUtf8(x);
    return QString::fromStdString(title) + "\n" + QString::fromUtf8("クリックすると実行します。");
}

// Copies one computed button state onto the widget. An empty hint title leaves the tooltip as it
// is, which keeps hints set when the button was built.
void ApplyButton(QPushButton* b, const TPanelButton& s) {
    b->setText(QString::fromStdString(s.Caption));
    b->setProperty("Tag", s.Tag);
    b->setProperty("Picture", QString::fromStdString(s.Picture));
    b->setEnabled(s.Enabled);
    b->setVisible(s.Visible);
    if (!s.HintTitle.empty()) b->setToolTip(PanelHint(s.HintTitle));
}

// A preview: the part drawn at its page, scaled to fit size (image filled with fill first).
QPixmap PartPreview(TObj* part, int size, int fitSize, uint32_t fill) {
    TImg img(size, size);
    if (img.IsEmpty()) return {};
    img.Fill(fill);
    if (part && part->Width > 0 && part->Height > 0) {
        // The smaller ratio keeps the proportions and fits both sides: a part of 200 x 100 in a
        // fit size of 64 gives 0.32 and is drawn 64 x 32.
        const double s = std::min(double(fitSize) / part->Width, double(fitSize) / part->Height);
        TObj::Draw(part, part, &img, part->PageIndex, s, s, true);
    }
    return QPixmap::fromImage(AsQImage(img).copy());
}

} // namespace

// Without a TargetObj the board itself is edited. That choice decides the title, the button states
// and the look of some buttons.
void TQVExePanelF::SetUpObjEditPanel() {
    TObj* root = BoardRoot;
    TObj* target = TargetObj ? TargetObj : root;
    const bool board = target == root;
    // FrontEmpty and BackEmpty are arguments of ObjEditFactsOf below, so they have to be fresh
    // before the facts are gathered.
    ComputeEmptyStates();
    TObjEditFacts facts = ObjEditFactsOf(target, root, FrontEmpty, BackEmpty);
    TMainForRunF* form = AppGlobals().MainForRunF;
    facts.Transparent = form && form->TransparentOn;
    facts.Standalone = AppGlobals().StandaloneBoard != 0;
    const TObjEditButtons b = ObjEditButtons(facts);
    setWindowTitle(board ? QString::fromUtf8("編集 - (白板)")
                         : QString::fromUtf8("編集 - ") + QString::fromStdString(TObj::GetPathBelow(target, root)));
    ApplyButton(DeleteBtn, b.Delete);
    ApplyButton(DupBtn, b.Dup);
    ApplyButton(DrawFrontAndDeleteBtn, b.DrawFront);
    ApplyButton(DrawToBackAndDeleteBtn, b.DrawBack);
    ApplyButton(PutObjBtn, b.PutObj);
    ApplyButton(DrawObjToObjBtn, b.DrawObjToObj);
    ApplyButton(DupToNextPageBtn, b.NextPage);
    ApplyButton(DragMoveBtn, b.DragMove);
    ApplyButton(ClickBtn, b.Click);
    ApplyButton(ApplyMagBtn, b.ApplyMag);
    for (auto [btn, s] : {std::pair{DeleteFromAllPageBtn, &b.DeleteFromAllPages}, {DupToAllPageBtn, &b.DupToAllPages},
                          {SaveBhnBitBtn, &b.Save}, {ObjInfoBtn, &b.ObjInfo}, {AnimConfigBtn, &b.Anim},
                          {EditWinBtn, &b.EditWin}, {FindObjBtn, &b.Find}}) {
        // Captions and hints of these buttons were fixed when the panel was built, so only the
        // enabled state and the tag are taken over.
        btn->setEnabled(s->Enabled);
        btn->setProperty("Tag", s->Tag);
    }
    // The colour button keeps the tag it was built with; only its enabled state varies.
    ColorEditBtn->setEnabled(b.Colour.Enabled);
    ApplyButton(EditTextOrSoundBtn, b.EditText);
    // The put button is narrower for a part, as wide as the draw buttons for the board.
    QFont font = PutObjBtn->font();
    font.setPointSize(board ? 11 : 10);
    PutObjBtn->setFont(font);
    PutObjBtn->setFixedWidth(board ? DrawFrontAndDeleteBtn->sizeHint().width() : 108);
    const int margin = board ? 3 : 5;
    for (QPushButton* btn : {DragMoveBtn, ClickBtn, ApplyMagBtn})
        btn->setStyleSheet(QString("padding: %1px;").arg(margin));
    // Asked after the states were applied, because the choice depends on which buttons are enabled
    // now. 0 is delete, 1 is duplicate and anything else the text or sound button.
    const int focus = ObjEditFocus(SubMode, DeleteBtn->isEnabled(), DupBtn->isEnabled());
    (focus == 0 ? DeleteBtn : focus == 1 ? DupBtn : EditTextOrSoundBtn)->setFocus();
}

void TQVExePanelF::SetUpDropPanel() {
    TObj* root = BoardRoot;
    TObj* source = DropSourceObj;
    // A request without an opener window counts as coming from the main window.
    const bool inMain = OpenerForm == nullptr || OpenerForm == AppGlobals().MainForRunF;
    TObj* target = nullptr;
    TDropFacts f = DropFactsOf(DropTargetObj, source, root, inMain, target);
    // DropFactsOf works out the actual target from the part under the drop and hands it back
    // through target. TargetObj keeps it, so it can still be read after the panel has closed.
    TargetObj = target;
    ComputeEmptyStates();
    f.FrontEmpty = FrontEmpty;
    f.BackEmpty = BackEmpty;
    f.GridShown = Board.GridSpacing != 0;
    TMainForRunF* form = AppGlobals().MainForRunF;
    f.FilesDropped = form && !form->PendingDropFiles.empty();
    f.NoBorderRunTimeOnly = AppGlobals().RunTimeOnly && form && form->BorderStyle == 2;
    QString caption = QString::fromStdString(source ? source->Name : std::string()) + QString::fromUtf8("⇒") +
                      QString::fromStdString(target ? TObj::GetPathName(target) : std::string());
    // The flag works once: it is cleared here even if the picture fits the screen and the normal
    // caption stays.
    if (LargeImageAtStart) {
        LargeImageAtStart = false;
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
        if (source && (source->Width > screen.width() || source->Height > screen.height()))
            caption = QString::fromUtf8("画像ｻｲｽﾞが大きいため選択して下さい");
    }
    setWindowTitle(caption);
    const TDropButtons b = DropButtons(f);
    ApplyButton(DragBitBtnNew, b.New);
    ApplyButton(DragBitBtnImg, b.Img);
    ApplyButton(DragBitBtnObj, b.Obj);
    ApplyButton(DragBitBtnPage, b.Page);
    // While a preview is drawn for another window, the board's capture of the desktop stays out.
    std::unique_ptr<TImg> capture;
    if (!inMain) capture = std::move(Board.ScreenCapture);
    // White is the fallback when the root has no container to give a background colour. The alpha
    // byte is forced to 255 so that the preview is opaque.
    uint32_t back = 0xFFFFFFFF;
    if (root && root->Root && root->Root->Container) back = 0xFF000000 | root->Root->Container->BackColor();
    DropTargetImage->setPixmap(PartPreview(target, 128, 128, back));
    if (capture) Board.ScreenCapture = std::move(capture);
    // The source is fitted into 64 pixels of a 96-pixel picture, while the target above may use
    // its full 128.
    DropSourceImage->setPixmap(PartPreview(source, 96, 64, 0xFFFFFFFF));
    const bool boardMode = App().BoardMode != 0;
    DropSourceLabel->setText(source == root && boardMode
                                 ? QString::fromUtf8(" 白板")
                                 : QString::fromStdString(source ? TObj::GetKindName(source) : std::string()) +
                                       QString::fromUtf8(" 部品"));
    DropTargetLabel->setText(target == root ? QString::fromUtf8(boardMode ? "白板" : "追加・置き換え先")
                             : source == target ? QString::fromUtf8("同じ部品")
                                                : QString::fromUtf8("追加・置き換え先"));
    // The options start cleared at each showing; FormHide collects them into DropOptions.
    BackColorToAlphaCBox->setChecked(false);
    BrightnessCBox->setChecked(false);
    // The order must match the numbers DropFocus returns. A negative number leaves the focus where
    // it is.
    QPushButton* order[4] = {DragBitBtnNew, DragBitBtnImg, DragBitBtnObj, DragBitBtnPage};
    if (const int i = DropFocus(b); i >= 0) order[i]->setFocus();
}

// Hands the part over to an editor instead of choosing a command. The board itself goes to
// TextEditObj, a part that uses the media editor or shows the camera to MediaEditObj. Result is -1
// as for a cancel, so a caller has to look at these two fields before treating -1 as nothing
// chosen.
void TQVExePanelF::EditTextOrSoundBtnClick() {
    hide();
    TObj* target = TargetObj ? TargetObj : BoardRoot;
    if (target && target != BoardRoot &&
        (UsesMediaEditor(target) || ObjShowsCamera(target)))
        MediaEditObj = target;
    else
        TextEditObj = target;
    Result = -1;
    reject();
}

void TQVExePanelF::ObjEditBtnClick(QPushButton* button) { ChooseAndClose(button->property("Tag").toInt()); }

// Has to run before the caller fills in its request, since it would wipe Mode, SizeIndex and
// SubMode again. TargetObj, the drop parts and CurColor are not touched and keep the values of the
// request before unless the caller sets them.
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

// Returns a command tag, a swatch colour or -1, depending on Mode. Further answers stay in the
// fields: SizeIndex for a size, DropOptions for the drop check boxes, TextEditObj and MediaEditObj
// for an editor.
int TQVExePanelF::ShowModal() {
    if (TBoardTestSeam* seam = BoardTestSeam()) {
        // With a test seam no window appears, so no show or hide event comes and both steps are
        // called by hand, in the same order as in a real showing.
        FormShow();
        seam->AnswerPanel(*this);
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
    // The filter sits on all children, and a key that a control ignores travels on to its parents,
    // which have the filter too. Accepting only the widget with the focus makes the panel handle
    // each press once.
    if (e->type() != QEvent::KeyPress || watched != focusWidget() || watched == this) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    return FormKeyDown(k->key(), k->modifiers());
}

void TQVExePanelF::hideEvent(QHideEvent* e) {
    FormHide();
    QDialog::hideEvent(e);
}

// BoardRoot is set in FormShow; before the first showing the board's own root stands in.
TObj* TQVExePanelF::PageRoot() const { return BoardRoot ? BoardRoot : Board.FBoardObj; }

// Prepares each showing, from showEvent or by hand from ShowModal. The order matters: the root
// comes before the set-up of the panels, which use it, and the set-up before the placing, which
// needs the final size.
void TQVExePanelF::FormShow() {
    Result = -1;
    // Remembered because a click on a pen size changes SizeIndex at once; PenConfigCancelBtnClick
    // puts this value back.
    SizeIndexOnShow = SizeIndex;
    SizeChosen = ColourChosen = false;
    // A root object in the simulation state goes before the board's own.
    BoardRoot = SimState().RootObj ? SimState().RootObj : Board.FBoardObj;
    MouseEntered = false;
    RightPressed = false;
    DialogMouseCheckTimer->start();
    // Modes no panel serves show the panel shown last.
    QWidget* panels[8] = {PenPanel, ErasePanel, nullptr, PagePanel, PageAddPanel, nullptr, ObjEditPanel, DropObjPanel};
    // Mode is used as the index, so the array above must keep the order of the pm constants. Its
    // entries 2 and 5 are null, and a Mode out of range gives null as well.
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
        // The focus starts on the cancel button, so Space or Enter pressed straight away closes
        // without a choice.
        PenCancelBtn->setFocus();
        break;
    case pmErase: {
        setWindowTitle(QString::fromUtf8("消しゴム"));
        ComputeEmptyStates();
        // CanUndo and CanReload are read as they stand, whereas the two empty states were computed
        // just before.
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
    case pmObjEdit:
        SetUpObjEditPanel();
        break;
    case pmDrop:
        SetUpDropPanel();
        break;
    default:
        break;
    }
    // The placing below centres the frame by its size, so the dialog has to take the size of the
    // new panel first.
    adjustSize();
    if (Mode == pmErase) {
        // Puts the centre of the panel 20 pixels left of and 44 above the cursor.
        PlaceAtCursor(-20, -44);
    } else if (Mode == pmObjEdit) {
        int dx = 0, dy = 0;
        const QSize size = frameGeometry().size();
        // The offset depends on the final size and on the enabled buttons, so it can be asked only
        // after SetUpObjEditPanel and adjustSize.
        ObjEditOffset(SubMode, size.width(), size.height(), DeleteBtn->isEnabled(), DupBtn->isEnabled(), dx, dy);
        PlaceAtCursor(dx, dy);
    } else {
        PlaceNearCursor();
    }
}

// Runs at every hiding, whether a choice, a cancel or the mouse caused it. DropOptions has bit 1
// for the transparent background and bit 2 for the brightness, so both ticked give 3; in other
// modes it keeps its old value.
void TQVExePanelF::FormHide() {
    DialogMouseCheckTimer->stop();
    // The drop panel's check boxes, for the caller to read after it closed.
    if (Mode == pmDrop)
        DropOptions = (BackColorToAlphaCBox->isChecked() ? 1 : 0) | (BrightnessCBox->isChecked() ? 2 : 0);
}

void TQVExePanelF::MoveIndicator(uint32_t colour) {
    int row = 0, col = 0;
    SwatchOfColour(colour, row, col);
    QWidget* swatch = Swatches[size_t(row * 8 + col)];
    auto* ind = static_cast<TIndicator*>(Indicator);
    // The indicator shows the colour asked for, not that of the swatch found for it, so the two
    // can differ.
    ind->Colour = QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const QRect r = swatch->geometry();
    // QRect::center rounds down, which the 1 makes up for: a swatch 22 wide starting at 0 has its
    // centre at 10, so the 16-wide indicator starts at 10 - 8 + 1 = 3 and leaves 3 pixels on
    // either side.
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
    // The same SizeIndex is applied to the pen and the eraser buttons, of which only one set is in
    // view. An index of -1 matches no button and lifts them all.
    for (int i = 0; i < 12; ++i) press(PenSizeBtns[size_t(i)], i == SizeIndex);
    for (int i = 0; i < 10; ++i) press(EraseSizeBtns[size_t(i)], i == SizeIndex);
}

// Needs BoardRoot for the page background, so FormShow calls it only after setting the root.
void TQVExePanelF::ComputeEmptyStates() {
    FrontEmpty = DrawLayerEmpty(Board);
    BackEmpty = PageBackgroundEmpty(PageRoot());
}

void TQVExePanelF::PlaceNearCursor() {
    const QPoint c = QCursor::pos();
    QRect r(QPoint(0, 0), frameGeometry().size());
    r.moveCenter(c);
    // Between screens screenAt finds nothing, and the primary screen is used.
    if (QScreen* s = QGuiApplication::screenAt(c) ? QGuiApplication::screenAt(c) : QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        // The left and top edges are corrected last, so a panel larger than the work area still
        // shows its upper left corner. With a work area ending at 1919, a panel 400 wide and the
        // cursor at 1900, the right edge is pulled back to 1919 and the left edge lands on 1520.
        if (r.right() > work.right()) r.moveRight(work.right());
        if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
        if (r.left() < work.left()) r.moveLeft(work.left());
        if (r.top() < work.top()) r.moveTop(work.top());
    }
    move(r.topLeft());
}

// Unlike PlaceNearCursor this does not hold the panel inside the screen; the offset from the
// cursor is kept exactly, even at a screen edge.
void TQVExePanelF::PlaceAtCursor(int dx, int dy) {
    QRect r(QPoint(0, 0), frameGeometry().size());
    r.moveCenter(QCursor::pos() + QPoint(dx, dy));
    move(r.topLeft());
}

// Result is stored before accept, because accept hides the dialog and ends the exec call that
// ShowModal returns from.
void TQVExePanelF::ChooseAndClose(int result) {
    Result = result;
    accept();
}

// The main window gets each key first, translated into its own key numbers. The tests below use
// the Qt key and do not depend on what the main window did with it. True means that the key was
// used up here and must not reach the control.
bool TQVExePanelF::FormKeyDown(int qtKey, Qt::KeyboardModifiers mods) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        int key = form->KeyNumber(qtKey, int(mods));
        form->ForwardKeyDown(this, key, true, form->ShiftBits(int(mods)));
    }
    if (Mode == pmPageAdd) {
        // The keys that lead back to the previous page, and Delete, cancel the adding.
        if (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_PageUp || qtKey == Qt::Key_Delete) {
            Result = -1;
            reject();
            return true;
        }
        if (qtKey == Qt::Key_Insert) {
            // Insert acts as a click on the button for the same page, so it stores the choice and
            // the check box too.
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
    // The remaining keys get the usual dialog handling, in which Escape rejects and Enter clicks
    // the default button.
    QDialog::keyPressEvent(e);
}

void TQVExePanelF::mousePressEvent(QMouseEvent* e) {
    // The press is noted here because the timer only looks every 100 ms; a quick click between two
    // looks would otherwise be missed. MouseCheck uses the note and clears it.
    if (e->button() == Qt::RightButton) RightPressed = true;
    QDialog::mousePressEvent(e);
}

// The colour is shown and stored at the press, but it counts as chosen only at the release.
void TQVExePanelF::Shape1MouseDown(int index, Qt::MouseButton button) {
    if (button != Qt::LeftButton && button != Qt::MiddleButton) return;
    if (index < 0 || index >= 64) return;
    Result = int(SwatchColour(index / 8, index % 8));
    MoveIndicator(uint32_t(Result));
    SwatchPressed = true;
}

void TQVExePanelF::Shape1MouseUp(int index, Qt::MouseButton button) {
    // Without the press first, a release that belongs to an earlier click would choose a colour.
    if (!SwatchPressed || (button != Qt::LeftButton && button != Qt::MiddleButton)) return;
    if (index < 0 || index >= 64) return;
    Result = int(SwatchColour(index / 8, index % 8));
    MoveIndicator(uint32_t(Result));
    ColourChosen = true;
    // After the size the colour ends the choice; before it the panel waits for the size, so
    // that the next click (meant for a size) does not land on the board.
    if (SizeChosen) accept();
}

// Size and colour may come in either order, and the second of them closes the panel. Several sizes
// in a row just replace each other until a colour is chosen.
void TQVExePanelF::SpeedButton1Click(int tag) {
    SizeIndex = tag;
    SizeChosen = true;
    if (ColourChosen) accept();
}

void TQVExePanelF::SpeedButton11Click(int tag) {
    SizeIndex = tag;
    accept();
}

// Shared by the eraser, page-add and drop buttons. Only the page-add mode has something to
// remember before it closes, namely which kind of page was added and the state of the check box.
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

// Accepts what has been chosen so far. After a size alone Result is still -1 while SizeIndex holds
// the new size, so a caller has to look at both.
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

// Closes the panel when the mouse leaves it or the right button goes down, and returns true if it
// did. The panel may open away from the cursor, so leaving counts only after the mouse has been
// inside once.
bool TQVExePanelF::MouseCheck(const QPoint& cursor, bool rightDown) {
    const QRect bounds = frameGeometry();
    if (!MouseEntered) {
        // Until the mouse has been inside once, an earlier right press is forgotten.
        RightPressed = false;
        if (bounds.contains(cursor)) MouseEntered = true;
        return false;
    }
    // Two sources are joined: the button held down at this moment and a press noted since the last
    // check.
    const bool right = rightDown || RightPressed;
    RightPressed = false;
    // A margin of 5 pixels forgives small slips: with the last frame column at 300 the cursor may
    // go to 305, and 306 closes the panel.
    if (!bounds.adjusted(-5, -5, 5, 5).contains(cursor) || right) {
        // Closing by the mouse leaves Result as it is.
        reject();
        return true;
    }
    return false;
}

void TQVExePanelF::DialogMouseCheckTimerTimer() {
    // While another window is active or the panel is disabled, the cursor is naturally elsewhere;
    // checking then would close the panel behind that window.
    if (!isVisible() || !isEnabled() || !isActiveWindow()) return;
    MouseCheck(QCursor::pos(), (QGuiApplication::mouseButtons() & Qt::RightButton) != 0);
}

// One panel exists at a time, tied to its board. Asking for another board deletes the old panel,
// so a reference must not be kept across such a call. The main window is the owner if there is
// one.
TQVExePanelF& QVExePanelF(TQVExeDM& board) {
    if (gPanel && &gPanel->Board != &board) delete gPanel.data();
    if (!gPanel) gPanel = new TQVExePanelF(board, AppGlobals().MainForRunF);
    return *gPanel;
}

// Unlike QVExePanelF this creates nothing and returns null while there is no panel.
TQVExePanelF* cQVExePanelF() { return gPanel.data(); }

// Deleting a null pointer does nothing, so this may be called without a panel; the next
// QVExePanelF call builds a new one.
void DropQVExePanelF() { delete gPanel.data(); }
