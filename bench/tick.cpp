// Time of one run-engine tick on a board of 1,000 parts that each run a small @simtime handler
// (it writes "v #= v + 1" into a value cell of its part, so every tick also commits 1,000 cells
// and runs their change listeners) and 100 parts that animate their pages. Prints the time per
// tick beside the 10 ms budget of a tick.
//
// The handlers and the page animation are stand-ins bound to the engine (its binding) until the
// interpreter and the page animation are connected to it; the engine's own work (the tick
// accounting, the listener lists, the changed-value queue, the yield) is the real one.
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

// Binds the stand-ins of the handlers and of the page animation to the engine.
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
    // Cycling animation: one page step per 500 ms of document time over two pages.
    engine.Binding.AdvancePages = [](std::vector<TObj*>& running) {
        for (TObj* p : running) {
            double pos = p->PagePos + 0.02;
            if (pos >= 2.0) pos -= 2.0;
            p->PagePos = pos;
            p->PageIndex = int(pos);
        }
    };
}

// Counts the change listeners of the committed cells.
class TCountingHooks : public TScriptEngine {
  public:
    long Runs = 0;
    void RunListener(TObj*, int32_t, TValData*, int, TObj*) override { ++Runs; }
};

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

    engine.StartRun(root, true);
    engine.RunningObjList = animated;
    engine.SimMainLoopTimerTimer(); // resync

    std::vector<double> perTick;
    perTick.reserve(kTicks);
    for (int i = 0; i < kTicks; ++i) {
        clock.Now += 10;
        const auto t0 = std::chrono::steady_clock::now();
        engine.RunStep();
        const auto t1 = std::chrono::steady_clock::now();
        perTick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const int64_t ticks = SimState().SimTime;
    engine.StopRun(true, true);
    InstallScriptEngine(nullptr);

    std::sort(perTick.begin(), perTick.end());
    double sum = 0;
    for (double v : perTick)
        sum += v;
    const double mean = sum / double(perTick.size());
    std::printf("run-engine tick: %d parts with a @simtime handler, %d parts animating pages\n", kScriptParts,
                kAnimParts);
    std::printf("ticks run        %lld (cells committed per tick: %.0f)\n", (long long)ticks,
                double(hooks.Runs) / double(std::max<int64_t>(ticks - 1, 1)));
    std::printf("time per tick    mean %.1f us, median %.1f us, 99th percentile %.1f us\n", mean,
                perTick[perTick.size() / 2], perTick[perTick.size() * 99 / 100]);
    std::printf("budget           10000 us per tick (goal: under 1000 us); mean uses %.2f %% of it\n",
                mean / 100.0);
    delete root;
    return 0;
}
