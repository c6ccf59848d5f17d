// The main window: caption rules, resize and view scale, removal notices and the close road.
#include <QAbstractButton>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

#include "shell/BoardHooks.h"
#include "shell/ExitPanel.h"
#include "shell/AppGlobals.h"
#include "shell/SimMain.h"

#include "tests/model/TestKinds.h"
#include "tests/shell/ShellFixture.h"
#include "tests/model/FakeDialogHost.h"

using namespace shelltest;

namespace {

// Removals the change stream reports, with the main form's hold on the part at that moment.
struct RemovalLog : TDocumentListener {
    TMainForRunF* form = nullptr;
    std::vector<std::tuple<TObj*, TObj*, TObj*>> told; // removed, replacement, form's hit part
    void PartRemoved(TObj* removed, TObj* replacement) override {
        told.emplace_back(removed, replacement, form->HitObj);
    }
};

// The board's exit question.
struct ExitBoard : TBoardHooks {
    int exitAnswer = -1;
    int dialogRuns = 0;
    int AskExit() override { return exitAnswer; }
    void RunBoardDialog() override { ++dialogRuns; }
};

class MainFormTest : public ShellTest {
  protected:
    ImageKindInstalled imageKind; // a new board is a picture part
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallBoardHooks(&board);
        dialogs.mainFormActive = true;
    }
    void TearDown() override {
        ShellTest::TearDown();
        InstallDialogHost(nullptr);
        InstallBoardHooks(nullptr);
    }
    // Counts a request to end the run that reached the engine, and takes it back.
    int TakeStopRequests() {
        const int n = engine->StopRequested;
        engine->StopRequested = 0;
        stopRequests += n;
        return stopRequests;
    }
    // A shown document, as the start-up leaves it.
    TObj* Show(TObj* doc) {
        form->Root = form->ShownObj = doc;
        ::App().ShownObj = doc;
        AppGlobals().ViewState = 0;
        return doc;
    }
    std::string Caption() { return form->windowTitle().toStdString(); }
    // A new board started as the program starts, running with the real engine and queue; null
    // when the start-up failed.
    TObj* StartBoard() {
        for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
            fs::create_directories(ProcessFolder() + "/home/Documents/Pictavo/" + sub);
        CreateAppModules();
        return RunStartup(*form) ? form->Root : nullptr;
    }
    FakeDialogHost dialogs;
    ExitBoard board;
    int stopRequests = 0;
};

TEST_F(MainFormTest, CaptionRules) {
    TObj* doc = Show(MakeDoc("lesson", 3));
    doc->Memo = "first\tline  \r\nsecond line";
    doc->PageIndex = 1;
    auto* child = new TObj(doc, "ball", okImage);
    child->Pages.resize(4);
    child->PageIndex = 2;
    child->Memo = "\n";

    struct Case {
        int board;
        const char* docPath;
        bool paused, playing, focusChild, readOnly;
        const char* title;
        const char* caption;
    } cases[] = {
        {1, "", false, false, false, false, "ﾌｧｲﾙ名なし - lesson",
         "ﾌｧｲﾙ名なし - lesson (1/3) first line音量↓[100%] 速度←[100%] "},
        {1, "/d/x/ab.jpeg", false, true, false, false, "ab.jpeg - lesson",
         "ab.jpeg - lesson [A] (1/3) first line音量↓[100%] 速度←[100%] "},
        {1, "/d/x/ab.jpeg", true, false, false, false, "ab.jpeg - lesson",
         "[Pause 一時停止中] ab.jpeg - lesson (1/3) first line音量↓[100%] 速度←[100%] "},
        {1, "", false, false, false, true, "保存ﾌｧｲﾙ名なし - lesson",
         "保存ﾌｧｲﾙ名なし - lesson (1/3) first line音量↓[100%] 速度←[100%] "},
        // Volume and speed only while the root is described.
        {1, "", false, false, true, false, "ﾌｧｲﾙ名なし - lesson", "ﾌｧｲﾙ名なし - lesson/ball (2/4) "},
        {0, "/d/x/ab.jpeg", false, false, false, false, "lesson",
         "lesson (1/3) first line音量↓[100%] 速度←[100%] "},
        {0, "/d/x/ab.jpeg", true, false, true, false, "lesson", "[Pause 一時停止中] lesson/ball (2/4) "},
        // A run-time ".bhn" shows its path instead.
        {0, "/D/X/Ab.BHN", true, false, false, false, "lesson", "/d/x/ab.bhn [ Zentorial RunTime ] "},
    };
    for (const Case& c : cases) {
        ::App().BoardMode = uint8_t(c.board);
        ::App().DocPath = c.docPath;
        SimState().Paused = c.paused;
        doc->Settings.Playing = c.playing;
        SimState().FocusObj = c.focusChild ? child : nullptr;
        doc->Container->ReadOnly = c.readOnly;
        form->UpdateCaption();
        EXPECT_EQ(form->AppTitle, c.title) << c.caption;
        EXPECT_EQ(Caption(), c.caption);
    }
    SimState().FocusObj = nullptr;
    // Volume and speed of -1 are left out.
    ::App().BoardMode = 0;
    ::App().DocPath.clear();
    SimState().Paused = 0;
    form->VolumePercent = -1;
    form->SpeedPercent = 50;
    form->UpdateCaption();
    EXPECT_EQ(Caption(), "lesson (1/3) first line速度←[50%] ");
}

