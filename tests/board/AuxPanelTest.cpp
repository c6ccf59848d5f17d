// The board's second panel: the panel and caption of each request, the exit and save-type
// choices, the mail picture size and its conversions, the mail text, the settings files and the
// scissors' buttons.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestBoard.h"
#include "board/AuxPanel.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/AppGlobals.h"

namespace fs = std::filesystem;

namespace {

// Runs a test's clicks inside ShowModal.
std::function<void(TQVExePanel2F&)> gClicks;
// Installed as the seam's Panel2 hook in SetUp. The check matters because calling an empty
// std::function throws, and gClicks is empty before a test sets it and after TearDown.
void RunClicks(TQVExePanel2F& p) {
    if (gClicks) gClicks(p);
}

// Stands in for the user at message boxes and file dialogs: it records each request and answers at
// once from FileAnswer and Answer, which a test sets before it opens the panel.
struct Host : TDialogHost {
    std::vector<std::string> Texts;
    std::vector<TFileDlgRequest> Files;
    std::string FileAnswer; // empty: the file dialog is cancelled
    // The same answer is given to each message until a test changes it.
    int Answer = mrYes;
    int ShowMessage(const TMessageDlgRequest& r) override {
        Texts.push_back(r.text);
        return Answer;
    }
    bool FileDialog(const TFileDlgRequest& r, std::string& name) override {
        Files.push_back(r);
        name = FileAnswer;
        // The return value tells the caller whether a file was chosen, so an empty FileAnswer
        // means cancelled.
        return !FileAnswer.empty();
    }
};

// Gives each test a fresh 80 x 60 board, the second panel with its clicks scripted, a recording
// dialog host and a private settings folder. Program-wide state changed here or by the tests is
// put back in TearDown, because it would otherwise carry over into the next test.
struct Panel2Fixture : ::testing::Test {
    TObj root{nullptr, "Board", 0};
    TQVExeDM dm;
    Host host;
    TQVExePanel2F* panel = nullptr;
    TestSeam seam;
    fs::path dir;
    void SetUp() override {
        TestApp();
        SetUpTestBoard(root, dm, 80, 60);
        InstallDialogHost(&host);
        seam.Panel2 = &RunClicks;
        panel = &QVExePanel2F(dm);
        // The process id keeps test programs running at the same time out of each other's folders.
        dir = fs::temp_directory_path() / ("pictavo_panel2_" + std::to_string(::getpid()));
        // Creates both the private folder and the settings folder inside it, which the saving test
        // expects to be offered.
        fs::create_directories(dir / "設定");
        App().UserDataDir = dir.string();
    }
    void TearDown() override {
        // The stored clicks may hold references to locals of a test that has already ended, so
        // they are dropped first.
        gClicks = nullptr;
        DropQVExePanel2F();
        // The installed host is a member of this fixture and must not stay installed once the
        // fixture is destroyed.
        InstallDialogHost(nullptr);
        AppGlobals().StandaloneBoard = 0;
        App().UserDataDir.clear();
        App().BoardMode = 0;
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the teardown.
        fs::remove_all(dir, ec);
    }
    // Opens the panel in the given mode, runs the clicks while it is modal and returns its result.
    // The clicks may capture the caller's locals by reference, since they run before ShowModal
    // returns.
    int Show(int mode, std::function<void(TQVExePanel2F&)> clicks) {
        panel->Mode = mode;
        gClicks = std::move(clicks);
        return panel->ShowModal();
    }
};

} // namespace

