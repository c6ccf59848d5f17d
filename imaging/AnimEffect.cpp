/*
 * Draws one frame of a transition by overwriting the current raster with parts of the next one, as
 * far as a progress value from 0 to 1 says. DrawTransition wraps the images as planes that know
 * where their window lies in the whole picture; DrawTransitionPlanes settles the start, the end
 * and a missing next raster, then picks the effect by mode. The effects decide in picture
 * coordinates, so a window shows the same cut as the whole picture would. Scrolling a window
 * re-reads moved pixels through ReloadWindow, and the mosaic carries its uncovered cells from
 * frame to frame per thread.
 */
#include "imaging/AnimEffect.h"

#include "model/Image.h"
#include "model/Obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TAnimEffectDM* AnimEffectDM = nullptr;
void AnimEffectLoadWindowFromVFile(TImg& img, const TRect& sourceRect, const TRect& rect) {
    if (img.SourceFile) img.LoadFromVFile(*img.SourceFile, sourceRect, rect);
}
// Replaceable hook through which ReloadWindow reads pixels. When it is null, ReloadWindow returns
// false and leaves the plane as it was.
void (*AnimEffectLoadWindow)(TImg& img, const TRect& sourceRect, const TRect& rect) = AnimEffectLoadWindowFromVFile;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds toward zero, not down: -25.5 becomes -25. The scroll offsets depend on this.
inline int Trunc(double v) { return int(v); }

// Stride counts pixels, not bytes; the product is taken in size_t so that large rasters do not
// overflow int.
inline uint32_t* Row(const TTransitionPlane& p, int y) { return p.Pixels + size_t(y) * size_t(p.Stride); }

void FillPlane(const TTransitionPlane& p, uint32_t value) {
    for (int y = 0; y < p.Height; ++y) std::fill_n(Row(p, y), p.Width, value);
}

// The size comes from dst, so src must have at least as many rows and columns. The rows must not
// overlap, because they go through memcpy.
void CopyPlane(const TTransitionPlane& dst, const TTransitionPlane& src) {
    for (int y = 0; y < dst.Height; ++y) std::memcpy(Row(dst, y), Row(src, y), size_t(dst.Width) * 4);
}

// Copies raster columns [x0, x1) of row y from nxt into cur.
inline void CopySpan(const TTransitionPlane& cur, const TTransitionPlane& nxt, int y, int x0, int x1) {
    // Callers may pass spans that reach past either edge or are reversed; after clipping, an empty
    // span copies nothing.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, cur.Width);
    if (x0 < x1) std::memcpy(Row(cur, y) + x0, Row(nxt, y) + x0, size_t(x1 - x0) * 4);
}

inline void CopyRow(const TTransitionPlane& cur, const TTransitionPlane& nxt, int y) {
    std::memcpy(Row(cur, y), Row(nxt, y), size_t(cur.Width) * 4);
}

// Picture columns [j0, j1) as raster columns.
inline void CopyPicSpan(const TTransitionPlane& cur, const TTransitionPlane& nxt, int y, long j0, long j1) {
    // Clamping happens in long, before the values are narrowed to int. With PicLeft 100 and Width
    // 50, picture columns [120, 200) become raster columns [20, 50).
    long x0 = std::clamp<long>(j0 - cur.PicLeft, 0, cur.Width);
    long x1 = std::clamp<long>(j1 - cur.PicLeft, 0, cur.Width);
    CopySpan(cur, nxt, y, int(x0), int(x1));
}

// ---------------------------------------------------------------------------------------------
// Scroll (mode 1)

