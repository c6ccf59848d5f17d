/*
 * Keeps the board's drawing layer, one byte per pixel, and paints it together with the board
 * image. Scene updates enter through UpdateBoardImage and pass through PaintBoardRect to
 * ComposeBoardRect, which lays the drawing, marks, grid, running stroke and tool buttons over a
 * copy of the image. Brush stamps, set up by SetupBrush, write to the layer, to StrokeMask or to
 * EditImg. LayerModified marks ink that SaveDrawLayer still has to store in the part's container.
 * While PaintDepth is above 0, further paints are only collected in PendingRect, which
 * PaintPendingRect draws later.
 */
#include "board/QVExe.h"
#include "board/AuxPanel.h"
#include "board/BoardMouse.h"
#include "board/BoardPopup.h"
#include "board/BoardTestSeam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/AnimEffect.h"
#include "imaging/BrushStamp.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {

// Sole owner of the board module: InitQVExeDM creates it, DoneQVExeDM destroys it, and QVExe
// returns null outside that span.
std::unique_ptr<TQVExeDM> gQVExe;

// Mixes next into cur in place. The program's effect module is used when there is one, else a
// private instance made on first need. next is null for a board with a single page.
void TransitionDrawer(TImg& cur, TImg* next, uint32_t effectWord, double rate, TObj* part) {
    if (AnimEffectDM) {
        AnimEffectDM->DrawTransition(&cur, next, effectWord, rate, part);
        return;
    }
    static TAnimEffectDM own;
    own.DrawTransition(&cur, next, effectWord, rate, part);
}

TPFile* ContainerOf(TObj* part) {
    if (!part) return nullptr;
    // A part without a Root is its own root; the container that holds the drawings hangs on the
    // root.
    TObj* root = part->Root ? part->Root : part;
    return root->Container;
}

} // namespace

TQVExeDM::TQVExeDM() {
    // Sized once for the whole icon sheet, because LoadDrawLayer(-2) clears and decodes into this
    // buffer without resizing it.
    ToolIconPixels.assign(size_t(kToolIconSheetWidth) * kToolIconSheetHeight, 0);
    FToolBtnIndex = kToolEraser;
}

TQVExeDM::~TQVExeDM() = default;

DrawPixel TQVExeDM::ColorToDrawPixel(uint32_t colour) {
    uint32_t red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
    // Keeps the top two bits of each channel, always opaque. 0xFF8040 has the levels red 3, green
    // 2, blue 1 and becomes 0xC0 | 0x10 | 0x08 | 0x03 = 0xDB.
    return DrawPixel(0xC0 | (blue >> 6) << 4 | (green >> 6) << 2 | (red >> 6));
}

// ---- layer buffers ----

void TQVExeDM::AllocLayer(int32_t width, int32_t height) {
    if (!DrawRasterSizeValid(width, height)) width = height = 0;
    // Two spare zero rows follow the picture. CompositeLayer reads the row below the one it
    // filters, even for the last row, and refuses a buffer that lacks it.
    const size_t bytes = size_t(width) * (size_t(height) + 2) + 4;
    LayerPixels.assign(bytes, 0);
    // The undo copy is taken when something is drawn; until then there is nothing to undo.
    std::vector<uint8_t>().swap(UndoPixels);
    LayerWidth = width;
    LayerHeight = height;
    UndoAvailable = false;
}

// Page -2 decodes the tool icon sheet, -1 means the board's current page, and 0 or more a given
// page. Ink in memory is overwritten and LayerModified cleared, so changes worth keeping must go
// through SaveDrawLayer first.
void TQVExeDM::LoadDrawLayer(int page) {
    if (page == -2) {
        std::fill(ToolIconPixels.begin(), ToolIconPixels.end(), 0);
        TDrawDataSource in(ToolIconSheet.data(), ToolIconSheet.size());
        int32_t w, h;
        // A sheet of another size is not decoded, which leaves the icons fully transparent.
        if (ReadDrawDataSize(in, w, h) && w == kToolIconSheetWidth && h == kToolIconSheetHeight)
            DecodeDrawDataRuns(in, ToolIconPixels.data(), ToolIconPixels.size());
        return;
    }
    LayerModified = false;
    if (page == -1) page = FBoardObj ? FBoardObj->PageIndex : -1;
    LayerPage = page >= 0 ? page : -1;
    TPFile* container = ContainerOf(FBoardObj);
    const std::string name = DrawDataStreamName(page);
    if (container && page >= 0 && container->HasStream(name)) {
        TVFile f(container, name);
        TDrawDataSource in(f);
        int32_t w, h;
        // A stored size that no layer may have loads as an empty layer instead of being
        // allocated.
        if (ReadDrawDataSize(in, w, h)) {
            if (w != LayerWidth || h != LayerHeight) AllocLayer(w, h);
            if (LayerWidth == w && LayerHeight == h) {
                DecodeDrawDataRuns(in, LayerPixels.data(), size_t(w) * size_t(h));
                return;
            }
        }
    }
    // Without a usable stored drawing the page gets an empty layer of the board image's size, so
    // BoardImgWidth and BoardImgHeight must be up to date before the call.
    if (LayerWidth != BoardImgWidth || LayerHeight != BoardImgHeight)
        AllocLayer(BoardImgWidth, BoardImgHeight);
    else
        std::fill(LayerPixels.begin(), LayerPixels.end(), 0);
}

// Page -1 stores the current page and only if it was changed; a given page is stored regardless.
// With no container or page nothing is written, and LayerModified stays set.
void TQVExeDM::SaveDrawLayer(int page) {
    if (page == -1) {
        if (!LayerModified) return;
        page = FBoardObj ? FBoardObj->PageIndex : -1;
    }
    TPFile* container = ContainerOf(FBoardObj);
    if (!container || page < 0) return;
    TVFile f(container, DrawDataStreamName(page));
    WriteDrawDataStream(f, LayerPixels.data(), LayerWidth, LayerHeight);
    LayerModified = false;
}

// Exchanges the layer after the board's page index has changed. The old ink is stored under
// oldPage, because -1 would by now name the new page. A part other than the board only loses the
// undo state.
void TQVExeDM::ReloadDrawLayer(TObj* part, int oldPage) {
    UndoAvailable = false;
    if (!part || part != FBoardObj) return;
    if (LayerModified) SaveDrawLayer(oldPage);
    const int32_t oldW = LayerWidth, oldH = LayerHeight;
    // LoadDrawLayer can overwrite the buffer in place, so the old pixels are copied first for the
    // comparison at the end.
    std::vector<uint8_t> old(LayerPixels);
    LoadDrawLayer(-1);
    if (!MarkerMask.empty()) MarkerMask.assign(size_t(LayerWidth) * size_t(LayerHeight) + 4, 0);
    DrawPageNumberIcon();
    PaintToolButton(tbPageNo);
    SimMain().ResendMouseMove();
    // InvalidateLayerDiff reads both buffers with the same width and height, so a change of size
    // repaints the whole board instead.
    if (oldW != LayerWidth || oldH != LayerHeight) {
        InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
        return;
    }
    InvalidateLayerDiff(old.data());
}

