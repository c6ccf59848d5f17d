// Bridges between TImg and Qt images and painters, and text coverage from 1-bit bitmaps.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ImageCodec.h"
#include "model/Colors.h"
#include "model/Progress.h"

// The returned image shares the raster's pixel memory rather than copying it: painting into it
// changes the raster, and it must not be used after the raster frees or reallocates its pixels.
QImage AsQImage(TImg& img) {
    if (img.IsEmpty()) return QImage();
    // 0xAARRGGBB words in host order are exactly Qt's straight-alpha ARGB32 layout.
    return QImage(reinterpret_cast<uchar*>(img.Pixels), img.Width, img.Height, qsizetype(img.Width) * 4, QImage::Format_ARGB32);
}

// Makes the raster a copy of the bitmap. A null bitmap clears the raster, while a failed format
// conversion returns false with the raster still as it was.
bool FromBitmap(TImg& img, const QImage& bitmap, bool opaque) {
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) {
        img.Clear();
        img.SourceRect = TRect();
        return false;
    }
    QImage src = bitmap.format() == QImage::Format_ARGB32 ? bitmap : bitmap.convertToFormat(QImage::Format_ARGB32);
    if (src.isNull()) return false;
    const int32_t w = src.width(), h = src.height();
    if (!(img.Pixels && int64_t(w) * h == int64_t(img.Width) * img.Height)) {
        if (!img.Allocate(w, h)) {
            img.Rect = img.SourceRect = TRect();
            return false;
        }
    }
    img.Width = w;
    img.Height = h;
    // A QImage may have line padding, so its rows are copied one at a time.
    for (int32_t y = 0; y < h; ++y) std::memcpy(img.Row(y), src.constScanLine(y), size_t(w) * 4);
    // The spare rows stay zero whatever the buffer held before.
    std::memset(img.Row(h), 0, size_t(w) * 2 * 4);
    // Forces alpha to 255 and keeps the colour, so 0x00102030 becomes 0xFF102030.
    if (opaque)
        for (size_t k = 0, n = size_t(w) * size_t(h); k < n; ++k) img.Pixels[k] |= 0xFF000000u;
    img.Rect = img.SourceRect = TRect(0, 0, w, h);
    return true;
}

// Copies only the top-left area both share, and the rest of the bitmap keeps its pixels. Words go
// over unconverted, so the bitmap's own format decides how their alpha is read.
void ToBitmap(const TImg& img, QImage& bitmap) {
    if (img.IsEmpty() || bitmap.isNull() || bitmap.depth() != 32) return;
    const int32_t w = std::min<int32_t>(img.Width, bitmap.width()), h = std::min<int32_t>(img.Height, bitmap.height());
    for (int32_t y = 0; y < h; ++y) std::memcpy(bitmap.scanLine(y), img.Row(y), size_t(w) * 4);
}

