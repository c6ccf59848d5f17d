// The part commands end to end: scripts compiled and run once after the build, acting on real
// parts, image parts and the file-open queue.
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "LaunchFakes.h"
#include "ScriptEnv.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "script/PartCommands.h"
#include "tests/model/FakeKind.h"
#include "model/Convert.h"
#include "model/File.h"
#include "model/PFile.h"
#include "tests/model/HangLimit.h"

namespace {

using PartCommandsTest = ScriptTest;

// --- @Set / @Get ---------------------------------------------------------------------------------

struct KeyCase {
    const char* set;                       // statement run on a part with three pages
    std::function<int64_t(TObj*)> stored;  // the stored form it leaves
    int64_t want;
    const char* get;                       // read-back expression
    const char* text;
};

int64_t PageTimesCode(TObj* p) {
    // Page times as one number: -1 without a list, else the entries in ms, 10000 apart.
    if (p->PageTimes.empty()) return -1;
    int64_t v = 0;
    for (int32_t t : p->PageTimes) v = v * 10000 + t;
    return v;
}

TEST_F(PartCommandsTest, SetStoresEachKeyAndGetReadsItBack) {
    const KeyCase cases[] = {
        {"@Set(\"pagetime\", 1.5);", [](TObj* p) { return p->Settings.PageTime * 10 + (p->PageTimes.empty() ? 0 : 1); },
         15000, "@Get(\"pagetime\")", "1.5"},
        // A per-page time creates the list from the shared time.
        {"@Set(\"pagetime\", 2, 0.25);", PageTimesCode, 500'0500'0250, "@Get(\"pagetime\", 2)", "0.25"},
        {"@Set(\"pagetime\", 2, 0.25);", PageTimesCode, 500'0500'0250, "@Get(\"pagetime\", 9)", "0.25"},
        {"@Set(\"pagetime\", 2, 0.25);", PageTimesCode, 500'0500'0250, "@Get(\"pagetime\", -3)", "0.5"},
        {"@Set(\"pagetime\", 7, 0.25);", PageTimesCode, -1, "@Get(\"pagetime\")", "0.5"},
        // A stop page (negative time) reads as -1.
        {"@Set(\"pagetime\", -0.002);", [](TObj* p) { return p->Settings.PageTime; }, -1, "@Get(\"pagetime\")", "-1"},
        {"@Set(\"animmode\", 0);", [](TObj* p) { return p->Settings.AnimMode; }, 1, "@Get(\"animmode\")", "0"},
        {"@Set(\"animmode\", 1);", [](TObj* p) { return p->Settings.AnimMode; }, 3, "@Get(\"animmode\")", "1"},
        {"@Set(\"animmode\", 2);", [](TObj* p) { return p->Settings.AnimMode; }, 2, "@Get(\"animmode\")", "2"},
        {"@Set(\"animmode\", -5);", [](TObj* p) { return p->Settings.AnimMode; }, 1, "@Get(\"animmode\")", "0"},
        {"@Set(\"animeffecttime\", 5);", [](TObj* p) { return p->Settings.EffectWord; }, 16, "@Get(\"animeffecttime\")", "4"},
        {"@Set(\"animeffecttime\", 0.3);", [](TObj* p) { return p->Settings.EffectWord; }, 1, "@Get(\"animeffecttime\")", "0.25"},
        {"@Set(\"animeffecttime\", -2);", [](TObj* p) { return p->Settings.EffectWord; }, 0, "@Get(\"animeffecttime\")", "0"},
        {"@Set(\"animeffectmode\", 300);", [](TObj* p) { return p->Settings.EffectWord; }, 0xFF0000, "@Get(\"animeffectmode\")", "255"},
        {"@Set(\"animeffectparam\", 9);", [](TObj* p) { return p->Settings.EffectWord; }, 0x900, "@Get(\"animeffectparam\")", "9"},
        {"@Set(\"animeffectparam\", -9);", [](TObj* p) { return p->Settings.EffectWord; }, 0, "@Get(\"animeffectparam\")", "0"},
        // Seconds to ms kept to 16 bits: 70000 ms become 4464.
        {"@Set(\"animminwaittime\", 70);", [](TObj* p) { return p->Settings.AnimMinWaitTime; }, 4464, "@Get(\"animminwaittime\")", "4.464"},
        {"@Set(\"animmaxwaittime\", 2.5);", [](TObj* p) { return p->Settings.AnimMaxWaitTime; }, 2500, "@Get(\"animmaxwaittime\")", "2.5"},
        {"@Set(\"mousejumppage\", -9);", [](TObj* p) { return p->Settings.MouseJumpPage; }, -4, "@Get(\"mousejumppage\")", "-4"},
        {"@Set(\"mousejumppage\", 7);", [](TObj* p) { return p->Settings.MouseJumpPage; }, 2, "@Get(\"mousejumppage\")", "2"},
        // Keys are trimmed and compared without case.
        {"@Set(\" MouseMode \", 20);", [](TObj* p) { return p->Settings.MouseModes; }, 0x0F, "@Get(\"MOUSEMODE\")", "15"},
        {"@Set(\"mouseparentmode\", 3);", [](TObj* p) { return p->Settings.MouseModes; }, 0x30, "@Get(\"mouseparentmode\")", "3"},
        {"@Set(\"mousedragmode\", -2);", [](TObj* p) { return p->Settings.MouseDragModes; }, 0x00, "@Get(\"mousedragmode\")", "0"},
        {"@Set(\"mousedragmode\", 6);", [](TObj* p) { return p->Settings.MouseDragModes; }, 0x06, "@Get(\"mousedragmode\")", "6"},
        {"@Set(\"mouseoveranim\", 1);", [](TObj* p) { return p->Settings.MouseDragModes; }, 0x14, "@Get(\"mouseoveranim\")", "1"},
        {"@Set(\"dispanim\", 2);", [](TObj* p) { return p->Settings.DispAnim; }, 1, "@Get(\"dispanim\")", "1"},
        {"@Set(\"loopanim\", 1);", [](TObj* p) { return p->Settings.LoopAnim; }, 1, "@Get(\"loopanim\")", "1"},
        {"@Set(\"autozeropage\", \"1\");", [](TObj* p) { return p->Settings.AutoZeroPage; }, 1, "@Get(\"autozeropage\")", "1"},
        {"@Set(\"stepanim\", 0);", [](TObj* p) { return p->Settings.StepAnim; }, 0, "@Get(\"stepanim\")", "0"},
        {"@Set(\"animcount\", 300);", [](TObj* p) { return p->Settings.AnimCount; }, 255, "@Get(\"animcount\")", "255"},
        // A value text that is no number counts as 0.
        {"@Set(\"animcount\", \"abc\");", [](TObj* p) { return p->Settings.AnimCount; }, 0, "@Get(\"animcount\")", "0"},
        {"@Set(\"memo\", \" a b \");", [](TObj* p) { return int64_t(p->Memo == " a b "); }, 1, "@Get(\"memo\")", " a b "},
        {"x = 0;", [](TObj* p) { return int64_t(p->Name == "p"); }, 1, "@Get(\"name\")", "p"},
    };
    for (const KeyCase& c : cases) {
        TObj* p = Part("p", std::string("string s; ") + c.set + " s = " + c.get + ";");
        p->Pages.resize(3);
        p->ChangeFlags = 0;
        ProgF().BuildObj(p, true);
        EXPECT_EQ(c.stored(p), c.want) << c.set;
        EXPECT_EQ(Text(p, "s"), c.text) << c.set << " / " << c.get;
        if (std::string(c.set).rfind("@Set", 0) == 0) {
            EXPECT_EQ(p->ChangeFlags & kAllChanged, kAllChanged) << c.set;
        }
        delete p;
    }
    EXPECT_EQ(Console_.Lines.size(), 0u);
}

// Settings that other parts of the program must hear about.
struct NotifiedServices : TRunEngineServices, TMainFormServices, TInspectorServices {
    std::vector<std::string> Log;
    TObj* Shown = nullptr;
    void PlayOrStopByDispAnim(TObj* obj) override { Log.push_back("play " + obj->Name); }
    void ResendMouseMove() override { Log.push_back("mouse"); }
    void RefreshCaption() override { Log.push_back("caption"); }
    bool HintEditExists() override { return true; }
    TObj* GetObj() override { return Shown; }
    void SetRefresh() override { Log.push_back("inspector"); }
};

TEST_F(PartCommandsTest, SettingsNotifyTheRunEngineMainFormAndInspector) {
    NotifiedServices svc;
    InstallRunEngine(&svc);
    InstallMainForm(&svc);
    InstallInspector(&svc);
    TObj* p = Part("p", "");
    // Every script runs on p; "@@Set" acts on its parent, the root.
    struct Case {
        TObj* shown;
        const char* set;
        std::vector<std::string> log;
    } cases[] = {
        {nullptr, "@@Set(\"memo\", \"title\");", {"caption"}},
        {nullptr, "@@Set(\"memo\", \"title\");", {}},  // unchanged text: nothing to refresh
        {p, "@Set(\"memo\", \"m\");", {"inspector"}},
        {nullptr, "@Set(\"memo\", \"n\");", {}},
        {nullptr, "@Set(\"dispanim\", 1); @Set(\"loopanim\", 0);", {"play p", "play p"}},
        {nullptr, "@Set(\"mousemode\", 1); @Set(\"mouseparentmode\", 1); @Set(\"mousedragmode\", 1);",
         {"mouse", "mouse", "mouse"}},
    };
    for (const Case& c : cases) {
        svc.Log.clear();
        svc.Shown = c.shown;
        p->ScriptSource = c.set;
        ProgF().BuildObj(p, true);
        EXPECT_EQ(svc.Log, c.log) << c.set;
    }
    EXPECT_EQ(Root->Memo, "title");
    // Stepping animation snaps the part to the page it shows.
    p->Pages.resize(3);
    p->PagePos = 1.6;
    p->ScriptSource = "@Set(\"stepanim\", 1);";
    ProgF().BuildObj(p, true);
    EXPECT_EQ(p->PagePos, 1.0);
    InstallRunEngine(nullptr);
    InstallMainForm(nullptr);
    InstallInspector(nullptr);
}

// Effect bytes on a part with its own word per page: one page's word, or every page's; the shared
// word follows the shown page.
TEST_F(PartCommandsTest, EffectBytesPerPage) {
    struct Case {
        const char* set;
        std::vector<uint32_t> words;
        uint32_t shared;
    } cases[] = {
        {"@Set(\"animeffectmode\", 1, 4);", {0, 0x40000, 0}, 0},
        {"@Set(\"animeffectmode\", 0, 4);", {0x40000, 0, 0}, 0x40000},  // page 0 is the shown page
        {"@Set(\"animeffectmode\", 5, 4);", {0, 0, 0}, 0},
        {"@Set(\"animeffecttime\", 2);", {8, 8, 8}, 8},                  // every page, one per iteration
    };
    for (const Case& c : cases) {
        TObj* p = Part("p", std::string("string s; ") + c.set + " s = @Get(\"animeffectmode\", 1);");
        p->Pages.resize(3);
        p->EffectWords = {0, 0, 0};
        ProgF().BuildObj(p, true);
        EXPECT_EQ(p->EffectWords, c.words) << c.set;
        EXPECT_EQ(p->Settings.EffectWord, c.shared) << c.set;
        EXPECT_EQ(Text(p, "s"), std::to_string((c.words[1] >> 16) & 0xFF)) << c.set;
        delete p;
    }
}

// A per-page key over an array sets one page per iteration, also past the array's end; a single
// value sets every page and leaves no per-page list behind.
TEST_F(PartCommandsTest, PageTimesFromAnArray) {
    TObj* p = Part("p", "double t[2]; t[0] = 1; t[1] = 2; @Set(\"pagetime\", t); @Set(\"pagetime\", t + 1);");
    p->Pages.resize(3);
    ProgF().BuildObj(p, true);
    EXPECT_EQ(p->PageTimes.size(), 3u);
    EXPECT_EQ(p->PageTimes[0], 2000);
    EXPECT_EQ(p->PageTimes[1], 3000);
    delete p;
}

TEST_F(PartCommandsTest, UnknownKeysAreReported) {
    TObj* p = Part("p", "@Set(\"Bogus\", 1);");
    p->ChangeFlags = 0;
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Console_.Count("@Setのﾊﾟﾗﾒｰﾀ Bogus が見つかりません。"), 1);
    EXPECT_EQ(p->ChangeFlags, 0);
    TObj* g = Part("g", "string s; s = \"x\"; s = @Get(\" nokey\");");
    ProgF().BuildObj(g, true);
    EXPECT_EQ(Console_.Count("@Getのﾊﾟﾗﾒｰﾀ  nokey が見つかりません。"), 1);
    EXPECT_EQ(Text(g, "s"), "");
    delete g;
    // A table-graph keyword on another kind of part is accepted and reads as "".
    const std::string kw = GraphKeyword(0);
    TObj* q = Part("q", "string s; s = \"x\"; @Set(\"" + kw + "\", 1); s = @Get(\"" + kw + "\");");
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Text(q, "s"), "");
    EXPECT_EQ(Console_.Count("が見つかりません。"), 2);
    delete p;
    delete q;
}