void Scroll(TTransitionPlane cur, TTransitionPlane nxt, int variant, double x,
            TTransitionReload reload, void* curRaster, void* nxtRaster) {
    if (variant > 3) return;
    const int W = cur.PicWidth, H = cur.PicHeight;
    int dx1 = 0, dx2 = 0, dy1 = 0, dy2 = 0;
    switch (variant) {
    // dx1 and dy1 move the current picture, dx2 and dy2 place the next one. Truncation makes the
    // two overlap by a column instead of leaving a gap: for W = 100 and x = 0.255, dx1 is -25 and
    // dx2 is 74, so the old picture ends before column 75 and the next one starts at 74.
    case 0: dx1 = Trunc(-x * W); dx2 = Trunc(W - x * W); break;
    case 1: dx1 = Trunc(x * W); dx2 = Trunc(x * W - W); break;
    case 2: dy1 = Trunc(-x * H); dy2 = Trunc(H - x * H); break;
    default: dy1 = Trunc(x * H); dy2 = Trunc(x * H - H); break;
    }
    const bool horizontal = variant < 2;
    if (cur.WholePicture()) {
        // Move the current picture in place; the uncovered part is overwritten below.
        if (horizontal) {
            // Columns of the current picture still in view. Source and destination share the row,
            // hence memmove.
            const int n = W - std::abs(dx1);
            if (n > 0)
                for (int y = 0; y < H; ++y) {
                    uint32_t* r = Row(cur, y);
                    if (dx1 < 0) std::memmove(r, r - dx1, size_t(n) * 4);
                    else if (dx1 > 0) std::memmove(r + dx1, r, size_t(n) * 4);
                }
            for (int y = 0; y < H; ++y) {
                if (variant == 0) {
                    if (dx2 < W) std::memcpy(Row(cur, y) + std::max(dx2, 0), Row(nxt, y) + std::max(-dx2, 0),
                                             size_t(W - std::abs(dx2)) * 4);
                } else {
                    // dx2 is zero or negative here, so the source starts at column -dx2: the right
                    // end of the next picture enters first at the left edge.
                    if (-dx2 < W) std::memcpy(Row(cur, y), Row(nxt, y) - dx2, size_t(W + dx2) * 4);
                }
            }
        } else {
            const int n = H - std::abs(dy1);
            if (n > 0) {
                // The row order matters, since the move is in place: going up, rows are copied
                // from the top, going down, from the bottom, so each row is read before it is
                // overwritten.
                if (dy1 < 0)
                    for (int y = 0; y < n; ++y) std::memmove(Row(cur, y), Row(cur, y - dy1), size_t(W) * 4);
                else if (dy1 > 0)
                    for (int y = n - 1; y >= 0; --y) std::memmove(Row(cur, y + dy1), Row(cur, y), size_t(W) * 4);
            }
            if (variant == 2) {
                for (int y = std::max(dy2, 0); y < H; ++y) std::memcpy(Row(cur, y), Row(nxt, y - dy2), size_t(W) * 4);
            } else {
                for (int y = 0; y < H + dy2; ++y) std::memcpy(Row(cur, y), Row(nxt, y - dy2), size_t(W) * 4);
            }
        }
        return;
    }
    // A window of the picture: the moved windows come from the backing streams, when there are any.
    if (reload && curRaster) {
        // A picture moved by dx1 shows at column j what stood at j - dx1, so the window to read is
        // shifted by the opposite amount. With dx1 = -25 the window is read 25 columns further
        // right. The outcome is judged by Pixels and not by the return value, because a raster
        // without a backing stream also returns false but keeps its pixels.
        TTransitionPlane moved = cur;
        reload(curRaster, -dx1, -dy1, moved);
        if (!moved.Pixels) return;  // the raster lost its buffer
        cur = moved;
    }
    if (reload && nxtRaster) {
        TTransitionPlane moved = nxt;
        reload(nxtRaster, -dx2, -dy2, moved);
        if (!moved.Pixels) return;
        nxt = moved;
    }
    // After both reloads the planes line up column for column, so what remains is to copy the part
    // of the window that belongs to the next picture.
    for (int y = 0; y < cur.Height; ++y) {
        const long i = long(cur.PicTop) + y;
        switch (variant) {
        case 0: CopyPicSpan(cur, nxt, y, dx2, long(cur.PicLeft) + cur.Width); break;
        case 1: CopyPicSpan(cur, nxt, y, cur.PicLeft, long(W) + dx2); break;
        case 2: if (i >= dy2) CopyRow(cur, nxt, y); break;
        default: if (i < long(H) + dy2) CopyRow(cur, nxt, y); break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Wipe (mode 2)

void Wipe(const TTransitionPlane& cur, const TTransitionPlane& nxt, int variant, double x) {
    if (variant > 7) return;
    const int W = cur.PicWidth, H = cur.PicHeight;
    const int kx = Trunc(W * x), ky = Trunc(x * H);
    const long L = cur.PicLeft, R = long(cur.PicLeft) + cur.Width;
    for (int y = 0; y < cur.Height; ++y) {
        const int i = cur.PicTop + y;
        switch (variant) {
        // For W = 100 and x = 0.25, kx is 25: the right edge uncovers columns 76 to 99, the left
        // edge columns 0 to 24.
        case 0: CopyPicSpan(cur, nxt, y, long(W) - kx + 1, R); break;
        case 1: CopyPicSpan(cur, nxt, y, L, kx); break;
        case 2: if (i > H - ky) CopyRow(cur, nxt, y); break;
        case 3: if (i < ky) CopyRow(cur, nxt, y); break;
        // The strict comparison gives the + 1 at the left end. W = 100 and kx = 25 give c = 50 and
        // h = 12, hence columns 39 to 61; h = 0 gives a reversed span, which copies nothing.
        case 4: {  // |j - W/2| < kx/2
            const long c = W / 2, h = kx / 2;
            CopyPicSpan(cur, nxt, y, c - h + 1, c + h);
            break;
        }
        case 5: {  // |j - W/2| >= (W - kx)/2
            const long c = W / 2, h = (W - kx) / 2;
            CopyPicSpan(cur, nxt, y, L, std::min(R, c - h + 1));
            CopyPicSpan(cur, nxt, y, std::max(L, c + h), R);
            break;
        }
        case 6: if (std::abs(i - H / 2) < ky / 2) CopyRow(cur, nxt, y); break;
        default: if (std::abs(i - H / 2) >= (H - ky) / 2) CopyRow(cur, nxt, y); break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Shape wipe (mode 3)

// One row of the clock hand's sweep: writes nxt where swept != invert. Each side of the centre
// column is one loop without branches (the test per pixel becomes a select), so it vectorises.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void ClockRow(const TTransitionPlane& cur,
                                                                                  const TTransitionPlane& nxt, int y,
                                                                                  int dy, int deg, int64_t k,
                                                                                  bool invert) {
    // __restrict demands that the two planes do not share pixels; DrawTransitionPlanes ensures it
    // by replacing a next plane that has the same buffer with a copy.
    uint32_t* __restrict c = Row(cur, y);
    const uint32_t* __restrict n = Row(nxt, y);
    const int cx = cur.PicWidth / 2;
    // The hand's slope k is scaled by 100000, and so is dy, negated because rows grow downward.
    // Comparing num with k * dx avoids a division per pixel. At 60 degrees k is 57735: the pixel
    // dx = 10, dy = -10 has num 1000000 >= 577350 and is swept, while dx = 10, dy = -5 has 500000
    // and is not.
    const int64_t num = int64_t(dy) * -100000;
    // Columns x with dx = PicLeft + x - cx: [0, xz) left of the centre, xz the centre, the rest right.
    const int64_t centre = int64_t(cx) - cur.PicLeft;
    const int xz = int(std::clamp<int64_t>(centre, 0, cur.Width));
    const int xr = int(std::clamp<int64_t>(centre + 1, 0, cur.Width));
    const int64_t base = int64_t(cur.PicLeft) - cx;
    // SlopeAtLeast(num, dx, k): for k > 0 compare with k * dx, else (strictly) with (k - 1) * dx.
    const int64_t kk = k > 0 ? k : k - 1;
    // Together this equals testing the quotient num / dx, truncated toward zero, against k. For k
    // = 0, num = -1 and dx = 2 the quotient truncates to 0 and passes, and so does -1 > -2.
    const bool strict = k <= 0;
    // Up to 180 degrees the hand is still in the right half, so the left half counts as unswept
    // and is copied just for the inverted form.
    if (deg > 180) {
        for (int x = 0; x < xz; ++x) {
            const int64_t p = kk * (base + x);  // dx < 0: num <= p (k > 0) or num < p
            const bool swept = strict ? num < p : num <= p;
            c[x] = swept != invert ? n[x] : c[x];
        }
    } else if (invert) {
        for (int x = 0; x < xz; ++x) c[x] = n[x];
    }
    // The centre column has dx = 0 and so no slope: its upper part is swept as soon as the hand
    // leaves the top, its lower part once the hand is past 180 degrees. xz equals xr when the
    // column lies outside the window.
    if (xz < xr) {
        const bool swept = (dy > 0 && deg > 180) || (dy <= 0 && deg > 0);
        if (swept != invert) c[xz] = n[xz];
    }
    // From 180 degrees on the right half is wholly swept, so it is copied in one go or, inverted,
    // left as it is.
    if (deg >= 180) {
        if (!invert) std::memcpy(c + xr, n + xr, size_t(std::max(cur.Width - xr, 0)) * 4);
    } else {
        for (int x = xr; x < cur.Width; ++x) {
            const int64_t p = kk * (base + x);  // dx > 0: num >= p (k > 0) or num > p
            const bool swept = strict ? num > p : num >= p;
            c[x] = swept != invert ? n[x] : c[x];
        }
    }
}

// One row of the circle: nxt outside the circle (outer) or inside it, as selects that vectorise.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void CircleRow(
    uint32_t* __restrict c, const uint32_t* __restrict n, const int64_t* __restrict u2, int64_t v2, int width,
    double limit, bool outer) {
    if (outer)
        for (int x = 0; x < width; ++x) c[x] = limit < double(u2[x] + v2) ? n[x] : c[x];
    else
        for (int x = 0; x < width; ++x) c[x] = limit > double(u2[x] + v2) ? n[x] : c[x];
}

void ShapeWipe(const TTransitionPlane& cur, const TTransitionPlane& nxt, int variant, double x) {
    if (variant > 7) return;
    const int W = cur.PicWidth, H = cur.PicHeight;
    const int kx = Trunc(W * x), ky = Trunc(x * H);
    const long cx = W / 2;
    const long L = cur.PicLeft, R = long(cur.PicLeft) + cur.Width;
    if (variant == 2 || variant == 3) {
        if (W <= 0 || H <= 0) return;
        const double r = variant == 2 ? (1 - x) : x;
        // Distances are in units that put the picture's edges at 1000 from its centre, whatever
        // its proportions, so the circle is an ellipse in a picture that is not square. 1999396 is
        // 1414 squared, about the distance to a corner, where u2 + v2 is 2000000.
        const double limit = r * r * 1999396.0;
        // u^2 depends on the column only.
        std::vector<int64_t> u2(size_t(cur.Width));
        for (int xx = 0; xx < cur.Width; ++xx) {
            const int64_t u = int64_t(cur.PicLeft + xx - cx) * 2000 / W;
            u2[size_t(xx)] = u * u;
        }
        for (int y = 0; y < cur.Height; ++y) {
            const int64_t v = int64_t(cur.PicTop + y - H / 2) * 2000 / H;
            const int64_t v2 = v * v;
            CircleRow(Row(cur, y), Row(nxt, y), u2.data(), v2, cur.Width, limit, variant == 2);
        }
        return;
    }
    if (variant >= 6) {
        // The counterclockwise form draws the clockwise sweep of the remaining share and inverts
        // it: x = 0.25 sweeps 270 degrees, and the next picture shows in the last quarter, left of
        // the top.
        const double s = variant == 6 ? x : 1 - x;
        const double a = kPi / 2 - 2 * kPi * s;
        const int deg = Trunc(s * 360);
        int64_t k;
        // The angle starts straight up and turns clockwise. Near the vertical the tangent grows
        // without bound, so a large slope with the sign of the sine is used instead. The casts
        // keep the low 32 bits: 1e10 becomes 1410065408 and -1e10 becomes -1410065408, so the sign
        // survives.
        if (std::fabs(std::cos(a)) > 0.00001)
            k = int64_t(int32_t(uint32_t(uint64_t(int64_t(100000 * std::sin(a) / std::cos(a))))));
        else
            k = int64_t(int32_t(uint32_t(uint64_t(int64_t(std::sin(a) * 1e10)))));
        for (int y = 0; y < cur.Height; ++y) ClockRow(cur, nxt, y, cur.PicTop + y - H / 2, deg, k, variant == 7);
        return;
    }
    // Outside forms shrink what is left of the current picture, inside forms grow the next one.
    // For W = 100 and x = 0.25, hx is 37 and ix is 12.
    const long hx = (W - kx) / 2, hy = (H - ky) / 2;  // outside half sizes
    const long ix = kx / 2, iy = ky / 2;               // inside half sizes
    for (int y = 0; y < cur.Height; ++y) {
        const long ady = std::labs(long(cur.PicTop) + y - H / 2);
        switch (variant) {
        case 0:  // |dx| > hx or |dy| > hy
            if (hy < ady) CopyRow(cur, nxt, y);
            else { CopyPicSpan(cur, nxt, y, L, std::min(R, cx - hx)); CopyPicSpan(cur, nxt, y, std::max(L, cx + hx + 1), R); }
            break;
        case 1:  // |dx| < ix and |dy| < iy
            if (ady < iy) CopyPicSpan(cur, nxt, y, cx - ix + 1, cx + ix);
            break;
        // Uncovers just the four corners, so the current picture remains as a cross whose arms get
        // narrower.
        case 4:  // |dx| > hx and |dy| > hy
            if (hy < ady) { CopyPicSpan(cur, nxt, y, L, std::min(R, cx - hx)); CopyPicSpan(cur, nxt, y, std::max(L, cx + hx + 1), R); }
            break;
        default:  // 5: |dx| < ix or |dy| < iy
            if (ady < iy) CopyRow(cur, nxt, y);
            else CopyPicSpan(cur, nxt, y, cx - ix + 1, cx + ix);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Blend and mosaic (mode 4)

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void BlendRow(uint32_t* __restrict c,
                                                                                  const uint32_t* __restrict n,
                                                                                  int width, uint32_t m) {
    // The weights add up to 256, so a channel product is at most 255 * 256 = 65280 and cannot
    // spill into its neighbour 16 bits higher. Channels 100 and 200 with m = 64 give (200 * 64 +
    // 100 * 192) >> 8 = 125.
    const uint32_t im = 256 - m;
    for (int xx = 0; xx < width; ++xx) {
        const uint32_t a = c[xx], b = n[xx];
        // Two channels at a time: red and blue, then alpha and green.
        const uint32_t rb = (((b & 0x00FF00FF) * m + (a & 0x00FF00FF) * im) >> 8) & 0x00FF00FF;
        // No shift back is needed: after the multiplication the results already stand in the alpha
        // and green bytes.
        const uint32_t ag = (((b >> 8) & 0x00FF00FF) * m + ((a >> 8) & 0x00FF00FF) * im) & 0xFF00FF00;
        c[xx] = rb | ag;
    }
}

void Blend(const TTransitionPlane& cur, const TTransitionPlane& nxt, double x) {
    // The blend reads the pixels it replaces, so each frame needs the unblended current picture
    // again. Below 1/256 m is 0 and the raster stays unchanged.
    const uint32_t m = uint32_t(Trunc(x * 256));
    for (int y = 0; y < cur.Height; ++y) BlendRow(Row(cur, y), Row(nxt, y), cur.Width, m);
}

// The polynomial wraps modulo 2^32 and is then read as signed, so the result can be negative, as
// it is for the start value 12345. Callers turn it back to unsigned before taking the remainder.
inline int32_t MosaicA(uint32_t u) {
    return int32_t(u * u * (9 * u + 5) + 15 * u) >> 12;
}
inline int32_t MosaicB(uint32_t u) {
    return int32_t(u * u * (11 * u + 7) + 17 * u) >> 12;
}

// The cells a mosaic has uncovered after n steps: the same sequence of cells for every n, so
// the cells of a later frame extend those of the frame before. The last grid's cells are kept
// (per thread) and carried on while the transition goes forward.
struct TMosaicCells {
    uint32_t Cw = 0, Ch = 0;
    long Done = 0;       // steps taken
    uint32_t C = 12345;  // the sequence's state after them
    std::vector<uint8_t> Flags;

    const std::vector<uint8_t>& After(uint32_t cw, uint32_t ch, long n) {
        // A different grid or a step back restarts the sequence. Otherwise just the new steps run:
        // after n = 30, a call with n = 50 does steps 30 to 49. The returned reference shows the
        // state of the latest call on this thread.
        if (cw != Cw || ch != Ch || n < Done) {
            Cw = cw;
            Ch = ch;
            Done = 0;
            C = 12345;
            Flags.assign(size_t(cw) * ch, 0);
        }
        uint32_t c = C;
        for (long e = Done; e < n; ++e) {
            uint32_t bx = uint32_t(MosaicA(c)) % cw, by = uint32_t(MosaicB(c + 1)) % ch;
            c += 2;
            // A taken cell is drawn again at most ten times, each try advancing the state by two.
            // After that the step may hit a taken cell, so n steps can uncover fewer than n cells;
            // the full copy near the end of the transition fills the rest.
            for (int r = 0; r < 10 && Flags[size_t(by) * cw + bx]; ++r) {
                bx = uint32_t(MosaicA(c)) % cw;
                by = uint32_t(MosaicB(c + 1)) % ch;
                c += 2;
            }
            Flags[size_t(by) * cw + bx] = 1;
        }
        C = c;
        Done = std::max(Done, n);
        return Flags;
    }
};

void Mosaic(const TTransitionPlane& cur, const TTransitionPlane& nxt, int variant, double x) {
    // Cells are 4, 8 or 16 pixels wide. The + 1 below gives a partial cell at the edge its place
    // and keeps the grid from being empty: a width of 100 with cells of 8 makes 13 columns.
    const int shift = variant == 1 ? 2 : variant == 2 ? 3 : 4;
    const int z = 1 << shift;
    const uint32_t cw = uint32_t(cur.Width / z + 1), ch = uint32_t(cur.Height / z + 1);
    const long n = long(x * double(cw) * double(ch));
    static thread_local TMosaicCells cells;
    const std::vector<uint8_t>& flags = cells.After(cw, ch, n);
    // Cells follow picture rows and columns; a window beyond the grid wraps around it.
    for (int y = 0; y < cur.Height; ++y) {
        const long i = long(cur.PicTop) + y;
        // The remainder of a negative number is negative, so ch is added and the remainder taken
        // again: picture row -1 falls in cell row -1 and wraps to the last one.
        const long cy = ((i >> shift) % long(ch) + long(ch)) % long(ch);
        const uint8_t* f = flags.data() + size_t(cy) * cw;
        uint32_t* cr = Row(cur, y);
        const uint32_t* nr = Row(nxt, y);
        if (cur.PicLeft == 0 && cur.Width <= long(cw) * z) {
            // Runs of uncovered cells are copied at once.
            const int cells = (cur.Width + z - 1) >> shift;
            for (int k = 0; k < cells;) {
                if (!f[k]) {
                    ++k;
                    continue;
                }
                int e = k + 1;
                while (e < cells && f[e]) ++e;
                // The last run may end past the raster, such as at 104 for a width of 100, and
                // CopySpan clips it.
                CopySpan(cur, nxt, y, k << shift, e << shift);
                k = e;
            }
        } else {
            for (int xx = 0; xx < cur.Width; ++xx) {
                const long j = long(cur.PicLeft) + xx;
                const long cxl = ((j >> shift) % long(cw) + long(cw)) % long(cw);
                if (f[cxl]) cr[xx] = nr[xx];
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TAnimEffectDM::TAnimEffectDM() = default;
TAnimEffectDM::~TAnimEffectDM() = default;

void TAnimEffectDM::DrawTransitionPlanes(TTransitionPlane cur, const TTransitionPlane* nxtIn,
                                         uint32_t word, double x, int partPageCount,
                                         TTransitionReload reload, void* curRaster, void* nxtRaster) {
    if (!(x > 1e-10)) return;  // also refuses NaN
    if (!cur.Pixels || cur.Width <= 0 || cur.Height <= 0) return;
    // A next plane that does not match in size, or shares the current one's pixels, is treated as
    // absent.
    if (nxtIn && (!nxtIn->Pixels || nxtIn->Pixels == cur.Pixels || nxtIn->Width != cur.Width || nxtIn->Height != cur.Height)) nxtIn = nullptr;
    const int mode = AnimEffectMode(word), variant = AnimEffectParam(word);
    // With a page count of one, effects other than the scroll lead to zero pixels instead of to
    // the next raster.
    const bool toEmpty = partPageCount == 1 && mode != 1;
    // The last frame is set outright, since truncated sizes and repeated mosaic cells would leave
    // remnants of the current picture.
    if (x >= 0.999) {
        if (toEmpty) FillPlane(cur, 0);
        else if (nxtIn) CopyPlane(cur, *nxtIn);
        return;
    }
    if (mode < 1 || mode > 4) return;
    std::vector<uint32_t> copy;
    TTransitionPlane nxt;
    if (nxtIn) {
        nxt = *nxtIn;
    } else {
        // Without a next plane the current picture serves as its own successor, from a copy,
        // because the effects overwrite cur while reading nxt.
        copy.resize(size_t(cur.Width) * cur.Height);
        nxt = cur;
        nxt.Pixels = copy.data();
        nxt.Stride = cur.Width;
        CopyPlane(nxt, cur);
        nxtRaster = nullptr;  // the copy has no backing stream of its own
    }
    // When a next raster was given, nxt still points at its pixels, so the caller's raster is
    // cleared too.
    if (toEmpty) FillPlane(nxt, 0);
    switch (mode) {
    case 1: Scroll(cur, nxt, variant, x, reload, curRaster, nxtRaster); break;
    case 2: Wipe(cur, nxt, variant, x); break;
    case 3: ShapeWipe(cur, nxt, variant, x); break;
    default:
        if (variant == 0) Blend(cur, nxt, x);
        else if (variant <= 3) Mosaic(cur, nxt, variant, x);
        break;
    }
}

void TAnimEffectDM::DrawTransition(TImg* cur, TImg* nxt, uint32_t word, double progress, TObj* part) {
    // Without a part the count stays 0, which rules out the transition to empty pixels.
    int pages = 0;
    if (part) pages = int(part->Pages.size());
    DrawTransition(cur, nxt, word, progress, pages);
}

const std::vector<std::string>* TAnimEffectDM::GetParamList(int index) {
    if (index < 0 || index > 3) return nullptr;
    // The first list marks whether the four have been built, so it is filled together with the
    // others. The index is the mode minus one, and the number leading each entry is the variant
    // the effects switch on, so order and numbers must stay in step with them. The lists belong to
    // this object.
    if (!ParamLists[0]) {
        const std::vector<std::string> scroll = {"0:右から左", "1:左から右", "2:下から上", "3:上から下"};
        std::vector<std::string> wipe = scroll;
        for (const char* s : {"4:中央から左右", "5:左右から中央", "6:中央から上下", "7:上下から中央"}) wipe.push_back(s);
        ParamLists[0] = std::make_unique<std::vector<std::string>>(scroll);
        ParamLists[1] = std::make_unique<std::vector<std::string>>(wipe);
        ParamLists[2] = std::make_unique<std::vector<std::string>>(std::vector<std::string>{
            "0:四角(外側から）", "1:四角(内側から）", "2:円(外側から）", "3:円(内側から）",
            "4:十字(外側から）", "5:十字(内側から）", "6:時計(時計周り）", "7:時計(反時計周り）"});
        ParamLists[3] = std::make_unique<std::vector<std::string>>(std::vector<std::string>{
            "0:合成（平均）", "1:モザイク（小）", "2:モザイク（中）", "3:モザイク（大）"});
    }
    return ParamLists[index].get();
}

// ---------------------------------------------------------------------------------------------
// Rasters

namespace {

TTransitionPlane PlaneOf(TImg& img) {
    TTransitionPlane p;
    p.Pixels = img.Pixels;
    p.Width = img.Width;
    p.Height = img.Height;
    p.Stride = img.Width;
    auto narrow = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The window's place inside the source picture: Rect.Left 150 and SourceRect.Left 100 give 50.
    // The subtraction is done in 64 bits and clamped, so extreme rectangles do not wrap.
    p.PicLeft = narrow(int64_t(img.Rect.Left) - img.SourceRect.Left);
    p.PicTop = narrow(int64_t(img.Rect.Top) - img.SourceRect.Top);
    p.PicWidth = narrow(RectWidth(img.SourceRect));
    p.PicHeight = narrow(RectHeight(img.SourceRect));
    return p;
}

// Re-reads the raster's window moved by (dx, dy) from its backing stream; Rect and SourceRect are
// kept as they were.
bool ReloadWindow(void* raster, int dx, int dy, TTransitionPlane& plane) {
    TImg& img = *static_cast<TImg*>(raster);
    if (!img.SourceFile) return false;
    const TRect rect = img.Rect, source = img.SourceRect;
    TVFile* file = img.SourceFile;
    const int32_t w = img.Width, h = img.Height;
    // In coordinates whose origin is the picture's top left corner, like the source rectangle
    // passed below: PicLeft 50, dx 25 and a width of 200 read columns 75 to 275.
    const TRect moved(int32_t(plane.PicLeft + int64_t(dx)), int32_t(plane.PicTop + int64_t(dy)),
                      int32_t(plane.PicLeft + int64_t(dx) + w), int32_t(plane.PicTop + int64_t(dy) + h));
    if (!AnimEffectLoadWindow) return false;
    AnimEffectLoadWindow(img, TRect(0, 0, int32_t(RectWidth(source)), int32_t(RectHeight(source))), moved);
    img.Rect = rect;
    img.SourceRect = source;
    img.SourceFile = file;
    // The effects go on with the old width and height, so a buffer of another size is unusable;
    // null Pixels tells Scroll to stop.
    if (img.IsEmpty() || img.Width != w || img.Height != h) {
        plane.Pixels = nullptr;
        return false;
    }
    // Loading may have replaced the buffer, so the plane takes the pointer afresh.
    plane.Pixels = img.Pixels;
    plane.Stride = img.Width;
    return true;
}

}  // namespace

void TAnimEffectDM::DrawTransition(TImg* cur, TImg* nxt, uint32_t word, double progress, int partPageCount) {
    if (!cur || cur->IsEmpty()) return;
    TTransitionPlane c = PlaneOf(*cur);
    // Without a usable picture frame the raster is its own picture.
    constexpr int kFar = 1 << 28;
    // The bound also leaves headroom for int sums such as PicTop + y - H / 2.
    if (c.PicWidth <= 0 || c.PicHeight <= 0 || c.PicWidth > kFar || c.PicHeight > kFar || std::abs(c.PicLeft) > kFar ||
        std::abs(c.PicTop) > kFar) {
        c.PicLeft = c.PicTop = 0;
        c.PicWidth = c.Width;
        c.PicHeight = c.Height;
    }
    TTransitionPlane n;
    const TTransitionPlane* np = nullptr;
    if (nxt && !nxt->IsEmpty() && nxt != cur) {
        // The next plane takes over the current one's picture frame, including the fallback above,
        // and its own Rect is not consulted; a differing raster size makes DrawTransitionPlanes
        // drop it.
        n = c;
        n.Pixels = nxt->Pixels;
        n.Stride = nxt->Width;
        n.Width = nxt->Width;
        n.Height = nxt->Height;
        np = &n;
    }
    DrawTransitionPlanes(c, np, word, progress, partPageCount, ReloadWindow, cur, np ? nxt : nullptr);
}
