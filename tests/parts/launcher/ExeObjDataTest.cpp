// Launcher parts: the stored picture with its frame and mark, the keyed icon, set-up from files,
// pixel reads, resizing, and the opening of targets under the run's open policy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QImage>

#include "LaunchFakes.h"

#include "model/File.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/PartsApp.h"
#include "parts/launcher/ExeObjData.h"
#include "tests/model/HangLimit.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh document with one okExe part and fakes at both edges. Questions go to
// Host, which replies from its answers list and keeps the texts. Launches go to FakeLaunch, and
// the tests read them back from gLaunched.
class Launcher : public ::testing::Test {
  protected:
    // The kind is installed before the first okExe part is created. The closing ASSERT is fatal,
    // so a test body does not run with a null Data.
    void SetUp() override {
        PartsApp();
        InstallExeObjKind();
        InstallDialogHost(&Host);
        SetLaunchArgsHandler(&FakeLaunch);
        // The launch list and the policy live outside the fixture and would carry over from an
        // earlier test. Policy 0 is the one that asks before opening.
        gLaunched.clear();
        SimState().LaunchAnswer = 0;
        // The process id keeps two runs of the test program at the same time out of each other's
        // folder.
        Dir = fs::temp_directory_path() / ("pictavo-exe-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Exe", okExe);
        Data = ExeObjData(Part);
        ASSERT_NE(Data, nullptr);
    }
    // The queue is drained first, while the fake handler and the document still exist, so a target
    // that a test left waiting still ends up in the fake.
    void TearDown() override {
        DrainQueue();
        SetLaunchArgsHandler(nullptr);
        InstallDialogHost(nullptr);
        SimState().LaunchAnswer = 0;
        Root.reset();
        fs::remove_all(Dir);
    }
    // Parent folders are made on the way, so a name such as "notes/read me.txt" works. Binary mode
    // keeps line ends as given. The temporary stream closes at the end of its statement, so the
    // file is complete before its path is returned.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = Dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Runs the open queue until it is empty.
    static void DrainQueue() { EXPECT_TRUE(RunOpenQueueToItsEnd(FileM())) << "the file-open queue never empties"; }
    // Decodes at the part's current size, so a test must set the size to match its picture before
    // it stores and reads one.
    TImg Stored() { return Data->DecodeRect(TRect{0, 0, Part->Width, Part->Height}); }
    // A picture whose every pixel tells its place.
    static TImg Numbered(int w, int h) {
        // Row and column take one byte each, so places stay distinct up to 256 x 256. Pixel (3, 4)
        // becomes 0xFF000403.
        TImg img(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.At(x, y) = 0xFF000000u | uint32_t(y << 8 | x);
        return img;
    }

    // SetUp hands out the address of this member, so TearDown has to withdraw it before the
    // fixture is destroyed.
    AnsweringHost Host;
    fs::path Dir;
    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TExeObjData* Data = nullptr;
};

} // namespace

// StampShortcutMark both paints and stores: the test passes it a picture and then reads the result
// back through Stored(), with no separate StorePicture call.
TEST_F(Launcher, MarkFramesEveryPictureAndStampsOnlyTallOnes) {
    // 64 x 20: the frame, no mark.
    TObj::SetSize(Part, 64, 20);
    TImg flat(0, 0, 64, 20);
    flat.Fill(0xFF123456u);
    Data->StampShortcutMark(flat);
    TImg a = Stored();
    ASSERT_EQ(a.Width, 64);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(a.At(x, 0), 0xFF000000u) << x;
    for (int y = 0; y < 20; ++y) EXPECT_EQ(a.At(63, y), 0xFF000000u) << y;
    // At 64 x 20 the fill survives low on the left, where a taller picture would carry the mark.
    // The second point lies one pixel in from the left and bottom edges, so the frame is no
    // thicker than that there.
    EXPECT_EQ(a.At(5, 15), 0xFF123456u);
    EXPECT_EQ(a.At(1, 18), 0xFF123456u);

    // 64 x 64: the mark in rows 42..63, columns 0..21, each cell 2 x 2.
    TObj::SetSize(Part, 64, 64);
    TImg square(0, 0, 64, 64);
    square.Fill(0xFF123456u);
    Data->StampShortcutMark(square);
    TImg b = Stored();
    struct Cell {
        int X, Y;
        uint32_t Want;
    };
    // The mark is 22 pixels on each side, or 11 cells of 2 x 2, so its top row is 64 - 22 = 42.
    // Pairs such as (20, 42) and (21, 43) are opposite corners of one cell. Grey at (0, 42) also
    // shows that the mark lies over the frame's left edge.
    const Cell cells[] = {
        {0, 42, 0xFF808080u},  {1, 43, 0xFF808080u},  // top-left of the box: grey
        {20, 42, 0xFF000000u}, {21, 43, 0xFF000000u}, // top-right: black edge
        {2, 44, 0xFFFFFFFFu},  {8, 46, 0xFF000000u},  // inside: white, the arrow black
        {0, 63, 0xFF000000u},  {21, 62, 0xFF000000u}, // bottom edge
        {22, 50, 0xFF123456u}, {5, 41, 0xFF123456u},  // beside and above the mark: unchanged
    };
    for (const Cell& c : cells) EXPECT_EQ(b.At(c.X, c.Y), c.Want) << c.X << "," << c.Y;
}

