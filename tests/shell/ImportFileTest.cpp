// Files taken in as parts: the kind each extension gives, pictures and their series, icons,
// CSV tables, sounds, documents with their password and shortcuts of imported files.
#include <QImage>

#include <fstream>

#include "export/SaveExeFile.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageObjData.h"
#include "model/FileUtil.h"
#include "model/VFile.h"
#include "parts/metafile/WMFObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "shell/BoardHooks.h"
#include "shell/ImportFile.h"
#include "tests/imaging/MetafileBuilder.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/TestKinds.h"
#include "parts/launcher/ExeObjData.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

std::vector<std::string> gPasswordCaptions;
bool gPasswordAnswer = false;
bool FakePasswordDialog(const std::string& caption, TPFile*, const std::string&) {
    gPasswordCaptions.push_back(caption);
    return gPasswordAnswer;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void WritePicture(const std::string& path, int w, int h, uint32_t argb = 0xFF20A040) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(argb);
    ASSERT_TRUE(img.save(QString::fromStdString(path))) << path;
}

// A RIFF wave file of a few 16-bit mono samples.
std::string WaveBytes() {
    std::string b = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b += char(v >> (8 * k));
    };
    auto u16 = [&](uint16_t v) {
        b += char(v);
        b += char(v >> 8);
    };
    u32(36 + 8);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    b += "data";
    u32(8);
    b += std::string(8, '\x10');
    return b;
}

class ImportFileTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallTextObjKind();
        InstallWMFObjKind();
        InstallExeObjKind();
        InstallTableObjKind();
        gPasswordCaptions.clear();
        gPasswordAnswer = false;
        SetPasswordDialog(&FakePasswordDialog);
        dir = ProcessFolder() + "/import-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        delete form->DroppedObj;
        form->DroppedObj = nullptr;
        ShellTest::TearDown();
        InstallDialogHost(nullptr);
        RegisterKind(okText, nullptr);
        RegisterKind(okWMF, nullptr);
        RegisterKind(okExe, nullptr);
        RegisterKind(okTable, nullptr);
        SetPasswordDialog(nullptr);
    }
    // The part a preloading import of the file builds (owned by the form), or null.
    TObj* Preload(const std::string& path, int fileCount = 1) {
        delete form->DroppedObj;
        form->DroppedObj = nullptr;
        EXPECT_TRUE(ImportFile(form.get(), path, nullptr, 0, 0, 0, true, nullptr, fileCount));
        return form->DroppedObj;
    }
    std::vector<std::string> Texts(TMsgDlgType type) const {
        std::vector<std::string> out;
        for (const TMessageDlgRequest& m : dialogs.messages)
            if (m.type == type) out.push_back(m.text);
        return out;
    }
    // A document of 800 x 600 shown in the form.
    TObj* ShowBoard() {
        TObj* root = MakeDoc("board", 1);
        root->Width = 800;
        root->Height = 600;
        form->Root = root;
        form->ShownObj = root;
        ::App().ShownObj = root;
        form->resize(800, 600);
        AppGlobals().ViewState = 0;
        form->ComputeViewScale();
        return root;
    }
    FakeDialogHost dialogs;
    ImageKindInstalled imageKind;
    std::string dir;
};

