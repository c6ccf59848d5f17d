// The settings dialog driven offscreen: every control writes its field, the controls show the
// record, OK applies it to the board and the document, and Cancel leaves both as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "TestBoard.h"
#include "board/BoardSettings.h"
#include "board/QVExe.h"
#include "board/SettingsDialog.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

namespace {



// Reads the stored settings stream of the board's document as raw bytes, so a test can compare the
// whole record before and after a button press. A stream of size 0 gives an empty vector, and the
// read is skipped.
std::vector<uint8_t> StreamBytes(TObj& root) {
    TVFile s(root.Container, "QVExeConfig.dat");
    std::vector<uint8_t> b(size_t(s.Size()));
    if (!b.empty()) s.Read(b.data(), int32_t(b.size()));
    return b;
}

// The colour PickFixedColour hands out. It keeps its value from one test to the next, so a test
// sets it before it clicks a colour shape.
uint32_t gPickedColour = 0;
// Plays a colour dialog that was confirmed: the result true accepts the colour written to rgb. A
// test puts it into seam.Colour; without it the seam answers false, as if cancelled.
bool PickFixedColour(QWidget*, const std::string&, uint32_t& rgb) {
    rgb = gPickedColour;
    return true;
}
// Plays a confirmed size dialog. 1000 x 700 is none of the list's presets, so the board size list
// has to show it in its custom entry, item 16.
bool AskSize1000x700(QWidget*, int& w, int& h) {
    w = 1000, h = 700;
    return true;
}

// A board of 800 x 600 with its tool buttons, settings read from its document.
struct DialogBoard : ::testing::Test {
    // The process id keeps test programs running at the same time apart. Tests of one process
    // share the path, which is why SetUp empties it first.
    fs::path dir = fs::temp_directory_path() / ("settings-dialog-" + std::to_string(::getpid()));
    // Both paths belong to the global application state. They are saved while the fixture is
    // constructed, before SetUp replaces them, and TearDown puts them back.
    std::string oldUserData = App().UserDataDir, oldSettings = App().SettingsPath;
    // Members are destroyed in reverse order, so the board controller goes before the root part it
    // points to. The seam installs itself when constructed and is thus in place before SetUp
    // creates the dialog.
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    TestSeam seam;
    std::unique_ptr<TQVExeDialogF> dlg;

