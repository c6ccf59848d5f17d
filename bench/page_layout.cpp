// Page layout and geometry costs: tweening a page step with n children (each with entries on
// both pages and event handlers that do nothing), and view rectangles with their transforms of
// rotated parts two levels down.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/Obj.h"
#include "model/ObjGeometry.h"

namespace {

void BM_LayoutTween(benchmark::State& state) {
    const int n = int(state.range(0));
    TObj root(nullptr, "root", okExe);
    root.Pages.resize(2);
    for (int k = 0; k < n; ++k) {
        TObj* c = new TObj(&root, "c" + std::to_string(k), okExe);
        auto e = std::make_unique<TPageEntry>();
        e->Child = c;
        e->PosX = 100 + k;
        e->Angle = 1;
        e->DrawRate = 10;
        root.Pages[1].Entries = root.Pages[1].Entries ? std::move(root.Pages[1].Entries)
                                                      : std::make_unique<TPageEntryList>();
        root.Pages[1].Entries->push_back(std::move(e));
        c->EventTable.push_back({2, c, 0});
    }
    double f = 0;
    for (auto _ : state) {
        f += 0.001;
        if (f >= 1) f -= 1;
        TObj::SetPageNo(&root, f);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LayoutTween)->Arg(10)->Arg(100)->Arg(1000);

void BM_ViewRectWithTransform(benchmark::State& state) {
    TObj root(nullptr, "root", okExe);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(a, "b", okExe);
    a->Angle = 0.3;
    a->MagX = 1.5;
    b->Angle = -0.7;
    b->PosX = 20;
    ObjTransform t;
    for (auto _ : state) {
        TRect r = TObj::GetViewRect(b, &root, 1.25, 1.25, &t);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_ViewRectWithTransform);

} // namespace

BENCHMARK_MAIN();
