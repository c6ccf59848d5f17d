// Brush stamps and lines on a 1920 x 1080 drawing layer, and the "DrawData." stream code of a
// full layer. Prints one table; figures are the best of several runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/BenchBoard.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {

// One benchmark board is carried through the whole run: the tools stamp and draw on its layer, a
// pen stroke is then composed with the board picture, and the layer is encoded, decoded, saved and
// loaded. The order matters, since the pixels left by the pens and markers become the "strokes"
// input of the stream test. Strokes and noise come from fixed seeds, so every run of the program
// works on the same data.
constexpr int W = 1920, H = 1080;

// The function runs reps + 1 times, the first time untimed, so it must bear repeating on the state
// it leaves behind. The smallest time is kept because interruptions by other work can only
// lengthen a run.
double BestSeconds(int reps, const std::function<void()>& fn) {
    fn(); // warm up
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// A wandering stroke of n mouse points, about 6 pixels apart, kept on the layer.
std::vector<std::pair<int, int>> Stroke(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<int, int>> pts;
    double x = W / 2.0, y = H / 2.0, a = 0;
    for (int i = 0; i < n; ++i) {
        // The direction changes by -0.30 to 0.30 radians a step. The cast to int comes before the
        // subtraction, which would wrap around in unsigned arithmetic for remainders below 30.
        a += (int(rng() % 61) - 30) * 0.01;
        // Points are held inside the layer, so at an edge neighbouring points can be closer than 6
        // pixels or even equal.
        x = std::clamp(x + 6 * std::cos(a), 0.0, W - 1.0);
        y = std::clamp(y + 6 * std::sin(a), 0.0, H - 1.0);
        pts.emplace_back(int(x), int(y));
    }
    return pts;
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    TBenchBoard board(W, H);
    TQVExeDM& dm = board.Dm;
    dm.PenColor[1] = 0x3366CC;

    std::printf("%-26s %8s %14s %16s\n", "brush (1920 x 1080 layer)", "radius", "stamps/s",
                "ms/1000-pt line");
    struct Tool {
        const char* name;
        int action;
        int type;
    };
    // The eraser stands last so that the layer still holds the ink of the other tools when it is
    // copied.
    const Tool tools[] = {
        {"pen 1", daPen0, 0},  {"pen 3", daPen0, 2},    {"pen 5", daPen0, 4},     {"pen 15", daPen0, 5},
        {"pen 25", daPen0, 6}, {"marker 5", daPen0, 7}, {"marker 25", daPen0, 9}, {"eraser 32", daEraser, 9},
    };
    const auto pts = Stroke(1000, 3);
    std::vector<uint8_t> inked; // the layer after the pens, before the eraser
    for (const Tool& t : tools) {
        // The eraser's type is kept in entry 0 and the pens' and markers' in entry 1. It is set
        // before SetupBrush, and the radius is read only after that call.
        dm.PenType[t.action == daEraser ? 0 : 1] = t.type;
        dm.SetupBrush(t.action);
        const int radius = int(std::lround(std::sqrt(double(dm.BrushRadiusSq))));
        const int stamps = 20000;
        double s = BestSeconds(5, [&] {
            // The centres stay within 100 to 1819 across and 100 to 979 down, at least 100 pixels
            // from each edge. At i = 250, for example, 1750 % 1720 = 30 gives x = 130.
            for (int i = 0; i < stamps; ++i)
                dm.StampBrush(100 + (i * 7) % (W - 200), 100 + (i * 13) % (H - 200));
        });
        double line = BestSeconds(5, [&] {
            // Every repetition starts with an empty marker mask, where there is one, instead of
            // the marks of the repetition before; the clearing counts towards the line's time.
            if (!dm.MarkerMask.empty()) std::fill(dm.MarkerMask.begin(), dm.MarkerMask.end(), 0);
            for (size_t i = 1; i < pts.size(); ++i)
                dm.StampLine(pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second);
        });
        std::printf("%-26s %8d %14.0f %16.3f\n", t.name, radius, stamps / s, line * 1000);
        // The copy is replaced after each pen and marker, so the last one holds what all of them
        // left on the layer, one byte a pixel.
        if (t.action != daEraser) inked.assign(dm.LayerPixels.begin(), dm.LayerPixels.begin() + W * H);
        dm.EndStroke();
    }

    // A pen stroke of 200 mouse moves: stamp the segment and compose the changed rectangle
    // (board image, layer) as the board's paint does.
    {
        dm.PenType[1] = 2;
        dm.SetupBrush(daPen0);
        // 201 points give 200 segments, the number the time is divided by below.
        const auto moves = Stroke(201, 11);
        TImg scene(0, 0, W, H);
        scene.Fill(0xFFF0F0F0);
        dm.UpdateBoardImage(&scene, TRect{0, 0, W, H}, W, H);
        double perMove = BestSeconds(5,
                                     [&] {
                                         for (size_t i = 1; i < moves.size(); ++i) {
                                             auto [x0, y0] = moves[i - 1];
                                             auto [x1, y1] = moves[i];
                                             dm.StampLine(x0, y0, x1, y1);
                                             // The rectangle covers both end points and the
                                             // brush's reach around them, with 1 added because
                                             // right and bottom are exclusive. With a reach of 3,
                                             // a move from (100, 50) to (106, 52) gives 97, 47,
                                             // 110, 56.
                                             const int m = dm.BrushReachX;
                                             TRect r{std::min(x0, x1) - m, std::min(y0, y1) - m,
                                                     std::max(x0, x1) + m + 1, std::max(y0, y1) + m + 1};
                                             TImg t = dm.ComposeBoardRect(r);
                                             if (t.IsEmpty()) std::printf("empty!\n");
                                         }
                                     }) /
                         double(moves.size() - 1);
        std::printf("\n%-26s %12.2f us per move (stamp + compose)\n", "pen 3 stroke, 200 moves",
                    perMove * 1e6);
    }

    // Stream code of a full layer: an inked page (strokes over a transparent board) and a
    // worst case of noise.
    TPFile file("");
    struct Layer {
        const char* name;
        std::vector<uint8_t> px;
    };
    std::vector<Layer> layers;
    layers.push_back({"strokes", inked});
    {
        std::mt19937 rng(5);
        // Setting bit 0x40 makes every byte at least 64 (5 becomes 69), so no noise pixel falls
        // under the limit below which the comparison further down expects 0.
        std::vector<uint8_t> noise(size_t(W) * H);
        for (auto& b : noise)
            b = uint8_t(rng() | 0x40);
        layers.push_back({"noise", std::move(noise)});
    }
    std::printf("\n%-26s %12s %14s %14s\n", "DrawData (1920 x 1080)", "stream KB", "encode ms", "decode ms");
    for (const Layer& l : layers) {
        TVFile s(file, "DrawData.0");
        double enc = BestSeconds(5, [&] { WriteDrawDataStream(s, l.px.data(), W, H); });
        // The size is read after the last encoding, and the decoding below reads that same stream.
        const int32_t size = s.Size();
        DrawRaster back;
        double dec = BestSeconds(5, [&] { back = ReadDrawDataStream(s); });
        bool same = back.Width == W && back.Height == H;
        // The sizes are compared first, so the loop never indexes a raster of other dimensions.
        // Values below 64 are expected back as 0, the others unchanged: 63 becomes 0 and 64 stays
        // 64. The loop ends at the first difference.
        for (size_t i = 0; same && i < l.px.size(); ++i)
            same = back.Pixels[i] == (l.px[i] < 64 ? 0 : l.px[i]);
        if (!same) std::printf("mismatch!\n");
        std::printf("%-26s %12.1f %14.3f %14.3f\n", l.name, size / 1024.0, enc * 1000, dec * 1000);
    }
    // The board's own load and save of the layer.
    dm.LayerModified = true;
    double save = BestSeconds(5, [&] {
        // The flag is raised before each save, so that no repetition finds the layer marked as
        // unmodified.
        dm.LayerModified = true;
        dm.SaveDrawLayer(0);
    });
    // This loads the page 0 layer that the saves above have written, so it has to follow them.
    double load = BestSeconds(5, [&] { dm.LoadDrawLayer(0); });
    std::printf("%-26s %12s %14.3f %14.3f\n", "board save / load", "", save * 1000, load * 1000);
    return 0;
}
