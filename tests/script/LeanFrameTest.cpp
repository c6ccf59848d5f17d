// A plain one-statement block started by Run (a listener, a handler, a direct run) runs under the
// interpreter's light frame: the operands read inline (double variables of one element,
// @simtime), "a op b" taken at once, a double stored into a one-element double cell without the
// general assignment. Every cell, console line and message must come out as the opcode loop
// gives them, also for the listeners that run inside the statement's publication (nested plain
// statements and nested full blocks), and the light frame must stand aside where it does not
// apply: other shapes, values the one pass does not take, the trace.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ScriptEnv.h"

namespace {

struct Outcome {
    std::vector<std::string> cells;    // "owner.name:type/count/open/pending/mark values | next"
    std::vector<std::string> console;
    std::vector<std::string> msgs;
    uint64_t lightRuns = 0;            // p's last statement run under the light frame (0 or 1)
};

std::string CellText(const TValData* c) {
    if (!c) return "<none>";
    std::string t = std::to_string(c->Type) + "/" + std::to_string(c->Count) + "/" + std::to_string(c->OpenSize) + "/" +
                    std::to_string(c->CommitPending) + "/" + std::to_string(c->ChangeMark);
    for (int k = 0; k < c->Count; ++k) t += " " + c->GetText(k);
    t += " |";
    for (int k = 0; k < c->Count; ++k) t += " " + c->GetText(k, true);
    for (size_t k = 0; k < c->Written.size() && k < size_t(c->Count); ++k) t += c->Written[k] ? " w" : " -";
    return t;
}

class LeanFrameTest : public ScriptTest {
  protected:
    // Builds p (script) and its listeners q (a plain statement and a counter) and z (a block the
    // light frame does not take), runs p's last statement, changes p's number variables and runs
    // it again, then gives what every variable shows; last, with q and z gone and nothing
    // changed, whether the statement runs under the light frame.
    Outcome Run(const std::string& script, bool lean, const std::function<void(TObj*)>& prepare = {}) {
        Exec->leanStatements = lean;
        App().IsRunning = 1;
        SimState().SimTime = 41;
        auto* root = new TObj(nullptr, "doc", okExe);
        TObj* p = Part("p", script, root);
        TObj* q = Part("q", "r = @p@x * 2; k = r * 0 + k + 1;", root);
        TObj* z = Part("z", "double u[2]; u[1] = @p@x + 1; n = n + 1;", root);
        ProgF().BuildTree(root, true);
        ProgF().ErrorFlag = 0;  // the first run's errors stand in the console of both ways
        if (prepare) prepare(p);
        Console_.Lines.clear();
        const std::vector<int> blocks = Blocks(p);
        EXPECT_FALSE(blocks.empty());
        uint32_t* last = reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back());
        for (int round = 0; round < 2; ++round) {
            // What the tick's flush does with p's cells: "#=" values committed, marks cleared.
            for (size_t k = 0; k + 1 < p->ValTable.size(); k += 2)
                if (auto* c = static_cast<TValData*>(p->ValTable[k + 1].Holder);
                    c && ValEntryFlags::Code(p->ValTable[k].Flags) == 0 && c->Owner == p) {
                    if (c->CommitPending) c->Commit();
                    c->CommitPending = 0;
                    c->ChangeMark = 0;
                    std::fill(c->Written.begin(), c->Written.end(), uint8_t(0));
                }
            if (round == 1) {
                SimState().SimTime = 42;
                for (size_t k = 0; k + 1 < p->ValTable.size(); k += 2)
                    if (auto* c = static_cast<TValData*>(p->ValTable[k + 1].Holder);
                        c && ValEntryFlags::Code(p->ValTable[k].Flags) == 0 && c->Type == vtDouble && c->Count > 0 &&
                        c != Var(p, "x"))
                        c->SetDouble(0, c->GetDouble(0) + 0.25);
            }
            ExecDM->Run(p, last, nullptr, 0);
        }
        EXPECT_EQ(Exec->sp, 0);
        EXPECT_EQ(Exec->depth, 0);
        EXPECT_EQ(last[1] & 0xFF000000u, 0u) << script;
        Outcome out;
        for (TObj* o : {p, q, z})
            for (size_t k = 0; k + 1 < o->ValTable.size(); k += 2)
                if (ValEntryFlags::Code(o->ValTable[k].Flags) == 0 && o->ValTable[k + 1].Holder &&
                    static_cast<TValData*>(o->ValTable[k + 1].Holder)->Owner == o)
                    out.cells.push_back(o->Name + "." + o->ValTable[k].Text + ":" +
                                        CellText(static_cast<TValData*>(o->ValTable[k + 1].Holder)));
        out.console = Console_.Lines;
        out.console.push_back("error flag " + std::to_string(ProgF().ErrorFlag));
        ProgF().ErrorFlag = 0;
        for (TObj* o : {root, p, q, z})
            for (const auto& m : o->MsgList) out.msgs.push_back(o->Name + ": " + m.Text);
        ProgF().UnhookObj(q);
        ProgF().UnhookObj(z);
        const uint64_t before = Exec->leanFrameRuns;
        ExecDM->Run(p, last, nullptr, 0);
        out.lightRuns = Exec->leanFrameRuns - before;
        SimState().TraceMode = 0;
        App().IsRunning = 0;
        SimState().SimTime = 0;
        Exec->leanStatements = true;
        delete root;
        return out;
    }
};

