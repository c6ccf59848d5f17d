// The RTF writer and the format helpers. The output has the shape the documents have always
// stored: a font table with character sets (Japanese names as CP932 bytes), a colour table, one
// \pard per paragraph and changes of character format as control words. Text beyond ASCII is
// written as \uN with a one-byte fallback (\uc1), so that readers that take the bytes of a
// font in another code page than its \fcharset says read it too.
#include "parts/richtext/RichText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "model/CodePage.h"
#include "parts/richtext/FontMap.h"

namespace {

// The format in force at the end of the output so far; Format() writes only what differs from it.
// Font, size and colour start at -1, which matches no real value, so the first format writes all
// three. The switches and the spacing start at the RTF defaults, so a plain first format writes
// none of them.
struct TWriteState {
    int Font = -1;
    int HalfPoints = -1;
    int Colour = -1;
    int SpacingTwips = 0;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
};

// A row's position in the table is its \f number. The charset is part of the key: one name used
// with charsets 0 and 128 takes two rows.
struct TFontRow {
    QString Name;
    int Charset = 0;
};

class TRtfWriter {
  public:
    explicit TRtfWriter(const TRichDoc& doc) : Doc(doc) {}
    std::string Run();

  private:
    const TRichDoc& Doc;
    std::string Out;
    std::vector<TFontRow> Fonts;
    std::vector<QRgb> Colours;     // index 1..
    // A FontOf of -1 marks a format Collect() has not met. A ColourOf of 0 is the automatic
    // colour.
    std::vector<int> FontOf, ColourOf; // per format of the document
    TWriteState Cur;
    // While this is set, a following letter, digit, "-" or space would be read as part of the
    // word, so Text() must put a space first. Code that appends to Out directly has to keep the
    // flag right itself.
    bool Delimit = false;          // the last thing written was a control word

