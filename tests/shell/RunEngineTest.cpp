// The run engine driven by a fake clock: tick accounting, clock events, pause and run-until,
// offline stepping, the changed-value queue, handler index lists and deferred part requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RunEngineFixture.h"
#include "model/Valdata.h"
#include "tests/model/FakeKind.h"
#include "tests/model/TestKinds.h"
#include "model/Obj.h"
#include "model/Host.h"
#include "script/ScriptServices.h"
#include "media/NullAudioDevice.h"
#include "media/WaveM.h"

namespace {

// Tests put listener triples into root's EventTable, start a run, and move the fake clock either
// through TTimerDriver or by calling SimMainLoopTimerTimer directly. What the engine fired is read
// back from the recorder in host, and its progress from SimState() and the engine's own fields.
// Listeners go in before StartRun; a table change during a run has to be reported through
// InsertEventIndex or RemoveEventIndex. SimState(), App(), the script engine and the mixer are
// global, so tests that replace or create one of them undo it before they end.
class RunEngineTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    // The triple always goes into root's table, whichever part listens. An offset of 0 or more
    // counts as code; a negative one marks a listener that has none.
    void Listen(TObj* part, int eventId, int32_t offset = 0) {
        root->EventTable.push_back({eventId, part, offset});
    }
    // Counts run from the last host.Count.clear(), not from the last StartRun, so they add up over
    // several runs.
    int Count(int eventId) { return host.Count[eventId]; }
};

TEST_F(RunEngineTest, SimTimeFollowsTheSpeedAndNowTimeFiresEvenAtZero) {
    struct Case {
        int speed;
        int perSecond;
    };
    for (Case c : {Case{100, 100}, Case{50, 50}, Case{200, 200}, Case{10, 10}, Case{0, 0}}) {
        SCOPED_TRACE(c.speed);
        host.Count.clear();
        // With no root set beforehand and the run started from child a, the assertion below shows
        // that StartRun finds the top of the tree itself.
        SimState().RootObj = nullptr;
        root->EventTable.clear();
        Listen(a, 27);
        Listen(b, 28);
        engine->RequestedSpeed = c.speed;
        engine->StartRun(a, false);
        ASSERT_EQ(SimState().RootObj, root);
        TTimerDriver timer(*engine, clock);
        // Ten seconds at speed 200 should give 2000 ticks, give or take 3. The division in the
        // tolerance is an integer one, so speeds below 100 are allowed only one tick of error.
        timer.RunFor(10000);
        // The first call only resynchronises: at most one call's worth of ticks is missing.
        EXPECT_NEAR(double(SimState().SimTime), c.perSecond * 10.0, c.perSecond / 100 + 1.0);
        // Compared with SimTime itself rather than the nominal figure, so the tolerance above does
        // not loosen this check.
        EXPECT_EQ(Count(27), SimState().SimTime) << "one @simtime run per tick";
        // @nowtime fires at the first 100 ms boundary, then once per second of the clock.
        EXPECT_NEAR(Count(28), 10, 1);
        // The run must end before the next case, because StartRun does nothing while one is
        // active.
        engine->StopRun(false, true);
    }
}

TEST_F(RunEngineTest, NowTimeAndNowDateValuesAcrossMidnight) {
    // This is second 86398 of the day, two seconds before midnight.
    clock.StartSecond = 23 * 3600 + 59 * 60 + 58; // 23:59:58 on the 14th
    Listen(a, 28);
    Listen(b, 29);
    engine->StartRun(root, false);
    TTimerDriver timer(*engine, clock);
    // The 3.5 seconds touch four clock seconds: 58, 59, 0 and 1.
    timer.RunFor(3500);
    std::vector<int32_t> times, dates;
    for (const TEventCall& call : host.Calls) {
        EXPECT_EQ(call.Source, root);
        // Each recorded call carries both values, so the event id decides which one is looked at.
        if (call.EventId == 28) times.push_back(call.NowTime);
        if (call.EventId == 29) dates.push_back(call.NowDate);
    }
    // The time is packed as hhmmss in one number, so midnight is plain 0 and the next second is 1.
    // The date is packed as yyyymmdd and fires once at the start and once at midnight.
    EXPECT_EQ(times, (std::vector<int32_t>{235958, 235959, 0, 1}));
    EXPECT_EQ(dates, (std::vector<int32_t>{20261214, 20261215}));
    // Stopping forgets the values; the next run fires both again at once although the second
    // has not changed.
    engine->StopRun(false, true);
    EXPECT_EQ(SimState().LastNowTime, 0);
    EXPECT_EQ(SimState().LastNowDate, 19000101);
    host.Count.clear();
    engine->StartRun(root, false);
    TTimerDriver again(*engine, clock);
    // Long enough to reach the first 100 ms boundary, too short for the clock to enter another
    // second, hence exactly one call of each.
    again.RunFor(150);
    EXPECT_EQ(Count(28), 1);
    EXPECT_EQ(Count(29), 1);
}

