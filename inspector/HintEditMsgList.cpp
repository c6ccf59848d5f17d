// The message and variable list of the part information window (THintEditF): rows, watch signs,
// and the jumps from a row to its place in the script.
#include <QDateTime>
#include <QCursor>
#include <QDrag>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include "inspector/DraggedVar.h"
#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "inspector/WatchList.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "platform/InstanceChannel.h"
#include "script/Prog.h"
#include "shell/AppGlobals.h"
#include "shell/DropTarget.h"
#include "shell/InstanceTransfer.h"
#include "shell/MainForRun.h"

namespace {

// A row's tag keeps its ValTable index, or kPropertyRow plus a property code, in the low 16 bits;
// the three flags lie above them. Handlers mask with 0xFFFF to get the index back, so an index
// must stay below kPropertyRow.
constexpr int kRowTagListed = 0x10000;
constexpr int kRowTagWatched = 0x20000;
constexpr int kRowTagAssigned = 0x40000;
constexpr int kPropertyRow = 0xFF00;
// Codes from here on (commands, @error) never show the watch sign.
constexpr int kFirstUnwatchedCode = 31;
// Also sizes the listed array in RefreshMsgList. Codes must fit in the low byte of a property
// row's tag, because ToggleWatchOfSelectedRow takes them out with 0xFF.
constexpr int kLastListedCode = 42;

struct TRow {
    std::string Text;
    int Tag = 0;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// A row's text without its signs: a first "?" and a second "=" become blanks.
std::string WithoutSigns(std::string text, bool* assigned = nullptr) {
    if (!text.empty() && text[0] == '?') text[0] = ' ';
    if (text.size() > 1 && text[1] == '=') {
        text[1] = ' ';
        if (assigned) *assigned = true;
    }
    return text;
}

// The name a row's text is about: cut at the first "=", "[" and "<", trimmed.
std::string RowName(std::string text) {
    for (char stop : {'=', '[', '<'})
        if (const size_t at = text.find(stop); at != std::string::npos) text.resize(at);
    return Trimmed(text);
}

// The part a go-to token names seen from part: "@@" the parent, "@" + n the sibling n, else the
// child of that name.
TObj* RelativePart(TObj* part, const std::string& token) {
    // "@@" has to be tested first, since it also begins with "@". For a part without a parent this
    // returns null, and callers must expect that.
    if (token == "@@") return part->Parent;
    if (token.rfind('@', 0) == 0) return part->Parent ? TObj::FindChild(part->Parent, token.substr(1)) : nullptr;
    return TObj::FindChild(part, token);
}

// Whether the holder of ValTable entry n of part is watched.
bool EntryWatched(TValTable& table, int n) {
    const int code = table.Code(n);
    void* holder = table.Holder(n);
    if (code) return code < kFirstUnwatchedCode && WatchList().IsWatchedProperty(static_cast<TObj*>(holder), code);
    auto* cell = static_cast<TValData*>(holder);
    return cell && WatchList().IsWatchedVariable(cell->Owner, table.Name(n));
}

} // namespace

// Both texts begin with "-", which is what makes RefreshMsgList draw the row green. The time
// appears only when there are errors.
std::string THintEditF::MsgHeadRow(size_t errors, const std::string& time) {
    if (errors == 0) return "--文法エラーはありません -- (Ctrl+Enterで構築と実行)";
    return "--エラーが " + std::to_string(errors) + " あります " + time + "-- (Ctrl+Enterで構築と実行)";
}

// Collects the complete row list first and then writes the differences into the widget. The order
// is a contract with the other methods: the header is row 0, messages are rows 1 to MsgCount, then
// come variables and properties, and the "if" conditions stand last.
void THintEditF::RefreshMsgList() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    setWindowTitle(Q("部品情報 - " + TObj::GetRelPathName(part)));
    // Messages are kept at the root for the whole tree; a part without a Root is taken as the root
    // itself.
    TObj* root = part->Root ? part->Root : part;
    std::vector<TRow> rows;
    const auto& msgs = root->MsgList;
    // The time the messages last changed stands for the time of the last build.
    std::string seen;
    for (const TMsgItem& m : msgs) seen += m.Text + "\n";
    // The empty check gives the first refresh a time even when there are no messages. Padding to 8
    // characters keeps the header's length steady: "9:05:07" gets one leading blank.
    if (seen != LastMsgsSeen || BuildTimeText.empty()) {
        LastMsgsSeen = seen;
        BuildTimeText = QTime::currentTime().toString("h:mm:ss").rightJustified(8, ' ').toStdString();
    }
    rows.push_back({MsgHeadRow(msgs.size(), BuildTimeText), 0});
    for (const TMsgItem& m : msgs) rows.push_back({m.Text, 0});
    // Because the header is row 0, this is also the index of the last message row. With 3
    // messages, rows 1 to 3 are messages and variables start at row 4, hence the tests "row <=
    // MsgCount" elsewhere.
    MsgCount = int(msgs.size());

