// Axes of table-graph pictures: the value and category ranges of the graph kinds, and the grid,
// ticks, axis lines, scale labels, titles and frame drawn around a series area.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/Convert.h"
#include "model/Image.h"
#include "parts/tablegraph/TableDraw.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

// A range setting: set when not blank; its number is the text's leading number.
struct TSetting {
    // Tells a missing setting from a set 0: both leave Value at 0, so Value may be used as a limit
    // only after this was tested.
    bool Set = false;
    double Value = 0;
    template <size_t N> explicit TSetting(const TAnsiText<N>& t) {
        const std::string s = TrimBlanks(t.Get());
        Set = !s.empty();
        Value = Set ? TextToNumber(s) : 0.0;
    }
};

// The labels a category step of one font size fits: (area) / (3 x font size + 1), at least 1.
int64_t LabelRoom(int64_t areaLength, int32_t fontSize) {
    // Pixels one label takes along the axis. At 10 points that is 31, so an area of 310 pixels has
    // room for 10 labels.
    const int64_t per = 3 * int64_t(StoredFontPoints(fontSize)) + 1;
    const int64_t r = per == 0 ? 0 : areaLength / per;
    // Callers divide by the result, so an area too short for even one label still has to give 1.
    return std::max<int64_t>(r, 1);
}

// A step cut to one significant digit (37 -> 30, 0.37 -> 0.3, 100 -> 100).
double OneDigit(double v) {
    // Zero has no logarithm, and infinities or NaN have no digits to cut, so these go back
    // unchanged.
    if (!(v != 0) || !std::isfinite(v)) return v;
    // The unit is the place of the leading digit: 37 gives 10, and 37 - 7 = 30. An exact power of
    // ten gets a tenth of itself, which leaves no remainder, so 100 stays 100. Because the cut
    // goes towards zero, an axis can get more steps than LabelRoom asked for: 19 becomes 10.
    const double unit = std::pow(10.0, std::ceil(std::log10(std::fabs(v)) - 1));
    return v - std::fmod(v, unit);
}

// The found range of some values with the settings: the 5 % rules for ends that are not set.
void ValueRange(double foundMin, double foundMax, const TSetting& setMin, const TSetting& setMax, double& outMin,
                double& outMax) {
    // Two set ends are taken as they are, also when equal or reversed. The found values are not
    // looked at, which lets ComputeRanges skip its scan in this case.
    if (setMin.Set && setMax.Set) {
        outMin = setMin.Value;
        outMax = setMax.Value;
        return;
    }
    double mn = foundMin, mx = foundMax;
    // With no values the callers pass 1e300 and -1e300, which become 0 to 0. This has to come
    // before the settings are applied, since a set minimum above the found maximum is a reversed
    // axis and not an empty one.
    if (mn > mx) mn = mx = 0;
    if (setMin.Set) mn = setMin.Value;
    if (setMax.Set) mx = setMax.Value;
    const double d = mx - mn;
    // An open end goes to 0 when all values lie on one side of it, else 5 % beyond the values.
    // Found 20 to 120 gives 0 to 125; -50 to 50 gives -55 to 55; -30 to -10 gives -31 to 0.
    outMin = setMin.Set ? mn : mn >= 0 ? 0 : mn - 0.05 * d;
    outMax = setMax.Set ? mx : mx > 0 ? mx + 0.05 * d : 0;
}

