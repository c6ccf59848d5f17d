// The run engine's run-time mouse on a fake clock, with no window: the far-move threshold,
// @mousedown and @mouseclick, click modes, "mousejumppage", replayed clicks and move drags.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RunEngineFixture.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "shell/MainInputKeys.h"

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
