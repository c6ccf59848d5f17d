// The board's tools without windows: cursors, button hints, the drawing pen's grid, the hover
// display of the tool buttons and the hint modes; then tool switching on a board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/BoardMouse.h"
#include "board/BoardTools.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/Cursor.h"
#include "shell/MainForRun.h"
#include "shell/RunTimeWin.h"
#include "tests/board/TestBoard.h"
#include "tests/shell/ShellFixture.h"

namespace {

// Tables check the plain tool functions first: cursor number, hint text, grid spacing, hide delay
// and hint mode, with every input passed in. The later tests build a Board, whose constructor sets
// up the board module and points the seam's clock at gNow, so time stands still until a test adds
// to it. Tests on ToolsWindow have the main window too, and follow a tool change from the board to
// cursors, tool tip, part frames and live controls. Flags that a call should raise are cleared
// first, so that what is read afterwards comes from that call.
bool StartsWith(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
}

TEST(BoardTools, CursorOfEachTool) {
    struct Case {
        int tool, penType;
        bool eraserPasses;
        int cursor;
    };
    // A pen's cursor follows its pen type and not its button: types 1 and 8 give 1030, type 10
    // gives 1009 and type 11 gives 1023. The eraser has two rows because its flag decides between
    // 1032 and 0.
    for (const Case& c : {Case{tbErase, 0, false, 1032}, Case{tbErase, 0, true, 0}, Case{tbZoom, 0, false, 1029},
                          Case{tbCutter, 0, false, 1031}, Case{tbArrow, 0, false, 0}, Case{tbPen0, 1, false, 1030},
                          Case{tbPen4, 8, false, 1030}, Case{tbPen0 + 1, 10, false, 1009},
                          Case{tbPen0 + 2, 11, false, 1023}, Case{tbDialog, 0, false, 0}})
        EXPECT_EQ(ToolCursorNo(c.tool, c.penType, c.eraserPasses), c.cursor) << c.tool << " " << c.penType;
}

TEST(BoardTools, ButtonHintsByButtonModeAndPenType) {
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbDialog, false, 0, false), "白板ﾀﾞｲｱﾛｸﾞ ﾎﾞﾀﾝ (Escｷｰ)\nこのﾎﾞﾀﾝのｸﾘｯｸで"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbZoom, false, 0, false), "虫眼鏡ﾎﾞﾀﾝ (F11ｷｰ)\n"));
    // The second argument matters for the magnifier: true puts the word for green before the
    // button's name.
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbZoom, true, 0, false), "緑の虫眼鏡ﾎﾞﾀﾝ (F11ｷｰ)\n"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbCutter, false, 0, false), "はさみﾎﾞﾀﾝ (Insertｷｰ)\n"));
    EXPECT_EQ(ToolButtonHint(tbArrow, false, 0, false),
              "矢印ﾎﾞﾀﾝ (Deleteｷｰ)\n矢印は、部品のｸﾘｯｸやﾄﾞﾗｯｸﾞ移動等を行います。選択中のこのﾎﾞﾀﾝのｸﾘｯｸや部品選択中の"
              "InsertやDeleteｷｰは編集ﾀﾞｲｱﾛｸﾞを表示します。\n\n画面内の右ｸﾘｯｸはﾚｲﾔや拡大等のﾎﾟｯﾌﾟｱｯﾌﾟﾒﾆｭｰを表示します。");
    EXPECT_EQ(ToolButtonHint(tbErase, false, 0, false),
              "消しゴムﾎﾞﾀﾝ (F4ｷｰ)\nﾍﾟﾝやﾊﾞｹﾂで書いたものを消します。選択中のこのﾎﾞﾀﾝのｸﾘｯｸで消しｺﾞﾑﾀﾞｲｱﾛｸﾞが表示されます。");
    // Pens: the key is the button number, the text the pen type's.
    EXPECT_TRUE(StartsWith(ToolButtonHint(5, false, 1, false), "ﾍﾟﾝ・ﾊﾞｹﾂﾎﾞﾀﾝ (F5ｷｰ)\n選択中のこのﾎﾞﾀﾝのｸﾘｯｸで設定"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(9, false, 10, false), "ﾍﾟﾝ・ﾊﾞｹﾂﾎﾞﾀﾝ (F9ｷｰ)\n作図ﾍﾟﾝは、点を結んで"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(7, false, 11, false), "ﾍﾟﾝ・ﾊﾞｹﾂﾎﾞﾀﾝ (F7ｷｰ)\nﾊﾞｹﾂは囲んだ範囲を塗ります。"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbPrevPage, false, 0, false), "前ページﾎﾞﾀﾝ (PageUp,BackSpaceｷｰ)\n"));
    // The last argument swaps the two texts of this button. With true a click turns the page and
    // the dialog moves to right click, drag or long press; with false the click itself opens the
    // dialog.
    EXPECT_EQ(ToolButtonHint(tbPageNo, false, 0, true),
              "ページ番号ﾎﾞﾀﾝ\n次のﾍﾟｰｼﾞに進みます。\n\nこのﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞが表示されます。");
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbPageNo, false, 0, false), "ページ番号ﾎﾞﾀﾝ\nｸﾘｯｸでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞ"));
    EXPECT_TRUE(StartsWith(ToolButtonHint(tbNextPage, false, 0, false), "次ページﾎﾞﾀﾝ (PageDown,Space,Enterｷｰ)\n"));
    // Numbers without a hint, here 13 and -1, give an empty string, so a caller can pass on
    // whatever number it has.
    EXPECT_EQ(ToolButtonHint(13, false, 0, false), "");
    EXPECT_EQ(ToolButtonHint(-1, false, 0, false), "");
}

