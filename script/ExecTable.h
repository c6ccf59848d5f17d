// The part-tree binding's reads and writes of a part's value table and cells, inline.
//
// TObjExecBinding's methods are these functions; the interpreter's hot paths (reference reads,
// assignments, publication) call them directly, without the virtual call, while the part-tree
// binding is the installed one (ExecBindingIsPartTree), and go through the installed binding
// otherwise. Every access reads the part's table as it stands now (its row vector and size), so
// a table that a listener rebuilt, grew or shrank since the run began is never read through a
// stale pointer: an entry that is gone reads as no entry, exactly as through the binding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Exec.h"
#include "script/ExecBinding.h"
#include "script/ExecOpcode.h"

namespace ExecTable {

inline bool Valid(const TObj* part, int entry) {
    if (!part || entry < 0 || (entry & 1)) return false;
    // The table's end compared in bytes: its row count would take a division.
    const std::vector<TValRow>& t = part->ValTable;
    return (size_t(entry) + 1) * sizeof(TValRow) <
           size_t(reinterpret_cast<const char*>(t.data() + t.size()) - reinterpret_cast<const char*>(t.data()));
}

inline int RowCount(const TObj* part) { return part ? static_cast<int>(part->ValTable.size() & ~size_t(1)) : 0; }

// Row `entry` of the part's table (its flag row; the holder row follows), or null.
inline TValRow* Row(TObj* part, int entry) { return Valid(part, entry) ? part->ValTable.data() + entry : nullptr; }

inline uint32_t Flags(const TObj* part, int entry) {
    return Valid(part, entry) ? part->ValTable[size_t(entry)].Flags : 0;
}

inline void SetFlags(TObj* part, int entry, uint32_t flags) {
    if (Valid(part, entry)) part->ValTable[size_t(entry)].Flags = flags;
}

inline TValData* Cell(const TObj* part, int entry) {
    if (!Valid(part, entry)) return nullptr;
    const TValRow* r = part->ValTable.data() + entry;
    return ValEntryFlags::Code(r[0].Flags) == 0 ? static_cast<TValData*>(r[1].Holder) : nullptr;
}

inline TObj* Obj(const TObj* part, int entry) {
    if (!Valid(part, entry)) return nullptr;
    const TValRow* r = part->ValTable.data() + entry;
    return ValEntryFlags::Code(r[0].Flags) != 0 ? static_cast<TObj*>(r[1].Holder) : nullptr;
}

// The current buffer of cell c as the interpreter reads it.
inline void ViewOf(TValData* c, ExecCellView& v) {
    v.type = c->Type;
    v.dimCount = std::clamp<int>(c->DimCount, 0, 4);
    for (int k = 0; k < 4; ++k) v.sizes[k] = c->Dims[k];
    v.count = std::max(c->Count, 1);
    v.doubles = nullptr;
    v.ints = nullptr;
    v.handle = c;
    v.cell = c;
    // Never read past a buffer that is shorter than the element count claims.
    switch (c->Type) {
    case vtDouble:
        v.count = std::min<int32_t>(v.count, static_cast<int32_t>(c->DblCur.size()));
        v.doubles = c->DblCur.data();
        break;
    case vtInt:
        v.count = std::min<int32_t>(v.count, static_cast<int32_t>(c->IntCur.size()));
        v.ints = c->IntCur.data();
        break;
    case vtString: v.count = std::min<int32_t>(v.count, static_cast<int32_t>(c->StrCur.size())); break;
    default: v.type = vtUnset; break;
    }
    if (v.count < 1) {
        v.type = vtUnset;
        v.count = 1;
    }
}

inline bool GetCell(const TObj* part, int entry, ExecCellView& v) {
    TValData* c = Cell(part, entry);
    if (!c) return false;
    ViewOf(c, v);
    return true;
}

// TExecDM::MarkChanged of entry of the executing part under this binding, row being
// Row(x.part, entry).
[[gnu::always_inline]] inline bool MarkRow(TExecDM& x, TValRow* row, int entry) {
    const uint32_t f = row ? row->Flags : 0;
    if (f & ExecEntryChanged) return false;
    if (x.changedCount >= TExecDM::ChangedSize) x.FaultChangedListFull();
    x.changed[x.changedCount++] = entry;
    if (row) row->Flags = f | ExecEntryChanged;
    return true;
}
inline bool MarkChanged(TExecDM& x, int entry) { return MarkRow(x, Row(x.part, entry), entry); }

// The change mark of a cell whose entry was marked changed (listed: listed on the changed list by
// this mark): "=" sets bit 0, "#=" (next) bit 1; a fresh listing clears the older bits.
inline void SetChangeMark(TValData* cell, bool listed, bool next) {
    if (listed) cell->ChangeMark = 0;
    cell->ChangeMark |= next ? 2 : 1;
}

// Element k (inside the element count and the buffers) of double cell c takes val: the current
// buffer, or for "#=" (next) the next one with the element marked written. True when the value
// changed.
inline bool StoreDoubleAt(TValData* c, int64_t k, bool next, double val) {
    if (next) c->Written[size_t(k)] = 1;
    double& d = next ? c->DblNext[size_t(k)] : c->DblCur[size_t(k)];
    if (d == val) return false;
    d = val;
    return true;
}

// The in-place assignment (ExecAssignNumberInPlace) of double val, which the caller keeps on top
// of the stack, at the start of a statement (no iterations asked) to entry `entry` (row: its
// row) whose cell is a double cell of one element: element 0 takes the value (an open-size cell
// asks for its one iteration) and the entry is marked when the value changed or was written
// with "#=". False, with nothing done, for any other cell.
[[gnu::always_inline]] inline bool AssignDoubleScalar(TExecDM& x, TValRow* row, TValData* cell, int entry, bool next, double val) {
    if (cell->Type != vtDouble || cell->Count != 1 || cell->DblCur.empty() || cell->DblNext.empty() ||
        (next && cell->Written.empty()) || x.iterations != 0 || x.iteration != 0)
        return false;
    // An open-size cell asks for its one iteration, which it holds already (no size check).
    if (cell->OpenSize) x.iterations = 1;
    if (StoreDoubleAt(cell, 0, next, val) || next) SetChangeMark(cell, MarkRow(x, row, entry), next);
    return true;
}

// Reads and clears a cell's change mark.
inline uint32_t TakeChangeMark(TValData* cell) {
    const uint32_t m = static_cast<uint32_t>(cell->ChangeMark);
    cell->ChangeMark = 0;
    return m;
}

// Sets the cell's commit-pending flag and queues it for the next tick, unless already set.
inline void QueueCommit(TValData* cell) {
    if (cell->CommitPending) return;
    cell->CommitPending = 1;
    SimMain().QueueChangedValue(cell);
}

} // namespace ExecTable

