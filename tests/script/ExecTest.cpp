// The execution loop: iterations, references and ranges, if-statements, re-entry, limits.
#include "ExecFake.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using W = std::vector<uint32_t>;

// Reads back what the Cap() words recorded through the fake binding, one entry per executed
// capture, so the order of the results is the order of execution.
class ExecTest : public ExecFixture {
protected:
    // Integers and doubles are merged into one list of doubles, so a test that cares about the
    // result type has to check the tag separately. Text captures do not belong here, since their
    // text is not converted.
    std::vector<double> CapturedNumbers() {
        std::vector<double> out;
        for (auto& c : binding.captured) out.push_back(c.tag == ExecTagInt ? c.i : c.d);
        return out;
    }
    std::vector<std::string> CapturedTexts() {
        std::vector<std::string> out;
        for (auto& c : binding.captured) out.push_back(ExecToUtf8(c.s));
        return out;
    }
};

// The body has six words, two for the push and four for the capture. With the four framing words
// the status word must read 10 again after the run.
TEST_F(ExecTest, PlainStatementRunsOnce) {
    size_t pos = part.Block(Cat({OpPushInt, 5}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedNumbers(), std::vector<double>{5});
    EXPECT_EQ(part.code[pos + 1], 6u + 4u);  // status word restored
}

// Nothing in the code loops. Pushing a reference to a five-element array is enough to run the
// whole statement once per element, and the capture sees one value each time.
TEST_F(ExecTest, ArrayReadIteratesOverElements) {
    int a = part.Var("a", Doubles({1, 2, 3, 4, 5}));
    size_t pos = part.Block(Cat({OpPushRef, uint32_t(a)}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{1, 2, 3, 4, 5}));
}

// Between two elements the value is blended by the fraction: a[2.5] is 20 + 0.5 * (30 - 20) = 25.
// Outside the array the nearest end is used, so -3 reads element 0 and 99 reads element 9.
TEST_F(ExecTest, IndexReads) {
    // a[2.5] interpolates, a[-3] and a[99] clamp.
    int a = part.Var("a", Doubles({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // The same blend on integers decides the result type by value: index 2.5 gives 25, which stays
    // an integer, while 2.25 gives 20 + 0.25 * 10 = 22.5 and becomes a double.
    int n = part.Var("n", Ints({0, 10, 20, 30}));
    struct { uint32_t index; int entry; double expect; uint8_t tag; } cases[] = {
        {uint32_t(part.Double(2.5)), a, 25, ExecTagDouble},
        {uint32_t(part.Double(-3)), a, 0, ExecTagDouble},
        {uint32_t(part.Double(99)), a, 90, ExecTagDouble},
        {uint32_t(part.Double(9.5)), a, 90, ExecTagDouble},   // last element: nothing to blend with
        {uint32_t(part.Double(2.5)), n, 25, ExecTagInt},     // whole result stays int
        {uint32_t(part.Double(2.25)), n, 22.5, ExecTagDouble},
    };
    for (auto& c : cases) {
        binding.captured.clear();
        size_t pos = part.Block(Cat({OpPushDouble, c.index, OpPushIndexedRef, uint32_t(c.entry), 1}, Cap()));
        Run(pos);
        ASSERT_EQ(binding.captured.size(), 1u);
        EXPECT_EQ(binding.captured[0].tag, c.tag);
        EXPECT_EQ(CapturedNumbers()[0], c.expect);
    }
}

TEST_F(ExecTest, TextSlices) {
    int s = part.Var("s", ScalarText(u"abcdef"));
    int empty = part.Text(u"");
    // A single index takes the rest of the text, and a range includes both ends and may run
    // backwards. With a step, 0:5:2 takes positions 0, 2 and 4. The range 100:0:-4 counts from 100
    // and not from a clamped start: it reaches 4 and 0, giving "ea", where starting at 5 would
    // give "fb".
    struct { W index; const char* expect; } cases[] = {
        {{OpPushInt, 2}, "cdef"},
        {{OpPushInt, 2, OpPushInt, 3, OpRange}, "cd"},
        {{OpPushInt, 3, OpPushInt, 1, OpRange}, "dcb"},
        {{OpPushInt, 4, OpPushInt, 4, OpRange}, "e"},
        {{OpPushInt, 2, OpPushString, uint32_t(empty), OpRange}, "cdef"},
        {{OpPushInt, 9}, ""},
        {{OpPushInt, 0, OpPushInt, 5, OpRange, OpPushInt, 2, OpRange}, "ace"},
        {{OpPushInt, 100, OpPushInt, 0, OpRange, OpPushInt, uint32_t(-4), OpRange}, "ea"},
    };
    for (auto& c : cases) {
        binding.captured.clear();
        // The final operand 1 is the number of indices. A range counts as one index even though
        // several values were pushed to build it.
        size_t pos = part.Block(Cat(Cat(c.index, {OpPushIndexedRef, uint32_t(s), 1}), Cap()));
        Run(pos);
        ASSERT_EQ(binding.captured.size(), 1u);
        EXPECT_EQ(CapturedTexts()[0], c.expect);
    }
}

TEST_F(ExecTest, BitFields) {
    int n = part.Var("n", ScalarInt(13));
    int neg = part.Var("m", ScalarInt(-1));
    // 13 is 1101 in binary. The range 3:3 picks bit 3, which is 1, and 2:1 picks the bits 1 and 0,
    // which make 2. For -1 the sign fills all 64 bits, so 63:60 gives 1111, or 15.
    struct { int entry; W index; double expect; } cases[] = {
        {n, {OpPushInt, 3}, 13},
        {n, {OpPushInt, 3, OpPushInt, 3, OpRange}, 1},
        {n, {OpPushInt, 2, OpPushInt, 1, OpRange}, 2},
        {n, {OpPushInt, 0, OpPushInt, 3, OpRange}, 11},  // bits 0..3 upwards: reversed 1011
        {neg, {OpPushInt, 63, OpPushInt, 60, OpRange}, 15},
        {neg, {OpPushInt, 1000, OpPushInt, 998, OpRange}, 0},  // bits beyond 63 are 0
    };
    for (auto& c : cases) {
        binding.captured.clear();
        size_t pos = part.Block(Cat(Cat(c.index, {OpPushIndexedRef, uint32_t(c.entry), 1}), Cap()));
        Run(pos);
        ASSERT_EQ(binding.captured.size(), 1u);
        // The variable is an integer, yet an indexed read of it comes back as a double, even for
        // small results.
        EXPECT_EQ(binding.captured[0].tag, ExecTagDouble);
        EXPECT_EQ(CapturedNumbers()[0], c.expect);
    }
}

TEST_F(ExecTest, RangesIterate) {
    int a = part.Var("a", Doubles({0, 10, 20, 30, 40}));
    // A plain range value: 1:4.
    size_t p1 = part.Block(Cat({OpPushInt, 1, OpPushInt, 4, OpRange}, Cap()));
    // Both ends belong to the range, so 1:4 makes four iterations. The range stays one stack value
    // and yields a different number in each iteration.
    Run(p1);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{1, 2, 3, 4}));
    // Descending with a step: 10:0:-4 gives 10, 6, 2.
    binding.captured.clear();
    // The second OpRange adds the step to the range already on the stack. After 2 the next value
    // would be -2, past the end 0, so the iteration stops there.
    size_t p2 = part.Block(Cat({OpPushInt, 10, OpPushInt, 0, OpRange, OpPushInt, uint32_t(-4), OpRange}, Cap()));
    Run(p2);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{10, 6, 2}));
    // Index range a[1:3], and a[3:] to the end.
    binding.captured.clear();
    size_t p3 = part.Block(Cat({OpPushInt, 1, OpPushInt, 3, OpRange, OpPushIndexedRef, uint32_t(a), 1}, Cap()));
    Run(p3);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{10, 20, 30}));
    binding.captured.clear();
    int empty = part.Text(u"");
    size_t p4 = part.Block(
        Cat({OpPushInt, 3, OpPushString, uint32_t(empty), OpRange, OpPushIndexedRef, uint32_t(a), 1}, Cap()));
    Run(p4);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{30, 40}));
}

