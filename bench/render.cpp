// Rendering a 1920 x 1080 page holding 50 image parts (a third rotated, a third translucent,
// some magnified, a few clipped to a rotated group) through TObj::Draw. Prints milliseconds per
// frame: the first frame of the page (nothing kept from earlier frames), the steady frames after
// it (median and best), the first frame of a second page of 50 parts never drawn before, and
// frames in which every part turns a little (nothing can be kept from frame to frame); then the
// same page without rotations and while editing.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/Host.h"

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

uint64_t Hash(const TImg& img) {
    uint64_t h = 1469598103934665603ull;
    for (int64_t k = 0; k < int64_t(img.Width) * img.Height; ++k) {
        h ^= img.Pixels[k];
        h *= 1099511628211ull;
    }
    return h;
}

double DrawMs(TObj* root, TImg& img) {
    img.Fill(0xFFFFFFFFu);
    const auto t0 = std::chrono::steady_clock::now();
    TObj::Draw(root, root, &img, -1, 1, 1, false);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The first frame of page 0, then reps frames after it (every frame must give the first
// frame's pixels), then the first frame of page 1, then reps frames in which every image part
// on page 0 turns by a small angle. Prints the figures and returns the steady median.
double Frames(TObj* root, int reps, const char* label, bool turn) {
    TImg img(W, H);
    const double first = DrawMs(root, img);
    const uint64_t firstHash = Hash(img);
    std::vector<double> steady;
    bool same = true;
    for (int k = 0; k < reps; ++k) {
        steady.push_back(DrawMs(root, img));
        same = same && Hash(img) == firstHash;
    }
    const double median = Median(steady);
    std::printf("  %-33s: first %8.2f ms, steady median %7.2f ms, best %7.2f ms  (first / steady %.1f; pixels "
                "%016llx, every frame %s)\n",
                label, first, median, *std::min_element(steady.begin(), steady.end()), first / median,
                static_cast<unsigned long long>(firstHash), same ? "the same" : "NOT THE SAME");
    if (!turn) return median;
    root->PageIndex = 1;
    const double newPage = DrawMs(root, img);
    root->PageIndex = 0;
    std::printf("  %-33s: first frame of a new page %8.2f ms  (%.1f x the steady frame; goal <= 3)\n", "", newPage,
                newPage / median);
    std::vector<TObj*> parts;
    for (TObj* c : root->Children)
        if (c->Kind == okImage && TObj::FindPageEntry(c, 0)) parts.push_back(c);
        else if (c->Kind == okNone)
            for (TObj* g : c->Children) parts.push_back(g);
    std::vector<double> turning;
    for (int k = 0; k < reps; ++k) {
        for (TObj* p : parts) p->Angle += 0.01;
        turning.push_back(DrawMs(root, img));
    }
    const double t = Median(turning);
    std::printf("  %-33s: %zu parts turning every frame, median %7.2f ms  (goal <= 5 ms: %s)\n", "", parts.size(), t,
                t <= 5.0 ? "met" : "not met");
    return median;
}

} // namespace

static int Reps = 10;
int main(int argc, char** argv) {
    if (argc > 1) Reps = std::max(1, std::atoi(argv[1]));
    // bench_render N editing: the editing rows only (for profiling).
    const bool editingOnly = argc > 2 && std::string(argv[2]) == "editing";
    InstallImageObjKind();
    if (editingOnly) {
        auto edit = BuildPage(true);
        Frames(edit.get(), Reps, "editing (clip at half alpha)", false);
        return 0;
    }
    App().IsRunning = 1;
    auto full = BuildPage(true);
    auto flat = BuildPage(false);
    std::printf("render 1920x1080, %d image parts (goal: <= 5 ms rotated, <= 8 ms editing)\n", Parts);
    Frames(full.get(), Reps, "rotated + translucent + clipped", true);
    Frames(flat.get(), Reps, "no rotation", false);
    App().IsRunning = 0;
    auto edit = BuildPage(true);
    Frames(edit.get(), Reps, "editing (clip at half alpha)", false);
    return 0;
}
