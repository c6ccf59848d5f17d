// The image export: its stored settings, the file names of numbered pages, and every still type
// written and opened again by ImageMagick (identify) and by giflib.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <gif_lib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "export/SaveGif.h"
#include "export/SaveImage.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/SafeWrite.h"
#include "tests/export/ExportFixture.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/StoreTestUtil.h"

namespace fs = std::filesystem;

namespace {

// The first line identify prints for the file, such as "PNG 80 60". Cutting at the first newline
// keeps one result for files that hold several images. Error output is discarded, so a file
// identify can't read gives an empty string, which the killed-export test uses to tell a broken
// file from a whole one. The path is put between single quotes, so it must not contain one.
std::string Identify(const std::string& path) {
    const std::string out = Shell("identify -format '%m %w %h\\n' '" + path + "' 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// A one-object document whose pages can be told apart by colour: page k is 0x203040 * (k + 1), so
// page 0 is 0x203040, page 1 is 0x406080 and page 2 is 0x6090C0. The pixel checks below work out
// which page was exported from that factor.
struct ExportBoard {
    std::unique_ptr<TObj> Root;
    explicit ExportBoard(int pages, bool halfClear = false) {
        // The image kind is installed before the root is made, and the kind data is created before
        // Fill, which stores its pages through ImageObjData.
        InstallImageObjKind();
        Root = std::make_unique<TObj>(nullptr, "Board", okImage);
        TObj::CreateKindData(Root.get());
        Fill(Root.get(), 80, 60, pages, halfClear);
    }
    // Static, so that a test can also fill a child part it made itself. The part needs its kind
    // data first. Pages is resized before the loop so that each StorePage index already has its
    // page.
    static void Fill(TObj* part, int w, int h, int pages, bool halfClear) {
        part->Width = w;
        part->Height = h;
        part->Pages.resize(size_t(pages));
        for (int k = 0; k < pages; ++k) {
            TImg img(w, h);
            img.Fill(0xFF000000u | uint32_t(0x203040 * (k + 1)));
            // Clears the right half to fully transparent. At width 80, columns 0 to 39 stay opaque
            // and 40 to 79 become 0, which is why the tests sample x = 10 and x = 70.
            if (halfClear)
                for (int y = 0; y < h; ++y)
                    for (int x = w / 2; x < w; ++x) img.At(x, y) = 0;
            ImageObjData(part)->StorePage(k, img);
        }
    }
};

} // namespace

TEST(ImageExportSettingsTest, BlockRoundTripsAndNamesPickTheirType) {
    uint8_t header[4096] = {};
    const TImageExportSettings zero = ReadImageExportBlock(header);
    EXPECT_EQ(zero.Type, iftBmp);
    EXPECT_EQ(zero.Fps, 10) << "a stored 0 reads as 10";
    EXPECT_TRUE(zero.OpenAfterSave);

    TImageExportSettings cases[3];
    cases[0] = {iftJpeg, 7, 25, true, true, false, false, true, 640, 480, 800, 600};
    cases[1] = {iftStillGif, 0, 100, false, false, true, true, false, 1, 2, 3, 4};
    cases[2] = {iftIcon, 10, 1, true, false, true, false, true, 0, 0, 32, 32};
    // The header is not cleared between cases, so each write must also reset what the previous one
    // set. A flag left over from the first case would show up as a difference in the second.
    for (const TImageExportSettings& s : cases) {
        WriteImageExportBlock(header, s);
        EXPECT_EQ(ReadImageExportBlock(header), s) << s.Type;
    }
    // PNG has no code of its own.
    TImageExportSettings png = cases[0];
    png.Type = iftPng;
    WriteImageExportBlock(header, png);
    EXPECT_EQ(ReadImageExportBlock(header).Type, iftBmp);
    // The low half of the word packs the type code from bit 0, the 7 from bit 4 and the 25 from
    // bit 8: 2 | 0x70 | 0x1900 = 0x1972. The mask leaves the upper half out of this check.
    EXPECT_EQ(ImageExportWord(cases[0]) & 0xFFFFu, 2u | 7u << 4 | 25u << 8);

    struct Name {
        const char* name;
        int type;
        bool jpegExt;
    } names[] = {{"a.bmp", iftBmp, false}, {"a.JPG", iftJpeg, false}, {"a.jpeg", iftJpeg, true},
                 {"a.ico", iftIcon, false}, {"a.gif", iftGif, false}, {"a.avi", iftAvi, false},
                 {"a.png", iftPng, false}, {"a.txt", -1, false}, {"a", -1, false}};
    for (const Name& n : names) {
        // Starts as true so that the function has to write false itself, also for names whose type
        // it doesn't know.
        bool jpegExt = true;
        EXPECT_EQ(ImageTypeOfName(n.name, jpegExt), n.type) << n.name;
        EXPECT_EQ(jpegExt, n.jpegExt) << n.name;
    }
}

// Digits at the end are replaced only when an underscore stands directly before them; otherwise
// "_" and the number are added. A bare trailing underscore counts as an empty number and is not
// doubled. Three digits are the minimum width, so page 1234 is written in full.
TEST(ImageExportSettingsTest, NumberedNamesReplaceATrailingNumberAfterAnUnderscore) {
    struct Case {
        const char* name;
        int page;
        const char* want;
    } cases[] = {
        {"/d/a_12", 0, "/d/a_000"},   {"/d/a_12", 3, "/d/a_003"},  {"/d/a12", 0, "/d/a12_000"},
        {"/d/a_", 1, "/d/a_001"},     {"/d/図12", 2, "/d/図12_002"}, {"/d/pic_003", 10, "/d/pic_010"},
        {"/d/x", 1234, "/d/x_1234"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberedBaseName(c.name, c.page), c.want) << c.name;
}

// Gives each test an empty folder of its own and a dialog host that records messages, and drives
// the export dialog without showing it to a user.
class SaveImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ExportTestApp();
        InstallDialogHost(&Host);
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/pictavo-image-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // The host is uninstalled here because it is a member of the fixture and is destroyed soon
        // after.
        InstallDialogHost(nullptr);
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // Exports part as the dialog would with the file name and the settings the lambda sets.
    std::vector<std::string> Export(TObj* part, const std::string& name, const std::function<void(TSaveImageF&)>& set) {
        // The order matters: FormShow fills the controls from the file name and the target, so
        // both are set before it, and the test's own choices come after it or they would be
        // overwritten. A null set exports with what the dialog offers.
        TSaveImageF d;
        d.FileName = Dir + "/" + name;
        d.TargetObj = part;
        d.FormShow();
        // An empty settings block reads as "open after saving", so it is switched off for each
        // export.
        d.OpenAfterSaveCBox->setChecked(false);
        if (set) set(d);
        d.OKBtnClick();
        return d.Written;
    }
    FakeDialogHost Host;
    std::string Dir;
};

TEST_F(SaveImageTest, EveryStillTypeOpensInImageMagickWithItsSizeAndType) {
    ExportBoard board(2);
    struct Case {
        const char* name;
        int w, h;
        std::vector<std::string> files;
        const char* identify;
    } cases[] = {
        {"pic.bmp", 120, 90, {"pic.bmp"}, "BMP3 120 90"},
        {"pic.jpg", 40, 30, {"pic.jpg"}, "JPEG 40 30"},
        {"pic.jpeg", 40, 30, {"pic.jpeg"}, "JPEG 40 30"},
        {"pic.png", 80, 60, {"pic.png"}, "PNG 80 60"},
        {"pic.ico", 0, 0, {"pic.ico"}, "ICO 32 32"},
        {"still.gif", 64, 48, {"still.gif"}, "GIF 64 48"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> written = Export(board.Root.get(), c.name, [&](TSaveImageF& d) {
            // The extension alone selects the animated type, so the still GIF has to be chosen by
            // hand.
            if (std::string(c.name) == "still.gif") d.CheckType(iftStillGif);
            // A zero width leaves the size controls alone. The icon case needs this: its 32 by 32
            // comes from the type, not from the 80 by 60 part.
            if (c.w) {
                d.SaveSizeWEdit->setValue(c.w);
                d.SaveSizeHEdit->setValue(c.h);
            }
        });
        const std::string path = Dir + "/" + c.files[0];
        ASSERT_TRUE(fs::exists(path)) << c.name;
        // The list of written files is checked for the other types only; for the still GIF the
        // file on disk is the evidence.
        if (std::string(c.name) != "still.gif") {
            ASSERT_EQ(written.size(), 1u) << c.name;
            EXPECT_EQ(written[0], path);
        }
        EXPECT_EQ(Identify(path), c.identify) << c.name;
    }
    EXPECT_TRUE(Host.messages.empty());
    for (const fs::directory_entry& e : fs::directory_iterator(Dir))
        EXPECT_NE(e.path().extension(), ".tmp") << "no temporary file left";
    // The settings stay with the document: PNG comes back as BMP's code, the size as it was.
    const TImageExportSettings s = ReadImageExportBlock(board.Root->Container->Header);
    // Every export overwrites the same block, so what is read here belongs to the last case, the
    // still GIF at 64 by 48.
    EXPECT_EQ(s.Type, iftStillGif);
    EXPECT_EQ(s.SaveWidth, 64);
}

TEST_F(SaveImageTest, AllPagesAreNumberedAndMasksShowTheOpacity) {
    ExportBoard board(4, true);
    const std::vector<std::string> written = Export(board.Root.get(), "a_12.bmp", [](TSaveImageF& d) {
        d.AllPageCBox->setChecked(true);
        d.ImageAndMaskCBox->setChecked(true);
    });
    // The comparison includes the order: page by page, each picture directly followed by its mask.
    // The 12 in the given name is replaced, so the first pair is a_000.bmp and a_000_M.bmp.
    std::vector<std::string> want;
    for (int p = 0; p < 4; ++p) {
        char base[32];
        std::snprintf(base, sizeof base, "a_%03d", p);
        want.push_back(Dir + "/" + base + ".bmp");
        want.push_back(Dir + "/" + base + "_M.bmp");
    }
    EXPECT_EQ(written, want);
    for (const std::string& f : want) EXPECT_EQ(Identify(f), "BMP3 80 60") << f;
    // The mask: white where the part is opaque, black where it is transparent.
    const QImage mask(QString::fromStdString(Dir + "/a_002_M.bmp"));
    EXPECT_EQ(qRed(mask.pixel(10, 30)), 255);
    EXPECT_EQ(qRed(mask.pixel(70, 30)), 0);
    // The picture has the background colour where the part is transparent.
    const QImage pic(QString::fromStdString(Dir + "/a_002.bmp"));
    // Column 10 lies in the opaque half, so this reads the page's own colour. File a_002 is page
    // index 2, hence the factor 3 and 0x6090C0; the mask drops the alpha that QImage adds.
    EXPECT_EQ(pic.pixel(10, 30) & 0xFFFFFF, 0x203040u * 3 & 0xFFFFFF);

    // JPEG with ".jpeg" names its masks "_M.jpeg"; a name without "_" before its digits keeps them.
    const std::vector<std::string> jpegs = Export(board.Root.get(), "a12.jpeg", [](TSaveImageF& d) {
        d.AllPageCBox->setChecked(true);
        d.ImageAndMaskCBox->setChecked(true);
    });
    // Four pages with a mask each. The last entry, index 7, is therefore the mask of page 3.
    ASSERT_EQ(jpegs.size(), 8u);
    EXPECT_EQ(jpegs[0], Dir + "/a12_000.jpeg");
    EXPECT_EQ(jpegs[1], Dir + "/a12_000_M.jpeg");
    EXPECT_EQ(Identify(jpegs[7]), "JPEG 80 60");
    EXPECT_EQ(board.Root->PageIndex, 0) << "the shown page is restored";
}

TEST_F(SaveImageTest, PngKeepsTransparencyUnlessFilledWithTheBackground) {
    ExportBoard board(1, true);
    // The byte order differs from that of QRgb, where red is the high colour byte: 0x0000FF set
    // here is expected as 0xFF0000 in the pixel check below.
    board.Root->Container->SetBackColor(0x0000FF); // red, as the platform stores it (0x00BBGGRR)
    for (bool fill : {false, true}) {
        Export(board.Root.get(), fill ? "filled.png" : "clear.png", [fill](TSaveImageF& d) { d.FillBkColorCBox->setChecked(fill); });
        const QImage png(QString::fromStdString(Dir + (fill ? "/filled.png" : "/clear.png")));
        ASSERT_FALSE(png.isNull());
        const QRgb right = png.pixel(70, 30);
        if (fill) {
            EXPECT_EQ(qAlpha(right), 255);
            EXPECT_EQ(right & 0xFFFFFF, 0xFF0000u) << "the background colour fills it";
        } else {
            EXPECT_EQ(qAlpha(right), 0) << "transparency is kept";
        }
        // The left half is opaque from the start, so it must stay so with and without the fill.
        EXPECT_EQ(qAlpha(png.pixel(10, 30)), 255);
    }
}

TEST_F(SaveImageTest, APartIsExportedFromACopyAndAnIconExportKeepsTheDocumentIcon) {
    ExportBoard board(1);
    auto* child = new TObj(board.Root.get(), "pic", okImage);
    TObj::CreateKindData(child);
    ExportBoard::Fill(child, 50, 40, 3, false);
    // Page 1 of three is shown, so the export must pick 0x203040 * 2 = 0x406080 and neither the
    // first nor the last page.
    TObj::SetPageNo(child, 1);
    const std::vector<std::string> streams = board.Root->Container->StreamNames();
    uint8_t header[4096];
    // Taken before the first export, as the reference for both header comparisons below.
    std::memcpy(header, board.Root->Container->Header, sizeof header);

    const std::vector<std::string> written = Export(child, "part.png", nullptr);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(Identify(written[0]), "PNG 50 40");
    EXPECT_EQ(QImage(QString::fromStdString(written[0])).pixel(5, 5) & 0xFFFFFF, 0x203040u * 2 & 0xFFFFFF)
        << "the page the part shows";
    // The root still has just the one child, so the copy made for the export has not stayed in the
    // tree.
    EXPECT_EQ(board.Root->Children.size(), 1u);
    EXPECT_EQ(child->PageIndex, 1);
    EXPECT_EQ(board.Root->Container->StreamNames(), streams);
    // Only the settings block changed in the header.
    for (int i = 0; i < 4096; ++i) {
        // The settings block runs from Word up to and including the four bytes of PartHeight; the
        // bytes outside that range must match the snapshot.
        if (i < ImageExportBlock::Word || i >= ImageExportBlock::PartHeight + 4) {
            ASSERT_EQ(board.Root->Container->Header[i], header[i]) << "header byte " << i;
        }
    }

    // The icon bytes lie at the start of the header. They are compared with the snapshot taken
    // before either export, so writing an .ico file must not have replaced them.
    Export(board.Root.get(), "icon.ico", nullptr);
    EXPECT_EQ(Identify(Dir + "/icon.ico"), "ICO 32 32");
    for (int i = 0; i < ContainerHeader::IconSize; ++i)
        ASSERT_EQ(board.Root->Container->Header[i], header[i]) << "icon byte " << i;
}

TEST_F(SaveImageTest, StoredSizesAreOfferedOnlyWhileThePartKeepsItsSize) {
    ExportBoard board(1);
    Export(board.Root.get(), "s.png", [](TSaveImageF& d) {
        d.SaveSizeWEdit->setValue(33);
        d.SaveSizeHEdit->setValue(22);
    });
    TSaveImageF d;
    d.TargetObj = board.Root.get();
    // The .txt extension names no image type, so the type shown has to come from the stored block.
    d.FileName = Dir + "/s.txt";
    d.FormShow();
    EXPECT_EQ(d.SaveSizeWEdit->value(), 33);
    EXPECT_TRUE(d.TypeBtn[iftBmp]->isChecked()) << "PNG is stored as BMP";
    EXPECT_FALSE(d.CompTrackBar->isEnabled());
    EXPECT_TRUE(d.AllPageCBox->isEnabled());
    // The stored 33 by 22 belongs to a part of 80 by 60. With the width now 81 it no longer
    // applies, and the dialog offers the part's current 81 by 60 instead.
    board.Root->Width = 81;
    d.FormShow();
    EXPECT_EQ(d.SaveSizeWEdit->value(), 81);
    EXPECT_EQ(d.SaveSizeHEdit->value(), 60);
    d.CheckType(iftIcon);
    EXPECT_FALSE(d.SaveSizeWEdit->isEnabled());
    EXPECT_FALSE(d.AllPageCBox->isEnabled());
    d.CheckType(iftGif);
    EXPECT_TRUE(d.LoopCountCBox->isEnabled());
    EXPECT_TRUE(d.FPSEdit->isEnabled());
}

TEST_F(SaveImageTest, StillGifReadsBackAsOneFrameOfTheShownPage) {
    ExportBoard board(3);
    // The last page is shown, so a frame taken from page 0 would fail the colour check.
    TObj::SetPageNo(board.Root.get(), 2);
    bool cancelled = false;
    TGifOptions o;
    o.Transparent = false;
    const std::string path = Dir + "/still";
    ASSERT_TRUE(SaveAnimatedGif(board.Root.get(), path, false, 40, 30, o, cancelled));
    int error = 0;
    GifFileType* gif = DGifOpenFileName((path + ".gif").c_str(), &error);
    ASSERT_NE(gif, nullptr) << "a name without extension gets .gif";
    // SavedImages, the raster and the extension blocks are filled by DGifSlurp; opening the file
    // reads only its header.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 40);
    EXPECT_EQ(gif->SHeight, 30);
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage& frame = gif->SavedImages[0];
    EXPECT_EQ(frame.ImageDesc.Width, 40);
    // The raster holds palette indexes, row by row. Row 15, column 20 is the middle of the 40 by
    // 30 frame, and its index is looked up in the global colour map.
    const GifColorType c = gif->SColorMap->Colors[frame.RasterBits[15 * 40 + 20]];
    const uint32_t want = 0x203040u * 3 & 0xFFFFFF;
    EXPECT_EQ(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue, want);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    // GIF delays count hundredths of a second: 3 * 500 ms = 1500 ms = 150.
    EXPECT_EQ(gcb.DelayTime, 150) << "the whole run time: 3 pages of 500 ms";
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    // Frees the frames and the colour map, so frame must not be used after this.
    DGifCloseFile(gif, &error);
    for (const std::string& name : board.Root->Container->StreamNames())
        EXPECT_EQ(name.find("SaveGIFData"), std::string::npos) << name;
}

// Exported pictures and GIFs are new files like any other the program writes: their mode is
// what the user's umask leaves of 0666.
TEST_F(SaveImageTest, ExportedFilesTakeTheUsersUmask) {
    ExportBoard board(2);
    // The umask belongs to the whole process. The call returns the previous value, which is kept
    // so it can be put back at the end.
    const mode_t before = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        ::umask(mask);
        // The mask is part of the name so that the second round creates new files instead of
        // replacing those of the first. The tag is decimal: 022 becomes "18" and 027 becomes "23".
        const std::string tag = std::to_string(int(mask));
        bool cancelled = false;
        TGifOptions o;
        ASSERT_TRUE(SaveAnimatedGif(board.Root.get(), Dir + "/anim" + tag, true, 40, 30, o, cancelled));
        Export(board.Root.get(), "pic" + tag + ".png", nullptr);
        Export(board.Root.get(), "pic" + tag + ".jpg", nullptr);
        for (const std::string& f : {"anim" + tag + ".gif", "pic" + tag + ".png", "pic" + tag + ".jpg"}) {
            struct stat st {};
            ASSERT_EQ(::stat((Dir + "/" + f).c_str(), &st), 0) << f;
            // Mask 022 leaves 0644 and mask 027 leaves 0640.
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << f;
        }
    }
    ::umask(before);
}

// Killed at every step of writing its file, an image or GIF export leaves the previous file or
// the new one; the next export removes the temporary files the killed one left.
TEST_F(SaveImageTest, KilledExportsLeaveTheOldOrNewFileAndTheNextRemovesTheRest) {
    ExportBoard board(2);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> run;
    } cases[] = {
        {"pic.jpg", [&](const std::string& n) { return Export(board.Root.get(), n, nullptr).size() == 1; }},
        {"pic.bmp", [&](const std::string& n) { return Export(board.Root.get(), n, nullptr).size() == 1; }},
        {"anim.gif", [&](const std::string& n) {
             bool cancelled = false;
             return SaveAnimatedGif(board.Root.get(), Dir + "/" + n, true, 40, 30, TGifOptions{}, cancelled);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = Dir + "/" + c.name;
        WriteAll(path, Bytes{'o', 'l', 'd'});
        bool completed = false;
        // Each round lets the export get one step further. The loop ends with the first run that
        // finishes before its kill step; the bound of 20 keeps it finite if none does.
        for (int step = 1; step < 20 && !completed; ++step) {
            SCOPED_TRACE(std::string(c.name) + " killed at step " + std::to_string(step));
            // A killed run ends by a signal, so a normal exit means the export got through.
            completed = WIFEXITED(RunKilledAtStep(step, [&] { return c.run(c.name); }));
            const Bytes now = ReadAll(path);
            const bool old = now == Bytes{'o', 'l', 'd'};
            // A half-written file would be neither the three old bytes nor something identify can
            // read.
            EXPECT_TRUE(old || Identify(path) != "") << "the old file or a whole new one";
            if (completed) {
                EXPECT_FALSE(old);
            }
        }
        ASSERT_TRUE(completed);
        // Once more killed before it is done, then a whole export: nothing is left beside it.
        RunKilledAtStep(2, [&] { return c.run(c.name); });
        // Runs in this process and to its end, so it has to clear away what the killed run before
        // it left.
        ASSERT_TRUE(c.run(c.name));
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(Dir))
            if (e.path().filename().string().rfind(".", 0) == 0 || e.path().filename().string().find(".tmp") != std::string::npos)
                names.push_back(e.path().filename().string());
        // Comparing names instead of a count makes a failure show which files were left. Hidden
        // files and those with ".tmp" in their name count as leftovers.
        EXPECT_EQ(names, std::vector<std::string>{}) << c.name;
        fs::remove(path);
    }
}

// Files an older version left when it was killed ("<name>.<pid>.tmp") go with the next export
// of the same name; those of running processes stay.
TEST_F(SaveImageTest, OlderTemporaryFilesOfDeadProcessesAreRemoved) {
    ExportBoard board(1);
    // A child that ends at once supplies a process number that was real but is no longer in use.
    // It leaves by _exit so that it doesn't run the test program's exit handlers.
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    // Without the wait the child would remain as a zombie and its number would still count as an
    // existing process.
    waitpid(dead, nullptr, 0);
    const std::string stale = Dir + "/pic.png." + std::to_string(dead) + ".tmp";
    // The parent of the test program is another process that is still running, so its number
    // stands for an export in progress elsewhere.
    const std::string live = Dir + "/pic.png." + std::to_string(getppid()) + ".tmp";
    WriteAll(stale, Bytes{'x'});
    WriteAll(live, Bytes{'x'});
    Export(board.Root.get(), "pic.png", nullptr);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
}
