// The HTML export driver on a three-page document: the files of each page kind, the pictures,
// cancelling at every step, a second export into the same place, and safe names.
#include "tests/export/HtmlFixture.h"

#include <cmath>
#include <cstdlib>

#include "export/HtmlExport.h"
#include "export/HtmlIndex.h"
#include "imaging/ImageCodec.h"

namespace fs = std::filesystem;

namespace {

// Largest channel difference between two rasters of one size (-1 when the sizes differ).
int MaxDiff(TImg& a, TImg& b) {
    // The loops index both rasters with a's dimensions, so rasters of different sizes are turned
    // away before any pixel is read.
    if (a.Width != b.Width || a.Height != b.Height) return -1;
    int worst = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            const uint32_t p = a.Row(y)[x], q = b.Row(y)[x];
            // Shifts 0, 8 and 16 pick the three colour bytes and leave out the alpha byte at 24.
            // Each byte becomes an int before the subtraction, because an unsigned difference
            // would wrap: 0x20 against 0xD0 has to give 176.
            for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 255) - int((q >> s) & 255)));
        }
    return worst;
}

class HtmlExportTest : public HtmlDocTest {
  protected:
    // Starts from what the document holds, so settings stored by an earlier export in the same
    // test carry over into the next one. Only the applet choice is forced.
    THtmlExportSettings Options(bool applet) {
        THtmlExportSettings s;
        ReadHtmlSettings(Root.get(), s);
        s.UseApplet = applet;
        return s;
    }
    // The board records which settings records the export writes.
    struct Board : TBoardServices {
        std::vector<bool> writes;
        void WriteBoardSettings(bool withoutMail) override { writes.push_back(withoutMail); }
    } board;
    void SetUp() override {
        HtmlDocTest::SetUp();
        InstallBoard(&board);
    }
    void TearDown() override {
        // The board is a member of the fixture, so it has to be uninstalled before the fixture
        // object goes away; otherwise a dangling pointer would stay installed for the next test.
        InstallBoard(nullptr);
        HtmlDocTest::TearDown();
    }
    // The export polls this callable while it works and goes on as long as the answer is false.
    static std::function<bool()> NeverCancel() {
        return [] { return false; };
    }
};

TEST_F(HtmlExportTest, StillImageExportWritesEveryPageAsTheBoardShowsIt) {
    fs::create_directories(Path("web"));
    // Starting on the middle page lets the PagePos check after the export notice if drawing the
    // three pages moved the document.
    Root->PagePos = 1;
    Root->PageIndex = 1;
    THtmlExportSettings s = Options(false);
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("web/lesson.html"), s, NeverCancel()), THtmlExportResult::Done);
    // The whole tree is compared, so one stray or missing entry fails. Tree sorts by byte value,
    // which puts "lesson.html" before "lesson_" because '.' is lower than '_'. 0.jpg to 2.jpg are
    // the pages, 00.jpg is the thumbnail.
    EXPECT_EQ(Tree(Path("web")),
              (std::vector<std::string>{"index.html", "index.txt", "index2.html", "lesson.html", "lesson_",
                                        "lesson_/.pictavo-export", "lesson_/0.jpg", "lesson_/00.jpg", "lesson_/1.jpg", "lesson_/2.jpg",
                                        "lesson_/lesson.jpeg"}));
    {
        TImg a = BoardPicture(0), b = BoardPicture(1);
        // If the pages looked alike, the comparison below would pass even with one picture written
        // three times. The red bytes of pages 0 and 1 are 0xD0 and 0x20, which is 176 apart.
        ASSERT_GT(MaxDiff(a, b), 100) << "the pages look different";
    }
    for (int page = 0; page < 3; ++page) {
        TImg shown;
        ASSERT_NE(LoadJpegFile(shown, Path("web/lesson_/" + std::to_string(page) + ".jpg"), false), 0);
        TImg board = BoardPicture(page);
        // JPEG is lossy, hence the tolerance. It stays far below the distance between page
        // colours: the closest pair, pages 1 and 2, is still 144 apart in blue.
        EXPECT_LE(MaxDiff(shown, board), 40) << "page " << page;
    }
    TImg thumb;
    ASSERT_NE(LoadJpegFile(thumb, Path("web/lesson_/00.jpg"), false), 0);
    EXPECT_EQ(thumb.Width, 64);
    EXPECT_EQ(thumb.Height, 64);
    EXPECT_EQ(Root->PagePos, 1.0) << "the document stays on its page";
    EXPECT_EQ(board.writes, (std::vector<bool>{true, false}));
    EXPECT_EQ(Host.opened, std::vector<std::string>{Path("web")});
    // The lock count and the export mode outlive the call, so a value left behind would affect
    // whatever runs next.
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_FALSE(ExportMode);
    EXPECT_TRUE(MessageTexts().empty());
    // The document keeps the plain settings.
    THtmlExportSettings back;
    // Read back from the document and not from s, which shows that the export itself stored the
    // settings it was given.
    ASSERT_TRUE(ReadHtmlSettings(Root.get(), back));
    EXPECT_FALSE(back.UseApplet);
    EXPECT_EQ(back.PageTitle, "Lesson");
}

