// The run engine's run-time keys, pause and focus on a fake clock, with no window: key names,
// the two passes of the key listeners over the visible parts, keys taken by scripts and by a
// table-graph part, the page keys, the arrow keys on the focus part, the pause of sound,
// recorder and workers, and the focus part with @mouseselect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "RunEngineFixture.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "model/WorkerGate.h"
#include "shell/BoardHooks.h"
#include "shell/MainInputKeys.h"
#include "tests/model/FakeKind.h"

namespace {

// Part events fired through the part tree (@x, @a, @mouseselect ...).
class TFakeScripts : public TScriptEngine {
  public:
    std::vector<std::pair<TObj*, int>> Calls;
    void RunHandler(TObj*, int32_t, TObj* source, int eventId) override { Calls.push_back({source, eventId}); }
    int Count(int eventId) const {
        int n = 0;
        for (const auto& c : Calls)
            n += c.second == eventId;
        return n;
    }
    std::vector<TObj*> Sources(int eventId) const {
        std::vector<TObj*> v;
        for (const auto& c : Calls)
            if (c.second == eventId) v.push_back(c.first);
        return v;
    }
};

// The changes and the input the change stream reports, in one list, and the pause commands.
class TFakeRecording : public TDocumentListener, public TMediaServices {
  public:
    std::vector<std::pair<TObj*, int>> Changes;
    std::vector<bool> Playback, Recorder;
    void PartChanged(TObj* obj, int code, TObj*) override { Changes.push_back({obj, code}); }
    void InputSeen(TObj* obj, int eventId, int, TObj*) override { Changes.push_back({obj, eventId}); }
    void SetPlaybackPaused(bool paused) override { Playback.push_back(paused); }
    void SetRecorderPaused(bool paused) override { Recorder.push_back(paused); }
};

class TFakeBoard : public TBoardHooks {
  public:
    std::vector<std::string> Log;
    void ZoomKey(int step) override { Log.push_back("zoom " + std::to_string(step)); }
    void NextPageOrAdd() override { Log.push_back("next or add"); }
};

// What a key listener saw: the listening part, its code offset, the key text and key part.
struct TKeySeen {
    TObj* Listener;
    int32_t Offset;
    std::string Text;
    TObj* KeyObj;
    bool operator==(const TKeySeen&) const = default;
};

class RunKeysTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        InstallScriptEngine(&scripts);
        App().Changes.AddListener(&recording);
        InstallMedia(&recording);
        InstallBoardHooks(&board);
        for (TObj* p : {root, a, b}) {
            p->Pages.resize(5);
            p->Width = 100;
            p->Height = 50;
        }
        for (int page = 0; page < 5; ++page) {
            root->PageIndex = page;
            TObj::AddToParentPage(root, a);
            TObj::AddToParentPage(root, b);
        }
        root->PageIndex = 0;
        engine->StartRun(root, true);
        engine->Binding.RunEvent = [this](TObj* listener, int32_t offset, TObj*, int eventId) {
            const TRunEngineState& s = SimState();
            const std::string& text = eventId == svKeyDown    ? s.KeyDownText
                                      : eventId == svKeyPress ? s.KeyPressText
                                                              : s.KeyUpText;
            TObj* obj = eventId == svKeyDown ? s.KeyDownObj : eventId == svKeyPress ? s.KeyPressObj : s.KeyUpObj;
            seen.push_back({listener, offset, text, obj});
            if (onListener) onListener(listener, offset);
        };
    }
    void TearDown() override {
        engine->StopRun(true, true);
        engine->PageKeysOff = 0;
        App().BoardMode = 0;
        InstallBoardHooks(nullptr);
        InstallMedia(nullptr);
        App().Changes.RemoveListener(&recording);
        InstallScriptEngine(nullptr);
        TEngineTreeTest::TearDown();
    }
    static void Listen(TObj* part, int eventId, int32_t offset) { part->EventTable.push_back({eventId, part, offset}); }
    int Down(TObj* windowPart, int key, int shift = 0) {
        engine->RunKeyDown(windowPart, key, shift);
        return key;
    }
    // Puts the part on page p without the page animation.
    static void At(TObj* part, double p) {
        TObj::SetPageNoFrom(part, nullptr, p);
        part->Settings.AnimPos = p;
    }
    TFakeScripts scripts;
    TFakeRecording recording;
    TFakeBoard board;
    std::vector<TKeySeen> seen;
    std::function<void(TObj*, int32_t)> onListener;
};

