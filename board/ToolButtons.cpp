#include "board/ToolButtons.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "imaging/DrawRaster.h"

namespace {

constexpr int kSheetW = 450, kSheetH = 100;
const TRect kNoRect{-1, -1, -1, -1};

bool Meets(const TRect& a, const TRect& b) {
    return !RectEmpty(RectIntersect(a, b));
}

// ---- the built-in artwork, drawn once into a DrawPixel sheet ----

// DrawPixels of the artwork.
constexpr uint8_t kRed = 0xC3;       // takes the pen colour
constexpr uint8_t kBlue = 0xF0;      // centre of the size mark
constexpr uint8_t kBlack = 0xC0;
constexpr uint8_t kWhite = 0xFF;
constexpr uint8_t kGrey = 0xEA;
constexpr uint8_t kDark = 0xD5;
constexpr uint8_t kLens = 0xF4;      // 0xFF0055FF: turns green in edit mode
constexpr uint8_t kLensLight = 0xF5; // 0xFF5555FF
constexpr uint8_t kEraserBlue = 0xE0;
constexpr uint8_t kPageRed = 0xC2;
constexpr uint8_t kPageGreen = 0xC8;

// One 50 x 50 cell of the sheet; points outside the cell are skipped.
struct TCell {
    DrawRaster& Sheet;
    int X0, Y0;
    void Put(int x, int y, uint8_t b) {
        if (x < 0 || y < 0 || x >= kToolIconSize || y >= kToolIconSize) return;
        Sheet.At(X0 + x, Y0 + y) = b;
    }
    void Box(int l, int t, int r, int b, uint8_t c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                Put(x, y, c);
    }
    void Frame(int l, int t, int r, int b, int w, uint8_t c) {
        Box(l, t, r, t + w, c);
        Box(l, b - w, r, b, c);
        Box(l, t, l + w, b, c);
        Box(r - w, t, r, b, c);
    }
    void Disc(double cx, double cy, double rad, uint8_t c) {
        for (int y = 0; y < kToolIconSize; ++y)
            for (int x = 0; x < kToolIconSize; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad) Put(x, y, c);
    }
    void Ring(double cx, double cy, double rin, double rout, uint8_t c) {
        for (int y = 0; y < kToolIconSize; ++y)
            for (int x = 0; x < kToolIconSize; ++x) {
                const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= rout * rout && d >= rin * rin) Put(x, y, c);
            }
    }
    // A thick segment.
    void Line(double x0, double y0, double x1, double y1, double half, uint8_t c) {
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = 0; y < kToolIconSize; ++y)
            for (int x = 0; x < kToolIconSize; ++x) {
                double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double px = x0 + t * dx - x, py = y0 + t * dy - y;
                if (px * px + py * py <= half * half) Put(x, y, c);
            }
    }
    // A triangle pointing up (apex at top) or down, base width w, height h, centred at cx.
    void Triangle(double cx, double top, double w, double h, bool up, uint8_t c) {
        for (int y = 0; y < kToolIconSize; ++y) {
            const double f = (y - top) / h;
            if (f < 0 || f > 1) continue;
            const double half = (up ? f : 1 - f) * w / 2;
            for (int x = 0; x < kToolIconSize; ++x)
                if (std::fabs(x - cx) <= half) Put(x, y, c);
        }
    }
};

