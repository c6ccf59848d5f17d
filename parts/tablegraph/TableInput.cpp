// Run-time input of table-graph parts: the series under the pointer, the cell a press selects in
// each display kind, dragging values (table steps, graph values painted across rows, pie edges,
// bubble positions), arrow keys, Enter and typing into the current cell.
//
// Points are in the part's own pixels: origin at its centre, x to the right, y downwards (the
// frame its picture is drawn in). The drag of a table value measures the pointer's travel in the
// same pixels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <QString>

#include "model/Convert.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Virtual-key numbers and shift bits the run engine passes.
constexpr int kVkBack = 0x08, kVkReturn = 0x0D, kVkSpace = 0x20, kVkPause = 0x13, kVkEscape = 0x1B, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
              kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D,
              kVkDelete = 0x2E, kVkF1 = 0x70, kVkF12 = 0x7B;
constexpr int kShiftBit = 0x01, kCtrlBit = 0x04;

// A coordinate truncated toward zero into the int32 range (NaN gives 0).
int32_t TruncPoint(double v) {
    return TruncClamp(v);
}

// The value snapped to the nice unit (1, 2 or 5 times a power of ten) of a pixel step s > 0.
double SnapToNiceUnit(double v, double s) {
    const double p = std::pow(10.0, std::floor(std::log10(s)));
    const double unit = s >= 5 * p ? 5 * p : s >= 2 * p ? 2 * p : p;
    // The power of ten can underflow to 0 or overflow for extreme steps; the value then passes
    // through unsnapped rather than being divided by 0.
    if (!(unit > 0) || !std::isfinite(unit)) return v;
    return std::floor(v / unit + 0.5) * unit;
}

// Whether a cell text may be dragged: blank, or starting like a number.
bool DraggableText(const std::string& text) {
    const std::string t = TrimBlanks(text);
    if (t.empty()) return true;
    const char c = t[0];
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// A setting of the series read as a number when it is not blank.
bool SettingValue(const std::string& text, double& value) {
    // On a blank setting the output is left untouched, so a default put there by the caller
    // survives.
    if (TrimBlanks(text).empty()) return false;
    value = TextToNumber(text);
    return true;
}

// The category k under position t on an axis of length L (count categories) and its offset d
// from the category's centre; inner: the categories sit in the middle of equal slots.
void CategoryAt(double t, double L, int64_t count, bool inner, int64_t& k, double& d) {
    // These stay the result for an empty axis, for no categories, and for a single category that
    // is not inner.
    k = 0;
    d = 0;
    if (count <= 0 || !(L > 0)) return;
    if (inner) {
        // Inner centres lie half a slot in. With L = 400 and 4 categories they are at 50, 150, 250
        // and 350; t = 170 gives t2 = 120, k = 1 and d = 20.
        const double t2 = t - L / (2.0 * double(count));
        const double kk = std::floor(double(count) * t2 / L + 0.5);
        // Bounded before the conversion because casting an out-of-range double to an integer is
        // undefined. k can still lie outside 0..count-1, so callers clamp it before indexing.
        k = int64_t(std::clamp(kk, -1e9, 1e9));
        d = t2 - double(k) * L / double(count);
    } else if (count > 1) {
        // Here the first and last centres sit on the axis ends. With L = 300 and 4 categories they
        // are at 0, 100, 200 and 300; t = 170 gives k = 2 and d = -30.
        const double kk = std::floor(double(count - 1) * t / L + 0.5);
        k = int64_t(std::clamp(kk, -1e9, 1e9));
        d = t - double(k) * L / double(count - 1);
    }
}

// The scaled boundaries of sizes laid over `length` pixels (truncated like the display);
// none when the sizes sum to 0 or less.
bool ScaledEdges(const std::vector<int64_t>& sizes, int64_t length, std::vector<int64_t>& edges) {
    int64_t total = 0;
    for (int64_t s : sizes) total += s;
    if (total <= 0) return false;
    edges.assign(sizes.size() + 1, 0);
    int64_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Each boundary is scaled from the running sum, not from the previous boundary, so
        // truncation errors do not pile up. Sizes 30, 70, 100 over 100 pixels give 0, 15, 50, 100.
        // The 128-bit product keeps large sizes from overflowing.
        edges[i] = int64_t(__int128(length) * at / total);
        at += sizes[i];
    }
    edges[sizes.size()] = int64_t(__int128(length) * at / total);
    return true;
}

