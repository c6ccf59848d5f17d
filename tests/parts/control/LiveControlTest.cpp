// Live controls while the board runs: input written back to the part and reported, pushes from
// the part, per-window updates, key forwarding and the run stop.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFontInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <string>
#include <utility>

#include "ControlFixture.h"

namespace {

// Records every reported change with the part's value at that moment.
class Recorder : public TDocumentListener {
  public:
    // The value is copied during the call because it may change again at once: a button click
    // reports 1 and then 0. Objects without control data are noted with 0.
    void PartChanged(TObj* obj, int code, TObj*) override {
        auto* data = ControlObjData(obj);
        Changes.emplace_back(code, data ? data->Value : 0);
    }
    std::vector<std::pair<int, int32_t>> Changes;
};

// The events go straight to the widget and are handled before sendEvent returns, so no window has
// to be active and no event loop has to run.
void TypeKey(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void TypeText(QWidget* w, const QString& text) {
    // The character travels in the event's text alone; the key code stays unknown.
    for (QChar c : text) TypeKey(w, Qt::Key_unknown, QString(c));
}

void LoseFocus(QWidget* w) {
    // A real focus change would need an active window, so the event is sent by hand.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

class LiveControl : public ControlPart {
  protected:
    // The base fixture comes first, since Root, which is used below, is taken from it. RootObj
    // must name the part's own document, or drawing would make no live control.
    void SetUp() override {
        ControlPart::SetUp();
        App().IsRunning = 1;
        App().Changes.AddListener(&Rec);
        SimState().RootObj = Root.get();
        Window = std::make_unique<QWidget>();
        Window->resize(400, 300);
    }
    // The run is stopped while the window and the listener still exist. The installed services and
    // the simulation state outlive a test, so they are put back to empty for the next one.
    void TearDown() override {
        Data->RunStop();
        Window.reset();
        App().Changes.RemoveListener(&Rec);
        InstallMainForm(nullptr);
        InstallBoard(nullptr);
        InstallRunEngine(nullptr);
        SimState().RootObj = nullptr;
        SimState().FocusObj = nullptr;
        App().BoardMode = 0;
        ControlPart::TearDown();
    }
    // The part's live control in the window, created and placed over (10, 20) at the part's size.
    template <class W> W* Place(QWidget* window = nullptr) {
        window = window ? window : Window.get();
        // The order matters: the control is made, then placed, which also brings it up to date
        // with the part, and then shown.
        Data->CreateControl(window);
        Data->PlaceControl(window, QRect(10, 20, Part->Width, Part->Height), 1.0, 1.0);
        Data->ShowControl(window);
        auto* w = qobject_cast<W*>(Data->LiveControl(window));
        // EXPECT is used because ASSERT cannot return from a function that gives back a value. A
        // wrong widget type is recorded as a failure and the caller gets null.
        EXPECT_NE(w, nullptr);
        return w;
    }

    // Registered by address in SetUp, so it has to stay in the fixture until TearDown removes it.
    Recorder Rec;
    std::unique_ptr<QWidget> Window;
};

using Reports = std::vector<std::pair<int, int32_t>>;

TEST_F(LiveControl, ButtonClickReportsOneThenZero) {
    const struct {
        int32_t before;
        Reports reports;
    } cases[] = {{0, {{14, 1}, {14, 0}}}, {1, {{14, 0}}}, {5, {{14, 1}, {14, 0}}}};
    for (const auto& c : cases) {
        Data->Value = c.before;
        Rec.Changes.clear();
        Place<QPushButton>()->click();
        EXPECT_EQ(Rec.Changes, c.reports) << c.before;
        EXPECT_EQ(Data->Value, 0);
    }
}

TEST_F(LiveControl, ButtonWithoutInputDoesNothing) {
    // 150 has the enabled bit without the input bit, so Qt delivers the click and the control
    // itself has to refuse it.
    Part->DrawRate = 150;
    Place<QPushButton>()->click();
    EXPECT_TRUE(Rec.Changes.empty());
    EXPECT_EQ(Data->Value, 0);
}

TEST_F(LiveControl, RefusedChoicesAreUndoneAndNotReported) {
    Part->DrawRate = 150; // enabled, no input
    Part->Text = "a\nb\nc";
    Data->ControlType = ctCheckBox;
    auto* box = Place<QCheckBox>();
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Ending the run discards the live control, so the next Place builds a widget of the new type
    // instead of finding the old one.
    Data->RunStop();

    Data->ControlType = ctListBox;
    Data->Value = 0;
    auto* list = Place<QListWidget>();
    // Changing the row emits the same signal as a choice by the user; the refusal must set the row
    // back to the part's value, 0.
    list->setCurrentRow(2);
    EXPECT_EQ(list->currentRow(), 0);
    Data->RunStop();

    Data->ControlType = ctDropDown;
    auto* combo = Place<QComboBox>();
    // Setting the index from code does not emit activated, so the test has to emit it separately.
    combo->setCurrentIndex(1);
    emit combo->activated(1); // what a choice from the open list gives
    EXPECT_EQ(combo->currentIndex(), 0);
    Data->RunStop();

    Data->ControlType = ctRadioButtons;
    // Radio buttons sit inside a container widget, so the live control is fetched as a plain
    // QWidget and the buttons as its children.
    auto* tab = Place<QWidget>();
    QList<QRadioButton*> buttons = tab->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    buttons[1]->click();
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_FALSE(buttons[1]->isChecked());

    // Checked once after the four refusals: undoing a choice must not itself look like a change.
    EXPECT_TRUE(Rec.Changes.empty());
    EXPECT_EQ(Data->Value, 0);
}

// The value carries over from one control to the next, and each choice differs from it: 0 to 1, 1
// to 2, 2 to 0. That gives three reports.
TEST_F(LiveControl, AcceptedChoicesSetTheValueAndReportIt) {
    Part->Text = "a\nb\nc";
    Data->ControlType = ctCheckBox;
    Place<QCheckBox>()->click();
    EXPECT_EQ(Data->Value, 1);
    Data->RunStop();

    Data->ControlType = ctListBox;
    Place<QListWidget>()->setCurrentRow(2);
    EXPECT_EQ(Data->Value, 2);
    Data->RunStop();

    Data->ControlType = ctRadioButtons;
    Place<QWidget>()->findChildren<QRadioButton*>()[0]->click();
    EXPECT_EQ(Data->Value, 0);
    EXPECT_EQ(Rec.Changes, (Reports{{14, 1}, {14, 2}, {14, 0}}));
}

TEST_F(LiveControl, CheckBoxTickFollowsNonZeroValue) {
    Data->ControlType = ctCheckBox;
    Data->Value = -3;
    EXPECT_TRUE(Place<QCheckBox>()->isChecked());
    Data->SetControlValue(0);
    // Setting the value does not reach the widget in this test until it is placed again, which is
    // when pending changes are pushed.
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Data->LiveControl(Window.get()))->isChecked());
}

// Follows one edit through both ways of writing back. Until Enter or the loss of focus, the typed
// text lives in the widget alone and the part keeps its old text.
TEST_F(LiveControl, EditWithoutCommitOnChangeWritesOnEnterOrFocusLoss) {
    Data->ControlType = ctEdit;
    Part->Text = "";
    auto* edit = Place<QLineEdit>();
    TypeText(edit, "ab");
    EXPECT_EQ(edit->text(), QString("ab"));
    EXPECT_EQ(Part->Text, "");
    TypeKey(edit, Qt::Key_Return, "\r");
    EXPECT_EQ(Part->Text, "ab");
    EXPECT_EQ(edit->text(), QString("ab")); // Enter types nothing
    // Placing after the commit must leave the selection alone; otherwise the next key would be
    // added to "ab" instead of replacing it.
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    // Enter selected the whole text, so typing replaces it.
    TypeText(edit, "c");
    EXPECT_EQ(edit->text(), QString("c"));
    EXPECT_EQ(Part->Text, "ab");
    LoseFocus(edit);
    EXPECT_EQ(Part->Text, "c");
}

TEST_F(LiveControl, EditWithCommitOnChangeWritesEveryChange) {
    Data->ControlType = ctEdit;
    Data->CommitOnChange = 1;
    Part->Text = "";
    auto* edit = Place<QLineEdit>();
    // One key is enough: no Enter and no focus loss follow, yet the part has the text.
    TypeText(edit, "x");
    EXPECT_EQ(Part->Text, "x");
}

TEST_F(LiveControl, KeysTypedBeforeTheNextPlacingAreAllKept) {
    Data->ControlType = ctEdit;
    Data->CommitOnChange = 1;
    Part->Text = "";
    QWidget second;
    Place<QLineEdit>(&second);
    auto* edit = Place<QLineEdit>();
    // Three keys arrive with no placing in between. If a commit caused the part's text to be
    // pushed back over newer typing, a letter would be lost.
    TypeText(edit, "xyz");
    EXPECT_EQ(Part->Text, "xyz");
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    EXPECT_EQ(edit->text(), QString("xyz"));
    // The other window takes the text at its next placing.
    Data->PlaceControl(&second, QRect(10, 20, 120, 80), 1, 1);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Data->LiveControl(&second))->text(), QString("xyz"));
    // The second window is a local and goes before TearDown runs, so the run is ended while it
    // still exists.
    Data->RunStop();
}

