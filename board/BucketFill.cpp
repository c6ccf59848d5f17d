#include "board/BucketFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "model/Image.h"

namespace {

// The board image's pixel with a layer byte d over it: the layer's alpha level 0..3 stands for
// 0, 85, 170 or 255, its channels likewise.
inline uint32_t ComposePixel(uint32_t pic, uint32_t d) {
    const uint32_t a = (d >> 6) * 255 / 3;
    if (a == 0) return pic;
    const uint32_t r = (d & 3) * 255 / 3, g = ((d >> 2) & 3) * 255 / 3, b = ((d >> 4) & 3) * 255 / 3;
    if (a == 255) return 0xFF000000u | r << 16 | g << 8 | b;
    auto mix = [a](uint32_t p, uint32_t l) { return (p * (256 - a) + l * a) >> 8; };
    return 0xFF000000u | mix((pic >> 16) & 255, r) << 16 | mix((pic >> 8) & 255, g) << 8 | mix(pic & 255, b);
}

// The board image's column or row under each layer column or row (integer division when the
// layer has another size, held inside the image).
std::vector<int32_t> ImageIndexMap(int32_t layerSize, int64_t imageSize, int32_t bufferSize) {
    std::vector<int32_t> map(size_t(std::max(layerSize, 0)));
    const bool same = layerSize == bufferSize;
    for (int32_t i = 0; i < layerSize; ++i) {
        const int64_t v = same ? i : int64_t(i) * imageSize / layerSize;
        map[size_t(i)] = int32_t(std::clamp<int64_t>(v, 0, bufferSize - 1));
    }
    return map;
}

// Composed colours of a whole fill: the rows and columns of the board image under the layer
// are worked out once, so a visit costs two loads and the blend. Row views keep the three rows
// a span works on at hand.
class TComposer {
  public:
    struct TRowView {
        const uint32_t* Pic;
        const uint8_t* Layer;
    };
    explicit TComposer(const TQVExeDM& dm) : W(dm.LayerWidth), H(dm.LayerHeight) {
        const TImg* img = dm.BoardImg.get();
        if (!img || img->IsEmpty() || W <= 0 || H <= 0 || dm.LayerPixels.size() < size_t(W) * size_t(H)) return;
        Layer = dm.LayerPixels.data();
        SameWidth = W == img->Width;
        if (!SameWidth) Cols = ImageIndexMap(W, dm.BoardImgWidth, img->Width);
        Rows.resize(size_t(H));
        const std::vector<int32_t> rows = ImageIndexMap(H, dm.BoardImgHeight, img->Height);
        for (int32_t y = 0; y < H; ++y) Rows[size_t(y)] = img->Row(rows[size_t(y)]);
    }
    bool Valid() const { return Layer != nullptr; }
    TRowView Row(int32_t y) const { return {Rows[size_t(y)], Layer + size_t(y) * size_t(W)}; }
    uint32_t At(const TRowView& row, int32_t x) const {
        return ComposePixel(row.Pic[SameWidth ? x : Cols[size_t(x)]], row.Layer[x]);
    }

  private:
    int32_t W, H;
    bool SameWidth = true;
    const uint8_t* Layer = nullptr;
    std::vector<int32_t> Cols;
    std::vector<const uint32_t*> Rows;
};

// A client point in the unzoomed board image (through the view while zoomed).
std::pair<double, double> ClientToBoardImage(const TQVExeDM& dm, double x, double y) {
    if (dm.Zoomed() && dm.BoardImgWidth > 0 && dm.BoardImgHeight > 0)
        return {dm.ViewRect.Left + x * double(RectWidth(dm.ViewRect)) / dm.BoardImgWidth,
                dm.ViewRect.Top + y * double(RectHeight(dm.ViewRect)) / dm.BoardImgHeight};
    return {x, y};
}

} // namespace

uint32_t ComposedPixelAt(const TQVExeDM& dm, int32_t x, int32_t y) {
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    if (!dm.BoardImg || dm.BoardImg->IsEmpty() || x < 0 || y < 0 || x >= W || y >= H) return 0;
    if (dm.LayerPixels.size() < size_t(W) * size_t(H)) return 0;
    const TImg& img = *dm.BoardImg;
    int64_t ix = x, iy = y;
    if (W != img.Width || H != img.Height) {
        ix = int64_t(x) * dm.BoardImgWidth / W;
        iy = int64_t(y) * dm.BoardImgHeight / H;
    }
    ix = std::clamp<int64_t>(ix, 0, img.Width - 1);
    iy = std::clamp<int64_t>(iy, 0, img.Height - 1);
    return ComposePixel(img.Row(int32_t(iy))[ix], dm.LayerPixels[size_t(y) * size_t(W) + size_t(x)]);
}

