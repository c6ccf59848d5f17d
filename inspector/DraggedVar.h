// The variable last picked up from the message list of the part information window, read by
// every place a variable can be dropped: the script editor, the board and the object windows
// (through the value-part dialog). It keeps its values after the drag until the next pick-up.
//
// The drag itself carries the owner and DraggedVar().Name under kVariableDragMime
// (shell/DropTarget.h, which writes and reads that data).
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TObj;
class TValData;

struct TDraggedVar {
    // The row's name as this part's scripts write it: an own name, "@" + property, child + "@" +
    // name, "@@" + name for the parent, or "@" + sibling + "@" + name.
    std::string RefText;
    bool Assigned = false;     // the row carried the assigned sign
    TObj* Owner = nullptr;     // the part that holds the variable or property; null: unusable
    // A variable's own name, or a property's name from its last "@" on (such as "@x").
    std::string Name;
    int32_t ValueType = 9;     // 0 double, 1 int, 2 string, 9 a property (no declared type)
    int32_t DimCount = 0;
    std::array<int32_t, 4> Sizes{};
    TValData* Cell = nullptr;  // a variable's value cell; null for a property
    int32_t Code = -1;         // a property's code; -1 for a variable
};

TDraggedVar& DraggedVar();
