#include "board/ToolButtons.h"

#include <QCoreApplication> // qAddPostRoutine
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/PageDigits.h"
#include "board/PageNumberType.h"
#include "imaging/DrawRaster.h"
#include "shell/Cursor.h" // AddHalo

namespace {

constexpr int kSheetW = 450, kSheetH = 100;
const TRect kNoRect{-1, -1, -1, -1};

bool Meets(const TRect& a, const TRect& b) {
    return !RectEmpty(RectIntersect(a, b));
}

// ---- the built-in artwork, drawn once into a DrawPixel sheet ----
//
// The icons are flat shapes with black outlines over a white halo, so that each reads on a
// white board and on a black one. They are drawn without antialiasing in colours the sheet's
// two bits per channel hold exactly, so the colour marks stay exact.

// Colours of the artwork (every channel 0, 85, 170 or 255).
const QColor kMarkRed(255, 0, 0);      // takes the pen colour
const QColor kLens(0, 85, 255);        // turns green in edit mode
const QColor kLensLight(85, 85, 255);  // turns light green in edit mode
const QColor kOutline(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kGrey(170, 170, 170);
const QColor kDarkGrey(85, 85, 85);
const QColor kTitle(0, 85, 170);
const QColor kEraserBlue(0, 85, 170);
const QColor kWood(255, 170, 85);
const QColor kCap(255, 170, 170);
const QColor kPageRed(255, 0, 0);
const QColor kPageGreen(0, 170, 0);
const QColor kHandle(170, 85, 0);
constexpr uint8_t kBlueMark = 0xF0; // opaque blue: the centre of the size mark
constexpr uint8_t kBlueSubstitute = 0xE0;

QPainterPath PolyPath(std::initializer_list<QPointF> pts) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(pts)));
    path.closeSubpath();
    return path;
}

