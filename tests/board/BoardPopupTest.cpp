// The board's popup menu (tree, states, page columns) and the part changes its items post.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QMenu>

#include <map>
#include <QMimeData>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "tests/model/TestKinds.h"
#include "board/BoardChange.h"
#include "board/BoardKeys.h"
#include "board/BoardPopup.h"
#include "board/ObjEditRules.h"
#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/text/TextObjData.h"
#include "model/Progress.h"
#include "tests/model/FakeKind.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"

namespace {

constexpr double kPi = std::numbers::pi;

using Posted = PostedCommand;
using Recorder = CommandRecorder;

// Members are destroyed in reverse order after the destructor body has run, so dm and the popup it
// owns go before root, the board they work on. Keep root declared first.
struct PopupBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    Recorder form;
    InspectorRecorder inspector;
    // Puts the process-wide state in a known condition: the recorder takes the main form's place,
    // so posted commands are stored for the test to read, and no part has the focus. The page
    // count matters only to tests of the page menu and of layers per page.
    explicit PopupBoard(int pages = 1) {
        TestApp();
        InstallImageObjKind();
        SetUpTestBoard(root, dm, 400, 300, pages);
        InstallMainForm(&form);
        SimState().FocusObj = nullptr;
    }
    // FocusObj may point to a part of this board, and the main form pointer names a member of this
    // object. Both are cleared here, while the members still exist. The two mode flags are reset
    // because they are global and would otherwise carry over into the next test.
    ~PopupBoard() {
        SimState().FocusObj = nullptr;
        InstallMainForm(nullptr);
        AppGlobals().StandaloneBoard = 0;
        App().BoardMode = 0;
    }
    // The main form pointer holds the address of this object's recorder, and a copy's destructor
    // would clear the shared state while the first object is still in use.
    PopupBoard(const PopupBoard&) = delete;
    PopupBoard& operator=(const PopupBoard&) = delete;

    // The popup is made on first use and owned by dm, so a test can change the board before the
    // menu is built. Later calls return the same object, which keeps item pointers comparable
    // within a test.
    TBoardPopup& Popup() {
        if (!dm.Popup) dm.Popup = std::make_unique<TBoardPopup>(dm);
        return *dm.Popup;
    }
    QAction* Item(const char* name) { return Popup().Item(name); }
    // Lists a menu's entries in display order, with each separator as "-" and a submenu under the
    // object name of the action that opens it. Null means the top-level menu; any other name must
    // be that of an existing submenu.
    std::vector<std::string> Names(const char* menu) {
        std::vector<std::string> names;
        QMenu* m = menu ? Popup().Submenu(menu) : &Popup().Menu();
        for (QAction* a : m->actions())
            names.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
        return names;
    }
};

// The lists are compared whole, separators included, so adding, moving or removing an item in the
// popup needs the same change here.
TEST(BoardPopup, TreeOfItemsInOrder) {
    PopupBoard b;
    using V = std::vector<std::string>;
    EXPECT_EQ(b.Names(nullptr), (V{"EditMItem", "TextEditMItem", "CopyMItem", "PasteMItem", "-", "ViewMItem",
                                   "SelectPageMItem", "LayerMItem", "TrRateMItem", "RotateMItem", "MagMItem"}));
    EXPECT_EQ(b.Names("ViewMItem"), (V{"HelpMItem", "HintWinMItem", "ObjInfoMItem", "ToolBtnMItem", "-", "ObjPauseMItem",
                                       "SimPauseMItem", "-", "GridDispMItem", "ConnectorEditMItem", "D1",
                                       "ActionMItem"}));
    EXPECT_EQ(b.Names("D1"), (V{"Zoom100MItem", "ZoomOutMItem", "ZoomInMItem", "-", "OpenWindowMItem", "SaveMItem",
                                "PrintMItem", "UndoMItem", "-", "ColorEditMItem", "AnimMItem", "FindObjMItem"}));
    EXPECT_EQ(b.Names("ActionMItem"),
              (V{"QVDialogMItem", "ZoomClickMItem", "CutterClickMItem", "ArrowClickMItem", "-", "EraseClickMItem",
                 "Pen0ClickMItem", "Pen1ClickMItem", "Pen2ClickMItem", "Pen3ClickMItem", "Pen4ClickMItem", "-",
                 "PageDialogMItem"}));
    // UpdateStates has not run yet, so this menu ends at its separator. The page entries follow
    // those four fixed ones later, which is why the page test counts 6 entries with two columns
    // and 7 with three single pages.
    EXPECT_EQ(b.Names("SelectPageMItem"), (V{"ZeroPageMItem", "PrvPageMItem", "NextPageMItem", "-"}));
    EXPECT_EQ(b.Names("LayerMItem"),
              (V{"ZMFMItem", "ZMBMItem", "-", "ZFMItem", "ZBMItem", "-", "ZMFAllMItem", "ZMBAllMItem"}));
    EXPECT_EQ(b.Names("TrRateMItem"), (V{"Tr100MItem", "Tr75MItem", "Tr50MItem", "Tr25MItem", "Tr0MItem"}));
    EXPECT_EQ(b.Names("RotateMItem"), (V{"Mag1AndAngle0MItem", "Angle0MItem", "-", "N26", "N17", "-", "ApplyMagAndAngle"}));
    EXPECT_EQ(b.Names("N26"), (V{"Left15MItem", "Left45MItem", "Left90MItem", "Left180MItem", "Left360MItem"}));
    EXPECT_EQ(b.Names("N17"), (V{"Right15MItem", "Right45MItem", "Right90MItem", "Right180MItem", "Right360MItem"}));
    EXPECT_EQ(b.Names("MagMItem"), (V{"Mag1MItem", "-", "Mag2MItem", "Mag05MItem", "-", "MagHMItem", "MagVMItem", "-",
                                      "ApplyMag", "ResizeUsedRect"}));
    // The bold items.
    for (const auto& [menu, item] : {std::pair{"LayerMItem", "ZMFMItem"}, std::pair{"TrRateMItem", "Tr100MItem"},
                                     std::pair{"RotateMItem", "Mag1AndAngle0MItem"}, std::pair{"MagMItem", "Mag1MItem"}})
        EXPECT_EQ(b.Popup().Submenu(menu)->defaultAction(), b.Item(item)) << menu;
    EXPECT_EQ(b.Popup().Menu().defaultAction(), b.Item("EditMItem"));
}

