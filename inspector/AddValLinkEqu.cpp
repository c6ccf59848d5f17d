// Folding the scripts of merged parts into the surviving part.
#include "inspector/AddValLinkEqu.h"

#include <algorithm>
#include <cmath>

#include "model/Connector.h"
#include "model/Convert.h"
#include "model/Equation.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/ConnectorNet.h"
#include "script/EquationSolve.h"
#include "script/TokenTable.h"

namespace {


// CollectPrefixedTokens renames tokens of these kinds only; constants, operators and the rest pass
// through with their text unchanged.
bool IsNameKind(int kind) {
    return kind == tkName || kind == tkIndexedName || kind == tkPartFunc || kind == tkCommand || kind == 7;
}

// The names of the part's ancestors strictly below target, from the one nearest target down to
// the part's parent, each followed by "_".
std::string Prefix(TObj* target, TObj* part) {
    std::vector<TObj*> chain;
    // The walk goes upwards, so the loop below reads the chain backwards. For a part P inside B
    // inside A inside target the result is "A_B_"; for a direct child of target it is empty.
    for (TObj* a = part ? part->Parent : nullptr; a && a != target; a = a->Parent) chain.push_back(a);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (*it)->Name + "_";
    return out;
}

std::string OwnPrefix(TObj* target, TObj* part) { return Prefix(target, part) + part->Name + "_"; }

// The parts merged from target's own level: the children on its current page, in children
// order (children on other pages stay, so their scripts stay theirs).
std::vector<TObj*> MergedChildren(TObj* target) {
    std::vector<TObj*> out;
    // Without a page list every child is skipped and the result is empty. The break below keeps a
    // child from being added twice when several entries name it.
    TPageEntryList* entries = TObj::PageList(target, target->PageIndex);
    for (TObj* c : target->Children) {
        if (!c || !entries) continue;
        for (const auto& e : *entries)
            if (e && e->Child == c) {
                out.push_back(c);
                break;
            }
    }
    return out;
}

TToken Token(const std::string& text, const TokenDef* def) {
    TToken t;
    t.Text = text;
    t.Def = def;
    return t;
}

} // namespace

