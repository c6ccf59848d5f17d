// The board as the program sets it up (InitQVExeDM, as main does) with a real main window: its
// keys and commands reach the shell's and the export's own paths, with nothing installed between
// them but the program's seams.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/AuxPanel.h"
#include "board/BoardMenu.h"
#include "board/QVExe.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "shell/BoardHooks.h"
#include "shell/FileCommands.h"
#include "shell/RunTimeWin.h"
#include "tests/board/TestBoard.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

namespace {

namespace fs = std::filesystem;

class Wiring : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        board = InitQVExeDM();
        doc = shelltest::ShowRunningDoc(*form, 1);
        SimState().RootObj = doc;
        board->FBoardObj = doc;
        FileCommandLinks().OpenPath = [this](const std::string& path) {
            opened.push_back(path);
            return std::string();
        };
    }
    void TearDown() override {
        ResetFileCommandLinks();
        DropQVDialogF();
        DropQVExePanel2F();
        DoneQVExeDM();
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    void Key(Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &release);
    }

    FakeDialogHost dialogs;
    TQVExeDM* board = nullptr;
    TObj* doc = nullptr;
    std::vector<std::string> opened;
};

TEST_F(Wiring, TheProgramsBoardIsTheBoardOfTheShellAndTheModel) {
    EXPECT_EQ(&BoardHooks(), static_cast<TBoardHooks*>(board));
    EXPECT_EQ(&QVExeDM(), static_cast<TBoardServices*>(board));
    EXPECT_EQ(::App().BoardMode, 1);
    EXPECT_EQ(InitQVExeDM(), board) << "one board";
}

TEST_F(Wiring, F1OpensTheHelpIndexBesideTheProgram) {
    const fs::path help = fs::path(RunningProgramPath()).parent_path() / "Pictavo_Help";
    fs::create_directories(help);
    std::ofstream(help / "index.html") << "<html></html>";
    Key(Qt::Key_F1);
    EXPECT_EQ(opened, std::vector<std::string>{(help / "index.html").string()});
    EXPECT_TRUE(dialogs.messages.empty());
    fs::remove_all(help);
}

TEST_F(Wiring, F12OpensTheObjectWindowOfTheDocument) {
    ASSERT_EQ(FindObjWindow(doc), nullptr);
    Key(Qt::Key_F12);
    EXPECT_NE(FindObjWindow(doc), nullptr);
}

TEST_F(Wiring, SaveAsHtmlFromTheBoardMenuWritesTheHtmlData) {
    const std::string dir = shelltest::ProcessFolder() + "/wiring-html";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::App().UserDataDir = dir;
    dialogs.fileAnswer = dir + "/lesson.html";
    TestSeam seam;
    std::vector<int> modes;
    seam.Menu = [](TQVDialogF& d) { d.SaveAsBtn->click(); };
    seam.Panel2 = [&](TQVExePanel2F& p) {
        modes.push_back(p.Mode);
        p.SaveTypeBtns[3]->click(); // "HTML形式ﾌｧｲﾙ保存"
    };
    board->RunBoardDialog();
    EXPECT_EQ(modes, std::vector<int>{p2SaveType});
    ASSERT_TRUE(fs::exists(dir + "/lesson_/00.dat"));
    EXPECT_GT(fs::file_size(dir + "/lesson_/00.dat"), 0u);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text);
    ::App().UserDataDir.clear();
    fs::remove_all(dir);
}

} // namespace
