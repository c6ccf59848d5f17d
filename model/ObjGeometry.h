// Geometry of the part tree: coordinate frames, view rectangles, ObjTransform matrices, corners,
// content and subtree rectangles, hit tests and effective opacity. The TObj members are declared
// in Obj.h; this header adds the free functions and the rectangle and transform types.
//
// Frames: a part's local frame has its origin at the part's centre, x right, y down, one unit per
// internal pixel. A child's centre lies at (PosX, -PosY) in its parent's local frame; a child
// point maps to the parent by scaling (GetMagX, GetMagY), rotating when Angle is not 0
// (x' = x cos A + y sin A, y' = -x sin A + y cos A) and translating by (PosX, -PosY). A view frame
// is the view root's local frame multiplied by the two view scales.
#pragma once

#include "model/Obj.h"
#include "model/ObjTransform.h"

// The w x h rectangle centred on a part's origin, the odd pixel right of and below it: the
// rectangle of a part of that size in its local frame.
TRect CentredRect(int32_t w, int32_t h);
// Maps count points in place from the part's local frame to the ancestor's, level by level up to
// (not including) the ancestor; the walk ends at the root when the ancestor is not met.
void LocalToAncestor(TObj* part, TObj* ancestor, double* xs, double* ys, int count);
// The part's opacity 0..255 as drawn in the view of viewRoot (the root's own DrawRate excluded).
int GetEffectiveDrawRate(TObj* part, TObj* viewRoot);
