/*
 * Computes the board panel's swatches, page digit lists, ink cells and pixel conversions from
 * plain values, with no window or stored state. A drawing-layer pixel is one byte with alpha in
 * bits 7-6, then blue, green and red in two bits each. InkCells builds its grid from two InkBands
 * passes; the other rules stand alone or come in pairs that convert there and back.
 */
#include "board/PanelRules.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr uint32_t kLevels[4] = {0x00, 0x55, 0xAA, 0xFF};

} // namespace

uint32_t SwatchColour(int row, int col) {
    const uint32_t r = kLevels[row & 3], g = kLevels[col & 3];
    // Blue's high bit picks the half of the rows and its low bit the half of the columns. Row 5,
    // column 2 gives red 0x55, green 0xAA, blue 0xAA; SwatchOfColour turns that back into row 5,
    // column 2.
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
    // 100 pages end at index 99 and give ten items, 101 give eleven; no pages still give one.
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
    // Rounds to the nearest of the levels 0, 85, 170 and 255: 42 gives 0, 43 gives 1.
    auto q = [](uint32_t v) { return (v * 3 + 128) / 255; };
    const uint32_t a = q(argb >> 24), r = q((argb >> 16) & 0xFF), g = q((argb >> 8) & 0xFF), b = q(argb & 0xFF);
    return uint8_t(a << 6 | b << 4 | g << 2 | r);
}

uint8_t BlendIntoDrawPixel(uint8_t layer, uint32_t argb) {
    const uint32_t G = argb >> 24;
    if (G == 0) return layer;
    const uint32_t F = uint32_t(layer >> 6) << 6;
    auto channel = [G, F](uint32_t picture, uint32_t bits) {
        // Half-transparent white (G = 128) over opaque black (F = 192) gives 138560 / 81600 = 1
        // per channel, and the alpha stays 3, so the byte is 0xD5.
        return std::min<uint32_t>(((G * picture + F * (bits << 6)) * 3 + (G + F) * 127) / ((G + F) * 255), 3);
    };
    const uint32_t red = channel((argb >> 16) & 0xFF, layer & 3);
    const uint32_t green = channel((argb >> 8) & 0xFF, (layer >> 2) & 3);
    const uint32_t blue = channel(argb & 0xFF, (layer >> 4) & 3);
    return uint8_t((std::max(F, G) >> 6) << 6 | blue << 4 | green << 2 | red);
}
