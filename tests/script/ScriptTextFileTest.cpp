// The script text file of a document: its exact layout, writing through the save dialog,
// reading sections back into the parts, and the encodings a file may come in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <thread>

#include "ScriptEnv.h"
#include "script/ScriptTextFile.h"
#include "model/File.h"
#include "model/FileUtil.h"
#include "model/StreamText.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/HangLimit.h"

namespace fs = std::filesystem;

namespace {

// These tests drive export and import of all scripts through a fake dialog host that supplies the
// chosen path and records requests and messages. Most go through a real file in a directory of
// their own, while the layout and section tests call the text functions directly. Saved files also
// enter a file-open queue, which is drained with a recording launcher so that no program starts.
// Expected texts spell out line breaks and trailing blanks, because import decides by the exact
// text whether a part is rebuilt.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kFilter = "ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt";

// Binary mode keeps the mark and the line breaks as stored. A file that cannot be opened reads as
// an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Kept outside the fixture because the launch handler is a free function with no access to it.
std::vector<std::string> Launched;
std::string RecordLaunch(const std::string& file, const std::string&) {
    Launched.push_back(file);
    return {};
}

// Runs the file-open queue to its end with a launcher that only records.
std::vector<std::string> DrainOpenQueue() {
    // Starting empty makes each drain return only what was queued since the one before.
    Launched.clear();
    SetLaunchFileHandler(&RecordLaunch);
    EXPECT_TRUE(RunOpenQueueToItsEnd(FileM())) << "the file-open queue never empties";
    SetLaunchFileHandler(&LaunchFile);
    return Launched;
}

struct ScriptTextFileTest : ScriptTest {
    FakeDialogHost Host;
    std::string Dir;

