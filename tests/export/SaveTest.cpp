// Saving documents: numbering, quick and full saves, part and program files, their failure
// paths, the applet data file and the duplicate detection of the HTML export.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "tests/model/TestKinds.h"
#include "tests/model/StoreTestUtil.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Connector.h"
#include "model/File.h"
#include "model/Valdata.h"
#include "tests/model/FakeKind.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "export/SaveExeFile.h"
#include "export/SaveHTMLFile.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "model/VFile.h"
#include "tests/model/FakeDialogHost.h"
#include "model/ObjStream.h"

namespace {

TImg PatternImg(int w, int h, uint32_t seed) {
    TImg img(0, 0, w, h);
    uint32_t x = seed * 2654435761u + 7;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            img.Row(y)[i] = 0xFF000000u | (x & 0xFFFFFF);
        }
    return img;
}

class ObjSaveTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::filesystem::create_directories(Dir + "/tmp");
        InstallImageObjKind();
        ResetHelperState();
        InstallDialogHost(&Host);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Pic = AddImage("Pic", 6, 4, {PatternImg(6, 4, 1)});
    }
    void TearDown() override {
        Root.reset();
        InstallDialogHost(nullptr);
        ResetHelperState();
        SetRunningProgramPath("");
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
        StoreTest::TearDown();
    }
    TObj* AddImage(const std::string& name, int w, int h, const std::vector<TImg>& pages) {
        TObj* p = new TObj(Root.get(), name, okImage);
        p->Width = w;
        p->Height = h;
        auto* d = ImageObjData(p);
        p->Pages.resize(pages.size());
        for (size_t k = 0; k < pages.size(); ++k) {
            TVFile* f = d->GetPageFile(int(k), false);
            d->DropPageCache(-1);
            f = d->PageFiles[k].get();
            f->Clear();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint32_t v = pages[k].Row(y)[x];
                    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                    f->Write(b, 4);
                }
        }
        return p;
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> t;
        for (auto& m : Host.messages)
            t.push_back(m.text);
        return t;
    }
    static bool PageShows(TObj* part, int page, const TImg& img) {
        auto* d = ImageObjData(part);
        return d && d->PageEquals(page, img);
    }
    std::vector<std::string> FilesIn(const std::string& dir) const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    FakeDialogHost Host;
    std::unique_ptr<TObj> Root;
    TObj* Pic = nullptr;
};

TEST_F(ObjSaveTest, NumberingIsPreOrderOverPartsConnectorsAndOwnCells) {
    TObj root(nullptr, "R", okDraw);
    auto* con = new TConnector();
    con->Owner = &root;
    root.Connectors.push_back(con);
    auto* a = new TValData();
    auto* b = new TValData();
    a->Owner = b->Owner = &root;
    root.ValTable.push_back({"a", kValEntryOwnVariable, nullptr});
    root.ValTable.push_back({"", 0, a});
    root.ValTable.push_back({"b", kValEntryOwnVariable, nullptr});
    root.ValTable.push_back({"", 0, b});
    TObj* child = new TObj(&root, "C", okDraw);
    EXPECT_EQ(TObj::NumberObjects(&root, 0), 5);
    EXPECT_EQ(con->Id, 1);
    EXPECT_EQ(a->Scratch, 2);
    EXPECT_EQ(b->Scratch, 3);
    EXPECT_EQ(child->ObjId, 4);
    EXPECT_EQ(TObj::NumberObjects(&root, 10), 5);
    EXPECT_EQ(child->ObjId, 14);
}

TEST_F(ObjSaveTest, JpegQualityFollowsTheDocumentOption) {
    struct {
        uint32_t word;
        int quality;
    } cases[] = {{0x10004, 80}, {0x10019, 0}, {0x100FF, 0}, {0x10000, 100}, {0x00004, -1}, {0, -1}};
    for (auto& c : cases)
        EXPECT_EQ(SaveJpegQuality(c.word), c.quality) << std::hex << c.word;
}

