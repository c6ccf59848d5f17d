// Entry, run-time switches, header words and the start-up sequence.
#include <QFileDialog>
#include <QLabel>
#include <QTranslator>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/SaveExeFile.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageObjData.h"
#include "shell/BoardHooks.h"
#include "shell/ImportFile.h"
#include "tests/shell/ShellFixture.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/HangLimit.h"

using namespace shelltest;

namespace {

// The board's settings as the start-up asks them.
struct FakeBoardSettings : TBoardHooks {
    int boardW = 0, boardH = 0;
    bool hasBoard = false;
    int applyBoardSettings = 0, takeDocSettings = 0;
    bool GetBoardSize(int& w, int& h) override {
        w = boardW, h = boardH;
        return hasBoard;
    }
    void SetBoardSize(int w, int h) override { boardW = w, boardH = h; }
    void ApplyBoardSettings() override { ++applyBoardSettings; }
    void TakeDocumentSettings() override { ++takeDocSettings; }
};

// The run-time password dialog: the captions it was shown with and its answer.
std::vector<std::string> gPasswordCaptions;
bool gPasswordAnswer = false;
bool FakePasswordDialog(const std::string& caption, TPFile*, const std::string&) {
    gPasswordCaptions.push_back(caption);
    return gPasswordAnswer;
}

class StartupTest : public ShellTest {
  protected:
    ImageKindInstalled imageKind; // a new board is a picture part
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallBoardHooks(&board);
        gPasswordCaptions.clear();
        gPasswordAnswer = false;
        SetPasswordDialog(&FakePasswordDialog);
    }
    void TearDown() override {
        ShellTest::TearDown();
        InstallDialogHost(nullptr);
        InstallBoardHooks(nullptr);
        SetPasswordDialog(nullptr);
    }
    // A program file at path that carries the document (deleted), made from a plain program
    // file; it becomes the running program.
    void RunProgramCarrying(TObj* doc, const std::string& path) {
        const std::string plain = ProcessFolder() + "/plain-pictavo";
        {
            std::ofstream out(plain, std::ios::binary);
            out << "\x7F"
                   "ELF";
            for (int i = 0; i < 16336; ++i)
                out.put(char(i * 7));
        }
        fs::permissions(plain, fs::perms::owner_all);
        SetRunningProgramPath(plain);
        ASSERT_EQ(SavePartOrExe(doc, path, false, 0, 0), 0);
        fs::permissions(path, fs::perms::owner_all);
        SetRunningProgramPath(path);
        delete doc;
    }
    FakeDialogHost dialogs;
    FakeBoardSettings board;
};

// ---- screen-saver switches ----

TEST_F(StartupTest, ScreenSaverSwitches) {
    struct Case {
        const char* line;
        int result;
        bool message;
    } cases[] = {
        {"/opt/pictavo.scr", 1, true}, // no switch: the settings message
        {"/opt/pictavo.scr /c", 1, true},
        {"/opt/pictavo.SCR /C:1234", 1, true},
        {"/opt/pictavo.scr -c", 1, true}, // "-" when there is no "/"
        {"/opt/pictavo.scr /s", 0, false},
        {"/opt/pictavo.Scr /p 4711", 0, false}, // preview with a window number starts
        {"/opt/pictavo.scr /A", 0, false},
        {"/opt/pictavo.scr /l", 0, false},
        {"/opt/pictavo.scr /x", 1, false}, // any other letter ends silently
        {"/opt/pictavo.scr /", 1, false},
        {"/opt/pictavo doc.bhn", 0, false}, // not a screen saver
        {"/opt/pictavo.sc", 0, false},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        EXPECT_EQ(ScreenSaverCheck(c.line), c.result) << c.line;
        ASSERT_EQ(dialogs.messages.size(), c.message ? 1u : 0u) << c.line;
        if (c.message) {
            EXPECT_EQ(dialogs.messages[0].text, "   設定項目はありません。  ");
            EXPECT_EQ(dialogs.messages[0].caption, "設定");
        }
    }
}

// A document named on the command line that is not there: the new board opens in its place,
// and the user is told which file could not be opened.
TEST_F(StartupTest, MissingDocumentOnTheCommandLineIsReported) {
    const std::string missing = ProcessFolder() + "/no such lesson.jpeg";
    const std::string present = ProcessFolder() + "/present.jpeg";
    std::ofstream(present) << "x";
    struct Case {
        std::vector<std::string> args;
        std::string reported, switches;
    } cases[] = {
        {{"pictavo", missing, "/S50"}, missing, "\"" + missing + "\" /S50"},
        {{"pictavo", "/R0", missing}, missing, "/R0 \"" + missing + "\""},
        {{"pictavo", present}, "", present},
        {{"pictavo", "/S50"}, "", "/S50"},
        {{"pictavo"}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        dialogs.messages.clear();
        const std::string name = ReadCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(name, c.reported) << c.args.back();
        EXPECT_EQ(RunSwitchText(), c.switches) << c.args.back();
        if (c.args.size() == 2 && c.args[1] == present) {
            EXPECT_EQ(::App().DocPath, present);
        }
        ReportMissingDocument(name);
        if (c.reported.empty()) {
            EXPECT_TRUE(dialogs.messages.empty()) << c.args.back();
            continue;
        }
        EXPECT_NE(::App().DocPath, missing);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "ﾌｧｲﾙ " + missing + " が開けません。");
        EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Error);
    }
    ::App().DocPath.clear();
    SetRunSwitchText("");
}

TEST_F(StartupTest, ModuleOrderAndMissingMakers) {
    const auto& order = AppModuleOrder();
    ASSERT_EQ(order.size(), 34u);
    EXPECT_EQ(order.front(), "TSimMainF");
    EXPECT_EQ(order.back(), "TCaptureImageF");
    std::vector<std::string> made;
    RegisterAppModule("TPaintDM", [&] { made.push_back("TPaintDM"); });
    RegisterAppModule("TCursorDM", [&] { made.push_back("TCursorDM"); });
    auto missing = CreateAppModules();
    EXPECT_EQ(made, (std::vector<std::string>{"TPaintDM", "TCursorDM"}));
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "TPaintDM"), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "TQVExeDM"), 1);
    // The makers hold this test's locals: later tests make the modules without them.
    RegisterAppModule("TPaintDM", nullptr);
    RegisterAppModule("TCursorDM", nullptr);
}

// ---- run-time switches ----

