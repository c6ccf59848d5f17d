#include "parts/figure/LineImage.h"

#include <algorithm>
#include <cmath>

#include "model/Geometry.h"
#include "model/Obj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// Brings a turn into [-pi, pi] by one step of 2 pi.
double WrapOnce(double h) {
    if (h > M_PI) return h - kTwoPi;
    if (h < -M_PI) return h + kTwoPi;
    return h;
}

// Truncation toward zero held well inside int64 (NaN gives 0).
int64_t Trunc64(double v) {
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -1e15, 1e15));
}

// Pixel coordinates of path points, held where sums of sixteen of them cannot overflow.
int64_t PixelCoord(double v) {
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -1e9, 1e9));
}

// FastSqrt without its once-only set-up on every call: the same table (trunc(sqrt(i) * 32768)
// for i below 32768), built here once, and the exact root from 32768 up.
const int32_t* RootTable() {
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> t(32768);
        for (int i = 0; i < 32768; ++i)
            t[size_t(i)] = int32_t(std::sqrt(double(i)) * 32768.0);
        return t;
    }();
    return table.data();
}

inline double TableRoot(const int32_t* table, double x) {
    if (!(x < 32768.0)) return std::sqrt(x);
    if (x < 0) return 0.0;
    return table[int32_t(x)] / 32768.0; // x lies in [0, 32768): the 32-bit conversion truncates alike
}

// !(hypot(dx, dy) > limit) for a limit above 0: the root (slow, exactly rounded) only where the
// squares are too close to tell.
inline bool NotFarther(double dx, double dy, double limit) {
    const double s = dx * dx + dy * dy, l2 = limit * limit;
    if (s < l2 * (1 - 1e-9)) return true;
    if (s > l2 * (1 + 1e-9)) return false;
    return !(std::hypot(dx, dy) > limit);
}

// The columns of the ring between radii r0 and r1 about a centre in column cx, on a row dy from
// it (dy2 = dy * dy, below r1 * r1): one or two closed intervals, their bounds in parts; returns
// the number of bounds (2 or 4).
inline int RingRow(double cx, double dy2, double r0, double r1, double* parts) {
    const double ox = std::sqrt(r1 * r1 - dy2);
    if (!(dy2 < r0 * r0)) {
        parts[0] = cx - ox, parts[1] = cx + ox;
        return 2;
    }
    const double ix = std::sqrt(r0 * r0 - dy2);
    parts[0] = cx - ox, parts[1] = cx - ix, parts[2] = cx + ix, parts[3] = cx + ox;
    return 4;
}

// max(lo, ceil(v)), held at most hi (lo <= hi; NaN gives lo).
inline int32_t CeilAtLeast(double v, int32_t lo, int32_t hi) {
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    const int32_t t = int32_t(v);
    return t < v ? t + 1 : t;
}

// min(hi, floor(v) + 1), held at least lo - 1 (lo <= hi; NaN gives hi).
inline int32_t FloorPlusOneAtMost(double v, int32_t lo, int32_t hi) {
    if (!(v < hi - 1)) return hi;
    if (!(v > lo - 2)) return lo - 1;
    const int32_t t = int32_t(v);
    return (t > v ? t - 1 : t) + 1;
}

TRect GrownRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t margin) {
    auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -2000000000, 2000000000)); };
    return TRect{c(std::min(x0, x1) - margin), c(std::min(y0, y1) - margin), c(std::max(x0, x1) + margin),
                 c(std::max(y0, y1) + margin)};
}

} // namespace

TLineImage::TLineImage(TObj* penPart, int count, double sx, double sy)
    : Pen(PenObjData(penPart)), Count(count), Roots(RootTable()) {
    if (Pen) TipImage = Pen->MakeTipImage((sx + sy) / 2);
    if (!TipImage || TipImage->IsEmpty()) TipImage = std::make_unique<TImg>(0, 0, 2, 2);
    // Rows of one pixel value all along (every row of a solid pen) need no column. Whether
    // every pixel that shows has one colour, and the highest alpha, are taken on the way (a row
    // of one value once).
    const int32_t tipWidth = TipImage->Width;
    RowSame.resize(size_t(TipImage->Height));
    RowPixel.resize(size_t(TipImage->Height));
    OneColour = true;
    uint32_t colour = 0;
    bool seen = false;
    const auto take = [&](uint32_t p) {
        FullAlpha = std::max(FullAlpha, p >> 24);
        if ((p >> 24) == 0) return;
        if (seen && (p & 0x00FFFFFFu) != colour) OneColour = false;
        colour = p & 0x00FFFFFFu;
        seen = true;
    };
    for (int32_t r = 0; r < TipImage->Height; ++r) {
        const uint32_t* row = TipImage->Row(r);
        const bool same = std::all_of(row + 1, row + tipWidth, [&](uint32_t p) { return p == row[0]; });
        RowSame[size_t(r)] = same;
        RowPixel[size_t(r)] = row[0];
        if (same)
            take(row[0]);
        else
            std::for_each(row, row + tipWidth, take);
    }
    for (int32_t r = 0; r < TipImage->Height;) {
        int32_t e = r;
        if (RowSame[size_t(r)])
            while (e + 1 < TipImage->Height && RowSame[size_t(e + 1)] && RowPixel[size_t(e + 1)] == RowPixel[size_t(r)])
                ++e;
        if (RowSame[size_t(r)] && (RowPixel[size_t(r)] >> 24) != 0 && e - r > UniHi - UniLo) {
            UniLo = r;
            UniHi = e;
            UniPixel = RowPixel[size_t(r)];
        }
        r = e + 1;
    }
}

TLineImage::~TLineImage() = default;

void TLineImage::SetSegment(const TFigurePath& path, int e) {
    const std::vector<PathSegment>& s = path.Segments;
    Closed = path.Closed;
    const PathSegment& cur = s[size_t(e)];
    const PathSegment& prev = s[size_t(e - 1)];
    RoundCaps = Pen && (Pen->Mode == pmRoundSolid || Pen->Mode == pmRoundPattern);
    Length = cur.Length;
    StartLength = cur.StartLength;
    // A figure of one point is a dot: its single piece has caps at both ends, never a join
    // with itself (which would cut the dot in half).
    StartJoin = e > 1 || (e == 1 && Closed && Count > 1);
    EndJoin = false;
    ArcCored = false;

    if (cur.Kind == ppkArc) {
        const PathSegment& next = s[size_t(e + 1)];
        ArcFlip = cur.ArcFlip;
        ArcX0 = prev.VX;
        ArcY0 = prev.VY;
        ArcX1 = next.VX;
        ArcY1 = next.VY;
        if (StartJoin) {
            const double o = prev.OutAngle, i = prev.InAngle;
            const double g = o + WrapOnce(i - o) / 2 - M_PI / 2;
            StartJoinCos = std::cos(g);
            StartJoinSin = std::sin(g);
        }
        const PathSegment* after = nullptr;
        if (e < Count - 2)
            after = &next;
        else if (e == Count - 2 && Closed)
            after = &s[0];
        if (after) {
            EndJoin = true;
            const double o = after->OutAngle, i = after->InAngle;
            const double v = o - WrapOnce(o - i) / 2 + M_PI / 2;
            EndJoinCos = std::cos(v);
            EndJoinSin = std::sin(v);
        }
        return;
    }

    Flip = Figure && Figure->MagX * Figure->MagY > 0;
    const double theta = cur.InAngle;
    Sin = std::sin(theta);
    Cos = std::cos(theta);
    LineX0 = prev.VX;
    LineY0 = prev.VY;
    Along0 = LineX0 * Cos + LineY0 * Sin;
    Across0 = -LineX0 * Sin + LineY0 * Cos;
    if (StartJoin) {
        double l = WrapOnce(prev.InAngle - theta) / 2 + M_PI / 2;
        if (l <= 0.01 * M_PI || l >= 0.99 * M_PI) l = M_PI / 2;
        StartJoinCos = std::cos(l);
        StartJoinSin = std::sin(l);
    }
    double h = 0.0, limit = 0.0;
    if (e < Count - 1) {
        EndJoin = true;
        h = cur.OutAngle - theta;
        limit = 0.98 * M_PI;
    } else if (e == Count - 1 && Closed) {
        EndJoin = true;
        h = s[0].OutAngle - theta;
        limit = 0.99 * M_PI;
    }
    if (EndJoin) {
        double m = WrapOnce(h) / 2 + M_PI / 2;
        if (m <= 0.01 * M_PI || m >= limit) m = M_PI / 2;
        EndJoinCos = std::cos(m);
        EndJoinSin = std::sin(m);
    }
    SetLineBounds();
}

bool TLineImage::Cap(double e, double across, bool join, int& a) const {
    if (RoundCaps) {
        const double r = TableRoot(Roots, e * e + across * across);
        if (r > Thickness / 2 + 1) return false;
        if (r > Thickness / 2) a = int((1 - (r - Thickness / 2)) * a);
        return true;
    }
    if (join) return true;
    if (e > 1) return false;
    a = int(a * (1 - e));
    return true;
}

uint32_t TLineImage::TipPixel(int row, double along) const {
    const int64_t W = TipImage->Width;
    // A true positive remainder: any offset along the path lands inside the tip.
    int64_t column;
    if (RowSame[size_t(row)]) {
        column = 0;
    } else if (std::fabs(along) < 2e9) {
        // The common case in 32 bits, where the remainder is cheaper.
        const int32_t w = int32_t(W);
        int32_t c = int32_t(along) % w;
        column = c < 0 ? c + w : c;
    } else {
        column = Trunc64(along) % W;
        if (column < 0) column += W;
    }
    return TipImage->At(int32_t(column), row);
}

namespace {

// Writes tip pixel P with coverage a where that raises the alpha; true when it wrote.
inline bool PutPixel(uint32_t& d, uint32_t P, int a) {
    const uint32_t q = uint32_t(a) * (P >> 24) / 255;
    if ((d >> 24) >= q) return false;
    d = (q << 24) | (P & 0x00FFFFFFu);
    return true;
}

// PutPixel at full coverage over columns from..to-1, widening left..right by the columns written.
inline void PutSolid(uint32_t* dest, int32_t from, int32_t to, uint32_t P, int32_t& left, int32_t& right) {
    const uint32_t pa = P >> 24;
    int32_t a = from;
    while (a < to && (dest[a] >> 24) >= pa)
        ++a;
    if (a == to) return;
    int32_t b = to - 1;
    while ((dest[b] >> 24) >= pa)
        --b;
    left = std::min(left, a);
    right = std::max(right, b);
    for (int32_t x = a; x <= b; ++x) {
        const uint32_t v = dest[x];
        dest[x] = (v >> 24) < pa ? P : v;
    }
}

} // namespace

