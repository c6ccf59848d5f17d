// A frame of a document for the frame benchmarks: its pixels' hash (every frame must give the
// same) and the time TObj::Draw takes to draw it on white.
#pragma once

#include <chrono>
#include <cstdint>

#include "model/Image.h"
#include "model/Obj.h"

inline uint64_t Hash(const TImg& img) {
    uint64_t h = 1469598103934665603ull;
    for (int64_t k = 0; k < int64_t(img.Width) * img.Height; ++k) {
        h ^= img.Pixels[k];
        h *= 1099511628211ull;
    }
    return h;
}

inline double DrawMs(TObj* root, TImg& img) {
    img.Fill(0xFFFFFFFFu);
    const auto t0 = std::chrono::steady_clock::now();
    TObj::Draw(root, root, &img, -1, 1, 1, false);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
