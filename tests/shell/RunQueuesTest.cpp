// The run engine's queues and worker threads: page requests from other threads with their limit,
// requests for parts destroyed before the next tick, the commit order of changed values, the
// registry of worker threads with their interpreters, and the cooperative pause of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RunEngineFixture.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "model/Valdata.h"
#include "model/WorkerGate.h"
#include "script/Exec.h"
#include "tests/model/HangLimit.h"

namespace {

class TConsoleLines : public TConsoleServices {
  public:
    std::mutex Mutex;
    std::vector<std::string> Lines;
    void AddMessage(const std::string& text) override {
        std::lock_guard<std::mutex> lock(Mutex);
        Lines.push_back(text);
    }
};

class RunQueuesTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        InstallConsole(&console);
        a->Pages.resize(3);
        a->PageTimes = {1000, 1000, 1000};
        engine->StartRun(root, true);
        engine->SimMainLoopTimerTimer(); // the resync after the start
    }
    void TearDown() override {
        InstallConsole(nullptr);
        WorkerGate().SetPaused(false);
        TEngineTreeTest::TearDown();
    }
    // Runs fn on a thread of its own and waits for it.
    static void OnWorker(const std::function<void()>& fn) {
        std::thread t(fn);
        t.join();
    }
    void Tick() {
        const int64_t target = SimState().SimTime + 1;
        while (SimState().SimTime < target)
            engine->SimMainLoopTimerTimer();
    }
    TConsoleLines console;
};

TEST_F(RunQueuesTest, PageRequestsOfWorkersAreCarriedOutAtTheNextTick) {
    OnWorker([&] {
        engine->PlayObj(a, 1, 0);
        engine->GoToPage(b, 0.0); // b's only page: ends nothing, starts nothing
        engine->ShowPage(a, 0);
    });
    EXPECT_EQ(a->Settings.Playing, 0) << "workers never touch the part";
    EXPECT_TRUE(engine->RunningObjList.empty());
    EXPECT_EQ(engine->RunRequestCount(), 3);
    Tick();
    EXPECT_EQ(engine->RunRequestCount(), 0);
    EXPECT_EQ(a->Settings.Playing, 1);
    EXPECT_EQ(a->Settings.RemainingCount, 1);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{a});

    // A go-to and a stop travel with their values.
    OnWorker([&] {
        engine->StopObj(a);
        engine->GoToPage(a, 2.0);
    });
    Tick();
    EXPECT_EQ(a->Settings.Playing, 0);
    EXPECT_EQ(a->Settings.GoingToTarget, 1);
    EXPECT_EQ(a->Settings.TargetPage, 2.0);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{a});
}

TEST_F(RunQueuesTest, AFullQueueRefusesWithAMessage) {
    a->Name = "Clock";
    OnWorker([&] {
        for (size_t i = 0; i < TSimMainF::kMaxRunRequests; ++i)
            ASSERT_TRUE(engine->QueueRunRequest(a, TSimMainF::rrPlay, 1, 0));
        engine->PlayObj(a, 1, 0); // refused
    });
    EXPECT_EQ(engine->RunRequestCount(), int(TSimMainF::kMaxRunRequests));
    ASSERT_EQ(console.Lines.size(), 1u);
    EXPECT_NE(console.Lines[0].find(" >> ﾍﾟｰｼﾞ関連のｲﾍﾞﾝﾄがｵｰﾊﾞｰﾌﾛｰしました。"), std::string::npos)
        << console.Lines[0];
    Tick();
    EXPECT_EQ(engine->RunRequestCount(), 0);
    EXPECT_EQ(a->Settings.Playing, 1);
    // Room again.
    OnWorker([&] { EXPECT_TRUE(engine->QueueRunRequest(a, TSimMainF::rrStop)); });
    EXPECT_EQ(console.Lines.size(), 1u);
}

