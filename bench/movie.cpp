// The timed exports of a running board: 10 s of a 1280 x 720 board whose page turns every second
// with a blending transition, stepped offline through the run engine and written as a raw AVI
// and as an animated GIF. Beside them, in the same run, ffmpeg encodes the same frames (the
// AVI's frames, taken out as image files beforehand) with the same codec: raw BGR24 into AVI,
// and a GIF with one palette for all frames. Two boards: smooth gradients with a little noise on
// every pixel (the hardest case for a GIF encoder) and board-like pages (white, strokes in a few
// colours, text and a small photograph). Prints, as medians of interleaved rounds with their
// range, each time in seconds and whether ours is within ffmpeg's, and beside the times the size
// of each file and the GIFs' PSNR against the frames they were made from (the AVI is lossless).
// ffmpeg is used here only.
// Usage: bench_movie [avi|gif|all] [rounds]
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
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

// A page as a teacher's board looks: white, a few strokes of pen colours, a line of text and a
// small photograph-like picture, different on every page.
TImg BoardPicture(int k) {
    QImage q(W, H, QImage::Format_ARGB32);
    q.fill(Qt::white);
    {
        QPainter p(&q);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor pens[] = {Qt::black, QColor(220, 30, 30), QColor(30, 60, 200), QColor(20, 140, 40)};
        for (int s = 0; s < 12; ++s) {
            QPainterPath path;
            path.moveTo(60 + (s * 97 + k * 41) % 1100, 80 + (s * 53 + k * 29) % 560);
            for (int t = 1; t < 8; ++t)
                path.lineTo(60 + (s * 97 + k * 41 + t * 35) % 1150, 80 + (s * 53 + k * 29 + t * t * 7) % 600);
            p.setPen(QPen(pens[(s + k) % 4], 3 + s % 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
        QFont f;
        f.setPixelSize(40);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(80, 660, QString("Page %1: y = %2x + 3").arg(k + 1).arg(k + 2));
    }
    TImg img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.At(x, y) = q.pixel(x, y) | 0xFF000000u;
    // The photograph: 240 x 160 of smooth gradients in the top right corner.
    for (int y = 20; y < 180; ++y)
        for (int x = W - 260; x < W - 20; ++x) {
            const int r = std::clamp(int(128 + 100 * std::sin((x + k * 13) * 0.03)), 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos((y + k * 7) * 0.04)), 0, 255);
            img.At(x, y) = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t((x + y) & 255);
        }
    return img;
}

// The average PSNR in dB of the frames of `movie` against the frames `pattern` they were made
// from, as ffmpeg's psnr filter measures it in RGB; -1 when it could not be measured.
double Psnr(const std::string& movie, const std::string& pattern) {
    const std::string cmd = "ffmpeg -v info -nostats -i " + movie + " -framerate " + std::to_string(Fps) + " -i " +
                            pattern +
                            " -lavfi \"[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr\" -f null - 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    char line[1024];
    double psnr = -1;
    while (std::fgets(line, sizeof line, f))
        if (const char* a = std::strstr(line, "average:")) psnr = a[8] == 'i' ? 99.0 : std::atof(a + 8);
    pclose(f);
    return psnr;
}

void Row(const char* what, const std::vector<double>& ours, const std::vector<double>& anchor) {
    const bench::TStat o = bench::Stat(ours), a = bench::Stat(anchor);
    if (anchor.empty() || a.Lo < 0) {
        std::printf("  %-30s ours %s s   ffmpeg: failed\n", what, bench::Text(o, "%.3f").c_str());
        return;
    }
    std::printf("  %-30s ours %s s   ffmpeg %s s   %s (%.2f x)\n", what, bench::Text(o, "%.3f").c_str(),
                bench::Text(a, "%.3f").c_str(), o.Median <= a.Median ? "met" : "NOT met",
                a.Median > 0 ? o.Median / a.Median : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    // bench_movie [avi|gif|all] [rounds]: rounds are interleaved with ffmpeg's and the median taken.
    const std::string which = argc > 1 ? argv[1] : "all";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool doAvi = which != "gif", doGif = which != "avi";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallImageObjKind();
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        std::printf("ffmpeg is not installed: no anchor\n");
        return 1;
    }
    bench::PrintLoad("at the start");
    const fs::path root = fs::temp_directory_path() / ("pictavo-bench-movie-" + std::to_string(getpid()));
    TSimMainF engine;
    std::printf("board %d x %d, %d pages of 1 s, blend transition, %d frames a second, medians of %d interleaved "
                "rounds (range)\n",
                W, H, Pages, Fps, rounds);
    for (const bool boardLike : {false, true}) {
        const fs::path dir = root / (boardLike ? "board" : "noise");
        fs::create_directories(dir);
        App().TempDir = dir.string();
        TObj board(nullptr, "Board", okImage);
        TObj::CreateKindData(&board);
        board.Width = W;
        board.Height = H;
        board.Pages.resize(Pages);
        for (int k = 0; k < Pages; ++k) {
            TImg picture = boardLike ? BoardPicture(k) : PagePicture(k);
            ImageObjData(&board)->StorePage(k, picture);
        }
        board.Settings.PageTime = 1000;
        board.Settings.AnimMode = 1;
        board.Settings.EffectWord = 4u << 16 | 16u; // blend into the next page over the page's time
        std::printf("%s pages:\n", boardLike ? "board-like (white, strokes, text, a small photograph)"
                                             : "gradients with noise on every pixel");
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
        std::printf("  frames: %d\n", frames);

        std::vector<double> avi, aviAnchor, gif, gifAnchor;
        for (int r = 0; r < rounds; ++r) {
            // Every other round the anchor goes first.
            const bool anchorFirst = r % 2 == 1;
            if (doAvi) {
                const std::string cmd = in + "-c:v rawvideo -pix_fmt bgr24 " + q + "/anchor.avi";
                if (anchorFirst) aviAnchor.push_back(Timed(cmd));
                avi.push_back(oursAvi());
                if (!anchorFirst) aviAnchor.push_back(Timed(cmd));
            }
            if (doGif) {
                const std::string cmd =
                    in + "-filter_complex \"split[a][b];[a]palettegen[p];[b][p]paletteuse\" -loop 0 " + q + "/anchor.gif";
                if (anchorFirst) gifAnchor.push_back(Timed(cmd));
                gif.push_back(oursGif());
                if (!anchorFirst) gifAnchor.push_back(Timed(cmd));
            }
        }
        std::error_code ec;
        auto size = [&](const char* name) { return (long long)fs::file_size(dir / name, ec); };
        if (doAvi) {
            Row("AVI (raw BGR24):", avi, aviAnchor);
            std::printf("  %-30s ours %lld bytes, ffmpeg %lld bytes (both lossless)\n", "", size("ours.avi"),
                        size("anchor.avi"));
        }
        if (doGif) {
            Row("animated GIF (one palette):", gif, gifAnchor);
            const std::string pattern = q + "/frame%04d.bmp";
            std::printf("  %-30s ours %lld bytes, PSNR %.1f dB; ffmpeg %lld bytes, PSNR %.1f dB\n", "",
                        size("ours.gif"), Psnr(q + "/ours.gif", pattern), size("anchor.gif"),
                        Psnr(q + "/anchor.gif", pattern));
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    bench::PrintLoad("at the end");
    return 0;
}
