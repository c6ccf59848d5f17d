// The run engine's run-time mouse on a fake clock, with no window: the far-move threshold,
// @mousedown and @mouseclick, click modes, "mousejumppage", replayed clicks and move drags.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QMouseEvent>
#include <QWidget>

#include "RunEngineFixture.h"
#include "ShellQtApp.h"
#include "model/EventCodes.h"
#include "model/Kind.h"
#include "model/ObjGeometry.h"
#include "model/Progress.h"
#include "shell/Cursor.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "shell/MainInputKeys.h"
#include "parts/control/ControlObjData.h"
#include "tests/model/ChangeLog.h"
#include "tests/model/FakeKind.h"

namespace {

// Records the part events the engine fires, with the @mousedown value at that moment.
class TFakeScripts : public TScriptEngine {
  public:
    struct Call {
        TObj* Source;
        int EventId;
        int MouseDown;
    };
    std::vector<Call> Calls;
    void RunHandler(TObj*, int32_t, TObj* source, int eventId) override {
        Calls.push_back({source, eventId, SimState().MouseDown});
    }
    std::vector<int> MouseDownValues() const {
        std::vector<int> v;
        for (const Call& c : Calls)
            if (c.EventId == svMouseDown) v.push_back(c.MouseDown);
        return v;
    }
    int Count(int eventId) const {
        int n = 0;
        for (const Call& c : Calls)
            n += c.EventId == eventId;
        return n;
    }
};

class RunMouseTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        InstallScriptEngine(&scripts);
        for (TObj* p : {root, a, b}) {
            p->Pages.resize(3);
            p->PageTimes = {1000, 1000, 1000};
            p->Settings.SetMouseDragMode(0);
        }
        engine->StartRun(root, true);
        engine->SimMainLoopTimerTimer();
    }
    void TearDown() override {
        InstallScriptEngine(nullptr);
        TEngineTreeTest::TearDown();
    }
    static void Listen(TObj* part, int eventId) { part->EventTable.push_back({eventId, part, 0}); }
    void Press(TObj* part, int x, int y, int shift = 0, int grab = 1) {
        engine->RunMouseHover(x, y, part, root, nullptr, grab, 1.0, 1.0);
        engine->RunMouseDown(x, y, part, root, grab, mbLeft, shift, 1.0, 1.0);
    }
    void Release(TObj* part, int x, int y) {
        engine->RunMouseUp(x, y, part, nullptr, root, part, nullptr, false, mbLeft);
    }
    int ClickRuns() const { return host.Count.count(svMouseClick) ? host.Count.at(svMouseClick) : 0; }
    TFakeScripts scripts;
};