// An icon is made transparent through a key value that none of its pixels uses. The first half
// leaves a single candidate at the very end of the search, and the second uses an icon with real
// transparency.
TEST_F(Launcher, IconKeyIsTheFirstFreeValueAndOnlyKeyedPixelsTurnTransparent) {
    // Every value 0..1022 in the lower 16 bits: the key is 1023 and the icon stays opaque.
    QImage full(32, 32, QImage::Format_ARGB32);
    // The 1024 pixels hold 0 to 1022 in order, and the last one repeats 1022, so 1023 is the
    // lowest value not taken.
    for (int k = 0; k < 1024; ++k) full.setPixel(k % 32, k / 32, 0xFF000000u | uint32_t(std::min(k, 1022)));
    TImg all(0, 0, 32, 32);
    for (int k = 0; k < 1024; ++k) all.Pixels[k] = full.pixel(k % 32, k / 32);
    EXPECT_EQ(FreeIconKey(all), 1023u);
    const TImg keyed = KeyedIcon(full);
    ASSERT_EQ(keyed.Width, 32);
    // No pixel equals the key, so each must come back unchanged. ASSERT stops at the first
    // difference instead of reporting up to 1024 of them.
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(keyed.Pixels[k], full.pixel(k % 32, k / 32)) << k;

    // An icon with a transparent surround: the surround becomes transparent, the rest opaque.
    QImage spot(32, 32, QImage::Format_ARGB32);
    spot.fill(Qt::transparent);
    spot.setPixel(10, 10, 0xFF00FF00u);
    const TImg s = KeyedIcon(spot);
    EXPECT_EQ(s.At(10, 10), 0xFF00FF00u);
    EXPECT_EQ(s.At(0, 0) >> 24, 0u);

    // Each source pixel becomes a 2 x 2 block: (10, 10) fills (20, 20) to (21, 21), while (22, 20)
    // comes from the transparent (11, 10).
    const TImg doubled = DoubledPicture(s);
    ASSERT_EQ(doubled.Width, 64);
    EXPECT_EQ(doubled.At(20, 20), 0xFF00FF00u);
    EXPECT_EQ(doubled.At(21, 21), 0xFF00FF00u);
    EXPECT_EQ(doubled.At(22, 20) >> 24, 0u);
}

