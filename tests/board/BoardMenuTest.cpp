// The board menu and the new/open dialog: closing when the mouse leaves, the captions of the
// window-mode buttons, what a board program leaves out, the buttons' effects, and the new/open
// dialog's enabled states and height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "board/AuxPanel.h"
#include "board/BoardMenu.h"
#include "board/NewOpenDialog.h"
#include "board/QVExe.h"
#include "board/SettingsDialog.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/AppGlobals.h"
#include "shell/ExitPanel.h"

// Drives the board's dialogs without a user. A test puts a lambda into a global slot, the hooks
// set in the fixture hand it the dialog being shown, and the lambda checks button states and
// clicks. What the clicks did is read afterwards from the count of closed menus, the recorded
// commands and messages, and the settings. The first two tests need none of this, since they only
// call the closing rule and the caption rule.
TEST(LeaveCheck, ClosesOnlyAfterTheMouseWasInside) {
    const QRect bounds(100, 100, 200, 100); // right edge 299, bottom 199
    // rightDown is the button's state at the moment of the check; rightPressed stands for a press
    // that came and went since the check before.
    struct Step {
        QPoint cursor;
        bool rightDown, rightPressed, closes;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"away before entering keeps it", {{{10, 10}, false, false, false}, {{500, 500}, true, false, false}}},
        {"right press before entering is forgotten",
         {{{10, 10}, false, true, false}, {{150, 150}, false, false, false}, {{150, 150}, false, false, false}}},
        {"inside then 5 pixels out stays", {{{150, 150}, false, false, false}, {{304, 150}, false, false, false}}},
        {"inside then 6 pixels out closes", {{{150, 150}, false, false, false}, {{305, 150}, false, false, true}}},
        {"right button held closes", {{{150, 150}, false, false, false}, {{150, 150}, true, false, true}}},
        {"right press between two checks closes", {{{150, 150}, false, false, false}, {{150, 150}, false, true, true}}},
    };
    for (const auto& c : cases) {
        // The check remembers whether the mouse has been inside, so each case starts with a new
        // one.
        TLeaveCheck check;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Set from outside and never reset here. The second case relies on Check dropping a
            // press that came before the mouse was inside: the two later steps inside must not
            // close.
            if (s.rightPressed) check.RightPressed = true;
            EXPECT_EQ(check.Check(bounds, s.cursor, s.rightDown), s.closes) << c.name << " step " << i;
        }
    }
}

// When the button belongs to the current mode, a second press would change the size, so the
// caption names 50% or 100% depending on atDocSize. Otherwise it names the button's own mode.
TEST(BoardMenuRules, SecondPressCaptions) {
    const struct {
        int button, mode;
        bool atDocSize;
        const char* caption;
    } cases[] = {{0, 0, true, "＞50%"},   {0, 0, false, "＞100%"}, {0, 4, true, "通常"},
                 {4, 4, true, "＞50%"},   {4, 4, false, "＞100%"}, {4, 2, false, "半透明"}};
    for (const auto& c : cases)
        EXPECT_STREQ(WindowModeCaption(c.button, c.mode, c.atDocSize), c.caption) << c.button << " " << c.mode;
}

namespace {

// The hook installed in SetUp is one fixed function; this slot lets each test change what it does
// without installing another.
std::function<void(TQVDialogF&)> gMenuClicks;
void RunMenuClicks(TQVDialogF& d) {
    // An empty slot must be skipped, since calling an empty std::function throws.
    if (gMenuClicks) gMenuClicks(d);
}
std::function<void(TQVExePanel2F&)> gPanelClicks;
void RunPanelClicks(TQVExePanel2F& p) {
    if (gPanelClicks) gPanelClicks(p);
}
std::function<void(TQVNewF&)> gNewClicks;
void RunNewClicks(TQVNewF& d) {
    if (gNewClicks) gNewClicks(d);
}
int gBlackScreens = 0;
// Replaces the window that covers the screen, so the test only counts that it was asked for.
void FakeBlackScreen(QWidget*) { ++gBlackScreens; }
std::vector<bool> gExitAsked;

// Board, recorders and dialog hooks for the menu tests. The dialogs live outside the fixture and
// are shared between calls, so TearDown has to drop them.
struct MenuFixture : ::testing::Test {
    TObj root{nullptr, "Board", 0};
    TQVExeDM dm;
    MessageLog messages;
    CommandRecorder posts;
    TestSeam seam;
    int finished = 0;
    void SetUp() override {
        // Qt needs an application object before any widget is made, and the connect at the end of
        // SetUp already builds the menu dialog.
        TestApp();
        SetUpTestBoard(root, dm, 80, 60);
        InstallDialogHost(&messages);
        InstallMainForm(&posts);
        seam.Menu = &RunMenuClicks;
        seam.Panel2 = &RunPanelClicks;
        seam.NewOpen = &RunNewClicks;
        seam.BlackScreen = &FakeBlackScreen;
        // This connection lasts as long as the dialog and holds a pointer to the fixture, so the
        // dialog must be dropped before the fixture is gone.
        QObject::connect(&QVDialogF(dm), &QDialog::finished, [this] { ++finished; });
    }
    void TearDown() override {
        // The slots may hold lambdas that captured locals of a test body that has ended, so they
        // are emptied first.
        gMenuClicks = nullptr;
        gPanelClicks = nullptr;
        gNewClicks = nullptr;
        DropQVDialogF();
        DropQVExePanel2F();
        DropQVNewF();
        InstallDialogHost(nullptr);
        InstallMainForm(nullptr);
        AppGlobals().StandaloneBoard = 0;
        SimState().FocusObj = nullptr;
        App().BoardMode = 0;
    }
    // The lambda runs inside ShowModal, so it may capture the caller's locals by reference.
    // Returning from here does not mean that the menu closed; only finished tells that.
    void Run(std::function<void(TQVDialogF&)> clicks) {
        gMenuClicks = std::move(clicks);
        QVDialogF(dm).ShowModal();
    }
};

} // namespace

