// The render of table-graph parts: the cached picture and its faults, the plot rectangle and the
// margin refit, the drawing primitives (dashes, gradients, colour steps, pages, the series line)
// and the value and category ranges of the axes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/ObjTransform.h"
#include "model/ScriptEngine.h"
#include "parts/tablegraph/TableDraw.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

// A picture centred on the part, as the render makes it.
TImg Picture(int w, int h) {
    return TImg(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
}

// The bounding box (buffer coordinates, exclusive) of the pixels with alpha.
TRect OpaqueBox(const TImg& img) {
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            if (img.At(x, y) >> 24) {
                r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

void SetCells(TTableObjData& d, const std::vector<std::vector<std::string>>& columns) {
    d.SetSize(int32_t(columns.size()), int32_t(columns[0].size()));
    for (size_t c = 0; c < columns.size(); ++c)
        for (size_t r = 0; r < columns[c].size(); ++r) d.Cells[r + c * size_t(d.RowCount)] = columns[c][r];
}

class TableRender : public TableDrawPart {
  protected:
    // Renders the part through the kind's draw entry into a transparent target of its size.
    TImg RenderPart() { return TableDrawPart::RenderPart(Part->Width, Part->Height); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Plot rectangle, refit, cache and faults.

TEST_F(TableRender, DefaultTableFillsThePlotRectangleAndTheRefitSettlesInOneRedraw) {
    TObj::SetSize(Part, 200, 100);
    TImg pic = Picture(200, 100);
    Data->Draw(pic, Data->Header, Data->Series);
    // Margins from the drawn area: left ((0 + 100 - 100) 200 + 200) / 200 + 1 = 2, right 1,
    // top 2, bottom 0; the second draw finds the same margins.
    EXPECT_EQ(Data->PlotMargin[0], 2);
    EXPECT_EQ(Data->PlotMargin[1], 1);
    EXPECT_EQ(Data->PlotMargin[2], 2);
    EXPECT_EQ(Data->PlotMargin[3], 0);
    EXPECT_EQ(TTableObjData::RefitDepth, 0);
    // Plot: left -100 + (200 x 2 + 100) / 200 = -98, top -50 + 1, right 100 - (1 + 1),
    // bottom 50 - (0 + 1). The white wall fills it; the frame closes it on the far edges.
    const TRect box = OpaqueBox(pic);
    EXPECT_EQ(box.Left, 2);
    EXPECT_EQ(box.Top, 1);
    EXPECT_EQ(box.Right, 199);
    EXPECT_EQ(box.Bottom, 100);
    EXPECT_EQ(pic.At(50, 30), 0xFFFFFFFFu);
    EXPECT_EQ(pic.At(2, 30), 0xFF000000u); // the frame's left edge
    EXPECT_FALSE(Data->RenderDirty);
}

TEST_F(TableRender, ARenderIsCachedUntilTheModelChanges) {
    TObj::SetSize(Part, 64, 40);
    TImg first = RenderPart();
    TVFile cache(Root->Container, "Doc/T!1");
    ASSERT_EQ(cache.Size(), 64 * 40 * 4);
    // A cached picture is read back: a changed cell alone does not show without the dirty mark.
    Data->Cells[0] = "changed";
    Data->Series[0]->WallColor1 = 0x00FF00;
    TImg again = RenderPart();
    EXPECT_EQ(again.At(30, 20), first.At(30, 20));
    Data->SetDataChanged();
    TImg redrawn = RenderPart();
    EXPECT_EQ(redrawn.At(30, 20), 0xFF00FF00u);
    // Opacity 0 touches nothing.
    Data->RenderDirty = true;
    TKindDrawArgs a;
    a.Opacity = 0;
    Data->Draw(a);
    EXPECT_TRUE(Data->RenderDirty);
}

TEST_F(TableRender, AZeroHeightTableShowsGreyWithItsRunTimeErrorUntilTheNextChange) {
    TObj::SetSize(Part, 40, 30);
    std::fill(Data->RowHeights.begin(), Data->RowHeights.end(), 0);
    TImg pic = RenderPart();
    ASSERT_EQ(Engine.Texts.size(), 1u);
    EXPECT_EQ(Engine.Texts[0], "ﾗﾝﾀｲﾑｴﾗｰ 表ｸﾞﾗﾌ ｾﾞﾛ除算ｴﾗｰ");
    EXPECT_EQ(Engine.Kinds[0], 4);
    EXPECT_EQ(pic.At(0, 0), 0xFF808080u);
    EXPECT_EQ(pic.At(39, 29), 0xFF808080u);
    EXPECT_EQ(TTableObjData::RefitDepth, 0);
    // Without a change the grey picture stays and nothing more is reported.
    RenderPart();
    EXPECT_EQ(Engine.Texts.size(), 1u);
    // A change of the model draws normally again.
    Data->RowHeights.assign(size_t(Data->RowCount), 16);
    Data->SetDataChanged();
    TImg fixed = RenderPart();
    EXPECT_EQ(Engine.Texts.size(), 1u);
    EXPECT_NE(fixed.At(20, 15), 0xFF808080u);
}

TEST_F(TableRender, SeriesAreaFollowsThePercentagesAndEmptyWindowsOnlyPlaceIt) {
    const TRect plot{-50, -40, 50, 40};
    TableGraphSeries s = S();
    s.XDispSPos = 10, s.XDispEPos = 60, s.YDispSPos = 25, s.YDispEPos = 0;
    const TRect a = TTableObjData::SeriesArea(s, plot);
    EXPECT_EQ(a.Left, -50 + (10 * 100 + 50) / 100);
    EXPECT_EQ(a.Right, 50 - (100 * 40 + 50) / 100);
    EXPECT_EQ(a.Top, -40 + (25 * 80 + 50) / 100);
    EXPECT_EQ(a.Bottom, 40);
    // A filter column whose cells are all 0 or empty: the area is placed, nothing is drawn.
    SetCells(*Data, {{"1", "2"}, {"0", ""}});
    Data->SetDispType(S(), tdLine);
    S().SelectCol = 2;
    S().ColE = 1;
    TObj::SetSize(Part, 120, 80);
    TImg pic = Picture(120, 80);
    Data->Draw(pic, Data->Header, Data->Series);
    EXPECT_FALSE(RectEmpty(Data->DrawnBounds));
    EXPECT_EQ(OpaqueBox(pic).Left, INT32_MAX); // no wall, axis or line
    // A row window that ends before it starts skips the series, area and all.
    S().SelectCol = 0;
    S().Rows = 2;
    S().RowE = 1;
    Data->Draw(pic, Data->Header, Data->Series);
    EXPECT_TRUE(RectEmpty(Data->DrawnBounds));
}

TEST_F(TableRender, RowWindowsScrollWithThePage) {
    SetCells(*Data, {{"a", "b", "c", "d", "e"}});
    S().Rows = 0;
    S().RowE = 2; // two rows shown
    int32_t first, last;
    Data->RowWindow(S(), first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    Part->PagePos = 1;
    Data->RowWindow(S(), first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    Part->PagePos = 2;
    Data->RowWindow(S(), first, last); // the last window is cut at the last row
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 4);
    Part->PagePos = 0.5;
    Data->RowWindow(S(), first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
}

TEST_F(TableRender, LabelsLeftOfThePlotAreBroughtInsideByTheRefit) {
    SetCells(*Data, {{"100000", "250000", "50000"}});
    Data->SetDispType(S(), tdLine);
    TObj::SetSize(Part, 240, 160);
    TImg pic = RenderPart();
    // The value labels stand left of the axis: the refit moved the plot right until they fit.
    EXPECT_GT(Data->PlotMargin[0], 10);
    EXPECT_GE(Data->DrawnBounds.Left, pic.Rect.Left);
    EXPECT_EQ(TTableObjData::RefitDepth, 0);
    // Some text pixel lies in the left margin.
    bool ink = false;
    const int margin = (240 * Data->PlotMargin[0] + 100) / 200;
    for (int y = 0; y < 160 && !ink; ++y)
        for (int x = 0; x < margin - 4 && !ink; ++x) ink = (pic.At(x, y) >> 24) != 0;
    EXPECT_TRUE(ink);
}

// ---------------------------------------------------------------------------------------------
// Primitives.

TEST_F(TableRender, DashPatternsAreCountedFromEachLinesFirstEnd) {
    struct Case {
        int type;
        std::string pattern; // pixels 0..24 of a 25-pixel line
    };
    const Case cases[] = {
        {1, "#########################"},
        {2, "########..########..#####"},
        {3, "##..##..##..##..##..##..#"},
        {4, "################...###..."},
        {5, "################...###..."},
        {6, "#########################"},
    };
    for (const Case& c : cases) {
        TImg pic(0, 0, 30, 5);
        TTableObjData::DrawStyledLine(pic, 24, 2, 0, 2, 1, c.type, 0x123456); // ends in either order
        std::string got;
        for (int x = 0; x < 25; ++x) got += pic.At(x, 2) == 0xFF123456u ? '#' : '.';
        EXPECT_EQ(got, c.pattern) << "type " << c.type;
        EXPECT_EQ(pic.At(25, 2), 0u);
        EXPECT_EQ(pic.At(3, 1), 0u);
    }
    // Type 0 draws nothing; a width of 3 covers one pixel either side; a vertical line.
    TImg pic(0, 0, 10, 40);
    TTableObjData::DrawStyledLine(pic, 5, 0, 5, 39, 1, 0, 0xFF);
    EXPECT_EQ(OpaqueBox(pic).Left, INT32_MAX);
    TTableObjData::DrawStyledLine(pic, 5, 0, 5, 39, 3, 4, 0xFF);
    EXPECT_EQ(pic.At(4, 0), 0xFF0000FFu);
    EXPECT_EQ(pic.At(6, 15), 0xFF0000FFu);
    EXPECT_EQ(pic.At(7, 15), 0u);
    EXPECT_EQ(pic.At(5, 16), 0u);            // off after 16 on
    EXPECT_EQ(pic.At(5, 27), 0xFF0000FFu);  // the next period
}

TEST_F(TableRender, ADottedSeriesLineRunsOnAcrossItsJoints) {
    TImg pic(0, 0, 30, 10);
    Data->SetDispType(S(), tdLine);
    S().LineType = 3;
    S().LineWidth = 1;
    S().LineColorS = 0x00FF00;
    Data->DrawChangeColor1 = Data->DrawChangeColor2 = false;
    Data->DrawSeriesLine(pic, {{0, 5}, {9, 5}, {21, 5}}, S(), 0);
    for (int x = 0; x <= 21; ++x) EXPECT_EQ(pic.At(x, 5) == 0xFF00FF00u, x % 4 < 2) << x;
    EXPECT_EQ(pic.At(5, 4), 0u); // one pixel wide
    // A sloped wide solid line: a full core and blended edges.
    TImg wide(0, 0, 40, 40);
    S().LineType = 1;
    S().LineWidth = 3;
    Data->DrawSeriesLine(wide, {{5, 5}, {35, 20}}, S(), 0);
    EXPECT_EQ(wide.At(20, 12), 0xFF00FF00u);
    int partial = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) partial += (wide.At(x, y) >> 24) > 0 && (wide.At(x, y) >> 24) < 255;
    EXPECT_GT(partial, 10);
    EXPECT_EQ(wide.At(20, 25), 0u);
}

TEST_F(TableRender, BlendColorStepInterpolatesHueSaturationAndValue) {
    EXPECT_EQ(TTableObjData::BlendColorStep(0xFF0000, 0x0000FF, 1, 3), 0xFF00FF00u); // red to blue via green
    EXPECT_EQ(TTableObjData::BlendColorStep(0x123456, 0x0000FF, 0, 3), 0xFF123456u); // step 0 exactly
    EXPECT_EQ(TTableObjData::BlendColorStep(0xFF0000, 0x0000FF, 2, 3), 0xFF0000FFu);
    EXPECT_EQ(TTableObjData::BlendColorStep(0xFF0000, 0x0000FF, 5, 1), 0xFFFF0000u); // one step: t = 0
    // Beyond the last step the hue is extrapolated and held in its range.
    EXPECT_EQ(TTableObjData::BlendColorStep(0xFF0000, 0x00FF00, 4, 3), 0xFF0000FFu);
}

TEST_F(TableRender, GradientsWeighEachChannelBySixteenBits) {
    TObj::SetSize(Part, 256, 256);
    Data->Header.BackColor1 = 0x000000;
    Data->Header.BackColor2 = 0xFF8040;
    struct Case {
        int type, x, y;
        uint32_t weight; // of colour 2, in 1/65536
    };
    const Case cases[] = {
        {2, 7, 128, 32768}, {2, 0, 255, 65280}, {3, 64, 9, 16384}, {4, 128, 128, 32768},
        {4, 255, 0, 32640}, {5, 255, 0, 0},     {5, 0, 255, 65280},
    };
    for (const Case& c : cases) {
        Data->Header.BackType = int8_t(c.type);
        TImg pic = Picture(256, 256);
        Data->PaintBackground(pic, Data->Header);
        const uint32_t w = c.weight;
        const uint32_t want = 0xFF000000u | ((0xFF * w) >> 16) << 16 | ((0x80 * w) >> 16) << 8 | ((0x40 * w) >> 16);
        EXPECT_EQ(pic.At(c.x, c.y), want) << "type " << c.type << " at " << c.x << "," << c.y;
    }
    // A one-pixel-high wall gradient fills one row in colour 1.
    TImg pic = Picture(20, 20);
    S().WallType = 2;
    S().WallColor1 = 0x336699;
    Data->DrawWall(pic, Data->Header, S(), TRect{-5, 0, 5, 1});
    EXPECT_EQ(pic.At(10, 10), 0xFF336699u);
    EXPECT_EQ(pic.At(10, 11), 0u);
    EXPECT_EQ(pic.At(10, 9), 0u);
}

TEST_F(TableRender, AChildPictureBackgroundWithoutTheChildLeavesThePictureTransparent) {
    Data->Header.BackType = 6;
    Data->Header.BackName.Set("nothing");
    TImg pic = Picture(30, 20);
    Data->PaintBackground(pic, Data->Header);
    EXPECT_EQ(OpaqueBox(pic).Left, INT32_MAX);
    // With the child (here a table of its own), its picture is stretched over the picture.
    TObj* back = new TObj(Part, "back", okTable);
    TObj::SetSize(back, 60, 40);
    Data->Header.BackName.Set("back");
    Data->PaintBackground(pic, Data->Header);
    // The child's white wall and black lines, at half its size, cover the picture.
    int white = 0, opaque = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) white += pic.At(x, y) == 0xFFFFFFFFu, opaque += (pic.At(x, y) >> 24) == 255;
    EXPECT_GT(white, 150);
    EXPECT_GT(opaque, 500);
}

TEST_F(TableRender, ThePartDrawsThroughTheModelsDrawEntry) {
    TObj::SetSize(Part, 100, 60);
    TImg view(-100, -100, 100, 100);
    TObj::Draw(Root.get(), Root.get(), &view, -1, 1.0, 1.0, false);
    const TRect box = OpaqueBox(view);
    EXPECT_GE(box.Left, 100 - 50);
    EXPECT_LE(box.Right, 100 + 50);
    EXPECT_EQ(view.At(120, 100), 0xFFFFFFFFu); // inside the table's wall
    EXPECT_EQ(view.At(10, 10), 0u);
}

TEST_F(TableRender, ColoursAndMarkerPagesStepAlongPointsAndColumns) {
    SetCells(*Data, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    Data->SetDispType(S(), tdLine);
    TableGraphSeries& s = S();
    s.LineColorS = 0xFF0000, s.LineColorE = 0x0000FF;
    Data->SetDrawState(s);
    Data->RowWindow(s, Data->DrawFirstRow, Data->DrawLastRow);
    Data->DrawChangeColor1 = Data->DrawChangeColor2 = false;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Data->LineColorAt(s, 2, k), 0xFFFF0000u);
    Data->DrawChangeColor2 = true;
    EXPECT_EQ(Data->LineColorAt(s, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(Data->LineColorAt(s, 2, 0), 0xFF0000FFu); // the last column has the end colour
    Data->DrawChangeColor2 = false;
    Data->DrawChangeColor1 = true;
    EXPECT_EQ(Data->LineColorAt(s, 0, 2), 0xFF0000FFu); // the last row
    // A marker part of three pages at page 0 shows pages 0, 1, 2, 0, 1 at successive points.
    TObj* marker = new TObj(Part, "m", okGroup);
    while (TObj::PageCount(marker) < 3) TObj::InsertPage(marker, TObj::PageCount(marker), "p", nullptr, 0, 0, false);
    ASSERT_EQ(TObj::PageCount(marker), 3);
    const double want[] = {0, 1, 2, 0, 1};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Data->MarkerPageAt(s, marker, 0, k), want[k]) << k;
    // With both flags the column adds rows x column.
    Data->DrawChangeColor2 = true;
    EXPECT_EQ(Data->MarkerPageAt(s, marker, 1, 0), 0.0); // 3 rows: page (0 + 3) mod 3
    EXPECT_EQ(Data->MarkerPageAt(s, marker, 1, 1), 1.0);
    // Cells read as their leading numbers; outside the grid as 0.
    Data->Cells[0] = " -2.5e1xyz";
    EXPECT_EQ(Data->CellValue(0, 0), -25.0);
    EXPECT_EQ(Data->CellValue(5, 0), 0.0);
    EXPECT_EQ(Data->CellValue(0, -1), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Ranges and axes.

TEST_F(TableRender, ValueRangesStepsAndSnapping) {
    struct Case {
        std::vector<std::string> values;
        const char *ymin, *ymax, *yinc;
        double min, max, inc;
    };
    const Case cases[] = {
        {{"3", "8", "5"}, "", "", "", 0, 10, 2},        // 8.25 before snapping, step 2.0625 cut to 2
        {{"-4", "6"}, "", "", "", -6, 8, 2},             // -4.5 .. 6.5, snapped outwards
        {{"3", "8"}, "10", "0", "", 10, 0, -2},          // reversed: the step is negative
        {{"3", "8"}, "0", "10", "0.001", 0, 10, 0.1},    // at most 100 steps
        {{"0", "0", ""}, "", "", "", 0, 1, 1},           // all zero
        {{"3", "8"}, "", "", "5", 0, 8.25, 5},           // a set step is not snapped to
    };
    for (const Case& c : cases) {
        SetCells(*Data, {c.values});
        Data->SetDispType(S(), tdLine);
        S().YMin.Set(c.ymin), S().YMax.Set(c.ymax), S().YInc.Set(c.yinc);
        Data->ComputeRanges(Data->Header, S(), 148, 148); // R = 148 / 37 = 4
        EXPECT_NEAR(Data->RangeYMin, c.min, 1e-9) << c.values[0] << " " << c.ymin;
        EXPECT_NEAR(Data->RangeYMax, c.max, 1e-9) << c.values[0] << " " << c.ymin;
        EXPECT_NEAR(Data->RangeYInc, c.inc, 1e-9) << c.values[0] << " " << c.ymin;
    }
    // The category axis spans the rows; a time chart one more.
    SetCells(*Data, {{"1", "2", "3", "4", "5"}});
    Data->SetDispType(S(), tdLine);
    Data->ComputeRanges(Data->Header, S(), 37, 100);
    EXPECT_EQ(Data->RangeXMin, 0);
    EXPECT_EQ(Data->RangeXMax, 4);
    EXPECT_EQ(Data->RangeXInc, 4); // one label fits in 37 pixels
    Data->SetDispType(S(), tdTimeChart);
    Data->ComputeRanges(Data->Header, S(), 400, 100);
    EXPECT_EQ(Data->RangeXMax, 5);
    EXPECT_EQ(Data->RangeXInc, 1);
    // Stacked: the largest row sum from 0.
    SetCells(*Data, {{"1", "2"}, {"2", "5"}, {"3", "1"}});
    Data->SetDispType(S(), tdBar);
    S().Stack = 1;
    S().YMin.Clear(), S().YMax.Clear(), S().YInc.Clear();
    Data->ComputeRanges(Data->Header, S(), 148, 148);
    EXPECT_EQ(Data->RangeYMin, 0);
    EXPECT_NEAR(Data->RangeYMax, 10, 1e-9); // sums 6 and 8: 8.4, step 2.1 cut to 2, snapped to 10
}

TEST_F(TableRender, AutomaticScaleFormatsFollowTheStep) {
    const std::pair<double, const char*> cases[] = {
        {2, "0"}, {100000, "0"}, {1e6, "0.00E00"}, {0.5, "0.0"}, {0.01, "0.00"}, {0.002, "0.000"},
        {1e-6, "0.000000"}, {1e-7, "0.00E00"}, {-0.25, "0.0"},
    };
    for (const auto& [step, fmt] : cases) EXPECT_EQ(TTableObjData::AutoScaleFormat(step), fmt) << step;
}

TEST_F(TableRender, RowLabelsComeFromTheLabelColumnOrTheRowNumber) {
    SetCells(*Data, {{"a", "b"}, {"1", "2"}});
    EXPECT_EQ(Data->RowLabel(0, 1), "b");
    EXPECT_EQ(Data->RowLabel(-1, 1), "1");
    EXPECT_EQ(Data->RowLabel(0, 2), "");
    EXPECT_EQ(Data->RowLabel(0, -1), "");
}