// Lengths count characters, not bytes: the opening bracket takes several bytes in UTF-8 but uses
// up one place. The break is added as soon as a line reaches 71 characters, even when nothing
// follows, so 70 characters stay as they are and 71 gain a newline.
TEST_F(Launcher, QuestionLinesBreakAtSeventyOneCharacters) {
    const std::string seventy(70, 'a');
    struct Case {
        std::string In, Want;
    };
    const Case cases[] = {
        {seventy, seventy},
        {seventy + "b", seventy + "b\n"},
        {seventy + "bc", seventy + "b\nc"},
        {"【" + seventy + "xyzxy】", "【" + seventy + "\nxyzxy】"},
    };
    for (const Case& c : cases) EXPECT_EQ(CutQuestionLines(c.In), c.Want);

    // A part named with 75 characters: the question's first line is "【" and 70 of them.
    const std::string name = std::string(70, 'n') + "tail5";
    TObj* named = new TObj(Root.get(), name, okExe);
    // The expected lines below hold only if the part keeps its name uncut, so this is checked
    // first.
    ASSERT_EQ(named->Name, name);
    Host.answers = {mrNo};
    // With empty arguments the question still shows the space that joins target and arguments,
    // hence the blank before the closing quote in the expected text.
    ExeObjData(named)->OpenTarget("http://example.org/", "");
    ASSERT_EQ(Host.texts.size(), 1u);
    const std::string& text = Host.texts[0];
    EXPECT_EQ(text.substr(0, text.find('\n')), "【" + std::string(70, 'n'));
    EXPECT_NE(text.find("tail5】(実行部品) からの実行要求です。\n\n\"http://example.org/ \"を開いてよろしいですか？\n"),
              std::string::npos);
}

TEST_F(Launcher, PixelReadsClampToThePicture) {
    TObj::SetSize(Part, 64, 64);
    TImg pic = Numbered(64, 64);
    Data->StorePicture(pic);
    // Each coordinate is clamped on its own: (-5, 10000) reads (0, 63) and (70, -1) reads (63, 0).
    // The last read is in range and comes back as it is.
    EXPECT_EQ(Data->GetPixel(-5, 10000), 0xFF000000u | (63u << 8));
    EXPECT_EQ(Data->GetPixel(70, -1), 0xFF000000u | 63u);
    EXPECT_EQ(Data->GetPixel(3, 4), 0xFF000000u | (4u << 8) | 3u);
    // A work image is read instead of the stored picture, and the cached copy goes.
    TImg* work = Data->CreateWorkImg(64, 64);
    ASSERT_NE(work, nullptr);
    // The value differs from the stored 0xFF000403 at the same place, so the next read shows which
    // of the two pictures answered.
    work->At(3, 4) = 0x11223344u;
    EXPECT_EQ(Data->GetPixel(3, 4), 0x11223344u);
    EXPECT_EQ(Data->PixelCache, nullptr);
    // Committing stores it as the picture.
    Data->CommitWorkImg();
    EXPECT_EQ(Data->GetWorkImg(), nullptr);
    EXPECT_EQ(Data->GetPixel(3, 4), 0x11223344u);
}

// SaveKindData's flag tells a plain stream copy (false) from the save of the part record (true).
// Only the second may turn unfinished work into the picture.
TEST_F(Launcher, OnlyTheRecordSaveStoresTheWorkImage) {
    TObj::SetSize(Part, 64, 64);
    TImg pic = Numbered(64, 64);
    Data->StorePicture(pic);
    Data->CreateWorkImg(64, 64)->At(3, 4) = 0x11223344u;
    // A stream copy leaves the work image where it is.
    TObj::SaveKindData(Part, false);
    EXPECT_NE(Data->GetWorkImg(), nullptr);
    // Stored() reads past the work image, whereas GetPixel would answer from it and hide whether
    // the picture had changed.
    EXPECT_EQ(Stored().At(3, 4), pic.At(3, 4));
    // The part record's save stores it as the picture.
    TObj::SaveKindData(Part, true);
    EXPECT_EQ(Data->GetWorkImg(), nullptr);
    EXPECT_EQ(Stored().At(3, 4), 0x11223344u);
}

TEST_F(Launcher, ResizingKeepsPixelsInPlace) {
    TObj::SetSize(Part, 4, 4);
    TImg pic = Numbered(4, 4);
    Data->StorePicture(pic);
    TObj::SetSize(Part, 6, 2); // centred: x grows by one each side, y loses one each side
    ASSERT_EQ(Part->Width, 6);
    TImg after = Stored();
    EXPECT_EQ(after.At(0, 0) >> 24, 0u);
    // New (x, y) shows old (x - 1, y + 1): (1, 0) takes (0, 1) and (4, 1) takes (3, 2). Columns 0
    // and 5 have no old pixels and are transparent.
    EXPECT_EQ(after.At(1, 0), pic.At(0, 1));
    EXPECT_EQ(after.At(4, 1), pic.At(3, 2));
    EXPECT_EQ(after.At(5, 1) >> 24, 0u);
}

