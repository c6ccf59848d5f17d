#include "shell/Cursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "model/Obj.h"

const char* const kCursorNames[kCursorCount] = {
    "CURPTON",  "CURPTOFF", "CURDROFF",  "CURDRON",    "CURGROFF", "CURGRON",   "CURDEF",
    "CURPUTON", "CURPUTOFF", "CURPN",    "CURCPN",     "CURMPN",   "CURER",     "CURLINE",
    "CURERLIN", "CURDPN",   "CURCONNECT", "CURCAPPN",  "CURSIZEH", "CURSIZEV",  "CURSIZERT",
    "CURSIZELT", "CURSIZEC", "CURPT",    "CURCPT",     "CURMPT",   "CURERPT",   "CURCAPPT",
    "CURSPD",   "CURZOOM",  "CURMARKER", "CURCUT",     "CURQVERA",
};

void AddHalo(QImage& image, QRgb colour, int radius) {
    if (image.isNull() || radius <= 0) return;
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // The solid pixels of the picture as it was, read before any halo pixel is set.
    std::vector<uint8_t> solid(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            solid[size_t(y) * size_t(w) + size_t(x)] = qAlpha(row[x]) >= 128;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (solid[size_t(y) * size_t(w) + size_t(x)]) continue;
            bool near = false;
            for (int dy = -radius; dy <= radius && !near; ++dy) {
                const int py = y + dy;
                if (py < 0 || py >= h) continue;
                for (int dx = -radius; dx <= radius && !near; ++dx) {
                    const int px = x + dx;
                    if (dx * dx + dy * dy > radius * radius + radius) continue;
                    if (px >= 0 && px < w && solid[size_t(py) * size_t(w) + size_t(px)]) near = true;
                }
            }
            if (near) row[x] = colour;
        }
    }
}

