// Run-time error reports with @error handlers and settings, statement and cause texts, watch
// texts.
#include "ScriptEnv.h"
#include "model/ScriptEngine.h"
#include "model/Valdata.h"
#include "script/RunTimeErr.h"

namespace {

struct TraceInspector : TInspectorServices {
    bool Exists = false;
    int Created = 0;
    std::vector<std::string> Traces;
    bool HintEditExists() override { return Exists; }
    void CreateHintEdit() override {
        Exists = true;
        ++Created;
    }
    void PrintCallTrace(TExecDM* /*exec*/, int depth, const std::string& suffix) override {
        Traces.push_back(std::to_string(depth) + suffix);
    }
};

struct RunTimeErrTest : ScriptTest {
    TraceInspector Insp;
    void SetUp() override {
        ScriptTest::SetUp();
        InstallInspector(&Insp);
    }
    void TearDown() override {
        InstallInspector(nullptr);
        ScriptTest::TearDown();
    }
};

TEST_F(RunTimeErrTest, UnhandledErrorPrintsTraceAndConsoleLine) {
    TObj* p = Part("p", "x = 1 / 0; y = 2;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Console_.Count("doc/p >> ゼロ除算エラー"), 1);
    EXPECT_EQ(Insp.Created, 1);
    ASSERT_EQ(Insp.Traces.size(), 1u);
    EXPECT_NE(Insp.Traces[0].find(" << RunTime Err >>"), std::string::npos);
    EXPECT_EQ(Console_.Trims, 1);
    // The first run stops at the error.
    EXPECT_EQ(ProgF().ErrorFlag, 1);
    EXPECT_NE(Num(p, "y"), 2);
    EXPECT_EQ(SimState().ErrorObj, nullptr);
    EXPECT_TRUE(SimState().ErrorText.empty());
}

TEST_F(RunTimeErrTest, ErrorHandlerThatClearsTheTextSuppressesTheReport) {
    TObj* p = Part("p", "if (@error != \"\") { @error = \"\"; n = n + 1; }\nx = 1 / 0; y = 2;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "n"), 1);
    EXPECT_TRUE(Console_.Lines.empty());
    EXPECT_TRUE(Insp.Traces.empty());
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    EXPECT_EQ(Num(p, "y"), 2);  // the first run went on
}

TEST_F(RunTimeErrTest, HiddenAndIgnoredErrorsStillReachTheHandlers) {
    const char* script = "if (@error != \"\") { last = @error; }\nx = 1 / 0;";
    ProgF().HideRunTimeErrors = 1;
    TObj* p = Part("p", script);
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Text(p, "last"), "1:ゼロ除算エラー");
    EXPECT_TRUE(Console_.Lines.empty());
    ProgF().HideRunTimeErrors = 0;

    App().DivZeroNoError = 1;
    TObj* q = Part("q", script);
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Text(q, "last"), "1:ゼロ除算エラー");
    EXPECT_TRUE(Console_.Lines.empty());
    App().DivZeroNoError = 0;
}

TEST_F(RunTimeErrTest, ReportWithoutPartOrInterpreter) {
    ProgF().ReportRunTimeErr(nullptr, nullptr, 3, "方程式計算エラー(式が不足しています)");
    EXPECT_EQ(Console_.Lines, (std::vector<std::string>{">>方程式計算エラー(式が不足しています)"}));
    EXPECT_TRUE(Insp.Traces.empty());
}

TEST_F(RunTimeErrTest, StatementTexts) {
    TObj* p = Part("p", "a = 1;\nif (a > 0) { b = \"{\"; }\nc = 2 +\n 3;");
    ProgF().BuildObj(p, false);
    std::vector<int> blocks = Blocks(p);
    ASSERT_EQ(blocks.size(), 4u);
    TProgF& pf = ProgF();
    // A text runs up to the next statement's first token: the condition of an if starts at
    // its "(", the braced statements end before the brace that closes them.
    EXPECT_EQ(pf.GetStatementText(p, blocks[0], true, ""), "(1) a = 1;");
    EXPECT_EQ(pf.GetStatementText(p, blocks[1], true, ""), "(2) (a > 0)");
    EXPECT_EQ(pf.GetStatementText(p, blocks[2], true, "if(x){"), "(2) if(x){b = \"{\";");
    EXPECT_EQ(pf.GetStatementText(p, blocks[3], true, ""), "(3) c = 2 +");
    EXPECT_EQ(pf.GetStatementText(p, blocks[3], false, ""), "(3) ");
    EXPECT_EQ(pf.GetStatementText(p, blocks[0] + 1, true, ""), "");
    EXPECT_EQ(pf.GetStatementText(p, 100000, true, ""), "");

    // Outside string constants the text ends just after a "}".
    TObj* q = Part("q", "if (a > 0) { b = 1; } else { c = \"}\"; }");
    ProgF().BuildObj(q, false);
    blocks = Blocks(q);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(pf.GetStatementText(q, blocks[1], true, ""), "(1) b = 1; }");
    EXPECT_EQ(pf.GetStatementText(q, blocks[2], true, ""), "(1) c = \"}\"; }");
}

TEST_F(RunTimeErrTest, RunCauseTexts) {
    TObj* a = Part("a", "v = 1; w = @x + @@t;");
    TObj* b = Part("b", "u = @a@v;");
    ProgF().BuildTree(Root, false);
    TProgF& pf = ProgF();
    TValData* v = Var(a, "v");
    EXPECT_EQ(pf.GetRunCauseText(a, v, 0), " << 変数 v による実行");
    EXPECT_EQ(pf.GetRunCauseText(b, v, 0), " << 変数 @a@v による実行");
    EXPECT_EQ(pf.GetRunCauseText(b, v, 206), " << 変数 @a@v による遅延実行");
    EXPECT_EQ(pf.GetRunCauseText(b, v, 209), " << If変数 @a@v による実行");
    EXPECT_EQ(pf.GetRunCauseText(b, nullptr, 204), " << 変数  (ｺﾈｸﾀ)による実行");
    EXPECT_EQ(pf.GetRunCauseText(a, nullptr, 200), " << 関係式の更新による実行");
    EXPECT_EQ(pf.GetRunCauseText(a, nullptr, 202), " << 方程式による実行");
    EXPECT_EQ(pf.GetRunCauseText(a, a, 2), " << ｼｽﾃﾑ変数 @x による実行");
    EXPECT_EQ(pf.GetRunCauseText(a, Root, 10), " << ｼｽﾃﾑ変数 @@t による実行");
    EXPECT_EQ(pf.GetRunCauseText(a, b, 10), " << ｼｽﾃﾑ変数 @t による実行");  // no entry holds b
    EXPECT_EQ(pf.GetRunCauseText(a, a, 27), "");
}

TEST_F(RunTimeErrTest, WatchTexts) {
    TObj* p = Part("p", "double a[3]; a[0] = 1.5; a[1] = 2; a[2] = 3; string s; s = \"q\\\"\"; int big[200];");
    Part("q", "z = @p@a;");
    ProgF().BuildTree(Root, true);
    TProgF& pf = ProgF();
    int ea = pf.FindValEntry(p, "a");
    TValTable vt(p->ValTable);
    EXPECT_EQ(pf.GetValStr("a", vt.Flags(ea), vt.Holder(ea)), "a[3] <@q> = 1.5 ,2. ,3.");
    int es = pf.FindValEntry(p, "s");
    EXPECT_EQ(pf.GetValStr("s", vt.Flags(es), vt.Holder(es)), "s = \"q\\\"\"");

    // A double-buffered array shows the next values in parentheses.
    TValData* a = Var(p, "a");
    a->CommitPending = 1;
    a->DblNext[2] = 9;
    a->Written[2] = 1;
    EXPECT_EQ(pf.GetValStr("a", vt.Flags(ea), a), "a[3] <@q> = 1.5 ,2. ,3. (1.5 ,2. ,9.)");
    a->CommitPending = 0;

    int eb = pf.FindValEntry(p, "big");
    std::string big = pf.GetValStr("big", vt.Flags(eb), vt.Holder(eb));
    ASSERT_GE(big.size(), 3u);
    EXPECT_EQ(big.substr(big.size() - 3), ",,,");
    EXPECT_LE(big.size(), 256u + 5u);
    EXPECT_GT(big.size(), 256u);

    p->PosX = 3;
    p->Text = "t";
    int ex = pf.FindValEntry(p, "@x");
    EXPECT_EQ(ex, -1);
    EXPECT_EQ(pf.GetValStr("x", ValEntryFlags::Make(rkOwnProp, 2, 9), p), "@x = 3. (ｼｽﾃﾑ変数)");
    EXPECT_EQ(pf.GetValStr("t", ValEntryFlags::Make(rkSibling, 10, 9), p), "@p@t = \"t\" (ｼｽﾃﾑ変数)");
    EXPECT_EQ(pf.GetValStr("Run", ValEntryFlags::Make(rkOwnProp, 36, 9), p), "@Run = ... (部品関数)");
    EXPECT_EQ(pf.GetValStr("v", 0, nullptr), "v = ???");
}

TEST_F(RunTimeErrTest, FloatAndTokenTexts) {
    EXPECT_EQ(TProgF::FloatToText(3), "3.");
    EXPECT_EQ(TProgF::FloatToText(-0.25), "-0.25");
    TTokenList tokens(2);
    tokens[1].Text = "ab";
    EXPECT_EQ(TProgF::TokenText(tokens, 1), " \"ab\" ");
    EXPECT_EQ(TProgF::TokenText(tokens, 2), "");
    EXPECT_EQ(TProgF::TokenText(tokens, -1), "");
}

TEST_F(RunTimeErrTest, UsersAndReferenceNames) {
    TObj* a = Part("a", "v = 1;");
    TObj* kid = Part("kid", "k = @@v + @@x;", a);
    Part("b", "u = @a@v + @a@x;");
    ProgF().BuildTree(Root, false);
    TProgF& pf = ProgF();
    EXPECT_EQ(pf.GetUsersText(a, 0, Var(a, "v")), "@b,kid");
    EXPECT_EQ(pf.GetUsersText(a, 2, nullptr), "@b,kid");
    EXPECT_TRUE(pf.RefersTo(a, 2, nullptr, kid));
    EXPECT_EQ(pf.RefNameIn(a, 2, kid), "x");
    EXPECT_EQ(pf.RefNameIn(a, 0, kid), "");
    EXPECT_EQ(pf.FindPropRefName(a, 2), "x");
    EXPECT_EQ(pf.FindPropRefName(a, 3), "");
}

} // namespace

