// The mouse of the object edit windows and the board's tools on a part's picture: when a move
// counts as moved, when the window is active again, dragging parts out at the window's edge,
// which part a click takes, the right button during a left drag, the stamp sizes, the drawing
// pen's figure, the scissors' selection box, straight bucket strokes, the long right press, and
// strokes that are saved with the document.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/ImageObjData.h"
#include "model/DocumentListener.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/Progress.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "shell/HintWindow.h"
#include "shell/MainInputKeys.h"
#include "shell/RunTimeWin.h"
#include "shell/Startup.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::ShellTest;

// The board as the windows see it: the current tool, the pens' types and colours, and the tool
// switches asked for.
struct FakeBoard : TBoardHooks {
    int Tool = 3;
    int PenType[10] = {0, 0, 0, 0, 0, 2, 2, 2, 2, 2};
    uint32_t PenColor[10] = {0, 0, 0, 0, 0, 0x000000, 0xFF0000, 0x0000FF, 0x00FF00, 0xAAAAAA};
    int EraserIndex = 4;
    int LastPen = 5;
    int Drag = 0;
    uint32_t Options = 0;
    std::vector<int> Selected;
    int CurTool() override { return Tool; }
    int PenTypeOfTool(int tool) override { return tool >= 5 && tool <= 9 ? PenType[tool] : 0; }
    uint32_t PenColorOfTool(int tool) override { return tool >= 5 && tool <= 9 ? PenColor[tool] : 0; }
    int EraserSizeIndex() override { return EraserIndex; }
    int GetLastPenTool() override { return LastPen; }
    void SetLastPenTool(int tool) override { LastPen = tool; }
    int GetDragAction() override { return Drag; }
    void SetDragAction(int action) override { Drag = action; }
    void SelectBoardTool(int tool) override {
        Tool = tool;
        Selected.push_back(tool);
    }
    void ResetToArrowTool() override { SelectBoardTool(3); }
    uint32_t MailOptions() override { return Options; }
    // Where the board was asked to decide the eraser's action and to move its eraser.
    std::vector<QPoint> Decided, Moves;
    void DecideEraserActionAt(int x, int y, TObj*) override { Decided.emplace_back(x, y); }
    bool BoardMouseMove(int x, int y, int, TObj*) override {
        Moves.emplace_back(x, y);
        return false;
    }
};

class ObjWindowTools : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallImageObjKind();
        InstallDrawObjKind();
        InstallPenObjKind();
        InstallDialogHost(&dialogs);
        InstallBoardHooks(&board);
        root = shelltest::ShowRunningDoc(*form, 1);
        // Parts of earlier tests' documents are gone.
        SimState().MouseObj = SimState().FocusObj = SimState().DragObj = nullptr;
        App().IsRunning = 1;
        App().BoardMode = 1;
    }
    void TearDown() override {
        form->DragOutForm = nullptr;
        form->DragOutObj = nullptr;
        form->DestroyObjWindows();
        InstallBoardHooks(nullptr);
        InstallDialogHost(nullptr);
        App().IsRunning = 0;
        App().BoardMode = 0;
        ShellTest::TearDown();
    }
    TObj* AddImage(const std::string& name, TObj* parent, int w, int h, double x, double y, uint32_t colour) {
        return AddImagePart(parent, name.c_str(), w, h, x, y, colour);
    }
    TRunTimeWinF* Open(TObj* part) {
        form->ShowObjWindow(part, 0);
        TRunTimeWinF* w = FindObjWindow(part);
        if (w) w->UpdateWindow();
        return w;
    }
    // A 200 x 150 grey card in its window, the drawing pen (pen 1, red) current.
    TRunTimeWinF* OpenWithDrawingPen(TObj*& part) {
        board.Tool = 6;
        board.PenType[6] = 10;
        part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
        return Open(part);
    }
    // A press, moves through the points and a release of the left button (client pixels).
    void Drag(TRunTimeWinF* w, const std::vector<QPoint>& points, int button = mbLeft) {
        w->FormMouseDown(button, 0, points.front().x(), points.front().y());
        for (const QPoint& p : points) w->FormMouseMove(w, 0, p.x(), p.y());
        w->FormMouseUp(button, 0, points.back().x(), points.back().y());
    }
    // The part's page pixel under a client point of its window.
    uint32_t PixelUnder(TRunTimeWinF* w, TObj* part, int x, int y) {
        const QPoint v = w->ClientToView(x, y);
        return ImageObjData(part)->GetPixel(int(v.x() / w->ScaleX + part->Width / 2),
                                            int(v.y() / w->ScaleY + part->Height / 2));
    }

    // The board saved to a temporary file and opened again as a new document (null when either
    // fails); the file is removed.
    std::unique_ptr<TObj> SaveAndReopen(const std::string& tag) {
        const std::string path =
            (fs::temp_directory_path() / ("objdraw-" + tag + std::to_string(::getpid()) + ".bhn")).string();
        EXPECT_EQ(TObj::SaveToFile(root, path, false), 0);
        std::unique_ptr<TObj> doc(OpenDocumentFile(path));
        fs::remove(path);
        return doc;
    }

    FakeDialogHost dialogs;
    FakeBoard board;
    TObj* root = nullptr;
};

