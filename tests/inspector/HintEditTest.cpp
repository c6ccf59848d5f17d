// The part information window: what its fields show and take, the name and page boxes, the
// memo and script, following the focus part, and the window size kept in the settings.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QDropEvent>
#include <QListWidget>
#include <QPushButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>

#include <cmath>
#include <numbers>

#include "inspector/DraggedVar.h"
#include "inspector/HintEdit.h"
#include "inspector/HintEditFields.h"
#include "inspector/InspectorServices.h"
#include "inspector/WatchList.h"
#include "tests/inspector/InspectorQtApp.h"
#include "model/Kind.h"
#include "parts/control/ControlObjData.h"
#include "shell/BoardHooks.h"
#include "shell/DropTarget.h"
#include "shell/InstanceTransfer.h"
#include "platform/InstanceChannel.h"
#include "inspector/AddValLinkEqu.h"
#include "inspector/LinkEquationDialog.h"
#include "model/Connector.h"
#include "tests/script/ScriptEnv.h"

namespace {

// The settings the window keeps its size in, and how often they were written.
struct FakeBoardSettings : TBoardHooks {
    int32_t Size = 0, Split = 0;
    int Writes = 0;
    int32_t InfoWinSize() override { return Size; }
    void SetInfoWinSize(int32_t s) override { Size = s; }
    int32_t InfoWinSplit() override { return Split; }
    void SetInfoWinSplit(int32_t h) override { Split = h; }
    void WriteSettingsRecord() override { ++Writes; }
};

// The run engine's focus change as the real one does it: the tools follow.
struct FocusEngine : TRunEngineServices {
    void SetFocusObj(TObj* obj) override {
        SimState().FocusObj = obj;
        Inspector().ShowFocusInTools(obj ? obj : SimState().RootObj);
    }
};

struct HintEditTest : ScriptTest {
    FakeBoardSettings Settings;
    FocusEngine Engine;
    TObj* A = nullptr;
    TObj* B = nullptr;
    TObj* C = nullptr; // child of A

    void SetUp() override {
        InspectorApp();
        ScriptTest::SetUp();
        InstallInspectorServices();
        InstallBoardHooks(&Settings);
        InstallRunEngine(&Engine);
        App().IsRunning = 1;
        SimState().RunActive = 1;
        SimState().RootObj = Root;
        A = Part("a", "");
        B = Part("b", "");
        C = Part("c", "", A);
    }
    void TearDown() override {
        DestroyHintEditF();
        UninstallInspectorServices();
        InstallRunEngine(nullptr);
        InstallBoardHooks(nullptr);
        SimState().RootObj = nullptr;
        SimState().RunActive = 0;
        SimState().FocusObj = nullptr;
        ScriptTest::TearDown();
        App().IsRunning = 0;
    }
    THintEditF* Open(TObj* part) {
        THintEditF* w = CreateHintEditF();
        w->SetObj(part);
        w->show();
        w->RefreshAll();
        return w;
    }
    static void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(to, &press);
    }
    static void Type(QLineEdit* e, const char* text) {
        e->setText(QString::fromUtf8(text));
        Key(e, Qt::Key_Return);
    }
    static std::string Text(QLineEdit* e) { return e->text().toStdString(); }
};

// ---- fields as plain functions ----

TEST_F(HintEditTest, FieldsShowTheirFormats) {
    const double pi = std::numbers::pi;
    struct Case {
        THintField field;
        double value;
        bool radians;
        const char* expected;
    } cases[] = {
        {hfPosX, 12, false, "   12.0"},
        {hfPosY, -3.25, false, "   -3.2"},
        {hfMagX, 1, false, " 1.0"},
        {hfAngle, pi / 2, false, "  90.0"},
        {hfAngle, pi / 2, true, " 1.571"},
        {hfAngle, 7.0, true, "  7.00"},
        {hfAngle, 7.0, false, "   401"},
        {hfDrawRate, 128, false, " 128"},
    };
    for (const Case& c : cases) {
        switch (c.field) {
        case hfPosX: A->PosX = c.value; break;
        case hfPosY: A->PosY = c.value; break;
        case hfMagX: A->MagX = c.value; break;
        case hfAngle: A->Angle = c.value; break;
        default: A->DrawRate = int(c.value); break;
        }
        EXPECT_EQ(FormatField(c.field, A, c.radians), c.expected) << c.value;
    }
    // The displayed size is the internal size times the magnification; the root shows its own.
    A->Width = 32;
    A->MagX = 1.5;
    EXPECT_EQ(FormatField(hfWidth, A, false), "   48.0");
    Root->Width = 640;
    Root->MagX = 3;
    EXPECT_EQ(FormatField(hfWidth, Root, false), "  640.0");
    // The layer is the index on the parent's current page; the root's is 0.
    EXPECT_EQ(FormatField(hfPosZ, B, false), "   1");
    EXPECT_EQ(FormatField(hfPosZ, Root, false), "   0");
}