// Goes through nine modes and checks that the caption function and the window title agree and that
// exactly one of the eight panels is shown. The two save-type modes share SaveTypePanel.
TEST_F(Panel2Fixture, EachModeShowsItsPanelAndCaption) {
    TObj* child = new TObj(&root, "Child", 0);
    child->Name = "Child"; // a part without a kind keeps no name of its own
    panel->TargetObj = child;
    const struct {
        int mode;
        const char* caption;
        // A pointer to member names the expected panel without needing the panel object, which is
        // supplied later inside the clicks.
        QWidget* TQVExePanel2F::*shown;
    } cases[] = {
        {p2SaveType, "別名保存", &TQVExePanel2F::SaveTypePanel},
        {p2Exit, "Pictavo終了", &TQVExePanel2F::Panel2},
        {p2MailText, "ﾃｷｽﾄ編集", &TQVExePanel2F::MemoEditPanel},
        {p2MailImageSize, "ﾒｰﾙ送信用画像ｻｲｽﾞ調整", &TQVExePanel2F::MailImageSizePanel},
        {p2LoadConfig, "設定 - 読込・初期化", &TQVExePanel2F::LoadConfigPanel},
        {p2SaveConfig, "設定 - 保存", &TQVExePanel2F::SaveConfigPanel},
        {p2MailSend, "メール", &TQVExePanel2F::MailSendPanel},
        {p2SaveObjType, "保存 - Child", &TQVExePanel2F::SaveTypePanel},
        {p2Cutter, "はさみ", &TQVExePanel2F::CutterPanel},
    };
    QWidget* TQVExePanel2F::*all[] = {&TQVExePanel2F::SaveTypePanel,     &TQVExePanel2F::Panel2,
                                      &TQVExePanel2F::MemoEditPanel,     &TQVExePanel2F::MailImageSizePanel,
                                      &TQVExePanel2F::LoadConfigPanel,   &TQVExePanel2F::SaveConfigPanel,
                                      &TQVExePanel2F::MailSendPanel,     &TQVExePanel2F::CutterPanel};
    for (const auto& c : cases) {
        EXPECT_EQ(Panel2Caption(c.mode, child), c.caption);
        const int result = Show(c.mode, [&](TQVExePanel2F& p) {
            EXPECT_EQ(p.windowTitle().toStdString(), c.caption);
            // isHidden is used because it tells whether this widget itself was hidden, whatever
            // the state of its parents. For p2Exit only Panel2 may give true here; the other seven
            // must give false.
            for (auto member : all) EXPECT_EQ(!(p.*member)->isHidden(), member == c.shown) << c.caption;
        });
        // Nothing was clicked, and a panel left without a choice gives -1.
        EXPECT_EQ(result, -1) << c.caption;
    }
}

// Checks the result of each exit button: 0 ends without saving, 1 saves and ends, -1 cancels.
TEST_F(Panel2Fixture, ExitChoicesAndTheBoardProgram) {
    const struct {
        QPushButton* TQVExePanel2F::*button;
        int result;
    } cases[] = {{&TQVExePanel2F::ExitBtn, 0}, {&TQVExePanel2F::SaveAndExitBtn, 1}, {&TQVExePanel2F::CloseBtn, -1}};
    for (const auto& c : cases) {
        // AskExitPanel opens the panel itself, so the clicks are set directly instead of through
        // Show. Capturing c by reference is fine because the panel closes within the same pass of
        // the loop.
        gClicks = [&](TQVExePanel2F& p) { (p.*c.button)->click(); };
        EXPECT_EQ(AskExitPanel(dm), c.result);
    }
    // A board program cannot save: only ending without saving and cancelling are offered.
    AppGlobals().StandaloneBoard = 1;
    gClicks = [](TQVExePanel2F& p) {
        EXPECT_FALSE(p.SaveAndExitBtn->isEnabled());
        EXPECT_TRUE(p.ExitBtn->isEnabled());
        EXPECT_TRUE(p.CloseBtn->isEnabled());
        // Qt ignores click() on a disabled button, so no choice is made and the result below is
        // -1, not 1.
        p.SaveAndExitBtn->click();
    };
    EXPECT_EQ(AskExitPanel(dm), -1);
}

