// A part-function call whose argument is listened to by one plain statement of the same part
// runs that statement without the listener call, in the opcode loop and in a statement run as
// one loop. It must leave every cell, message and console line as the general call does, and go
// the general way where something else would run on the argument: a second listener, a
// connector, a link of a connection part, the trace.
#include <functional>

#include "ScriptEnv.h"

namespace {

struct Outcome {
    std::vector<std::string> cells;    // "name:type/count values"
    std::vector<std::string> console;
    std::vector<std::string> msgs;
    uint64_t plainRuns = 0;            // argument statements run without the listener call
};

class PlainCallTest : public ScriptTest {
  protected:
    // Builds script in a part "p" of a document of its own, sets q to 1, 2, 3, ... when there is
    // a q, lets prepare change the part, then runs the last statement again.
    Outcome Run(const std::string& script, const std::string& cells, bool plain,
                const std::function<void(TObj*)>& prepare = {}) {
        Exec->plainCalls = plain;
        auto* root = new TObj(nullptr, "doc", okExe);
        TObj* p = Part("p", script, root);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(ProgF().ErrorFlag, 0);
        if (TValData* q = Var(p, "q"))
            for (int k = 0; k < q->Count; ++k) q->SetDouble(k, k + 1);
        if (prepare) prepare(p);
        Console_.Lines.clear();
        const uint64_t before = Exec->plainCallRuns;
        const std::vector<int> blocks = Blocks(p);
        EXPECT_FALSE(blocks.empty());
        if (!blocks.empty())
            ExecDM->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back()), nullptr, 0);
        Outcome out;
        out.plainRuns = Exec->plainCallRuns - before;
        for (size_t a = 0, b; a < cells.size(); a = b + 1) {
            b = cells.find(' ', a);
            if (b == std::string::npos) b = cells.size();
            const std::string name = cells.substr(a, b - a);
            std::string text = name + ":";
            if (TValData* c = Var(p, name)) {
                text += std::to_string(c->Type) + "/" + std::to_string(c->Count);
                for (int k = 0; k < c->Count; ++k) text += " " + c->GetText(k);
            }
            out.cells.push_back(text);
        }
        out.console = Console_.Lines;
        for (const auto& m : root->MsgList) out.msgs.push_back(m.Text);
        SimState().TraceMode = 0;
        Exec->plainCalls = true;
        delete root;
        return out;
    }
};

struct Case {
    const char* name;
    const char* script;   // its last statement is run again
    const char* cells;    // compared, blank-separated
    bool plain;           // the argument's statement runs without the listener call
    std::function<void(TObj*)> prepare;
};

