// The RTF reader: a single pass over the bytes with a stack of group states, building a
// TRichDoc. A character format is made only when text arrives in a state not met before.
//
// Besides the subset our own writer uses, it takes what office suites write around it:
// - Fonts by character class: \loch and \hich mark single-byte text, \dbch double-byte
//   (East Asian) text, \rtlch complex-script text until \ltrch. \f and \af set the font of
//   the class marked (\af of complex script is skipped); \fs and \afs set the size (\afs of
//   complex script is skipped). East Asian characters, and text marked \dbch, are drawn in
//   the double-byte font when one is set.
// - List text (\listtext, or \pntext of older writers): the bullet or number a paragraph of a
//   list shows is kept as text at the paragraph's start.
// - Tables: a row is one paragraph with its cells separated by tabs; paragraph marks inside a
//   cell become spaces.
#include "parts/richtext/RichText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QTextDocument>

#include "model/CodePage.h"
#include "parts/richtext/RichDoc.h"

namespace {

// Bounds of what a document may declare.
constexpr size_t kMaxFonts = 1024;
constexpr size_t kMaxColours = 1024;
constexpr int kMaxFontNameBytes = 256;
constexpr int kMaxWordLetters = 32;
constexpr int kMinHalfPoints = 2;     // 1 point
constexpr int kMaxHalfPoints = 3276;  // 1638 points
constexpr int kMaxUnicodeSkip = 16;

enum class TDest : uint8_t { Text, FontTable, ColourTable, Skip };

// Which characters the font words that follow apply to.
enum class TCharClass : uint8_t { Single, Double, Complex };

struct TCharState {
    int32_t Font = 0;
    int32_t DoubleFont = -1;   // font of double-byte text; -1: the same as Font
    TCharClass Class = TCharClass::Single;
    int32_t HalfPoints = 24;
    int32_t Colour = 0;
    int32_t SpacingTwips = 0;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    bool operator==(const TCharState&) const = default;
};

struct TCharStateHash {
    size_t operator()(const TCharState& s) const {
        uint64_t h = uint32_t(s.Font);
        h = h * 1000003u ^ uint32_t(s.DoubleFont);
        h = h * 1000003u ^ uint32_t(s.Class);
        h = h * 1000003u ^ uint32_t(s.HalfPoints);
        h = h * 1000003u ^ uint32_t(s.Colour);
        h = h * 1000003u ^ uint32_t(s.SpacingTwips);
        h = h * 1000003u ^ uint32_t(s.Bold | s.Italic << 1 | s.Underline << 2 | s.Strike << 3);
        return size_t(h ^ (h >> 29));
    }
};

using TParState = TRichParFormat;

struct TGroup {
    TCharState Char;
    TParState Par;
    TDest Dest = TDest::Text;
    int32_t UnicodeSkip = 1;
    bool InTable = false;      // \intbl: the paragraph is in a table row
};

struct TFontEntry {
    QString Name;
    int32_t Charset = 1;
};

class TRtfReader {
  public:
    TRtfReader(const char* data, size_t size, TRichDoc& doc) : P(data), End(data + size), D(doc) {
        D.Clear();
        D.Paragraphs.emplace_back();
    }

    void Run();

  private:
    // ---- input ----
    const char* P;
    const char* End;

    // ---- state ----
    TRichDoc& D;
    std::vector<TGroup> Stack;
    TGroup G;
    int32_t Overflow = 0;     // groups opened beyond kRtfMaxDepth, skipped whole
    int32_t SkipUnits = 0;    // fallback characters of \uN still to skip
    int32_t DefaultFont = 0;
    int32_t DefaultCodePage = 1252;
    bool BlockPending = false; // a \par ended the last block; the next text opens a new one
    bool ListTextSeen = false; // the paragraph has its list text already
    int32_t CellTabs = 0;      // cells ended in the row since its last text
    bool CellBreak = false;    // a paragraph mark inside a table cell

