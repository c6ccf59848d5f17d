// Page transitions: each mode and variant against the per-pixel rules, at the edges of progress,
// over windows of a picture, and a pinned checksum over seed-driven cases.
#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/AnimEffect.h"

namespace {

// Draws transitions between two made-up pictures whose pixels name their own row and column, so a
// wrong pixel also tells where it came from. The old picture is drawn over in place, and the
// result is compared with rules written out again here, with a drawing of the whole picture, or
// with a stored hash. The first tests work on bare pixel planes through TBuf. The later ones go
// through TImg rasters and DrawTransition, where the window's place, the page count and the
// backing stream come from the objects. One of them swaps the global AnimEffectLoadWindow and has
// to put it back.
constexpr double kPi = 3.14159265358979323846;

// Takes the row first, then the column. The row fills bits 12 to 23 and the column bits 0 to 11,
// so OldPix(3, 5) is 0xFF003005 and coordinates below 4096 stay distinct. NewPix differs only in
// its alpha of 0x7F, which is how tests tell the two pictures apart.
uint32_t OldPix(int i, int j) { return 0xFF000000u | uint32_t(i & 0xFFF) << 12 | uint32_t(j & 0xFFF); }
uint32_t NewPix(int i, int j) { return 0x7F000000u | uint32_t(i & 0xFFF) << 12 | uint32_t(j & 0xFFF); }

// Packs a transition as the drawing code takes it: mode from bit 16 up, variant in bits 8 to 15,
// time in bits 0 to 7. Word(4, 3, 0x10) gives 0x00040310, the word CaptionLists takes apart again.
// Variant and time must fit in a byte, or they spill into the field above.
uint32_t Word(int mode, int variant, int time = 4) {
    return uint32_t(mode) << 16 | uint32_t(variant) << 8 | uint32_t(time);
}

// A raster holding the window (left, top, w, h) of a W x H picture.
struct TBuf {
    std::vector<uint32_t> Px;
    TTransitionPlane P;
    TBuf(int W, int H, int left, int top, int w, int h, bool next) : Px(size_t(w) * h) {
        // P points into the storage of Px, so Px must not be reallocated, and a copied TBuf would
        // still draw into the pixels of the one it was copied from.
        P.Pixels = Px.data();
        P.Width = w;
        P.Height = h;
        P.Stride = w;
        // Buffer pixel (0, 0) is picture pixel (left, top), while PicWidth and PicHeight keep the
        // size of the whole picture, on which the edges of a transition depend.
        P.PicLeft = left;
        P.PicTop = top;
        P.PicWidth = W;
        P.PicHeight = H;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Px[size_t(y) * w + x] = next ? NewPix(top + y, left + x) : OldPix(top + y, left + x);
    }
    TBuf(int W, int H, bool next) : TBuf(W, H, 0, 0, W, H, next) {}
    uint32_t at(int x, int y) const { return Px[size_t(y) * P.Width + x]; }
};

// The conditions of the wipes and shape wipes, pixel by pixel, as the rules state them.
bool Swept(int dx, int dy, double s) {
    // The angle of the clock hand: straight up at s = 0 and turning clockwise, so s = 0.25 gives
    // 0, pointing right.
    const double a = kPi / 2 - 2 * kPi * s;
    const int deg = int(s * 360);
    int64_t k;
    // k is the slope of the hand times 100000, cut to 32 bits. Where the cosine is close to zero
    // the division would blow up, so the sine alone is scaled. At s = 0.5 the sine is -1, and
    // -10000000000 cut to 32 bits is -1410065408.
    if (std::fabs(std::cos(a)) > 0.00001) k = int32_t(uint32_t(int64_t(100000 * std::sin(a) / std::cos(a))));
    else k = int32_t(uint32_t(int64_t(std::sin(a) * 1e10)));
    // The centre column has no slope, and dividing by dx would fail. Its upper part, centre
    // included, is swept as soon as the hand has moved a full degree, its lower part only after
    // 180 degrees.
    if (dx == 0) return (dy > 0 && deg > 180) || (dy <= 0 && deg > 0);
    // The minus sign turns rows that grow downwards into slopes that grow upwards. In a 40 x 40
    // picture, column 30 and row 10 give dx 10, dy -10 and m 100000. At a quarter turn k is 0, so
    // the pixel is swept; row 30 gives -100000 and is not.
    const int64_t m = int64_t(dy) * -100000 / dx;
    if (dx > 0) return (deg < 180 && m >= k) || deg >= 180;
    return deg > 180 && m >= k;
}

// Tells whether pixel (row i, column j) shows the next picture at progress x. Mode 2 compares the
// position with the strips kx and ky; the code after the switch holds the rules of mode 3, which
// measure from the centre. Whole-number division and the choice of < or <= fix the exact edge, so
// rewriting a condition can move it by a pixel.
bool TakesNext(int mode, int v, int i, int j, int W, int H, double x) {
    const int kx = int(W * x), ky = int(x * H);
    if (mode == 2) {
        switch (v) {
        // The strict comparison takes one column fewer than variant 1: with W 10 and kx 5 this
        // takes columns 6 to 9, variant 1 takes 0 to 4.
        case 0: return j > W - kx;
        case 1: return j < kx;
        case 2: return i > H - ky;
        case 3: return i < ky;
        // With W 100 and x 0.5, kx / 2 is 25, so variant 4 takes columns 26 to 74, opening from
        // the middle. Variant 5 takes 0 to 25 and 75 to 99, closing in from both sides.
        case 4: return std::abs(j - W / 2) < kx / 2;
        case 5: return std::abs(j - W / 2) >= (W - kx) / 2;
        case 6: return std::abs(i - H / 2) < ky / 2;
        case 7: return std::abs(i - H / 2) >= (H - ky) / 2;
        }
        return false;
    }
    const int dx = j - W / 2, dy = i - H / 2;
    // Scales both distances to about -1000 to 1000, whatever the picture's size, so the circle of
    // variants 2 and 3 becomes an ellipse with the picture's proportions. The 64-bit type keeps
    // the products from overflowing.
    const int64_t u = int64_t(dx) * 2000 / W, w = int64_t(dy) * 2000 / H;
    switch (v) {
    // The operator makes the shape: || here gives a frame closing in, && in variant 1 a box
    // growing from the centre, && in variant 4 four corners, and || in variant 5 a cross.
    case 0: return (W - kx) / 2 < std::abs(dx) || (H - ky) / 2 < std::abs(dy);
    case 1: return std::abs(dx) < kx / 2 && std::abs(dy) < ky / 2;
    case 2: return (1 - x) * (1 - x) * 1999396 < double(u * u + w * w);
    case 3: return x * x * 1999396 > double(u * u + w * w);
    case 4: return (W - kx) / 2 < std::abs(dx) && (H - ky) / 2 < std::abs(dy);
    case 5: return std::abs(dx) < kx / 2 || std::abs(dy) < ky / 2;
    case 6: return Swept(dx, dy, x);
    // Counter-clockwise is what a clockwise sweep to 1 - x leaves over: at x = 0.25 the sweep
    // covers three quarters of the turn, and the upper-left quarter remains.
    case 7: return !Swept(dx, dy, 1 - x);
    }
    return false;
}

// One FNV-1a step for each of the four bytes, lowest first. Taking the bytes by shifts keeps the
// hash the same whatever the byte order of the machine.
uint64_t Fnv(uint64_t h, uint32_t v) {
    for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(AnimEffect, WipesAndShapesFollowThePixelRules) {
    // One-pixel, odd, wide and tall sizes make the halves and strips round in different ways,
    // which is where the drawing code and the rules could part.
    const int sizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {100, 50}, {33, 64}, {40, 40}};
    // All values lie inside the transition. From 0.999 on the end state takes over, as
    // StartAndEndStates checks, so 0.998 tests the last stretch the rules still govern.
    const double progress[] = {0.01, 0.1, 0.25, 0.3, 0.5, 0.6, 0.73, 0.75, 0.9, 0.998};
    for (int mode : {2, 3})
        for (int v = 0; v < 8; ++v)
            for (auto& sz : sizes)
                for (double x : progress) {
                    const int W = sz[0], H = sz[1];
                    TBuf cur(W, H, false), nxt(W, H, true);
                    TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(mode, v), x, 0);
                    for (int i = 0; i < H; ++i)
                        for (int j = 0; j < W; ++j) {
                            const uint32_t want = TakesNext(mode, v, i, j, W, H, x) ? NewPix(i, j) : OldPix(i, j);
                            ASSERT_EQ(cur.at(j, i), want) << "mode " << mode << " variant " << v << " size " << W
                                                         << "x" << H << " x=" << x << " at " << j << "," << i;
                        }
                }
}