// A move of exactly 5 px (squared distance 25) is no far move, 6 px is; only a press that did
// not go far clicks.
TEST_F(RunMouseTest, FarMoveThreshold) {
    struct Case {
        int dx, dy;
        bool far;
    };
    const Case cases[] = {{5, 0, false}, {3, 4, false}, {0, -5, false},
                          {6, 0, true},  {4, 4, true},  {-6, 0, true}};
    for (const Case& c : cases) {
        a->Settings.SetMouseMode(1);
        Listen(a, svMouseClick);
        host.Count.clear();
        Press(a, 100, 100);
        engine->RunMouseMove(100 + c.dx, 100 + c.dy);
        EXPECT_EQ(engine->MovedFar != 0, c.far) << c.dx << "," << c.dy;
        Release(a, 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(ClickRuns(), c.far ? 0 : 2) << c.dx << "," << c.dy;
        a->EventTable.clear();
    }
}

// @mousedown goes 1 (press), 4 (second press of a double click), 2 (long press), 3 (long
// press after a far move), 0 (release); @mouseclick listeners run twice, with 1 and then 0.
TEST_F(RunMouseTest, MouseDownValuesAndClickPasses) {
    a->Settings.SetMouseMode(4);
    Listen(a, svMouseDown);
    Listen(a, svMouseClick);
    std::vector<int> clickFlags;
    host.Attach(*engine);
    auto record = engine->Binding.RunEvent;
    engine->Binding.RunEvent = [&](TObj* l, int32_t o, TObj* s, int id) {
        clickFlags.push_back(SimState().MouseClick);
        record(l, o, s, id);
    };
    Press(a, 10, 10, ssDouble);
    clock.Now += 499;
    engine->CheckLongPress();
    clock.Now += 1;
    engine->CheckLongPress();
    engine->CheckLongPress();
    engine->RunMouseMove(10, 16);
    clock.Now += 10;
    engine->CheckLongPress();
    Release(a, 10, 16);
    EXPECT_EQ(scripts.MouseDownValues(), (std::vector<int>{1, 4, 2, 3, 0}));
    EXPECT_TRUE(clickFlags.empty()); // moved far: no click

    scripts.Calls.clear();
    Press(a, 10, 10);
    Release(a, 10, 10);
    EXPECT_EQ(scripts.MouseDownValues(), (std::vector<int>{1, 0}));
    EXPECT_EQ(clickFlags, (std::vector<int>{1, 0}));
    EXPECT_EQ(SimState().MouseClick, 0);
}

// Click mode 1: a short click steps a page, a press of 500 ms or more starts the play, and a
// click on a playing part stops it and steps.
TEST_F(RunMouseTest, ClickModeOneShortAndLongPress) {
    a->Settings.SetMouseMode(1);
    Press(a, 0, 0);
    clock.Now += 499;
    Release(a, 0, 0);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_FALSE(a->Settings.Playing);

    Press(a, 0, 0);
    clock.Now += 500;
    Release(a, 0, 0);
    EXPECT_TRUE(a->Settings.Playing);

    Press(a, 0, 0);
    Release(a, 0, 0);
    EXPECT_FALSE(a->Settings.Playing);
    EXPECT_EQ(a->PagePos, 2.0);
}

// Parent mode 1 with "mousejumppage": a page number, next (wrapping), previous, and the two
// steps that stop at the ends.
TEST_F(RunMouseTest, JumpPageOfTheParent) {
    struct Case {
        int jump;
        double from, to;
    };
    const Case cases[] = {{2, 0, 2},  {0, 2, 0},  {-1, 1, 2},  {-1, 2, 0}, {-2, 1, 0},
                          {-3, 2, 2}, {-3, 0, 1}, {-4, 0, 0}, {-5, 2, 1}};
    a->Settings.SetMouseParentMode(1);
    for (const Case& c : cases) {
        TObj::SetPageNo(root, c.from);
        ASSERT_EQ(root->PagePos, c.from);
        a->Settings.MouseJumpPage = int16_t(c.jump);
        Press(a, 0, 0);
        Release(a, 0, 0);
        EXPECT_EQ(root->PagePos, c.to) << c.jump << " from " << c.from;
    }
}

// Replayed clicks (recording playback) use the part's own modes: -1 a click, -2 a long click.
TEST_F(RunMouseTest, ReplayedClicks) {
    a->Settings.SetMouseMode(1);
    Listen(a, svMouseClick);
    engine->ClickAction(a, -1, nullptr);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_FALSE(a->Settings.Playing);
    EXPECT_EQ(ClickRuns(), 2);
    engine->ClickAction(a, -2, nullptr);
    EXPECT_TRUE(a->Settings.Playing);
}

// A part with drag mode 1 follows the pointer once it went more than 5 px; the release ends
// the drag with @mousedrag on the part at start and end.
TEST_F(RunMouseTest, MoveDrag) {
    b->Settings.SetMouseDragMode(1);
    b->PosX = 20;
    b->PosY = -30;
    Listen(b, svMouseDrag);
    Press(b, 50, 50);
    EXPECT_EQ(SimState().DragObj, b);
    EXPECT_EQ(engine->DragMode(), 1);
    engine->RunMouseMove(53, 50);
    EXPECT_EQ(b->PosX, 20.0); // not yet far
    engine->RunMouseMove(60, 45);
    EXPECT_EQ(b->PosX, 30.0);
    EXPECT_EQ(b->PosY, -25.0); // y grows upwards in the part
    engine->RunMouseUp(60, 45, b, nullptr, root, b, nullptr, true, mbLeft);
    EXPECT_EQ(SimState().DragObj, nullptr);
    EXPECT_EQ(scripts.Count(svMouseDrag), 2);
    EXPECT_EQ(b->PosX, 30.0);
}

// An abandoned drag puts the part back where it started.
TEST_F(RunMouseTest, CancelDragRestoresStart) {
    b->Settings.SetMouseDragMode(1);
    Press(b, 0, 0);
    engine->RunMouseMove(40, 0);
    ASSERT_EQ(b->PosX, 40.0);
    engine->CancelDrag();
    EXPECT_EQ(b->PosX, 0.0);
    EXPECT_EQ(SimState().DragObj, nullptr);
}

// A clickable part is never dragged, whatever its drag mode; a part without drag mode neither.
TEST_F(RunMouseTest, ClickablePartIsNotDragged) {
    a->Settings.SetMouseMode(1);
    a->Settings.SetMouseDragMode(1);
    Press(a, 0, 0);
    engine->RunMouseMove(40, 0);
    EXPECT_EQ(a->PosX, 0.0);
    EXPECT_EQ(SimState().DragObj, nullptr);
    Release(a, 40, 0);

    Press(b, 0, 0);
    engine->RunMouseMove(40, 0);
    EXPECT_EQ(b->PosX, 0.0);
}

// Nothing happens before a run started.
TEST_F(RunMouseTest, NothingWithoutRun) {
    engine->StopRun(true, true);
    b->Settings.SetMouseDragMode(1);
    Press(b, 0, 0);
    engine->RunMouseMove(40, 0);
    EXPECT_EQ(b->PosX, 0.0);
    EXPECT_EQ(engine->ButtonsHeld, 0);
}

} // namespace