TEST_F(MenuFixture, BoardProgramLeavesOutFilesMailAndSettings) {
    for (uint8_t standalone : {0, 1}) {
        // Set before the menu is shown, because the enabled states are expected to follow it at
        // each showing.
        AppGlobals().StandaloneBoard = standalone;
        Run([&](TQVDialogF& d) {
            for (QPushButton* b : {d.OpenBtn, d.SaveBtn, d.SaveAsBtn, d.MailBtn, d.ConfigBtn})
                EXPECT_EQ(b->isEnabled(), !standalone) << b->text().toStdString();
            for (QPushButton* b : {d.NewBtn, d.PrintBtn, d.ExitBtn, d.HelpBtn, d.HintBtn, d.HideScreenBtn, d.CloseBtn})
                EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
            EXPECT_FALSE(d.TransparentlWindowBtn->isHidden());
            EXPECT_EQ(d.SaveBtn->text().toStdString(), "上書保存");
        });
    }
    // Help in a board program: the notice, and the menu stays open.
    finished = 0;
    // The loop ended with StandaloneBoard at 1, so this click still happens in a board program.
    Run([](TQVDialogF& d) { d.HelpBtn->click(); });
    ASSERT_EQ(messages.Texts.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the message's first sentence
    // and ignores what follows.
    EXPECT_EQ(messages.Texts[0].rfind("現在、単一ﾌｧｲﾙで動作可能な実行形式Exeﾌｧｲﾙとして動作中です。", 0), 0u);
    EXPECT_EQ(finished, 0);
}

// The order of the cases matters: the mode goes 0, 2, 1, 4, 3, 0, so each button pressed belongs
// to another mode than the current one and the click is never a second press.
TEST_F(MenuFixture, WindowModeButtonsStoreTheModeAndClose) {
    dm.Config.WindowMode = 0;
    const struct {
        QPushButton* TQVDialogF::*button;
        int mode;
    } cases[] = {{&TQVDialogF::FullScreenBtn, 2},
                 {&TQVDialogF::MaxWindowBtn, 1},
                 {&TQVDialogF::TopMostWindowBtn, 4},
                 {&TQVDialogF::TransparentlWindowBtn, 3},
                 {&TQVDialogF::NormalWindowBtn, 0}};
    for (const auto& c : cases) {
        // The counter runs on through the whole test, so it is set back to see this one click.
        finished = 0;
        Run([&](TQVDialogF& d) {
            // The current mode's button is down.
            EXPECT_TRUE(d.WindowModeGroup->checkedButton() != nullptr);
            (d.*c.button)->click();
        });
        EXPECT_EQ(dm.Config.WindowMode, c.mode);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(MenuFixture, ExitAsksAndCancelKeepsRunning) {
    gExitAsked.clear();
    // Cancels each panel with its close button. Only the exit panel leaves an entry, so the
    // expected single true means it was asked once and offered saving.
    gPanelClicks = [](TQVExePanel2F& p) {
        if (p.Mode == p2Exit) gExitAsked.push_back(p.SaveAndExitBtn->isEnabled());
        p.CloseBtn->click();
    };
    Run([](TQVDialogF& d) { d.ExitBtn->click(); });
    EXPECT_EQ(gExitAsked, std::vector<bool>{true});
    // Counts the menu and not the panel: the menu is gone even though the exit was cancelled.
    EXPECT_EQ(finished, 1);
}

TEST_F(MenuFixture, SaveAsAsksForTheTypeAndBlackScreenHides) {
    int shownMode = -2;
    gPanelClicks = [&](TQVExePanel2F& p) {
        shownMode = p.Mode;
        p.SaveCancelBtn->click();
    };
    Run([](TQVDialogF& d) { d.SaveAsBtn->click(); });
    EXPECT_EQ(shownMode, p2SaveType);
    EXPECT_EQ(finished, 1);
    gBlackScreens = 0;
    Run([](TQVDialogF& d) { d.HideScreenBtn->click(); });
    EXPECT_EQ(gBlackScreens, 1);
    // Print goes through the main window's queue.
    Run([](TQVDialogF& d) { d.PrintBtn->click(); });
    ASSERT_FALSE(posts.Commands.empty());
    // The command is only recorded here and not run, so nothing is printed.
    EXPECT_EQ(posts.Commands.back().Command, 21);
}

TEST_F(MenuFixture, NewOpenDialogStatesAndHeight) {
    // The same dialog object is shown again and again below, so the checks also cover that each
    // showing refreshes its state.
    TQVNewF& n = QVNewF(dm);
    EXPECT_EQ(n.height(), 203);
    // The clipboard is shared by the whole application and may hold something from another test.
    QApplication::clipboard()->clear();
    // Nothing selected and an empty clipboard: no check box and no paste.
    gNewClicks = [](TQVNewF& d) {
        EXPECT_FALSE(d.AtSelectObjCBox->isEnabled());
        EXPECT_FALSE(d.AtSelectObjCBox->isChecked());
        EXPECT_FALSE(d.AddObjFromCBBtn->isEnabled());
        EXPECT_TRUE(d.NewQVBitBtn->isEnabled());
        d.AtSelectObjCBox->setChecked(true); // left checked
    };
    // Leaves the box checked on purpose; the next showing has to clear it.
    n.ShowModal();
    // A part selected and text on the clipboard: both offered, the check box cleared again.
    TObj* part = new TObj(&root, "P", 0);
    SimState().FocusObj = part;
    QApplication::clipboard()->setText(QStringLiteral("text"));
    gNewClicks = [](TQVNewF& d) {
        EXPECT_TRUE(d.AtSelectObjCBox->isEnabled());
        EXPECT_FALSE(d.AtSelectObjCBox->isChecked());
        EXPECT_TRUE(d.AddObjFromCBBtn->isEnabled());
    };
    n.ShowModal();
    QApplication::clipboard()->clear();
    // New and open are posted as commands 32 and 33 and run after the menu closed.
    posts.Commands.clear();
    gNewClicks = [](TQVNewF& d) { d.NewQVBitBtn->click(); };
    n.ShowModal();
    gNewClicks = [](TQVNewF& d) { d.OpenQVBitBtn->click(); };
    n.ShowModal();
    ASSERT_EQ(posts.Commands.size(), 2u);
    EXPECT_EQ(posts.Commands[0].Command, 32);
    EXPECT_EQ(posts.Commands[1].Command, 33);
    // The board menu's "新規・開く" shows it.
    bool shown = false;
    gNewClicks = [&](TQVNewF&) { shown = true; };
    Run([](TQVDialogF& d) { d.NewBtn->click(); });
    EXPECT_TRUE(shown);
}

TEST(BlackScreen, AClickOrAKeyCloses) {
    TestApp();
    for (bool byKey : {false, true}) {
        // The real window this time, not the counting replacement of the fixture.
        TBlackWinF black(nullptr);
        black.show();
        int finished = 0;
        QObject::connect(&black, &QDialog::finished, [&] { ++finished; });
        if (byKey) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            // sendEvent delivers before it returns, so the result can be checked without running
            // an event loop.
            QApplication::sendEvent(&black, &key);
        } else {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&black, &press);
        }
        EXPECT_EQ(finished, 1) << byKey;
        EXPECT_FALSE(black.isVisible());
    }
}

TEST_F(MenuFixture, SettingsDialogButtonsUseTheSecondPanel) {
    std::vector<int> modes;
    // Confirms the mail text panel with new text and cancels the others, so only the mail text may
    // change.
    gPanelClicks = [&](TQVExePanel2F& p) {
        modes.push_back(p.Mode);
        if (p.Mode == p2MailText) {
            p.Memo->setPlainText(QStringLiteral("new text"));
            p.OKBtn->click();
        } else {
            p.CloseBtnClick();
        }
    };
    // Never shown: filling the controls and clicking the buttons works on the hidden dialog as
    // well.
    TQVExeDialogF dialog(dm);
    dialog.LoadControls();
    dialog.MailDocEditBtn->click();
    dialog.ReadConfigBtn->click();
    dialog.WriteConfigBtn->click();
    EXPECT_EQ(modes, (std::vector<int>{p2MailText, p2LoadConfig, p2SaveConfig}));
    EXPECT_EQ(dm.Config.MailText, "new text");
    // The confirmed text must reach both the settings and the dialog's own field; otherwise the
    // dialog would go on showing the old text.
    EXPECT_EQ(dialog.MailTextMemo->toPlainText(), QStringLiteral("new text"));
    // The custom entry of the mail size list opens the size panel on that list.
    modes.clear();
    QComboBox* list = dialog.MailFileSizeCBox;
    gPanelClicks = [&](TQVExePanel2F& p) {
        modes.push_back(p.Mode);
        // The size panel must know the list it was opened from, since that is where a chosen size
        // would go.
        EXPECT_EQ(p.MailSizeList, list);
        p.CloseBtnClick();
    };
    list->setCurrentIndex(list->count() - 1);
    // Emitted by hand, because Qt sends activated only for a choice by the user and not for
    // setCurrentIndex.
    emit list->activated(list->count() - 1);
    EXPECT_EQ(modes, std::vector<int>{p2MailImageSize});
}
