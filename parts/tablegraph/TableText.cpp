// Text of table-graph pictures: drawn aliased at twice the size into the part's 1-bit mask and
// blended into the picture by the coverage of each 2 x 2 block.
#include "parts/tablegraph/TableDraw.h"

#include <algorithm>
#include <cstring>

#include "model/Image.h"
#include "parts/richtext/FontMap.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool IsNumberText(const std::string& text) {
    const std::string s = TrimBlanks(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false;
    while (i < s.size() && IsDigit(s[i])) ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t k = j;
        while (j < s.size() && IsDigit(s[j])) ++j;
        if (j == k) return false;
        i = j;
    }
    return i == s.size();
}

TMaskText::TMaskText(TTableObjData& data, const TImg& picture)
    : Mask(data.GetMaskBitmap(2 * std::max(picture.Width, 1), 2 * std::max(picture.Height, 1))) {
    // White is bit 0 and ink bit 1, so the blend counts set bits.
    Mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    Mask.setDotsPerMeterX(3780); // 96 pixels per inch
    Mask.setDotsPerMeterY(3780);
    MinX = MinY = 1 << 30;
    MaxX = MaxY = -(1 << 30);
    // A picture without pixels is a layout: the texts are measured and placed, never drawn.
    if (picture.IsEmpty()) return;
    Mask.fill(0);
    Painter = std::make_unique<QPainter>(&Mask);
    Painter->setRenderHint(QPainter::TextAntialiasing, false);
    Painter->setRenderHint(QPainter::Antialiasing, false);
    Painter->setPen(QColor(0, 0, 0));
}

TMaskText::~TMaskText() = default;

void TMaskText::SetFont(const TableGraphHeader& header, int points, bool bold, bool italic, bool underline) {
    const std::string face = header.FontName.Get();
    Font = QFont(face.empty() ? JapaneseFamily() : MapFontFamily(QString::fromStdString(face)));
    Font.setPixelSize(DoubledPixelSize(points == 0 ? 12 : points));
    Font.setBold(bold);
    Font.setItalic(italic);
    Font.setUnderline(underline);
    Font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    Font.setKerning(false);
    if (Painter) Painter->setFont(Font);
    Metrics = std::make_unique<QFontMetrics>(Font, &Mask);
}

int TMaskText::Width(const std::string& text) const {
    return Metrics ? Metrics->horizontalAdvance(QString::fromStdString(text)) : 0;
}

int TMaskText::Height() const {
    return Metrics ? Metrics->height() : 0;
}

void TMaskText::Touch(int x0, int y0, int x1, int y1) {
    MinX = std::min(MinX, x0), MinY = std::min(MinY, y0);
    MaxX = std::max(MaxX, x1), MaxY = std::max(MaxY, y1);
}

void TMaskText::Draw(int x, int y, const std::string& text) {
    if (!Metrics || text.empty()) return;
    const int w = Width(text), h = Height();
    // Italic glyphs may lean out of their advance: a little room on the right.
    Touch(x, y, x + w + h / 2, y + h);
    if (Painter) Painter->drawText(QPoint(x, y + Metrics->ascent()), QString::fromStdString(text));
}

void TMaskText::DrawClipped(int x, int y, const std::string& text, const QRect& clip) {
    if (!Metrics || !Painter || text.empty() || clip.isEmpty()) return;
    Painter->save();
    Painter->setClipRect(clip);
    Touch(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1);
    Painter->drawText(QPoint(x, y + Metrics->ascent()), QString::fromStdString(text));
    Painter->restore();
}

void TMaskText::DrawTurned(int x, int y, const std::string& text, bool upwards) {
    if (!Metrics || text.empty()) return;
    const int w = Width(text), h = Height();
    if (upwards)
        Touch(x, y - w - h / 2, x + h, y);
    else
        Touch(x - h, y, x, y + w + h / 2);
    if (!Painter) return;
    Painter->save();
    Painter->translate(x, y);
    Painter->rotate(upwards ? -90 : 90);
    Painter->drawText(QPoint(0, Metrics->ascent()), QString::fromStdString(text));
    Painter->restore();
}

void TMaskText::Blend(TImg& picture, uint32_t colour) {
    if (Painter) Painter->end();
    Painter.reset();
    // Only the blocks that hold text are visited, and bytes of the mask without ink are passed
    // over: most of a graph's mask is blank. Each 2 x 2 block of the mask gives one picture
    // pixel of its coverage in five levels, blended as DrawMonoBitmap2x does.
    static const uint32_t kLevels[5] = {0, 64, 128, 192, 255};
    const int x0 = std::max(MinX - 2, 0) & ~7, y0 = std::max(MinY - 2, 0) & ~1;
    const int x1 = std::min(MaxX + 2, Mask.width()), y1 = std::min(MaxY + 2, Mask.height());
    if (x1 <= x0 || y1 <= y0 || picture.IsEmpty()) return;
    const uint32_t c = colour & 0xFFFFFF;
    for (int my = y0; my < y1 && my / 2 < picture.Height; my += 2) {
        const uchar* a = Mask.constScanLine(my);
        const uchar* b = my + 1 < Mask.height() ? Mask.constScanLine(my + 1) : nullptr;
        uint32_t* row = picture.Row(my / 2);
        const int bxEnd = (x1 + 7) / 8;
        for (int bx = x0 / 8; bx < bxEnd; ++bx) {
            // Eight blank bytes of both lines at a time.
            if ((bx & 7) == 0 && bx + 8 <= bxEnd) {
                uint64_t wa, wb = 0;
                std::memcpy(&wa, a + bx, 8);
                if (b) std::memcpy(&wb, b + bx, 8);
                if ((wa | wb) == 0) {
                    bx += 7;
                    continue;
                }
            }
            const uint8_t bits = uint8_t(a[bx] | (b ? b[bx] : 0));
            if (!bits) continue;
            for (int k = 0; k < 4; ++k) {
                const int px = bx * 4 + k;
                if (px >= picture.Width) break;
                const int shift = 6 - 2 * k;
                static constexpr int kBits[4] = {0, 1, 1, 2};
                const int n = kBits[(a[bx] >> shift) & 3] + (b ? kBits[(b[bx] >> shift) & 3] : 0);
                const uint32_t l = kLevels[n];
                if (!l) continue;
                uint32_t& d = row[px];
                const uint32_t da = d >> 24, o = (da * (255 - l)) / 255;
                uint32_t out = std::max(da, l) << 24;
                for (int sh = 0; sh < 24; sh += 8) out |= ((l * ((c >> sh) & 255) + o * ((d >> sh) & 255)) / (l + o)) << sh;
                d = out;
            }
        }
    }
}
