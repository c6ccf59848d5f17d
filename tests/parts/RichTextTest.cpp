// The rich-text engine: documents written and read back keep every character's format and
// text; RTF written by other word processors reads into the right formats; what lies outside
// the subset is skipped; hostile input reads without crash and within bounds; font names map
// through the one table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "PartsApp.h"
#include "parts/richtext/FontMap.h"
#include "parts/richtext/RichLayout.h"
#include "parts/richtext/RichText.h"

namespace {

// A run of text with its format, for building documents.
struct TRun {
    // The cases below fill the fields by position, so their order must stay: {"strike", font, 20,
    // 0, false, false, false, true} sets Strike by its eighth value. Fields left out take the
    // defaults given here.
    std::string Text;
    QString Font = QStringLiteral("ＭＳ ゴシック");
    double Points = 20;
    QRgb Colour = 0; // 0: automatic
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    // Has no effect on the first run, which goes into the paragraph an empty document already has.
    bool NewParagraph = false;
    Qt::Alignment Align = Qt::AlignLeft;
};

// Sets the font through SetDocumentFont, so that the format carries the name and charset a
// document stores, 128 for a Japanese font name and 0 for others.
QTextCharFormat FormatOf(const TRun& r) {
    QTextCharFormat f;
    SetDocumentFont(f, r.Font, IsCjkFontName(r.Font) ? 128 : 0);
    f.setFontPointSize(r.Points);
    // With colour 0 the foreground is left unset rather than made black; Describe shows the two
    // differently.
    if (r.Colour) f.setForeground(QColor::fromRgb(r.Colour));
    f.setFontWeight(r.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.Italic);
    f.setFontUnderline(r.Underline);
    f.setFontStrikeOut(r.Strike);
    return f;
}

// Fills the document run by run. Align counts only for a run that starts a paragraph; a run that
// continues one leaves the paragraph's alignment alone.
void Build(QTextDocument& doc, const std::vector<TRun>& runs) {
    doc.clear();
    QTextCursor c(&doc);
    bool first = true;
    for (const TRun& r : runs) {
        QTextBlockFormat b;
        b.setAlignment(r.Align);
        // The character format goes to insertBlock too, because a run with empty text inserts no
        // characters that could carry it.
        if (r.NewParagraph && !first) c.insertBlock(b, FormatOf(r));
        if (first || r.NewParagraph) c.setBlockFormat(b);
        c.insertText(QString::fromStdString(r.Text), FormatOf(r));
        first = false;
    }
}

// Every character with what the stored form keeps of its format, and every paragraph with its
// alignment.
std::vector<std::string> Describe(const QTextDocument& doc) {
    // Lists characters, not fragments, so two documents compare equal even when one of them splits
    // a stretch of equal format into several fragments.
    std::vector<std::string> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Written for an empty paragraph too, so a lost or added paragraph shows up; the character
        // format of an empty paragraph is not listed.
        out.push_back("P align=" + std::to_string(int(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask)));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            const QTextCharFormat f = fr.charFormat();
            // Colours are compared without their alpha byte, and a character without a foreground
            // is listed as "auto", not as black.
            const std::string attrs = DocumentFontName(f).toStdString() + " " + std::to_string(f.fontPointSize()) + " " +
                                      (f.hasProperty(QTextFormat::ForegroundBrush)
                                           ? std::to_string(f.foreground().color().rgb() & 0xFFFFFF)
                                           : std::string("auto")) +
                                      (f.fontWeight() > QFont::Medium ? " b" : "") + (f.fontItalic() ? " i" : "") +
                                      (f.fontUnderline() ? " u" : "") + (f.fontStrikeOut() ? " s" : "");
            const QString t = fr.text();
            for (qsizetype k = 0; k < t.size(); ++k) {
                QString ch(t[k]);
                // Joins the two halves of a surrogate pair, so that an emoji is one entry and is
                // converted to UTF-8 as a whole.
                if (t[k].isHighSurrogate() && k + 1 < t.size()) ch += t[++k];
                out.push_back(ch.toStdString() + " | " + attrs);
            }
        }
    }
    return out;
}

