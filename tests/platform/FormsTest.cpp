/*
 * Checks the fixed layout and the button and key behaviour of the progress form and the input
 * dialog, working on the real widgets without a nested event loop. Each test calls TestApp()
 * before it builds a form, since Qt widgets need an application object first. Key presses go in
 * through sendEvent, which returns only after the event is handled, so the state can be checked on
 * the next line.
 */
#include <gtest/gtest.h>

#include "platform/InputDlgF.h"
#include "platform/ProgressF.h"
#include "tests/platform/QtAppEnv.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

TEST(ProgressForm, LayoutCaptionsAndHints) {
    TestApp();
    TProgressF f;
    EXPECT_EQ(f.size(), QSize(247, 95));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.Label1->geometry(), QRect(16, 8, 217, 12));
    EXPECT_EQ(f.ProgressBar1->geometry(), QRect(40, 32, 169, 25));
    EXPECT_EQ(f.ProgressBar1->minimum(), 0);
    EXPECT_EQ(f.ProgressBar1->maximum(), 100);
    EXPECT_EQ(f.ProgressBar1->property("hint").toString(), QStringLiteral("おおよその進行具合を示します。"));
    EXPECT_EQ(f.CancelBtn->geometry(), QRect(88, 64, 75, 25));
    EXPECT_EQ(f.CancelBtn->text(), QStringLiteral("中断"));
    EXPECT_FALSE(f.CancelBtn->isEnabled());
    EXPECT_FALSE(f.CancelVisible());
    const QString hint = f.CancelBtn->property("hint").toString();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("キャンセルボタン\\n処理を中断します。")));
    EXPECT_TRUE(hint.endsWith(QStringLiteral("時間がかかる場合もあります。")));
    // The hint property keeps a backslash followed by the letter n as two characters, while the
    // tooltip must hold a real line break in its place.
    EXPECT_TRUE(f.CancelBtn->toolTip().contains(QChar('\n')));
    // The height passed in counts the window frame, so kFrameHeight comes off it; 120 gives the 95
    // that a new form has.
    f.SetFormHeight(142);
    EXPECT_EQ(f.height(), 142 - TProgressF::kFrameHeight);
    f.SetFormHeight(120);
    EXPECT_EQ(f.height(), 95);
}

// The cancel button and Esc only disable the button; the form stays until the session ends.
TEST(ProgressForm, CancelDisablesButtonAndKeepsForm) {
    TestApp();
    TProgressF f;
    // A new form has its cancel button hidden and disabled, so both are switched on before Esc is
    // tried.
    f.SetCancelVisible(true);
    f.SetCancelEnabled(true);
    f.ShowForm();
    ASSERT_TRUE(f.IsVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &esc);
    EXPECT_TRUE(f.IsVisible());
    EXPECT_TRUE(f.CancelVisible());
    EXPECT_FALSE(f.CancelEnabled());
    f.close(); // no close box: closing is refused
    EXPECT_TRUE(f.IsVisible());
    // Esc left the button disabled, and click() does nothing on a disabled button.
    f.SetCancelEnabled(true);
    f.CancelBtn->click();
    EXPECT_FALSE(f.CancelEnabled());
    // Hiding and showing again keeps the button's state.
    f.HideForm();
    f.ShowForm();
    EXPECT_TRUE(f.CancelVisible());
    EXPECT_FALSE(f.CancelEnabled());
    f.HideForm();
}

TEST(InputDialogForm, LayoutCaptionsAndHints) {
    TestApp();
    TInputDlgF d;
    EXPECT_EQ(d.size(), QSize(291, 103));
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d.Memo1->geometry(), QRect(11, 11, 271, 13));
    EXPECT_TRUE(d.Memo1->isReadOnly());
    EXPECT_EQ(d.NewValEdit->geometry(), QRect(40, 36, 201, 24));
    // QFont::family() returns the requested name, so this holds even where the font is not
    // installed.
    EXPECT_EQ(d.NewValEdit->font().family(), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(d.NewValEdit->font().pixelSize(), 16);
    EXPECT_TRUE(d.NewValEdit->font().bold());
    EXPECT_EQ(d.NewValEdit->property("hint").toString(), QStringLiteral("値を入力して下さい。"));
    EXPECT_EQ(d.OKBtn->geometry(), QRect(70, 72, 68, 23));
    EXPECT_EQ(d.OKBtn->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.OKBtn->property("hint").toString(), QStringLiteral("OKボタン"));
    EXPECT_EQ(d.CancelBtn->geometry(), QRect(150, 72, 68, 23));
    EXPECT_EQ(d.CancelBtn->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(d.CancelBtn->property("hint").toString(), QStringLiteral("ｷｬﾝｾﾙボタン"));
}

TEST(InputDialogForm, OkTakesTextCancelRestoresIt) {
    TestApp();
    TInputDlgF d;
    d.Setup(QStringLiteral("題"), QStringLiteral("初期"),
            QStringLiteral("新しい値を入力してｴﾝﾀｰｷｰを押して下さい。"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("題"));
    EXPECT_EQ(d.Memo1->toPlainText(), d.Prompt);
    // Setup selects the whole initial value, so typing replaces it.
    EXPECT_EQ(d.NewValEdit->selectedText(), QStringLiteral("初期"));

    // The edit must differ from the initial value here, or the check after Cancel could not show
    // that the text was put back.
    d.NewValEdit->setText(QStringLiteral("変更"));
    d.CancelBtnClick();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.ValueText, QStringLiteral("初期"));
    EXPECT_EQ(d.NewValEdit->text(), QStringLiteral("初期"));

    d.NewValEdit->setText(QStringLiteral("確定"));
    // Return goes to the edit, not to the dialog. The result is still Rejected from the cancel
    // above, so Accepted can come only from this key.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(d.NewValEdit, &enter);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.ValueText, QStringLiteral("確定"));
}
