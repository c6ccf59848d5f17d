// Golden pictures of the display kinds: one picture per kind and style, rendered through the
// part's draw and compared with the PNG kept in tests/data/tablegraph/golden/. Pixels may differ
// only where text is drawn (glyphs depend on the installed fonts): a differing pixel must lie
// next to a pixel of the text colour in one of the two pictures, and at most 3 % may differ.
// PICTAVO_WRITE_GOLDEN=1 writes the pictures anew (only on purpose).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "model/Image.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace {

// The text check in Check repeats these channels as 0x40, 0 and 0x40, so a new colour here needs
// new limits there.
constexpr uint32_t kTextColour = 0x400040; // dark purple: no wall, line or fill uses it

class TableGolden : public TablePart {
  protected:
    TableGraphSeries& S() { return *Data->Series[0]; }
    // The outer list holds columns and the first one sets the row count. Cells lie column after
    // column: with five rows, columns[1][1] goes to index 1 + 1 * 5 = 6. The list must not be
    // empty, and a column longer than the first would run into the next one's cells.
    void SetCells(const std::vector<std::vector<std::string>>& columns) {
        Data->SetSize(int32_t(columns.size()), int32_t(columns[0].size()));
        for (size_t c = 0; c < columns.size(); ++c)
            for (size_t r = 0; r < columns[c].size(); ++r) Data->Cells[r + c * size_t(Data->RowCount)] = columns[c][r];
    }
    void Kind(int kind) {
        Data->SetDispType(S(), kind);
        Data->Header.FontColor = kTextColour;
        Data->Header.FontSize = 9;
        S().XTitle.Set("x");
        S().YTitle.Set("y");
    }
    // Resizing the part and reloading the margins first lets one test call this repeatedly, since
    // drawing refits the margins.
    void Check(const std::string& name, int w = 240, int h = 180) {
        TObj::SetSize(Part, w, h);
        Data->ReloadMargins();
        // The part's origin is the picture's centre: 240 x 180 spans -120 to 120 and -90 to 90.
        // Taking the far edge as near edge plus size keeps odd sizes exact.
        TImg pic(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
        Data->Draw(pic, Data->Header, Data->Series);
        const std::string path = std::string(PICTAVO_TEST_DATA) + "/tablegraph/golden/" + name + ".png";
        QImage q(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) q.setPixel(x, y, pic.At(x, y));
        // Being set is enough, whatever the value. Nothing is compared in this mode, so a run that
        // writes pictures says nothing about their correctness.
        if (std::getenv("PICTAVO_WRITE_GOLDEN")) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            ASSERT_TRUE(q.save(QString::fromStdString(path), "PNG")) << path;
            return;
        }
        QImage g(QString::fromStdString(path));
        // A failed assertion leaves only this function; the calling test goes on to its next
        // picture.
        ASSERT_FALSE(g.isNull()) << "missing " << path;
        g = g.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(g.size(), q.size()) << name;
        // Looks at the 5 x 5 pixels around the point, cut off at the picture's edges. Smoothed
        // glyph rims blend with the background and may miss the colour limits, but a nearby glyph
        // core still matches.
        auto texty = [&](const QImage& img, int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const QRgb p = img.pixel(xx, yy);
                    if (qAlpha(p) && std::abs(qRed(p) - 0x40) < 0x30 && qGreen(p) < 0x30 && std::abs(qBlue(p) - 0x40) < 0x30)
                        return true;
                }
            return false;
        };
        int differ = 0, outsideText = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (g.pixel(x, y) == q.pixel(x, y)) continue;
                ++differ;
                // Both pictures are searched because a shifted glyph may leave text in only one of
                // them.
                if (!texty(g, x, y) && !texty(q, x, y)) ++outsideText;
            }
        EXPECT_EQ(outsideText, 0) << name << ": pixels away from text differ";
        // Whole-number arithmetic: 240 x 180 allows 1296 differing pixels.
        EXPECT_LE(differ, w * h * 3 / 100) << name;
    }
};

const std::vector<std::vector<std::string>> kData = {
    {"Jan", "Feb", "Mar", "Apr", "May"}, {"3", "5", "2", "6", "4"}, {"1", "2", "4", "3", "5"}};

} // namespace

TEST_F(TableGolden, Table) {
    SetCells(kData);
    Kind(tdTable);
    S().ImgType = 1;
    S().Cols = 1;
    S().ColName = 1;
    Check("table");
}

TEST_F(TableGolden, LineGraph) {
    SetCells(kData);
    Kind(tdLine);
    S().Cols = 1;
    S().ColName = 1;
    Check("line");
}

TEST_F(TableGolden, AreaGraphStacked) {
    SetCells(kData);
    Kind(tdArea);
    S().Cols = 1;
    S().Stack = 1;
    Check("area_stacked");
}

// The three pictures share one series, so settings carry over: stacking must be switched off again
// before the horizontal one.
TEST_F(TableGolden, BarGraphs) {
    SetCells(kData);
    Kind(tdBar);
    S().Cols = 1;
    S().ColName = 1;
    Check("bar");
    S().Stack = 1;
    Data->SetDataChanged();
    Check("bar_stacked");
    S().Stack = 0;
    S().HorzDisp = 1;
    Kind(tdBar);
    Check("bar_horizontal");
}

TEST_F(TableGolden, PieChart) {
    SetCells(kData);
    Kind(tdPie);
    S().Cols = 1;
    S().YDispAxisPos = 30;
    Check("pie");
}

TEST_F(TableGolden, BubbleChart) {
    SetCells({{"1", "3", "5", "7"}, {"2", "6", "3", "5"}, {"1", "2", "3", "1.5"}});
    Kind(tdBubble);
    S().ImgSize = 6;
    Check("bubble");
}

TEST_F(TableGolden, TimeChart) {
    SetCells({{"0", "1", "1", "0", "1", "0"}, {"A", "A", "B", "", "C", "C"}});
    Kind(tdTimeChart);
    S().ImgType = 1;
    Check("timechart");
}
