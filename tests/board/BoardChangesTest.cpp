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
    StrokeBoard() {
        SetUpTestBoard(root, dm, kW, kH);
        dm.TickSource = &Now;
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

// Each segment of a pen stroke is reported once, as the client rectangle it inked (the pen's
// reach around both ends), and nothing else is reported for it.
TEST(BoardChanges, APenStrokeReportsEachSegmentOnce) {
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
        ASSERT_EQ(log.Lines.size(), c.points.size() - 1);
        for (size_t k = 1; k < c.points.size(); ++k) {
            std::istringstream line(log.Lines[k - 1]);
            std::string word;
            int l = 0, t = 0, r = 0, bottom = 0;
            line >> word >> l >> t >> r >> bottom;
            EXPECT_EQ(word, "drawing");
            const auto [x0, y0] = c.points[k - 1];
            const auto [x1, y1] = c.points[k];
            EXPECT_LE(l, std::min(x0, x1));
            EXPECT_LE(t, std::min(y0, y1));
            EXPECT_GT(r, std::max(x0, x1));
            EXPECT_GT(bottom, std::max(y0, y1));
        }
        EXPECT_NE(b.dm.LayerPixels[size_t(c.points[0].second) * kW + size_t(c.points[0].first)], 0);
    }
}

} // namespace
