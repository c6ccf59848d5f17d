// Services of the whiteboard layer used by the document store, imaging and the savers.
// The board controller derives from TBoardServices and installs itself; the default has no
// board (every call does nothing).
#pragma once

#include <cstdint>

class TObj;
class TImg;

// 8-bit pixel of the board's drawing layer and of the "DrawData." streams:
// alpha level in bits 7-6, blue 5-4, green 3-2, red 1-0.
using DrawPixel = uint8_t;

class TBoardServices {
public:
    virtual ~TBoardServices() = default;
    // Encodes the drawing layer of a page (-1: the current page, only when modified) into the
    // stream "DrawData." + page of the board object's container and clears the modified flag.
    virtual void SaveDrawLayer(int /*page*/) {}
    // Alpha-blends the current drawing layer into the image over its placement rectangle.
    virtual void DrawLayerToImg(TImg* /*image*/) {}
    // Renders the board drawing of a page of a root part on top of the image (the "DrawData."
    // streams).
    virtual void RenderPageDrawing(TObj* /*root*/, TImg* /*image*/, int /*page*/) {}
    // State of the board controller.
    virtual bool Exists() { return false; }
    virtual TObj* BoardObj() { return nullptr; }
    virtual bool DrawLayerModified() { return false; }
    virtual bool EditMode() { return false; }
    virtual int ToolBtnIndex() { return 0; }
    virtual TImg* BackImage() { return nullptr; }
    virtual TImg* BoardImage() { return nullptr; }
    virtual bool LayersHidden() { return false; }
    // A part changed its page (oldPage the page it left): the board swaps in the drawing layer
    // of the board object's new page (page stepping of the run engine calls it).
    virtual void ReloadDrawLayer(TObj* /*part*/, int /*oldPage*/) {}
};

TBoardServices& QVExeDM();
void InstallBoard(TBoardServices* board);