TEST(ObjWindowRules, StampRadiiOfPensAndEraser) {
    // Pens 0-4 give 1..5, then 15 and 25; markers 5, 15, 25; the eraser 1, 2, 4, 8 ... 32.
    const int pens[] = {1, 2, 3, 4, 5, 15, 25, 5, 15, 25};
    for (int t = 0; t < 10; ++t) EXPECT_EQ(TRunTimeWinF::PenStampRadius(t), pens[t]) << "pen type " << t;
    const int erasers[] = {1, 2, 4, 8, 12, 16, 20, 24, 28, 32};
    for (int e = 0; e < 10; ++e) EXPECT_EQ(TRunTimeWinF::EraserStampRadius(e), erasers[e]) << "eraser index " << e;
}

TEST(ObjWindowRules, DragOutStartsOnTheOutermostPixelOrOutsideTheWindow) {
    struct Case {
        bool over;
        int x, y;
        bool left;
    };
    const Case cases[] = {
        {true, 1, 1, false},   {true, 98, 78, false}, {true, 50, 40, false}, {true, 0, 40, true},
        {true, 99, 40, true},  {true, 50, 0, true},   {true, 50, 79, true},  {true, -5, 40, true},
        {false, 50, 40, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRunTimeWinF::LeftClientArea(c.over, c.x, c.y, 100, 80), c.left) << c.x << "," << c.y;
}

TEST(ObjWindowRules, ScissorsBoxNeedsOneSideOf32AndWidensTheOther) {
    struct Case {
        TRect loop;      // the selected area of a 200 x 100 mask
        TRect expected;  // empty: nothing is made
    };
    const Case cases[] = {
        {{10, 10, 30, 30}, {}},                // both sides below 32
        {{20, 40, 120, 50}, {20, 29, 120, 61}}, // 100 x 10: 32 high around its middle
        {{50, 10, 60, 90}, {39, 10, 71, 90}},   // 10 x 80: 32 wide
        {{10, 10, 60, 60}, {10, 10, 60, 60}},   // large enough as it is
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mask(200 * 100, 3);
        for (int y = c.loop.Top; y < c.loop.Bottom; ++y)
            for (int x = c.loop.Left; x < c.loop.Right; ++x) mask[size_t(y) * 200 + size_t(x)] = 0;
        const TRect box = TRunTimeWinF::ScissorsBox(mask, 200, 100, c.loop);
        EXPECT_EQ(box.Left, c.expected.Left);
        EXPECT_EQ(box.Top, c.expected.Top);
        EXPECT_EQ(box.Right, c.expected.Right);
        EXPECT_EQ(box.Bottom, c.expected.Bottom);
    }
    // Nothing selected: the stroke's box stands for the selection.
    const std::vector<uint8_t> none(200 * 100, 3);
    const TRect box = TRunTimeWinF::ScissorsBox(none, 200, 100, TRect{0, 0, 40, 10});
    EXPECT_EQ(RectWidth(box), 40);
    EXPECT_EQ(RectHeight(box), 32);
}

TEST_F(ObjWindowTools, MovesCountAsMovedBeyondFivePixelsAndWakeTheWindowAfterARelease) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 50, 50);
    w->FormMouseMove(w, 0, 55, 50); // 25: not yet
    EXPECT_EQ(w->Moved, 0);
    w->FormMouseMove(w, 0, 54, 53); // 16 + 9 = 25: still not
    EXPECT_EQ(w->Moved, 0);
    w->FormMouseMove(w, 0, 56, 50); // 36
    EXPECT_EQ(w->Moved, 1);
    w->FormMouseUp(mbLeft, 0, 56, 50);
    EXPECT_EQ(w->MouseActive, 0);
    w->HoverArmed = 0;
    w->FormMouseMove(w, 0, 59, 53); // 9 + 9 from the release
    EXPECT_EQ(w->MouseActive, 0);
    w->FormMouseMove(w, 0, 59, 54); // 9 + 16 = 25
    EXPECT_EQ(w->MouseActive, 1);
    EXPECT_EQ(w->HoverArmed, 1);
}

