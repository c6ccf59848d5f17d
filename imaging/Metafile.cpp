#include "imaging/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "model/CodePage.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF"
constexpr double kMaxPenWidth = 100000.0;
constexpr int kMaxTextChars = 8192;
constexpr int64_t kMaxDibPixels = int64_t(1) << 26;
// Pixels mixed one by one in a playback; past them figures are painted over, so a file of many
// large mixed figures costs bounded time.
constexpr int64_t kMaxMixedPixels = int64_t(1) << 28;
// The line segments a curve becomes at most: in the path operations (union, intersection,
// outline) and when flattened for the device.
constexpr int64_t kCurveSegments = 64;
constexpr int64_t kFlatCurvePoints = 512;
// Segments a path operation takes at once; the operations cost more than linear time.
constexpr int64_t kMaxPathOpSegments = 1 << 15;

// The line segments of a path when each curve counts as the given number.
int64_t SegmentsOf(const QPainterPath& path, int64_t perCurve = kCurveSegments) {
    int64_t n = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::ElementType t = path.elementAt(i).type;
        n += t == QPainterPath::CurveToElement ? perCurve : t == QPainterPath::CurveToDataElement ? 0 : 1;
    }
    return n;
}

// A bounds-checked view of one record: reads outside the record give 0.
struct Bytes {
    const uint8_t* D = nullptr;
    size_t N = 0;
    bool Has(size_t off, size_t len) const { return off <= N && len <= N - off; }
    uint8_t U8(size_t o) const { return Has(o, 1) ? D[o] : 0; }
    uint16_t U16(size_t o) const { return Has(o, 2) ? uint16_t(D[o] | D[o + 1] << 8) : 0; }
    int16_t I16(size_t o) const { return int16_t(U16(o)); }
    uint32_t U32(size_t o) const {
        return Has(o, 4) ? uint32_t(D[o]) | uint32_t(D[o + 1]) << 8 | uint32_t(D[o + 2]) << 16 | uint32_t(D[o + 3]) << 24
                         : 0;
    }
    int32_t I32(size_t o) const { return int32_t(U32(o)); }
    float F32(size_t o) const {
        const uint32_t v = U32(o);
        float f;
        std::memcpy(&f, &v, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
    // A sub-range, empty when it does not fit.
    Bytes Sub(size_t off, size_t len) const { return Has(off, len) ? Bytes{D + off, len} : Bytes{}; }
};

QColor ColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Bytes of a font's character set as text; the default set is the Japanese code page, the
// system code page of the programs the metafiles come from.
QString CharsetText(int charset, const uint8_t* p, size_t n) {
    std::u16string text;
    AppendCodePageBytes(TextCodePage(charset, 932), std::string_view(reinterpret_cast<const char*>(p), n), text);
    return QString::fromStdU16String(text);
}

// A drawing object of the metafile's object table.
struct GdiObject {
    enum Type { None, Pen, Brush, Font, Palette } Kind = None;
    QPen PenValue;
    QBrush BrushValue;
    bool Hatched = false;
    // Font.
    double Height = 0;
    int Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    double Escapement = 0; // tenths of a degree
    int Charset = 1; // the default set: the Japanese code page
    QString Face;
};

// The device context state SaveDC keeps.
struct DcState {
    int MapMode = 1;
    QPointF WinOrg{0, 0}, WinExt{1, 1}, VpOrg{0, 0}, VpExt{1, 1};
    QTransform World;
    QPen Pen{QColor(Qt::black), 0};
    QBrush Brush{QColor(Qt::white)};
    bool HatchedBrush = false;
    GdiObject Font;
    QColor TextColor{Qt::black}, BkColor{Qt::white};
    int BkMode = 2; // 1 transparent, 2 opaque
    Qt::FillRule Fill = Qt::OddEvenFill;
    uint32_t TextAlign = 0;
    bool Clockwise = false; // arc direction
    int Rop2 = 13; // mix mode of pens and brushes: 13 draws the pen's colour
    QPointF Cur{0, 0};
    QPainterPath Clip; // painter coordinates
};

QPen MakePen(uint32_t style, double width, uint32_t colour) {
    if ((style & 0x0F) == 5) return QPen(Qt::NoPen);
    QPen pen(ColorRef(colour));
    pen.setWidthF(std::clamp(std::fabs(width), 0.0, kMaxPenWidth));
    switch (style & 0x0F) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    switch (style & 0x0F00) {
    case 0x100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

// The pen of an extended pen record. A cosmetic pen is one device pixel wide whatever its
// width says. A user style (7) lists the lengths of dashes and gaps, in logical units for a
// geometric pen and in device pixels for a cosmetic one; an odd list repeats with dashes and
// gaps exchanged. A list that cannot be used (none, more than 16 lengths, not in the record,
// or a pattern shorter than the pen is wide, which looks solid) draws solid.
QPen ExtPen(const Bytes& r) {
    constexpr uint32_t kGeometric = 0x10000;
    constexpr uint32_t kMaxStyleEntries = 16;
    const uint32_t style = r.U32(28);
    const bool geometric = (style & 0xF0000) == kGeometric;
    const double width = geometric ? double(r.U32(32)) : 0;
    QPen pen = MakePen(style, width, r.U32(40));
    if ((style & 0x0F) != 7 || pen.style() == Qt::NoPen) return pen;
    const uint32_t n = r.U32(48);
    if (n == 0 || n > kMaxStyleEntries || !r.Has(52, size_t(n) * 4)) return pen;
    // Qt measures dashes in pen widths (a cosmetic pen's width is one pixel).
    const double unit = geometric ? std::max(std::min(width, kMaxPenWidth), 1.0) : 1.0;
    QList<qreal> pattern;
    double total = 0;
    for (uint32_t k = 0; k < n * (n % 2 ? 2 : 1); ++k) {
        const double len = std::min(double(r.U32(52 + size_t(k % n) * 4)), kMaxPenWidth) / unit;
        // A dash of no length is a dot where the pen has caps.
        pattern.push_back(std::max(len, 1.0 / 64));
        total += len;
    }
    if (total < 1) return pen;
    pen.setDashPattern(pattern);
    return pen;
}

GdiObject MakeBrush(uint32_t style, uint32_t colour, uint32_t hatch) {
    GdiObject o;
    o.Kind = GdiObject::Brush;
    if (style == 0) {
        o.BrushValue = QBrush(ColorRef(colour));
    } else if (style == 2) {
        static const Qt::BrushStyle hatches[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                  Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        o.BrushValue = QBrush(ColorRef(colour), hatches[std::min<uint32_t>(hatch, 5)]);
        o.Hatched = true;
    } else {
        // Hollow brushes, and pattern brushes that are not drawn here.
        o.BrushValue = QBrush(Qt::NoBrush);
    }
    return o;
}

// A logical font: height, escapement and weight, then the bytes italic, underline, strike-out
// and charset at flags (the face name is read by the caller).
GdiObject FontObject(double height, double escapement, int weight, const Bytes& r, size_t flags) {
    GdiObject o;
    o.Kind = GdiObject::Font;
    o.Height = height;
    o.Escapement = escapement;
    o.Weight = weight;
    o.Italic = r.U8(flags), o.Underline = r.U8(flags + 1), o.StrikeOut = r.U8(flags + 2), o.Charset = r.U8(flags + 3);
    return o;
}

// A device-independent bitmap (header, colour table, bits) as an image; null when damaged.
QImage ReadDib(const Bytes& header, const Bytes& bits) {
    const uint32_t hsize = header.U32(0);
    if (hsize < 40 || !header.Has(0, hsize)) return QImage();
    const int32_t w = header.I32(4), hRaw = header.I32(8);
    const int bpp = header.U16(14);
    const uint32_t comp = header.U32(16);
    if (w <= 0 || hRaw == 0 || hRaw == INT32_MIN) return QImage();
    const int32_t h = hRaw < 0 ? -hRaw : hRaw;
    if (int64_t(w) * h > kMaxDibPixels) return QImage();
    if (!(comp == 0 || (comp == 3 && (bpp == 16 || bpp == 32)))) return QImage();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return QImage();
    std::vector<QRgb> table;
    if (bpp <= 8) {
        uint32_t used = header.U32(32);
        if (used == 0 || used > (1u << bpp)) used = 1u << bpp;
        for (uint32_t k = 0; k < used; ++k) {
            const size_t o = hsize + size_t(k) * 4;
            table.push_back(qRgb(header.U8(o + 2), header.U8(o + 1), header.U8(o)));
        }
    }
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (comp == 3) {
        // The masks follow a 40-byte header, or are part of a longer one.
        for (int k = 0; k < 3; ++k) masks[k] = header.U32(40 + size_t(k) * 4);
    }
    const int64_t stride = (int64_t(w) * bpp + 31) / 32 * 4;
    if (!bits.Has(0, size_t(stride * h))) return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull()) return img;
    auto channel = [](uint32_t v, uint32_t mask) -> int {
        if (mask == 0) return 0;
        int shift = 0;
        while (!(mask & 1u)) mask >>= 1, ++shift;
        return int(((v >> shift) & mask) * 255 / mask);
    };
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bits.D + size_t(hRaw > 0 ? h - 1 - y : y) * size_t(stride);
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int perByte = 8 / bpp;
                const int shift = 8 - bpp * (x % perByte + 1);
                const uint32_t k = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
                out[x] = k < table.size() ? table[k] : qRgb(0, 0, 0);
                break;
            }
            case 16: {
                const uint32_t v = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
                out[x] = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                break;
            }
            case 24: out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
            default: {
                const uint32_t v = uint32_t(row[x * 4]) | uint32_t(row[x * 4 + 1]) << 8 |
                                   uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 3]) << 24;
                out[x] = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                break;
            }
            }
        }
    }
    return img;
}

