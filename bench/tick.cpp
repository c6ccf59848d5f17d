// Time of one run-engine tick on boards of 100, 1,000 and 10,000 parts with compiled scripts (the
// boards of the compile benchmark, ScriptBoard.h):
//   self-contained  every part has "v #= @simtime + 1; w = v * 2;": every tick runs each part's
//                   @simtime statement in the interpreter, commits every part's v and runs its
//                   listener (the statement that writes w)
//   references      half the parts are top-level, each with one child; top-level part i has
//                   "v #= @simtime + i; w = @<next sibling>@v + C@c;" and its child
//                   "c = @@v * 2;": every tick commits each top-level part's v, which its
//                   previous sibling and its child listen to, and the child's c, which its
//                   parent listens to
// One part in ten plays its two pages (500 ms each). Prints the time per tick beside the goals
// (10,000 parts: 2 ms), with the page faults and context switches of all the row's ticks (the
// tick itself allocates nothing once running, so a long tail without them comes from other work
// on the machine). Then one tick of 1,000 parts that animate their pages, each moving a
// child between two places.
//
// The scripts, the listener runs and the engine's own work (tick accounting, listener lists,
// changed-value queue, page animation with the part tree's layout, yield) are the real ones.
// Last, the 10,000-part self-contained row with the program's own start-up installs (its part
// kinds and services, app/ProgramKinds.h) beside the row without them: rounds of one program run
// each, the two kinds of round interleaved, the medians of their 10th percentiles and medians
// compared (the installs may cost at most 5 %: nobody listens to the change stream at start).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ProgramKinds.h"
#include "bench/ScriptBoard.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "shell/SimMain.h"

