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
