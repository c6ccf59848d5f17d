// The script editor of the part information window (THintEditF): its editing menu, the keys it
// takes, saving and loading every script of the document as one text file, variables dropped on
// it, and the word at the caret that help looks up.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include "inspector/DraggedVar.h"
#include "inspector/FindReplace.h"
#include "inspector/HintEdit.h"
#include "inspector/LinkEquationDialog.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "script/Prog.h"
#include "shell/CommandQueue.h"
#include "shell/DropTarget.h"
#include "shell/print.h"

namespace {

// "@" counts as part of a word so that a path such as "B@x" stays in one piece. Characters outside
// ASCII do not count.
bool IsWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '@';
}

} // namespace

// A selection wins over the caret. Otherwise blanks are skipped forwards and the word is then
// followed back to its start: in "ab  B@x+1" both caret 3 and caret 7, just behind the x, give
// "B@x".
QString WordAtCaret(const QString& text, int caret, int selStart, int selEnd) {
    if (selEnd > selStart) return text.mid(selStart, selEnd - selStart).trimmed();
    int i = std::clamp(caret, 0, int(text.size()));
    while (i < text.size() && text[i].unicode() <= 32) ++i;
    while (i > 0 && IsWordChar(text[i - 1])) --i;
    // Nothing but blanks followed the caret.
    if (i >= text.size()) return QString();
    // A character that is no word character, such as an operator, is returned alone.
    if (!IsWordChar(text[i])) return QString(text[i]);
    int end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    return text.mid(i, end - i);
}

std::string THintEditF::GetWordAtCaret() const {
    if (!GetObj()) return {};
    const QTextCursor c = EquMemo->textCursor();
    return WordAtCaret(EquMemo->toPlainText(), c.position(), c.selectionStart(), c.selectionEnd()).toStdString();
}

// Built on first use and then kept, so later calls return the same menu. An entry without a name
// stands for a separator.
QMenu* THintEditF::EditMenu() {
    if (EquEditPopupMenu) return EquEditPopupMenu;
    auto* m = new QMenu(this);
    m->setObjectName("EquEditPopupMenu");
    m->setToolTipsVisible(true);
    struct TItem {
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* hint;
        void (THintEditF::*run)();
    };
    const TItem items[] = {
        {"EquUndoMItem", "元に戻す(&U)", "Ctrl+Z", "編集した操作を元に戻します。もう一度行うを元に戻ります。", &THintEditF::EquUndo},
        {"EquResetMItem", "構築時に戻す(&R)", "", "テキストを最後に構築された状態に戻します。", &THintEditF::EquReset},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"EquCutMItem", "切り取り(&T)", "Ctrl+X", "選択中の範囲をクリップﾎﾞｰﾄﾞに切り取ります。", &THintEditF::EquCut},
        {"EquCopyMItem", "コピー(&C)", "Ctrl+C", "選択中の範囲をクリップﾎﾞｰﾄﾞにコピーします。", &THintEditF::EquCopy},
        {"EquPasteMItem", "貼り付け(&P)", "Ctrl+V", "クリップﾎﾞｰﾄﾞの内容をカーソル位置に貼り付けます。", &THintEditF::EquPaste},
        {"EquSelectAllMItem", "全て選択(&L)", "Ctrl+A", "全てのテキストを選択します。", &THintEditF::EquSelectAll},
        {"EquDeleteAllMItem", "全て削除(&I)", "", "全てのテキストを削除します。削除直後であれば元に戻すで戻せます。", &THintEditF::EquDeleteAll},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"EquFindMItem", "検索・置換(&F)", "Ctrl+F", "テキストの検索・置換を行うﾀﾞｲｱﾛｸﾞを表示します。", &THintEditF::EquFind},
        {"PrintWinMIteem", "ﾒｯｾｰｼﾞｳｨﾝﾄﾞｳ(&M)", "", "", &THintEditF::ShowConsole},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"LoadFromFileMItem", "ﾌｧｲﾙから読込(&I)", "Ctrl+R", "関係式の読込みを行います。ﾌｧｲﾙに保存で保存したﾃｷｽﾄﾌｧｲﾙが対象となります。", &THintEditF::PostLoadFromFile},
        {"SaveToFileMItem", "ﾌｧｲﾙに保存(&O)", "Ctrl+W", "全関係式をテキスト形式で保存します。外部のエディタ等で編集してから、読込みで再度読み込む事が出来ます。", &THintEditF::PostSaveToFile},
    };
    for (const TItem& item : items) {
        if (!item.name) {
            m->addSeparator();
            continue;
        }
        // The shortcut is shown only: the editor's own key handling does the work.
        QString caption = QString::fromUtf8(item.caption);
        if (*item.shortcut) caption += "\t" + QString::fromUtf8(item.shortcut);
        QAction* a = m->addAction(caption);
        a->setObjectName(item.name);
        a->setToolTip(QString::fromUtf8(item.hint));
        // The member pointer is copied into the lambda, because the items array is gone by the
        // time an action is triggered.
        connect(a, &QAction::triggered, this, [this, run = item.run] { (this->*run)(); });
    }
    EquEditPopupMenu = m;
    return m;
}

void THintEditF::PopupEditMenu() { ExecPopup(EditMenu(), QCursor::pos() - QPoint(8, 8)); }

void THintEditF::EquUndo() {
    if (EquMemo->document()->isUndoAvailable()) EquMemo->undo();
}

// Setting the plain text also resets the editor's undo history, so unlike EquDeleteAll this cannot
// be undone.
void THintEditF::EquReset() {
    if (TObj* part = GetObj()) EquMemo->setPlainText(QString::fromStdString(EditorTextFromSource(part->ScriptSource)));
}

