// The board's pointer state machine driven by event sequences: tool-button presses, drags and
// long presses, right- and middle-button tool switching, strokes, panning, page buttons, the
// eraser's decisions and the commands a release posts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <QCursor>
#include <QPixmap>

#include "TestBoard.h"
#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/DocumentListener.h"
#include "model/Host.h"
#include "shell/CommandQueue.h"
#include "shell/Cursor.h"
#include "tests/shell/ShellFixture.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {

// Sends made-up presses, moves and releases to the board's pointer handlers and reads the result
// from tool, page, layer pixels and recorded commands. The Board fixture holds the root part, the
// module and the recorders; its Drag goes through hover, press, moves and release, and the time
// held is added to a fake clock before the release. The buttons argument adds up: 1 is left, 2
// right, 4 middle, and 256 is a tool key with the button's number in place of x. Posted commands
// are only recorded, never run. Board image and layer have the same size, so unzoomed a client
// pixel is also a layer pixel.
constexpr int kW = 400, kH = 300; // board part, board image and layer

using Posted = PostedCommand;

// Lets a test claim that the main form is disabled, as it is while a dialog holds it.
struct RecordingForm : CommandRecorder {
    bool Enabled = true;
    bool IsMainFormEnabled() override { return Enabled; }
};

// The time in milliseconds that the board sees. It moves only when a test adds to it, so limits
// such as 500 against 501 are exact.
uint32_t gNow = 0;

// Whole-layer drawing records: each undo of the board's drawing makes one.
struct DrawingRecorder : TDocumentListener {
    int WholeLayer = 0;
    void BoardDrawingChanged(int left, int top, int right, int bottom) override {
        // Only a change of the full 400 x 300 area counts; the smaller areas of strokes are
        // ignored.
        if (left == 0 && top == 0 && right == kW && bottom == kH) ++WholeLayer;
    }
};

// A board of 400 x 300 with the 13 buttons in a column at the top right.
struct Board {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    RecordingForm form;
    TestSeam seam;
    InspectorRecorder inspector;
    DrawingRecorder drawing;
    // The page-add panels shown (answered with nothing chosen).
    int pageAddPanels = 0;

    explicit Board(int pages = 1) {
        TestApp();
        root.Width = kW;
        root.Height = kH;
        root.Pages.resize(size_t(pages));
        dm.FBoardObj = &root;
        dm.MakeBoardImage(kW, kH);
        dm.AllocLayer(kW, kH);
        // Each board starts at the same time again, so no test depends on how far an earlier one
        // moved the clock.
        gNow = 1000000;
        seam.Clock = [] { return gNow; };
        // Counts the page-add panel only; other modes of the same panel pass without being
        // counted.
        seam.Panel = [this](TQVExePanelF& p) { pageAddPanels += p.Mode == pmPageAdd ? 1 : 0; };
        // Top right, buttons 20 pixels high (and 26 wide): button i spans rows 20i to 20i + 19.
        dm.ToolPos = 1;
        dm.ToolSize = 6;
        dm.LayoutToolButtons();
        dm.ToolBtns.Hidden = false;
        // Pen settings start at entry 1, so entry p belongs to tool tbPen0 + p - 1. All pens are
        // alike here, so strokes leave the same layer byte whichever pen is used.
        for (int p = 1; p <= 5; ++p) {
            dm.PenType[p] = 1;
            dm.PenColor[p] = 0xFF0000;
        }
        // Without this the pointer handlers refuse all events, as the first test shows.
        App().BoardMode = 1;
        InstallMainForm(&form);
        App().Changes.AddListener(&drawing);
    }
    // Takes the board out of the global places before its members are destroyed; a listener or
    // form left behind would be called after its end.
    ~Board() {
        DropQVExePanelF();
        App().Changes.RemoveListener(&drawing);
        InstallMainForm(nullptr);
        App().BoardMode = 0;
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // x = 390 lies inside the 26 pixel column at the right edge, and y is the middle of the
    // button's 20 rows: button 3 spans rows 60 to 79 and gives 70.
    static int BtnX() { return kW - 10; }
    static int BtnY(int button) { return button * 20 + 10; }

    // Makes a tool current without any event. The old button is raised first, so choosing the
    // current tool again still leaves it down. Pens are also remembered as the last pen, which a
    // test can overwrite afterwards.
    void Tool(int tool) {
        dm.ToolBtns.Down[dm.FToolBtnIndex] = 0;
        dm.FToolBtnIndex = tool;
        dm.ToolBtns.Down[tool] = 1;
        if (tool >= tbPen0) dm.LastPenTool = tool;
    }
    // A press at (x, y), moves through path, a release at the last point after heldMs.
    void Drag(int x, int y, std::vector<std::pair<int, int>> path, uint32_t heldMs, int buttons = 1) {
        // The hover comes first as with a real mouse, because the eraser decides there whether the
        // coming press belongs to a part.
        dm.BoardMouseMove(x, y, 0, nullptr);
        dm.BoardMouseDown(x, y, buttons, nullptr);
        for (auto [px, py] : path)
            dm.BoardMouseMove(px, py, buttons, nullptr);
        // The clock moves after the moves and before the release, so heldMs is the whole time from
        // press to release.
        gNow += heldMs;
        // With an empty path the release happens where the press was, which makes a plain click.
        auto [ux, uy] = path.empty() ? std::pair{x, y} : path.back();
        dm.BoardMouseUp(ux, uy, buttons, nullptr);
    }
    void Click(int x, int y, uint32_t heldMs = 100, int buttons = 1) { Drag(x, y, {}, heldMs, buttons); }
    void ClickButton(int button, uint32_t heldMs = 100, int buttons = 1) {
        Click(BtnX(), BtnY(button), heldMs, buttons);
    }
    void ShowZoomDown() { dm.ToolBtns.Down[tbZoom] = 1; }
    // Gives a reference into the layer, so tests can also set ink. It should be used at once,
    // since a page change may put other contents there.
    uint8_t& Px(int x, int y) { return dm.LayerPixels[size_t(y) * kW + size_t(x)]; }
    // Hands out the commands and empties the list, so each check sees only what came since the
    // last one.
    std::vector<Posted> Take() {
        auto c = form.Commands;
        form.Commands.clear();
        return c;
    }
    // Reads the saved drawing of a page as raw bytes. An empty result means that nothing is stored
    // for that page.
    std::vector<uint8_t> Stream(int page) {
        TVFile s(root.Container, DrawDataStreamName(page));
        std::vector<uint8_t> b(size_t(s.Size()));
        // With a size of 0 there is no buffer to read into, so the read is left out.
        if (!b.empty()) s.Read(b.data(), int32_t(b.size()));
        return b;
    }
};

// The board with the program's main window (cursor and overlay), its cursors made.
class BoardMouseWindow : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The cursors are made once and then kept for the later tests of this class.
        if (!CursorDM()) CreateCursorDM();
    }
};

