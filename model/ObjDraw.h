// Drawing the part tree into rasters: the draw item, the globals the drawing calls keep while
// they run, and the seams to the layers that draw what the store does not know (board page
// drawings, connector symbols). The TObj members are declared in Obj.h.
#pragma once

#include <cstdint>

#include "model/Obj.h"
#include "model/ObjTransform.h"

class TImg;

// One drawn part of a drawing call, in drawing order (pre-order, bottom layer first).
struct TDrawItem {
    TRect Rect;          // the part's rectangle in the view frame
    TObj* Part = nullptr;
    int Layer = 0;       // layer on the parent's current page
    ObjTransform Xform;  // view <-> part's local frame
};

// Set while TObj::Draw / DrawUnder (and DrawChildren around its page switch) run.
extern uint8_t DrawingInProgress;
// The raster an icon is being rendered into (pen and bucket parts draw only into it), or null.
extern TImg* IconTargetImg;


// Draws connector symbol of a connector through its transform; returns the symbol's rectangle.
// Installed by the script layer. Null: nothing is drawn, the rectangle is empty.
using TConnectorDrawFn = TRect (*)(TConnector* conn, TImg* img, const ObjTransform& xform,
                                   double scale, bool squareShape);
extern TConnectorDrawFn ConnectorDrawHook;
