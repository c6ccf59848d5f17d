// The recording editor on a real recording part: the script text edited and rebuilt (Ctrl+Enter,
// leaving the text), the warnings of a wrong line with a click selecting the token, the options
// and the speed written to the part, closing without a change leaving the saved part byte for
// byte, the clear button, autoplay applied on closing while the board runs, and the inspector
// seam opening the editor modally.
#include "inspector/InspectorServices.h"
#include "inspector/RecEdit.h"
#include "media/AngleToRate.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/sound/SoundObjData.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/model/FakeKind.h"
#include "tests/parts/recording/RecFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text) {
    for (QChar c : text) Key(w, c.unicode(), Qt::NoModifier, QString(c));
}

void FocusOut(QWidget* w) {
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

// A left click on a row of the warning list, as the mouse gives it.
void ClickRow(QListWidget* list, int row) {
    const QRect r = list->visualItemRect(list->item(row));
    const QPoint at = r.center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &e);
    }
}

// Whether a row of the warning list starts with a text.
::testing::AssertionResult RowStarts(QListWidget* list, int row, const char* prefix) {
    const QString text = row < list->count() ? list->item(row)->text() : QString();
    if (text.startsWith(QString::fromUtf8(prefix))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << " reads \"" << text.toStdString() << "\"";
}

std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A run engine that notes the page animations it is asked to start and stop.
struct TNotingEngine : TRunEngineServices {
    std::vector<std::pair<TObj*, int>> Played;
    std::vector<TObj*> Stopped;
    void PlayObj(TObj* obj, int count, int) override { Played.emplace_back(obj, count); }
    void StopObj(TObj* obj) override { Stopped.push_back(obj); }
};

class RecEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        InspectorApp();
        dir = std::filesystem::temp_directory_path() / ("recedit_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (RecEditFExists() && RecEditF().isVisible()) RecEditF().hide();
        if (RecEditFExists()) RecEditF().SetObj(nullptr);
        App().IsRunning = 0;
        InstallRunEngine(nullptr);
        std::filesystem::remove_all(dir);
    }
    TRecObjData& Data() { return *static_cast<TRecObjData*>(rec->KindData->AsRec()); }
    // The editor shown (not modally) on the recording part.
    TRecEditF& Show() {
        TRecEditF& w = RecEditF();
        w.SetObj(rec);
        w.show();
        return w;
    }
    // The text put in the editor and built with Ctrl+Enter.
    void BuildText(TRecEditF& w, const QString& text) {
        w.Memo()->setPlainText(text);
        Key(w.Memo(), Qt::Key_Return, Qt::ControlModifier);
    }
    std::string Saved(const std::string& name) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(TObj::SaveToFile(root.get(), path, false), 0);
        return FileBytes(path);
    }

    // "Doc" holding the group "G" with the recording part "Rec" and the part "T" with its own
    // variable "v".
    RecDoc doc;
    std::unique_ptr<TObj>& root = doc.root;
    TObj *group = doc.group, *rec = doc.rec, *target = doc.target;
    TValData* cell = doc.cell;
    std::filesystem::path dir;
};