void TLineImage::SetOwnLayer(bool own) {
    SpanFill = own && OneColour && UniLo <= UniHi && (UniPixel >> 24) == FullAlpha;
}

inline void TLineImage::PutUniSpan(uint32_t* dest, int32_t from, int32_t to, int32_t& left, int32_t& right) const {
    if (!SpanFill) {
        PutSolid(dest, from, to, UniPixel, left, right);
        return;
    }
    if (from >= to) return;
    std::fill(dest + from, dest + to, UniPixel);
    left = std::min(left, from);
    right = std::max(right, to - 1);
}

namespace {

// Runs shorter than this are not worth working out their sure columns.
constexpr int32_t kSolidMin = 12;

} // namespace

// Writes one row's pixels where they raise the alpha, and widens the written rectangle once for
// the whole row when it goes.
class TLineImage::TRowWriter {
  public:
    TRowWriter(TImg& dest, TRect& touched, int32_t y)
        : Row(dest.Row(y - dest.Rect.Top) - dest.Rect.Left), Touched(touched), Y(y) {}
    ~TRowWriter() {
        if (Left > Right) return;
        if (RectEmpty(Touched)) {
            Touched = TRect{Left, Y, Right + 1, Y + 1};
            return;
        }
        Touched.Left = std::min(Touched.Left, Left);
        Touched.Right = std::max(Touched.Right, Right + 1);
        Touched.Top = std::min(Touched.Top, Y);
        Touched.Bottom = std::max(Touched.Bottom, Y + 1);
    }
    TRowWriter(const TRowWriter&) = delete;
    TRowWriter& operator=(const TRowWriter&) = delete;
    // Tip pixel P with coverage a at column x.
    void Put(int32_t x, uint32_t P, int a) {
        if (PutPixel(Row[x], P, a)) Widen(x, x);
    }
    // Columns left..right were written.
    void Widen(int32_t left, int32_t right) {
        Left = std::min(Left, left);
        Right = std::max(Right, right);
    }

    uint32_t* const Row; // indexed by view column

  private:
    TRect& Touched;
    int32_t Y;
    int32_t Left = INT32_MAX, Right = INT32_MIN;
};

void TLineImage::PlotLinePixel(int32_t x, int32_t y) {
    LineRun(y, x, x + 1);
}

void TLineImage::PlotArcPixel(int32_t x, int32_t y) {
    ArcRun(y, x, x + 1);
}

// A pixel of a run whose last steps (caps, patterned columns, the along-arc position) need
// calls: its values so far, kept for a second pass so that the first one makes no calls and
// keeps its values in registers (the pixel writes could otherwise alias them). Each pixel of a
// run is evaluated once, so the order of the writes does not matter.
struct TLineImage::TLater {
    int32_t X;
    int Row, A;
    double F, G; // straight: along and across; arc: projection times r and across
    double R;    // arc: the table root
};

namespace {
constexpr int kLaterChunk = 64; // pixels a run takes per pass
} // namespace

void TLineImage::LineRun(int32_t y, int32_t from, int32_t to) {
    TRowWriter out(*Dest, Touched, y);
    LineRunInto(y, from, to, out, true);
}

void TLineImage::ArcRun(int32_t y, int32_t from, int32_t to) {
    RunInChunks(y, from, to, true);
}

inline __attribute__((always_inline)) void TLineImage::ArcRunInto(int32_t y, int32_t from, int32_t to, TRowWriter& out) {
    TLater later[kLaterChunk];
    for (int32_t x0 = from; x0 < to; x0 += kLaterChunk) {
        const int32_t x1 = std::min(to, x0 + kLaterChunk);
        const int n = ArcRunFast(y, x0, x1, out, later);
        for (int k = 0; k < n; ++k)
            ArcLater(y, later[k], out);
    }
}

void TLineImage::RunInChunks(int32_t y, int32_t from, int32_t to, bool arc) {
    TLater later[kLaterChunk];
    for (int32_t x0 = from; x0 < to; x0 += kLaterChunk) {
        TRowWriter out(*Dest, Touched, y);
        const int32_t x1 = std::min(to, x0 + kLaterChunk);
        const int n = arc ? ArcRunFast(y, x0, x1, out, later) : LineRunFast(y, x0, x1, out, later);
        for (int k = 0; k < n; ++k)
            if (arc)
                ArcLater(y, later[k], out);
            else
                LineLater(later[k], out);
    }
}

namespace {
// Pixels a straight run takes per pass: few of them go to the second pass, and a row of most
// pieces then needs no second setup.
constexpr int kLineChunk = 256;
} // namespace

inline __attribute__((always_inline)) void TLineImage::LineRunInto(int32_t y, int32_t from, int32_t to,
                                                                   TRowWriter& out, bool plain) {
    TLater later[kLineChunk];
    for (int32_t x0 = from; x0 < to; x0 += kLineChunk) {
        const int32_t x1 = std::min(to, x0 + kLineChunk);
        const int n = LineRunFast(y, x0, x1, out, later, plain);
        for (int k = 0; k < n; ++k)
            LineLater(later[k], out);
    }
}

void TLineImage::LineLater(const TLater& p, TRowWriter& out) {
    int a = p.A;
    if (p.F < 0 && !Cap(-p.F, p.G, StartJoin, a)) return;
    if (p.F > Length && !Cap(p.F - Length, p.G, EndJoin, a)) return;
    if (a <= 0) return;
    out.Put(p.X, TipPixel(p.Row, p.F + StartLength), a);
}

namespace {

// Narrows columns [lo, hi) to those where alpha x + beta >= bound surely holds: a millionth
// to spare against the rounding of the pixel test's own sums (values well below a million).
inline __attribute__((always_inline)) void KeepAtLeast(double alpha, double beta, double bound, int32_t& lo, int32_t& hi) {
    if (lo >= hi) return;
    bound += 1e-6;
    if (std::fabs(alpha) < 1e-9) {
        if (!(alpha * lo + beta >= bound && alpha * (hi - 1) + beta >= bound)) hi = lo;
        return;
    }
    const double b = (bound - beta) / alpha, spare = 1e-9 * (1 + std::fabs(b));
    if (!(b == b)) {
        hi = lo;
        return;
    }
    if (!(std::fabs(b) < 1e9)) {
        if (!((alpha > 0) == (b < 0))) hi = lo; // the bound lies beyond every column
        return;
    }
    if (alpha > 0)
        lo = CeilAtLeast(b + spare, lo, hi);
    else
        hi = std::max(lo, FloorPlusOneAtMost(b - spare, lo, hi));
}

} // namespace

inline __attribute__((always_inline)) int32_t TLineImage::TColumnBound::BoundColumn(int32_t y, int32_t lo,
                                                                                   int32_t hi) const {
    // P and Q are finite and moderate: so is b, and the clamps hold it within the columns.
    const double b = P + Q * y, spare = 1e-9 * (1 + std::fabs(b));
    return Kind == 1 ? CeilAtLeast(b + spare, lo, hi) : std::max(lo, FloorPlusOneAtMost(b - spare, lo, hi));
}

inline __attribute__((always_inline)) void TLineImage::TColumnBound::Keep(int32_t y, int32_t& lo,
                                                                          int32_t& hi) const {
    if (lo >= hi) return;
    if (Kind == 0) {
        KeepAtLeast(Alpha, BetaY * y + Beta0, Bound, lo, hi);
        return;
    }
    const int32_t column = BoundColumn(y, lo, hi);
    (Kind == 1 ? lo : hi) = column;
}

inline void TLineImage::TColumnBound::Drop(int32_t y, int32_t& lo, int32_t& hi) const {
    if (lo >= hi) return;
    if (Kind == 0) {
        int32_t a = lo, b = hi;
        Keep(y, a, b);
        if (a >= b) return;
        // The condition is linear in x: where it surely holds is a start or an end of the columns.
        if (a == lo)
            lo = b;
        else
            hi = a;
        return;
    }
    // Keep's columns, from the bound on (taken off the end) or up to it (off the start).
    const int32_t column = BoundColumn(y, lo, hi);
    (Kind == 1 ? hi : lo) = column;
}

void TLineImage::TColumnBound::Set(double alpha, double betaY, double beta0, double bound) {
    Alpha = alpha;
    BetaY = betaY;
    Beta0 = beta0;
    Bound = bound;
    SureFrom = 1;
    SureTo = 0;
    Kind = 0;
    if (!(std::fabs(alpha) >= 1e-9)) return;
    // The bound column as P + Q y, with KeepAtLeast's millionth: against (bound - beta) / alpha
    // its rounding differs by far less than the millionth for values well below a million.
    P = (bound + 1e-6 - beta0) / alpha;
    Q = -betaY / alpha;
    if (std::fabs(P) < 1e12 && std::fabs(Q) < 1e6) Kind = alpha > 0 ? 1 : 2;
}

