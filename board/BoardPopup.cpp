/*
 * Builds and runs the board's right-click menu. The menu tree is created once, each entry
 * registered under a name, and most handlers either call the board controller or post a command to
 * the main form. Before each showing, UpdateStates looks the entries up by name, refreshes
 * captions, check marks and enabling for the part under work, and has the page list rebuilt for
 * that part and the screen height. The names given in Build are therefore the link between
 * building and updating. The controller's own functions at the end open the menu and carry out
 * board commands by their type.
 */
#include "board/BoardPopup.h"
#include "board/ObjEditRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>

#include "board/BoardChange.h"
#include "board/BoardClipboard.h"
#include "board/BoardKeys.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/Clipboard.h"
#include "shell/CommandQueue.h"
#include "shell/Desktop.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

namespace {

// Height of one menu item in pixels: a column holds screen height / 20 items.
constexpr int kItemHeight = 20;

void Post(int command, void* data, int64_t value) {
    MainForm().PostCommand(command, data, value);
}

// The board itself counts as inside. A null part or a missing board gives false, so callers need
// no check of their own.
bool InsideBoard(TQVExeDM& dm, TObj* part) {
    return part && dm.FBoardObj && (part == dm.FBoardObj || TObj::Contains(dm.FBoardObj, part));
}

// Each "&" in a page name is doubled, since a Qt menu would take a single one as the mark of an
// access key. Page numbers start at 0, so page 2 of 5 named "A&B" reads "2/5: A&&B" and the last
// page reads "4/5".
QString PageCaption(int i, int count, const std::string& name) {
    QString text = QString::number(i) + "/" + QString::number(count) + ": " + QString::fromStdString(name);
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// One row of a change submenu. A row whose name is null stands for a separator, and its other
// fields are not read.
struct TChangeDef {
    const char* name;
    const char* caption;
    const char* shortcut;
    int item;
};

} // namespace

// Gives the cursor in the run form's client coordinates, read at the moment of the call. Without a
// run form the controller's last recorded mouse position is used instead.
void CursorInClient(TQVExeDM& dm, int& x, int& y) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        const QPoint c = form->mapFromGlobal(DesktopCursorPos());
        x = c.x();
        y = c.y();
        return;
    }
    x = dm.LastMousePos.X;
    y = dm.LastMousePos.Y;
}

// Splits the page numbers 0 to count - 1 into half-open ranges [first, last), one for each menu
// column, where a is the number of items a column can hold. A column closes before each e with e %
// a == a - 1, so the first holds a - 1 items and the following full ones a. With count 100 and a
// 30 the result is (0,29), (29,59), (59,89), (89,100). A count or height that leaves no room gives
// an empty list.
std::vector<std::pair<int, int>> PageColumns(int count, int a) {
    std::vector<std::pair<int, int>> columns;
    if (a < 1 || count <= 0) return columns;
    // At most 4 * a pages are listed; later pages get no menu item. The product is formed in 64
    // bits so that a large a cannot overflow, and the minimum with count fits an int again.
    const int n = int(std::min<int64_t>(count, int64_t(4) * a));
    int first = 0;
    for (int e = 0; e < n; ++e) {
        // The test e > first matters when a is 1: the remainder then matches at e = 0 too, and an
        // empty range (0,0) would be added.
        if (e > first && e % a == a - 1) {
            columns.emplace_back(first, e);
            first = e;
        }
    }
    // The rest after the last break. It holds at least one page, because first is either 0 or an e
    // below n.
    columns.emplace_back(first, n);
    return columns;
}

// An item's text holds the caption and the shortcut joined by a tab. This gives the part before
// the first tab, or the whole text when there is none; a null item gives an empty string.
QString PopupCaption(const QAction* item) {
    return item ? item->text().section(QLatin1Char('\t'), 0, 0) : QString();
}

// Everything after the first tab, or an empty string when the item has no shortcut text.
QString PopupShortcut(const QAction* item) {
    return item ? item->text().section(QLatin1Char('\t'), 1) : QString();
}

TBoardPopup::TBoardPopup(TQVExeDM& dm) : Dm(dm) {
    Build();
}

TBoardPopup::~TBoardPopup() {
    // The board controller may outlive the application object (it goes at the program's exit):
    // a menu can no longer be destroyed then, and the process ends anyway.
    if (!QCoreApplication::instance()) (void)Root.release();
}

