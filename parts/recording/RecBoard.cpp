// Board drawing put back on board pages: a board payload drawn onto (or cleared from) the live
// drawing layer of the page the board shows, or a page's stored drawing, scaled when the page
// has another size than the board the drawing was recorded on.
#include <algorithm>
#include <cmath>

#include "imaging/DrawRaster.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

namespace {

// The box of what was drawn, in the target's pixels (right and bottom exclusive).
struct TBox {
    int64_t L = INT64_MAX, T = INT64_MAX, R = INT64_MIN, B = INT64_MIN;
    void Add(int64_t l, int64_t t, int64_t r, int64_t b) {
        L = std::min(L, l);
        T = std::min(T, t);
        R = std::max(R, r);
        B = std::max(B, b);
    }
    bool Empty() const { return R <= L || B <= T; }
};

// Draws (or clears) a board payload on a W x H raster.
void DrawRuns(const TRecArrayData& p, uint8_t* dst, int64_t W, int64_t H, bool erase, TBox& box) {
    const int64_t w = p.BoardWidth(), h = p.BoardHeight();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    const bool same = w == W && h == H;
    auto clear = [&](int64_t r0, int64_t r1, int64_t c0, int64_t c1) { // inclusive, clipped
        r0 = std::max<int64_t>(r0, 0);
        c0 = std::max<int64_t>(c0, 0);
        r1 = std::min<int64_t>(r1, H - 1);
        c1 = std::min<int64_t>(c1, W - 1);
        if (r1 < r0 || c1 < c0) return;
        for (int64_t y = r0; y <= r1; ++y) std::fill(dst + y * W + c0, dst + y * W + c1 + 1, uint8_t(0));
        box.Add(c0, r0, c1 + 1, r1 + 1);
    };
    size_t at = 4; // the pixel bytes after the header
    for (size_t k = 2; k + 1 < p.Ranges.size(); k += 2) {
        int64_t pos = int64_t(p.Ranges[k]) - 4;
        const int64_t end = int64_t(p.Ranges[k + 1]) - 4;
        if (pos < 0 || end > w * h || at + size_t(end - pos) > p.Bytes.size()) return;
        while (pos < end) {
            // A run is cut where it crosses the end of a row.
            const int64_t r = pos / w, c = pos % w;
            const int64_t n = std::min(end - pos, w - c);
            const uint8_t* src = p.Bytes.data() + at;
            if (same) {
                if (erase)
                    clear(r - 1, r + 1, c - 1, c + n);
                else {
                    std::copy(src, src + n, dst + r * W + c);
                    box.Add(c, r, c + n, r + 1);
                }
            } else {
                const int64_t r0 = r * H / h, r1 = std::min(H * (r + 1) / h + 1, H - 1);
                const int64_t c0 = c * W / w, c1 = std::min((c + n) * W / w + 1, W - 1);
                if (erase) {
                    clear(r0 - 1, r1, c0 - 1, c1);
                } else if (r1 > r0 && c1 > c0) {
                    const int64_t cols = c1 - c0;
                    for (int64_t y = r0; y < r1; ++y)
                        for (int64_t x = c0; x < c1; ++x) dst[y * W + x] = src[(x - c0) * n / cols];
                    box.Add(c0, r0, c1, r1);
                }
            }
            at += size_t(n);
            pos += n;
        }
    }
}

// The runs of a board payload: itself, or the touched pixels of a packed page unpacked into
// unpacked; null for other kinds and a packed page with nothing touched.
const TRecArrayData* BoardRuns(const TRecArrayData& payload, TRecArrayData& unpacked) {
    if (payload.Kind == rakBoard) return &payload;
    if (payload.Kind != rakPacked || unpacked.UnpackTouched(payload) == 0) return nullptr;
    return &unpacked;
}

} // namespace

DrawRaster BoardPageDrawing(TObj* root, int32_t page) {
    int32_t w = 0, h = 0, layerPage = -1;
    TBoardServices& board = QVExeDM();
    const uint8_t* layer = board.BoardObj() == root ? board.DrawLayer(w, h, layerPage) : nullptr;
    if (layer && layerPage == page) {
        DrawRaster copy(w, h);
        if (!copy.Empty()) std::copy(layer, layer + copy.Count(), copy.Data());
        return copy;
    }
    DrawRaster stored = DecodePageDrawing(root, page);
    if (stored.Empty() && layer) return DrawRaster(w, h);
    return stored;
}

std::unique_ptr<TRecArrayData> TRecObjData::SnapshotPage(int32_t page) {
    TObj* root = TargetRoot.Get();
    if (!root || !App().BoardMode) return nullptr;
    DrawRaster pixels = BoardPageDrawing(root, page);
    if (pixels.Empty()) return nullptr;
    auto packed = std::make_unique<TRecArrayData>();
    packed->PackPage(pixels.Width, pixels.Height, pixels.Data());
    return packed;
}

