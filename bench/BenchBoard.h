// A board of W x H pixels for the board benchmarks: the board part, the board's data module
// pointing at it, the board picture and an empty drawing layer.
#pragma once

#include "board/QVExe.h"
#include "model/Kind.h"
#include "model/Obj.h"

struct TBenchBoard {
    TObj Root;
    TQVExeDM Dm;
    TBenchBoard(int w, int h) : Root(nullptr, "Board", okImage) {
        Root.Width = w;
        Root.Height = h;
        Dm.FBoardObj = &Root;
        Dm.MakeBoardImage(w, h);
        Dm.AllocLayer(w, h);
    }
};
