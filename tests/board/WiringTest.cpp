// The board as the program sets it up (InitQVExeDM, as main does) with a real main window: its
// keys and commands reach the shell's and the export's own paths, with nothing installed between
// them but the program's seams.
#include <QCheckBox>

#include "export/SaveHTMLFileF.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/AuxPanel.h"
#include "board/BoardMenu.h"
#include "board/QVExe.h"
#include "board/SettingsDialog.h"
#include "shell/CommandQueue.h"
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

// The help the program carries (app/help, copied beside the program as Pictavo_Help): an index
// whose pages all exist and link back, covering the board, the tools and the keys.
TEST(ProgramHelp, PagesExistLinkToEachOtherAndNameTheKeys) {
    const fs::path help = fs::path(PICTAVO_TEST_DATA).parent_path().parent_path() / "app" / "help";
    auto read = [&](const std::string& name) {
        std::ifstream in(help / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string index = read("index.html");
    ASSERT_FALSE(index.empty()) << help;
    for (const char* page : {"board.html", "tools.html", "keys.html", "keywords.html"}) {
        SCOPED_TRACE(page);
        EXPECT_NE(index.find(std::string("href=\"") + page + "\""), std::string::npos);
        const std::string text = read(page);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find("href=\"index.html\""), std::string::npos);
        EXPECT_NE(text.find("charset=\"utf-8\""), std::string::npos);
    }
    const std::string keys = read("keys.html");
    for (const char* key : {"F1", "F2", "F3", "F12", "Esc", "Pause"}) EXPECT_NE(keys.find(key), std::string::npos) << key;
    const std::string tools = read("tools.html");
    for (const char* key : {"F4", "F5", "F9", "F11", "Insert", "Delete"}) EXPECT_NE(tools.find(key), std::string::npos) << key;
    // F1 in the script editor opens the keyword index at the word: every "@" word of the
    // language has its entry there, in lower case.
    const std::string keywords = read("keywords.html");
    for (const char* word : {"@p", "@x", "@y", "@r", "@a", "@mx", "@my", "@w", "@h", "@t", "@c", "@n", "@d", "@s",
                             "@", "@mousedown", "@mouseclick", "@mouseselect", "@mousedrag", "@mouseover",
                             "@mousex", "@mousey", "@keydown", "@keypress", "@keyup", "@simstart", "@simtime",
                             "@nowtime", "@nowdate", "@set", "@get", "@getimage", "@setimage", "@drawimage",
                             "@setpagetime", "@run", "@stop", "@goto", "@copy", "@delete", "@showwindow",
                             "@hidewindow", "@error", "if", "="})
        EXPECT_NE(keywords.find(std::string("id=\"") + word + "\""), std::string::npos) << word;
}

TEST_F(Wiring, F12OpensTheObjectWindowOfTheDocument) {
    ASSERT_EQ(FindObjWindow(doc), nullptr);
    // A board with a part: its window shows it (without parts a message says what to select).
    new TObj(doc, "Part", doc->Kind);
    Key(Qt::Key_F12);
    EXPECT_NE(FindObjWindow(doc), nullptr);
}

TEST_F(Wiring, SaveAsHtmlFromTheBoardMenuOpensTheExportDialog) {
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
    std::string caption;
    SetSaveHtmlDialogAnswer([&](TSaveHTMLFileF& f) {
        caption = f.windowTitle().toStdString();
        f.UseAppletCBox->setChecked(false);
        f.OpenAfterSaveCheckBox->setChecked(false);
        f.OkBtnClick();
    });
    board->RunBoardDialog();
    SetSaveHtmlDialogAnswer(nullptr);
    EXPECT_EQ(modes, std::vector<int>{p2SaveType});
    EXPECT_NE(caption.find("(lesson.html)"), std::string::npos) << caption;
    EXPECT_TRUE(fs::exists(dir + "/lesson.html"));
    ASSERT_TRUE(fs::exists(dir + "/lesson_/0.jpg"));
    EXPECT_GT(fs::file_size(dir + "/lesson_/0.jpg"), 0u);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text);
    ::App().UserDataDir.clear();
    fs::remove_all(dir);
}

// The settings dialog of the program, opened twice while the main window is disabled (as it is
// while a queued command runs): both times it takes input, OK applies the hint mode at once and
// a key typed in it reaches the main window.
TEST_F(Wiring, TheSettingsDialogAnswersAtEveryOpening) {
    TQVExeDialogF* shown = nullptr;
    std::vector<bool> enabled;
    for (int mode : {2, 4}) {
        SCOPED_TRACE(mode);
        form->setEnabled(false);
        QTimer::singleShot(0, [&, mode] {
            shown = dynamic_cast<TQVExeDialogF*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            enabled.push_back(shown->isEnabled() && shown->OKBtn->isEnabled() && shown->HintDispComboBox->isEnabled());
            shown->HintDispComboBox->setCurrentIndex(mode);
            shown->OKBtn->click();
        });
        ShowBoardSettingsDialog(*board);
        form->setEnabled(true);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(form->HintMode, mode) << "OK applies the hint mode";
        EXPECT_EQ(board->Config.HintDisp, mode);
    }
    EXPECT_EQ(enabled, (std::vector<bool>{true, true}));
    EXPECT_FALSE(shown->SaveNoteLabel->text().isEmpty()) << "the dialog says how settings reach new boards";

    // Ctrl+S typed in the dialog saves the document through the main window.
    std::vector<int> keys;
    QTimer::singleShot(0, [&] {
        auto* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        const size_t before = form->Commands.CountQueuedCommands(uint8_t(mcSave), nullptr, 0);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::sendEvent(d, &press);
        keys.push_back(int(form->Commands.CountQueuedCommands(uint8_t(mcSave), nullptr, 0) - before));
        static_cast<QDialog*>(d)->reject();
    });
    ShowBoardSettingsDialog(*board);
    EXPECT_EQ(keys, std::vector<int>{1});
}

} // namespace
