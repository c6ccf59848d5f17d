// The interpreter's binding on the part tree: ValTable entries, constant pools, value cells and
// part fields. Assignments and the write-back go to Assign.cpp, error reports and texts to
// TProgF, the equation step to the solver; the data arrays of table-graph and control parts come
// from their kinds.
#include <algorithm>
#include <cmath>

#include "script/Assign.h"
#include "script/ConnectorNet.h"
#include "script/ExecFunctions.h"
#include "script/PartCommands.h"
#include "script/Exec.h"
#include "script/ExecTable.h"
#include "script/Prog.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Host.h"

// Gives the interpreter access to a part's entries, constants, fields and equations, mostly by
// forwarding to ExecTable, ProgF and the opcode handlers. GetObjData and ReadText belong together:
// the first fills a view with a tagged handle, the second later resolves that handle, so the cells
// behind a view must still exist when its texts are read. StoreArgument has a short path for a
// single double and hands other cases to StoreArgumentConverting. A control's value goes through
// one variable per thread, which the next control read on that thread overwrites.
int TObjExecBinding::ValTableSize(TObj* part) { return ExecTable::RowCount(part); }

// The pointer leads into the part's own vector, so it holds until that vector is changed. Without
// a part the count is 0 and the pointer null.
const double* TObjExecBinding::DoublePool(TObj* part, int& count) {
    count = part ? static_cast<int>(part->DoubleConsts.size()) : 0;
    return part ? part->DoubleConsts.data() : nullptr;
}

const std::string* TObjExecBinding::StringPool(TObj* part, int& count) {
    count = part ? static_cast<int>(part->StringConsts.size()) : 0;
    return part ? part->StringConsts.data() : nullptr;
}

uint32_t TObjExecBinding::EntryFlags(TObj* part, int entry) { return ExecTable::Flags(part, entry); }

void TObjExecBinding::SetEntryFlags(TObj* part, int entry, uint32_t flags) { ExecTable::SetFlags(part, entry, flags); }

TValData* TObjExecBinding::EntryCell(TObj* part, int entry) { return ExecTable::Cell(part, entry); }

TObj* TObjExecBinding::EntryObj(TObj* part, int entry) { return ExecTable::Obj(part, entry); }

std::string TObjExecBinding::EntryName(TObj* part, int entry) {
    // The entry is checked before ValTable is indexed; an invalid one gives an empty name.
    return ExecTable::Valid(part, entry) ? part->ValTable[size_t(entry)].Text : std::string();
}

bool TObjExecBinding::GetCell(TObj* part, int entry, ExecCellView& v) { return ExecTable::GetCell(part, entry, v); }

namespace {
// A string view's handle is a cell, or (low bit set) the cell texts of a table-graph part.
constexpr uintptr_t kTableHandle = 1;
// Holds the control value that a view's ints pointer refers to after GetObjData has returned.
// Being thread-local, it is not overwritten by reads on other threads.
thread_local int32_t g_controlValue = 0;
} // namespace

// @d of a part: a table-graph's cells (rows x columns of texts), a control's value (1 x 1).
bool TObjExecBinding::GetObjData(TObj* h, ExecCellView& v) {
    if (!h || !h->KindData) return false;
    if (TKindTable* table = h->KindData->AsTable()) {
        int rows = 0, cols = 0;
        std::vector<std::string>* cells = table->GetCells(rows, cols);
        if (!cells || rows < 1 || cols < 1) return false;
        // The product is formed in 64 bits, and the texts really present limit it: 3 rows by 4
        // columns with 10 texts give count 10, while the sizes stay 3 and 4.
        const int64_t n = std::min<int64_t>(int64_t(rows) * cols, int64_t(cells->size()));
        if (n < 1) return false;
        v = ExecCellView{};
        v.type = vtString;
        v.dimCount = 2;
        v.sizes[0] = rows;
        v.sizes[1] = cols;
        v.count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
        // A vector's address is aligned, so its low bit is free to mark this kind of handle.
        // ReadText has to clear the bit before it uses the pointer.
        v.handle = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cells) | kTableHandle);
        return true;
    }
    if (TKindControl* control = h->KindData->AsControl()) {
        g_controlValue = control->GetControlValue();
        v = ExecCellView{};
        v.type = vtInt;
        v.dimCount = 2;
        v.sizes[0] = v.sizes[1] = 1;
        v.count = 1;
        v.ints = &g_controlValue;
        return true;
    }
    return false;
}

