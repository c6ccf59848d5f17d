// The main window's open, save-as, documents-folder and help commands, the drop callback and the
// helpers behind them (dialog set-up per save type, default extension per filter entry, the
// numbered program names).
#include <QApplication>
#include <QCursor>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "model/Convert.h"
#include <QRadioButton>

#include <tuple>

#include "export/SaveExeFileF.h"
#include "export/SaveImage.h"
#include "shell/FileCommands.h"
#include "export/SaveHTMLFileF.h"
#include <QCheckBox>
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// Fixture for the file commands: the form shows a two-page document named "lesson" with one part,
// "chart", inside a folder of the test's own. A command runs on the form, asks the fake dialog
// host for a file name and gets the scripted fileAnswer, where an empty optional means cancelled.
// Starting a program or opening a path goes through FileCommandLinks, whose hooks here only record
// the call. Tests therefore compare three records (dialog requests, started programs, opened
// paths) with the files on disk. The records grow over a whole test, so look at the last entry or
// clear them before counting.
class FileCommandsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        // The folder is named after the running test, so files of one test cannot satisfy another;
        // removing it first also drops what an earlier run left behind.
        dir = ProcessFolder() + "/files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        // The three Japanese names are the start folders the save dialogs are expected to choose
        // for parts, images and program files.
        for (const char* sub : {"部品", "画像・動画", "実行形式", "docs"}) fs::create_directories(dir + "/" + sub);
        ::App().UserDataDir = dir;
        // Root and ShownObj are one object under two pointers, so it must be deleted just once.
        form->Root = form->ShownObj = MakeDoc("lesson", 2);
        child = new TObj(form->Root, "chart", okImage);
        child->Width = 40;
        child->Height = 30;
        // One page against the document's two: the page count tells whether an export took the
        // part or the document.
        child->Pages.resize(1);
        // Answering true makes the command believe the program started; OpenStartsANewInstance
        // swaps in a hook answering false to reach the error message.
        FileCommandLinks().StartProgram = [this](const std::string& program, const std::vector<std::string>& args) {
            started.push_back({program, args});
            return true;
        };
        FileCommandLinks().OpenPath = [this](const std::string& path) {
            opened.push_back(path);
            return std::string();
        };
    }
    // The hooks capture this fixture and the host is one of its members, so both are taken out
    // before they die. The form's two pointers are cleared before the base class tears down, so it
    // never sees the deleted document.
    void TearDown() override {
        ResetFileCommandLinks();
        InstallDialogHost(nullptr);
        delete form->Root;
        form->Root = form->ShownObj = nullptr;
        ShellTest::TearDown();
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages) out.push_back(m.text);
        return out;
    }
    FakeDialogHost dialogs;
    std::string dir;
    TObj* child = nullptr;
    // Arguments stay a list rather than a joined command line, so a path containing a space can be
    // checked as a single argument.
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> opened;
};

