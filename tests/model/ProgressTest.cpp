#include "tests/model/HelperFixture.h"

#include "model/Obj.h"

namespace {
TForm* FakeForm(uintptr_t n) {
    return reinterpret_cast<TForm*>(n * 16);
}
} // namespace

// Work under 1000 ms never shows the window; at 1000 ms it appears, holds the main form and
// offers the cancel button; ending the session hides it and releases the main form.
TEST_F(HelperTest, ProgressAppearsOnlyAfterOneSecond) {
    ShowProgressText("保存中", true);
    EXPECT_TRUE(HasProgressText());
    EXPECT_TRUE(IsProgressShown());
    FakeClock::now += 999;
    EXPECT_FALSE(ShowProgress("ページ1", 40));
    EXPECT_FALSE(host.progress.visible);
    EXPECT_EQ(host.progress.label, "ページ1"); // the label follows even while hidden
    EXPECT_TRUE(mainForm.enabled);

    FakeClock::now += 2; // the start tick is odd: 100001
    EXPECT_FALSE(ShowProgress("ページ2", 50));
    EXPECT_TRUE(host.progress.visible);
    EXPECT_EQ(host.progress.caption, "保存中");
    EXPECT_EQ(host.progress.bar, 50);
    EXPECT_EQ(host.progress.height, 142);
    EXPECT_TRUE(host.progress.cancelVisible);
    EXPECT_TRUE(host.progress.cancelEnabled);
    EXPECT_EQ(host.capture, "cancel");
    EXPECT_EQ(host.currentCursor, crAppStart);
    EXPECT_FALSE(mainForm.enabled);
    EXPECT_EQ(GetProgressHoldCount(), 1);

    ShowProgressText("", false);
    EXPECT_FALSE(HasProgressText());
    EXPECT_FALSE(host.progress.visible);
    EXPECT_TRUE(host.capture.empty());
    EXPECT_TRUE(mainForm.enabled);
    EXPECT_EQ(GetProgressHoldCount(), 0);
    EXPECT_EQ(HelperState().ProgressStartTick, 0u);
}

// The session starts at an odd tick; a report in the same millisecond reads one less.
TEST_F(HelperTest, ReportInFirstMillisecondKeepsWindowHidden) {
    FakeClock::now = 200000;
    ShowProgressText("保存中", true);
    EXPECT_FALSE(ShowProgress("", 0));
    EXPECT_FALSE(host.progress.visible);
    FakeClock::now = 0xFFFFFFF0u; // and across the wrap of the tick counter
    ShowProgressText("", false);
    ShowProgressText("保存中", true);
    FakeClock::now += 500;
    EXPECT_FALSE(ShowProgress("", 0));
    EXPECT_FALSE(host.progress.visible);
    FakeClock::now += 501; // 1000 ms after the odd start tick 0xFFFFFFF1
    ShowProgress("", 0);
    EXPECT_TRUE(host.progress.visible);
    ShowProgressText("", false);
}

TEST_F(HelperTest, NegativePercentShowsAtOnceWithAbsoluteBar) {
    ShowProgressText("変換中", false);
    EXPECT_FALSE(ShowProgress("", -30));
    EXPECT_TRUE(host.progress.visible);
    EXPECT_EQ(host.progress.bar, 30);
    EXPECT_EQ(host.progress.label, "処理中です。しばらくお待ち下さい。");
    EXPECT_EQ(host.progress.height, 120);
    EXPECT_FALSE(host.progress.cancelVisible);
    EXPECT_EQ(host.capture, "progress");
    ShowProgressText("", false);
}

TEST_F(HelperTest, ProgressStaysHiddenWhileAppInactiveAndWithoutSession) {
    host.appActive = false;
    ShowProgressText("保存中", true);
    FakeClock::now += 5000;
    EXPECT_FALSE(ShowProgress("", -1));
    EXPECT_FALSE(host.progress.visible);
    ShowProgressText("", false);
    EXPECT_FALSE(ShowProgress("", -1)); // no session
    EXPECT_FALSE(host.progress.visible);
    host.hasProgress = false; // and without a progress form at all
    ShowProgressText("保存中", true);
    EXPECT_FALSE(IsProgressShown());
    EXPECT_TRUE(HasProgressText());
    EXPECT_FALSE(ShowProgress("", -1));
    ShowProgressText("", false);
}

