// The information dialog of a running document (rename, memo, save as a program, end) and the
// document password panel with its password file, up to the start-up's check.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/SaveExeFileF.h"
#include "model/Obj.h"
#include "model/StreamText.h"
#include "shell/AboutF.h"
#include "shell/FileCommands.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// Drives the information dialog, the password panel and the start-up password check by filling
// widgets directly and reading the messages and file requests that a fake host recorded. The
// fixture gives each test its own folder and a document with a known password, and takes its
// process-wide hooks out again afterwards. RefuseAlways stands in for the password prompt, so a
// start-up check that passes while it is installed cannot have passed by asking. The last test
// works without the fixture and sends a password through a saved file.
bool RefuseAlways(const std::string&, TPFile*, const std::string&) {
    return false;
}

class AboutDialogTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        // The test's name keeps the folders apart, and wiping the folder first stops files of an
        // earlier run from changing the result.
        dir = ProcessFolder() + "/about-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        doc = MakeDoc("lesson", 1);
        doc->Container->SetPassword("Open Sesame");
    }
    void TearDown() override {
        SetPasswordDialog(nullptr);
        ResetFileCommandLinks();
        InstallDialogHost(nullptr);
        // The form may still point at the document, so both pointers are cleared before it is
        // deleted and before the base fixture handles the form.
        if (form->Root == doc) form->Root = form->ShownObj = nullptr;
        delete doc;
        ShellTest::TearDown();
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages) out.push_back(m.text);
        return out;
    }
    // Types the text and presses the OK button as a user would (only when it is enabled).
    static void Answer(TAboutF& d, const std::string& typed) {
        d.MaskEdit1->setText(QString::fromStdString(typed));
        if (d.PasswordOkBtn->isEnabled()) d.PasswordOkBtn->click();
    }
    FakeDialogHost dialogs;
    std::string dir;
    TObj* doc = nullptr;
};

TEST_F(AboutDialogTest, PasswordAnswers) {
    // The warnings are counted per case. In "three wrong", "a" and "b" each bring one message and
    // leave the dialog open, while "c" closes it as rejected without a message, which makes 2.
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        bool accepted;
        int warnings;
        bool closed;
    } cases[] = {
        {"right", {"Open Sesame"}, true, 0, true},
        {"case differs", {"open sesame"}, false, 1, false},
        {"wrong then right", {"x", "Open Sesame"}, true, 1, true},
        {"three wrong", {"a", "b", "c"}, false, 2, true},
        {"blanks count", {"Open Sesame "}, false, 1, false},
    };
    for (const Case& c : cases) {
        // The host outlives the cases, so its messages are emptied for each count; the dialog is
        // new each time, so the tries start afresh too.
        dialogs.messages.clear();
        TAboutF d(nullptr);
        d.ShowPasswordPanel(doc->Container, "");
        // Saving is switched off because no file path is given, and a failed save would add a
        // message to the count.
        d.SavePasswordTextCBox->setChecked(false);
        // -1 is neither Rejected (0) nor Accepted (1), so it shows that the dialog has not
        // finished.
        int finished = -1;
        QObject::connect(&d, &QDialog::finished, [&finished](int r) { finished = r; });
        for (const std::string& t : c.typed) Answer(d, t);
        EXPECT_EQ(d.PasswordAccepted != 0, c.accepted) << c.name;
        EXPECT_EQ(int(dialogs.messages.size()), c.warnings) << c.name;
        if (c.closed) {
            EXPECT_EQ(finished, c.accepted ? QDialog::Accepted : QDialog::Rejected) << c.name;
        } else {
            EXPECT_EQ(finished, -1) << c.name << ": the dialog stays for another try";
            EXPECT_TRUE(d.MaskEdit1->text().isEmpty()) << c.name << ": a wrong answer is cleared";
        }
    }
}