// The value cells together are held within the engine's memory limit: a declaration beyond it
// gives the allocation error and leaves a small cell instead of taking the memory, and the run
// goes on; declarations within the limit work.
TEST_F(RunTimeErrTest, DeclarationsBeyondTheCellMemoryLimitGiveTheAllocationError) {
    // About 1.7 MB per array of 100,000 doubles; room for two of them.
    ScriptEngine().SetCellMemoryLimit(TValData::HeldBytesTotal() + (4 << 20));
    TObj* p = Part("p", "double a[100000]; double b[100000]; double c[100000];");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Console_.Count("doc/p >> 配列ﾒﾓﾘ確保エラー ( 100000 )"), 1);
    EXPECT_EQ(Var(p, "a")->Count, 100000);
    EXPECT_EQ(Var(p, "b")->Count, 100000);
    EXPECT_LE(Var(p, "c")->Count, 100);
    EXPECT_LE(TValData::HeldBytesTotal(), ScriptEngine().CellMemoryLimit());

    // The run goes on: another part declares and computes within what is left.
    ProgF().ErrorFlag = 0;
    TObj* q = Part("q", "double d[1000]; d[999] = 4; z = d[999] + 1;");
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Var(q, "d")->Count, 1000);
    EXPECT_EQ(Num(q, "z"), 5);
    EXPECT_EQ(Console_.Count("配列ﾒﾓﾘ確保エラー"), 1);

    // Under the default limit the same declarations work.
    ScriptEngine().SetCellMemoryLimit(TScriptEngine::kDefaultCellMemoryLimit);
    TObj* r = Part("r", "double a[100000]; double b[100000]; double c[100000];");
    ProgF().BuildObj(r, true);
    EXPECT_EQ(Var(r, "c")->Count, 100000);
    EXPECT_EQ(Console_.Count("配列ﾒﾓﾘ確保エラー"), 1);
}

