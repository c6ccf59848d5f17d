// Tokenizer and language tables: script texts to token lists.
#include <gtest/gtest.h>

#include "script/Prog.h"

namespace {

// "text:kind" for every token, joined by blanks.
std::string Show(const TTokenList& t) {
    std::string s;
    for (const TToken& k : t) {
        // No blank comes before the first token, so an empty list gives an empty text, as the
        // empty cases below expect.
        if (!s.empty()) s += ' ';
        // The kind is shown as its number, so renumbering the token kinds breaks the expected
        // texts in the tables below.
        s += k.Text + ":" + std::to_string(k.Kind());
    }
    return s;
}

// All tests share the one object that ProgF returns, so its messages are cleared before each text.
// ErrorFlag is left as it is; a test that checks it has to reset it first.
std::string Tok(const std::string& text) {
    TProgF& p = ProgF();
    p.Messages.clear();
    TTokenList t;
    p.Tokenize(nullptr, text, t);
    return Show(t);
}

}  // namespace

TEST(TokenTable, LookupIgnoresCaseAndFindsOverloads) {
    TProgF& p = ProgF();
    const TokenDef* a = p.TokenTable.Lookup("sin");
    const TokenDef* b = p.TokenTable.Lookup("SIN");
    ASSERT_NE(a, nullptr);
    // Comparing the pointers shows that both spellings reach the same row, not two equal ones.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Opcode, 98);
    // The number of arguments picks between rows of the same name: Rand with one argument is
    // opcode 96, without arguments 97.
    EXPECT_EQ(p.TokenTable.LookupArgs("rand", 1)->Opcode, 96);
    EXPECT_EQ(p.TokenTable.LookupArgs("Rand", 0)->Opcode, 97);
    EXPECT_EQ(p.TokenTable.LookupArgs("@set", 3)->Opcode, 57);
    EXPECT_EQ(p.TokenTable.LookupAll("@Run").size(), 3u);
    EXPECT_EQ(p.TokenTable.LookupAll("+").size(), 2u);
    EXPECT_EQ(p.TokenTable.LookupArgs("Sum", 1), p.SumDef);
    EXPECT_EQ(p.SumDef->Opcode, 18);
    // Sorted indices match the row positions.
    for (int i = 0; i < p.TokenTable.Count(); ++i) EXPECT_EQ(p.TokenTable[i].Def->SortedIndex, i);
    EXPECT_EQ(p.RangeColonDef->Kind, tkRangeColon);
    EXPECT_EQ(p.RangeColonDef->Opcode, 122);
    EXPECT_EQ(p.TokenTable.Lookup("+=")->Opcode, 116);
    EXPECT_EQ(p.TokenTable.Lookup("=%=")->Opcode, 65);
    EXPECT_EQ(p.TokenTable.Lookup("..")->Kind, tkTypeString);
}

TEST(SysVarTable, CodesAndNames) {
    TProgF& p = ProgF();
    EXPECT_EQ(p.SysVarTable.Count(), 44);
    // Code 0 stands for a name that was not found, so the round trip at the end starts at 1.
    EXPECT_EQ(p.GetSysVarCode("@X"), 2);
    EXPECT_EQ(p.GetSysVarCode("@x"), 2);
    EXPECT_EQ(p.GetSysVarCode("@error"), 43);
    EXPECT_EQ(p.GetSysVarCode("@ERROR"), 43);
    EXPECT_EQ(p.GetSysVarName(43), "@error");
    EXPECT_EQ(p.GetSysVarName(13), "@n");
    EXPECT_EQ(p.GetSysVarName(14), "@d");
    EXPECT_EQ(p.GetSysVarName(12), "@");
    EXPECT_EQ(p.GetSysVarName(99), "");
    // FindSysVarCode takes the name without its leading @. The flag widens the search: "set" is
    // found only when it is true, while "simtime" is found without it.
    EXPECT_EQ(p.FindSysVarCode("set", false), 0);
    EXPECT_EQ(p.FindSysVarCode("set", true), 33);
    EXPECT_EQ(p.FindSysVarCode("simtime", false), 27);
    EXPECT_EQ(p.FindSysVarCode("nosuch", true), 0);
    EXPECT_EQ(p.FindSysVarCode("", false), 12);
    for (int c = 1; c <= 43; ++c) EXPECT_EQ(p.GetSysVarCode(p.GetSysVarName(c)), c) << c;
}

