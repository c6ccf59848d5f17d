// Keyboard shortcuts of the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/QVExe.h"
#include "shell/CommandQueue.h"
#include "model/Host.h"

namespace {
// Feeds key codes and control characters straight into the board's handlers and checks what comes
// out: posted commands, windows asked for, a changed tool, page or edit mode. Apart from the
// Ctrl+S test, each test builds a KeyBoard, which wires a root part, the board module and its
// recorders into process-wide state; Down and Up then act as one key press and release. Handlers
// answer whether they took the key, and that answer is checked beside the effect. The wiring is
// global, so a second KeyBoard replaces the first one's main form, and the first must not be used
// for checks afterwards.
struct PostRecorder : TMainFormServices {
    std::vector<int> posted;
    // Keeps only the command number; target and value are dropped, so a test that needs them uses
    // the CommandRecorder below.
    void PostCommand(int command, void*, int64_t) override { posted.push_back(command); }
};
} // namespace

// The board here has no document and no image, so the test shows that the save shortcut depends on
// BoardMode alone. Three characters are sent and only the first may post.
TEST(BoardKeys, CtrlSPostsTheSaveCommandInBoardModeOnly) {
    PostRecorder form;
    InstallMainForm(&form);
    TQVExeDM board;
    // BoardMode belongs to the whole program, so the old value is kept and put back at the end for
    // the tests that run later.
    const uint8_t mode = App().BoardMode;
    App().BoardMode = 1;
    // Control characters are numbered by letter: S is the 19th letter, so Ctrl+S arrives as 19.
    char16_t ch = 19;
    EXPECT_TRUE(board.HandleKeyChar(ch, 0));
    // The character is passed by reference and a handled one comes back as 0, so that nothing
    // further along acts on it again.
    EXPECT_EQ(ch, 0);
    char16_t other = u'a';
    EXPECT_FALSE(board.HandleKeyChar(other, 0));
    App().BoardMode = 0;
    // Has to be set again because the first call turned it into 0.
    ch = 19;
    EXPECT_FALSE(board.HandleKeyChar(ch, 0));
    App().BoardMode = mode;
    // The form is a local object; it must be taken out before it goes out of scope, or the program
    // would keep a pointer to a dead form.
    InstallMainForm(nullptr);
    EXPECT_EQ(form.posted, std::vector<int>{mcSave});
}

// ---- the key tables ----

#include "board/BoardKeys.h"
#include "board/BoardMouse.h"
#include "model/Obj.h"
#include "tests/board/TestBoard.h"
#include "tests/model/TestKinds.h"

namespace {

using Posted = PostedCommand;
using Recorder = CommandRecorder;

// A one-stop board for key tests. The members are destroyed in reverse order, so the module goes
// before the root part it was set up on.
struct KeyBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    Recorder form;
    // The windows the keys open, "<window>:<part>" (see InspectorRecorder).
    InspectorRecorder inspector;
    // A reference to the recorder's own list, so it must stay declared after inspector. Clearing
    // gCalls clears what the recorder has gathered.
    std::vector<std::string>& gCalls = inspector.Calls;
    uint32_t now = 1000000;
    explicit KeyBoard(int pages = 1) {
        SetUpTestBoard(root, dm, 400, 300, pages);
        dm.ToolDisp = 0;
        // Pen settings are counted from 1 while pen tools are counted from tbPen0, so entry p
        // belongs to tool tbPen0 + p - 1.
        for (int p = 1; p <= 5; ++p) dm.PenType[p] = 1;
        dm.MailOptionsWord = 0x20; // clicking the current tool opens no dialog
        InstallMainForm(&form);
        SimState().FocusObj = nullptr;
        SimState().RootObj = &root;
    }
    // The body runs before any member is destroyed, so the global pointers to root and form are
    // cleared while both still exist.
    ~KeyBoard() {
        SimState().RootObj = nullptr;
        SimState().FocusObj = nullptr;
        InstallMainForm(nullptr);
        App().BoardMode = 0;
    }
    // Copying is ruled out because gCalls would still refer to the source object's recorder, and
    // the global pointers would still name the source's root and form.
    KeyBoard(const KeyBoard&) = delete;
    KeyBoard& operator=(const KeyBoard&) = delete;