    void SetUp() override {
        ScriptTest::SetUp();
        InstallDialogHost(&Host);
        // The process id and test name keep tests that run at the same time out of each other's
        // directory.
        Dir = (fs::temp_directory_path() / ("scripttext-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override {
        // Files a test left in the queue are used up here by the recording launcher, so they
        // cannot reach a later test or the real one.
        DrainOpenQueue();
        InstallDialogHost(nullptr);
        std::error_code ec;
        // A directory without owner rights could not be emptied. The error code overloads keep a
        // failed cleanup from throwing, so the base TearDown still runs.
        fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Dir, ec);
        ScriptTest::TearDown();
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    void Save(const std::string& path) {
        // The answer stays set for later dialogs until it is replaced or reset.
        Host.fileAnswer = path;
        ProgF().SaveAllEqu(Root);
    }
    void Load(const std::string& path) {
        Host.fileAnswer = path;
        ProgF().LoadAllEqu(Root);
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> v;
        for (const auto& m : Host.messages)
            v.push_back(m.caption + ": " + m.text);
        return v;
    }
    // For "doc/a" this gives ::::::::::"[ doc/a ]"::::, the line that opens the section of that
    // part.
    static std::string Header(const std::string& path) { return "::::::::::\"[ " + path + " ]\"::::"; }
};

TEST_F(ScriptTextFileTest, FileListsThePartsThenOneSectionPerPart) {
    // Page counts in the expected text come from Pages.size(), since a part has a page before any
    // is added: b is listed with 1Page.
    Root->Pages.emplace_back();
    Root->Width = 640;
    Root->Height = 480;
    TObj* a = Part("a", "x = 1;\r\ny = 2;\r\n");
    a->Width = 100;
    a->Height = 50;
    TObj* k = Part("k", "", a);
    k->Pages.emplace_back();
    k->Pages.emplace_back();
    // The blanks after the statement and the blank lines at the end are dropped on export, leaving
    // "z = 3;" and one line break.
    Part("b", "z = 3;  \r\n\r\n \t");
    std::tm when{};
    // tm counts years from 1900 and months from 0, so month 2 is March. The hour 7 is padded with
    // a blank in the listing, while month, day, minute and second get a zero.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    const std::string colons(70, ':');
    const std::string kind = TObj::GetKindName(Root);
    const std::string expected = colons +
                                 "\r\n"
                                 "::\r\n"
                                 "::  関係式一覧  (2024/03/05  7:08:09)\r\n"
                                 "::  \r\n"
                                 "::    読込み時は、一致する \"[ 部品名 ]\" の部品に読み込まれます。\r\n"
                                 "::    先頭が::の行は、読込み時に参照するため変更しないで下さい。\r\n"
                                 "::\r\n"
                                 "::    doc (" +
                                 std::to_string(Root->Pages.size()) + "Page) " + kind +
                                 " 640x480\r\n"
                                 "::      a (" +
                                 std::to_string(a->Pages.size()) + "Page) " + kind +
                                 " 100x50\r\n"
                                 "::        k (" +
                                 std::to_string(k->Pages.size()) + "Page) " + kind +
                                 " 32x32\r\n"
                                 "::      b (1Page) " +
                                 kind +
                                 " 32x32\r\n"
                                 "::\r\n" +
                                 colons + "\r\n" + Header("doc") +
                                 "\r\n"
                                 "\r\n" +
                                 Header("doc/a") +
                                 "\r\n"
                                 "x = 1;\r\ny = 2;\r\n"
                                 "\r\n" +
                                 Header("doc/a/k") +
                                 "\r\n"
                                 "\r\n" +
                                 Header("doc/b") +
                                 "\r\n"
                                 "z = 3;\r\n"
                                 "\r\n";
    // The call is given the child a, yet the listing is expected to start at the document root.
    EXPECT_EQ(ScriptTextFileText(ProgF(), a, when), expected);
}

TEST_F(ScriptTextFileTest, SaveWritesUtf8WithAMarkAndOpensTheFile) {
    Part("a", "s = \"日本語 한국어 😀\";\r\n");
    const std::string path = Path("out.txt");
    Save(path);
    ASSERT_EQ(Host.fileDialogs.size(), 1u);
    const TFileDlgRequest& r = Host.fileDialogs[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "全関係式の保存 - doc");
    EXPECT_EQ(r.folder, TObj::GetDocFolder(Root));
    EXPECT_EQ(r.fileName, "doc.txt");
    EXPECT_EQ(r.filter, kFilter);
    EXPECT_EQ(r.defaultExt, "txt");
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_TRUE(r.refuseReadOnly);
    EXPECT_TRUE(Errors().empty());

    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.compare(0, 3, kBom), 0);
    std::vector<std::string> lines = SplitTextLines(bytes.substr(3));
    std::vector<std::string> want = SplitTextLines(ScriptTextFileText(ProgF(), Root, std::tm{}));
    ASSERT_EQ(lines.size(), want.size());
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex("::  関係式一覧  \\(\\d{4}/\\d\\d/\\d\\d [ \\d]\\d:\\d\\d:\\d\\d\\)")))
        << lines[2];
    lines[2] = want[2];
    EXPECT_EQ(lines, want);
    // Draining here also empties the queue, so the check at the end of the test sees only the
    // second save.
    EXPECT_EQ(DrainOpenQueue(), std::vector<std::string>{path});