TEST_F(RunQueuesTest, ARequestForADestroyedPartIsDropped) {
    auto* c = new TObj(root, "C", okDraw);
    c->Pages.resize(2);
    OnWorker([&] {
        engine->PlayObj(c, 1, 0);
        engine->PlayObj(a, 1, 0);
        engine->PlayObj(c, 1, 0);
    });
    ASSERT_EQ(engine->RunRequestCount(), 3);
    delete c; // before the next tick
    EXPECT_EQ(engine->RunRequestCount(), 1);
    Tick();
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{a});

    // The id a request carries is withdrawn with the part: a new part made afterwards (even at
    // the same address) is not the one the old request named.
    auto* d = new TObj(root, "D", okDraw);
    d->Pages.resize(2);
    OnWorker([&] { engine->PlayObj(d, 1, 0); });
    delete d;
    auto* e = new TObj(root, "E", okDraw);
    e->Pages.resize(2);
    Tick();
    EXPECT_EQ(e->Settings.Playing, 0);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{a});
}

// ---------------------------------------------------------------------------------------------
// Changed values.

class TOrderLog : public TScriptEngine {
  public:
    std::function<void(TValData*)> OnRun;
    std::vector<TValData*> Runs;
    void RunListener(TObj*, int32_t, TValData* cell, int, TObj*) override {
        Runs.push_back(cell);
        if (OnRun) OnRun(cell);
    }
};

std::unique_ptr<TValData> Cell(TObj* owner) {
    auto c = std::make_unique<TValData>();
    c->Owner = owner;
    c->ConvertType(vtDouble);
    c->Listeners.push_back({owner, 0});
    return c;
}

void Write(TSimMainF& engine, TValData* c, double v) {
    c->DblNext[0] = v;
    c->Written[0] = 1;
    c->CommitPending = 1;
    engine.QueueChangedValue(c);
}

TEST_F(RunQueuesTest, ACellWrittenTwiceIsCommittedAndNotifiedOnceAfterAllCommits) {
    TOrderLog log;
    InstallScriptEngine(&log);
    auto x = Cell(a), y = Cell(b);
    std::vector<double> seenY;
    log.OnRun = [&](TValData* c) {
        if (c == x.get()) seenY.push_back(y->DblCur[0]);
    };
    Write(*engine, x.get(), 1.0);
    Write(*engine, y.get(), 5.0);
    Write(*engine, x.get(), 2.0);
    EXPECT_EQ(engine->ChangedValueCount(), 2);
    Tick();
    InstallScriptEngine(nullptr);
    EXPECT_EQ(x->DblCur[0], 2.0);
    EXPECT_EQ(log.Runs, (std::vector<TValData*>{x.get(), y.get()}));
    EXPECT_EQ(seenY, std::vector<double>{5.0}) << "x's listener already sees y's new value";
}

TEST_F(RunQueuesTest, ACellWrittenOnAWorkerIsCommittedAtTheNextTick) {
    auto x = Cell(a);
    OnWorker([&] {
        engine->RegisterThread(std::this_thread::get_id());
        Write(*engine, x.get(), 7.0);
        engine->UnregisterThread(std::this_thread::get_id());
    });
    EXPECT_EQ(x->DblCur[0], 0.0);
    Tick();
    EXPECT_EQ(x->DblCur[0], 7.0);
}