    // The order matters: the application object must exist before any widget, and the user folder
    // must point to the empty directory before InitBoardSettings, or the tests would depend on
    // settings already on the machine. The dialog comes last, when the record, the images and the
    // tool buttons it works on are ready.
    void SetUp() override {
        TestApp();
        fs::remove_all(dir);
        fs::create_directories(dir);
        App().UserDataDir = dir.string();
        App().SettingsPath.clear();
        root.Width = 800;
        root.Height = 600;
        root.Pages.resize(1);
        dm.FBoardObj = &root;
        dm.InitBoardSettings();
        dm.MakeBoardImage(800, 600);
        dm.AllocLayer(800, 600);
        dm.InitToolImages(&root);
        dlg = std::make_unique<TQVExeDialogF>(dm);
        dlg->show();
    }
    // Drops the dialog while the controller and the document are still alive, then restores the
    // global paths. GoogleTest also runs this after a failed ASSERT, so the next test does not
    // inherit the temporary folder.
    void TearDown() override {
        dlg.reset();
        App().UserDataDir = oldUserData;
        App().SettingsPath = oldSettings;
        fs::remove_all(dir);
    }
    // Delivers one key press straight to the widget, whether or not it has the focus. The key code
    // is 0 and only the text carries the character. sendEvent returns after the event is handled,
    // so an event on the stack is enough and the effect can be checked at once.
    void Type(QWidget* w, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(DialogBoard, ShowsFourTabsAndTheRecord) {
    ASSERT_EQ(dlg->PageControl->count(), 4);
    EXPECT_EQ(dlg->PageControl->tabText(0), QString::fromUtf8("基本設定"));
    EXPECT_EQ(dlg->PageControl->tabText(1), QString::fromUtf8("白板設定"));
    EXPECT_EQ(dlg->PageControl->tabText(2), QString::fromUtf8("ﾒｰﾙ"));
    EXPECT_EQ(dlg->PageControl->tabText(3), QString::fromUtf8("ﾒｰﾙ添付"));
    // A document without settings took them from the standard file's place (none there).
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("設定 - 標準設定"));
    EXPECT_EQ(dlg->ToolPosComboBox->currentIndex(), 4);
    EXPECT_EQ(dlg->ToolSizeComboBox->currentIndex(), 5);
    EXPECT_EQ(dlg->DrawPenGridComboBox->currentIndex(), 2);
    EXPECT_EQ(ShapeColour(dlg->PenShape[1]), 0xFF0000u);
    // The two boxes read their option bits in opposite senses: with neither bit set the first is
    // checked and the second is not.
    EXPECT_TRUE(dlg->UseLongRightBtnCBox->isChecked());
    EXPECT_FALSE(dlg->SkipPageAddDlgCheckBox->isChecked());
}

TEST_F(DialogBoard, ControlsShowTheRecordsSizesAndOpacity) {
    // One row: set changes a fresh record, and check looks at the controls after the record has
    // been loaded into them.
    struct Case {
        const char* name;
        std::function<void(QVConfigRecord&)> set;
        std::function<void(TQVExeDialogF&)> check;
    };
    auto text = [](const char* s) { return QString::fromUtf8(s); };
    // A negative MailImgWidth is a percentage: -50 selects a preset, while -30 has none and goes
    // to the custom entry 7. A positive width is in pixels together with MailImgHeight. An opacity
    // need not appear as its own number: 200 is shown as 224.
    const std::vector<Case> cases = {
        {"preset board size", [](QVConfigRecord& r) { r.BoardWidth = 800, r.BoardHeight = 600; },
         [&](TQVExeDialogF& d) {
             EXPECT_EQ(d.BoardSizeCBox->currentIndex(), 2);
             // The custom entry carries the record's size even when a preset is the one selected.
             EXPECT_EQ(d.BoardSizeCBox->itemText(16), text("800x600 (ｶｽﾀﾑ)"));
         }},
        {"custom board size", [](QVConfigRecord& r) { r.BoardWidth = 1000, r.BoardHeight = 700; },
         [&](TQVExeDialogF& d) {
             EXPECT_EQ(d.BoardSizeCBox->currentIndex(), 16);
             EXPECT_EQ(d.BoardSizeCBox->currentText(), text("1000x700 (ｶｽﾀﾑ)"));
         }},
        {"opacity", [](QVConfigRecord& r) { r.TopMostAlpha = 200; },
         [&](TQVExeDialogF& d) { EXPECT_EQ(d.TopMostWindowTrRateComboBox->currentText(), text("224")); }},
        {"mail 50 %", [](QVConfigRecord& r) { r.MailImgWidth = -50; },
         [&](TQVExeDialogF& d) { EXPECT_EQ(d.MailFileSizeCBox->currentIndex(), 1); }},
        {"mail 30 %", [](QVConfigRecord& r) { r.MailImgWidth = -30; },
         [&](TQVExeDialogF& d) {
             EXPECT_EQ(d.MailFileSizeCBox->currentIndex(), 7);
             EXPECT_EQ(d.MailFileSizeCBox->currentText(), text("30% (ｶｽﾀﾑ)"));
         }},
        {"mail 640x480", [](QVConfigRecord& r) { r.MailImgWidth = 640, r.MailImgHeight = 480; },
         [&](TQVExeDialogF& d) { EXPECT_EQ(d.MailFileSizeCBox->currentIndex(), 4); }},
        {"endless loop", [](QVConfigRecord& r) { r.MailLoopCount = 0; },
         [&](TQVExeDialogF& d) { EXPECT_EQ(d.MailLoopCountCBox->currentText(), text("0(連続)")); }},
        {"option bits inverted", [](QVConfigRecord& r) { r.OptionBits = 0x40 | 0x10; },
         [&](TQVExeDialogF& d) {
             // Two bits are set here. One clears its box because the bit means "off", the other
             // checks its box. The third box is also an inverted one, but its bit is clear, so it
             // stays checked.
             EXPECT_FALSE(d.UseLongRightBtnCBox->isChecked());
             EXPECT_TRUE(d.SkipPageAddDlgCheckBox->isChecked());
             EXPECT_TRUE(d.UseSelectToolClcikCBox->isChecked());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a default record keeps the fields of one case out of the next.
        dm.Config = QVConfigRecord();
        c.set(dm.Config);
        dlg->LoadControls();
        c.check(*dlg);
        // Loading sets the controls from code, and Qt sends change signals for that too. They must
        // not count as an edit by the user, or merely opening the dialog would mark the settings
        // as changed.
        EXPECT_FALSE(dm.SettingsChanged);
    }
}

TEST_F(DialogBoard, EachControlChangesItsField) {
    // One row: act operates a single control, and holds tells whether the record has the expected
    // value.
    struct Case {
        const char* name;
        std::function<void(TQVExeDialogF&)> act;
        std::function<bool(const QVConfigRecord&)> holds;
    };
    // Some fields are not a plain copy of the control: a frame rate of 0 is stored as 1, loop text
    // that is no number becomes 0, and the mail compression slider runs the other way, so 3 is
    // stored as 7, while the JPEG slider's 6 stays 6. Pen combo i writes PenType[i + 1], as entry
    // 0 belongs to the eraser.
    const std::vector<Case> cases = {
        // 基本設定
        {"board size", [](auto& d) { d.BoardSizeCBox->setCurrentIndex(3); },
         [](auto& r) { return r.BoardWidth == 1024 && r.BoardHeight == 768; }},
        {"opacity", [](auto& d) { d.TopMostWindowTrRateComboBox->setCurrentIndex(3); },
         [](auto& r) { return r.TopMostAlpha == 160; }},
        {"hint mode", [](auto& d) { d.HintDispComboBox->setCurrentIndex(2); }, [](auto& r) { return r.HintDisp == 2; }},
        {"font size", [](auto& d) { d.FontSizeCBox->setCurrentIndex(4); }, [](auto& r) { return r.FontSizeIndex == 4; }},
        {"tool position", [](auto& d) { d.ToolPosComboBox->setCurrentIndex(7); }, [](auto& r) { return r.ToolPos == 7; }},
        {"tool size", [](auto& d) { d.ToolSizeComboBox->setCurrentIndex(12); }, [](auto& r) { return r.ToolSize == 12; }},
        {"tool display", [](auto& d) { d.ToolDispCBox->setCurrentIndex(1); }, [](auto& r) { return r.ToolDisp == 1; }},
        {"jpeg", [](auto& d) { d.CompCBox->setChecked(false); }, [](auto& r) { return !r.JpegComp; }},
        {"jpeg quality", [](auto& d) { d.CompTrackBar->setValue(6); }, [](auto& r) { return r.JpegQuality == 6; }},
        {"use password", [](auto& d) { d.UsePassWordCBox->setChecked(true); }, [](auto& r) { return r.UsePassword; }},
        // 白板設定
        {"eraser", [](auto& d) { d.EraseSizeComboBox->setCurrentIndex(9); }, [](auto& r) { return r.PenType[0] == 9; }},
        {"pen 2 size", [](auto& d) { d.PenSizeComboBox[2]->setCurrentIndex(10); },
         [](auto& r) { return r.PenType[3] == 10; }},
        {"grid", [](auto& d) { d.DrawPenGridComboBox->setCurrentIndex(5); }, [](auto& r) { return r.DrawPenGrid == 5; }},
        {"right switch", [](auto& d) { d.UseLongRightBtnCBox->setChecked(false); },
         [](auto& r) { return r.OptionBits == kCfgOptNoRightSwitch; }},
        {"click dialogs", [](auto& d) { d.UseSelectToolClcikCBox->setChecked(false); },
         [](auto& r) { return r.OptionBits == kCfgOptNoClickDialogs; }},
        {"eraser pointer", [](auto& d) { d.EraseOrMouseActionCBox->setChecked(false); },
         [](auto& r) { return r.OptionBits == kCfgOptEraserNoPointer; }},
        {"page add", [](auto& d) { d.SkipPageAddDlgCheckBox->setChecked(true); },
         [](auto& r) { return r.OptionBits == kCfgOptSkipPageAdd; }},
        {"division by zero", [](auto& d) { d.DivZeroErrCBox->setChecked(true); }, [](auto& r) { return r.DivZeroError; }},
        {"hide errors", [](auto& d) { d.HideExecErrMessageCBox->setChecked(true); }, [](auto& r) { return r.HideErrors; }},
        {"page keys", [](auto& d) { d.DisableSpaceKeyCBox->setChecked(true); },
         [](auto& r) { return r.PageKeysDisabled; }},
        // ﾒｰﾙ
        {"mail to",
         [](auto& d) {
             // setText does not send textEdited, which Qt keeps for typing, so the signal is
             // emitted by hand.
             d.MailToAddressEdit->setText("a@b.jp");
             emit d.MailToAddressEdit->textEdited("a@b.jp");
         },
         [](auto& r) { return r.MailTo == "a@b.jp"; }},
        {"reply to",
         [](auto& d) {
             d.MailToAddress2Edit->setText("返信@b.jp");
             emit d.MailToAddress2Edit->textEdited(d.MailToAddress2Edit->text());
         },
         [](auto& r) { return r.MailReplyTo == "返信@b.jp"; }},
        {"mail description", [](auto& d) { d.MailDescTextCBox->setChecked(false); },
         [](auto& r) { return r.OptionBits == kCfgOptNoMailDesc; }},
        {"mail folder", [](auto& d) { d.OpenMailFolderCBox->setChecked(true); },
         [](auto& r) { return r.OptionBits == kCfgOptOpenMailFolder; }},
        {"mailto link", [](auto& d) { d.NotUseMAPICBox->setChecked(true); },
         [](auto& r) { return r.OptionBits == kCfgOptMailTo; }},
        // ﾒｰﾙ添付
        {"file type", [](auto& d) { d.MailFileTypeCBox->setCurrentIndex(3); }, [](auto& r) { return r.MailFileType == 3; }},
        {"mail size pixels", [](auto& d) { d.MailFileSizeCBox->setCurrentIndex(4); },
         [](auto& r) { return r.MailImgWidth == 640 && r.MailImgHeight == 480; }},
        {"mail size percent", [](auto& d) { d.MailFileSizeCBox->setCurrentIndex(1); },
         [](auto& r) { return r.MailImgWidth == -50; }},
        {"fill", [](auto& d) { d.MailUseBkColorCBox->setChecked(true); }, [](auto& r) { return r.MailFillBkColor; }},
        {"whole frame", [](auto& d) { d.MailNotUseMinMaxRectCBox->setChecked(true); },
         [](auto& r) { return r.MailWholeFrame; }},
        {"fps", [](auto& d) { d.MailFPSEdit->setValue(25); }, [](auto& r) { return r.MailFps == 25; }},
        {"fps never 0", [](auto& d) { d.MailFPSEdit->setValue(0); }, [](auto& r) { return r.MailFps == 1; }},
        {"loops", [](auto& d) { d.MailLoopCountCBox->setEditText("7"); }, [](auto& r) { return r.MailLoopCount == 7; }},
        {"loops no number", [](auto& d) { d.MailLoopCountCBox->setEditText("abc"); },
         [](auto& r) { return r.MailLoopCount == 0; }},
        {"mail compression", [](auto& d) { d.MailCompTrackBar->setValue(3); },
         [](auto& r) { return r.MailCompLevel == 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.ReadSettingsRecord(nullptr);
        // The loop cases expect 7 and 0. Starting from 2 makes both a visible change.
        if (std::string(c.name).starts_with("loops")) dm.Config.MailLoopCount = 2;
        dlg->LoadControls();
        // The expected value must not be there beforehand, otherwise the case would pass without
        // the control doing anything.
        ASSERT_FALSE(c.holds(dm.Config));
        c.act(*dlg);
        EXPECT_TRUE(c.holds(dm.Config));
        EXPECT_TRUE(dm.SettingsChanged);
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("設定 - 新しい設定 *"));
        // Cleared so that the next case has to set the flag itself.
        dm.SettingsChanged = false;
    }
}

TEST_F(DialogBoard, OkAppliesToTheBoardAndWritesTheDocument) {
    // A copy, since OK lays the buttons out again. At the default size index 5 a button is 50 - 5
    // * 5 = 25 pixels high, so the bar of 13 takes 325 pixels and starts at 600 - 325 = 275.
    const TRect before = dm.ToolBtns.Rects[0][tbPen0];
    gPickedColour = 0x12AB34;
    seam.Colour = &PickFixedColour;
    dlg->ToolPosComboBox->setCurrentIndex(3); // top left
    dlg->ToolSizeComboBox->setCurrentIndex(0);
    // The click asks the seam for a colour and gets gPickedColour. Shape 0 edits PenColor[1], one
    // entry further on, like the pen sizes.
    dlg->PenShape[0]->click();
    EXPECT_EQ(ShapeColour(dlg->PenShape[0]), 0x12AB34u);
    dlg->BoardSizeCBox->setCurrentIndex(3); // 1024x768
    dlg->OKBtn->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dm.ToolPos, 3);
    EXPECT_NE(dm.ToolBtns.Rects[0][tbPen0], before);
    EXPECT_LT(dm.ToolBtns.Rects[0][tbPen0].Top, before.Top); // from the bottom to the top
    EXPECT_EQ(dm.PenColor[1], 0x12AB34u);
    // Idle icons are drawn at half alpha, hence 0x7F in the top byte. Any one pixel of that colour
    // proves that OK redrew the pen icon.
    bool colourFound = false;
    for (int y = 0; y < 50 && !colourFound; ++y)
        for (int x = 0; x < 50; ++x)
            if (dm.ToolBtns.Imgs[tbPen0][0].At(x, y) == (0x7F000000u | 0x12AB34u)) colourFound = true;
    EXPECT_TRUE(colourFound);
    EXPECT_EQ(root.Width, 1024);
    EXPECT_EQ(root.Height, 768);
    EXPECT_EQ(dm.Config.WindowMode, 0);
    // The record is in the document, and the next showing starts from it.
    TPFile scratch("");
    // The expected bytes come from writing the current record to a scratch stream, so the
    // comparison covers every stored field without listing them.
    TVFile s(scratch, "x");
    WriteConfigRecord(s, dm.Config);
    std::vector<uint8_t> want(size_t(s.Size()));
    // Writing leaves the position at the end, so it goes back to the start before the read.
    s.Seek(0);
    s.Read(want.data(), int32_t(want.size()));
    EXPECT_EQ(StreamBytes(root), want);
    // Reading the stream into a separate record shows that the stored bytes give the edited values
    // back.
    QVConfigRecord stored;
    TVFile doc(root.Container, "QVExeConfig.dat");
    ReadConfigRecord(doc, stored);
    EXPECT_EQ(stored.PenColor[1], 0x12AB34u);
    EXPECT_EQ(stored.ToolSize, 0);
}

TEST_F(DialogBoard, CancelLeavesTheDocumentAndTheRecord) {
    const std::vector<uint8_t> before = StreamBytes(root);
    const QVConfigRecord record = dm.Config;
    // Set only now, after SetUp has read the settings with an empty path, so the check of
    // SettingsFileName below can tell that Cancel took up the path again.
    App().SettingsPath = (dir / "given.qvd").string();
    gPickedColour = 0x00FF00;
    seam.Colour = &PickFixedColour;
    dlg->ToolPosComboBox->setCurrentIndex(9);
    dlg->BkColorShape->click();
    dlg->MailFPSEdit->setValue(30);
    dlg->PenSizeComboBox[0]->setCurrentIndex(6);
    // Edits reach the live record at once, before OK. Cancel therefore has to bring the old values
    // back, not just close the window.
    EXPECT_EQ(dm.Config.BkColor, 0x00FF00u);
    dlg->CancelBtn->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(StreamBytes(root), before);
    EXPECT_TRUE(dm.Config == record);
    EXPECT_EQ(dm.SettingsFileName, App().SettingsPath);
    EXPECT_EQ(root.Width, 800);
}

TEST_F(DialogBoard, CustomBoardSizeAndTypedPassword) {
    seam.BoardSize = &AskSize1000x700;
    dlg->BoardSizeCBox->setCurrentIndex(16);
    // Qt sends activated only when a user picks an entry, so selecting it from code needs the
    // signal emitted by hand. That also covers picking the custom entry again while it is already
    // selected.
    emit dlg->BoardSizeCBox->activated(16);
    EXPECT_EQ(dlg->BoardSizeCBox->itemText(16), QString::fromUtf8("1000x700 (ｶｽﾀﾑ)"));
    EXPECT_EQ(dm.Config.BoardWidth, 1000);
    EXPECT_EQ(dm.Config.BoardHeight, 700);
    // A space does not switch the password on; a letter does.
    Type(dlg->PassWordEdit, " ");
    EXPECT_FALSE(dlg->UsePassWordCBox->isChecked());
    Type(dlg->PassWordEdit, "s");
    EXPECT_TRUE(dlg->UsePassWordCBox->isChecked());
    dlg->PassWordEdit->setText("secret");
    emit dlg->PassWordEdit->textEdited("secret");
    dlg->OKBtn->click();
    EXPECT_EQ(root.Width, 1000);
    // The password goes to two places: the document's container, and the slot in the settings
    // record checked next.
    EXPECT_TRUE(root.Container->CheckPassword("secret"));
    EXPECT_TRUE(CheckPasswordSlot("secret", dm.Config.PassWordSlot, kConfigPasswordSlotSize));
    // Shown again, the box holds a stand-in; OK without typing keeps the password.
    dlg->show();
    EXPECT_FALSE(dlg->PassWordEdit->text().isEmpty());
    dlg->OKBtn->click();
    // This would fail if OK had taken the text shown in the box for a newly typed password.
    EXPECT_TRUE(root.Container->CheckPassword("secret"));
}

} // namespace