TEST_F(StartupTest, EachRunSwitch) {
    struct Case {
        const char* text;
        bool any;
        int repeat, speed, volume, border, placement;
        const char* password;
    } cases[] = {
        {"", false, -2, 100, 100, 9, 9, "\t"},
        {"/R3", true, 3, 100, 100, 9, 9, "\t"},
        {"/r-1", true, -1, 100, 100, 9, 9, "\t"},
        {"/S50", true, -2, 50, 100, 9, 9, "\t"},
        {"/V30 /s200", true, -2, 200, 30, 9, 9, "\t"},
        {"/Sabc", true, -2, 0, 100, 9, 9, "\t"}, // an unreadable number is 0
        // The speed stays within what the speed keys allow, however large the number.
        {"/S999999999999", true, -2, 500, 100, 9, 9, "\t"},
        {"/s501", true, -2, 500, 100, 9, 9, "\t"},
        {"/S-7", true, -2, 0, 100, 9, 9, "\t"},
        {"/S-99999999999999", true, -2, 0, 100, 9, 9, "\t"},
        {"/W0", true, -2, 100, 100, 0, 0, "\t"},
        {"/W1", true, -2, 100, 100, 0, 2, "\t"},
        {"/w2", true, -2, 100, 100, 2, 2, "\t"},
        {"/W7", true, -2, 100, 100, 9, 9, "\t"}, // other values leave the window alone
        {"/Psecret more", true, -2, 100, 100, 9, 9, "secret"},
        {"/Q", true, -2, 100, 100, 9, 9, "\t"},       // any letter counts as a switch
        {"a/S5", false, -2, 100, 100, 9, 9, "\t"},    // "/" inside a word
        {"\"/S5\"", false, -2, 100, 100, 9, 9, "\t"}, // quoted text is skipped
        {"/", false, -2, 100, 100, 9, 9, "\t"},       // a lone "/" at the end
    };
    for (const Case& c : cases) {
        RemakeForm();
        form->BorderStyle = form->WindowPlacement = 9; // unchanged unless /W says otherwise
        SetRunSwitchText(c.text);
        int repeat = 0;
        EXPECT_EQ(ParseRunSwitches(*form, nullptr, repeat), c.any) << c.text;
        EXPECT_EQ(repeat, c.repeat) << c.text;
        EXPECT_EQ(form->SpeedPercent, c.speed) << c.text;
        EXPECT_EQ(form->VolumePercent, c.volume) << c.text;
        EXPECT_EQ(form->BorderStyle, c.border) << c.text;
        EXPECT_EQ(form->WindowPlacement, c.placement) << c.text;
        EXPECT_EQ(form->RunPassword, c.password) << c.text;
    }
    EXPECT_EQ(speeds, (std::vector<int>{50, 200, 0, 500, 500, 0, 0}));
}

TEST_F(StartupTest, ExistingPathIsNoSwitch) {
    const std::string dir = ProcessFolder();
    SetRunSwitchText(dir + " /R2");
    int repeat = 0;
    EXPECT_TRUE(ParseRunSwitches(*form, nullptr, repeat));
    EXPECT_EQ(repeat, 2);
    SetRunSwitchText(dir);
    EXPECT_FALSE(ParseRunSwitches(*form, nullptr, repeat));
}