TEST_F(RunEngineTest, PauseStopsTicksAndClockEventsRunUntilReachesTheTargetExactly) {
    Listen(a, 27);
    Listen(a, 28);
    engine->StartRun(root, false);
    SimState().Paused = 1;
    // Passing false applies the Paused value set by hand without flipping it; a flip would let
    // SimTime leave 0 below.
    engine->TogglePause(false);
    TTimerDriver timer(*engine, clock);
    timer.RunFor(2000);
    EXPECT_EQ(SimState().SimTime, 0);
    EXPECT_EQ(Count(28), 0);

    // The target is an absolute SimTime and is reached although the run is paused. At 100 ticks a
    // second, 25 ticks need about 250 ms, well within the second that follows.
    engine->RunUntil(25);
    timer.RunFor(1000);
    EXPECT_EQ(SimState().SimTime, 25);
    EXPECT_EQ(engine->RunUntilActive, 0);
    timer.RunFor(1000);
    EXPECT_EQ(SimState().SimTime, 25) << "still paused after the target";
    EXPECT_EQ(Count(28), 0);

    // A run-until issued at a faster speed still stops at its target.
    engine->SetRunSpeed(500);
    // Counted from 25, the target is 32. At 500 ticks a second far more ticks than 7 fall due in
    // the 500 ms below, so only the target can stop them.
    engine->RunUntil(SimState().SimTime + 7);
    timer.RunFor(500);
    EXPECT_EQ(SimState().SimTime, 32);
}

TEST_F(RunEngineTest, ACallTicksForAtMostTenMillisecondsAndKeepsTheBacklogUntilAResync) {
    Listen(a, 27);
    engine->StartRun(root, false);
    // This call only sets the time base. Without it the jump of the clock below would be swallowed
    // by the resync instead of becoming backlog.
    engine->SimMainLoopTimerTimer(); // resync
    ASSERT_EQ(SimState().SimTime, 0);
    // Each fired event now moves the fake clock by 3 ms, which makes the time limit of a call
    // reachable.
    host.CostPerEventMs = 3;
    clock.Now += 1000; // a second in which the loop was not called
    const uint32_t before = clock.Now;
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(SimState().SimTime, 4) << "3, 6, 9 ms spent: a fourth tick, then stop";
    EXPECT_EQ(clock.Now - before, 12u) << "no sleep after a full call";
    // One tick takes 1000 units. The 1010 ms at 100 ticks a second bring in 101000 units, four
    // ticks use 4000, and 97000 stay for later calls.
    EXPECT_EQ(engine->TickAccumulator, (101u - 4u) * 1000u) << "1010 ms were due";
    // The clock has not been moved by hand again, so these four ticks are paid from the backlog.
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(SimState().SimTime, 8);
    // A resync (pause change, speed change) drops the backlog.
    engine->TogglePause(false);
    // With events costing nothing, the time limit cannot be what keeps SimTime at 8; only the
    // dropped backlog can.
    host.CostPerEventMs = 0;
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(SimState().SimTime, 8);
    EXPECT_EQ(engine->TickAccumulator, 0u);
}

