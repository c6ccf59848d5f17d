// What the board reports on the open document's change stream while it is drawn on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "tests/model/ChangeLog.h"

namespace {

constexpr int kW = 400, kH = 300;

uint32_t Now() { return 1000000; }

struct StrokeBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    CommandRecorder form;
    TestSeam seam;
    StrokeBoard() {
        SetUpTestBoard(root, dm, kW, kH);
        seam.Clock = &Now;
        for (int p = 1; p <= 5; ++p) {
            dm.PenType[p] = 1;
            dm.PenColor[p] = 0xFF0000;
        }
        dm.ToolBtns.Down[dm.FToolBtnIndex] = 0;
        dm.FToolBtnIndex = dm.LastPenTool = tbPen0 + 1;
        dm.ToolBtns.Down[tbPen0 + 1] = 1;
        InstallMainForm(&form);
    }
    ~StrokeBoard() {
        InstallMainForm(nullptr);
        App().BoardMode = 0;
    }
    StrokeBoard(const StrokeBoard&) = delete;
    StrokeBoard& operator=(const StrokeBoard&) = delete;
    // A pen stroke: a press at the first point, moves through the others, a release at the last.
    void Stroke(const std::vector<std::pair<int, int>>& points) {
        dm.BoardMouseMove(points[0].first, points[0].second, 0, nullptr);
        dm.BoardMouseDown(points[0].first, points[0].second, 1, nullptr);
        for (size_t k = 1; k < points.size(); ++k) dm.BoardMouseMove(points[k].first, points[k].second, 1, nullptr);
        dm.BoardMouseUp(points.back().first, points.back().second, 1, nullptr);
    }
};

// A pen stroke is reported once per piece it inks, as the client rectangle of the piece (the
// pen's reach around its ends): the dot at the press, each segment of the moves and the dot at
// the release; nothing else is reported for it.
TEST(BoardChanges, APenStrokeReportsEachPieceOnce) {
    struct Case {
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {{{10, 10}, {60, 10}}},
        {{{100, 200}, {150, 220}, {150, 260}}},
    };
    for (const Case& c : cases) {
        StrokeBoard b;
        TChangeLog log;
        log.Start();
        b.Stroke(c.points);
        log.Stop();
        // The ends of each piece: the press, the segments, the release.
        std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> pieces{{c.points.front(), c.points.front()}};
        for (size_t k = 1; k < c.points.size(); ++k) pieces.push_back({c.points[k - 1], c.points[k]});
        pieces.push_back({c.points.back(), c.points.back()});
        ASSERT_EQ(log.Lines.size(), pieces.size()) << testing::PrintToString(log.Lines);
        for (size_t k = 0; k < pieces.size(); ++k) {
            std::istringstream line(log.Lines[k]);
            std::string word;
            int l = 0, t = 0, r = 0, bottom = 0;
            line >> word >> l >> t >> r >> bottom;
            EXPECT_EQ(word, "drawing");
            const auto [x0, y0] = pieces[k].first;
            const auto [x1, y1] = pieces[k].second;
            EXPECT_LT(l, std::min(x0, x1)) << log.Lines[k];
            EXPECT_LT(t, std::min(y0, y1)) << log.Lines[k];
            EXPECT_GT(r, std::max(x0, x1)) << log.Lines[k];
            EXPECT_GT(bottom, std::max(y0, y1)) << log.Lines[k];
        }
        EXPECT_NE(b.dm.LayerPixels[size_t(c.points[0].second) * kW + size_t(c.points[0].first)], 0);
    }
}

} // namespace