TEST_F(HintEditTest, StepsFollowTheDigitsShownAndTheKeysHeld) {
    struct Case {
        THintField field;
        const char* text;
        bool up, ctrl, shift;
        const char* expected;
    } cases[] = {
        {hfPosX, "   12.0", true, false, false, "13"},
        {hfPosX, "   12.0", true, true, false, "12.1"},
        {hfPosX, "   12.0", true, false, true, "20"},
        {hfPosX, "   12.0", false, false, false, "11"},
        {hfPosX, "   12.4", true, false, false, "13"},
        {hfMagX, " 1.0", true, false, false, "1.1"},
        {hfMagX, " 1.0", true, false, true, "2"},
        {hfMagY, " 1.0", true, true, false, "1.1"},
        {hfAngle, " 1.571", true, false, false, "1.58"},
        {hfDrawRate, " 255", false, false, false, "254"},
        {hfPosZ, "   3", true, false, true, "10"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(StepFieldText(c.field, c.text, c.up, c.ctrl, c.shift, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text << " up " << c.up << " ctrl " << c.ctrl << " shift " << c.shift;
    }
    std::string out;
    EXPECT_FALSE(StepFieldText(hfPosX, "abc", true, false, false, out));
}

TEST_F(HintEditTest, TypedTextsReachThePartOrAreRefused) {
    const double pi = std::numbers::pi;
    A->Width = 32;
    struct Case {
        THintField field;
        const char* text;
        bool taken;
        double (*read)(TObj*);
        double expected;
    } cases[] = {
        {hfDrawRate, "300", true, [](TObj* p) { return double(p->DrawRate); }, 255},
        {hfDrawRate, "-5", true, [](TObj* p) { return double(p->DrawRate); }, 0},
        // Not a number: refused, so the part stays visible and takes the mouse.
        {hfDrawRate, "abc", false, [](TObj* p) { return double(p->DrawRate); }, 0},
        {hfDrawRate, "  200.9", true, [](TObj* p) { return double(p->DrawRate); }, 200},
        {hfPosX, "12abc", true, [](TObj* p) { return p->PosX; }, 12},
        {hfPosX, "", false, [](TObj* p) { return p->PosX; }, 12},
        {hfPosX, "-", false, [](TObj* p) { return p->PosX; }, 12},
        {hfPosX, "1e999", false, [](TObj* p) { return p->PosX; }, 12},
        {hfPosY, " -2.5e1", true, [](TObj* p) { return p->PosY; }, -25},
        {hfAngle, "180", true, [](TObj* p) { return p->Angle; }, pi},
        {hfWidth, "64", true, [](TObj* p) { return p->MagX; }, 2},
        {hfMagY, "-0.5", true, [](TObj* p) { return p->MagY; }, -0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyFieldText(c.field, A, c.text, false), c.taken) << c.text;
        EXPECT_NEAR(c.read(A), c.expected, 1e-12) << c.text;
    }
    // The root has no layer, size or magnification to set; its position can be set.
    EXPECT_FALSE(ApplyFieldText(hfMagX, Root, "2", false));
    EXPECT_TRUE(ApplyFieldText(hfPosX, Root, "5", false));
    EXPECT_EQ(Root->PosX, 5);
    // A part without internal width cannot take a displayed width.
    B->Width = 0;
    const double mag = B->MagX;
    EXPECT_FALSE(ApplyFieldText(hfWidth, B, "10", false));
    EXPECT_EQ(B->MagX, mag);
}

TEST_F(HintEditTest, MenuItemsChangeThePart) {
    const double pi = std::numbers::pi;
    A->PosX = 4;
    A->PosY = 5;
    ApplyMenuItem(hmPosXY0, A);
    EXPECT_EQ(A->PosX, 0);
    EXPECT_EQ(A->PosY, 0);
    ApplyMenuItem(hmAngleLeft90, A);
    ApplyMenuItem(hmAngleLeft360, A);
    EXPECT_NEAR(A->Angle, pi / 2 + 2 * pi, 1e-12); // not reduced
    ApplyMenuItem(hmAngleRight45, A);
    EXPECT_NEAR(A->Angle, pi / 4 + 2 * pi, 1e-12);
    A->MagY = 3;
    ApplyMenuItem(hmMagXSameY, A);
    EXPECT_EQ(A->MagX, 3);
    ApplyMenuItem(hmMagXRev, A);
    EXPECT_EQ(A->MagX, -3);
    ApplyMenuItem(hmMagXY1, A);
    EXPECT_EQ(A->MagX, 1);
    EXPECT_EQ(A->MagY, 1);
    ApplyMenuItem(hmTr64, A);
    EXPECT_EQ(A->DrawRate, 64);
    // a is below b on the root's page: frontmost puts it on top, backmost back.
    ApplyMenuItem(hmZFrontmost, A);
    EXPECT_EQ(TObj::GetPosZ(A, -1), 1);
    ApplyMenuItem(hmZBackward, A);
    EXPECT_EQ(TObj::GetPosZ(A, -1), 0);
    // The root has no layer or magnification to change.
    Root->MagX = 1;
    ApplyMenuItem(hmMagXM2, Root);
    EXPECT_EQ(Root->MagX, 1);
}

// ---- the window ----

TEST_F(HintEditTest, ShowsTheRootAndAPart) {
    THintEditF* w = Open(nullptr);
    EXPECT_EQ(w->GetObj(), Root);
    EXPECT_EQ(w->IconName->text().toStdString(), "白板");
    EXPECT_EQ(w->windowTitle().toStdString(), "部品情報 - ");
    for (THintField f : {hfPosZ, hfWidth, hfHeight, hfMagX, hfMagY}) EXPECT_FALSE(w->Edits[f]->isEnabled()) << f;
    for (THintField f : {hfPosX, hfPosY, hfAngle, hfDrawRate}) EXPECT_TRUE(w->Edits[f]->isEnabled()) << f;
    // The root's rows: itself and its children on its page.
    ASSERT_EQ(w->ObjNameCBox->count(), 3);
    EXPECT_EQ(w->ObjNameCBox->itemText(1).toStdString(), " a");

    A->Memo = "memo of a";
    A->ScriptSource = "x = 1;\r\ny = 2;\r\n";
    A->Lock = true;
    SimMain().SetFocusObj(A);
    EXPECT_EQ(w->GetObj(), A);
    EXPECT_EQ(w->windowTitle().toStdString(), "部品情報 - a");
    EXPECT_EQ(w->IconName->text().toStdString(), TObj::GetKindName(A));
    EXPECT_TRUE(w->LockChkBox->isChecked());
    EXPECT_EQ(w->ObjMemo->toPlainText().toStdString(), "memo of a");
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "x = 1;\ny = 2;\n");
    EXPECT_TRUE(w->Edits[hfMagX]->isEnabled());
    // Rows: the root, the siblings in layer order with a's child right after a.
    std::vector<std::string> rows;
    for (int i = 0; i < w->ObjNameCBox->count(); ++i) rows.push_back(w->ObjNameCBox->itemText(i).toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"doc", " a", "  c", " b"}));
    EXPECT_EQ(w->ObjNameCBox->currentIndex(), 1);
}