TEST_F(AboutDialogTest, OkNeedsAnAnswerButNeverTellsWhetherItIsRight) {
    TAboutF d(nullptr);
    d.ShowPasswordPanel(doc->Container, "");
    EXPECT_FALSE(d.PasswordOkBtn->isEnabled());
    // A right and a wrong answer must look the same here, or the button would give the password
    // away before OK is pressed.
    for (const char* typed : {"O", "Open Sesame", "wrong"}) {
        d.MaskEdit1->setText(typed);
        EXPECT_TRUE(d.PasswordOkBtn->isEnabled()) << typed;
    }
    d.MaskEdit1->clear();
    EXPECT_FALSE(d.PasswordOkBtn->isEnabled());
    EXPECT_EQ(d.MaskEdit1->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.SavePasswordTextCBox->isChecked()) << "remembering is offered by default";

    // A document that requires a password but stores an empty one takes the empty answer.
    TObj* open = MakeDoc("open", 1);
    TAboutF e(nullptr);
    e.ShowPasswordPanel(open->Container, "");
    e.SavePasswordTextCBox->setChecked(false);
    // Enabled with nothing typed, unlike the first dialog, because the empty text is the right
    // answer here.
    EXPECT_TRUE(e.PasswordOkBtn->isEnabled());
    Answer(e, "");
    EXPECT_EQ(e.PasswordAccepted, 1);
    delete open;
}

TEST_F(AboutDialogTest, AcceptedPasswordIsRememberedForTheNextStart) {
    const std::string docPath = dir + "/lesson.bhn";
    // Start-up is later given only the document's path, so the file has to be written under the
    // name derived from that path.
    const std::string pwFile = PasswordFilePath(docPath);
    TAboutF d(nullptr);
    d.ShowPasswordPanel(doc->Container, pwFile);
    // The remember box stays checked as by default, so accepting also writes the file.
    Answer(d, "Open Sesame");
    ASSERT_EQ(d.PasswordAccepted, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    // Three CR LF lines in the ANSI code page; the last carries the token, never the password.
    std::ifstream in(pwFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string token = PasswordFileToken(HeaderPasswordHash(*doc->Container));
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(ss.str(), PasswordFileText(ComputerName(), token));
    EXPECT_EQ(Cp932ToUtf8(ss.str()), "このファイルはパスワード保存で作成されたテキストファイルです。\r\nコンピュータ名：" + ComputerName() +
                        "\r\nパスワードデータ：" + token + "\r\n");
    EXPECT_EQ(ss.str().find("Open Sesame"), std::string::npos);

    // The start-up takes the file and asks nothing.
    SetPasswordDialog(&RefuseAlways);
    // The check has no other link to the password file than this name, so it must be set before
    // the call.
    doc->Container->FileName = docPath;
    form->Root = form->ShownObj = doc;
    form->PasswordRequired = 1;
    EXPECT_TRUE(CheckDocumentPassword(*form));
    // Another user's secret makes another token: that file does not open the document.
    SetPasswordSecretPath(dir + "/other-secret");
    // Set again so that the second check starts from the same state as the first.
    form->PasswordRequired = 1;
    // The file and the document are unchanged and only the secret differs, so the check ends at
    // the refusing prompt.
    EXPECT_FALSE(CheckDocumentPassword(*form));
    SetPasswordSecretPath(ProcessFolder() + "/secret");
}

TEST_F(AboutDialogTest, UnwritablePasswordFileWarnsAndStillAccepts) {
    // The fixture creates only the test's folder, so "missing" does not exist and the file cannot
    // be opened for writing.
    const std::string pwFile = dir + "/missing/lesson_Password.txt";
    TAboutF d(nullptr);
    d.ShowPasswordPanel(doc->Container, pwFile);
    Answer(d, "Open Sesame");
    EXPECT_EQ(d.PasswordAccepted, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Comparing the whole list also proves that there was exactly one message.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"ﾃｷｽﾄﾌｧｲﾙへの保存が出来ません。\n" + pwFile + "\n\n" +
                                                       "ﾊﾟｽﾜｰﾄﾞの保存は行われませんでした。"});
}

TEST_F(AboutDialogTest, InformationPanelRenamesAndEditsTheMemo) {
    doc->Memo = "old memo";
    form->Root = form->ShownObj = doc;
    TAboutF d(form.get());
    d.ShowInfoPanel(doc, true);
    EXPECT_EQ(d.windowTitle().toStdString(), "ｱﾌﾟﾘｹｰｼｮﾝ情報");
    EXPECT_EQ(d.ObjNameEdit->text().toStdString(), "lesson");
    EXPECT_EQ(d.InfoMemo->toPlainText().toStdString(), "old memo");
    EXPECT_FALSE(d.AboutPanel->isHidden());
    EXPECT_TRUE(d.PassWordPanel->isHidden());
    EXPECT_FALSE(d.PassWordPanel->isEnabled());
    // Blanks added at the end are no change; other text is.
    d.InfoMemo->setPlainText("old memo   ");
    EXPECT_EQ(doc->Memo, "old memo");
    d.InfoMemo->setPlainText("new memo\tline");
    EXPECT_EQ(doc->Memo, "new memo\tline");
    // Enter renames, after cleaning the name.
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {{"  day2  ", "day2"}, {"3rd", "_3rd"}, {"day2", "day2"}};
    for (const Case& c : cases) {
        d.ObjNameEdit->setText(c.typed);
        // The event is sent, not posted, so it has been handled when sendEvent returns and the
        // name can be checked at once.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(d.ObjNameEdit, &enter);
        EXPECT_EQ(doc->Name, c.name) << c.typed;
        // The result starts at 0 and would be 1 if Enter had gone on to accept the dialog.
        EXPECT_EQ(d.result(), 0) << "Enter never closes the dialog";
    }
}

TEST_F(AboutDialogTest, SaveAsProgramOffersTheNextNumberedName) {
    ::App().DocPath = dir + "/lesson_2.jpeg";
    // Number 1 is taken on disk, so the name offered below is lesson_2.exe, with the document's
    // own extension replaced.
    std::ofstream(dir + "/lesson_1.exe") << "x";
    form->Root = form->ShownObj = doc;
    TAboutF d(form.get());
    d.ShowInfoPanel(doc, true);
    dialogs.fileAnswer = dir + "/lesson_2.exe";
    std::vector<std::pair<TObj*, std::string>> shown;
    // The hook stands in for the options dialog and notes what it was opened with. It holds a
    // reference to a local, so it is removed straight after the click.
    SetSaveExeDialogAnswer([&shown](TSaveExeFileF& e) { shown.push_back({e.Obj, e.FileName}); });
    d.SaveExeBtnClick();
    SetSaveExeDialogAnswer(nullptr);
    // Stops the test here if no request came, since the next line takes the first one.
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    const TFileDlgRequest& r = dialogs.fileDialogs[0];
    EXPECT_EQ(r.fileName, "lesson_2.exe");
    EXPECT_EQ(r.folder, dir);
    EXPECT_EQ(r.defaultExt, "exe");
    EXPECT_EQ(r.title, "実行形式保存 (単体で動作するｱﾌﾟﾘｹｰｼｮﾝ実行形式）");
    EXPECT_EQ(r.filter, "実行形式ﾌｧｲﾙ (*.exe)|*.exe");
    // Then the program file's options dialog on the document.
    EXPECT_EQ(shown, (std::vector<std::pair<TObj*, std::string>>{{doc, dir + "/lesson_2.exe"}}));
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // The end button asks the dialog's caller to close the program.
    TAboutF e(form.get());
    e.ShowInfoPanel(doc, false);
    EXPECT_TRUE(e.SaveExeBtn->isHidden());
    // The click only has to raise a flag in the dialog, so the test can press it without ending
    // the program.
    e.AppCloseBtn->click();
    EXPECT_EQ(e.CloseApplication, 1);
}

} // namespace