// The block header at codeOffset of the part's code words, or null when the offset names no
// whole block inside them.
inline uint32_t* ExecBlockAt(TObj* part, int32_t codeOffset) {
    if (!part || codeOffset < 0) return nullptr;
    std::vector<int32_t>& code = part->CodeWords;
    if (size_t(codeOffset) + 4 > code.size() || code[size_t(codeOffset)] != OpBlockBegin) return nullptr;
    uint32_t len = uint32_t(code[size_t(codeOffset) + 1]) & ExecBlockLengthMask;
    if (len < 4 || size_t(codeOffset) + len > code.size()) return nullptr;
    return reinterpret_cast<uint32_t*>(code.data() + codeOffset);
}

// The table calls of the interpreter: direct under the part-tree binding, else the binding's.
inline uint32_t ExecEntryFlags(TObj* part, int entry) {
    return ExecBindingIsPartTree() ? ExecTable::Flags(part, entry) : ExecBinding().EntryFlags(part, entry);
}
inline void ExecSetEntryFlags(TObj* part, int entry, uint32_t flags) {
    if (ExecBindingIsPartTree()) ExecTable::SetFlags(part, entry, flags);
    else ExecBinding().SetEntryFlags(part, entry, flags);
}
inline TValData* ExecEntryCell(TObj* part, int entry) {
    return ExecBindingIsPartTree() ? ExecTable::Cell(part, entry) : ExecBinding().EntryCell(part, entry);
}
inline TObj* ExecEntryObj(TObj* part, int entry) {
    return ExecBindingIsPartTree() ? ExecTable::Obj(part, entry) : ExecBinding().EntryObj(part, entry);
}
inline bool ExecGetCell(TObj* part, int entry, ExecCellView& v) {
    return ExecBindingIsPartTree() ? ExecTable::GetCell(part, entry, v) : ExecBinding().GetCell(part, entry, v);
}
