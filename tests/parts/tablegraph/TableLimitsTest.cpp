// Table-graph parts against sizes and counts from outside: records with counts beyond the grid's
// limits, sizes a board cannot show (parts, fonts, lines), and the drawing faults they met
// (reversed axes with a set step, marker pages, titles outside the picture).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "parts/tablegraph/TableDraw.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

class TableLimits : public TableDrawPart {
  protected:
    void SetCells(const std::vector<std::vector<std::string>>& columns) {
        Data->SetSize(int32_t(columns.size()), int32_t(columns[0].size()));
        for (size_t c = 0; c < columns.size(); ++c)
            for (size_t r = 0; r < columns[c].size(); ++r) Data->Cells[r + c * size_t(Data->RowCount)] = columns[c][r];
    }
    TImg Render(int w, int h) {
        TObj::SetSize(Part, w, h);
        TImg pic(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
        Data->Draw(pic, Data->Header, Data->Series);
        return pic;
    }
    std::vector<std::string> Warnings() const { return Messages(TMsgDlgType::Warning); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Records.

// A record of 1500 rows (an import of an older program could make one) keeps the first 999, says
// so, and saves what it kept.
TEST_F(TableLimits, ARecordOfMoreRowsThanAGridHoldsKeepsTheFirst999) {
    Data->ColCount = 2;
    Data->RowCount = 1500;
    Data->ColWidths = {64, 70};
    Data->RowHeights.assign(1500, 16);
    Data->RowHeights[998] = 21;
    Data->Cells.clear();
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 1500; ++r) Data->Cells.push_back(std::to_string(c) + ":" + std::to_string(r));
    {
        TVFile f = Record();
        f.Clear();
        Data->WriteRecord(f);
    }
    auto d = Reread();
    EXPECT_EQ(d->RowCount, 999);
    EXPECT_EQ(d->ColCount, 2);
    ASSERT_EQ(d->Cells.size(), 1998u);
    EXPECT_EQ(d->Cell(998, 0), "0:998");
    EXPECT_EQ(d->Cell(0, 1), "1:0");
    EXPECT_EQ(d->Cell(998, 1), "1:998");
    EXPECT_EQ(d->RowHeights.size(), 999u);
    EXPECT_EQ(d->RowHeights[998], 21);
    EXPECT_EQ(d->ColWidths, (std::vector<int32_t>{64, 70}));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{TTableObjData::CutRecordMessage("Doc/T", 1500)}));
    EXPECT_TRUE(Errors().empty());
    d->Save();
    Dialogs.messages.clear();
    EXPECT_EQ(Reread()->RowCount, 999);
    EXPECT_TRUE(Dialogs.messages.empty());
}

// Row numbers at the ends of the int32 range (a stored record may hold any) neither overflow
// nor draw outside the grid when the page moves.
TEST_F(TableLimits, ExtremeRowNumbersOfASeriesFollowThePage) {
    SetCells({{"1", "2", "3"}});
    TObj::SetSize(Part, 40, 40);
    for (const int32_t rowE : {INT32_MIN, INT32_MAX, -1, 0})
        for (const int32_t rows : {INT32_MIN, INT32_MAX, 0}) {
            S().RowE = rowE;
            S().Rows = rows;
            Part->PagePos = 0.5;
            Data->LastPagePos = 0;
            Data->RenderDirty = false;
            Data->OnPageChanged();
            Data->SetDataChanged();
            RenderPart(40, 40);
        }
    EXPECT_TRUE(Engine.Texts.empty());
}

// ---------------------------------------------------------------------------------------------
// Sizes a board cannot show.

