/*
 * Converts colours between RGB, a packed HSV word, system colour indices and a fixed palette of
 * 256 entries. The HSV functions hold red in bits 16-23, while system colours, palette entries and
 * ColorCBoxItemIndex hold it in the low byte; ColorToRgb crosses from the second order to the
 * first. RgbToHsv calls HsvToRgb to see whether the previous HSV word still gives the colour, and
 * a one-entry cache per thread makes repeated conversions cheap. System colours are looked up
 * through a replaceable function pointer.
 */
#include "model/Colors.h"

#include <algorithm>

namespace {
thread_local uint32_t gHsvCacheIn = 0;
thread_local uint32_t gHsvCacheOut = 0;
// Needed because 0 is a valid HSV word (black) and so cannot mark an empty cache.
thread_local bool gHsvCacheValid = false;

// Usual desktop defaults of the system colour indices, window-system order.
const uint32_t kSystemColors[31] = {0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464,
                                    0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800,
                                    0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
                                    0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9,
                                    0xF2E4D7, 0xFF9933, 0xF0F0F0};

uint32_t DefaultSystemColor(uint32_t index) {
    return index < 31 ? kSystemColors[index] : 0;
}
// Never null: SetSystemColorResolver puts the default back when given null, so SystemColor can
// call it unchecked.
uint32_t (*gSystemColor)(uint32_t) = DefaultSystemColor;
} // namespace

// The word holds hue in the upper 16 bits, 0..3600 with 600 steps per sixth of the circle, then
// saturation and value in one byte each.
uint32_t HsvToRgb(uint32_t hsv) {
    if (gHsvCacheValid && hsv == gHsvCacheIn) return gHsvCacheOut;
    int v = hsv & 0xFF, s = (hsv >> 8) & 0xFF, h = static_cast<int>(hsv >> 16);
    int r, g, b;
    if (s == 0) {
        r = g = b = v;
    } else {
        // e is the spread between the largest and smallest channel, m the smallest. For v = 200, s
        // = 128: e = 100, m = 100, and hue 300 gives t = 50, hence the channels 200, 150, 100.
        int e = v * s / 255, m = v - e;
        auto t = [e](int x) { return (e * x + 300) / 600; };
        if (h < 600) {
            r = v;
            g = m + t(h);
            b = m;
        } else if (h < 1200) {
            r = m + t(1200 - h);
            g = v;
            b = m;
        } else if (h < 1800) {
            r = m;
            g = v;
            b = m + t(h - 1200);
        } else if (h < 2400) {
            r = m;
            g = m + t(2400 - h);
            b = v;
        } else if (h < 3000) {
            r = m + t(h - 2400);
            g = m;
            b = v;
        } else {
            r = v;
            g = m;
            b = m + t(3600 - h);
        }
    }
    // A hue word beyond 3600 (not produced by RgbToHsv) must not spill into other bytes.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    uint32_t out = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    gHsvCacheIn = hsv;
    gHsvCacheOut = out;
    gHsvCacheValid = true;
    return out;
}

uint32_t RgbToHsv(uint32_t colour, uint32_t previousHsv) {
    // Integer rounding lets several HSV words give one RGB colour, so a previous word that still
    // fits is returned unchanged and its hue and saturation do not drift.
    if (previousHsv != 0 && HsvToRgb(previousHsv) == colour) return previousHsv;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int mx = std::max({r, g, b}), mn = std::min({r, g, b}), diff = mx - mn;
    // Black has no saturation of its own and keeps the previous one; likewise any grey below keeps
    // the previous hue.
    int sat = mx == 0 ? static_cast<int>((previousHsv >> 8) & 0xFF) : diff * 255 / mx;
    int hue;
    if (mx == mn)
        hue = static_cast<int>(previousHsv >> 16);
    else if (g == mx)
        hue = (b - r) * 600 / diff + 1200;
    else if (b == mx)
        hue = (r - g) * 600 / diff + 2400;
    else {
        hue = (g - b) * 600 / diff;
        // Hues between magenta and red come out negative and wrap: 255, 0, 1 gives -2, then 3598.
        if (g < b) hue += 3600;
    }
    return static_cast<uint32_t>(hue) * 65536u + static_cast<uint32_t>(sat) * 256u +
           static_cast<uint32_t>(mx);
}

// Its own inverse for 24-bit colours, and it clears the top byte.
uint32_t SwapRedBlue(uint32_t c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t SystemColor(uint32_t index) {
    return gSystemColor(index);
}

void SetSystemColorResolver(uint32_t (*resolver)(uint32_t)) {
    gSystemColor = resolver ? resolver : DefaultSystemColor;
}

uint32_t ColorToRgb(uint32_t colour) {
    // A top byte of 0xFF marks a system colour index in the lower bits; with the default table
    // 0xFF00000D is entry 13, 0xD77800, returned as 0x0078D7.
    if ((colour >> 24) == 0xFF) colour = SystemColor(colour & 0xFFFFFF);
    return SwapRedBlue(colour);
}

// The blocks of 8, 27, 64, 125 and 32 entries fill all 256 places: the pure colours, cubes of 3, 4
// and 5 levels per channel, and greys from 0 to 248.
uint32_t PaletteColor256(int index) {
    index &= 0xFF;
    int r, g, b;
    if (index < 8) {
        r = (index & 4) ? 255 : 0;
        g = (index & 2) ? 255 : 0;
        b = (index & 1) ? 255 : 0;
    } else if (index < 35) {
        int e = index - 8;
        r = ((e / 9) % 3) * 128;
        g = ((e / 3) % 3) * 128;
        b = (e % 3) * 128;
    } else if (index < 99) {
        int e = index - 35;
        r = ((e / 16) % 4) * 86;
        g = ((e / 4) % 4) * 86;
        b = (e % 4) * 86;
    } else if (index < 224) {
        int e = index - 99;
        r = ((e / 25) % 5) * 64;
        g = ((e / 5) % 5) * 64;
        b = (e % 5) * 64;
    } else {
        r = g = b = (index - 224) * 8;
    }
    // The top cube levels reach 256 or 258 (2 * 128, 3 * 86, 4 * 64) and would spill into the next
    // channel when packed.
    r = std::min(r, 255);
    g = std::min(g, 255);
    b = std::min(b, 255);
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

int ColorCBoxItemIndex(uint32_t colour) {
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    auto pure = [](uint32_t x) { return x == 0 || x == 255; };
    if (!pure(r) || !pure(g) || !pure(b)) return 8;
    // Numbers the pure colours as PaletteColor256 does for 0..7, so red, 0x0000FF here, is 4; any
    // other colour has already returned 8.
    return (b == 255 ? 1 : 0) + (g == 255 ? 2 : 0) + (r == 255 ? 4 : 0);
}