TEST_F(HtmlExportTest, AppletExportWritesDataTemplatesPreviewsAndArchive) {
    fs::create_directories(Path("web"));
    Root->Container->SetBackColor(0x00FF0000); // blue, in window-system order
    THtmlExportSettings s = Options(true);
    s.OpenAfterSave = false;
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("web/lesson.html"), s, NeverCancel()), THtmlExportResult::Done);
    // Only presence is checked here, unlike the exact tree of the still-image test, so additional
    // files in the folder do not fail this loop.
    for (const char* f : {"lesson.html", "vevarizi.jar", "lesson_/00.dat", "lesson_/00.jpg", "lesson_/image100.jpg",
                          "lesson_/image40.jpg", "lesson_/image20.jpg", "lesson_/loaddata.html", "lesson_/savedata.html",
                          "lesson_/image0.html", "lesson_/image1.html", "lesson_/applet.html", "lesson_/lesson.jpeg"})
        EXPECT_TRUE(fs::exists(Path(std::string("web/") + f))) << f;
    EXPECT_FALSE(fs::exists(Path("web/lesson_/00.au"))) << "no sound part";
    EXPECT_TRUE(Host.opened.empty());
    const std::string applet = ReadText(Path("web/lesson_/applet.html"));
    EXPECT_NE(applet.find("width=\"160\" height=\"120\""), std::string::npos);
    EXPECT_NE(applet.find("value=\"lesson_\""), std::string::npos);
    EXPECT_NE(applet.find("\r\n"), std::string::npos);
    EXPECT_EQ(applet.find("**"), std::string::npos);
    // The number in each name is the percentage of the 160 x 120 part: 40 percent gives 64 x 48
    // and 20 percent gives 32 x 24.
    struct Size { const char* name; int w, h; } sizes[] = {{"image100.jpg", 160, 120}, {"image40.jpg", 64, 48}, {"image20.jpg", 32, 24}};
    for (const Size& z : sizes) {
        TImg img;
        ASSERT_NE(LoadJpegFile(img, Path(std::string("web/lesson_/") + z.name), false), 0);
        EXPECT_EQ(img.Width, z.w) << z.name;
        EXPECT_EQ(img.Height, z.h) << z.name;
    }
    // The applet's copies are gone from the document again.
    EXPECT_EQ(TVFile(Root->Container, "BtnImgDrawData.0").Size(), 0);
}

