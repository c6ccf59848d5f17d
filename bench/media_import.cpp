// The media import of a movie: a generated 10 s 640 x 480 movie (30 frames a second, MPEG-4)
// with a 44,100 Hz stereo sound imported at 10 frames a second into an image part with its
// sound part, the whole way the dialog's import button takes; beside ffmpeg extracting the same
// frames (one every 0.1 s) to image files in the same run, as BMP and as PNG files.
// Usage: bench_media_import [rounds]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QScrollBar>

#include "imaging/ImageObjData.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/sound/SoundObjData.h"
#include "shell/DShowF.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallImageObjKind();
    InstallSoundObjKind();
    char tmpl[] = "/tmp/pictavo-media-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string movie = dir + "/movie.avi";
    if (!Shell("ffmpeg -y -f lavfi -i testsrc=size=640x480:rate=30:duration=10 -f lavfi "
               "-i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 -c:v mpeg4 -q:v 4 -c:a pcm_s16le " + movie)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    SetDShowAnswer([](TDShowF& f) {
        f.FpsScrollBar->setValue(10);
        f.OkBtnClick();
    });
    std::vector<double> ours, bmp, png;
    size_t pages = 0;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so that a busy moment of the machine touches all three alike.
        auto t0 = Clock::now();
        {
            TDShowF form;
            std::unique_ptr<TObj> part(form.ImportFile(movie, nullptr));
            pages = part ? part->Pages.size() : 0;
        }
        ours.push_back(Seconds(t0));
        for (const char* ext : {"bmp", "png"}) {
            const std::string out = dir + "/" + ext;
            fs::remove_all(out);
            fs::create_directories(out);
            t0 = Clock::now();
            Shell("ffmpeg -y -i " + movie + " -vf fps=10 -an " + out + "/f%04d." + ext);
            (std::string(ext) == "bmp" ? bmp : png).push_back(Seconds(t0));
        }
    }
    SetDShowAnswer(nullptr);
    const double o = Median(ours), b = Median(bmp), p = Median(png);
    std::printf("media import, 10 s 640x480 movie with sound at 10 frames a second (%zu pages), median of %d rounds\n",
                pages, rounds);
    std::printf("  import (pages + sound part)   %8.1f ms\n", o * 1000);
    std::printf("  ffmpeg frames to BMP files    %8.1f ms   ratio %.2f (goal <= 1.5)\n", b * 1000, o / b);
    std::printf("  ffmpeg frames to PNG files    %8.1f ms   ratio %.2f\n", p * 1000, o / p);
    fs::remove_all(dir);
    return 0;
}