TEST(Tokenize, OperatorsAndContext) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // A token's kind depends on its neighbours. A minus is 27 after an operator, as in x=-1, but
    // 33 after a value or a closing bracket. Names turn into calls only before an opening
    // parenthesis, so Sin x gives kind 2 and Sin(x) kind 5. In 0x1e+5 the e is a hexadecimal
    // digit, so the plus stands alone, while 2.5E+3 is one number. Integers above 2147483647
    // become kind 11, and since the sign is a separate token, this also happens to the digits of
    // -2147483648.
    const Case cases[] = {
        {"x=-1", "x:2 =:24 -:27 1:10"},
        {"x==1", "x:2 ==:42 1:10"},
        {"a=+=b", "a:2 =+=:25 b:2"},
        {"a<<=2", "a:2 <<=:25 2:10"},
        {"a>>=2;", "a:2 >>=:25 2:10 ;:17"},
        {"a#=b", "a:2 #=:24 b:2"},
        {"a = b - -c", "a:2 =:24 b:2 -:33 -:27 c:2"},
        {"(a)-1", "(:18 a:2 ):19 -:33 1:10"},
        {"a[1]+1", "a:2 [:20 1:10 ]:21 +:31 1:10"},
        {"!!a && b || c != d", "!!:32 a:2 &&:37 b:2 ||:38 c:2 !=:43 d:2"},
        {"1e-5", "1e-5:11"},
        {"2.5E+3", "2.5E+3:11"},
        {"0x1e+5", "0x1e:10 +:31 5:10"},
        {"0x10", "0x10:10"},
        {"3000000000", "3000000000:11"},
        {"2147483647", "2147483647:10"},
        {"-2147483648", "-:27 2147483648:11"},
        {"1.5", "1.5:11"},
        {"a\tb", "a\tb:2"},
        {"a\r\nb", "a\r\nb:2"},
        {"a b", "a:2 b:2"},
        {"a;b", "a:2 ;:17 b:2"},
        {"/* a /* b */ c */ x", "x:2"},
        {"x // comment\ny", "x:2 y:2"},
        {"Sin x", "Sin:2 x:2"},
        {"Sin(x)", "Sin:5 (:18 x:2 ):19"},
        {"sin (x)", "sin:5 (:18 x:2 ):19"},
        {"f(x)", "f:4 (:18 x:2 ):19"},
        {"@Set(1,2)", "@Set:6 (:18 1:10 ,:50 2:10 ):19"},
        {"@Set;", "@Set:2 ;:17"},
        {"@@Set(1,2)", "@@Set:6 (:18 1:10 ,:50 2:10 ):19"},
        {"@panel@Set(1,2)", "@panel@Set:6 (:18 1:10 ,:50 2:10 ):19"},
        {"panel@Set(1,2)", "panel@Set:6 (:18 1:10 ,:50 2:10 ):19"},
        {"Rand[2]", "Rand:2 [:20 2:10 ]:21"},
        {"int a", "int:13 a:2"},
        {".d b", ".d:14 b:2"},
        {".. c", "..:15 c:2"},
        {"if (a) { b } else { c }", "if:51 (:18 a:2 ):19 {:22 b:2 }:23 else:53 {:22 c:2 }:23"},
        {"", ""},
        {"   \r\n\t ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Tok(c.text), c.expect) << c.text;
}

TEST(Tokenize, ConditionalAndRangeColons) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // A colon is a range (49) only directly inside square brackets and when no open ? is waiting
    // for it; otherwise it is 54. In a[c ? 1 : 2 : 3] the first colon completes the ? and the
    // second is the range. Parentheses inside the brackets hide them, so a[(1:2)] gives 54. A
    // range with a missing side gets an empty token of kind 12 there, so a[:] has one on both
    // sides.
    const Case cases[] = {
        {"c ? a : b", "c:2 ?:52 a:2 ::54 b:2"},
        {"a[1:2]", "a:2 [:20 1:10 ::49 2:10 ]:21"},
        {"a[:2]", "a:2 [:20 :12 ::49 2:10 ]:21"},
        {"a[1:]", "a:2 [:20 1:10 ::49 :12 ]:21"},
        {"a[:]", "a:2 [:20 :12 ::49 :12 ]:21"},
        {"a[c ? 1 : 2]", "a:2 [:20 c:2 ?:52 1:10 ::54 2:10 ]:21"},
        {"a[c ? 1 : 2 : 3]", "a:2 [:20 c:2 ?:52 1:10 ::54 2:10 ::49 3:10 ]:21"},
        {"x = (1 : 2)", "x:2 =:24 (:18 1:10 ::54 2:10 ):19"},
        {"x = 1 : 2", "x:2 =:24 1:10 ::54 2:10"},
        {"a[(1:2)]", "a:2 [:20 (:18 1:10 ::54 2:10 ):19 ]:21"},
        {"a[-1:#b]", "a:2 [:20 -:27 1:10 ::49 #:48 b:2 ]:21"},
        {"a ???b : c", "a:2 ?:52 ??:30 b:2 ::54 c:2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tok(c.text), c.expect) << c.text;
}

TEST(Tokenize, StringConstants) {
    TProgF& p = ProgF();
    TTokenList t;
    p.Messages.clear();
    p.Tokenize(nullptr, "s = \"ab\\x41\" + \"a\\qb\" + \"\\n\\r\\t\\\"\\\\\" + \" x \"", t);
    // Two tokens for s and =, four strings and three plus signs, which puts the strings at the
    // even indices from 2 to 8.
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[2].Text, "abA");
    EXPECT_EQ(t[2].Kind(), tkStringConst);
    // An unknown escape loses its backslash and keeps the letter.
    EXPECT_EQ(t[4].Text, "aqb");
    EXPECT_EQ(t[6].Text, "\n\r\t\"\\");
    EXPECT_EQ(t[8].Text, " x ");
    EXPECT_EQ(t[3].Kind(), tkBinaryPlus);
    EXPECT_TRUE(p.Messages.empty());

    // "\x" with a bad hexadecimal value adds nothing; a string stands for a keyword never.
    p.Tokenize(nullptr, "\"a\\xZZb\" \"if\"", t);
    // The list still held nine tokens, so a count of 2 also shows that Tokenize replaces its
    // contents.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Text, "ab");
    EXPECT_EQ(t[1].Text, "if");
    EXPECT_EQ(t[1].Kind(), tkStringConst);

    // Japanese text passes through.
    p.Tokenize(nullptr, "t = \"日本語\";", t);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].Text, "日本語");

    // Unclosed string: reported at the string token.
    p.Messages.clear();
    // The flag is kept between calls, so it must be 0 here for the last check to mean anything.
    p.ErrorFlag = 0;
    p.Tokenize(nullptr, "a = \"abc", t);
    ASSERT_EQ(p.Messages.size(), 1u);
    EXPECT_EQ(p.Messages[0].Message, "文字列が\"で閉じていません。");
    // Counted from 0: a, = and then the string.
    EXPECT_EQ(p.Messages[0].TokenIndex, 2);
    EXPECT_TRUE(p.Messages[0].RecScript);  // a given text reports as a recording-script message
    EXPECT_EQ(p.ErrorFlag, 1);
}

