// The animation dialog: the time scroll bar's scale, scaling the times of selected
// and of all pages, the settings-block fields its controls write, wait times, deleting pages,
// following the focus part and the effect preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>

#include <vector>

#include "inspector/AnimDialog.h"
#include "inspector/AnimTimes.h"
#include "inspector/InspectorServices.h"
#include "shell/CommandQueue.h"
#include "model/Host.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct FakeMainForm : TMainFormServices {
    std::vector<int> Posted;
    int Updates = 0;
    void PostCommand(int command, void*, int64_t) override { Posted.push_back(command); }
    void UpdateIfRunning() override { ++Updates; }
};

struct FakeEngine : TRunEngineServices {
    std::vector<std::string> Calls;
    void PlayObj(TObj* obj, int count, int delayMs) override {
        obj->Settings.Playing = 1;
        Calls.push_back("play " + obj->Name + " " + std::to_string(count) + " " + std::to_string(delayMs));
    }
    void StopObj(TObj* obj) override {
        obj->Settings.Playing = 0;
        Calls.push_back("stop " + obj->Name);
    }
    void SetFocusObj(TObj* obj) override {
        SimState().FocusObj = obj;
        Inspector().ShowFocusInTools(obj ? obj : SimState().RootObj);
    }
};

// Answers the page-name question with a new name and keeps what it was asked.
struct NamingHost : TDialogHost {
    std::string Caption, Initial;
    bool InputDialog(const TInputDlgRequest& r, std::string& value) override {
        Caption = r.caption;
        Initial = r.initialText;
        value = "intro";
        return true;
    }
};

std::vector<int32_t> Times(TObj* p) {
    std::vector<int32_t> v;
    for (int i = 0; i < TObj::PageCount(p); ++i) v.push_back(TObj::GetPageTime(p, i));
    return v;
}

struct AnimDialogTest : ScriptTest {
    FakeMainForm Form;
    FakeEngine Engine;
    TObj* A = nullptr; // four pages p0..p3
    TObj* B = nullptr;

    void SetUp() override {
        InspectorApp();
        ScriptTest::SetUp();
        InstallInspectorServices();
        InstallMainForm(&Form);
        InstallRunEngine(&Engine);
        App().IsRunning = 1;
        SimState().RunActive = 1;
        SimState().RootObj = Root;
        A = Part("a", "");
        B = Part("b", "");
        A->Pages.resize(4);
        for (int i = 0; i < 4; ++i) A->Pages[size_t(i)].Name = "p" + std::to_string(i);
    }
    void TearDown() override {
        DestroyAnimEditF();
        UninstallInspectorServices();
        InstallRunEngine(nullptr);
        InstallMainForm(nullptr);
        SimState().RootObj = nullptr;
        SimState().RunActive = 0;
        SimState().FocusObj = nullptr;
        ScriptTest::TearDown();
        App().IsRunning = 0;
    }
    TAnimEditF* Open(TObj* part) {
        Inspector().AnimDialog(part, true, false);
        return AnimEditF();
    }
    // Rows picked in one step, as a click or a drag over the grid does.
    static void Select(TAnimEditF* d, int top, int bottom) {
        QAbstractItemModel* m = d->PageTimeGrid->model();
        d->PageTimeGrid->selectionModel()->select(QItemSelection(m->index(top, 0), m->index(bottom, 1)),
                                                  QItemSelectionModel::ClearAndSelect);
    }
    static void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(to, &press);
    }
    static void Enter(QLineEdit* e, const char* text) {
        e->setFocus();
        e->setText(QString::fromUtf8(text));
        Key(e, Qt::Key_Return);
        emit e->editingFinished();
    }
    static void Choose(QComboBox* c, int i) {
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
};

// ---- plain functions ----