// Returns null for an unknown name. The callers in Build and UpdateStates use the result
// unchecked, so renaming an entry means changing each lookup of it as well.
QAction* TBoardPopup::Item(const std::string& name) const {
    auto it = Items.find(name);
    return it == Items.end() ? nullptr : it->second;
}

QMenu* TBoardPopup::Submenu(const std::string& name) const {
    auto it = Menus.find(name);
    return it == Menus.end() ? nullptr : it->second;
}

// Replaces the caption and keeps the shortcut text behind the tab. Calling setText directly would
// lose the shortcut.
void TBoardPopup::SetCaption(QAction* item, const QString& caption) {
    const QString shortcut = PopupShortcut(item);
    item->setText(shortcut.isEmpty() ? caption : caption + "\t" + shortcut);
}

// The counterpart of SetCaption: the caption stays and the shortcut text changes. An empty
// shortcut removes the tab too.
void TBoardPopup::SetShortcutText(QAction* item, const QString& shortcut) {
    const QString caption = PopupCaption(item);
    item->setText(shortcut.isEmpty() ? caption : caption + "\t" + shortcut);
}

// Creates an item and registers it under its name. The shortcut is only text shown in the menu's
// shortcut column; no key is bound here. Names must be unique, as a second item of the same name
// would replace the first in the lookup.
QAction* TBoardPopup::Add(QMenu* menu, const char* name, const char* caption, const char* shortcut,
                          const std::string& hint) {
    QAction* item = menu->addAction(QString::fromUtf8(caption));
    item->setObjectName(name);
    if (shortcut && *shortcut) SetShortcutText(item, QString::fromUtf8(shortcut));
    if (!hint.empty()) {
        item->setToolTip(QString::fromStdString(hint));
        item->setStatusTip(QString::fromStdString(hint));
    }
    Items[name] = item;
    return item;
}

// The submenu is registered twice under one name: as a menu for Submenu, and through its menu
// action for Item. That is how UpdateStates can disable a whole submenu or change its caption like
// an ordinary item.
QMenu* TBoardPopup::AddMenu(QMenu* menu, const char* name, const char* caption) {
    QMenu* sub = menu->addMenu(QString::fromUtf8(caption));
    sub->setObjectName(name);
    sub->setToolTipsVisible(true);
    sub->menuAction()->setObjectName(name);
    Menus[name] = sub;
    Items[name] = sub->menuAction();
    return sub;
}

