// Laying out and drawing rich text the way parts show it: lines as the document holds them
// (paragraphs and line breaks, no wrapping), extra pixels between lines and between characters,
// horizontal lines from the top or vertical columns from the right, and a margin of 6 pixels
// times the scale around the text.
//
// Sizes are pixels at 96 dots per inch: a font of p points is p * 96 / 72 pixels high.
#pragma once

#include <cstddef>

#include <QRect>
#include <QSize>
#include <QTextCharFormat>

class QImage;
class QPainter;
class QTextDocument;
class TImg;

struct TRichLayoutOptions {
    int LineSpacing = 0;   // extra pixels between lines (columns)
    int CharSpacing = 0;   // extra pixels after every character but a line's last
    bool Vertical = false; // columns from right to left, characters upright
    int Scale = 1;         // multiplies font heights, margins and spacings (printing)
    // The paragraph alignment used for every line: -1 each paragraph's own, else 0 left,
    // 1 centre, 2 right.
    int Alignment = -1;
    // Called after every line (column) is laid out; may be null.
    void (*LineDone)() = nullptr;
};

// Margin around the text, pixels per side at scale 1.
constexpr int kRichTextMargin = 6;
// Measurement limit per axis.
constexpr int kRichMeasureLimit = 2048;

// The pixel height of a format's font at 96 dpi and the scale.
double RichFontPixels(const QTextCharFormat& format, int scale = 1);

// The size the text needs including the margins (12 pixels per axis): the lines up to the last
// one that is not empty, each as high as its tallest character, their lengths and spacings,
// capped at the measurement limit. Horizontal: width = longest line, height = lines; vertical
// exchanged.
QSize MeasureRichText(const QTextDocument& doc, const TRichLayoutOptions& options);

// Draws the text into the painter's device over (0, 0, width, height); returns the extent
// used (without margins, at least 1 x 1). Lines past the bottom (columns past the left edge)
// are not drawn.
QSize DrawRichText(const QTextDocument& doc, QPainter& painter, int width, int height,
                   const TRichLayoutOptions& options);

// Lays the text out over (0, 0, width, height) and, when img is given, draws it into img's
// pixels with the glyph pass: each character four times oversampled without anti-aliasing,
// every 4 x 4 block of samples one pixel of 17 coverage levels, blended in the character's
// colour (fonts above 256 pixels: the outline filled anti-aliased at the size drawn, 17 levels
// too; characters that cannot touch the image are not drawn). Vertical writing keeps CJK characters upright and turns the others a quarter
// clockwise, columns from the right. Returns the extent used, as DrawRichText does.
QSize LayRichText(const QTextDocument& doc, TImg* img, int width, int height, const TRichLayoutOptions& options);

// What the glyph pass holds and has needed: the bytes of its glyph cache (bounded at 16 MB) and
// the largest scratch bitmap one glyph was drawn into since the last reset.
struct TRichGlyphStats {
    size_t CacheBytes = 0;
    size_t LargestScratch = 0;
};
TRichGlyphStats RichGlyphStats();
// Empties the glyph cache and the figures above; the cache then keeps at most limitBytes.
constexpr size_t kRichGlyphCacheBytes = size_t(16) << 20;
void ResetRichGlyphCache(size_t limitBytes = kRichGlyphCacheBytes);

// Sets the image's resolution to 96 dpi, the resolution text sizes are given in.
void SetTextResolution(QImage& image);
