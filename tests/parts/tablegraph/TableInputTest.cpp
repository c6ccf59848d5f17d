// Run-time input of table-graph parts: which series and cell a press finds in each display kind,
// dragging values, arrow keys, Enter and typing, the one notification per operation, and the
// layouts without size that select nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/ObjTransform.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

constexpr int kBack = 0x08, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kDelete = 0x2E, kHome = 0x24,
              kF5 = 0x74, kEscape = 0x1B;
constexpr int kShift = 0x01, kCtrl = 0x04;

// The part is 201 x 101 without margins: the series area is (-100, -50)-(100, 50), 200 x 100
// pixels, in the part's own frame (y downwards).
class TableInput : public TablePart {
  protected:
    void SetUp() override {
        TablePart::SetUp();
        TObj::SetSize(Part, 201, 101);
    }
    TableGraphSeries& S(size_t i = 0) { return *Data->Series[i]; }
    void Grid(int cols, int rows) {
        Data->SetSize(cols, rows);
        Recorder.changes = 0;
    }
    std::string& CellRef(int row, int col) { return Data->Cells[size_t(row) + size_t(col) * size_t(Data->RowCount)]; }
    // The centre of a table cell when cols x rows cells share the area evenly.
    static double CellX(int col, int cols) { return -100 + (col + 0.5) * 200.0 / cols; }
    static double CellY(int row, int rows) { return -50 + (row + 0.5) * 100.0 / rows; }
    // A press as the run engine makes it: the press, at once a drag at the same point.
    bool Press(double x, double y) {
        if (!Data->MouseDown(x, y, false)) return false;
        Data->DragValue(x, y);
        return true;
    }
    bool Key(int key, int shift = 0) { return Data->KeyInput(0, 0, key, 0, shift, false); }
    bool Type(char16_t ch) { return Data->KeyInput(0, 0, 0, ch, 0, false); }
    void Current(int row, int col) {
        Data->CurRow = row;
        Data->CurCol = col;
    }
    // An input series made current by a hover over the area's corner.
    void Hover() { ASSERT_TRUE(Data->HitTestSeries(-99, -49, false)); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Finding the series and the cell.

TEST_F(TableInput, TheLaterOfOverlappingInputSeriesIsHitAndSeriesWithoutInputAreSkipped) {
    Data->Series.push_back(std::make_unique<TableGraphSeries>(S()));
    S(1).XDispEPos = 50; // the second series covers the left half
    EXPECT_TRUE(Data->HitTestSeries(-50, 0, false));
    EXPECT_EQ(Data->InputSeries, &S(1));
    EXPECT_TRUE(Data->HitTestSeries(50, 0, false));
    EXPECT_EQ(Data->InputSeries, &S(0));
    S(1).InputEnableMode = 0;
    EXPECT_TRUE(Data->HitTestSeries(-50, 0, false));
    EXPECT_EQ(Data->InputSeries, &S(0));
    // Outside every area: nothing, and the series is forgotten.
    EXPECT_FALSE(Data->HitTestSeries(-100, 50, false));
    EXPECT_EQ(Data->InputSeries, nullptr);
    // The run's focus part takes input only where it is the window's own part.
    SimState().FocusObj = Part;
    EXPECT_FALSE(Data->HitTestSeries(0, 0, false));
    EXPECT_TRUE(Data->HitTestSeries(0, 0, true));
    SimState().FocusObj = nullptr;
}

TEST_F(TableInput, APressSelectsTheTableCellUnderItAndMovingAwayEndsTheCell) {
    Grid(2, 5);
    struct Case {
        double x, y;
        int row, col;
    } cases[] = {
        {CellX(0, 2), CellY(0, 5), 0, 0}, {CellX(1, 2), CellY(4, 5), 4, 1},
        {0, -30, 1, 1},   // a boundary belongs to the cell after it
        {-0.5, -29.5, 1, 1}, // truncated toward zero: (0, -29)
    };
    for (const Case& c : cases) {
        Data->LastMousePosX = Data->LastMousePosY = -1000;
        ASSERT_TRUE(Data->MouseDown(c.x, c.y, false)) << c.x << "," << c.y;
        EXPECT_TRUE(Data->Dragging);
        EXPECT_EQ(Data->CurRow, c.row) << c.x << "," << c.y;
        EXPECT_EQ(Data->CurCol, c.col) << c.x << "," << c.y;
        EXPECT_TRUE(Data->MouseUp(c.x, c.y));
        EXPECT_FALSE(Data->Dragging);
    }
    // A hover 5 pixels from where the cell was taken ends it; 4 pixels do not.
    Data->LastMousePosX = Data->LastMousePosY = -1000;
    Data->MouseDown(0, 0, false);
    Data->MouseUp(0, 0);
    Data->HitTestSeries(4, 0, false);
    EXPECT_EQ(Data->CurRow, 2);
    Data->HitTestSeries(3, 4, false);
    EXPECT_EQ(Data->CurRow, -1);
    // With a label column the first column shows labels: no cell there.
    S().ColName = 1;
    S().Cols = 1;
    Data->LastMousePosX = Data->LastMousePosY = -1000;
    EXPECT_TRUE(Data->MouseDown(CellX(0, 2), 0, false));
    EXPECT_EQ(Data->CurCol, -1);
    Data->MouseUp(0, 0);
    Data->LastMousePosX = Data->LastMousePosY = -1000;
    EXPECT_TRUE(Data->MouseDown(CellX(1, 2), 0, false));
    EXPECT_EQ(Data->CurCol, 1);
}

TEST_F(TableInput, SizesThatSumToNothingSelectNoCellAndChangeNothing) {
    Grid(2, 5);
    CellRef(2, 0) = "5";
    struct Case {
        const char* what;
        std::function<void(TTableObjData&)> set;
    } cases[] = {
        {"zero widths", [](TTableObjData& d) { d.ColWidths.assign(2, 0); }},
        {"negative widths", [](TTableObjData& d) { d.ColWidths = {-64, 30}; }},
        {"zero heights", [](TTableObjData& d) { d.RowHeights.assign(5, 0); }},
        {"columns after the grid", [](TTableObjData& d) { d.Series[0]->Cols = 7; }},
        {"rows before the grid", [](TTableObjData& d) { d.Series[0]->Rows = -5, d.Series[0]->RowE = 1; }},
    };
    for (const Case& c : cases) {
        Data->SetSize(2, 5);
        Data->ResetToDefaults();
        CellRef(2, 0) = "5";
        c.set(*Data);
        Recorder.changes = 0;
        Data->LastMousePosX = Data->LastMousePosY = -1000;
        EXPECT_TRUE(Press(CellX(0, 2), CellY(2, 5))) << c.what;
        EXPECT_EQ(Data->CurRow, -1) << c.what;
        Data->DragValue(CellX(0, 2), CellY(2, 5) - 30);
        Data->MouseUp(CellX(0, 2), CellY(2, 5) - 30);
        EXPECT_EQ(CellRef(2, 0), "5") << c.what;
        EXPECT_EQ(Recorder.changes, 0) << c.what;
        // Keys find no cell either.
        EXPECT_FALSE(Data->KeyInput(CellX(0, 2), CellY(2, 5), kUp, 0, 0, false)) << c.what;
    }
}

TEST_F(TableInput, ASeriesRemovedDuringADragEndsIt) {
    Grid(2, 5);
    ASSERT_TRUE(Press(0, 0));
    Data->Series.clear();
    EXPECT_TRUE(Data->DragValue(0, -20)); // the drag is over: nothing to change
    EXPECT_FALSE(Data->Dragging);
    EXPECT_FALSE(Data->MouseUp(0, -20));
    EXPECT_FALSE(Data->KeyInput(0, 0, kUp, 0, 0, false));
}

// ---------------------------------------------------------------------------------------------
// Dragging values.

TEST_F(TableInput, DraggingATableCellStepsItsValue) {
    struct Move {
        int dx, dy;
    };
    struct Case {
        const char* start;
        const char* inc;
        const char* min;
        std::vector<Move> moves;
        const char* expected;
        int notifications;
    } cases[] = {
        {"5", "0.5", "", {{0, -3}}, "6.5", 1},
        {"5", "0.5", "", {{25, -10}}, "5.5", 1},        // 25 pixels aside: 10 pixels are one step
        {"5", "", "", {{0, 4}}, "1", 1},                // no step: 1
        {"2", "", "0", {{0, 40}}, "0", 1},              // held at the minimum
        {"2", "", "0", {{0, 40}, {0, 37}}, "3", 2},     // and raised again at once from there
        {"abc", "", "", {{0, -10}}, "abc", 0},          // letters stay
        {"", "", "", {{0, -2}}, "2", 1},                // an empty cell starts from 0
        {"7", "", "", {{0, -3}, {0, 0}}, "7", 2},       // back where it started
    };
    for (const Case& c : cases) {
        Grid(1, 1);
        CellRef(0, 0) = c.start;
        S().YInc.Set(c.inc);
        S().YMin.Set(c.min);
        Data->LastMousePosX = Data->LastMousePosY = -1000;
        ASSERT_TRUE(Press(0, 0));
        for (const Move& m : c.moves) Data->DragValue(m.dx, m.dy);
        Data->MouseUp(c.moves.back().dx, c.moves.back().dy);
        EXPECT_EQ(CellRef(0, 0), c.expected) << c.start << " " << c.moves.size();
        EXPECT_EQ(Recorder.changes, c.notifications) << c.start << " " << c.moves.size();
        EXPECT_EQ(Recorder.lastCode, c.notifications ? 14 : 0);
        Recorder.lastCode = 0;
    }
}

TEST_F(TableInput, DraggingALineGraphPaintsTheRowsPassedOver) {
    Grid(1, 5);
    Data->SetDispType(S(), tdLine);
    S().YMin.Set("0");
    S().YMax.Set("10");
    // Categories at x offsets 0, 50, ..., 200; the value is 10 - y offset / 10 (steps of 0.1).
    ASSERT_TRUE(Press(-100 + 50, -50 + 30));
    EXPECT_EQ(Data->CurRow, 1);
    EXPECT_EQ(CellRef(1, 0), "7");
    Recorder.changes = 0;
    Data->DragValue(100, -50 + 84); // past the right edge: the last row
    EXPECT_EQ(Data->CurRow, 4);
    const std::vector<std::string> expected = {"", "7", "1.6", "1.6", "1.6"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(CellRef(r, 0), expected[size_t(r)]) << r;
    EXPECT_EQ(Recorder.changes, 1); // one notification for three cells
    // Back to row 2: rows 3 and 2 take the new value, row 4 keeps its own.
    Data->DragValue(-100 + 100, -50 + 55);
    EXPECT_EQ(CellRef(2, 0), "4.5");
    EXPECT_EQ(CellRef(3, 0), "4.5");
    EXPECT_EQ(CellRef(4, 0), "1.6");
    Data->MouseUp(-100 + 100, -50 + 55);
    EXPECT_EQ(Recorder.changes, 2);
}

TEST_F(TableInput, APressOnAGraphTakesTheNearestColumnAndAFilteredRowIsNotPainted) {
    Grid(3, 5);
    Data->SetDispType(S(), tdLine);
    S().YMin.Set("0");
    S().YMax.Set("10");
    S().ColE = 2;      // columns 0 and 1 are data,
    S().SelectCol = 3; // column 2 the filter
    for (int r = 0; r < 5; ++r) CellRef(r, 0) = "2", CellRef(r, 1) = "8", CellRef(r, 2) = "1";
    CellRef(1, 0) = ""; // interpolated between its neighbours
    CellRef(3, 2) = "0"; // row 3 filtered out: four listed rows at x offsets 0, 66.7, 133.3, 200
    ASSERT_TRUE(Data->MouseDown(-100, -50 + 25, false)); // value 7.5: column 1
    EXPECT_EQ(Data->InputRowList, (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(Data->CurCol, 1);
    EXPECT_EQ(Data->CurRow, 0);
    Data->MouseUp(-100, -50 + 25);
    ASSERT_TRUE(Data->MouseDown(-100 + 67, -50 + 75, false)); // value 2.5: column 0, row 1
    EXPECT_EQ(Data->CurCol, 0);
    EXPECT_EQ(Data->CurRow, 1);
    Data->DragValue(100, -50 + 50); // to row 4 with 5: row 3 passes the filter by
    EXPECT_EQ(CellRef(2, 0), "5");
    EXPECT_EQ(CellRef(3, 0), "2");
    EXPECT_EQ(CellRef(4, 0), "5");
    Data->MouseUp(100, 0);
    // Interpolation between listed rows, by their place in the list.
    CellRef(2, 0) = "";
    EXPECT_DOUBLE_EQ(Data->InterpolatedCellValue(0, 2), 2 + (5 - 2) * 2.0 / 3.0);
    CellRef(4, 0) = "";
    EXPECT_DOUBLE_EQ(Data->InterpolatedCellValue(0, 3), 2); // one neighbour
    EXPECT_DOUBLE_EQ(Data->InterpolatedCellValue(0, 9), 0); // outside the list
}

TEST_F(TableInput, BarsSideBySideAreChosenByTheirPlaceInTheGroup) {
    Grid(2, 4);
    Data->SetDispType(S(), tdBar);
    S().YMin.Set("0");
    S().YMax.Set("10");
    S().ImgSize = 0;
    // Inner scale: four slots of 50 pixels, centres at 25, 75, ...; the group is 50 wide.
    Data->XPixelsPerUnit = 50;
    struct Case {
        int dx, row, col;
    } cases[] = {{5, 0, 0}, {30, 0, 1}, {60, 1, 0}, {99, 1, 1}, {199, 3, 1}};
    for (const Case& c : cases) {
        Data->LastMousePosX = Data->LastMousePosY = -1000;
        ASSERT_TRUE(Data->MouseDown(-100 + c.dx, 0, false));
        EXPECT_EQ(Data->CurRow, c.row) << c.dx;
        EXPECT_EQ(Data->CurCol, c.col) << c.dx;
        Data->MouseUp(-100 + c.dx, 0);
    }
}

TEST_F(TableInput, DraggingAPieEdgeMovesWholePercentsAndEmptiesAPassedSlice) {
    Grid(1, 3);
    Data->SetDispType(S(), tdPie);
    auto at = [](double degrees, double r) {
        const double a = degrees * M_PI / 180;
        return std::pair<double, double>{r * std::sin(a), -r * std::cos(a)};
    };
    // A column of zeros becomes equal slices at the press.
    auto [x0, y0] = at(10, 30);
    ASSERT_TRUE(Data->MouseDown(x0, y0, false));
    EXPECT_EQ(CellRef(0, 0), "1");
    EXPECT_EQ(CellRef(2, 0), "1");
    EXPECT_EQ(Recorder.changes, 1);
    Data->MouseUp(x0, y0);
    // Slices 1, 1, 2: 0-90, 90-180, 180-360 degrees. A press at 80 degrees takes the end edge
    // of the first slice; to 108 degrees (107.8 at whole pixels): 5 % of the whole goes to it.
    CellRef(0, 0) = "1", CellRef(1, 0) = "1", CellRef(2, 0) = "2";
    auto [x1, y1] = at(80, 30);
    Data->LastMousePosX = Data->LastMousePosY = -1000;
    ASSERT_TRUE(Data->MouseDown(x1, y1, false));
    EXPECT_EQ(Data->CurRow, 0);
    EXPECT_EQ(Data->PieNearStart, 0);
    auto [x2, y2] = at(108, 30);
    Data->DragValue(x2, y2);
    EXPECT_EQ(CellRef(0, 0), "1.2");
    EXPECT_EQ(CellRef(1, 0), "0.8");
    // Past the second slice's end: it is emptied into the first.
    auto [x3, y3] = at(200, 30);
    Data->DragValue(x3, y3);
    EXPECT_EQ(CellRef(0, 0), "2");
    EXPECT_EQ(CellRef(1, 0), "0");
    EXPECT_EQ(CellRef(2, 0), "2");
    // The centre changes nothing.
    Data->DragValue(0, 0);
    EXPECT_EQ(CellRef(0, 0), "2");
    Data->MouseUp(0, 0);
}

TEST_F(TableInput, ABubbleIsPressedByItsPlaceAndDraggedInBothValues) {
    Grid(2, 3);
    Data->SetDispType(S(), tdBubble);
    S().XMin.Set("0"), S().XMax.Set("10"), S().YMin.Set("0"), S().YMax.Set("10");
    const char* points[3][2] = {{"1", "1"}, {"5", "5"}, {"9", "2"}};
    for (int r = 0; r < 3; ++r) CellRef(r, 0) = points[r][0], CellRef(r, 1) = points[r][1];
    // (8, 3) is nearest to row 2.
    ASSERT_TRUE(Data->MouseDown(-100 + 160, -50 + 70, false));
    EXPECT_EQ(Data->CurRow, 2);
    EXPECT_EQ(Data->CurCol, 0);
    Data->DragValue(-100 + 130, -50 + 40); // (6.5, 6) on units of 0.05 and 0.1
    EXPECT_EQ(CellRef(2, 0), "6.5");
    EXPECT_EQ(CellRef(2, 1), "6");
    Data->MouseUp(-100 + 130, -50 + 40);
}

TEST_F(TableInput, TimeChartLanesTakeWholeLevelsAndLanesWithoutHeightTakeNone) {
    Grid(2, 4);
    Data->SetDispType(S(), tdTimeChart);
    S().ImgSize = 0;
    for (int r = 0; r < 4; ++r) CellRef(r, 0) = "0", CellRef(r, 1) = "0";
    CellRef(0, 1) = "3"; // column 1 spans 0..3
    // Two lanes of 50 pixels; four rows of 50 pixels. Lane 1, row 1, low: 3 - 40 / 50 x 3 = 0.6 -> 1.
    ASSERT_TRUE(Data->MouseDown(-100 + 60, -50 + 55, false));
    EXPECT_EQ(Data->CurCol, 1);
    EXPECT_EQ(Data->CurRow, 1);
    EXPECT_DOUBLE_EQ(Data->DragYMax, 3);
    Data->DragValue(-100 + 160, -50 + 90);
    EXPECT_EQ(CellRef(1, 1), "0"); // the pressed row keeps its own; painting starts after it
    EXPECT_EQ(CellRef(2, 1), "1");
    EXPECT_EQ(CellRef(3, 1), "1");
    Data->MouseUp(-100 + 160, -50 + 90);
    // Markers as big as the lane: no height left, no change.
    S().ImgSize = 30;
    Recorder.changes = 0;
    Data->LastMousePosX = Data->LastMousePosY = -1000;
    ASSERT_TRUE(Data->MouseDown(-100 + 60, -50 + 55, false));
    Data->DragValue(-100 + 160, -50 + 60);
    Data->MouseUp(0, 0);
    EXPECT_EQ(CellRef(2, 1), "1");
    EXPECT_EQ(Recorder.changes, 0);
}

// ---------------------------------------------------------------------------------------------
// Keys.

TEST_F(TableInput, ArrowsMoveThroughTheTableWithWrapAndStepValuesWithShift) {
    Grid(4, 3);
    Hover();
    struct Case {
        int row, col, key;
        int toRow, toCol;
    } moves[] = {
        {2, 2, kDown, 0, 3}, {2, 3, kDown, 0, 0}, {0, 0, kUp, 2, 3}, {0, 1, kUp, 2, 0},
        {1, 3, kRight, 1, 0}, {1, 0, kLeft, 1, 3}, {1, 1, kDown, 2, 1},
    };
    for (const Case& c : moves) {
        Current(c.row, c.col);
        EXPECT_TRUE(Key(c.key));
        EXPECT_EQ(Data->CurRow, c.toRow) << c.row << "," << c.col << " key " << c.key;
        EXPECT_EQ(Data->CurCol, c.toCol) << c.row << "," << c.col << " key " << c.key;
    }
    EXPECT_EQ(Recorder.changes, 0);
    struct Step {
        int kind;
        const char* start;
        const char* inc;
        const char* max;
        int key, shift;
        const char* expected;
    } steps[] = {
        {tdTable, "3", "2", "", kRight, kShift, "22"}, // 23 on the grid of 2, downwards
        {tdTable, "3", "2", "", kUp, kShift, "4"},     // Up on a table is one step
        {tdTable, "3", "2", "", kLeft, kShift, "-16"},
        {tdLine, "2.5", "", "", kUp, 0, "3"},
        {tdLine, "2.5", "", "", kDown, 0, "2"},
        {tdLine, "2.5", "", "", kUp, kShift, "12"},
        {tdLine, "5", "", "10", kRight, kShift, "10"}, // held at the maximum
        {tdLine, "abc", "0.25", "", kUp, 0, "0.25"},
    };
    for (const Step& c : steps) {
        Data->SetDispType(S(), c.kind);
        S().YInc.Set(c.inc);
        S().YMax.Set(c.max);
        CellRef(1, 1) = c.start;
        Current(1, 1);
        Recorder.changes = 0;
        EXPECT_TRUE(Key(c.key, c.shift));
        EXPECT_EQ(CellRef(1, 1), c.expected) << c.start << " key " << c.key;
        EXPECT_EQ(Recorder.changes, 1) << c.start << " key " << c.key;
    }
}

TEST_F(TableInput, TypingReplacesTheCellOnEnterWithOneNotificationAndMovesDown) {
    Grid(2, 3);
    CellRef(0, 0) = "7";
    CellRef(1, 0) = "abc";
    Hover();
    Current(0, 0);
    EXPECT_TRUE(Type(u'1'));
    EXPECT_TRUE(Type(u'2'));
    EXPECT_TRUE(Data->EditPending);
    EXPECT_EQ(Data->EditText, "12");
    EXPECT_EQ(CellRef(0, 0), "7"); // nothing stored yet
    EXPECT_EQ(Recorder.changes, 0);
    EXPECT_TRUE(Type(13));
    EXPECT_EQ(CellRef(0, 0), "12");
    EXPECT_EQ(Recorder.changes, 1);
    EXPECT_EQ(Recorder.lastCode, 14);
    EXPECT_EQ(Data->CurRow, 1);
    // Backspace without an edit starts an empty one: the cell becomes empty when it is stored.
    EXPECT_TRUE(Key(kBack));
    EXPECT_TRUE(Data->EditPending);
    EXPECT_EQ(Data->EditText, "");
    EXPECT_TRUE(Type(13));
    EXPECT_EQ(CellRef(1, 0), "");
    EXPECT_EQ(Recorder.changes, 2);
    // Past the last row Enter goes to the first row of the next column, past the last column
    // back to the first.
    EXPECT_EQ(Data->CurRow, 2);
    EXPECT_TRUE(Type(13));
    EXPECT_EQ(Data->CurRow, 0);
    EXPECT_EQ(Data->CurCol, 1);
    Current(2, 1);
    EXPECT_TRUE(Type(13));
    EXPECT_EQ(Data->CurRow, 0);
    EXPECT_EQ(Data->CurCol, 0);
    // Backspace takes the last character (not a byte), Delete the whole text; an arrow stores it.
    Type(u'a');
    Type(u'\u00e9');
    Key(kBack);
    EXPECT_EQ(Data->EditText, "a");
    Type(u'\u3042');
    EXPECT_EQ(Data->EditText, "a\u3042");
    Key(kDelete);
    EXPECT_EQ(Data->EditText, "");
    Type(u'x');
    Recorder.changes = 0;
    Key(kDown);
    EXPECT_EQ(CellRef(0, 0), "x");
    EXPECT_EQ(Recorder.changes, 1);
    EXPECT_EQ(Data->CurRow, 1);
    // Moving the current cell by the mouse stores a pending edit too.
    Type(u'9');
    Data->SelectCell(2, 1);
    EXPECT_EQ(CellRef(1, 0), "9");
}

TEST_F(TableInput, KeysThatAreNotForCellsAreLeftToTheRun) {
    Grid(2, 3);
    // No input series yet: nothing taken.
    EXPECT_FALSE(Key(kUp));
    Hover();
    for (int key : {0x21, 0x22, 0x23, kHome, kEscape, 0x2D, 0x13, 0x70, kF5, 0x7B}) EXPECT_FALSE(Key(key)) << key;
    EXPECT_FALSE(Key(kUp, kCtrl));
    // Without a current cell the cell under the mouse is taken (no drag starts).
    Data->CurRow = Data->CurCol = -1;
    EXPECT_TRUE(Data->KeyInput(CellX(1, 2), CellY(2, 3), kUp, 0, kShift, false));
    EXPECT_EQ(Data->CurRow, 2);
    EXPECT_EQ(Data->CurCol, 1);
    EXPECT_FALSE(Data->Dragging);
    EXPECT_EQ(CellRef(2, 1), "1");
    // Key up is taken and does nothing.
    EXPECT_TRUE(Data->KeyInput(0, 0, kUp, 0, 0, true));
    EXPECT_EQ(CellRef(2, 1), "1");
    // The key down of a character key is left to the run, so that its character follows;
    // Return and Space (page keys of the run) act on their key down.
    EXPECT_FALSE(Key('7'));
    EXPECT_FALSE(Data->EditPending);
    EXPECT_TRUE(Type(u'7'));
    EXPECT_TRUE(Data->EditPending);
    EXPECT_TRUE(Key(0x20));
    EXPECT_EQ(Data->EditText, "7 ");
    EXPECT_TRUE(Key(0x0D));
    EXPECT_FALSE(Data->EditPending);
    EXPECT_EQ(CellRef(2, 1), "7 ");
    EXPECT_EQ(Data->CurRow, 0);
    EXPECT_EQ(Data->CurCol, 0);
}

TEST_F(TableInput, TheCellUnderTheMouseIsWhatScriptsAskFor) {
    Grid(2, 5);
    // The host puts the mouse at the part's centre (0, 0): row 2, column 1.
    int handled = 0;
    EXPECT_EQ(Data->GetProperty("rowatmouse", 0, handled), "2");
    EXPECT_EQ(Data->GetProperty("colatmouse", 0, handled), "1");
    EXPECT_FALSE(Data->Dragging);
    // Even while the part is the run's focus part.
    SimState().FocusObj = Part;
    Data->CurRow = Data->CurCol = -1;
    EXPECT_EQ(Data->GetProperty("rowatmouse", 0, handled), "2");
    SimState().FocusObj = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The picture while editing, and the unchanged redraw.

TEST_F(TableInput, APendingEditShowsInTheCellAndAnUnchangedRedrawMatchesTheStoredPicture) {
    Grid(2, 3);
    Hover();
    Current(0, 0);
    TImg page(-150, -100, 150, 100);
    auto draw = [&](TImg& target, double dx, double dy, int opacity) {
        ObjTransform xf;
        xf.Inv[2] = -dx, xf.Inv[5] = -dy;
        xf.Fwd[2] = dx, xf.Fwd[5] = dy;
        TKindDrawArgs a;
        a.Target = &target;
        a.Transform = &xf;
        a.Opacity = opacity;
        Data->Draw(a);
    };
    // Pixels other than white inside cell (0, 0): the part's left-top corner is pixel (50, 50).
    auto inkIn = [](const TImg& img) {
        int n = 0;
        for (int y = 52; y < 80; ++y)
            for (int x = 52; x < 148; ++x) n += img.At(x, y) != 0xFFFFFFFFu;
        return n;
    };
    draw(page, 0, 0, 255);
    TImg empty(page);
    Type(u'8');
    EXPECT_TRUE(Data->RenderDirty);
    page.Fill(0);
    draw(page, 0, 0, 255);
    EXPECT_GT(inkIn(page), inkIn(empty)); // the typed 8 shows before it is stored
    // The redraw without a change (from memory) and the one read back from the stored picture
    // put the same pixels down, shifted and half transparent.
    for (auto [dx, dy, opacity] : {std::tuple{0, 0, 255}, std::tuple{13, -7, 128}, std::tuple{-140, 90, 255}}) {
        TImg fromMemory(-150, -100, 150, 100), fromStream(-150, -100, 150, 100);
        fromMemory.Fill(0xFF204060), fromStream.Fill(0xFF204060);
        ASSERT_FALSE(Data->RenderDirty);
        draw(fromMemory, dx, dy, opacity);
        Data->ReopenImageCache(); // forgets the picture in memory
        draw(fromStream, dx, dy, opacity);
        EXPECT_EQ(std::memcmp(fromMemory.Pixels, fromStream.Pixels, size_t(300) * 200 * 4), 0) << dx << "," << dy;
    }
}
