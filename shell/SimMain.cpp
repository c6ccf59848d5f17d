#include "shell/SimMain.h"
#include "model/HeapPages.h"
#include "script/Exec.h"
#include "script/Prog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/Platform.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/ValdataPrefetch.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "model/Kind.h"
#include "shell/Desktop.h"
#include "shell/MainForRun.h"
#include "model/ObjHooks.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "model/WorkerGate.h"
#include "media/MidiM.h"
#include "media/WaveM.h"

TSimMainF* SimMainF = nullptr;
uint32_t TSimMainF::RandSeed = 0;

namespace {
constexpr int kEvSimStart = 26;
constexpr int kEvSimTime = 27;
constexpr int kEvNowTime = 28;
constexpr int kEvNowDate = 29;
constexpr int kEvValueCommitted = 206;
constexpr int32_t kNoNowDate = 19000101;
// The changed-value queue grows by appending up to this many entries, then reuses empty slots.
constexpr size_t kQueueAppendLimit = 65535;
// Slot of a cell queued past the limit with no empty slot to reuse (found by a scan).
constexpr int32_t kOverflowSlot = kValNotQueued + 1;

TObj* RootOf(TObj* part) {
    while (part && part->Parent)
        part = part->Parent;
    return part;
}

uint32_t AbsDiff(uint32_t a, uint32_t b) {
    const int32_t d = int32_t(a - b);
    return d < 0 ? uint32_t(-int64_t(d)) : uint32_t(d);
}

// A tick runs the listeners of thousands of parts one after another; each run reads its part's
// fields, code words, value table and cells, all scattered over the heap. From this many runs or
// cells on, what a pass touches outgrows the caches that hold it for the next tick: the pass asks
// the memory for them a few runs ahead, in stages that follow the pointers once the stage before
// has brought them in, or, over the same runs as the passes before it, replays the lines that
// one of them found (TPrefetchSchedule). Only pointers read from live objects (the live event
// table, a queued cell's listener list) are followed; the addresses they give are only
// prefetched, and a prefetch never faults.
// Shorter passes keep what they touch in the caches anyway: asking for it ahead costs them more
// than it saves (bench_tick).
constexpr size_t kPrefetchFrom = 4096;

// Listeners of one cell whose runs are prefetched.
constexpr size_t kListenersAhead = 3;
// Variable rows of a run whose cells are prefetched (a statement reads and writes its first few).
constexpr size_t kRowsAhead = 8;
// How a pass of n runs or cells prefetches: stage s of a run is kAhead >> s runs ahead.
constexpr int kStages = 4;
constexpr size_t kAhead = 16;
bool PrefetchPass(size_t n) { return n >= kPrefetchFrom; }

// Stage 0: the part's fields a run reads first; 1: its statement's code and the flag words and
// holders of its first variables; 2: the statement's last code words and every line a run uses
// of the cells of its first variables, its own or its neighbours'; 3: what the commits of those
// cells read besides (the values the statement compares before it writes, and the listener
// lists it tells of a change).
inline void PrefetchRun(const TObj* part, int32_t codeOffset, int stage, const TPrefetcher& ask = {}) {
    switch (stage) {
    case 0:
        ask(part); // its table, code and constants share the part's first line
        break;
    case 1: {
        if (codeOffset >= 0 && size_t(codeOffset) < part->CodeWords.size())
            ask(part->CodeWords.data() + codeOffset);
        const auto& rows = part->ValTable;
        // What a statement reads of an entry, its flag word and holder, lie side by side.
        for (size_t r = 0; r + 1 < rows.size() && r < kRowsAhead; r += 2) {
            ask(&rows[r].Flags);
            ask(&rows[r + 1].Holder);
        }
        break;
    }
    case 2: {
        // The statement's last words, where the interpreter reads its shape.
        const auto& code = part->CodeWords;
        if (codeOffset >= 0 && size_t(codeOffset) + 1 < code.size()) {
            const size_t len = uint32_t(code[size_t(codeOffset) + 1]) & ExecBlockLengthMask;
            const size_t end = size_t(codeOffset) + len;
            if (end > size_t(codeOffset) && end <= code.size()) ask(code.data() + end - 1);
        }
        const auto& rows = part->ValTable;
        for (size_t r = 0; r + 1 < rows.size() && r < kRowsAhead; r += 2) {
            ask(rows[r + 1].Holder);
            if (ValEntryFlags::Code(rows[r].Flags) != 0 || !rows[r + 1].Holder) continue;
            PrefetchCell(static_cast<const TValData*>(rows[r + 1].Holder), ask);
        }
        break;
    }
    default: {
        const auto& rows = part->ValTable;
        for (size_t r = 0; r + 1 < rows.size() && r < kRowsAhead; r += 2) {
            if (ValEntryFlags::Code(rows[r].Flags) != 0 || !rows[r + 1].Holder) continue;
            PrefetchCommit(static_cast<const TValData*>(rows[r + 1].Holder), ask);
        }
        break;
    }
    }
}

// A long pass's schedule as the pass uses it: replaying, recording or neither (the pass follows
// the pointers in stages, or has no schedule).
struct TPassSchedule {
    TPrefetchSchedule* Replaying = nullptr;
    TPrefetchSchedule* Recording = nullptr;
};
TPassSchedule StartPass(TPrefetchSchedule* schedule, const void* key, size_t bytes, size_t n) {
    if (!schedule) return {};
    switch (schedule->Start(key, bytes, n)) {
    case TPrefetchSchedule::Replay:
        return {schedule, nullptr};
    case TPrefetchSchedule::Record:
        return {nullptr, schedule};
    default:
        return {};
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Clock and the interpreter.

uint32_t TRunClock::Tick() {
    return platform::TickCount();
}
void TRunClock::Sleep(uint32_t ms) {
    platform::SleepMs(ms);
}
void TRunClock::LocalTime(int32_t& hhmmss, int32_t& yyyymmdd) {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    hhmmss = t.hour() * 10000 + t.minute() * 100 + t.second();
    yyyymmdd = d.year() * 10000 + d.month() * 100 + d.day();
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

TSimMainF::TSimMainF(TRunClock* clock, QObject* parent) : QObject(parent) {
    if (clock) ClockPtr = clock;
    SimMainLoopTimer = new QTimer(this);
    SimMainLoopTimer->setTimerType(Qt::PreciseTimer);
    SimMainLoopTimer->setInterval(10);
    connect(SimMainLoopTimer, &QTimer::timeout, this, [this] { SimMainLoopTimerTimer(); });

    TRunEngineState& s = SimState();
    s.SimTime = 0;
    s.RootObj = nullptr;
    s.LastNowTime = 0;
    s.LastNowDate = kNoNowDate;
    s.KeyDownText = s.KeyPressText = s.KeyUpText = "-1";
    LastTick = LastHintRefreshTick = Clock().Tick();
    RandSeed = uint32_t(QDateTime::currentMSecsSinceEpoch());
    ChangedValueQueue.reserve(kValueQueueSlots);
    ValueFlushBuffer.reserve(kValueQueueSlots);
    Gate = &WorkerGate();
    SimMainF = this;
    InstallRunEngine(this);
}

TSimMainF::~TSimMainF() {
    if (Started) {
        StopRequested = 1;
        if (SimState().ThreadsRegistered) Clock().Sleep(100);
    }
    if (SimMainF == this) {
        SimMainF = nullptr;
        InstallRunEngine(nullptr);
    }
    // Cells still queued must not keep a slot of a queue that is gone.
    for (TValData* c : ChangedValueQueue)
        if (c) c->QueueSlot = kValNotQueued;
    for (TValData* c : ChangedValueOverflow)
        if (c) c->QueueSlot = kValNotQueued;
    // The interpreters of worker threads go with the engine; waiting workers are let go.
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        for (const TWorker& w : Workers)
            WorkerGate().Leave(w.Id);
        Workers.clear();
        SimState().ThreadsRegistered = 0;
    }
    WorkerGate().SetPaused(false);
}

void TSimMainF::SetClock(TRunClock* clock) {
    ClockPtr = clock ? clock : &DefaultClock;
}

int TSimMainF::Random(int n) {
    RandSeed = RandSeed * 134775813u + 1u;
    if (n <= 0) return 0;
    return int((uint64_t(RandSeed) * uint64_t(n)) >> 32);
}

void TSimMainF::SetTimerEnabled(bool on) {
    TimerOn = on;
    if (!QCoreApplication::instance()) return; // tests drive the loop by hand
    if (on)
        SimMainLoopTimer->start();
    else
        SimMainLoopTimer->stop();
}

// Message boxes and other windows activated while running stay above the stay-on-top windows.
void TSimMainF::FormActivate(void* window) {
    if (!window) return;
    if (auto* w = qobject_cast<QWidget*>(static_cast<QObject*>(window))) w->raise();
}

// ---------------------------------------------------------------------------------------------
// Listeners of the root's event table.

void TSimMainF::RunTimeListeners(const std::vector<int32_t>& list, int eventId) {
    TRunEngineState& s = SimState();
    // Listeners may change the lists (a rebuild inserts or removes triples) or end the run:
    // the list, the root and its table are read afresh at each step.
    const bool prefetch = PrefetchPass(list.size());
    // A long pass over the tick's listeners replays the lines that an earlier pass over the
    // same list found.
    TPrefetchSchedule* schedule = prefetch && &list == &SimTimeHandlers ? &SimTimeSchedule : nullptr;
    const auto [replaying, recording] =
        StartPass(schedule, list.data(), list.size() * sizeof(int32_t), list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        TObj* root = s.RootObj;
        if (!root) return;
        if (replaying)
            replaying->Ask(k);
        else if (prefetch)
            for (int stage = 0; stage < kStages; ++stage) {
                const size_t d = kAhead >> stage;
                if (k + d >= list.size()) continue;
                const int32_t j = list[k + d];
                if (j < 0 || size_t(j / 3) >= root->EventTable.size()) continue;
                const TEventTriple& t = root->EventTable[size_t(j / 3)];
                if (t.Part)
                    PrefetchRun(t.Part, t.CodeOffset, stage, TPrefetcher{recording, k + d});
            }
        const int32_t i = list[k];
        if (i < 0 || size_t(i / 3) >= root->EventTable.size()) continue;
        const TEventTriple& t = root->EventTable[size_t(i / 3)];
        if (t.CodeOffset == -1 || !t.Part) continue;
        RunEvent(t.Part, t.CodeOffset, root, eventId);
    }
}

void TSimMainF::FireSimStart() {
    FireRootListeners(kEvSimStart);
}

// The root's listeners of one event, in table order, with the root as source. Listeners may
// change the table or end the run: it is read afresh at each step.
void TSimMainF::FireRootListeners(int eventId) {
    for (size_t k = 0;; ++k) {
        TObj* root = SimState().RootObj;
        if (!root || k >= root->EventTable.size()) return;
        const TEventTriple t = root->EventTable[k];
        if (t.EventId == eventId && t.CodeOffset != -1 && t.Part) RunEvent(t.Part, t.CodeOffset, root, eventId);
    }
}

void TSimMainF::ClearHandlerLists() {
    SimTimeHandlers.clear();
    NowTimeHandlers.clear();
    NowDateHandlers.clear();
}

void TSimMainF::InsertEventIndex(int n, int eventId) {
    for (auto* list : {&SimTimeHandlers, &NowTimeHandlers, &NowDateHandlers})
        for (int32_t& i : *list)
            if (i >= n) i += 3;
    std::vector<int32_t>* target = eventId == kEvSimTime   ? &SimTimeHandlers
                                   : eventId == kEvNowTime ? &NowTimeHandlers
                                   : eventId == kEvNowDate ? &NowDateHandlers
                                                           : nullptr;
    if (!target) return;
    target->insert(std::lower_bound(target->begin(), target->end(), n), n);
}

void TSimMainF::RemoveEventIndex(int n) {
    for (auto* list : {&SimTimeHandlers, &NowTimeHandlers, &NowDateHandlers}) {
        list->erase(std::remove(list->begin(), list->end(), n), list->end());
        for (int32_t& i : *list)
            if (i > n) i -= 3;
    }
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping.

void TSimMainF::StartRun(TObj* part, bool quiet) {
    TAppState& app = App();
    TRunEngineState& s = SimState();
    if (app.IsRunning) return;
    TObj* root = RootOf(part);
    if (!root) return;
    if (!quiet && s.Paused) Console().AddMessage("一時停止が設定されてるため、一時停止状態で開始します。");
    ApplyWorkerPause();
    s.LaunchAnswer = 0;
    s.InstancesStarted = 0;
    s.TextFilesOpened = 0;
    s.LastInstanceMs = 0;
    s.LastInstanceName.clear();
    StopRequested = 0;
    s.MouseObj = nullptr;
    s.DragObj = nullptr;
    DragTargetObj = PressContextObj = MouseContextObj = nullptr;
    ButtonsHeld = 0;
    s.RootObj = root;
    RunningObjList.clear();
    s.SimTime = 0;
    app.IsRunning = 1;
    // The sound mixer, once a sound made it, takes the run (the first sound played makes it).
    if (WaveMExists()) WaveM().Start();
    YieldDuringWork();
    Started = 1;
    s.RunActive = 1;
    SetRunSpeed(RequestedSpeed);
    // A move at the cursor's place, so that hover and mouse-over follow the new run.
    if (!quiet)
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->FormMouseMove(nullptr, 0, 0, 0);
    PrepareRunTree(root);
    if (!s.RootObj) return;
    ClearHandlerLists();
    for (size_t k = 0;; ++k) {
        root = s.RootObj;
        if (!root || k >= root->EventTable.size()) break;
        const TEventTriple t = root->EventTable[k];
        const int32_t index = int32_t(k * 3);
        switch (t.EventId) {
        case kEvSimStart:
            if (t.CodeOffset != -1 && t.Part) RunEvent(t.Part, t.CodeOffset, root, kEvSimStart);
            break;
        case kEvSimTime:
            SimTimeHandlers.push_back(index);
            break;
        case kEvNowTime:
            NowTimeHandlers.push_back(index);
            break;
        case kEvNowDate:
            NowDateHandlers.push_back(index);
            break;
        default:
            break;
        }
    }
    if (!s.RootObj) return; // the root went away while its start listeners ran
    EnterView(s.RootObj);
    if (!s.RootObj) return;
    // The long passes of the ticks find their lines afresh, in room taken now.
    const bool prefetch = PrefetchPass(SimTimeHandlers.size());
    for (TPrefetchSchedule* schedule : {&SimTimeSchedule, &FlushSchedule}) {
        schedule->Forget();
        if (prefetch) schedule->Reserve(SimTimeHandlers.size());
    }
    QueueDirtyValues(nullptr);
    FlushChangedValues();
    // Every tick reads the parts' tables, code and cells, spread over the heap.
    HoldHeapInLargePages();
    if (!quiet) MainForm().RequestUpdate();
    ResyncPending = 1;
    SetTimerEnabled(true);
}

// Pre-order: the part's run flags, then its kind's leave-view hook (a recording resets, a
// connection, sound, MIDI or launcher part stops); after the children the kind's run-stop hook
// (a control part, a recording).
void TSimMainF::StopTree(TObj* part) {
    if (!part) return;
    part->Settings.Playing = 0;
    part->Settings.SettingsFlags = 0;
    TObj::KindLeaveView(part);
    for (size_t k = 0; k < part->Children.size(); ++k)
        StopTree(part->Children[k]);
    TObj::KindRunStop(part);
}

namespace {
void StopSoundParts(TObj* part) {
    if (!part) return;
    if (KindHas(part, kfStopsWithRun)) TObj::KindLeaveView(part);
    for (size_t k = 0; k < part->Children.size(); ++k)
        StopSoundParts(part->Children[k]);
}
} // namespace

void TSimMainF::StopRun(bool offline, bool keepApplication) {
    TAppState& app = App();
    TRunEngineState& s = SimState();
    if (!Started) return;
    Started = 0;
    s.RunActive = 0;
    StopRequested = 0;
    SetTimerEnabled(false);
    FireSimStart(); // the second firing: listeners now read @simstart as 0
    if (s.FocusObj) {
        SetFocusObj(nullptr);
        s.FocusObj = nullptr;
    }
    app.IsRunning = 0;
    if (offline)
        StopSoundParts(s.RootObj);
    else
        StopTree(s.RootObj);
    DrainRequestQueue();
    if (app.BoardMode) BoardHooks().SetAnimRunning(false);
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->UpdateCaption();
    RunningObjList.clear();
    ClearHandlerLists();
    SimTimeSchedule.Release();
    FlushSchedule.Release();
    s.LastNowTime = 0;
    s.LastNowDate = kNoNowDate;
    s.RootObj = nullptr;
    StopRequested = 0;
    RunUntilActive = 0;
    if (WaveMExists()) WaveM().ClearStarted();
    if (offline || keepApplication) return;
    if (Binding.Shutdown)
        Binding.Shutdown();
    else if (TMainForRunF* form = AppGlobals().MainForRunF)
        form->Shutdown();
}

void TSimMainF::RequestStop() {
    if (!StopRequested && Started) StopRequested = 1;
}

// Worker threads wait at their next safe point while the run is paused.
void TSimMainF::ApplyWorkerPause() {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    WorkerGate().SetPaused(SimState().Paused != 0);
}

void TSimMainF::RunUntil(uint32_t simTime) {
    if (!SimState().Paused) TogglePause(false);
    RunUntilTime = simTime;
    RunUntilActive = 1;
    ResyncPending = 1;
}

// ---------------------------------------------------------------------------------------------
// The loop.

void TSimMainF::SimMainLoopTimerTimer() {
    TAppState& app = App();
    if (IsProgressShown() || app.PaintLockCount > 0 || (app.BoardMode && BoardHooks().BoardPainting()) ||
        GetMessagePumpDepth() > 0 || InLoopCall)
        return;
    InLoopCall = 1;
    if (StopRequested) {
        SetTimerEnabled(false);
        StopRun(false, false);
        InLoopCall = 0;
        return;
    }
    const uint32_t now = Clock().Tick();
    // The hint editor's refresh is due every 200 ms (the part information window refreshes on its
    // own 200 ms timer while it is shown).
    if (AbsDiff(now, LastHintRefreshTick) > 200) LastHintRefreshTick = now;
    if (ResyncPending) {
        ResyncPending = 0;
        TickAccumulator = 0;
        LastTick = Clock().Tick();
        if (WaveMExists()) WaveM().RefreshPitch();
        if (MidiMExists()) MidiM2().RefreshTempo();
    }
    RunStep();
    // A held button may become a long press; while no button is held a pending hover re-check
    // is taken: the main form looks again at the part under the resting mouse.
    if (ButtonsHeld) {
        CheckLongPress();
    } else if (HoverRecheckPending && DesktopButtonsHeld() == 0) {
        HoverRecheckPending = 0;
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->RecheckHover();
    }
    ProcessDeferredObjRequests();
    InLoopCall = 0;
    if (app.UpdatePending) {
        MainForm().UpdateIfRunning();
        HoverRecheckPending = 1;
    }
}

void TSimMainF::OneTickWork() {
    // Recordings that play take their step first.
    App().Changes.RunTicked();
    FlushChangedValues();
    RunTimeListeners(SimTimeHandlers, kEvSimTime);
    AdvancePages();
    // A drag follows pages that move under the mouse.
    if (SimState().DragObj) RunMouseMove(LastMouseX, LastMouseY);
    YieldDuringWork();
    DrainRequestQueue();
}

void TSimMainF::RunStep() {
    TRunEngineState& s = SimState();
    const uint32_t now = Clock().Tick();
    const bool crossed = (LastTick / 100) != (now / 100);
    const uint32_t elapsed = now - LastTick;
    LastTick = now;
    // 64-bit so that a long wait at a high speed cannot wrap the backlog.
    uint64_t acc = uint64_t(TickAccumulator) + uint64_t(elapsed) * uint64_t(std::max(Speed, 0));
    if (RunUntilActive) {
        const uint64_t simTime = uint64_t(s.SimTime);
        const uint64_t due = acc / 1000 + simTime;
        if (due >= RunUntilTime) {
            if (simTime < RunUntilTime) {
                acc = (RunUntilTime - simTime) * 1000;
            } else {
                acc = 0;
                RunUntilActive = 0;
            }
        }
    } else if (s.Paused) {
        acc = 0;
    }
    bool ticked = false;
    uint32_t spent = 0;
    while (acc >= 1000) {
        acc -= 1000;
        s.SimTime += 1;
        OneTickWork();
        ticked = true;
        spent = AbsDiff(Clock().Tick(), now);
        if (ResyncPending || spent >= 10) break;
    }
    TickAccumulator = uint32_t(std::min<uint64_t>(acc, 0xFFFFFFFFu));
    const uint32_t w = ticked ? spent : elapsed;
    // Before the window's first frame is on the screen the loop does not sleep: the timer alone
    // paces the ticks, and the window system's expose is answered at once.
    const TMainForRunF* form = AppGlobals().MainForRunF;
    if (w < 10 && !ResyncPending && !(form && form->AwaitingFirstFrame())) Clock().Sleep(10 - w);
    if (crossed && !s.Paused) {
        if (!NowTimeHandlers.empty() || !NowDateHandlers.empty()) {
            int32_t t = 0, d = 0;
            Clock().LocalTime(t, d);
            if (!NowTimeHandlers.empty() && t != s.LastNowTime) {
                s.LastNowTime = t;
                RunTimeListeners(NowTimeHandlers, kEvNowTime);
            }
            if (!NowDateHandlers.empty() && d != s.LastNowDate) {
                s.LastNowDate = d;
                RunTimeListeners(NowDateHandlers, kEvNowDate);
            }
        }
    }
    YieldDuringWork();
}

// ---------------------------------------------------------------------------------------------
// Offline stepping.

namespace {
// The parts of a tree, the root first.
template <class F>
void ForEachPart(TObj* root, F&& f) {
    std::vector<TObj*> todo{root};
    while (!todo.empty()) {
        TObj* p = todo.back();
        todo.pop_back();
        f(p);
        for (auto it = p->Children.rbegin(); it != p->Children.rend(); ++it)
            if (*it) todo.push_back(*it);
    }
}
} // namespace

void TSimMainF::SaveRunState(TObj* part, bool save) {
    TObj* root = RootOf(part);
    if (!root) return;
    TRunEngineState& s = SimState();
    if (save) {
        s.OfflineStepping = 1;
        SavedRunning = App().IsRunning;
        SavedPaused = s.Paused;
        SavedSpeed = Speed;
        SavedRoot = s.RootObj;
        root->Settings.ToBytes(SavedSettingsBlock);
        SavedSettingsObj = root;
        if (App().IsRunning) StopRun(true, false);
        // Offline stepping pulls the mixed sound itself: no device plays the ring meanwhile.
        if (WaveMExists()) WaveM().CloseOutput();
        // The offline run plays as an unpaused run does, also while a dialog holds the live one:
        // a sound whose page is left plays on instead of being taken out as in a paused run.
        s.Paused = 0;
        ApplyWorkerPause();
        SavedParts.clear();
        ForEachPart(root, [this](TObj* p) {
            TSavedPart& saved = SavedParts.emplace_back();
            saved.Part = TObjWatch(p);
            saved.PagePos = p->PagePos;
            p->Settings.ToBytes(saved.Settings);
        });
    }
    // The run starts afresh: every part's animation starts at time 0, from the first page when
    // it plays by itself, whatever the run before left (playing, half-way through a page, on
    // its way to a page).
    std::vector<TObjWatch> parts;
    ForEachPart(root, [&parts](TObj* p) { parts.emplace_back(p); });
    for (const TObjWatch& watch : parts) {
        TObj* p = watch.Get();
        if (!p) continue;
        TObjSettings& st = p->Settings;
        st.Playing = 0;
        st.GoingToTarget = 0;
        st.RemainingCount = 0;
        st.StartDelay = 0;
        st.AnimDirection = 0;
        st.TargetPage = -1.0;
        if (p != root && (st.LoopAnim || st.DispAnim) && p->PagePos != 0.0) {
            TObj::SetPageNo(p, 0);
            if (!watch.Alive()) continue;
        }
        st.AnimPos = p->PagePos;
    }
    root->Settings.DispAnim = 0;
    root->Settings.LoopAnim = 0;
    root->Settings.TargetPage = -1.0;
    StartRun(root, true);
    StopObj(root);
    PlayObj(root, 1, 0);
}

void TSimMainF::StepToTime(int ms) {
    TRunEngineState& s = SimState();
    if (!Started || ms < 0) return;
    const int64_t target = ms / 10;
    while (s.SimTime < target && Started) {
        s.SimTime += 1;
        OneTickWork();
        // Script deletions and copies are not carried out while exporting; parts already taken
        // out of the tree are still freed.
        {
            std::lock_guard<std::recursive_mutex> lock(App().RunLock);
            for (TObjRequest& r : DeferredObjRequests)
                if (r.Kind != orDestroy) r.Obj = nullptr;
        }
        ProcessDeferredObjRequests();
    }
}

void TSimMainF::RestoreRunState(bool restore) {
    StopRun(true, false);
    if (!restore) return;
    TRunEngineState& s = SimState();
    s.OfflineStepping = 0;
    s.Paused = SavedPaused;
    ApplyWorkerPause();
    Speed = SavedSpeed;
    // Every part's pages and run state as they were before the export.
    for (TSavedPart& saved : SavedParts) {
        TObj* p = saved.Part.Get();
        if (!p) continue;
        if (p->PagePos != saved.PagePos) TObj::SetPageNo(p, saved.PagePos);
        if (saved.Part.Alive()) p->Settings.FromBytes(saved.Settings);
    }
    SavedParts.clear();
    if (SavedSettingsObj) SavedSettingsObj->Settings.FromBytes(SavedSettingsBlock);
    SavedSettingsObj = nullptr;
    if (SavedRunning && SavedRoot) StartRun(SavedRoot, true);
    SavedRoot = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Changed-value queue.

void TSimMainF::TQueueLock::Wait() {
    do
        while (Busy.load(std::memory_order_relaxed))
            std::this_thread::yield();
    while (Busy.exchange(true, std::memory_order_acquire));
}

void TSimMainF::QueueChangedValue(TValData* cell) {
    if (!cell) return;
    if (Gate->Paused()) Gate->SafePoint();
    std::lock_guard<TQueueLock> lock(QueueLock);
    const int32_t s = cell->QueueSlot;
    const size_t n = ChangedValueQueue.size();
    if (s >= 0 && size_t(s) < n && ChangedValueQueue[size_t(s)] == cell) return;
    if (s == kOverflowSlot) return;
    if (n < kQueueAppendLimit) {
        // The reserved slots hold the appended ones: this never allocates.
        cell->QueueSlot = int32_t(n);
        ChangedValueQueue.push_back(cell);
        return;
    }
    QueueInFullQueue(cell);
}

// Past the append limit (under the queue lock): an emptied slot is reused, else the cell waits
// in the overflow list.
void TSimMainF::QueueInFullQueue(TValData* cell) {
    auto it = std::find(ChangedValueQueue.begin(), ChangedValueQueue.end(), nullptr);
    if (it != ChangedValueQueue.end()) {
        *it = cell;
        cell->QueueSlot = int32_t(it - ChangedValueQueue.begin());
        return;
    }
    // Every slot is in use: the write is kept all the same and committed at the next flush
    // (dropping it would leave the cell pending with nobody to queue it again).
    ChangedValueOverflow.push_back(cell);
    cell->QueueSlot = kOverflowSlot;
}

void TSimMainF::DropQueuedValue(TValData* cell) {
    if (!cell) return;
    std::lock_guard<TQueueLock> lock(QueueLock);
    if (Flushing)
        for (TValData*& c : ValueFlushBuffer)
            if (c == cell) c = nullptr;
    const int32_t s = cell->QueueSlot;
    cell->QueueSlot = kValNotQueued;
    if (s == kOverflowSlot) {
        ChangedValueOverflow.erase(std::remove(ChangedValueOverflow.begin(), ChangedValueOverflow.end(), cell),
                                   ChangedValueOverflow.end());
        return;
    }
    if (ChangedValueQueue.empty()) return;
    if (s >= 0 && size_t(s) < ChangedValueQueue.size() && ChangedValueQueue[size_t(s)] == cell) {
        ChangedValueQueue[size_t(s)] = nullptr;
        if (size_t(s) + 1 == ChangedValueQueue.size()) ChangedValueQueue.pop_back();
        return;
    }
    // The slot does not name the cell (reset by the cell): never leave a stale pointer to a
    // cell that may be freed.
    for (TValData*& c : ChangedValueQueue)
        if (c == cell) c = nullptr;
}

void TSimMainF::PurgeValue(TValData* cell) {
    if (!cell) return;
    std::lock_guard<TQueueLock> lock(QueueLock);
    if (Flushing)
        for (TValData*& c : ValueFlushBuffer)
            if (c == cell) c = nullptr;
    cell->QueueSlot = kValNotQueued;
    ChangedValueOverflow.erase(std::remove(ChangedValueOverflow.begin(), ChangedValueOverflow.end(), cell),
                               ChangedValueOverflow.end());
    auto end = std::remove(ChangedValueQueue.begin(), ChangedValueQueue.end(), cell);
    if (end == ChangedValueQueue.end()) return;
    ChangedValueQueue.erase(end, ChangedValueQueue.end());
    // Entries behind the gap moved: keep their slots pointing at them.
    for (size_t k = 0; k < ChangedValueQueue.size(); ++k)
        if (TValData* c = ChangedValueQueue[k]) c->QueueSlot = int32_t(k);
}

// Every queued cell is committed before the first listener runs, so that the listeners of a
// tick all see the values of the whole tick; a cell is committed and notified once per flush,
// however often it was written.
void TSimMainF::FlushChangedValues() {
    if (Flushing) return;
    {
        // The queue becomes the flush buffer (both keep their reserved slots, so nothing is
        // allocated); its emptied slots and cells no longer pending stay as empty entries.
        std::lock_guard<TQueueLock> lock(QueueLock);
        ValueFlushBuffer.clear();
        ValueFlushBuffer.swap(ChangedValueQueue);
        const size_t n = ValueFlushBuffer.size();
        const bool prefetch = PrefetchPass(n);
        for (size_t k = 0; k < n; ++k) {
            // The cell's first line, where its slot and pending flag lie (asked for far ahead:
            // the pass does little for each cell).
            if (prefetch && k + 2 * kAhead < n) PrefetchLine(ValueFlushBuffer[k + 2 * kAhead]);
            TValData*& c = ValueFlushBuffer[k];
            if (!c) continue;
            c->QueueSlot = kValNotQueued;
            if (c->CommitPending)
                c->CommitPending = 0;
            else
                c = nullptr;
        }
        for (TValData* c : ChangedValueOverflow) {
            if (!c) continue;
            c->QueueSlot = kValNotQueued;
            if (!c->CommitPending) continue;
            c->CommitPending = 0;
            ValueFlushBuffer.push_back(c);
        }
        ChangedValueOverflow.clear();
        Flushing = true;
    }
    // Cells whose value did not change are forgotten. A listener may free a cell that is still
    // waiting here: DropQueuedValue clears its entry.
    const size_t n = ValueFlushBuffer.size();
    const bool prefetch = PrefetchPass(n);
    for (size_t k = 0; k < n; ++k) {
        // A long pass brought the cells in a whole pass ago, for their slots: they come in again
        // before PrefetchCommit reads them.
        if (prefetch && k + 2 * kAhead < n) PrefetchCell(ValueFlushBuffer[k + 2 * kAhead], TPrefetcher{});
        if (prefetch && k + kAhead < n)
            if (const TValData* ahead = ValueFlushBuffer[k + kAhead]) PrefetchCommit(ahead, TPrefetcher{});
        TValData*& c = ValueFlushBuffer[k];
        if (c && !c->Commit()) c = nullptr;
    }
    // The runs of the first listeners of the cells a few entries ahead, as in RunTimeListeners
    // (and replayed as there when the same cells changed in the same order as before).
    const auto [replaying, recording] =
        StartPass(prefetch ? &FlushSchedule : nullptr, ValueFlushBuffer.data(), n * sizeof(TValData*), n);
    for (size_t k = 0; k < ValueFlushBuffer.size(); ++k) {
        if (replaying) {
            replaying->Ask(k);
        } else if (prefetch) {
            // The cells and their listener lists were brought in for the commits, a whole pass
            // ago: they come in again before the first stage reads them.
            if (k + 2 * kAhead < ValueFlushBuffer.size())
                if (const TValData* ahead = ValueFlushBuffer[k + 2 * kAhead])
                    TPrefetcher{recording, k + 2 * kAhead}(&ahead->Listeners);
            if (k + kAhead + kAhead / 2 < ValueFlushBuffer.size())
                if (const TValData* ahead = ValueFlushBuffer[k + kAhead + kAhead / 2])
                    TPrefetcher{recording, k + kAhead + kAhead / 2}(ahead->Listeners.data());
            for (int stage = 0; stage < kStages; ++stage) {
                const size_t d = kAhead >> stage;
                if (k + d >= ValueFlushBuffer.size()) continue;
                const TValData* ahead = ValueFlushBuffer[k + d];
                if (!ahead) continue;
                // A cell is read by its own part's statements and by its neighbours' (a
                // sibling's, the parent's, a child's): the first few listeners of each.
                const size_t listeners = std::min(ahead->Listeners.size(), kListenersAhead);
                for (size_t j = 0; j < listeners; ++j)
                    if (const TObj* part = ahead->Listeners[j].Part)
                        PrefetchRun(part, ahead->Listeners[j].CodeOffset, stage, TPrefetcher{recording, k + d});
            }
        }
        if (TValData* c = ValueFlushBuffer[k]) c->NotifyChanged(kEvValueCommitted, c->Owner);
    }
    std::lock_guard<TQueueLock> lock(QueueLock);
    ValueFlushBuffer.clear();
    Flushing = false;
}

namespace {
void QueueDirtyCells(TSimMainF& engine, TObj* part) {
    if (!part) return;
    const auto& t = part->ValTable;
    for (size_t k = 0; k + 1 < t.size(); k += 2) {
        if (!IsOwnVariableEntry(t[k].Flags)) continue;
        auto* cell = static_cast<TValData*>(t[k + 1].Holder);
        if (cell && cell->CommitPending) engine.QueueChangedValue(cell);
    }
    for (size_t k = 0; k < part->Children.size(); ++k)
        QueueDirtyCells(engine, part->Children[k]);
}
} // namespace

// Cells written with "#=" before the run (or while a part was copied) are committed at once.
void TSimMainF::QueueDirtyValues(TObj* part) {
    QueueDirtyCells(*this, part ? part : SimState().RootObj);
}

void TSimMainF::RemoveFromLists(TObj* obj) {
    const auto running = std::find(RunningObjList.begin(), RunningObjList.end(), obj);
    if (running != RunningObjList.end()) {
        RunningObjList.erase(running);
        if (obj == SimState().RootObj && App().BoardMode) BoardHooks().SetAnimRunning(false);
    }
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    for (TObjRequest& r : DeferredObjRequests)
        if (r.Obj == obj) r.Obj = nullptr;
    // Page requests of worker threads that name the part are withdrawn with its id.
    const auto id = RunRequestIds.find(obj);
    if (id == RunRequestIds.end()) return;
    const uint64_t partId = id->second;
    RunRequestIds.erase(id);
    RunRequestParts.erase(partId);
    RunRequestQueue.erase(std::remove_if(RunRequestQueue.begin(), RunRequestQueue.end(),
                                         [partId](const TRunRequest& r) { return r.PartId == partId; }),
                          RunRequestQueue.end());
}

void TSimMainF::ForgetObj(TObj* obj) {
    if (!obj) return;
    if (Commands) Commands->ForgetTarget(obj);
    if (SavedRoot == obj) SavedRoot = nullptr;
    if (SavedSettingsObj == obj) SavedSettingsObj = nullptr;
    if (PendingFocusObj == obj) PendingFocusObj = nullptr;
    // A forgotten part gets no more events: the drag ends without @mousedrag.
    if (SimState().DragObj == obj || DragTargetObj == obj) {
        SimState().DragObj = nullptr;
        DragTargetObj = nullptr;
    }
    if (SimState().MouseObj == obj) {
        SimState().MouseDown = 0;
        SimState().MouseClick = 0;
    }
    if (MouseContextObj == obj) MouseContextObj = nullptr;
    if (PressContextObj == obj) PressContextObj = nullptr;
    RemoveFromLists(obj);
    TRunEngineState& s = SimState();
    for (TObj** p : {&s.MouseObj, &s.FocusObj, &s.DragObj, &s.KeyDownObj, &s.KeyPressObj, &s.KeyUpObj,
                     &s.RemovingObj, &s.ErrorObj})
        if (*p == obj) *p = nullptr;
    if (s.RootObj == obj) {
        // The running document itself is gone: nothing of it may be touched again.
        SetTimerEnabled(false);
        Started = 0;
        s.RunActive = 0;
        App().IsRunning = 0;
        ClearHandlerLists();
        RunningObjList.clear();
        s.RootObj = nullptr;
    }
}

void TSimMainF::CarryOutObjRequest(TObj* obj, bool copy) {
    TRunEngineState& s = SimState();
    if (!obj || !obj->Parent || !s.RootObj || !TObj::Contains(s.RootObj, obj)) return;
    TObj* parent = obj->Parent;
    if (copy) {
        // A copy the document could not hold (too long a path, too deep) is refused with a message.
        if (!TObj::CanAddChild(parent, obj->Name, obj)) return;
        TObjWatch parentWatch(parent);
        TObj* made = new TObj(parent, obj, true, 1);
        TObjWatch madeWatch(made);
        ProgF().RunInitial(made, true);
        if (!madeWatch.Alive() || !parentWatch.Alive()) return;
        // The copy starts: its playing parts animate, and it is in view when its parent is.
        PrepareRunTree(made);
        if (madeWatch.Alive() && parentWatch.Alive() && (parent->Settings.SettingsFlags & 0x10)) EnterView(made);
        App().UpdatePending = 1;
        return;
    }
    if (s.FocusObj == obj) SetFocusObj(nullptr);
    if (s.DragObj == obj) s.DragObj = nullptr;
    if (s.MouseObj == obj) {
        s.MouseObj = nullptr;
        s.MouseDown = 0;
        s.MouseClick = 0;
    }
    if (TObj::IsOnOtherPage(obj, parent->PageIndex)) {
        TObj::Remove(obj, parent->PageIndex);
        return;
    }
    StopObj(obj);
    StopTree(obj);
    ForgetObj(obj);
    TObj::Remove(obj, -1); // while running this comes back as a destroy request
    App().UpdatePending = 1;
}

bool TSimMainF::QueueObjRequest(TObj* obj) {
    TObj* root = SimState().RootObj;
    if (!App().IsRunning || !obj || !root || !TObj::Contains(root, obj)) return false;
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    for (const TObjRequest& r : DeferredObjRequests)
        if (r.Obj == obj && r.Kind == orDestroy) return true;
    DeferredObjRequests.push_back({obj, orDestroy});
    return true;
}

void TSimMainF::AddObjRequest(TObj* obj, TObjRequestKind kind) {
    if (!obj) return;
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    DeferredObjRequests.push_back({obj, kind});
}

void TSimMainF::AddDeferredObjRequest(TObj* obj, bool copy) { AddObjRequest(obj, copy ? orCopy : orDelete); }

bool TSimMainF::HasDeferredObjRequest(TObj* obj, bool copy) {
    if (!obj) return false;
    const TObjRequestKind kind = copy ? orCopy : orDelete;
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    for (const TObjRequest& r : DeferredObjRequests)
        if (r.Obj == obj && r.Kind == kind) return true;
    return false;
}

bool TSimMainF::ServedByBinding(TObj* obj, TObj* copySource) {
    return Binding.ServeObjRequest && Binding.ServeObjRequest(obj, copySource);
}

void TSimMainF::ProcessDeferredObjRequests() {
    if (ProcessingRequests) return;
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        if (DeferredObjRequests.empty()) return;
    }
    ProcessingRequests = true;
    // Requests added meanwhile (by scripts the requests run, or by worker threads) are served in
    // the same pass; destroyed parts leave null entries. The lock is held only while an entry
    // is read, never while a request runs.
    for (size_t k = 0;; ++k) {
        TObjRequest r;
        {
            std::lock_guard<std::recursive_mutex> lock(App().RunLock);
            if (k >= DeferredObjRequests.size()) {
                DeferredObjRequests.clear();
                break;
            }
            r = DeferredObjRequests[k];
        }
        if (!r.Obj) continue;
        switch (r.Kind) {
        case orDestroy: {
            StopObj(r.Obj);
            StopTree(r.Obj);
            const bool hadFocus = SimState().FocusObj != nullptr;
            delete r.Obj; // its destructor calls ForgetObj, which clears other entries naming it
            // A destroyed focus part (or one inside the destroyed part) no longer names the
            // title bar: it describes the run's root again.
            if (hadFocus && !SimState().FocusObj)
                if (TMainForRunF* form = AppGlobals().MainForRunF) form->UpdateCaption();
            break;
        }
        case orDelete:
            if (!ServedByBinding(r.Obj, nullptr)) CarryOutObjRequest(r.Obj, false);
            break;
        case orCopy:
            if (!ServedByBinding(r.Obj, r.Obj)) CarryOutObjRequest(r.Obj, true);
            break;
        }
    }
    ProcessingRequests = false;
}
