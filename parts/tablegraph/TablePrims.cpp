// Drawing primitives of table-graph pictures: background and wall fills, styled straight lines,
// the anti-aliased polyline of a data column with its dash pattern and joints, markers, and the
// colour and page rules of the points.
#include <algorithm>
#include <cmath>

#include "model/Colors.h"
#include "model/Convert.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// Pixels hold alpha in the top byte above three 8-bit colour channels. Fills, line cores and the
// blended step colours OR this in, so they replace what lay below; only line edges and joint rims
// go through BlendPixel, which may leave a pixel partly transparent.
constexpr uint32_t kOpaque = 0xFF000000u;

// The on/off runs of the dashed line types, as a bit per pixel of one period.
struct TDash {
    int Period;
    uint64_t On; // bit i: pixel i of the period is drawn
};

// Run lengths alternate on and off, starting with on, so {2, 2} sets bits 0 and 1 and leaves 2 and
// 3 clear. The lengths must add up to the period, and to at most 64, or the shift leaves the mask.
constexpr uint64_t Runs(std::initializer_list<int> runs) {
    uint64_t bits = 0;
    int at = 0;
    bool on = true;
    for (int n : runs) {
        if (on)
            for (int i = 0; i < n; ++i) bits |= uint64_t(1) << (at + i);
        at += n;
        on = !on;
    }
    return bits;
}

// Indexed by line type minus 2. The last two patterns end in an on run of 2, which joins the 16
// that open the next period, so their long dash shows as 18 pixels. Bit 0 is on in all four, so a
// pattern opens with a drawn pixel.
constexpr TDash kDashes[4] = {
    {10, Runs({8, 2})},                       // 2 dashes
    {4, Runs({2, 2})},                        // 3 dots
    {27, Runs({16, 3, 3, 3, 2})},             // 4 dash-dot
    {33, Runs({16, 3, 3, 3, 3, 3, 2})},       // 5 dash-dot-dot
};

// Whether a line type draws every pixel.
inline bool SolidType(int type) {
    // Type 0 draws nothing and 2 to 5 are dashed; other values, negative ones and those above 5
    // included, count as solid.
    return type != 0 && (type < 2 || type > 5);
}

// Whether pixel `offset` (from the start of the pattern) of a line type is drawn.
bool DashOn(int type, int64_t offset) {
    if (type < 2 || type > 5) return type != 0;
    const TDash& d = kDashes[type - 2];
    // The second modulo brings negative offsets into the period: with period 10, offset -1 gives
    // -1, then 9, then 9.
    const int64_t i = ((offset % d.Period) + d.Period) % d.Period;
    return (d.On >> i) & 1;
}

// A pixel blended towards an opaque colour by weight/256; a transparent pixel takes the colour
// with the weight as alpha.
inline void BlendPixel(uint32_t& d, uint32_t colour, uint32_t weight) {
    // Weight must not exceed 256, or 256 - weight wraps around. Example for one channel: colour
    // 200 over 100 at weight 64 gives (12800 + 19200) >> 8 = 125.
    const uint32_t da = d >> 24;
    if (da == 0) {
        d = (std::min<uint32_t>(weight, 255) << 24) | (colour & 0xFFFFFF);
        return;
    }
    // Alpha takes the larger of the two values, so painting over an opaque pixel leaves it opaque
    // and overlapping soft edges never thin each other out.
    uint32_t out = std::max(da, std::min<uint32_t>(weight, 255)) << 24;
    for (int sh = 0; sh < 24; sh += 8) {
        const uint32_t c = (colour >> sh) & 255, o = (d >> sh) & 255;
        out |= ((c * weight + o * (256 - weight)) >> 8) << sh;
    }
    d = out;
}