void TQVExeDM::InvalidateLayerDiff(const uint8_t* other) {
    // The box of the bytes that differ between the layer and other (same size).
    int32_t left = LayerWidth, right = -1, top = LayerHeight, bottom = -1;
    for (int32_t y = 0; y < LayerHeight; ++y) {
        const size_t at = size_t(y) * size_t(LayerWidth);
        const uint8_t* a = other + at;
        const uint8_t* b = LayerPixels.data() + at;
        if (std::memcmp(a, b, size_t(LayerWidth)) == 0) continue;
        top = std::min(top, y);
        bottom = y;
        int32_t x = 0;
        // Needs no bound: memcmp has just found a difference in this row, so the scans from both
        // sides must stop at it.
        while (a[x] == b[x])
            ++x;
        left = std::min(left, x);
        x = LayerWidth - 1;
        while (a[x] == b[x])
            --x;
        right = std::max(right, x);
    }
    if (bottom >= 0) InvalidateLayerChange(left, top, right, bottom);
}

void TQVExeDM::InvalidateLayerChange(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Layer columns and rows (inclusive) to board image pixels.
    if (BoardImgWidth != LayerWidth && LayerWidth > 0) {
        // One pixel is added on each side to cover the rounding of the division. With a 500-wide
        // layer on a 1000-wide board, column 10 becomes 19 to 21, which includes its own pixels 20
        // and 21.
        left = int32_t(int64_t(BoardImgWidth) * left / LayerWidth - 1);
        right = int32_t(int64_t(BoardImgWidth) * right / LayerWidth + 1);
    }
    if (BoardImgHeight != LayerHeight && LayerHeight > 0) {
        top = int32_t(int64_t(BoardImgHeight) * top / LayerHeight - 1);
        bottom = int32_t(int64_t(BoardImgHeight) * bottom / LayerHeight + 1);
    }
    // From here on right and bottom are exclusive. The sums are 64-bit because a strong zoom can
    // push them past 32 bits before they are clamped.
    int64_t l = left, t = top, r = int64_t(right) + 1, b = int64_t(bottom) + 1;
    if (Zoomed()) {
        const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
        if (vw > 0 && vh > 0) {
            l = BoardImgWidth * (l - ViewRect.Left) / vw - 1;
            r = BoardImgWidth * (r - ViewRect.Left) / vw + 1;
            t = BoardImgHeight * (t - ViewRect.Top) / vh - 1;
            b = BoardImgHeight * (b - ViewRect.Top) / vh + 1;
        }
    }
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    InvalidateBoardRect(clamp32(l), clamp32(t), clamp32(r), clamp32(b));
}

void TQVExeDM::ResampleDrawLayer(int32_t ow, int32_t oh, int32_t nw, int32_t nh) {
    if (!DrawRasterSizeValid(nw, nh)) nw = nh = 0;
    std::vector<uint8_t> out(size_t(nw) * (size_t(nh) + 2) + 4, 0);
    // The old size must describe the buffer it reads.
    if (ow <= 0 || oh <= 0 || size_t(ow) * size_t(oh) > LayerPixels.size()) {
        ow = LayerWidth;
        oh = LayerHeight;
    }
    if (nw > 0 && ow > 0 && oh > 0) ResampleDrawPixels(LayerPixels.data(), ow, oh, out.data(), nw, nh);
    LayerPixels = std::move(out);
    LayerWidth = nw;
    LayerHeight = nh;
    // An undo copy of the old size would no longer match the layer, so it is replaced by the
    // resampled picture and undo is switched off.
    UndoPixels = LayerPixels;
    UndoAvailable = false;
}

void TQVExeDM::RenderPageDrawing(TImg& image, int page) {
    if (image.IsEmpty()) return;
    // Page -1 draws the layer in memory, which includes ink not stored yet; another page is drawn
    // by BlendPageDrawing from the board part.
    if (page != -1) {
        BlendPageDrawing(FBoardObj, image, page);
        return;
    }
    if (LayerWidth <= 0 || LayerHeight <= 0) return;
    if (LayerWidth == image.Width && LayerHeight == image.Height) {
        BlendDrawPixels(image, LayerPixels.data(), LayerWidth, LayerHeight);
        return;
    }
    // An image of another size gets a resampled copy of the drawing, so the layer itself keeps its
    // resolution.
    DrawRaster sized(image.Width, image.Height);
    if (sized.Empty()) return;
    ResampleDrawPixels(LayerPixels.data(), LayerWidth, LayerHeight, sized.Data(), sized.Width, sized.Height);
    BlendDrawPixels(image, sized.Data(), sized.Width, sized.Height);
}

void TQVExeDM::RenderPageDrawing(TObj* root, TImg* image, int page) {
    // A scissors cut takes the ink from the layer itself.
    if (root && image && !ScissorsRendering) RenderDrawingToImage(root, *image, double(page));
}

void TQVExeDM::DrawLayerToImg(TImg* image) {
    if (!image || image->IsEmpty() || !FBoardObj || LayerWidth <= 0 || LayerHeight <= 0) return;
    const int64_t pw = FBoardObj->Width, ph = FBoardObj->Height;
    if (pw <= 0 || ph <= 0) return;
    // Layer column of every image column (-1 outside the layer).
    std::vector<int32_t> cols(size_t(image->Width));
    for (int32_t i = 0; i < image->Width; ++i) {
        // Image coordinates have their origin at the part's centre, so half the part is added.
        // With an 800-wide part and a 1600-wide layer, image x = 0 gives v = 400 and layer column
        // 800.
        int64_t v = int64_t(image->Rect.Left) + i + pw / 2;
        // Negative positions are sorted out before dividing: integer division rounds towards zero
        // and would put those just left of the part into column 0.
        int64_t lx = v < 0 ? -1 : v * LayerWidth / pw;
        cols[size_t(i)] = lx < LayerWidth ? int32_t(lx) : -1;
    }
    for (int32_t j = 0; j < image->Height; ++j) {
        int64_t v = int64_t(image->Rect.Top) + j + ph / 2;
        if (v < 0) continue;
        int64_t ly = v * LayerHeight / ph;
        if (ly >= LayerHeight) continue;
        const uint8_t* src = LayerPixels.data() + size_t(ly) * size_t(LayerWidth);
        uint32_t* dst = image->Row(j);
        for (int32_t i = 0; i < image->Width; ++i) {
            int32_t lx = cols[size_t(i)];
            if (lx >= 0) dst[i] = BlendDrawPixelOver(dst[i], src[lx]);
        }
    }
}

// ---- brushes ----