// Ctrl+Enter builds the text into events, even when it did not change; leaving the text builds
// only a changed text. The stored script keeps a carriage return and line feed per line.
TEST_F(RecEditTest, TheScriptIsEditedAndRebuilt) {
    TRecEditF& w = Show();
    EXPECT_EQ(w.windowTitle().toStdString(), "記録 - G/Rec");
    ASSERT_EQ(w.MessageList()->count(), 1);
    EXPECT_EQ(w.MessageList()->item(0)->text().toStdString(), "--構築前のためﾒｯｾｰｼﾞはありません-- (Ctrl+Enterで構築)");

    BuildText(w, "T/v=5;\n#10;\nT/@x=120;\n");
    EXPECT_EQ(Data().ScriptText, "T/v=5;\r\n#10;\r\nT/@x=120;\r\n");
    ASSERT_EQ(Data().EventList.size(), 2u);
    EXPECT_EQ(Data().EventList[0].Target.GetCell(), cell);
    EXPECT_EQ(Data().EventList[1].Target.Part(), target);
    EXPECT_EQ(RecCode::Wait(Data().EventList[1].Code), 10);
    EXPECT_EQ(RecCode::Code(Data().EventList[1].Code), svX);
    EXPECT_EQ(Data().RecState, rsRecorded);
    EXPECT_EQ(w.Memo()->toPlainText().toStdString(), "T/v=5;\n#10;\nT/@x=120;\n") << "the Ctrl+Enter left no line break";
    ASSERT_EQ(w.MessageList()->count(), 1);
    EXPECT_TRUE(RowStarts(w.MessageList(), 0, "--記録内容に警告はありません -- "));

    // Ctrl+Enter on the same text builds again; leaving an unchanged text does not.
    Data().EventList.clear();
    FocusOut(w.Memo());
    EXPECT_TRUE(Data().EventList.empty()) << "unchanged: no build on leaving";
    Key(w.Memo(), Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(Data().EventList.size(), 2u) << "Ctrl+Enter builds whether or not the text changed";

    // Leaving a changed text builds it.
    w.Memo()->setPlainText("T/v=7;\n");
    FocusOut(w.Memo());
    EXPECT_EQ(Data().ScriptText, "T/v=7;\r\n");
    ASSERT_EQ(Data().EventList.size(), 1u);
    EXPECT_EQ(Data().ValueText(Data().EventList[0].Code, Data().EventList[0].Value), "7");

    // A fresh filling shows the stored script as it is.
    w.FillForm();
    EXPECT_EQ(w.Memo()->toPlainText().toStdString(), "T/v=7;\n");
    EXPECT_TRUE(RowStarts(w.MessageList(), 0, "--記録内容に警告はありません -- "));
}

// A wrong line lists its warning; a click on a warning selects its token in the text (also
// behind Japanese text on the same line), the summary row only collapses the selection, and
// the arrow keys walk the warnings.
TEST_F(RecEditTest, AWrongLineWarnsAndAClickSelectsItsToken) {
    TRecEditF& w = Show();
    BuildText(w, "T/v=1;\n/*記録の例*/T/nosuch=2;\nX/@x=3;\n");
    QListWidget* list = w.MessageList();
    ASSERT_EQ(list->count(), 3);
    const std::string summary = list->item(0)->text().toStdString();
    EXPECT_EQ(summary.rfind("--記録内容に警告が 2 あります ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" -- (Ctrl+Enterで構築)"), std::string::npos) << summary;
    EXPECT_NE(list->item(1)->text().toStdString().find("<< 設定する変数が見つかりません。 >>"), std::string::npos)
        << list->item(1)->text().toStdString();
    EXPECT_NE(list->item(2)->text().toStdString().find("<< 部品名 X が見つかりません。 >>"), std::string::npos)
        << list->item(2)->text().toStdString();
    EXPECT_EQ(Data().EventList.size(), 1u) << "only the good line plays";

    ClickRow(list, 1);
    EXPECT_EQ(w.Memo()->textCursor().selectedText().toStdString(), "nosuch");
    ClickRow(list, 2);
    EXPECT_EQ(w.Memo()->textCursor().selectedText().toStdString(), "X");
    EXPECT_EQ(w.Memo()->textCursor().selectionStart(), int(QString("T/v=1;\n/*記録の例*/T/nosuch=2;\n").size()));
    ClickRow(list, 0);
    EXPECT_FALSE(w.Memo()->textCursor().hasSelection()) << "the summary row collapses the selection";
    Key(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(w.Memo()->textCursor().selectedText().toStdString(), "nosuch") << "the arrow keys move to the warnings";

    // A warning row beyond the part's messages (they were dropped) only collapses the selection.
    Data().ScriptMessages.resize(1);
    list->setCurrentRow(2);
    EXPECT_FALSE(w.Memo()->textCursor().hasSelection());

    // An empty text says so.
    BuildText(w, "");
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(RowStarts(list, 0, "--記録内容がありません -- "));
    EXPECT_EQ(Data().RecState, rsIdle);
}

// Every option box writes the part; the speed box writes the angle, clamped, in its own form.
TEST_F(RecEditTest, OptionsAndSpeedAreWrittenToThePart) {
    rec->MagX = 1.5;
    rec->MagY = 1.0;
    rec->Settings.SetMouseMode(3);
    rec->Settings.SetMouseDragMode(0);
    TObj* child = new TObj(rec, "Sound", okDraw);
    child->Settings.SetMouseMode(3);
    child->Settings.SetMouseDragMode(4);
    TRecEditF& w = Show();
    EXPECT_EQ(w.NoMouseBox()->checkState(), Qt::PartiallyChecked) << "one of the two modes is off";
    EXPECT_EQ(w.SpeedBox()->currentText().toStdString(), "100:標準");

    struct Case {
        const char* what;
        QCheckBox* box;
        std::function<bool()> written;
    };
    const Case cases[] = {
        {"loop", w.LoopBox(), [&] { return rec->MagX == -1.5; }},
        {"pause", w.PauseBox(), [&] { return rec->MagY == -1.0; }},
        {"autoplay", w.AutoPlayBox(), [&] { return rec->Settings.DispAnim != 0; }},
        {"hidden", w.LocalBox(), [&] { return rec->Local; }},
        {"record playback", w.RecPlayDataBox(), [&] { return Data().RecordPlayback; }},
    };
    for (const Case& c : cases) {
        c.box->click();
        EXPECT_TRUE(c.written()) << c.what << " ticked";
        EXPECT_EQ(rec->Settings.MouseModes & 0x0F, 3) << c.what << ": the grey mouse box leaves the modes alone";
        EXPECT_EQ(rec->Settings.MouseDragModes & 0x0F, 0) << c.what;
    }
    for (const Case& c : cases) {
        c.box->click();
        EXPECT_FALSE(c.written()) << c.what << " unticked";
    }
    EXPECT_EQ(rec->MagX, 1.5);
    EXPECT_EQ(rec->ChangeFlags & 0x73, 0x73) << "the part is flagged modified";

    w.NoMouseBox()->click();
    EXPECT_EQ(w.NoMouseBox()->checkState(), Qt::Checked) << "a click on the grey box ticks it";
    for (TObj* p : {rec, child}) {
        EXPECT_EQ(p->Settings.MouseModes & 0x0F, 0) << p->Name;
        EXPECT_EQ(p->Settings.MouseDragModes & 0x0F, 0) << p->Name;
    }
    w.NoMouseBox()->click();
    for (TObj* p : {rec, child}) {
        EXPECT_EQ(p->Settings.MouseModes & 0x0F, 3) << p->Name;
        EXPECT_EQ(p->Settings.MouseDragModes & 0x0F, 4) << p->Name;
    }

    struct Speed {
        const char* typed;
        const char* shown;
        double angle;
    };
    const Speed speeds[] = {
        {"300", "300:高速", 2 * kPi}, {"50", "50:低速", -kPi},       {"100", "100:標準", 0.0},
        {"123456", "99999:高速", 99899 * 0.031415926535897934},       {"-5", "0:低速", -1e10},
        {"175:高速", "175:高速", 0.75 * kPi},
    };
    TListComboBox* speed = w.SpeedBox();
    for (const Speed& s : speeds) {
        speed->setEditText(QString());
        Type(speed, QString::fromUtf8(s.typed));
        Key(speed, Qt::Key_Return);
        EXPECT_EQ(speed->currentText().toStdString(), s.shown) << s.typed;
        EXPECT_NEAR(rec->Angle, s.angle, 1e-9) << s.typed;
    }
    speed->setEditText("300");
    Key(speed, Qt::Key_Return);
    w.FillForm();
    EXPECT_EQ(speed->currentText().toStdString(), "300:高速") << "reopened";
    Key(speed, Qt::Key_Escape);
    EXPECT_EQ(speed->currentText().toStdString(), "0:低速") << "Escape empties the box and applies 0";
    EXPECT_EQ(rec->Angle, -1e10);
    EXPECT_TRUE(w.isVisible()) << "Escape in the speed box does not close the window";

    // A rate typed and left without Enter is applied on closing.
    speed->setEditText("200");
    w.CloseButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_NEAR(rec->Angle, kPi, 1e-12);
    EXPECT_EQ(AngleToRatePercent(rec->Angle), 200);
}

// Opening and closing the editor (its close button or Escape) without a change leaves the saved
// part byte for byte, also when its angle is no whole percent and its mouse modes differ.
TEST_F(RecEditTest, ClosingWithoutAChangeLeavesTheSavedPart) {
    Data().ScriptText = "T/v=5;\r\n#10;\r\nT/@x=120;\r\n";
    Data().FromScript();
    TObj::SetAngle(rec, 0.1);
    rec->MagX = -1.5;
    rec->Settings.SetMouseMode(0);
    rec->Settings.SetMouseDragMode(4);
    const std::string before = Saved("before.zen");
    ASSERT_FALSE(before.empty());
    for (const char* how : {"button", "escape"}) {
        TRecEditF& w = Show();
        EXPECT_EQ(w.SpeedBox()->currentText().toStdString(), "103:高速");
        if (std::string(how) == "button") w.CloseButton()->click();
        else Key(w.Memo(), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible()) << how;
        EXPECT_EQ(rec->Angle, 0.1) << how;
        EXPECT_EQ(Saved(std::string(how) + ".zen"), before) << how;
    }
}

// The clear button empties the script (the recording becomes idle) and deletes the part's
// sound children only.
TEST_F(RecEditTest, ClearDeletesTheSoundsAndLeavesTheRecordingIdle) {
    Data().ScriptText = "T/v=5;\r\n";
    Data().FromScript();
    ASSERT_EQ(Data().RecState, rsRecorded);
    TInstalledKind sound{okSound, InstallSoundObjKind};
    new TObj(rec, "Sound", okSound);
    new TObj(rec, "Sound_2", okSound);
    new TObj(rec, "Note", okDraw);
    TRecEditF& w = Show();
    w.ClearButton()->click();
    EXPECT_EQ(Data().ScriptText, "");
    EXPECT_EQ(Data().RecState, rsIdle);
    ASSERT_EQ(rec->Children.size(), 1u);
    EXPECT_EQ(rec->Children[0]->Name, "Note");
    ASSERT_EQ(w.MessageList()->count(), 1);
    EXPECT_TRUE(RowStarts(w.MessageList(), 0, "--記録内容がありません -- "));
}

// Closing while the board runs: autoplay ticked starts the part's page animation unless it
// plays, unticked stops a playing one; an emptied script makes the recording idle. Without a
// run nothing starts.
TEST_F(RecEditTest, ClosingWhileRunningAppliesAutoplay) {
    TNotingEngine engine;
    InstallRunEngine(&engine);
    rec->Settings.AnimCount = 2;
    Data().ScriptText = "T/v=5;\r\n";
    Data().FromScript();

    Show().AutoPlayBox()->click();
    RecEditF().CloseButton()->click();
    EXPECT_TRUE(engine.Played.empty()) << "the board does not run";

    App().IsRunning = 1;
    Show().CloseButton()->click();
    ASSERT_EQ(engine.Played.size(), 1u);
    EXPECT_EQ(engine.Played[0], std::make_pair(rec, 2));

    Data().RecState = rsPlaying;
    Show().CloseButton()->click();
    EXPECT_EQ(engine.Played.size(), 1u) << "already playing";
    EXPECT_TRUE(engine.Stopped.empty());

    Show().AutoPlayBox()->click();
    RecEditF().CloseButton()->click();
    ASSERT_EQ(engine.Stopped.size(), 1u) << "autoplay off stops the playing part";
    EXPECT_EQ(engine.Stopped[0], rec);

    // A playing recording keeps playing through the build of an empty text; closing ends it.
    Data().RecState = rsPlaying;
    TRecEditF& w = Show();
    w.Memo()->setPlainText("  ");
    Key(w.Memo(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Data().RecState, rsPlaying);
    w.CloseButton()->click();
    EXPECT_EQ(Data().RecState, rsIdle);
}

// The inspector seam opens the editor modally on the part, at the editors' font size, and
// returns once it is closed; a part of another kind opens nothing.
TEST_F(RecEditTest, TheSeamOpensTheEditorModally) {
    InstallInspectorServices();
    Inspector().SetEditorFontSize(20);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        TRecEditF& w = RecEditF();
        seen = w.isVisible() && w.Obj() == rec && w.isModal();
        EXPECT_EQ(QFontInfo(w.Memo()->font()).pixelSize(), 20);
        EXPECT_EQ(w.MessageList()->sizeHintForRow(0), 22);
        w.CloseButton()->click();
    });
    Inspector().RecEditor(rec);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(RecEditF().isVisible());
    Inspector().RecEditor(target);
    EXPECT_FALSE(RecEditF().isVisible());
    Inspector().SetEditorFontSize(15);
    UninstallInspectorServices();
}

// A right click on the text opens its edit menu (the run held meanwhile), whose items work on
// the text.
TEST_F(RecEditTest, TheRightButtonOpensTheTextMenu) {
    TRecEditF& w = Show();
    w.Memo()->setPlainText("T/v=1;");
    std::vector<std::string> names;
    int held = -1;
    QTimer::singleShot(0, [&] {
        QMenu* m = w.PopupMenu();
        held = GetRunHoldDepth();
        for (QAction* a : m->actions())
            if (!a->isSeparator()) names.push_back(a->objectName().toStdString());
        m->close();
    });
    const QPoint at(10, 10);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), w.Memo()->viewport()->mapToGlobal(QPointF(at)), Qt::RightButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.Memo()->viewport(), &up);
    EXPECT_EQ(names, (std::vector<std::string>{"EquUndoMItem", "EquCutMItem", "EquCopyMItem", "EquPasteMItem", "EquSelectAllMItem"}));
    EXPECT_EQ(held, 1) << "the run is held while the menu is up";
    EXPECT_EQ(GetRunHoldDepth(), 0);
    w.PopupMenu()->findChild<QAction*>("EquSelectAllMItem")->trigger();
    EXPECT_EQ(w.Memo()->textCursor().selectedText().toStdString(), "T/v=1;");
    w.PopupMenu()->findChild<QAction*>("EquCutMItem")->trigger();
    EXPECT_EQ(w.Memo()->toPlainText().toStdString(), "");
    w.PopupMenu()->findChild<QAction*>("EquUndoMItem")->trigger();
    EXPECT_EQ(w.Memo()->toPlainText().toStdString(), "T/v=1;");
}

TEST(RecEditSpeed, TextsAndAngles) {
    EXPECT_EQ(RecSpeedText(100).toStdString(), "100:標準");
    EXPECT_EQ(RecSpeedText(99).toStdString(), "99:低速");
    EXPECT_EQ(RecSpeedText(101).toStdString(), "101:高速");
    EXPECT_EQ(RecSpeedFromText(""), 0);
    EXPECT_EQ(RecSpeedFromText("75:低速"), 75);
    for (int rate : {0, 1, 25, 99, 100, 101, 150, 200, 99999})
        EXPECT_EQ(AngleToRatePercent(RateToAngle(rate)), rate) << rate;
}

} // namespace