TEST_F(StartupTest, PageListParsing) {
    struct Case {
        const char* text;
        int pages;
        std::vector<int> want;
    } cases[] = {
        {"2-0,2", 5, {2, 1, 0, 2}},
        {"-2", 5, {0, 1, 2}},
        {"3-9", 5, {3, 4}},
        {"9-3", 5, {4, 3}},
        {"7", 5, {}},
        {"1,,x", 5, {1, 0}},
        {"0-2000000000", 3, {0, 1, 2}},
        {"-2147483648", 2, {0}}, // an overflowing number is 0
        {"4", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePageList(c.text, c.pages), c.want) << c.text;
}

TEST_F(StartupTest, ShuffleKeepsLeadingPages) {
    // /H0: page 0 stays first, the rest are permuted.
    TObj* doc = MakeDoc("doc", 5);
    SeedRandomDraws({2, 0, 1}, 3);
    ShufflePages(doc, 0);
    EXPECT_EQ(doc->Pages[0].Name, "p0");
    std::vector<std::string> names;
    for (auto& p : doc->Pages)
        names.push_back(p.Name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4"}));
    EXPECT_NE(names, sorted);
    delete doc;
    // One or two pages are unchanged by /H0.
    for (int n : {1, 2}) {
        TObj* small = MakeDoc("small", n);
        ShufflePages(small, 0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(small->Pages[size_t(i)].Name, "p" + std::to_string(i));
        delete small;
    }
    // /H-1 shuffles all pages; a value below -1 is taken as -1.
    TObj* all = MakeDoc("all", 3);
    SeedRandomDraws({0, 0}, 2);
    ShufflePages(all, -5);
    EXPECT_NE(all->Pages[0].Name, "p0");
    delete all;
}

// ---- header words ----

TEST_F(StartupTest, RunWindowWordDecoded) {
    TObj* doc = MakeDoc("doc", 1);
    form->Root = doc;
    const uint32_t w = 2u | (3u << 4) | (1u << 16) | (1u << 18) | (1u << 19) | (1u << 21) | (1u << 24) |
                       (1u << 28) | (1u << 29) | (1u << 30);
    doc->Container->SetRunWindowWord(w);
    doc->Container->SetDocOptionWord(0x00300000u | 7);
    ApplyRunWindowWord(*form);
    EXPECT_EQ(form->BorderStyle, 2);
    EXPECT_EQ(form->WindowPlacement, 3);
    EXPECT_EQ(::App().FastDisplay, 1);
    EXPECT_EQ(form->NoPageKeys, 1);
    EXPECT_EQ(form->TopMost, 1);
    EXPECT_EQ(form->TransparentOn, 1);
    EXPECT_EQ(form->PasswordRequired, 1);
    EXPECT_EQ(form->NoFileDrops, 1);
    EXPECT_EQ(form->ConfirmExit, 1);
    EXPECT_EQ(form->HideRunErrors, 1);
    EXPECT_EQ(form->DivZeroNoError, 1); // bit 31 clear
    EXPECT_EQ(form->HintMode, 3);
    EXPECT_EQ(form->RunWindowFlags, w);
    EXPECT_EQ(form->DocOptionFlags, 0x00300007u);
    EXPECT_EQ(form->AcceptDrops, 1);
    // A sizeable frame never starts transparent; placement 4 is maximised; bit 31 set.
    doc->Container->SetRunWindowWord((1u << 21) | (4u << 4) | (1u << 31));
    ApplyRunWindowWord(*form);
    EXPECT_EQ(form->TransparentOn, 0);
    EXPECT_EQ(form->WindowPlacement, 2);
    EXPECT_EQ(form->DivZeroNoError, 0);
}

// ---- the start-up sequence ----

TEST_F(StartupTest, NoDocumentGivesNewBoard) {
    ::App().DocPath.clear();
    // The program file carries no document: it is not read (no reading error is shown).
    const std::string program = ProcessFolder() + "/plain-program";
    {
        std::ofstream prog(program, std::ios::binary);
        prog << "\x7f" "ELF plain program";
    }
    SetRunningProgramPath(program);
    ASSERT_TRUE(RunStartup(*form));
    for (const auto& m : dialogs.messages) EXPECT_EQ(m.text.find("読み込みｴﾗｰ"), std::string::npos) << m.text;
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "新しい白板");
    EXPECT_EQ(form->Root->Width, 800);
    EXPECT_EQ(form->Root->Height, 600);
    EXPECT_EQ(form->Root->Settings.AnimMode, 3);
    EXPECT_EQ(::App().BoardMode, 1);
    EXPECT_TRUE(::App().DocPath.empty());
    EXPECT_EQ(form->ShownObj, form->Root);
    EXPECT_EQ(AppGlobals().ViewState, 0);
    EXPECT_EQ(form->Commands.Size(), 0); // the program itself is not imported
    EXPECT_TRUE(engine->Started);
    EXPECT_EQ(SimState().RootObj, form->Root);
    EXPECT_TRUE(form->MouseCheckTimer.isActive());
    EXPECT_EQ(form->windowTitle().toStdString(), "ﾌｧｲﾙ名なし - 新しい白板 (0/1) 音量↓[100%] 速度←[100%] ");
    EXPECT_EQ(form->AppTitle, "ﾌｧｲﾙ名なし - 新しい白板");
    // The first ".txt" file, the user data folders (asked, refused), the board size.
    EXPECT_EQ(form->size(), QSize(800, 600));
    TObj* const root = form->Root;
    EXPECT_TRUE(RunStartup(*form)); // a second call does nothing
    EXPECT_EQ(form->Root, root);
    EXPECT_EQ(SimState().RootObj, root);
}

// The window is shown parked off the screen until the start-up places it: a board goes on the
// screen with its first frame already drawn, and the work that waits for that frame runs once
// the frame has been painted; later jobs run at once.
TEST_F(StartupTest, BoardGoesOnTheScreenWithItsFirstFrame) {
    ::App().DocPath.clear();
    const std::string program = ProcessFolder() + "/plain-program";
    std::ofstream(program, std::ios::binary) << "\x7f" "ELF plain program";
    SetRunningProgramPath(program);
    int jobs = 0;
    form->AfterFirstFrame([&] { ++jobs; });
    form->setAttribute(Qt::WA_DontShowOnScreen, true);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(jobs, 0) << "nothing is on the screen yet";
    ASSERT_TRUE(RunStartup(*form));
    EXPECT_FALSE(form->testAttribute(Qt::WA_DontShowOnScreen));
    ASSERT_EQ(form->ScreenImg.size(), form->size()) << "drawn before it went on the screen";
    EXPECT_EQ(form->ScreenImg.pixel(400, 300) & 0xFFFFFFu, 0xFFFFFFu);
    for (int k = 0; k < 2000 && jobs == 0; ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(jobs, 1);
    EXPECT_TRUE(form->FirstFrameShown());
    form->AfterFirstFrame([&] { ++jobs; });
    EXPECT_EQ(jobs, 2);
}

// A board document goes on the screen with its page first: its parts are left out of the first
// frame and follow in the pass after that frame has been painted. Until then the run engine's
// ticks do not sleep (the window system's expose is answered at once); afterwards they keep
// their 10 ms pace.
TEST_F(StartupTest, BoardPageComesFirstAndItsPartsFollowTheFirstFrame) {
    const std::string path = ProcessFolder() + "/parts.bhn";
    {
        TObj* doc = MakeDoc("parts", 1);
        doc->Width = 400;
        doc->Height = 300;
        auto* part = new TObj(doc, "red", okImage);
        part->Width = 100;
        part->Height = 100;
        part->Pages.resize(1);
        TImg red(100, 100);
        red.Fill(0xFFFF0000u);
        ImageObjData(part)->StorePage(0, red);
        SaveDoc(doc, path);
    }
    // A copy of the program under another name plays a document as a board.
    SetRunningProgramPath(ProcessFolder() + "/lesson-player");
    ::App().DocPath = path;
    form->setAttribute(Qt::WA_DontShowOnScreen, true);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_EQ(::App().BoardMode, 1);
    ASSERT_EQ(form->ScreenImg.size(), QSize(400, 300));
    EXPECT_EQ(form->ScreenImg.pixel(200, 150) & 0xFFFFFFu, 0xFFFFFFu) << "the page alone";
    EXPECT_TRUE(form->AwaitingFirstFrame());
    const int sleeps = clock.Sleeps;
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(clock.Sleeps, sleeps) << "no sleep before the first frame";
    for (int k = 0; k < 2000 && !form->FirstFrameShown(); ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(form->FirstFrameShown());
    EXPECT_FALSE(form->AwaitingFirstFrame());
    EXPECT_FALSE(form->PartsHeld);
    EXPECT_EQ(form->ScreenImg.pixel(200, 150) & 0xFFFFFFu, 0xFF0000u) << "the part follows";
    EXPECT_EQ(form->ScreenImg.pixel(20, 20) & 0xFFFFFFu, 0xFFFFFFu);
    const int before = clock.Sleeps;
    const uint32_t now = clock.Now;
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(clock.Sleeps, before + 1) << "the 10 ms pace once the window is up";
    EXPECT_EQ(clock.Now, now + 10);
    RemakeForm(); // the document goes while its kind is installed
}

// A text file, and a ".exe" file that carries no document (the import makes it a launcher
// part), open a new board that imports them, without a message.
TEST_F(StartupTest, OtherFileIsImportedIntoNewBoard) {
    for (const auto& [name, bytes] : {std::pair<const char*, const char*>{"notes.txt", "hello"},
                                      {"tool.exe", "MZ\x90 no document here"}}) {
        SCOPED_TRACE(name);
        const std::string path = ProcessFolder() + "/" + name;
        std::ofstream(path) << bytes;
        ResetAppGlobals();
        RemakeForm();
        dialogs.messages.clear();
        ::App().DocPath = path;
        ASSERT_TRUE(RunStartup(*form));
        EXPECT_EQ(form->Root->Name, "新しい白板");
        ASSERT_EQ(form->Commands.Size(), 1);
        EXPECT_EQ(form->Commands.At(0).Type, 10);
        EXPECT_EQ(form->Commands.At(0).Data, nullptr);
        EXPECT_EQ(form->PendingDropFiles, std::vector<std::string>{path});
        EXPECT_EQ(form->DropChoice, -2);
        EXPECT_EQ(form->DropPending, 1);
        // No message but the first start's questions for the user data folders.
        for (const auto& m : dialogs.messages)
            EXPECT_NE(m.text.find("フォルダを作成してよろしいですか"), std::string::npos) << m.text;
    }
}

TEST_F(StartupTest, SwitchesRunDocumentInRunTimeMode) {
    const std::string path = ProcessFolder() + "/lesson.bhn";
    SaveDoc(MakeDoc("lesson", 4), path);
    ::App().DocPath = path;
    SetRunSwitchText("/W2 /R3");
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    TObj* doc = form->Root;
    EXPECT_EQ(doc->Name, "lesson");
    EXPECT_EQ(doc->Pages.size(), 4u);
    EXPECT_EQ(::App().BoardMode, 0);
    EXPECT_EQ(AppGlobals().RunTimeOnly, 1);
    EXPECT_EQ(AppGlobals().StandaloneBoard, 0);
    EXPECT_EQ(form->BorderStyle, 2);
    EXPECT_EQ(form->WindowPlacement, 2);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->NoFileDrops, 1);
    EXPECT_EQ(form->AcceptDrops, 0);
    EXPECT_FALSE(form->acceptDrops());
    // The root plays three passes at once.
    EXPECT_EQ(doc->Settings.Playing, 1);
    EXPECT_EQ(doc->Settings.RemainingCount, 3);
    EXPECT_EQ(doc->Settings.StartDelay, 0);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{doc});
    // A ".bhn" document is saved under a new name; the caption is the run-time one.
    EXPECT_TRUE(::App().DocPath.empty());
    EXPECT_EQ(form->windowTitle().toStdString(), "lesson (0/4) 音量↓[100%] 速度←[100%] ");
}

TEST_F(StartupTest, RepeatMinusOneStopsTheRoot) {
    const std::string path = ProcessFolder() + "/stop.bhn";
    // A looping root would play from the run start on: the switch stops it.
    TObj* doc = MakeDoc("stop", 2);
    doc->Settings.LoopAnim = 1;
    SaveDoc(doc, path);
    ::App().DocPath = path;
    SetRunSwitchText("/R-1");
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "stop");
    EXPECT_EQ(form->Root->Settings.LoopAnim, 1);
    EXPECT_EQ(form->Root->Settings.Playing, 0);
    EXPECT_TRUE(engine->RunningObjList.empty());
}

TEST_F(StartupTest, DocumentOnlyForItsProgramIsDropped) {
    const std::string path = ProcessFolder() + "/locked.bhn";
    TObj* doc = MakeDoc("locked", 1);
    doc->Container->SetRunWindowWord(1u << 28);
    SaveDoc(doc, path); // read and destroyed by the start-up
    ::App().DocPath = path;
    ASSERT_TRUE(RunStartup(*form));
    EXPECT_EQ(form->Root->Name, "新しい白板");
    EXPECT_EQ(form->Commands.Size(), 0); // a ".bhn" is not imported
}

TEST_F(StartupTest, CarriedDocumentWithoutBoard) {
    // The program carries a document whose word asks for the run-time mode (bit 27).
    const std::string prog = ProcessFolder() + "/carrier/pictavo";
    fs::create_directories(ProcessFolder() + "/carrier");
    TObj* doc = MakeDoc("carried", 2);
    doc->Container->SetRunWindowWord(1u << 27);
    RunProgramCarrying(doc, prog);
    ::App().DocPath.clear();
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "carried");
    EXPECT_EQ(form->Root->Pages.size(), 2u);
    EXPECT_EQ(::App().BoardMode, 0);
    EXPECT_EQ(AppGlobals().RunTimeOnly, 1);
    EXPECT_EQ(::App().DocPath, prog); // a program keeps its name
}

