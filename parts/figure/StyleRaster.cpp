/*
 * Does the pixel work that pens and paints share: drawing a part's children into an image,
 * recolouring the result and assembling icons. An icon starts as NewIcon, receives a preview made
 * at IconPreviewScale, then a ToolPicture through StampToolPicture, and goes out through
 * DrawIconInto. The tool pictures are computed, with reserved colours for background and ink that
 * stamping skips or replaces. DrawOwnChildren is the step that changes the part itself, and it
 * puts back what it changed.
 */
#include "parts/figure/StyleRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"

namespace {

// Puts a pen or paint part's kind, place, angle and opacity back when it goes out of scope.
struct TStyleStandIn {
    TObj* Part;
    uint8_t Kind;
    double PosX, PosY, Angle;
    int32_t DrawRate;
    explicit TStyleStandIn(TObj* p)
        : Part(p), Kind(p->Kind), PosX(p->PosX), PosY(p->PosY), Angle(p->Angle), DrawRate(p->DrawRate) {}
    // Runs on every way out of the scope, exceptions included; a part left as okGroup would no
    // longer be found by lookups such as PenObjData.
    ~TStyleStandIn() {
        Part->Kind = Kind;
        Part->PosX = PosX;
        Part->PosY = PosY;
        Part->Angle = Angle;
        Part->DrawRate = DrawRate;
    }
    TStyleStandIn(const TStyleStandIn&) = delete;
    TStyleStandIn& operator=(const TStyleStandIn&) = delete;
};

constexpr uint32_t kRgb = 0x00FFFFFFu;

} // namespace

TPFile* PartContainer(TObj* part) {
    // A part without a Root uses its own container. The result may be null, which callers must
    // test.
    return part->Root ? part->Root->Container : part->Container;
}

void DrawOwnChildren(TObj* part, TImg& img, double sx, double sy, double posX, double posY,
                     std::optional<double> angle, std::optional<int32_t> drawRate) {
    if (!part || img.IsEmpty()) return;
    TStyleStandIn keep(part);
    part->Kind = okGroup;
    part->PosX = posX;
    part->PosY = posY;
    if (angle) part->Angle = *angle;
    if (drawRate) part->DrawRate = *drawRate;
    TObj::Draw(part, part, &img, -1, sx, sy, App().IsRunning != 0);
}

void TintKeepAlpha(TImg& img, uint32_t rgb) {
    if (img.IsEmpty()) return;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    for (size_t k = 0; k < n; ++k)
        img.Pixels[k] = (img.Pixels[k] & 0xFF000000u) | (rgb & kRgb);
}

void FlattenOverColor(TImg& img, uint32_t rgb) {
    if (img.IsEmpty()) return;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t px = img.Pixels[k], a = px >> 24;
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            const uint32_t c = (px >> sh) & 0xFF, b = (rgb >> sh) & 0xFF;
            // With alpha 128, channel 200 over 100 gives (127 x 100 + 128 x 200) / 255 = 150. The
            // sum never exceeds 255 x 255, so no channel spills into the next.
            out |= (((255 - a) * b + a * c) / 255) << sh;
        }
        img.Pixels[k] = out;
    }
}

TImg EmptyStyleImage() {
    return TImg(-1, -1, 1, 1);
}

int StyleOpacity(const TObj* part) {
    // Clamped so that the result can serve directly as an alpha factor, whatever DrawRate holds.
    return std::clamp(part->DrawRate, 0, 255);
}

// ---------------------------------------------------------------------------------------------
// Icons

TImg NewIcon() {
    return TImg(-16, -16, 16, 16);
}

double IconPreviewScale(TObj* part) {
    const double w = TObj::GetMagX(part) * part->Width, h = TObj::GetMagY(part) * part->Height;
    double scale = 1.0;
    if (w > 20) scale = 20 / w;
    // Tests the height as already reduced for the width: 40 x 60 first gives 0.5, but 30 is still
    // above 20, so the scale becomes 1/3. Small parts keep 1 and are not enlarged.
    if (h * scale > 20) scale = 20 / h;
    return scale;
}