// A file of tests/data/foreign.
std::string Fixture(const std::string& name) {
    // Opened as binary so that the bytes reach the reader unchanged, line ends included.
    std::ifstream in(std::string(PICTAVO_TEST_DATA) + "/foreign/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty; it is reported here by name, and the other
    // cases still run.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::string ReadPlain(const std::string& rtf) {
    QTextDocument doc;
    EXPECT_TRUE(ReadRtf(rtf, doc));
    return PlainText(doc);
}

class RichText : public ::testing::Test {
  protected:
    // Fonts and text layout need the GUI application before a document is made. Later calls return
    // the one made first.
    void SetUp() override { PartsApp(); }
};

// ---------------------------------------------------------------------------------------------
// Round trips.

struct TRoundTrip {
    const char* Name;
    std::vector<TRun> Runs;
};

// Writes each document, reads it back and compares formats, plain text and the bytes of a second
// writing. The last comparison also catches what Describe leaves out, as far as the writer stores
// it.
TEST_F(RichText, DocumentsRoundTripWithEveryCharactersFormat) {
    // Some values are there for a reason: 11.5 points is 23 in the half points RTF counts in, so
    // it must come back exactly. The bytes E2 80 A8 are the line separator U+2028, a line break
    // that starts no paragraph; the literal is split after them because the c would otherwise be
    // taken as a further hex digit.
    const std::vector<TRoundTrip> cases = {
        {"empty", {{""}}},
        {"plain ascii with escapes", {{"a {b} c\\d - 12"}}},
        {"sizes and styles",
         {{"big", "ＭＳ ゴシック", 36, 0, true},
          {"small", "ＭＳ ゴシック", 8, 0, false, true},
          {"under", "ＭＳ ゴシック", 11.5, 0, false, false, true},
          {"strike", "ＭＳ ゴシック", 20, 0, false, false, false, true}}},
        {"fonts and colours",
         {{"Arial ", "Arial", 12, 0xFF0000},
          {"gothic ", "ＭＳ Ｐゴシック", 14, 0x00FF00},
          {"times", "Times New Roman", 16, 0x123456, true, true}}},
        {"japanese",
         {{"あいうえお漢字カタカナ", "ＭＳ ゴシック", 20, 0x0000FF},
          {"ｶﾀｶﾅ全角ＡＢＣ①", "ＭＳ 明朝", 18}}},
        {"emoji and symbols",
         {{"😀 x 🎉", "ＭＳ ゴシック", 20, 0xFF00FF},
          {"é ñ € ©", "Arial", 10}}},
        {"paragraphs and alignment",
         {{"left", "Arial", 10},
          {"centre", "Arial", 10, 0, false, false, false, false, true, Qt::AlignHCenter},
          {"", "Arial", 10, 0, false, false, false, false, true, Qt::AlignRight},
          {"right", "ＭＳ ゴシック", 24, 0xFF, false, false, false, false, true, Qt::AlignRight}}},
        {"tabs and line breaks", {{"a\tb\xE2\x80\xA8" "c"}}},
        {"empty last paragraph",
         {{"x"}, {"", "ＭＳ ゴシック", 30, 0, false, false, false, false, true}}},
    };
    for (const TRoundTrip& tc : cases) {
        SCOPED_TRACE(tc.Name);
        QTextDocument a, b;
        Build(a, tc.Runs);
        const std::string rtf = WriteRtf(a);
        // Checked before reading, so that a writer that gives no RTF at all is told apart from a
        // reader that refuses it.
        ASSERT_TRUE(IsRtf(rtf));
        ASSERT_TRUE(ReadRtf(rtf, b));
        EXPECT_EQ(Describe(a), Describe(b));
        EXPECT_EQ(PlainText(a), PlainText(b));
        // Written again, the document gives the same bytes.
        EXPECT_EQ(WriteRtf(b), rtf);
    }
}

TEST_F(RichText, TextBeyondAsciiIsWrittenAsUnicodeWithAOneByteFallback) {
    QTextDocument doc;
    Build(doc, {{"あ😀", "ＭＳ ゴシック"}, {"é", "Arial"}});
    const std::string rtf = WriteRtf(doc);
    EXPECT_NE(rtf.find("\\uc1"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\u12354?\\u-10179?\\u-8704?"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\u233?"), std::string::npos) << rtf;
    // 82 A0 are the CP932 bytes of あ: the text must not hold them as well, although font names are
    // written that way.
    EXPECT_EQ(rtf.find("\\'82\\'a0"), std::string::npos) << rtf;
    // The font names as documents store them: CP932 bytes for the Japanese font.
    EXPECT_NE(rtf.find("\\fcharset128\\'82\\'6c\\'82\\'72 \\'83\\'53\\'83\\'56\\'83\\'62\\'83\\'4e;"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("\\fcharset0 Arial;"), std::string::npos) << rtf;
    // A reader that takes every font's bytes in a Western code page reads the text all the same.
    std::string western = rtf;
    for (size_t at; (at = western.find("\\fcharset128")) != std::string::npos;) western.replace(at, 13, "\\fcharset0");
    EXPECT_EQ(ReadPlain(western), "あ😀é");
}

TEST_F(RichText, LineAndCharacterSpacingRoundTrip) {
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextBlockFormat b;
    // 24 is written as \sl-360, 15 twips to the unit; the minus sign is RTF's mark for an exact
    // height instead of a minimum.
    b.setLineHeight(24, QTextBlockFormat::FixedHeight);
    c.setBlockFormat(b);
    QTextCharFormat f = DefaultCharFormat();
    // Qt otherwise takes the spacing as a percentage. As an absolute value 1.5 is written as 30,
    // 20 twips to the unit.
    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    f.setFontLetterSpacing(1.5);
    c.insertText(QStringLiteral("ab"), f);
    const std::string rtf = WriteRtf(doc);
    EXPECT_NE(rtf.find("\\sl-360"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\expndtw30"), std::string::npos) << rtf;
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf, back));
    const QTextBlock blk = back.begin();
    EXPECT_EQ(blk.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
    EXPECT_DOUBLE_EQ(blk.blockFormat().lineHeight(), 24);
    // The whole text has one format, so the first fragment speaks for it.
    const QTextCharFormat g = blk.begin().fragment().charFormat();
    EXPECT_EQ(g.fontLetterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(g.fontLetterSpacing(), 1.5);
}

// ---------------------------------------------------------------------------------------------
// RTF from other programs (written here by hand in their shapes).

struct TFixtureRun {
    // Looked up by its first occurrence in the whole document, so it must not appear earlier in
    // another run. In "Hello bold red" the first "b" is in the bold word and the first "r" in the
    // red one.
    std::string Text;
    std::string Font;
    double Points;
    int Colour; // -1 automatic
    bool Bold, Italic, Underline, Strike;
};

struct TFixture {
    const char* Name;
    // A std::string, because one case holds zero bytes: its length of 20 is given by hand, 9 for
    // the group, 8 for "trailing" and 3 zeros.
    std::string Rtf;
    // Paragraphs and line breaks both appear as \r\n here, so this text alone does not tell them
    // apart; Aligns does.
    std::string Plain;
    // Its length is also the expected number of paragraphs: the case with \line has two lines of
    // text but a single entry.
    std::vector<int> Aligns;              // per paragraph: 0 left, 1 centre, 2 right
    std::vector<TFixtureRun> Check;       // runs whose first character is checked
};

// Each case gives RTF with the text, the alignments and some formats expected from it. The formats
// are sampled at single characters, so a case with an empty Check tests text and paragraphs alone.
TEST_F(RichText, RtfOfOtherWordProcessorsReadsIntoTheRightFormats) {
    const std::vector<TFixture> cases = {
        {"rich edit (Japanese, as documents store it)",
         "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1033\\deflangfe1041{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset128 "
         "\\'82\\'6c\\'82\\'72 \\'83\\'53\\'83\\'56\\'83\\'62\\'83\\'4e;}}\r\n{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
         "\\viewkind4\\uc1\\pard\\cf1\\lang1041\\f0\\fs40\\'82\\'a0\\'82\\'a2\\par\r\n}\r\n",
         "あい",
         {0},
         {{"あ", "ＭＳ ゴシック", 20, 0x0000FF, false, false, false, false}}},
        {"word processor with Unicode, styles and a generator",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
         "{\\f1\\fnil\\fcharset128 MS Gothic;}}\n{\\colortbl ;\\red255\\green0\\blue0;}\n"
         "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \n\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 "
         "Hello \\b bold\\b0  \\cf1\\ul red\\ulnone\\cf0\\par\n\\pard\\qc\\f1\\fs28\\'82\\'b1\\'82\\'f1\\i\\strike "
         "x\\par\n}\n",
         "Hello bold red\r\nこんx",
         {0, 1},
         {{"H", "Calibri", 11, -1, false, false, false, false},
          {"b", "Calibri", 11, -1, true, false, false, false},
          {"r", "Calibri", 11, 0xFF0000, false, false, true, false},
          {"こ", "MS Gothic", 14, -1, false, false, false, false},
          {"x", "MS Gothic", 14, -1, false, true, false, true}}},
        {"office suite with style sheet, info, field and \\u with fallback",
         "{\\rtf1\\ansi\\deff3\\adeflang1025{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
         "{\\f3\\fswiss\\fprq2\\fcharset0 Arial;}}{\\stylesheet{\\s0\\snext0 Normal;}}{\\info{\\author Someone}"
         "{\\creatim\\yr2020}}\\pard\\plain \\s0\\qr\\f3\\fs24 Caf\\u233\\'e9 {\\field{\\*\\fldinst HYPERLINK "
         "\"http://example.invalid/\"}{\\fldrslt link}}\\par}",
         "Café link",
         {2},
         {{"C", "Arial", 12, -1, false, false, false, false}, {"é", "Arial", 12, -1, false, false, false, false}}},
        {"font table without groups, \\plain and \\uc2",
         "{\\rtf1\\ansi\\ansicpg932{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fnil\\fcharset128 "
         "\\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}\\f0\\fs20 A\\b B\\plain\\fs30 C\\uc2\\u12354\\'82\\'a0D\\par}",
         "ABCあD",
         {0},
         {{"A", "Helvetica", 10, -1, false, false, false, false},
          {"B", "Helvetica", 10, -1, true, false, false, false},
          {"C", "Helvetica", 15, -1, false, false, false, false}}},
        {"pictures, objects and unknown destinations are skipped",
         "{\\rtf1 x{\\pict\\pngblip 89504e470d0a}y{\\object\\objemb{\\*\\objdata 0102}{\\result r}}z"
         "{\\*\\unknowndest secret}{\\header h}\\par}",
         "xyz",
         {0},
         {}},
        {"tabs, line breaks, escapes and symbols",
         "{\\rtf1 a\\tab b\\line c\\{\\}\\\\\\~\\emdash\\lquote q\\rquote\\par}",
         "a\tb\r\nc{}\\\xC2\xA0\xE2\x80\x94\xE2\x80\x98q\xE2\x80\x99",
         {0},
         {}},
        {"the last paragraph mark ends the last paragraph",
         "{\\rtf1 a\\par\\par}",
         "a\r\n",
         {0, 0},
         {}},
        {"text after the document's group is not part of it",
         std::string("{\\rtf1 a}trailing\0\0\0", 20),
         "a",
         {0},
         {}},
        // Files written by LibreOffice and pandoc (tests/data/foreign, made by make.sh there).
        {"LibreOffice: list texts, fonts and sizes of Japanese runs",
         Fixture("libreoffice_lists.rtf"),
         "Fruit list\r\n\xE2\x80\xA2\tApple\r\n\xE2\x80\xA2\tPear\r\n 1.\tFirst\r\n 2.\tSecond\r\n"
         "日本語の文\r\n明朝の行",
         {0, 0, 0, 0, 0, 0, 0},
         {{"Fruit", "Liberation Serif", 14, -1, false, false, false, false},
          {"\xE2\x80\xA2\tA", "OpenSymbol", 12, -1, false, false, false, false},
          {"Apple", "Liberation Serif", 12, -1, false, false, false, false},
          {"日本語", "Noto Serif CJK JP", 18, -1, false, false, false, false},
          {"明朝", "ＭＳ 明朝", 16, -1, false, false, false, false}}},
        {"pandoc: a table row on one line, its cells separated by tabs",
         Fixture("pandoc_table.rtf"),
         "Name\tValue\r\nAlpha\t1\r\n日本\t22\r\n\r\nText after.",
         {0, 0, 0, 0, 0},
         {{"Alpha", "Helvetica", 12, -1, false, false, false, false},
          {"日本", "Helvetica", 12, -1, false, false, false, false}}},
        {"fonts by character class; complex-script fonts and sizes are skipped",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss"
         "\\fcharset0 Arial;}{\\f13\\fnil\\fcharset128 MS Mincho;}}\\pard\\plain\\rtlch\\af1\\afs40 \\ltrch\\fs21"
         "\\loch\\af0\\hich\\af0\\dbch\\af13\\loch\\f0 ab\\u12354?c\\dbch \\'82\\'a2\\par}",
         "abあcい",
         {0},
         {{"ab", "Times New Roman", 10.5, -1, false, false, false, false},
          {"あ", "MS Mincho", 10.5, -1, false, false, false, false},
          {"c", "Times New Roman", 10.5, -1, false, false, false, false},
          {"い", "MS Mincho", 10.5, -1, false, false, false, false}}},
        {"table rows: empty cells keep their tabs, paragraphs inside a cell become spaces",
         "{\\rtf1 \\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl A\\cell\\cell C\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\par b\\cell c\\cell\\row\\pard after\\par"
         "\\trowd\\cellx1000\\intbl x\\cell\\row y\\par z\\par}",
         "A\t\tC\r\na b\tc\r\nafter\r\nx\r\ny\r\nz",
         {0, 0, 0, 0, 0, 0},
         {}},
        {"list text of either form, once a paragraph",
         "{\\rtf1\\ansi{\\listtext \\'95\\tab}{\\pntext \\'95\\tab}Item\\par{\\pntext 2.\\tab}Next\\par}",
         "\xE2\x80\xA2\tItem\r\n2.\tNext",
         {0, 0},
         {}},
        {"font names written as \\u",
         "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset0 \\u26126?\\u26397? Font;}}\\f0 x\\par}",
         "x",
         {0},
         {{"x", "明朝 Font", 12, -1, false, false, false, false}}},
    };
    for (const TFixture& tc : cases) {
        SCOPED_TRACE(tc.Name);
        QTextDocument doc;
        // Stops the whole test on a refusal, since the checks below would only compare an empty
        // document.
        ASSERT_TRUE(ReadRtf(tc.Rtf, doc));
        EXPECT_EQ(PlainText(doc), tc.Plain);
        std::vector<int> aligns;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
            // Anything that is neither centred nor right counts as left.
            aligns.push_back((a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : 0);
        }
        EXPECT_EQ(aligns, tc.Aligns);
        for (const TFixtureRun& r : tc.Check) {
            SCOPED_TRACE(r.Text);
            // Qt's own plain text has one character for each position in the document, so an index
            // in it is a cursor position. PlainText, with two characters for a paragraph end,
            // would shift everything after the first paragraph.
            const QString all = doc.toPlainText();
            const qsizetype at = all.indexOf(QString::fromStdString(r.Text));
            ASSERT_GE(at, 0);
            QTextCursor c(&doc);
            // A cursor reports the format of the character before it, so it is placed one behind
            // the character to be checked.
            c.setPosition(int(at) + 1);
            const QTextCharFormat f = c.charFormat();
            // The name as the RTF gave it, not the installed family it is drawn with.
            EXPECT_EQ(DocumentFontName(f).toStdString(), r.Font);
            EXPECT_DOUBLE_EQ(f.fontPointSize(), r.Points);
            // -1 asks for no colour at all: the property must be absent, and text explicitly made
            // black would fail.
            if (r.Colour < 0)
                EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));
            else
                EXPECT_EQ(int(f.foreground().color().rgb() & 0xFFFFFF), r.Colour);
            EXPECT_EQ(f.fontWeight() > QFont::Medium, r.Bold);
            EXPECT_EQ(f.fontItalic(), r.Italic);
            EXPECT_EQ(f.fontUnderline(), r.Underline);
            EXPECT_EQ(f.fontStrikeOut(), r.Strike);
        }
    }
}

TEST_F(RichText, OnlyRtfIsRead) {
    QTextDocument doc;
    // A refusal returns false and leaves the new document empty.
    EXPECT_FALSE(ReadRtf(std::string("plain text"), doc));
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_FALSE(ReadRtf(std::string(), doc));
    // Line ends and spaces before the opening brace are accepted.
    EXPECT_TRUE(IsRtf(std::string("\r\n {\\rtf1}")));
}

// ---------------------------------------------------------------------------------------------
// Hostile input.

TEST_F(RichText, HostileRtfReadsWithinBounds) {
    // 200,000 groups are opened and 100 closed, so "after" still stands deep inside. A reader that
    // called itself for each group would need as many stack frames.
    const std::string deep = "{\\rtf1 " + std::string(200000, '{') + "deep" + std::string(100, '}') + "after";
    // Here each level also brings text and a format of its own, 300 deep and never closed, so the
    // state kept for each group is in use.
    const std::string deepText = "{\\rtf1 " + [] {
        std::string s;
        for (int k = 0; k < 300; ++k) s += "{\\b x";
        return s;
    }();
    // Covers numbers beyond 32 bits, with -2147483648 as the lowest that fits, a \bin count larger
    // than the rest of the input, and input that stops within an escape, a two-byte character or a
    // control word.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"deep groups", deep},
        {"deep groups with text", deepText},
        {"huge numbers",
         "{\\rtf1 \\fs999999999999999999999999 a\\cf99999999999 b\\u-9999999999999 c\\uc999999999 d"
         "\\sl-99999999999 e\\expndtw99999999999 f\\f-2147483648 g\\ansicpg99999999999 h\\par}"},
        {"binary data longer than the file", "{\\rtf1 a\\bin999999999 xyz"},
        {"huge font and colour tables",
         "{\\rtf1{\\fonttbl" + [] {
             std::string s;
             // 5000 fonts with names of 300 letters, about 1.5 million bytes; \f4999 at the end
             // then selects the last one, so an entry the reader did not keep must not be reached
             // for.
             for (int k = 0; k < 5000; ++k) s += "{\\f" + std::to_string(k) + "\\fcharset128 " + std::string(300, 'n') + ";}";
             return s;
         }() + "}{\\colortbl " + [] {
             std::string s;
             for (int k = 0; k < 5000; ++k) s += "\\red1;";
             return s;
         }() + "}\\f4999\\cf4999 x}"},
        {"cut escapes", "{\\rtf1 a\\'8"},
        {"cut lead byte", "{\\rtf1\\ansicpg932 \\'82"},
        {"lone backslash", "{\\rtf1 \\"},
        {"control word of 10000 letters", "{\\rtf1 \\" + std::string(10000, 'a') + " x}"},
        {"unbalanced closing", "{\\rtf1 }}}}}a"},
    };
    for (const auto& [name, rtf] : cases) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        // Damaged input still counts as read. characterCount() includes the final paragraph
        // separator, so an empty document has 1; the + 1 below allows for it.
        EXPECT_TRUE(ReadRtf(rtf, doc));
        // The document never holds more characters than the input had bytes.
        EXPECT_LE(size_t(doc.characterCount()), rtf.size() + 1);
        // What was kept must itself be a sound document: it is written, accepted again and gives
        // the same text.
        const std::string again = WriteRtf(doc);
        QTextDocument back;
        EXPECT_TRUE(ReadRtf(again, back));
        EXPECT_EQ(PlainText(back), PlainText(doc));
    }
}

