// Damaged media files as the media import opens them: the file is probed and opened by the
// movie reader (what the import window does first), then one short decoding pass takes a few
// frames and a little sound. The first byte picks the file's extension (containers, a sound, a
// still picture and playlist types, which the reader must not follow to other files); the rest
// is the file.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "media/MovieReader.h"

namespace {

// Takes what the pass hands over and stops it once it has enough to reach every path.
struct TCountingSink : TMovieSink {
    explicit TCountingSink(std::atomic<bool>& stop) : Stop(stop) {}
    void Frame(TImg&& image, double, int, bool) override {
        if (!image.IsEmpty() && image.Pixels[0] == 0x12345678u) ++Seen;
        if (++Frames >= 4) Stop.store(true);
    }
    void Sound(const uint8_t* pcm, size_t bytes) override {
        if (bytes > 0 && pcm[0] == 0x5A) ++Seen;
        SoundBytes += bytes;
        if (SoundBytes >= (1u << 18)) Stop.store(true);
    }
    std::atomic<bool>& Stop;
    int Frames = 0, Seen = 0;
    size_t SoundBytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* const exts[] = {".avi", ".mp4", ".wav", ".mkv", ".mp3", ".mpg", ".flv", ".png",
                                       ".mov", ".ogg", ".m3u8", ".ffconcat", ".wmv", ".jpg", ".webm", ".bin"};
    const std::string path = FuzzFile(data + 1, size - 1, exts[data[0] % 16]);
    TMovieReader reader;
    if (reader.Open(path) != 0) return 0;
    const TMovieInfo& info = reader.Info();
    // Pictures up to the reader's 4096 x 4096 are legitimate and above the fuzzer's 64 MB for
    // one allocation; past their size check they run the code small ones do.
    if (int64_t(info.Width) * info.Height > (int64_t(1) << 22)) return 0;
    TMovieRange range;
    range.Begin = info.Start;
    range.End = info.Still ? info.Start : std::min(info.Stop, info.Start + 2.0);
    range.Interval = 0.5;
    std::atomic<bool> stop{false};
    TCountingSink sink(stop);
    reader.Read(range, sink, stop);
    return sink.Seen == -1 ? 1 : 0;
}