TEST(BoardTools, DrawPenGridSpacing) {
    // The setting is the index into this table: 0 means no grid, 3 means 10 and 7 the widest, 50.
    const int32_t expected[] = {0, 2, 5, 10, 20, 30, 40, 50};
    for (int32_t k = 0; k <= 7; ++k) EXPECT_EQ(DrawPenGridSpacing(k), expected[k]) << k;
    // Settings outside 0 to 7 are clamped at both ends, so -3 acts as 0 and 99 acts as 7.
    EXPECT_EQ(DrawPenGridSpacing(-3), 0);
    EXPECT_EQ(DrawPenGridSpacing(99), 50) << "out-of-range settings keep the largest grid";
}

TEST(BoardTools, HoverModesHideOneToSevenSecondsAfterTheMouseLeft) {
    for (int32_t mode = 2; mode <= 5; ++mode) {
        // Modes 2, 3, 4 and 5 give delays of 1000, 3000, 5000 and 7000 ms.
        const uint32_t delay = uint32_t(mode * 2000 - 3000), t = 5000;
        // The limit is strict. In mode 3 the mouse leaves at 5000: at 8000 the buttons still stay,
        // at 8001 hiding is due.
        EXPECT_FALSE(ToolBtnsHideDue(t, mode, t + delay)) << mode;
        EXPECT_TRUE(ToolBtnsHideDue(t, mode, t + delay + 1)) << mode;
    }
    EXPECT_FALSE(ToolBtnsHideDue(0, 0, 100000)) << "always shown";
    EXPECT_FALSE(ToolBtnsHideDue(0, 1, 100000)) << "never shown";
    // The millisecond clock wraps around.
    EXPECT_FALSE(ToolBtnsHideDue(0xFFFFFF00u, 2, 500));
    // The elapsed time has to be an unsigned difference. The start lies 256 ms before the wrap, so
    // clock 500 means 756 ms gone and clock 1000 means 1256 ms, against a delay of 1000 ms.
    EXPECT_TRUE(ToolBtnsHideDue(0xFFFFFF00u, 2, 1000));
}

TEST(BoardTools, HintModes) {
    struct Case {
        int mode;
        bool onButton;
        bool set;
        std::string text;
        bool partHint;
    };
    const std::string hint = "button";
    // Over a button, modes 0 and 1 give an empty text and modes 2 to 4 the button's hint. Away
    // from the buttons, modes 1 and 3 return false and ask for the part's hint, while modes 0, 2
    // and 5 return true with an empty text.
    for (const Case& c : {Case{0, true, true, "", false}, Case{0, false, true, "", false}, Case{1, true, true, "", false},
                          Case{1, false, false, "", true}, Case{3, true, true, "button", false},
                          Case{3, false, false, "", true}, Case{2, true, true, "button", false},
                          Case{2, false, true, "", false}, Case{4, true, true, "button", false},
                          Case{5, false, true, "", false}}) {
        // No row expects this start value, so an empty result proves that the text was
        // overwritten, even in the rows that return false.
        std::string text = "old";
        bool partHint = false;
        EXPECT_EQ(HintTextForMode(c.mode, c.onButton, hint, text, partHint), c.set) << c.mode << c.onButton;
        EXPECT_EQ(text, c.text) << c.mode << c.onButton;
        EXPECT_EQ(partHint, c.partHint) << c.mode << c.onButton;
    }
}

