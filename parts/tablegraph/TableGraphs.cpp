// Line, area and bar graphs of table-graph parts: each data column a line, a filled area or a
// set of bars over the categories (the displayed rows), stacked or side by side, vertical or
// with the categories down the vertical axis.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Image.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// What the three graph kinds share once the axes are drawn: the data rectangle in pixel
// offsets and the positions of categories and values.
struct TGraphFrame {
    int64_t Ox = 0, Oy = 0, Q = 0, R = 0; // data rectangle: top-left, width, height
    int32_t N = 0;                        // categories
    bool Horz = false;
    double Min = 0, Max = 0;

    int32_t Category(int64_t k) const {
        const double len = double(Horz ? R : Q), o = double(Horz ? Oy : Ox);
        const double p = N > 1 ? len * double(k) / double(N - 1) + o + 0.5 : len * 0.5 + o + 0.5;
        return TruncClamp(p);
    }
    // Limited to +-100000 pixels, then rounded down.
    int32_t Value(double v) const {
        const double span = Max - Min;
        const double rel = std::fabs(span) < 1e-10 ? v - Min : (v - Min) / span;
        double p = Horz ? double(Q) * rel + double(Ox) + 0.5 : double(R) - double(R) * rel + double(Oy) + 0.5;
        if (!(p == p)) p = 0;
        return int32_t(std::floor(std::clamp(p, -100000.0, 100000.0)));
    }
    // The value where fills and bars start: the axis minimum when the axis does not reach 0.
    double ZeroValue() const { return Min * (Max - Min) > 0 ? Min : 0.0; }
    TGraphPoint At(int32_t cat, int32_t val) const { return Horz ? TGraphPoint{val, cat} : TGraphPoint{cat, val}; }
};

} // namespace

// The common first steps of the graph kinds: area, wall, ranges and axes. False when nothing
// more is drawn.
static bool PlaceGraph(TTableObjData& d, TImg& picture, const TRect& plot, const TableGraphHeader& header,
                       const TableGraphSeries& s, const int32_t* rows, int32_t count, TGraphFrame& g) {
    TRect area;
    if (!d.PlaceSeries(picture, plot, header, s, count, area)) return false;
    const int32_t first = d.DrawFirstRow, last = d.DrawLastRow;
    d.ComputeRanges(header, s, int32_t(RectWidth(area)), int32_t(RectHeight(area)));
    d.DrawFirstRow = first, d.DrawLastRow = last;
    const TRect data = d.DrawAxes(picture, header, s, area, count, rows);
    g.Ox = int64_t(data.Left) - picture.Rect.Left;
    g.Oy = int64_t(data.Top) - picture.Rect.Top;
    g.Q = RectWidth(data);
    g.R = RectHeight(data);
    g.N = count;
    g.Horz = d.DrawHorz;
    g.Min = d.RangeYMin;
    g.Max = d.RangeYMax;
    return g.Q > 0 && g.R > 0;
}

// The sum of a row's values over the data columns first..c.
static double StackSum(const TTableObjData& d, int32_t row, int64_t c) {
    double sum = 0;
    for (int64_t k = d.DrawFirstCol; k <= c; ++k) sum += d.CellValue(int32_t(k), row);
    return sum;
}

// The value of a row in column c and the base position it stands on: stacked, the sums up to c
// and up to the column before (the zero line under the first); otherwise the cell and the zero
// line. False for an empty cell when empty cells are left out.
static bool RowValue(const TTableObjData& d, const TableGraphSeries& s, const TGraphFrame& g, int32_t row, int64_t c,
                     int32_t zero, bool skipEmpty, double& value, int32_t& base) {
    base = zero;
    if (s.Stack) {
        value = StackSum(d, row, c);
        if (c > d.DrawFirstCol) base = g.Value(StackSum(d, row, c - 1));
        return true;
    }
    if (skipEmpty && d.Cell(row, int32_t(c)).empty()) return false;
    value = d.CellValue(int32_t(c), row);
    return true;
}

void TTableObjData::DrawLineGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                  const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TGraphFrame g;
    if (!PlaceGraph(*this, picture, plot, header, s, rows, count, g)) return;
    std::vector<TGraphPoint> points;
    for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
        points.clear();
        for (int32_t k = 0; k < count; ++k) {
            double v;
            int32_t base;
            // An empty cell is left out: the line joins its neighbours.
            if (!RowValue(*this, s, g, RowAt(rows, count, k), c, 0, true, v, base)) continue;
            points.push_back(g.At(g.Category(k), g.Value(v)));
        }
        const int32_t column = int32_t(c - DrawFirstCol);
        DrawSeriesLine(picture, points, s, column);
        DrawMarkers(picture, points, s, column);
    }
}