// The value step of a range (min and max may be snapped; with snap a reversed axis gets a
// negative step).
void ValueStep(double& mn, double& mx, double& inc, const TSetting& setMin, const TSetting& setMax,
               const TSetting& setInc, int64_t room, bool snap) {
    const double q = std::fabs(mx - mn);
    // A range without width would make later divisions by the span impossible, so it is widened by
    // 1, even past a set maximum: 5 to 5 becomes 5 to 6. A set step is not used here.
    if (q == 0) {
        mx += 1;
        inc = 1;
        return;
    }
    if (setInc.Set) {
        inc = setInc.Value == 0 ? 1 : setInc.Value;
        // More than 100 steps are replaced by exactly 100: a step of 5 on 0 to 1000 would give
        // 200, so it becomes 10. The result is positive, so the sign has to be settled after this
        // line.
        if (std::trunc(q / std::fabs(inc)) > 100) inc = q * 0.01;
        // A set step runs the way its axis runs: on a reversed axis (minimum above maximum) it
        // counts down, as the automatic step does, so that the ticks stay on the axis.
        if ((mx - mn) * inc < 0) inc = -inc;
    } else {
        // For 0 to 125 with room for 10 labels, 12.5 is cut to 10.
        double v = OneDigit(q / double(room));
        if (snap && v != 0 && std::isfinite(v)) {
            // Snapping moves open ends outwards to whole steps and leaves set ends alone: with
            // step 10, a maximum of 125 becomes 130. The step is not computed again for the wider
            // range.
            if (mn < mx) {
                if (!setMin.Set) mn = std::floor(mn / v) * v;
                if (!setMax.Set) mx = std::ceil(mx / v) * v;
            } else {
                // On a reversed axis outwards means the other way round. A set minimum of 50 and
                // an open maximum of 18.5, with room for 10 labels, give step 3; the maximum drops
                // to 18 and the step becomes -3.
                if (!setMin.Set) mn = std::ceil(mn / v) * v;
                if (!setMax.Set) mx = std::floor(mx / v) * v;
                v = -v;
            }
        }
        inc = v;
    }
    // Last guard for both branches: the step returned is finite and not zero, so it can be divided
    // by.
    if (inc == 0 || !std::isfinite(inc)) inc = 1;
}

} // namespace

// The decimals come from the step and not from the values, so that neighbouring labels differ. A
// step of 0.3 gives "0.0", 0.05 gives "0.00", and 20 gives "0". From a million up, and below a
// millionth, the exponent form is used.
std::string TTableObjData::AutoScaleFormat(double step) {
    if (!(step != 0) || !std::isfinite(step)) return "0";
    const int k = int(std::floor(std::log10(std::fabs(step))));
    if (k >= 6 || k < -6) return "0.00E00";
    if (k >= 0) return "0";
    return "0." + std::string(size_t(-k), '0');
}

// A row outside the table gives an empty label, which DrawAxes relies on for ticks past the last
// category. A negative name column stands for plain row numbers.
std::string TTableObjData::RowLabel(int32_t nameColumn, int32_t row) const {
    if (row < 0 || row >= RowCount) return {};
    if (nameColumn < 0) return std::to_string(row);
    std::string label = Cell(row, nameColumn);
    CutUtf8(label, size_t(kMaxCellBytes)); // shown, never measured whole
    return label;
}

// ---------------------------------------------------------------------------------------------
// Ranges.

