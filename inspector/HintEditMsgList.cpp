// The message and variable list of the part information window (THintEditF): rows, watch signs,
// and the jumps from a row to its place in the script.
#include <QDateTime>
#include <QFont>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "inspector/WatchList.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Prog.h"

namespace {

constexpr int kRowTagListed = 0x10000;
constexpr int kRowTagWatched = 0x20000;
constexpr int kRowTagAssigned = 0x40000;
constexpr int kPropertyRow = 0xFF00;
// Codes from here on (commands, @error) never show the watch sign.
constexpr int kFirstUnwatchedCode = 31;
constexpr int kLastListedCode = 42;

struct TRow {
    std::string Text;
    int Tag = 0;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Whether the holder of ValTable entry n of part is watched.
bool EntryWatched(TValTable& table, int n) {
    const int code = table.Code(n);
    void* holder = table.Holder(n);
    if (code) return code < kFirstUnwatchedCode && WatchList().IsWatchedProperty(static_cast<TObj*>(holder), code);
    auto* cell = static_cast<TValData*>(holder);
    return cell && WatchList().IsWatchedVariable(cell->Owner, table.Name(n));
}

} // namespace

void THintEditF::RefreshMsgList() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    setWindowTitle(Q("部品情報 - " + TObj::GetRelPathName(part)));
    TObj* root = part->Root ? part->Root : part;
    std::vector<TRow> rows;
    const auto& msgs = root->MsgList;
    // The time the messages last changed stands for the time of the last build.
    std::string seen;
    for (const TMsgItem& m : msgs) seen += m.Text + "\n";
    if (seen != LastMsgsSeen || BuildTimeText.empty()) {
        LastMsgsSeen = seen;
        BuildTimeText = QTime::currentTime().toString("h:mm:ss").rightJustified(8, ' ').toStdString();
    }
    if (!msgs.empty())
        rows.push_back({"--エラーが " + std::to_string(msgs.size()) + " あります " + BuildTimeText + "-- (Ctrl+Enterで構築と実行)", 0});
    else
        rows.push_back({"--文法エラーはありません -- (Ctrl+Enterで構築と実行)", 0});
    for (const TMsgItem& m : msgs) rows.push_back({m.Text, 0});
    MsgCount = int(msgs.size());

    // Variables and the properties others refer to, sorted by their texts.
    struct TVar {
        std::string Text;
        int Tag;
        bool Watched, Assigned;
    };
    std::vector<TVar> vars;
    TValTable table(part->ValTable);
    bool listed[kLastListedCode + 1] = {};
    for (int n = 0; table.ValidEntry(n); n += 2) {
        const uint32_t flags = table.Flags(n);
        const int code = table.Code(n);
        if (code > 0 && code <= kLastListedCode) listed[code] = true;
        const bool watched = EntryWatched(table, n);
        const bool assigned = flags & ValEntryFlags::Assigned;
        int tag = n + kRowTagListed;
        if (watched) tag += kRowTagWatched;
        if (assigned) tag += kRowTagAssigned;
        vars.push_back({ProgF().GetValStr(table.Name(n), flags, table.Holder(n)), tag, watched, assigned});
    }
    for (int code = 1; code <= kLastListedCode; ++code) {
        if (listed[code]) continue;
        const std::string name = ProgF().FindPropRefName(part, code);
        if (name.empty()) continue;
        const bool watched = code < kFirstUnwatchedCode && WatchList().IsWatchedProperty(part, code);
        int tag = kPropertyRow + code + kRowTagListed + (watched ? kRowTagWatched : 0);
        vars.push_back({ProgF().GetValStr(name, uint32_t(code) << 8, part), tag, watched, false});
    }
    std::stable_sort(vars.begin(), vars.end(), [](const TVar& a, const TVar& b) {
        return QString::compare(Q(a.Text), Q(b.Text), Qt::CaseInsensitive) < 0;
    });
    for (const TVar& v : vars)
        if (v.Text.empty() || v.Text[0] != '(')
            rows.push_back({std::string(v.Watched ? "?" : " ") + (v.Assigned ? "=" : " ") + v.Text, v.Tag});
    for (const TVar& v : vars)
        if (!v.Text.empty() && v.Text[0] == '(') rows.push_back({"if" + v.Text, v.Tag});

