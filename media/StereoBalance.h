// Left and right of sound and MIDI parts: the balance follows the part's place on the board when
// its MagY is negative (0 at the far left, 100 in the centre, 200 at the far right), and the
// part's DrawRate with the balance gives the voice's two volumes.
#pragma once

class TObj;

// 100 unless MagY is negative; then trunc(x x 200 / (root width + 1) + 100) limited to 0..200,
// x the part's origin relative to the root's centre.
int StereoBalance(TObj* part);

// left = drawRate x (200 - balance) x 3072 / 25,500, right = drawRate x balance x 3072 / 25,500
// (integer arithmetic, truncating): a centred part at DrawRate 255 plays at 3072 (0.75) on both
// sides. The voice limits each to 4096.
void BalanceVolumes(int drawRate, int balance, int& left, int& right);
