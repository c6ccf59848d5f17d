// The program file's options dialog: its presets, its keys, the words, icon and password it
// writes into the program file, the crop and the resize of the saved copy, and that the open
// document stays as it was.
#include "tests/export/HtmlFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "export/SaveExeFileF.h"

namespace fs = std::filesystem;

namespace {

class SaveExeFileFTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        HtmlTestApp();
        WriteAll(Path("prog/pictavo"), Pattern(4000, 7));
        chmod(Path("prog/pictavo").c_str(), 0755);
        App().OpenDoc = Root.get();
        Form = std::make_unique<TSaveExeFileF>();
        Form->Obj = Root.get();
        Form->FileName = Path("out/lesson");
        fs::create_directories(Path("out"));
    }
    void TearDown() override {
        Form.reset();
        App().OpenDoc = nullptr;
        HtmlDocTest::TearDown();
    }
    // Page 0 of part painted by pixel(x, y).
    static void Paint(TObj* part, const std::function<uint32_t(int, int)>& pixel) {
        auto* d = ImageObjData(part);
        d->GetPageFile(0, false);
        d->DropPageCache(-1);
        TVFile* f = d->PageFiles[0].get();
        f->Clear();
        for (int y = 0; y < part->Height; ++y)
            for (int x = 0; x < part->Width; ++x) {
                const uint32_t v = pixel(x, y);
                uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                f->Write(b, 4);
            }
    }
    static void Type(QWidget* w, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
    }
    std::unique_ptr<TSaveExeFileF> Form;
};

TEST_F(SaveExeFileFTest, TheWholeBoardAndAPartGetTheirKindsPresets) {
    Form->FormShow(true);
    EXPECT_TRUE(Form->ExeRBtn->isChecked());
    EXPECT_EQ(Form->windowTitle().toStdString(), "実行形式の保存 - Lesson (lesson.exe)");
    EXPECT_EQ(Form->WindowTypeCBox->currentIndex(), 0);
    EXPECT_TRUE(Form->WindowTypeCBox->isEnabled());
    EXPECT_FALSE(Form->UseTrColor2CBox->isChecked());
    EXPECT_EQ(Form->UseTrColor2CBox->text().toStdString(), "透明ｳｨﾝﾄﾞｳを使用し透明表示を行う");
    EXPECT_FALSE(Form->AutoResizeCBox->isChecked());
    EXPECT_EQ(Form->SizeLabel->text().toStdString(), "画面ｻｲｽﾞ");
    EXPECT_EQ(Form->WidthEdit->value(), 160);
    EXPECT_EQ(Form->HeightEdit->value(), 120);
    EXPECT_TRUE(Form->OkBtn->isEnabled());
    // The defaults (0x805D0000): compression on at the best quality, open the folder, all hints
    // with names; bit 19 has no control and is not written back.
    EXPECT_EQ(Form->OptionWordFromControls(), 0x80550000u);
    EXPECT_EQ(Form->RunWordFromControls(), 0x08000000u);

    // A part (a copy as a root of its own) is preset to the panel kind.
    TObj part(nullptr, Root.get(), false, 0);
    part.Name = "Part";
    Form->Obj = &part;
    Form->FormShow(true);
    EXPECT_TRUE(Form->JPEGBhnRBtn->isChecked());
    EXPECT_EQ(Form->WindowTypeCBox->currentIndex(), 2);
    EXPECT_FALSE(Form->WindowTypeCBox->isEnabled());
    EXPECT_TRUE(Form->UseTrColor2CBox->isChecked());
    EXPECT_EQ(Form->UseTrColor2CBox->text().toStdString(), "透明部分が80%以下ならば透明表示");
    EXPECT_TRUE(Form->StayOnTopCBox->isChecked());
    EXPECT_TRUE(Form->AutoResizeCBox->isChecked());
    EXPECT_EQ(Form->SizeLabel->text().toStdString(), "+画面ｻｲｽﾞ");
    EXPECT_EQ(Form->WidthEdit->value(), 16);
    EXPECT_EQ(Form->RunWordFromControls(), 0x08000000u | 2u | 1u << 19 | 1u << 21);
    Form->Obj = Root.get();
}