    // Rows that did not change are not written again.
    TBusy busy(*this);
    const bool sameCount = MsgListBox->count() == int(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QListWidgetItem* item = sameCount ? MsgListBox->item(int(i)) : nullptr;
        if (!item) {
            if (i == 0 && !sameCount) MsgListBox->clear();
            item = new QListWidgetItem(MsgListBox);
        }
        const QString text = Q(rows[i].Text);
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
    if (!part || row <= MsgCount) return;
    const int tag = MsgListBox->item(row)->data(Qt::UserRole).toInt() & 0xFFFF;
    TValTable table(part->ValTable);
    if (tag >= kPropertyRow) {
        WatchList().ToggleProperty(part, tag & 0xFF);
    } else if (table.ValidEntry(tag)) {
        const int code = table.Code(tag);
        void* holder = table.Holder(tag);
        if (code && holder) WatchList().ToggleProperty(static_cast<TObj*>(holder), code);
        else if (!code && holder) WatchList().ToggleVariable(static_cast<TValData*>(holder)->Owner, table.Name(tag));
    }
    RefreshMsgList();
}

void THintEditF::JumpToSelectedRow() {
    TObj* part = GetObj();
    if (!part) return;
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
    int line = 1, column = 1, length = 0;
    bool tokenLength = false;
    TObj* target = part;
    if (row <= MsgCount) {
        TObj* root = part->Root ? part->Root : part;
        if (size_t(row - 1) < root->MsgList.size()) target = root->MsgList[size_t(row - 1)].Obj;
        const size_t open = text.find('(');
        if (open != std::string::npos) line = std::atoi(text.c_str() + open + 1);
        const size_t comma = text.find(',', open == std::string::npos ? 0 : open);
        if (comma != std::string::npos) column = std::atoi(text.c_str() + comma + 1);
        tokenLength = true;
    } else if (text.size() > 2 && text[2] == '(') {
        int n = 0;
        for (int r = MsgCount + 1; r < row; ++r)
            if (MsgListBox->item(r)->text().startsWith("if(")) ++n;
        const int place = ProgF().LocateIfCond(part, n, length);
        if (place > 0) line = place >> 16, column = place & 0xFFFF;
    } else if (const size_t eq = text.find('=', 2); eq != std::string::npos) {
        // The name stands between the two signs and the first "=" after them.
        std::string name = text.substr(2, eq - 2);
        for (char stop : {'[', '<'})
            if (const size_t at = name.find(stop); at != std::string::npos) name.resize(at);
        name = QString::fromStdString(name).trimmed().toStdString();
        const QTextCursor c = EquMemo->textCursor();
        const int start = SourcePosFromEditor(editor, c.selectionEnd());
        const int place = ProgF().FindNextNameRef(part, start, name, length);
        if (place > 0) line = place >> 16, column = place & 0xFFFF;
        else length = 0;
    }
    if (!target) return;
    if (target != part) {
        // The window follows the focus to the part and selects the same message row there.
        if (TFindObjF* find = CreateFindObjF()) find->RevealObj(target);
        if (GetObj() == target) {
            MsgListBox->setCurrentRow(row);
            JumpToSelectedRow();
        }
        return;
    }
    const int pos = EditorPosFromPlace(editor, line, column);
    if (tokenLength) length = ProgF().GetTokenLength(part, SourcePosFromEditor(editor, pos) + 1);
    QTextCursor c = EquMemo->textCursor();
    c.setPosition(pos);
    c.setPosition(std::min(pos + std::max(length, 0), int(EquMemo->toPlainText().size())), QTextCursor::KeepAnchor);
    EquMemo->setTextCursor(c);
    SimMain().SetFocusObj(part);
}