    // Variables and the properties others refer to, sorted by their texts.
    struct TVar {
        std::string Text;
        int Tag;
        bool Watched, Assigned;
    };
    std::vector<TVar> vars;
    TValTable table(part->ValTable);
    // Remembers which property codes the table already supplied, so that the second loop does not
    // list them twice.
    bool listed[kLastListedCode + 1] = {};
    for (int n = 0; table.ValidEntry(n); n += 2) {
        const uint32_t flags = table.Flags(n);
        const int code = table.Code(n);
        if (code > 0 && code <= kLastListedCode) listed[code] = true;
        const bool watched = EntryWatched(table, n);
        const bool assigned = flags & ValEntryFlags::Assigned;
        // For n = 6 on a watched, unassigned entry the tag is 0x10000 + 6 + 0x20000 = 0x30006, and
        // masking with 0xFFFF returns 6.
        int tag = n + kRowTagListed;
        if (watched) tag += kRowTagWatched;
        if (assigned) tag += kRowTagAssigned;
        vars.push_back({ProgF().GetValStr(table.Name(n), flags, table.Holder(n)), tag, watched, assigned});
    }
    // Adds properties that have no table entry but for which FindPropRefName returns a name. They
    // have no index, so their tag carries the code instead: code 14 gives 0x1FF0E.
    for (int code = 1; code <= kLastListedCode; ++code) {
        if (listed[code]) continue;
        const std::string name = ProgF().FindPropRefName(part, code);
        if (name.empty()) continue;
        const bool watched = code < kFirstUnwatchedCode && WatchList().IsWatchedProperty(part, code);
        int tag = kPropertyRow + code + kRowTagListed + (watched ? kRowTagWatched : 0);
        // The code is handed over in the flags argument from bit 8 up, so code 14 becomes 0x0E00.
        vars.push_back({ProgF().GetValStr(name, uint32_t(code) << 8, part), tag, watched, false});
    }
    // Texts that differ only in case compare as equal; the stable sort leaves them in the order
    // they were collected, so they do not swap places between refreshes.
    std::stable_sort(vars.begin(), vars.end(), [](const TVar& a, const TVar& b) {
        return QString::compare(Q(a.Text), Q(b.Text), Qt::CaseInsensitive) < 0;
    });
    for (const TVar& v : vars)
        if (v.Text.empty() || v.Text[0] != '(')
            rows.push_back({std::string(v.Watched ? "?" : " ") + (v.Assigned ? "=" : " ") + v.Text, v.Tag});
    // "if" takes the place of the two sign characters, so the text proper starts at index 2 in
    // these rows too. JumpToSelectedRow recognises them by the "(" at that index.
    for (const TVar& v : vars)
        if (!v.Text.empty() && v.Text[0] == '(') rows.push_back({"if" + v.Text, v.Tag});