struct Case {
    const char* script;  // p's script; its last statement is run again
    bool light;          // the light frame takes p's last statement in the end
    std::function<void(TObj*)> prepare;
};

TEST_F(LeanFrameTest, SameOutcomeAsTheOpcodeLoopAndStandsAsideWhereItDoesNotApply) {
    const Case cases[] = {
        // What the light frame takes.
        {"x #= @simtime + 1;", true, {}},
        {"x = @simtime * 2;", true, {}},
        {"x = @simtime * 2 + 1;", true, [](TObj*) { App().IsRunning = 0; }},  // reads 0
        {"a = 3; x = a * 2;", true, {}},
        {"a = 3; x = a - 2.5;", true, {}},
        {"a = 3; b = 4; x = a + b;", true, {}},
        {"a = 3; b = 4; x #= b - a;", true, {}},
        {"a = 3; x = 2.5 * a;", true, {}},
        {"double x; a = 3; x = a * 2;", true, {}},
        {"double b[1]; b[0] = 5; x = b + 1;", true, {}},
        {"int n; n = 4; x = n * 2;", true, {}},
        {"x = 1; x = x + 1;", true, {}},
        {"x = 1; x #= x + 0;", true, {}},
        {"a = 2; b = 3; c = 4; x = a * (b + c * (a - b));", true, {}},
        {"y = 1; x = y + 1;", true, {}},
        {"a = 1e308; x = a * 10 - a * 10 + 1;", false, {}},
        // Plain statements the one pass hands to the opcode loop under the full frame.
        {"x = @simtime;", true, {}},
        {"x = 2;", true, {}},
        {"int x; x = 2 * 3;", true, {}},
        {"double x[3]; x = 1 + 2;", false, {}},
        {"double b[2]; x = b + 1;", false, {}},
        {"s = \"t\"; x = s + 1;", false, {}},
        {"x = \"t\"; x = 1 + 2;", true, {}},  // the opcode loop retypes x in its first run
        {"a = 1e308; x = a * 10;", false, {}},
        // Other shapes.
        {"a = 3; x = a / 2;", false, {}},
        {"a = 3; x = -a + 1;", false, {}},
        {"x = 1; x += 2;", false, {}},
        {"double x[2]; x[1] = 3 + 1;", false, {}},
        // The trace: the full frame writes its lines.
        {"a = 3; x = a * 2;", false, [](TObj*) { SimState().TraceMode = 1; }},
    };
    for (const Case& c : cases) {
        const Outcome loop = Run(c.script, false, c.prepare);
        const Outcome light = Run(c.script, true, c.prepare);
        EXPECT_EQ(light.cells, loop.cells) << c.script;
        EXPECT_EQ(light.console, loop.console) << c.script;
        EXPECT_EQ(light.msgs, loop.msgs) << c.script;
        EXPECT_EQ(loop.lightRuns, 0u) << c.script;
        EXPECT_EQ(light.lightRuns, c.light ? 1u : 0u) << c.script;
    }
}

