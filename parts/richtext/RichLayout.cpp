#include "parts/richtext/RichLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QTextBlock>
#include <QTextDocument>

#include "model/Image.h"

namespace {

// One character (a code point, surrogate pairs kept together; a lone surrogate stands as its
// own unit) with its format and its advance across the line, measured once per font.
struct TItem {
    char32_t Code = 0;
    int Format = 0;
    bool Blank = false;
    double Width = 0; // horizontal advance in the item's font
};

// The character as a string, for the font calls that take one.
QString TextOf(char32_t code) {
    if (code > 0xFFFF) {
        const QChar pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(code)));
}

struct TFontRecord;

struct TLine {
    size_t Start = 0, End = 0; // items
    int Format = 0;            // of an empty line: the paragraph's character format
    int Align = 0;             // 0 left, 1 centre, 2 right
};

struct TFontInfo {
    QFont Font;
    QFontMetricsF Metrics{QFont()};
    double Height = 0, Ascent = 0, Descent = 0; // of Metrics, asked once
    std::shared_ptr<TFontRecord> Record;        // advances and glyph coverage of the font
    double Px = 0;       // font height in pixels (scaled)
    double Letter = 0;   // letter spacing of the format, pixels (scaled)
    QColor Colour;
    bool Underline = false;
    bool Italic = false;
};

struct TFlow {
    std::vector<TItem> Items;
    std::vector<TLine> Lines;
    std::vector<TFontInfo> Fonts;
};

int AlignOf(const QTextBlockFormat& f) {
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter) return 1;
    if (a & Qt::AlignRight) return 2;
    return 0;
}

std::shared_ptr<TFontRecord> RecordOf(const QFont& font);
double AdvanceOf(const TFontInfo& f, char32_t code);

