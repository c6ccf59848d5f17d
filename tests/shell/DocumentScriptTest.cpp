// A document whose parts carry scripts is saved, opened again by the start-up's reader and
// compiled; its first runs compute the values and a value change reaches its listeners.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "shell/SimMain.h"
#include "shell/Startup.h"
#include "RunEngineFixture.h"
#include "model/Obj.h"

namespace fs = std::filesystem;

namespace {

double Num(TObj* part, const std::string& name) {
    int n = ProgF().FindValEntry(part, name);
    if (n < 0) return -999999.0;
    TValData* c = TValTable(part->ValTable).Cell(n);
    return c ? c->GetDouble(0) : -999999.0;
}

TEST(DocumentScripts, SavedScriptsCompileAndRunWhenTheDocumentOpens) {
    InstallScriptServices();
    const std::string path =
        (fs::temp_directory_path() / ("docscript-" + std::to_string(::getpid()) + ".bhn")).string();
    {
        TObj root(nullptr, "lesson", okExe);
        auto* a = new TObj(&root, "a", okExe);
        a->ScriptSource = "x = 3; y = x * 2 + 1;";
        auto* b = new TObj(&root, "b", okExe);
        b->ScriptSource = "double t[3]; t[2] = x2 * 10; x2 = 3;";
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    }
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    TObj* a = TObj::FindChild(doc, "a");
    TObj* b = TObj::FindChild(doc, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    EXPECT_EQ(Num(a, "x"), 3.0);
    EXPECT_EQ(Num(a, "y"), 7.0);
    int t = ProgF().FindValEntry(b, "t");
    ASSERT_GE(t, 0);
    TValData* cell = TValTable(b->ValTable).Cell(t);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetDouble(2), 30.0);
    // A later change of x reaches the statement that listens to it.
    int xe = ProgF().FindValEntry(a, "x");
    TValData* x = TValTable(a->ValTable).Cell(xe);
    x->SetDouble(0, 5);
    x->NotifyChanged(0, a);
    EXPECT_EQ(Num(a, "y"), 11.0);
    delete doc;
    fs::remove(path);
}

// Builds the board's scripts, starts its run and runs eight ticks: the ticks run. Eight, so that
// the long passes of a large board's ticks follow the pointers to what their runs read, record
// the lines and replay them.
double BuildAndTick(TObj& root, TSimMainF& engine, TFakeClock& clock) {
    ProgF().BuildTree(&root, true);
    for (const TMsgItem& m : root.MsgList) ADD_FAILURE() << m.Text;
    engine.StartRun(&root, true);
    engine.SimMainLoopTimerTimer();
    for (int t = 0; t < 2 * TPrefetchSchedule::kSeens; ++t) {
        clock.Now += 10;
        engine.RunStep();
    }
    return double(SimState().SimTime);
}

// A tick of a board with more scripted parts than the caches hold runs every part's @simtime
// statement and, after the commit, every listener of the committed values: each part's v holds
// the last committed @simtime + 1 and w follows it; parts whose cells a listener froze stay.
TEST(DocumentScripts, EveryPartOfALargeBoardFollowsTheTick) {
    InstallScriptServices();
    // Above the count from which the tick prefetches, and above the one from which it prefetches
    // deeper (each cell's lines and values).
    for (const int kParts : {2200, 4400}) {
        SCOPED_TRACE(kParts);
        TFakeClock clock;
        TSimMainF engine(&clock);
        TObj root(nullptr, "Board", okDraw);
        root.Children.reserve(size_t(kParts));
        char name[32];
        for (int i = 0; i < kParts; ++i) {
            std::snprintf(name, sizeof name, "P%05d", i);
            auto* p = new TObj(&root, name, okDraw);
            TObj::AddToParentPage(&root, p);
            // Every seventh part's listener also writes a second cell of its own.
            p->ScriptSource =
                i % 7 == 0 ? "v #= @simtime + 1; w = v * 2; u = w + v;" : "v #= @simtime + 1; w = v * 2;";
        }
        const double ticks = BuildAndTick(root, engine, clock);
        ASSERT_GE(ticks, 2.0 * TPrefetchSchedule::kSeens);
        int wrong = 0;
        for (int i = 0; i < kParts; ++i) {
            TObj* p = root.Children[size_t(i)];
            const double v = Num(p, "v"), w = Num(p, "w");
            if (v != ticks || w != 2 * v || (i % 7 == 0 && Num(p, "u") != w + v)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        engine.StopRun(true, true);
    }
}

// The same with parts that read their neighbours: each top-level part reads its next sibling's v
// and its child's c, each child its parent's v, so a committed v has two listeners in other
// parts and the statements read cells of other parts. Every w is its neighbour's v plus twice
// its own, and every c twice its parent's v.
TEST(DocumentScripts, PartsReadingTheirNeighboursOfALargeBoardFollowTheTick) {
    InstallScriptServices();
    // With their children, above the count from which the tick prefetches deeper (the flush
    // commits each part's v and its child's c).
    constexpr int kTop = 2200;
    TFakeClock clock;
    TSimMainF engine(&clock);
    TObj root(nullptr, "Board", okDraw);
    root.Children.reserve(kTop);
    char name[32], next[32];
    for (int i = 0; i < kTop; ++i) {
        std::snprintf(name, sizeof name, "P%05d", i);
        std::snprintf(next, sizeof next, "P%05d", (i + 1) % kTop);
        auto* p = new TObj(&root, name, okDraw);
        TObj::AddToParentPage(&root, p);
        p->ScriptSource = "v #= @simtime + " + std::to_string(i) + "; w = @" + next + "@v + C@c;";
        (new TObj(p, "C", okDraw))->ScriptSource = "c = @@v * 2;";
    }
    const double ticks = BuildAndTick(root, engine, clock);
    ASSERT_GE(ticks, 2.0 * TPrefetchSchedule::kSeens);
    int wrong = 0;
    for (int i = 0; i < kTop; ++i) {
        TObj* p = root.Children[size_t(i)];
        const double v = Num(p, "v"), c = Num(p->Children[0], "c");
        const double nextV = Num(root.Children[size_t((i + 1) % kTop)], "v");
        if (v != ticks - 1 + i || c != 2 * v || Num(p, "w") != nextV + c) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    engine.StopRun(true, true);
}

} // namespace
