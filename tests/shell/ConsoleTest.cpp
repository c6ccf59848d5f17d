// The message console: queue and memo limits, flushing 10 lines per tick, lines from other
// threads, the pause notice, the speed box, stepping, reset and the line parser.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <thread>

#include "RunEngineFixture.h"
#include "ShellQtApp.h"
#include "shell/Desktop.h"
#include "shell/Cursor.h"
#include "shell/print.h"
#include "model/Obj.h"
#include "tests/model/FakeDialogHost.h"

namespace {

// The part information window as the console asks it to show a part's script at a line.
struct ScriptShower : TInspectorServices {
    std::vector<std::pair<TObj*, int>> Shown;
    void ShowScriptAtLine(TObj* part, int line) override { Shown.push_back({part, line}); }
};

class ConsoleTest : public ::testing::Test {
  protected:
    // The order matters: Qt needs its application before any widget, the clock comes before the
    // engine that uses it, and the console is built on an engine that already exists.
    void SetUp() override {
        ShellTestApp();
        InstallDialogHost(&dialogs);
        TFakeClock::Current() = &clock;
        SetHelperTickSource(&TFakeClock::HelperTickFn);
        ResetHelperState();
        SimState().Paused = 0;
        SimState().TraceMode = 0;
        App().IsRunning = 0;
        App().BoardMode = 0;
        App().PaintLockCount = 0;
        engine = std::make_unique<TSimMainF>(&clock);
        engineHost.Attach(*engine);
        // Reads the flag at each call, so a test can press and release the button between two
        // timer ticks.
        desktop.ButtonsHeld = [this] { return buttonsDown ? 1 : 0; };
        desktop.OpenFile = [this](const std::string& path) { opened.push_back(path); };
        desktop.LaunchVolumeControl = [] { return true; };
        SetDesktopAnswers(&desktop);
        console = std::make_unique<TPrintF>(engine.get());
        InstallInspector(&inspector);
        root = new TObj(nullptr, "Root", okDraw);
        a = new TObj(root, "A", okDraw);
    }
    // The run is stopped while the console and the parts still exist. The console goes before the
    // engine it points to, and deleting root also deletes its child a.
    void TearDown() override {
        engine->StopRun(true, true);
        console.reset();
        delete root;
        engine.reset();
        SetHelperTickSource(nullptr);
        TFakeClock::Current() = nullptr;
        InstallDialogHost(nullptr);
        InstallInspector(nullptr);
        SetDesktopAnswers(nullptr);
        SimState().Paused = 0;
        App().BoardMode = 0;
    }
    void AddLines(int n, const std::string& base = "line ") {
        for (int i = 0; i < n; ++i)
            console->AddMessage(base + std::to_string(i));
    }

    FakeDialogHost dialogs;
    TFakeClock clock;
    TEngineRecorder engineHost;
    // The desktop: the buttons held, the files opened with their program, no volume control.
    bool buttonsDown = false;
    std::vector<std::string> opened;
    TDesktopAnswers desktop;
    // The part information window's requests.
    ScriptShower inspector;
    // Another name for the inspector's list; it must be declared after inspector, since members
    // are set up in order of declaration.
    std::vector<std::pair<TObj*, int>>& shown = inspector.Shown;
    std::unique_ptr<TSimMainF> engine;
    std::unique_ptr<TPrintF> console;
    TObj* root = nullptr;
    TObj* a = nullptr;
};

TEST_F(ConsoleTest, TheQueueTakesLinesWhileItHoldsAtMostTenThousand) {
    AddLines(10000);
    // The limit is tested before the line is added: with 10000 waiting one more is taken, which
    // makes 10001, and the next one is refused.
    console->AddMessage("the 10,001st still waits");
    EXPECT_EQ(console->QueuedCount(), 10001u);
    console->AddMessage("lost");
    EXPECT_EQ(console->QueuedCount(), 10001u);
    EXPECT_TRUE(console->DispTimer()->isActive()) << "a hidden console arms its timer";
    EXPECT_EQ(console->DispTimer()->interval(), 1);

    // Throws away all the waiting lines and leaves a single notice in their place, so 10001
    // becomes 1.
    console->TrimQueueForErrors();
    EXPECT_EQ(console->QueuedCount(), 1u);
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(0), "---- ｴﾗｰ表示のために行をｸﾘｱしました ----");
    EXPECT_EQ(console->DispTimer()->interval(), 200);

