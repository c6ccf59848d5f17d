// Declarations and name resolution into a part's ValTable, references into the parent, the
// children and the siblings, and the clean-up of entries that the script no longer uses.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "script/Prog.h"
#include "model/Valdata.h"
#include "model/Host.h"
#include "model/Obj.h"

namespace {

constexpr const char* kMsgNoVarName = "変数名がありません。";
constexpr const char* kMsgDeclSysVar = "ｼｽﾃﾑ変数に対して変数定義は出来ません。";
constexpr const char* kMsgDeclOther = "自分自身以外の変数に対して変数定義は出来ません。";
constexpr const char* kMsgDeclTwice = "変数が２回以上か使用後に定義されています。";
constexpr const char* kMsgDeclNotFirst = "変数定義は行の先頭にしか書けません。";
// ResolveNames appends LookupText to this message and to kMsgFuncNotFound when a reference into
// another part fails, so the user also reads which part was missing.
constexpr const char* kMsgVarNotFound = "変数が見つかりません。";
constexpr const char* kMsgFuncNotFound = "関数が見つかりません。";
constexpr const char* kMsgSysVarCall = "ｼｽﾃﾑ変数は、関数としての使用は出来ません。";
constexpr const char* kMsgDims = "配列宣言は、４次元までしか使用出来ません。";
constexpr const char* kMsgOpenDim = "要素なし宣言の[]は、最後の次元にしか使用出来ません。";

// An entry takes two rows, so the scan steps by 2 and the result is an even row number. The first
// match wins; a null table or an absent name gives -1.
int FindPairLinear(std::vector<TValRow>* rows, int kind, const std::string& var,
                   const std::string& partName) {
    if (!rows) return -1;
    TValTable vt(*rows);
    for (int n = 0; n < vt.RowCount(); n += 2)
        if (vt.RefKind(n) == kind && vt.Name(n) == var && vt.PartName(n) == partName) return n;
    return -1;
}

// Lookup index over tables while a resolution runs. Tables only grow (by appends) while it is
// active, so each index catches up with new rows before a lookup; it answers the first entry of
// a (kind, part name, variable name) as the linear search does.
struct TRowIndex {
    // Number of rows already entered in Map. It advances by 2 and so stays even.
    int Indexed = 0;
    // From IndexKey to the entry number, which is the row number of the entry's first row.
    std::unordered_map<std::string, int> Map;
};
// Null except during steps 2 to 4 of ResolveNames, where it points to a local map of that call.
// The inner maps are keyed by the address of each table's row vector, so one resolution can index
// the tables of several parts.
std::unordered_map<const std::vector<TValRow>*, TRowIndex>* ActiveIndex = nullptr;

// The zero byte keeps the two names apart: part "a" with variable "bc" and part "ab" with variable
// "c" would otherwise give the same key.
std::string IndexKey(int kind, const std::string& partName, const std::string& var) {
    std::string k(1, static_cast<char>(kind));
    k += partName;
    k.push_back('\0');
    k += var;
    return k;
}

// Without an active index this is the linear search. With one, it first indexes the rows appended
// since the last lookup. Only a table that is now smaller than the indexed part is noticed as
// changed; a removal followed by an append of equal size is not, so no entry may be removed while
// the index is active.
int FindPair(std::vector<TValRow>* rows, int kind, const std::string& var,
             const std::string& partName) {
    if (!rows) return -1;
    if (!ActiveIndex) return FindPairLinear(rows, kind, var, partName);
    TRowIndex& ix = (*ActiveIndex)[rows];
    if (ix.Indexed > static_cast<int>(rows->size())) {  // shrunk: start again
        ix.Map.clear();
        ix.Indexed = 0;
    }
    // The first row's Text is the variable name and the second row's is the part name. An entry is
    // indexed only when both of its rows are there.
    for (; ix.Indexed + 1 < static_cast<int>(rows->size()); ix.Indexed += 2) {
        const uint32_t f = (*rows)[size_t(ix.Indexed)].Flags;
        // emplace leaves an existing key alone, so with duplicate entries the lowest number stays
        // the answer.
        ix.Map.emplace(IndexKey(ValEntryFlags::RefKind(f), (*rows)[size_t(ix.Indexed) + 1].Text,
                                (*rows)[size_t(ix.Indexed)].Text),
                       ix.Indexed);
    }
    auto it = ix.Map.find(IndexKey(kind, partName, var));
    return it == ix.Map.end() ? -1 : it->second;
}

// Maps the type keyword to the cell type: int gives 1, string gives 2, and everything else, double
// included, gives 0.
uint32_t DeclaredType(int kind) {
    if (kind == tkTypeInt) return 1;
    if (kind == tkTypeString) return 2;
    return 0;
}

// Ignores null and keeps the order of first insertion.
void PushOnce(std::vector<TObj*>& list, TObj* p) {
    if (p && std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
}

// The caller has to enter the cell in a table. Cells are freed with a plain delete, in
// DropKeptVariables or at the end of ResolveNames, once the entry is gone.
TValData* NewCell(TObj* owner, int type, int dims, bool open, bool declared) {
    auto* cell = new TValData();
    cell->Owner = owner;
    cell->ConvertType(type);
    cell->SetDimensionCount(dims);
    cell->OpenSize = open ? 1 : 0;
    if (declared) cell->Flags |= vfDeclared;
    return cell;
}

bool HasListeners(const TValData* cell) { return !cell->Listeners.empty(); }

// Entry n of part was removed: connectors bound to later entries move down by 2, a connector
// bound to n is unbound.
void RenumberConnectors(TObj* part, int removed) {
    // Has to run while the removed entry is still in the table, because its cell is reached
    // through the old number. Example: when entry 4 goes, a connector bound to 8 moves to 6, one
    // bound to 2 stays, and one bound to 4 becomes -1.
    for (size_t i = 0; i < part->Connectors.size(); ++i) {
        TConnector* c = part->Connectors[i];
        if (!c || c->ValueIndex < 0) continue;
        if (c->ValueIndex == removed) {
            TValTable vt(part->ValTable);
            if (vt.ValidEntry(removed))
                if (TValData* cell = vt.Cell(removed)) cell->ConnectorIndex = -1;
            c->ValueIndex = -1;
        } else if (c->ValueIndex > removed) {
            c->ValueIndex -= 2;
        }
    }
}

// Removes from part's event table every triple of event `code` whose listener is `listener`;
// the run engine is told each removed index while it runs that document.
void RemoveEventRegs(TObj* part, TObj* listener, int code) {
    auto& et = part->EventTable;
    // Goes from the end, so that an erase does not shift the positions still to be visited.
    for (size_t i = et.size(); i-- > 0;) {
        if (et[i].Part != listener || et[i].EventId != code) continue;
        et.erase(et.begin() + static_cast<long>(i));
        // The engine is given the position counted in single values, three to a triple: the triple
        // at index 2 is reported as 6.
        if (App().IsRunning && SimState().RootObj == part) SimMain().RemoveEventIndex(int(i) * 3);
    }
}

}  // namespace

// Splits a reference by its "@" signs: "v" is an own variable, "@v" an own property, "@@v" a
// variable of the parent, "p@v" one of child p, and "@p@v" one of sibling p. Nothing is checked
// here, so VarName can come back empty, as for "p@"; ResolveNames reports that.
TNameRef TProgF::ParseNameRef(const std::string& text) {
    TNameRef r;
    // Must be tested before the single "@". Otherwise "@@v" would be taken for a sibling reference
    // with an empty part name.
    if (text.rfind("@@", 0) == 0) {
        r.Kind = rkParent;
        r.VarName = text.substr(2);
    } else if (!text.empty() && text[0] == '@') {
        size_t second = text.find('@', 1);
        if (second == std::string::npos) {
            r.Kind = rkOwnProp;
            r.VarName = text.substr(1);
        } else {
            r.Kind = rkSibling;
            r.PartName = text.substr(1, second - 1);
            r.VarName = text.substr(second + 1);
        }
    } else {
        size_t at = text.find('@');
        if (at == std::string::npos) {
            r.Kind = rkOwnVar;
            r.VarName = text;
        } else {
            r.Kind = rkChild;
            r.PartName = text.substr(0, at);
            r.VarName = text.substr(at + 1);
        }
    }
    return r;
}

// Requests are only queued, and a part already in the list is not added again. That lets
// ResolveNames and the Drop methods ask for the same part several times during one pass.
void TProgF::RequestRebuild(TObj* part) { PushOnce(RebuildRequests, part); }
void TProgF::RequestRelink(TObj* part) { PushOnce(RelinkRequests, part); }

// Returns the even entry number, or -1 for a null part or an unknown name. The text may have any
// form that ParseNameRef understands.
int TProgF::FindValEntry(TObj* part, const std::string& refText) const {
    TNameRef r = ParseNameRef(refText);
    return FindPair(part ? &part->ValTable : nullptr, r.Kind, r.VarName, r.PartName);
}

// Creates a variable on behalf of a reference from another part: double, undeclared, open, with
// one dimension. Kept marks it as not coming from the part's own script, so that the clean-up
// spares it while it has listeners. It does not look for an existing entry; ResolvePartRef has
// done so before the call.
TValData* TProgF::AddOwnVariable(TObj* part, const std::string& name) {
    TValData* cell = NewCell(part, 0, 1, true, false);
    TValTable(part->ValTable)
        .Append(name, ValEntryFlags::Make(rkOwnVar, 0, 0) | ValEntryFlags::Used | ValEntryFlags::Kept,
                "", cell);
    return cell;
}

// Finds what a reference stands for and returns either a cell or the part that has the property.
// On entry `code` is the system variable code of the name, or 0; it becomes 0 when a variable is
// found, so callers must use the value left after the call. The call can change the target: an
// unknown name is added there as a variable. An empty result for a child, parent or sibling
// therefore means that the part itself was not found, and LookupText then says which.
TProgF::THolder TProgF::ResolvePartRef(int kind, TObj* part, const std::string& partName,
                                       const std::string& varName, int& code) {
    TObj* target = nullptr;
    switch (kind) {
        case rkChild:
            LookupText = "子部品 " + partName + " が見つかりません。";
            target = part ? FindChildPart(part, partName) : nullptr;
            break;
        case rkParent:
            LookupText = "親部品が見つかりません。";
            target = part ? part->Parent : nullptr;
            break;
        case rkSibling:
            LookupText = "兄弟部品 " + partName + " が見つかりません。";
            target = part && part->Parent ? FindChildPart(part->Parent, partName) : nullptr;
            break;
        case rkOwnVar:
            target = part;
            break;
        default:
            return {};
    }
    if (!target) return {};
    LookupText.clear();

    // A variable shadows a property of the same name.
    TValTable vt(target->ValTable);
    // Looked up before the property code is considered, which is what gives the variable
    // precedence.
    int n = FindPair(&target->ValTable, rkOwnVar, varName, "");
    if (n >= 0 && !(vt.IsOwnVariable(n) && vt.Cell(n))) {
        // The first entry of that name has no cell: look at the later ones.
        int found = -1;
        for (int m = n + 2; m < vt.RowCount(); m += 2)
            if (vt.IsOwnVariable(m) && vt.Name(m) == varName && vt.Cell(m)) {
                found = m;
                break;
            }
        n = found;
    }
    if (n >= 0) {
        code = 0;
        return {vt.Cell(n), nullptr};
    }
    // No variable has the name, so a nonzero code means the target's property. With code 0 a
    // missing own variable is reported as not found, while for another part it is created below.
    if (code != 0) return {nullptr, target};
    if (kind == rkOwnVar) return {};
    return {AddOwnVariable(target, varName), nullptr};
}

// Returns the number of dimensions, negated when the last one is an empty "[]": "[2][3]" gives 2
// and "[3][]" gives -2. After reporting an error it returns -1, the same value as for a single
// "[]". If no bracket stands at bracketIndex, the result is 0.
int TProgF::CountArrayDims(TObj* part, const TTokenList& tokens, int bracketIndex) {
    int dims = 0;
    int depth = 0;
    bool openNotLast = false;
    bool lastOpen = false;
    const int n = static_cast<int>(tokens.size());
    for (int k = bracketIndex; k >= 0 && k < n; ++k) {
        const int kind = tokens[size_t(k)].Kind();
        if (depth == 0) {
            if (kind != tkOpenBracket) break;
            if (++dims == 5) {
                AddCompileError(part, bracketIndex, kMsgDims);
                return -1;
            }
            // lastOpen still describes the previous dimension here. In "[][3]" it was set by the
            // first bracket, so reaching the second one proves that the open dimension is not the
            // last.
            if (lastOpen) openNotLast = true;
            lastOpen = k + 1 < n && tokens[size_t(k + 1)].Kind() == tkCloseBracket;
            // Brackets inside an index only change the depth: "[a[1]]" counts as one dimension.
            depth = 1;
        } else if (kind == tkOpenBracket) {
            ++depth;
        } else if (kind == tkCloseBracket) {
            --depth;
        }
    }
    if (openNotLast) {
        AddCompileError(part, bracketIndex, kMsgOpenDim);
        return -1;
    }
    return lastOpen ? -dims : dims;
}

// The code test comes first because only entries with code 0 hold a cell; the others hold a part.
// The entry stays in the table without a holder, so the numbering does not change, and the
// preparation step of ResolveNames removes it when that part is next built.
void TProgF::ClearCellRefs(TObj* part, TValData* cell) {
    if (!part || !cell) return;
    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2)
        if (vt.Code(n) == 0 && vt.Holder(n) == cell) vt.Holder(n) = nullptr;
}