// Draws icon `kind` (0 to 8); pressed cells are drawn larger (scale) and shifted.
void DrawIcon(TCell c, int kind, bool pressed) {
    const double s = pressed ? 1.12 : 1.0;
    const double o = pressed ? 1.0 : 0.0;
    auto X = [&](double v) { return 25 + (v - 25) * s + o; };
    switch (kind) {
    case 0: // a dialog window
        c.Box(int(X(8)), int(X(10)), int(X(42)), int(X(40)), kWhite);
        c.Frame(int(X(8)), int(X(10)), int(X(42)), int(X(40)), 2, kDark);
        c.Box(int(X(8)), int(X(10)), int(X(42)), int(X(17)), kLens);
        c.Box(int(X(14)), int(X(23)), int(X(36)), int(X(25)), kGrey);
        c.Box(int(X(14)), int(X(29)), int(X(30)), int(X(31)), kGrey);
        break;
    case 1: // a magnifier with a blue lens
        c.Line(X(30), X(30), X(42), X(42), 3.5 * s, kDark);
        c.Disc(X(21), X(21), 12 * s, kLens);
        c.Disc(X(17), X(17), 4 * s, kLensLight);
        c.Ring(X(21), X(21), 11 * s, 13.5 * s, kDark);
        break;
    case 2: // an upward arrow in red
        if (pressed) {
            c.Line(X(25), X(20), X(25), X(44), 4 * s, kRed);
            c.Triangle(X(25), X(4), 26 * s, 18 * s, true, kRed);
        } else {
            c.Line(25, 20, 25, 44, 4, kRed);
            c.Triangle(25, 5, 26, 18, true, kRed);
        }
        break;
    case 3: // an eraser: a blue and a white block
        c.Box(int(X(8)), int(X(16)), int(X(26)), int(X(36)), kEraserBlue);
        c.Box(int(X(26)), int(X(16)), int(X(42)), int(X(36)), kWhite);
        c.Frame(int(X(8)), int(X(16)), int(X(42)), int(X(36)), 2, kDark);
        break;
    case 4: // a pencil for the drawing pen
        c.Line(X(12), X(38), X(38), X(12), 5 * s, kRed);
        c.Line(X(9), X(41), X(13), X(37), 2 * s, kDark);
        c.Line(X(36), X(14), X(40), X(10), 5 * s, kGrey);
        break;
    case 5: // a pen or marker with its size mark (centre: the blue pixel)
        c.Line(X(8), X(24), X(24), X(8), 4 * s, kRed);
        c.Line(X(5), X(27), X(8), X(24), 2 * s, kDark);
        c.Box(int(X(24)), int(X(24)), int(X(46)), int(X(46)), kGrey);
        c.Frame(int(X(24)), int(X(24)), int(X(46)), int(X(46)), 1, kDark);
        c.Put(int(X(35)), int(X(35)), kBlue);
        break;
    case 6: // a paint bucket pouring
        c.Box(int(X(12)), int(X(18)), int(X(34)), int(X(42)), kGrey);
        c.Frame(int(X(12)), int(X(18)), int(X(34)), int(X(42)), 2, kDark);
        c.Box(int(X(12)), int(X(18)), int(X(34)), int(X(24)), kRed);
        c.Disc(X(40), X(32), 4 * s, kRed);
        break;
    case 7: // previous page: a red triangle pointing up with a minus
        c.Triangle(X(25), X(6), 36 * s, 26 * s, true, kPageRed);
        c.Box(int(X(17)), int(X(40)), int(X(33)), int(X(44)), kBlack);
        break;
    case 8: // next page: a green triangle pointing down with a plus
        c.Triangle(X(25), X(18), 36 * s, 26 * s, false, kPageGreen);
        c.Box(int(X(17)), int(X(8)), int(X(33)), int(X(12)), kBlack);
        c.Box(int(X(23)), int(X(2)), int(X(27)), int(X(18)), kBlack);
        break;
    default:
        break;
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

// Scissors pictures: two 50 x 50 pictures whose top-left colour is the transparent key.
void MakeScissorsPicture(TImg& img, bool pressed) {
    constexpr uint32_t kKey = 0xFFFF00FF;
    img = TImg(kToolIconSize, kToolIconSize);
    if (img.IsEmpty()) return;
    img.Fill(kKey);
    const double tilt = pressed ? 0.25 : 0.0;
    auto put = [&](int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < img.Width && y < img.Height) img.At(x, y) = c;
    };
    auto blade = [&](double x0, double y0, double x1, double y1, double half, uint32_t c) {
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = 0; y < img.Height; ++y)
            for (int x = 1; x < img.Width; ++x) {
                double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0);
                const double px = x0 + t * dx - x, py = y0 + t * dy - y;
                if (px * px + py * py <= half * half) put(x, y, c);
            }
    };
    auto ring = [&](double cx, double cy, double rin, double rout, uint32_t c) {
        for (int y = 0; y < img.Height; ++y)
            for (int x = 1; x < img.Width; ++x) {
                const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= rout * rout && d >= rin * rin) put(x, y, c);
            }
    };
    const double sp = 10 + 6 * tilt * 4;
    blade(25 - sp / 2, 30, 25 + sp, 4, 2.5, 0xFF909090);
    blade(25 + sp / 2, 30, 25 - sp, 4, 2.5, 0xFFB0B0B0);
    ring(16, 38, 4, 7, 0xFFD02020);
    ring(34, 38, 4, 7, 0xFFD02020);
    put(25, 25, 0xFF303030);
    // The key colour becomes transparent, every other pixel opaque.
    const uint32_t key = img.At(0, 0);
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            uint32_t& p = img.At(x, y);
            p = p == key ? (p & 0xFFFFFF) : (p | 0xFF000000u);
        }
}

} // namespace

std::vector<uint8_t> BuiltInToolIconSheet() {
    DrawRaster sheet(kSheetW, kSheetH);
    for (int cell = 0; cell < 18; ++cell)
        DrawIcon(TCell{sheet, (cell % 9) * 50, (cell / 9) * 50}, cell % 9, cell >= 9);
    sheet.At(kSheetW - 1, kSheetH - 1) = 0; // the last pixel is transparent
    return EncodeDrawDataBytes(sheet.Data(), sheet.Width, sheet.Height);
}

TToolButtons::TToolButtons() {
    for (auto& pair : Imgs)
        for (TImg& img : pair)
            img = TImg(kToolIconSize, kToolIconSize);
    MakeScissorsPicture(Pictures[0], false);
    MakeScissorsPicture(Pictures[1], true);
    for (auto& set : Rects)
        for (TRect& r : set)
            r = kNoRect;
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
    if (Hidden) return -1;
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
            Pictures[0].BlendTo(N, N.Rect, 255);
            Pictures[1].BlendTo(P, P.Rect, 255);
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

void TToolButtons::DrawPageNumberIcon(int page, bool animRunning) {
    TImg& N = Imgs[tbPageNo][0];
    TImg& P = Imgs[tbPageNo][1];
    if (N.IsEmpty() || P.IsEmpty()) return;
    const uint32_t colour = animRunning ? 0xFF00C000u : 0xFF000000u;
    // The number in black on red, at twice the icon's size.
    QImage bm(100, 100, QImage::Format_RGB32);
    bm.fill(QColor(255, 0, 0));
    // Text needs the application's fonts; without them the plate shows no number.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPainter p(&bm);
        QFont f = p.font();
        f.setPixelSize(page < 100 ? 90 : 60);
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(QColor(0, 0, 0));
        const QString text = QString::number(page);
        const QFontMetrics fm(f);
        const int x = (100 - fm.horizontalAdvance(text)) / 2;
        const int y = page < 100 ? 5 : 20;
        p.drawText(QRect(x, y, 400, 200), Qt::AlignLeft | Qt::AlignTop, text);
    }
    N.Fill(0);
    for (int y = 0; y < 100; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(bm.constScanLine(y));
        for (int x = 0; x < 100; ++x) {
            if ((row[x] & 0xFFFFFF) != 0) continue;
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
