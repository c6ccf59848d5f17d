// Geometry types shared by the part tree and the rasters: integer rectangles and the pair of
// affine matrices that accompanies every draw call.
#pragma once

#include <algorithm>
#include <cstdint>

// Integer rectangle; Right and Bottom are exclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}

    constexpr int64_t Width() const { return int64_t(Right) - Left; }
    constexpr int64_t Height() const { return int64_t(Bottom) - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool operator==(const TRect&) const = default;

    // Common part of two rectangles; an empty result is normalised to all zeros.
    static constexpr TRect Intersect(const TRect& a, const TRect& b) {
        TRect r(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom));
        if (r.IsEmpty()) return TRect();
        return r;
    }
};

// Twelve doubles: the inverse matrix first (view point (x, y) to the part's local frame:
// u = Inv[0]*x + Inv[1]*y + Inv[2], v = Inv[3]*x + Inv[4]*y + Inv[5]), then the forward matrix
// (local (u, v) to the view: x = Fwd[0]*u + Fwd[1]*v + Fwd[2], y = Fwd[3]*u + Fwd[4]*v + Fwd[5]).
// Raster code walks target pixels and asks where each comes from, hence the inverse first.
struct ObjTransform {
    double Inv[6] = {1, 0, 0, 0, 1, 0};
    double Fwd[6] = {1, 0, 0, 0, 1, 0};

    // Identity mapping shifted so that local (0, 0) lands on view (dx, dy).
    static ObjTransform Translation(double dx, double dy) {
        ObjTransform t;
        t.Inv[2] = -dx;
        t.Inv[5] = -dy;
        t.Fwd[2] = dx;
        t.Fwd[5] = dy;
        return t;
    }
};