// The index is itself a variable here, so the reference to i must be turned into its value before
// it can select a row.
TEST_F(ExecTest, IndexThroughReferenceAndTwoDimensions) {
    FakeCell m = Doubles({1, 2, 3, 4, 5, 6});
    // Elements are stored row by row. With sizes 2 and 3, row 1 starts at element 3 and holds 4,
    // 5, 6, and g[0][2] is element 2, which is 3.
    m.dims = 2;
    m.sizes[0] = 2;
    m.sizes[1] = 3;
    int g = part.Var("g", m);
    int i = part.Var("i", Scalar(1));
    // g[i] reads row 1 element by element.
    size_t pos = part.Block(Cat({OpPushRef, uint32_t(i), OpPushIndexedRef, uint32_t(g), 1}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{4, 5, 6}));
    binding.captured.clear();
    // g[0][i + 1] = 3.
    size_t p2 = part.Block(Cat({OpPushInt, 0, OpPushRef, uint32_t(i), OpPushInt, 1, OpAdd,
                                OpPushIndexedRef, uint32_t(g), 2}, Cap()));
    Run(p2);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{3}));
}

// OpSelect 3 takes the three pushed values and yields one of them per iteration, so a list of
// single values drives the loop just as an array does.
TEST_F(ExecTest, SelectAndIterationNumber) {
    size_t pos = part.Block(Cat({OpPushInt, 10, OpPushInt, 20, OpPushInt, 30, OpSelect, 3}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{10, 20, 30}));
    // "@" alone: iteration 0, runs once; with a 3-element array: 0, 1, 2.
    int self = part.Prop("@", 12, &part);
    int a = part.Var("a", Doubles({7, 7, 7}));
    binding.captured.clear();
    size_t p2 = part.Block(Cat({OpPushRef, uint32_t(self)}, Cap()));
    Run(p2);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{0}));
    binding.captured.clear();
    // The iteration number does not ask for iterations of its own; the array next to it supplies
    // the count of three. OpComma leaves its right operand, so the capture sees the number and not
    // the 7.
    size_t p3 = part.Block(Cat({OpPushRef, uint32_t(a), OpPushRef, uint32_t(self), OpComma}, Cap()));
    Run(p3);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{0, 1, 2}));
}