void TLineImage::SetLineBounds() {
    const double cs = Cos, sn = Sin, along0 = Along0, across0 = Across0, length = Length;
    const double sjs = StartJoinSin, sjc = StartJoinCos, ejs = EndJoinSin, ejc = EndJoinCos;
    const double size = std::max({std::fabs(along0), std::fabs(across0), std::fabs(length)});
    LineSmall = size < 1e6;
    LineBand = size < 1e9;
    // f = x cs + y sn - along0 and g = -x sn + y cs - across0 along and across the piece.
    InsideStart.Set(cs, sn, -along0, 0.0);    // f >= 0
    InsideEnd.Set(-cs, -sn, along0, -length); // f <= length
    // -sjs f + sjc g <= 0.01, and where it surely fails
    InsideStartJoin.Set(sjs * cs + sjc * sn, sjs * sn - sjc * cs, -sjs * along0 + sjc * across0, -0.01);
    RejectStart.Set(-(sjs * cs + sjc * sn), -(sjs * sn - sjc * cs), sjs * along0 - sjc * across0, 0.01);
    // -ejs (f - length) + ejc g >= -0.01, and where it surely fails
    InsideEndJoin.Set(-(ejs * cs + ejc * sn), -(ejs * sn - ejc * cs), ejs * (along0 + length) - ejc * across0,
                      -0.01);
    RejectEnd.Set(ejs * cs + ejc * sn, ejs * sn - ejc * cs, -ejs * (along0 + length) + ejc * across0, 0.01);
    // The tip row position h = slope x + hY y + h0.
    const int H = TipImage->Height;
    const double slope = Flip ? -sn : sn, hY = Flip ? cs : -cs,
                 h0 = Flip ? H / 2.0 - across0 : H / 2.0 + across0;
    if (UniLo <= UniHi) { // 0 <= h <= H - 1 on the one-valued rows, a hundredth of a row to spare
        SolidLow.Set(slope, hY, h0, UniLo + 0.01);
        SolidHigh.Set(-slope, -hY, -h0, -(std::min(UniHi + 1.0, H - 1.0) - 0.01));
    }
    // The pixel test keeps -1 < h < H: a thousandth to spare.
    OffLow.Set(-slope, -hY, -h0, 1.001);
    OffHigh.Set(slope, hY, h0, H + 0.001);
    // Beyond an end a round cap keeps pixels near its centre only, a square one those less than
    // a pixel out, where no join takes over (a thousandth to spare).
    CutStart = LineBand && (RoundCaps || !StartJoin);
    CutEnd = LineBand && (RoundCaps || !EndJoin);
    const double reach = RoundCaps ? 0.001 : 1.001;
    PastStart.Set(-cs, -sn, along0, reach);       // f <= -reach
    PastEnd.Set(cs, sn, -along0, length + reach); // f >= length + reach
    // An inside condition holds on a row's band (between h = -1 and h = H, a hundredth more)
    // where it holds at both its ends: there it is linear in y. A hundredth of its value to
    // spare; near-level pieces, whose rows cross the band far out, have no such rows.
    if (LineSmall && std::fabs(slope) >= 0.01) {
        const auto rows = [&](TColumnBound& c) {
            double lo = -1e6, hi = 1e6;
            const double k1 = c.BetaY - c.Alpha * hY / slope;
            for (const double level : {-1.01, H + 0.01}) {
                // c.Alpha x + c.BetaY y + c.Beta0 - c.Bound at x = (level - hY y - h0) / slope
                const double k0 = c.Alpha * (level - h0) / slope + c.Beta0 - c.Bound - 0.01;
                if (std::fabs(k1) < 1e-9) {
                    if (!(k0 >= 0)) hi = lo - 1;
                } else if (k1 > 0) {
                    lo = std::max(lo, -k0 / k1);
                } else {
                    hi = std::min(hi, -k0 / k1);
                }
            }
            // lo only grows from -1e6 and hi only shrinks from 1e6: held to twice that, the
            // rows they leave stay the same.
            if (lo == lo && hi == hi) {
                c.SureFrom = int32_t(std::ceil(std::min(lo, 2e6)));
                c.SureTo = int32_t(std::floor(std::max(hi, -2e6)));
            }
        };
        rows(InsideStart);
        rows(InsideEnd);
        rows(InsideStartJoin);
        rows(InsideEndJoin);
    }
    // A square cap at a join leaves the coverage of the pixels beyond its end alone (the join
    // test alone decides): there the length needs no test on any row.
    if (!RoundCaps && StartJoin) InsideStart.SureFrom = INT32_MIN, InsideStart.SureTo = INT32_MAX;
    if (!RoundCaps && EndJoin) InsideEnd.SureFrom = INT32_MIN, InsideEnd.SureTo = INT32_MAX;
    AllSureFrom = std::max(InsideStart.SureFrom, InsideEnd.SureFrom);
    AllSureTo = std::min(InsideStart.SureTo, InsideEnd.SureTo);
    for (const TColumnBound* c : {StartJoin ? &InsideStartJoin : nullptr, EndJoin ? &InsideEndJoin : nullptr})
        if (c) {
            AllSureFrom = std::max(AllSureFrom, c->SureFrom);
            AllSureTo = std::min(AllSureTo, c->SureTo);
        }
    const double t = Thickness / 2 + 2;
    CapFar2 = t * t + 1;
    CapReach2 = t * t + 1.01;
    const double r = Thickness / 2;
    CapCore2 = RoundCaps && r >= 1 && r < 1e6 ? r * r - 0.05 : 0.0;
    CapX0 = along0 * cs - across0 * sn;
    CapY0 = along0 * sn + across0 * cs;
    CapX1 = (along0 + length) * cs - across0 * sn;
    CapY1 = (along0 + length) * sn + across0 * cs;
}

int TLineImage::LineRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const {
    return LineRunFast(y, from, to, out, later, false);
}

int TLineImage::LineRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later,
                            bool plain) const {
    const double cs = Cos, sn = Sin, along0 = Along0, across0 = Across0, length = Length;
    const bool startJoin = StartJoin, endJoin = EndJoin, flip = Flip;
    const double sjs = StartJoinSin, sjc = StartJoinCos, ejs = EndJoinSin, ejc = EndJoinCos;
    const int H = TipImage->Height;
    const double T = Thickness;
    const double ys = y * sn, yc = y * cs;
    const uint8_t* same = RowSame.data();
    const uint32_t* rowPixel = RowPixel.data();
    uint32_t* const dest = out.Row;
    int32_t left = INT32_MAX, right = INT32_MIN; // the columns written
    int n = 0;
    // Whether the cap leaves a pixel e past an end (Cap's rejection): for a round cap, beyond
    // this squared distance its table root surely exceeds T / 2 + 1.
    const bool round = RoundCaps;
    const double capFar2 = CapFar2;
    const auto capLeaves = [&](double e, double across, bool join) {
        return round ? e * e + across * across > capFar2 : !join && e > 1;
    };
    // inside: the pixel lies surely within the piece's length and on the kept side of its
    // join lines, which then need no test.
    const auto pixel = [&](int32_t x, bool inside) {
        double f = 0.0;
        const double g = -x * sn + yc - across0;
        if (!inside) {
            f = x * cs + ys - along0;
            if (startJoin && -sjs * f + sjc * g > 0.01) return;
            if (endJoin && -ejs * (f - length) + ejc * g < -0.01) return;
        }
        const double h = flip ? g + H / 2.0 : H / 2.0 - g;
        if (!(-1 < h && h < H)) return;
        int row = int(h), a = 255;
        if (h < 0) {
            row = 0;
            a = int((h + 1) * 255);
        } else if (h > H - 1) {
            row = H - 1;
            // The stroke may be a fraction thicker than the tip: coverage stays within one pixel.
            a = std::min(255, int((T - h) * 255));
        }
        const bool beyond = !inside && (f < 0 || f > length);
        if (beyond || !same[row]) {
            if (beyond && (f < 0 ? capLeaves(-f, g, startJoin) : capLeaves(f - length, g, endJoin))) return;
            if (inside) f = x * cs + ys - along0;
            later[n++] = TLater{x, row, a, f, g, 0.0};
            return;
        }
        if (a > 0 && PutPixel(dest[x], rowPixel[row], a)) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    };
    // The columns inside, from the pixel test's conditions as linear functions of x.
    int32_t insideFrom = from, insideTo = from;
    const bool small = !plain && LineSmall && y > -1000000 && y < 1000000 && from > -1000000 && to < 1000000;
    // A join is tested only on rows where its line can cross the band; on most rows no length
    // or join condition is.
    const bool all = y >= AllSureFrom && y <= AllSureTo;
    const bool startCross = !all && startJoin && !InsideStartJoin.Sure(y),
               endCross = !all && endJoin && !InsideEndJoin.Sure(y);
    if (small && all) {
        insideTo = to;
    } else if (small) {
        insideTo = to;
        // Beyond an end, a round cap leaves the coverage of the pixels well within its radius
        // alone (their table root is at most the true one): where those columns meet the ones
        // within the length, they count as inside too.
        const double core2 = CapCore2;
        const auto keep = [&](const TColumnBound& c, double cx, double cy) {
            int32_t a = insideFrom, b = insideTo;
            c.Keep(y, a, b);
            const double dy = y - cy;
            if ((a > insideFrom || b < insideTo) && dy * dy < core2) {
                const double w = std::sqrt(core2 - dy * dy);
                const int32_t p = CeilAtLeast(cx - w, insideFrom, insideTo);
                const int32_t q = FloorPlusOneAtMost(cx + w, insideFrom, insideTo);
                if (p < q && a >= b) {
                    a = p;
                    b = q;
                } else if (p < q && p <= b && q >= a) {
                    a = std::min(a, p);
                    b = std::max(b, q);
                }
            }
            insideFrom = a;
            insideTo = b;
        };
        if (!InsideStart.Sure(y)) keep(InsideStart, CapX0, CapY0);
        if (!InsideEnd.Sure(y)) keep(InsideEnd, CapX1, CapY1);
        if (startCross) InsideStartJoin.Keep(y, insideFrom, insideTo);
        if (endCross) InsideEndJoin.Keep(y, insideFrom, insideTo);
    }
    if (insideFrom >= insideTo) insideFrom = insideTo = to;
    // The columns a join test surely rejects take no evaluation: up to two intervals, each at
    // an end of the run (the tests are linear in x), in order.
    int32_t rejected[4];
    int nr = 0;
    if (small) {
        const auto reject = [&](const TColumnBound& c) {
            int32_t lo = from, hi = to;
            c.Keep(y, lo, hi);
            if (lo >= hi) return;
            int k = nr++;
            if (k == 1 && lo < rejected[0]) {
                rejected[2] = rejected[0];
                rejected[3] = rejected[1];
                k = 0;
            }
            rejected[2 * k] = lo;
            rejected[2 * k + 1] = hi;
        };
        if (startCross) reject(RejectStart);
        if (endCross) reject(RejectEnd);
    }
    const auto outside = [&](int32_t a, int32_t b) {
        if (a >= b) return;
        for (int k = 0; k < nr; ++k) {
            for (int32_t x = a; x < std::min(b, rejected[2 * k]); ++x)
                pixel(x, false);
            a = std::max(a, rejected[2 * k + 1]);
        }
        for (int32_t x = a; x < b; ++x)
            pixel(x, false);
    };
    // Of those, the columns surely on the band of one-valued tip rows at full coverage.
    int32_t solidFrom = insideTo, solidTo = insideTo;
    if (UniLo <= UniHi) {
        solidFrom = insideFrom;
        SolidLow.Keep(y, solidFrom, solidTo);
        SolidHigh.Keep(y, solidFrom, solidTo);
        if (solidFrom >= solidTo) solidFrom = solidTo = insideTo;
    }
    outside(from, insideFrom);
    for (int32_t x = insideFrom; x < solidFrom; ++x)
        pixel(x, true);
    if (solidFrom < solidTo) PutUniSpan(dest, solidFrom, solidTo, left, right);
    for (int32_t x = solidTo; x < insideTo; ++x)
        pixel(x, true);
    outside(insideTo, to);
    if (left <= right) out.Widen(left, right);
    return n;
}

