/*
 * Keeps a text part as RTF and turns it into a cached picture that is blended onto the target.
 * StoreRichEdit is the main way back from an edited document: it refreshes the plain text, the RTF
 * and the summary fields, then drops the picture and marks it stale. Draw pours in any waiting
 * text, paints the box behind the text, renders if the picture is stale, and then blends whole, by
 * window or through the transform. Rendering yields to the message loop between lines, so the
 * Laying flag stops a nested layout. WriteRecord and ReadRecord must keep the same field order.
 */
#include "parts/text/TextObjData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <QClipboard>
#include <QFontMetricsF>
#include <QMimeData>
#include <QStringDecoder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "imaging/Effect.h"
#include "model/CodePage.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "parts/richtext/RichLayout.h"
#include "parts/richtext/RichText.h"

namespace {

// Measuring fonts, laying out text and reading the clipboard need a running QGuiApplication, so
// the code that does these tests this first and does without the step when there is none.
bool HasApp() {
    return QGuiApplication::instance() != nullptr;
}

// The size is kept exactly and an odd pixel goes to the right or bottom: a width of 5 gives -2 to
// 3.
TRect CentredRect(int32_t w, int32_t h) {
    return TRect{-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h};
}

// The format of a document's first character (the paragraph's own format when it is empty).
QTextCharFormat FirstCharFormat(const QTextDocument& doc) {
    const QTextBlock b = doc.begin();
    for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) return it.fragment().charFormat();
    // Only the first paragraph is looked at, so a document that opens with an empty line gives
    // that line's format even when later paragraphs hold text.
    return b.charFormat();
}