namespace {

// A clock that moves only when the bench moves it: each loop call sees 10 ms, one tick.
class TBenchClock : public TRunClock {
  public:
    uint32_t Now = 0;
    uint32_t Tick() override { return Now; }
    void Sleep(uint32_t) override {}
    void LocalTime(int32_t& t, int32_t& d) override { t = 120000, d = 20261214; }
};

struct TRow {
    int parts;
    TScriptRefs refs;
    double goalUs; // 0: no goal for this row
};

// Page faults and context switches while the ticks ran: a tick that allocates or waits shows
// here; a long tail without them is other work on the machine.
struct TTickUsage {
    long faults = 0, switches = 0;
};

// Starts the run of root with the parts playing their pages, then times ticks of the engine
// (one per loop call on the bench clock): the time of each tick in microseconds.
std::vector<double> TimeTicks(TSimMainF& engine, TBenchClock& clock, TObj* root,
                              const std::vector<TObj*>& playing, int ticks, TTickUsage* usage = nullptr) {
    engine.StartRun(root, true);
    for (TObj* p : playing)
        engine.PlayObj(p, 0, 0);
    engine.SimMainLoopTimerTimer(); // resync
    std::vector<double> perTick;
    perTick.reserve(size_t(ticks));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int i = 0; i < ticks; ++i) {
        clock.Now += 10;
        const auto t0 = std::chrono::steady_clock::now();
        engine.RunStep();
        const auto t1 = std::chrono::steady_clock::now();
        perTick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    getrusage(RUSAGE_SELF, &after);
    if (usage) {
        usage->faults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        usage->switches = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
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

// One round of the installs comparison: this program run again on the 10,000-part
// self-contained row, with the program's installs or without; its 10th percentile and median
// (microseconds), false when the round failed.
bool InstallsRound(const char* self, bool installs, int ticks, double& p10, double& median) {
    int out[2];
    if (pipe(out) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string t = std::to_string(ticks);
        execl(self, self, "10000", t.c_str(), "0", installs ? "program" : "plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // The row's line: "self-contained 10000 <mean> <p10> <median> ...".
    const size_t at = text.find("self-contained ");
    double mean = 0;
    return at != std::string::npos &&
           std::sscanf(text.c_str() + at, "self-contained %*d %lf %lf %lf", &mean, &p10, &median) == 3;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void CompareInstalls(const char* self, int ticks) {
    constexpr int kRounds = 7;
    std::vector<double> p10[2], median[2];
    for (int round = 0; round < kRounds; ++round)
        for (int installs : {round % 2, 1 - round % 2}) {
            double a = 0, b = 0;
            if (!InstallsRound(self, installs != 0, ticks, a, b)) {
                std::printf("installs round failed\n");
                return;
            }
            p10[installs].push_back(a);
            median[installs].push_back(b);
        }
    std::printf("\nrun-engine tick, 10000 parts self-contained: the program's start-up installs beside none "
                "(%d interleaved rounds each, medians)\n",
                kRounds);
    std::printf("%-22s %10s %10s\n", "installs", "p10 us", "median us");
    const char* names[2] = {"none", "program's (app/)"};
    for (int k : {0, 1})
        std::printf("%-22s %10.1f %10.1f\n", names[k], Median(p10[k]), Median(median[k]));
    const double ratio = Median(p10[1]) / std::max(Median(p10[0]), 1e-9);
    std::printf("with installs / without (p10): %.3f (goal: at most 1.05)%s\n", ratio,
                ratio <= 1.05 ? ", goal met" : ", goal not met");
}

} // namespace

int main(int argc, char** argv) {
    // For profiling: "bench_tick N [T] [R] [program|plain]" runs the rows of N parts only, T ticks
    // (default 2000), only self-contained scripts (R = 0) or only references (R = 1), with the
    // program's start-up installs (program) or without (plain; the default).
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    const int kTicks = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
    const int onlyRefs = argc > 3 ? std::atoi(argv[3]) : -1;
    const bool programInstalls = argc > 4 && std::string(argv[4]) == "program";
    if (programInstalls)
        InstallProgramKinds();
    else
        InstallScriptServices();
    std::printf("change stream listeners at start: %s\n", App().Changes.HasListeners() ? "some" : "none");
    std::printf(
        "run-engine tick: real compiled scripts and listeners, one part in ten animates its pages; %d "
        "ticks per row\n",
        kTicks);
    std::printf("%-15s %8s %10s %10s %10s %10s %10s %7s %7s  %s\n", "scripts", "parts", "mean us", "p10 us",
                "median us", "p99 us", "goal us", "faults", "switch", "check");
    for (const TRow row : {TRow{100, TScriptRefs::None, 0}, TRow{1000, TScriptRefs::None, 300},
                           TRow{10000, TScriptRefs::None, 2000}, TRow{100, TScriptRefs::Next, 0},
                           TRow{1000, TScriptRefs::Next, 300}, TRow{10000, TScriptRefs::Next, 2000}}) {
        if (only && row.parts != only) continue;
        if (onlyRefs >= 0 && (row.refs != TScriptRefs::None) != (onlyRefs != 0)) continue;
        TBenchClock clock;
        TSimMainF engine(&clock);
        auto root = MakeScriptBoard(row.parts, row.refs, "v #= @simtime + ");
        std::vector<TObj*> animated;
        for (size_t i = 0; i < root->Children.size(); ++i) {
            TObj* p = root->Children[i];
            TObj::AddToParentPage(root.get(), p); // on the board's page, as in a document
            if (i % 10 == 0) animated.push_back(p);
        }
        for (TObj* p : animated) {
            p->Pages.resize(2);
            p->Settings.PageTime = 500;
        }
        ProgF().BuildTree(root.get(), true);
        if (!root->MsgList.empty()) {
            std::printf("did not compile: %s\n", root->MsgList[0].Text.c_str());
            return 1;
        }

        TTickUsage usage;
        std::vector<double> perTick = TimeTicks(engine, clock, root.get(), animated, kTicks, &usage);
        const int64_t ticks = SimState().SimTime;
        // Each part's v holds @simtime of the last tick's start plus one (self-contained) or plus
        // its number, and the values that read it follow.
        bool ok = ScriptValuesRight(root.get(), row.refs);
        if (row.refs == TScriptRefs::None) {
            ok = ok && ScriptNum(root->Children.back(), "v") == double(ticks);
        } else {
            const size_t lastTop = root->Children.size() - 1;
            ok = ok && ScriptNum(root->Children[lastTop], "v") == double(ticks - 1) + double(lastTop) &&
                 ScriptNum(root->Children[lastTop]->Children[0], "c") ==
                     2 * ScriptNum(root->Children[lastTop], "v");
        }
        engine.StopRun(true, true);

        std::sort(perTick.begin(), perTick.end());
        double sum = 0;
        for (double t : perTick)
            sum += t;
        const double mean = sum / double(perTick.size());
        char goal[32] = "-";
        if (row.goalUs > 0) std::snprintf(goal, sizeof goal, "%.0f", row.goalUs);
        // The 10th percentile shows the tick's own cost best when other work shares the machine.
        std::printf("%-15s %8d %10.1f %10.1f %10.1f %10.1f %10s %7ld %7ld  %s%s\n",
                    row.refs == TScriptRefs::None ? "self-contained" : "references", row.parts, mean,
                    perTick[perTick.size() / 10], perTick[perTick.size() / 2],
                    perTick[perTick.size() * 99 / 100], goal, usage.faults, usage.switches,
                    ok ? "values follow @simtime" : "WRONG VALUES",
                    row.goalUs <= 0 ? "" : (mean < row.goalUs ? ", goal met" : ", goal not met"));
    }
    std::printf("budget: 10000 us per tick\n");
    if (!only) {
        TBenchClock clock;
        BenchAnimatingParts(clock);
        CompareInstalls("/proc/self/exe", kTicks);
    }
    return 0;
}