void Flat(QPainter& p, const QPainterPath& path, const QColor& fill, double outline = 2) {
    p.fillPath(path, fill);
    if (outline > 0) p.strokePath(path, QPen(kOutline, outline, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

// The centre of the pen's size mark in cells 5 and 14, before the pressed cell's transform.
constexpr QPointF kSizeMarkCentre(35, 35);

// Paints icon `kind` (0 to 8) in a 50 x 50 frame.
void PaintToolIcon(QPainter& p, int kind) {
    switch (kind) {
    case 0: { // the board dialog: a window with a title bar, text lines and a button
        Flat(p, PolyPath({{6, 9}, {44, 9}, {44, 42}, {6, 42}}), kWhite);
        p.fillRect(QRectF(7, 10, 37, 7), kTitle);
        p.fillRect(QRectF(36, 11, 5, 5), kWhite);
        for (int k = 0; k < 3; ++k)
            p.fillRect(QRectF(11, 21 + 5 * k, k == 2 ? 14 : 28, 2), kDarkGrey);
        Flat(p, PolyPath({{29, 33}, {40, 33}, {40, 39}, {29, 39}}), kGrey, 1);
        break;
    }
    case 1: { // a magnifier with a blue lens
        QPainterPath handle;
        handle.moveTo(29, 29);
        handle.lineTo(43, 43);
        p.strokePath(handle, QPen(kOutline, 10, Qt::SolidLine, Qt::RoundCap));
        p.strokePath(handle, QPen(kHandle, 6, Qt::SolidLine, Qt::RoundCap));
        QPainterPath rim;
        rim.addEllipse(QPointF(20, 20), 15, 15);
        p.fillPath(rim, kOutline);
        QPainterPath glass;
        glass.addEllipse(QPointF(20, 20), 12, 12);
        p.fillPath(glass, kLens);
        QPainterPath shine;
        shine.addEllipse(QPointF(15, 15), 4, 4);
        p.fillPath(shine, kLensLight);
        break;
    }
    case 2: // an upward arrow in red (it shows white with a black outline)
        Flat(p, PolyPath({{25, 3}, {43, 22}, {32, 22}, {32, 46}, {18, 46}, {18, 22}, {7, 22}}), kMarkRed, 2.5);
        break;
    case 3: { // an eraser: a blue sleeve and a white rubber block, slanted
        p.save();
        p.translate(25, 26);
        p.rotate(-30);
        Flat(p, PolyPath({{-19, -9}, {19, -9}, {19, 9}, {-19, 9}}), kWhite);
        Flat(p, PolyPath({{-3, -9}, {19, -9}, {19, 9}, {-3, 9}}), kEraserBlue);
        p.restore();
        break;
    }
    case 4: { // a pencil for the drawing pen, and the corner of a figure
        p.setPen(QPen(kOutline, 2));
        p.drawPolyline(QPolygonF({QPointF(4, 44), QPointF(4, 30), QPointF(18, 44)}));
        p.fillRect(QRectF(2, 28, 5, 5), kOutline);
        p.fillRect(QRectF(16, 42, 5, 5), kOutline);
        p.save();
        p.translate(12, 38);
        p.rotate(-45);
        Flat(p, PolyPath({{0, 0}, {10, -6}, {10, 6}}), kWood);
        Flat(p, PolyPath({{0, 0}, {4, -2.5}, {4, 2.5}}), kOutline, 0);
        Flat(p, PolyPath({{10, -6}, {34, -6}, {34, 6}, {10, 6}}), kMarkRed);
        Flat(p, PolyPath({{34, -6}, {40, -6}, {40, 6}, {34, 6}}), kCap);
        p.restore();
        break;
    }
    case 5: { // a marker and its ink blob; the size mark is drawn round the blob's centre
        p.save();
        p.translate(20, 20);
        p.rotate(-135);
        Flat(p, PolyPath({{-2, -3}, {5, -5}, {5, 5}, {-2, 3}}), kOutline, 0);
        Flat(p, PolyPath({{5, -6}, {25, -6}, {25, 6}, {5, 6}}), kMarkRed);
        Flat(p, PolyPath({{19, -6}, {25, -6}, {25, 6}, {19, 6}}), kGrey);
        p.restore();
        QPainterPath blob;
        blob.addEllipse(kSizeMarkCentre, 13, 13);
        Flat(p, blob, kMarkRed);
        break;
    }
    case 6: { // a paint bucket pouring
        QPainterPath handle;
        handle.moveTo(9, 20);
        handle.cubicTo(9, 2, 37, 2, 37, 20);
        p.strokePath(handle, QPen(kOutline, 2.5));
        Flat(p, PolyPath({{38, 20}, {45, 26}, {46, 40}, {42, 40}, {40, 27}}), kMarkRed);
        Flat(p, PolyPath({{7, 20}, {39, 20}, {35, 46}, {11, 46}}), kGrey);
        QPainterPath paint;
        paint.addEllipse(QRectF(7, 15, 32, 10));
        Flat(p, paint, kMarkRed);
        p.fillRect(QRectF(14, 30, 3, 12), kWhite);
        break;
    }
    case 7: // previous page: a red triangle pointing up with a minus
        Flat(p, PolyPath({{25, 4}, {46, 41}, {4, 41}}), kPageRed, 2.5);
        Flat(p, PolyPath({{15, 28}, {35, 28}, {35, 35}, {15, 35}}), kWhite, 1.5);
        break;
    case 8: // next page: a green triangle pointing down with a plus
        Flat(p, PolyPath({{4, 9}, {46, 9}, {25, 46}}), kPageGreen, 2.5);
        Flat(p, PolyPath({{22, 12}, {28, 12}, {28, 18}, {34, 18}, {34, 24}, {28, 24}, {28, 30}, {22, 30}, {22, 24},
                          {16, 24}, {16, 18}, {22, 18}}),
             kWhite, 1.5);
        break;
    default:
        break;
    }
}

// The 50 x 50 picture of a cell: pressed cells are drawn larger and a little lower right.
QImage ToolIconArt(int kind, bool pressed, QPointF* sizeMark) {
    QImage img(kToolIconSize, kToolIconSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QTransform t;
    if (pressed) {
        t.translate(26, 26);
        t.scale(1.1, 1.1);
        t.translate(-25, -25);
    }
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setTransform(t);
        PaintToolIcon(p, kind);
    }
    AddHalo(img, qRgba(255, 255, 255, 170), 2);
    if (sizeMark) *sizeMark = t.map(kSizeMarkCentre);
    return img;
}

// A channel (0 to 255) in two bits, to the nearest level.
uint8_t Level(int v) {
    return uint8_t((std::clamp(v, 0, 255) * 3 + 127) / 255);
}

// A picture as DrawPixels into one 50 x 50 cell of the sheet.
void PutCell(DrawRaster& sheet, int cell, const QImage& img) {
    const int x0 = (cell % 9) * 50, y0 = (cell / 9) * 50;
    for (int y = 0; y < kToolIconSize; ++y)
        for (int x = 0; x < kToolIconSize; ++x) {
            const QRgb c = img.pixel(x, y);
            const uint8_t a = Level(qAlpha(c));
            uint8_t b = a == 0 ? 0 : uint8_t(a << 6 | Level(qBlue(c)) << 4 | Level(qGreen(c)) << 2 | Level(qRed(c)));
            // Opaque blue belongs to the size mark alone.
            if (b == kBlueMark) b = kBlueSubstitute;
            sheet.At(x0 + x, y0 + y) = b;
        }
}

// The cells of the pens by PenTypeIndex: 0 to 9 cells 5 / 14, 10 (drawing pen) 4 / 13, 11
// (bucket) 6 / 15.
int PenCell(int32_t type, bool pressed) {
    int cell = 5;
    if (type == 10) cell = 4;
    if (type == 11) cell = 6;
    return pressed ? cell + 9 : cell;
}

// Normal and pressed cells of the plain buttons.
constexpr int kCells[kToolBtnCount][2] = {
    {0, 9}, {1, 10}, {-1, -1}, {2, 11}, {3, 12}, {5, 14}, {5, 14}, {5, 14}, {5, 14}, {5, 14}, {7, 16}, {-1, -1}, {8, 17},
};

void HalveAlpha(TImg& img) {
    if (img.IsEmpty()) return;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = img.Pixels[i];
        img.Pixels[i] = ((p >> 24) / 2) << 24 | (p & 0xFFFFFF);
    }
}

// Scissors pictures: two 50 x 50 pictures whose top-left colour is the transparent key; the
// pressed one opens the blades wider.
void MakeScissorsPicture(TImg& img, bool pressed) {
    constexpr QRgb kKey = 0xFFFF00FF;
    img = TImg(kToolIconSize, kToolIconSize);
    if (img.IsEmpty()) return;
    QImage art(kToolIconSize, kToolIconSize, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Two crossing blades; each one's ring handle lies on the other side, below the pivot.
        const double open = pressed ? 24 : 16;
        for (int side : {-1, 1}) {
            const QPointF ring(25 - side * 10, 39);
            QPainterPath shank;
            shank.moveTo(25, 29);
            shank.lineTo(ring);
            p.strokePath(shank, QPen(kOutline, 5));
            QPainterPath handle;
            handle.addEllipse(ring, 8, 7);
            handle.addEllipse(ring, 4, 3);
            handle.setFillRule(Qt::OddEvenFill);
            Flat(p, handle, QColor(210, 30, 30));
        }
        for (int side : {-1, 1}) {
            p.save();
            p.translate(25, 29);
            p.rotate(-90 + side * open);
            Flat(p, PolyPath({{-3, -4}, {26, -1}, {26, 2}, {-3, 4}}), QColor(190, 200, 210));
            p.restore();
        }
        p.fillRect(QRectF(24, 28, 3, 3), kOutline);
    }
    AddHalo(art, qRgba(255, 255, 255, 255), 1);
    // The key colour becomes transparent, every other pixel opaque.
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            const QRgb c = art.pixel(x, y);
            img.At(x, y) = qAlpha(c) >= 128 ? (c | 0xFF000000u) : kKey;
        }
    const uint32_t key = img.At(0, 0);
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            uint32_t& p = img.At(x, y);
            p = p == key ? (p & 0xFFFFFF) : (p | 0xFF000000u);
        }
}

} // namespace

