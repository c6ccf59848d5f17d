// A statement over arrays resolves each referenced cell once and reuses it across its
// iterations. These scripts change the cells they read while the statement runs: every read
// must see the cell as it is then.
#include "ScriptEnv.h"

namespace {

using StatementCellsTest = ScriptTest;

std::vector<double> Values(TValData* c) {
    std::vector<double> v;
    for (int k = 0; k < c->Count; ++k) v.push_back(c->GetDouble(k));
    return v;
}

// Runs the part's last statement once more.
void RunLast(TObj* p) {
    std::vector<int> blocks = ScriptTest::Blocks(p);
    ASSERT_FALSE(blocks.empty());
    ExecDM->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back()), nullptr, 0);
}

TEST_F(StatementCellsTest, AssignmentResizesAnArrayTheStatementReads) {
    TObj* p = Part("p", "double b[5]; b[0] = 1; b[1] = 2; b[2] = 3; b[3] = 4; b[4] = 5; v = 0; v = b + v;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    // v holds one element when the statement starts; its first assignment makes it five long
    // and the later iterations read the new buffer.
    TValData* v = Var(p, "v");
    v->SetCount(1);
    v->SetDouble(0, 10);
    RunLast(p);
    ASSERT_EQ(v->Count, 5);
    // Iteration k adds b[k] to v[k]; the elements SetCount added repeat the old last value.
    EXPECT_EQ(Values(v), (std::vector<double>{11, 12, 13, 14, 15}));
}

TEST_F(StatementCellsTest, PartFunctionRetypesACellTheCallerReads) {
    // Each call of f also runs the statement on c, which stores an int or a text by the value.
    TObj* p = Part("p", "double q[3]; q[0] = 1; q[1] = 2; q[2] = 3; f = f_1 * 2; c = f_1 > 1.5 ? \"big\" : 3; "
                        "double r[3]; r = c + f(q) + c;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    TValData* c = Var(p, "c");
    c->ConvertType(vtInt);
    c->SetInt(0, 1);
    RunLast(p);
    // The first call leaves c the int 3; the second turns it into the text "big" (read as 0),
    // which the reads of that iteration and the next must see.
    EXPECT_EQ(c->Type, vtString);
    EXPECT_EQ(Values(Var(p, "r")), (std::vector<double>{3 + 2 + 3, 0 + 4 + 0, 0 + 6 + 0}));
}

TEST_F(StatementCellsTest, ArgumentRetypesAParameterALaterArgumentReads) {
    // The arguments are stored from the last: g_2 becomes the text "0x" before the first
    // argument reads it.
    TObj* p = Part("p", "g = g_1 !! g_2; r = g(g_2, g_2 !! \"x\");");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    EXPECT_EQ(Var(p, "g_2")->Type, vtString);
    EXPECT_EQ(Text(p, "g_2"), "0x");
    EXPECT_EQ(Var(p, "g_1")->Type, vtString);
    EXPECT_EQ(Text(p, "g_1"), "0x");
}

// Calls whose argument repeats store nothing and run nothing: the statement's views of its
// cells are kept across such calls, and must still show every value a call did store.
TEST_F(StatementCellsTest, PartFunctionCallsWithRepeatedArguments) {
    struct Case {
        const char* script;              // its last statement is run again
        std::vector<double> r;           // r after the run
    };
    const Case cases[] = {
        // Doubles into a double parameter: the second and fourth calls change nothing.
        {"double f_1; f = f_1 * 2; double q[4]; q[0] = 1; q[1] = 1; q[2] = 2; q[3] = 2; "
         "double r[4]; r = f(q) + f_1;",
         {3, 3, 6, 6}},
        // Ints into a double parameter.
        {"double f_1; f = f_1 * 2; int q[3]; q[0] = 1; q[1] = 1; q[2] = 5; double r[3]; r = f(q) + f_1;",
         {3, 3, 15}},
        // An array parameter takes the argument in every element.
        {"double f_1[2]; f = f_1 * 2; double q[3]; q[0] = 4; q[1] = 4; q[2] = 1; double r[3]; r = f(q) + f_1;",
         {12, 12, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TObj* p = Part("p" + std::to_string(n++), c.script);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(ProgF().ErrorFlag, 0);
        EXPECT_EQ(Root->MsgList.size(), 0u);
        // The parameter starts from a value no argument has, so the first call stores.
        TValData* param = Var(p, "f_1");
        ASSERT_NE(param, nullptr);
        for (int k = 0; k < param->Count; ++k) param->SetDouble(k, -1);
        RunLast(p);
        EXPECT_EQ(Values(Var(p, "r")), c.r);
    }
}

} // namespace

// Calls whose argument changes every time run the function's statement once per element, each
// run of the same part taking up the caller's cell views again. The results must be those of
// the opcode loop alone (one-pass statements and fused loops off), also when the function's
// statement retypes or resizes a cell the calling statement reads, and past the progress check
// every 100 iterations.
TEST_F(StatementCellsTest, PartFunctionCallsRunningTheirStatementMatchTheOpcodeLoop) {
    struct Case {
        const char* script;  // q is set to 1, 2, 3, ... before its last statement runs again
        const char* cells;   // the cells compared, blank-separated
    };
    const Case cases[] = {
        {"double f_1; f = f_1 * 2; double q[250]; double r[250]; r = f(q);", "r f f_1"},
        {"double f_1; f = f_1 * 2 + 1; double q[250]; double r[250]; r = f(q) - f_1 * 3;", "r f f_1"},
        // The function's second statement retypes c, which the caller reads on either side.
        {"double f_1; f = f_1 * 2; c = f_1 > 120 ? \"big\" : 3; double q[250]; double r[250]; r = c + f(q) + c;",
         "r c f"},
        // Its second statement makes the open-size cell b longer, then shorter again.
        {"double q[250]; double f_1; f = f_1 - 1; b = f_1 > 100 && f_1 < 150 ? q : 7; double r[250]; "
         "r = f(q) + b;",
         "r b f"},
        // Two parameters, stored from the last.
        {"g = g_1 * g_2; double q[250]; double r[250]; r = g(q, q + 1) + g_2;", "r g g_1 g_2"},
    };
    auto run = [&](const Case& c, bool fast, int n) {
        ExecDM->leanStatements = fast;
        ExecDM->fuseStatements = fast;
        TObj* p = Part("p" + std::to_string(n), c.script);
        ProgF().BuildObj(p, true);
        EXPECT_EQ(ProgF().ErrorFlag, 0);
        if (!Root->MsgList.empty()) ADD_FAILURE() << Root->MsgList[0].Text;
        TValData* q = Var(p, "q");
        for (int k = 0; k < q->Count; ++k) q->SetDouble(k, k + 1);
        RunLast(p);
        std::vector<std::string> out;
        std::string names = c.cells;
        for (size_t a = 0, b; a < names.size(); a = b + 1) {
            b = names.find(' ', a);
            if (b == std::string::npos) b = names.size();
            const std::string name = names.substr(a, b - a);
            TValData* cell = Var(p, name);
            std::string text = name + ":";
            if (cell) {
                text += std::to_string(cell->Type) + "/" + std::to_string(cell->Count);
                for (int k = 0; k < cell->Count; ++k) text += " " + cell->GetText(k);
            }
            out.push_back(text);
        }
        ExecDM->leanStatements = true;
        ExecDM->fuseStatements = true;
        return out;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto general = run(c, false, n++);
        const auto fast = run(c, true, n++);
        EXPECT_EQ(fast, general);
        EXPECT_EQ(Root->MsgList.size(), 0u);
    }
    // The first case by hand: every call ran the statement with its own argument.
    const auto first = run(cases[0], true, n++);
    EXPECT_EQ(first[0].substr(0, 12), "r:0/250 2 4 ");
}