bool TQVExeDM::SetupBrush(int dragAction) {
    // Lasso and fill strokes have a fixed thin brush that depends on neither pen nor scale: radius
    // 3, squared 9, and a reach of radius + 2.
    if (dragAction == daLasso || dragAction == daFillStroke) {
        BrushSize = 3;
        BrushColor = 0xC0;
        RimColor = 0x70;
        BrushRadiusSq = 9;
        BrushCoreSq = 0;
        BrushReachX = BrushReachY = 5;
        return true;
    }
    int32_t penType = 0;
    uint32_t colour = 0;
    const bool eraser = dragAction == daEraser;
    if (eraser) {
        // Entry 0 of PenType holds the eraser's size index; the five pens follow in entries 1 to
        // 5, hence the + 1 below.
        BrushSize = EraserSizeOfIndex(PenType[0]);
    } else if (dragAction >= daPen0 && dragAction <= daPen4) {
        const int pen = dragAction - daPen0 + 1;
        penType = PenType[pen];
        colour = PenColor[pen] & 0xFFFFFF;
        BrushSize = PenSizeOfType(penType);
    } else {
        return false;
    }
    // Scale: the mean of layer (or, under a grid, board image) size per board part unit.
    double scale = 1.0;
    if (FBoardObj && FBoardObj->Width > 0 && FBoardObj->Height > 0) {
        const double w = GridShown ? BoardImgWidth : LayerWidth;
        const double h = GridShown ? BoardImgHeight : LayerHeight;
        scale = (w / FBoardObj->Width + h / FBoardObj->Height) / 2;
        if (scale > 4) scale = 4.0;
    }
    // Adding 0.5 before the floor rounds to the nearest radius, held between 1 and kMaxBrushSize.
    // Size 1 at scale 0.2 gives 0.7, which is raised to 1, with a reach of 3.
    int32_t r = int32_t(std::floor(std::clamp(BrushSize * scale + 0.5, 1.0, double(kMaxBrushSize))));
    BrushReachX = BrushReachY = r + 2;
    BrushRadiusSq = r * r;
    BrushCoreSq = (r - 1) * (r - 1);
    if (eraser) {
        BrushColor = 0;
        RimColor = 0;
        // The core fills the whole radius, so the eraser has no soft rim and clears to fully
        // transparent right up to its edge.
        BrushCoreSq = BrushRadiusSq;
        FillColor32 = 0;
        return true;
    }
    BrushColor = ColorToDrawPixel(colour);
    // The rim takes the pen's colour at alpha level 1 of 3.
    RimColor = DrawPixel((BrushColor & 0x3F) | 0x40);
    FillColor32 = (IsMarkerType(penType) ? 0x80000000u : 0xFF000000u) | colour;
    if (IsMarkerType(penType)) {
        // Squared distances are never negative, so with -1 no pixel belongs to a core. The mask
        // made here is handed to the stamps until EndStroke drops it.
        BrushCoreSq = -1;
        MarkerMask.assign(size_t(LayerWidth) * size_t(LayerHeight) + 4, 0);
    }
    return true;
}

void TQVExeDM::BeginStrokeMask() {
    // As long as this mask is not empty, StampBrush writes into it instead of the layer, and
    // ComposeBoardRect shows it on top of the drawing.
    StrokeMask.assign(size_t(LayerWidth) * (size_t(LayerHeight) + 2) + 4, 0);
}

void TQVExeDM::EndStroke() {
    // Emptiness of the masks is what the stamps test, so both must go when a stroke ends.
    // Assigning new vectors also frees their memory. Ink wanted from StrokeMask has to be taken
    // out before this call.
    MarkerMask = std::vector<uint8_t>();
    StrokeMask = std::vector<uint8_t>();
}

void TQVExeDM::UpdateRimTable() {
    // The table depends on the rim colour alone, so it is rebuilt only when that colour changes,
    // not for each stamp.
    if (RimTableFor == RimColor) return;
    RimTableFor = RimColor;
    MakeRimTable(RimColor, RimTable);
}

void TQVExeDM::StampBrush(int32_t x, int32_t y) {
    // A picture being edited takes precedence over the layer and has its own radius and colour
    // rules.
    if (EditImg) {
        StampEditImg(x, y);
        return;
    }
    const int64_t W = LayerWidth, H = LayerHeight;
    const size_t count = size_t(W) * size_t(H);
    if (W <= 0 || H <= 0 || BrushRadiusSq <= 0 || LayerPixels.size() < count) return;
    // Masks made for another layer size are grown (zeroed) before use.
    if (!StrokeMask.empty() && StrokeMask.size() < count) StrokeMask.resize(count, 0);
    if (!MarkerMask.empty() && MarkerMask.size() < count) MarkerMask.resize(count, 0);
    // The stroke mask has the layer's size and pixel format, so one stamping routine serves both
    // targets.
    uint8_t* target = StrokeMask.empty() ? LayerPixels.data() : StrokeMask.data();
    uint8_t* mask = MarkerMask.empty() ? nullptr : MarkerMask.data();
    UpdateRimTable();
    StampDrawDisc(target, W, H, x, y, BrushRadiusSq, BrushCoreSq, BrushReachX, BrushReachY, BrushColor, RimTable, mask);
}

// Gives the radius in pixels of the edited picture, without the board scale that SetupBrush
// applies.
int32_t TQVExeDM::EditStampRadius() const {
    if (FToolBtnIndex == kToolEraser) return EraserSizeOfIndex(PenType[0]);
    if (FToolBtnIndex >= kToolPen0 && FToolBtnIndex < kToolPen0 + 5) {
        const int32_t type = PenType[FToolBtnIndex - kToolPen0 + 1];
        return type == 11 ? 2 : PenSizeOfType(type); // the bucket stamps with radius 2
    }
    return StampRadius; // another tool keeps the last radius
}

// Stamps into the edited picture and sets the brush fields to match it, replacing what SetupBrush
// computed for the layer; the colour still comes from SetupBrush through FillColor32.
void TQVExeDM::StampEditImg(int32_t x, int32_t y) {
    TImg& img = *EditImg;
    StampRadius = EditStampRadius();
    const int64_t r = StampRadius;
    const int64_t rsq = r * r, core = (r - 1) * (r - 1);
    const int64_t reach = std::max<int64_t>(r + 2, 1);
    BrushRadiusSq = int32_t(std::min<int64_t>(rsq, INT32_MAX));
    BrushCoreSq = int32_t(std::min<int64_t>(core, INT32_MAX));
    if (img.IsEmpty()) return;
    // The reach fields are kept in board image pixels: a reach of 7 in a 500-wide picture on a
    // 1000-wide board becomes 14.
    BrushReachX = int32_t(reach * BoardImgWidth / img.Width);
    BrushReachY = int32_t(reach * BoardImgHeight / img.Height);
    const size_t count = size_t(img.Width) * size_t(img.Height);
    if (!MarkerMask.empty() && MarkerMask.size() < count) MarkerMask.resize(count, 0);
    StampPictureDisc(img, x, y, r, FillColor32, MarkerMask.empty() ? nullptr : MarkerMask.data());
}

void TQVExeDM::StampLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The ink is about to change, so the cached page drawing of a running transition is declared
    // stale; CompositeTransition then renders it again.
    TransitionPage = -1;
    int64_t width = LayerWidth, height = LayerHeight, reachX = BrushReachX, reachY = BrushReachY;
    if (EditImg) {
        width = EditImg->Width;
        height = EditImg->Height;
        // EditStampRadius is asked directly because BrushReachX may still describe the layer's
        // brush before the first stamp into the picture.
        reachX = reachY = std::max<int64_t>(int64_t(EditStampRadius()) + 2, 1);
    }
    StampLinePoints(x0, y0, x1, y1, width, height, reachX, reachY,
                    [this](int32_t x, int32_t y) { StampBrush(x, y); });
}

