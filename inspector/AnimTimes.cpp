/*
 * Edits the page times, wait times and effect words of a part in place, and deletes ranges of its
 * pages. A part holds either one shared time in its settings or a list with one time per page;
 * functions that change single pages build the list first, and CompactPageTimes folds an even list
 * back into the shared value. Row ranges are clipped to the existing pages before use. Nothing
 * here redraws the part or marks it as changed.
 */
#include "inspector/AnimTimes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/Obj.h"
#include "model/ObjHooks.h"

namespace {

// NaN becomes 0 and larger values stop at plus or minus INT32_MAX, so the cast to 32 bits cannot
// overflow.
int32_t HeldTime(double ms) {
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (!(ms == ms)) return 0;
    return int32_t(std::clamp(ms, -kMax, kMax));
}

int PageCountOf(TObj* part) { return part ? TObj::PageCount(part) : 0; }

// Sets one page's time in the list (made first) without touching the change flags: page times
// do not change what the part shows.
void StoreTime(TObj* part, int page, int64_t ms) {
    MakePageTimeList(part);
    part->PageTimes[size_t(page)] = HeldTime(double(ms));
}

} // namespace

std::string SelectedTimeText(int64_t ms) { return ms < 0 ? "-1:停止" : FormatPageTime(ms); }

// A reversed range becomes the single row top: 3..1 gives 3..3. With no pages bottom ends at -1,
// below top, and the result is false.
bool ClipPageRows(TObj* part, int& top, int& bottom) {
    const int n = PageCountOf(part);
    top = std::max(top, 0);
    bottom = std::min(std::max(bottom, top), n - 1);
    return top <= bottom;
}

int SelectedPagesTime(TObj* part, int top, int bottom) {
    if (!ClipPageRows(part, top, bottom)) return 0;
    int64_t sum = 0;
    for (int i = top; i <= bottom; ++i) sum += TObj::GetPageTime(part, i);
    return HeldTime(double(sum));
}

std::vector<int32_t> PageTimesOf(TObj* part) {
    std::vector<int32_t> times;
    for (int i = 0; i < PageCountOf(part); ++i) times.push_back(TObj::GetPageTime(part, i));
    return times;
}

int64_t PartTotalTime(TObj* part) { return TotalPageTime(PageTimesOf(part)); }

// Entries already in a list of the wrong length are kept; just the added ones take the shared
// time.
void MakePageTimeList(TObj* part) {
    const size_t n = size_t(PageCountOf(part));
    if (part->PageTimes.size() != n) part->PageTimes.resize(n, part->Settings.PageTime);
}

// The list is completed before the shared value is overwritten, since new entries are filled from
// it. Times 100, 100 leave a shared 100 and no list; 100, 200 keep the list and set the shared
// value to 0.
void CompactPageTimes(TObj* part) {
    if (part->PageTimes.empty()) return;
    MakePageTimeList(part);
    if (part->PageTimes.empty()) return;
    const int32_t first = part->PageTimes.front();
    part->Settings.PageTime = first;
    if (std::all_of(part->PageTimes.begin(), part->PageTimes.end(), [first](int32_t t) { return t == first; }))
        part->PageTimes.clear();
    else
        part->Settings.PageTime = 0;
}

void ScaleSelectedPages(TObj* part, int top, int bottom, int64_t target) {
    if (!ClipPageRows(part, top, bottom)) return;
    if (target < 0) target = kStopTime;
    int64_t sum = 0;
    for (int i = top; i <= bottom; ++i) sum += TObj::GetPageTime(part, i);
    if (sum == target) return;
    MakePageTimeList(part);
    // A stop: every selected page stops (scaled, a page would get some other negative time).
    if (target < 0) {
        for (int i = top; i <= bottom; ++i) StoreTime(part, i, kStopTime);
        return;
    }
    // Each page is rounded on its own: 100 and 300 ms scaled to 600 become 150 and 450. With a sum
    // of 0 there is no ratio, so the target is divided evenly.
    for (int i = top; i <= bottom; ++i) {
        const int64_t t = part->PageTimes[size_t(i)];
        if (sum != 0) StoreTime(part, i, int64_t(std::trunc(double(t) * double(target) / double(sum) + 0.5)));
        else StoreTime(part, i, target / (bottom - top + 1));
    }
}