TEST_F(HtmlExportTest, NarrowPartPreviewsAreAtLeastSixteenPixelsAndTheThumbnailKeepsItsShape) {
    Root = MakeDoc("Thin", 10, 300, 1);
    // This root replaces the one from SetUp, and it needs a save of its own to get the container
    // in which the export settings are stored.
    ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("thin.zen"), false), 0);
    THtmlExportSettings s = Options(true);
    s.ThumbBkColor = 0x000000;
    // The two backgrounds are opposites, so the dark margins checked at the end can come from the
    // thumbnail colour but not from the applet colour.
    s.AppletBkColor = 0xFFFFFF;
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("thin.html"), s, NeverCancel()), THtmlExportResult::Done);
    // Scaling alone would make the widths 10, 4 and 2, and each is raised to 16. The heights still
    // follow the scale: 300, 120 and 60.
    struct Size { const char* name; int w, h; } sizes[] = {{"image100.jpg", 16, 300}, {"image40.jpg", 16, 120}, {"image20.jpg", 16, 60}};
    for (const Size& z : sizes) {
        TImg img;
        ASSERT_NE(LoadJpegFile(img, Path(std::string("thin_/") + z.name), false), 0);
        EXPECT_EQ(img.Width, z.w) << z.name;
        EXPECT_EQ(img.Height, z.h) << z.name;
    }
    TImg thumb;
    ASSERT_NE(LoadJpegFile(thumb, Path("thin_/00.jpg"), false), 0);
    // Black outside the 2 x 64 part area.
    EXPECT_LT(thumb.Row(32)[5] & 0xFF, 60u);
    // Fitting 300 rows into 64 leaves 10 * 64 / 300, about 2 columns, for the part. Column 58
    // mirrors column 5, so both margins are covered, and the limit of 60 leaves room for JPEG
    // noise around pure black.
    EXPECT_LT(thumb.Row(32)[58] & 0xFF, 60u);
}

TEST_F(HtmlExportTest, CancelAtAnyStepLeavesTheFolderAndTheDocumentAsTheyWere) {
    // An earlier export of the same name and a file of the user's in its folder.
    THtmlExportSettings first = Options(false);
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("web/lesson.html"), first, NeverCancel()), THtmlExportResult::Done);
    WriteAll(Path("web/lesson_/notes.txt"), Bytes{'n'});
    const std::vector<std::string> before = Tree(Path("web"));
    const Bytes pageBefore = ReadAll(Path("web/lesson.html"));
    // Returns the raw bytes of the stored settings, so that a change in any field shows without
    // parsing them.
    auto settings = [&] {
        TVFile f(Root->Container, kHtmlSettingsStream);
        Bytes b(size_t(f.Size()));
        f.Read(b.data(), int32_t(b.size()));
        return b;
    };
    // Both rounds compare with the same snapshot, which works because every cancelled run has to
    // leave the folder untouched.
    for (bool applet : {false, true}) {
        int checks = 0;
        // Count the steps of a whole export, then cancel at each of them.
        {
            auto h = [&] { ++checks; return false; };
            THtmlExportSettings s = Options(applet);
            s.PageTitle = "changed";
            // The counting run goes to another folder so that "web" keeps its earlier export. Its
            // options equal those of the cancelled runs, so that both poll the same steps.
            ASSERT_EQ(RunHtmlExport(Root.get(), Path("other/x.html"), s, h), THtmlExportResult::Done);
        }
        ASSERT_GT(checks, 5);
        // Taken after the counting run, because that completed export stored its own settings in
        // the document.
        const Bytes settingsBefore = settings();
        for (int stop = 1; stop <= checks; ++stop) {
            Host.messages.clear();
            int n = 0;
            // True on one poll only: with stop at 3 the answers are false, false, true, and false
            // for any later poll. The export therefore has to act on a single true answer.
            auto h = [&] { return ++n == stop; };
            THtmlExportSettings s = Options(applet);
            s.PageTitle = "changed";
            EXPECT_EQ(RunHtmlExport(Root.get(), Path("web/lesson.html"), s, h), THtmlExportResult::Cancelled) << stop;
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"保存を中断しました。"}) << stop;
            EXPECT_EQ(Tree(Path("web")), before) << "applet " << applet << " step " << stop;
            EXPECT_EQ(ReadAll(Path("web/lesson.html")), pageBefore);
            EXPECT_EQ(settings(), settingsBefore) << stop;
            EXPECT_EQ(Root->PagePos, 0.0);
            EXPECT_EQ(App().PaintLockCount, 0);
            EXPECT_FALSE(ExportMode);
        }
    }
}

