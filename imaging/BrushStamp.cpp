/*
 * Stamps round brushes and floods areas in one-byte DrawPixel rasters and 32-bit pictures, and
 * cuts out what a stroke encloses. For a cut, FillMaskRows first sets the two low bits of the
 * bytes it reaches; ClassifyPartInMask and CutMaskRegionImage then treat every byte not so marked
 * as selected. CollectScissorsParts, HideScissorsGroup and RestoreScissorsGroup run in that order
 * on one TScissorsParts, which carries the saved flags between them. FillSimilarPixels leaves 255
 * in a mask that DilateFillMask can then widen. The masks belong to the caller and have rows of
 * exactly the given width, without padding.
 */
#include "imaging/BrushStamp.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjTransform.h"

int PenSizeOfType(int32_t type) {
    // The sum is made in 64 bits so that the largest int32 type cannot overflow before it is
    // clamped. Type 8 gives k = 9 and so 15.
    const int k = int(std::clamp<int64_t>(int64_t(type) + 1, -kMaxBrushSize, kMaxBrushSize));
    if (k == 6) return 15;
    if (k == 7) return 25;
    if (k >= 8 && k <= 10) return k * 10 - 75;
    return k;
}

int EraserSizeOfIndex(int32_t index) {
    // The upper limit is a quarter of kMaxBrushSize because the size is multiplied by 4 below:
    // 2500 becomes 9992, still within the limit. Index 3 gives s = 4 and so 8.
    int s = int(std::clamp<int64_t>(int64_t(index) + 1, -kMaxBrushSize, kMaxBrushSize / 4));
    if (s > 2) s = 4 * s - 8;
    return s;
}

bool IsMarkerType(int32_t type) {
    return type >= 7 && type <= 9;
}