// Table-graph parts answer the keys the settings do not know, and their count sets the iterations.
struct FakeTable : TKindData, TKindTable {
    static inline std::vector<std::string> Calls;
    explicit FakeTable(TObj* p) : TKindData(p, p->Kind) {}
    TKindTable* AsTable() override { return this; }
    int SetProperty(const std::string& key, int index, const std::string& value) override {
        Calls.push_back("set " + key + " " + std::to_string(index) + " " + value);
        if (key == "ymax") return SetPropertyChecked(key, index);
        return key == "color" ? 3 : 0;
    }
    int SetPropertyChecked(const std::string& key, int index) {
        if (key == "ymax" && index > 0) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        return 1;
    }
    std::string GetProperty(const std::string& key, int index, int& handled) override {
        Calls.push_back("get " + key + " " + std::to_string(index));
        handled = key == "color" ? 1 : 0;
        return handled ? "red" : "";
    }
};

TEST_F(PartCommandsTest, TableGraphPartsAnswerTheirOwnKeys) {
    TScopedKind table(okTable, MakeFake<FakeTable>);
    FakeTable::Calls.clear();
    auto* t = new TObj(Root, "t", okTable);
    t->ScriptSource = "string s; @Set(\"Color\", 5); s = @Get(\"color\", 2); @Set(\"size\", 1);";
    ProgF().BuildObj(t, true);
    EXPECT_EQ(FakeTable::Calls, (std::vector<std::string>{"set color -1 5", "set color 1 5", "set color 2 5",
                                                          "get color 2", "set size -1 1"}));
    EXPECT_EQ(Text(t, "s"), "red");
    EXPECT_EQ(Console_.Count("@Setのﾊﾟﾗﾒｰﾀ size が見つかりません。"), 1);
    delete t;
}

