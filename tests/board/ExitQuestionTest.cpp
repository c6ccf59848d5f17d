// The board's exit question (the close command in board mode): the board's own exit panel, with
// saving offered unless the board is a standalone program.
#include <gtest/gtest.h>

#include <QPushButton>

#include <vector>

#include "board/AuxPanel.h"
#include "board/QVExe.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "tests/board/TestBoard.h"

TEST(ExitQuestion, OffersSavingUnlessStandalone) {
    TestApp();
    TObj root{nullptr, "Board", okImage};
    TQVExeDM board;
    SetUpTestBoard(root, board, 80, 60);
    TestSeam seam;
    std::vector<bool> canSave;
    std::vector<int> modes;
    // The panel is answered with "save and end": taken only where saving is offered.
    seam.Panel2 = [&](TQVExePanel2F& p) {
        modes.push_back(p.Mode);
        canSave.push_back(p.SaveAndExitBtn->isEnabled());
        p.SaveAndExitBtn->click();
    };
    TBoardHooks& hooks = board;
    AppGlobals().StandaloneBoard = 0;
    EXPECT_EQ(hooks.AskExit(), 1);
    AppGlobals().StandaloneBoard = 1;
    EXPECT_EQ(hooks.AskExit(), -1) << "a standalone board cannot save: the question stays unanswered";
    // "End" is taken either way; no answer at all cancels.
    seam.Panel2 = [&](TQVExePanel2F& p) { p.ExitBtn->click(); };
    EXPECT_EQ(hooks.AskExit(), 0);
    seam.Panel2 = nullptr;
    EXPECT_EQ(hooks.AskExit(), -1);
    AppGlobals().StandaloneBoard = 0;
    DropQVExePanel2F();
    App().BoardMode = 0;
    EXPECT_EQ(canSave, (std::vector<bool>{true, false}));
    EXPECT_EQ(modes, (std::vector<int>{p2Exit, p2Exit}));
}
