/*
 * Finds and replaces text in a plain-text editor and reports the result in the dialog's caption.
 * Buttons and the Enter key lead to FindBtnClick, which passes both texts and the action to
 * RunFindAction; that function works on the editor's document and moves its selection, from which
 * the next action starts. Target must be set before the dialog is shown, since showEvent takes the
 * search text from its selection.
 */
#include "inspector/FindReplace.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>

#include "model/MsgBox.h"

namespace {

const QString kCaption = QString::fromUtf8("検索・置換");

} // namespace

QString RunFindAction(QPlainTextEdit* editor, const QString& s, const QString& r, TFindAction action) {
    const QString q = "\"";
    if (!editor || s.isEmpty()) return q + s + q + QString::fromUtf8(" が見つかりません。");
    QTextDocument* doc = editor->document();
    QTextCursor sel = editor->textCursor();
    // Finding starts behind the selection, so the match just found is not found again. Replacing
    // starts at the selection's beginning, so a selected match is the first one met. Replacing all
    // starts at the top and ignores the selection.
    int start = action == faFind ? sel.selectionEnd() : action == faReplace ? sel.selectionStart() : 0;
    if (start < 0) start = 0;
    bool replaced = false;
    QTextCursor match;
    QTextCursor edit(doc);
    // The edit block belongs to the document, so the replacements made through the match cursors
    // inside it become one undo step.
    edit.beginEditBlock();
    for (;;) {
        match = doc->find(s, start);
        if (match.isNull()) {
            // A search that began further down is repeated once from the top; with start at 0 the
            // whole text has been seen. Replacing all never wraps, as it began at the top and
            // would otherwise meet its own insertions.
            if (start == 0 || action == faReplaceAll) break;
            start = 0;
            continue;
        }
        // Finding stops at the first match. A single replacement goes round once more, so this
        // second match is the one left selected for the next action.
        if (action == faFind || (action == faReplace && replaced)) break;
        // The match is replaced; the search goes on behind the inserted text.
        const int at = match.selectionStart();
        match.insertText(r);
        // Continuing behind the insertion lets a replacement contain the search text. Replacing
        // "a" by "aa" in "aba" gives "aaba" with start 2, then "aabaa" with start 5, and ends.
        start = at + int(r.size());
        replaced = true;
    }
    edit.endEditBlock();
    if (!match.isNull()) {
        QTextCursor c(doc);
        c.setPosition(match.selectionStart());
        c.setPosition(match.selectionStart() + int(s.size()), QTextCursor::KeepAnchor);
        editor->setTextCursor(c);
    } else if (replaced) {
        QTextCursor c(doc);
        // Something was replaced but no match is left to select, so the caret goes behind the last
        // insertion. characterCount includes the final paragraph end, hence the largest valid
        // position is one less.
        c.setPosition(std::min(start, doc->characterCount() - 1));
        editor->setTextCursor(c);
    }
    if (match.isNull() && !replaced) return q + s + q + QString::fromUtf8(" が見つかりません。");
    const char* ending = action == faFind ? " を検索しました。" : action == faReplace ? " を置換しました。" : " を全て置換しました。";
    return q + s + q + QString::fromUtf8(ending);
}

TFindF::TFindF(QWidget* parent) : QDialog(parent) {
    setObjectName("FindF");
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    auto* grid = new QGridLayout(this);
    auto* label1 = new QLabel(QString::fromUtf8("検索する文字列"), this);
    label1->setObjectName("Label1");
    auto* label2 = new QLabel(QString::fromUtf8("置換後の文字列"), this);
    label2->setObjectName("Label2");
    FindEditBox = new QLineEdit(this);
    FindEditBox->setObjectName("FindEditBox");
    FindEditBox->setToolTip(QString::fromUtf8("検索する文字列を入れます。エンターキーで次を検索します。"));
    ReplaceEditBox = new QLineEdit(this);
    ReplaceEditBox->setObjectName("ReplaceEditBox");
    ReplaceEditBox->setToolTip(QString::fromUtf8("置換する文字列を入れます。エンターキーで置換して次へを行います。"));
    auto button = [this](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        b->setToolTip(QString::fromUtf8(hint));
        // No button may react to Enter in the edit boxes, since eventFilter gives that key its own
        // meaning there.
        b->setAutoDefault(false);
        return b;
    };
    FindBtn = button("FindBtn", "次を検索(&F)",
                     "次を検索します。検索した文字が選択状態になります。検索結果がこのﾀﾞｲｱﾛｸﾞのタイトルに表示されます。");
    ReplaceBtn = button("ReplaceBtn", "置換して次へ(&R)",
                        "１回だけ置換して次の文字を検索します。検索した文字が選択状態になります。置換結果がこのﾀﾞｲｱﾛｸﾞのタイトルに表示されます。");
    ReplaceAllBtn = button("ReplaceAllBtn", "全て置換(&A)",
                           "先頭から全てを置換します。置換結果がこのﾀﾞｲｱﾛｸﾞのタイトルに表示されます。");
    CancelBtn = button("CancelBtn", "閉じる", "ﾀﾞｲｱﾛｸﾞを閉じます。");
    grid->addWidget(label1, 0, 0);
    grid->addWidget(FindEditBox, 0, 1);
    grid->addWidget(FindBtn, 0, 2);
    grid->addWidget(ReplaceAllBtn, 0, 3);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(ReplaceEditBox, 1, 1);
    grid->addWidget(ReplaceBtn, 1, 2);
    grid->addWidget(CancelBtn, 1, 3);
    resize(405, 94);
    connect(FindBtn, &QPushButton::clicked, this, [this] { FindBtnClick(faFind); });
    connect(ReplaceBtn, &QPushButton::clicked, this, [this] { FindBtnClick(faReplace); });
    connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { FindBtnClick(faReplaceAll); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FindEditBox->installEventFilter(this);
    ReplaceEditBox->installEventFilter(this);
}

void TFindF::ShowFor(QPlainTextEdit* editor) {
    Target = editor;
    exec();
}

void TFindF::FindBtnClick(TFindAction action) {
    if (!Target) return;
    // The caption is built from kCaption each time, so a new result replaces the previous one
    // instead of being added to it.
    setWindowTitle(kCaption + " - " + RunFindAction(Target, FindEditBox->text(), ReplaceEditBox->text(), action));
}

void TFindF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    PlaceNearCursor(this, false);
    setWindowTitle(kCaption);
    // Without a selection the box keeps the text of the previous search, as the one dialog lives
    // on between showings.
    const QString selected = Target ? Target->textCursor().selectedText() : QString();
    if (!selected.isEmpty()) {
        FindEditBox->setText(selected);
        FindBtn->setFocus();
    } else {
        FindEditBox->setFocus();
    }
}

bool TFindF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter finds the next match in the search box and replaces in the other. The event is
            // consumed, so QDialog does not act on it as well.
            FindBtnClick(watched == FindEditBox ? faFind : faReplace);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

TFindF& FindF() {
    static TFindF* dialog = new TFindF(nullptr);
    return *dialog;
}
