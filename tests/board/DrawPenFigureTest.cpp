// The drawing pen on the board: clicks place the points of a figure part, clicking again on
// the last point finishes it (open with end connectors, or closed near the first point), the
// grid snaps the points, a drag pulls out a curve point, the right button takes points back and
// a tool change drops an unfinished figure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "board/BoardMouse.h"
#include "board/DrawPenFigure.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"
#include "tests/board/TestBoard.h"
#include "tests/model/FakeKind.h"

namespace {

constexpr int kW = 400, kH = 300;

// A 400 x 300 board shown unscaled, its origin at the client centre, pen 0 a drawing pen.
struct PenBoard {
    TInstalledKind DrawKind{okDraw, InstallDrawObjKind}; // with its role: the pen figure
    TScopedKind PenKind{okPen, CreatePenObjData};
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    TMainFormServices form;
    TestSeam seam;

    PenBoard() {
        root.Width = kW;
        root.Height = kH;
        dm.FBoardObj = &root;
        dm.MakeBoardImage(kW, kH);
        dm.AllocLayer(kW, kH);
        seam.Clock = [] { return uint32_t(1000000); };
        dm.PenType[1] = 10;
        dm.PenColor[1] = 0x00FF00;
        dm.FToolBtnIndex = tbPen0;
        dm.LastPenTool = tbPen0;
        App().BoardMode = 1;
        App().OpenDoc = &root;
        InstallMainForm(&form);
        TAppGlobals& g = AppGlobals();
        g.ScaleX = g.ScaleY = 1.0;
        g.OriginX = -kW / 2;
        g.OriginY = -kH / 2;
    }
    ~PenBoard() {
        if (TObj* f = DrawPenFigureInProgress()) TObj::Remove(f, -1);
        App().OpenDoc = nullptr;
        InstallMainForm(nullptr);
        App().BoardMode = 0;
        ResetAppGlobals();
    }
    PenBoard(const PenBoard&) = delete;
    PenBoard& operator=(const PenBoard&) = delete;

    void Drag(int x, int y, const std::vector<std::pair<int, int>>& path, int buttons = 1) {
        dm.BoardMouseMove(x, y, 0, nullptr);
        dm.BoardMouseDown(x, y, buttons, nullptr);
        for (auto [px, py] : path)
            dm.BoardMouseMove(px, py, buttons, nullptr);
        auto [ux, uy] = path.empty() ? std::pair{x, y} : path.back();
        dm.BoardMouseUp(ux, uy, buttons, nullptr);
    }
    void Click(int x, int y, int buttons = 1) { Drag(x, y, {}, buttons); }
    TObj* Figure() const { return TObj::FindChild(const_cast<TObj*>(&root), "Draw"); }
    TDrawObjData* Data() const { return DrawObjData(Figure()); }
    // Point k of the figure in board-part coordinates (y up).
    std::pair<double, double> BoardPoint(int k) const {
        const FigurePoint& p = Data()->Points[size_t(k)];
        return {Figure()->PosX + p.X, Figure()->PosY - p.Y};
    }
};

TEST(DrawPenFigure, ClickingTheLastPointAgainFinishesAnOpenFigure) {
    PenBoard b;
    for (auto [x, y] : {std::pair{100, 100}, {200, 100}, {200, 200}, {200, 200}})
        b.Click(x, y);
    TObj* fig = b.Figure();
    ASSERT_NE(fig, nullptr);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr);
    ASSERT_EQ(b.Data()->Points.size(), 3u);
    const std::pair<double, double> expect[3] = {{-100, 50}, {0, 50}, {0, -50}};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(b.BoardPoint(k), expect[k]) << k;
    EXPECT_EQ(fig->Connectors.size(), 2u);
    EXPECT_EQ(fig->Settings.MouseDragMode(), 4);
    // Its bounds are its content: the points sit around the part's centre.
    EXPECT_EQ(fig->Width, 108);
    EXPECT_EQ(fig->Height, 108);
    TObj* pen = TObj::FindChild(fig, "Pen");
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(PenObjData(pen), nullptr);
    EXPECT_EQ(PenObjData(pen)->Color, 0xFF00FF00u);
    EXPECT_EQ(PenObjData(pen)->Mode, pmRoundSolid);
    EXPECT_EQ(pen->MagX, 0.09375);
    EXPECT_EQ(pen->MagY, 0.09375);
    // The arrow tool is current afterwards.
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
}

struct AddedRecorder : TDocumentListener {
    std::vector<std::string> Added;
    void PartAdded(TObj* part) override { Added.push_back(part ? part->Name : "?"); }
};

