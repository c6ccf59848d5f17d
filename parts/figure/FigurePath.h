// The geometry a figure part is drawn from: its points as straight pieces and circular arcs in
// view pixels, and the even-odd fill mask of the closed path.
#pragma once

#include <cstdint>
#include <vector>

#include "model/Image.h"
#include "model/ObjTransform.h"

class TObj;
class TDrawObjData;

enum TPathPieceKind : uint8_t {
    ppkStraight = 1,
    ppkArc = 2,
};

// One entry per figure point.
struct PathSegment {
    uint8_t Kind = 0;    // ppkStraight: a straight piece ending here; ppkArc: the point is smooth
    uint8_t ArcFlip = 0; // arcs: 1 when Side is -1
    int8_t Side = 0;     // arcs: the side of the chord (previous to next point) the point lies on
    double X = 0.0, Y = 0.0;   // the point in the part's frame
    double VX = 0.0, VY = 0.0; // the point in view pixels; for an arc the centre in the part's frame
    double StartLength = 0.0;  // path length before this piece (view pixels)
    // Straight: the directions arriving at and leaving the point (view pixels). Arc: the start
    // and end angle around the centre (part's frame).
    double InAngle = 0.0, OutAngle = 0.0;
    double Radius = 0.0; // arcs, part's frame
    double Length = 0.0; // this piece in view pixels
};

struct TFigurePath {
    std::vector<PathSegment> Segments; // SegmentCount entries
    int PointCount = 0;                // the figure's points (1 for a one-point figure of 2 entries)
    bool Closed = false;
};

// A point of the part's frame in view pixels through the forward matrix.
inline void ForwardPoint(const ObjTransform& xf, double x, double y, double& X, double& Y) {
    X = xf.Fwd[0] * x + xf.Fwd[1] * y + xf.Fwd[2];
    Y = xf.Fwd[3] * x + xf.Fwd[4] * y + xf.Fwd[5];
}

// A turn of at most this much at a smooth point draws two straight pieces instead of an arc.
constexpr double kStraightTurnLimit = 0.08726646259971647; // 5 degrees
// An arc counts this many times its length in the running path length.
constexpr double kArcLengthGrowth = 1.01;

// Builds the path of the figure's points through the transform. Smooth points that cannot carry
// an arc (first, last, or after an arc) become corners in the figure itself. strokeLength is the
// pen's texture length in view pixels: ends closer than half of it close the path.
TFigurePath BuildFigurePath(TDrawObjData& figure, const ObjTransform& xf, double strokeLength);

// The even-odd mask (one byte per pixel of the image, 255 inside) of the path closed by a
// straight edge from its last point to its first. False when no pixel is inside. filled, when
// given, receives the rectangle of the inside pixels (view pixels).
bool BuildFillMask(const TImg& image, const ObjTransform& xf, const TFigurePath& path, std::vector<uint8_t>& mask,
                   TRect* filled = nullptr);

// Fills the inside of the path with the paint part; returns the rectangle of the filled pixels
// (empty when none).
TRect FillPath(TImg& image, TObj* paintPart, const ObjTransform& xf, const TFigurePath& path, double sx, double sy,
              TObj* viewRoot, TDrawObjData& figure);