// A series index the table does not have is a run-time error that ends the statement.
TEST_F(PartCommandsTest, TableSeriesIndexErrorIsARunTimeError) {
    TScopedKind table(okTable, MakeFake<FakeTable>);
    FakeTable::Calls.clear();
    auto* t = new TObj(Root, "t", okTable);
    t->ScriptSource = "int a; @Set(\"ymax\", 3, \"1\"); a = 1;";
    ProgF().BuildObj(t, true);
    EXPECT_EQ(FakeTable::Calls, (std::vector<std::string>{"set ymax 3 1"}));
    EXPECT_EQ(Console_.Count("ﾗﾝﾀｲﾑｴﾗｰ List index out of bounds (3)"), 1);
    EXPECT_EQ(Console_.Count("が見つかりません。"), 0);
    delete t;
}

// --- pictures -------------------------------------------------------------------------------------

// Pixel (x, y) of the test pattern: opaque, red x * 10, green y * 10, blue 7.
uint32_t PatternPixel(int x, int y) { return 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 10) << 8 | 7u; }

class PictureTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        InstallImageObjKind();
    }
    // An image part of w x h pixels showing fill(x, y) on its one page.
    TObj* ImagePart(TObj* parent, const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& fill) {
        auto* p = new TObj(parent, name, okImage);
        p->Width = w;
        p->Height = h;
        TImg img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.At(x, y) = fill(x, y);
        ImageObjData(p)->StorePage(0, img);
        return p;
    }
    static uint32_t Pixel(TObj* p, int x, int y) { return ImageObjData(p)->GetPixel(x, y); }
    void Run(TObj* p, const std::string& script) {
        p->ScriptSource = script;
        ProgF().BuildObj(p, true);
    }
};