TEST(DrawPenFigure, OnlyAFinishedFigureIsToldToTheRecording) {
    AddedRecorder recorder;
    App().Changes.AddListener(&recorder);
    {
        PenBoard b;
        b.Click(100, 100);
        b.Click(200, 100);
        b.dm.SelectTool(tbErase); // dropped unfinished
        EXPECT_TRUE(recorder.Added.empty());
    }
    {
        PenBoard b;
        for (auto [x, y] : {std::pair{100, 100}, {200, 100}, {200, 100}}) b.Click(x, y);
        EXPECT_EQ(recorder.Added, std::vector<std::string>{"Draw"});
    }
    App().Changes.RemoveListener(&recorder);
}

TEST(DrawPenFigure, FinishingNearTheFirstPointClosesTheOutline) {
    PenBoard b;
    for (auto [x, y] : {std::pair{100, 100}, {200, 100}, {150, 200}, {103, 102}, {103, 102}})
        b.Click(x, y);
    ASSERT_NE(b.Figure(), nullptr);
    ASSERT_EQ(b.Data()->Points.size(), 4u);
    EXPECT_EQ(b.BoardPoint(3), b.BoardPoint(0));
    EXPECT_TRUE(b.Figure()->Connectors.empty());
}

TEST(DrawPenFigure, GridSnapsThePoints) {
    PenBoard b;
    b.dm.DrawPenGrid = 3; // a grid of 10
    b.dm.UpdateGrid();
    ASSERT_EQ(b.dm.GridSpacing, 10);
    b.Click(103, 107);
    b.Click(148, 152);
    b.dm.BoardMouseMove(171, 186, 0, nullptr);
    ASSERT_NE(b.Figure(), nullptr);
    ASSERT_EQ(b.Data()->Points.size(), 3u);
    EXPECT_EQ(b.BoardPoint(0), (std::pair<double, double>{-100, 40}));
    EXPECT_EQ(b.BoardPoint(1), (std::pair<double, double>{-50, 0}));
    EXPECT_EQ(b.BoardPoint(2), (std::pair<double, double>{-30, -40}));
}

TEST(DrawPenFigure, DragPullsOutACurvePoint) {
    PenBoard b;
    b.Click(100, 100);
    b.Drag(200, 100, {{220, 140}});
    TDrawObjData* d = b.Data();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Points.size(), 3u);
    EXPECT_EQ(d->Points[1].Type, dptSmooth); // the curve point follows the drag
    EXPECT_EQ(d->Points[1].X, 120);
    EXPECT_EQ(d->Points[1].Y, 40);
    EXPECT_EQ(d->Points[2].Type, dptCorner); // the anchor at the press
    EXPECT_EQ(d->Points[2].X, 100);
    EXPECT_EQ(d->Points[2].Y, 0);
}

// The first point has no neighbour before it, so the point pulled out from it stays a corner; the
// anchor at the press comes after it and the next piece starts there.
TEST(DrawPenFigure, ADragFromTheFirstPointPullsOutAPointAndKeepsTheAnchorAtThePress) {
    PenBoard b;
    b.Drag(100, 100, {{120, 130}, {130, 140}});
    TDrawObjData* d = b.Data();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Points.size(), 2u);
    EXPECT_EQ(b.BoardPoint(0), (std::pair<double, double>{-70, 10})) << "the pulled point follows the drag";
    EXPECT_EQ(d->Points[1].Type, dptCorner);
    EXPECT_EQ(b.BoardPoint(1), (std::pair<double, double>{-100, 50})) << "the anchor at the press";
    // The pointer moves a new point, not the anchor.
    b.dm.BoardMouseMove(200, 200, 0, nullptr);
    ASSERT_EQ(d->Points.size(), 3u);
    EXPECT_EQ(b.BoardPoint(0), (std::pair<double, double>{-70, 10}));
    EXPECT_EQ(b.BoardPoint(1), (std::pair<double, double>{-100, 50}));
    EXPECT_EQ(b.BoardPoint(2), (std::pair<double, double>{0, -50}));
    b.Click(200, 200);
    b.Click(200, 200);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr) << "finished";
    EXPECT_EQ(b.Data()->Points.size(), 3u);
}

TEST(DrawPenFigure, AfterACurveTheNextPieceStartsAtItsAnchor) {
    PenBoard b;
    b.Click(100, 100);
    b.Drag(200, 100, {{220, 140}});
    ASSERT_EQ(b.Data()->Points.size(), 3u) << "nothing follows the pointer before it moves";
    // The pointer stays where the drag ended; the next move draws the next piece from the
    // anchor, not from the curve point.
    b.dm.BoardMouseMove(300, 200, 0, nullptr);
    TDrawObjData* d = b.Data();
    ASSERT_EQ(d->Points.size(), 4u);
    EXPECT_EQ(b.BoardPoint(2), (std::pair<double, double>{0, 50})) << "the anchor stays";
    EXPECT_EQ(b.BoardPoint(3), (std::pair<double, double>{100, -50}));
    EXPECT_EQ(d->Points[3].Type, dptCorner);
    b.Click(300, 200);
    b.Click(300, 200);
    ASSERT_EQ(DrawPenFigureInProgress(), nullptr) << "finished";
    ASSERT_EQ(b.Data()->Points.size(), 4u);
    EXPECT_EQ(b.Figure()->Connectors.size(), 2u) << "open";
}