TEST_F(ObjWindowTools, LeavingWithAButtonDownDragsThePartOutUnlessDropsAreOff) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    for (bool noDrops : {false, true}) {
        form->NoFileDrops = noDrops;
        form->DragOutObj = nullptr;
        form->DragOutForm = nullptr;
        w->FormMouseDown(mbLeft, 0, 100, 75);
        w->FormMouseMove(w, 0, -10, 75);
        EXPECT_EQ(w->ButtonsDown, 0) << "the press ends either way";
        if (noDrops) {
            EXPECT_EQ(form->DragOutObj, nullptr);
            EXPECT_EQ(form->DragOutForm, nullptr);
        } else {
            EXPECT_EQ(form->DragOutObj, part) << "nothing dragged: the window's own part goes";
            EXPECT_EQ(form->DragOutForm, w);
        }
        // The drag is not run here.
        form->DragOutForm = nullptr;
    }
    form->NoFileDrops = 0;
}

TEST_F(ObjWindowTools, APartDraggedByAHandleNeverLeavesTheWindow) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TObj* child = AddImage("knob", part, 40, 40, 0, 0, 0xFF00FF00);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 100, 75);
    w->GripCode = 7; // a corner handle
    SimState().DragObj = child;
    w->FormMouseMove(w, 0, -20, 75);
    EXPECT_EQ(form->DragOutForm, nullptr);
    EXPECT_EQ(form->DragOutObj, nullptr);
    SimState().DragObj = nullptr;
}

TEST_F(ObjWindowTools, APartHitOnlyByItsMarginLosesToAPartWhosePictureIsUnderTheMouse) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 300, 200, 0, 0, 0x00000000);
    // Below: a picture under the point. Above it (later in the list): a part that is
    // transparent except for a small square far from the point, hit there only by its margin.
    TObj* under = AddImage("under", part, 60, 60, -30, 0, 0xFF0000FF);
    under->Settings.SetMouseDragMode(4);
    TObj* above = AddImage("above", part, 40, 40, 0, 0, 0x00000000);
    {
        TImg picture(40, 40);
        picture.Fill(0);
        picture.FillRect(TRect{14, -20, 20, -14}, 0xFFFF0000); // the top right corner
        ImageObjData(above)->StorePage(0, picture);
    }
    above->Settings.SetMouseDragMode(4);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    // 10 part pixels left of "above"'s centre: inside its rectangle on a transparent pixel more
    // than 4 pixels from its square, and on "under"'s picture.
    const double vx = -10 * w->ScaleX, vy = 0;
    int grab = 0;
    EXPECT_EQ(w->HitTest(vx, vy, grab), under);
    EXPECT_NE(grab, 0);
}

// A press over a table part's input area in an object window edits its value (grab 10), as in
// the main window.
TEST_F(ObjWindowTools, APressOverATablesCellsInAPartsWindowGrabsItsValue) {
    board.Tool = 3;
    InstallTableObjKind();
    TObj* part = AddImage("card", root, 300, 200, 0, 0, 0xFF808080);
    auto* table = new TObj(part, "tbl", okTable);
    table->Width = 120;
    table->Height = 80;
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    int grab = 0;
    EXPECT_EQ(w->HitTest(10 * w->ScaleX, 5 * w->ScaleY, grab), table);
    EXPECT_EQ(grab, 10);
    EXPECT_NE(TableObjData(table)->InputSeries, nullptr);
    RegisterKind(okTable, nullptr); // the part keeps its kind data until the document goes
}

// Nothing near the point that takes the mouse: with the eraser working as the pointer, the
// window's own part is under it (grab code 0). A nearest part that takes no mouse: nothing, and
// the grab code stays.
TEST_F(ObjWindowTools, WithTheEraserAsPointerOnlyAPointWithoutAnyCandidateGivesTheWindowsPart) {
    board.Tool = 4;
    board.Options = 0;
    TObj* part = AddImage("card", root, 300, 200, 0, 0, 0x00000000);
    // A part that takes no mouse at all (no click modes, not dragged): never a candidate.
    TObj* plain = AddImage("plain", part, 60, 60, -80, 0, 0xFF00FF00);
    // A dragged part with click modes inside a holder that takes no mouse: a candidate, but the
    // holder (the child of the window's part) is not dragged, so it takes nothing.
    TObj* holder = AddImage("holder", part, 40, 40, 80, 0, 0x00000000);
    TObj* knob = AddImage("knob", holder, 20, 20, 0, 0, 0xFFFF0000);
    for (TObj* still : {plain, holder}) {
        still->Settings.SetMouseDragMode(0);
        still->Settings.MouseModes = 0;
    }
    knob->Settings.SetMouseDragMode(4);
    knob->Settings.MouseModes = 1;
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    w->HoverArmed = 1;
    struct Case {
        double partX; // part pixels from the card's centre
        TObj* expected;
        int grab;     // the grab code afterwards (7: unchanged)
    };
    const Case cases[] = {
        {-80, part, 0},     // on "plain": within its margin, no candidate
        {80 + 17, nullptr, 7}, // beside "knob", within its margin only: the nearest takes nothing
    };
    for (const Case& c : cases) {
        int grab = 7;
        EXPECT_EQ(w->HitTest(c.partX * w->ScaleX, 0, grab), c.expected) << c.partX;
        EXPECT_EQ(grab, c.grab) << c.partX;
    }
}

