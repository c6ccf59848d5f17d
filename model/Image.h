// TImg: the 32-bit ARGB raster every part renders into, with its blits, transformed drawing and
// raw stream form. The compressed stream form, image files and the Qt bridges are in imaging/.
//
// Pixels are words 0xAARRGGBB (bytes blue, green, red, alpha in memory), straight alpha.
// The buffer holds Width x (Height + 2) words; the two spare rows are zero and belong to no pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/ObjTransform.h"

// Integer rectangle helpers (Right and Bottom exclusive).
inline int64_t RectWidth(const TRect& r) { return int64_t(r.Right) - r.Left; }
inline int64_t RectHeight(const TRect& r) { return int64_t(r.Bottom) - r.Top; }
inline bool RectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// Bounding box of two rectangles; an empty one adds nothing.
inline TRect UnionRect(const TRect& a, const TRect& b) {
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return TRect{a.Left < b.Left ? a.Left : b.Left, a.Top < b.Top ? a.Top : b.Top,
                 a.Right > b.Right ? a.Right : b.Right, a.Bottom > b.Bottom ? a.Bottom : b.Bottom};
}
// Common part of two rectangles; an empty result is all zeros.
TRect RectIntersect(const TRect& a, const TRect& b);

class TVFile;


// Byte access that the raster stream forms need. Reads past the end give zero bytes.
class TImgByteStream {
public:
    virtual ~TImgByteStream() = default;
    virtual int64_t Size() = 0;
    virtual void ReadAt(int64_t offset, void* dst, int64_t count) = 0;
    virtual void WriteAt(int64_t offset, const void* src, int64_t count) = 0;
    // Cuts (or zero-extends) the stream to the given length; 0 clears it.
    virtual void SetSize(int64_t size) = 0;
};

// A byte stream in memory (tests, and encoders that build a whole stream before writing it).
class TMemByteStream : public TImgByteStream {
public:
    std::vector<uint8_t> Data;
    TMemByteStream() = default;
    explicit TMemByteStream(std::vector<uint8_t> d) : Data(std::move(d)) {}
    int64_t Size() override { return int64_t(Data.size()); }
    void ReadAt(int64_t offset, void* dst, int64_t count) override;
    void WriteAt(int64_t offset, const void* src, int64_t count) override;
    void SetSize(int64_t size) override;
};

// Byte access of a named stream for the stream codecs. Streams are limited to 2 GB by their
// 32-bit positions; transfers that would reach beyond are dropped (reads give zeros).
class TVFileBytes : public TImgByteStream {
public:
    explicit TVFileBytes(TVFile& f) : F(f) {}
    int64_t Size() override;
    void ReadAt(int64_t offset, void* dst, int64_t count) override;
    void WriteAt(int64_t offset, const void* src, int64_t count) override;
    void SetSize(int64_t size) override;

private:
    TVFile& F;
};

// Result of a bilinear sample: the word and its components.
struct TImgSample {
    uint32_t Color = 0;
    int A = 0, R = 0, G = 0, B = 0;
};

class TImg {
public:
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t* Pixels = nullptr;  // owned; Width * (Height + 2) words, or null when empty
    TRect Rect;                  // placement: pixel (x, y) covers (Rect.Left + x, Rect.Top + y)
    TRect SourceRect;            // full image of the backing raw stream, same frame as Rect
    TVFile* SourceFile = nullptr;  // raw stream last read or written; not owned
    int32_t Quality = 0;         // JPEG quality of the last compressed load or save

    // Largest pixel count a raster may hold; bigger sizes are treated as an allocation failure.
    static constexpr int64_t MaxPixels = int64_t(1) << 28;

    TImg() = default;
    TImg(int32_t width, int32_t height);                               // centred on (0, 0)
    TImg(int32_t left, int32_t top, int32_t right, int32_t bottom);    // covering the rectangle
    TImg(TVFile& stream, const TRect& sourceRect, const TRect& rect);  // raw image stream
    TImg(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect);
    TImg(const TImg& other);
    TImg& operator=(const TImg& other);
    TImg(TImg&& other) noexcept;
    TImg& operator=(TImg&& other) noexcept;
    ~TImg();

    bool IsEmpty() const { return Pixels == nullptr || Width <= 0 || Height <= 0; }
    uint32_t* Row(int32_t y) { return Pixels + size_t(y) * size_t(Width); }
    const uint32_t* Row(int32_t y) const { return Pixels + size_t(y) * size_t(Width); }
    // Pixel by buffer coordinates (no check).
    uint32_t& At(int32_t x, int32_t y) { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }

    // Replaces the buffer with one of the given size (Rect unchanged), zeroed or, clear false,
    // as the memory was. False and empty on failure (the error box is shown).
    bool Allocate(int32_t width, int32_t height, bool clear = true);
    void Clear();  // frees the buffer: empty raster, empty Rect
    // Covers rectangle r with the buffer it holds when that buffer has room for it (a raster made
    // again each frame at about the same size keeps memory that is present already), zeroed or,
    // clear false, as it was but for the two spare rows; false, and nothing changed, when it has
    // not.
    bool Refit(const TRect& r, bool clear = true);
    // A new buffer covering r, as the memory was but for the two spare rows, with room for
    // spareRows more rows (fewer where they would take a small raster's memory among the large
    // ones'), for Refit to the next rectangles a little larger. False and empty on failure (the
    // error box is shown).
    bool Regrow(const TRect& r, int64_t spareRows);
    void ResizeCentered(int32_t width, int32_t height);

    // Fills, shapes and bounds (coordinates in the Rect frame).
    void Fill(uint32_t value);
    void FillRect(const TRect& rect, uint32_t value);
    void FillEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t value);
    TRect GetOpaqueRect() const;

    // Colour operations.
    void BackColorToAlpha(int flags, uint32_t key);
    void ContrastCurve();
    void StretchLevelsFromBorder(uint32_t key);

    // Plain blits; this raster is the source, rectangles in the destination's Rect frame.
    // Every blit clips to both rasters, so no rectangle can write outside a buffer.
    void DrawCenteredAt(int32_t x, int32_t y, const TImg& source);
    void BlendTo(TImg& dest, const TRect& rect, int opacity) const;
    void BlendPartTo(TImg& dest, const TRect& rect, int opacity, int64_t startIndex) const;
    // One row of n source pixels blended onto d at an opacity, by the rule of BlendTo.
    static void BlendPixels(uint32_t* d, const uint32_t* s, int n, int opacity);
    // The pixels of rect (in the Rect frame, which both rasters share) blended onto dest, for a
    // source that is mostly transparent (or, at opacity 255, opaque), such as a drawing's layer:
    // the pixels of BlendTo, with runs of such pixels passed over (or copied).
    void BlendLayerTo(TImg& dest, const TRect& rect, int opacity) const;
    // BlendLayerTo for a layer whose transparent pixels are all 0, leaving the pixels it blends
    // 0 again: the rectangle it went over (rect met with both rasters; empty when none) is then
    // clear as a whole.
    TRect BlendLayerToAndClear(TImg& dest, const TRect& rect, int opacity);
    void TileTo(TImg& dest, const TRect& rect) const;
    void BlendToOverColor(TImg& dest, const TRect& rect, int opacity, uint32_t colour) const;

    // Interchange forms.
    static constexpr size_t IconDataSize = 2176;
    void MakeIconData(uint8_t* dest) const;  // dest holds IconDataSize bytes
    void Write16Color(TVFile& stream) const;
    std::vector<uint8_t> Make16ColorDump() const;

    // Transformed drawing (source = this raster).
    void DrawTransformedTo(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity,
                           double ox, double oy) const;
    void DrawTransformedOverColor(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity,
                                  double ox, double oy, uint32_t colour) const;
    void EraseTransformedFrom(TImg& dest, const TRect& rect, const ObjTransform& xf, int opacity,
                              double ox, double oy) const;
    // The source pixels DrawTransformedTo (dest, rect, xf, opacity, ox, oy) may read, in either
    // sampling mode: visit(x, y, n) names n pixels from buffer pixel (x, y) of this raster. Runs
    // may overlap and may name pixels the blit leaves unread; pixels named by no run are never
    // read. Only the size and Rect of this raster are used (its pixels may still be missing).
    void TransformedSourceRuns(const TImg& dest, const TRect& rect, const ObjTransform& xf, double ox, double oy,
                               const std::function<void(int32_t, int32_t, int32_t)>& visit) const;
    // Alpha-weighted bilinear sample at (x, y) in 1/1024 pixel (pixel k spans 1024k..1024k+1023).
    TImgSample SampleBilinear(int32_t x, int32_t y) const;
    TImgSample SampleBilinearClipped(int32_t x, int32_t y) const;

    // Raw image streams.
    void ReloadFromVFile(TVFile& stream, const TRect& sourceRect);
    void LoadFromVFile(TVFile& stream, const TRect& sourceRect, const TRect& rect);
    void SaveToVFile(TVFile& stream);
    void ReloadFromStream(TImgByteStream& stream, const TRect& sourceRect);
    void LoadFromStream(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect);
    void SaveToStream(TImgByteStream& stream);