// Checks which save types are offered for a part, for the root and for the board, and that the
// clicked button's number comes back as the result.
TEST_F(Panel2Fixture, SaveTypesForTheBoardAndForAPart) {
    TObj* child = new TObj(&root, "Child", 0);
    // Lists the shown buttons by result number, which is the index plus one: buttons 0, 1 and 4
    // shown give {1, 2, 5}.
    auto visible = [](TQVExePanel2F& p) {
        std::vector<int> tags;
        for (int i = 0; i < 5; ++i)
            if (!p.SaveTypeBtns[size_t(i)]->isHidden()) tags.push_back(i + 1);
        return tags;
    };
    // A part offers the JPEG part file, image or movie and standalone program.
    panel->TargetObj = child;
    EXPECT_EQ(Show(p2SaveObjType,
                   [&](TQVExePanel2F& p) {
                       EXPECT_EQ(visible(p), (std::vector<int>{1, 2, 5}));
                       EXPECT_EQ(p.SaveTypeBtns[0]->text().toStdString(), "部品ﾌｧｲﾙ保存");
                       // Index 4 is the fifth button, hence the expected result 5.
                       p.SaveTypeBtns[4]->click();
                   }),
              5);
    // The board (and the root as a part) offers all five.
    panel->TargetObj = &root;
    Show(p2SaveObjType, [&](TQVExePanel2F& p) { EXPECT_EQ(visible(p), (std::vector<int>{1, 2, 3, 4, 5})); });
    // Without a target the request concerns the board itself, and the first button's text changes
    // to match.
    panel->TargetObj = nullptr;
    EXPECT_EQ(Show(p2SaveType,
                   [&](TQVExePanel2F& p) {
                       EXPECT_EQ(visible(p), (std::vector<int>{1, 2, 3, 4, 5}));
                       EXPECT_EQ(p.SaveTypeBtns[0]->text().toStdString(), "別名保存(JPEG部品)");
                       p.SaveTypeBtns[2]->click();
                   }),
              3);
    EXPECT_EQ(Show(p2SaveType, [](TQVExePanel2F& p) { p.SaveCancelBtn->click(); }), -1);
}

// Covers the one signed value that holds a mail picture size: positive is a width in pixels with a
// height beside it, negative is a percentage of the board, so -50 means 50%.
TEST(MailSizeRules, ListTextsAndConversions) {
    const struct {
        const char* text;
        int value, height;
    } texts[] = {{"640x480 (ｶｽﾀﾑ)", 640, 480}, {"50%", -50, 0}, {"100% (白板と同じサイズ)", -100, 0},
                 {"320x240", 320, 240},         {"abc", -100, 0}};
    for (const auto& t : texts) {
        // Both start at 0, so the expected values can only come from the parser. Text that is no
        // size, such as "abc", falls back to -100, the full board size.
        int v = 0, h = 0;
        ParseMailSizeText(t.text, v, h);
        EXPECT_EQ(v, t.value) << t.text;
        EXPECT_EQ(h, t.height) << t.text;
    }
    // Each row gives the direction, the input, the board size and the expected output. 400 of 800
    // pixels is 50%, stored as -50, while the height keeps its 300. Back to pixels, 50% of 801 x
    // 601 is 400.5 x 300.5, which becomes 401 x 301.
    const struct {
        bool toPercent;
        int value, height, bw, bh, outValue, outHeight;
    } conv[] = {
        {true, 400, 300, 800, 600, -50, 300},  // pixels to percent
        {true, 1, 1, 800, 600, -1, 1},         // never 0 %
        {true, -30, 0, 800, 600, -30, 0},      // already a percentage
        {false, -50, 0, 801, 601, 401, 301},   // percent to pixels, rounded half up
        {false, 640, 480, 800, 600, 640, 480}, // already pixels
    };
    for (const auto& c : conv) {
        int v = c.value, h = c.height;
        ConvertMailSize(c.toPercent, v, h, c.bw, c.bh);
        EXPECT_EQ(v, c.outValue) << c.value;
        EXPECT_EQ(h, c.outHeight) << c.value;
    }
    // A stored -1 is one percent and must show as 1.
    const TMailSizeEdits one = MailSizeEdits(-1, 0, 800, 600);
    EXPECT_EQ(one.Percent, 1);
    const TMailSizeEdits half = MailSizeEdits(400, 300, 800, 600);
    EXPECT_EQ(half.Percent, 50);
    // 3 of 800 pixels is about 0.4%, which is raised to 1 so that the percentage does not become
    // 0.
    EXPECT_EQ(MailSizeEdits(3, 2, 800, 600).Percent, 1);
    EXPECT_EQ(MailSizeText(640, 480, 0), "640x480");
    EXPECT_EQ(MailSizeText(-50, 0, 50), "50%");
}