TEST_F(StartupTest, BoardTakesSettingsOrGivesSize) {
    // A document without a run-window word receives the board settings.
    const std::string prog = ProcessFolder() + "/board-carrier/pictavo";
    fs::create_directories(ProcessFolder() + "/board-carrier");
    RunProgramCarrying(MakeDoc("board", 1), prog);
    board.hasBoard = true;
    board.boardW = 1024, board.boardH = 768;
    ASSERT_TRUE(RunStartup(*form));
    EXPECT_EQ(::App().BoardMode, 1);
    EXPECT_EQ(AppGlobals().StandaloneBoard, 1);
    EXPECT_EQ(board.applyBoardSettings, 1);
    EXPECT_EQ(board.takeDocSettings, 0);
    // A document with a file name gives its size to the settings.
    EXPECT_EQ(board.boardW, 640);
    EXPECT_EQ(board.boardH, 480);
    EXPECT_EQ(form->size(), QSize(640, 480));
}

// A document read from a file keeps its size and its parts' places in a board whose settings
// say another size, also when it is not saved back under its name (a ".bhn" lesson): it gives
// its size to the settings. Only a new board takes the settings' size.
TEST_F(StartupTest, AnOpenedDocumentKeepsItsSizeAndItsPartsPlaces) {
    const std::string path = ProcessFolder() + "/wide.bhn";
    TObj* doc = MakeDoc("wide", 1);
    doc->Width = 900;
    doc->Height = 600;
    auto* ball = new TObj(doc, "ball", okImage);
    ball->Width = ball->Height = 50;
    ball->PosX = 300;
    TObj::FindPageEntry(ball, 0)->PosX = 300;
    SaveDoc(doc, path);
    ::App().DocPath = path;
    board.hasBoard = true;
    board.boardW = 800, board.boardH = 600;
    ASSERT_TRUE(RunStartup(*form));
    TObj* root = form->Root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, "wide");
    EXPECT_EQ(root->Width, 900);
    EXPECT_EQ(root->Height, 600);
    ASSERT_EQ(root->Children.size(), 1u);
    EXPECT_EQ(root->Children[0]->PosX, 300);
    EXPECT_EQ(root->Children[0]->MagX, 1);
    EXPECT_EQ(board.boardW, 900) << "the document gives its size to the settings";
    EXPECT_EQ(board.boardH, 600);
}

