// A part's symbol table: the names its script uses, what they refer to, and the flags the
// compiler and the interpreter keep per entry.
//
// Entries are numbered the way compiled code names them: entry n occupies "rows" n and n + 1
// (n is always even). Row n is the variable name with the flag word, row n + 1 the part name of
// a reference with the holder: the value cell of a variable (own or another part's), or the
// referenced part for properties, system variables and commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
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

// One entry (two rows).
struct TValEntry {
    std::string Name;          // row n: variable name ("x" for "@x" and "part@x")
    uint32_t Flags = 0;        // row n object: ValEntryFlags
    std::string PartName;      // row n + 1: part name of a reference, "" for own and parent
    TValData* Cell = nullptr;  // row n + 1 object when the entry is a variable
    TObj* Obj = nullptr;       // row n + 1 object when the entry is a property or command

    bool HasHolder() const { return Cell || Obj; }
    void ClearHolder() { Cell = nullptr; Obj = nullptr; }
    int Code() const { return ValEntryFlags::Code(Flags); }
    int RefKind() const { return ValEntryFlags::RefKind(Flags); }
    bool IsOwnVariable() const { return RefKind() == rkOwnVar && Code() == 0; }
};

class TValTable {
public:
    // Number of rows (two per entry); valid entry numbers are 0, 2, ... RowCount() - 2.
    int RowCount() const { return static_cast<int>(Entries.size()) * 2; }
    int EntryCount() const { return static_cast<int>(Entries.size()); }
    bool Empty() const { return Entries.empty(); }
    bool ValidEntry(int n) const { return n >= 0 && (n & 1) == 0 && n < RowCount(); }

    // Entry by entry number (even row index).
    TValEntry& At(int n) { return Entries[static_cast<size_t>(n / 2)]; }
    const TValEntry& At(int n) const { return Entries[static_cast<size_t>(n / 2)]; }

    // Appends an entry and returns its entry number.
    int Append(TValEntry e) {
        Entries.push_back(std::move(e));
        return RowCount() - 2;
    }
    // Removes the entry with number n; later entry numbers move down by 2.
    void Remove(int n) { Entries.erase(Entries.begin() + n / 2); }

    std::vector<TValEntry> Entries;
};