int64_t ISqrt(int64_t v) {
    int64_t s = int64_t(std::sqrt(double(v)));
    // A double holds only 53 bits exactly, so the root of a large v can come out one off; the two
    // loops settle it in integers. A negative v has no root to convert, so callers test the sign
    // first.
    while (s > 0 && s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

// The alpha of c is not read; its weight comes only from b. White at b = 127 over opaque black
// gives f = 382 and channels (127 * 255 + 191) / 382 = 85, with alpha still 255. With b = 0 a
// visible old pixel comes back unchanged.
uint32_t BlendPaintPixel(uint32_t old, uint32_t c, uint32_t b) {
    const uint32_t ao = old >> 24;
    const uint32_t f = b + ao;
    if (f == 0) return 0;
    const uint32_t half = f / 2;
    const uint32_t r = (ao * ((old >> 16) & 0xFF) + b * ((c >> 16) & 0xFF) + half) / f;
    const uint32_t g = (ao * ((old >> 8) & 0xFF) + b * ((c >> 8) & 0xFF) + half) / f;
    const uint32_t bl = (ao * (old & 0xFF) + b * (c & 0xFF) + half) / f;
    return (std::max(b, ao) << 24) | (r << 16) | (g << 8) | bl;
}

// A DrawPixel holds a 2-bit alpha level above three 2-bit channels, so all 256 old values can be
// blended once here and looked up per pixel later. Rim 0x70 over 0 gives 0x70; over 0xC0 it gives
// t = 4, a top channel of (3 * 1 + 0 + 2) / 4 = 1, and so 0xD0.
void MakeRimTable(DrawPixel rim, uint8_t table[256]) {
    const uint32_t ar = uint32_t(rim) >> 6;
    for (uint32_t o = 0; o < 256; ++o) {
        const uint32_t ao = o >> 6, t = ar + ao;
        if (t == 0) {
            table[o] = 0;
            continue;
        }
        // Taking the larger alpha keeps a byte of 0xC0 or more at or above 0xC0 under any rim, so
        // later stamps of a stroke cannot open a gap in its core for FillMaskRows.
        uint32_t out = std::max(ar, ao) << 6;
        for (int s = 0; s < 6; s += 2) {
            const uint32_t cr = (uint32_t(rim) >> s) & 3, co = (o >> s) & 3;
            out |= ((cr * ar + co * ao + t / 2) / t) << s;
        }
        table[o] = uint8_t(out);
    }
}

void StampDrawDisc(uint8_t* target, int64_t W, int64_t H, int32_t x, int32_t y, int64_t rsq, int64_t core,
                   int64_t reachX, int64_t reachY, uint8_t colour, const uint8_t rim[256], uint8_t* mask) {
    if (!target || W <= 0 || H <= 0 || rsq <= 0) return;
    const int64_t ylo = std::max<int64_t>(int64_t(y) - reachY, 0);
    const int64_t yhi = std::min<int64_t>(int64_t(y) + reachY, H - 1);
    for (int64_t l = ylo; l <= yhi; ++l) {
        const int64_t dy = l - y, dy2 = dy * dy;
        // The -1 turns the strict comparison into one that ISqrt can answer. For rsq = 9 the
        // centre row has rem = 8 and reaches 2 columns each way, while dy = 3 gives -1 and is
        // skipped.
        const int64_t rem = rsq - 1 - dy2; // d^2 < r^2  <=>  dx^2 <= rem
        if (rem < 0) continue;
        const int64_t hw = std::min<int64_t>(ISqrt(rem), reachX);
        const int64_t clo = std::max<int64_t>(int64_t(x) - hw, 0);
        const int64_t chi = std::min<int64_t>(int64_t(x) + hw, W - 1);
        if (clo > chi) continue;
        uint8_t* row = target + size_t(l) * size_t(W);
        if (mask) {
            uint8_t* m = mask + size_t(l) * size_t(W);
            for (int64_t c = clo; c <= chi; ++c) {
                // Overlapping stamps of one stroke would darken the pixel again and again; the
                // mark lets only the first one blend. The mask must therefore last for the whole
                // stroke.
                if (m[c]) continue;
                m[c] = 1;
                row[c] = rim[row[c]];
            }
            continue;
        }
        // Core span (d^2 <= core) written at once, rim on either side of it.
        const int64_t hc = core - dy2 >= 0 ? std::min<int64_t>(ISqrt(core - dy2), hw) : -1;
        const int64_t kLo = std::max<int64_t>(int64_t(x) - hc, clo);
        const int64_t kHi = std::min<int64_t>(int64_t(x) + hc, chi);
        // hc is -1 on rows that miss the core, and the core span is empty when clipping leaves
        // only rim inside the raster. Such rows are rim throughout.
        if (hc < 0 || kLo > kHi) {
            for (int64_t c = clo; c <= chi; ++c)
                row[c] = rim[row[c]];
            continue;
        }
        // The three spans do not overlap, so each pixel is looked up from its value before this
        // stamp. Blending the rim under the core first would be lost work, as the core replaces
        // the old value.
        for (int64_t c = clo; c < kLo; ++c)
            row[c] = rim[row[c]];
        std::memset(row + kLo, colour, size_t(kHi - kLo + 1));
        for (int64_t c = kHi + 1; c <= chi; ++c)
            row[c] = rim[row[c]];
    }
}

void StampPictureDisc(TImg& img, int32_t x, int32_t y, int64_t r, uint32_t fill, uint8_t* mask) {
    if (img.IsEmpty()) return;
    // For r = 3 the disc takes squared distances up to 8 and the core those up to 4, so the rim is
    // the pixels at 5 and 8. For r = 1 only the centre is painted, as core; r = 0 paints nothing.
    const int64_t rsq = r * r, core = (r - 1) * (r - 1);
    const int64_t reach = std::max<int64_t>(r + 2, 1);
    const int64_t W = img.Width, H = img.Height;
    const uint32_t alpha = fill >> 24;
    const int64_t ylo = std::max<int64_t>(int64_t(y) - reach, 0),
                  yhi = std::min<int64_t>(int64_t(y) + reach, H - 1);
    const int64_t xlo = std::max<int64_t>(int64_t(x) - reach, 0),
                  xhi = std::min<int64_t>(int64_t(x) + reach, W - 1);
    for (int64_t l = ylo; l <= yhi; ++l) {
        const int64_t dy2 = (l - y) * (l - y);
        uint32_t* row = img.Row(int32_t(l));
        for (int64_t c = xlo; c <= xhi; ++c) {
            const int64_t d2 = (c - x) * (c - x) + dy2;
            if (d2 >= rsq) continue;
            if (mask) {
                uint8_t& m = mask[size_t(l) * size_t(W) + size_t(c)];
                if (m) continue;
                m = 1;
                row[c] = BlendPaintPixel(row[c], fill, alpha);
            } else if (d2 <= core) {
                row[c] = fill;
            } else {
                // Half weight softens the edge, but stamps that overlap along a line blend the
                // same rim pixel repeatedly, so it can grow stronger than a single stamp leaves
                // it.
                row[c] = BlendPaintPixel(row[c], fill, alpha / 2);
            }
        }
    }
}

bool IsFillColorMatch(uint32_t a, uint32_t b) {
    const int32_t aa = int32_t(a >> 24), ab = int32_t(b >> 24);
    if (std::abs(aa - ab) >= 8) return false;
    const int32_t m = (aa + ab) >> 1;
    for (int shift : {16, 8, 0}) {
        const int32_t d = std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255));
        // 2040 is 8 * 255, so opaque colours fail from a difference of 8. The limit loosens as
        // alpha falls: at mean alpha 100 a difference of 20 gives 2000 and passes, 21 gives 2100
        // and fails.
        if (m * d >= 2040) return false;
    }
    return true;
}

