// The board command panel's rules that need no window: the pen panel's colour swatches and its
// current-colour indicator, the eraser panel's enabled actions, the page panel's page-number digit
// lists (its page times: model/PageTimes.h), and the pixel rules of the tool dialogs (ink bands,
// ink and page pixels, requantising page pixels into drawing-layer pixels).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/PageTimes.h"
#include "model/VFile.h" // TRect

// ---- pen and bucket panel ----
// Colour (screen order 0x00BBGGRR) of the swatch in row r and column c (0..7) of the 8 x 8 grid:
// every colour the drawing layer's 2-bit channels can hold.
uint32_t SwatchColour(int row, int col);
// The swatch the current-colour indicator sits on for a screen colour 0x00BBGGRR.
void SwatchOfColour(uint32_t colour, int& row, int& col);

// ---- eraser panel ----
struct TEraseButtonStates {
    bool ClearFront = false; // "前面を全てクリア"
    bool Undo = false;       // "ひとつ前に戻す"
    bool Reload = false;     // "描画開始時に戻す"
    bool ClearBack = false;  // "背景を全てクリア"
    bool Swap = false;       // "前面と背景を交換"
};
TEraseButtonStates EraseButtonStates(bool canUndo, bool canReload, bool frontEmpty, bool backEmpty);

// ---- page times: model/PageTimes.h ----

// ---- page-number digit lists ----
// Full-width digits of a number ("０".."９" each).
std::string FullWidthDigits(int n);
// Tens items for pageCount pages (one per ten pages), and the units items under tens.
std::vector<std::string> PageTensItems(int pageCount);
std::vector<std::string> PageUnitsItems(int pageCount, int tens);
// Font size of the tens list: 24 up to 99 pages, else 16.
int PageTensFontSize(int pageCount);

// ---- tool dialog pixel rules ----
// Band boundaries over n lines (rows or columns): 0, then every line without ink that follows a
// line with ink (the line before the first counts as with ink), then n.
std::vector<int32_t> InkBands(int32_t n, const std::function<bool(int32_t)>& lineHasInk);
// The ink cells of a w x h picture: for each pair of row bands and column bands, the box of its
// inked pixels (right and bottom exclusive), in row-major order of the cells.
std::vector<TRect> InkCells(int32_t w, int32_t h, const std::function<bool(int32_t x, int32_t y)>& inked);
// A drawing-layer pixel as a 32-bit picture pixel (each 2-bit level spread to 0..255), and a
// picture pixel requantised into a drawing-layer pixel ((v x 3 + 128) div 255 per channel).
uint32_t DrawPixelToColour(uint8_t v);
uint8_t ColourToDrawPixel(uint32_t argb);
// A picture pixel (0xAARRGGBB, alpha G) drawn over a drawing-layer pixel (alpha bits and channels
// taken as 0, 64, 128 or 192, alpha F): each channel becomes
// ((G x picture + F x layer) x 3 + (G + F) x 127) / ((G + F) x 255), the alpha max(F, G) >> 6.
// A transparent picture pixel leaves the layer pixel as it is.
uint8_t BlendIntoDrawPixel(uint8_t layer, uint32_t argb);
