// The main window's input: button bookkeeping, lost releases, window dragging, the context menu,
// key routing between the run engine and the board, full-screen keys, the move threshold, the
// hit test's grab codes and probe render, and the hover hint texts.
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <cmath>
#include <set>

#include "model/Image.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "shell/BoardHooks.h"
#include "shell/Desktop.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"
#include "shell/print.h"
#include "tests/model/FakeKind.h"
#include "model/ObjTransform.h"

#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// The run engine's run-time mouse and keys and the desktop as the input handling sees them.
struct FakeInput {
    std::vector<std::string> log;
    // Screen coordinates, not client ones: tests set it through mapToGlobal() when they need a
    // given client point.
    QPoint cursor{500, 400};
    // The buttons the desktop reports as physically down, as a bit mask: 1 left, 2 right, 4
    // middle. It is independent of the press events a test sends, so a test can make the two
    // disagree.
    int held = 0;
    uint32_t tick = 0;
    // The buttons the run engine believes are down, one bit per button number (button 2, the
    // middle one, is bit 4). It changes only with the presses and releases that get through to the
    // engine.
    int engineButtons = 0;
    // Keys and characters listed here are set to 0 by the bindings below, which is how a part's
    // listener marks them as used.
    std::set<int> consumeKeys;
    std::set<char16_t> consumeChars;
    std::vector<std::pair<TObj*, int>> downs; // part and grab code of each press
    std::vector<int> downShifts;
    TDesktopAnswers desktop;

    // The tick source is a plain function pointer and cannot capture an object, so Tick() finds
    // the fake through this one static pointer. With no fake set, the tick is 0.
    static FakeInput*& Current() {
        static FakeInput* current = nullptr;
        return current;
    }
    static uint32_t Tick() { return Current() ? Current()->tick : 0; }

    // The lambdas capture this, so the fake must stay at the same address while the engine and the
    // desktop answers can still call them.
    void Bind(TSimMainF& engine) {
        desktop.CursorPos = [this] { return cursor; };
        desktop.SetCursorPos = [this](const QPoint& p) { cursor = p; };
        desktop.ButtonsHeld = [this] { return held; };
        desktop.CursorOver = [](const QWidget*) { return true; };
        TSimMainF::TBinding& b = engine.Binding;
        b.MouseHover = [this](int, int, TObj* hit, TObj*, QWidget*, int, double, double) {
            log.push_back("hover");
            // The part under the mouse is frozen while a button is down, so that dragging across
            // other parts does not change which part is being dragged.
            if (!engineButtons) SimState().MouseObj = hit;
        };
        b.MouseDown = [this](int, int, TObj* hit, TObj*, int grab, int button, int shift, double, double) {
            log.push_back("down " + std::to_string(button));
            downShifts.push_back(shift);
            downs.push_back({hit, grab});
            engineButtons |= 1 << button;
            // The dragged part comes from the last hover, not from the hit passed to the press. A
            // press without a hover before it therefore starts no drag of a part.
            if (SimState().MouseObj) SimState().DragObj = SimState().MouseObj;
        };
        b.MouseMove = [this](int, int) { log.push_back("move"); };
        b.MouseContext = [this](int, int, TObj*, TObj*, QWidget*, double, double) {
            log.push_back("context");
        };
        b.MouseUp = [this](int, int, TObj*, QWidget*, TObj*, TObj*, TObj*, bool, int button) {
            log.push_back("up " + std::to_string(button));
            engineButtons &= ~(1 << button);
            // With two buttons down, the first release keeps the drag; it ends when the mask
            // reaches 0.
            if (!engineButtons) SimState().DragObj = nullptr;
        };
        b.CancelDrag = [this] { log.push_back("cancel"); };
        b.DragMode = [] { return 1; };
        b.KeyDown = [this](TObj*, int& key, int) {
            log.push_back("run key " + std::to_string(key));
            // The key is passed by reference, and 0 tells the caller that it is used up and must
            // go no further.
            if (consumeKeys.count(key)) key = 0;
        };
        b.KeyPress = [this](TObj*, char16_t& ch) {
            log.push_back("run char " + std::to_string(int(ch)));
            if (consumeChars.count(ch)) ch = 0;
        };
        b.KeyUp = [this](TObj*, int& key) { log.push_back("run up " + std::to_string(key)); };
        engine.OnPauseChanged = [this](bool) { log.push_back("pause"); };
    }
};

struct FakeBoard : TBoardHooks {
    // Holds keys, presses, releases and tool calls. Moves are left out, so tests can compare it
    // exactly without listing the moves that a press brings with it.
    std::vector<std::string> log;
    std::vector<std::string> pointer; // presses, moves (with their buttons) and releases, in order
    TObj* lastTarget = nullptr;
    int tool = 3; // the arrow
    // MailOptions() bits. The 0x08 default keeps a plain click from switching the arrow tool to
    // the eraser, so tests of other things see no tool change.
    uint32_t options = 0x08;
    // The answers of the fake: whether it takes a press or a release away from the run engine,
    // whether a tool key is held, and whether the board is zoomed.
    bool takeDown = false, takeUp = false, toolKey = false, zoomed = false;
    bool BoardKeyDown(int& key, int shift, int source, TObj* target) override {
        // An entry holds the key, the shift state and the source, so "key 83 4 3" is key 83 with
        // Ctrl (4) from source 3. The false returned below leaves the key unused, which lets tests
        // tell a key the board saw from one used up earlier.
        log.push_back("key " + std::to_string(key) + " " + std::to_string(shift) + " " + std::to_string(source));
        lastTarget = target;
        return false;
    }
    bool HandleKeyChar(char16_t& ch, int source) override {
        log.push_back("char " + std::to_string(int(ch)) + " " + std::to_string(source));
        return false;
    }
    bool BoardKeyUp(int& key, int, int source, TObj*) override {
        log.push_back("up " + std::to_string(key) + " " + std::to_string(source));
        return false;
    }
    bool BoardMouseDown(int, int, int buttons, TObj*) override {
        log.push_back("bdown " + std::to_string(buttons));
        pointer.push_back("down");
        return takeDown;
    }
    bool BoardMouseMove(int x, int y, int buttons, TObj*) override {
        // Moves go to the pointer list alone, with the button mask, so a test can tell a move
        // before the press from one during it.
        pointer.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(buttons));
        return false;
    }
    bool BoardMouseUp(int, int, int buttons, TObj*) override {
        log.push_back("bup " + std::to_string(buttons));
        pointer.push_back("up");
        return takeUp;
    }
    void OnLongRightPress(int ms) override { log.push_back("long " + std::to_string(ms)); }
    void PressToolBtn(int index) override {
        log.push_back("tool " + std::to_string(index));
        // Keep the pressed tool, so that CurTool() reports the change to whatever asks next.
        tool = index;
    }
    bool ToolKeyHeld() override { return toolKey; }
    int CurTool() override { return tool; }
    uint32_t MailOptions() override { return options; }
    bool IsBoardZoomed() override { return zoomed; }
};