// Runs the save dialog once per table row and compares the request it was given: title, filter,
// start folder and suggested name.
TEST_F(FileCommandsTest, SaveDialogPerType) {
    fs::create_directories(dir + "/htmlPages");
    fs::create_directories(dir + "/HTML_b");
    // Sorts ahead of HTML_b, so it would win the search if plain files counted; the HTML row
    // expects HTML_b.
    std::ofstream(dir + "/HTML_a.txt") << "a file, not a folder";
    // With part set, the child is saved instead of the document, and the suggestion becomes the
    // part's name in the parts folder. A fileName ending in "/QV" marks a name that continues with
    // the current time; only its length is compared, nine characters more for a stamp like
    // 1214_0816.
    struct Case {
        int type;
        bool part;
        std::string docPath;
        std::string title, filter, folder, fileName;
    } cases[] = {
        {1, false, "/lessons/day1.jpeg", "別名保存 （JPEG部品保存後は、新しいファイル名に変わります）",
         "JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg|", "/lessons", "/lessons/day1"},
        {1, true, "/lessons/day1.jpeg", "部品保存", "JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg|", dir + "/部品", dir + "/部品/chart"},
        {2, false, "/lessons/day1.JPEG", "画像・動画ﾌｧｲﾙ保存 （ﾌｧｲﾙの設定ﾀﾞｲｱﾛｸﾞが表示されます）",
         "画像・動画ﾌｧｲﾙ (*.gif,*.bmp,*.jpg,*.ico,*.avi,*.png)|*.gif;*.bmp;*.jpg;*.ico;*.avi;*.png|"
         "GIF画像ﾌｧｲﾙ (*.gif)|*.gif|BMP画像ﾌｧｲﾙ (*.bmp)|*.bmp|JPEG画像ﾌｧｲﾙ (*.jpg)|*.jpg|"
         "256色ｱｲｺﾝﾌｧｲﾙ (*.ico)|*.ico|動画ﾌｧｲﾙ (*.avi)|*.avi|PNG画像ﾌｧｲﾙ (*.png)|*.png",
         dir + "/画像・動画", dir + "/画像・動画/day1"},
        {3, false, "/lessons/day1.bhn", "実行形式保存 (単体で動作する白板実行形式、保存やﾍﾙﾌﾟ表示は出来ません）",
         "実行形式ﾌｧｲﾙ (*.exe)|*.exe", dir + "/実行形式", dir + "/実行形式/QV"},
        {5, false, "", "実行形式保存 (単体で動作するｱﾌﾟﾘｹｰｼｮﾝ実行形式）", "実行形式ﾌｧｲﾙ (*.exe)|*.exe",
         dir + "/実行形式", dir + "/実行形式/QV"},
        {4, false, "/lessons/day1.jpeg",
         "HTML形式保存 （保存先ﾌｫﾙﾀﾞとして先頭がHTMLのﾌｫﾙﾀﾞやｼｮｰﾄｶｯﾄをABC順に検索しました）",
         "HTML形式ﾌｧｲﾙﾞ (*.html)|*.html", dir + "/HTML_b", dir + "/HTML_b/day1"},
    };
    dialogs.fileAnswer.reset(); // every dialog is cancelled
    for (const Case& c : cases) {
        ::App().DocPath = c.docPath;
        EXPECT_EQ(form->SaveDocumentAs(c.type, c.part ? child : nullptr), "") << c.type;
        EXPECT_EQ(::App().DocPath, c.docPath) << "a cancelled dialog keeps the document's name";
        ASSERT_FALSE(dialogs.fileDialogs.empty());
        const TFileDlgRequest& r = dialogs.fileDialogs.back();
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.title, c.title) << c.type;
        EXPECT_EQ(r.filter, c.filter) << c.type;
        EXPECT_EQ(r.folder, c.folder) << c.type;
        // The same for every type, program files and HTML included; the extension that fits a
        // filter entry comes from the typeChanged rule tested below.
        EXPECT_EQ(r.defaultExt, "jpeg") << c.type;
        // A root without a JPEG part name gets the time-stamped default "QVmmdd_hhmm".
        if (c.fileName.size() >= 3 && c.fileName.substr(c.fileName.size() - 3) == "/QV")
            EXPECT_EQ(r.fileName.size(), c.fileName.size() + std::string("1214_0816").size()) << r.fileName;
        else
            EXPECT_EQ(r.fileName, c.fileName) << c.type;
    }
    // Without an "HTML..." folder the HTML dialog says so and starts in the user data folder.
    fs::remove_all(dir + "/htmlPages");
    fs::remove_all(dir + "/HTML_b");
    form->SaveDocumentAs(4, nullptr);
    EXPECT_EQ(dialogs.fileDialogs.back().title, "HTML形式保存 （名前の先頭がHTMLのﾌｫﾙﾀﾞやｼｮｰﾄｶｯﾄは見つかりませんでした）");
    EXPECT_EQ(dialogs.fileDialogs.back().folder, dir);
    // The save command's own dialog, cancelled, keeps the name too.
    ::App().DocPath = dir + "/docs/lesson.bhn";
    EXPECT_EQ(form->SaveDocument(), "");
    EXPECT_EQ(::App().DocPath, dir + "/docs/lesson.bhn");
    // Cancelling is silent: no program is started and no message appears.
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FileCommandsTest, DefaultExtensionFollowsTheChosenFilterEntry) {
    TSaveDialogSetup image;
    ASSERT_TRUE(SaveDialogSetup(stImage, false, "", dir, "", image));
    // Item i belongs to filter entry i + 1. The first entry lists six patterns and yields the
    // first, gif; the eighth value is for an index past the seven entries, which yields an empty
    // string.
    const std::vector<std::string> expected = {"gif", "gif", "bmp", "jpg", "ico", "avi", "png", ""};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(TMainForRunF::SaveDialogTypeChange(image.filter, int(i) + 1), expected[i]) << i + 1;
    EXPECT_EQ(FilterDefaultExt("JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg|", 1), "jpeg");
    EXPECT_EQ(FilterDefaultExt("全てのﾌｧｲﾙ (*.*)|*.*", 1), "") << "a wildcard is no extension";
    EXPECT_EQ(FilterDefaultExt("a (x)|noext|b (*.b)|*.b", 1), "") << "the next entry's extension is not taken";
    // Entries count from 1, so 0 names none.
    EXPECT_EQ(FilterDefaultExt("a (*.a)|*.a", 0), "");
    // The dialog gets the rule with the request.
    dialogs.fileAnswer.reset();
    form->SaveDocumentAs(stImage, nullptr);
    ASSERT_TRUE(dialogs.fileDialogs.back().typeChanged);
    EXPECT_EQ(dialogs.fileDialogs.back().typeChanged(2), "gif");
}

