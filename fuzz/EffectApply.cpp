// Applies effects with arbitrary settings to a small raster with arbitrary pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/Effect.h"
#include "model/Image.h"

namespace {
// Turns the input into effect settings and then pixels by reading values one after another, and
// applies the effect once. The order of the reads is the input format, so moving one changes what
// saved inputs mean. When the bytes run out, the remaining values are zero.
struct TIn {
    const uint8_t* P;
    size_t N;
    template <class T> T Get() {
        T v{};
        const size_t n = N < sizeof v ? N : sizeof v;
        // A value cut short keeps its missing bytes zero; with nothing left, memcpy is not called,
        // as P may be null.
        if (n) std::memcpy(&v, P, n);
        P += n;
        N -= n;
        return v;
    }
};
// The sign survives: with lim 4, 7 becomes 2 and -9 becomes -4, so results span -lim to lim.
int32_t Small(int32_t v, int32_t lim) { return int32_t(v % (lim + 1)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIn in{data, size};
    TEffect e;
    const uint8_t on = in.Get<uint8_t>();
    e.BorderOn = on & 1;
    e.ShadowOn = on & 2;
    e.BlurOn = on & 4;
    e.ColorOn = on & 8;
    e.WarpOn = on & 16;
    e.Scale = Small(in.Get<int32_t>(), 4);
    e.ShadowAngle = in.Get<int32_t>();
    e.ShadowDistance = in.Get<int32_t>();
    e.ShadowOpacity = in.Get<int32_t>();
    e.ShadowColorSet = in.Get<uint8_t>() & 1;
    e.BorderOuter = Small(in.Get<int32_t>(), 6);
    e.BorderInner = Small(in.Get<int32_t>(), 6);
    e.BorderLight = in.Get<int32_t>();
    e.BorderBlur = in.Get<int32_t>();
    e.BorderColorSet = in.Get<uint8_t>() & 1;
    e.BorderHollow = in.Get<uint8_t>() & 1;
    e.BlurRadius = Small(in.Get<int32_t>(), 8);
    e.BlurAmount = in.Get<int32_t>();
    e.ColorMode = in.Get<int32_t>();
    // Raw bytes can form NaN or infinity, so Apply meets those too.
    for (double& d : e.ColorParams) d = in.Get<double>();
    e.WarpMode = in.Get<int32_t>();
    for (double& d : e.WarpParams) d = in.Get<double>();
    // Sides run from 1 to 16: a byte of 15 gives 16, a byte of 16 gives 1.
    const int w = 1 + in.Get<uint8_t>() % 16, h = 1 + in.Get<uint8_t>() % 16;
    TImg img(w, h);
    if (img.IsEmpty()) return 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At(x, y) = in.Get<uint32_t>();
    e.Apply(img);
    return 0;
}
