// The render of table-graph parts: the cached picture in "<path>!1", the layout every display
// kind shares (plot rectangle, series areas, row windows, filter rows), the dispatch to the
// display kinds, the margin refit, and child parts drawn into the picture.
#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/AnimEffect.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/ScriptEngine.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// The part-centred rectangle of a w x h picture.
TRect PictureRect(int32_t w, int32_t h) {
    return TRect{-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h};
}

// The picture's pixels outside `keep` (picture coordinates) set to 0.
void ClearAround(TImg& picture, const TRect& keep) {
    const TRect k = RectIntersect(keep, picture.Rect);
    if (RectEmpty(k)) {
        picture.Fill(0);
        return;
    }
    const int32_t L = picture.Rect.Left, T = picture.Rect.Top;
    const int64_t x0 = int64_t(k.Left) - L, x1 = int64_t(k.Right) - L;
    const int64_t y0 = int64_t(k.Top) - T, y1 = int64_t(k.Bottom) - T;
    for (int64_t y = 0; y < picture.Height; ++y) {
        uint32_t* row = picture.Row(int32_t(y));
        if (y < y0 || y >= y1) {
            std::fill_n(row, picture.Width, 0u);
        } else {
            std::fill(row, row + x0, 0u);
            std::fill(row + x1, row + picture.Width, 0u);
        }
    }
}

