// Keyboard shortcuts of the board.
#include <gtest/gtest.h>

#include <vector>

#include "board/QVExe.h"
#include "shell/CommandQueue.h"
#include "model/Host.h"

namespace {
struct PostRecorder : TMainFormServices {
    std::vector<int> posted;
    void PostCommand(int command, void*, int64_t) override { posted.push_back(command); }
};
} // namespace

TEST(BoardKeys, CtrlSPostsTheSaveCommandInBoardModeOnly) {
    PostRecorder form;
    InstallMainForm(&form);
    TQVExeDM board;
    const uint8_t mode = App().BoardMode;
    App().BoardMode = 1;
    char16_t ch = 19;
    EXPECT_TRUE(board.HandleKeyChar(ch, 0));
    EXPECT_EQ(ch, 0);
    char16_t other = u'a';
    EXPECT_FALSE(board.HandleKeyChar(other, 0));
    App().BoardMode = 0;
    ch = 19;
    EXPECT_FALSE(board.HandleKeyChar(ch, 0));
    App().BoardMode = mode;
    InstallMainForm(nullptr);
    EXPECT_EQ(form.posted, std::vector<int>{mcSave});
}