namespace {

std::vector<uint8_t> DrawToolIconSheet() {
    DrawRaster sheet(kSheetW, kSheetH);
    for (int cell = 0; cell < 18; ++cell) {
        QPointF mark;
        PutCell(sheet, cell, ToolIconArt(cell % 9, cell >= 9, &mark));
        if (cell % 9 == 5) sheet.At((cell % 9) * 50 + int(mark.x()), (cell / 9) * 50 + int(mark.y())) = kBlueMark;
    }
    sheet.At(kSheetW - 1, kSheetH - 1) = 0; // the last pixel is transparent
    return EncodeDrawDataBytes(sheet.Data(), sheet.Width, sheet.Height);
}

// The built-in artwork, the same for every set of buttons: drawn once.
struct TToolArtwork {
    std::vector<uint8_t> Sheet;    // the icon sheet in stream form
    std::array<TImg, 2> Scissors;  // normal and pressed
};

std::shared_ptr<const TToolArtwork> DrawToolArtwork() {
    auto art = std::make_shared<TToolArtwork>();
    art->Sheet = DrawToolIconSheet();
    MakeScissorsPicture(art->Scissors[0], false);
    MakeScissorsPicture(art->Scissors[1], true);
    return art;
}

std::mutex gArtworkLock;
std::shared_future<std::shared_ptr<const TToolArtwork>> gArtwork;

// The artwork, drawn here if no thread is drawing it.
const TToolArtwork& ToolArtwork() {
    std::shared_future<std::shared_ptr<const TToolArtwork>> art;
    {
        std::lock_guard<std::mutex> lock(gArtworkLock);
        if (!gArtwork.valid()) gArtwork = std::async(std::launch::deferred, DrawToolArtwork).share();
        art = gArtwork;
    }
    return *art.get();
}

} // namespace