// Setting up from a file fills the whole part: size, memo, script, pages and mouse setting. The
// memo names the file without its folder, while the script carries the full path.
TEST_F(Launcher, SetupFromATextFile) {
    const std::string file = WriteFile("notes/read me.txt", "hello");
    Data->SetupFromFile(file);
    EXPECT_EQ(Part->Width, 64);
    EXPECT_EQ(Part->Height, 64);
    EXPECT_EQ(Part->Memo, "この実行部品は、ｸﾘｯｸで\"read me.txt\"を開きます。");
    const std::string script = Part->ScriptSource;
    // rfind with start position 0 can match only at the beginning, so this checks that the script
    // starts with the text.
    EXPECT_EQ(script.rfind("//\r\n// 実行部品は、ページ番号が０以外の場合に\r\n", 0), 0u);
    EXPECT_NE(script.find("_CommandLine$ = \"" + file + "\";\r\n_CommandArg$ = \"\";\r\n@R=(@P<1)?255:128;\r\n"),
              std::string::npos);
    // Fatal, because the next line indexes page 1. The script's expression gives 255 while @P is
    // below 1 and 128 otherwise.
    ASSERT_EQ(TObj::PageCount(Part), 2);
    EXPECT_EQ(Part->Pages[1].Name, "OPEN");
    EXPECT_EQ(TObj::GetPageTime(Part, 0), -1);
    EXPECT_EQ(TObj::GetPageTime(Part, 1), 200);
    EXPECT_EQ(Part->Settings.MouseMode(), 3);
    EXPECT_EQ(Part->Settings.AnimCount, 1);
}

