// What the tokenizer and the name resolution read and change of parts and value cells.
// Kept in one place so that the compiler's passes stay independent of the object model's
// container types.
#pragma once

#include <string>
#include <vector>

class TObj;
class TValData;
class TValTable;

// Parts.
std::string ProgObjName(TObj* part);
std::string ProgObjScript(TObj* part);
TObj* ProgObjParent(TObj* part);
std::vector<TObj*> ProgObjChildren(TObj* part);
TObj* ProgFindChild(TObj* part, const std::string& name);  // exact name
TValTable* ProgGetValTable(TObj* part);
TValTable* ProgMakeValTable(TObj* part);   // creates the table when missing
void ProgFreeValTable(TObj* part);
void ProgSetModified(TObj* part);          // change flags OR 0x73
// Removes from part's EventTable every triple with event `code` whose listener is `listener`.
void ProgRemoveEventRegs(TObj* part, TObj* listener, int code);
// A ValTable entry n of `part` was removed: connectors bound to later entries move down by 2, a
// connector bound to n is unbound.
void ProgRenumberConnectors(TObj* part, int removedEntry);

// Value cells.
// New cell owned by `owner`: of `type` (0 double, 1 int, 2 string), |dims| dimensions, open
// when `open`, declared flag when `declared`.
TValData* ProgNewCell(TObj* owner, int type, int dims, bool open, bool declared);
// Declaration of an existing cell: type, dimension count, open flag, declared flag set.
void ProgDeclareCell(TValData* cell, int type, int dims, bool open);
// Undeclared use of an existing cell: open, one dimension.
void ProgUndeclaredCell(TValData* cell);
// Start of a build: the cell's equation index list and its flags are cleared.
void ProgResetCellForBuild(TValData* cell);
int ProgCellType(TValData* cell);
TObj* ProgCellOwner(TValData* cell);
bool ProgCellHasListeners(TValData* cell);
std::vector<TObj*> ProgCellListenerParts(TValData* cell);
void ProgDeleteCell(TValData* cell);