TEST(Tokenize, PositionsAndLength) {
    TProgF& p = ProgF();
    TTokenList t;
    EXPECT_EQ(p.Tokenize(nullptr, "", t), 0);
    EXPECT_EQ(p.Tokenize(nullptr, "  \n ", t), 0);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(p.Tokenize(nullptr, "ab = 1;\n  日本 = 2", t), 19);
    ASSERT_EQ(t.size(), 7u);
    // Positions count from 1, and the blank after ab puts the = at 4.
    EXPECT_EQ(t[0].Pos, 1);
    EXPECT_EQ(t[1].Pos, 4);
    EXPECT_EQ(t[2].Pos, 6);
    EXPECT_EQ(t[3].Pos, 7);
    // The semicolon is character 7, the line break 8 and the two blanks 9 and 10.
    EXPECT_EQ(t[4].Pos, 11);  // characters, not bytes
    // The two Japanese characters take 11 and 12 and a blank 13. Counted in UTF-8 bytes, this
    // would be 18.
    EXPECT_EQ(t[5].Pos, 14);
}

TEST(Tokenize, HostileInputStaysInBounds) {
    TProgF& p = ProgF();
    TTokenList t;
    // Mostly texts that break off inside a string, escape, comment, exponent or bracket, along
    // with stray colons and bytes that are not valid UTF-8.
    const char* texts[] = {"\"", "\"\\", "\"\\x", "\"\\x4", "/*", "/* /* */", "//", "1e", "1e+",
                           "a[", "]:", ":", "???", "@", "@@", "\xff\xfe\x80", "a\x01b", "[[[:::]]]"};
    for (const char* s : texts) p.Tokenize(nullptr, s, t);
    // No tokens are compared. The test fails only if a call crashes or does not return, so reads
    // past the end show up best under a memory checker.
    SUCCEED();
}