TEST(BoardPopup, CaptionsShortcutsAndHints) {
    PopupBoard b;
    // An empty shortcut is a real expectation, so an item that gains a shortcut fails the test.
    // Only a null hint skips its check.
    struct Row {
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* hint; // null: not checked
    };
    const Row rows[] = {
        {"EditMItem", "編集ﾀﾞｲｱﾛｸﾞ (&D)", "", nullptr},
        {"CopyMItem", "コピー(&C)", "Ctrl+C", nullptr},
        {"PasteMItem", "貼り付け(&P)", "Ctrl+V", nullptr},
        {"SimPauseMItem", "ｼﾐｭﾚｰｼｮﾝ一時停止(&U)", "NumLock", nullptr},
        {"ZoomOutMItem", "縮小表示(&O)", "Shift+PgDown", nullptr},
        {"UndoMItem", "ひとつ前に戻す", "Ctrl+Z", nullptr},
        {"Pen3ClickMItem", "ペン３ﾎﾞﾀﾝ(&3)", "F8", nullptr},
        {"QVDialogMItem", "白板ﾀﾞｲｱﾛｸﾞ(&D)", "Esc", nullptr},
        {"ZMBMItem", "一番後ろのﾚｲﾔへ", "Ctrl+Shift+Home", "一番後ろのﾚｲﾔへ"},
        {"ZMFAllMItem", "一番手前へ(全ﾍﾟｰｼﾞ)", "", "全ﾍﾟｰｼﾞに対して一番手前のﾚｲﾔへ"},
        {"Tr25MItem", "25% 不透明 (64) に設定", "", "25% 不透明 (64) に設定"},
        {"RotateMItem", "回転(&R)", "", "部品の回転"},
        {"Angle0MItem", "０度に戻す", "Ctrl+Shift+R", "部品の回転角度を０度に戻します"},
        {"Left45MItem", "４５度", "", "左回転 （反時計回り） ４５度に回転します。"},
        {"Right360MItem", "３６０度", "",
         "右回転 （時計回り） ３６０度に回転します。見た目は同じですが、０度と３６０度でｱﾆﾒｰｼｮﾝさせる場合に有効です。"},
        {"N17", "右回転 （時計回り）", "", "右回転 （時計回り）"},
        {"Mag05MItem", "1/2に縮小", "", "部品の拡大率を１/2倍にします"},
        {"ApplyMag", "拡大縮小の適用(&A)", "Ctrl+M", nullptr},
        {"ResizeUsedRect", "ｻｲｽﾞ調整・透明削除(&S)", "Ctrl+T", nullptr},
    };
    for (const Row& r : rows) {
        QAction* item = b.Item(r.name);
        // Stops the test at an unknown name, because the checks below dereference the item.
        ASSERT_NE(item, nullptr) << r.name;
        EXPECT_EQ(PopupCaption(item).toStdString(), r.caption) << r.name;
        EXPECT_EQ(PopupShortcut(item).toStdString(), r.shortcut) << r.name;
        if (r.hint) EXPECT_EQ(item->toolTip().toStdString(), r.hint) << r.name;
    }
}