TEST_F(FileCommandsTest, SavingAPartWritesAPartFileAndKeepsTheDocument) {
    ::App().DocPath = dir + "/docs/lesson.jpeg";
    form->UpdateCaption();
    const QString caption = form->windowTitle();
    // The answer ends in .bhn on purpose: the JPEG part type replaces the extension, and the
    // returned path ends in .jpeg.
    dialogs.fileAnswer = dir + "/部品/chart.bhn";
    EXPECT_EQ(form->SaveDocumentAs(stJpegPart, child), dir + "/部品/chart.jpeg");
    EXPECT_EQ(::App().DocPath, dir + "/docs/lesson.jpeg");
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_FALSE(fs::exists(dir + "/docs/lesson.jpeg")) << "the document itself is not written";
    // Reading the file back proves that the part itself was written, with its own name and size.
    TObj reopened(dir + "/部品/chart.jpeg");
    EXPECT_EQ(reopened.Name, "chart");
    EXPECT_EQ(reopened.Width, 40);
    EXPECT_EQ(form->Root->Children.size(), 1u) << "the document keeps its part";
}

// The same save type as in the test above, but with no part given, so the document itself is
// written and DocPath moves to the new name.
TEST_F(FileCommandsTest, SavingTheDocumentUnderANewNameRenamesIt) {
    ::App().DocPath = dir + "/docs/lesson.bhn";
    dialogs.fileAnswer = dir + "/docs/day2.bhn";
    EXPECT_EQ(form->SaveDocumentAs(stJpegPart, nullptr), dir + "/docs/day2.jpeg");
    EXPECT_EQ(::App().DocPath, dir + "/docs/day2.jpeg");
    TObj reopened(dir + "/docs/day2.jpeg");
    // Two pages and one child show that the whole document reached the file.
    EXPECT_EQ(reopened.Pages.size(), 2u);
    EXPECT_EQ(reopened.Children.size(), 1u);
}