// The run speed goes into the main form's speed and its title bar, unless the form keeps none
// (-1). A pause reaches the sound and the recorder; while the application closes, the sound is
// left alone.
TEST_F(MainFormTest, SpeedAndPauseReachTheFormAndTheSound) {
    struct Media : TMediaServices {
        std::vector<std::string> log;
        void SetPlaybackPaused(bool p) override { log.push_back(p ? "sound paused" : "sound on"); }
        void SetRecorderPaused(bool p) override { log.push_back(p ? "recorder paused" : "recorder on"); }
    } media;
    InstallMedia(&media);
    Show(MakeDoc("lesson", 3));
    ::App().BoardMode = 0;
    engine->SetRunSpeed(250);
    EXPECT_EQ(form->SpeedPercent, 250);
    EXPECT_NE(Caption().find("速度←[250%]"), std::string::npos) << Caption();
    form->SpeedPercent = -1;
    engine->SetRunSpeed(40);
    EXPECT_EQ(form->SpeedPercent, -1);
    EXPECT_EQ(engine->RequestedSpeed, 40);

    engine->TogglePause(true);
    EXPECT_EQ(Caption().rfind("[Pause 一時停止中] ", 0), 0u) << Caption();
    form->CloseAllowed = 1;
    engine->TogglePause(true);
    form->CloseAllowed = 0;
    EXPECT_EQ(media.log, (std::vector<std::string>{"sound paused", "recorder paused", "recorder on"}));
    InstallMedia(nullptr);
}

TEST_F(MainFormTest, ResizeRules) {
    Show(MakeDoc("doc", 1))->ChangeFlags = 0;
    form->show();
    form->resize(400, 300);
    QResizeEvent ev(QSize(400, 300), QSize(800, 600));
    QCoreApplication::sendEvent(form.get(), &ev);
    EXPECT_DOUBLE_EQ(AppGlobals().ScaleX, 400.0 / 640.0);
    EXPECT_DOUBLE_EQ(AppGlobals().ScaleY, 300.0 / 480.0);
    EXPECT_EQ(AppGlobals().OriginX, -200);
    EXPECT_EQ(AppGlobals().OriginY, -150);
    EXPECT_EQ(form->Root->ChangeFlags & kAllChanged, kAllChanged);
    EXPECT_EQ(form->SyntheticMovePending, 1);
    EXPECT_TRUE(form->HasMinMaxButtons());
    form->resize(99, 301);
    EXPECT_FALSE(form->HasMinMaxButtons());
    form->resize(100, 301);
    EXPECT_TRUE(form->HasMinMaxButtons());
    // An odd width halves towards zero; a zoomed board scales and moves the origin.
    form->resize(401, 301);
    EXPECT_EQ(AppGlobals().OriginX, -200);
    AppGlobals().ViewSizeChanged = 1;
    AppGlobals().ZoomScaleX = AppGlobals().ZoomScaleY = 2.0;
    form->ZoomCentreX = 300;
    form->ZoomCentreY = 100;
    form->ComputeViewScale();
    EXPECT_DOUBLE_EQ(AppGlobals().ScaleX, 401.0 / 640.0 * 2.0);
    EXPECT_EQ(AppGlobals().OriginX, int((300 - 200) * 2.0 - 200));
    EXPECT_EQ(AppGlobals().OriginY, int((100 - 150) * 2.0 - 150));
}