namespace {

// Parent mode 5: dragging the part slides its parent's page position along the path the part
// takes through the pages; past the last point the nearest page wins.
TEST_F(RunMouseTest, PathDragAlongParentPages) {
    root->Pages.resize(2);
    root->PageTimes = {1000, 1000};
    TObj::SetPageNo(root, 0);
    TObj::FindPageEntry(a, 0)->PosX = 0;
    root->Pages[1].Entries = std::make_unique<TPageEntryList>();
    auto e = std::make_unique<TPageEntry>(*TObj::FindPageEntry(a, 0));
    e->PosX = 100;
    root->Pages[1].Entries->push_back(std::move(e));
    a->Settings.SetMouseParentMode(5);
    Press(a, 0, 0);
    ASSERT_EQ(SimState().DragObj, a);
    engine->RunMouseMove(25, 0);
    EXPECT_DOUBLE_EQ(root->PagePos, 0.25);
    engine->RunMouseMove(90, 3);
    EXPECT_DOUBLE_EQ(root->PagePos, 0.9);
    engine->RunMouseMove(180, 0);
    EXPECT_DOUBLE_EQ(root->PagePos, 1.0);
    Release(a, 180, 0);
    EXPECT_EQ(SimState().DragObj, nullptr);
}

// A path drag on a parent without pages has no drag part.
TEST_F(RunMouseTest, PathDragWithoutParentPagesDoesNothing) {
    b->Settings.SetMouseParentMode(5);
    TObj* c = new TObj(b, "C", okDraw);
    c->Settings.SetMouseParentMode(5);
    c->Settings.SetMouseDragMode(0);
    b->Pages.clear();
    Press(c, 0, 0);
    EXPECT_EQ(SimState().DragObj, nullptr);
}

} // namespace

