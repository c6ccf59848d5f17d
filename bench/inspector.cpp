// The part information window on a document of 10,000 parts, offscreen:
//  - open: the window made, set on a part and shown with everything filled in;
//  - follow: the window taking the next focus part, as when the run engine moves the focus.
// Two shapes of document: 10,000 parts side by side under the root (the name list then holds
// every one of them), and 100 groups of 100 parts. Figures are the best of several runs and
// the mean; the goal is 20 ms each.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "inspector/HintEdit.h"
#include "model/Host.h"
#include "model/Obj.h"

namespace {

constexpr int kParts = 10000, kRuns = 5, kFollows = 200;
constexpr double kGoalMs = 20;

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Measure(const char* shape, TObj* root, const std::vector<TObj*>& parts) {
    SimState().RootObj = root;
    double bestOpen = 1e9, sumOpen = 0;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        THintEditF* w = CreateHintEditF();
        w->SetObj(parts[parts.size() / 2]);
        w->show();
        w->RefreshAll();
        const double ms = Ms(std::chrono::steady_clock::now() - t0);
        bestOpen = std::min(bestOpen, ms);
        sumOpen += ms;
        DestroyHintEditF();
    }
    THintEditF* w = CreateHintEditF();
    w->SetObj(parts[0]);
    w->show();
    w->RefreshAll();
    double bestFollow = 1e9, worstFollow = 0, sumFollow = 0;
    for (int k = 1; k <= kFollows; ++k) {
        TObj* next = parts[size_t(k * 4973) % parts.size()];
        const auto t0 = std::chrono::steady_clock::now();
        w->ShowObjAtLine(next, -1, -1);
        const double ms = Ms(std::chrono::steady_clock::now() - t0);
        bestFollow = std::min(bestFollow, ms);
        worstFollow = std::max(worstFollow, ms);
        sumFollow += ms;
    }
    DestroyHintEditF();
    std::printf("%-22s open   best %7.2f ms  mean %7.2f ms  (goal %.0f ms)\n", shape, bestOpen, sumOpen / kRuns, kGoalMs);
    std::printf("%-22s follow best %7.2f ms  mean %7.2f ms  worst %7.2f ms  (goal %.0f ms)\n", shape, bestFollow,
                sumFollow / kFollows, worstFollow, kGoalMs);
}

} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App().IsRunning = 1;
    SimState().RunActive = 1;
    {
        auto* root = new TObj(nullptr, "flat", okNone);
        std::vector<TObj*> parts;
        for (int i = 0; i < kParts; ++i) parts.push_back(new TObj(root, "p" + std::to_string(i), okNone));
        Measure("10000 side by side", root, parts);
        delete root;
    }
    {
        auto* root = new TObj(nullptr, "groups", okNone);
        std::vector<TObj*> parts;
        for (int g = 0; g < kParts / 100; ++g) {
            auto* group = new TObj(root, "g" + std::to_string(g), okNone);
            for (int i = 0; i < 100; ++i) parts.push_back(new TObj(group, "p" + std::to_string(i), okNone));
        }
        Measure("100 groups of 100", root, parts);
        delete root;
    }
    SimState().RootObj = nullptr;
    return 0;
}