TEST_F(ObjSaveTest, OpenChangeSaveOpenKeepsTheChangeQuickAndFull) {
    const std::string path = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, true), 0);
    EXPECT_EQ(Root->ChangeFlags & 0x10, 0);
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_TRUE(Host.messages.empty());
    Root.reset();

    // Quick save into the document's own file.
    {
        TObj doc(path);
        ASSERT_EQ(doc.Kind, okDraw);
        TObj* pic = TObj::FindChild(&doc, "Pic");
        ASSERT_NE(pic, nullptr);
        EXPECT_TRUE(PageShows(pic, 0, PatternImg(6, 4, 1)));
        pic->PosX = 12.5;
        pic->Memo = "changed";
        TObj* more = new TObj(&doc, "More", okDraw);
        more->PosY = -3;
        EXPECT_EQ(TObj::SaveToFile(&doc, "", true), 0);
    }
    {
        TObj doc(path);
        ASSERT_EQ(doc.Kind, okDraw);
        TObj* pic = TObj::FindChild(&doc, "Pic");
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->PosX, 12.5);
        EXPECT_EQ(pic->Memo, "changed");
        EXPECT_TRUE(PageShows(pic, 0, PatternImg(6, 4, 1)));
        ASSERT_NE(TObj::FindChild(&doc, "More"), nullptr);
        EXPECT_EQ(TObj::FindChild(&doc, "More")->PosY, -3);
        // Full save under another name (quick asked for, but the name differs).
        pic->Memo = "second";
        EXPECT_EQ(TObj::SaveToFile(&doc, Path("copy.zen"), true), 0);
        EXPECT_EQ(doc.Container->FileName, Path("copy.zen"));
        // The document keeps working on its new file: a quick save there.
        pic->PosY = 7;
        EXPECT_EQ(TObj::SaveToFile(&doc, "", true), 0);
    }
    TObj copy(Path("copy.zen"));
    ASSERT_EQ(copy.Kind, okDraw);
    TObj* pic = TObj::FindChild(&copy, "Pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->Memo, "second");
    EXPECT_EQ(pic->PosY, 7);
    EXPECT_TRUE(PageShows(pic, 0, PatternImg(6, 4, 1)));
    TObj old(path);
    EXPECT_EQ(TObj::FindChild(&old, "Pic")->Memo, "changed");
}

// The in-place writer keeps the file; a whole write makes a new file renamed over the old.
TEST_F(ObjSaveTest, QuickSaveWritesInPlaceOnlyForTheOwnFileOfTheCurrentVersion) {
    // Enough live data that the file is not mostly header and free space.
    AddImage("Big", 160, 120, {PatternImg(160, 120, 4)});
    const std::string path = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, true), 0);
    auto inode = [&] {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    };
    const auto first = inode();
    Pic->Memo = "a";
    ASSERT_EQ(TObj::SaveToFile(Root.get(), "", true), 0);
    EXPECT_EQ(inode(), first) << "quick save of the own file";
    Pic->Memo = "b";
    ASSERT_EQ(TObj::SaveToFile(Root.get(), "", false), 0);
    const auto second = inode();
    EXPECT_NE(second, first) << "full save";
    Root->Container->Version = 960;
    Pic->Memo = "c";
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, true), 0);
    EXPECT_NE(inode(), second) << "older version";
    Root.reset();
    TObj doc(path);
    ASSERT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
    EXPECT_EQ(TObj::FindChild(&doc, "Pic")->Memo, "c");
}

// The quick save writes what a full save of the same document writes, whatever was read before
// it: straight after opening (pages read from the file as the icon needs them) and after a
// frame (pages in the cache). Every stream, the document icon included, is compared byte for
// byte with a full save of the same change.
TEST_F(ObjSaveTest, QuickSaveWritesTheStreamsAndIconOfAFullSave) {
    Root->Width = 1920;
    Root->Height = 1080;
    for (int k = 0; k < 24; ++k) {
        TObj* p = AddImage("P" + std::to_string(k), 96, 80, {PatternImg(96, 80, uint32_t(k + 2))});
        TObj::SetPosX(p, -800 + k * 67);
        TObj::SetPosY(p, (k % 5) * 180 - 400);
        if (k % 3 == 0) p->Angle = 0.3 + 0.1 * k;
        if (k % 4 == 1) p->MagX = p->MagY = 1.5;
        if (k % 5 == 2) p->DrawRate = 160;
    }
    const std::string path = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    Root.reset();
    const Bytes original = ReadAll(path);

    // Every stream of a saved file, by name.
    using TStreams = std::map<std::string, std::string>;
    auto streamsOf = [](const std::string& file) {
        TStreams out;
        std::unique_ptr<TPFile> f(NewPFile(file));
        EXPECT_NE(f, nullptr);
        if (!f) return out;
        for (const std::string& name : f->StreamNames()) {
            TVFile v(*f, name);
            std::string bytes(size_t(v.Size()), '\0');
            v.Read(bytes.data(), int32_t(bytes.size()));
            out[name] = bytes;
        }
        return out;
    };
    // Opens the original, moves one part as an edit does and saves: drawn first or not.
    auto changeAndSave = [&](const std::string& target, bool quick, bool drawFirst) -> TStreams {
        WriteAll(path, original);
        {
            TObj doc(path);
            if (drawFirst) {
                TImg screen(1920, 1080);
                TObj::Draw(&doc, &doc, &screen, -1, 1, 1, false);
            }
            TObj* part = TObj::FindChild(&doc, "P9");
            EXPECT_NE(part, nullptr);
            if (!part) return {};
            TObj::SetPosX(part, part->PosX + 150);
            TObj::SetModified(part, kAllChanged);
            EXPECT_EQ(TObj::SaveToFile(&doc, target, quick), 0);
        }
        return streamsOf(target.empty() ? path : target);
    };
    // The names of the streams that differ between two saves (or that one of them lacks).
    auto differing = [](const TStreams& a, const TStreams& b) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : a)
            if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
        for (const auto& [name, bytes] : b)
            if (!a.count(name)) names.push_back(name);
        return names;
    };
    const std::vector<std::string> none;
    // The reference: a full save that draws the icon reading the pixels as it goes.
    const int32_t oldMin = IconReadAheadMinParts;
    IconReadAheadMinParts = INT32_MAX;
    const TStreams full = changeAndSave(Path("full.zen"), false, false);
    ASSERT_TRUE(full.count("Doc!Icon"));
    ASSERT_FALSE(full.at("Doc!Icon").empty());
    // Each save drawing its icon as it goes, then with the pixels it samples read ahead.
    IconReadAheadWhenCached = true; // the document was just written: the system holds it
    for (const int32_t minParts : {INT32_MAX, 1}) {
        IconReadAheadMinParts = minParts;
        const std::string how = minParts == 1 ? ", pixels read ahead" : "";
        const uint64_t advised = FileM().PeeksAdvised;
        EXPECT_EQ(differing(changeAndSave("", true, false), full), none) << "quick save straight after opening" << how;
        if (minParts == 1) EXPECT_GT(FileM().PeeksAdvised, advised) << "the icon's pixels were read ahead";
        EXPECT_EQ(differing(changeAndSave("", true, true), full), none) << "quick save after a frame" << how;
        EXPECT_EQ(differing(changeAndSave(Path("full.zen"), false, true), full), none) << "full save after a frame" << how;
    }
    IconReadAheadMinParts = oldMin;
    IconReadAheadWhenCached = false;
    // The change shows in the icon: a save that kept the old one would pass the rest.
    WriteAll(path, original);
    EXPECT_NE(streamsOf(path).at("Doc!Icon"), full.at("Doc!Icon"));
}

