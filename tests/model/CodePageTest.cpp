// The code pages of font character sets, which the RTF engine and the metafile player share:
// the bytes of each set read as the characters their writers meant.
#include <gtest/gtest.h>

#include <string>

#include "model/CodePage.h"

namespace {

struct TCharsetCase {
    const char* Name;
    int Charset;
    std::string Bytes;
    std::u16string Text;
};

std::u16string Read(int charset, const std::string& bytes, int defaultCodePage = 932) {
    std::u16string out;
    AppendCodePageBytes(TextCodePage(charset, defaultCodePage), bytes, out);
    return out;
}

} // namespace

TEST(CodePage, EachCharacterSetReadsInItsOwnCodePage) {
    const TCharsetCase cases[] = {
        // The Western set is Windows-1252, not Latin-1: quotes, dashes and the euro sign.
        {"western", 0, "\x93Q\x94 \x96 5 \x80", u"\u201CQ\u201D \u2013 5 \u20AC"},
        {"japanese", 128, "\x93\xFA\x96\x7B", u"日本"},
        {"default set reads the default code page", 1, "\x93\xFA\x96\x7B", u"日本"},
        {"OEM set reads the default code page", 255, "\x82\xA0", u"あ"},
        {"simplified chinese", 134, "\xD6\xD0\xCE\xC4", u"中文"},
        {"traditional chinese", 136, "\xA4\xA4\xA4\xE5", u"中文"},
        {"korean", 129, "\xC7\xD1\xB1\xDB", u"한글"},
        {"cyrillic", 204, "\xCF\xF0\xE8", u"При"},
        {"greek", 161, "\xE1\xE2", u"αβ"},
        {"central european", 238, "\x8A\x9A", u"Šš"},
        {"symbol fonts keep their bytes", 2, "\xB7", u"\u00B7"},
        {"ascii in a double-byte set", 134, "abc", u"abc"},
    };
    for (const TCharsetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Read(c.Charset, c.Bytes), c.Text);
    }
    // The default set follows the caller's default code page.
    EXPECT_EQ(Read(1, "\x93", 1252), u"\u201C");
}

TEST(CodePage, BytesThatDoNotDecodeBecomeReplacementCharacters) {
    // A lead byte cut off at the end, and a pair with no character, in CP932 and through iconv.
    EXPECT_EQ(Read(128, "a\x82"), u"a\uFFFD");
    EXPECT_EQ(Read(128, "\x85\x40" "b"), u"\uFFFDb");
    EXPECT_EQ(Read(134, "x\xFF" "y"), u"x\uFFFDy");
}

TEST(CodePage, Cp932EncodesWhatItDecodes) {
    for (char16_t c : std::u16string(u"Aあ日ｱ①")) {
        uint8_t b[2];
        const int n = Cp932Encode(c, b);
        ASSERT_GT(n, 0) << int(c);
        std::u16string back;
        AppendCodePageBytes(932, std::string(reinterpret_cast<const char*>(b), size_t(n)), back);
        EXPECT_EQ(back, std::u16string(1, c));
    }
    uint8_t b[2];
    EXPECT_EQ(Cp932Encode(u'\u20AC', b), 0);
}