namespace {

// Resize handles (drag mode 3) keep the opposite point in place; dragging past the opposite
// edge mirrors the part but never makes it smaller than one pixel.
TEST_F(RunMouseTest, ResizeKeepsAnchorAndOnePixel) {
    b->Width = 100;
    b->Height = 40;
    b->Settings.SetMouseDragMode(3);
    struct Case {
        int toX;
        double magX, posX;
    };
    // Right edge handle (grab 6) pressed at view x 50, the left edge at -50 stays put.
    const Case cases[] = {{100, 1.5, 25.0}, {0, 0.5, -25.0}, {-50, 0.01, -49.5}, {-150, -1.0, -100.0}};
    for (const Case& c : cases) {
        b->PosX = b->PosY = 0;
        b->MagX = b->MagY = 1;
        Press(b, 50, 0, 0, 6);
        engine->RunMouseMove(c.toX, 0);
        EXPECT_DOUBLE_EQ(b->MagX, c.magX) << c.toX;
        EXPECT_DOUBLE_EQ(b->MagY, 1.0) << c.toX;
        EXPECT_DOUBLE_EQ(b->PosX, c.posX) << c.toX;
        EXPECT_GE(std::fabs(b->MagX * b->Width), 1.0);
        Release(b, c.toX, 0);
    }
}

// Drag mode 2 turns the part about its centre by the angle the pointer sweeps.
TEST_F(RunMouseTest, RotateFollowsSweptAngle) {
    b->Settings.SetMouseDragMode(2);
    b->Angle = 0.5;
    Press(b, 16, 0, 0, 6);
    engine->RunMouseMove(16, 0);
    EXPECT_DOUBLE_EQ(b->Angle, 0.5);
    engine->RunMouseMove(0, 16); // a quarter turn clockwise on the screen (y down)
    EXPECT_NEAR(b->Angle, 0.5 - M_PI / 2, 1e-12);
    engine->RunMouseMove(-16, 0);
    EXPECT_NEAR(b->Angle, 0.5 - M_PI, 1e-12);
    engine->RunMouseMove(0, -16); // across the ±π seam: keeps turning the same way
    EXPECT_NEAR(b->Angle, 0.5 - 1.5 * M_PI, 1e-12);
}

} // namespace

namespace {

// The mouse-over state fires @mouseover once per change; with mouseoveranim the part steps a
// page in and back out; control parts never count as over; clearing covers the subtree.
TEST_F(RunMouseTest, MouseOverStates) {
    TInstalledKind controls(okControl, InstallControlObjKind); // live controls have no mouse-over
    Listen(a, svMouseOver);
    a->Settings.MouseDragModes |= 0x10;
    EXPECT_TRUE(engine->SetMouseOver(a, true));
    EXPECT_FALSE(engine->SetMouseOver(a, true));
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_EQ(scripts.Count(svMouseOver), 1);
    TObj* c = new TObj(a, "C", okDraw);
    engine->SetMouseOver(c, true);
    engine->ClearMouseOver(root);
    EXPECT_EQ(a->Settings.SettingsFlags & 0x40, 0);
    EXPECT_EQ(c->Settings.SettingsFlags & 0x40, 0);
    EXPECT_EQ(a->PagePos, 0.0);
    EXPECT_EQ(scripts.Count(svMouseOver), 2);

    TObj* control = new TObj(root, "K", okControl);
    EXPECT_FALSE(engine->SetMouseOver(control, true));
    EXPECT_EQ(control->Settings.SettingsFlags & 0x40, 0);
}

} // namespace