TEST_F(RunEngineTest, ListenersWithoutCodeAreSkippedAndIndexListsFollowTableChanges) {
    Listen(a, 27, -1);
    Listen(nullptr, 27, 5);
    Listen(b, 27, 7);
    engine->StartRun(root, false);
    // An index counts single values of the table, three per triple, so entry n has index 3n.
    // Entries without code or without a part are listed too and are passed over only when the
    // event fires.
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{0, 3, 6}));
    TTimerDriver timer(*engine, clock);
    timer.RunFor(100);
    ASSERT_GT(Count(27), 0);
    for (const TEventCall& c : host.Calls)
        EXPECT_EQ(c.Listener, b);

    // The compiler inserts a @nowtime triple at 3 and removes the one at 0.
    root->EventTable.insert(root->EventTable.begin() + 1, TEventTriple{28, a, 9});
    // The table is changed first and the engine told afterwards. The @simtime indexes from 3
    // upwards move up by 3, so 0, 3, 6 becomes 0, 6, 9, and 3 now belongs to @nowtime.
    engine->InsertEventIndex(3, 28);
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{0, 6, 9}));
    EXPECT_EQ(engine->NowTimeHandlerList(), (std::vector<int32_t>{3}));
    root->EventTable.erase(root->EventTable.begin());
    // Index 0 leaves the @simtime list and everything behind it moves down by 3: 6 and 9 become 3
    // and 6, and the @nowtime entry goes from 3 to 0.
    engine->RemoveEventIndex(0);
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(engine->NowTimeHandlerList(), (std::vector<int32_t>{0}));

    // An index past the end of the table (a stale list) is skipped.
    root->EventTable.resize(1);
    // Earlier calls include event 27, so they must go before the check that none arrives.
    host.Calls.clear();
    timer.RunFor(100);
    for (const TEventCall& c : host.Calls)
        EXPECT_NE(c.EventId, 27);
}

TEST_F(RunEngineTest, StartAndStopFireSimStartAndOnlyTheNormalStopEndsTheApplication) {
    Listen(a, 26);
    Listen(b, 26, -1);
    engine->StartRun(a, false);
    EXPECT_TRUE(App().IsRunning);
    EXPECT_TRUE(SimState().RunActive);
    EXPECT_TRUE(engine->TimerEnabled());
    // The event fires inside StartRun, before any timer call. Listener b has no code and adds
    // nothing to the count.
    EXPECT_EQ(Count(26), 1);
    engine->StartRun(b, false); // already running: nothing
    EXPECT_EQ(Count(26), 1);

    engine->StopRun(false, true); // the console's reset
    // The same event fires again on the stop, so one start and one stop make 2.
    EXPECT_EQ(Count(26), 2);
    EXPECT_FALSE(App().IsRunning);
    EXPECT_EQ(SimState().RootObj, nullptr);
    EXPECT_FALSE(engine->TimerEnabled());
    EXPECT_EQ(host.Shutdowns, 0);
    engine->StopRun(false, false); // not running: nothing
    EXPECT_EQ(host.Shutdowns, 0);

    engine->StartRun(root, false);
    // This only records the request. The run continues until the next loop call carries out the
    // stop, and that stop counts as the normal one, which shuts the host down.
    engine->RequestStop();
    EXPECT_TRUE(App().IsRunning);
    engine->SimMainLoopTimerTimer();
    EXPECT_FALSE(App().IsRunning);
    EXPECT_EQ(host.Shutdowns, 1);
    engine->RequestStop(); // outside a run: nothing
    EXPECT_EQ(engine->StopRequested, 0);
}

// The fakes are created by a factory and cannot be handed a log, so they share this one. It
// outlives a single test and has to be cleared before use.
std::vector<std::string>& KindLog() {
    static std::vector<std::string> log;
    return log;
}
// Sound parts log as 10, control parts as 5; both leave the view, controls also stop.
struct LoggedSound : TKindData {
    explicit LoggedSound(TObj* p) : TKindData(p, p->Kind) {}
    // Every kind other than okSound is reported as 5.
    std::string Id() const { return Kind() == okSound ? "10" : "5"; }
    void LeaveView() override { KindLog().push_back("leave " + Id()); }
};
struct LoggedControl : LoggedSound {
    using LoggedSound::LoggedSound;
    // Only this type overrides RunStop, so a stop of a plain sound part leaves no trace in the
    // log.
    void RunStop() override { KindLog().push_back("stop " + Id()); }
};

TEST_F(RunEngineTest, StopClearsRunStateOfTheTreeAndStopsEachKind) {
    // Both kinds are registered before the parts are created, so that panel and Beep get the
    // logging fakes as their kind data.
    TScopedKind sound(okSound, MakeFake<LoggedSound>, TestSoundInfo()); // sound output ends with the run
    TScopedKind control(okControl, MakeFake<LoggedControl>);
    KindLog().clear();
    auto* panel = new TObj(root, "Panel", okControl);
    new TObj(panel, "Beep", okSound);
    a->Settings.Playing = 1;
    a->Settings.SettingsFlags = 0x50;

    engine->StartRun(root, false);
    engine->StopRun(false, true);
    EXPECT_EQ(a->Settings.Playing, 0);
    EXPECT_EQ(a->Settings.SettingsFlags, 0);
    // Leaving the view goes from parent to child, and the control's stop comes only after both
    // have left.
    EXPECT_EQ(KindLog(), (std::vector<std::string>{"leave 5", "leave 10", "stop 5"}))
        << "a control stops after its children";

    // An offline stop only silences the sound parts.
    KindLog().clear();
    engine->StartRun(root, true);
    // Even with false as the second argument, which ends the application after a normal run, an
    // offline stop leaves Shutdowns at 0.
    engine->StopRun(true, false);
    EXPECT_EQ(KindLog(), (std::vector<std::string>{"leave 10"}));
    EXPECT_EQ(host.Shutdowns, 0);
    delete panel;
}