TEST_F(ImportFileTest, EachExtensionGivesItsKind) {
    WritePicture(dir + "/pic.png", 30, 20);
    WritePicture(dir + "/pic.bmp", 31, 21);
    WritePicture(dir + "/pic.jpg", 32, 22);
    WritePicture(dir + "/pic.ico", 16, 16);
    WriteBytes(dir + "/grid.csv", "1,2,3\r\n4,5\r\n");
    const std::vector<uint8_t> emf = EmfBuilder(40, 30).Finish();
    WriteBytes(dir + "/draw.emf", std::string(emf.begin(), emf.end()));
    WriteBytes(dir + "/ring.wav", WaveBytes());
    WriteBytes(dir + "/tune.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    WriteBytes(dir + "/note.txt", "hello");
    WriteBytes(dir + "/note.rtf", "{\\rtf1 hello}");
    WriteBytes(dir + "/tool.exe", "\x7F" "ELF plain program");
    WriteBytes(dir + "/page.html", "<html></html>");
    WriteBytes(dir + "/site.url", "[InternetShortcut]\r\nURL=http://example.invalid/x\r\n");
    WriteBytes(dir + "/README", "no extension");
    WriteBytes(dir + "/movie.xyz", "unknown");
    TObj* doc = MakeDoc("lesson", 2);
    SaveDoc(doc, dir + "/lesson.bhn");
    // Tables, sounds and MIDI files go to the test kinds that take their extensions.
    TTestKinds kinds;

    struct Case {
        const char* file;
        uint8_t kind;
        int width, height; // 0: not checked
    } cases[] = {
        {"pic.png", okImage, 30, 20},   {"pic.bmp", okImage, 31, 21},  {"pic.jpg", okImage, 32, 22},
        {"pic.ico", okImage, 16, 16},   {"grid.csv", okTable, 0, 0}, {"draw.emf", okWMF, 40, 30},
        {"ring.wav", okSound, 0, 0},    {"tune.mid", okMidi, 0, 0},     {"note.txt", okText, 0, 0},
        {"note.rtf", okText, 0, 0},     {"tool.exe", okExe, 64, 64},    {"page.html", okExe, 64, 64},
        {"site.url", okExe, 64, 64},    {"README", okExe, 64, 64},      {"movie.xyz", okExe, 64, 64},
        {"lesson.bhn", okImage, 640, 480},
    };
    for (const Case& c : cases) {
        TObj* part = Preload(dir + "/" + c.file);
        ASSERT_NE(part, nullptr) << c.file;
        EXPECT_EQ(part->Kind, c.kind) << c.file;
        EXPECT_EQ(part->Parent, nullptr) << c.file;
        EXPECT_EQ(part->Name, fs::path(c.file).stem().string()) << c.file;
        if (c.width) EXPECT_EQ(part->Width, c.width) << c.file;
        if (c.height) EXPECT_EQ(part->Height, c.height) << c.file;
        if (c.kind == okExe) {
            // A launcher opens its file when clicked: its target in the script, a page to open on.
            EXPECT_NE(part->ScriptSource.find("_CommandLine$ = \""), std::string::npos) << c.file;
            EXPECT_EQ(part->Pages.size(), 2u) << c.file;
            EXPECT_EQ(part->Pages[1].Name, "OPEN") << c.file;
            EXPECT_EQ(part->Settings.MouseMode(), 3) << c.file;
            EXPECT_TRUE(part->MsgList.empty()) << c.file << ": " << (part->MsgList.empty() ? "" : part->MsgList[0].Text);
        }
    }
    EXPECT_TRUE(Texts(TMsgDlgType::Error).empty());
    // The Internet shortcut's address and the program's path are the launchers' targets.
    EXPECT_NE(Preload(dir + "/site.url")->ScriptSource.find("\"http://example.invalid/x\""), std::string::npos);
    EXPECT_EQ(Preload(dir + "/tool.exe")->Memo, "この実行部品は、ｸﾘｯｸで\"tool.exe\"を開きます。");
    // The kind's import made the part of the file.
    EXPECT_EQ(Preload(dir + "/tune.mid")->Memo, "imported " + dir + "/tune.mid");
}

// A CSV file becomes a live table part of its grid, 100 pixels a column and 2500 / 80 a row, at
// most 2048 pixels a side.
TEST_F(ImportFileTest, CsvFileGivesTablePartOfItsGrid) {
    struct Case {
        const char* name;
        std::string text;
        int cols, rows;
    } cases[] = {
        {"empty", "", 1, 1},                                 // one empty cell
        {"one", "a", 1, 1},
        {"widest", "a,b,c\r\n1,2\r\n", 3, 2},              // the widest row gives the columns
        {"unended", "a,b\n1,2\n3,4", 2, 3},                  // a last row without a line break
        {"quoted", "\"x,y\",\"line\r\nbreak\"\r\n", 2, 1},   // quoted commas and breaks are text
        {"quotes", "\"say \"\"hi\"\"\",2\r\n", 2, 1},
        {"wide", std::string(150, ','), 100, 1},              // at most 100 columns
    };
    for (const Case& c : cases) {
        WriteBytes(dir + "/" + c.name + ".csv", c.text);
        TObj* part = Preload(dir + "/" + c.name + ".csv");
        ASSERT_NE(part, nullptr) << c.name;
        TTableObjData* table = TableObjData(part);
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(table->ColCount, c.cols) << c.name;
        EXPECT_EQ(table->RowCount, c.rows) << c.name;
        // Each side kept within what a board shows.
        EXPECT_EQ(part->Width, std::min(c.cols * 100, TTableObjData::kMaxImportSide)) << c.name;
        EXPECT_EQ(part->Height, std::min(c.rows * 2500 / 80, TTableObjData::kMaxImportSide)) << c.name;
        // The import leaves the table series without their below/above-range marks.
        EXPECT_EQ(table->Series[0]->LineType, 0) << c.name;
    }
    EXPECT_EQ(TableObjData(Preload(dir + "/quoted.csv"))->Cell(0, 1), "line\r\nbreak");
    EXPECT_TRUE(Texts(TMsgDlgType::Error).empty());
}

TEST_F(ImportFileTest, NumberedSeriesOrderAndQuestion) {
    WritePicture(dir + "/a2.png", 40, 30);
    WritePicture(dir + "/a10.png", 40, 30);
    WritePicture(dir + "/A3.PNG", 20, 50, 0xFFFF0000);
    WritePicture(dir + "/a3.jpg", 40, 30);
    WritePicture(dir + "/b2.png", 40, 30);

    dialogs.answers = {mrYes};
    std::vector<std::string> files;
    EXPECT_TRUE(CollectImageSequence(form.get(), dir + "/a2.png", files));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::path(files[0]).filename(), "a2.png");
    EXPECT_EQ(fs::path(files[1]).filename(), "A3.PNG");
    EXPECT_EQ(fs::path(files[2]).filename(), "a10.png");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "フォルダ内に連番画像が見つかりました。\r\r[ a2.png , A3.PNG ... ]\r\r"
                                         "連番画像をまとめて読み込みますか？\rいいえを選ぶと１枚だけを読み込みます。");

    // Yes loads the series as pages of one part, each cut or extended to the first one's size,
    // stepping on a click.
    dialogs.answers = {mrYes};
    TObj* part = Preload(dir + "/a2.png");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Name, "a2");
    EXPECT_EQ(part->Pages.size(), 3u);
    EXPECT_EQ(part->Width, 40);
    EXPECT_EQ(part->Height, 30);
    EXPECT_EQ(part->Settings.MouseMode(), 1);
    // Page 1 (A3, 20 x 50) is centred: its columns outside the middle 20 are transparent.
    TImg page(40, 30);
    page.Fill(0);
    TObj::DrawSelf(part, part, &page, 1, 1, 1);
    EXPECT_EQ(page.At(2, 15) >> 24, 0u);
    EXPECT_EQ(page.At(20, 15), 0xFFFF0000u);

    // No loads the dropped picture alone; files dropped together never search.
    dialogs.answers = {mrNo};
    EXPECT_EQ(Preload(dir + "/a2.png")->Pages.size(), 1u);
    dialogs.messages.clear();
    EXPECT_EQ(Preload(dir + "/a2.png", 2)->Pages.size(), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImportFileTest, LoadErrorMessages) {
    struct Case {
        const char* file;
        const char* kind;
    } cases[] = {
        {"bad.png", "PNGﾌｧｲﾙ"}, {"bad.jpg", "JPEGﾌｧｲﾙ"}, {"bad.jpeg", "JPEGﾌｧｲﾙ"}, {"bad.bmp", "BMPﾌｧｲﾙ"},
        {"bad.dib", "BMPﾌｧｲﾙ"}, {"bad.ico", "ICOﾌｧｲﾙ"},  {"bad.wmf", "WMFﾌｧｲﾙ"},   {"bad.emf", "EMFﾌｧｲﾙ"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        WriteBytes(path, "this is not a picture");
        dialogs.messages.clear();
        EXPECT_EQ(Preload(path), nullptr) << c.file;
        const std::vector<std::string> errors = Texts(TMsgDlgType::Error);
        ASSERT_EQ(errors.size(), 1u) << c.file;
        EXPECT_EQ(errors[0], std::string(c.kind) + "\r" + path + "\rの読み込みｴﾗｰが発生しました。");
    }
}

TEST_F(ImportFileTest, IconsKeepTheirTransparency) {
    // An icon: its transparent pixels stay transparent, the others become opaque.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(0);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) icon.setPixel(x, y, 0xFF0000FF);
    ASSERT_TRUE(icon.save(QString::fromStdString(dir + "/i.ico"), "ICO"));
    // A bitmap saved under the icon extension: its top-left colour is the transparent one.
    QImage bmp(8, 8, QImage::Format_RGB32);
    bmp.fill(0xFF00FF00);
    bmp.setPixel(3, 3, 0xFFFFFFFF);
    ASSERT_TRUE(bmp.save(QString::fromStdString(dir + "/b.ico"), "BMP"));
    struct Case {
        const char* file;
        int inX, inY;
        uint32_t inside;
        int outX, outY;
    } cases[] = {{"i.ico", 8, 8, 0xFF0000FF, 1, 1}, {"b.ico", 3, 3, 0xFFFFFFFF, 0, 7}};
    for (const Case& c : cases) {
        TObj* part = Preload(dir + "/" + c.file);
        ASSERT_NE(part, nullptr) << c.file;
        TImg img(part->Width, part->Height);
        img.Fill(0x12345678);
        TImg clear(part->Width, part->Height);
        clear.Fill(0);
        TObj::DrawSelf(part, part, &clear, 0, 1, 1);
        EXPECT_EQ(clear.At(c.inX, c.inY), c.inside) << c.file;
        EXPECT_EQ(clear.At(c.outX, c.outY) >> 24, 0u) << c.file;
    }
}

TEST_F(ImportFileTest, FilesOfKindsNotRegisteredBecomeLaunchers) {
    // Without the kinds that take them, sounds and MIDI files open when clicked.
    WriteBytes(dir + "/ring.wav", WaveBytes());
    WriteBytes(dir + "/tune.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    for (const char* file : {"ring.wav", "tune.mid"}) {
        TObj* part = Preload(dir + "/" + file);
        ASSERT_NE(part, nullptr) << file;
        EXPECT_EQ(part->Kind, okExe) << file;
        EXPECT_EQ(part->Memo, std::string("この実行部品は、ｸﾘｯｸで\"") + file + "\"を開きます。") << file;
    }
    // Registered, the sound kind takes its file.
    TTestKinds kinds;
    TObj* sound = Preload(dir + "/ring.wav");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Kind, okSound);
    EXPECT_EQ(sound->Memo, "imported " + dir + "/ring.wav");
}

