// Declarations and name resolution into a part's ValTable, references into the parent, the
// children and the siblings, and the clean-up of entries that the script no longer uses.
#include <algorithm>

#include "script/Prog.h"
#include "script/ProgObj.h"

namespace {

constexpr const char* kMsgNoVarName = "変数名がありません。";
constexpr const char* kMsgDeclSysVar = "ｼｽﾃﾑ変数に対して変数定義は出来ません。";
constexpr const char* kMsgDeclOther = "自分自身以外の変数に対して変数定義は出来ません。";
constexpr const char* kMsgDeclTwice = "変数が２回以上か使用後に定義されています。";
constexpr const char* kMsgDeclNotFirst = "変数定義は行の先頭にしか書けません。";
constexpr const char* kMsgVarNotFound = "変数が見つかりません。";
constexpr const char* kMsgFuncNotFound = "関数が見つかりません。";
constexpr const char* kMsgSysVarCall = "ｼｽﾃﾑ変数は、関数としての使用は出来ません。";
constexpr const char* kMsgDims = "配列宣言は、４次元までしか使用出来ません。";
constexpr const char* kMsgOpenDim = "要素なし宣言の[]は、最後の次元にしか使用出来ません。";

int FindPair(const TValTable* vt, int kind, const std::string& var, const std::string& partName) {
    if (!vt) return -1;
    for (int n = 0; n < vt->RowCount(); n += 2) {
        const TValEntry& e = vt->At(n);
        if (e.RefKind() == kind && e.Name == var && e.PartName == partName) return n;
    }
    return -1;
}

uint32_t DeclaredType(int kind) {
    if (kind == tkTypeInt) return 1;
    if (kind == tkTypeString) return 2;
    return 0;
}

void PushOnce(std::vector<TObj*>& list, TObj* p) {
    if (p && std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
}

}  // namespace

TNameRef TProgF::ParseNameRef(const std::string& text) {
    TNameRef r;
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

void TProgF::RequestRebuild(TObj* part) { PushOnce(RebuildRequests, part); }
void TProgF::RequestRelink(TObj* part) { PushOnce(RelinkRequests, part); }

int TProgF::FindValEntry(TObj* part, const std::string& refText) const {
    TNameRef r = ParseNameRef(refText);
    return FindPair(part ? ProgGetValTable(part) : nullptr, r.Kind, r.VarName, r.PartName);
}

TValData* TProgF::AddOwnVariable(TObj* part, const std::string& name) {
    TValTable* vt = ProgMakeValTable(part);
    TValData* cell = ProgNewCell(part, 0, 1, true, false);
    TValEntry e;
    e.Name = name;
    e.Flags = ValEntryFlags::Make(rkOwnVar, 0, 0) | ValEntryFlags::Used | ValEntryFlags::Kept;
    e.Cell = cell;
    vt->Append(std::move(e));
    return cell;
}

TProgF::THolder TProgF::ResolvePartRef(int kind, TObj* part, const std::string& partName,
                                       const std::string& varName, int& code) {
    TObj* target = nullptr;
    switch (kind) {
        case rkChild:
            LookupText = "子部品 " + partName + " が見つかりません。";
            target = part ? ProgFindChild(part, partName) : nullptr;
            break;
        case rkParent:
            LookupText = "親部品が見つかりません。";
            target = part ? ProgObjParent(part) : nullptr;
            break;
        case rkSibling: {
            LookupText = "兄弟部品 " + partName + " が見つかりません。";
            TObj* parent = part ? ProgObjParent(part) : nullptr;
            target = parent ? ProgFindChild(parent, partName) : nullptr;
            break;
        }
        case rkOwnVar:
            target = part;
            break;
        default:
            return {};
    }
    if (!target) return {};
    LookupText.clear();

    // A variable shadows a property of the same name.
    if (const TValTable* vt = ProgGetValTable(target)) {
        for (int n = 0; n < vt->RowCount(); n += 2) {
            const TValEntry& e = vt->At(n);
            if (e.RefKind() == rkOwnVar && e.Code() == 0 && e.Name == varName && e.Cell) {
                code = 0;
                return {e.Cell, nullptr};
            }
        }
    }
    if (code != 0) return {nullptr, target};
    if (kind == rkOwnVar) return {};
    return {AddOwnVariable(target, varName), nullptr};
}

int TProgF::CountArrayDims(TObj* part, const TTokenList& tokens, int bracketIndex) {
    int dims = 0;
    int depth = 0;
    bool openNotLast = false;
    bool lastOpen = false;
    const int n = static_cast<int>(tokens.size());
    for (int k = bracketIndex; k >= 0 && k < n; ++k) {
        const int kind = tokens[static_cast<size_t>(k)].Kind();
        if (depth == 0) {
            if (kind != tkOpenBracket) break;
            if (++dims == 5) {
                AddCompileError(part, bracketIndex, kMsgDims);
                return -1;
            }
            if (lastOpen) openNotLast = true;
            lastOpen = k + 1 < n && tokens[static_cast<size_t>(k + 1)].Kind() == tkCloseBracket;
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

void TProgF::ClearCellRefs(TObj* part, TValData* cell) {
    if (!part || !cell) return;
    if (TValTable* vt = ProgGetValTable(part))
        for (TValEntry& e : vt->Entries)
            if (e.Cell == cell) e.ClearHolder();
}

void TProgF::DropOwnVariable(TObj* part, int n) {
    TValTable* vt = ProgGetValTable(part);
    if (!vt || !vt->ValidEntry(n)) return;
    ProgRenumberConnectors(part, n);
    vt->Remove(n);
}

void TProgF::DropKeptVariables(TObj* part, const std::vector<TValData*>* cells) {
    TValTable* vt = part ? ProgGetValTable(part) : nullptr;
    if (!vt) return;
    bool shifted = false;
    for (int n = vt->RowCount() - 2; n >= 0; n -= 2) {
        TValEntry& e = vt->At(n);
        if (!(e.Flags & ValEntryFlags::Kept) || !e.Cell || ProgCellHasListeners(e.Cell)) continue;
        if (cells && std::find(cells->begin(), cells->end(), e.Cell) == cells->end()) continue;
        TValData* cell = e.Cell;
        if (n + 2 < vt->RowCount()) shifted = true;
        DropOwnVariable(part, n);
        for (TObj* c : ProgObjChildren(part)) ClearCellRefs(c, cell);
        if (TObj* parent = ProgObjParent(part)) {
            ClearCellRefs(parent, cell);
            for (TObj* c : ProgObjChildren(parent)) ClearCellRefs(c, cell);
        }
        ProgDeleteCell(cell);
    }
    if (shifted) {
        RequestRelink(part);
        ProgSetModified(part);
    }
    if (vt->Empty()) ProgFreeValTable(part);
}

void TProgF::DropKeptVariablesAround(TObj* part, const std::vector<TValData*>* cells) {
    if (!part) return;
    if (TObj* parent = ProgObjParent(part)) {
        DropKeptVariables(parent, cells);
        for (TObj* c : ProgObjChildren(parent))
            if (c != part) DropKeptVariables(c, cells);
    }
    for (TObj* c : ProgObjChildren(part)) DropKeptVariables(c, cells);
}

void TProgF::ResolveNames(TObj* part, TTokenList& tokens) {
    using namespace ValEntryFlags;
    NewOwnVariables = false;
    if (!part) return;

    // 1. Preparation.
    TValTable* vt = ProgGetValTable(part);
    if (!vt) {
        vt = ProgMakeValTable(part);
    } else {
        for (int n = vt->RowCount() - 2; n >= 0; n -= 2)
            if (!vt->At(n).HasHolder()) vt->Remove(n);
        for (TValEntry& e : vt->Entries) {
            e.Flags &= ~BuildBits;
            if (e.IsOwnVariable() && e.Cell) ProgResetCellForBuild(e.Cell);
        }
    }

    std::vector<int> sysNamedCodes;  // new own variables named like system variables
    const int count = static_cast<int>(tokens.size());

    // 2. Declarations and names.
    int stmtPos = 0;
    bool isDecl = false, declaring = false, skipNextName = false;
    int declKind = 0;
    int depth = 0;
    for (int k = 0; k < count; ++k, ++stmtPos) {
        TToken& t = tokens[static_cast<size_t>(k)];
        const int kind = t.Kind();
        switch (kind) {
            case tkSemicolon:
            case tkOpenBrace:
            case tkCloseBrace:
                stmtPos = -1;
                isDecl = declaring = false;
                continue;
            case tkTypeInt:
            case tkTypeDouble:
            case tkTypeString:
                if (stmtPos != 0) {
                    AddCompileError(part, k, kMsgDeclNotFirst);
                    skipNextName = true;
                } else {
                    isDecl = declaring = true;
                    declKind = kind;
                }
                continue;
            case tkOpenBracket:
                declaring = false;
                ++depth;
                continue;
            case tkCloseBracket:
                declaring = false;
                if (depth > 0) --depth;
                continue;
            case tkComma:
                if (isDecl && depth == 0) declaring = true;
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
        if (k + 1 < count && tokens[static_cast<size_t>(k + 1)].Kind() == tkOpenBracket) {
            t.Def = IndexedNameDef;
            if (declaring) dims = CountArrayDims(part, tokens, k + 1);
        }
        if (skipNextName) {
            skipNextName = false;
            continue;
        }
        TNameRef r = ParseNameRef(t.Text);
        if (r.VarName.empty() && t.Text != "@") {
            AddCompileError(part, k, kMsgNoVarName);
            continue;
        }
        if (declaring && r.Kind != rkOwnVar) {
            AddCompileError(part, k, r.Kind == rkOwnProp ? kMsgDeclSysVar : kMsgDeclOther);
            continue;
        }

        int n = FindPair(vt, r.Kind, r.VarName, r.PartName);
        if (n >= 0) {
            TValEntry& e = vt->At(n);
            if (e.Flags & Used) {
                if (declaring && depth == 0) AddCompileError(part, k, kMsgDeclTwice);
            } else {
                if (e.IsOwnVariable() && e.Cell) {
                    if (declaring)
                        ProgDeclareCell(e.Cell, static_cast<int>(DeclaredType(declKind)), dims, dims < 0);
                    else
                        ProgUndeclaredCell(e.Cell);
                    e.Flags = (e.Flags & ~TypeMask) | static_cast<uint32_t>(ProgCellType(e.Cell));
                }
                e.Flags |= Used;
            }
            continue;
        }

        TValEntry e;
        e.Name = r.VarName;
        e.PartName = r.PartName;
        if (r.Kind == rkOwnVar) {
            uint32_t type = declaring ? DeclaredType(declKind) : 0;
            e.Cell = declaring ? ProgNewCell(part, static_cast<int>(type), dims, dims < 0, true)
                               : ProgNewCell(part, 0, 1, true, false);
            e.Flags = Make(rkOwnVar, 0, type) | Used;
            NewOwnVariables = true;
            if (int c = FindSysVarCode(r.VarName, false)) sysNamedCodes.push_back(c);
        } else if (r.Kind == rkOwnProp) {
            int code = FindSysVarCode(r.VarName, false);
            if (!code) {
                AddCompileError(part, k, kMsgVarNotFound);
                continue;
            }
            e.Obj = part;
            e.Flags = Make(rkOwnProp, code, PropertyType) | Used;
        } else {
            int code = FindSysVarCode(r.VarName, false);
            THolder h = ResolvePartRef(r.Kind, part, r.PartName, r.VarName, code);
            if (!h) {
                AddCompileError(part, k, std::string(kMsgVarNotFound) + LookupText);
                continue;
            }
            e.Cell = h.Cell;
            e.Obj = h.Cell ? nullptr : h.Obj;
            uint32_t type = h.Cell ? static_cast<uint32_t>(ProgCellType(h.Cell)) : PropertyType;
            e.Flags = Make(r.Kind, h.Cell ? 0 : code, type) | Used;
        }
        vt->Append(std::move(e));
    }

    // 3. Calls.
    for (int k = 0; k < count; ++k) {
        TToken& t = tokens[static_cast<size_t>(k)];
        const int kind = t.Kind();
        if (kind != tkPartFunc && kind != tkFunction && kind != tkCommand) continue;
        if (kind == tkFunction && t.Text == "@") continue;
        TNameRef r = ParseNameRef(t.Text);
        int n = FindPair(vt, r.Kind, r.VarName, r.PartName);
        int code = 0;
        if (n >= 0) {
            vt->At(n).Flags |= Used;
            code = vt->At(n).Code();
        } else if (r.Kind >= rkChild) {
            code = FindSysVarCode(r.VarName, true);
            THolder h = ResolvePartRef(r.Kind, part, r.PartName, r.VarName, code);
            if (!h) {
                AddCompileError(part, k, std::string(kMsgFuncNotFound) + LookupText);
                continue;
            }
            TValEntry e;
            e.Name = r.VarName;
            e.PartName = r.PartName;
            e.Cell = h.Cell;
            e.Obj = h.Cell ? nullptr : h.Obj;
            if (h.Cell) code = 0;
            uint32_t type = h.Cell ? static_cast<uint32_t>(ProgCellType(h.Cell)) : PropertyType;
            e.Flags = Make(r.Kind, code, type) | Used;
            n = vt->Append(std::move(e));
        }
        // A part may define a function under the name of a built-in one.
        if ((kind == tkFunction || kind == tkCommand) && n >= 0 && vt->At(n).Code() == 0 &&
            vt->At(n).Cell)
            t.Def = PartFuncDef;
        if (t.Kind() != tkPartFunc) continue;

        if ((code >= 1 && code <= 29) || code == svError) {
            AddCompileError(part, k, kMsgSysVarCall);
            continue;
        }
        if (code != 0) continue;
        if (n < 0) {
            AddCompileError(part, k, kMsgFuncNotFound);
            continue;
        }
        // Count the arguments.
        int args = 0;
        if (k + 1 < count && tokens[static_cast<size_t>(k + 1)].Kind() == tkOpenParen) {
            int d = 0;
            for (int j = k + 1; j < count; ++j) {
                const int kj = tokens[static_cast<size_t>(j)].Kind();
                if (j == k + 2 && kj != tkCloseParen) args = 1;  // the first token inside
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
            std::string argName = r.VarName + "_" + std::to_string(a);
            int m = FindPair(vt, r.Kind, argName, r.PartName);
            if (m >= 0) {
                vt->At(m).Flags |= Used;
                continue;
            }
            if (r.Kind >= rkChild) {
                int c = FindSysVarCode(argName, false);
                THolder h = ResolvePartRef(r.Kind, part, r.PartName, argName, c);
                if (h) {
                    TValEntry e;
                    e.Name = argName;
                    e.PartName = r.PartName;
                    e.Cell = h.Cell;
                    e.Obj = h.Cell ? nullptr : h.Obj;
                    uint32_t type = h.Cell ? static_cast<uint32_t>(ProgCellType(h.Cell)) : PropertyType;
                    e.Flags = Make(r.Kind, h.Cell ? 0 : c, type) | Used;
                    vt->Append(std::move(e));
                    continue;
                }
                AddCompileError(part, k, "引数 " + argName + " が見つかりません。" + LookupText);
            } else {
                AddCompileError(part, k, "引数 " + argName + " が見つかりません。");
            }
        }
    }

    // 4. Own variables named like system variables: other parts' references to that property
    // of this part now find the variable.
    for (int code : sysNamedCodes) {
        std::vector<TObj*> around;
        if (TObj* parent = ProgObjParent(part)) {
            around.push_back(parent);
            for (TObj* c : ProgObjChildren(parent))
                if (c != part) around.push_back(c);
        }
        for (TObj* c : ProgObjChildren(part)) around.push_back(c);
        for (TObj* other : around) {
            TValTable* ot = ProgGetValTable(other);
            if (!ot) continue;
            bool hit = false;
            for (TValEntry& e : ot->Entries)
                if (e.Obj == part && e.Code() == code && e.RefKind() >= rkChild) {
                    e.ClearHolder();
                    hit = true;
                }
            if (hit) {
                ProgRemoveEventRegs(part, other, code);
                RequestRebuild(other);
            }
        }
    }

    // 5. Clean-up.
    std::vector<TValData*> droppedRefCells;
    std::vector<TValData*> deadCells;
    for (int n = vt->RowCount() - 2; n >= 0; n -= 2) {
        TValEntry& e = vt->At(n);
        const bool wasKept = (e.Flags & Kept) != 0;
        e.Flags &= ~Kept;
        if (e.Flags & Used) continue;
        if (e.IsOwnVariable() && e.Cell) {
            if (wasKept && ProgCellHasListeners(e.Cell)) {
                e.Flags |= Kept;
                continue;
            }
            TValData* cell = e.Cell;
            for (TObj* l : ProgCellListenerParts(cell)) {
                if (l == part) continue;
                ClearCellRefs(l, cell);
                RequestRebuild(l);
            }
            DropOwnVariable(part, n);
            deadCells.push_back(cell);
            continue;
        }
        if (e.Cell && e.RefKind() >= rkChild) droppedRefCells.push_back(e.Cell);
        vt->Remove(n);
    }
    for (TValData* c : deadCells) ProgDeleteCell(c);
    if (!droppedRefCells.empty()) DropKeptVariablesAround(part, &droppedRefCells);
    if (vt->Empty()) ProgFreeValTable(part);
}
