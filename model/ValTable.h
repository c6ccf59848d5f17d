// A part's symbol table (TObj::ValTable): the names its script uses, what they refer to, and
// the flags the compiler and the interpreter keep per entry.
//
// The table is a list of rows in pairs; entry n (always even) is rows n and n + 1, and n is the
// number compiled code uses. Row n holds the variable name ("x" for "@x" and "part@x") and the
// ValEntryFlags word; row n + 1 holds the part name of a reference ("" for own entries and the
// parent) and the holder: the TValData cell of a variable (own or another part's; SysVarCode
// 0), or the referenced TObj for properties, system variables and commands (SysVarCode not 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Obj.h"

class TValData;

// ValEntryFlags word.
namespace ValEntryFlags {
constexpr uint32_t TypeMask = 0x000000FFu;      // ValType of a variable, 9 for properties
constexpr uint32_t CodeMask = 0x000FFF00u;      // SysVarCode << 8
constexpr int CodeShift = 8;
constexpr uint32_t RefKindMask = 0x00F00000u;   // ValRefKind << 20
constexpr int RefKindShift = 20;
constexpr uint32_t Kept = 1u << 24;             // own variable kept for other parts' references
constexpr uint32_t Assigned = 1u << 27;         // assigned by a statement of this build
constexpr uint32_t Used = 1u << 28;             // used in the current build
constexpr uint32_t Changed = 1u << 29;          // set and cleared by the interpreter
constexpr uint32_t Registered = 1u << 30;       // listeners registered
constexpr uint32_t BuildBits = 0xFE000000u;     // bits 25-31, cleared at the start of a build
constexpr uint32_t PropertyType = 9;

inline uint32_t Type(uint32_t f) { return f & TypeMask; }
inline int Code(uint32_t f) { return static_cast<int>((f & CodeMask) >> CodeShift); }
inline int RefKind(uint32_t f) { return static_cast<int>((f & RefKindMask) >> RefKindShift); }
inline uint32_t Make(int refKind, int code, uint32_t type) {
    return (static_cast<uint32_t>(refKind) << RefKindShift) |
           ((static_cast<uint32_t>(code) << CodeShift) & CodeMask) | (type & TypeMask);
}
}  // namespace ValEntryFlags

// Reference form of a name.
enum ValRefKind : int {
    rkNone = 0,
    rkOwnVar = 1,    // "name"
    rkOwnProp = 2,   // "@x" (and "@" alone)
    rkChild = 3,     // "part@x"
    rkParent = 4,    // "@@x"
    rkSibling = 5,   // "@part@x"
};

// Typed access to the entries of a part's rows.
class TValTable {
public:
    explicit TValTable(std::vector<TValRow>& rows) : Rows(rows) {}

    int RowCount() const { return static_cast<int>(Rows.size() & ~size_t(1)); }
    bool Empty() const { return RowCount() == 0; }
    bool ValidEntry(int n) const { return n >= 0 && (n & 1) == 0 && n + 1 < static_cast<int>(Rows.size()); }

    std::string& Name(int n) { return Rows[size_t(n)].Text; }
    uint32_t& Flags(int n) { return Rows[size_t(n)].Flags; }
    std::string& PartName(int n) { return Rows[size_t(n) + 1].Text; }
    void*& Holder(int n) { return Rows[size_t(n) + 1].Holder; }
    int Code(int n) const { return ValEntryFlags::Code(Rows[size_t(n)].Flags); }
    int RefKind(int n) const { return ValEntryFlags::RefKind(Rows[size_t(n)].Flags); }
    bool IsOwnVariable(int n) const { return RefKind(n) == rkOwnVar && Code(n) == 0; }
    // The holder as a cell (variables) or as a part (properties, commands); null otherwise.
    TValData* Cell(int n) const {
        return Code(n) == 0 ? static_cast<TValData*>(Rows[size_t(n) + 1].Holder) : nullptr;
    }
    TObj* Obj(int n) const {
        return Code(n) != 0 ? static_cast<TObj*>(Rows[size_t(n) + 1].Holder) : nullptr;
    }

    // Appends an entry; returns its number.
    int Append(const std::string& name, uint32_t flags, const std::string& partName, void* holder) {
        Rows.push_back(TValRow{name, flags, nullptr});
        Rows.push_back(TValRow{partName, 0, holder});
        return static_cast<int>(Rows.size()) - 2;
    }
    // Removes entry n; later entry numbers move down by 2. The holder is not destroyed.
    void Remove(int n) { Rows.erase(Rows.begin() + n, Rows.begin() + n + 2); }

    std::vector<TValRow>& Rows;
};