TEST_F(MainFormTest, ZeroWidthBecomesOne) {
    Show(MakeDoc("doc", 1));
    form->show();
    form->setMinimumSize(0, 0);
    form->resize(0, 50);
    QResizeEvent ev(QSize(0, 50), QSize(800, 600));
    QCoreApplication::sendEvent(form.get(), &ev);
    EXPECT_GE(form->width(), 1);
}

TEST_F(MainFormTest, RemovalForgetsThePartsUnderTheMouse) {
    TObj* doc = Show(MakeDoc("lesson", 1));
    auto* group = new TObj(doc, "group", okDraw);
    auto* ball = new TObj(group, "ball", okImage);
    auto* other = new TObj(doc, "other", okImage);
    form->HitObj = ball;
    form->HoverObj = group;
    form->DragOutObj = other;
    TObj::Remove(group, -1);
    EXPECT_EQ(form->HitObj, nullptr);
    EXPECT_EQ(form->HoverObj, nullptr);
    EXPECT_EQ(form->DragOutObj, other);
    form->DragOutObj = nullptr;
    delete doc;
    form->Root = form->ShownObj = nullptr;
}

// A removed part is reported once on the change stream, after the main form let go of it; a
// part taken off one page while it stays on another is no removal.
TEST_F(MainFormTest, RemovalIsReportedOnceAfterTheFormLetGo) {
    RemovalLog log;
    log.form = form.get();
    ::App().Changes.AddListener(&log);
    TObj* doc = Show(MakeDoc("doc", 2));
    auto* group = new TObj(doc, "group", okDraw);
    auto* inner = new TObj(group, "inner", okImage);
    group->Pages.resize(2);
    for (int page : {0, 1}) {
        group->PageIndex = page;
        TObj::AddToParentPage(group, inner);
    }
    group->PageIndex = 0;
    form->HitObj = inner;
    TObj::Remove(inner, 0);
    EXPECT_TRUE(log.told.empty());
    TObj::Remove(inner, -1);
    ASSERT_EQ(log.told.size(), 1u);
    EXPECT_EQ(log.told[0], std::make_tuple(inner, nullptr, nullptr));
    ::App().Changes.RemoveListener(&log);
}

// ---- close road ----

TEST_F(MainFormTest, RunTimeCloseAsksWhenConfirmed) {
    engine->StartRun(Show(MakeDoc("doc", 1)), true);
    ::App().BoardMode = 0;
    form->show();
    form->ConfirmExit = 1;
    dialogs.answers = {mrCancel};
    EXPECT_FALSE(form->close());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "本当に、終了しますか？\r");
    EXPECT_EQ(dialogs.messages[0].buttons, unsigned(mbYes | mbCancel));
    EXPECT_EQ(TakeStopRequests(), 0); // cancel keeps the program running
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->Root, nullptr);
    dialogs.answers = {mrYes};
    EXPECT_FALSE(form->close()); // the run ends first; its stop shuts down
    EXPECT_EQ(TakeStopRequests(), 1);
    // Without the confirmation the run ends at once.
    form->ConfirmExit = 0;
    dialogs.messages.clear();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(TakeStopRequests(), 2);
}