// Names that differ only in letter case are two files: saving under the other one is a full
// save into a new file, never a quick save into the open one.
TEST_F(ObjSaveTest, SaveAsANameDifferingInCaseWritesThatFile) {
    const std::string upper = Path("Doc.zen"), lower = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), upper, true), 0);
    const Bytes before = ReadAll(upper);
    Pic->Memo = "lower";
    ASSERT_EQ(TObj::SaveToFile(Root.get(), lower, true), 0);
    EXPECT_EQ(ReadAll(upper), before);
    ASSERT_TRUE(std::filesystem::exists(lower));
    EXPECT_EQ(Root->Container->FileName, lower);
    Root.reset();
    TObj doc(lower);
    ASSERT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
    EXPECT_EQ(TObj::FindChild(&doc, "Pic")->Memo, "lower");
    TObj old(upper);
    ASSERT_NE(TObj::FindChild(&old, "Pic"), nullptr);
    EXPECT_EQ(TObj::FindChild(&old, "Pic")->Memo, "");
}

// A new document gets the mode of any new file (0666 less the umask); a save that replaces a
// file keeps that file's mode, whether it is the open document or another one.
TEST_F(ObjSaveTest, SavesKeepTheFileModeAndNewFilesFollowTheUmask) {
    const mode_t oldMask = umask(027);
    auto mode = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    const std::string path = Path("doc.zen");
    EXPECT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    EXPECT_EQ(mode(path), 0640u);
    chmod(path.c_str(), 0664);
    Pic->Memo = "full";
    EXPECT_EQ(TObj::SaveToFile(Root.get(), "", false), 0);
    EXPECT_EQ(mode(path), 0664u);
    const std::string other = Path("other.zen");
    WriteAll(other, {1, 2, 3});
    chmod(other.c_str(), 0604);
    EXPECT_EQ(TObj::SaveToFile(Root.get(), other, false), 0);
    EXPECT_EQ(mode(other), 0604u);
    EXPECT_EQ(mode(path), 0664u);
    umask(oldMask);
}

