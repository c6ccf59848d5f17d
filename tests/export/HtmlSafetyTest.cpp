// The HTML export and its clean-up never write or delete through links, keep the files a user
// put beside them, and leave the page and its files old or new when the export is killed at any
// step; the files of killed exports go with the next one.
#include "tests/export/HtmlFixture.h"
#include "tests/export/ExportFixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/DeleteSelectFileF.h"
#include "export/HtmlExport.h"
#include "export/HtmlIndex.h"
#include "export/SaveHTMLFile.h"
#include "imaging/ImageCodec.h"
#include "model/SafeWrite.h"

namespace fs = std::filesystem;

namespace {

class HtmlSafetyTest : public HtmlDocTest {
  protected:
    THtmlExportResult Export(const std::string& html, const std::string& title, bool applet = false) {
        THtmlExportSettings s;
        ReadHtmlSettings(Root.get(), s);
        s.UseApplet = applet;
        s.OpenAfterSave = false;
        s.PageTitle = title;
        return RunHtmlExport(Root.get(), html, s, [] { return false; });
    }
    static std::string Text(const std::string& path) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return "(none)";
        return ReadText(path);
    }
    // Every name under dir that a writer leaves while it works.
    static std::vector<std::string> Leftovers(const std::string& dir) {
        std::vector<std::string> out;
        for (const std::string& p : Tree(dir))
            if (p.find(".pictavo-") != std::string::npos && fs::path(p).filename() != kHtmlExportListName)
                out.push_back(p);
        return out;
    }
};

