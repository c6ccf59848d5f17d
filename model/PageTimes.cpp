/*
 * Converts page times in milliseconds to and from time bar positions and edit texts, and works out
 * new times when a total or a single time changes. The bar, text and total functions treat a
 * negative time as stop. Typed text passes through LeadingNumber and then TruncMs, while spreading
 * a total relies on the two division helpers and on Clamp32 to get back to 32 bits. No state is
 * kept between calls.
 */
#include "model/PageTimes.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates towards zero, so only an inexact negative quotient moves down: -7 / 2
    // gives -3, then -4.
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}
int64_t CeilDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && (a > 0)) ++q;
    return q;
}

// A decimal number at the start of s (after spaces): sign, digits, point, digits. Nothing
// readable gives 0; end receives where reading stopped.
double LeadingNumber(const std::string& s, size_t from, size_t& end) {
    size_t i = from;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    double v = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        double f = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v += (s[i++] - '0') * f;
            f /= 10;
            any = true;
        }
    }
    end = i;
    if (!any) return 0;
    return negative ? -v : v;
}

int64_t TruncMs(double seconds) {
    const double ms = seconds * 1000 + 0.5;
    // Written as a negated range test so that NaN also gives 0; the bounds keep the cast within
    // int64_t.
    if (!(ms > -9e15 && ms < 9e15)) return 0;
    return int64_t(ms);
}

} // namespace

// Each piece adds its half before the integer division, so positions round to nearest: 12345 gives
// (2345 + 126500) / 1000 = 128, which BarPosToTime turns back into 12000.
int TimeToBarPos(int64_t t) {
    if (t < 0) return kTimeBarMax;
    if (t < 200) return int((t + 5) / 10);                                  // 0.1 t + 0.5
    if (t < 1000) return int(((t - 200) * 2 + 2050) / 100);                 // 0.02 (t - 200) + 20.5
    if (t < 10000) return int((t - 1000 + 3650) / 100);                     // 0.01 (t - 1000) + 36.5
    if (t < 30000) return int((t - 10000 + 126500) / 1000);                 // 0.001 (t - 10000) + 126.5
    if (t < 180000) return int(((t - 30000) * 2 + 1465000) / 10000);        // 0.0002 (t - 30000) + 146.5
    // The cap of 233 keeps a long finite time off kTimeBarMax, which would read back as stop.
    return int(std::min<int64_t>((t - 180000 + 10590000) / 60000, 233));    // (t - 180000) / 60000 + 176.5
}

int32_t BarPosToTime(int p) {
    if (p < 0) p = 0;
    if (p >= kTimeBarMax) return kStopTime;
    if (p <= 19) return 10 * p;
    if (p <= 35) return 50 * p - 800;
    if (p <= 125) return 100 * p - 2600;
    if (p <= 145) return 1000 * p - 116000;
    if (p <= 175) return 5000 * p - 700000;
    return 60000 * p - 10380000;
}

std::string FormatPageTime(int64_t t) {
    if (t < 0) return " -1:停止";
    char buf[64];
    if (t >= 60000)
        std::snprintf(buf, sizeof buf, "%2lld'%02lld.%02lld", (long long)(t / 60000), (long long)((t % 60000) / 1000),
                      (long long)(((t + 5) / 10) % 100));
    else
        std::snprintf(buf, sizeof buf, "%8.3f", double(t) * 0.001);
    return buf;
}

int64_t ParsePageTime(const std::string& text) {
    size_t end = 0;
    const size_t apostrophe = text.find('\'');
    if (apostrophe == std::string::npos) return TruncMs(LeadingNumber(text, 0, end));
    // Minutes: the integer part before the apostrophe.
    const double minutes = LeadingNumber(text.substr(0, apostrophe), 0, end);
    // The limit keeps the conversion and the product with 60000 within 64 bits. 2'05.5 gives
    // 120000 + 5500 = 125500.
    const int64_t whole = minutes < -1e12 || minutes > 1e12 ? 0 : int64_t(minutes);
    return TruncMs(LeadingNumber(text, apostrophe + 1, end)) + whole * 60000;
}

int64_t TotalPageTime(const std::vector<int32_t>& times) {
    int64_t sum = 0;
    bool any = false;
    for (int32_t t : times)
        if (t >= 0) {
            sum += t;
            any = true;
        }
    return any ? sum : kStopTime;
}

std::vector<int32_t> SpreadTotalTime(const std::vector<int32_t>& times, bool& shared, int64_t total) {
    std::vector<int32_t> out(times);
    int64_t S = 0, n = 0;
    for (int32_t t : out)
        if (t >= 0) {
            S += t;
            ++n;
        }
    if (n == 0) {
        // Every page stops: they all start from 0.
        std::fill(out.begin(), out.end(), 0);
        // With S at 0 and every page counted, the branches below share the total evenly.
        n = int64_t(out.size());
    }
    if (out.empty()) return out;
    if (total < 0) {
        std::fill(out.begin(), out.end(), kStopTime);
    } else if (shared) {
        // Truncates: 1000 over 3 pages gives 333 each.
        std::fill(out.begin(), out.end(), Clamp32(total / std::max<int64_t>(n, 1)));
    } else if (total != 0) {
        const int64_t D = total - S;
        for (int32_t& t : out) {
            if (t < 0) continue;
            // The page's share of the difference: D x t / S, or D / n when S is 0.
            const int64_t num = S != 0 ? D * t : D, den = S != 0 ? S : n;
            // Shares round away from zero, so the sum can pass the total: 100, 100, 100 spread to
            // 400 gives 134 each. Shrinking to a positive total never takes a page below 0, so
            // none turns into stop.
            t = Clamp32(t + (total >= S ? CeilDiv(num, den) : FloorDiv(num, den)));
        }
    } else {
        // Pages that stop become 0 here too, whereas the proportional branch leaves them alone.
        std::fill(out.begin(), out.end(), 0);
    }
    return out;
}

int64_t StepPageTime(int64_t ms, int64_t delta) {
    // At least 1, so a delta of 0 does not divide by zero.
    const int64_t step = std::max<int64_t>(delta < 0 ? -delta : delta, 1);
    const int64_t r = std::max<int64_t>(ms + delta, 0);
    // The move comes before the rounding: 1234 with delta 1000 becomes 2234, then 2000.
    return (r + step / 2) / step * step;
}

int64_t StepPageTime(int64_t ms, bool up, bool fine) {
    const int64_t step = fine ? 10 : 1000;
    return StepPageTime(ms, up ? step : -step);
}

// Gives the number as read, without the scaling and range limit that ParsePageTime applies.
double LeadingDecimal(const std::string& text) {
    size_t end = 0;
    return LeadingNumber(text, 0, end);
}