// ---- on a board ----

constexpr int kW = 400, kH = 300;
// Kept outside Board so that the clock lambda can read it without a capture. The Board constructor
// sets it back to 1000000.
uint32_t gNow = 0;

// The part is declared before the module that SetUpTestBoard gives it to, so on destruction the
// module goes first and the part is still there.
struct Board {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    TestSeam seam;
    Board() {
        SetUpTestBoard(root, dm, kW, kH);
        gNow = 1000000;
        seam.Clock = [] { return gNow; };
    }
    // BoardMode lives in the shared App() and would otherwise stay set for the tests that follow.
    ~Board() {
        App().BoardMode = 0;
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    static int BtnX() { return kW - 10; }
    // Buttons are 20 pixels high in a column at the right edge, and the point is the middle of
    // one: button 7 is hit at (390, 150).
    static int BtnY(int button) { return button * 20 + 10; }
};

// The board with the program's main window, whose cursor and hint show the board's, and the
// program's cursors.
class ToolsWindow : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The cursor module is shared between tests, so it is created when no earlier test has
        // done so.
        if (!CursorDM()) CreateCursorDM();
    }
    // Whether a widget shows cursor no of the program's cursors.
    static bool Shows(const QWidget& w, int no) {
        // Standard cursors are told apart by shape. Bitmap cursors all have the same shape in Qt,
        // so their pixmaps are compared by cache key, which copies of one pixmap share.
        const QCursor now = w.cursor(), c = CursorDM()->Cursor(no);
        return now.shape() == c.shape() &&
               (c.shape() != Qt::BitmapCursor || now.pixmap().cacheKey() == c.pixmap().cacheKey());
    }
};

TEST(BoardTools, ObjectEditWindowsShowTheCursorOfTheToolAndItsPen) {
    Board b;
    struct Case {
        int tool, penType, cursor;
    };
    // Here the magnifier gives 0, although ToolCursorNo gives 1029 for it on the board: an object
    // edit window shows no zoom cursor.
    const Case cases[] = {
        {tbErase, 0, 1032}, {tbCutter, 0, 1031}, {tbPen0, 2, 1030},  {tbPen0 + 1, 8, 1030},
        {tbPen4, 11, 1023}, {tbPen0 + 2, 10, 1009}, {tbArrow, 0, 0}, {tbZoom, 0, 0},
    };
    for (const Case& c : cases) {
        b.dm.FToolBtnIndex = c.tool;
        // PenType[0] belongs to the eraser, so the pens start at index 1 and pen 0 has its type in
        // PenType[1].
        if (c.tool >= tbPen0 && c.tool <= tbPen4) b.dm.PenType[c.tool - tbPen0 + 1] = c.penType;
        EXPECT_EQ(b.dm.ObjWindowToolCursor(), c.cursor) << "tool " << c.tool << " pen type " << c.penType;
    }
}

TEST_F(ToolsWindow, HintOfTheButtonUnderThePointer) {
    Board b;
    b.dm.PenType[3] = 10; // pen 2 (button 7) is a drawing pen
    b.dm.BoardMouseMove(Board::BtnX(), Board::BtnY(7), 0, nullptr);
    EXPECT_TRUE(StartsWith(form->LastHint, "ﾍﾟﾝ・ﾊﾞｹﾂﾎﾞﾀﾝ (F7ｷｰ)\n作図ﾍﾟﾝは")) << form->LastHint;
    EXPECT_EQ(form->toolTip().toStdString(), form->LastHint);
    // A move away from the buttons must empty the hint, or the old tool tip would stay up over the
    // board.
    b.dm.BoardMouseMove(100, 100, 0, nullptr);
    EXPECT_EQ(form->LastHint, "");
}