// A DIB whose header, colour table (or bit-field masks) and bits follow each other.
QImage ReadPackedDib(const Bytes& dib) {
    const uint32_t hsize = dib.U32(0);
    const int bpp = dib.U16(14);
    uint32_t used = dib.U32(32);
    if (bpp <= 8 && (used == 0 || used > (1u << std::min(bpp, 8)))) used = 1u << std::min(bpp, 8);
    const size_t table = bpp <= 8 ? size_t(used) * 4 : (dib.U32(16) == 3 && hsize == 40 ? 12 : 0);
    if (hsize < 40 || !dib.Has(0, size_t(hsize) + table)) return QImage();
    return ReadDib(dib, dib.Sub(hsize + table, dib.N - hsize - table));
}

// A tiled bitmap brush; a hollow one when the bitmap is damaged.
GdiObject PatternBrush(const QImage& img) {
    GdiObject o;
    o.Kind = GdiObject::Brush;
    o.BrushValue = img.isNull() ? QBrush(Qt::NoBrush) : QBrush(img);
    return o;
}

// Plays the records of one metafile.
class Player {
  public:
    Player(QPainter& p, const QRectF& target, bool enhanced, TMetafileFontMap mapFont)
        : P(p), Target(target), Emf(enhanced), MapFont(mapFont) {
        Dc.Clip.addRect(target);
    }

    bool PlayEmf(const Bytes& file);
    bool PlayWmf(const Bytes& file);

  private:
    QPainter& P;
    QRectF Target;
    bool Emf;
    TMetafileFontMap MapFont;
    DcState Dc;
    std::vector<DcState> Saved;
    std::vector<GdiObject> Objects;
    QTransform DeviceToTarget; // device units (EMF reference device, WMF frame) onto the target
    int64_t Played = 0;
    int64_t MixedPixels = 0;
    int64_t PathWork = 0;
    bool InPath = false;
    QPainterPath Figure; // the path being recorded, logical units
    // The figure is a widened outline whose overlaps were not merged (too large to merge): it
    // fills by the winding rule, whatever the fill mode, so that it paints the pen's area.
    bool FigureOverlaps = false;

    // Takes points of path work; false (the work is left out) once the playback's share is spent.
    bool SpendPathWork(int64_t points) {
        PathWork += points;
        return PathWork <= kMetafileMaxPathWork;
    }
    // Whether a path operation (union, intersection, difference, merging overlaps) on these
    // paths is done: within one operation's size and the playback's share of work.
    bool PathOpAllowed(const QPainterPath& a, const QPainterPath& b = QPainterPath()) {
        const int64_t n = SegmentsOf(a) + SegmentsOf(b);
        return n <= kMaxPathOpSegments && SpendPathWork(n);
    }
    void ResetFigure() {
        Figure = QPainterPath();
        FigureOverlaps = false;
    }
    Qt::FillRule FigureFill() const { return FigureOverlaps ? Qt::WindingFill : Dc.Fill; }