int64_t FillMaskRows(std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t x, int32_t y) {
    if (w <= 0 || h <= 0 || mask.size() < size_t(w) * size_t(h)) return 0;
    if (x < 0 || x >= w || y < 0 || y >= h) return 0;
    auto at = [&](int32_t c, int32_t r) -> uint8_t& { return mask[size_t(r) * size_t(w) + size_t(c)]; };
    // Bytes from 192 up are the wall, and low bits of 3 mean already reached. This needs stroke
    // colours whose low bits are not 3 before the fill; kOutlineCore and kOutlineHalo both have
    // them clear.
    auto open = [&](int32_t c, int32_t r) {
        const uint8_t b = at(c, r);
        return b < 192 && (b & 3) != 3;
    };
    if (!open(x, y)) return 0;
    int64_t reached = 0;
    std::vector<std::pair<int32_t, int32_t>> pending{{x, y}};
    while (!pending.empty()) {
        auto [sx, sy] = pending.back();
        pending.pop_back();
        if (!open(sx, sy)) continue;
        // The span also runs across bytes reached earlier, since only the wall stops it. That is
        // why the count below tests each byte before marking it.
        int32_t l = sx, r = sx;
        while (l > 0 && at(l - 1, sy) < 192) --l;
        while (r < w - 1 && at(r + 1, sy) < 192) ++r;
        for (int32_t c = l; c <= r; ++c) {
            if ((at(c, sy) & 3) != 3) ++reached;
            at(c, sy) |= 3;
        }
        for (int32_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool run = false;
            for (int32_t c = l; c <= r; ++c) {
                const bool o = open(c, ny);
                // One entry per run of open bytes is enough, because the span grows to both sides
                // when it is taken. An entry filled in the meantime is dropped by the open test
                // after the pop.
                if (o && !run) pending.emplace_back(c, ny);
                run = o;
            }
        }
    }
    return reached;
}

int64_t FillSimilarPixels(TImg& img, int32_t x, int32_t y, std::vector<uint8_t>& mask) {
    const int32_t W = img.Width, H = img.Height;
    if (img.IsEmpty() || x < 0 || y < 0 || x >= W || y >= H) return 0;
    if (mask.size() < size_t(W) * size_t(H)) return 0;
    // The seed is copied before the fill overwrites its pixel. Every pixel is compared with this
    // one colour, not with its neighbour, so the area cannot drift along a gradual change of
    // colour.
    const uint32_t seed = img.Row(y)[x];
    const uint32_t mark = ~seed;
    return ScanLineFill(
        W, H, x, y,
        [&](int32_t r) {
            const uint32_t* row = img.Row(r);
            const uint8_t* done = mask.data() + size_t(r) * size_t(W);
            return [row, done, seed](int32_t c) {
                // The mask test is needed beside the complement: for a seed of 0x80808080 the mark
                // is 0x7F7F7F7F, which still matches the seed and would be taken again. Bytes
                // already 255 on entry also block the fill.
                return done[c] != 255 && (row[c] == seed || IsFillColorMatch(row[c], seed));
            };
        },
        [&](int32_t r, int32_t l, int32_t rr) {
            uint32_t* row = img.Row(r);
            uint8_t* done = mask.data() + size_t(r) * size_t(W);
            for (int32_t c = l; c <= rr; ++c) {
                row[c] = mark;
                done[c] = 255;
            }
        });
}

void DilateFillMask(std::vector<uint8_t>& mask, int32_t w, int32_t h) {
    if (w < 5 || h < 5 || mask.size() < size_t(w) * size_t(h)) return;
    const size_t stride = size_t(w);
    // Each run of 255 bytes on a row spreads as a whole: columns two further on its own row and
    // the rows next to it, one further on the rows two away. A byte that becomes 0x80 is no
    // longer 255, so it never spreads itself; a 255 byte stays 255.
    auto orRange = [&](int32_t row, int32_t from, int32_t to) {
        uint8_t* p = mask.data() + size_t(row) * stride;
        for (int32_t c = from; c <= to; ++c) p[c] |= 0x80;
    };
    // Staying two rows and columns inside the edge keeps every write below within the mask without
    // further tests: e is at most w - 3, so e + 2 is at most w - 1.
    for (int32_t y = 2; y < h - 2; ++y) {
        const uint8_t* row = mask.data() + size_t(y) * stride;
        int32_t x = 2;
        while (x < w - 2) {
            if (row[x] != 255) {
                ++x;
                continue;
            }
            int32_t e = x;
            while (e + 1 < w - 2 && row[e + 1] == 255) ++e;
            // A single 255 byte at column 10 marks columns 9 to 11 two rows away and 8 to 12 on
            // the three middle rows, 21 bytes with itself.
            orRange(y - 2, x - 1, e + 1);
            orRange(y - 1, x - 2, e + 2);
            orRange(y, x - 2, e + 2);
            orRange(y + 1, x - 2, e + 2);
            orRange(y + 2, x - 1, e + 1);
            x = e + 1;
        }
    }
}

