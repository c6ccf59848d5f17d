// Live controls while the board runs: input written back to the part and reported, pushes from
// the part, per-window updates, key forwarding and the run stop.
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <utility>

#include "ControlFixture.h"

namespace {

// Records every reported change with the part's value at that moment.
class Recorder : public TRecordingServices {
  public:
    void RecordObjChange(TObj* obj, int code, TObj*) override {
        auto* data = ControlObjData(obj);
        Changes.emplace_back(code, data ? data->Value : 0);
    }
    std::vector<std::pair<int, int32_t>> Changes;
};

void TypeKey(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text) TypeKey(w, Qt::Key_unknown, QString(c));
}

void LoseFocus(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

class LiveControl : public ControlPart {
  protected:
    void SetUp() override {
        ControlPart::SetUp();
        App().IsRunning = 1;
        InstallRecording(&Rec);
        Window = std::make_unique<QWidget>();
        Window->resize(400, 300);
    }
    void TearDown() override {
        Data->RunStop();
        Window.reset();
        InstallRecording(nullptr);
        InstallMainForm(nullptr);
        ControlPart::TearDown();
    }
    // The part's live control in the window, created and placed over (10, 20) at the part's size.
    template <class W> W* Place(QWidget* window = nullptr) {
        window = window ? window : Window.get();
        Data->CreateControl(window);
        Data->PlaceControl(window, QRect(10, 20, Part->Width, Part->Height), 1.0, 1.0);
        Data->ShowControl(window);
        auto* w = qobject_cast<W*>(Data->LiveControl(window));
        EXPECT_NE(w, nullptr);
        return w;
    }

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
    Data->RunStop();

    Data->ControlType = ctListBox;
    Data->Value = 0;
    auto* list = Place<QListWidget>();
    list->setCurrentRow(2);
    EXPECT_EQ(list->currentRow(), 0);
    Data->RunStop();

    Data->ControlType = ctRadioButtons;
    auto* tab = Place<QWidget>();
    QList<QRadioButton*> buttons = tab->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    buttons[1]->click();
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_FALSE(buttons[1]->isChecked());

    EXPECT_TRUE(Rec.Changes.empty());
    EXPECT_EQ(Data->Value, 0);
}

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
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Data->LiveControl(Window.get()))->isChecked());
}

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
    TypeText(edit, "x");
    EXPECT_EQ(Part->Text, "x");
}

TEST_F(LiveControl, MemoCommitsWithTheChangeAfterEnter) {
    Data->ControlType = ctMemo;
    Part->Text = "";
    auto* memo = Place<QPlainTextEdit>();
    TypeText(memo, "ab");
    EXPECT_EQ(Part->Text, "");
    TypeKey(memo, Qt::Key_Return, "\r");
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
    EXPECT_EQ(Part->Text, "two\r\nrest");
}

TEST_F(LiveControl, AppendedMemoTextKeepsTheCaretAtTheEnd) {
    Data->ControlType = ctMemo;
    Part->Text = "line 1";
    auto* memo = Place<QPlainTextEdit>();
    memo->moveCursor(QTextCursor::Start);
    Part->Text = "line 1\nline 2";
    Data->TextChangedWhileRunning();
    Data->PlaceControl(Window.get(), QRect(10, 20, 120, 80), 1, 1);
    EXPECT_EQ(memo->textCursor().position(), int(Part->Text.size()));
}

TEST_F(LiveControl, RadioTextWithAnEmptyLineGivesTwoButtons) {
    Data->ControlType = ctRadioButtons;
    Part->Text = "A\n\nB";
    Data->Value = 1;
    QList<QRadioButton*> buttons = Place<QWidget>()->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->text(), QString("B"));
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_TRUE(buttons[1]->isChecked());
}

TEST_F(LiveControl, EveryWindowGetsTheChange) {
    Data->ControlType = ctCheckBox;
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 40; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        Place<QCheckBox>(windows.back().get());
    }
    Data->SetControlValue(1);
    for (auto& w : windows) {
        Data->PlaceControl(w.get(), QRect(10, 20, 120, 80), 1, 1);
        EXPECT_TRUE(qobject_cast<QCheckBox*>(Data->LiveControl(w.get()))->isChecked());
    }
    Data->RunStop();
}

TEST_F(LiveControl, RunStopKeepsAValueAScriptWrote) {
    Data->ControlType = ctListBox;
    Part->Text = "a\nb\nc\nd";
    Place<QListWidget>();
    Data->SetControlValue(3);
    Data->RunStop();
    EXPECT_TRUE(Data->Live.empty());
    EXPECT_EQ(Data->Value, 3);
    EXPECT_TRUE(Rec.Changes.empty());
}

// A main form that notes the keys it is given and takes an "x".
struct TKeyForm : TMainFormServices {
    std::vector<std::string> Seen;
    void ControlKeyDown(TObj* part, int& key, int) override { Seen.push_back(part->Name + " down " + std::to_string(key)); }
    void ControlKeyPress(TObj* part, char16_t& key) override {
        Seen.push_back(part->Name + " press " + std::to_string(int(key)));
        if (key == u'x') key = 0;
    }
    void ControlKeyUp(TObj* part, int& key, int) override { Seen.push_back(part->Name + " up " + std::to_string(key)); }
    int KeyNumber(int qtKey, int) override { return qtKey == Qt::Key_A ? 65 : 0; }
};

TEST_F(LiveControl, KeysAreForwardedWithThePart) {
    TKeyForm form;
    InstallMainForm(&form);
    TypeKey(Place<QPushButton>(), Qt::Key_A, "a");
    EXPECT_EQ(form.Seen, (std::vector<std::string>{"Ctl down 65", "Ctl press 97", "Ctl up 65"}));
}

TEST_F(LiveControl, SwallowedKeyDoesNotReachTheEdit) {
    TKeyForm form;
    InstallMainForm(&form);
    Data->ControlType = ctEdit;
    Part->Text = "";
    auto* edit = Place<QLineEdit>();
    TypeText(edit, "axb");
    EXPECT_EQ(edit->text(), QString("ab"));
}

TEST_F(LiveControl, DrawWithAWindowPlacesTheLiveControl) {
    TImg target = Canvas(400, 300);
    ObjTransform xf;
    TKindDrawArgs a;
    a.Target = &target;
    a.Transform = &xf;
    a.HostForm = Window.get();
    a.Unclipped = TKindRect{30, 40, 150, 120};
    Data->Draw(a);
    QWidget* control = Data->LiveControl(Window.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), QRect(30, 40, 120, 80));
    EXPECT_FALSE(control->isHidden());
    EXPECT_EQ(OpaqueCount(target), 0);

    // With a part holding the selection focus the picture is drawn and the control hidden.
    SimState().FocusObj = Part;
    Data->Draw(a);
    SimState().FocusObj = nullptr;
    EXPECT_TRUE(control->isHidden());
}

TEST_F(LiveControl, DestroyedWindowTakesItsControlAlong) {
    auto window = std::make_unique<QWidget>();
    Place<QPushButton>(window.get());
    window.reset();
    EXPECT_EQ(Data->LiveControl(nullptr), nullptr);
    Data->HideControl();
    Data->RunStop();
}

} // namespace