TEST_F(RunEngineTest, TheMixerFollowsTheRunOnceASoundMadeIt) {
    // Installed before the first WaveM() call, so the mixer opens the null device and needs no
    // sound hardware.
    SetAudioDeviceFactory([] { return std::unique_ptr<TAudioDevice>(new TNullAudioDevice); });
    // No sound yet: a run makes no mixer.
    engine->StartRun(root, false);
    engine->StopRun(false, true);
    EXPECT_FALSE(WaveMExists());
    TWaveM& mixer = WaveM();
    engine->StartRun(root, false);
    EXPECT_TRUE(mixer.IsStarted());
    EXPECT_TRUE(mixer.HasOutput());
    engine->StopRun(false, true);
    EXPECT_FALSE(mixer.IsStarted());
    EXPECT_TRUE(mixer.HasOutput()) << "the output stays open after a run";
    // Offline stepping closes the output: the export pulls the mixed blocks itself.
    engine->StartRun(root, false);
    engine->SaveRunState(a, true);
    EXPECT_FALSE(mixer.HasOutput());
    engine->RestoreRunState(true);
    EXPECT_TRUE(mixer.IsStarted()) << "the restored run takes the mixer again";
    engine->StopRun(false, true);
    // The mixer is global: left alive, it would break the check that a run without sounds makes
    // none. The reference above must not be used after this.
    DestroyWaveM();
    SetAudioDeviceFactory(nullptr);
}

TEST_F(RunEngineTest, OfflineSteppingStepsToTheTargetAndRestoresTheRun) {
    Listen(a, 27);
    Listen(a, 28);
    // Both settings get values other than the ones offline stepping puts in, so that the reset and
    // the later restore can each be seen.
    root->Settings.DispAnim = 1;
    root->Settings.TargetPage = 2.0;
    engine->StartRun(root, false);
    TTimerDriver timer(*engine, clock);
    timer.RunFor(500);
    ASSERT_GT(SimState().SimTime, 0);
    const int nowTimeBefore = Count(28);

    // Called on child a, yet it is the root that is set playing and becomes the sole entry of
    // RunningObjList.
    engine->SaveRunState(a, true);
    EXPECT_EQ(SimState().OfflineStepping, 1);
    EXPECT_EQ(SimState().SimTime, 0);
    EXPECT_EQ(root->Settings.DispAnim, 0);
    EXPECT_EQ(root->Settings.TargetPage, -1.0);
    // The root plays one pass from its start, without a delay.
    EXPECT_EQ(root->Settings.Playing, 1);
    EXPECT_EQ(root->Settings.RemainingCount, 1);
    EXPECT_EQ(root->Settings.StartDelay, 0);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{root});

    host.Calls.clear();
    const uint32_t wall = clock.Now;
    engine->StepToTime(1234);
    // A tick is 10 ms, so 1234 ms hold 123 whole ticks and the rest is cut off. Each fires
    // @simtime once, and @nowtime stays silent, hence 123 calls in all.
    EXPECT_EQ(SimState().SimTime, 123);
    EXPECT_EQ(host.Calls.size(), 123u);
    EXPECT_EQ(clock.Now, wall) << "no sleeping while stepping offline";
    engine->StepToTime(500); // below the current time: nothing
    EXPECT_EQ(SimState().SimTime, 123);
    EXPECT_EQ(Count(28), nowTimeBefore);

    engine->RestoreRunState(true);
    EXPECT_EQ(SimState().OfflineStepping, 0);
    EXPECT_EQ(root->Settings.DispAnim, 1);
    EXPECT_EQ(root->Settings.TargetPage, 2.0);
    EXPECT_TRUE(App().IsRunning) << "the run that was going on goes on";
    // The run resumes from 0; the SimTime it had reached before the save is not brought back.
    EXPECT_EQ(SimState().SimTime, 0);
}