TEST_F(HtmlExportTest, ASecondExportReplacesItsOwnFilesAndKeepsOthers) {
    THtmlExportSettings s = Options(true);
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("lesson.html"), s, NeverCancel()), THtmlExportResult::Done);
    // Neither of these two files comes from an export, so both have to survive the second one,
    // although they lie in the folder whose applet files are removed.
    WriteAll(Path("lesson_/old.mid"), Bytes{1});
    WriteAll(Path("lesson_/keep.txt"), Bytes{2});
    s = Options(false);
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("lesson.html"), s, NeverCancel()), THtmlExportResult::Done);
    EXPECT_TRUE(fs::exists(Path("lesson_/old.mid"))) << "a file the export did not write stays";
    EXPECT_FALSE(fs::exists(Path("lesson_/00.dat"))) << "the data of the applet page went with it";
    EXPECT_TRUE(fs::exists(Path("lesson_/keep.txt")));
    EXPECT_TRUE(fs::exists(Path("lesson_/loaddata.html")) == false);
    EXPECT_TRUE(fs::exists(Path("lesson_/2.jpg")));
}

TEST_F(HtmlExportTest, FailuresAndRefusalsWriteNothing) {
    // A missing template ends an applet export with its message.
    fs::remove(Path("prog/html_template/savedata.html"));
    THtmlExportSettings s = Options(true);
    EXPECT_EQ(RunHtmlExport(Root.get(), Path("web/a.html"), s, NeverCancel()), THtmlExportResult::Failed);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find("savedata.html"), std::string::npos);
    // Tree gives an empty list for a folder that does not exist, so this holds whether "web" was
    // never created or was left empty.
    EXPECT_TRUE(Tree(Path("web")).empty());
    // Music: the user declines.
    new TObj(Root.get(), "Song", okMidi);
    Host.messages.clear();
    // With a music part in the document the export asks first. The scripted cancel ends in
    // Declined, a result distinct from Cancelled, which comes from the polled callable.
    Host.answers = {mrCancel};
    s = Options(false);
    EXPECT_EQ(RunHtmlExport(Root.get(), Path("web/a.html"), s, NeverCancel()), THtmlExportResult::Declined);
    EXPECT_TRUE(Tree(Path("web")).empty());
    // Without a file name only the settings are stored.
    TVFile(Root->Container, kHtmlSettingsStream).Clear();
    // The stream was emptied just before, so a size above 0 afterwards proves that this very call
    // stored the settings.
    EXPECT_EQ(RunHtmlExport(Root.get(), "", s, NeverCancel()), THtmlExportResult::SettingsOnly);
    EXPECT_GT(TVFile(Root->Container, kHtmlSettingsStream).Size(), 0);
    EXPECT_TRUE(Tree(Path("web")).empty());
}

TEST(HtmlFileNameTest, NamesAreMadeSafe) {
    // Only the last path component changes. A leading blank is dropped, while other blanks and
    // each of the characters " < > & % # ? and the backslash become one underscore. ".." turns
    // into "_.", which no longer names the parent folder, and Japanese letters stay.
    struct Case { const char* in; const char* out; } cases[] = {
        {"/w/my page.html", "/w/my_page.html"},
        {"/w/ lesson .html", "/w/lesson_.html"},
        {"/w/a\"b<c>&d%#?.html", "/w/a_b_c__d___.html"},
        {"/w/..", "/w/_."},
        {"/w/ta\\b.html", "/w/ta_b.html"},
        {"/w/授業.html", "/w/授業.html"},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanHtmlFilePath(c.in), c.out) << c.in;
    // The folder name is the page name with its extension replaced by an underscore.
    EXPECT_EQ(HtmlExportFolder("/w/lesson.html"), "/w/lesson_");
}

} // namespace
