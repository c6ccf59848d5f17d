// A pen stroke on the board as the mouse draws it: 200 mouse moves over a 1920 x 1080 board with
// 20 parts; each move stamps its segment into the drawing layer and composes the changed client
// rectangle (scene, layer, tool buttons) onto a screen image. Prints the time per move; figures
// are the best of several strokes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "board/BoardTestSeam.h"
#include "board/QVExe.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

constexpr int W = 1920, H = 1080, kMoves = 200, kParts = 20;

// The window's image of its client area (what the main form keeps).
std::vector<uint32_t> gScreen(size_t(W) * H);

// The board paints into it through the board's test seam, as into the main window.
struct TScreenCopy : TBoardTestSeam {
    void PaintToScreen(const TImg& img, const TRect& r) override {
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const uint32_t* src = img.Row(y - r.Top);
            uint32_t* dst = gScreen.data() + size_t(y) * W + r.Left;
            for (int32_t x = 0; x < r.Right - r.Left; ++x)
                dst[x] = src[x] | 0xFF000000u;
        }
    }
};

// Mouse positions of a stroke: a wave across the board, about 8 pixels apart.
std::vector<std::pair<int, int>> Moves() {
    std::vector<std::pair<int, int>> pts;
    for (int i = 0; i <= kMoves; ++i) {
        const double t = double(i) / kMoves;
        pts.emplace_back(int(200 + t * 1500), int(540 + 300 * std::sin(t * 6.28 * 2)));
    }
    return pts;
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    TObj root(nullptr, "Board", okImage);
    root.Width = W;
    root.Height = H;
    root.Pages.resize(1);
    for (int i = 0; i < kParts; ++i) {
        auto* p = new TObj(&root, "part" + std::to_string(i), okImage);
        p->Width = 120;
        p->Height = 80;
        p->PosX = -800 + (i % 5) * 400;
        p->PosY = -400 + (i / 5) * 250;
    }
    TQVExeDM dm;
    dm.FBoardObj = &root;
    App().BoardMode = 1;
    dm.InitToolImages(&root);
    TScreenCopy screen;
    SetBoardTestSeam(&screen);
    // The scene the main form rendered: a grey board with the parts' rectangles.
    TImg scene(0, 0, W, H);
    scene.Fill(0xFFE0E0E0);
    for (int i = 0; i < kParts; ++i)
        scene.FillRect(TRect{100 + (i % 5) * 360, 100 + (i / 5) * 240, 220 + (i % 5) * 360, 180 + (i / 5) * 240},
                       0xFF3060A0);
    dm.UpdateBoardImage(&scene, TRect{0, 0, W, H}, W, H);
    dm.PaintPendingRect();
    if (dm.LayerWidth != W || dm.BoardImgWidth != W) {
        std::printf("board not made\n");
        SetBoardTestSeam(nullptr);
        return 1;
    }

    struct Tool {
        const char* name;
        int action;
        int type;
    };
    const Tool tools[] = {{"pen 3", daPen0, 2}, {"pen 25", daPen0, 6}, {"marker 15", daPen0, 8}, {"eraser 32", daEraser, 9}};
    const auto pts = Moves();
    std::printf("%-12s %10s %14s %14s\n", "tool", "radius", "us/move", "us/move (max)");
    for (const Tool& t : tools) {
        double best = 1e9, worstOfBest = 0;
        for (int rep = 0; rep < 7; ++rep) {
            dm.PenType[t.action == daEraser ? 0 : 1] = t.type;
            dm.PenColor[1] = 0x2050C0;
            dm.SetupBrush(t.action);
            double worst = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 1; i <= kMoves; ++i) {
                const auto m0 = std::chrono::steady_clock::now();
                const auto [x0, y0] = pts[size_t(i - 1)];
                const auto [x1, y1] = pts[size_t(i)];
                dm.StampLine(x0, y0, x1, y1);
                dm.LayerModified = true;
                // The changed rectangle: the segment's box grown by the brush's reach.
                const TRect r{std::min(x0, x1) - dm.BrushReachX, std::min(y0, y1) - dm.BrushReachY,
                              std::max(x0, x1) + dm.BrushReachX + 1, std::max(y0, y1) + dm.BrushReachY + 1};
                dm.PaintBoardRect(r, false);
                const double us =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m0).count();
                worst = std::max(worst, us);
            }
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kMoves;
            dm.EndStroke();
            if (us < best) {
                best = us;
                worstOfBest = worst;
            }
        }
        const int radius = int(std::lround(std::sqrt(double(dm.BrushRadiusSq))));
        std::printf("%-12s %10d %14.1f %14.1f\n", t.name, radius, best, worstOfBest);
    }
    SetBoardTestSeam(nullptr);
    return 0;
}