TEST_F(RunEngineTest, OfflineSteppingOfAStoppedDocumentLeavesItStopped) {
    engine->SaveRunState(root, true);
    // No StartRun came first: saving the state is enough to step, here 100 ms or 10 ticks.
    engine->StepToTime(100);
    EXPECT_EQ(SimState().SimTime, 10);
    engine->RestoreRunState(true);
    EXPECT_FALSE(App().IsRunning);
    EXPECT_EQ(host.Shutdowns, 0);
}

// ---------------------------------------------------------------------------------------------
// Changed values.

// The script layer with value listeners recorded instead of run.
class TListenerLog : public TScriptEngineDM {
  public:
    std::vector<std::pair<TValData*, int>> Runs;
    // Called after the run has been recorded, so a test can alter the queue in the middle of a
    // flush.
    std::function<void(TValData*)> OnRun;
    void RunListener(TObj*, int32_t, TValData* cell, int eventId, TObj*) override {
        Runs.push_back({cell, eventId});
        if (OnRun) OnRun(cell);
    }
};

// Builds a cell with an uncommitted next value and one listener. The caller owns it and the queue
// merely points to it, so a cell can be freed while it is still queued.
std::unique_ptr<TValData> PendingCell(TObj* owner, double next) {
    auto c = std::make_unique<TValData>();
    c->Owner = owner;
    c->ConvertType(vtDouble);
    c->DblNext[0] = next;
    c->CommitPending = 1;
    c->Listeners.push_back({owner, 0});
    return c;
}

TEST_F(RunEngineTest, QueuedCellsAreCommittedOnceAndTheirListenersRunWith206) {
    TListenerLog log;
    // The engine gets a pointer to a local object, so it must be uninstalled before log goes out
    // of scope.
    InstallScriptEngine(&log);
    auto c1 = PendingCell(a, 5.0);
    auto c2 = PendingCell(b, 0.0); // no change: no listener
    engine->QueueChangedValue(c1.get());
    engine->QueueChangedValue(c1.get());
    engine->QueueChangedValue(c2.get());
    // Queuing c1 a second time adds no entry, and c2 therefore lands in slot 1, counted from 0.
    EXPECT_EQ(engine->ChangedValueCount(), 2);
    EXPECT_EQ(c2->QueueSlot, 1);
    engine->FlushChangedValues();
    InstallScriptEngine(nullptr);
    EXPECT_EQ(c1->DblCur[0], 5.0);
    EXPECT_EQ(c1->CommitPending, 0);
    EXPECT_EQ(c1->QueueSlot, kValNotQueued);
    EXPECT_EQ(engine->ChangedValueCount(), 0);
    // c2 goes through the flush as well, but its next value 0.0 equals the current one, so no
    // listener runs for it.
    ASSERT_EQ(log.Runs.size(), 1u);
    EXPECT_EQ(log.Runs[0], std::make_pair(c1.get(), 206));
}

TEST_F(RunEngineTest, DestroyedOrPurgedCellsLeaveNoStaleEntries) {
    auto c1 = PendingCell(a, 1.0);
    auto c2 = PendingCell(a, 2.0);
    auto c3 = PendingCell(a, 3.0);
    for (auto* c : {c1.get(), c2.get(), c3.get()})
        engine->QueueChangedValue(c);
    // Purging removes the entry and moves later ones down, so c3 goes from slot 2 to slot 1.
    engine->PurgeValue(c2.get());
    EXPECT_EQ(engine->ChangedValueCount(), 2);
    EXPECT_EQ(c3->QueueSlot, 1) << "slots follow the closed gap";
    c3.reset(); // the destructor drops its entry, the last one
    EXPECT_EQ(engine->ChangedValueCount(), 1);
    c1.reset();
    engine->FlushChangedValues();
    EXPECT_EQ(engine->ChangedValueCount(), 0);

    // A listener that frees a cell still waiting in the same flush.
    TListenerLog log;
    InstallScriptEngine(&log);
    auto d1 = PendingCell(a, 1.0);
    auto d2 = PendingCell(a, 2.0);
    log.OnRun = [&](TValData* cell) {
        // d1 is ahead in the queue, so its listener runs while d2 still waits. Freeing d2 here
        // must take it out of the running flush, leaving one recorded run.
        if (cell == d1.get()) d2.reset();
    };
    engine->QueueChangedValue(d1.get());
    engine->QueueChangedValue(d2.get());
    engine->FlushChangedValues();
    InstallScriptEngine(nullptr);
    EXPECT_EQ(log.Runs.size(), 1u);
}

