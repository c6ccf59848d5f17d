#include "parts/richtext/RichLayout.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QTextBlock>
#include <QTextDocument>

#include "model/Image.h"

namespace {

// One character (a code point, surrogate pairs kept together) and its format.
struct TItem {
    QString Text;
    int Format = 0;
    bool Blank = false;
};

struct TLine {
    size_t Start = 0, End = 0; // items
    int Format = 0;            // of an empty line: the paragraph's character format
    int Align = 0;             // 0 left, 1 centre, 2 right
};

struct TFontInfo {
    QFont Font;
    QFontMetricsF Metrics{QFont()};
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
                    item.Text = t.mid(k, 2);
                    ++k;
                } else {
                    item.Text = QString(c == QLatin1Char('\t') ? QChar(' ') : c);
                }
                item.Blank = item.Text.trimmed().isEmpty();
                flow.Items.push_back(std::move(item));
                line.Format = fi;
            }
        }
        line.End = flow.Items.size();
        flow.Lines.push_back(line);
    }
    flow.Fonts.reserve(formats.size());
    for (const QTextCharFormat& f : formats) flow.Fonts.push_back(MakeFont(f, scale, vertical));
    return flow;
}

// Characters kept upright in vertical writing (CJK, full-width forms, emoji); others turn a
// quarter clockwise as in the vertical forms of the fonts.
bool Upright(const QString& s) {
    const char32_t u = s.size() == 2 ? QChar::surrogateToUcs4(s[0], s[1]) : s[0].unicode();
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || u >= 0x1F000;
}