    std::unordered_map<int32_t, TFontEntry> Fonts;
    int32_t TableFont = 0;         // the font entry being read
    int32_t TableCharset = 1;
    std::string TableName;         // bytes of the name not yet decoded
    QString TableText;             // the name decoded so far
    bool TableFontSeen = false;
    std::vector<QRgb> Colours;     // index 0 .. ; alpha 0 marks the automatic colour
    int32_t Red = 0, Green = 0, Blue = 0;
    bool ColourSet = false;

    // The text of the current run and the state it was written in.
    QString Run_;
    std::string Bytes;             // code-page bytes not yet decoded
    int32_t BytesCodePage = 0;
    TCharState RunState;
    bool RunOpen = false;
    std::unordered_map<TCharState, int32_t, TCharStateHash> Made;
    TCharState LastState;
    int32_t LastIndex = -1;

    void Open();
    void Close();
    void ControlWord(const std::string& word, bool hasParam, int32_t param);
    void ControlSymbol(char c);
    void PlainByte(uint8_t c);
    void Text(const char* s, size_t n);
    void Unicode(int32_t value);
    void CodeByte(uint8_t b);
    void BeginText();
    void EndCell();
    bool IsDoubleText(char16_t c) const;
    void DecodeBytes();
    void FlushRun();
    void EndParagraph();
    void NewParagraph();
    void CloseParagraph();
    void Finish();
    int32_t CodePageOf(const TCharState& s) const;
    TCharState Resolved(const TCharState& s, bool doubleByte) const;
    int32_t FormatOf(const TCharState& s);
    void CommitFont();
    void DecodeTableName();
    void TableNameByte(char c);
    void CommitColour();
    // Appends code-page bytes to a text through the reader's scratch buffer.
    void AppendBytes(int cp, const std::string& bytes, QString& out) {
        Decoded.clear();
        AppendCodePageBytes(cp, bytes, Decoded);
        out.append(QStringView(Decoded));
    }
    std::u16string Decoded;
};

int32_t Sat(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool IsSkippedDestination(const std::string& w) {
    static const std::unordered_set<std::string> kNames = {
        "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "annotation", "fldinst", "themedata",
        "colorschememapping", "latentstyles", "datastore", "listtable", "listoverridetable",
        "rsidtbl", "xmlnstbl", "generator", "mmathPr", "pntxta", "pntxtb", "pn",
        "nonshppict", "shp", "shpinst", "shppict", "filetbl", "revtbl", "bkmkstart", "bkmkend",
        "txe", "xe", "tc", "atnid", "atnauthor", "private", "userprops", "docvar", "template",
        "objdata", "result", "do", "fchars", "lchars", "pgdsctbl", "blipuid",
        "wgrffmtfilter", "passwordhash", "xmlopen", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc",
        "background", "protusertbl", "formfield", "datafield",
    };
    return kNames.count(w) != 0;
}

void TRtfReader::Run() {
    // The reader starts outside any group; the document's own group is the first one.
    while (P < End) {
        const char c = *P;
        if (c == '{') {
            ++P;
            Open();
        } else if (c == '}') {
            ++P;
            Close();
        } else if (c == '\\') {
            ++P;
            if (P >= End) break;
            const char d = *P;
            if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
                std::string word;
                while (P < End && ((*P >= 'a' && *P <= 'z') || (*P >= 'A' && *P <= 'Z'))) {
                    if (int(word.size()) < kMaxWordLetters) word += *P;
                    ++P;
                }
                bool neg = false, hasParam = false;
                int64_t v = 0;
                if (P < End && *P == '-' && P + 1 < End && P[1] >= '0' && P[1] <= '9') {
                    neg = true;
                    ++P;
                }
                while (P < End && *P >= '0' && *P <= '9') {
                    hasParam = true;
                    if (v < (int64_t(1) << 40)) v = v * 10 + (*P - '0');
                    ++P;
                }
                if (P < End && *P == ' ') ++P; // the delimiter belongs to the word
                if (Overflow == 0) ControlWord(word, hasParam, Sat(neg ? -v : v));
                if (word == "bin" && hasParam && v > 0) {
                    // Binary data: skipped whole, never more than what is left.
                    const int64_t left = End - P;
                    P += std::min<int64_t>(v, left);
                }
            } else {
                ++P;
                if (d == '\'') {
                    // \'hh: one byte; a cut or bad pair is dropped.
                    auto hex = [](char h) -> int {
                        if (h >= '0' && h <= '9') return h - '0';
                        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                        return -1;
                    };
                    const int hi = P < End ? hex(*P) : -1;
                    const int lo = P + 1 < End ? hex(P[1]) : -1;
                    if (hi < 0 || lo < 0) continue;
                    P += 2;
                    if (Overflow == 0) CodeByte(uint8_t(hi * 16 + lo));
                } else if (Overflow == 0) {
                    ControlSymbol(d);
                }
            }
        } else if (c == '\r' || c == '\n') {
            ++P;
        } else {
            // A span of plain text.
            const char* s = P;
            while (P < End && *P != '{' && *P != '}' && *P != '\\' && *P != '\r' && *P != '\n') ++P;
            if (Overflow == 0) Text(s, size_t(P - s));
        }
    }
    Finish();
}

void TRtfReader::Open() {
    if (Overflow > 0 || Stack.size() >= size_t(kRtfMaxDepth)) {
        ++Overflow;
        return;
    }
    SkipUnits = 0;
    Stack.push_back(G);
}

void TRtfReader::Close() {
    if (Overflow > 0) {
        --Overflow;
        return;
    }
    SkipUnits = 0;
    if (Stack.empty()) return;
    if (G.Dest == TDest::FontTable) CommitFont();
    G = Stack.back();
    Stack.pop_back();
    // Whatever follows the document's own group is not part of it.
    if (Stack.empty()) P = End;
}

void TRtfReader::DecodeTableName() {
    if (TableName.empty()) return;
    AppendBytes(TextCodePage(TableCharset, DefaultCodePage), TableName, TableText);
    TableName.clear();
}

void TRtfReader::TableNameByte(char c) {
    if (SkipUnits > 0) {
        --SkipUnits;
        return;
    }
    if (TableFontSeen && int(TableName.size()) + TableText.size() < kMaxFontNameBytes) TableName += c;
}

void TRtfReader::CommitFont() {
    if (!TableFontSeen) return;
    TableFontSeen = false;
    DecodeTableName();
    QString name = TableText;
    TableText.clear();
    if (Fonts.size() >= kMaxFonts && !Fonts.count(TableFont)) return;
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char(';'))) name.chop(1);
    TFontEntry e;
    e.Charset = TableCharset;
    e.Name = name;
    Fonts[TableFont] = e;
}

