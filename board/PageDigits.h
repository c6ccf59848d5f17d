// The digits 0 to 9 of the tool bar's page number at its two heights, drawn by the build in the
// page number's typeface (board/PageNumberType.h, board/digits/): the ink of each and how far it
// moves the pen, from which any number is composed.
#pragma once

#include <cstdint>

struct TPageDigit {
    int Advance;         // how far the pen moves on, in pixels
    int Left, Top;       // the ink's top left: x from the pen position, y from the bitmap's top
    int Width, Height;   // the ink's box (0 x 0: no ink)
    const uint8_t* Bits; // rows of (Width + 7) / 8 bytes, pixel x in bit x % 8 of byte x / 8
};

struct TPageDigitFace {
    int Height; // the em square's, in pixels
    TPageDigit Digits[10];
};

// The larger height (PageNumberType::kLargeHeight) first, then the smaller.
extern const TPageDigitFace kPageDigitFaces[2];
