// The variable last picked up from the message list of the part information window, read by
// every place a variable can be dropped: the script editor, the board and the object windows
// (through the value-part dialog). It keeps its values after the drag until the next pick-up.
//
// The drag itself carries, besides the program's own drag data (kPartDragMime with kind
// kDragKindVariable, shell/DropTarget.h), the variable under kVariableDragMime: UTF-8 text
// "<path of the owner part>\n<name>" (the name as DraggedVar().Name holds it).
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <string>

class QMimeData;
class TObj;
class TValData;

inline constexpr const char* kVariableDragMime = "application/x-pictavo-variable";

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

// The kVariableDragMime data of a picked-up variable, and reading it back (false when the data
// holds none).
QByteArray VariableDragPayload(const TDraggedVar& v);
bool ParseVariableDrag(const QMimeData* data, std::string& ownerPath, std::string& name);
