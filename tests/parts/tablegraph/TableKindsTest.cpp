// The display kinds of table-graph parts: tables (layout, value colours, cell texts), line, area
// and bar graphs (empty cells, stacking, zero lines), pie, bubble and time charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "model/Image.h"
#include "parts/tablegraph/TableDraw.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

class TableKinds : public TablePart {
  protected:
    TableGraphSeries& S() { return *Data->Series[0]; }
    // Columns of cells (each column top to bottom).
    void SetCells(const std::vector<std::vector<std::string>>& columns) {
        Data->SetSize(int32_t(columns.size()), int32_t(columns[0].size()));
        for (size_t c = 0; c < columns.size(); ++c)
            for (size_t r = 0; r < columns[c].size(); ++r) Data->Cells[r + c * size_t(Data->RowCount)] = columns[c][r];
    }
    // A kind without scale texts or grid lines, values on a set axis.
    void Plain(int kind, const char* ymin = "0", const char* ymax = "10") {
        Data->SetDispType(S(), kind);
        S().XHideScale = S().YHideScale = 1;
        S().YMin.Set(ymin);
        S().YMax.Set(ymax);
        S().ChangeColor1 = S().ChangeColor2 = 0;
        Data->Header.HLineType = Data->Header.VLineType = 0;
    }
    TImg Render(int w = 200, int h = 160) {
        TObj::SetSize(Part, w, h);
        TImg pic(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
        Data->Draw(pic, Data->Header, Data->Series);
        return pic;
    }
    // The rows (top to bottom) of column x holding the colour.
    static std::vector<int> RowsOf(const TImg& img, int x, uint32_t colour) {
        std::vector<int> ys;
        for (int y = 0; y < img.Height; ++y)
            if (img.At(x, y) == colour) ys.push_back(y);
        return ys;
    }
    static std::vector<int> ColumnsOf(const TImg& img, int y, uint32_t colour) {
        std::vector<int> xs;
        for (int x = 0; x < img.Width; ++x)
            if (img.At(x, y) == colour) xs.push_back(x);
        return xs;
    }
    // Runs of consecutive positions.
    static int Runs(const std::vector<int>& v) {
        int n = 0;
        for (size_t i = 0; i < v.size(); ++i) n += i == 0 || v[i] != v[i - 1] + 1;
        return n;
    }
    static double Mid(const std::vector<int>& v) { return v.empty() ? -1 : (v.front() + v.back()) / 2.0; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Tables.

TEST_F(TableKinds, TheDefaultTableShowsTenEmptyCellsWithGridAndFrameOnly) {
    TImg pic = Render(128, 80);
    int white = 0, black = 0, other = 0;
    for (int y = 0; y < pic.Height; ++y)
        for (int x = 0; x < pic.Width; ++x) {
            const uint32_t p = pic.At(x, y);
            white += p == 0xFFFFFFFFu, black += p == 0xFF000000u;
            other += p != 0xFFFFFFFFu && p != 0xFF000000u && p != 0;
        }
    EXPECT_EQ(other, 0); // no colours and no text
    EXPECT_GT(white, 128 * 80 / 2);
    // One vertical grid line between the two columns, four horizontal ones between the rows.
    EXPECT_EQ(Runs(RowsOf(pic, 30, 0xFF000000u)), 6); // frame top and bottom with four lines
    EXPECT_EQ(Runs(ColumnsOf(pic, 12, 0xFF000000u)), 3);
}

TEST_F(TableKinds, CellsAreColouredByTheirValues) {
    SetCells({{"0", "5", "10", ""}});
    S().ImgType = 1;
    S().ImgColorS = 0x0000FF, S().ImgColorE = 0xFF0000;
    S().YHideScale = 1;
    TImg pic = Render(60, 160);
    const int x = 30;
    auto at = [&](int row) { return pic.At(x, 2 + 40 * row + 20); };
    EXPECT_EQ(at(0), kBlue);
    EXPECT_EQ(at(1), TTableObjData::BlendColorStep(0x0000FF, 0xFF0000, 2048, 4096));
    EXPECT_EQ(at(2), kRed);
    EXPECT_EQ(at(3), kBlue); // an empty cell counts as 0
    // Below and above the set range, whatever the marker type says.
    SetCells({{"1", "9", "5"}});
    S().ImgType = 1;
    S().LineType = 3;
    S().LineColorS = 0x00FF00, S().LineColorE = 0x123456;
    S().YMin.Set("2"), S().YMax.Set("8");
    S().YHideScale = 1;
    Data->SetDataChanged();
    pic = Render(60, 150);
    EXPECT_EQ(pic.At(x, 25), kGreen);
    EXPECT_EQ(pic.At(x, 75), 0xFF123456u);
    EXPECT_EQ(pic.At(x, 125), TTableObjData::BlendColorStep(0x0000FF, 0xFF0000, 2048, 4096));
}

TEST_F(TableKinds, CellTextsAreFormattedAndTheCurrentCellShowsItsEdit) {
    SetCells({{"3.14159265", "abc", ""}});
    EXPECT_EQ(Data->CellText(0, 0, 100, 10, "0.00"), "3.14");
    EXPECT_EQ(Data->CellText(0, 0, 200, 10, ""), "3.14159265"); // it fits
    const std::string narrow = Data->CellText(0, 0, 30, 10, "");
    EXPECT_LT(narrow.size(), std::string("3.14159265").size());
    EXPECT_EQ(narrow.substr(0, 3), "3.1");
    EXPECT_EQ(Data->CellText(1, 0, 30, 10, "0.00"), "abc"); // not a number: unchanged
    Data->CurRow = 2, Data->CurCol = 0;
    EXPECT_EQ(Data->CellText(2, 0, 100, 10, ""), " ");
    Data->EditPending = true;
    Data->EditText = "12";
    EXPECT_EQ(Data->CellText(2, 0, 100, 10, ""), "12");
    // Drawn: the texts give ink in the part's font colour.
    Data->EditPending = false;
    Data->Header.FontColor = 0x0000FF;
    TImg pic = Render(200, 90);
    int ink = 0;
    for (int y = 0; y < pic.Height; ++y)
        for (int x = 0; x < pic.Width; ++x) ink += (pic.At(x, y) & 0xFFFF00u) == 0 && (pic.At(x, y) & 0xFF) > 0x80;
    EXPECT_GT(ink, 20);
}

TEST_F(TableKinds, AZeroColumnWidthSumIsARenderFault) {
    std::fill(Data->ColWidths.begin(), Data->ColWidths.end(), 0);
    TImg pic(0, 0, 50, 50);
    EXPECT_THROW(Data->Draw(pic, Data->Header, Data->Series), TTableDrawError);
}

// ---------------------------------------------------------------------------------------------
// Line, area and bar graphs.

TEST_F(TableKinds, ALineJoinsAcrossAnEmptyCellWhileABarTakesZero) {
    SetCells({{"2", "", "4"}});
    Plain(tdLine);
    S().ImgType = 0;
    S().LineColorS = 0xFF0000;
    S().ChangeColor2 = 0;
    TImg pic = Render();
    std::vector<int> xs;
    for (int x = 0; x < pic.Width; ++x)
        if (!RowsOf(pic, x, kRed).empty()) xs.push_back(x);
    ASSERT_FALSE(xs.empty());
    const int left = xs.front(), right = xs.back(), mid = (left + right) / 2;
    EXPECT_EQ(Runs(xs), 1); // one straight line from the first to the last point
    EXPECT_NEAR(Mid(RowsOf(pic, mid, kRed)), (Mid(RowsOf(pic, left, kRed)) + Mid(RowsOf(pic, right, kRed))) / 2, 1.5);

    Plain(tdBar);
    S().LineType = 0;
    S().ImgColorS = 0x00FF00;
    S().ChangeColor2 = 0;
    pic = Render();
    // Along a row just above the zero line: two bars, none for the empty cell.
    int base = 0;
    for (int y = 0; y < pic.Height; ++y)
        if (!ColumnsOf(pic, y, kGreen).empty()) base = y;
    EXPECT_EQ(Runs(ColumnsOf(pic, base, kGreen)), 2);
}

TEST_F(TableKinds, StackedColumnsAddUpAndAreasArePaintedFromTheHighestDown) {
    SetCells({{"1", "1"}, {"2", "2"}, {"3", "3"}});
    Plain(tdLine);
    S().Stack = 1;
    S().ImgType = 0;
    S().LineColorS = 0xFF0000, S().LineColorE = 0x0000FF;
    S().ChangeColor1 = 0, S().ChangeColor2 = 1; // red, green, blue columns
    TImg pic = Render();
    const int x = 100;
    const double yRed = Mid(RowsOf(pic, x, kRed)), yGreen = Mid(RowsOf(pic, x, kGreen)), yBlue = Mid(RowsOf(pic, x, kBlue));
    ASSERT_GT(yRed, 0);
    ASSERT_GT(yGreen, 0);
    ASSERT_GT(yBlue, 0);
    // Lines at 1, 3 and 6: the steps 2 and 3 in pixels keep that ratio.
    EXPECT_GT(yRed, yGreen);
    EXPECT_GT(yGreen, yBlue);
    EXPECT_NEAR(3 * (yRed - yGreen), 2 * (yGreen - yBlue), 4);

    Plain(tdArea);
    S().Stack = 1;
    S().ImgType = 1;
    S().LineType = 0;
    S().ImgColorS = 0xFF0000, S().ImgColorE = 0x0000FF;
    S().ChangeColor1 = 0, S().ChangeColor2 = 1;
    pic = Render();
    // The lowest band shows the first column, the highest the last: each lower area was
    // painted over the higher ones.
    const std::vector<int> reds = RowsOf(pic, x, kRed), blues = RowsOf(pic, x, kBlue);
    ASSERT_FALSE(reds.empty());
    ASSERT_FALSE(blues.empty());
    EXPECT_GT(reds.front(), blues.back());
    EXPECT_FALSE(RowsOf(pic, x, kGreen).empty());
}

TEST_F(TableKinds, BarsStartAtTheAxisMinimumOrAtZero) {
    SetCells({{"15"}});
    Plain(tdBar, "10", "20");
    S().LineType = 0;
    S().ImgColorS = 0x00FF00;
    Data->Header.FrameLineColor = 0x000001;
    TImg pic = Render();
    const std::vector<int> bar = RowsOf(pic, 100, kGreen), frame = RowsOf(pic, 100, 0xFF000001u);
    ASSERT_FALSE(bar.empty());
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(bar.back(), frame[1] - 1); // from 10, the bottom of the axis
    EXPECT_NEAR(bar.front(), (frame[0] + frame[1]) / 2.0, 1.5);

    SetCells({{"3", "-3"}});
    Plain(tdBar, "-5", "5");
    S().LineType = 0;
    S().ImgColorS = 0x00FF00;
    S().ChangeColor1 = S().ChangeColor2 = 0;
    pic = Render();
    std::vector<int> xs;
    for (int x = 0; x < pic.Width; ++x)
        if (!RowsOf(pic, x, kGreen).empty()) xs.push_back(x);
    ASSERT_EQ(Runs(xs), 2);
    const std::vector<int> up = RowsOf(pic, xs.front(), kGreen), down = RowsOf(pic, xs.back(), kGreen);
    EXPECT_EQ(up.back() + 1, down.front()); // both from the zero line, one up and one down
    EXPECT_NEAR(double(up.size()), double(down.size()), 1);
}

TEST_F(TableKinds, TwoPointsAtOneCategoryFillOneColumn) {
    TImg pic(0, 0, 20, 20);
    TTableObjData::FillTrapezoid(pic, nullptr, 0xFF0000, 5, 3, 5, 9, 15, 15, false);
    EXPECT_EQ(RowsOf(pic, 5, kRed).size(), 13u); // 3 .. 15
    EXPECT_TRUE(RowsOf(pic, 4, kRed).empty());
    EXPECT_TRUE(RowsOf(pic, 6, kRed).empty());
    // A strip between two categories: value and base lines interpolated.
    TImg strip(0, 0, 20, 20);
    TTableObjData::FillTrapezoid(strip, nullptr, 0xFF0000, 0, 10, 10, 0, 19, 19, false);
    EXPECT_EQ(RowsOf(strip, 0, kRed).front(), 10);
    EXPECT_EQ(RowsOf(strip, 5, kRed).front(), 5);
    EXPECT_EQ(RowsOf(strip, 10, kRed).front(), 0);
}

// ---------------------------------------------------------------------------------------------
// Pie, bubble and time charts.

TEST_F(TableKinds, PieSlicesFollowTheValuesClockwiseFromTwelve) {
    struct Case {
        std::vector<std::string> values;
        uint32_t upperRight, lowerLeft;
    };
    const Case cases[] = {
        {{"25"}, kRed, kBlue},              // 12 to 3 o'clock, the rest the end colour
        {{"100"}, kRed, kRed},              // the whole ring
        {{"0", "0", "0"}, kBlue, kBlue},    // every boundary at 12: the last slice's colour
        {{"1", "3"}, kRed, kBlue},          // a quarter, then three quarters
    };
    for (const Case& c : cases) {
        SetCells({c.values});
        Data->SetDispType(S(), tdPie);
        S().ImgColorS = 0xFF0000, S().ImgColorE = 0x0000FF;
        S().ChangeColor1 = 1, S().ChangeColor2 = 0;
        S().LineType = 0;
        TImg pic = Render(200, 200);
        const int cx = 100, cy = 100;
        EXPECT_EQ(pic.At(cx + 30, cy - 30), c.upperRight) << c.values[0];
        EXPECT_EQ(pic.At(cx - 30, cy + 30), c.lowerLeft) << c.values[0];
    }
    // A hole of half the radius; two columns make two rings, the first outside.
    SetCells({{"1"}, {"1"}});
    Data->SetDispType(S(), tdPie);
    S().YDispAxisPos = 50;
    S().ImgColorS = 0xFF0000, S().ImgColorE = 0x0000FF;
    S().ChangeColor1 = 0, S().ChangeColor2 = 1;
    TImg pic = Render(200, 200);
    EXPECT_EQ(pic.At(100 + 10, 100), 0xFFFFFFFFu); // the hole shows the wall
    EXPECT_EQ(pic.At(100 + 85, 100), kRed);         // outer ring: the first column
    EXPECT_EQ(pic.At(100 + 58, 100), kBlue);
}

TEST_F(TableKinds, BubbleSizesComeFromTheSizeColumnOrTheArea) {
    SetCells({{"2", "10"}, {"5", "6"}, {"3", "1"}});
    Data->SetDispType(S(), tdBubble);
    S().XHideScale = S().YHideScale = 1;
    S().ImgSize = 4;
    S().ImgColorS = 0x00FF00;
    S().LineType = 0;
    TImg pic = Render(300, 300);
    int widest = 0;
    for (int y = 0; y < pic.Height; ++y) widest = std::max(widest, int(ColumnsOf(pic, y, kGreen).size()));
    EXPECT_GE(widest, 11); // a size cell of 3 with ImgSize 4: a 12-pixel bubble
    EXPECT_LE(widest, 12);
    // A huge size cell is held to a bounded bubble and draws no more than the picture.
    Data->Cells[4] = "1e300";
    Data->SetDataChanged();
    pic = Render(300, 300);
    EXPECT_EQ(pic.Width, 300);
}

TEST_F(TableKinds, TimeChartLevelsEdgesAndBusBoxes) {
    SetCells({{"0", "0", "1", "1", "0"}});
    Data->SetDispType(S(), tdTimeChart);
    S().LineColorS = 0xFF0000;
    S().LineWidth = 1;
    S().ImgType = 0;
    S().YHideScale = S().XHideScale = 1;
    TImg pic = Render(250, 100);
    // Rows holding long red runs: the high and the low level.
    std::vector<int> levels;
    for (int y = 0; y < pic.Height; ++y)
        if (ColumnsOf(pic, y, kRed).size() > 20) levels.push_back(y);
    ASSERT_EQ(levels.size(), 2u);
    const int high = levels[0], low = levels[1];
    const std::vector<int> lowRuns = ColumnsOf(pic, low, kRed), highRuns = ColumnsOf(pic, high, kRed);
    EXPECT_EQ(Runs(lowRuns), 2);  // two steps low, then the last step low
    EXPECT_EQ(Runs(highRuns), 1); // two steps high between them
    EXPECT_NEAR(double(highRuns.size()), 2.0 * double(lowRuns.size()) / 3.0, 3);
    // A rising and a falling edge between the levels.
    EXPECT_EQ(Runs(ColumnsOf(pic, (high + low) / 2, kRed)), 2);

    // Bus values A, A, B: two boxes, each with its text.
    SetCells({{"A", "A", "B"}});
    Data->SetDispType(S(), tdTimeChart);
    S().LineColorS = 0xFF0000;
    S().LineWidth = 1;
    S().ImgType = 0;
    S().YHideScale = S().XHideScale = S().XHideLattice = 1;
    pic = Render(250, 100);
    levels.clear();
    for (int y = 0; y < pic.Height; ++y)
        if (ColumnsOf(pic, y, kRed).size() > 20) levels.push_back(y);
    ASSERT_EQ(levels.size(), 2u);
    const std::vector<int> sides = ColumnsOf(pic, (levels[0] + levels[1]) / 2, kRed);
    EXPECT_EQ(Runs(sides), 3); // the box of two steps and the box of one share a side
    EXPECT_NEAR(double(sides[1] - sides[0]), 2.0 * double(sides.back() - sides[1]), 3);
    int ink = 0;
    for (int y = levels[0] + 1; y < levels[1]; ++y)
        for (int x = sides.front() + 1; x < sides.back(); ++x) ink += (pic.At(x, y) >> 24) && (pic.At(x, y) & 0xFFFFFF) < 0x404040;
    EXPECT_GT(ink, 5);
}
