// The brush work of the board's tools, for every raster they draw on: the board's drawing layer
// and its stroke masks (one DrawPixel per pixel) and the 32-bit pictures of page images and of
// parts shown in an object edit window. Stamps of a round brush, lines of stamps, the flood fills
// of the bucket and the scissors, the two-pixel growth of a filled area and the rules that tell
// a loop from a straight stroke.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/Host.h" // DrawPixel
#include "model/ObjHooks.h" // TObjWatch
#include "model/VFile.h"    // TRect

class TImg;
class TObj;
struct ObjTransform;

// ---- brush sizes ----

// Sizes read from the settings are kept within this many pixels, so squared radii stay in range.
constexpr int32_t kMaxBrushSize = 10000;
// Brush radius of a pen's PenTypeIndex: n = type + 1, then 6 -> 15, 7 -> 25, 8..10 -> n x 10 - 75
// (solid pens 1..5, 15, 25; markers 5, 15, 25).
int PenSizeOfType(int32_t type);
// Eraser radius of a size index: n = index + 1, above 2 n x 4 - 8 (1, 2, 4, 8, 12 ... 32).
int EraserSizeOfIndex(int32_t index);
// Markers (PenTypeIndex 7 to 9) paint at half opacity, each pixel once per stroke.
bool IsMarkerType(int32_t type);
// Largest s with s * s <= v (v >= 0).
int64_t ISqrt(int64_t v);

// ---- stamps ----

// An old 32-bit pixel (alpha ao, channels co) blended with the channels of c at weight b:
// f = b + ao; 0 when f is 0; else alpha max(b, ao) and channels (ao * co + b * cc + f / 2) / f.
uint32_t BlendPaintPixel(uint32_t old, uint32_t c, uint32_t b);

// The blend of every old DrawPixel with a rim colour (its alpha level t over the old level u:
// alpha max(t, u), each 2-bit channel (t x new + u x old + (t + u) div 2) div (t + u)).
void MakeRimTable(DrawPixel rim, uint8_t table[256]);

// One stamp into a DrawPixel raster of w x h (rows of w bytes): every pixel within reachX,
// reachY of (x, y) whose squared distance is below rsq. With marker (w x h bytes), a pixel not
// yet marked is marked and takes rim[old]; without, the core (squared distance at most coreSq)
// takes colour and the rest rim[old].
void StampDrawDisc(uint8_t* target, int64_t w, int64_t h, int32_t x, int32_t y, int64_t rsq, int64_t coreSq,
                   int64_t reachX, int64_t reachY, uint8_t colour, const uint8_t rim[256], uint8_t* marker);

// One stamp of radius r into a 32-bit picture: pixels within r + 2 on each axis whose squared
// distance is below r². With marker (width x height bytes), a pixel not yet marked is marked
// and blended with fill at fill's alpha; without, the rim (distance² above (r - 1)²) is blended
// at half of fill's alpha and the rest becomes fill.
void StampPictureDisc(TImg& img, int32_t x, int32_t y, int64_t r, uint32_t fill, uint8_t* marker);