    // Logical units onto device units through the window and the viewport. A placeable metafile's
    // device is its frame, and its window and viewport always scale (as in the anisotropic
    // mode, or the isotropic one when it asks for it): its window starts as the frame, so a
    // window of its own is stretched onto the frame.
    QTransform PageMap() const {
        double sx = 1, sy = 1;
        switch (Emf || Dc.MapMode == 7 ? Dc.MapMode : 8) {
        case 2: sx = 96 / 254.0, sy = -sx; break;       // 0.1 mm
        case 3: sx = 96 / 2540.0, sy = -sx; break;      // 0.01 mm
        case 4: sx = 0.96, sy = -sx; break;             // 0.01 inch
        case 5: sx = 0.096, sy = -sx; break;            // 0.001 inch
        case 6: sx = 96 / 1440.0, sy = -sx; break;      // twips
        case 7:
        case 8: {
            const double ex = Dc.WinExt.x() != 0 ? Dc.WinExt.x() : 1, ey = Dc.WinExt.y() != 0 ? Dc.WinExt.y() : 1;
            sx = Dc.VpExt.x() / ex, sy = Dc.VpExt.y() / ey;
            if (Dc.MapMode == 7) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx), sy = std::copysign(m, sy);
            }
            break;
        }
        default: break;
        }
        return QTransform::fromTranslate(-Dc.WinOrg.x(), -Dc.WinOrg.y()) * QTransform::fromScale(sx, sy) *
               QTransform::fromTranslate(Dc.VpOrg.x(), Dc.VpOrg.y());
    }
    QTransform Full() const { return Dc.World * PageMap() * DeviceToTarget; }

    // Window and viewport: origins set or moved, extents set or scaled (numerator, denominator;
    // a zero extent or denominator is refused, as the extents divide).
    static void SetExtent(QPointF& ext, double x, double y) {
        if (x != 0 && y != 0) ext = QPointF(x, y);
    }
    static void ScaleExtent(QPointF& ext, double xNum, double xDen, double yNum, double yDen) {
        if (xDen != 0 && yDen != 0) SetExtent(ext, ext.x() * xNum / xDen, ext.y() * yNum / yDen);
    }

    // Prepares a painter for a figure: transform, clip, pen and brush; origin: the device pixel
    // at the painter's (0, 0).
    void Prepare(QPainter& q, bool pen, bool brush, QPoint origin = QPoint()) const {
        const QTransform shift = QTransform::fromTranslate(-origin.x(), -origin.y());
        q.setTransform(shift);
        q.setClipPath(Dc.Clip);
        q.setTransform(Full() * shift);
        q.setPen(pen ? Dc.Pen : QPen(Qt::NoPen));
        q.setBrush(brush ? Dc.Brush : QBrush(Qt::NoBrush));
        if (brush && Dc.HatchedBrush) q.setBackgroundMode(Dc.BkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
        q.setBackground(Dc.BkColor);
    }
    void Prepare(bool pen, bool brush) { Prepare(P, pen, brush); }

    // Ternary raster operations. code is the operation's truth table: bit (pattern x 4 + source
    // x 2 + destination) gives the result for those input bits, applied to every colour bit.
    static uint32_t Rop3(uint8_t code, uint32_t pat, uint32_t src, uint32_t dst) {
        uint32_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (code >> i & 1) r |= (i & 4 ? pat : ~pat) & (i & 2 ? src : ~src) & (i & 1 ? dst : ~dst);
        return r & 0xFFFFFF;
    }
    static bool UsesSource(uint8_t code) { return ((code >> 2 ^ code) & 0x33) != 0; }
    // A pen and brush mix mode (1..16: its number less one is the truth table of pen x 2 +
    // destination) as a ternary operation.
    static uint8_t Rop2ToRop3(int rop2) {
        uint8_t code = 0;
        for (int i = 0; i < 8; ++i)
            if ((rop2 - 1) >> ((i >> 2 & 1) * 2 + (i & 1)) & 1) code |= uint8_t(1 << i);
        return code;
    }

    // Mixes a figure into the picture pixel by pixel through a ternary operation. The pattern
    // painter draws the figure in its pen or brush colours; the figure covers what it paints,
    // or what cover paints when given; source paints the source colours (a bitmap). The
    // painters are prepared for a layer whose (0, 0) is the given device pixel. Parts of the
    // surface nothing has drawn on yet count as white paper: a pixel the operation leaves as it
    // was stays as it was (transparent paper too), every other one takes the opaque result,
    // weighed by the figure's coverage at its edges.
    using LayerPainter = std::function<void(QPainter&, QPoint)>;
    void Mix(uint8_t code, const QRectF& deviceBounds, const LayerPainter& pattern, const LayerPainter& source,
             const LayerPainter& cover) {
        const QRectF limited = deviceBounds.adjusted(-2, -2, 2, 2) & Dc.Clip.boundingRect();
        if (!(limited.width() > 0 && limited.height() > 0)) return;
        const QImage* image = P.device() && P.device()->devType() == QInternal::Image
                                  ? static_cast<const QImage*>(P.device())
                                  : nullptr;
        const QRect area = image ? limited.toAlignedRect() & image->rect() : QRect();
        if (image && area.isEmpty()) return;
        MixedPixels += int64_t(area.width()) * area.height();
        if (!image || MixedPixels > kMaxMixedPixels) {
            // Only pictures can be read back: elsewhere the figure is painted over.
            P.save();
            (source ? source : pattern)(P, QPoint());
            P.restore();
            return;
        }
        const QImage& surface = *image;
        auto layer = [&](const LayerPainter& paint) {
            QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            if (paint && !img.isNull()) {
                QPainter q(&img);
                q.setRenderHints(P.renderHints());
                paint(q, area.topLeft());
            }
            return img;
        };
        const QImage pat = layer(pattern);
        const QImage src = source ? layer(source) : QImage();
        const QImage cov = cover ? layer(cover) : QImage();
        QImage out = surface.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (pat.isNull() || out.isNull() || (source && src.isNull()) || (cover && cov.isNull())) return;
        for (int y = 0; y < area.height(); ++y) {
            const QRgb* pp = reinterpret_cast<const QRgb*>(pat.constScanLine(y));
            const QRgb* sp = source ? reinterpret_cast<const QRgb*>(src.constScanLine(y)) : nullptr;
            const QRgb* cp = cover ? reinterpret_cast<const QRgb*>(cov.constScanLine(y)) : pp;
            QRgb* dp = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < area.width(); ++x) {
                const uint32_t a = qAlpha(cp[x]);
                if (a == 0) continue;
                // The destination over white paper.
                const QRgb d = dp[x];
                const uint32_t paper = 255 - uint32_t(qAlpha(d));
                const uint32_t dst = uint32_t(qRed(d) + paper) << 16 | uint32_t(qGreen(d) + paper) << 8 |
                                     uint32_t(qBlue(d) + paper);
                const uint32_t res =
                    Rop3(code, qUnpremultiply(pp[x]) & 0xFFFFFF, sp ? qUnpremultiply(sp[x]) & 0xFFFFFF : 0, dst);
                if (res == dst) continue;
                const QRgb r = 0xFF000000u | res;
                auto mix = [&](int shift) {
                    return (((r >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a) + 127) / 255 << shift;
                };
                dp[x] = mix(24) | mix(16) | mix(8) | mix(0);
            }
        }
        P.save();
        P.setTransform(QTransform());
        P.setClipping(false);
        P.setCompositionMode(QPainter::CompositionMode_Source);
        P.drawImage(area.topLeft(), out);
        P.restore();
    }
    // The device rectangle a path reaches, with its pen.
    QRectF DeviceBounds(const QPainterPath& path, bool pen) const {
        const QTransform m = Full();
        const double scale = std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
        const double width = pen && Dc.Pen.style() != Qt::NoPen ? std::max(Dc.Pen.widthF(), 1.0) * scale : 0;
        const double margin = std::min(width * 2 + 2, 1e7);
        return m.map(path).controlPointRect().adjusted(-margin, -margin, margin, margin);
    }
    // Paints a path through the mix mode: the fill first, then the outline.
    void PaintPath(const QPainterPath& path, bool pen, bool brush) {
        switch (Dc.Rop2) {
        case 11: return; // leaves the destination
        case 13:
            Prepare(pen, brush);
            P.drawPath(path);
            return;
        case 1:
        case 16: {
            // Black or white whatever the colours.
            Prepare(pen, brush);
            const QColor c = Dc.Rop2 == 1 ? Qt::black : Qt::white;
            QPen outline = P.pen();
            if (outline.style() != Qt::NoPen) outline.setBrush(c);
            P.setPen(outline);
            if (brush && Dc.Brush.style() != Qt::NoBrush) P.setBrush(c);
            P.drawPath(path);
            return;
        }
        default: break;
        }
        const uint8_t code = Rop2ToRop3(Dc.Rop2);
        for (int pass = 0; pass < 2; ++pass) {
            const bool fillPass = pass == 0;
            if (fillPass ? !brush || Dc.Brush.style() == Qt::NoBrush : !pen || Dc.Pen.style() == Qt::NoPen) continue;
            Mix(code, DeviceBounds(path, !fillPass),
                [&](QPainter& q, QPoint origin) {
                    Prepare(q, !fillPass, fillPass, origin);
                    q.drawPath(path);
                },
                nullptr, nullptr);
        }
    }
    // Draws a figure, or between the start and end of a path adds it to the path; connect: the
    // figure goes on from the current position.
    void DrawPath(const QPainterPath& path, bool fill, bool connect = false) {
        if (InPath) {
            if (Figure.elementCount() > 0 && connect && path.elementCount() > 0 &&
                Figure.currentPosition() == QPointF(path.elementAt(0).x, path.elementAt(0).y))
                Figure.connectPath(path);
            else
                Figure.addPath(path);
            return;
        }
        PaintPath(path, true, fill);
    }
    // The path drawn: stroked, filled or both.
    void DrawFigure(bool stroke, bool fill) {
        Figure.setFillRule(FigureFill());
        PaintPath(Figure, stroke, fill);
        ResetFigure();
    }
    // The path's curves become straight lines, fine enough for the device. A path that could
    // become more points than a path may have stays as it is (its curves draw the same).
    void FlattenFigure() {
        const QTransform m = Full();
        bool invertible = false;
        const QTransform back = m.inverted(&invertible);
        if (!invertible) return;
        const int64_t points = SegmentsOf(Figure, kFlatCurvePoints);
        if (points > kMetafileMaxPathPoints || !SpendPathWork(points)) return;
        QPainterPath flat;
        flat.setFillRule(Figure.fillRule());
        // A closed figure ends where it began, so its polygon closes it again.
        const QList<QPolygonF> polys = m.map(Figure).toSubpathPolygons();
        for (const QPolygonF& poly : polys) {
            const QPolygonF logical = back.map(poly);
            if (logical.isEmpty()) continue;
            flat.moveTo(logical[0]);
            for (int p = 1; p < logical.size(); ++p) flat.lineTo(logical[p]);
        }
        Figure = flat;
    }
    // The path becomes the area the current pen would paint along it.
    void WidenFigure() {
        if (Dc.Pen.style() == Qt::NoPen) return;
        QPainterPathStroker stroker(Dc.Pen);
        if (Dc.Pen.widthF() <= 0) {
            // A hairline pen: one device pixel.
            const double det = std::fabs(Full().determinant());
            stroker.setWidth(det > 0 ? 1 / std::sqrt(det) : 1);
        }
        // An outline has a few points for each point of the path; one that would pass what a
        // path may have is not made, and the path stays as it is.
        const int64_t points = SegmentsOf(Figure);
        if (points * 8 > kMetafileMaxPathPoints || !SpendPathWork(points)) return;
        QPainterPath outline = stroker.createStroke(Figure);
        if (SegmentsOf(outline) > kMetafileMaxPathPoints) return;
        // The outline's overlaps (at joins and where the path crosses itself) are merged, so that
        // it fills and strokes as one area; one too large to merge fills by the winding rule.
        if (PathOpAllowed(outline)) {
            Figure = outline.simplified();
            FigureOverlaps = false;
        } else {
            Figure = outline;
            FigureOverlaps = true;
        }
    }

    int AddObject(const GdiObject& o) {
        for (size_t k = 0; k < Objects.size(); ++k)
            if (Objects[k].Kind == GdiObject::None) {
                Objects[k] = o;
                return int(k);
            }
        if (int(Objects.size()) >= kMetafileMaxObjects) return -1;
        Objects.push_back(o);
        return int(Objects.size()) - 1;
    }
    void SetObject(uint32_t index, const GdiObject& o) {
        if (index >= uint32_t(kMetafileMaxObjects)) return;
        if (index >= Objects.size()) Objects.resize(index + 1);
        Objects[index] = o;
    }
    void Select(uint32_t index) {
        if (Emf && (index & 0x80000000u)) {
            SelectStock(index & 0x7FFFFFFF);
            return;
        }
        if (index >= Objects.size()) return;
        const GdiObject& o = Objects[index];
        if (o.Kind == GdiObject::Pen) Dc.Pen = o.PenValue;
        if (o.Kind == GdiObject::Brush) Dc.Brush = o.BrushValue, Dc.HatchedBrush = o.Hatched;
        if (o.Kind == GdiObject::Font) Dc.Font = o;
    }
    void SelectStock(uint32_t k) {
        static const int greys[4] = {255, 192, 128, 64};
        if (k <= 3) Dc.Brush = QBrush(QColor(greys[k], greys[k], greys[k])), Dc.HatchedBrush = false;
        if (k == 4) Dc.Brush = QBrush(Qt::black), Dc.HatchedBrush = false;
        if (k == 5) Dc.Brush = QBrush(Qt::NoBrush), Dc.HatchedBrush = false;
        if (k == 6) Dc.Pen = QPen(QColor(Qt::white), 0);
        if (k == 7) Dc.Pen = QPen(QColor(Qt::black), 0);
        if (k == 8) Dc.Pen = QPen(Qt::NoPen);
        if (k >= 10 && k <= 17) Dc.Font = GdiObject{};
    }
    void Delete(uint32_t index) {
        if (index < Objects.size()) Objects[index] = GdiObject{};
    }
    void SaveDc() {
        if (int(Saved.size()) < kMetafileMaxSavedStates) Saved.push_back(Dc);
    }
    void RestoreDc(int32_t n) {
        // Negative: relative to the current state; positive: the n-th saved state.
        size_t keep;
        if (n < 0) {
            const int64_t back = -int64_t(n);
            if (back > int64_t(Saved.size())) return;
            keep = Saved.size() - size_t(back);
        } else {
            if (n == 0 || size_t(n) > Saved.size()) return;
            keep = size_t(n) - 1;
        }
        Dc = Saved[keep];
        Saved.resize(keep);
    }
    void IntersectClip(const QRectF& r, bool exclude) {
        QPainterPath path;
        path.addPolygon(Full().map(QPolygonF(r.normalized())));
        path.closeSubpath();
        if (PathOpAllowed(Dc.Clip, path)) Dc.Clip = exclude ? Dc.Clip.subtracted(path) : Dc.Clip.intersected(path);
    }

    // Figures from the ellipse box and two radial points.
    enum ArcKind { ArcOnly, ChordKind, PieKind };
    void ArcFigure(const QRectF& box, QPointF start, QPointF end, ArcKind kind) {
        const QRectF b = box.normalized();
        if (b.width() <= 0 || b.height() <= 0) return;
        const QPointF c = b.center();
        const double rx = b.width() / 2, ry = b.height() / 2;
        auto angle = [&](QPointF q) { return std::atan2(-(q.y() - c.y()) / ry, (q.x() - c.x()) / rx) * 180 / M_PI; };
        const double a0 = angle(start);
        double sweep = angle(end) - a0;
        while (sweep <= 0) sweep += 360;
        if (Dc.Clockwise) sweep -= 360;
        QPainterPath path;
        if (kind == PieKind) {
            path.moveTo(c);
            path.arcTo(b, a0, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(b, a0);
            path.arcTo(b, a0, sweep);
            if (kind == ChordKind) path.closeSubpath();
        }
        DrawPath(path, kind != ArcOnly);
    }

    void Text(QPointF at, const QString& text, uint32_t options, const QRectF& rect) {
        if (options & 2) {
            // The rectangle is filled with the background colour first.
            Prepare(false, false);
            P.fillRect(rect.normalized(), Dc.BkColor);
        }
        if (text.isEmpty()) return;
        Prepare(false, false);
        if (options & 4) {
            QPainterPath path;
            path.addPolygon(Full().map(QPolygonF(rect.normalized())));
            path.closeSubpath();
            P.setTransform(QTransform());
            P.setClipPath(PathOpAllowed(Dc.Clip, path) ? Dc.Clip.intersected(path) : path);
            P.setTransform(Full());
        }
        const double height = std::clamp(std::fabs(Dc.Font.Height), 0.0, 1e6);
        const double size = height > 0 ? (Dc.Font.Height > 0 ? height * 0.85 : height) : 16;
        // Fonts take whole pixel sizes: small logical sizes are drawn larger and scaled down.
        const double up = size < 64 ? 64 / std::max(size, 0.01) : 1;
        const QString face = Dc.Font.Face.isEmpty() ? QStringLiteral("Sans Serif") : Dc.Font.Face;
        QFont font(MapFont ? MapFont(face) : face);
        font.setPixelSize(std::max(1, int(std::lround(std::min(size * up, 4000.0)))));
        font.setWeight(QFont::Weight(std::clamp((Dc.Font.Weight ? Dc.Font.Weight : 400), 100, 900)));
        font.setItalic(Dc.Font.Italic);
        font.setUnderline(Dc.Font.Underline);
        font.setStrikeOut(Dc.Font.StrikeOut);
        P.setFont(font);
        const QFontMetricsF fm(font);
        const double width = fm.horizontalAdvance(text);
        double x = 0, y = 0;
        const uint32_t h = Dc.TextAlign & 6, v = Dc.TextAlign & 24;
        if (h == 6) x = -width / 2;
        if (h == 2) x = -width;
        if (v == 0) y = fm.ascent();
        if (v == 8) y = -fm.descent();
        QTransform t = Full();
        t.translate(at.x(), at.y());
        // The escapement turns the line counterclockwise as seen on the screen.
        if (Dc.Font.Escapement != 0) t.rotate(-Dc.Font.Escapement / 10.0);
        t.scale(1 / up, 1 / up);
        P.setTransform(t);
        if (Dc.BkMode == 2 && !(options & 2))
            P.fillRect(QRectF(x, y - fm.ascent(), width, fm.height()), Dc.BkColor);
        // Glyphs that come out larger than a screen, flattened below a pixel, stretched more than
        // 16 times as much one way as the other, or of no finite size are filled as outlines: the
        // font engine's glyph images are not made for such shapes (a glyph squeezed to no height,
        // and one 887 pixels wide and 1.2 high, crashed it: it copied a glyph image it had failed
        // to make). The stretches are the singular values of the transform.
        const double a = t.m11(), b = t.m12(), c = t.m21(), d = t.m22();
        const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
        const double spread = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
        const double largest = std::sqrt((sum + spread) / 2);
        const double big = font.pixelSize() * largest;
        const double small = largest > 0 ? font.pixelSize() * std::fabs(det) / largest : 0;
        if (!std::isfinite(big) || big > 2048 || !(small >= 1) || big > 16 * small) {
            QPainterPath outline;
            outline.addText(QPointF(x, y), font, text);
            P.fillPath(outline, Dc.TextColor);
        } else {
            P.setPen(Dc.TextColor);
            P.drawText(QPointF(x, y), text);
        }
        if (Dc.TextAlign & 1) Dc.Cur = at + QPointF(width / up, 0);
    }

    // Byte text in the code page of the selected font's character set.
    QString AnsiText(const uint8_t* p, size_t n) const {
        return CharsetText(Dc.Font.Charset, p, n);
    }

    // A block transfer: the bitmap (or none), its source window and the ternary operation in
    // bits 16..23 of rop.
    void Blit(const QRectF& dst, const QImage& img, const QRectF& src, uint32_t rop) {
        const uint8_t code = uint8_t(rop >> 16);
        if (code == 0xAA || (UsesSource(code) && img.isNull())) return;
        // Stretched bitmaps take the nearest pixel, as the default stretch mode does.
        auto exact = [](QPainter& q) {
            q.setRenderHint(QPainter::SmoothPixmapTransform, false);
            q.setRenderHint(QPainter::Antialiasing, false);
        };
        const QRectF box = dst.normalized();
        switch (code) {
        case 0xF0: Prepare(false, true), P.fillRect(box, Dc.Brush); return;
        case 0x00: Prepare(false, true), P.fillRect(box, Qt::black); return;
        case 0xFF: Prepare(false, true), P.fillRect(box, Qt::white); return;
        case 0xCC:
            Prepare(false, true);
            P.save();
            exact(P);
            P.drawImage(dst, img, src);
            P.restore();
            return;
        default: break;
        }
        Mix(code, Full().mapRect(box),
            [&](QPainter& q, QPoint origin) {
                Prepare(q, false, true, origin);
                exact(q);
                q.fillRect(box, Dc.Brush);
            },
            UsesSource(code) ? LayerPainter([&](QPainter& q, QPoint origin) {
                Prepare(q, false, false, origin);
                exact(q);
                q.drawImage(dst, img, src);
            })
                             : LayerPainter(),
            [&](QPainter& q, QPoint origin) {
                Prepare(q, false, false, origin);
                exact(q);
                q.fillRect(box, Qt::black);
            });
    }

    // count points at off: pairs of 32-bit (wide) or 16-bit coordinates; none when they do not
    // fit in the record.
    static QPolygonF Points(const Bytes& r, size_t off, uint32_t count, bool wide) {
        QPolygonF poly;
        const size_t step = wide ? 8 : 4;
        if (!r.Has(off, size_t(count) * step)) return poly;
        poly.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            const size_t o = off + k * step;
            poly.append(wide ? QPointF(r.I32(o), r.I32(o + 4)) : QPointF(r.I16(o), r.I16(o + 2)));
        }
        return poly;
    }
    static QPolygonF Points32(const Bytes& r, size_t off, uint32_t count) { return Points(r, off, count, true); }
    static QPolygonF Points16(const Bytes& r, size_t off, uint32_t count) { return Points(r, off, count, false); }
    void Poly(int kind, const QPolygonF& pts) {
        // kind: 0 polyline, 1 polygon, 2 Bézier, 3 polyline from the current position,
        // 4 Bézier from the current position.
        if (pts.isEmpty()) return;
        QPainterPath path;
        path.setFillRule(Dc.Fill);
        int k = 0;
        if (kind >= 3) {
            path.moveTo(Dc.Cur);
        } else {
            path.moveTo(pts[0]);
            k = 1;
        }
        if (kind == 2 || kind == 4) {
            for (; k + 2 < pts.size(); k += 3) path.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
        } else {
            for (; k < pts.size(); ++k) path.lineTo(pts[k]);
        }
        if (kind == 1) path.closeSubpath();
        if (kind >= 3) Dc.Cur = path.currentPosition();
        DrawPath(path, kind == 1, kind >= 3);
    }
    void PolyPoly(bool polygon, const std::vector<QPolygonF>& polys) {
        QPainterPath path;
        path.setFillRule(Dc.Fill);
        for (const QPolygonF& p : polys) {
            if (p.isEmpty()) continue;
            path.moveTo(p[0]);
            for (int k = 1; k < p.size(); ++k) path.lineTo(p[k]);
            if (polygon) path.closeSubpath();
        }
        DrawPath(path, polygon);
    }

    void SetRop2(int32_t mode) {
        if (mode >= 1 && mode <= 16) Dc.Rop2 = mode;
    }
    // Lines and curves from the current position, one type byte for each point: 6 moves, 2
    // draws a line, 4 is one of three points of a Bezier curve; bit 0 closes the figure after
    // the point. A file with other types, or a curve short of points, draws nothing.
    void PolyDraw(const QPolygonF& pts, const uint8_t* types) {
        const int n = int(pts.size());
        for (int k = 0; k < n; ++k) {
            const uint8_t t = types[k] & 0xFE;
            if (t == 4) {
                if (k + 2 >= n || (types[k + 1] & 0xFE) != 4 || (types[k + 2] & 0xFE) != 4) return;
                k += 2;
            } else if (t != 2 && t != 6) {
                return;
            }
        }
        if (n == 0) return;
        QPainterPath path;
        path.moveTo(Dc.Cur);
        QPointF start = Dc.Cur;
        for (int k = 0; k < n; ++k) {
            const uint8_t t = types[k] & 0xFE;
            if (t == 6) {
                path.moveTo(pts[k]);
                start = pts[k];
            } else if (t == 2) {
                path.lineTo(pts[k]);
            } else {
                path.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
                k += 2;
            }
            if (types[k] & 1) {
                path.closeSubpath();
                path.moveTo(start);
            }
        }
        Dc.Cur = path.currentPosition();
        DrawPath(path, false, true);
    }

    void EmfRecord(uint32_t type, const Bytes& r);
    void WmfRecord(uint16_t func, const Bytes& r);
};