TEST_F(HelperTest, LabelRepaintsAtMostEvery200ms) {
    ShowProgressText("作業", false);
    ShowProgress("a", -1); // first call of the step repaints
    EXPECT_EQ(host.progress.labelRepaints, 1);
    FakeClock::now += 100;
    ShowProgress("b", 1);
    EXPECT_EQ(host.progress.label, "b"); // text changes at once
    EXPECT_EQ(host.progress.labelRepaints, 1);
    FakeClock::now += 100; // exactly 200 ms: not yet
    ShowProgress("c", 2);
    EXPECT_EQ(host.progress.labelRepaints, 1);
    FakeClock::now += 1;
    ShowProgress("d", 3);
    EXPECT_EQ(host.progress.labelRepaints, 2);
    ShowProgressText("作業2", false); // a new step repaints at once
    ShowProgress("e", 4);
    EXPECT_EQ(host.progress.labelRepaints, 3);
    ShowProgressText("", false);
}

// After the cancel button was pressed every report of the session returns true, also after a
// rename; the next showing of the window enables the button again.
TEST_F(HelperTest, CancelRequestSticksUntilWindowShownAnew) {
    ShowProgressText("保存中", true);
    ShowProgress("", -1);
    EXPECT_FALSE(ShowProgress("", 10));
    host.progress.ClickCancel();
    for (int i = 0; i < 3; ++i) {
        FakeClock::now += 300;
        EXPECT_TRUE(ShowProgress("", 20 + i)) << i;
    }
    ShowProgressText("次の処理", true);
    EXPECT_TRUE(ShowProgress("", 50));
    ShowProgressText("", false);
    EXPECT_FALSE(ShowProgress("", 50)); // window hidden: no request

    ShowProgressText("再開", true);
    EXPECT_FALSE(ShowProgress("", -1));
    EXPECT_TRUE(host.progress.cancelEnabled);
}

TEST_F(HelperTest, ProgressHoldsMainFormOnlyWhenEnabled) {
    mainForm.enabled = false; // someone else holds it
    ShowProgressText("保存中", false);
    ShowProgress("", -1);
    EXPECT_EQ(GetProgressHoldCount(), 0);
    EXPECT_EQ(mainForm.disables, 0);
    ShowProgressText("", false);
    EXPECT_FALSE(mainForm.enabled); // not ours to release
}

TEST_F(HelperTest, BusyCursorNests) {
    TForm* control = FakeForm(3);
    host.controlCursors[control] = 7; // the control's own cursor
    SetBusyCursor(control, true);
    SetBusyCursor(control, true);
    EXPECT_EQ(host.controlCursors[control], crHourGlass);
    EXPECT_EQ(host.currentCursor, crHourGlass);
    EXPECT_EQ(host.capture, "control");
    SetBusyCursor(control, false);
    EXPECT_EQ(host.controlCursors[control], crHourGlass);
    EXPECT_EQ(HelperState().BusyCursorDepth, 1);
    SetBusyCursor(control, false);
    EXPECT_EQ(host.controlCursors[control], 7);
    EXPECT_EQ(host.currentCursor, 7);
    EXPECT_TRUE(host.capture.empty());
    SetBusyCursor(control, false); // an extra off does no harm
    EXPECT_EQ(HelperState().BusyCursorDepth, 0);
    SetBusyCursor(control, true); // and the next on saves the cursor again
    SetBusyCursor(control, false);
    EXPECT_EQ(host.controlCursors[control], 7);
}

TEST_F(HelperTest, BusyCursorKeepsCancelButtonUsable) {
    ShowProgressText("保存中", true);
    ShowProgress("", -1);
    SetBusyCursor(nullptr, true);
    EXPECT_EQ(host.controlCursors[nullptr], crAppStart);
    EXPECT_EQ(host.currentCursor, crAppStart);
    EXPECT_EQ(host.capture, "cancel");
    SetBusyCursor(nullptr, false);
    EXPECT_EQ(host.controlCursors[nullptr], crDefault);
    ShowProgressText("", false);
}

// The three cases of a run hold, nested holds, and the user's pause command during a hold.
TEST_F(HelperTest, RunHoldRestoresPauseState) {
    struct Row {
        const char* name;
        bool pausedBefore;
        int userToggles;
        bool pausedAfter;
        int visibleToggles; // TogglePause(true): the pause button follows
    };
    const Row rows[] = {
        {"running, no toggle", false, 0, false, 0},   {"paused, no toggle", true, 0, true, 0},
        {"running, one toggle", false, 1, true, 1},   {"paused, one toggle", true, 1, false, 1},
        {"running, two toggles", false, 2, false, 0},
    };
    for (const Row& r : rows) {
        SimState().Paused = r.pausedBefore;
        engine.toggles.clear();
        HoldRunForDialog(true);
        HoldRunForDialog(true); // a nested dialog
        EXPECT_EQ(SimState().Paused, 1) << r.name;
        EXPECT_EQ(GetRunHoldDepth(), 2);
        for (int i = 0; i < r.userToggles; ++i)
            SimMain().UserTogglePause();
        EXPECT_EQ(SimState().Paused, 1) << r.name; // stays paused while held
        HoldRunForDialog(false);
        EXPECT_EQ(SimState().Paused, 1) << r.name << ": inner leave restores nothing";
        HoldRunForDialog(false);
        EXPECT_EQ(GetRunHoldDepth(), 0);
        EXPECT_EQ(SimState().Paused != 0, r.pausedAfter) << r.name;
        EXPECT_EQ(engine.VisibleToggles(), r.visibleToggles) << r.name;
    }
    HoldRunForDialog(false); // an unmatched leave changes nothing
    EXPECT_EQ(GetRunHoldDepth(), 0);
    SimState().Paused = 0;
    SimMain().UserTogglePause(); // without a hold the command toggles at once
    EXPECT_EQ(SimState().Paused, 1);
}

