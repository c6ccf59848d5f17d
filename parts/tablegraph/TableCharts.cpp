// Pie, bubble and time charts of table-graph parts.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/Convert.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// Positions of values far outside the axis are limited, so that nothing drawn towards them
// can cost more than the picture.
int32_t Limited(double p) {
    // NaN is the one value unequal to itself. It would pass through the clamp and has no defined
    // conversion to an integer, so it becomes 0 here.
    if (!(p == p)) return 0;
    return int32_t(std::trunc(std::clamp(p, -100000.0, 100000.0)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Titles of tables and pie charts.

void TTableObjData::DrawSideTitles(TMaskText& text, const TImg& picture, const TableGraphHeader& header,
                                   const TableGraphSeries& s, int64_t left, int64_t top, int64_t width, int64_t height,
                                   bool styledY) {
    const std::string xTitle = TrimBlanks(s.XTitle.Get()), yTitle = TrimBlanks(s.YTitle.Get());
    const int64_t fw = header.FrameLineWidth;
    // Each title counts among what was drawn, so that the margin refit brings it inside the
    // picture like the labels of the graphs.
    auto drawn = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        // The corners come in relative to the picture's top left pixel, while DrawnBounds is kept
        // in the coordinates of picture.Rect, so the origin is added first.
        const int64_t L0 = picture.Rect.Left, T0 = picture.Rect.Top;
        DrawnBounds = UnionRect(DrawnBounds, TRect{Clamp32(x0 + L0), Clamp32(y0 + T0), Clamp32(x1 + L0), Clamp32(y1 + T0)});
    };
    if (!xTitle.empty()) {
        // Centred over the area.
        const int size = s.XTitleSize == 0 ? 12 : s.XTitleSize;
        text.SetFont(header, size, header.Bold, header.Italic);
        // The text mask works at twice the picture's resolution: measured widths and heights are
        // halved, and positions are doubled when drawing.
        const int64_t tw = text.Width(xTitle) / 2;
        // With left 10, width 200 and a title 40 wide, x is 10 + 100 - 20 = 90. The height above
        // the area allows for the font size, the frame line and 4 pixels of air.
        const int64_t x = left + width / 2 - tw / 2, y = top - size - fw - 4;
        text.Draw(Clamp32(2 * x), Clamp32(2 * y), xTitle);
        drawn(x - 1, y - 1, x + tw + 1, y + text.Height() / 2 + 1);
    }
    if (!yTitle.empty()) {
        // Turned to read upwards, left of the area, centred on its height.
        const int size = s.YTitleSize == 0 ? 12 : s.YTitleSize;
        // Unlike the title above, this one takes bold and italic only when the caller asks for it
        // with styledY.
        text.SetFont(header, size, styledY && header.Bold, styledY && header.Italic);
        const int64_t tw = text.Width(yTitle) / 2;
        // As the text runs upwards, y is its lower end. With top 20, height 100 and a text 40
        // long, y is 90 and the title covers 50 to 90, centred on 70.
        const int64_t x = left - size - fw - 5, y = top + height / 2 + tw / 2;
        text.DrawTurned(Clamp32(2 * x), Clamp32(2 * y), yTitle, true);
        drawn(x - 1, y - tw - 1, x + text.Height() / 2 + 1, y + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Pie charts.

void TTableObjData::DrawPieGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                 const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TRect area;
    if (!PlaceSeries(picture, plot, header, s, count, area)) return;
    const int64_t q = RectWidth(area), r = RectHeight(area);
    const int64_t ox = int64_t(area.Left) - picture.Rect.Left, oy = int64_t(area.Top) - picture.Rect.Top;
    const int64_t R = std::min(q, r) / 2 - (int64_t(DrawnLineWidth(s.LineWidth)) / 2 + 2);
    // YDispAxisPos serves as the radius of the hole in percent of R: 30 with R = 77 gives 23. The
    // limit below it leaves at least one pixel of ring.
    int64_t H0 = int64_t(s.YDispAxisPos) * R / 100;
    if (H0 >= R) H0 = R - 1;
    const int64_t cx = ox + q / 2, cy = oy + r / 2;
    const int64_t m = int64_t(DrawLastCol) - DrawFirstCol + 1;
    if (R > 0 && m > 0) {
        std::vector<double> fractions;
        std::vector<TGraphPoint> segments;
        for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
            // The first column is the outermost ring. With H0 = 20, R = 80 and three columns, it
            // runs from 60 to 80 and the last one from 20 to 40. Both radii use the same formula,
            // so one ring's inner radius is exactly the next one's outer radius.
            const int64_t inner = H0 + (int64_t(DrawLastCol) - c) * (R - H0) / m;
            const int64_t outer = H0 + (int64_t(DrawLastCol) - c + 1) * (R - H0) / m;
            double total = 0;
            // Negative cells count by their magnitude, here and in the running sum below, so the
            // fractions never go backwards.
            for (int32_t k = 0; k < count; ++k) total += std::fabs(CellValue(int32_t(c), RowAt(rows, count, k)));
            // A column of zeros must not divide by zero. Its boundaries then all lie at 0, and the
            // last slice fills the whole ring.
            if (total < 1e-10) total = 1e-10;
            // A single row is read as a percentage: 30 gives boundaries at 0 and 0.3, so the rest
            // of the ring becomes a second slice.
            if (count == 1) total = 100;
            fractions.clear();
            segments.clear();
            double f = 0;
            auto boundary = [&](double at) {
                fractions.push_back(at);
                // Fraction 0 must point to 12 o'clock, hence the quarter turn back. As y grows
                // downwards, rising fractions go clockwise: 0.25 gives angle 0, which is 3
                // o'clock.
                const double angle = at * 2 * std::numbers::pi - std::numbers::pi / 2;
                const double co = std::cos(angle), si = std::sin(angle);
                segments.push_back({TruncClamp(co * double(inner) + double(cx) + 0.5), TruncClamp(si * double(inner) + double(cy) + 0.5)});
                segments.push_back({TruncClamp(co * double(outer) + double(cx) + 0.5), TruncClamp(si * double(outer) + double(cy) + 0.5)});
            };
            for (int32_t k = 0; k < count; ++k) {
                // Each row records where its slice starts: 1, 1 and 2 give 0, 0.25 and 0.5. A
                // start at the full circle would repeat the line at 0 and is left out, with a
                // margin for rounding. Only trailing rows can be dropped this way, so boundary k
                // still belongs to row k.
                if (f < 0.999999999) boundary(f);
                f += std::fabs(CellValue(int32_t(c), RowAt(rows, count, k)) / total);
            }
            // The single row's slice needs its end marked as well, unless it already fills the
            // circle.
            if (count == 1 && f < 0.999999999) boundary(f);
            const int32_t column = int32_t(c - DrawFirstCol);
            // Fills come first, then the dividing lines, and the circles after all rings, so that
            // no fill covers a line.
            FillPieSlices(picture, fractions, s, column, Clamp32(cx), Clamp32(cy), Clamp32(inner), Clamp32(outer));
            DrawSegments(picture, segments, s);
        }
        PieCircle(picture, Clamp32(cx), Clamp32(cy), Clamp32(R), s);
        if (H0 > 0) PieCircle(picture, Clamp32(cx), Clamp32(cy), Clamp32(H0), s);
        // These circles separate the rings. Their radii follow the same division as inner and
        // outer above, so they lie on the ring edges.
        for (int64_t k = 1; k < m; ++k) PieCircle(picture, Clamp32(cx), Clamp32(cy), Clamp32(H0 + (R - H0) * k / m), s);
    }

    // Titles.
    const std::string xTitle = TrimBlanks(s.XTitle.Get()), yTitle = TrimBlanks(s.YTitle.Get());
    if (xTitle.empty() && yTitle.empty()) return;
    TMaskText text(*this, picture);
    DrawSideTitles(text, picture, header, s, ox, oy, q, r, true);
    text.Blend(picture, header.FontColor);
}

// Fills one ring by visiting the pixels of its bounding square, keeping those whose distance from
// the centre fits, and finding their slice from their angle. The boundaries must be in ascending
// order, as they are searched by bisection.
void TTableObjData::FillPieSlices(TImg& picture, const std::vector<double>& boundaries, const TableGraphSeries& s,
                                  int32_t column, int32_t cx, int32_t cy, int32_t innerRadius, int32_t outerRadius) {
    if (s.ImgType == 0 || boundaries.empty() || picture.IsEmpty()) return;
    // Pattern tiles: one per page of the pattern part when the colours change, else one.
    TObj* part = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    const int32_t size = std::clamp(s.ImgSize == 0 ? 1 : s.ImgSize, 1, 1024);
    std::vector<TImg> tiles;
    if (part) {
        // At most 16 M tile pixels, whatever the page count and tile size ask for.
        const int pages = std::clamp(TObj::PageCount(part), 1, std::max(1, int((int64_t(1) << 24) / (int64_t(size) * size))));
        // Without changing colours one tile serves all slices, and it is drawn with page -1
        // instead of a page number.
        const bool perPage = DrawChangeColor1 || DrawChangeColor2;
        for (int p = 0; p < (perPage ? pages : 1); ++p) {
            TImg tile(size, size);
            // If a tile cannot be made, those already finished are used; with none at all the
            // slices get their plain colours.
            if (tile.IsEmpty()) break;
            DrawPartInBox(part, tile, 0, 0, size, size, perPage ? p : -1, true);
            tiles.push_back(std::move(tile));
        }
    }
    // The colour (and tile) of each slice.
    std::vector<uint32_t> colours(boundaries.size());
    std::vector<int> tileOf(boundaries.size(), 0);
    for (size_t k = 0; k < boundaries.size(); ++k) {
        colours[k] = FillColorAt(s, column, int32_t(k));
        // The page is limited to the tiles that exist, which can be fewer than the part's pages.
        if (tiles.size() > 1) tileOf[k] = std::clamp(int(std::trunc(MarkerPageAt(s, part, column, int32_t(k)))), 0, int(tiles.size()) - 1);
    }
    // Squared distances in 64 bits avoid a square root per pixel and cannot overflow for 32-bit
    // radii.
    const int64_t in2 = int64_t(innerRadius) * innerRadius, out2 = int64_t(outerRadius) * outerRadius;
    const int64_t y0 = std::max<int64_t>(int64_t(cy) - outerRadius, 0), y1 = std::min<int64_t>(int64_t(cy) + outerRadius, picture.Height - 1);
    const int64_t x0 = std::max<int64_t>(int64_t(cx) - outerRadius, 0), x1 = std::min<int64_t>(int64_t(cx) + outerRadius, picture.Width - 1);
    for (int64_t y = y0; y <= y1; ++y) {
        const int64_t dy = y - cy;
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t dx = x - cx;
            const int64_t d2 = dx * dx + dy * dy;
            // Both limits are inclusive, so adjoining rings share the pixels at their common
            // radius and leave no gap between them.
            if (d2 < in2 || d2 > out2) continue;
            // The fraction of the circle from 12 o'clock, clockwise on the screen.
            double a = std::atan2(double(dy), double(dx)) + std::numbers::pi / 2;
            // Only the upper left quarter comes out negative. For dx = dy = -1 the angle is -45
            // degrees, which becomes 315 and a fraction of 0.875.
            if (a < 0) a += 2 * std::numbers::pi;
            const double f = a / (2 * std::numbers::pi);
            // Finds the first boundary beyond f; the slice is the one before it. With 0, 0.25 and
            // 0.5, f = 0.3 gives k = 2 and slice 1, and a pixel exactly on 0.25 also belongs to
            // slice 1.
            const size_t k = size_t(std::upper_bound(boundaries.begin(), boundaries.end(), f) - boundaries.begin());
            const size_t slice = k == 0 ? 0 : k - 1;
            uint32_t px = colours[slice];
            if (!tiles.empty()) {
                const TImg& t = tiles[size_t(tileOf[slice])];
                // The pattern is anchored at the centre of the pie. The remainder of a negative
                // offset is negative in C++, so size is added: -3 with size 8 gives 5.
                const uint32_t tp = t.At(int32_t(((dx % size) + size) % size), int32_t(((dy % size) + size) % size));
                // Fully transparent tile pixels let the slice colour show.
                if (tp >> 24) px = tp;
            }
            picture.At(int32_t(x), int32_t(y)) = px;
        }
    }
}

void TTableObjData::PieCircle(TImg& picture, int32_t cx, int32_t cy, int32_t radius, const TableGraphSeries& s) {
    if (picture.IsEmpty()) return;
    const double hw = std::max(double(std::max(DrawnLineWidth(s.LineWidth), 0)) * 0.5 - 0.25, 0.0);
    const double rin = radius - hw, rout = radius + hw;
    const int64_t in2 = int64_t(rin * rin), out2 = int64_t(rout * rout);
    const double ain = std::max(rin - 0.5, 0.0);
    // The -1 lets the centre pixel, at distance 0, pass the strict comparison when the circle is
    // too small to have an inside.
    const int64_t ain2 = rin - 0.5 > 0 ? int64_t(ain * ain) : -1, aout2 = int64_t((rout + 0.5) * (rout + 0.5));
    const uint32_t colour = s.LineColorS & 0xFFFFFF;
    const int64_t reach = int64_t(rout) + 2;
    const int64_t y0 = std::max<int64_t>(int64_t(cy) - reach, 0), y1 = std::min<int64_t>(int64_t(cy) + reach, picture.Height - 1);
    const int64_t x0 = std::max<int64_t>(int64_t(cx) - reach, 0), x1 = std::min<int64_t>(int64_t(cx) + reach, picture.Width - 1);
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            uint32_t& px = picture.At(int32_t(x), int32_t(y));
            // A negative inner radius loses its sign when squared, so it is tested separately; the
            // line then covers the centre too.
            if ((rin < 0 || d2 > in2) && d2 < out2) {
                px = colour | 0xFF000000u;
            } else if (d2 > ain2 && d2 < aout2) {
                // An empty pixel has no colour worth mixing, so it takes the line colour at half
                // opacity. Other pixels keep their opacity and average each channel with the line.
                if ((px >> 24) == 0) {
                    px = 0x80000000u | colour;
                } else {
                    uint32_t out = px & 0xFF000000u;
                    for (int sh = 0; sh < 24; sh += 8) out |= ((((px >> sh) & 255) + ((colour >> sh) & 255)) / 2) << sh;
                    px = out;
                }
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Bubble charts.

void TTableObjData::DrawBubbleGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                    const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TRect area;
    if (!PlaceSeries(picture, plot, header, s, count, area)) return;
    ComputeBubbleRanges(header, s, int32_t(RectWidth(area)), int32_t(RectHeight(area)));
    // The points are placed in the rectangle returned here, not in the area passed in.
    const TRect data = DrawAxes(picture, header, s, area, count, rows);
    const double ox = double(data.Left) - picture.Rect.Left, oy = double(data.Top) - picture.Rect.Top;
    const double q = double(RectWidth(data)), r = double(RectHeight(data));
    const int64_t first = DrawFirstCol, last = DrawLastCol;
    const int64_t size = std::clamp<int64_t>(s.ImgSize, -100000, 100000);
    auto set = [&](int64_t col, int32_t row) { return col <= last && !TrimBlanks(Cell(row, int32_t(col))).empty(); };
    // A bubble size: limited so that no cell can ask for more than a few pictures' worth.
    auto bubble = [&](double v) { return Limited(std::trunc(double(size) * v + 0.5)); };
    std::vector<TGraphPoint> points, sizes;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t row = RowAt(rows, count, k);
        const double x = CellValue(int32_t(first), row);
        // The columns are read in order as x, y, width and height. With one column only, its value
        // serves for both x and y.
        const double y = first + 1 <= last ? CellValue(int32_t(first + 1), row) : x;
        const double sx = RangeXMax - RangeXMin, sy = RangeYMax - RangeYMin;
        // An axis without extent is not divided by, so a value equal to the minimum lands on the
        // edge. Otherwise, with q = 200, a range of 0 to 10 and ox = 40, x = 2.5 gives 90.5, cut
        // to 90.
        const double px = std::fabs(sx) < 1e-10 ? q * (x - RangeXMin) + ox + 0.5 : q * (x - RangeXMin) / sx + ox + 0.5;
        // Larger values lie higher, so the distance is taken off the bottom edge.
        const double py = std::fabs(sy) < 1e-10 ? r - r * (y - RangeYMin) + oy + 0.5 : r - r * (y - RangeYMin) / sy + oy + 0.5;
        points.push_back({Limited(px), Limited(py)});
        // Without a size column, size counts in twentieths of the plot's width plus height: 2 on a
        // plot of 300 x 200 gives 50 pixels.
        const int32_t whole = Limited(double(size * (int64_t(r) + int64_t(q)) / 20));
        int32_t w, h;
        if (last < first + 2) {
            w = h = whole;
        } else {
            // A size from a cell is multiplied by ImgSize directly and does not grow with the
            // plot. A blank width cell falls back to the default size, and a missing or blank
            // height repeats the width.
            w = set(first + 2, row) ? bubble(CellValue(int32_t(first + 2), row)) : Limited(double((int64_t(q) + int64_t(r)) * size / 20));
            h = last >= first + 3 && set(first + 3, row) ? bubble(CellValue(int32_t(first + 3), row)) : w;
        }
        sizes.push_back({w, h});
    }
    // The line goes first so that the bubbles lie over it.
    DrawSeriesLine(picture, points, s, 0);
    PaintBubbles(picture, points, sizes, s);
}

void TTableObjData::PaintBubbles(TImg& picture, const std::vector<TGraphPoint>& points,
                                 const std::vector<TGraphPoint>& sizes, const TableGraphSeries& s) {
    if (s.ImgType == 0) return;
    TObj* part = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    for (size_t k = 0; k < points.size() && k < sizes.size(); ++k) {
        const int64_t w = sizes[k].X, h = sizes[k].Y;
        // A negative size gives swapped edges: with w = -10, l is 5 right of the point and l + w
        // is 5 left of it. The ellipse below puts them in order.
        const int64_t l = points[k].X - w / 2, t = points[k].Y - h / 2;
        if (part) {
            DrawPartInBox(part, picture, Clamp32(l), Clamp32(t), Clamp32(l + w), Clamp32(t + h),
                          MarkerPageAt(s, part, 0, int32_t(k)), false);
            continue;
        }
        // FillEllipse works in the coordinates of picture.Rect, while the part above is placed
        // relative to the picture's first pixel.
        const int64_t L = picture.Rect.Left, T = picture.Rect.Top;
        picture.FillEllipse(Clamp32(std::min(l, l + w) + L), Clamp32(std::min(t, t + h) + T),
                            Clamp32(std::max(l, l + w) + L), Clamp32(std::max(t, t + h) + T), FillColorAt(s, 0, int32_t(k)));
    }
}

// ---------------------------------------------------------------------------------------------
// Time charts.

void TTableObjData::DrawTimeChart(TImg& picture, const TRect& plot, const TableGraphHeader& header,
                                  const TableGraphSeries& s, const int32_t* rows, int32_t count) {
    TRect area;
    if (!PlaceSeries(picture, plot, header, s, count, area)) return;
    // The row limits are kept across ComputeRanges and put back before the axes are drawn, so that
    // its work cannot alter them.
    const int32_t firstRow = DrawFirstRow, lastRow = DrawLastRow;
    ComputeRanges(header, s, int32_t(RectWidth(area)), int32_t(RectHeight(area)));
    DrawFirstRow = firstRow, DrawLastRow = lastRow;
    const TRect data = DrawAxes(picture, header, s, area, count, rows);
    const int64_t ox = int64_t(data.Left) - picture.Rect.Left, oy = int64_t(data.Top) - picture.Rect.Top;
    const int64_t q = RectWidth(data), r = RectHeight(data);
    const int64_t m = int64_t(DrawLastCol) - DrawFirstCol + 1;
    if (q <= 0 || r <= 0 || m <= 0) return;
    const int64_t size = std::clamp<int64_t>(s.ImgSize, -100000, 100000);
    TObj* part = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    const int fs = FontPoints(header.FontSize);
    std::unique_ptr<TMaskText> text;
    int64_t h2 = 0;
    std::vector<int32_t> xs(size_t(count) + 1);
    // Each edge is computed from its index rather than by adding steps, so rounding does not build
    // up: q = 100 with three rows gives 0, 33, 67 and 100 when ox is 0. The extra entry is the
    // right edge of the last row.
    for (int64_t j = 0; j <= count; ++j) xs[size_t(j)] = TruncClamp(double(q) * double(j) / double(count) + double(ox) + 0.5);

    for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
        // Each column gets a band of equal height: r = 90 with three columns gives tops at 0, 30
        // and 60. ImgSize is the margin at the top and bottom of the band, so 4 puts the levels of
        // the first band at 4 and 26.
        const int64_t B = (c - DrawFirstCol) * r / m, C = r / m;
        const int32_t yHi = Clamp32(oy + B + size), yLo = Clamp32(oy + B + C - size);
        const int32_t column = int32_t(c - DrawFirstCol);
        auto level = [&](const std::string& v) { return v == "0" ? yLo : yHi; };
        auto lines = [&](std::initializer_list<TGraphPoint> pts) { DrawSeriesLine(picture, std::vector<TGraphPoint>(pts), s, column); };
        std::string prev, cur;
        int32_t xStart = xs[0];
        // Equal neighbouring cells are joined into one run, drawn when the value changes. The step
        // past the last row reads no cell and only closes the final run.
        for (int64_t j = 0; j <= count; ++j) {
            if (j < count) cur = Cell(RowAt(rows, count, j), int32_t(c));
            const bool change = cur != prev || j == count;
            if (!change) continue;
            const int32_t xj = xs[size_t(j)];
            if (j > 0) {
                if (TrimBlanks(prev).empty()) {
                    // A gap.
                } else if (prev == "0" || prev == "1") {
                    lines({{xStart, level(prev)}, {xj, level(prev)}});
                    // The upright edge is drawn only between 0 and 1; next to a gap or a box there
                    // is none.
                    if (j < count && cur != prev && (cur == "0" || cur == "1")) lines({{xj, level(prev)}, {xj, level(cur)}});
                } else {
                    // A bus value: a box, filled, with a picture or with its text.
                    const int64_t L = picture.Rect.Left, T = picture.Rect.Top;
                    const TRect box{Clamp32(xStart + L), Clamp32(yHi + T), Clamp32(xj + L), Clamp32(yLo + T)};
                    if (s.ImgType == 1) {
                        // The colour moves from ImgColorS towards ImgColorE by column: the third
                        // of four gets step 2048, halfway. The last column stays one share short
                        // of the end colour.
                        const int64_t step = s.ChangeColor2 ? (c - DrawFirstCol) * 4096 / m : 0;
                        picture.FillRect(box, BlendColorStep(s.ImgColorS, s.ImgColorE, step, 4096));
                    } else if (part && !picture.IsEmpty()) {
                        const int pages = TObj::PageCount(part);
                        // The cell's own number selects the page, counted from 0 and limited to
                        // the pages there are.
                        const double p = std::clamp(TextToNumber(prev), 0.0, double(std::max(pages - 1, 0)));
                        if (const TImg* img = PartPageImage(part, int(p))) img->TileTo(picture, RectIntersect(box, picture.Rect));
                    }
                    // With the picture types no text is written, even if the part was not found.
                    if (s.ImgType < 2) {
                        // The mask is created at the first value that needs text, so a chart of
                        // plain levels does without it.
                        if (!text) {
                            text = std::make_unique<TMaskText>(*this, picture);
                            text->SetFont(header, fs * 9 / 10, header.Bold, header.Italic);
                            h2 = text->Height() / 2;
                        }
                        const QRect clip(2 * xStart, 2 * yHi, 2 * (xj - xStart), 2 * (int64_t(yLo) - yHi));
                        std::string shown = prev;
                        CutUtf8(shown, size_t(kMaxCellBytes));
                        // In the mask's doubled units the text is centred 0.8 of the band height
                        // below the box's top: for a band of 30 that is 24, or 12 picture pixels.
                        // The clip keeps long values inside their box.
                        text->DrawClipped(Clamp32(2 * int64_t(xStart) + h2 / 2), Clamp32(2 * int64_t(yHi) + (8 * C) / 10 - h2),
                                          shown, clip);
                    }
                    lines({{xStart, yHi}, {xj, yHi}, {xj, yLo}, {xStart, yLo}, {xStart, yHi}});
                }
            }
            // These move on only at a change, so xStart stays at the beginning of the current run.
            xStart = xj;
            prev = cur;
        }
    }
    // Blending once after all columns puts the text above every fill and line.
    if (text) text->Blend(picture, header.FontColor);
}
