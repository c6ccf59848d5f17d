// Drawing parts into pictures, expanding them and turning pages into parts.
#include "shell/InsertObj.h"
#include "shell/MainForRun.h"

TObj* InsertObjByDrawing(TMainForRunF&, TObj*, TObj*, int, int, int, QWidget*) { return nullptr; }