// A test kind that draws its part's rectangle opaque, or only a 2-pixel rim of it when the
// part's memo says "rim". A part whose memo says "slow" lets waiting events run at its
// gSlowDrawYieldsAt-th drawing (counted in gSlowDraws), as a slow picture does through the
// guarded message pump.
int gSlowDraws = 0, gSlowDrawYieldsAt = 0;
struct BoxKind : TKindData {
    explicit BoxKind(TObj* p) : TKindData(p, p->Kind) {}
    void Draw(const TKindDrawArgs& a) override;
};

void BoxKind::Draw(const TKindDrawArgs& a) {
    TObj* part = Owner;
    const bool rim = part->Memo == "rim";
    // The counter advances for "slow" parts alone, because the memo is compared first. It is at
    // least 1 when compared, so a gSlowDrawYieldsAt of 0 means that no drawing yields.
    if (part->Memo == "slow" && ++gSlowDraws == gSlowDrawYieldsAt) ProcessMessagesGuarded();
    const double hw = part->Width / 2.0, hh = part->Height / 2.0;
    for (int y = 0; y < a.Target->Height; ++y)
        for (int x = 0; x < a.Target->Width; ++x) {
            // Sample at the pixel's centre, hence the 0.5. The target may cover just a piece of
            // the view, so its own left and top are added before the mapping.
            const double vx = a.Target->Rect.Left + x + 0.5, vy = a.Target->Rect.Top + y + 0.5;
            const double* i = a.Transform->Inv;
            // Map the view point back into the part's own frame, whose origin is the part's
            // centre. The tests against half the width and height then hold for a turned part as
            // well.
            const double u = i[0] * vx + i[1] * vy + i[2], v = i[3] * vx + i[4] * vy + i[5];
            if (std::fabs(u) > hw || std::fabs(v) > hh) continue;
            // Leave the inside untouched unless the point is within 2 units of an edge. For a 100
            // x 100 part the limit is 48: u = 40, v = 0 is skipped, u = 49, v = 0 is drawn.
            if (rim && std::fabs(u) < hw - 2 && std::fabs(v) < hh - 2) continue;
            a.Target->At(x, y) = 0xFF336699u;
        }
}

class MainInputTest : public ShellTest {
  protected:
    // The base set-up must come first, since the bindings go into its engine and the size is
    // applied to its form. Several values set here live in process-wide state, and TearDown puts
    // them back.
    void SetUp() override {
        ShellTest::SetUp();
        input.Bind(*engine);
        FakeInput::Current() = &input;
        SetDesktopAnswers(&input.desktop);
        SetHelperTickSource(&FakeInput::Tick);
        InstallBoardHooks(&board);
        // The start-up is not part of these tests: an activation of the window does not start it.
        AppGlobals().FirstActivation = 1;
        RegisterKind(okWMF, MakeFake<BoxKind>);
        doc = MakeDoc("lesson", 1);
        form->Root = form->ShownObj = doc;
        ::App().ShownObj = doc;
        ::App().BoardMode = 0;
        ::App().IsRunning = 1;
        SimState().RunActive = 1;
        // Handles of 8 view pixels. The expected grab codes near the edges of a focus part depend
        // on this size.
        SimState().HandleWidth = SimState().HandleHeight = 8;
        AppGlobals().ViewState = 0;
        form->move(100, 100);
        // A 640 x 480 client area puts the view origin at client (320, 240). Tests use that point
        // for parts placed at (0, 0), so the size must be set before the view scale is computed.
        form->resize(640, 480);
        form->ComputeViewScale();
    }
    // Undo the set-up while the base fixture still exists. The desktop answers, the tick source
    // and the board hooks point into members of this object and must be withdrawn before it is
    // destroyed.
    void TearDown() override {
        SetDesktopAnswers(nullptr);
        SetHelperTickSource(nullptr);
        FakeInput::Current() = nullptr;
        InstallBoardHooks(nullptr);
        RegisterKind(okWMF, nullptr);
        SimState().RunActive = 0;
        // These pointers may refer to parts of this test's document, so they must not be left for
        // the next test.
        SimState().MouseObj = SimState().DragObj = SimState().FocusObj = nullptr;
        SimState().HandleWidth = SimState().HandleHeight = 0;
        ::App().IsRunning = 0;
        ShellTest::TearDown();
    }
    // A box part of w x h under the root at view position (x, y), turned by angle (radians).
    TObj* Box(TObj* parent, const char* name, int w, int h, double x, double y, double angle = 0.0) {
        auto* p = new TObj(parent, name, okWMF);
        p->Width = w;
        p->Height = h;
        // The part's place is kept per page of its parent, so the entry for the parent's current
        // page must exist. For a parent made in a test this means giving it a page first.
        TPageEntry* e = TObj::FindPageEntry(p, parent->PageIndex);
        EXPECT_NE(e, nullptr);
        if (e) {
            e->PosX = x;
            // A part's y axis runs opposite to the view's, so a view y of 30 is stored as -30.
            e->PosY = -y;
            e->Angle = angle;
        }
        // The same values also go into the part itself, so that its current position agrees with
        // the page entry.
        p->PosX = x;
        p->PosY = -y;
        p->Angle = angle;
        return p;
    }
    // Rebuilds the form's display list from the shown tree, which is what the hit test searches.
    // Call it after the parts are made and sized; parts that are used just as a focus or a sender
    // need no listing.
    void ListParts() {
        form->BeginPass();
        form->WalkTree(form->ShownObj, false, 0);
    }
    // View point of a point of a part's own frame.
    static QPoint ViewOf(TObj* part, TObj* root, double u, double v) {
        ObjTransform t;
        TObj::GetViewRect(part, root, AppGlobals().ScaleX, AppGlobals().ScaleY, &t);
        // Fwd is a 2 x 3 affine matrix: two factors and an offset for x, then the same for y.
        // Rounding gives whole view pixels, which is what HitTestObj() takes.
        return QPoint(int(std::lround(t.Fwd[0] * u + t.Fwd[1] * v + t.Fwd[2])),
                      int(std::lround(t.Fwd[3] * u + t.Fwd[4] * v + t.Fwd[5])));
    }
    // The presses and releases the run engine saw.
    std::vector<std::string> Buttons() {
        // rfind(text, 0) == 0 tests for a prefix. Key releases are logged as "run up ..." and so
        // do not count as button releases.
        std::vector<std::string> out;
        for (auto& l : input.log)
            if (l.rfind("down", 0) == 0 || l.rfind("up", 0) == 0) out.push_back(l);
        return out;
    }
    bool Logged(const std::string& s) { return std::find(input.log.begin(), input.log.end(), s) != input.log.end(); }

    FakeInput input;
    FakeBoard board;
    TObj* doc = nullptr;
};

TEST_F(MainInputTest, RightPressDuringLeftPressOnlyEndsTheLeftPress) {
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
    EXPECT_EQ(form->MouseButtonsDown, 1);
    // A second button during a press cancels that press instead of adding its own bit, so the mask
    // falls from 1 to 0 and the engine gets "up 0" here.
    form->FormMouseDown(form.get(), mbRight, ssLeft | ssRight, 52, 50);
    EXPECT_EQ(form->MouseButtonsDown, 0);
    form->FormMouseUp(form.get(), mbRight, 0, 52, 50);
    // Both physical releases now find no recorded press and are dropped. Otherwise the engine
    // would see a second "up 0" and the right release would open a menu.
    form->FormMouseUp(form.get(), mbLeft, 0, 52, 50);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"down 0", "up 0"}));
    EXPECT_EQ(Posted(mcContextMenu), 0);
    EXPECT_EQ(form->MouseButtonsDown, 0);
}