TEST(AnimEffect, WindowsOfAPictureMatchTheWholePicture) {
    // A raster holding part of its picture shows the same pixels as the whole picture would.
    const int W = 37, H = 23;
    // Left, top, width and height: an inner part, the full top row, the lower-right corner (30 + 7
    // = 37, 20 + 3 = 23) and a single column.
    const int windows[][4] = {{5, 3, 10, 8}, {0, 0, 37, 1}, {30, 20, 7, 3}, {12, 0, 1, 23}};
    for (int mode : {2, 3, 4})
        for (int v = 0; v < 8; ++v) {
            if (mode == 4 && v > 0) continue;
            for (double x : {0.2, 0.5, 0.8}) {
                TBuf whole(W, H, false), wholeNext(W, H, true);
                TAnimEffectDM::DrawTransitionPlanes(whole.P, &wholeNext.P, Word(mode, v), x, 0);
                for (auto& w : windows) {
                    TBuf cur(W, H, w[0], w[1], w[2], w[3], false), nxt(W, H, w[0], w[1], w[2], w[3], true);
                    TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(mode, v), x, 0);
                    for (int y = 0; y < w[3]; ++y)
                        for (int xx = 0; xx < w[2]; ++xx)
                            ASSERT_EQ(cur.at(xx, y), whole.at(w[0] + xx, w[1] + y))
                                << "mode " << mode << " variant " << v << " x=" << x;
                }
            }
        }
}