// A click on a console line naming a part and a script line: the window, shown when hidden,
// shows that part with the line selected.
TEST_F(HintEditTest, AConsoleLineShowsThePartsScriptAtItsLine) {
    A->ScriptSource = "x = 1;\r\ny = 2;\r\nz = 3;\r\n";
    B->ScriptSource = "w = 0;\r\n";
    ASSERT_EQ(HintEditF(), nullptr);
    Inspector().ShowScriptAtLine(A, 2);
    THintEditF* w = HintEditF();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->GetObj(), A);
    EXPECT_EQ(w->EquMemo->textCursor().selectedText().toStdString(), "y = 2;");
    // Already shown: it moves to the named part; a line past the script's end selects nothing.
    Inspector().ShowScriptAtLine(B, 9);
    EXPECT_EQ(HintEditF(), w);
    EXPECT_EQ(w->GetObj(), B);
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "w = 0;\n");
    EXPECT_FALSE(w->EquMemo->textCursor().hasSelection());
}

TEST_F(HintEditTest, TheWindowFollowsTheFocusAndLeavesARemovedPart) {
    THintEditF* w = Open(A);
    SimMain().SetFocusObj(C);
    EXPECT_EQ(w->GetObj(), C);
    // Choosing a row moves the focus; the window follows.
    SimMain().SetFocusObj(A);
    int rowB = w->ObjNameCBox->findText(" b");
    ASSERT_GE(rowB, 0);
    emit w->ObjNameCBox->activated(rowB);
    EXPECT_EQ(SimState().FocusObj, B);
    EXPECT_EQ(w->GetObj(), B);
    // The shown part's parent goes: the window shows the run's root.
    SimMain().SetFocusObj(C);
    TObj::Remove(A, -1);
    EXPECT_EQ(w->GetObj(), Root);
    w->UpdateDispTimerTimer(); // nothing of the removed part is touched (ASan)
}

TEST_F(HintEditTest, RenamingIsCleanedAndUnique) {
    THintEditF* w = Open(A);
    QLineEdit* box = w->ObjNameCBox->lineEdit();
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {
        {"  neu  ", "neu"},
        {"x+y", "xy"},       // characters a name cannot hold go
        {"b", "b_1"},        // a sibling's name is not taken
        {"9lives", "_9lives"},
    };
    for (const Case& c : cases) {
        Type(box, c.typed);
        EXPECT_EQ(A->Name, c.name) << c.typed;
    }
    // Escape brings the part's row back.
    box->setText("typing");
    Key(box, Qt::Key_Escape);
    EXPECT_EQ(w->ObjNameCBox->currentText().toStdString(), " _9lives");
    // The ticks leave a name being typed alone.
    box->setFocus();
    box->setText("half");
    w->UpdateDispTimerTimer();
    if (box->hasFocus()) EXPECT_EQ(box->text().toStdString(), "half");
}

TEST_F(HintEditTest, PageBoxMovesAndNamesPages) {
    A->Pages.resize(5);
    A->Pages[1].Name = "one";
    THintEditF* w = Open(A);
    QLineEdit* box = w->PageCBox->lineEdit();
    ASSERT_EQ(w->PageCBox->count(), 5);
    EXPECT_EQ(w->PageCBox->itemText(1).toStdString(), "1/5:one");
    Type(box, "2:まとめ");
    EXPECT_EQ(A->PagePos, 2);
    EXPECT_EQ(A->Pages[2].Name, "まとめ");
    EXPECT_EQ(w->PageCBox->currentText().toStdString(), "2/5:まとめ");
    Type(box, "abc");
    EXPECT_EQ(A->PagePos, 2);
    EXPECT_EQ(A->Pages[2].Name, "abc");
    Type(box, "1.5");
    EXPECT_EQ(A->PagePos, 1.5);
    EXPECT_EQ(w->PageCBox->currentText().toStdString(), "1.50/5:one");
}

