// The run-time popup menu of a document that runs without the board: its items, their checks as
// the window is, translucency and the frame, and the keys that reach the same items; the wheel's
// zoom of a running board.
#include <QAction>
#include <QMenu>
#include <QWheelEvent>

#include "shell/BoardHooks.h"

#include "shell/MainInputKeys.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// Drives the main window with board mode off and checks that the run-time menu and the keys act on
// the same window state. Each test changes something through a menu item or a key, then reads the
// window, the posted commands or the item checks. The checks are read after the menu's popup
// handler has run, since that call brings them up to date. The last test sends wheel events to the
// form and reads the zoom steps from a recording set of board hooks.
class RunTimePopupTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        ::App().BoardMode = 0;
        form->BorderStyle = 0;
        form->ApplyBorderStyle();
        form->resize(320, 240);
    }
    void TearDown() override {
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    // Looks the action up by its object name; an unknown name gives null, which the callers
    // dereference unchecked.
    QAction* Item(const char* name) { return form->RunTimeMenu()->findChild<QAction*>(name); }
    // Returns the local key after the handler has run, so the F3 test can also require that it
    // comes back unchanged.
    int Key(int key) {
        form->KeyDownCore(form.get(), key, 0, ksMainForm);
        return key;
    }
    FakeDialogHost dialogs;
};

TEST_F(RunTimePopupTest, ItemsInTheirOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ｱﾌﾟﾘｹｰｼｮﾝ情報(&I) F1", "Esc"}, {"ｳｨﾝﾄﾞｳ枠表示(&W)", "F2"}, {"半透明表示(&T)", "F3"},
        {"全画面表示(&F) F4", "Alt+Enter"}, {"", ""},                 {"終了(&Q)", "Alt+F4"},
    };
    const QList<QAction*> actions = form->RunTimeMenu()->actions();
    // Stops the test on a wrong count, because the loop below indexes the actions by the expected
    // list.
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const QAction* a = actions[qsizetype(i)];
        if (expected[i].first.empty()) {
            EXPECT_TRUE(a->isSeparator()) << i;
            continue;
        }
        // Qt shows what follows a tab in an action's text as its shortcut, so the frame item
        // splits into its caption and "F2".
        const QStringList parts = a->text().split(QLatin1Char('\t'));
        ASSERT_EQ(parts.size(), 2) << i;
        EXPECT_EQ(parts[0].toStdString(), expected[i].first) << i;
        EXPECT_EQ(parts[1].toStdString(), expected[i].second) << i;
    }
    EXPECT_EQ(form->RunTimeMenu(), form->RunTimeMenu()) << "one menu, made once";
}

TEST_F(RunTimePopupTest, ChecksShowTheWindowAndF3TogglesTranslucency) {
    form->RunTimePopupMenuPopup();
    EXPECT_FALSE(Item("DispTrMItem")->isChecked());
    EXPECT_TRUE(Item("DispBoarderMItem")->isChecked());
    EXPECT_FALSE(Item("FullScreenMItem")->isChecked());
    EXPECT_EQ(Key(vkF3), vkF3);
    // 192 / 255 is about 0.753; the tolerance leaves room for rounding.
    EXPECT_NEAR(form->windowOpacity(), 192 / 255.0, 0.01);
    form->RunTimePopupMenuPopup();
    EXPECT_TRUE(Item("DispTrMItem")->isChecked());
    Key(vkF3);
    EXPECT_EQ(form->windowOpacity(), 1.0) << "F3 twice returns to an opaque window";
    form->RunTimePopupMenuPopup();
    EXPECT_FALSE(Item("DispTrMItem")->isChecked());
    // The menu item does the same.
    Item("DispTrMItem")->trigger();
    EXPECT_LT(form->windowOpacity(), 1.0);
}

TEST_F(RunTimePopupTest, FrameItemRemovesAndRestoresTheFrameKeepingTheClientSize) {
    // Word 2 gives style 0 just as word 0 does, so a nonzero word alone does not bring back style
    // 1.
    struct Case {
        uint32_t runWindowWord;
        int frameBack; // BorderStyle when the frame comes back
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const Case& c : cases) {
        form->RunWindowFlags = c.runWindowWord;
        // The case before may have ended with style 1, so each one starts again from style 0.
        form->BorderStyle = 0;
        form->ApplyBorderStyle();
        const QSize client = form->ClientSize();
        form->DispBoarderMItemClick();
        EXPECT_TRUE(form->IsFramelessWindow()) << c.runWindowWord;
        EXPECT_EQ(form->ClientSize(), client);
        form->RunTimePopupMenuPopup();
        EXPECT_FALSE(Item("DispBoarderMItem")->isChecked());
        // The item took the frame away and the key brings it back, which works only if both toggle
        // the same state.
        Key(vkF2);
        EXPECT_FALSE(form->IsFramelessWindow()) << c.runWindowWord;
        EXPECT_EQ(form->BorderStyle, c.frameBack) << c.runWindowWord;
        EXPECT_EQ(form->ClientSize(), client);
        EXPECT_EQ(form->TransparentOn, 0);
    }
}

TEST_F(RunTimePopupTest, InformationItemAndKeysPostTheInformationCommand) {
    // Counted from here, the item, Escape and F1 add one command each.
    const int before = Posted(mcAbout);
    Item("AboutMItem")->trigger();
    Key(vkEscape);
    Key(vkF1);
    EXPECT_EQ(Posted(mcAbout), before + 3);
    // In board mode the keys are the board's.
    ::App().BoardMode = 1;
    Key(vkF1);
    EXPECT_EQ(Posted(mcAbout), before + 3);
}

struct TZoomLog : TBoardHooks {
    std::vector<int> steps;
    void ZoomKey(int step) override { steps.push_back(step); }
};

TEST_F(RunTimePopupTest, TheWheelZoomsTheBoardOnlyWhileItRuns) {
    TZoomLog board;
    InstallBoardHooks(&board);
    // A delta of 120 is one wheel notch: 120 gives step 1, -120 gives step -1, and either flag at
    // 0 gives no step.
    struct Case {
        uint8_t boardMode, running;
        int delta;
        std::vector<int> steps;
    } cases[] = {
        {1, 1, 120, {1}}, {1, 1, -120, {-1}}, {0, 1, 120, {}}, {1, 0, -120, {}},
    };
    for (const Case& c : cases) {
        ::App().BoardMode = c.boardMode;
        ::App().IsRunning = c.running;
        board.steps.clear();
        const QPointF at(20, 20);
        QWheelEvent wheel(at, form->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the steps can be compared at once.
        QCoreApplication::sendEvent(form.get(), &wheel);
        EXPECT_EQ(board.steps, c.steps) << int(c.boardMode) << int(c.running) << " " << c.delta;
    }
    ::App().IsRunning = 0;
    // The hooks object is local to this test and must be uninstalled before it goes out of scope.
    InstallBoardHooks(nullptr);
}

} // namespace