TEST_F(LiveControl, MemoCommitsWithTheChangeAfterEnter) {
    Data->ControlType = ctMemo;
    Part->Text = "";
    auto* memo = Place<QPlainTextEdit>();
    TypeText(memo, "ab");
    // Plain typing is held back because commit on change is off by default.
    EXPECT_EQ(Part->Text, "");
    TypeKey(memo, Qt::Key_Return, "\r");
    // The line break typed by Enter is part of the committed text.
    EXPECT_EQ(Part->Text, "ab\n");
}

TEST_F(LiveControl, TextPushedByTheProgramIsNotWrittenBack) {
    Data->ControlType = ctEdit;
    Data->CommitOnChange = 1;
    Part->Text = "one";
    auto* edit = Place<QLineEdit>();
    EXPECT_EQ(edit->text(), QString("one"));
    Part->Text = "two\r\nrest";
    Data->TextChangedWhileRunning();
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    EXPECT_EQ(edit->text(), QString("two"));
    // The edit shows the first line alone. Treating this push as typing would cut the part's text
    // down to "two".
    EXPECT_EQ(Part->Text, "two\r\nrest");
}

TEST_F(LiveControl, AppendedMemoTextKeepsTheCaretAtTheEnd) {
    Data->ControlType = ctMemo;
    Part->Text = "line 1";
    auto* memo = Place<QPlainTextEdit>();
    // The caret is moved away from the end first, so the position checked below must come from the
    // push.
    memo->moveCursor(QTextCursor::Start);
    Part->Text = "line 1\nline 2";
    Data->TextChangedWhileRunning();
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    // The text is plain ASCII, so its length in bytes equals the caret position: 6 + 1 + 6 = 13.
    EXPECT_EQ(memo->textCursor().position(), int(Part->Text.size()));
}