// Within each menu a letter chooses one item: no two items or submenus share their mnemonic.
TEST(BoardPopup, MnemonicsAreUniqueInEveryMenu) {
    PopupBoard b;
    // Run before the walk so that the captions that depend on the state and the page entries are
    // in the menus being checked.
    b.Popup().UpdateStates(600);
    std::vector<QMenu*> menus{&b.Popup().Menu()};
    // Walks the tree breadth first. The vector grows inside the loop, which can move its storage,
    // so the loop uses an index and reads the size again on each turn.
    for (size_t i = 0; i < menus.size(); ++i) {
        std::map<QChar, QString> seen;
        for (QAction* a : menus[i]->actions()) {
            if (a->menu()) menus.push_back(a->menu());
            const QString text = a->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            // Entries without a mnemonic, separators among them, are skipped, and so is an
            // ampersand with no letter after it.
            if (at < 0 || at + 1 >= text.size()) continue;
            // Mnemonics work without regard to case, so "&d" and "&D" have to count as the same
            // key.
            const QChar key = text.at(at + 1).toUpper();
            // The streamed message is evaluated only when the check fails. By then seen[key] holds
            // the earlier caption, so the lookup never inserts an empty entry.
            EXPECT_FALSE(seen.count(key)) << menus[i]->objectName().toStdString() << ": \"" << text.toStdString()
                                          << "\" and \"" << seen[key].toStdString() << "\" share " << QString(key).toStdString();
            seen[key] = text;
        }
    }
    // Guards against a walk that passes because it never reached the submenus. The tree tested
    // above has 11 menus: the top level, its six submenus, D1 and ActionMItem under the view menu,
    // and the two rotation directions.
    EXPECT_GT(menus.size(), 8u);
}

TEST(BoardPopup, StatesFollowThePartUnderWork) {
    struct Case {
        const char* what;
        int kind;           // focus part's kind, -1: none (the board), -2: a part of another document
        bool viaTarget;     // the part is the popup's target instead of the focus part
        bool selected;      // layer, transparency, rotation and magnification enabled
        const char* text;   // TextEditMItem caption
        bool colour;        // ColorEditMItem enabled
        const char* pages;  // SelectPageMItem caption
        const char* zero;   // ZeroPageMItem shortcut
    };
    // A part belonging to another document gives the same results as no part at all: the captions
    // speak of the board and the layer, transparency, rotation and magnification menus are off.
    // The recording row reaches its part through the popup's target, which has to work like the
    // focus.
    const Case cases[] = {
        {"the board", -1, false, false, "ﾃｷｽﾄ作成・編集(&E)", true, "白板のﾍﾟｰｼﾞ(&G)", "Home"},
        {"a text part", okText, false, true, "ﾃｷｽﾄ編集(&E)", true, "選択部品のﾍﾟｰｼﾞ(&G)", "Ctrl+Home"},
        {"a table", okTable, false, true, "ﾃｷｽﾄ編集(&E)", true, "選択部品のﾍﾟｰｼﾞ(&G)", "Ctrl+Home"},
        {"a sound part", okSound, false, true, "ｻｳﾝﾄﾞ編集(&E)", true, "選択部品のﾍﾟｰｼﾞ(&G)", "Ctrl+Home"},
        {"a recording", okRec, true, true, "記録編集(&E)", true, "選択部品のﾍﾟｰｼﾞ(&G)", "Ctrl+Home"},
        {"a group", okGroup, false, true, "ﾃｷｽﾄ作成・編集(&E)", false, "選択部品のﾍﾟｰｼﾞ(&G)", "Ctrl+Home"},
        {"a part elsewhere", -2, false, false, "ﾃｷｽﾄ作成・編集(&E)", true, "白板のﾍﾟｰｼﾞ(&G)", "Home"},
    };
    // Text parts are the text kind's; tables, sounds and recordings the test kinds'.
    TTestKinds kinds;
    // Declared after kinds, so it is undone before them when the test ends.
    TScopedKind text(okText, CreateTextObjData);
    InstallTextObjKind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each row keeps one row's focus part or popup target from deciding
        // the next row's result.
        PopupBoard b;
        TObj other{nullptr, "Other", okImage};
        TObj* part = nullptr;
        if (c.kind == -2) part = new TObj(&other, "P", okText);
        else if (c.kind >= 0) part = new TObj(&b.root, "P", uint8_t(c.kind));
        // Only one of the two is set. With a target, FocusObj stays null, since a focus part would
        // be taken first.
        if (c.viaTarget) b.dm.SetBoardPopupTarget(part);
        else SimState().FocusObj = part;
        b.Popup().UpdateStates(600);
        for (const char* name : {"LayerMItem", "TrRateMItem", "RotateMItem", "MagMItem"})
            EXPECT_EQ(b.Item(name)->isEnabled(), c.selected) << name;
        EXPECT_EQ(PopupCaption(b.Item("TextEditMItem")).toStdString(), c.text);
        // The caption changes with the kind of part, but the shortcut must stay the same in every
        // row.
        EXPECT_EQ(PopupShortcut(b.Item("TextEditMItem")).toStdString(), "Ctrl+Enter");
        EXPECT_EQ(b.Item("ColorEditMItem")->isEnabled(), c.colour);
        // The page menu's caption and the shortcut of its first item switch together: plain Home
        // turns the board's page, while Ctrl+Home is shown when a part is selected.
        EXPECT_EQ(PopupCaption(b.Item("SelectPageMItem")).toStdString(), c.pages);
        EXPECT_EQ(PopupShortcut(b.Item("ZeroPageMItem")).toStdString(), c.zero);
    }
}

