// The bucket's click fill on a 1920 x 1080 layer: an empty board (one span per row), and a
// maze of short walls (many short spans). Each figure is the whole click: the span fill, the
// two-pixel growth and the final write, the best of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "bench/BenchRounds.h"
#include "board/BucketFill.h"
#include "bench/BenchBoard.h"
#include "board/QVExe.h"
#include "model/Kind.h"
#include "model/Obj.h"

namespace {

constexpr int W = 1920, H = 1080;

double BestSeconds(int reps, const std::function<void()>& before, const std::function<void()>& fn) {
    before();
    fn(); // warm up
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        before();
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Walls of ink 1 pixel wide on a grid of 8-pixel cells, each wall with a random gap, so that
// the open area stays connected through many short spans.
std::vector<uint8_t> Maze() {
    std::vector<uint8_t> px(size_t(W) * H, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((x % 8 == 7 && rng() % 4 != 0) || (y % 8 == 7 && rng() % 4 != 0)) px[size_t(y) * W + x] = 0xC0;
    return px;
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    TBenchBoard board(W, H);
    TQVExeDM& dm = board.Dm;
    dm.BrushColor = 0xC3;
    dm.FillColor32 = 0xFFFF0000;
    const std::vector<uint8_t> empty(dm.LayerPixels.size(), 0);
    std::vector<uint8_t> maze = Maze();
    maze.resize(dm.LayerPixels.size(), 0);

    std::printf("%-34s %10s %14s\n", "bucket click (1920 x 1080 layer)", "ms", "Mpixels/s");
    struct Case {
        const char* name;
        const std::vector<uint8_t>* layer;
    };
    for (const Case& c : {Case{"empty board", &empty}, Case{"maze (8-pixel cells)", &maze}}) {
        int64_t filled = 0;
        const double s = BestSeconds(
            10, [&] { dm.LayerPixels = *c.layer; },
            [&] {
                const TRect dirty = BucketClickFill(dm, 3, 3);
                filled = RectWidth(dirty) * RectHeight(dirty);
            });
        int64_t red = 0;
        for (int64_t i = 0; i < int64_t(W) * H; ++i) red += dm.LayerPixels[size_t(i)] == 0xC3;
        std::printf("%-34s %10.2f %14.1f   (%lld pixels filled, dirty box %lld)\n", c.name, s * 1e3,
                    double(red) / s / 1e6, static_cast<long long>(red), static_cast<long long>(filled));
    }
    std::printf("goal: under 10 ms for the empty board\n");
    return 0;
}