TEST_F(LiveControl, RadioTextWithAnEmptyLineGivesTwoButtons) {
    Data->ControlType = ctRadioButtons;
    Part->Text = "A\n\nB";
    // The value counts buttons, not lines of text: 1 means "B", although the line at index 1 is
    // the empty one.
    Data->Value = 1;
    QList<QRadioButton*> buttons = Place<QWidget>()->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->text(), QString("B"));
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_TRUE(buttons[1]->isChecked());
}

// A live list follows the font size pushed from the part: its rows stay as high as the font.
TEST_F(LiveControl, LiveListRowsFollowTheFontSize) {
    Part->Text = "one\r\ntwo";
    Data->ControlType = ctListBox;
    Data->FontSize = 12;
    auto* list = Place<QListWidget>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->sizeHintForRow(0), QFontInfo(list->font()).pixelSize());
    const int before = list->sizeHintForRow(0);
    Data->FontSize = 36;
    // Writing the field directly raises no flag, so the push is requested by hand; the next
    // placing then applies the new size.
    Data->PushPending = 1;
    Data->PlaceControl(Window.get(), QRect(10, 20, Part->Width, Part->Height), 1.0, 1.0);
    EXPECT_EQ(list->sizeHintForRow(0), QFontInfo(list->font()).pixelSize());
    // Guards against a font and rows that agree merely because neither of them changed.
    EXPECT_GT(list->sizeHintForRow(0), before);
}