void TToolButtons::PrepareArtwork() {
    std::lock_guard<std::mutex> lock(gArtworkLock);
    if (gArtwork.valid()) return;
    gArtwork = std::async(std::launch::async, DrawToolArtwork).share();
    // The thread draws with Qt: it is done before the application object goes.
    qAddPostRoutine([] { ToolArtwork(); });
}

std::vector<uint8_t> BuiltInToolIconSheet() {
    return ToolArtwork().Sheet;
}

TToolButtons::TToolButtons() {
    for (auto& pair : Imgs)
        for (TImg& img : pair)
            img = TImg(kToolIconSize, kToolIconSize);
    for (auto& set : Rects)
        for (TRect& r : set)
            r = kNoRect;
}

void TToolButtons::Reset() {
    const TImg fresh;
    const TRect centred{-kToolIconSize / 2, -kToolIconSize / 2, kToolIconSize / 2, kToolIconSize / 2};
    for (auto& pair : Imgs)
        for (TImg& img : pair) {
            const bool asMade = !img.IsEmpty() && img.Width == kToolIconSize && img.Height == kToolIconSize &&
                                img.Rect == centred && img.SourceRect == centred && !img.SourceFile &&
                                img.Quality == fresh.Quality;
            if (asMade)
                std::memset(img.Pixels, 0, sizeof(uint32_t) * size_t(kToolIconSize) * (kToolIconSize + 2));
            else
                img = TImg(kToolIconSize, kToolIconSize);
        }
    for (auto& set : Rects)
        for (TRect& r : set)
            r = kNoRect;
    for (auto& set : Transforms)
        for (ObjTransform& t : set)
            t = ObjTransform();
    for (int& d : Down)
        d = 0;
    Hidden = true;
}