TEST_F(StartupTest, ANewBoardTakesTheSettingsSize) {
    board.hasBoard = true;
    board.boardW = 1024, board.boardH = 768;
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "新しい白板");
    EXPECT_EQ(form->Root->Width, 1024);
    EXPECT_EQ(form->Root->Height, 768);
}

TEST_F(StartupTest, ABoardRootThatIsNoImagePartBecomesOneByThePartTree) {
    // A figure root with two pages, started as a board: the program is a copy under another name.
    ImageKindInstalled imageKind;
    const std::string path = ProcessFolder() + "/figure.bhn";
    auto* doc = new TObj(nullptr, "figure", okDraw);
    doc->Width = 200;
    doc->Height = 100;
    doc->Pages.resize(2);
    new TObj(doc, "inner", okImage);
    SaveDoc(doc, path);
    SetRunningProgramPath(ProcessFolder() + "/lesson-player");
    ::App().BoardMode = 0;
    ::App().DocPath = path;
    ASSERT_TRUE(RunStartup(*form));
    TObj* root = form->Root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(::App().BoardMode, 1);
    EXPECT_EQ(root->Name, "figure");
    // An image part with image data of its own size, one picture per page; the children stay.
    EXPECT_EQ(root->Kind, okImage);
    auto* data = ImageObjData(root);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(root->Width, 200);
    EXPECT_EQ(root->Height, 100);
    EXPECT_EQ(root->Pages.size(), 2u);
    for (int page = 0; page < 2; ++page)
        EXPECT_TRUE(root->Container->HasStream(data->PageStreamName(page))) << page;
    EXPECT_NE(TObj::FindChild(root, "inner"), nullptr);
    EXPECT_EQ(root->ChangeFlags & kAllChanged, kAllChanged);
    RemakeForm(); // the document goes while its kind is installed
}

TEST_F(StartupTest, PasswordChecks) {
    const std::string dir = ProcessFolder() + "/pw";
    fs::create_directories(dir);
    // Writes the document; returns the password file token of its header.
    auto makeDoc = [&](const std::string& name) {
        TObj* d = MakeDoc(name, 1);
        d->Container->SetRunWindowWord(1u << 24);
        d->Container->SetDocOptionWord(2u << 20);
        d->Container->SetPassword("open sesame");
        const std::string token = PasswordFileToken(HeaderPasswordHash(*d->Container));
        SaveDoc(d, dir + "/" + name + ".bhn");
        return token;
    };
    // The right password on the command line.
    makeDoc("a");
    ::App().DocPath = dir + "/a.bhn";
    SetRunSwitchText("/Popen");
    EXPECT_FALSE(RunStartup(*form)); // "open" is not the password; the dialog refuses
    EXPECT_EQ(form->Root, nullptr);
    EXPECT_EQ(form->CloseAllowed, 1);
    ASSERT_EQ(gPasswordCaptions.size(), 1u);
    EXPECT_EQ(gPasswordCaptions[0], "ﾊﾟｽﾜｰﾄﾞ入力 - a.bhn");
    EXPECT_EQ(form->HintMode, 2); // restored

    // A password file with the token of this document lifts the requirement without a dialog.
    ResetAppGlobals();
    RemakeForm();
    gPasswordCaptions.clear();
    const std::string token = makeDoc("c");
    ASSERT_FALSE(token.empty());
    std::ofstream(dir + "/c_Password.txt") << "\r\n" << token << "\r\n";
    ::App().DocPath = dir + "/c.bhn";
    SetRunSwitchText("");
    EXPECT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "c");
    EXPECT_TRUE(gPasswordCaptions.empty());
    EXPECT_EQ(form->PasswordRequired, 0);

    // The dialog's yes runs the document.
    ResetAppGlobals();
    RemakeForm();
    makeDoc("d");
    ::App().DocPath = dir + "/d.bhn";
    gPasswordAnswer = true;
    EXPECT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "d");
}

TEST_F(StartupTest, PasswordOnCommandLineOpens) {
    TObj* d = MakeDoc("e", 1);
    d->Container->SetRunWindowWord(1u << 24);
    d->Container->SetPassword("open sesame");
    SetRunSwitchText("/Popen");
    form->RunPassword = "open sesame"; // as a /P switch would leave it
    ASSERT_TRUE(ParseRunSwitches(*form, nullptr, *std::make_unique<int>()));
    EXPECT_EQ(form->RunPassword, "open");
    SetRunSwitchText("/Popen\tsesame");
    int r;
    ParseRunSwitches(*form, nullptr, r);
    EXPECT_EQ(form->RunPassword, "open"); // cut at the first blank
    form->Root = d;
    form->PasswordRequired = 1;
    form->RunPassword = "open sesame";
    EXPECT_TRUE(CheckDocumentPassword(*form));
    EXPECT_TRUE(gPasswordCaptions.empty());
    form->Root = nullptr;
    delete d;
}

// ---- folders ----

TEST_F(StartupTest, UserDataFoldersAskedAndCreated) {
    const std::string docs = ProcessFolder() + "/home/Documents";
    fs::remove_all(docs + "/Pictavo");
    const std::string own = docs + "/Pictavo";
    // One question names every missing folder; refused, nothing is made and the documents
    // folder itself is used.
    PrepareUserDataFolders(*form);
    EXPECT_EQ(::App().UserDataDir, docs);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, own + "\n" + own + "/メール送信用\n" + own + "/画像・動画\n" + own +
                                            "/実行形式\n" + own + "/部品\nが見つかりません。フォルダを作成してよろしいですか？");
    EXPECT_EQ(dialogs.messages[0].buttons, unsigned(mbYes | mbNo));
    EXPECT_FALSE(fs::exists(own));
    // Accepted: every folder is made after the one question.
    dialogs.messages.clear();
    dialogs.onMessage = [](const TMessageDlgRequest& r) {
        return (r.buttons & mbYes) ? int(mrYes) : int(mrOk);
    };
    PrepareUserDataFolders(*form);
    EXPECT_EQ(::App().UserDataDir, own);
    for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
        EXPECT_TRUE(fs::is_directory(own + "/" + sub)) << sub;
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(form->JPEGObjSaveDialogDir, own + "/部品");
    EXPECT_EQ(form->BmpSaveDialogDir, own + "/画像・動画");
    // Present folders are not asked for again; a folder gone missing is asked for alone.
    dialogs.messages.clear();
    PrepareUserDataFolders(*form);
    EXPECT_TRUE(dialogs.messages.empty());
    fs::remove_all(own + "/実行形式");
    PrepareUserDataFolders(*form);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, own + "/実行形式\nが見つかりません。フォルダを作成してよろしいですか？");
    EXPECT_TRUE(fs::is_directory(own + "/実行形式"));
}