// ---- invalidation ----

void TQVExeDM::InvalidateBoardRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!BoardImg || BoardImg->IsEmpty()) return;
    // Clipping comes first, so a rectangle wholly outside the board requests no paint at all.
    TRect r = RectIntersect(TRect{left, top, right, bottom}, BoardImg->Rect);
    if (RectEmpty(r)) return;
    // Requests are merged into one bounding box. PendingRect has a meaning only while PendingPaint
    // is set; the first request after a paint replaces it.
    if (PendingPaint) {
        PendingRect.Left = std::min(PendingRect.Left, r.Left);
        PendingRect.Top = std::min(PendingRect.Top, r.Top);
        PendingRect.Right = std::max(PendingRect.Right, r.Right);
        PendingRect.Bottom = std::max(PendingRect.Bottom, r.Bottom);
    } else {
        PendingRect = r;
    }
    PendingPaint = true;
    App().UpdatePending = 1;
}

// ---- board image and compositor ----

namespace {

// Client rectangle of a view rectangle's points (x' = W * (x - view left) / view width).
int64_t ViewToClient(int64_t v, int64_t viewStart, int64_t viewSize, int64_t clientSize) {
    return viewSize > 0 ? clientSize * (v - viewStart) / viewSize : v;
}

// Filter of four DrawPixels (top pair tl, tr; bottom pair bl, br) at weights fx, fy in 1/256:
// 8-bit channels as alpha-weighted means, alpha (V * 255 + 98,304) div 196,608. False when all
// four are transparent.
inline bool FilterLayerBytes(uint8_t tl, uint8_t tr, uint8_t bl, uint8_t br, int64_t fx, int64_t fy,
                             uint32_t& colour, uint32_t& alpha) {
    // Alpha sits in the top two bits, so an OR below 64 means that none of the four has any.
    if ((tl | tr | bl | br) < 64) return false;
    // Weights are multiplied by alpha, so transparent neighbours fade the result without tinting
    // it. One opaque pixel among three clear ones at fx = fy = 128 gives V = 49,152 and alpha 64,
    // with its own colour unchanged.
    const int64_t u0 = (tl >> 6) * (256 - fx), u1 = (tr >> 6) * fx, w1 = u0 + u1;
    const int64_t v0 = (bl >> 6) * (256 - fx), v1 = (br >> 6) * fx, w2 = v0 + v1;
    const int64_t V1 = w1 * (256 - fy), V2 = w2 * fy, V = V1 + V2;
    uint32_t out = 0;
    for (int s = 0; s < 6; s += 2) {
        int64_t top = w1 > 0 ? (((tl >> s) & 3) * 85 * u0 + ((tr >> s) & 3) * 85 * u1) / w1 : 0;
        int64_t bottom = w2 > 0 ? (((bl >> s) & 3) * 85 * v0 + ((br >> s) & 3) * 85 * v1) / w2 : 0;
        int64_t c = V > 0 ? (top * V1 + bottom * V2) / V : 0;
        // red (bits 1-0) to bits 23-16, green to 15-8, blue to 7-0
        out |= uint32_t(c) << (16 - 4 * s);
    }
    colour = out;
    // V is at most 3 * 256 * 256 = 196,608, which maps to exactly 255; adding 98,304, half the
    // divisor, rounds.
    alpha = uint32_t((V * 255 + 98304) / 196608);
    return true;
}

// The same filter over 32-bit pixels with 8-bit alpha; alpha rounded from V / 65536.
inline bool FilterArgb(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int64_t fx, int64_t fy,
                       uint32_t& colour, uint32_t& alpha) {
    if (((tl | tr | bl | br) >> 24) == 0) return false;
    const int64_t u0 = int64_t(tl >> 24) * (256 - fx), u1 = int64_t(tr >> 24) * fx, w1 = u0 + u1;
    const int64_t v0 = int64_t(bl >> 24) * (256 - fx), v1 = int64_t(br >> 24) * fx, w2 = v0 + v1;
    const int64_t V1 = w1 * (256 - fy), V2 = w2 * fy, V = V1 + V2;
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        int64_t top = w1 > 0 ? (((tl >> s) & 0xFF) * u0 + ((tr >> s) & 0xFF) * u1) / w1 : 0;
        int64_t bottom = w2 > 0 ? (((bl >> s) & 0xFF) * v0 + ((br >> s) & 0xFF) * v1) / w2 : 0;
        int64_t c = V > 0 ? (top * V1 + bottom * V2) / V : 0;
        out |= uint32_t(c) << s;
    }
    colour = out;
    // V reaches at most 255 * 65,536, so the shift yields 0 to 255; the added 32,768 rounds to the
    // nearest value.
    alpha = uint32_t((V + 32768) >> 16);
    return true;
}

} // namespace

void TQVExeDM::MakeBoardImage(int32_t width, int32_t height) {
    BoardImg = std::make_unique<TImg>(0, 0, width, height);
    if (!BoardImg->IsEmpty()) BoardImg->Fill(0xFFFFFFFF);
    BoardImgWidth = width;
    BoardImgHeight = height;
    // A new image starts unzoomed. The buttons are laid out last because their places depend on
    // the image size and on the zoom.
    ViewRect = TRect{0, 0, width, height};
    LayoutToolButtons();
}

// Applies a view change requested earlier and tells whether there was one. An empty request leaves
// the view as it is, and one wholly off the board shows the whole board.
bool TQVExeDM::TakePendingViewRect() {
    if (!ViewRectPending) return false;
    ViewRectPending = false;
    if (BoardImg && !RectEmpty(PendingViewRect)) {
        ViewRect = RectIntersect(PendingViewRect, BoardImg->Rect);
        if (RectEmpty(ViewRect)) ViewRect = BoardImg->Rect;
    }
    PendingViewRect = TRect{};
    LayoutToolButtons();
    return true;
}

bool TQVExeDM::GetViewRect(TRect& rect) {
    if (!BoardImg || BoardImg->IsEmpty()) return false;
    rect = ViewRect;
    return true;
}

void TQVExeDM::AttachBoard(TObj* boardPart) {
    if (FBoardObj == boardPart) return;
    FBoardObj = boardPart;
    // The cached transition pictures belong to the former board part, so they are dropped with it.
    // The layer is neither stored nor loaded here.
    TransitionPage = -1;
    TransitionImg.reset();
    TransitionNextImg.reset();
}

bool TQVExeDM::Zoomed() const {
    return BoardImg && !(ViewRect == BoardImg->Rect);
}