// One gradient fill of a w x h area whose top-left pixel is (x0, y0) of the picture's buffer,
// the area clipped to the picture.
void FillGradient(TImg& pic, int64_t x0, int64_t y0, int64_t w, int64_t h, int type, uint32_t c1, uint32_t c2) {
    // Leaves early also because w and h are divisors below.
    if (w <= 0 || h <= 0) return;
    const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
    const int64_t cx1 = std::min<int64_t>(x0 + w, pic.Width), cy1 = std::min<int64_t>(y0 + h, pic.Height);
    for (int64_t y = cy0; y < cy1; ++y) {
        // Row and column count from the unclipped corner, and the weights use the full w and h, so
        // an area hanging over the picture's edge shows a cut-out of the whole gradient rather
        // than a squeezed one.
        const int64_t row = y - y0;
        uint32_t* line = pic.Row(int32_t(y));
        for (int64_t x = cx0; x < cx1; ++x) {
            const int64_t col = x - x0;
            // Share of c2 in 1/65536. It starts at 0 on the first row or column and stays below
            // 65536: with h = 4, type 2 gives 0, 16384, 32768 and 49152, so the last row is three
            // quarters c2. Types 4 and 5 add half a share from each axis, running from the top
            // left and the top right corner.
            int64_t wt = 0;
            switch (type) {
            case 2: wt = row * 65536 / h; break;
            case 3: wt = col * 65536 / w; break;
            case 4: wt = col * 32768 / w + row * 32768 / h; break;
            default: wt = ((w - col) * 32768 - 32768) / w + row * 32768 / h; break;
            }
            uint32_t out = kOpaque;
            for (int sh = 0; sh < 24; sh += 8) {
                const int64_t a = (c1 >> sh) & 255, b = (c2 >> sh) & 255;
                out |= uint32_t(((a * (65536 - wt) + b * wt) >> 16) & 255) << sh;
            }
            line[x] = out;
        }
    }
}