TEST_F(ObjSaveTest, FailedSavesLeaveTheOldFileIntact) {
    const std::string path = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    const Bytes before = ReadAll(path);

    // Read-only file: information box, result 2, nothing written.
    chmod(path.c_str(), 0444);
    Pic->Memo = "lost";
    EXPECT_EQ(TObj::SaveToFile(Root.get(), "", true), 2);
    ASSERT_EQ(Host.messages.size(), 1u);
    EXPECT_EQ(Host.messages[0].type, TMsgDlgType::Information);
    EXPECT_EQ(
        Host.messages[0].text,
        "このﾌｧｲﾙは、書込み禁止なので保存出来ません。\r名前を付けて保存で別のﾌｧｲﾙに保存して下さい。\r\r" +
            path);
    EXPECT_EQ(ReadAll(path), before);
    chmod(path.c_str(), 0644);

    // A target that cannot be created: the writer's failure comes back, the document's own file
    // is untouched and the document still saves afterwards.
    WriteAll(Path("plain"), {1, 2, 3});
    EXPECT_LT(TObj::SaveToFile(Root.get(), Path("plain/doc.zen"), false), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Root->Container->FileName, path);
    EXPECT_EQ(TObj::SaveToFile(Root.get(), "", false), 0);
    Root.reset();
    TObj doc(path);
    ASSERT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
    EXPECT_EQ(TObj::FindChild(&doc, "Pic")->Memo, "lost");
}

// Nothing the reader refuses is ever written: a stream name of more than 300 bytes, a tree
// deeper than the reader's limit, a text too long for its length word. The save fails with a
// message, the file on disk stays as it was and the document stays changed.
TEST_F(ObjSaveTest, DocumentsTheReaderWouldRefuseAreNotSaved) {
    const std::string path = Path("doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    const Bytes before = ReadAll(path);
    auto messageHas = [&](const std::string& text) {
        for (auto& m : Host.messages)
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    };

    // A part made with a 146-character name directly (the edits refuse it): its page stream
    // "Doc/<name>!0" (152 UTF-16 units, 304 bytes) is longer than the directory allows.
    TObj* longName = AddImage(std::string(146, 'n'), 6, 4, {PatternImg(6, 4, 2)});
    for (bool quick : {true, false}) {
        Host.messages.clear();
        EXPECT_NE(TObj::SaveToFile(Root.get(), "", quick), 0) << quick;
        EXPECT_TRUE(messageHas("ｽﾄﾘｰﾑ名が長すぎる")) << quick;
        EXPECT_TRUE(messageHas("Doc/nnnn")) << quick;
        EXPECT_EQ(ReadAll(path), before) << quick;
        EXPECT_NE(Root->ChangeFlags, 0) << quick;
    }
    Host.messages.clear();
    EXPECT_NE(TObj::SaveToFile(Root.get(), Path("new.zen"), false), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("new.zen")));
    EXPECT_NE(SavePartOrExe(Root.get(), Path("new.jpg"), true, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("new.jpg")));
    TObj::Remove(longName, -1);

    // A text whose stored form needs 0x100000 bytes or more.
    Host.messages.clear();
    Pic->Memo = std::string(0x100000, 'm');
    EXPECT_EQ(TObj::SaveToFile(Root.get(), "", false), -4);
    EXPECT_TRUE(messageHas("文字列が長すぎるため書き込めません。"));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_NE(Root->ChangeFlags, 0);
    Pic->Memo = "fits";

    // One level deeper than the reader reads (parts without streams).
    Host.messages.clear();
    TObj* chain = Root.get();
    for (int k = 0; k <= kMaxPartDepth; ++k) chain = new TObj(chain, "d", okDraw);
    EXPECT_EQ(TObj::SaveToFile(Root.get(), "", false), -4);
    EXPECT_TRUE(messageHas(std::to_string(kMaxPartDepth)));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(SavePartOrExe(Root.get(), Path("deep.jpg"), true, 0, 0), 4);
    EXPECT_FALSE(std::filesystem::exists(Path("deep.jpg")));
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_FALSE(HasProgressText());
    TObj::Remove(Root->Children[0]->Name == "d" ? Root->Children[0] : TObj::FindChild(Root.get(), "d"), -1);

    // Within the limits again, with a stream name of exactly 300 bytes: saved, and it opens.
    AddImage(std::string(144, 'n'), 6, 4, {PatternImg(6, 4, 2)});
    Host.messages.clear();
    ASSERT_EQ(TObj::SaveToFile(Root.get(), "", false), 0);
    EXPECT_TRUE(Host.messages.empty());
    Root.reset();
    TObj doc(path);
    ASSERT_EQ(doc.Kind, okDraw);
    ASSERT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
    EXPECT_EQ(TObj::FindChild(&doc, "Pic")->Memo, "fits");
    TObj* n144 = TObj::FindChild(&doc, std::string(144, 'n'));
    ASSERT_NE(n144, nullptr);
    EXPECT_TRUE(PageShows(n144, 0, PatternImg(6, 4, 2)));
}

TEST_F(ObjSaveTest, NoContainerIsReported) {
    TObj loose;
    EXPECT_EQ(TObj::SaveToFile(&loose, Path("x.zen"), false), 1);
    ASSERT_EQ(Host.messages.size(), 1u);
    EXPECT_EQ(Host.messages[0].text, "Obj Save No PFile");
    EXPECT_FALSE(std::filesystem::exists(Path("x.zen")));
}

