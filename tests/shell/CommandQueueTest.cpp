// The deferred command queue: input locking, order, counting, the run hold, commands 8, 20 and
// 21, the topmost repair and commands whose part was destroyed while they waited.
#include <gtest/gtest.h>

#include <memory>

#include "RunEngineFixture.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "shell/Desktop.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "tests/model/FakeDialogHost.h"

namespace {

// The main form as the queue's owner, and the board, the board's drawing layer, the run
// engine's focus and the cursor as the queue asks them; every call is logged.
class TFakeCommandHost : public TCommandOwner,
                         public TBoardHooks,
                         public TBoardServices,
                         public TRunEngineServices {
  public:
    // One list takes the calls of all four interfaces in the order they come, so a test can check
    // the order between the form, the board and the run engine.
    std::vector<std::string> Log;
    std::vector<TEventData> Handled;
    // Runs at the end of RunFormCommand, while the queue is still in its pass. A test uses it to
    // post more commands or to set a field of the queue from inside a command.
    std::function<void(const TEventData&)> OnHandler;
    bool InputEnabled = true;
    // Holds what the latest command saw, since each RunFormCommand overwrites it; -1 means that no
    // command has reached the form yet.
    int HoldDepthSeen = -1;
    bool PausedSeen = false;
    int ExitAnswer = -1;
    std::string SavedName;
    bool Printer = false;
    bool Overlay = false, StayOnTop = false, OtherForeground = false, CatchMouse = true;
    TObj* WindowPart = nullptr;
    // A made-up address: the fake only compares it in ObjWindowPart and never reads through it.
    void* Window = reinterpret_cast<void*>(0x1234);
    // The menu positions the tests expect come from these: y 50 gives 46 and x 300 gives 296, four
    // less, but x 3 gives 6 and not -1.
    int CursorX = 3, CursorY = 50;
    TDesktopAnswers Desktop;

    TFakeCommandHost() {
        // Reads the fields at each call, so a test can move the cursor later. The lambda keeps
        // this, so the host must stay where it was built.
        Desktop.CursorPos = [this] { return QPoint(CursorX, CursorY); };
    }
    // The main form.
    void SetInputEnabled(bool enabled) override {
        InputEnabled = enabled;
        Log.push_back(enabled ? "enable" : "disable");
    }
    void RunFormCommand(const TEventData& e) override {
        // The hold depth and the pause are read before OnHandler runs, so they show the state the
        // queue set up and not what a test's handler changed.
        HoldDepthSeen = GetRunHoldDepth();
        PausedSeen = SimState().Paused != 0;
        Handled.push_back(e);
        Log.push_back("run " + std::to_string(e.Type));
        if (OnHandler) OnHandler(e);
    }
    void UpdatePass() override { Log.push_back("update"); }
    TObj* ObjWindowPart(void* w) override { return w == Window ? WindowPart : nullptr; }
    void ResetWindowCursor(void* w) override { Log.push_back(w ? "reset cursor" : "reset no cursor"); }
    void PopupRunTimeMenu(int x, int y) override {
        Log.push_back("run menu " + std::to_string(x) + "," + std::to_string(y));
    }
    void IgnoreNextMouseUp() override { Log.push_back("ignore up"); }
    std::string SaveDocument() override {
        Log.push_back("save");
        return SavedName;
    }
    void AllowCloseAndStop() override { Log.push_back("close and stop"); }
    bool HasPrinter() override { return Printer; }
    void OpenPrintDialog() override {
        // The text tells whether the progress display was still up when the dialog opened; the
        // print test expects the plain one.
        Log.push_back(IsProgressShown() ? "print dialog under progress" : "print dialog");
    }
    bool OverlayExists() const override { return Overlay; }
    bool StaysOnTop() override { return StayOnTop; }
    bool ForegroundIsOtherProcess() override { return OtherForeground; }
    void MakeTopmost() override { Log.push_back("topmost"); }
    void DropTopmost() override { Log.push_back("drop topmost"); }
    void RestoreTopmost() override { Log.push_back("restore topmost"); }
    bool OverlayCatchesMouse() override { return CatchMouse; }
    void SetOverlayCatchMouse(bool on) override {
        CatchMouse = on;
        Log.push_back(on ? "catch on" : "catch off");
    }
    // The board.
    void SetBoardPopupTarget(TObj* p) override { Log.push_back(p ? "target " + p->Name : "target none"); }
    void PopupBoardMenu(int x, int y) override {
        Log.push_back("board menu " + std::to_string(x) + "," + std::to_string(y));
    }
    int AskExit() override { return ExitAnswer; }
    void SaveDrawLayer(int page) override { Log.push_back("save layer " + std::to_string(page)); }
    // The run engine.
    void SetFocusObj(TObj* p) override { Log.push_back(p ? "focus " + p->Name : "focus none"); }
};

class CommandQueueTest : public ::testing::Test {
  protected:
    // The pause flag, the App() fields and the installed hooks are global and outlive a test, so
    // each test starts by setting them to known values.
    void SetUp() override {
        InstallDialogHost(&dialogs);
        ResetHelperState();
        SimState().Paused = 0;
        App().UpdatePending = 0;
        App().PaintLockCount = 0;
        App().BoardMode = 0;
        dialogs.mainFormActive = true;
        InstallBoardHooks(&host);
        InstallBoard(&host);
        InstallRunEngine(&host);
        SetDesktopAnswers(&host.Desktop);
    }
    // The installed pointers lead to members of this fixture, so they are taken back before those
    // members are destroyed.
    void TearDown() override {
        InstallDialogHost(nullptr);
        InstallBoardHooks(nullptr);
        InstallBoard(nullptr);
        InstallRunEngine(nullptr);
        SetDesktopAnswers(nullptr);
        App().BoardMode = 0;
    }
    FakeDialogHost dialogs;
    TFakeCommandHost host;
    // Declared after host because it is built from it; members are destroyed in reverse order, so
    // the queue also goes first.
    TCommandQueue queue{host};
};

TEST_F(CommandQueueTest, WhichCommandsLockInput) {
    // The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the loop would not
    // end. Commands 20 and 21, for example, must lock, while 19 and 22 must not.
    for (int t = 0; t < 256; ++t) {
        const bool free = t == 4 || t == 8 || t == 12 || (t >= 16 && t <= 19) || t == 22 || t == 23 ||
                          t == 25 || t == 27 || t >= 34;
        EXPECT_EQ(CommandLocksInput(uint8_t(t)), !free) << t;
    }
}

TEST_F(CommandQueueTest, ALockingPostDisablesInputUntilTheQueueHasRun) {
    queue.PostCommand(nullptr, 0, mcContextMenu);
    EXPECT_TRUE(host.InputEnabled) << "command 8 leaves the windows enabled";
    EXPECT_TRUE(App().UpdatePending);
    // Empties the queue, so that the save posted next is the first of a new burst and has to do
    // the disabling itself.
    queue.RunPending();

    queue.PostCommand(nullptr, 0, mcSave);
    EXPECT_FALSE(host.InputEnabled);
    queue.PostCommand(nullptr, 0, mcPaste); // not the first of the burst: no second disable
    EXPECT_EQ(std::count(host.Log.begin(), host.Log.end(), "disable"), 1);
    // While painting is held the entries wait.
    App().PaintLockCount = 1;
    // A pass under the paint lock returns 0 and changes nothing: both entries stay and input stays
    // off. Once the lock count is back to 0 the same call returns 2, and enabling is the last
    // thing logged.
    EXPECT_EQ(queue.RunPending(), 0);
    EXPECT_EQ(queue.Size(), 2);
    EXPECT_FALSE(host.InputEnabled);
    App().PaintLockCount = 0;
    EXPECT_EQ(queue.RunPending(), 2);
    EXPECT_TRUE(host.InputEnabled);
    EXPECT_EQ(host.Log.back(), "enable");
}

TEST_F(CommandQueueTest, CommandsRunInOrderWithTheRunHeldAndPostedOnesRunInTheSamePass) {
    host.OnHandler = [&](const TEventData& e) {
        // Posts while the pass is running. The new entry goes behind the rename that was already
        // waiting, so the order is save, rename, close, and RunPending counts 3 although only two
        // were posted beforehand.
        if (e.Type == mcSave) queue.PostCommand(nullptr, 7, mcCloseApp);
    };
    queue.PostCommand(nullptr, 1, mcSave);
    queue.PostCommandText(nullptr, 2, "new name", mcRenameObj);
    EXPECT_EQ(queue.RunPending(), 3);
    ASSERT_EQ(host.Handled.size(), 3u);
    EXPECT_EQ(host.Handled[0].Type, mcSave);
    EXPECT_EQ(host.Handled[1].Type, mcRenameObj);
    EXPECT_EQ(host.Handled[1].Text, "new name");
    EXPECT_EQ(host.Handled[2].Type, mcCloseApp);
    // The form saw one hold and a paused run, and after the pass both are undone, so the hold is
    // taken and released in balance.
    EXPECT_EQ(host.HoldDepthSeen, 1);
    EXPECT_TRUE(host.PausedSeen);
    EXPECT_EQ(GetRunHoldDepth(), 0);
    EXPECT_EQ(SimState().Paused, 0) << "the run goes on after the commands";
    EXPECT_EQ(queue.RunningCommand, 0);
    EXPECT_EQ(queue.Size(), 0);
}

TEST_F(CommandQueueTest, CountMatchesTypeDataAndValueTogether) {
    int x = 0, y = 0;
    queue.PostCommand(&x, 1, mcObjEditPanel);
    queue.PostCommand(&x, 1, mcObjEditPanel);
    queue.PostCommand(&y, 1, mcObjEditPanel);
    queue.PostCommand(&x, 2, mcObjEditPanel);
    queue.PostCommand(&x, 1, mcPagePanel);
    // Duplicates are kept and counted: of the five entries two have this type, &x and 1. The pair
    // &y and 2 gives 0 below, although each of the two occurs in some entry.
    EXPECT_EQ(queue.CountQueuedCommands(mcObjEditPanel, &x, 1), 2);
    EXPECT_EQ(queue.CountQueuedCommands(mcObjEditPanel, &y, 1), 1);
    EXPECT_EQ(queue.CountQueuedCommands(mcObjEditPanel, &y, 2), 0);
    EXPECT_EQ(queue.CountQueuedCommands(mcPagePanel, &x, 1), 1);
}

TEST_F(CommandQueueTest, ACommandWhosePartWasDeletedDoesNothing) {
    TFakeClock clock;
    TEngineRecorder recorder;
    TSimMainF engine(&clock);
    recorder.Attach(engine);
    // The engine gets the queue before anything is deleted; the entries are then expected to be
    // marked at the delete itself, not when their turn comes.
    engine.SetCommandQueue(&queue);
    auto* root = new TObj(nullptr, "Root", okDraw);
    auto* part = new TObj(root, "Text", okDraw);
    auto* child = new TObj(part, "Inner", okDraw);
    auto* kept = new TObj(root, "Kept", okDraw);
    // A part in the value field (pointer-sized), in the data field, and a child of the deleted
    // part.
    queue.PostCommand(nullptr, reinterpret_cast<intptr_t>(part), mcTextEdit);
    queue.PostCommand(part, 0, mcApplyChangeItem);
    queue.PostCommandText(nullptr, reinterpret_cast<intptr_t>(child), "x", mcRenameObj);
    queue.PostCommand(nullptr, reinterpret_cast<intptr_t>(kept), mcApplyScale);
    // Takes the child with it, so three of the four entries lose their part: by value, by data and
    // through the parent.
    delete part;
    EXPECT_TRUE(queue.At(0).TargetGone);
    EXPECT_EQ(queue.At(0).ValueObj(), nullptr);
    EXPECT_TRUE(queue.At(2).TargetGone);
    // The three dead entries are skipped without reaching the form, and the run hold still ends at
    // 0.
    queue.RunPending();
    ASSERT_EQ(host.Handled.size(), 1u);
    EXPECT_EQ(host.Handled[0].ValueObj(), kept);
    EXPECT_EQ(GetRunHoldDepth(), 0);
    delete root;
}

TEST_F(CommandQueueTest, ContextMenuInBoardModeAndAtRunTime) {
    auto* root = new TObj(nullptr, "Root", okDraw);
    auto* part = new TObj(root, "P", okDraw);
    host.WindowPart = part;
    App().BoardMode = 1;
    queue.PostCommand(host.Window, 0, mcContextMenu);
    queue.RunPending();
    const std::vector<std::string> board{"update",      "target P",    "reset cursor",
                                         "board menu 6,46", "target none", "ignore up"};
    // std::search wants the entries next to each other in this order. The target is set before the
    // menu opens and cleared after it, and the mouse-up is ignored last.
    EXPECT_TRUE(std::search(host.Log.begin(), host.Log.end(), board.begin(), board.end()) != host.Log.end());
    // Asked on a window that shows no part: the board menu acts on the board.
    host.Log.clear();
    // Its address differs from host.Window, so ObjWindowPart answers null and the target is none.
    int otherWindow = 0;
    queue.PostCommand(&otherWindow, 0, mcContextMenu);
    queue.RunPending();
    const std::vector<std::string> onBoard{"target none", "reset no cursor", "board menu 6,46"};
    EXPECT_TRUE(std::search(host.Log.begin(), host.Log.end(), onBoard.begin(), onBoard.end()) != host.Log.end());

    host.Log.clear();
    App().BoardMode = 0;
    host.CursorX = 300;
    queue.PostCommand(nullptr, 0, mcContextMenu);
    queue.RunPending();
    EXPECT_NE(std::find(host.Log.begin(), host.Log.end(), "run menu 296,46"), host.Log.end());
    delete root;
}

TEST_F(CommandQueueTest, CloseQueryEndsOnlyWhenTheSaveWentThrough) {
    // Answer 1 saves first and stops only if the save returned a name; answer 0 stops without one;
    // -1 does not stop.
    struct Case {
        int answer;
        std::string savedName;
        bool stops;
    };
    for (const Case& c :
         {Case{1, "", false}, Case{1, "/tmp/a.bhn", true}, Case{0, "", true}, Case{-1, "", false}}) {
        SCOPED_TRACE(c.answer);
        // Without this the "close and stop" of an earlier case would still be found in the later
        // ones.
        host.Log.clear();
        host.ExitAnswer = c.answer;
        host.SavedName = c.savedName;
        queue.PostCommand(nullptr, 0, mcCloseQuery);
        queue.RunPending();
        const bool stopped = std::find(host.Log.begin(), host.Log.end(), "close and stop") != host.Log.end();
        EXPECT_EQ(stopped, c.stops);
    }
}

TEST_F(CommandQueueTest, PrintShowsTheDialogOrTheNoPrinterErrorAndEndsTheProgress) {
    auto* root = new TObj(nullptr, "Root", okDraw);
    // The fraction is cut, not rounded: 2.7 must save layer 2.
    root->PagePos = 2.7;
    App().BoardMode = 1;
    // Set by hand, to see that the click puts it back to 0.
    queue.RunningCommand = 1;
    queue.PrintMItemClick(root);
    EXPECT_EQ(queue.RunningCommand, 0);
    EXPECT_EQ(queue.CountQueuedCommands(mcPrint, nullptr, 0), 1);
    host.Printer = true;
    queue.RunPending();
    // The whole log is compared, so no further call may slip in. The click itself saves the layer
    // and sets the focus before its post disables input; the topmost state is dropped before the
    // dialog and restored after it.
    const std::vector<std::string> expect{"save layer 2", "focus Root",      "disable", "drop topmost",
                                          "print dialog", "restore topmost", "enable"};
    EXPECT_EQ(host.Log, expect);
    EXPECT_TRUE(dialogs.messages.empty());

    host.Printer = false;
    queue.PostCommand(nullptr, 0, mcPrint);
    queue.RunPending();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "プリンタが見つかりません。");
    EXPECT_FALSE(HasProgressText());
    delete root;
}