void TToolButtons::Layout(int32_t W, int32_t H, int32_t n, int32_t s, int curTool, bool zoomed) {
    if (W <= 0 || H <= 0) return;
    // 1. Pressed states.
    for (int& d : Down)
        d = 0;
    if (curTool >= 0 && curTool < kToolBtnCount) Down[curTool] = 1;
    if (zoomed) Down[tbZoom] = 1;
    // 2. Off the view.
    if (n < 0) {
        for (TRect& r : Rects[0])
            r = TRect{-100, -100, -99, -99};
        return;
    }
    // 3. Button height h and bar length q.
    int64_t h, q;
    if (s <= 8) {
        h = 50 - 5 * int64_t(s);
        q = 13 * h;
        if (H < q) {
            q = H;
            h = H / 13;
        }
    } else {
        const int64_t t = 18 - int64_t(s);
        const int64_t a = t * (H / 13) / 10;
        if (a >= 16) {
            h = a;
            q = t * H / 10;
        } else {
            h = H / 13;
            q = H;
        }
    }
    const int64_t w = h > 0 ? int64_t(W) * h / H : 0;
    if (w <= 0 || h <= 0 || h > H || w > W) return;
    // 4. Rectangles of the first set, and of the second set for the two-sided positions.
    const int64_t c = std::max<int64_t>(0, (H - q) / 2);
    const int64_t eRight = std::max<int64_t>(0, W - 13 * w);
    const int64_t eCentre = std::max<int64_t>(0, (W - 13 * w) / 2);
    const bool twoSided = n == 4 || n == 5 || n == 8;
    for (int i = 0; i < kToolBtnCount; ++i) {
        int64_t x = 0, y = 0;
        const int64_t down = H - (13 - i) * q / 13, upper = i * q / 13;
        switch (n) {
        case 0: x = W - w, y = down; break;
        case 1: x = W - w, y = upper; break;
        case 2: x = 0, y = down; break;
        case 3: x = 0, y = upper; break;
        case 4: x = 0, y = down; break;
        case 5: x = 0, y = upper; break;
        case 6: x = W - w, y = upper + c; break;
        case 7: x = 0, y = upper + c; break;
        case 8: x = 0, y = upper + c; break;
        case 9: x = i * w + eRight, y = H - h; break;
        case 10: x = i * w, y = H - h; break;
        case 11: x = i * w + eCentre, y = H - h; break;
        case 12: x = i * w + eRight, y = 0; break;
        case 13: x = i * w, y = 0; break;
        case 14: x = i * w + eCentre, y = 0; break;
        default: x = W - w, y = down; break; // positions past the table: the first one
        }
        // 5. Rectangles and their transforms (the 50 x 50 icon scaled onto the rectangle).
        const double sx = double(w) * 0.02, sy = double(h) * 0.02;
        auto place = [&](int set, int64_t xi) {
            Rects[set][i] = TRect{int32_t(xi), int32_t(y), int32_t(xi + w), int32_t(y + h)};
            ObjTransform& t = Transforms[set][i];
            t.Fwd[0] = sx, t.Fwd[1] = 0, t.Fwd[2] = double(xi);
            t.Fwd[3] = 0, t.Fwd[4] = sy, t.Fwd[5] = double(y);
            t.Inv[0] = 1 / sx, t.Inv[1] = 0, t.Inv[2] = -double(xi) / sx;
            t.Inv[3] = 0, t.Inv[4] = 1 / sy, t.Inv[5] = -double(y) / sy;
        };
        place(0, x);
        if (twoSided)
            place(1, W - w);
        else
            Rects[1][i] = kNoRect;
    }
}

int TToolButtons::ButtonAt(int32_t x, int32_t y) const {
    return Hidden ? -1 : RectAt(x, y);
}

int TToolButtons::RectAt(int32_t x, int32_t y) const {
    for (const auto& set : Rects)
        for (int i = 0; i < kToolBtnCount; ++i) {
            const TRect& r = set[i];
            if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
        }
    return -1;
}

TRect TToolButtons::ButtonRect(int i) const {
    if (i < 0 || i >= kToolBtnCount) return TRect{};
    TRect out{};
    bool any = false;
    for (const auto& set : Rects) {
        const TRect& r = set[i];
        if (RectEmpty(r)) continue;
        if (!any) {
            out = r;
            any = true;
        } else {
            out.Left = std::min(out.Left, r.Left);
            out.Top = std::min(out.Top, r.Top);
            out.Right = std::max(out.Right, r.Right);
            out.Bottom = std::max(out.Bottom, r.Bottom);
        }
    }
    return out;
}

