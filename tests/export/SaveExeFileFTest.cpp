// The program file's options dialog: its presets, its keys, the words, icon and password it
// writes into the program file, the crop and the resize of the saved copy, and that the open
// document stays as it was.
#include "tests/export/HtmlFixture.h"

#include <QAbstractItemView>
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
#include <map>

#include "export/SaveExeFileF.h"
#include "imaging/DrawRaster.h"
#include "model/EventCodes.h"
#include "parts/recording/RecObjData.h"
#include "tests/export/ExportFixture.h"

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
        RegisterKind(okRec, nullptr);
        HtmlDocTest::TearDown();
    }
    // A page of part painted by pixel(x, y).
    static void Paint(TObj* part, const std::function<uint32_t(int, int)>& pixel, int page = 0) {
        auto* d = ImageObjData(part);
        d->GetPageFile(page, false);
        d->DropPageCache(-1);
        TVFile* f = d->PageFiles[size_t(page)].get();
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
    Root->Container->SetHintFontSize(14);
    Root->HeaderWord = 0x1234;
    uint8_t header[ContainerHeader::Size];
    std::memcpy(header, Root->Container->Header, sizeof header);
    Form->FormShow(true);
    Form->FastDispModeCBox->setChecked(true);
    Form->CloseAskCBox->setChecked(true);
    Form->WindowPosCBox->setCurrentIndex(2);
    Form->HintDispComboBox->setCurrentIndex(3);
    Form->CompCBox->setChecked(false);
    Form->CompTrackBar->setValue(4);
    Form->OpenAfterSaveCheckBox->setChecked(true);
    Form->FillCheckBox->setChecked(true);
    Form->BkColor = 0x336699;
    Form->PassWordEdit->setText("key42");
    Form->UsePassWordCBox->setChecked(true);
    // The console is disabled while the document is copied and enabled again after it.
    struct TConsoleSpy : TConsoleServices {
        std::vector<bool> states;
        void SetConsoleEnabled(bool enabled) override { states.push_back(enabled); }
    } console;
    InstallConsole(&console);
    Form->OkBtnClick();
    InstallConsole(nullptr);
    EXPECT_EQ(console.states, (std::vector<bool>{false, true}));
    EXPECT_EQ(Form->LastResult, 0) << (MessageTexts().empty() ? "" : MessageTexts()[0]);
    EXPECT_EQ(Form->Obj, Root.get());
    const std::string exe = Path("out/lesson.exe");
    ASSERT_TRUE(fs::exists(exe));
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the program file can be run";
    // The open document: its header, size and file as they were, flagged as changed.
    EXPECT_EQ(std::memcmp(header, Root->Container->Header, sizeof header), 0);
    EXPECT_EQ(Root->HeaderWord, 0x1234);
    EXPECT_EQ(Root->Width, 160);
    EXPECT_EQ(ReadAll(Path("lesson.zen")), sourceFile);
    EXPECT_NE(Root->ChangeFlags & kAllChanged, 0);
    // The program file read back by our reader.
    TObj doc(exe);
    ASSERT_NE(doc.Container, nullptr);
    const TPFile& c = *doc.Container;
    EXPECT_EQ(c.RunWindowWord(), 0x08000000u | 2u << 4 | 1u << 16 | 1u << 24 | 1u << 29);
    EXPECT_EQ(c.DocOptionWord(), 0x80000000u | 4u | 1u << 17 | 1u << 18 | 3u << 20);
    EXPECT_EQ(c.HintFontSize(), 14) << "the document's own settings travel with it";
    EXPECT_EQ(c.BackColor(), 0x336699u);
    EXPECT_TRUE(c.CheckPassword("key42"));
    EXPECT_FALSE(c.CheckPassword("key4"));
    const std::string slot(reinterpret_cast<const char*>(c.Header + ContainerHeader::Password), ContainerHeader::PasswordSize);
    EXPECT_EQ(slot.find("key42"), std::string::npos) << "stored as a salted hash, not in the clear";
    // Saved, the folder is opened.
    EXPECT_EQ(Host.opened, std::vector<std::string>{Path("out")});
    EXPECT_EQ(doc.Width, 160);
    // The icon: the board's colours over the background box, not the source's icon.
    EXPECT_NE(std::memcmp(c.Header + ContainerHeader::IconDataOffset, header + ContainerHeader::IconDataOffset,
                          ContainerHeader::IconDataSize),
              0);
}

