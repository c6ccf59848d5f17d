// Assignments end to end: scripts compiled by the compiler, run once after the build.
#include <algorithm>
#include <cstring>

#include "tests/model/TestKinds.h"
#include "ScriptEnv.h"
#include "script/Assign.h"
#include "script/ScriptServices.h"
#include "tests/model/ChangeLog.h"

namespace {

using AssignTest = ScriptTest;

TEST_F(AssignTest, SubstringWrites) {
    struct Case {
        const char* stmt;
        const char* expect;
    } cases[] = {
        {"s[1] = \"X\";", "aXc"},
        {"s[5] = \"Z\";", "abc  Z"},
        {"s[1] = \"\";", "ac"},
        {"s[0:1] = \"XY\";", "XYc"},
        {"s[0:2] = \"X\";", "X"},          // the positions left over are removed
        {"s[0:2:2] = \"PQ\";", "PbQ"},
        {"s[1:] = \"QRS\";", "aQR"},        // an omitted end reaches the last character
    };
    for (const Case& c : cases) {
        TObj* p = Part("p", std::string("string s; s = \"abc\"; ") + c.stmt);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(ProgF().ErrorFlag, 0) << c.stmt;
        EXPECT_EQ(Text(p, "s"), c.expect) << c.stmt;
        delete p;
    }
}

TEST_F(AssignTest, BitFieldWrites) {
    struct Case {
        const char* script;
        int expect;
    } cases[] = {
        {"int n; n = 4; n[0] = 1;", 5},
        {"int n; n = 4; n[0] = 5;", 5},   // only bit 0 of the value counts
        {"int n; n = 15; n[2:1] = 0;", 9},
        {"int n; n = 0; n[3:0] = 10;", 10},
    };
    for (const Case& c : cases) {
        TObj* p = Part("p", c.script);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(Var(p, "n")->GetInt(0), c.expect) << c.script;
        delete p;
    }
}

TEST_F(AssignTest, TypeAdaptationOfUndeclaredAndDeclaredCells) {
    TObj* p = Part("p", "a = 1; a = \"7x\"; int b; b = \"7x\"; d = 2.5;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Var(p, "a")->Type, vtString);
    EXPECT_EQ(Text(p, "a"), "7x");
    EXPECT_EQ(Var(p, "b")->Type, vtInt);
    EXPECT_EQ(Var(p, "b")->GetInt(0), 7);
    EXPECT_EQ(Var(p, "d")->Type, vtDouble);
}

TEST_F(AssignTest, SaturatingIntStores) {
    TObj* p = Part("p", "int a; a = 1e12; int b; b = -1e12; int c; c = -3.9;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Var(p, "a")->GetInt(0), 2147483647);
    EXPECT_EQ(Var(p, "b")->GetInt(0), -2147483647 - 1);
    EXPECT_EQ(Var(p, "c")->GetInt(0), -3);
}

TEST_F(AssignTest, BlockAssignmentRepeatsTheLastSourceElement) {
    TObj* p = Part("p", "double a[5]; double b[3]; b[0] = 1; b[1] = 2; b[2] = 3; a = b; int c[4]; c = b;");
    ProgF().BuildObj(p, true);
    TValData* a = Var(p, "a");
    ASSERT_EQ(a->Count, 5);
    std::vector<double> got;
    for (int k = 0; k < 5; ++k) got.push_back(a->GetDouble(k));
    EXPECT_EQ(got, (std::vector<double>{1, 2, 3, 3, 3}));
    TValData* c = Var(p, "c");
    EXPECT_EQ(c->Type, vtInt);
    EXPECT_EQ(c->GetInt(3), 3);
    // A plain value fills the whole array at once.
    TObj* q = Part("q", "int z[4]; z = 7;");
    ProgF().BuildObj(q, true);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Var(q, "z")->GetInt(k), 7);
}

TEST_F(AssignTest, RowOfATwoDimensionalArrayAndOpenSizes) {
    TObj* p = Part("p", "int m[2][3]; m[1] = 4; v = m; w[] = 0;");
    ProgF().BuildObj(p, true);
    TValData* m = Var(p, "m");
    std::vector<int> got;
    for (int k = 0; k < 6; ++k) got.push_back(m->GetInt(k));
    EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 4, 4, 4}));
    // An undeclared (open) variable follows the size of the array assigned to it.
    TValData* v = Var(p, "v");
    ASSERT_EQ(v->Count, 6);
    EXPECT_EQ(v->GetDouble(5), 4);
}