void TToolButtons::DrawInto(TImg& t, const TRect& rect) const {
    if (Hidden || t.IsEmpty()) return;
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < kToolBtnCount; ++i) {
            const TRect& r = Rects[set][i];
            if (RectEmpty(r) || !Meets(r, rect)) continue;
            const TImg& img = Imgs[i][Down[i] ? 1 : 0];
            if (img.IsEmpty()) continue;
            // The icon's pixel (0, 0) lies on the transform's origin, the rectangle's corner.
            img.DrawTransformedTo(t, RectIntersect(RectIntersect(r, rect), t.Rect), Transforms[set][i], 255,
                                  img.Rect.Left, img.Rect.Top);
        }
}

// ---- icons ----

void TToolButtons::IconFromSheet(const uint8_t* sheet, int cell, TImg& img) {
    if (!sheet || img.Width != kToolIconSize || img.Height != kToolIconSize || cell < 0 || cell >= 18) return;
    const int x0 = (cell % 9) * 50, y0 = (cell / 9) * 50;
    for (int y = 0; y < kToolIconSize; ++y) {
        uint32_t* row = img.Row(y);
        const uint8_t* src = sheet + size_t(y0 + y) * kSheetW + size_t(x0);
        for (int x = 0; x < kToolIconSize; ++x) {
            const uint32_t b = src[x];
            const uint32_t a = (b >> 6) * 255 / 3, r = (b & 3) * 255 / 3;
            const uint32_t g = ((b >> 2) & 3) * 255 / 3, bl = ((b >> 4) & 3) * 255 / 3;
            row[x] = a << 24 | r << 16 | g << 8 | bl;
        }
    }
}

void TToolButtons::UpdateIcons(const uint8_t* sheet, const int32_t penType[6], const uint32_t penColor[6],
                               bool editMode, int page, bool animRunning) {
    for (int i = 0; i < kToolBtnCount; ++i) {
        TImg& N = Imgs[i][0];
        TImg& P = Imgs[i][1];
        if (i == tbCutter) {
            N.Fill(0);
            P.Fill(0);
            const TToolArtwork& art = ToolArtwork();
            art.Scissors[0].BlendTo(N, N.Rect, 255);
            art.Scissors[1].BlendTo(P, P.Rect, 255);
            continue;
        }
        if (i == tbPageNo) {
            DrawPageNumberIcon(page, animRunning);
            continue;
        }
        const bool pen = i >= tbPen0 && i <= tbPen4;
        if (i == tbArrow || pen) {
            const int32_t t = pen ? penType[i - tbPen0 + 1] : 0;
            const uint32_t colour = (pen ? penColor[i - tbPen0 + 1] : 0xFFFFFF) & 0xFFFFFF;
            const int cells[2] = {pen ? PenCell(t, false) : 2, pen ? PenCell(t, true) : 11};
            // Contrast colour: each channel of the pen colour set to 255 below 128, else 0.
            uint32_t contrast = 0;
            for (int sh = 0; sh < 24; sh += 8)
                if (((colour >> sh) & 0xFF) < 128) contrast |= 0xFFu << sh;
            for (int k = 0; k < 2; ++k) {
                TImg& img = k == 0 ? N : P;
                img.Fill(0);
                IconFromSheet(sheet, cells[k], img);
                int bx = -1, by = -1;
                for (int y = 0; y < img.Height; ++y)
                    for (int x = 0; x < img.Width; ++x) {
                        uint32_t& p = img.At(x, y);
                        if (p == 0xFF0000FFu) bx = x, by = y;
                        if (p == 0xFF0000FFu || p == 0xFFFF0000u) p = 0xFF000000u | colour;
                    }
                if ((cells[k] == 5 || cells[k] == 14) && bx >= 0) {
                    const int64_t tt = std::clamp<int64_t>(t, -100, 100);
                    const int64_t lower = tt > 6 ? (tt - 2) * (tt - 2) : -1;
                    const int64_t upper = tt * tt;
                    for (int y = 0; y < img.Height; ++y)
                        for (int x = 0; x < img.Width; ++x) {
                            const int64_t d2 = int64_t(x - bx) * (x - bx) + int64_t(y - by) * (y - by);
                            if (d2 >= lower && d2 <= upper) img.At(x, y) = contrast | 0xFF000000u;
                        }
                }
            }
            continue;
        }
        N.Fill(0);
        P.Fill(0);
        IconFromSheet(sheet, kCells[i][0], N);
        IconFromSheet(sheet, kCells[i][1], P);
        if (i == tbZoom && editMode)
            for (TImg* img : {&N, &P})
                for (int y = 0; y < img->Height; ++y)
                    for (int x = 0; x < img->Width; ++x) {
                        uint32_t& p = img->At(x, y);
                        if (p == 0xFF0055FFu) p = 0xFF00FF55u;
                        else if (p == 0xFF5555FFu) p = 0xFF55FF55u;
                    }
    }
    // An idle button shows half transparent.
    for (auto& pair : Imgs)
        HalveAlpha(pair[0]);
}