// Connectors are adjusted before the removal, since RenumberConnectors still reads the entry's
// cell. The cell is not deleted; that is left to the caller.
void TProgF::DropOwnVariable(TObj* part, int n) {
    TValTable vt(part->ValTable);
    if (!vt.ValidEntry(n)) return;
    RenumberConnectors(part, n);
    vt.Remove(n);
}

// Deletes the variables that were made for other parts and have no listeners left. With `cells`
// given, only those cells are considered; null means no such limit.
void TProgF::DropKeptVariables(TObj* part, const std::vector<TValData*>* cells) {
    if (!part) return;
    TValTable vt(part->ValTable);
    bool shifted = false;
    // Goes from the end so that a removal does not move entries still to be visited.
    for (int n = vt.RowCount() - 2; n >= 0; n -= 2) {
        TValData* cell = vt.Cell(n);
        if (!(vt.Flags(n) & ValEntryFlags::Kept) || !vt.IsOwnVariable(n) || !cell ||
            HasListeners(cell))
            continue;
        if (cells && std::find(cells->begin(), cells->end(), cell) == cells->end()) continue;
        // Removing the last entry changes no other number. Removing an earlier one moves the later
        // entries down by 2, so the part must be linked again.
        if (n + 2 < vt.RowCount()) shifted = true;
        DropOwnVariable(part, n);
        // The cell is deleted below, so references to it are cleared first in the children, the
        // parent and the parent's children, which include the part itself.
        for (TObj* c : part->Children) ClearCellRefs(c, cell);
        if (TObj* parent = part->Parent) {
            ClearCellRefs(parent, cell);
            for (TObj* c : parent->Children) ClearCellRefs(c, cell);
        }
        delete cell;
    }
    if (shifted) {
        RequestRelink(part);
        part->ChangeFlags |= kAllChanged;
        App().UpdatePending = 1;
    }
}