TEST_F(SaveExeFileFTest, UnusedKeysReachTheMainFormAndOpenListsTurnHintsOff) {
    KeyRecordingMainForm mainForm;
    InstallMainForm(&mainForm);
    Form->FormShow(true);
    Form->show();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(Form.get(), &f5);
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
    QCoreApplication::sendEvent(Form.get(), &ctrlS);
    EXPECT_EQ(mainForm.keys, (std::vector<std::pair<int, int>>{{Qt::Key_F5, 0}, {Qt::Key_S, int(Qt::ControlModifier)}}));
    // What the password edit takes stays there: the typed password never reaches the board.
    Type(Form->PassWordEdit, Qt::Key_P, "p");
    Type(Form->PassWordEdit, Qt::Key_W, "w");
    EXPECT_EQ(Form->PassWordEdit->text(), "pw");
    EXPECT_EQ(mainForm.keys.size(), 2u);
    // The frame, position and hint lists: hints off while dropped down.
    mainForm.ExpectListsTurnHintsOff({Form->WindowTypeCBox, Form->WindowPosCBox, Form->HintDispComboBox});
    Form->hide();
    InstallMainForm(nullptr);
}

// The icon of the program file: the part drawn over a box of its proportions in the background
// colour (none for a transparent window), on a base that is clear or, with "fill", the
// background colour.
TEST_F(SaveExeFileFTest, TheIconIsThePartOverItsBackgroundBox) {
    // The header icon's pixel (x, y from the top): -1 clear, else 0xRRGGBB.
    auto iconAt = [](const TPFile& c, int x, int y) -> int64_t {
        const uint8_t* d = c.Header + ContainerHeader::IconDataOffset;
        const int row = 31 - y;
        if (d[2048 + row * 4 + x / 8] & (0x80 >> (x % 8))) return -1;
        const int i = d[1024 + row * 32 + x];
        return d[i * 4] | d[i * 4 + 1] << 8 | d[i * 4 + 2] << 16;
    };
    constexpr int64_t kBack = 0x4080C0, kClear = -1;
    struct Case {
        const char* name;
        bool clearPage, transparentWindow, fill;
        int64_t top, middle; // pixels (16, 1) and (16, 16)
    } cases[] = {
        // 160 x 120: the box is 32 x 24, rows 4..27.
        {"clear page: the box alone", true, false, false, kClear, kBack},
        {"clear page, transparent window: nothing", true, true, false, kClear, kClear},
        {"clear page, filled base", true, true, true, kBack, kBack},
        {"the page drawn over the box", false, false, false, kClear, 0x000000 /* not the box */},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Paint(Root.get(), [&](int, int) { return k.clearPage ? 0u : 0xFFD02020u; });
        Form->FormShow(true);
        Form->UseTrColor2CBox->setChecked(k.transparentWindow);
        Form->FillCheckBox->setChecked(k.fill);
        Form->OpenAfterSaveCheckBox->setChecked(false);
        Form->CompCBox->setChecked(false);
        Form->BkColor = uint32_t(kBack);
        Form->FileName = Path(std::string("out/icon") + char('a' + (&k - cases)));
        Form->OkBtnClick();
        ASSERT_EQ(Form->LastResult, 0);
        TObj doc(Form->FileName);
        ASSERT_NE(doc.Container, nullptr);
        EXPECT_EQ(iconAt(*doc.Container, 16, 1), k.top);
        EXPECT_EQ(iconAt(*doc.Container, 16, 3), k.fill ? kBack : kClear) << "above the box";
        if (k.middle != 0)
            EXPECT_EQ(iconAt(*doc.Container, 16, 16), k.middle);
        else
            EXPECT_GT(iconAt(*doc.Container, 16, 16) >> 16 & 0xFF, 0x80) << "the red page";
        if (!k.transparentWindow) {
            EXPECT_NE(iconAt(*doc.Container, 16, 4), kClear) << "the box's top row";
        }
    }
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
    // A folder that does not exist, and a folder standing where the program file would go.
    fs::create_directories(Path("out/taken.exe"));
    for (const char* name : {"missing/folder/lesson", "out/taken"}) {
        SCOPED_TRACE(name);
        Host.messages.clear();
        const std::vector<std::string> before = Tree(Path("out"));
        Form->FormShow(true);
        Form->OpenAfterSaveCheckBox->setChecked(true);
        Form->FileName = Path(name);
        Form->OkBtnClick();
        EXPECT_NE(Form->LastResult, 0);
        EXPECT_FALSE(fs::exists(Path("missing")));
        EXPECT_TRUE(fs::is_directory(Path("out/taken.exe")));
        EXPECT_EQ(Tree(Path("out")), before) << "no file, not even a work file, is left";
        EXPECT_FALSE(MessageTexts().empty());
        EXPECT_TRUE(Host.opened.empty()) << "no folder opened after a failed write";
        EXPECT_EQ(Form->Obj, Root.get());
    }
}