void THintEditF::EquCut() { EquMemo->cut(); }

void THintEditF::EquCopy() {
    // Plain text only.
    const QString text = EquMemo->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void THintEditF::EquPaste() { EquMemo->paste(); }

void THintEditF::EquSelectAll() { EquMemo->selectAll(); }

void THintEditF::EquDeleteAll() {
    // One editing step, so that undo brings the text back.
    QTextCursor c(EquMemo->document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    EquMemo->setTextCursor(c);
}

void THintEditF::EquFind() {
    // The display timer rests while the dialog is brought up and is started again only if this
    // window is visible.
    UpdateDispTimer->stop();
    FindF().ShowFor(EquMemo);
    if (isVisible()) UpdateDispTimer->start();
}

void THintEditF::ShowConsole() {
    if (!PrintF) return;
    PrintF->show();
    PrintF->raise();
}

void THintEditF::PostSaveToFile() { MainForm().PostCommand(mcSaveHintScript, nullptr, 0); }

void THintEditF::PostLoadFromFile() { MainForm().PostCommand(mcLoadHintScript, nullptr, 0); }

void THintEditF::SaveToFileMItemClick() {
    TObj* part = GetObj();
    if (!part) return;
    // Has to come before the save: SaveAllEqu is handed the part, not the text in the editor.
    EquMemoExit();
    ProgF().SaveAllEqu(part);
}

void THintEditF::LoadFromFileMItemClick() {
    TObj* part = GetObj();
    if (!part) return;
    // Takes no input while the scripts are being replaced.
    setEnabled(false);
    ProgF().LoadAllEqu(part);
    setEnabled(true);
    // Loading can remove the shown part. Shown tells whether it still exists, and part must not be
    // touched before this check. The window is enabled again first, so returning here does not
    // leave it locked.
    if (!Shown.Alive()) return;
    const QString source = QString::fromStdString(EditorTextFromSource(part->ScriptSource));
    // Writing an unchanged text would lose the caret position and the undo history for nothing.
    if (EquMemo->toPlainText() != source) {
        TBusy busy(*this);
        EquMemo->setPlainText(source);
    }
    MainForm().RequestUpdate();
}

// Returns true when the key is used up here and false when the editor should handle it.
bool THintEditF::EquMemoKey(QKeyEvent* e) {
    const int key = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Plain Insert is swallowed. With Ctrl or Shift it goes on to the editor, where Qt uses it for
    // copy and paste.
    if (key == Qt::Key_Insert && !(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) return true;
    if (!ctrl) return false;
    // Tested before the running check below, so Ctrl+Enter can also start a build while nothing is
    // running.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ExecMItemClick();
        return true;
    }
    // Without a part or a running state these three keys are swallowed without effect; other Ctrl
    // keys still reach the editor.
    if (!GetObj() || !App().IsRunning) return key == Qt::Key_L || key == Qt::Key_R || key == Qt::Key_C;
    switch (key) {
    case Qt::Key_A: EquSelectAll(); return true;
    case Qt::Key_C: EquCopy(); return true;
    case Qt::Key_F: EquFind(); return true;
    case Qt::Key_R: PostLoadFromFile(); return true;
    case Qt::Key_W: PostSaveToFile(); return true;
    case Qt::Key_L: return true;
    // Ctrl+X, Ctrl+V and Ctrl+Z end up here and are left to the editor's own handling.
    default: return false;
    }
}

bool THintEditF::EquMemoDragOver(const QMimeData* data) {
    return data && data->hasFormat(kVariableDragMime) && OwnDragKind(data) == kDragKindVariable;
}

// The drag kind picks the part whose script gets the equation: for connectors the focused part or
// else the root, for a variable the shown part. The dialog then either returns a line to append or
// an empty text.
void THintEditF::EquMemoDragDrop(int dragKind, TObj* focus) {
    UpdateDispTimer->stop();
    const TDraggedVar& dragged = DraggedVar();
    TObj* target = nullptr;
    std::string var;
    bool assigned = false;
    if (dragKind == kDragKindConnectors) {
        target = focus ? focus : SimState().RootObj;
    } else if (dragKind == kDragKindVariable) {
        target = GetObj();
        // RefText is the name as the shown part's list spells it, path included, so it fits that
        // part's script. It is copied before the dialog runs, as DraggedVar() is shared.
        var = dragged.RefText;
        assigned = dragged.Assigned;
    } else if (!dragged.Name.empty()) {
        target = GetObj();
    }
    if (!target) {
        if (isVisible()) UpdateDispTimer->start();
        return;
    }
    const std::string result = RunLinkEquationDialog(target, var, assigned);
    // Asked for again, since the shown part may have changed or gone while the dialog was open.
    TObj* part = GetObj();
    if (part && result.empty()) {
        // The dialog may have changed the part itself (its connectors and proxy variables).
        TBusy busy(*this);
        const QString source = QString::fromStdString(EditorTextFromSource(part->ScriptSource));
        if (EquMemo->toPlainText() != source) EquMemo->setPlainText(source);
    } else if (part) {
        QString text = EquMemo->toPlainText();
        // Trailing blanks and empty lines are cut so that exactly one line break precedes the new
        // line: "a=1\n\n" and "b=2" become "a=1\nb=2".
        int end = int(text.size());
        while (end > 0 && text[end - 1].unicode() <= 32) --end;
        text.truncate(end);
        EquMemo->setPlainText(text + "\n" + QString::fromStdString(result));
        EquMemoExit();
    }
    if (isVisible()) UpdateDispTimer->start();
}