// The anti-aliased straight segments of the series lines. `counter` is the dash counter that runs
// on over a whole polyline. The segment from (x0, y0) to (x1, y1) skips its first pixel when
// skipFirst (it was the last of the segment before).
void DrawAASegment(TImg& pic, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int lw, int type, uint32_t colour,
                   int64_t& counter, bool skipFirst) {
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // Walking the longer axis visits one position per pixel and so leaves no gaps. Equal lengths
    // count as horizontal, and major is 0 only when both ends coincide.
    const bool vertical = std::llabs(dx) < std::llabs(dy);
    // Along the major axis: a (position), b (across).
    const int64_t a0 = vertical ? y0 : x0, a1 = vertical ? y1 : x1;
    const int64_t b0 = vertical ? x0 : y0;
    const int64_t da = a1 - a0, db = vertical ? dx : dy;
    const int64_t major = std::llabs(da);
    if (major == 0) return;
    const int64_t slope = db * 1024 / da; // across per step along, in 1/1024
    const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
    // Half the line's width in quarter pixels, stretched by length / major because a slanted line
    // is cut wider across the axis, less 1 for the soft edge. Horizontal lines give D = 1 for
    // width 1, 3 for width 2 and 5 for width 3.
    const int64_t D = int64_t(std::trunc(2.0 * lw * length / double(major) - 1));
    const int64_t step = da > 0 ? 1 : -1;
    const int64_t limitA = vertical ? pic.Height : pic.Width, limitB = vertical ? pic.Width : pic.Height;
    // Steps outside the picture are counted, not visited.
    int64_t iFirst = skipFirst ? 1 : 0, iLast = major;
    // The range of i for which a0 + i * step stays within 0 to limitA - 1; walking backwards swaps
    // the roles of the two borders.
    const int64_t lo = step > 0 ? -a0 : a0 - (limitA - 1), hi = step > 0 ? limitA - 1 - a0 : a0;
    const int64_t from = std::max(iFirst, lo), to = std::min(iLast, hi);
    if (from > to) {
        counter += iLast - iFirst + 1;
        return;
    }
    // The skipped lead-in here and the tail after the loop move the counter as if those pixels had
    // been visited, so clipping does not shift the dashes of this or the next segment.
    counter += from - iFirst;
    const bool solid = SolidType(type);
    for (int64_t i = from; i <= to; ++i) {
        // Incremented before the test, so a counter that starts at -1 gives the first pixel offset
        // 0. Gaps count too.
        ++counter;
        if (!solid && !DashOn(type, counter)) continue;
        const int64_t a = a0 + i * step;
        // The slope is in 1/1024 pixel, so >> 8 leaves quarters, and 128 rounds. From (0, 0) to
        // (4, 2) the slope is 512, and i = 1 gives 640 >> 8 = 2, half a pixel down.
        const int64_t cq = 4 * b0 + ((i * step * slope + 128) >> 8); // centre in quarter pixels
        // Integer division rounds towards zero, so the range is widened by one pixel on each side
        // and the distance test below drops the surplus. Clamping to the picture keeps At within
        // its bounds.
        const int64_t bFrom = std::max<int64_t>((cq - D - 3) / 4 - 1, 0);
        const int64_t bTo = std::min<int64_t>((cq + D + 3) / 4 + 1, limitB - 1);
        for (int64_t b = bFrom; b <= bTo; ++b) {
            // Distance beyond the solid core in quarter pixels: negative is opaque, 0, 1 and 2
            // blend with weights 192, 128 and 64, and more is untouched. A horizontal line of
            // width 2 (D = 3) gets an opaque centre row and, at distance 4 - 3 = 1, a half-blended
            // row on either side.
            const int64_t dist = std::llabs(4 * b - cq) - D;
            if (dist > 2) continue;
            uint32_t& px = vertical ? pic.At(int32_t(b), int32_t(a)) : pic.At(int32_t(a), int32_t(b));
            if (dist < 0)
                px = colour | kOpaque;
            else
                BlendPixel(px, colour, uint32_t(192 - 64 * dist));
        }
    }
    counter += iLast - to;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Backgrounds and walls.

void TTableObjData::PaintBackground(TImg& picture, const TableGraphHeader& header) {
    // Type 0 or below leaves the picture as it is, 1 is a plain fill, 2 to 5 are gradients, and
    // higher types stretch a child part over the picture, or paint nothing if the name finds none.
    const int type = header.BackType;
    if (type <= 0 || picture.IsEmpty()) return;
    if (type == 1) {
        picture.Fill(header.BackColor1 | kOpaque);
    } else if (type <= 5) {
        FillGradient(picture, 0, 0, picture.Width, picture.Height, type, header.BackColor1, header.BackColor2);
    } else if (TObj* child = FindChildPart(header.BackName.Get())) {
        const TRect& r = picture.Rect;
        DrawPartStretched(child, picture, r.Left, r.Top, r.Right - 1, r.Bottom - 1);
    }
}

void TTableObjData::DrawWall(TImg& picture, const TableGraphHeader&, const TableGraphSeries& s, const TRect& area) {
    const int type = s.WallType;
    // An empty picture means only the layout is wanted. The first wall to come by settles
    // LayoutWall, even with a type that leaves it empty, and later walls do not change it. This
    // has to precede the early return, which would skip it.
    if (picture.IsEmpty() && !LayoutWallSeen) {
        LayoutWallSeen = true;
        LayoutWall = type >= 1 && type <= 5 ? RectIntersect(area, picture.Rect) : TRect{};
    }
    if (type <= 0 || RectEmpty(area) || picture.IsEmpty()) return;
    // The area is in the coordinates of picture.Rect, while FillGradient counts from the buffer's
    // first pixel. FillRect takes the area unshifted.
    const int64_t x0 = int64_t(area.Left) - picture.Rect.Left, y0 = int64_t(area.Top) - picture.Rect.Top;
    const int64_t w = RectWidth(area), h = RectHeight(area);
    if (type == 1) {
        picture.FillRect(RectIntersect(area, picture.Rect), s.WallColor1 | kOpaque);
    } else if (type <= 5) {
        FillGradient(picture, x0, y0, w, h, type, s.WallColor1, s.WallColor2);
    } else if (TObj* child = FindChildPart(s.WallName.Get())) {
        DrawPartStretched(child, picture, area.Left, area.Top, area.Right - 1, area.Bottom - 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Lines.

void TTableObjData::DrawStyledLine(TImg& picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                                   int32_t type, uint32_t colour) {
    if (type == 0 || picture.IsEmpty()) return;
    // Each axis is ordered by itself, which suits horizontal and vertical lines. A slanted pair
    // would come out as a straight run along its longer axis, at the smaller coordinate of the
    // other.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const bool vertical = int64_t(x2) - x1 < int64_t(y2) - y1;
    const int64_t start = vertical ? y1 : x1, end = vertical ? y2 : x2;
    const int64_t across = vertical ? x1 : y1;
    const int64_t limitA = vertical ? picture.Height : picture.Width, limitB = vertical ? picture.Width : picture.Height;
    // Offsets across the line: width 3 covers -1 to 1, width 4 covers -2 to 1, so an even width
    // has its extra pixel above or to the left. Widths below 2 draw one pixel.
    const int64_t lo = width < 2 ? 0 : -(width / 2), hi = width < 2 ? 0 : (int64_t(width) + 1) / 2 - 1;
    const int64_t bFrom = std::max<int64_t>(across + lo, 0), bTo = std::min<int64_t>(across + hi, limitB - 1);
    if (bFrom > bTo) return;
    const uint32_t c = colour | kOpaque;
    const int64_t pFrom = std::max<int64_t>(start, 0), pTo = std::min<int64_t>(end, limitA - 1);
    if (pFrom > pTo) return;
    if (SolidType(type)) {
        // Whole runs: a row of the picture at a time.
        if (vertical) {
            for (int64_t p = pFrom; p <= pTo; ++p) std::fill_n(&picture.At(int32_t(bFrom), int32_t(p)), bTo - bFrom + 1, c);
        } else {
            for (int64_t b = bFrom; b <= bTo; ++b) std::fill_n(&picture.At(int32_t(pFrom), int32_t(b)), pTo - pFrom + 1, c);
        }
        return;
    }
    for (int64_t p = pFrom; p <= pTo; ++p) {
        // Measured from the unclipped start, so the dashes stay in place when the line begins
        // outside the picture.
        if (!DashOn(type, p - start)) continue;
        for (int64_t b = bFrom; b <= bTo; ++b)
            (vertical ? picture.At(int32_t(b), int32_t(p)) : picture.At(int32_t(p), int32_t(b))) = c;
    }
}

void TTableObjData::DrawSeriesLine(TImg& picture, const std::vector<TGraphPoint>& points, const TableGraphSeries& s,
                                   int32_t column) {
    if (s.LineType == 0 || picture.IsEmpty()) return;
    const int lw = std::max(DrawnLineWidth(s.LineWidth), 1);
    // One counter serves the whole polyline, so the dash pattern runs on round the corners instead
    // of restarting at each point.
    int64_t counter = -1;
    // Comparing 4 d² with lw² and (lw + 1)² tests d against half widths without fractions. Width 1
    // yields just the centre pixel, width 2 an opaque centre with eight half-blended neighbours,
    // width 3 a solid 3 x 3 block.
    const int64_t r2in = int64_t(lw) * lw, r2out = int64_t(lw + 1) * (lw + 1); // 4 d² bounds
    const int reach = (lw + 1) / 2 + 1;
    // The joint's pixels: offsets inside the disc (opaque) or on its rim (half blended).
    struct TJointPixel {
        int Dx, Dy;
        bool Inside;
    };
    std::vector<TJointPixel> joint;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int64_t d4 = 4 * (int64_t(dx) * dx + int64_t(dy) * dy);
            if (d4 < r2out) joint.push_back({dx, dy, d4 < r2in});
        }
    for (size_t k = 0; k < points.size(); ++k) {
        const TGraphPoint& p = points[k];
        // A segment takes the colour of the point it ends at, and so does the joint drawn over
        // that end.
        const uint32_t colour = LineColorAt(s, column, int32_t(k)) & 0xFFFFFF;
        if (k > 0) {
            const TGraphPoint& q = points[k - 1];
            // Coinciding points get no segment and leave the counter alone. From the second
            // segment on the first pixel is skipped, so the shared pixel is neither blended nor
            // counted twice.
            if (q.X != p.X || q.Y != p.Y)
                DrawAASegment(picture, q.X, q.Y, p.X, p.Y, lw, s.LineType, colour, counter, k > 1);
        }
        // The round joint, while the dash pattern is on.
        if (!DashOn(s.LineType, std::max<int64_t>(counter, 0))) continue;
        // When the whole disc lies within the picture, the bounds test for its single pixels can
        // be left out.
        const bool inside = p.X >= reach && p.Y >= reach && int64_t(p.X) + reach < picture.Width &&
                            int64_t(p.Y) + reach < picture.Height;
        for (const TJointPixel& j : joint) {
            const int64_t x = int64_t(p.X) + j.Dx, y = int64_t(p.Y) + j.Dy;
            if (!inside && (x < 0 || x >= picture.Width || y < 0 || y >= picture.Height)) continue;
            uint32_t& px = picture.At(int32_t(x), int32_t(y));
            if (j.Inside)
                px = colour | kOpaque;
            else
                BlendPixel(px, colour, 128);
        }
    }
}

void TTableObjData::DrawSegments(TImg& picture, const std::vector<TGraphPoint>& ends, const TableGraphSeries& s) {
    if (s.LineType == 0 || picture.IsEmpty()) return;
    const int lw = std::max(DrawnLineWidth(s.LineWidth), 1);
    int64_t counter = -1;
    // Points are taken in pairs as separate segments, and an odd last one is ignored. The dash
    // counter carries over from pair to pair, but no first pixel is skipped since the pairs need
    // not touch.
    for (size_t k = 0; k + 1 < ends.size(); k += 2) {
        const TGraphPoint& a = ends[k];
        const TGraphPoint& b = ends[k + 1];
        if (a.X == b.X && a.Y == b.Y) continue;
        DrawAASegment(picture, a.X, a.Y, b.X, b.Y, lw, s.LineType, s.LineColorS & 0xFFFFFF, counter, false);
    }
}

void TTableObjData::DrawMarkers(TImg& picture, const std::vector<TGraphPoint>& points, const TableGraphSeries& s,
                                int32_t column) {
    if (s.ImgType == 0) return;
    // The limit keeps an extreme size from overflowing the box arithmetic below.
    const int32_t size = std::clamp(s.ImgSize, -100000, 100000);
    // If the named part is not found, the marker falls back to the filled square of type 1.
    TObj* marker = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    for (size_t k = 0; k < points.size(); ++k) {
        const int32_t l = points[k].X - size / 2, t = points[k].Y - size / 2;
        if (marker) {
            DrawPartInBox(marker, picture, l, t, l + size, t + size, MarkerPageAt(s, marker, column, int32_t(k)), false);
        } else if (size > 0) {
            // Points count from the buffer's first pixel, so the box is moved into the coordinates
            // of picture.Rect for FillRect. Size 5 covers X - 2 to X + 2.
            const TRect box{l + picture.Rect.Left, t + picture.Rect.Top, l + size + picture.Rect.Left,
                            t + size + picture.Rect.Top};
            picture.FillRect(box, FillColorAt(s, column, int32_t(k)));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Colours and pages.

uint32_t TTableObjData::BlendColorStep(uint32_t colour1, uint32_t colour2, int64_t step, int64_t count) {
    // Step 0 returns the first colour exactly, without a trip through HSV. It also means that the
    // zeroed cache entry below, whose Step is 0, can never match a real request.
    if (step == 0) return (colour1 & 0xFFFFFF) | kOpaque;
    // The points of one line mostly ask for the same colour again.
    thread_local struct {
        uint32_t C1 = 0, C2 = 0, Out = 0;
        int64_t Step = 0, Count = 0;
    } last;
    if (last.Step == step && last.Count == count && last.C1 == colour1 && last.C2 == colour2) return last.Out;
    last.Out = BlendColorSteps(colour1, colour2, step, count);
    last.C1 = colour1, last.C2 = colour2, last.Step = step, last.Count = count;
    return last.Out;
}

uint32_t TTableObjData::BlendColorSteps(uint32_t colour1, uint32_t colour2, int64_t step, int64_t count) {
    const uint32_t a = RgbToHsv(colour1 & 0xFFFFFF, 0), b = RgbToHsv(colour2 & 0xFFFFFF, 0);
    // Position between the colours in 1/4096: step 2 of 5 gives 8192 / 4 = 2048, halfway, and step
    // count - 1 gives 4096, the second colour. Fewer than two steps would divide by zero, so they
    // stay at the first colour.
    const int64_t t = count < 2 ? 0 : step * 4096 / (count - 1);
    auto mix = [t](int64_t x, int64_t y) { return (x * (4096 - t) + y * t) / 4096; };
    // Hue is mixed as a plain number, not the short way round the circle: 3500 and 100 meet at
    // 1800. The clamps keep each part within its own bits of the packed value when a step lies
    // outside the range.
    const int64_t hue = std::clamp<int64_t>(mix(a >> 16, b >> 16), 0, 3599);
    const int64_t sat = std::clamp<int64_t>(mix((a >> 8) & 255, (b >> 8) & 255), 0, 255);
    const int64_t val = std::clamp<int64_t>(mix(a & 255, b & 255), 0, 255);
    return (HsvToRgb(uint32_t(hue << 16 | sat << 8 | val)) & 0xFFFFFF) | kOpaque;
}

namespace {

// The colour step of point k of data column c and the number of steps.
void ColourStep(bool change1, bool change2, int64_t rows, int64_t cols, int64_t c, int64_t k, int64_t& step,
                int64_t& count) {
    step = 0;
    count = 1;
    // With both flags set the colour runs on through all points, column after column: 4 rows, 3
    // columns, c = 1 and k = 2 give step 6 of 12. With neither, step 0 selects the first colour.
    if (change1) {
        step = change2 ? c * rows + k : k;
        count = change2 ? rows * cols : rows;
    } else if (change2) {
        step = c;
        count = cols;
    }
}

} // namespace

uint32_t TTableObjData::LineColorAt(const TableGraphSeries& s, int32_t column, int32_t k) const {
    const int64_t rows = int64_t(DrawLastRow) - DrawFirstRow + 1, cols = int64_t(DrawLastCol) - DrawFirstCol + 1;
    int64_t step, count;
    // A time chart ignores the change by point for its lines, so only the change by column can
    // vary their colour.
    ColourStep(DrawChangeColor1 && s.DispType != tdTimeChart, DrawChangeColor2, rows, cols, column, k, step, count);
    return BlendColorStep(s.LineColorS, s.LineColorE, step, count);
}

uint32_t TTableObjData::FillColorAt(const TableGraphSeries& s, int32_t column, int32_t k) const {
    int64_t rows = int64_t(DrawLastRow) - DrawFirstRow + 1;
    // A pie with a single row counts as two, so that point 1 reaches the second colour; with one
    // row the count would be 1 and, without the change by column, each point would keep the first.
    if (s.DispType == tdPie && rows == 1) rows = 2;
    const int64_t cols = int64_t(DrawLastCol) - DrawFirstCol + 1;
    int64_t step, count;
    ColourStep(DrawChangeColor1, DrawChangeColor2, rows, cols, column, k, step, count);
    return BlendColorStep(s.ImgColorS, s.ImgColorE, step, count);
}

double TTableObjData::MarkerPageAt(const TableGraphSeries& s, TObj* markerPart, int32_t column, int32_t k) const {
    if (!markerPart) return 0.0;
    int64_t rows = int64_t(DrawLastRow) - DrawFirstRow + 1;
    if (s.DispType == tdPie && rows == 1) rows = 2;
    int64_t n = 0;
    if (DrawChangeColor1)
        n = k + (DrawChangeColor2 ? int64_t(column) * rows : 0);
    else if (DrawChangeColor2)
        n = column;
    // The first marker shows the part's current page as it stands, before the page count is even
    // asked for, so a part without pages raises the error only for later markers.
    if (n == 0) return markerPart->PagePos;
    const int pages = TObj::PageCount(markerPart);
    if (pages <= 0) throw TTableDrawError(kCauseInvalidFloat);
    // Pages wrap round and keep any fraction of PagePos: position 1 with n = 5 and 4 pages gives
    // page 2.
    return std::fmod(double(n) + markerPart->PagePos, double(pages));
}

double TTableObjData::CellValue(int32_t column, int32_t row) const {
    if (row < 0 || column < 0 || row >= RowCount || column >= ColCount) return 0.0;
    // Cells are stored column by column: with RowCount 10, column 2 and row 3 are at index 23.
    // Positions outside the table, or beyond the stored cells, read as 0.
    const size_t i = size_t(row) + size_t(column) * size_t(RowCount);
    if (i >= Cells.size()) return 0.0;
    // ValueKnown is empty unless a TValueCacheScope is alive, and then each call converts the text
    // afresh.
    if (i < ValueKnown.size()) {
        // While a render runs the cells stay as they are: each text is read once.
        if (!ValueKnown[i]) {
            ValueCache[i] = TextToNumber(Cells[i]);
            ValueKnown[i] = 1;
        }
        return ValueCache[i];
    }
    return TextToNumber(Cells[i]);
}

TTableObjData::TValueCacheScope::TValueCacheScope(const TTableObjData& d) : Data(d) {
    // Old numbers may remain in ValueCache after the resize; clearing the flags makes CellValue
    // convert each cell again before using its entry. Cells must not change while the scope lives,
    // or values already read would be out of date.
    Data.ValueCache.resize(Data.Cells.size());
    Data.ValueKnown.assign(Data.Cells.size(), 0);
}

TTableObjData::TValueCacheScope::~TValueCacheScope() {
    // Emptying the flags is enough to switch the cache off, and ValueCache keeps its storage for
    // the next render.
    Data.ValueKnown.clear();
}
