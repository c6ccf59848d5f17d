// Container figures: opening a document of many streams (directory only, pages read lazily),
// an in-place save after changing one small stream, and a full save of the same document.
// Then the same with a real document, a part tree of image parts made here, in rounds: opened,
// quick-saved straight after opening (nothing drawn yet), drawn once as the board shows it,
// quick-saved again, and saved in full beside it (the anchor); each save after a change of one
// part. Then where each of the two quick saves spends its time, step by step as the save runs.
// Last, as a teacher meets them: the quick save straight after opening and the full save, each
// the only save of a fresh process, in interleaved rounds, of the start-up benchmark's document
// (50 photograph-like parts, made by startup_write_document beside this program) and of the
// 2,000-part document.
// Usage: bench_container [megabytes streams [tree-megabytes parts [rounds]]]
//        (defaults 20 2000 200 2000 5: the raw streams small, the document 200 MB in 2,000 parts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <cmath>
#include <random>

#include "bench/BenchRounds.h"
#include "imaging/ImageObjData.h"
#include "parts/figure/FigureObjData.h"
#include "model/File.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

// A document of `parts` image parts of raw pages, about `mb` megabytes of pixels in all, on a
// 1920 x 1080 board; a third of the parts turned, some magnified, one in ten translucent.
void TreeRows(const std::string& dir, int mb, int parts) {
    // The kinds of the parts, and the board's own, which the root part has in the program.
    InstallImageObjKind();
    InstallDrawObjKind();
    const std::string path = dir + "/tree.qvd";
    const int side = std::max(8, int(std::sqrt(double(mb) * 1048576.0 / parts / 4)));
    {
        TObj root(nullptr, "Doc", okDraw);
        root.Width = 1920;
        root.Height = 1080;
        std::mt19937 rng(11);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int k = 0; k < parts; ++k) {
            auto* p = new TObj(&root, "P" + std::to_string(k), okImage);
            p->Width = side;
            p->Height = side;
            TImg img(0, 0, side, side);
            uint32_t x = uint32_t(k) * 2654435761u + 7;
            for (int y = 0; y < side; ++y)
                for (int i = 0; i < side; ++i) {
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    img.Row(y)[i] = 0xFF000000u | (x & 0x3F3F3F) | uint32_t(i * 255 / side) << 16 | uint32_t(y * 255 / side);
                }
            ImageObjData(p)->StorePage(0, img);
            TObj::SetPosX(p, r(-900, 900));
            TObj::SetPosY(p, r(-500, 500));
            if (k % 3 == 0) p->Angle = r(1, 60) * 0.05;
            if (k % 7 == 3) p->MagX = p->MagY = 1.5;
            if (k % 10 == 5) p->DrawRate = 160;
        }
        auto t = Clock::now();
        if (TObj::SaveToFile(&root, path, false) != 0) {
            std::printf("tree document: first save failed\n");
            return;
        }
        std::printf("\ndocument of %d image parts (%d x %d raw pages, %lld MB), first save %.1f ms\n", parts, side,
                    side, static_cast<long long>(std::filesystem::file_size(path) >> 20), Ms(t));
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median (min-max)" of a figure over the rounds.
std::string Spread(const std::vector<double>& v, const char* unit = "ms") {
    char b[96];
    std::snprintf(b, sizeof b, "%8.2f %s (%.2f-%.2f)", Median(v), unit, *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return b;
}

// A change to one part, as an edit leaves it (the part and its ancestors marked changed).
void ChangeOnePart(TObj& doc, int parts) {
    TObj* part = TObj::FindChild(&doc, "P" + std::to_string(parts / 2));
    if (!part) return;
    TObj::SetPosX(part, part->PosX + 3);
    TObj::SetModified(part, kAllChanged);
}

// The quick save of one round, step by step as SaveToFile runs it: the document icon (every
// part drawn at icon scale, its pixels read from the file or the cache), the part tree stream,
// and the in-place write with its two syncs to disk.
struct TSteps {
    double Icon = 0, Tree = 0, Write = 0, DataSync = 0, HeaderSync = 0;
    int Result = 0;
};
TSteps QuickSaveSteps(TObj& doc, int parts) {
    TSteps out;
    ChangeOnePart(doc, parts);
    auto t = Clock::now();
    SaveSteps::FlushLiveState(&doc);
    SaveSteps::WriteDocIcon(&doc);
    out.Icon = Ms(t);
    t = Clock::now();
    const bool tree = SaveSteps::WriteTreeStream(&doc, TObj::NumberObjects(&doc, 0));
    out.Tree = Ms(t);
    static Clock::time_point steps[4];
    InPlaceSaveSyncHook = [](int step) { steps[step] = Clock::now(); };
    t = Clock::now();
    out.Result = tree ? SaveContainerInPlace(*doc.Container) : -1;
    out.Write = Ms(t);
    InPlaceSaveSyncHook = nullptr;
    auto between = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    out.DataSync = between(steps[0], steps[1]);
    out.HeaderSync = between(steps[2], steps[3]);
    TObj::SetModified(&doc, 0);
    return out;
}

// Rounds of: open the document, quick save straight after opening, the first frame of the
// board (as the main window shows it), the first quick save after it, a full save of the same;
// then rounds of the two quick saves step by step. Each a change of one part of its own.
void SaveRounds(const std::string& dir, int parts, int rounds) {
    const std::string path = dir + "/tree.qvd";
    std::vector<double> open, cold, frame, warm, full, coldPct, warmPct;
    int bad = 0;
    for (int k = 0; k < rounds; ++k) {
        FileM().FlushAll();
        auto t = Clock::now();
        TObj doc(path);
        open.push_back(Ms(t));
        ChangeOnePart(doc, parts);
        t = Clock::now();
        bad += TObj::SaveToFile(&doc, "", true) != 0;
        cold.push_back(Ms(t));
        TImg screen(1920, 1080);
        t = Clock::now();
        TObj::Draw(&doc, &doc, &screen, -1, 1, 1, false);
        frame.push_back(Ms(t));
        ChangeOnePart(doc, parts);
        t = Clock::now();
        bad += TObj::SaveToFile(&doc, "", true) != 0;
        warm.push_back(Ms(t));
        ChangeOnePart(doc, parts);
        t = Clock::now();
        bad += TObj::SaveToFile(&doc, dir + "/tree-full.qvd", false) != 0;
        full.push_back(Ms(t));
        coldPct.push_back(100.0 * cold.back() / full.back());
        warmPct.push_back(100.0 * warm.back() / full.back());
    }
    std::printf("%d rounds, median (min-max)%s\n", rounds, bad ? "  SAVES FAILED" : "");
    std::printf("open document (part tree)        %s\n", Spread(open).c_str());
    std::printf("quick save straight after opening %s\n", Spread(cold).c_str());
    std::printf("first frame of the board         %s\n", Spread(frame).c_str());
    std::printf("quick save after the first frame %s\n", Spread(warm).c_str());
    std::printf("full save of the same (anchor)   %s\n", Spread(full).c_str());
    std::printf("quick / full straight after opening %s   goal <= 5 %%: %s\n", Spread(coldPct, "%").c_str(),
                Median(coldPct) <= 5.0 ? "met" : "not met");
    std::printf("quick / full after the first frame  %s   goal <= 5 %%: %s\n", Spread(warmPct, "%").c_str(),
                Median(warmPct) <= 5.0 ? "met" : "not met");
    // The steps, in interleaved rounds: both quick saves, and the one straight after opening
    // once more with the pixels its icon samples asked of the system ahead, as for a file the
    // system does not hold in its cache (this one it holds: it was just written).
    struct TMode {
        const char* Name;
        bool DrawFirst, ReadAhead;
        std::vector<double> Icon, Tree, Write, DataSync, HeaderSync;
    } modes[] = {{"straight after opening", false, false, {}, {}, {}, {}, {}},
                 {"straight after opening, icon pixels read ahead", false, true, {}, {}, {}, {}, {}},
                 {"after the first frame", true, false, {}, {}, {}, {}, {}}};
    for (int k = 0; k < rounds; ++k)
        for (TMode& mode : modes) {
            FileM().FlushAll();
            TObj doc(path);
            if (mode.DrawFirst) {
                // As in the rounds: the quick save after opening, then the frame.
                ChangeOnePart(doc, parts);
                bad += TObj::SaveToFile(&doc, "", true) != 0;
                TImg screen(1920, 1080);
                TObj::Draw(&doc, &doc, &screen, -1, 1, 1, false);
            }
            IconReadAheadWhenCached = mode.ReadAhead;
            const TSteps s = QuickSaveSteps(doc, parts);
            IconReadAheadWhenCached = false;
            bad += s.Result != 0;
            mode.Icon.push_back(s.Icon);
            mode.Tree.push_back(s.Tree);
            mode.Write.push_back(s.Write);
            mode.DataSync.push_back(s.DataSync);
            mode.HeaderSync.push_back(s.HeaderSync);
        }
    for (const TMode& m : modes)
        std::printf("quick save %s, by step (medians): icon %.2f ms, part tree %.2f ms, in-place write %.2f ms "
                    "(syncs %.2f + %.2f ms)\n",
                    m.Name, Median(m.Icon), Median(m.Tree), Median(m.Write), Median(m.DataSync), Median(m.HeaderSync));
    if (bad) std::printf("SAVES FAILED\n");
}
// The fresh process: opens the document, changes one part and saves it once, quickly into its
// own file or in full into another, and prints "save MS" (the save alone).
int SaveChild(const std::string& mode, const std::string& path) {
    InstallImageObjKind();
    InstallDrawObjKind();
    App().TempDir = std::filesystem::path(path).parent_path().string();
    TObj doc(path);
    ChangeOnePart(doc, int(doc.Children.size()));
    if (mode == "--quick-steps") {
        const uint64_t loads = FileM().PageLoads, writes = FileM().PageWrites;
        const TSteps s = QuickSaveSteps(doc, int(doc.Children.size()));
        if (s.Result != 0) return 1;
        std::printf("steps %.3f %.3f %.3f %llu %llu\n", s.Icon, s.Tree, s.Write,
                    static_cast<unsigned long long>(FileM().PageLoads - loads),
                    static_cast<unsigned long long>(FileM().PageWrites - writes));
        return 0;
    }
    const bool quick = mode == "--quick";
    const auto t = Clock::now();
    const int rc = TObj::SaveToFile(&doc, quick ? "" : path + ".full", quick);
    const double ms = Ms(t);
    if (rc != 0) return 1;
    std::printf("save %.3f\n", ms);
    return 0;
}

// Rounds of the two saves of the document, each in a fresh process (the quick one on a fresh
// copy, so that every round saves the same file), alternating which goes first.
void FreshSaveRounds(const std::string& label, const std::string& document, int rounds) {
    const std::string self = bench::SelfPath();
    const std::string copy = document + ".copy";
    std::vector<double> quick, full, pct, steps[5];
    int bad = 0;
    for (int r = 0; r < rounds; ++r) {
        double q = -1, f = -1;
        for (int k = 0; k < 2; ++k) {
            const bool doQuick = (k + r) % 2 == 0;
            if (doQuick) std::filesystem::copy_file(document, copy, std::filesystem::copy_options::overwrite_existing);
            // What earlier saves left for the disk goes first: a save's syncs wait only for its own.
            sync();
            const std::vector<double> v =
                bench::Numbers(bench::RunFresh({self, doQuick ? "--quick" : "--full", doQuick ? copy : document}), "save ");
            if (v.empty()) {
                ++bad;
                continue;
            }
            (doQuick ? q : f) = v[0];
        }
        std::filesystem::copy_file(document, copy, std::filesystem::copy_options::overwrite_existing);
        sync();
        const std::vector<double> s = bench::Numbers(bench::RunFresh({self, "--quick-steps", copy}), "steps ");
        if (s.size() == 5)
            for (size_t k = 0; k < 5; ++k) steps[k].push_back(s[k]);
        if (q < 0 || f < 0) continue;
        quick.push_back(q);
        full.push_back(f);
        pct.push_back(100.0 * q / f);
    }
    std::printf("\n%s, %zu rounds, each save the only one of a fresh process, median (range)%s\n", label.c_str(),
                quick.size(), bad ? "  SAVES FAILED" : "");
    if (quick.empty()) return;
    std::printf("  quick save straight after opening %s ms\n", bench::Text(bench::Stat(quick)).c_str());
    std::printf("  full save (anchor)                %s ms\n", bench::Text(bench::Stat(full)).c_str());
    const bench::TStat p = bench::Stat(pct);
    std::printf("  quick / full                      %s %%   goal <= 5 %%: %s\n", bench::Text(p).c_str(),
                p.Median <= 5.0 ? "met" : "not met");
    if (!steps[0].empty())
        std::printf("  the quick save by step, a third fresh process a round: icon %s ms, part tree %s ms, "
                    "in-place write %s ms; cache pages read %.0f, written %.0f\n",
                    bench::Text(bench::Stat(steps[0])).c_str(), bench::Text(bench::Stat(steps[1])).c_str(),
                    bench::Text(bench::Stat(steps[2])).c_str(), bench::Stat(steps[3]).Median,
                    bench::Stat(steps[4]).Median);
    bench::PrintLoad("after these rounds");
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && (std::string(argv[1]) == "--quick" || std::string(argv[1]) == "--full" ||
                     std::string(argv[1]) == "--quick-steps"))
        return SaveChild(argv[1], argv[2]);
    const bench::TLoadLines loadLines;
    int mb = argc > 1 ? std::atoi(argv[1]) : 20;
    int streams = argc > 2 ? std::atoi(argv[2]) : 2000;
    int treeMb = argc > 3 ? std::atoi(argv[3]) : 200;
    int treeParts = argc > 4 ? std::atoi(argv[4]) : 2000;
    if (mb <= 0) mb = 20;
    if (streams <= 0) streams = 2000;
    if (treeMb <= 0) treeMb = 200;
    if (treeParts <= 0) treeParts = 2000;
    int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
    if (rounds <= 0) rounds = 5;
    char tmpl[] = "/tmp/pictavo-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    App().TempDir = dir + "/tmp";
    std::string path = dir + "/doc.qvd";
    const int64_t per = static_cast<int64_t>(mb) * 1048576 / streams;
    std::vector<uint8_t> data(static_cast<size_t>(per));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    {
        TPFile f("");
        for (int i = 0; i < streams; ++i) {
            TVFile v(f, "Root/Part" + std::to_string(i) + "!0");
            v.Write(data.data(), static_cast<int32_t>(data.size()));
        }
        auto t = Clock::now();
        if (SaveContainer(f, path, true, 0, 0) != 0) return 1;
        std::printf("built %d MB in %d streams, first full save %.1f ms\n", mb, streams, Ms(t));
    }
    FileM().FlushAll();

    uint64_t loads = FileM().PageLoads;
    auto t = Clock::now();
    TPFile* f = NewPFile(path);
    double open = Ms(t);
    std::printf("open (directory only)       %9.2f ms  (%zu streams, %llu pages loaded)\n", open,
                f->StreamNames().size(), static_cast<unsigned long long>(FileM().PageLoads - loads));
    {
        TVFile v(*f, "Root/Part7!0");
        v.Seek(10);
        v.WriteInt(12345);
    }
    t = Clock::now();
    int32_t r = SaveContainerInPlace(*f);
    std::printf("in-place save, one change   %9.2f ms  (result %d)\n", Ms(t), r);
    {
        TVFile v(*f, "Root/Part8!0");
        v.WriteInt(1);
    }
    t = Clock::now();
    r = SaveContainer(*f, path, true, 0, 0);
    std::printf("full save of the same       %9.2f ms  (result %d)\n", Ms(t), r);
    delete f;
    TreeRows(dir, treeMb, treeParts);
    SaveRounds(dir, treeParts, rounds);
    // The start-up benchmark's document, written by its own program beside this one.
    const std::string writer = std::filesystem::path(bench::SelfPath()).parent_path() / "startup_write_document";
    const std::string photos = dir + "/parts50.bhn";
    if (std::system(("'" + writer + "' '" + photos + "'").c_str()) == 0)
        FreshSaveRounds("start-up document (50 photograph-like parts)", photos, rounds);
    else
        std::printf("\nstart-up document: %s did not write it\n", writer.c_str());
    FreshSaveRounds("document of " + std::to_string(treeParts) + " image parts", dir + "/tree.qvd", rounds);
    std::filesystem::remove_all(dir);
    return 0;
}