TEST(AnimEffect, NamedCases) {
    {  // wipe 0 at one half on a 100-pixel-wide picture takes columns 51..99
        TBuf cur(100, 2, false), nxt(100, 2, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(2, 0), 0.5, 0);
        for (int j = 0; j < 100; ++j) EXPECT_EQ(cur.at(j, 1), j >= 51 ? NewPix(1, j) : OldPix(1, j)) << j;
    }
    {  // clockwise clock at a quarter: the upper-right quarter
        TBuf cur(40, 40, false), nxt(40, 40, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(3, 6), 0.25, 0);
        EXPECT_EQ(cur.at(30, 10), NewPix(10, 30));
        EXPECT_EQ(cur.at(39, 0), NewPix(0, 39));
        EXPECT_EQ(cur.at(10, 10), OldPix(10, 10));
        EXPECT_EQ(cur.at(30, 30), OldPix(30, 30));
        EXPECT_EQ(cur.at(10, 30), OldPix(30, 10));
    }
    {  // counter-clockwise at a quarter: the upper-left quarter
        TBuf cur(40, 40, false), nxt(40, 40, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(3, 7), 0.25, 0);
        EXPECT_EQ(cur.at(10, 10), NewPix(10, 10));
        EXPECT_EQ(cur.at(30, 10), OldPix(10, 30));
        EXPECT_EQ(cur.at(30, 30), OldPix(30, 30));
    }
    {  // circle from inside at small progress: a central ellipse shaped like the picture
        TBuf cur(200, 100, false), nxt(200, 100, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(3, 3), 0.1, 0);
        int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (cur.at(x, y) >> 24 == 0x7F) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        // If no pixel were taken, the limits would keep their start values of 1000 and -1, and the
        // averages below would mean nothing.
        ASSERT_GE(maxX, 0);
        EXPECT_NEAR((minX + maxX) / 2.0, 100, 1.5);
        EXPECT_NEAR((minY + maxY) / 2.0, 50, 1.5);
        // By the circle rule in TakesNext the limit is 0.01 * 1999396, about 19994. A column step
        // counts 10 and a row step 20, so 14 columns and 7 rows (140 * 140 = 19600) still fit on
        // each side. That is 29 x 15 pixels, a ratio of about 1.93.
        EXPECT_NEAR(double(maxX - minX + 1) / (maxY - minY + 1), 2.0, 0.25);
        EXPECT_LT(maxX - minX, 40);
    }
}