    void Collect(int format);
    void Word(const char* w) {
        Out += w;
        Delimit = true;
    }
    void Word(const char* w, long v) {
        Out += w;
        Out += std::to_string(v);
        Delimit = true;
    }
    void Format(int format);
    // Text, or with a charset a font name (CP932 bytes for a Japanese font).
    void Text(const QChar* s, qsizetype n, int nameCharset = -1);
    // No delimiter is needed afterwards: the escape takes exactly two digits, so a letter behind
    // it cannot be drawn in.
    void Hex(uint8_t b) {
        static const char kHex[] = "0123456789abcdef";
        Out += "\\'";
        Out += kHex[b >> 4];
        Out += kHex[b & 15];
        Delimit = false;
    }
};

// Gives a format its font row and colour number, adding table entries only for pairs and colours
// not met before. Numbers follow the order of first use.
void TRtfWriter::Collect(int format) {
    // A font number already set means the format was handled before, so the linear searches below
    // run once per format, not once per run.
    if (format < 0 || size_t(format) >= Doc.Formats.size() || FontOf[size_t(format)] >= 0) return;
    const TRichCharFormat& f = Doc.Formats[size_t(format)];
    int font = -1;
    for (size_t k = 0; k < Fonts.size() && font < 0; ++k)
        if (Fonts[k].Name == f.Font && Fonts[k].Charset == f.Charset) font = int(k);
    if (font < 0) {
        Fonts.push_back({f.Font, f.Charset});
        font = int(Fonts.size()) - 1;
    }
    // Colour numbers are one above the position in Colours, because the table opens with an empty
    // entry for number 0. The first colour stored sits at position 0 and is written as \cf1.
    int colour = 0;
    if (qAlpha(f.Colour) != 0) {
        // Alpha is forced to opaque so that colours that differ only in alpha share one entry; RTF
        // has no place for alpha.
        const QRgb c = f.Colour | 0xFF000000u;
        for (size_t k = 0; k < Colours.size() && !colour; ++k)
            if (Colours[k] == c) colour = int(k) + 1;
        if (!colour) {
            Colours.push_back(c);
            colour = int(Colours.size());
        }
    }
    FontOf[size_t(format)] = font;
    ColourOf[size_t(format)] = colour;
}

// Needs the tables from Collect(). The state carries over from one paragraph to the next, since
// \pard resets paragraph properties and not character ones: two bold paragraphs in a row get a
// single \b.
void TRtfWriter::Format(int format) {
    if (format < 0 || size_t(format) >= Doc.Formats.size()) return;
    const TRichCharFormat& f = Doc.Formats[size_t(format)];
    const int font = FontOf[size_t(format)], colour = ColourOf[size_t(format)];
    const int hp = std::clamp(f.HalfPoints, 1, 3276);
    if (font != Cur.Font) Word("\\f", font);
    if (hp != Cur.HalfPoints) Word("\\fs", hp);
    if (colour != Cur.Colour) Word("\\cf", colour);
    if (f.Bold != Cur.Bold) Word(f.Bold ? "\\b" : "\\b0");
    if (f.Italic != Cur.Italic) Word(f.Italic ? "\\i" : "\\i0");
    if (f.Underline != Cur.Underline) Word(f.Underline ? "\\ul" : "\\ulnone");
    if (f.Strike != Cur.Strike) Word(f.Strike ? "\\strike" : "\\strike0");
    if (f.SpacingTwips != Cur.SpacingTwips) Word("\\expndtw", f.SpacingTwips);
    // The size kept is the clamped one, as written, so an out-of-range size is not written again
    // for each run.
    Cur = TWriteState{font, hp, colour, f.SpacingTwips, f.Bold, f.Italic, f.Underline, f.Strike};
}

void TRtfWriter::Text(const QChar* s, qsizetype n, int nameCharset) {
    const bool cp932 = nameCharset == 128 || nameCharset == 1;
    const char16_t* u = reinterpret_cast<const char16_t*>(s);
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = u[k];
        if (c >= 0x20 && c < 0x80) {
            // These three are RTF syntax and must be escaped. The backslash also ends any control
            // word before it, so no space is needed.
            if (c == '\\' || c == '{' || c == '}') {
                Out += '\\';
                Out += char(c);
                Delimit = false;
                continue;
            }
            if (Delimit) {
                // A reader swallows one space after a control word, so text that itself begins
                // with a space needs a second one. After \b, "x" is written as "\b x" and " x" as
                // "\b", two spaces and "x". A digit or "-" would otherwise become the word's
                // parameter, while a comma ends the word by itself.
                const bool needs = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                   c == ' ' || c == '-';
                if (needs) Out += ' ';
                Delimit = false;
            }
            Out += char(c);
            continue;
        }
        switch (c) {
        case '\t': Word("\\tab"); continue;
        case 0x2028: Word("\\line"); continue;
        case 0x00A0: Out += "\\~"; Delimit = false; continue;
        default: break;
        }
        // Other control characters, object placeholders and paragraph separators have no place in
        // a run and are dropped; paragraph ends come from the paragraph list alone.
        if (c < 0x20 || c == 0xFFFC || c == 0x2029) continue;
        uint8_t b[2];
        const int len = cp932 ? Cp932Encode(c, b) : 0;
        if (len > 0 && b[0] >= 0x80) {
            for (int i = 0; i < len; ++i) Hex(b[i]);
            continue;
        }
        // \u takes a signed 16-bit number; "?" is the fallback for readers without \u.
        Word("\\u", long(c > 32767 ? int(c) - 65536 : int(c)));
        Out += '?';
        Delimit = false;
    }
}