void TTableObjData::DrawAreaGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                  const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TGraphFrame g;
    if (!PlaceGraph(*this, picture, plot, header, s, rows, count, g)) return;
    const int32_t zero = g.Value(g.ZeroValue());
    std::vector<TGraphPoint> points;
    std::vector<int32_t> bases;
    // Stacked areas are painted from the highest down, each lower one over it.
    const int64_t from = s.Stack ? DrawLastCol : DrawFirstCol, to = s.Stack ? DrawFirstCol : DrawLastCol;
    const int64_t step = s.Stack ? -1 : 1;
    if ((to - from) * step < 0) return;
    for (int64_t c = from;; c += step) {
        points.clear();
        bases.clear();
        for (int32_t k = 0; k < count; ++k) {
            double v;
            int32_t base;
            if (!RowValue(*this, s, g, RowAt(rows, count, k), c, zero, true, v, base)) continue;
            const int32_t val = g.Value(v);
            if (count == 1) {
                // One row: a flat band across the whole series area.
                const double len = double(g.Horz ? g.R : g.Q), o = double(g.Horz ? g.Oy : g.Ox);
                points.push_back(g.At(TruncClamp(-0.5 * len + o + 0.5), val));
                points.push_back(g.At(TruncClamp(0.5 * len + o + 0.5), val));
                bases.push_back(base);
                bases.push_back(base);
            } else {
                points.push_back(g.At(g.Category(k), val));
                bases.push_back(base);
            }
        }
        const int32_t column = int32_t(c - DrawFirstCol);
        FillArea(picture, points, bases, s, column, bases.empty() ? zero : bases.front());
        DrawSeriesLine(picture, points, s, column);
        if (c == to) break;
    }
}

void TTableObjData::FillArea(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                             const TableGraphSeries& s, int32_t column, int32_t zeroBase) {
    if (s.ImgType == 0 || points.size() < 2 || picture.IsEmpty()) return;
    TObj* part = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    const int32_t size = std::clamp(s.ImgSize == 0 ? 1 : s.ImgSize, 1, 1024);
    std::unique_ptr<TImg> tile;
    if (part) tile = std::make_unique<TImg>(size, size);
    if (tile && tile->IsEmpty()) tile.reset();
    for (size_t k = 1; k < points.size(); ++k) {
        if (tile) {
            tile->Fill(0);
            DrawPartInBox(part, *tile, 0, 0, size, size, MarkerPageAt(s, part, column, int32_t(k)), true);
        }
        const TGraphPoint& a = points[k - 1];
        const TGraphPoint& b = points[k];
        const int32_t b0 = s.Stack ? bases[k - 1] : zeroBase, b1 = s.Stack ? bases[k] : zeroBase;
        if (DrawHorz)
            FillTrapezoid(picture, tile.get(), FillColorAt(s, column, int32_t(k)), a.Y, a.X, b.Y, b.X, b0, b1, true);
        else
            FillTrapezoid(picture, tile.get(), FillColorAt(s, column, int32_t(k)), a.X, a.Y, b.X, b.Y, b0, b1, false);
    }
}