int64_t StepSelectedPages(TObj* part, int top, int bottom, int64_t shown, int step) {
    const int64_t total = StepPageTime(shown, step);
    ScaleSelectedPages(part, top, bottom, total);
    return total;
}

void SetTotalPageTime(TObj* part, int64_t total) {
    if (PageCountOf(part) <= 0) return;
    bool shared = part->PageTimes.empty();
    const std::vector<int32_t> times = SpreadTotalTime(PageTimesOf(part), shared, total);
    if (shared) {
        part->Settings.PageTime = times.front();
        part->PageTimes.clear();
    } else {
        part->PageTimes = times;
    }
}

int WaitTimeFromText(const std::string& text) {
    const double s = LeadingDecimal(text);
    // Written as a negated test so that NaN ends here too, along with zero and negative input.
    if (!(s > 0)) return 0;
    return int(std::min(std::floor(s * 1000.0 + 0.5), double(kMaxWaitTimeMs)));
}

// Rounds after stepping, so an uneven value lands on the grid: 0.37 s with step 0.1 gives 0.5. A
// step of 0 rounds to tenths.
double StepWaitTime(double seconds, double step) {
    const double unit = std::fabs(step) > 0 ? std::fabs(step) : 0.1;
    const double v = std::floor((seconds + step) / unit + 0.5) * unit;
    return std::clamp(v, 0.0, kMaxWaitTimeMs / 1000.0);
}

void SetEffectByte(TObj* part, int index, int value) {
    if (index < 0 || index > 2) return;
    const int shift = 8 * index;
    uint32_t word = part->Settings.EffectWord;
    // Clears the byte, then inserts the new one: index 1 with value 0x20 turns 0x00030110 into
    // 0x00032010.
    word = (word & ~(0xFFu << shift)) | (uint32_t(value & 0xFF) << shift);
    part->Settings.EffectWord = word;
    if (part->EffectWords.empty()) return;
    // PagePos can lie between two pages, so it is truncated, and a non-finite position counts as
    // page 0.
    const double pos = std::isfinite(part->PagePos) ? part->PagePos : 0.0;
    const int page = int(std::clamp(std::trunc(pos), 0.0, double(std::max(PageCountOf(part) - 1, 0))));
    if (size_t(page) < part->EffectWords.size()) part->EffectWords[size_t(page)] = word;
}

void SetPerPageEffects(TObj* part, bool on) {
    if (on && part->EffectWords.empty())
        part->EffectWords.assign(size_t(std::max(PageCountOf(part), 1)), part->Settings.EffectWord);
    else if (!on)
        part->EffectWords.clear();
}

int DeleteSelectedPages(TObj* part, int top, int bottom, const std::function<void(int)>& progress) {
    const int count = PageCountOf(part);
    top = std::max(top, 0);
    bottom = std::min(std::max(bottom, top), count - 1);
    // A part keeps at least one page.
    if (top == 0 && bottom >= count - 1) bottom = count - 2;
    if (bottom < top) return 0;
    TObjWatch alive(part);
    int deleted = 0;
    // Going downwards keeps the numbers of the pages still to be deleted valid.
    for (int i = bottom; i >= top; --i) {
        if (progress) progress((bottom - i) * 100 / (bottom - top + 1));
        TObj::DeletePage(part, i, true);
        // The part may be gone after a deletion and must not be touched again; the page just
        // deleted is still counted.
        if (!alive.Alive()) return deleted + 1;
        ++deleted;
    }
    if (TObj::PageCount(part) == 1 && (part->Settings.MouseMode() == 1 || part->Settings.MouseMode() == 3))
        part->Settings.SetMouseMode(0);
    return deleted;
}
