// The find and replace dialog: finding forward without regard to case and continuing once from
// the top, replacing one match or all of them, and the results its caption reports.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include "inspector/FindReplace.h"
#include "tests/inspector/InspectorQtApp.h"

namespace {

struct FindReplaceTest : ::testing::Test {
    // No parent widget owns the editor, so TearDown deletes it. SetUp calls InspectorApp() first
    // because Qt needs an application object before a widget can be made.
    QPlainTextEdit* E = nullptr;
    void SetUp() override {
        InspectorApp();
        E = new QPlainTextEdit;
    }
    void TearDown() override { delete E; }
    // The first setPosition moves anchor and caret together, the second only the caret. Equal
    // arguments therefore leave a bare caret, and otherwise the caret ends at `to`.
    void Select(int from, int to) {
        QTextCursor c(E->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        E->setTextCursor(c);
    }
    std::pair<int, int> Selection() const { return {E->textCursor().selectionStart(), E->textCursor().selectionEnd()}; }
    static std::string Str(const QString& s) { return s.toStdString(); }
};

TEST_F(FindReplaceTest, FindStepsThroughTheMatchesAndStartsAgainAtTheTop) {
    E->setPlainText("abc abc abc");
    Select(0, 0);
    // Each search goes on from the selection the previous one left. The fourth finds nothing after
    // 11 and wraps round to {0, 3}.
    const std::pair<int, int> expected[] = {{0, 3}, {4, 7}, {8, 11}, {0, 3}};
    for (const auto& e : expected) {
        EXPECT_EQ(Str(RunFindAction(E, "ABC", "", faFind)), "\"ABC\" を検索しました。");
        EXPECT_EQ(Selection(), e);
    }
}

TEST_F(FindReplaceTest, ReplaceAndReplaceAll) {
    struct Case {
        const char* name;
        const char* text;
        int selFrom, selTo;
        const char* s;
        const char* r;
        TFindAction action;
        const char* after;
        std::pair<int, int> selection;
        const char* result;
    } cases[] = {
        {"replace the first, select the next", "abc abc abc", 0, 0, "abc", "x", faReplace, "x abc abc", {2, 5},
         "\"abc\" を置換しました。"},
        {"replace the selected match", "abc abc abc", 4, 7, "ABC", "y", faReplace, "abc y abc", {6, 9},
         "\"ABC\" を置換しました。"},
        {"replace continues from the top", "ab ab", 3, 5, "ab", "c", faReplace, "ab c", {0, 2}, "\"ab\" を置換しました。"},
        {"all, the replacement holding the search text", "a-a", 0, 0, "a", "aa", faReplaceAll, "aa-aa", {5, 5},
         "\"a\" を全て置換しました。"},
        {"all, by nothing", "aaa", 1, 1, "a", "", faReplaceAll, "", {0, 0}, "\"a\" を全て置換しました。"},
        {"not found: the selection stays", "abc", 1, 2, "zz", "x", faReplaceAll, "abc", {1, 2},
         "\"zz\" が見つかりません。"},
        {"an empty search text finds nothing", "abc", 1, 2, "", "x", faReplaceAll, "abc", {1, 2},
         "\"\" が見つかりません。"},
        {"an empty search text replaces nothing", "abc", 0, 0, "", "x", faReplace, "abc", {0, 0},
         "\"\" が見つかりません。"},
    };
    // In "ab ab" with 3 to 5 selected, that match becomes "c", giving "ab c". No match follows
    // position 4, so the next selection wraps to {0, 2}. In "a-a", each "a" becomes "aa" once:
    // inserted text is not searched again, and the caret ends at 5.
    for (const Case& c : cases) {
        E->setPlainText(QString::fromUtf8(c.text));
        // This has to follow setPlainText, which puts the cursor back at the start.
        Select(c.selFrom, c.selTo);
        EXPECT_EQ(Str(RunFindAction(E, QString::fromUtf8(c.s), QString::fromUtf8(c.r), c.action)), c.result) << c.name;
        EXPECT_EQ(Str(E->toPlainText()), c.after) << c.name;
        EXPECT_EQ(Selection(), c.selection) << c.name;
    }
    // A replace-all is one step to undo.
    E->setPlainText("a a a");
    // setPlainText cleared the undo history, so the single undo below can only take back this
    // call, with all three replacements.
    RunFindAction(E, "a", "b", faReplaceAll);
    EXPECT_EQ(Str(E->toPlainText()), "b b b");
    E->undo();
    EXPECT_EQ(Str(E->toPlainText()), "a a a");
}

TEST_F(FindReplaceTest, TheDialogTakesTheSelectionAndReportsInItsCaption) {
    E->setPlainText("x = count + count;");
    Select(4, 9);
    TFindF& f = FindF();
    std::string box, caption;
    bool findFocused = false;
    // Queued before ShowFor, which returns only once the dialog is closed. The captured locals
    // thus outlive the lambda, and without its Cancel click the test would hang.
    QTimer::singleShot(0, &f, [&] {
        box = Str(f.FindEditBox->text());
        // focusWidget() also works when the window is not active, where hasFocus() would be false.
        findFocused = f.focusWidget() == f.FindBtn;
        f.ReplaceEditBox->setText("n");
        f.ReplaceAllBtn->click();
        caption = Str(f.windowTitle());
        f.CancelBtn->click();
    });
    f.ShowFor(E);
    EXPECT_EQ(box, "count");
    EXPECT_TRUE(findFocused);
    EXPECT_EQ(caption, "検索・置換 - \"count\" を全て置換しました。");
    // The selection covered only 4 to 9, yet the second "count" at 12 is replaced too.
    EXPECT_EQ(Str(E->toPlainText()), "x = n + n;");
}

} // namespace