TEST_F(ObjWindowTools, HoveringAnotherPartTakesDownTheShownHintAndGivesTheHintManagerThePartsText) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 300, 200, 0, 0, 0x00000000);
    TObj* dot = AddImage("dot", part, 60, 60, 0, 0, 0xFFFF0000);
    dot->Settings.SetMouseDragMode(4);
    dot->Memo = "赤い点";
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    InstallHintManager(form.get());
    TMyHintWindow* popup = AppHintPopup();
    ASSERT_NE(popup, nullptr);
    popup->CursorPos = [] { return QPoint(100, 100); };
    form->HintMode = 5;
    // The client point over the card's centre (the window shows it unzoomed).
    const QPoint origin = w->ClientToView(0, 0);
    const int cx = -origin.x(), cy = -origin.y();
    ASSERT_TRUE(popup->ActivateHint("【card】"));
    ASSERT_TRUE(popup->isVisible());
    w->FormMouseMove(w, 0, cx, cy);
    EXPECT_EQ(w->HoverObj, dot);
    EXPECT_EQ(w->toolTip().toStdString(), "【card/dot】\n赤い点");
    EXPECT_FALSE(popup->isVisible()) << "the other part's hint goes";
    popup->CursorPos = [] { return QPoint(140, 100); };
    ASSERT_TRUE(popup->ActivateHint("【card/dot】\n赤い点"));
    w->FormMouseMove(w, 0, cx + 1, cy);
    EXPECT_TRUE(popup->isVisible()) << "the same part keeps its hint up";
    form->HintMode = 3;
    w->FormMouseMove(w, 0, cx + 100, cy);
    EXPECT_EQ(w->toolTip().toStdString(), "【card/dot】\n赤い点") << "hints of parts are off: leaving the part keeps the text";
    popup->HideHint();
    popup->CursorPos = nullptr;
}

TEST_F(ObjWindowTools, ARightPressDuringALeftPressActsAsItsReleaseAndStartsNothing) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 40, 40);
    ASSERT_EQ(w->ButtonsDown, 1);
    w->FormMouseDown(mbRight, 0, 60, 50);
    EXPECT_EQ(w->ButtonsDown, 0);
    EXPECT_EQ(w->ReleasePoint, QPoint(60, 50));
    EXPECT_TRUE(board.Selected.empty()) << "the right press switched no tool";
    // Its own release was never seen as a press: ignored.
    w->FormMouseUp(mbRight, 0, 60, 50);
    EXPECT_TRUE(board.Selected.empty());
    EXPECT_EQ(Posted(mcContextMenu), 0);
}

TEST_F(ObjWindowTools, TheDrawingPenMakesAFigureWithAThinPenOfThePensColour) {
    TObj* part = nullptr;
    TRunTimeWinF* w = OpenWithDrawingPen(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 50, 50);
    w->FormMouseUp(mbLeft, 0, 50, 50);
    TObj* figure = w->FigureObj;
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->Name, "Draw");
    EXPECT_EQ(figure->Kind, okDraw);
    EXPECT_EQ(figure->Parent, part);
    EXPECT_EQ(figure->Settings.MouseDragMode(), 4);
    TObj* pen = TObj::FindChild(figure, "Pen");
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->Kind, okPen);
    EXPECT_DOUBLE_EQ(TObj::GetMagX(pen), 0.09375);
    EXPECT_DOUBLE_EQ(TObj::GetMagY(pen), 0.09375);
    EXPECT_EQ(PenObjData(pen)->Color, 0xFFFF0000u);
    // Two more clicks, the last on the same place: the figure is finished with two points.
    w->FormMouseDown(mbLeft, 0, 120, 90);
    w->FormMouseMove(w, 0, 120, 90);
    w->FormMouseUp(mbLeft, 0, 120, 90);
    w->FormMouseMove(w, 0, 121, 90); // the rubber band follows the mouse to the last point
    w->FormMouseDown(mbLeft, 0, 121, 90);
    w->FormMouseUp(mbLeft, 0, 121, 90);
    EXPECT_EQ(w->FigureObj, nullptr);
    EXPECT_EQ(DrawObjData(figure)->Points.size(), 2u);
    EXPECT_EQ(board.Tool, 2) << "the scissors follow a finished figure";
}

