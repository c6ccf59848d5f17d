// The board command panel's rules that need no window: the pen panel's colour swatches and its
// current-colour indicator, the eraser panel's enabled actions, the page panel's page times
// (scroll-bar mapping, time texts, spreading a new total, the page-number digit lists), and the
// pixel rules of the tool dialogs (ink bands, ink and page pixels, requantising page pixels into
// drawing-layer pixels).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// ---- page times ----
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