TEST_F(FileCommandsTest, ExportTypesReachTheirDialogs) {
    // No extension, so each exporter shows what it adds: the image dialog gets the bare name,
    // while program file and HTML return x.exe and x.html.
    dialogs.fileAnswer = dir + "/out/x";
    // The image export goes to its dialog with the chosen name and the part.
    std::vector<std::pair<TObj*, std::string>> shown;
    SaveImageDialogAnswer() = [&shown](TSaveImageF& d) { shown.push_back({d.TargetObj, d.FileName}); };
    form->SaveDocumentAs(stImage, child);
    form->SaveDocumentAs(stImage, nullptr);
    // The handler refers to a local vector, so it is removed as soon as the dialogs have been
    // shown.
    SaveImageDialogAnswer() = nullptr;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(child, dir + "/out/x"));
    EXPECT_EQ(shown[1].first, form->Root);
    // The program file: its options dialog, on the document root or on a copy of the part as a
    // root of its own (then preset to the panel kind).
    std::vector<std::tuple<TObj*, std::string, std::string, bool>> exe;
    // The object's name is copied while the dialog is up, because for a part the dialog works on a
    // temporary copy; afterwards the stored pointer is only compared, not followed.
    SetSaveExeDialogAnswer([&exe](TSaveExeFileF& d) {
        exe.push_back({d.Obj, d.Obj->Name, d.FileName, d.JPEGBhnRBtn->isChecked()});
    });
    EXPECT_EQ(form->SaveDocumentAs(stAppExe, nullptr), dir + "/out/x.exe");
    form->SaveDocumentAs(stAppExe, child);
    SetSaveExeDialogAnswer(nullptr);
    ASSERT_EQ(exe.size(), 2u);
    EXPECT_EQ(std::get<0>(exe[0]), form->Root);
    EXPECT_EQ(std::get<2>(exe[0]), dir + "/out/x");
    EXPECT_NE(std::get<0>(exe[1]), child) << "a copy";
    EXPECT_EQ(std::get<1>(exe[1]), child->Name);
    EXPECT_TRUE(std::get<3>(exe[1]));
    EXPECT_TRUE(MessageTexts().empty());
    // The handler only looked at the options and never pressed OK, so not even the output folder
    // exists, although the path was returned.
    EXPECT_FALSE(fs::exists(dir + "/out"));
    // HTML: the export dialog, answered with OK for a still-image page of the whole document
    // also when a part was chosen; the page and its folder are named after the chosen file.
    dialogs.messages.clear();
    std::string caption;
    // Pressing OK inside the handler runs the export before SaveDocumentAs returns, so the files
    // can be checked right after the call.
    SetSaveHtmlDialogAnswer([&](TSaveHTMLFileF& f) {
        caption = f.windowTitle().toStdString();
        f.UseAppletCBox->setChecked(false);
        f.OkBtnClick();
    });
    EXPECT_EQ(form->SaveDocumentAs(stHtml, child), dir + "/out/x.html");
    SetSaveHtmlDialogAnswer(nullptr);
    EXPECT_EQ(caption, "HTMLﾌｧｲﾙで保存 - lesson (x.html)");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(fs::exists(dir + "/out/x.html"));
    EXPECT_TRUE(fs::exists(dir + "/out/x_/0.jpg"));
    // The part has a single page, numbered 0, so a file for page 1 can only come from the
    // document.
    EXPECT_TRUE(fs::exists(dir + "/out/x_/1.jpg")) << "a page of the document, not of the part";
    EXPECT_TRUE(fs::exists(dir + "/out/index.html"));
    // The HTML export opens its folder through the dialog host, not through FileCommandLinks,
    // hence dialogs.opened here and the fixture's own list in the board executable test.
    EXPECT_EQ(dialogs.opened, std::vector<std::string>{dir + "/out"}) << "the folder opens on the desktop";
}

TEST_F(FileCommandsTest, BoardExecutableGetsItsExtensionAndItsFolderOpens) {
    // A dummy program of 4096 bytes is made the running one; the saved executable must be larger,
    // since it holds the board besides the program.
    const std::string program = dir + "/pictavo";
    std::ofstream(program, std::ios::binary) << std::string(4096, 'P');
    SetRunningProgramPath(program);
    dialogs.fileAnswer = dir + "/実行形式/lesson.jpeg";
    EXPECT_FALSE(form->SaveDocumentAs(stBoardExe, nullptr).empty());
    ASSERT_TRUE(fs::exists(dir + "/実行形式/lesson.exe"));
    EXPECT_GT(fs::file_size(dir + "/実行形式/lesson.exe"), 4096u);
    EXPECT_EQ(opened, std::vector<std::string>{dir + "/実行形式"});
    // Back at zero: a paint lock left over from the save would show here.
    EXPECT_EQ(::App().PaintLockCount, 0);
    EXPECT_EQ(form->Commands.OutsideAppStarted, 1);
}