    // Rows that did not change are not written again.
    TBusy busy(*this);
    // The list scrolls sideways over its widest row and 10 px more.
    QFont bold = MsgListBox->font();
    // Watched rows are drawn bold and need more room, so rows starting with "?" are measured with
    // the bold font.
    bold.setBold(true);
    const QFontMetrics plainMetrics(MsgListBox->font()), boldMetrics(bold);
    int widest = 0;
    for (const TRow& r : rows)
        widest = std::max(widest, (r.Text.rfind('?', 0) == 0 ? boldMetrics : plainMetrics).horizontalAdvance(Q(r.Text)));
    const int scrollWidth = widest > 0 ? widest + 10 : 0;
    const bool widthChanged = scrollWidth != MsgScrollWidth;
    MsgScrollWidth = scrollWidth;
    const QSize rowSize(scrollWidth, plainMetrics.height() + 2);
    // With an unchanged row count the items are reused in place, which keeps the selection and the
    // scroll position. Otherwise the list is cleared at the first row and filled again; the header
    // guarantees that there is a first row.
    const bool sameCount = MsgListBox->count() == int(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QListWidgetItem* item = sameCount ? MsgListBox->item(int(i)) : nullptr;
        if (!item) {
            if (i == 0 && !sameCount) MsgListBox->clear();
            item = new QListWidgetItem(MsgListBox);
        }
        const QString text = Q(rows[i].Text);
        if (widthChanged || item->sizeHint() != rowSize) item->setSizeHint(rowSize);
        // Colour and weight below depend on nothing but the text's first character, so an equal
        // text and tag leave nothing to redraw.
        if (item->text() == text && item->data(Qt::UserRole).toInt() == rows[i].Tag) continue;
        item->setText(text);
        item->setData(Qt::UserRole, rows[i].Tag);
        // Errors and warnings red, the header green, watched rows bold.
        const char first = rows[i].Text.empty() ? ' ' : rows[i].Text[0];
        item->setForeground(first == '*' ? QColor(Qt::red) : first == '-' ? QColor(0, 128, 0) : QColor(Qt::black));
        QFont f = MsgListBox->font();
        f.setBold(first == '?');
        item->setFont(f);
    }
}

void THintEditF::ToggleWatchOfSelectedRow() {
    TObj* part = GetObj();
    const int row = MsgListBox->currentRow();
    // Also covers "nothing selected", where the row is -1.
    if (!part || row <= MsgCount) return;
    const int tag = MsgListBox->item(row)->data(Qt::UserRole).toInt() & 0xFFFF;
    TValTable table(part->ValTable);
    // A property row without a table entry belongs to the shown part itself. For table rows the
    // owner comes from the entry's holder, which can be another part.
    if (tag >= kPropertyRow) {
        WatchList().ToggleProperty(part, tag & 0xFF);
    } else if (table.ValidEntry(tag)) {
        const int code = table.Code(tag);
        void* holder = table.Holder(tag);
        if (code && holder) WatchList().ToggleProperty(static_cast<TObj*>(holder), code);
        else if (!code && holder) WatchList().ToggleVariable(static_cast<TValData*>(holder)->Owner, table.Name(tag));
    }
    // Refreshing at once shows the new "?" sign and weight.
    RefreshMsgList();
}

