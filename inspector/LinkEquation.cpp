// The link-equation and connector dialog's model: equations that tie a dragged variable to a
// variable of the parent, a shown sibling or a child, and the editing of a part's connectors.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inspector/AddValLinkEqu.h"
#include "model/Connector.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "script/Prog.h"

namespace {


// Only ASCII letters change; the bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through untouched.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The entries a part offers as targets: its own variables and the properties of other parts it
// refers to.
std::vector<std::string> ListedEntries(TObj* p) {
    std::vector<std::string> out;
    if (!p || p->ValTable.empty()) return out;
    TValTable table(p->ValTable);
    // Entries are read at even indexes only, 0, 2, 4 and so on. One that is not an own variable
    // counts only if it has a non-zero code and refers to a part other than p.
    for (int n = 0; n < table.RowCount(); n += 2) {
        if (table.IsOwnVariable(n)) out.push_back(table.Name(n));
        else if (table.Code(n) != 0 && table.Obj(n) && table.Obj(n) != p) out.push_back(table.Name(n));
    }
    return out;
}

// The parts on a part's current page, in page order.
std::vector<TObj*> ShownChildren(TObj* p) {
    std::vector<TObj*> out;
    if (TPageEntryList* entries = p ? TObj::PageList(p, p->PageIndex) : nullptr)
        for (const auto& e : *entries)
            if (e && e->Child) out.push_back(e->Child);
    return out;
}

// ValNameListBoxClick recognises the row for a new parent variable by this ending, so the row must
// be built with this same constant.
const char* const kNewVarTag = "  (親部品に新規作成)";

} // namespace

// Gives -1 for an empty reference, a null part or a part without a table, so callers need only
// test the sign.
int TAddValLinkEquF::FindValTableEntry(TObj* part, const std::string& ref) {
    if (ref.empty() || !part || part->ValTable.empty()) return -1;
    return ProgF().FindValEntry(part, ref);
}

void TAddValLinkEquF::FormShow() {
    ResultText.clear();
    const std::string v = VarText.empty() ? " 変数なし" : " 変数:" + VarText;
    const std::string name = Target ? Target->Name : std::string();
    if (!EquEnabled) Caption = "ｺﾈｸﾀ編集 - " + name + " " + v;
    else Caption = "ｺﾈｸﾀ編集・式の追加 - " + name + (Assigned ? " =" : " ") + v;
    VarDisplay.clear();
    // VarIndex ends up as a table index only for an own variable of the target. For any other
    // entry it goes back to -1 while VarText stays filled, and ApplyConnectorEdit takes that pair
    // as the sign that a proxy variable is needed.
    VarIndex = -1;
    if (!VarText.empty() && Target && !Target->ValTable.empty()) {
        VarIndex = FindValTableEntry(Target, VarText);
        if (VarIndex >= 0) {
            VarDisplay = VarText;
            TValTable table(Target->ValTable);
            if (table.RefKind(VarIndex) != rkOwnVar) {
                VarDisplay = VarText + " (" + table.Name(VarIndex) + ")";
                VarIndex = -1;
            }
        }
    }
    // Without a variable there is no equation to build, so the type falls back to connector
    // editing. This has to come before FillTargetList, which chooses its rows by the type.
    if (!EquEnabled) EquType = 0;
    FillTargetList();
}