// The selected-pages scroll bar at each edge of its scale gives a one-page selection that time,
// and the page's time shows at the same position again.
TEST_F(AnimDialogTest, TimeScrollBarGivesTheTimesOfItsScale) {
    const struct {
        int position, ms;
    } cases[] = {{0, 0},          {19, 190},       {20, 200},        {35, 950},        {36, 1000},
                 {125, 9900},     {126, 10000},    {145, 29000},     {146, 30000},     {175, 175000},
                 {176, 180000},   {233, 3600000},  {234, kStopTime}};
    TAnimEditF* d = Open(A);
    Select(d, 1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        A->PageTimes = {500, 777, 500, 500}; // a time off the scale, so every position moves it
        d->Refresh(true);
        d->TimeScrollBar->setValue(c.position);
        EXPECT_EQ(TObj::GetPageTime(A, 1), c.ms);
        EXPECT_EQ(TObj::GetPageTime(A, 0), 500);
        d->Refresh(true);
        EXPECT_EQ(d->TimeScrollBar->value(), c.position);
        EXPECT_EQ(d->PageTimeEdit->text().toStdString(), SelectedTimeText(c.ms));
    }
    EXPECT_EQ(d->PageTimeEdit->text().toStdString(), "-1:停止");
    EXPECT_EQ(d->PageTimeGrid->item(1, 1)->text().toStdString(), " -1:停止");
}

TEST_F(AnimDialogTest, ScalingToATotalKeepsRatiosAndStopPages) {
    B->Pages.resize(3);
    B->PageTimes = {1000, 2000, kStopTime};
    SetTotalPageTime(B, 6000);
    EXPECT_EQ(Times(B), (std::vector<int32_t>{2000, 4000, kStopTime}));
    SetTotalPageTime(B, 3000); // shrinking rounds down
    EXPECT_EQ(Times(B), (std::vector<int32_t>{1000, 2000, kStopTime}));
    // Without a list the single value is shared out.
    A->PageTimes.clear();
    SetTotalPageTime(A, 4000);
    EXPECT_EQ(A->Settings.PageTime, 1000);
    SetTotalPageTime(A, -1);
    EXPECT_EQ(Times(A), (std::vector<int32_t>(4, kStopTime)));
    // All stop pages: every time starts from 0 and shares the total.
    SetTotalPageTime(A, 800);
    EXPECT_EQ(Times(A), (std::vector<int32_t>(4, 200)));
}

TEST_F(AnimDialogTest, SelectedPagesTakeATypedTotal) {
    TAnimEditF* d = Open(A);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle().toStdString(), "ｱﾆﾒｰｼｮﾝ設定 - a");
    Select(d, 1, 1);
    Enter(d->PageTimeEdit, "1'30.5");
    EXPECT_EQ(Times(A), (std::vector<int32_t>{500, 90500, 500, 500}));
    EXPECT_EQ(d->PageTimeGrid->item(1, 1)->text().toStdString(), " 1'30.50");
    EXPECT_EQ(d->PageTimeGrid->item(0, 1)->text().toStdString(), "   0.500");
    // Typed back to the others' time, the list goes again.
    Enter(d->PageTimeEdit, "0.5");
    EXPECT_TRUE(A->PageTimes.empty());
    EXPECT_EQ(A->Settings.PageTime, 500);
    // Two pages of 500 typed to 3 s share it as they stood; the total follows.
    Select(d, 2, 3);
    Enter(d->PageTimeEdit, "3");
    EXPECT_EQ(Times(A), (std::vector<int32_t>{500, 500, 1500, 1500}));
    EXPECT_EQ(d->TotalPageTimeEdit->text().toStdString(), "   4.000");
    EXPECT_EQ(d->TotalScrollBar->value(), TimeToBarPos(4000));
    // The scroll bar of the selected pages: position 36 is one second for the pair.
    d->TimeScrollBar->setValue(36);
    EXPECT_EQ(Times(A), (std::vector<int32_t>{500, 500, 500, 500}));
    // The total field at its end: every page stops.
    d->TotalScrollBar->setValue(kTimeBarMax);
    EXPECT_EQ(Times(A), (std::vector<int32_t>(4, kStopTime)));
    EXPECT_EQ(d->TotalPageTimeEdit->text().toStdString(), " -1:停止");
}