TEST_F(PictureTest, GetImageReadsChannelsAtPartCoordinates) {
    struct Case {
        const char* args;
        int32_t want;
    } cases[] = {
        {"1, 0, 0", 20},                                     // red of pixel (2, 2), the centre
        {"2, -1.5, 1.5", 10},                                // green of pixel (0, 1): y points up
        {"0, 0, 0", 255},
        {"3, 0, 0", 7},
        {"4, 0, 0", int32_t(PatternPixel(2, 2))},            // the whole value
        {"-1, 0, 0", 7},                                     // bit (24 + 8) mod 32: blue
        {"-2, 0, 0", 20},                                    // green
        {"1, 100, 100", 30},                                 // held to the image: pixel (3, 0)
    };
    for (const Case& c : cases) {
        TObj* img = ImagePart(Root, "img", 4, 4, PatternPixel);
        Run(img, std::string("v = @GetImage(") + c.args + ");");
        EXPECT_EQ(Num(img, "v"), c.want) << c.args;
        delete img;
    }
    // Parts without pixels read 0.
    TObj* p = Part("p", "v = @GetImage(4, 0, 0);");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "v"), 0);
}

TEST_F(PictureTest, GetImageChannelFiveWalksEveryPixel) {
    TObj* img = ImagePart(Root, "img", 3, 2, PatternPixel);
    Run(img, "a = @GetImage(5, 0, 0) & 0xFFFFFF;");
    TValData* a = Var(img, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Count, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a->GetDouble(k), PatternPixel(k % 3, k / 3) & 0xFFFFFF) << k;
}

TEST_F(PictureTest, DrawImageStampsAndCutsIntoTheParent) {
    struct Case {
        int opacity;
        uint32_t centre, edge;
    } cases[] = {
        {255, 0xFFFF0000u, 0xFF0000FFu},  // the red child covers the parent's centre
        {-255, 0x000000FFu, 0xFF0000FFu}, // its shape is cut out of the parent
        {0, 0xFF0000FFu, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        TObj* parent = ImagePart(Root, "board", 4, 4, [](int, int) { return 0xFF0000FFu; });
        TObj* child = ImagePart(parent, "stamp", 2, 2, [](int, int) { return 0xFFFF0000u; });
        Run(child, "v = @DrawImage(" + std::to_string(c.opacity) + ");");
        EXPECT_EQ(Num(child, "v"), c.opacity);
        // Not running: the drawing became the parent's picture.
        EXPECT_EQ(ImageObjData(parent)->WorkImg, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool centre = x >= 1 && x <= 2 && y >= 1 && y <= 2;
                EXPECT_EQ(Pixel(parent, x, y), centre ? c.centre : c.edge) << c.opacity << " " << x << "," << y;
            }
        EXPECT_EQ(parent->ChangeFlags & kAllChanged, kAllChanged);
        delete parent;
    }
    // A parent without pixels: nothing happens, the result is the argument.
    TObj* p = Part("p", "v = @DrawImage(77);");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "v"), 77);
}