// Two passes are needed because the font and colour tables stand before the text that refers to
// them. Call it once per object: the tables are filled as it goes and the output is moved out at
// the end.
std::string TRtfWriter::Run() {
    // First pass: the fonts and colours in order of use.
    FontOf.assign(Doc.Formats.size(), -1);
    ColourOf.assign(Doc.Formats.size(), 0);
    for (const TRichParagraph& p : Doc.Paragraphs) {
        // An empty paragraph has no run to carry its format, so its own character format has to
        // get a font row here.
        if (p.Start == p.End) Collect(p.CharFormat);
        for (int32_t r = p.FirstRun; r < p.EndRun && size_t(r) < Doc.Runs.size(); ++r) Collect(Doc.Runs[size_t(r)].Format);
    }
    // \deff0 below refers to font 0, so the table must have at least one row.
    if (Fonts.empty()) Fonts.push_back({QStringLiteral("ＭＳ ゴシック"), 128});

    Out.reserve(size_t(Doc.Text.size()) * 3 + 512);
    Out += "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041{\\fonttbl";
    for (size_t k = 0; k < Fonts.size(); ++k) {
        Out += "{\\f" + std::to_string(k) + "\\fnil\\fcharset" + std::to_string(Fonts[k].Charset);
        // The charset number was appended directly, so the flag is set by hand; without it a name
        // starting with a digit would lengthen the number. "Arial" comes out as "\fcharset0
        // Arial;".
        Delimit = true;
        QString name = Fonts[k].Name;
        // A semicolon ends a font entry, so one inside a name would cut the name short.
        name.replace(QLatin1Char(';'), QLatin1Char(' '));
        Text(name.constData(), name.size(), Fonts[k].Charset);
        Out += ";}";
        Delimit = false;
    }
    Out += "}\r\n";
    if (!Colours.empty()) {
        // The lone semicolon is entry 0, the automatic colour, which keeps the stored colours
        // counting from 1.
        Out += "{\\colortbl ;";
        for (QRgb c : Colours)
            Out += "\\red" + std::to_string(qRed(c)) + "\\green" + std::to_string(qGreen(c)) + "\\blue" +
                   std::to_string(qBlue(c)) + ";";
        Out += "}\r\n";
    }
    Out += "\\viewkind4\\uc1";
    Delimit = true;
    const QChar* text = Doc.Text.constData();
    const qsizetype size = Doc.Text.size();
    for (const TRichParagraph& p : Doc.Paragraphs) {
        const TRichParFormat& pf = p.Format;
        // \pard returns to left alignment and default line spacing, so neither is written out
        // below.
        Word("\\pard");
        if (pf.Align == 1) Word("\\qc");
        else if (pf.Align == 2) Word("\\qr");
        else if (pf.Align == 3) Word("\\qj");
        if (pf.LineSpace != 0) {
            Word("\\sl", pf.LineSpace);
            Word(pf.LineMultiple ? "\\slmult1" : "\\slmult0");
        }
        bool any = false;
        for (int32_t r = p.FirstRun; r < p.EndRun && size_t(r) < Doc.Runs.size(); ++r) {
            const TRichRun& run = Doc.Runs[size_t(r)];
            // A run that does not lie within the text is skipped, as the pointer passed to Text()
            // is not checked there.
            if (run.Start < 0 || run.Length <= 0 || run.Start + qsizetype(run.Length) > size) continue;
            Format(run.Format);
            Text(text + run.Start, run.Length);
            any = true;
        }
        // A paragraph without text still states its format ahead of \par, because the reader takes
        // the character state at the mark as the place where typing continues.
        if (!any) Format(p.CharFormat);
        Word("\\par");
        Out += "\r\n";
        // The line break ends \par and is itself ignored by readers, so nothing has to be
        // delimited after it.
        Delimit = false;
    }
    Out += "}\r\n";
    // Out is a member, so without the move the whole text would be copied.
    return std::move(Out);
}

} // namespace

std::string WriteRtf(const TRichDoc& doc) {
    TRtfWriter w(doc);
    return w.Run();
}

std::string WriteRtf(const QTextDocument& doc) {
    TRichDoc rich;
    FromTextDocument(doc, rich);
    return WriteRtf(rich);
}

// ---------------------------------------------------------------------------------------------
// Between the engine's form and QTextDocument.

QTextCharFormat ToCharFormat(const TRichCharFormat& r) {
    QTextCharFormat f;
    SetDocumentFont(f, r.Font, r.Charset);
    // Sizes are stored in half points: 21 becomes 10.5 points.
    f.setFontPointSize(r.HalfPoints / 2.0);
    // Alpha 0 stands for the automatic colour. No foreground is set then, and the text takes the
    // colour of the palette it is drawn with.
    if (qAlpha(r.Colour) != 0) f.setForeground(QColor::fromRgb(r.Colour | 0xFF000000u));
    f.setFontWeight(r.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.Italic);
    f.setFontUnderline(r.Underline);
    f.setFontStrikeOut(r.Strike);
    // Twenty twips make one unit of spacing: 30 becomes 1.5. FromCharFormat() multiplies by the
    // same 20.
    if (r.SpacingTwips != 0) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(r.SpacingTwips / 20.0);
    }
    return f;
}