TEST_F(HtmlSafetyTest, LinksAreNeverFollowedAndTheUsersFilesStay) {
    fs::create_directories(Path("elsewhere"));
    fs::create_directories(Path("web/lesson_"));
    WriteAll(Path("elsewhere/secret.txt"), Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    WriteAll(Path("elsewhere/0.jpg"), Bytes{'m', 'i', 'n', 'e'});
    // Planted links where the export writes its work files and an index, a user's own index page,
    // and the user's pictures in the export folder.
    fs::create_symlink(Path("elsewhere/secret.txt"), Path("web/index.html.part"));
    fs::create_symlink(Path("elsewhere/secret.txt"), Path("web/index.txt"));
    WriteAll(Path("web/index2.html"), Bytes{'m', 'y', ' ', 'i', 'n', 'd', 'e', 'x'});
    WriteAll(Path("web/lesson_/photo.jpg"), Bytes{'p', 'h', 'o', 't', 'o'});
    WriteAll(Path("web/lesson_/notes.html"), Bytes{'n', 'o', 't', 'e'});

    for (const char* title : {"First", "Second"}) {
        SCOPED_TRACE(title);
        Host.messages.clear();
        ASSERT_EQ(Export(Path("web/lesson.html"), title), THtmlExportResult::Done);
        EXPECT_NE(Text(Path("web/lesson.html")).find(std::string("<title>") + title + "</title>"), std::string::npos);
        EXPECT_EQ(Text(Path("elsewhere/secret.txt")), "secret");
        EXPECT_TRUE(fs::is_symlink(Path("web/index.txt")));
        EXPECT_EQ(Text(Path("web/index2.html")), "my index") << "the user's own index page stays";
        EXPECT_NE(Text(Path("web/index.html")).find("lesson.html"), std::string::npos) << "our index is written";
        ASSERT_EQ(MessageTexts().size(), 1u);
        EXPECT_NE(MessageTexts()[0].find("index2.html"), std::string::npos);
        EXPECT_EQ(Text(Path("web/lesson_/photo.jpg")), "photo");
        EXPECT_EQ(Text(Path("web/lesson_/notes.html")), "note");
        EXPECT_EQ(ReadHtmlExportList(Path("web/lesson_")),
                  (std::vector<std::string>{"0.jpg", "00.jpg", "1.jpg", "2.jpg", "lesson.jpeg"}));
    }
    // A second export with fewer pages removes only its own earlier pictures.
    Root->Pages.resize(1);
    ASSERT_EQ(Export(Path("web/lesson.html"), "Third"), THtmlExportResult::Done);
    EXPECT_FALSE(fs::exists(Path("web/lesson_/2.jpg")));
    EXPECT_EQ(Text(Path("web/lesson_/photo.jpg")), "photo");

    // The clean-up offers the export and deletes only what the export wrote.
    ASSERT_EQ(ListHtmlExports(Path("web/")).size(), 1u);
    EXPECT_TRUE(DeleteHtmlExports(Path("web/"), {"lesson.html"}).empty());
    EXPECT_FALSE(fs::exists(Path("web/lesson.html")));
    std::vector<std::string> left = Tree(Path("web/lesson_"));
    EXPECT_EQ(left, (std::vector<std::string>{"notes.html", "photo.jpg"}));

    // An export folder that is a link to another folder is neither written nor cleaned through.
    fs::create_symlink(Path("elsewhere"), Path("web/other_"));
    WriteAll(Path("web/other.html"), Bytes{'<', 'p', '>'});
    Host.messages.clear();
    EXPECT_EQ(Export(Path("web/other.html"), "Other"), THtmlExportResult::Failed);
    EXPECT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(Text(Path("web/other.html")), "<p>");
    EXPECT_EQ(ListHtmlExports(Path("web/")).size(), 0u);
    DeleteHtmlExports(Path("web/"), {"other.html"});
    EXPECT_LT(ExportHtmlData(Root.get(), Path("web/other.html")), 0) << "the applet data alone neither";
    EXPECT_FALSE(fs::exists(Path("elsewhere/00.dat")));
    EXPECT_EQ(Text(Path("elsewhere/0.jpg")), "mine");
    EXPECT_EQ(Text(Path("elsewhere/secret.txt")), "secret");
    EXPECT_TRUE(Leftovers(Path("web")).empty());
}

// An older export (no list of its files) is still offered; its clean-up deletes the files of
// the names an export writes and leaves the rest.
TEST_F(HtmlSafetyTest, OlderExportsWithoutAListLoseOnlyTheirOwnNames) {
    fs::create_directories(Path("web/old_"));
    WriteAll(Path("web/old.html"), Bytes{'<', 'p', '>'});
    for (const char* f : {"00.jpg", "0.jpg", "12-3.jpg", "00.dat", "applet.html", "old.jpeg", "7.au", "photo.jpg", "me.html"})
        WriteAll(Path(std::string("web/old_/") + f), Bytes{'x'});
    ASSERT_EQ(ListHtmlExports(Path("web/")).size(), 1u);
    EXPECT_TRUE(DeleteHtmlExports(Path("web/"), {"old.html"}).empty());
    EXPECT_EQ(Tree(Path("web/old_")), (std::vector<std::string>{"me.html", "photo.jpg"}));
}

// The export is killed at each step of putting its files in place (and of writing any of
// them): afterwards the page is the old one or the new one, whole, and every picture it shows
// is there; the next export removes what the killed one left.
TEST_F(HtmlSafetyTest, KilledExportsLeaveTheOldOrTheNewExportAndNoWorkFiles) {
    fs::create_directories(Path("web"));
    for (bool applet : {false, true}) {
        SCOPED_TRACE(applet ? "applet page" : "still-image page");
        ASSERT_EQ(Export(Path("web/lesson.html"), "Old", applet), THtmlExportResult::Done);
        const std::vector<std::string> finished = Tree(Path("web"));
        bool completed = false;
        int killed = 0;
        for (int step = 1; step < 200 && !completed; ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            const int status = RunKilledAtStep(step, [&] {
                return Export(Path("web/lesson.html"), "New", applet) == THtmlExportResult::Done;
            });
            completed = WIFEXITED(status);
            if (completed) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            } else {
                ++killed;
            }
            const std::string page = Text(Path("web/lesson.html"));
            const bool old = page.find("<title>Old</title>") != std::string::npos;
            const bool now = page.find("<title>New</title>") != std::string::npos;
            EXPECT_TRUE(old != now) << "the old page or the new one";
            EXPECT_TRUE(page.size() > 9 && page.compare(page.size() - 9, 9, "</html>\r\n") == 0) << "a whole page";
            std::vector<std::string> shown = {"00.jpg"};
            if (applet)
                shown.insert(shown.end(), {"00.dat", "image100.jpg", "applet.html", "loaddata.html"});
            else
                shown.insert(shown.end(), {"0.jpg", "1.jpg", "2.jpg"});
            for (const std::string& f : shown) EXPECT_TRUE(fs::is_regular_file(Path("web/lesson_/" + f))) << f;
            TImg thumb;
            EXPECT_NE(LoadJpegFile(thumb, Path("web/lesson_/00.jpg"), false), 0);
            // The next export finds what the killed one left and removes it.
            ASSERT_EQ(Export(Path("web/lesson.html"), "Old", applet), THtmlExportResult::Done);
            EXPECT_EQ(Tree(Path("web")), finished);
        }
        EXPECT_TRUE(completed);
        EXPECT_GT(killed, 5);
        fs::remove_all(Path("web"));
        fs::create_directories(Path("web"));
    }
}

} // namespace