TEST_F(ObjSaveTest, PartFileAndProgramFileReopenWithThePart) {
    const std::string program = Path("player_v2.bin");
    WriteAll(program, Pattern(3000, 5));
    SetRunningProgramPath(program);
    Pic->Memo = "in part";
    // Recompression (option bit 16) is checked below; these saves keep the pictures exact.
    Root->Container->SetDocOptionWord(Root->Container->DocOptionWord() & ~0x10000u);

    ASSERT_EQ(SavePartOrExe(Root.get(), Path("doc.exe"), false, 0, 0), 0);
    ASSERT_EQ(SavePartOrExe(Root.get(), Path("doc.jpg"), true, 12, 8), 0);
    EXPECT_TRUE(Host.messages.empty());
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_FALSE(HasProgressText());
    // The JPEG part begins with a JPEG picture.
    Bytes jpg = ReadAll(Path("doc.jpg"));
    ASSERT_GT(jpg.size(), 4u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    // A new part file gets the usual permissions of a new file, not those of a work file.
    {
        mode_t mask = umask(0);
        umask(mask);
        struct stat st {};
        ASSERT_EQ(stat(Path("doc.jpg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
    // The running document is unchanged by the saves.
    EXPECT_TRUE(PageShows(Pic, 0, PatternImg(6, 4, 1)));
    Root.reset();
    for (const char* name : {"doc.exe", "doc.jpg"}) {
        TObj doc(Path(name));
        ASSERT_EQ(doc.Kind, okDraw) << name;
        TObj* pic = TObj::FindChild(&doc, "Pic");
        ASSERT_NE(pic, nullptr) << name;
        EXPECT_EQ(pic->Memo, "in part");
        EXPECT_TRUE(PageShows(pic, 0, PatternImg(6, 4, 1))) << name;
    }
    // Only the two targets and the program are in the folder: no work files stay behind.
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"doc.exe", "doc.jpg", "player_v2.bin", "tmp"}));
}

// A JPEG part save killed at any write (the file size limit's signal ends the process at the
// write that crosses it) leaves at most its one temporary file, which the next save of the same
// target removes: nothing stays behind, and the target is the old or the new file.
TEST_F(ObjSaveTest, KilledJpegPartSaveLeavesNoTemporaryFileBehind) {
    Root->Container->SetDocOptionWord(Root->Container->DocOptionWord() & ~0x10000u);
    const std::string target = Path("doc.jpg");
    ASSERT_EQ(SavePartOrExe(Root.get(), target, true, 0, 0), 0);
    const size_t full = ReadAll(target).size() * 2 + 4096;   // the work file holds the picture and the document twice
    for (size_t limit = 0; limit < full; limit += full / 24 + 1) {
        SCOPED_TRACE("killed at " + std::to_string(limit) + " bytes");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit r{};
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &r);
            const int result = SavePartOrExe(Root.get(), target, true, 0, 0);
            _exit(result == 0 ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        {
            TObj doc(target);   // the old file or the new one, whole
            EXPECT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
        }
        ASSERT_EQ(SavePartOrExe(Root.get(), target, true, 0, 0), 0);
        EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"doc.jpg", "tmp"}));
    }
}

// Names up to what a folder entry holds are saved (the temporary file's name is cut to fit);
// a longer one is refused with a message that says so.
TEST_F(ObjSaveTest, JpegPartsTakeLongNamesAndRefuseTooLongOnesClearly) {
    for (size_t length : {size_t(200), size_t(230), size_t(NAME_MAX)}) {
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        Host.messages.clear();
        EXPECT_EQ(SavePartOrExe(Root.get(), Path(name), true, 0, 0), 0) << length;
        EXPECT_TRUE(Host.messages.empty()) << length << ": " << (Host.messages.empty() ? "" : Host.messages[0].text);
        TObj doc(Path(name));
        EXPECT_NE(TObj::FindChild(&doc, "Pic"), nullptr) << length;
        std::filesystem::remove(Path(name));
    }
    const std::string tooLong = Path(std::string(NAME_MAX + 1 - 4, 'n') + ".jpg");
    EXPECT_EQ(SavePartOrExe(Root.get(), tooLong, true, 0, 0), 1);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find("ﾌｧｲﾙ名が長すぎる"), std::string::npos);
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"tmp"}));
}