// The crop of the saved copy takes in the board drawing of the lesson's recording; the copy's
// page drawings and the recording's drawing move onto the cropped board, and the open lesson
// keeps its own.
TEST_F(SaveExeFileFTest, TheCropTakesInRecordedDrawingAndMovesTheDrawingsWithIt) {
    InstallRecObjKind();
    // Every page transparent but a 10 x 10 square at image (75, 55).
    for (int page = 0; page < 3; ++page)
        Paint(Root.get(), [](int x, int y) { return x >= 75 && x < 85 && y >= 55 && y < 65 ? 0xFF102030u : 0u; }, page);
    // A recording (small, over the square) of board drawing: a run of 10 pixels at image
    // (10..19, 10) of the 160 x 120 board, bounds (-71, -51)-(-59, -48) around the centre.
    auto* recPart = new TObj(Root.get(), "Rec", okRec);
    recPart->Width = recPart->Height = 8;
    // It also placed a sibling at (10, 5).
    auto* moved = new TObj(Root.get(), "T", okImage);
    moved->Width = moved->Height = 8;
    auto* rec = static_cast<TRecObjData*>(recPart->KindData->AsRec());
    ASSERT_NE(rec, nullptr);
    auto payload = std::make_unique<TRecArrayData>();
    payload->Kind = rakBoard;
    payload->Ranges = {0, 4, 10 * 160 + 10 + 4, 10 * 160 + 20 + 4};
    payload->Bytes = {160, 0, 120, 0};
    payload->Bytes.insert(payload->Bytes.end(), 10, 0xC3);
    rec->EventList = {TRecEvent{TRecTarget::OfPart(Root.get()), RecCode::Make(false, 1, 0, RecCode::BoardDrawing),
                                rec->EncodePayload(std::move(payload))},
                      TRecEvent{TRecTarget::OfPart(moved), RecCode::Make(false, 1, RecCode::NoPage, svX), rec->EncodeNumber(10)},
                      TRecEvent{TRecTarget::OfPart(moved), RecCode::Make(false, 0, RecCode::NoPage, svY), rec->EncodeNumber(5)}};
    rec->UpdateDrawingArea();
    rec->ScriptText = rec->ToScript();
    rec->Flush();
    rec->WritePayloadStream();
    const TKindRect recorded = rec->DrawingBounds();
    ASSERT_EQ(recorded.Left, -71);
    ASSERT_EQ(recorded.Bottom, -48);
    // Page 0's drawing: a 4 x 3 block at image (80, 60) inside the crop, a dot at (150, 110)
    // outside it.
    DrawRaster ink(160, 120);
    for (int y = 60; y < 63; ++y)
        for (int x = 80; x < 84; ++x) ink.At(x, y) = 0xC3;
    ink.At(150, 110) = 0xC3;
    EncodePageDrawing(Root.get(), 0, ink.Width, ink.Height, ink.Data());
    const DrawRaster before = DecodePageDrawing(Root.get(), 0);
    ASSERT_FALSE(before.Empty());
    // The box (9, 9)-(85, 65) of the image, no margins: (-71, -51)-(5, 5) around the centre,
    // 76 x 56, its centre (-33, -23).
    ASSERT_EQ(ExeCropRect(Root.get(), 0, 0), TRect(-71, -51, 5, 5));
    Form->FormShow(true);
    Form->AutoResizeCBox->setChecked(true);
    Form->AutoResizeCBoxClick();
    Form->WidthEdit->setValue(0);
    Form->HeightEdit->setValue(0);
    Form->OpenAfterSaveCheckBox->setChecked(false);
    Form->CompCBox->setChecked(false);
    Form->OkBtnClick();
    ASSERT_EQ(Form->LastResult, 0) << (MessageTexts().empty() ? "" : MessageTexts()[0]);

    TObj doc(Path("out/lesson.exe"));
    ASSERT_NE(doc.Container, nullptr);
    EXPECT_EQ(doc.Width, 76);
    EXPECT_EQ(doc.Height, 56);
    // The page drawing cut to the crop: the block moved by (-9, -9), the dot gone.
    const DrawRaster cut = DecodePageDrawing(&doc, 0);
    ASSERT_EQ(cut.Width, 76);
    ASSERT_EQ(cut.Height, 56);
    int inked = 0;
    for (int y = 0; y < cut.Height; ++y)
        for (int x = 0; x < cut.Width; ++x)
            if (cut.At(x, y) >> 6) {
                ++inked;
                EXPECT_TRUE(x >= 71 && x < 75 && y >= 51 && y < 54) << x << "," << y;
            }
    EXPECT_EQ(inked, 12);
    // The recording's drawing moved by the centre onto the 76 x 56 board.
    TObj* savedRec = TObj::FindChild(&doc, "Rec");
    ASSERT_NE(savedRec, nullptr);
    ASSERT_NE(savedRec->KindData, nullptr);
    TKindRec* saved = savedRec->KindData->AsRec();
    ASSERT_NE(saved, nullptr);
    const TKindRect shifted = saved->DrawingBounds();
    EXPECT_EQ(shifted.Left, -71 + 33);
    EXPECT_EQ(shifted.Top, -51 + 23);
    EXPECT_EQ(shifted.Right, -59 + 33);
    EXPECT_EQ(shifted.Bottom, -48 + 23);
    // The sibling it places moves with the crop's centre as the sibling itself does.
    TRecObjData& savedData = *static_cast<TRecObjData*>(saved);
    std::map<int, double> placed;
    for (const TRecEvent& e : savedData.EventList) {
        const int code = RecCode::Code(e.Code);
        if (e.Target.IsNone() || RecCode::IsCell(e.Code) || (code != svX && code != svY)) continue;
        const uint32_t datum = RecValue::Datum(e.Value);
        placed[code] = RecValue::Type(e.Value) == rvSmallInt ? double(int32_t(datum) - 0x10000)
                                                               : savedData.DoubleTable.at(datum);
    }
    EXPECT_EQ(placed, (std::map<int, double>{{svX, 10 + 33}, {svY, 5 - 23}}));
    EXPECT_EQ(TObj::FindChild(&doc, "T")->PosX, 0 + 33);

    // The open lesson: its size, page drawing and recording as they were.
    EXPECT_EQ(Root->Width, 160);
    EXPECT_EQ(Root->Height, 120);
    const DrawRaster after = DecodePageDrawing(Root.get(), 0);
    EXPECT_EQ(after.Width, before.Width);
    EXPECT_EQ(after.Pixels, before.Pixels);
    const TKindRect kept = rec->DrawingBounds();
    EXPECT_EQ(kept.Left, recorded.Left);
    EXPECT_EQ(kept.Top, recorded.Top);
    EXPECT_EQ(kept.Right, recorded.Right);
    EXPECT_EQ(kept.Bottom, recorded.Bottom);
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