void TBoardPopup::Build() {
    // The handlers capture this reference by reference, which binds them to the controller itself
    // and not to a local of Build. They stay valid after Build returns, as long as the controller
    // lives.
    TQVExeDM& dm = Dm;
    Root = std::make_unique<QMenu>();
    Root->setObjectName("QVPopupMenu");
    Root->setToolTipsVisible(true);
    QMenu* top = Root.get();
    // The item is also the context object of its connection, so deleting the item ends the
    // connection.
    auto on = [](QAction* item, auto fn) { QObject::connect(item, &QAction::triggered, item, fn); };

    // ---- top level ----
    on(Add(top, "EditMItem", "編集ﾀﾞｲｱﾛｸﾞ (&D)", "", ""), [&dm] { dm.EditMItemClick(); });
    // The part is determined when the item is chosen, not when the menu is built.
    on(Add(top, "TextEditMItem", "ﾃｷｽﾄ作成・編集(&E)", "Ctrl+Enter", ""), [this, &dm] {
        dm.EditTextOrSound(WorkPart());
    });
    on(Add(top, "CopyMItem", "コピー(&C)", "Ctrl+C", ""), [&dm] { CopyMItemClick(dm); });
    on(Add(top, "PasteMItem", "貼り付け(&P)", "Ctrl+V", ""), [] { Post(mcPaste, nullptr, kPasteAtCursor); });
    top->setDefaultAction(Item("EditMItem"));
    top->addSeparator();

    // ---- views and windows ----
    QMenu* view = AddMenu(top, "ViewMItem", "表示・操作(&V)");
    on(Add(view, "HelpMItem", "ｵﾝﾗｲﾝﾍﾙﾌﾟを開く(&M)", "F1", ""), [] {
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowHelpFile();
    });
    on(Add(view, "HintWinMItem", "ﾋﾝﾄｳｨﾝﾄﾞｳ表示(&H)", "Ctrl+F1", ""), [] { Inspector().ShowHintWindow(); });
    on(Add(view, "ObjInfoMItem", "部品情報ｳｨﾝﾄﾞｳ表示(&I)", "F2", ""),
       [] { Inspector().ToggleObjInfo(SimState().FocusObj); });
    on(Add(view, "ToolBtnMItem", "道具ﾎﾞﾀﾝ表示(&T)", "F3", ""), [&dm] { dm.ToolBtnMItemClick(); });
    view->addSeparator();
    on(Add(view, "ObjPauseMItem", "ｱﾆﾒｰｼｮﾝ実行(&A)", "Shift+Enter", ""), [] {
        if (SimMainF) SimMainF->TogglePlayFocusObj();
    });
    on(Add(view, "SimPauseMItem", "ｼﾐｭﾚｰｼｮﾝ一時停止(&U)", "NumLock", ""), [] { SimMain().UserTogglePause(); });
    view->addSeparator();
    on(Add(view, "GridDispMItem", "ｸﾞﾘｯﾄﾞ表示・背景描画(&G)", "Ctrl+F11", ""), [&dm] { dm.GridDispMItemClick(); });
    on(Add(view, "ConnectorEditMItem", "ｺﾈｸﾀ編集(&L)", "Ctrl+I", ""), [] {
        Inspector().ShowConnectorEditor(SimState().FocusObj);
    });
    // These entries show a state, and their check marks appear only if they are checkable. Qt
    // flips the mark by itself when such an item is chosen; UpdateStates sets it from the real
    // state before the next showing.
    for (const char* name : {"ObjPauseMItem", "SimPauseMItem", "ToolBtnMItem", "ObjInfoMItem", "GridDispMItem"})
        Item(name)->setCheckable(true);

    QMenu* d1 = AddMenu(view, "D1", "表示・編集関連(&D)");
    // Makes a zoom handler from a step: 0 restores 100%, a positive step enlarges and a negative
    // one reduces. The cursor is read when the handler runs, so the zoom gets the position at that
    // time.
    auto zoom = [&dm](int step) {
        return [&dm, step] {
            int x = 0, y = 0;
            CursorInClient(dm, x, y);
            if (step == 0) dm.Zoom100();
            else dm.ZoomStep(step > 0, x, y);
        };
    };
    on(Add(d1, "Zoom100MItem", "等倍表示(&R)", "Shift+Home", ""), zoom(0));
    on(Add(d1, "ZoomOutMItem", "縮小表示(&O)", "Shift+PgDown", ""), zoom(-1));
    on(Add(d1, "ZoomInMItem", "拡大表示(&I)", "Shift+PgUp", ""), zoom(1));
    d1->addSeparator();
    on(Add(d1, "OpenWindowMItem", "編集ｳｨﾝﾄﾞｳを開く(&W)", "F12", ""), [&dm] { dm.OpenWindowMItemClick(); });
    on(Add(d1, "SaveMItem", "上書き保存(&S)", "Ctrl+S", ""), [] { Post(mcSave, nullptr, 0); });
    on(Add(d1, "PrintMItem", "印刷(&P)", "Ctrl+P", ""), [&dm] {
        // With a run form the board is handed straight to its print command; otherwise the request
        // is posted to the main form.
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->Commands.PrintMItemClick(dm.FBoardObj);
        else Post(mcPrint, nullptr, 0);
    });
    on(Add(d1, "UndoMItem", "ひとつ前に戻す", "Ctrl+Z", ""), [&dm] { dm.UndoMItemClick(); });
    d1->addSeparator();
    on(Add(d1, "ColorEditMItem", "色の設定(&C)", "Ctrl+L", ""), [] { Post(mcColorEdit, nullptr, 0); });
    on(Add(d1, "AnimMItem", "ｱﾆﾒｰｼｮﾝ設定(&A)", "Ctrl+U", ""), [] { Post(mcAnimEdit, nullptr, 0); });
    on(Add(d1, "FindObjMItem", "部品検索(&F)", "Ctrl+F", ""), [&dm] { dm.FindObjMItemClick(); });
    Item("FindObjMItem")->setCheckable(true);

    QMenu* action = AddMenu(view, "ActionMItem", "道具ﾎﾞﾀﾝ(&B)");
    on(Add(action, "QVDialogMItem", "白板ﾀﾞｲｱﾛｸﾞ(&D)", "Esc", ""), [] { Post(mcBoardMenu, nullptr, 0); });
    struct ToolDef {
        const char* name;
        const char* caption;
        const char* shortcut;
        int tool;
    };
    static const ToolDef kTools[] = {
        {"ZoomClickMItem", "虫眼鏡ﾎﾞﾀﾝ(&Z)", "F11", tbZoom},    {"CutterClickMItem", "はさみﾎﾞﾀﾝ(&C)", "Ins", tbCutter},
        {"ArrowClickMItem", "矢印ﾎﾞﾀﾝ(&A)", "Del", tbArrow},  {"EraseClickMItem", "消しゴムﾎﾞﾀﾝ(&E)", "F4", tbErase},
        {"Pen0ClickMItem", "ペン０ﾎﾞﾀﾝ(&0)", "F5", tbPen0},   {"Pen1ClickMItem", "ペン１ﾎﾞﾀﾝ(&1)", "F6", tbPen0 + 1},
        {"Pen2ClickMItem", "ペン２ﾎﾞﾀﾝ(&2)", "F7", tbPen0 + 2}, {"Pen3ClickMItem", "ペン３ﾎﾞﾀﾝ(&3)", "F8", tbPen0 + 3},
        {"Pen4ClickMItem", "ペン４ﾎﾞﾀﾝ(&4)", "F9", tbPen0 + 4},
    };
    for (const ToolDef& t : kTools) {
        // The eraser and the pens after it form a group of their own, so the place of the tbErase
        // row in the table decides where the separator falls.
        if (t.tool == tbErase) action->addSeparator();
        const int tool = t.tool;
        on(Add(action, t.name, t.caption, t.shortcut, ""), [&dm, tool] { dm.ToolBtnClickMItemClick(tool); });
    }
    action->addSeparator();
    on(Add(action, "PageDialogMItem", "ﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞ(&P)", "Ctrl+G", ""), [&dm] { dm.PageDialogMItemClick(); });

    // ---- pages of the part under work ----
    QMenu* pages = AddMenu(top, "SelectPageMItem", "白板のﾍﾟｰｼﾞ(&G)");
    on(Add(pages, "ZeroPageMItem", "先頭ﾍﾟｰｼﾞへ(&Z)", "Home", ""), [&dm] { dm.ZeroPageMItemClick(); });
    on(Add(pages, "PrvPageMItem", "前ページへ(&P)", "PgUp", ""), [&dm] { dm.PrvPageMItemClick(); });
    on(Add(pages, "NextPageMItem", "次ページへ(&N)", "PgDown", ""), [&dm] { dm.NextPageMItemClick(); });
    // The three items above and this separator are the fixed head of the page menu.
    // RebuildPageItems keeps exactly the first four actions, so an entry added here needs that
    // number changed as well.
    pages->addSeparator();

    // ---- changes of the part: each posts command 29 ----
    auto change = [&dm](int item) { return [&dm, item] { ChangeMItemClick(dm, item); }; };
    auto addChanges = [&](QMenu* menu, std::initializer_list<TChangeDef> defs, bool captionHints) {
        for (const TChangeDef& d : defs) {
            if (!d.name) {
                menu->addSeparator();
                continue;
            }
            on(Add(menu, d.name, d.caption, d.shortcut, captionHints ? d.caption : ""), change(d.item));
        }
    };
    QMenu* layer = AddMenu(top, "LayerMItem", "ﾚｲﾔ(&L)");
    addChanges(layer,
               {{"ZMFMItem", "一番手前のﾚｲﾔへ", "Ctrl+Shift+End", ciZMF},
                {"ZMBMItem", "一番後ろのﾚｲﾔへ", "Ctrl+Shift+Home", ciZMB},
                {nullptr, nullptr, nullptr, 0},
                {"ZFMItem", "１つ手前のﾚｲﾔへ", "Ctrl+Shift+Down", ciZF},
                {"ZBMItem", "１つ後ろのﾚｲﾔへ", "Ctrl+Shift+Up", ciZB},
                {nullptr, nullptr, nullptr, 0},
                {"ZMFAllMItem", "一番手前へ(全ﾍﾟｰｼﾞ)", "", ciZMFAll},
                {"ZMBAllMItem", "一番後ろへ(全ﾍﾟｰｼﾞ)", "", ciZMBAll}},
               true);
    // addChanges has given these two their short captions as hints; the fuller wording replaces
    // them.
    for (const auto& [name, hint] : {std::pair{"ZMFAllMItem", "全ﾍﾟｰｼﾞに対して一番手前のﾚｲﾔへ"},
                                     std::pair{"ZMBAllMItem", "全ﾍﾟｰｼﾞに対して一番後ろのﾚｲﾔへ"}}) {
        Item(name)->setToolTip(QString::fromUtf8(hint));
        Item(name)->setStatusTip(QString::fromUtf8(hint));
    }
    layer->setDefaultAction(Item("ZMFMItem"));

    QMenu* rate = AddMenu(top, "TrRateMItem", "透明度(&T)");
    addChanges(rate,
               {{"Tr100MItem", "不透明 (255) に設定", "", ciTr100},
                {"Tr75MItem", "75% 不透明 (192) に設定", "", ciTr75},
                {"Tr50MItem", "50% 不透明 (128) に設定", "", ciTr50},
                {"Tr25MItem", "25% 不透明 (64) に設定", "", ciTr25},
                {"Tr0MItem", "完全に透明 (0) に設定", "", ciTr0}},
               true);
    rate->setDefaultAction(Item("Tr100MItem"));

    QMenu* rotate = AddMenu(top, "RotateMItem", "回転(&R)");
    Item("RotateMItem")->setToolTip("部品の回転");
    on(Add(rotate, "Mag1AndAngle0MItem", "０度と１倍に戻す", "Ctrl+R", "部品の回転角度を０度に戻し、拡大率も１倍に戻します"),
       change(ciMag1AndAngle0));
    on(Add(rotate, "Angle0MItem", "０度に戻す", "Ctrl+Shift+R", "部品の回転角度を０度に戻します"), change(ciAngle0));
    rotate->addSeparator();
    static const char* const kDegrees[] = {"１５度", "４５度", "９０度", "１８０度", "３６０度"};
    struct TurnDef {
        const char* menu;
        const char* caption;
        const char* prefix;
        int first;
    };
    // Each direction uses the change numbers first to first + 4, so the ciLeft and ciRight values
    // must be consecutive and in the order of kDegrees and kSuffix. For the right turn k = 2 gives
    // "Right90MItem", the caption "９０度" and the change ciRight15 + 2.
    for (const TurnDef& t : {TurnDef{"N26", "左回転 （反時計回り）", "Left", ciLeft15},
                             TurnDef{"N17", "右回転 （時計回り）", "Right", ciRight15}}) {
        QMenu* turn = AddMenu(rotate, t.menu, t.caption);
        Item(t.menu)->setToolTip(QString::fromUtf8(t.caption));
        static const char* const kSuffix[] = {"15", "45", "90", "180", "360"};
        for (int k = 0; k < 5; ++k) {
            const std::string name = std::string(t.prefix) + kSuffix[k] + "MItem";
            std::string hint = std::string(t.caption) + " " + kDegrees[k] + "に回転します。";
            if (k == 4) hint += "見た目は同じですが、０度と３６０度でｱﾆﾒｰｼｮﾝさせる場合に有効です。";
            on(Add(turn, name.c_str(), kDegrees[k], "", hint), change(t.first + k));
        }
    }
    rotate->addSeparator();
    on(Add(rotate, "ApplyMagAndAngle", "拡大縮小回転の適用(&R)", "Ctrl+Shift+M",
           "選択中の部品の拡大縮小改定を内部ｻｲｽﾞに適用します。部品の内部ｻｲｽﾞ（実際のｻｲｽﾞ）が変更され拡大縮小は１倍、角度は０度になります。"),
       change(ciApplyMagAndAngle));
    rotate->setDefaultAction(Item("Mag1AndAngle0MItem"));

    QMenu* mag = AddMenu(top, "MagMItem", "拡大・縮小・サイズ(&M)");
    on(Add(mag, "Mag1MItem", "１倍に戻す", "", "部品の拡大率を１倍に戻します"), change(ciMag1));
    mag->addSeparator();
    on(Add(mag, "Mag2MItem", "２倍に拡大", "", "部品の拡大率を２倍にします"), change(ciMag2));
    on(Add(mag, "Mag05MItem", "1/2に縮小", "", "部品の拡大率を１/2倍にします"), change(ciMag05));
    mag->addSeparator();
    on(Add(mag, "MagHMItem", "左右反転", "", "部品の横拡大率を変更し、左右反転を行ないます"), change(ciMagH));
    on(Add(mag, "MagVMItem", "上下反転", "", "部品の縦拡大率を変更し、上下反転を行ないます"), change(ciMagV));
    mag->addSeparator();
    on(Add(mag, "ApplyMag", "拡大縮小の適用(&A)", "Ctrl+M",
           "選択中の部品の拡大縮小を内部ｻｲｽﾞに適用します。部品の内部ｻｲｽﾞ（実際のｻｲｽﾞ）が変更され拡大縮小は１倍になります。子の画像部品についても適用されます。"),
       change(ciApplyMag));
    on(Add(mag, "ResizeUsedRect", "ｻｲｽﾞ調整・透明削除(&S)", "Ctrl+T",
           "部品サイズの調整を行います。ﾀﾞｲｱﾛｸﾞには、部品の透明部分を削除したサイズが表示されます。新しいｻｲｽﾞを入力してｻｲｽﾞの変更を行います。"),
       change(ciResizeUsedRect));
    mag->setDefaultAction(Item("Mag1MItem"));
}

