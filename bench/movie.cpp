// The timed exports of a running board: 10 s of a 1280 x 720 board whose page turns every second
// with a blending transition, stepped offline through the run engine and written as a raw AVI
// and as an animated GIF. Beside them, in the same run, ffmpeg encodes the same frames (the
// AVI's frames, taken out as image files beforehand) with the same codec: raw BGR24 into AVI,
// and a GIF with one palette for all frames. Prints each time in seconds and whether ours is
// within ffmpeg's. ffmpeg is used here only.
// Usage: bench_movie [avi|gif|all] [rounds]
#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/SaveAvi.h"
#include "export/SaveGif.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/SimMain.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 1280, H = 720, Pages = 10, Fps = 10;

// A picture of smooth gradients with a little noise, different on every page (so that a GIF
// frame is never empty and the palette has work to do).
TImg PagePicture(int k) {
    TImg img(W, H);
    uint32_t seed = 2166136261u ^ uint32_t(k);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 29) - 4;
            const int r = std::clamp(int(128 + 100 * std::sin((x + k * 97) * 0.007)) + n, 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos((y + k * 31) * 0.011)) + n, 0, 255);
            const int b = std::clamp((x / 5 + y / 3 + k * 25) % 256 + n, 0, 255);
            img.At(x, y) = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    return img;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs a shell command; its wall time in seconds, or -1 when it failed.
double Timed(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double s = Seconds(std::chrono::steady_clock::now() - t0);
    return rc == 0 ? s : -1.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

void Row(const char* what, double ours, double anchor) {
    if (anchor < 0) {
        std::printf("%-34s ours %7.3f s   ffmpeg: failed\n", what, ours);
        return;
    }
    std::printf("%-34s ours %7.3f s   ffmpeg %7.3f s   %s (%.2f x)\n", what, ours, anchor,
                ours <= anchor ? "met" : "NOT met", anchor > 0 ? ours / anchor : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    // bench_movie [avi|gif|all] [rounds]: rounds are interleaved with ffmpeg's and the median taken.
    const std::string which = argc > 1 ? argv[1] : "all";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool doAvi = which != "gif", doGif = which != "avi";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallImageObjKind();
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        std::printf("ffmpeg is not installed: no anchor\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("pictavo-bench-movie-" + std::to_string(getpid()));
    fs::create_directories(dir);
    App().TempDir = dir.string();

    TSimMainF engine;
    TObj board(nullptr, "Board", okImage);
    TObj::CreateKindData(&board);
    board.Width = W;
    board.Height = H;
    board.Pages.resize(Pages);
    for (int k = 0; k < Pages; ++k) {
        TImg picture = PagePicture(k);
        ImageObjData(&board)->StorePage(k, picture);
    }
    board.Settings.PageTime = 1000;
    board.Settings.AnimMode = 1;
    board.Settings.EffectWord = 4u << 16 | 16u; // blend into the next page over the page's time

    std::printf("board %d x %d, %d pages of 1 s, blend transition, %d frames a second, median of %d rounds\n", W, H,
                Pages, Fps, rounds);
    const std::string q = "'" + dir.string() + "'";
    const std::string in = "ffmpeg -v error -y -framerate " + std::to_string(Fps) + " -i " + q + "/frame%04d.bmp ";
    // One export from page 0: its time in seconds, or -1 when it failed.
    auto timed = [&](const std::function<bool(bool& cancelled)>& save) {
        bool cancelled = false;
        TObj::SetPageNo(&board, 0);
        const auto t0 = std::chrono::steady_clock::now();
        return save(cancelled) ? Seconds(std::chrono::steady_clock::now() - t0) : -1.0;
    };
    auto oursAvi = [&] {
        TAviOptions ao;
        ao.Fps = Fps;
        ao.Codec = acRaw;
        return timed([&](bool& cancelled) { return SaveAvi(&board, (dir / "ours").string(), W, H, ao, cancelled); });
    };
    auto oursGif = [&] {
        TGifOptions go;
        go.Fps = Fps;
        go.Transparent = false;
        return timed([&](bool& cancelled) {
            return SaveAnimatedGif(&board, (dir / "ours.gif").string(), true, W, H, go, cancelled);
        });
    };
    // The frames as image files (not timed), taken out of our AVI: the anchors encode the same.
    if (oursAvi() < 0) {
        std::printf("the AVI export failed\n");
        return 1;
    }
    if (std::system(("ffmpeg -v error -y -i " + q + "/ours.avi " + q + "/frame%04d.bmp").c_str()) != 0) {
        std::printf("the frames could not be taken out of the AVI\n");
        return 1;
    }
    int frames = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".bmp") ++frames;
    std::printf("frames: %d\n", frames);

    std::vector<double> avi, aviAnchor, gif, gifAnchor;
    for (int r = 0; r < rounds; ++r) {
        if (doAvi) {
            avi.push_back(oursAvi());
            aviAnchor.push_back(Timed(in + "-c:v rawvideo -pix_fmt bgr24 " + q + "/anchor.avi"));
        }
        if (doGif) {
            gif.push_back(oursGif());
            gifAnchor.push_back(
                Timed(in + "-filter_complex \"split[a][b];[a]palettegen[p];[b][p]paletteuse\" -loop 0 " + q + "/anchor.gif"));
        }
    }
    if (doAvi) Row("AVI (raw BGR24):", Median(avi), Median(aviAnchor));
    if (doGif) Row("animated GIF (one palette):", Median(gif), Median(gifAnchor));
    std::error_code ec;
    auto size = [&](const char* name) { return (long long)fs::file_size(dir / name, ec); };
    std::printf("sizes: ours.avi %lld, anchor.avi %lld, ours.gif %lld, anchor.gif %lld bytes\n", size("ours.avi"),
                size("anchor.avi"), size("ours.gif"), size("anchor.gif"));
    fs::remove_all(dir, ec);
    return 0;
}
