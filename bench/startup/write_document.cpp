// Writes the start-up benchmark's document: a 1024 x 720 board (or the size given) holding 50
// image parts of photograph-like pictures (120 to 420 pixels a side), a third of them turned,
// some magnified, one in ten translucent.
// Usage: startup_write_document FILE.bhn [WIDTH HEIGHT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.bhn [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    InstallImageObjKind();
    TObj root(nullptr, "startup", okImage);
    root.Width = argc > 3 ? std::max(64, std::atoi(argv[2])) : 1024;
    root.Height = argc > 3 ? std::max(64, std::atoi(argv[3])) : 720;
    root.Pages.resize(1);
    std::mt19937 rng(5);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 50; ++k) {
        auto* p = new TObj(&root, "P" + std::to_string(k), okImage);
        const int w = r(120, 420), h = r(120, 420);
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        TImg img(w, h);
        uint32_t x = uint32_t(k) * 2654435761u + 7;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                img.Row(y)[i] = 0xFF000000u | (x & 0x1F1F1F) | uint32_t(i * 223 / w) << 16 |
                                uint32_t(y * 223 / h) << 8 | uint32_t((k * 37) & 0xFF);
            }
        ImageObjData(p)->StorePage(0, img);
        TObj::SetPosX(p, r(-400, 400));
        TObj::SetPosY(p, r(-260, 260));
        if (k % 3 == 0) p->Angle = r(1, 60) * 0.05;
        if (k % 7 == 3) p->MagX = p->MagY = 1.5;
        if (k % 10 == 5) p->DrawRate = 160;
    }
    const int rc = TObj::SaveToFile(&root, argv[1], false);
    if (rc != 0) std::fprintf(stderr, "%s: saving failed (%d)\n", argv[1], rc);
    return rc == 0 ? 0 : 1;
}