TEST(BoardPopup, ChecksAndEnablesFromTheBoardState) {
    PopupBoard b;
    // The first pass fixes the values of an untouched board. The second changes the inputs
    // together, so each item is seen in both states, apart from the two checked only once.
    b.Popup().UpdateStates(600);
    EXPECT_TRUE(b.Item("SaveMItem")->isEnabled());
    EXPECT_FALSE(b.Item("UndoMItem")->isEnabled());
    EXPECT_FALSE(b.Item("GridDispMItem")->isChecked());
    EXPECT_TRUE(b.Item("ToolBtnMItem")->isChecked());
    EXPECT_FALSE(b.Item("FindObjMItem")->isChecked());

    AppGlobals().StandaloneBoard = 1;
    b.dm.UndoAvailable = true;
    b.dm.FEditMode = 1;
    // This flag works the other way round from the others: the item is ticked while the buttons
    // are shown, so hiding them removes the tick.
    b.dm.ToolBtns.Hidden = true;
    b.root.Settings.Playing = 1;
    b.inspector.FindShown = true;
    b.inspector.InfoShown = true;
    b.Popup().UpdateStates(600);
    EXPECT_FALSE(b.Item("SaveMItem")->isEnabled());
    EXPECT_TRUE(b.Item("UndoMItem")->isEnabled());
    EXPECT_TRUE(b.Item("GridDispMItem")->isChecked());
    EXPECT_FALSE(b.Item("ToolBtnMItem")->isChecked());
    EXPECT_TRUE(b.Item("ObjPauseMItem")->isChecked());
    EXPECT_TRUE(b.Item("FindObjMItem")->isChecked());
    EXPECT_TRUE(b.Item("ObjInfoMItem")->isChecked());
    b.root.Settings.Playing = 0;

    // Paste needs something on the clipboard.
    QGuiApplication::clipboard()->clear();
    b.Popup().UpdateStates(600);
    EXPECT_FALSE(b.Item("PasteMItem")->isEnabled());
    QGuiApplication::clipboard()->setText("x");
    b.Popup().UpdateStates(600);
    EXPECT_TRUE(b.Item("PasteMItem")->isEnabled());
    // The clipboard is shared by the whole process, so the text set here must not remain for later
    // tests.
    QGuiApplication::clipboard()->clear();
}

// A launcher part showing its camera offers the camera settings; an ordinary launcher offers
// text making.
TEST(BoardPopup, ACameraPartOffersItsCameraSettings) {
    // Declared outside the loop so that the launcher kind stays registered for longer than either
    // board and its part.
    TInstalledKind launcher(okExe, InstallExeObjKind);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        PopupBoard b;
        auto* part = new TObj(&b.root, "Camera", okExe);
        // The test creates the kind's data itself, because DisplayMode is stored there and not in
        // the part. The assert protects the dereference that follows.
        TObj::CreateKindData(part);
        ASSERT_NE(ExeObjData(part), nullptr);
        ExeObjData(part)->DisplayMode = mode;
        SimState().FocusObj = part;
        b.Popup().UpdateStates(600);
        EXPECT_EQ(PopupCaption(b.Item("TextEditMItem")).toStdString(), mode ? "ｶﾒﾗ設定(&E)" : "ﾃｷｽﾄ作成・編集(&E)");
    }
}

