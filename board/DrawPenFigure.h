// The drawing pen on the board: each click places a point of a figure part (kind 4) made under
// the board part, a drag from a click pulls out a curve point, and clicking again on the last
// point finishes the figure (closing it when that point lies near the first one). The figure
// strokes with a pen part of the pen button's colour made under it.
#pragma once

class TObj;
class TQVExeDM;

// Installs the drawing pen's links into the board's pointer handling (BoardMouseLinks).
void InstallDrawPenFigure();
// The figure being drawn on the board, or null.
TObj* DrawPenFigureInProgress();