TEST_F(PlainCallTest, SameOutcomeAsTheGeneralCallAndFallsBackWhereOtherCodeWouldRun) {
    const char* oneLoop = "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q);";
    const Case cases[] = {
        // The call as the statement's whole value: the statement runs as one loop.
        {"one loop", oneLoop, "r f f_1", true, {}},
        {"one loop, int elements", "double f_1; f = f_1 * 0.5 + k; k = 3; int q[250]; double r[250]; r = f(q);",
         "r f f_1", true, {}},
        // Values on either side of the call, read before or after it as the opcode loop reads
        // them: the parameter and the function's value waiting below the argument are read after.
        {"one loop, more steps", "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = q * 3 + f(q + 1) * q;",
         "r f f_1", true, {}},
        {"parameter waits", "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f_1 + f(q);", "r f f_1", true,
         {}},
        {"value waits", "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f + f(q);", "r f f_1", true, {}},
        {"not finite after the call", "double f_1; f = f_1 * 1e300; double q[3]; double r[3]; r = f(q) * 1e300;",
         "r f f_1", true, {}},
        // Read after the call: the opcode loop calls.
        {"opcode loop", "double f_1; f = f_1 * 2 + k; k = 3; double q[250]; double r[250]; r = f(q) - k * 3;",
         "r f f_1", true, {}},
        // The calling statement reads the parameter too: it is running, and is only marked.
        {"caller listens", "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q) - f_1 * 3;",
         "r f f_1", true, {}},
        {"caller listens, one loop", "double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q + f_1);",
         "r f f_1", true, {}},
        {"int parameter", "int f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q + 0.5);", "r f f_1", true, {}},
        {"one call", "double f_1; f = f_1 * 2; x = f(7);", "x f f_1", true,
         [](TObj* p) { Var(p, "f_1")->SetDouble(0, -1); }},
        {"delayed value", "double f_1; f #= f_1 * 2; double q[250]; double r[250]; r = f(q);", "r f f_1", true, {}},
        // A statement listens to the function's value: it runs from the statement's publication
        // and from the call.
        {"listened result",
         "double f_1; f = f_1 * 2; double h[250]; h[f / 2 - 1] = f + 1; double q[250]; double r[250]; r = f(q);",
         "r f h", true, {}},
        // Nothing listens to the parameter: the call stores it and reads the function.
        {"no statement", "double f_1; f = 5; double q[250]; double r[250]; r = f(q) + f_1;", "r f f_1", false, {}},
        // A second statement listens to the parameter.
        {"second listener",
         "double f_1; f = f_1 * 2; double h[250]; h[f_1 - 1] = f_1 * 3; double q[250]; double r[250]; r = f(q);",
         "r f h", false, {}},
        // A connector on the parameter (at an index that names none: its propagation finds nothing).
        {"connector", oneLoop, "r f f_1", false, [](TObj* p) { Var(p, "f_1")->ConnectorIndex = 0; }},
        // A link of a part that is no connection part (it is told nothing).
        {"link", oneLoop, "r f f_1", false, [](TObj* p) { Var(p, "f_1")->CommLinks.push_back({p, 1}); }},
        {"trace", oneLoop, "r f f_1", false, [](TObj*) { SimState().TraceMode = 1; }},
        // A value that is not finite: the opcode loop reports it.
        {"overflow", "double f_1; f = f_1 * 1e300 * 1e300; double q[3]; double r[3]; r = f(q);", "r f f_1", false, {}},
        // A statement that is not plain (it calls the function again).
        {"recursion", "double f_1; f = f_1 > 1 ? f(f_1 - 1) + 1 : 0; double q[20]; double r[20]; r = f(q);",
         "r f f_1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome general = Run(c.script, c.cells, false, c.prepare);
        const Outcome plain = Run(c.script, c.cells, true, c.prepare);
        EXPECT_EQ(general.plainRuns, 0u);
        EXPECT_EQ(plain.cells, general.cells);
        EXPECT_EQ(plain.console, general.console);
        EXPECT_EQ(plain.msgs, general.msgs);
        if (c.plain)
            EXPECT_GT(plain.plainRuns, 0u);
        else
            EXPECT_EQ(plain.plainRuns, 0u);
    }
}

// An engine in place of the script layer's is told of every listener run.
struct CountingEngine : TScriptEngineDM {
    int Runs = 0;
    void RunListener(TObj* listener, int32_t codeOffset, TValData* cell, int eventId, TObj* sourcePart) override {
        ++Runs;
        TScriptEngineDM::RunListener(listener, codeOffset, cell, eventId, sourcePart);
    }
};

TEST_F(PlainCallTest, AnotherScriptEngineIsToldOfEveryListenerRun) {
    // The calling statement listens to the parameter (it is running: the notification only
    // marks it), with or without the function's statement.
    for (const char* script : {"double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q) - f_1 * 3;",
                               "double f_1; f = 5; double q[250]; double r[250]; r = f(q) - f_1 * 3;",
                               "double f_1; f = 5; double q[250]; double r[250]; r = f(q + f_1);"}) {
        SCOPED_TRACE(script);
        int runs[2] = {};
        std::vector<std::string> cells[2];
        for (int plain = 0; plain < 2; ++plain) {
            CountingEngine engine;
            InstallScriptEngine(&engine);
            const Outcome out = Run(script, "r f", plain == 1);
            runs[plain] = engine.Runs;
            cells[plain] = out.cells;
            EXPECT_EQ(out.plainRuns, 0u);
            InstallScriptServices();
        }
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_GE(runs[0], 250);
        EXPECT_EQ(cells[1], cells[0]);
    }
}

TEST_F(PlainCallTest, EveryCallRunsTheStatementWithItsOwnArgument) {
    const Outcome out = Run("double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q);", "r", true);
    ASSERT_EQ(out.cells.size(), 1u);
    EXPECT_EQ(out.cells[0].substr(0, 16), "r:0/250 2 4 6 8 ");
    EXPECT_EQ(out.cells[0].substr(out.cells[0].size() - 4), " 500");
    // The first call in the opcode loop, the other 249 in the statement's loop.
    EXPECT_EQ(out.plainRuns, 250u);
}

} // namespace