// The target is pushed together with its value, so that there is a sum to add to. The result has
// to be 0 + 1 + 2 + 3 + 4 = 10; a plain assignment would leave the last element, 4.
TEST_F(ExecTest, AccumulateSumsIntoVariable) {
    int a = part.Var("a", Doubles({1, 2, 3, 4}));
    int s = part.Var("s", Scalar(0));
    size_t pos = part.Block({OpPushTargetRefAndValue, uint32_t(s), OpPushRef, uint32_t(a), OpAccumulateAdd,
                             OpAssignCompound, OpPop, 1});
    Run(pos);
    EXPECT_EQ(part.Cell(s).d[0], 10);
}

TEST_F(ExecTest, JumpsPickBranch) {
    // c ? 1 : 2
    for (int c : {0, 1}) {
        binding.captured.clear();
        // Jump distances count words from after the jump's own operand. The 4 skips the push of 1
        // and the OpJump pair and lands on the push of 2. The 2 skips that push, so both branches
        // meet at the capture with exactly one value on the stack.
        size_t pos = part.Block(Cat({OpPushInt, uint32_t(c), OpJumpIfFalse, 4, OpPushInt, 1, OpJump, 2,
                                     OpPushInt, 2}, Cap()));
        Run(pos);
        EXPECT_EQ(CapturedNumbers(), std::vector<double>{c ? 1.0 : 2.0});
    }
}

TEST_F(ExecTest, PropertiesRead) {
    // The entries belong to part but are held by other, so the values must come from the holder's
    // fields and not from the part whose code is running.
    FakePart other;
    other.fields[2] = 12.5;
    other.fields[4] = 200;
    other.text = u"hello";
    int x = part.Prop("x", 2, &other);
    int r = part.Prop("r", 4, &other);
    int t = part.Prop("t", 10, &other);
    int unknown = part.Prop("q", 99, &other);
    int key = part.Prop("keydown", 20, &other);
    W body = Cat(W{OpPushRef, uint32_t(x)}, Cap());
    body = Cat(Cat(body, {OpPushRef, uint32_t(r)}), Cap());
    body = Cat(Cat(body, {OpPushRef, uint32_t(t)}), Cap());
    // Neither number has a field set by this test. Property 99 reads as 0 and property 20 as -1,
    // and joining them as text makes "0-1", which checks both in one capture.
    body = Cat(Cat(body, {OpPushRef, uint32_t(unknown), OpPushRef, uint32_t(key), OpConcat}), Cap());
    size_t pos = part.Block(body);
    Run(pos);
    ASSERT_EQ(binding.captured.size(), 4u);
    EXPECT_EQ(binding.captured[0].d, 12.5);
    EXPECT_EQ(binding.captured[1].tag, ExecTagInt);
    EXPECT_EQ(binding.captured[1].i, 200);
    EXPECT_EQ(ExecToUtf8(binding.captured[2].s), "hello");
    EXPECT_EQ(ExecToUtf8(binding.captured[3].s), "0-1");
}

// Writing 21 to x must run the listener, which writes 42 to y. That makes two notifications, one
// for each changed cell, with x first.
TEST_F(ExecTest, AssignmentPublishesAndNotifiesOnce) {
    int x = part.Var("x", Scalar(0));
    int y = part.Var("y", Scalar(0));
    // Listener of x: y = x * 2.
    size_t listener = part.Block({OpPushTargetRef, uint32_t(y), OpPushRef, uint32_t(x), OpPushInt, 2, OpMul,
                                  OpAssign, OpPop, 1});
    part.Cell(x).listeners.push_back({&part, listener});
    size_t pos = part.Block({OpPushTargetRef, uint32_t(x), OpPushInt, 21, OpAssign, OpPop, 1});
    Run(pos);
    EXPECT_EQ(part.Cell(y).d[0], 42);
    ASSERT_EQ(binding.notified.size(), 2u);
    EXPECT_EQ(binding.notified[0].first, &part.Cell(x));
    EXPECT_EQ(binding.notified[0].second, 0);
    // Entry numbers go up in steps of two, while the fake part keeps one record per entry, hence
    // the division. A flag left set here would make a later statement publish x again.
    EXPECT_EQ(part.entries[x / 2].flags & ExecEntryChanged, 0u);
    EXPECT_EQ(part.Cell(x).mark, 0u);
    // Assigning the same value again changes nothing and notifies nobody.
    binding.notified.clear();
    // x already holds 21, so this run stores an equal value. Publication depends on a change of
    // value, not on the fact that an assignment was executed.
    Run(pos);
    EXPECT_TRUE(binding.notified.empty());
}

// The statement x = x + 1 is its own listener. Its change must not start it again while it is
// still running, or x would climb until the stack limit; exactly 1 shows a single evaluation.
TEST_F(ExecTest, StatementAssigningWhatItListensToDoesNotRecurse) {
    int x = part.Var("x", Scalar(0));
    size_t pos = part.Block({OpPushTargetRef, uint32_t(x), OpPushRef, uint32_t(x), OpPushInt, 1, OpAdd,
                             OpAssign, OpPop, 1});
    part.Cell(x).listeners.push_back({&part, pos});
    uint32_t status = part.code[pos + 1];
    Run(pos);
    EXPECT_EQ(part.Cell(x).d[0], 1);
    EXPECT_EQ(part.code[pos + 1], status);  // running and re-entered bits gone
}