TEST_F(AssignTest, OutOfRangeElementWritesNothing) {
    TObj* p = Part("p", "double a[5]; a[7] = 1; a[-1] = 2; b = 1;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Var(p, "a")->GetDouble(k), 0);
    EXPECT_EQ(Num(p, "b"), 1);
    EXPECT_TRUE(Console_.Lines.empty());
}

TEST_F(AssignTest, CompoundAndElementAssignments) {
    TObj* p = Part("p", "x = 2; x += 3; x *= 2; int a[3]; a[1] = 5; a[1] += 2; s = \"ab\"; s += 1;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "x"), 10);
    EXPECT_EQ(Var(p, "a")->GetInt(1), 7);
}

TEST_F(AssignTest, RangeSizeInADeclarationIsAnError) {
    TObj* p = Part("p", "int a[1:3];");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Console_.Count("配列宣言には、範囲の指定は出来ません。"), 1);
    EXPECT_EQ(Var(p, "a")->Count, 1);
}

TEST_F(AssignTest, DelayedAssignmentAlwaysPublishesAndQueues) {
    struct Queue : TRunEngineServices {
        std::vector<TValData*> Queued;
        void QueueChangedValue(TValData* c) override { Queued.push_back(c); }
    } engine;
    InstallRunEngine(&engine);
    TObj* p = Part("p", "a = 5; a #= 5;");
    ProgF().BuildObj(p, true);
    TValData* a = Var(p, "a");
    EXPECT_EQ(a->GetDouble(0), 5);
    EXPECT_EQ(a->CommitPending, 1);
    ASSERT_EQ(engine.Queued.size(), 1u);
    EXPECT_EQ(engine.Queued[0], a);

    // A changed value waits in the next buffer until the commit.
    TObj* q = Part("q", "double b[3]; b[1] #= 9;");
    ProgF().BuildObj(q, true);
    TValData* b = Var(q, "b");
    EXPECT_EQ(b->GetDouble(1), 0);
    EXPECT_EQ(b->GetDouble(1, true), 9);
    EXPECT_EQ(b->Written[1], 1);
    EXPECT_EQ(b->Written[0], 0);
    EXPECT_TRUE(b->Commit());
    EXPECT_EQ(b->GetDouble(1), 9);
    InstallRunEngine(nullptr);
}

// A number assigned to a number cell is written in place; the same statement with the value
// read through a variable takes the general path. Both must leave the cell, its next buffer,
// its written flags and the commit queue alike, for "=" and "#=", scalars, arrays and open-size
// cells that a statement's iterations leave at one element.
TEST_F(AssignTest, NumberWrittenInPlaceAsByTheGeneralPath) {
    struct Queue : TRunEngineServices {
        std::vector<TValData*> Queued;
        void QueueChangedValue(TValData* c) override { Queued.push_back(c); }
    } engine;
    struct Case {
        const char* prefix;
        const char* inPlace;  // the value is a number
        const char* general;  // the same value read through a variable
    } cases[] = {
        {"r = 2.5; a = 0.5;", "a #= 2.5;", "a #= r;"},
        {"r = 0.5 * 2; a = 0.5 * 2;", "a #= 1 * 1;", "a #= r;"},  // the same value: queued all the same
        {"r = 2.5; a = 1;", "a #= 2.5;", "a #= r;"},                // an int cell becomes a double one
        {"r = 7.75; int a; a = 3;", "a #= 7.75;", "a #= r;"},
        {"r = -2.5; double a; a = 1;", "a #= -2.5;", "a #= r;"},
        {"r = 2.5; a = 0.5;", "a = 2.5;", "a = r;"},
        {"double c[3]; c[2] = 6; a = 0.5;", "a #= c * 1;", "a #= c;"},
        {"double c[3]; c[1] = 6; a = 0.5;", "a = c * 1;", "a = c;"},
        {"double c[3]; c[1] = 6; double a[3];", "a #= c * 1;", "a #= c;"},
        {"int c[4]; c[3] = 5; double a[2][2];", "a #= c * 1;", "a #= c;"},
        {"double c[2]; c[0] = 3; c[1] = 4; a = 0.5;", "a #= c + 0;", "a #= c;"},
    };
    InstallRunEngine(&engine);
    struct Seen {
        int type, count, dims, queued, pending;
        std::vector<double> cur, next;
        std::vector<int> written;
        bool committed;
        std::vector<double> after;
    };
    auto run = [&](const std::string& script) {
        engine.Queued.clear();
        TObj* p = Part("p", script);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(ProgF().ErrorFlag, 0) << script;
        TValData* a = Var(p, "a");
        Seen s{};
        if (!a) return s;
        s.type = a->Type;
        s.count = a->Count;
        s.dims = a->DimCount;
        s.queued = int(std::count(engine.Queued.begin(), engine.Queued.end(), a));
        s.pending = a->CommitPending;
        for (int k = 0; k < a->Count; ++k) {
            s.cur.push_back(a->GetDouble(k));
            s.next.push_back(a->GetDouble(k, true));
            s.written.push_back(size_t(k) < a->Written.size() ? a->Written[size_t(k)] : -1);
        }
        s.committed = a->Commit();
        for (int k = 0; k < a->Count; ++k) s.after.push_back(a->GetDouble(k));
        delete p;
        return s;
    };
    for (const Case& c : cases) {
        const Seen x = run(std::string(c.prefix) + " " + c.inPlace);
        const Seen y = run(std::string(c.prefix) + " " + c.general);
        const std::string what = std::string(c.prefix) + " " + c.inPlace;
        EXPECT_EQ(x.type, y.type) << what;
        EXPECT_EQ(x.count, y.count) << what;
        EXPECT_EQ(x.dims, y.dims) << what;
        EXPECT_EQ(x.queued, y.queued) << what;
        EXPECT_EQ(x.pending, y.pending) << what;
        EXPECT_EQ(x.cur, y.cur) << what;
        EXPECT_EQ(x.next, y.next) << what;
        EXPECT_EQ(x.written, y.written) << what;
        EXPECT_EQ(x.committed, y.committed) << what;
        EXPECT_EQ(x.after, y.after) << what;
    }
    // The values themselves, for the first cases.
    const Seen s = run("a = 0.5; a #= 2.5;");
    EXPECT_EQ(s.cur, std::vector<double>{0.5});
    EXPECT_EQ(s.next, std::vector<double>{2.5});
    EXPECT_EQ(s.written, std::vector<int>{1});
    EXPECT_EQ(s.queued, 1);
    EXPECT_TRUE(s.committed);
    EXPECT_EQ(s.after, std::vector<double>{2.5});
    InstallRunEngine(nullptr);
}

TEST_F(AssignTest, PropertyChangeFiresItsEventOnceAtTheStatementEnd) {
    TObj* a = Part("a", "@x = @x + 10;");
    Part("b", "??@a@x;");
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(a->PosX, 10);
    // b's statement ran once for the @x event and once for its own first run.
    EXPECT_EQ(Console_.Count(" > 10"), 2);
    EXPECT_EQ(Console_.Lines.size(), 2u);
}

TEST_F(AssignTest, PropertyAssignmentsPerCode) {
    TObj* p = Part("p", "@r = 100.7; @a = 1.5; @mx = 2; @my = 3; @y = -4; @t = 12; @w = 99; @h = 99;");
    p->Width = 32;
    ProgF().BuildObj(p, true);
    EXPECT_EQ(p->DrawRate, 100);
    EXPECT_EQ(p->Angle, 1.5);
    EXPECT_EQ(p->MagX, 2);
    EXPECT_EQ(p->MagY, 3);
    EXPECT_EQ(p->PosY, -4);
    EXPECT_EQ(p->Text, "12");
    EXPECT_EQ(p->Width, 32);  // read-only
}

TEST_F(AssignTest, PageNameAssignment) {
    TObj* p = Part("p", "@s = \"two\"; @s = \"nowhere\";");
    p->Pages.resize(3);
    p->Pages[1].Name = "one";
    p->Pages[2].Name = "two";
    ProgF().BuildObj(p, true);
    EXPECT_EQ(p->PagePos, 2);
    EXPECT_EQ(p->Settings.AnimPos, 2);
}

TEST_F(AssignTest, ErrorPropertyReplacesTheErrorTextOnlyForTheErrorPart) {
    TObj* p = Part("p", "@error = \"x\";");
    SimState().ErrorObj = nullptr;
    SimState().ErrorText = "1:abc";
    ProgF().BuildObj(p, true);
    EXPECT_EQ(SimState().ErrorText, "1:abc");
    SimState().ErrorObj = p;
    ProgF().RunInitial(p, false);
    EXPECT_EQ(SimState().ErrorText, "x");
    SimState().ErrorObj = nullptr;
    SimState().ErrorText.clear();
}

TEST_F(AssignTest, ControlDataIsLimited) {
    static int32_t value = 0;
    struct Control : TKindData, TKindControl {
        explicit Control(TObj* p) : TKindData(p, p->Kind) {}
        TKindControl* AsControl() override { return this; }
        int32_t GetControlValue() override { return value; }
        void SetControlValue(int32_t v) override { value = v; }
    };
    TObj* c = Part("c", "");
    c->Kind = okControl;
    c->KindData = std::make_unique<Control>(c);
    TObj* p = Part("p", "@c@d = 250000;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(value, 100000);
    TObj* q = Part("q", "@c@d[0][0] = -7.9; r = @c@d * 2;");
    ProgF().BuildObj(q, true);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(Num(q, "r"), -14);
    c->KindData.reset();
}

TEST_F(AssignTest, TableGraphDataAndItsWatchText) {
    TTestKinds kinds; // the table kind: its @d holds texts
    static std::vector<std::string> cells;
    static int stale = 0;
    cells.assign(6, "");
    stale = 0;
    struct Table : TKindData, TKindTable {
        explicit Table(TObj* p) : TKindData(p, p->Kind) {}
        TKindTable* AsTable() override { return this; }
        std::vector<std::string>* GetCells(int& rows, int& cols) override {
            rows = 2;
            cols = 3;
            return &cells;
        }
        void SetImageStale() override { ++stale; }
    };
    TObj* t = Part("t", "");
    t->Kind = okTable;
    t->KindData = std::make_unique<Table>(t);
    TObj* p = Part("p", "@t@d = 1; @t@d[1][2] = \"x\"; @t@d[0] = \"r\";");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(cells, (std::vector<std::string>{"r", "r", "r", "1", "1", "x"}));
    // Reading @d gives the cells as a two-dimensional array of texts.
    TObj* q = Part("q", "u = @t@d[1][2] !! @t@d[0][0];");
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Text(q, "u"), "xr");
    EXPECT_EQ(stale, 3);
    EXPECT_EQ(ProgF().GetValStr("d", ValEntryFlags::Make(rkOwnProp, 14, 9), t),
              "D[2][3] <@p,@q> = \"r\" ,\"r\" ,\"r\" ,\"1\" ,\"1\" ,\"x\" (ｼｽﾃﾑ変数)");
    t->KindData.reset();
}

TEST_F(AssignTest, BitsOfADoubleAreItsEncoding) {
    // Bit 63 of a double is its sign.
    TObj* p = Part("p", "double d; d = 2; d[63] = 1; double e; e = 0.5; e[62:52] = 1023;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "d"), -2);
    EXPECT_EQ(Num(p, "e"), 1);
}

TEST_F(AssignTest, FocusRequestIsHandedToTheEngineWhilstRunning) {
    struct Engine : TRunEngineServices {
        std::vector<TObj*> Focus;
        void SetFocusObj(TObj* o) override { Focus.push_back(o); }
    } engine;
    InstallRunEngine(&engine);
    TObj* p = Part("p", "@mouseselect = 1; @keydown = 1;");
    ProgF().BuildObj(p, true);
    EXPECT_TRUE(engine.Focus.empty());  // not running: no change
    App().IsRunning = 1;
    SimState().KeyHandled = 0;
    ProgF().RunInitial(p, false);
    EXPECT_EQ(engine.Focus, (std::vector<TObj*>{p}));
    EXPECT_EQ(SimState().KeyHandled, 1);
    p->Settings.SetMouseDragMode(0);
    ProgF().RunInitial(p, false);
    EXPECT_EQ(engine.Focus.back(), nullptr);  // a part that cannot be dragged takes no focus
    App().IsRunning = 0;
    SimState().KeyHandled = 0;
    InstallRunEngine(nullptr);
}

TEST_F(AssignTest, WriteBackPublishesOnThePart) {
    // What the part publishes: the changes the change stream reports and the part's events (every event
    // number has a handler registered on the part), in one log.
    struct Relay : TDocumentListener {
        std::vector<std::string> Log;
        void PartChanged(TObj* obj, int code, TObj* cause) override {
            Log.push_back("rec " + obj->Name + " " + std::to_string(code) + " " + (cause ? cause->Name : "-"));
        }
    } relay;
    struct Handlers : TScriptEngineDM {
        std::vector<std::string>* Log = nullptr;
        void RunHandler(TObj*, int32_t, TObj* source, int eventId) override {
            Log->push_back("ev " + source->Name + " " + std::to_string(eventId));
        }
    } handlers;
    handlers.Log = &relay.Log;
    App().Changes.AddListener(&relay);
    InstallScriptEngine(&handlers);
    TObj* listener = Part("listener", "");
    TObj* p = Part("p", "@x = 3; @p = 0; @mousedown = 1; @x = 3;");
    for (int id = 0; id < 256; ++id) p->EventTable.push_back({id, listener, 0});
    ProgF().BuildObj(p, true);
    // @p unchanged publishes nothing; @mousedown has no stored value; the second @x changes nothing.
    EXPECT_EQ(relay.Log, (std::vector<std::string>{"rec p 2 p", "ev p 2"}));
    EXPECT_EQ(p->PosX, 3);
    InstallScriptEngine(nullptr);
    App().Changes.RemoveListener(&relay);
}

// A compiled script's assignments reach the change stream once each when their statement is
// published: a cell written, each time it is written; a property of the part (caused by the part)
// only when it changed.
TEST_F(AssignTest, AssignmentsAreReportedOnceOnTheChangeStream) {
    struct Case {
        const char* script;
        const char* cell; // the cell reported, or null for a property
        std::vector<std::string> lines;
    } cases[] = {
        {"int n; n = 5;", "n", {"cell p value"}},
        {"int n; n = 4; n = 5;", "n", {"cell p value", "cell p value"}},
        {"int a[3]; a[1] = 7;", "a", {"cell p value", "cell p value"}}, // made, then written
        {"double d[2]; d[1] #= 2;", "d", {"cell p value", "cell p next"}},
        {"@x = 3;", nullptr, {"changed p 2 p"}},
        {"@x = 0;", nullptr, {}}, // unchanged: nothing to report
    };
    for (const Case& c : cases) {
        TChangeLog log;
        TObj* p = Part("p", c.script);
        log.Start();
        ProgF().BuildObj(p, true);
        log.Stop();
        EXPECT_EQ(ProgF().ErrorFlag, 0) << c.script;
        EXPECT_EQ(log.Lines, c.lines) << c.script;
        if (c.cell) EXPECT_EQ(log.Cells, std::vector<TValData*>(c.lines.size(), Var(p, c.cell))) << c.script;
        delete p;
    }
}

} // namespace