TEST_F(ToolsWindow, HoverDisplayHidesAfterTheDelayAndReturns) {
    Board b;
    b.dm.ToolDisp = 3; // hidden 3 s after the mouse left
    // Starts hidden, so the first calls show which conditions keep the buttons from appearing.
    b.dm.SetToolBtnsHidden(true);
    const int bx = Board::BtnX(), by = Board::BtnY(4);
    // Hidden buttons stay hidden while the window is inactive or a button is held.
    b.dm.AutoShowToolBtnsAt(bx, by, false, false, false);
    EXPECT_TRUE(b.dm.ToolBtns.Hidden);
    b.dm.AutoShowToolBtnsAt(bx, by, true, true, false);
    EXPECT_TRUE(b.dm.ToolBtns.Hidden);
    b.dm.AutoShowToolBtnsAt(bx, by, true, false, true);
    EXPECT_TRUE(b.dm.ToolBtns.Hidden) << "not while the settings dialog is open";
    b.dm.AutoShowToolBtnsAt(bx, by, true, false, false);
    EXPECT_FALSE(b.dm.ToolBtns.Hidden);
    // Ten seconds is well past the 3 s delay, but the pointer is still over the buttons, and the
    // next call restarts the time from here.
    gNow += 10000;
    b.dm.AutoShowToolBtnsAt(bx, by, true, false, false); // still over them
    EXPECT_FALSE(b.dm.ToolBtns.Hidden);
    // Exactly 3000 ms since the last call over the buttons is not yet enough; the extra
    // millisecond below passes the limit.
    gNow += 3000;
    b.dm.AutoShowToolBtnsAt(100, 100, true, false, false);
    EXPECT_FALSE(b.dm.ToolBtns.Hidden);
    gNow += 1;
    b.dm.AutoShowToolBtnsAt(100, 100, true, false, false);
    EXPECT_TRUE(b.dm.ToolBtns.Hidden);
    // A pointer move onto their place shows them again (UpdateCursorAndHint).
    b.dm.BoardMouseMove(bx, by, 0, nullptr);
    EXPECT_FALSE(b.dm.ToolBtns.Hidden);
    // Showing the buttons also notes the time, from which the next hide delay is counted.
    EXPECT_EQ(b.dm.ToolBtnsShownTick, gNow);
    EXPECT_TRUE(Shows(*form, 1001)) << "the button pointer";
}

TEST(BoardTools, AlwaysAndNeverModesIgnoreTheMouse) {
    for (int32_t mode : {0, 1}) {
        Board b;
        b.dm.ToolDisp = mode;
        b.dm.SetToolBtnsHidden(mode == 1);
        // A hundred seconds is longer than the longest delay of 7 s, so a mode that timed out at
        // all would show it here.
        gNow += 100000;
        b.dm.AutoShowToolBtnsAt(Board::BtnX(), Board::BtnY(1), true, false, false);
        b.dm.AutoShowToolBtnsAt(100, 100, true, false, false);
        b.dm.BoardMouseMove(Board::BtnX(), Board::BtnY(1), 0, nullptr);
        EXPECT_EQ(b.dm.ToolBtns.Hidden, mode == 1) << mode;
    }
}

TEST(BoardTools, GridFollowsTheDrawingPenAndEditMode) {
    Board b;
    // Pen 0 becomes the drawing pen (type 10) and pen 1 an ordinary one, so switching between the
    // two buttons turns the grid on and off.
    b.dm.PenType[1] = 10;
    b.dm.PenType[2] = 1;
    b.dm.FToolBtnIndex = tbPen0;
    b.dm.DrawPenGrid = 1;
    b.dm.UpdateGrid();
    EXPECT_EQ(b.dm.GridSpacing, 2);
    b.dm.DrawPenGrid = 7;
    b.dm.UpdateGrid();
    EXPECT_EQ(b.dm.GridSpacing, 50);
    b.dm.SelectTool(tbPen0 + 1);
    b.dm.UpdateGrid();
    EXPECT_EQ(b.dm.GridSpacing, 0) << "another tool: no grid";
    EXPECT_FALSE(b.dm.GridShown);
    // Edit mode shows the grid whatever the tool: pen 1 is still selected, and setting 7 gives 50
    // again.
    b.dm.FEditMode = 1;
    b.dm.UpdateGrid();
    EXPECT_EQ(b.dm.GridSpacing, 50) << "edit mode";
}

TEST(BoardTools, PressToolBtnMovesThePressedButton) {
    Board b;
    b.dm.FToolBtnIndex = tbErase;
    // The index was written directly, so the matching Down entry is set by hand. PressToolBtn has
    // to release it when it presses the new button.
    b.dm.ToolBtns.Down[tbErase] = 1;
    b.dm.PressToolBtn(tbPen0);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbPen0);
    EXPECT_EQ(b.dm.ToolBtns.Down[tbErase], 0);
    EXPECT_EQ(b.dm.ToolBtns.Down[tbPen0], 1);
    b.dm.SelectArrowTool();
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
    EXPECT_EQ(b.dm.ToolBtns.Down[tbPen0], 0);
    EXPECT_EQ(b.dm.ToolBtns.Down[tbArrow], 1);
    // Without the board mode nothing changes.
    App().BoardMode = 0;
    b.dm.PressToolBtn(tbCutter);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
}