// The first point has no point before it to bend towards: a drag from it pulls out a point
// that stays a corner, the anchor at the press follows it and the next piece starts there.
TEST_F(ObjWindowTools, TheDrawingPenDraggedFromTheFirstPointKeepsTheAnchorAtThePress) {
    TObj* part = nullptr;
    TRunTimeWinF* w = OpenWithDrawingPen(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 50, 50);
    w->FormMouseMove(w, 0, 70, 60);
    w->FormMouseMove(w, 0, 90, 80);
    w->FormMouseUp(mbLeft, 0, 90, 80);
    TObj* figure = w->FigureObj;
    ASSERT_NE(figure, nullptr);
    TDrawObjData* data = DrawObjData(figure);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Points.size(), 2u);
    const QPointF drag = w->ClientToPart(90, 80), press = w->ClientToPart(50, 50);
    EXPECT_NEAR(data->Points[0].X, drag.x() - press.x(), 1.0) << "the pulled point follows the drag";
    EXPECT_NEAR(data->Points[0].Y, drag.y() - press.y(), 1.0);
    EXPECT_EQ(data->Points[1].Type, dptCorner);
    EXPECT_EQ(data->Points[1].X, 0) << "the anchor at the press";
    EXPECT_EQ(data->Points[1].Y, 0);
    EXPECT_EQ(w->FigurePointIndex, 2);
    // The pointer moves a new point, not the anchor.
    w->FormMouseMove(w, 0, 150, 100);
    ASSERT_EQ(data->Points.size(), 3u);
    EXPECT_EQ(data->Points[1].X, 0);
    EXPECT_EQ(data->Points[1].Y, 0);
    EXPECT_GT(data->Points[2].X, 50);
}

TEST_F(ObjWindowTools, AFarBucketStrokeDrawsAStraightLineOrFillsItsBox) {
    struct Case {
        std::vector<QPoint> stroke;
        QPoint inside;    // a point that is filled only when the box is filled
        bool boxFilled;
    };
    const std::vector<Case> cases = {
        // A straight horizontal stroke: a thin line along it, nothing above it.
        {{{20, 60}, {60, 61}, {100, 60}, {140, 60}}, {80, 40}, false},
        // A wavy stroke far from straight: its whole box is filled.
        {{{20, 30}, {60, 100}, {100, 30}, {140, 100}}, {80, 60}, true},
    };
    for (const Case& c : cases) {
        board.Tool = 5;
        board.PenType[5] = 11;
        board.PenColor[5] = 0x00FF00;
        TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFFFFFFF);
        TRunTimeWinF* w = Open(part);
        ASSERT_NE(w, nullptr);
        Drag(w, c.stroke);
        EXPECT_EQ(PixelUnder(w, part, 80, c.stroke.front().y() == 60 ? 60 : 30) & 0xFFFFFF, 0x00FF00u);
        EXPECT_EQ((PixelUnder(w, part, c.inside.x(), c.inside.y()) & 0xFFFFFF) == 0x00FF00u, c.boxFilled);
        form->ShowObjWindow(part, -1);
        TObj::Remove(part, -1);
    }
}

TEST_F(ObjWindowTools, ALongRightPressTogglesScissorsAndArrowAndAShortOneDoesNot) {
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    struct Case {
        int tool;
        uint32_t heldMs;
        uint32_t options;
        int after; // the tool after the release
    };
    const Case cases[] = {
        {3, 600, 0, 2},    // arrow to scissors
        {2, 600, 0, 3},    // scissors to arrow
        {3, 300, 0, 3},    // too short
        {3, 600, 0x40, 3}, // switched off
    };
    for (const Case& c : cases) {
        board.Tool = c.tool;
        board.Options = c.options;
        board.Drag = 0;
        w->FormMouseDown(mbRight, 0, 40, 40);
        w->PressTick -= c.heldMs;
        w->FormMouseUp(mbRight, 0, 40, 40);
        EXPECT_EQ(board.Tool, c.after) << "tool " << c.tool << " held " << c.heldMs;
    }
}

TEST_F(ObjWindowTools, APenStrokeOnAPartsPictureIsSavedWithTheDocumentAndReopens) {
    board.Tool = 6; // pen 1: red, PenTypeIndex 2 (radius 3)
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFFFFFFF);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    Drag(w, {{30, 75}, {80, 75}, {170, 75}});
    EXPECT_EQ(PixelUnder(w, part, 100, 75), 0xFFFF0000u);
    EXPECT_EQ(PixelUnder(w, part, 100, 60), 0xFFFFFFFFu) << "the stroke is 3 pixels thick";
    // The rim is blended at half the pen's alpha.
    const std::unique_ptr<TObj> doc = SaveAndReopen("");
    ASSERT_NE(doc, nullptr);
    TObj* card = TObj::FindChild(doc.get(), "card");
    ASSERT_NE(card, nullptr);
    const int px = int(100 / w->ScaleX), py = 75;
    EXPECT_EQ(ImageObjData(card)->GetPixel(px, py), 0xFFFF0000u);
    EXPECT_EQ(ImageObjData(card)->GetPixel(px, 40), 0xFFFFFFFFu);
}