// What a flush commits and notifies when listeners write or free cells meanwhile: three cells
// x, y, z (all 0 at first); the writes before the first tick, what the listener of one cell
// does, and the runs of the first and the second tick (cell and the value it then holds).
TEST_F(RunQueuesTest, ListenersThatWriteOrFreeQueuedCellsDuringAFlush) {
    using TRun = std::pair<int, double>;
    struct TCase {
        const char* name;
        std::vector<std::pair<int, double>> writes;
        int listener; // the cell whose listener acts (-1: none)
        std::function<void(TSimMainF&, std::vector<std::unique_ptr<TValData>>&)> act;
        std::vector<TRun> first, second;
    };
    const TCase cases[] = {
        {"a cell written twice is committed and notified once, at its first place",
         {{0, 1.0}, {1, 1.0}, {0, 2.0}}, -1, nullptr, {{0, 2.0}, {1, 1.0}}, {}},
        {"a write that leaves the value as it was is not notified", {{0, 0.0}, {1, 3.0}}, -1, nullptr, {{1, 3.0}}, {}},
        {"a cell a listener writes waits for the next flush",
         {{0, 1.0}}, 0, [](TSimMainF& e, auto& c) { Write(e, c[2].get(), 4.0); }, {{0, 1.0}}, {{2, 4.0}}},
        {"a cell still to be notified keeps this flush's value and comes again with the new one",
         {{0, 1.0}, {1, 1.0}}, 0, [](TSimMainF& e, auto& c) { Write(e, c[1].get(), 2.0); },
         {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}},
        {"a listener that writes its own cell again",
         {{0, 1.0}}, 0, [](TSimMainF& e, auto& c) { if (c[0]->DblCur[0] < 2.0) Write(e, c[0].get(), c[0]->DblCur[0] + 1); },
         {{0, 1.0}}, {{0, 2.0}}},
        {"a cell freed while it waits to be notified is not", {{0, 1.0}, {1, 1.0}, {2, 1.0}}, 0,
         [](TSimMainF&, auto& c) { c[1].reset(); }, {{0, 1.0}, {2, 1.0}}, {}},
        {"a cell written and then freed by a listener waits nowhere", {{0, 1.0}}, 0,
         [](TSimMainF& e, auto& c) { Write(e, c[2].get(), 5.0); c[2].reset(); }, {{0, 1.0}}, {}},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<std::unique_ptr<TValData>> cells;
        std::vector<TValData*> ids;
        for (TObj* owner : {a, b, a}) {
            cells.push_back(Cell(owner));
            ids.push_back(cells.back().get());
        }
        std::vector<TRun> runs;
        TOrderLog log;
        log.OnRun = [&](TValData* c) {
            const int n = int(std::find(ids.begin(), ids.end(), c) - ids.begin());
            runs.push_back({n, c->DblCur[0]});
            if (n == t.listener && t.act) t.act(*engine, cells);
        };
        InstallScriptEngine(&log);
        for (const auto& [n, v] : t.writes)
            Write(*engine, cells[size_t(n)].get(), v);
        Tick();
        EXPECT_EQ(runs, t.first);
        runs.clear();
        Tick();
        EXPECT_EQ(runs, t.second);
        InstallScriptEngine(nullptr);
        EXPECT_EQ(engine->ChangedValueCount(), 0);
    }
}

// Workers write their cells while the user-interface thread flushes over and over; each waits
// for its value to be committed before it writes the next. No write is lost or doubled: every
// value is committed and notified once, in order, whenever the worker queued it (before, while
// or after the flush took the queue over).
TEST_F(RunQueuesTest, CellsWrittenOnWorkersWhileTheEngineFlushesAreEachCommittedOnce) {
    constexpr int kWorkers = 4;
    constexpr int kWrites = 2000;
    std::vector<std::unique_ptr<TValData>> cells;
    for (int i = 0; i < kWorkers; ++i)
        cells.push_back(Cell(i % 2 ? a : b));
    std::map<TValData*, std::vector<double>> seen;
    TOrderLog log;
    log.OnRun = [&](TValData* c) { seen[c].push_back(c->DblCur[0]); };
    InstallScriptEngine(&log);
    std::atomic<int> registered{0}, finished{0};
    std::atomic<bool> givenUp{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            engine->RegisterThread(std::this_thread::get_id());
            ++registered;
            while (registered.load() < kWorkers)
                std::this_thread::yield();
            TValData* cell = cells[size_t(i)].get();
            for (int v = 1; v <= kWrites; ++v) {
                {
                    std::lock_guard<std::recursive_mutex> lock(App().ValDataLock);
                    TWorkerGate::THold held;
                    Write(*engine, cell, double(v));
                }
                for (bool done = false; !done && !givenUp.load();) {
                    {
                        std::lock_guard<std::recursive_mutex> lock(App().ValDataLock);
                        done = cell->DblCur[0] == double(v);
                    }
                    if (!done) std::this_thread::yield();
                }
            }
            engine->UnregisterThread(std::this_thread::get_id());
            ++finished;
        });
    // Fails only on a hang: the wait goes on as long as some worker's value keeps advancing,
    // however slowly a loaded machine runs them.
    auto progress = [&] {
        std::lock_guard<std::recursive_mutex> lock(App().ValDataLock);
        double sum = 0;
        for (const auto& c : cells) sum += c->DblCur[0];
        return sum;
    };
    constexpr auto kStall = std::chrono::seconds(120);
    double last = progress();
    auto lastMove = std::chrono::steady_clock::now();
    while (finished.load() < kWorkers && std::chrono::steady_clock::now() - lastMove < kStall) {
        engine->FlushChangedValues();
        if (const double now = progress(); now != last) {
            last = now;
            lastMove = std::chrono::steady_clock::now();
        }
    }
    EXPECT_EQ(finished.load(), kWorkers) << "no worker's write was committed for " << kStall.count() << " s";
    givenUp = true;
    for (std::thread& t : workers)
        t.join();
    engine->FlushChangedValues();
    InstallScriptEngine(nullptr);
    std::vector<double> expected;
    for (int v = 1; v <= kWrites; ++v)
        expected.push_back(double(v));
    for (const auto& c : cells)
        EXPECT_EQ(seen[c.get()], expected);
    EXPECT_EQ(engine->ChangedValueCount(), 0);
}

