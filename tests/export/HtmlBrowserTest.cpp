// Exported pages in a real browser (headless Chromium): the still-image page shows the board's
// picture and its next-page button turns to the next page's picture; the index page lists the
// export and its link opens it.
#include "tests/export/HtmlFixture.h"

#include <cstdlib>
#include <fstream>

#include "export/HtmlExport.h"
#include "imaging/ImageCodec.h"

namespace fs = std::filesystem;

namespace {

std::string Chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(p)) return p;
    return {};
}

// A page beside the export that opens target in a frame filling the window, then runs script
// (with the frame's document as d) once the frame has loaded.
void WriteCheckPage(const std::string& path, const std::string& target, const std::string& script) {
    std::ofstream(path, std::ios::binary)
        << "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0;overflow:hidden\">\n"
           "<iframe id=\"f\" src=\"" << target << "\" style=\"border:0;width:480px;height:480px\"></iframe>\n"
           "<div id=\"out\"></div>\n"
           "<script>\n"
           "var f = document.getElementById('f');\n"
           "var done = false;\n"
           "f.onload = function() {\n"
           " if (done) return;\n"
           " done = true;\n"
           " var d = f.contentWindow.document;\n"
           " var out = document.getElementById('out');\n"
        << script << "\n};\n</script></body></html>\n";
}

class HtmlBrowserTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        Browser = Chromium();
        if (Browser.empty()) GTEST_SKIP() << "chromium is not installed (tools/setup.sh installs it)";
    }
    // Runs the browser on a page; mode "--dump-dom" or "--screenshot=<png>". Returns its output.
    std::string Run(const std::string& page, const std::string& mode) {
        const std::string out = Path("browser.out");
        const std::string cmd = "'" + Browser + "' --headless --no-sandbox --disable-gpu --hide-scrollbars "
                                "--allow-file-access-from-files --force-device-scale-factor=1 --window-size=480,480 "
                                "--virtual-time-budget=4000 --user-data-dir='" + Path("profile") + "' " + mode +
                                " 'file://" + page + "' > '" + out + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadText(out);
    }
    void Export(const std::string& html) {
        THtmlExportSettings s;
        ReadHtmlSettings(Root.get(), s);
        s.UseApplet = false;
        s.PageTitleShown = false;
        s.OpenAfterSave = false;
        s.IndexTitle = "Lessons <&>";
        ASSERT_EQ(RunHtmlExport(Root.get(), html, s, [] { return false; }), THtmlExportResult::Done);
    }
    // The top-left corner of a screenshot, the size of the board.
    TImg Shot(const std::string& page) {
        const std::string png = Path("shot.png");
        fs::remove(png);
        Run(page, "--screenshot='" + png + "'");
        TImg shot;
        EXPECT_NE(LoadPngFile(shot, png), 0);
        TImg corner(0, 0, Root->Width, Root->Height);
        for (int y = 0; y < Root->Height && y < shot.Height; ++y)
            for (int x = 0; x < Root->Width && x < shot.Width; ++x) corner.Row(y)[x] = shot.Row(y)[x];
        return corner;
    }
    static int MeanDiff(TImg& a, TImg& b) {
        int64_t sum = 0;
        for (int y = 0; y < a.Height; ++y)
            for (int x = 0; x < a.Width; ++x)
                for (int s = 0; s < 24; s += 8)
                    sum += std::abs(int((a.Row(y)[x] >> s) & 255) - int((b.Row(y)[x] >> s) & 255));
        return int(sum / (int64_t(a.Width) * a.Height * 3));
    }
    std::string Browser;
};

// Puts the page's image at the frame's top-left corner once it has loaded.
const char* const kPlaceImage =
    " var img = d.images['JpgImage'];\n"
    " function place() { d.body.style.margin = '0'; img.style.position = 'fixed'; img.style.left = '0';"
    " img.style.top = '0'; out.textContent = 'src=' + img.getAttribute('src'); }\n";