// A launcher shows a picture of its own: a pen stroke in its window lands in that picture (not
// on an image part made from it) and stays there when the board is saved and reopened.
TEST_F(ObjWindowTools, APenStrokeOnALaunchersPictureIsStoredAsItsPicture) {
    InstallExeObjKind();
    board.Tool = 6; // pen 1: red, PenTypeIndex 2 (radius 3)
    auto* part = new TObj(root, "door", okExe);
    TObj::SetSize(part, 200, 150);
    TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr;
    ASSERT_NE(exe, nullptr);
    TImg* work = exe->CreateWorkImg(200, 150);
    ASSERT_NE(work, nullptr);
    work->Fill(0xFFFFFFFF);
    exe->CommitWorkImg();
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    Drag(w, {{30, 75}, {80, 75}, {170, 75}});
    EXPECT_EQ(part->Kind, okExe) << "the launcher stays a launcher";
    ASSERT_EQ(part->KindData ? part->KindData->AsExe() : nullptr, exe);
    const QPoint v = w->ClientToView(100, 75);
    const int px = int(v.x() / w->ScaleX + 100), py = int(v.y() / w->ScaleY + 75);
    EXPECT_EQ(exe->GetPixel(px, py), 0xFFFF0000u);
    EXPECT_EQ(exe->GetPixel(px, py - 20), 0xFFFFFFFFu);
    const std::unique_ptr<TObj> doc = SaveAndReopen("exe-");
    ASSERT_NE(doc, nullptr);
    TObj* door = TObj::FindChild(doc.get(), "door");
    ASSERT_NE(door, nullptr);
    TKindExe* reopened = door->KindData ? door->KindData->AsExe() : nullptr;
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetPixel(px, py), 0xFFFF0000u);
    EXPECT_EQ(reopened->GetPixel(px, py - 20), 0xFFFFFFFFu);
}

TEST_F(ObjWindowTools, TheEraserClearsADiscAndLeavesItsRim) {
    board.Tool = 4;
    board.EraserIndex = 2; // radius 4
    board.Options = 0x08;  // the eraser erases over parts too
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFF808080);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    w->FormMouseDown(mbLeft, 0, 100, 75);
    w->FormMouseUp(mbLeft, 0, 100, 75);
    const QPoint v = w->ClientToView(100, 75);
    const int cx = int(v.x() / w->ScaleX + 100), cy = int(v.y() / w->ScaleY + 75);
    TImageObjData* data = ImageObjData(part);
    EXPECT_EQ(data->GetPixel(cx, cy) >> 24, 0u);
    EXPECT_EQ(data->GetPixel(cx + 2, cy) >> 24, 0u);
    EXPECT_EQ(data->GetPixel(cx + 3, cy + 2), 0xFF808080u) << "the rim stays";
    EXPECT_EQ(data->GetPixel(cx + 4, cy), 0xFF808080u);
}

TEST_F(ObjWindowTools, ABucketClickFillsTheClickedAreaOrClearsItWhenItHasTheBucketsColour) {
    board.Tool = 5;
    board.PenType[5] = 11;
    board.PenColor[5] = 0x00FF00;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFFFFFFF);
    {
        TImg picture(200, 150);
        picture.Fill(0xFFFFFFFF);
        picture.FillRect(TRect{-100, -75, 0, 75}, 0xFF00FF00); // the left half green
        ImageObjData(part)->StorePage(0, picture);
    }
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    // On white: the right half turns green, its border with a soft two-pixel edge.
    Drag(w, {{150, 75}});
    EXPECT_EQ(PixelUnder(w, part, 150, 75), 0xFF00FF00u);
    EXPECT_EQ(PixelUnder(w, part, 190, 20), 0xFF00FF00u);
    // On green, the bucket's own colour: the whole green area (now both halves) is cleared.
    Drag(w, {{50, 75}});
    EXPECT_EQ(PixelUnder(w, part, 50, 75) >> 24, 0u);
    EXPECT_EQ(PixelUnder(w, part, 150, 75) >> 24, 0u);
}

TEST_F(ObjWindowTools, AMarkerCrossingItsOwnStrokeDoesNotDarkenTheCrossing) {
    board.Tool = 5;
    board.PenType[5] = 7; // a marker of radius 5, half opaque
    board.PenColor[5] = 0xFF0000;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFFFFFFF);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    Drag(w, {{20, 75}, {180, 75}, {180, 20}, {100, 20}, {100, 130}});
    const uint32_t single = PixelUnder(w, part, 50, 75), crossing = PixelUnder(w, part, 100, 75);
    EXPECT_NE(single, 0xFFFFFFFFu);
    EXPECT_EQ(crossing, single);
    EXPECT_EQ(PixelUnder(w, part, 100, 74), single);
}