void TRtfReader::CommitColour() {
    if (Colours.size() >= kMaxColours) return;
    Colours.push_back(ColourSet ? qRgba(Red, Green, Blue, 255) : qRgba(0, 0, 0, 0));
    Red = Green = Blue = 0;
    ColourSet = false;
}

void TRtfReader::ControlWord(const std::string& w, bool hasParam, int32_t v) {
    // A control word inside the fallback of \uN counts as one fallback character.
    if (SkipUnits > 0 && G.Dest == TDest::Text) {
        --SkipUnits;
        return;
    }
    if (G.Dest == TDest::Skip) return;
    if (IsSkippedDestination(w)) {
        G.Dest = TDest::Skip;
        return;
    }
    if (w == "listtext" || w == "pntext") {
        // One list text a paragraph: a writer that gives both forms is read once.
        if (G.Dest != TDest::Text || ListTextSeen) G.Dest = TDest::Skip;
        ListTextSeen = true;
        return;
    }
    if (G.Dest == TDest::FontTable) {
        if (w == "u") {
            // A name character written as \uN; its fallback is skipped.
            if (TableFontSeen && TableText.size() < kMaxFontNameBytes) {
                DecodeTableName();
                int32_t u = v < 0 ? v + 65536 : v;
                if (u <= 0 || u > 0xFFFF) u = 0xFFFD;
                TableText += QChar(char16_t(u));
            }
            SkipUnits = G.UnicodeSkip;
        } else if (w == "uc") {
            G.UnicodeSkip = std::clamp(v, 0, kMaxUnicodeSkip);
        } else if (w == "f") {
            CommitFont();
            TableFont = v;
            TableCharset = 1;
            TableName.clear();
            TableText.clear();
            TableFontSeen = true;
        } else if (w == "fcharset") {
            TableCharset = v;
        }
        return;
    }
    if (G.Dest == TDest::ColourTable) {
        const int32_t c = std::clamp(v, 0, 255);
        if (w == "red") Red = c, ColourSet = true;
        else if (w == "green") Green = c, ColourSet = true;
        else if (w == "blue") Blue = c, ColourSet = true;
        return;
    }
    TCharState& ch = G.Char;
    TParState& pa = G.Par;
    switch (w[0]) {
    case 'a':
        if (w == "ansicpg") {
            if (v == 932 || v == 936 || v == 949 || v == 950 || v == 874 || (v >= 1250 && v <= 1258))
                DefaultCodePage = v;
        } else if (w == "af") {
            if (ch.Class == TCharClass::Double) ch.DoubleFont = v;
            else if (ch.Class == TCharClass::Single) ch.Font = v;
        } else if (w == "afs") {
            if (ch.Class != TCharClass::Complex) ch.HalfPoints = std::clamp(v, kMinHalfPoints, kMaxHalfPoints);
        }
        return;
    case 'b':
        if (w == "b") ch.Bold = !hasParam || v != 0;
        else if (w == "bullet") Unicode(0x2022);
        return;
    case 'c':
        if (w == "cf") ch.Colour = v;
        else if (w == "colortbl") G.Dest = TDest::ColourTable;
        else if (w == "cell") EndCell();
        return;
    case 'd':
        if (w == "deff") DefaultFont = v, ch.Font = v;
        else if (w == "dbch") ch.Class = TCharClass::Double;
        return;
    case 'e':
        if (w == "emdash") Unicode(0x2014);
        else if (w == "endash") Unicode(0x2013);
        else if (w == "expndtw") ch.SpacingTwips = std::clamp(v, -32767, 32767);
        else if (w == "expnd") ch.SpacingTwips = std::clamp(int32_t(int64_t(std::clamp(v, -32767, 32767)) * 5), -32767, 32767);
        return;
    case 'f':
        if (w == "f") (ch.Class == TCharClass::Double ? ch.DoubleFont : ch.Font) = v;
        else if (w == "fs") ch.HalfPoints = std::clamp(v, kMinHalfPoints, kMaxHalfPoints);
        else if (w == "fonttbl") G.Dest = TDest::FontTable, TableFontSeen = false;
        return;
    case 'h':
        if (w == "hich") ch.Class = TCharClass::Single;
        return;
    case 'i':
        if (w == "i") ch.Italic = !hasParam || v != 0;
        else if (w == "intbl") G.InTable = true;
        return;
    case 'l':
        if (w == "line") Unicode(0x2028);
        else if (w == "lquote") Unicode(0x2018);
        else if (w == "ldblquote") Unicode(0x201C);
        else if (w == "loch" || w == "ltrch") ch.Class = TCharClass::Single;
        return;
    case 'p':
        if (w == "par") {
            // Inside a table a paragraph mark ends a paragraph of the cell, not the row.
            if (G.InTable && G.Dest == TDest::Text) CellBreak = true;
            else EndParagraph();
        } else if (w == "pard") {
            pa = TParState();
            G.InTable = false;
        }
        else if (w == "plain") {
            ch = TCharState();
            ch.Font = DefaultFont;
        } else if (w == "page") EndParagraph();
        return;
    case 'q':
        if (w == "ql") pa.Align = 0;
        else if (w == "qc") pa.Align = 1;
        else if (w == "qr") pa.Align = 2;
        else if (w == "qj" || w == "qd") pa.Align = 3;
        return;
    case 'r':
        if (w == "rquote") Unicode(0x2019);
        else if (w == "rdblquote") Unicode(0x201D);
        else if (w == "row") {
            // A paragraph after the row is in a table only when it says so again.
            EndParagraph();
            G.InTable = false;
        }
        else if (w == "rtlch") ch.Class = TCharClass::Complex;
        return;
    case 's':
        if (w == "strike") ch.Strike = !hasParam || v != 0;
        else if (w == "striked") ch.Strike = !hasParam || v != 0;
        else if (w == "sl") pa.LineSpace = std::clamp(v, -32767, 32767);
        else if (w == "slmult") pa.LineMultiple = v != 0;
        else if (w == "sect") EndParagraph();
        return;
    case 't':
        if (w == "tab") Unicode('\t');
        return;
    case 'u':
        if (w == "u") {
            Unicode(v);
            SkipUnits = G.UnicodeSkip;
        } else if (w == "uc") {
            G.UnicodeSkip = std::clamp(v, 0, kMaxUnicodeSkip);
        } else if (w == "ul") {
            ch.Underline = !hasParam || v != 0;
        } else if (w == "ulnone") {
            ch.Underline = false;
        } else if (w.size() > 2 && w[1] == 'l' && w != "ulc") {
            ch.Underline = true; // double, dotted, wave, thick ... are drawn as a plain underline
        }
        return;
    default:
        return;
    }
}

