// Table-graph parts: named properties, the display-kind styles, the grid size and the services
// the model and the run engine call.
#include <functional>
#include <stdexcept>

#include "TableFixture.h"
#include "model/Convert.h"

namespace {

// Every keyword sets the field the table names, with its value kind.
TEST_F(TablePart, EveryKeywordSetsItsField) {
    TableGraphHeader& h = Data->Header;
    TableGraphSeries& s = *Data->Series[0];
    struct Case {
        const char* name;
        const char* value;
        std::function<int64_t()> field;
        int64_t want;
    } cases[] = {
        {"axislinecolor", "0x123456", [&] { return h.AxisLineColor; }, 0x123456},
        {"AxisLineType", "258", [&] { return h.AxisLineType; }, 2}, // the low byte
        {"axislinewidth", "3", [&] { return h.AxisLineWidth; }, 3},
        {"backcolor1", "5", [&] { return h.BackColor1; }, 5},
        {"backcolor2", "6", [&] { return h.BackColor2; }, 6},
        {"backtype", "7", [&] { return h.BackType; }, 7},
        {"bold", "-2", [&] { return h.Bold; }, 1},
        {"bottomoff", "9.9", [&] { return h.BottomOff; }, 9},
        {"changecolor1", "1", [&] { return s.ChangeColor1; }, 1},
        {"changecolor2", "0", [&] { return s.ChangeColor2; }, 0},
        {"cole", "4", [&] { return s.ColE; }, 5},
        {"ColE", "-5", [&] { return s.ColE; }, 0},
        {"colname", "0", [&] { return s.ColName; }, 1},
        {"colname", "-7", [&] { return s.ColName; }, 0}, // below 0: none
        {"cols", "-2", [&] { return s.Cols; }, 0},
        {"fontcolor", "255", [&] { return h.FontColor; }, 255},
        {"FONTSIZE", "20", [&] { return h.FontSize; }, 20},
        {"framelinecolor", "1", [&] { return h.FrameLineColor; }, 1},
        {"framelinetype", "2", [&] { return h.FrameLineType; }, 2},
        {"framelinewidth", "3", [&] { return h.FrameLineWidth; }, 3},
        {"hlinecolor", "4", [&] { return h.HLineColor; }, 4},
        {"hlinetype", "5", [&] { return h.HLineType; }, 5},
        {"hlinewidth", "6", [&] { return h.HLineWidth; }, 6},
        {"horzdisp", "1", [&] { return s.HorzDisp; }, 1},
        {"hsublinecount", "7", [&] { return h.HSubLineCount; }, 7},
        {"imgcolore", "8", [&] { return s.ImgColorE; }, 8},
        {"imgcolors", "9", [&] { return s.ImgColorS; }, 9},
        {"imgsize", "10", [&] { return s.ImgSize; }, 10},
        {"imgtype", "2", [&] { return s.ImgType; }, 2},
        {"inputenablemode", "0", [&] { return s.InputEnableMode; }, 0},
        {"italic", "1", [&] { return h.Italic; }, 1},
        {"leftoff", "11", [&] { return h.LeftOff; }, 11},
        {"linecolore", "12", [&] { return s.LineColorE; }, 12},
        {"linecolors", "13", [&] { return s.LineColorS; }, 13},
        {"linetype", "3", [&] { return s.LineType; }, 3},
        {"linewidth", "14", [&] { return s.LineWidth; }, 14},
        {"rightoff", "15", [&] { return h.RightOff; }, 15},
        {"rowe", "4", [&] { return s.RowE; }, 5},
        {"rowe", "-5", [&] { return s.RowE; }, 0},
        {"rows", "3", [&] { return s.Rows; }, 3},
        {"selectcol", "2", [&] { return s.SelectCol; }, 3},
        {"selectcol", "-3", [&] { return s.SelectCol; }, 0},
        {"stack", "1", [&] { return s.Stack; }, 1},
        {"sublinecolor", "16", [&] { return h.SubLineColor; }, 16},
        {"sublinetype", "4", [&] { return h.SubLineType; }, 4},
        {"sublinewidth", "5", [&] { return h.SubLineWidth; }, 5},
        {"topoff", "17", [&] { return h.TopOff; }, 17},
        {"vlinecolor", "18", [&] { return h.VLineColor; }, 18},
        {"vlinetype", "2", [&] { return h.VLineType; }, 2},
        {"vlinewidth", "3", [&] { return h.VLineWidth; }, 3},
        {"vsublinecount", "4", [&] { return h.VSubLineCount; }, 4},
        {"wallcolor1", "19", [&] { return s.WallColor1; }, 19},
        {"wallcolor2", "20", [&] { return s.WallColor2; }, 20},
        {"walltype", "6", [&] { return s.WallType; }, 6},
        {"xdispaxispos", "21", [&] { return s.XDispAxisPos; }, 21},
        {"xdispepos", "90", [&] { return s.XDispEPos; }, 90},
        {"xdispspos", "10", [&] { return s.XDispSPos; }, 10},
        {"xhidelattice", "1", [&] { return s.XHideLattice; }, 1},
        {"xhidescale", "1", [&] { return s.XHideScale; }, 1},
        {"xinnerscale", "1", [&] { return s.XInnerScale; }, 1},
        {"xscalealign", "3", [&] { return s.XScaleAlign; }, 3},
        {"xtitlesize", "200", [&] { return s.XTitleSize; }, -56}, // a signed byte
        {"ydispaxispos", "1", [&] { return s.YDispAxisPos; }, 1},
        {"ydispepos", "80", [&] { return s.YDispEPos; }, 80},
        {"ydispspos", "5", [&] { return s.YDispSPos; }, 5},
        {"yhidelattice", "1", [&] { return s.YHideLattice; }, 1},
        {"yhidescale", "1", [&] { return s.YHideScale; }, 1},
        {"yinnerscale", "1", [&] { return s.YInnerScale; }, 1},
        {"yscalealign", "1", [&] { return s.YScaleAlign; }, 1},
        {"ytitlesize", "9", [&] { return s.YTitleSize; }, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Data->SetProperty(c.name, 0, c.value), 1) << c.name;
        EXPECT_EQ(c.field(), c.want) << c.name << " " << c.value;
    }
    struct TextCase {
        const char* name;
        std::function<std::string()> field;
    } texts[] = {
        {"backname", [&] { return h.BackName.Get(); }},   {"imgname", [&] { return s.ImgName.Get(); }},
        {"wallname", [&] { return s.WallName.Get(); }},   {"xinc", [&] { return s.XInc.Get(); }},
        {"xmax", [&] { return s.XMax.Get(); }},           {"xmin", [&] { return s.XMin.Get(); }},
        {"xscalefmt", [&] { return s.XScaleFmt.Get(); }}, {"xtitle", [&] { return s.XTitle.Get(); }},
        {"yinc", [&] { return s.YInc.Get(); }},           {"ymax", [&] { return s.YMax.Get(); }},
        {"ymin", [&] { return s.YMin.Get(); }},           {"yscalefmt", [&] { return s.YScaleFmt.Get(); }},
        {"ytitle", [&] { return s.YTitle.Get(); }},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(Data->SetProperty(c.name, -1, "値1"), 1) << c.name;
        EXPECT_EQ(c.field(), "値1") << c.name;
    }
    // Keyword lookup is the one table of the helper module: "loadfilename" is known and sets
    // nothing; the table's padding and other names are no keywords.
    EXPECT_EQ(Data->SetProperty("loadfilename", 0, "x"), 1);
    EXPECT_EQ(Data->SetProperty("nosuchthing", 0, "x"), 0);
    EXPECT_EQ(Data->SetProperty("z", 0, "x"), 0);
}

TEST_F(TablePart, TextsAreCutToTheirArraysAtWholeCharacters) {
    // 70 bytes: the first 64 are stored, without NUL.
    const std::string seventy(70, 'b');
    Data->SetProperty("backname", 0, seventy);
    EXPECT_EQ(std::string(Data->Header.BackName.Bytes, 64), std::string(64, 'b'));
    EXPECT_EQ(Data->Header.BackName.Get(), std::string(64, 'b'));
    // 31 one-byte characters and a double-byte one do not fit 32 bytes: the last is left out.
    Data->SetProperty("xmin", 0, std::string(31, '1') + "値");
    EXPECT_EQ(Data->Series[0]->XMin.Get(), std::string(31, '1'));
    // A character without a CP932 form is stored as "?".
    Data->SetProperty("xtitle", 0, "a😀b");
    EXPECT_EQ(Data->Series[0]->XTitle.Get(), "a?b");
}

TEST_F(TablePart, TargetsAndTheirCount) {
    // Three series: index -1 sets every one and counts them; a header property counts 1.
    Data->Series.push_back(std::make_unique<TableGraphSeries>());
    Data->Series.push_back(std::make_unique<TableGraphSeries>());
    EXPECT_EQ(Data->SetProperty("imgsize", -1, "7"), 3);
    for (const auto& s : Data->Series) EXPECT_EQ(s->ImgSize, 7);
    EXPECT_EQ(Data->SetProperty("imgsize", 2, "8"), 1);
    EXPECT_EQ(Data->Series[1]->ImgSize, 7);
    EXPECT_EQ(Data->Series[2]->ImgSize, 8);
    EXPECT_EQ(Data->SetProperty("fontsize", 9, "8"), 1); // header properties ignore the index
    // A series index outside the list is an error, and nothing changes.
    EXPECT_THROW(Data->SetProperty("imgsize", 3, "9"), std::out_of_range);
    EXPECT_THROW(Data->SetProperty("imgsize", -2, "9"), std::out_of_range);
    for (const auto& s : Data->Series) EXPECT_NE(s->ImgSize, 9);
    // Any change drops the live margins for the settings and asks for a new rendering.
    Data->PlotMargin[1] = 44;
    Data->RenderDirty = false;
    Data->SetProperty("rightoff", 0, "3");
    EXPECT_EQ(Data->PlotMargin[1], 3);
    EXPECT_TRUE(Data->RenderDirty);
    EXPECT_EQ(Recorder.changes, 0); // settings are no change of the cells
}

TEST_F(TablePart, DispTypeClampsAndAppliesItsStyle) {
    TableGraphSeries& s = *Data->Series[0];
    Data->SetProperty("disptype", 0, "9");
    EXPECT_EQ(s.DispType, 6);
    EXPECT_EQ(s.LineWidth, 2);
    EXPECT_EQ(s.ImgType, 0);
    EXPECT_EQ(s.ChangeColor2, 1);
    Data->SetProperty("DispType", 0, "-3");
    EXPECT_EQ(s.DispType, 0);
    EXPECT_EQ(s.ImgSize, 4);
    EXPECT_EQ(s.ChangeColor2, 0);
    // A line graph on a grid of one row and one column.
    Data->SetSize(1, 1);
    Data->SetProperty("disptype", 0, "1");
    EXPECT_EQ(s.ImgSize, 15);
    EXPECT_EQ(s.ChangeColor1, 1);
    EXPECT_EQ(s.LineColorE, 0u);
    Data->SetSize(3, 4);
    Data->SetProperty("disptype", 0, "1");
    EXPECT_EQ(s.ImgSize, 5);
    EXPECT_EQ(s.LineColorE, 0x0000FFu);
    // A bar graph scales inside along the axis its categories run on.
    Data->SetProperty("disptype", 0, "3");
    EXPECT_EQ(s.XInnerScale, 1);
    s.HorzDisp = 1;
    Data->SetProperty("disptype", 0, "2");
    EXPECT_EQ(s.YInnerScale, 0);
    EXPECT_EQ(s.XInnerScale, 1);
    s.XHideScale = s.YHideScale = 1;
    Data->SetProperty("disptype", 0, "0");
    EXPECT_EQ(s.XHideScale, 0);
    EXPECT_EQ(s.YHideScale, 0);
}

TEST_F(TablePart, GridSizeIsClampedAndEmptiesTheCellsOnARealChange) {
    struct Case {
        const char* name;
        const char* value;
        int32_t cols, rows;
    } cases[] = {
        {"colcount", "150", 100, 5}, {"rowcount", "1000", 100, 999}, {"rowcount", "0", 100, 1},
        {"colcount", "-4", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Data->SetProperty(c.name, 0, c.value), 1);
        EXPECT_EQ(Data->ColCount, c.cols) << c.name << c.value;
        EXPECT_EQ(Data->RowCount, c.rows) << c.name << c.value;
        EXPECT_EQ(Data->Cells.size(), size_t(c.cols) * size_t(c.rows));
        EXPECT_EQ(Data->ColWidths.size(), size_t(c.cols));
        EXPECT_EQ(Data->RowHeights.size(), size_t(c.rows));
    }
    // Added columns and rows take the size of the old last one.
    Data->ColWidths[0] = 90;
    Data->RowHeights[0] = 25;
    Data->SetSize(3, 2);
    EXPECT_EQ(Data->ColWidths, (std::vector<int32_t>{90, 90, 90}));
    EXPECT_EQ(Data->RowHeights, (std::vector<int32_t>{25, 25}));
    // The same size leaves the cells alone and reports nothing; a change empties all once.
    Data->Cells[1] = "kept";
    Recorder.changes = 0;
    Data->SetProperty("rowcount", 0, "2");
    EXPECT_EQ(Data->Cells[1], "kept");
    EXPECT_EQ(Recorder.changes, 0);
    Data->SetProperty("rowcount", 0, "3");
    EXPECT_EQ(Data->Cells, (std::vector<std::string>(9)));
    EXPECT_EQ(Recorder.changes, 1);
    EXPECT_EQ(Recorder.lastCode, 14);
}

TEST_F(TablePart, ScriptsSeeTheCellsColumnByColumn) {
    Data->SetSize(2, 3);
    Data->Cells[1] = "r1c0";
    Data->Cells[3] = "r0c1";
    int first = 0, second = 0;
    std::vector<std::string>* cells = Data->GetCells(first, second);
    ASSERT_EQ(cells, &Data->Cells);
    EXPECT_EQ(first, 2);  // @d[column][row]
    EXPECT_EQ(second, 3);
    EXPECT_EQ((*cells)[1 * second + 0], "r0c1");
    EXPECT_EQ(Data->Cell(1, 0), "r1c0");
    EXPECT_EQ(Data->Cell(5, 0), "");
}

TEST_F(TablePart, ScaleSizesKeepsSetSizesAtLeastOne) {
    TableGraphSeries& s = *Data->Series[0];
    struct Case {
        int32_t font;
        int8_t title;
        double factor;
        int32_t wantFont;
        int8_t wantTitle;
    } cases[] = {
        {1, 12, 0.5, 1, 6}, {0, 0, 0.5, 0, 0}, {12, 100, 3.0, 36, 127}, {5, -12, 0.5, 3, 1},
    };
    for (const Case& c : cases) {
        Data->Header.FontSize = c.font;
        s.XTitleSize = c.title;
        s.ImgSize = c.font;
        Data->ScaleSizes(c.factor);
        EXPECT_EQ(Data->Header.FontSize, c.wantFont) << c.font << " x " << c.factor;
        EXPECT_EQ(s.ImgSize, c.wantFont);
        EXPECT_EQ(s.XTitleSize, c.wantTitle) << int(c.title) << " x " << c.factor;
    }
}

TEST_F(TablePart, ImagePartsByName) {
    TableGraphSeries& s = *Data->Series[0];
    Data->SetProperty("backname", 0, "背景");
    EXPECT_FALSE(Data->UsesImageObj("背景")); // background type 0
    Data->SetProperty("backtype", 0, "6");
    EXPECT_TRUE(Data->UsesImageObj("背景"));
    EXPECT_FALSE(Data->UsesImageObj("背"));
    Data->SetProperty("imgname", 0, "mark");
    Data->SetProperty("imgtype", 0, "1");
    EXPECT_FALSE(Data->UsesImageObj("mark"));
    s.ImgType = 2;
    EXPECT_TRUE(Data->UsesImageObj("mark"));
    EXPECT_FALSE(Data->UsesImageObj("Mark"));
    Data->SetProperty("wallname", 0, "wall");
    s.WallType = 5;
    EXPECT_FALSE(Data->UsesImageObj("wall"));
    s.WallType = 6;
    EXPECT_TRUE(Data->UsesImageObj("wall"));
}

TEST_F(TablePart, RunTimeServices) {
    // The mouse (at the part's centre here) is over a cell while input is on, which it is by
    // default; finding it starts no drag.
    int handled = 0;
    EXPECT_TRUE(Data->HasInputSeries());
    EXPECT_NE(Data->GetProperty("rowatmouse", 0, handled), "-1");
    EXPECT_EQ(handled, 1);
    EXPECT_NE(Data->GetProperty("ColAtMouse", 0, handled), "-1");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(Data->GetProperty("fontsize", 0, handled), "");
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(Data->Dragging);
    // The board turns input off on every series; without an input series the cell under the
    // mouse is -1, handled.
    Data->SetProperty("InputEnableMode", -1, "0");
    EXPECT_FALSE(Data->HasInputSeries());
    EXPECT_EQ(Data->GetProperty("rowatmouse", 0, handled), "-1");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(Data->GetProperty("ColAtMouse", 0, handled), "-1");
    // The CSV import clears the range marks of table series only.
    Data->Series.push_back(std::make_unique<TableGraphSeries>());
    Data->Series[0]->LineType = 3;
    Data->Series[1]->DispType = tdLine;
    Data->Series[1]->LineType = 1;
    EXPECT_EQ(Data->ClearTableLineTypes(), 2);
    EXPECT_EQ(Data->Series[0]->LineType, 0);
    EXPECT_EQ(Data->Series[1]->LineType, 1);
}

TEST_F(TablePart, PageChangesRedrawSeriesThatShowAWindowOfRows) {
    Data->SetSize(2, 10);
    TableGraphSeries& s = *Data->Series[0];
    Data->LastPagePos = 0.0;
    Part->PagePos = 0.5;
    Data->RenderDirty = false;
    Data->OnPageChanged(); // the series spans the whole grid: nothing to do
    EXPECT_FALSE(Data->RenderDirty);
    s.RowE = 4; // rows 0..3: four rows, the window moves with the page
    Data->OnPageChanged();
    EXPECT_TRUE(Data->RenderDirty);
    Data->RenderDirty = false;
    Data->LastPagePos = 0.5;
    Data->OnPageChanged();
    EXPECT_FALSE(Data->RenderDirty);
}

} // namespace