// With a = 1 the condition fills its cell with 1 and the branch sets a to 0. That calls the
// condition block again while it is still running, so the second evaluation is put off until the
// first is done. It stores 0 in the cell, but the branch is not notified a second time.
TEST_F(ExecTest, IfStatementRerunsOnceWhenItsBranchChangesTheCondition) {
    int a = part.Var("a", Scalar(1));
    int c = part.Var("(a)", ScalarInt(0));
    // Condition block: if (a) ... ; counts its evaluations through the capture.
    size_t cond = part.Block(Cat(W{OpPushRef, uint32_t(a), OpGet1, 0xFFFFFFFFu, OpPop, 1}, {OpIfCellAssign, uint32_t(c)}));
    // Move OpIfCellAssign before the statement end (the compiler's layout).
    // Block(): [0, len, body..., 1, tok] with body ending in OpIfCellAssign c: already in place.
    part.Cell(a).listeners.push_back({&part, cond});
    // Guarded block: { a = 0; } which changes the condition's input.
    size_t branch = part.Block({OpIfGuard, 1, uint32_t(c), OpPushTargetRef, uint32_t(a), OpPushInt, 0, OpAssign, OpPop, 1});
    part.Cell(c).listeners.push_back({&part, branch});
    Run(cond);
    EXPECT_EQ(binding.captured.size(), 2u);  // evaluated, then once more quietly
    EXPECT_EQ(part.Cell(a).d[0], 0);
    EXPECT_EQ(part.Cell(c).i[0], 0);
    int ifNotifications = 0;
    // Event 209 marks the notifications of an if-cell. Counting them separately from the ordinary
    // assignment to a shows that the quiet second evaluation sent none.
    for (auto& n : binding.notified) ifNotifications += n.second == 209;
    EXPECT_EQ(ifNotifications, 1);
    EXPECT_EQ(part.code[cond + 1] & ExecBlockFlagsMask, 0u);
    EXPECT_EQ(part.entries[c / 2].flags & ExecEntryChanged, 0u);
}

TEST_F(ExecTest, IfGuardElseAndPerElementCells) {
    // The guard cell has three elements, so it drives three iterations by itself. Elements that do
    // not match the guard skip the body, which is why the captured numbers have gaps.
    int c = part.Var("c", Ints({1, 0, 1}));
    // Plain guard: runs for elements 0 and 2; else guard: element 1 only.
    size_t then = part.Block(Cat({OpIfGuard, 1, uint32_t(c), OpPushRef, uint32_t(part.Prop("@", 12, &part))}, Cap()));
    // The else bit is combined with the entry number in the same operand, so the interpreter has
    // to separate the two before it looks up the cell.
    size_t other = part.Block(Cat({OpIfGuard, 1, uint32_t(c) | ExecGuardElse, OpPushRef, uint32_t(part.Prop("@", 12, &part))}, Cap()));
    Run(then);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{0, 2}));
    binding.captured.clear();
    Run(other);
    EXPECT_EQ(CapturedNumbers(), (std::vector<double>{1}));
}

// The cell starts with one element and grows to three, one per iteration. The value 0.5 counts as
// false while 1 and 3 are true, so the test for truth is not simply "other than zero".
TEST_F(ExecTest, IfCellTakesOneTruthPerIteration) {
    int a = part.Var("a", Doubles({0.5, 1, 3}));
    int c = part.Var("c", Ints({0}));
    size_t cond = part.Block({OpPushRef, uint32_t(a), OpPop, 1, OpIfCellAssign, uint32_t(c)});
    Run(cond);
    EXPECT_EQ(part.Cell(c).i, (std::vector<int32_t>{0, 1, 1}));
}

TEST_F(ExecTest, TimeoutStopsAtMultipleOf100Iterations) {
    // The clock is static so that the tick lambda can read it without a capture. It is set again
    // on the next line because a static is initialized only once, even if the test is repeated.
    static uint32_t now = 5000;
    now = 5000;
    exec->tickSource = [] { return now; };
    binding.clock = &now;
    // The clock is compared only at every hundredth iteration. After 600 iterations exactly 30000
    // ms have passed, which is not yet over the limit, so the run goes on to the next check at
    // 700.
    binding.clockStep = 50;  // 50 ms per iteration: past 30 s after 601 iterations
    size_t pos = part.Block(Cat({OpPushInt, 1, OpPushInt, 5000, OpRange}, Cap()));
    Run(pos);
    EXPECT_EQ(binding.captured.size(), 700u);
    ASSERT_EQ(binding.errors.size(), 1u);
    EXPECT_EQ(binding.errors[0].kind, ExecErrTimeOut);
    EXPECT_EQ(binding.errors[0].text, "実行時間タイムオーバー(３０秒)エラー");
    // A run that is cut off must release its block like a normal one, or the statement would look
    // as if it were still running.
    EXPECT_EQ(part.code[pos + 1] & ExecBlockFlagsMask, 0u);

    // Fewer than 100 iterations are never stopped, however late.
    binding.captured.clear();
    binding.errors.clear();
    // Each iteration now takes 100 seconds, but a range of 99 never reaches the first check at
    // iteration 100, so all values are captured without an error.
    binding.clockStep = 100000;
    size_t small = part.Block(Cat({OpPushInt, 1, OpPushInt, 99, OpRange}, Cap()));
    Run(small);
    EXPECT_EQ(binding.captured.size(), 99u);
    EXPECT_TRUE(binding.errors.empty());
}