TEST_F(LiveControl, EveryWindowGetsTheChange) {
    Data->ControlType = ctCheckBox;
    std::vector<std::unique_ptr<QWidget>> windows;
    // The change has to stay pending separately for each window: placing the first one must not
    // use it up for the other 39.
    for (int i = 0; i < 40; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        Place<QCheckBox>(windows.back().get());
    }
    Data->SetControlValue(1);
    for (auto& w : windows) {
        Data->PlaceControl(w.get(), QRect(10, 20, 120, 80), 1, 1);
        EXPECT_TRUE(qobject_cast<QCheckBox*>(Data->LiveControl(w.get()))->isChecked());
    }
    // The windows are locals too, so their controls are removed before the windows go.
    Data->RunStop();
}

TEST_F(LiveControl, RunStopKeepsAValueAScriptWrote) {
    Data->ControlType = ctListBox;
    Part->Text = "a\nb\nc\nd";
    Place<QListWidget>();
    // There is no placing after this, so the list on screen still shows row 0. Stopping must not
    // write that old row over the 3.
    Data->SetControlValue(3);
    Data->RunStop();
    EXPECT_TRUE(Data->Live.empty());
    EXPECT_EQ(Data->Value, 3);
    // Neither the write from code nor the stop counts as input by the user.
    EXPECT_TRUE(Rec.Changes.empty());
}

// A main form that notes the keys it is given and takes an "x".
struct TKeyForm : TMainFormServices {
    std::vector<std::string> Seen;
    void ControlKeyDown(TObj* part, int& key, int) override { Seen.push_back(part->Name + " down " + std::to_string(key)); }
    // The key is passed by reference, and setting it to 0 swallows the press. It is noted before
    // that, so a swallowed key still appears in Seen.
    void ControlKeyPress(TObj* part, char16_t& key) override {
        Seen.push_back(part->Name + " press " + std::to_string(int(key)));
        if (key == u'x') key = 0;
    }
    void ControlKeyUp(TObj* part, int& key, int) override { Seen.push_back(part->Name + " up " + std::to_string(key)); }
    // Key_A alone has a number here; other keys give 0.
    int KeyNumber(int qtKey, int) override { return qtKey == Qt::Key_A ? 65 : 0; }
};

TEST_F(LiveControl, KeysAreForwardedWithThePart) {
    TKeyForm form;
    InstallMainForm(&form);
    TypeKey(Place<QPushButton>(), Qt::Key_A, "a");
    // The order is down, press, up. Down and up carry the key number 65, the press carries the
    // character code of "a", 97.
    EXPECT_EQ(form.Seen, (std::vector<std::string>{"Ctl down 65", "Ctl press 97", "Ctl up 65"}));
}

TEST_F(LiveControl, SwallowedKeyDoesNotReachTheEdit) {
    TKeyForm form;
    InstallMainForm(&form);
    Data->ControlType = ctEdit;
    Part->Text = "";
    auto* edit = Place<QLineEdit>();
    // The "x" is zeroed by the form on its way, so it must be missing from the edit while its
    // neighbours arrive.
    TypeText(edit, "axb");
    EXPECT_EQ(edit->text(), QString("ab"));
}

TEST_F(LiveControl, DrawWithAWindowPlacesTheLiveControl) {
    TImg target = Canvas(400, 300);
    ObjTransform xf;
    TKindDrawArgs a;
    a.Target = &target;
    a.Transform = &xf;
    // Naming a window is what makes the draw use a live control instead of the picture.
    a.HostForm = Window.get();
    a.Unclipped = TKindRect{30, 40, 150, 120};
    Data->Draw(a);
    QWidget* control = Data->LiveControl(Window.get());
    ASSERT_NE(control, nullptr);
    // The rectangle's corners (30, 40) and (150, 120) give a control of 120 x 80.
    EXPECT_EQ(control->geometry(), QRect(30, 40, 120, 80));
    EXPECT_FALSE(control->isHidden());
    // While the live control is visible, no picture is painted beneath it.
    EXPECT_EQ(OpaqueCount(target), 0);

    // With a part holding the selection focus the picture is drawn and the control hidden.
    SimState().FocusObj = Part;
    Data->Draw(a);
    SimState().FocusObj = nullptr;
    EXPECT_TRUE(control->isHidden());
}

