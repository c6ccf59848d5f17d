// Run-time error reports, statement and run-cause texts for traces, watch texts of the part
// information window, and small support operations of the compiler.
#include "script/RunTimeErr.h"

#include <algorithm>
#include <cmath>

#include "script/Exec.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Convert.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

// Cuts every code unit up to and including the blank (U+0020) from both ends, so tabs, CR and LF
// go too. A text made of blanks only ends with a equal to b and gives an empty string.
std::u16string Trim16(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] <= u' ') ++a;
    while (b > a && s[b - 1] <= u' ') --b;
    return s.substr(a, b - a);
}

// Characters (code points) of a UTF-8 text.
size_t CharCount(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a three-byte kana
    // counts as one character.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Token positions of the last script whose statement texts were asked for (per thread: traces
// may come from worker threads).
struct TStatementCache {
    // Tells a cache that was never filled from one filled for an empty script.
    bool Valid = false;
    // The cache is looked up by the script's content, not by part: an edited script misses, and
    // two parts with the same script share the entry.
    std::string Source;
    // The same script in UTF-16, since the token positions are used as indexes into UTF-16 units.
    std::u16string Text;
    std::vector<int> Positions;  // 1-based start of each token
};
thread_local TStatementCache g_stmtCache;

// Statement's first token index from the block at pos, or -1.
int BlockFirstToken(const std::vector<int32_t>& code, size_t pos, size_t* next) {
    // A statement block starts with OpBlockBegin and a length word and ends with OpStatementEnd
    // and a token word. With pos 10 and length 6, OpStatementEnd must stand at 14, the token word
    // at 15, and next becomes 16.
    if (pos + 4 > code.size() || code[pos] != OpBlockBegin) return -1;
    uint32_t len = static_cast<uint32_t>(code[pos + 1]) & ExecBlockLengthMask;
    // The length covers the whole block. Below 4 the two words at the start and the two at the end
    // would overlap, and a length beyond the code would make the reads below leave the vector.
    if (len < 4 || pos + len > code.size()) return -1;
    if (static_cast<uint32_t>(code[pos + len - 2]) != OpStatementEnd) return -1;
    uint32_t op = static_cast<uint32_t>(code[pos + len - 1]);
    // Only a last word with the marker bit carries a token index; the bit is masked off for the
    // result.
    if (!(op & ExecStatementTokenBit)) return -1;
    if (next) *next = pos + len;
    return static_cast<int>(op & ~ExecStatementTokenBit);
}

std::string Quoted(const std::string& s) {
    std::string q(1, '"');
    q += EscapeStringLiteral(s);
    q += '"';
    return q;
}

// Spells a reference as seen from the referring part. For owner P and name x: child "P@x", parent
// "@@x", sibling "@P@x", own property "@x", any other kind plain "x".
std::string NameFor(int refKind, const std::string& ownerName, const std::string& name) {
    switch (refKind) {
    case rkChild: return ownerName + "@" + name;
    case rkParent: return "@@" + name;
    case rkSibling: return "@" + ownerName + "@" + name;
    case rkOwnProp: return "@" + name;
    default: return name;
    }
}

// The value list of a cell for a watch text; false once the text was cut.
bool AppendValues(std::string& s, const TValData* c, bool next) {
    // With next set, the getter is asked for the next value only of elements whose Written flag is
    // set. Written may be shorter than Count; elements beyond its end count as not written.
    for (int32_t k = 0; k < c->Count; ++k) {
        if (k) s += " ,";
        bool nx = next && size_t(k) < c->Written.size() && c->Written[size_t(k)];
        switch (c->Type) {
        case vtDouble: s += TProgF::FloatToText(c->GetDouble(k, nx)); break;
        case vtInt: s += std::to_string(c->GetInt(k, nx)); break;
        case vtString: s += Quoted(c->GetText(k, nx)); break;
        default: s += "0"; break;
        }
        // The limit applies to all of s, including the name and whatever the caller put there
        // before. It is tested after an element is added, so the text can pass 256 characters by
        // that element before ",,," follows.
        if (CharCount(s) > size_t(kWatchTextLimit)) {
            s += ",,,";
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reports

void TProgF::ReportRunTimeErr(TExecDM* exec, TObj* part, int kind, const std::string& message) {
    // The error travels through shared engine state: part and text are stored, the part's svError
    // event fires, and the text is looked at again afterwards. If it is empty by then, no message
    // appears. The message shown is built from the parameter, so any other change to the stored
    // text does not alter it.
    TRunEngineState& st = SimState();
    // An error reported while another is being reported (by an @error handler) must not lose
    // the outer one: its part and text come back afterwards.
    TObj* outerObj = st.ErrorObj;
    std::string outerText = st.ErrorText;

    st.ErrorObj = part;
    // The stored text begins with the kind number: a division by zero (kind 1) with message "m"
    // gives "1:m".
    st.ErrorText = std::to_string(kind) + ":" + message;
    if (part) TObj::FireEvent(part, static_cast<uint8_t>(svError));
    // The two switches that silence errors act after the event, so the part's error handlers run
    // even when nothing will be shown.
    if (kind == rteDivZero && App().DivZeroNoError) st.ErrorText.clear();
    if (HideRunTimeErrors) st.ErrorText.clear();
    st.ErrorObj = nullptr;
    const bool show = !st.ErrorText.empty();
    st.ErrorText.clear();
    if (show) {
        // Set only for errors that are shown; a silenced error leaves the flag as it was.
        ErrorFlag = 1;
        Console().TrimQueueForErrors();
        if (exec) {
            TInspectorServices& insp = Inspector();
            if (!insp.HintEditExists()) insp.CreateHintEdit();
            insp.PrintCallTrace(exec, exec->GetStackDepth(), " << RunTime Err >>");
        }
        // The conditional covers the whole concatenation: with a part the line is its path, " >> "
        // and the message, without one just ">>" and the message.
        Console().AddMessage(part ? TObj::GetPathName(part) + " >> " + message : ">>" + message);
    }
    st.ErrorObj = outerObj;
    st.ErrorText = outerText;
}

// ---------------------------------------------------------------------------------------------
// Statement and cause texts

std::string TProgF::GetStatementText(TObj* part, int pos, bool withText, const std::string& prefix) {
    // Goes from code back to source: the block at pos yields the index of the statement's first
    // token, the token list yields its position, and the position yields line number and text. The
    // result is empty when there is no part, pos is negative or no statement block starts there.
    if (!part || pos < 0) return {};
    const std::vector<int32_t>& code = part->CodeWords;
    size_t next = 0;
    const int t = BlockFirstToken(code, size_t(pos), &next);
    if (t < 0) return {};
    // The next statement's first token bounds this one. If this statement starts at token 5 and
    // the next at token 9, e is 8 and the text stops where token 8 starts, leaving that token out.
    // Without a following statement block e is -1 and the text runs to the end of the script.
    const int nextFirst = next < code.size() ? BlockFirstToken(code, next, nullptr) : -1;
    const int e = nextFirst >= 0 ? nextFirst - 1 : -1;

    TStatementCache& cache = g_stmtCache;
    if (!cache.Valid || cache.Source != part->ScriptSource) {
        TTokenList tokens;
        // The caller's setting is kept and put back, so a call made while quiet mode is already on
        // does not switch it off.
        const bool quiet = QuietTokenize;
        QuietTokenize = true;
        Tokenize(part, "", tokens);
        QuietTokenize = quiet;
        // This must come before the positions are copied, so that token indexes refer to the list
        // as this call leaves it.
        SetIndexedNames(tokens);
        cache.Source = part->ScriptSource;
        cache.Text = ToUtf16(part->ScriptSource);
        cache.Positions.clear();
        for (const TToken& k : tokens) cache.Positions.push_back(k.Pos);
        cache.Valid = true;
    }
    const std::u16string& src = cache.Text;
    const int n = static_cast<int>(cache.Positions.size());
    // Turns a token index into a 0-based offset: stored position 1 becomes 0. An index outside the
    // list gives the end of the text, and offsets are clamped to the text, so substr below never
    // gets a start beyond its end.
    auto posOf = [&](int token) -> size_t {
        if (token < 0 || token >= n) return src.size();
        int p = cache.Positions[size_t(token)] - 1;
        return p < 0 ? 0 : std::min(size_t(p), src.size());
    };
    const size_t start = posOf(t);
    int line = 1;
    for (size_t i = 0; i < start; ++i)
        if (src[i] == u'\n') ++line;
    std::string head(1, '(');
    head += std::to_string(line);
    head += ") ";
    if (!withText) return head;

    size_t end = e >= 0 ? posOf(e) : src.size();
    // Both are unsigned; without this, end - start would wrap to a huge length.
    if (end < start) end = start;
    // Trimming comes before the cut at the first line feed, so that a leading line break cannot
    // leave an empty text. A CR left in front of the cut goes with the last Trim16.
    std::u16string text = Trim16(src.substr(start, end - start));
    size_t lf = text.find(u'\n');
    if (lf != std::u16string::npos) text.resize(lf);
    // Outside string constants the text ends before the first "{" or just after the first "}".
    bool quoted = false;
    // For example, "if(a){b=1;" is cut at index 5 to "if(a)", while "b=1} else" keeps the brace
    // and becomes "b=1}". A brace between double quotes is passed over.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'"') quoted = !quoted;
        else if (!quoted && c == u'{') {
            text.resize(i);
            break;
        } else if (!quoted && c == u'}') {
            text.resize(i + 1);
            break;
        }
    }
    return head + prefix + FromUtf16(Trim16(text));
}

// The event id decides what source points to. For 0 and 204 to 210 it is compared with the value
// cells of the part's variables, for 200 to 203 it is not used, and for the remaining ids it is
// the part whose property has that id as its code.
std::string TProgF::GetRunCauseText(TObj* part, const void* source, int eventId) {
    if (!part) return {};
    TValTable vt(part->ValTable);
    if (eventId == 0 || (eventId >= 204 && eventId <= 210)) {
        // Stays empty when the part has no variable entry for the source; the cause text is still
        // returned, without a name.
        std::string name;
        for (int n = 0; n < vt.RowCount(); n += 2) {
            // Code 0 marks a variable entry. Entries with another code have a part as holder, so
            // they are passed over before Cell() is asked for a value cell.
            if (!source || vt.Holder(n) != source || vt.Code(n) != 0) continue;
            const TValData* c = vt.Cell(n);
            std::string owner = c && c->Owner ? c->Owner->Name : std::string();
            name = NameFor(vt.RefKind(n), owner, vt.Name(n));
            break;
        }
        switch (eventId) {
        case 0: return " << 変数 " + name + " による実行";
        case 204:
        case 205: return " << 変数 " + name + " (ｺﾈｸﾀ)による実行";
        case 206: return " << 変数 " + name + " による遅延実行";
        case 207: return " << 変数 " + name + " (関数の引数)による実行";
        case 208: return " << 変数 " + name + " (関数の呼出)による実行";
        case 209: return " << If変数 " + name + " による実行";
        default: return " << 記録部品からの変数更新 " + name + " による実行";
        }
    }
    if (eventId == 200) return " << 関係式の更新による実行";
    if (eventId >= 201 && eventId <= 203) return " << 方程式による実行";
    // Two passes: the first wants an entry that matches both code and source, and the second, run
    // only if the first found nothing, accepts the code alone.
    std::string shown;
    for (int n = 0; n < vt.RowCount() && shown.empty(); n += 2) {
        if (vt.Code(n) != eventId || !source || vt.Holder(n) != source) continue;
        // The cast relies on the test above: eventId is not 0 here, so a matching entry is a
        // property entry and its holder is a part.
        const TObj* h = static_cast<const TObj*>(source);
        // Gives the same spellings as NameFor, but takes the relation from the part tree instead
        // of the entry's reference kind.
        if (h == part) shown = "@" + vt.Name(n);
        else if (h->Parent == part) shown = h->Name + "@" + vt.Name(n);
        else if (h == part->Parent) shown = "@@" + vt.Name(n);
        else shown = "@" + h->Name + "@" + vt.Name(n);
    }
    // Here the holder is unknown, so the name is shown in the form of an own property.
    for (int n = 0; n < vt.RowCount() && shown.empty(); n += 2)
        if (vt.Code(n) == eventId) shown = "@" + vt.Name(n);
    if (shown.empty()) return {};
    return " << ｼｽﾃﾑ変数 " + shown + " による実行";
}

// ---------------------------------------------------------------------------------------------
// Watch texts

std::string TProgF::FloatToText(double x) {
    // Adds a point when the number has none, so "3" becomes "3." and a double can be told from an
    // integer in the watch text.
    std::u16string t;
    ExecDoubleToText(x, t);
    std::string s = FromUtf16(t);
    if (s.find('.') == std::string::npos) s += ".";
    return s;
}

std::string TProgF::TokenText(const TTokenList& tokens, int index) {
    // Callers may pass an index before or behind the list; they get an empty text instead of a
    // quoted one.
    if (index < 0 || size_t(index) >= tokens.size()) return {};
    return " \"" + tokens[size_t(index)].Text + "\" ";
}

// Has two modes. With a code other than 0 it looks for an entry for that property of part; with
// code 0 it compares holders with the cell, and a null cell then matches nothing.
bool TProgF::RefersTo(TObj* part, int sysVarCode, TValData* cell, TObj* other) {
    if (!other) return false;
    TValTable vt(other->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (sysVarCode != 0) {
            if (vt.Code(n) == sysVarCode && vt.Holder(n) == part) return true;
        } else if (cell && vt.Holder(n) == cell) {
            return true;
        }
    }
    return false;
}

// Returns the name that the other part's own table uses for the property. Code 0 is refused
// because it marks variables, which have no property code to search by.
std::string TProgF::RefNameIn(TObj* part, int sysVarCode, TObj* other) {
    if (!other || sysVarCode == 0) return {};
    TValTable vt(other->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2)
        if (vt.Code(n) == sysVarCode && vt.Holder(n) == part) return vt.Name(n);
    return {};
}

// Searches the parent first, then the siblings, then the children, and the first name found wins.
// A part without a parent is looked up in its children only.
std::string TProgF::FindPropRefName(TObj* part, int sysVarCode) {
    if (!part) return {};
    std::string s;
    if (TObj* parent = part->Parent) {
        s = RefNameIn(part, sysVarCode, parent);
        if (!s.empty()) return s;
        for (TObj* sib : parent->Children) {
            if (sib == part) continue;
            s = RefNameIn(part, sysVarCode, sib);
            if (!s.empty()) return s;
        }
    }
    for (TObj* c : part->Children) {
        s = RefNameIn(part, sysVarCode, c);
        if (!s.empty()) return s;
    }
    return {};
}

// Lists who refers to the property or cell, each written as seen from part: parent "@@", sibling
// "@Name", child "Name". A use by the parent, sibling B and child C gives "@@,@B,C". A connector
// tied to the cell is added last.
std::string TProgF::GetUsersText(TObj* part, int sysVarCode, TValData* cell) {
    if (!part) return {};
    std::vector<std::string> items;
    if (part->Parent && RefersTo(part, sysVarCode, cell, part->Parent)) items.push_back("@@");
    if (part->Parent)
        for (TObj* sib : part->Parent->Children)
            if (sib != part && RefersTo(part, sysVarCode, cell, sib)) items.push_back("@" + sib->Name);
    for (TObj* c : part->Children)
        if (RefersTo(part, sysVarCode, cell, c)) items.push_back(c->Name);
    // -1 means no connector. Any other index without a connector behind it, out of range or an
    // empty slot, is reported as deleted.
    if (cell && cell->ConnectorIndex != -1) {
        const int k = cell->ConnectorIndex;
        std::string t = "(ｺﾈｸﾀ" + std::to_string(k);
        if (k >= 0 && size_t(k) < part->Connectors.size() && part->Connectors[size_t(k)]) {
            TConnector* conn = part->Connectors[size_t(k)];
            t += '(';
            // Coordinates are cut toward zero, so 12.9 is shown as 12.
            t += std::to_string(static_cast<long long>(std::trunc(conn->LocalX)));
            t += ',';
            t += std::to_string(static_cast<long long>(std::trunc(conn->LocalY)));
            t += ')';
            // The other connectors of the net (everything reachable through links).
            std::vector<TConnector*> net{conn};
            // The vector is both result and work queue: each connector's links are appended while
            // the loop advances. The find keeps rings of links from looping forever, and the size
            // test stops the expansion of very large nets. Access goes by index because push_back
            // may move the elements.
            for (size_t i = 0; i < net.size() && net.size() < 100000; ++i)
                if (net[i]->Links)
                    for (TConnector* l : *net[i]->Links)
                        if (l && std::find(net.begin(), net.end(), l) == net.end()) net.push_back(l);
            bool first = true;
            // Starts at 1 because element 0 is the part's own connector.
            for (size_t i = 1; i < net.size(); ++i) {
                TConnector* o = net[i];
                // Connectors not tied to a value are left out without touching first, so commas
                // stand only between names really written.
                if (!o->Owner || o->ValueIndex < 0) continue;
                TValTable ot(o->Owner->ValTable);
                if (!ot.ValidEntry(o->ValueIndex)) continue;
                if (!first) t += ",";
                first = false;
                t += "@" + o->Owner->Name + "@" + ot.Name(o->ValueIndex);
            }
        } else {
            t += "(削除済み)";
        }
        t += ")";
        items.push_back(t);
    }
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ",";
        s += items[i];
    }
    return s;
}

// The code in flags decides what holder is: a part when it is not 0, a value cell when it is 0.
// Flags and holder must come from the same entry, or the casts below read the wrong type.
std::string TProgF::GetValStr(const std::string& name, uint32_t flags, void* holder) {
    if (!holder) return name + " = ???";
    const int c = ValEntryFlags::Code(flags);
    const int rk = ValEntryFlags::RefKind(flags);
    if (c != 0) {
        TObj* h = static_cast<TObj*>(holder);
        // For a property the own-variable kind is shown like an own property, so its name gets the
        // "@" as well.
        std::string shown = NameFor(rk == rkOwnVar ? rkOwnProp : rk, h->Name, name);
        std::string users;
        if (rk == rkOwnProp || rk == rkOwnVar) users = GetUsersText(h, c, nullptr);
        int rows = 0, cols = 0;
        std::vector<std::string>* cells = nullptr;
        TKindTable* table = h->KindData ? h->KindData->AsTable() : nullptr;
        // For a table the name is replaced, prefix included, by its size: 2 rows and 3 columns are
        // shown as "D[2][3]".
        if (c == 14 && table) {
            cells = table->GetCells(rows, cols);
            shown = "D[" + std::to_string(rows) + "][" + std::to_string(cols) + "]";
        }
        std::string s = shown + (users.empty() ? " = " : " <" + users + "> = ");
        auto pageName = [&] {
            int p = h->PageIndex;
            return p >= 0 && size_t(p) < h->Pages.size() ? h->Pages[size_t(p)].Name : std::string();
        };
        switch (c) {
        case 1: s += FloatToText(h->PagePos); break;
        case 2: s += FloatToText(h->PosX); break;
        case 3: s += FloatToText(h->PosY); break;
        case 4: s += std::to_string(h->DrawRate); break;
        case 5: s += FloatToText(h->Angle); break;
        case 6: s += FloatToText(h->MagX); break;
        case 8: s += FloatToText(h->MagY); break;
        case 7: s += std::to_string(h->Width); break;
        case 9: s += std::to_string(h->Height); break;
        case 10: s += Quoted(h->Text); break;
        case 11: s += std::to_string(h->Pages.size()); break;
        case 12: s += "?"; break;
        case 13: s += std::to_string(TObj::GetNameNumber(h)); break;
        case 14:
            if (cells) {
                // Takes the smaller of the stored cells and rows times columns. Negative counts
                // become 0, and the product is formed in size_t so that it does not overflow int.
                size_t n = std::min(cells->size(), size_t(std::max(rows, 0)) * size_t(std::max(cols, 0)));
                for (size_t k = 0; k < n; ++k) {
                    if (k) s += " ,";
                    s += Quoted((*cells)[k]);
                    if (CharCount(s) > size_t(kWatchTextLimit)) {
                        s += ",,,";
                        // Leaves only the loop over the cells; the closing label is still added to
                        // a cut list.
                        break;
                    }
                }
            } else if (TKindControl* control = h->KindData ? h->KindData->AsControl() : nullptr) {
                s += std::to_string(control->GetControlValue());
            } else {
                s += "0";
            }
            break;
        case 15: s += Quoted(pageName()); break;
        default: s += "..."; break;
        }
        // Codes below 30 and code 43 are labelled as system variables, the others as part
        // functions.
        s += c < 30 || c == 43 ? " (ｼｽﾃﾑ変数)" : " (部品関数)";
        return s;
    }
    TValData* cell = static_cast<TValData*>(holder);
    TObj* owner = cell->Owner;
    std::string s = NameFor(rk, owner ? owner->Name : std::string(), name);
    std::string users;
    // Users are gathered only for the part's own variable. Code 0 makes RefersTo match by cell.
    if (rk == rkOwnVar && owner) users = GetUsersText(owner, 0, cell);
    // At most four dimensions are written; a cell with sizes 3 and 4 is shown as "x[3][4]".
    for (int j = 0; j < cell->DimCount && j < 4; ++j) {
        s += '[';
        s += std::to_string(cell->Dims[j]);
        s += ']';
    }
    if (!users.empty()) s += " <" + users + ">";
    s += " = ";
    // While a commit is pending, the values are listed again with the written ones in place: 1
    // about to become 2 gives "x = 1 (2)". A cut first list suppresses the second, and a cut
    // second list ends with ",,," and no closing bracket.
    if (AppendValues(s, cell, false) && cell->CommitPending) {
        s += " (";
        if (AppendValues(s, cell, true)) s += ")";
    }
    return s;
}