void TObjExecBinding::ReadText(const ExecCellView& v, int k, std::u16string& out) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(v.handle);
    if (raw & kTableHandle) {
        const auto* cells = reinterpret_cast<const std::vector<std::string>*>(raw & ~kTableHandle);
        // The vector may have changed since the view was filled, so k is tested against its
        // present size, not against the view's count.
        if (k < 0 || static_cast<size_t>(k) >= cells->size()) out.clear();
        else ExecToUtf16((*cells)[size_t(k)], out);
        return;
    }
    const TValData* c = static_cast<const TValData*>(v.handle);
    if (!c || k < 0 || static_cast<size_t>(k) >= c->StrCur.size()) {
        out.clear();
        return;
    }
    ExecToUtf16(c->StrCur[size_t(k)], out);
}

// h must not be null. Codes 10 and 15 are texts and are answered by ObjText; a code not listed
// gives 0.0.
double TObjExecBinding::ObjNumber(TObj* h, int code) {
    switch (code) {
    case 1: return h->PagePos;
    case 2: return h->PosX;
    case 3: return h->PosY;
    case 4: return h->DrawRate;
    case 5: return h->Angle;
    case 6: return h->MagX;
    case 7: return h->Width;
    case 8: return h->MagY;
    case 9: return h->Height;
    case 11: return static_cast<double>(h->Pages.size());
    case 13: return TObj::GetNameNumber(h);
    case 23: return (h->Settings.SettingsFlags & 0x40) ? 1 : 0;
    default: return 0.0;
    }
}

std::u16string TObjExecBinding::ObjText(TObj* h, int code) {
    if (code == 10) return ExecToUtf16(h->Text);
    if (code == 15 && h->PageIndex >= 0 && static_cast<size_t>(h->PageIndex) < h->Pages.size())
        return ExecToUtf16(h->Pages[size_t(h->PageIndex)].Name);
    return {};
}

void TObjExecBinding::SetCellCount(TObj* part, int entry, int n) {
    if (TValData* c = EntryCell(part, entry)) {
        c->SetCount(n, nullptr);
        // The mark is set even when the count was already n, and the other bits of ChangeMark are
        // kept.
        c->ChangeMark |= 1;
    }
}

bool TObjExecBinding::StoreCellInt(TObj* part, int entry, int k, int32_t v) {
    TValData* c = EntryCell(part, entry);
    if (!c || k < 0 || k >= c->Count) return false;
    // An int cell is compared as int, the others as double, so storing 2 over 2.5 is seen as a
    // change. An equal value is not written and gives false.
    if (c->Type == vtInt ? c->GetInt(k) == v : c->GetDouble(k) == v) return false;
    return c->SetInt(k, v);
}

namespace {
// Declared ahead because StoreArgument calls it before its definition. noinline keeps its strings
// and its loop out of StoreArgument's body.
[[gnu::noinline]] bool StoreArgumentConverting(TValData* c, uint8_t tag, double d, int32_t i, const std::u16string& text);
} // namespace

bool TObjExecBinding::StoreArgument(TObj* part, int entry, uint8_t tag, double d, int32_t i,
                                    const std::u16string& text) {
    TValData* c = EntryCell(part, entry);
    if (!c) return false;
    // A number into a double cell of one element: the common call, without conversions.
    if (tag != ExecTagString && c->Type == vtDouble && c->Count == 1 && !c->DblCur.empty()) {
        const double num = tag == ExecTagInt ? i : d;
        // An equal value returns false without a write. NaN equals nothing, so storing it counts
        // as a change each time.
        if (c->DblCur[0] == num) return false;
        c->DblCur[0] = num;
        return true;
    }
    return StoreArgumentConverting(c, tag, d, i, text);
}

namespace {
// StoreArgument into a cell of any type and size.
bool StoreArgumentConverting(TValData* c, uint8_t tag, double d, int32_t i, const std::u16string& text) {
    bool argText = tag == ExecTagString;
    // The cell changes type just when text meets number: text turns a numeric cell into vtString,
    // and a number turns a text cell into vtInt or vtDouble by its tag. An int stored into a
    // double cell leaves it vtDouble.
    if (argText != (c->Type == vtString)) c->ConvertType(argText ? vtString : (tag == ExecTagInt ? vtInt : vtDouble));
    bool changed = false;
    std::string s;
    if (c->Type == vtString) {
        if (argText) s = ExecToUtf8(text);
        else {
            std::u16string t;
            if (tag == ExecTagInt) ExecIntToText(i, t);
            else ExecDoubleToText(d, t);
            s = ExecToUtf8(t);
        }
    }
    double num = tag == ExecTagInt ? i : (argText ? ExecTextToNumber(text) : d);
    // The one argument goes into each element: 5 into a cell of three gives 5, 5, 5. The result is
    // true if at least one setter reported a change.
    for (int32_t k = 0; k < c->Count; ++k) {
        switch (c->Type) {
        case vtDouble:
            if (c->GetDouble(k) != num) changed |= c->SetDouble(k, num);
            break;
        case vtInt: {
            // Compared after the conversion, so a fraction that an int cell cannot hold does not
            // count as a change on each call.
            int32_t v = ValDoubleToInt(num);
            if (c->GetInt(k) != v) changed |= c->SetInt(k, v);
            break;
        }
        case vtString:
            if (c->GetText(k) != s) changed |= c->SetText(k, s);
            break;
        default: break;
        }
    }
    return changed;
}
} // namespace