// Up and Down in the selected-pages field scale the selected pages to the new total, as typing
// that total would, rather than giving each page the whole total.
TEST_F(AnimDialogTest, UpAndDownRescaleTheSelectedPagesToTheNewTotal) {
    A->Pages.resize(3);
    A->PageTimes = {500, 250, 250};
    TAnimEditF* d = Open(A);
    Select(d, 0, 2);
    d->PageTimeEdit->setFocus();
    EXPECT_EQ(d->PageTimeEdit->text().toStdString(), "   1.000");
    Key(d->PageTimeEdit, Qt::Key_Up);
    EXPECT_EQ(Times(A), (std::vector<int32_t>{550, 275, 275}));
    EXPECT_EQ(d->PageTimeEdit->text().toStdString(), "   1.100");
    Key(d->PageTimeEdit, Qt::Key_Down);
    EXPECT_EQ(Times(A), (std::vector<int32_t>{500, 250, 250}));
    Key(d->PageTimeEdit, Qt::Key_Down, Qt::ShiftModifier); // 0 s, the nearest whole second
    EXPECT_EQ(Times(A), (std::vector<int32_t>{0, 0, 0}));
    Key(d->PageTimeEdit, Qt::Key_Down, Qt::ShiftModifier); // held at 0
    EXPECT_EQ(Times(A), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(A->PageTimes.empty()) << "equal pages drop the list";
    Key(d->PageTimeEdit, Qt::Key_Up, Qt::ControlModifier); // from 0 they share 10 ms
    EXPECT_EQ(Times(A), (std::vector<int32_t>{3, 3, 3}));
    // Two of three pages: the third keeps its time.
    A->PageTimes = {1000, 200, 300};
    Select(d, 0, 1);
    d->ShowSelectedTime(true);
    d->PageTimeEdit->setFocus();
    Key(d->PageTimeEdit, Qt::Key_Up);
    EXPECT_EQ(Times(A), (std::vector<int32_t>{1083, 217, 300}));
    // The total field ignores the arrows.
    d->TotalPageTimeEdit->setFocus();
    Key(d->TotalPageTimeEdit, Qt::Key_Up);
    EXPECT_EQ(Times(A), (std::vector<int32_t>{1083, 217, 300}));
}

TEST_F(AnimDialogTest, ControlsWriteTheSettingsBlock) {
    TAnimEditF* d = Open(A);
    A->Settings.MouseDragModes = 0x10;
    A->ChangeFlags = 0;
    d->StartAnimCBox->click();
    EXPECT_EQ(A->Settings.DispAnim, 1);
    EXPECT_EQ(A->ChangeFlags & kAllChanged, kAllChanged);
    d->AutoAnimCBox->click();
    EXPECT_EQ(A->Settings.LoopAnim, 1);
    d->AutoZeroPageCBox->click();
    EXPECT_EQ(A->Settings.AutoZeroPage, 1);
    Choose(d->LoopCountComboBox, 3);
    EXPECT_EQ(A->Settings.AnimCount, 3);
    Choose(d->MouseDragCBox, 2);
    EXPECT_EQ(A->Settings.MouseDragModes, 0x12) << "the mouse-over bit stays";
    d->NextPageAtCursorCBox->click();
    EXPECT_EQ(A->Settings.MouseDragModes, 0x02);
    Choose(d->AnimTypeCBox, 5);
    Choose(d->PAnimTypeCBox, 7);
    EXPECT_EQ(A->Settings.MouseModes, 0x75);
    d->PageMode2RBtn->click();
    EXPECT_EQ(A->Settings.AnimMode, 2);
    // The jump list is filled when it drops down: item 1 is -3, past the four fixed ones the
    // parent's pages.
    d->JumpPageCBoxDropDown();
    EXPECT_EQ(d->JumpPageCBox->itemText(4).toStdString(), "0:");
    Choose(d->JumpPageCBox, 1);
    EXPECT_EQ(A->Settings.MouseJumpPage, -3);
    EXPECT_EQ(d->JumpPageCBox->currentText().toStdString(), "-3:次ﾍﾟｰｼﾞ(最後まで)");
    // A mode chosen while the effect time is 0 sets the time to MAX; the parameter is byte 1.
    A->Settings.EffectWord = 0;
    Choose(d->AnimEffectCBox, 2);
    EXPECT_EQ(A->Settings.EffectWord, 0x020010u);
    EXPECT_EQ(d->EffectTimeTrackBar->value(), 16);
    ASSERT_GT(d->AnimParamCBox->count(), 1);
    Choose(d->AnimParamCBox, 1);
    d->EffectTimeTrackBar->setValue(4);
    EXPECT_EQ(A->Settings.EffectWord, 0x020104u);
    // Frame stepping puts the part on the whole page below.
    TObj::SetPageNo(A, 2.6);
    d->IntPageCBox->click();
    EXPECT_EQ(A->Settings.StepAnim, 1);
    EXPECT_EQ(A->PagePos, 2.0);
    // A count set by a script beyond the list shows as an extra item and survives other edits.
    A->Settings.AnimCount = 20;
    d->Refresh(true);
    EXPECT_EQ(d->LoopCountComboBox->currentText().toStdString(), "20回");
    d->AutoZeroPageCBox->click();
    EXPECT_EQ(A->Settings.AnimCount, 20);
    EXPECT_EQ(d->LoopCountComboBox->currentText().toStdString(), "20回");
    A->Settings.AnimCount = 2;
    d->Refresh(true);
    EXPECT_EQ(d->LoopCountComboBox->count(), 16);
    EXPECT_GT(Form.Updates, 0);
}

TEST_F(AnimDialogTest, PlayingFollowsTheRunStatusAndStartBoxes) {
    TAnimEditF* d = Open(A);
    A->Settings.AnimCount = 3;
    d->AnimRunStatusCBox->click();
    EXPECT_EQ(Engine.Calls, (std::vector<std::string>{"play a 3 0"}));
    A->PagePos = 1.4;
    d->AnimRunStatusCBox->click();
    EXPECT_EQ(Engine.Calls.back(), "stop a");
    EXPECT_EQ(A->PagePos, 1.0);
    // The repeat box starts the animation (not started on view).
    d->AutoAnimCBox->click();
    EXPECT_EQ(Engine.Calls.back(), "play a 3 0");
    EXPECT_TRUE(d->AnimRunStatusCBox->isChecked());
}

TEST_F(AnimDialogTest, PerPageEffectsFollowTheCurrentPage) {
    TAnimEditF* d = Open(A);
    A->Settings.EffectWord = 0x010004;
    d->EffectAtPageCBox->click();
    EXPECT_EQ(A->EffectWords, std::vector<uint32_t>(4, 0x010004u));
    TObj::SetPageNo(A, 2);
    d->Refresh(true);
    Choose(d->AnimEffectCBox, 4);
    EXPECT_EQ(A->EffectWords, (std::vector<uint32_t>{0x010004, 0x010004, 0x040004, 0x010004}));
    d->EffectAtPageCBox->click();
    EXPECT_TRUE(A->EffectWords.empty());
}

// Wait times have one limit however they are entered: the 16-bit milliseconds they are stored in.
TEST_F(AnimDialogTest, WaitTimesAreHeldWithinTheirStoredRange) {
    const struct {
        const char* text;
        int ms;
    } cases[] = {{"1.2345", 1235}, {"-3", 0}, {"x", 0}, {"65.535", 65535}, {"70", 65535}, {"600", 65535}};
    for (const auto& c : cases) EXPECT_EQ(WaitTimeFromText(c.text), c.ms) << c.text;
    TAnimEditF* d = Open(A);
    Enter(d->Time1Edit, "70");
    EXPECT_EQ(A->Settings.AnimMinWaitTime, 65535);
    EXPECT_EQ(d->Time1Edit->text().toStdString(), " 65.535");
    // Stepping up at the limit stays there; Shift steps a second, rounded to it.
    d->Time2Edit->setFocus();
    d->Time2Edit->setText("65.5");
    Key(d->Time2Edit, Qt::Key_Up);
    EXPECT_EQ(A->Settings.AnimMaxWaitTime, 65535);
    d->Time2Edit->setText("2.34");
    Key(d->Time2Edit, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(A->Settings.AnimMaxWaitTime, 1000);
    EXPECT_EQ(d->Time2Edit->text().toStdString(), "  1.000");
}

TEST_F(AnimDialogTest, DeletingPagesKeepsTheLastAndGoesLastFirst) {
    // Every row selected: pages 2, 1 and 0 go in that order; the last one stays.
    A->Settings.SetMouseMode(3);
    std::vector<int> reported;
    EXPECT_EQ(DeleteSelectedPages(A, 0, 3, [&](int percent) { reported.push_back(percent); }), 3);
    EXPECT_EQ(reported, (std::vector<int>{0, 33, 66}));
    ASSERT_EQ(TObj::PageCount(A), 1);
    EXPECT_EQ(A->Pages[0].Name, "p3");
    EXPECT_EQ(A->Settings.MouseMode(), 0) << "a click that steps pages means nothing on one page";
    EXPECT_EQ(DeleteSelectedPages(A, 0, 0), 0);

    // Through the dialog: the button posts command 25, which the main form runs afterwards.
    B->Pages.resize(4);
    for (int i = 0; i < 4; ++i) B->Pages[size_t(i)].Name = "q" + std::to_string(i);
    B->PageTimes = {100, 200, 300, 400};
    B->Settings.SetMouseMode(1);
    TAnimEditF* d = Open(B);
    Select(d, 1, 2);
    d->DeletePageBtn->click();
    EXPECT_EQ(Form.Posted, std::vector<int>{mcDeleteAnimPages});
    EXPECT_EQ(TObj::PageCount(B), 4) << "nothing goes before the command runs";
    Inspector().RunEditorCommand(mcDeleteAnimPages, nullptr);
    ASSERT_EQ(TObj::PageCount(B), 2);
    EXPECT_EQ(B->Pages[0].Name, "q0");
    EXPECT_EQ(B->Pages[1].Name, "q3");
    EXPECT_EQ(Times(B), (std::vector<int32_t>{100, 400}));
    EXPECT_EQ(B->Settings.MouseMode(), 1);
    EXPECT_EQ(d->PageTimeGrid->rowCount(), 2);
    EXPECT_TRUE(d->DeletePageBtn->isEnabled());
    EXPECT_TRUE(d->isEnabled());
}

TEST_F(AnimDialogTest, EnterInThePageGridRenamesTheCurrentPage) {
    NamingHost host;
    InstallDialogHost(&host);
    TAnimEditF* d = Open(A);
    Select(d, 2, 2);
    A->ChangeFlags = 0;
    Key(d->PageTimeGrid, Qt::Key_Return);
    InstallDialogHost(nullptr);
    EXPECT_EQ(host.Caption, "ﾍﾟｰｼﾞ名の入力 - a (2/4)");
    EXPECT_EQ(host.Initial, "p2");
    EXPECT_EQ(A->Pages[2].Name, "intro");
    EXPECT_EQ(A->ChangeFlags & kAllChanged, kAllChanged);
    EXPECT_EQ(d->PageTimeGrid->item(2, 0)->text().toStdString(), "2:intro");
}

TEST_F(AnimDialogTest, FollowsTheFocusPartAndKeepsStillOutsideARun) {
    TAnimEditF* d = Open(A);
    EXPECT_TRUE(Inspector().AnimDialogShown());
    EXPECT_EQ(d->PageTimeGrid->rowCount(), 4);
    SimMain().SetFocusObj(B);
    EXPECT_EQ(d->Target(), B);
    EXPECT_EQ(d->windowTitle().toStdString(), "ｱﾆﾒｰｼｮﾝ設定 - b");
    SimMain().SetFocusObj(nullptr);
    EXPECT_EQ(d->Target(), Root);
    EXPECT_EQ(d->windowTitle().toStdString(), "ｱﾆﾒｰｼｮﾝ設定 - ");
    // Outside a run the controls keep their last values.
    App().IsRunning = 0;
    Root->Settings.DispAnim = 1;
    d->Refresh(true);
    EXPECT_FALSE(d->StartAnimCBox->isChecked());
    App().IsRunning = 1;
    Inspector().AnimDialog(nullptr, false, false);
    EXPECT_FALSE(Inspector().AnimDialogShown());
    EXPECT_EQ(d->Target(), nullptr);
    // Hidden, it does not follow.
    SimMain().SetFocusObj(A);
    EXPECT_EQ(d->Target(), nullptr);
}

TEST_F(AnimDialogTest, PreviewChangesBetweenItsPicturesAtTheEffectTime) {
    TAnimEditF* d = Open(A);
    auto pixel = [&] { return d->PreviewFrame.At(3, 77) & 0xFFFFFF; }; // a lower corner, clear of the digit
    A->Settings.EffectWord = 0x040008; // blend, two seconds
    d->AnimTimerTimer();
    EXPECT_EQ(pixel(), 0xFF0000u);
    for (int i = 0; i < 5; ++i) d->AnimTimerTimer(); // one second: half way
    const uint32_t half = pixel();
    EXPECT_NE(half, 0xFF0000u);
    EXPECT_NE(half, 0x0000FFu);
    for (int i = 0; i < 5; ++i) d->AnimTimerTimer();
    EXPECT_EQ(pixel(), 0x0000FFu);
    EXPECT_FALSE(d->AnimImage->pixmap().isNull());
    // Without an effect time it rests on the first picture.
    A->Settings.EffectWord = 0x040000;
    d->AnimTimerTimer();
    EXPECT_EQ(pixel(), 0xFF0000u);
    EXPECT_EQ(d->PreviewPhase, 0.0);
}

} // namespace
