// Rendering a 1920 x 1080 page holding 50 image parts (a third rotated, a third translucent,
// some magnified, a few clipped to a rotated group) through TObj::Draw. Prints milliseconds per
// frame, best of several runs, for the whole page and for the same page without rotations.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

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
    for (int k = 0; k < Parts; ++k) {
        TObj* parent = k % 10 == 9 ? group : root.get();
        auto* p = new TObj(parent, "P" + std::to_string(k), okImage);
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

// Best time of reps frames after a first one; every frame must give the first frame's pixels
// (the first is drawn before anything is kept for the next frames).
double BestMs(TObj* root, int reps, const char* label) {
    TImg img(W, H);
    double best = 1e9;
    uint64_t first = 0;
    bool same = true;
    for (int k = 0; k <= reps; ++k) {
        img.Fill(0xFFFFFFFFu);
        const auto t0 = std::chrono::steady_clock::now();
        TObj::Draw(root, root, &img, -1, 1, 1, false);
        const auto t1 = std::chrono::steady_clock::now();
        if (k > 0) best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        const uint64_t h = Hash(img);
        if (k == 0) first = h;
        same = same && h == first;
    }
    std::printf("  %-33s: %8.2f ms/frame  (pixels %016llx, every frame %s)\n", label, best,
                static_cast<unsigned long long>(first), same ? "the same" : "NOT THE SAME");
    return best;
}

} // namespace

static int Reps = 10;
int main(int argc, char** argv) {
    if (argc > 1) Reps = std::max(1, std::atoi(argv[1]));
    InstallImageObjKind();
    App().IsRunning = 1;
    auto full = BuildPage(true);
    auto flat = BuildPage(false);
    std::printf("render 1920x1080, %d image parts (goal: <= 5 ms rotated, <= 8 ms editing)\n", Parts);
    BestMs(full.get(), Reps, "rotated + translucent + clipped");
    BestMs(flat.get(), Reps, "no rotation");
    App().IsRunning = 0;
    BestMs(full.get(), Reps, "editing (clip at half alpha)");
    return 0;
}
