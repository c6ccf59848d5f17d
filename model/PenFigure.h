// The figure that the drawing pen builds point by point, wherever it is drawn (on the board or
// in an object edit window): a figure part "Draw" stroked by a pen part "Pen" under it, and the
// steps that finish it.
#pragma once

#include <cstdint>

class TObj;

// A new figure part "Draw" (of the kind that plays the figure role) under parent at (x, y) of the
// parent's frame, dragged to move (drag mode 4), with a round solid pen "Pen" of magnification
// 0.09375 in colour (0xRRGGBB, made opaque) and its first point, a corner at its origin. Null
// when the parent takes no such child or no kind plays the role. The change stream hears of the
// figure only when it is finished.
TObj* NewPenFigure(TObj* parent, double x, double y, uint32_t colour);

// Finishes a figure: aligned to its stroke, its size refitted, connectors at its ends, its
// bounds set to its content and its links updated, and told to the change stream as added.
// False when the figure went away meanwhile.
bool FinishPenFigure(TObj* figure);

// The point that follows the pointer after a release while a figure is drawn: with a curve
// handle dragged out from point (handle), the point after the handle's anchor, else the next
// one; never beyond count (the figure's point count).
inline int NextPenFigurePoint(int point, bool handle, int count) {
    const int next = point + (handle ? 2 : 1);
    return next < count ? next : count;
}