// The run's pause item carries a tick while the user paused the run, also while a dialog holds
// it, and none when only the dialog's hold pauses it.
TEST(BoardPopup, ThePauseItemShowsTheUsersPause) {
    // One board serves all rows, so each row has to undo its own pause and hold before the next
    // one starts.
    PopupBoard b;
    struct Case {
        const char* what;
        bool paused, held, toggledDuringHold, tick;
    } const cases[] = {
        {"running", false, false, false, false},
        {"paused by the user", true, false, false, true},
        {"held by a dialog only", false, true, false, false},
        {"paused, then held", true, true, false, true},
        {"held, then paused by the user", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: the user's pause is set before the hold begins, and ToggleHeldPause
        // is called only while a hold is on. Without the toggle a hold alone gives no tick; with
        // it the same hold does.
        SimState().Paused = c.paused ? 1 : 0;
        if (c.held) HoldRunForDialog(true);
        if (c.toggledDuringHold) ToggleHeldPause();
        b.Popup().UpdateStates(600);
        EXPECT_TRUE(b.Item("SimPauseMItem")->isCheckable());
        EXPECT_EQ(b.Item("SimPauseMItem")->isChecked(), c.tick);
        EXPECT_EQ(UserPaused(), c.tick);
        // The hold is released first and Paused is cleared last, so whatever the release leaves in
        // Paused cannot reach the next row.
        if (c.held) HoldRunForDialog(false);
        SimState().Paused = 0;
    }
}

TEST(BoardPopup, PageColumnsBreakAtTheColumnLength) {
    struct Case {
        int count, a;
        std::vector<std::pair<int, int>> columns;
    };
    // Each pair is a half-open range of page indexes. With a column length of 30 a new column
    // starts at 29, 59, 89 and 119, so the first holds 29 items and the next ones 30. The limit of
    // 4 * 30 = 120 items leaves index 119 alone in the last column. With a length of 1 each item
    // is its own column and the limit is 4, so the fifth page is dropped. A zero length or no
    // pages gives no columns.
    const Case cases[] = {
        {45, 30, {{0, 29}, {29, 45}}},
        {10, 30, {{0, 10}}},
        {29, 30, {{0, 29}}},
        {30, 30, {{0, 29}, {29, 30}}},
        {500, 30, {{0, 29}, {29, 59}, {59, 89}, {89, 119}, {119, 120}}}, // at most 4a items
        {5, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {5, 0, {}},
        {0, 30, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageColumns(c.count, c.a), c.columns) << c.count << " pages, column " << c.a;
}

TEST(BoardPopup, PageItemsSplitIntoColumnSubmenus) {
    PopupBoard b(45);
    for (int i = 0; i < 45; ++i)
        b.root.Pages[size_t(i)].Name = "p" + std::to_string(i);
    // Index 30 lies in the second column, which holds 29 to 44, so the tick and the default action
    // must be found there and not in the first.
    b.root.PageIndex = 30;
    for (int pass = 0; pass < 2; ++pass) { // opening again replaces the items
        b.Popup().UpdateStates(600);
        const auto& groups = b.Popup().PageGroups();
        // An argument of 600 splits the 45 pages into 29 and 16, the same as the {45, 30} row of
        // the column test. The size is asserted because both groups are indexed below.
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(b.Popup().Submenu("SelectPageMItem")->actions().size(), 6);
        EXPECT_EQ(groups[0]->actions().size(), 29);
        EXPECT_EQ(groups[1]->actions().size(), 16);
        const auto& items = b.Popup().PageItems();
        ASSERT_EQ(items.size(), 45u);
        EXPECT_EQ(PopupCaption(items[0]).toStdString(), "0/45: p0");
        // Only the single-digit pages have a shortcut; from page 10 on it is empty.
        EXPECT_EQ(PopupShortcut(items[9]).toStdString(), "Ctrl+9");
        EXPECT_EQ(PopupShortcut(items[10]).toStdString(), "");
        EXPECT_EQ(PopupCaption(items[44]).toStdString(), "44/45: p44");
        // With no focus part and no target, the hint names the board itself.
        EXPECT_EQ(items[3]->toolTip().toStdString(), "選択中の部品 Board のページ番号を設定します。");
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->isChecked(), i == 30) << i;
        EXPECT_EQ(groups[1]->defaultAction(), items[30]);
    }
    // Few pages need no columns.
    PopupBoard small(3);
    // Creating the second fixture has made its recorder the main form, so the first board must not
    // be used for posting from here on.
    small.Popup().UpdateStates(600);
    EXPECT_TRUE(small.Popup().PageGroups().empty());
    EXPECT_EQ(small.Popup().Submenu("SelectPageMItem")->actions().size(), 7);
    // A page item goes to its page.
    small.Popup().PageItems()[2]->trigger();
    EXPECT_EQ(small.root.PageIndex, 2);
}

TEST(BoardPopup, ItemsPostTheirCommands) {
    PopupBoard b;
    // The recorder only stores commands and carries nothing out, so the part stays unchanged and
    // the test sees exactly what each item sent. Only the transparency item names the part; paste,
    // save, colour and the board dialog send null.
    TObj* part = new TObj(&b.root, "P", okText);
    SimState().FocusObj = part;
    b.Item("Tr50MItem")->trigger();
    b.Item("PasteMItem")->trigger();
    b.Item("SaveMItem")->trigger();
    b.Item("ColorEditMItem")->trigger();
    b.Item("QVDialogMItem")->trigger();
    EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcApplyChangeItem, part, ciTr50},
                                                   {mcPaste, nullptr, kPasteAtCursor},
                                                   {mcSave, nullptr, 0},
                                                   {mcColorEdit, nullptr, 0},
                                                   {mcBoardMenu, nullptr, 0}}));
    // The resize item posts only what the dialog confirmed.
    b.form.Commands.clear();
    b.inspector.ResizeResult = TRect{-5, -6, 5, 6};
    b.inspector.ResizeAnswer = false;
    b.Item("ResizeUsedRect")->trigger();
    EXPECT_TRUE(b.form.Commands.empty());
    b.inspector.ResizeAnswer = true;
    b.Item("ResizeUsedRect")->trigger();
    // The dialog was asked both times, yet only the confirmed answer led to a command.
    EXPECT_EQ(b.inspector.Take(), (std::vector<std::string>{"resize:P", "resize:P"}));
    EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcApplyChangeItem, part, ciResizeUsedRect}}));
    // The command carries just the change code. The confirmed rectangle travels through
    // dm.ResizeRect, which ApplyChangeMItem reads when the command is carried out.
    EXPECT_EQ(b.dm.ResizeRect, (TRect{-5, -6, 5, 6}));
    // Without a focus part the items act on the part of the edit window the popup opened in,
    // else on the board.
    b.form.Commands.clear();
    SimState().FocusObj = nullptr;
    b.dm.SetBoardPopupTarget(part);
    b.Item("Tr0MItem")->trigger();
    b.dm.SetBoardPopupTarget(nullptr);
    b.Item("Tr0MItem")->trigger();
    EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcApplyChangeItem, part, ciTr0}, {mcApplyChangeItem, &b.root, ciTr0}}));
}

