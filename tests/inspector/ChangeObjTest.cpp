// The resize dialog: its four candidates, the typed size growing evenly on both sides, and the
// limits 1..2048 on every choice.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "inspector/ChangeObj.h"
#include "inspector/InspectorServices.h"
#include "model/Host.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/script/ScriptEnv.h"

namespace {

// Drives the resize dialog without a user and checks the rectangle it returns. The first test
// calls the size calculation directly, and the others open the dialog modally through Run, whose
// callback presses buttons and edits fields while exec waits. Results are read from the dialog
// object after Run returns.
struct ChangeObjTest : ScriptTest {
    TObj* P = nullptr;
    void SetUp() override {
        InspectorApp();
        ScriptTest::SetUp();
        P = Part("p", "");
        // 300 by 200 about the origin is the rectangle -150, -100, 150, 100 that the expected
        // results start from.
        P->Width = 300;
        P->Height = 200;
    }
    // Runs the dialog; act works on it while it is shown.
    static void Run(TChangeObjF& d, const std::function<void(TChangeObjF&)>& act) {
        // Queued before exec because exec blocks; the callback must end by closing the dialog, or
        // Run never returns.
        QTimer::singleShot(0, &d, [&] { act(d); });
        d.exec();
    }
};

// Half the size change, rounded toward zero, goes to the left or top and the rest to the right or
// bottom. Typed width 0 is raised to 1, a change of -299, so the left moves 149 to -1 and the
// right 150 to 0.
TEST_F(ChangeObjTest, TypedSizesGrowEvenlyAndAreHeldWithinTheLimits) {
    struct Case {
        TRect from;
        int w, h;
        TRect to;
    } cases[] = {
        {{-150, -100, 150, 100}, 301, 200, {-150, -100, 151, 100}},
        {{-150, -100, 150, 100}, 299, 201, {-150, -100, 149, 101}},
        {{-1500, -100, 1500, 100}, 3000, 200, {-1024, -100, 1024, 100}}, // a doubled 1500 x 100
        {{-10, -5, 30, 15}, 40, 20, {-10, -5, 30, 15}},                   // not centred, kept as it is
        {{-150, -100, 150, 100}, 0, 99999, {-1, -1024, 0, 1024}},
    };
    for (const Case& c : cases) EXPECT_EQ(ResizedRect(c.from, c.w, c.h), c.to) << c.w << "x" << c.h;
}

TEST_F(ChangeObjTest, PartModeOffersFourCandidates) {
    TChangeObjF d(cmResizePart, P);
    Run(d, [](TChangeObjF& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "ｻｲｽﾞ調整・透明削除 - p");
        EXPECT_TRUE(d.ResizeRBtns[1]->isChecked());
        EXPECT_FALSE(d.WidthEdit->isEnabled());
        d.ResizeRBtns[2]->click();
        EXPECT_EQ(d.WidthEdit->text().toStdString(), "600");
        d.OkBtn2->click();
    });
    EXPECT_TRUE(d.Accepted);
    EXPECT_EQ(d.Result, TRect(-300, -200, 300, 200));

    TChangeObjF typed(cmResizePart, P);
    Run(typed, [](TChangeObjF& d) {
        d.ResizeRBtns[3]->click();
        EXPECT_TRUE(d.WidthEdit->isEnabled());
        EXPECT_EQ(d.WidthEdit->text().toStdString(), "300");
        // Text that is no number ends up as the minimum size 1, while 99999 is cut to 2048.
        d.WidthEdit->setText("abc");
        d.HeightEdit->setText("99999");
        d.OkBtn2->click();
    });
    EXPECT_EQ(typed.Result, TRect(-1, -1024, 0, 1024));

    TChangeObjF cancelled(cmResizePart, P);
    Run(cancelled, [](TChangeObjF& d) { d.ImgSizeCancelBtn->click(); });
    EXPECT_FALSE(cancelled.Accepted);
    EXPECT_EQ(cancelled.TargetObj, nullptr);
}

TEST_F(ChangeObjTest, BoardModeOffersTheDoubledAndTypedSizes) {
    TChangeObjF d(cmBoardSize, P);
    Run(d, [](TChangeObjF& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "画面ｻｲｽﾞ調整 - 白板");
        EXPECT_FALSE(d.ResizeRBtns[0]->isEnabled());
        EXPECT_FALSE(d.ResizeRBtns[1]->isEnabled());
        // With the first two choices disabled, the typed size starts selected, its fields holding
        // the part's size.
        EXPECT_TRUE(d.ResizeRBtns[3]->isChecked());
        EXPECT_EQ(d.WidthEdit->text().toStdString(), "300");
        EXPECT_EQ(d.HeightEdit->text().toStdString(), "200");
        d.WidthEdit->setText("1024");
        d.HeightEdit->setText("768");
        d.OkBtn2->click();
    });
    EXPECT_EQ(d.Result.Right - d.Result.Left, 1024);
    EXPECT_EQ(d.Result.Bottom - d.Result.Top, 768);
}

} // namespace