TEST_F(HintEditTest, FieldKeysApplyStepAndRefuse) {
    A->PosX = 12;
    THintEditF* w = Open(A);
    QLineEdit* x = w->Edits[hfPosX];
    EXPECT_EQ(Text(x), "   12.0");
    Key(x, Qt::Key_Up);
    EXPECT_EQ(A->PosX, 13);
    Key(x, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(A->PosX, 20);
    Key(x, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_NEAR(A->PosX, 19.9, 1e-9);
    EXPECT_EQ(Text(x), "   19.9");
    Type(x, "-7");
    EXPECT_EQ(A->PosX, -7);
    EXPECT_EQ(Text(x), "   -7.0");
    // A text that is not a number is refused and the field shows the value again.
    QLineEdit* rate = w->Edits[hfDrawRate];
    Type(rate, "abc");
    EXPECT_EQ(A->DrawRate, 255);
    EXPECT_EQ(Text(rate), " 255");
    // Escape drops the typed text.
    rate->setText("12");
    Key(rate, Qt::Key_Escape);
    EXPECT_EQ(A->DrawRate, 255);
    EXPECT_EQ(Text(rate), " 255");
    // The angle in degrees takes degrees; its button switches to radians.
    Type(w->Edits[hfAngle], "180");
    EXPECT_NEAR(A->Angle, std::numbers::pi, 1e-12);
    w->Buttons[hfAngle]->click();
    EXPECT_EQ(Text(w->Edits[hfAngle]), " 3.142");
    // The check boxes set the flags.
    w->LocalChkBox->click();
    EXPECT_TRUE(A->Local);
}

TEST_F(HintEditTest, MemoAndScriptGoIntoThePart) {
    THintEditF* w = Open(A);
    w->ObjMemo->setPlainText("hint line  \n\n");
    EXPECT_EQ(A->Memo, "hint line");
    w->EquMemo->setPlainText("v = 6 * 7;  \n\n");
    w->EquMemoExit();
    EXPECT_EQ(A->ScriptSource, "v = 6 * 7;\r\n");
    EXPECT_EQ(Num(A, "v"), 42);
    // Showing another part commits the script being edited first.
    w->EquMemo->setPlainText("v = 1;");
    w->SetObj(B);
    EXPECT_EQ(A->ScriptSource, "v = 1;\r\n");
    EXPECT_EQ(Num(A, "v"), 1);
    // Ctrl+Enter builds what is typed.
    w->EquMemo->setPlainText("w = 2;");
    Key(w->EquMemo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Num(B, "w"), 2);
}

// The memo is stored with CR LF line breaks as the document keeps its texts; showing a part
// whose memo has them (or older bare LF ones) changes neither the memo nor the part's flags.
TEST_F(HintEditTest, ShowingAPartLeavesItsMemoAndFlagsAlone) {
    for (const char* memo : {"line one\r\nline two\r\n\r\nmore", "line one\nline two"}) {
        SCOPED_TRACE(memo);
        A->Memo = memo;
        A->ChangeFlags = 0;
        THintEditF* w = Open(A);
        w->RefreshAll();
        w->SetObj(B); // commits the shown memo
        EXPECT_EQ(A->Memo, memo);
        EXPECT_EQ(A->ChangeFlags, 0);
        w->SetObj(A);
        EXPECT_EQ(w->ObjMemo->toPlainText().toStdString().find('\r'), std::string::npos);
        w->SetObj(B);
        EXPECT_EQ(A->ChangeFlags, 0);
        DestroyHintEditF();
    }
    // An edit is stored with CR LF.
    THintEditF* w = Open(A);
    w->ObjMemo->setPlainText("first\nsecond\n");
    EXPECT_EQ(A->Memo, "first\r\nsecond");
    EXPECT_NE(A->ChangeFlags, 0);
}

// A commit trims the end to one line break and builds only when more than the blanks at either
// end changed; a build's errors head the message list.
TEST_F(HintEditTest, CommitBuildsWhatChangedAndListsItsErrors) {
    THintEditF* w = Open(A);
    w->EquMemo->setPlainText("v = 1;   \n\n\n");
    w->EquMemoExit();
    EXPECT_EQ(A->ScriptSource, "v = 1;\r\n");
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "v = 1;\n");
    EXPECT_EQ(Num(A, "v"), 1);
    const struct {
        const char* typed;
        const char* stored;
        bool built;
    } cases[] = {
        {"v = 1;\n\n\n", "v = 1;\r\n", false},
        {"\nv = 1;", "\r\nv = 1;\r\n", false},
        {"v = 2;", "v = 2;\r\n", true},
    };
    for (const auto& c : cases) {
        A->ChangeFlags = 0;
        w->EquMemo->setPlainText(QString::fromUtf8(c.typed));
        w->EquMemoExit();
        EXPECT_EQ(A->ScriptSource, c.stored) << c.typed;
        EXPECT_EQ(A->ChangeFlags != 0, c.built) << c.typed;
    }
    EXPECT_EQ(Num(A, "v"), 2);
    // A text that does not build: its error heads the list; Ctrl+Enter builds again as it is.
    w->EquMemo->setPlainText("v = ;");
    w->EquMemoExit();
    w->RefreshMsgList();
    ASSERT_GE(w->MessageRowCount(), 1);
    EXPECT_EQ(w->MsgListBox->item(0)->text().toStdString().rfind("--エラーが ", 0), 0u);
    w->EquMemo->setPlainText("v = 3;");
    Key(w->EquMemo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(w->MessageRowCount(), 0);
    EXPECT_EQ(w->MsgListBox->item(0)->text().toStdString().rfind("--文法エラーはありません", 0), 0u);
    EXPECT_EQ(Num(A, "v"), 3);
}

TEST_F(HintEditTest, ScriptTextConvertsBetweenEditorAndStoredForm) {
    EXPECT_EQ(EditorTextFromSource("a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(EditorTextFromSource("a\rb\nc"), "a\nb\nc");
    EXPECT_EQ(SourceFromEditorText("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(SourceFromEditorText(EditorTextFromSource("x\r\n\r\ny")), "x\r\n\r\ny");
}

TEST_F(HintEditTest, SizeAndSplitAreKeptAcrossARestart) {
    // A stored size of 0: the window comes up at its first size, which is then stored.
    THintEditF* w = Open(A);
    EXPECT_EQ(w->size(), w->DefaultSize());
    EXPECT_GE(w->width(), 420);
    EXPECT_GE(w->height(), 240);
    EXPECT_EQ(Settings.Size, w->width() * 65536 + w->height());
    EXPECT_GE(Settings.Writes, 1);
    // A split out of range gives the message panel 110 px.
    EXPECT_EQ(w->MessagePanel->height(), 110);
    // The user's size and split are stored and come back with the next window.
    w->resize(600, 400);
    EXPECT_EQ(Settings.Size, 600 * 65536 + 400);
    const int writes = Settings.Writes;
    w->Splitter1->setSizes({200, 150});
    emit w->Splitter1->splitterMoved(200, 1);
    EXPECT_EQ(Settings.Split, w->MessagePanel->height());
    EXPECT_EQ(Settings.Writes, writes + 1);
    const int split = Settings.Split;
    DestroyHintEditF();
    w = Open(B);
    EXPECT_EQ(w->width(), 600);
    EXPECT_EQ(w->height(), 400);
    EXPECT_EQ(w->MessagePanel->height(), split);
    // Restoring the stored size wrote nothing.
    EXPECT_EQ(Settings.Writes, writes + 1);
}

// At the size it first comes up with, every control of the window lies wholly inside it, with
// the editors' font of any size the board keeps: no field row, check box or list is cut off.
TEST_F(HintEditTest, EveryControlIsWhollyInsideTheWindowAtItsFirstSize) {
    for (const int fontSize : {0, 12, 20}) {
        DestroyHintEditF();
        Settings.Size = Settings.Split = 0;
        THintEditF* w = CreateHintEditF();
        w->SetEditorFontSize(fontSize);
        w->SetObj(A);
        w->show();
        w->RefreshAll();
        QApplication::processEvents();
        const QRect window = w->rect();
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisibleTo(w) || c->isWindow()) continue;
            const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(window.contains(r)) << "font " << fontSize << ": " << c->metaObject()->className() << " "
                                            << c->objectName().toStdString() << " at " << r.x() << "," << r.y() << " "
                                            << r.width() << "x" << r.height() << " in " << window.width() << "x"
                                            << window.height();
        }
        // The list's heading row is whole, and the list shows a whole row at least, under a script
        // editor of a few lines.
        ASSERT_GT(w->MsgListBox->count(), 0);
        const QString head = w->MsgListBox->item(0)->text();
        EXPECT_LE(w->MsgListBox->fontMetrics().horizontalAdvance(head), w->MsgListBox->viewport()->width())
            << fontSize << " " << head.toStdString();
        EXPECT_GE(w->MsgListBox->viewport()->height(), w->MsgListBox->fontMetrics().height() + 2) << fontSize;
        EXPECT_GE(w->EquMemo->viewport()->height(), 3 * w->EquMemo->fontMetrics().lineSpacing()) << fontSize;
    }
}

} // namespace

namespace {

// ---- the message and variable list ----

TEST_F(HintEditTest, ListRowsShowMessagesVariablesAndWatches) {
    A->ScriptSource = "b = 2;\r\nA = 1;\r\nw = b + A;\r\n";
    B->ScriptSource = "z = ;\r\n";
    ScriptEngine().BuildObj(B, false);
    ScriptEngine().BuildObj(A, true);
    THintEditF* w = Open(A);
    ASSERT_GE(Root->MsgList.size(), 1u);
    const int n = int(Root->MsgList.size());
    EXPECT_EQ(w->MessageRowCount(), n);
    auto row = [w](int i) { return w->MsgListBox->item(i)->text().toStdString(); };
    EXPECT_EQ(row(0).rfind("--エラーが " + std::to_string(n) + " あります", 0), 0u) << row(0);
    EXPECT_EQ(row(1), Root->MsgList[0].Text);
    // Variables sorted without regard to case, each behind its signs (assigned: "=").
    ASSERT_GE(w->MsgListBox->count(), n + 4);
    EXPECT_EQ(row(n + 1).rfind(" =A", 0), 0u) << row(n + 1);
    EXPECT_EQ(row(n + 2).rfind(" =b", 0), 0u) << row(n + 2) << "|" << row(n + 3);
    // A press in the left margin of a message row does nothing; of a variable row it watches.
    w->MsgListBox->setCurrentRow(1);
    w->ToggleWatchOfSelectedRow();
    EXPECT_TRUE(WatchList().Empty());
    w->MsgListBox->setCurrentRow(n + 1);
    w->ToggleWatchOfSelectedRow();
    EXPECT_TRUE(WatchList().IsWatchedVariable(A, "A"));
    EXPECT_EQ(row(n + 1).rfind("?=A", 0), 0u) << row(n + 1);
    EXPECT_TRUE(w->MsgListBox->item(n + 1)->font().bold());
    // Jumping from a variable row selects its next use in the script, then the one after.
    w->MsgListBox->setCurrentRow(n + 2);
    w->JumpToSelectedRow();
    EXPECT_EQ(w->EquMemo->textCursor().selectedText().toStdString(), "b") << row(n + 2) << "|" << w->EquMemo->toPlainText().toStdString();
    const int first = w->EquMemo->textCursor().selectionStart();
    w->JumpToSelectedRow();
    EXPECT_EQ(w->EquMemo->textCursor().selectedText().toStdString(), "b");
    EXPECT_GT(w->EquMemo->textCursor().selectionStart(), first);
    // A message of another part: the window goes there with the same row selected.
    w->MsgListBox->setCurrentRow(1);
    w->JumpToSelectedRow();
    EXPECT_EQ(w->GetObj(), B);
    EXPECT_EQ(w->MsgListBox->currentRow(), 1);
}

TEST_F(HintEditTest, EditorPlacesMapToTheStoredText) {
    const std::string text = "ab\ncd\n\nef";
    struct Case {
        int line, column, editorPos, sourcePos;
    } cases[] = {{1, 1, 0, 0}, {1, 3, 2, 2}, {2, 1, 3, 4}, {2, 2, 4, 5}, {4, 2, 8, 11}, {9, 1, 9, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(EditorPosFromPlace(text, c.line, c.column), c.editorPos) << c.line << "," << c.column;
        EXPECT_EQ(SourcePosFromEditor(text, c.editorPos), c.sourcePos) << c.editorPos;
    }
}

// ---- the go-to menu, dragging a variable out, the list's width ----

TEST_F(HintEditTest, GoToItemsNameTheReferredParts) {
    struct Case {
        const char* row;
        std::vector<std::string> items;
    } cases[] = {
        {" =x<@@,b> = 3", {"<@@> へ移動", "<b> へ移動"}},
        {"  c@v = 3", {"c@v へ移動"}},
        {"  @@w = 1", {"@@w へ移動"}},
        {"  t(a,-1,2) = 4", {"(a) へ移動"}},
        {"  v = 1 <z>", {"v へ移動"}}, // the scan ends at the first "="
        {"  x", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(GoToMenuItems(c.row), c.items) << c.row;
}

TEST_F(HintEditTest, GoToRevealsTheReferringPartAndPickUpFillsTheDrag) {
    A->ScriptSource = "x = 1;\r\n";
    C->ScriptSource = "y = @@x + 1;\r\n";
    ScriptEngine().BuildObj(A, true);
    ScriptEngine().BuildObj(C, true);
    THintEditF* w = Open(A);
    auto rowOf = [w](const std::string& start) {
        for (int r = w->MessageRowCount() + 1; r < w->MsgListBox->count(); ++r)
            if (w->MsgListBox->item(r)->text().toStdString().substr(2).rfind(start, 0) == 0) return r;
        return -1;
    };
    const int x = rowOf("x");
    ASSERT_GT(x, 0);
    const std::string text = w->MsgListBox->item(x)->text().toStdString();
    // The row of x names the child that refers to it; the item reveals it with its row of x.
    const auto items = GoToMenuItems(text);
    ASSERT_NE(std::find(items.begin(), items.end(), "<c> へ移動"), items.end()) << text;
    w->MsgListBox->setCurrentRow(x);
    w->PickUpVariable();
    EXPECT_EQ(DraggedVar().RefText, "x");
    EXPECT_EQ(DraggedVar().Name, "x");
    EXPECT_TRUE(DraggedVar().Assigned);
    EXPECT_EQ(DraggedVar().Owner, A);
    EXPECT_NE(DraggedVar().Cell, nullptr);
    EXPECT_EQ(DraggedVar().Code, -1);
    w->GoToBaseName = "x";
    w->PopupMItemClick("<c> へ移動");
    ASSERT_EQ(w->GetObj(), C);
    const int row = w->MsgListBox->currentRow();
    ASSERT_GT(row, w->MessageRowCount());
    EXPECT_EQ(w->MsgListBox->item(row)->text().toStdString().substr(2).rfind("@@x", 0), 0u);
    EXPECT_EQ(w->EquMemo->textCursor().selectedText().toStdString(), "@@x");
    EXPECT_TRUE(w->PendingRow.empty());
    // From the child, the parent's variable goes back to the parent's row of x.
    const int ref = w->MsgListBox->currentRow();
    w->GoToBaseName.clear();
    for (const std::string& item : GoToMenuItems(w->MsgListBox->item(ref)->text().toStdString())) {
        if (item.rfind("@@x", 0) != 0) continue;
        w->PopupMItemClick(item);
    }
    EXPECT_EQ(w->GetObj(), A);
    EXPECT_EQ(w->MsgListBox->currentRow(), rowOf("x"));
    // A token that names no part does nothing.
    w->PopupMItemClick("<nobody> へ移動");
    EXPECT_EQ(w->GetObj(), A);

    // The drag's data names the owner and the variable, as every drop target reads it.
    QMimeData data;
    data.setData(kVariableDragMime, VariableDragPayload(DraggedVar().Owner, DraggedVar().Name));
    TObj* owner = nullptr;
    std::string name;
    ASSERT_TRUE(ParseDroppedVariable(&data, Root, owner, name));
    EXPECT_EQ(owner, A);
    EXPECT_EQ(name, "x");
    QMimeData other;
    EXPECT_FALSE(ParseDroppedVariable(&other, Root, owner, name));
    QMimeData noPart;
    noPart.setData(kVariableDragMime, VariableDragPayload(nullptr, "x"));
    EXPECT_FALSE(ParseDroppedVariable(&noPart, Root, owner, name));
    // Message rows and if rows leave nothing to drag.
    w->MsgListBox->setCurrentRow(0);
    w->PickUpVariable();
    EXPECT_TRUE(DraggedVar().Name.empty());
}

TEST_F(HintEditTest, ListScrollsOverItsWidestRow) {
    A->ScriptSource = "a_rather_long_variable_name_to_scroll_sideways = 1234567;\r\nb = 1;\r\n";
    ScriptEngine().BuildObj(A, true);
    THintEditF* w = Open(A);
    int widest = 0;
    for (int r = 0; r < w->MsgListBox->count(); ++r) {
        QFont f = w->MsgListBox->font();
        f.setBold(w->MsgListBox->item(r)->text().startsWith('?'));
        widest = std::max(widest, QFontMetrics(f).horizontalAdvance(w->MsgListBox->item(r)->text()));
    }
    EXPECT_EQ(w->ScrollWidth(), widest + 10);
    EXPECT_EQ(w->MsgListBox->item(w->MsgListBox->count() - 1)->sizeHint().width(), widest + 10);
}

// ---- memo of a control part, the modal show ----

TEST_F(HintEditTest, AControlTakesItsNewMemoAsHint) {
    InstallControlObjKind();
    TObj* ctl = new TObj(Root, "Ctl", okControl);
    auto* data = dynamic_cast<TControlObjData*>(ctl->KindData.get());
    ASSERT_NE(data, nullptr);
    THintEditF* w = Open(ctl);
    data->PictureStale = 0;
    w->ObjMemo->setPlainText("押すと次へ");
    EXPECT_EQ(ctl->Memo, "押すと次へ");
    EXPECT_EQ(data->PictureStale, 1);
    data->PictureStale = 0;
    w->ObjMemo->setPlainText("押すと次へ  ");
    EXPECT_EQ(data->PictureStale, 0); // only trailing blanks: nothing changed
}

TEST_F(HintEditTest, ModalShowReturnsWhenClosed) {
    THintEditF* w = CreateHintEditF();
    bool modalWhileShown = false;
    QTimer::singleShot(0, w, [w, &modalWhileShown] {
        modalWhileShown = w->isVisible() && w->windowModality() == Qt::ApplicationModal;
        w->close();
    });
    Inspector().ShowObjInfoModal(B);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
}

// ---- the script editor ----

TEST_F(HintEditTest, WordAtCaretForHelp) {
    struct Case {
        const char* text;
        int caret, selFrom, selTo;
        const char* word;
    } cases[] = {
        {"if(@mousedown) x = 1;", 8, 8, 8, "@mousedown"},
        {"if(@mousedown) x = 1;", 3, 3, 3, "@mousedown"},
        {"a == b", 2, 2, 2, "="},
        {"ab_cd = 1", 1, 1, 1, "ab"},
        {"ab_cd = 1", 4, 4, 4, "cd"},
        {"x = 1;   ", 9, 9, 9, ""},
        {"   foo", 0, 0, 0, "foo"},
        {"{ x }", 0, 0, 0, "{"},
        {"v = 値 + 1", 4, 4, 4, "値"},
        {"n =  count ;", 0, 3, 11, "count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordAtCaret(QString::fromUtf8(c.text), c.caret, c.selFrom, c.selTo).toStdString(), c.word)
            << c.text << " @" << c.caret;
    THintEditF* w = Open(A);
    w->EquMemo->setPlainText("@x = 1;");
    EXPECT_EQ(w->GetWordAtCaret(), "@x");
}

// A variable of the list dropped on the script editor: the link-equation dialog comes up with
// it, and the equation it gives is appended on a line of its own and built; cancelled, nothing
// is written. Only this instance's own variable drags are taken.
TEST_F(HintEditTest, DroppedVariableWritesAnEquation) {
    Root->ScriptSource = "x = 0;\r\n";
    ScriptEngine().BuildObj(Root, true);
    A->ScriptSource = "x = 1;\r\n";
    ScriptEngine().BuildObj(A, true);
    THintEditF* w = Open(A);
    for (int r = w->MessageRowCount() + 1; r < w->MsgListBox->count(); ++r)
        if (w->MsgListBox->item(r)->text().toStdString().substr(2).rfind("x", 0) == 0) w->MsgListBox->setCurrentRow(r);
    w->PickUpVariable();
    ASSERT_EQ(DraggedVar().RefText, "x");
    AddValLinkEquF().EquType = 0;
    auto dataOf = [](const QByteArray& source) {
        auto* d = new QMimeData;
        d->setData(kVariableDragMime, VariableDragPayload(DraggedVar().Owner, DraggedVar().Name));
        d->setData(kPartDragMime, source);
        return d;
    };
    const QPoint at(10, 10);
    auto drop = [&](QMimeData* data) {
        QWidget* view = w->EquMemo->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        const bool taken = enter.isAccepted();
        if (taken) {
            QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &dropped);
        }
        delete data;
        return taken;
    };
    std::string caption, shown;
    auto answer = [&](bool ok) {
        QTimer::singleShot(0, [&, ok] {
            TAddValLinkEquDlg& d = AddValLinkEquDlg();
            caption = d.windowTitle().toStdString();
            shown = d.EquEdit->text().toStdString();
            (ok ? d.OKBtn : d.CancelBtn)->click();
        });
    };
    // Another instance's drag is left alone.
    EXPECT_FALSE(drop(dataOf("elsewhere:token:5")));
    // Cancelled: nothing written.
    ASSERT_TRUE(drop(dataOf(DragPayload(platform::NewChannelToken(), kDragKindVariable))));
    answer(false);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(caption, "ｺﾈｸﾀ編集・式の追加 - a = 変数:x");
    EXPECT_EQ(A->ScriptSource, "x = 1;\r\n");
    // OK: the assigned x starts with the output equation, into the parent's x.
    w->EquMemo->setPlainText("x = 1;\n\n  ");
    ASSERT_TRUE(drop(dataOf(DragPayload(platform::NewChannelToken(), kDragKindVariable))));
    answer(true);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown, "@@x=x; /// 出力式");
    EXPECT_EQ(A->ScriptSource, "x = 1;\r\n@@x=x; /// 出力式\r\n");
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "x = 1;\n@@x=x; /// 出力式\n");
    EXPECT_EQ(Num(Root, "x"), 1);
}

// The board's connector editing reaches the same dialog without a variable: connectors of the
// focus part (of the root without one), and the script editor shows what it changed.
TEST_F(HintEditTest, ConnectorEditingFromTheBoard) {
    TObj::SetSize(A, 100, 60);
    A->ScriptSource = "v = 2;\r\n";
    ScriptEngine().BuildObj(A, true);
    THintEditF* w = Open(A);
    std::string caption;
    std::vector<std::string> rows;
    auto answer = [&](int row) {
        QTimer::singleShot(0, [&, row] {
            TAddValLinkEquDlg& d = AddValLinkEquDlg();
            caption = d.windowTitle().toStdString();
            rows.clear();
            for (int i = 0; i < d.ValNameListBox->count(); ++i) rows.push_back(d.ValNameListBox->item(i)->text().toStdString());
            d.ValNameListBox->setCurrentRow(row);
            d.OKBtn->click();
        });
    };
    answer(4);
    Inspector().ShowConnectorEditor(A);
    EXPECT_EQ(caption, "ｺﾈｸﾀ編集 - a  変数なし");
    ASSERT_EQ(A->Connectors.size(), 1u);
    EXPECT_EQ(A->Connectors[0]->LocalX, 0);
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "v = 2;\n");
    // No focus part: the root, which takes no new connectors.
    answer(0);
    Inspector().ShowConnectorEditor(nullptr);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "白板(最上位部品)へのｺﾈｸﾀの追加は出来ません");
    EXPECT_TRUE(Root->Connectors.empty());
}

// The main form's command queue as the window sees it.
struct QueueRecorder : TMainFormServices {
    std::vector<int> Posted;
    void PostCommand(int command, void*, int64_t) override { Posted.push_back(command); }
};

// The file dialogs answer with one file.
struct OneFileHost : TDialogHost {
    std::string File;
    bool FileDialog(const TFileDlgRequest&, std::string& name) override {
        name = File;
        return true;
    }
};

TEST_F(HintEditTest, EditorKeysAndMenuItems) {
    QueueRecorder queue;
    InstallMainForm(&queue);
    THintEditF* w = Open(A);
    // Ctrl+R and Ctrl+W only queue the load and save; the dialogs come from the main form later.
    Key(w->EquMemo, Qt::Key_R, Qt::ControlModifier);
    Key(w->EquMemo, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(queue.Posted, (std::vector<int>{31, 30}));
    // Ctrl+L (alignment in a rich editor) and Insert do nothing.
    w->EquMemo->setPlainText("abc");
    Key(w->EquMemo, Qt::Key_L, Qt::ControlModifier);
    Key(w->EquMemo, Qt::Key_Insert);
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "abc");
    // The menu: every item named, the shortcuts shown.
    QMenu* m = w->EditMenu();
    for (const char* name : {"EquUndoMItem", "EquResetMItem", "EquCutMItem", "EquCopyMItem", "EquPasteMItem",
                             "EquSelectAllMItem", "EquDeleteAllMItem", "EquFindMItem", "PrintWinMIteem",
                             "LoadFromFileMItem", "SaveToFileMItem"})
        EXPECT_NE(m->findChild<QAction*>(name), nullptr) << name;
    EXPECT_EQ(m->findChild<QAction*>("EquFindMItem")->text().toStdString(), "検索・置換(&F)\tCtrl+F");
    // Delete all is undone in one step; reset brings back the stored script.
    A->ScriptSource = "v = 1;\r\n";
    w->EquMemo->setPlainText("v = 2;");
    m->findChild<QAction*>("EquDeleteAllMItem")->trigger();
    EXPECT_TRUE(w->EquMemo->toPlainText().isEmpty());
    m->findChild<QAction*>("EquUndoMItem")->trigger();
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "v = 2;");
    m->findChild<QAction*>("EquResetMItem")->trigger();
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "v = 1;\n");
    InstallMainForm(nullptr);
}

TEST_F(HintEditTest, AllScriptsGoToATextFileAndComeBack) {
    OneFileHost host;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    host.File = dir.filePath("scripts.txt").toStdString();
    InstallDialogHost(&host);
    A->ScriptSource = "v = 1;\r\n";
    B->ScriptSource = "u = 2;\r\n";
    THintEditF* w = Open(A);
    // The text being edited is committed before the save.
    w->EquMemo->setPlainText("v = 3;");
    Inspector().RunEditorCommand(30, nullptr);
    EXPECT_EQ(A->ScriptSource, "v = 3;\r\n");
    A->ScriptSource = "v = 0;\r\n";
    B->ScriptSource = "\r\n";
    w->RefreshAll();
    Inspector().RunEditorCommand(31, nullptr);
    EXPECT_EQ(A->ScriptSource, "v = 3;\r\n");
    EXPECT_EQ(B->ScriptSource, "u = 2;\r\n");
    EXPECT_EQ(w->EquMemo->toPlainText().toStdString(), "v = 3;\n");
    EXPECT_EQ(Num(A, "v"), 3);
    InstallDialogHost(nullptr);
}

} // namespace