bool IsNearRelease(int pressX, int pressY, int releaseX, int releaseY) {
    const int64_t dx = int64_t(releaseX) - pressX, dy = int64_t(releaseY) - pressY;
    // The differences are 64-bit so that distant points cannot overflow. An offset of (20, 24)
    // gives 976 and is near; (32, 0) gives exactly 1024 and is not.
    return dx * dx + dy * dy < 1024;
}

bool IsStraightStroke(const std::vector<uint8_t>& mask, int32_t w, int32_t h, double px, double py, double theta) {
    if (w <= 0 || h <= 0 || mask.size() < size_t(w) * size_t(h)) return false;
    // (-s, c) is the unit normal of the line, so its product with the offset from (px, py) is the
    // distance across the line. Truncation lets 10.9 pass and stops at 11. A mask without core
    // bytes counts as straight.
    const double s = std::sin(theta), c = std::cos(theta);
    for (int32_t l = 0; l < h; ++l) {
        const uint8_t* row = mask.data() + size_t(l) * size_t(w);
        for (int32_t col = 0; col < w; ++col)
            if (row[col] >= 0xC0 && std::trunc(std::fabs(-s * (col - px) + c * (l - py))) > 10) return false;
    }
    return true;
}

void SnappedLineEnd(double px, double py, double rx, double ry, double& ex, double& ey) {
    const double dx = rx - px, dy = ry - py;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Adding 0.5 before floor rounds to the nearest ten degrees. From (0, 0) to (100, 20) the
    // angle 11.3 becomes 10 and the end is about (100.4, 17.7). Coinciding points give length 0
    // and the end stays at the start.
    const double degrees = std::floor(std::atan2(dy, dx) * 180 / std::numbers::pi / 10 + 0.5) * 10;
    const double a = degrees * std::numbers::pi / 180;
    ex = px + len * std::cos(a);
    ey = py + len * std::sin(a);
}

namespace {

// Whether mask pixel (x, y) lies in the region: the stroke and what it encloses, that is every
// byte the region fill from outside did not reach.
inline bool InMaskRegion(const std::vector<uint8_t>& mask, int32_t w, int64_t x, int64_t y) {
    // There is no bounds check here: callers must clip or test the coordinates first.
    return (mask[size_t(y) * size_t(w) + size_t(x)] & 3) != 3;
}

} // namespace

int ClassifyPartInMask(const std::vector<uint8_t>& mask, int32_t W, int32_t H, int32_t offX, int32_t offY,
                       const TRect& rect, const TObj* part, const ObjTransform& t) {
    if (!part || W <= 0 || H <= 0 || mask.size() < size_t(W) * size_t(H)) return 0;
    const double hw = part->Width / 2, hh = part->Height / 2;
    bool in = false, out = false;
    // Clipping in view pixels keeps x + offX within 0 to W - 1: with offX = 10 and W = 100, x runs
    // from -10 to 89. Pixels of rect off the mask have no say in the result.
    const TRect r = RectIntersect(rect, TRect{-offX, -offY, W - offX, H - offY});
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const double u = std::trunc(x * t.Inv[0] + y * t.Inv[1] + t.Inv[2]);
            const double v = std::trunc(x * t.Inv[3] + y * t.Inv[4] + t.Inv[5]);
            // A turned part does not fill its view rectangle. Pixels that map outside its own box,
            // centred on the local origin, count neither as inside nor as outside; otherwise the
            // empty corners would make it look partly selected.
            if (std::fabs(u) > hw || std::fabs(v) > hh) continue;
            if (InMaskRegion(mask, W, int64_t(x) + offX, int64_t(y) + offY))
                in = true;
            else
                out = true;
            if (in && out) return 1;
        }
    // Reaching this point means no mixture was found, so in alone decides. A part with no pixel
    // tested gives 0, like one wholly outside.
    return in ? 2 : 0;
}

