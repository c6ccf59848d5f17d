// Placing a part that arrives on a board.
#include "shell/InsertObj.h"
#include "shell/MainForRun.h"

TObj* TMainForRunF::InsertObjByChoice(TObj*, TObj*, int, int, int, QWidget*) { return nullptr; }
TObj* TMainForRunF::PasteObjWithPanel(TObj*, QWidget*) { return nullptr; }
void TMainForRunF::ImportFileAtCursor(TObj*) {}