// A board whose current tool the test chooses.
struct TToolBoard : TBoardServices {
    // 4 is a tool that leaves live controls in place, as the table of the next test shows.
    int Tool = 4;
    int ToolBtnIndex() override { return Tool; }
};

TEST_F(LiveControl, BoardScissorsAndArrowShowThePictureInstead) {
    TToolBoard board;
    InstallBoard(&board);
    const struct {
        int boardMode, tool;
        bool live;
    } cases[] = {{1, 2, false}, {1, 3, false}, {1, 4, true}, {1, 5, true}, {1, 1, true}, {0, 2, true}, {0, 3, true}};
    for (const auto& c : cases) {
        App().BoardMode = uint8_t(c.boardMode);
        board.Tool = c.tool;
        TImg target = Canvas(400, 300);
        ObjTransform xf;
        TKindDrawArgs a;
        a.Target = &target;
        // The picture is clipped and positioned in coordinates around the middle of the 400 x 300
        // canvas, so the clip and the target rectangle have to agree.
        a.Clip = TKindRect{-200, -150, 200, 150};
        target.Rect = TRect{-200, -150, 200, 150};
        a.Transform = &xf;
        a.HostForm = Window.get();
        a.Unclipped = TKindRect{30, 40, 150, 120};
        Data->Draw(a);
        QWidget* control = Data->LiveControl(Window.get());
        const std::string what = "board " + std::to_string(c.boardMode) + " tool " + std::to_string(c.tool);
        // A control that was not created counts as not live. The first case asks for the picture,
        // so there need not be a control yet.
        EXPECT_EQ(control && !control->isHidden(), c.live) << what;
        // Exactly one of the two must be seen, the control or the picture.
        EXPECT_EQ(OpaqueCount(target) > 0, !c.live) << what;
    }
}

TEST_F(LiveControl, PartOfAnotherDocumentThanTheRunningOneGetsNoLiveControl) {
    TObj other(nullptr, "Other", okDraw);
    // The running document is now a different root, so the part, though drawn into a window, is
    // not part of the run.
    SimState().RootObj = &other;
    TImg target = Canvas(400, 300);
    TKindDrawArgs a;
    a.Target = &target;
    a.HostForm = Window.get();
    a.Unclipped = TKindRect{30, 40, 150, 120};
    Data->Draw(a);
    EXPECT_EQ(Data->LiveControl(Window.get()), nullptr);
    EXPECT_EQ(OpaqueCount(target), 0);
    // Put back before the local root goes out of scope.
    SimState().RootObj = Root.get();
}

// A main form that keeps its controls hidden while Suspended, and notes the commands posted.
struct TSuspendingForm : TMainFormServices {
    bool Suspended = false;
    std::vector<void*> Held;
    std::vector<int> Commands;
    // Returning true tells the caller to leave the control hidden. A control already in the list
    // is not added again, so repeated shows keep one entry.
    bool HoldChildControl(void* control) override {
        if (Suspended && std::find(Held.begin(), Held.end(), control) == Held.end()) Held.push_back(control);
        return Suspended;
    }
    // A control hidden while waiting leaves the list, so it is not shown later by mistake.
    bool ReleaseChildControl(void* control) override {
        if (Suspended) std::erase(Held, control);
        return Suspended;
    }
    void PostCommand(int command, void*, int64_t) override { Commands.push_back(command); }
};

TEST_F(LiveControl, ControlsShownWhileTheMainFormKeepsThemHiddenWaitInItsList) {
    TSuspendingForm form;
    InstallMainForm(&form);
    form.Suspended = true;
    Data->ControlType = ctCheckBox;
    auto* box = Place<QCheckBox>();
    EXPECT_TRUE(box->isHidden());
    // A second show while suspended must leave the control waiting once.
    Data->ShowControl(Window.get());
    EXPECT_EQ(form.Held, (std::vector<void*>{box}));
    Data->HideControl(Window.get());
    EXPECT_TRUE(form.Held.empty());
    form.Suspended = false;
    // With the suspension over, the form declines to hold the control and it appears at once.
    Data->ShowControl(Window.get());
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->isEnabled());
}