// Takes a rendered scene whose top left lies at rect's top left, for a board image of width x
// height, and paints it. A changed size first rebuilds the layer, view and image. A nested call
// copies nothing and only marks the rectangle for a later paint.
bool TQVExeDM::UpdateBoardImage(const TImg* scene, const TRect& rect, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return true;
    if (PaintDepth > 0) {
        InvalidateBoardRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
        return true;
    }
    ++PaintDepth;
    const bool resized = width != BoardImgWidth || height != BoardImgHeight || !BoardImg;
    if (resized) {
        // Until messages are unblocked, the layer, view and image disagree in size, so no message
        // handler may run in between.
        BlockProcessMessages();
        const int32_t pw = FBoardObj ? FBoardObj->Width : 0, ph = FBoardObj ? FBoardObj->Height : 0;
        // The layer is never made smaller than the board part, so a small window does not cost the
        // drawing its detail.
        const int32_t newW = std::max(width, pw), newH = std::max(height, ph);
        const int32_t oldW = BoardImgWidth, oldH = BoardImgHeight;
        const bool wasZoomed = Zoomed();
        // A running drag was measured in the old sizes and cannot go on.
        DragAction = daNone;
        if (!LayerPixels.empty() && LayerWidth > 0) {
            // Changed ink is stored and then resampled from memory. Unchanged ink is read from the
            // container again, so repeated resizing does not resample an already resampled
            // picture.
            if (LayerModified) {
                SaveDrawLayer(-1); // stored, and kept in memory
            } else {
                // LoadDrawLayer sizes an empty layer by these two, so they are set before the
                // call.
                BoardImgWidth = width;
                BoardImgHeight = height;
                LoadDrawLayer(-1);
            }
        } else {
            // A page without a stored drawing gets an empty layer of the new size at once,
            // rather than an empty one that is then resampled.
            BoardImgWidth = newW;
            BoardImgHeight = newH;
            AllocLayer(newW, newH);
            LoadDrawLayer(-1);
        }
        if (LayerWidth != newW || LayerHeight != newH) ResampleDrawLayer(LayerWidth, LayerHeight, newW, newH);
        BoardImgWidth = width;
        BoardImgHeight = height;
        TRect view{0, 0, width, height};
        // A zoomed view keeps showing the same part of the board: 200 to 600 on a 1000-wide image
        // becomes 100 to 300 at width 500.
        if (wasZoomed && oldW > 0 && oldH > 0) {
            view.Left = int32_t(int64_t(ViewRect.Left) * width / oldW);
            view.Right = int32_t(int64_t(ViewRect.Right) * width / oldW);
            view.Top = int32_t(int64_t(ViewRect.Top) * height / oldH);
            view.Bottom = int32_t(int64_t(ViewRect.Bottom) * height / oldH);
        }
        BoardImg = std::make_unique<TImg>(0, 0, width, height);
        if (!BoardImg->IsEmpty()) BoardImg->Fill(0xFFFFFFFF);
        ViewRect = RectIntersect(view, BoardImg->Rect);
        if (RectEmpty(ViewRect)) ViewRect = BoardImg->Rect;
        LayoutToolButtons();
        UnblockProcessMessages();
    }
    TRect r = RectIntersect(rect, BoardImg->Rect);
    if (RectEmpty(r)) {
        --PaintDepth;
        if (PendingPaint) App().UpdatePending = 1;
        return true;
    }
    if (scene && !scene->IsEmpty()) {
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const int64_t sy = int64_t(y) - rect.Top;
            if (sy < 0 || sy >= scene->Height) continue;
            const int64_t sx0 = int64_t(r.Left) - rect.Left;
            const int64_t n = std::min<int64_t>(RectWidth(r), scene->Width - sx0);
            if (sx0 < 0 || n <= 0) continue;
            // Other work may run between rows. PaintDepth is still raised, so a nested update
            // cannot replace BoardImg during the copy.
            YieldDuringWork();
            std::memcpy(BoardImg->Row(y) + r.Left, scene->Row(int32_t(sy)) + sx0, size_t(n) * 4);
        }
    } else if (Zoomed()) {
        const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
        TRect v{int32_t(ViewRect.Left + int64_t(r.Left) * vw / BoardImgWidth - 1),
                int32_t(ViewRect.Top + int64_t(r.Top) * vh / BoardImgHeight - 1),
                int32_t(ViewRect.Left + int64_t(r.Right) * vw / BoardImgWidth + 1),
                int32_t(ViewRect.Top + int64_t(r.Bottom) * vh / BoardImgHeight + 1)};
        r = RectIntersect(v, ViewRect);
    }
    // Lowered before painting, because PaintBoardRect would otherwise only record the rectangle.
    // After a resize the paint is left pending on purpose.
    --PaintDepth;
    if (resized)
        InvalidateBoardRect(r.Left, r.Top, r.Right, r.Bottom);
    else
        PaintBoardRect(r, true);
    return true;
}

// Composes and shows one rectangle. During an update pass it yields to other work; called from
// elsewhere it blocks message processing for its duration. Either way PaintDepth turns nested
// calls into pending requests.
void TQVExeDM::PaintBoardRect(const TRect& rect, bool fromUpdate) {
    if (!BoardImg || BoardImg->IsEmpty()) return;
    const TRect r = RectIntersect(rect, BoardImg->Rect);
    if (RectEmpty(r)) return;
    if (PaintDepth > 0) {
        InvalidateBoardRect(r.Left, r.Top, r.Right, r.Bottom);
        return;
    }
    ++PaintDepth;
    if (!fromUpdate) BlockProcessMessages();
    TImg t = ComposeBoardRect(r);
    if (fromUpdate) YieldDuringWork();
    if (!t.IsEmpty()) {
        // When a seam is installed it receives the composed picture in place of the main window.
        if (TBoardTestSeam* seam = BoardTestSeam())
            seam->PaintToScreen(t, r);
        else
            TMainForRunF::PaintToMainForm(std::move(t), r);
    }
    --PaintDepth;
    // Requests that arrived during the paint were only recorded, so another pass is asked for.
    if (PendingPaint) App().UpdatePending = 1;
    if (!fromUpdate) UnblockProcessMessages();
}

TImg TQVExeDM::ComposeBoardRect(const TRect& rect) {
    if (!BoardImg || BoardImg->IsEmpty()) return TImg();
    const TRect r = RectIntersect(rect, BoardImg->Rect);
    if (RectEmpty(r)) return TImg();
    const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
    // With layer, board and view all the same size, pixels are copied one to one; only otherwise
    // are the steps and offsets below used.
    const bool scaled = !(LayerWidth == BoardImgWidth && LayerHeight == BoardImgHeight &&
                          vw == BoardImgWidth && vh == BoardImgHeight);
    const int64_t biw = std::max<int64_t>(BoardImgWidth, 1), bih = std::max<int64_t>(BoardImgHeight, 1);
    // Layer pixels per client pixel in 1/256. A 2000-wide layer on a 1000-wide board gives 512, or
    // 2 pixels; a view of half the width halves that to 256.
    const int64_t stepX = int64_t(LayerWidth) * 256 * vw / (biw * biw);
    const int64_t stepY = int64_t(LayerHeight) * 256 * vh / (bih * bih);
    const int64_t offX = int64_t(ViewRect.Left) * LayerWidth / biw;
    const int64_t offY = int64_t(ViewRect.Top) * LayerHeight / bih;
    TImg t(r.Left, r.Top, r.Right, r.Bottom);
    if (t.IsEmpty()) return t;
    // The overlays go onto a copy, so BoardImg stays free of them and can be composed again at any
    // time.
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        std::memcpy(t.Row(y - r.Top), BoardImg->Row(y) + r.Left, size_t(RectWidth(r)) * 4);
    double rate = 0.0;
    if (InPageTransition(FBoardObj, rate))
        CompositeTransition(t, r, scaled, stepX, stepY, offX, offY, rate);
    else
        CompositeLayer(t, r, scaled, stepX, stepY, offX, offY);
    // The order decides what covers what: drawing, part marks, grid, running stroke, and the tool
    // buttons on top.
    DrawPartMarks(t);
    if (GridSpacing != 0) DrawGrid(t, r);
    if (!StrokeMask.empty()) CompositeStrokeMask(t, r, scaled, stepX, stepY, offX, offY);
    ToolBtns.DrawInto(t, r);
    return t;
}