std::vector<uint8_t> TToolButtons::PageNumberInk(int page) {
    using PageNumberType::kSide;
    std::vector<uint8_t> ink(size_t(kSide) * kSide, 0);
    // A page index is never negative; should one be, the plate shows no number.
    if (page < 0) return ink;
    const TPageDigitFace& face = kPageDigitFaces[PageNumberType::HeightOf(page) == PageNumberType::kLargeHeight ? 0 : 1];
    const std::string digits = std::to_string(page);
    // Centred across by the digits' advances, as text of the whole number is.
    int width = 0;
    for (char c : digits)
        width += face.Digits[c - '0'].Advance;
    int pen = (kSide - width) / 2;
    for (char c : digits) {
        const TPageDigit& d = face.Digits[c - '0'];
        const int stride = (d.Width + 7) / 8;
        for (int r = 0; r < d.Height; ++r) {
            const int y = d.Top + r;
            if (y < 0 || y >= kSide) continue;
            const uint8_t* bits = d.Bits + size_t(r) * size_t(stride);
            for (int col = 0; col < d.Width; ++col) {
                const int x = pen + d.Left + col;
                if (x >= 0 && x < kSide && ((bits[col / 8] >> (col % 8)) & 1)) ink[size_t(y) * kSide + size_t(x)] = 1;
            }
        }
        pen += d.Advance;
    }
    return ink;
}

void TToolButtons::DrawPageNumberIcon(int page, bool animRunning) {
    TImg& N = Imgs[tbPageNo][0];
    TImg& P = Imgs[tbPageNo][1];
    if (N.IsEmpty() || P.IsEmpty()) return;
    const uint32_t colour = animRunning ? 0xFF00C000u : 0xFF000000u;
    using PageNumberType::kSide;
    const std::vector<uint8_t> ink = PageNumberInk(page);
    N.Fill(0);
    for (int y = 0; y < kSide; ++y) {
        const uint8_t* row = ink.data() + size_t(y) * kSide;
        for (int x = 0; x < kSide; ++x) {
            if (!row[x]) continue;
            uint32_t& p = N.At(x / 2, y / 2);
            if (p < 0x0C000000u)
                p += 0x40000000u; // black at alpha 64 per covered sub-pixel
            else
                p = colour;
        }
    }
    // A half-transparent white plate behind the number.
    for (int y = 0; y < 50; ++y)
        for (int x = 2; x < 48; ++x)
            if (N.At(x, y) == 0) N.At(x, y) = 0x80FFFFFFu;
    // The pressed image: the normal one shifted 2 pixels right and 2 down.
    P.Fill(0);
    for (int y = 0; y + 2 < 50; ++y)
        std::memcpy(P.Row(y + 2) + 2, N.Row(y), sizeof(uint32_t) * 48);
}