namespace {

// Gives a child the angle of each page of its parent (entries made where missing).
void SetPageAngles(TObj* child, const std::vector<double>& angles) {
    TObj* parent = child->Parent;
    parent->Pages.resize(angles.size());
    parent->PageTimes.assign(angles.size(), 1000);
    const TPageEntry model = *TObj::FindPageEntry(child, 0);
    for (size_t i = 0; i < angles.size(); ++i) {
        TPageEntry* e = TObj::FindPageEntry(child, int(i));
        if (!e) {
            if (!parent->Pages[i].Entries) parent->Pages[i].Entries = std::make_unique<TPageEntryList>();
            parent->Pages[i].Entries->push_back(std::make_unique<TPageEntry>(model));
            e = parent->Pages[i].Entries->back().get();
        }
        e->Angle = angles[i];
    }
    TObj::SetPageNo(parent, 0);
}

// Parent mode 6: the pointer swept around the part turns the parent's pages to where the part
// shows the angle swept, interpolated between pages; when the part's angles span whole turns
// the pages come round again with every turn, otherwise the last page holds.
TEST_F(RunMouseTest, AngleDragTurnsParentPages) {
    struct Step {
        int x, y;
        double page;
    };
    struct Case {
        const char* name;
        std::vector<double> angles;
        std::vector<Step> steps;
    };
    const double q = M_PI / 2;
    const Case cases[] = {
        {"half turn over three pages",
         {0, -q, -2 * q},
         {{16, 8, std::atan(0.5) / q}, {0, 16, 1.0}, {-16, 0, 2.0}, {-16, -1, 2.0}, {0, 16, 1.0}}},
        {"whole turn over three pages",
         {0, -2 * q, -4 * q},
         {{0, 16, 0.5}, {-16, 0, 1.0}, {0, -16, 1.5}, {16, 0, 2.0}, {0, 16, 0.5}, {-16, 0, 1.0}}},
    };
    a->Settings.SetMouseParentMode(6);
    for (const Case& c : cases) {
        SetPageAngles(a, c.angles);
        a->Angle = 0;
        Press(a, 16, 0);
        ASSERT_EQ(SimState().DragObj, a) << c.name;
        for (const Step& s : c.steps) {
            engine->RunMouseMove(s.x, s.y);
            EXPECT_NEAR(root->PagePos, s.page, 1e-12) << c.name << " at " << s.x << "," << s.y;
        }
        Release(a, c.steps.back().x, c.steps.back().y);
        EXPECT_EQ(SimState().DragObj, nullptr);
    }
}

// Without pages in the parent there is nothing to turn; a part shown as the window's own view
// root is dragged but leaves its parent's pages alone.
TEST_F(RunMouseTest, AngleDragWithoutParentPagesOrAsViewRoot) {
    TObj* c = new TObj(b, "C", okDraw);
    c->Settings.SetMouseParentMode(6);
    b->Pages.clear();
    Press(c, 16, 0);
    EXPECT_EQ(SimState().DragObj, nullptr);
    Release(c, 16, 0);

    SetPageAngles(a, {0, -M_PI / 2});
    a->Settings.SetMouseParentMode(6);
    engine->RunMouseHover(16, 0, a, a, nullptr, 1, 1.0, 1.0);
    engine->RunMouseDown(16, 0, a, a, 1, mbLeft, 0, 1.0, 1.0);
    EXPECT_EQ(SimState().DragObj, a);
    engine->RunMouseMove(0, 16);
    EXPECT_EQ(root->PagePos, 0.0);
}

// Drag mode 4 on an edge handle: pulled sideways by more than half the part's size, the resize
// becomes rotate-and-stretch about the middle of the opposite edge: that point stays where it
// was and the grabbed edge's middle follows the pointer. Drag mode 3 only resizes.
TEST_F(RunMouseTest, EdgeHandleSwitchesToRotateAndStretch) {
    b->Width = 100;
    b->Height = 40;
    std::vector<int> cursors;
    engine->Binding.ShowCursor = [&](QWidget*, int no) {
        if (no == curSizeC) cursors.push_back(no);
    };
    struct Case {
        int mode, grab, pressX, pressY, toX, toY;
        bool switched;
    };
    const Case cases[] = {
        {4, 6, 50, 0, 50, 30, true},   {4, 6, 50, 0, 50, -21, true}, {4, 3, -50, 0, -80, 25, true},
        {4, 9, 0, 20, 60, 20, true},   {4, 8, 0, -20, -70, -60, true}, {4, 6, 50, 0, 70, 19, false},
        {3, 6, 50, 0, 50, 30, false},
    };
    for (const Case& c : cases) {
        b->PosX = b->PosY = 0;
        b->MagX = b->MagY = 1;
        b->Angle = 0;
        b->Settings.SetMouseDragMode(c.mode);
        cursors.clear();
        const int sx = c.grab == 3 ? -1 : c.grab == 6 ? 1 : 0, sy = c.grab == 8 ? -1 : c.grab == 9 ? 1 : 0;
        Press(b, c.pressX, c.pressY, 0, c.grab);
        engine->RunMouseMove(c.toX, c.toY);
        const std::string what = std::to_string(c.mode) + "/" + std::to_string(c.grab);
        EXPECT_EQ(engine->GrabSwitched != 0, c.switched) << what;
        EXPECT_EQ(cursors.size(), c.switched ? 1u : 0u) << what;
        double ax = -sx * 50.0, ay = -sy * 20.0, gx = sx * 50.0, gy = sy * 20.0;
        LocalToAncestor(b, root, &ax, &ay, 1);
        LocalToAncestor(b, root, &gx, &gy, 1);
        EXPECT_NEAR(ax, -sx * 50.0, 1e-9) << what;
        EXPECT_NEAR(ay, -sy * 20.0, 1e-9) << what;
        if (c.switched) {
            EXPECT_NEAR(gx, c.toX, 1e-9) << what;
            EXPECT_NEAR(gy, c.toY, 1e-9) << what;
            EXPECT_NE(b->Angle, 0.0) << what;
        } else {
            EXPECT_EQ(b->Angle, 0.0) << what;
            EXPECT_EQ(b->MagY, 1.0) << what;
        }
        Release(b, c.toX, c.toY);
    }
}

// The cursor over the mouse part follows what a press would do.
TEST_F(RunMouseTest, HoverCursors) {
    ShellTestApp();
    TCursorDM* dm = CreateCursorDM();
    int shown = -1;
    engine->Binding.ShowCursor = [&](QWidget*, int no) { shown = no; };
    struct Case {
        bool hit;
        int mouseMode, dragMode, grab, cursor;
    };
    const Case cases[] = {
        {false, 0, 0, 0, kCursorDefault},
        {true, 0, 0, 1, kCursorDefault},
        {true, 1, 1, 1, curPtOn},
        {true, 0, 1, 1, curDrOff},
        {true, 0, 3, 6, dm->SizingCursors[0]},
        {true, 0, 4, 8, dm->SizingCursors[2]},
        {true, 0, 2, 6, dm->SizingCursors[2]}, // rotation: a quarter turn from the sizing cursor
        {true, 0, 0, 10, curPtOn},
    };
    for (const Case& c : cases) {
        b->Settings.SetMouseMode(c.mouseMode);
        b->Settings.SetMouseDragMode(c.dragMode);
        engine->RunMouseHover(5, 5, c.hit ? b : nullptr, root, nullptr, c.grab, 1.0, 1.0);
        EXPECT_EQ(shown, c.cursor) << c.mouseMode << "/" << c.dragMode << "/" << c.grab;
    }
    DestroyCursorDM();
}

// The root's @mousex and @mousey listeners run once each when the pointer moves (hover or
// drag), not when it stays, and not while a dialog holds the run; a held run takes no press.
TEST_F(RunMouseTest, RootMouseListenersAndDialogHold) {
    Listen(root, svMouseX);
    Listen(root, svMouseY);
    b->Settings.SetMouseDragMode(1);
    engine->RunMouseHover(3, 4, nullptr, root, nullptr, 0, 1.0, 1.0);
    EXPECT_EQ(host.Count[svMouseX], 1);
    EXPECT_EQ(host.Count[svMouseY], 1);
    EXPECT_EQ(host.Calls.back().Source, root);
    engine->RunMouseHover(3, 4, nullptr, root, nullptr, 0, 1.0, 1.0);
    Press(b, 10, 10);
    engine->RunMouseMove(10, 10);
    engine->RunMouseMove(20, 10);
    EXPECT_EQ(host.Count[svMouseX], 3);
    EXPECT_EQ(host.Count[svMouseY], 3);

    HoldRunForDialog(true);
    engine->RunMouseMove(30, 10);
    EXPECT_EQ(b->PosX, 10.0) << "a held run drags nothing";
    Release(b, 30, 10);
    EXPECT_EQ(engine->ButtonsHeld, 0) << "the release still lets go of the button";
    EXPECT_EQ(SimState().DragObj, nullptr);
    engine->RunMouseHover(40, 4, b, root, nullptr, 1, 1.0, 1.0);
    Press(b, 40, 4);
    EXPECT_EQ(engine->ButtonsHeld, 0);
    EXPECT_EQ(SimState().MouseObj, b) << "the hover still chooses the mouse part";
    HoldRunForDialog(false);
    EXPECT_EQ(host.Count[svMouseX], 3);
    engine->RunMouseHover(50, 4, nullptr, root, nullptr, 0, 1.0, 1.0);
    EXPECT_EQ(host.Count[svMouseX], 4);
}

// The mouse in a part's own frame, y upwards; 0 outside a run.
TEST_F(RunMouseTest, MousePositionInPart) {
    b->PosX = 10;
    b->PosY = 5;
    b->MagX = 2;
    a->PosX = 100;
    struct Case {
        TObj* context;
        TObj* part;
        int x, y;
        double scale, px, py;
    };
    const Case cases[] = {
        {root, root, 40, -20, 2.0, 20, 10},
        {root, b, 40, -20, 2.0, 5, 5},
        {a, a, 7, 3, 1.0, 7, -3},
        {a, b, -90, -5, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        engine->RunMouseHover(c.x, c.y, nullptr, c.context, nullptr, 0, c.scale, c.scale);
        EXPECT_DOUBLE_EQ(engine->GetMousePosInObj(c.part, 0), c.px) << c.part->Name;
        EXPECT_DOUBLE_EQ(engine->GetMousePosInObj(c.part, 1), c.py) << c.part->Name;
    }
    engine->StopRun(true, true);
    EXPECT_EQ(engine->GetMousePosInObj(b, 0), 0.0);
}

class TMoveCounter : public QWidget {
  public:
    int Moves = 0;

  protected:
    void mouseMoveEvent(QMouseEvent*) override { ++Moves; }
};

// A resent move reaches the window of the last event; once that window is gone nothing breaks.
TEST_F(RunMouseTest, ResendMouseMoveReachesTheLastWindow) {
    ShellTestApp();
    auto* window = new TMoveCounter;
    window->setMouseTracking(true); // hover handlers see moves without a button
    engine->RunMouseHover(1, 1, nullptr, root, window, 0, 1.0, 1.0);
    engine->ResendMouseMove();
    EXPECT_EQ(window->Moves, 1);
    delete window;
    EXPECT_EQ(engine->MouseWindow, nullptr);
    engine->ResendMouseMove();
}

// What the click tells the main form (object edit windows) and the change stream.
class TClickSeams : public TMainFormServices, public TDocumentListener {
  public:
    std::vector<std::string> Calls;
    void ShowObjWindow(TObj* obj, int mode) override {
        Calls.push_back("window " + obj->Name + " " + std::to_string(mode));
    }
    void InputSeen(TObj* obj, int eventId, int pressMs, TObj*) override {
        Calls.push_back((eventId == svMouseClick ? "click " : "input ") + obj->Name + " " + std::to_string(pressMs));
    }
};

// Click mode 6 opens the part's object edit window, parent modes 7 and 8 open and close the
// parent's; every click is recorded first. Without a main form nothing happens.
TEST_F(RunMouseTest, EditWindowClicksAndRecording) {
    a->Settings.SetMouseMode(6);
    engine->ClickAction(a, -1, nullptr); // the default seams: nothing to open
    TClickSeams seams;
    InstallMainForm(&seams);
    App().Changes.AddListener(&seams);
    struct Case {
        int mode, parentMode, pressMs;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {6, 0, -1, {"click A 0", "window A 0"}},
        {0, 7, -2, {"click A 500", "window Root 0"}},
        {6, 8, -1, {"click A 0", "window A 0", "window Root -1"}},
    };
    for (const Case& c : cases) {
        seams.Calls.clear();
        a->Settings.SetMouseMode(c.mode);
        a->Settings.SetMouseParentMode(c.parentMode);
        engine->ClickAction(a, c.pressMs, nullptr);
        EXPECT_EQ(seams.Calls, c.calls) << c.mode << "/" << c.parentMode;
    }
    seams.Calls.clear();
    a->Settings.SetMouseParentMode(0);
    Press(a, 0, 0);
    clock.Now += 120;
    Release(a, 0, 0);
    EXPECT_EQ(seams.Calls, (std::vector<std::string>{"click A 120", "window A 0"}));
    InstallMainForm(nullptr);
    App().Changes.RemoveListener(&seams);
}

// A table-graph part whose value area takes or refuses the mouse.
class TFakeTable : public TKindData, public TKindTable {
  public:
    TFakeTable(TObj* owner, bool takes) : TKindData(owner, okTable), Takes(takes) {}
    TKindTable* AsTable() override { return this; }
    bool MouseDown(double x, double y, bool isViewRoot) override {
        Calls.push_back("down " + Point(x, y) + (isViewRoot ? " root" : ""));
        return Takes;
    }
    bool DragValue(double x, double y) override {
        Calls.push_back("drag " + Point(x, y));
        return Takes;
    }
    bool MouseUp(double x, double y) override {
        Calls.push_back("up " + Point(x, y));
        return Takes;
    }
    static std::string Point(double x, double y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }
    bool Takes;
    std::vector<std::string> Calls;
};

// A press on the value area (grab code 10) edits the value in the part's frame and makes no
// click; a value area that refuses the press leaves the part's click to it.
TEST_F(RunMouseTest, TableValueGrab) {
    for (const bool takes : {true, false}) {
        TObj* t = new TObj(root, "T", okTable);
        auto data = std::make_unique<TFakeTable>(t, takes);
        TFakeTable* table = data.get();
        t->KindData = std::move(data);
        t->PosX = 10;
        t->Pages.resize(2);
        t->PageTimes = {1000, 1000};
        t->Settings.SetMouseMode(1);
        Press(t, 15, 2, 0, 10);
        EXPECT_EQ(SimState().DragObj, takes ? t : nullptr);
        engine->RunMouseMove(25, 2);
        Release(t, 25, 2);
        const std::vector<std::string> taken = {"down 5,2", "drag 5,2", "drag 15,2", "up 15,2"};
        const std::vector<std::string> refused = {"down 5,2", "up 15,2"};
        EXPECT_EQ(table->Calls, takes ? taken : refused);
        EXPECT_EQ(t->PagePos, 0.0) << "moved far: no click either way";
        table->Calls.clear();
        Press(t, 15, 2, 0, 10);
        Release(t, 15, 2);
        EXPECT_EQ(t->PagePos, takes ? 0.0 : 1.0);
        delete t;
    }
}

} // namespace

namespace {

// An abandoned drag of any kind puts back the dragged part's own start values, never those of
// the part dragged before it.
TEST_F(RunMouseTest, CancelledPathDragKeepsThePartsOwnValues) {
    b->Settings.SetMouseDragMode(1);
    b->MagX = 2;
    b->Angle = 1;
    Press(b, 0, 0);
    Release(b, 0, 0);
    root->Pages.resize(2);
    root->PageTimes = {1000, 1000};
    a->Settings.SetMouseParentMode(5);
    a->MagX = 0.5;
    a->Angle = 0.25;
    a->PosX = 3;
    Press(a, 0, 0);
    ASSERT_EQ(SimState().DragObj, a);
    engine->CancelDrag();
    EXPECT_EQ(a->MagX, 0.5);
    EXPECT_EQ(a->Angle, 0.25);
    EXPECT_EQ(a->PosX, 3.0);
}

// A click through the run engine's mouse path reaches the change stream once, as input on the
// part with the time the button was held, also when the part listens to the click itself.
TEST_F(RunMouseTest, AClickIsReportedOnceOnTheChangeStream) {
    a->Settings.SetMouseMode(1);
    Listen(a, svMouseDown);
    Listen(a, svMouseClick);
    TChangeLog log;
    log.Start();
    Press(a, 0, 0);
    clock.Now += 80;
    Release(a, 0, 0);
    log.Stop();
    // Mouse mode 1 steps the part's page: that change follows the click, once too.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"input A 17 80", "changed A 1 -"}));
    EXPECT_EQ(ClickRuns(), 2); // the part heard its click (both passes): the report came beside it
}

} // namespace