    console->ClearMItemClick();
    AddLines(9900);
    console->TrimQueueForErrors(); // below 9,901: kept
    EXPECT_EQ(console->QueuedCount(), 9900u);
}

// The tool bar and memo are built on first use; what was set before keeps its effect.
TEST_F(ConsoleTest, ControlsAreBuiltOnFirstUseWithWhatWasSetBefore) {
    // Neither the search nor MemoLine may build the controls: asking for a line of a console that
    // has no memo just gives an empty text.
    EXPECT_EQ(console->findChild<QPlainTextEdit*>(), nullptr);
    EXPECT_EQ(console->MemoLine(0), "");
    // Calls the engine's notification directly, with no run started, while there is no button yet
    // to show the pause. The button built later must still come up checked.
    engine->OnPauseChanged(true);
    console->SetMemoFontSize(21);
    console->AddMessage("first line");
    console->FlushMessages();
    EXPECT_TRUE(console->isVisible());
    ASSERT_NE(console->findChild<QPlainTextEdit*>(), nullptr);
    EXPECT_TRUE(console->PauseButton()->isChecked());
    EXPECT_EQ(console->Memo()->font().pixelSize(), 21);
    EXPECT_EQ(console->MemoLine(0), "first line");
    engine->OnPauseChanged(false);
    EXPECT_FALSE(console->PauseButton()->isChecked());
    // A console never shown builds them when a control is asked for.
    TPrintF other(engine.get());
    // Asking for the box builds it with the normal speed already chosen, but does not bring the
    // window up.
    EXPECT_EQ(other.SpeedBox()->currentText().toStdString(), "100:標準");
    EXPECT_FALSE(other.isVisible());
}

TEST_F(ConsoleTest, EachFlushMovesAtMostTenLinesAndShowsTheConsole) {
    AddLines(25);
    EXPECT_FALSE(console->isVisible());
    console->FlushMessages();
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->MemoLineCount(), 10);
    // Stays true as long as lines are left, here 15 after the first flush. The ticks then move 10
    // and 5, and with the queue empty it turns false.
    EXPECT_TRUE(console->FlushPendingFlag());
    console->UpdateDispTimer();
    EXPECT_EQ(console->MemoLineCount(), 20);
    console->UpdateDispTimer();
    EXPECT_EQ(console->MemoLineCount(), 25);
    EXPECT_FALSE(console->FlushPendingFlag());
    EXPECT_EQ(console->MemoLine(24), "line 24");
}

TEST_F(ConsoleTest, TheMemoStopsAtTenThousandLinesWithItsNoticeUntilCleared) {
    console->show();
    // 999 rounds of 10 make 9990 lines, one flush short of the limit.
    for (int round = 0; round < 999; ++round) {
        AddLines(10);
        console->FlushMessages();
    }
    // Only "late 0" to "late 9" fit. The notice comes after them at index 10000, so the memo
    // counts 10001, and the other 30 lines are lost.
    AddLines(40, "late ");
    console->FlushMessages(); // 10 more make 10,000: the notice follows and the rest is dropped
    EXPECT_EQ(console->MemoLineCount(), 10001);
    EXPECT_EQ(console->MemoLine(10000), "---- 10000行を超えました ----");
    EXPECT_EQ(console->QueuedCount(), 0u) << "the queue is emptied with the notice";
    EXPECT_EQ(console->MemoLine(9999), "late 9");
    AddLines(5, "after ");
    console->FlushMessages();
    EXPECT_EQ(console->MemoLineCount(), 10001) << "nothing more is shown";

    // Clearing also lifts the stop, so new lines are shown again from the top.
    console->ClearMItemClick();
    AddLines(3);
    console->FlushMessages();
    EXPECT_EQ(console->MemoLineCount(), 3);
}