void MarkReducedPreview(TImg& icon) {
    if (icon.Width != 32 || icon.Height != 32) return;
    // A small triangle at the lower right, with rows of 1, 3 and 5 pixels.
    const int cells[9][2] = {{29, 26}, {28, 27}, {29, 27}, {30, 27}, {27, 28},
                             {28, 28}, {29, 28}, {30, 28}, {31, 28}};
    for (const auto& c : cells)
        icon.At(c[0], c[1]) = 0xFF000000u;
}

namespace {

constexpr uint32_t kPicClear = 0xFFFF00FFu; // transparent key
constexpr uint32_t kPicKey = 0xFF00FF00u;   // colour key (the ink or the paint)
constexpr uint32_t kPicLine = 0xFF000000u;

// A pen lying from the bottom left (its tip, drawn in the colour key) to the top right.
void DrawPenPicture(TImg& pic, int type) {
    const bool marker = type >= 7 && type <= 9;
    const uint32_t body = type == 10 ? 0xFF4060C0u : marker ? 0xFFE0E0E0u : 0xFFA0A0A0u;
    const int tipWidth = marker ? 7 : 5;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int across = std::abs(x + y - 32), along = x - y;
            uint32_t c = kPicClear;
            // The tip widens evenly from its point at along = -20: at -13 across may reach 2, or 3
            // for a marker.
            if (along >= -20 && along <= -6 && across * 14 <= (along + 20) * tipWidth)
                c = kPicKey;
            else if (along > -6 && along <= 24 && across <= 5)
                c = (across == 5 || along == 24 || along == -5) ? kPicLine : body;
            pic.At(x, y) = c;
        }
}

// A bucket pouring its paint (drawn in the colour key) out at the left; blend mode 3 (no
// fill) shows the bucket empty.
void DrawBucketPicture(TImg& pic, int mode) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t c = kPicClear;
            if (y >= 10 && y <= 28) {
                // The sides slope inwards, from x = 12 and 29 at the top to 16 and 25 at the
                // bottom.
                const int left = 12 + (y - 10) / 4, right = 29 - (y - 10) / 4;
                if (x >= left && x <= right)
                    c = (x == left || x == right || y == 10 || y == 28) ? kPicLine : 0xFFB0B0B0u;
            }
            if (mode != 3) {
                const int dx = x - 8, dy = y - 15;
                // An ellipse around (8, 15) with half axes 5 and 4, and a stream below it. It is
                // tested after the bucket and so covers it where they meet.
                if (dx * dx * 16 + dy * dy * 25 <= 400 || (x >= 6 && x <= 9 && y >= 15 && y <= 27))
                    c = kPicKey;
            }
            pic.At(x, y) = c;
        }
}

} // namespace

TImg ToolPicture(int n) {
    TImg pic(0, 0, 32, 32);
    if (pic.IsEmpty()) return pic;
    // Numbers from 13 up select a bucket, so 16 is mode 3, the empty one.
    if (n >= 13)
        DrawBucketPicture(pic, n - 13);
    else
        DrawPenPicture(pic, n);
    return pic;
}

void StampToolPicture(TImg& icon, const TImg& pic, int tx, int ty, int cx, int cy, uint32_t keyColour) {
    if (icon.Width != 32 || icon.Height != 32 || pic.Width != 32 || pic.Height != 32) return;
    // Alpha is masked off, so pixels are matched by colour alone.
    const uint32_t clear = pic.At(tx, ty) & kRgb, key = pic.At(cx, cy) & kRgb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t c = pic.At(x, y) & kRgb;
            // Skipped background pixels leave the preview underneath visible.
            if (c == clear) continue;
            icon.At(x, y) = 0xFF000000u | (c == key ? keyColour & kRgb : c);
        }
}

void DrawIconInto(const TKindDrawArgs& args, const TImg& icon) {
    if (!args.Target || !args.Transform || icon.IsEmpty()) return;
    const TRect clip{args.Clip.Left, args.Clip.Top, args.Clip.Right, args.Clip.Bottom};
    // The icon covers (-16, -16) to (16, 16): its point (0, 0) lies at the part's centre.
    icon.DrawTransformedTo(*args.Target, clip, *args.Transform, args.Opacity, 0.0, 0.0);
}