// Calls stamp(x, y) on every point of the line from (x0, y0) to (x1, y1), both ends included
// (once when they coincide): the longer axis steps by one, the other follows an error term
// that starts at half of the longer extent. Points whose major coordinate lies more than reach
// + 1 beyond a raster of width x height are skipped (their stamps change nothing).
template <class Stamp>
void StampLinePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int64_t width, int64_t height, int64_t reachX,
                     int64_t reachY, Stamp&& stamp) {
    if (x0 == x1 && y0 == y1) {
        stamp(x0, y0);
        return;
    }
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const bool majorX = std::llabs(dx) > std::llabs(dy);
    const int64_t len = majorX ? std::llabs(dx) : std::llabs(dy);
    const int64_t mlen = majorX ? std::llabs(dy) : std::llabs(dx);
    const int64_t majStart = majorX ? x0 : y0, minStart = majorX ? y0 : x0;
    const int64_t majStep = (majorX ? dx : dy) < 0 ? -1 : 1;
    const int64_t minStep = (majorX ? dy : dx) < 0 ? -1 : 1;
    // The state at stamp i is known in closed form: the minor coordinate has stepped
    // floor((len div 2 + (i - 1) * mlen) / len) times (none at i = 0) and the error is
    // len div 2 + i * mlen less len per step.
    const int64_t size = majorX ? width : height;
    const int64_t reach = std::max<int64_t>(majorX ? reachX : reachY, 0) + 1;
    int64_t iLo = 0, iHi = len;
    {
        const int64_t lo = -reach, hi = size - 1 + reach;
        const int64_t a = majStep > 0 ? lo - majStart : majStart - hi;
        const int64_t b = majStep > 0 ? hi - majStart : majStart - lo;
        iLo = std::max<int64_t>(iLo, a);
        iHi = std::min<int64_t>(iHi, b);
        if (iLo > iHi) return;
    }
    const int64_t half = len / 2;
    // Products of two lengths need more than 64 bits for lines across the whole int32 range.
    const int64_t steps = iLo == 0 ? 0 : int64_t((__int128(half) + __int128(iLo - 1) * mlen) / len);
    int64_t err = int64_t(__int128(half) + __int128(iLo) * mlen - __int128(steps) * len);
    int64_t maj = majStart + majStep * iLo;
    int64_t mn = minStart + minStep * steps;
    for (int64_t i = iLo; i <= iHi; ++i) {
        if (majorX)
            stamp(int32_t(maj), int32_t(mn));
        else
            stamp(int32_t(mn), int32_t(maj));
        if (err >= len) {
            mn += minStep;
            err -= len;
        }
        err += mlen;
        maj += majStep;
    }
}

// The outline pen of lasso, bucket and scissors strokes: radius 3 (squared 9), a core of one
// pixel in opaque black (0xC0) inside a halo of translucent blue (0x70), reaching 5 pixels.
constexpr uint8_t kOutlineCore = 0xC0, kOutlineHalo = 0x70;
constexpr int64_t kOutlineRadiusSq = 9, kOutlineReach = 5;

// ---- fills ----

// Whether two 0xAARRGGBB colours count as the same for filling: alphas within 7, and per
// colour channel (mean alpha) x |difference| below 2040 (at most 7 apart when opaque; any
// colours when both are transparent).
bool IsFillColorMatch(uint32_t a, uint32_t b);

// A 4-connected scan-line fill on an explicit stack of pending spans from (x, y) inside w x h.
// row(y) gives a test open(c) of a row whose pixels the fill may take (it must refuse what was
// taken); take(y, left, right) takes a span. Returns the pixels taken.
template <class Row, class Take>
int64_t ScanLineFill(int32_t w, int32_t h, int32_t x, int32_t y, Row&& row, Take&& take) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x >= w || y >= h) return 0;
    // A pending span: a run of open pixels (x .. right) found on a row next to a filled span.
    // When it is taken, either all of it was filled meanwhile (a span that reached one of its
    // pixels ran across all of them) or none, so its pixels need no second test.
    struct TPending {
        int32_t X, Y, Right;
    };
    std::vector<TPending> pending;
    if (row(y)(x)) pending.push_back({x, y, x});
    int64_t filled = 0;
    while (!pending.empty()) {
        const TPending p = pending.back();
        pending.pop_back();
        auto open = row(p.Y);
        if (!open(p.X)) continue;
        int32_t l = p.X, r = p.Right;
        while (l > 0 && open(l - 1)) --l;
        while (r < w - 1 && open(r + 1)) ++r;
        take(p.Y, l, r);
        filled += int64_t(r) - l + 1;
        for (int32_t ny : {p.Y - 1, p.Y + 1}) {
            if (ny < 0 || ny >= h) continue;
            auto next = row(ny);
            int32_t c = l;
            while (c <= r) {
                if (!next(c)) {
                    ++c;
                    continue;
                }
                const int32_t start = c;
                while (c + 1 <= r && next(c + 1)) ++c;
                pending.push_back({start, ny, c});
                ++c;
            }
        }
    }
    return filled;
}