// A board that asks for the password "Open Sesame" before it shows. With PICTAVO_PASSWORD_DOC
// set it is also written there (tests/desktop/open_save.sh opens it in a real window).
TEST(PasswordDocument, AskedForAndOpenedWithThePasswordOnly) {
    // A failed ASSERT leaves only this lambda, and the test itself goes on after the call.
    auto write = [](const std::string& path) {
        TObj root(nullptr, "locked", okImage);
        root.Width = 400;
        root.Height = 300;
        root.Pages.resize(1);
        // Sets bit 24 alone; the test shifts the reopened word right by 24 to see that the bit
        // survived saving.
        root.Container->SetRunWindowWord(1u << 24);
        root.Container->SetPassword("Open Sesame");
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    };
    const std::string path = ProcessFolder() + "/locked.bhn";
    write(path);
    if (const char* doc = std::getenv("PICTAVO_PASSWORD_DOC")) write(doc);
    // A second object is read from the file, so the checks below see what was stored and not what
    // the writer still held in memory.
    TObj reopened(path);
    ASSERT_NE(reopened.Container, nullptr);
    EXPECT_TRUE((reopened.Container->RunWindowWord() >> 24) & 1);
    EXPECT_TRUE(reopened.Container->CheckPassword("Open Sesame"));
    EXPECT_FALSE(reopened.Container->CheckPassword("open sesame"));
}
