// The HTML export dialog: what it shows when opened, what its controls change, and what OK
// and the delete button do.
#include "tests/export/HtmlFixture.h"

#include <QKeyEvent>
#include <QAbstractItemView>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "export/DeleteSelectFileF.h"
#include "export/SaveHTMLFileF.h"
#include "tests/export/ExportFixture.h"

namespace fs = std::filesystem;

namespace {

class SaveHTMLFileFTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        HtmlTestApp();
        Form = std::make_unique<TSaveHTMLFileF>();
        Form->TargetObj = Root.get();
    }
    void TearDown() override {
        Form.reset();
        HtmlDocTest::TearDown();
    }
    std::unique_ptr<TSaveHTMLFileF> Form;
};

TEST_F(SaveHTMLFileFTest, OpeningShowsTheStandardOptionsAndASafeName) {
    Form->FileName = Path("my page.html");
    Form->FormShow();
    EXPECT_EQ(Form->FileName, Path("my_page.html"));
    EXPECT_EQ(Form->windowTitle().toStdString(), "HTMLﾌｧｲﾙで保存 - Lesson (my_page.html)");
    EXPECT_FALSE(Form->DeleteHTMLFileBtn->isHidden());
    EXPECT_EQ(Form->PageTitleEdit->text().toStdString(), "Lesson");
    EXPECT_EQ(Form->IndexTitleEdit->text().toStdString(), "目次");
    EXPECT_EQ(Form->AppletNameEdit->text().toStdString(), "Lesson");
    EXPECT_TRUE(Form->UseAppletCBox->isChecked());
    EXPECT_FALSE(Form->WidthEdit->isEnabled());
    EXPECT_EQ(Form->WidthEdit->text().toStdString(), "160");
    ASSERT_EQ(Form->ParamListEditor->rowCount(), 1);
    EXPECT_EQ(Form->ParamListEditor->item(0, 0)->text().toStdString(), "@P");
    // Settings only.
    Form->FileName.clear();
    Form->FormShow();
    EXPECT_EQ(Form->windowTitle().toStdString(), "HTMLﾌｧｲﾙ保存設定 - Lesson");
    EXPECT_TRUE(Form->DeleteHTMLFileBtn->isHidden());
}

TEST_F(SaveHTMLFileFTest, ControlsFollowThePageKindAndTheSizeKinds) {
    Form->FormShow();
    Form->UseAppletCBox->setChecked(false);
    EXPECT_EQ(Form->GroupBoxApplet->title().toStdString(), "静止画像");
    EXPECT_EQ(Form->Label4->text().toStdString(), "画像幅");
    EXPECT_FALSE(Form->QVBtnCBox->isEnabled());
    EXPECT_FALSE(Form->PassWordEdit->isEnabled());
    EXPECT_TRUE(Form->ParamListEditor->isHidden());
    Form->UseAppletCBox->setChecked(true);
    EXPECT_EQ(Form->Label5->text().toStdString(), "ｱﾌﾟﾚｯﾄ高さ");
    EXPECT_TRUE(Form->QVBtnCBox->isEnabled());
    struct Case { int kind; const char* text; bool enabled; } cases[] = {{2, "95", true}, {1, "160", true}, {0, "160", false}};
    for (const Case& c : cases) {
        Form->WidthComboBox->setCurrentIndex(c.kind);
        Form->WidthComboBoxChange();
        EXPECT_EQ(Form->WidthEdit->text().toStdString(), c.text) << c.kind;
        EXPECT_EQ(Form->WidthEdit->isEnabled(), c.enabled) << c.kind;
    }
    Form->SetDefaultBtnClick(true);
    EXPECT_FALSE(Form->PageBtnCBox->isChecked());
    EXPECT_EQ(Form->CompTrackBar->value(), 10);
    Form->SetDefaultBtnClick(false);
    EXPECT_TRUE(Form->PageBtnCBox->isChecked());
    EXPECT_EQ(Form->CompTrackBar->value(), 0);
}

// Without the applet's archive beside the program the standard options make the still-picture
// page (the applet page could not run); a document that chose the applet keeps its choice.
TEST_F(SaveHTMLFileFTest, WithoutTheArchiveTheStandardPageIsTheStillPicture) {
    fs::remove(Path("prog/vevarizi.jar"));
    Form->FileName = Path("lesson.html");
    Form->FormShow();
    EXPECT_FALSE(Form->UseAppletCBox->isChecked());
    EXPECT_EQ(Form->GroupBoxApplet->title().toStdString(), "静止画像");
    Form->UseAppletCBox->setChecked(true);
    Form->SetDefaultBtnClick(false);
    EXPECT_FALSE(Form->UseAppletCBox->isChecked());
    // The applet stays a choice: stored with the document, it comes back.
    Form->UseAppletCBox->setChecked(true);
    Form->FileName.clear();
    Form->OkBtnClick();
    Form->FormShow();
    EXPECT_TRUE(Form->UseAppletCBox->isChecked());
    // With the archive back, the standard options make the applet page again.
    WriteAll(Path("prog/vevarizi.jar"), Bytes{'P', 'K', 3, 4});
    Form->SetDefaultBtnClick(false);
    EXPECT_TRUE(Form->UseAppletCBox->isChecked());
}

