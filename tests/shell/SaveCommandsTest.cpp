// The main window's save command: when it asks for a name, what it writes, what it returns.
#include <cstdlib>
#include <filesystem>

#include "tests/shell/ShellFixture.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/StoreTestUtil.h"
#include "model/File.h"
#include "model/ObjSave.h"
#include "model/VFile.h"
#include "model/Image.h"
#include "tests/imaging/PictureBoard.h"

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

// Documents of many parts in a folder of the test's own, the image kind installed.
class QuickSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QtApp();
        dir = ProcessFolder() + "/quick-save-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
    }
    const ImageKindInstalled images;
    std::string dir;
};

// A quick save straight after opening a document of many pictures writes what changed and no
// more: the pictures' bytes stay where they lie in the file, a few cache pages are written, and
// the document reads back with the change and every picture as it was.
TEST_F(QuickSaveTest, StraightAfterOpeningWritesOnlyWhatChanged) {
    const std::string path = dir + "/pictures.bhn";
    constexpr int kParts = 40;
    auto picture = [](int k) {
        TImg img(200, 150);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) img.Row(y)[x] = 0xFF000000u | uint32_t(k * 40503 + x * 131 + y * 7919) % 0xFFFFFFu;
        return img;
    };
    {
        TObj root(nullptr, "Doc", okImage);
        const std::vector<TObj*> parts = FillPictureBoard(root, 1024, 720, kParts, 200, 150, picture);
        for (int k = 0; k < kParts; ++k) {
            TObj* p = parts[size_t(k)];
            TObj::SetPosX(p, (k % 8) * 110 - 440);
            TObj::SetPosY(p, (k / 8) * 130 - 300);
            if (k % 3 == 0) p->Angle = 0.2;
        }
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    }
    const Bytes before = ReadAll(path);
    {
        TObj doc(path);
        TObj* moved = TObj::FindChild(&doc, "P20");
        ASSERT_NE(moved, nullptr);
        TObj::SetPosX(moved, moved->PosX + 3);
        TObj::SetModified(moved, kAllChanged);
        const uint64_t writes = FileM().PageWrites;
        ASSERT_EQ(TObj::SaveToFile(&doc, "", true), 0);
        // The header page, the page or two the changed blocks and the directory went to.
        EXPECT_LE(FileM().PageWrites - writes, 4u);
    }
    const Bytes after = ReadAll(path);
    // 40 pictures of 120,000 bytes: what changed lies in a few 4 KB blocks.
    size_t changed = 0;
    for (size_t i = 4096; i < std::min(before.size(), after.size()); ++i) changed += before[i] != after[i];
    EXPECT_LT(changed, size_t(64 * 1024));
    TObj doc(path);
    TObj* moved = TObj::FindChild(&doc, "P20");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->PosX, (20 % 8) * 110 - 440 + 3);
    for (int k : {0, 20, kParts - 1}) {
        TObj* p = TObj::FindChild(&doc, "P" + std::to_string(k));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(ImageObjData(p)->PageEquals(0, picture(k))) << "P" << k;
    }
}

// The part tree written again after a change of one part of many keeps the bytes that did not
// change where they lie in the file: only the 4 KB runs holding the change are new (and so are
// all that a quick save moves into the file), and the stream reads as the whole tree written anew.
TEST_F(QuickSaveTest, TheTreeWrittenAgainKeepsTheRunsThatDidNotChange) {
    const std::string path = dir + "/many.bhn";
    {
        TObj root(nullptr, "Doc", okImage);
        root.Width = 1024;
        root.Height = 720;
        for (int k = 0; k < 600; ++k) {
            auto* p = new TObj(&root, "P" + std::to_string(k), okImage);
            p->Width = p->Height = 4;
            TObj::SetPosX(p, k % 500 - 250);
        }
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    }
    TObj doc(path);
    TObj* moved = TObj::FindChild(&doc, "P300");
    ASSERT_NE(moved, nullptr);
    TObj::SetPosX(moved, moved->PosX + 3);
    TObj::SetModified(moved, kAllChanged);
    const int32_t count = TObj::NumberObjects(&doc, 0);
    ASSERT_TRUE(SaveSteps::WriteTreeStream(&doc, count));
    int64_t fresh = 0, kept = 0;
    for (const TStreamPiece& p : doc.Container->Directory().at("/")->Pieces) (p.Length < 0 ? fresh : kept) += std::abs(p.Length);
    EXPECT_GT(kept, 16 * 4096) << "the tree's size";
    EXPECT_LE(fresh, 2 * 4096);
    // What the stream holds is the tree as written anew.
    TVFile tree(doc.Container, "/");
    std::string bytes(size_t(tree.Size()), '\0');
    tree.Read(bytes.data(), int32_t(bytes.size()));
    {
        TVFile anew(doc.Container, ":anew");
        anew.WriteInt(count);
        TObj::WriteObj(&doc, &anew);
        std::string want(size_t(anew.Size()), '\0');
        anew.Seek(0);
        anew.Read(want.data(), int32_t(want.size()));
        EXPECT_TRUE(bytes == want);
    }
    doc.Container->DeleteStream(":anew");
    EXPECT_FALSE(doc.Container->Directory().count(":tree.new"));
}
