// The RTF writer and the format helpers. The output has the shape the documents have always
// stored: a font table with character sets, a colour table, one \pard per paragraph, changes
// of character format as control words, Japanese text as CP932 bytes in Japanese fonts and
// \uN for characters without a byte form.
#include "parts/richtext/RichText.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QColor>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "parts/richtext/CodePage.h"
#include "parts/richtext/FontMap.h"

namespace {

struct TWriteState {
    int Font = -1;
    int HalfPoints = -1;
    int Colour = -1;
    int SpacingTwips = 0;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
};

struct TFontRow {
    QString Name;
    int Charset = 0;
};

class TRtfWriter {
  public:
    explicit TRtfWriter(const QTextDocument& doc) : Doc(doc) {}
    std::string Run();

  private:
    const QTextDocument& Doc;
    std::string Out;
    std::vector<TFontRow> Fonts;
    std::vector<QRgb> Colours; // index 1..
    TWriteState Cur;
    bool Delimit = false;      // the last thing written was a control word

    int FontIndex(const QTextCharFormat& f);
    int ColourIndex(const QTextCharFormat& f);
    void Collect(const QTextCharFormat& f) {
        FontIndex(f);
        ColourIndex(f);
    }
    void Word(const char* w) {
        Out += w;
        Delimit = true;
    }
    void Word(const char* w, long v) {
        Out += w;
        Out += std::to_string(v);
        Delimit = true;
    }
    void Format(const QTextCharFormat& f);
    void Text(const QString& s, int charset);
    void Hex(uint8_t b) {
        static const char kHex[] = "0123456789abcdef";
        Out += "\\'";
        Out += kHex[b >> 4];
        Out += kHex[b & 15];
        Delimit = false;
    }
};

int TRtfWriter::FontIndex(const QTextCharFormat& f) {
    const QString name = DocumentFontName(f);
    const int charset = DocumentCharset(f);
    for (size_t k = 0; k < Fonts.size(); ++k)
        if (Fonts[k].Name == name && Fonts[k].Charset == charset) return int(k);
    Fonts.push_back({name, charset});
    return int(Fonts.size()) - 1;
}

int TRtfWriter::ColourIndex(const QTextCharFormat& f) {
    if (!f.hasProperty(QTextFormat::ForegroundBrush)) return 0;
    const QRgb c = f.foreground().color().rgb() | 0xFF000000u;
    for (size_t k = 0; k < Colours.size(); ++k)
        if (Colours[k] == c) return int(k) + 1;
    Colours.push_back(c);
    return int(Colours.size());
}

void TRtfWriter::Format(const QTextCharFormat& f) {
    const int font = FontIndex(f);
    double pt = f.fontPointSize();
    if (!(pt > 0)) pt = Doc.defaultFont().pointSizeF() > 0 ? Doc.defaultFont().pointSizeF() : 10.0;
    const int hp = int(std::lround(std::min(pt, 1638.0) * 2));
    const int colour = ColourIndex(f);
    const bool bold = f.fontWeight() > QFont::Medium;
    const bool italic = f.fontItalic();
    const bool underline = f.fontUnderline();
    const bool strike = f.fontStrikeOut();
    int spacing = 0;
    if (f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
        spacing = int(std::lround(f.fontLetterSpacing() * 20));
    if (font != Cur.Font) Word("\\f", font);
    if (hp != Cur.HalfPoints) Word("\\fs", hp);
    if (colour != Cur.Colour) Word("\\cf", colour);
    if (bold != Cur.Bold) Word(bold ? "\\b" : "\\b0");
    if (italic != Cur.Italic) Word(italic ? "\\i" : "\\i0");
    if (underline != Cur.Underline) Word(underline ? "\\ul" : "\\ulnone");
    if (strike != Cur.Strike) Word(strike ? "\\strike" : "\\strike0");
    if (spacing != Cur.SpacingTwips) Word("\\expndtw", spacing);
    Cur = TWriteState{font, hp, colour, spacing, bold, italic, underline, strike};
}

void TRtfWriter::Text(const QString& s, int charset) {
    const bool cp932 = charset == 128 || charset == 1;
    const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = u[k];
        if (c >= 0x20 && c < 0x80) {
            if (c == '\\' || c == '{' || c == '}') {
                Out += '\\';
                Out += char(c);
                Delimit = false;
                continue;
            }
            if (Delimit) {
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

std::string TRtfWriter::Run() {
    // First pass: the fonts and colours in order of use.
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        Collect(b.charFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid()) Collect(it.fragment().charFormat());
    }
    if (Fonts.empty()) FontIndex(DefaultCharFormat());

    Out.reserve(size_t(Doc.characterCount()) * 2 + 512);
    Out += "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041{\\fonttbl";
    for (size_t k = 0; k < Fonts.size(); ++k) {
        Out += "{\\f" + std::to_string(k) + "\\fnil\\fcharset" + std::to_string(Fonts[k].Charset);
        Delimit = true;
        Text(Fonts[k].Name, Fonts[k].Charset);
        Out += ";}";
        Delimit = false;
    }
    Out += "}\r\n";
    if (!Colours.empty()) {
        Out += "{\\colortbl ;";
        for (QRgb c : Colours)
            Out += "\\red" + std::to_string(qRed(c)) + "\\green" + std::to_string(qGreen(c)) + "\\blue" +
                   std::to_string(qBlue(c)) + ";";
        Out += "}\r\n";
    }
    Out += "\\viewkind4\\uc1";
    Delimit = true;
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        Word("\\pard");
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter) Word("\\qc");
        else if (a & (Qt::AlignRight)) Word("\\qr");
        else if (a & Qt::AlignJustify) Word("\\qj");
        if (bf.hasProperty(QTextFormat::LineHeight) && bf.lineHeightType() != QTextBlockFormat::SingleHeight) {
            const double h = bf.lineHeight();
            switch (bf.lineHeightType()) {
            case QTextBlockFormat::ProportionalHeight: Word("\\sl", std::lround(h * 240 / 100)); Word("\\slmult1"); break;
            case QTextBlockFormat::FixedHeight: Word("\\sl", -std::lround(h * 15)); Word("\\slmult0"); break;
            case QTextBlockFormat::MinimumHeight: Word("\\sl", std::lround(h * 15)); Word("\\slmult0"); break;
            default: break;
            }
        }
        bool any = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            if (!fr.isValid()) continue;
            const QTextCharFormat f = fr.charFormat();
            Format(f);
            Text(fr.text(), Fonts[size_t(Cur.Font)].Charset);
            any = true;
        }
        if (!any) Format(b.charFormat());
        Word("\\par");
        Out += "\r\n";
        Delimit = false;
    }
    Out += "}\r\n";
    return std::move(Out);
}

} // namespace