bool Player::PlayEmf(const Bytes& file) {
    // Device units of the frame (0.01 mm) from the reference device, else the bounds.
    const Bytes h = file;
    const double fl = h.I32(24), ft = h.I32(28), fr = h.I32(32), fb = h.I32(36);
    const double devW = h.I32(72), devH = h.I32(76), mmW = h.I32(80), mmH = h.I32(84);
    QRectF src;
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0 && fr > fl && fb > ft)
        src = QRectF(fl * devW / (mmW * 100), ft * devH / (mmH * 100), (fr - fl) * devW / (mmW * 100),
                     (fb - ft) * devH / (mmH * 100));
    else
        src = QRectF(h.I32(8), h.I32(12), double(h.I32(16)) - h.I32(8) + 1, double(h.I32(20)) - h.I32(12) + 1);
    if (!(src.width() > 0 && src.height() > 0)) return false;
    DeviceToTarget = QTransform::fromTranslate(-src.left(), -src.top()) *
                     QTransform::fromScale(Target.width() / src.width(), Target.height() / src.height()) *
                     QTransform::fromTranslate(Target.left(), Target.top());
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    size_t off = 0;
    while (off + 8 <= file.N && Played++ < kMetafileMaxRecords) {
        const uint32_t type = file.U32(off), size = file.U32(off + 4);
        if (size < 8 || size % 4 != 0 || !file.Has(off, size)) break;
        if (type == 14) break; // end of file
        EmfRecord(type, file.Sub(off, size));
        off += size;
    }
    P.restore();
    return true;
}