// A part of 16384 x 16384 pixels is rendered from a picture of at most 8 M pixels and drawn
// stretched over the part: the table's wall still fills the middle of the part.
TEST_F(TableLimits, AHugePartIsDrawnFromAPictureABoardCanShow) {
    TObj::SetSize(Part, 16384, 16384);
    const TImg shown = RenderPart(64, 64);
    EXPECT_GT(Data->Shown.Width, 0);
    EXPECT_LE(int64_t(Data->Shown.Width) * Data->Shown.Height, TTableObjData::kMaxPicturePixels);
    EXPECT_LE(Data->Shown.Width, TTableObjData::kMaxPictureSide);
    EXPECT_EQ(Data->Shown.Width, Data->Shown.Height); // the part's shape is kept
    EXPECT_EQ(shown.At(32, 32), 0xFFFFFFFFu);
    // A part a board can show is drawn at its own size.
    int32_t w, h;
    TTableObjData::PictureSize(800, 600, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    TTableObjData::PictureSize(100000, 10, w, h);
    EXPECT_EQ(w, TTableObjData::kMaxPictureSide);
    EXPECT_EQ(h, 1);
    EXPECT_TRUE(Engine.Texts.empty());
}

// Font sizes anywhere in the int32 range draw (as the largest a board shows) without overflow,
// and a line 100,000 pixels wide is drawn 255 wide.
TEST_F(TableLimits, FontSizesAndLineWidthsAreKeptToWhatABoardShows) {
    SetCells({{"1", "5", "3"}, {"a", "b", "c"}});
    TObj::SetSize(Part, 120, 90);
    for (const int32_t size : {INT32_MAX, INT32_MIN, 1 << 30, -5, 100000})
        for (const int kind : {tdTable, tdLine, tdBar, tdPie, tdBubble, tdTimeChart}) {
            Data->SetDispType(S(), kind);
            Data->Header.FontSize = size;
            S().XTitle.Set("x"), S().YTitle.Set("y");
            Data->SetDataChanged();
            RenderPart(120, 90);
        }
    EXPECT_EQ(FontPoints(INT32_MAX), kMaxFontPoints);
    EXPECT_EQ(FontPoints(0), 12);
    EXPECT_EQ(FontPoints(-3), 1);

    // One horizontal line across a tall part: its thickness is the drawn width.
    SetCells({{"5", "5"}});
    Data->SetDispType(S(), tdLine);
    Data->Header.FontSize = 12;
    S().XTitle.Clear(), S().YTitle.Clear();
    S().ImgType = 0;
    S().XHideScale = S().YHideScale = 1;
    S().XHideLattice = S().YHideLattice = 1;
    S().YMin.Set("0"), S().YMax.Set("10");
    S().LineColorS = S().LineColorE = 0x00FF00;
    S().ChangeColor1 = S().ChangeColor2 = 0;
    S().LineWidth = 100000;
    const TImg pic = Render(200, 1000);
    int thick = 0;
    for (int y = 0; y < pic.Height; ++y) thick += pic.At(100, y) == 0xFF00FF00u;
    EXPECT_GE(thick, kMaxLineWidth - 2);
    EXPECT_LE(thick, kMaxLineWidth + 2);
    EXPECT_TRUE(Engine.Texts.empty());
}

// ---------------------------------------------------------------------------------------------
// Drawing faults.

// YMin 10, YMax 0 with a set step of 2: the axis runs reversed, 10 at the bottom and 0 at the
// top, with its six grid lines, and the points stand where their values are.
TEST_F(TableLimits, AReversedAxisWithASetStepIsDrawnReversed) {
    SetCells({{"2", "8"}});
    Data->SetDispType(S(), tdLine);
    S().YMin.Set("10"), S().YMax.Set("0"), S().YInc.Set("2");
    S().XHideScale = S().YHideScale = 1;
    S().XHideLattice = 1;
    S().ImgType = 0;
    S().LineColorS = S().LineColorE = 0x00FF00;
    S().ChangeColor1 = S().ChangeColor2 = 0;
    Data->Header.HLineColor = 0x0000FF;
    Data->Header.FrameLineType = 0;
    const TImg pic = Render(200, 200);
    EXPECT_LT(Data->RangeYInc, 0);
    // Horizontal grid lines at the six ticks 10, 8, ..., 0.
    int lines = 0;
    for (int y = 0; y < pic.Height; ++y) lines += pic.At(150, y) == 0xFF0000FFu && (y == 0 || pic.At(150, y - 1) != 0xFF0000FFu);
    EXPECT_EQ(lines, 6);
    // The line runs from 2 (near the bottom, the axis' 10 being at the bottom... so 2 is near the
    // top) down to 8 (near the bottom): its left end is higher than its right end.
    auto lineY = [&](int x) {
        for (int y = 0; y < pic.Height; ++y)
            if (pic.At(x, y) == 0xFF00FF00u) return y;
        return -1;
    };
    const int left = lineY(20), right = lineY(180);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_LT(left, right);
    EXPECT_TRUE(Engine.Texts.empty());
}

// A table's titles stand inside the picture: the margin refit makes room for them above and
// left of the table, as it does for the labels of graphs.
TEST_F(TableLimits, TableTitlesAreLaidOutInsideThePart) {
    SetCells({{"1", "2"}, {"3", "4"}});
    S().XTitle.Set("Title");
    S().YTitle.Set("Side");
    S().XTitleSize = S().YTitleSize = 20;
    S().YHideScale = 1;
    Data->Header.FontColor = 0x0000FF;
    TObj::SetSize(Part, 200, 150);
    const TImg pic = RenderPart(200, 150);
    EXPECT_GE(Data->DrawnBounds.Left, -100);
    EXPECT_GE(Data->DrawnBounds.Top, -75);
    // Ink of the titles in the top rows and the left columns, above and left of the wall.
    int top = 0, left = 0;
    const int mt = (150 * Data->PlotMargin[2] + 100) / 200, ml = (200 * Data->PlotMargin[0] + 100) / 200;
    EXPECT_GT(mt, 10);
    EXPECT_GT(ml, 10);
    for (int y = 0; y < mt; ++y)
        for (int x = 0; x < 200; ++x) top += (pic.At(x, y) & 0xFF) > 0x80 && (pic.At(x, y) >> 24) != 0;
    for (int y = mt; y < 150; ++y)
        for (int x = 0; x < ml; ++x) left += (pic.At(x, y) & 0xFF) > 0x80 && (pic.At(x, y) >> 24) != 0;
    EXPECT_GT(top, 10);
    EXPECT_GT(left, 10);
}

// A line graph whose markers are the pages of a child picture of three pages shows pages 0, 1,
// 2, 0, 1 at its five points (the child standing at page 0), render after render.
TEST_F(TableLimits, MarkerPagesOfALineGraphFollowThePoints) {
    InstallImageObjKind();
    TObj* marker = new TObj(Part, "m", okImage);
    marker->Width = 8;
    marker->Height = 8;
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    TImageObjData* img = ImageObjData(marker);
    ASSERT_TRUE(img);
    while (TObj::PageCount(marker) < 3) TObj::InsertPage(marker, TObj::PageCount(marker), "p", nullptr, 0, 0, false);
    for (int k = 0; k < 3; ++k) {
        TImg page(0, 0, 8, 8);
        page.Fill(colours[k]);
        img->StorePage(k, page);
    }
    ASSERT_EQ(TObj::PageCount(marker), 3);
    SetCells({{"5", "5", "5", "5", "5"}});
    Data->SetDispType(S(), tdLine);
    S().ImgType = 2;
    S().ImgName.Set("m");
    S().ImgSize = 16;
    S().LineType = 0;
    S().ChangeColor1 = 1, S().ChangeColor2 = 0;
    S().XHideScale = S().YHideScale = 1;
    S().YMin.Set("0"), S().YMax.Set("10");
    for (int round = 0; round < 2; ++round) {
        Data->SetDataChanged();
        const TImg pic = Render(400, 100);
        // The five points lie evenly across the data rectangle, on the middle row.
        std::vector<uint32_t> seen;
        for (int x = 0; x < pic.Width; ++x) {
            const uint32_t p = pic.At(x, 50);
            if ((p == colours[0] || p == colours[1] || p == colours[2]) && (seen.empty() || x == 0 || pic.At(x - 1, 50) != p))
                seen.push_back(p);
        }
        EXPECT_EQ(seen, (std::vector<uint32_t>{colours[0], colours[1], colours[2], colours[0], colours[1]})) << round;
    }
}

// A stored first column far before the grid (any int32) gives the input no more columns than the
// render draws, and a press on such a series sizes nothing from it.
TEST_F(TableLimits, InputColumnsOfAStoredSeriesStayWithinTheGrid) {
    SetCells({{"1", "2"}, {"3", "4"}});
    TObj::SetSize(Part, 100, 100);
    for (const int32_t first : {INT32_MIN, -(1 << 24), -3, 0, 1, INT32_MAX}) {
        S().Cols = first;
        const TTableObjData::TInputColumns c = Data->InputColumns(S());
        EXPECT_LE(c.Count, 2 * int64_t(Data->ColCount)) << first;
        EXPECT_GE(c.First, -Data->ColCount) << first;
        for (const int kind : {tdTable, tdLine, tdBar}) {
            Data->SetDispType(S(), kind);
            S().Cols = first;
            Data->Dragging = false;
            Data->MouseDown(10, 10, true);
        }
    }
    int handled = 0;
    Data->GetProperty("rowatmouse", 0, handled);
    EXPECT_EQ(handled, 1);
}