TEST_F(Launcher, SetupTargetsFromNamesAndInternetShortcuts) {
    struct Case {
        std::string Name, Body, Target;
    };
    // In a ".url" body the target is the text after the first "=", up to a line end or control
    // character, without surrounding blanks or quotes. The case of the extension and the key does
    // not matter, and "A=b" shows that the key need not be URL. A body without "=" gives an empty
    // target. A leading "*" is dropped and the rest used as it stands.
    const Case cases[] = {
        {"*http://example.org/a", "", "http://example.org/a"},
        {"site.url", "[InternetShortcut]\r\nURL= http://example.org/x \r\nIconIndex=0\r\n", "http://example.org/x"},
        {"lower.URL", "[x]\nurl=\"http://q/\"\n", "http://q/"},
        {"plain.url", "A=b\x01 rest", "b"},
        {"none.url", "nothing here", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TObj* p = new TObj(Root.get(), "L", okExe);
        // A "*" name goes in as it is and no file is written for it; the other names become real
        // files and are passed with their full path.
        const std::string name = c.Name[0] == '*' ? c.Name : WriteFile(c.Name, c.Body);
        ExeObjData(p)->SetupFromFile(name);
        EXPECT_NE(p->ScriptSource.find("_CommandLine$ = \"" + c.Target + "\";"), std::string::npos) << p->ScriptSource;
        if (c.Target.empty()) EXPECT_EQ(p->Memo, "この実行部品は、対象が不明のためｸﾘｯｸしても開きません。");
        // The part goes before the next case creates another one called "L" under the same parent.
        delete p;
    }
    // A "*" target gets the built-in launcher picture without the mark: nothing is framed.
    TObj* star = new TObj(Root.get(), "S", okExe);
    ExeObjData(star)->SetupFromFile("*x");
    // Alpha 0 at the corner rules out the frame, which would have made this pixel 0xFF000000.
    EXPECT_EQ(ExeObjData(star)->GetPixel(0, 0), 0x00FFFFFFu);
    EXPECT_THROW(Data->SetupFromFile((Dir / "missing.url").string()), std::runtime_error);
}

TEST_F(Launcher, TargetsResolveAgainstTheDocumentFolderShortestTailFirst) {
    // The base ends in a separator because the result is the base followed directly by the
    // matching tail.
    const std::string base = Dir.string() + "/";
    WriteFile("readme.txt", "x");
    // "c.txt" exists at both levels, so the order of the search shows in the result. "d.txt"
    // exists only under "b", so its shortest tail fails and "b/d.txt" is tried next.
    WriteFile("c.txt", "x");
    WriteFile("b/c.txt", "x");
    WriteFile("b/d.txt", "x");
    WriteFile("page?x=1", "x");
    struct Case {
        std::string Target, Want;
    };
    // Both slash directions separate parts of a target. If no tail names an existing file, as with
    // "a/missing.txt", the target comes back untouched.
    const Case cases[] = {
        {"docs\\readme.txt", base + "readme.txt"},
        {"a\\b\\c.txt", base + "c.txt"},      // the shortest tail wins
        {"a/b/d.txt", base + "b/d.txt"},      // then the longer one
        {"readme.txt", "readme.txt"},         // no separator: unchanged
        {"C:\\x\\readme.txt", "C:\\x\\readme.txt"}, // a drive prefix is never resolved
        {"http://h/readme.txt", "http://h/readme.txt"},
        {"pages/page?x=1", base + "page?x=1"}, // "?" before any ":" still resolves
        {"a/missing.txt", "a/missing.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveTarget(c.Target, base), c.Want) << c.Target;
}

TEST_F(Launcher, ProgramTargetsAreToldFromDocuments) {
    const std::string script = WriteFile("run", "#!/bin/sh\n");
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    const std::string text = WriteFile("t.txt", "x");
    // Files of a document type are documents, execute bit or not: they are opened, never run.
    const std::string runnableText = WriteFile("notes.txt", "#!/bin/sh\n");
    const std::string runnableData = WriteFile("run.bin", "#!/bin/sh\n");
    for (const std::string& f : {runnableText, runnableData})
        fs::permissions(f, fs::perms::owner_exec, fs::perm_options::add);
    struct Case {
        std::string Target;
        bool Program;
    };
    // The first four rows are real files, told apart by execute bit and extension. "firefox",
    // "a.EXE" and "start.desktop" are never written, so the name alone decides, and upper case
    // counts too. A web address ending in ".exe" and a folder are not programs.
    const Case cases[] = {
        {script, true}, {text, false}, {runnableText, false}, {runnableData, false},
        {"firefox", true}, {Dir.string() + "/a.EXE", true},
        {"https://example.org/x.exe", false}, {Dir.string() + "/start.desktop", true}, {Dir.string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsProgramTarget(c.Target), c.Program) << c.Target;
}

TEST_F(Launcher, TheOpenPolicyDecidesWhetherToAsk) {
    const std::string a = WriteFile("a.txt", "x"), b = WriteFile("b.txt", "x"), c = WriteFile("c.txt", "x");
    const std::string prog = WriteFile("p", "#!/bin/sh\n");
    fs::permissions(prog, fs::perms::owner_exec, fs::perm_options::add);

    struct Step {
        std::string Target;
        int32_t PolicyBefore;
        std::vector<int> Answers;
        bool Asked;
        bool Opened;
        int32_t PolicyAfter;
    };
    // Yes and no settle one opening and leave the policy alone. The "to all" answers change it:
    // yes to 1, no to -11.
    const Step steps[] = {
        {a, 0, {mrYes}, true, true, 0},
        {a, 0, {mrNo}, true, false, 0},
        {b, 0, {mrYesToAll}, true, true, 1},
        {c, 1, {}, false, true, 1},                  // yes to all: no question
        {prog, 1, {mrNo}, true, false, 1},           // a program is asked about all the same
        {prog, 1, {mrYes}, true, true, 1},
        {a, 0, {mrNoToAll}, true, false, -11},
        {b, -11, {}, false, false, -11},             // no to all: nothing, no question
        {c, 2, {}, false, false, 2},                 // any other value: nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Target + " policy " + std::to_string(s.PolicyBefore));
        // Each step sets its own policy, answers and empty records, so no row depends on the one
        // before it.
        SimState().LaunchAnswer = s.PolicyBefore;
        Host.texts.clear();
        Host.answers = s.Answers;
        gLaunched.clear();
        // The blanks around the target must be gone from both the question and the launch.
        // Arguments arrive as one string and are split at the space.
        Data->OpenTarget("  " + s.Target + " ", "--x y");
        // OpenTarget may only queue the opening, so the launch list is read after the queue has
        // run.
        DrainQueue();
        EXPECT_EQ(!Host.texts.empty(), s.Asked);
        if (s.Asked) EXPECT_NE(Host.texts[0].find("\"" + s.Target + " --x y\""), std::string::npos);
        // Fatal, since the first entry is indexed below. It also catches a target launched twice.
        ASSERT_EQ(gLaunched.size(), s.Opened ? 1u : 0u);
        if (s.Opened) {
            // The target and its arguments one by one, never a command text.
            EXPECT_EQ(gLaunched[0], (std::vector<std::string>{s.Target, "--x", "y"}));
        }
        EXPECT_EQ(SimState().LaunchAnswer, s.PolicyAfter);
    }
}

TEST_F(Launcher, CameraEventsGoThroughTheCaptureHook) {
    std::vector<int> codes;
    // The hook holds a reference to the local vector, so it must be removed before this test
    // returns.
    SetCaptureNotify([&](int code, TExeObjData*, TImg*) { codes.push_back(code); });
    TObj::SetSize(Part, 8, 8);
    Data->DisplayMode = 1;
    Data->CameraAttached = 1;
    // The target spans -4 to 4, so the identity transform puts the centre of the 8 x 8 part in its
    // middle.
    TImg target(-4, -4, 4, 4);
    const ObjTransform identity;
    TKindDrawArgs a;
    a.Target = &target;
    a.Clip = TKindRect{-4, -4, 4, 4};
    a.Transform = &identity;
    Data->Draw(a);
    // The resize is reported with the running flag set. The first SetSize came before the camera
    // was attached and adds no code. The flag belongs to the shared application object and is put
    // back at once.
    App().IsRunning = 1;
    TObj::SetSize(Part, 10, 10);
    App().IsRunning = 0;
    Data->CaptureOn = true;
    Data->LeaveView();
    SetCaptureNotify(nullptr);
    // The order counts as well: on leaving the view, capture is switched off before the camera is
    // detached.
    EXPECT_EQ(codes, (std::vector<int>{ceDraw, ceSizeChanged, ceCaptureOff, ceDetach}));
    EXPECT_FALSE(Data->CaptureOn);
}

TEST_F(Launcher, DrawPlacesThePictureOnItsCentre) {
    TObj::SetSize(Part, 4, 4);
    TImg pic = Numbered(4, 4);
    Data->StorePicture(pic);
    const struct {
        ObjTransform Xf;
        int Dx, Dy; // where picture pixel (0, 0) lands
    } cases[] = {
        {ObjTransform::Translation(10, 10), 8, 8},
        {ObjTransform::Translation(10.7, 9.2), 8, 7}, // fractions are cut toward zero
    };
    for (const auto& c : cases) {
        TImg target(0, 0, 20, 20);
        TKindDrawArgs a;
        a.Target = &target;
        a.Clip = TKindRect{0, 0, 20, 20};
        a.Transform = &c.Xf;
        Data->Draw(a);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(target.At(c.Dx + x, c.Dy + y), pic.At(x, y)) << x << "," << y;
        EXPECT_EQ(target.At(c.Dx - 1, c.Dy) >> 24, 0u);
        EXPECT_EQ(target.At(c.Dx + 4, c.Dy + 3) >> 24, 0u);
    }
    // Doubled: the picture covers 8 x 8 around the centre.
    ObjTransform big;
    // Both matrices are filled by hand and must agree: forward is 2x + 10, so the inverse is 0.5x
    // - 5. The picture's -2 to 2 then covers 6 to 14 on the target, with 7 and 12 inside and 3 and
    // 16 outside.
    big.Inv[0] = big.Inv[4] = 0.5;
    big.Inv[2] = big.Inv[5] = -5;
    big.Fwd[0] = big.Fwd[4] = 2;
    big.Fwd[2] = big.Fwd[5] = 10;
    TImg target(0, 0, 20, 20);
    TKindDrawArgs a;
    a.Target = &target;
    a.Clip = TKindRect{0, 0, 20, 20};
    a.Transform = &big;
    Data->Draw(a);
    EXPECT_EQ(target.At(7, 7) >> 24, 255u);
    EXPECT_EQ(target.At(12, 12) >> 24, 255u);
    EXPECT_EQ(target.At(3, 3) >> 24, 0u);
    EXPECT_EQ(target.At(16, 16) >> 24, 0u);
}