TEST_F(ObjSaveTest, RecompressedSaveStoresJpegPagesAndKeepsTheOpenDocument) {
    SetRunningProgramPath(Path("player.bin"));
    WriteAll(Path("player.bin"), Pattern(1000, 2));
    Root->Container->SetDocOptionWord(0x10004); // quality 80
    ASSERT_EQ(SavePartOrExe(Root.get(), Path("doc.exe"), false, 0, 0), 0);
    // The open document keeps its exact picture and kind; the saved one holds a JPEG page.
    EXPECT_EQ(Pic->Kind, okImage);
    EXPECT_TRUE(PageShows(Pic, 0, PatternImg(6, 4, 1)));
    EXPECT_FALSE(Root->Container->HasStream(":Doc/Pic!0"));
    Root.reset();
    TObj doc(Path("doc.exe"));
    TObj* pic = TObj::FindChild(&doc, "Pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->Kind, okJImage);
}

TEST_F(ObjSaveTest, PartOrExeFailuresAreReportedAndLeaveTheTargetAlone) {
    const std::string program = Path("player.bin");
    WriteAll(program, Pattern(2000, 9));
    const Bytes old = {1, 2, 3, 4, 5};

    // The target is a folder: it cannot be opened for writing.
    std::filesystem::create_directories(Path("folder.exe"));
    SetRunningProgramPath(program);
    EXPECT_EQ(SavePartOrExe(Root.get(), Path("folder.exe"), false, 0, 0), 1);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], "ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + Path("folder.exe") + "\r");
    EXPECT_EQ(Host.messages[0].type, TMsgDlgType::Error);
    Host.messages.clear();

    // The program file to copy is missing: the writer's error, the old target keeps its bytes.
    WriteAll(Path("old.exe"), old);
    SetRunningProgramPath(Path("missing.bin"));
    EXPECT_NE(SavePartOrExe(Root.get(), Path("old.exe"), false, 0, 0), 0);
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_EQ(MessageTexts().back(), "Exeﾌｧｲﾙの保存エラーが発生しました。");
    EXPECT_EQ(ReadAll(Path("old.exe")), old);
    Host.messages.clear();

    // A JPEG part into a folder that does not exist: reported, nothing created.
    EXPECT_EQ(SavePartOrExe(Root.get(), Path("nowhere/part.jpg"), true, 0, 0), 1);
    EXPECT_EQ(MessageTexts().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));

    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"folder.exe", "old.exe", "player.bin", "tmp"}));
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_FALSE(HasProgressText());
    EXPECT_TRUE(PageShows(Pic, 0, PatternImg(6, 4, 1)));
}

TEST_F(ObjSaveTest, DefaultProgramNameIsCutAtTheFirstUnderscore) {
    SetRunningProgramPath("/opt/app/viewer_1_2.bin");
    std::string name = DefaultExeFileName();
    ASSERT_EQ(name.rfind("/opt/app/viewer_", 0), 0u) << name;
    ASSERT_EQ(name.size(), std::string("/opt/app/viewer_").size() + 14 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".exe");
    EXPECT_EQ(name.find_first_not_of("0123456789", 16), name.size() - 4);
}

TEST_F(ObjSaveTest, AppletDataFileHasItsPreambleAndLeavesTheDocumentAsItWas) {
    ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("doc.zen"), false), 0);
    const Bytes tree = [&] {
        TVFile f(Root->Container, "/");
        Bytes b(size_t(f.Size()));
        f.Seek(0);
        f.Read(b.data(), int32_t(b.size()));
        return b;
    }();
    Root->Settings.MouseDragModes = 0x13;
    std::filesystem::create_directories(Path("html"));
    int32_t end = SaveAsHtml(Root.get(), Path("html/data.bin"), Path("html/"), 80, 0);
    ASSERT_GT(end, 32);
    Bytes data = ReadAll(Path("html/data.bin"));
    ASSERT_EQ(data.size(), size_t(end));
    const Bytes head = {9, 70, 3, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
    for (int i = 4; i < 32; ++i)
        EXPECT_EQ(data[size_t(i)], 0) << i;
    EXPECT_EQ(Root->Settings.MouseDragModes, 0x13);
    EXPECT_FALSE(ExportMode);
    EXPECT_FALSE(Root->Container->HasStream(":/"));
    TVFile f(Root->Container, "/");
    Bytes now(size_t(f.Size()));
    f.Seek(0);
    f.Read(now.data(), int32_t(now.size()));
    EXPECT_EQ(now, tree);
    EXPECT_TRUE(PageShows(Pic, 0, PatternImg(6, 4, 1)));
    EXPECT_EQ(App().PaintLockCount, 0);
}