TEST(AnimEffect, BlendMixesEveryChannel) {
    TBuf cur(3, 2, false), nxt(3, 2, true);
    // Each list has the six values of a 3 x 2 buffer, so the vector has room for them and P.Pixels
    // can stay valid.
    cur.Px = {0xFF000000, 0x00FFFFFF, 0x80402010, 0x12345678, 0xFFFFFFFF, 0};
    nxt.Px = {0xFFFFFFFF, 0x00000000, 0x10204080, 0x87654321, 0xFFFFFFFF, 0xFFFFFFFF};
    // Drawing overwrites cur, so the inputs are kept for working out the expected mix.
    const std::vector<uint32_t> a = cur.Px, b = nxt.Px;
    const double x = 0.3;
    TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(4, 0), x, 0);
    // 0.3 * 256 is cut to 76, leaving a weight of 180 for the old pixel. A channel going from 255
    // to 0 becomes 180 * 255 / 256 = 179, and one going from 0 to 255 becomes 75. The weights add
    // up to 256, so equal channels keep their value.
    const int m = int(x * 256);
    for (size_t k = 0; k < a.size(); ++k) {
        uint32_t want = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const int c = int((a[k] >> sh) & 0xFF), n = int((b[k] >> sh) & 0xFF);
            want |= uint32_t((m * n + (256 - m) * c) / 256) << sh;
        }
        EXPECT_EQ(cur.Px[k], want) << k;
    }
}

TEST(AnimEffect, MosaicFillsCellsSteadily) {
    // 100 x 50 with cells of 16 is a 7 x 4 grid; one half switches 14 times.
    auto cellsAt = [](double x, int variant, int W, int H) {
        TBuf cur(W, H, false), nxt(W, H, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(4, variant), x, 0);
        const int z = variant == 1 ? 4 : variant == 2 ? 8 : 16;
        // The extra cell takes the remainder at the right and lower edge: 61 columns with cells of
        // 4 need 16, as column 60 falls in cell 15.
        const int cw = W / z + 1, ch = H / z + 1;
        std::vector<int> cells(size_t(cw) * ch, -1);
        for (int y = 0; y < H; ++y)
            for (int xx = 0; xx < W; ++xx) {
                const int isNew = cur.at(xx, y) >> 24 == 0x7F;
                int& c = cells[size_t(y / z) * cw + xx / z];
                // -1 marks a cell with no pixel looked at yet; after the first, the other pixels
                // of the cell have to agree with it.
                EXPECT_TRUE(c == -1 || c == isNew) << "cell switched only in part";
                c = isNew;
            }
        return cells;
    };
    auto half = cellsAt(0.5, 3, 100, 50);
    ASSERT_EQ(half.size(), 28u);
    int on = 0;
    for (int c : half) on += c == 1;
    EXPECT_GE(on, 12);
    EXPECT_LE(on, 14);
    for (int variant = 1; variant <= 3; ++variant) {
        // Starts empty for each variant, so cells of grids with different cell sizes are not
        // compared. The progress values must rise, as a switched cell is expected to stay so only
        // going forward.
        std::vector<int> prev;
        for (double x : {0.1, 0.3, 0.6, 0.9, 0.998}) {
            auto now = cellsAt(x, variant, 61, 29);
            if (!prev.empty())
                for (size_t k = 0; k < now.size(); ++k)
                    if (prev[k] == 1) {
                        EXPECT_EQ(now[k], 1) << "a switched cell stays switched";
                    }
            prev = now;
        }
    }
}

// A mosaic carries its cells on from the frame before: frames going forward, backward and on
// another grid in between give the pixels of a frame drawn with nothing carried (on a thread of
// its own).
TEST(AnimEffect, MosaicFramesEqualFramesDrawnAfresh) {
    auto frame = [](int variant, int W, int H, double x) {
        TBuf cur(W, H, false), nxt(W, H, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(4, variant), x, 0);
        return cur.Px;
    };
    struct Step {
        int variant, W, H;
        double x;
    };
    // The order matters, since each frame follows the one before on this thread. The last two
    // steps share a grid but not a size: with cells of 8, widths 40 and 41 both give 6 cell
    // columns.
    const Step steps[] = {{1, 97, 61, 0.1}, {1, 97, 61, 0.35}, {1, 97, 61, 0.36}, {1, 97, 61, 0.8},
                          {3, 97, 61, 0.5}, {1, 97, 61, 0.9},  {1, 97, 61, 0.2},  {2, 40, 300, 0.6},
                          {2, 40, 300, 0.7}, {2, 41, 300, 0.7}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.variant) + " " + std::to_string(s.W) + " " + std::to_string(s.x));
        const std::vector<uint32_t> carried = frame(s.variant, s.W, s.H, s.x);
        std::vector<uint32_t> fresh;
        // Joined at once, so fresh is fully written before the comparison and the captured
        // references stay valid while the thread runs.
        std::thread([&] { fresh = frame(s.variant, s.W, s.H, s.x); }).join();
        EXPECT_EQ(carried, fresh);
    }
}