TEST(BoardMouse, EventsOutsideTheBoardAreNotTaken) {
    {
        Board b;
        App().BoardMode = 0;
        EXPECT_FALSE(b.dm.BoardMouseDown(10, 10, 1, nullptr));
        EXPECT_FALSE(b.dm.BoardMouseMove(10, 10, 1, nullptr));
        EXPECT_FALSE(b.dm.BoardMouseUp(10, 10, 1, nullptr));
    }
    {
        // The board mode is on here, so it is the lacking image alone that makes the handlers
        // refuse.
        TQVExeDM dm; // no board image yet
        App().BoardMode = 1;
        EXPECT_FALSE(dm.BoardMouseDown(10, 10, 1, nullptr));
        EXPECT_FALSE(dm.BoardMouseMove(10, 10, 1, nullptr));
        EXPECT_FALSE(dm.BoardMouseUp(10, 10, 1, nullptr));
        App().BoardMode = 0;
    }
    {
        // With a tool key held the board ignores pointer moves.
        Board b;
        b.dm.KeyToolActive = true;
        EXPECT_FALSE(b.dm.BoardMouseMove(10, 10, 0, nullptr));
    }
}

// The distance is taken for each axis by itself: 19 in both directions stays, although the
// straight distance is about 27, while 20 in one of them leaves. The table shows the drag states:
// 5 for a held tool button and 9 once it is left, 2 for the held previous-page button, and 6 to 8
// for the three page buttons once left.
TEST(BoardMouse, DragOffAButtonBeyondNineteenPixelsOpensItsDialogOrThePagePanel) {
    struct Case {
        const char* what;
        int button;
        int dx, dy;
        int dragAction; // after the moves
        std::vector<Posted> posted;
    };
    const std::vector<Case> cases = {
        {"pen 1, 19 px stays", tbPen0 + 1, -19, 0, 5, {}},
        {"pen 1, 20 px leaves", tbPen0 + 1, -20, 0, 9, {{mcToolDialog, nullptr, tbPen0 + 1}}},
        {"pen 1, 19 px in both axes stays", tbPen0 + 1, -19, 19, 5, {}},
        {"pen 1, 20 px down leaves", tbPen0 + 1, -30, 20, 9, {{mcToolDialog, nullptr, tbPen0 + 1}}},
        {"scissors, 20 px", tbCutter, -20, 0, 9, {{mcToolDialog, nullptr, tbCutter}}},
        {"previous page, 19 px", tbPrevPage, -19, 0, 2, {}},
        {"previous page, 20 px", tbPrevPage, -20, 0, 6, {{mcPagePanel, nullptr, 0}}},
        {"page number, 20 px", tbPageNo, -20, 0, 7, {{mcPagePanel, nullptr, 0}}},
        {"next page, 20 px", tbNextPage, 0, 20 * 13, 8, {{mcPagePanel, nullptr, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b(3);
        // The middle one of three pages, so that a wrong step in either direction would show.
        b.root.PageIndex = 1;
        b.root.PagePos = 1;
        const int x = Board::BtnX(), y = Board::BtnY(c.button);
        b.dm.BoardMouseDown(x, y, 1, nullptr);
        b.dm.BoardMouseMove(x + c.dx, y + c.dy, 1, nullptr);
        EXPECT_EQ(b.dm.DragAction, c.dragAction);
        if (c.dragAction >= 6 && c.dragAction <= 8) {
            EXPECT_FALSE(b.dm.ToolBtnShownDown(c.button)) << "the page button shows released";
        }
        // Released at the same distance, so a drag that has left its button stays a drag and is
        // not taken for a click.
        b.dm.BoardMouseUp(x + c.dx, y + c.dy, 1, nullptr);
        EXPECT_EQ(b.Take(), c.posted);
        EXPECT_EQ(b.root.PageIndex, 1) << "no page step";
        EXPECT_EQ(b.dm.DragAction, 0);
        EXPECT_EQ(b.dm.ButtonState, 0);
    }
}

// The limit lies between 500 and 501 ms: a longer press is a long one. Option 0x20 takes the
// dialog away from the short click on the current tool, and the long press remains as the way to
// it.
TEST(BoardMouse, LongPressesAndClicksOnButtons) {
    struct Case {
        const char* what;
        int current;      // tool current before the press
        uint32_t options; // MailOptions
        int button;
        uint32_t heldMs;
        bool toolKey;
        std::vector<Posted> posted;
        int toolAfter;
        int pageAfter;
    };
    const std::vector<Case> cases = {
        {"another pen, 500 ms is short", tbErase, 0, tbPen0 + 2, 500, false, {}, tbPen0 + 2, 0},
        {"another pen, 501 ms is long",
         tbErase,
         0,
         tbPen0 + 2,
         501,
         false,
         {{mcToolDialog, nullptr, 7}},
         7,
         0},
        {"the selected pen clicked opens its dialog at once",
         tbPen0,
         0,
         tbPen0,
         0,
         false,
         {{mcToolDialog, nullptr, tbPen0}},
         tbPen0,
         0},
        {"with 0x20 the selected pen only toggles its look", tbPen0, 0x20, tbPen0, 100, false, {}, tbPen0, 0},
        {"with 0x20 a long press still opens it",
         tbPen0,
         0x20,
         tbPen0,
         600,
         false,
         {{mcToolDialog, nullptr, tbPen0}},
         tbPen0,
         0},
        {"a tool key held briefly on the selected pen", tbPen0, 0, tbPen0, 100, true, {}, tbPen0, 0},
        {"a tool key held long", tbErase, 0, tbPen0 + 4, 700, true, {{mcToolDialog, nullptr, 9}}, 9, 0},
        {"the arrow held long opens the edit panel of the focus part",
         tbErase,
         0,
         tbArrow,
         800,
         false,
         {{mcObjEditPanel, nullptr, 4}},
         tbArrow,
         0},
        {"the board dialog button clicked",
         tbErase,
         0,
         tbDialog,
         100,
         false,
         {{mcBoardMenu, nullptr, 0}},
         tbErase,
         0},
        {"the board dialog button held", tbErase, 0, tbDialog, 501, false, {}, tbErase, 0},
        {"page number clicked opens the page panel",
         tbErase,
         0,
         tbPageNo,
         0,
         false,
         {{mcPagePanel, nullptr, 0}},
         tbErase,
         0},
        {"with 0x20 a page-number click goes on a page", tbErase, 0x20, tbPageNo, 100, false, {}, tbErase, 1},
        {"with 0x20 a page-number long press opens the panel",
         tbErase,
         0x20,
         tbPageNo,
         501,
         false,
         {{mcPagePanel, nullptr, 0}},
         tbErase,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b(3);
        b.Tool(c.current);
        b.dm.MailOptionsWord = c.options;
        if (c.toolKey) {
            // The pointer rests on the open board, so the button comes from the key alone and not
            // from the position.
            b.dm.BoardMouseMove(100, 100, 0, nullptr);
            // For a tool key the first number is the button's index and not a coordinate, and 256
            // marks the event as a key.
            b.dm.BoardMouseDown(c.button, 0, 256, nullptr);
            gNow += c.heldMs;
            b.dm.BoardMouseUp(c.button, 0, 256, nullptr);
        } else {
            b.ClickButton(c.button, c.heldMs);
        }
        EXPECT_EQ(b.Take(), c.posted);
        EXPECT_EQ(b.dm.CurTool(), c.toolAfter);
        EXPECT_EQ(b.root.PageIndex, c.pageAfter);
        if (c.button == tbDialog) {
            // A long press on the dialog button shows the information window in place of the menu,
            // so each of the two results rules out the other.
            EXPECT_EQ(b.inspector.Take(), c.heldMs > 500 ? std::vector<std::string>{"info"} : std::vector<std::string>{});
        }
        // After every release each button shows whether it is the current tool.
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(b.dm.ToolBtnShownDown(i), i == c.toolAfter) << "button " << i;
    }
}

// From a pen the click goes to the next one, and from the fifth back to the first. From the eraser
// it takes the first pen even though the fourth was used last, while from arrow and scissors it
// returns to the last pen.
TEST(BoardMouse, MiddleClickCyclesThePens) {
    struct Case {
        int current, lastPen, expected;
    };
    const std::vector<Case> cases = {
        {tbPen0 + 2, tbPen0 + 2, tbPen0 + 3}, {tbPen0 + 4, tbPen0 + 4, tbPen0},
        {tbErase, tbPen0 + 3, tbPen0},        {tbArrow, tbPen0 + 1, tbPen0 + 1},
        {tbCutter, tbPen0 + 4, tbPen0 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        Board b;
        b.Tool(c.current);
        // Set after Tool, which would otherwise put its own pen here.
        b.dm.LastPenTool = c.lastPen;
        b.Click(100, 100, 100, 4);
        EXPECT_EQ(b.dm.CurTool(), c.expected);
        // The pen chosen by the click becomes the last pen, so a later return from another tool
        // leads to it.
        EXPECT_EQ(b.dm.LastPenTool, c.expected);
        EXPECT_TRUE(b.dm.ToolBtnShownDown(c.expected));
        EXPECT_FALSE(b.dm.ToolBtnShownDown(c.current));
        EXPECT_EQ(b.dm.DragAction, 0);
        EXPECT_EQ(b.dm.ButtonState, 0);
        EXPECT_TRUE(b.Take().empty());
    }
    // Left and right together count as the middle button.
    Board b;
    b.Tool(tbPen0 + 1);
    // 3 is left and right together.
    b.Click(100, 100, 100, 3);
    EXPECT_EQ(b.dm.CurTool(), tbPen0 + 2);
}

// A short right click swaps pen and eraser. Held for more than 500 ms or dragged 20 pixels, a pen
// gives way to the scissors instead, except in transparent mode or with option 0x40. The arrow has
// no swap and opens the context menu; in transparent mode that needs a release within 250 ms
// unless 0x40 is set.
TEST(BoardMouse, RightButtonSwitchesTools) {
    struct Case {
        const char* what;
        int current;
        bool transparent;
        uint32_t options;
        int x, y;   // press
        int ux, uy; // release
        uint32_t held;
        int expected;
        bool menu;
    };
    const int bx = Board::BtnX(), by = Board::BtnY(tbPen0);
    const std::vector<Case> cases = {
        {"pen click gives the eraser", tbPen0 + 1, false, 0, 100, 100, 100, 100, 100, tbErase, false},
        {"eraser click gives the last pen", tbErase, false, 0, 100, 100, 100, 100, 100, tbPen0 + 1, false},
        {"scissors click gives the eraser", tbCutter, false, 0, 100, 100, 100, 100, 100, tbErase, false},
        {"magnifier click gives the eraser", tbZoom, false, 0, 100, 100, 100, 100, 100, tbErase, false},
        {"pen held 500 ms stays the eraser", tbPen0 + 1, false, 0, 100, 100, 100, 100, 500, tbErase, false},
        {"pen held 501 ms gives the scissors", tbPen0 + 1, false, 0, 100, 100, 100, 100, 501, tbCutter,
         false},
        {"pen dragged 20 px gives the scissors", tbPen0 + 1, false, 0, 100, 100, 120, 100, 100, tbCutter,
         false},
        {"pen held long in transparent mode stays the eraser", tbPen0 + 1, true, 0, 100, 100, 100, 100, 900,
         tbErase, false},
        {"with 0x40 a long right press does not switch", tbPen0 + 1, false, 0x40, 100, 100, 100, 100, 900,
         tbErase, false},
        {"scissors held on a button and released away gives the arrow", tbCutter, false, 0, bx, by, 100, 100,
         900, tbArrow, false},
        {"arrow click opens the context menu", tbArrow, false, 0, 100, 100, 100, 100, 100, tbArrow, true},
        {"arrow held long outside transparent mode", tbArrow, false, 0, 100, 100, 100, 100, 400, tbArrow,
         true},
        {"transparent: released within 250 ms", tbArrow, true, 0, 100, 100, 100, 100, 250, tbArrow, true},
        {"transparent: released after 250 ms", tbArrow, true, 0, 100, 100, 100, 100, 251, tbArrow, false},
        {"transparent with 0x40: always", tbArrow, true, 0x40, 100, 100, 100, 100, 900, tbArrow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        b.Tool(c.current);
        // The same last pen in all rows, so the eraser's row has a known pen to return to.
        b.dm.LastPenTool = tbPen0 + 1;
        // This flag is what the board takes as transparent mode.
        b.dm.OverlayWindowShown = c.transparent;
        b.dm.MailOptionsWord = c.options;
        // A path of one point: a row whose release equals its press gives a click, the others a
        // drag.
        b.Drag(c.x, c.y, {{c.ux, c.uy}}, c.held, 2);
        EXPECT_EQ(b.dm.CurTool(), c.expected);
        EXPECT_TRUE(b.dm.ToolBtnShownDown(c.expected));
        const std::vector<Posted> menu = {{mcContextMenu, nullptr, 0}};
        EXPECT_EQ(b.Take(), c.menu ? menu : std::vector<Posted>{});
        EXPECT_EQ(b.dm.ButtonState, 0);
        EXPECT_EQ(b.dm.DragAction, 0);
    }
    // A right release on a tool button selects it and opens its dialog at once.
    Board b;
    b.Tool(tbErase);
    // 50 ms is far below the long-press limit, so the dialog comes from the button used and not
    // from the time.
    b.ClickButton(tbPen0 + 3, 50, 2);
    EXPECT_EQ(b.dm.CurTool(), tbPen0 + 3);
    EXPECT_EQ(b.Take(), (std::vector<Posted>{{mcToolDialog, nullptr, tbPen0 + 3}}));
}

// Without option 0x20 the click opens the eraser's dialog. With it the click undoes, and what it
// undoes depends on the edit-mode target: if that part lies inside the board, its kept images
// decide, and the drawing's own UndoAvailable is not asked.
TEST(BoardMouse, ClickOnTheSelectedEraserUndoesOrOpensItsDialog) {
    struct Case {
        uint32_t options;
        bool undoAvailable;
        int editImages; // -1: no edit-mode undo target inside the board; else whether it holds images
        int undos;
        std::vector<Posted> posted;
    };
    const std::vector<Case> cases = {
        {0x20, true, -1, 1, {}},
        {0x20, false, -1, 0, {}},
        {0, true, -1, 0, {{mcToolDialog, nullptr, tbErase}}},
        {0x20, true, 0, 0, {}},  // the edit-mode store decides: nothing in it
        {0x20, false, 1, 1, {}}, // images to go back to
    };
    for (const Case& c : cases) {
        Board b;
        // The edit-mode undo target: a part of the board, with or without kept images.
        if (c.editImages >= 0) {
            TObj* part = new TObj(&b.root, "Edited", okImage);
            b.dm.UndoImgObj = TObjWatch(part);
            // A kept image is what makes an edit-mode undo possible; the size and contents do not
            // matter for this test.
            if (c.editImages == 1) b.dm.UndoImgFirst = std::make_unique<TImg>(0, 0, 4, 4);
        }
        b.Tool(tbErase);
        b.dm.MailOptionsWord = c.options;
        b.dm.UndoAvailable = c.undoAvailable;
        b.dm.BoardMouseMove(Board::BtnX(), Board::BtnY(tbErase), 0, nullptr);
        b.dm.BoardMouseDown(Board::BtnX(), Board::BtnY(tbErase), 1, nullptr);
        if (c.options & 0x20) { // else the release opens the eraser's dialog
            // Checked between press and release, while the decision is stored but not yet carried
            // out.
            EXPECT_EQ(b.dm.UndoOnRelease, c.undos == 1) << "the press decides whether the release undoes";
        }
        gNow += 100;
        b.dm.BoardMouseUp(Board::BtnX(), Board::BtnY(tbErase), 1, nullptr);
        // The undo of the drawing itself records the whole layer once.
        if (c.editImages < 0) {
            // Left out for the edit-mode rows, since going back to a kept image is no change of
            // the layer.
            EXPECT_EQ(b.drawing.WholeLayer, c.undos);
        }
        EXPECT_EQ(b.Take(), c.posted);
        EXPECT_TRUE(b.dm.ToolBtnShownDown(tbErase));
        // The flag must not outlive the release, or the next unrelated release would undo again.
        EXPECT_FALSE(b.dm.UndoOnRelease);
    }
}

// In the zoomed case 200 x 150 board pixels fill the 400 x 300 client, so client points are
// halved: (120, 100) inks layer pixel (60, 50). Layer pixel (120, 20) must stay empty, although
// the client path runs through that number.
TEST(BoardMouse, PenStrokeInksThePathAndKeepsAnUndoCopy) {
    struct Case {
        const char* what;
        TRect view; // ViewRect; the whole board when not zoomed
        std::vector<std::pair<int, int>> client;
        std::vector<std::pair<int, int>> inked, clean; // layer pixels
    };
    const std::vector<Case> cases = {
        {"unzoomed",
         TRect{0, 0, kW, kH},
         {{10, 10}, {60, 10}, {60, 50}},
         {{10, 10}, {35, 10}, {60, 30}, {60, 50}},
         {{35, 30}, {10, 50}, {70, 70}}},
        {"zoomed to the top-left quarter",
         TRect{0, 0, kW / 2, kH / 2},
         {{20, 20}, {120, 20}, {120, 100}},
         {{10, 10}, {35, 10}, {60, 30}, {60, 50}},
         {{35, 30}, {120, 20}, {100, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        b.Tool(tbPen0 + 1);
        b.dm.ViewRect = c.view;
        b.Px(200, 200) = 0xC0; // ink drawn before: the undo copy keeps it
        // Cleared so that the check after the stroke proves that the stroke itself asked for a
        // repaint.
        b.dm.PendingPaint = false;
        // The first point is the press, so only the points after it are moves.
        std::vector<std::pair<int, int>> path(c.client.begin() + 1, c.client.end());
        b.Drag(c.client[0].first, c.client[0].second, path, 50);
        for (auto [x, y] : c.inked)
            EXPECT_EQ(b.Px(x, y), 0xC3) << x << "," << y;
        for (auto [x, y] : c.clean)
            EXPECT_EQ(b.Px(x, y), 0) << x << "," << y;
        EXPECT_TRUE(b.dm.LayerModified);
        EXPECT_TRUE(b.dm.UndoAvailable);
        EXPECT_EQ(b.dm.UndoPixels[200 * kW + 200], 0xC0);
        // The copy is taken before the stroke begins: it has the old ink but nothing of the new
        // line at (35, 10).
        EXPECT_EQ(b.dm.UndoPixels[10 * kW + 35], 0);
        EXPECT_TRUE(b.dm.PendingPaint);
        EXPECT_TRUE(b.Take().empty());
        EXPECT_EQ(b.dm.DragAction, 0);
        // The box is kept in client pixels and not in layer pixels: in the zoomed case its left
        // edge is 20, not 10.
        EXPECT_EQ(b.dm.StrokeBox.Left, c.client[0].first);
    }
    // The eraser removes ink along its path.
    Board b;
    b.Tool(tbPen0);
    b.Drag(10, 100, {{100, 100}}, 50);
    EXPECT_EQ(b.Px(50, 100), 0xC3);
    b.Tool(tbErase);
    // Crosses the line only at x = 50, so the ink at x = 20 is out of the eraser's reach and must
    // survive.
    b.Drag(50, 80, {{50, 120}}, 50);
    EXPECT_EQ(b.Px(50, 100), 0);
    EXPECT_EQ(b.Px(20, 100), 0xC3);
}

// The view moves against the drag. A 200 pixel view fills 400 client pixels, so from x = 200 to
// 100 the drag is -100 and the view moves by +50, from 100 to 150. A drag to -200 would put it at
// 300, but it is held at 200 so that the right edge stays at 400.
TEST(BoardMouse, PanningKeepsTheViewInsideTheBoard) {
    struct Case {
        int toX, toY;
        TRect pressView;
        TRect expected; // PendingViewRect; equal to pressView: nothing pending
    };
    const TRect mid{100, 75, 300, 225}, right{200, 75, 400, 225}, left{0, 0, 200, 150};
    const std::vector<Case> cases = {
        {100, 150, mid, TRect{150, 75, 350, 225}}, // half the drag at half the scale
        {0, 150, mid, right},                      // exactly to the right edge
        {-200, 150, mid, right},                   // held at the edge
        {400, 400, mid, TRect{0, 0, 200, 150}},    // held at the left and top edges
        {100, 150, right, right},                  // already at the edge: stays
        {300, 250, left, left},                    // the other edges
        {200, 150, mid, mid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.toX) + "," + std::to_string(c.toY));
        Board b;
        b.Tool(tbZoom);
        b.dm.ViewRect = c.pressView;
        b.dm.BoardMouseDown(200, 150, 1, nullptr);
        // 11 is the state of a magnifier drag, whether it pans or, unzoomed, draws a frame.
        EXPECT_EQ(b.dm.DragAction, 11);
        EXPECT_TRUE(b.dm.StrokeMask.empty()) << "zoomed: no lasso";
        b.dm.BoardMouseMove(c.toX, c.toY, 1, nullptr);
        // A view that cannot move must leave nothing pending, so that no needless repaint is asked
        // for.
        if (c.expected == c.pressView) {
            EXPECT_FALSE(b.dm.ViewRectPending);
        } else {
            EXPECT_TRUE(b.dm.ViewRectPending);
            // The new view is only noted during the drag; ViewRect itself is not what is compared
            // here.
            EXPECT_EQ(b.dm.PendingViewRect, c.expected);
            EXPECT_EQ(b.dm.PendingRect, (TRect{0, 0, kW, kH})) << "every client pixel changes";
        }
        b.dm.BoardMouseUp(c.toX, c.toY, 1, nullptr);
        EXPECT_EQ(b.dm.DragAction, 0) << "the drag ends";
    }
}

TEST(BoardMouse, PageButtonsSwapTheLayerAndAddAPageAtTheEnd) {
    Board b(3);
    b.Tool(tbPen0);
    b.Drag(10, 100, {{100, 100}}, 50); // ink on page 0
    ASSERT_EQ(b.Px(50, 100), 0xC3);

    // Leaving a page stores its ink in the page's stream and fills the layer from the next page,
    // which is empty here.
    b.ClickButton(tbNextPage);
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_FALSE(b.Stream(0).empty()) << "page 0 saved";
    EXPECT_EQ(b.Px(50, 100), 0);
    b.Drag(10, 200, {{100, 200}}, 50); // ink on page 1

    b.ClickButton(tbPrevPage);
    EXPECT_EQ(b.root.PageIndex, 0);
    // Page 0 has been read back from its stream, and the ink drawn on page 1 must be gone from the
    // layer.
    EXPECT_EQ(b.Px(50, 100), 0xC3);
    EXPECT_EQ(b.Px(50, 200), 0);
    b.ClickButton(tbPrevPage); // nothing before page 0
    EXPECT_EQ(b.root.PageIndex, 0);

    // A stroke that ends on the page-number button goes on a page.
    b.Drag(10, 250, {{Board::BtnX(), Board::BtnY(tbPageNo)}}, 100);
    // The press began on the open board, so the page-number button acts on the release alone,
    // while a stroke was being drawn.
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_EQ(b.Px(50, 200), 0xC3);
    EXPECT_TRUE(b.Take().empty());

    // The page-step buttons act only for presses that began on them.
    b.Drag(10, 250, {{Board::BtnX(), Board::BtnY(tbNextPage)}}, 100);
    b.Drag(10, 250, {{Board::BtnX(), Board::BtnY(tbPrevPage)}}, 100);
    // Two strokes ended on next and previous. Checked one after the other they could cancel out,
    // but the previous button would then still need the next one to have acted first.
    EXPECT_EQ(b.root.PageIndex, 1);
    // A long stroke ending on the page number opens the page panel.
    b.Drag(10, 250, {{Board::BtnX(), Board::BtnY(tbPageNo)}}, 700);
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_EQ(b.Take(), (std::vector<Posted>{{mcPagePanel, nullptr, 0}}));

    // On the last page: the page-add panel, or with 0x10 a blank page at once.
    b.ClickButton(tbNextPage);
    EXPECT_EQ(b.root.PageIndex, 2);
    b.ClickButton(tbNextPage);
    // The panel is answered with nothing chosen, so the document must keep its three pages.
    EXPECT_EQ(b.pageAddPanels, 1);
    EXPECT_EQ(TObj::PageCount(&b.root), 3);
    b.Drag(10, 50, {{100, 50}}, 50); // ink on page 2
    b.dm.MailOptionsWord = 0x10;
    b.ClickButton(tbNextPage);
    EXPECT_EQ(TObj::PageCount(&b.root), 4);
    EXPECT_EQ(b.root.PageIndex, 3);
    // A page added without the panel gets a time of 500.
    EXPECT_EQ(TObj::GetPageTime(&b.root, 3), 500);
    EXPECT_EQ(b.Px(50, 50), 0) << "the new page is blank";
    // The ink of the page left behind is stored before the new page takes the layer; otherwise
    // going back would find it empty.
    EXPECT_FALSE(b.Stream(2).empty()) << "page 2 saved";
    EXPECT_TRUE(b.Stream(3).empty());
    b.ClickButton(tbPrevPage);
    EXPECT_EQ(b.Px(50, 50), 0xC3);

    // A right release on a page button opens the page panel instead.
    b.ClickButton(tbNextPage, 50, 2);
    // Index 3 exists, so a left click would have gone there; the right release must neither step
    // nor add a page.
    EXPECT_EQ(b.root.PageIndex, 2);
    EXPECT_EQ(b.Take(), (std::vector<Posted>{{mcPagePanel, nullptr, 0}}));
    EXPECT_EQ(b.pageAddPanels, 1);
}

TEST(BoardMouse, NoPageIsAddedBeyondAThousand) {
    // Declared before the board, so it outlives it, and taken out of its global place right after
    // the click.
    MessageLog host;
    InstallDialogHost(&host);
    Board b(1000);
    // The last of 1000 pages, so the next-page button has to try to add one.
    b.root.PageIndex = 999;
    b.root.PagePos = 999;
    // With this option a page would be added at once, so the limit is checked without the page-add
    // panel in between.
    b.dm.MailOptionsWord = 0x10;
    b.ClickButton(tbNextPage);
    InstallDialogHost(nullptr);
    EXPECT_EQ(TObj::PageCount(&b.root), 1000);
    EXPECT_EQ(b.root.PageIndex, 999);
    EXPECT_EQ(host.Texts, std::vector<std::string>{"1000ページを超えるため、ページの追加は出来ません。"});
}

TEST(BoardMouse, NextPageWaitsWhileTheMainFormIsDisabled) {
    // Two pages, so there is a page to go to and only the disabled form can hold the step back.
    Board b(2);
    b.form.Enabled = false;
    b.ClickButton(tbNextPage);
    EXPECT_EQ(b.root.PageIndex, 0);
}

// The eraser's reach is a circle of 10 pixels with its edge included: ink at (6, 8) is 36 + 64 =
// 100 away in squares and is erased, ink at (8, 8) with 128 is out of reach. A press goes to the
// part only when there is a part, no ink in reach, no button below, and neither option 0x08 nor
// edit mode.
TEST(BoardMouse, EraserLeavesPressesToPartsAwayFromInk) {
    struct Case {
        const char* what;
        int inkX, inkY; // one ink pixel (-1: none)
        int tool;
        uint32_t options;
        bool part;
        bool editMode;
        int x, y;
        bool pass;
    };
    const int bx = Board::BtnX(), by = Board::BtnY(3);
    const std::vector<Case> cases = {
        {"no ink near", -1, -1, tbErase, 0, true, false, 100, 100, true},
        {"ink 10 px away", 110, 100, tbErase, 0, true, false, 100, 100, false},
        {"ink 6,8 away (distance 10)", 106, 108, tbErase, 0, true, false, 100, 100, false},
        {"ink 11 px away", 111, 100, tbErase, 0, true, false, 100, 100, true},
        {"ink 8,8 away (beyond 10)", 108, 108, tbErase, 0, true, false, 100, 100, true},
        {"no part", -1, -1, tbErase, 0, false, false, 100, 100, false},
        {"on a tool button", -1, -1, tbErase, 0, true, false, bx, by, false},
        {"option 0x08", -1, -1, tbErase, 0x08, true, false, 100, 100, false},
        {"another tool", -1, -1, tbPen0, 0, true, false, 100, 100, false},
        {"edit mode", -1, -1, tbErase, 0, true, true, 100, 100, false},
    };
    // Has no parent and outlives all boards of this test; only its being there matters for the
    // decision.
    TObj child{nullptr, "Part", okImage};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        b.Tool(c.tool);
        b.dm.MailOptionsWord = c.options;
        b.dm.FEditMode = c.editMode;
        if (c.inkX >= 0) b.Px(c.inkX, c.inkY) = 0xC0;
        // Starts at the wrong answer, so a call that fails to decide anything would be caught.
        b.dm.PassToPart = !c.pass;
        b.dm.DecideEraserAction(c.x, c.y, c.part ? &child : nullptr);
        EXPECT_EQ(b.dm.PassToPart, c.pass);
    }
    // A hover decides at its own point; a left press the eraser leaves to the part is not taken.
    for (bool inkNear : {false, true}) {
        SCOPED_TRACE(inkNear ? "ink near" : "no ink near");
        Board b;
        b.Tool(tbErase);
        if (inkNear) b.Px(105, 100) = 0xC0;
        // This first hover has no ink near and leaves the press to the part. The second one must
        // decide anew and not keep that answer.
        b.dm.BoardMouseMove(300, 250, 0, &child);
        b.dm.BoardMouseMove(100, 100, 0, &child);
        EXPECT_EQ(b.dm.PassToPart, !inkNear);
        // When the press is left to the part the board answers false, so the caller can pass it
        // on.
        EXPECT_EQ(b.dm.BoardMouseDown(100, 100, 1, &child), inkNear);
        // 13 is the state of an erasing stroke; a press left to the part starts none.
        EXPECT_EQ(b.dm.DragAction, inkNear ? 13 : 0);
        b.dm.BoardMouseUp(105, 100, 1, &child);
        EXPECT_EQ(b.Px(105, 100), 0) << "erased, or never inked";
        // The undo copy is made only when the eraser really takes the press.
        EXPECT_EQ(b.dm.UndoAvailable, inkNear);
    }
    // In transparent mode the overlay catches the mouse near ink (20 px) or a button.
    Board b;
    b.Px(120, 100) = 0x40;
    EXPECT_TRUE(b.dm.IsInkOrToolBtnNear(100, 100));
    // The pixel is now 20 to the side and 21 down, so it lies outside the reach.
    EXPECT_FALSE(b.dm.IsInkOrToolBtnNear(100, 79));
    EXPECT_TRUE(b.dm.IsInkOrToolBtnNear(bx, by));
    // Ink counts only if one of the top two bits is set: 0x40 is seen, 0x3F is not.
    b.Px(120, 100) = 0x3F; // no alpha
    EXPECT_FALSE(b.dm.IsInkOrToolBtnNear(100, 100));
}

TEST_F(BoardMouseWindow, LongRightPressReturnsToTheLastPenAndCatchesTheMouse) {
    Board b;
    // This form is the real main window of the base class; the board's recorder is b.form. The
    // flag starts at 0 so that the change at the end can be seen.
    form->OverlayCatchMouse = 0;
    b.Tool(tbErase);
    b.dm.LastPenTool = tbPen0 + 2;
    b.dm.OverlayWindowShown = true;
    // The part last under the pointer is removed before the press fires.
    auto* part = new TObj(&b.root, "Part", okImage);
    b.dm.BoardMouseMove(50, 50, 0, part);
    // The board met this part in the hover above and must not follow a pointer to it once it is
    // deleted.
    delete part;
    // With false as the first argument the call must change nothing, although the time is the same
    // as below.
    b.dm.OnLongRightPress(false, 400);
    EXPECT_EQ(b.dm.CurTool(), tbErase);
    b.dm.OnLongRightPress(true, 400);
    EXPECT_EQ(b.dm.CurTool(), tbPen0 + 2);
    EXPECT_TRUE(b.dm.ToolBtnShownDown(tbPen0 + 2));
    EXPECT_FALSE(b.dm.ToolBtnShownDown(tbErase));
    // Not 0, so the press is marked as used up and its later release does not switch tools once
    // more.
    EXPECT_EQ(b.dm.DragAction, -1);
    EXPECT_EQ(form->OverlayCatchMouse, 1) << "the overlay catches the mouse again";
}

// These three tools draw into a mask of their own instead of the layer, so a dropped stroke leaves
// no ink. The states are 11 for the magnifier and 12 for scissors and bucket.
TEST(BoardMouse, ScissorsAndBucketStrokesGoIntoTheMaskAndEndInTheirRelease) {
    struct Case {
        const char* what;
        int tool;
        int32_t penType;
    };
    for (const Case& c :
         std::vector<Case>{{"scissors", tbCutter, 0}, {"bucket", tbPen0, 11}, {"magnifier", tbZoom, 0}}) {
        SCOPED_TRACE(c.what);
        Board b;
        b.Tool(c.tool);
        // The bucket is no tool button of its own but pen type 11 on a pen. The other two tools do
        // not use this entry.
        b.dm.PenType[1] = c.penType;
        b.dm.BoardMouseDown(50, 50, 1, nullptr);
        EXPECT_EQ(b.dm.DragAction, c.tool == tbZoom ? 11 : 12);
        b.dm.BoardMouseMove(150, 50, 1, nullptr);
        // Must stop the test here, since the next line reads from the mask.
        ASSERT_FALSE(b.dm.StrokeMask.empty());
        EXPECT_GE(b.dm.StrokeMask[50 * kW + 100], 0xC0);
        EXPECT_EQ(b.Px(100, 50), 0) << "the layer is untouched";
        b.dm.BoardMouseUp(150, 50, 1, nullptr);
        EXPECT_EQ(b.dm.DragAction, 0);
        // An empty mask is how the board tells that no such stroke is running, so the release has
        // to drop it.
        EXPECT_TRUE(b.dm.StrokeMask.empty());
        // The release ran the tool's own ending: the bucket draws the straight line it was given.
        if (c.penType == 11) {
            EXPECT_NE(b.Px(100, 50), 0);
        }
    }
    // Released over a tool button the stroke is dropped, and its line is painted away.
    Board b;
    b.Tool(tbCutter);
    b.dm.BoardMouseDown(50, 50, 1, nullptr);
    b.dm.BoardMouseMove(150, 50, 1, nullptr);
    // The moves have already asked for painting; cleared here, it can only be set again by the
    // release.
    b.dm.PendingPaint = false;
    b.dm.BoardMouseUp(Board::BtnX(), Board::BtnY(tbArrow), 1, nullptr);
    EXPECT_TRUE(b.root.Children.empty()) << "nothing was cut";
    EXPECT_TRUE(b.dm.StrokeMask.empty());
    EXPECT_TRUE(b.dm.PendingPaint);
    // The whole client is repainted, so no rest of the dropped line stays on the screen.
    EXPECT_EQ(b.dm.PendingRect, (TRect{0, 0, kW, kH}));
    EXPECT_EQ(b.dm.CurTool(), tbCutter);
}

// Unzooming comes first: a click while zoomed never turns edit mode on. Unzoomed, a click on the
// selected magnifier switches edit mode, unless 0x20 is set. A long press from a pen switches it
// too and gives the pen back.
TEST(BoardMouse, MagnifierButtonUnzoomsAndSwitchesEditMode) {
    struct Case {
        const char* what;
        int current;
        bool zoomed, editMode;
        uint32_t options;
        // -1 stands for a press on the button itself; other values begin a stroke on the open
        // board that ends on the button.
        int pressX, pressY; // -1: on the magnifier button
        uint32_t held;
        bool zoomedAfter, editAfter;
        int toolAfter;
    };
    const std::vector<Case> cases = {
        {"zoomed: a click unzooms", tbPen0, true, false, 0, -1, -1, 100, false, false, tbZoom},
        {"zoomed in edit mode: a click unzooms and ends edit mode", tbZoom, true, true, 0, -1, -1, 100, false,
         false, tbZoom},
        {"zoomed with 0x20: edit mode stays", tbZoom, true, true, 0x20, -1, -1, 100, false, true, tbZoom},
        {"the selected magnifier clicked: edit mode on", tbZoom, false, false, 0, -1, -1, 100, false, true,
         tbZoom},
        {"the selected magnifier clicked in edit mode: off", tbZoom, false, true, 0, -1, -1, 100, false,
         false, tbZoom},
        {"with 0x20 clicks do not switch edit mode", tbZoom, false, false, 0x20, -1, -1, 100, false, false,
         tbZoom},
        {"from a pen a click only selects the magnifier", tbPen0, false, false, 0, -1, -1, 100, false, false,
         tbZoom},
        {"held long from a pen: edit mode, and the pen again", tbPen0, false, false, 0, -1, -1, 600, false,
         true, tbPen0},
        {"a stroke ending on the magnifier unzooms", tbPen0, true, false, 0, 100, 100, 100, false, false,
         tbPen0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        b.Tool(c.current);
        b.dm.FEditMode = c.editMode;
        b.dm.MailOptionsWord = c.options;
        // Half the width and height, in the middle of the board; this is all it takes for the
        // board to count as zoomed.
        if (c.zoomed) b.dm.ViewRect = TRect{100, 75, 300, 225};
        const int bx = Board::BtnX(), by = Board::BtnY(tbZoom);
        if (c.pressX < 0)
            b.ClickButton(tbZoom, c.held);
        else
            b.Drag(c.pressX, c.pressY, {{bx, by}}, c.held);
        EXPECT_EQ(b.dm.Zoomed(), c.zoomedAfter);
        EXPECT_EQ(b.dm.FEditMode != 0, c.editAfter);
        EXPECT_EQ(b.dm.GridShown, c.editAfter) << "the grid follows edit mode";
        EXPECT_EQ(b.dm.CurTool(), c.toolAfter);
        EXPECT_TRUE(b.Take().empty());
    }
    // Zoomed, a click on the selected pen leaves the pen for the magnifier (the view stays).
    Board b;
    b.Tool(tbPen0);
    b.dm.MailOptionsWord = 0x20;
    b.dm.ViewRect = TRect{100, 75, 300, 225};
    // While zoomed the magnifier's button is shown down beside that of the current pen. Tool does
    // not do this, so it is set by hand.
    b.ShowZoomDown();
    b.ClickButton(tbPen0);
    EXPECT_EQ(b.dm.CurTool(), tbZoom);
    EXPECT_TRUE(b.dm.Zoomed());
}

// Installs the image kind for the parts made while it lives (the board part then has its pages
// as images).
struct ImageKind {
    ImageKind() { InstallImageObjKind(); }
    // Both entries are cleared, so that the boards of later tests are again made without page
    // images.
    ~ImageKind() {
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
    }
};

TEST(BoardMouse, EditModeStrokesGoIntoThePageImage) {
    // Declared before the board because the kind must be known when the root part is made, and so
    // it is removed only after the board is gone.
    ImageKind kind;
    Board b;
    ASSERT_NE(b.root.KindData, nullptr);
    b.Tool(tbPen0);
    b.dm.FEditMode = 1;
    // The flag was set directly and not by the magnifier, so the grid has to be brought in line by
    // hand.
    b.dm.UpdateGrid();
    ASSERT_TRUE(b.dm.GridShown);
    // Cleared after the set-up, so that the flags checked below can only come from the stroke.
    b.root.ChangeFlags = 0;
    b.dm.BoardMouseDown(10, 100, 1, nullptr);
    b.dm.BoardMouseMove(100, 100, 1, nullptr);
    // The working image exists only while the stroke runs; the release writes it to the page and
    // drops it.
    ASSERT_TRUE(b.dm.EditImg);
    // Edit mode draws in full colour: the pen's 0xFF0000 arrives with full alpha in front, unlike
    // the one-byte pixels of the layer.
    EXPECT_EQ(b.dm.EditImg->Row(100)[50], 0xFFFF0000u);
    b.dm.BoardMouseUp(100, 100, 1, nullptr);
    EXPECT_FALSE(b.dm.EditImg);
    EXPECT_EQ(b.Px(50, 100), 0) << "the layer is untouched";
    EXPECT_EQ(b.root.ChangeFlags & kAllChanged, kAllChanged);
    // The stroke was written into the page's stream.
    TImageObjData* data = ImageObjData(&b.root);
    ASSERT_NE(data, nullptr);
    TVFile page(b.root.Container, data->PageStreamName(0));
    // Image rectangles are measured from the centre of the part, so 400 x 300 becomes -200 to 200
    // and -150 to 150.
    const TRect rect{-kW / 2, -kH / 2, kW / 2, kH / 2};
    TImg stored(page, rect, rect);
    ASSERT_EQ(stored.Width, kW);
    EXPECT_EQ(stored.Row(100)[50], 0xFFFF0000u);
    // A row away from the line must be fully transparent, so only the stroke was stored and no
    // background.
    EXPECT_EQ(stored.Row(150)[50], 0u);
}

} // namespace

namespace {

TEST_F(BoardMouseWindow, PointerFollowsTheTool) {
    Board b;
    // The number of the program's cursor the main window shows (-1: another one).
    auto shown = [&]() {
        const QCursor now = form->cursor();
        // Only these cursors are looked up; any other pointer gives -1 and fails the comparison.
        for (int no : {1001, 1009, 1023, 1029, 1030, 1031, 1032}) {
            const QCursor c = CursorDM()->Cursor(no);
            // All cursors made from a picture have the same shape value, so for those the
            // picture's cache key has to tell them apart.
            if (now.shape() == c.shape() &&
                (c.shape() != Qt::BitmapCursor || now.pixmap().cacheKey() == c.pixmap().cacheKey()))
                return no;
        }
        return -1;
    };
    struct Case {
        const char* what;
        int tool;
        int32_t penType;
        int cursor;
    };
    for (const Case& c : {Case{"eraser", tbErase, 1, 1032}, Case{"magnifier", tbZoom, 1, 1029},
                          Case{"scissors", tbCutter, 1, 1031}, Case{"arrow", tbArrow, 1, 0},
                          Case{"pen", tbPen0, 1, 1030}, Case{"marker", tbPen0 + 1, 8, 1030},
                          Case{"drawing pen", tbPen0 + 2, 10, 1009}, Case{"bucket", tbPen0 + 3, 11, 1023}}) {
        b.Tool(c.tool);
        // Turns the tool number into the pen entry, which starts at 1. The entry is set after the
        // tool is chosen, so the following move has to read it afresh.
        if (c.tool >= tbPen0) b.dm.PenType[c.tool - tbPen0 + 1] = c.penType;
        b.dm.BoardMouseMove(100, 100, 0, nullptr);
        if (c.cursor) { // the arrow keeps what it finds
            EXPECT_EQ(shown(), c.cursor) << c.what;
        }
        // Over a tool button the pointer is the button pointer.
        b.dm.BoardMouseMove(Board::BtnX(), Board::BtnY(tbNextPage), 0, nullptr);
        EXPECT_EQ(shown(), 1001) << c.what;
    }
    // A middle click switches from the eraser to a pen: the pointer changes at once.
    b.Tool(tbErase);
    b.dm.PenType[1] = 1;
    b.dm.BoardMouseMove(100, 100, 0, nullptr);
    EXPECT_EQ(shown(), 1032);
    // Only pressed and not yet released, so the check shows that the pointer follows the press
    // without waiting for another move.
    b.dm.BoardMouseDown(100, 100, 4, nullptr);
    EXPECT_EQ(b.dm.CurTool(), tbPen0);
    EXPECT_EQ(shown(), 1030);
    b.dm.BoardMouseUp(100, 100, 4, nullptr);
}

} // namespace