TEST_F(ExecTest, ProgressCaptionAfterOneSecond) {
    FakeInspector inspector;
    InstallInspector(&inspector);
    static uint32_t now = 0;
    now = 0;
    exec->tickSource = [] { return now; };
    binding.clock = &now;
    // One second has passed at the check of iteration 200 but not at 100, and 250 ends before a
    // check at 300. That leaves exactly one caption.
    binding.clockStep = 6;  // 600 ms at iteration 100, 1200 ms at 200
    size_t pos = part.Block(Cat({OpPushInt, 1, OpPushInt, 250, OpRange}, Cap()));
    Run(pos);
    ASSERT_EQ(inspector.captions.size(), 1u);
    EXPECT_EQ(inspector.captions[0], "関係式実行中 [Max30秒] (200/250)");
}

// The 770 values are never popped, so the statement ends with a stack that is far too full. The
// assignment to x has already been executed by then, yet its listeners must not hear of it.
TEST_F(ExecTest, StackCheckAtStatementEndSkipsPublication) {
    int x = part.Var("x", Scalar(0));
    W body{OpPushTargetRef, uint32_t(x), OpPushInt, 5, OpAssign};
    for (int k = 0; k < 770; ++k) body.insert(body.end(), {OpPushInt, 1});
    size_t pos = part.Block(body);
    Run(pos);
    ASSERT_EQ(binding.errors.size(), 1u);
    EXPECT_EQ(binding.errors[0].kind, ExecErrStack);
    EXPECT_EQ(binding.errors[0].text, "計算スタックオーバーフローエラー");
    EXPECT_TRUE(binding.notified.empty());
}

// With 1100 pushes and no pops the stack limit is passed. The run has to stop with one stack error
// and leave the block's flag bits clear, so that the block can run again.
TEST_F(ExecTest, StackOverflowIsReportedNotCorrupting) {
    W body;
    for (int k = 0; k < 1100; ++k) body.insert(body.end(), {OpPushInt, 1});
    size_t pos = part.Block(body);
    Run(pos);
    ASSERT_EQ(binding.errors.size(), 1u);
    EXPECT_EQ(binding.errors[0].kind, ExecErrStack);
    EXPECT_EQ(part.code[pos + 1] & ExecBlockFlagsMask, 0u);
}

// Assigning v0 runs the listener that copies it to v1, whose listener copies it to v2, and so on,
// each run nested in the one before. The limit must end the chain with an error instead of
// exhausting the native stack.
TEST_F(ExecTest, DeepListenerChainStopsAtTheStackLimit) {
    // Each cell's listener writes the next cell: a chain of 2000 nested executions.
    const int n = 2000;
    std::vector<int> cells;
    for (int k = 0; k < n; ++k) cells.push_back(part.Var("v" + std::to_string(k), Scalar(0)));
    std::vector<size_t> blocks;
    // There is one block fewer than there are cells, because block k writes cell k + 1 and the
    // last cell has nothing to write to.
    for (int k = 0; k + 1 < n; ++k)
        blocks.push_back(part.Block({OpPushTargetRef, uint32_t(cells[k + 1]), OpPushRef, uint32_t(cells[k]), OpAssign, OpPop, 1}));
    for (int k = 0; k + 1 < n; ++k) part.Cell(cells[k]).listeners.push_back({&part, blocks[k]});
    size_t start = part.Block({OpPushTargetRef, uint32_t(cells[0]), OpPushInt, 7, OpAssign, OpPop, 1});
    Run(start);
    ASSERT_FALSE(binding.errors.empty());
    EXPECT_EQ(binding.errors[0].kind, ExecErrStack);
    EXPECT_EQ(part.Cell(cells[n - 1]).d[0], 0);  // the chain was cut
    // Cells written before the limit was reached keep their new value; the error does not undo
    // them.
    EXPECT_EQ(part.Cell(cells[10]).d[0], 7);
}