// A run engine that notes the run-time focus part.
struct TFocusEngine : TRunEngineServices {
    void SetFocusObj(TObj* obj) override { SimState().FocusObj = obj; }
};

TEST_F(LiveControl, RightClickInBoardModeWithTheScissorsSelectsThePartAndAsksForTheMenu) {
    TToolBoard board;
    TSuspendingForm form;
    TFocusEngine engine;
    InstallBoard(&board);
    InstallMainForm(&form);
    InstallRunEngine(&engine);
    // Set before the controls are made. Their context-menu policy, checked below, is Qt's default
    // outside board mode.
    App().BoardMode = 1;
    Data->ControlType = ctEdit;
    // A second part with its own live control in the same window shows that the right click hides
    // more than the control it lands on.
    auto* other = new TObj(Root.get(), "Other", okControl);
    other->Width = other->Height = 50;
    TControlObjData* otherData = ControlObjData(other);
    otherData->CreateControl(Window.get());
    otherData->PlaceControl(Window.get(), QRect(200, 20, 50, 50), 1, 1);
    otherData->ShowControl(Window.get());
    QWidget* otherControl = otherData->LiveControl(Window.get());
    auto* edit = Place<QLineEdit>();
    // With this policy Qt emits a signal instead of opening the edit's own menu, which lets the
    // part answer the click.
    ASSERT_EQ(edit->contextMenuPolicy(), Qt::CustomContextMenu);
    auto rightClick = [&] {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
        QApplication::sendEvent(edit, &menu);
    };
    // Another tool: nothing happens.
    board.Tool = 4;
    rightClick();
    EXPECT_EQ(SimState().FocusObj, nullptr);
    EXPECT_TRUE(form.Commands.empty());
    // The scissors: the part is selected, every live control gives way, the menu is asked for.
    board.Tool = 2;
    rightClick();
    EXPECT_EQ(SimState().FocusObj, Part);
    // The menu is requested by posting command 8 once; the earlier click with tool 4 has added
    // nothing.
    EXPECT_EQ(form.Commands, (std::vector<int>{8}));
    EXPECT_TRUE(edit->isHidden());
    EXPECT_TRUE(otherControl->isHidden());
    // TearDown ends the run for Data alone, so the other part is stopped here.
    otherData->RunStop();
}

TEST_F(LiveControl, OutsideBoardModeControlsKeepTheirOwnContextMenu) {
    Data->ControlType = ctEdit;
    EXPECT_EQ(Place<QLineEdit>()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(LiveControl, ClickIntoAnEditSelectsItsWholeText) {
    Data->ControlType = ctEdit;
    Part->Text = "hello";
    auto* edit = Place<QLineEdit>();
    for (int i = 0; i < 2; ++i) { // the second click lands on the selected text
        // Press and release are sent as separate events, since a line edit normally moves the
        // caret and clears its selection on a press.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), edit->mapToGlobal(QPointF(8, 8)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        // The released button is named as the cause and is no longer among the buttons held down.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(8, 8), edit->mapToGlobal(QPointF(8, 8)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &release);
        EXPECT_EQ(edit->selectedText(), QString("hello")) << "click " << i;
    }
}

TEST_F(LiveControl, RadioItemsAreSplitAtControlCharactersAndTrimmed) {
    const struct {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {{"A\n\nB", {"A", "B"}}, {" one \t two\r\n", {"one", "two"}}, {"  \n ", {}}, {"a b", {"a b"}}};
    for (const auto& c : cases) EXPECT_EQ(TControlObjData::RadioItems(c.text), c.items) << c.text;
    Data->ControlType = ctRadioButtons;
    // The tab has to split the text in the real widget too, not just in the static function.
    Part->Text = "x\ty";
    EXPECT_EQ(Place<QWidget>()->findChildren<QRadioButton*>().size(), 2);
}

TEST_F(LiveControl, DestroyedWindowTakesItsControlAlong) {
    auto window = std::make_unique<QWidget>();
    Place<QPushButton>(window.get());
    // Qt deletes the control together with its parent window, without a call to the part.
    window.reset();
    EXPECT_EQ(Data->LiveControl(nullptr), nullptr);
    // Hiding and stopping afterwards must cope with a control that is already gone.
    Data->HideControl();
    Data->RunStop();
}

} // namespace