// A statement over a range longer than any cell may hold is refused before it runs, with the
// array size error (beyond 100,000,000 elements) or the memory error (beyond the cells' memory
// limit), once: it does not run element by element into the time limit. Ranges within both run.
TEST_F(RunTimeErrTest, RangesBeyondWhatACellMayHoldAreRefusedBeforeTheyRun) {
    ScriptEngine().SetCellMemoryLimit(TValData::HeldBytesTotal() + (4 << 20));
    struct Case {
        const char* Script;
        const char* Error; // "" when the statement runs
        const char* Cell;
        int32_t Count;     // of Cell afterwards (at most, for refused statements)
    } cases[] = {
        {"a[0:2000000000] = 1;", "配列ｻｲｽﾞｵｰﾊﾞｰ( 2000000001 > 100000000 )エラー", "a", 1},
        {"b = x[0:2000000000];", "配列ｻｲｽﾞｵｰﾊﾞｰ( 2000000001 > 100000000 )エラー", "b", 1},
        {"double c[10]; c[0:2000000000] = 2;", "配列ｻｲｽﾞｵｰﾊﾞｰ( 2000000001 > 100000000 )エラー", "c", 10},
        {"d[0:1000000] = 1;", "配列ﾒﾓﾘ確保エラー ( 1000001 )", "d", 1},
        {"double e[1000]; e[0:999] = 3; f = e[999];", "", "e", 1000},
    };
    int n = 0;
    for (const Case& c : cases) {
        Console_.Lines.clear();
        ProgF().ErrorFlag = 0;
        TObj* p = Part("p" + std::to_string(n++), c.Script);
        ProgF().BuildObj(p, true);
        if (*c.Error) {
            ASSERT_EQ(Console_.Lines.size(), 1u) << c.Script;
            EXPECT_NE(Console_.Lines[0].find(c.Error), std::string::npos) << Console_.Lines[0];
            EXPECT_LE(Var(p, c.Cell)->Count, c.Count) << c.Script;
        } else {
            EXPECT_TRUE(Console_.Lines.empty()) << c.Script;
            EXPECT_EQ(Var(p, c.Cell)->Count, c.Count) << c.Script;
            EXPECT_EQ(Num(p, "f"), 3) << c.Script;
        }
    }
    ScriptEngine().SetCellMemoryLimit(TScriptEngine::kDefaultCellMemoryLimit);
}