TEST(AnimEffect, ScrollMovesBothPictures) {
    const int W = 8, H = 4;
    for (int v = 0; v < 4; ++v) {
        TBuf cur(W, H, false), nxt(W, H, true);
        // A quarter of 8 columns is 2 and a quarter of 4 rows is 1; the old picture moves by that
        // much and the next one fills the gap.
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(1, v), 0.25, 0);
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) {
                uint32_t want;
                switch (v) {
                case 0: want = j < 6 ? OldPix(i, j + 2) : NewPix(i, j - 6); break;  // dx1 -2, dx2 6
                case 1: want = j >= 2 ? OldPix(i, j - 2) : NewPix(i, j + 6); break;  // dx1 2, dx2 -6
                case 2: want = i < 3 ? OldPix(i + 1, j) : NewPix(i - 3, j); break;   // dy1 -1, dy2 3
                default: want = i >= 1 ? OldPix(i - 1, j) : NewPix(i + 3, j); break; // dy1 1, dy2 -3
                }
                ASSERT_EQ(cur.at(j, i), want) << "variant " << v << " at " << j << "," << i;
            }
    }
    // A one-page part scrolls its own picture around: what leaves on one side comes back.
    for (int v = 0; v < 4; ++v) {
        TBuf cur(W, H, false);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, nullptr, Word(1, v), 0.25, 1);
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) {
                uint32_t want;
                switch (v) {
                case 0: want = OldPix(i, (j + 2) % W); break;
                // Adding W before the remainder keeps the index from going negative: column 0
                // reads (0 + 8 - 2) % 8 = 6.
                case 1: want = OldPix(i, (j + W - 2) % W); break;
                case 2: want = OldPix((i + 1) % H, j); break;
                default: want = OldPix((i + H - 1) % H, j); break;
                }
                ASSERT_EQ(cur.at(j, i), want) << "variant " << v << " at " << j << "," << i;
            }
    }
}

namespace {
// Backing store of a scrolled window: the whole old and next pictures.
struct TWindowSource {
    int W, H;
    bool Next;
    std::vector<uint32_t>* Px;
    int Left, Top;
};
// Refills the plane with the window moved by (dx, dy) over its picture, with zero outside the
// picture. With Left 4 and dx 4, plane column 0 gets picture column 8. The raster pointer has to
// be one of the TWindowSource objects handed to DrawTransitionPlanes, as the cast cannot check it.
bool ReloadFromPicture(void* raster, int dx, int dy, TTransitionPlane& plane) {
    auto* s = static_cast<TWindowSource*>(raster);
    for (int y = 0; y < plane.Height; ++y)
        for (int x = 0; x < plane.Width; ++x) {
            const int i = s->Top + dy + y, j = s->Left + dx + x;
            const bool inside = i >= 0 && i < s->H && j >= 0 && j < s->W;
            plane.Pixels[size_t(y) * plane.Stride + x] = inside ? (s->Next ? NewPix(i, j) : OldPix(i, j)) : 0;
        }
    return true;
}
}  // namespace

TEST(AnimEffect, ScrollOfAWindowRereadsTheMovedWindows) {
    const int W = 16, H = 12;
    for (int v = 0; v < 4; ++v)
        for (double x : {0.1, 0.25, 0.6}) {
            TBuf whole(W, H, false), wholeNext(W, H, true);
            TAnimEffectDM::DrawTransitionPlanes(whole.P, &wholeNext.P, Word(1, v), x, 0);
            // The buffers hold only columns 4 to 11 and rows 3 to 7, so a scroll needs pixels that
            // are not in them; the callback supplies these from the picture.
            TBuf cur(W, H, 4, 3, 8, 5, false), nxt(W, H, 4, 3, 8, 5, true);
            TWindowSource cs{W, H, false, &cur.Px, 4, 3}, ns{W, H, true, &nxt.Px, 4, 3};
            TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(1, v), x, 0, ReloadFromPicture, &cs, &ns);
            for (int y = 0; y < 5; ++y)
                for (int xx = 0; xx < 8; ++xx)
                    ASSERT_EQ(cur.at(xx, y), whole.at(4 + xx, 3 + y)) << "variant " << v << " x=" << x;
        }
    // Without backing streams the window's pixels stay where they are; the next picture's
    // columns still replace the ones it covers.
    TBuf cur(W, H, 4, 3, 8, 5, false), nxt(W, H, 4, 3, 8, 5, true);
    TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(1, 0), 0.5, 0);
    // Half of 16 columns is 8, so the next picture covers from picture column 8 on: buffer columns
    // 4 to 7 change, while 0 to 3 keep their old pixels unmoved.
    for (int xx = 0; xx < 8; ++xx) EXPECT_EQ(cur.at(xx, 0), 4 + xx >= 8 ? NewPix(3, 4 + xx) : OldPix(3, 4 + xx));
}

