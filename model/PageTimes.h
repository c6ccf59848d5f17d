// Page times of a part as the windows that edit them show and take them: the time bars' piecewise
// scale, the time texts, spreading a new total over the pages and stepping a time with the arrow
// keys. Plain rules shared by the board's page panel and the animation dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kTimeBarMax = 234;   // the right end of the time bars: "stop"
constexpr int32_t kStopTime = -1000; // the page time written for "stop"
// Scroll-bar position (0..234) of a page time in ms, and the time of a position.
int TimeToBarPos(int64_t ms);
int32_t BarPosToTime(int pos);
// The text a time edit shows: " -1:停止", "m'ss.hh" or seconds with three decimals.
std::string FormatPageTime(int64_t ms);
// A typed time: "m'ss.s" (minutes and seconds) or seconds; unreadable parts count as 0.
int64_t ParsePageTime(const std::string& text);
// Sum of the page times that are 0 or more; -1000 when no page has one.
int64_t TotalPageTime(const std::vector<int32_t>& times);
// Page times after a new total T is spread over them (shared: the part keeps one time for all
// pages, times then holds it once per page). Computed in 64 bits; results are held to the
// 32-bit range. On return shared tells whether one time is still shared.
std::vector<int32_t> SpreadTotalTime(const std::vector<int32_t>& times, bool& shared, int64_t total);
// Rounds a time moved by an arrow key to the nearest multiple of step (halves upwards), never
// below 0.
int64_t StepPageTime(int64_t ms, bool up, bool fine);
// The same for a move by delta (its size is the step).
int64_t StepPageTime(int64_t ms, int64_t delta);

// The decimal number at the start of a text (after spaces): sign, digits, point, digits; 0 when
// there is none.
double LeadingDecimal(const std::string& text);