TEST_F(PictureTest, SamplingBehindAndInView) {
    struct Case {
        const char* expr;
        int64_t want;
    } cases[] = {
        // Radius 1: the one pixel at the point; behind the child lies the parent's pixel (2, 2).
        {"@GetBackImage(4, 0, 0, 1)", PatternPixel(2, 2)},
        {"@GetViewImage(4, 0, 0, 1)", 0xFF112233},
        {"@GetViewImage(4, 0, 0, 0)", 0xFF112233},          // raised to 1
        // Radius 2: the 3 x 3 square around (2, 2); red 10..30, green 10..30.
        {"@GetBackImage(1, 0, 0, 2)", 20},                   // average red
        {"@GetBackImage(6, 0, 0, 2)", 30},                   // maximum red
        {"@GetBackImage(12, 0, 0, 2)", 10},                  // minimum green
        {"@GetBackImage(4, 0, 0, 2)", 0xFF141407},           // average of all four
        // Radius 3 reaches past the parent's edge: transparent pixels count.
        {"@GetBackImage(10, 0, 0, 3)", 0},                   // minimum alpha
        {"@GetBackImage(-1, 0, 0, 1)", 0},
        // A point of the child's frame: y up, (1, 1) lies on the parent's pixel (3, 1).
        {"@GetBackImage(1, 1, 1, 1)", 30},
        {"@GetBackImage(2, 1, 1, 1)", 10},
    };
    TObj* parent = ImagePart(Root, "board", 4, 4, PatternPixel);
    TObj* child = ImagePart(parent, "dot", 1, 1, [](int, int) { return 0xFF112233u; });
    for (const Case& c : cases) {
        Run(child, std::string("v = ") + c.expr + ";");
        EXPECT_EQ(uint32_t(int32_t(Num(child, "v"))), uint32_t(c.want)) << c.expr;
    }
    // The root has no parent to sample.
    Root->ScriptSource = "v = @GetViewImage(4, 0, 0, 1);";
    ProgF().BuildObj(Root, true);
    EXPECT_EQ(Num(Root, "v"), 0);
}

// --- Load -----------------------------------------------------------------------------------------

class LoadTest : public ScriptTest {
protected:
    AnsweringHost Host;
    void SetUp() override {
        ScriptTest::SetUp();
        InstallDialogHost(&Host);
        SetLaunchArgsHandler(&FakeLaunch);
        gLaunched.clear();
        SimState().LaunchAnswer = 0;
        SimState().InstancesStarted = 0;
        SimState().TextFilesOpened = 0;
        App().UserDataDir = "/data/user";
        App().VolumePercent = 70;
        SetRunningProgramPath("/opt/pictavo/pictavo");
    }
    void TearDown() override {
        SetLaunchArgsHandler(nullptr);
        InstallDialogHost(nullptr);
        SimState().LaunchAnswer = 0;
        SimState().InstancesStarted = 0;
        SimState().TextFilesOpened = 0;
        ScriptTest::TearDown();
    }
    // Runs the file-open queue until it is empty; returns the launches made.
    std::vector<std::vector<std::string>> Drain() {
        EXPECT_TRUE(RunOpenQueueToItsEnd(FileM())) << "the file-open queue never empties";
        std::lock_guard<std::mutex> lock(gLaunchMutex);
        auto out = gLaunched;
        gLaunched.clear();
        return out;
    }
    void Load(const std::string& script) {
        TObj* p = Part("p", "v = " + script + ";");
        ProgF().BuildObj(p, true);
        EXPECT_EQ(Num(p, "v"), 0) << script;
        delete p;
    }
};

using Calls = std::vector<std::vector<std::string>>;

TEST_F(LoadTest, ProgramsGetNameAndParameterAsSeparateArguments) {
    const std::string param = R"(a b "c" /S -x;rm)";
    struct Case {
        const char* script;
        Calls want;
    } cases[] = {
        // A document opens in a new instance of this program with the volume setting.
        {R"(Load("sub\\doc.bhn", P))", {{"/opt/pictavo/pictavo", "/data/user/sub/doc.bhn", "/V70", param}}},
        {R"(Load("/Doc.JPEG", ""))", {{"/opt/pictavo/pictavo", "/data/user/Doc.JPEG", "/V70"}}},
        // A text file is opened without a question.
        {R"(Load("  notes.txt ", P))", {{"/data/user/notes.txt", param}}},
        // The extension ends at "?", and a folder separator after the last "." means none.
        {R"(Load("run.exe?x.txt", ""))", {{"/opt/pictavo/pictavo", "/data/user/run.exe?x.txt", "/V70"}}},
    };
    for (const Case& c : cases) {
        SimState().InstancesStarted = 0;   // each case as the first Load of a run
        SimState().TextFilesOpened = 0;
        // The parameter as a literal: a variable assigned first would run the statement again
        // as its listener.
        std::string script = c.script;
        const size_t at = script.find(", P)");
        if (at != std::string::npos) script.replace(at, 4, ", \"" + EscapeStringLiteral(param) + "\")");
        TObj* p = Part("p", "v = " + script + ";");
        ProgF().BuildObj(p, true);
        EXPECT_EQ(Num(p, "v"), 0) << c.script;
        delete p;
        EXPECT_EQ(Drain(), c.want) << c.script;
    }
    EXPECT_TRUE(Host.texts.empty()) << (Host.texts.empty() ? "" : Host.texts[0]);
}

// While a document runs, relative names are taken from its folder.
TEST_F(LoadTest, RelativeNamesStartInTheRunningDocumentsFolder) {
    const std::string existing = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string given, current, want;
    } cases[] = {
        {existing + "/doc.bhn", "/cur/doc.bhn", existing + "/notes.txt"},
        {"/no/such/folder/doc.bhn", "/cur/doc.bhn", "/cur/notes.txt"},
        {"", "", "/data/user/notes.txt"},
    };
    ASSERT_NE(Root->Container, nullptr);
    App().IsRunning = 1;
    SimState().RootObj = Root;
    for (const Case& c : cases) {
        Root->Container->GivenFileName = c.given;
        Root->Container->FileName = c.current;
        SimState().TextFilesOpened = 0;
        Load(R"(Load("notes.txt", ""))");
        EXPECT_EQ(Drain(), (Calls{{c.want}})) << c.given;
    }
    Root->Container->GivenFileName.clear();
    Root->Container->FileName.clear();
    App().IsRunning = 0;
    SimState().RootObj = nullptr;
}