// The kind of row decides how the place is found: a message carries it in its text, a condition is
// located by its number, a variable by searching for its name. The place is then selected in the
// editor, unless the message belongs to another part; in that case the window moves there first.
void THintEditF::JumpToSelectedRow() {
    TObj* part = GetObj();
    if (!part) return;
    // Without a selection the header is taken, and a jump from the header just drops the editor's
    // selection.
    if (MsgListBox->currentRow() < 0 && MsgListBox->count() > 0) MsgListBox->setCurrentRow(0);
    const int row = MsgListBox->currentRow();
    LastJumpRow = row;
    if (row <= 0) {
        QTextCursor c = EquMemo->textCursor();
        c.clearSelection();
        EquMemo->setTextCursor(c);
        return;
    }
    const std::string text = MsgListBox->item(row)->text().toStdString();
    const std::string editor = EquMemo->toPlainText().toStdString();
    // If no place is found these values stand, and the caret goes to the start of the script.
    int line = 1, column = 1, length = 0;
    bool tokenLength = false;
    TObj* target = part;
    if (row <= MsgCount) {
        TObj* root = part->Root ? part->Root : part;
        // Row 1 is message 0 because of the header. The list is read afresh and may be shorter
        // than the rows shown, hence the size check.
        if (size_t(row - 1) < root->MsgList.size()) target = root->MsgList[size_t(row - 1)].Obj;
        const size_t open = text.find('(');
        if (open != std::string::npos) line = std::atoi(text.c_str() + open + 1);
        const size_t comma = text.find(',', open == std::string::npos ? 0 : open);
        if (comma != std::string::npos) column = std::atoi(text.c_str() + comma + 1);
        // A message gives a position but no length, so the length is taken later from the token
        // found there.
        tokenLength = true;
    } else if (text.size() > 2 && text[2] == '(') {
        // n counts the condition rows above the selected one, so the third has n = 2. Counting
        // starts behind the messages.
        int n = 0;
        for (int r = MsgCount + 1; r < row; ++r)
            if (MsgListBox->item(r)->text().startsWith("if(")) ++n;
        const int place = ProgF().LocateIfCond(part, n, length);
        if (place > 0) line = place >> 16, column = place & 0xFFFF;
    } else if (const size_t eq = text.find('=', 2); eq != std::string::npos) {
        // The name stands between the two signs and the first "=" after them.
        const std::string name = RowName(text.substr(2));
        const QTextCursor c = EquMemo->textCursor();
        // The search starts at the end of the current selection. A jump leaves the found name
        // selected, so jumping again from the same row moves on to a later reference.
        const int start = SourcePosFromEditor(editor, c.selectionEnd());
        const int place = ProgF().FindNextNameRef(part, start, name, length);
        if (place > 0) line = place >> 16, column = place & 0xFFFF;
        else length = 0;
    }
    if (!target) return;
    if (target != part) {
        // The window follows the focus to the part; its refresh selects the same message row
        // there and jumps again.
        PendingRow = "0" + std::to_string(row);
        if (TFindObjF* find = CreateFindObjF()) find->RevealObj(target);
        // A refresh during RevealObj may already have used PendingRow, which is then empty, and
        // the jump is not made twice. Clearing it afterwards keeps a leftover from acting on a
        // later refresh.
        if (GetObj() == target && !PendingRow.empty()) ApplyPendingRow();
        PendingRow.clear();
        return;
    }
    const int pos = EditorPosFromPlace(editor, line, column);
    if (tokenLength) length = ProgF().GetTokenLength(part, SourcePosFromEditor(editor, pos) + 1);
    QTextCursor c = EquMemo->textCursor();
    c.setPosition(pos);
    // QTextCursor refuses a position beyond the text, so the end is clamped: position 10 with
    // length 4 in a text of 12 characters selects up to 12. A negative length counts as 0.
    c.setPosition(std::min(pos + std::max(length, 0), int(EquMemo->toPlainText().size())), QTextCursor::KeepAnchor);
    EquMemo->setTextCursor(c);
    SimMain().SetFocusObj(part);
}

void THintEditF::ApplyPendingRow() {
    const std::string pending = PendingRow;
    // Cleared before the jump, because JumpToSelectedRow may set PendingRow itself for another
    // part.
    PendingRow.clear();
    if (pending.empty()) return;
    int select = -1;
    if (pending[0] == '0') {
        select = std::atoi(pending.c_str() + 1);
    } else {
        // A name is compared with the start of each text behind its two sign characters, and the
        // first match is taken.
        for (int r = MsgCount; r < MsgListBox->count(); ++r)
            if (MsgListBox->item(r)->text().toStdString().substr(2).rfind(pending, 0) == 0) {
                select = r;
                break;
            }
    }
    // If nothing matches, the selection is removed; JumpToSelectedRow then falls back to the
    // header and clears the editor's selection.
    if (select >= 0 && select < MsgListBox->count()) MsgListBox->setCurrentRow(select);
    else MsgListBox->setCurrentRow(-1);
    JumpToSelectedRow();
}

// Splits the row up to its "=" into names and makes one menu caption of each, keeping the bracket
// kind for PopupMItemClick. "  x(@2,B)<A>=5" gives captions for (@2), (B) and <A>; the x before
// the bracket is dropped. "  x=5" gives one for x alone.
std::vector<std::string> GoToMenuItems(const std::string& rowText) {
    std::vector<std::string> items;
    if (rowText.size() < 2) return items;
    const std::string text = Trimmed(rowText.substr(2));
    char opener = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '<') {
            opener = c;
            start = i + 1;
            continue;
        }
        if (c != ')' && c != ',' && c != '=' && c != '>') continue;
        const std::string token = Trimmed(text.substr(start, i - start));
        start = i + 1;
        // Empty tokens and those starting with "-" or a digit are values, not names to go to.
        if (!token.empty() && token[0] != '-' && !(token[0] >= '0' && token[0] <= '9')) {
            if (opener == '(') items.push_back("(" + token + ") へ移動");
            else if (opener == '<') items.push_back("<" + token + "> へ移動");
            else items.push_back(token + " へ移動");
        }
        if (c == '=') break;
    }
    return items;
}

