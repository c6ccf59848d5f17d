/*
 * Turns a part's horizontal place on its root into a balance, and a rate with that balance into
 * two volumes.
 */
#include "media/StereoBalance.h"

#include "model/ObjGeometry.h"

#include <algorithm>
#include <cmath>

int StereoBalance(TObj* part) {
    if (!part || !(part->MagY < 0)) return 100;
    TObj* root = part->Root ? part->Root : part;
    double x = 0, y = 0;
    LocalToAncestor(part, root, &x, &y, 1);
    const double b = std::trunc(x * 200.0 / (double(root->Width) + 1.0) + 100.0);
    // NaN alone is unequal to itself; converting it to int would be undefined.
    if (!(b == b)) return 100;
    return int(std::clamp(b, 0.0, 200.0));
}

void BalanceVolumes(int drawRate, int balance, int& left, int& right) {
    const long long rate = std::clamp(drawRate, 0, 255);
    const long long b = std::clamp(balance, 0, 200);
    left = int(rate * (200 - b) * 3072 / 25500);
    right = int(rate * b * 3072 / 25500);
}