    // A null target stands for the board's root. The shift values add up: the tests use 1 for
    // Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Shift is 5. The source runs from 0 to 4 and says
    // which kind of window the key came from.
    bool Down(int key, int shift = 0, int source = 0, TObj* target = nullptr) {
        return dm.BoardKeyDown(key, shift, source, target ? target : &root);
    }
    bool Up(int key, int shift = 0, int source = 0, TObj* target = nullptr) {
        return dm.BoardKeyUp(key, shift, source, target ? target : &root);
    }
    // Sets the tool directly, without a press. The old button is raised before the new one is
    // lowered; in the other order, choosing the tool that is already current would leave its
    // button up.
    void Tool(int tool) {
        dm.ToolBtns.Down[dm.FToolBtnIndex] = 0;
        dm.FToolBtnIndex = tool;
        dm.ToolBtns.Down[tool] = 1;
    }
};

// Runs 17 characters from 5 sources, 85 calls in all. Row 16 with "11110", for example, must post
// mcPrint from sources 0 to 3, and from source 4 must be refused with the character still 16.
TEST(BoardKeys, ControlCharactersFromTheRightSources) {
    struct Row {
        char16_t ch;
        const char* sources; // '1' where handled, one per key source 0..4
        int command;         // posted command, -1 none
        int64_t value;
        const char* call;    // link called, "" none
    };
    const Row rows[] = {
        {19, "11111", mcSave, 0, ""},          {27, "11110", mcBoardMenu, 0, ""},
        {16, "11110", mcPrint, 0, ""},         {12, "11110", mcColorEdit, 0, ""},
        {9, "11110", -1, 0, "connectors"},     {21, "11110", mcAnimEdit, 0, ""},
        {6, "11110", -1, 0, "find"},           {7, "11110", mcPagePanel, 0, ""},
        {18, "11000", -1, 0, ""},              {13, "11000", -1, 0, ""},
        {20, "11000", mcApplyScale, asResizeUsedRect, ""}, {22, "11000", mcPaste, kPasteAtCursor, ""},
        {3, "11000", -1, 0, ""},               {26, "11000", -1, 0, ""},
        {15, "11110", mcOpenFile, 0, ""},
        {u'a', "00000", -1, 0, ""},            {1, "00000", -1, 0, ""},
    };
    // One board serves all rows, so the recorders are emptied before each call.
    KeyBoard b;
    for (const Row& r : rows)
        for (int source = 0; source <= 4; ++source) {
            const bool expected = r.sources[source] == '1';
            b.form.Commands.clear();
            b.gCalls.clear();
            // A fresh copy for each call, since a handled character is overwritten with 0.
            char16_t ch = r.ch;
            EXPECT_EQ(b.dm.HandleKeyChar(ch, source), expected) << int(r.ch) << " from " << source;
            EXPECT_EQ(ch, expected ? 0 : r.ch);
            std::vector<Posted> posted;
            // The lists are compared whole, so an extra command fails the row just as a missing
            // one does.
            if (expected && r.command >= 0) posted.push_back({r.command, nullptr, r.value});
            EXPECT_EQ(b.form.Commands, posted) << int(r.ch) << " from " << source;
            std::vector<std::string> calls;
            // An empty string has 0 as its first character, so a row without a window expects an
            // empty list.
            if (expected && *r.call) calls.push_back(r.call);
            EXPECT_EQ(b.gCalls, calls) << int(r.ch) << " from " << source;
        }
    // Ctrl+Z undoes the drawing (the layer and its undo copy change places); Ctrl+C copies the
    // selection (the board) to the clipboard.
    b.dm.LayerPixels[0] = 0xC3;
    b.dm.SaveUndoLayer();
    // The saved copy holds 0xC3 and the layer now holds 0, so the undo below is visible as the
    // 0xC3 coming back.
    b.dm.LayerPixels[0] = 0;
    char16_t undo = 26;
    EXPECT_TRUE(b.dm.HandleKeyChar(undo, 0));
    EXPECT_EQ(b.dm.LayerPixels[0], 0xC3);
}

