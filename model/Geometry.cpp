/*
 * Guards basic math against inputs with no useful answer, looks up fast square roots and finds the
 * centre of a rounded corner. The root table is the only shared state; FastSqrt fills it on first
 * need, so callers follow no set-up order. The point-list corner function checks its index, then
 * hands over to the plain one.
 */
#include "model/Geometry.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

double SafeAtan2(double y, double x) {
    return (x == 0 && y == 0) ? 0.0 : std::atan2(y, x);
}
double SafeSqrt(double x) {
    return x > 0 ? std::sqrt(x) : 0.0;
}
double SafeHypot(double x, double y) {
    return (x == 0 && y == 0) ? 0.0 : std::sqrt(x * x + y * y);
}

namespace {
std::vector<int32_t>& SqrtTable() {
    static std::vector<int32_t> table;
    return table;
}
std::once_flag gSqrtOnce;
} // namespace

void InitSqrtTable() {
    std::call_once(gSqrtOnce, [] {
        auto& t = SqrtTable();
        t.resize(32768);
        for (int i = 0; i < 32768; ++i)
            t[static_cast<size_t>(i)] = static_cast<int32_t>(std::sqrt(double(i)) * 32768.0);
    });
}

double FastSqrt(double x) {
    // The negated test also sends NaN to std::sqrt, keeping it from becoming a table index.
    if (!(x < 32768.0)) return std::sqrt(x);
    if (x < 0) return 0.0;
    InitSqrtTable();
    // The index drops the fraction: 2.9 reads entry 2, which holds 46340, and gives about 1.4142.
    return SqrtTable()[static_cast<size_t>(x)] / 32768.0;
}

void SwapIntPairs(TIntPair& a, TIntPair& b) {
    std::swap(a, b);
}
void SwapInts(int32_t& a, int32_t& b) {
    std::swap(a, b);
}

double MaxOfDoubles(const double* v, int n) {
    if (!v || n < 1) return 0.0;
    // A NaN here stays the result, while later NaNs are skipped, because comparisons with NaN are
    // false.
    double m = v[0];
    for (int i = 1; i < n; ++i)
        if (v[i] > m) m = v[i];
    return m;
}

double MinOfDoubles(const double* v, int n) {
    if (!v || n < 1) return 0.0;
    double m = v[0];
    for (int i = 1; i < n; ++i)
        if (v[i] < m) m = v[i];
    return m;
}

bool CornerArcCenter(double x0, double y0, double x1, double y1, double x2, double y2, double& cx,
                     double& cy) {
    double m1x = (x0 + x1) / 2, m1y = (y0 + y1) / 2;
    double m2x = (x1 + x2) / 2, m2y = (y1 + y2) / 2;
    if (m1x == x0 && m1y == y0) {
        cx = m2x;
        cy = m2y;
        return false;
    }
    double a = std::atan2(m1y - y0, m1x - x0);
    if (x1 == x2 && y1 == y2) {
        cx = m1x;
        cy = m1y;
        return false;
    }
    double ca = std::cos(a), sa = std::sin(a);
    // In axes centred on P1 and turned along P0P1, p and q are the midpoints' positions along that
    // leg and r is the second one's height above it.
    double p = ca * (m1x - x1) + sa * (m1y - y1);
    double q = ca * (m2x - x1) + sa * (m2y - y1);
    double r = -sa * (m2x - x1) + ca * (m2y - y1);
    // The perpendiculars through both midpoints meet at (p, u). For (0,0), (2,0), (2,2): p = -1, q
    // = 0, r = 1, so u = 1 and the centre is (1,1). On a nearly straight path they do not meet
    // usefully; u = 0 gives the first midpoint.
    double u = std::fabs(r) > 1e-10 ? r + q * (q - p) / r : 0.0;
    cx = x1 + (p * ca - u * sa);
    cy = y1 + (p * sa + u * ca);
    return r > 0;
}

bool CornerArcCenterAt(const TDPoint* pts, int count, int index, double& cx, double& cy) {
    if (!pts || index < 1 || index + 1 >= count) return false;
    const TDPoint &a = pts[index - 1], &b = pts[index], &c = pts[index + 1];
    return CornerArcCenter(a.X, a.Y, b.X, b.Y, c.X, c.Y, cx, cy);
}

bool PointNearRect(int left, int top, int right, int bottom, int x, int y) {
    // Edges 100 and 200 accept 76 to 223: the far side is exclusive.
    return left - 24 <= x && x < right + 24 && top - 24 <= y && y < bottom + 24;
}