TEST_F(HtmlBrowserTest, StillImagePageShowsTheBoardAndTurnsToTheNextPage) {
    Export(Path("web/lesson.html"));
    const std::string shown = Path("web/shown.html"), turned = Path("web/turned.html");
    WriteCheckPage(shown, "lesson.html", std::string(kPlaceImage) + " if (img.complete) place(); else img.onload = place;");
    WriteCheckPage(turned, "lesson.html",
                   std::string(kPlaceImage) +
                       " var next = null;\n"
                       " var buttons = d.getElementsByTagName('input');\n"
                       " for (var i = 0; i < buttons.length; ++i) if (buttons[i].value == '＞次ﾍﾟｰｼﾞ') next = buttons[i];\n"
                       " img.onload = place;\n"
                       " next.click();\n");
    const std::string dom = Run(turned, "--dump-dom");
    EXPECT_NE(dom.find("src=lesson_/1.jpg"), std::string::npos) << dom;
    for (auto [page, check] : {std::pair{0, shown}, std::pair{1, turned}}) {
        TImg shot = Shot(check);
        TImg board = BoardPicture(page);
        TImg other = BoardPicture(1 - page);
        const int same = MeanDiff(shot, board), differs = MeanDiff(shot, other);
        EXPECT_LE(same, 12) << "page " << page;
        EXPECT_GT(differs, 40) << "page " << page;
    }
}

TEST_F(HtmlBrowserTest, IndexPageLinksToTheExport) {
    Export(Path("web/lesson.html"));
    const std::string check = Path("web/follow.html");
    WriteCheckPage(check, "index.html",
                   " out.textContent = 'title=' + d.title + ';';\n"
                   " var a = d.getElementsByTagName('a');\n"
                   " for (var i = 0; i < a.length; ++i) if (a[i].getAttribute('href') == 'lesson.html') {\n"
                   "  f.onload = function() { out.textContent += 'opened=' + f.contentWindow.document.title; };\n"
                   "  f.src = a[i].href;\n"
                   " }\n");
    const std::string dom = Run(check, "--dump-dom");
    EXPECT_NE(dom.find("title=Lessons&nbsp;&lt;&amp;&gt; (日時順);"), std::string::npos) << dom;
    EXPECT_NE(dom.find("opened=Lesson"), std::string::npos) << dom;
}

// A board whose name carries markup with a handler: in none of the five pages an applet export
// makes from the templates does the handler run, and where the name stands in a script string
// it arrives as written. The page of the export itself shows the name as text too.
TEST_F(HtmlBrowserTest, ABoardNameWithMarkupRunsNothingInAnyExportedPage) {
    const std::string name = "x\"'</title></script><img src=nothing onerror=\"document.documentElement.setAttribute("
                             "'data-ran','yes')\">&lt;";
    Root->Name = name;
    // A template that also puts the name into a script.
    {
        std::ofstream(Path("prog/html_template/applet.html"), std::ios::app | std::ios::binary)
            << "<script>var n = \"**ObjName**\"; document.documentElement.setAttribute('data-name', n);</script>\r\n";
    }
    THtmlExportSettings s;
    ReadHtmlSettings(Root.get(), s);
    s.UseApplet = true;
    s.OpenAfterSave = false;
    ASSERT_EQ(RunHtmlExport(Root.get(), Path("web/lesson.html"), s, [] { return false; }), THtmlExportResult::Done);
    for (const char* page : {"lesson_/image0.html", "lesson_/image1.html", "lesson_/applet.html",
                             "lesson_/loaddata.html", "lesson_/savedata.html"}) {
        const std::string dom = Run(Path(std::string("web/") + page), "--dump-dom");
        EXPECT_NE(dom.find("<html"), std::string::npos) << page << ": " << dom;
        EXPECT_EQ(dom.find("data-ran=\"yes\""), std::string::npos) << page << ": " << dom;
        EXPECT_EQ(dom.find("<img src=\"nothing\""), std::string::npos) << page << ": " << dom;
    }
    // The script got the name as it is (the attribute shows it escaped once).
    const std::string applet = Run(Path("web/lesson_/applet.html"), "--dump-dom");
    const size_t shown = applet.find("data-name=\"x&quot;'");
    ASSERT_NE(shown, std::string::npos) << applet;
    EXPECT_NE(applet.find("/script", shown), std::string::npos) << applet;
    EXPECT_NE(applet.find("img src=nothing onerror=", shown), std::string::npos) << applet;
}

} // namespace