TEST_F(MainInputTest, MouseCheckDeliversLostReleases) {
    // The timer compares these held buttons with the recorded presses, so they must match the two
    // presses sent next, or the first check would release a button.
    input.held = 1 | 4;
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
    form->FormMouseDown(form.get(), mbMiddle, ssLeft | ssMiddle, 50, 50);
    // 1 for the left button plus 4 for the middle one.
    EXPECT_EQ(form->MouseButtonsDown, 5);
    form->MouseCheckTimerTimer();
    EXPECT_EQ(form->MouseButtonsDown, 5) << "the buttons are still held";
    // The left button came up outside the window and the window system lost the release.
    input.held = 4;
    // A release made up by the timer carries no position of its own. It takes the cursor's,
    // converted from screen to client coordinates.
    input.cursor = form->mapToGlobal(QPoint(300, 200));
    form->MouseCheckTimerTimer();
    EXPECT_EQ(form->MouseButtonsDown, 4);
    EXPECT_EQ(form->ReleasePos, QPoint(300, 200));
    input.held = 0;
    form->MouseCheckTimerTimer();
    EXPECT_EQ(form->MouseButtonsDown, 0);
    // Each lost release is delivered once, and in the check in which the button was found to be
    // up.
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"down 0", "down 2", "up 0", "up 2"}));
    // The busy mark must be cleared after a check, including one that delivered a release.
    EXPECT_EQ(AppGlobals().MouseCheckBusy, 0);
}

TEST_F(MainInputTest, LeavingTheWindowWithButtonsHeldReleasesEachOnce) {
    // The desktop still reports the left button as down, so the release below comes from leaving
    // the window and not from a button that came up.
    input.held = 1;
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
    input.cursor = form->mapToGlobal(QPoint(-20, 40));
    form->FormMouseLeave();
    // The first leave has cleared the mask, so the second has nothing to release.
    form->FormMouseLeave();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"down 0", "up 0"}));
    EXPECT_EQ(form->MouseButtonsDown, 0);
    EXPECT_EQ(form->ReleasePos, QPoint(-20, 40)) << "the release is where the cursor is";
    // The window system's leave event ends a held press too.
    input.cursor = form->mapToGlobal(QPoint(60, 60));
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 60, 60);
    ASSERT_EQ(form->MouseButtonsDown, 1);
    // x = 700 lies outside the 640-pixel client width.
    input.cursor = form->mapToGlobal(QPoint(700, 30));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form.get(), &leave);
    EXPECT_EQ(form->MouseButtonsDown, 0);
    // Without a run nothing is released.
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
    ::App().IsRunning = 0;
    // Forget the press itself, so that Buttons() shows just what leaving the window causes.
    input.log.clear();
    form->FormMouseLeave();
    EXPECT_TRUE(Buttons().empty());
}

TEST_F(MainInputTest, AReleaseAfterTheRunEndedStillEndsThePress) {
    input.held = 1;
    form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
    ::App().IsRunning = 0;
    input.held = 0;
    input.log.clear();
    // The form's own mask must be cleared even without a run. A bit left behind would make the
    // next press look like a second button during a press.
    form->MouseCheckTimerTimer();
    EXPECT_EQ(form->MouseButtonsDown, 0);
    EXPECT_TRUE(Buttons().empty()) << "the run engine gets no release once the run has ended";
}