TEST_F(MainFormTest, BoardCloseQuestion) {
    engine->StartRun(Show(MakeDoc("doc", 1)), true);
    ::App().BoardMode = 1;
    ::App().UserDataDir = ProcessFolder();
    form->show();
    EXPECT_FALSE(form->close());
    ASSERT_EQ(form->Commands.Size(), 1);
    EXPECT_EQ(form->Commands.At(0).Type, 20);
    board.exitAnswer = -1;
    form->Commands.RunPending();

    struct Case {
        int answer;
        const char* saved;
        int saves, stops, allowed;
    } cases[] = {
        {-1, "", 0, 0, 0},          // cancel: nothing
        {1, "", 1, 0, 0},           // the save was cancelled: keep running
        {1, "saved.jpeg", 1, 1, 1}, // saved: end
        {0, "", 0, 1, 1},           // end without saving
    };
    // The queued command runs the question at the next update pass; the save asks for a name.
    for (const Case& c : cases) {
        const size_t asked = dialogs.fileDialogs.size();
        stopRequests = 0;
        ::App().DocPath.clear();
        form->CloseAllowed = 0;
        board.exitAnswer = c.answer;
        if (*c.saved)
            dialogs.fileAnswer = ProcessFolder() + "/" + c.saved;
        else
            dialogs.fileAnswer.reset();
        form->Commands.PostCommand(nullptr, 0, mcCloseQuery);
        EXPECT_FALSE(form->isEnabled()); // input waits for the question
        form->Commands.RunPending();
        EXPECT_TRUE(form->isEnabled());
        EXPECT_EQ(int(dialogs.fileDialogs.size() - asked), c.saves) << c.answer << c.saved;
        EXPECT_EQ(TakeStopRequests(), c.stops) << c.answer << c.saved;
        EXPECT_EQ(form->CloseAllowed, c.allowed) << c.answer << c.saved;
    }
    EXPECT_TRUE(fs::exists(ProcessFolder() + "/saved.jpeg"));
    // Only while the main form is active.
    dialogs.mainFormActive = false;
    board.exitAnswer = 0;
    form->CloseAllowed = 0;
    form->Commands.PostCommand(nullptr, 0, mcCloseQuery);
    form->Commands.RunPending();
    EXPECT_EQ(form->CloseAllowed, 0);
}

TEST_F(MainFormTest, BoardDialogCommandGoesToTheBoard) {
    form->RunFormCommand(TEventData{mcBoardMenu});
    EXPECT_EQ(board.dialogRuns, 1);
}

TEST_F(MainFormTest, ShutdownEndsForGood) {
    engine->StartRun(Show(MakeDoc("doc", 1)), true);
    form->show();
    const std::string temp = form->InstanceTempDir;
    ASSERT_TRUE(fs::is_directory(temp));
    form->Exit1Click();
    // The exit command allows the close; the close asks the run to end, whose stop shuts down.
    EXPECT_EQ(form->CloseAllowed, 1);
    EXPECT_EQ(form->ConfirmExit, 0);
    EXPECT_EQ(TakeStopRequests(), 1);
    EXPECT_NE(form->Root, nullptr);
    form->Shutdown();
    EXPECT_EQ(form->Root, nullptr);
    EXPECT_EQ(form->ShutdownState, 2);
    EXPECT_EQ(AppGlobals().ViewState, 2);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(form->windowTitle().isEmpty());
}

} // namespace

