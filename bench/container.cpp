// Container figures: opening a document of many streams (directory only, pages read lazily),
// an in-place save after changing one small stream, and a full save of the same document.
// Then the same with a real document: a part tree of image parts made here, opened, changed in
// one part and quick-saved (document icon, part tree and in-place write), beside a full save;
// then, on the document opened again, where the quick save straight after opening spends its
// time (each step as the save runs it).
// Usage: bench_container [megabytes streams [tree-megabytes parts]]
//        (defaults 20 2000 200 2000: the raw streams small, the document 200 MB in 2,000 parts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <cmath>
#include <random>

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
    FileM().FlushAll();
    auto t = Clock::now();
    TObj doc(path);
    std::printf("open document (part tree)   %9.2f ms\n", Ms(t));
    TObj* part = TObj::FindChild(&doc, "P" + std::to_string(parts / 2));
    if (!part) return;
    // A change to one part, as an edit leaves it (the part and its ancestors marked changed).
    auto change = [&] {
        TObj::SetPosX(part, part->PosX + 3);
        TObj::SetModified(part, kAllChanged);
    };
    change();
    t = Clock::now();
    int r = TObj::SaveToFile(&doc, "", true);
    const double cold = Ms(t);
    // The main window shows the document after opening it: one frame of the board.
    TImg screen(1920, 1080);
    t = Clock::now();
    TObj::Draw(&doc, &doc, &screen, -1, 1, 1, false);
    const double shown = Ms(t);
    // The saves after the first frame, each after a change of its own. The first of them is
    // what the user waits for; the best of several shows the disk's part.
    auto runs = [&](int n, auto save, int& result, double& first) {
        double b = 1e300;
        for (int k = 0; k < n; ++k) {
            change();
            t = Clock::now();
            const int rk = save();
            const double ms = Ms(t);
            if (k == 0) first = ms;
            if (k == 0 || rk != 0) result = rk;
            b = std::min(b, ms);
        }
        return b;
    };
    int r1 = 0, r2 = 0;
    double quickFirst = 0, fullFirst = 0;
    const double quickBest = runs(5, [&] { return TObj::SaveToFile(&doc, "", true); }, r1, quickFirst);
    const double fullBest = runs(2, [&] { return TObj::SaveToFile(&doc, dir + "/tree-full.qvd", false); }, r2, fullFirst);
    std::printf("quick save, one part changed %8.2f ms  (result %d; straight after opening, nothing drawn)\n", cold, r);
    std::printf("first frame of the board    %9.2f ms\n", shown);
    std::printf("quick save, one part changed %8.2f ms  (result %d; the first after the first frame, best of 5 %.2f ms)\n",
                quickFirst, r1, quickBest);
    std::printf("full save of the same       %9.2f ms  (result %d; the first, best of 2 %.2f ms)\n", fullFirst, r2,
                fullBest);
    const double afterOpen = 100.0 * cold / fullFirst, afterFrame = 100.0 * quickFirst / fullFirst;
    std::printf("quick / full                %8.2f %% straight after opening (goal <= 5 %%: %s)\n", afterOpen,
                afterOpen <= 5.0 ? "met" : "not met");
    std::printf("quick / full                %8.2f %% after the first frame (goal <= 5 %%: %s)\n", afterFrame,
                afterFrame <= 5.0 ? "met" : "not met");
}

// The steps of a quick save straight after opening, timed one by one on the document opened
// anew: the document icon (every part drawn at icon scale, its pixels read from the file), the
// part tree stream, and the in-place write with its two syncs to disk.
void QuickSaveSteps(const std::string& dir, int parts) {
    const std::string path = dir + "/tree.qvd";
    FileM().FlushAll();
    TObj doc(path);
    TObj* part = TObj::FindChild(&doc, "P" + std::to_string(parts / 2));
    if (!part || !doc.Container) return;
    TObj::SetPosX(part, part->PosX + 3);
    TObj::SetModified(part, kAllChanged);
    const uint64_t loads = FileM().PageLoads;
    auto t = Clock::now();
    TImg icon(32, 32);
    TObj::DrawIcon(&doc, &icon, false);
    doc.Container->SetIconImage(icon);
    const double iconMs = Ms(t);
    const uint64_t iconLoads = FileM().PageLoads - loads;
    t = Clock::now();
    const bool tree = SaveSteps::WriteTreeStream(&doc, TObj::NumberObjects(&doc, 0));
    const double treeMs = Ms(t);
    static Clock::time_point steps[4];
    InPlaceSaveSyncHook = [](int step) { steps[step] = Clock::now(); };
    t = Clock::now();
    const int r = tree ? SaveContainerInPlace(*doc.Container) : -1;
    const double writeMs = Ms(t);
    InPlaceSaveSyncHook = nullptr;
    auto between = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf("quick save after opening, by step: icon %.2f ms (%llu cache pages loaded), part tree %.2f ms, "
                "in-place write %.2f ms (result %d; syncs %.2f + %.2f ms)\n",
                iconMs, static_cast<unsigned long long>(iconLoads), treeMs, writeMs, r, between(steps[0], steps[1]),
                between(steps[2], steps[3]));
    TObj::SetModified(&doc, 0);
}
} // namespace

int main(int argc, char** argv) {
    int mb = argc > 1 ? std::atoi(argv[1]) : 20;
    int streams = argc > 2 ? std::atoi(argv[2]) : 2000;
    int treeMb = argc > 3 ? std::atoi(argv[3]) : 200;
    int treeParts = argc > 4 ? std::atoi(argv[4]) : 2000;
    if (mb <= 0) mb = 20;
    if (streams <= 0) streams = 2000;
    if (treeMb <= 0) treeMb = 200;
    if (treeParts <= 0) treeParts = 2000;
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
    QuickSaveSteps(dir, treeParts);
    std::filesystem::remove_all(dir);
    return 0;
}