TEST(AnimEffect, StartAndEndStates) {
    // Modes 0 and 5 and variant 9 are run on purpose: the start and end states hold for unknown
    // values too, though halfway through such words change nothing.
    for (int mode = 0; mode <= 5; ++mode)
        for (int v : {0, 1, 3, 7, 9}) {
            for (double x : {0.0, 1e-10, -0.5}) {
                TBuf cur(9, 7, false), nxt(9, 7, true), orig(9, 7, false);
                TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(mode, v), x, 0);
                EXPECT_EQ(cur.Px, orig.Px);
            }
            for (double x : {0.999, 1.0, 7.0}) {
                TBuf cur(9, 7, false), nxt(9, 7, true);
                TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, Word(mode, v), x, 0);
                EXPECT_EQ(cur.Px, nxt.Px) << "end state is the next page";
                TBuf one(9, 7, false);
                TAnimEffectDM::DrawTransitionPlanes(one.P, &nxt.P, Word(mode, v), x, 1);
                // With a page count of 1, scrolling still ends on the picture passed as next,
                // while the other modes ignore it and end with all 63 pixels (9 x 7) zero.
                if (mode == 1) {
                    EXPECT_EQ(one.Px, nxt.Px);
                } else {
                    EXPECT_EQ(one.Px, std::vector<uint32_t>(63, 0)) << "a one-page part ends empty";
                }
                TBuf alone(9, 7, false), orig(9, 7, false);
                // With no next picture and a page count other than 1 there is nothing to change
                // to, so even the end state keeps the old picture.
                TAnimEffectDM::DrawTransitionPlanes(alone.P, nullptr, Word(mode, v), x, 2);
                EXPECT_EQ(alone.Px, orig.Px);
            }
        }
    // Unknown modes and variants leave the picture unchanged.
    for (uint32_t w : {Word(0, 0), Word(5, 0), Word(255, 1), Word(1, 4), Word(2, 8), Word(3, 8), Word(4, 4)}) {
        TBuf cur(9, 7, false), nxt(9, 7, true), orig(9, 7, false);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, &nxt.P, w, 0.5, 0);
        EXPECT_EQ(cur.Px, orig.Px) << std::hex << w;
    }
    // A one-page part outside scroll mode wipes into an empty picture.
    TBuf cur(10, 2, false), orig(10, 2, false);
    TAnimEffectDM::DrawTransitionPlanes(cur.P, nullptr, Word(2, 1), 0.5, 1);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(cur.at(j, 0), j < 5 ? 0u : OldPix(0, j));
}

TEST(AnimEffect, CaptionLists) {
    TAnimEffectDM dm;
    // Lists are numbered from 0 while modes start at 1, so list 3 belongs to mode 4. Outside 0 to
    // 3 the answer is null. The number before the colon is both the entry's index and its variant.
    EXPECT_EQ(dm.GetParamList(-1), nullptr);
    EXPECT_EQ(dm.GetParamList(4), nullptr);
    ASSERT_NE(dm.GetParamList(0), nullptr);
    EXPECT_EQ(dm.GetParamList(0)->size(), 4u);
    EXPECT_EQ(dm.GetParamList(1)->size(), 8u);
    EXPECT_EQ(dm.GetParamList(2)->size(), 8u);
    EXPECT_EQ(dm.GetParamList(3)->size(), 4u);
    EXPECT_EQ((*dm.GetParamList(0))[0], "0:右から左");
    EXPECT_EQ((*dm.GetParamList(1))[4], "4:中央から左右");
    EXPECT_EQ((*dm.GetParamList(2))[1], "1:四角(内側から）");
    EXPECT_EQ((*dm.GetParamList(2))[7], "7:時計(反時計周り）");
    EXPECT_EQ((*dm.GetParamList(3))[0], "0:合成（平均）");
    EXPECT_EQ(AnimEffectTime(0x00040310u), 0x10);
    EXPECT_EQ(AnimEffectParam(0x00040310u), 3);
    EXPECT_EQ(AnimEffectMode(0x00040310u), 4);
}