void THintEditF::ShowGoToMenu() {
    TObj* part = GetObj();
    const int row = MsgListBox->currentRow();
    if (!part || row <= MsgCount) return;
    const std::string rowText = MsgListBox->item(row)->text().toStdString();
    if (rowText.rfind("if", 0) == 0) return;
    // The menu's items that name referring parts find the variable's owner here.
    PickUpVariable();
    const std::string text = Trimmed(rowText.substr(2));
    // Kept for the "<...>" items, whose caption names the referring part but not the variable.
    GoToBaseName = text.substr(0, text.find(' '));
    const std::vector<std::string> items = GoToMenuItems(rowText);
    if (items.empty()) return;
    if (!MsgPopupMenu) {
        MsgPopupMenu = new QMenu(this);
        MsgPopupMenu->setObjectName("MsgPopupMenu");
    }
    // The menu object is reused; clearing it deletes the old actions together with their
    // connections.
    MsgPopupMenu->clear();
    for (size_t i = 0; i < items.size(); ++i) {
        QAction* a = MsgPopupMenu->addAction(Q(items[i]));
        a->setData(int(i));
        const std::string caption = items[i];
        connect(a, &QAction::triggered, this, [this, caption] { PopupMItemClick(caption); });
    }
    ExecPopup(MsgPopupMenu, QCursor::pos() - QPoint(8, 8));
}

