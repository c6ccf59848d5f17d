// Built-in functions and run commands end to end: scripts compiled by the compiler and run once
// after the build, against a recording run engine and main form.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "ScriptEnv.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "script/ExecFunctions.h"
#include "model/Kind.h"

namespace {

// A test puts a small script into a part and builds it, which also runs it once, then reads the
// outcome from script variables, console lines or recorded service calls. The recording engine and
// form also answer queries from what they recorded, so a repeated request meets the state left by
// the first one. FunctionsTest installs both and resets the shared run and pause state; tests that
// need a running program set IsRunning before the build. SetImageTest adds the image kinds and
// reads pixels back.
struct RecordingEngine : TRunEngineServices {
    std::vector<std::string> Calls;
    // The flag is true for a copy and false for a removal.
    std::vector<std::pair<TObj*, bool>> Requests;  // part, copy
    void PlayObj(TObj* o, int count, int delay) override {
        Calls.push_back("play " + o->Name + " " + std::to_string(count) + " " + std::to_string(delay));
    }
    void StopObj(TObj* o) override { Calls.push_back("stop " + o->Name); }
    void GoToPage(TObj* o, double page) override {
        char buf[64];
        // With %g a whole page prints without decimals: page 1 gives "goto ball 1" and page 2.5
        // gives "goto p 2.5".
        std::snprintf(buf, sizeof buf, "goto %s %g", o->Name.c_str(), page);
        Calls.push_back(buf);
    }
    void AddDeferredObjRequest(TObj* o, bool copy) override { Requests.push_back({o, copy}); }
    bool HasDeferredObjRequest(TObj* o, bool copy) override {
        // Part and kind must both match, so a queued copy does not hide a removal of the same
        // part.
        for (auto& r : Requests)
            if (r.first == o && r.second == copy) return true;
        return false;
    }
};

struct RecordingForm : TMainFormServices {
    std::vector<std::string> Calls;
    int Queued = 0;
    void ShowObjWindow(TObj* o, int mode) override { Calls.push_back("window " + o->Name + " " + std::to_string(mode)); }
    void PostCommand(int command, void*, int64_t) override {
        Calls.push_back("post " + std::to_string(command));
        ++Queued;
    }
    // Only command 9 reports what was queued, which is how a second SimEnd can notice the first.
    // Queued counts all posts and goes back to 0 only by hand.
    int CountQueuedCommands(int command, void*, int64_t) override { return command == 9 ? Queued : 0; }
};

struct FunctionsTest : ScriptTest {
    RecordingEngine Engine;
    RecordingForm Form;
    void SetUp() override {
        // The base goes first, so the recorders are the services in place when a test builds its
        // script.
        ScriptTest::SetUp();
        InstallRunEngine(&Engine);
        InstallMainForm(&Form);
        SimState().Paused = 0;
    }
    void TearDown() override {
        // The base is torn down while the recorders are still installed; the global pointers are
        // cleared afterwards, before these members are destroyed.
        ScriptTest::TearDown();
        InstallRunEngine(nullptr);
        InstallMainForm(nullptr);
        // The run state outlives the fixture, so leaving it on would make commands act in a later
        // test that expects editing.
        App().IsRunning = 0;
        SimState().Paused = 0;
    }
    // The text of r after "r = <expr>" in a fresh part (numbers through "!!", as text).
    std::string Eval(const std::string& expr) {
        TObj* p = Part("p", "r = \"\" !! (" + expr + ");");
        ProgF().BuildObj(p, true);
        // The text is copied out before the part is deleted, because the variable belongs to the
        // part.
        std::string r = Text(p, "r");
        delete p;
        return r;
    }
    double EvalNum(const std::string& expr) {
        // The leading "r = 0" means that a statement cut short also reads as 0. A case expecting 0
        // therefore needs its console check to tell a result from an abort.
        TObj* p = Part("p", "r = 0; r = " + expr + ";");
        ProgF().BuildObj(p, true);
        double r = Num(p, "r");
        delete p;
        return r;
    }
};

TEST_F(FunctionsTest, TextFunctions) {
    const struct {
        const char* expr;
        const char* expect;
    } cases[] = {
        {"Str(1.5)", "1.5"},
        {"Str(\"abc\")", "abc"},
        {"Str(12)", "12"},
        {"Str(3.14159, 4)", "3.14"},      // at most 4 characters
        {"Str(\"2.50\", 6)", "2.50"},   // a number text keeps its decimals
        {"Str(2.5, 6)", "2.5"},
        {"Str(-2.5, -6)", "  -2.5"},    // right-aligned in 6 columns
        {"Str(1, 0)", "?"},
        {"StrF(\"0.00\", 3.14159)", "3.14"},
        {"StrF(\"#.##\", 2.5)", "2.5"},
        {"StrH(255)", "FF"},
        {"StrH(255, 4)", "00FF"},
        {"StrH(255, -4)", "00FF"},
        {"StrH(65535, 2)", "FFFF"},       // never cut
        {"StrH(-1)", "FFFFFFFF"},
        {"StrH(1, 40)", "0000000000000001"},  // at most 16 digits of padding
        {"StrH(0)", "0"},
        {"StrPos(\"abcabc\", \"c\")", "2"},
        {"StrPos(\"abcabc\", \"c\", 3)", "5"},
        {"StrPos(\"abcabc\", \"\")", "6"},
        {"StrPos(\"abcabc\", \"\", 2)", "6"},
        {"StrPos(\"abcabc\", \"x\")", "-1"},
        {"StrPos(\"abcabc\", \"a\", 9)", "-1"},
        {"StrPos(\"abcabc\", \"a\", -4)", "0"},
        {"StrPos(\"あいう\", \"う\")", "2"},   // positions in UTF-16 units
        {"$(65)", "A"},
        {"$(65 + 65536)", "A"},            // the low 16 bits
        {"CharCode(\"\")", "0"},
        {"CharCode(\"あ\")", "12354"},
        {"CharCode(7)", "55"},
        {"Num(\"12.5kg\")", "12.5"},
        {"Num(\"0x1F\")", "31"},
        {"Num(\"abc\")", "0"},
    };
    // The expression is printed on failure, since all the cases share this line.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.expect) << c.expr;
    // Checked once for the whole table: even odd arguments such as a width of 0 must pass without
    // a console message.
    EXPECT_TRUE(Console_.Lines.empty());
}

// Dates are written as year, month and day digits, and day 1 is 1 January 1900. For 20000229 that
// gives 36525 for 1 January 2000, plus 31 for January and 28 more days, which is 36584.
TEST_F(FunctionsTest, DateFunctions) {
    const struct {
        const char* expr;
        double expect;
    } cases[] = {
        {"GetDays(19000101)", 1},
        {"GetDays(19000301)", 60},        // 1900 is no leap year
        {"GetDays(20000101)", 36525},
        {"GetDays(99991231)", 2958464},
        {"GetDays(20230230)", 0},         // 30 February
        {"GetDays(19000229)", 0},
        {"GetDays(20000229)", 36584},
        {"GetDays(101)", 0},              // year 0
        {"GetDays(19001399)", 365},       // month and day limited: 31 December 1900
        {"GetDays(-19000101)", 0},
        {"GetDate(1)", 19000101},
        {"GetDate(0)", 18991231},
        {"GetDate(36525)", 20000101},
        {"GetDate(2958465)", 0},          // beyond 9999
        {"GetDate(-700000)", 0},          // before year 1
        {"GetDate(GetDays(20240229))", 20240229},
    };
    for (const auto& c : cases) EXPECT_EQ(EvalNum(c.expr), c.expect) << c.expr;
    // Every day number from before year 1 to after 9999 that has a date comes back from it.
    int valid = 0;
    // The step of 3 samples every third day, which still moves through the months and leap years
    // at changing offsets.
    for (int32_t days = -700000; days <= 3000000; days += 3) {
        const int32_t date = ExecGetDate(days);
        // Zero means that the day has no date in the supported range; such days are skipped here
        // and checked through the count below.
        if (date == 0) continue;
        ++valid;
        ASSERT_EQ(ExecGetDays(date), days) << date;
    }
    // The first sampled day inside the range is -693592 (step 2136) and the last is 2958464 (step
    // 1219488), so 1219488 - 2136 + 1 = 1217353 days are valid. A wrong limit at either end could
    // otherwise pass unnoticed.
    EXPECT_EQ(valid, 1217353);  // 0001-01-01 is day -693594, 9999-12-31 day 2958464
}

// These errors are reported and the function yields 0.0, after which the statement carries on:
// Sqrt(-1) + 5 still assigns 5.
TEST_F(FunctionsTest, MathValuesAndErrors) {
    const struct {
        const char* expr;
        double expect;
        const char* error;  // console line of the run-time error, or ""
    } cases[] = {
        {"Abs(-2.5)", 2.5, ""},
        {"Ceil(1.2) + Floor(-1.2)", 0, ""},
        {"Fact(5)", 120, ""},
        {"Fact(5.9)", 120, ""},
        {"Fact(1)", 1, ""},
        {"Fact(-3)", 1, ""},
        {"Fact(171)", 0, "Fact関数 オーバーフロー"},
        {"ATan2(0, 0)", 0, ""},
        {"ATan2(1, 0) * 2", std::numbers::pi, ""},
        {"Hypot(3, 4)", 5, ""},
        {"LogN(2, 8)", 3, ""},
        {"Log2(8) + Log10(100)", 5, ""},
        {"Pow(2, 10)", 1024, ""},
        {"Pow(-8, 3)", -512, ""},
        {"Sqrt(-1) + 5", 5, "sqrt 定義域外エラー"},   // the statement goes on with 0.0
        {"ACos(2)", 0, "acos 定義域外エラー"},
        {"ASin(-1.5)", 0, "asin 定義域外エラー"},
        {"Log(0)", 0, "log 異常値エラー"},
        {"Log10(-1)", 0, "log10 定義域外エラー"},
        {"Exp(1000)", 0, "exp オーバーフロー"},
        {"Exp(-1000)", 0, "exp アンダーフロー"},
        {"Cosh(1000)", 0, "cosh オーバーフロー"},
        {"Pow(-8, 0.5)", 0, "pow 定義域外エラー"},
        {"Pow(0, -1)", 0, "pow 異常値エラー"},
        {"Pow(10, 400)", 0, "pow オーバーフロー"},
        {"Hypot(1.5e308, 1.5e308)", 0, "hypot オーバーフロー"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the count below sees just the messages of this expression.
        Console_.Lines.clear();
        EXPECT_NEAR(EvalNum(c.expr), c.expect, 1e-9) << c.expr;
        if (*c.error) {
            // Exactly one line is expected: a message reported twice fails as much as a missing
            // one.
            EXPECT_EQ(Console_.Count(std::string("doc/p >> ") + c.error), 1) << c.expr;
        } else {
            EXPECT_TRUE(Console_.Lines.empty()) << c.expr << ": " << (Console_.Lines.empty() ? "" : Console_.Lines[0]);
        }
    }
}

TEST_F(FunctionsTest, FloatingPointFaultsEndTheStatement) {
    const struct {
        const char* expr;
        const char* error;
    } cases[] = {
        {"ACosh(0.5)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算"},
        {"ATanh(2)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算"},
        {"ATanh(1)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
        {"Log2(-1)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算"},
        {"CoTan(0)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
        {"LogN(1, 5)", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
        {"RandG(0, 1e308) * 1e10", "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
    };
    // The RandG case overflows for practically any draw: the product scales it by 1e318, and only
    // a draw smaller than about 1.8e-10 would stay within the double range.
    for (const auto& c : cases) {
        Console_.Lines.clear();
        // The first assignment leaves 7, a value none of these expressions is expected to give, so
        // r shows whether the second assignment took place.
        TObj* p = Part("p", std::string("r = 7; r = ") + c.expr + "; s = 1;");
        ProgF().BuildObj(p, true);
        EXPECT_EQ(Num(p, "r"), 7) << c.expr;  // the assignment never happened
        EXPECT_EQ(Console_.Count(std::string("doc/p >> ") + c.error), 1) << c.expr;
        delete p;
    }
    // The same functions give their values inside their domains.
    EXPECT_NEAR(EvalNum("ACosh(1) + ASinh(0) + ATanh(0)"), 0, 1e-12);
    // The cotangent is the reciprocal of the tangent, and tan(ATan(0.5)) is 0.5, hence 2.
    EXPECT_NEAR(EvalNum("CoTan(ATan(0.5))"), 2, 1e-12);
}

// Assigning to a whole array iterates the statement, so the function has to be called again for
// each element instead of one draw being spread over all of them.
TEST_F(FunctionsTest, RandomFunctionsGiveEveryElementItsOwnNumber) {
    TObj* p = Part("p",
                   "double a[10]; a = Rand();"
                   "int d[200]; d = Rand(6);"
                   "int e[200]; e = Rand(-6);"
                   "z = Rand(0.7);"
                   "double g[4000]; g = RandG(5, 2);"
                   "double h[3]; h = RandG(10, 0);");
    ProgF().BuildObj(p, true);
    std::set<double> distinct;
    for (int k = 0; k < 10; ++k) {
        double v = Var(p, "a")->GetDouble(k);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1);
        distinct.insert(v);
    }
    // A single draw copied to all ten elements would leave one distinct value here.
    EXPECT_EQ(distinct.size(), 10u);
    std::set<int> faces, negFaces;
    for (int k = 0; k < 200; ++k) {
        faces.insert(Var(p, "d")->GetInt(k));
        negFaces.insert(Var(p, "e")->GetInt(k));
    }
    // Comparing whole sets checks both that no value falls outside 0 to 5 and that each of them
    // occurs. With 200 draws the chance of missing one of the six is about 1 in 10^15.
    EXPECT_EQ(faces, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // A negative argument mirrors the range, so the results run from 0 down to -5.
    EXPECT_EQ(negFaces, (std::set<int>{0, -1, -2, -3, -4, -5}));
    EXPECT_EQ(Num(p, "z"), 0);
    double sum = 0, sq = 0;
    for (int k = 0; k < 4000; ++k) {
        double v = Var(p, "g")->GetDouble(k);
        sum += v;
        sq += v * v;
    }
    // The deviation comes from the mean of squares less the squared mean: near 29 - 25 = 4 for
    // RandG(5, 2), so 2. The mean of 4000 draws strays by about 0.03, which makes the 0.3
    // tolerance wide enough for random input.
    const double mean = sum / 4000, sd = std::sqrt(sq / 4000 - mean * mean);
    EXPECT_NEAR(mean, 5, 0.3);
    EXPECT_NEAR(sd, 2, 0.3);
    // With a deviation of 0 each draw is exactly the mean, so no tolerance is needed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Var(p, "h")->GetDouble(k), 10);
    EXPECT_TRUE(Console_.Lines.empty());
}

TEST_F(FunctionsTest, PauseAndEndOfTheRun) {
    // Set before the build, because the script runs as part of it.
    App().IsRunning = 1;
    TObj* p = Part("p", "a = SimStop(); b = SimStop();");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(SimState().Paused, 1) << "a second SimStop leaves the run paused";
    EXPECT_EQ(Num(p, "a"), 0);
    TObj* q = Part("q", "SimStart(); SimStart();");
    ProgF().BuildObj(q, true);
    // Two calls in a row leave the run going, so SimStart sets the state and does not toggle it.
    EXPECT_EQ(SimState().Paused, 0);

    // Only the root and its children end the run, and only one close command is queued.
    TObj* deep = Part("deep", "SimEnd();", q);
    ProgF().BuildObj(deep, true);
    // This part sits under q, two levels below the root, so its SimEnd posts nothing.
    EXPECT_TRUE(Form.Calls.empty());
    TObj* top = Part("top", "SimEnd(); SimEnd();");
    ProgF().BuildObj(top, true);
    // The first SimEnd posts the command and raises Queued to 1; the second finds it waiting and
    // adds nothing.
    EXPECT_EQ(Form.Calls, (std::vector<std::string>{"post 9"}));
    Root->ScriptSource = "SimEnd();";
    ProgF().BuildObj(Root, true);
    // The root may end the run, but the command posted by top still counts as queued, so the total
    // stays at 1.
    EXPECT_EQ(Form.Calls.size(), 1u);

    App().IsRunning = 0;
    // With the queue count back at 0, the missing post can only come from the run being off.
    Form.Queued = 0;
    TObj* idle = Part("idle", "SimEnd();");
    ProgF().BuildObj(idle, true);
    EXPECT_EQ(Form.Calls.size(), 1u) << "not while editing";
}

TEST_F(FunctionsTest, RunStopAndGotoCommands) {
    App().IsRunning = 1;
    TObj* p = Part("p",
                   "r = ball@Run(); ball@Run(2); ball@Run(2, 1.5); ball@Run(-1, 0.0004);"
                   "@Run(); @Goto(2.5); ball@Goto(3, 1); @ShowWindow(); ball@HideWindow();");
    // The child must exist before the build, as the script addresses it by name.
    TObj* ball = Part("ball", "", p);
    ball->Pages.resize(4);
    // Run() without arguments takes its count from here, which gives "play ball 3 -1". The part p
    // has no count set and shows 0.
    ball->Settings.AnimCount = 3;
    ProgF().BuildObj(p, true);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(p, "r"), 0);
    // Delays turn from seconds into whole milliseconds: 1.5 becomes 1500 and 0.0004 becomes 0.
    // When none is given, -1 is passed.
    EXPECT_EQ(Engine.Calls, (std::vector<std::string>{"play ball 3 -1", "play ball 2 -1", "play ball 2 1500",
                                                      "play ball -1 0", "play p 0 -1", "goto p 2.5",
                                                      "goto ball 1"}));
    // The recording engine moves nothing, so the position 3 was set by the command itself; the
    // engine was only asked to go on to page 1.
    EXPECT_EQ(ball->PagePos, 3) << "@Goto(from, to) shows the first page at once";
    EXPECT_EQ(Form.Calls, (std::vector<std::string>{"window p 0", "window ball -1"}));

    // @Stop ends a go-to where the part stands.
    Engine.Calls.clear();
    // Set by hand, since the recording engine does not start a real go-to that could be
    // interrupted.
    ball->Settings.GoingToTarget = 1;
    ball->PagePos = 1.25;
    p->ScriptSource = "ball@Stop();";
    ProgF().BuildObj(p, true);
    // The order matters: the part is first sent to its present position, which ends the go-to, and
    // then stopped.
    EXPECT_EQ(Engine.Calls, (std::vector<std::string>{"goto ball 1.25", "stop ball"}));

    // While editing none of them acts.
    App().IsRunning = 0;
    Engine.Calls.clear();
    Form.Calls.clear();
    p->ScriptSource = "r = ball@Run(1); ball@Stop(); ball@Goto(0, 2); @ShowWindow();";
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "r"), 0);
    EXPECT_TRUE(Engine.Calls.empty());
    EXPECT_TRUE(Form.Calls.empty());
    EXPECT_EQ(ball->PagePos, 1.25);
}

TEST_F(FunctionsTest, PageTimes) {
    TObj* p = Part("p", "ball@SetPageTime(1.2345);");
    TObj* ball = Part("ball", "", p);
    ball->Pages.resize(3);
    // Cleared so that the flags checked after the build come from the command.
    ball->ChangeFlags = 0;
    // While editing too: a single time replaces the per-page list.
    ball->PageTimes = {1, 2, 3};
    ProgF().BuildObj(p, true);
    // 1.2345 seconds are 1234.5 milliseconds, which round up to 1235.
    EXPECT_EQ(ball->Settings.PageTime, 1235);
    EXPECT_TRUE(ball->PageTimes.empty());
    EXPECT_EQ(ball->ChangeFlags, kAllChanged);

    // One page, the list made from the shared time; the page number is limited.
    p->ScriptSource = "ball@SetPageTime(1, 0.25); ball@SetPageTime(9, 2);";
    ProgF().BuildObj(p, true);
    // The empty list is first filled with the shared 1235 for all three pages. Page 1 then gets
    // 250, and page 9 is limited to the last index, 2, which gets 2000.
    EXPECT_EQ(ball->PageTimes, (std::vector<int32_t>{1235, 250, 2000}));

    // An iterating statement gives every page its own time.
    p->ScriptSource = "double t[3]; t[0] = 0.1; t[1] = 0.2; t[2] = 0.3; ball@SetPageTime(t);";
    ProgF().BuildObj(p, true);
    // The array makes the statement run three times, and iteration k sets the time of page k; a
    // single value would have replaced the list as in the first case.
    EXPECT_EQ(ball->PageTimes, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_TRUE(Console_.Lines.empty());
    EXPECT_TRUE(Msgs().empty());
}

TEST_F(FunctionsTest, CopyAndDeleteQueueRequests) {
    // Not running: -1 and nothing queued.
    TObj* idle = Part("idle", "c = @Copy(); d = @Delete();");
    ProgF().BuildObj(idle, true);
    // Here -1 means refused. The running case below gives 0 for the same calls, so a script can
    // tell the two apart.
    EXPECT_EQ(Num(idle, "c"), -1);
    EXPECT_EQ(Num(idle, "d"), -1);
    EXPECT_TRUE(Engine.Requests.empty());

    App().IsRunning = 1;
    TObj* p = Part("p", "c = @Copy(); d = @Delete(); e = @Delete();");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "c"), 0);
    EXPECT_EQ(Num(p, "d"), 0);
    // A repeated removal still counts as success, although it adds no second request.
    EXPECT_EQ(Num(p, "e"), 0);
    // The copy and the removal asked in one pass are both served; the removal once.
    ASSERT_EQ(Engine.Requests.size(), 2u);
    // Requests keep the order of the calls, the copy before the removal.
    EXPECT_EQ(Engine.Requests[0], std::make_pair(p, true));
    EXPECT_EQ(Engine.Requests[1], std::make_pair(p, false));
    EXPECT_TRUE(Console_.Lines.empty());

    // The root can be neither copied nor deleted; the errors carry kinds 9 and 10.
    Engine.Requests.clear();
    const struct {
        const char* stmt;
        const char* error;
    } rootCases[] = {
        {"r = @Copy();", "9:@Copy() 最上位の部品の作成は出来ません。"},
        {"r = @Delete();", "10:@Delete() 最上位部品の削除は出来ません。"},
    };
    for (const auto& c : rootCases) {
        // The guard stores @error only when it holds a message, so a pass without an error cannot
        // overwrite the saved text with an empty one.
        Root->ScriptSource = std::string("if (@error != \"\") { last = @error; }\n") + c.stmt;
        ProgF().BuildObj(Root, true);
        EXPECT_EQ(Num(Root, "r"), -1) << c.stmt;
        // The text joins the kind and the message with a colon, so this checks both at once.
        EXPECT_EQ(Text(Root, "last"), c.error);
    }
    EXPECT_TRUE(Engine.Requests.empty());
}

TEST_F(FunctionsTest, CopyLimitOfPartsStartingWithOneName) {
    App().IsRunning = 1;
    TObj* group = Part("group", "");
    std::vector<TObj*> balls{Part("ball", "", group)};
    // Together with "ball" this makes exactly 100 parts, ball_1 to ball_99, which is the limit.
    for (int k = 1; k < 100; ++k) balls.push_back(Part("ball_" + std::to_string(k), "", group));
    Part("ballx_1", "", group);  // another name
    Part("Ball_200", "", group);  // the comparison keeps letter case
    TObj* three = TObj::FindChild(group, "ball_3");
    ASSERT_NE(three, nullptr);
    three->ScriptSource = "if (@error != \"\") { last = @error; }\nc = @Copy();";
    ProgF().BuildObj(three, true);
    // The refusal shows that the plain name and the numbered ones count together and that the part
    // asking counts itself.
    EXPECT_EQ(Num(three, "c"), -1);
    EXPECT_EQ(Text(three, "last"), "9:@Copy() で指定可能な同じ名前で始まる部品の最大数は100までです。");
    EXPECT_TRUE(Engine.Requests.empty());

    // A part already queued for removal no longer counts.
    Engine.Requests.push_back({balls[50], false});
    // balls[50] is still in the tree and merely has a removal request, which brings the count to
    // 99 and lets the copy through.
    ProgF().BuildObj(three, true);
    EXPECT_EQ(Num(three, "c"), 0);
    ASSERT_EQ(Engine.Requests.size(), 2u);
    EXPECT_EQ(Engine.Requests[1], std::make_pair(three, true));
}

struct SetImageTest : FunctionsTest {
    void SetUp() override {
        FunctionsTest::SetUp();
        // Image parts get their pixel storage from their kind, so the kinds must be registered
        // before a test creates one.
        InstallImageObjKind();
    }
    void TearDown() override {
        // The base teardown runs while the image kinds are still registered; they are taken out
        // afterwards so that later tests do not inherit them.
        FunctionsTest::TearDown();
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
    }
    TObj* Image(TObj* parent, int w, int h) {
        // The fixed name is what the scripts use in img@, and as a child of the script's part the
        // image goes away with it.
        TObj* img = new TObj(parent, "img", okImage);
        img->Width = w;
        img->Height = h;
        return img;
    }
    // The pixels a script left: the work image while running, else the committed page.
    static std::vector<uint32_t> Pixels(TObj* img) {
        std::vector<uint32_t> v;
        TKindImagePages* pages = img->KindData->AsImagePages();
        // Rows are read from top to bottom, so entry k is the pixel at column k % Width and row k
        // / Width, the order in which SetImage consumes array elements.
        for (int y = 0; y < img->Height; ++y)
            for (int x = 0; x < img->Width; ++x)
                v.push_back(pages->GetPixel(x, y));
        return v;
    }
};

TEST_F(SetImageTest, FillsFromValuesBlocksAndIterations) {
    App().IsRunning = 1;
    std::string ten = "double a[10];";
    // Builds a[0] = 100 up to a[9] = 109, so a pixel's value tells which element it came from.
    for (int k = 0; k < 10; ++k) ten += " a[" + std::to_string(k) + "] = " + std::to_string(100 + k) + ";";
    const struct {
        std::string script;
        std::vector<uint32_t> expect;
    } cases[] = {
        {"r = img@SetImage(7);", std::vector<uint32_t>(16, 7)},
        {"img@SetImage(0xFF102030);", std::vector<uint32_t>(16, 0xFF102030u)},  // beyond the int range
        {ten + "img@SetImage(a);",
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 109, 109, 109, 109, 109, 109}},
        {ten + "img@SetImage(a[2]);", std::vector<uint32_t>(16, 102)},  // one element from its index
        {ten + "i = 8; img@SetImage(a[i]);", std::vector<uint32_t>(16, 108)},
        {"string s[2]; s[0] = \"0xFF00FF00\"; s[1] = \"12.9\"; img@SetImage(s);",
         {0xFF00FF00u, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}},
        {"int m[2][16]; m[1] = 3; m[1][0] = 9; img@SetImage(m[1]);",
         {9, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        TObj* p = Part("p", c.script);
        TObj* img = Image(p, 4, 4);
        // Cleared before the build, so the flags checked below show that SetImage marked the part
        // as changed.
        img->ChangeFlags = 0;
        ProgF().BuildObj(p, true);
        EXPECT_TRUE(Msgs().empty()) << c.script;
        // The image has 16 pixels, so the ten-element array runs out at pixel 9 and its last
        // value, 109, fills the rest. Texts are read as numbers and cut to integers, "12.9" to 12,
        // and m[1] supplies just the second row.
        EXPECT_EQ(Pixels(img), c.expect) << c.script;
        EXPECT_EQ(img->ChangeFlags, kAllChanged) << c.script;
        delete p;
    }
    // An expression over an array sets one pixel per iteration.
    TObj* p = Part("p", "int b[8]; b = 0; b[3] = 5; b[7] = 6; img@SetImage(b * 2 + 1);");
    TObj* img = Image(p, 4, 2);
    ProgF().BuildObj(p, true);
    // Eight iterations match the eight pixels: zeros give 0 * 2 + 1 = 1, b[3] gives 5 * 2 + 1 = 11
    // and b[7] gives 6 * 2 + 1 = 13.
    EXPECT_EQ(Pixels(img), (std::vector<uint32_t>{1, 1, 1, 11, 1, 1, 1, 13}));
    EXPECT_TRUE(Console_.Lines.empty());
}

TEST_F(SetImageTest, WritesStayInsideAWorkImageMadeBeforeAResize) {
    App().IsRunning = 1;
    TObj* p = Part("p", "img@SetImage(1);");
    TObj* img = Image(p, 2, 2);
    // This first run creates the 2 by 2 work image that the second build will meet.
    ProgF().BuildObj(p, true);
    // The part grows while its work image (kept while running) still has the old size.
    img->Width = 40;
    img->Height = 40;
    // The array has 40 * 40 = 1600 elements to match the new size, so both the block copy and the
    // per-iteration write are offered far more values than the image can hold.
    p->ScriptSource = "int a[1600]; a = 5; img@SetImage(a); img@SetImage(a * 2);";
    ProgF().BuildObj(p, true);
    TImg* work = img->KindData->AsImagePages()->GetWorkImg();
    ASSERT_NE(work, nullptr);
    // Confirms that the old image is still in use; a newly sized one would make the bounds check
    // below meaningless.
    ASSERT_EQ(work->Width * work->Height, 4);
    // The value 10 comes from the second call, 5 * 2, which has replaced the 5 written by the
    // first.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(work->Pixels[k], 10u);
    EXPECT_TRUE(Console_.Lines.empty());
}

TEST_F(SetImageTest, ResultsAndCommitWhileEditing) {
    // While editing the work image is committed as the part's picture.
    TObj* p = Part("p", "r = img@SetImage(0xFF0000FF);");
    TObj* img = Image(p, 3, 2);
    ProgF().BuildObj(p, true);
    EXPECT_EQ(Num(p, "r"), 0);
    // The commit leaves no work image behind, so the pixels read next come from the stored page.
    EXPECT_EQ(img->KindData->AsImagePages()->GetWorkImg(), nullptr);
    EXPECT_EQ(Pixels(img), std::vector<uint32_t>(6, 0xFF0000FFu));

    // Parts without a work image give 1 and change nothing.
    TObj* q = Part("q", "r = txt@SetImage(5); s = @SetImage(5);");
    // A text part is reachable by name like the image, which makes its kind the reason for the
    // result of 1.
    TObj* text = new TObj(q, "txt", okText);
    text->ChangeFlags = 0;
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Num(q, "r"), 1);
    EXPECT_EQ(Num(q, "s"), 1);
    EXPECT_EQ(text->ChangeFlags, 0);
}

} // namespace