// Bytes are compared as unsigned, so the bytes of multi-byte characters (128 and up) do not count
// as blanks. For text of blanks only, b reaches e and the result is empty.
std::string TrimScriptText(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

TAddValLinkEquF& AddValLinkEquF() {
    static TAddValLinkEquF instance;
    return instance;
}

bool TAddValLinkEquF::IsPropertyName(TObj* part, const std::string& name) {
    // Code 0 means the language does not know the name, so it can only be a variable. A known name
    // still counts as a variable when the part declares its own variable of that name, which the
    // table search below finds.
    if (ProgF().FindSysVarCode(name, true) == 0) return false;
    if (!part) return true;
    TValTable table(part->ValTable);
    for (int n = 0; n < table.RowCount(); n += 2)
        if (table.RefKind(n) == rkOwnVar && table.Name(n) == name) return false;
    return true;
}

void TAddValLinkEquF::CollectPrefixedTokens(TObj* target, TObj* part, TTokenList& out) {
    // With part equal to target, only the children on the current page are collected; the
    // receiving part's own script stays where it is and must not be duplicated.
    if (part == target) {
        for (TObj* c : MergedChildren(target)) CollectPrefixedTokens(target, c, out);
        return;
    }
    TProgF& prog = ProgF();
    TTokenList tokens;
    prog.Tokenize(part, std::string(), tokens);
    prog.ErrorFlag = 0;
    // Two scopes are needed: prefix renames names seen from the parent's level, own those of the
    // part itself. For P inside A inside target they are "A_" and "A_P_".
    const std::string prefix = Prefix(target, part);
    const std::string own = prefix + part->Name + "_";
    TObj* parent = part->Parent;
    int depth = 0;
    size_t start = 0;
    bool dropped = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        TToken& tok = tokens[i];
        const int kind = tok.Kind();
        if (kind == tkOpenBrace) ++depth;
        if (kind == tkCloseBrace) --depth;
        if (IsNameKind(kind) && tok.Text != "@") {
            const std::string& t = tok.Text;
            // "@@n" refers to the parent. If the parent is target it survives, so the name becomes
            // its own n, or "@n" for a property. Otherwise the parent vanishes too: "@@x" in P
            // inside A becomes "A_x", the very name A's own x gets, and a property of A drops the
            // statement.
            if (t.rfind("@@", 0) == 0) {
                const std::string n = t.substr(2);
                if (parent == target) {
                    tok.Text = IsPropertyName(target, n) ? "@" + n : n;
                } else {
                    if (IsPropertyName(parent, n)) dropped = true;
                    tok.Text = prefix + n;
                }
            } else if (!t.empty() && t[0] == '@') {
                // "@s@n" is variable n of sibling s. For "@B@x" the second "@" is at index 2,
                // which gives s = "B" and n = "x", and with prefix "A_" the name "A_B_x".
                const size_t second = t.find('@', 1);
                if (second == std::string::npos) {
                    dropped = true;  // a property of the part itself, which goes
                } else {
                    const std::string s = t.substr(1, second - 1), n = t.substr(second + 1);
                    TObj* sibling = parent ? TObj::FindChild(parent, s) : nullptr;
                    if (sibling && IsPropertyName(sibling, n)) dropped = true;
                    tok.Text = prefix + s + "_" + n;
                }
            } else {
                // A plain v becomes "A_P_v", and "C@v", variable v of child C, becomes "A_P_C_v".
                // That equals the name the recursion gives to v in C's own script, so references
                // still meet.
                const size_t at = t.find('@');
                if (at == std::string::npos) {
                    tok.Text = own + t;
                } else {
                    const std::string c = t.substr(0, at), n = t.substr(at + 1);
                    TObj* child = TObj::FindChild(part, c);
                    if (child && IsPropertyName(child, n)) dropped = true;
                    tok.Text = own + c + "_" + n;
                }
            }
        }
        const bool last = i + 1 == tokens.size();
        // A statement is kept or dropped as a whole. Semicolons inside braces do not end it, so
        // one property of a vanished part anywhere in a block takes the entire block out.
        if (!((kind == tkSemicolon && depth == 0) || last)) continue;
        if (!dropped) {
            // The mark names the part a statement came from. It is a line comment, so it relies on
            // PrintTokens breaking the line after a semicolon or closing brace.
            const std::string mark = " ///" + part->Name;
            out.insert(out.end(), tokens.begin() + std::ptrdiff_t(start), tokens.begin() + std::ptrdiff_t(i) + 1);
            // A last statement without ";" gets one, so that the mark does not comment out
            // what is printed after it on the same line.
            if (kind == tkSemicolon || kind == tkCloseBrace) out.back().Text += mark;
            else out.push_back(Token(";" + mark, prog.SemicolonDef));
        }
        start = i + 1;
        dropped = false;
    }
    // Below the first level all children are taken, whatever their page, since the whole subtree
    // of a merged part goes with it.
    for (TObj* c : part->Children) CollectPrefixedTokens(target, c, out);
}