TEST(BoardPopup, ZoomItemsZoomAtTheCursor) {
    PopupBoard b;
    b.dm.LastMousePos = {100, 80};
    b.Item("ZoomInMItem")->trigger();
    EXPECT_TRUE(b.dm.Zoomed());
    b.Item("Zoom100MItem")->trigger();
    EXPECT_FALSE(b.dm.Zoomed());
}

// ---- changes of a part ----

struct ChangeBoard : PopupBoard {
    TObj* part;
    ChangeBoard() : PopupBoard(2) {
        part = new TObj(&root, "P", okImage);
        SimState().FocusObj = part;
    }
};

TEST(BoardChange, TransparencyRotationAndMagnificationItems) {
    struct Case {
        int item;
        double magX, magY, angle; // before
        int rate;                 // after
        double newMagX, newMagY, newAngle;
    };
    // The rates are quarters of 256, giving 192, 128 and 64, while full opacity is 255. Left turns
    // add radians and right turns subtract them, with no wrapping: 360 degrees from 0 stays 2 *
    // pi, and 180 to the right from 1 gives 1 - pi. ciMag1 also drops a mirroring, turning -3 into
    // 1, whereas ciMag2 and ciMag05 keep the sign, so -1 becomes -2 or -0.5. ciMagH and ciMagV
    // mirror by negating one factor.
    const Case cases[] = {
        {ciTr100, 1, 1, 0, 255, 1, 1, 0},
        {ciTr75, 1, 1, 0, 192, 1, 1, 0},
        {ciTr50, 1, 1, 0, 128, 1, 1, 0},
        {ciTr25, 1, 1, 0, 64, 1, 1, 0},
        {ciTr0, 1, 1, 0, 0, 1, 1, 0},
        {ciLeft15, 1, 1, 0.5, 255, 1, 1, 0.5 + kPi / 12},
        {ciLeft360, 1, 1, 0, 255, 1, 1, 2 * kPi},
        {ciRight90, 1, 1, 0, 255, 1, 1, -kPi / 2},
        {ciRight180, 1, 1, 1, 255, 1, 1, 1 - kPi},
        {ciAngle0, 2, 3, 1, 255, 2, 3, 0},
        {ciMag1AndAngle0, 2, 3, 1, 255, 1, 1, 0},
        {ciMag1, 2, -3, 1, 255, 1, 1, 1},
        {ciMag2, 1.5, -1, 0, 255, 3, -2, 0},
        {ciMag05, -1, 1, 0, 255, -0.5, 0.5, 0},
        {ciMagH, 2, 3, 0, 255, -2, 3, 0},
        {ciMagV, 2, 3, 0, 255, 2, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ChangeBoard b;
        b.part->MagX = c.magX;
        b.part->MagY = c.magY;
        b.part->Angle = c.angle;
        b.part->DrawRate = 255;
        ApplyChangeMItem(b.dm, c.item, b.part);
        EXPECT_EQ(b.part->DrawRate, c.rate);
        EXPECT_NEAR(b.part->MagX, c.newMagX, 1e-12);
        EXPECT_NEAR(b.part->MagY, c.newMagY, 1e-12);
        EXPECT_NEAR(b.part->Angle, c.newAngle, 1e-12);
    }
}

TEST(BoardChange, LayerItemsOnTheCurrentPageOrEveryPage) {
    struct Case {
        int item;
        int page0, page1; // the part's layer index on pages 0 and 1 afterwards (from 1 and 1)
    };
    // Index 0 is the back and 2 the front of the three parts. Since the part starts in the middle,
    // one step and a full move end at the same index. The four plain items leave page 1 alone
    // because page 0 is current.
    const Case cases[] = {
        {ciZMF, 2, 1}, {ciZMB, 0, 1}, {ciZF, 2, 1}, {ciZB, 0, 1}, {ciZMFAll, 2, 2}, {ciZMBAll, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ChangeBoard b;
        // Three parts on both pages, the changed one in the middle.
        TObj* first = new TObj(&b.root, "A", okImage);
        // The fixture created the changed part before this one, so this one has to be moved behind
        // it to put the changed part at index 1.
        TObj::SetPosZ(first, -2, 0);
        TObj* last = new TObj(&b.root, "Z", okImage);
        // Page 1 gets an entry list of its own, separate from page 0's, so the layers of the two
        // pages can differ.
        b.root.Pages[1].Entries = std::make_unique<TPageEntryList>();
        for (int page = 0; page < 2; ++page) {
            TPageEntryList* list = TObj::PageList(&b.root, page);
            ASSERT_NE(list, nullptr);
            if (page == 1) {
                list->clear();
                for (TObj* p : {first, b.part, last}) {
                    // Each page owns its entries, but the entries of both pages point to the same
                    // parts. That is how one part can have a different layer index on each page.
                    auto e = std::make_unique<TPageEntry>();
                    e->Child = p;
                    list->push_back(std::move(e));
                }
            }
            // Confirms the starting position the table relies on; without it a wrong setup could
            // look like a wrong move.
            ASSERT_EQ(TObj::GetPosZ(b.part, page), 1);
        }
        ApplyChangeMItem(b.dm, c.item, b.part);
        EXPECT_EQ(TObj::GetPosZ(b.part, 0), c.page0);
        EXPECT_EQ(TObj::GetPosZ(b.part, 1), c.page1);
    }
}

TEST(BoardChange, ApplyMagBakesIntoTheInternalSize) {
    ChangeBoard b;
    TObj::SetSize(b.part, 40, 20);
    b.part->MagX = 2;
    b.part->MagY = 3;
    // The size takes over the factors, 40 * 2 = 80 and 20 * 3 = 60, and the factors return to 1,
    // so the part looks the same as before.
    ApplyMagToObj(b.dm, asApplyMag);
    EXPECT_EQ(b.part->Width, 80);
    EXPECT_EQ(b.part->Height, 60);
    EXPECT_DOUBLE_EQ(b.part->MagX, 1);
    EXPECT_DOUBLE_EQ(b.part->MagY, 1);

    // Magnification and rotation: a quarter turn swaps the sides.
    b.part->MagX = 0.5;
    // Starting from 80 by 60, a factor of 0.5 on the width gives 40 by 60, and the quarter turn
    // makes that 60 by 40. The checks allow a difference of 1 for rounding to whole sizes.
    b.part->Angle = kPi / 2;
    ApplyMagToObj(b.dm, asApplyMagAndAngle);
    EXPECT_NEAR(b.part->Width, 60, 1);
    EXPECT_NEAR(b.part->Height, 40, 1);
    EXPECT_DOUBLE_EQ(b.part->Angle, 0);

    // The resize key goes through the dialog and command 29.
    b.inspector.ResizeResult = TRect{-10, -10, 10, 10};
    b.inspector.ResizeAnswer = true;
    // This call only asks the dialog and posts the command. The size changes when ApplyChangeMItem
    // runs below, where the rectangle from -10 to 10 gives 20 on each side.
    ApplyMagToObj(b.dm, asResizeUsedRect);
    EXPECT_EQ(b.inspector.Take(), std::vector<std::string>{"resize:P"});
    ASSERT_EQ(b.form.Commands, (std::vector<Posted>{{mcApplyChangeItem, b.part, ciResizeUsedRect}}));
    ApplyChangeMItem(b.dm, ciResizeUsedRect, b.part);
    EXPECT_EQ(b.part->Width, 20);
    EXPECT_EQ(b.part->Height, 20);

    // The board itself is not baked.
    SimState().FocusObj = nullptr;
    // With no focus part and no target the board is what would be changed, so its width and factor
    // are checked to be untouched.
    b.root.MagX = 2;
    const int32_t w = b.root.Width;
    ApplyMagToObj(b.dm, asApplyMag);
    EXPECT_EQ(b.root.Width, w);
    EXPECT_DOUBLE_EQ(b.root.MagX, 2);
}

TEST(BoardChange, ResizingTheBoardLeavesTheFullScreenMode) {
    ChangeBoard b;
    b.dm.Config.WindowMode = 2;
    // Set directly in place of the dialog's answer; from -100 to 100 makes a width of 200.
    b.dm.ResizeRect = TRect{-100, -100, 100, 100};
    ApplyChangeMItem(b.dm, ciResizeUsedRect, &b.root);
    EXPECT_EQ(b.root.Width, 200);
    EXPECT_EQ(b.dm.Config.WindowMode, 0);
    // Another change of the board keeps the mode.
    b.dm.Config.WindowMode = 2;
    ApplyChangeMItem(b.dm, ciTr50, &b.root);
    EXPECT_EQ(b.dm.Config.WindowMode, 2);
    // Nothing without a part.
    ApplyChangeMItem(b.dm, ciTr0, nullptr);
}

TEST(BoardChange, CommandsReachTheBoardThroughItsHooks) {
    ChangeBoard b;
    // The same board object, seen as its hook interface, the way a command queue would call it.
    TBoardHooks& hooks = b.dm;
    hooks.RunBoardCommand(mcApplyChangeItem, b.part, ciTr25);
    EXPECT_EQ(b.part->DrawRate, 64);
    b.part->MagX = 2;
    // This command carries no part, so the part is found through the focus the fixture set. The
    // change item above is given its part explicitly.
    hooks.RunBoardCommand(mcApplyScale, nullptr, asApplyMag);
    EXPECT_DOUBLE_EQ(b.part->MagX, 1);
}

} // namespace

namespace {
// A kind of the test's own, registered with one line: the board asks only its descriptor.
TObj* ImportGauge(const TKindImport& file) { return new TObj(nullptr, file.Name, okTable); }
} // namespace

// The same part is looked at twice, first with the kind registered and then without it, so the
// differences between the two halves come from the descriptor alone.
TEST(BoardPopup, ATestKindIsOfferedWhatItsDescriptorSays) {
    TKindInfo gauge;
    gauge.Name = "Gauge";
    // Written without a mnemonic: the popup adds "(&E)" itself, while the edit button shows the
    // caption as it stands.
    gauge.EditCaption = "ゲージ編集";
    gauge.Editor = TKindEditor::OwnText;
    gauge.Flags = kfColourEdit | kfOwnMouse | kfLocalTransparency | kfMouseInDrawRate;
    gauge.ImportExts = {".gauge"};
    gauge.Import = ImportGauge;
    PopupBoard b;
    // Created before the kind is registered and still in use after it is removed, so it must not
    // depend on the registration.
    auto* part = new TObj(&b.root, "G", okTable);
    SimState().FocusObj = part;
    {
        // The inner block limits the registration. At its closing brace the kind is gone again,
        // which the second half relies on.
        TScopedKind kind(okTable, MakeFake<TTestKindData>, gauge);
        // The test never sets Kind in the descriptor; registering fills it in from the first
        // argument.
        EXPECT_EQ(KindInfo(okTable)->Kind, okTable);
        EXPECT_EQ(KindForExtension(".gauge"), KindInfo(okTable));
        b.Popup().UpdateStates(600);
        EXPECT_EQ(PopupCaption(b.Item("TextEditMItem")).toStdString(), "ゲージ編集(&E)");
        EXPECT_TRUE(b.Item("ColorEditMItem")->isEnabled());
        const TObjEditFacts facts = ObjEditFactsOf(part, &b.root, true, true);
        EXPECT_EQ(ObjEditButtons(facts).EditText.Caption, "ゲージ編集");
        EXPECT_TRUE(facts.ColourAllowed);
        EXPECT_TRUE(facts.CanTakeMouseAction);
        // Nonzero on purpose. The same value is still in place at the end of the test, where it no
        // longer counts as a mouse action because no descriptor says so.
        part->DrawRate = 0x80;
        EXPECT_TRUE(ObjHasMouseAction(part)) << "its mouse operation is in its draw rate";
        TObj* settled = nullptr;
        const TDropFacts self = DropFactsOf(part, part, &b.root, true, settled);
        EXPECT_TRUE(self.SourceTakesLocal);
        EXPECT_EQ(DropButtons(self).Img.Tag, 114);
    }
    // Unregistered, the same part is offered what every part of an unknown kind is.
    EXPECT_EQ(KindInfo(okTable), nullptr);
    EXPECT_EQ(KindForExtension(".gauge"), nullptr);
    b.Popup().UpdateStates(600);
    EXPECT_EQ(PopupCaption(b.Item("TextEditMItem")).toStdString(), "ﾃｷｽﾄ作成・編集(&E)");
    EXPECT_FALSE(b.Item("ColorEditMItem")->isEnabled());
    const TObjEditFacts facts = ObjEditFactsOf(part, &b.root, true, true);
    // The fallback captions differ by place: the popup offers making and editing text, the button
    // only making it.
    EXPECT_EQ(ObjEditButtons(facts).EditText.Caption, "ﾃｷｽﾄ作成");
    EXPECT_FALSE(facts.CanTakeMouseAction);
    EXPECT_FALSE(ObjHasMouseAction(part));
}
