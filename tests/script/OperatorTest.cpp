// Operators, truth and conversions: each case pushes constants, applies one opcode and captures
// the result with its type.
#include "ExecFake.h"

#include <cmath>
#include <limits>

namespace {

// Runs single opcodes through the interpreter and compares result, type and reported errors with a
// table, then checks the number, text and UTF conversions by direct calls. Each table row becomes
// a code block in part; running it leaves its outcome in binding. Both objects are shared by all
// rows, so they are emptied before each one.
struct Val {
    uint8_t tag;
    double d = 0;
    int32_t i = 0;
    std::u16string s;
};
// Each helper fills only the field its tag names; Push and the final comparison pick the field by
// that tag.
Val I(int32_t v) { return {ExecTagInt, 0, v, {}}; }
Val D(double v) { return {ExecTagDouble, v, 0, {}}; }
Val S(std::u16string v) { return {ExecTagString, 0, 0, std::move(v)}; }

// The error kind also decides what else is checked: a run-time error expects no result, while
// division by zero expects both an error and a value.
struct Case {
    const char* name;
    std::vector<Val> operands;
    uint32_t op;
    Val expect;
    int errorKind = 0;  // run-time error expected (0 none)
    const char* errorText = nullptr;
};

class OperatorTest : public ExecFixture {
protected:
    // An int travels in the code word itself, negatives keeping their bits. Doubles and texts are
    // stored in part and the word holds what part returned for them, so this must run after part
    // is reset for the row.
    std::vector<uint32_t> Push(const Val& v) {
        switch (v.tag) {
        case ExecTagInt: return {OpPushInt, uint32_t(v.i)};
        case ExecTagDouble: return {OpPushDouble, uint32_t(part.Double(v.d))};
        default: return {OpPushString, uint32_t(part.Text(v.s))};
        }
    }
};

TEST_F(OperatorTest, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    // Rules the rows pin down: only values of 1 or more are true, so 0.9 and -1 are false.
    // Division by zero gives the left operand times 1e100, so 2 / "" is 2e100. Bit operators drop
    // fractions: 6 xor 3.9 is 6 xor 3, that is 5. A negative shift count turns the direction, 8 <<
    // -2 being 2, and counts of 32 or more give 0 even for -1. Comparison is numeric when both
    // sides read as numbers, so "9" < "10", and ordinal otherwise.
    const std::vector<Case> cases = {
        {"int + int is double", {I(7), I(2)}, OpAdd, D(9)},
        {"alt add", {I(7), D(0.5)}, OpAddAlt, D(7.5)},
        {"text read as number", {S(u"3"), I(2)}, OpMul, D(6)},
        {"hex text", {S(u" 0x10"), I(1)}, OpSub, D(15)},
        {"unreadable text is 0", {S(u"abc"), I(4)}, OpAdd, D(4)},
        {"mod sign of left", {I(7), I(-2)}, OpMod, D(1)},
        {"mod negative left", {I(-7), I(2)}, OpMod, D(-1)},
        {"fractional mod", {D(5.5), I(2)}, OpMod, D(1.5)},
        {"division", {I(1), I(4)}, OpDiv, D(0.25)},
        {"division by zero", {I(1), I(0)}, OpDiv, D(1e100), ExecErrDivZero, "ゼロ除算エラー"},
        {"division by zero text", {I(2), S(u"")}, OpDiv, D(2e100), ExecErrDivZero, "ゼロ除算エラー"},
        {"modulo by zero", {I(0), I(0)}, OpMod, D(0), ExecErrDivZero, "ゼロ除算エラー"},
        {"overflow", {D(1e308), I(10)}, OpMul, D(0), ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
        {"overflow by add", {D(1.7e308), D(1.7e308)}, OpAdd, D(0), ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ"},
        {"and of truths", {D(0.9), I(1)}, OpLogicalAnd, I(0)},
        {"and true", {I(1), S(u"2")}, OpLogicalAnd, I(1)},
        {"or", {I(0), D(1.0)}, OpLogicalOr, I(1)},
        {"or of negatives", {I(-1), D(0.99)}, OpLogicalOr, I(0)},
        {"bit and", {I(6), I(3)}, OpBitAnd, I(2)},
        {"bit xor", {I(6), D(3.9)}, OpBitXor, I(5)},
        {"bit or", {I(6), S(u"3")}, OpBitOr, I(7)},
        {"bit and out of int range", {D(3e9), I(1)}, OpBitAnd, I(0), ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算"},
        {"shift 32 gives 0", {I(1), I(32)}, OpShiftLeft, I(0)},
        {"shift -32 gives 0", {I(1), I(-32)}, OpShiftLeft, I(0)},
        {"negative left shift", {I(8), I(-2)}, OpShiftLeft, I(2)},
        {"shift into sign", {I(1), I(31)}, OpShiftLeft, I(std::numeric_limits<int32_t>::min())},
        {"arithmetic right", {I(-8), I(1)}, OpShiftRight, I(-4)},
        {"negative right shift", {I(1), I(-3)}, OpShiftRight, I(8)},
        {"right 33 gives 0", {I(-1), I(33)}, OpShiftRight, I(0)},
        {"numeric text equal", {S(u"10"), D(10.0)}, OpEqual, I(1)},
        {"exponent text equal", {S(u"1e3"), I(1000)}, OpEqual, I(1)},
        {"ordinal less", {S(u"abc"), S(u"abd")}, OpLess, I(1)},
        {"prefix is smaller", {S(u"a"), S(u"ab")}, OpLess, I(1)},
        {"text vs number ordinal", {S(u"abc"), I(5)}, OpGreater, I(1)},
        {"numeric texts compare as numbers", {S(u"9"), S(u"10")}, OpLess, I(1)},
        {"blank text is numeric 0", {S(u"  "), I(0)}, OpEqual, I(1)},
        {"signed point text", {S(u"-.5"), D(-0.5)}, OpEqual, I(1)},
        {"not equal", {I(1), D(1.5)}, OpNotEqual, I(1)},
        {">=", {I(2), I(2)}, OpGreaterEqual, I(1)},
        {"<=", {I(3), I(2)}, OpLessEqual, I(0)},
        {"concat number", {S(u"ab"), I(3)}, OpConcat, S(u"ab3")},
        {"concat double", {D(1.5), S(u"x")}, OpConcat, S(u"1.5x")},
        {"comma gives right", {I(1), S(u"x")}, OpComma, S(u"x")},
        {"unary plus of text", {S(u"2.5")}, OpPlus, D(2.5)},
        {"negate int", {I(3)}, OpNegate, D(-3)},
        {"not 0.5 is 1", {D(0.5)}, OpNot, D(1)},
        {"not 1", {I(1)}, OpNot, D(0)},
        {"not text 0.9", {S(u"0.9")}, OpNot, D(1)},
        {"bit not", {I(5)}, OpBitNot, I(-6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        part = FakePart{};
        binding.captured.clear();
        binding.errors.clear();
        std::vector<uint32_t> body;
        for (const Val& v : c.operands) body = Cat(body, Push(v));
        body.push_back(c.op);
        size_t pos = part.Block(Cat(body, Cap()));
        Run(pos);
        // Such a row's expected value is only a filler and is never compared.
        if (c.errorKind == ExecErrRunTime) {
            // A fault ends the block: nothing is captured.
            ASSERT_EQ(binding.errors.size(), 1u);
            EXPECT_EQ(binding.errors[0].kind, c.errorKind);
            EXPECT_EQ(binding.errors[0].text, c.errorText);
            EXPECT_TRUE(binding.captured.empty());
            continue;
        }
        // Here the block goes on after reporting, so the value is still checked below: 1 / 0
        // reports an error and captures 1e100.
        if (c.errorKind) {
            ASSERT_EQ(binding.errors.size(), 1u);
            EXPECT_EQ(binding.errors[0].kind, c.errorKind);
            EXPECT_EQ(binding.errors[0].text, c.errorText);
        } else {
            EXPECT_TRUE(binding.errors.empty());
        }
        // A failed ASSERT leaves the whole test, which protects the index below but also skips the
        // remaining rows.
        ASSERT_EQ(binding.captured.size(), 1u);
        const Captured& r = binding.captured[0];
        // The type is part of the rule: int 7 + int 2 must come back as double 9.
        ASSERT_EQ(r.tag, c.expect.tag);
        if (r.tag == ExecTagDouble) {
            // The relative part lets 1e100 differ by 1e88; the absolute part keeps a usable margin
            // when 0 is expected.
            EXPECT_NEAR(r.d, c.expect.d, std::abs(c.expect.d) * 1e-12 + 1e-12);
        } else if (r.tag == ExecTagInt) {
            EXPECT_EQ(r.i, c.expect.i);
        } else {
            EXPECT_EQ(ExecToUtf8(r.s), ExecToUtf8(c.expect.s));
        }
    }
}

TEST_F(OperatorTest, ModuloByZeroSilentWhenIgnored) {
    App().DivZeroNoError = 1;
    size_t pos = part.Block(Cat({OpPushInt, 3, OpPushInt, 0, OpMod}, Cap()));
    Run(pos);
    // The switch is program-wide, so it is reset before the checks; a failing ASSERT would
    // otherwise leave it on for later tests.
    App().DivZeroNoError = 0;
    EXPECT_TRUE(binding.errors.empty());
    ASSERT_EQ(binding.captured.size(), 1u);
}

TEST_F(OperatorTest, AccumulatingOperatorsTakeRightOperandFirst) {
    // Iteration 0 passes the right operand through; later iterations apply the operator.
    int a = part.Var("a", Doubles({6, 3}));
    // The two elements of a make the block run twice. The numbers tell the operand choices apart:
    // 100 % 3 is 1, while using the previous result would give 6 % 3 = 0.
    size_t pos = part.Block(Cat({OpPushInt, 100, OpPushRef, uint32_t(a), OpAccumulateMod}, Cap()));
    Run(pos);
    ASSERT_EQ(binding.captured.size(), 2u);
    EXPECT_EQ(binding.captured[0].d, 6);        // right operand a[0]
    EXPECT_EQ(binding.captured[1].d, 100 % 3);  // 100 % a[1]
}

TEST(ExecConversion, NumberToText) {
    // Texts carry at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. Fixed notation
    // holds up to 999999999999999 and down to 0.00001; 1e15 and 1.5e-7 take an exponent.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},         {100.0, "100"},     {-0.5, "-0.5"},
        {0.1 + 0.2, "0.3"}, {1e20, "1E20"},     {1e-5, "0.00001"},
        {1.5e-7, "1.5E-7"}, {123456789012345678.0, "1.23456789012346E17"},
        {1e15, "1E15"},     {999999999999999.0, "999999999999999"},
        {2.5e-300, "2.5E-300"},
    };
    for (auto& c : cases) {
        std::u16string s;
        ExecDoubleToText(c.first, s);
        EXPECT_EQ(ExecToUtf8(s), c.second) << c.first;
    }
}

TEST(ExecConversion, TextToNumber) {
    // Reading stops at the first character that does not fit, so "12abc" is 12. Hex is read only
    // without a sign: "-0xff" ends after "-0". Too large an exponent gives the largest double.
    const std::pair<const char16_t*, double> cases[] = {
        {u"0x10", 16},   {u"  -3.5e2xyz", -350}, {u"abc", 0}, {u"", 0},  {u".5", 0.5},
        {u"+7", 7},      {u"1e", 1},             {u"-0xff", -0.0},       {u"12abc", 12},
        {u"1e99999", std::numeric_limits<double>::max()}, {u"\n5", 5}, {u"1ex3", 1000},
    };
    // Zeros of either sign compare equal here, so the -0.0 row does not check the sign.
    for (auto& c : cases) EXPECT_EQ(ExecTextToNumber(c.first), c.second) << ExecToUtf8(c.first);
}

// One digit at the start is enough, after blanks, a sign or a point; what follows does not matter.
// Empty text counts as numeric, but a sign or point without a digit does not.
TEST(ExecConversion, LooksNumeric) {
    EXPECT_TRUE(ExecLooksNumeric(u""));
    EXPECT_TRUE(ExecLooksNumeric(u" 1x"));
    EXPECT_TRUE(ExecLooksNumeric(u"+.5"));
    EXPECT_FALSE(ExecLooksNumeric(u"+."));
    EXPECT_FALSE(ExecLooksNumeric(u"x1"));
    EXPECT_FALSE(ExecLooksNumeric(u"-"));
}

TEST(ExecConversion, Utf16RoundTrip) {
    // The text mixes characters of one, three and four UTF-8 bytes; the last needs a surrogate
    // pair in UTF-16.
    std::string s = "関係式 a\xF0\x9F\x98\x80";
    EXPECT_EQ(ExecToUtf8(ExecToUtf16(s)), s);
    EXPECT_EQ(ExecToUtf16("\xE3\x81").size(), 1u);  // truncated sequence: one replacement
}

} // namespace
