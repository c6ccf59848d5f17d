/*
 * Converts an angle to a speed and back; the integer forms pass AngleToRate's factor through
 * BoundedFloor.
 */
#include "media/AngleToRate.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

int BoundedFloor(double v, int least) {
    constexpr double kMost = std::numeric_limits<int>::max();
    // Negated so that NaN also returns here, before a cast that would be undefined for it.
    if (!(v < kMost)) return std::numeric_limits<int>::max();
    const double f = std::floor(v);
    return f < least ? least : static_cast<int>(f);
}

}  // namespace

double AngleToRate(double angle) {
    if (std::isnan(angle)) return 1.0;
    return angle >= 0 ? 1.0 + angle / kPi : 1.0 / (1.0 - angle / kPi);
}

int AngleToRatePercent(double angle) {
    if (std::isnan(angle) || angle == 0) return 100;
    return BoundedFloor(AngleToRate(angle) * 100.0 + 0.5, 0);
}

int AngleToRate4096(double angle) { return BoundedFloor(4096.0 * AngleToRate(angle), 1); }

int AngleToTempoPercent(double angle) {
    return static_cast<int>(static_cast<long long>(AngleToRate4096(angle)) * 100 / 4096);
}

double RateToAngle(int percent) {
    if (percent >= 100) return (percent - 100) * 0.031415926535897934;
    // At 50 this gives (1 - 2) * pi = -pi, which AngleToRatePercent turns back into 50.
    if (percent >= 1) return (1.0 - 100.0 / percent) * kPi;
    return -1e10;
}