// The font of a format at its pixel height (96 dpi), for measuring without a device.
QFont PixelFont(const QTextCharFormat& f) {
    QFont font = f.font();
    // QFont needs a pixel size above zero, so tiny fonts are measured at 1.
    font.setPixelSize(std::max(1, int(std::lround(RichFontPixels(f)))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

// An empty rectangle is not treated specially: its corners still widen the result.
TRect RectUnion(const TRect& a, const TRect& b) {
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

// Box edges are summed in 64 bits and brought back here, so extreme margins stop at the limits
// instead of wrapping round.
int32_t Sat32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Shadow offset of a box: the low 16 bits of the stored distance.
int32_t ShadowOffset(const TTextBkColorData& box) {
    // The result lies between 0 and 65535, so a shadow falls only to the right and downwards.
    return box.ShadowDistance & 0xFFFF;
}

// Type 0 means no frame: a width stored with it takes no room. Negative widths count as 0.
int32_t FrameWidthOf(const TTextBkColorData& box) {
    return box.FrameType != 0 ? std::max(box.FrameWidth, 0) : 0;
}

// Colour 1 and colour 2 mixed per channel, g of 1024 towards colour 2.
uint32_t MixColour(uint32_t c1, uint32_t c2, int64_t g) {
    // The clamp keeps a caller's ramp from running past either colour. With channels 0 and 255, g
    // = 512 gives 127.
    g = std::clamp<int64_t>(g, 0, 1024);
    uint32_t out = 0;
    // The loop covers all four bytes, so alpha is mixed together with the colour channels.
    for (int sh = 0; sh < 32; sh += 8) {
        const int64_t a = (c1 >> sh) & 0xFF, b = (c2 >> sh) & 0xFF;
        out |= uint32_t((a * (1024 - g) + b * g) / 1024) << sh;
    }
    return out;
}

// The frame's band pixel count for a type and width.
int64_t FrameBandCount(int32_t type, int32_t d) {
    // Banded types are rounded to whole bands of at least one pixel, so the count can differ from
    // the stored width: type 3 with width 12 gives 10 rows, type 2 with width 2 gives 3. The
    // graded types have at least 2 rows, because FrameBandColour divides by n - 1 and by n / 2.
    switch (type) {
    case 2: return 3 * std::max(1, d / 3);
    case 3: case 4: case 5: return 5 * std::max(1, d / 5);
    case 6: return 7 * std::max(1, d / 7);
    case 7: case 8: case 9: case 10: case 11: return std::max(d, 2);
    default: return d; // 1 and anything above 11: one solid band
    }
}

// Colour of frame row i (0 outermost) of n rows.
uint32_t FrameBandColour(int32_t type, int64_t i, int64_t n, uint32_t c1, uint32_t c2) {
    // Banded types: the pattern of colour numbers from the outside in.
    static const char* const kPatterns[] = {"121", "11121", "12111", "12121", "1211121"};
    // n must be the uncapped count from FrameBandCount, a multiple of the pattern's length; then i
    // / e stays inside the pattern. Type 4 with 10 rows has bands of 2: rows 0 and 1 take colour
    // 1, rows 2 and 3 colour 2, the rest colour 1.
    if (type >= 2 && type <= 6) {
        const char* pattern = kPatterns[type - 2];
        const int64_t e = n / int64_t(std::strlen(pattern));
        return pattern[i / e] == '1' ? c1 : c2;
    }
    const int64_t half = n / 2;
    switch (type) {
    case 7: return MixColour(c1, c2, i * 1024 / (n - 1));
    // Two rising ramps with a drop between them: with 11 rows the mix reaches 1024 at row 5, falls
    // to 205 at row 6 and is back at 1024 at row 10.
    case 8: return MixColour(c1, c2, i <= half ? i * 1024 / half : 1024 - (n - 1 - i) * 1024 / half);
    // One ramp up and one down: with 5 rows the mix is 0, 512, 1024, 512, 0.
    case 9: return MixColour(c1, c2, i <= half ? i * 1024 / half : (n - 1 - i) * 1024 / half);
    case 10: {
        // Narrow frames (n < 3) still get a ramp of one row instead of none.
        const int64_t ramp = std::max<int64_t>(1, n / 3);
        // With 9 rows the ramp is 3: rows 0 to 3 climb to colour 2, rows up to 6 hold it, and rows
        // 7 and 8 go back to colour 1.
        if (i <= ramp) return MixColour(c1, c2, i * 1024 / ramp);
        if (i <= 2 * n / 3) return c2;
        return MixColour(c1, c2, (n - 1 - i) * 1024 / ramp);
    }
    case 11: {
        // The mix follows a half circle over the frame's width, which looks like a round bar. With
        // 8 rows, r is 4: row 0 gives 0, row 4 the full 1024, and row 7 about 677. The max keeps
        // the root from a negative argument.
        const double r = double(n) / 2, t = double(i) - r;
        return MixColour(c1, c2, int64_t(std::sqrt(std::max(0.0, r * r - t * t)) / r * 1024));
    }
    default: return c1;
    }
}

// The part of the part's centred frame (moved by ox, oy) that the destination clip shows, with
// a margin for the sampling (one pixel before, two after).
TRect ClipToLocal(const TRect& clip, const ObjTransform& xf, double ox = 0, double oy = 0) {
    double b[4];
    // Inv leads from the destination to coordinates centred on the part. The offsets ox and oy
    // move that origin: half the size turns them into coordinates from the picture's top-left
    // corner. If the bounds cannot be mapped, an empty rectangle is returned, which callers take
    // as nothing to draw.
    if (!MappedBounds(xf.Inv, clip.Left, clip.Top, clip.Right, clip.Bottom, b)) return TRect{};
    return TRect{ClampCoord(std::floor(b[0] + ox) - 1), ClampCoord(std::floor(b[1] + oy) - 1),
                 ClampCoord(std::ceil(b[2] + ox) + 2), ClampCoord(std::ceil(b[3] + oy) + 2)};
}


// A transform that only moves by whole pixels.
bool WholePixelShift(const ObjTransform& xf) {
    // The comparison is exact on purpose: a matrix that is off by a rounding error takes the
    // general path. The 1e9 bound keeps the offsets well within 32 bits for the integer arithmetic
    // that follows.
    const double* m = xf.Inv;
    return m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && std::floor(m[2]) == m[2] && std::floor(m[5]) == m[5] &&
           std::fabs(m[2]) < 1e9 && std::fabs(m[5]) < 1e9;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boxes.

void TTextObjData::InitBkData(TTextBkColorData& box) {
    box = TTextBkColorData();
}

// Number 0 chooses the first page's box, any other number the box of the later pages. The former
// box is replaced entirely, and marking the part as changed is left to the caller.
void TTextObjData::SetButtonFrame(int which, int preset) {
    std::unique_ptr<TTextBkColorData>& box = which == 0 ? BkData : BkDataPages;
    box = std::make_unique<TTextBkColorData>();
    InitButtonBkData(*box, preset);
}

void TTextObjData::InitButtonBkData(TTextBkColorData& box, int preset) {
    InitBkData(box);
    // The low word is the box's source: 1 is a plain fill with BkColor, as PaintBox tests it, and
    // values from 2 up point at a child of the part. Fields that no preset sets keep the defaults
    // just restored.
    box.BkWord = 0xFF000001;
    switch (preset) {
    case 1:
        box.FrameType = 9;
        box.BkColor = 0xFF80FF80;
        break;
    case 2:
        box.FrameType = 1;
        box.FrameWidth = 1;
        break;
    case 3:
        box.FrameType = 1;
        box.FrameWidth = 1;
        box.ShadowDistance = 3;
        box.ShadowColor = 0x80000000;
        break;
    default: // 0 (and any number no caller passes)
        box.FrameType = 9;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Life and streams.

TTextObjData::TTextObjData(TObj* owner) : TKindData(owner, okText) {
    // The streams are opened before the record is read from them. An empty record is not read, so
    // a new part keeps its initial fields.
    TextPending = 0;
    LiveText = 0;
    OpenStreams();
    // A part without a stored picture starts stale, so its first Draw renders it.
    ImageStale = Image.File().Size() == 0 ? 1 : 0;
    if (RecordFile->Size() > 0) ReadRecord(*RecordFile, false);
    // The RTF is not parsed here: the plain text comes from the owner, which spares loading a
    // document for each part opened.
    PlainText = Owner->Text;
}

TTextObjData::~TTextObjData() = default;

TPFile* TTextObjData::Container() const {
    // A part below a root keeps its streams in the root's container; only a part without a root
    // uses its own.
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

// Stream names are built from the part's path at the time of the call, so they do not follow a
// later change of the path by themselves. ReopenStreams builds them again.
void TTextObjData::OpenStreams() {
    const std::string path = TObj::GetPathName(Owner);
    RecordFile = std::make_unique<TVFile>(Container(), path + "!0");
    Image.Open(Container(), path);
}

void TTextObjData::ReopenStreams() {
    OpenStreams();
}

void TTextObjData::SetModified() {
    TObj::MarkChanged(Owner);
}

// The rectangle itself is not needed: Render takes the size from the owner. A new size only makes
// the present picture useless.
void TTextObjData::SetBounds(const TKindRect&) {
    ImageStale = 1;
    DropPicture();
}

bool TTextObjData::GetContentRect(TKindRect& rect) {
    const TRect r = MeasureText();
    rect = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

void TTextObjData::DeletePage(int page) {
    // When the first page goes, the box of the later pages becomes the first one, and CurrentBox
    // then falls back to it for every page. Without a second box the first simply stays.
    if (page == 0 && BkData && BkDataPages) BkData = std::move(BkDataPages);
    // A count of 2 is taken to mean that one page will be left, which fits a call made before the
    // page leaves the count; no later page then needs a box.
    if (TObj::PageCount(Owner) == 2) BkDataPages.reset();
}

// ---------------------------------------------------------------------------------------------
// The record.

void TTextObjData::WriteRecord(TVFile& f) const {
    // The old content is cleared first, so a shorter record leaves no tail behind. The order and
    // width of the fields below are the format that ReadRecord expects.
    f.Clear();
    const int32_t n = int32_t(Rtf.size());
    f.WriteInt(n);
    if (n > 0) f.Write(Rtf.data(), n);
    f.WriteByte(Vertical);
    // Two signed 16-bit values share one word. A character spacing of 3 and a line spacing of -2
    // are stored as 0x0003FFFE; each must fit 16 bits to come back unchanged.
    f.WriteUInt(uint32_t(CharSpacing) << 16 | (uint32_t(LineSpacing) & 0xFFFF));
    f.WriteByte(AutoSize);
    f.WriteByte(GrayBack);
    f.WriteByte(ReservedOption);
    f.WriteInt(FontSize);
    f.WriteUInt(TextColor);
    f.WriteByte(Bold);
    f.WriteByte(Italic);
    // The alignment takes the low byte, underline bit 8 and strike-out bit 9: centred and
    // underlined text is stored as 0x101.
    f.WriteUInt((uint32_t(Alignment) & 0xFF) | (Underline ? 0x100u : 0u) | (StrikeOut ? 0x200u : 0u));
    // Bit 0 announces the first page's box and bit 1 that of the later pages; the boxes follow in
    // this order.
    f.WriteInt((BkData ? 1 : 0) | (BkDataPages ? 2 : 0));
    if (BkData) BkData->Write(f);
    if (BkDataPages) BkDataPages->Write(f);
}

void TTextObjData::ReadRecord(TVFile& f, bool leadingOnly) {
    f.Seek(0);
    int32_t n = f.ReadInt();
    // A length outside the allowed range counts as no RTF, and the fields are then read directly
    // after the length word.
    if (n <= 0 || n > kMaxRtfLength) n = 0;
    // A record cut inside its RTF holds only the bytes that are there (the fields after the RTF
    // are missing and read as zeros): the length word never sizes more than the stream holds.
    const int32_t start = f.GetPosition();
    const int32_t held = std::clamp(f.Size() - start, 0, n);
    Rtf.assign(size_t(held), '\0');
    if (held > 0) f.Read(Rtf.data(), held);
    // The seek uses the stored length, not the bytes held. If 100 bytes were announced and 40 are
    // there, it lands past the end instead of reading RTF bytes as fields.
    f.Seek(start + n);
    Vertical = f.ReadByte();
    const uint32_t spacing = f.ReadUInt();
    // The cast through 16 bits restores the sign: 0xFFFE becomes -2.
    LineSpacing = int16_t(uint16_t(spacing & 0xFFFF));
    CharSpacing = int16_t(uint16_t(spacing >> 16));
    AutoSize = f.ReadByte();
    GrayBack = f.ReadByte();
    ReservedOption = f.ReadByte();
    // Reload stops here, so the font summary and the boxes in memory are left as they are.
    if (leadingOnly) return;
    FontSize = f.ReadInt();
    TextColor = f.ReadUInt();
    Bold = f.ReadByte();
    Italic = f.ReadByte();
    const uint32_t align = f.ReadUInt();
    Underline = (align >> 8) & 1;
    StrikeOut = (align >> 9) & 1;
    Alignment = int32_t(align & 0xFF);
    const int32_t present = f.ReadInt();
    // Boxes are dropped first, so one that the record does not announce does not survive from
    // before.
    BkData.reset();
    BkDataPages.reset();
    if (present & 1) {
        BkData = std::make_unique<TTextBkColorData>();
        BkData->Read(f);
    }
    if (present & 2) {
        BkDataPages = std::make_unique<TTextBkColorData>();
        BkDataPages->Read(f);
    }
}

void TTextObjData::Save() {
    // Waiting text must reach the RTF first, since the record holds the RTF and not the plain
    // text.
    ApplyPendingText();
    WriteRecord(*RecordFile);
}

void TTextObjData::Reload() {
    ReadRecord(*RecordFile, true);
    // The document is thrown away: loading it serves to bring PlainText in line with the RTF just
    // read.
    QTextDocument doc;
    LoadRichEdit(doc);
    ImageStale = 1;
    Picture.reset();
}

bool TTextObjData::MeasureText(TKindRect& rect) {
    const TRect r = MeasureText();
    rect = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

void TTextObjData::DropRendering() {
    DropPicture();
    ImageStale = 1;
}

// Returns false and leaves value untouched for a field that does not belong to a text part.
bool TTextObjData::GetField(TKindField field, int32_t& value) {
    switch (field) {
    case TKindField::TextVertical: value = Vertical; return true;
    case TKindField::TextAutoSize: value = AutoSize; return true;
    case TKindField::TextGrayBack: value = GrayBack; return true;
    case TKindField::TextLineSpacing: value = LineSpacing; return true;
    case TKindField::TextCharSpacing: value = CharSpacing; return true;
    default: return false;
    }
}

// The flags are stored as 0 or 1 and nothing else happens, so a caller must have the picture
// dropped through DropRendering. The two spacings go through their setters, which drop the picture
// and mark the part changed themselves.
bool TTextObjData::SetField(TKindField field, int32_t value) {
    switch (field) {
    case TKindField::TextVertical: Vertical = value != 0 ? 1 : 0; return true;
    case TKindField::TextAutoSize: AutoSize = value != 0 ? 1 : 0; return true;
    case TKindField::TextGrayBack: GrayBack = value != 0 ? 1 : 0; return true;
    case TKindField::TextLineSpacing: SetLineSpacing(value); return true;
    case TKindField::TextCharSpacing: SetCharSpacing(value); return true;
    default: return false;
    }
}

void TTextObjData::ReloadRecord() {
    if (!RecordFile) return;
    Reload();
    QTextDocument doc;
    LoadRichEdit(doc);
    // Storing the document again writes the RTF anew, refreshes the summary fields that Reload
    // leaves alone, fits an auto-sized part and marks it changed.
    StoreRichEdit(doc, true);
}

// ---------------------------------------------------------------------------------------------
// Text.

std::string TTextObjData::NormalizeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        // Only a CR LF pair survives as a line break. A lone CR or LF falls through the branches
        // below and is dropped like other control characters, so "a", LF, "b" becomes "ab".
        if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            out += "\r\n";
            ++k;
        } else if (c == '\t') {
            out += ' ';
        } else if (c >= 32) {
            out += char(c);
        }
    }
    return out;
}

std::string TTextObjData::SetText(const std::string& text, int32_t fontSize) {
    const std::string normal = NormalizeText(text);
    PlainText = normal;
    // While the program runs, the text only waits: ApplyPendingText pours it in at the next Draw,
    // Save or GetDrawRect. Many changes between two paints thus cost one layout, and the last text
    // and size win.
    if (App().IsRunning) {
        TextPending = 1;
        PendingFontSize = fontSize;
        return normal;
    }
    SetTextKeepFormat(normal, fontSize);
    Save();
    return normal;
}

void TTextObjData::ApplyPendingText() {
    if (!TextPending) return;
    // The flag is cleared before the text is poured in, so a call that comes back here during that
    // work returns at once.
    TextPending = 0;
    SetTextKeepFormat(PlainText, PendingFontSize);
}

void TTextObjData::LoadRichEdit(QTextDocument& doc) {
    // With no RTF the document is emptied but PlainText is kept, unlike below, where it is
    // replaced by the document's text. Code that must not lose a waiting text uses LoadDoc
    // instead.
    if (Rtf.empty()) {
        doc.clear();
        return;
    }
    ReadRtf(Rtf, doc);
    PlainText = ::PlainText(doc);
}

namespace {

// Loads the RTF without touching the plain text (measuring and rendering must not undo a
// text that waits to be poured into the format).
void LoadDoc(const std::string& rtf, QTextDocument& doc) {
    if (rtf.empty())
        doc.clear();
    else
        ReadRtf(rtf, doc);
}

// Breaks a text into lines that fit the part (the first character's font, unscaled).
std::string BreakLines(const std::string& text, const QTextCharFormat& format, bool vertical, int32_t width,
                       int32_t height, int32_t lineSpacing) {
    QString s = QString::fromStdString(text);
    // Trailing blanks do not count when testing whether the text fits, but the loops below still
    // copy them. A text of blanks alone comes back empty.
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
    if (end == 0) return std::string();
    const QString trimmed = s.left(end);
    const QFontMetricsF fm(PixelFont(format));
    QString out;
    double pos = 0;
    if (vertical) {
        const double t = fm.height();
        const double step = lineSpacing + t;
        const double room = height - 12;
        // Characters are stacked, each taking the font height plus the line spacing. With a height
        // of 112, room is 100; at 20 per character, 4 characters return unchanged and 5 or more go
        // through the loop.
        if (step <= 0 || trimmed.size() < qsizetype(std::floor(room / step))) return text;
        for (QChar c : s) {
            // Breaks already in the text are copied, and the CR of a pair restarts the line's
            // position, so an existing line is not broken too early.
            if (c.unicode() < 32) {
                out += c;
                if (c == QLatin1Char('\r')) pos = 0;
                continue;
            }
            if (pos + t > room) {
                out += QStringLiteral("\r\n");
                pos = t;
            } else {
                pos += t;
            }
            out += c;
        }
    } else {
        const double room = width - 12;
        if (fm.horizontalAdvance(trimmed) <= room) return text;
        for (qsizetype k = 0; k < s.size(); ++k) {
            const QChar c = s[k];
            if (c.unicode() < 32) {
                out += c;
                if (c == QLatin1Char('\r')) pos = 0;
                continue;
            }
            QString one(c);
            // A surrogate pair is one character: it is measured as a whole and no break may fall
            // inside it.
            if (c.isHighSurrogate() && k + 1 < s.size()) one += s[++k];
            const double cw = fm.horizontalAdvance(one);
            // With room for 100 and characters of 30, three fit and the fourth starts a new line
            // at position 30. The test for pos > 0 keeps a character wider than the room from
            // getting an empty line before it.
            if (pos + cw > room && pos > 0) {
                out += QStringLiteral("\r\n");
                pos = cw;
            } else {
                pos += cw;
            }
            out += one;
        }
    }
    return out.toStdString();
}

} // namespace

std::string TTextObjData::SetTextKeepFormat(std::string text, int32_t fontSize) {
    // text is a copy: loading the document below replaces the plain text it may come from.
    QTextDocument doc;
    // The old document is loaded only for its look: the formats of its first character and first
    // paragraph are given to the whole new text, so mixed formatting is not kept.
    LoadRichEdit(doc);
    QTextCharFormat cf = Rtf.empty() ? DefaultCharFormat() : FirstCharFormat(doc);
    // A format without a size takes 20 points, the same value that ReadSummary reports in that
    // case.
    if (!cf.hasProperty(QTextFormat::FontPointSize)) cf.setFontPointSize(20);
    QTextBlockFormat bf = Rtf.empty() ? QTextBlockFormat() : doc.begin().blockFormat();
    // A size of 0 or less means keep the present one.
    if (fontSize > 0) cf.setFontPointSize(std::min(fontSize, 1638));
    std::string t = text;
    const double h = RichFontPixels(cf);
    // Lines stack downwards in horizontal text and side by side in vertical text, so the extent
    // across the lines is the height or the width.
    const int32_t extent = Vertical ? Owner->Width : Owner->Height;
    // Lines are broken only in a part of fixed size that has room for more than two font heights.
    // With a font of 24 pixels, an extent of 48 keeps the text on its line and 49 allows breaks.
    if (!AutoSize && QString::fromStdString(text).size() >= 2 && 2 * h < extent && HasApp())
        t = BreakLines(text, cf, Vertical != 0, Owner->Width, Owner->Height, LineSpacing);
    PlainText = t;
    SetPlainText(doc, t, cf, bf);
    StoreRichEdit(doc, true);
    // The caller gets the text without the inserted breaks, while PlainText and the RTF contain
    // them.
    return text;
}

void TTextObjData::StoreRichEdit(QTextDocument& doc, bool update) {
    // The character count includes the final paragraph mark, hence the - 1. Anything beyond
    // kMaxChars is cut off before the text and the RTF are taken from the document.
    if (doc.characterCount() - 1 > kMaxChars) {
        QTextCursor c(&doc);
        c.setPosition(kMaxChars);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    PlainText = ::PlainText(doc);
    Rtf = WriteRtf(doc);
    ReadSummary(doc);
    // Without update only the text, the RTF and the summary follow the document; size, picture and
    // changed mark stay as they were.
    if (!update) return;
    DropPicture();
    // The size is fitted from the document in hand, after the old picture is gone, since that
    // picture shows the former text.
    if (AutoSize) AutoSizePart(doc);
    SetModified();
    ImageStale = 1;
}

// The summary describes the first character and first paragraph only; text with mixed formats is
// represented by its start.
void TTextObjData::ReadSummary(const QTextDocument& doc) {
    const QTextCharFormat f = FirstCharFormat(doc);
    const int a = int(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    // 0 is left, 1 centred and 2 right. Justified text also reads as 0.
    Alignment = (a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : 0;
    const double pt = f.fontPointSize();
    FontSize = pt > 0 ? int32_t(std::lround(pt)) : 20;
    TextColor = f.hasProperty(QTextFormat::ForegroundBrush) ? (f.foreground().color().rgb() & 0xFFFFFF) : 0;
    // Weights above Medium count as bold, so demi-bold text is reported as bold too.
    Bold = f.fontWeight() > QFont::Medium ? 1 : 0;
    Italic = f.fontItalic() ? 1 : 0;
    Underline = f.fontUnderline() ? 1 : 0;
    StrikeOut = f.fontStrikeOut() ? 1 : 0;
}

void TTextObjData::AutoSizePart(QTextDocument& doc) {
    TObj::ResizeKeepLook(Owner, MeasureText(doc, true));
}

// Pass loaded as true when doc already holds the text. Otherwise it is filled from the RTF through
// LoadDoc, so a text still waiting is neither measured nor lost.
TRect TTextObjData::MeasureText(QTextDocument& doc, bool loaded) {
    if (!loaded) LoadDoc(Rtf, doc);
    TRichLayoutOptions o;
    o.LineSpacing = LineSpacing;
    o.CharSpacing = CharSpacing;
    o.Vertical = Vertical != 0;
    const QSize s = MeasureRichText(doc, o);
    return CentredRect(s.width(), s.height());
}

TRect TTextObjData::MeasureText() {
    QTextDocument doc;
    return MeasureText(doc, false);
}

void TTextObjData::SetLineSpacing(int32_t pixels) {
    if (pixels == LineSpacing) return;
    LineSpacing = pixels;
    SpacingChanged();
}

void TTextObjData::SetCharSpacing(int32_t pixels) {
    if (pixels == CharSpacing) return;
    CharSpacing = pixels;
    SpacingChanged();
}

// Spacings live in the record beside the RTF, so the RTF is not rewritten. They do change the
// measured size, so an auto-sized part is fitted again.
void TTextObjData::SpacingChanged() {
    DropPicture();
    if (AutoSize) {
        QTextDocument doc;
        LoadDoc(Rtf, doc);
        AutoSizePart(doc);
    }
    SetModified();
    ImageStale = 1;
}

void TTextObjData::SetAllColor(uint32_t colour) {
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    QTextCharFormat f;
    // The colour is read as 0xRRGGBB; its top byte is ignored.
    f.setForeground(QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)));
    QTextCursor c(&doc);
    c.select(QTextCursor::Document);
    c.mergeCharFormat(f);
    // Empty paragraphs have no characters for the selection to colour. Their own character format
    // is set as well, which FirstCharFormat falls back to.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor bc(b);
        bc.mergeBlockCharFormat(f);
    }
    // StoreRichEdit is bypassed: a colour changes neither the text nor its size, and PlainText may
    // hold a text that still waits.
    Rtf = WriteRtf(doc);
    ReadSummary(doc);
    DropPicture();
    SetModified();
    ImageStale = 1;
}

void TTextObjData::ScaleToSize(int w, int h) {
    DropPicture();
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    const TRect m = MeasureText(doc, true);
    const int64_t mw = int64_t(m.Right) - m.Left, mh = int64_t(m.Bottom) - m.Top;
    // A text that measures zero in either direction gives no factor and keeps its sizes.
    if (mw != 0 && mh != 0) {
        // The smaller factor is used so that the text fits both ways. Text of 200 x 50 going into
        // 100 x 40 is scaled by 0.5, and a font of 21 points becomes 10 after truncation.
        const double s = std::min(double(w) / double(mw), double(h) / double(mh));
        // The result is held to 16 bits, the width that the record gives the line spacing.
        LineSpacing = int32_t(std::clamp(std::trunc(LineSpacing * s), -32768.0, 32767.0));
        auto scaled = [s](const QTextCharFormat& f) {
            const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : 20;
            return std::clamp(std::trunc(pt * s), 1.0, 1638.0);
        };
        // The runs are listed before any is changed: a run scaled to its neighbour's size
        // merges with it, which would move the fragments under a running walk.
        struct TRun {
            int Start, End;
            double Points;
        };
        std::vector<TRun> runs;
        std::vector<std::pair<QTextBlock, double>> blocks;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            blocks.emplace_back(b, scaled(b.charFormat()));
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fr = it.fragment();
                if (fr.isValid())
                    runs.push_back({fr.position(), fr.position() + fr.length(), scaled(fr.charFormat())});
            }
        }
        // Paragraph formats are scaled besides the runs, so empty lines shrink or grow with the
        // text.
        for (const auto& [b, points] : blocks) {
            QTextCharFormat bf;
            bf.setFontPointSize(points);
            QTextCursor bc(b);
            bc.mergeBlockCharFormat(bf);
        }
        // Changing formats moves no characters, so the positions listed above remain valid through
        // this loop.
        for (const TRun& r : runs) {
            QTextCharFormat f;
            f.setFontPointSize(r.Points);
            QTextCursor c(&doc);
            c.setPosition(r.Start);
            c.setPosition(r.End, QTextCursor::KeepAnchor);
            c.mergeCharFormat(f);
        }
    }
    StoreRichEdit(doc, true);
}

namespace {

// The text of a plain text file: UTF-16 with its byte-order mark, UTF-8 when the bytes are
// UTF-8 (a mark is dropped), else CP932.
QString DecodeTextFile(const std::string& bytes) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
        // The mark tells the byte order: after FF FE the bytes 41 00 are the letter A, after FE FF
        // it is 00 41.
        const bool le = u[0] == 0xFF;
        QString out;
        out.reserve(qsizetype((n - 2) / 2));
        // The walk starts after the mark and takes whole pairs; a single byte left at the end is
        // ignored.
        for (size_t k = 2; k + 1 < n; k += 2)
            out += QChar(char16_t(le ? (u[k] | u[k + 1] << 8) : (u[k] << 8 | u[k + 1])));
        return out;
    }
    std::string body = bytes;
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) body.erase(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(QByteArrayView(body.data(), qsizetype(body.size())));
    // Plain ASCII is valid UTF-8 and ends here. Only bytes that break the UTF-8 rules are read as
    // CP932.
    if (!utf8.hasError()) return text;
    std::u16string out;
    AppendCodePageBytes(932, bytes, out);
    return QString::fromStdU16String(out);
}

// Reads a whole file of at most limit bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
    std::error_code ec;
    // Folders, devices and missing names are refused; the error code overload reports trouble
    // without throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    // A file larger than the limit is refused by its size, before it is read.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    char buf[65536];
    // The last block is usually short: read then fails, but gcount still tells how many bytes
    // arrived. A file of 100000 bytes comes as 65536 and 34464.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, size_t(in.gcount()));
        // The limit is checked again because a file may grow after its size was taken.
        if (out.size() > limit) return false;
    }
    // Reaching the end also leaves the stream in a failed state, so only bad, a true read error,
    // counts as failure.
    return !in.bad();
}

} // namespace

bool TTextObjData::ImportFile(const std::string& fileName, std::string* error) {
    QTextDocument doc;
    const QTextCharFormat base = DefaultCharFormat();
    bool read = false;
    std::string why;
    // An empty name means the clipboard. Rich formats are tried in turn, and plain text is taken
    // only if none of them could be read.
    if (fileName.empty()) {
        const QMimeData* mime = HasApp() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        if (mime) {
            for (const char* type : {"text/rtf", "application/rtf", "text/richtext"}) {
                if (!mime->hasFormat(type)) continue;
                const QByteArray bytes = mime->data(type);
                read = ReadRtf(bytes.constData(), size_t(bytes.size()), doc);
                if (read) break;
            }
            if (!read && mime->hasText()) {
                SetPlainText(doc, mime->text().replace(QLatin1String("\r\n"), QLatin1String("\n")).toStdString(), base,
                             QTextBlockFormat());
                read = true;
            }
        }
        if (!read) why = "クリップボードにテキストがありません。";
    } else {
        std::string bytes;
        // An RTF file may hold far more than the text a part keeps (pictures, tables).
        if (ReadWholeFile(fileName, bytes, size_t(64) << 20)) {
            // The content decides, not the extension: RTF in a .txt file is read as RTF.
            if (IsRtf(bytes)) {
                read = ReadRtf(bytes, doc);
            } else {
                QString text = DecodeTextFile(bytes);
                // Pairs are replaced before single CRs; the other way round each CR LF would
                // become two line breaks.
                text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
                SetPlainText(doc, text.toStdString(), base, QTextBlockFormat());
                read = true;
            }
        }
        if (!read) why = CannotOpenText(fileName);
    }
    // With an error string the caller reports the failure; without one a message box does.
    if (!read) {
        // The part keeps its text: nothing is stored.
        if (error) *error = why;
        else ShowErrorBox(why);
        return false;
    }
    StoreRichEdit(doc, true);
    // This comes after storing, so the owner receives the text as kept, already cut to kMaxChars.
    TObj::SetText(Owner, PlainText);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rendering and drawing.

void (*TTextObjData::LayoutYield)() = ProcessMessagesGuarded;

// Both copies of the rendering go: the stored one is overwritten with an empty image and the
// decoded one is freed. Callers set ImageStale themselves.
void TTextObjData::DropPicture() {
    TImg none;
    Image.StoreRaw(none);
    Picture.reset();
}

// LineDone hands control to the message loop between lines, so callers must set Laying around this
// call.
void TTextObjData::LayOut(QTextDocument& doc, TImg& img, int scale) {
    if (img.IsEmpty() || !HasApp()) return;
    TRichLayoutOptions o;
    o.LineSpacing = LineSpacing;
    o.CharSpacing = CharSpacing;
    o.Vertical = Vertical != 0;
    o.Scale = scale;
    o.LineDone = LayoutYield;
    LayRichText(doc, &img, img.Width, img.Height, o);
}

// Without a target the result becomes the part's stored picture; with one it is only blended
// there. The stale mark is cleared before the layout, so a change that arrives during a yield sets
// it again and the next Draw renders anew.
void TTextObjData::Render(TImg* target) {
    // The per-line yield may paint this part again; that paint draws what "!1" holds.
    if (Laying) return;
    Laying = true;
    // A render into a caller's image leaves "!1" as it is, so a stale "!1" stays marked stale.
    if (!target) ImageStale = 0;
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    ReadSummary(doc);
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg img(0, 0, w, h);
    LayOut(doc, img, 1);
    Laying = false;
    // The effect is not applied to a caller's image, and the stored picture and KindState remain
    // untouched.
    if (target) {
        if (!img.IsEmpty()) img.BlendTo(*target, img.Rect, 255);
        return;
    }
    // The effect is worked into the picture before it is stored, so Draw need not apply it again.
    TVFile effect(Container(), TObj::GetPathName(Owner) + "!Effect");
    if (effect.Size() > 0 && !img.IsEmpty()) {
        TEffect e(&effect);
        e.Apply(img);
    }
    Image.StoreRaw(img);
    // State 1 goes with a raw stored picture; CompressImage sets 2.
    Owner->KindState = 1;
    Picture = std::make_unique<TImg>(std::move(img));
}

namespace {


// The window of a w x h picture (origin at its top-left corner) that the destination clip can
// show through the transform, and the destination rectangle it reaches.
bool SourceWindow(const TRect& clip, const ObjTransform& xf, int32_t w, int32_t h, TRect& src, TRect& dst) {
    // The offset of half the size leads to coordinates from the top-left corner: for a width of
    // 200, local x = -100 becomes 0.
    src = RectIntersect(ClipToLocal(clip, xf, w * 0.5, h * 0.5), TRect{0, 0, w, h});
    if (RectEmpty(src)) return false;
    double b[4];
    // The window is turned back into centred coordinates before it is mapped forward; the result
    // gets a margin of one pixel and is cut to the clip.
    if (!MappedBounds(xf.Fwd, double(src.Left - w / 2), double(src.Top - h / 2), double(src.Right - w / 2),
                   double(src.Bottom - h / 2), b))
        return false;
    dst = RectIntersect(TRect{ClampCoord(std::floor(b[0]) - 1), ClampCoord(std::floor(b[1]) - 1),
                              ClampCoord(std::ceil(b[2]) + 1), ClampCoord(std::ceil(b[3]) + 1)},
                        clip);
    return !RectEmpty(dst);
}

// The window src of a whole picture as a raster of its own (placed in the picture's frame).
TImg CopyWindow(const TImg& pic, const TRect& src) {
    // src must lie inside the picture, because the rows are copied without clipping. The callers
    // cut it to the picture's size first.
    TImg out(src.Left, src.Top, src.Right, src.Bottom);
    if (out.IsEmpty()) return out;
    for (int32_t y = 0; y < out.Height; ++y)
        std::memcpy(out.Row(y), pic.Row(src.Top - pic.Rect.Top + y) + (src.Left - pic.Rect.Left), size_t(out.Width) * 4);
    out.SourceRect = pic.Rect;
    return out;
}

bool TransitionRunning(TObj* part) {
    const uint32_t word = part->Settings.EffectWord;
    // A transition counts as running only when both of these bytes are set and its rate is above
    // practically zero.
    return (word & 0xFF) != 0 && ((word >> 16) & 0xFF) != 0 && TObj::GetEffectRate(part) > 1e-10;
}

} // namespace

int TTextObjData::PrintScale(const ObjTransform& xf) {
    // The lengths of the two matrix rows are rounded and the larger one wins: 2.4 and 3.6 give 4.
    // The result is held between 1 and 256.
    const double r0 = std::hypot(xf.Fwd[0], xf.Fwd[1]), r1 = std::hypot(xf.Fwd[3], xf.Fwd[4]);
    const double s = std::max(std::floor(r0 + 0.5), std::floor(r1 + 0.5));
    // Written as a negation so that a NaN also ends up as 1.
    if (!(s >= 1)) return 1;
    return int(std::min(s, 256.0));
}

void TTextObjData::Draw(const TKindDrawArgs& a) {
    // Pouring in the text may resize an auto-sized part, so this precedes PaintBox and the reading
    // of the width and height.
    ApplyPendingText();
    if (!a.Target || !a.Transform || a.Opacity <= 0) return;
    // The box goes under the text; its text opacity thins the text alone.
    const int opacity = a.Opacity * PaintBox(a) / 255;
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    if (w == 0 || h == 0) return;
    // Printing lays the text out again at a larger scale instead of stretching the screen picture;
    // at scale 1 the usual path below is good enough.
    if (App().PrintRendering) {
        const int s = PrintScale(*a.Transform);
        if (s > 1) {
            DrawScaled(a, opacity, s);
            return;
        }
    }
    if (ImageStale || Image.File().Size() == 0) Render();
    // The test follows Render, so the stored picture is brought up to date even when the text
    // itself is fully transparent.
    if (opacity <= 0) return;
    const TRect clip = RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
    if (RectEmpty(clip)) return;
    const TRect full{0, 0, w, h};
    if (!Picture && Image.File().Size() > 0 && int64_t(w) * h <= 1024 * 1024) {
        // Small pictures stay decoded in memory; larger ones are read window by window.
        TImg whole = Image.ReadRect(w, h, full);
        if (!whole.IsEmpty()) Picture = std::make_unique<TImg>(std::move(whole));
    }
    const bool transition = TransitionRunning(Owner);
    // The anti-aliased edges keep the ink's colour with their coverage as alpha, also where the
    // board lies over the desktop: its key-colour conversion decides which of them show, and
    // the ink never takes a light fringe from a colour that is not behind it.
    const ObjTransform& xf = *a.Transform;
    if (WholePixelShift(xf)) {
        // dx and dy lead from the destination to the picture. A part 100 wide centred at x = 300
        // has Inv[2] = -300, so dx is -250 and picture column 0 lands at 250.
        const int32_t dx = ClampCoord(std::trunc(w / 2 + xf.Inv[2])), dy = ClampCoord(std::trunc(h / 2 + xf.Inv[5]));
        const TRect src = RectIntersect(TRect{ClampCoord(double(clip.Left) + dx), ClampCoord(double(clip.Top) + dy),
                                              ClampCoord(double(clip.Right) + dx), ClampCoord(double(clip.Bottom) + dy)},
                                        full);
        if (RectEmpty(src)) return;
        const TRect dst{src.Left - dx, src.Top - dy, src.Right - dx, src.Bottom - dy};
        // Without a transition the decoded picture is blended directly, starting at the index of
        // the window's first pixel; no copy is made.
        if (Picture && !transition) {
            Picture->BlendPartTo(*a.Target, dst, opacity, int64_t(src.Left) + int64_t(Picture->Width) * src.Top);
            return;
        }
        TImg part = Picture ? CopyWindow(*Picture, src) : Image.ReadRect(w, h, src);
        if (part.IsEmpty()) return;
        // A transition changes pixels, so it works on a copy and the picture kept in memory stays
        // as rendered.
        if (transition) ApplyKindTransition(part, Owner);
        part.Rect = dst;
        part.BlendTo(*a.Target, dst, opacity);
        return;
    }
    TRect src, dst;
    if (!SourceWindow(clip, xf, w, h, src, dst)) return;
    TImg window;
    const TImg* pic = Picture.get();
    // The whole decoded picture serves directly if there is one and no transition runs; otherwise
    // just the visible window is copied or read.
    if (!pic || transition) {
        window = pic ? CopyWindow(*pic, src) : Image.ReadRect(w, h, src);
        if (window.IsEmpty()) return;
        if (transition) ApplyKindTransition(window, Owner);
        pic = &window;
    }
    pic->DrawTransformedTo(*a.Target, dst, xf, opacity, w * 0.5, h * 0.5);
}

void TTextObjData::DrawScaled(const TKindDrawArgs& a, int opacity, int scale) {
    const int s = std::clamp(scale, 1, 256);
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    if (w == 0 || h == 0 || opacity <= 0 || !a.Target || !a.Transform) return;
    const TRect clip = RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
    if (RectEmpty(clip)) return;
    // A raster beyond the image limit is not attempted, and the text is then not drawn.
    if (int64_t(w) * s * int64_t(h) * s > TImg::MaxPixels) return;
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    TRichLayoutOptions o;
    o.LineSpacing = LineSpacing;
    o.CharSpacing = CharSpacing;
    o.Vertical = Vertical != 0;
    if (!HasApp()) return;
    // Font heights are whole pixels: the factors the large layout really reached place it.
    const QSize one = LayRichText(doc, nullptr, w, h, o);
    TImg big(0, 0, w * s, h * s);
    if (big.IsEmpty()) return;
    // A layout already under way is not entered a second time through its yield.
    if (Laying) return;
    Laying = true;
    o.Scale = s;
    o.LineDone = LayoutYield;
    const QSize many = LayRichText(doc, &big, big.Width, big.Height, o);
    Laying = false;
    const double kx = one.width() > 0 ? double(many.width()) / one.width() : s;
    const double ky = one.height() > 0 ? double(many.height()) / one.height() : s;
    TVFile effect(Container(), TObj::GetPathName(Owner) + "!Effect");
    if (effect.Size() > 0) {
        TEffect e(&effect);
        // The effect is told the scale so that its measures suit the enlarged raster.
        e.Scale = s;
        e.Apply(big);
    }
    TRect src, dst;
    // The reach on the destination is found with the transform as given, before its rows are
    // changed below.
    if (!SourceWindow(clip, *a.Transform, w, h, src, dst)) return;
    if (TransitionRunning(Owner)) ApplyKindTransition(big, Owner);
    ObjTransform xf = *a.Transform;
    for (int k = 0; k < 3; ++k) {
        // Inv must now end in pixels of the large raster, so its rows grow by the factors the
        // layout reached.
        xf.Inv[k] *= kx;
        xf.Inv[3 + k] *= ky;
        xf.Fwd[k] /= s;
        xf.Fwd[3 + k] /= s;
    }
    // The centre uses the same factors: a width of 100 with kx = 3.94 has its centre at 197, not
    // 200.
    big.DrawTransformedTo(*a.Target, dst, xf, opacity, w * kx / 2, h * ky / 2);
}

bool TTextObjData::IsImageCompressed() {
    return Image.IsCompressed(std::max(Owner->Width, 0), std::max(Owner->Height, 0));
}

void TTextObjData::CompressImage(int quality, std::vector<std::string>& setAside) {
    ApplyPendingText();
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    // The picture must exist and be current before it is compressed, otherwise an old text would
    // be kept.
    if (ImageStale || Image.File().Size() == 0) Render();
    if (Image.Compress(w, h, quality, setAside)) Owner->KindState = 2;
}

void TTextObjData::ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) {
    ApplyPendingText();
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg img;
    TVFile effect(Container(), TObj::GetPathName(Owner) + "!Effect");
    // A stored picture already contains the effect, so it can be reused only if there is no effect
    // and it is current.
    if (effect.Size() > 0 || ImageStale || Image.File().Size() == 0) {
        // The page shows the text without its effect.
        img = TImg(0, 0, w, h);
        Render(&img);
    } else {
        img = Image.Decode(w, h);
    }
    const bool live = LiveText != 0;
    // The live mark is used up by this export and passed on through the local copy.
    LiveText = 0;
    std::string dir = folder;
    // A folder "out" and object 12 give "out/12.jpg"; an empty folder gives the bare file name.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    Image.ExportHtml(img, quality, setAside, dir + std::to_string(Owner->ObjId) + ".jpg", live);
    Picture.reset();
}

// ---------------------------------------------------------------------------------------------
// Boxes of the part.

const TTextBkColorData* TTextObjData::CurrentBox() const {
    // Later pages use their own box if there is one and share the first page's otherwise. The
    // result may be null.
    if (Owner->PageIndex > 0 && BkDataPages) return BkDataPages.get();
    return BkData.get();
}

TRect TTextObjData::BoxRect(const TTextBkColorData& box, int32_t w, int32_t h) {
    const TRect part = CentredRect(w, h);
    const int64_t d = FrameWidthOf(box);
    // The box surrounds the part by its margins and its frame: a width of 100, a frame of 3 and
    // margins of 10 pixels reach from -63 to 63.
    return TRect{Sat32(part.Left - d - TTextBkColorData::MarginPixels(box.MarginLeft, w)),
                 Sat32(part.Top - d - TTextBkColorData::MarginPixels(box.MarginTop, h)),
                 Sat32(part.Right + d + TTextBkColorData::MarginPixels(box.MarginRight, w)),
                 Sat32(part.Bottom + d + TTextBkColorData::MarginPixels(box.MarginBottom, h))};
}

void TTextObjData::PaintBoxFrame(TImg& img, const TRect& box, int32_t type, int32_t width, uint32_t colour1,
                                 uint32_t colour2) {
    if (img.IsEmpty() || type == 0 || width <= 0 || RectEmpty(box)) return;
    int64_t n = FrameBandCount(type, width);
    // Rows past the middle of the box have empty spans on every side.
    n = std::min<int64_t>(n, (std::max(RectWidth(box), RectHeight(box)) + 1) / 2);
    const TRect& r = img.Rect;
    // Both helpers cut their span to the raster, so the box may reach beyond it. They overwrite
    // pixels rather than blend, so a translucent frame replaces the fill beneath it.
    auto row = [&](int64_t y, int64_t x0, int64_t x1, uint32_t c) {
        if (y < r.Top || y >= r.Bottom) return;
        x0 = std::max<int64_t>(x0, r.Left), x1 = std::min<int64_t>(x1, r.Right);
        if (x0 < x1) std::fill_n(img.Row(int32_t(y - r.Top)) + (x0 - r.Left), x1 - x0, c);
    };
    auto column = [&](int64_t x, int64_t y0, int64_t y1, uint32_t c) {
        if (x < r.Left || x >= r.Right) return;
        y0 = std::max<int64_t>(y0, r.Top), y1 = std::min<int64_t>(y1, r.Bottom);
        for (int64_t y = y0; y < y1; ++y) img.Row(int32_t(y - r.Top))[x - r.Left] = c;
    };
    // Colours are worked out from the full count, not the capped one, so a frame too wide for its
    // box shows the outer part of its pattern instead of a squeezed one.
    const int64_t full = FrameBandCount(type, width);
    for (int64_t j = 0; j < n; ++j) {
        const uint32_t c = FrameBandColour(type, j, full, colour1, colour2);
        // A colour of 0 is fully transparent and leaves what lies below.
        if (c == 0) continue;
        row(box.Top + j, box.Left + j, box.Right - j, c);
        row(int64_t(box.Bottom) - 1 - j, box.Left + j, box.Right - j, c);
        column(box.Left + j, box.Top + j, box.Bottom - j, c);
        column(int64_t(box.Right) - 1 - j, box.Top + j, box.Bottom - j, c);
    }
}

TObj* TTextObjData::FindBkObject(TTextBkColorData& box) {
    // Sources from 2 up stand for child index plus 2. The remembered place is tried first and must
    // still match by name; then all children are searched. The result still belongs to the owner,
    // and is null when no child has that name.
    const int source = box.BkSource();
    if (source < 2 || box.BkObjName.empty()) return nullptr;
    const size_t at = size_t(source - 2);
    if (at < Owner->Children.size() && Owner->Children[at] && SameObjName(Owner->Children[at]->Name, box.BkObjName))
        return Owner->Children[at];
    for (size_t k = 0; k < Owner->Children.size(); ++k) {
        TObj* c = Owner->Children[k];
        if (!c || !SameObjName(c->Name, box.BkObjName)) continue;
        // The picture moved to another place among the children: its new index is kept.
        if (k + 2 <= 0xFFFF) box.BkWord = (box.BkWord & 0xFFFF0000u) | uint32_t(k + 2);
        return c;
    }
    return nullptr;
}

TTextBkColorData* TTextObjData::CurrentBox() {
    // The cast only removes the const added on this line; the object itself is not const here.
    return const_cast<TTextBkColorData*>(std::as_const(*this).CurrentBox());
}

// Returns the opacity for the text, 255 without a box, and does so also when nothing of the box is
// visible. Draw multiplies its own opacity by it.
int TTextObjData::PaintBox(const TKindDrawArgs& a) {
    TTextBkColorData* box = CurrentBox();
    if (!box) return 255;
    const int textOpacity = box->TextOpacity();
    if (!a.Target || !a.Transform || a.Opacity <= 0) return textOpacity;
    const int32_t shadow = ShadowOffset(*box);
    const int32_t frame = FrameWidthOf(*box);
    const bool hasShadow = shadow != 0 && (box->ShadowColor >> 24) != 0;
    const bool hasFrame = frame != 0 && ((box->FrameColor1 >> 24) != 0 || (box->FrameColor2 >> 24) != 0);
    const bool hasFill = box->BkSource() == 1 && (box->BkColor >> 24) != 0;
    TObj* picture = FindBkObject(*box);
    // A part must not be its own background, as drawing it would lead back here.
    if (picture == Owner) picture = nullptr;
    if (!hasShadow && !hasFrame && !hasFill && !picture) return textOpacity;
    // The fill goes in opaque: the box alpha below thins it once, with the picture and shadow
    // inside the box, rather than a second time on top of the colour's own alpha.
    uint32_t fill = hasFill ? box->BkColor | 0xFF000000 : 0;
    // A box with a shadow alone gets a white inside, so the shadow does not show through it. The
    // box alpha thins this too: at alpha 0 the inside is cleared and only the shadow's outer strip
    // remains.
    if (hasShadow && !hasFill && !picture) fill = 0xFFFFFFFF;

    const TRect clip = RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
    if (RectEmpty(clip)) return textOpacity;
    // The raster covers just the visible part of the box area, in coordinates centred on the part.
    const TRect area = RectIntersect(ClipToLocal(clip, *a.Transform), GetDrawRect());
    if (RectEmpty(area)) return textOpacity;
    TImg scratch(area.Left, area.Top, area.Right, area.Bottom);
    if (scratch.IsEmpty()) return textOpacity;
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    const TRect boxRect = BoxRect(*box, w, h);
    // The order is shadow, fill, picture, box alpha, frame. The frame comes after the alpha step,
    // so it keeps the alpha of its own colours.
    if (hasShadow)
        scratch.FillRect(TRect{Sat32(int64_t(boxRect.Left) + shadow), Sat32(int64_t(boxRect.Top) + shadow),
                               Sat32(int64_t(boxRect.Right) + shadow), Sat32(int64_t(boxRect.Bottom) + shadow)},
                         box->ShadowColor);
    if (fill) scratch.FillRect(boxRect, fill);
    const TRect inBox = RectIntersect(boxRect, scratch.Rect);
    if (picture && !RectEmpty(inBox)) {
        if (box->TileBk()) {
            TObj::DrawTiled(picture, &scratch, inBox, -1, false);
        } else if (picture->Width > 0 && picture->Height > 0) {
            // Stretched over the box, centred on it: drawn about its own centre into a raster
            // placed around the box's centre, then moved there.
            const int64_t cx = (int64_t(boxRect.Left) + boxRect.Right) / 2;
            const int64_t cy = (int64_t(boxRect.Top) + boxRect.Bottom) / 2;
            TImg pic(Sat32(inBox.Left - cx), Sat32(inBox.Top - cy), Sat32(inBox.Right - cx), Sat32(inBox.Bottom - cy));
            if (!pic.IsEmpty()) {
                pic.Fill(0);
                TObj::Draw(picture, picture, &pic, -1, double(RectWidth(boxRect)) / picture->Width,
                           double(RectHeight(boxRect)) / picture->Height, false);
                // The picture was drawn about the origin; giving it the box's rectangle moves it
                // into place without touching its pixels.
                pic.Rect = inBox;
                pic.SourceRect = inBox;
                pic.BlendTo(scratch, inBox, 255);
            }
        }
    }
    // Box alpha: the background colour's alpha thins everything inside the box.
    const uint32_t boxAlpha = box->BkColor >> 24;
    // Only the alpha byte is scaled: at a box alpha of 128, a pixel of alpha 255 gets 128 and
    // keeps its colour.
    if (boxAlpha < 255) {
        for (int32_t y = inBox.Top; y < inBox.Bottom; ++y) {
            uint32_t* p = scratch.Row(y - scratch.Rect.Top) + (inBox.Left - scratch.Rect.Left);
            for (int32_t x = inBox.Left; x < inBox.Right; ++x, ++p)
                *p = (*p & 0x00FFFFFF) | (((*p >> 24) * boxAlpha / 255) << 24);
        }
    }
    if (frame != 0) PaintBoxFrame(scratch, boxRect, box->FrameType, frame, box->FrameColor1, box->FrameColor2);
    if (WholePixelShift(*a.Transform)) {
        // Subtracting the inverse offset moves the raster to the destination: with Inv[2] = -300,
        // a left edge of -50 lands at 250.
        const int32_t dx = ClampCoord(a.Transform->Inv[2]), dy = ClampCoord(a.Transform->Inv[5]);
        const TRect dst = RectIntersect(TRect{Sat32(int64_t(scratch.Rect.Left) - dx), Sat32(int64_t(scratch.Rect.Top) - dy),
                                              Sat32(int64_t(scratch.Rect.Right) - dx),
                                              Sat32(int64_t(scratch.Rect.Bottom) - dy)},
                                        clip);
        if (RectEmpty(dst)) return textOpacity;
        scratch.Rect = TRect{Sat32(int64_t(scratch.Rect.Left) - dx), Sat32(int64_t(scratch.Rect.Top) - dy),
                             Sat32(int64_t(scratch.Rect.Right) - dx), Sat32(int64_t(scratch.Rect.Bottom) - dy)};
        scratch.BlendTo(*a.Target, dst, a.Opacity);
    } else {
        // The raster is already centred on the part, so the centre passed is 0, 0.
        scratch.DrawTransformedTo(*a.Target, clip, *a.Transform, a.Opacity, 0, 0);
    }
    return textOpacity;
}

// Both boxes are counted whichever page is shown, so the area does not jump when pages turn. The
// shadow widens it only to the right and bottom, and the part itself is always included.
TRect TTextObjData::GetDrawRect() {
    ApplyPendingText();
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TRect r = CentredRect(w, h);
    const TRect part = r;
    for (const TTextBkColorData* box : {BkData.get(), BkDataPages.get()}) {
        if (!box) continue;
        const TRect b = BoxRect(*box, w, h);
        const int32_t s = ShadowOffset(*box);
        r = RectUnion(r, RectUnion(part, TRect{b.Left, b.Top, Sat32(int64_t(b.Right) + s),
                                               Sat32(int64_t(b.Bottom) + s)}));
    }
    return r;
}

bool TTextObjData::GetDrawRect(TKindRect& rect) {
    const TRect r = GetDrawRect();
    rect = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

void TTextObjData::ClearBkData() {
    BkData.reset();
    BkDataPages.reset();
    SetModified();
}

bool TTextObjData::UsesBkObject(const std::string& partName) {
    // The name alone decides, whatever source the box has at present, so a remembered picture
    // still counts as used.
    auto names = [&](const std::unique_ptr<TTextBkColorData>& box) {
        return box && !box->BkObjName.empty() && SameObjName(box->BkObjName, partName);
    };
    return names(BkData) || names(BkDataPages);
}

void TTextObjData::PrepareTrPage(bool isNew) {
    // An existing box for the later pages is kept. The copy is taken before the first box is
    // thinned below, so the later pages retain the full text opacity.
    if (!BkDataPages) {
        BkDataPages = std::make_unique<TTextBkColorData>();
        if (!BkData || isNew)
            InitBkData(*BkDataPages);
        else
            *BkDataPages = *BkData;
    }
    if (!BkData) BkData = std::make_unique<TTextBkColorData>();
    // The first page's text drops to a quarter but never to 0: 255 becomes 63, and 3 becomes 1. A
    // second call thins it further.
    BkData->SetTextOpacity(std::max(1, BkData->TextOpacity() / 4));
    SetModified();
}

void TTextObjData::ApplyMagnification() {
    TObj::BakeMagOrAngle(Owner, true);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TTextObjData* TextObjData(TObj* part) {
    // Gives null for a null part, a part without kind data and a part of another kind, so callers
    // can test the result alone.
    return part && part->KindData ? dynamic_cast<TTextObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateTextObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TTextObjData>(part);
}

TObj* ImportTextFile(const TKindImport& file) {
    // The caller takes over the new part. It is returned even if the import fails; ImportFile then
    // shows the message itself, because no error string is passed.
    auto* part = new TObj(nullptr, file.Name, okText);
    if (TTextObjData* data = TextObjData(part)) data->ImportFile(file.Path);
    return part;
}

void InstallTextObjKind() {
    TKindInfo info;
    info.Role = TKindRole::Text;
    info.Name = "Text";
    info.EditCaption = "ﾃｷｽﾄ編集";
    info.Editor = TKindEditor::Text;
    info.Flags = kfColourEdit | kfOwnTranslucentPage | kfPageEffect | kfPagedPicture;
    // Both extensions use the same import, which tells RTF from plain text by the content.
    info.ImportExts = {".txt", ".rtf"};
    info.Import = ImportTextFile;
    info.Colours = TKindColours::Text;
    RegisterKind(okText, CreateTextObjData, info);
}
