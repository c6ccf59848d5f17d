// The board's 13 tool buttons: their images (normal and pressed), their two sets of client
// rectangles with the transforms that draw the 50 x 50 icons into them, their pressed states,
// the built-in icon sheet and the page-number icon.
//
// Everything here is in client pixels of the board image. The board controller (TQVExeDM) owns
// one TToolButtons, lays it out whenever the board image or the position and size settings
// change, and draws it over every composed rectangle; the pointer handling asks ButtonAt.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/ObjTransform.h"

// ToolBtnIndex: the number of a button, which is also the number of the current tool.
enum TToolBtnIndex : int {
    tbDialog = 0,
    tbZoom = 1,
    tbCutter = 2,
    tbArrow = 3,
    tbErase = 4,
    tbPen0 = 5, // pens 0 to 4: 5 to 9
    tbPen4 = 9,
    tbPrevPage = 10,
    tbPageNo = 11,
    tbNextPage = 12,
};
constexpr int kToolBtnCount = 13;
constexpr int kToolIconSize = 50;

class TToolButtons {
  public:
    // The 26 button images (50 x 50, rect (-25, -25, 25, 25), cleared).
    TToolButtons();
    // Back to the state the constructor gives, keeping the images' memory: the images cleared,
    // no rectangles, nothing pressed, hidden.
    void Reset();

    // Lays the buttons out for a board image of W x H client pixels: position n (ToolPos, < 0:
    // off the view) and size s (ToolSize) of the board settings; pressed states reset to the
    // current tool (and the magnifier while zoomed).
    void Layout(int32_t W, int32_t H, int32_t toolPos, int32_t toolSize, int curTool, bool zoomed);

    // The button under a client point in either set, or -1 (also while hidden).
    int ButtonAt(int32_t x, int32_t y) const;
    // The button whose rectangle holds a client point, shown or hidden, or -1.
    int RectAt(int32_t x, int32_t y) const;
    bool IsPointOnToolBtn(int32_t x, int32_t y) const { return ButtonAt(x, y) >= 0; }
    // Union of button i's rectangles in both sets (empty when it has none).
    TRect ButtonRect(int i) const;

    // Draws every button whose rectangle in either set meets rect into t (t covers rect in
    // client pixels): its normal or pressed image through the set's transform, clipped to the
    // intersection. Nothing while hidden.
    void DrawInto(TImg& t, const TRect& rect) const;

    // ---- icons ----
    // Starts drawing the built-in artwork (the icon sheet and the two scissors pictures of the
    // cutter's icon) on a thread of its own, for the first buttons that need it; without it the
    // first that needs it draws it. Only once the application object exists: pictures are made
    // with the screens' resolution.
    static void PrepareArtwork();
    // Copies icon cell `cell` of a decoded 450 x 100 sheet into a 50 x 50 image.
    static void IconFromSheet(const uint8_t* sheet, int cell, TImg& img);
    // Redraws every button image from the sheet: pens take their PenTypeIndex's cells and
    // colours (penType and penColor entries 1 to 5 for pens 0 to 4), the magnifier's lens turns
    // green in edit mode, the page number shows page; normal images get half their alpha.
    void UpdateIcons(const uint8_t* sheet, const int32_t penType[6], const uint32_t penColor[6], bool editMode,
                     int page, bool animRunning);
    // Redraws the page-number images for a page index (green while an animation runs).
    void DrawPageNumberIcon(int page, bool animRunning);
    // The page number's pixels before they are halved into the icon, row by row (100 x 100,
    // 1 = ink): composed from the digits drawn at build time (board/PageDigits.h), the same
    // pixels as the number drawn whole in its typeface (board/PageNumberType.h).
    static std::vector<uint8_t> PageNumberInk(int page);

    // ---- state ----
    TImg Imgs[kToolBtnCount][2];   // normal, pressed
    TRect Rects[2][kToolBtnCount]; // second set only for the two-sided positions
    ObjTransform Transforms[2][kToolBtnCount];
    int Down[kToolBtnCount] = {};
    bool Hidden = true;
};

// The built-in icon sheet in stream form (int32 450, int32 100, DrawData run code): 18 cells of
// 50 x 50; pure opaque red (0xC3) marks what takes the pen colour, one opaque blue pixel (0xF0)
// in cells 5 and 14 the centre of the pen's size mark.
std::vector<uint8_t> BuiltInToolIconSheet();
