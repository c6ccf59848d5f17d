// Drawing helpers shared by the table-graph renderers: the render fault, checked arithmetic,
// and text drawn at twice the size into the part's 1-bit mask and blended into the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

class TImg;
struct TableGraphHeader;
class TTableObjData;

// A fault of the model met while rendering (a zero divisor, an invalid number). The render
// reports it as the part's run-time error with this cause text and shows a grey picture.
class TTableDrawError : public std::runtime_error {
  public:
    explicit TTableDrawError(const std::string& cause) : std::runtime_error(cause) {}
};

// The cause texts of the render faults.
inline constexpr const char* kCauseDivZero = "ｾﾞﾛ除算ｴﾗｰ";
inline constexpr const char* kCauseInvalidFloat = "浮動小数点数値演算";
inline constexpr const char* kCauseRange = "範囲外のﾊﾟﾗﾒｰﾀ";
inline constexpr const char* kCauseOverflow = "浮動小数点ｵｰﾊﾞｰﾌﾛｰ";

// Integer division truncating toward zero; a zero divisor is a render fault.
inline int64_t CheckedDiv(int64_t a, int64_t b) {
    if (b == 0) throw TTableDrawError(kCauseDivZero);
    if (b == -1) return -a;
    return a / b;
}

// A real number truncated to int32 after limiting it to +-2e9 (NaN gives 0).
inline int32_t TruncClamp(double v) {
    if (!(v == v)) return 0;
    if (v > 2.0e9) return 2000000000;
    if (v < -2.0e9) return -2000000000;
    return int32_t(v);
}

// A coordinate limited to +-2e9.
inline int32_t Clamp32(int64_t v) {
    return int32_t(v < -2000000000 ? -2000000000 : v > 2000000000 ? 2000000000 : v);
}

// The text cut to at most `bytes` bytes, never inside a UTF-8 character.
void CutUtf8(std::string& text, size_t bytes);

// A setting or cell text without the blanks around it.
std::string TrimBlanks(const std::string& text);
// Whether the whole text (blanks around it aside) is one decimal number: sign, digits, point,
// exponent, in the C locale.
bool IsNumberText(const std::string& text);

// The largest sizes a picture shows: a line or a font larger than these covers more than any
// board, and only costs time and memory.
inline constexpr int32_t kMaxLineWidth = 255;
inline constexpr int32_t kMaxFontPoints = 1000;

// A series' line width as drawn, kept to +-kMaxLineWidth (a pie takes the sign as stored).
inline int32_t DrawnLineWidth(int32_t stored) {
    return stored < -kMaxLineWidth ? -kMaxLineWidth : stored > kMaxLineWidth ? kMaxLineWidth : stored;
}
// The header's font size in points as drawn: 0 means 12, and it is kept to 1..kMaxFontPoints.
inline int FontPoints(int32_t stored) {
    return stored == 0 ? 12 : stored < 1 ? 1 : stored > kMaxFontPoints ? kMaxFontPoints : stored;
}
// The font size as the label spacing takes it (as stored, 0 included), within the same bounds.
inline int32_t StoredFontPoints(int32_t stored) {
    return stored < -kMaxFontPoints ? -kMaxFontPoints : stored > kMaxFontPoints ? kMaxFontPoints : stored;
}

// Pixel size of a font of `points` drawn at twice the size at 96 pixels per inch.
inline int DoubledPixelSize(int points) {
    const int64_t px = int64_t(points) * 96 * 2 / 72;
    return int(px < 1 ? 1 : px > 4000 ? 4000 : px);
}

// Text into the part's mask bitmap: twice the picture's size, white (bit 0) with black text
// (bit 1); all coordinates and sizes here are the doubled ones. Blend() takes the coverage of
// each 2 x 2 block into the picture in five levels. For a picture without pixels (a layout
// pass) the texts are only measured: nothing is drawn or blended.
class TMaskText {
  public:
    // Sizes the mask for the picture and clears it.
    TMaskText(TTableObjData& data, const TImg& picture);
    ~TMaskText();
    TMaskText(const TMaskText&) = delete;
    TMaskText& operator=(const TMaskText&) = delete;

    // The header's face at `points` (0 means 12), with the given style.
    void SetFont(const TableGraphHeader& header, int points, bool bold, bool italic, bool underline = false);
    // Doubled width of a text and height of "Ag" in the current font.
    int Width(const std::string& text) const;
    int Height() const;
    // The text with its top-left corner at (x, y) (doubled pixel offsets).
    void Draw(int x, int y, const std::string& text);
    // The same, cut to a rectangle.
    void DrawClipped(int x, int y, const std::string& text, const QRect& clip);
    // The text turned by a quarter from its reference point (x, y): upwards (the text's top
    // to the left) or downwards (its top to the right).
    void DrawTurned(int x, int y, const std::string& text, bool upwards);
    // Ends the drawing and blends the mask into the picture in the colour (0x00RRGGBB).
    void Blend(TImg& picture, uint32_t colour);

  private:
    QImage& Mask;
    std::unique_ptr<QPainter> Painter;
    QFont Font;
    std::unique_ptr<QFontMetrics> Metrics;
    // The doubled area written so far (for the blend).
    int MinX, MinY, MaxX, MaxY;
    void Touch(int x0, int y0, int x1, int y1);
};