void TRtfReader::ControlSymbol(char c) {
    if (c == '*') {
        // An optional destination: skipped unless the reader knows it (it knows none).
        G.Dest = TDest::Skip;
        return;
    }
    if (G.Dest == TDest::Skip) return;
    if (c == '\\' || c == '{' || c == '}') {
        PlainByte(uint8_t(c));
        return;
    }
    if (G.Dest != TDest::Text) return;
    if (SkipUnits > 0) {
        --SkipUnits;
        return;
    }
    switch (c) {
    case '~': Unicode(0x00A0); break;
    case '_': Unicode(0x2011); break;
    case '\r':
    case '\n': EndParagraph(); break; // "\" before a line end is a paragraph mark
    case '\t': Unicode('\t'); break;
    default: break;                   // \- optional hyphens, \: index marks, others
    }
}

void TRtfReader::PlainByte(uint8_t c) {
    const char ch = char(c);
    Text(&ch, 1);
}

void TRtfReader::Text(const char* s, size_t n) {
    if (n == 0) return;
    switch (G.Dest) {
    case TDest::Skip: return;
    case TDest::ColourTable:
        for (size_t k = 0; k < n; ++k)
            if (s[k] == ';') CommitColour();
        return;
    case TDest::FontTable:
        for (size_t k = 0; k < n; ++k) {
            if (s[k] == ';') {
                CommitFont();
                // A table without groups: the next \f starts the next entry.
            } else {
                TableNameByte(s[k]);
            }
        }
        return;
    case TDest::Text: break;
    }
    while (SkipUnits > 0 && n > 0) {
        --SkipUnits;
        ++s;
        --n;
    }
    if (n == 0) return;
    BeginText();
    const int32_t cp = CodePageOf(G.Char);
    bool ascii = true;
    for (size_t k = 0; k < n; ++k)
        if (uint8_t(s[k]) >= 0x80) ascii = false;
    if (ascii && Bytes.empty()) {
        Run_.append(QLatin1String(s, qsizetype(n)));
        return;
    }
    if (!Bytes.empty() && BytesCodePage != cp) DecodeBytes();
    BytesCodePage = cp;
    Bytes.append(s, n);
}

