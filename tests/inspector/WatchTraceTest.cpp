// The watch list and the call trace: a watched variable written through another part's
// reference prints the trace with its value; nested calls print one line a level, cut after 101
// levels; watches of destroyed parts never match a new part.
#include "inspector/HintEdit.h"
#include "inspector/InspectorServices.h"
#include "inspector/WatchList.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct WatchTraceTest : ScriptTest {
    void SetUp() override {
        ScriptTest::SetUp();
        InstallInspectorServices();
        WatchList().Clear();
    }
    void TearDown() override {
        DestroyHintEditF();
        WatchList().Clear();
        UninstallInspectorServices();
        ScriptTest::TearDown();
    }
    // Slot i of the interpreter's frames runs the first block of part.
    void Frame(TExecDM& exec, int i, TObj* part) {
        exec.FrameObj[i] = part;
        exec.FrameCode[i] = reinterpret_cast<const uint32_t*>(part->CodeWords.data()) + Blocks(part).at(0);
    }
    static bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
};

TEST_F(WatchTraceTest, NestedCallsPrintOneLineALevel) {
    TObj* a = Part("A", "x = 1;");
    TObj* b = Part("B", "y = 2;");
    TObj* c = Part("C", "z = 3;");
    for (TObj* p : {a, b, c}) ScriptEngine().BuildObj(p, false);
    TExecDM exec;
    Frame(exec, 0, a);
    Frame(exec, 2, b); // slot 1 names no part: skipped, not counted
    Frame(exec, 3, c);
    Console_.Lines.clear();
    EXPECT_EQ(PrintCallTrace(&exec, 4, " ( z = 3 )"), 3);
    ASSERT_EQ(Console_.Lines.size(), 3u);
    EXPECT_TRUE(StartsWith(Console_.Lines[0], "? " + TObj::GetPathName(a))) << Console_.Lines[0];
    EXPECT_TRUE(StartsWith(Console_.Lines[1], "? - " + TObj::GetPathName(b))) << Console_.Lines[1];
    EXPECT_TRUE(StartsWith(Console_.Lines[2], "? - - " + TObj::GetPathName(c))) << Console_.Lines[2];
    EXPECT_NE(Console_.Lines[2].find("z = 3;"), std::string::npos) << Console_.Lines[2];
    EXPECT_NE(Console_.Lines[2].find(" ( z = 3 )"), std::string::npos);
    EXPECT_EQ(Console_.Lines[1].find(" ( z = 3 )"), std::string::npos);
    EXPECT_EQ(PrintCallTrace(&exec, 0, ""), 0);

    // 150 levels: 101 lines and the cut.
    for (int i = 0; i < 150; ++i) Frame(exec, i, a);
    Console_.Lines.clear();
    EXPECT_EQ(PrintCallTrace(&exec, 150, " << RunTime Err >>"), 101);
    ASSERT_EQ(Console_.Lines.size(), 102u);
    EXPECT_EQ(Console_.Lines.back(), "? " + [] {
        std::string s;
        for (int i = 0; i < 101; ++i) s += "- ";
        return s;
    }() + TObj::GetPathName(a) + "...");
}

TEST_F(WatchTraceTest, AWatchedVariablePrintsItsTraceWhoeverWritesIt) {
    TObj* a = Part("A", "x = 1;");
    TObj* b = Part("B", "@A@x = 7;");
    ScriptEngine().BuildObj(a, true);
    // The interpreter asks only while the part information window exists.
    InspectorApp();
    CreateHintEditF();
    EXPECT_FALSE(Inspector().HasWatchList());
    WatchList().ToggleVariable(a, "x");
    EXPECT_TRUE(Inspector().HasWatchList());
    Console_.Lines.clear();
    ScriptEngine().BuildObj(b, true);
    EXPECT_EQ(Num(a, "x"), 7);
    EXPECT_EQ(Console_.Count(" ( "), 1) << (Console_.Lines.empty() ? "" : Console_.Lines[0]);
    // Watching a property: an assignment to it prints; a variable that is not watched does not.
    WatchList().ToggleVariable(a, "x");
    EXPECT_FALSE(Inspector().HasWatchList()); // the last pair freed the list
    WatchList().ToggleProperty(b, svX);
    b->ScriptSource = "@x = 12; q = 1;";
    Console_.Lines.clear();
    ScriptEngine().BuildObj(b, true);
    EXPECT_EQ(b->PosX, 12);
    EXPECT_EQ(Console_.Count(" ( "), 1);
}

// The trace hears the run's changes only while the part information window exists and watches
// something; otherwise the interpreter's publishing finds nobody listening to it.
TEST_F(WatchTraceTest, TheTraceListensOnlyWhileTheWindowWatchesSomething) {
    TObj* a = Part("A", "x = 1;");
    ScriptEngine().BuildObj(a, true);
    InspectorApp();
    auto tracing = [] { return ::App().Changes.HasListenersOfEverything(); };
    EXPECT_FALSE(tracing());
    WatchList().ToggleVariable(a, "x");
    EXPECT_FALSE(tracing()) << "no window";
    CreateHintEditF();
    EXPECT_TRUE(tracing());
    WatchList().ToggleVariable(a, "x");
    EXPECT_FALSE(tracing()) << "nothing watched";
    EXPECT_TRUE(::App().Changes.HasListeners()) << "the window still follows the tree";
    WatchList().ToggleProperty(a, svX);
    EXPECT_TRUE(tracing());
    WatchList().Clear();
    EXPECT_FALSE(tracing());
    WatchList().ToggleProperty(a, svX);
    EXPECT_TRUE(tracing());
    DestroyHintEditF(); // its watches go with it
    EXPECT_FALSE(tracing());
    EXPECT_FALSE(::App().Changes.HasListeners());
}

TEST_F(WatchTraceTest, WatchesOfDestroyedPartsMatchNothing) {
    TObj* a = Part("A", "x = 1;");
    ScriptEngine().BuildObj(a, true);
    WatchList().ToggleProperty(a, svX);
    WatchList().ToggleVariable(a, "x");
    EXPECT_TRUE(WatchList().IsWatchedProperty(a, svX));
    TObj* gone = a;
    delete a;
    // Whatever comes to the same place is not watched.
    TObj* fresh = Part("A2", "x = 1;");
    ScriptEngine().BuildObj(fresh, true);
    EXPECT_FALSE(WatchList().IsWatchedProperty(fresh, svX));
    EXPECT_FALSE(WatchList().IsWatchedVariable(fresh, "x"));
    EXPECT_FALSE(WatchList().Matches("x", int(uint32_t(svX) << 8), fresh));
    EXPECT_FALSE(WatchList().Matches("x", 0, Var(fresh, "x")));
    (void)gone;
    // A toggle drops the stale pairs: one new pair remains.
    WatchList().ToggleProperty(fresh, svY);
    EXPECT_TRUE(WatchList().IsWatchedProperty(fresh, svY));
    WatchList().ToggleProperty(fresh, svY);
    EXPECT_TRUE(WatchList().Empty());
}

} // namespace