TEST_F(RunQueuesTest, TimeHandlerIndicesFollowInsertedTriples) {
    engine->StopRun(true, true);
    engine->InsertEventIndex(0, 27);
    engine->InsertEventIndex(9, 27);
    ASSERT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{0, 9}));
    engine->InsertEventIndex(6, 27);
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{0, 6, 12}));
    engine->InsertEventIndex(0, 29);
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{3, 9, 15}));
    EXPECT_EQ(engine->NowDateHandlerList(), (std::vector<int32_t>{0}));
    engine->RemoveEventIndex(9);
    EXPECT_EQ(engine->SimTimeHandlerList(), (std::vector<int32_t>{3, 12}));
}

// ---------------------------------------------------------------------------------------------
// Worker threads.

TEST_F(RunQueuesTest, EachRegisteredThreadHasItsOwnInterpreter) {
    EXPECT_EQ(engine->GetThreadExecutor(std::this_thread::get_id()), nullptr);
    // Two threads alive at once (a finished thread's id may be given to the next one).
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    TExecDM* firstExec = nullptr;
    auto body = [&](bool twice) {
        const std::thread::id self = std::this_thread::get_id();
        engine->RegisterThread(self);
        if (twice) {
            engine->RegisterThread(self); // once only
            firstExec = engine->GetThreadExecutor(self);
        }
        ++ready;
        while (!release.load())
            std::this_thread::yield();
    };
    std::thread t1(body, true);
    while (ready.load() < 1)
        std::this_thread::yield();
    std::thread t2(body, false);
    while (ready.load() < 2)
        std::this_thread::yield();
    const std::thread::id first = t1.get_id(), second = t2.get_id();
    EXPECT_EQ(engine->WorkerThreadCount(), 2);
    EXPECT_EQ(SimState().ThreadsRegistered, 1);
    ASSERT_NE(firstExec, nullptr);
    EXPECT_EQ(firstExec->ownerThread, first);
    TExecDM* secondExec = engine->GetThreadExecutor(second);
    ASSERT_NE(secondExec, nullptr);
    EXPECT_NE(secondExec, firstExec);
    EXPECT_EQ(secondExec->ownerThread, second);
    EXPECT_EQ(engine->GetThreadExecutor(first), firstExec) << "found again after another";
    EXPECT_EQ(engine->GetThreadExecutor(std::this_thread::get_id()), nullptr);
    engine->UnregisterThread(first);
    EXPECT_EQ(engine->GetThreadExecutor(first), nullptr);
    EXPECT_EQ(engine->GetThreadExecutor(second), secondExec);
    engine->UnregisterThread(second);
    EXPECT_EQ(engine->WorkerThreadCount(), 0);
    EXPECT_EQ(SimState().ThreadsRegistered, 0);
    EXPECT_EQ(engine->GetThreadExecutor(second), nullptr);
    release = true;
    t1.join();
    t2.join();
}