// Covers the parent, the siblings and the children, the parts that a name in this part's script
// can refer to. The part's own kept variables are not touched.
void TProgF::DropKeptVariablesAround(TObj* part, const std::vector<TValData*>* cells) {
    if (!part) return;
    if (TObj* parent = part->Parent) {
        DropKeptVariables(parent, cells);
        for (TObj* c : parent->Children)
            if (c != part) DropKeptVariables(c, cells);
    }
    for (TObj* c : part->Children) DropKeptVariables(c, cells);
}

// Enters every name of the token list in the part's ValTable and marks the entries in use, then
// removes the rest. Steps 2 to 4 may append entries, to this table and to those of other parts,
// but must not remove any; removal is for steps 1 and 5. Token definitions are changed too, for
// indexed names and for calls to the part's own functions. Errors are reported and the pass goes
// on with the next token.
void TProgF::ResolveNames(TObj* part, TTokenList& tokens) {
    using namespace ValEntryFlags;
    NewOwnVariables = false;
    if (!part) return;
    TValTable vt(part->ValTable);

    // 1. Preparation: entries without holder go; build bits are cleared.
    for (int n = vt.RowCount() - 2; n >= 0; n -= 2)
        if (!vt.Holder(n)) vt.Remove(n);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        // From here on, Used has to be earned again by a token of this build; step 5 relies on
        // that.
        vt.Flags(n) &= ~BuildBits;
        if (vt.IsOwnVariable(n))
            if (TValData* cell = vt.Cell(n)) {
                cell->EquationIndices.clear();
                // This clears vfDeclared as well, so a variable counts as declared only if the
                // current script still declares it.
                cell->Flags = 0;
            }
    }

    // Lookups through an index while the tables only grow (steps 2 to 4).
    std::unordered_map<const std::vector<TValRow>*, TRowIndex> index;
    // Resets ActiveIndex on every way out of the function, so it cannot keep pointing to the local
    // map.
    struct TIndexScope {
        explicit TIndexScope(std::unordered_map<const std::vector<TValRow>*, TRowIndex>* ix) {
            ActiveIndex = ix;
        }
        ~TIndexScope() { ActiveIndex = nullptr; }
    };
    // Held by pointer so that it can be ended by hand before step 5, which removes entries.
    auto scope = std::make_unique<TIndexScope>(&index);

    std::vector<int> sysNamedCodes;  // new own variables named like system variables
    const int count = static_cast<int>(tokens.size());

    // 2. Declarations and names.
    int stmtPos = 0;
    // isDecl holds for the whole statement, declaring only where a name is being declared. In "int
    // a = b, c;" the "=" ends declaring, so b is a plain use, and the comma resumes it for c.
    bool isDecl = false, declaring = false, skipNextName = false;
    int declKind = 0;
    int depth = 0;       // square brackets
    int parenDepth = 0;  // parentheses inside the statement
    for (int k = 0; k < count; ++k, ++stmtPos) {
        TToken& t = tokens[size_t(k)];
        const int kind = t.Kind();
        switch (kind) {
            case tkSemicolon:
            case tkOpenBrace:
            case tkCloseBrace:
                // The loop's own increment makes this 0 for the next token, the only position
                // where a type keyword is accepted.
                stmtPos = -1;
                isDecl = declaring = false;
                parenDepth = 0;
                continue;
            case tkTypeInt:
            case tkTypeDouble:
            case tkTypeString:
                if (stmtPos != 0) {
                    AddCompileError(part, k, kMsgDeclNotFirst);
                    // The name after a misplaced type keyword is left out, so that it is not
                    // entered as an undeclared variable.
                    skipNextName = true;
                } else {
                    isDecl = declaring = true;
                    declKind = kind;
                }
                continue;
            case tkOpenBracket:
                // Names inside the brackets are uses, not declarations: in "int a[n], b;" only a
                // and b are declared.
                declaring = false;
                ++depth;
                continue;
            case tkCloseBracket:
                declaring = false;
                if (depth > 0) --depth;
                continue;
            case tkOpenParen:
                ++parenDepth;
                continue;
            case tkCloseParen:
                // A ";" inside parentheses has already reset the count, so the closing one must
                // not take it below zero; the test at the comma needs exactly 0.
                if (parenDepth > 0) --parenDepth;
                continue;
            case tkComma:
                // Only a comma between declared names resumes declaring, not one between
                // indices or arguments ('int a = Pow(x, y), b;' declares a and b).
                if (isDecl && depth == 0 && parenDepth == 0) declaring = true;
                continue;
            case tkAssign:
            case tkCompoundAssign:
                declaring = false;
                continue;
            case tkName:
            case tkPartFunc:
                break;
            default:
                continue;
        }

        int dims = 0;
        if (k + 1 < count && tokens[size_t(k + 1)].Kind() == tkOpenBracket) {
            t.Def = IndexedNameDef;
            if (declaring) dims = CountArrayDims(part, tokens, k + 1);
        }
        if (skipNextName) {
            skipNextName = false;
            continue;
        }
        TNameRef r = ParseNameRef(t.Text);
        // A lone "@" also has an empty variable name, but is let through.
        if (r.VarName.empty() && t.Text != "@") {
            AddCompileError(part, k, kMsgNoVarName);
            continue;
        }
        if (declaring && r.Kind != rkOwnVar) {
            AddCompileError(part, k, r.Kind == rkOwnProp ? kMsgDeclSysVar : kMsgDeclOther);
            continue;
        }

        int n = FindPair(&part->ValTable, r.Kind, r.VarName, r.PartName);
        if (n >= 0) {
            // Used at this point means that the name already occurred in this build, so a
            // declaration comes too late. An entry without Used is left over from before, and its
            // cell is taken over and adapted.
            if (vt.Flags(n) & Used) {
                if (declaring && depth == 0) AddCompileError(part, k, kMsgDeclTwice);
            } else {
                if (TValData* cell = vt.IsOwnVariable(n) ? vt.Cell(n) : nullptr) {
                    if (declaring) {
                        cell->ConvertType(int(DeclaredType(declKind)));
                        int absDims = dims < 0 ? -dims : dims;
                        if (absDims != cell->DimCount) cell->SetDimensionCount(absDims);
                        cell->OpenSize = dims < 0 ? 1 : 0;
                        cell->Flags |= vfDeclared;
                    } else {
                        cell->OpenSize = 1;
                        cell->SetDimensionCount(1);
                    }
                    // The type is stored both in the cell and in the entry's flags, so the flags
                    // are brought in line after a possible conversion.
                    vt.Flags(n) = (vt.Flags(n) & ~TypeMask) | cell->Type;
                }
                vt.Flags(n) |= Used;
            }
            continue;
        }

        if (r.Kind == rkOwnVar) {
            uint32_t type = declaring ? DeclaredType(declKind) : 0;
            TValData* cell = declaring ? NewCell(part, int(type), dims, dims < 0, true)
                                       : NewCell(part, 0, 1, true, false);
            vt.Append(r.VarName, Make(rkOwnVar, 0, type) | Used, "", cell);
            NewOwnVariables = true;
            // Other parts may so far have taken this name for the system variable; step 4 corrects
            // them.
            if (int c = FindSysVarCode(r.VarName, false)) sysNamedCodes.push_back(c);
        } else if (r.Kind == rkOwnProp) {
            int code = FindSysVarCode(r.VarName, false);
            if (!code) {
                AddCompileError(part, k, kMsgVarNotFound);
                continue;
            }
            vt.Append(r.VarName, Make(rkOwnProp, code, PropertyType) | Used, "", part);
        } else {
            int code = FindSysVarCode(r.VarName, false);
            THolder h = ResolvePartRef(r.Kind, part, r.PartName, r.VarName, code);
            if (!h) {
                AddCompileError(part, k, std::string(kMsgVarNotFound) + LookupText);
                continue;
            }
            // A reference to a variable has code 0 and holds the cell; one to a property has its
            // code and holds the part. ClearCellRefs and step 4 tell the two apart by the code.
            if (h.Cell)
                vt.Append(r.VarName, Make(r.Kind, 0, h.Cell->Type) | Used, r.PartName, h.Cell);
            else
                vt.Append(r.VarName, Make(r.Kind, code, PropertyType) | Used, r.PartName, h.Obj);
        }
    }

    // 3. Calls.
    auto enterRef = [&](const TNameRef& r, const std::string& var, int code) -> int {
        // Returns the new entry's number, or -1 with LookupText describing the missing part.
        // `code` is a copy, so callers read the final code from the entry.
        THolder h = ResolvePartRef(r.Kind, part, r.PartName, var, code);
        if (!h) return -1;
        if (h.Cell) return vt.Append(var, Make(r.Kind, 0, h.Cell->Type) | Used, r.PartName, h.Cell);
        return vt.Append(var, Make(r.Kind, code, PropertyType) | Used, r.PartName, h.Obj);
    };
    for (int k = 0; k < count; ++k) {
        TToken& t = tokens[size_t(k)];
        const int kind = t.Kind();
        if (kind != tkPartFunc && kind != tkFunction && kind != tkCommand) continue;
        if (kind == tkFunction && t.Text == "@") continue;
        TNameRef r = ParseNameRef(t.Text);
        int n = FindPair(&part->ValTable, r.Kind, r.VarName, r.PartName);
        int code = 0;
        if (n >= 0) {
            vt.Flags(n) |= Used;
            code = vt.Code(n);
        } else if (r.Kind >= rkChild) {
            n = enterRef(r, r.VarName, FindSysVarCode(r.VarName, true));
            if (n < 0) {
                AddCompileError(part, k, std::string(kMsgFuncNotFound) + LookupText);
                continue;
            }
            code = vt.Code(n);
        }
        // A part may define a function under the name of a built-in one.
        if ((kind == tkFunction || kind == tkCommand) && n >= 0 && vt.Code(n) == 0 && vt.Cell(n))
            t.Def = PartFuncDef;
        // Kind() is asked again because Def may just have been changed.
        if (t.Kind() != tkPartFunc) continue;

        if ((code >= 1 && code <= 29) || code == svError) {
            AddCompileError(part, k, kMsgSysVarCall);
            continue;
        }
        // A property or built-in function has no argument variables to look up.
        if (code != 0) continue;
        if (n < 0) {
            AddCompileError(part, k, kMsgFuncNotFound);
            continue;
        }
        // Count the arguments: the first token inside counts one, every "," at the first
        // level adds one.
        int args = 0;
        // In "f(a, g(b, c))" the token after the parenthesis sets 1 and the first comma adds one,
        // giving 2; the comma inside g stands at depth 2 and is not counted. "f()" gives 0.
        if (k + 1 < count && tokens[size_t(k + 1)].Kind() == tkOpenParen) {
            int d = 0;
            for (int j = k + 1; j < count; ++j) {
                const int kj = tokens[size_t(j)].Kind();
                if (j == k + 2 && kj != tkCloseParen) args = 1;
                if (kj == tkOpenParen || kj == tkOpenBracket) {
                    ++d;
                } else if (kj == tkCloseParen || kj == tkCloseBracket) {
                    if (--d <= 0) break;
                } else if (kj == tkComma && d == 1) {
                    ++args;
                }
            }
        }
        for (int a = 1; a <= args; ++a) {
            // Arguments are passed through variables named after the function: a call of f with
            // two arguments needs "f_1" and "f_2", looked up in the same part as f.
            const std::string argName = r.VarName + "_" + std::to_string(a);
            int m = FindPair(&part->ValTable, r.Kind, argName, r.PartName);
            if (m >= 0) {
                vt.Flags(m) |= Used;
                continue;
            }
            // In another part a missing argument variable is created by ResolvePartRef. In the
            // part itself it is an error.
            if (r.Kind >= rkChild) {
                if (enterRef(r, argName, FindSysVarCode(argName, false)) >= 0) continue;
                AddCompileError(part, k, "引数 " + argName + " が見つかりません。" + LookupText);
            } else {
                AddCompileError(part, k, "引数 " + argName + " が見つかりません。");
            }
        }
    }

    // 4. Own variables named like system variables: other parts' references to that property
    // of this part must find the variable now.
    for (int code : sysNamedCodes) {
        for (TObj* other : PartsAround(part, CodeKey(code), true)) {
            if (!other) continue;
            TValTable ot(other->ValTable);
            bool hit = false;
            // Own references such as "@x" name the property explicitly and are left alone. The
            // others lose their holder, and the requested rebuild resolves the name again, this
            // time to the variable.
            for (int n = 0; n < ot.RowCount(); n += 2)
                if (ot.Code(n) == code && ot.Holder(n) == part && ot.RefKind(n) >= rkChild) {
                    ot.Holder(n) = nullptr;
                    hit = true;
                }
            if (hit) {
                RemoveEventRegs(part, other, code);
                RequestRebuild(other);
            }
        }
    }

    scope.reset();

    // 5. Clean-up of entries this build does not use.
    std::vector<TValData*> droppedRefCells;
    std::vector<TValData*> deadCells;
    for (int n = vt.RowCount() - 2; n >= 0; n -= 2) {
        const bool wasKept = (vt.Flags(n) & Kept) != 0;
        // Kept is set again below only for an entry that this script does not use and that still
        // has listeners. Once the script has used the variable itself, the mark is gone, and a
        // later build without it drops the variable even if others listen.
        vt.Flags(n) &= ~Kept;
        if (vt.Flags(n) & Used) continue;
        TValData* cell = vt.Cell(n);
        if (vt.IsOwnVariable(n) && cell) {
            if (wasKept && HasListeners(cell)) {
                vt.Flags(n) |= Kept;
                continue;
            }
            // A reference of the part to itself ('@me@v') keeps the variable in use.
            bool heldHere = false;
            for (int m = 0; m < vt.RowCount() && !heldHere; m += 2)
                heldHere = m != n && vt.Code(m) == 0 && vt.Holder(m) == cell && (vt.Flags(m) & Used);
            if (heldHere) {
                vt.Flags(n) |= Used;
                continue;
            }
            // The listening parts lose their reference and are rebuilt, so that they resolve the
            // name again.
            for (const TValListener& l : cell->Listeners) {
                if (!l.Part || l.Part == part) continue;
                ClearCellRefs(l.Part, cell);
                RequestRebuild(l.Part);
            }
            // Parts that refer to the cell without listening to it (parts named "*...") lose
            // their reference too: the cell is deleted below.
            auto release = [&](TObj* o) {
                if (!o || o == part) return;
                TValTable ot(o->ValTable);
                for (int m = 0; m < ot.RowCount(); m += 2)
                    if (ot.Code(m) == 0 && ot.Holder(m) == cell) {
                        ClearCellRefs(o, cell);
                        RequestRebuild(o);
                        return;
                    }
            };
            if (TObj* parent = part->Parent) {
                release(parent);
                for (TObj* c : parent->Children) release(c);
            }
            for (TObj* c : part->Children) release(c);
            cell->Flags |= vfCompilerMark2;  // orphan: no entry holds it any more
            DropOwnVariable(part, n);
            // Deleted only after the loop, as unused references of the part to itself that come
            // later in the walk can still hold this pointer.
            deadCells.push_back(cell);
            continue;
        }
        // Noted because this may have been the last use of a variable that another part keeps only
        // for such references.
        if (cell && vt.RefKind(n) >= rkChild) droppedRefCells.push_back(cell);
        vt.Remove(n);
    }
    for (TValData* c : deadCells) delete c;
    IndexRefs(part);
    // Only the cells that this part has just stopped referring to are passed on; of these, the
    // ones marked Kept and without listeners are deleted.
    if (!droppedRefCells.empty()) DropKeptVariablesAround(part, &droppedRefCells);
}