namespace {

// Nearest mapping of the whole raster onto a W x H canvas rectangle, colours only (or the
// two-colour mask), drawn in bands of 16 canvas rows through one reused bitmap.
void DrawStretched(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   bool mask) {
    if (img.IsEmpty()) return;
    const int64_t W = int64_t(right) - left, H = int64_t(bottom) - top;
    if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return;
    // r counts from the rectangle's top. Rounding down keeps the source row in range: 100 rows
    // stretched to 250 give row 249 * 100 / 250 = 99 at the end.
    auto fillRow = [&](uint32_t* out, int64_t r) {
        const uint32_t* s = img.Row(int32_t(r * img.Height / H));
        for (int64_t c = 0; c < W; ++c) {
            uint32_t p = s[c * img.Width / W];
            // Middle alphas (64 to 191) come out black; both fainter and stronger ones take the
            // light colour.
            if (mask) {
                uint32_t a = p >> 24;
                out[c] = (a >= 0x40 && a <= 0xBF) ? 0xFF000000u : 0xFFF8F0F0u;
            } else {
                // Alpha is dropped, not blended: a transparent pixel paints its stored colour over
                // the canvas.
                out[c] = p | 0xFF000000u;
            }
        }
    };
    // Up to 16384 pixels, such as 128 x 128, are drawn in one go without yielding.
    if (W * H < 16385) {
        QImage bmp(int(W), int(H), QImage::Format_RGB32);
        for (int64_t r = 0; r < H; ++r) fillRow(reinterpret_cast<uint32_t*>(bmp.scanLine(int(r))), r);
        canvas.drawImage(QPoint(left, top), bmp);
        return;
    }
    // Only the rows the canvas can show are filled and drawn: a painter that neither scales nor
    // turns shows its device's rows (within its clip). A sheet printed in bands draws each band
    // through a canvas of that band's height.
    int64_t first = top, end = bottom;
    if (canvas.device() && canvas.transform().type() <= QTransform::TxTranslate) {
        QRectF shown = canvas.transform().inverted().mapRect(QRectF(0, 0, canvas.device()->width(), canvas.device()->height()));
        if (canvas.hasClipping()) shown = shown.intersected(canvas.clipBoundingRect());
        // Rounding outwards keeps rows that are only partly shown.
        first = std::max<int64_t>(first, int64_t(std::floor(shown.top())));
        end = std::min<int64_t>(end, int64_t(std::ceil(shown.bottom())));
        if (end <= first) return;
    }
    QImage band(int(W), 16, QImage::Format_RGB32);
    int64_t counter = 0;
    // Bands start at multiples of 16 on the canvas, also above zero. Plain division rounds towards
    // zero, so negative values are handled apart: first = -20 gives band -2 (from row -32), where
    // -20 / 16 = -1 would lose rows -20 to -17.
    const int64_t kFirst = first >= 0 ? first / 16 : -((-first + 15) / 16);
    const int64_t kEnd = (end + 15) >= 0 ? (end + 15) / 16 : -((-(end + 15) + 15) / 16);
    for (int64_t k = kFirst; k < kEnd; ++k) {
        // Wide pictures yield more often: W = 1023 sets the counter to 8, so every ninth band
        // yields; from W = 8192 every band does.
        if (counter <= 0) {
            YieldDuringWork();
            counter = 8192 / (W + 1);
        } else {
            --counter;
        }
        int64_t b0 = std::max<int64_t>(first, 16 * k), b1 = std::min<int64_t>(end, 16 * k + 16);
        if (b1 <= b0) continue;
        // Subtracting top, not first, keeps the picture in place when leading rows were skipped.
        for (int64_t y = b0; y < b1; ++y) fillRow(reinterpret_cast<uint32_t*>(band.scanLine(int(y - b0))), y - top);
        // The source rectangle leaves out band rows not filled this time, which may hold an
        // earlier band.
        canvas.drawImage(QPoint(left, int(b0)), band, QRect(0, 0, int(W), int(b1 - b0)));
    }
}

// Reads bit (x, y) of a 1-bit bitmap; positions outside give `outside`.
inline int MonoBit(const QImage& bm, int64_t x, int64_t y, int outside) {
    if (x < 0 || y < 0 || x >= bm.width() || y >= bm.height()) return outside;
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted by 5. The colour table
    // is not consulted.
    return (bm.constScanLine(int(y))[x >> 3] >> (7 - (x & 7))) & 1;
}

QImage AsMono(const QImage& bitmap) {
    if (bitmap.format() == QImage::Format_Mono) return bitmap;
    return bitmap.convertToFormat(QImage::Format_Mono);
}

}  // namespace

void DrawToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DrawStretched(img, canvas, left, top, right, bottom, false);
}

void DrawMaskToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DrawStretched(img, canvas, left, top, right, bottom, true);
}

void PaintToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DrawStretched(img, canvas, left, top, right, bottom, false);
}