TEST(BoardKeys, ToolKeysPressAndReleaseTheirButtons) {
    struct Row {
        int key, tool;
    };
    // The function keys from F5 on follow the pens in order, so bkF5 + 2 must choose the third pen
    // and F9 the fifth.
    for (const Row& r : {Row{bkF11, tbZoom}, Row{bkInsert, tbCutter}, Row{bkDelete, tbArrow}, Row{bkF4, tbErase},
                         Row{bkF5, tbPen0}, Row{bkF5 + 2, tbPen0 + 2}, Row{bkF9, tbPen4}})
        for (int source = 0; source <= 4; ++source) {
            KeyBoard b;
            // The starting tool must differ from the one the key selects, or a key that did
            // nothing would pass unnoticed.
            b.Tool(r.tool == tbErase ? tbPen0 : tbErase);
            const int before = b.dm.FToolBtnIndex;
            // Delete is no tool key in a control; no tool key acts from other windows.
            const bool taken = source <= 1 || (source == 2 && r.key != bkDelete);
            EXPECT_EQ(b.Down(r.key, 0, source), taken) << r.key << " from " << source;
            // The flag is set by the press and cleared by the release; a refused key must never
            // set it.
            EXPECT_EQ(b.dm.KeyToolActive, taken);
            if (taken) EXPECT_TRUE(b.dm.ToolBtnShownDown(r.tool)) << "held like the button";
            EXPECT_EQ(b.Up(r.key, 0, source), taken) << r.key << " from " << source;
            EXPECT_FALSE(b.dm.KeyToolActive);
            EXPECT_EQ(b.dm.FToolBtnIndex, taken ? r.tool : before) << r.key << " from " << source;
            // With Ctrl or Alt a tool key selects nothing.
            KeyBoard c;
            // This second board has taken over the global form, so b is not looked at any more in
            // this turn.
            c.Tool(tbErase);
            c.Down(bkF5, 2, 0);
            c.Up(bkF5, 2, 0);
            EXPECT_EQ(c.dm.FToolBtnIndex, tbErase);
        }
}

// F5 is pressed and stays down while F3 arrives. F3 would normally toggle the buttons, so an
// unchanged Hidden shows that it was ignored, and the release of F5 must still finish the
// selection.
TEST(BoardKeys, HeldToolKeyBlocksOtherKeys) {
    KeyBoard b;
    b.Tool(tbErase);
    ASSERT_TRUE(b.Down(bkF5));
    const bool hidden = b.dm.ToolBtns.Hidden;
    EXPECT_FALSE(b.Down(bkF3)) << "ignored while the tool key is held";
    EXPECT_EQ(b.dm.ToolBtns.Hidden, hidden);
    EXPECT_TRUE(b.Up(bkF5));
    EXPECT_EQ(b.dm.FToolBtnIndex, tbPen0);
}

TEST(BoardKeys, DeleteAndInsertWithAndWithoutASelection) {
    {
        KeyBoard b;
        TObj* part = new TObj(&b.root, "Part", okImage);
        b.Tool(tbArrow);
        SimState().FocusObj = part;
        EXPECT_TRUE(b.Down(bkDelete));
        EXPECT_FALSE(b.dm.KeyToolActive) << "no tool action";
        // The press started no tool action, so the matching release has nothing to end and is not
        // taken.
        EXPECT_FALSE(b.Up(bkDelete));
        // The command's value chooses the button that gets the focus: 0 here for Delete, 1 further
        // down for Insert.
        EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcObjEditPanel, part, 0}})) << "Delete button focused";
        EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
        // Not from a control part's control.
        b.form.Commands.clear();
        EXPECT_FALSE(b.Down(bkDelete, 0, 2));
        EXPECT_FALSE(b.Up(bkDelete, 0, 2));
        EXPECT_TRUE(b.form.Commands.empty());
        // The root of the key source itself selected: the arrow's tool action.
        SimState().FocusObj = &b.root;
        // Down passes the root as the key's target, which is now also the selected part. It does
        // not count as a selection to delete, so no edit panel is posted.
        EXPECT_TRUE(b.Down(bkDelete));
        EXPECT_TRUE(b.dm.KeyToolActive);
        b.Up(bkDelete);
        EXPECT_TRUE(b.form.Commands.empty());
    }
    {
        KeyBoard b;
        b.Tool(tbPen0);
        EXPECT_TRUE(b.Down(bkDelete));
        EXPECT_TRUE(b.Up(bkDelete));
        EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow) << "without a selection Delete takes the arrow";
        EXPECT_TRUE(b.form.Commands.empty());
    }
    {
        KeyBoard b;
        TObj* part = new TObj(&b.root, "Part", okImage);
        b.Tool(tbPen0);
        SimState().FocusObj = part;
        // With a selected part Insert ends the pen at once: the arrow becomes current on the
        // press, without waiting for a release.
        EXPECT_TRUE(b.Down(bkInsert));
        EXPECT_FALSE(b.dm.KeyToolActive);
        EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcObjEditPanel, part, 1}}));
        EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
        EXPECT_TRUE(b.dm.ToolBtnShownDown(tbArrow));
        EXPECT_FALSE(b.dm.ToolBtnShownDown(tbPen0));
    }
    {
        KeyBoard b;
        b.Tool(tbPen0);
        EXPECT_TRUE(b.Down(bkInsert));
        EXPECT_TRUE(b.Up(bkInsert));
        EXPECT_EQ(b.dm.FToolBtnIndex, tbCutter) << "without a selection Insert takes the scissors";
    }
}