TEST_F(StartupTest, FailedFolderCreationIsReported) {
    const std::string docs = ProcessFolder() + "/home/Documents";
    fs::remove_all(docs + "/Pictavo");
    std::ofstream(docs + "/Pictavo") << "a file in the way";
    dialogs.onMessage = [](const TMessageDlgRequest& r) {
        return (r.buttons & mbYes) ? int(mrYes) : int(mrOk);
    };
    PrepareUserDataFolders(*form);
    EXPECT_EQ(::App().UserDataDir, docs);
    bool reported = false;
    for (auto& m : dialogs.messages)
        reported |= m.text == docs + "/Pictavo の作成に失敗しました。";
    EXPECT_TRUE(reported);
    fs::remove(docs + "/Pictavo");
}

TEST_F(StartupTest, TemporaryFolderPerInstance) {
    const std::string base = TempBaseFolder();
    const std::string own = ::App().TempDir;
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(fs::path(own).parent_path().string(), base);
    EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms::owner_all);
    // Leftovers: an ended instance's old folder goes, a fresh one and a held one stay.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(49);
    auto makeLeftover = [&](const std::string& name, bool aged) {
        const std::string d = base + "/" + name;
        fs::create_directories(d);
        std::ofstream(d + "/ZTR1") << "x";
        if (aged) {
            fs::last_write_time(d + "/ZTR1", old);
            fs::last_write_time(d, old);
        }
        return d;
    };
    const std::string gone = makeLeftover("1-old", true);
    const std::string fresh = makeLeftover("2-fresh", false);
    const std::string held = makeLeftover("3-held", true);
    TMutexHandle lock = CreateFileInUseMutex(held);
    std::ofstream(base + "/stray") << "x";
    fs::last_write_time(base + "/stray", old);
    // A second instance.
    auto other = std::make_unique<TMainForRunF>();
    const std::string otherDir = ::App().TempDir;
    EXPECT_NE(otherDir, own);
    // The leftovers are cleared once the new window has shown its first frame.
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_FALSE(other->FirstFrameShown());
    other->RunFirstFrameJobs();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(fresh + "/ZTR1"));
    EXPECT_TRUE(fs::exists(held + "/ZTR1"));
    EXPECT_FALSE(fs::exists(base + "/stray"));
    EXPECT_TRUE(fs::exists(own)); // the first instance's folder is held by it
    // Each instance removes only its own folder.
    std::ofstream(otherDir + "/ZTR2") << "x";
    other.reset();
    EXPECT_FALSE(fs::exists(otherDir));
    EXPECT_TRUE(fs::exists(held + "/ZTR1"));
    ReleaseWindowMutex(lock);
    fs::remove_all(fresh);
    fs::remove_all(held);
}

} // namespace

namespace {

// Qt's own texts (standard buttons, file dialogs) are Japanese like the rest of the interface,
// whatever the system's locale.
TEST_F(StartupTest, QtTextsInTheLanguageOfTheInterface) {
    // Under the C locale (the tests' own), where Qt would speak English.
    ASSERT_NE(InstallQtTranslations(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "キャンセル");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "アドレス:");
    // The file dialog itself speaks it.
    QTranslator* installed = InstallQtTranslations();
    ASSERT_NE(installed, nullptr);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("アドレス:"))) << labels.join(QLatin1Char('|')).toStdString();
    delete installed; // other tests see Qt's own texts
}

} // namespace

// ---- documents that are no image board, image files, damaged documents ----

namespace {

// A lesson: a figure root with two pages and a child, saved at path.
void SaveLesson(const std::string& path) {
    auto* doc = new TObj(nullptr, "lesson", okDraw);
    doc->Width = 200;
    doc->Height = 100;
    doc->Pages.resize(2);
    new TObj(doc, "inner", okImage);
    SaveDoc(doc, path);
}

// A picture file of w x h whose pixel (x, y) is seed + x + y (opaque).
TImg SavePicture(const std::string& path, int w, int h, uint32_t seed) {
    TImg img(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At(x, y) = 0xFF000000u | (seed + uint32_t(x + y));
    EXPECT_EQ(SavePngFile(img, path, true), 1);
    return img;
}

} // namespace

TEST_F(StartupTest, ALessonWithASwitchPlays) {
    ImageKindInstalled imageKind;
    const std::string path = ProcessFolder() + "/lesson-doc.bhn";
    SaveLesson(path);
    // With a run-time switch the lesson plays as it is.
    ::App().DocPath = path;
    SetRunSwitchText("/R0");
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "lesson");
    EXPECT_EQ(form->Root->Kind, okDraw);
    EXPECT_EQ(::App().BoardMode, 0);
    EXPECT_NE(TObj::FindChild(form->Root, "inner"), nullptr);
    RemakeForm();
}

TEST_F(StartupTest, ALessonWithoutSwitchesShowsOnTheBoardAsAPicture) {
    ImageKindInstalled imageKind;
    const std::string path = ProcessFolder() + "/lesson-doc.bhn";
    SaveLesson(path);
    // The board shows it, turned into an image part: never discarded.
    ::App().BoardMode = 1;
    ::App().DocPath = path;
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "lesson");
    EXPECT_EQ(form->Root->Kind, okImage);
    EXPECT_EQ(form->Root->Pages.size(), 2u);
    EXPECT_EQ(::App().BoardMode, 1);
    RemakeForm();
}

TEST_F(StartupTest, AnImageFileOpensAsTheBoard) {
    ImageKindInstalled imageKind;
    const std::string dir = ProcessFolder() + "/pictures";
    fs::create_directories(dir);
    const TImg picture = SavePicture(dir + "/photo.png", 40, 30, 0x102030);
    ::App().DocPath = dir + "/photo.png";
    ASSERT_TRUE(RunStartup(*form));
    TObj* root = form->Root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Kind, okImage);
    EXPECT_EQ(root->Name, "photo");
    EXPECT_EQ(root->Width, 40);
    EXPECT_EQ(root->Height, 30);
    TImg shown = picture;
    shown.Rect = TRect(-20, -15, 20, 15);
    EXPECT_TRUE(ImageObjData(root)->PageEquals(0, shown));
    // Saved under a new name: the picture file itself is never overwritten by a document.
    EXPECT_TRUE(::App().DocPath.empty());
    for (const TMessageDlgRequest& m : dialogs.messages) EXPECT_NE(m.type, TMsgDlgType::Error) << m.text;
    RemakeForm();
}