// Opening starts the program again with the chosen file as its argument instead of loading it into
// this window. An existing file is passed as it is; a missing one is first created as a new board
// with the extension .jpeg, so "new board.bmp" is passed on as "new board.jpeg".
TEST_F(FileCommandsTest, OpenStartsANewInstance) {
    // Has to stay alive until the new board has been read back at the end, as that needs the
    // picture kind too.
    ImageKindInstalled imageKind; // the missing name's new board is a picture part
    const std::string program = RunningProgramPath();
    // The content is no valid document: the command only needs the file to exist and leaves
    // reading it to the new instance.
    std::ofstream(dir + "/docs/there.bhn") << "x";
    struct Case {
        std::optional<std::string> chosen; // nullopt: cancelled
        std::vector<std::string> args;
    } cases[] = {
        {std::nullopt, {}},
        {dir + "/docs/there.bhn", {dir + "/docs/there.bhn"}},
        {dir + "/docs/new board.bmp", {dir + "/docs/new board.jpeg"}},
    };
    for (const Case& c : cases) {
        started.clear();
        dialogs.fileAnswer = c.chosen;
        form->OpenFileCommand(true);
        if (!c.chosen) {
            EXPECT_TRUE(started.empty());
            continue;
        }
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].first, program);
        EXPECT_EQ(started[0].second, c.args) << "the path is one argument, never split";
    }
    const TFileDlgRequest& r = dialogs.fileDialogs.back();
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "開く - 存在しないﾌｧｲﾙや開けないﾌｧｲﾙの場合は、新しい白板を作成します");
    EXPECT_EQ(r.defaultExt, "jpeg");
    // Only the first entry's label is compared, the text up to the first bar.
    EXPECT_EQ(r.filter.substr(0, r.filter.find('|')), "画像,部品,実行ﾌｧｲﾙ (*.jpeg,*.gif,*.bmp,*.dib,*.png,,,)");
    // The missing name became a one-page board of the document's size.
    TObj made(dir + "/docs/new board.jpeg");
    EXPECT_EQ(made.Name, ValidateObjName("new board", false)) << "named after the file, as names are kept";
    EXPECT_TRUE(KindHas(&made, kfImageLike)) << "a picture part (kept compressed in the part file)";
    EXPECT_EQ(made.Width, 640);
    EXPECT_EQ(made.Height, 480);
    EXPECT_EQ(made.Pages.size(), 1u);
    // Nothing is created under the name that was typed.
    EXPECT_FALSE(fs::exists(dir + "/docs/new board.bmp"));
    // A new board: the program without arguments, no dialog.
    const size_t asked = dialogs.fileDialogs.size();
    started.clear();
    form->OpenFileCommand(false);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].second.empty());
    EXPECT_EQ(dialogs.fileDialogs.size(), asked);
    // A program that cannot be started is reported.
    FileCommandLinks().StartProgram = [](const std::string&, const std::vector<std::string>&) { return false; };
    form->OpenFileCommand(false);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"ﾌｧｲﾙ " + program + " が開けません。"});
}

// The base is the document's name up to its first underscore, so my_lesson_2 gives my and lesson_7
// loses its own number. The first free number from 1 is added: with 1 and 2 taken, lesson_3.exe.
// Counting stops at 99, and that name is returned even when it is taken, so a caller can get the
// name of an existing file.
TEST_F(FileCommandsTest, NumberedProgramNames) {
    struct Case {
        std::string doc;
        int existing; // base_1 .. base_existing exist
        std::string name;
    } cases[] = {
        {"/a/lesson.jpeg", 0, "lesson_1.exe"},
        {"/a/lesson_7.jpeg", 2, "lesson_3.exe"},
        {"/a/my_lesson_2.exe", 0, "my_1.exe"},
        {"/a/lesson.jpeg", 98, "lesson_99.exe"},
        {"/a/lesson.jpeg", 99, "lesson_99.exe"},
    };
    for (const Case& c : cases) {
        // Plays the folder's content: a name is taken when it ends in a number from 1 to existing.
        // Including ".exe" in the search keeps _1 from matching _11.
        auto exists = [&c](const std::string& n) {
            for (int i = 1; i <= c.existing; ++i)
                if (n.find("_" + std::to_string(i) + ".exe") != std::string::npos) return true;
            return false;
        };
        EXPECT_EQ(NumberedExeName(c.doc, exists), c.name) << c.doc << " " << c.existing;
    }
}