TEST_F(ObjSaveTest, AppletResourcesAreWrittenAndCleared) {
    WriteAppletResources(Root.get(), true, true);
    EXPECT_EQ(TVFile(Root->Container, "BtnImgDrawData.0").Size(), 10226);
    {
        TVFile f(Root->Container, "BtnImgDrawData.0");
        f.Seek(0);
        EXPECT_EQ(f.ReadInt(), 450);
        EXPECT_EQ(f.ReadInt(), 100);
    }
    // No sound, MIDI or recording part: no icon data.
    EXPECT_EQ(TVFile(Root->Container, "IconSysColorData.0").Size(), 0);
    TTestKinds kinds; // the sound kind
    new TObj(Root.get(), "Snd", okSound);
    WriteAppletResources(Root.get(), true, false);
    EXPECT_EQ(TVFile(Root->Container, "IconSysColorData.0").Size(), 3584);
    WriteAppletResources(Root.get(), false, true);
    EXPECT_EQ(TVFile(Root->Container, "BtnImgDrawData.0").Size(), 0);
    EXPECT_EQ(TVFile(Root->Container, "IconSysColorData.0").Size(), 0);
}

std::vector<TObj*> FlaggedTexts;

TEST_F(ObjSaveTest, OnlyTextsAssignedByAStatementAreFlagged) {
    // A text kind that notes its part, so that the flagged parts can be told apart.
    struct Text : TKindData, TKindText {
        explicit Text(TObj* p) : TKindData(p, p->Kind) {}
        TKindText* AsText() override { return this; }
        void FlagScriptText() override { FlaggedTexts.push_back(Owner); }
    };
    TScopedKind text(okText, MakeFake<Text>);
    TObj* assigned = new TObj(Root.get(), "T1", okText);
    TObj* readOnly = new TObj(Root.get(), "T2", okText);
    TObj* notText = new TObj(Root.get(), "G", okDraw);
    const uint32_t textProp = (10u << 8) | (2u << 20);
    Pic->ValTable.push_back({"a", textProp | (1u << 27), nullptr});
    Pic->ValTable.push_back({"T1", 0, assigned});
    Pic->ValTable.push_back({"b", textProp, nullptr});
    Pic->ValTable.push_back({"T2", 0, readOnly});
    Pic->ValTable.push_back({"c", textProp | (1u << 27), nullptr});
    Pic->ValTable.push_back({"G", 0, notText});
    Pic->ValTable.push_back({"d", (11u << 8) | (2u << 20) | (1u << 27), nullptr});
    Pic->ValTable.push_back({"T2", 0, readOnly});
    FlaggedTexts.clear();
    FlagScriptTextParts(Root.get());
    EXPECT_EQ(FlaggedTexts, std::vector<TObj*>{assigned});
    Pic->ValTable.clear();
}

TEST_F(ObjSaveTest, HtmlExportWritesAnImageSharedByTwoPartsOnce) {
    AddImage("Same", 6, 4, {PatternImg(6, 4, 1)});
    AddImage("Zother", 6, 4, {PatternImg(6, 4, 3)});
    ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("doc.zen"), false), 0);
    std::filesystem::create_directories(Path("html"));
    ASSERT_GT(SaveAsHtml(Root.get(), Path("html/data.bin"), Path("html/"), 90, 0), 32);
    int jpegs = 0;
    for (auto& e : std::filesystem::directory_iterator(Path("html")))
        jpegs += e.path().extension() == ".jpg";
    EXPECT_EQ(jpegs, 2);
    EXPECT_TRUE(ExportDuplicateList().empty());
    EXPECT_TRUE(PageShows(TObj::FindChild(Root.get(), "Same"), 0, PatternImg(6, 4, 1)));
}

TEST_F(ObjSaveTest, EqualImagesOfTwoPartsAreFoundOnceInExportOrder) {
    TObj* same = AddImage("Same", 6, 4, {PatternImg(6, 4, 9), PatternImg(6, 4, 1)});
    AddImage("Zother", 6, 4, {PatternImg(6, 4, 3)});
    TObj::NumberObjects(Root.get(), 0);
    ResetExportDuplicates();
    CollectExportImages(Root.get());
    const auto& list = ExportDuplicateList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Earlier, Pic);
    EXPECT_EQ(list[0].EarlierPage, 0);
    EXPECT_EQ(list[0].Later, same);
    EXPECT_EQ(list[0].LaterPage, 1);
    int page = -5;
    EXPECT_EQ(TakeExportedImage(same, 0, page), nullptr);
    EXPECT_EQ(TakeExportedImage(same, 1, page), Pic);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(TakeExportedImage(same, 1, page), nullptr);
    ResetExportDuplicates();
}

} // namespace