namespace {

// The whole road with the real run engine and command queue: start-up, a close request in
// board mode, the close command, the end of the run and the shutdown.
TEST_F(MainFormTest, CloseRoadWithRunEngine) {
    board.exitAnswer = 0; // end without saving
    for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
        fs::create_directories(ProcessFolder() + "/home/Documents/Pictavo/" + sub);
    CreateAppModules();
    ASSERT_NE(SimMainF, nullptr);
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_TRUE(SimMainF->Started);
    EXPECT_EQ(::App().IsRunning, 1);
    const std::string temp = form->InstanceTempDir;

    EXPECT_FALSE(form->close()); // board mode: the close question is queued
    EXPECT_EQ(form->Commands.Size(), 1);
    form->UpdateIfRunning(); // the update pass runs it: ending without saving ends the run
    EXPECT_EQ(form->CloseAllowed, 1);
    EXPECT_TRUE(SimMainF->StopRequested);
    SimMainF->SimMainLoopTimerTimer(); // the loop ends the run; its stop shuts down
    EXPECT_FALSE(SimMainF->Started);
    EXPECT_EQ(form->ShutdownState, 2);
    EXPECT_EQ(form->Root, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(fs::exists(temp));
}

} // namespace

namespace {

// ---- the program's end, with the real event loop ----

// The roads out of a running program: the window's close button with either end answer of the
// exit question, the exit command, and the close of a run-time run that asks first.
enum class EndRoad { CloseEndWithoutSaving, CloseSaveAndEnd, ExitCommand, RunTimeClose };

class ProgramEndTest : public MainFormTest, public ::testing::WithParamInterface<EndRoad> {};

// Clicks the button of the modal message box on the screen that bears the text; false while no
// such box is shown.
bool ClickModalButton(const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return false;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) {
            b->click();
            return true;
        }
    return false;
}

TEST_P(ProgramEndTest, TheEventLoopEndsWithZero) {
    const EndRoad road = GetParam();
    // The board asks its exit question with the real exit panel, as the program's board does.
    struct PanelBoard : TBoardHooks {
        int AskExit() override { return ShowExitPanel(AppGlobals().MainForRunF, true); }
    } panel;
    InstallBoardHooks(&panel);
    for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
        fs::create_directories(ProcessFolder() + "/home/Documents/Pictavo/" + sub);
    const std::string saved = ProcessFolder() + "/end-road-" + std::to_string(int(road)) + ".jpeg";
    fs::remove(saved);
    dialogs.fileAnswer = saved;
    if (road == EndRoad::RunTimeClose) SetRunSwitchText("/S100");
    // The first start's question about the missing folders comes while the form is still parked:
    // it is then kept off the screen (no empty window for a window manager to pull into view).
    fs::remove_all(ProcessFolder() + "/home/Documents/Pictavo/部品");
    int askedOffScreen = 0, askedOnScreen = 0;
    dialogs.onMessage = [&](const TMessageDlgRequest& m) {
        if (m.text.find("フォルダを作成してよろしいですか") != std::string::npos) {
            ++(form->testAttribute(Qt::WA_DontShowOnScreen) ? askedOffScreen : askedOnScreen);
            return int(mrYes);
        }
        if (dialogs.answers.empty()) return MsgDlgEscapeResult(m.buttons);
        const int a = dialogs.answers.front();
        dialogs.answers.pop_front();
        return a;
    };
    bool runningOnScreen = false;
    CreateAppModules();
    ASSERT_NE(SimMainF, nullptr);

    // The user: once the board runs, the road's first step; then the exit question's answer.
    int phase = 0;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (phase == 0 && SimMainF && SimMainF->Started && AppGlobals().ViewState == 0) {
            phase = 1;
            runningOnScreen = form->isVisible() && !form->testAttribute(Qt::WA_DontShowOnScreen);
            switch (road) {
            case EndRoad::CloseEndWithoutSaving:
            case EndRoad::CloseSaveAndEnd:
                form->close();
                break;
            case EndRoad::ExitCommand:
                form->Exit1Click();
                break;
            case EndRoad::RunTimeClose:
                ASSERT_EQ(::App().BoardMode, 0);
                form->ConfirmExit = 1;
                dialogs.answers = {mrYes};
                form->close();
                break;
            }
        } else if (phase == 1 && road == EndRoad::CloseEndWithoutSaving) {
            if (ClickModalButton(QStringLiteral("保存なしで、終了"))) phase = 2;
        } else if (phase == 1 && road == EndRoad::CloseSaveAndEnd) {
            if (ClickModalButton(QStringLiteral("保存して、終了"))) phase = 2;
        }
    });
    user.start();
    // A loop that does not end fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30000);

    const int result = RunMessageLoop(*form);
    watchdog.stop();
    user.stop();
    EXPECT_EQ(result, 0);
    EXPECT_GE(phase, 1);
    EXPECT_EQ(askedOffScreen, 1);
    EXPECT_EQ(askedOnScreen, 0);
    EXPECT_TRUE(runningOnScreen);
    EXPECT_EQ(form->ShutdownState, 2);
    EXPECT_EQ(form->Root, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fs::exists(saved), road == EndRoad::CloseSaveAndEnd);
    if (road == EndRoad::RunTimeClose) {
        EXPECT_EQ(std::count_if(dialogs.messages.begin(), dialogs.messages.end(),
                                [](const TMessageDlgRequest& m) { return m.text == "本当に、終了しますか？\r"; }),
                  1);
    }
    InstallBoardHooks(&board);
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramEndTest,
                         ::testing::Values(EndRoad::CloseEndWithoutSaving, EndRoad::CloseSaveAndEnd,
                                           EndRoad::ExitCommand, EndRoad::RunTimeClose),
                         [](const ::testing::TestParamInfo<EndRoad>& info) -> std::string {
                             switch (info.param) {
                             case EndRoad::CloseEndWithoutSaving:
                                 return "CloseEndWithoutSaving";
                             case EndRoad::CloseSaveAndEnd:
                                 return "CloseSaveAndEnd";
                             case EndRoad::ExitCommand:
                                 return "ExitCommand";
                             case EndRoad::RunTimeClose:
                                 return "RunTimeClose";
                             }
                             return "Road";
                         });

} // namespace

