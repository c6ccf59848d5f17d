// Time per frame of each page transition and of the image effects on full-HD rasters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imaging/AnimEffect.h"
#include "imaging/Effect.h"
#include "model/Image.h"

namespace {

// Each transition is drawn at a moving position between two noise pictures, and each image effect
// is applied to a fresh copy of a small picture. The benchmark arguments choose the case: mode and
// variant for a transition, a number from 0 to 4 for an effect.
constexpr int kW = 1920, kH = 1080;

TImg Filled(uint32_t seed) {
    TImg img(0, 0, kW, kH);
    uint32_t v = seed;
    // The alpha bits are set only in the pixel; v keeps its full 32 bits for the next step, so a
    // seed always gives the same picture.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.At(x, y) = (v = v * 1664525u + 1013904223u) | 0xFF000000u;
    return img;
}

void Transition(benchmark::State& state) {
    const int mode = int(state.range(0)), variant = int(state.range(1));
    const TImg original = Filled(1);
    TImg nxt = Filled(2);
    TImg cur(original);
    TAnimEffectDM dm;
    // Mode 2 with variant 5 gives 0x020504.
    const uint32_t word = uint32_t(mode) << 16 | uint32_t(variant) << 8 | 4;
    double x = 0.37;
    for (auto _ : state) {
        dm.DrawTransition(&cur, &nxt, word, x, nullptr);
        benchmark::DoNotOptimize(cur.Pixels);
        // The position climbs by 0.01 and returns to 0.1 once past 0.9, so the time covers many
        // stages of the transition rather than one.
        x = x > 0.9 ? 0.1 : x + 0.01;
    }
}

void Args(benchmark::internal::Benchmark* b) {
    for (int v = 0; v < 4; ++v) b->Args({1, v});
    for (int v = 0; v < 8; ++v) b->Args({2, v});
    for (int v = 0; v < 8; ++v) b->Args({3, v});
    for (int v = 0; v < 4; ++v) b->Args({4, v});
    b->Unit(benchmark::kMillisecond);
}

void EffectOn(benchmark::State& state) {
    const int which = int(state.range(0));
    TImg img(0, 0, 400, 200);
    // The filled rectangle leaves 50 pixels free on every side, more than the border of 3 or the
    // blur radius of 4.
    for (int y = 50; y < 150; ++y)
        for (int x = 50; x < 350; ++x) img.At(x, y) = 0xFF336699u;
    TEffect e;
    e.BorderOuter = 3;
    e.BlurRadius = 4;
    e.ColorMode = 2;
    e.ColorParams[1] = 30;
    e.WarpMode = 2;
    e.WarpParams[0] = 10;
    e.WarpParams[1] = 3;
    for (auto _ : state) {
        // The copy is inside the timed loop, so its cost is part of every effect's figure.
        TImg work(img);
        switch (which) {
        case 0: e.ApplyBorder(work); break;
        case 1: e.ApplyShadow(work); break;
        case 2: e.ApplyBlur(work); break;
        case 3: e.ApplyColor(work); break;
        default: e.ApplyWarp(work); break;
        }
        benchmark::DoNotOptimize(work.Pixels);
    }
}

}  // namespace

BENCHMARK(Transition)->Apply(Args);
BENCHMARK(EffectOn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
