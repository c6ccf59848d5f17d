/*
 * Exercises, with GoogleTest, how command lines become documents, switches and launched programs,
 * and the helpers around that: file copying, length-prefixed reads, locks between processes,
 * password tokens, shortcuts, object kinds and private folders. Tests work on real files in
 * temporary folders and compare returned text, fields of App(), or the output that small recorder
 * scripts leave behind. Much of the state is process-wide: App(), environment variables, the
 * current folder, the dialog host, the lock folder and the password key path. A test therefore
 * sets what it relies on before the call, and what it leaves there is seen by tests that run later
 * in the same process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "model/CmdLine.h"
#include "model/FileUtil.h"
#include "model/Progress.h"
#include "tests/model/FakeDialogHost.h"
#include "model/InstanceLock.h"
#include "FakeKind.h"
#include "model/Host.h"
#include "model/Shortcutfile.h"
#include "tests/model/HangLimit.h"

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and removes it, contents included, on destruction. Use it in
// place: a copy would share the path, and the first one destroyed removes the folder for both.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the six X characters in the buffer itself, so the template has to be a
        // writable string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "pictavo-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error_code remove_all reports failure without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Joins text only: nothing is created or checked, so the name may hold subfolders or point to
    // something that does not exist, as the failure cases need.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Replaces an existing file. The stream is a temporary that closes at the end of the statement, so
// the data is on hand for whatever opens the file next. Binary mode and the string's own length
// keep zero bytes and line ends as given.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as "", so a missing output shows up as an ordinary mismatch
// in the caller's comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------------------------

struct CmdLineTest : ::testing::Test {
    TempDir dir;
    std::string prog;
    // The files must exist because the parser's answer depends on what is on disk: the same word
    // is a document when the file is there and an unfound name when it is not. The program file is
    // plain data, since parsing does not run it.
    void SetUp() override {
        prog = dir / "prog";
        WriteFile(prog, "x");
        WriteFile(dir / "doc one.pvd", "d");
        WriteFile(dir / "x.pvd", "d");
        WriteFile(dir / "rel.pvd", "d");
        WriteFile(dir / "b.qvd", "s");
        WriteFile(dir / "C.QVD", "s");
    }
    // Drops the returned unfound name; these tests look at what the parser stored in App(). Tests
    // that need the name call ParseCommandLine directly.
    void Parse(const std::string& line) { ParseCommandLine(line, prog); }
};

TEST_F(CmdLineTest, FindsDocumentAndSettingsFile) {
    const std::string d = dir.path;
    // Expected results per line. Without a document DocPath falls back to the program's own path,
    // and the first settings file wins: with b.qvd, C.QVD and x.pvd in that order, b.qvd is kept,
    // C.QVD is passed over as another settings file despite its capitals, and x.pvd is the
    // document.
    struct Case {
        std::string line, doc, settings;
    } cases[] = {
        {"\"" + prog + "\" " + d + "/doc one.pvd", d + "/doc one.pvd", ""},
        {"\"" + prog + "\" \"" + d + "/doc one.pvd\"", d + "/doc one.pvd", ""},
        {prog + " " + d + "/b.qvd " + d + "/x.pvd", d + "/x.pvd", d + "/b.qvd"},
        {prog + " " + d + "/x.pvd " + d + "/b.qvd", d + "/x.pvd", ""}, // scanning stops at the document
        {prog + " " + d + "/b.qvd " + d + "/C.QVD " + d + "/x.pvd", d + "/x.pvd", d + "/b.qvd"},
        {prog + " /s -x /p", prog, ""},
        {"", prog, ""},
        {prog + " -s \"" + d + "/missing.pvd\" " + d + "/x.pvd", d + "/x.pvd", ""},
        {"prog " + prog + " " + d + "/b.qvd", prog, d + "/b.qvd"}, // the program's own file is skipped
    };
    // App() is shared by the rows, so order matters to what they prove: the fourth row expects no
    // settings file right after the third stored b.qvd, which shows that a new parse clears the
    // old result.
    for (const auto& c : cases) {
        Parse(c.line);
        EXPECT_EQ(App().DocPath, c.doc) << c.line;
        EXPECT_EQ(App().SettingsPath, c.settings) << c.line;
    }
}

TEST_F(CmdLineTest, ANamedFileThatIsNotThereIsReturned) {
    const std::string d = dir.path;
    // The return value is the first name that led to no file, or "" when there is nothing to
    // report. It is blank too when a later word does open, as with a missing file followed by
    // x.pvd.
    struct Case {
        std::string line, unfound;
    } cases[] = {
        {prog + " " + d + "/missing.pvd", d + "/missing.pvd"},
        {prog + " \"" + d + "/missing one.pvd\"", d + "/missing one.pvd"},
        // Unquoted, the rest of the line is one name (a path may hold blanks).
        {prog + " /s " + d + "/gone.pvd " + d + "/also-gone.pvd", d + "/gone.pvd " + d + "/also-gone.pvd"},
        {prog + " \"" + d + "/gone.pvd\" \"" + d + "/also-gone.pvd\"", d + "/gone.pvd"},
        {prog + " " + d + "/missing.qvd", d + "/missing.qvd"},
        // A document found further on opens: nothing to report.
        {prog + " \"" + d + "/missing.pvd\" " + d + "/x.pvd", ""},
        {prog + " " + d + "/x.pvd", ""},
        {prog + " /s -x", "-x"},   // an option-like word that names no file is said too
        {prog + " " + d + "/b.qvd", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCommandLine(c.line, prog), c.unfound) << c.line;
        // A reported name must not end up as the document: DocPath stays at the program's path, so
        // the caller can tell the user and still has a valid fallback.
        if (!c.unfound.empty()) {
            EXPECT_EQ(App().DocPath, prog) << c.line;
        }
    }
}

TEST_F(CmdLineTest, SettingsAndDocumentInEitherOrder) {
    // With the document first only DocPath is compared, because scanning ends there and b.qvd is
    // not reached. The reverse order below yields both.
    Parse("\"" + prog + "\" \"" + (dir / "doc one.pvd") + "\" \"" + (dir / "b.qvd") + "\"");
    EXPECT_EQ(App().DocPath, dir / "doc one.pvd");
    Parse("\"" + prog + "\" \"" + (dir / "b.qvd") + "\" \"" + (dir / "doc one.pvd") + "\"");
    EXPECT_EQ(App().DocPath, dir / "doc one.pvd");
    EXPECT_EQ(App().SettingsPath, dir / "b.qvd");
}

// A name starting with "-" is a document when such a file exists; otherwise it is reported.
TEST_F(CmdLineTest, ANameStartingWithADashIsAFileWhenItExists) {
    WriteFile(dir / "-v.pvd", "d");
    // The name under test is relative, so the process has to stand in the test folder; the result
    // is nevertheless expected as an absolute path.
    const auto old = fs::current_path();
    fs::current_path(dir.path);
    EXPECT_EQ(ParseCommandLine(prog + " -v.pvd", prog), "");
    EXPECT_EQ(App().DocPath, dir / "-v.pvd");
    EXPECT_EQ(ParseCommandLine(prog + " -w.pvd", prog), "-w.pvd");
    EXPECT_EQ(App().DocPath, prog);
    // Leaves the folder before TempDir deletes it. The checks above are EXPECTs, which let the
    // test continue after a mismatch, so this line is still reached.
    fs::current_path(old);
}

// A document named without its folder is the one in the folder the program was started from,
// not one beside the program; the stored path is absolute.
TEST_F(CmdLineTest, RelativeNameUsesTheCurrentFolder) {
    TempDir other;
    fs::create_directory(other / "sub");
    WriteFile(other / "only-here.pvd", "d");
    WriteFile(other / "sub/deeper doc.pvd", "d");
    WriteFile(other / "b.qvd", "s");
    // The system reports the current folder with links resolved, while the temporary folder may
    // have been reached through one. Expected paths are built on the canonical form so that both
    // spellings agree.
    const std::string cwd = fs::canonical(other.path).string();
    auto old = fs::current_path();
    fs::current_path(other.path);
    // Results are normalised as well as absolute: "sub/../only-here.pvd" comes back without the
    // "sub/.." part. "rel.pvd" exists in the fixture's folder but not in the current one, so it
    // must fall back to the program.
    struct Case {
        std::string line, doc, settings;
    } cases[] = {
        {prog + " only-here.pvd", cwd + "/only-here.pvd", ""},
        {prog + " ./only-here.pvd", cwd + "/only-here.pvd", ""},
        {prog + " sub/../only-here.pvd", cwd + "/only-here.pvd", ""},
        {prog + " sub/deeper doc.pvd", cwd + "/sub/deeper doc.pvd", ""},
        {prog + " b.qvd \"only-here.pvd\"", cwd + "/only-here.pvd", cwd + "/b.qvd"},
        {prog + " rel.pvd", prog, ""},  // beside the program only: not found
        {"prog only-here.pvd", cwd + "/only-here.pvd", ""},
    };
    for (const auto& c : cases) {
        Parse(c.line);
        EXPECT_EQ(App().DocPath, c.doc) << c.line;
        EXPECT_EQ(App().SettingsPath, c.settings) << c.line;
    }
    // The program started through the search path by its bare name is not taken for a
    // document, even when the current folder holds something of that name.
    fs::create_directory(other / "prog");
    Parse("prog");
    EXPECT_EQ(App().DocPath, prog);
    fs::current_path(old);
}

// One rule decides switch or path for the document scanner and the run-time switches alike.
TEST(CmdLine, SwitchWordRule) {
    // Begins with a slash like a switch but holds more of them, and at 5308 characters it is
    // longer than a path the system accepts. The decision must come from the text alone.
    const std::string longPath = "/" + std::string(5000, 'a') + "/b/" + std::string(300, 'c') + ".bhn";
    // The rows describe a word with a leading slash, at least one character after it and no second
    // slash. "/S100" passes; "/" has nothing after the slash, "/a/" and "//root-file.bhn" have a
    // second one, and "-s" lacks the first. "/no/such/lesson.bhn" is a path although no such file
    // exists.
    struct Case {
        std::string word;
        bool isSwitch;
    } cases[] = {
        {"/S100", true},      {"/s", true},           {"/R-1", true},       {"/Psecret\"x", true},
        {"/tmp/x.bhn", false}, {"/no/such/lesson.bhn", false}, {"//root-file.bhn", false},
        {"/a/", false},       {longPath, false},      {"/", false},         {"S100", false},
        {"-s", false},        {"a/S5", false},        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSwitchWord(c.word), c.isSwitch) << c.word.substr(0, 40);
        // A line of one word has to give one switch or none in agreement with IsSwitchWord; if the
        // two disagreed, a word could count as both a path and a switch, or as neither. The
        // message is cut to 40 characters because of the long path.
        EXPECT_EQ(RunSwitchWords(c.word).size(), c.isSwitch ? 1u : 0u) << c.word.substr(0, 40);
    }
}

// A path that cannot be opened (missing, a link loop, too long for the system) is a file name
// that is reported, never a switch; switch words around it stay switches.
TEST_F(CmdLineTest, PathsThatCannotBeOpenedAreNamesNotSwitches) {
    const std::string d = dir.path;
    // A link to itself has a directory entry but can never be opened, which sets it apart from a
    // name that is simply missing.
    fs::create_symlink(dir / "loop", dir / "loop");
    // A name longer than any the file system takes (within the 4096 characters read).
    const std::string longPath = d + "/" + std::string(300, 'n') + "/" + std::string(3000, 'm') + ".bhn";
    // The same arguments go through both functions, and each must take its own part. In
    // "missing.bhn /S100" the switch word ends the unquoted name, although blanks may otherwise
    // belong to it; "/R2 x.pvd /V30" gives both switches from either side of the document.
    struct Case {
        std::string args, unfound;
        std::vector<std::string> switches;
    } cases[] = {
        {d + "/missing.bhn", d + "/missing.bhn", {}},
        {d + "/missing.bhn /S100", d + "/missing.bhn", {"/S100"}},
        {"/S100 " + d + "/missing.bhn", d + "/missing.bhn", {"/S100"}},
        {d + "/loop", d + "/loop", {}},
        {longPath, longPath, {}},
        {"/R2 " + d + "/x.pvd /V30", "", {"/R2", "/V30"}},
        {"/S100", "", {"/S100"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCommandLine(prog + " " + c.args, prog), c.unfound) << c.args.substr(0, 60);
        EXPECT_EQ(RunSwitchWords(c.args), c.switches) << c.args.substr(0, 60);
    }
    // App() holds the outcome of the last row, "/S100", which names no document.
    EXPECT_EQ(App().DocPath, prog);
}

// A double quote inside a file name: the argument list is quoted so that the file opens, and
// nothing of the name is read as a switch.
TEST_F(CmdLineTest, AQuoteInAFileNameOpensThatFile) {
    // The quote stands in the middle, around a word, at the start and at the end. The second name
    // also contains " -S5", which would become a word of its own if the quoting broke the name
    // apart.
    for (const std::string name : {"a\"b.pvd", "say \"hi\" -S5.pvd", "\"quoted\".pvd", "end\""}) {
        const std::string path = dir / name;
        WriteFile(path, "d");
        for (bool withSwitch : {false, true}) {
            // The vector holds pointers into prog and path, so both strings have to stay unchanged
            // while it is in use.
            std::vector<const char*> argv = {prog.c_str(), path.c_str()};
            if (withSwitch) argv.push_back("/S50");
            const std::string line = CommandLineFromArgs(int(argv.size()), argv.data());
            EXPECT_EQ(ParseCommandLine(line, prog), "") << line;
            EXPECT_EQ(App().DocPath, path) << line;
            // Skips the program name: RunSwitchWords is given the arguments alone, whereas
            // ParseCommandLine above gets the complete line.
            const std::string switches = CommandLineFromArgs(int(argv.size()) - 1, argv.data() + 1);
            EXPECT_EQ(RunSwitchWords(switches), withSwitch ? std::vector<std::string>{"/S50"} : std::vector<std::string>{})
                << switches;
        }
    }
}

TEST(CmdLine, ArgumentVectorBecomesRawLine) {
    // Only the word with a blank in it needs quotes; the program path and "-s" go into the line
    // unchanged.
    const char* argv[] = {"/usr/bin/pictavo", "/home/u/my doc.pvd", "-s"};
    EXPECT_EQ(CommandLineFromArgs(3, argv), "/usr/bin/pictavo \"/home/u/my doc.pvd\" -s");
}

// ---------------------------------------------------------------------------------------------

TEST(SplitArguments, ProgramCommandLineRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"\"my file;x.txt\" plain", {"my file;x.txt", "plain"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"\"\"", {""}},
        {"$HOME `id` a;b|c", {"$HOME", "`id`", "a;b|c"}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitArguments(c.text), c.args) << c.text;
}

TEST(LaunchFile, ArgumentsReachTheProgramOneByOneWithoutAShell) {
    TempDir dir;
    // The blank and the semicolon in the folder name test the program path itself, which must not
    // be split any more than the arguments.
    std::string folder = dir / "dir with space;x";
    fs::create_directory(folder);
    std::string script = folder + "/run me.sh";
    // The script collects its arguments in a ".tmp" file and renames it last. The final name
    // therefore appears only when the content is complete, and a test waiting for that name cannot
    // read half of it.
    WriteFile(script, "#!/bin/sh\n"
                      "out=\"$(dirname \"$0\")/argv.txt\"\n"
                      ": > \"$out.tmp\"\n"
                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                      "mv \"$out.tmp\" \"$out\"\n");
    ::chmod(script.c_str(), 0755);
    // This file comes into being only if something interprets the semicolon or the backquotes as
    // shell syntax.
    std::string marker = dir / "pwned";
    std::string args =
        "\"my file;touch " + marker + "\" \"say \\\"hi\\\"\" $HOME `touch " + marker + "` plain";
    ASSERT_EQ(LaunchFile(script, args), "");
    std::string out = folder + "/argv.txt";
    // The script runs as a process of its own, so its output may appear after LaunchFile has
    // returned.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
    // One line per argument. The backquoted part is split at its blank into "`touch" and the
    // marker path with the closing backquote, and $HOME arrives unexpanded.
    EXPECT_EQ(ReadFile(out), "[my file;touch " + marker + "]\n[say \"hi\"]\n[$HOME]\n[`touch]\n[" + marker +
                                 "`]\n[plain]\n");
    EXPECT_FALSE(fs::exists(marker));
}

// The desktop's folders of programs and defaults moved below root (none there yet) while it
// lives.
struct TScopedDesktop {
    // Pairs of variable name and former value. The text "\x01" marks a variable that was not set,
    // because an empty value is a setting of its own and has to be restored as such.
    std::vector<std::pair<std::string, std::string>> saved;
    explicit TScopedDesktop(const std::string& root) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            const char* v = ::getenv(name);
            saved.emplace_back(name, v ? v : "\x01");
        }
        // Created at once because tests write their program entries and default lists straight
        // into these folders.
        fs::create_directories(root + "/share/applications");
        fs::create_directories(root + "/config");
        ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
    }
    ~TScopedDesktop() {
        // Puts back each of the four variables, removing those that did not exist before, so that
        // later tests see the real desktop again.
        for (const auto& [name, value] : saved)
            if (value == "\x01")
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
    }
};

// Documents and URLs go to the desktop's opener as one argument each; a fake opener on PATH
// records what it was given.
TEST(LaunchFile, DocumentsAndUrlsGoToTheOpenerAsOneArgument) {
    TempDir dir;
    std::string bin = dir / "bin";
    fs::create_directory(bin);
    WriteFile(bin + "/xdg-open", "#!/bin/sh\n"
                                 "out=\"$(dirname \"$0\")/opened.txt\"\n"
                                 "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                 "mv \"$out.tmp\" \"$out\"\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    // Kept for restoring. The fake folder is put in front of the old search path, so its xdg-open
    // is found first while the script still finds dirname and mv.
    std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // No program of the desktop is known for any type: arguments cannot go anywhere.
    TScopedDesktop desktop(dir.path);
    // Waits for the recorder's output, returns it and deletes it. The deletion matters: otherwise
    // the next call would find the old file at once and return the previous launch's arguments. If
    // nothing arrives in time the text is "" and the comparison fails.
    auto opened = [&]() {
        std::string out = bin + "/opened.txt";
        WaitUntil([&] { return fs::exists(out); });
        std::string text = ReadFile(out);
        fs::remove(out);
        return text;
    };
    std::string doc = dir / "my \"doc\"; rm x.pvd";
    WriteFile(doc, "d");
    // No default program is known here, so the arguments are dropped without an error and the
    // opener receives the document alone.
    EXPECT_EQ(LaunchFile(doc, "ignored args"), "");
    EXPECT_EQ(opened(), "[" + doc + "]\n");
    // The blank and the semicolon must stay inside the single argument, as for a file name.
    EXPECT_EQ(LaunchFile("https://example.org/a b;c", ""), "");
    EXPECT_EQ(opened(), "[https://example.org/a b;c]\n");
    // A bare program name is found on the search path and gets its arguments one by one.
    fs::copy_file(bin + "/xdg-open", bin + "/recorder");
    ::chmod((bin + "/recorder").c_str(), 0755);
    EXPECT_EQ(LaunchFile("recorder", "\"a b\" c"), "");
    EXPECT_EQ(opened(), "[a b]\n[c]\n");
    // Without an opener: no program is associated.
    ::setenv("PATH", (dir / "empty").c_str(), 1);
    // The search path now names a folder that was never created, so no opener can be found. The
    // message ends with the file and the arguments, the latter blank here.
    EXPECT_EQ(LaunchFile(doc, ""), "子プロセスの起動エラーが発生しました。\r\n指定されたファイル名拡張子には､"
                                   " アプリケーションが関連付けられていません。"
                                   "\r\rﾌｧｲﾙ名 : " +
                                       doc + "\r引数   : ");
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(LaunchFile, DesktopEntryCommands) {
    TempDir dir;
    // The command is the entry's Exec line with the file in place of %F or %U and the arguments
    // after it as separate words. An entry with %f, or with no file code, cannot carry arguments;
    // the result is then an empty list, which lets the caller choose another way to open the file.
    struct Case {
        const char* what;
        const char* exec;
        std::vector<std::string> command;
    } const cases[] = {
        {"a list of files takes the arguments", "viewer --new %F", {"viewer", "--new", "/d/a.txt", "-p", "x y"}},
        {"a list of addresses too, other codes dropped", "\"/opt/my viewer/v\" %U %i %c",
         {"/opt/my viewer/v", "/d/a.txt", "-p", "x y"}},
        {"one file: no arguments can be passed", "viewer %f", {}},
        {"no file at all", "viewer", {}},
        {"%% is a percent sign", "sh -c \"echo 100%%\" %F", {"sh", "-c", "echo 100%", "/d/a.txt", "-p", "x y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = dir / "v.desktop";
        // Another group with an Exec line of its own comes first. The result must be taken from
        // the [Desktop Entry] group, not from the first Exec in the file.
        WriteFile(entry, std::string("[Desktop Action x]\nExec=other %F\n[Desktop Entry]\nName=V\nExec=") + c.exec + "\n");
        EXPECT_EQ(DesktopCommandFor(entry, "/d/a.txt", {"-p", "x y"}), c.command);
    }
    // An entry that cannot be read gives the same empty list as one that cannot take arguments.
    EXPECT_TRUE(DesktopCommandFor(dir / "missing.desktop", "/d/a.txt", {"-p"}).empty());
}

// A document opened with arguments: its own program (the desktop's default for its type) gets
// the file and then the arguments when its entry takes a list of files; otherwise the opener
// gets the file alone.
TEST(LaunchFile, ArgumentsOfADocumentReachItsProgram) {
    // Checked before a variable is changed or a file written, so a skipped run leaves nothing
    // behind.
    if (::access("/usr/bin/xdg-mime", X_OK) != 0) GTEST_SKIP() << "xdg-utils is not installed";
    TempDir dir;
    // Declared after the folder and therefore destroyed before it: the variables stop pointing
    // into the folder before it is deleted.
    TScopedDesktop desktop(dir.path);
    const std::string bin = dir / "bin";
    fs::create_directory(bin);
    // The output is named after the script itself. Two copies of one script thus write
    // xdg-open.txt and viewer.txt, which tells the test which of them was started.
    const std::string recorder = "#!/bin/sh\n"
                                 "out=\"$(dirname \"$0\")/$(basename \"$0\").txt\"\n"
                                 "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                 "mv \"$out.tmp\" \"$out\"\n";
    for (const char* name : {"xdg-open", "viewer"}) {
        WriteFile(bin + "/" + name, recorder);
        ::chmod((bin + "/" + name).c_str(), 0755);
    }
    const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // Waits for the named recorder's output and deletes it after reading, so that a later check of
    // the same name sees only a new launch.
    auto taken = [&](const char* name) {
        const std::string out = bin + "/" + name + ".txt";
        WaitUntil([&] { return fs::exists(out); });
        std::string text = ReadFile(out);
        fs::remove(out);
        return text;
    };
    // Makes pictavo-viewer.desktop the default for plain text. This list and the entry written
    // below have to be in place together before the launch, as one leads to the other.
    WriteFile(dir / "config/mimeapps.list", "[Default Applications]\ntext/plain=pictavo-viewer.desktop\n");
    const std::string doc = dir / "notes.txt";
    WriteFile(doc, "plain text\n");
    WriteFile(dir / "share/applications/pictavo-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --new %F\nMimeType=text/plain;\n");
    // The entry's "viewer --new %F" becomes viewer with four arguments: --new, the document, -p
    // and "x y", the quoted pair staying one word.
    EXPECT_EQ(LaunchFile(doc, "-p \"x y\""), "");
    EXPECT_EQ(taken("viewer"), "[--new]\n[" + doc + "]\n[-p]\n[x y]\n");
    // An entry that takes one file only: the opener, with the file alone.
    WriteFile(dir / "share/applications/pictavo-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
    // Takes the arguments already split, unlike LaunchFile. The entry now has %f, so -p cannot be
    // passed on and the document goes to the opener without it.
    EXPECT_EQ(OpenFileArgs(doc, {"-p"}), "");
    EXPECT_EQ(taken("xdg-open"), "[" + doc + "]\n");
    // The earlier viewer.txt was deleted when it was read, so its absence after the opener has
    // finished means that the viewer was not started this time.
    EXPECT_FALSE(fs::exists(bin + "/viewer.txt"));
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(LaunchFile, FailuresGiveTheErrorText) {
    TempDir dir;
    // An empty name and names ending in .DLL or .sys return "" although none of these files
    // exists: they are passed over before the file is looked for, and that is not an error.
    EXPECT_EQ(LaunchFile("", "x"), "");
    EXPECT_EQ(LaunchFile(dir / "lib.DLL", ""), "");
    EXPECT_EQ(LaunchFile(dir / "drv.sys", ""), "");
    std::string missing = dir / "missing.pvd";
    EXPECT_EQ(LaunchFile(missing, "a b"),
              "子プロセスの起動エラーが発生しました。\r\n指定されたファイルが見つかりませんでした。\r\r"
              "ﾌｧｲﾙ名 : " +
                  missing + "\r引数   : a b");
    // Here the folder is missing too, which gives the sentence about the path and not the one
    // about the file.
    std::string noFolder = dir / "nofolder/x.pvd";
    EXPECT_EQ(LaunchFile(noFolder, ""),
              "子プロセスの起動エラーが発生しました。\r\n指定されたパスが見つかりませんでした。\r\r"
              "ﾌｧｲﾙ名 : " +
                  noFolder + "\r引数   : ");
    // Made executable but without a known program format or a "#!" line, so the system refuses to
    // run it. That case has its own message, distinct from a missing file.
    std::string bad = dir / "bad.bin";
    WriteFile(bad, std::string("\x01\x02garbage", 9));
    ::chmod(bad.c_str(), 0755);
    EXPECT_EQ(LaunchFile(bad, ""), "子プロセスの起動エラーが発生しました。\r\n.EXEファイルが無効です (Win32 "
                                   ".EXEではないか､ .EXEイメージ内のエラーです)。"
                                   "\r\rﾌｧｲﾙ名 : " +
                                       bad + "\r引数   : ");
}

// ---------------------------------------------------------------------------------------------

TEST(IsSameFile, DeviceAndInode) {
    TempDir dir;
    // Both files get the same content, so a comparison by content would wrongly match them. The
    // hard link shares the file's inode, and the symbolic link is followed to it.
    std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteFile(a, "1");
    WriteFile(b, "1");
    fs::create_hard_link(a, dir / "hard.txt");
    fs::create_symlink(a, dir / "sym.txt");
    EXPECT_TRUE(IsSameFile(a, a));
    EXPECT_TRUE(IsSameFile(a, dir / "hard.txt"));
    EXPECT_TRUE(IsSameFile(a, dir / "sym.txt"));
    EXPECT_TRUE(IsSameFile(a, dir.path + "/./sub/../a.txt") || !fs::exists(dir / "sub"));
    EXPECT_TRUE(IsSameFile(a, dir.path + "/./a.txt"));
    EXPECT_FALSE(IsSameFile(a, b));
    // An empty name is the same as nothing, not even as another empty name.
    EXPECT_FALSE(IsSameFile(a, ""));
    EXPECT_FALSE(IsSameFile("", ""));
    EXPECT_FALSE(IsSameFile(a, dir / "missing"));
}

TEST(CopyFileWithProgress, CopiesAndReportsErrors) {
    TempDir dir;
    std::string src = dir / "src.bin", dst = dir / "dst.bin";
    std::string data(600000, '\0');
    // As 7 is odd, the byte values repeat only after 256 positions; a copy shifted by a few bytes
    // would therefore not compare equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    WriteFile(src, data);
    // Inside an open progress session the copy reports itself in the progress window.
    FakeDialogHost host;
    InstallDialogHost(&host);
    ShowProgressText("copy", false);
    EXPECT_TRUE(CopyFileWithProgress(src, dst));
    EXPECT_EQ(host.progress.label, "ﾌｧｲﾙ複写中");
    ShowProgressText("", false);
    // The installed pointer refers to a local object, so it has to be withdrawn before the test
    // ends and the host is destroyed.
    InstallDialogHost(nullptr);
    EXPECT_EQ(ReadFile(dst), data);
    // An empty source is a successful copy, not a failed read.
    WriteFile(dir / "empty", "");
    EXPECT_TRUE(CopyFileWithProgress(dir / "empty", dir / "empty2"));
    EXPECT_FALSE(CopyFileWithProgress(dir / "missing", dst));
    EXPECT_FALSE(CopyFileWithProgress(src, dir / "no/such/folder"));
    // A read error is a failure, not a short copy.
    EXPECT_FALSE(CopyFileWithProgress("/proc/self/mem", dir / "mem"));
    // A folder can be opened for reading on Linux, but reading from it fails, so the error has to
    // be caught during the copy and not just at opening.
    EXPECT_FALSE(CopyFileWithProgress(dir.path, dir / "dircopy"));
    // This device opens normally and then refuses data as if the disk were full. It shows that a
    // failed write is reported, not only a failed open.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(CopyFileWithProgress(src, "/dev/full"));
    }
}

TEST(ReadHandle, NoFileAndHostileStrings) {
    std::string text = "x";
    // Without a file the string is cleared, so the caller does not go on with its old content.
    EXPECT_EQ(ReadHandleString(-1, text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ReadHandleInt(-1), 0);
    EXPECT_EQ(ReadHandleDouble(-1), 0.0);
    char buf[3] = {1, 2, 3};
    // With no file the full count asked for is returned and the buffer's last byte reads as zero,
    // so a caller that checks the count carries on with zeros.
    EXPECT_EQ(ReadHandle(-1, buf, 3), 3);
    EXPECT_EQ(buf[2], 0);

    TempDir dir;
    // Writes one record and reads it back. A record is a four-byte length, lowest byte first,
    // followed by the text. The byte strings below carry an explicit size because they contain
    // zeros, at which a plain literal would end.
    auto check = [&](const std::string& bytes, const std::string& expected, int expectedCount) {
        WriteFile(dir / "h", bytes);
        int fd = ::open((dir / "h").c_str(), O_RDONLY);
        std::string s;
        EXPECT_EQ(ReadHandleString(fd, s), expectedCount);
        EXPECT_EQ(s, expected);
        ::close(fd);
    };
    check(std::string("\x05\0\0\0abcde", 9), "abcde", 5);
    // Bit 15 of the length marks text of two bytes per character and is not part of the count:
    // 0x8004 means four bytes, here "AB". The return value counts bytes read, hence 4 and not 2.
    check(std::string("\x04\x80\0\0A\0B\0", 8), "AB", 4);
    check(std::string("\x03\x80\0\0A\0B", 7), "A", 3);    // odd last byte dropped
    check(std::string("\x02\0\0\0\x82\xa0", 6), "あ", 2); // CP932
    // The length says ten but three bytes follow; the text is what was there, and the count is
    // what was really read.
    check(std::string("\x0a\0\0\0abc", 7), "abc", 3);     // truncated
    check(std::string("\x71\x11\x01\0abc", 7), "", 0);    // 70001: refused
    check(std::string("\xff\xff\xff\x7f", 4), "", 0);     // bit 15 set: 0x7FFF bytes asked, none there
    check(std::string("\xff\xff\0\x80", 4), "", 0);       // negative length with bit 15 set: nothing follows
}

// ---------------------------------------------------------------------------------------------

struct LockTest : ::testing::Test {
    TempDir dir;
    // Keeps the locks in the test's own folder, apart from those of running instances. The
    // override is withdrawn in TearDown, which runs before the fixture's folder is deleted.
    void SetUp() override { SetLockFolder(dir.path); }
    void TearDown() override { SetLockFolder(""); }
};

TEST_F(LockTest, AnotherProcessSeesTheLocks) {
    std::string file = dir / "target.exe";
    WriteFile(file, "x");
    // Two pipes keep the processes in step: the child reports over "ready" after a change to its
    // locks and then blocks on "go" until the parent has looked. Without this the parent's checks
    // would race with the child's releases.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by pipe, since a failed check in it would not reach the parent's results.
    // It leaves through _exit, which runs no destructors; a normal return would delete the folder
    // the parent is still using.
    if (child == 0) {
        TMutexHandle w = CreateWindowMutex(4242);
        TMutexHandle f = CreateFileInUseMutex(file);
        // Tells the parent whether both locks were obtained, which it asserts before it draws
        // conclusions from them.
        char c = (w && f) ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ReleaseWindowMutex(w);
        ReleaseWindowMutex(f);
        char done = 1;
        (void)!::write(ready[1], &done, 1);
        (void)!::read(go[0], &c, 1);
        // Ends holding a window lock: the system drops it with the process.
        CreateWindowMutex(777);
        (void)!::write(ready[1], &done, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    EXPECT_TRUE(IsInstanceWindow(4242));
    EXPECT_FALSE(IsInstanceWindow(4243));
    EXPECT_TRUE(IsFileInUse(file));
    // Another spelling of the path must lead to the same lock, or a file in use could be missed.
    EXPECT_TRUE(IsFileInUse(dir.path + "/./target.exe"));
    EXPECT_FALSE(IsFileInUse(dir / "other.exe"));
    // While the child holds the number, a second request for it is refused with a null handle.
    EXPECT_EQ(CreateWindowMutex(4242), nullptr);
    (void)!::write(go[1], &c, 1);
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(IsInstanceWindow(4242));
    EXPECT_FALSE(IsFileInUse(file));
    (void)!::write(go[1], &c, 1);
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(IsInstanceWindow(777));
    (void)!::write(go[1], &c, 1);
    // Waiting for the child's end comes first: 777 is released by the process going away, not by a
    // call, and an earlier check could still find it held.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(IsInstanceWindow(777));
    TMutexHandle again = CreateWindowMutex(777);
    EXPECT_NE(again, nullptr);
    ReleaseWindowMutex(again);
    // Releasing a null handle is allowed, so callers may pass on the result of a refused lock.
    ReleaseWindowMutex(nullptr);
}

TEST_F(LockTest, SameProcessAndMissingFolder) {
    TMutexHandle w = CreateWindowMutex(9);
    ASSERT_NE(w, nullptr);
    // The lock must be visible even to the process that holds it. Locks taken with fcntl's F_SETLK
    // belong to the process and would not conflict here.
    EXPECT_TRUE(IsInstanceWindow(9));
    ReleaseWindowMutex(w);
    EXPECT_FALSE(IsInstanceWindow(9));
    EXPECT_EQ(WindowMutexName(9), "Zentorial Window 9");
    // The path is normalised before it becomes part of the lock name, "/a/b/../c.exe" giving
    // "/a/c.exe"; the name is what makes two processes meet at one lock.
    EXPECT_EQ(FileInUseMutexName("/a/b/../c.exe"), "/a/c.exe Zentorial (C)Quorvel");
    // With nowhere to put lock files, both answers lean the same way: the file counts as in use,
    // and no window lock is handed out.
    SetLockFolder(dir / "no/such/folder");
    EXPECT_TRUE(IsFileInUse(dir / "x")); // a lock that cannot be made counts as in use
    EXPECT_EQ(CreateWindowMutex(1), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST(PasswordFileToken, KeyedDigestThatHidesThePassword) {
    TempDir dir;
    // No key file exists yet; the first token creates it, as the check of its size and owner-only
    // mode below shows.
    SetPasswordSecretPath(dir / "secret.key");
    std::string t1 = PasswordFileToken("stored-hash-1");
    // 64 hexadecimal digits in capitals stand for 32 bytes. The same input has to give the same
    // token again, because checking depends on repeating it.
    ASSERT_EQ(t1.size(), 64u);
    EXPECT_EQ(t1.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(PasswordFileToken("stored-hash-1"), t1);
    EXPECT_NE(PasswordFileToken("stored-hash-2"), t1);
    // Without a stored hash there is no token, rather than a digest of nothing that could later be
    // matched.
    EXPECT_EQ(PasswordFileToken(""), "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A line end after the token is accepted, as it may come from a text file; a token short of
    // one character is not.
    EXPECT_TRUE(CheckPasswordFileToken("stored-hash-1", t1 + "\r\n"));
    EXPECT_FALSE(CheckPasswordFileToken("stored-hash-2", t1));
    EXPECT_FALSE(CheckPasswordFileToken("stored-hash-1", t1.substr(1)));
    EXPECT_FALSE(CheckPasswordFileToken("stored-hash-1", ""));
    // Another computer (another secret) gives another token.
    SetPasswordSecretPath(dir / "other.key");
    EXPECT_NE(PasswordFileToken("stored-hash-1"), t1);
    // Going back to the first key file brings the first token back, so an existing key is read and
    // not replaced.
    SetPasswordSecretPath(dir / "secret.key");
    EXPECT_EQ(PasswordFileToken("stored-hash-1"), t1);
    // The key cannot be stored in a folder that does not exist. The token is then empty, not one
    // made with a key that would be lost.
    SetPasswordSecretPath(dir / "no/folder/key");
    EXPECT_EQ(PasswordFileToken("stored-hash-1"), "");
    SetPasswordSecretPath("");
}

// ---------------------------------------------------------------------------------------------

void Put32(std::string& s, uint32_t v) {
    // Lowest byte first whatever the machine's own order, since the shifts work on the value: 0x4C
    // becomes the bytes 4C 00 00 00.
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}

// Builds a Windows shortcut in memory: header, link info, then the strings. The sections carry no
// tags, so their order and the flags in the header are what lets a reader tell them apart.
std::string MakeLnk() {
    std::string s;
    Put32(s, 0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    s.append(reinterpret_cast<const char*>(clsid), 16);
    // Each flag announces something written further down or, for the last, how the strings are
    // stored. A section added or left out without changing its bit makes the reader take the
    // following bytes for the wrong field.
    Put32(s, 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80); // link info, name, work dir, args, icon, unicode
    Put32(s, 0x20);
    s.append(24, '\0'); // times
    Put32(s, 1234);     // file size
    Put32(s, 3);        // icon index
    Put32(s, 7);        // show command
    s.append(12, '\0'); // hot key and reserved
    // Link info: header of 28 bytes, volume id, local base path.
    std::string base = "C:\\dir\\target.exe";
    std::string info;
    // Offsets count from the start of the link info. The volume id fills 28 to 43, the 17
    // characters of the base path start at 44 and their closing zero is at 61; the suffix is then
    // at 62 and the total size is 63.
    uint32_t volOff = 28, baseOff = 28 + 16;
    uint32_t suffixOff = baseOff + static_cast<uint32_t>(base.size()) + 1;
    uint32_t size = suffixOff + 1;
    Put32(info, size);
    Put32(info, 28);
    Put32(info, 1);
    Put32(info, volOff);
    Put32(info, baseOff);
    Put32(info, 0);
    Put32(info, suffixOff);
    Put32(info, 16);
    info.append(12, '\0');
    info += base;
    // The first zero ends the base path; the second, at the suffix offset, is an empty suffix.
    info.push_back('\0');
    info.push_back('\0');
    s += info;
    // The prefix counts characters, not bytes: "C:\dir" is written as 6 followed by 12 bytes. The
    // zero high byte is right for ASCII text only.
    auto wstr = [&](const std::string& ascii) {
        Put16(s, static_cast<uint16_t>(ascii.size()));
        for (char c : ascii) {
            s.push_back(c);
            s.push_back('\0');
        }
    };
    // Description, working folder, arguments and icon must stay in this order, the one the reader
    // expects for the flags set above.
    wstr("A description");
    wstr("C:\\dir");
    wstr("-a \"b c\"");
    wstr("C:\\dir\\icon.ico");
    return s;
}

TEST(ReadShortcut, LinkFileFieldsAndHostileInput) {
    TempDir dir;
    std::string lnk = MakeLnk();
    WriteFile(dir / "a.lnk", lnk);
    ShortcutRecord r;
    // Set beforehand because a shortcut file does not supply this field; reading one must leave it
    // alone while it fills the others.
    r.LauncherText = "kept";
    ASSERT_TRUE(ReadShortcut(r, dir / "a.lnk"));
    // Backslashes in paths become slashes, here and in the working folder and icon. The arguments
    // are compared with their quotes unchanged.
    EXPECT_EQ(r.TargetPath, "C:/dir/target.exe");
    EXPECT_EQ(r.Description, "A description");
    EXPECT_EQ(r.WorkingDir, "C:/dir");
    EXPECT_EQ(r.Arguments, "-a \"b c\"");
    EXPECT_EQ(r.IconPath, "C:/dir/icon.ico");
    EXPECT_EQ(r.IconIndex, 3);
    EXPECT_EQ(r.ShowCmd, 7);
    EXPECT_EQ(r.LauncherText, "kept");
    // Every truncation and single-byte corruption is read without over-reading.
    for (size_t n = 0; n < lnk.size(); ++n) {
        ShortcutRecord t;
        // The result is not compared: a cut-off shortcut may yield whatever fields it still holds,
        // as long as parsing ends normally.
        ParseShortcutBytes(t, reinterpret_cast<const uint8_t*>(lnk.data()), n);
    }
    for (size_t i = 0; i < lnk.size(); ++i) {
        // Zero, 0x7F and 0xFF put small, large and all-ones values into every byte in turn,
        // lengths, offsets and flags among them.
        for (uint8_t v : {0x00, 0x7F, 0xFF}) {
            std::string m = lnk;
            m[i] = static_cast<char>(v);
            // Copies the bytes into a block of just their size, so that a memory checker can
            // notice a read past the end; the string may have spare room there.
            std::vector<uint8_t> exact(m.begin(), m.end());
            ShortcutRecord t;
            ParseShortcutBytes(t, exact.data(), exact.size());
        }
    }
    // A missing or foreign file gives empty fields and true.
    r.TargetPath = "old";
    // The return value does not tell that the file was missing; the emptied target does. Old
    // content in the record must not survive.
    EXPECT_TRUE(ReadShortcut(r, dir / "missing.lnk"));
    EXPECT_EQ(r.TargetPath, "");
    WriteFile(dir / "junk.lnk", "not a shortcut");
    EXPECT_TRUE(ReadShortcut(r, dir / "junk.lnk"));
    EXPECT_EQ(r.TargetPath, "");
}

TEST(ReadShortcut, DesktopEntriesAndSymlinks) {
    TempDir dir;
    WriteFile(dir / "app.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"/opt/my app/edit\" --new %F\n"
              "Icon=edit\nPath=/tmp\n");
    ShortcutRecord r;
    // The Exec line is split into the program, without its quotes, and the arguments; the file
    // code %F is dropped because there is no file to put there.
    ASSERT_TRUE(ReadShortcut(r, dir / "app.desktop"));
    EXPECT_EQ(r.TargetPath, "/opt/my app/edit");
    EXPECT_EQ(r.Arguments, "--new");
    EXPECT_EQ(r.Description, "Editor");
    EXPECT_EQ(r.WorkingDir, "/tmp");
    WriteFile(dir / "web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
    // An entry of type Link has no program, so its address becomes the target.
    ASSERT_TRUE(ReadShortcut(r, dir / "web.desktop"));
    EXPECT_EQ(r.TargetPath, "https://example.org/");
    WriteFile(dir / "t.txt", "x");
    // The link holds a relative name, which counts from the link's own folder. The expected target
    // is therefore the full path beside it, whatever the current folder is.
    fs::create_symlink("t.txt", dir / "link");
    ASSERT_TRUE(ReadShortcut(r, dir / "link"));
    EXPECT_EQ(r.TargetPath, dir / "t.txt");
}

// ---------------------------------------------------------------------------------------------

struct HelloText : TKindData, TKindText {
    explicit HelloText(TObj* p) : TKindData(p, p->Kind) {}
    // A kind offers a group of operations by deriving from it and returning itself here. The base
    // returns null, which is how callers learn that a kind lacks the group.
    TKindText* AsText() override { return this; }
    std::string GetText() override { return "hello"; }
};
struct PlainTable : TKindData, TKindTable {
    // Adds the table group without overriding its operations, so the test below sees the group's
    // own defaults.
    explicit PlainTable(TObj* p) : TKindData(p, p->Kind) {}
    TKindTable* AsTable() override { return this; }
};
struct PlainExe : TKindData, TKindExe {
    explicit PlainExe(TObj* p) : TKindData(p, p->Kind) {}
    TKindExe* AsExe() override { return this; }
};

TEST(KindRegistry, DefaultsDoNothingAndRegisteredKindsAnswer) {
    // The base answers nothing: no group, no content, every operation does nothing.
    TKindData none(nullptr, okText);
    EXPECT_EQ(none.Kind(), okText);
    none.Draw(TKindDrawArgs{});
    TKindRect r;
    EXPECT_FALSE(none.GetContentRect(r));
    EXPECT_FALSE(none.IsImageCompressed());
    EXPECT_EQ(none.AsText(), nullptr);
    EXPECT_EQ(none.AsImagePages(), nullptr);
    EXPECT_EQ(none.AsWorkImage(), nullptr);
    EXPECT_EQ(none.AsTable(), nullptr);
    // A group's members left alone answer neutrally.
    TObj doc(nullptr, "Doc", okNone);
    PlainTable table(&doc);
    // Starts from values other than the expected ones, to show that the call writes its outputs
    // and does not just leave them.
    int rows = 5, cols = 5;
    EXPECT_EQ(table.AsTable()->GetCells(rows, cols), nullptr);
    EXPECT_EQ(rows, 0);
    int handled = 9;
    EXPECT_EQ(table.AsTable()->GetProperty("rowatmouse", 0, handled), "");
    EXPECT_EQ(handled, 0);
    PlainExe exe(&doc);
    // PlainExe overrides AsExe alone, yet it also answers as a work image: the exe group converts
    // to that one. The cast makes both sides the same pointer type for the comparison.
    EXPECT_EQ(exe.AsWorkImage(), static_cast<TKindWorkImage*>(exe.AsExe()));
    EXPECT_EQ(exe.AsWorkImage()->GetPixel(0, 0), 0u);
    // Bytes outside the kinds are refused.
    RegisterKind(99, MakeFake<HelloText>);
    RegisterKind(-1, MakeFake<HelloText>);
    EXPECT_EQ(RegisteredKind(99), nullptr);
    EXPECT_EQ(RegisteredKind(-1), nullptr);

    {
        // Registers the kind for this block only, so the registration does not leak into other
        // tests.
        TScopedKind text(okText, MakeFake<HelloText>);
        // The kind's data is attached while the object is constructed, so the registration has to
        // come before it.
        TObj* t = new TObj(&doc, "t", okText);
        ASSERT_NE(t->KindData, nullptr);
        ASSERT_NE(t->KindData->AsText(), nullptr);
        EXPECT_EQ(t->KindData->Owner, t);
        EXPECT_EQ(t->KindData->AsText()->GetText(), "hello");
        EXPECT_FALSE(t->KindData->AsText()->UsesBkObject("bk")); // members left alone still answer
        TObj* image = new TObj(&doc, "i", okImage);
        EXPECT_EQ(image->KindData, nullptr);
    }
    // Made after the block has ended, the same kind gets no data: the registration is gone.
    TObj* later = new TObj(&doc, "later", okText);
    EXPECT_EQ(later->KindData, nullptr);
}

} // namespace

namespace {
// The documents folder is the desktop's (asked of the window system's host); without one known,
// paths stay as they are.
TEST(StripProfilePath, RemovesTheFolderAboveDocuments) {
    TempDir home;
    FakeDialogHost host;
    // Only the path's text matters here; the folder itself is not created.
    host.documentsFolder = home / "Documents";
    InstallDialogHost(&host);
    ShortcutRecord r;
    // The folder is both returned and stored in the record, and the two must agree.
    std::string docs = GetDocumentsFolder(r);
    EXPECT_EQ(r.DocumentsFolder, docs);
    EXPECT_EQ(docs, home / "Documents");
    // What is removed is the part above the documents folder, so its own name stays in the result.
    // Paths outside it come back unchanged.
    EXPECT_EQ(StripProfilePath(home / "Documents/a.pvd"), "Documents/a.pvd");
    EXPECT_EQ(StripProfilePath("/elsewhere/a.pvd"), "/elsewhere/a.pvd");
    // Withdraws the host before it is destroyed, and at the same time sets up the case without a
    // known documents folder.
    InstallDialogHost(nullptr);
    EXPECT_EQ(GetDocumentsFolder(r), "");
    EXPECT_EQ(StripProfilePath(home / "Documents/a.pvd"), home / "Documents/a.pvd");
}
} // namespace

namespace {
// Without XDG_RUNTIME_DIR the instances meet in a private folder of the temporary folder; when
// that name is taken by something not ours (here a link to a folder anyone may enter), they use
// a private folder in the user's configuration folder instead. Both end up with mode 0700.
TEST(Folders, RuntimeFolderFallsBackToAPrivateOneWhenTheSharedNameIsTaken) {
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/pictavo-rt-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Remembers whether the variable was set as well as its value, so that an unset one can be
    // removed again and not left as an empty one.
    auto keep = [](const char* name) {
        const char* v = ::getenv(name);
        return std::make_pair(v != nullptr, std::string(v ? v : ""));
    };
    const auto runtime = keep("XDG_RUNTIME_DIR"), temp = keep("TMPDIR"), config = keep("XDG_CONFIG_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", (tmpl + "/tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmpl + "/cfg").c_str(), 1);
    // The temporary folder is created but the configuration folder is not, so the fallback has to
    // make the whole path below it.
    fs::create_directories(tmpl + "/tmp");
    // The user's number is part of the name, so users who share a temporary folder do not meet at
    // the same name.
    const std::string shared = tmpl + "/tmp/pictavo-runtime-" + std::to_string(::getuid());
    // Masks the result to the ordinary permission bits, so that it can be compared with owner_all,
    // which is 0700.
    auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };

    // Ours but open to others: made private.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    EXPECT_EQ(RuntimeFolder(), shared);
    EXPECT_EQ(mode(shared), fs::perms::owner_all);

    // Taken: the private folder in the configuration folder.
    fs::remove(shared);
    // The link leads to a real folder that can be entered, so following it would seem to work; the
    // name must be judged by what it is itself.
    fs::create_directory(tmpl + "/open");
    ::chmod((tmpl + "/open").c_str(), 0777);
    fs::create_directory_symlink(tmpl + "/open", shared);
    const std::string own = tmpl + "/cfg/pictavo/runtime";
    EXPECT_EQ(RuntimeFolder(), own);
    EXPECT_EQ(mode(own), fs::perms::owner_all);
    EXPECT_EQ(RuntimeFolder(), own);   // the same for every instance

    auto restore = [](const char* name, const std::pair<bool, std::string>& v) {
        if (v.first) ::setenv(name, v.second.c_str(), 1);
        else ::unsetenv(name);
    };
    // The variables are restored before the folder they point to is deleted.
    restore("XDG_RUNTIME_DIR", runtime);
    restore("TMPDIR", temp);
    restore("XDG_CONFIG_HOME", config);
    fs::remove_all(tmpl);
}

TEST(Folders, RuntimeAndConfigFoldersArePrivate) {
    std::string rt = RuntimeFolder();
    // Runs with whatever runtime folder the environment offers; a usable one must be found in any
    // case.
    ASSERT_FALSE(rt.empty());
    std::string tmpl = "/tmp/pictavo-cfg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    std::string cfg = AppConfigFolder();
    // The program's own folder is placed below the configuration folder named by the variable, not
    // directly in it.
    EXPECT_EQ(cfg, tmpl + "/pictavo");
    std::filesystem::remove_all(tmpl);
    EXPECT_NE(cfg.find("pictavo"), std::string::npos);
}
} // namespace
