// A part's draw transform for a raster laid over the part's frame at another scale (kind icons).
#pragma once

#include "model/ObjTransform.h"

// The mapping with local coordinates multiplied by (sx, sy): an icon of 64 pixels over a part of
// width w takes sx = 64 / w.
inline ObjTransform ScaledLocal(const ObjTransform& xf, double sx, double sy) {
    ObjTransform t = xf;
    for (int k = 0; k < 3; ++k) {
        t.Inv[k] *= sx;
        t.Inv[3 + k] *= sy;
    }
    t.Fwd[0] /= sx;
    t.Fwd[3] /= sx;
    t.Fwd[1] /= sy;
    t.Fwd[4] /= sy;
    return t;
}
