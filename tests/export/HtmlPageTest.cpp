// The pages of an HTML export: the still-image page whole, the pieces of the applet page that
// carry options, and the escaping of what the user typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "export/HtmlPage.h"
#include "export/HtmlSettings.h"

namespace {

// The defaults are filled in without a document, and the fields that the expected texts rely on
// are then fixed. The sizes are text because they are kept as typed.
THtmlExportSettings Options() {
    THtmlExportSettings s;
    SetHtmlDefaults(s, nullptr, false);
    s.PageTitle = "Lesson";
    s.PageComment = "first page";
    s.WidthText = "160";
    s.HeightText = "120";
    return s;
}

TEST(HtmlPageTest, StillImagePageOfThreePages) {
    THtmlExportSettings s = Options();
    s.UseApplet = false;
    // The input holds a pointer to s, so s has to live as long as it is used. Three pages with
    // page 1 shown give "PageNo = 1", "PageCount =3" and 1.jpg as the first picture.
    const THtmlPageInput in{&s, "lesson.html", 3, 1};
    // The builder works with plain "\n"; the CR is added when the page is written to disk. The
    // folder "lesson_" is derived from the file name, and the comment appears twice, in the
    // description and below the picture, with its blank as "&nbsp;".
    const std::string expected =
        "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
        "<meta name=\"description\" content=\"first&nbsp;page\">\n"
        "<title>Lesson</title>\n"
        "<SCRIPT LANGUAGE=\"JavaScript\">\n<!--\n"
        "var PageNo = 1;\nvar PageCount =3;\n"
        "//\n// ページ変更 JavaScript\n//\n"
        "function PageChange(Mode) {\n"
        " if (Mode == 0) PageNo = 0;\n"
        " if (Mode == 1 && PageNo > 0) PageNo--;\n"
        " if (Mode == 2 && PageNo < PageCount-1) PageNo++;\n"
        " if (Mode == 3) {\n"
        "  PageNo++;\n"
        "  if (PageNo >= PageCount) PageNo = 0;\n"
        " }\n"
        " document.JpgImage.src = \"lesson_/\" + PageNo + \".jpg\";\n}\n"
        "//\n// Hint表示 JavaScript\n//\n"
        "function TopPageShowHint() {\n status = \"先頭ﾍﾟｰｼﾞに移動します。\";\n}\n"
        "function PrePageShowHint() {\n status = \"前ﾍﾟｰｼﾞに移動します。\";\n}\n"
        "function NextPageShowHint() {\n status = \"次ﾍﾟｰｼﾞに移動します。\";\n}\n"
        "function HideHint() {\n status = \"\";\n}\n"
        "//-->\n</SCRIPT>\n"
        "</head>\n<body>\n"
        "<h2 align=\"center\">Lesson</h2>\n"
        "<p align=\"center\">\n"
        "<img src=\"lesson_/1.jpg\" name =\"JpgImage\" \n width = \"160\"\n height = \"120\"\n"
        " alt = \"静止画イメージ\"  onClick=\"PageChange(3);\">\n</p>\n"
        "<p align=\"center\"><form name=\"PageButton\">\n<div align=\"center\">"
        "<input type=\"button\" value=\"&lt;&lt;先頭ﾍﾟｰｼﾞ\" title=\"先頭ﾍﾟｰｼﾞに移動します。\" onClick=\"PageChange(0);\" "
        "onMouseOver=\"TopPageShowHint();\" onMouseOut=\"HideHint();\" >\n"
        "<input type=\"button\" value=\"＜前ﾍﾟｰｼﾞ\" title=\"前ﾍﾟｰｼﾞに移動します。\" onClick=\"PageChange(1);\" "
        "onMouseOver=\"PrePageShowHint();\" onMouseOut=\"HideHint();\" >\n"
        "<input type=\"button\" value=\"＞次ﾍﾟｰｼﾞ\" title=\"次ﾍﾟｰｼﾞに移動します。\" onClick=\"PageChange(2);\" "
        "onMouseOver=\"NextPageShowHint();\" onMouseOut=\"HideHint();\" >\n"
        "</div>\n</form>\n</p>\n"
        "<table border=\"0\" width=\"100%\"><tr><td width=\"10%\"></td>\n<td width=\"80%\">\n"
        "<p align=\"center\">first&nbsp;page</p>\n</td><td width=\"10%\"></td></tr></table>"
        "<p align=\"center\"><p align=\"center\">"
        "&nbsp;<a href=\"index.html\" title=\"目次のﾍﾟｰｼﾞへ戻ります。\">目次へ戻る</a>&nbsp;\n"
        "&nbsp;<a href=\"lesson_/lesson.jpeg\" title=\"JPEG部品ﾌｧｲﾙへのﾘﾝｸです。右ｸﾘｯｸ等で対象をﾌｧｲﾙに保存して使用して下さい。 \">"
        "部品ファイル</a>&nbsp;\n</p></p>\n\n"
        "</body>\n</html>\n";
    EXPECT_EQ(BuildHtmlPage(in, false), expected);
}

// A page without a page-change script must not call one.
TEST(HtmlPageTest, StillImageClickTurnsPagesOnlyWithItsScript) {
    THtmlExportSettings s = Options();
    // The script needs both more than one page and the page buttons, so the first two cases each
    // lack one of the two conditions.
    struct Case { int pages; bool buttons; bool script; } cases[] = {{1, true, false}, {3, false, false}, {3, true, true}};
    for (const Case& c : cases) {
        s.PageButtons = c.buttons;
        const std::string page = BuildHtmlPage({&s, "a.html", c.pages, 0}, false);
        EXPECT_EQ(page.find("function PageChange") != std::string::npos, c.script) << c.pages << c.buttons;
        // The click handler and the function it calls have to come and go together; a handler
        // alone would raise a script error on each click.
        EXPECT_EQ(page.find("onClick=\"PageChange(3);\"") != std::string::npos, c.script) << c.pages << c.buttons;
        // The button form is always there, empty without page buttons.
        if (!c.script) EXPECT_NE(page.find("<form name=\"PageButton\">\n<div align=\"center\"></div>\n</form>"), std::string::npos);
    }
}

TEST(HtmlPageTest, AppletElementCarriesSizesNameAndParameters) {
    THtmlExportSettings s = Options();
    // Kind 2 turns the width into a percentage, "95%". Kind 1 gives the plain number, and the
    // blanks around 400 are trimmed.
    s.WidthKind = 2;
    s.WidthText = "95";
    s.HeightKind = 1;
    s.HeightText = " 400 ";
    // An empty name is replaced by "_0", so the element still carries a name.
    s.AppletName = "";
    // One parameter for each rule: the quotation marks around 12 are removed, a value of blanks
    // drops the parameter, and '<' is escaped.
    s.Params = {{"@P", "\"12\""}, {"x", "   "}, {"name", "a<b"}};
    const std::string page = BuildHtmlPage({&s, "my.html", 2, 0}, true);
    // This is one unbroken piece of text, so it also proves the order of the parameters, with
    // FolderName first, and that nothing was written for "x".
    EXPECT_NE(page.find(" name = \"_0\"\n width = \"95%\"\n height = \"400\"\n alt = \"Javaｱﾌﾟﾚｯﾄ\">\n"
                        "<param name=\"FolderName\" value=\"my_\">\n"
                        "<param name=\"@P\" value=\"12\">\n"
                        "<param name=\"name\" value=\"a&lt;b\">\n Applet"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<body onLoad=LoadData()>"), std::string::npos);
    EXPECT_NE(page.find("window.open(\"./my_/loaddata.html\""), std::string::npos);
    EXPECT_NE(page.find("onClick=\"document.applets[0].qvdisp();\""), std::string::npos);
    // Without any button the applet page has no button form.
    s.PageButtons = s.BoardButton = s.LoadSaveButtons = s.AddLink = false;
    // Unlike the still-image page, which keeps an empty form, the applet page leaves the form out
    // altogether.
    EXPECT_EQ(BuildHtmlPage({&s, "my.html", 2, 0}, true).find("<form"), std::string::npos);
}

TEST(HtmlPageTest, TypedTextIsEscapedEverywhere) {
    THtmlExportSettings s = Options();
    s.PageTitle = "  ";
    // The line break inside the comment is dropped, so the escaped closing tag is directly
    // followed by "&quot;" in the expected text.
    s.PageComment = "<script>alert(1)</script>\r\n\"x\" & y";
    const std::string page = BuildHtmlPage({&s, "a.html", 1, 0}, false);
    // The page's own script element is written in capitals, so a lower-case tag could only come
    // from the typed comment.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("content=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;x&quot;&nbsp;&amp;&nbsp;y\""), std::string::npos);
    // The title element keeps the two blanks in escaped form, while the heading treats a title of
    // blanks as no title.
    EXPECT_NE(page.find("<title>&nbsp;&nbsp;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h2 align=\"center\"></h2>"), std::string::npos) << "a title of blanks leaves the heading empty";
}

TEST(HtmlPageTest, WrittenAsUtf8WithCrLfAndNoMark) {
    THtmlExportSettings s = Options();
    const std::string dir = ::testing::TempDir() + "/htmlpage";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(WritePageBody({&s, "a.html", 1, 0}, false, dir + "/a.html"), 0);
    // Binary mode keeps the line ends as they are on disk, so the checks see the real bytes.
    std::ifstream in(dir + "/a.html", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Six characters of the tag plus CR and LF make 8. A byte order mark would come before the tag
    // and shift them.
    EXPECT_EQ(bytes.substr(0, 8), "<html>\r\n");
    // Writing changes nothing but the line ends, so the tests of the built text also hold for the
    // file.
    EXPECT_EQ(bytes, WithCrLf(BuildHtmlPage({&s, "a.html", 1, 0}, false)));
    // The built page has an empty line before its closing tags; finding no "\n\n" shows that both
    // line ends of such a pair were converted.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