TEST_F(ConsoleTest, LinesCarryTheRunTimeWhileRunningAndTheCaptionFollowsIt) {
    // The time is put on when a line is added, not when it is shown: this one stays without it
    // although it is flushed during the run.
    console->AddMessage("before");
    engine->StartRun(root, false);
    SimState().SimTime = 42;
    console->AddMessage("during");
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(0), "before");
    EXPECT_EQ(console->MemoLine(1), "#42 during");
    console->UpdateDispTimer();
    EXPECT_EQ(console->windowTitle().toStdString(), "ﾒｯｾｰｼﾞ - #42");
    engine->StopRun(false, true);
    // The caption changes on the timer tick, not at the stop itself, so a tick is needed before it
    // is read.
    console->UpdateDispTimer();
    EXPECT_EQ(console->windowTitle().toStdString(), "ﾒｯｾｰｼﾞ");
}

TEST_F(ConsoleTest, ALineAddedWhileAButtonIsHeldWaitsForTheRelease) {
    buttonsDown = true;
    console->AddMessage("wait");
    // The tick finds a button held, so it shows nothing but keeps the line and the timer; the
    // first tick after the release brings the window up.
    console->UpdateDispTimer();
    EXPECT_FALSE(console->isVisible());
    EXPECT_TRUE(console->FlushPendingFlag());
    EXPECT_TRUE(console->DispTimer()->isActive());
    EXPECT_EQ(console->DispTimer()->interval(), 200) << "retries every 200 ms";
    buttonsDown = false;
    console->UpdateDispTimer();
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->MemoLine(0), "wait");
}

TEST_F(ConsoleTest, ADisabledConsoleTakesNoLines) {
    console->setEnabled(false);
    // The line is refused when it is added, not held back, so it does not turn up once the console
    // is enabled again.
    console->AddMessage("dropped");
    EXPECT_EQ(console->QueuedCount(), 0u);
    console->setEnabled(true);
    console->AddMessage("kept");
    EXPECT_EQ(console->QueuedCount(), 1u);
}

TEST_F(ConsoleTest, LinesFromOtherThreadsAreAllQueued) {
    std::vector<std::thread> workers;
    // Four threads with 500 lines each make 2000, well under the queue limit, so a missing line
    // can only have been lost between the threads.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i)
                console->AddMessage("w" + std::to_string(t));
        });
    for (int i = 0; i < 50; ++i)
        console->FlushMessages(); // the user-interface thread takes lines meanwhile
    // All workers must have ended before counting, and before the console they use is destroyed.
    for (auto& w : workers)
        w.join();
    QCoreApplication::processEvents(); // the queued timer arming
    // How many lines the flushes caught depends on timing, at most 500, so only the sum of queue
    // and memo is certain.
    EXPECT_EQ(console->QueuedCount() + size_t(console->MemoLineCount()), 2000u);
}

TEST_F(ConsoleTest, StartingPausedPrintsTheNotice) {
    // Set before the start, because the notice is about a pause that is already on when the run
    // begins.
    SimState().Paused = 1;
    engine->StartRun(root, false);
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(0), "一時停止が設定されてるため、一時停止状態で開始します。");
    engine->StopRun(false, true);
    console->ClearMItemClick();
    engine->StartRun(root, true); // quiet restarts say nothing
    console->FlushMessages();
    EXPECT_EQ(console->MemoLineCount(), 0);
}

TEST_F(ConsoleTest, SpeedBoxNormalisesAndAppliesTheSpeed) {
    engine->StartRun(root, false);
    console->show();
    QLineEdit* edit = console->SpeedBox()->lineEdit();
    ASSERT_NE(edit, nullptr);
    // Typing alone changes nothing in the engine; the Return key below applies the number and adds
    // the word to the text.
    console->SpeedBox()->setEditText("250");
    console->SpeedBoxKey(Qt::Key_Return);
    EXPECT_EQ(engine->Speed, 250);
    EXPECT_EQ(engine->RequestedSpeed, 250);
    EXPECT_EQ(console->SpeedBox()->currentText().toStdString(), "250:高速");
    // Escape goes straight to the lowest speed, 1.
    console->SpeedBoxKey(Qt::Key_Escape);
    EXPECT_EQ(engine->Speed, 1);
    EXPECT_EQ(console->SpeedBox()->currentText().toStdString(), "1:低速");
    // Numbers out of range are brought to the nearest end: 0 becomes 1, and 1000000 becomes 99999.
    console->SpeedBox()->setEditText("0");
    console->ApplySpeedText();
    EXPECT_EQ(console->SpeedBox()->currentText().toStdString(), "1:低速");
    EXPECT_EQ(console->ShowSpeed(100), 100);
    EXPECT_EQ(console->SpeedBox()->currentText().toStdString(), "100:標準");
    EXPECT_EQ(console->ShowSpeed(1000000), 99999);
    // The engine's own speed changes (keys of the main window) show in a visible console.
    engine->SetRunSpeed(50);
    EXPECT_EQ(console->SpeedBox()->currentText().toStdString(), "50:低速");
}