void TQVExeDM::DrawPartMarks(TImg& t) {
    TObj* board = FBoardObj;
    TObj* focus = SimState().FocusObj;
    const bool frames = FrameColor != 0, connectors = GridShown;
    // The board itself gets no selection mark, even when it has the focus.
    const bool selection = focus && focus != board;
    if (!board || !(frames || connectors || selection)) return;
    const TAppGlobals& g = AppGlobals();
    const double sx = g.ScaleX, sy = g.ScaleY;
    // The parts' view frame has its origin at the board part's centre: T is addressed in it
    // for the duration of the drawing calls.
    const TRect clientRect = t.Rect;
    t.Rect = TRect{clientRect.Left + g.OriginX, clientRect.Top + g.OriginY, clientRect.Right + g.OriginX,
                   clientRect.Bottom + g.OriginY};
    ::DrawPartMarks(t, board, sx, sy, FrameColor, connectors, selection ? focus : nullptr);
    t.Rect = clientRect;
}

namespace {

// Walks the grid lines of one axis position by position: Step gives the counter (1 on the first
// position at or past a line, 2 on the one after it) and K the line's number.
struct TGridAxis {
    double Ratio = 1, Spacing = 1, HalfPart = 0;
    int64_t HalfImg = 0;
    // 3 means not started: the next Step works out the first line from the position instead of
    // counting on from the last one.
    int Counter = 3;
    int64_t K = 0;
    double LinePos = 0;
    // Positions must come in ascending order. With spacing 10, ratio 1 and both halves 50,
    // starting at -1 gives K = -5 and a line at 0: the counter is 1 at position 0, 2 at position
    // 1, and position 2 moves on to K = -4 at 10.
    void Step(double p) {
        if (Counter == 3 || Counter == 2) {
            if (Counter == 3) {
                double k = std::ceil((p * Ratio - HalfPart) / Spacing);
                K = std::isfinite(k) && std::fabs(k) < 9e15 ? int64_t(k) : 0;
            } else {
                ++K;
            }
            LinePos = double(K) * Spacing / Ratio + double(HalfImg);
            Counter = 0;
        }
        if (p >= LinePos) ++Counter;
    }
};

// Grid spacing of one axis in board-part units: at least 3 client pixels apart.
double GridAxisSpacing(int32_t s, double ratio, double zoom) {
    double onScreen = s / ratio * zoom;
    // The spacing grows by whole multiples, so the wider grid falls on lines of the finer one.
    // Spacing 5 at half a pixel apart is multiplied by 6 and becomes 30, which is 3 pixels.
    if (onScreen < 3.0 && onScreen > 0) return std::trunc(std::ceil(3.0 / onScreen) * s);
    return s;
}

} // namespace

bool TQVExeDM::DrawingPenCurrent() {
    return FToolBtnIndex >= kToolPen0 && FToolBtnIndex < kToolPen0 + 5 && PenType[FToolBtnIndex - kToolPen0 + 1] == 10;
}

void TQVExeDM::DrawGrid(TImg& t, const TRect& r) {
    if (!FBoardObj || FBoardObj->Width <= 0 || FBoardObj->Height <= 0 || BoardImgWidth <= 0 ||
        BoardImgHeight <= 0)
        return;
    // Colours: blue for the drawing pen's figure grid, green in edit mode.
    const bool drawingPen = DrawingPenCurrent();
    const uint32_t colour = drawingPen ? 0x0000FF : 0x00FF00;
    const uint32_t major = drawingPen ? (OverlayWindowShown ? 128 : 64) : 128;
    const uint32_t minor = drawingPen ? (OverlayWindowShown ? 0 : 32) : 64;
    const bool zoomed = Zoomed();
    const double vw = double(RectWidth(ViewRect)), vh = double(RectHeight(ViewRect));
    const double zx = zoomed && vw > 0 ? BoardImgWidth / vw : 1.0;
    const double zy = zoomed && vh > 0 ? BoardImgHeight / vh : 1.0;
    TGridAxis rows, cols;
    rows.Ratio = double(FBoardObj->Height) / BoardImgHeight;
    cols.Ratio = double(FBoardObj->Width) / BoardImgWidth;
    rows.Spacing = GridAxisSpacing(GridSpacing, rows.Ratio, zy);
    cols.Spacing = GridAxisSpacing(GridSpacing, cols.Ratio, zx);
    if (rows.Spacing == 0 || cols.Spacing == 0) return;
    rows.HalfPart = FBoardObj->Height * 0.5;
    cols.HalfPart = FBoardObj->Width * 0.5;
    rows.HalfImg = BoardImgHeight / 2;
    cols.HalfImg = BoardImgWidth / 2;
    // On a transparent pixel the line keeps its own alpha; on any other it is blended in and the
    // result is opaque.
    auto put = [&](uint32_t& d, uint32_t c, uint32_t a) {
        if ((d >> 24) == 0) {
            d = a << 24 | c;
            return;
        }
        const uint32_t na = 255 - a;
        const uint32_t red = (((d >> 16) & 0xFF) * na + ((c >> 16) & 0xFF) * a) >> 8;
        const uint32_t green = (((d >> 8) & 0xFF) * na + ((c >> 8) & 0xFF) * a) >> 8;
        const uint32_t blue = ((d & 0xFF) * na + (c & 0xFF) * a) >> 8;
        d = 0xFF000000u | red << 16 | green << 8 | blue;
    };
    // Starts one row early so that the counter is right at r.Top: a line just above the rectangle
    // still gets its light neighbour in the first row. The columns do the same.
    for (int64_t row = int64_t(r.Top) - 1; row < r.Bottom; ++row) {
        rows.Step(zoomed ? row / zy + ViewRect.Top : double(row));
        if (row < r.Top) continue; // priming
        // Shifted back by r.Left so that board columns index the row directly; the compositing
        // loops below use the same trick.
        uint32_t* dst = t.Row(int32_t(row - r.Top)) - r.Left;
        cols.Counter = 3;
        for (int64_t col = int64_t(r.Left) - 1; col < r.Right; ++col) {
            cols.Step(zoomed ? col / zx + ViewRect.Left : double(col));
            if (col < r.Left) continue;
            if (cols.Counter == 1 || rows.Counter == 1) {
                // Lines are numbered from the board's centre, so the stronger fifth lines stay the
                // same ones whichever rectangle is painted.
                const bool isMajor =
                    (cols.Counter == 1 && cols.K % 5 == 0) || (rows.Counter == 1 && rows.K % 5 == 0);
                put(dst[col], colour, isMajor ? major : minor);
            } else if (cols.Counter == 2 || rows.Counter == 2) {
                put(dst[col], 0xFFFFFF, minor);
            }
        }
    }
}