TEST_F(SaveExeFileFTest, PasswordKeysCheckTheBoxAndEnterNeverCloses) {
    Form->FormShow(true);
    Form->show();
    Type(Form->PassWordEdit, Qt::Key_Space, " ");
    EXPECT_FALSE(Form->UsePassWordCBox->isChecked());
    Type(Form->PassWordEdit, Qt::Key_A, "a");
    EXPECT_TRUE(Form->UsePassWordCBox->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{Form->PassWordEdit, Form->WidthEdit, Form->HeightEdit})
        Type(w, Qt::Key_Return, "\r");
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->LastResult, -1);
    Form->hide();
}

TEST_F(SaveExeFileFTest, OkWritesTheWordsIconAndPasswordAndLeavesTheDocumentAlone) {
    const Bytes sourceFile = ReadAll(Path("lesson.zen"));
    uint8_t header[ContainerHeader::Size];
    std::memcpy(header, Root->Container->Header, sizeof header);
    Form->FormShow(true);
    Form->FastDispModeCBox->setChecked(true);
    Form->CloseAskCBox->setChecked(true);
    Form->WindowPosCBox->setCurrentIndex(2);
    Form->HintDispComboBox->setCurrentIndex(3);
    Form->CompCBox->setChecked(false);
    Form->CompTrackBar->setValue(4);
    Form->OpenAfterSaveCheckBox->setChecked(false);
    Form->FillCheckBox->setChecked(true);
    Form->BkColor = 0x336699;
    Form->PassWordEdit->setText("key42");
    Form->UsePassWordCBox->setChecked(true);
    Form->OkBtnClick();
    EXPECT_EQ(Form->LastResult, 0) << (MessageTexts().empty() ? "" : MessageTexts()[0]);
    EXPECT_EQ(Form->Obj, Root.get());
    const std::string exe = Path("out/lesson.exe");
    ASSERT_TRUE(fs::exists(exe));
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the program file can be run";
    // The open document: its header, size and file as they were, flagged as changed.
    EXPECT_EQ(std::memcmp(header, Root->Container->Header, sizeof header), 0);
    EXPECT_EQ(Root->Width, 160);
    EXPECT_EQ(ReadAll(Path("lesson.zen")), sourceFile);
    EXPECT_NE(Root->ChangeFlags & kAllChanged, 0);
    // The program file read back by our reader.
    TObj doc(exe);
    ASSERT_NE(doc.Container, nullptr);
    const TPFile& c = *doc.Container;
    EXPECT_EQ(c.RunWindowWord(), 0x08000000u | 2u << 4 | 1u << 16 | 1u << 24 | 1u << 29);
    EXPECT_EQ(c.DocOptionWord(), 0x80000000u | 4u | 1u << 17 | 3u << 20);
    EXPECT_EQ(c.BackColor(), 0x336699u);
    EXPECT_TRUE(c.CheckPassword("key42"));
    EXPECT_FALSE(c.CheckPassword("key4"));
    EXPECT_EQ(doc.Width, 160);
    // The icon: the board's colours over the background box, not the source's icon.
    EXPECT_NE(std::memcmp(c.Header + ContainerHeader::IconDataOffset, header + ContainerHeader::IconDataOffset,
                          ContainerHeader::IconDataSize),
              0);
}

TEST_F(SaveExeFileFTest, TheCropKeepsTheOpaqueContentWithItsMargins) {
    auto part = std::make_unique<TObj>(nullptr, "Sq", okImage);
    part->Width = part->Height = 200;
    part->Pages.resize(1);
    Paint(part.get(), [](int x, int y) { return x >= 95 && x < 105 && y >= 95 && y < 105 ? 0xFF102030u : 0u; });
    const TRect r = ExeCropRect(part.get(), 16, 16);
    EXPECT_EQ(r, TRect(-21, -21, 21, 21)) << "10 x 10 square with margins of 16: 42 x 42";
    EXPECT_EQ(ExeCropRect(part.get(), -20, -20), TRect(-100, -100, -99, -99)) << "shrunk to nothing: 1 x 1";
    Paint(part.get(), [](int, int) { return 0u; });
    EXPECT_EQ(ExeCropRect(part.get(), 16, 16), TRect(-100, -100, 100, 100)) << "all transparent keeps its size";
}

