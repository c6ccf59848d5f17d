// Guarded math and small geometry helpers shared by the part tree and the figure parts.
#pragma once

#include <cstdint>

struct TIntPair {
    int32_t X = 0, Y = 0;
};
// One point of a figure's point list.
struct TDPoint {
    double X = 0, Y = 0;
};

double SafeAtan2(double y, double x);
double SafeSqrt(double x);
double SafeHypot(double x, double y);
// Builds the 32,768-entry square-root table once per process (thread-safe).
void InitSqrtTable();
// sqrt(x) for x >= 0 through the table below 32768 (builds it when needed).
double FastSqrt(double x);
void SwapIntPairs(TIntPair& a, TIntPair& b);
void SwapInts(int32_t& a, int32_t& b);
double MaxOfDoubles(const double* values, int n);
double MinOfDoubles(const double* values, int n);
// Centre of the arc rounding corner P1 between P0P1 and P1P2, touching both at their midpoints.
// Returns true when the path turns left at P1.
bool CornerArcCenter(double x0, double y0, double x1, double y1, double x2, double y2, double& cx,
                     double& cy);
// The same for points index-1, index, index+1 of a point list of count points; false (centre
// untouched) when those points do not exist.
bool CornerArcCenterAt(const TDPoint* points, int count, int index, double& cx, double& cy);
bool PointNearRect(int left, int top, int right, int bottom, int x, int y);