// Region fill of a stroke mask from (x, y): every byte below 192 that the fill reaches
// (4-connected) gets its two low bits set. Returns the number of bytes newly reached. What it
// does not reach (byte & 3 != 3) is the stroke and the region it encloses.
int64_t FillMaskRows(std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t x, int32_t y);

// How a part lies against the region of a filled stroke mask (w x h, see FillMaskRows): 0 not
// touched, 1 partly inside, 2 wholly inside, judged over the view pixels of rect mapped through
// the inverse matrix of the part's transform t; view pixel (x, y) lies on mask pixel
// (x + offX, y + offY).
int ClassifyPartInMask(const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t offX, int32_t offY,
                       const TRect& rect, const TObj* part, const ObjTransform& t);

// A part on the page a scissors cut meets: partly (1) or wholly (2) selected, with its Local and
// Clip flags as they were before the scene behind the cut was drawn.
struct TScissorsPart {
    TObj* Part = nullptr;
    TObjWatch Watch;
    int Code = 0;
    bool Local = false, Clip = false;
};
// The parts a cut meets; with a wholly selected part they go into a group, placed by the view
// rectangle of the first such part.
struct TScissorsParts {
    std::vector<TScissorsPart> Parts;
    bool Group = false;
    TRect GroupView{};
};

// The parts on parent's current page whose view rectangle at scale (sx, sy) meets region (view
// pixels), each classified against the filled stroke mask (ClassifyPartInMask; view pixel (x, y)
// lies on mask pixel (x + offX, y + offY)); untouched parts are left out.
TScissorsParts CollectScissorsParts(TObj* parent, double sx, double sy, const TRect& region,
                                    const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t offX, int32_t offY);
// While the scene behind a grouped cut is drawn, the grouped parts are left out of it (they go
// into the group themselves); Restore gives the parts still alive their flags back.
void HideScissorsGroup(TScissorsParts& cut);
void RestoreScissorsGroup(TScissorsParts& cut);

// A copy of img (its pixel (i, j) lies on mask pixel (left + i, top + j), the area reaching to
// right x bottom) with the pixels outside the mask's region cleared, cropped to its
// non-transparent pixels and widened towards 16 pixels within the area; its Rect is the crop in
// mask pixels. Null when nothing is left.
std::unique_ptr<TImg> CutMaskRegionImage(const std::vector<uint8_t>& mask, int32_t w, int32_t h, const TImg& img,
                                         int32_t left, int32_t top, int32_t right, int32_t bottom);

// Fills the 4-connected area of pixels similar to the seed pixel's colour (IsFillColorMatch)
// in a 32-bit picture from (x, y): each reached pixel becomes the seed colour's complement (so
// the fill does not take it again) and gets 255 in mask (width x height, zeroed by the caller).
// Returns the pixels filled.
int64_t FillSimilarPixels(TImg& img, int32_t x, int32_t y, std::vector<uint8_t>& mask);

// Grows the filled (255) area of a mask by 2 pixels (a 5 x 5 square without its corners),
// marking the new pixels 0x80; only bytes that were 255 spread, and those within 2 of the edge
// do not.
void DilateFillMask(std::vector<uint8_t>& mask, int32_t w, int32_t h);

// ---- strokes ----

// A release is near (the stroke closes a loop) when the squared distance from the press is
// below 1024 (32 pixels).
bool IsNearRelease(int pressX, int pressY, int releaseX, int releaseY);
// Whether every core byte (0xC0 or more) of a stroke mask of w x h lies within 10 pixels
// (truncated) of the line through (px, py) at angle theta (radians).
bool IsStraightStroke(const std::vector<uint8_t>& mask, int32_t w, int32_t h, double px, double py, double theta);
// The end of a straight line from (px, py) towards (rx, ry): the same length, its angle rounded
// to a multiple of 10 degrees.
void SnappedLineEnd(double px, double py, double rx, double ry, double& ex, double& ey);
