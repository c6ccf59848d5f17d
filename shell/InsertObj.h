// Placing a part that arrives on a board: the drop-choice codes.
#pragma once

class QWidget;
class TMainForRunF;
class TObj;

// The codes that draw parts into pictures, expand them or turn pages into parts (102, 103, 107,
// 108, 109, 110, 111, 112), inside the frame of TMainForRunF::InsertObjByChoice. The part made,
// or null.
TObj* InsertObjByDrawing(TMainForRunF& main, TObj* source, TObj* target, int code, int x, int y, QWidget* window);

// Keys every page picture of part with the drop options (1 background colour to transparent, 2
// adjust brightness) against the document's background colour: a part that is no image part is
// first flattened into one, and its bounds are trimmed to what stays visible.
void KeyObjPictures(TMainForRunF& main, TObj* part, int options);
