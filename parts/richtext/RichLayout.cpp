#include "parts/richtext/RichLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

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

QSize DrawRichText(const QTextDocument& doc, QPainter& p, int wi, int hi, const TRichLayoutOptions& o) {
    if (!HasApp()) return QSize(1, 1);
    const int c = std::max(1, o.Scale);
    const double margin = kRichTextMargin * c;
    const double a = double(o.LineSpacing) * c, b = double(o.CharSpacing) * c;
    const TFlow flow = Collect(doc, c, o.Vertical, o.Alignment);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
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
            const TItem& item = flow.Items[k];
            const TFontInfo& f = flow.Fonts[size_t(item.Format)];
            const double adv = Advance(flow, item, o.Vertical);
            p.setFont(f.Font);
            p.setPen(f.Colour);
            if (!o.Vertical) {
                // Centred paragraphs raise smaller characters by half the size difference.
                const double top = line.Align == 1 ? across - (big - f.Px) / 2 : across;
                if (!item.Blank || f.Underline || f.Font.strikeOut()) p.drawText(QPointF(pos, top + ascent), item.Text);
            } else {
                const double centre = wi - across - big / 2;
                if (Upright(item.Text)) {
                    const double w = f.Metrics.horizontalAdvance(item.Text);
                    const double top = pos + (f.Px - f.Metrics.height()) / 2;
                    p.drawText(QPointF(centre - w / 2, top + f.Metrics.ascent()), item.Text);
                } else {
                    p.save();
                    p.translate(centre, pos);
                    p.rotate(90);
                    p.drawText(QPointF(0, (f.Metrics.ascent() - f.Metrics.descent()) / 2), item.Text);
                    p.restore();
                }
                if (f.Underline) {
                    const double x = wi - across - 0.5;
                    p.drawLine(QPointF(x, pos), QPointF(x, pos + adv));
                }
            }
            pos += adv;
            if (k + 1 < line.End) pos += b + f.Letter;
        }
        extent = std::max(extent, pos);
        across += a + thick;
        if (across > (o.Vertical ? wi : hi)) break;
    }
    p.restore();
    const int lines = std::max(1, int(std::lround(across - margin)));
    const int length = std::max(1, int(std::lround(extent - margin)));
    return o.Vertical ? QSize(lines, length) : QSize(length, lines);
}