// The panel takes its start value from the list's current text and, on OK, writes its choice back
// to the list. The board is set to 800 x 600 so that the percentages come out even.
TEST_F(Panel2Fixture, MailSizePanelReadsAndWritesTheSettingsList) {
    dm.Config.BoardWidth = 800;
    dm.Config.BoardHeight = 600;
    QComboBox list;
    list.addItems({"100% (白板と同じサイズ)", "50% (白板の50%のサイズ)", "320x240", "640x480 (ｶｽﾀﾑ)"});
    // Starts on the custom entry, so the panel must open in pixel mode with 640 and 480.
    list.setCurrentIndex(3);
    panel->MailSizeList = &list;
    Show(p2MailImageSize, [](TQVExePanel2F& p) {
        EXPECT_TRUE(p.ImgWHRBtn->isChecked());
        EXPECT_EQ(p.ImgWEdit->text(), "640");
        EXPECT_EQ(p.ImgHEdit->text(), "480");
        // A 400-pixel width switched to a percentage of the 800-pixel board shows 50.
        p.ImgWEdit->setText("400");
        p.ImgRatioRBtn->click();
        EXPECT_EQ(p.ImgSizeValue, -50);
        EXPECT_EQ(p.ImgRatioEdit->text(), "50");
        EXPECT_FALSE(p.ImgWEdit->isEnabled());
        // Accepting writes the -50 back to the list, which the checks after the panel look for.
        p.ImgSizeOKBtn->click();
    });
    // "50%" begins the second entry, which is chosen; the custom entry takes the text.
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(list.itemText(3).toStdString(), "50% (ｶｽﾀﾑ)");
    // The chosen entry now begins with "50%", so the panel must open in percentage mode this time.
    list.setCurrentIndex(1);
    Show(p2MailImageSize, [](TQVExePanel2F& p) {
        EXPECT_TRUE(p.ImgRatioRBtn->isChecked());
        EXPECT_EQ(p.ImgRatioEdit->text(), "50");
        // A 1-pixel width stores -1 and shows 1.
        p.ImgWHRBtn->click();
        p.ImgWEdit->setText("1");
        p.ImgRatioRBtn->click();
        EXPECT_EQ(p.ImgSizeValue, -1);
        EXPECT_EQ(p.ImgRatioEdit->text(), "1");
        p.ImgSizeCancelBtn->click();
    });
    // Cancelling after the change to -1 must leave the chosen entry alone.
    EXPECT_EQ(list.currentIndex(), 1);
}

// The default button only replaces the text in the editor; the record changes on OK, and Cancel
// leaves it as it was.
TEST_F(Panel2Fixture, MailTextEditsTheRecord) {
    dm.Config.MailText = "old";
    dm.DefaultMailText = "standard";
    Show(p2MailText, [](TQVExePanel2F& p) {
        EXPECT_EQ(p.Memo->toPlainText(), "old");
        p.SetDefaultButton->click();
        EXPECT_EQ(p.Memo->toPlainText(), "standard");
        p.OKBtn->click();
    });
    EXPECT_EQ(dm.Config.MailText, "standard");
    Show(p2MailText, [](TQVExePanel2F& p) {
        p.Memo->setPlainText("changed");
        p.CancelBtn->click();
    });
    // Still the text accepted before, not "changed".
    EXPECT_EQ(dm.Config.MailText, "standard");
}