TFontInfo MakeFont(const QTextCharFormat& f, int scale, bool vertical) {
    TFontInfo info;
    QFont font = f.font();
    info.Px = RichFontPixels(f, scale);
    font.setPixelSize(std::max(1, int(std::lround(info.Px))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    info.Underline = font.underline();
    info.Italic = font.italic();
    if (vertical) font.setUnderline(false); // the column gets a bar on its right instead
    if (f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
        info.Letter = f.fontLetterSpacing() * 96.0 / 72.0 * scale;
    info.Font = font;
    info.Metrics = QFontMetricsF(font);
    info.Height = info.Metrics.height();
    info.Ascent = info.Metrics.ascent();
    info.Descent = info.Metrics.descent();
    info.Record = RecordOf(font);
    info.Colour = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black);
    return info;
}

TFlow Collect(const QTextDocument& doc, int scale, bool vertical, int alignment) {
    TFlow flow;
    std::vector<QTextCharFormat> formats;
    auto formatIndex = [&](const QTextCharFormat& f) {
        if (!formats.empty() && formats.back() == f) return int(formats.size()) - 1;
        for (size_t k = 0; k < formats.size(); ++k)
            if (formats[k] == f) return int(k);
        formats.push_back(f);
        return int(formats.size()) - 1;
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        TLine line;
        line.Start = flow.Items.size();
        line.Format = formatIndex(b.charFormat());
        line.Align = alignment >= 0 ? alignment : AlignOf(b.blockFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            if (!fr.isValid()) continue;
            const int fi = formatIndex(fr.charFormat());
            const QString t = fr.text();
            for (qsizetype k = 0; k < t.size(); ++k) {
                const QChar c = t[k];
                if (c.unicode() == 0x2028) {
                    line.End = flow.Items.size();
                    flow.Lines.push_back(line);
                    line.Start = flow.Items.size();
                    line.Format = fi;
                    continue;
                }
                if (c.unicode() == 0xFFFC) continue;
                TItem item;
                item.Format = fi;
                if (c.isHighSurrogate() && k + 1 < t.size() && t[k + 1].isLowSurrogate()) {
                    item.Code = QChar::surrogateToUcs4(c, t[k + 1]);
                    ++k;
                } else {
                    item.Code = c == QLatin1Char('\t') ? U' ' : char32_t(c.unicode());
                    item.Blank = c == QLatin1Char('\t') || c.isSpace();
                }
                flow.Items.push_back(item);
                line.Format = fi;
            }
        }
        line.End = flow.Items.size();
        flow.Lines.push_back(line);
    }
    flow.Fonts.reserve(formats.size());
    for (const QTextCharFormat& f : formats) flow.Fonts.push_back(MakeFont(f, scale, vertical));
    for (TItem& item : flow.Items) item.Width = AdvanceOf(flow.Fonts[size_t(item.Format)], item.Code);
    return flow;
}

// Characters kept upright in vertical writing (CJK, full-width forms, emoji); others turn a
// quarter clockwise as in the vertical forms of the fonts.
bool Upright(char32_t u) {
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || u >= 0x1F000;
}

// The advance of a character along the line (down the column in vertical writing).
double Advance(const TFlow& flow, const TItem& item, bool vertical) {
    if (vertical && Upright(item.Code)) return flow.Fonts[size_t(item.Format)].Px;
    return item.Width;
}

bool HasApp() {
    return QGuiApplication::instance() != nullptr;
}

} // namespace

double RichFontPixels(const QTextCharFormat& format, int scale) {
    double pt = format.fontPointSize();
    if (!(pt > 0)) {
        const int px = format.font().pixelSize();
        if (px > 0) return double(px) * scale;
        pt = 20;
    }
    return pt * 96.0 / 72.0 * scale;
}

void SetTextResolution(QImage& image) {
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
}

QSize MeasureRichText(const QTextDocument& doc, const TRichLayoutOptions& o) {
    const int m2 = 2 * kRichTextMargin;
    if (!HasApp()) return QSize(m2, m2);
    const TFlow flow = Collect(doc, 1, o.Vertical, o.Alignment);
    // Lines after the last one that holds a character are not counted.
    size_t last = flow.Lines.size();
    while (last > 0 && flow.Lines[last - 1].Start == flow.Lines[last - 1].End) --last;
    double longest = 0, total = 0;
    for (size_t n = 0; n < last; ++n) {
        const TLine& line = flow.Lines[n];
        const TFontInfo& lf = flow.Fonts[size_t(line.Format)];
        double t = line.Start == line.End ? std::max(lf.Px, lf.Height) : 0;
        double len = 0;
        for (size_t k = line.Start; k < line.End; ++k) {
            const TItem& item = flow.Items[k];
            const TFontInfo& f = flow.Fonts[size_t(item.Format)];
            const double adv = Advance(flow, item, o.Vertical);
            len += adv;
            if (k + 1 < line.End) len += o.CharSpacing + f.Letter;
            t = std::max({t, f.Px, f.Height});
        }
        // An italic last character leans out of its cell.
        size_t k = line.End;
        while (k > line.Start && flow.Items[k - 1].Blank) --k;
        if (k > line.Start && k == line.End && flow.Fonts[size_t(flow.Items[k - 1].Format)].Italic)
            len += Advance(flow, flow.Items[k - 1], o.Vertical) / 2;
        longest = std::max(longest, len);
        total += o.LineSpacing + t;
        if (total > kRichMeasureLimit) break;
    }
    total -= last > 0 ? o.LineSpacing : 0;
    longest = std::clamp(longest, 0.0, double(kRichMeasureLimit));
    total = std::clamp(total, 0.0, double(kRichMeasureLimit));
    const int l = int(std::ceil(longest - 1e-6)), t = int(std::ceil(total - 1e-6));
    return o.Vertical ? QSize(t + m2, l + m2) : QSize(l + m2, t + m2);
}

namespace {

// Where the walk puts one character: its item and font, the line's position across (top of a
// horizontal line, distance of a column from the right edge), the position along the line, the
// line's largest font height and ascent, and the line's alignment.
struct TPlace {
    const TItem* Item = nullptr;
    const TFontInfo* Font = nullptr;
    double Across = 0, Along = 0, Advance = 0, Big = 0, Ascent = 0;
    int Align = 0;
};

// Walks the lines as they are drawn: each line as thick as its tallest character, spacings
// scaled, lines (columns) past the bottom (left edge) not started. Returns the extent used.
template <class Sink>
QSize WalkLines(const TFlow& flow, int wi, int hi, const TRichLayoutOptions& o, Sink&& sink) {
    const int c = std::max(1, o.Scale);
    const double margin = kRichTextMargin * c;
    const double a = double(o.LineSpacing) * c, b = double(o.CharSpacing) * c;
    double across = margin, extent = 0;
    for (const TLine& line : flow.Lines) {
        const TFontInfo& lf = flow.Fonts[size_t(line.Format)];
        double big = line.Start == line.End ? lf.Px : 0, thick = big, ascent = 0, len = 0;
        if (line.Start == line.End) thick = std::max(thick, lf.Height);
        for (size_t k = line.Start; k < line.End; ++k) {
            const TFontInfo& f = flow.Fonts[size_t(flow.Items[k].Format)];
            big = std::max(big, f.Px);
            thick = std::max({thick, f.Px, f.Height});
            ascent = std::max(ascent, f.Ascent);
            len += Advance(flow, flow.Items[k], o.Vertical);
            if (k + 1 < line.End) len += b + f.Letter;
        }
        const double room = o.Vertical ? hi : wi;
        double pos = line.Align == 1 ? std::trunc((room - len) / 2) : line.Align == 2 ? room - len : margin;
        for (size_t k = line.Start; k < line.End; ++k) {
            TPlace p;
            p.Item = &flow.Items[k];
            p.Font = &flow.Fonts[size_t(p.Item->Format)];
            p.Advance = Advance(flow, *p.Item, o.Vertical);
            p.Across = across, p.Along = pos, p.Big = big, p.Ascent = ascent, p.Align = line.Align;
            sink(p);
            pos += p.Advance;
            if (k + 1 < line.End) pos += b + p.Font->Letter;
        }
        extent = std::max(extent, pos);
        across += a + thick;
        if (o.LineDone) o.LineDone();
        if (across > (o.Vertical ? wi : hi)) break;
    }
    const int lines = std::max(1, int(std::lround(across - margin)));
    const int length = std::max(1, int(std::lround(extent - margin)));
    return o.Vertical ? QSize(lines, length) : QSize(length, lines);
}

// ---- the glyph pass ----
// A character is drawn four times oversampled, without anti-aliasing, and each 4 x 4 block of
// samples becomes one pixel of 17 coverage levels (0..16 samples of ink). The coverage of a
// character in a font does not depend on where it lands (pixels are whole), so it is kept with
// the font's advances, in a cache of bounded bytes. Characters larger than kLargeGlyphPixels are
// not oversampled: their outline is filled anti-aliased at the size drawn, only where it lands in
// the image and a band of rows at a time, so that time and memory per glyph follow the pixels it
// covers.

struct TGlyph {
    int Left = 0, Top = 0; // of the coverage, relative to the pen on the baseline (pixels)
    int Width = 0, Height = 0;
    std::vector<uint8_t> Cover; // Width x Height, 0..16
    bool Outline = false;       // too large to oversample: drawn from its outline instead
};

constexpr int kOversample = 4;
constexpr size_t kGlyphCacheLimit = 8192;
constexpr size_t kFontRecordLimit = 512;
constexpr int kLargeGlyphPixels = 256; // font pixel size from which outlines are filled
constexpr int kBandRows = 64;          // rows of a large glyph filled at once
constexpr size_t kAdvanceBytes = 48;   // what one kept advance costs, with its hash node

// What is kept of one font (one QFont::key): the advances of its characters and their coverage.
struct TFontRecord {
    QFont Font;
    std::unordered_map<char32_t, double> Advances;
    std::unordered_map<char32_t, TGlyph> Glyphs;
};

// Coverages to draw (or drawn) ahead of a layout: by font record, by character.
using TAhead = std::unordered_map<const TFontRecord*, std::unordered_map<char32_t, TGlyph>>;

// The one-bit scratch bitmap oversampled characters are drawn into, kept from character to
// character of one batch, with the painter that draws them and the font it was last given, and
// the largest size it had.
struct TScratch {
    QImage Bits;
    std::unique_ptr<QPainter> Painter;
    const QFont* PainterFont = nullptr;
    size_t Largest = 0;
};

struct TGlyphCache {
    std::unordered_map<QString, std::shared_ptr<TFontRecord>> Fonts;
    size_t Glyphs = 0; // coverages kept, over all fonts
    size_t Bytes = 0;
    size_t Limit = kRichGlyphCacheBytes;
    size_t LargestScratch = 0;
    // Coverages drawn ahead for the layout in progress, taken as its characters are placed.
    const TAhead* Ahead = nullptr;
};

// Kept for the whole run: fonts are not destroyed after the application object.
TGlyphCache& Cache() {
    static TGlyphCache* const cache = new TGlyphCache;
    return *cache;
}

// Ends the painting into the scratch (after a layout, before the scratch is replaced).
void EndScratchPainter(TScratch& scratch) {
    scratch.Painter.reset();
    scratch.PainterFont = nullptr;
}

// Drops every kept advance and coverage; the font records in use stay valid (and empty).
void EmptyGlyphs(TGlyphCache& cache) {
    for (auto& [key, record] : cache.Fonts) {
        record->Advances.clear();
        record->Glyphs.clear();
    }
    cache.Glyphs = 0;
    cache.Bytes = 0;
}

// Room for bytes more in the cache, emptying it first when they would not fit.
void MakeRoom(TGlyphCache& cache, size_t bytes) {
    if (cache.Glyphs >= kGlyphCacheLimit || cache.Bytes + bytes > cache.Limit) EmptyGlyphs(cache);
    cache.Bytes += bytes;
}

std::shared_ptr<TFontRecord> RecordOf(const QFont& font) {
    TGlyphCache& cache = Cache();
    const QString key = font.key();
    auto it = cache.Fonts.find(key);
    if (it != cache.Fonts.end()) return it->second;
    if (cache.Fonts.size() >= kFontRecordLimit) {
        EmptyGlyphs(cache);
        cache.Fonts.clear();
    }
    auto record = std::make_shared<TFontRecord>();
    record->Font = font;
    cache.Fonts.emplace(key, record);
    return record;
}

// The horizontal advance of a character in the font, measured once.
double AdvanceOf(const TFontInfo& f, char32_t code) {
    TFontRecord& record = *f.Record;
    auto it = record.Advances.find(code);
    if (it != record.Advances.end()) return it->second;
    const double adv = f.Metrics.horizontalAdvance(TextOf(code));
    MakeRoom(Cache(), kAdvanceBytes);
    record.Advances.emplace(code, adv);
    return adv;
}

void NoteScratch(size_t bytes) {
    Cache().LargestScratch = std::max(Cache().LargestScratch, bytes);
}

bool IsLargeGlyph(const TFontInfo& f) { return f.Font.pixelSize() > kLargeGlyphPixels; }

// Ink samples in each half of a byte of the one-bit scratch (its high half first).
struct TNibbleCounts {
    uint8_t High[256], Low[256];
    constexpr TNibbleCounts() : High(), Low() {
        for (int b = 0; b < 256; ++b) {
            High[b] = uint8_t(((b >> 7) & 1) + ((b >> 6) & 1) + ((b >> 5) & 1) + ((b >> 4) & 1));
            Low[b] = uint8_t(((b >> 3) & 1) + ((b >> 2) & 1) + ((b >> 1) & 1) + (b & 1));
        }
    }
};
constexpr TNibbleCounts kNibbles;
static_assert(kOversample == 4, "one pixel's samples of a row are half a byte of the scratch");

// The font a record's coverage is drawn with: four times its pixel size, without anti-aliasing.
QFont OversampledFont(const QFont& font) {
    QFont big(font);
    big.setPixelSize(std::max(1, font.pixelSize() * kOversample));
    big.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    return big;
}

// Draws a character's coverage with the oversampled font big (m its metrics) into the scratch.
TGlyph RasterGlyph(TScratch& scratch, const QFont& big, const QFontMetricsF& m, char32_t code) {
    const QString text = TextOf(code);
    TGlyph g;
    const double adv = std::max(0.0, m.horizontalAdvance(text));
    // Room of one advance before the pen and two after it for overhangs (italics, accents).
    const double room = std::max(adv, m.height() / 2);
    const int ascent = int(std::ceil(m.ascent() / kOversample)) + 1;
    const int descent = int(std::ceil(m.descent() / kOversample)) + 1;
    g.Left = -int(std::ceil(room / kOversample));
    g.Top = -ascent;
    g.Width = int(std::ceil((adv + 2 * room) / kOversample)) - g.Left;
    g.Height = ascent + descent;
    if (g.Width <= 0 || g.Height <= 0 || int64_t(g.Width) * g.Height > (int64_t(1) << 20)) {
        g.Outline = g.Width > 0 && g.Height > 0;
        g.Width = g.Height = 0;
    } else {
        // The samples go to the top left of the scratch bitmap (one bit each, 1 where ink falls),
        // clipped to the glyph's box; the scratch only grows. One painter draws the characters
        // of a batch.
        const int sw = g.Width * kOversample, sh = g.Height * kOversample;
        QImage& bits = scratch.Bits;
        if (bits.width() < sw || bits.height() < sh) {
            EndScratchPainter(scratch);
            bits = QImage(std::max(sw, bits.width()), std::max(sh, bits.height()), QImage::Format_Mono);
            bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        }
        scratch.Largest = std::max(scratch.Largest, size_t(bits.sizeInBytes()));
        // Taken before a painter starts, so that the bitmap is not copied (it is not shared).
        uchar* const base = bits.bits();
        const qsizetype stride = bits.bytesPerLine();
        const size_t rowBytes = size_t(sw + 7) / 8;
        for (int y = 0; y < sh; ++y) std::memset(base + y * stride, 0, rowBytes);
        if (!scratch.Painter) {
            scratch.Painter = std::make_unique<QPainter>(&bits);
            scratch.Painter->setRenderHint(QPainter::TextAntialiasing, false);
            scratch.Painter->setRenderHint(QPainter::Antialiasing, false);
            scratch.Painter->setPen(Qt::black);
        }
        QPainter& p = *scratch.Painter;
        if (scratch.PainterFont != &big) p.setFont(big), scratch.PainterFont = &big;
        p.setClipRect(QRect(0, 0, sw, sh));
        p.drawText(QPointF(-g.Left * kOversample, ascent * kOversample), text);
        g.Cover.assign(size_t(g.Width) * size_t(g.Height), 0);
        const int pairs = g.Width / 2;
        for (int y = 0; y < g.Height; ++y) {
            uint8_t* out = g.Cover.data() + size_t(y) * size_t(g.Width);
            for (int r = 0; r < kOversample; ++r) {
                const uchar* row = base + (y * kOversample + r) * stride;
                for (int b = 0; b < pairs; ++b) {
                    out[2 * b] = uint8_t(out[2 * b] + kNibbles.High[row[b]]);
                    out[2 * b + 1] = uint8_t(out[2 * b + 1] + kNibbles.Low[row[b]]);
                }
                if (g.Width & 1) out[g.Width - 1] = uint8_t(out[g.Width - 1] + kNibbles.High[row[pairs]]);
            }
        }
        // Only the box that holds ink is kept: blank coverage draws nothing.
        int x0 = g.Width, x1 = 0, y0 = g.Height, y1 = 0;
        for (int y = 0; y < g.Height; ++y) {
            const uint8_t* row = g.Cover.data() + size_t(y) * size_t(g.Width);
            int l = 0, r = g.Width;
            while (l < r && !row[l]) ++l;
            if (l == r) continue;
            while (!row[r - 1]) --r;
            x0 = std::min(x0, l), x1 = std::max(x1, r), y0 = std::min(y0, y), y1 = y + 1;
        }
        if (x0 >= x1) {
            g.Width = g.Height = 0;
            g.Cover.clear();
        } else if (x1 - x0 < g.Width || y1 - y0 < g.Height) {
            std::vector<uint8_t> ink(size_t(x1 - x0) * size_t(y1 - y0));
            for (int y = y0; y < y1; ++y)
                std::memcpy(ink.data() + size_t(y - y0) * size_t(x1 - x0), g.Cover.data() + size_t(y) * size_t(g.Width) + x0,
                            size_t(x1 - x0));
            g.Left += x0, g.Top += y0, g.Width = x1 - x0, g.Height = y1 - y0;
            g.Cover = std::move(ink);
        }
    }
    return g;
}

// Draws the coverages of the given fonts of the list, one scratch and one painter for all;
// returns the largest scratch needed.
size_t DrawFonts(const std::vector<TAhead::value_type*>& fonts) {
    TScratch scratch;
    for (TAhead::value_type* font : fonts) {
        // A font of this thread's own (its engines are made per thread).
        const QFont big = OversampledFont(font->first->Font);
        const QFontMetricsF m(big);
        for (auto& [code, g] : font->second) g = RasterGlyph(scratch, big, m, code);
        scratch.PainterFont = nullptr;
    }
    EndScratchPainter(scratch);
    return scratch.Largest;
}

// Draws the coverages of the list on threads of the global pool while this one waits, the
// fonts shared out among up to four of them (each font's characters on one, which makes its
// font engine once). Qt's painter splits the fills of a thread outside that pool across the
// pool's threads, and on a one-bit bitmap those threads wrote bits of the same bytes at once:
// samples were lost at random, and handing out and waiting for the pieces cost more than the
// fills. Inside the pool each fill stays on its thread.
void DrawAhead(TAhead& ahead) {
    std::vector<TAhead::value_type*> fonts;
    for (auto& font : ahead) fonts.push_back(&font);
    QThreadPool* const pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        NoteScratch(DrawFonts(fonts));
        return;
    }
    // The fonts with most characters first, each to the task with fewest so far.
    std::sort(fonts.begin(), fonts.end(), [](auto* a, auto* b) { return a->second.size() > b->second.size(); });
    const size_t count = std::min<size_t>(fonts.size(), size_t(std::clamp(pool->maxThreadCount(), 1, 4)));
    std::vector<std::vector<TAhead::value_type*>> tasks(count);
    std::vector<size_t> load(count, 0), largest(count, 0);
    for (TAhead::value_type* font : fonts) {
        const size_t t = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        tasks[t].push_back(font);
        load[t] += font->second.size();
    }
    QSemaphore done;
    for (size_t t = 0; t < count; ++t)
        pool->start([&, t] {
            largest[t] = DrawFonts(tasks[t]);
            done.release();
        });
    done.acquire(int(count));
    NoteScratch(*std::max_element(largest.begin(), largest.end()));
}

const TGlyph& GlyphOf(const TFontInfo& f, char32_t code) {
    TGlyphCache& cache = Cache();
    TFontRecord& record = *f.Record;
    auto it = record.Glyphs.find(code);
    if (it != record.Glyphs.end()) return it->second;

    // Drawn ahead for this layout (copied: the cache may be emptied and need it again), or
    // drawn now on its own.
    TGlyph g;
    const TGlyph* ahead = nullptr;
    if (cache.Ahead) {
        const auto font = cache.Ahead->find(&record);
        if (font != cache.Ahead->end()) {
            const auto drawn = font->second.find(code);
            if (drawn != font->second.end()) ahead = &drawn->second;
        }
    }
    if (ahead) {
        g = *ahead;
    } else {
        TAhead one;
        TGlyph& wanted = one[&record][code];
        DrawAhead(one);
        g = std::move(wanted);
    }
    g.Cover.shrink_to_fit();
    MakeRoom(cache, sizeof(TGlyph) + g.Cover.capacity() + 64);
    ++cache.Glyphs;
    return record.Glyphs.emplace(code, std::move(g)).first->second;
}

// The alpha of coverage n of 16.
struct TCoverAlpha {
    uint32_t Of[17];
    constexpr TCoverAlpha() : Of() {
        for (int n = 0; n <= 16; ++n) Of[n] = uint32_t(n * 255 / 16);
    }
};
constexpr TCoverAlpha kCoverAlpha;

// Blends coverage alpha a of colour rgb over the pixel (straight alpha).
inline void BlendCover(uint32_t& d, uint32_t rgb, uint32_t a) {
    const uint32_t da = d >> 24;
    if (da == 0 || a == 255) {
        d = rgb | a << 24;
        return;
    }
    if (da == 255) {
        // Over an opaque pixel what shows of it is 255 - a and the result stays opaque; the
        // division is by the constant 255.
        const uint32_t keep = 255 - a;
        d = 0xFF000000u | ((((rgb >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * keep) / 255) << 16 |
            ((((rgb >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * keep) / 255) << 8 |
            (((rgb & 0xFF) * a + (d & 0xFF) * keep) / 255);
        return;
    }
    const uint32_t keep = da * (255 - a) / 255; // what shows of the pixel under the ink
    const uint32_t oa = a + keep;
    uint32_t out = oa << 24;
    for (int sh = 0; sh < 24; sh += 8)
        out |= ((((rgb >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * keep) / oa) << sh;
    d = out;
}

// The coverage of g in colour rgb with its pen at (x, y); rotated: a quarter turn clockwise
// (the glyph's top faces right, its advance runs downwards) about the pen. Only the rows and
// columns of the coverage that land in the image are visited.
void PutGlyph(TImg& img, const TGlyph& g, uint32_t rgb, int x, int y, bool rotated) {
    if (!rotated) {
        const int64_t ox = int64_t(x) + g.Left, oy = int64_t(y) + g.Top;
        const int64_t gx0 = std::max<int64_t>(0, -ox), gx1 = std::min<int64_t>(g.Width, img.Width - ox);
        const int64_t gy0 = std::max<int64_t>(0, -oy), gy1 = std::min<int64_t>(g.Height, img.Height - oy);
        for (int64_t gy = gy0; gy < gy1; ++gy) {
            const uint8_t* row = g.Cover.data() + size_t(gy) * size_t(g.Width);
            uint32_t* d = img.Row(int32_t(oy + gy)) + ox;
            for (int64_t gx = gx0; gx < gx1; ++gx)
                if (row[gx]) BlendCover(d[gx], rgb, kCoverAlpha.Of[row[gx]]);
        }
        return;
    }
    // Turned: coverage (gx, gy) lands at (x - Top - gy, y + Left + gx).
    const int64_t ax = int64_t(x) - g.Top, oy = int64_t(y) + g.Left;
    const int64_t gy0 = std::max<int64_t>(0, ax - img.Width + 1), gy1 = std::min<int64_t>(g.Height, ax + 1);
    const int64_t gx0 = std::max<int64_t>(0, -oy), gx1 = std::min<int64_t>(g.Width, img.Height - oy);
    for (int64_t gy = gy0; gy < gy1; ++gy) {
        const uint8_t* row = g.Cover.data() + size_t(gy) * size_t(g.Width);
        for (int64_t gx = gx0; gx < gx1; ++gx)
            if (row[gx]) BlendCover(img.At(int32_t(ax - gy), int32_t(oy + gx)), rgb, kCoverAlpha.Of[row[gx]]);
    }
}

// The box a character's glyph may cover around its pen (pixels, the glyph upright): an advance
// of room before the pen and two after it, the font's height above and below the baseline.
QRectF GlyphReach(const TFontInfo& f, double width) {
    const double adv = std::max(0.0, width);
    // Hinting makes the oversampled font's measures differ a little from the drawn one's.
    const double slack = 2 + f.Px / 4;
    const double room = std::max(adv, f.Height / 2) + slack;
    const double up = f.Ascent + slack, down = f.Descent + slack;
    return QRectF(-room, -up, adv + 3 * room, up + down);
}

// Whether the glyph with its pen at (x, y) (rotated: turned a quarter clockwise about the pen)
// can touch the image.
bool GlyphMayShow(const TImg& img, const TFontInfo& f, double width, int x, int y, bool rotated) {
    QRectF r = GlyphReach(f, width);
    if (rotated) r = QTransform().rotate(90).mapRect(r);
    r.translate(x, y);
    return r.intersects(QRectF(0, 0, img.Width, img.Height));
}

// A large glyph: its outline at the size drawn, filled anti-aliased into bands of kBandRows rows
// over the part of the image it covers, each band's coverage blended in at 17 levels.
void PutLargeGlyph(TImg& img, const TFontInfo& f, const QString& text, uint32_t rgb, int x, int y, bool rotated) {
    QPainterPath path;
    QFont font = f.Font;
    font.setUnderline(false);
    path.addText(QPointF(0, 0), font, text);
    QTransform xf;
    xf.translate(x, y);
    if (rotated) xf.rotate(90);
    path = xf.map(path);
    const QRect area = path.boundingRect().toAlignedRect().intersected(QRect(0, 0, img.Width, img.Height));
    if (area.isEmpty()) return;
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        const int rows = std::min(kBandRows, area.bottom() + 1 - top);
        QImage band(area.width(), rows, QImage::Format_Alpha8);
        NoteScratch(size_t(band.sizeInBytes()));
        band.fill(0);
        {
            QPainter p(&band);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(-area.left(), -top);
            p.fillPath(path, QColor(0, 0, 0, 255));
        }
        for (int by = 0; by < rows; ++by) {
            const uchar* row = band.constScanLine(by);
            uint32_t* d = img.Row(top + by) + area.left();
            for (int bx = 0; bx < area.width(); ++bx)
                if (row[bx]) BlendCover(d[bx], rgb, kCoverAlpha.Of[(row[bx] * 16 + 127) / 255]);
        }
    }
}

// One character's glyph with its pen at (x, y): skipped where it cannot touch the image, filled
// from its outline when large, else from the oversampled coverage.
void PutChar(TImg& img, const TFontInfo& f, const TItem& item, uint32_t rgb, int x, int y, bool rotated) {
    if (!GlyphMayShow(img, f, item.Width, x, y, rotated)) return;
    const TGlyph* g = IsLargeGlyph(f) ? nullptr : &GlyphOf(f, item.Code);
    if (!g || g->Outline) PutLargeGlyph(img, f, TextOf(item.Code), rgb, x, y, rotated);
    else PutGlyph(img, *g, rgb, x, y, rotated);
}

} // namespace

QSize LayRichText(const QTextDocument& doc, TImg* img, int wi, int hi, const TRichLayoutOptions& o) {
    if (!HasApp()) return QSize(1, 1);
    const TFlow flow = Collect(doc, std::max(1, o.Scale), o.Vertical, o.Alignment);
    if (img && img->IsEmpty()) img = nullptr;
    // Places every character: put(font, item, colour, x, y, turned) for its glyph; bars: whether
    // the bars of vertical underlines are drawn.
    auto walk = [&](const TRichLayoutOptions& options, bool bars, auto&& put) {
        return WalkLines(flow, wi, hi, options, [&](const TPlace& p) {
            if (!img) return;
            const TFontInfo& f = *p.Font;
            const TItem& item = *p.Item;
            const uint32_t rgb = f.Colour.rgb() & 0xFFFFFF;
            if (!o.Vertical) {
                if (item.Blank && !f.Underline && !f.Font.strikeOut()) return;
                // Centred paragraphs raise smaller characters by half the size difference.
                const double top = p.Align == 1 ? p.Across - (p.Big - f.Px) / 2 : p.Across;
                put(f, item, rgb, int(std::lround(p.Along)), int(std::lround(top + p.Ascent)), false);
                return;
            }
            const double centre = wi - p.Across - p.Big / 2;
            if (!item.Blank) {
                if (Upright(item.Code)) {
                    const double w = item.Width;
                    const double top = p.Along + (f.Px - f.Height) / 2;
                    put(f, item, rgb, int(std::lround(centre - w / 2)), int(std::lround(top + f.Ascent)), false);
                } else {
                    // Turned a quarter clockwise, the baseline placed so the glyph is centred across.
                    const double base = (f.Ascent - f.Descent) / 2;
                    put(f, item, rgb, int(std::lround(centre - base)), int(std::lround(p.Along)), true);
                }
            }
            if (f.Underline && bars) {
                // A bar along the right side of the column.
                const int64_t x = int64_t(std::floor(wi - p.Across - 1));
                const int64_t y0 = std::max<int64_t>(0, std::lround(p.Along));
                const int64_t y1 = std::min<int64_t>(img->Height, std::lround(p.Along + p.Advance));
                const uint32_t c = rgb | 0xFF000000u;
                if (x >= 0 && x < img->Width)
                    for (int64_t y = y0; y < y1; ++y) img->At(int32_t(x), int32_t(y)) = c;
            }
        });
    };
    // The coverages the page lacks are drawn first, all together.
    TAhead ahead;
    if (img) {
        TRichLayoutOptions quiet = o;
        quiet.LineDone = nullptr;
        walk(quiet, false, [&](const TFontInfo& f, const TItem& item, uint32_t, int x, int y, bool rotated) {
            if (GlyphMayShow(*img, f, item.Width, x, y, rotated) && !IsLargeGlyph(f) && !f.Record->Glyphs.count(item.Code))
                ahead[f.Record.get()][item.Code];
        });
        if (!ahead.empty()) DrawAhead(ahead);
    }
    // Offered to the glyph lookups while this layout draws (and to this layout's only).
    struct TOffer {
        const TAhead* Outer;
        explicit TOffer(const TAhead& a) : Outer(Cache().Ahead) { Cache().Ahead = &a; }
        ~TOffer() { Cache().Ahead = Outer; }
    } offer(ahead);
    return walk(o, true, [&](const TFontInfo& f, const TItem& item, uint32_t rgb, int x, int y, bool rotated) {
        PutChar(*img, f, item, rgb, x, y, rotated);
    });
}

QSize DrawRichText(const QTextDocument& doc, QPainter& p, int wi, int hi, const TRichLayoutOptions& o) {
    if (!HasApp()) return QSize(1, 1);
    const TFlow flow = Collect(doc, std::max(1, o.Scale), o.Vertical, o.Alignment);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QSize used = WalkLines(flow, wi, hi, o, [&](const TPlace& pl) {
        const TItem& item = *pl.Item;
        const TFontInfo& f = *pl.Font;
        p.setFont(f.Font);
        p.setPen(f.Colour);
        if (!o.Vertical) {
            // Centred paragraphs raise smaller characters by half the size difference.
            const double top = pl.Align == 1 ? pl.Across - (pl.Big - f.Px) / 2 : pl.Across;
            if (!item.Blank || f.Underline || f.Font.strikeOut())
                p.drawText(QPointF(pl.Along, top + pl.Ascent), TextOf(item.Code));
            return;
        }
        const double centre = wi - pl.Across - pl.Big / 2;
        if (Upright(item.Code)) {
            const double w = item.Width;
            const double top = pl.Along + (f.Px - f.Height) / 2;
            p.drawText(QPointF(centre - w / 2, top + f.Ascent), TextOf(item.Code));
        } else {
            p.save();
            p.translate(centre, pl.Along);
            p.rotate(90);
            p.drawText(QPointF(0, (f.Ascent - f.Descent) / 2), TextOf(item.Code));
            p.restore();
        }
        if (f.Underline) {
            const double x = wi - pl.Across - 0.5;
            p.drawLine(QPointF(x, pl.Along), QPointF(x, pl.Along + pl.Advance));
        }
    });
    p.restore();
    return used;
}

TRichGlyphStats RichGlyphStats() {
    return {Cache().Bytes, Cache().LargestScratch};
}

void ResetRichGlyphCache(size_t limitBytes) {
    TGlyphCache& cache = Cache();
    cache.Limit = limitBytes;
    EmptyGlyphs(cache);
    cache.Fonts.clear();
    cache.LargestScratch = 0;
}