void TRtfReader::CodeByte(uint8_t b) {
    if (G.Dest == TDest::FontTable) {
        TableNameByte(char(b));
        return;
    }
    if (G.Dest != TDest::Text) return;
    if (SkipUnits > 0) {
        --SkipUnits;
        return;
    }
    BeginText();
    const int32_t cp = CodePageOf(G.Char);
    if (!Bytes.empty() && BytesCodePage != cp) DecodeBytes();
    BytesCodePage = cp;
    Bytes += char(b);
}

void TRtfReader::Unicode(int32_t value) {
    if (G.Dest != TDest::Text) return;
    BeginText();
    DecodeBytes();
    // \u takes a signed 16-bit value; negative values are the units above 32767.
    int32_t u = value;
    if (u < 0) u += 65536;
    if (u < 0 || u > 0xFFFF) u = 0xFFFD;
    if (u == 0) return;
    Run_ += QChar(char16_t(u));
}

// The separators a table row keeps before the text that follows: a tab for each cell ended, a
// space for a paragraph mark inside the cell. A paragraph mark of a cell whose row was left
// without its end (\pard) ends the paragraph.
void TRtfReader::BeginText() {
    if (CellBreak && !G.InTable) EndParagraph();
    if (BlockPending) {
        FlushRun();
        NewParagraph();
        BlockPending = false;
    }
    if (!RunOpen || !(RunState == G.Char)) {
        FlushRun();
        RunState = G.Char;
        RunOpen = true;
    }
    if (CellBreak || CellTabs > 0) {
        DecodeBytes();
        if (CellBreak) Run_ += QLatin1Char(' ');
        Run_ += QString(CellTabs, QLatin1Char('\t'));
        CellBreak = false;
        CellTabs = 0;
    }
}