TEST_F(LoadTest, OtherFilesAskFirstAndYesToAllStopsTheQuestions) {
    Host.answers = {mrNo, mrYes, mrYesToAll};
    Load(R"(Load("a.sh", "-rf /"))");
    EXPECT_EQ(Drain(), Calls{});
    Load(R"(Load("a.sh", "1"))");
    EXPECT_EQ(Drain(), (Calls{{"/data/user/a.sh", "1"}}));
    Load(R"(Load("b.sh", ""))");
    EXPECT_EQ(Drain(), (Calls{{"/data/user/b.sh"}}));
    Load(R"(Load("c.sh", ""))");
    EXPECT_EQ(Drain(), (Calls{{"/data/user/c.sh"}}));
    ASSERT_EQ(Host.texts.size(), 3u);
    EXPECT_EQ(Host.texts[0], "【p】(Load関数) からの実行要求です。\n\n\"/data/user/a.sh -rf /\"を開いてよろしいですか？\n");
    EXPECT_EQ(SimState().LaunchAnswer, 1);

    // No to all refuses every later request without asking.
    SimState().LaunchAnswer = 0;
    Host.texts.clear();
    Host.answers = {mrNoToAll};
    Load(R"(Load("d.sh", ""))");
    Load(R"(Load("e.sh", ""))");
    EXPECT_EQ(Drain(), Calls{});
    EXPECT_EQ(Host.texts.size(), 1u);
}

TEST_F(LoadTest, QuestionLinesAreFoldedAt71Characters) {
    Host.answers = {mrNo};
    const std::string longName(100, 'n');
    Load("Load(\"" + longName + ".sh\", \"\")");
    ASSERT_EQ(Host.texts.size(), 1u);
    const std::string& t = Host.texts[0];
    const std::string second = "\"/data/user/" + longName + ".sh \"を開いてよろしいですか？";
    EXPECT_EQ(t.substr(t.find("\n\n") + 2), second.substr(0, 71) + "\n" + second.substr(71) + "\n");
}

// A script of a worker thread cannot show the question: a file that needs it is not opened, and
// the answer stays unasked for the interface thread. Text files still open.
TEST_F(LoadTest, WorkerThreadScriptsAreNotAsked) {
    TObj* p = Part("p", "Load(\"x.sh\", \"\"); Load(\"y.txt\", \"\");");
    ProgF().BuildObj(p, false);
    ASSERT_EQ(ProgF().ErrorFlag, 0);
    std::thread worker([p] {
        TExecDM exec;
        for (int at : Blocks(p)) exec.Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + at), nullptr, 200);
    });
    worker.join();
    EXPECT_EQ(Drain(), (Calls{{"/data/user/y.txt"}}));
    EXPECT_TRUE(Host.texts.empty());
    EXPECT_EQ(SimState().LaunchAnswer, 0);
}

// An executable text file (or any file that is not a document) named by Load is handed to the
// desktop's opener as a file, never started; with no user data folder a bare name is not
// looked up on the search path.
TEST_F(LoadTest, FilesAreOpenedNeverRunEvenWithTheExecuteBit) {
    namespace fs = std::filesystem;
    SetLaunchArgsHandler(nullptr);
    const fs::path dir = fs::temp_directory_path() / ("pictavo-load-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    auto write = [](const fs::path& p, const std::string& text) {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ::chmod(p.c_str(), 0755);
    };
    const fs::path ran = dir / "ran";
    const fs::path opened = dir / "bin" / "opened.txt";
    // Only shell built-ins: PATH holds nothing but the fake opener.
    write(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + opened.string() + "'\n");
    const std::string body = "#!/bin/sh\n: > '" + ran.string() + "'\n";
    write(dir / "notes.txt", body);
    write(dir / "tool.sh", body);
    write(dir / "bin" / "bare.txt", body);
    const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (dir / "bin").c_str(), 1);
    // The opener runs in a process of its own: waited for until it wrote.
    auto waitOpened = [&] {
        std::error_code ec;
        WaitUntil([&] { return fs::exists(opened) && fs::file_size(opened, ec) > 0; });
        std::string text;
        if (FILE* f = std::fopen(opened.c_str(), "rb")) {
            char buf[512];
            size_t n = std::fread(buf, 1, sizeof buf, f);
            text.assign(buf, n);
            std::fclose(f);
        }
        fs::remove(opened);
        return text;
    };
    App().UserDataDir = dir.string();
    Host.answers = {mrYesToAll};
    for (const char* name : {"notes.txt", "tool.sh"}) {
        Load(std::string("Load(\"") + name + "\", \"x\")");
        Drain();
        EXPECT_EQ(waitOpened(), "[" + (dir / name).string() + "]") << name;
    }
    // No user data folder: the bare name stays a bare name and is not found on PATH.
    App().UserDataDir.clear();
    Load(R"(Load("bare.txt", ""))");
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_FALSE(fs::exists(ran));
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