// FastDisplay set for the duration of a child's draw, restored afterwards.
struct TFastDisplay {
    uint8_t Old;
    explicit TFastDisplay(bool on) : Old(App().FastDisplay) { App().FastDisplay = on ? 1 : 0; }
    ~TFastDisplay() { App().FastDisplay = Old; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Render.

void TTableObjData::PictureSize(int64_t partWidth, int64_t partHeight, int32_t& w, int32_t& h) {
    w = h = 0;
    if (partWidth <= 0 || partHeight <= 0) return;
    double k = std::min({1.0, double(kMaxPictureSide) / double(partWidth), double(kMaxPictureSide) / double(partHeight)});
    const double pixels = double(partWidth) * double(partHeight) * k * k;
    if (pixels > double(kMaxPicturePixels)) k *= std::sqrt(double(kMaxPicturePixels) / pixels);
    w = int32_t(std::clamp<double>(std::floor(double(partWidth) * k), 1.0, double(kMaxPictureSide)));
    h = int32_t(std::clamp<double>(std::floor(double(partHeight) * k), 1.0, double(kMaxPictureSide)));
}

void TTableObjData::Render(const TKindDrawArgs& args) {
    if (args.Opacity <= 0 || !Owner) return;
    // A part larger than a board can show is drawn from a smaller picture, stretched: its
    // memory stays that of a screenful whatever the part's size.
    int32_t w, h;
    PictureSize(Owner->Width, Owner->Height, w, h);
    if (w <= 0 || h <= 0) return;
    TKindDrawArgs a = args;
    ObjTransform scaled;
    if (a.Transform && (w != Owner->Width || h != Owner->Height)) {
        const double kx = double(w) / Owner->Width, ky = double(h) / Owner->Height;
        scaled = *a.Transform;
        for (int i = 0; i < 3; ++i) scaled.Inv[i] *= kx, scaled.Inv[3 + i] *= ky;
        scaled.Fwd[0] /= kx, scaled.Fwd[3] /= kx, scaled.Fwd[1] /= ky, scaled.Fwd[4] /= ky;
        a.Transform = &scaled;
    }
    if (RenderDirty || RenderCache.File().Size() == 0) {
        const TRect r = PictureRect(w, h);
        // The last picture's buffer is drawn into again when the size stays; Draw sets every
        // pixel, so a new buffer is not cleared first.
        TImg& picture = Shown;
        ShownValid = false;
        if (picture.Width != w || picture.Height != h || picture.IsEmpty()) picture.Allocate(w, h, false);
        picture.Rect = r;
        if (picture.IsEmpty()) return;
        std::string cause;
        try {
            const TValueCacheScope values(*this);
            Draw(picture, Header, Series);
        } catch (const TTableDrawError& e) {
            cause = e.what();
        } catch (const std::bad_alloc&) {
            cause = "Out of memory";
        } catch (const std::exception& e) {
            cause = e.what();
        }
        if (!cause.empty()) {
            RefitDepth = 0;
            ScriptEngine().ReportRunTimeErr(Owner, nullptr, 4, "ﾗﾝﾀｲﾑｴﾗｰ 表ｸﾞﾗﾌ " + cause);
            picture.Fill(0xFF808080);
        }
        picture.Rect = TRect{0, 0, w, h};
        RenderCache.StoreRaw(picture);
        ShownValid = true;
    }
    if (!a.Target || !a.Transform) return;
    // The picture just stored in "!1" is still in memory: a whole-pixel placement without a
    // page transition blends it from there.
    const double* m = a.Transform->Inv;
    if (ShownValid && Shown.Width == w && Shown.Height == h && RenderCache.File().Size() == int64_t(w) * h * 4 &&
        App().OverlayDisplay == 0 && m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && std::floor(m[2]) == m[2] &&
        std::floor(m[5]) == m[5] && std::fabs(m[2]) < 1e9 && std::fabs(m[5]) < 1e9 && !TransitionPending()) {
        const int64_t dx = w / 2 + int64_t(m[2]), dy = h / 2 + int64_t(m[5]);
        // The placement's top-left corner is the picture's first pixel; the blit clips it.
        Shown.BlendTo(*a.Target, TRect{Clamp32(-dx), Clamp32(-dy), Clamp32(int64_t(w) - dx), Clamp32(int64_t(h) - dy)},
                      a.Opacity);
        return;
    }
    DrawKindPicture(RenderCache, w, h, a, Owner);
}

bool TTableObjData::TransitionPending() const {
    const uint32_t word = Owner ? Owner->Settings.EffectWord : 0;
    return AnimEffectTime(word) != 0 && AnimEffectMode(word) != 0;
}

// ---------------------------------------------------------------------------------------------
// Layout.

TRect TTableObjData::SeriesArea(const TableGraphSeries& s, const TRect& plot) {
    TRect r = plot;
    const int64_t w = int64_t(plot.Right) - plot.Left, h = int64_t(plot.Bottom) - plot.Top;
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (s.XDispSPos > 0) r.Left = clamp32(plot.Left + (s.XDispSPos * w + 50) / 100);
    if (s.XDispEPos > 0) r.Right = clamp32(plot.Right - (w * (100 - s.XDispEPos) + 50) / 100);
    if (s.YDispSPos > 0) r.Top = clamp32(plot.Top + (s.YDispSPos * h + 50) / 100);
    if (s.YDispEPos > 0) r.Bottom = clamp32(plot.Bottom - (h * (100 - s.YDispEPos) + 50) / 100);
    return r;
}

void TTableObjData::RowWindow(const TableGraphSeries& s, int32_t& first, int32_t& last) const {
    // Rows before the grid read as empty cells; more of them than the grid has rows are not
    // drawn (a stored record may hold any number).
    first = std::max(s.Rows, -RowCount);
    const int64_t e = int64_t(s.RowE) - 1;
    last = e < 0 || e >= RowCount ? RowCount - 1 : int32_t(e);
    const double p = Owner ? Owner->PagePos : 0.0;
    if (int64_t(last) - first < int64_t(RowCount) - 1 && p != 0.0 && std::isfinite(p)) {
        const int64_t n = int64_t(last) - first + 1;
        const double f = std::trunc(double(n) * p + 0.5);
        first = int32_t(std::clamp(f, double(-RowCount), double(RowCount)));
        last = int32_t(std::min<int64_t>(int64_t(first) + n - 1, RowCount));
        if (first >= RowCount) first = RowCount - 1;
        if (last >= RowCount) last = RowCount - 1;
    }
}

void TTableObjData::SetDrawState(const TableGraphSeries& s) {
    DrawChangeColor1 = s.ChangeColor1 != 0;
    DrawChangeColor2 = s.ChangeColor2 != 0 && s.DispType != tdBubble;
    DrawHorz = s.HorzDisp != 0 && s.DispType <= tdBar;
    DrawSelectCol = FilterColumn(s);
    DataColumns(s, DrawFirstCol, DrawLastCol);
    DrawNameCol = s.ColName >= 1 && s.ColName <= ColCount ? s.ColName - 1 : -1;
}

void TTableObjData::DataColumns(const TableGraphSeries& s, int32_t& first, int32_t& last) const {
    // Columns before the grid read as empty; no more of them than the grid has columns.
    first = std::max(s.Cols, -ColCount);
    const int64_t e = int64_t(s.ColE) - 1;
    last = e < 0 || e >= ColCount ? ColCount - 1 : int32_t(e);
}

int32_t TTableObjData::FilterColumn(const TableGraphSeries& s) const {
    const int64_t c = int64_t(s.SelectCol) - 1;
    return c < 0 || c >= ColCount ? -1 : int32_t(c);
}

std::vector<int32_t> TTableObjData::FilteredRows(int32_t first, int32_t last, int32_t filterCol) const {
    std::vector<int32_t> rows;
    for (int64_t r = first; r <= last; ++r)
        if (filterCol < 0 || CellValue(filterCol, int32_t(r)) > 0) rows.push_back(int32_t(r));
    return rows;
}

void TTableObjData::Draw(TImg& picture, const TableGraphHeader& header, const TSeriesList& series) {
    // The layout: a picture of the same size and place without pixels, drawn at the margins
    // each pass asks for until they stay (or the refits run out).
    TImg layout;
    layout.Width = picture.Width;
    layout.Height = picture.Height;
    layout.Rect = picture.Rect;
    const int depth = RefitDepth;
    const int32_t startMargins[4] = {PlotMargin[0], PlotMargin[1], PlotMargin[2], PlotMargin[3]};
    int32_t fitted[4];
    try {
        while (DrawPass(layout, header, series, fitted) && RefitDepth <= 2) {
            ++RefitDepth;
            std::copy(fitted, fitted + 4, PlotMargin);
        }
    } catch (...) {
        RefitDepth = depth;
        throw;
    }
    RefitDepth = depth;
    if (picture.IsEmpty()) return;
    // What the background and the first wall do not paint over starts transparent.
    if (header.BackType < 1 || header.BackType > 5) ClearAround(picture, LayoutWall);
    // The pixels, once. Child parts drawn into the picture render at the nesting they would
    // meet in the first pass.
    try {
        DrawPass(picture, header, series, fitted);
    } catch (...) {
        std::copy(startMargins, startMargins + 4, PlotMargin);
        throw;
    }
}

bool TTableObjData::DrawPass(TImg& picture, const TableGraphHeader& header, const TSeriesList& series,
                             int32_t fitted[4]) {
    RenderDirty = false;
    LastPagePos = Owner ? Owner->PagePos : 0.0;
    DrawnBounds = TRect{};
    LayoutWall = TRect{};
    LayoutWallSeen = false;
    PartImageOf = nullptr; // child parts may have changed since the last render
    std::copy(PlotMargin, PlotMargin + 4, fitted);
    const TRect pr = picture.Rect;
    const int64_t W = picture.Width, H = picture.Height;
    if (W <= 0 || H <= 0) return false;
    const int64_t pxL = (W * PlotMargin[0] + 100) / 200, pxR = (W * PlotMargin[1] + 100) / 200;
    const int64_t pxT = (H * PlotMargin[2] + 100) / 200, pxB = (H * PlotMargin[3] + 100) / 200;
    const TRect plot = PlotRectOf(pr, PlotMargin);

    PaintBackground(picture, header);

    for (const auto& sp : series) {
        const TableGraphSeries& s = *sp;
        SetDrawState(s);
        RowWindow(s, DrawFirstRow, DrawLastRow);
        const int64_t count = int64_t(DrawLastRow) - DrawFirstRow + 1;
        if (count < 0) continue;
        std::vector<int32_t> list;
        int32_t n = int32_t(count);
        if (DrawSelectCol >= 0) {
            list = FilteredRows(DrawFirstRow, DrawLastRow, DrawSelectCol);
            n = int32_t(list.size());
        }
        const int32_t* rows = DrawSelectCol >= 0 ? list.data() : nullptr;
        switch (s.DispType) {
        case tdTable: DrawTable(picture, plot, header, s, rows, n); break;
        case tdLine: DrawLineGraph(picture, plot, header, s, rows, n); break;
        case tdArea: DrawAreaGraph(picture, plot, header, s, rows, n); break;
        case tdBar: DrawBarGraph(picture, plot, header, s, rows, n); break;
        case tdPie: DrawPieGraph(picture, plot, header, s, rows, n); break;
        case tdBubble: DrawBubbleGraph(picture, plot, header, s, rows, n); break;
        case tdTimeChart: DrawTimeChart(picture, plot, header, s, rows, n); break;
        default: break;
        }
    }

    // Margins that bring what was drawn outside the plot area back inside the picture.
    const int64_t hw = W / 2, hh = H / 2;
    const TRect& e = DrawnBounds;
    int64_t need[4] = {((pxL - e.Left - hw) * 200 + W) / W + 1, ((pxR + e.Right - hw) * 200 + W) / W + 1,
                       ((pxT - e.Top - hh) * 200 + H) / H + 1, ((pxB + e.Bottom - hh) * 200 + H) / H + 1};
    const int32_t settings[4] = {header.LeftOff, header.RightOff, header.TopOff, header.BottomOff};
    bool differs = false;
    for (int i = 0; i < 4; ++i) {
        need[i] = std::max<int64_t>(need[i], settings[i]);
        fitted[i] = int32_t(std::clamp<int64_t>(need[i], 0, 0x7FFF));
        if (fitted[i] != PlotMargin[i]) differs = true;
    }
    return differs;
}

TRect TTableObjData::PlotRectOf(const TRect& pr, const int32_t margins[4]) {
    const int64_t W = RectWidth(pr), H = RectHeight(pr);
    const int64_t pxL = (W * margins[0] + 100) / 200, pxR = (W * margins[1] + 100) / 200;
    const int64_t pxT = (H * margins[2] + 100) / 200, pxB = (H * margins[3] + 100) / 200;
    return TRect{Clamp32(pr.Left + pxL), Clamp32(pr.Top + pxT), Clamp32(pr.Right - (pxR + 1)),
                 Clamp32(pr.Bottom - (pxB + 1))};
}

bool TTableObjData::PlaceSeries(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                const TableGraphSeries& s, int32_t count, TRect& area) {
    area = SeriesArea(s, plot);
    DrawnBounds = UnionRect(DrawnBounds, area);
    if (RectWidth(area) <= 0 || RectHeight(area) <= 0 || count <= 0 || ColCount <= 0) return false;
    DrawWall(picture, header, s, area);
    return true;
}

int32_t TTableObjData::RowAt(const int32_t* rows, int32_t count, int64_t k) const {
    if (k < 0 || k >= count) return -1;
    return rows ? rows[k] : int32_t(std::clamp<int64_t>(DrawFirstRow + k, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------------------------
// Child parts in the picture.

const TImg* TTableObjData::PartPageImage(TObj* part, int page) {
    if (!part || part->Width <= 0 || part->Height <= 0 || int64_t(part->Width) * part->Height > (int64_t(1) << 24))
        return nullptr;
    if (PartImageOf != part || PartImagePage != page || !PartImage) {
        PartImage = std::make_unique<TImg>(part->Width, part->Height);
        if (PartImage->IsEmpty()) return nullptr;
        TObj::Draw(part, part, PartImage.get(), page, 1.0, 1.0, false);
        PartImageOf = part;
        PartImagePage = page;
    }
    return PartImage.get();
}

TObj* TTableObjData::FindChildPart(const std::string& name) const {
    if (!Owner) return nullptr;
    for (TObj* c : Owner->Children)
        if (c && c->Name == name) return c;
    return nullptr;
}

void TTableObjData::DrawPartStretched(TObj* part, TImg& picture, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!part || part->Width <= 0 || part->Height <= 0 || picture.IsEmpty()) return;
    const double sx = (double(r) - l + 1) / part->Width, sy = (double(b) - t + 1) / part->Height;
    const double cx = (double(l) + r) * 0.5, cy = (double(t) + b) * 0.5;
    TFastDisplay fast(sx <= 1 && sy <= 1);
    // The draw takes the forward matrix: its offset is where the child's centre lands.
    const double m[6] = {sx, 0, cx, 0, sy, cy};
    TObj::DrawXformed(part, part, &picture, m, -1);
}

void TTableObjData::DrawPartInBox(TObj* part, TImg& picture, int32_t l, int32_t t, int32_t r, int32_t b, double page,
                                  bool evenSize) {
    if (!part || part->Width <= 0 || part->Height <= 0 || picture.IsEmpty()) return;
    int64_t w = int64_t(r) - l, h = int64_t(b) - t;
    if (w == 0 || h == 0) return;
    if (evenSize) {
        if (w & 1) w += w > 0 ? 1 : -1;
        if (h & 1) h += h > 0 ? 1 : -1;
    }
    const double cx = double(l + w / 2 + picture.Rect.Left), cy = double(t + h / 2 + picture.Rect.Top);
    double m[6];
    if (!DrawHorz) {
        const double sx = double(w) / part->Width, sy = double(h) / part->Height;
        m[0] = sx, m[1] = 0, m[2] = cx, m[3] = 0, m[4] = sy, m[5] = cy;
    } else {
        const double sx = double(w) / part->Height, sy = double(h) / part->Width;
        m[0] = 0, m[1] = sx, m[2] = cx, m[3] = -sy, m[4] = 0, m[5] = cy;
    }
    const double sxa = std::fabs(m[0] + m[1]), sya = std::fabs(m[3] + m[4]);
    TFastDisplay fast(sxa <= 1 && sya <= 1);
    const int p = std::isfinite(page) ? int(std::clamp(page, -1.0, 1e9)) : -1;
    TObj::DrawXformed(part, part, &picture, m, p);
}