TScissorsParts CollectScissorsParts(TObj* parent, double sx, double sy, const TRect& region,
                                    const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t offX, int32_t offY) {
    TScissorsParts cut;
    const TPageEntryList* list = parent ? TObj::PageList(parent, parent->PageIndex) : nullptr;
    if (!list) return cut;
    for (const auto& e : *list) {
        TObj* child = e ? e->Child : nullptr;
        if (!child || child->Parent != parent) continue;
        ObjTransform t;
        const TRect view = TObj::GetViewRect(child, parent, sx, sy, &t);
        const TRect meet = RectIntersect(view, region);
        // This cheap test spares the pixel scan for parts away from the cut. The matrix that scan
        // needs was filled into t by GetViewRect above.
        if (RectEmpty(meet)) continue;
        const int code = ClassifyPartInMask(mask, w, h, offX, offY, meet, child, t);
        if (code == 0) continue;
        // Only the first wholly selected part in list order sets the group's place; later ones
        // leave it alone.
        if (code == 2 && !cut.Group) {
            cut.Group = true;
            cut.GroupView = view;
        }
        TScissorsPart p;
        p.Part = child;
        p.Watch = TObjWatch(child);
        p.Code = code;
        cut.Parts.push_back(std::move(p));
    }
    return cut;
}

// Parts are used without asking Watch, so this must run while all of them are still alive. It must
// run once only: a second call on a group would save the changed flags as if they were the
// original ones.
void HideScissorsGroup(TScissorsParts& cut) {
    for (TScissorsPart& p : cut.Parts) {
        // The flags are saved even without a group, because RestoreScissorsGroup writes them back
        // in either case. Restoring before this has run would set both to their default, false.
        p.Local = p.Part->Local;
        p.Clip = p.Part->Clip;
        if (cut.Group) {
            p.Part->Local = true;
            p.Part->Clip = false;
        }
    }
}

void RestoreScissorsGroup(TScissorsParts& cut) {
    for (TScissorsPart& p : cut.Parts)
        if (p.Watch.Alive()) {
            p.Part->Local = p.Local;
            p.Part->Clip = p.Clip;
        }
}

std::unique_ptr<TImg> CutMaskRegionImage(const std::vector<uint8_t>& mask, int32_t W, int32_t H, const TImg& img,
                                         int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (img.IsEmpty() || W <= 0 || H <= 0 || mask.size() < size_t(W) * size_t(H)) return nullptr;
    TImg copy(img);
    // The image's pixel (i, j) lies on layer pixel (left + i, top + j).
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const int32_t i = x - left, j = y - top;
            if (i >= copy.Width || j >= copy.Height) continue;
            // Pixels off the mask are cleared as well, and testing the bounds first keeps
            // InMaskRegion within the array.
            if (x < 0 || y < 0 || x >= W || y >= H || !InMaskRegion(mask, W, x, y)) copy.At(i, j) = 0;
        }
    int32_t bl = INT32_MAX, bt = INT32_MAX, br = INT32_MIN, bb = INT32_MIN;
    for (int32_t j = 0; j < copy.Height; ++j)
        for (int32_t i = 0; i < copy.Width; ++i)
            if (copy.At(i, j) >> 24) {
                bl = std::min(bl, i);
                br = std::max(br, i + 1);
                bt = std::min(bt, j);
                bb = std::max(bb, j + 1);
            }
    // The bounds start inverted and stay so when no pixel has any alpha; one visible pixel already
    // makes br = bl + 1.
    if (br < bl) return nullptr;
    // Pieces narrower or lower than 16 pixels take some of the area around them.
    const int32_t aw = std::min(right - left, copy.Width), ah = std::min(bottom - top, copy.Height);
    // Each step adds a column on both sides where there is room, so a width of 5 grows 7, 9 and on
    // to 17, while at an edge it grows by one. Sixteen steps suffice from a width of 1, and they
    // end the loop when the area itself is narrower. The added columns have alpha 0.
    for (int step = 0; step < 16 && br - bl < 16; ++step) {
        if (bl > 0) --bl;
        if (br < aw) ++br;
    }
    for (int step = 0; step < 16 && bb - bt < 16; ++step) {
        if (bt > 0) --bt;
        if (bb < ah) ++bb;
    }
    auto out = std::make_unique<TImg>(left + bl, top + bt, left + br, top + bb);
    if (out->IsEmpty()) return nullptr;
    // The crop bounds index the copy, while the new picture starts at row 0, hence j - bt.
    for (int32_t j = bt; j < bb; ++j)
        std::copy(copy.Row(j) + bl, copy.Row(j) + br, out->Row(j - bt));
    return out;
}

