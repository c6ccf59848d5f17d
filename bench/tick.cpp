// Time of one run-engine tick on a board of 1,000 parts that each run a small @simtime handler
// (it writes "v #= v + 1" into a value cell of its part, so every tick also commits 1,000 cells
// and runs their change listeners) and 100 parts that animate their pages; and of one tick of
// 1,000 parts that animate their pages, each moving a child between two places. Prints the time
// per tick beside the 10 ms budget of a tick.
//
// The handlers are stand-ins bound to the engine (its binding) until the interpreter is
// connected to it; the engine's own work (the tick accounting, the listener lists, the
// changed-value queue, the page animation with the part tree's layout, the yield) is the real
// one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "model/ScriptEngine.h"
#include "model/Valdata.h"
#include "shell/SimMain.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

// A clock that moves only when the bench moves it: each loop call sees 10 ms, one tick.
class TBenchClock : public TRunClock {
  public:
    uint32_t Now = 0;
    uint32_t Tick() override { return Now; }
    void Sleep(uint32_t) override {}
    void LocalTime(int32_t& t, int32_t& d) override { t = 120000, d = 20261214; }
};

TValData* CellOf(TObj* part) {
    return static_cast<TValData*>(part->ValTable[1].Holder);
}

// Binds the stand-ins of the handlers to the engine.
void BindStandIns(TSimMainF& engine) {
    // "v #= v + 1": write the next buffer and queue the cell for the commit of the next tick.
    engine.Binding.RunEvent = [&engine](TObj* listener, int32_t, TObj*, int) {
        TValData* c = CellOf(listener);
        c->DblNext[0] = c->DblCur[0] + 1.0;
        c->Written[0] = 1;
        if (!c->CommitPending) {
            c->CommitPending = 1;
            engine.QueueChangedValue(c);
        }
    };
}

// Counts the change listeners of the committed cells.
class TCountingHooks : public TScriptEngine {
  public:
    long Runs = 0;
    void RunListener(TObj*, int32_t, TValData*, int, TObj*) override { ++Runs; }
};

// Starts the run of root with the parts playing their pages, then times ticks of the engine
// (one per loop call on the bench clock): the time of each tick in microseconds.
std::vector<double> TimeTicks(TSimMainF& engine, TBenchClock& clock, TObj* root, const std::vector<TObj*>& playing,
                              int ticks) {
    engine.StartRun(root, true);
    for (TObj* p : playing)
        engine.PlayObj(p, 0, 0);
    engine.SimMainLoopTimerTimer(); // resync
    std::vector<double> perTick;
    perTick.reserve(size_t(ticks));
    for (int i = 0; i < ticks; ++i) {
        clock.Now += 10;
        const auto t0 = std::chrono::steady_clock::now();
        engine.RunStep();
        const auto t1 = std::chrono::steady_clock::now();
        perTick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return perTick;
}

// Prints the mean, median and 99th percentile of the times of one tick (microseconds).
void PrintTickTimes(std::vector<double>& perTick) {
    std::sort(perTick.begin(), perTick.end());
    double sum = 0;
    for (double v : perTick)
        sum += v;
    const double mean = sum / double(perTick.size());
    std::printf("time per tick    mean %.1f us, median %.1f us, 99th percentile %.1f us\n", mean,
                perTick[perTick.size() / 2], perTick[perTick.size() * 99 / 100]);
    std::printf("budget           10000 us per tick (goal: under 1000 us); mean uses %.2f %% of it\n",
                mean / 100.0);
}

// 1,000 parts that play their two pages (1000 ms each) for ever; each moves a child from one
// place to another and back, so every tick lays out 1,000 parts and places 1,000 children.
void BenchAnimatingParts(TBenchClock& clock) {
    constexpr int kParts = 1000;
    constexpr int kTicks = 2000;
    TSimMainF engine(&clock);
    auto* root = new TObj(nullptr, "Board", okDraw);
    std::vector<TObj*> parts;
    for (int i = 0; i < kParts; ++i) {
        auto* p = new TObj(root, "P" + std::to_string(i), okDraw);
        p->Pages.resize(2);
        auto* c = new TObj(p, "C", okDraw);
        c->PosX = 0;
        TObj::AddToParentPage(p, c);
        p->PageIndex = 1;
        c->PosX = 100;
        c->Angle = 1.0;
        TObj::AddToParentPage(p, c);
        p->PageIndex = 0;
        p->Settings.PageTime = 1000;
        parts.push_back(p);
    }
    std::vector<double> perTick = TimeTicks(engine, clock, root, parts, kTicks);
    const int64_t ticks = SimState().SimTime;
    const size_t running = engine.RunningObjList.size();
    const double where = parts[0]->PagePos;
    engine.StopRun(true, true);
    std::printf("\nrun-engine tick: %d parts animating their pages (each moving a child), no handlers\n",
                kParts);
    std::printf("ticks run        %lld (parts playing: %zu, page position of the first: %.2f)\n",
                (long long)ticks, running, where);
    PrintTickTimes(perTick);
    delete root;
}

} // namespace

int main() {
    constexpr int kScriptParts = 1000;
    constexpr int kAnimParts = 100;
    constexpr int kTicks = 5000;

    TBenchClock clock;
    TSimMainF engine(&clock);
    BindStandIns(engine);
    TCountingHooks hooks;
    InstallScriptEngine(&hooks);

    auto* root = new TObj(nullptr, "Board", okDraw);
    std::vector<TObj*> parts;
    for (int i = 0; i < kScriptParts; ++i) {
        auto* p = new TObj(root, "S" + std::to_string(i), okDraw);
        auto* cell = new TValData();
        cell->Owner = p;
        cell->ConvertType(vtDouble);
        cell->Listeners.push_back({p, 0});
        p->ValTable.push_back({"v", kValEntryOwnVariable, nullptr});
        p->ValTable.push_back({"", 0, cell});
        root->EventTable.push_back({27, p, 0});
        parts.push_back(p);
    }
    std::vector<TObj*> animated;
    for (int i = 0; i < kAnimParts; ++i) {
        auto* p = new TObj(root, "A" + std::to_string(i), okDraw);
        p->Pages.resize(2);
        animated.push_back(p);
    }

    // Cycling animation: one page step per 500 ms of document time over two pages.
    std::vector<double> perTick = TimeTicks(engine, clock, root, animated, kTicks);
    const int64_t ticks = SimState().SimTime;
    engine.StopRun(true, true);
    InstallScriptEngine(nullptr);

    std::printf("run-engine tick: %d parts with a @simtime handler, %d parts animating pages\n", kScriptParts,
                kAnimParts);
    std::printf("ticks run        %lld (cells committed per tick: %.0f)\n", (long long)ticks,
                double(hooks.Runs) / double(std::max<int64_t>(ticks - 1, 1)));
    PrintTickTimes(perTick);
    delete root;
    BenchAnimatingParts(clock);
    return 0;
}
