// Drawing a figure part: the path of its points in view pixels, the even-odd fill through the
// paint part and the stroke through the line raster.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "model/Geometry.h"
#include "model/Obj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/FigurePath.h"
#include "parts/figure/LineImage.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

void Inverse(const ObjTransform& xf, double X, double Y, double& x, double& y) {
    x = xf.Inv[0] * X + xf.Inv[1] * Y + xf.Inv[2];
    y = xf.Inv[3] * X + xf.Inv[4] * Y + xf.Inv[5];
}

double Direction(double dx, double dy) {
    return dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx);
}

double Wrap0To2Pi(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0.0 ? a + kTwoPi : a;
}

// Distance of an angle from a reference on the circle, 0..pi.
double AngleDistance(double angle, double reference) {
    return std::fabs(Wrap0To2Pi(angle - reference + 7.0 * M_PI) - M_PI);
}

// The smallest rectangle holding both (an empty one holds nothing).
TRect Union(const TRect& a, const TRect& b) {
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

// A zeroed work raster covering a rectangle. Buffers are kept per thread between draws, so
// taking one needs no allocation and no clearing of the whole buffer: giving it back clears
// only the rectangle marked as written (every write must lie inside it). A draw nested in
// another (a pattern fill drawing figures) takes a buffer of its own.
class TScratchImage {
  public:
    explicit TScratchImage(const TRect& rect) {
        std::vector<TKept>& pool = Pool();
        const int64_t w = RectWidth(rect), h = RectHeight(rect), words = w * (h + 2);
        if (!pool.empty() && w > 0 && h > 0 && w * h <= TImg::MaxPixels) {
            // The largest kept buffer serves, or gives way to a larger one: the pool holds no
            // more buffers than draws that run at once.
            TKept kept = std::move(pool.back());
            pool.pop_back();
            if (words <= kept.Words) {
                Img = std::move(kept.Img);
                Words = kept.Words;
                MadeWidth = Img.Width;
                MadeHeight = Img.Height;
                Img.Width = int32_t(w);
                Img.Height = int32_t(h);
                Img.Rect = rect;
                return;
            }
        }
        Img = TImg(rect.Left, rect.Top, rect.Right, rect.Bottom);
        Words = Img.IsEmpty() ? 0 : words;
        MadeWidth = Img.Width;
        MadeHeight = Img.Height;
    }
    ~TScratchImage() {
        const bool keep = !Img.IsEmpty() && Words <= kKeepWords;
        if (keep) {
            const TRect d = RectIntersect(Written, Img.Rect);
            if (!RectEmpty(d))
                for (int32_t y = d.Top; y < d.Bottom; ++y)
                    std::fill_n(&Img.At(d.Left - Img.Rect.Left, y - Img.Rect.Top), RectWidth(d), 0u);
        }
        // The buffer goes back (to the pool or to the raster memory) with the size it was made
        // for: the raster memory tells its pools apart by size.
        Img.Width = MadeWidth;
        Img.Height = MadeHeight;
        if (!keep) return;
        std::vector<TKept>& pool = Pool();
        pool.push_back(TKept{std::move(Img), Words});
        // The largest buffer is taken first.
        std::sort(pool.begin(), pool.end(), [](const TKept& p, const TKept& q) { return p.Words < q.Words; });
    }
    TScratchImage(const TScratchImage&) = delete;
    TScratchImage& operator=(const TScratchImage&) = delete;

    TImg Img;
    TRect Written{}; // the pixels that may have been written

  private:
    // Buffers above this size (the words of a 2048 x 2048 raster) are not kept.
    static constexpr int64_t kKeepWords = int64_t(2048) * 2050;
    struct TKept {
        TImg Img;
        int64_t Words = 0;
    };
    static std::vector<TKept>& Pool() {
        static thread_local std::vector<TKept> pool;
        return pool;
    }
    int64_t Words = 0;
    int32_t MadeWidth = 0, MadeHeight = 0; // the buffer's size when it was made
};

bool Crosses(double y0, double y1, double y) {
    return (y1 < y && y <= y0) || (y0 < y && y <= y1);
}

// A view row in the figure's own frame: its start point and its direction's cosine and sine.
struct TRowLine {
    double PX = 0.0, PY = 0.0, Cos = 1.0, Sin = 0.0;
};

// The view rows (image columns from imageLeft, width wide) in the figure's frame. A row's
// direction differs from the last row's at most by rounding, mostly not at all: its cosine and
// sine are worked out again only when it differs.
class TRowLines {
  public:
    TRowLines(const ObjTransform& xf, double imageLeft, double width) : Xf(xf), Left(imageLeft), Width(width) {}
    // The view row y.
    TRowLine At(double y) {
        TRowLine l;
        double qx, qy;
        Inverse(Xf, Left, y, l.PX, l.PY);
        Inverse(Xf, Left + Width, y, qx, qy);
        const double dx = qx - l.PX, dy = qy - l.PY;
        // Compared bit by bit: atan2 tells -0 from +0.
        const uint64_t bx = std::bit_cast<uint64_t>(dx), by = std::bit_cast<uint64_t>(dy);
        if (!Known || bx != LastX || by != LastY) {
            const double t = std::atan2(dy, dx);
            Cos = std::cos(t);
            Sin = std::sin(t);
            Known = true;
            LastX = bx;
            LastY = by;
        }
        l.Cos = Cos;
        l.Sin = Sin;
        return l;
    }

  private:
    const ObjTransform& Xf;
    double Left, Width;
    bool Known = false;
    uint64_t LastX = 0, LastY = 0; // the last direction's bits
    double Cos = 1.0, Sin = 0.0;
};

// The cosine and sine of the chord direction of arc entry i (view pixels).
std::pair<double, double> ArcChordDirection(const std::vector<PathSegment>& s, int i) {
    const PathSegment &prev = s[size_t(i - 1)], &next = s[size_t(i + 1)];
    const double k = Direction(next.VX - prev.VX, next.VY - prev.VY);
    return {std::cos(k), std::sin(k)};
}

// The crossings of one arc entry with the view row y, given as row in the figure's frame;
// chord is the entry's ArcChordDirection.
void ArcCrossings(const ObjTransform& xf, const std::vector<PathSegment>& s, int i, const TRowLine& row,
                  std::pair<double, double> chord, double y, std::vector<double>& out) {
    const PathSegment &prev = s[size_t(i - 1)], &arc = s[size_t(i)], &next = s[size_t(i + 1)];
    const double px = row.PX, py = row.PY, ct = row.Cos, st = row.Sin;
    const double cx = arc.VX, cy = arc.VY, R = arc.Radius;
    const double u = ct * (cx - px) + st * (cy - py);
    const double w = -st * (cx - px) + ct * (cy - py);
    if (std::fabs(w) > R + 0.01) return;
    const double h = std::fabs(w) >= R ? 0.0 : std::sqrt(R * R - w * w);
    const double p1x = px + (u - h) * ct, p1y = py + (u - h) * st;
    const double p2x = px + (u + h) * ct, p2y = py + (u + h) * st;
    double v1x, v1y, v2x, v2y;
    ForwardPoint(xf, p1x, p1y, v1x, v1y);
    ForwardPoint(xf, p2x, p2y, v2x, v2y);
    const double X0 = prev.VX, Y0 = prev.VY, Y2 = next.VY;
    const auto [ck, sk] = chord;
    const double s1 = arc.Side * (-sk * (v1x - X0) + ck * (v1y - Y0));
    const double s2 = arc.Side * (-sk * (v2x - X0) + ck * (v2y - Y0));
    if (Crosses(Y0, Y2, y)) {
        if (s1 < -0.001) {
            out.push_back(v2x);
        } else if (s2 < -0.001) {
            out.push_back(v1x);
        } else {
            // Both on the arc's side: the one nearer the arc's start belongs to the start.
            const double a1 = std::atan2(p1y - cy, p1x - cx), a2 = std::atan2(p2y - cy, p2x - cx);
            const double d[4] = {AngleDistance(a1, arc.InAngle), AngleDistance(a2, arc.InAngle),
                                 AngleDistance(a1, arc.OutAngle), AngleDistance(a2, arc.OutAngle)};
            const int nearest = int(std::min_element(d, d + 4) - d);
            if (nearest == 1 || nearest == 2) std::swap(v1x, v2x);
            out.push_back(std::fabs(Y0 - y) >= std::fabs(Y2 - y) ? v1x : v2x);
        }
        return;
    }
    bool both;
    if (std::fabs(Y0 - Y2) >= 0.5) {
        both = s1 > -0.01 && s2 > -0.01;
    } else if (std::fabs(arc.OutAngle - arc.InAngle) > kTwoPi - 0.5) {
        both = true;
    } else {
        double mx, ym;
        ForwardPoint(xf, arc.X, arc.Y, mx, ym);
        both = (ym < Y0 && y <= Y0) || (ym >= Y0 && y > Y0);
    }
    if (both) {
        out.push_back(v1x);
        out.push_back(v2x);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Path

TFigurePath BuildFigurePath(TDrawObjData& fig, const ObjTransform& xf, double strokeLength) {
    TFigurePath path;
    const int n = int(fig.Points.size());
    path.PointCount = n;
    if (n == 0) return path;
    std::vector<PathSegment>& s = path.Segments;
    s.assign(size_t(n) + 2, PathSegment{});

    for (int i = 0; i < n; ++i) {
        FigurePoint& p = fig.Points[size_t(i)];
        PathSegment& e = s[size_t(i)];
        // A smooth point needs two neighbours and cannot follow another arc.
        if (p.Type == dptSmooth && (i == 0 || i == n - 1 || s[size_t(i - 1)].Kind == ppkArc)) p.Type = dptCorner;
        e.Kind = p.Type == dptSmooth ? ppkArc : ppkStraight;
        e.X = p.X;
        e.Y = p.Y;
        ForwardPoint(xf, p.X, p.Y, e.VX, e.VY);
    }
    for (int i = 1; i + 1 < n; ++i) {
        PathSegment& e = s[size_t(i)];
        if (e.Kind != ppkArc) continue;
        const double f = Direction(e.VX - s[size_t(i - 1)].VX, e.VY - s[size_t(i - 1)].VY);
        const double g = Direction(s[size_t(i + 1)].VX - e.VX, s[size_t(i + 1)].VY - e.VY);
        if (std::fabs(g - f) <= kStraightTurnLimit) e.Kind = ppkStraight;
    }
    int count = n;
    if (n == 1) {
        s[1] = s[0];
        count = 2;
    }
    s.resize(size_t(count));

    std::vector<TDPoint> xy(fig.Points.size());
    for (int k = 0; k < n; ++k)
        xy[size_t(k)] = TDPoint{fig.Points[size_t(k)].X, fig.Points[size_t(k)].Y};

    double L = 0.0;
    s[0].StartLength = 0.0;
    s[0].Length = 0.0;
    for (int i = 1; i < count; ++i) {
        PathSegment& e = s[size_t(i)];
        PathSegment& prev = s[size_t(i - 1)];
        if (e.Kind == ppkArc && i + 1 < count) {
            PathSegment& next = s[size_t(i + 1)];
            const double k = Direction(next.VX - prev.VX, next.VY - prev.VY);
            const double h = -std::sin(k) * (e.VX - prev.VX) + std::cos(k) * (e.VY - prev.VY);
            e.Side = h > 0 ? 1 : -1;
            e.ArcFlip = e.Side == -1 ? 1 : 0;
            double cx = 0.0, cy = 0.0;
            CornerArcCenterAt(xy.data(), n, i, cx, cy);
            e.Radius = SafeHypot(e.X - cx, e.Y - cy);
            double m = Wrap0To2Pi(std::atan2(e.Y - cy, e.X - cx));
            const double a = Wrap0To2Pi(std::atan2(prev.Y - cy, prev.X - cx));
            double b = Wrap0To2Pi(std::atan2(next.Y - cy, next.X - cx));
            if (b < a) b += kTwoPi;
            if (m < a) m += kTwoPi;
            if (m > b) b -= kTwoPi;
            e.InAngle = a;
            e.OutAngle = b;
            double W, V;
            ForwardPoint(xf, cx, cy, W, V);
            const double p = std::atan2(prev.VY - V, prev.VX - W);
            const double q = std::atan2(next.VY - V, next.VX - W);
            const double turn = e.ArcFlip ? M_PI / 2 : -M_PI / 2;
            prev.OutAngle = p + turn;
            next.InAngle = q + turn;
            e.VX = cx;
            e.VY = cy;
            double len = 0.0, lx = 0.0, ly = 0.0;
            for (int j = 0; j <= 32; ++j) {
                const double t = a + j * (b - a) / 32.0;
                const double ux = e.Radius * std::cos(t), uy = e.Radius * std::sin(t);
                const double X = xf.Fwd[0] * ux + xf.Fwd[1] * uy, Y = xf.Fwd[3] * ux + xf.Fwd[4] * uy;
                if (j > 0) len += std::hypot(X - lx, Y - ly);
                lx = X;
                ly = Y;
            }
            e.Length = len;
            e.StartLength = L;
            L += kArcLengthGrowth * len;
            ++i; // the arc's end point has no piece of its own
            continue;
        }
        e.Kind = ppkStraight;
        const double dx = e.VX - prev.VX, dy = e.VY - prev.VY;
        e.Length = std::hypot(dx, dy);
        e.StartLength = L;
        const double dir = e.Length == 0.0 ? 0.0 : std::atan2(dy, dx);
        prev.OutAngle = dir;
        e.InAngle = dir;
        L += e.Length;
    }

    PathSegment &first = s.front(), &last = s.back();
    const double d = std::hypot(first.VX - last.VX, first.VY - last.VY);
    path.Closed = strokeLength / 2 > d;
    if (path.Closed)
        first.InAngle = last.InAngle;
    else
        first.InAngle = first.OutAngle;
    last.OutAngle = last.InAngle;
    return path;
}

// ---------------------------------------------------------------------------------------------
// Fill

namespace {

// Rows from..to-1 of a frame, counted from its top.
struct TRowSpan {
    int32_t From = 0, To = 0;
};

// The rows of frame that can have a crossing with the path, as ForInsideRuns finds them: those
// between the ends of a straight edge and those an arc's circle meets, that is where the
// distance of its centre from the row, which changes linearly from row to row, is within
// R + 0.01 (a millionth of the sizes and a row to spare). arcRows[i] receives the view rows arc
// entry i can cross (it holds n entries). All rows where the bounds lose their meaning.
TRowSpan CrossedRows(const TRect& frame, const ObjTransform& xf, const TFigurePath& path,
                     std::vector<std::pair<double, double>>& arcRows) {
    const int32_t height = int32_t(RectHeight(frame));
    const std::vector<PathSegment>& s = path.Segments;
    const int n = path.PointCount;
    const double top = frame.Top;
    // The row direction in the figure's frame, and the row at the top.
    const double span = std::hypot(xf.Inv[0], xf.Inv[3]), ct = xf.Inv[0] / span, st = xf.Inv[3] / span;
    const double k = st * xf.Inv[1] - ct * xf.Inv[4]; // the distance's change per row
    double px, py;
    Inverse(xf, frame.Left, top, px, py);
    const auto all = [&] {
        std::fill(arcRows.begin(), arcRows.end(), std::pair<double, double>{-INFINITY, INFINITY});
        return TRowSpan{0, height};
    };
    if (!(std::fabs(k) > 1e-12)) return all();
    double lo = INFINITY, hi = -INFINITY;
    for (int i = 1; i <= n; ++i) {
        if (i < n && s[size_t(i)].Kind == ppkArc && i + 1 < n) {
            const PathSegment& arc = s[size_t(i)];
            const double dx = arc.VX - px, dy = arc.VY - py, R = arc.Radius;
            const double w = -st * dx + ct * dy;
            const double reach = R + 0.01 + 1e-6 * (1 + std::fabs(R) + std::fabs(dx) + std::fabs(dy));
            const double a = top + (-reach - w) / k, b = top + (reach - w) / k;
            if (!(std::isfinite(a) && std::isfinite(b))) return all();
            arcRows[size_t(i)] = {std::floor(std::min(a, b)) - 1, std::ceil(std::max(a, b)) + 1};
            lo = std::min(lo, arcRows[size_t(i)].first);
            hi = std::max(hi, arcRows[size_t(i)].second);
            ++i;
            continue;
        }
        const double y0 = s[size_t(i - 1)].VY, y1 = s[size_t(i == n ? 0 : i)].VY;
        lo = std::min({lo, y0, y1});
        hi = std::max({hi, y0, y1});
    }
    if (!(std::isfinite(lo) && std::isfinite(hi))) return all();
    const auto row = [&](double y) { return int32_t(std::clamp(y - top, -1.0, height + 1.0)); };
    return TRowSpan{std::clamp(row(std::floor(lo) - 1), 0, height),
                    std::clamp(row(std::ceil(hi) + 2), 0, height)};
}

// Walks the inside of the path (even-odd, closed by a straight edge from its last point to its
// first) over the view pixels of frame row by row: run(r, from, to) for row r and columns
// from..to inclusive, counted from the frame's top-left pixel. False when no pixel is inside;
// filled, when given, receives the rectangle of the inside pixels (view pixels).
template <class Run>
bool ForInsideRuns(const TRect& frame, const ObjTransform& xf, const TFigurePath& path, TRect* filled,
                   Run&& run) {
    if (filled) *filled = TRect{};
    const int32_t width = int32_t(RectWidth(frame));
    const std::vector<PathSegment>& s = path.Segments;
    const int n = path.PointCount;
    if (RectEmpty(frame) || n < 2 || int(s.size()) < n) return false;
    const double left = frame.Left;
    bool any = false;
    // The arcs' chord directions, worked out once.
    std::vector<std::pair<double, double>> chords(static_cast<size_t>(n));
    bool arcs = false;
    for (int i = 1; i + 1 < n; ++i)
        if (s[size_t(i)].Kind == ppkArc) {
            chords[size_t(i)] = ArcChordDirection(s, i);
            arcs = true;
        }
    // The row's crossings; the list grows with the path, so no crossing is ever dropped.
    std::vector<double> xs;
    TRowLines rows(xf, left, width);
    std::vector<std::pair<double, double>> arcRows(static_cast<size_t>(n));
    const TRowSpan walked = CrossedRows(frame, xf, path, arcRows);
    for (int32_t r = walked.From; r < walked.To; ++r) {
        const double y = double(frame.Top) + r;
        const TRowLine row = arcs ? rows.At(y) : TRowLine{};
        xs.clear();
        for (int i = 1; i <= n; ++i) {
            if (i < n && s[size_t(i)].Kind == ppkArc && i + 1 < n) {
                if (y >= arcRows[size_t(i)].first && y <= arcRows[size_t(i)].second)
                    ArcCrossings(xf, s, i, row, chords[size_t(i)], y, xs);
                ++i; // continue after the arc's end point
                continue;
            }
            const PathSegment& a = s[size_t(i - 1)];
            const PathSegment& b = s[size_t(i == n ? 0 : i)];
            if (!Crosses(a.VY, b.VY, y)) continue;
            xs.push_back(std::fabs(a.VY - b.VY) > 1e-100 ? a.VX + (b.VX - a.VX) * (y - a.VY) / (b.VY - a.VY)
                                                         : (a.VX + b.VX) / 2);
        }
        if (xs.empty()) continue;
        // Most rows cross twice: two crossings are put in order as the sort would.
        if (xs.size() == 2) {
            if (xs[1] < xs[0]) std::swap(xs[0], xs[1]);
        } else {
            std::sort(xs.begin(), xs.end());
        }
        if (xs.size() % 2) xs.push_back(left + width); // an odd crossing pairs with the right edge
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            double a = xs[k] - left, b = xs[k + 1] - left;
            if (!(a >= 0.0)) a = 0.0;
            if (!(a < width && b >= 0.0)) continue;
            if (b >= width) b = width - 1;
            const int32_t from = int32_t(std::ceil(a)), to = int32_t(std::floor(b));
            if (from > to) continue;
            run(r, from, to);
            if (filled) {
                const TRect inside{frame.Left + from, frame.Top + r, frame.Left + to + 1, frame.Top + r + 1};
                *filled = Union(*filled, inside);
            }
            any = true;
        }
    }
    return any;
}

// n pixels of one colour, with the widest stores the processor has.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void FillPixels(uint32_t* p, int32_t n,
                                                                                   uint32_t colour) {
    std::fill_n(p, n, colour);
}

// The fill geometry the paint fills read, for an image covering frame.
void SetFillGeometry(TDrawObjData& fig, const TRect& frame, double sx, double sy, TObj* viewRoot) {
    fig.FillScale = (sx + sy) / 2;
    const TRect R = TObj::GetViewRect(fig.Owner, viewRoot, sx, sy);
    fig.FillCenterX = int32_t((int64_t(R.Left) + R.Right) / 2 - frame.Left);
    fig.FillCenterY = int32_t((int64_t(R.Top) + R.Bottom) / 2 - frame.Top);
    fig.FillWidth = int32_t(std::clamp<int64_t>(int64_t(R.Right) - R.Left, 0, INT32_MAX));
    fig.FillHeight = int32_t(std::clamp<int64_t>(int64_t(R.Bottom) - R.Top, 0, INT32_MAX));
}

// FillPath over the pixels of frame, a rectangle within the image. A paint that lays one opaque
// colour on every inside pixel needs no mask: the runs are filled as they are found. Other
// paints fill through a mask of the whole image, so for them frame must be the image's Rect.
TRect FillFrame(TImg& image, const TRect& frame, TObj* paintPart, const ObjTransform& xf,
                const TFigurePath& path, double sx, double sy, TObj* viewRoot, TDrawObjData& fig) {
    TPaintObjData* paint = PaintObjData(paintPart);
    if (!paint || image.IsEmpty()) return TRect{};
    std::vector<uint8_t> mask;
    TRect filled;
    const uint32_t solid = paint->SolidFill();
    const int32_t dx = frame.Left - image.Rect.Left, dy = frame.Top - image.Rect.Top;
    if (solid ? !ForInsideRuns(frame, xf, path, &filled,
                               [&](int32_t r, int32_t from, int32_t to) {
                                   FillPixels(image.Row(dy + r) + dx + from, to + 1 - from, solid);
                               })
              : !BuildFillMask(image, xf, path, mask, &filled))
        return TRect{};
    SetFillGeometry(fig, frame, sx, sy, viewRoot);
    if (!solid) paint->FillMask(image, mask.data(), fig);
    return filled;
}

// The paint part's data when it fills.
TPaintObjData* FillingPaint(TObj* paintPart) {
    TPaintObjData* p = PaintObjData(paintPart);
    return p && paintPart->DrawRate != 0 && p->BlendMode != kPaintNoFill ? p : nullptr;
}

// RenderPath over the pixels of frame, a rectangle within the image (for paints other than an
// opaque flat one, the image's Rect itself). The stroke keeps the highest coverage of its pieces
// and of what it finds, so unless strokeInPlace it is made on its own and laid on top; over a
// fill it always is.
TRect RenderFrame(TDrawObjData& fig, TImg& image, const TRect& frame, bool strokeInPlace,
                  const ObjTransform& xf, double sx, double sy, TObj* viewRoot) {
    fig.SegmentCount = int32_t(fig.Points.size());
    if (fig.SegmentCount == 0 || image.IsEmpty() || RectEmpty(frame)) return TRect{};
    fig.FindPen();
    TObj* paint = fig.FindPaint();
    const double s = (sx + sy) / 2;
    TObj* penPart = fig.Pen;
    fig.StrokeThickness = penPart ? TObj::GetMagY(penPart) * penPart->Height * s : 0.0;
    fig.StrokeLength = penPart ? TObj::GetMagX(penPart) * penPart->Width * s : 0.0;
    const TFigurePath path = BuildFigurePath(fig, xf, fig.StrokeLength);
    fig.SegmentCount = int32_t(path.Segments.size());

    TRect touched{};
    const bool filled = FillingPaint(paint) != nullptr;
    if (filled) touched = FillFrame(image, frame, paint, xf, path, sx, sy, viewRoot, fig);
    TPenObjData* pen = PenObjData(penPart);
    if (!pen || penPart->DrawRate == 0 || pen->Type == 3) return touched;
    if (strokeInPlace && !filled) return StrokePath(fig, image, xf, path, sx, sy);
    TScratchImage scratch(frame);
    TImg& stroke = scratch.Img;
    if (stroke.IsEmpty()) return touched;
    scratch.Written = stroke.Rect; // until the stroke says which pixels it wrote
    const TRect stroked = StrokePath(fig, stroke, xf, path, sx, sy, true);
    scratch.Written = stroked;
    // The layer's pixels are 0 or written with some alpha: blending clears them, which leaves
    // nothing to clear when the blend went over all the stroke wrote.
    if (stroke.BlendLayerToAndClear(image, stroked, 255) == stroked) scratch.Written = TRect{};
    return Union(touched, stroked);
}

} // namespace

bool BuildFillMask(const TImg& image, const ObjTransform& xf, const TFigurePath& path, std::vector<uint8_t>& mask,
                   TRect* filled) {
    mask.assign(size_t(image.Width) * size_t(image.Height), 0);
    return ForInsideRuns(image.IsEmpty() ? TRect{} : image.Rect, xf, path, filled,
                         [&](int32_t r, int32_t from, int32_t to) {
                             uint8_t* row = mask.data() + size_t(r) * size_t(image.Width);
                             std::fill(row + from, row + to + 1, uint8_t(255));
                         });
}

TRect FillPath(TImg& image, TObj* paintPart, const ObjTransform& xf, const TFigurePath& path, double sx,
               double sy, TObj* viewRoot, TDrawObjData& fig) {
    return FillFrame(image, image.Rect, paintPart, xf, path, sx, sy, viewRoot, fig);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TRect TDrawObjData::RenderPath(TImg& image, const ObjTransform& xf, double sx, double sy, TObj* viewRoot) {
    return RenderFrame(*this, image, image.Rect, true, xf, sx, sy, viewRoot);
}

namespace {

// The view pixels the figure can touch: its points and the circles of its smooth points, grown
// by the widest reach of the stroke's caps and joins. Nothing is drawn outside it.
TRect PathReach(const TDrawObjData& fig, const ObjTransform& xf, double thickness, bool square) {
    const int n = int(fig.Points.size());
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    auto widen = [&](double x, double y, double rx, double ry) {
        minX = std::min(minX, x - rx);
        maxX = std::max(maxX, x + rx);
        minY = std::min(minY, y - ry);
        maxY = std::max(maxY, y + ry);
    };
    std::vector<TDPoint> xy(fig.Points.size());
    for (int k = 0; k < n; ++k)
        xy[size_t(k)] = TDPoint{fig.Points[size_t(k)].X, fig.Points[size_t(k)].Y};
    for (int i = 0; i < n; ++i) {
        const FigurePoint& p = fig.Points[size_t(i)];
        double X, Y;
        ForwardPoint(xf, p.X, p.Y, X, Y);
        widen(X, Y, 0, 0);
        if (p.Type != dptSmooth || i == 0 || i == n - 1) continue;
        double cx = 0.0, cy = 0.0;
        CornerArcCenterAt(xy.data(), n, i, cx, cy);
        const double r = SafeHypot(p.X - cx, p.Y - cy);
        ForwardPoint(xf, cx, cy, X, Y);
        widen(X, Y, r * (std::fabs(xf.Fwd[0]) + std::fabs(xf.Fwd[1])), r * (std::fabs(xf.Fwd[3]) + std::fabs(xf.Fwd[4])));
    }
    // The end rectangles of a piece reach four times the side margin for square pens, twice
    // for round ones.
    const double grow = (square ? 4.0 : 2.0) * (std::ceil(thickness / 2) + 1) + 2;
    auto clampInt = [](double v) { return int32_t(std::clamp(v, -2e9, 2e9)); };
    if (!(minX <= maxX && minY <= maxY)) return TRect{0, 0, 0, 0};
    return TRect{clampInt(std::floor(minX - grow)), clampInt(std::floor(minY - grow)), clampInt(std::ceil(maxX + grow) + 1),
                 clampInt(std::ceil(maxY + grow) + 1)};
}

} // namespace

void TDrawObjData::Draw(const TKindDrawArgs& args) {
    if (!args.Target || !args.Transform || args.Target->IsEmpty() || args.Opacity <= 0 || Points.empty()) return;
    TRect clip = RectIntersect(TRect{args.Clip.Left, args.Clip.Top, args.Clip.Right, args.Clip.Bottom},
                               args.Target->Rect);
    if (RectEmpty(clip)) return;
    // Only the part of the clip the figure can reach is worked on.
    FindPen();
    const double thickness = Pen ? TObj::GetMagY(Pen) * Pen->Height * (args.ScaleX + args.ScaleY) / 2 : 0.0;
    TPenObjData* pen = PenObjData(Pen);
    clip = RectIntersect(clip, PathReach(*this, *args.Transform, std::fabs(thickness), pen && pen->IsSquare()));
    if (RectEmpty(clip)) return;
    // At full opacity, an opaque flat fill leaves on the target the pixels it would leave on a
    // clear layer laid over it, and so does the stroke blended over the fill: then the figure
    // is drawn straight onto the target, and only the stroke needs a layer of its own.
    const TPaintObjData* fill = FillingPaint(FindPaint());
    if (args.Opacity >= 255 && (!fill || fill->SolidFill())) {
        RenderFrame(*this, *args.Target, clip, false, *args.Transform, args.ScaleX, args.ScaleY,
                    args.ViewRoot);
        return;
    }
    TScratchImage scratch(clip);
    TImg& img = scratch.Img;
    if (img.IsEmpty()) return;
    scratch.Written = img.Rect; // until the drawing says which pixels it wrote
    const TRect touched = RenderPath(img, *args.Transform, args.ScaleX, args.ScaleY, args.ViewRoot);
    scratch.Written = touched;
    img.BlendLayerTo(*args.Target, touched, args.Opacity);
}
