/*
 * Checks the conversion, colour and geometry helpers of the model with fixed inputs and expected
 * results. Most tests walk a local table of rows and compare exactly, printing the row's input
 * when one fails, so a new case is usually just a new row. The tests share no fixture, but some
 * replace state that outlives a single call: the C locale, the dialog host and the system colour
 * resolver. That state must be put back, or later tests would run with the replacement.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "model/Colors.h"
#include "model/Convert.h"
#include "model/Geometry.h"
#include "model/Progress.h"
#include "tests/model/FakeDialogHost.h"

namespace {

// Pins how far the parser reads before it stops. Text after the number is ignored, so 12abc gives
// 12, and text without a leading number gives 0. An exponent mark without digits adds nothing (1e-
// is 1), yet an x between the mark and its digits is skipped, so 1ex3 is 1000. Comparison is
// exact, so a result one bit off fails.
TEST(TextToNumber, ReadsLeadingNumber) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"  -12.5e2xyz", -1250},
        {"+.5", 0.5},
        {"0x1F", 31},
        {"0Xff", 255},
        {"1e", 1},
        {"1e+3", 1000},
        {"1ex3", 1000},
        {"1e-5", 1e-5},
        {"", 0},
        {"12abc", 12},
        {"1.2.3", 1.2},
        {"abc", 0},
        {"\t 42", 42},
        {"0x", 0},
        {"1.e2", 100},
        {"0.3", 0.3},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e-400", 0},
        {"4.9e-324", 4.9e-324},
        {"1e-", 1},
        {"1.7976931348623157e308", DBL_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToNumber(c.text), c.expected) << c.text;
}

TEST(TextToNumber, SignedHexIsDecimalAndOverflowSaturates) {
    // With a sign in front, the 0x prefix is not recognised: parsing takes -0 and stops at the x.
    // The result is negative zero, which compares equal to 0.0, so only the signbit check shows
    // that the sign survived.
    double v = TextToNumber("-0x1F");
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
    // Exponents are read in full; values beyond the double range keep their sign at the limit.
    EXPECT_EQ(TextToNumber("1e400"), DBL_MAX);
    EXPECT_EQ(TextToNumber("9e308"), DBL_MAX);
    EXPECT_EQ(TextToNumber("-1e99999999999"), -DBL_MAX);
    EXPECT_EQ(TextToNumber("1e300"), 1e300);
    // Neither the exponent nor the digit count alone decides overflow. Here 306 less the six
    // decimal places gives 1e300. Likewise 5000 leading zeros do not count as magnitude, and a 1
    // with 1000 zeros scaled by e-990 must come out as 1e10 without being clamped on the way.
    EXPECT_EQ(TextToNumber("0.000001e306"), 1e300);
    EXPECT_EQ(TextToNumber(std::string(5000, '0') + "7"), 7);
    EXPECT_EQ(TextToNumber("0x" + std::string(300, 'F')), DBL_MAX);
    EXPECT_EQ(TextToNumber("1" + std::string(1000, '0') + "e-990"), 1e10);
    // Line breaks count as blanks; the UTF-16 form reads the same.
    EXPECT_EQ(TextToNumber("\r\n\t5"), 5);
    EXPECT_EQ(TextToNumber(std::u16string_view(u"\n-2.5e1x")), -25);
    EXPECT_EQ(TextToNumber(std::u16string_view(u"1ex3")), 1000);
}

// Fixed notation starts at 0.00001 and ends below 1e15; outside that range the result has an E
// exponent without a plus sign or padding. At most 15 significant digits are kept, so 2/3 ends in
// a rounded 7, and negative zero loses its sign.
TEST(NumberToText, FifteenDigitsFixedFromTenMicro) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},          {-0.0, "0"},         {0.00001, "0.00001"}, {0.0000099999, "9.9999E-6"},
        {1e15, "1E15"},    {-1e-300, "-1E-300"}, {2.0 / 3, "0.666666666666667"},
        {NAN, "NAN"},      {-INFINITY, "-INF"},  {-DBL_MAX, "-1.79769313486232E308"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberToText(c.first), c.second) << c.second;
}

TEST(TextToNumber, IgnoresTheUsersLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // French is tried only when German is missing. If both calls fail the locale is unchanged, so
    // the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(TextToNumber("2.5"), 2.5);
    EXPECT_EQ(FormatDecimalsFixed(2.5, 2), "2.50");
    std::setlocale(LC_ALL, saved.c_str());
}

// The width counts the sign, point and exponent: 3.141593 fills 8. When the fixed form is too wide
// the exponent form is tried, so 123456789 gives 1E8 in width 3, and a lone ? in width 2. A
// negative width pads on the left to its absolute value. With 255 decimals the width sets the
// precision; other values fix the number of decimals, as in 2.500.
TEST(FormatSignificant, Table) {
    struct Case {
        double v;
        int width, decimals;
        const char* expected;
    } cases[] = {
        {3.14159265, 8, 255, "3.141593"},
        {3.14159265, 8, 0, "3"},
        {3.14159265, 0, 255, "?"},
        {123456789, 3, 255, "1E8"},
        {123456789, 2, 255, "?"},
        {3.14159265, -8, 0, "       3"},
        {-2.5, -6, 255, "  -2.5"},
        {9.99e10, 4, 255, "1E11"}, // mantissa rounds up to 10: 1 and the exponent raised
        {0.001234, 8, 255, "0.001234"},
        {1.5e-7, 6, 255, "1.5E-7"},
        {2.5, 8, 3, "2.500"},
        {0, 5, 255, "0"},
        {1234567, 40, 255, "1234567"}, // width limited to 32
        {-123456789, -3, 255, "  ?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSignificant(c.v, c.width, c.decimals), c.expected)
            << c.v << " w" << c.width << " d" << c.decimals;
    EXPECT_EQ(FormatSignificant(NAN, 8, 255), "NAN");
}

// Ties round away from zero (2.5 becomes 3). Text after a semicolon formats negative values and
// replaces the minus sign, so -5 gives (5). In exponent patterns a mantissa that rounds up to 10
// is rescaled: 99.96 is 9.996E1, which becomes 1.0E2. A value as large as 1e25 leaves the pattern
// for exponent form.
TEST(FormatByPattern, Table) {
    struct Case {
        double v;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {1234.5, "0.00E0", "1.23E3"},
        {0.5, "#.##", "0.5"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-3.14159, "0.0", "-3.1"},
        {-0.04, "0.0", "0.0"}, // a value that rounds to zero shows no sign
        {5, "", "5"},
        {42, "###", "42"},
        {0, "###", "0"},
        {7, "000", "007"},
        {2.5, "0", "3"},
        {12.5, "0.00 kg", "12.50 kg"},
        {-5, "0;(0)", "(5)"},
        {0.000123, "0.0e0", "1.2e-4"},
        {99.96, "0.0E0", "1.0E2"},
        {1e25, "0", "1E25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByPattern(c.v, c.pattern), c.expected) << c.v << " " << c.pattern;
}

TEST(FormatDecimals, TrimmedAndFixed) {
    EXPECT_EQ(FormatDecimalsTrimmed(2.50, 3), "2.5");
    EXPECT_EQ(FormatDecimalsTrimmed(1.0, 0), "1");
    EXPECT_EQ(FormatDecimalsTrimmed(1.0, 5), "1");
    EXPECT_EQ(FormatDecimalsFixed(2.5, 3), "2.500");
    // 0.125 is exactly representable, so this is a true tie and rounds away from zero, unlike
    // 2.675 below.
    EXPECT_EQ(FormatDecimalsFixed(0.125, 2), "0.13");
    EXPECT_EQ(FormatDecimalsFixed(2.675, 2), "2.67"); // the double is just below 2.675
    EXPECT_EQ(FormatDecimalsFixed(-0.0001, 2), "0.00");
    EXPECT_EQ(FormatDecimalsFixed(9.999, 2), "10.00");
    EXPECT_EQ(FormatDecimalsFixed(1.0 / 3, 40).size(), 32u); // at most 30 decimals
    EXPECT_EQ(FormatDecimalsFixed(INFINITY, 2), "INF");
}

TEST(Escaping, Table) {
    EXPECT_EQ(CutAtControlChar("abc\tdef"), "abc");
    EXPECT_EQ(CutAtControlChar("日本語"), "日本語");
    EXPECT_EQ(QuoteCsvField("a\"b,c"), "\"a\"\"b,c\"");
    EXPECT_EQ(QuoteCsvField(""), "\"\"");
    // Control characters without a short escape become \x and two lower-case hex digits, while
    // multi-byte characters pass through unchanged.
    EXPECT_EQ(EscapeStringLiteral("a\nb\r\t\"\\\x01\x1f日"), "a\\nb\\r\\t\\\"\\\\\\x01\\x1f日");
    // CR and LF are dropped rather than turned into markup; the space after them still becomes a
    // non-breaking one.
    EXPECT_EQ(EscapeHtml("<a href=\"x\">&\r\n b"), "&lt;a&nbsp;href=&quot;x&quot;&gt;&amp;&nbsp;b");
}

// A tab adds one space after an odd count of copied characters and two after an even count.
// Inserted spaces are not counted: in the third case the second tab follows two copied characters,
// a and b, and so adds two spaces although the output is already three wide.
TEST(ExpandTabs, CountsCopiedCharactersOnly) {
    EXPECT_EQ(ExpandTabs("a\tb"), "a b");
    EXPECT_EQ(ExpandTabs("ab\tc"), "ab  c");
    EXPECT_EQ(ExpandTabs("a\tb\tc"), "a b  c");
    EXPECT_EQ(ExpandTabs("a\x01\x02\tb"), "a b");
    EXPECT_EQ(ExpandTabs("【\tb"), "【 b"); // U+3010: low byte below 32, still one character
    EXPECT_EQ(ExpandTabs("\t"), "  ");
}

// The warning depends on a character having been removed, not on the name having changed: an empty
// name becomes _0 and 3d becomes _3d silently. Removal happens even with warnings off. The
// underscore is added after removal, which is why a lone dot also ends as _0. Full-width
// characters and tabs are kept.
TEST(ValidateObjName, RemovesForbiddenCharactersAndWarns) {
    const std::string expectedWarning =
        ".? \\ ; : + - * / % ,  ! = < > && | ^ @ (  )[  ]{  } \" \r"
        "の半角文字は、部品名に使用できません。\r\r名前から使用できない文字を削除しました。";
    FakeDialogHost host;
    InstallDialogHost(&host);
    struct Case {
        const char* in;
        bool warn;
        const char* out;
        bool warned;
    } cases[] = {
        {"a.b c", true, "abc", true},
        {"a.b c", false, "abc", false},
        {"", true, "_0", false},
        {"3d", true, "_3d", false},
        {"(x)", true, "x", true},
        {".", true, "_0", true},
        {".?\"\\;:+-*%/,!=<>&|^@()[]{} 9", true, "_9", true},
        {"部品１　Ａ", true, "部品１　Ａ", false},
        {"a\tb", true, "a\tb", false},
        {"_ok", true, "_ok", false},
    };
    for (const auto& c : cases) {
        host.messages.clear();
        EXPECT_EQ(ValidateObjName(c.in, c.warn), c.out) << c.in;
        // ASSERT rather than EXPECT, because the first message is read next and would not exist if
        // no warning had been shown.
        ASSERT_EQ(host.messages.size(), c.warned ? 1u : 0u) << c.in;
        if (c.warned) {
            EXPECT_EQ(host.messages[0].text, expectedWarning);
            EXPECT_EQ(host.messages[0].caption, "警告");
        }
    }
    InstallDialogHost(nullptr);
}

// Only the last underscore with its trailing digits is cut, after outer blanks are trimmed. Digits
// without an underscore stay, and a result that would be empty becomes a single underscore.
TEST(StripNumberSuffix, Table) {
    const char* cases[][2] = {{"Box_12", "Box"}, {"Box_", "Box"}, {"Box12", "Box12"}, {"12", "12"},
                              {"_7", "_"},       {"  a_1 ", "a"}, {"", "_"},          {"a_b_3", "a_b"}};
    for (auto& c : cases)
        EXPECT_EQ(StripNumberSuffix(c[0]), c[1]) << c[0];
}

TEST(FindGraphKeyword, FindsEveryKeyword) {
    // The round trip also fails if two of these entries match each other, since one text cannot
    // return two indices. The z entry at 95 lies beyond this range and is checked by name.
    for (int i = 0; i < 83; ++i)
        EXPECT_EQ(FindGraphKeyword(GraphKeyword(i)), i) << GraphKeyword(i);
    EXPECT_EQ(FindGraphKeyword("XMax"), 64);
    EXPECT_EQ(FindGraphKeyword("loadfilename"), 38);
    EXPECT_EQ(FindGraphKeyword("LoadFileName"), 38);
    EXPECT_EQ(FindGraphKeyword("loadfilename\t"), -1);
    EXPECT_EQ(FindGraphKeyword("z"), 95);
    EXPECT_EQ(FindGraphKeyword(""), -1);
    EXPECT_EQ(FindGraphKeyword("zz"), -1);
    EXPECT_EQ(FindGraphKeyword("xmaxx"), -1);
    EXPECT_EQ(FindGraphKeyword("ｘｍａｘ"), -1);
}

TEST(StringComparators, ByTextAndByLength) {
    std::vector<std::string> list = {"img10", "img2", "IMG1", "Abc", "abd"};
    EXPECT_LT(CompareStringsByText(list, 3, 4), 0);
    EXPECT_EQ(CompareTextNoCase("ABC", "abc"), 0);
    // The shorter string sorts first, which puts img2 before img10; strings of equal length fall
    // back to text order.
    EXPECT_LT(CompareStringsByLength(list, 1, 0), 0); // img2 before img10
    EXPECT_LT(CompareStringsByLength(list, 2, 1), 0); // IMG1 before img2
    EXPECT_LT(CompareTextByLength("あ", "ab"), 0);    // lengths in characters, not bytes
}

// An HSV word holds the hue in tenths of a degree in the upper 16 bits, then saturation and value
// in one byte each, so 1200 is 120 degrees. The second argument of RgbToHsv is the previous word,
// which supplies whatever the colour itself cannot determine.
TEST(Colors, HsvConversions) {
    EXPECT_EQ(RgbToHsv(0xFF0000, 0), 0x0000FFFFu);
    EXPECT_EQ(RgbToHsv(0x00FF00, 0), (1200u << 16) | 0xFFFF);
    EXPECT_EQ(RgbToHsv(0x0000FF, 0), (2400u << 16) | 0xFFFF);
    EXPECT_EQ(RgbToHsv(0xFF00FF, 0), (3000u << 16) | 0xFFFF);
    EXPECT_EQ(HsvToRgb((600u << 16) | 0xFFFF), 0xFFFF00u);
    EXPECT_EQ(HsvToRgb((2400u << 16) | 0x00FF), 0xFFFFFFu); // saturation 0: grey of the value
    // Worked through: the value 200 gives the largest channels, 0xC8, and the smallest is 200 * (1
    // - 128/255), about 100 or 0x64. A hue of 180 degrees makes red the small one.
    EXPECT_EQ(HsvToRgb((1800u << 16) | (128u << 8) | 200), 0x64C8C8u);
    // Grey keeps the previous hue; black keeps hue and saturation.
    uint32_t prev = (2400u << 16) | (77u << 8) | 50;
    EXPECT_EQ(RgbToHsv(0x808080, prev), (2400u << 16) | 128);
    EXPECT_EQ(RgbToHsv(0x000000, (1200u << 16) | (200u << 8) | 90), (1200u << 16) | (200u << 8));
    // A colour that converts back unchanged keeps its HSV word.
    uint32_t hsv = (1234u << 16) | (180u << 8) | 220;
    EXPECT_EQ(RgbToHsv(HsvToRgb(hsv), hsv), hsv);
    for (uint32_t c : {0x123456u, 0xFEDCBAu, 0x00FF80u, 0x7F7F00u}) {
        uint32_t back = HsvToRgb(RgbToHsv(c, 0));
        for (int shift : {0, 8, 16})
            EXPECT_LE(std::abs(int((back >> shift) & 0xFF) - int((c >> shift) & 0xFF)), 2) << std::hex << c;
    }
}

TEST(Colors, OrdersSystemColoursAndPalette) {
    EXPECT_EQ(SwapRedBlue(0xFF123456), 0x563412u);
    EXPECT_EQ(ColorToRgb(0x000000FF), 0xFF0000u);
    EXPECT_EQ(ColorToRgb(0xFF000005), 0xFFFFFFu); // system window colour
    // The resolver answers with red in the low byte, so its 0x332211 is swapped to 0x112233 like
    // an ordinary colour. Without a resolver, the call above yields white.
    SetSystemColorResolver([](uint32_t) -> uint32_t { return 0x00332211; });
    EXPECT_EQ(ColorToRgb(0xFF000005), 0x112233u);
    SetSystemColorResolver(nullptr);
    struct {
        int index;
        uint32_t colour;
    } palette[] = {{0, 0},          {1, 0xFF0000}, {4, 0x0000FF},  {7, 0xFFFFFF},  {8, 0},
                   {34, 0xFFFFFF},  {9, 0x800000}, {51, 0x000056}, {98, 0xFFFFFF}, {99, 0},
                   {223, 0xFFFFFF}, {224, 0},      {255, 0xF8F8F8}};
    for (auto& p : palette)
        EXPECT_EQ(PaletteColor256(p.index), p.colour) << p.index;
    EXPECT_EQ(ColorCBoxItemIndex(0x0000FF), 4);
    EXPECT_EQ(ColorCBoxItemIndex(0xFF0000), 1);
    EXPECT_EQ(ColorCBoxItemIndex(0xFFFFFF), 7);
    EXPECT_EQ(ColorCBoxItemIndex(0x808080), 8);
}

TEST(Geometry, GuardedMathAndCornerArcs) {
    EXPECT_EQ(SafeAtan2(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(SafeAtan2(1, 0), M_PI / 2);
    EXPECT_EQ(SafeSqrt(-1), 0.0);
    EXPECT_EQ(SafeHypot(3, 4), 5.0);
    EXPECT_NEAR(FastSqrt(100), 10.0, 1e-4);
    EXPECT_NEAR(FastSqrt(0.25), 0.0, 1e-9); // table entry trunc(x)
    EXPECT_EQ(FastSqrt(40000), 200.0);
    double v[] = {3, -1, 7, 2};
    EXPECT_EQ(MaxOfDoubles(v, 4), 7);
    EXPECT_EQ(MinOfDoubles(v, 4), -1);
    double cx = 0, cy = 0;
    // The centre is where the perpendiculars through the midpoints of both legs meet: x = 5 from
    // the first leg and y = 5 from the second. The return value is true only for a left turn with
    // y pointing up; a right turn still sets the centre.
    EXPECT_TRUE(CornerArcCenter(0, 0, 10, 0, 10, 10, cx, cy));
    EXPECT_NEAR(cx, 5, 1e-12);
    EXPECT_NEAR(cy, 5, 1e-12);
    EXPECT_FALSE(CornerArcCenter(0, 0, 10, 0, 10, -10, cx, cy)); // turns right
    EXPECT_NEAR(cx, 5, 1e-12);
    EXPECT_NEAR(cy, -5, 1e-12);
    EXPECT_FALSE(CornerArcCenter(3, 3, 3, 3, 9, 3, cx, cy)); // P0 = P1: centre M2
    EXPECT_EQ(cx, 6);
    EXPECT_FALSE(CornerArcCenter(0, 0, 4, 0, 4, 0, cx, cy)); // P1 = P2: centre M1
    EXPECT_EQ(cx, 2);
    TDPoint pts[] = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_TRUE(CornerArcCenterAt(pts, 3, 1, cx, cy));
    // The first and last points lack a neighbour on one side, so they have no corner and the
    // result is false.
    EXPECT_FALSE(CornerArcCenterAt(pts, 3, 2, cx, cy));
    EXPECT_FALSE(CornerArcCenterAt(pts, 3, 0, cx, cy));
    // The margin differs by side: 24 units left of the rectangle still counts as near, whereas 24
    // units past the right edge (34 against 10) does not. Below, 33 is 23 past the edge and is
    // accepted.
    EXPECT_TRUE(PointNearRect(0, 0, 10, 10, -24, 33));
    EXPECT_FALSE(PointNearRect(0, 0, 10, 10, 34, 0));
    TIntPair a{1, 2}, b{3, 4};
    SwapIntPairs(a, b);
    EXPECT_EQ(a.X, 3);
    EXPECT_EQ(b.Y, 2);
}

} // namespace