void TAddValLinkEquF::CollectNetStatements(TObj* target, TObj* part, TTokenList& out) {
    const std::vector<TObj*> children = part == target ? MergedChildren(target) : part->Children;
    if (children.empty()) return;
    TProgF& prog = ProgF();
    // Names built here have to match those of CollectPrefixedTokens: with q = "A_", owner P and
    // entry x, cellName gives "A_P_x".
    const std::string q = part == target ? std::string() : OwnPrefix(target, part);
    auto cellName = [&](TValData* cell, const std::string& entry) {
        return q + (cell->Owner ? cell->Owner->Name : std::string()) + "_" + entry;
    };
    // Connector nets driven by an assigned cell: every other cell of the net takes its value, so
    // each statement assigns the driver's value to the other cell.
    for (TObj* c : children) {
        for (TConnector* conn : c->Connectors) {
            if (!conn || !conn->IsBound()) continue;
            TValData* d = conn->Cell();
            // Only a cell that is assigned and not flagged as solved drives its net. With driver x
            // of P and another cell y of Q, the loop below writes "Q_y=P_x; ///P".
            if (!d || !(d->Flags & vfAssigned) || (d->Flags & vfSolved)) continue;
            std::vector<TConnector*> visited;
            std::vector<std::pair<std::string, TValData*>> cells;
            CollectNetValues(conn, visited, cells);
            for (const auto& [name, g] : cells) {
                if (g == d) continue;
                out.push_back(Token(cellName(g, GetValueName(g)), prog.NameDef));
                out.push_back(Token("=", prog.AssignDef));
                out.push_back(Token(cellName(d, conn->ValueName()), prog.NameDef));
                out.push_back(Token("; ///" + c->Name, prog.SemicolonDef));
            }
        }
    }
    // Equation networks: the unknowns that connectors make one, and the Sum terms that add up.
    auto pushCell = [&](TValData* cell, int32_t element) {
        const std::string name = cellName(cell, GetValueName(cell));
        // A cell of several elements needs its index, as in "A_P_v[2]"; a single value is written
        // by name alone.
        if (cell->Count > 1) {
            out.push_back(Token(name, prog.IndexedNameDef));
            out.push_back(Token("[", prog.OpenBracketDef));
            out.push_back(Token(std::to_string(element), prog.IntConstDef));
            out.push_back(Token("]", prog.CloseBracketDef));
        } else {
            out.push_back(Token(name, prog.NameDef));
        }
    };
    for (TObj* c : children) {
        for (size_t k = 0; k < c->Equations.size(); ++k) {
            TEquationData* e = c->Equations[k];
            // The Collecting flags stay set throughout this loop, so an equation already marked is
            // not described a second time from another child.
            if (!e || e->Collecting) continue;
            std::vector<TEquationData*> eqs;
            std::vector<TValData*> cells;
            e->CollectNet(eqs, cells);
            std::vector<TEquDescribeItem> items;
            if (!eqs.empty()) SolveNet(eqs, cells, &items);
            for (const TEquDescribeItem& item : items) {
                // Kind 0 is a difference and reads two cells, hence the size check before
                // indexing. The kinds print as "a-b=0" (0), "+a=0" (1) and "a+b+c=0" (2); items of
                // other kinds are skipped.
                const size_t need = item.Kind == 0 ? 2 : 1;
                if (item.Cells.size() < need || item.Kind < 0 || item.Kind > 2) continue;
                if (item.Kind == 1) {
                    out.push_back(Token("+", prog.UnaryPlusDef));
                    pushCell(item.Cells[0].first, item.Cells[0].second);
                } else if (item.Kind == 2) {
                    for (size_t j = 0; j < item.Cells.size(); ++j) {
                        if (j) out.push_back(Token("+", prog.BinaryPlusDef));
                        pushCell(item.Cells[j].first, item.Cells[j].second);
                    }
                } else {
                    pushCell(item.Cells[0].first, item.Cells[0].second);
                    out.push_back(Token("-", prog.BinaryMinusDef));
                    pushCell(item.Cells[1].first, item.Cells[1].second);
                }
                out.push_back(Token("=", prog.AssignDef));
                out.push_back(Token("0", prog.IntConstDef));
                out.push_back(Token("; ///" + c->Name, prog.SemicolonDef));
            }
        }
    }
    // The flags are working state on the live equations. They are cleared only after all children
    // are done, because the loop above depends on them, and a later run must find them at zero.
    for (TObj* c : children)
        for (TEquationData* e : c->Equations)
            if (e) e->Collecting = e->Active = 0;
    for (TObj* c : children) CollectNetStatements(target, c, out);
}

void TAddValLinkEquF::CollectMergedConnectors(TObj* part, TConnectorList& list, bool unlinkedOnly) {
    if (!part) return;
    const double mx = part->MagX, my = part->MagY, a = part->Angle;
    const double ca = std::cos(a), sa = std::sin(a);
    for (TConnector* from : part->Connectors) {
        // With unlinkedOnly, a connector that already has links is left out.
        if (!from || (unlinkedOnly && from->Links)) continue;
        // The copy is a raw allocation that passes to whoever takes the list; MergeChildScripts
        // hands it on to the target's Connectors.
        auto* c = new TConnector();
        c->Radius = from->Radius;
        c->Mode = from->Mode;
        c->Owner = part->Parent;
        // Scales, rotates, then shifts into the parent's coordinates. PosY is subtracted because
        // it runs opposite to LocalY: with angle 0, magnification 2, position (10, 5) and local
        // point (3, 4) the result is (16, 3).
        c->LocalX = from->LocalX * mx * ca + from->LocalY * my * sa + part->PosX;
        c->LocalY = -from->LocalX * mx * sa + from->LocalY * my * ca - part->PosY;
        const std::string bound = from->ValueName();
        // For a direct child of target this is the name its variable gets in the merged script,
        // which is how the connector is bound again later. An unbound connector gets an empty
        // name.
        list.emplace_back(bound.empty() ? std::string() : part->Name + "_" + bound, c);
    }
}