namespace {

// A focus part removed while the board runs (the rich-text editor deletes a text part it left
// empty) no longer names the title bar once the engine destroyed it: the root is described.
TEST_F(MainFormTest, CaptionLeavesARemovedFocusPart) {
    TObj* root = StartBoard();
    ASSERT_NE(root, nullptr);
    auto* text = new TObj(root, "Text_1", okImage);
    SimMainF->SetFocusObj(text);
    ASSERT_EQ(SimState().FocusObj, text);
    EXPECT_NE(Caption().find("/Text_1 ("), std::string::npos) << Caption();
    TObj::Remove(text, -1);
    SimMainF->ProcessDeferredObjRequests();
    EXPECT_EQ(SimState().FocusObj, nullptr);
    EXPECT_EQ(Caption().find("Text_1"), std::string::npos) << Caption();
    EXPECT_NE(Caption().find(root->Name + " (0/"), std::string::npos) << Caption();
}

// The title bar with the real run engine and command queue: the page "(i/n)" follows every
// page change, and a queued command (Ctrl+S) leaves no pause note behind, while a pause the
// user chose stays shown.
TEST_F(MainFormTest, CaptionFollowsPagesAndQueuedCommands) {
    TObj* root = StartBoard();
    ASSERT_NE(root, nullptr);
    root->Pages.resize(3);
    form->UpdateCaption();
    EXPECT_NE(Caption().find(" (0/3) "), std::string::npos) << Caption();

    for (int page : {2, 1, 0}) {
        TObj::SetPageNoFrom(root, nullptr, page);
        EXPECT_NE(Caption().find(" (" + std::to_string(page) + "/3) "), std::string::npos) << Caption();
    }

    // Ctrl+S: the save runs from the queue while the run is held for its dialog.
    const std::string saved = ProcessFolder() + "/caption-lesson.jpeg";
    dialogs.fileAnswer = saved;
    form->PostCommand(mcSave, nullptr, 0);
    form->UpdateIfRunning();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(SimState().Paused, 0);
    EXPECT_EQ(Caption().rfind("caption-lesson.jpeg - ", 0), 0u) << Caption();

    // A pause of the user's own survives the next queued command.
    SimMainF->UserTogglePause();
    EXPECT_EQ(Caption().rfind("[Pause 一時停止中] ", 0), 0u) << Caption();
    form->PostCommand(mcSave, nullptr, 0);
    form->UpdateIfRunning();
    EXPECT_EQ(SimState().Paused, 1);
    EXPECT_EQ(Caption().rfind("[Pause 一時停止中] ", 0), 0u) << Caption();
    SimMainF->UserTogglePause();
    EXPECT_EQ(Caption().rfind("caption-lesson.jpeg - ", 0), 0u) << Caption();

    // While the application is closing, a resumed hold leaves the title bar alone.
    form->CloseAllowed = 1;
    SimState().Paused = 1;
    form->UpdateCaption();
    const std::string closing = Caption();
    SimState().Paused = 0;
    SimMainF->TogglePause(false);
    EXPECT_EQ(Caption(), closing);
    form->CloseAllowed = 0;
}

} // namespace