void TTableObjData::ComputeRanges(const TableGraphHeader& header, const TableGraphSeries& s, int32_t areaWidth,
                                  int32_t areaHeight) {
    // Only the kinds from tdLine to tdBar can lie on their side; for others the flag is ignored.
    const bool horz = s.HorzDisp != 0 && s.DispType >= tdLine && s.DispType <= tdBar;
    // The settings belong to the screen axes, so a sideways graph takes its value limits from the
    // X fields and its category step from the Y fields. The results do not follow this swap:
    // RangeX is the categories and RangeY the values either way, and DrawAxes swaps them back when
    // it draws.
    const TSetting vMin(horz ? s.XMin : s.YMin), vMax(horz ? s.XMax : s.YMax);
    const TSetting vInc(horz ? s.XInc : s.YInc), cInc(horz ? s.YInc : s.XInc);

    int32_t first, last;
    RowWindow(s, first, last);
    DrawFirstRow = first;
    DrawLastRow = last;
    DataColumns(s, DrawFirstCol, DrawLastCol);
    const int32_t filter = FilterColumn(s);
    const std::vector<int32_t> rows = FilteredRows(first, last, filter);

    // The category axis spans the rows.
    double cmax = filter >= 0 ? double(rows.size()) - 1 : double(int64_t(last) - first);
    // A time chart gives each row a slot with a width instead of a point, so four rows span 4 and
    // not 3.
    if (s.DispType == tdTimeChart) cmax += 1;
    // A single row would span nothing, and the span is divided by later.
    if (cmax == 0) cmax = 1;
    RangeXMin = 0;
    RangeXMax = cmax;
    // Without a set step the labels stand a whole number of categories apart, rounded up so that
    // they fit: 100 rows span 99, and with room for 10 labels 9.9 becomes 10.
    if (cInc.Set)
        RangeXInc = cInc.Value == 0 ? 1 : cInc.Value;
    else
        RangeXInc = std::ceil(cmax / double(LabelRoom(horz ? areaHeight : areaWidth, header.FontSize)));

    // Inverted start values: the first cell replaces both, and if there is none ValueRange sees
    // minimum above maximum and takes the range as empty.
    double fmin = 1e300, fmax = -1e300;
    if (!(vMin.Set && vMax.Set)) {
        // Stacked series reach as high as the sum of their row, so sums are compared instead of
        // single cells, and the range starts at 0 where the stack stands.
        if (s.Stack) {
            fmin = 0;
            for (int32_t r : rows) {
                double sum = 0;
                // The column counter is 64 bits wide so that it can pass a last column of the
                // largest 32-bit value and end the loop.
                for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) sum += CellValue(int32_t(c), r);
                fmax = std::max(fmax, sum);
            }
            if (rows.empty()) fmin = 1e300;
        } else {
            for (int32_t r : rows)
                for (int64_t c = DrawFirstCol; c <= DrawLastCol; ++c) {
                    const double v = CellValue(int32_t(c), r);
                    fmin = std::min(fmin, v);
                    fmax = std::max(fmax, v);
                }
        }
    }
    ValueRange(fmin, fmax, vMin, vMax, RangeYMin, RangeYMax);
    // The order matters: ValueStep needs the finished range and may still move its open ends to
    // whole steps. Values run along the width in a sideways graph, hence the swapped area length.
    ValueStep(RangeYMin, RangeYMax, RangeYInc, vMin, vMax, vInc, LabelRoom(horz ? areaWidth : areaHeight, header.FontSize),
              true);
}

// Both axes carry values here: the first data column gives X and the second Y. The row window and
// the columns stay local, so unlike ComputeRanges this does not set the DrawFirst and DrawLast
// members.
void TTableObjData::ComputeBubbleRanges(const TableGraphHeader& header, const TableGraphSeries& s, int32_t areaWidth,
                                        int32_t areaHeight) {
    int32_t first, last;
    RowWindow(s, first, last);
    int32_t xCol, lastCol;
    DataColumns(s, xCol, lastCol);
    // With a single data column the same column serves both axes. The sum is done in 64 bits so
    // that it cannot overflow.
    const int32_t yCol = int64_t(xCol) + 1 > lastCol ? xCol : xCol + 1;
    const int32_t filter = FilterColumn(s);
    const std::vector<int32_t> rows = FilteredRows(first, last, filter);

    const TSetting xMin(s.XMin), xMax(s.XMax), xInc(s.XInc), yMin(s.YMin), yMax(s.YMax), yInc(s.YInc);
    auto found = [&](int32_t col, double& mn, double& mx) {
        mn = 1e300, mx = -1e300;
        for (int32_t r : rows) {
            const double v = CellValue(col, r);
            mn = std::min(mn, v), mx = std::max(mx, v);
        }
    };
    double mn, mx;
    found(xCol, mn, mx);
    ValueRange(mn, mx, xMin, xMax, RangeXMin, RangeXMax);
    // X is not snapped, so its open ends keep the plain 5 % margin; Y below is rounded to whole
    // steps.
    ValueStep(RangeXMin, RangeXMax, RangeXInc, xMin, xMax, xInc, LabelRoom(areaWidth, header.FontSize), false);
    found(yCol, mn, mx);
    ValueRange(mn, mx, yMin, yMax, RangeYMin, RangeYMax);
    ValueStep(RangeYMin, RangeYMax, RangeYInc, yMin, yMax, yInc, LabelRoom(areaHeight, header.FontSize), true);
}