TEST_F(ConsoleTest, StepButtonsPauseFirstAndRunToTheTarget) {
    console->SimStepMItemClick(10);
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(0), "ｽﾃｯﾌﾟ実行は、実行を開始してから行って下さい。");

    engine->StartRun(root, false);
    SimState().SimTime = 5;
    // A step count is added to the present time: 5 + 10 gives the target 15. The run is paused
    // first, so that it stops again there.
    console->SimStepMItemClick(10);
    EXPECT_EQ(SimState().Paused, 1);
    EXPECT_TRUE(console->PauseButton()->isChecked());
    EXPECT_EQ(engine->RunUntilTime, 15u);
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(1), "#5 ｽﾃｯﾌﾟ実行を行います。( SimTime->#15 )");
    TTimerDriver timer(*engine, clock);
    // Far more clock time than the ten steps need, to show that the run halts at the target.
    timer.RunFor(1000);
    EXPECT_EQ(SimState().SimTime, 15);

    dialogs.inputAnswer = "40";
    // With 0 the target is asked for. The answer is an absolute time, so 40 means until 40 and not
    // 40 more; the dialog starts with the present time, 15.
    console->SimStepMItemClick(0);
    ASSERT_EQ(dialogs.inputs.size(), 1u);
    EXPECT_EQ(dialogs.inputs[0].caption, "SimTimeの入力 (指定SimTimeまで実行)");
    EXPECT_EQ(dialogs.inputs[0].initialText, "15");
    timer.RunFor(1000);
    EXPECT_EQ(SimState().SimTime, 40);
    EXPECT_EQ(SimState().Paused, 1) << "stays paused";

    dialogs.inputAnswer = "abc";
    console->SimStepMItemClick(0);
    EXPECT_EQ(dialogs.messages.size(), 1u) << "a text that is no number is refused";
    // An empty optional stands for a cancelled dialog, unlike an empty text.
    dialogs.inputAnswer.reset(); // cancelled: nothing
    console->SimStepMItemClick(0);
    timer.RunFor(500);
    EXPECT_EQ(SimState().SimTime, 40);
}

TEST_F(ConsoleTest, PauseTraceAndResetButtons) {
    // Gives event 26 a part in the table, so that the recorder can count it below.
    root->EventTable.push_back({26, a, 0});
    console->ResetBtnClick();
    console->FlushMessages();
    EXPECT_EQ(console->MemoLine(0), "ﾘｾｯﾄ動作は、実行中以外は出来ません。");

    engine->StartRun(root, false);
    SimState().SimTime = 77;
    console->PauseMItemClick();
    EXPECT_EQ(SimState().Paused, 1);
    EXPECT_TRUE(console->PauseButton()->isChecked());
    // The same call switches the pause on and off again.
    console->PauseMItemClick();
    EXPECT_EQ(SimState().Paused, 0);

    // setChecked does not send Qt's clicked signal, so the click handler is called by hand after
    // the button has its new state.
    console->TraceButton()->setChecked(true);
    console->TraceBtnClick();
    EXPECT_EQ(SimState().TraceMode, 1);

    console->ResetBtnClick();
    EXPECT_EQ(SimState().SimTime, 0);
    EXPECT_TRUE(App().IsRunning);
    EXPECT_EQ(engineHost.Count[26], 3) << "start, stop and start again";
    EXPECT_EQ(engineHost.Shutdowns, 0);
    console->FlushMessages();
    // The line carries #77 although the time is 0 by now, so it is written before the reset clears
    // the time.
    EXPECT_EQ(console->MemoLine(1), "#77 ﾘｾｯﾄ動作(ｱﾆﾒｰｼｮﾝ停止と@SimTime=0と実行再開）を行います。");
}