TEST(BoardKeys, FunctionAndControlKeyRows) {
    KeyBoard b;
    TTestKinds kinds; // the sound kind
    TObj* part = new TObj(&b.root, "Part", okSound);
    struct Row {
        int key, shift, source;
        bool handled;
        const char* call;
    };
    // F1 from a window without the main window opens no help (the wiring test sees it open).
    for (const Row& r : {Row{bkF1, 0, 4, true, ""}, Row{bkF1, 4, 0, true, "hints"}, Row{bkF2, 0, 3, true, "info"},
                         Row{bkF2, 4, 0, false, ""}, Row{bkF12, 0, 0, true, "open"}, Row{bkF12, 0, 2, false, ""},
                         Row{bkF12, 4, 0, false, ""}, Row{bkReturn, 4, 1, true, "sound:Part"},
                         Row{bkReturn, 0, 0, false, ""}, Row{bkReturn, 4, 2, false, ""}}) {
        b.gCalls.clear();
        b.form.ObjWindows.clear();
        // Only the Ctrl+Enter row needs a selection; the others run without one, so F12 falls back
        // to the root part.
        SimState().FocusObj = std::string(r.call) == "sound:Part" ? part : nullptr;
        EXPECT_EQ(b.Down(r.key, r.shift, r.source), r.handled) << r.key << "/" << r.shift << "/" << r.source;
        if (std::string(r.call) == "open") {
            // F12 opens the object window of the run's root part.
            EXPECT_TRUE(b.gCalls.empty());
            // Object windows are opened through the main form and not through the inspector, which
            // is why this row is checked apart and skips the checks below.
            EXPECT_EQ(b.form.ObjWindows, (std::vector<std::pair<TObj*, int>>{{&b.root, 0}}));
            continue;
        }
        EXPECT_TRUE(b.form.ObjWindows.empty()) << r.key;
        EXPECT_EQ(b.gCalls, *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{}) << r.key;
    }
    // F2 without a selection shows the board's information; Ctrl+Enter edits the selection.
    SimState().FocusObj = nullptr;
    b.gCalls.clear();
    b.Down(bkF2);
    EXPECT_EQ(b.gCalls, std::vector<std::string>{"info"});
    SimState().FocusObj = part;
    b.gCalls.clear();
    b.Down(bkReturn, 4);
    EXPECT_EQ(b.gCalls, std::vector<std::string>{"sound:Part"});
    // F3 toggles the buttons; Ctrl+F11 edit mode.
    const bool hidden = b.dm.ToolBtns.Hidden;
    EXPECT_TRUE(b.Down(bkF3));
    EXPECT_NE(b.dm.ToolBtns.Hidden, hidden);
    EXPECT_TRUE(b.Down(bkF3, 0, 4)) << "from every window";
    EXPECT_EQ(b.dm.ToolBtns.Hidden, hidden);
    // With Ctrl, F11 switches edit mode instead of pressing the magnifier. The sequence is 0 to 1,
    // then a refused key from source 3 that leaves it at 1, then back to 0.
    EXPECT_TRUE(b.Down(bkF11, 4));
    EXPECT_EQ(b.dm.FEditMode, 1);
    EXPECT_FALSE(b.Down(bkF11, 4, 3));
    EXPECT_TRUE(b.Down(bkF11, 4));
    EXPECT_EQ(b.dm.FEditMode, 0);
    // Ctrl+M and Ctrl+Shift+M post the scale command.
    b.form.Commands.clear();
    EXPECT_TRUE(b.Down(bkKeyM, 4));
    EXPECT_TRUE(b.Down(bkKeyM, 5));
    EXPECT_FALSE(b.Down(bkKeyM, 4, 2));
    // Three keys were sent but only two commands may be there, because the one from source 2 is
    // refused.
    EXPECT_EQ(b.form.Commands, (std::vector<Posted>{{mcApplyScale, nullptr, asApplyMag},
                                                    {mcApplyScale, nullptr, asApplyMagAndAngle}}));
}

TEST(BoardKeys, CtrlRStraightensTheSelection) {
    KeyBoard b;
    TObj* part = new TObj(&b.root, "Part", okImage);
    SimState().FocusObj = part;
    part->Angle = 30;
    part->MagX = 2;
    part->MagY = 3;
    EXPECT_TRUE(b.Down(bkKeyR, 5)); // with Shift: the angle only
    EXPECT_EQ(part->Angle, 0);
    EXPECT_EQ(part->MagX, 2);
    // The first Ctrl+Shift+R already set the angle to 0, so it is turned again to show that plain
    // Ctrl+R resets angle and scale together.
    part->Angle = 30;
    EXPECT_TRUE(b.Down(bkKeyR, 4));
    EXPECT_EQ(part->Angle, 0);
    EXPECT_EQ(part->MagX, 1);
    EXPECT_EQ(part->MagY, 1);
}