uint32_t TObjExecBinding::TakeChangeMark(TValData* cell) { return ExecTable::TakeChangeMark(cell); }

void TObjExecBinding::QueueCommit(TValData* cell) { ExecTable::QueueCommit(cell); }

void TObjExecBinding::NotifyChanged(TValData* cell, int eventId, TObj* source) { cell->NotifyChanged(eventId, source); }

// The :: in the body picks the free function; without it the method would call itself without end.
void TObjExecBinding::WriteBackProperty(TExecDM& exec, TObj* holder, int sysVarCode) {
    ::WriteBackProperty(exec, holder, sysVarCode);
}

bool TObjExecBinding::ExecOpcode(TExecDM& exec, uint32_t opcode) {
    // The first handler that returns true has run the opcode, and || then keeps the later ones
    // from seeing it. False means that none of the three knows it.
    return ExecAssignOpcode(exec, opcode) || ExecFunctionOpcode(exec, opcode) || ExecPartCommandOpcode(exec, opcode);
}

bool TObjExecBinding::DoubleTarget(TExecDM& exec, int entry, bool compound, int32_t iterations,
                                   ExecDoubleTargetView& target) {
    return ExecDoubleTarget(exec, entry, compound, iterations, target);
}

void TObjExecBinding::MarkAssigned(TExecDM& exec, int entry, const ExecDoubleTargetView& target) {
    ExecMarkAssigned(exec, entry, target);
}

// The assignment handlers call TExecDM::InvalidateCells after every change of a cell's size,
// type or dimensions; plain element writes leave the resolved views valid. A binding derived from
// this one that handles these opcodes in another way overrides this as well.
bool TObjExecBinding::KeepsCellViews(uint32_t opcode) {
    // An opcode not listed answers false. Add one here only if its handler calls InvalidateCells
    // after changing a cell's size, type or dimensions; otherwise views kept across it would be
    // stale.
    switch (opcode) {
    case OpDeclareArray: case OpDeclareArrayAssign: case OpAssign: case OpAssignElement:
    case OpAssignNext: case OpAssignElementNext: case OpAssignCompound: return true;
    default: return false;
    }
}

int TObjExecBinding::EquationValueCount(TObj* part, int equation) {
    // A missing part, an index out of range, a null equation and a negative ValueCount all come
    // out as 0 values.
    if (!part || equation < 0 || static_cast<size_t>(equation) >= part->Equations.size()) return 0;
    TEquationData* eq = part->Equations[size_t(equation)];
    return eq ? std::max(eq->ValueCount, 0) : 0;
}

// The equation takes the values and its network is solved.
void TObjExecBinding::EquationSolve(TObj* part, int equation, const double* values, int n) {
    SolveEquationStep(part, equation, values, n);
}

void TObjExecBinding::ReportRunTimeErr(TExecDM* exec, TObj* part, int kind, const std::string& message) {
    ProgF().ReportRunTimeErr(exec, part, kind, message);
}

std::string TObjExecBinding::StatementText(TObj* part, const uint32_t* block, bool withText, const std::string& prefix) {
    if (!part || !block || part->CodeWords.empty()) return {};
    const uint32_t* base = reinterpret_cast<const uint32_t*>(part->CodeWords.data());
    // block must point into this part's own code, and its distance from base is the word index
    // handed on: base + 12 gives 12. A pointer outside the code gives an empty text.
    if (block < base || block >= base + part->CodeWords.size()) return {};
    return ProgF().GetStatementText(part, static_cast<int>(block - base), withText, prefix);
}

std::string TObjExecBinding::RunCauseText(TObj* part, const void* source, int eventId) {
    return ProgF().GetRunCauseText(part, source, eventId);
}

std::string TObjExecBinding::ObjPath(TObj* part) { return part ? TObj::GetPathName(part) : std::string(); }

