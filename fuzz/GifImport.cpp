// GIF files from hostile bytes as the media import reads them: the reader's pass composes the
// frames and hands them to a sink (here on the calling thread; the import runs the same pass on
// a worker); nothing may hang, crash, read past the file or allocate beyond the reader's limits.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/GifReader.h"
#include "media/MovieReader.h"

namespace {

// Checks each frame and stops the pass after enough frames to reach every code path, as a
// cancel would.
struct TFrameCheck : TMovieSink {
    TFrameCheck(const TGifReader& gif, std::atomic<bool>& stop) : Gif(gif), Stop(stop) {}
    void Frame(TImg&& image, double, int delayMs, bool) override {
        if (image.Width != Gif.Width() || image.Height != Gif.Height()) __builtin_trap();
        Sum += image.Pixels[0] + uint64_t(delayMs);
        if (++Frames == 64) Stop.store(true);
    }
    void Sound(const uint8_t*, size_t) override {}
    const TGifReader& Gif;
    std::atomic<bool>& Stop;
    uint64_t Sum = 0;
    int Frames = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes logical screens of up to 4096 x 4096 pixels, whose 64 MB canvas is just
    // over the fuzz runs' allocation limit: inputs that declare a screen of more than 2048 x 2048
    // pixels are left out (every code path is reached at the smaller sizes).
    if (size >= 10 && int64_t(data[6] | data[7] << 8) * int64_t(data[8] | data[9] << 8) > int64_t(2048) * 2048)
        return 0;
    TGifReader gif;
    if (!gif.OpenBytes(std::vector<uint8_t>(data, data + size))) return 0;
    std::atomic<bool> stop{false};
    TFrameCheck sink(gif, stop);
    gif.Read(sink, stop);
    return sink.Sum == 1 ? 1 : 0;
}