TEST_F(RunEngineTest, AFullQueueReusesEmptySlotsAndStillCommitsWhatComesAfter) {
    std::vector<std::unique_ptr<TValData>> cells;
    for (int i = 0; i < 65535; ++i) {
        cells.push_back(PendingCell(a, 1.0));
        engine->QueueChangedValue(cells.back().get());
    }
    ASSERT_EQ(engine->ChangedValueCount(), 65535);
    // Unlike PurgeValue, this empties the slot and leaves the others in place, so
    // ChangedValueCount stays at 65535. Cells were queued in order, which puts cells[100] in slot
    // 100.
    engine->DropQueuedValue(cells[100].get());
    auto reused = PendingCell(a, 2.0);
    engine->QueueChangedValue(reused.get());
    EXPECT_EQ(reused->QueueSlot, 100);
    EXPECT_EQ(engine->ChangedValueCount(), 65535);
    // No empty slot left: the value is not lost, and freeing the cell leaves no stale entry.
    auto extra = PendingCell(a, 3.0);
    auto freed = PendingCell(a, 4.0);
    engine->QueueChangedValue(extra.get());
    engine->QueueChangedValue(freed.get());
    // Freed before the flush, which must then not touch it, while extra is still committed.
    freed.reset();
    engine->FlushChangedValues();
    EXPECT_EQ(reused->DblCur[0], 2.0);
    EXPECT_EQ(extra->DblCur[0], 3.0);
    EXPECT_EQ(extra->QueueSlot, kValNotQueued);
    EXPECT_EQ(engine->ChangedValueCount(), 0);
}

TEST_F(RunEngineTest, CellsWrittenBeforeTheRunAreCommittedAtTheStart) {
    auto* cell = new TValData();
    cell->Owner = a;
    cell->ConvertType(vtDouble);
    cell->DblNext[0] = 9.0;
    cell->CommitPending = 1;
    a->ValTable.push_back({"v", kValEntryOwnVariable, nullptr});
    // The first entry carries the name and no cell, the second the cell and no name. The cell is
    // never queued, so StartRun has to find it through the table.
    a->ValTable.push_back({"", 0, cell});
    engine->StartRun(root, false);
    EXPECT_EQ(cell->DblCur[0], 9.0);
    EXPECT_EQ(cell->CommitPending, 0);
}

// ---------------------------------------------------------------------------------------------
// Parts removed during a run.

TEST_F(RunEngineTest, QueuedDestructionHappensAtTheEndOfTheLoopCall) {
    EXPECT_FALSE(engine->QueueObjRequest(a)) << "not running";
    engine->StartRun(root, false);
    TObj other(nullptr, "Other", okDraw);
    EXPECT_FALSE(engine->QueueObjRequest(&other)) << "not in the running tree";
    SimState().FocusObj = a;
    // With the focus set above, this leaves two outside references to a that its destruction must
    // clear.
    engine->RunningObjList.push_back(a);
    EXPECT_TRUE(engine->QueueObjRequest(a));
    // A repeated request is accepted too, but the part is destroyed only once: root goes from two
    // children to one.
    EXPECT_TRUE(engine->QueueObjRequest(a));
    ASSERT_EQ(root->Children.size(), 2u);
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(root->Children.size(), 1u);
    EXPECT_EQ(TObj::FindChild(root, "A"), nullptr);
    EXPECT_EQ(SimState().FocusObj, nullptr);
    EXPECT_TRUE(engine->RunningObjList.empty());
    // The loop call has deleted the part, so the fixture's pointer is dangling and is cleared.
    a = nullptr;
}

TEST_F(RunEngineTest, RandomFollowsTheLinearCongruence) {
    TSimMainF::RandSeed = 0;
    // The seed becomes 0 * 134775813 + 1 = 1, and 1 * 100 shifted right by 32 bits is 0.
    EXPECT_EQ(TSimMainF::Random(100), 0); // seed 1
    EXPECT_EQ(TSimMainF::RandSeed, 1u);
    TSimMainF::RandSeed = 0x80000000u;
    // Unsigned arithmetic wraps at 32 bits. The multiplier is odd, so the top bit stays and next
    // is 0x80000001; scaled to 1000 that gives 500.
    const uint32_t next = 0x80000000u * 134775813u + 1u;
    EXPECT_EQ(TSimMainF::Random(1000), int((uint64_t(next) * 1000) >> 32));
    // A range of 0 yields 0 whatever the seed, because the product is 0.
    EXPECT_EQ(TSimMainF::Random(0), 0);
}

} // namespace
