// The writing side of the relation-expression language: array declarations, "=", "#=",
// compound and element assignments (substrings and bit fields included), block assignment of
// whole arrays, property assignment and the write-back of changed properties when a statement
// publishes its changes.
//
// An assignment changes the cell or the part at once; what follows from the change (listeners,
// the change stream, property events and layout, the commit of "#=" values) happens when the
// statement ends (TExecDM publication) or at the next tick.
#pragma once

#include <cstdint>

#include "script/ExecBinding.h"

class TExecDM;
class TObj;
class TValData;

// Opcodes 12-17 and 123 (OpDeclareArray .. OpAssignElementNext, OpAssignCompound), called with
// ip past the opcode word. Returns false for any other opcode.
bool ExecAssignOpcode(TExecDM& exec, uint32_t opcode);

// The double cell that "=" (compound: a compound assignment) of a double stores into element by
// element in place, as AssignVariable does it when `iterations` iterations are asked at the
// assignment: no type change, resize or block assignment. False when the assignment would take
// another way. The interpreter uses it to run a whole numeric statement as one loop.
bool ExecDoubleTarget(TExecDM& exec, int entry, bool compound, int32_t iterations, ExecDoubleTargetView& t);
// Records that the statement changed the entry's cell with "=".
void ExecMarkAssigned(TExecDM& exec, int entry, const ExecDoubleTargetView& t);

// "=" (next: "#=") of the number on top of the stack to variable entry `entry`, when `cell` (the
// entry's cell) takes the number in place as AssignVariable would store it: no type change,
// resize or block assignment. The value stays on top as the result. False, with nothing done,
// otherwise.
bool ExecAssignNumberInPlace(TExecDM& exec, TValData* cell, int entry, bool next);

// Index operands of the indexed reference at refPos that are references themselves become their
// values (ranges stay ranges), so that every index is one slot; the slots above move down with
// the reference. Returns the reference's new position.
int ExecNormalizeIndices(TExecDM& exec, int refPos);

// Publication of a changed property entry: runs the part's publish operation for the code
// (layout, change stream, event) with the executing part as the cause.
void WriteBackProperty(TExecDM& exec, TObj* holder, int sysVarCode);
