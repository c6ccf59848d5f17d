// The index pages of a folder of exports, the text helpers behind them, and the clean-up of
// exports with its dialog.
#include "tests/export/HtmlFixture.h"

#include <utime.h>

#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <ctime>

#include "export/DeleteSelectFileF.h"
#include "export/HtmlIndex.h"
#include "model/StreamText.h"

namespace fs = std::filesystem;

namespace {

// The index prints file times as local time, so the expected strings hold only in a fixed zone.
// The fixture sets UTC for each test and puts the previous zone back afterwards.
class HtmlIndexTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        const char* tz = std::getenv("TZ");
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        // HadTz keeps an unset variable apart from an empty one, since both give an empty OldTz.
        OldTz = tz ? tz : "";
        HadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take over the changed TZ at once; TearDown needs the same call after
        // restoring it.
        tzset();
        fs::create_directories(Path("web"));
    }
    void TearDown() override {
        if (HadTz)
            setenv("TZ", OldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        HtmlDocTest::TearDown();
    }
    // An export as another program could have left it: the page with its bytes, its folder with
    // a thumbnail (or without), the page's time.
    void AddExport(const std::string& name, const std::string& page, std::time_t when, bool thumbnail = true) {
        WriteAll(Path("web/" + name), Bytes(page.begin(), page.end()));
        // The folder has to follow the export's own naming, stem plus underscore: "a b#1.html"
        // belongs to "a b#1_".
        const std::string folder = Path("web/" + fs::path(name).stem().string() + "_");
        fs::create_directories(folder);
        // Two bytes are enough, because an entry is listed when this file exists, even though it
        // holds no complete picture.
        if (thumbnail) WriteAll(folder + "/00.jpg", Bytes{0xFF, 0xD8});
        struct utimbuf t{when, when};
        // The time is set after the page is written, since writing would replace it with the
        // current time.
        utime(Path("web/" + name).c_str(), &t);
    }
    // Both texts go into the markup unchanged, so a caller passes them in the form in which a page
    // would carry them, entities included.
    static std::string Page(const std::string& title, const std::string& description) {
        return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
               "<meta name=\"description\" content=\"" + description + "\">\r\n<title>" + title + "</title></head></html>";
    }
    std::string OldTz;
    bool HadTz = false;
};

constexpr std::time_t kMon = 1245074602; // 2009-06-15 14:03:22 UTC, a Monday

TEST_F(HtmlIndexTest, ThreeExportsNewestFirstInTheTextAndByDateAndName) {
    // The exports are added in neither date nor name order, so a listing in order of creation
    // would fail both checks. Beta is a minute after Alpha, and Gamma six days after it, on a
    // Sunday.
    AddExport("b.html", Page("Beta", "second&nbsp;one"), kMon + 60);
    AddExport("a.html", Page("Alpha", "x &lt; y, &quot;q&quot;"), kMon);
    AddExport("c.html", Page("Gamma", ""), kMon + 86400 * 6);
    AddExport("nothumb.html", Page("No", ""), kMon, false);
    // An index page an earlier export wrote: replaced, and never listed itself.
    AddExport("index.html", Page("Old index (日時順)", "") + "<table border=\"0\" width=\"100%\" cellspacing=\"5\">", kMon);
    THtmlIndexOptions o;
    o.Title = "Lessons";
    o.Descriptions = true;
    ASSERT_TRUE(WriteHtmlIndex(o, Path("web")));
    // The text file is compared in its CP932 form. Entities are decoded first, so "&nbsp;" is a
    // blank again, and a quotation mark inside a field is doubled as usual in CSV.
    EXPECT_EQ(ReadText(Path("web/index.txt")),
              Cp932WithReferences("No,Date Time,FileName,Title,Comment\r\n"
                                  "1,\"2009/06/21(日) 14:03:22\",\"c.html\",\"Gamma\",\"\"\r\n"
                                  "2,\"2009/06/15(月) 14:04:22\",\"b.html\",\"Beta\",\"second one\"\r\n"
                                  "3,\"2009/06/15(月) 14:03:22\",\"a.html\",\"Alpha\",\"x < y, \"\"q\"\"\"\r\n"));
    const std::string byDate = ReadText(Path("web/index.html")), byName = ReadText(Path("web/index2.html"));
    EXPECT_LT(byDate.find("(1) Gamma"), byDate.find("(2) Beta"));
    EXPECT_LT(byDate.find("(2) Beta"), byDate.find("(3) Alpha"));
    // Each page numbers the entries in its own order, so Alpha is 3 by date but 1 by name. The
    // page by name also has two blanks after the number and shows the time in brackets.
    EXPECT_NE(byName.find("(1)  Alpha [ 2009/06/15(月) 14:03:22 ]"), std::string::npos) << byName;
    EXPECT_LT(byName.find("(2)  Beta"), byName.find("(3)  Gamma"));
    EXPECT_NE(byDate.find("<title>Lessons (日時順)</title>"), std::string::npos);
    EXPECT_NE(byDate.find("[更新日時順] <a href = \"index2.html\">[名前順へ]</a> "), std::string::npos);
    // The description is decoded from the exported page and escaped anew for the index, where its
    // blanks become "&nbsp;".
    EXPECT_NE(byDate.find("<br>x&nbsp;&lt;&nbsp;y,&nbsp;&quot;q&quot;<br clear=\"left\">"), std::string::npos);
    EXPECT_NE(byDate.find("<br><br clear=\"left\">"), std::string::npos) << "no description";
    // The search looks through the whole page, so no other title, file name or fixed text in it
    // may contain "No" with this capitalisation.
    EXPECT_EQ(byDate.find("No"), std::string::npos) << "no thumbnail, no entry";
    EXPECT_EQ(byDate.find("Old index"), std::string::npos);
    // The closing tags are 7 characters each, 14 together, and nothing follows them, not even a
    // line end.
    EXPECT_EQ(byDate.substr(byDate.size() - 14), "</body></html>");
    EXPECT_NE(byDate.find("\r\n"), std::string::npos);
    // The other choice swaps the pages; the third writes only the text.
    o.Choice = 1;
    ASSERT_TRUE(WriteHtmlIndex(o, Path("web")));
    EXPECT_NE(ReadText(Path("web/index.html")).find("(名前順)"), std::string::npos);
    EXPECT_NE(ReadText(Path("web/index.html")).find("[名前順] <a href = \"index2.html\">[更新日時順へ]</a>"), std::string::npos);
    // The runs before have already written this file, so it is removed first; only then does its
    // absence show that choice 2 does not write it.
    fs::remove(Path("web/index.html"));
    o.Choice = 2;
    ASSERT_TRUE(WriteHtmlIndex(o, Path("web")));
    EXPECT_FALSE(fs::exists(Path("web/index.html")));
}