void TLineImage::ArcLater(int32_t y, const TLater& p, TRowWriter& out) {
    const double d = p.G;
    int a = p.A;
    const double m = p.R == 0.0 ? (SubL0 + SubL1) / 2 : AlongArc(p.F / p.R);
    if (!InArcRange(p.X, y, m)) return;
    if (m < 0 && !Cap(-m, d, StartJoin, a)) return;
    if (m > Length && !Cap(m - Length, d, EndJoin, a)) return;
    if (a <= 0) return;
    out.Put(p.X, TipPixel(p.Row, m + StartLength), a);
}

void TLineImage::SetSureRing() {
    SureR0 = 1.0;
    SureR1 = -1.0;
    if (ArcCored) return; // the sure pixels are written already
    const double R = SubRadius;
    if (UniLo > UniHi || !(CoreLo <= CoreHi) || !(R < 1e6) || !(std::fabs(SubCX) < 1e7) ||
        !(std::fabs(SubCY) < 1e7))
        return;
    // h = H/2 + (r - R), or H/2 + (R - r) for a flipped arc, must lie in UniLo..hTop.
    const int H = TipImage->Height;
    const double hTop = std::min(UniHi + 1.0, H - 1.0);
    const double rA = ArcFlip ? R + H / 2.0 - hTop : R - H / 2.0 + UniLo;
    const double rB = ArcFlip ? R + H / 2.0 - UniLo : R - H / 2.0 + hTop;
    // The table root lies at most a fifth of a pixel below the true root from 8 up: a pixel
    // to spare on both sides.
    SureR0 = std::max(rA + 1.0, 8.0);
    SureR1 = rB - 1.0;
    if (SureR0 > SureR1) return;
    // The core test q >= CoreLo r and q <= CoreHi r for every table root r such a pixel can
    // have, with a millionth to spare.
    const double r0 = SureR0 - 0.5, r1 = SureR1 + 0.5;
    SureQLo = std::max(CoreLo * r0, CoreLo * r1);
    SureQHi = std::min(CoreHi * r0, CoreHi * r1);
    const double spare = 1e-6 * (1.0 + std::fabs(SureQLo) + std::fabs(SureQHi));
    SureQLo += spare;
    SureQHi -= spare;
    if (SureQLo > SureQHi) SureR0 = 1.0, SureR1 = -1.0;
}

int TLineImage::ArcSolidSpans(int32_t y, int32_t from, int32_t to, int32_t* spans) const {
    const double cx = SubCX, dy = y - SubCY, dy2 = dy * dy;
    if (!(SureR0 <= SureR1) || dy2 >= SureR1 * SureR1) return 0;
    // The core as columns: q = (x - cx) cs R + dy sn R is linear in x.
    int32_t lo = from, hi = to;
    const double alpha = SubCos * SubRadius, beta = (dy * SubSin - cx * SubCos) * SubRadius;
    KeepAtLeast(alpha, beta, SureQLo, lo, hi);
    KeepAtLeast(-alpha, -beta, -SureQHi, lo, hi);
    if (lo >= hi) return 0;
    // The ring between SureR0 and SureR1 on this row, a pixel's hundredth to spare.
    double parts[4];
    const int np = RingRow(cx, dy2, SureR0, SureR1, parts);
    int n = 0;
    for (int k = 0; k < np; k += 2) {
        const int32_t a = CeilAtLeast(parts[k] + 0.01, lo, hi);
        const int32_t b = FloorPlusOneAtMost(parts[k + 1] - 0.01, lo, hi);
        if (a < b) {
            spans[n++] = int32_t(a);
            spans[n++] = int32_t(b);
        }
    }
    return n / 2;
}

inline __attribute__((always_inline)) int TLineImage::ArcRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const {
    if (to - from >= kSolidMin && SureR0 <= SureR1) {
        int32_t spans[4];
        const int ns = ArcSolidSpans(y, from, to, spans);
        if (ns > 0) {
            int n = 0;
            int32_t x = from, left = INT32_MAX, right = INT32_MIN;
            for (int k = 0; k < ns; ++k) {
                n += ArcRunEach(y, x, spans[2 * k], out, later + n);
                PutUniSpan(out.Row, spans[2 * k], spans[2 * k + 1], left, right);
                x = spans[2 * k + 1];
            }
            n += ArcRunEach(y, x, to, out, later + n);
            if (left <= right) out.Widen(left, right);
            return n;
        }
    }
    return ArcRunEach(y, from, to, out, later);
}