void TRtfReader::EndCell() {
    if (G.Dest != TDest::Text) return;
    CellBreak = false;
    ++CellTabs;
}

void TRtfReader::DecodeBytes() {
    if (Bytes.empty()) return;
    AppendBytes(BytesCodePage, Bytes, Run_);
    Bytes.clear();
}

void TRtfReader::FlushRun() {
    DecodeBytes();
    if (!RunOpen) return;
    RunOpen = false;
    if (Run_.isEmpty()) return;
    // Control characters in RTF text are ignored; characters QTextDocument keeps as structure
    // are not text of ours.
    QChar* chars = Run_.data();
    const qsizetype n = Run_.size();
    qsizetype out = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t u = chars[k].unicode();
        if ((u < 0x20 && u != '\t') || u == 0xFFFC) continue;
        chars[out++] = QChar(u == 0x2029 ? char16_t(0x2028) : u);
    }
    if (out != n) Run_.truncate(out);
    if (Run_.isEmpty()) return;
    TRichParagraph& par = D.Paragraphs.back();
    auto push = [&](int32_t format, int32_t start, int32_t length) {
        if (par.EndRun > par.FirstRun && D.Runs.back().Format == format)
            D.Runs.back().Length += length;
        else
            D.Runs.push_back(TRichRun{start, length, format});
    };
    const int32_t base = int32_t(D.Text.size());
    const bool split = RunState.DoubleFont >= 0 && RunState.DoubleFont != RunState.Font;
    if (!split) {
        push(FormatOf(Resolved(RunState, false)), base, int32_t(Run_.size()));
    } else {
        // Single-byte and double-byte characters take the fonts of their classes.
        const int32_t single = FormatOf(Resolved(RunState, false));
        const int32_t dbl = FormatOf(Resolved(RunState, true));
        const bool marked = RunState.Class == TCharClass::Double;
        qsizetype from = 0;
        bool cur = false;
        for (qsizetype k = 0; k < Run_.size(); ++k) {
            const char16_t u = Run_[k].unicode();
            // The second half of a surrogate pair stays with the first.
            const bool d = QChar::isLowSurrogate(u) && k > 0 ? cur : marked || IsDoubleText(u);
            if (k > from && d != cur) {
                push(cur ? dbl : single, base + int32_t(from), int32_t(k - from));
                from = k;
            }
            cur = d;
        }
        push(cur ? dbl : single, base + int32_t(from), int32_t(Run_.size() - from));
    }
    D.Text += Run_;
    Run_.resize(0); // keeps the buffer for the next run
    par.End = int32_t(D.Text.size());
    par.EndRun = int32_t(D.Runs.size());
}