// Neither 127 nor the large value is an opcode. Each is passed over as a single word, so that
// OpPushInt is still read as an opcode and the 3 as its operand.
TEST_F(ExecTest, NonOpcodeWordsAreSkipped) {
    size_t pos = part.Block(Cat({127, 0xFFFFFFF0u, OpPushInt, 3}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedNumbers(), std::vector<double>{3});
}

TEST_F(ExecTest, MalformedCodeIsAnErrorNotACrash) {
    int a = part.Var("a", Scalar(0));
    const W bodies[] = {
        {OpAdd},                              // operands missing
        {OpPushRef, 4000},                    // entry outside the ValTable
        {OpPushInt, 1, OpJump, 1000},         // jump out of the block
        {OpPushIndexedRef, uint32_t(a), 3},   // indices missing
        {OpIfGuard, 500},                     // items missing
        {OpPushInt},                          // operand runs into the statement end
    };
    // All bodies run on the same part and interpreter, so a block that left bad state behind would
    // disturb the next one. The check asks for some error, not for a particular kind.
    for (const W& body : bodies) {
        binding.errors.clear();
        size_t pos = part.Block(body);
        Run(pos);
        EXPECT_FALSE(binding.errors.empty());
        EXPECT_EQ(part.code[pos + 1] & ExecBlockFlagsMask, 0u);
    }
}

// x is assigned and marked changed before the arithmetic after it fails. The last product would be
// 1e300 * 2^60, about 1.15e318, beyond the largest double. The fault must drop the mark without
// publishing, so that no later statement reports this change.
TEST_F(ExecTest, FaultClearsChangedFlags) {
    int x = part.Var("x", Scalar(0));
    size_t pos = part.Block({OpPushTargetRef, uint32_t(x), OpPushInt, 5, OpAssign, OpPop, 1,
                             OpPushInt, 1, OpPushInt, 0xFFFFFFF0u, OpShiftLeft, OpPushDouble,
                             uint32_t(part.Double(1e300)), OpPushInt, 1u << 30, OpPushInt, 1u << 30, OpMul, OpMul});
    Run(pos);
    ASSERT_EQ(binding.errors.size(), 1u);
    EXPECT_EQ(binding.errors[0].kind, ExecErrRunTime);
    EXPECT_EQ(part.entries[x / 2].flags & ExecEntryChanged, 0u);
    EXPECT_TRUE(binding.notified.empty());
}

// The call stores its argument 4 in f_1, runs the listener of f and takes the value of f as its
// result, 4 * 3 = 12.
TEST_F(ExecTest, PartFunctionCall) {
    int f = part.Var("f", Scalar(0));
    int p1 = part.Var("f_1", Scalar(0));
    // Body of f: f = f_1 * 3, a listener of f itself (called with event 208).
    size_t body = part.Block({OpPushTargetRef, uint32_t(f), OpPushRef, uint32_t(p1), OpPushInt, 3, OpMul, OpAssign, OpPop, 1});
    part.Cell(f).listeners.push_back({&part, body});
    // After the opcode come the function's entry, the number of arguments and one parameter entry
    // per argument. The values themselves are pushed beforehand.
    size_t call = part.Block(Cat({OpPushInt, 4, OpCallPartFunction, uint32_t(f), 1, uint32_t(p1)}, Cap()));
    Run(call);
    EXPECT_EQ(CapturedNumbers(), std::vector<double>{12});
    ASSERT_GE(binding.notified.size(), 2u);
    // The order matters: event 207 has to come before 208, which runs the body. Further
    // notifications may follow, hence the lower bound on their number.
    EXPECT_EQ(binding.notified[0].second, 207);
    EXPECT_EQ(binding.notified[1].second, 208);
}

// With this mark on the cell, an assignment must hand the cell to the commit queue. The queue
// holds the cell itself, once for the one statement.
TEST_F(ExecTest, DelayedAssignmentQueuesCommit) {
    int x = part.Var("x", Scalar(0));
    size_t pos = part.Block({OpPushTargetRef, uint32_t(x), OpPushInt, 1, OpAssign, OpPop, 1});
    part.Cell(x).mark = 2;  // as written through "#="
    Run(pos);
    ASSERT_EQ(binding.queued.size(), 1u);
    EXPECT_EQ(binding.queued[0], &part.Cell(x));
}

TEST_F(ExecTest, PropertyChangesAreWrittenBackAtStatementEnd) {
    int px = part.Prop("x", 2, &part);
    // Stand-in for the writing side: OpSimStop marks the property entry changed.
    struct MarkBinding : FakeBinding {
        int entry = 0;
        bool ExecOpcode(TExecDM& x, uint32_t op) override {
            if (op == OpSimStop) {
                x.MarkChanged(entry);
                x.MarkChanged(entry);  // listed once
                x.PushDouble(0);
                return true;
            }
            return FakeBinding::ExecOpcode(x, op);
        }
    } mb;
    // A binding works on the interpreter it points to, so exec has to be set before the block
    // runs, just as the fixture's own binding has it.
    mb.exec = exec.get();
    mb.entry = px;
    SetExecBinding(&mb);
    size_t pos = part.Block({OpSimStop, OpPop, 1});
    Run(pos);
    // The list holds the property number and not the entry number. It has one element although the
    // entry was marked twice, so a property is written back once per statement.
    EXPECT_EQ(mb.writtenBack, std::vector<int>{2});
    EXPECT_EQ(part.entries[px / 2].flags & ExecEntryChanged, 0u);
}

// Printing reads the value without consuming it. The capture behind it still finds 2.5, and a
// print that popped its operand would leave the capture with nothing.
TEST_F(ExecTest, DebugPrintLeavesOperand) {
    int a = part.Var("a", Doubles({1.5, 2.5}));
    size_t pos = part.Block(Cat({OpPushInt, 1, OpPushIndexedRef, uint32_t(a), 1, OpDebugPrint}, Cap()));
    Run(pos);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], " > 2.5");
    EXPECT_EQ(CapturedNumbers(), std::vector<double>{2.5});
}

// The arguments are chosen to show up if they stay behind: a 9 left by the square root, for
// example, would enter the following addition and the result would no longer be "0".
TEST_F(ExecTest, UnhandledOpcodesKeepTheStackBalanced) {
    // Functions and commands without a handler yield 0 and consume their arguments.
    size_t pos = part.Block(Cat({OpPushInt, 4, OpPushInt, 2, OpPow, OpPushInt, 9, OpSqrt, OpAdd,
                                 OpRun, 0xFFFFFFFFu, OpAdd, OpPushInt, 5, OpStr, OpConcat}, Cap()));
    Run(pos);
    EXPECT_EQ(CapturedTexts(), std::vector<std::string>{"0"});
}