    // Saving again replaces the file; it keeps its permissions but never its execute bits, since
    // it is opened with its associated program afterwards.
    ::chmod(path.c_str(), 0750);
    Root->Children[0]->ScriptSource = "t = 2;";
    Save(path);
    EXPECT_NE(ReadBytes(path).find("t = 2;\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 0750 without its three execute bits is 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A cancelled dialog writes and opens nothing: only the second save's file is opened.
    Host.fileAnswer.reset();
    // Called directly, because Save would set an answer again. The cancelled dialog is still
    // recorded as the third request.
    ProgF().SaveAllEqu(Root);
    EXPECT_EQ(Host.fileDialogs.size(), 3u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(DrainOpenQueue(), std::vector<std::string>{path});
}

TEST_F(ScriptTextFileTest, FilesThatCannotBeWrittenOrReadGiveTheMessage) {
    Part("a", "v = 1;\r\n");
    const std::string readOnly = Path("ro.txt");
    WriteBytes(readOnly, "keep");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string Path;
        bool Save;
    };
    // Saving is tried in a missing folder, onto a directory and onto a read-only file; loading is
    // tried from a missing file and from a directory.
    const Case cases[] = {
        {Path("missing/out.txt"), true}, {Dir, true},  {readOnly, true},
        {Path("missing.txt"), false},    {Dir, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below proves exactly one message for this path.
        Host.messages.clear();
        if (c.Save)
            Save(c.Path);
        else
            Load(c.Path);
        EXPECT_EQ(Errors(), std::vector<std::string>{"エラー: ﾌｧｲﾙ " + c.Path + " が開けません。"}) << c.Path;
    }
    // The refused save must leave the old content whole, not truncated, and must not queue the
    // file for opening.
    EXPECT_EQ(ReadBytes(readOnly), "keep");
    EXPECT_TRUE(DrainOpenQueue().empty());
    // Nothing but the file's own folder is left behind.
    for (const auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename(), "ro.txt");
}

// Export then import without edits rebuilds only the parts whose text comes back different, and
// flags every part with a section changed.
TEST_F(ScriptTextFileTest, ExportThenImportRebuildsNothingThatCameBackTheSame) {
    // Back is the script expected after the round trip. Rebuilt is true where it differs from
    // Script, as when "v = 1;" returns with a line break added.
    struct Case {
        std::string Name, Script, Back;
        bool Rebuilt;
    };
    const Case cases[] = {
        {"plain", "v = 1;\r\n", "v = 1;\r\n", false},
        {"lines", "v = 1;\r\nw = v + 1;\r\n", "v = 1;\r\nw = v + 1;\r\n", false},
        {"wide", "v = 1;\r\ns = \"日本語 한국어 😀 ✓\";\r\n", "v = 1;\r\ns = \"日本語 한국어 😀 ✓\";\r\n",
         false},
        {"noend", "v = 1;", "v = 1;\r\n", true},
        {"blanks", "v = 1;   \r\n\r\n", "v = 1;\r\n", true},
    };
    std::map<std::string, TObj*> parts;
    for (const Case& c : cases)
        parts[c.Name] = Part(c.Name, c.Script);
    TObj* empty = Part("empty", "");
    // The first run sets v to 1 in each part. Overwriting it with 42 afterwards makes a later
    // rebuild visible.
    ProgF().BuildTree(Root, true);
    for (const Case& c : cases) {
        ASSERT_EQ(Num(parts[c.Name], "v"), 1) << c.Name;
        Var(parts[c.Name], "v")->SetDouble(0, 42); // a first run would set it back to 1
    }
    const std::string path = Path("all.txt");
    Save(path);
    // Flags left by building are cleared after the save, so bit 0x10 below can only come from the
    // load.
    for (TObj* p : Root->Children)
        p->ChangeFlags = 0;
    Root->ChangeFlags = 0;
    Load(path);
    ASSERT_EQ(Host.fileDialogs.size(), 2u);
    const TFileDlgRequest& r = Host.fileDialogs[1];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "関係式の読込み");
    EXPECT_EQ(r.folder, TObj::GetDocFolder(Root));
    EXPECT_EQ(r.fileName, "doc.txt");
    EXPECT_EQ(r.filter, kFilter);
    EXPECT_TRUE(Errors().empty());
    for (const Case& c : cases) {
        TObj* p = parts[c.Name];
        EXPECT_EQ(p->ScriptSource, c.Back) << c.Name;
        // 42 survives where the text came back the same; 1 shows that the part was built and run
        // again.
        EXPECT_EQ(Num(p, "v"), c.Rebuilt ? 1 : 42) << c.Name;
        // The bit is expected even for parts that were not rebuilt, so it marks that a section was
        // read, not that the text differs.
        EXPECT_EQ(p->ChangeFlags & 0x10, 0x10) << c.Name;
    }
    // An empty script comes back as a line break only.
    EXPECT_EQ(empty->ScriptSource, "\r\n");
    EXPECT_EQ(Root->ScriptSource, "\r\n");
    EXPECT_EQ(empty->ChangeFlags & 0x10, 0x10);
    EXPECT_TRUE(Msgs().empty());
}

TEST_F(ScriptTextFileTest, FilesAreReadInEveryEncodingTheyMayComeIn) {
    TObj* a = Part("a", "old;");
    const std::string text = Header("doc/a") + "\r\ns = \"日本語\";\r\nt = 1;\r\n\r\n";
    std::string cp932;
    ASSERT_TRUE(Utf8ToCp932(text, cp932));
    // Were both encodings the same bytes, the cp932 case would only repeat the plain UTF-8 one.
    ASSERT_NE(cp932, text);
    std::string be;
    const std::string le = Utf8ToUtf16Le(text);
    // Swaps the two bytes of each 16-bit unit, so a carriage return stored as 0D 00 becomes 00 0D.
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        be += std::string{le[i + 1], le[i]};
    const std::string lf = std::regex_replace(text, std::regex("\r\n"), "\n");
    const std::string cr = std::regex_replace(text, std::regex("\r\n"), "\r");
    const std::pair<const char*, std::string> files[] = {
        {"utf-8 with mark", kBom + text},
        {"utf-8", text},
        {"utf-16le with mark", "\xFF\xFE" + le},
        {"utf-16be with mark", "\xFE\xFF" + be},
        {"cp932", cp932},
        {"line feeds", lf},
        {"carriage returns", cr},
    };
    for (const auto& [name, bytes] : files) {
        // Put back each time, since a load that did nothing would otherwise pass on the result of
        // the previous encoding.
        a->ScriptSource = "old;";
        const std::string path = Path("in.txt");
        WriteBytes(path, bytes);
        Load(path);
        // Whatever line breaks the file used, the script ends up with CR LF, and the blank line
        // that closes the section is not part of it.
        EXPECT_EQ(a->ScriptSource, "s = \"日本語\";\r\nt = 1;\r\n") << name;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScriptTextFileTest, SectionsGoToThePartsTheyName) {
    const std::string ha = Header("doc/a"), hb = Header("doc/b");
    struct Case {
        const char* Name;
        std::vector<std::string> Lines;
        std::string A, B; // scripts afterwards ("" = unchanged)
    };
    // Blank lines after a header are kept and those at the end of a section dropped, so "", "q;",
    // "  " becomes a line break followed by "q;". A header with no line after it leaves its part
    // alone, unlike one followed by an empty line.
    const Case cases[] = {
        {"list lines skipped",
         {std::string(70, ':'), "::", "::    doc (1Page)", ha, "p = 1;", ""},
         "p = 1;\r\n",
         ""},
        {"a section ends at the next",
         {ha, "p = 1;", "", "", hb, "", "q;", "  "},
         "p = 1;\r\n",
         "\r\nq;\r\n"},
        {"last line of the file", {ha, "p = 1;", "q = 2;"}, "p = 1;\r\nq = 2;\r\n", ""},
        {"header on the last line", {hb, "q;", ha}, "", "q;\r\n"},
        {"paths without case, blanks trimmed", {"::::::::::\"[DOC/B]\"::", "q;", ""}, "", "q;\r\n"},
        {"unknown part skipped", {Header("doc/zz"), "z;", ha, "p;"}, "p;\r\n", ""},
        {"header without ]", {"::::::::::\"[ doc/a", "p;", ""}, "", ""},
        {"no section at all", {"p = 1;", "q = 2;"}, "", ""},
        {"empty file", {}, "", ""},
    };
    for (const Case& c : cases) {
        TObj* a = Part("a", "old_a;");
        TObj* b = Part("b", "old_b;");
        // Both flags start at zero, so bit 0x10 shows which part received a section in this case.
        a->ChangeFlags = b->ChangeFlags = 0;
        ReadScriptSections(ProgF(), Root, c.Lines);
        EXPECT_EQ(a->ScriptSource, c.A.empty() ? "old_a;" : c.A) << c.Name;
        EXPECT_EQ(b->ScriptSource, c.B.empty() ? "old_b;" : c.B) << c.Name;
        EXPECT_EQ(a->ChangeFlags & 0x10, c.A.empty() ? 0 : 0x10) << c.Name;
        EXPECT_EQ(b->ChangeFlags & 0x10, c.B.empty() ? 0 : 0x10) << c.Name;
        // The next case creates parts of the same names, and these must be gone for the section
        // paths to be unambiguous.
        delete a;
        delete b;
    }
}

} // namespace