void TAddValLinkEquF::PrintTokens(const TTokenList& tokens, std::string& declarations, std::string& statements) {
    int depth = 0;
    bool lineStart = true;
    bool declaring = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TToken& tok = tokens[i];
        const int kind = tok.Kind();
        std::string text;
        if (kind == tkStringConst) {
            // The constant's own blanks are part of its value.
            text = "\"" + EscapeStringLiteral(tok.Text) + "\"";
        } else {
            text = TrimScriptText(tok.Text);
        }
        // The range test needs the type kinds to be contiguous in the token enumeration. The added
        // blank keeps the type word apart from the name after it, since tokens are otherwise
        // joined without spaces.
        if (kind >= tkTypeInt && kind <= tkTypeString) {
            declaring = true;
            text += " ";
        }
        // Chosen after declaring is set, so the type word itself already goes to the declarations,
        // as does everything up to the next semicolon.
        std::string& out = declaring ? declarations : statements;
        // The depth drops before the indent is written, so a closing brace lines up with the line
        // that opened its block. Surplus closing braces leave it at 0.
        if (kind == tkCloseBrace) depth = std::max(0, depth - 1);
        if (lineStart) out.append(size_t(2 * depth), ' ');
        lineStart = false;
        out += text;
        if (kind == tkSemicolon) {
            out += "\r\n";
            lineStart = true;
            declaring = false;
        } else if (kind == tkOpenBrace) {
            ++depth;
            out += "\r\n";
            lineStart = true;
        } else if (kind == tkCloseBrace) {
            // An else stays on the line of the brace before it.
            if (!(i + 1 < tokens.size() && tokens[i + 1].Kind() == tkElse)) {
                out += "\r\n";
                lineStart = true;
            }
        }
    }
}

bool TAddValLinkEquF::JoinScript(TObj* part, const std::string& declarations, const std::string& statements) {
    std::string s = TrimScriptText(part->ScriptSource);
    const std::string d = TrimScriptText(declarations), st = TrimScriptText(statements);
    // The search is for the whole trimmed block, so repeating the same merge adds nothing, while a
    // block that differs anywhere is added in full.
    const bool addDecl = !d.empty() && s.find(d) == std::string::npos;
    const bool addStmt = !st.empty() && s.find(st) == std::string::npos;
    if (!addDecl && !addStmt) return false;
    if (!s.empty()) s += "\r\n";
    // The untrimmed blocks are used because their final line breaks separate them from what
    // follows; s was trimmed and got its own break above.
    part->ScriptSource = (addDecl ? declarations : std::string()) + s + (addStmt ? statements : std::string());
    return true;
}

void TAddValLinkEquF::MergeChildScripts(TObj* part, bool intoParent) {
    if (!part) return;
    TObj* target = intoParent ? part->Parent : part;
    // A target without a parent is the document root, which takes no merged script.
    if (!target || !target->Parent) return;

    TTokenList tokens;
    // Script statements come first and net statements after them in one list, so both are printed
    // and joined as a single block.
    CollectPrefixedTokens(target, part, tokens);
    CollectNetStatements(target, part, tokens);

    TConnectorList connectors;
    if (intoParent) {
        CollectMergedConnectors(part, connectors, false);
    } else if (TPageEntryList* entries = TObj::PageList(target, target->PageIndex)) {
        for (auto it = entries->rbegin(); it != entries->rend(); ++it)
            if (*it && (*it)->Child) CollectMergedConnectors((*it)->Child, connectors, true);
    }

    if (!tokens.empty()) {
        std::string declarations, statements;
        PrintTokens(tokens, declarations, statements);
        // The rebuild is needed only when the script really changed, and it must come before the
        // connectors are bound below, as they look up the merged variables in the target's table.
        if (JoinScript(target, declarations, statements)) ProgF().BuildObj(target, true);
        TObj::MarkChanged(target);
    }

    for (auto& [name, conn] : connectors) {
        conn->Owner = target;
        target->Connectors.push_back(conn);
        conn->UpdatePos();
        // The connector has been added by now, so one without a name, or whose variable is not
        // found, stays on the target unbound.
        if (name.empty() || target->ValTable.empty()) continue;
        TValTable table(target->ValTable);
        for (int n = 0; n < table.RowCount(); n += 2)
            if (table.RefKind(n) == rkOwnVar && table.Name(n) == name) {
                // The table row index n is what binds the connector; the first own variable of
                // that name wins.
                conn->BindValue(n);
                break;
            }
    }

    if (Inspector().HintEditExists()) Inspector().SetRefresh();
}