// The part the menu acts on: the focused part, or the popup's target when nothing has the focus.
// If that choice is missing or lies outside the board, the board itself is taken; a focused part
// outside the board does not lead back to the popup's target. The result is null only when there
// is no board.
TObj* TBoardPopup::WorkPart() const {
    TObj* part = SimState().FocusObj;
    if (!part) part = Dm.PopupTarget.Get();
    if (!InsideBoard(Dm, part)) part = Dm.FBoardObj;
    return part;
}

// Brings the menu in line with the present state and must run before each showing, since nothing
// here updates the entries in between.
void TBoardPopup::UpdateStates(int screenHeight) {
    TQVExeDM& dm = Dm;
    TObj* part = WorkPart();
    // True only for a part other than the board; the board itself and a missing part both count as
    // no selection.
    const bool selected = part && part != dm.FBoardObj;
    Item("SaveMItem")->setEnabled(!AppGlobals().StandaloneBoard);

    // Starts from the general caption each time, so that wording from an earlier part does not
    // remain. A part showing a camera takes precedence over its kind's own edit caption.
    std::string text = "ﾃｷｽﾄ作成・編集(&E)";
    const TKindInfo* kind = selected ? KindInfoOf(part) : nullptr;
    if (selected && ObjShowsCamera(part))
        text = "ｶﾒﾗ設定(&E)";
    else if (kind && kind->EditCaption)
        text = std::string(kind->EditCaption) + "(&E)";
    SetCaption(Item("TextEditMItem"), QString::fromStdString(text));

    Item("ObjPauseMItem")->setChecked(part && part->Settings.Playing != 0);
    // The user's pause, not the hold of a dialog that happens to be open.
    Item("SimPauseMItem")->setChecked(UserPaused());
    Item("ToolBtnMItem")->setChecked(!dm.ToolBtns.Hidden);
    Item("ObjInfoMItem")->setChecked(Inspector().ObjInfoShown());
    Item("FindObjMItem")->setChecked(Inspector().FindWindowShown());
    Item("GridDispMItem")->setChecked(dm.FEditMode != 0);

    // These submenus change a selected part, so they are disabled as a whole when the board itself
    // is the target.
    for (const char* name : {"LayerMItem", "TrRateMItem", "RotateMItem", "MagMItem"})
        Item(name)->setEnabled(selected);
    Item("PasteMItem")->setEnabled(ClipboardHasData());
    Item("UndoMItem")->setEnabled(dm.UndoAvailable);
    bool colour = false;
    // For the board, colours can be set only in board mode; for a selected part ObjColourAllowed
    // decides.
    if (!selected) {
        colour = App().BoardMode != 0;
    } else {
        colour = ObjColourAllowed(part);
    }
    Item("ColorEditMItem")->setEnabled(colour);
    TMainForRunF* form = AppGlobals().MainForRunF;
    Item("FindObjMItem")->setEnabled(!(form && form->TransparentOn));
    RebuildPageItems(part, screenHeight);
}