namespace {

TEST_F(ObjSaveTest, AppletDataFileThatCannotBeCreatedIsReportedAndTheTreeComesBack) {
    ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("doc.zen"), false), 0);
    TVFile before(Root->Container, "/");
    const int64_t size = before.Size();
    Root->Settings.MouseDragModes = 0x25;
    EXPECT_LT(SaveAsHtml(Root.get(), Path("missing/data.bin"), Path("missing/"), 80, 0), 0);
    ASSERT_EQ(Host.messages.size(), 1u);
    EXPECT_EQ(Host.messages[0].type, TMsgDlgType::Error);
    EXPECT_EQ(Root->Settings.MouseDragModes, 0x25);
    EXPECT_FALSE(ExportMode);
    EXPECT_FALSE(Root->Container->HasStream(":/"));
    EXPECT_EQ(TVFile(Root->Container, "/").Size(), size);
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_FALSE(HasProgressText());
    // The document still saves and reopens.
    ASSERT_EQ(TObj::SaveToFile(Root.get(), "", true), 0);
    Root.reset();
    TObj doc(Path("doc.zen"));
    EXPECT_NE(TObj::FindChild(&doc, "Pic"), nullptr);
}

} // namespace

namespace {

// Every save road leaves the document marked changed after a failure, so the exit question still
// offers to save it, and clears the mark only after a save that succeeded.
TEST_F(ObjSaveTest, OnlyASuccessfulSaveClearsTheChangedMark) {
    const std::string program = Path("player.bin");
    WriteAll(program, Pattern(2000, 9));
    SetRunningProgramPath(program);
    WriteAll(Path("plain"), {1, 2, 3});
    std::filesystem::create_directories(Path("folder.exe"));
    ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("doc.zen"), false), 0);
    EXPECT_EQ(Root->ChangeFlags, 0);

    struct Road {
        const char* what;
        std::function<bool()> fails;   // a save that fails, true when it reported failure
        std::function<bool()> succeeds; // a save that succeeds, true when it reported success
    };
    const std::vector<Road> roads = {
        {"plain file", [&] { return TObj::SaveToFile(Root.get(), Path("plain/doc.zen"), false) != 0; },
         [&] { return TObj::SaveToFile(Root.get(), "", false) == 0; }},
        {"program file",
         [&] {
             SetRunningProgramPath(Path("missing.bin"));
             const bool failed = SavePartOrExe(Root.get(), Path("new.exe"), false, 0, 0) != 0;
             SetRunningProgramPath(program);
             return failed;
         },
         [&] { return SavePartOrExe(Root.get(), Path("new.exe"), false, 0, 0) == 0; }},
        {"applet data file",
         [&] { return SaveAsHtml(Root.get(), Path("missing/data.bin"), Path("missing/"), 80, 0) < 0; },
         [&] { return SaveAsHtml(Root.get(), Path("data.bin"), Dir + "/", 80, 0) > 0; }},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        TObj::SetModified(Root.get(), kAllChanged);
        ASSERT_NE(Root->ChangeFlags, 0);
        ASSERT_TRUE(r.fails());
        EXPECT_NE(Root->ChangeFlags, 0);
        ASSERT_TRUE(r.succeeds());
        EXPECT_EQ(Root->ChangeFlags, 0);
        Host.messages.clear();
    }
}

} // namespace

namespace {

// Saving over a symbolic link writes the file it points to (through a chain of links, relative
// ones counting from the link's folder); the links stay links and the file keeps its mode.
TEST_F(ObjSaveTest, SavingOverALinkWritesTheLinkedFile) {
    std::filesystem::create_directories(Path("real"));
    const std::string real = Path("real/doc.zen");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), real, false), 0);
    chmod(real.c_str(), 0640);
    std::filesystem::create_symlink("real/doc.zen", Path("mid.zen"));
    std::filesystem::create_symlink(Path("mid.zen"), Path("link.zen"));
    const std::string link = Path("link.zen");
    Root.reset();

    struct Save {
        const char* what;
        bool quick;
    };
    for (const Save& s : {Save{"full", false}, Save{"quick", true}}) {
        SCOPED_TRACE(s.what);
        {
            TObj doc(link);
            TObj* pic = TObj::FindChild(&doc, "Pic");
            ASSERT_NE(pic, nullptr);
            pic->Memo = s.what;
            ASSERT_EQ(TObj::SaveToFile(&doc, link, s.quick), 0);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(Path("link.zen")));
        EXPECT_TRUE(std::filesystem::is_symlink(Path("mid.zen")));
        struct stat st {};
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        TObj again(real);
        ASSERT_NE(TObj::FindChild(&again, "Pic"), nullptr);
        EXPECT_EQ(TObj::FindChild(&again, "Pic")->Memo, s.what);
    }

    // A JPEG part saved over a link.
    TObj doc(real);
    std::filesystem::create_symlink("real/part.jpg", Path("part.jpg"));
    WriteAll(Path("real/part.jpg"), {1, 2, 3});
    ASSERT_EQ(SavePartOrExe(&doc, Path("part.jpg"), true, 0, 0), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("part.jpg")));
    EXPECT_GT(std::filesystem::file_size(Path("real/part.jpg")), 3u);
    for (const std::string& dir : {Dir, Path("real")})
        for (auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".pictavo-save-"), std::string::npos) << e.path();
}

} // namespace
