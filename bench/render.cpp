// Rendering a 1920 x 1080 page holding 50 image parts (a third rotated, a third translucent,
// some magnified, a few clipped to a rotated group) through TObj::Draw. The document is saved to
// a file and opened again, as a teacher opens it: its pages are read from the file when first
// drawn. First, as a teacher meets it, each round is a fresh process of this program that opens
// the document and draws its first frame, its steady frames and the first frame of a second
// page of 50 parts never drawn before (goal: each first frame at most 3 x the steady frame of
// the same process; medians of the rounds with their range). Then, in this process, the same
// openings again (a process that has already drawn is warm: those figures are printed for
// comparison, not judged), frames in which every part turns a little (nothing can be kept from
// frame to frame), the same page without rotations and while editing. Every frame's pixels are
// checked against a frame of the document as it was built in memory.
//   bench_render [frames] [fresh rounds]       bench_render N editing: the editing rows only
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchRounds.h"
#include "bench/FrameBench.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/Host.h"
#include "model/File.h"

namespace {

constexpr int W = 1920, H = 1080, Parts = 50;

void Place(TObj* child, double x, double y, int rate) {
    TPage& page = child->Parent->Pages[size_t(child->Parent->PageIndex)];
    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
    TPageEntry* e = TObj::FindPageEntry(child, child->Parent->PageIndex);
    if (!e) {
        page.Entries->push_back(std::make_unique<TPageEntry>());
        e = page.Entries->back().get();
        e->Child = child;
    }
    e->PosX = child->PosX = x;
    e->PosY = child->PosY = y;
    e->DrawRate = child->DrawRate = rate;
}

std::unique_ptr<TObj> BuildPage(bool rotations) {
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    TObj::FreeKindData(root.get());
    root->Kind = okNone;
    root->Width = W;
    root->Height = H;
    if (root->Pages.empty()) root->Pages.resize(1);
    auto* group = new TObj(root.get(), "G", okDraw);
    TObj::FreeKindData(group);
    group->Kind = okNone;
    group->Width = 500;
    group->Height = 400;
    group->Pages.resize(1);
    Place(group, 300, 100, 255);
    group->Angle = rotations ? 0.3 : 0.0;
    std::mt19937 rng(7);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Page 1 (the second) holds parts of its own, all on the board.
    root->Pages.resize(2);
    for (int k = 0; k < 2 * Parts; ++k) {
        const int page = k / Parts;
        root->PageIndex = page;
        TObj* parent = page == 0 && k % 10 == 9 ? group : root.get();
        auto* p = new TObj(parent, (page == 0 ? "P" : "Q") + std::to_string(k), okImage);
        const int w = r(120, 420), h = r(90, 320);
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        TImg img(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.At(x, y) = 0xFF000000u | uint32_t((x * 7) ^ (y * 13) ^ (k * 0x3F1F));
        ImageObjData(p)->StorePage(0, img);
        Place(p, r(-W / 2, W / 2), r(-H / 2, H / 2), k % 3 == 1 ? r(60, 200) : 255);
        if (rotations && k % 3 == 0) p->Angle = r(1, 60) * 0.05;
        if (k % 7 == 3) p->MagX = p->MagY = 1.5;
        p->Clip = parent == group;
    }
    root->PageIndex = 0;
    return root;
}

// Minor page faults of the process so far (fresh memory touched), and its processor time in
// milliseconds (all threads).
long Faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A document saved to a file of its own, and the pixels of a frame of it as it was built in
// memory (what every frame of the opened one must give).
struct TSaved {
    std::string Path;
    uint64_t Pixels = 0;
    TSaved(std::unique_ptr<TObj> built, const std::string& name) {
        TImg img(W, H);
        img.Fill(0xFFFFFFFFu);
        TObj::Draw(built.get(), built.get(), &img, -1, 1, 1, false);
        Pixels = Hash(img);
        // Named after the process as well: runs of the benchmark at the same time keep apart.
        Path = (std::filesystem::temp_directory_path() /
                ("pictavo-bench-render-" + name + "-" + std::to_string(getpid()) + ".qvd"))
                   .string();
        if (TObj::SaveToFile(built.get(), Path, false) != 0) {
            std::printf("saving %s failed\n", Path.c_str());
            std::exit(1);
        }
        built.reset();
        FileM().FlushAll();
    }
    ~TSaved() { std::filesystem::remove(Path); }
    std::unique_ptr<TObj> Open() const { return std::make_unique<TObj>(Path); }
};

// Profiling of the first frames only: with RENDER_PERF_CTL=ctl,ack (the fifos of perf record
// --control fifo:ctl,ack -D -1) the profile covers the first frames and nothing else.
void Profile(bool on) {
    static int ctl = -1, ack = -1;
    static bool read = false;
    if (!read) {
        read = true;
        if (const char* e = std::getenv("RENDER_PERF_CTL")) {
            const std::string names(e);
            const size_t comma = names.find(',');
            ctl = ::open(names.substr(0, comma).c_str(), O_WRONLY);
            if (comma != std::string::npos) ack = ::open(names.substr(comma + 1).c_str(), O_RDONLY);
        }
    }
    if (ctl < 0) return;
    const char* what = on ? "enable\n" : "disable\n";
    if (::write(ctl, what, std::strlen(what)) < 0) return;
    char buf[16];
    if (ack >= 0) (void)::read(ack, buf, sizeof buf);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds of: the document opened, the first frame of page 0, reps frames after it (the second
// frame, then the steady ones; every frame must give the built document's pixels), then the first frame of page 1 never drawn before.
// Then, on the last document opened, reps frames in which every image part on page 0 turns by a
// small angle. Prints medians over the rounds and returns the steady median.
double Frames(const TSaved& saved, int reps, const char* label, bool turn) {
    const int Rounds = std::getenv("RENDER_OPENINGS") ? std::max(1, std::atoi(std::getenv("RENDER_OPENINGS"))) : 9;
    TImg img(W, H);
    std::vector<double> firsts, seconds, steady, newPages;
    bool same = true;
    std::unique_ptr<TObj> root;
    for (int round = 0; round < Rounds; ++round) {
        root.reset();
        root = saved.Open();
        const long faults = Faults();
        const double cpu = CpuMs();
        Profile(true);
        firsts.push_back(DrawMs(root.get(), img));
        Profile(false);
        if (std::getenv("RENDER_VERBOSE"))
            std::printf("    opening %d: first %.2f ms (processor %.2f ms), page loads %llu, page faults %ld\n", round,
                        firsts.back(), CpuMs() - cpu, static_cast<unsigned long long>(FileM().PageLoads),
                        Faults() - faults);
        same = same && Hash(img) == saved.Pixels;
        for (int k = 0; k < reps; ++k) {
            (k == 0 ? seconds : steady).push_back(DrawMs(root.get(), img));
            same = same && Hash(img) == saved.Pixels;
        }
        if (turn) {
            root->PageIndex = 1;
            const long faults = Faults();
            const double cpu = CpuMs();
            Profile(true);
            newPages.push_back(DrawMs(root.get(), img));
            Profile(false);
            if (std::getenv("RENDER_VERBOSE")) {
                const long fresh = Faults() - faults;
                const double used = CpuMs() - cpu, again = DrawMs(root.get(), img);
                std::printf("    opening %d: new page %.2f ms (processor %.2f ms; its second frame %.2f ms), page "
                            "faults %ld\n",
                            round, newPages.back(), used, again, fresh);
            }
            root->PageIndex = 0;
        }
    }
    const double first = Median(firsts), second = Median(seconds), median = Median(steady);
    std::printf("  %-33s: first %8.2f ms, second %7.2f ms, steady median %7.2f ms, best %7.2f ms  (first / steady "
                "%.1f, warm process; pixels %016llx, every frame %s)\n",
                label, first, second, median, *std::min_element(steady.begin(), steady.end()), first / median,
                static_cast<unsigned long long>(saved.Pixels),
                same ? "the same as built" : "NOT THE SAME AS BUILT");
    if (!turn) return median;
    const double newPage = Median(newPages);
    std::printf("  %-33s: first frame of a new page %8.2f ms  (%.1f x the steady frame, warm process)\n", "",
                newPage, newPage / median);
    std::vector<TObj*> parts;
    for (TObj* c : root->Children)
        if (c->Kind == okImage && TObj::FindPageEntry(c, 0)) parts.push_back(c);
        else if (c->Kind == okNone)
            for (TObj* g : c->Children) parts.push_back(g);
    // One thread first, then the draw's thread pool, in interleaved rounds; beside them the
    // plain (unvectorised) span code on one thread, the anchor of the vector kernels. Every
    // frame turns every part from the frame before (nothing kept), and the ways draw the same
    // angles one round apart: way w of round k draws the angles numbered k + w, and every way
    // must give the same pixels for them. RENDER_WAYS (say "1") draws only those ways, for
    // profiling one of them.
    const char* waysEnv = std::getenv("RENDER_WAYS");
    const std::string ways = waysEnv ? waysEnv : "012";
    std::vector<double> base;
    for (TObj* p : parts) base.push_back(p->Angle);
    std::vector<double> turning[3];
    std::map<int, uint64_t> drawn;  // angles number -> pixels
    bool turnSame = true;
    const int turns = std::getenv("RENDER_TURNS") ? std::atoi(std::getenv("RENDER_TURNS")) : 3 * reps;
    for (int k = 0; k < turns; ++k) {
        for (int way = 0; way < 3; ++way) {
            if (ways.find(char('0' + way)) == std::string::npos) continue;
            SetTransformThreads(way == 1 ? 0 : 1);
            SetBilinearPath(way == 2 ? TBilinearPath::Scalar : TBilinearPath::Best);
            for (size_t n = 0; n < parts.size(); ++n) parts[n]->Angle = base[n] + 0.01 * (k + way + 1);
            turning[way].push_back(DrawMs(root.get(), img));
            const auto at = drawn.emplace(k + way, Hash(img)).first;
            turnSame = turnSame && at->second == Hash(img);
        }
    }
    SetTransformThreads(0);
    SetBilinearPath(TBilinearPath::Best);
    const double plain = turning[2].empty() ? 0 : Median(turning[2]);
    for (int way = 0; way < 2; ++way) {
        if (turning[way].empty()) continue;
        const double t = Median(turning[way]);
        std::printf("  %-33s: %zu parts turning every frame, %s median %7.2f ms  (plain span code on one thread "
                    "%.2f ms, %.2f x; goal <= 5 ms: %s)\n",
                    "", parts.size(), way == 0 ? "one thread:" : "threads:   ", t, plain, plain / t,
                    t <= 5.0 ? "met" : "not met");
    }
    std::printf("  %-33s: turning frames %s\n", "",
                turnSame ? "the same on every way" : "NOT THE SAME ON EVERY WAY");
    return median;
}

} // namespace

namespace {

// The fresh process: opens the document, draws its first frame, `reps` frames after it and the
// first frame of page 1, and prints "fresh first steady-median new-page hash faults processor"
// (the first frame's page faults and processor time). With RENDER_PERF_CTL the profile covers
// its first frame.
int FreshChild(const std::string& path, int reps) {
    InstallImageObjKind();
    App().IsRunning = 1;
    TImg img(W, H);
    const long faults = Faults();
    auto root = std::make_unique<TObj>(path);
    const double cpu = CpuMs();
    Profile(true);
    const double first = DrawMs(root.get(), img);
    Profile(false);
    const double firstCpu = CpuMs() - cpu;
    const long firstFaults = Faults() - faults;
    const uint64_t pixels = Hash(img);
    std::vector<double> steady;
    for (int k = 0; k < reps; ++k) steady.push_back(DrawMs(root.get(), img));
    root->PageIndex = 1;
    const double newPage = DrawMs(root.get(), img);
    std::printf("fresh %.4f %.4f %.4f %llu %ld %.4f\n", first, bench::Stat(steady).Median, newPage,
                static_cast<unsigned long long>(pixels), firstFaults, firstCpu);
    App().IsRunning = 0;
    return 0;
}

// Rounds of fresh processes opening the saved document.
void FreshRounds(const TSaved& saved, int reps, int rounds) {
    std::vector<double> first, steady, newPage, ratio, newRatio, faults, cpu;
    bool same = true;
    const std::string self = bench::SelfPath();
    for (int r = 0; r < rounds; ++r) {
        const std::string out = bench::RunFresh({self, "--fresh", saved.Path, std::to_string(reps)});
        // The hash is printed as an integer; read it as text so that no bit is lost.
        const std::vector<double> v = bench::Numbers(out, "fresh ");
        if (v.size() < 6) {
            std::printf("  a fresh process failed\n");
            return;
        }
        const size_t at = out.find("fresh ");
        std::istringstream line(out.substr(at + 6));
        double a, b, c;
        unsigned long long hash = 0;
        line >> a >> b >> c >> hash;
        same = same && hash == saved.Pixels;
        first.push_back(v[0]);
        steady.push_back(v[1]);
        newPage.push_back(v[2]);
        faults.push_back(v[4]);
        cpu.push_back(v[5]);
        ratio.push_back(v[0] / v[1]);
        newRatio.push_back(v[2] / v[1]);
    }
    const bench::TStat f = bench::Stat(first), s = bench::Stat(steady), n = bench::Stat(newPage),
                       fr = bench::Stat(ratio), nr = bench::Stat(newRatio);
    std::printf("  fresh process, %d rounds (medians, range):\n", rounds);
    std::printf("    first frame of the document %s ms, steady %s ms: %s x (goal <= 3: %s); page faults %s\n",
                bench::Text(f).c_str(), bench::Text(s).c_str(), bench::Text(fr, "%.1f").c_str(),
                fr.Median <= 3 ? "met" : "not met", bench::Text(bench::Stat(faults), "%.0f").c_str());
    std::printf("    processor time of the first frame (all threads) %s ms\n", bench::Text(bench::Stat(cpu)).c_str());
    std::printf("    first frame of a new page   %s ms: %s x the steady frame (goal <= 3: %s)\n",
                bench::Text(n).c_str(), bench::Text(nr, "%.1f").c_str(), nr.Median <= 3 ? "met" : "not met");
    std::printf("    first frames' pixels %s\n", same ? "the same as built" : "NOT THE SAME AS BUILT");
}

} // namespace

static int Reps = 10;
int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--fresh") return FreshChild(argv[2], std::max(2, std::atoi(argv[3])));
    if (argc > 1) Reps = std::max(2, std::atoi(argv[1]));
    const int freshRounds = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 9;
    // bench_render N editing: the editing rows only (for profiling).
    const bool editingOnly = argc > 2 && std::string(argv[2]) == "editing";
    InstallImageObjKind();
    if (editingOnly) {
        const TSaved edit(BuildPage(true), "editing");
        Frames(edit, Reps, "editing (clip at half alpha)", false);
        return 0;
    }
    bench::PrintLoad("at the start");
    App().IsRunning = 1;
    {
        const TSaved full(BuildPage(true), "rotated"), flat(BuildPage(false), "flat");
        std::printf("render 1920x1080, %d image parts of a document just opened (goal: first frame <= 3 x steady in "
                    "a fresh process, <= 5 ms turning)\n",
                    Parts);
        FreshRounds(full, Reps, freshRounds);
        std::printf("  in this process (warm; medians of 9 openings, not judged):\n");
        Frames(full, Reps, "rotated + translucent + clipped", true);
        Frames(flat, Reps, "no rotation", false);
    }
    App().IsRunning = 0;
    const TSaved edit(BuildPage(true), "editing");
    Frames(edit, Reps, "editing (clip at half alpha)", false);
    bench::PrintLoad("at the end");
    return 0;
}