// Follows one save through the file dialog, the question and the write, with the host's answers
// changed between the steps. The recorded requests and texts show what the user would have been
// asked.
TEST_F(Panel2Fixture, SavingSettingsOffersADatedNameAndGuardsTheStandardFile) {
    std::tm t{};
    // tm_mon counts from 0, so 2 is March and the name begins its date with 03: 4 March, 05:06
    // gives "0304 0506".
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    EXPECT_EQ(DefaultSettingsFileName(t), "QV設定0304 0506.qvd");
    EXPECT_EQ(SettingsFolder(), (dir / "設定").string());

    // Cancelled file dialog: the dated default name in the settings folder was offered.
    Show(p2SaveConfig, [](TQVExePanel2F& p) { p.SaveConfigOKBtn->click(); });
    ASSERT_EQ(host.Files.size(), 1u);
    EXPECT_TRUE(host.Files[0].save);
    EXPECT_EQ(host.Files[0].title, "設定をﾌｧｲﾙに保存");
    EXPECT_EQ(host.Files[0].folder, (dir / "設定").string());
    // rfind with position 0 matches only at the start, so this tests a prefix. The rest of the
    // name depends on the current time and is not compared.
    EXPECT_EQ(host.Files[0].fileName.rfind("QV設定", 0), 0u);
    EXPECT_EQ(fs::path(host.Files[0].fileName).extension(), ".qvd");

    // The standard file (in any letter case) is written only after the question.
    const std::string standard = (dir / "設定" / "標準設定.QVD").string();
    host.FileAnswer = standard;
    // Refusing the question must leave the file unwritten, although the file dialog itself was
    // accepted.
    host.Answer = mrCancel;
    Show(p2SaveConfig, [](TQVExePanel2F& p) { p.SaveConfigOKBtn->click(); });
    ASSERT_EQ(host.Texts.size(), 1u);
    EXPECT_EQ(host.Texts[0].rfind("保存先が　設定ﾌｫﾙﾀﾞ/標準設定.qvd なので、", 0), 0u);
    EXPECT_FALSE(fs::exists(standard));
    host.Answer = mrYes;
    Show(p2SaveConfig, [](TQVExePanel2F& p) { p.SaveConfigOKBtn->click(); });
    EXPECT_TRUE(fs::exists(standard));
    // Another name is written without a question.
    host.Texts.clear();
    host.FileAnswer = (dir / "mine.qvd").string();
    Show(p2SaveConfig, [](TQVExePanel2F& p) { p.SaveConfigOKBtn->click(); });
    EXPECT_TRUE(host.Texts.empty());
    EXPECT_TRUE(fs::exists(dir / "mine.qvd"));
}

// Saves a record with tool size 9, changes it to 2 and loads the file, so that a 9 afterwards can
// only have come from the file. The reset must then give the value of a newly made record.
TEST_F(Panel2Fixture, LoadingAndResettingSettings) {
    dm.Config.MailText = "kept";
    dm.Config.ToolSize = 9;
    ASSERT_TRUE(dm.SaveSettingsFile((dir / "saved.qvd").string()));
    dm.Config.ToolSize = 2;
    host.FileAnswer = (dir / "saved.qvd").string();
    Show(p2LoadConfig, [](TQVExePanel2F& p) {
        p.LoadQVConfigRBtn->setChecked(true);
        p.LoadConfigOKBtn->click();
    });
    // Counted before the reset, so this one request belongs to the load.
    ASSERT_EQ(host.Files.size(), 1u);
    EXPECT_FALSE(host.Files[0].save);
    EXPECT_EQ(host.Files[0].title, "設定をﾌｧｲﾙから読込む");
    EXPECT_EQ(dm.Config.ToolSize, 9);
    Show(p2LoadConfig, [](TQVExePanel2F& p) {
        p.ResetQVConfigRBtn->setChecked(true);
        p.LoadConfigOKBtn->click();
    });
    // Compared with a fresh record rather than a fixed number, so the test holds if the default
    // changes.
    EXPECT_EQ(dm.Config.ToolSize, QVConfigRecord().ToolSize);
}

// Checks that the scissors' conversions are enabled by what the page holds, and that adding an
// image stays possible on an empty page and gives 1.
TEST_F(Panel2Fixture, ScissorsButtonsFollowTheInkAndTheBackground) {
    // An empty page with a plain background: neither conversion is offered.
    EXPECT_EQ(Show(p2Cutter,
                   [](TQVExePanel2F& p) {
                       EXPECT_TRUE(p.NothingDrawn);
                       EXPECT_TRUE(p.NoBackground);
                       EXPECT_FALSE(p.DrawToObjBtn->isEnabled());
                       EXPECT_FALSE(p.BkToObjBtn->isEnabled());
                       EXPECT_TRUE(p.AddRecImgBtn->isEnabled());
                       p.AddRecImgBtn->click();
                   }),
              1);
    // One non-zero layer pixel counts as ink, which is enough to enable the drawing conversion
    // when the panel is opened again.
    dm.LayerPixels[10] = 0xC0;
    EXPECT_EQ(Show(p2Cutter,
                   [](TQVExePanel2F& p) {
                       EXPECT_TRUE(p.DrawToObjBtn->isEnabled());
                       p.DrawToObjBtn->click();
                   }),
              4);
}