// Requests queued from other threads while the queue runs are all started, each once.
// A document never starts itself; further instances come without a question at most one per
// second and a handful in all, beyond that the user is asked.
TEST_F(LoadTest, DocumentsCannotMultiplyThemselves) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pictavo-self-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path self = dir / "self.bhn";
    { FILE* f = std::fopen(self.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    ASSERT_NE(Root->Container, nullptr);
    App().IsRunning = 1;
    SimState().RootObj = Root;
    Root->Container->FileName = self.string();
    Root->Container->GivenFileName = self.string();
    Host.answers = {mrYesToAll};
    Load(R"(Load("self.bhn", ""))");
    Load(R"(Load("./self.bhn", ""))");
    EXPECT_EQ(Drain(), Calls{});
    EXPECT_TRUE(Host.texts.empty());

    // The first other document starts at once; a second within the second is asked about.
    Host.answers = {mrNo};
    Load(R"(Load("a.bhn", ""))");
    Load(R"(Load("b.bhn", ""))");
    EXPECT_EQ(Drain(), (Calls{{"/opt/pictavo/pictavo", (dir / "a.bhn").string(), "/V70"}}));
    EXPECT_EQ(Host.texts.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Load(R"(Load("c.bhn", ""))");
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_EQ(Host.texts.size(), 1u);
    // After a handful, every further one is asked about, however slowly they come.
    SimState().InstancesStarted = 5;
    SimState().LastInstanceMs = 0;
    Host.answers = {mrNo};
    Load(R"(Load("d.bhn", ""))");
    EXPECT_EQ(Drain(), Calls{});
    EXPECT_EQ(Host.texts.size(), 2u);

    Root->Container->GivenFileName.clear();
    Root->Container->FileName.clear();
    App().IsRunning = 0;
    SimState().RootObj = nullptr;
    fs::remove_all(dir);
}

// The first text file of a run opens without a question; a second one, and a web address
// from the first, is asked about like any other file.
TEST_F(LoadTest, RepeatedTextFilesAndWebAddressesAreAskedAbout) {
    struct Case {
        const char* script;
        int answer;   // -1: no question expected
        Calls want;
    } cases[] = {
        {R"(Load("a.txt", ""))", -1, {{"/data/user/a.txt"}}},
        {R"(Load("a.txt", ""))", mrNo, {}},
        {R"(Load("b.txt", ""))", mrYes, {{"/data/user/b.txt"}}},
        {R"(Load("a.txt", ""))", mrNo, {}},
    };
    for (const Case& c : cases) {
        Host.texts.clear();
        if (c.answer >= 0) Host.answers = {c.answer};
        Load(c.script);
        EXPECT_EQ(Drain(), c.want) << c.script;
        EXPECT_EQ(Host.texts.size(), c.answer >= 0 ? 1u : 0u) << c.script;
    }
    // A web address is never handed on unasked, not even as the run's first text file.
    for (const char* address : {"http://host/a.txt?x=1", "https://host/b.TXT", "file:///etc/passwd.txt"}) {
        SimState().TextFilesOpened = 0;
        Host.texts.clear();
        Host.answers = {mrNo};
        Load(std::string("Load(\"") + address + "\", \"\")");
        EXPECT_EQ(Drain(), Calls{}) << address;
        EXPECT_EQ(Host.texts.size(), 1u) << address;
        Host.answers = {mrYes};
        Load(std::string("Load(\"") + address + "\", \"\")");
        EXPECT_EQ(Drain(), (Calls{{address}})) << address;
    }
}

// Two empty documents a.bhn and b.bhn in a folder of their own, with the run of the first one
// going; the chain variable of the environment and the run come back as they were afterwards.
struct LoadChainScene {
    TObj* Root;
    std::filesystem::path Dir;
    bool Saved = false;
    std::string SavedValue;
    LoadChainScene(TObj* root, const std::string& tag) : Root(root) {
        Dir = std::filesystem::temp_directory_path() / ("pictavo-" + tag + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        for (const char* n : {"a.bhn", "b.bhn"})
            if (FILE* f = std::fopen((Dir / n).c_str(), "wb")) std::fclose(f);
        if (const char* v = ::getenv("PICTAVO_LOAD_CHAIN")) Saved = true, SavedValue = v;
        App().IsRunning = 1;
        SimState().RootObj = Root;
    }
    void RestoreVariable() const {
        if (Saved) ::setenv("PICTAVO_LOAD_CHAIN", SavedValue.c_str(), 1);
        else ::unsetenv("PICTAVO_LOAD_CHAIN");
    }
    ~LoadChainScene() {
        RestoreVariable();
        AdoptLoadChain();
        RestoreVariable();
        Root->Container->GivenFileName.clear();
        Root->Container->FileName.clear();
        App().IsRunning = 0;
        SimState().RootObj = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

// Two documents whose scripts load each other: every instance is a new run with its own count,
// so the bound must hold along the chain. Each started instance is played here in turn, with
// the environment its starter passed on; the chain stops at a question within a handful.
TEST_F(LoadTest, DocumentsThatLoadEachOtherStopAtAQuestionWithinAHandful) {
    namespace fs = std::filesystem;
    ASSERT_NE(Root->Container, nullptr);
    const LoadChainScene scene(Root, "chain");
    const fs::path& dir = scene.Dir;
    ::unsetenv("PICTAVO_LOAD_CHAIN");   // the first instance, started by the user
    std::string doc = (dir / "a.bhn").string();
    int instances = 1, questions = 0;
    for (int guard = 0; guard < 50; ++guard) {
        AdoptLoadChain();   // what the new instance's start-up does
        SimState().InstancesStarted = 0;
        SimState().LastInstanceMs = 0;
        SimState().LaunchAnswer = 0;
        Root->Container->FileName = Root->Container->GivenFileName = doc;
        const std::string other = fs::path(doc).filename() == "a.bhn" ? "b.bhn" : "a.bhn";
        Host.texts.clear();
        Host.answers = {mrNo};
        Load("Load(\"" + other + "\", \"\")");
        const Calls got = Drain();
        questions += int(Host.texts.size());
        if (got.empty()) break;
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].size(), 3u);
        EXPECT_EQ(got[0][1], (dir / other).string());
        doc = got[0][1];
        ++instances;
    }
    EXPECT_LE(instances, 6);
    EXPECT_EQ(questions, 1);
    // Answered yes, the chain goes on by one: the question is asked, not a hard stop.
    Host.answers = {mrYes};
    Load(R"(Load("a.bhn", ""))");
    EXPECT_EQ(Drain().size(), 1u);
}

// The same two documents whose scripts call Load again and again (every second, on every
// page): each instance is played with the environment its starter passed on, and every
// instance it starts is played in turn. Questions are declined, except in the second case,
// where the first instance's question is answered "yes to all" (which holds for that instance
// only): the processes still stay within a handful, where they were hundreds.
TEST_F(LoadTest, DocumentsThatKeepLoadingEachOtherStayWithinAHandfulOfProcesses) {
    namespace fs = std::filesystem;
    ASSERT_NE(Root->Container, nullptr);
    const LoadChainScene scene(Root, "chain2");
    const fs::path& dir = scene.Dir;
    struct Case {
        int firstAnswer;   // the first instance's; the others decline
        int most;          // processes at most, the first included
    } cases[] = {{mrNo, 6}, {mrYesToAll, 11}};
    for (const Case& c : cases) {
        // Instances still to play: document and the chain value of their environment.
        std::vector<std::pair<std::string, std::string>> todo{{(dir / "a.bhn").string(), ""}};
        int processes = 0;
        while (!todo.empty() && processes <= 400) {
            const auto [doc, chain] = todo.back();
            todo.pop_back();
            ++processes;
            if (chain.empty()) ::unsetenv("PICTAVO_LOAD_CHAIN");
            else ::setenv("PICTAVO_LOAD_CHAIN", chain.c_str(), 1);
            AdoptLoadChain();
            const std::string passed = ::getenv("PICTAVO_LOAD_CHAIN");
            SimState().InstancesStarted = 0;
            SimState().LaunchAnswer = 0;
            Root->Container->FileName = Root->Container->GivenFileName = doc;
            const std::string other = fs::path(doc).filename() == "a.bhn" ? "b.bhn" : "a.bhn";
            for (int call = 0; call < 30; ++call) {
                SimState().LastInstanceMs = 0;   // a second and more since the last start
                Host.answers = {chain.empty() ? c.firstAnswer : int(mrNo)};
                Load("Load(\"" + other + "\", \"\")");
                for (const auto& got : Drain()) todo.push_back({got.at(1), passed});
            }
        }
        EXPECT_LE(processes, c.most) << "first answer " << c.firstAnswer;
        EXPECT_GE(processes, 2) << "the first document starts the other";
    }
}

// A statement run once while its document is read (no run yet) takes relative names from the
// document's folder too, and a document that loads itself starts nothing.
TEST_F(LoadTest, BeforeTheRunNamesAreTakenFromTheDocumentsFolder) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pictavo-read-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path self = dir / "self.jpeg";
    { FILE* f = std::fopen(self.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    ASSERT_NE(Root->Container, nullptr);
    App().IsRunning = 0;
    SimState().RootObj = nullptr;
    Root->Container->GivenFileName = self.string();
    Root->Container->FileName = "/tmp/unpacked-copy.bhn";
    Load(R"(Load("self.jpeg", ""))");
    EXPECT_EQ(Drain(), Calls{});
    Load(R"(Load("other.jpeg", ""))");
    EXPECT_EQ(Drain(), (Calls{{"/opt/pictavo/pictavo", (dir / "other.jpeg").string(), "/V70"}}));
    EXPECT_TRUE(Host.texts.empty());
    Root->Container->GivenFileName.clear();
    Root->Container->FileName.clear();
    fs::remove_all(dir);
}

TEST_F(LoadTest, QueueTakesRequestsFromWorkerThreads) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int k = 0; k < 5; ++k) FileM().QueueExecArgs("w" + std::to_string(t) + "_" + std::to_string(k), {"x y"});
        });
    for (int i = 0; i < 50; ++i) FileM().FileTimerTimer();
    for (auto& w : workers) w.join();
    Calls got = Drain();
    EXPECT_EQ(got.size(), 20u);
    for (const auto& c : got) EXPECT_EQ(c.size(), 2u);
}

} // namespace