TEST(BoardKeys, DigitsJumpToPagesAndStillReachTheScripts) {
    KeyBoard b(5);
    // The key answers false although the page changes, so it goes on to the part scripts. Digit 2
    // means page index 2, counted from 0.
    EXPECT_FALSE(b.Down(bkDigit0 + 2));
    EXPECT_EQ(b.root.PageIndex, 2);
    // Five pages have the indexes 0 to 4, so 9 is held at 4.
    EXPECT_FALSE(b.Down(bkDigit9));
    EXPECT_EQ(b.root.PageIndex, 4) << "past the last page: the last page";
    EXPECT_FALSE(b.Down(bkPad0 + 1));
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_FALSE(b.Down(bkDigit0 + 3, 4));
    EXPECT_EQ(b.root.PageIndex, 1) << "not with Ctrl";
    EXPECT_FALSE(b.Down(bkDigit0 + 3, 0, 2));
    EXPECT_EQ(b.root.PageIndex, 1) << "not from a control";
}

TEST(BoardKeys, PopupToolItemsActAsTheirKeys) {
    KeyBoard b;
    b.Tool(tbErase);
    // The menu item runs both press and release in one call, so no tool key may be left active
    // afterwards.
    b.dm.ToolBtnClickMItemClick(tbPen0 + 3);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbPen0 + 3);
    EXPECT_FALSE(b.dm.KeyToolActive);
    b.dm.ToolBtnClickMItemClick(tbCutter);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbCutter);
}

} // namespace

namespace {

// Before the windows behind them exist, their keys are still taken (so that they reach no part
// script) and nothing else happens.
TEST(BoardKeys, KeysOfWindowsNotInstalledDoNothing) {
    KeyBoard b;
    // Comes after the KeyBoard has been built, so that its recorder is no longer the one asked;
    // gCalls must therefore stay empty to the end.
    InstallInspector(nullptr); // the windows' defaults: nothing shown
    // Without a run's root, F12 can only take the selected part, and that is what the ObjWindows
    // check at the end expects.
    SimState().RootObj = nullptr;
    TObj* part = new TObj(&b.root, "Part", okImage);
    struct Row {
        int key, shift;
    };
    // (Ctrl+Enter edits text in the board's own editor: FunctionAndControlKeyRows.)
    for (const Row& r : {Row{bkF1, 0}, Row{bkF1, 4}, Row{bkF2, 0}, Row{bkF12, 0}}) {
        SimState().FocusObj = part;
        const int tool = b.dm.FToolBtnIndex;
        EXPECT_TRUE(b.Down(r.key, r.shift)) << r.key << "/" << r.shift;
        EXPECT_EQ(b.dm.FToolBtnIndex, tool);
        EXPECT_EQ(SimState().FocusObj, part);
    }
    // Tab, Ctrl+F, Ctrl+C and Ctrl+Z, by their control numbers. Each must be swallowed even though
    // nothing is there to show.
    for (const char16_t c : {char16_t(9), char16_t(6), char16_t(3), char16_t(26)}) {
        char16_t ch = c;
        EXPECT_TRUE(b.dm.HandleKeyChar(ch, 0)) << int(c);
        EXPECT_EQ(ch, 0);
    }
    EXPECT_TRUE(b.form.Commands.empty());
    // F12 is the main window's own object window, always there.
    EXPECT_EQ(b.form.ObjWindows, (std::vector<std::pair<TObj*, int>>{{part, 0}}));
    EXPECT_TRUE(b.gCalls.empty());
}

} // namespace

namespace {

// F12 on a board without parts opens no empty window: a message says what the window is for and
// what to select.
TEST(BoardKeys, F12OnABoardWithoutPartsSaysWhatToSelect) {
    // Declared outside the inner block so that it outlives the board, which is destroyed while the
    // dialog host is still installed.
    MessageLog messages;
    InstallDialogHost(&messages);
    {
        KeyBoard b;
        ASSERT_TRUE(b.root.Children.empty());
        b.dm.OpenWindowMItemClick();
        EXPECT_TRUE(b.form.ObjWindows.empty());
        ASSERT_EQ(messages.Texts.size(), 1u);
        // Searches for one sentence only, so the rest of the message may be reworded without
        // breaking the test.
        EXPECT_NE(messages.Texts[0].find("部品を作成して選択してから開いて下さい。"), std::string::npos);
    }
    InstallDialogHost(nullptr);
}

} // namespace