TEST(AnimEffect, SeedDrivenChecksum) {
    // The generator's sequence is fixed by the C++ standard, and plain remainders are used, so the
    // cases are the same with any library. Adding, dropping or reordering a draw changes all later
    // cases and with them the checksum.
    std::mt19937 rng(20261214);
    uint64_t h = 1469598103934665603ull;
    for (int n = 0; n < 600; ++n) {
        const int W = 1 + int(rng() % 40), H = 1 + int(rng() % 30);
        const int mode = 1 + int(rng() % 4), v = int(rng() % 8);
        // Steps of 0.001 from 0 to 0.999, so both the untouched start and the end state can come
        // up.
        const double x = (rng() % 1000) / 1000.0;
        const int pages = int(rng() % 3);
        const bool withNext = rng() % 4 != 0;
        TBuf cur(W, H, false), nxt(W, H, true);
        TAnimEffectDM::DrawTransitionPlanes(cur.P, withNext ? &nxt.P : nullptr, Word(mode, v), x, pages);
        for (uint32_t p : cur.Px) h = Fnv(h, p);
    }
    EXPECT_EQ(h, 11410917719813690367ull) << "checksum";
}

// ---------------------------------------------------------------------------------------------
// Through rasters

#include "model/Image.h"
#include "model/Obj.h"

namespace {
// At takes the column first, while NewPix and OldPix take the row first, hence the swapped
// arguments.
TImg Picture(int w, int h, bool next) {
    TImg img(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At(x, y) = next ? NewPix(y, x) : OldPix(y, x);
    return img;
}
}  // namespace

TEST(AnimEffect, RastersAndParts) {
    TAnimEffectDM dm;
    {  // whole rasters: the same as the planes
        TImg cur = Picture(20, 10, false), nxt = Picture(20, 10, true);
        dm.DrawTransition(&cur, &nxt, Word(2, 1), 0.5, nullptr);
        for (int x = 0; x < 20; ++x) EXPECT_EQ(cur.At(x, 3), x < 10 ? NewPix(3, x) : OldPix(3, x));
    }
    {  // a raster holding a window of its picture: picture coordinates decide
        TImg cur(5, 2, 15, 6), nxt(5, 2, 15, 6);
        // Rect places the raster and SourceRect the whole picture in the same coordinates, so
        // raster column 0 is picture column 5. The wipe's edge is at 20 * 0.5 = 10, which leaves
        // raster columns 0 to 4 for the next picture.
        cur.SourceRect = nxt.SourceRect = TRect(0, 0, 20, 10);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                cur.At(x, y) = OldPix(2 + y, 5 + x);
                nxt.At(x, y) = NewPix(2 + y, 5 + x);
            }
        dm.DrawTransition(&cur, &nxt, Word(2, 1), 0.5, nullptr);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(cur.At(x, 0), 5 + x < 10 ? NewPix(2, 5 + x) : OldPix(2, 5 + x));
    }
    {  // the part's page count decides
        TObj one(nullptr, "one", okGroup), two(nullptr, "two", okGroup);
        one.Pages.resize(1);
        two.Pages.resize(2);
        TImg cur = Picture(6, 3, false);
        // 0.9999 is past the end limit, so the page count alone decides: the part with one page
        // ends empty, the one with two ends on the next picture.
        dm.DrawTransition(&cur, nullptr, Word(4, 0), 0.9999, &one);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(cur.At(x, 1), 0u);
        TImg twoPic = Picture(6, 3, false), nxt = Picture(6, 3, true);
        dm.DrawTransition(&twoPic, &nxt, Word(4, 0), 0.9999, &two);
        EXPECT_EQ(twoPic.At(2, 2), NewPix(2, 2));
    }
    {  // empty or mismatched rasters are left alone
        TImg empty, small = Picture(3, 3, false), big = Picture(4, 4, true);
        dm.DrawTransition(&empty, &big, Word(4, 0), 0.5, nullptr);
        dm.DrawTransition(nullptr, &big, Word(4, 0), 0.5, nullptr);
        dm.DrawTransition(&small, &big, Word(2, 0), 0.5, nullptr);  // a different size counts as none
        EXPECT_EQ(small.At(0, 0), OldPix(0, 0));
        // One raster serves as both pictures; mixing a value half and half with itself gives it
        // back, so nothing may change.
        dm.DrawTransition(&small, &small, Word(4, 0), 0.5, nullptr);
        EXPECT_EQ(small.At(1, 1), OldPix(1, 1));
    }
}