// ---------------------------------------------------------------------------------------------
// Axes.

namespace {

// Ticks of an axis of `length` pixels showing min..max by step: count D and pixels per step E.
void Ticks(double mn, double mx, double step, int64_t length, int64_t& d, double& e) {
    const double span = mx - mn;
    // The tiny factor makes up for rounding: 0.3 / 0.1 comes out just below 3 and would lose its
    // last tick.
    double dd = (span != 0 && step != 0) ? std::trunc(span * 1.000000001 / step) : 0;
    if (!std::isfinite(dd)) dd = 0;
    // The clamp comes before the cast because a double outside the integer range must not be
    // converted. The cap of 1000 bounds the drawing loops.
    d = std::min<int64_t>(int64_t(std::fabs(std::clamp(dd, -1e6, 1e6))), 1000);
    // A range of 0 to 130 with step 10 on 260 pixels gives 13 steps of 20 pixels. The distance is
    // positive when step and range run the same way.
    e = span != 0 ? double(length) * step / span : 0;
    if (!std::isfinite(e)) e = 0;
    // Without a distance all ticks would fall on one pixel, so only tick 0 remains.
    if (e == 0) d = 0;
}

} // namespace

// Needs the Range and Draw members set beforehand. Lines and texts are placed relative to the
// picture's corner, while DrawnBounds and the returned rectangle use the coordinates of the area.
// The rectangle returned is where the series belong, after the insets.
TRect TTableObjData::DrawAxes(TImg& picture, const TableGraphHeader& header, const TableGraphSeries& s, const TRect& area,
                              int32_t rowCount, const int32_t* rowList) {
    const int64_t L0 = picture.Rect.Left, T0 = picture.Rect.Top;
    const int64_t l = area.Left - L0, t = area.Top - T0, w = RectWidth(area), h = RectHeight(area);
    // Insets divide by this, so an empty graph counts as one category.
    const int64_t n = std::max(rowCount, 1);
    const int kind = s.DispType;
    const bool timeChart = kind == tdTimeChart;
    const int fs = FontPoints(header.FontSize);
    const int64_t fw = header.FrameLineWidth;
    const std::string xTitle = TrimBlanks(s.XTitle.Get()), yTitle = TrimBlanks(s.YTitle.Get());
    // Called for texts only; lines do not widen DrawnBounds.
    auto addBounds = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -2000000000, 2000000000)); };
        DrawnBounds = UnionRect(DrawnBounds, TRect{c(x0 + L0), c(y0 + T0), c(x1 + L0), c(y1 + T0)});
    };
    auto line = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t type, uint32_t colour, uint8_t width) {
        auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -2000000000, 2000000000)); };
        DrawStyledLine(picture, c(x1), c(y1), c(x2), c(y2), width, type, colour);
    };
    // The row shown at a category.
    auto rowAt = [&](int64_t cat) -> int32_t {
        // The -1 makes RowLabel return an empty text, so a tick beyond the data stays unlabelled.
        if (cat < 0 || cat >= rowCount) return -1;
        // With a row list, categories are positions in that list; without one, the rows follow
        // each other from DrawFirstRow.
        return rowList ? rowList[cat] : int32_t(std::min<int64_t>(DrawFirstRow + cat, INT32_MAX));
    };
    const bool labelColumn = s.ColName >= 1 && s.ColName <= ColCount && kind >= tdLine && kind <= tdBar;

    // 1. Text set-up.
    std::unique_ptr<TMaskText> text;
    int64_t K = 0;
    // Each later use of the text object lies under one of these four conditions. A new use needs
    // its condition added here, or it would meet a null pointer.
    if (!s.XHideScale || !s.YHideScale || !xTitle.empty() || !yTitle.empty()) {
        text = std::make_unique<TMaskText>(*this, picture);
        text->SetFont(header, fs, header.Bold, header.Italic);
        // The text object measures and places in half pixels, hence the halving here and the
        // doubled coordinates in its draw calls. A height of 24 gives a label height of 14 pixels.
        K = text->Height() / 2 + 2;
    }
    auto labelFont = [&] { text->SetFont(header, fs, header.Bold, header.Italic); };

    // 2. Vertical axis.
    int64_t y0 = t, v = h;
    // Sideways categories are inset by half a slot so that each sits in the middle of its slot:
    // 200 pixels and 5 rows give 20 at each end and 4 distances of 40. A value axis gives up a
    // tenth at each end. A single sideways row shrinks the axis to the middle.
    if (s.YInnerScale || (DrawHorz && n == 1 && kind != tdBubble)) {
        const int64_t inset = DrawHorz ? h / (2 * n) : h / 10;
        y0 = t + inset;
        v = h - 2 * inset;
    }
    const double vMin = DrawHorz ? RangeXMin : RangeYMin, vMax = DrawHorz ? RangeXMax : RangeYMax;
    const double vStep = DrawHorz ? RangeXInc : RangeYInc;
    int64_t D;
    double E;
    Ticks(vMin, vMax, vStep, v, D, E);
    // Position of the top tick, counted up from the bottom because y grows downwards. On 200
    // pixels showing 0 to 125 with step 50, two steps of 80 put it 40 pixels below the top.
    const int64_t F = int64_t(std::trunc(std::clamp(double(y0 + v) - double(D) * E, -2e9, 2e9)));
    auto yTick = [&](int64_t i) { return int64_t(std::trunc(std::clamp(double(i) * E + double(F) + 0.5, -2e9, 2e9))); };

    // 3. Horizontal grid lines.
    if (!s.YHideLattice && !timeChart) {
        // Read as a signed byte: a count above 127 turns negative and draws no sub lines.
        const int sub = int8_t(header.VSubLineCount);
        for (int64_t i = 0; i < D; ++i)
            for (int j = 0; j < sub; ++j) {
                // Four sub lines in a step of 50 pixels fall at 10, 20, 30 and 40. They are drawn
                // before the main lines, which therefore lie on top where they meet.
                const int64_t y = int64_t(std::trunc((j + 1) * E / (sub + 1) + double(yTick(i)) + 0.5));
                if (y < y0 + v + 1 && y < t + h - 1)
                    line(l, y, l + w, y, header.SubLineType, header.SubLineColor, header.SubLineWidth);
            }
        for (int64_t i = 0; i <= D; ++i)
            line(l, yTick(i), l + w, yTick(i), header.HLineType, header.HLineColor, header.HLineWidth);
    }

    // 4. Vertical scale.
    const int64_t xa = l + int64_t(s.YDispAxisPos) * w / 100;
    const bool yRight = s.YDispAxisPos >= 50;
    // Widest label in pixels. It stays 0 while the scale is hidden, and the title below uses it to
    // clear the labels.
    int64_t J = 0;
    if (!s.YHideScale) {
        std::string fmt = TrimBlanks(s.YScaleFmt.Get());
        if (fmt.empty()) fmt = AutoScaleFormat(vStep);
        std::vector<std::string> labels;
        std::vector<int64_t> tops;
        if (timeChart) {
            const int64_t dc = int64_t(DrawLastCol) - DrawFirstCol;
            for (int64_t k = 0; k <= dc && k <= 1000; ++k) {
                const int32_t col = int32_t(DrawFirstCol + k);
                labels.push_back(s.YHideLattice ? Cell(0, col) : "D" + std::to_string(col));
                // Time chart labels belong to data columns and not to ticks, each in the middle of
                // its band: with 200 pixels and 4 columns, the second is centred 25 + 50 pixels
                // below the start.
                const double y = double(v) * 0.5 / double(dc + 1) + double(v * k / (dc + 1)) + double(F) -
                                 double((fs + 1) / 2) + 0.5;
                tops.push_back(int64_t(std::trunc(std::clamp(y, -2e9, 2e9))));
            }
        } else {
            for (int64_t k = 0; k <= D; ++k) {
                if (DrawHorz) {
                    // Kept relative to the first category because rowAt counts from 0; the range's
                    // start is added only when the number itself is shown.
                    const double cat = double(k) * RangeXInc;
                    if (labelColumn)
                        labels.push_back(RowLabel(DrawNameCol, rowAt(int64_t(std::trunc(cat)))));
                    else
                        labels.push_back(FormatByPattern(cat + RangeXMin, fmt));
                } else {
                    // Tick 0 is the top one, so values count down: with 13 steps of 10 from 0, the
                    // first label is 130.
                    labels.push_back(FormatByPattern(double(D - k) * RangeYInc + RangeYMin, fmt));
                }
                tops.push_back(int64_t(std::trunc(std::clamp(double(k) * E + double(F) - double((fs + 1) / 2) + 0.5,
                                                              -2e9, 2e9))));
            }
        }
        // All labels are measured before one is placed, since the start of the column depends on
        // the widest.
        std::vector<int64_t> widths;
        for (const std::string& s0 : labels) {
            widths.push_back(text->Width(s0) / 2);
            J = std::max(J, widths.back());
        }
        // The column keeps half a font size from the axis. With a widest label of 30, one of 20
        // starts 0, 5 or 10 pixels into the column for left, centred and right alignment.
        const int64_t colStart = yRight ? xa + fs / 2 : xa - fs / 2 - J;
        for (size_t k = 0; k < labels.size(); ++k) {
            const int64_t tw = widths[k];
            int64_t x;
            switch (s.YScaleAlign) {
            case 0: x = colStart; break;
            case 1: x = colStart + (J - tw) / 2; break;
            default: x = colStart + J - tw; break;
            }
            text->Draw(int(2 * x), int(2 * tops[k]), labels[k]);
            addBounds(x - 1, tops[k] - 1, x + tw + 1, tops[k] + K + 1);
        }
        if (!timeChart) {
            const int64_t len = fs / 3;
            for (int64_t i = 0; i <= D; ++i)
                line(yRight ? xa : xa - len, yTick(i), yRight ? xa + len : xa, yTick(i), header.HLineType, header.HLineColor,
                     header.HLineWidth);
            line(xa, y0, xa, y0 + v, header.AxisLineType, header.AxisLineColor, header.AxisLineWidth);
        }
    }

    // 5. Vertical title.
    if (!yTitle.empty()) {
        // A title may have its own size, with 0 meaning 12, so its height is measured apart and
        // the label height K stays valid for the offset.
        text->SetFont(header, s.YTitleSize == 0 ? 12 : s.YTitleSize, false, false);
        const int64_t kt = text->Height() / 2 + 2;
        const int64_t tw = text->Width(yTitle) / 2;
        int64_t off = fw + (s.YHideScale ? 0 : K / 2 + J);
        const int64_t x = yRight ? xa + off + 2 : xa - off - kt;
        // The turned title starts half its length below the middle and runs upwards, which centres
        // it.
        const int64_t y = t + h / 2 + tw / 2;
        text->DrawTurned(int(2 * x), int(2 * y), yTitle, true);
        // Only the thickness of the title counts towards the bounds; along its length a single
        // pixel is reported. The horizontal title does the same.
        addBounds(x, t + h / 2, x + kt, t + h / 2 + 1);
        // The horizontal labels are measured next and need the label font back.
        labelFont();
    }

    // 6. Horizontal axis.
    int64_t x0 = l, a = w;
    if (s.XInnerScale) {
        const int64_t inset = timeChart ? w / (2 * n + 2) : kind == tdBubble ? w / 10 : w / (2 * n);
        x0 = l + inset;
        a = w - 2 * inset;
    } else if (!DrawHorz && n == 1 && kind < tdBubble) {
        x0 = l + w / 2;
        a = w - 2 * (w / 2);
    }
    const double hMin = DrawHorz ? RangeYMin : RangeXMin, hMax = DrawHorz ? RangeYMax : RangeXMax;
    const double hStep = DrawHorz ? RangeYInc : RangeXInc;
    int64_t DX;
    double EX;
    Ticks(hMin, hMax, hStep, a, DX, EX);
    auto xTick = [&](int64_t i) { return int64_t(std::trunc(std::clamp(double(i) * EX + double(x0) + 0.5, -2e9, 2e9))); };
    {
        const double span = RangeXMax - RangeXMin;
        // Below two rows the axis may have shrunk to nothing, so half the full area is used
        // instead: one row spanning 1 on a width of 300 gives 150 pixels per unit.
        const double length = rowCount < 2 ? double(DrawHorz ? h : w) / 2 : double(DrawHorz ? v : a);
        XPixelsPerUnit = span != 0 ? length / span : length;
    }

    // 7. Vertical grid lines.
    if (!s.XHideLattice) {
        const int sub = int8_t(header.HSubLineCount);
        for (int64_t i = 0; i <= DX; ++i)
            for (int j = 0; j < sub; ++j) {
                const int64_t x = int64_t(std::trunc((j + 1) * EX / (sub + 1) + double(xTick(i)) + 0.5));
                if (x < x0 + a + 1 && x < l + w - 1)
                    line(x, t, x, t + h, header.SubLineType, header.SubLineColor, header.SubLineWidth);
            }
        for (int64_t i = 0; i <= DX; ++i)
            line(xTick(i), t, xTick(i), t + h, header.VLineType, header.VLineColor, header.VLineWidth);
    }

    // 8. Horizontal scale.
    const int64_t ya = t + h - int64_t(s.XDispAxisPos) * h / 100;
    // The position is a percentage counted from the bottom; from the middle up, labels and title
    // go above the axis.
    const bool xAbove = s.XDispAxisPos >= 50;
    int64_t JX = 0;
    bool turned = false;
    if (!s.XHideScale) {
        std::string fmt = TrimBlanks(s.XScaleFmt.Get());
        if (fmt.empty()) fmt = AutoScaleFormat(hStep);
        std::vector<std::string> labels;
        for (int64_t i = 0; i <= DX; ++i) {
            if (labelColumn && !DrawHorz) {
                std::string label = RowLabel(DrawNameCol, rowAt(int64_t(std::trunc(double(i) * hStep))));
                // Number labels from the table follow the scale's format; other texts are shown as
                // they are.
                if (IsNumberText(label)) label = FormatByPattern(TextToNumber(label), fmt);
                labels.push_back(label);
            } else {
                labels.push_back(FormatByPattern(double(i) * hStep + hMin, fmt));
            }
        }
        std::vector<int64_t> widths;
        for (const std::string& s0 : labels) {
            widths.push_back(text->Width(s0) / 2);
            JX = std::max(JX, widths.back());
        }
        // One label wider than the tick distance turns them all, for example 45 pixels at ticks 40
        // apart.
        turned = double(JX) > EX;
        // From here K is the thickness of a turned label, in pixels at 96 per inch: 12 points give
        // 16 + 2. The title's offset below uses this changed value.
        if (turned) K = int64_t(fs) * 96 / 72 + 2;
        for (int64_t i = 0; i <= DX; ++i) {
            const int64_t tw = widths[size_t(i)];
            const int64_t tick = xTick(i);
            if (turned) {
                const int64_t y = xAbove ? ya - (K - 2) / 2 - JX : ya + (K - 2) / 2;
                // Turned text reaches left from x, so x moves half the thickness to the right to
                // centre it on the tick: 8 pixels at 12 points.
                const int64_t x = int64_t(std::trunc(double(i) * EX + double(x0) + 0.5 + double((K - 2) / 2)));
                text->DrawTurned(int(2 * x), int(2 * y), labels[size_t(i)], false);
                addBounds(x - K, y, x + 1, y + tw + 1);
            } else {
                const int64_t y = xAbove ? ya - K : ya + fs / 2;
                int64_t x;
                switch (s.XScaleAlign) {
                case 0: x = tick - tw; break;
                case 1: x = tick - tw / 2; break;
                default: x = tick; break;
                }
                text->Draw(int(2 * x), int(2 * y), labels[size_t(i)]);
                addBounds(x - 1, y - 1, x + tw + 1, y + K + 1);
            }
        }
        const int64_t len = fs / 3;
        for (int64_t i = 0; i <= DX; ++i)
            line(xTick(i), xAbove ? ya - len : ya, xTick(i), xAbove ? ya : ya + len, header.VLineType, header.VLineColor,
                 header.VLineWidth);
        line(x0, ya, x0 + a, ya, header.AxisLineType, header.AxisLineColor, header.AxisLineWidth);
    }

    // 9. Horizontal title.
    if (!xTitle.empty()) {
        text->SetFont(header, s.XTitleSize == 0 ? 12 : s.XTitleSize, false, false);
        const int64_t kt = text->Height() / 2 + 2;
        const int64_t tw = text->Width(xTitle) / 2;
        // Turned labels take up their length and not their height, so the title has to clear the
        // widest of them.
        const int64_t off = fw + (s.XHideScale ? 0 : turned ? K / 2 + JX : K);
        const int64_t y = xAbove ? ya - off - kt : ya + off + 2;
        const int64_t x = l + w / 2 - tw / 2;
        text->Draw(int(2 * x), int(2 * y), xTitle);
        addBounds(l + w / 2, y, l + w / 2 + 1, y + kt);
    }

    // 10. The texts into the picture.
    if (text) text->Blend(picture, header.FontColor);

    // 11. Frame.
    const int64_t fwf = std::max<int64_t>(fw, 1);
    if (!s.YHideLattice && !timeChart) {
        // Both ends are lengthened by about half the frame width to close the corners: width 3
        // adds 1 and 1, width 4 adds 2 and 1.
        line(l - fwf / 2, t, l + w + (fwf - 1) / 2, t, header.FrameLineType, header.FrameLineColor, header.FrameLineWidth);
        line(l - fwf / 2, t + h, l + w + (fwf - 1) / 2, t + h, header.FrameLineType, header.FrameLineColor,
             header.FrameLineWidth);
    }
    if (!s.XHideLattice) {
        line(l, t - fwf / 2, l, t + h + (fwf - 1) / 2, header.FrameLineType, header.FrameLineColor, header.FrameLineWidth);
        line(l + w, t - fwf / 2, l + w, t + h + (fwf - 1) / 2, header.FrameLineType, header.FrameLineColor,
             header.FrameLineWidth);
    }

    // 12. The data rectangle.
    int64_t a1 = area.Left, a2 = area.Right, b1 = area.Top, b2 = area.Bottom;
    // These insets repeat those of the axes above. Change both together, or the series no longer
    // meets its ticks.
    if (s.XInnerScale) {
        const int64_t inset = timeChart ? w / (2 * n + 2) : kind == tdBubble ? w / 10 : w / (2 * n);
        a1 += inset, a2 -= inset;
    } else if (!DrawHorz && n == 1 && kind < tdBubble) {
        a1 += w / 2;
        // One category leaves an area graph as wide as before but starting at the middle; the
        // other kinds shrink to the middle line. A width of 200 gives 100 to 300 against 100 to
        // 100.
        a2 += kind == tdArea ? w / 2 : -(w / 2);
    }
    if (s.YInnerScale) {
        const int64_t inset = DrawHorz ? h / (2 * n) : h / 10;
        b1 += inset, b2 -= inset;
    } else if (DrawHorz && n == 1 && kind < tdBubble) {
        b1 += h / 2;
        b2 += kind == tdArea ? h / 2 : -(h / 2);
    }
    // The rectangle returned is never empty: 100 to 100 becomes 99 to 101. The far side is set
    // first because it is taken from the unchanged near side.
    if (a1 >= a2) a2 = a1 + 1, a1 = a1 - 1;
    if (b1 >= b2) b2 = b1 + 1, b1 = b1 - 1;
    auto c = [](int64_t v0) { return int32_t(std::clamp<int64_t>(v0, -2000000000, 2000000000)); };
    return TRect{c(a1), c(b1), c(a2), c(b2)};
}
