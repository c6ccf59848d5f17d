// The main window's save command: when it asks for a name, what it writes, what it returns.
#include <filesystem>

#include "tests/shell/ShellFixture.h"
#include "tests/model/FakeDialogHost.h"

using namespace shelltest;

namespace {

class SaveCommandsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        dir = ProcessFolder() + "/save-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        ::App().UserDataDir = dir;
        form->Root = form->ShownObj = MakeDoc("lesson", 2);
    }
    void TearDown() override {
        InstallDialogHost(nullptr);
        delete form->Root;
        form->Root = form->ShownObj = nullptr;
        ShellTest::TearDown();
    }
    FakeDialogHost dialogs;
    std::string dir;
};

TEST_F(SaveCommandsTest, AsksForANameUnlessTheDocumentIsAJpegPart) {
    struct Case {
        std::string docPath;
        bool asks;
    } cases[] = {
        {"", true},
        {"/old/lesson.bhn", true},
        {"/old/lesson.exe", true},
        {"@DIR@/Lesson.JPEG", false},
    };
    for (Case c : cases) {
        const size_t before = dialogs.fileDialogs.size();
        const std::string target = dir + "/chosen.jpeg";
        if (c.docPath.rfind("@DIR@", 0) == 0) c.docPath = dir + c.docPath.substr(5);
        ::App().DocPath = c.docPath;
        dialogs.fileAnswer = target;
        const std::string saved = form->SaveDocument();
        EXPECT_EQ(dialogs.fileDialogs.size() - before, c.asks ? 1u : 0u) << c.docPath;
        const std::string expected = c.asks ? target : c.docPath;
        EXPECT_EQ(saved, expected) << c.docPath;
        EXPECT_EQ(::App().DocPath, expected) << c.docPath;
        EXPECT_TRUE(std::filesystem::exists(expected)) << c.docPath;
    }
    ASSERT_FALSE(dialogs.fileDialogs.empty());
    const TFileDlgRequest& r = dialogs.fileDialogs.back();
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "保存 - 白板データの保存");
    EXPECT_EQ(r.filter, "JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg");
    EXPECT_EQ(r.defaultExt, "jpeg");
    EXPECT_EQ(r.folder, dir);
    EXPECT_EQ(r.fileName.size(), std::string("QV1214_0816.jpeg").size());
    EXPECT_EQ(r.fileName.rfind("QV", 0), 0u);
}

TEST_F(SaveCommandsTest, TheSavedFileOpensAsTheDocument) {
    dialogs.fileAnswer = dir + "/board.jpeg";
    ASSERT_EQ(form->SaveDocument(), *dialogs.fileAnswer);
    TObj reopened(*dialogs.fileAnswer);
    EXPECT_EQ(reopened.Kind, okImage);
    EXPECT_EQ(reopened.Pages.size(), 2u);
}

TEST_F(SaveCommandsTest, ATypedNameOfAnotherTypeGetsTheJpegExtension) {
    struct Case {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"lesson.zen", "lesson.zen.jpeg"},
        {"lesson", "lesson.jpeg"},
        {"lesson.", "lesson.jpeg"},
        {"lesson.bhn", "lesson.bhn.jpeg"},
        {"Lesson.JPEG", "Lesson.JPEG"},
        {"photo.jpg", "photo.jpg"},
    };
    for (const Case& c : cases) {
        ::App().DocPath.clear();
        dialogs.fileAnswer = dir + "/" + c.typed;
        const std::string expected = dir + "/" + c.saved;
        EXPECT_EQ(form->SaveDocument(), expected) << c.typed;
        EXPECT_EQ(::App().DocPath, expected) << c.typed;
        // The file written opens again as the document, the way the start-up reads it.
        const std::string ext = DocExtension(expected);
        EXPECT_TRUE(ext == ".jpeg" || ext == ".jpg") << c.typed;
        TObj reopened(expected);
        EXPECT_EQ(reopened.Kind, okImage) << c.typed;
        EXPECT_EQ(reopened.Pages.size(), 2u) << c.typed;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/lesson.zen"));
}

TEST_F(SaveCommandsTest, CancelStandaloneAndFailureGiveNoPath) {
    ::App().DocPath.clear();
    dialogs.fileAnswer.reset(); // cancelled
    EXPECT_EQ(form->SaveDocument(), "");
    EXPECT_EQ(::App().DocPath, "");

    AppGlobals().StandaloneBoard = 1;
    ::App().DocPath = dir + "/x.jpeg";
    EXPECT_EQ(form->SaveDocument(), "");
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.jpeg"));
    AppGlobals().StandaloneBoard = 0;

    // A folder that does not exist cannot be written: no path comes back.
    ::App().DocPath = dir + "/missing/x.jpeg";
    EXPECT_EQ(form->SaveDocument(), "");
    EXPECT_EQ(dialogs.messages.size() > 0, true);
}

} // namespace