TEST_F(MainInputTest, FramelessWindowIsDraggedUnlessAPartTakesTheDrag) {
    // Border style 2 is the frameless window, which has no title bar to drag it by.
    form->BorderStyle = 2;
    TObj* knob = Box(doc, "knob", 100, 60, 0, 0);
    knob->Settings.SetMouseDragMode(1);
    ListParts();
    struct Case {
        const char* what;
        bool onPart;
        bool windowMoves;
    } cases[] = {
        {"empty space", false, true},
        {"the run-time focus part with a drag mode", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input.log.clear();
        // The focus part decides who gets the drag: with the knob in focus the engine moves the
        // part, without it the window follows the mouse.
        SimState().FocusObj = c.onPart ? knob : nullptr;
        form->move(100, 100);
        // Client (320, 240) is the view origin, the knob's centre; (20, 20) is empty space.
        const QPoint press = c.onPart ? QPoint(320, 240) : QPoint(20, 20);
        input.cursor = QPoint(1000, 800);
        form->FormMouseDown(form.get(), mbLeft, ssLeft, press.x(), press.y());
        // Client (20, 20) is view (-300, -220), far outside the 100 x 60 knob at the origin.
        EXPECT_EQ(form->HitObj, c.onPart ? knob : nullptr);
        input.cursor = QPoint(1030, 820);
        form->FormMouseMove(form.get(), ssLeft, press.x() + 30, press.y() + 20);
        input.cursor = QPoint(1040, 830);
        form->FormMouseMove(form.get(), ssLeft, press.x() + 40, press.y() + 30);
        // The window moves by the cursor's whole way since the press: from (1000, 800) to (1040,
        // 830) is (40, 30), so (100, 100) becomes (140, 130). The way covered before the drag
        // began is not lost.
        EXPECT_EQ(form->pos(), c.windowMoves ? QPoint(140, 130) : QPoint(100, 100));
        EXPECT_EQ(Logged("move"), !c.windowMoves) << "the run engine drags the part";
        form->FormMouseUp(form.get(), mbLeft, 0, press.x() + 40, press.y() + 30);
        // The release must end the window drag, or later moves without a button would go on moving
        // the window.
        EXPECT_EQ(form->WindowDragging, 0);
    }
}

TEST_F(MainInputTest, RightClickOpensTheContextMenuButNotAfterMovingTheWindow) {
    struct Case {
        int border;
        int moveBy; // screen pixels the cursor moves while the right button is down
        int menus;
    } cases[] = {
        {0, 0, 1},  // framed: a click
        {2, 0, 1},  // frameless: a click that did not move the window
        {2, 3, 1},  // within the 4-pixel square the window stays
        {2, 40, 0}, // a right drag moved the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.border) + " " + std::to_string(c.moveBy));
        // The count of posted commands runs on through the cases, so each case looks at the
        // difference.
        const int menusBefore = Posted(mcContextMenu);
        form->BorderStyle = c.border;
        form->move(100, 100);
        input.cursor = QPoint(1000, 800);
        // The right button has its own path: it can drag a frameless window, and otherwise its
        // release posts the context menu command.
        form->FormMouseDown(form.get(), mbRight, ssRight, 20, 20);
        input.cursor = QPoint(1000 + c.moveBy, 800);
        form->FormMouseMove(form.get(), ssRight, 20 + c.moveBy, 20);
        form->FormMouseUp(form.get(), mbRight, 0, 20 + c.moveBy, 20);
        EXPECT_EQ(Posted(mcContextMenu) - menusBefore, c.menus);
        // In the one case without a menu, the window has followed the cursor by 40 pixels, from
        // 100 to 140.
        EXPECT_EQ(form->pos().x(), c.menus ? 100 : 140);
    }
    EXPECT_TRUE(input.downs.empty()) << "the right button never reaches the run engine's press";
}

TEST_F(MainInputTest, KeysUsedByThePartsDoNotReachTheBoard) {
    ::App().BoardMode = 1;
    // 0x41 is the A key; the character list below is separate because key and character arrive as
    // two events.
    input.consumeKeys = {0x41};
    input.consumeChars = {u'a'};
    struct Case {
        int key;
        int shift;
        bool runSees;
        bool boardSees;
    } cases[] = {
        {0x41, 0, true, false},           // used by a part's key listener
        {0x42, 0, true, true},            // not used: the board's keys get it
        {vkReturn, ssCtrl, false, true},  // Ctrl+Enter is not given to the parts
        {vkPause, 0, false, false},       // Pause toggles the run's pause
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        input.log.clear();
        board.log.clear();
        // Work on a copy: the handler takes the key by reference and sets it to 0 once something
        // has used it.
        int key = c.key;
        form->FormKeyDown(form.get(), key, c.shift);
        EXPECT_EQ(Logged("run key " + std::to_string(c.key)), c.runSees);
        EXPECT_EQ(board.log.size(), c.boardSees ? 1u : 0u);
        if (c.boardSees) {
            EXPECT_EQ(board.log[0], "key " + std::to_string(c.key) + " " + std::to_string(c.shift) + " 0");
            // Without a focus part, the board is given the shown document as the target.
            EXPECT_EQ(board.lastTarget, doc);
        }
        // The fake board never uses up a key, so a key that reached it comes back unchanged, while
        // one used by a part or by the pause toggle comes back as 0.
        EXPECT_EQ(key == 0, !c.boardSees);
    }
    EXPECT_TRUE(Logged("pause"));
    // Characters and releases follow the same order.
    board.log.clear();
    for (char16_t ch : {u'a', u'b'}) {
        char16_t k = ch;
        form->FormKeyPress(form.get(), k);
    }
    int up = 0x43;
    form->FormKeyUp(form.get(), up, 0);
    // 'a' was used by a part, so the board sees just 'b' (98). The release is of key 0x43, which
    // is 67.
    EXPECT_EQ(board.log, (std::vector<std::string>{"char 98 0", "up 67 0"}));
    // Keys of another window reach the board without a target part; the parts never see them.
    input.log.clear();
    board.log.clear();
    int k = 0x41;
    // The last number of the entry expected below is the source: 4 for this call, against 0 for
    // the main window's own keys.
    form->ForwardKeyDown(nullptr, k, true, 0);
    EXPECT_TRUE(input.log.empty());
    EXPECT_EQ(board.log, (std::vector<std::string>{"key 65 0 4"}));
    EXPECT_EQ(board.lastTarget, nullptr);
    // Nothing while the document does not run.
    ::App().IsRunning = 0;
    board.log.clear();
    k = 0x42;
    form->FormKeyDown(form.get(), k, 0);
    EXPECT_TRUE(board.log.empty());
}

TEST_F(MainInputTest, KeysTypedInTheConsoleReachTheBoardAsKeysOfAnotherWindow) {
    ::App().BoardMode = 1;
    TPrintF console(engine.get());
    // Ctrl+S carries the control character 19 as its text, so the one event must reach the board
    // twice: as key 83 with shift state 4, and as character 19. Source 3 marks keys that come from
    // another window.
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QString(QChar(19)));
    QCoreApplication::sendEvent(console.Memo(), &save);
    EXPECT_EQ(board.log, (std::vector<std::string>{"key 83 4 3", "char 19 3"}));
    EXPECT_EQ(board.lastTarget, nullptr);
    EXPECT_TRUE(input.log.empty()) << "the parts never see them";
}

TEST_F(MainInputTest, FullScreenKeys) {
    // Serves just as the sender for the ksControl cases, so it needs no place in the display list.
    TObj* control = Box(doc, "edit", 10, 10, 0, 0);
    // In these cases, Alt+Enter toggles from the main form, an object window or a control, but not
    // from another window or a dialog. F4 toggles when RunTimeOnly is set and no Shift, Alt or
    // Ctrl is held.
    struct Case {
        int key;
        int shift;
        bool runTimeOnly;
        int source;
        bool toggles;
    } cases[] = {
        {vkReturn, ssAlt, false, ksMainForm, true},
        {vkReturn, ssAlt, true, ksObjWindow, true},
        {vkReturn, ssAlt, false, ksControl, true},
        {vkReturn, ssAlt, false, ksOtherWindow, false},
        {vkReturn, ssAlt, false, ksDialog, false},
        {vkF4, 0, true, ksMainForm, true},
        {vkF4, 0, false, ksMainForm, false},
        {vkF4, ssShift, true, ksMainForm, false},
        {vkF4, ssAlt, true, ksMainForm, false},
        {vkF4, ssCtrl, true, ksControl, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.shift) + " " + std::to_string(c.runTimeOnly) +
                     " " + std::to_string(c.source));
        form->setWindowState(Qt::WindowNoState); // the last case's full screen left
        // -1 is a value the toggle does not set, so an unchanged mode can be told from a mode that
        // was set again.
        form->WindowMode = -1;
        AppGlobals().RunTimeOnly = c.runTimeOnly;
        int key = c.key;
        form->KeyDownCore(c.source == ksControl ? static_cast<void*>(control) : nullptr, key, c.shift, c.source);
        EXPECT_EQ(form->WindowMode, c.toggles ? 2 : -1);
        // A key that toggled the window is used up, so it does not also reach the parts or the
        // board.
        EXPECT_EQ(key == 0, c.toggles);
    }
    // A maximised window goes back to window mode 0.
    form->setWindowState(Qt::WindowMaximized);
    form->WindowMode = -1;
    int key = vkReturn;
    form->FormKeyDown(form.get(), key, ssAlt);
    EXPECT_EQ(form->WindowMode, 0);
}

TEST_F(MainInputTest, ArrowKeysChangeVolumeAndSpeedWithoutAFocusPart) {
    // A step is 10, or 1 with Ctrl. Volume is kept within 0 to 100 and speed within 0 to 500: 95 +
    // 10 gives 100, 5 - 10 gives 0, 495 + 10 gives 500, and 0 - 1 stays 0. A value of -1 is left
    // as it is.
    struct Case {
        int key, shift;
        int volume, speed; // before
        int wantVolume, wantSpeed;
    } cases[] = {
        {vkUp, 0, 95, 100, 100, 100},    {vkDown, 0, 5, 100, 0, 100},   {vkUp, ssCtrl, 50, 100, 51, 100},
        {vkRight, 0, 50, 495, 50, 500},  {vkLeft, ssCtrl, 50, 0, 50, 0}, {vkLeft, 0, 50, 100, 50, 90},
        {vkUp, 0, -1, 100, -1, 100},     {vkRight, 0, 50, -1, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.volume) + " " + std::to_string(c.speed));
        form->VolumePercent = c.volume;
        form->SpeedPercent = c.speed;
        int key = c.key;
        form->FormKeyDown(form.get(), key, c.shift);
        EXPECT_EQ(form->VolumePercent, c.wantVolume);
        EXPECT_EQ(form->SpeedPercent, c.wantSpeed);
    }
    // With a focus part the arrows belong to the part.
    SimState().FocusObj = Box(doc, "f", 10, 10, 0, 0);
    form->VolumePercent = 50;
    int key = vkUp;
    form->FormKeyDown(form.get(), key, 0);
    EXPECT_EQ(form->VolumePercent, 50);
}