// Each raster pixel takes its coverage from a 4 x 4 block of bitmap bits, where clear bits are
// ink. Width and height count raster pixels.
void DrawMonoBitmap4x(TImg& img, const QImage& bitmap, uint32_t colour, int32_t x, int32_t y, int32_t width,
                            int32_t height, bool rotated, bool inverted) {
    if (img.IsEmpty() || bitmap.isNull() || width <= 0 || height <= 0) return;
    // Platform colour (0x00BBGGRR or a system colour) to raster order 0x00RRGGBB.
    const uint32_t c = ColorToRgb(colour) & 0xFFFFFF;
    uint32_t table[17];
    table[0] = 0;
    for (int n = 1; n < 16; ++n) table[n] = c | uint32_t(16 * n) << 24;
    // Full coverage is set apart because 16 * 16 = 256 does not fit the alpha byte.
    table[16] = c | 0xFF000000u;
    if (inverted) std::reverse(table, table + 17);
    const QImage bm = AsMono(bitmap);
    for (int64_t i = 0; i < height; ++i) {
        for (int64_t j = 0; j < width; ++j) {
            int64_t tx, ty;
            // A quarter turn clockwise: bitmap rows become columns counted from the right edge.
            // With Width 100 and y = 10, row 0 lands in column 89.
            if (rotated) {
                tx = int64_t(img.Width) - 1 - (y + i);
                ty = x + j;
            } else {
                tx = x + j;
                ty = y + i;
            }
            if (tx < 0 || ty < 0 || tx >= img.Width || ty >= img.Height) continue;
            int n = 0;
            // Positions outside the bitmap read as 1, so they add no ink.
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) n += 1 - MonoBit(bm, 4 * j + b, 4 * i + a, 1);
            // The OR gives the exact colour only over zero pixels or ones of the same colour.
            img.At(int32_t(tx), int32_t(ty)) |= table[n];
        }
    }
}

// Works on 2 x 2 blocks and blends with what is there. Unlike in DrawMonoBitmap4x, set bits are
// ink, and colour is used directly as 0x00RRGGBB.
void DrawMonoBitmap2x(TImg& img, const QImage& bitmap, uint32_t colour, int32_t x, int32_t y, int32_t width,
                            int32_t height, bool inverted) {
    if (img.IsEmpty() || bitmap.isNull() || width <= 0 || height <= 0) return;
    static const uint32_t levels[5] = {0, 64, 128, 192, 255};
    const QImage bm = AsMono(bitmap);
    for (int64_t i = 0; i < height; ++i) {
        int64_t ty = int64_t(y) + i;
        if (ty < 0 || ty >= img.Height) continue;
        for (int64_t j = 0; j < width; ++j) {
            int64_t tx = int64_t(x) + j;
            if (tx < 0 || tx >= img.Width) continue;
            int n = MonoBit(bm, 2 * j, 2 * i, 0) + MonoBit(bm, 2 * j + 1, 2 * i, 0) + MonoBit(bm, 2 * j, 2 * i + 1, 0) +
                    MonoBit(bm, 2 * j + 1, 2 * i + 1, 0);
            uint32_t l = levels[inverted ? 4 - n : n];
            // Uncovered pixels stay untouched, which also keeps the divisor l + o above zero.
            if (!l) continue;
            uint32_t& d = img.At(int32_t(tx), int32_t(ty));
            // o is the old pixel's remaining weight: da = 255 and l = 128 give o = 127, a
            // near-even mix. The result keeps the larger alpha, so two layers of 128 stay at 128.
            uint32_t da = d >> 24, o = (da * (255 - l)) / 255;
            uint32_t out = std::max(da, l) << 24;
            for (int sh = 0; sh < 24; sh += 8)
                out |= ((l * ((colour >> sh) & 255) + o * ((d >> sh) & 255)) / (l + o)) << sh;
            d = out;
        }
    }
}