TEST_F(SaveExeFileFTest, PanelsAndResizedProgramsFromTheSavedCopy) {
    struct Case {
        int transparentPercent;
        bool panel, autoResize;
        int w, h;
        bool transparentBit;
        int savedW, savedH;
    } cases[] = {
        {85, true, true, 16, 16, false, 160, 120},  // mostly transparent: a panel
        {50, true, true, 16, 16, true, 160, 120},   // a transparent window
        {0, false, false, 80, 60, false, 80, 60},   // resampled to the size given
    };
    for (const Case& k : cases) {
        // Transparent pixels spread over the whole picture (the crop keeps it whole).
        Paint(Root.get(), [&](int x, int y) { return (x * 7 + y * 13) % 100 < k.transparentPercent ? 0u : 0xFF4080C0u; });
        Form->FormShow(true);
        (k.panel ? Form->JPEGBhnRBtn : Form->ExeRBtn)->setChecked(true);
        Form->QVExeRBtnClick();
        Form->AutoResizeCBox->setChecked(k.autoResize);
        Form->AutoResizeCBoxClick();
        Form->WidthEdit->setValue(k.w);
        Form->HeightEdit->setValue(k.h);
        Form->OpenAfterSaveCheckBox->setChecked(false);
        Form->CompCBox->setChecked(false);
        Form->FileName = Path("out/case" + std::to_string(k.transparentPercent));
        Form->OkBtnClick();
        ASSERT_EQ(Form->LastResult, 0) << k.transparentPercent;
        TObj doc(Form->FileName);
        ASSERT_NE(doc.Container, nullptr);
        EXPECT_EQ((doc.Container->RunWindowWord() >> 21 & 1) != 0, k.transparentBit) << k.transparentPercent;
        EXPECT_EQ(doc.Width, k.savedW) << k.transparentPercent;
        EXPECT_EQ(doc.Height, k.savedH) << k.transparentPercent;
        EXPECT_EQ(Root->Width, 160) << "the open document keeps its size";
    }
}

TEST_F(SaveExeFileFTest, AFailedWriteLeavesNoFileAndSaysSo) {
    Form->FormShow(true);
    Form->OpenAfterSaveCheckBox->setChecked(false);
    Form->FileName = Path("missing/folder/lesson");
    Form->OkBtnClick();
    EXPECT_NE(Form->LastResult, 0);
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_FALSE(MessageTexts().empty());
    EXPECT_EQ(Form->Obj, Root.get());
}

} // namespace

// Writes the lesson and its program file into the folder PICTAVO_EXE_DIR, the program file made
// from the program PICTAVO_EXE_PROGRAM, for the desktop script that runs both
// (tests/desktop/program_file.sh); skipped without them.
TEST_F(SaveExeFileFTest, ProgramFileForTheDesktopScript) {
    const char* dir = std::getenv("PICTAVO_EXE_DIR");
    const char* program = std::getenv("PICTAVO_EXE_PROGRAM");
    if (!dir || !program) GTEST_SKIP() << "run by tests/desktop/program_file.sh";
    fs::create_directories(dir);
    fs::copy_file(Path("lesson.zen"), std::string(dir) + "/lesson.bhn", fs::copy_options::overwrite_existing);
    SetRunningProgramPath(program);
    Form->FormShow(true);
    Form->OpenAfterSaveCheckBox->setChecked(false);
    Form->CompCBox->setChecked(false);
    Form->FileName = std::string(dir) + "/lesson";
    Form->OkBtnClick();
    ASSERT_EQ(Form->LastResult, 0);
    ASSERT_TRUE(fs::exists(std::string(dir) + "/lesson.exe"));
}