void TRecObjData::PlayBoardPixels(int32_t page, const TRecArrayData& payload, bool erase) {
    TObj* root = TargetRoot.Get();
    if (!App().BoardMode || !root || page < 0) return;
    TRecArrayData unpacked;
    const TRecArrayData* p = BoardRuns(payload, unpacked);
    if (!p) return;
    TBoardServices& board = QVExeDM();
    int32_t lw = 0, lh = 0, layerPage = -1;
    uint8_t* layer = board.BoardObj() == root ? board.DrawLayer(lw, lh, layerPage) : nullptr;
    TBox box;
    if (layer && layerPage == page && page == root->PageIndex) {
        DrawRuns(*p, layer, lw, lh, erase, box);
        if (box.Empty()) return;
        // One more row at the bottom.
        const TRect rect{int32_t(box.L), int32_t(box.T), int32_t(box.R), int32_t(std::min<int64_t>(box.B + 1, lh))};
        board.LayerPixelsChanged(rect.Left, rect.Top, rect.Right, rect.Bottom);
        RecordingRelay().RecordDrawing(&rect, Owner);
        return;
    }
    DrawRaster raster = DecodePageDrawing(root, page);
    if (raster.Empty()) raster = DrawRaster(p->BoardWidth(), p->BoardHeight());
    if (raster.Empty()) return;
    DrawRuns(*p, raster.Data(), raster.Width, raster.Height, erase, box);
    if (!box.Empty()) EncodePageDrawing(root, page, raster.Width, raster.Height, raster.Data());
}

void TRecObjData::PlayBoardPixelsIntoPart(const TRecArrayData& payload) {
    TObj* parent = Owner->Parent;
    if (!App().IsRunning || !parent) return;
    TRecArrayData unpacked;
    const TRecArrayData* p = BoardRuns(payload, unpacked);
    if (!p) return;
    TObj* part = DrawingPart.Get();
    if (!part || !DrawingPixels) {
        const std::string name = "QVDrawDataForRecObj_" + Owner->Name;
        if (TObj* old = TObj::FindChild(parent, name)) TObj::Remove(old, -1);
        const TRect b = GetDrawingBounds();
        if (b.Right <= b.Left || b.Bottom <= b.Top) return;
        part = MakeKindPart(TKindRole::Picture, parent, name);
        if (!part) return;
        TObj::SetSize(part, b.Right - b.Left, b.Bottom - b.Top);
        const double sx = ScaleX != 0 ? ScaleX : 1.0, sy = ScaleY != 0 ? ScaleY : 1.0;
        part->PosX = ((b.Left + b.Right) / 2 + OffsetX) / sx;
        part->PosY = (-((b.Top + b.Bottom) / 2) + OffsetY) / sy;
        part->MagX = 1 / sx;
        part->MagY = 1 / sy;
        if (TPageEntry* e = TObj::FindPageEntry(part, parent->PageIndex)) {
            e->PosX = part->PosX;
            e->PosY = part->PosY;
            e->MagX = part->MagX;
            e->MagY = part->MagY;
        }
        // Shown on every page of the parent, at full opacity and its first page.
        part->DrawRate = 255;
        part->PagePos = 0;
        TObj::ShowOnAllPages(part);
        DrawingPart = TObjWatch(part);
        DrawingPixels = std::make_unique<TImg>(part->Width, part->Height);
        DrawingPixels->Fill(0);
    }
    TImg& img = *DrawingPixels;
    const int64_t w = p->BoardWidth(), h = p->BoardHeight();
    if (w <= 0 || h <= 0) return;
    // Recorded pixel (x, y) lands at (x + dx, y + dy) in the part's centred picture.
    const int64_t dx = int64_t(std::trunc(OffsetX - w / 2 - part->PosX * ScaleX));
    const int64_t dy = int64_t(std::trunc(-OffsetY - h / 2 + part->PosY * ScaleY));
    bool drawn = false;
    size_t at = 4;
    for (size_t k = 2; k + 1 < p->Ranges.size(); k += 2) {
        const int64_t pos = int64_t(p->Ranges[k]) - 4, end = int64_t(p->Ranges[k + 1]) - 4;
        if (pos < 0 || end > w * h || end < pos || at + size_t(end - pos) > p->Bytes.size()) return;
        for (int64_t i = pos; i < end; ++i, ++at) {
            const int64_t x = i % w + dx - img.Rect.Left, y = i / w + dy - img.Rect.Top;
            if (x < 0 || y < 0 || x >= img.Width || y >= img.Height) continue;
            img.At(int32_t(x), int32_t(y)) = DrawPixelToArgb(p->Bytes[at]);
            drawn = true;
        }
    }
    if (!drawn) return;
    if (TKindImagePages* pages = ImagePagesOf(part)) pages->StorePage(-1, img);
    TObj::SetModified(part, kAllChanged);
}