TEST_F(SaveHTMLFileFTest, OkStoresTheOptionsAndExports) {
    // Without a file name: only the options, the typed password as a hash.
    Form->FormShow();
    Form->PageTitleEdit->setText("Changed");
    Form->UsePassWordCBox->setChecked(true);
    Form->PassWordEdit->setText("secret");
    Form->OkBtnClick();
    EXPECT_EQ(Form->LastResult, THtmlExportResult::SettingsOnly);
    THtmlExportSettings s;
    ASSERT_TRUE(ReadHtmlSettings(Root.get(), s));
    EXPECT_EQ(s.PageTitle, "Changed");
    EXPECT_TRUE(CheckHtmlPassword("secret", s.PasswordSlot));
    EXPECT_FALSE(fs::exists(Path("index.txt")));
    // Opened again: the title comes back, the password edit stays empty and keeps the hash.
    Form->FormShow();
    EXPECT_EQ(Form->PageTitleEdit->text().toStdString(), "Changed");
    EXPECT_TRUE(Form->PassWordEdit->text().isEmpty());
    EXPECT_EQ(Form->ToSettings().PasswordSlot, s.PasswordSlot);
    // With a file name: the export.
    Form->FileName = Path("web/lesson.html");
    Form->FormShow();
    Form->UseAppletCBox->setChecked(false);
    Form->OkBtnClick();
    EXPECT_EQ(Form->LastResult, THtmlExportResult::Done);
    EXPECT_TRUE(fs::exists(Path("web/lesson_/2.jpg")));
    EXPECT_TRUE(fs::exists(Path("web/index.html")));
}

TEST_F(SaveHTMLFileFTest, DeleteButtonCleansTheFolderAndRebuildsItsIndex) {
    Form->FileName = Path("web/lesson.html");
    Form->FormShow();
    Form->UseAppletCBox->setChecked(false);
    Form->OkBtnClick();
    ASSERT_NE(ReadText(Path("web/index.html")).find("lesson.html"), std::string::npos);
    std::string folder;
    SetDeleteSelectFileAnswer([&](TDeleteSelectFileF& f) {
        folder = f.FolderPath;
        ASSERT_EQ(f.ItemCount(), 1);
        f.SetChecked(0, true);
        Host.answers = {mrYes};
        f.OKButtonClick();
    });
    Form->DeleteHTMLFileBtnClick();
    SetDeleteSelectFileAnswer(nullptr);
    EXPECT_EQ(folder, Path("web/"));
    EXPECT_FALSE(fs::exists(Path("web/lesson.html")));
    EXPECT_FALSE(fs::exists(Path("web/lesson_")));
    EXPECT_EQ(ReadText(Path("web/index.html")).find("lesson.html"), std::string::npos) << "the index was rebuilt";
}

} // namespace

namespace {

// The colour dialog as the swatches reach it: what it was given, and its answers in turn
// (a colour: OK with it; -1: Cancel).
struct PickingInspector : TInspectorServices {
    std::vector<uint32_t> given;
    std::vector<std::string> captions;
    std::vector<int64_t> answers;
    int PickColor(uint32_t& colour, const std::string& caption) override {
        given.push_back(colour);
        captions.push_back(caption);
        const int64_t a = answers.empty() ? -1 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        if (a < 0) return 0;
        colour = uint32_t(a);
        return 1;
    }
};

} // namespace

TEST_F(SaveHTMLFileFTest, SwatchesAreEditedInTheColourDialogAndStored) {
    PickingInspector inspector;
    InstallInspector(&inspector);
    Form->FormShow();
    THtmlExportSettings s = Form->ToSettings();
    s.AppletBkColor = 0x102030;
    s.ThumbBkColor = 0x405060;
    Form->FromSettings(s);
    // OK takes the chosen colour, Cancel keeps the old one; each swatch edits its own colour.
    inspector.answers = {0xA0B0C0, -1, 0x0000FF};
    emit Form->BkColorShape->pressed();
    EXPECT_EQ(Form->ToSettings().AppletBkColor, 0xA0B0C0u);
    emit Form->BkColorShape->pressed();
    EXPECT_EQ(Form->ToSettings().AppletBkColor, 0xA0B0C0u);
    emit Form->BkColorShape2->pressed();
    EXPECT_EQ(Form->ToSettings().ThumbBkColor, 0x0000FFu);
    EXPECT_EQ(inspector.given, (std::vector<uint32_t>{0x102030, 0xA0B0C0, 0x405060}));
    EXPECT_EQ(inspector.captions, (std::vector<std::string>{"", "", ""}));
    Form->ColorButtonClick(Form->OkBtn); // not a swatch: nothing happens
    EXPECT_EQ(inspector.given.size(), 3u);
    // The swatch shows its colour; OK stores the thumbnail background (the applet background
    // is read back from the document's own).
    EXPECT_NE(Form->BkColorShape->styleSheet().indexOf("#A0B0C0"), -1);
    Form->OkBtnClick();
    THtmlExportSettings stored;
    ASSERT_TRUE(ReadHtmlSettings(Root.get(), stored));
    EXPECT_EQ(stored.ThumbBkColor, 0x0000FFu);
    InstallInspector(nullptr);
}

TEST_F(SaveHTMLFileFTest, UnusedKeysReachTheMainFormAndOpenListsTurnHintsOff) {
    KeyRecordingMainForm mainForm;
    InstallMainForm(&mainForm);
    Form->FormShow();
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &f2);
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
    QCoreApplication::sendEvent(Form.get(), &ctrlS);
    EXPECT_EQ(mainForm.keys, (std::vector<std::pair<int, int>>{{Qt::Key_F2, 0}, {Qt::Key_S, int(Qt::ControlModifier)}}));
    // The index file, width and height kind lists: hints off while dropped down.
    Form->show();
    mainForm.ExpectListsTurnHintsOff({Form->IndexFileSelectCBox, Form->WidthComboBox, Form->HeightComboBox});
    Form->hide();
    InstallMainForm(nullptr);
}