void TQVExeDM::CompositeLayer(TImg& t, const TRect& r, bool scaled, int64_t stepX, int64_t stepY,
                              int64_t offX, int64_t offY) {
    const int64_t LW = LayerWidth, LH = LayerHeight;
    // One row more than the picture is required, because the filter below also reads the row after
    // the last.
    if (LW <= 0 || LH <= 0 || LayerPixels.size() < size_t(LW) * size_t(LH + 1)) return;
    const uint8_t* layer = LayerPixels.data();
    // With the grid shown the drawing is blended at half strength.
    const bool halve = GridShown;
    if (!scaled) {
        for (int32_t y = r.Top; y < r.Bottom && y < LH; ++y) {
            const uint8_t* src = layer + size_t(y) * size_t(LW);
            uint32_t* dst = t.Row(y - r.Top) - r.Left;
            for (int32_t x = r.Left; x < r.Right && x < LW; ++x) {
                const uint8_t b = src[x];
                if (b < 64) continue;
                uint32_t a = uint32_t(DrawLevel8(b >> 6));
                if (halve) a /= 2;
                dst[x] = BlendArgbOver(dst[x], DrawPixelToArgb(b), a);
            }
        }
        return;
    }
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int64_t ly = y * stepY / 256 + offY;
        if (ly >= LH) break;
        if (ly < 0) continue;
        // Neighbouring rows are mixed only when the layer is shrunk (step above 256); otherwise
        // the nearest row is taken. With step 384 and no offset, row 1 lies at 1.5, so ly = 1 and
        // fy = 128.
        const int64_t fy = stepY > 256 && ly < LH - 1 ? (y * stepY) & 255 : 0;
        // The row below the last belongs to the spare rows (zeros); its weight is 0 there.
        const uint8_t* row0 = layer + size_t(ly) * size_t(LW);
        const uint8_t* row1 = row0 + LW;
        uint32_t* dst = t.Row(y - r.Top) - r.Left;
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int64_t lx = x * stepX / 256 + offX;
            if (lx >= LW || lx < 0) continue;
            int64_t fx = 0, lx1 = lx;
            if (stepX > 256 && lx < LW - 1) {
                fx = (x * stepX) & 255;
                lx1 = lx + 1;
            }
            uint32_t colour, a;
            if (!FilterLayerBytes(row0[lx], row0[lx1], row1[lx], row1[lx1], fx, fy, colour, a)) continue;
            if (halve) a /= 2;
            if (a == 0) continue;
            dst[x] = BlendArgbOver(dst[x], colour, a);
        }
    }
}

// Shows the drawing halfway between two pages. The current and next page are rendered once and
// cached; a page change, a new layer size or StampLine's reset makes them stale. The effect mixes
// into the cached current page, which therefore has to be rendered again at the end.
void TQVExeDM::CompositeTransition(TImg& t, const TRect& r, bool scaled, int64_t stepX, int64_t stepY,
                                   int64_t offX, int64_t offY, double rate) {
    const int64_t LW = LayerWidth, LH = LayerHeight;
    if (LW <= 0 || LH <= 0 || !FBoardObj) return;
    const int32_t page = FBoardObj->PageIndex;
    if (TransitionPage != page || !TransitionImg || TransitionImg->Width != LW ||
        TransitionImg->Height != LH) {
        TransitionPage = page;
        TransitionNextImg.reset();
        TransitionImg = std::make_unique<TImg>(0, 0, LayerWidth, LayerHeight);
        RenderPageDrawing(*TransitionImg, -1);
        const size_t pages = FBoardObj->Pages.size();
        if (pages > 1) {
            TransitionNextImg = std::make_unique<TImg>(0, 0, LayerWidth, LayerHeight);
            // The page after the last is the first: of 3 pages, page 2 is followed by (2 + 1) % 3
            // = 0.
            RenderPageDrawing(*TransitionNextImg, int((size_t(std::max(page, 0)) + 1) % pages));
        }
    }
    if (TransitionImg->IsEmpty()) return;
    TransitionDrawer(*TransitionImg, TransitionNextImg.get(), FBoardObj->Settings.EffectWord, rate,
                     FBoardObj);
    const TImg& src = *TransitionImg;
    const bool halve = GridShown;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        int64_t ly = scaled ? y * stepY / 256 + offY : y;
        if (ly >= LH) break;
        if (ly < 0) continue;
        const int64_t fy = scaled && stepY > 256 && ly < LH - 1 ? (y * stepY) & 255 : 0;
        const uint32_t* row0 = src.Row(int32_t(ly));
        // These pictures are read without spare rows, unlike the layer, so the last row serves as
        // its own neighbour.
        const uint32_t* row1 = ly + 1 < LH ? src.Row(int32_t(ly + 1)) : row0;
        uint32_t* dst = t.Row(y - r.Top) - r.Left;
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int64_t lx = scaled ? x * stepX / 256 + offX : x;
            if (lx >= LW || lx < 0) continue;
            uint32_t colour, a;
            if (!scaled) {
                const uint32_t p = row0[lx];
                a = p >> 24;
                colour = p & 0xFFFFFF;
                if (a == 0) continue;
            } else {
                int64_t fx = 0, lx1 = lx;
                if (stepX > 256 && lx < LW - 1) {
                    fx = (x * stepX) & 255;
                    lx1 = lx + 1;
                }
                if (!FilterArgb(row0[lx], row0[lx1], row1[lx], row1[lx1], fx, fy, colour, a)) continue;
            }
            if (halve) a /= 2;
            if (a == 0) continue;
            dst[x] = BlendArgbOver(dst[x], colour, a);
        }
    }
    // The mixed picture is drawn; the cache keeps the page's own drawing for the next paint.
    TransitionImg->Fill(0);
    RenderPageDrawing(*TransitionImg, -1);
}