TEST_F(StartupTest, ANumberedSeriesBecomesOnePagePerPicture) {
    ImageKindInstalled imageKind;
    const std::string dir = ProcessFolder() + "/series";
    fs::create_directories(dir);
    // a2 comes before a10; a later picture of another size is cut or extended to the first's.
    SavePicture(dir + "/a10.png", 8, 6, 0x300);
    SavePicture(dir + "/a2.png", 8, 6, 0x200);
    SavePicture(dir + "/a1.png", 8, 6, 0x100);
    SavePicture(dir + "/a3.png", 4, 10, 0x400);
    SavePicture(dir + "/b1.png", 8, 6, 0x500); // another series
    dialogs.answers = {mrYes};
    ::App().DocPath = dir + "/a2.png";
    ASSERT_TRUE(RunStartup(*form));
    TObj* root = form->Root;
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages[0].text,
              "フォルダ内に連番画像が見つかりました。\r\r[ a1.png , a2.png ... ]\r\r連番画像をまとめて読み込みますか？\r"
              "いいえを選ぶと１枚だけを読み込みます。");
    EXPECT_EQ(root->Pages.size(), 4u);
    EXPECT_EQ(root->Width, 8);
    EXPECT_EQ(root->Height, 6);
    EXPECT_EQ(root->Settings.MouseMode(), 1);
    // Page k shows the k-th picture of a1, a2, a3, a10 (a3 cut to 8 x 6 around its centre).
    auto pageColour = [&](int page) {
        TImg img(8, 6);
        TVFile* f = ImageObjData(root)->GetPageFile(page, true);
        if (!f) return 0u;
        TImg p(*f, TRect(-4, -3, 4, 3), TRect(-4, -3, 4, 3));
        return p.IsEmpty() ? 0u : p.At(2, 3) & 0xFFFFFF;
    };
    EXPECT_EQ(pageColour(0), 0x100u + 5);
    EXPECT_EQ(pageColour(1), 0x200u + 5);
    EXPECT_EQ(pageColour(3), 0x300u + 5);
    RemakeForm();
}

namespace {
// Saves a document with the given board size and opens it as the start-up does.
TObj* OpenDocumentOfSize(int32_t width, int32_t height) {
    const std::string path = ProcessFolder() + "/sized.bhn";
    auto* doc = new TObj(nullptr, "sized", okDraw);
    doc->Width = width;
    doc->Height = height;
    SaveDoc(doc, path);
    return OpenDocumentFile(path);
}
} // namespace

// A stored board size out of range is brought to 1 .. 16384 per side and to the pixels of 26
// screens, with a message; a size in range is kept without one.
TEST_F(StartupTest, BoardSizeFromTheDocumentIsClamped) {
    SetScreenSizeForTest(1920, 1080); // large enough for the full 16384 on one side
    struct Case {
        int32_t W, H, WantW, WantH;
    } cases[] = {{100000, 100000, 7342, 7342}, {-5, -7, 1, 1}, {0, 20000, 1, 16384}, {640, 480, 640, 480},
                 {16384, 1, 16384, 1}, {2000000000, 2000000000, 7342, 7342}};
    for (const Case& c : cases) {
        dialogs.messages.clear();
        TObj* root = OpenDocumentOfSize(c.W, c.H);
        ASSERT_NE(root, nullptr) << c.W;
        EXPECT_EQ(root->Width, c.WantW) << c.W;
        EXPECT_EQ(root->Height, c.WantH) << c.W;
        EXPECT_EQ(dialogs.messages.size(), (c.W == c.WantW && c.H == c.WantH) ? 0u : 1u) << c.W;
        delete root;
    }
    SetScreenSizeForTest(0, 0);
}

TEST_F(StartupTest, ADamagedDocumentIsReportedAndANewBoardOpens) {
    const std::string path = ProcessFolder() + "/damaged.bhn";
    SaveDoc(MakeDoc("damaged", 2), path);
    // Cut the document behind its header: the tree cannot be read.
    fs::resize_file(path, 4200);
    ::App().DocPath = path;
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "新しい白板");
    EXPECT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(fs::exists(path));
}

// The largest board is the largest screen's size times the zoom limit, at most 16384 per side,
// and holds no more pixels than the zoom limit's number of screens (so its picture stays within
// a memory bound that follows the screens): a document's size beyond it, or below 1, is brought
// into range with the message, both sides in the same proportion.
TEST_F(StartupTest, TheBoardLimitIsTheLargestScreenTimesTheZoomLimit) {
    struct Case {
        int screenW, screenH;
        int32_t W, H, WantW, WantH;
    } cases[] = {
        {320, 200, 100000, 100000, 1631, 1019}, {320, 200, 8320, 5200, 1631, 1019},
        {320, 200, 8321, 5201, 1631, 1019},     {1920, 1080, 100000, 100000, 7342, 7342},
        {400, 700, 20000, 20000, 2149, 3386},   {320, 200, -5, 0, 1, 1},
        {320, 200, 1600, 1040, 1600, 1040},     {320, 200, 8320, 1, 8320, 1},
        {1920, 1080, 2000000000, 2000000000, 7342, 7342},
    };
    for (const Case& c : cases) {
        SetScreenSizeForTest(c.screenW, c.screenH);
        dialogs.messages.clear();
        TObj* root = OpenDocumentOfSize(c.W, c.H);
        ASSERT_NE(root, nullptr) << c.W;
        EXPECT_EQ(root->Width, c.WantW) << c.screenW << " " << c.W;
        EXPECT_EQ(root->Height, c.WantH) << c.screenH << " " << c.H;
        EXPECT_LE(int64_t(root->Width) * root->Height, int64_t(c.screenW) * c.screenH * kZoomLimit) << c.W;
        if (c.W == c.WantW && c.H == c.WantH) {
            EXPECT_TRUE(dialogs.messages.empty()) << c.W;
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u) << c.W;
            EXPECT_EQ(dialogs.messages[0].text, "ﾎﾞｰﾄﾞの大きさ " + std::to_string(c.W) + " x " + std::to_string(c.H) +
                                                    " は範囲外のため、" + std::to_string(c.WantW) + " x " +
                                                    std::to_string(c.WantH) + " にしました。");
        }
        delete root;
    }
    SetScreenSizeForTest(0, 0);
}