// East Asian characters: Hangul jamo, the CJK radicals, punctuation, kana, ideographs and
// compatibility forms, Hangul syllables, the full- and half-width forms, and the ideographs
// beyond the first plane (their first surrogate).
bool TRtfReader::IsDoubleText(char16_t c) const {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xD840 && c <= 0xD8BF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The state with the font of one class, as the format of text keeps it.
TCharState TRtfReader::Resolved(const TCharState& s, bool doubleByte) const {
    TCharState r = s;
    if (doubleByte && s.DoubleFont >= 0) r.Font = s.DoubleFont;
    r.DoubleFont = -1;
    r.Class = TCharClass::Single;
    return r;
}

void TRtfReader::NewParagraph() {
    TRichParagraph p;
    p.Start = p.End = int32_t(D.Text.size());
    p.FirstRun = p.EndRun = int32_t(D.Runs.size());
    D.Paragraphs.push_back(p);
}

// The paragraph mark: the paragraph takes the paragraph state and, for the place where typing
// continues, the character state.
void TRtfReader::CloseParagraph() {
    TRichParagraph& p = D.Paragraphs.back();
    p.Format = G.Par;
    p.CharFormat = FormatOf(Resolved(G.Char, G.Char.Class == TCharClass::Double));
}

void TRtfReader::EndParagraph() {
    if (G.Dest != TDest::Text) return;
    // Cells ended after the row's last text give no tabs at its end.
    CellBreak = false;
    CellTabs = 0;
    ListTextSeen = false;
    if (BlockPending) {
        FlushRun();
        NewParagraph();
        BlockPending = false;
    }
    FlushRun();
    CloseParagraph();
    BlockPending = true;
}

void TRtfReader::Finish() {
    FlushRun();
    // The last paragraph mark of a document ends its last paragraph; text after it (a file
    // without a final mark) forms one more paragraph in the state at the end.
    if (!BlockPending) CloseParagraph();
}

// Bytes are read in the code page of the font of their class.
int32_t TRtfReader::CodePageOf(const TCharState& s) const {
    const int32_t font = s.Class == TCharClass::Double && s.DoubleFont >= 0 ? s.DoubleFont : s.Font;
    auto it = Fonts.find(font);
    return it == Fonts.end() ? DefaultCodePage : TextCodePage(it->second.Charset, DefaultCodePage);
}

int32_t TRtfReader::FormatOf(const TCharState& s) {
    if (LastIndex >= 0 && LastState == s) return LastIndex;
    auto found = Made.find(s);
    if (found != Made.end()) {
        LastState = s;
        return LastIndex = found->second;
    }
    TRichCharFormat f;
    auto it = Fonts.find(s.Font);
    if (it == Fonts.end()) it = Fonts.find(DefaultFont);
    if (it != Fonts.end()) {
        f.Font = it->second.Name;
        f.Charset = it->second.Charset;
    } else {
        f.Font = QStringLiteral("ＭＳ ゴシック");
        f.Charset = 128;
    }
    f.HalfPoints = s.HalfPoints;
    if (s.Colour > 0 && size_t(s.Colour) < Colours.size()) f.Colour = Colours[size_t(s.Colour)];
    f.SpacingTwips = s.SpacingTwips;
    f.Bold = s.Bold;
    f.Italic = s.Italic;
    f.Underline = s.Underline;
    f.Strike = s.Strike;
    const int32_t index = int32_t(D.Formats.size());
    D.Formats.push_back(f);
    Made.emplace(s, index);
    LastState = s;
    return LastIndex = index;
}

} // namespace

bool IsRtf(const char* data, size_t size) {
    size_t k = 0;
    while (k < size && (data[k] == ' ' || data[k] == '\t' || data[k] == '\r' || data[k] == '\n')) ++k;
    return size - k >= 5 && std::memcmp(data + k, "{\\rtf", 5) == 0;
}

bool ReadRtf(const char* data, size_t size, TRichDoc& doc) {
    if (!data || !IsRtf(data, size)) {
        doc.Clear();
        doc.Paragraphs.emplace_back();
        return false;
    }
    TRtfReader reader(data, size, doc);
    // A document holds at most one character per byte of its RTF.
    doc.Text.reserve(qsizetype(std::min<size_t>(size, size_t(1) << 26)));
    doc.Runs.reserve(std::min<size_t>(size / 16, size_t(1) << 20));
    reader.Run();
    return true;
}

bool ReadRtf(const char* data, size_t size, QTextDocument& doc) {
    TRichDoc rich;
    const bool ok = ReadRtf(data, size, rich);
    if (ok)
        ToTextDocument(rich, doc);
    else
        doc.clear();
    return ok;
}