// The slot of position t among scaled edges (a boundary at or left of t belongs to the next
// slot); -1 outside every slot.
int64_t SlotAt(const std::vector<int64_t>& edges, int64_t t) {
    // A slot of no width has equal edges and can never match. With edges 0, 15, 50, 100, t = 15
    // gives slot 1 and t = 100 gives -1.
    for (size_t i = 0; i + 1 < edges.size(); ++i)
        if (edges[i] <= t && t < edges[i + 1]) return int64_t(i);
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout of the input.

TRect TTableObjData::InputPlotRect() const {
    const int64_t w = Owner ? Owner->Width : 0, h = Owner ? Owner->Height : 0;
    // Halving truncates and the far edge is derived from the near one, so the full size is kept
    // for odd parts: a width of 101 spans -50 to 51. Without an owner the rectangle is empty.
    const TRect part{int32_t(-(w / 2)), int32_t(-(h / 2)), Clamp32(-(w / 2) + w), Clamp32(-(h / 2) + h)};
    return PlotRectOf(part, PlotMargin);
}

TTableObjData::TInputColumns TTableObjData::InputColumns(const TableGraphSeries& s) const {
    // The columns the render draws: a stored first column far before the grid counts no more
    // columns than the grid has.
    TInputColumns c;
    int32_t last;
    DataColumns(s, c.First, last);
    // End is exclusive, so loops run from First while below End. Count is held at 0 or more, and
    // callers test it for 0 before they clamp to Count - 1.
    c.End = last + 1;
    c.Count = std::max<int64_t>(int64_t(c.End) - c.First, 0);
    c.Filter = FilterColumn(s);
    return c;
}

// Compares the stored pointer with the current list before anyone dereferences it, because the
// list may have dropped the series since the last event. Input methods must go through here before
// using InputSeries.
TableGraphSeries* TTableObjData::LiveInputSeries() {
    if (!InputSeries) return nullptr;
    for (const auto& s : Series)
        if (s.get() == InputSeries) return InputSeries;
    // The series list changed under the input: the series is gone.
    InputSeries = nullptr;
    Dragging = false;
    return nullptr;
}

bool TTableObjData::InGrid(int32_t row, int32_t col) const {
    return row >= 0 && col >= 0 && row < RowCount && col < ColCount;
}

// Sets changed but never clears it, so a caller can pass one flag through many puts and notify
// once at the end. Cells outside the grid and texts that are already there count as no change.
void TTableObjData::PutCell(int32_t row, int32_t col, const std::string& text, bool& changed) {
    if (!InGrid(row, col)) return;
    // Cells are stored column by column: with 10 rows, row 2 of column 3 is at index 32.
    const size_t i = size_t(row) + size_t(col) * size_t(RowCount);
    if (i >= Cells.size() || Cells[i] == text) return;
    Cells[i] = text;
    changed = true;
}

// ---------------------------------------------------------------------------------------------
// Selection and editing.

void TTableObjData::SelectCell(int32_t row, int32_t col) {
    if (row == CurRow && col == CurCol) return;
    // Must come before CurRow and CurCol move, while they still name the cell the pending text was
    // typed for.
    CommitEdit(true);
    CurRow = row;
    CurCol = col;
    if (std::any_of(Series.begin(), Series.end(), [](const auto& s) { return s->DispType == tdTable; })) {
        RenderDirty = true;
        MarkChanged();
    }
}

void TTableObjData::BeginEdit() {
    if (EditPending || CurRow < 0 || CurCol < 0) return;
    // The edit starts from an empty text, not from the cell's content, so the first typed
    // character replaces the old value.
    EditText.clear();
    EditPending = true;
}

// k counts positions in InputRowList, not grid rows, so the list must have been filled by
// MouseDown first. A blank cell is read off the straight line between its nearest filled
// neighbours in the list: for 10, blank, blank, 40, position 1 gives 10 + 30 * 1 / 3 = 20. Past
// the outermost filled cell the nearest value holds, and a wholly blank column gives 0.
double TTableObjData::InterpolatedCellValue(int32_t column, int64_t k) const {
    const int64_t n = int64_t(InputRowList.size());
    if (k < 0 || k >= n) return 0.0;
    auto filled = [&](int64_t j) { return !Cell(InputRowList[size_t(j)], column).empty(); };
    auto value = [&](int64_t j) { return CellValue(column, InputRowList[size_t(j)]); };
    if (filled(k)) return value(k);
    int64_t before = k - 1, after = k + 1;
    while (before >= 0 && !filled(before)) --before;
    while (after < n && !filled(after)) ++after;
    const bool hasBefore = before >= 0, hasAfter = after < n;
    if (hasBefore && hasAfter) {
        const double a = value(before), b = value(after);
        return a + (b - a) * double(k - before) / double(after - before);
    }
    if (hasBefore) return value(before);
    if (hasAfter) return value(after);
    return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Mouse.

bool TTableObjData::HitTestSeries(double xd, double yd, bool focusOverride) {
    if (!Owner) return false;
    const int32_t x = TruncPoint(xd), y = TruncPoint(yd);
    // While the owner has the focus, the pointer picks no series unless the caller overrides it,
    // as KeyInput does through MouseDown.
    if (SimState().FocusObj == Owner && !focusOverride) {
        InputSeries = nullptr;
        return false;
    }
    // A running drag keeps its series even when the pointer leaves the series' area.
    if (Dragging && LiveInputSeries()) return true;
    const int64_t mx = int64_t(x) - LastMousePosX, my = int64_t(y) - LastMousePosY;
    // A move of 5 pixels or more drops the selected cell (3 across and 4 down gives 9 + 16 = 25),
    // so the next key picks the cell under the pointer afresh. The remembered position is updated
    // only here, so several small moves add up until they reach the limit.
    if (mx * mx + my * my >= 25) {
        LastMousePosX = x;
        LastMousePosY = y;
        SelectCell(-1, -1);
    }
    const TRect plot = InputPlotRect();
    // Searched from the back, so where areas overlap the series listed last gets the input.
    for (auto it = Series.rbegin(); it != Series.rend(); ++it) {
        TableGraphSeries& s = **it;
        if (s.InputEnableMode == 0) continue;
        const TRect area = SeriesArea(s, plot);
        if (x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom) {
            if (!Dragging) {
                InputSeries = &s;
                // The area is kept with the series, because MouseDown and DragValue measure the
                // pointer from its top left corner.
                InputSeriesRect = area;
            }
            return true;
        }
    }
    InputSeries = nullptr;
    return false;
}

// Finds the series, lists its usable rows, then turns the point into a row and column by the
// display kind. What it leaves behind (InputSeriesRect, InputRowList, the Drag fields,
// PieNearStart and the selected cell) is what DragValue works from, so a press must come before a
// drag. Returns true when a series was hit, even if no cell was.
bool TTableObjData::MouseDown(double xd, double yd, bool focusOverride) {
    // Cleared before the hit test, which would otherwise answer with the series of an earlier
    // drag.
    Dragging = false;
    const int32_t x = TruncPoint(xd), y = TruncPoint(yd);
    if (!HitTestSeries(x, y, focusOverride) || !LiveInputSeries()) return false;
    const TableGraphSeries& s = *InputSeries;
    Dragging = true;
    DragStartCursorX = x;
    DragStartCursorY = y;
    const TRect& area = InputSeriesRect;
    const int64_t dx = int64_t(x) - area.Left, dy = int64_t(y) - area.Top;
    const int64_t W = RectWidth(area), H = RectHeight(area);
    int32_t first, last;
    RowWindow(s, first, last);
    const TInputColumns cols = InputColumns(s);

    // Commits a pending edit before the cells are read below, and leaves nothing selected if the
    // press finds no cell.
    SelectCell(-1, -1);
    DragStartValue = 0;
    InputRowList.clear();
    // The list holds the rows of the window whose filter value is above 0, or all of them without
    // a filter column. The 64-bit counter lets the loop end even if last is the largest int32.
    for (int64_t r = first; r <= last; ++r)
        if (cols.Filter < 0 || CellValue(cols.Filter, int32_t(r)) > 0) InputRowList.push_back(int32_t(r));
    const int64_t count = int64_t(InputRowList.size());

    int64_t r = -1, c = -1;
    bool changed = false;
    // Needs a non-empty list: with count 0 the clamp bounds would be reversed.
    auto listed = [&](int64_t k) { return int64_t(InputRowList[size_t(std::clamp<int64_t>(k, 0, count - 1))]); };
    // The drag converts pixels with these copies, so its scale stays the one of the press while
    // the dragged values change.
    auto copyRanges = [&] {
        DragXMin = RangeXMin, DragXMax = RangeXMax;
        DragYMin = RangeYMin, DragYMax = RangeYMax;
    };
    switch (s.DispType) {
    case tdTable: {
        if (count == 0 || cols.Count == 0) break;
        TObj* marker = s.ImgType >= 2 ? FindChildPart(s.ImgName.Get()) : nullptr;
        const bool label = s.ColName >= 1 && s.ColName <= ColCount;
        if (marker && marker->Width > 0 && marker->Height > 0) {
            // Cells here are all of the marker's size. With a marker 20 wide and a label column,
            // dx = 50 gives 50 / 20 - 1 = 1, the second data column. Clamping makes a press on the
            // label or beyond the last column take the nearest data column.
            const int64_t ci = dx / marker->Width - (label ? 1 : 0);
            c = int64_t(cols.First) + std::clamp<int64_t>(ci, 0, cols.Count - 1);
            r = listed(dy / marker->Height);
            break;
        }
        // Columns and rows outside the grid take no room.
        auto sizeOf = [](const std::vector<int32_t>& sizes, int64_t i) -> int64_t {
            return i >= 0 && i < int64_t(sizes.size()) ? sizes[size_t(i)] : 0;
        };
        std::vector<int64_t> widths, heights, edges;
        if (label) widths.push_back(sizeOf(ColWidths, s.ColName - 1));
        for (int64_t col = cols.First; col < cols.End; ++col) widths.push_back(col < ColCount ? sizeOf(ColWidths, col) : 0);
        for (int32_t row : InputRowList) heights.push_back(row < RowCount ? sizeOf(RowHeights, row) : 0);
        // Widths or heights that sum to nothing lay out no cell.
        if (!ScaledEdges(widths, W, edges)) break;
        int64_t i = SlotAt(edges, dx);
        // The label column takes slot 0, so a press on it becomes -1 and selects no cell.
        if (label) --i;
        if (i < 0 || i >= cols.Count) break;
        if (!ScaledEdges(heights, H, edges)) break;
        const int64_t k = SlotAt(edges, dy);
        if (k < 0) break;
        c = cols.First + i;
        r = InputRowList[size_t(k)];
        break;
    }
    case tdLine:
    case tdArea:
    case tdBar: {
        ComputeRanges(Header, s, int32_t(W), int32_t(H));
        copyRanges();
        if (count == 0 || cols.Count == 0) break;
        const bool horz = s.HorzDisp != 0;
        const double L = double(horz ? H : W), t = double(horz ? dy : dx);
        int64_t k;
        double d;
        CategoryAt(t, L, count, horz ? s.YInnerScale : s.XInnerScale, k, d);
        k = std::clamp<int64_t>(k, 0, count - 1);
        int64_t index = 0;
        if (s.DispType == tdBar && !s.Stack) {
            const int64_t n = cols.Count;
            // Bars standing side by side are chosen by the offset from the category's centre. With
            // 100 pixels per unit, ImgSize 10 and 3 columns, each bar is 30 wide and the group 90;
            // d = 20 gives (45 + 20) * 3 / 90 = 2.17, so index 2. A bar counts as at least 1 pixel
            // wide, which also keeps the group from being 0.
            const double per = std::trunc((XPixelsPerUnit - s.ImgSize) / double(n));
            const double group = double(n) * std::max(1.0, std::isfinite(per) ? per : 1.0);
            index = int64_t(std::clamp(std::trunc((group / 2 + d) * double(n) / group), -1e9, 1e9));
        } else {
            double v;
            if (!horz) {
                // The value under the pointer; an inner scale leaves a tenth of the height free at
                // each end. With H = 200, a range of 0 to 100 and dy = 60 this is -100 * 40 / 160
                // + 100 = 75.
                v = s.YInnerScale ? (DragYMin - DragYMax) * (double(dy) - 0.1 * H) / (0.8 * H) + DragYMax
                                  : (DragYMin - DragYMax) * double(dy) / double(H) + DragYMax;
            } else {
                v = s.XInnerScale ? (DragYMax - DragYMin) * (double(dx) - 0.1 * W) / (0.8 * W) + DragYMin
                                  : (DragYMax - DragYMin) * double(dx) / double(W) + DragYMin;
            }
            // The column drawn nearest to that value wins, and on a tie the earlier one. Stacked
            // columns are compared by their running sums: 10, 20, 5 have tops at 10, 30, 35, so a
            // press at 27 takes the second. Blank cells take part with their interpolated value.
            double best = std::numeric_limits<double>::infinity(), sum = 0;
            for (int64_t i = 0; i < cols.Count; ++i) {
                const double cv = InterpolatedCellValue(Clamp32(cols.First + i), k);
                sum = s.Stack ? sum + cv : cv;
                const double dist = std::fabs(sum - v);
                if (dist < best) best = dist, index = i;
            }
        }
        c = cols.First + std::clamp<int64_t>(index, 0, cols.Count - 1);
        r = InputRowList[size_t(k)];
        break;
    }
    case tdTimeChart: {
        ComputeRanges(Header, s, int32_t(W), int32_t(H));
        copyRanges();
        if (count == 0 || cols.Count == 0) break;
        // With an inner scale the axis has count + 1 slots and the rows start half a slot in: for
        // W = 500 and 4 rows, dx = 260 gives floor(5 * 210 / 500) = 2.
        const double k0 = s.XInnerScale ? std::floor(double(count + 1) * (double(dx) - double(W) / (2.0 * double(count + 1))) / double(W))
                                        : std::floor(double(count) * double(dx) / double(W));
        const double dy2 = s.YInnerScale ? double(dy) - 0.1 * H : double(dy);
        const int64_t k = std::clamp<int64_t>(int64_t(std::clamp(k0, -1e9, 1e9)), 0, count - 1);
        const int64_t i = std::clamp<int64_t>(int64_t(std::clamp(std::trunc(double(cols.Count) * dy2 / double(H)), -1e9, 1e9)), 0,
                                              cols.Count - 1);
        c = cols.First + i;
        r = InputRowList[size_t(k)];
        // The range begins as 0 to 1 and is only widened by the column's values, so it has a
        // height even for blank cells: 3 and 8 give 0 to 8. The series' own limits then replace
        // either end.
        DragYMin = 0;
        DragYMax = 1;
        for (int32_t row : InputRowList) {
            const double v = CellValue(Clamp32(c), row);
            DragYMin = std::min(DragYMin, v), DragYMax = std::max(DragYMax, v);
        }
        double set;
        if (SettingValue(s.YMin.Get(), set)) DragYMin = set;
        if (SettingValue(s.YMax.Get(), set)) DragYMax = set;
        break;
    }
    case tdPie: {
        const int64_t R = std::min(W, H) / 2 - (int64_t(DrawnLineWidth(s.LineWidth)) / 2 + 2);
        int64_t inner = int64_t(s.YDispAxisPos) * R / 100;
        // Keeps the hole at least one pixel smaller than the radius, so the division by R - inner
        // below never meets 0.
        if (inner > R - 1) inner = R - 1;
        const int64_t px = dx - W / 2, py = dy - H / 2;
        // A press on the centre selects nothing.
        if (std::llabs(px) <= 1 && std::llabs(py) <= 1) return true;
        // The angle runs clockwise from the top: a point straight to the right gives atan2(px, 0)
        // = pi / 2. Adding 4 pi before the remainder moves negative angles into the range from 0
        // to 2 pi.
        const double a = std::fmod(std::atan2(double(px), double(-py)) + 4 * kPi, 2 * kPi);
        // For a pie this field holds the pointer's last angle, which DragValue compares with the
        // new one.
        DragXMin = a;
        if (count == 0 || cols.Count == 0) break;
        const double dist = std::sqrt(double(px) * px + double(py) * py);
        // Rings are counted from the outside in. With R = 100, inner = 40 and 3 columns, a
        // distance of 85 gives 0.75 and so the first column; 50 gives 2.5 and so the third.
        const double ring = std::trunc(double(cols.Count) * (double(R) - dist) / double(R - inner));
        c = cols.First + std::clamp<int64_t>(int64_t(std::clamp(ring, -1e9, 1e9)), 0, cols.Count - 1);
        if (!InGrid(0, Clamp32(c))) {
            c = -1;
            break;
        }
        double total = 0;
        for (int32_t row : InputRowList) total += std::fabs(CellValue(int32_t(c), row));
        if (total < 1e-10) {
            // A column of zeros becomes equal slices.
            for (int32_t row : InputRowList) PutCell(row, int32_t(c), "1", changed);
            total = double(count);
        }
        // The slice whose end passes the angle; the press lies nearer its start or its end.
        double running = 0, before = 0;
        // The last slice is the fallback if rounding keeps the running sum from passing an angle
        // close to the full turn.
        int64_t at = count - 1;
        for (int64_t k = 0; k < count; ++k) {
            before = running;
            running += std::fabs(CellValue(int32_t(c), InputRowList[size_t(k)]));
            if (2 * kPi * running / total > a) {
                at = k;
                break;
            }
        }
        const double pos = a * total / (2 * kPi);
        // Tells which edge of the slice will be dragged. For values 1 and 3 and an angle of pi,
        // pos is 2 within the slice from 1 to 4; it is nearer to 1, so the start edge is taken.
        PieNearStart = std::fabs(pos - before) < std::fabs(running - pos) ? 1 : 0;
        r = InputRowList[size_t(at)];
        break;
    }
    case tdBubble: {
        ComputeBubbleRanges(Header, s, int32_t(W), int32_t(H));
        copyRanges();
        if (count == 0 || cols.First < 0 || cols.First >= ColCount) break;
        const double vx = s.XInnerScale ? (DragXMax - DragXMin) * (double(dx) - 0.1 * W) / (0.8 * W) + DragXMin
                                        : (DragXMax - DragXMin) * double(dx) / double(W) + DragXMin;
        const double vy = s.YInnerScale ? (DragYMin - DragYMax) * (double(dy) - 0.1 * H) / (0.8 * H) + DragYMax
                                        : (DragYMin - DragYMax) * double(dy) / double(H) + DragYMax;
        // The y values come from the column after the x column; in the grid's last column x serves
        // as both.
        const int32_t xc = cols.First, yc = cols.First + 1 < ColCount ? cols.First + 1 : cols.First;
        double best = std::numeric_limits<double>::infinity();
        for (int32_t row : InputRowList) {
            const double ex = CellValue(xc, row) - vx, ey = CellValue(yc, row) - vy;
            // The distance is measured in value units, not in pixels, and the first of equally
            // near rows is kept.
            const double d2 = ex * ex + ey * ey;
            if (d2 < best) best = d2, r = row;
        }
        if (r >= 0) c = xc;
        break;
    }
    default: break;
    }
    // One check for all kinds: a row or column outside the grid, or a kind that found none, ends
    // as no selection.
    if (!InGrid(Clamp32(r), Clamp32(c))) r = c = -1;
    SelectCell(int32_t(r), int32_t(c));
    if (r >= 0) DragStartValue = CellValue(int32_t(c), int32_t(r));
    // Sent only after the new cell is selected and its start value read.
    if (changed) NotifyCellsChanged();
    return true;
}

// False means that no drag is running; with a drag but no usable cell the move is still taken and
// changes nothing. Each call works from the state the previous one left.
bool TTableObjData::DragValue(double xd, double yd) {
    if (!Dragging) return false;
    TableGraphSeries* sp = LiveInputSeries();
    if (!sp || !InGrid(CurRow, CurCol)) return true;
    const TableGraphSeries& s = *sp;
    const int32_t x = TruncPoint(xd), y = TruncPoint(yd);
    const TRect& area = InputSeriesRect;
    const int64_t W = RectWidth(area), H = RectHeight(area);
    if (W <= 0 || H <= 0) return true;
    int64_t dx = int64_t(x) - area.Left, dy = int64_t(y) - area.Top;
    // Graph values come from the pointer's place and so stay within the area. A table value comes
    // from the pointer's travel, which may go on outside it.
    if (s.DispType != tdTable) {
        dx = std::clamp<int64_t>(dx, 0, W);
        dy = std::clamp<int64_t>(dy, 0, H);
    }
    const TInputColumns cols = InputColumns(s);
    const int64_t count = int64_t(InputRowList.size());
    bool changed = false;
    auto passes = [&](int64_t row) { return cols.Filter < 0 || CellValue(cols.Filter, int32_t(row)) > 0; };
    // The text put into the rows from the current one to the target (the current cell alone
    // when they are one), then the target made current.
    auto paint = [&](int32_t target, const std::string& text) {
        if (target > CurRow) {
            for (int64_t row = int64_t(CurRow) + 1; row <= target; ++row)
                if (passes(row)) PutCell(int32_t(row), CurCol, text, changed);
        } else if (target < CurRow) {
            for (int64_t row = int64_t(CurRow) - 1; row >= target; --row)
                if (passes(row)) PutCell(int32_t(row), CurCol, text, changed);
        } else {
            PutCell(CurRow, CurCol, text, changed);
        }
        SelectCell(target, CurCol);
    };

    switch (s.DispType) {
    case tdTable: {
        if (!DraggableText(Cell(CurRow, CurCol))) break;
        double lo = 0, hi = 0;
        const bool hasLo = SettingValue(s.YMin.Get(), lo), hasHi = SettingValue(s.YMax.Get(), hi);
        double inc = 0;
        // Negated because y grows downwards: moving up must raise the value.
        const double step = SettingValue(s.YInc.Get(), inc) && inc != 0 ? -inc : -1.0;
        double d = double(y) - DragStartCursorY;
        if (d == 0) break;
        const double ax = std::fabs(double(x) - DragStartCursorX);
        // Moving sideways makes the vertical drag finer.
        if (ax > 10) d = std::floor(d / ((ax - 5) / 2) + 0.5);
        // The start value is first rounded to the step grid. With an increment of 5, a start of 12
        // and 3 pixels upwards: step is -5, 12 rounds to 10, and -3 * -5 adds 15, giving 25.
        double v = std::floor(DragStartValue / step + 0.5) * step + d * step;
        if (hasLo && v < lo) {
            v = lo;
            // Starting again from the limit at the pointer's present place lets the value move as
            // soon as the pointer turns back.
            DragStartCursorY = y;
            DragStartValue = lo;
        } else if (hasHi && v > hi) {
            v = hi;
            DragStartCursorY = y;
            DragStartValue = hi;
        } else if (d != 0) {
            DragStartCursorY = y;
            DragStartValue = v;
        }
        PutCell(CurRow, CurCol, NumberToText(v), changed);
        break;
    }
    case tdLine:
    case tdArea:
    case tdBar: {
        if (count == 0) break;
        const bool horz = s.HorzDisp != 0;
        int64_t k;
        double d;
        CategoryAt(double(horz ? dy : dx), double(horz ? H : W), count, horz ? s.YInnerScale : s.XInnerScale, k, d);
        const int32_t target = InputRowList[size_t(std::clamp<int64_t>(k, 0, count - 1))];
        double step, v;
        if (!horz) {
            // The value of one pixel, negative because y grows downwards; its size later sets the
            // unit the value is snapped to. A range of 0 to 100 over 300 pixels gives -0.333 and a
            // unit of 0.2.
            step = s.YInnerScale ? (DragYMin - DragYMax) / (0.8 * H) : (DragYMin - DragYMax) / double(H);
            v = step * (s.YInnerScale ? double(dy) - 0.1 * H : double(dy)) + DragYMax;
        } else {
            step = s.XInnerScale ? (DragYMax - DragYMin) / (0.8 * W) : (DragYMax - DragYMin) / double(W);
            v = step * (s.XInnerScale ? double(dx) - 0.1 * W : double(dx)) + DragYMin;
        }
        // The pointer marks the top of a stacked value, so the columns before it are taken off: at
        // 35, with 10 and 20 below, 5 is left for the current column.
        if (s.Stack)
            for (int64_t col = cols.First; col < CurCol; ++col) v -= CellValue(Clamp32(col), CurRow);
        // A range without extent gives a step of 0, for which SnapToNiceUnit has no unit.
        if (step != 0 && std::isfinite(step)) v = SnapToNiceUnit(v, std::fabs(step));
        paint(target, NumberToText(v));
        break;
    }
    case tdTimeChart: {
        if (count == 0) break;
        const double k0 = s.XInnerScale ? std::floor(double(count + 1) * (double(dx) - double(W) / (2.0 * double(count + 1))) / double(W))
                                        : std::floor(double(count) * double(dx) / double(W));
        const int32_t target = InputRowList[size_t(std::clamp<int64_t>(int64_t(std::clamp(k0, -1e9, 1e9)), 0, count - 1))];
        // The current column's lane; lanes without height take no value.
        const int64_t lanes = int64_t(cols.End) - cols.First, lane = int64_t(CurCol) - cols.First;
        if (lanes <= 0) break;
        // ImgSize is kept free above and below in each lane: with H = 300, 3 lanes and ImgSize 5,
        // the middle lane starts at 105 and is 90 high.
        const int64_t laneTop = lane * H / lanes + s.ImgSize, laneHeight = H / lanes - 2 * int64_t(s.ImgSize);
        if (laneHeight <= 0) break;
        double v = std::floor((DragYMin - DragYMax) * double(dy - laneTop) / double(laneHeight) + DragYMax + 0.5);
        // The limits may come from the settings in either order, and std::clamp needs the smaller
        // one first.
        v = std::clamp(v, std::min(DragYMin, DragYMax), std::max(DragYMin, DragYMax));
        paint(target, NumberToText(v));
        break;
    }
    case tdPie: {
        const int64_t px = dx - W / 2, py = dy - H / 2;
        if (std::llabs(px) <= 1 && std::llabs(py) <= 1) break;
        double a = std::fmod(std::atan2(double(px), double(-py)) + 4 * kPi, 2 * kPi);
        // No jump across the top.
        if (DragXMin <= kPi) {
            if (a > 3 * kPi / 2) a = 0;
        } else if (a < kPi / 2) {
            a = 2 * kPi;
        }
        DragXMin = a;
        if (RowCount == 1) {
            // A single row has no neighbour to trade with, so its value is the angle as a
            // percentage: a quarter turn gives 25.
            PutCell(0, CurCol, NumberToText(a / (2 * kPi) * 100), changed);
            break;
        }
        double total = 0, before = 0, after = 0;
        bool found = false;
        for (int32_t row : InputRowList) {
            const double v = std::fabs(CellValue(CurCol, row));
            // before and after are the sums at the start and end of the current slice, in the
            // order of the list; a current row that is not listed leaves the pie unchanged.
            if (row == CurRow && !found) {
                before = total;
                after = total + v;
                found = true;
            }
            total += v;
        }
        if (!found) break;
        total = std::max(total, 1e-10);
        // The first slice's start and the last slice's end lie at the top and have no neighbour
        // beyond them, so the other edge is dragged instead.
        if (CurRow == 0) PieNearStart = 0;
        if (CurRow == RowCount - 1) PieNearStart = 1;
        int64_t L, R;
        double B;
        if (!PieNearStart) {
            // L and R are the slices on either side of the dragged edge, with filtered-out rows
            // skipped, and B is the edge's position in the running sum.
            L = CurRow;
            R = int64_t(CurRow) + 1;
            while (R < RowCount && !passes(R)) ++R;
            B = after;
        } else {
            R = CurRow;
            L = int64_t(CurRow) - 1;
            while (L >= 0 && !passes(L)) --L;
            B = before;
        }
        if (L < 0 || R >= RowCount) break;
        // The edge moves in whole percents of the total. With a total of 50, an angle of pi and B
        // = 20, the shift is 25 - 20 = 5, so slices of 20 and 30 become 25 and 25. What one loses
        // the other gains, which keeps the total.
        const double dv = total / 100 * std::floor((a * total / (2 * kPi) - B) * 100 / total + 0.5);
        const double p = std::fabs(CellValue(CurCol, int32_t(L))), q = std::fabs(CellValue(CurCol, int32_t(R)));
        double newL = p + dv, newR = q - dv;
        if (newL < 0 || newR < 0) {
            // The edge passed the neighbouring slice: the larger one takes both.
            newL = p >= q ? p + q : 0;
            newR = p >= q ? 0 : p + q;
        }
        PutCell(int32_t(L), CurCol, NumberToText(newL), changed);
        PutCell(int32_t(R), CurCol, NumberToText(newR), changed);
        break;
    }
    case tdBubble: {
        double sx = s.XInnerScale ? (DragXMax - DragXMin) / (0.8 * W) : (DragXMax - DragXMin) / double(W);
        double sy = s.YInnerScale ? (DragYMin - DragYMax) / (0.8 * H) : (DragYMin - DragYMax) / double(H);
        double vx = sx * (s.XInnerScale ? double(dx) - 0.1 * W : double(dx)) + DragXMin;
        double vy = sy * (s.YInnerScale ? double(dy) - 0.1 * H : double(dy)) + DragYMax;
        if (sx != 0 && std::isfinite(sx)) vx = SnapToNiceUnit(vx, std::fabs(sx));
        if (sy != 0 && std::isfinite(sy)) vy = SnapToNiceUnit(vy, std::fabs(sy));
        PutCell(CurRow, CurCol, NumberToText(vx), changed);
        // The selected cell holds x and the next column y; in the last column only x is written.
        if (int64_t(CurCol) + 1 < ColCount) PutCell(CurRow, CurCol + 1, NumberToText(vy), changed);
        break;
    }
    default: break;
    }
    if (changed) NotifyCellsChanged();
    return true;
}

bool TTableObjData::MouseUp(double x, double y) {
    if (Dragging) {
        // Applies the release point before the drag ends, since it may differ from the last move.
        DragValue(x, y);
        Dragging = false;
    }
    return LiveInputSeries() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keys.

bool TTableObjData::KeyInput(double x, double y, int key, char16_t ch, int shift, bool keyUp) {
    if (!LiveInputSeries() || (shift & kCtrlBit)) return false;
    if (key == kVkPrior || key == kVkNext || key == kVkEnd || key == kVkHome || key == kVkEscape || key == kVkInsert ||
        key == kVkPause || (key >= kVkF1 && key <= kVkF12))
        return false;
    if (!InGrid(CurRow, CurCol)) {
        // Selects through the same path as a press, with the focus check overridden. No button is
        // held, so the drag that MouseDown starts is ended at once.
        MouseDown(x, y, true);
        Dragging = false;
        if (!InGrid(CurRow, CurCol) || !LiveInputSeries()) return false;
    }
    if (keyUp) return true;
    const TableGraphSeries& s = *InputSeries;
    const bool withShift = (shift & kShiftBit) != 0;

    if ((key == kVkLeft || key == kVkRight || key == kVkUp || key == kVkDown)) {
        // Committed first, so that an arrow steps from the value just typed. The selection is
        // checked again afterwards, before the cell is used.
        CommitEdit(true);
        if (!InGrid(CurRow, CurCol)) return true;
        if (s.DispType == tdTable && !withShift) {
            // Through the whole grid, wrapping into the next or previous row or column.
            int64_t row = CurRow, col = CurCol;
            switch (key) {
            // Left and Right wrap within their row, while Up and Down go on in the neighbouring
            // column: with 10 rows, Down from row 9 of column 1 leads to row 0 of column 2.
            case kVkLeft: col = col > 0 ? col - 1 : ColCount - 1; break;
            case kVkRight: col = col + 1 < ColCount ? col + 1 : 0; break;
            case kVkUp:
                if (--row < 0) {
                    row = RowCount - 1;
                    col = col > 0 ? col - 1 : ColCount - 1;
                }
                break;
            default:
                if (++row >= RowCount) {
                    row = 0;
                    col = col + 1 < ColCount ? col + 1 : 0;
                }
                break;
            }
            SelectCell(int32_t(row), int32_t(col));
            return true;
        }
        double inc = 0;
        const double step = SettingValue(s.YInc.Get(), inc) && inc != 0 ? inc : 1.0;
        const bool up = key == kVkUp || key == kVkRight;
        const bool vertical = key == kVkUp || key == kVkDown;
        // Shift makes the step ten times larger. In a table Shift is already needed to change a
        // value instead of moving, so there Up and Down go by one step and Left and Right by ten.
        const double steps = withShift && !(s.DispType == tdTable && vertical) ? 10 : 1;
        const double v = CellValue(CurCol, CurRow);
        double nv = v + (up ? 1 : -1) * steps * step;
        // On the step grid, toward the direction of travel.
        const double unit = std::fabs(step);
        // Rounds back toward the old value, so an off-grid value first lands on the grid. With a
        // step of 5, 12 goes up to 17 and then 15, or down to 7 and then 10.
        nv = nv >= v ? std::floor(nv / unit) * unit : std::ceil(nv / unit) * unit;
        double bound;
        if (SettingValue(s.YMin.Get(), bound)) nv = std::max(nv, bound);
        // Applied after the lower limit, so the upper one wins if the two contradict each other.
        if (SettingValue(s.YMax.Get(), bound)) nv = std::min(nv, bound);
        bool changed = false;
        PutCell(CurRow, CurCol, NumberToText(nv), changed);
        if (changed) NotifyCellsChanged();
        return true;
    }
    // The window hands a key's character on only when its key down was not used, and Return and
    // Space are also page keys of the run: they are taken on their key down and act as their
    // characters.
    if (key == kVkReturn) ch = 13, key = 0;
    if (key == kVkSpace && !withShift) ch = u' ', key = 0;
    if (key == 0 && ch == 13) {
        CommitEdit(true);
        if (!InGrid(CurRow, CurCol)) return true;
        int32_t firstRow, lastRow;
        RowWindow(s, firstRow, lastRow);
        const TInputColumns cols = InputColumns(s);
        const int64_t firstCol = cols.First, lastCol = int64_t(cols.End) - 1;
        // Return goes down the series' row window, then to the top of the next column, and from
        // the last column back to the first. If that place is outside the grid, the selection is
        // dropped.
        int64_t row = int64_t(CurRow) + 1, col = CurCol;
        if (row > lastRow) {
            row = firstRow;
            if (++col > lastCol) col = firstCol;
        }
        SelectCell(Clamp32(row), Clamp32(col));
        if (!InGrid(CurRow, CurCol)) SelectCell(-1, -1);
        return true;
    }
    // Any other key down is left to the run: its character comes next as a typed character.
    if (key != 0 && key != kVkBack && key != kVkDelete) return false;
    bool edited = false;
    if (!EditPending && (ch >= 32 || key == kVkBack || key == kVkDelete)) {
        // Backspace or Delete as the first key opens an edit whose text is already empty, so the
        // cell's old content is discarded as a whole.
        BeginEdit();
        edited = true;
    }
    if (EditPending) {
        if (key == kVkBack) {
            // The last character, not the last byte of its UTF-8 form.
            size_t n = EditText.size();
            while (n > 0 && (uint8_t(EditText[n - 1]) & 0xC0) == 0x80) --n;
            EditText.resize(n > 0 ? n - 1 : 0);
            edited = true;
        } else if (key == kVkDelete) {
            EditText.clear();
            edited = true;
        } else if (ch >= 32) {
            EditText += QString(QChar(ch)).toStdString();
            edited = true;
        }
    }
    // Typing changes only EditText; the cells are not written here, so the picture is marked for
    // redrawing without a cell notification.
    if (edited) {
        RenderDirty = true;
        MarkChanged();
    }
    return true;
}
