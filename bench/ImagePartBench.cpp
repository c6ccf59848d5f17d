// Time per frame of drawing a full-HD image part: plain placement, transformed placement (the
// same every frame, and turning a little every frame), and
// plain placement during each page transition (pages read from their streams every frame, as
// the update pass does). The first draw of a part just stored (nothing kept from an earlier
// frame), plain and transformed, beside the later frames. Also the one-time decode of a
// compressed page into its cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {

constexpr int kW = 1920, kH = 1080;

TImg Picture(uint32_t seed) {
    TImg img(0, 0, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img.At(x, y) =
                0xFF000000u | uint32_t((x * 255 / kW) << 16) | uint32_t((y * 255 / kH) << 8) | (seed & 255);
    return img;
}

struct TDoc {
    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TImageObjData* Data = nullptr;
    TDoc() {
        InstallImageObjKind();
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Img", okImage);
        Part->Width = kW;
        Part->Height = kH;
        Part->Pages.resize(2);
        Data = ImageObjData(Part);
        TImg a = Picture(1), b = Picture(200);
        Data->StorePage(0, a);
        Data->StorePage(1, b);
    }
};

ObjTransform Turned(double degrees = 10) {
    // Turned by 10 degrees (or as given) and magnified by 1.1: bilinear sampling.
    const double a = degrees * 3.14159265358979 / 180, s = 1.1;
    ObjTransform xf;
    const double c = std::cos(a), n = std::sin(a);
    xf.Fwd[0] = s * c, xf.Fwd[1] = -s * n, xf.Fwd[3] = s * n, xf.Fwd[4] = s * c;
    xf.Inv[0] = c / s, xf.Inv[1] = n / s, xf.Inv[3] = -n / s, xf.Inv[4] = c / s;
    return xf;
}

void DrawPlain(benchmark::State& state) {
    TDoc doc;
    TImg dest(-kW / 2, -kH / 2, kW - kW / 2, kH - kH / 2);
    for (auto _ : state) {
        doc.Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
        benchmark::DoNotOptimize(dest.Pixels);
    }
}

// One thread first (threads:1), then the draws' thread pool (threads:0).
void DrawTransformed(benchmark::State& state) {
    SetTransformThreads(int(state.range(0)));
    TDoc doc;
    TImg dest(-kW / 2, -kH / 2, kW - kW / 2, kH - kH / 2);
    const ObjTransform xf = Turned();
    for (auto _ : state) {
        doc.Data->Draw(dest, dest.Rect, xf, 255);
        benchmark::DoNotOptimize(dest.Pixels);
    }
    SetTransformThreads(0);
}

// The part turning a little every frame, so that nothing drawn can be kept from frame to frame:
// every pixel goes through the bilinear kernel. One thread first, then the thread pool.
void DrawTurning(benchmark::State& state) {
    SetTransformThreads(int(state.range(0)));
    TDoc doc;
    TImg dest(-kW / 2, -kH / 2, kW - kW / 2, kH - kH / 2);
    double degrees = 10;
    for (auto _ : state) {
        doc.Data->Draw(dest, dest.Rect, Turned(degrees), 255);
        benchmark::DoNotOptimize(dest.Pixels);
        degrees = degrees > 20 ? 10 : degrees + 0.5;
    }
    SetTransformThreads(0);
}

// The first draw of a part whose pages were just stored: a new part every iteration.
void FirstDraw(benchmark::State& state) {
    const bool turned = state.range(0) != 0;
    const ObjTransform xf = turned ? Turned() : ObjTransform{};
    TImg dest(-kW / 2, -kH / 2, kW - kW / 2, kH - kH / 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<TDoc>();
        state.ResumeTiming();
        doc->Data->Draw(dest, dest.Rect, xf, 255);
        benchmark::DoNotOptimize(dest.Pixels);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

void DrawTransition(benchmark::State& state) {
    TDoc doc;
    const int mode = int(state.range(0)), variant = int(state.range(1));
    doc.Part->Settings.EffectWord = uint32_t(mode) << 16 | uint32_t(variant) << 8 | 16u;
    TImg dest(-kW / 2, -kH / 2, kW - kW / 2, kH - kH / 2);
    double p = 0.37;
    for (auto _ : state) {
        doc.Part->PagePos = p;
        doc.Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
        benchmark::DoNotOptimize(dest.Pixels);
        p = p > 0.9 ? 0.1 : p + 0.01;
    }
    state.SetLabel("goal <= 5 ms a frame");
}

void TransitionArgs(benchmark::internal::Benchmark* b) {
    for (int v = 0; v < 4; ++v)
        b->Args({1, v});
    for (int v = 0; v < 8; ++v)
        b->Args({2, v});
    for (int v = 0; v < 8; ++v)
        b->Args({3, v});
    for (int v = 0; v < 4; ++v)
        b->Args({4, v});
}

void DecodeCompressedPage(benchmark::State& state) {
    TDoc doc;
    TImg a = Picture(7);
    {
        TVFile* page = doc.Data->PageFiles[0].get();
        page->Clear();
        SaveCompressed(a, *page, 80);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.Data->GetPageFile(0, false));
        state.PauseTiming();
        doc.Data->DropPageCache(-1);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(DrawPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawTransformed)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawTurning)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);
BENCHMARK(FirstDraw)->Arg(0)->Arg(1)->ArgName("turned")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawTransition)->Apply(TransitionArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCompressedPage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
