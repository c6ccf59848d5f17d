// Raster stream forms: the raw image stream (pixels of a source rectangle, or one fill word).
#include <algorithm>
#include <bit>
#include <cstring>

#include "model/Image.h"

static_assert(std::endian::native == std::endian::little,
              "raster words are stored little-endian; this host order is assumed by the row copies");

namespace {

uint32_t ReadWord(TImgByteStream& s, int64_t off) {
    uint8_t b[4];
    s.ReadAt(off, b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads the intersection of the raster's Rect and the source rectangle from a raw stream.
// fillLimit: streams up to this many bytes hold one fill word; keepZeroFill: a zero fill
// leaves the pixels as they are (the buffer is already clear).
void ReadRaw(TImg& img, TImgByteStream& s, const TRect& src, int64_t fillLimit, bool keepZeroFill) {
    if (img.IsEmpty()) return;
    const TRect I = RectIntersect(img.Rect, src);
    if (RectEmpty(I)) return;
    const int64_t size = s.Size();
    if (size <= fillLimit) {
        const uint32_t v = ReadWord(s, 0);
        if (v == 0 && keepZeroFill) return;
        for (int32_t y = I.Top; y < I.Bottom; ++y) {
            uint32_t* row = img.Row(y - img.Rect.Top) + (I.Left - img.Rect.Left);
            std::fill(row, row + RectWidth(I), v);
        }
        return;
    }
    const int64_t SW = RectWidth(src);
    if (img.Width == RectWidth(I) && RectWidth(I) == SW) {
        s.ReadAt((int64_t(I.Top) - src.Top) * SW * 4, img.Row(I.Top - img.Rect.Top), RectWidth(I) * RectHeight(I) * 4);
        return;
    }
    for (int32_t y = I.Top; y < I.Bottom; ++y)
        s.ReadAt(((int64_t(y) - src.Top) * SW + (int64_t(I.Left) - src.Left)) * 4,
                 img.Row(y - img.Rect.Top) + (I.Left - img.Rect.Left), RectWidth(I) * 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Raw image streams

TImg::TImg(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect)
    : TImg(rect.Left, rect.Top, rect.Right, rect.Bottom) {
    SourceRect = sourceRect;
    ReadRaw(*this, stream, sourceRect, 4, true);
}

void TImg::ReloadFromStream(TImgByteStream& stream, const TRect& sourceRect) {
    SourceRect = sourceRect;
    Quality = 0;
    ReadRaw(*this, stream, sourceRect, 5, false);
}

void TImg::LoadFromStream(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect) {
    if (RectWidth(rect) != Width || RectHeight(rect) != Height || !Pixels) {
        if (RectEmpty(rect) || RectWidth(rect) > INT32_MAX || RectHeight(rect) > INT32_MAX || !Allocate(int32_t(RectWidth(rect)), int32_t(RectHeight(rect)))) {
            Clear();
            SourceRect = sourceRect;
            return;
        }
    }
    Rect = rect;
    SourceRect = sourceRect;
    ReadRaw(*this, stream, sourceRect, 5, false);
}

void TImg::SaveToStream(TImgByteStream& stream) {
    if (IsEmpty()) return;
    const TRect I = RectIntersect(Rect, SourceRect);
    if (RectEmpty(I)) return;
    const int64_t SW = RectWidth(SourceRect), SH = RectHeight(SourceRect);
    if (SW * SH > MaxPixels) return;
    if (RectWidth(I) == SW && RectHeight(I) == SH && Width == SW && Height == SH) {
        stream.WriteAt(0, Pixels, int64_t(Width) * Height * 4);
    } else {
        if (stream.Size() == 4 && SW * SH > 1) {
            // Expand the fill into a full raw stream before writing part of it.
            const uint32_t v = ReadWord(stream, 0);
            std::vector<uint32_t> row(size_t(SW), v);
            for (int64_t y = 0; y < SH; ++y) stream.WriteAt(y * SW * 4, row.data(), SW * 4);
        }
        for (int32_t y = I.Top; y < I.Bottom; ++y)
            stream.WriteAt(((int64_t(y) - SourceRect.Top) * SW + (int64_t(I.Left) - SourceRect.Left)) * 4,
                           Row(y - Rect.Top) + (I.Left - Rect.Left), RectWidth(I) * 4);
    }
    if (stream.Size() > SW * SH * 4) stream.SetSize(SW * SH * 4);
}