TEST_F(ObjWindowTools, APenOnAPartWithoutAPictureMakesItAnImageAndStartsTheStrokeThere) {
    board.Tool = 5;
    TObj* part = new TObj(root, "shape", okDraw);
    part->Width = 200;
    part->Height = 150;
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(TObj::HasImageContent(part));
    w->FormMouseDown(mbLeft, 0, 60, 60);
    EXPECT_EQ(Posted(mcObjWindowRefit), 1);
    EXPECT_EQ(w->ToolMode, 0);
    w->FlattenAndRetool();
    EXPECT_TRUE(TObj::HasImageContent(part));
    EXPECT_EQ(w->ToolMode, 2);
    w->FormMouseMove(w, 0, 120, 60);
    w->FormMouseUp(mbLeft, 0, 120, 60);
    EXPECT_EQ(PixelUnder(w, part, 90, 60), 0xFF000000u) << "pen 0 is black";
}

TEST_F(ObjWindowTools, AScissorsLoopCutsItsAreaOutIntoANewImagePart) {
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFF0000FF);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    struct Case {
        int radius;
        bool made;
    };
    for (const Case c : {Case{10, false}, Case{40, true}}) {
        board.Tool = 2;
        std::vector<QPoint> loop;
        for (int i = 0; i <= 36; ++i) {
            const double a = 6.2831853 * i / 36;
            loop.emplace_back(100 + int(c.radius * std::cos(a)), 75 + int(c.radius * std::sin(a)));
        }
        const size_t before = part->Children.size();
        Drag(w, loop);
        EXPECT_EQ(part->Children.size(), before + (c.made ? 1 : 0)) << "radius " << c.radius;
        EXPECT_EQ(PixelUnder(w, part, 100, 75) >> 24, c.made ? 0u : 255u);
        if (!c.made) continue;
        TObj* cut = part->Children.back();
        EXPECT_EQ(cut->Name, "Image");
        EXPECT_EQ(cut->Kind, okImage);
        EXPECT_GE(cut->Width, 60);
        EXPECT_EQ(ImageObjData(cut)->GetPixel(cut->Width / 2, cut->Height / 2), 0xFF0000FFu);
        EXPECT_EQ(PixelUnder(w, part, 10, 10), 0xFF0000FFu) << "outside the loop the picture stays";
        EXPECT_EQ(board.Tool, 3) << "the arrow follows a cut";
    }
}

TEST_F(ObjWindowTools, AScissorsLoopAroundAChildPartMovesItIntoTheCutOutAndTakesAPictureOfAPartItOnlyTouches) {
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFF0000FF);
    TObj* dot = AddImage("dot", part, 20, 20, 0, 0, 0xFFFF0000);
    TObj* edge = AddImage("edge", part, 30, 30, 40, 0, 0xFF00FF00);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    board.Tool = 2;
    std::vector<QPoint> loop;
    for (int i = 0; i <= 36; ++i) {
        const double a = 6.2831853 * i / 36;
        loop.emplace_back(100 + int(40 * std::cos(a)), 75 + int(40 * std::sin(a)));
    }
    TObjWatch dotWatch(dot), edgeWatch(edge);
    // The change stream hears of the cut-out once, complete: its pieces and copies come with it.
    struct TAdded : TDocumentListener {
        std::vector<std::string> Names;
        void PartAdded(TObj* added) override { Names.push_back(added->Name); }
    } added;
    TObj* const wasOpen = App().OpenDoc;
    App().OpenDoc = root;
    App().Changes.AddListener(&added);
    Drag(w, loop);
    App().Changes.RemoveListener(&added);
    App().OpenDoc = wasOpen;
    EXPECT_EQ(added.Names, std::vector<std::string>{"Image"});
    ASSERT_TRUE(edgeWatch.Alive()) << "a part the loop only touches stays where it is";
    EXPECT_EQ(edge->Parent, part);
    TObj* cut = nullptr;
    for (TObj* c : part->Children)
        if (c && c != edge && c->Name == "Image") cut = c;
    ASSERT_NE(cut, nullptr);
    for (TObj* c : part->Children) EXPECT_NE(c ? c->Name : "", "dot") << "the enclosed part left the card";
    EXPECT_FALSE(dotWatch.Alive() && dot->Parent == part);
    TObj* moved = nullptr;
    int pieces = 0;
    for (TObj* c : cut->Children) {
        if (c && c->Name == "dot") moved = c;
        if (c && c->Name == "Image") ++pieces;
    }
    ASSERT_NE(moved, nullptr) << "the enclosed part moves into the cut-out";
    EXPECT_EQ(moved->Kind, okImage);
    EXPECT_EQ(pieces, 1) << "the touched part's piece comes along as a picture";
    // The cut-out shows where the card was: the enclosed part is drawn by its copy, not into the
    // picture, so the card's own colour is under it.
    EXPECT_EQ(ImageObjData(cut)->GetPixel(cut->Width / 2, cut->Height / 2), 0xFF0000FFu);
    EXPECT_NEAR(moved->PosX + cut->PosX * w->ScaleX, 0, 1.5) << "the copy keeps its place on the card";
    EXPECT_NEAR(moved->PosY + cut->PosY * w->ScaleY, 0, 1.5);
    EXPECT_EQ(PixelUnder(w, part, 100, 75) >> 24, 0u) << "the card's picture is cut";
}