namespace {

// ---- drawing vocabulary of the cursors and icons ----

const QColor kInk(0, 0, 0);
const QColor kPaper(255, 255, 255);

// A shape in the cursor style: filled, outlined in black.
void Shape(QPainter& p, const QPainterPath& path, const QColor& fill, double outline = 1.3) {
    p.fillPath(path, fill);
    p.strokePath(path, QPen(kInk, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QPainterPath Polygon(std::initializer_list<QPointF> pts) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(pts)));
    path.closeSubpath();
    return path;
}

// The pointer arrow with its tip at (x, y).
void Arrow(QPainter& p, double x, double y, const QColor& fill) {
    QPainterPath a = Polygon({{0, 0}, {0, 17}, {4, 13.5}, {7, 20}, {10, 18.5}, {7.2, 12.3}, {12, 12.3}});
    Shape(p, a.translated(x, y), fill);
}

// A pencil lying from its tip (x, y) up to the right at 45 degrees, length len.
void Pencil(QPainter& p, double x, double y, double len, const QColor& body) {
    p.save();
    p.translate(x, y);
    p.rotate(-45);
    // Along +x from the tip: graphite, the sharpened wood, the body, the end cap.
    Shape(p, Polygon({{0, 0}, {7, -3.2}, {7, 3.2}}), QColor(255, 220, 160));
    Shape(p, Polygon({{0, 0}, {2.8, -1.3}, {2.8, 1.3}}), kInk, 1.0);
    QPainterPath b;
    b.addRect(QRectF(7, -3.2, len - 11, 6.4));
    Shape(p, b, body);
    QPainterPath cap;
    cap.addRect(QRectF(len - 4, -3.2, 4, 6.4));
    Shape(p, cap, QColor(235, 130, 150));
    p.restore();
}

// A marker with a wide slanted nib at (x, y), lying up to the right.
void Marker(QPainter& p, double x, double y, double len, const QColor& body) {
    p.save();
    p.translate(x, y);
    p.rotate(-45);
    Shape(p, Polygon({{0, -1.5}, {5, -3.5}, {5, 3.5}, {0, 2.5}}), QColor(40, 40, 40));
    QPainterPath b;
    b.addRoundedRect(QRectF(5, -4.5, len - 5, 9), 2, 2);
    Shape(p, b, body);
    QPainterPath band;
    band.addRect(QRectF(len - 7, -4.5, 2.5, 9));
    p.fillPath(band, kInk);
    p.restore();
}

// An eraser block centred at (cx, cy), turned by deg: blue sleeve and white rubber.
void Eraser(QPainter& p, double cx, double cy, double w, double h, double deg) {
    p.save();
    p.translate(cx, cy);
    p.rotate(deg);
    QPainterPath rubber;
    rubber.addRoundedRect(QRectF(-w / 2, -h / 2, w, h), 2, 2);
    Shape(p, rubber, kPaper);
    QPainterPath sleeve;
    sleeve.addRect(QRectF(-w / 2 + w * 0.4, -h / 2, w * 0.6, h));
    Shape(p, sleeve, QColor(40, 90, 200));
    p.restore();
}

// A paint bucket whose drip ends at (x, y); the pail sits up to the right of it.
void Bucket(QPainter& p, double x, double y, double s, const QColor& paint) {
    p.save();
    p.translate(x, y);
    p.scale(s, s);
    // Drip from the lip down to the hot spot.
    QPainterPath drip;
    drip.moveTo(6, -14);
    drip.cubicTo(2, -10, -1, -4, 0, 0);
    drip.cubicTo(2, -2, 5, -8, 10, -12);
    drip.closeSubpath();
    Shape(p, drip, paint, 1.1);
    p.translate(16, -16);
    p.rotate(-30);
    Shape(p, Polygon({{-8, -8}, {8, -8}, {6, 9}, {-6, 9}}), QColor(190, 190, 200));
    QPainterPath top;
    top.addEllipse(QRectF(-8, -10.5, 16, 5));
    Shape(p, top, paint);
    QPainterPath handle;
    handle.moveTo(-8, -8);
    handle.cubicTo(-8, -20, 8, -20, 8, -8);
    p.strokePath(handle, QPen(kInk, 1.4));
    p.restore();
}

// A magnifier whose lens is centred at (cx, cy) with radius r.
void Magnifier(QPainter& p, double cx, double cy, double r, const QColor& lens) {
    const double d = r * 0.7071;
    QPainterPath handle;
    handle.moveTo(cx + d, cy + d);
    handle.lineTo(cx + d + r * 1.1, cy + d + r * 1.1);
    p.strokePath(handle, QPen(kInk, r * 0.55 + 1.6, Qt::SolidLine, Qt::RoundCap));
    p.strokePath(handle, QPen(QColor(120, 80, 40), r * 0.55, Qt::SolidLine, Qt::RoundCap));
    QPainterPath glass;
    glass.addEllipse(QPointF(cx, cy), r, r);
    Shape(p, glass, lens, 2.0);
    QPainterPath shine;
    shine.addEllipse(QPointF(cx - r * 0.35, cy - r * 0.35), r * 0.25, r * 0.25);
    p.fillPath(shine, kPaper);
}

// Scissors with the blade tips at (x, y), opening up to the right.
void Scissors(QPainter& p, double x, double y, double s) {
    p.save();
    p.translate(x, y);
    p.scale(s, s);
    for (double a : {-12.0, 12.0}) {
        p.save();
        p.rotate(45 + a);
        Shape(p, Polygon({{0, 0}, {14, -2.2}, {16, 0}, {14, 2.2}}), QColor(200, 200, 210));
        QPainterPath ring;
        ring.addEllipse(QPointF(21, 0), 4.6, 3.6);
        ring.addEllipse(QPointF(21, 0), 2.2, 1.4);
        ring.setFillRule(Qt::OddEvenFill);
        Shape(p, ring, QColor(210, 40, 40));
        p.restore();
    }
    QPainterPath pivot;
    pivot.addEllipse(QPointF(11, 11), 1.2, 1.2);
    p.fillPath(pivot, kInk);
    p.restore();
}

// A double-headed arrow through (16, 16) at deg (0: horizontal).
void SizeArrow(QPainter& p, double deg, const QColor& fill) {
    p.save();
    p.translate(16, 16);
    p.rotate(-deg);
    Shape(p, Polygon({{-13, 0}, {-7, -6}, {-7, -2}, {7, -2}, {7, -6}, {13, 0}, {7, 6}, {7, 2}, {-7, 2}, {-7, 6}}),
          fill);
    p.restore();
}

// Four arrows from the centre: filled (fill set) or drawn as thin lines.
void MoveArrows(QPainter& p, const QColor& fill, bool box) {
    QPainterPath c;
    for (int k = 0; k < 4; ++k) {
        QTransform t;
        t.translate(16, 16);
        t.rotate(90 * k);
        c.addPolygon(t.map(QPolygonF({{-2, 0}, {-2, -8}, {-5.5, -8}, {0, -14}, {5.5, -8}, {2, -8}, {2, 0}})));
        c.closeSubpath();
    }
    c = c.simplified();
    Shape(p, c, fill);
    if (box) {
        QPainterPath b;
        b.addRect(QRectF(12.5, 12.5, 7, 7));
        Shape(p, b, kPaper);
    }
}

// A hand with the pointing finger's tip at (x, y).
void Hand(QPainter& p, double x, double y) {
    QPainterPath h;
    h.addRoundedRect(QRectF(x - 2.5, y, 5, 14), 2.5, 2.5);
    h.addRoundedRect(QRectF(x + 2, y + 8, 4.5, 9), 2.2, 2.2);
    h.addRoundedRect(QRectF(x + 6, y + 9, 4.5, 8), 2.2, 2.2);
    h.addRoundedRect(QRectF(x + 10, y + 10.5, 4, 7), 2, 2);
    h.addRoundedRect(QRectF(x - 7, y + 11, 7, 4), 2, 2);
    h.addRoundedRect(QRectF(x - 4.5, y + 12, 18.5, 13), 4, 4);
    Shape(p, h.simplified(), kPaper);
}

// A dropper with its tip at (x, y), lying up to the right.
void Dropper(QPainter& p, double x, double y) {
    p.save();
    p.translate(x, y);
    p.rotate(-45);
    Shape(p, Polygon({{0, 0}, {4, -1.6}, {16, -2.6}, {16, 2.6}, {4, 1.6}}), QColor(200, 230, 255));
    QPainterPath bulb;
    bulb.addRoundedRect(QRectF(16, -4.5, 12, 9), 4, 4);
    Shape(p, bulb, QColor(60, 60, 60));
    p.restore();
}

// Two linked rings (a connection).
void Link(QPainter& p) {
    for (QPointF c : {QPointF(11, 16), QPointF(21, 16)}) {
        QPainterPath ring;
        ring.addEllipse(c, 8, 5.5);
        ring.addEllipse(c, 5, 2.6);
        ring.setFillRule(Qt::OddEvenFill);
        Shape(p, ring, QColor(60, 150, 60), 1.1);
    }
}

// The badge in the lower right of a cursor: a white disc with a small sign.
enum TBadge { bdNone, bdGripOff, bdGripOn, bdPlusOff, bdPlusOn, bdColour, bdDots, bdLine, bdDash, bdCapture, bdErase };
void Badge(QPainter& p, TBadge b) {
    if (b == bdNone) return;
    const QPointF c(25, 25);
    QPainterPath disc;
    disc.addEllipse(c, 6.5, 6.5);
    const bool on = b == bdGripOn || b == bdPlusOn;
    Shape(p, disc, on ? QColor(40, 160, 60) : kPaper);
    const QColor sign = on ? kPaper : kInk;
    QPen pen(sign, 1.6, Qt::SolidLine, Qt::RoundCap);
    switch (b) {
    case bdGripOff:
    case bdGripOn:
        for (double dx : {-2.5, 0.0, 2.5}) {
            QPainterPath dot;
            dot.addEllipse(c + QPointF(dx, 0), 1, 1);
            p.fillPath(dot, sign);
        }
        break;
    case bdPlusOff:
    case bdPlusOn:
        p.setPen(pen);
        p.drawLine(c + QPointF(-3.5, 0), c + QPointF(3.5, 0));
        p.drawLine(c + QPointF(0, -3.5), c + QPointF(0, 3.5));
        break;
    case bdColour: {
        const QColor cs[3] = {QColor(230, 40, 40), QColor(40, 170, 60), QColor(40, 80, 230)};
        for (int k = 0; k < 3; ++k) {
            QPainterPath pie;
            pie.moveTo(c);
            pie.arcTo(QRectF(c.x() - 5, c.y() - 5, 10, 10), 90 + 120 * k, 120);
            pie.closeSubpath();
            p.fillPath(pie, cs[k]);
        }
        break;
    }
    case bdDots:
        for (int k = 0; k < 3; ++k) {
            QPainterPath dot;
            dot.addEllipse(c + QPointF(-3 + 3 * k, 3 - 3 * k), 1.1, 1.1);
            p.fillPath(dot, kInk);
        }
        break;
    case bdLine:
        p.setPen(pen);
        p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
        break;
    case bdDash:
        p.setPen(QPen(kInk, 1.6, Qt::DotLine, Qt::FlatCap));
        p.drawLine(c + QPointF(-4, 0), c + QPointF(4, 0));
        break;
    case bdCapture:
        p.setPen(pen);
        p.drawPolyline(QPolygonF({c + QPointF(-3.5, -1), c + QPointF(-3.5, -3.5), c + QPointF(-1, -3.5)}));
        p.drawPolyline(QPolygonF({c + QPointF(3.5, 1), c + QPointF(3.5, 3.5), c + QPointF(1, 3.5)}));
        break;
    case bdErase:
        p.setPen(QPen(QColor(220, 30, 30), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
        break;
    default:
        break;
    }
}

QImage NewCanvas(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

TCursorArt DrawCursorArt(int index) {
    TCursorArt art;
    if (index < 0 || index >= kCursorCount) return art;
    QImage img = NewCanvas(32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor pencil(250, 200, 40);
    QPoint hot(16, 16);
    TBadge badge = bdNone;
    switch (index + curPtOn) {
    case curPtOn: Hand(p, 9, 2), hot = {9, 2}; break;
    case curPtOff: Arrow(p, 2, 2, kPaper), hot = {2, 2}; break;
    case curDrOff: MoveArrows(p, kPaper, false); break;
    case curDrOn: MoveArrows(p, QColor(40, 40, 40), false); break;
    case curGrOff: Arrow(p, 2, 2, kPaper), hot = {2, 2}, badge = bdGripOff; break;
    case curGrOn: Arrow(p, 2, 2, kPaper), hot = {2, 2}, badge = bdGripOn; break;
    case curDef: Arrow(p, 2, 2, kInk), hot = {2, 2}; break;
    case curPutOn: Arrow(p, 2, 2, kPaper), hot = {2, 2}, badge = bdPlusOn; break;
    case curPutOff: Arrow(p, 2, 2, kPaper), hot = {2, 2}, badge = bdPlusOff; break;
    case curPn: Pencil(p, 3, 28, 30, pencil), hot = {3, 28}; break;
    case curCPn: Pencil(p, 3, 28, 24, pencil), hot = {3, 28}, badge = bdColour; break;
    case curMPn: Pencil(p, 3, 28, 24, pencil), hot = {3, 28}, badge = bdDots; break;
    case curEr: Eraser(p, 12, 20, 20, 10, -35), hot = {5, 26}; break;
    case curLine: Pencil(p, 3, 28, 24, pencil), hot = {3, 28}, badge = bdLine; break;
    case curErLin: Eraser(p, 12, 20, 18, 9, -35), hot = {5, 26}, badge = bdLine; break;
    case curDPn: Pencil(p, 3, 28, 24, pencil), hot = {3, 28}, badge = bdDash; break;
    case curConnect: Link(p); break;
    case curCapPn: Pencil(p, 3, 28, 24, pencil), hot = {3, 28}, badge = bdCapture; break;
    case curSizeH: SizeArrow(p, 0, kPaper); break;
    case curSizeV: SizeArrow(p, 90, kPaper); break;
    case curSizeRt: SizeArrow(p, 45, kPaper); break;
    case curSizeLt: SizeArrow(p, -45, kPaper); break;
    case curSizeC: MoveArrows(p, kPaper, true); break;
    case curPt: Bucket(p, 3, 29, 1.0, QColor(230, 40, 40)), hot = {3, 29}; break;
    case curCPt: Bucket(p, 3, 29, 0.9, QColor(230, 40, 40)), hot = {3, 29}, badge = bdColour; break;
    case curMPt: Bucket(p, 3, 29, 0.9, QColor(230, 40, 40)), hot = {3, 29}, badge = bdDots; break;
    case curErPt: Bucket(p, 3, 29, 0.9, QColor(230, 40, 40)), hot = {3, 29}, badge = bdErase; break;
    case curCapPt: Bucket(p, 3, 29, 0.9, QColor(230, 40, 40)), hot = {3, 29}, badge = bdCapture; break;
    case curSpd: Dropper(p, 3, 28), hot = {3, 28}; break;
    case curZoom: Magnifier(p, 12, 12, 8.5, QColor(120, 190, 255)), hot = {12, 12}; break;
    case curMarker: Marker(p, 3, 28, 30, QColor(40, 110, 230)), hot = {3, 28}; break;
    case curCut: Scissors(p, 3, 3, 1.1), hot = {3, 3}; break;
    case curQvEra: {
        Eraser(p, 16, 16, 24, 13, -30);
        QPainterPath dot;
        dot.addEllipse(QPointF(16, 16), 2.2, 2.2);
        Shape(p, dot, QColor(230, 40, 40), 1.0);
        break;
    }
    default: break;
    }
    Badge(p, badge);
    p.end();
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    AddHalo(out, qRgba(255, 255, 255, 255), 1);
    art.Image = out;
    art.HotSpot = hot;
    return art;
}

namespace {

// The tile every kind icon sits on: light, with a grey rim and clear corners.
void Tile(QPainter& p) {
    QPainterPath t;
    t.addRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.fillPath(t, QColor(248, 248, 244));
    p.strokePath(t, QPen(QColor(120, 120, 120), 1.2));
}

// The light grey that the sound and MIDI part icons recolour to show that the part plays its pages
// (drawn without smoothing, so that its pixels keep exactly this colour).
const QColor kMarkGrey(0xC6, 0xC6, 0xC6);

void Speaker(QPainter& p, bool playing) {
    Shape(p, Polygon({{5, 12}, {10, 12}, {16, 6}, {16, 26}, {10, 20}, {5, 20}}), QColor(70, 70, 80));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (double r : {5.0, 9.0}) {
        // The inner wave is green on the playing page; the outer one always carries the mark grey.
        const QColor wave = playing && r < 6 ? QColor(30, 150, 60) : kMarkGrey;
        QPainterPath arc;
        arc.arcMoveTo(QRectF(16 - r, 16 - r, 2 * r, 2 * r), -45);
        arc.arcTo(QRectF(16 - r, 16 - r, 2 * r, 2 * r), -45, 90);
        p.strokePath(arc, QPen(wave, 2, Qt::SolidLine, Qt::FlatCap));
    }
    p.restore();
}

void Notes(QPainter& p, bool playing) {
    const QColor c = playing ? QColor(40, 80, 200) : QColor(130, 130, 130);
    for (QPointF h : {QPointF(10, 23), QPointF(21, 21)}) {
        QPainterPath head;
        head.addEllipse(h, 3.6, 2.7);
        p.fillPath(head, c);
        p.fillRect(QRectF(h.x() + 2.4, h.y() - 14, 1.6, 14), c);
    }
    p.fillPath(Polygon({{12.4, 9}, {23.4, 7}, {23.4, 10.5}, {12.4, 12.5}}), c);
    // A light-grey staff line under the notes carries the mark grey on both pages.
    p.fillRect(QRect(4, 27, 24, 2), kMarkGrey);
}

// Blend modes of the paint part shown as a swatch pattern.
void Swatch(QPainter& p, int mode) {
    const QRectF r(17, 17, 12, 12);
    p.fillRect(r, kPaper);
    const QColor c(230, 40, 40);
    switch (mode) {
    case 0: p.fillRect(r, c); break;
    case 1: p.fillRect(r, QColor(230, 40, 40, 110)); break;
    case 2:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if ((x + y) % 2 == 0) p.fillRect(QRectF(r.x() + 3 * x, r.y() + 3 * y, 3, 3), c);
        break;
    case 3:
        for (int k = 0; k < 4; ++k) p.fillRect(QRectF(r.x(), r.y() + 3 * k, 12, 1.5), c);
        break;
    case 4:
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                QPainterPath d;
                d.addEllipse(QPointF(r.x() + 2 + 4 * x, r.y() + 2 + 4 * y), 1.3, 1.3);
                p.fillPath(d, c);
            }
        break;
    default: p.setPen(QPen(c, 2)), p.setBrush(Qt::NoBrush), p.drawRect(r.adjusted(1, 1, -1, -1)); break;
    }
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// The recording part: a tape with two reels and the state's sign.
void Tape(QPainter& p, int state) {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 6, 24, 20), 3, 3);
    Shape(p, body, QColor(60, 60, 70));
    for (double x : {11.0, 21.0}) {
        QPainterPath reel;
        reel.addEllipse(QPointF(x, 12.5), 3.5, 3.5);
        p.fillPath(reel, kPaper);
    }
    p.fillRect(QRectF(7, 18, 18, 7), kPaper);
    const QPointF c(16, 21.5);
    switch (state) {
    case 0: p.fillRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5), kInk); break; // stopped
    case 1: { // recording
        QPainterPath d;
        d.addEllipse(c, 2.8, 2.8);
        p.fillPath(d, QColor(220, 30, 30));
        break;
    }
    case 2: p.fillPath(Polygon({{14, 19}, {19, 21.5}, {14, 24}}), QColor(20, 140, 40)); break; // playing
    case 3: // paused
        p.fillRect(QRectF(13.5, 19, 2, 5), kInk);
        p.fillRect(QRectF(16.5, 19, 2, 5), kInk);
        break;
    case 4: // fast
        p.fillPath(Polygon({{11.5, 19}, {15.5, 21.5}, {11.5, 24}}), QColor(20, 140, 40));
        p.fillPath(Polygon({{16, 19}, {20, 21.5}, {16, 24}}), QColor(20, 140, 40));
        break;
    default: // waiting
        p.fillPath(Polygon({{13, 19}, {17, 21.5}, {13, 24}}), QColor(200, 140, 20));
        p.fillRect(QRectF(17.5, 19, 1.8, 5), QColor(200, 140, 20));
        break;
    }
}

// The connection part: a board with a plug and its link lamp.
void Plug(QPainter& p, int state) {
    QPainterPath board;
    board.addRoundedRect(QRectF(4, 8, 17, 16), 2, 2);
    Shape(p, board, QColor(40, 120, 70));
    for (int k = 0; k < 3; ++k) p.fillRect(QRectF(7, 12 + 4 * k, 8, 1.5), QColor(230, 200, 80));
    QPainterPath cable;
    cable.moveTo(21, 16);
    cable.cubicTo(25, 16, 24, 24, 28, 24);
    p.strokePath(cable, QPen(kInk, 2));
    const QColor lamps[5] = {QColor(150, 150, 150), QColor(30, 200, 60), QColor(240, 200, 30), QColor(230, 40, 40),
                             QColor(40, 110, 240)};
    QPainterPath lamp;
    lamp.addEllipse(QPointF(24, 9), 3.5, 3.5);
    Shape(p, lamp, lamps[std::clamp(state, 0, 4)], 1.0);
}

void Launcher(QPainter& p) {
    QPainterPath win;
    win.addRect(QRectF(5, 8, 18, 17));
    Shape(p, win, kPaper);
    p.fillRect(QRectF(5, 8, 18, 4), QColor(40, 90, 200));
    p.setPen(QPen(kInk, 1.2));
    p.drawRect(QRectF(5, 8, 18, 17));
    QPainterPath arrow;
    arrow.moveTo(14, 20);
    arrow.lineTo(26, 8);
    p.strokePath(arrow, QPen(QColor(220, 60, 20), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.fillPath(Polygon({{27.5, 6.5}, {27.5, 13.5}, {20.5, 6.5}}), QColor(220, 60, 20));
}

// A pen part of type n: pens draw thin black lines, markers wide yellow bands.
void PenSample(QPainter& p, int n) {
    const bool marker = n >= 5;
    const double width = marker ? 4.0 + 1.5 * (n - 5) : 1.0 + 0.9 * n;
    QPainterPath wave;
    wave.moveTo(5, 24);
    wave.cubicTo(10, 17, 16, 30, 27, 22);
    p.strokePath(wave, QPen(marker ? QColor(250, 220, 40, 200) : kInk, width, Qt::SolidLine, Qt::RoundCap));
    if (marker)
        Marker(p, 14, 16, 18, QColor(250, 210, 40));
    else
        Pencil(p, 14, 16, 18, QColor(250, 200, 40));
}

} // namespace

QImage DrawKindIcon(int n) {
    if (n < 0 || n >= kKindIconCount) return {};
    QImage img = NewCanvas(kKindIconSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Tile(p);
    if (n <= 8)
        PenSample(p, n);
    else if (n <= 10)
        Speaker(p, n == 10);
    else if (n <= 12)
        Notes(p, n == 12);
    else if (n <= 18) {
        Bucket(p, 4, 24, 0.8, QColor(230, 40, 40));
        Swatch(p, n - 13);
    } else if (n <= 24)
        Tape(p, n - 19);
    else if (n <= 29)
        Plug(p, n - 25);
    else
        Launcher(p);
    p.end();
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    // Clear corners keep a white colour, so that an opaque copy shows a white corner.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(out.pixel(x, y)) == 0) out.setPixel(x, y, qRgba(255, 255, 255, 0));
    return out;
}

// ---- the module ----

TCursorDM::TCursorDM(TCursorLoader loader) {
    for (int i = 0; i < kCursorCount; ++i)
        CursorNo[size_t(i)] = int16_t(FirstCursorNo + i);
    // A loader of the caller's is asked for every cursor at once; the built-in pictures are
    // drawn when a cursor is first asked for (most sessions use a few of them).
    if (loader)
        for (int i = 0; i < kCursorCount; ++i)
            LoadCursor(i, loader);
    SizingCursors = {curSizeH, curSizeRt, curSizeV, curSizeLt, kCursorSizeAll};
    // The kind icons are drawn when one is first copied (a new board shows none).
}

// Cursor 1000 + index from the loader; a cursor that fails to load shows the default pointer,
// so that its number stays usable.
void TCursorDM::LoadCursor(int index, const TCursorLoader& loader) const {
    TCursorArt art;
    const int no = FirstCursorNo + index;
    const bool ok = loader(index, kCursorNames[index], art) && !art.Image.isNull();
    OwnCursor[no] = ok;
    // Screen cursors need the application object; without one (tools that only want the
    // icons) the numbers stay, and every cursor is the default pointer.
    if (ok && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        ScreenCursors[no] = QCursor(QPixmap::fromImage(art.Image), art.HotSpot.x(), art.HotSpot.y());
}

void TCursorDM::EnsureCursor(int no) const {
    if (no < FirstCursorNo || no >= FirstCursorNo + kCursorCount || OwnCursor.count(no)) return;
    LoadCursor(no - FirstCursorNo, [](int index, const char*, TCursorArt& art) {
        art = DrawCursorArt(index);
        return !art.Image.isNull();
    });
}

TCursorDM::~TCursorDM() {
    DataModuleDestroy();
}

void TCursorDM::EnsureKindIcons() const {
    if (KindIconsReady) return;
    KindIconsReady = true;
    for (int n = 0; n < kKindIconCount; ++n)
        if (ShareIconImageList[size_t(n)].isNull()) ShareIconImageList[size_t(n)] = DrawKindIcon(n);
    BuildKindIconBitmaps();
}

void TCursorDM::DataModuleCreate() {
    KindIconsReady = false;
    EnsureKindIcons();
}

void TCursorDM::BuildKindIconBitmaps() const {
    for (int n = 0; n < kKindIconCount; ++n) {
        const QImage& src = ShareIconImageList[size_t(n)];
        TImg& bm = KindIconBitmaps[size_t(n)];
        bm = TImg(kKindIconSize, kKindIconSize);
        if (bm.IsEmpty()) continue;
        bm.Fill(0);
        if (src.isNull()) continue;
        const QImage argb = src.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < kKindIconSize && y < argb.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < kKindIconSize && x < argb.width(); ++x)
                bm.At(x, y) = row[x];
        }
    }
}

void TCursorDM::DataModuleDestroy() {
    for (TImg& bm : KindIconBitmaps)
        bm.Clear();
    KindIconsReady = true; // freed on purpose: not drawn again until DataModuleCreate
}

QCursor TCursorDM::Cursor(int no) const {
    if (no == kCursorSizeAll) return QCursor(Qt::SizeAllCursor);
    EnsureCursor(no);
    const auto it = ScreenCursors.find(no);
    return it != ScreenCursors.end() ? it->second : QCursor(Qt::ArrowCursor);
}

bool TCursorDM::HasOwnCursor(int no) const {
    EnsureCursor(no);
    const auto it = OwnCursor.find(no);
    return it != OwnCursor.end() && it->second;
}

void TCursorDM::ApplyCursor(QWidget* widget, int no) const {
    if (!widget) return;
    const QCursor c = Cursor(no);
    const QCursor now = widget->cursor();
    const bool same = now.shape() == c.shape() &&
                      (c.shape() != Qt::BitmapCursor || now.pixmap().cacheKey() == c.pixmap().cacheKey());
    if (!same) widget->setCursor(c);
}

void TCursorDM::CopyIcon(int n, TImg* dest) const {
    if (!dest || n < 0 || n >= kKindIconCount || dest->Width < kKindIconSize || dest->Height < kKindIconSize) return;
    EnsureKindIcons();
    const TImg& bm = KindIconBitmaps[size_t(n)];
    if (bm.IsEmpty()) return;
    for (int y = 0; y < kKindIconSize; ++y) {
        const uint32_t* src = bm.Row(y);
        uint32_t* dst = dest->Row(y);
        for (int x = 0; x < kKindIconSize; ++x)
            dst[x] = src[x] | 0xFF000000u;
    }
}

void TCursorDM::CopyIcon2x(int n, TImg* dest) const {
    constexpr int k2 = kKindIconSize * 2;
    if (!dest || n < 0 || n >= kKindIconCount || dest->Width < k2 || dest->Height < k2) return;
    EnsureKindIcons();
    const TImg& bm = KindIconBitmaps[size_t(n)];
    if (bm.IsEmpty()) return;
    for (int y = 0; y < k2; ++y) {
        const uint32_t* src = bm.Row(y / 2);
        uint32_t* dst = dest->Row(y);
        for (int x = 0; x < k2; ++x)
            dst[x] = src[x / 2] | 0xFF000000u;
    }
}

int TCursorDM::GripCursor(TObj* part, TObj* viewRoot, uint8_t gripCode, int angleOffset) const {
    if (!part) return kCursorDefault;
    double xs[4], ys[4];
    TObj::GetCorners(part, viewRoot, xs, ys);
    // The first edge's direction with the y axis turned upwards, in 45-degree steps (+8 keeps
    // it positive), plus the caller's offset.
    const double angle = std::atan2(-(ys[1] - ys[0]), xs[1] - xs[0]);
    const double steps = std::floor(angle * 4 / std::numbers::pi + 8.5);
    if (!std::isfinite(steps)) return kCursorDefault;
    const int64_t h = int64_t(steps) + angleOffset;
    // A part mirrored on one axis swaps the two diagonals.
    int m = 2;
    if (part != viewRoot) {
        const bool xGrows = xs[1] > xs[0];
        const bool yGrows = ys[3] > ys[0];
        m = xGrows != yGrows ? 0 : 2;
    }
    auto sizing = [&](int64_t k) { return SizingCursors[size_t(((k % 4) + 4) % 4)]; };
    switch (gripCode) {
    case 1:
    case 11: return curDrOff;
    case 3:
    case 6: return sizing(h);
    case 8:
    case 9: return sizing(h + 2);
    case 2:
    case 7: return sizing(m + h + 1);
    case 4:
    case 5: return sizing(m + h + 3);
    default: return kCursorDefault;
    }
}

// ---- the program's instance ----

namespace {
std::unique_ptr<TCursorDM> gCursorDM;
}

TCursorDM* CursorDM() {
    return gCursorDM.get();
}

TCursorDM* CreateCursorDM() {
    if (!gCursorDM) gCursorDM = std::make_unique<TCursorDM>();
    return gCursorDM.get();
}

void DestroyCursorDM() {
    gCursorDM.reset();
}