TEST_F(ImportFileTest, ShortcutSizes) {
    struct Case {
        int w, h;
        int sw, sh;
    } cases[] = {
        {300, 100, 256, 84}, // wider: width min(W + 2, 256), height (width - 2) * H / W
        {100, 50, 102, 50},
        {40, 80, 40, 82},    // taller or square: height first
        {60, 60, 60, 62},
        {100, 400, 63, 256},
    };
    TObj* root = ShowBoard();
    for (const Case& c : cases) {
        const std::string path = dir + "/s" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        WritePicture(path, c.w, c.h);
        const size_t before = root->Children.size();
        ImportFile(form.get(), path, nullptr, 118, 400, 300, false, nullptr, 1);
        ASSERT_EQ(root->Children.size(), before + 1) << path << ": only the launcher stays";
        TObj* launcher = TObj::FindChild(root, fs::path(path).stem().string());
        ASSERT_NE(launcher, nullptr) << path;
        EXPECT_EQ(launcher->Kind, okExe) << path;
        EXPECT_EQ(launcher->Width, c.sw) << path;
        EXPECT_EQ(launcher->Height, c.sh) << path;
    }
}

TEST_F(ImportFileTest, ImportedDocumentsAskForTheirPassword) {
    TObj* root = ShowBoard();
    auto save = [&](const std::string& name, bool protectedDoc) {
        TObj* d = MakeDoc(name, 1);
        if (protectedDoc) {
            d->Container->SetRunWindowWord(1u << 24);
            d->Container->SetPassword("open sesame");
        }
        SaveDoc(d, dir + "/" + name + ".bhn");
    };
    save("locked", true);
    save("open", false);
    // A wrong answer: nothing is inserted, no further message.
    ImportFile(form.get(), dir + "/locked.bhn", nullptr, 0, 400, 300, false, nullptr, 1);
    ASSERT_EQ(gPasswordCaptions.size(), 1u);
    EXPECT_EQ(gPasswordCaptions[0], "ﾊﾟｽﾜｰﾄﾞ入力 - locked.bhn");
    EXPECT_TRUE(root->Children.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    // The right answer inserts it; an unprotected part file asks nothing.
    gPasswordAnswer = true;
    ImportFile(form.get(), dir + "/locked.bhn", nullptr, 0, 400, 300, false, nullptr, 1);
    EXPECT_NE(TObj::FindChild(root, "locked"), nullptr);
    gPasswordCaptions.clear();
    ImportFile(form.get(), dir + "/open.bhn", nullptr, 0, 400, 300, false, nullptr, 1);
    EXPECT_NE(TObj::FindChild(root, "open"), nullptr);
    EXPECT_TRUE(gPasswordCaptions.empty());
    // A password file with the document's token lets it in without the question.
    TObj* d = MakeDoc("filed", 1);
    d->Container->SetRunWindowWord(1u << 24);
    d->Container->SetPassword("open sesame");
    const std::string token = PasswordFileToken(HeaderPasswordHash(*d->Container));
    SaveDoc(d, dir + "/filed.bhn");
    std::ofstream(dir + "/filed_Password.txt") << token;
    gPasswordAnswer = false;
    ImportFile(form.get(), dir + "/filed.bhn", nullptr, 0, 400, 300, false, nullptr, 1);
    EXPECT_NE(TObj::FindChild(root, "filed"), nullptr);
    EXPECT_TRUE(gPasswordCaptions.empty());
}

TEST_F(ImportFileTest, JpegPartsCarryTheirDocument) {
    // A JPEG part file is inserted as its document; one whose document may not be edited is
    // inserted as the plain picture.
    for (const bool notEdit : {false, true}) {
        TObj* d = MakeDoc("lesson", 2);
        auto* star = new TObj(d, "Star", okImage);
        TObj::SetSize(star, 10, 10);
        if (notEdit) d->Container->SetRunWindowWord(1u << 28);
        const std::string path = dir + (notEdit ? "/locked.jpg" : "/lesson.jpg");
        ASSERT_EQ(SavePartOrExe(d, path, true, 0, 0), 0);
        delete d;
        TObj* part = Preload(path);
        ASSERT_NE(part, nullptr) << path;
        // The document keeps its pictures compressed as the JPEG part stored them.
        EXPECT_EQ(part->Kind, notEdit ? okImage : okJImage) << path;
        EXPECT_EQ(TObj::FindChild(part, "Star") != nullptr, !notEdit) << path;
        EXPECT_EQ(part->Pages.size(), notEdit ? 1u : 2u) << path;
    }
    EXPECT_TRUE(Texts(TMsgDlgType::Error).empty());
}

TEST_F(ImportFileTest, ShortNamesAreReadUnderTheirLongName) {
    WritePicture(dir + "/LongPicture.png", 12, 8);
    TObj* part = Preload(dir + "/LONGPI~1.PNG");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Width, 12);
    EXPECT_EQ(part->Name, "LONGPI~1") << "the part keeps the name given";
    EXPECT_TRUE(Texts(TMsgDlgType::Error).empty());
}

TEST_F(ImportFileTest, PreparedPartIsPlacedAtTheCursor) {
    TObj* root = ShowBoard();
    auto* part = new TObj(nullptr, "Prepared", okImage);
    TObj::SetSize(part, 40, 20);
    form->ImportFileAtCursor(part);
    EXPECT_EQ(form->DroppedObj, nullptr);
    EXPECT_EQ(form->DropChoice, -1);
    TObj* placed = TObj::FindChild(root, "Prepared");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Settings.MouseDragMode(), 4);
}

} // namespace
