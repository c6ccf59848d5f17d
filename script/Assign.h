// The writing side of the relation-expression language: array declarations, "=", "#=",
// compound and element assignments (substrings and bit fields included), block assignment of
// whole arrays, property assignment and the write-back of changed properties when a statement
// publishes its changes.
//
// An assignment changes the cell or the part at once; what follows from the change (listeners,
// the recording relay, property events and layout, the commit of "#=" values) happens when the
// statement ends (TExecDM publication) or at the next tick.
#pragma once

#include <cstdint>

class TExecDM;
class TObj;
class TValData;

// Opcodes 12-17 and 123 (OpDeclareArray .. OpAssignElementNext, OpAssignCompound), called with
// ip past the opcode word. Returns false for any other opcode.
bool ExecAssignOpcode(TExecDM& exec, uint32_t opcode);

// Index operands of the indexed reference at refPos that are references themselves become their
// values (ranges stay ranges), so that every index is one slot; the slots above move down with
// the reference. Returns the reference's new position.
int ExecNormalizeIndices(TExecDM& exec, int refPos);

// Publication of a changed property entry: runs the part's publish operation for the code
// (layout, recording relay, event) with the executing part as the cause.
void WriteBackProperty(TExecDM& exec, TObj* holder, int sysVarCode);

// The part-tree operations the writing side and the run-time error report use: storing and
// publishing property changes and firing part events. The default calls the part tree's own
// operations (TObj::StorePageNo, TObj::Publish..., TObj::SetModified, TObj::FireEvent); tests
// install doubles.
class TPropertyWriteHooks {
public:
    virtual ~TPropertyWriteHooks() = default;
    // Stores a page position without layout or events.
    virtual void StorePageNo(TObj* part, double p);
    // Copies the part's page position into its entries on the parent's current and next page.
    virtual void StorePageNoInParent(TObj* part);
    // Publish operation of a property (1, 2, 3, 4, 5, 6, 8, 10, 15): layout and change flags,
    // recording relay, then the event.
    virtual void Publish(TObj* part, int sysVarCode, TObj* cause);
    // Sets the part's change flags (carried up to its ancestors).
    virtual void SetModified(TObj* part, uint8_t flags);
    // Runs every handler registered for the event in the part's event table.
    virtual void FireEvent(TObj* part, int eventId);
};
TPropertyWriteHooks& PropertyWriteHooks();
void InstallPropertyWriteHooks(TPropertyWriteHooks* hooks);  // null restores the default
