// GIF files from hostile bytes as the media import reads them: the frames composed on a worker
// pass and taken by the caller one by one; nothing may hang, crash, read past the file or
// allocate beyond the reader's limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/GifReader.h"
#include "media/MovieReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TGifReader gif;
    if (!gif.OpenBytes(std::vector<uint8_t>(data, data + size))) return 0;
    TDecodeJob job([&gif](TMovieSink& sink, const std::atomic<bool>& stop) { return gif.Read(sink, stop); });
    uint64_t sum = 0;
    int frames = 0;
    while (!job.Finished()) {
        TDecodeJob::TFrame frame;
        if (!job.Take(frame, 20)) continue;
        if (frame.Image.Width != gif.Width() || frame.Image.Height != gif.Height()) __builtin_trap();
        sum += frame.Image.Pixels[0] + uint64_t(frame.DelayMs);
        // Enough to reach every code path; a long file is cut short as a cancel would.
        if (++frames == 64) job.Stop();
    }
    return sum == 1 ? 1 : 0;
}