inline __attribute__((always_inline)) int TLineImage::ArcRunEach(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const {
    return ArcFlip ? ArcRunEachOf<true>(y, from, to, out, later) : ArcRunEachOf<false>(y, from, to, out, later);
}

template <bool Flip>
inline __attribute__((always_inline)) int TLineImage::ArcRunEachOf(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const {
    const double cx = SubCX, cy = SubCY, R = SubRadius, cs = SubCos, sn = SubSin;
    const double coreLo = CoreLo, coreHi = CoreHi;
    const double skipLo0 = SkipLo[0], skipLo1 = SkipLo[1], skipHi0 = SkipHi[0], skipHi1 = SkipHi[1];
    const int H = TipImage->Height;
    const double halfH = H / 2.0, Hd = H;
    const double dy = y - cy, dy2 = dy * dy, dys = dy * sn;
    const int32_t* roots = Roots;
    const uint8_t* same = RowSame.data();
    const uint32_t* rowPixel = RowPixel.data();
    uint32_t* const dest = out.Row;
    int32_t left = INT32_MAX, right = INT32_MIN; // the columns written
    int n = 0;
    const uint32_t full = FullAlpha;
    // The column as a double too (exact: whole numbers well inside the mantissa).
    double xd = from;
    for (int32_t x = from; x < to; ++x, xd += 1.0) {
        // A pixel as opaque as any tip pixel can make it takes no further write.
        if ((dest[x] >> 24) >= full) continue;
        const double dx = xd - cx;
        const double r = TableRoot(roots, dx * dx + dy2);
        const double d = Flip ? R - r : r - R;
        const double h = halfH + d;
        if (!(-1 <= h && h <= Hd)) continue;
        int row = h < 0 ? 0 : int(h), a = 255; // int(h) is its floor for h >= 0
        if (h < 0) {
            row = 0;
            a = int((h + 1) * 255);
        } else if (h > H - 1) {
            row = H - 1;
            a = int((H - h) * 255);
        }
        // The pixel's projection onto the circle along the chord direction, times r.
        const double q = (dx * cs + dys) * R;
        // Well inside the sub-arc's stretch no join, range or cap test applies, and a row of one
        // pixel value needs no position along the arc.
        if (r > 0) {
            if (q >= coreLo * r && q <= coreHi * r) {
                if (same[row]) {
                    if (a > 0 && PutPixel(dest[x], rowPixel[row], a)) {
                        // Columns come in order: the first write is the leftmost.
                        if (left == INT32_MAX) left = x;
                        right = x;
                    }
                    continue;
                }
            } else if ((q >= skipLo0 * r && q <= skipLo1 * r) || (q >= skipHi0 * r && q <= skipHi1 * r)) {
                continue; // surely beyond the range test, and within the arc where no join test applies
            }
        }
        later[n++] = TLater{x, row, a, q, d, r};
    }
    if (left <= right) out.Widen(left, right);
    return n;
}

double TLineImage::AlongArc(double p) const {
    return SubP1 == SubP0 ? SubL0 : SubL0 + (p - SubP0) / (SubP1 - SubP0) * (SubL1 - SubL0);
}

bool TLineImage::InArcRange(int32_t x, int32_t y, double m) const {
    const int H = TipImage->Height;
    if (StartJoin && m < 0) {
        if (!(-StartJoinSin * (x - ArcX0) + StartJoinCos * (y - ArcY0) >= 0.01)) return false;
        return NotFarther(x - ArcX0, y - ArcY0, 0.8 * H);
    }
    if (EndJoin && m > Length) {
        if (!(-EndJoinSin * (x - ArcX1) + EndJoinCos * (y - ArcY1) >= -0.01)) return false;
        return NotFarther(x - ArcX1, y - ArcY1, 0.8 * H);
    }
    const bool first = SubL0 == 0.0, last = SubL1 >= Length - 1;
    return (m >= SubL0 - 1 || first) && (m <= SubL1 + 1 || last);
}

// The columns of row y that can lie within the stroke's band across a straight piece.
inline __attribute__((always_inline)) void TLineImage::LineRowSpan(int32_t y, int32_t& from,
                                                                   int32_t& to) const {
    if (!LineBand) return;
    OffLow.Drop(y, from, to);
    OffHigh.Drop(y, from, to);
}

void TLineImage::LineRow(int32_t y, int32_t from, int32_t to, TRowWriter& out) {
    // Pixels beyond an end, past the reach of its cap, are left; a round cap reaches only within
    // capLeaves' distance of its centre (a hundredth more, and a thousandth of a column).
    const bool all = y >= AllSureFrom && y <= AllSureTo;
    const bool cutStart = !all && CutStart && !InsideStart.Sure(y),
               cutEnd = !all && CutEnd && !InsideEnd.Sure(y);
    const double reach2 = CapReach2;
    int32_t lo = from, hi = to;
    if ((cutStart || cutEnd) && (!RoundCaps || reach2 < 1e12)) {
        if (cutStart) PastStart.Drop(y, lo, hi);
        if (cutEnd) PastEnd.Drop(y, lo, hi);
    }
    if (lo == from && hi == to) {
        LineRunInto(y, from, to, out);
        return;
    }
    int32_t spans[6];
    int n = 0;
    const auto add = [&](int32_t a, int32_t b) {
        if (a >= b) return;
        int k = n++;
        for (; k > 0 && spans[2 * k - 2] > a; --k) { // by their start
            spans[2 * k] = spans[2 * k - 2];
            spans[2 * k + 1] = spans[2 * k - 1];
        }
        spans[2 * k] = a;
        spans[2 * k + 1] = b;
    };
    add(lo, hi);
    if (RoundCaps) {
        const auto disc = [&](double cx, double cy) {
            const double dy = y - cy;
            if (!(dy * dy < reach2)) return;
            const double w = std::sqrt(reach2 - dy * dy) + 0.001;
            add(CeilAtLeast(cx - w, from, to), FloorPlusOneAtMost(cx + w, from, to));
        };
        if (cutStart) disc(CapX0, CapY0);
        if (cutEnd) disc(CapX1, CapY1);
    }
    int32_t done = from; // columns below this one are walked already
    for (int k = 0; k < n; ++k) {
        const int32_t a = std::max(done, spans[2 * k]), b = spans[2 * k + 1];
        if (a < b) LineRunInto(y, a, b, out);
        done = std::max(done, b);
    }
}

void TLineImage::StrokeLineRect(const TRect& rect) {
    const TRect c = RectIntersect(rect, Dest->Rect);
    if (!RectEmpty(c))
        for (int32_t y = c.Top; y < c.Bottom; ++y) {
            int32_t from = c.Left, to = c.Right;
            LineRowSpan(y, from, to);
            if (from >= to) continue;
            // The pixels of the last rectangle on this row are done already.
            int32_t skipFrom = to, skipTo = to;
            if (HaveLastRect && y >= LastRect.Top && y < LastRect.Bottom) {
                skipFrom = std::max(LastRect.Left, from);
                skipTo = std::min(LastRect.Right, to);
                if (skipFrom >= skipTo) skipFrom = skipTo = to;
            }
            TRowWriter out(*Dest, Touched, y);
            LineRow(y, from, skipFrom, out);
            LineRow(y, skipTo, to, out);
        }
    LastRect = rect;
    HaveLastRect = true;
}

namespace {

// A closed interval of columns of one row; empty when From > To.
struct TSpan {
    double From = 0.0, To = -1.0;
};

// The columns of row offset dy (from the apex) where a*dx + b*dy >= -slack, as offsets dx.
TSpan HalfPlaneRow(double a, double b, double dy, double slack = 0.0) {
    constexpr double kAll = 1e18;
    if (std::fabs(a) < 1e-12) return b * dy >= -slack - 2.0 ? TSpan{-kAll, kAll} : TSpan{};
    const double bound = (-slack - b * dy) / a;
    return a > 0 ? TSpan{bound, kAll} : TSpan{-kAll, bound};
}

TSpan Meet(TSpan p, TSpan q) {
    return TSpan{std::max(p.From, q.From), std::min(p.To, q.To)};
}

} // namespace

void TLineImage::TWedge::Set(TDir d1, TDir d2) {
    // v lies in the wedge when cross(d1, v) >= 0 and cross(v, d2) >= 0.
    A1 = -d1.S;
    B1 = d1.C;
    A2 = d2.S;
    B2 = -d2.C;
    K1 = std::fabs(A1) < 1e-12 ? 0.0 : -B1 / A1;
    K2 = std::fabs(A2) < 1e-12 ? 0.0 : -B2 / A2;
}

double TLineImage::TWedge::Distance(double vx, double vy) const {
    const double s1 = A1 * vx + B1 * vy, s2 = A2 * vx + B2 * vy;
    if (s1 >= 0 && s2 >= 0) return 0.0;
    // The nearest point of a bounding ray: ray 1 runs along (B1, -A1), ray 2 along (-B2, A2).
    const double t1 = B1 * vx - A1 * vy, t2 = -B2 * vx + A2 * vy;
    const double d1 = t1 > 0 ? std::fabs(s1) : std::hypot(vx, vy);
    const double d2 = t2 > 0 ? std::fabs(s2) : std::hypot(vx, vy);
    return std::min(d1, d2);
}

namespace {

// HalfPlaneRow without slack, with the bound's slope -b/a worked out beforehand.
inline TSpan HalfPlaneRowSloped(double a, double b, double slope, double dy) {
    constexpr double kAll = 1e18;
    if (std::fabs(a) < 1e-12) return b * dy >= -2.0 ? TSpan{-kAll, kAll} : TSpan{};
    const double bound = slope * dy;
    return a > 0 ? TSpan{bound, kAll} : TSpan{-kAll, bound};
}

// The columns of row y inside a wedge at apex (cx, cy).
inline TSpan WedgeRow(const TLineImage::TWedge& w, double cx, double cy, int32_t y) {
    const double dy = y - cy;
    TSpan s = Meet(HalfPlaneRowSloped(w.A1, w.B1, w.K1, dy), HalfPlaneRowSloped(w.A2, w.B2, w.K2, dy));
    if (s.From > s.To) return s;
    return TSpan{cx + s.From, cx + s.To};
}

// The columns of row y within radius of (cx, cy) on the side of the line through it with
// direction (c, s) where -s*dx + c*dy >= -0.02 (the join tests ask for 0.01 or -0.01).
TSpan HalfDiscRow(double cx, double cy, double radius, double c, double s, int32_t y) {
    const double dy = y - cy;
    if (dy * dy > radius * radius) return TSpan{};
    const double w = std::sqrt(radius * radius - dy * dy);
    const TSpan h = Meet(TSpan{-w, w}, HalfPlaneRow(-s, c, dy, 0.02));
    return TSpan{cx + h.From, cx + h.To};
}

} // namespace

// Where a sub-arc can give coverage at all: a pixel counts only when its projection onto the
// circle falls near the sub-arc's own stretch of the arc (widened by the cap at an open end of
// the arc), which is two narrow wedges at the circle's centre (the stretch and its mirror across
// the chord direction), or when it lies behind a join line near an end of the arc, where the
// join test takes over. Every other pixel is rejected by the pixel test anyway, so the rows walk
// only those columns. False when the sub-arc needs the whole ring.
bool TLineImage::SubArcWedges(double innerRadius, const TRect& rect) {
    Wedges = false;
    // Below this radius the table square root is too coarse for the angular bounds.
    if (!(SubRadius < 1e6) || !(innerRadius == innerRadius)) return false;
    // Below this radius the table square root is too coarse for the angular bounds: a ring
    // reaching further in has the disc inside it walked whole.
    double rmin = innerRadius - 3;
    CentreDisc = 0.0;
    if (rmin < 8) {
        rmin = 8;
        CentreDisc = 9;
    }
    const double chord = SubP1 - SubP0, len = SubL1 - SubL0;
    if (!(chord > 0.5 && len > 0.5)) return false;
    const double ratio = chord / len;
    if (!(ratio > 0.5 && ratio < 2)) return false;
    // The along-arc positions that pass the range test (and, at an open end, the cap).
    const bool first = SubL0 == 0.0, last = SubL1 >= Length - 1;
    const double cap = RoundCaps ? Thickness / 2 + 2 : 1;
    double mLo = SubL0 - 1, mHi = SubL1 + 1;
    if (first && !StartJoin) mLo = -cap - 1;
    if (last && !EndJoin) mHi = std::max(mHi, Length + cap + 1);
    // The table root of r * r is at most 0.53 / r low, which scales a projection onto the
    // circle up by at most 0.6 / r^2; a twentieth of a pixel more is kept for rounding.
    const double margin = 0.05 + SubRadius * (0.6 / (rmin * rmin));
    const double cLo = (SubP0 + (mLo - SubL0) * ratio - margin) / SubRadius;
    const double cHi = (SubP0 + (mHi - SubL0) * ratio + margin) / SubRadius;
    if (!(cLo > -0.99 && cHi < 0.99 && cLo < cHi)) return false;
    // The chord direction turned by +f or -f, where cos f = c (0 <= f <= pi).
    const auto turned = [&](double c, double side) {
        const double s = side * std::sqrt(std::max(0.0, 1 - c * c));
        return TWedge::TDir{SubCos * c - SubSin * s, SubSin * c + SubCos * s};
    };
    WedgeA.Set(turned(cHi, 1), turned(cLo, 1));
    WedgeB.Set(turned(cLo, -1), turned(cHi, -1));
    // The join tests take pixels before the arc's start (m < 0) or past its end (m > Length):
    // directions around -N or +N, as a wedge where that is narrower than a half turn.
    const double joinMargin = 0.05 + 1.5 * SubRadius * (0.6 / (rmin * rmin));
    const double pNeg = (SubP0 - SubL0 * ratio) / SubRadius, pPos = (SubP0 + (Length - SubL0) * ratio) / SubRadius;
    StartArea = !StartJoin || pNeg < -1.5 ? 0 : 1;
    if (StartArea) {
        const double cNeg = pNeg + joinMargin / SubRadius;
        if (cNeg < -0.01) {
            StartArea = 2;
            StartWedge.Set(turned(cNeg, 1), turned(cNeg, -1));
        }
    }
    EndArea = !EndJoin || pPos > 1.5 ? 0 : 1;
    if (EndArea) {
        const double cPos = pPos - joinMargin / SubRadius;
        if (cPos > 0.01) {
            EndArea = 2;
            EndWedge.Set(turned(cPos, -1), turned(cPos, 1));
        }
    }
    // The tight ring holds every pixel the test takes: one has h = H/2 + d within [-1, H] for
    // d = r - R (R - r on a flipped arc), with its table root r at most its true distance and,
    // from 2 up, less than 0.3 below it. A wedge's part of the ring, as the box around it: its
    // corners and the circle's outermost points in the four directions where the wedge (nearly)
    // takes them in. A wedge or join area whose box misses the rectangle takes no pixel (nor a
    // walk over its rows).
    const double half = TipImage->Height / 2.0;
    RingOuter = std::max(SubRadius + half + (ArcFlip ? 1.0 : 0.0) + 0.5, 2.5);
    RingInner = SubRadius - half - (ArcFlip ? 0.0 : 1.0) - 0.25;
    const double rIn = std::max(0.0, RingInner), rOut = RingOuter;
    struct TBox {
        double Left = 1e300, Top = 1e300, Right = -1e300, Bottom = -1e300;
        void Take(double x, double y) {
            Left = std::min(Left, x);
            Right = std::max(Right, x);
            Top = std::min(Top, y);
            Bottom = std::max(Bottom, y);
        }
    };
    // The box of the wedge's part of the ring between radii rIn and rOut.
    const auto ringBox = [&](const TWedge& w, double rIn, double rOut) {
        TBox box;
        // The bounding directions' cosines and sines, as the half-planes hold them.
        for (const double r : {rIn, rOut}) {
            box.Take(SubCX + r * w.B1, SubCY - r * w.A1);
            box.Take(SubCX - r * w.B2, SubCY + r * w.A2);
        }
        const auto within = [&](double x, double y) {
            return w.A1 * x + w.B1 * y >= -1e-9 && w.A2 * x + w.B2 * y >= -1e-9;
        };
        if (within(1, 0)) box.Take(SubCX + rOut, SubCY);
        if (within(0, 1)) box.Take(SubCX, SubCY + rOut);
        if (within(-1, 0)) box.Take(SubCX - rOut, SubCY);
        if (within(0, -1)) box.Take(SubCX, SubCY - rOut);
        return box;
    };
    const auto meets = [&](const TBox& b) {
        return b.Right + 2 >= rect.Left && b.Left - 2 < rect.Right && b.Bottom + 2 >= rect.Top &&
               b.Top - 2 < rect.Bottom;
    };
    // The join tests take no pixel further than 0.8 H from the end point.
    const double joinReach = JoinReach = 0.8 * TipImage->Height + 0.02;
    // A join area takes pixels only in its half disc and, met with a wedge, in the wedge's part
    // of the ring; rows holds the rows of the two boxes' overlap.
    const auto area = [&](int& kind, const TWedge& w, double x, double y, double* rows) {
        TBox box{x - joinReach, y - joinReach, x + joinReach, y + joinReach};
        if (!kind || !meets(box)) {
            kind = 0;
            return;
        }
        if (kind == 2) {
            if (w.Distance(x - SubCX, y - SubCY) > joinReach + 1) {
                kind = 0;
                return;
            }
            const TBox ring = ringBox(w, rIn, rOut);
            box = TBox{std::max(box.Left, ring.Left), std::max(box.Top, ring.Top), std::min(box.Right, ring.Right),
                       std::min(box.Bottom, ring.Bottom)};
        }
        if (box.Left > box.Right + 2 || box.Top > box.Bottom + 2 || !meets(box)) {
            kind = 0;
            return;
        }
        rows[0] = box.Top;
        rows[1] = box.Bottom;
    };
    area(StartArea, StartWedge, ArcX0, ArcY0, StartRows);
    area(EndArea, EndWedge, ArcX1, ArcY1, EndRows);
    // The rows on which the centre disc or a join area can add columns, a pixel to spare.
    ExtraRows[0] = 1e300;
    ExtraRows[1] = -1e300;
    const auto extra = [&](double top, double bottom) {
        ExtraRows[0] = std::min(ExtraRows[0], top - 1);
        ExtraRows[1] = std::max(ExtraRows[1], bottom + 1);
    };
    if (CentreDisc > 0) extra(SubCY - CentreDisc, SubCY + CentreDisc);
    if (StartArea) extra(StartRows[0] - 2, StartRows[1] + 2);
    if (EndArea) extra(EndRows[0] - 2, EndRows[1] + 2);
    // Well inside an arc whose core is written, the pixels of the core's band are full already:
    // only the parts of the sub-arc's own wedge (the one that holds its start, not its mirror
    // across the circle) nearer the centre than that band and further out need walking, where
    // the wedge lies within the core's stretch along the arc. A pixel less than CoreR0 from the
    // core's centre lies less than CoreR0 + CoreDev from this circle's (and so for CoreR1).
    const auto holdsStart = [&](const TWedge& w) {
        const double vx = SubX0 - SubCX, vy = SubY0 - SubCY;
        return w.A1 * vx + w.B1 * vy >= 0 && w.A2 * vx + w.B2 * vy >= 0;
    };
    const TWedge* own = holdsStart(WedgeA) ? &WedgeA : holdsStart(WedgeB) ? &WedgeB : nullptr;
    const double wedgeAlong = margin / ratio; // how far the wedge reaches past its range
    const double bandIn = CoreR0 + CoreDev + 0.01, bandOut = CoreR1 - CoreDev - 0.01;
    // (A level bound would give its wedge whole rows a little beyond it.)
    const bool cut = ArcCored && own && mLo - wedgeAlong >= CoreMLo && mHi + wedgeAlong <= CoreMHi &&
                     !(std::fabs(own->A1) < 1e-12) && !(std::fabs(own->A2) < 1e-12) && bandIn < bandOut &&
                     rIn < bandIn && bandOut < rOut;
    CutWedge = nullptr;
    WedgeTop = 1e300;
    WedgeBottom = -1e300;
    WedgeCount = 0;
    for (const TWedge* w : {&WedgeA, &WedgeB}) {
        const TBox box = ringBox(*w, rIn, rOut);
        if (!meets(box)) continue;
        RowWedges[WedgeCount++] = w;
        if (cut && w == own) {
            const TBox in = ringBox(*w, rIn, bandIn), out = ringBox(*w, bandOut, rOut);
            for (const auto& [k, b] : {std::pair{0, in}, std::pair{1, out}}) {
                CutBoxes[k][0] = b.Left;
                CutBoxes[k][1] = b.Top;
                CutBoxes[k][2] = b.Right;
                CutBoxes[k][3] = b.Bottom;
            }
            CutWedge = w;
            continue;
        }
        WedgeTop = std::min(WedgeTop, box.Top);
        WedgeBottom = std::max(WedgeBottom, box.Bottom);
    }
    Wedges = true;
    return true;
}

// One row of a sub-arc that has its wedges: the columns of the tight ring (see SubArcWedges)
// met with the wedges and join areas, in order and without overlap.
inline __attribute__((always_inline)) void TLineImage::StrokeWedgeRow(int32_t y, int32_t left,
                                                                      int32_t right) {
    const double outer = RingOuter, inner = RingInner, joinReach = JoinReach;
    const double dy = y - SubCY, dy2 = dy * dy;
    if (dy2 > outer * outer) return;
    struct {
        double From, To;
    } spans[5]; // filled as far as n
    int n = 0;
    auto add = [&](TSpan s) {
        if (s.From <= s.To) spans[n++] = {s.From, s.To};
    };
    for (int k = 0; k < WedgeCount; ++k)
        if (RowWedges[k] != CutWedge) add(WedgeRow(*RowWedges[k], SubCX, SubCY, y));
    if (y >= ExtraRows[0] && y <= ExtraRows[1]) {
        if (CentreDisc > 0 && dy2 <= CentreDisc * CentreDisc) {
            const double w = std::sqrt(CentreDisc * CentreDisc - dy2);
            add(TSpan{SubCX - w, SubCX + w});
        }
        // A join area reaches only the rows near its end point.
        if (StartArea && y >= StartRows[0] - 2 && y <= StartRows[1] + 2 &&
            std::fabs(y - ArcY0) <= joinReach) {
            const TSpan j = HalfDiscRow(ArcX0, ArcY0, joinReach, StartJoinCos, StartJoinSin, y);
            add(StartArea == 2 ? Meet(j, WedgeRow(StartWedge, SubCX, SubCY, y)) : j);
        }
        if (EndArea && y >= EndRows[0] - 2 && y <= EndRows[1] + 2 && std::fabs(y - ArcY1) <= joinReach) {
            const TSpan j = HalfDiscRow(ArcX1, ArcY1, joinReach, EndJoinCos, EndJoinSin, y);
            add(EndArea == 2 ? Meet(j, WedgeRow(EndWedge, SubCX, SubCY, y)) : j);
        }
    }
    if (n == 0) return;
    for (int k = 1; k < n; ++k) // by their start (a handful)
        for (int j = k; j > 0 && spans[j].From < spans[j - 1].From; --j)
            std::swap(spans[j], spans[j - 1]);
    // Pixels outside the ring fail the pixel test at once; the ring's columns are worth working
    // out only where the spans are long.
    double width = 0.0;
    for (int k = 0; k < n; ++k)
        width += std::min<double>(right, spans[k].To) - std::max<double>(left, spans[k].From);
    int32_t holeFrom = right, holeTo = right;
    if (width > 4) {
        const double ox = std::sqrt(outer * outer - dy2);
        const int32_t ringLeft = CeilAtLeast(SubCX - ox, left, right);
        right = FloorPlusOneAtMost(SubCX + ox, left, right);
        left = ringLeft;
        if (left >= right) return;
        holeFrom = holeTo = right;
        if (inner > 0 && inner * inner > dy2) {
            const double ix = std::sqrt(inner * inner - dy2);
            holeFrom = std::max(left, FloorPlusOneAtMost(SubCX - ix, left, right));
            holeTo = CeilAtLeast(SubCX + ix, holeFrom, right);
        }
    }
    int32_t done = left; // columns below this one are walked already
    // One writer for the whole row.
    TRowWriter out(*Dest, Touched, y);
    for (int k = 0; k < n; ++k) {
        int32_t x = CeilAtLeast(spans[k].From - 1e-6, done, right);
        const int32_t to = FloorPlusOneAtMost(spans[k].To + 1e-6, left, right);
        if (x < std::min(to, holeFrom)) ArcRunInto(y, x, std::min(to, holeFrom), out);
        if (std::max(x, holeTo) < to) ArcRunInto(y, std::max(x, holeTo), to, out);
        done = std::max(done, to);
    }
}

void TLineImage::StrokeWedgeRows(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    for (int32_t y = top; y < bottom; ++y)
        StrokeWedgeRow(y, left, right);
}

void TLineImage::StrokeLineRects(const TRect* rects, int count) {
    // A pixel of a straight piece comes out the same however often it is evaluated, so the
    // union of the rectangles is walked once, row by row: the rectangles met with the image, by
    // their left edges.
    std::vector<TRect>& on = LineRects;
    on.clear();
    for (int k = 0; k < count; ++k) {
        const TRect c = RectIntersect(rects[k], Dest->Rect);
        if (!RectEmpty(c)) on.push_back(c);
    }
    if (on.empty()) return;
    std::sort(on.begin(), on.end(), [](const TRect& p, const TRect& q) { return p.Left < q.Left; });
    // The rectangles met by a row change only at their top and bottom rows: the bands between
    // those share their runs.
    std::vector<int32_t>& edges = LineEdges;
    edges.clear();
    for (const TRect& r : on) {
        edges.push_back(r.Top);
        edges.push_back(r.Bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::pair<int32_t, int32_t>>& runs = LineRuns;
    runs.resize(on.size());
    for (size_t b = 0; b + 1 < edges.size(); ++b) {
        const int32_t top = edges[b], bottom = edges[b + 1];
        // The band's rectangles in order of their left edges, overlapping and touching ones as
        // one run.
        size_t n = 0;
        for (const TRect& r : on)
            if (r.Top <= top && r.Bottom >= bottom) {
                if (n > 0 && r.Left <= runs[n - 1].second)
                    runs[n - 1].second = std::max(runs[n - 1].second, r.Right);
                else
                    runs[n++] = {r.Left, r.Right};
            }
        if (n == 0) continue;
        for (int32_t y = top; y < bottom; ++y) {
            int32_t from = runs[0].first, to = runs[n - 1].second;
            LineRowSpan(y, from, to);
            if (from >= to) continue;
            TRowWriter out(*Dest, Touched, y);
            for (size_t k = 0; k < n; ++k) {
                const int32_t l = std::max(runs[k].first, from), r = std::min(runs[k].second, to);
                if (l < r) LineRow(y, l, r, out);
            }
        }
    }
}

void TLineImage::StrokeArcRect(const TRect& rect) {
    const TRect c = RectIntersect(rect, Dest->Rect);
    if (RectEmpty(c)) return;
    // Only the ring around the sub-arc's circle can be in the stroke; its columns are found per
    // row, with a margin over the table square root's rounding. Very large circles are walked
    // whole, where the ring's bounds would lose their precision.
    const double half = TipImage->Height / 2.0;
    const double outer = SubRadius + half + 3, inner = SubRadius - half - 3;
    const bool ring = SubRadius < 1e6 && std::fabs(SubCX) < 1e9 && std::fabs(SubCY) < 1e9;
    if (ring && SubArcWedges(inner, c)) {
        // Only the rows of the wedges and of the join areas, in order: their boxes hold every
        // pixel the test can take there (a row outside them takes none), a millionth kept for
        // the boxes' rounding.
        TSpan rows[4];
        int n = 0;
        if (WedgeTop <= WedgeBottom) rows[n++] = TSpan{WedgeTop, WedgeBottom};
        if (CentreDisc > 0) rows[n++] = TSpan{SubCY - CentreDisc, SubCY + CentreDisc};
        if (StartArea) rows[n++] = TSpan{StartRows[0], StartRows[1]};
        if (EndArea) rows[n++] = TSpan{EndRows[0], EndRows[1]};
        std::sort(rows, rows + n, [](const TSpan& p, const TSpan& q) { return p.From < q.From; });
        int32_t done = c.Top;
        for (int k = 0; k < n; ++k) {
            int32_t y = int32_t(std::max<double>(done, std::ceil(rows[k].From - 1e-6)));
            const int32_t to = int32_t(std::min<double>(c.Bottom, std::floor(rows[k].To + 1e-6) + 1));
            StrokeWedgeRows(y, to, c.Left, c.Right);
            done = std::max(done, to);
        }
        // The own wedge's parts off the core's band, as their boxes: every pixel of a box
        // goes through the test (those of the band find their pixel full at once), which costs
        // less than working out the wedge and the band on each of their few rows. A pixel the
        // rows above took again comes out the same.
        if (CutWedge)
            for (const double* b : CutBoxes) {
                const int32_t left = CeilAtLeast(b[0] - 1e-6, c.Left, c.Right);
                const int32_t right = FloorPlusOneAtMost(b[2] + 1e-6, c.Left, c.Right);
                const int32_t top = CeilAtLeast(b[1] - 1e-6, c.Top, c.Bottom);
                const int32_t bottom = FloorPlusOneAtMost(b[3] + 1e-6, c.Top, c.Bottom);
                for (int32_t y = top; y < bottom && left < right; ++y) {
                    TRowWriter out(*Dest, Touched, y);
                    ArcRunInto(y, left, right, out);
                }
            }
        return;
    }
    for (int32_t y = c.Top; y < c.Bottom; ++y) {
        if (!ring) {
            ArcRun(y, c.Left, c.Right);
            continue;
        }
        const double dy = y - SubCY, dy2 = dy * dy;
        if (dy2 > outer * outer) continue;
        const double ox = std::sqrt(outer * outer - dy2);
        const int32_t left = int32_t(std::max<double>(c.Left, std::floor(SubCX - ox) - 1));
        const int32_t right = int32_t(std::min<double>(c.Right, std::ceil(SubCX + ox) + 2));
        if (left >= right) continue;
        int32_t holeFrom = right, holeTo = right;
        if (inner > 0 && inner * inner > dy2) {
            const double ix = std::sqrt(inner * inner - dy2);
            holeFrom = int32_t(std::clamp<double>(std::floor(SubCX - ix) + 2, left, right));
            holeTo = int32_t(std::clamp<double>(std::ceil(SubCX + ix) - 1, holeFrom, right));
        }
        ArcRun(y, left, holeFrom);
        ArcRun(y, holeTo, right);
    }
}

void SubArcCircle(TSubArcPoints& p) {
    CornerArcCenter(p.X0, p.Y0, p.XM, p.YM, p.X1, p.Y1, p.CX, p.CY);
    p.Radius = std::hypot(p.XM - p.CX, p.YM - p.CY);
}

void TLineImage::SetSubArc(double x0, double y0, double xm, double ym, double x1, double y1, double l0, double l1) {
    TSubArcPoints p{x0, y0, xm, ym, x1, y1, l0, l1};
    SubArcCircle(p);
    SetSubArc(p);
}

void TLineImage::SetSubArc(const TSubArcPoints& p) {
    const double x0 = p.X0, y0 = p.Y0, x1 = p.X1, y1 = p.Y1;
    SubX0 = x0;
    SubY0 = y0;
    SubX1 = x1;
    SubY1 = y1;
    SubL0 = p.L0;
    SubL1 = p.L1;
    SubCX = p.CX;
    SubCY = p.CY;
    SubRadius = p.Radius;
    const double n = std::atan2(y1 - y0, x1 - x0);
    SubCos = std::cos(n);
    SubSin = std::sin(n);
    SubP0 = (x0 - SubCX) * SubCos + (y0 - SubCY) * SubSin;
    SubP1 = (x1 - SubCX) * SubCos + (y1 - SubCY) * SubSin;
    // The projections whose position along the arc lies surely within the range test and
    // within the arc (no join or cap applies): the range less a millionth of a pixel.
    // Those surely short of the range test's start or past its end but within the arc are
    // rejected without it.
    CoreLo = SkipLo[0] = SkipHi[0] = 1.0;
    CoreHi = SkipLo[1] = SkipHi[1] = -1.0;
    const double chord = SubP1 - SubP0, len = SubL1 - SubL0;
    if (chord > 1e-3 && len > 1e-3 && std::isfinite(chord) && std::isfinite(len)) {
        const double guard = 1e-6 * (1 + std::fabs(SubP0) + std::fabs(SubP1));
        const auto at = [&](double m) { return SubP0 + (m - SubL0) / len * chord; };
        const double mLo = std::max(SubL0 - 1, 0.0), mHi = std::min(SubL1 + 1, Length);
        CoreLo = at(mLo) + guard;
        CoreHi = at(mHi) - guard;
        if (SubL0 - 1 > 0) {
            SkipLo[0] = at(0) + guard;
            SkipLo[1] = at(SubL0 - 1) - guard;
        }
        if (SubL1 + 1 < Length) {
            SkipHi[0] = at(SubL1 + 1) + guard;
            SkipHi[1] = at(Length) - guard;
        }
    }
    SetSureRing();
}

bool TLineImage::FillArcCore(const TSubArcPoints* sub, int count) {
    ArcCored = false;
    if (!OneColour || UniLo > UniHi || (UniPixel >> 24) != FullAlpha || count < 4) return false;
    // One circle for the whole arc: every sub-arc's own circle must lie within dev of it, and
    // no sub-arc be degenerate (under half a pixel long).
    const TSubArcPoints& mid = sub[count / 2];
    const double cx = mid.CX, cy = mid.CY, R = mid.Radius;
    if (!(R < 1e6) || !(std::fabs(cx) < 1e7) || !(std::fabs(cy) < 1e7)) return false;
    double dev = 0.0;
    for (int k = 0; k < count; ++k) {
        const TSubArcPoints& p = sub[k];
        // (The plain root: these bounds keep far more than its rounding to spare.)
        dev = std::max(dev, std::sqrt((p.CX - cx) * (p.CX - cx) + (p.CY - cy) * (p.CY - cy)) + std::fabs(p.Radius - R));
        if (!(p.L1 - p.L0 > 0.5)) return false;
    }
    if (!(dev < 0.05)) return false;
    // The distances from the centre where every sub-arc's test surely falls on the band of
    // one-valued tip rows at full coverage, less the circles' spread: the table root lies at
    // most 0.07 below the true distance from 8 up (0.1 kept for it), never above it.
    const int H = TipImage->Height;
    const double hTop = std::min(UniHi + 1.0, H - 1.0);
    const double rA = ArcFlip ? R + H / 2.0 - hTop : R - H / 2.0 + UniLo;
    const double rB = ArcFlip ? R + H / 2.0 - UniLo : R - H / 2.0 + hTop;
    // Such a pixel lies inside the rectangle its sub-arc walks when the band reaches no further
    // from the circle than the rectangle's margin less the pixel its corners are rounded by.
    const double margin = std::ceil(Thickness / 2);
    const double r0 = std::max({rA + 0.1, 8.0, R - margin + 0.02}) + 2 * dev;
    const double r1 = std::min(rB - 0.1, R + margin - 0.02) - 2 * dev;
    if (!(r0 < r1)) return false;
    // The table root's shortfall moves a sub-arc's projection by at most R * 0.6 / r0^2; half a
    // pixel of arc length is kept free at the arc's ends for it and for the circles' spread.
    if (!(R * 0.6 / (r0 * r0) + dev < 0.2)) return false;

    // The arc's directions from the centre: its start, three between and its end, in the
    // direction of travel (sign), each part less than half a turn.
    struct TDir {
        double X, Y;
    };
    const auto unit = [&](double x, double y) {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        return TDir{(x - cx) / d, (y - cy) / d};
    };
    const auto cross = [](TDir a, TDir b) { return a.X * b.Y - a.Y * b.X; };
    TDir dirs[5] = {unit(sub[0].X0, sub[0].Y0), unit(sub[count / 4].X0, sub[count / 4].Y0),
                    unit(sub[count / 2].X0, sub[count / 2].Y0), unit(sub[3 * count / 4].X0, sub[3 * count / 4].Y0),
                    unit(sub[count - 1].X1, sub[count - 1].Y1)};
    const double sign = cross(dirs[0], unit(sub[0].X1, sub[0].Y1)) > 0 ? 1.0 : -1.0;
    for (int g = 0; g < 4; ++g)
        if (!(sign * cross(dirs[g], dirs[g + 1]) > 1e-3 && dirs[g].X * dirs[g + 1].X + dirs[g].Y * dirs[g + 1].Y > -0.5))
            return false;
    // The arc's ends turned inward by half a pixel of arc length.
    const auto turn = [&](TDir d, double angle) {
        const double c = std::cos(angle), s = std::sin(angle);
        return TDir{d.X * c - d.Y * s, d.X * s + d.Y * c};
    };
    dirs[0] = turn(dirs[0], sign * 0.5 / R);
    dirs[4] = turn(dirs[4], -sign * 0.5 / R);
    if (!(sign * cross(dirs[0], dirs[1]) > 0 && sign * cross(dirs[3], dirs[4]) > 0)) return false;
    // As few parts as keep each of them under a third of a turn: the whole arc, its halves or its
    // quarters (their ends in dirs).
    const auto narrow = [&](TDir a, TDir b) {
        return sign * cross(a, b) > 1e-3 && a.X * b.X + a.Y * b.Y > -0.5;
    };
    int ends[5] = {0, 1, 2, 3, 4}, parts = 4;
    if (narrow(dirs[0], dirs[4])) {
        ends[1] = 4;
        parts = 1;
    } else if (narrow(dirs[0], dirs[2]) && narrow(dirs[2], dirs[4])) {
        ends[1] = 2;
        ends[2] = 4;
        parts = 2;
    }

    const TRect clip = Dest->Rect;
    bool any = false;
    for (int g = 0; g < parts; ++g) {
        // Part g holds v = (x - cx, y - cy) where sign * cross(d1, v) >= s1 and
        // sign * cross(v, d2) >= s2: on a row, a1 x + b1 >= s1 and a2 x + b2 >= s2. At the arc's
        // ends s is a hundredth; between parts the parts overlap by as much, so that no pixel
        // between them is left out.
        const TDir d1 = dirs[ends[g]], d2 = dirs[ends[g + 1]];
        const double s1 = g == 0 ? 0.01 : -0.01, s2 = g == parts - 1 ? 0.01 : -0.01;
        const double a1 = -sign * d1.Y, a2 = sign * d2.Y;
        // The rows of the part: its corners, and the circle's lowest or highest point where the
        // part takes in that direction.
        double yLo = cy + std::min({r0 * d1.Y, r1 * d1.Y, r0 * d2.Y, r1 * d2.Y});
        double yHi = cy + std::max({r0 * d1.Y, r1 * d1.Y, r0 * d2.Y, r1 * d2.Y});
        if (sign * d1.X >= 0 && sign * -d2.X >= 0) yHi = cy + r1;  // takes in (0, 1)
        if (sign * -d1.X >= 0 && sign * d2.X >= 0) yLo = cy - r1;  // takes in (0, -1)
        const int32_t top = CeilAtLeast(yLo, clip.Top, clip.Bottom);
        const int32_t bottom = FloorPlusOneAtMost(yHi, clip.Top, clip.Bottom);
        for (int32_t y = top; y < bottom; ++y) {
            const double dy = y - cy, dy2 = dy * dy;
            if (dy2 >= r1 * r1) continue;
            // The part's columns on this row.
            double from = clip.Left, to = clip.Right;
            const auto keep = [&](double a, double b, double slack) {
                // a x + b >= slack
                if (std::fabs(a) < 1e-12) {
                    if (!(b >= slack + 0.01)) to = from - 1;
                } else if (a > 0) {
                    from = std::max(from, (slack - b) / a);
                } else {
                    to = std::min(to, (slack - b) / a);
                }
            };
            keep(a1, sign * (d1.X * dy + d1.Y * cx), s1);
            keep(a2, -sign * (d2.X * dy + d2.Y * cx), s2);
            if (!(from <= to)) continue;
            // Met with the band, a hundredth to spare: up to two spans.
            double spans[4];
            const int n = RingRow(cx, dy2, r0, r1, spans);
            TRowWriter out(*Dest, Touched, y);
            int32_t left = INT32_MAX, right = INT32_MIN;
            for (int k = 0; k < n; k += 2) {
                const int32_t lo = CeilAtLeast(std::max(spans[k] + 0.01, from), clip.Left, clip.Right);
                const int32_t hi = FloorPlusOneAtMost(std::min(spans[k + 1] - 0.01, to), clip.Left, clip.Right);
                if (lo < hi) PutUniSpan(out.Row, lo, hi, left, right);
            }
            if (left <= right) {
                out.Widen(left, right);
                any = true;
            }
        }
    }
    ArcCored = any;
    if (any) {
        // A pixel between CoreR0 and CoreR1 from the centre is in the core's band with a tenth of
        // a pixel to spare, for the hundredths the rows' columns keep; one as far along the arc
        // as CoreMLo..CoreMHi lies within the core's stretch, with room for the half pixel its
        // ends are turned in by, for the hundredth the parts keep from their bounds, and for a
        // sub-arc's circle lying dev off this one (which turns a direction by up to dev / r0).
        CoreCX = cx;
        CoreCY = cy;
        CoreR0 = r0 + 0.1;
        CoreR1 = r1 - 0.1;
        CoreDev = dev;
        const double slack = 1.5 + dev + R * (dev + 0.01) / (r0 - 0.1);
        CoreMLo = slack;
        CoreMHi = sub[count - 1].L1 - slack;
    }
    return any;
}

TRect StrokePath(TDrawObjData& figure, TImg& image, const ObjTransform& xf, const TFigurePath& path, double sx,
                 double sy, bool ownLayer) {
    TPenObjData* pen = PenObjData(figure.Pen);
    const std::vector<PathSegment>& s = path.Segments;
    if (!pen || image.IsEmpty() || s.size() < 2) return TRect{};
    const double T = figure.StrokeThickness;
    const int64_t c = Trunc64(std::ceil(T / 2) + 1);
    const int64_t endMargin = pen->IsSquare() ? 4 * c : 2 * c;

    TLineImage li(figure.Pen, path.PointCount, sx, sy);
    li.Figure = figure.Owner;
    li.Dest = &image;
    li.Thickness = T;
    li.SetOwnLayer(ownLayer);
    const int count = int(s.size());
    for (int e = 1; e < count;) {
        const PathSegment& cur = s[size_t(e)];
        li.SetSegment(path, e);
        if (cur.Kind == ppkArc && e + 1 < count) {
            const double a = cur.InAngle, b = cur.OutAngle, R = cur.Radius, delta = (b - a) / 32;
            TSubArcPoints sub[32];
            double x0, y0;
            ForwardPoint(xf, cur.VX + R * std::cos(a), cur.VY + R * std::sin(a), x0, y0);
            double l0 = 0.0;
            for (int k = 1; k <= 32; ++k) {
                const double phi = a + (k - 1) * delta;
                double xm, ym, x1, y1;
                ForwardPoint(xf, cur.VX + R * std::cos(phi + delta / 2), cur.VY + R * std::sin(phi + delta / 2), xm, ym);
                ForwardPoint(xf, cur.VX + R * std::cos(phi + delta), cur.VY + R * std::sin(phi + delta), x1, y1);
                const double l1 = l0 + std::hypot(x1 - x0, y1 - y0);
                TSubArcPoints& p = sub[k - 1];
                p = TSubArcPoints{x0, y0, xm, ym, x1, y1, l0, l1};
                SubArcCircle(p);
                x0 = x1;
                y0 = y1;
                l0 = l1;
            }
            li.FillArcCore(sub, 32);
            for (int k = 1; k <= 32; ++k) {
                const TSubArcPoints& p = sub[k - 1];
                li.SetSubArc(p);
                // The rectangle also takes in how far the sub-arc bulges out of its chord, so
                // that the stroke of a large arc is not cut.
                const int64_t bulge = Trunc64(std::ceil(std::hypot(p.XM - (p.X0 + p.X1) / 2, p.YM - (p.Y0 + p.Y1) / 2)));
                const int64_t margin = (k == 1 || k == 32 ? endMargin : c) + std::min<int64_t>(bulge, 1000000000);
                li.StrokeArcRect(
                    GrownRect(PixelCoord(p.X0), PixelCoord(p.Y0), PixelCoord(p.X1), PixelCoord(p.Y1), margin));
            }
            e += 2; // the arc's end point has no piece of its own
            continue;
        }
        const PathSegment& prev = s[size_t(e - 1)];
        const int64_t px0 = PixelCoord(prev.VX), py0 = PixelCoord(prev.VY);
        const int64_t px1 = PixelCoord(cur.VX), py1 = PixelCoord(cur.VY);
        TRect rects[16];
        int64_t ax = px0, ay = py0;
        for (int k = 1; k <= 16; ++k) {
            const int64_t bx = (k * px1 + (16 - k) * px0) / 16, by = (k * py1 + (16 - k) * py0) / 16;
            rects[k - 1] = GrownRect(ax, ay, bx, by, k == 1 || k == 16 ? endMargin : c + 1);
            ax = bx;
            ay = by;
        }
        li.StrokeLineRects(rects, 16);
        ++e;
    }
    return li.Touched;
}