TEST_F(ExecTest, MathErrorInsideAndOutsideARun) {
    TExecDM* saved = ExecDM;
    // ExecMathError is a free function that takes no interpreter, so the one under test has to be
    // the global one. The old pointer is restored before the assertions that could leave the test
    // early.
    ExecDM = exec.get();
    EXPECT_FALSE(ExecMathError("Sqrt", 1));  // no execution: library default
    struct SqrtBinding : FakeBinding {
        bool ExecOpcode(TExecDM& x, uint32_t op) override {
            if (op == OpSqrt) {
                // The operand may still be a reference, so it is resolved before Number reads it.
                // The handler then removes one value and pushes one, which keeps the stack
                // balanced.
                x.DerefTop();
                double v = x.Number(x.sp - 1);
                // Within a run ExecMathError reports the error and returns true, so -1 yields 0.
                // Outside a run it returns false, and a caller like this one would go on to the
                // library's own result.
                double r = v < 0 && ExecMathError("Sqrt", 1) ? 0.0 : std::sqrt(v);
                x.sp -= 1;
                x.PushDouble(r);
                return true;
            }
            return FakeBinding::ExecOpcode(x, op);
        }
    } sb;
    sb.exec = exec.get();
    SetExecBinding(&sb);
    size_t pos = part.Block(Cat({OpPushInt, uint32_t(-1), OpSqrt}, Cap()));
    Run(pos);
    ExecDM = saved;
    ASSERT_EQ(sb.errors.size(), 1u);
    EXPECT_EQ(sb.errors[0].kind, ExecErrRunTime);
    EXPECT_EQ(sb.errors[0].text, "Sqrt 定義域外エラー");
    ASSERT_EQ(sb.captured.size(), 1u);
    EXPECT_EQ(sb.captured[0].d, 0.0);
}

// The interpreter belongs to the fixture's thread, and no engine offers one for the new thread.
// The run must do nothing except write a single console line.
TEST_F(ExecTest, RunFromUnregisteredThreadIsRefused) {
    size_t pos = part.Block(Cat({OpPushInt, 1}, Cap()));
    std::thread t([&] { exec->Run(part.obj(), part.At(pos), nullptr, 0); });
    t.join();
    EXPECT_TRUE(binding.captured.empty());
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_NE(console.lines[0].find("4:"), std::string::npos);
}

TEST_F(ExecTest, RunFromRegisteredThreadUsesItsInstance) {
    struct Engine : TRunEngineServices {
        TExecDM* worker = nullptr;
        std::thread::id id;
        TExecDM* GetThreadExecutor(std::thread::id t) override { return t == id ? worker : nullptr; }
    } engine;
    InstallRunEngine(&engine);
    size_t pos = part.Block(Cat({OpPushInt, 1}, Cap()));
    // The call goes through the fixture's interpreter, but the engine names another one for this
    // thread and the block has to run there. The binding is switched over as well, because
    // captures read the stack of the interpreter it points to.
    std::thread t([&] {
        auto worker = std::make_unique<TExecDM>();  // created on its own thread
        engine.worker = worker.get();
        engine.id = std::this_thread::get_id();
        binding.exec = worker.get();
        exec->Run(part.obj(), part.At(pos), nullptr, 0);
        EXPECT_EQ(worker->depth, 0);
    });
    t.join();
    // The worker was destroyed when its thread function ended, so the binding has to point back to
    // the fixture's interpreter before anything else uses it.
    binding.exec = exec.get();
    InstallRunEngine(nullptr);
    EXPECT_EQ(binding.captured.size(), 1u);
}

} // namespace

namespace {

class ExecFrameTest : public ExecFixture {};

// The outer run assigns x, whose listener is the inner block. While the inner one runs, both
// frames must be filled, each with its own code and event number.
TEST_F(ExecFrameTest, FramesNameEachNestedRunAndAreClearedAfter) {
    struct FrameBinding : FakeBinding {
        std::vector<std::pair<const uint32_t*, int>> seen;  // code and event per filled frame
        bool ExecOpcode(TExecDM& x, uint32_t op) override {
            if (op == OpSimStop) {
                seen.clear();
                // The scan goes from the bottom of the stack upwards, so the outer run is found
                // first and the nested one after it. Slots that hold ordinary values have no code
                // pointer and are left out.
                for (int s = 0; s < x.sp; ++s)
                    if (x.FrameCode[s]) seen.push_back({x.FrameCode[s], x.FrameEvent[s]});
                x.PushDouble(0);
                return true;
            }
            return FakeBinding::ExecOpcode(x, op);
        }
    } fb;
    fb.exec = exec.get();
    SetExecBinding(&fb);
    int x = part.Var("x", Scalar(0));
    size_t inner = part.Block({OpSimStop, OpPop, 1});
    part.Cell(x).listeners.push_back({&part, inner});
    size_t outer = part.Block({OpPushTargetRef, uint32_t(x), OpPushInt, 1, OpAssign, OpPop, 1});
    Run(outer, 27);
    ASSERT_EQ(fb.seen.size(), 2u);
    EXPECT_EQ(fb.seen[0].first, part.At(outer));
    EXPECT_EQ(fb.seen[0].second, 27);
    EXPECT_EQ(fb.seen[1].first, part.At(inner));
    EXPECT_EQ(fb.seen[1].second, 0);
    // The stack is empty again, so a code pointer left in a slot would name a run that has already
    // ended.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(exec->FrameCode[s], nullptr);
}

// The guard needs c to be false and d to be true, and with 0 and 1 it passes. The trace line must
// show that as "!c&&d", using the else bit for the "!" and the entries' names for the cells.
TEST_F(ExecFrameTest, TraceLineNamesTheGuardCells) {
    struct TraceBinding : FakeBinding {
        std::string ObjPath(TObj*) override { return "/p"; }
        std::string StatementText(TObj*, const uint32_t*, bool withText, const std::string& prefix) override {
            return withText ? "(3) " + prefix + "b = 1; " : "(3) ";
        }
        std::string RunCauseText(TObj*, const void*, int eventId) override {
            return eventId == 209 ? " << If変数 c による実行" : "";
        }
    } tb;
    tb.exec = exec.get();
    SetExecBinding(&tb);
    int c = part.Var("c", ScalarInt(0));
    int d = part.Var("d", ScalarInt(1));
    size_t pos = part.Block({OpIfGuard, 2, uint32_t(c) | ExecGuardElse, uint32_t(d)});
    // The trace mode lives in shared state, so it is switched off right after the run and before
    // any assertion can end the test.
    SimState().TraceMode = 1;
    Run(pos, 209);
    SimState().TraceMode = 0;
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "|-/p(3) if(!c&&d){b = 1; << If変数 c による実行");
}

} // namespace