// Four workers take the run's locks and a lock of their own in a loop while the run is paused
// and resumed many times. Paused workers wait at a safe point, never inside a lock: the
// user-interface thread takes every lock while they wait, and each round they stand still
// until the run resumes.
TEST_F(RunQueuesTest, PauseAndResumeWithFourWorkersNeverDeadlocks) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 500;
    using namespace std::chrono_literals;
    std::mutex own;
    std::atomic<bool> done{false};
    std::atomic<long> steps[kWorkers] = {};
    std::vector<std::unique_ptr<TValData>> cells;
    for (int i = 0; i < kWorkers; ++i)
        cells.push_back(Cell(a));
    std::vector<std::thread> workers;
    std::atomic<int> registered{0};
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            engine->RegisterThread(std::this_thread::get_id());
            ++registered;
            while (!done.load()) {
                // A cell write takes ValDataLock, the queue its own lock; the worker's own lock is
                // taken after a safe point and marked as held.
                TValData* cell = cells[size_t(i)].get();
                cell->SetCount(1 + int(steps[i] % 3));
                {
                    WorkerGate().SafePoint();
                    std::lock_guard<std::recursive_mutex> lock(App().ValDataLock);
                    TWorkerGate::THold held;
                    Write(*engine, cell, double(steps[i]));
                }
                engine->PlayObj(a, 1, 0);
                WorkerGate().SafePoint();
                {
                    std::lock_guard<std::mutex> lock(own);
                    TWorkerGate::THold held;
                    WorkerGate().SafePoint(); // passes: this thread holds a lock
                    std::this_thread::yield();
                }
                ++steps[i];
            }
            engine->UnregisterThread(std::this_thread::get_id());
        });
    // Waits for a state the workers reach on their own; only a hang runs out the limit.
    auto waitFor = [](const std::function<bool()>& ok) {
        const auto until = std::chrono::steady_clock::now() + 300s;
        while (!ok()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(50us);
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return registered.load() == kWorkers; }));
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        engine->TogglePause(true);
        ASSERT_EQ(SimState().Paused, 1);
        ok = waitFor([&] { return WorkerGate().Waiting() == kWorkers; });
        EXPECT_TRUE(ok) << "round " << round << ": workers did not reach a safe point";
        if (!ok) break;
        long frozen[kWorkers];
        for (int i = 0; i < kWorkers; ++i)
            frozen[i] = steps[i].load();
        // The user-interface thread takes every lock the workers use while they wait.
        {
            std::lock_guard<std::recursive_mutex> v(App().ValDataLock);
            std::lock_guard<std::recursive_mutex> r(App().RunLock);
            std::lock_guard<std::mutex> o(own);
        }
        engine->FlushChangedValues();
        engine->DrainRequestQueue();
        for (int i = 0; i < kWorkers; ++i)
            EXPECT_EQ(steps[i].load(), frozen[i]) << "a paused worker ran on";
        engine->TogglePause(true);
        ASSERT_EQ(SimState().Paused, 0);
        ok = waitFor([&] {
            for (int i = 0; i < kWorkers; ++i)
                if (steps[i].load() <= frozen[i] + 1) return false;
            return true;
        });
        EXPECT_TRUE(ok) << "round " << round << ": workers did not resume";
        Tick();
    }
    done = true;
    WorkerGate().SetPaused(false);
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(engine->WorkerThreadCount(), 0);
    Tick();
    engine->FlushChangedValues();
}

TEST_F(RunQueuesTest, AThreadRegisteringWhilePausedStartsPaused) {
    engine->TogglePause(true);
    std::atomic<bool> past{false};
    std::thread t([&] {
        engine->RegisterThread(std::this_thread::get_id());
        past = true;
        engine->UnregisterThread(std::this_thread::get_id());
    });
    WaitUntil([] { return WorkerGate().Waiting() != 0; });
    EXPECT_EQ(WorkerGate().Waiting(), 1);
    EXPECT_FALSE(past.load());
    engine->TogglePause(true);
    t.join();
    EXPECT_TRUE(past.load());
}

} // namespace