TEST_F(FileCommandsTest, DocumentsFolderAndHelp) {
    form->DocumentsFolder = dir + "/docs";
    form->OpenDocumentsFolder();
    EXPECT_EQ(opened, std::vector<std::string>{dir + "/docs"});
    // Help: the folder beside the program, or the message naming it.
    opened.clear();
    ::App().BoardMode = 0;
    form->ShowHelpFile();
    EXPECT_TRUE(dialogs.messages.empty()) << "help is a board command";
    ::App().BoardMode = 1;
    // The help folder is looked up beside the running program, so moving the program into the test
    // folder decides whether help is found.
    SetRunningProgramPath(dir + "/pictavo");
    form->ShowHelpFile();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Helpﾌｧｲﾙ " + dir + "/Pictavo_Help がないため、Helpを起動出来ません。"});
    fs::create_directories(dir + "/Pictavo_Help");
    std::ofstream(dir + "/Pictavo_Help/index.html") << "<html></html>";
    EXPECT_FALSE(LaunchFeedbackShown());
    form->ShowHelpFile();
    EXPECT_EQ(opened, std::vector<std::string>{dir + "/Pictavo_Help/index.html"});
    // While the browser comes up the cursor is busy; it goes when the browser takes over.
    EXPECT_TRUE(LaunchFeedbackShown());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Qt stacks override cursors, so a second push would survive the single EndLaunchFeedback
    // below and leave a cursor set.
    form->ShowHelpFile();
    EndLaunchFeedback();
    EXPECT_FALSE(LaunchFeedbackShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one busy cursor for two presses";
    opened.clear();
    // At a keyword (the part information window's F1), the keyword index opens at the word
    // (lower case, encoded as an address's fragment); without keyword page, or without a word,
    // the index opens.
    opened.clear();
    // keywords.html does not exist yet, so even a proper word falls back to the index.
    ShowHelpFileAt(form.get(), " @MouseDown ");
    EXPECT_EQ(opened, std::vector<std::string>{dir + "/Pictavo_Help/index.html"});
    std::ofstream(dir + "/Pictavo_Help/keywords.html") << "<html></html>";
    // Built with Qt's full encoding, so that special characters in the test folder's path are
    // escaped as in the address the command opens.
    const std::string keywords = QUrl::fromLocalFile(QString::fromStdString(dir + "/Pictavo_Help/keywords.html"))
                                     .toString(QUrl::FullyEncoded)
                                     .toStdString();
    // The word is trimmed and lower-cased, then percent-encoded as UTF-8: "{" becomes %7B and 値
    // its three bytes E5 80 A4, while "@" stays. The empty word opens the index as a plain path,
    // not as an address.
    const struct {
        const char* word;
        std::string opens;
    } words[] = {
        {" @MouseDown ", keywords + "#@mousedown"},
        {"{", keywords + "#%7B"},
        {"値", keywords + "#%E5%80%A4"},
        {"", dir + "/Pictavo_Help/index.html"},
    };
    for (const auto& w : words) {
        opened.clear();
        ShowHelpFileAt(form.get(), w.word);
        EXPECT_EQ(opened, std::vector<std::string>{w.opens}) << w.word;
    }
    // A board executable shows its notice instead.
    AppGlobals().StandaloneBoard = 1;
    dialogs.messages.clear();
    form->ShowHelpFile();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Confirmation);
    // The one entry is left from the last word above; the notice opened nothing more.
    EXPECT_EQ(opened.size(), 1u);
    // The override cursor belongs to the whole application and would otherwise carry over into
    // later tests.
    EndLaunchFeedback();
}

// A link is trimmed and queued with a leading "*"; a picture is kept in PendingDropPicture and
// queued as "*" plus the callback's last argument, here "*2". A blank link without picture queues
// no entry, yet the message is still posted.
TEST_F(FileCommandsTest, DroppedLinksAndPicturesBecomeOnePendingEntry) {
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    struct Case {
        std::string link;
        bool picture;
        std::vector<std::string> entries;
    } cases[] = {
        {"  http://example.org/page  ", false, {"*http://example.org/page"}},
        {"", true, {"*2"}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        // A stale entry that must be replaced, not added to.
        form->PendingDropFiles = {"left over"};
        // Posted messages pile up over the rows, so the check is for one more than before.
        const int queued = Posted(mcDropFiles);
        form->DropCallback(c.link, "item.url", c.picture ? &picture : nullptr, 2);
        EXPECT_EQ(form->PendingDropFiles, c.entries) << c.link;
        EXPECT_EQ(form->DropItemName, "item.url");
        EXPECT_EQ(Posted(mcDropFiles), queued + 1);
        // The blank row follows the picture row, so this also proves that an earlier picture is
        // dropped.
        EXPECT_EQ(form->PendingDropPicture.isNull(), !c.picture);
        if (c.picture) EXPECT_EQ(form->PendingDropPicture.size(), QSize(4, 3));
    }
}

} // namespace
