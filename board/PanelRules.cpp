#include "board/PanelRules.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr uint32_t kLevels[4] = {0x00, 0x55, 0xAA, 0xFF};

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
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
    if (!(ms > -9e15 && ms < 9e15)) return 0;
    return int64_t(ms);
}

} // namespace

uint32_t SwatchColour(int row, int col) {
    const uint32_t r = kLevels[row & 3], g = kLevels[col & 3];
    const uint32_t b = kLevels[(2 * ((row >> 2) & 1) + ((col >> 2) & 1)) & 3];
    return b << 16 | g << 8 | r;
}

void SwatchOfColour(uint32_t colour, int& row, int& col) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    row = 4 * int((b >> 7) & 1) + int(r >> 6);
    col = 4 * int((b >> 6) & 1) + int(g >> 6);
}

TEraseButtonStates EraseButtonStates(bool canUndo, bool canReload, bool frontEmpty, bool backEmpty) {
    TEraseButtonStates s;
    s.Undo = canUndo;
    s.Reload = canReload;
    s.ClearFront = !frontEmpty;
    s.ClearBack = !backEmpty;
    s.Swap = !(frontEmpty && backEmpty);
    return s;
}

int TimeToBarPos(int64_t t) {
    if (t < 0) return kTimeBarMax;
    if (t < 200) return int((t + 5) / 10);                                  // 0.1 t + 0.5
    if (t < 1000) return int(((t - 200) * 2 + 2050) / 100);                 // 0.02 (t - 200) + 20.5
    if (t < 10000) return int((t - 1000 + 3650) / 100);                     // 0.01 (t - 1000) + 36.5
    if (t < 30000) return int((t - 10000 + 126500) / 1000);                 // 0.001 (t - 10000) + 126.5
    if (t < 180000) return int(((t - 30000) * 2 + 1465000) / 10000);        // 0.0002 (t - 30000) + 146.5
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
        n = int64_t(out.size());
    }
    if (out.empty()) return out;
    if (total < 0) {
        std::fill(out.begin(), out.end(), kStopTime);
    } else if (shared) {
        std::fill(out.begin(), out.end(), Clamp32(total / std::max<int64_t>(n, 1)));
    } else if (total != 0) {
        const int64_t D = total - S;
        for (int32_t& t : out) {
            if (t < 0) continue;
            // The page's share of the difference: D x t / S, or D / n when S is 0.
            const int64_t num = S != 0 ? D * t : D, den = S != 0 ? S : n;
            t = Clamp32(t + (total >= S ? CeilDiv(num, den) : FloorDiv(num, den)));
        }
    } else {
        std::fill(out.begin(), out.end(), 0);
    }
    return out;
}

int64_t StepPageTime(int64_t ms, bool up, bool fine) {
    const int64_t step = fine ? 10 : 1000;
    int64_t r = up ? ms + step : ms - step;
    if (r < 0) r = 0;
    return (r + step / 2) / step * step;
}

std::string FullWidthDigits(int n) {
    if (n < 0) n = 0;
    const std::string digits = std::to_string(n);
    std::string out;
    for (char c : digits) {
        // U+FF10 .. U+FF19
        out += char(0xEF);
        out += char(0xBC);
        out += char(0x90 + (c - '0'));
    }
    return out;
}

std::vector<std::string> PageTensItems(int pageCount) {
    std::vector<std::string> items;
    const int last = std::max(pageCount - 1, 0) / 10;
    for (int t = 0; t <= last; ++t) items.push_back(FullWidthDigits(t));
    return items;
}

std::vector<std::string> PageUnitsItems(int pageCount, int tens) {
    std::vector<std::string> items;
    for (int u = 0; u <= 9; ++u)
        if (tens * 10 + u < pageCount || (u == 0 && pageCount <= 0)) items.push_back(FullWidthDigits(u));
    return items;
}

int PageTensFontSize(int pageCount) { return pageCount <= 99 ? 24 : 16; }

std::vector<int32_t> InkBands(int32_t n, const std::function<bool(int32_t)>& lineHasInk) {
    std::vector<int32_t> bands{0};
    bool previous = true;
    for (int32_t i = 0; i < n; ++i) {
        const bool ink = lineHasInk(i);
        if (!ink && previous) bands.push_back(i);
        previous = ink;
    }
    bands.push_back(n);
    return bands;
}

std::vector<TRect> InkCells(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inked) {
    std::vector<TRect> cells;
    if (w <= 0 || h <= 0) return cells;
    const std::vector<int32_t> rows = InkBands(h, [&](int32_t y) {
        for (int32_t x = 0; x < w; ++x)
            if (inked(x, y)) return true;
        return false;
    });
    const std::vector<int32_t> cols = InkBands(w, [&](int32_t x) {
        for (int32_t y = 0; y < h; ++y)
            if (inked(x, y)) return true;
        return false;
    });
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        for (size_t j = 0; j + 1 < cols.size(); ++j) {
            TRect box{cols[j + 1], rows[i + 1], cols[j], rows[i]}; // inverted: empty until a pixel is found
            for (int32_t y = rows[i]; y < rows[i + 1]; ++y)
                for (int32_t x = cols[j]; x < cols[j + 1]; ++x)
                    if (inked(x, y)) {
                        box.Left = std::min(box.Left, x);
                        box.Top = std::min(box.Top, y);
                        box.Right = std::max(box.Right, x + 1);
                        box.Bottom = std::max(box.Bottom, y + 1);
                    }
            if (box.Right > box.Left && box.Bottom > box.Top) cells.push_back(box);
        }
    return cells;
}

uint32_t DrawPixelToColour(uint8_t v) {
    auto level = [](uint32_t l) { return l * 255 / 3; };
    return level(v >> 6) << 24 | level(v & 3) << 16 | level((v >> 2) & 3) << 8 | level((v >> 4) & 3);
}

uint8_t ColourToDrawPixel(uint32_t argb) {
    auto q = [](uint32_t v) { return (v * 3 + 128) / 255; };
    const uint32_t a = q(argb >> 24), r = q((argb >> 16) & 0xFF), g = q((argb >> 8) & 0xFF), b = q(argb & 0xFF);
    return uint8_t(a << 6 | b << 4 | g << 2 | r);
}

uint8_t BlendIntoDrawPixel(uint8_t layer, uint32_t argb) {
    const uint32_t G = argb >> 24;
    if (G == 0) return layer;
    const uint32_t F = uint32_t(layer >> 6) << 6;
    auto channel = [G, F](uint32_t picture, uint32_t bits) {
        return std::min<uint32_t>(((G * picture + F * (bits << 6)) * 3 + (G + F) * 127) / ((G + F) * 255), 3);
    };
    const uint32_t red = channel((argb >> 16) & 0xFF, layer & 3);
    const uint32_t green = channel((argb >> 8) & 0xFF, (layer >> 2) & 3);
    const uint32_t blue = channel(argb & 0xFF, (layer >> 4) & 3);
    return uint8_t((std::max(F, G) >> 6) << 6 | blue << 4 | green << 2 | red);
}
