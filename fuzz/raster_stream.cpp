// Compressed and raw raster streams, and JPEG data, from hostile bytes. The first two bytes
// give the raster size (1..64 each); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "imaging/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> body(data + 2, data + size);
    TMemByteStream s(body);
    TImg img(0, 0, w, h);
    img.SourceRect = img.Rect;
    LoadCompressedFrom(img, s);
    // The same bytes as a raw stream of a larger source rectangle, read through a window.
    TImg win(s, TRect{-3, -2, w + 3, h + 2}, TRect{0, 0, w, h});
    win.SaveToStream(s);
    std::vector<uint32_t> px;
    int jw = 0, jh = 0;
    JpegDecode(body.data(), body.size(), data[0] & 1, int64_t(1) << 22, nullptr, px, jw, jh);
    return 0;
}