TEST_F(ConsoleTest, SaveWritesTheMemoAndOpensTheFile) {
    AddLines(3);
    console->FlushMessages();
    const std::string path = testing::TempDir() + "console_save.txt";
    dialogs.fileAnswer = path;
    console->SaveMItemClick();
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_TRUE(dialogs.fileDialogs[0].save);
    EXPECT_EQ(dialogs.fileDialogs[0].fileName, "print.txt");
    EXPECT_EQ(dialogs.fileDialogs[0].filter, "ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt");
    // The file is opened once, under the path the dialog gave.
    ASSERT_EQ(opened, std::vector<std::string>{path});
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each line ends with a newline, the last one too.
    EXPECT_EQ(f.readAll().toStdString(), "line 0\nline 1\nline 2\n");
    EXPECT_EQ(GetRunHoldDepth(), 0);
}

TEST_F(ConsoleTest, ConsoleLinesNameAPartAndALine) {
    // A leading time or tree marks are skipped, the path ends at a blank or a bracket, and a
    // number counts only in brackets: "(3)" gives 3, "(x)" gives 0. The number with too many
    // digits stops at 1000000000 instead of overflowing.
    struct Case {
        const char* line;
        const char* path;
        int lineNo;
    };
    for (const Case& c :
         {Case{"#12 Root/A(3) error", "Root/A", 3}, Case{"? | > - Root/A = 5", "Root/A", 0},
          Case{"Root/A >> text", "Root/A", 0}, Case{"#1", "", 0}, Case{"", "", 0},
          Case{"  Root/A (x)", "Root/A", 0}, Case{"Root(99999999999999)", "Root", 1000000000}}) {
        SCOPED_TRACE(c.line);
        std::string path;
        // Starts at a value no case expects, so the parser must write the number even for an empty
        // line.
        int lineNo = -1;
        ParseConsoleLine(c.line, path, lineNo);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(lineNo, c.lineNo);
    }

    App().BoardMode = 1;
    App().OpenDoc = root;
    console->show();
    // The new text puts the cursor at its start, so the click acts on the first line. "Root/a"
    // must find the part named "A": letter case does not count.
    console->Memo()->setPlainText("Root/a(4) message\nRoot/Missing(2)");
    console->Memo1Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(a, 4));
    QTextCursor cur = console->Memo()->textCursor();
    // The end of the text lies on the second line, whose part does not exist.
    cur.movePosition(QTextCursor::End);
    console->Memo()->setTextCursor(cur);
    console->Memo1Click();
    EXPECT_EQ(shown.size(), 1u) << "a line naming no part does nothing";
    // The document pointer is global and would outlive root, which TearDown deletes.
    App().OpenDoc = nullptr;
}

} // namespace

namespace {

TEST_F(ConsoleTest, PartKindIconsComeFromTheCursorModule) {
    TImg icon(32, 32);
    icon.Fill(0);
    // Makes sure that no cursor module is left from elsewhere, so the first copy must leave the
    // cleared image as it is.
    DestroyCursorDM();
    console->CopyIcon(9, &icon); // no cursor module: nothing
    EXPECT_EQ(icon.At(16, 16), 0u);
    CreateCursorDM();
    console->CopyIcon(9, &icon);
    TImg direct(32, 32);
    CursorDM()->CopyIcon(9, &direct);
    EXPECT_EQ(icon.At(16, 16), direct.At(16, 16));
    // The top byte is full at this point, so the copy really drew here; two blank images would
    // also have been equal.
    EXPECT_EQ(icon.At(16, 16) >> 24, 0xFFu);
    TImg big(64, 64);
    big.Fill(0);
    console->CopyIcon2x(9, &big);
    // At double size each pixel covers two by two: 33 / 2 is 16, so (33, 33) must match (16, 16)
    // of the plain icon.
    EXPECT_EQ(big.At(33, 33), direct.At(16, 16));
    DestroyCursorDM();
}

} // namespace