TEST_F(MainInputTest, MovedNeedsMoreThanSqrt24Pixels) {
    // The squared distance must be more than 24: (4, 2) gives 20 and (0, 4) gives 16, which do not
    // count, while (4, 3) and (0, 5) give 25 and do. Fast small shakes during a click thus do not
    // turn it into a drag.
    struct Case {
        int dx, dy;
        bool moved;
    } cases[] = {{4, 2, false}, {2, 4, false}, {0, 4, false}, {4, 3, true}, {0, 5, true}, {-5, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        form->FormMouseDown(form.get(), mbLeft, ssLeft, 100, 100);
        form->FormMouseMove(form.get(), ssLeft, 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(form->Moved, c.moved);
        // The release goes back to (100, 100), because the second check measures from the release
        // point and not from the press.
        form->FormMouseUp(form.get(), mbLeft, 0, 100, 100);
        // Clear the flag first, so that the move below alone decides it.
        form->MovedSinceRelease = 0;
        form->FormMouseMove(form.get(), 0, 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(form->MovedSinceRelease, c.moved);
    }
}

TEST_F(MainInputTest, TheBoardTakesPointerEventsBeforeTheRunEngine) {
    ::App().BoardMode = 1;
    // Press and release are taken independently. In the third case the board lets the press
    // through but takes the release, so the engine sees "down 0" with no "up 0".
    struct Case {
        bool takeDown, takeUp, toolKey;
        std::vector<std::string> board, engine;
    } cases[] = {
        {true, true, false, {"bdown 1", "bup 1"}, {}},
        {false, false, false, {"bdown 1", "bup 1"}, {"down 0", "up 0"}},
        {false, true, false, {"bdown 1", "bup 1"}, {"down 0"}},
        // With a tool key held the tool, not the board, gets the left button.
        {true, true, true, {}, {"down 0", "up 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.takeDown) + std::to_string(c.takeUp) + std::to_string(c.toolKey));
        board.log.clear();
        input.log.clear();
        board.takeDown = c.takeDown;
        board.takeUp = c.takeUp;
        board.toolKey = c.toolKey;
        form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
        form->FormMouseUp(form.get(), mbLeft, 0, 50, 50);
        EXPECT_EQ(board.log, c.board);
        EXPECT_EQ(Buttons(), c.engine);
        // The form's own mask is cleared whoever took the release.
        EXPECT_EQ(form->MouseButtonsDown, 0);
    }
}

TEST_F(MainInputTest, AClickWithTheArrowToolGoesBackToTheEraser) {
    ::App().BoardMode = 1;
    struct Case {
        uint32_t options;
        bool focus, moved, ignoreUp;
        int toolAfter;
    } cases[] = {
        {0x00, false, false, false, 4},
        {0x08, false, false, false, 3}, // the eraser does not act as a pointer
        {0x00, true, false, false, 3},  // a part is selected
        {0x00, false, true, false, 3},  // a drag, not a click
        {0x00, false, false, true, 3},  // the release after a board popup
    };
    TObj* part = Box(doc, "p", 10, 10, 200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + std::to_string(c.focus) + std::to_string(c.moved));
        // A case that switched the tool left 4 in the fake, so the arrow must be chosen again
        // before each click.
        board.tool = 3;
        board.options = c.options;
        SimState().FocusObj = c.focus ? part : nullptr;
        form->FormMouseDown(form.get(), mbLeft, ssLeft, 50, 50);
        // Set between press and release, so that it is the release which meets it.
        form->IgnoreMouseUp = c.ignoreUp;
        // Ending at x = 80 is 30 pixels from the press, well over the move threshold, so this is a
        // drag even though no move event was sent.
        form->FormMouseUp(form.get(), mbLeft, 0, c.moved ? 80 : 50, 50);
        EXPECT_EQ(board.tool, c.toolAfter);
    }
}

TEST_F(MainInputTest, SyntheticMovesReportTheMouseLeavingOnce) {
    form->FormMouseMove(form.get(), 0, 50, 50);
    EXPECT_EQ(form->MouseInClient, 1);
    // A move without a sender and without buttons or keys means that the mouse has left. The first
    // one is delivered and clears MouseInClient, and the next is dropped. One with Ctrl held is
    // delivered again and sets the flag, after which leaving is reported once more.
    struct Step {
        int shift;
        bool delivered;
        int inClient;
    } steps[] = {{0, true, 0}, {0, false, 0}, {ssCtrl, true, 1}, {0, true, 0}};
    for (const Step& s : steps) {
        input.log.clear();
        form->FormMouseMove(nullptr, s.shift, 0, 0);
        EXPECT_EQ(Logged("hover"), s.delivered);
        EXPECT_EQ(form->MouseInClient, s.inClient);
    }
    // Nothing at all before the run has started.
    SimState().RunActive = 0;
    input.log.clear();
    form->FormMouseMove(form.get(), 0, 50, 50);
    EXPECT_TRUE(input.log.empty());
}

TEST_F(MainInputTest, DraggingOutOfTheWindow) {
    TObj* knob = Box(doc, "knob", 100, 60, 0, 0);
    knob->Settings.SetMouseDragMode(1);
    ListParts();
    struct Case {
        int border;
        bool noFileDrops, onPart;
        bool dragOut;           // the drag-out goes on (command 12 at the release)
        bool windowFollows;     // the window itself follows the mouse instead
    } cases[] = {
        {0, false, false, true, false},
        {0, true, false, false, false},
        {2, false, true, true, false},
        {2, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.border) + std::to_string(c.noFileDrops) + std::to_string(c.onPart));
        input.log.clear();
        // Taken per case, since the count of posted commands is not reset between cases.
        const int endsBefore = Posted(mcEndDragOut);
        form->BorderStyle = c.border;
        form->NoFileDrops = c.noFileDrops;
        // A drag-out that went on in the case before leaves these set, and they would hide whether
        // this case sets them.
        form->DragOutObj = nullptr;
        form->DragOutForm = nullptr;
        SimState().FocusObj = c.onPart ? knob : nullptr;
        const QPoint press = c.onPart ? QPoint(320, 240) : QPoint(20, 20);
        form->FormMouseDown(form.get(), mbLeft, ssLeft, press.x(), press.y());
        // 639 is the last pixel column of the 640-pixel client area: reaching the edge with the
        // button down is what starts the drag-out.
        form->FormMouseMove(form.get(), ssLeft, 639, press.y());
        // The conditional binds looser than ||, so an object is expected when either flag is set:
        // the focus part if there is one, else the document.
        EXPECT_EQ(form->DragOutObj, c.dragOut || c.windowFollows ? (c.onPart ? knob : doc) : nullptr);
        EXPECT_EQ(form->DragOutForm, c.dragOut ? form.get() : nullptr);
        EXPECT_EQ(form->WindowDragging, c.windowFollows);
        // The press already ends at the edge, before the real release, so the engine does not keep
        // a part in its own drag while it is dragged out.
        EXPECT_EQ(form->MouseButtonsDown, 0);
        EXPECT_EQ(Buttons(), (std::vector<std::string>{"down 0", "up 0"})) << "the run engine gets the release";
        // Although the button mask is 0 by now, this release must not be dropped: it posts the
        // command that ends the drag-out.
        form->FormMouseUp(form.get(), mbLeft, 0, 639, press.y());
        EXPECT_EQ(Posted(mcEndDragOut) - endsBefore, c.dragOut ? 1 : 0);
    }
    form->unsetCursor();
}

TEST_F(MainInputTest, LongRightPressOnTheTransparentDisplay) {
    ::App().BoardMode = 1;
    form->TransparentOn = 1;
    // The press must last more than 250 ms and the cursor may move 4 pixels at most: 251 ms with 4
    // pixels fires, while 250 ms or 5 pixels does not. Option bit 0x40 or a zoomed board turns it
    // off.
    struct Case {
        int holdMs, moveBy;
        uint32_t options;
        bool zoomed, fires;
    } cases[] = {
        {300, 0, 0, false, true},   {251, 4, 0, false, true}, {250, 0, 0, false, false},
        {300, 5, 0, false, false},  {300, 0, 0x40, false, false}, {300, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.holdMs) + " " + std::to_string(c.moveBy));
        board.log.clear();
        board.options = c.options;
        board.zoomed = c.zoomed;
        input.tick = 1000;
        input.cursor = QPoint(500, 400);
        // No mouse event is sent here. The timer itself has to notice the right button through the
        // desktop's held mask.
        input.held = 2;
        form->MouseCheckTimerTimer();
        // The first check recorded the start at tick 1000, so the second sees exactly holdMs as
        // the elapsed time, which is also the number passed to the board.
        input.tick += uint32_t(c.holdMs);
        input.cursor = QPoint(500, 400 + c.moveBy);
        form->MouseCheckTimerTimer();
        input.held = 0;
        form->MouseCheckTimerTimer();
        EXPECT_EQ(board.log, c.fires ? std::vector<std::string>{"long " + std::to_string(c.holdMs)}
                                     : std::vector<std::string>{});
        // The state must be cleared whether or not the press fired, or the next hold would be
        // measured from an old start.
        EXPECT_EQ(form->LongRightPress, 0);
    }
}

TEST_F(MainInputTest, DropTargets) {
    TObj* tray = Box(doc, "tray", 80, 80, 100, 0);
    tray->Settings.SetMouseDragMode(2);
    // Box() looks for the child's entry on the parent's current page, so the tray needs a page
    // before the gem is put on it.
    tray->Pages.resize(1);
    TObj* gem = Box(tray, "gem", 10, 10, 0, 0);
    gem->Settings.SetMouseDragMode(2);
    // The ball covers view y 20 to 40 at x = 100, on top of the tray, which covers -40 to 40.
    // Point (100, 30) therefore meets the ball first, and (100, 0) meets the gem at the tray's
    // centre.
    TObj* ball = Box(doc, "x_ball", 20, 20, 100, 30);
    ball->Settings.SetMouseDragMode(1);
    // Mode 3 makes the card its own target even when the point lies over the tray, as the first
    // case shows.
    TObj* card = Box(doc, "y_card", 40, 40, -100, 0);
    card->Settings.SetMouseDragMode(3);
    ListParts();
    struct Case {
        const char* what;
        int board, border;
        TObj* pressed;
        TObj* focus;
        int x, y;
        TObj* target;
    } cases[] = {
        {"the pressed part drags as 2 or more", 0, 0, card, nullptr, 100, 0, card},
        {"a child with its chain draggable, walked up", 0, 0, ball, nullptr, 100, 0, tray},
        {"a part that only moves is not a target", 0, 0, ball, nullptr, 100, 30, tray},
        {"nothing under the point", 0, 0, ball, nullptr, -300, 0, nullptr},
        {"a borderless window has none", 0, 2, card, nullptr, 100, 0, nullptr},
        {"the focus part with a drawing tool", 1, 2, nullptr, tray, 100, 0, tray},
    };
    // A drawing tool, needed by the last case. With the board on, the focus part is found there
    // although the window is borderless and no part was pressed.
    board.tool = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::App().BoardMode = uint8_t(c.board);
        form->BorderStyle = c.border;
        form->HitObj = c.pressed;
        SimState().FocusObj = c.focus;
        EXPECT_EQ(form->FindDropTarget(c.x, c.y), c.target);
    }
}

TEST(MainInputRules, GrabCodes) {
    // Code 1 is the inside; 2, 3, 4 run along the low-x side from low y to high y, 5, 6, 7 along
    // the high-x side, and 8 and 9 are the low-y and high-y edges. A corner needs the point
    // strictly beyond the limits on both axes, so (-46, -26) is an edge.
    struct Case {
        double x, y;
        // Part size, then handle size in view pixels. Half a handle lies inside the edge: for
        // width 100 and handle 8 the inner limit is 50 - 4 = 46, and for width 10 it is 5 - 4 = 1.
        int w, h, hw, hh;
        // Part units per view pixel, which keep the handles the same size on screen. At 2 the
        // limit for width 100 is 50 - 8 = 42, so -41 is inside and -42 is on the handle.
        double ux, uy;
        int code;
    } cases[] = {
        // 100 x 60 with 8-pixel handles: inner rectangle -46..46 x -26..26.
        {0, 0, 100, 60, 8, 8, 1, 1, 1},
        {-50, -30, 100, 60, 8, 8, 1, 1, 2},
        {-50, 0, 100, 60, 8, 8, 1, 1, 3},
        {-50, 30, 100, 60, 8, 8, 1, 1, 4},
        {50, -30, 100, 60, 8, 8, 1, 1, 5},
        {50, 0, 100, 60, 8, 8, 1, 1, 6},
        {50, 30, 100, 60, 8, 8, 1, 1, 7},
        {0, -30, 100, 60, 8, 8, 1, 1, 8},
        {0, 30, 100, 60, 8, 8, 1, 1, 9},
        {-46, -26, 100, 60, 8, 8, 1, 1, 8}, // on the corner of the inner rectangle
        {-45.5, -26, 100, 60, 8, 8, 1, 1, 8},
        {-46, -25.5, 100, 60, 8, 8, 1, 1, 3},
        {46, 26, 100, 60, 8, 8, 1, 1, 9},
        // Part units per view pixel 2: the handles take 16 units.
        {-41, 0, 100, 60, 8, 8, 2, 2, 1},
        {-42, 0, 100, 60, 8, 8, 2, 2, 3},
        {-44, 0, 100, 60, 8, 8, 2, 2, 3},
        {-50, -25, 100, 60, 8, 8, 2, 2, 2},
        // 10 x 10, smaller than its handles: inner -1..1, handle square -4..4.
        {-3, -3, 10, 10, 8, 8, 1, 1, 8},
        {-6, -6, 10, 10, 8, 8, 1, 1, 2},
        {-6, -2, 10, 10, 8, 8, 1, 1, 3},
        {-3, -2, 10, 10, 8, 8, 1, 1, 3},
        {-2, -3, 10, 10, 8, 8, 1, 1, 8},
        {6, 6, 10, 10, 8, 8, 1, 1, 7},
        {3, 2, 10, 10, 8, 8, 1, 1, 6},
        {0, 6, 10, 10, 8, 8, 1, 1, 9},
        // Zero-sized part: everything is a handle.
        {0, 0, 0, 0, 8, 8, 1, 1, 8},
        {-1, 0, 0, 0, 8, 8, 1, 1, 3},
        {-5, -5, 0, 0, 8, 8, 1, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrabCodeAt(c.x, c.y, c.w, c.h, c.hw, c.hh, c.ux, c.uy), c.code)
            << c.x << "," << c.y << " in " << c.w << "x" << c.h << " u " << c.ux;
}

// Events the window system queued while one is handled wait for it, even when the hit test of
// the one handled draws a slow part that lets waiting events run: a release that ran inside its
// own press would reach the board before the press (or be dropped as a release of no press),
// and a press and release that ran inside a move would be followed by that move without a button.
TEST_F(MainInputTest, QueuedPointerEventsWaitForTheOneHandled) {
    ::App().BoardMode = 1;
    // The board takes both events, so the sequences below are not mixed with what the engine would
    // do on them.
    board.takeDown = board.takeUp = true;
    TObj* slow = Box(doc, "slow", 200, 200, 0, 0);
    slow->Memo = "slow";
    slow->Settings.SetMouseMode(1);
    ListParts();
    form->setMouseTracking(true); // moves without a button reach the window
    auto event = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        // The events are made on the heap because postEvent() takes ownership of what it is given.
        // The one passed to sendEvent() stays with the caller.
        return new QMouseEvent(type, QPointF(at), QPointF(form->mapToGlobal(at)), button, held, Qt::NoModifier);
    };
    const QPoint a(320, 240), b(330, 240);
    struct Case {
        const char* name;
        int yieldAt; // the slow part's drawing that lets the queued events run
        bool moveFirst; // a move is handled while the press and release wait, else the press
        // A press first makes a move at its own point without a button, then the press itself. The
        // moves with mask 1 and mask 0 after it show the state before and after the release, so a
        // wrong order changes the list.
        std::vector<std::string> pointer;
    } cases[] = {
        // The press's own move, then its hit test.
        {"press, release waits (move's hit test)", 1, false, {"move 320,240 0", "down", "move 320,240 1", "up", "move 320,240 0"}},
        {"press, release waits (press's hit test)", 2, false, {"move 320,240 0", "down", "move 320,240 1", "up", "move 320,240 0"}},
        {"move, press and release wait", 1, true,
         {"move 330,240 0", "move 320,240 0", "down", "move 320,240 1", "up", "move 320,240 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.log.clear();
        board.pointer.clear();
        form->MouseButtonsDown = 0;
        // Start counting anew, so that yieldAt means the first or second drawing of this case.
        gSlowDraws = 0;
        gSlowDrawYieldsAt = c.yieldAt;
        QMouseEvent* first = nullptr;
        if (c.moveFirst) {
            first = event(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, b);
            QCoreApplication::postEvent(form.get(), event(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a));
        } else {
            first = event(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
        }
        // Posted before the first event is sent, so it is already waiting when the slow drawing
        // pumps the queue in the middle of the handling.
        QCoreApplication::postEvent(form.get(), event(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, a));
        QCoreApplication::sendEvent(form.get(), first);
        delete first;
        // Deliver whatever was held back during the handling; the results are complete only after
        // this.
        QCoreApplication::processEvents();
        EXPECT_EQ(board.pointer, c.pointer);
        EXPECT_EQ(board.log, (std::vector<std::string>{"bdown 1", "bup 1"}));
        EXPECT_EQ(form->MouseButtonsDown, 0);
        // Without enough drawings the queue was never pumped at the chosen point, and the order
        // above would prove nothing.
        EXPECT_GE(gSlowDraws, c.yieldAt) << "the slow part was drawn";
    }
    // The counter's target is global, so clear it, or a slow part in a later test could pump
    // events.
    gSlowDrawYieldsAt = 0;
}

TEST_F(MainInputTest, HitTestGivesTheGrabCodesOfATurnedFocusPart) {
    // acos(-1) is pi, so the bar is turned by a quarter. The codes must follow the part's own
    // frame and not the screen's sides.
    TObj* bar = Box(doc, "bar", 100, 60, 30, -20, std::acos(-1.0) / 2);
    ListParts();
    // The handle codes belong to the focus part. Without focus, a point near the edge gives the
    // plain code 1.
    SimState().FocusObj = bar;
    // The last point lies 10 units outside both edges and still counts as the corner, since the
    // focus part can be caught within a margin around it.
    struct Case {
        double u, v;
        int code;
    } cases[] = {{0, 0, 1},    {-50, -30, 2}, {-50, 0, 3}, {-50, 30, 4}, {50, -30, 5},
                 {50, 0, 6},   {50, 30, 7},   {0, -30, 8}, {0, 30, 9},   {-60, -40, 2}};
    for (const Case& c : cases) {
        const QPoint p = ViewOf(bar, doc, c.u, c.v);
        int grab = -1;
        EXPECT_EQ(form->HitTestObj(p.x(), p.y(), grab), bar) << c.u << "," << c.v;
        EXPECT_EQ(grab, c.code) << c.u << "," << c.v << " at view " << p.x() << "," << p.y();
    }
    // Far outside the margin: nothing.
    int grab = -1;
    // 40 units beyond the edge at -50. The grab code must then be written as 0, which the -1
    // before the call makes visible.
    const QPoint far = ViewOf(bar, doc, -90, 0);
    EXPECT_EQ(form->HitTestObj(far.x(), far.y(), grab), nullptr);
    EXPECT_EQ(grab, 0);
}

TEST_F(MainInputTest, APressOverATablesInputAreaGrabsItsValue) {
    // The kind must be installed before the table part is made, since the test needs the table's
    // own data. Box() is not used because its parts are of the box kind.
    InstallTableObjKind();
    auto* table = new TObj(doc, "table", okTable);
    table->Width = 200;
    table->Height = 100;
    ListParts();
    // With input on, the press edits a value (grab 10); with it off, it does not.
    for (const int enable : {1, 0}) {
        TableObjData(table)->Series[0]->InputEnableMode = uint8_t(enable);
        const QPoint p = ViewOf(table, doc, 20, 10);
        int grab = -1;
        TObj* hit = form->HitTestObj(p.x(), p.y(), grab);
        if (enable) {
            EXPECT_EQ(hit, table);
            EXPECT_EQ(grab, 10);
        } else {
            EXPECT_NE(grab, 10);
        }
        // The hit test also notes which series the press would edit. With input off the pointer
        // must be null again, so a series from the pass before does not linger.
        EXPECT_EQ(TableObjData(table)->InputSeries != nullptr, enable != 0);
    }
    RegisterKind(okTable, nullptr); // the part keeps its kind data until the board goes
}

TEST_F(MainInputTest, HitTestLooksThroughUndrawnPixels) {
    // A filled part below a frame that is drawn only as a 2-pixel rim.
    TObj* below = Box(doc, "a_below", 60, 60, 0, 0);
    TObj* frame = Box(doc, "b_frame", 100, 100, 0, 0);
    frame->Memo = "rim";
    ListParts();
    // The last entry of the list is the part on top. If the frame were not there, the first case
    // below would pass without looking through anything.
    ASSERT_EQ(form->DisplayList.back().Part, frame);
    // The filled part reaches 30 pixels from the centre and the rim starts at 48. At 40 the rim is
    // the nearer one, and at -35 the filled part is. Grab 11 marks such a near miss, and 1 a point
    // on a drawn pixel.
    struct Case {
        int x, y;
        TObj* part;
        int grab;
    } cases[] = {
        {0, 0, below, 1},    // the frame is hollow here: the part below takes the mouse
        {49, 0, frame, 1},   // on the frame's rim
        {40, 0, frame, 11},  // inside the frame near its rim (9 px): the nearest drawn part
        {-35, 0, below, 11}, // beside the filled part, 5 px from it: the nearest drawn part
    };
    for (const Case& c : cases) {
        int grab = -1;
        EXPECT_EQ(form->HitTestObj(c.x, c.y, grab), c.part) << c.x << "," << c.y;
        EXPECT_EQ(grab, c.grab) << c.x << "," << c.y;
    }
}

TEST(MainInputRules, HoverHintTexts) {
    TInstalledKind connect(okConnect, InstallConnectObjKind); // its fixed hint
    auto* root = MakeDoc("lesson", 1);
    auto* ball = new TObj(root, "ball", okImage);
    // A part with several pages shows its current page, counted from 1, and the number of pages.
    ball->Pages.resize(3);
    ball->PageIndex = 1;
    ball->Memo = "丸い\r\nボール";
    auto* box = new TObj(root, "box", okImage);
    auto* inner = new TObj(box, "inner", okImage);
    // A memo of blanks and line breaks counts as empty, so the hint is the title line alone.
    inner->Memo = " \r\n\t";
    auto* net = new TObj(root, "net", okConnect);
    net->Memo = "ignored";
    // The title is the path below the root, as in "box/inner". With no part, the root's hint
    // appears when the board is off and the root's memo is not blank. A connection part shows its
    // fixed text in place of its memo.
    struct Case {
        TObj* part;
        bool board;
        const char* rootMemo;
        const char* text;
    } cases[] = {
        {root, true, "", "【lesson】\n"},
        {ball, true, "", "【ball】(1/3)\n丸い\r\nボール"},
        {inner, false, "", "【box/inner】\n"},
        {net, true, "", "【net】\n接続部品は、CommToZ環境でのみ動作可能です。"},
        {nullptr, true, "説明", ""},
        {nullptr, false, "説明", "【lesson】\n説明"},
        {nullptr, false, "  ", ""},
    };
    for (const Case& c : cases) {
        root->Memo = c.rootMemo;
        EXPECT_EQ(HoverHintText(c.part, root, c.board), c.text);
    }
    // For a root of the connection kind the fixed text comes without a title line.
    root->Kind = okConnect;
    EXPECT_EQ(HoverHintText(root, root, true), "接続部品は、CommToZ環境でのみ動作可能です。");
    delete root;
}

TEST_F(MainInputTest, HoverHintFollowsThePartUnderTheMouse) {
    TObj* ball = Box(doc, "ball", 60, 60, 0, 0);
    ball->Memo = "赤い玉";
    ball->Settings.SetMouseMode(1);
    ListParts();
    form->ShowHints = true;
    // Client (320, 240) is the centre of the ball at the view origin.
    form->FormMouseMove(form.get(), 0, 320, 240);
    EXPECT_EQ(form->HitObj, ball);
    EXPECT_EQ(form->toolTip().toStdString(), "【ball】\n赤い玉");
    form->FormMouseMove(form.get(), 0, 10, 10);
    EXPECT_EQ(form->HitObj, nullptr);
    // Over empty space the old text must go. The hint falls back to the document's, which is empty
    // here.
    EXPECT_EQ(form->LastHint, "");
    form->ShowHints = false;
    // Back on the ball, so the empty hint comes from the switch and not from a missing part.
    form->FormMouseMove(form.get(), 0, 320, 240);
    EXPECT_EQ(form->LastHint, "") << "no hint while hints are off";
}

TEST_F(MainInputTest, WindowSystemEventsBecomeKeysAndButtons) {
    ::App().BoardMode = 1;
    // The board gets virtual key codes, not Qt's: F1 is 112, and the keypad's 5 is 101 while its
    // character is still 53. The character comes from the event's text, so F1 with no text gives a
    // key entry alone.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        const char* text;
        std::vector<std::string> board;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", {"key 65 0 0", "char 97 0"}},
        {Qt::Key_F1, Qt::NoModifier, "", {"key 112 0 0"}},
        {Qt::Key_Colon, Qt::NoModifier, ":", {"key 186 0 0", "char 58 0"}},
        {Qt::Key_5, Qt::KeypadModifier, "5", {"key 101 0 0", "char 53 0"}},
        {Qt::Key_Return, Qt::ShiftModifier, "\r", {"key 13 1 0", "char 13 0"}},
    };
    for (const Case& c : cases) {
        board.log.clear();
        QKeyEvent press(QEvent::KeyPress, c.qtKey, c.mods, QString::fromUtf8(c.text));
        QCoreApplication::sendEvent(form.get(), &press);
        EXPECT_EQ(board.log, c.board) << c.qtKey;
    }
    board.log.clear();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b");
    QCoreApplication::sendEvent(form.get(), &release);
    // The last argument marks an auto-repeat. Such a release is no real one and must be ignored,
    // which leaves a single "up 66 0".
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", true);
    QCoreApplication::sendEvent(form.get(), &repeat);
    EXPECT_EQ(board.log, std::vector<std::string>{"up 66 0"});
}

TEST_F(MainInputTest, WindowSystemMouseEvents) {
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
        const QPointF at(50, 60);
        QMouseEvent e(type, at, form->mapToGlobal(at), button, held, mods);
        QCoreApplication::sendEvent(form.get(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(form->PressPos, QPoint(50, 60));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Qt sends a double-click event in place of the second press, so it must be handled as a press
    // of its own, with ssDouble added.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The shift state combines the modifier keys with the buttons held, so the pressed button's
    // own bit is part of it.
    EXPECT_EQ(input.downShifts, (std::vector<int>{ssShift | ssLeft, ssLeft | ssDouble}));
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    // The right press and release add nothing here; they show up as the one context menu command
    // instead.
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"down 0", "up 0", "down 0", "up 0"}));
    EXPECT_EQ(Posted(mcContextMenu), 1);
    EXPECT_EQ(form->MouseButtonsDown, 0);
}

} // namespace