TEST_F(ObjWindowTools, AShortRightClickAsksForTheMenuWithTheArrowAndBringsTheArrowBackFromTheScissors) {
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    struct Case {
        int tool;
        int menus; // context menus asked for
        int after; // the tool after the click
    };
    // A right press with the scissors takes up the eraser, one with the magnifier the arrow (whose
    // release then asks for the menu).
    const Case cases[] = {{3, 1, 3}, {2, 0, 4}, {1, 1, 3}};
    int menus = 0;
    for (const Case& c : cases) {
        board.Tool = c.tool;
        board.Drag = 0;
        w->FormMouseMove(w, 0, 30, 30);
        w->FormMouseDown(mbRight, 0, 30, 30);
        w->FormMouseUp(mbRight, 0, 30, 30);
        menus += c.menus;
        EXPECT_EQ(Posted(mcContextMenu), menus) << "tool " << c.tool;
        EXPECT_EQ(board.Tool, c.after) << "tool " << c.tool;
    }
}

// A click on empty space with the arrow takes up the eraser; the board decides the eraser's
// action and moves its eraser where the main window shows the clicked point of the part.
TEST_F(ObjWindowTools, AClickOnEmptySpaceMovesTheBoardsEraserToWhereTheMainWindowShowsThePoint) {
    board.Tool = 3;
    TObj* part = AddImage("card", root, 200, 150, 100, 50, 0x00000000);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    const int x = 150, y = 40;
    w->FormMouseMove(w, 0, x, y);
    w->FormMouseDown(mbLeft, 0, x, y);
    w->FormMouseUp(mbLeft, 0, x, y);
    // The card sits 100 right of and 50 above the board's centre (its frame's y points up).
    const TAppGlobals& g = AppGlobals();
    const QPointF local = w->ClientToPart(x, y);
    const double bx = (100 + local.x()) * g.ScaleX - g.OriginX, by = (-50 + local.y()) * g.ScaleY - g.OriginY;
    ASSERT_EQ(board.Moves.size(), 1u);
    EXPECT_NEAR(board.Moves[0].x(), bx, 1.0);
    EXPECT_NEAR(board.Moves[0].y(), by, 1.0);
    ASSERT_EQ(board.Decided.size(), 1u);
    EXPECT_EQ(board.Decided[0], board.Moves[0]);
    // A part the main window does not show has no place on the board.
    TObj other(nullptr, "other", okImage);
    form->ShownObj = &other;
    QPoint at;
    EXPECT_FALSE(w->ClientToBoard(x, y, at));
    form->ShownObj = root;
    EXPECT_TRUE(w->ClientToBoard(x, y, at));
}

// The window system may hand over the release of a quick click while the press is still being
// handled (its handler lets the program breathe): the release then waits for the press.
uint32_t gStepTick = 0;
uint32_t StepTick() {
    return gStepTick += 100;
}

TEST_F(ObjWindowTools, AReleaseThatArrivesWhileThePressIsHandledIsTakenAfterThePress) {
    board.Tool = 3;
    App().BoardMode = 0;
    TObj* part = AddImage("card", root, 200, 150, 0, 0, 0xFFC0C0C0);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    SetHelperTickSource(StepTick);
    dialogs.appActive = true;
    auto event = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    const QPoint at(60, 50);
    event(QEvent::MouseMove, at);
    int nested = 0;
    dialogs.onProcessEvents = [&] {
        if (nested++ == 0) event(QEvent::MouseButtonRelease, at);
    };
    event(QEvent::MouseButtonPress, at);
    dialogs.onProcessEvents = nullptr;
    SetHelperTickSource(nullptr);
    EXPECT_GE(nested, 1) << "the press let the program breathe";
    EXPECT_EQ(w->ButtonsDown, 0) << "the release was taken after the press";
    EXPECT_EQ(w->ReleasePoint, at);
    EXPECT_EQ(w->LastButton, int(mbLeft));
}

} // namespace
