// The table display of table-graph parts: cells laid out by their widths and heights over the
// series area (or one marker picture per cell), value colours, grid, frame, cell texts and
// titles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Convert.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// a * b / c in integers, truncating toward zero, without overflow; c is not 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // The product of two 64-bit values fits in 128 bits, and the clamp keeps the narrowed result
    // within the int32 range.
    const __int128 r = __int128(a) * b / c;
    return int64_t(std::clamp<__int128>(r, -2000000000, 2000000000));
}

} // namespace

// The order of steps matters: the cell is cut and a number formatted first, then a pending edit
// replaces the result, so the user sees the text as typed and not reformatted. With an empty
// format and a digitWidth of 0 or less, a number stays as stored.
std::string TTableObjData::CellText(int32_t row, int32_t col, int64_t cellWidth, int digitWidth,
                                   const std::string& format) const {
    std::string t = Cell(row, col);
    // A cell holds at most what the import keeps: a longer text (from a script or a stored
    // record) is shown cut, never measured whole.
    CutUtf8(t, size_t(kMaxCellBytes));
    if (IsNumberText(t)) {
        const double v = TextToNumber(t);
        if (!format.empty()) {
            t = FormatByPattern(v, format);
        } else if (digitWidth > 0) {
            // The digits that fit: (2 x width - 1.5 x digit) / digit, the digit measured doubled.
            const int64_t fit = (4 * cellWidth - 3 * int64_t(digitWidth)) / (2 * int64_t(digitWidth));
            // With a 50 pixel cell and a doubled digit of 16, fit is (200 - 48) / 32 = 4, so
            // "123.456" (7 bytes) is reformatted with 4 as the digit argument. A very narrow cell
            // can make fit zero or negative, hence the lower limit of 1.
            if (int64_t(t.size()) > fit) t = FormatSignificant(v, int(std::clamp<int64_t>(fit, 1, 32)), 255);
        }
    }
    // The row test keeps a negative row from matching a negative CurRow. An empty current cell
    // becomes one blank, so that the underline DrawTable gives it has something to run under.
    if (row >= 0 && row == CurRow && col == CurCol) {
        if (EditPending) t = EditText;
        if (t.empty()) t = " ";
    }
    return t;
}

