// A table-graph picture drawn once: the margin refit laid out on a picture without pixels gives
// the picture and margins of drawing every pass in full, and a picture drawn again in the last
// one's buffer keeps nothing of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/Image.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

TImg Picture(int w, int h) {
    return TImg(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
}

// The index of the first pixel where two pictures of one size differ, -1 when none does.
long FirstDifference(const TImg& a, const TImg& b) {
    if (a.Width != b.Width || a.Height != b.Height) return 0;
    for (long i = 0; i < long(a.Width) * a.Height; ++i)
        if (a.Pixels[i] != b.Pixels[i]) return i;
    return -1;
}

class TableDrawOnce : public TableDrawPart {
  protected:
    // Three columns of six rows: numbers, with 0 and 1 runs and a bus value for time charts,
    // titles on both axes and labels from the first column.
    void Fill(int kind) {
        Data->SetSize(3, 6);
        const char* cells[3][6] = {{"1", "1", "0", "0", "1", "7"},
                                   {"12.5", "3", "40", "-8", "22", "5"},
                                   {"0", "1", "1", "x9", "0", "1"}};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 6; ++r) Data->Cells[size_t(r + c * Data->RowCount)] = cells[c][r];
        Data->SetDispType(S(), kind);
        S().XTitle.Set("Months of the year");
        S().YTitle.Set("Sales");
        S().ImgType = 1;
    }
    // The margins as the settings give them (as after a property change).
    void StartMargins() {
        Data->ReloadMargins();
        std::fill(std::begin(Data->PlotMargin), std::end(Data->PlotMargin), 0);
    }
};

} // namespace

TEST_F(TableDrawOnce, TheRefitLaidOutWithoutPixelsGivesThePictureOfFullRedraws) {
    const int kinds[] = {tdTable, tdLine, tdArea, tdBar, tdPie, tdBubble, tdTimeChart};
    for (int kind : kinds) {
        for (bool horz : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (horz ? " horizontal" : ""));
            Fill(kind);
            S().HorzDisp = horz ? 1 : 0;
            TObj::SetSize(Part, 260, 180);

            // Every pass drawn in full, cleared between passes, until the margins stay.
            StartMargins();
            TImg full = Picture(260, 180);
            int32_t fitted[4];
            int passes = 0;
            for (;;) {
                full.Fill(0);
                ++passes;
                if (!Data->DrawPass(full, Data->Header, Data->Series, fitted) || passes > 3) break;
                std::copy(fitted, fitted + 4, Data->PlotMargin);
            }
            const std::vector<int32_t> fullMargins(Data->PlotMargin, Data->PlotMargin + 4);
            const TRect fullBounds = Data->DrawnBounds;
            EXPECT_GT(passes, 1); // the titles and labels make the margins refit

            StartMargins();
            TImg once = Picture(260, 180);
            Data->Draw(once, Data->Header, Data->Series);
            EXPECT_EQ(std::vector<int32_t>(Data->PlotMargin, Data->PlotMargin + 4), fullMargins);
            EXPECT_EQ(Data->DrawnBounds, fullBounds);
            EXPECT_EQ(FirstDifference(once, full), -1);
            EXPECT_EQ(TTableObjData::RefitDepth, 0);
        }
    }
}

TEST_F(TableDrawOnce, APictureDrawnAgainInItsBufferKeepsNothingOfTheLastOne) {
    // What paints first: the background, then the first series' wall; the rest is cleared.
    struct TCase {
        const char* name;
        int backType, wall1, wall2; // wall2 < 0: one series
    };
    const TCase cases[] = {
        {"transparent background, white wall", 0, 1, -1},
        {"transparent background, no wall", 0, 0, -1},
        {"transparent background, gradient wall", 0, 3, -1},
        {"missing background part, white wall", 6, 1, -1},
        {"a first series without wall before one with a wall", 0, 0, 1},
        {"a first series with a wall before one without", 0, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(tdLine);
        Data->Series.resize(1);
        if (c.wall2 >= 0) {
            Data->Series.push_back(std::make_unique<TableGraphSeries>(*Data->Series[0]));
            Data->Series[1]->WallType = c.wall2;
            Data->Series[1]->XDispSPos = 50; // the second series on the right half
            Data->Series[0]->XDispEPos = 50;
        }
        S().WallType = c.wall1;
        S().WallColor2 = 0x0000FF;
        TObj::SetSize(Part, 200, 150);

        // The last picture: opaque red over every pixel, in the buffer the next render reuses.
        Data->Header.BackType = 1;
        Data->Header.BackColor1 = 0xFF0000;
        Data->SetDataChanged();
        RenderPart(200, 150);
        ASSERT_EQ(Data->Shown.At(0, 0), 0xFFFF0000u);
        const uint32_t* buffer = Data->Shown.Pixels;

        Data->Header.BackType = c.backType;
        Data->Header.BackName.Set("nothing by this name");
        Data->SetDataChanged();
        StartMargins();
        RenderPart(200, 150);
        EXPECT_EQ(Data->Shown.Pixels, buffer);

        // The same settings drawn into a new, transparent picture.
        StartMargins();
        TImg fresh = Picture(200, 150);
        Data->Draw(fresh, Data->Header, Data->Series);
        EXPECT_EQ(FirstDifference(Data->Shown, fresh), -1);
        EXPECT_EQ(fresh.At(0, 0) >> 24, 0u);
    }
}