void Player::EmfRecord(uint32_t type, const Bytes& r) {
    auto pt = [&](size_t o) { return QPointF(r.I32(o), r.I32(o + 4)); };
    auto rect = [&](size_t o) { return QRectF(pt(o), pt(o + 8)); };
    switch (type) {
    case 2: case 3: case 4: case 5: case 6: {
        static const int kinds[7] = {0, 0, 2, 1, 0, 4, 3};
        Poly(kinds[type], Points32(r, 28, r.U32(24)));
        break;
    }
    case 85: case 86: case 87: case 88: case 89: {
        static const int kinds[5] = {2, 1, 0, 4, 3};
        Poly(kinds[type - 85], Points16(r, 28, r.U32(24)));
        break;
    }
    case 7: case 8: case 90: case 91: {
        // Counts of the figures, then all their points.
        const bool small = type >= 90;
        const uint32_t n = r.U32(24), total = r.U32(28);
        const size_t psize = small ? 4 : 8;
        if (!r.Has(32, size_t(n) * 4) || !r.Has(32 + size_t(n) * 4, size_t(total) * psize)) break;
        std::vector<QPolygonF> polys;
        size_t at = 32 + size_t(n) * 4;
        uint64_t used = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t c = r.U32(32 + size_t(k) * 4);
            if (used + c > total) break;
            polys.push_back(small ? Points16(r, at, c) : Points32(r, at, c));
            at += size_t(c) * psize;
            used += c;
        }
        PolyPoly(type == 8 || type == 91, polys);
        break;
    }
    case 9: SetExtent(Dc.WinExt, r.I32(8), r.I32(12)); break;
    case 10: Dc.WinOrg = pt(8); break;
    case 11: SetExtent(Dc.VpExt, r.I32(8), r.I32(12)); break;
    case 12: Dc.VpOrg = pt(8); break;
    case 31: case 32:
        ScaleExtent(type == 31 ? Dc.VpExt : Dc.WinExt, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
    case 20: SetRop2(int32_t(r.U32(8))); break;
    case 56: case 92: {
        // Points (32- or 16-bit), then one type byte for each.
        const uint32_t n = r.U32(24);
        const size_t psize = type == 56 ? 8 : 4;
        if (!r.Has(28, size_t(n) * psize) || !r.Has(28 + size_t(n) * psize, n)) break;
        PolyDraw(Points(r, 28, n, type == 56), r.D + 28 + size_t(n) * psize);
        break;
    }
    case 65: if (!InPath) FlattenFigure(); break;
    case 66: if (!InPath) WidenFigure(); break;
    case 17: Dc.MapMode = int(r.U32(8)); break;
    case 18: Dc.BkMode = int(r.U32(8)); break;
    case 19: Dc.Fill = r.U32(8) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case 22: Dc.TextAlign = r.U32(8); break;
    case 24: Dc.TextColor = ColorRef(r.U32(8)); break;
    case 25: Dc.BkColor = ColorRef(r.U32(8)); break;
    case 27: Dc.Cur = pt(8); break;
    case 29: case 30: IntersectClip(rect(8), type == 29); break;
    case 33: SaveDc(); break;
    case 34: RestoreDc(r.I32(8)); break;
    case 35: case 36: {
        const QTransform m(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
        const uint32_t mode = type == 35 ? 4 : r.U32(32);
        if (mode == 1) Dc.World = QTransform();
        if (mode == 2) Dc.World = m * Dc.World;
        if (mode == 3) Dc.World = Dc.World * m;
        if (mode == 4) Dc.World = m;
        break;
    }
    case 37: Select(r.U32(8)); break;
    case 38: {
        GdiObject o;
        o.Kind = GdiObject::Pen;
        o.PenValue = MakePen(r.U32(12), r.I32(16), r.U32(24));
        SetObject(r.U32(8), o);
        break;
    }
    case 95: {
        // Extended pen: style, width, brush style, colour, hatch, then the lengths of a user
        // style (pattern pens draw solid).
        GdiObject o;
        o.Kind = GdiObject::Pen;
        if (r.U32(36) == 1) o.PenValue = QPen(Qt::NoPen);
        else o.PenValue = ExtPen(r);
        SetObject(r.U32(8), o);
        break;
    }
    case 39: SetObject(r.U32(8), MakeBrush(r.U32(12), r.U32(16), r.U32(20))); break;
    case 57: Dc.Clockwise = r.U32(8) == 2; break;
    case 94: {
        // A brush of a bitmap pattern, tiled.
        const QImage img = ReadDib(r.Sub(r.U32(16), r.U32(20)), r.Sub(r.U32(24), r.U32(28)));
        SetObject(r.U32(8), PatternBrush(img));
        break;
    }
    case 40: Delete(r.U32(8)); break;
    case 42: DrawPath([&] { QPainterPath p; p.addEllipse(rect(8).normalized()); return p; }(), true); break;
    case 43: DrawPath([&] { QPainterPath p; p.addRect(rect(8).normalized()); return p; }(), true); break;
    case 44: {
        QPainterPath p;
        p.addRoundedRect(rect(8).normalized(), r.I32(24) / 2.0, r.I32(28) / 2.0);
        DrawPath(p, true);
        break;
    }
    case 45: case 46: case 47:
        ArcFigure(rect(8), pt(24), pt(32), type == 45 ? ArcOnly : type == 46 ? ChordKind : PieKind);
        break;
    case 54: {
        QPainterPath p;
        p.moveTo(Dc.Cur);
        p.lineTo(pt(8));
        Dc.Cur = pt(8);
        DrawPath(p, false, true);
        break;
    }
    case 59: case 68:
        // Begin (or abort) a path: figures are collected instead of drawn.
        ResetFigure();
        InPath = type == 59;
        break;
    case 60: InPath = false; break;
    case 61: if (InPath) Figure.closeSubpath(); break;
    case 62: case 63: case 64:
        if (!InPath) DrawFigure(type != 62, type != 64);
        break;
    case 67:
        // The path becomes the clip (intersected, copied, or united with it).
        if (!InPath) {
            Figure.setFillRule(FigureFill());
            const QPainterPath mapped = Full().map(Figure);
            const uint32_t mode = r.U32(8);
            QPainterPath all;
            all.addRect(Target);
            if (PathOpAllowed(mapped, Dc.Clip)) {
                if (mode == 5) Dc.Clip = mapped.intersected(all);
                else if (mode == 2) Dc.Clip = Dc.Clip.united(mapped).intersected(all);
                else if (mode == 4) Dc.Clip = Dc.Clip.subtracted(mapped);
                else Dc.Clip = Dc.Clip.intersected(mapped);
            }
            ResetFigure();
        }
        break;
    case 75: {
        // Region clip: an empty copy resets it; rectangles are in device units.
        const uint32_t bytes = r.U32(8), mode = r.U32(12);
        const Bytes data = r.Sub(16, bytes);
        QPainterPath region;
        const uint32_t n = data.U32(8);
        if (data.N >= 32 && data.Has(32, size_t(n) * 16))
            for (uint32_t k = 0; k < n; ++k) {
                const size_t o = 32 + size_t(k) * 16;
                const QRectF d(QPointF(data.I32(o), data.I32(o + 4)), QPointF(data.I32(o + 8), data.I32(o + 12)));
                region.addPolygon(DeviceToTarget.map(QPolygonF(d.normalized())));
                region.closeSubpath();
            }
        QPainterPath all;
        all.addRect(Target);
        if (mode == 5 && bytes == 0) Dc.Clip = all;
        else if (!PathOpAllowed(region, Dc.Clip)) break;
        else if (mode == 5) Dc.Clip = region.intersected(all);
        else if (mode == 1) Dc.Clip = Dc.Clip.intersected(region);
        else if (mode == 2) Dc.Clip = Dc.Clip.united(region).intersected(all);
        else if (mode == 4) Dc.Clip = Dc.Clip.subtracted(region);
        break;
    }
    case 76: case 77: case 81: {
        // Bit blit, stretch blit, stretched DIB: destination, source window and the DIB.
        QRectF dst, src;
        uint32_t rop, offBmi, cbBmi, offBits, cbBits;
        if (type == 81) {
            dst = QRectF(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
            src = QRectF(r.I32(32), r.I32(36), r.I32(40), r.I32(44));
            offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
            rop = r.U32(68);
        } else {
            dst = QRectF(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
            rop = r.U32(40);
            src = QRectF(r.I32(44), r.I32(48), 0, 0);
            offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
            if (type == 77) src.setSize(QSizeF(r.I32(100), r.I32(104)));
            else src.setSize(dst.size());
        }
        const QImage img = cbBmi ? ReadDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits)) : QImage();
        if (cbBmi && img.isNull()) break;
        Blit(dst, img, src, rop);
        break;
    }
    case 82: {
        // Logical font: height, width, escapement, orientation, weight, italic, underline,
        // strike-out, charset, ..., face name of 32 UTF-16 characters.
        GdiObject o = FontObject(r.I32(12), r.I32(20), r.I32(28), r, 32);
        const Bytes face = r.Sub(40, 64);
        int len = 0;
        while (len < 32 && face.U16(size_t(len) * 2) != 0) ++len;
        if (face.N) o.Face = QString::fromUtf16(reinterpret_cast<const char16_t*>(face.D), len);
        SetObject(r.U32(8), o);
        break;
    }
    case 83: case 84: {
        // Text: reference point, count, string offset, options, rectangle, spacing offset.
        const QPointF at = pt(36);
        const uint32_t n = std::min<uint32_t>(r.U32(44), kMaxTextChars), offs = r.U32(48), opts = r.U32(52);
        const QRectF box = rect(56);
        QString text;
        if (type == 84 && r.Has(offs, size_t(n) * 2)) {
            std::vector<char16_t> u(n);
            for (uint32_t k = 0; k < n; ++k) u[k] = char16_t(r.U16(offs + k * 2));
            text = QString::fromUtf16(u.data(), qsizetype(n));
        } else if (type == 83 && r.Has(offs, n)) {
            text = AnsiText(r.D + offs, n);
        }
        Text(Dc.TextAlign & 1 ? Dc.Cur : at, text, opts, box);
        break;
    }
    default: break; // records not drawn here
    }
}

bool Player::PlayWmf(const Bytes& file) {
    // The frame of the placeable header is the device, stretched onto the target; window and
    // viewport start as the frame.
    const double l = file.I16(6), t = file.I16(8), rgt = file.I16(10), b = file.I16(12);
    Dc.WinOrg = Dc.VpOrg = QPointF(l, t);
    Dc.WinExt = Dc.VpExt = QPointF(rgt - l != 0 ? rgt - l : 1, b - t != 0 ? b - t : 1);
    DeviceToTarget = QTransform::fromTranslate(-l, -t) *
                     QTransform::fromScale(Target.width() / Dc.WinExt.x(), Target.height() / Dc.WinExt.y()) *
                     QTransform::fromTranslate(Target.left(), Target.top());
    const uint16_t headerWords = file.U16(22 + 2);
    size_t off = 22 + size_t(headerWords) * 2;
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    while (off + 6 <= file.N && Played++ < kMetafileMaxRecords) {
        const uint64_t size = uint64_t(file.U32(off)) * 2;
        const uint16_t func = file.U16(off + 4);
        if (size < 6 || !file.Has(off, size_t(size))) break;
        if (func == 0) break;
        WmfRecord(func, file.Sub(off, size_t(size)));
        off += size_t(size);
    }
    P.restore();
    return true;
}

void Player::WmfRecord(uint16_t func, const Bytes& r) {
    // Parameters start at byte 6; points are stored y before x in most records.
    auto w = [&](int k) { return double(r.I16(6 + size_t(k) * 2)); };
    auto box = [&](int k) { return QRectF(QPointF(w(k + 3), w(k + 2)), QPointF(w(k + 1), w(k))); };
    switch (func) {
    case 0x020B: Dc.WinOrg = QPointF(w(1), w(0)); break;
    case 0x020C: SetExtent(Dc.WinExt, w(1), w(0)); break;
    case 0x020D: Dc.VpOrg = QPointF(w(1), w(0)); break;
    case 0x020E: SetExtent(Dc.VpExt, w(1), w(0)); break;
    case 0x020F: Dc.WinOrg += QPointF(w(1), w(0)); break;
    case 0x0211: Dc.VpOrg += QPointF(w(1), w(0)); break;
    case 0x0410: case 0x0412:
        ScaleExtent(func == 0x0410 ? Dc.WinExt : Dc.VpExt, w(3), w(2), w(1), w(0));
        break;
    case 0x0104: SetRop2(r.I16(6)); break;
    case 0x061D:
        // Pattern block transfer: operation, height, width, top, left.
        Blit(QRectF(w(5), w(4), w(3), w(2)), QImage(), QRectF(), r.U32(6));
        break;
    case 0x0103: Dc.MapMode = int(w(0)); break;
    case 0x0102: Dc.BkMode = int(w(0)); break;
    case 0x0106: Dc.Fill = w(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case 0x012E: Dc.TextAlign = r.U16(6); break;
    case 0x0209: Dc.TextColor = ColorRef(r.U32(6)); break;
    case 0x0201: Dc.BkColor = ColorRef(r.U32(6)); break;
    case 0x0214: Dc.Cur = QPointF(w(1), w(0)); break;
    case 0x0213: {
        QPainterPath p;
        p.moveTo(Dc.Cur);
        Dc.Cur = QPointF(w(1), w(0));
        p.lineTo(Dc.Cur);
        DrawPath(p, false);
        break;
    }
    case 0x0324: case 0x0325: Poly(func == 0x0324 ? 1 : 0, Points16(r, 8, r.U16(6))); break;
    case 0x0538: {
        const uint16_t n = r.U16(6);
        if (!r.Has(8, size_t(n) * 2)) break;
        std::vector<QPolygonF> polys;
        size_t at = 8 + size_t(n) * 2;
        for (uint16_t k = 0; k < n; ++k) {
            const uint16_t c = r.U16(8 + size_t(k) * 2);
            if (!r.Has(at, size_t(c) * 4)) break;
            polys.push_back(Points16(r, at, c));
            at += size_t(c) * 4;
        }
        PolyPoly(true, polys);
        break;
    }
    case 0x041B: DrawPath([&] { QPainterPath p; p.addRect(box(0).normalized()); return p; }(), true); break;
    case 0x0418: DrawPath([&] { QPainterPath p; p.addEllipse(box(0).normalized()); return p; }(), true); break;
    case 0x061C: {
        QPainterPath p;
        p.addRoundedRect(box(2).normalized(), w(1) / 2, w(0) / 2);
        DrawPath(p, true);
        break;
    }
    case 0x0817: case 0x081A: case 0x0830:
        ArcFigure(box(4), QPointF(w(3), w(2)), QPointF(w(1), w(0)),
                  func == 0x0817 ? ArcOnly : func == 0x0830 ? ChordKind : PieKind);
        break;
    case 0x0521: {
        const uint16_t n = r.U16(6);
        const size_t padded = (size_t(n) + 1) & ~size_t(1);
        if (!r.Has(8, padded + 4)) break;
        const std::string s(reinterpret_cast<const char*>(r.D + 8), n);
        const QPointF at(r.I16(8 + padded + 2), r.I16(8 + padded));
        Text(Dc.TextAlign & 1 ? Dc.Cur : at, AnsiText(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0, QRectF());
        break;
    }
    case 0x0A32: {
        const QPointF at(w(1), w(0));
        const uint16_t n = r.U16(10), opts = r.U16(12);
        size_t at8 = 14;
        QRectF clip;
        if (opts & 6) {
            clip = QRectF(QPointF(r.I16(14), r.I16(16)), QPointF(r.I16(18), r.I16(20)));
            at8 += 8;
        }
        if (!r.Has(at8, n)) break;
        const std::string s(reinterpret_cast<const char*>(r.D + at8), n);
        Text(Dc.TextAlign & 1 ? Dc.Cur : at, AnsiText(reinterpret_cast<const uint8_t*>(s.data()), s.size()), opts, clip);
        break;
    }
    case 0x02FA: {
        GdiObject o;
        o.Kind = GdiObject::Pen;
        o.PenValue = MakePen(r.U16(6), r.I16(8), r.U32(12));
        AddObject(o);
        break;
    }
    case 0x02FC: AddObject(MakeBrush(r.U16(6), r.U32(8), r.U16(12))); break;
    case 0x0142: {
        // A brush of a bitmap pattern: style, colour use, then the DIB.
        AddObject(PatternBrush(ReadPackedDib(r.Sub(10, r.N > 10 ? r.N - 10 : 0))));
        break;
    }
    case 0x02FB: {
        GdiObject o = FontObject(r.I16(6), r.I16(10), r.I16(14), r, 16);
        const Bytes face = r.Sub(24, std::min<size_t>(32, r.N > 24 ? r.N - 24 : 0));
        size_t len = 0;
        while (len < face.N && face.D[len] != 0) ++len;
        if (len) o.Face = CharsetText(o.Charset, face.D, len);
        AddObject(o);
        break;
    }
    case 0x00F7: {
        // Palettes take a slot; the colours are read by ReadMetafileInfo.
        GdiObject o;
        o.Kind = GdiObject::Palette;
        AddObject(o);
        break;
    }
    case 0x012D: Select(r.U16(6)); break;
    case 0x01F0: Delete(r.U16(6)); break;
    case 0x001E: SaveDc(); break;
    case 0x0127: RestoreDc(r.I16(6)); break;
    case 0x0416: case 0x0415: IntersectClip(box(0), func == 0x0415); break;
    case 0x0F43: case 0x0B41: case 0x0940: {
        // Stretched DIB, DIB stretch blit and DIB bit blit: raster operation, source and
        // destination rectangles, then the DIB (records without one fill with the brush).
        const uint32_t rop = r.U32(6);
        QRectF src, dst;
        size_t dib;
        if (func == 0x0F43) {
            src = QRectF(w(6), w(5), w(4), w(3));
            dst = QRectF(w(10), w(9), w(8), w(7));
            dib = 28;
        } else if (func == 0x0B41) {
            // Without a DIB a reserved word follows the raster operation.
            const int s = r.N > 28 ? 0 : 1;
            src = QRectF(w(5 + s), w(4 + s), w(3 + s), w(2 + s));
            dst = QRectF(w(9 + s), w(8 + s), w(7 + s), w(6 + s));
            dib = 26;
        } else {
            const int s = r.N > 24 ? 0 : 1;
            src = QRectF(w(3 + s), w(2 + s), w(5 + s), w(4 + s));
            dst = QRectF(w(7 + s), w(6 + s), w(5 + s), w(4 + s));
            dib = 22;
        }
        QImage img;
        if (r.N > dib) {
            img = ReadPackedDib(r.Sub(dib, r.N - dib));
            if (img.isNull()) break;
        }
        Blit(dst, img, src, rop);
        break;
    }
    default: break; // records not drawn here
    }
}

} // namespace

bool ReadMetafileInfo(const uint8_t* data, size_t size, TMetafileInfo& info, std::string* error) {
    info = TMetafileInfo{};
    const Bytes f{data, data ? size : 0};
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (f.U32(0) == kPlaceableKey) {
        // Placeable header (22 bytes), then the metafile header.
        if (!f.Has(0, 22 + 18)) return fail("the metafile is cut short");
        const int l = f.I16(6), t = f.I16(8), r = f.I16(10), b = f.I16(12);
        const int inch = f.U16(14) ? f.U16(14) : 1440;
        if (r == l || b == t) return fail("the metafile has no size");
        info.Width = std::max(1, int(std::lround(std::abs(r - l) * 96.0 / inch)));
        info.Height = std::max(1, int(std::lround(std::abs(b - t) * 96.0 / inch)));
        // The palette of the first palette record.
        size_t off = 22 + size_t(f.U16(24)) * 2;
        for (int64_t n = 0; off + 6 <= f.N && n < kMetafileMaxRecords; ++n) {
            const uint64_t rs = uint64_t(f.U32(off)) * 2;
            const uint16_t func = f.U16(off + 4);
            if (rs < 6 || !f.Has(off, size_t(rs)) || func == 0) break;
            if (func == 0x00F7) {
                const Bytes r = f.Sub(off, size_t(rs));
                const uint16_t count = std::min<uint16_t>(r.U16(8), 256);
                for (uint16_t k = 0; k < count && r.Has(10 + size_t(k) * 4, 4); ++k) {
                    const size_t o = 10 + size_t(k) * 4;
                    info.Palette.push_back(uint32_t(r.U8(o)) << 16 | uint32_t(r.U8(o + 1)) << 8 | r.U8(o + 2));
                }
                break;
            }
            off += size_t(rs);
        }
        return true;
    }
    if (f.U32(0) == 1 && f.U32(40) == kEmfSignature) {
        const uint32_t hs = f.U32(4);
        if (hs < 88 || !f.Has(0, hs)) return fail("the metafile is cut short");
        info.Enhanced = true;
        const int64_t fw = int64_t(f.I32(32)) - f.I32(24), fh = int64_t(f.I32(36)) - f.I32(28);
        int64_t w = std::llround(double(fw) * 96 / 2540), h = std::llround(double(fh) * 96 / 2540);
        if (w <= 0 || h <= 0) {
            w = int64_t(f.I32(16)) - f.I32(8) + 1;
            h = int64_t(f.I32(20)) - f.I32(12) + 1;
        }
        if (w <= 0 || h <= 0) return fail("the metafile has no size");
        info.Width = int32_t(std::min<int64_t>(w, 1 << 20));
        info.Height = int32_t(std::min<int64_t>(h, 1 << 20));
        // The palette travels in the end-of-file record.
        const uint32_t entries = f.U32(68);
        if (entries > 0) {
            size_t off = 0;
            for (int64_t n = 0; off + 8 <= f.N && n < kMetafileMaxRecords; ++n) {
                const uint32_t type = f.U32(off), rs = f.U32(off + 4);
                if (rs < 8 || !f.Has(off, rs)) break;
                if (type == 14) {
                    const Bytes r = f.Sub(off, rs);
                    const uint32_t count = std::min<uint32_t>(r.U32(8), 256), at = r.U32(12);
                    for (uint32_t k = 0; k < count && r.Has(at + size_t(k) * 4, 4); ++k) {
                        const size_t o = at + size_t(k) * 4;
                        info.Palette.push_back(uint32_t(r.U8(o)) << 16 | uint32_t(r.U8(o + 1)) << 8 | r.U8(o + 2));
                    }
                    break;
                }
                off += rs;
            }
        }
        return true;
    }
    return fail("the file is no metafile");
}

bool DrawMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target,
                  TMetafileFontMap mapFont) {
    TMetafileInfo info;
    if (!ReadMetafileInfo(data, size, info)) return false;
    if (!(target.width() > 0 && target.height() > 0)) return true;
    Player player(painter, target, info.Enhanced, mapFont);
    const Bytes file{data, size};
    return info.Enhanced ? player.PlayEmf(file) : player.PlayWmf(file);
}