TEST_F(HtmlIndexTest, WhatPagesCarryIsEscapedOnTheIndex) {
    // In the description only "&#60;" names a character, '<'. "&#;" and "&#x;" have no digits and
    // 99999999 lies beyond the last Unicode code point, 1114111, so "ab<c" remains.
    AddExport("x.html", Page("<b>bold</b> & \"quoted\"", "a&#;b&#60;c&#x;&#99999999;"), kMon);
    AddExport("a b#1.html", Page("Blank name", ""), kMon + 1);
    // The title is stored as CP932 bytes and the page declares shift_jis, so the name is readable
    // on the index only if the declared charset is followed.
    AddExport("sj.html", std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">"
                                     "<title>") + [] { std::string s; Utf8ToCp932("日本語", s); return s; }() +
                             "</title></head></html>", kMon + 2);
    AddExport("emoji.html", Page("smile \xF0\x9F\x98\x80", ""), kMon + 3);
    THtmlIndexOptions o;
    o.Descriptions = true;
    ASSERT_TRUE(WriteHtmlIndex(o, Path("web")));
    const std::string page = ReadText(Path("web/index.html"));
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("bold&nbsp;&amp;&nbsp;&quot;quoted&quot;"), std::string::npos) << page;
    EXPECT_NE(page.find("<br>ab&lt;c"), std::string::npos) << "a reference to no character gives nothing";
    EXPECT_EQ(page.find(std::string(1, '\0')), std::string::npos);
    // In a link a bare '#' would start a fragment and cut the file name short, so it is written as
    // %23 and the blank as %20.
    EXPECT_NE(page.find("<a href=\"a%20b%231.html\">"), std::string::npos);
    EXPECT_NE(page.find("日本語"), std::string::npos) << "a Shift-JIS page is decoded";
    const std::string txt = ReadText(Path("web/index.txt"));
    // The four UTF-8 bytes in the title encode U+1F600, which is 128512 in decimal.
    EXPECT_NE(txt.find("smile &#128512;"), std::string::npos) << "a character without a CP932 form is kept as a reference";
    EXPECT_EQ(txt.find(std::string(1, '\0')), std::string::npos);
}

TEST(HtmlToTextTest, TagsEntitiesAndReferences) {
    // An unclosed tag swallows the rest of the text, but a lone '&' is kept. 1114112 is one past
    // the last Unicode code point and gives nothing, while 12354 is U+3042.
    struct Case { const char* in; const char* out; } cases[] = {
        {"a&nbsp;b", "a b"},
        {"&#60;tag&#62;", "<tag>"},
        {"x<b>y</b>z", "xyz"},
        {"open <b", "open "},
        {"&copy; &amp; &lt;&gt;&quot;", "&copy; & <>\""},
        {"&#;", ""},
        {"&#12354;", "あ"},
        {"&#1114112;x", "x"},
        {"&", "&"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.in), c.out) << c.in;
    // Position 18 is just behind the closing quote of "description", so the next quoted value is
    // that of content.
    EXPECT_EQ(ReadQuotedValue("name=\"description\" content=\"a&amp;b\">", 18), "a&b");
    // Positions count from 1, which leaves 0 free to mean not found. The search is case-sensitive.
    EXPECT_EQ(FindHtmlText("abc", "c"), 3u);
    EXPECT_EQ(FindHtmlText("abc", "C"), 0u);
}