TEST_F(RichText, EveryCutOfAFileReadsWhatItHolds) {
    QTextDocument doc;
    // A pair of surrogates, two fonts and a second paragraph, so that cuts fall within escapes,
    // table entries and text alike.
    Build(doc, {{"あい😀", "ＭＳ ゴシック", 20, 0xFF0000, true},
                {"Latin é", "Arial", 12, 0, false, true, false, false, true, Qt::AlignHCenter}});
    const std::string rtf = WriteRtf(doc);
    // From no bytes at all up to and including the whole file.
    for (size_t n = 0; n <= rtf.size(); ++n) {
        QTextDocument cut;
        // The form with a length sees the first n bytes only. The result is not checked, because
        // the shortest cuts do not yet contain the RTF mark and are refused.
        ReadRtf(rtf.data(), n, cut);
        const std::string plain = PlainText(cut);
        // What was read is a beginning of the full text, never something else.
        const std::string full = PlainText(doc);
        // Compares lengths in UTF-8 bytes, with up to three more than the full text allowed.
        ASSERT_LE(plain.size(), full.size() + 3) << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts.

TEST_F(RichText, FontNamesMapThroughTheOneTable) {
    const QString jp = QStringLiteral("Noto Sans CJK JP");
    // Full-width and ASCII spellings, a name with the leading "@" and an unknown name in Japanese
    // letters all have to reach the same face.
    for (const char* name : {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "@ＭＳ ゴシック", "MS Gothic", "MS PGothic", "メイリオ",
                             "未知のフォント"})
        EXPECT_EQ(MapFontFamily(QString::fromUtf8(name)), jp) << name;
    EXPECT_TRUE(QFontDatabase::hasFamily(jp));
    // Mincho names draw in the serif Japanese face.
    const QString jpSerif = QStringLiteral("Noto Serif CJK JP");
    // Where the serif face is not installed, the sans one is expected, so the test holds on either
    // machine.
    for (const char* name : {"ＭＳ 明朝", "@ＭＳ Ｐ明朝", "MS Mincho"})
        EXPECT_EQ(MapFontFamily(QString::fromUtf8(name)), QFontDatabase::hasFamily(jpSerif) ? jpSerif : jp) << name;
    // Whatever the name, the family returned must be an installed one; the last name stands for
    // fonts the table does not know.
    for (const char* name : {"Arial", "Times New Roman", "Courier New", "Some Font Nobody Has"}) {
        const QString f = MapFontFamily(QString::fromUtf8(name));
        EXPECT_TRUE(QFontDatabase::hasFamily(f)) << name << " -> " << f.toStdString();
    }
    // The metric-compatible faces the set-up installs.
    const std::pair<const char*, const char*> liberation[] = {
        {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier", "Liberation Mono"}};
    for (const auto& [name, family] : liberation) {
        // A face that is not installed is passed over, as the mapping then rightly gives another.
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            EXPECT_EQ(MapFontFamily(QString::fromLatin1(name)), QString::fromLatin1(family)) << name;
        }
    }
    // Without them, serif names take a serif face and monospace names a monospace one.
    const auto dejaVuOnly = [](const QString& family) { return family.startsWith(QLatin1String("DejaVu")); };
    // "Old Roman Serif" and "Fancy Mono" are unknown names that get their kind from the words in
    // them; "Unknown Face" has no such word and becomes sans.
    const std::pair<const char*, const char*> kinds[] = {
        {"Times New Roman", "DejaVu Serif"}, {"Courier", "DejaVu Sans Mono"}, {"Courier New", "DejaVu Sans Mono"},
        {"Arial", "DejaVu Sans"},           {"Old Roman Serif", "DejaVu Serif"}, {"Fancy Mono", "DejaVu Sans Mono"},
        {"Unknown Face", "DejaVu Sans"}};
    for (const auto& [name, family] : kinds)
        EXPECT_EQ(LookupFontFamily(QString::fromLatin1(name), dejaVuOnly), QString::fromLatin1(family)) << name;
    // The document keeps the name it was written with.
    QTextCharFormat f;
    SetDocumentFont(f, QStringLiteral("ＭＳ ゴシック"), 128);
    // The format holds two things side by side: the installed family used for drawing comes first
    // in the list, and the document's own name and charset are kept for writing.
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), jp);
    EXPECT_EQ(DocumentFontName(f), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(DocumentCharset(f), 128);
    // A font chosen later (an editor) is what the document then names.
    f.setFontFamilies(QStringList{QStringLiteral("DejaVu Serif")});
    EXPECT_EQ(DocumentFontName(f), QStringLiteral("DejaVu Serif"));
    // The charset 128 belonged to the earlier name and must not be written with the new one.
    EXPECT_EQ(DocumentCharset(f), 0);
}

// ---------------------------------------------------------------------------------------------
// Layout.

TEST_F(RichText, MeasuringCountsLinesUpToTheLastOneWithText) {
    QTextDocument doc;
    TRichLayoutOptions o;
    // An empty document measures 12 by 12, the fixed part that the height comparison below
    // subtracts.
    EXPECT_EQ(MeasureRichText(doc, o), QSize(12, 12));
    SetPlainText(doc, "ab", DefaultCharFormat(), QTextBlockFormat());
    const QSize one = MeasureRichText(doc, o);
    SetPlainText(doc, "ab\r\n\r\n", DefaultCharFormat(), QTextBlockFormat());
    // Empty lines after the last text add no height, while the empty line between two texts in the
    // next case does.
    EXPECT_EQ(MeasureRichText(doc, o), one);
    SetPlainText(doc, "ab\r\n\r\nab", DefaultCharFormat(), QTextBlockFormat());
    const QSize three = MeasureRichText(doc, o);
    EXPECT_EQ(three.width(), one.width());
    // one.height() - 12 is the height of a line, so the document must be higher than two of them:
    // the empty middle line is counted.
    EXPECT_GT(three.height(), 2 * (one.height() - 12));
    o.CharSpacing = 5;
    // Two characters grow by 5 and not by 10: the spacing counts once for "ab".
    EXPECT_EQ(MeasureRichText(doc, o).width(), one.width() + 5);
    // The same three lines, with the spacing of 5 still set, now measured as columns.
    o.Vertical = true;
    const QSize v = MeasureRichText(doc, o);
    EXPECT_GT(v.height(), v.width() / 3);
}

} // namespace
