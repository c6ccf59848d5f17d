// Texts become numbers, and numbers become texts, the same way on every road: through a value
// cell's type conversion and through compiled scripts (Num, operators, assignments, Str and
// concatenation), all agreeing with the helper module's reader and writer.
#include <cfloat>
#include <cmath>
#include <string>

#include "ScriptEnv.h"
#include "model/Convert.h"

namespace {

struct NumberText : ScriptTest {};

// The number a value cell holding the text converts to.
double CellNumber(const std::string& text) {
    TValData cell;
    cell.ConvertType(vtString);
    cell.SetText(0, text);
    cell.ConvertType(vtDouble);
    return cell.GetDouble(0);
}

// The text a value cell holding the number converts to.
std::string CellText(double v) {
    TValData cell;
    cell.ConvertType(vtDouble);
    cell.SetDouble(0, v);
    cell.ConvertType(vtString);
    return cell.GetText(0);
}

// Equal numbers; with sign, where the road keeps the sign of a zero.
void ExpectSameNumber(double got, double want, const std::string& road, const std::string& text,
                      bool zeroSign = false) {
    EXPECT_FALSE(std::isinf(got)) << road << " of " << EscapeStringLiteral(text);
    EXPECT_EQ(got, want) << road << " of \"" << EscapeStringLiteral(text) << "\"";
    if (zeroSign) {
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << road << " of \"" << EscapeStringLiteral(text) << "\"";
    }
}

TEST_F(NumberText, TextsReadTheSameThroughCellsAndScripts) {
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"12.5", 12.5},
        {"  7", 7},
        {"\n5", 5},                 // line breaks are skipped like blanks
        {"\r\n\t 8x", 8},
        {"-0x10", -0.0},            // a signed hex text is decimal: -0, then other text
        {"0x1F", 31},
        {"0x", 0},
        {"1ex3", 1000},             // "e" and the character after it start the exponent
        {"1e+3", 1000},
        {"1e", 1},
        {"2.5E-3", 0.0025},
        {"1e400", DBL_MAX},         // overflow is the largest double, never infinity
        {"-1e400", -DBL_MAX},
        {"9e308", DBL_MAX},
        {"0x" + std::string(300, 'f'), DBL_MAX},
        {"1e-400", 0},
        {"abc", 0},
        {"", 0},
        {"1.2.3", 1.2},
        {"+.5", 0.5},
        {"- 5", -0.0},              // no blanks after a sign
        {"12abc", 12},
        {"\xEF\xBC\x91", 0},        // a full-width digit is not a digit
        {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        ExpectSameNumber(TextToNumber(c.text), c.value, "TextToNumber", c.text, true);
        ExpectSameNumber(CellNumber(c.text), c.value, "cell conversion", c.text, true);
        const std::string lit = "\"" + EscapeStringLiteral(c.text) + "\"";
        TObj* p = Part("p", "s = " + lit + "; a = Num(s); b = s * 1; c = s + 0; double d; d = s; e = -(s);");
        ProgF().BuildObj(p, true);
        ExpectSameNumber(Num(p, "a"), c.value, "Num", c.text);
        ExpectSameNumber(Num(p, "b"), c.value, "s * 1", c.text);
        ExpectSameNumber(Num(p, "c"), c.value + 0, "s + 0", c.text);
        ExpectSameNumber(Num(p, "d"), c.value, "assignment", c.text);
        ExpectSameNumber(Num(p, "e"), -c.value, "negation", c.text);
        delete p;
    }
}

TEST_F(NumberText, NumbersGiveTheSameTextThroughCellsAndScripts) {
    const struct {
        const char* literal;
        double value;
        const char* text;
    } cases[] = {
        {"0.00005", 0.00005, "0.00005"},  // fixed down to 0.00001 everywhere
        {"0.00001", 0.00001, "0.00001"},
        {"0.000001", 0.000001, "1E-6"},
        {"0.0001", 0.0001, "0.0001"},
        {"1.5e-7", 1.5e-7, "1.5E-7"},
        {"123456789012345.0", 123456789012345.0, "123456789012345"},
        {"1e15", 1e15, "1E15"},
        {"-2.5", -2.5, "-2.5"},
        {"(1.0 / 3)", 1.0 / 3, "0.333333333333333"},
        {"(0.1 + 0.2)", 0.1 + 0.2, "0.3"},
        {"1e400", DBL_MAX, "1.79769313486232E308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberToText(c.value), c.text) << c.literal;
        EXPECT_EQ(CellText(c.value), c.text) << c.literal;
        TObj* p = Part("p", std::string("x = ") + c.literal + "; a = Str(x); b = \"\" !! x; string t; t = x; n = x;");
        ProgF().BuildObj(p, true);
        EXPECT_EQ(Text(p, "a"), c.text) << "Str of " << c.literal;
        EXPECT_EQ(Text(p, "b"), c.text) << "!! of " << c.literal;
        EXPECT_EQ(Text(p, "t"), c.text) << "assignment of " << c.literal;
        TValData* n = Var(p, "n");
        ASSERT_NE(n, nullptr);
        n->ConvertType(vtString);
        EXPECT_EQ(n->GetText(0), c.text) << "cell of " << c.literal;
        delete p;
    }
}

TEST_F(NumberText, OverflowFromTextNeverReachesAScriptAsInfinity) {
    TObj* p = Part("p", "a = Num(\"1e400\"); b = Str(Num(\"1e400\")); c = Str(Num(\"-1e999\")); d = 1e400;");
    ProgF().BuildObj(p, true);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(p, "d"), DBL_MAX);  // a constant beyond the range reads like a text
    EXPECT_EQ(Num(p, "a"), DBL_MAX);
    EXPECT_EQ(Text(p, "b"), "1.79769313486232E308");
    EXPECT_EQ(Text(p, "c"), "-1.79769313486232E308");
    delete p;
}

} // namespace