private:
    void CopyFrom(const TImg& other);
    TRect BlendLayer(TImg& dest, const TRect& rect, int opacity, bool clear);
};

// Threads a transformed draw of many pixels may use: 1 the calling thread alone, any other value
// (0 by default) the calling thread and every helper of the draws' thread pool. The pixels are
// the same either way.
void SetTransformThreads(int threads);
// The threads a large transformed draw is shared out over now (the caller's included).
int TransformBandThreads();
// True while SetTransformThreads(1) holds: everything of a frame runs on the calling thread.
bool TransformsOnOneThread();
// Gives back the memory of large rasters freed lately, which the next rasters would have reused
// (a raster's memory reused is present already; fresh memory faults in page by page), and the
// raster arena's free large pages. Returns its bytes. Any thread.
size_t ReleaseSpareRasters();

// Memory for a buffer that is written whole before it is read (rows a draw reads a page into),
// taken as a raster's pixels are: from 64 KB on present at once and reused, never cleared.
void* AllocateRasterBytes(size_t bytes);
void FreeRasterBytes(void* data, size_t bytes);

// A vector's allocator over that memory; its elements are left as the memory was (resize does
// not clear what the caller is about to write).
template <class T>
struct TRasterAllocator {
    using value_type = T;
    TRasterAllocator() = default;
    template <class U>
    TRasterAllocator(const TRasterAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* data = n ? AllocateRasterBytes(n * sizeof(T)) : nullptr;
        if (n && !data) throw std::bad_alloc();
        return static_cast<T*>(data);
    }
    void deallocate(T* data, size_t n) noexcept { FreeRasterBytes(data, n * sizeof(T)); }
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const TRasterAllocator<U>&) const noexcept {
        return true;
    }
};
// While one lives, the transformed draws of its thread run on that thread alone instead of in
// bands on the helper threads as well. Alone: work that already runs on several threads at once
// (the jobs of a frame's preparation). FreshSource: only draws whose source is small enough to
// stay in this processor's caches; that source was just written here (a page copied out for the
// draw), and helper threads would fetch every line of it from this processor's cache, which costs
// them more than their share of the draw. Guards nest; the wider one holds.
class TTransformAlone {
public:
    enum TWhen { Always, FreshSource };
    // Sources of at most this many pixels count as small enough for FreshSource.
    static constexpr int64_t FreshSourcePixels = int64_t(256) * 1024;
    explicit TTransformAlone(TWhen when = Always);
    ~TTransformAlone();
    TTransformAlone(const TTransformAlone&) = delete;
    TTransformAlone& operator=(const TTransformAlone&) = delete;

private:
    int64_t Was;
};

// The instruction sets the bilinear transformed draw can run on; every one gives the same
// pixels. The widest the processor runs (Best) is chosen at start; SetBilinearPath chooses
// another (one the processor lacks chooses the widest again).
enum class TBilinearPath { Best, Scalar, Avx2, Avx512 };
bool BilinearPathAvailable(TBilinearPath path);
void SetBilinearPath(TBilinearPath path);

// A transformed draw split in two steps, for a picture drawn the same way frame after frame:
// Build keeps what DrawTransformedTo (dest, rect, xf, opacity, ox, oy) blends at each target
// pixel (transparent where it leaves the target as it is), BlendTo blends that onto a target
// at an opacity by the transformed draw's own rule. Both steps together give the pixels of the
// one-step draw; the second alone costs a plain blend.
struct TTransformedSamples {
    TImg Img;                   // over the drawn rectangle, in the target's frame
    // Per row of Img: first and end column the draw reaches. Only they hold samples (those it
    // skipped zero); the rest of the row is left as the memory was.
    std::vector<int32_t> Spans;
    bool Nearest = false;       // nearest samples (the draw's mode for this source and transform)
    // False (and empty) when the raster cannot be had.
    bool Build(const TImg& source, const TRect& rect, const ObjTransform& xf, double ox, double oy);
    void BlendTo(TImg& dest, int opacity) const;
    // The same blend limited to the target's rows top <= y < bottom, without yielding: rows
    // apart may be blended on different threads at once.
    void BlendTo(TImg& dest, int opacity, int32_t top, int32_t bottom) const;
    void Clear();
    int64_t Bytes() const { return Img.IsEmpty() ? 0 : int64_t(Img.Width) * (Img.Height + 2) * 4 + int64_t(Spans.size()) * 4; }
    // The sampling mode DrawTransformedTo uses for this source and transform now.
    static bool NearestFor(const TImg& source, const ObjTransform& xf, double ox, double oy);

  private:
    void BlendRows(TImg& dest, int opacity, int32_t top, int32_t bottom, bool yields) const;
};