// Replaces the page entries with those of the given part. A null part is treated as the board for
// the captions but leaves the list empty.
void TBoardPopup::RebuildPageItems(TObj* part, int screenHeight) {
    TQVExeDM& dm = Dm;
    const bool board = !part || part == dm.FBoardObj;
    SetCaption(Item("SelectPageMItem"), QString::fromUtf8(board ? "白板のﾍﾟｰｼﾞ(&G)" : "選択部品のﾍﾟｰｼﾞ(&G)"));
    // The shortcut texts follow the target: the plain keys are shown for the board, and the same
    // keys with Ctrl for a selected part.
    SetShortcutText(Item("ZeroPageMItem"), board ? "Home" : "Ctrl+Home");
    SetShortcutText(Item("PrvPageMItem"), board ? "PgUp" : "Ctrl+PgUp");
    SetShortcutText(Item("NextPageMItem"), board ? "PgDown" : "Ctrl+PgDown");

    // Every item after the first four (three page items and a separator) is dropped.
    QMenu* pages = Submenu("SelectPageMItem");
    // actions() returns a list of its own, so removing actions from the menu does not disturb the
    // loop.
    const QList<QAction*> all = pages->actions();
    for (qsizetype k = 4; k < all.size(); ++k) {
        pages->removeAction(all[k]);
        // A page group's action belongs to its menu and goes with it, together with the page items
        // inside. Deleting the action as well would free it twice, hence the either-or.
        if (QMenu* group = all[k]->menu()) delete group;
        else delete all[k];
    }
    // The pointers kept here refer to the items just deleted, so both lists are emptied before any
    // return.
    FPageItems.clear();
    FPageGroups.clear();
    if (!part) return;

    const int count = TObj::PageCount(part);
    // A screen 1080 pixels high gives 54 items for each column. A height below 20 gives 0, for
    // which PageColumns returns no columns and the menu gets no page items.
    const int a = screenHeight / kItemHeight;
    const auto columns = PageColumns(count, a);
    const std::string hint = "選択中の部品 " + part->Name + " のページ番号を設定します。";
    for (const auto& [first, last] : columns) {
        QMenu* menu = pages;
        // Pages that fit one column stand directly in the page menu; otherwise each column becomes
        // a submenu. The end of a range is exclusive, hence last - 1 in the caption: 60 pages with
        // a = 54 give "0 - 52" and "53 - 59".
        if (columns.size() > 1) {
            menu = pages->addMenu(QString::number(first) + " - " + QString::number(last - 1));
            menu->setToolTipsVisible(true);
            FPageGroups.push_back(menu);
        }
        for (int i = first; i < last; ++i) {
            QAction* item = menu->addAction(PageCaption(i, count, part->Pages[size_t(i)].Name));
            // Only pages 0 to 9 have a single digit to show with Ctrl.
            if (i <= 9) SetShortcutText(item, "Ctrl+" + QString::number(i));
            item->setToolTip(QString::fromStdString(hint));
            item->setStatusTip(QString::fromStdString(hint));
            item->setData(i);
            item->setCheckable(true);
            if (i == part->PageIndex) {
                item->setChecked(true);
                menu->setDefaultAction(item);
            }
            // Only the page number is fixed here. PageMItemClick finds its target anew when the
            // item is chosen: the focused part if it lies in the board, else the board.
            QObject::connect(item, &QAction::triggered, item, [&dm, i] { dm.PageMItemClick(i); });
            FPageItems.push_back(item);
        }
    }
}