TEST(RunKeyNames, NamesOfKeys) {
    const std::pair<int, std::string> cases[] = {
        {0x41, "A"},        {0x5A, "Z"},         {0x31, "1"},        {0x30, "0"},         {0x70, "F1"},
        {0x7B, "F12"},      {0x20, " "},         {0x09, "\t"},       {0x0D, "ENTER"},     {0x08, "BACKSPACE"},
        {0x13, "PAUSE"},    {0x1B, "ESC"},       {0x22, "PAGEDOWN"}, {0x25, "LEFT"},      {0x2E, "DELETE"},
        {0x60, "NUMPAD0"},  {0x69, "NUMPAD9"},   {0x6B, "ADD"},      {0x6F, "DIVIDE"},    {0x90, "NUMLOCK"},
        {0xBA, ":"},        {0xBB, ";"},         {0xBC, ","},        {0xBD, "-"},         {0xBE, "."},
        {0xBF, "/"},        {0xC0, "@"},         {0xDB, "["},        {0xDC, "\\"},        {0xDD, "]"},
        {0xDE, "^"},        {0x7C, "|"},         {0x5B, "["},        {0xE2, "b"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(TSimMainF::KeyName(key), name) << std::hex << key;
}

// Each pass runs the target's listeners and then those of the visible parts on its current page,
// depth first; the first pass sees the key's name, the second "-1". A part drawn at rate 0 and a
// part on another page hear nothing. The change stream sees the key once per part and pass.
TEST_F(RunKeysTest, TwoPassesOverTheVisibleParts) {
    auto* a1 = new TObj(a, "a1", okDraw);
    root->PageIndex = 1;
    auto* c = new TObj(root, "c", okDraw); // on another page of the root
    root->PageIndex = 0;
    TObj::FindPageEntry(b, 0)->DrawRate = 0;
    for (TObj* p : {root, a, a1, b, c})
        Listen(p, svKeyDown, 1);
    Listen(a, svKeyDown, 2);
    Listen(a, svKeyUp, 3);
    EXPECT_EQ(Down(root, 0x41), 0x41) << "nobody took the key";
    const std::vector<TKeySeen> want = {{root, 1, "A", root}, {a, 1, "A", a},    {a, 2, "A", a},
                                        {a1, 1, "A", a1},     {root, 1, "-1", root}, {a, 1, "-1", a},
                                        {a, 2, "-1", a},      {a1, 1, "-1", a1}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(SimState().KeyDownText, "-1");
    EXPECT_EQ(SimState().KeyDownObj, nullptr);
    const std::vector<std::pair<TObj*, int>> told = {{root, svKeyDown}, {a, svKeyDown}, {a1, svKeyDown},
                                                     {root, svKeyDown}, {a, svKeyDown}, {a1, svKeyDown}};
    EXPECT_EQ(recording.Changes, told);

    // Key up and key press go the same way with their own texts.
    seen.clear();
    int up = vkF1;
    engine->RunKeyUp(root, up);
    EXPECT_EQ(seen, (std::vector<TKeySeen>{{a, 3, "F1", a}, {a, 3, "-1", a}}));
    Listen(a1, svKeyPress, 4);
    seen.clear();
    char16_t ch = u'あ';
    engine->RunKeyPress(root, ch);
    EXPECT_EQ(seen, (std::vector<TKeySeen>{{a1, 4, "あ", a1}, {a1, 4, "-1", a1}}));
    EXPECT_EQ(SimState().KeyPressText, "-1");
}

// Recording playback hands the key text: only the part's own listeners hear it, and the text
// between key events stays "-1".
TEST_F(RunKeysTest, PlaybackSetsTheTextForThePartOnly) {
    Listen(root, svKeyPress, 1);
    Listen(a, svKeyPress, 2);
    engine->FireKeyPress(root, true, "x");
    EXPECT_EQ(seen, (std::vector<TKeySeen>{{root, 1, "x", root}}));
    EXPECT_EQ(SimState().KeyPressText, "-1");
}

// The focus part hears the keys instead of the window's part; a listener may delete it.
TEST_F(RunKeysTest, FocusPartHearsKeysAndMayGoAway) {
    Listen(root, svKeyDown, 1);
    Listen(a, svKeyDown, 2);
    engine->SetFocusObj(a);
    onListener = [this](TObj* listener, int32_t) {
        if (listener == a) {
            delete a;
            a = nullptr;
        }
    };
    EXPECT_EQ(Down(root, vkLeft), vkLeft) << "the arrow had no focus part left to move";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(SimState().FocusObj, nullptr);
}

// A script that assigns @keydown takes the key: nothing else happens to it.
TEST_F(RunKeysTest, ScriptTakesTheKey) {
    Listen(root, svKeyDown, 1);
    onListener = [](TObj*, int32_t) { SimState().KeyHandled = 1; };
    EXPECT_EQ(Down(root, vkSpace), 0);
    EXPECT_EQ(root->PagePos, 0.0);
    onListener = nullptr;
    EXPECT_EQ(Down(root, vkSpace), 0);
    EXPECT_EQ(root->PagePos, 1.0) << "KeyHandled is cleared for every key";
}

struct TPageKeyCase {
    const char* name;
    double start;
    int key;
    int shift;
    bool boardMode;
    double want;
    std::vector<std::string> boardLog;
};

// The page keys on the window's part (five pages, not playing).
TEST_F(RunKeysTest, PageKeys) {
    const TPageKeyCase cases[] = {
        {"Space", 0, vkSpace, 0, false, 1, {}},
        {"PageDown", 1, vkNext, 0, false, 2, {}},
        {"Enter", 3, vkReturn, 0, false, 4, {}},
        {"Shift+Space to the last page", 2, vkSpace, ssShift, false, 4, {}},
        {"Shift+Space from a fraction", 0.5, vkSpace, ssShift, false, 4, {}},
        {"Shift+PageDown outside the board", 0, vkNext, ssShift, false, 4, {}},
        {"Space wraps the root", 4, vkSpace, 0, false, 0, {}},
        {"Enter wraps the root", 4, vkReturn, 0, false, 0, {}},
        {"Enter on the last board page", 4, vkReturn, 0, true, 4, {"next or add"}},
        {"Space on a board page", 1, vkSpace, 0, true, 2, {}},
        {"Backspace", 2, vkBack, 0, false, 1, {}},
        {"PageUp", 1, vkPrior, 0, false, 0, {}},
        {"Backspace on page 0", 0, vkBack, 0, false, 0, {}},
        {"Shift+Backspace", 4, vkBack, ssShift, false, 0, {}},
        {"Shift+Backspace from a fraction", 3.5, vkBack, ssShift, false, 0, {}},
        {"Home", 3, vkHome, 0, false, 0, {}},
        {"End", 1, vkEnd, 0, false, 4, {}},
        {"Shift+Home on the board", 3, vkHome, ssShift, true, 3, {"zoom 0"}},
        {"Shift+PageUp on the board", 3, vkPrior, ssShift, true, 3, {"zoom 1"}},
        {"Shift+PageDown on the board", 3, vkNext, ssShift, true, 3, {"zoom -1"}},
    };
    for (const TPageKeyCase& c : cases) {
        App().BoardMode = c.boardMode;
        board.Log.clear();
        At(root, c.start);
        EXPECT_EQ(Down(root, c.key, c.shift), 0) << c.name;
        EXPECT_EQ(root->PagePos, c.want) << c.name;
        EXPECT_EQ(board.Log, c.boardLog) << c.name;
    }
    App().BoardMode = 0;
    // Another part than the root stays on its last page; with Ctrl the focus part steps.
    At(a, 4);
    EXPECT_EQ(Down(a, vkSpace), 0);
    EXPECT_EQ(a->PagePos, 4.0);
    engine->SetFocusObj(b);
    At(root, 0);
    EXPECT_EQ(Down(root, vkSpace, ssCtrl), 0);
    EXPECT_EQ(b->PagePos, 1.0);
    EXPECT_EQ(root->PagePos, 0.0);
}

// A held key (its repeats, whose release may never come) steps to the board's last page and
// stops there: adding a page takes a new press.
TEST_F(RunKeysTest, AHeldKeyAddsNoPagesOnTheBoardsLastPage) {
    App().BoardMode = 1;
    At(root, 3);
    engine->KeyRepeat = true;
    for (int key : {vkReturn, vkSpace, vkNext})
        for (int repeat = 0; repeat < 20; ++repeat) EXPECT_EQ(Down(root, key), 0);
    EXPECT_EQ(root->PagePos, 4.0);
    EXPECT_TRUE(board.Log.empty());
    engine->KeyRepeat = false;
    EXPECT_EQ(Down(root, vkReturn), 0);
    EXPECT_EQ(board.Log, std::vector<std::string>{"next or add"});
    App().BoardMode = 0;
}

// While paused, Space and Enter only resume the run; the next Space steps. Page Down steps
// without resuming.
TEST_F(RunKeysTest, SpaceWhilePausedOnlyResumes) {
    engine->TogglePause(true);
    EXPECT_EQ(Down(root, vkSpace), 0);
    EXPECT_EQ(SimState().Paused, 0);
    EXPECT_EQ(root->PagePos, 0.0);
    EXPECT_EQ(Down(root, vkSpace), 0);
    EXPECT_EQ(root->PagePos, 1.0);
    engine->TogglePause(true);
    EXPECT_EQ(Down(root, vkReturn), 0);
    EXPECT_EQ(SimState().Paused, 0);
    EXPECT_EQ(root->PagePos, 1.0);
    engine->TogglePause(true);
    EXPECT_EQ(Down(root, vkNext), 0);
    EXPECT_EQ(SimState().Paused, 1);
    EXPECT_EQ(root->PagePos, 2.0);
    EXPECT_EQ(Down(root, vkBack), 0);
    EXPECT_EQ(SimState().Paused, 0);
    EXPECT_EQ(root->PagePos, 2.0);
}

// A playing root stops at the page it shows: Enter does no more, Space then steps.
TEST_F(RunKeysTest, PageKeysStopAPlayingRoot) {
    root->Settings.PageTime = 1000;
    engine->PlayObj(root, 0, 0);
    TTimerDriver(*engine, clock).RunFor(1500);
    ASSERT_TRUE(root->Settings.Playing);
    ASSERT_GT(root->PagePos, 1.0);
    ASSERT_LT(root->PagePos, 2.0);
    EXPECT_EQ(Down(root, vkReturn), 0);
    EXPECT_FALSE(root->Settings.Playing);
    EXPECT_EQ(root->PagePos, 1.0);
    EXPECT_NE(std::find(recording.Changes.begin(), recording.Changes.end(), std::pair<TObj*, int>{root, 37}),
              recording.Changes.end());
    engine->PlayObj(root, 0, 0);
    EXPECT_EQ(Down(root, vkSpace), 0);
    EXPECT_FALSE(root->Settings.Playing);
    EXPECT_EQ(root->PagePos, 2.0);
    // Shift+Enter plays it again.
    Down(root, vkReturn, ssShift);
    EXPECT_TRUE(root->Settings.Playing);
}

// With the page keys off, the page and arrow keys do nothing and stay for the board; Pause
// still works.
TEST_F(RunKeysTest, PageKeysOff) {
    engine->PageKeysOff = 1;
    engine->SetFocusObj(a);
    At(root, 2);
    for (int key : {vkSpace, vkReturn, vkBack, vkNext, vkPrior, vkHome, vkEnd, vkLeft, vkRight, vkUp, vkDown})
        EXPECT_EQ(Down(root, key), key) << key;
    EXPECT_EQ(root->PagePos, 2.0);
    EXPECT_EQ(a->PosX, 0.0);
    EXPECT_EQ(a->PosY, 0.0);
    EXPECT_EQ(Down(root, vkPause), 0);
    EXPECT_EQ(SimState().Paused, 1);
}

// Outside a run the window's part still hears its keys, but no page or move follows.
TEST_F(RunKeysTest, OutsideARunOnlyTheListenersRun) {
    engine->StopRun(true, true);
    Listen(root, svKeyDown, 1);
    EXPECT_EQ(Down(root, vkSpace), vkSpace);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(root->PagePos, 0.0);
}

struct TNudgeCase {
    double x, y;
    int key, shift;
    double wantX, wantY;
};

// The arrows move the focus part by 1 px (5 px with Shift) onto the grid of that step; Up and
// Down go along the downward y. Each move publishes one event.
TEST_F(RunKeysTest, ArrowsNudgeTheFocusPart) {
    const TNudgeCase cases[] = {
        {3.5, 0, vkRight, 0, 5, 0},        {3.5, 0, vkLeft, 0, 2, 0},        {3, 0, vkRight, 0, 4, 0},
        {7, 0, vkRight, ssShift, 15, 0},   {7, 0, vkLeft, ssShift, 0, 0},    {10, 0, vkRight, ssShift, 15, 0},
        {-2.5, 0, vkLeft, 0, -4, 0},       {0, 3.5, vkUp, 0, 0, 5},          {0, 3.5, vkDown, 0, 0, 2},
        {0, -7, vkDown, ssShift, 0, -15},  {0, 12, vkUp, ssShift, 0, 20},
    };
    engine->SetFocusObj(a);
    Listen(a, svX, 1);
    Listen(a, svY, 1);
    for (const TNudgeCase& c : cases) {
        a->PosX = c.x;
        a->PosY = c.y;
        scripts.Calls.clear();
        EXPECT_EQ(Down(root, c.key, c.shift), 0);
        EXPECT_EQ(a->PosX, c.wantX) << c.x << "," << c.y << " key " << c.key << " shift " << c.shift;
        EXPECT_EQ(a->PosY, c.wantY) << c.x << "," << c.y << " key " << c.key << " shift " << c.shift;
        EXPECT_EQ(scripts.Count(svX) + scripts.Count(svY), 1);
        const TPageEntry* e = TObj::FindPageEntry(a, 0);
        EXPECT_EQ(c.key == vkLeft || c.key == vkRight ? e->PosX : e->PosY, c.key == vkLeft || c.key == vkRight ? c.wantX : c.wantY)
            << "the page keeps the place";
    }
    // Without a focus part the arrows are left to the window (volume and speed).
    engine->SetFocusObj(nullptr);
    EXPECT_EQ(Down(root, vkRight), vkRight);
}

// Ctrl+Shift turns the focus part by one degree and moves it between the layers of its page,
// within the list; Ctrl alone resizes it by one pixel, never below one.
TEST_F(RunKeysTest, CtrlShiftTurnsAndLayersCtrlResizes) {
    new TObj(root, "c", okDraw);
    engine->SetFocusObj(a);
    const int cs = ssCtrl | ssShift;
    auto degrees = [this] { return -a->Angle * 180.0 / M_PI; };
    Listen(a, svA, 1);
    a->Angle = -10 * M_PI / 180;
    EXPECT_EQ(Down(root, vkLeft, cs), 0);
    EXPECT_NEAR(degrees(), 9.0, 1e-9);
    EXPECT_EQ(Down(root, vkRight, cs), 0);
    EXPECT_EQ(Down(root, vkRight, cs), 0);
    EXPECT_NEAR(degrees(), 11.0, 1e-9);
    a->Angle = -10.4 * M_PI / 180;
    Down(root, vkRight, cs);
    EXPECT_NEAR(degrees(), 11.0, 1e-9) << "from the nearest whole degree";
    EXPECT_EQ(scripts.Count(svA), 4);

    const std::pair<int, int> layers[] = {{vkUp, 0}, {vkDown, 1}, {vkDown, 2}, {vkDown, 2},
                                          {vkHome, 0}, {vkEnd, 2}, {vkUp, 1}};
    for (const auto& [key, want] : layers) {
        EXPECT_EQ(Down(root, key, cs), 0);
        EXPECT_EQ(TObj::GetPosZ(a, -1), want) << key;
    }
    EXPECT_EQ(root->PagePos, 0.0) << "Ctrl+Shift+Home and End only re-layer";

    a->MagX = a->MagY = 1;
    const std::tuple<int, double, double> sizes[] = {
        {vkRight, 1.01, 1}, {vkLeft, 1.0, 1}, {vkLeft, 0.99, 1}, {vkUp, 0.99, 1.02}, {vkDown, 0.99, 1.0}};
    for (const auto& [key, mx, my] : sizes) {
        EXPECT_EQ(Down(root, key, ssCtrl), 0);
        EXPECT_DOUBLE_EQ(a->MagX, mx) << key;
        EXPECT_DOUBLE_EQ(a->MagY, my) << key;
    }
    a->MagX = 1.0 / 100;
    Down(root, vkLeft, ssCtrl);
    EXPECT_DOUBLE_EQ(a->MagX, 1.0 / 100) << "one pixel stays";
    a->MagX = -1;
    Down(root, vkRight, ssCtrl);
    EXPECT_DOUBLE_EQ(a->MagX, -1.01) << "a mirrored part stays mirrored";
}

// A locked part keeps its parent's scale in its stored magnification: a one-pixel resize does
// not lose it.
TEST_F(RunKeysTest, ResizeKeepsTheLockScale) {
    root->MagX = 2;
    a->MagX = 2; // shown at 1
    a->Lock = true;
    engine->SetFocusObj(a);
    Down(root, vkRight, ssCtrl);
    EXPECT_DOUBLE_EQ(TObj::GetMagX(a), 1.01);
    EXPECT_DOUBLE_EQ(a->MagX, 2.02);
}

// The table-graph part under the mouse takes keys before the scripts; a taken character is
// cleared when it is printable or Enter.
struct FakeTable : TKindData, TKindTable {
    explicit FakeTable(TObj* p) : TKindData(p, p->Kind) {}
    TKindTable* AsTable() override { return this; }
    bool KeyInput(double, double, int key, char16_t ch, int, bool keyUp) override {
        Inputs.push_back({key, ch, keyUp});
        return key == 0x41 || ch == u'a' || ch == 8;
    }
    struct Input {
        int Key;
        char16_t Ch;
        bool Up;
        bool operator==(const Input&) const = default;
    };
    std::vector<Input> Inputs;
};

TEST_F(RunKeysTest, TableUnderTheMouseTakesKeys) {
    TScopedKind kind(okTable, MakeFake<FakeTable>);
    auto* table = new TObj(root, "t", okTable);
    auto* data = dynamic_cast<FakeTable*>(table->KindData.get());
    ASSERT_NE(data, nullptr);
    Listen(table, svKeyDown, 1);
    Listen(table, svKeyPress, 2);
    engine->SetMouseContext(10, 10, table, root, nullptr, 1, 1);
    EXPECT_EQ(Down(table, 0x41), 0);
    EXPECT_EQ(Down(table, 0x42), 0x42);
    int up = 0x41;
    engine->RunKeyUp(table, up);
    EXPECT_EQ(up, 0);
    char16_t ch = u'a';
    engine->RunKeyPress(table, ch);
    EXPECT_EQ(ch, 0);
    ch = 8;
    engine->RunKeyPress(table, ch);
    EXPECT_EQ(ch, 8) << "a control character other than Enter stays";
    const std::vector<FakeTable::Input> want = {
        {0x41, 0, false}, {0x42, 0, false}, {0x41, 0, true}, {0, u'a', false}, {0, 8, false}};
    EXPECT_EQ(data->Inputs, want);
    EXPECT_EQ(seen.size(), 2u) << "only the key the table left reached the scripts";
    // With a focus part, only keys of the focus part's own window go to the table.
    engine->SetFocusObj(a);
    data->Inputs.clear();
    Down(root, 0x41);
    EXPECT_TRUE(data->Inputs.empty());
}

// The pause flips on the toggle and reaches the console, the sound, the recorder and the
// workers; the Pause key is the user's toggle, which a modal hold defers.
TEST_F(RunKeysTest, PauseReachesSoundRecorderAndWorkers) {
    std::vector<bool> console;
    engine->OnPauseChanged = [&](bool down) { console.push_back(down); };
    EXPECT_EQ(Down(root, vkPause), 0);
    EXPECT_EQ(SimState().Paused, 1);
    EXPECT_TRUE(WorkerGate().Paused());
    EXPECT_EQ(engine->ResyncPending, 1);
    EXPECT_EQ(Down(root, vkPause), 0);
    EXPECT_EQ(SimState().Paused, 0);
    EXPECT_FALSE(WorkerGate().Paused());
    EXPECT_EQ(console, (std::vector<bool>{true, false}));
    EXPECT_EQ(recording.Playback, (std::vector<bool>{true, false}));
    EXPECT_EQ(recording.Recorder, (std::vector<bool>{true, false}));

    // A dialog holds the run: the key flips what the end of the hold leaves.
    HoldRunForDialog(true);
    EXPECT_EQ(SimState().Paused, 1);
    console.clear();
    Down(root, vkPause);
    EXPECT_TRUE(console.empty());
    HoldRunForDialog(false);
    EXPECT_EQ(SimState().Paused, 1);
    engine->UserTogglePause();
    EXPECT_EQ(SimState().Paused, 0);
}

// Focus changes fire @mouseselect on the old part and then on the new one, once per change;
// the root and parts outside the running tree mean no focus.
TEST_F(RunKeysTest, FocusChangesFireMouseSelectOncePerChange) {
    TObj stranger(nullptr, "stranger", okDraw);
    struct Step {
        TObj* part;
        std::vector<TObj*> fired;
        TObj* focus;
    };
    const Step steps[] = {
        {a, {a}, a},       {a, {}, a},          {b, {a, b}, b},       {root, {b}, nullptr},
        {nullptr, {}, nullptr}, {b, {b}, b},    {&stranger, {b}, nullptr},
    };
    for (TObj* p : {root, a, b, &stranger})
        Listen(p, svMouseSelect, 1);
    for (const Step& s : steps) {
        scripts.Calls.clear();
        engine->SetFocusObj(s.part);
        EXPECT_EQ(scripts.Sources(svMouseSelect), s.fired) << (s.part ? s.part->Name : "null");
        EXPECT_EQ(SimState().FocusObj, s.focus) << (s.part ? s.part->Name : "null");
    }
    // The run's stop clears the focus; outside a run nothing changes it.
    engine->SetFocusObj(a);
    scripts.Calls.clear();
    engine->StopRun(true, true);
    EXPECT_EQ(SimState().FocusObj, nullptr);
    EXPECT_EQ(scripts.Sources(svMouseSelect), std::vector<TObj*>{a});
    engine->SetFocusObj(b);
    EXPECT_EQ(SimState().FocusObj, nullptr);
}

// A click on a part without click modes selects the release's candidate; a click on a
// clickable part clears the focus; a drag keeps the focus on the part it moved.
TEST_F(RunKeysTest, FocusFollowsTheMouseRelease) {
    auto click = [this](TObj* part, TObj* candidate, bool far) {
        engine->RunMouseHover(0, 0, part, root, nullptr, 1, 1, 1);
        engine->RunMouseDown(0, 0, part, root, 1, mbLeft, 0, 1, 1);
        engine->RunMouseUp(far ? 20 : 0, 0, part, nullptr, root, part, candidate, far, mbLeft);
    };
    click(a, a, false);
    EXPECT_EQ(SimState().FocusObj, a);
    click(a, a, true);
    EXPECT_EQ(SimState().FocusObj, a) << "dragging the focus part keeps it";
    click(b, b, true);
    EXPECT_EQ(SimState().FocusObj, nullptr) << "dragging another part drops the focus";
    click(b, b, false);
    EXPECT_EQ(SimState().FocusObj, b);
    b->Settings.SetMouseMode(1);
    click(b, b, false);
    EXPECT_EQ(SimState().FocusObj, b) << "inside the focus part the click modes do not count";
    click(a, a, false);
    click(b, b, false);
    EXPECT_EQ(SimState().FocusObj, nullptr) << "a clickable part clears the focus";
    click(nullptr, a, true);
    EXPECT_EQ(SimState().FocusObj, a) << "a drag over nothing selects the candidate";
}

// The focus part is revealed: every parent goes to a page that shows it.
TEST_F(RunKeysTest, FocusAndReveal) {
    a->PageIndex = 3;
    auto* inner = new TObj(a, "inner", okDraw); // on page 3 of a only
    a->PageIndex = 0;
    root->PageIndex = 2;
    auto* only = new TObj(root, "only", okDraw);
    root->PageIndex = 0;
    engine->SetFocusAndReveal(inner);
    EXPECT_EQ(SimState().FocusObj, inner);
    EXPECT_EQ(a->PageIndex, 3);
    EXPECT_EQ(root->PageIndex, 0) << "a is on the root's page already";
    engine->SetFocusAndReveal(only);
    EXPECT_EQ(root->PageIndex, 2);
}

TEST_F(RunKeysTest, AppActiveFlag) {
    EXPECT_EQ(SimState().AppActive, 1);
    engine->SetAppActive(false);
    EXPECT_EQ(SimState().AppActive, 0);
    engine->SetAppActive(true);
    EXPECT_EQ(SimState().AppActive, 1);
}

} // namespace