// A picture opened as the board must fit the screen and the largest board; a larger one leaves
// a new board with its page count noted.
TEST_F(StartupTest, APictureOpensAsTheBoardOnlyWithinTheLimit) {
    ImageKindInstalled imageKind;
    const std::string dir = ProcessFolder() + "/limit-pictures";
    fs::create_directories(dir);
    SetScreenSizeForTest(40, 30);
    struct Case {
        const char* name;
        int w, h;
        bool board;
    } cases[] = {{"fits.png", 40, 30, true}, {"wide.png", 41, 30, false}, {"tall.png", 40, 31, false}};
    for (const Case& c : cases) {
        ResetAppGlobals();
        RemakeForm();
        SavePicture(dir + "/" + c.name, c.w, c.h, 0x10);
        ::App().DocPath = dir + "/" + c.name;
        ASSERT_TRUE(RunStartup(*form)) << c.name;
        ASSERT_NE(form->Root, nullptr) << c.name;
        EXPECT_EQ(form->Root->Name, c.board ? fs::path(c.name).stem().string() : "新しい白板") << c.name;
        EXPECT_EQ(form->PreloadPageCount, c.board ? 0 : 1) << c.name;
    }
    SetScreenSizeForTest(0, 0);
    RemakeForm();
}

namespace {
// The texts of the error boxes shown (the questions about user folders are left out).
std::vector<std::string> ErrorTexts(const FakeDialogHost& dialogs) {
    std::vector<std::string> out;
    for (const TMessageDlgRequest& m : dialogs.messages)
        if (m.type == TMsgDlgType::Error) out.push_back(m.text);
    return out;
}

// True while a thread of this process sleeps in the kernel's wait for the other end of a FIFO
// (an open() of a FIFO without O_NONBLOCK).
bool AThreadWaitsForAFifo() {
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "wchan");
        std::string where;
        if (std::getline(in, where) && where == "wait_for_partner") return true;
    }
    return false;
}

// Runs the start-up; should a reader wait on the FIFO at path, a writer opens it to release it,
// and the wait is reported. Only a wait counts, not how long the start-up takes; a start-up
// still running at the hang limit is released and reported too.
bool StartupWaitedOn(TMainForRunF& form, const std::string& fifo) {
    std::atomic<bool> done{false}, waited{false};
    std::thread watchdog([&] {
        const auto hangLimit = std::chrono::steady_clock::now() + kTestHangLimit;
        while (!done) {
            if (AThreadWaitsForAFifo() || std::chrono::steady_clock::now() > hangLimit) {
                waited = true;
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const bool ok = RunStartup(form);
    done = true;
    watchdog.join();
    EXPECT_TRUE(ok);
    return waited;
}
} // namespace

// A FIFO named on the command line, whatever its extension, is refused before any road opens it:
// one "cannot open" message, and a new board in the board mode, at once.
TEST_F(StartupTest, AFifoIsRefusedOnEveryRoadAtOnce) {
    ImageKindInstalled imageKind;
    const std::string dir = ProcessFolder() + "/fifos";
    fs::create_directories(dir);
    for (const char* name : {"pipe.jpeg", "pipe.png", "pipe.bmp", "pipe.bhn", "pipe.exe", "pipe", "pipe.txt"}) {
        const std::string fifo = dir + "/" + name;
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0700), 0) << name;
        ResetAppGlobals();
        RemakeForm();
        dialogs.messages.clear();
        ::App().DocPath = fifo;
        SetRunSwitchText("/S100");
        EXPECT_FALSE(StartupWaitedOn(*form, fifo)) << name;
        ASSERT_NE(form->Root, nullptr) << name;
        EXPECT_EQ(form->Root->Name, "新しい白板") << name;
        EXPECT_EQ(::App().BoardMode, 1) << name;
        EXPECT_EQ(AppGlobals().RunTimeOnly, 0) << name;
        EXPECT_EQ(Posted(10), 0) << name; // nothing is imported
        EXPECT_EQ(ErrorTexts(dialogs), std::vector<std::string>{"ﾌｧｲﾙ " + fifo + " が開けません。"}) << name;
    }
    SetRunSwitchText("");
    // The picture import and the program's marker scan refuse it too, without waiting.
    const std::string series = dir + "/s3.png";
    SavePicture(dir + "/s1.png", 4, 4, 1);
    SavePicture(dir + "/s2.png", 4, 4, 2);
    ASSERT_EQ(::mkfifo(series.c_str(), 0700), 0);
    dialogs.messages.clear();
    EXPECT_EQ(ImportImageFile(form.get(), series), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u); // no series question either
    EXPECT_EQ(dialogs.messages[0].text, "ﾌｧｲﾙ " + series + " が開けません。");
    EXPECT_FALSE(ProgramCarriesDocument(dir + "/pipe"));
    RemakeForm();
}

// A missing absolute path on the command line is a file name, not a switch: its message, then a
// new board in the board mode, also when run-time switches follow it.
TEST_F(StartupTest, AMissingAbsolutePathGivesItsMessageAndANewBoard) {
    // The program's own file, carrying no document (the test program stands in for the name).
    const std::string program = ProcessFolder() + "/plain-program";
    std::ofstream(program, std::ios::binary) << "\x7f"
                                                "ELF plain program";
    SetRunningProgramPath(program);
    const std::string missing = ProcessFolder() + "/gone/lesson.bhn";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"pictavo", missing}, {"pictavo", missing, "/S100"}, {"pictavo", "/R0", missing}}) {
        ResetAppGlobals();
        RemakeForm();
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        dialogs.messages.clear();
        const std::string name = ReadCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(name, missing);
        ReportMissingDocument(name);
        ::App().DocPath.clear();
        ASSERT_TRUE(RunStartup(*form)) << args.size();
        ASSERT_NE(form->Root, nullptr);
        EXPECT_EQ(form->Root->Name, "新しい白板");
        EXPECT_EQ(::App().BoardMode, 1) << args.back();
        EXPECT_EQ(AppGlobals().RunTimeOnly, 0) << args.back();
        EXPECT_EQ(ErrorTexts(dialogs), std::vector<std::string>{"ﾌｧｲﾙ " + missing + " が開けません。"}) << args.back();
    }
    SetRunSwitchText("");
    ReadCommandLine(1, std::vector<char*>{const_cast<char*>("pictavo")}.data());
    RemakeForm();
}