// ---- the board controller's popup and commands ----

void TQVExeDM::PopupBoardMenu(int x, int y) {
    // The menu is built at the first request and kept; later calls only refresh it.
    if (!Popup) Popup = std::make_unique<TBoardPopup>(*this);
    const QPoint at(x, y);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The height of the screen under the point, or of the primary screen when the point lies on
    // none, sets the column length. If there is no screen at all, 600 stands in, which gives 30
    // items a column.
    Popup->UpdateStates(screen ? screen->geometry().height() : 600);
    // exec returns only after the menu has closed, so the states must be refreshed before it.
    Popup->Menu().exec(at);
}

// Carries out a board command by its type; types not listed are ignored. The meaning of value
// depends on the command: paste receives it at full width, while the change, scale and edit panel
// commands narrow it to int. Only the change and edit panel commands use part, and the three
// editors at the end take neither.
void TQVExeDM::RunBoardCommand(int type, TObj* part, intptr_t value) {
    switch (type) {
    case mcPaste: PasteFromClipboard(*this, value); break;
    case mcApplyChangeItem: ApplyChangeMItem(*this, int(value), part); break;
    case mcApplyScale: ApplyMagToObj(*this, int(value)); break;
    case mcObjEditPanel: RunObjEditPanel(part, int(value)); break;
    case mcEditBoardText: ShowTextEditor(); break;
    case mcColorEdit: ShowColorEditor(); break;
    case mcAnimEdit: ShowAnimEditor(); break;
    default: break;
    }
}
