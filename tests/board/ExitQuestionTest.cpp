// The board's exit question (the close command in board mode): the exit panel, with saving
// offered unless the board is a standalone program.
#include <gtest/gtest.h>

#include <vector>

#include "board/QVExe.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/ExitPanel.h"

namespace {
std::vector<bool> gPanelCanSave;
int FakePanel(QWidget*, bool canSave) {
    gPanelCanSave.push_back(canSave);
    return 1;
}
} // namespace

TEST(ExitQuestion, OffersSavingUnlessStandalone) {
    SetExitPanel(&FakePanel);
    gPanelCanSave.clear();
    TQVExeDM board;
    TBoardHooks& hooks = board;
    AppGlobals().StandaloneBoard = 0;
    EXPECT_EQ(hooks.AskExit(), 1);
    AppGlobals().StandaloneBoard = 1;
    EXPECT_EQ(hooks.AskExit(), 1);
    AppGlobals().StandaloneBoard = 0;
    SetExitPanel(nullptr);
    EXPECT_EQ(gPanelCanSave, (std::vector<bool>{true, false}));
}