TEST_F(HelperTest, ToggleHeldPauseReturnsPreviousWish) {
    SimState().Paused = 0;
    HoldRunForDialog(true);
    EXPECT_FALSE(ToggleHeldPause());
    EXPECT_TRUE(ToggleHeldPause());
    HoldRunForDialog(false);
}

TEST_F(HelperTest, YieldIsThrottledTo10ms) {
    host.mainFormActive = true;
    YieldDuringWork();
    EXPECT_EQ(mixer.refills, 1);
    EXPECT_EQ(host.processEvents, 1);
    FakeClock::now += 9;
    YieldDuringWork();
    YieldFromRunTimeWin();
    EXPECT_EQ(mixer.refills, 1);
    EXPECT_EQ(host.processEvents, 1);
    FakeClock::now += 1;
    YieldFromRunTimeWin();
    EXPECT_EQ(mixer.refills, 2);
    EXPECT_EQ(host.processEvents, 2);

    host.mainFormActive = false; // another window is active: no message pumping
    mixer.exists = false;        // and no mixer to feed
    FakeClock::now += 10;
    YieldDuringWork();
    EXPECT_EQ(host.processEvents, 2);
    EXPECT_EQ(mixer.refills, 2);
    // An object edit window is the active window of the program: its work pumps messages.
    host.appActive = true;
    FakeClock::now += 10;
    YieldDuringWork();
    EXPECT_EQ(host.processEvents, 2);
    FakeClock::now += 10;
    YieldFromRunTimeWin();
    EXPECT_EQ(host.processEvents, 3);
}

TEST_F(HelperTest, YieldGivesUpTimeSliceEveryFourthWhileRunning) {
    for (int i = 0; i < 8; ++i) {
        FakeClock::now += 10;
        YieldDuringWork();
    }
    EXPECT_EQ(host.timeSlices, 0); // not running
    App().IsRunning = 1;
    ResetHelperState();
    for (int i = 0; i < 9; ++i) {
        FakeClock::now += 10;
        YieldDuringWork();
    }
    EXPECT_EQ(host.timeSlices, 3); // yields 0, 4 and 8
}

TEST_F(HelperTest, GuardedPumpDoesNotNest) {
    int nested = 0;
    host.onProcessEvents = [&] {
        ++nested;
        ProcessMessagesGuarded(); // re-entered from a handler: does nothing
    };
    ProcessMessagesGuarded();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(GetMessagePumpDepth(), 0);
    BlockProcessMessages();
    ProcessMessagesGuarded();
    EXPECT_EQ(nested, 1);
    UnblockProcessMessages();
    ProcessMessagesGuarded();
    EXPECT_EQ(nested, 2);
}

// With the main form disabled by the progress window, a cancel click must still get through
// even while the guard is up.
TEST_F(HelperTest, ShowProgressPumpsWhileMainFormDisabled) {
    ShowProgressText("保存中", true);
    ShowProgress("", -1);
    BlockProcessMessages();
    const int before = host.processEvents;
    host.onProcessEvents = [&] { host.progress.ClickCancel(); };
    EXPECT_TRUE(ShowProgress("", 10));
    EXPECT_GT(host.processEvents, before);
    UnblockProcessMessages();
    ShowProgressText("", false);
}

// A part's console line begins with its path in the tree.
TEST_F(HelperTest, PrintObjMsgPrefixesObjectPath) {
    TObj root(nullptr, "root", okImage);
    TObj* button = new TObj(&root, "ボタン", okImage);
    PrintObjMsg(button, "値が変です");
    PrintObjMsg(&root, "頁");
    PrintObjMsg(nullptr, "全体");
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[0], "root/ボタン >> 値が変です");
    EXPECT_EQ(console.lines[1], "root >> 頁");
    EXPECT_EQ(console.lines[2], ">>全体");
}

TEST_F(HelperTest, PrintObjPathMsgTakesPathText) {
    PrintObjPathMsg("/a/b", "x");
    PrintObjPathMsg("", "y");
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "/a/b >> x");
    EXPECT_EQ(console.lines[1], ">>y");
}