// Turns a caption into a part to show and the name to select there. The name is passed on in
// PendingRow, which either the refresh after the focus change or the call at the end uses.
void THintEditF::PopupMItemClick(const std::string& caption) {
    TObj* shown = GetObj();
    if (!shown) return;
    char opener = 0;
    size_t start = 0;
    if (!caption.empty() && (caption[0] == '(' || caption[0] == '<')) {
        opener = caption[0];
        start = 1;
    }
    // The token ends at the first blank or bracket, so "(@2) へ移動" yields "@2" and drops the
    // caption's wording.
    const size_t end = caption.find_first_of(" )>(<", start);
    const std::string token = Trimmed(caption.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (token.empty()) return;
    TObj* target = nullptr;
    TObj* owner = nullptr;
    std::string name;
    if (opener == '<') {
        // A part that refers to the row's variable: it writes the variable under its own name.
        target = RelativePart(shown, token);
        name = GoToBaseName;
        owner = DraggedVar().Owner;
    } else {
        // The forms are told apart by their "@": "@@x" is x in the parent, "@2@x" is x in sibling
        // 2, "@D" a property of the shown part, "B@x" is x in child B, and plain "x" is in the
        // shown part.
        const size_t at = token.find('@', token.rfind("@@", 0) == 0 ? 2 : 1);
        if (token.rfind("@@", 0) == 0) {
            target = shown->Parent;
            name = token.substr(2);
        } else if (token[0] == '@' && at != std::string::npos) {
            target = shown->Parent ? TObj::FindChild(shown->Parent, token.substr(1, at - 1)) : nullptr;
            name = token.substr(at + 1);
        } else if (token[0] == '@') {
            target = shown;
            name = token;
        } else if (const size_t child = token.find('@'); child != std::string::npos) {
            target = TObj::FindChild(shown, token.substr(0, child));
            name = token.substr(child + 1);
        } else {
            target = shown;
            name = token;
        }
        owner = target;
    }
    if (!target) return;
    // A reference to an array cell reads "name[size]": the row is found by the name.
    name = name.substr(0, name.find('['));
    // The name must be spelled as the target's own list shows it. For x owned by B that is "B@x"
    // if B is the target's child, "@B@x" if they are siblings, and "@@x" if B is the target's
    // parent.
    if (!owner || owner == target) PendingRow = name;
    else if (owner->Parent == target) PendingRow = owner->Name + "@" + name;
    else if (owner->Parent && owner->Parent == target->Parent) PendingRow = "@" + owner->Name + "@" + name;
    else if (target->Parent == owner) PendingRow = "@@" + name;
    else PendingRow = name;
    if (TFindObjF* find = CreateFindObjF()) find->RevealObj(target);
    RefreshPending = false;
    // The part shown already (or revealed without a focus change): the row is selected here.
    if (GetObj() == target && !PendingRow.empty()) ApplyPendingRow();
    PendingRow.clear();
}

// Fills the shared DraggedVar() from the selected row for the go-to menu, the drag and the drop on
// the editor. It is reset first, so after an early return Name is empty and StartVariableDrag does
// nothing.
void THintEditF::PickUpVariable() {
    TDraggedVar& v = DraggedVar();
    v = TDraggedVar{};
    TObj* part = GetObj();
    v.Owner = part;
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->DragKind = kDragKindVariable;
    const int row = MsgListBox->currentRow();
    if (!part || row <= MsgCount || row >= MsgListBox->count()) return;
    const std::string raw = MsgListBox->item(row)->text().toStdString();
    if (raw.rfind("if", 0) == 0) return;
    const std::string text = WithoutSigns(raw, &v.Assigned);
    if (text.find('=') == std::string::npos) return;
    v.RefText = RowName(text);
    const int tag = MsgListBox->item(row)->data(Qt::UserRole).toInt() & 0xFFFF;
    const size_t lastAt = v.RefText.rfind('@');
    TValTable table(part->ValTable);
    if (tag >= kPropertyRow) {
        // The part from the last "@" on is the property's name: "B@D" gives "@D". Without an "@"
        // the whole text is used.
        v.Name = lastAt == std::string::npos ? v.RefText : v.RefText.substr(lastAt);
        v.Code = 14;
        v.Owner = part;
    } else if (table.ValidEntry(tag) && table.Code(tag)) {
        v.Name = lastAt == std::string::npos ? v.RefText : v.RefText.substr(lastAt);
        v.Code = table.Code(tag);
        v.Owner = static_cast<TObj*>(table.Holder(tag));
    } else if (table.ValidEntry(tag)) {
        auto* cell = static_cast<TValData*>(table.Holder(tag));
        // The name comes from the table, since the row may show the variable with a path in front;
        // RefText keeps that spelling.
        v.Name = table.Name(tag);
        v.Cell = cell;
        v.Owner = cell ? cell->Owner : nullptr;
        if (cell) {
            v.ValueType = cell->Type;
            v.DimCount = cell->DimCount;
            for (int i = 0; i < 4; ++i) v.Sizes[size_t(i)] = cell->Dims[i];
        }
        return;
    } else {
        // The index no longer fits the table. A null owner keeps the row from being dragged.
        v.Owner = nullptr;
        return;
    }
    // A property named "@" alone is no usable property.
    if (v.Name == "@") v.Owner = nullptr;
    if (v.Owner && v.Name == "@D")
        if (TKindTable* t = v.Owner->KindData ? v.Owner->KindData->AsTable() : nullptr) {
            // A table-graph part answers its column count first, then its row count.
            int columns = 0, rows = 0;
            t->GetCells(columns, rows);
            v.ValueType = 2;
            v.DimCount = 2;
            // A table of 3 columns and 5 rows gives {3, 5, 0, 0}.
            v.Sizes = {columns, rows, 0, 0};
        }
}

void THintEditF::StartVariableDrag() {
    const TDraggedVar& v = DraggedVar();
    // Forgets the press position, so that the same press cannot start a second drag.
    DragStart = QPoint(-1, -1);
    if (v.Name.empty() || !v.Owner) return;
    auto* data = new QMimeData;
    // Two formats travel together: the variable itself, which EquMemoDragOver looks for, and the
    // drag kind with a channel token.
    data->setData(kVariableDragMime, VariableDragPayload(v.Owner, v.Name));
    data->setData(kPartDragMime, DragPayload(platform::NewChannelToken(), kDragKindVariable));
    auto* drag = new QDrag(MsgListBox);
    drag->setMimeData(data);
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (form) form->DragKind = kDragKindVariable;
    // exec returns only when the drag has ended, so DragKind must be set before it and reset after
    // it. The QDrag owns the mime data, and Qt deletes the QDrag itself.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    if (form) form->DragKind = 0;
    // The window comes back in front when the drag ends.
    if (isVisible()) raise();
}
