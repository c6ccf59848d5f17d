// Drawing rasters of board pages: one byte per pixel (DrawPixel: alpha level in bits 7-6, blue
// 5-4, green 3-2, red 1-0; a level v stands for v * 255 / 3) and their "DrawData." streams.
//
// Stream "DrawData." + page number (decimal) in the root part's container:
//   int32 width, int32 height (little-endian), then the DrawData run code of width * height
//   bytes. An empty stream, or width or height 0, is a page without drawing.
// Run code, item by item: 0 or 64..255 is that byte once; c = 1..59 then a byte is c + 1 copies;
// 60, 61, 62, 63 are followed by a 1-, 2-, 3- or 4-byte big-endian n and a byte: n + 1 copies.
// Runs are cut at the raster's end; bytes past the stream's end read as 0.
//
// The codec here is the only one: the board controller's live layer uses it as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Host.h" // DrawPixel

class TImg;
class TObj;
class TVFile;

// The 8-bit value of a 2-bit level: 0, 85, 170, 255.
constexpr int DrawLevel8(int level) {
    return level * 255 / 3;
}
// A byte whose alpha level is 0 is transparent whatever its colour bits.
constexpr bool DrawPixelInked(uint8_t b) {
    return b >= 64;
}

// Largest raster a stream may declare: each side at most 65,535 and at most 2^26 pixels.
// Stored sizes beyond these are treated as "no drawing" instead of being allocated.
constexpr int32_t kMaxDrawRasterSide = 65535;
constexpr int64_t kMaxDrawRasterPixels = int64_t(1) << 26;
bool DrawRasterSizeValid(int32_t width, int32_t height);

// A drawing raster: Width * Height bytes, rows top-down, with two further zero rows allocated
// that belong to no pixel.
struct DrawRaster {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels; // Width * (Height + 2) bytes