// Lays the running stroke over the composed picture with nearest-pixel sampling and without the
// halving under a grid, so the ink being drawn shows at full strength.
void TQVExeDM::CompositeStrokeMask(TImg& t, const TRect& r, bool scaled, int64_t stepX, int64_t stepY,
                                   int64_t offX, int64_t offY) {
    const int64_t LW = LayerWidth, LH = LayerHeight;
    if (LW <= 0 || LH <= 0 || StrokeMask.size() < size_t(LW) * size_t(LH)) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int64_t ly = scaled ? y * stepY / 256 + offY : y;
        if (ly < 0 || ly >= LH) continue;
        const uint8_t* src = StrokeMask.data() + size_t(ly) * size_t(LW);
        uint32_t* dst = t.Row(y - r.Top) - r.Left;
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int64_t lx = scaled ? x * stepX / 256 + offX : x;
            if (lx < 0 || lx >= LW) continue;
            const uint8_t b = src[lx];
            const uint32_t level = b >> 6;
            if (level == 0) continue;
            const uint32_t c = DrawPixelToArgb(b);
            if (level == 3) {
                dst[x] = c;
                continue;
            }
            const uint32_t a = level * 85, d = dst[x];
            if ((d >> 24) == 0) {
                dst[x] = c; // the byte's own alpha
                continue;
            }
            // Level 1 has weight 85 against 171: black ink on a white channel gives 255 * 171 >> 8
            // = 170.
            const uint32_t na = 256 - a;
            const uint32_t red = (((d >> 16) & 0xFF) * na + ((c >> 16) & 0xFF) * a) >> 8;
            const uint32_t green = (((d >> 8) & 0xFF) * na + ((c >> 8) & 0xFF) * a) >> 8;
            const uint32_t blue = ((d & 0xFF) * na + (c & 0xFF) * a) >> 8;
            dst[x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
}

void TQVExeDM::PaintPendingRect() {
    if (!PendingPaint) return;
    // Cleared before painting, so that a request made during the paint counts as a new one and is
    // not lost.
    PendingPaint = false;
    PaintBoardRect(PendingRect, true);
}

uint8_t* TQVExeDM::DrawLayer(int32_t& width, int32_t& height, int32_t& page) {
    width = LayerWidth;
    height = LayerHeight;
    page = LayerPage;
    // The pointer goes straight into the layer and holds only until the layer is reallocated by a
    // load or resize. After writing through it, LayerPixelsChanged has to be called.
    return LayerPixels.empty() || LayerWidth <= 0 || LayerHeight <= 0 ? nullptr : LayerPixels.data();
}

void TQVExeDM::ClientToLayerRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    int64_t v[4] = {left, top, right, bottom};
    // The zoomed view: client pixels to pixels of the whole board image.
    if (Zoomed() && BoardImgWidth > 0 && BoardImgHeight > 0) {
        // Undoes the zoom first, then scales to the layer. With a 1000-wide board showing 250 to
        // 750, client x 500 becomes 500 / 2 + 250 = 500, and column 1000 in a 2000-wide layer. An
        // empty view gives an infinite factor and is skipped.
        const double zx = double(BoardImgWidth) / RectWidth(ViewRect), zy = double(BoardImgHeight) / RectHeight(ViewRect);
        if (std::isfinite(zx) && std::isfinite(zy) && zx > 0 && zy > 0)
            for (int k = 0; k < 4; ++k)
                v[k] = int64_t(std::clamp(v[k] / (k % 2 ? zy : zx) + (k % 2 ? ViewRect.Top : ViewRect.Left), -2.0e9, 2.0e9));
    }
    // A layer of another size than the board image.
    if (LayerWidth != BoardImgWidth && BoardImgWidth > 0) {
        v[0] = int64_t(LayerWidth) * v[0] / BoardImgWidth;
        v[2] = int64_t(LayerWidth) * v[2] / BoardImgWidth;
    }
    if (LayerHeight != BoardImgHeight && BoardImgHeight > 0) {
        v[1] = int64_t(LayerHeight) * v[1] / BoardImgHeight;
        v[3] = int64_t(LayerHeight) * v[3] / BoardImgHeight;
    }
    auto c32 = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
    left = c32(v[0]);
    top = c32(v[1]);
    right = c32(v[2]);
    bottom = c32(v[3]);
}

void TQVExeDM::LayerPixelsChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Set even for an empty rectangle, so the page is stored although nothing is repainted. The
    // edges come in exclusive and are passed on inclusive.
    LayerModified = true;
    if (right <= left || bottom <= top) return;
    InvalidateLayerChange(left, top, right - 1, bottom - 1);
}

// Takes the rectangle in board image pixels, so unlike LayerPixelsChanged it applies the zoom but
// no layer scale.
void TQVExeDM::InvalidateLayerRect(const TRect& rect) {
    LayerModified = true;
    int64_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (Zoomed()) {
        const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
        l = ViewToClient(l, ViewRect.Left, vw, BoardImgWidth) - 1;
        r = ViewToClient(r, ViewRect.Left, vw, BoardImgWidth) + 1;
        t = ViewToClient(t, ViewRect.Top, vh, BoardImgHeight) - 1;
        b = ViewToClient(b, ViewRect.Top, vh, BoardImgHeight) + 1;
    }
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    InvalidateBoardRect(c32(l), c32(t), c32(r), c32(b));
}

// ---- tool buttons ----

int TQVExeDM::InitToolImages(TObj* boardPart) {
    // The steps build on each other: the sheet must exist before LoadDrawLayer(-2) decodes it, and
    // the icons are drawn from the decoded pixels. A sheet set earlier is kept in place of the
    // built-in one.
    AttachBoard(boardPart);
    ToolBtns.Reset();
    if (ToolIconSheet.empty()) ToolIconSheet = BuiltInToolIconSheet();
    LoadDrawLayer(-2);
    UpdateToolIcons();
    if (ToolDisp == 0) ToolBtns.Hidden = false;
    LayoutToolButtons();
    return ToolDisp;
}

void TQVExeDM::UpdateToolIcons() {
    CatchOverlayMouse(FToolBtnIndex != tbArrow);
    const int page = FBoardObj ? FBoardObj->PageIndex : 0;
    ToolBtns.UpdateIcons(ToolIconPixels.data(), PenType, PenColor, FEditMode != 0, page, AnimRunning);
}

void TQVExeDM::DrawPageNumberIcon() {
    if (!App().BoardMode || !FBoardObj) return;
    ToolBtns.DrawPageNumberIcon(FBoardObj->PageIndex, AnimRunning);
}

void TQVExeDM::SetAnimRunning(bool flag) {
    // An unchanged flag repaints nothing. Outside board mode the flag is still remembered, but no
    // icon is drawn.
    if (AnimRunning == flag) return;
    AnimRunning = flag;
    if (!App().BoardMode) return;
    DrawPageNumberIcon();
    PaintToolButton(tbPageNo);
}

void TQVExeDM::LayoutToolButtons() {
    if (!BoardImg || BoardImg->IsEmpty()) return;
    ToolBtns.Layout(BoardImgWidth, BoardImgHeight, ToolPos, ToolSize, FToolBtnIndex, Zoomed());
}

void TQVExeDM::PaintToolButton(int i) {
    if (ToolBtns.Hidden) return;
    // A button may have a rectangle in more than one set; empty ones are not on display and are
    // skipped.
    for (const auto& set : ToolBtns.Rects)
        if (i >= 0 && i < kToolBtnCount && !RectEmpty(set[i])) PaintBoardRect(set[i], false);
}

int TQVExeDM::AskExit() {
    // The exit question of the program: the second panel in its exit mode.
    return AskExitPanel(*this);
}

// ---- the program's instance ----

TQVExeDM* QVExe() {
    return gQVExe.get();
}

TQVExeDM* InitQVExeDM() {
    // A second call returns the existing module without installing the hooks or setting BoardMode
    // again.
    if (!gQVExe) {
        gQVExe = std::make_unique<TQVExeDM>();
        InstallBoard(gQVExe.get());
        InstallBoardHooks(gQVExe.get());
        // The board layer is active unless the start-up finds a run-time-only document or switches.
        App().BoardMode = 1;
    }
    return gQVExe.get();
}

void DoneQVExeDM() {
    if (!gQVExe) return;
    // The hooks are taken out before the module is destroyed, so that none of them is left
    // pointing at freed memory.
    InstallBoard(nullptr);
    InstallBoardHooks(nullptr);
    gQVExe.reset();
}