// The advance of a character along the line (down the column in vertical writing).
double Advance(const TFlow& flow, const TItem& item, bool vertical) {
    const TFontInfo& f = flow.Fonts[size_t(item.Format)];
    if (vertical && Upright(item.Text)) return f.Px;
    return f.Metrics.horizontalAdvance(item.Text);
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
        double t = line.Start == line.End ? std::max(lf.Px, lf.Metrics.height()) : 0;
        double len = 0;
        for (size_t k = line.Start; k < line.End; ++k) {
            const TItem& item = flow.Items[k];
            const TFontInfo& f = flow.Fonts[size_t(item.Format)];
            const double adv = Advance(flow, item, o.Vertical);
            len += adv;
            if (k + 1 < line.End) len += o.CharSpacing + f.Letter;
            t = std::max({t, f.Px, f.Metrics.height()});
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
        if (line.Start == line.End) thick = std::max(thick, lf.Metrics.height());
        for (size_t k = line.Start; k < line.End; ++k) {
            const TFontInfo& f = flow.Fonts[size_t(flow.Items[k].Format)];
            big = std::max(big, f.Px);
            thick = std::max({thick, f.Px, f.Metrics.height()});
            ascent = std::max(ascent, f.Metrics.ascent());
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
// character in a font does not depend on where it lands (pixels are whole), so it is kept, in
// a cache of bounded bytes. Characters larger than kLargeGlyphPixels are not oversampled: their
// outline is filled anti-aliased at the size drawn, only where it lands in the image and a band
// of rows at a time, so that time and memory per glyph follow the pixels it covers.

struct TGlyph {
    int Left = 0, Top = 0; // of the coverage, relative to the pen on the baseline (pixels)
    int Width = 0, Height = 0;
    std::vector<uint8_t> Cover; // Width x Height, 0..16
    bool Outline = false;       // too large to oversample: drawn from its outline instead
};

constexpr int kOversample = 4;
constexpr size_t kGlyphCacheLimit = 8192;
constexpr int kLargeGlyphPixels = 256; // font pixel size from which outlines are filled
constexpr int kBandRows = 64;          // rows of a large glyph filled at once

struct TGlyphCache {
    std::unordered_map<QString, TGlyph> Glyphs;
    size_t Bytes = 0;
    size_t Limit = kRichGlyphCacheBytes;
    size_t LargestScratch = 0;
};

TGlyphCache& Cache() {
    static TGlyphCache cache;
    return cache;
}

size_t GlyphBytes(const QString& key, const TGlyph& g) {
    return sizeof(TGlyph) + g.Cover.capacity() + size_t(key.capacity()) * sizeof(QChar) + 64;
}

void NoteScratch(size_t bytes) {
    Cache().LargestScratch = std::max(Cache().LargestScratch, bytes);
}

bool IsLargeGlyph(const TFontInfo& f) { return f.Font.pixelSize() > kLargeGlyphPixels; }

const TGlyph& GlyphOf(const TFontInfo& f, const QString& text) {
    TGlyphCache& cache = Cache();
    // The key of the font asked last is kept: compared by value, since a later layout's font
    // (another size) may stand at the same address as an earlier one's.
    // (Kept for the whole run: a font is not destroyed after the application object.)
    static QString lastFontKey;
    static QFont* const lastFont = new QFont;
    static bool haveLast = false;
    if (!haveLast || !(*lastFont == f.Font)) lastFontKey = f.Font.key(), *lastFont = f.Font, haveLast = true;
    const QString key = lastFontKey + QChar(0x1F) + text;
    auto it = cache.Glyphs.find(key);
    if (it != cache.Glyphs.end()) return it->second;

    TGlyph g;
    QFont big = f.Font;
    big.setPixelSize(std::max(1, f.Font.pixelSize() * kOversample));
    big.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    const QFontMetricsF m(big);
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
        QImage bits(g.Width * kOversample, g.Height * kOversample, QImage::Format_Grayscale8);
        NoteScratch(size_t(bits.sizeInBytes()));
        bits.fill(0xFF);
        {
            QPainter p(&bits);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setFont(big);
            p.setPen(Qt::black);
            p.drawText(QPointF(-g.Left * kOversample, ascent * kOversample), text);
        }
        g.Cover.assign(size_t(g.Width) * size_t(g.Height), 0);
        bool any = false;
        for (int y = 0; y < g.Height; ++y) {
            uint8_t* out = g.Cover.data() + size_t(y) * size_t(g.Width);
            for (int r = 0; r < kOversample; ++r) {
                const uchar* row = bits.constScanLine(y * kOversample + r);
                for (int x = 0; x < g.Width; ++x) {
                    const uchar* s = row + x * kOversample;
                    out[x] = uint8_t(out[x] + (s[0] < 128) + (s[1] < 128) + (s[2] < 128) + (s[3] < 128));
                }
            }
            for (int x = 0; x < g.Width && !any; ++x) any = out[x] != 0;
        }
        if (!any) {
            g.Width = g.Height = 0;
            g.Cover.clear();
        }
    }
    g.Cover.shrink_to_fit();
    const size_t bytes = GlyphBytes(key, g);
    if (cache.Glyphs.size() >= kGlyphCacheLimit || cache.Bytes + bytes > cache.Limit) {
        cache.Glyphs.clear();
        cache.Bytes = 0;
    }
    cache.Bytes += bytes;
    return cache.Glyphs.emplace(key, std::move(g)).first->second;
}

// Blends coverage n of 16 of colour rgb over the pixel (straight alpha).
inline void BlendCover(uint32_t& d, uint32_t rgb, uint32_t a) {
    const uint32_t da = d >> 24;
    if (da == 0 || a == 255) {
        d = rgb | a << 24;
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
// (the glyph's top faces right, its advance runs downwards) about the pen.
void PutGlyph(TImg& img, const TGlyph& g, uint32_t rgb, int x, int y, bool rotated) {
    static uint32_t alpha[17];
    if (alpha[16] == 0)
        for (int n = 0; n <= 16; ++n) alpha[n] = uint32_t(n * 255 / 16);
    for (int gy = 0; gy < g.Height; ++gy) {
        const uint8_t* row = g.Cover.data() + size_t(gy) * size_t(g.Width);
        for (int gx = 0; gx < g.Width; ++gx) {
            const uint8_t n = row[gx];
            if (!n) continue;
            const int64_t tx = rotated ? int64_t(x) - (g.Top + gy) : int64_t(x) + g.Left + gx;
            const int64_t ty = rotated ? int64_t(y) + g.Left + gx : int64_t(y) + g.Top + gy;
            if (tx < 0 || ty < 0 || tx >= img.Width || ty >= img.Height) continue;
            BlendCover(img.At(int32_t(tx), int32_t(ty)), rgb, alpha[n]);
        }
    }
}

// The box a character's glyph may cover around its pen (pixels, the glyph upright): an advance
// of room before the pen and two after it, the font's height above and below the baseline.
QRectF GlyphReach(const TFontInfo& f, const QString& text) {
    const double adv = std::max(0.0, f.Metrics.horizontalAdvance(text));
    // Hinting makes the oversampled font's measures differ a little from the drawn one's.
    const double slack = 2 + f.Px / 4;
    const double room = std::max(adv, f.Metrics.height() / 2) + slack;
    const double up = f.Metrics.ascent() + slack, down = f.Metrics.descent() + slack;
    return QRectF(-room, -up, adv + 3 * room, up + down);
}

// Whether the glyph with its pen at (x, y) (rotated: turned a quarter clockwise about the pen)
// can touch the image.
bool GlyphMayShow(const TImg& img, const TFontInfo& f, const QString& text, int x, int y, bool rotated) {
    QRectF r = GlyphReach(f, text);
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
    static uint32_t alpha[17];
    if (alpha[16] == 0)
        for (int n = 0; n <= 16; ++n) alpha[n] = uint32_t(n * 255 / 16);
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
                if (row[bx]) BlendCover(d[bx], rgb, alpha[(row[bx] * 16 + 127) / 255]);
        }
    }
}

// One character's glyph with its pen at (x, y): skipped where it cannot touch the image, filled
// from its outline when large, else from the oversampled coverage.
void PutChar(TImg& img, const TFontInfo& f, const QString& text, uint32_t rgb, int x, int y, bool rotated) {
    if (!GlyphMayShow(img, f, text, x, y, rotated)) return;
    const TGlyph* g = IsLargeGlyph(f) ? nullptr : &GlyphOf(f, text);
    if (!g || g->Outline) PutLargeGlyph(img, f, text, rgb, x, y, rotated);
    else PutGlyph(img, *g, rgb, x, y, rotated);
}

} // namespace

QSize LayRichText(const QTextDocument& doc, TImg* img, int wi, int hi, const TRichLayoutOptions& o) {
    if (!HasApp()) return QSize(1, 1);
    const TFlow flow = Collect(doc, std::max(1, o.Scale), o.Vertical, o.Alignment);
    if (img && img->IsEmpty()) img = nullptr;
    return WalkLines(flow, wi, hi, o, [&](const TPlace& p) {
        if (!img) return;
        const TFontInfo& f = *p.Font;
        const TItem& item = *p.Item;
        const uint32_t rgb = f.Colour.rgb() & 0xFFFFFF;
        if (!o.Vertical) {
            if (item.Blank && !f.Underline && !f.Font.strikeOut()) return;
            // Centred paragraphs raise smaller characters by half the size difference.
            const double top = p.Align == 1 ? p.Across - (p.Big - f.Px) / 2 : p.Across;
            PutChar(*img, f, item.Text, rgb, int(std::lround(p.Along)), int(std::lround(top + p.Ascent)), false);
            return;
        }
        const double centre = wi - p.Across - p.Big / 2;
        if (!item.Blank) {
            if (Upright(item.Text)) {
                const double w = f.Metrics.horizontalAdvance(item.Text);
                const double top = p.Along + (f.Px - f.Metrics.height()) / 2;
                PutChar(*img, f, item.Text, rgb, int(std::lround(centre - w / 2)), int(std::lround(top + f.Metrics.ascent())),
                        false);
            } else {
                // Turned a quarter clockwise, the baseline placed so the glyph is centred across.
                const double base = (f.Metrics.ascent() - f.Metrics.descent()) / 2;
                PutChar(*img, f, item.Text, rgb, int(std::lround(centre - base)), int(std::lround(p.Along)), true);
            }
        }
        if (f.Underline) {
            // A bar along the right side of the column.
            const int64_t x = int64_t(std::floor(wi - p.Across - 1));
            const int64_t y0 = std::max<int64_t>(0, std::lround(p.Along));
            const int64_t y1 = std::min<int64_t>(img->Height, std::lround(p.Along + p.Advance));
            const uint32_t c = rgb | 0xFF000000u;
            if (x >= 0 && x < img->Width)
                for (int64_t y = y0; y < y1; ++y) img->At(int32_t(x), int32_t(y)) = c;
        }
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
            if (!item.Blank || f.Underline || f.Font.strikeOut()) p.drawText(QPointF(pl.Along, top + pl.Ascent), item.Text);
            return;
        }
        const double centre = wi - pl.Across - pl.Big / 2;
        if (Upright(item.Text)) {
            const double w = f.Metrics.horizontalAdvance(item.Text);
            const double top = pl.Along + (f.Px - f.Metrics.height()) / 2;
            p.drawText(QPointF(centre - w / 2, top + f.Metrics.ascent()), item.Text);
        } else {
            p.save();
            p.translate(centre, pl.Along);
            p.rotate(90);
            p.drawText(QPointF(0, (f.Metrics.ascent() - f.Metrics.descent()) / 2), item.Text);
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
    Cache().Limit = limitBytes;
    Cache().Glyphs.clear();
    Cache().Bytes = 0;
    Cache().LargestScratch = 0;
}
