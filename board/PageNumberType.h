// The typeface and placing of the tool bar's page number: the number in black on red in a
// 100 x 100 bitmap, at twice the icon's size. Only the build's digit drawer (board/digits/) and
// the tests draw with it; the program composes the number from the digits drawn at build time
// (board/PageDigits.h) and never loads the typeface.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace PageNumberType {

constexpr int kSide = 100;
// Two digits and fewer have the larger height.
constexpr int kLargeHeight = 90, kSmallHeight = 60;
inline int HeightOf(int page) {
    return page >= 100 ? kSmallHeight : kLargeHeight;
}

// The bundled CJK font, so that the number has the same pixels on every machine; no smoothing,
// so that every pixel is either ink or background. The height is the em square's, in pixels.
inline QFont Font(int height) {
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPixelSize(std::max(1, height));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// The baseline's row: the em square starts at y = 5 for the larger height and at y = 20 for the
// smaller one. CJK fonts set the baseline 0.88 em below the em's top (their line box is far
// taller than the em, which would push the digits off the bitmap).
inline int Baseline(int height) {
    const int top = height == kSmallHeight ? 20 : 5;
    return top + int(std::lround(0.88 * height));
}

// Draws text in black at the pen position x on bm's baseline row for the height.
inline void Draw(QImage& bm, int x, int height, const QString& text) {
    QPainter p(&bm);
    p.setFont(Font(height));
    p.setPen(QColor(0, 0, 0));
    p.drawText(QPoint(x, Baseline(height)), text);
}

} // namespace PageNumberType