TEST_F(HtmlIndexTest, CleanUpDeletesTheCheckedExportsAndReportsWhatStays) {
    AddExport("old.html", Page("Old", ""), kMon);
    AddExport("my page.html", Page("Mine", ""), kMon + 10);
    AddExport("locked.html", Page("Locked", ""), kMon + 20);
    AddExport("empty.html", Page("Empty", ""), kMon + 30, false);
    // This page has no "lone_" folder beside it, so it is not taken for an export: it is missing
    // from the list below and survives the clean-up.
    WriteAll(Path("web/lone.html"), Bytes{'x'});
    WriteAll(Path("web/my page_/.keep"), Bytes{'k'});
    fs::create_directories(Path("web/old_/sub"));
    const std::vector<THtmlExportItem> items = ListHtmlExports(Path("web/"));
    std::vector<std::string> texts;
    for (auto& i : items) texts.push_back(i.Text);
    // Newest first, as on the index page, but empty.html is included: a missing thumbnail does not
    // keep an export out of this list.
    EXPECT_EQ(texts, (std::vector<std::string>{"2009/06/15(月) 14:03:52 empty.html", "2009/06/15(月) 14:03:42 locked.html",
                                               "2009/06/15(月) 14:03:32 my page.html", "2009/06/15(月) 14:03:22 old.html"}));

    // The dialog is a Qt widget, and widgets need a running QApplication before they are created.
    HtmlTestApp();
    std::string caption;
    // Plays the user's part while the dialog is shown. It captures locals of this test by
    // reference, so it is taken out again once the dialog has returned.
    SetDeleteSelectFileAnswer([&](TDeleteSelectFileF& f) {
        caption = f.windowTitle().toStdString();
        f.FormActivate(); // activated again: no second list
        ASSERT_EQ(f.ItemCount(), 4);
        f.SelectAllBtnClick();
        EXPECT_EQ(f.SelectAllBtn->text().toStdString(), "全て選択解除");
        // Item 0 is empty.html, the newest. Unchecking it leaves three exports, the count that the
        // question has to name.
        f.SetChecked(0, false);
        // Refuses locked.html and really deletes everything else. With the error code, a folder
        // that still has contents gives false and does not throw.
        f.Remove = [&](const std::string& p) {
            if (fs::path(p).filename() == "locked.html") return false;
            std::error_code ec;
            return fs::remove(p, ec);
        };
        Host.answers = {mrYes};
        f.OKButtonClick();
        f.Remove = nullptr;
    });
    EXPECT_TRUE(ShowDeleteSelectFile(Path("web/")));
    SetDeleteSelectFileAnswer(nullptr);
    EXPECT_NE(caption.find("HTMLﾌｧｲﾙ削除 - ("), std::string::npos);
    // First the question, then one report of everything that could not be removed.
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(MessageTexts()[0], "選択した 3個のHTMLﾌｧｲﾙと対応するﾌｫﾙﾀﾞを削除してよろしいですか？");
    EXPECT_NE(MessageTexts()[1].find("locked.html"), std::string::npos);
    // Folders inside an export's folder are not deleted, so "old_" stays although its page is
    // gone.
    EXPECT_NE(MessageTexts()[1].find("old_/sub"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("web/my page.html")));
    EXPECT_TRUE(fs::exists(Path("web/my page_/.keep"))) << "entries beginning with a dot stay";
    EXPECT_FALSE(fs::exists(Path("web/old.html")));
    EXPECT_TRUE(fs::exists(Path("web/old_/sub")));
    EXPECT_TRUE(fs::exists(Path("web/locked.html")));
    EXPECT_TRUE(fs::exists(Path("web/locked_/00.jpg"))) << "an export whose page stays keeps its folder";
    EXPECT_TRUE(fs::exists(Path("web/empty.html")));
    EXPECT_TRUE(fs::exists(Path("web/lone.html")));
    ASSERT_TRUE(WriteHtmlIndex({}, Path("web")));
    EXPECT_NE(ReadText(Path("web/index.html")).find("locked.html"), std::string::npos) << "still listed";

    // Cancel, and OK with nothing checked (the question with 0, then the index is rebuilt).
    Host.messages.clear();
    // Cancelling must not ask anything: the exact message list at the end has room only for the
    // question of the run after it.
    SetDeleteSelectFileAnswer([](TDeleteSelectFileF& f) { f.CancelButtonClick(); });
    EXPECT_FALSE(ShowDeleteSelectFile(Path("web/")));
    SetDeleteSelectFileAnswer([&](TDeleteSelectFileF& f) {
        Host.answers = {mrYes};
        f.OKButtonClick();
    });
    EXPECT_TRUE(ShowDeleteSelectFile(Path("web/")));
    SetDeleteSelectFileAnswer(nullptr);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"選択した 0個のHTMLﾌｧｲﾙと対応するﾌｫﾙﾀﾞを削除してよろしいですか？"});
}

} // namespace
