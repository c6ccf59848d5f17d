// Colour words: window-system order 0x00BBGGRR (top byte 0xFF = system colour index in the low
// bits), RGB order 0x00RRGGBB (raster pixels without alpha), packed HSV words (hue 0..3599 in
// tenths of a degree in bits 16-31, saturation bits 8-15, value bits 0-7) and the fixed
// 256-colour palette.
#pragma once

#include <cstdint>

// Packed HSV of an RGB-order colour; previousHsv keeps hue and saturation stable for greys and
// for a colour that converts back unchanged (0 = none).
uint32_t RgbToHsv(uint32_t colour, uint32_t previousHsv);
// RGB-order colour of a packed HSV word (the last conversion is cached).
uint32_t HsvToRgb(uint32_t hsv);
// Bytes 0 and 2 exchanged, top byte cleared (window-system order <-> RGB order).
uint32_t SwapRedBlue(uint32_t colour);
// RGB-order colour of a window-system colour, system colours resolved.
uint32_t ColorToRgb(uint32_t colour);
// Window-system colour (0x00BBGGRR) of a system colour index; the default table holds the
// desktop's usual defaults, SetSystemColorResolver installs the platform's own.
uint32_t SystemColor(uint32_t index);
void SetSystemColorResolver(uint32_t (*resolver)(uint32_t index));
// Window-system colour of palette entry 0..255 (other indices are taken modulo 256).
uint32_t PaletteColor256(int index);
// Item index of a colour (window-system order) in a colour combo box: 0..7 for the eight pure
// colours (1 blue, 2 green, 4 red), 8 for any other colour. The combo box itself is filled and
// selected by platform::SelectColorCBoxItem.
int ColorCBoxItemIndex(uint32_t colour);
