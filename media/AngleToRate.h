#pragma once
// Speed of sound, MIDI and recording parts from the part's Angle (radians): a half turn forward
// (pi) doubles the speed, a half turn back (-pi) halves it, 0 is normal speed. The factor is
// 1 + a/pi for a >= 0 and 1 / (1 - a/pi) for a < 0. The forms in use:
//   AngleToRate         the factor itself (1 for an angle that is not a number)
//   AngleToRatePercent  speed in percent, rounded to nearest (100 at 0)
//   AngleToRate4096     speed in units of 1/4096, truncated, at least 1 (the voices' pitch)
//   AngleToTempoPercent tempo percent of songs: AngleToRate4096 * 100 / 4096 (integer division)
// Results are bounded so that no angle, however large, overflows an int.

double AngleToRate(double angle);
int AngleToRatePercent(double angle);
int AngleToRate4096(double angle);
int AngleToTempoPercent(double angle);
// The angle that plays at a speed in percent (the way back of AngleToRatePercent for whole
// percents): (percent - 100) * pi / 100 from 100 up, (1 - 100 / percent) * pi below, and -1e10
// (a standstill) for 0 or less.
double RateToAngle(int percent);