    DrawRaster() = default;
    // A zeroed raster; an invalid size gives an empty one.
    DrawRaster(int32_t width, int32_t height);
    bool Empty() const { return Width <= 0 || Height <= 0; }
    size_t Count() const { return size_t(Width) * size_t(Height); }
    uint8_t* Data() { return Pixels.data(); }
    const uint8_t* Data() const { return Pixels.data(); }
    uint8_t& At(int32_t x, int32_t y) { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    uint8_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// "DrawData." + page.
std::string DrawDataStreamName(int page);

// True when any of the n bytes has a non-zero alpha level.
bool DrawRasterHasInk(const uint8_t* pixels, size_t n);

// ---- run code ----

// Where the encoder puts its output: collected in a 64 KB buffer and handed over whenever more
// than 65,520 bytes are pending, and at the end.
class TDrawDataSink {
  public:
    virtual ~TDrawDataSink() = default;
    virtual void Put(const uint8_t* data, size_t n) = 0;
};
class TDrawDataVectorSink : public TDrawDataSink {
  public:
    std::vector<uint8_t> Bytes;
    void Put(const uint8_t* data, size_t n) override { Bytes.insert(Bytes.end(), data, data + n); }
};

// Writes the run code of n pixels (every byte below 64 written as 0).
void EncodeDrawDataRuns(const uint8_t* pixels, size_t n, TDrawDataSink& out);
// Writes width, height and the run code of width * height pixels.
void EncodeDrawData(const uint8_t* pixels, int32_t width, int32_t height, TDrawDataSink& out);
std::vector<uint8_t> EncodeDrawDataBytes(const uint8_t* pixels, int32_t width, int32_t height);

// Where the decoder reads from: bytes in 64 KB windows; past the end every byte is 0.
class TDrawDataSource {
  public:
    // A stream from its current position.
    explicit TDrawDataSource(TVFile& stream);
    // Bytes in memory (not copied).
    TDrawDataSource(const uint8_t* data, size_t n);
    ~TDrawDataSource();
    TDrawDataSource(const TDrawDataSource&) = delete;
    TDrawDataSource& operator=(const TDrawDataSource&) = delete;

    uint8_t Next() {
        if (Pos == Len && !Refill()) return 0;
        return Cur[Pos++];
    }
    // True when every further byte is 0 (the source is used up).
    bool Exhausted() { return Pos == Len && !Refill(); }
    int32_t NextInt32(); // little-endian

  private:
    bool Refill();
    TVFile* Stream = nullptr;
    int64_t StreamLeft = 0;
    std::vector<uint8_t> Window;
    const uint8_t* Cur = nullptr;
    size_t Pos = 0, Len = 0;
};

// Decodes run code into n bytes of out (every byte written; a short source ends in zeros).
void DecodeDrawDataRuns(TDrawDataSource& in, uint8_t* out, size_t n);
// Reads width and height of a stream form. False for a page without drawing (empty, a size of
// 0) and for a size that fails DrawRasterSizeValid.
bool ReadDrawDataSize(TDrawDataSource& in, int32_t& width, int32_t& height);
// Whole stream form in memory -> raster; empty for no drawing.
DrawRaster DecodeDrawDataBytes(const uint8_t* data, size_t n);

// Stream helpers on a named stream of a container.
// Clears the stream and, when the raster holds ink, writes size and run code.
void WriteDrawDataStream(TVFile& stream, const uint8_t* pixels, int32_t width, int32_t height);
// Reads a stream form from the start; empty for no drawing.
DrawRaster ReadDrawDataStream(TVFile& stream);

// ---- resampling ----

// Filters a width * height raster to newWidth * newHeight (alpha-weighted bilinear on the 2-bit
// levels, channels kept in sixteenths of a level). dst holds newWidth * newHeight bytes (its two
// spare rows, if any, are left as they are). Transparent bytes with colour bits become 0.
void ResampleDrawPixels(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst, int32_t newWidth,
                        int32_t newHeight);
// The same giving a new raster (empty when a size is invalid).
DrawRaster ResampleRaster(const DrawRaster& raster, int32_t newWidth, int32_t newHeight);

// ---- blending into 32-bit images ----

// 0xAARRGGBB of every DrawPixel (alpha, red, green, blue each level * 255 / 3).
extern const std::array<uint32_t, 256> DrawPixelArgb;
inline uint32_t DrawPixelToArgb(uint8_t b) {
    return DrawPixelArgb[b];
}
// A colour word c with 8-bit alpha a (1..255) over a 32-bit pixel d: a = 255 gives c opaque;
// over a transparent pixel c with alpha a; otherwise each channel (D * (256 - a) + C * a) >> 8
// and the alpha max(Da, a).
inline uint32_t BlendArgbOver(uint32_t d, uint32_t c, uint32_t a) {
    if (a >= 255) return c | 0xFF000000u;
    uint32_t da = d >> 24;
    if (da == 0) return (c & 0x00FFFFFF) | (a << 24);
    uint32_t na = 256 - a;
    uint32_t r = (((d >> 16) & 0xFF) * na + ((c >> 16) & 0xFF) * a) >> 8;
    uint32_t g = (((d >> 8) & 0xFF) * na + ((c >> 8) & 0xFF) * a) >> 8;
    uint32_t b = ((d & 0xFF) * na + (c & 0xFF) * a) >> 8;
    return ((da > a ? da : a) << 24) | (r << 16) | (g << 8) | b;
}
// A DrawPixel over a 32-bit pixel (alpha level 0 leaves it).
inline uint32_t BlendDrawPixelOver(uint32_t d, uint8_t b) {
    uint32_t level = uint32_t(b) >> 6;
    return level == 0 ? d : BlendArgbOver(d, DrawPixelArgb[b], level * 85);
}
// Blends a raster of the image's size into its pixels: alpha level 0 leaves a pixel, 3 sets it
// opaque, over a transparent pixel the colour is taken with its alpha, otherwise each channel
// is (D * (256 - a) + C * a) >> 8 and the alpha max(Da, a). Does nothing when sizes differ.
void BlendDrawPixels(TImg& image, const uint8_t* pixels, int32_t width, int32_t height);
// Lays src (same size) over image: alpha 0 skipped; alpha 255 or a transparent image pixel
// replaced; otherwise channels (D * (256 - a) + S * a) >> 8 and alpha max(Da, a).
void LayImageOver(TImg& image, const TImg& src);

// ---- page drawings of a root part (the board) ----

// Decodes a page's drawing: page -1 is the root's current page index, -2 none. Empty when the
// page has no drawing (or the root has no container).
DrawRaster DecodePageDrawing(TObj* root, int page);
// Stores a raster as a page's drawing (page -1: the current page index). A raster without ink
// leaves the stream empty.
void EncodePageDrawing(TObj* root, int page, int32_t width, int32_t height, const uint8_t* pixels);
// Blends a page's drawing (or the given raster) into the image, resampled to its size.
void BlendPageDrawing(TObj* root, TImg& image, int page, const DrawRaster* raster = nullptr);
// Renders the drawing of the page at a page position into the image, mixing the next page's
// drawing during a page transition.
void RenderDrawingToImage(TObj* root, TImg& image, double pagePos);
// Turns the ink into child image parts of target (the root when null); page -1 converts every
// page (and then, when target is the root, empties every "DrawData." stream whose ink became a
// part). Each new part's scripts are built through the script engine. Without the image kind no
// part can hold the ink: nothing is made and the streams stay. Returns the number of parts made.
int DrawingToImageObjects(TObj* root, TObj* target, int page);
// Cuts every page's drawing to a rectangle of the root's part-centred coordinates.
void CropAllPageDrawings(TObj* root, int32_t left, int32_t top, int32_t right, int32_t bottom);

// True while a part's effect word names a transition (time and mode both non-zero) and its
// progress exceeds 1e-10; rate receives the progress.
bool InPageTransition(TObj* part, double& rate);