TEST(BoardTools, ScissorsFramesPartsInRed) {
    Board b;
    TObj* child = new TObj(&b.root, "Child", okImage);
    // Creating the part may set change flags; clearing them leaves just what RefreshObjFrames
    // raises.
    child->ChangeFlags = 0;
    b.dm.FToolBtnIndex = tbCutter;
    b.dm.RefreshObjFrames();
    EXPECT_EQ(b.dm.FrameColor, 0xFF0000u);
    EXPECT_EQ(child->ChangeFlags & kAllChanged, kAllChanged);
    b.dm.FToolBtnIndex = tbArrow;
    b.dm.RefreshObjFrames();
    EXPECT_EQ(b.dm.FrameColor, 0u);
}

// The object edit windows and the main window's controls follow the board's tool: the windows'
// cursor, the frames of the parts they show (redrawn), their grid (repainted) and the main
// window's live controls (hidden while the scissors are current).
TEST_F(ToolsWindow, ToolChangesReachTheOtherWindows) {
    shelltest::ImageKindInstalled kind;
    TObj* doc = shelltest::ShowRunningDoc(*form, 1);
    TObj* card = new TObj(doc, "Card", okGroup);
    TObj* inner = new TObj(card, "Inner", okImage);
    Board b;
    InstallBoardHooks(&b.dm); // the windows ask the board for its tool's cursor
    // The window shows the card, so the image inside it is the part whose frame must be redrawn
    // when the tool changes.
    form->ShowObjWindow(card, 0);
    TRunTimeWinF* w = FindObjWindow(card);
    ASSERT_NE(w, nullptr);
    // Reads the flags and clears them, so each call answers for the time since the last one. All
    // bits of kAllChanged must be set to count.
    auto framesRedrawn = [&] {
        const bool redrawn = (inner->ChangeFlags & kAllChanged) == kAllChanged;
        inner->ChangeFlags = 0;
        return redrawn;
    };
    // Takes the request and resets it in one step, so a second call is true only after a new
    // request.
    auto repaintAsked = [&] { return std::exchange(App().UpdatePending, uint8_t(0)) != 0; };
    inner->ChangeFlags = 0;
    App().UpdatePending = 0;
    b.dm.PenType[1] = 10; // pen 0 is the drawing pen
    b.dm.DrawPenGrid = 3;
    b.dm.FToolBtnIndex = tbErase;
    b.dm.PressToolBtn(tbPen0);
    EXPECT_TRUE(Shows(*w, 1009)) << "the drawing pen's cursor";
    // The result is dropped on purpose: it clears what the tool change asked for, and the next
    // check sees UpdateGrid alone.
    repaintAsked();
    b.dm.UpdateGrid();
    EXPECT_TRUE(repaintAsked()) << "a new grid";
    b.dm.UpdateGrid();
    EXPECT_FALSE(repaintAsked()) << "the same grid";
    b.dm.EndDrawPenFigure();
    b.dm.UpdateCursorAndHint(false, nullptr);
    EXPECT_FALSE(form->SuspendedControls) << "the live controls are shown";
    b.dm.PressToolBtn(tbCutter);
    EXPECT_TRUE(Shows(*w, 1031)) << "the scissors' cursor";
    b.dm.RefreshObjFrames();
    EXPECT_TRUE(framesRedrawn());
    b.dm.UpdateCursorAndHint(false, nullptr);
    EXPECT_TRUE(form->SuspendedControls) << "the scissors hide the live controls";
    // The tool has not changed since the last refresh, so the parts must not be marked for
    // redrawing again.
    b.dm.RefreshObjFrames();
    EXPECT_FALSE(framesRedrawn()) << "frames unchanged";
    // Going back to the arrow redraws the frames by itself, without a RefreshObjFrames call from
    // the test.
    b.dm.ResetToArrowTool();
    EXPECT_TRUE(framesRedrawn());
    b.dm.UpdateCursorAndHint(false, nullptr);
    EXPECT_FALSE(form->SuspendedControls);
    // The hooks point at this test's board module and must be removed before it is destroyed.
    InstallBoardHooks(nullptr);
}

} // namespace
