// Named properties of table-graph parts and the small services the model and the run engine
// call on them.
#include "parts/tablegraph/TableObjData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/Convert.h"
#include "model/EventCodes.h"
#include "model/DocumentListener.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/StreamText.h"

namespace {

// A property value as a number: the text's leading number truncated toward zero, kept in the
// int32 range.
int32_t ValueNumber(const std::string& value) {
    const double d = std::trunc(TextToNumber(value));
    // NaN is the one value that differs from itself. It must leave here, because the clamp passes
    // NaN through and the cast to int32_t would then be undefined. The clamp keeps large values
    // castable in the same way.
    if (!(d == d)) return 0;
    return int32_t(std::clamp(d, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// A column or row number stored plus one; below 0 it becomes 0 ("not set").
int32_t PlusOne(int32_t n) {
    // -1 and anything lower give 0, which RowWindow and DataColumns read in RowE and ColE as the
    // grid's last row or column.
    return int32_t(std::max<int64_t>(int64_t(n) + 1, 0));
}

// The keyword indexes (see GraphKeyword) of the series properties; the rest set the header or
// the grid, and the stray "loadfilename<tab>" sets nothing.
bool IsSeriesKeyword(int k) {
    switch (k) {
    case 9: case 10: case 12: case 13: case 14: case 15: case 24:
    case 26: case 27: case 28: case 29: case 30: case 31:
    case 34: case 35: case 36: case 37:
    case 41: case 42: case 43: case 44:
        return true;
    default:
        // Index 38 ends up false here although it is no header key either, so SetProperty has to
        // exclude it by itself.
        return k >= 53 && k <= 82;
    }
}

// A value truncated to a signed or unsigned byte (its low 8 bits).
uint8_t LowByte(int32_t n) {
    // Out-of-range numbers wrap instead of saturating: 300 gives 44 and -1 gives 255. LowSByte
    // reads the same bits as signed, so 200 becomes -56.
    return uint8_t(uint32_t(n) & 0xFF);
}
int8_t LowSByte(int32_t n) {
    return int8_t(LowByte(n));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SetProperty.

int TTableObjData::SetProperty(const std::string& name, int index, const std::string& value) {
    // Only the 83 keywords count: the table's "z" padding is no property.
    const int k = FindGraphKeyword(name);
    // An unknown name returns 0 before anything is touched, so the part is not marked changed.
    if (k < 0 || k > 82) return 0;
    const int32_t seriesCount = int32_t(Series.size());
    const bool seriesKey = IsSeriesKeyword(k);
    // For a series key, -1 addresses the whole list and any other index must exist. The throw
    // comes before the first write, so a bad index leaves the part as it was. Header keys ignore
    // the index.
    if (seriesKey && index != -1 && (index < 0 || index >= seriesCount))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    // The result for a series key is the number of series written: the list's size for -1, which
    // is 0 for an empty list, and otherwise 1.
    int result = index == -1 ? seriesCount : 1;
    const int32_t n = ValueNumber(value);
    const uint8_t b = LowByte(n);
    const uint8_t on = n != 0 ? 1 : 0;
    TableGraphHeader& h = Header;

    if (seriesKey) {
        const int32_t first = index == -1 ? 0 : index;
        const int32_t last = index == -1 ? seriesCount - 1 : index;
        for (int32_t i = first; i <= last; ++i) {
            TableGraphSeries& s = *Series[size_t(i)];
            switch (k) {
            case 9: s.ChangeColor1 = on; break;
            case 10: s.ChangeColor2 = on; break;
            // End columns and rows are stored plus one, while Cols and Rows keep the plain number.
            // Cols 2 with ColE 5 stores 2 and 6, and DataColumns turns that back into columns 2 to
            // 5 if the grid has them.
            case 12: s.ColE = PlusOne(n); break;
            case 13: s.ColName = PlusOne(n); break;
            case 14: s.Cols = std::max(n, 0); break;
            // SetDispType overwrites the line, marker and colour-change settings with the defaults
            // of the kind and reads HorzDisp to pick an axis. A caller that sets several
            // properties therefore has to set HorzDisp before the kind, and the line and marker
            // properties after it.
            case 15: SetDispType(s, std::clamp(n, 0, 6)); break;
            case 24: s.HorzDisp = on; break;
            case 26: s.ImgColorE = uint32_t(n); break;
            case 27: s.ImgColorS = uint32_t(n); break;
            case 28: s.ImgName.Set(value); break;
            case 29: s.ImgSize = n; break;
            case 30: s.ImgType = LowSByte(n); break;
            case 31: s.InputEnableMode = b; break;
            case 34: s.LineColorE = uint32_t(n); break;
            case 35: s.LineColorS = uint32_t(n); break;
            case 36: s.LineType = b; break;
            case 37: s.LineWidth = n; break;
            case 41: s.RowE = PlusOne(n); break;
            case 42: s.Rows = std::max(n, 0); break;
            case 43: s.SelectCol = PlusOne(n); break;
            case 44: s.Stack = on; break;
            case 53: s.WallColor1 = uint32_t(n); break;
            case 54: s.WallColor2 = uint32_t(n); break;
            case 55: s.WallName.Set(value); break;
            case 56: s.WallType = LowSByte(n); break;
            case 57: s.XDispAxisPos = LowSByte(n); break;
            case 58: s.XDispEPos = LowSByte(n); break;
            case 59: s.XDispSPos = LowSByte(n); break;
            case 60: s.XHideLattice = on; break;
            case 61: s.XHideScale = on; break;
            case 62: s.XInc.Set(value); break;
            case 63: s.XInnerScale = on; break;
            case 64: s.XMax.Set(value); break;
            case 65: s.XMin.Set(value); break;
            case 66: s.XScaleAlign = LowSByte(n); break;
            case 67: s.XScaleFmt.Set(value); break;
            case 68: s.XTitle.Set(value); break;
            case 69: s.XTitleSize = LowSByte(n); break;
            case 70: s.YDispAxisPos = LowSByte(n); break;
            case 71: s.YDispEPos = LowSByte(n); break;
            case 72: s.YDispSPos = LowSByte(n); break;
            case 73: s.YHideLattice = on; break;
            case 74: s.YHideScale = on; break;
            case 75: s.YInc.Set(value); break;
            case 76: s.YInnerScale = on; break;
            case 77: s.YMax.Set(value); break;
            case 78: s.YMin.Set(value); break;
            case 79: s.YScaleAlign = LowSByte(n); break;
            case 80: s.YScaleFmt.Set(value); break;
            case 81: s.YTitle.Set(value); break;
            case 82: s.YTitleSize = LowSByte(n); break;
            default: break;
            }
        }
    } else if (k != 38) {
        result = 1;
        switch (k) {
        case 0: h.AxisLineColor = uint32_t(n); break;
        case 1: h.AxisLineType = b; break;
        case 2: h.AxisLineWidth = b; break;
        case 3: h.BackColor1 = uint32_t(n); break;
        case 4: h.BackColor2 = uint32_t(n); break;
        case 5: h.BackName.Set(value); break;
        case 6: h.BackType = LowSByte(n); break;
        case 7: h.Bold = on; break;
        case 8: h.BottomOff = n; break;
        // The other dimension is passed unchanged. SetSize does its own range check and, when the
        // size really differs, empties the grid and fires the event before the code below runs.
        case 11: SetSize(n, RowCount); break;
        case 16: h.FontColor = uint32_t(n); break;
        case 17: h.FontSize = n; break;
        case 18: h.FrameLineColor = uint32_t(n); break;
        case 19: h.FrameLineType = b; break;
        case 20: h.FrameLineWidth = b; break;
        case 21: h.HLineColor = uint32_t(n); break;
        case 22: h.HLineType = b; break;
        case 23: h.HLineWidth = b; break;
        case 25: h.HSubLineCount = b; break;
        case 32: h.Italic = on; break;
        case 33: h.LeftOff = n; break;
        case 39: h.RightOff = n; break;
        case 40: SetSize(ColCount, n); break;
        case 45: h.SubLineColor = uint32_t(n); break;
        case 46: h.SubLineType = b; break;
        case 47: h.SubLineWidth = b; break;
        case 48: h.TopOff = n; break;
        case 49: h.VLineColor = uint32_t(n); break;
        case 50: h.VLineType = b; break;
        case 51: h.VLineWidth = b; break;
        case 52: h.VSubLineCount = b; break;
        default: break;
        }
    }
    // Reached for each accepted keyword, even when the value equals the old one, so the next
    // Render draws the picture again.
    RenderDirty = true;
    MarkChanged();
    // A live margin fitted by the last drawing gives way to the settings.
    ReloadMargins();
    return result;
}

// Reads back numeric settings in their stored form. A colour is reinterpreted as signed, so
// 0xFF000000 comes back as -16777216. Text properties and the other keys without a case return
// false and leave value untouched.
bool TTableObjData::GetKeyValue(const std::string& name, int index, int32_t& value) {
    const int k = FindGraphKeyword(name);
    if (k < 0 || k > 82) return false;
    const TableGraphHeader& h = Header;
    if (IsSeriesKeyword(k)) {
        // Unlike in SetProperty, -1 is not accepted here, since one value cannot stand for several
        // series.
        if (index < 0 || index >= int(Series.size())) return false;
        const TableGraphSeries& s = *Series[size_t(index)];
        switch (k) {
        case 9: value = s.ChangeColor1; return true;
        case 10: value = s.ChangeColor2; return true;
        case 15: value = s.DispType; return true;
        case 26: value = int32_t(s.ImgColorE); return true;
        case 27: value = int32_t(s.ImgColorS); return true;
        case 30: value = s.ImgType; return true;
        case 34: value = int32_t(s.LineColorE); return true;
        case 35: value = int32_t(s.LineColorS); return true;
        case 36: value = s.LineType; return true;
        case 37: value = s.LineWidth; return true;
        case 53: value = int32_t(s.WallColor1); return true;
        case 54: value = int32_t(s.WallColor2); return true;
        case 56: value = s.WallType; return true;
        default: return false;
        }
    }
    switch (k) {
    case 0: value = int32_t(h.AxisLineColor); return true;
    case 1: value = h.AxisLineType; return true;
    case 3: value = int32_t(h.BackColor1); return true;
    case 4: value = int32_t(h.BackColor2); return true;
    case 6: value = h.BackType; return true;
    case 7: value = h.Bold; return true;
    case 32: value = h.Italic; return true;
    case 16: value = int32_t(h.FontColor); return true;
    case 17: value = h.FontSize; return true;
    case 18: value = int32_t(h.FrameLineColor); return true;
    case 19: value = h.FrameLineType; return true;
    case 21: value = int32_t(h.HLineColor); return true;
    case 22: value = h.HLineType; return true;
    case 45: value = int32_t(h.SubLineColor); return true;
    case 46: value = h.SubLineType; return true;
    case 49: value = int32_t(h.VLineColor); return true;
    case 50: value = h.VLineType; return true;
    default: return false;
    }
}

// Answers two mouse queries, matched without regard to case; the index is ignored. Any other name
// sets handled to 0, which tells the caller that the empty string is not a value.
std::string TTableObjData::GetProperty(const std::string& name, int, int& handled) {
    const bool row = CompareNoCase(name, "rowatmouse") == 0;
    if (!row && CompareNoCase(name, "colatmouse") != 0) {
        handled = 0;
        return {};
    }
    handled = 1;
    return std::to_string(GetCellAtMouse(row));
}

int32_t TTableObjData::GetCellAtMouse(bool wantRow) {
    // During a drag the current cell is reported as it stands, because a simulated press would
    // disturb the drag in progress.
    if (!Dragging) {
        // The hit test of a press at the mouse position picks the series and cell under it.
        const double x = SimMain().GetMousePosInObj(Owner, 0);
        const double y = -SimMain().GetMousePosInObj(Owner, 1);
        MouseDown(x, y, true);
        // The query must not leave a drag behind: with Dragging still set, the next call would
        // skip the hit test and return the old cell.
        Dragging = false;
    }
    if (!InputSeries) return -1;
    return wantRow ? CurRow : CurCol;
}

// ---------------------------------------------------------------------------------------------
// The grid.

std::vector<std::string>* TTableObjData::GetCells(int& rows, int& cols) {
    // Cells holds one run of RowCount strings per column, so the caller sees the grid transposed,
    // with each table column as a row. A grid of 3 columns and 10 rows reports rows 3 and cols 10.
    // The pointer is to the live vector, and writing through it raises no change notice by itself.
    rows = ColCount;
    cols = RowCount;
    return &Cells;
}

std::string TTableObjData::Cell(int32_t row, int32_t col) const {
    if (row < 0 || col < 0 || row >= RowCount || col >= ColCount) return {};
    // Column-major index: with 10 rows, row 4 of column 2 is element 24. The size check below
    // covers a Cells vector shorter than the counts promise.
    const size_t i = size_t(row) + size_t(col) * size_t(RowCount);
    return i < Cells.size() ? Cells[i] : std::string();
}

void TTableObjData::SetSize(int32_t cols, int32_t rows) {
    // Has to come first: the pending text belongs to a cell of the old grid, and its index is
    // worked out with the old RowCount.
    CommitEdit(true);
    cols = std::clamp(cols, 1, kMaxCols);
    rows = std::clamp(rows, 1, kMaxRows);
    // Compared after clamping, so asking for 0 rows in a one-row grid changes nothing and keeps
    // the cells.
    if (cols == ColCount && rows == RowCount) return;
    // Added columns (rows) take the width (height) of the old last one.
    auto resize = [](std::vector<int32_t>& sizes, int32_t n) {
        const int32_t last = sizes.empty() ? 16 : sizes.back();
        sizes.resize(size_t(n), last);
    };
    if (cols != ColCount) resize(ColWidths, cols);
    if (rows != RowCount) resize(RowHeights, rows);
    ColCount = cols;
    RowCount = rows;
    // Contents are not carried over. The index of a cell depends on RowCount, so old strings would
    // land in other cells.
    Cells.assign(size_t(cols) * size_t(rows), std::string());
    ReloadMargins();
    // Comes after counts, sizes and cells agree again, because the event handlers may read or
    // resize the grid.
    NotifyCellsChanged();
}

void TTableObjData::MarkChanged() {
    // The bits are added to those already set, so changes still waiting to be handled are not
    // lost. Owner must be set.
    TObj::SetModified(Owner, uint8_t(Owner->ChangeFlags | 0x73));
}

void TTableObjData::NotifyCellsChanged() {
    // Set before the notices go out, so a listener that renders in response gets the new cells and
    // not the cached picture.
    RenderDirty = true;
    MarkChanged();
    App().Changes.PartChanged(Owner, svD, nullptr);
    // Last: the handlers may change the part again.
    TObj::FireEvent(Owner, svD);
}

void TTableObjData::CommitEdit(bool notify) {
    if (!EditPending) return;
    // The flag and text are taken out before anything is notified. A handler that calls SetSize or
    // SetDispType comes back into this method and then finds nothing pending.
    EditPending = false;
    std::string text = std::move(EditText);
    EditText.clear();
    // With notify false the typed text is discarded, not stored silently. The same happens when
    // the current cell lies outside the grid.
    if (!notify || CurRow < 0 || CurCol < 0 || CurRow >= RowCount || CurCol >= ColCount) return;
    std::string& cell = Cells[size_t(CurRow) + size_t(CurCol) * size_t(RowCount)];
    // Unchanged text ends the edit without a redraw or an event.
    if (cell == text) return;
    cell = std::move(text);
    NotifyCellsChanged();
}

// ---------------------------------------------------------------------------------------------
// Series.

void TTableObjData::SetDispType(TableGraphSeries& s, int32_t kind) {
    // The pending edit is stored before the kind changes, so its event handlers still see the old
    // display kind.
    CommitEdit(true);
    s.DispType = kind;
    const uint8_t oneCol = ColCount == 1 ? 1 : 0;
    struct Style {
        uint8_t LineType;
        uint32_t LineColorE;
        int32_t LineWidth;
        int8_t ImgType;
        int32_t ImgSize;
        uint8_t ChangeColor1, ChangeColor2;
    };
    Style st{};
    switch (kind) {
    case tdTable: st = {0, 0, 1, 0, 4, 0, 0}; break;
    // With several columns the end colour is 0x0000FF and ChangeColor1 is off; with a single
    // column the colour is 0 and ChangeColor1 is on. A single row gets marker size 15 instead of
    // 5, as one point gives no line to see.
    case tdLine: st = {1, oneCol ? 0u : 0x0000FFu, 2, 1, RowCount == 1 ? 15 : 5, oneCol, 1}; break;
    case tdArea:
    case tdBar: st = {1, 0, 1, 1, 2, oneCol, 1}; break;
    case tdPie: st = {1, 0, 1, 1, 2, 1, 0}; break;
    case tdBubble: st = {1, 0, 2, 1, 1, 1, 0}; break;
    default: st = {1, 0, 2, 0, 4, 0, 1}; break;
    }
    s.LineType = st.LineType;
    s.LineColorS = 0;
    s.LineColorE = st.LineColorE;
    s.LineWidth = st.LineWidth;
    s.ImgType = st.ImgType;
    s.ImgSize = st.ImgSize;
    s.ChangeColor1 = st.ChangeColor1;
    s.ChangeColor2 = st.ChangeColor2;
    if (kind == tdTable) s.XHideScale = s.YHideScale = 0;
    // Bars get the inner scale on the axis chosen by HorzDisp, and other kinds clear it there. The
    // flag of the other axis keeps its value.
    if (s.HorzDisp)
        s.YInnerScale = kind == tdBar ? 1 : 0;
    else
        s.XInnerScale = kind == tdBar ? 1 : 0;
}

void TTableObjData::ReloadMargins() {
    // PlotMargin is the working copy that Draw replaces with fitted values. Its order is left,
    // right, top, bottom, as DrawPass reads it.
    for (int i = 0; i < 4; ++i) PlotMargin[i] = Header.Margin(i);
}

int32_t TTableObjData::ClearTableLineTypes() {
    for (auto& s : Series)
        if (s->DispType == tdTable) s->LineType = 0;
    // This is the number of all series, not of those changed. No redraw is requested here.
    return int32_t(Series.size());
}

bool TTableObjData::HasInputSeries() {
    return std::any_of(Series.begin(), Series.end(), [](const auto& s) { return s->InputEnableMode != 0; });
}

namespace {

// A size scaled by the factor, rounded half up; never below 1 once it was set.
template <class T> void ScaleSize(T& v, double factor) {
    if (v == 0) return;
    const double r = std::trunc(double(v) * factor + 0.5);
    const double hi = double(std::numeric_limits<T>::max());
    // The negated test also catches NaN, and negative sizes end at 1 as well. For example, 5 at
    // factor 0.5 gives 3, while 2 at factor 0.1 rounds to 0 and is raised to 1.
    v = !(r > 0) ? T(1) : r > hi ? std::numeric_limits<T>::max() : T(r);
}

} // namespace

void TTableObjData::ScaleSizes(double factor) {
    ScaleSize(Header.FontSize, factor);
    for (auto& s : Series) {
        ScaleSize(s->ImgSize, factor);
        ScaleSize(s->XTitleSize, factor);
        ScaleSize(s->YTitleSize, factor);
    }
}

bool TTableObjData::UsesImageObj(const std::string& partName) {
    // A name counts only while its type selects a part picture: above 5 for background and walls,
    // from 2 for markers. A name left over from an earlier type is ignored.
    if (Header.BackType > 5 && Header.BackName.Get() == partName) return true;
    for (const auto& s : Series) {
        if (s->WallType > 5 && s->WallName.Get() == partName) return true;
        if (s->ImgType >= 2 && s->ImgName.Get() == partName) return true;
    }
    return false;
}

void TTableObjData::OnPageChanged() {
    const double page = Owner->PagePos;
    for (const auto& s : Series) {
        // RowE is stored plus one, so 0 and numbers past the grid both mean the last row, as in
        // RowWindow.
        int64_t last = int64_t(s->RowE) - 1;
        if (last < 0 || last >= RowCount) last = RowCount - 1;
        const int64_t span = last - s->Rows;
        if (span >= RowCount - 1) continue; // the series shows the whole grid
        const double n = double(span + 1);
        // This is the rounding RowWindow uses for the first visible row, so a redraw is requested
        // only when that row moves. With Rows 0 and RowE 5 in a 20-row grid, n is 5: going from
        // page 1 to 1.05 stays at row 5, while 1.2 gives row 6. LastPagePos is set by DrawPass, so
        // small steps are measured from the page last drawn.
        if (std::trunc(n * page + 0.5) != std::trunc(n * LastPagePos + 0.5)) {
            RenderDirty = true;
            MarkChanged();
            return;
        }
    }
}