int64_t FillSpan(TQVExeDM& dm, int32_t x, int32_t y, uint8_t fill, uint32_t seed, std::vector<uint8_t>& mask,
                 TRect& dirty) {
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    if (W <= 0 || H <= 0 || x < 0 || y < 0 || x >= W || y >= H) return 0;
    if (mask.size() < size_t(W) * size_t(H)) return 0;
    const TComposer composed(dm);
    if (!composed.Valid()) return 0;
    const size_t stride = size_t(W);
    uint8_t* layer = dm.LayerPixels.data();
    uint8_t* done = mask.data();
    // A pixel is taken when the fill has not reached it yet and its colour matches the seed.
    // The mask, not the layer byte, tells what was reached: a fill value that the area
    // already holds must not stop the fill, nor may a written pixel be taken twice.
    return ScanLineFill(
        W, H, x, y,
        [&](int32_t r) {
            const TComposer::TRowView row = composed.Row(r);
            const uint8_t* reached = done + size_t(r) * stride;
            return [&composed, row, reached, seed](int32_t c) {
                if (reached[c] == 255) return false;
                const uint32_t colour = composed.At(row, c);
                return colour == seed || IsFillColorMatch(colour, seed);
            };
        },
        [&](int32_t r, int32_t l, int32_t rr) {
            const size_t n = size_t(rr - l + 1);
            std::memset(layer + size_t(r) * stride + size_t(l), fill, n);
            std::memset(done + size_t(r) * stride + size_t(l), 255, n);
            dirty.Left = std::min(dirty.Left, l);
            dirty.Right = std::max(dirty.Right, rr + 1);
            dirty.Top = std::min(dirty.Top, r);
            dirty.Bottom = std::max(dirty.Bottom, r + 1);
        });
}

void OutsideCorner(const TRect& strokeBox, int32_t w, int32_t h, int32_t& x, int32_t& y) {
    x = strokeBox.Left < 1 ? std::max(w - 1, 0) : 0;
    y = strokeBox.Top < 1 ? std::max(h - 1, 0) : 0;
}

void ApplyFillMask(TQVExeDM& dm, const std::vector<uint8_t>& mask, int32_t w, int32_t h, uint8_t fill) {
    if (w <= 0 || h <= 0 || mask.size() < size_t(w) * size_t(h)) return;
    if (TImg* img = dm.EditImg.get()) {
        if (img->IsEmpty()) return;
        const uint32_t colour = dm.FillColor32 ? (dm.FillColor32 | 0xFF000000u) : 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* m = mask.data() + size_t(y) * size_t(w);
            const int64_t iy = int64_t(y) * img->Height / h;
            if (iy >= img->Height) continue;
            uint32_t* out = img->Row(int32_t(iy));
            for (int32_t x = 0; x < w; ++x) {
                if (!m[x]) continue;
                const int64_t ix = int64_t(x) * img->Width / w;
                if (ix >= img->Width) continue;
                if (m[x] == 255 || (m[x] == 0x80 && (out[ix] >> 24) < 255)) out[ix] = colour;
            }
        }
        return;
    }
    const size_t count = size_t(w) * size_t(h);
    if (dm.LayerPixels.size() < count) return;
    const uint8_t value = fill ? uint8_t(fill | 0xC0) : 0;
    uint8_t* layer = dm.LayerPixels.data();
    for (size_t i = 0; i < count; ++i)
        if (mask[i] == 0x80 && layer[i] < 192) layer[i] = value;
}

TRect BucketClickFill(TQVExeDM& dm, int x, int y) {
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    if (W <= 0 || H <= 0 || !dm.BoardImg || dm.BoardImgWidth <= 0 || dm.BoardImgHeight <= 0) return {};
    if (dm.LayerPixels.size() < size_t(W) * size_t(H)) return {};
    auto [vx, vy] = ClientToBoardImage(dm, x, y);
    const double lx = vx * W / dm.BoardImgWidth, ly = vy * H / dm.BoardImgHeight;
    // Off the layer the seed would be the bucket's own colour and nothing is reached.
    if (!(lx >= 0 && lx < W && ly >= 0 && ly < H)) return {};
    const int32_t px = int32_t(lx), py = int32_t(ly);
    const uint32_t seed = ComposedPixelAt(dm, px, py);
    const bool edit = dm.EditImg != nullptr;
    uint8_t fill = dm.BrushColor;
    if (IsFillColorMatch(dm.FillColor32, seed)) {
        // A click on the bucket's own colour clears the area instead.
        if (edit) {
            fill = uint8_t(fill + 1);
            dm.FillColor32 = 0;
        } else {
            fill = 0;
        }
    }
    std::vector<uint8_t> mask(size_t(W) * size_t(H), 0);
    // In edit mode only the page image changes: the span fill writes into the layer as it goes,
    // so the layer is put back afterwards.
    std::vector<uint8_t> keep;
    if (edit) keep = dm.LayerPixels;
    TRect dirty{px, py, px, py};
    FillSpan(dm, px, py, fill, seed, mask, dirty);
    DilateFillMask(mask, W, H);
    if (edit) dm.LayerPixels = std::move(keep);
    ApplyFillMask(dm, mask, W, H, fill);
    dm.LayerModified = true;
    dm.TransitionPage = -1;
    if (dm.GridSpacing == 0) dm.KeepBoardUndoImage(nullptr);
    return dirty;
}