TRichCharFormat FromCharFormat(const QTextCharFormat& f) {
    TRichCharFormat r;
    r.Font = DocumentFontName(f);
    r.Charset = DocumentCharset(f);
    double pt = f.fontPointSize();
    // Qt returns 0 when no point size is set. The negated test catches NaN as well; both take the
    // size of DefaultCharFormat().
    if (!(pt > 0)) pt = 20;
    // The limits give 1 to 3276 half points, the range the writer accepts. Sizes round to the
    // nearest half point: 10.3 gives 20.6, stored as 21.
    r.HalfPoints = int32_t(std::lround(std::clamp(pt, 0.5, 1638.0) * 2));
    if (f.hasProperty(QTextFormat::ForegroundBrush)) r.Colour = f.foreground().color().rgb() | 0xFF000000u;
    // Weights are reduced to two: Medium and lighter count as normal, DemiBold and heavier as
    // bold.
    r.Bold = f.fontWeight() > QFont::Medium;
    r.Italic = f.fontItalic();
    r.Underline = f.fontUnderline();
    r.Strike = f.fontStrikeOut();
    // Spacing given as a percentage has no counterpart in twips here and is left out. The limit of
    // 1600 gives at most 32000 twips, inside the 32767 the reader allows.
    if (f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
        r.SpacingTwips = int32_t(std::lround(std::clamp(f.fontLetterSpacing(), -1600.0, 1600.0) * 20));
    return r;
}

QTextBlockFormat ToBlockFormat(const TRichParFormat& p) {
    QTextBlockFormat b;
    switch (p.Align) {
    case 1: b.setAlignment(Qt::AlignHCenter); break;
    case 2: b.setAlignment(Qt::AlignRight); break;
    case 3: b.setAlignment(Qt::AlignJustify); break;
    default: b.setAlignment(Qt::AlignLeft); break;
    }
    // With LineMultiple, 240 is one line: 360 gives 150 percent. Otherwise the sign chooses the
    // kind: negative is an exact height, positive a minimum, at 15 twips to the pixel, so -300 is
    // a fixed 20 pixels. A negative value is exact even when LineMultiple is set. Zero leaves the
    // natural height.
    if (p.LineSpace != 0) {
        if (p.LineMultiple && p.LineSpace > 0)
            b.setLineHeight(p.LineSpace * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.LineSpace < 0)
            b.setLineHeight(-p.LineSpace / 15.0, QTextBlockFormat::FixedHeight);
        else
            b.setLineHeight(p.LineSpace / 15.0, QTextBlockFormat::MinimumHeight);
    }
    return b;
}

TRichParFormat FromBlockFormat(const QTextBlockFormat& b) {
    TRichParFormat p;
    // Vertical flags share the same value and are masked off. Whatever is not centred, right or
    // justified counts as left.
    const Qt::Alignment a = b.alignment() & Qt::AlignHorizontal_Mask;
    p.Align = (a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : (a & Qt::AlignJustify) ? 3 : 0;
    if (b.hasProperty(QTextFormat::LineHeight)) {
        // The bound keeps the results small: at most 4800 for a percentage and 30000 twips for a
        // height, below the reader's limit of 32767.
        const double h = std::clamp(b.lineHeight(), -2000.0, 2000.0);
        switch (b.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            p.LineSpace = int32_t(std::lround(h * 240 / 100));
            p.LineMultiple = true;
            break;
        case QTextBlockFormat::FixedHeight: p.LineSpace = -int32_t(std::lround(h * 15)); break;
        case QTextBlockFormat::MinimumHeight: p.LineSpace = int32_t(std::lround(h * 15)); break;
        // Single height and line distance have no equivalent in this form and leave the spacing at
        // its default.
        default: break;
        }
    }
    return p;
}

void ToTextDocument(const TRichDoc& rich, QTextDocument& doc) {
    const bool undo = doc.isUndoRedoEnabled();
    // Turning undo off also drops the history, so the user cannot undo back past the load. The
    // earlier setting is restored at the end.
    doc.setUndoRedoEnabled(false);
    doc.clear();
    std::vector<QTextCharFormat> formats(rich.Formats.size());
    std::vector<bool> made(rich.Formats.size(), false);
    // Converts a format on first use and keeps it, so many runs of one format cost one conversion.
    // The vector has its full size from the start, which keeps the returned references valid. An
    // index out of range gives an empty format.
    auto format = [&](int32_t k) -> const QTextCharFormat& {
        static const QTextCharFormat none;
        if (k < 0 || size_t(k) >= formats.size()) return none;
        if (!made[size_t(k)]) {
            formats[size_t(k)] = ToCharFormat(rich.Formats[size_t(k)]);
            made[size_t(k)] = true;
        }
        return formats[size_t(k)];
    };
    QTextCursor c(&doc);
    c.beginEditBlock();
    bool first = true;
    for (const TRichParagraph& p : rich.Paragraphs) {
        // A cleared document still has one block, which takes the first paragraph. Inserting a
        // block for that one too would leave an empty line at the top.
        if (!first) c.insertBlock();
        first = false;
        c.setBlockFormat(ToBlockFormat(p.Format));
        // Only an empty block needs this: its format is what typing there starts with, while text
        // brings the formats of its runs.
        if (p.Start == p.End) c.setBlockCharFormat(format(p.CharFormat));
        for (int32_t r = p.FirstRun; r < p.EndRun && size_t(r) < rich.Runs.size(); ++r) {
            const TRichRun& run = rich.Runs[size_t(r)];
            if (run.Start < 0 || run.Length <= 0 || run.Start + qsizetype(run.Length) > rich.Text.size()) continue;
            c.insertText(rich.Text.mid(run.Start, run.Length), format(run.Format));
        }
    }
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}

void FromTextDocument(const QTextDocument& doc, TRichDoc& rich) {
    rich.Clear();
    std::unordered_map<int, int32_t> byIndex; // the document's format index to ours
    // Finds our index for a format of the document. Several of its formats can map to one of ours
    // when they differ only in properties TRichCharFormat does not hold. The map keeps the linear
    // comparison to once per document index.
    auto format = [&](int index, const QTextCharFormat& f) {
        auto it = byIndex.find(index);
        if (it != byIndex.end()) return it->second;
        const TRichCharFormat r = FromCharFormat(f);
        int32_t k = 0;
        for (; size_t(k) < rich.Formats.size(); ++k)
            if (rich.Formats[size_t(k)] == r) break;
        if (size_t(k) == rich.Formats.size()) rich.Formats.push_back(r);
        byIndex.emplace(index, k);
        return k;
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        TRichParagraph p;
        p.Start = int32_t(rich.Text.size());
        p.FirstRun = int32_t(rich.Runs.size());
        p.Format = FromBlockFormat(b.blockFormat());
        p.CharFormat = format(b.charFormatIndex(), b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            if (!fr.isValid()) continue;
            QString t = fr.text();
            // Embedded objects appear as this placeholder character. A fragment holding nothing
            // else leaves no text and gives no run.
            t.remove(QChar(0xFFFC));
            if (t.isEmpty()) continue;
            const int32_t k = format(fr.charFormatIndex(), fr.charFormat());
            // Neighbouring fragments that became equal in our form are joined. The first test
            // keeps a run from growing across a paragraph boundary, where the last run belongs to
            // the paragraph before.
            if (int32_t(rich.Runs.size()) > p.FirstRun && rich.Runs.back().Format == k)
                rich.Runs.back().Length += int32_t(t.size());
            else
                rich.Runs.push_back(TRichRun{int32_t(rich.Text.size()), int32_t(t.size()), k});
            // Appended only after the run is recorded, since the run's start is the text size
            // before this fragment.
            rich.Text += t;
        }
        p.End = int32_t(rich.Text.size());
        p.EndRun = int32_t(rich.Runs.size());
        rich.Paragraphs.push_back(p);
    }
}

// ---------------------------------------------------------------------------------------------
// Formats.

void SetDocumentFont(QTextCharFormat& format, const QString& name, int charset) {
    // The family drawn may be a substitute for the one named, so the document's own name and
    // charset are kept as properties, from which they can be written back unchanged.
    format.setFontFamilies(QStringList{MapFontFamily(name)});
    format.setProperty(kRtfFontNameProperty, name);
    format.setProperty(kRtfCharsetProperty, charset);
}

QString DocumentFontName(const QTextCharFormat& format) {
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? QString() : families.first();
    if (format.hasProperty(kRtfFontNameProperty)) {
        const QString stored = format.stringProperty(kRtfFontNameProperty);
        // The stored name holds only while it still maps to the family in use. If the family was
        // changed without SetDocumentFont(), the stored name is stale and the new family is
        // returned instead.
        if (family.isEmpty() || MapFontFamily(stored) == family) return stored;
    }
    return family.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : family;
}

int DocumentCharset(const QTextCharFormat& format) {
    const QString name = DocumentFontName(format);
    // The stored charset belongs to the stored name. Once DocumentFontName() gives another name,
    // the charset is chosen from that name instead: 128 for a CJK font, otherwise 0.
    if (format.hasProperty(kRtfCharsetProperty) && format.hasProperty(kRtfFontNameProperty) &&
        format.stringProperty(kRtfFontNameProperty) == name) {
        const int cs = format.intProperty(kRtfCharsetProperty);
        if (cs >= 0 && cs <= 255) return cs;
    }
    return IsCjkFontName(name) ? 128 : 0;
}

QTextCharFormat DefaultCharFormat() {
    // Each attribute is set outright, even those that are off, so that merging this format over
    // another also clears bold, italic, underline and strike.
    QTextCharFormat f;
    SetDocumentFont(f, QStringLiteral("ＭＳ ゴシック"), 128);
    f.setFontPointSize(20);
    f.setForeground(QColor(0, 0, 0));
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setFontUnderline(false);
    f.setFontStrikeOut(false);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Plain text.

std::string PlainText(const QTextDocument& doc) {
    QString all;
    all.reserve(doc.characterCount() + 16);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Breaks go between blocks only: an empty document gives an empty string and the last line
        // has no break after it.
        if (b != doc.begin()) all += QStringLiteral("\r\n");
        const QString t = b.text();
        for (QChar c : t) {
            // A line break inside a paragraph is written like a paragraph end, so SetPlainText()
            // reads it back as a new block.
            if (c.unicode() == 0x2028)
                all += QStringLiteral("\r\n");
            else if (c.unicode() != 0xFFFC)
                all += c;
        }
    }
    return all.toStdString();
}

void SetPlainText(QTextDocument& doc, const std::string& text, const QTextCharFormat& charFormat,
                  const QTextBlockFormat& blockFormat) {
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    QTextCursor c(&doc);
    c.beginEditBlock();
    // The block left by clear() is formatted here; later blocks get the same formats as they are
    // inserted.
    c.setBlockFormat(blockFormat);
    c.setBlockCharFormat(charFormat);
    const QString s = QString::fromStdString(text);
    qsizetype start = 0;
    bool first = true;
    // Runs one step past the last character so that the text after the final break is stored too.
    // "a\n" gives two blocks, the second empty, and an empty string gives one empty block.
    for (qsizetype k = 0; k <= s.size(); ++k) {
        const bool end = k == s.size();
        const QChar ch = end ? QChar() : s[k];
        if (!end && ch != QLatin1Char('\n') && ch != QLatin1Char('\r')) continue;
        if (!first) c.insertBlock(blockFormat, charFormat);
        first = false;
        QString line = s.mid(start, k - start);
        // Remaining control characters become spaces, so the words on either side stay apart; tabs
        // are kept.
        for (QChar& x : line)
            if (x.unicode() < 0x20 && x != QLatin1Char('\t')) x = QLatin1Char(' ');
        if (!line.isEmpty()) c.insertText(line, charFormat);
        // CR LF is one break: the LF is stepped over here, or "a\r\nb" would give an empty block
        // between the two lines. A lone CR or LF also counts as a break.
        if (!end && ch == QLatin1Char('\r') && k + 1 < s.size() && s[k + 1] == QLatin1Char('\n')) ++k;
        start = k + 1;
    }
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}
