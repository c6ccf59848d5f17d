// Recording playback against the real run engine: a board of 100 parts that each run the
// compiled script "v #= @simtime + 1;" every tick, and a recording part on it holding 10,000
// events over 2,500 recorded ticks (seven in ten whole values of a cell, two in ten clicks on a
// part, one in ten board drawings of ten pixels). Prints the time per tick without playback, with
// playback at 100 % and at 200 %, and the cost playback adds beside the goal (50 us per tick).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "shell/SimMain.h"

namespace {

constexpr int kEvents = 10000;
constexpr int kTicks = 2500;
constexpr double kGoalUs = 50;

// A clock that moves only when the bench moves it: each loop call sees 10 ms, one tick.
class TBenchClock : public TRunClock {
  public:
    uint32_t Now = 0;
    uint32_t Tick() override { return Now; }
    void Sleep(uint32_t) override {}
    void LocalTime(int32_t& t, int32_t& d) override { t = 120000, d = 20261214; }
};

// A board of 800 x 600 whose drawing layer playback draws on.
struct TBenchBoard : TBoardServices {
    static constexpr int32_t W = 800, H = 600;
    TObj* Board = nullptr;
    std::vector<uint8_t> Layer = std::vector<uint8_t>(size_t(W) * H, 0);
    bool Exists() override { return true; }
    TObj* BoardObj() override { return Board; }
    uint8_t* DrawLayer(int32_t& width, int32_t& height, int32_t& page) override {
        width = W;
        height = H;
        page = 0;
        return Layer.data();
    }
};

struct TStats {
    double Mean = 0, Median = 0, P99 = 0;
};

TStats Measure(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    TStats s;
    for (double x : v) s.Mean += x;
    s.Mean /= double(v.size());
    s.Median = v[v.size() / 2];
    s.P99 = v[v.size() * 99 / 100];
    return s;
}

// The 10,000 events: value, click and drawing events, four to a recorded tick.
void FillRecording(TRecObjData& r, TObj* root, TObj* target, TValData* cell) {
    r.EventList.clear();
    r.Payloads.clear();
    r.EventList.reserve(kEvents + 1);
    for (int i = 0; i < kEvents; ++i) {
        const int wait = i % 4 == 0 ? 1 : 0;
        const int kind = i % 10;
        if (kind < 7) {
            r.EventList.push_back({TRecTarget::OfCell(cell, target), RecCode::Make(true, wait, 0, 0), r.EncodeNumber(i)});
        } else if (kind < 9) {
            r.EventList.push_back({TRecTarget::OfPart(target), RecCode::Make(false, wait, RecCode::NoPage, svMouseClick),
                                   r.EncodeNumber(1)});
        } else {
            // Ten pixels of a stroke, a row further down each time.
            auto p = std::make_unique<TRecArrayData>();
            p->Kind = rakBoard;
            const int32_t start = (i / 10 % TBenchBoard::H) * TBenchBoard::W + 100;
            p->Ranges = {0, 4, start + 4, start + 14};
            p->Bytes = {TBenchBoard::W & 0xFF, TBenchBoard::W >> 8, TBenchBoard::H & 0xFF, TBenchBoard::H >> 8};
            p->Bytes.insert(p->Bytes.end(), 10, uint8_t(0xC3));
            r.EventList.push_back({TRecTarget::OfPart(root), RecCode::Make(false, wait, 0, RecCode::BoardDrawing),
                                   RecValue::Make(rvPayload, uint32_t(r.Payloads.size()))});
            r.Payloads.push_back(std::move(p));
        }
    }
    r.EventList.push_back({TRecTarget(), 0, 1});
    r.ScriptText = "bench";
}

// Times kTicks ticks of the running engine (one per loop call on the bench clock), in us.
std::vector<double> TimeTicks(TSimMainF& engine, TBenchClock& clock) {
    std::vector<double> perTick;
    perTick.reserve(kTicks);
    for (int i = 0; i < kTicks; ++i) {
        clock.Now += 10;
        const auto t0 = std::chrono::steady_clock::now();
        engine.RunStep();
        const auto t1 = std::chrono::steady_clock::now();
        perTick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return perTick;
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    InstallScriptServices();
    InstallRecObjKind();
    TBenchBoard board;
    InstallBoard(&board);
    TBenchClock clock;
    TSimMainF engine(&clock);
    auto root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    for (int i = 0; i < 100; ++i) {
        auto* p = new TObj(root.get(), "P" + std::to_string(i), okDraw);
        TObj::AddToParentPage(root.get(), p);
        p->ScriptSource = "v #= @simtime + 1;";
    }
    auto* target = new TObj(root.get(), "T", okDraw);
    TObj::AddToParentPage(root.get(), target);
    target->ScriptSource = "rv = 0;";
    auto* rec = new TObj(root.get(), "Rec", okRec);
    TObj::AddToParentPage(root.get(), rec);
    ProgF().BuildTree(root.get(), true);
    if (!root->MsgList.empty()) {
        std::printf("did not compile: %s\n", root->MsgList[0].Text.c_str());
        return 1;
    }
    const int n = ProgF().FindValEntry(target, "rv");
    TValData* cell = n >= 0 ? TValTable(target->ValTable).Cell(n) : nullptr;
    if (!cell) {
        std::printf("no cell rv\n");
        return 1;
    }
    board.Board = root.get();
    App().BoardMode = 1;
    engine.StartRun(root.get(), true);
    engine.SimMainLoopTimerTimer(); // resync
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());

    std::printf("recording playback on the run engine: 100 parts running \"v #= @simtime + 1;\" each tick;\n"
                "a recording of %d events (7/10 values, 2/10 clicks, 1/10 drawings of 10 pixels) over %d\n"
                "recorded ticks; %d engine ticks per row\n\n",
                kEvents, kEvents / 4, kTicks);
    std::printf("%-22s %10s %10s %10s %10s\n", "row", "mean us", "median us", "p99 us", "events");
    const TStats base = Measure(TimeTicks(engine, clock));
    std::printf("%-22s %10.1f %10.1f %10.1f %10d\n", "no playback", base.Mean, base.Median, base.P99, 0);
    double worst = 0;
    for (const auto& [label, angle] : {std::pair<const char*, double>{"playback at 100 %", 0.0},
                                       std::pair<const char*, double>{"playback at 200 %", 3.14159265358979323846}}) {
        FillRecording(*r, root.get(), target, cell);
        rec->Angle = angle;
        r->RecState = rsPlaying;
        r->StartPlayback();
        const TStats s = Measure(TimeTicks(engine, clock));
        const int played = r->PlayingFlag ? r->NextEvent : kEvents;
        r->StopPlayback();
        r->RecState = rsRecorded;
        std::printf("%-22s %10.1f %10.1f %10.1f %10d\n", label, s.Mean, s.Median, s.P99, played);
        worst = std::max(worst, s.Mean - base.Mean);
    }
    std::printf("\ncost of playback per tick (mean, worst row): %.1f us; goal at most %.0f us: %s\n", worst, kGoalUs,
                worst <= kGoalUs ? "met" : "NOT met");
    engine.StopRun(true, true);
    App().BoardMode = 0;
    InstallBoard(nullptr);
    return 0;
}