// Rebuilds the rows, picks a default selection and derives its text. In connector mode the
// position of a row is its meaning: 0 to 4 add a connector, 5+2k deletes connector k, 6+2k assigns
// the variable to it, and a last row deletes them all. ApplyConnectorEdit decodes the same layout,
// so these rows must be neither sorted nor reordered without changing it too.
void TAddValLinkEquF::FillTargetList() {
    Rows.clear();
    Selected = -1;
    if (!Target) return;
    if (EquType == 0) {
        TargetListLabel = "ｺﾈｸﾀの編集 (作成、削除、ｺﾈｸﾀに割当てる変数の変更）";
        const std::string w = VarDisplay.empty() ? " 変数なし" : " 変数:" + VarDisplay;
        if (Target->Parent) {
            for (const char* side : {"左側", "右側", "上側", "下側", "中央"})
                Rows.push_back(std::string(side) + "にｺﾈｸﾀを追加" + w);
        } else {
            Rows.push_back("白板(最上位部品)へのｺﾈｸﾀの追加は出来ません");
        }
        TValTable table(Target->ValTable);
        for (size_t k = 0; k < Target->Connectors.size(); ++k) {
            const TConnector* c = Target->Connectors[k];
            // The sign of y is turned for display, so LocalY -5 shows as Y=5. Zero is handled
            // apart because negating it would print "-0".
            const double x = c->LocalX, y = c->LocalY == 0 ? 0.0 : -c->LocalY;
            char head[96];
            // Both coordinates share one format: 10 and 5 print without decimals, but 2.5 and 5
            // print as 2.5 and 5.0.
            const bool whole = x == std::floor(x) && y == std::floor(y);
            std::snprintf(head, sizeof head, whole ? "ｺﾈｸﾀ%d (X=%.0f,Y=%.0f) " : "ｺﾈｸﾀ%d (X=%.1f,Y=%.1f) ", int(k),
                          x, y);
            const int bound = c->ValueIndex;
            const std::string boundName =
                bound >= 0 && table.ValidEntry(bound) ? table.Name(bound) : std::string("なし");
            Rows.push_back(std::string(head) + "削除 (変数割当:" + boundName + ")");
            Rows.push_back(std::string(head) +
                           (VarDisplay.empty() ? std::string("に変数なしを割当") : "に変数:" + VarDisplay + "を割当"));
        }
        if (!Target->Connectors.empty()) Rows.push_back(Target->Name + " の全てのｺﾈｸﾀを削除");
        Selected = 0;
        ValNameListBoxClick();
        return;
    }
    TargetListLabel = "対象 (親部品と表示中の兄弟部品と子部品の通常変数を選択）";
    std::string lastParentRow;
    if (TObj* parent = Target->Parent) {
        std::string own = VarText;
        // Drops up to two "@" prefixes to get the bare name: "@@a", "@s@a" and "p@a" all become
        // "a".
        for (int i = 0; i < 2; ++i) {
            const size_t at = own.find('@');
            if (at != std::string::npos) own.erase(0, at + 1);
        }
        bool found = false;
        for (const std::string& e : ListedEntries(parent)) {
            Rows.push_back(" " + e + "  (親部品の変数)");
            lastParentRow = Rows.back();
            found = found || e == own;
        }
        // A new variable is offered only when the parent lists none of that name; its row then
        // becomes the preferred selection.
        if (!found && !own.empty()) {
            Rows.push_back(" " + own + kNewVarTag);
            lastParentRow = Rows.back();
        }
        for (TObj* s : ShownChildren(parent)) {
            if (s == Target || s->ValTable.empty()) continue;
            for (const std::string& e : ListedEntries(s)) Rows.push_back("@" + s->Name + "@" + e + "  (兄弟部品の変数)");
        }
    }
    for (TObj* c : ShownChildren(Target))
        for (const std::string& e : ListedEntries(c)) Rows.push_back(c->Name + "@" + e + "  (子部品の変数)");
    // Sorting ignores ASCII case. Parent rows begin with a space and so come ahead of sibling
    // rows, which begin with "@". Because positions change here, the preferred row is found again
    // by its text below.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    if (Rows.empty()) Rows.push_back("(接続可能な変数が見つかりません。)");
    Selected = 0;
    if (!lastParentRow.empty()) {
        const auto it = std::find(Rows.begin(), Rows.end(), lastParentRow);
        if (it != Rows.end()) Selected = int(it - Rows.begin());
    }
    ValNameListBoxClick();
}

// Turns the selected row into the text of the edit line. With VarText "x", the parent row " a
// (...)" is cut at the parenthesis, and its leading space makes the target "@@a": type 1 gives
// "x=@@a;", type 2 "@@a=x;" and type 3 both. A sibling row already starts with "@s@" and is only
// trimmed.
void TAddValLinkEquF::ValNameListBoxClick() {
    NewVarText.clear();
    EquText.clear();
    if (Selected < 0 || Selected >= int(Rows.size())) return;
    const std::string& row = Rows[size_t(Selected)];
    if (EquType == 0) {
        EquText = row;
        return;
    }
    if (row.size() <= 2) return;
    std::string rest = row;
    const size_t paren = rest.find('(');
    if (paren != std::string::npos) rest.erase(paren);
    if (row.size() >= std::char_traits<char>::length(kNewVarTag) &&
        row.compare(row.size() - std::char_traits<char>::length(kNewVarTag), std::string::npos, kNewVarTag) == 0)
        NewVarText = TrimScriptText(rest);
    // The row saying that no variable was found begins with a parenthesis, so nothing is left of
    // it and no equation results.
    if (TrimScriptText(rest).empty()) return;
    const std::string t = rest[0] == ' ' ? "@@" + TrimScriptText(rest) : TrimScriptText(rest);
    const std::string& x = VarText;
    if (EquType == 1) EquText = x + "=" + t + "; /// 入力式";
    else if (EquType == 2) EquText = t + "=" + x + "; /// 出力式";
    else EquText = t + "=" + x + ";" + x + "=" + t + "; /// 入出力式";
}