namespace {

class ExecRandomTest : public ExecFixture {};

// Seed-driven random code: any word sequence must end in a clean state, never a crash or an
// over-read (the blocks are checked under the sanitizers).
TEST_F(ExecRandomTest, RandomBlocksLeaveTheInterpreterIdle) {
    int a = part.Var("a", Doubles({1, 2, 3}));
    int n = part.Var("n", ScalarInt(13));
    int s = part.Var("s", ScalarText(u"abc"));
    int c = part.Var("c", Ints({1, 0}));
    int px = part.Prop("x", 2, &part);
    int pd = part.Prop("d", 14, &part);
    part.Double(2.5);
    part.Text(u"7");
    // The random choice below takes an index modulo 6, so that number has to change together with
    // this list.
    const uint32_t entries[] = {uint32_t(a), uint32_t(n), uint32_t(s), uint32_t(c), uint32_t(px), uint32_t(pd)};
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Only the upper 31 bits are used, because the low bits of such a generator repeat after
        // short periods and would make the choices below regular.
        return uint32_t(state >> 33);
    };
    // The variable allows longer runs without a rebuild. Text that is not a number becomes 0 and
    // the test then runs no rounds at all.
    const int rounds = std::getenv("EXEC_RANDOM_ROUNDS") ? std::atoi(std::getenv("EXEC_RANDOM_ROUNDS")) : 3000;
    for (int round = 0; round < rounds; ++round) {
        W body;
        int len = 1 + next() % 24;
        for (int k = 0; k < len; ++k) {
            uint32_t r = next() % 10;
            if (r < 5) body.push_back(next() % 131);             // opcode or not
            else if (r < 8) body.push_back(next() % 4);          // small operand
            else if (r < 9) body.push_back(entries[next() % 6]); // ValTable entry
            else body.push_back(0xFFFFFFFFu - next() % 3);       // -1, -2, -3
        }
        // The code is emptied each round so that it does not grow, but variables and fields keep
        // what earlier rounds wrote. The round number in a failure therefore identifies the case
        // only when counting from the same seed.
        part.code.clear();
        binding.captured.clear();
        binding.errors.clear();
        size_t pos = part.Block(body);
        exec->Run(part.obj(), part.At(pos), nullptr, 0);
        ASSERT_EQ(exec->sp, 0) << "round " << round;
        ASSERT_EQ(exec->depth, 0);
        ASSERT_EQ(part.code[pos + 1] & ExecBlockRunning, 0u) << "round " << round;
    }
}

} // namespace

namespace {

class ExecPropertyIndexTest : public ExecFixture {};

// A property is a single value, so the index has nothing to select and is not consumed. The
// addition then finds 5 and 12.5 and gives 17.5.
TEST_F(ExecPropertyIndexTest, IndexOfPlainPropertyStaysOnTheStack) {
    part.fields[2] = 12.5;
    int px = part.Prop("x", 2, &part);
    // x[5] reads @x; the 5 stays below it and becomes the left operand of "+".
    size_t pos = part.Block(Cat({OpPushInt, 5, OpPushIndexedRef, uint32_t(px), 1, OpAdd}, Cap()));
    Run(pos);
    EXPECT_EQ(binding.captured.size(), 1u);
    EXPECT_EQ(binding.captured[0].d, 17.5);
}

} // namespace

namespace {

class ExecAssignIterationTest : public ExecFixture {};

// The target has only one element, yet the array on the right still drives five iterations that
// overwrite each other. Publishing at the statement end spares the listeners the values 1 to 4.
TEST_F(ExecAssignIterationTest, ArrayAssignedToOneElementVariableRunsPerElement) {
    int a = part.Var("a", Doubles({1, 2, 3, 4, 5}));
    int x = part.Var("x", Scalar(0));
    size_t pos = part.Block(Cat({OpPushTargetRef, uint32_t(x), OpPushRef, uint32_t(a), OpAssign}, Cap()));
    Run(pos);
    EXPECT_EQ(binding.captured.size(), 5u);  // five iterations
    EXPECT_EQ(part.Cell(x).d[0], 5);         // the last element's value
    ASSERT_EQ(binding.notified.size(), 1u);  // published once, at the end
}

} // namespace