namespace {
// Stands in for re-reading a raster's window from its backing stream: the picture is 16 x 6 and
// a raster's pixels name their picture row and column; the next page's rasters have no alpha 0xFF.
TVFile* const kOldStream = reinterpret_cast<TVFile*>(uintptr_t(0x1000));
// The rectangles arrive relative to the picture's corner, which the check on source confirms. The
// stream pointer is only compared, never followed, to choose the old or the next picture. Rect is
// overwritten here, so the caller has to set the raster's placement right again.
void LoadWindowFromPicture(TImg& img, const TRect& source, const TRect& rect) {
    ASSERT_TRUE(source == TRect(0, 0, 16, 6));
    img.Rect = rect;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) {
            const int i = rect.Top + y, j = rect.Left + x;
            const bool inside = i >= 0 && i < 6 && j >= 0 && j < 16;
            img.At(x, y) = !inside ? 0 : img.SourceFile == kOldStream ? OldPix(i, j) : NewPix(i, j);
        }
}
}  // namespace

TEST(AnimEffect, ScrolledRasterWindowIsReread) {
    AnimEffectLoadWindow = LoadWindowFromPicture;
    TVFile* const newStream = reinterpret_cast<TVFile*>(uintptr_t(0x2000));
    for (int v = 0; v < 4; ++v) {
        TImg whole = Picture(16, 6, false), wholeNext = Picture(16, 6, true);
        TAnimEffectDM dm;
        dm.DrawTransition(&whole, &wholeNext, Word(1, v), 0.3, nullptr);
        TImg cur(10, 11, 18, 14), nxt(10, 11, 18, 14);  // picture columns 4..11, rows 1..3
        // The window's place in the picture is the difference of the corners: 10 - 6 = 4 columns
        // and 11 - 10 = 1 row.
        cur.SourceRect = nxt.SourceRect = TRect(6, 10, 22, 16);
        cur.SourceFile = kOldStream;
        nxt.SourceFile = newStream;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x) {
                cur.At(x, y) = OldPix(1 + y, 4 + x);
                nxt.At(x, y) = NewPix(1 + y, 4 + x);
            }
        dm.DrawTransition(&cur, &nxt, Word(1, v), 0.3, nullptr);
        EXPECT_TRUE(cur.Rect == TRect(10, 11, 18, 14)) << "placement kept";
        EXPECT_TRUE(cur.SourceRect == TRect(6, 10, 22, 16));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(cur.At(x, y), whole.At(4 + x, 1 + y)) << "variant " << v;
    }
    // The global outlives this test, and the next one reads real streams through the loader set
    // here.
    AnimEffectLoadWindow = AnimEffectLoadWindowFromVFile;
}

#include "model/PFile.h"
#include "model/VFile.h"

TEST(AnimEffect, ScrolledWindowRereadsItsRawStream) {
    // Declared before the streams, so it is destroyed after them.
    TPFile store("");
    TVFile oldStream(store, "old"), newStream(store, "new");
    TImg oldPic = Picture(16, 6, false), newPic = Picture(16, 6, true);
    oldPic.SaveToVFile(oldStream);
    newPic.SaveToVFile(newStream);
    for (int v = 0; v < 4; ++v) {
        TImg whole = Picture(16, 6, false), wholeNext = Picture(16, 6, true);
        TAnimEffectDM dm;
        dm.DrawTransition(&whole, &wholeNext, Word(1, v), 0.45, nullptr);
        TImg cur, nxt;
        // Loads only columns 4 to 11 and rows 1 to 3 of the 16 x 6 picture, so scrolling has to go
        // back to the stream for the rest.
        cur.LoadFromVFile(oldStream, TRect(0, 0, 16, 6), TRect(4, 1, 12, 4));
        nxt.LoadFromVFile(newStream, TRect(0, 0, 16, 6), TRect(4, 1, 12, 4));
        // Checks the loaded window before drawing, so a loading error is not mistaken for a
        // scrolling one.
        ASSERT_EQ(cur.At(0, 0), OldPix(1, 4));
        dm.DrawTransition(&cur, &nxt, Word(1, v), 0.45, nullptr);
        EXPECT_TRUE(cur.Rect == TRect(4, 1, 12, 4));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(cur.At(x, y), whole.At(4 + x, 1 + y)) << "variant " << v;
    }
}