TEST_F(CommandQueueTest, TopmostIsRepairedAfterAnOutsideProgramOrAnotherProcessInFront) {
    // Both stay true for all three rounds, so only the started program or the foreground process
    // makes the difference.
    host.Overlay = host.StayOnTop = true;
    host.OnHandler = [&](const TEventData&) { queue.OutsideAppStarted = 1; };
    queue.PostCommand(nullptr, 0, mcSave);
    queue.RunPending();
    // Mouse catching is switched off and on again after the window is made topmost, and it must
    // end as it began, on.
    const std::vector<std::string> repair{"topmost", "catch off", "catch on"};
    EXPECT_TRUE(std::search(host.Log.begin(), host.Log.end(), repair.begin(), repair.end()) !=
                host.Log.end());
    EXPECT_TRUE(host.CatchMouse);

    host.Log.clear();
    // With no handler nothing sets OutsideAppStarted in this round, so a repair here would mean
    // that the value of the round before was still there.
    host.OnHandler = nullptr;
    queue.PostCommand(nullptr, 0, mcSave);
    queue.RunPending();
    EXPECT_EQ(std::find(host.Log.begin(), host.Log.end(), "topmost"), host.Log.end())
        << "OutsideAppStarted is cleared before each command";
    // No outside program is started in this round: another process in front is enough for the
    // repair.
    host.OtherForeground = true;
    queue.PostCommand(nullptr, 0, mcSave);
    queue.RunPending();
    EXPECT_NE(std::find(host.Log.begin(), host.Log.end(), "topmost"), host.Log.end());
}

} // namespace