std::string WriteRtf(const QTextDocument& doc) {
    TRtfWriter w(doc);
    return w.Run();
}

// ---------------------------------------------------------------------------------------------
// Formats.

void SetDocumentFont(QTextCharFormat& format, const QString& name, int charset) {
    format.setFontFamilies(QStringList{MapFontFamily(name)});
    format.setProperty(kRtfFontNameProperty, name);
    format.setProperty(kRtfCharsetProperty, charset);
}

QString DocumentFontName(const QTextCharFormat& format) {
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? QString() : families.first();
    if (format.hasProperty(kRtfFontNameProperty)) {
        const QString stored = format.stringProperty(kRtfFontNameProperty);
        if (family.isEmpty() || MapFontFamily(stored) == family) return stored;
    }
    return family.isEmpty() ? QStringLiteral("ＭＳ ゴシック") : family;
}

int DocumentCharset(const QTextCharFormat& format) {
    const QString name = DocumentFontName(format);
    if (format.hasProperty(kRtfCharsetProperty) && format.hasProperty(kRtfFontNameProperty) &&
        format.stringProperty(kRtfFontNameProperty) == name) {
        const int cs = format.intProperty(kRtfCharsetProperty);
        if (cs >= 0 && cs <= 255) return cs;
    }
    return IsCjkFontName(name) ? 128 : 0;
}

QTextCharFormat DefaultCharFormat() {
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
        if (b != doc.begin()) all += QStringLiteral("\r\n");
        const QString t = b.text();
        for (QChar c : t) {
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
    c.setBlockFormat(blockFormat);
    c.setBlockCharFormat(charFormat);
    const QString s = QString::fromStdString(text);
    qsizetype start = 0;
    bool first = true;
    for (qsizetype k = 0; k <= s.size(); ++k) {
        const bool end = k == s.size();
        const QChar ch = end ? QChar() : s[k];
        if (!end && ch != QLatin1Char('\n') && ch != QLatin1Char('\r')) continue;
        if (!first) c.insertBlock(blockFormat, charFormat);
        first = false;
        QString line = s.mid(start, k - start);
        for (QChar& x : line)
            if (x.unicode() < 0x20 && x != QLatin1Char('\t')) x = QLatin1Char(' ');
        if (!line.isEmpty()) c.insertText(line, charFormat);
        if (!end && ch == QLatin1Char('\r') && k + 1 < s.size() && s[k + 1] == QLatin1Char('\n')) ++k;
        start = k + 1;
    }
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}
