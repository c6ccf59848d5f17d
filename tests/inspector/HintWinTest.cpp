// The hint window: shown from the menu with its own explanation first, then the texts the main
// form writes; minimising hides it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "inspector/HintWin.h"
#include "inspector/InspectorServices.h"
#include "model/Host.h"
#include "tests/inspector/InspectorQtApp.h"

namespace {

TEST(HintWinTest, ShowsItsOwnHintThenTheTextsItIsGivenAndHidesWhenMinimised) {
    InspectorApp();
    InstallInspectorServices();
    EXPECT_FALSE(Inspector().HintWinVisible());
    Inspector().HideHintWin(); // nothing to hide yet
    Inspector().ShowHintWindow();
    THintWinF& w = HintWinF();
    EXPECT_TRUE(Inspector().HintWinVisible());
    EXPECT_EQ(w.windowTitle().toStdString(), "ヒント");
    EXPECT_TRUE(w.Memo->isReadOnly());
    EXPECT_EQ(w.Memo->toPlainText().toStdString().rfind("ﾋﾝﾄｳｨﾝﾄﾞｳ\nﾏｳｽ位置の部品", 0), 0u);
    EXPECT_NEAR(w.windowOpacity(), 234.0 / 255.0, 0.01);
    Inspector().SetHintWinText("【a】\n押すと次へ");
    EXPECT_EQ(w.Memo->toPlainText().toStdString(), "【a】\n押すと次へ");
    Inspector().SetEditorFontSize(13);
    EXPECT_EQ(w.Memo->font().pixelSize(), 15);
    w.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(Inspector().HintWinVisible());
    // Shown again from the menu, in its normal state.
    Inspector().ShowHintWindow();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    Inspector().HideHintWin();
    EXPECT_FALSE(Inspector().HintWinVisible());
    UninstallInspectorServices();
}

} // namespace
