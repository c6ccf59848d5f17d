// The pair of affine matrices that accompanies every draw call (built by the part tree, used by
// the rasters). TRect, the integer rectangle, comes with the named streams.
#pragma once

#include <cstdint>

#include "model/VFile.h"  // TRect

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
