// Page times and animation fields of a part as the animation dialog edits them: scaling the times
// of selected pages or of all pages to a new total (texts and the time bars' scale:
// model/PageTimes.h), the wait times, the effect word and deleting selected pages. Plain
// functions over the part, so that a test drives them without the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/PageTimes.h"

class TObj;

// Wait times are stored in 16-bit milliseconds: every way of entering one is held within this.
constexpr int kMaxWaitTimeMs = 65535;

// The selected pages' time as its field shows it: "-1:停止" for a stop, else FormatPageTime.
std::string SelectedTimeText(int64_t ms);

// Rows [top, bottom] clipped to the part's pages; false when nothing is left.
bool ClipPageRows(TObj* part, int& top, int& bottom);
// Sum of the stored times of pages top..bottom (clipped).
int SelectedPagesTime(TObj* part, int top, int bottom);
// Every page's time, and the total of those that do not stop (kStopTime when all stop).
std::vector<int32_t> PageTimesOf(TObj* part);
int64_t PartTotalTime(TObj* part);

// Gives the part a per-page list (every page starting with the single value) when it has none.
void MakePageTimeList(TObj* part);
// After an edit: the single value takes the first page's time, and a list whose pages all have
// that time is dropped (otherwise the single value becomes 0).
void CompactPageTimes(TObj* part);
// Pages top..bottom scaled so that they sum to target (negative: each page stops); with a sum of 0
// each gets an equal share. Nothing when the sum is already the target.
void ScaleSelectedPages(TObj* part, int top, int bottom, int64_t target);
// The selected pages' time stepped by step (negative: down) from shown, held at 0 and above
// and rounded to the step; the pages are scaled to that total. Returns the new total.
int64_t StepSelectedPages(TObj* part, int top, int bottom, int64_t shown, int step);
// Every page time changed so that the non-negative times sum to total (negative: every page
// stops; 0: every time 0); stop pages stay.
void SetTotalPageTime(TObj* part, int64_t total);

// A wait time typed in seconds, in milliseconds (0..kMaxWaitTimeMs).
int WaitTimeFromText(const std::string& text);
// A wait time stepped by step seconds and rounded to the step, in seconds within the limit.
double StepWaitTime(double seconds, double step);

// Replaces byte `index` (0 time, 1 parameter, 2 mode) of the part's current effect word, and of
// the current page's entry while the part has per-page effects.
void SetEffectByte(TObj* part, int index, int value);
// Turns per-page effects on (each page gets the current word) or off.
void SetPerPageEffects(TObj* part, bool on);

// Deletes the selected pages top..bottom (last first, references renumbered) but never the
// part's last page; progress gets percent done. A part left with one page drops a click mode
// that steps pages (1 and 3 become 0). Returns the number of pages deleted.
int DeleteSelectedPages(TObj* part, int top, int bottom, const std::function<void(int)>& progress = {});