void TTableObjData::FillTrapezoid(TImg& picture, const TImg* tile, uint32_t colour, int32_t c0, int32_t v0, int32_t c1,
                                  int32_t v1, int32_t b0, int32_t b1, bool horz) {
    if (picture.IsEmpty()) return;
    if (c0 > c1) std::swap(c0, c1), std::swap(v0, v1), std::swap(b0, b1);
    const int64_t span = int64_t(c1) - c0;
    const int64_t limitC = horz ? picture.Height : picture.Width, limitV = horz ? picture.Width : picture.Height;
    const bool useTile = tile && !tile->IsEmpty();
    const uint32_t fill = colour | 0xFF000000u;
    for (int64_t c = std::max<int64_t>(c0, 0); c <= std::min<int64_t>(c1, limitC - 1); ++c) {
        // Two ends at one category give one column of the first end's span.
        const int64_t v = span == 0 ? v0 : (int64_t(v0) * (c1 - c) + (c - c0) * int64_t(v1)) / span;
        const int64_t b = span == 0 ? b0 : (int64_t(b0) * (c1 - c) + (c - c0) * int64_t(b1)) / span;
        const int64_t lo = std::max<int64_t>(std::min(v, b), 0), hi = std::min<int64_t>(std::max(v, b), limitV - 1);
        for (int64_t p = lo; p <= hi; ++p) {
            const int32_t x = int32_t(horz ? p : c), y = int32_t(horz ? c : p);
            uint32_t px = fill;
            if (useTile) {
                const int64_t tx = horz ? y : x, ty = horz ? -int64_t(x) : y;
                const uint32_t t = tile->At(int32_t(((tx % tile->Width) + tile->Width) % tile->Width),
                                            int32_t(((ty % tile->Height) + tile->Height) % tile->Height));
                if (t != 0) px = t;
            }
            picture.At(x, y) = px;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bars.

void TTableObjData::DrawBarGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                 const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TGraphFrame g;
    if (!PlaceGraph(*this, picture, plot, header, s, rows, count, g)) return;
    const int32_t zero = g.Value(g.ZeroValue());
    std::vector<TGraphPoint> points;
    std::vector<int32_t> bases;
    for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
        points.clear();
        bases.clear();
        for (int32_t k = 0; k < count; ++k) {
            double v;
            int32_t base;
            RowValue(*this, s, g, RowAt(rows, count, k), c, zero, false, v, base); // an empty cell is 0
            points.push_back(g.At(g.Category(k), g.Value(v)));
            bases.push_back(base);
        }
        const int32_t column = int32_t(c - DrawFirstCol);
        FillBars(picture, points, bases, s, column);
        OutlineBars(picture, points, bases, s, column);
    }
}

namespace {

// The bar of a point across the category axis: its first pixel and its width.
void BarAcross(const TTableObjData& d, const TableGraphSeries& s, int32_t column, int32_t category, int64_t& from,
               int64_t& width) {
    const double slot = std::trunc(std::clamp(d.XPixelsPerUnit - double(s.ImgSize), -1e9, 1e9));
    const int64_t sw = std::max<int64_t>(int64_t(slot), 1);
    if (s.Stack) {
        width = sw;
        from = category - sw / 2;
        return;
    }
    const int64_t m = std::max<int64_t>(int64_t(d.DrawLastCol) - d.DrawFirstCol + 1, 1);
    const int64_t b = std::max<int64_t>(sw / m, 1);
    const int64_t centre = category + column * b - ((m * b) / 2 - b / 2);
    width = b;
    from = centre - b / 2;
}

} // namespace

void TTableObjData::FillBars(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                             const TableGraphSeries& s, int32_t column) {
    if (s.ImgType == 0) return;
    TObj* part = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    for (size_t k = 0; k < points.size(); ++k) {
        const int32_t cat = DrawHorz ? points[k].Y : points[k].X, val = DrawHorz ? points[k].X : points[k].Y;
        int64_t from, width;
        BarAcross(*this, s, column, cat, from, width);
        const int32_t base = bases[k];
        if (part) {
            // The box runs from the base to the value: a bar that grows left or down mirrors.
            if (DrawHorz)
                DrawPartInBox(part, picture, base, Clamp32(from), val, Clamp32(from + width),
                              MarkerPageAt(s, part, column, int32_t(k)), true);
            else
                DrawPartInBox(part, picture, Clamp32(from), val, Clamp32(from + width), base,
                              MarkerPageAt(s, part, column, int32_t(k)), true);
            continue;
        }
        const int64_t v0 = std::min(val, base), v1 = std::max(val, base);
        const int64_t L = picture.Rect.Left, T = picture.Rect.Top;
        const TRect r = DrawHorz ? TRect{Clamp32(v0 + L), Clamp32(from + T), Clamp32(v1 + L), Clamp32(from + width + T)}
                                 : TRect{Clamp32(from + L), Clamp32(v0 + T), Clamp32(from + width + L), Clamp32(v1 + T)};
        picture.FillRect(r, FillColorAt(s, column, int32_t(k)));
    }
}

void TTableObjData::OutlineBars(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                                const TableGraphSeries& s, int32_t column) {
    if (s.LineType == 0) return;
    const int32_t lw = std::max(DrawnLineWidth(s.LineWidth), 1), g = lw / 2;
    for (size_t k = 0; k < points.size(); ++k) {
        const int32_t cat = DrawHorz ? points[k].Y : points[k].X, val = DrawHorz ? points[k].X : points[k].Y;
        int64_t from, width;
        BarAcross(*this, s, column, cat, from, width);
        const int32_t base = bases[k];
        const int32_t inward = val < base ? 1 : -1; // from the value end towards the base
        const uint32_t colour = LineColorAt(s, column, int32_t(k));
        const int32_t s0 = Clamp32(from), s1 = Clamp32(from + width - 1);
        const int32_t vEnd = Clamp32(int64_t(val) + inward * g), bEnd = Clamp32(int64_t(base) - inward * g);
        auto seg = [&](int32_t c0, int32_t v0, int32_t c1, int32_t v1) {
            if (DrawHorz)
                DrawStyledLine(picture, v0, c0, v1, c1, lw, s.LineType, colour);
            else
                DrawStyledLine(picture, c0, v0, c1, v1, lw, s.LineType, colour);
        };
        seg(s0, base, s0, val);
        seg(s1, base, s1, val);
        seg(s0, vEnd, s1, vEnd);
        seg(s0, bEnd, s1, bEnd);
    }
}