TEST(DrawPenFigure, RightButtonAndToolChangeTakeTheFigureBack) {
    PenBoard b;
    b.Click(100, 100);
    b.Click(200, 100);
    b.dm.BoardMouseMove(250, 150, 0, nullptr);
    ASSERT_EQ(b.Data()->Points.size(), 3u);
    b.dm.BoardMouseDown(250, 150, 2, nullptr);
    EXPECT_EQ(b.Data()->Points.size(), 2u);
    b.dm.BoardMouseUp(250, 150, 2, nullptr);
    ASSERT_EQ(b.dm.FToolBtnIndex, tbPen0);
    // A tool change drops the unfinished figure.
    b.dm.SelectTool(tbArrow);
    EXPECT_EQ(b.Figure(), nullptr);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr);

    b.dm.SelectTool(tbPen0);
    b.Click(100, 100);
    b.dm.BoardMouseMove(150, 150, 0, nullptr); // the point that follows the pointer
    ASSERT_EQ(b.Data()->Points.size(), 2u);
    b.dm.BoardMouseDown(150, 150, 2, nullptr);
    b.dm.BoardMouseUp(150, 150, 2, nullptr);
    ASSERT_NE(b.Figure(), nullptr);
    EXPECT_EQ(b.Data()->Points.size(), 1u);
    b.dm.BoardMouseDown(150, 150, 2, nullptr); // one point left: the figure goes
    EXPECT_EQ(b.Figure(), nullptr);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr);
}

// The board's parts drawn unscaled on white; buffer pixels match client pixels.
TImg BoardPicture(TObj* root) {
    TImg img(kW, kH);
    img.Fill(0xFFFFFFFFu);
    TObj::Draw(root, root, &img, root->PageIndex, 1.0, 1.0, false);
    return img;
}

TEST(DrawPenFigure, FigureShowsInThePenColourAndKeepsItsLookAfterSaveAndReopen) {
    PenBoard b;
    b.Click(100, 100);
    b.Drag(200, 100, {{230, 140}, {250, 160}}); // a curve point pulled out
    b.Click(300, 220);
    b.Click(300, 220);
    ASSERT_NE(b.Figure(), nullptr);
    ASSERT_EQ(DrawPenFigureInProgress(), nullptr);
    const TImg shown = BoardPicture(&b.root);
    // The line shows in the pen's green, and it is anti-aliased: its edges mix the green with
    // the white.
    int green = 0, mixed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t px = shown.At(x, y);
            green += px == 0xFF00FF00u;
            mixed += px != 0xFFFFFFFFu && px != 0xFF00FF00u && ((px >> 8) & 0xFF) == 0xFF;
        }
    EXPECT_GT(green, 300);
    EXPECT_GT(mixed, 100);

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("drawpen-" + std::to_string(::getpid()) + ".bhn")).string();
    ASSERT_EQ(TObj::SaveToFile(&b.root, path, false), 0);
    // tests/desktop/figure_session.sh shows this board in a real window.
    if (const char* shown = std::getenv("PICTAVO_FIGURE_DOC")) ASSERT_EQ(TObj::SaveToFile(&b.root, shown, false), 0);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    const TImg again = BoardPicture(doc);
    int differ = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            differ += shown.At(x, y) != again.At(x, y);
    EXPECT_EQ(differ, 0);
    delete doc;
    std::filesystem::remove(path);
}

TEST(DrawPenFigure, BoardKeysAndLostFocusDropTheUnfinishedFigure) {
    PenBoard b;
    b.Click(100, 100);
    b.Click(200, 100);
    ASSERT_NE(b.Figure(), nullptr);
    int key = 'A';
    b.dm.BoardKeyDown(key, 0, 0, &b.root);
    EXPECT_EQ(b.Figure(), nullptr);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr);
    b.Click(100, 100);
    b.Click(200, 100);
    ASSERT_NE(b.Figure(), nullptr);
    b.dm.EndDrawPenFigure(); // the main window was deactivated
    EXPECT_EQ(b.Figure(), nullptr);
    // A finished figure stays.
    b.Click(100, 100);
    b.Click(200, 100);
    b.Click(200, 100);
    ASSERT_NE(b.Figure(), nullptr);
    EXPECT_EQ(DrawPenFigureInProgress(), nullptr);
    b.dm.EndDrawPenFigure();
    EXPECT_NE(b.Figure(), nullptr);
}

} // namespace
