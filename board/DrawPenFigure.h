// The drawing pen on the board: each click places a point of a figure part (kind 4) made under
// the board part, a drag from a click pulls out a curve point, and clicking again on the last
// point finishes the figure (closing it when that point lies near the first one). The figure
// strokes with a pen part of the pen button's colour made under it.
#pragma once

class TObj;
class TQVExeDM;

// The board's pointer handling while the drawing pen is current: a left press starts or extends
// the figure (setting the drag action); moves drag its moving point; the release places or
// finishes the point; a right press removes the last point (or the whole figure when it has
// fewer than 2). A tool change drops an unfinished figure.
void DrawPenPress(TQVExeDM& dm, int x, int y);
void DrawPenMove(TQVExeDM& dm, int x, int y, int buttons);
void DrawPenRelease(TQVExeDM& dm, int x, int y, int buttons);
void DrawPenRightPress(TQVExeDM& dm);
void DiscardDrawPenFigure(TQVExeDM& dm);
// The figure being drawn on the board, or null.
TObj* DrawPenFigureInProgress();