// An equation is only handed back through ResultText for the caller to add. A connector edit is
// carried out on the part at once, so the result is emptied and the caller has nothing to add.
void TAddValLinkEquF::OKBtnClick() {
    ResultText = EquText;
    if (EquType == 0) {
        ResultText.clear();
        ApplyConnectorEdit();
    }
}

void TAddValLinkEquF::ApplyConnectorEdit() {
    TObj* t = Target;
    if (!t || Selected < 0 || Selected >= int(Rows.size())) return;
    int r = Selected;
    // A top-level part has one notice row in place of the five adding rows. Moving the index by 4
    // lines up the rest: row 1 becomes 5, deleting connector 0, and row 2 becomes 6, assigning to
    // it.
    if (!t->Parent) {
        if (r == 0) return;
        r += 4;
    }
    const int n = int(t->Connectors.size());
    const bool add = r <= 4;
    const bool del = r >= 5 && (r - 5) % 2 == 0;
    // A variable that is no own variable (a property, another part's variable) gets an own
    // proxy variable that follows it both ways, and the connector carries the proxy.
    if (!del && VarIndex == -1 && !VarText.empty()) {
        // The proxy takes the entry's name m. If m does not resolve in the part yet, a line
        // "m=V;V=m;" (V being VarText) is appended to its script and the part rebuilt, and only
        // then can the index be looked up. If m resolves already, its index is used and the script
        // stays as it is. If either lookup fails, VarIndex remains -1.
        const int b = FindValTableEntry(t, VarText);
        if (b >= 0) {
            const std::string m = TValTable(t->ValTable).Name(b);
            if (!m.empty() && FindValTableEntry(t, m) < 0) {
                t->ScriptSource = TrimScriptText(t->ScriptSource) + "\r\n" + m + "=" + VarText + ";" + VarText + "=" + m +
                                  "; /// ｺﾈｸﾀ変数 " + m + " \r\n";
                ProgF().BuildObj(t, true);
            }
            const int own = FindValTableEntry(t, m);
            if (own >= 0) VarIndex = own;
        }
    }
    TConnector* chosen = nullptr;
    if (del) {
        // Row 5+2k gives k. With n connectors the last row is 5+2n, which gives n and is passed as
        // -1 for all of them.
        const int k = (r - 4) / 2;
        TObj::DeleteConnectors(t, k < n ? k : -1);
        return;
    }
    if (!add) {
        const int k = (r - 5) / 2;
        if (k >= n) return;
        chosen = t->Connectors[size_t(k)];
    } else {
        const double W = t->Width, H = t->Height;
        std::vector<TConnector*> side;
        if (r != 4)
            for (TConnector* c : t->Connectors) {
                // A connector at the exact centre would satisfy all four side tests below, so it
                // is left out.
                if (c->LocalX == 0 && c->LocalY == 0) continue;
                // Scaling by the part's size makes its diagonals the borders between the sides.
                // With W=100 and H=50, a connector at (-50, 10) gives nx=-0.25 and ny=0.1 and
                // belongs to the left. One exactly on a diagonal counts for both adjoining sides.
                const double nx = W != 0 ? c->LocalX / (2 * W) : 0, ny = H != 0 ? c->LocalY / (2 * H) : 0;
                const bool on = r == 0 ? nx <= -std::fabs(ny)
                              : r == 1 ? nx >= std::fabs(ny)
                              : r == 2 ? ny <= -std::fabs(nx)
                                       : ny >= std::fabs(nx);
                if (on) side.push_back(c);
            }
        chosen = new TConnector();
        chosen->Owner = t;
        chosen->Radius = 5;
        chosen->Mode = 0;
        t->Connectors.push_back(chosen);
        chosen->UpdatePos();
        // The new connector joins last and gets the highest position along its side.
        side.push_back(chosen);
        const double count = double(side.size());
        // Spaces out all connectors of the side, so existing ones move as well. Two on the left of
        // a part with H=60 get f=0.25 and 0.75, hence LocalY -15 and 15. A centre connector (r is
        // 4) skips this and moves no other.
        for (size_t i = 0; r != 4 && i < side.size(); ++i) {
            const double f = (double(i) + 0.5) / count;
            TConnector* c = side[i];
            if (r <= 1) {
                c->LocalX = r == 0 ? -W / 2 : W / 2;
                c->LocalY = H * f - H / 2;
            } else {
                c->LocalY = r == 2 ? -H / 2 : H / 2;
                c->LocalX = W * f - W / 2;
            }
            c->UpdatePos();
        }
    }
    // Reached for adding and assigning only. An index of -1 leaves the connector without a
    // variable. The links are redone after this, when positions and binding are final.
    chosen->BindValue(VarIndex);
    TObj::UnlinkConnectors(t);
    TObj::UpdateLinks(t);
    TObj::SetModified(t, uint8_t(t->ChangeFlags | 0x73));
}