// Paints back to front: wall, cell colours, grid lines, frame, then texts through a mask.
// DrawNameCol, DrawFirstCol and DrawLastCol must already be set, since they decide the columns
// shown. Without a marker, stored sizes act only as proportions of the series area; with one,
// coloured cells take the marker's size.
void TTableObjData::DrawTable(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                              const int32_t* rows, int32_t count) {
    const int64_t L0 = picture.Rect.Left, T0 = picture.Rect.Top;
    // 1. Marker part.
    TObj* marker = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
    if (marker && (marker->Width <= 0 || marker->Height <= 0)) marker = nullptr;
    // 2.-3. Series area.
    TRect area = SeriesArea(s, plot);
    const bool nameShown = DrawNameCol >= 0;
    // Widened before subtracting so that extreme column numbers cannot overflow; a reversed range
    // counts as no columns.
    const int64_t dataCols = std::max<int64_t>(int64_t(DrawLastCol) - DrawFirstCol + 1, 0);
    int64_t W = RectWidth(area), H = RectHeight(area);
    const int64_t mw = marker ? marker->Width : 0, mh = marker ? marker->Height : 0;
    if (marker) {
        // The area can only shrink to the markers: three data columns and a label column of 20
        // pixel markers reduce a width of 200 to 80, while a width of 60 stays 60.
        W = std::min<int64_t>(W, (dataCols + (nameShown ? 1 : 0)) * mw);
        H = std::min<int64_t>(H, int64_t(count) * mh);
        area.Right = int32_t(std::clamp<int64_t>(area.Left + W, INT32_MIN, INT32_MAX));
        area.Bottom = int32_t(std::clamp<int64_t>(area.Top + H, INT32_MIN, INT32_MAX));
    }
    // 4.
    DrawnBounds = UnionRect(DrawnBounds, area);
    // This exit comes after DrawnBounds has grown, so the area is recorded even when no cells
    // follow.
    if (W < 1 || H < 1 || count <= 0 || ColCount <= 0) return;
    // From here on, left and top are offsets inside the picture, as the line and text calls take
    // them; FillRect takes board coordinates, so L0 and T0 are added back for it.
    const int64_t left = area.Left - L0, top = area.Top - T0;

    // 5. Sizes: the listed rows' heights and the shown columns' widths.
    auto rowHeight = [&](int32_t r) -> int64_t { return r >= 0 && r < RowCount ? RowHeights[size_t(r)] : 0; };
    auto colWidth = [&](int64_t c) -> int64_t { return c >= 0 && c < ColCount ? ColWidths[size_t(c)] : 0; };
    std::vector<int32_t> shownRows(static_cast<size_t>(count));
    std::vector<int64_t> rowStart(static_cast<size_t>(count) + 1);
    int64_t A = 0;
    // Running sums with one extra entry for the total: heights 16, 32, 16 give starts 0, 16, 48,
    // 64, which an area 128 high scales to edges 0, 32, 96, 128.
    for (int32_t k = 0; k < count; ++k) {
        shownRows[size_t(k)] = RowAt(rows, count, k);
        rowStart[size_t(k)] = A;
        A += rowHeight(shownRows[size_t(k)]);
    }
    rowStart[size_t(count)] = A;
    std::vector<int64_t> cols; // grid columns in display order (label column first)
    if (nameShown) cols.push_back(DrawNameCol);
    for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) cols.push_back(c);
    std::vector<int64_t> colStart(cols.size() + 1);
    int64_t D = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        colStart[i] = D;
        D += colWidth(cols[i]);
    }
    colStart[cols.size()] = D;
    // A and D are the divisors of rowY and colX, so this test has to precede their first use.
    if (A == 0 || D == 0) throw TTableDrawError(kCauseDivZero);
    // Scaled edges (pixel offsets).
    auto rowY = [&](size_t k) { return top + MulDiv(H, rowStart[k], A); };
    // Scaling each running sum, not each width, keeps rounding errors from adding up: three equal
    // columns in 100 pixels get edges 0, 33, 66, 100.
    auto colX = [&](size_t i) { return left + MulDiv(W, colStart[i], D); };
    // The cell rectangle (pixel offsets, exclusive) of shown row k and display column i.
    auto cellRect = [&](size_t k, size_t i, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) {
        if (marker) {
            x0 = left + int64_t(i) * mw, y0 = top + int64_t(k) * mh;
            x1 = x0 + mw, y1 = y0 + mh;
        } else {
            x0 = colX(i), y0 = rowY(k);
            // The extra pixel makes a cell include the edge it shares with its neighbour, so
            // rounding leaves no gap between fills.
            x1 = colX(i + 1) + 1, y1 = rowY(k + 1) + 1;
        }
    };

    // 6. Wall.
    DrawWall(picture, header, s, area);

    // 7. Cell colours.
    if (s.ImgType != 0 || s.LineType != 0) {
        double mn = 1e100, mx = -1e100;
        const std::string yMin = TrimBlanks(s.YMin.Get()), yMax = TrimBlanks(s.YMax.Get());
        // A blank limit is taken from the data columns shown, so the scan is skipped when both are
        // given. A given limit then replaces the scanned one.
        if (yMin.empty() || yMax.empty())
            for (int32_t r : shownRows)
                for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
                    // CellValue takes the column first, whereas Cell and CellText take the row
                    // first.
                    const double v = CellValue(int32_t(c), r);
                    mn = std::min(mn, v), mx = std::max(mx, v);
                }
        if (!yMin.empty()) mn = TextToNumber(yMin);
        if (!yMax.empty()) mx = TextToNumber(yMax);
        const int pages = marker ? TObj::PageCount(marker) : 0;
        // Display column 0 is skipped when it holds the labels, which have no value colour.
        for (size_t k = 0; k < shownRows.size(); ++k)
            for (size_t i = nameShown ? 1 : 0; i < cols.size(); ++i) {
                const double v = CellValue(int32_t(cols[i]), shownRows[k]);
                int64_t x0, y0, x1, y1;
                cellRect(k, i, x0, y0, x1, y1);
                const TRect cell{int32_t(std::clamp<int64_t>(x0 + L0, INT32_MIN, INT32_MAX)),
                                 int32_t(std::clamp<int64_t>(y0 + T0, INT32_MIN, INT32_MAX)),
                                 int32_t(std::clamp<int64_t>(x1 + L0, INT32_MIN, INT32_MAX)),
                                 int32_t(std::clamp<int64_t>(y1 + T0, INT32_MIN, INT32_MAX))};
                // LineType picks which out-of-range values get a flat colour: 1 below, 2 above, 3
                // both. This wins over the gradient and the marker picture.
                if (v < mn && (s.LineType == 1 || s.LineType == 3)) {
                    picture.FillRect(cell, s.LineColorS | 0xFF000000u);
                } else if (v > mx && (s.LineType == 2 || s.LineType == 3)) {
                    picture.FillRect(cell, s.LineColorE | 0xFF000000u);
                } else if (s.ImgType == 1) {
                    // With limits 0 and 50, a value of 20 gives step 1638 of 4096. Equal limits
                    // give step 0, the start colour.
                    double t = mx == mn ? 0 : std::trunc((v - mn) * 4096 / (mx - mn));
                    // NaN would pass through the clamp, and converting it to an integer is
                    // undefined.
                    if (!(t == t)) t = 0;
                    t = std::clamp(t, 0.0, 4096.0);
                    picture.FillRect(cell, BlendColorStep(s.ImgColorS, s.ImgColorE, int64_t(t), 4096));
                } else if (marker && pages > 0 && !picture.IsEmpty()) {
                    // The value itself selects the page, fraction dropped: with 3 pages, 1.7 shows
                    // page 1 and 9 shows page 2.
                    const double page = std::clamp(v, 0.0, double(pages - 1));
                    if (const TImg* img = PartPageImage(marker, int(page))) img->TileTo(picture, RectIntersect(cell, picture.Rect));
                }
            }
    }

    // 8. Horizontal grid lines.
    if (!s.YHideLattice) {
        const int32_t lw = std::max<int32_t>(header.HLineWidth, 1);
        // Starts at 1 because only the edges between rows get a line; the outer ones belong to the
        // frame.
        for (size_t k = 1; k < shownRows.size(); ++k) {
            const int64_t y = marker ? top + int64_t(k) * mh : rowY(k);
            DrawStyledLine(picture, int32_t(left), int32_t(y), int32_t(left + W), int32_t(y), lw, header.HLineType,
                           header.HLineColor);
        }
    }
    // 9. Vertical grid lines.
    if (!s.XHideLattice) {
        const int32_t lw = std::max<int32_t>(header.VLineWidth, 1);
        if (marker) {
            for (int64_t k = 1; k <= int64_t(DrawLastCol) - DrawFirstCol; ++k) {
                const int64_t x = left + k * mw;
                DrawStyledLine(picture, int32_t(x), int32_t(top), int32_t(x), int32_t(top + H), lw, header.VLineType,
                               header.VLineColor);
            }
        } else {
            for (size_t i = 1; i < cols.size(); ++i) {
                const int64_t x = colX(i);
                DrawStyledLine(picture, int32_t(x), int32_t(top), int32_t(x), int32_t(top + H), lw, header.VLineType,
                               header.VLineColor);
            }
        }
    }
    // 10. Frame.
    {
        const int32_t fw = std::max<int32_t>(header.FrameLineWidth, 1);
        // a + b is fw - 1, so the ends reach over the corners by the line's thickness: a width of
        // 4 adds 2 before and 1 after.
        const int64_t a = fw / 2, b = (fw - 1) / 2;
        auto edge = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
            DrawStyledLine(picture, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), fw, header.FrameLineType,
                           header.FrameLineColor);
        };
        edge(left - a, top, left + W + b, top);
        edge(left - a, top + H, left + W + b, top + H);
        edge(left, top - a, left, top + H + b);
        edge(left + W, top - a, left + W, top + H + b);
    }

    // 11.-15. Texts.
    const std::string xTitle = TrimBlanks(s.XTitle.Get()), yTitle = TrimBlanks(s.YTitle.Get());
    // Leaves before the mask is set up when there is no text to draw.
    if (s.YHideScale && xTitle.empty() && yTitle.empty()) return;
    TMaskText text(*this, picture);
    const int fs = FontPoints(header.FontSize);
    if (!s.YHideScale) {
        text.SetFont(header, fs, header.Bold, header.Italic);
        // At least 1, because CellText takes 0 to mean that numbers are not shortened.
        const int digit = std::max(text.Width("0"), 1);
        const std::string fmt = TrimBlanks(s.YScaleFmt.Get());
        bool underlined = false;
        for (size_t k = 0; k < shownRows.size(); ++k) {
            const int32_t row = shownRows[k];
            const int64_t ry0 = rowY(k), ry1 = rowY(k + 1);
            for (size_t i = 0; i < cols.size(); ++i) {
                const int32_t col = int32_t(cols[i]);
                const int64_t cx0 = colX(i), cx1 = colX(i + 1);
                const bool current = row == CurRow && col == CurCol && row >= 0;
                const std::string t = CellText(row, col, cx1 - cx0, digit, fmt);
                // The font is set again only when the underline changes, on entering and leaving
                // the current cell.
                if (current != underlined) {
                    text.SetFont(header, fs, header.Bold, header.Italic, current);
                    underlined = current;
                }
                int64_t y;
                switch (s.XScaleAlign) {
                case 0: y = ry0 + 4; break;
                // For a row from 0 to 30 and a size of 12, the three cases give 4, 9 and 14.
                case 1: y = ry0 + (ry1 - ry0 - fs) / 2; break;
                default: y = ry1 - fs - 4; break;
                }
                // Width returns doubled pixels; layout works in picture pixels, and the position
                // is doubled again for Draw.
                const int64_t tw = text.Width(t) / 2;
                int64_t x;
                switch (s.YScaleAlign) {
                case 0: x = cx0 + fs / 2; break;
                case 1: x = cx0 + (cx1 - cx0 - tw) / 2; break;
                default: x = cx1 - fs / 2 - tw; break;
                }
                text.Draw(int(std::clamp<int64_t>(2 * x, -100000000, 100000000)),
                          int(std::clamp<int64_t>(2 * y, -100000000, 100000000)), t);
            }
        }
    }
    DrawSideTitles(text, picture, header, s, left, top, W, H, false);
    // Blending ends the drawing on the mask, so it must follow the titles; cell texts and titles
    // share this one colour.
    text.Blend(picture, header.FontColor);
}