// The light frame keeps the frame slot, the depth and the stack as a Run gives them while the
// statement's listeners run, and leaves nothing behind.
TEST_F(LeanFrameTest, ListenersSeeTheFrameOfTheStatementThatChangedTheirValue) {
    struct Seen {
        int sp, depth;
        TObj* frameObj;
        const uint32_t* frameCode;
        int event;
    };
    for (bool lean : {false, true}) {
        Exec->leanStatements = lean;
        TObj* p = Part("p", "a = 1; x = a + 1;");
        TObj* q = Part("q", "r = @p@x + 0;");
        ProgF().BuildTree(Root, true);
        ASSERT_EQ(ProgF().ErrorFlag, 0);
        std::vector<Seen> seen;
        // q's statement as the listener of p's x: read the frame from inside it.
        TValData* x = Var(p, "x");
        ASSERT_NE(x, nullptr);
        struct Probe : TScriptEngineDM {
            std::vector<Seen>* out;
            void RunListener(TObj* l, int32_t off, TValData* cell, int ev, TObj* src) override {
                const TExecDM& e = *ExecDM;
                out->push_back({e.sp, e.depth, e.sp > 0 ? e.FrameObj[e.sp - 1] : nullptr,
                                e.sp > 0 ? e.FrameCode[e.sp - 1] : nullptr, e.sp > 0 ? e.FrameEvent[e.sp - 1] : -1});
                TScriptEngineDM::RunListener(l, off, cell, ev, src);
            }
        } probe;
        probe.out = &seen;
        InstallScriptEngine(&probe);
        const std::vector<int> blocks = Blocks(p);
        uint32_t* last = reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back());
        Var(p, "a")->SetDouble(0, 5);
        Exec->Run(p, last, nullptr, 3);
        InstallScriptServices();
        ASSERT_EQ(seen.size(), 1u) << lean;
        EXPECT_EQ(seen[0].sp, 1) << lean;
        EXPECT_EQ(seen[0].depth, 1) << lean;
        EXPECT_EQ(seen[0].frameObj, p) << lean;
        EXPECT_EQ(seen[0].frameCode, last) << lean;
        EXPECT_EQ(seen[0].event, 3) << lean;
        EXPECT_EQ(Num(q, "r"), 6.0) << lean;
        EXPECT_EQ(Exec->sp, 0);
        EXPECT_EQ(Exec->depth, 0);
        EXPECT_EQ(Exec->FrameCode[0], nullptr);
        EXPECT_EQ(Exec->FrameObj[0], nullptr);
        delete p;
        delete q;
    }
    Exec->leanStatements = true;
}

// A block nested in a plain statement's publication counts its time limit from a start tick taken
// for the run (the plain statement itself never checks it).
TEST_F(LeanFrameTest, NestedBlocksTakeTheStartTick) {
    static uint32_t now = 0;
    Exec->tickSource = [] { return now; };
    TObj* p = Part("p", "a = 1; x = a + 1;");
    TObj* z = Part("z", "double u[2]; u[1] = @p@x + 1;");
    ProgF().BuildTree(Root, true);
    ASSERT_EQ(ProgF().ErrorFlag, 0);
    const std::vector<int> blocks = Blocks(p);
    uint32_t* last = reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back());
    for (uint32_t t : {1000u, 2000u}) {
        now = t;
        Var(p, "a")->SetDouble(0, t);
        Exec->Run(p, last, nullptr, 0);
        EXPECT_EQ(Exec->startTick, t);
        EXPECT_EQ(Text(z, "u", 1), std::to_string(t + 2));
    }
    delete p;
    delete z;
}

} // namespace
