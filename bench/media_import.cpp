// The media import of a movie: a generated 10 s 640 x 480 movie (30 frames a second, MPEG-4)
// with a 44,100 Hz stereo sound imported at 10 frames a second into an image part with its
// sound part, the whole way the dialog's import button takes; beside ffmpeg extracting the same
// frames (one every 0.1 s) to image files in the same run, as BMP and as PNG files. Each of our
// imports is the first of a fresh process (as a teacher meets it: the program started, the file
// imported), timed from the process's start to its end like ffmpeg's; rounds alternate the three
// and the medians are printed with their range.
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

#include "bench/BenchRounds.h"
#include "imaging/ImageObjData.h"
#include "model/File.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/sound/SoundObjData.h"
#include "shell/DShowF.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The fresh process: imports the movie once and prints "pages N".
int ImportChild(int argc, char** argv, const std::string& movie) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallImageObjKind();
    InstallSoundObjKind();
    SetDShowAnswer([](TDShowF& f) {
        f.FpsScrollBar->setValue(10);
        f.OkBtnClick();
    });
    TDShowF form;
    std::unique_ptr<TObj> part(form.ImportFile(movie, nullptr));
    std::printf("pages %zu\n", part ? part->Pages.size() : size_t(0));
    std::fprintf(stderr, "cache: %llu pages loaded, %llu written\n", (unsigned long long)FileM().PageLoads,
                 (unsigned long long)FileM().PageWrites);
    return part ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--import") return ImportChild(argc, argv, argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::PrintLoad("at the start");
    char tmpl[] = "/tmp/pictavo-media-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string movie = dir + "/movie.avi";
    if (!Shell("ffmpeg -y -f lavfi -i testsrc=size=640x480:rate=30:duration=10 -f lavfi "
               "-i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 -c:v mpeg4 -q:v 4 -c:a pcm_s16le " + movie)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    const std::string self = bench::SelfPath();
    std::vector<double> ours, bmp, png;
    size_t pages = 0;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so that a busy moment of the machine touches all three alike.
        auto t0 = Clock::now();
        const std::vector<double> v = bench::Numbers(bench::RunFresh({self, "--import", movie}), "pages ");
        if (v.empty()) {
            std::fprintf(stderr, "the import failed\n");
            return 1;
        }
        pages = size_t(v[0]);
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
    for (std::vector<double>* v : {&ours, &bmp, &png})
        for (double& x : *v) x *= 1000;
    const bench::TStat o = bench::Stat(ours), b = bench::Stat(bmp), p = bench::Stat(png);
    std::printf("media import, 10 s 640x480 movie with sound at 10 frames a second (%zu pages), medians of %d "
                "interleaved rounds (range), each a fresh process\n",
                pages, rounds);
    std::printf("  import (pages + sound part)   %s ms\n", bench::Text(o, "%.1f").c_str());
    std::printf("  ffmpeg frames to BMP files    %s ms   ratio %.2f (goal <= 1.5: %s)\n", bench::Text(b, "%.1f").c_str(),
                o.Median / b.Median, o.Median <= 1.5 * b.Median ? "met" : "not met");
    std::printf("  ffmpeg frames to PNG files    %s ms   ratio %.2f\n", bench::Text(p, "%.1f").c_str(),
                o.Median / p.Median);
    fs::remove_all(dir);
    bench::PrintLoad("at the end");
    return 0;
}
