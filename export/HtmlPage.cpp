// The applet page and the still-image page of an HTML export.
#include "export/HtmlSettings.h"
#include "export/HtmlPage.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "model/Convert.h"
#include "model/SafeWrite.h"
#include "model/StreamText.h"
#include "model/MsgBox.h"

namespace {

// Applied to applet parameter values. A value of nothing but quotes becomes empty, and
// AppletElement then leaves its param out.
std::string RemoveQuotes(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '"') out += c;
    return out;
}

// Lines each ending with a line feed.
void Lines(THtmlSkeleton& k, std::initializer_list<const char*> lines) {
    for (const char* l : lines) {
        k.Text += l;
        k.Text += '\n';
    }
}

// Starts both kinds of page and sets point 0 for the description and point 1 for the title. The
// head element is left open, because the callers still add their script before closing it.
void Head(THtmlSkeleton& k) {
    Lines(k, {"<html>", "<head>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"});
    k.Mark(0);
    k.Text += '\n';
    k.Mark(1);
    k.Text += '\n';
}

// These hints serve twice, as the title of a button and as the status text of its script function.
// Both places insert them unescaped, so they must not contain double quotes, backslashes or line
// breaks.
const char* const kTopHint = "先頭ﾍﾟｰｼﾞに移動します。";
const char* const kPrevHint = "前ﾍﾟｰｼﾞに移動します。";
const char* const kNextHint = "次ﾍﾟｰｼﾞに移動します。";
const char* const kLoadHint = "ﾃﾞｰﾀ保存で表示されていたﾃｷｽﾄﾃﾞｰﾀを貼り付けて読込が出来ます。";
const char* const kSaveHint = "現在の状態をﾃｷｽﾄﾃﾞｰﾀで表示します。2000文字以内の場合はｱﾄﾞﾚｽとしても使用可能です。";

// Neither argument is escaped: text has to be fit for a script string in double quotes, and name
// must be the one the button calls in its onMouseOver.
std::string HintFunction(const std::string& name, const std::string& text) {
    return "function " + name + "() {\n status = \"" + text + "\";\n}\n";
}

// Only the lines around the title get their slashes here. The title has to bring its own "//", or
// it would be run as script code.
std::string Comment(const std::string& title) { return "//\n" + title + "\n//\n"; }

// Button refers to HideHint in each onMouseOut, so a page with buttons needs this function once.
std::string HideHintFunction() { return Comment("// Hint表示を消す JavaScript") + "function HideHint() {\n status = \"\";\n}\n"; }

// A new window on a page of the export folder, centred for the given size.
std::string OpenWindow(const std::string& folder, const std::string& page, int h) {
    // Half the window's size is taken from the middle of the screen: 300 for the fixed width of
    // 600, and 235 for a height of 470. The folder is escaped for a script string, while page is
    // inserted as it is and must be a plain file name.
    return " left = screen.width / 2 - 300;\n top = screen.height / 2 - " + std::to_string(h / 2) +
           ";\n window.open(\"./" + ScriptText(folder) + "/" + page + "\", \"_blank\", \"width=600,height=" + std::to_string(h) +
           ",left=\" + left + \",top=\" + top);\n";
}

// Puts together the script of the applet page. LoadData is always included because the body calls
// it on loading; the other functions follow the same options as the buttons in ButtonForm, so that
// a button finds the function it calls.
std::string AppletScripts(const THtmlPageInput& in, const std::string& folder) {
    const THtmlExportSettings& s = *in.Settings;
    // The same condition as in ButtonForm: with a single page there is nothing to turn, whatever
    // the option says.
    const bool pageButtons = s.PageButtons && in.PageCount > 1;
    std::string js;
    js += "var SaveStr = \"\";\nvar SaveMsgStr = \"\";\nvar LoadMsgStr = \"\";\nvar DataStep = 0;\nvar DataTimer;\n";
    js += Comment("// 起動時のデータ読込用 JavaScript");
    // LoadData calls itself every 200 ms until the applet reports that it is active. The first
    // call always waits, and after 300 waits, about 60 seconds, it gives up with a message. Once
    // active, an applet that is too old causes a warning but loading goes on: an address of up to
    // 2000 characters is handed to the applet, for a longer one the loaddata.html window opens.
    // DataStep returns to 0 at the end, so that a later call would start afresh.
    js += "function LoadData() {\n"
          " DataStep++;\n"
          " if (DataStep == 1) {\n"
          "  DataTimer = setTimeout(\"LoadData()\",200);\n"
          "  return;\n"
          " }\n"
          " if (DataStep <= 300) {\n"
          "  if (!document.applets[0] || document.applets[0].vevarizi_active == 0) {\n"
          "   DataTimer = setTimeout(\"LoadData()\",200);\n"
          "   return;\n"
          "  }\n"
          "  DataStep = 0;\n"
          "  clearTimeout(DataTimer);\n"
          "  if (!document.applets[0].VersionNum || document.applets[0].VersionNum < 80104) {\n"
          "   alert(\"*** JavaApplet 警告 ***  \" + \"JavaApplet (vevarizi.jar) が見つからないか\" + "
          "\"ﾍﾟｰｼﾞ作成時の Version よりも古いため \" + \"一部の機能が動作しません。\");\n"
          "  }\n"
          "  if (location.href.length <= 2000) {\n"
          "   document.applets[0].loaddata(location.href);\n"
          "  } else {\n" +
          OpenWindow(folder, "loaddata.html", 470) +
          "  }\n"
          "  return;\n"
          " }\n"
          " alert(\"*** JavaApplet エラー ***  LoadDataの呼び出しに失敗しました。\");\n"
          " DataStep = 0;\n"
          " clearTimeout(DataTimer);\n"
          "}\n";
    // True when at least one button will be on the page. A new kind of button has to be added here
    // as well, or HideHint would be missing on a page that has only that button.
    if (s.AddLink || s.LoadSaveButtons || s.BoardButton || pageButtons) {
        js += Comment("// Hint表示用 JavaScript");
        if (pageButtons)
            js += HintFunction("TopPageShowHint", kTopHint) + HintFunction("PrePageShowHint", kPrevHint) +
                  HintFunction("NextPageShowHint", kNextHint);
        if (s.BoardButton)
            js += HintFunction("QVModeShowHint", "白板ﾓｰﾄﾞの表示切り替えを行います。白板の描画は保存対象にはなりません。");
        if (s.LoadSaveButtons) js += HintFunction("LoadDataShowHint", kLoadHint) + HintFunction("SaveDataShowHint", kSaveHint);
        if (s.AddLink)
            js += HintFunction("NewAddressShowHint",
                               "現在のﾃﾞｰﾀを含んだ新しいアドレスに更新します。新しいアドレスをお気に入りに追加で保存が出来ます。 ");
        js += HideHintFunction();
    }
    // This piece is pasted into two functions and reads the left and top variables they declare.
    // The 290 used there is half of the height of 580 given here.
    const std::string saveWindow = " window.open(\"./" + ScriptText(folder) +
                                   "/savedata.html\", \"_blank\", \"width=600,height=580,left=\" + left + \",top=\" + top);\n";
    if (s.LoadSaveButtons) {
        js += Comment("// データ読込用 JavaScript");
        // Clears the message text first, then opens the load window. left and top are not declared
        // here, so they become globals of the page.
        js += "function LoadDataBtn() {\n LoadMsgStr = \"\";\n" + OpenWindow(folder, "loaddata.html", 470) + "}\n";
        js += Comment("// データ保存用 JavaScript");
        // The applet returns its state as an address; an answer without "?" counts as a failed
        // save. SaveStr is a global of the page and not a local variable, so it outlives the
        // function.
        js += "function SaveDataBtn() {\n"
              " var left, top;\n"
              " SaveStr = document.applets[0].savedata();\n"
              " var cp = SaveStr.indexOf(\"?\");\n"
              " if (cp < 0) {\n"
              "  alert(\"*** JavaApplet エラー ***  保存に失敗しました。\");\n"
              " } else {\n"
              "  left = screen.width / 2 - 300;\n"
              "  top = screen.height / 2 - 290;\n"
              " }\n"
              " SaveMsgStr = \"\";\n" +
              saveWindow + "}\n";
    }
    if (s.AddLink) {
        js += Comment("// 新しいｱﾄﾞﾚｽに更新用 JavaScript");
        // Puts the applet's state into the page's own address. The answer is split at the "?": for
        // "p.html?abc" cp is 6 and SaveStr2 is "abc". Setting location.search loads the page
        // again, and LoadData then gives the new address to the applet. Above 2000 characters, the
        // limit LoadData also uses, the save window opens instead and the address stays.
        js += "function NewAddressBtn() {\n"
              " var left, top;\n"
              " SaveStr = document.applets[0].savedata();\n"
              " var cp = SaveStr.indexOf(\"?\");\n"
              " if (cp < 0) {\n"
              "  alert(\"*** JavaApplet エラー ***\\r\\r保存に失敗しました。\");\n"
              "  return;\n"
              " }\n"
              " if (SaveStr.length > 2000) {\n"
              "  left = screen.width / 2 - 300;\n"
              "  top = screen.height / 2 - 290;\n" +
              saveWindow +
              "  return;\n"
              " }\n"
              " var SaveStr1 = SaveStr.substring(0, cp);\n"
              " var SaveStr2 = SaveStr.substring(cp + 1);\n";
        // Declining returns before the address is changed. The line breaks are escaped twice so
        // that they reach the page as "\n" inside the script string.
        if (s.AddLinkConfirm)
            js += " if (!confirm(\"ﾃﾞｰﾀを含んだ新しいｱﾄﾞﾚｽを作成しました。ｱﾄﾞﾚｽを更新してよろしいですか？\\n\\n"
                  "更新後に、お気に入りに追加で、ﾃﾞｰﾀを含んだｱﾄﾞﾚｽとして使用出来ます。 \")) return;\n";
        js += " location.search = SaveStr2;\n}\n";
    }
    return js;
}

// Script of the still-image page. PageNo starts at the exported page, the same one ImageElement
// shows first, so the counter and the picture agree from the start.
std::string StaticScript(const THtmlPageInput& in, const std::string& folder) {
    std::string js = "var PageNo = " + std::to_string(in.PageIndex) + ";\nvar PageCount =" +
                     std::to_string(in.PageCount) + ";\n";
    js += Comment("// ページ変更 JavaScript");
    // Modes 0, 1 and 2 belong to the buttons and stop at the ends, while mode 3 is the click on
    // the picture and wraps round. With three pages, mode 2 on the last one (PageNo 2) stays there
    // and mode 3 goes back to 0. The pictures are named by their 0-based number, and JpgImage must
    // be the name ImageElement gives the picture.
    js += "function PageChange(Mode) {\n"
          " if (Mode == 0) PageNo = 0;\n"
          " if (Mode == 1 && PageNo > 0) PageNo--;\n"
          " if (Mode == 2 && PageNo < PageCount-1) PageNo++;\n"
          " if (Mode == 3) {\n"
          "  PageNo++;\n"
          "  if (PageNo >= PageCount) PageNo = 0;\n"
          " }\n"
          " document.JpgImage.src = \"" +
          ScriptText(folder) + "/\" + PageNo + \".jpg\";\n}\n";
    js += Comment("// Hint表示 JavaScript");
    js += HintFunction("TopPageShowHint", kTopHint) + HintFunction("PrePageShowHint", kPrevHint) +
          HintFunction("NextPageShowHint", kNextHint) + "function HideHint() {\n status = \"\";\n}\n";
    return js;
}

// Decides both whether WriteStaticPage includes the script and whether ImageElement makes the
// picture clickable. ButtonForm tests the same condition on its own, so a change here has to be
// made there too.
bool HasPageScript(const THtmlPageInput& in) { return in.Settings->PageButtons && in.PageCount > 1; }

// Kind 2 is a percentage, so "80" becomes "80%"; the other kinds write the number without a unit.
// The lines fit the applet and the img element alike.
std::string SizeLines(const THtmlExportSettings& s) {
    std::string w = HtmlTrim(s.WidthText), h = HtmlTrim(s.HeightText);
    if (s.WidthKind == 2) w += "%";
    if (s.HeightKind == 2) h += "%";
    return " width = \"" + EscapeHtml(w) + "\"\n height = \"" + EscapeHtml(h) + "\"\n";
}

// Nothing is escaped here: the callers pass finished markup, such as "&lt;&lt;" in a caption, and
// handlers without double quotes.
std::string Button(const std::string& value, const std::string& title, const std::string& onClick,
                   const std::string& onOver) {
    return "<input type=\"button\" value=\"" + value + "\" title=\"" + title + "\" onClick=\"" + onClick +
           "\" onMouseOver=\"" + onOver + "\" onMouseOut=\"HideHint();\" >\n";
}

// Builds the buttons for point 4. The page buttons look the same on both kinds of page, but call
// the applet's own methods on one and PageChange on the other. Board, data and address buttons
// need the applet and are left out of the still page.
std::string ButtonForm(const THtmlPageInput& in, bool applet) {
    const THtmlExportSettings& s = *in.Settings;
    std::string b;
    if (s.PageButtons && in.PageCount > 1) {
        b += Button("&lt;&lt;先頭ﾍﾟｰｼﾞ", kTopHint, applet ? "document.applets[0].home();" : "PageChange(0);", "TopPageShowHint();");
        b += Button("＜前ﾍﾟｰｼﾞ", kPrevHint, applet ? "document.applets[0].prv();" : "PageChange(1);", "PrePageShowHint();");
        b += Button("＞次ﾍﾟｰｼﾞ", kNextHint, applet ? "document.applets[0].next();" : "PageChange(2);", "NextPageShowHint();");
    }
    if (applet) {
        if (s.BoardButton)
            b += Button("白板", "白板ﾓｰﾄﾞの切り替えを行います。白板の描画は保存対象にはなりません。",
                        "document.applets[0].qvdisp();", "QVModeShowHint();");
        if (s.LoadSaveButtons) {
            b += Button("ﾃﾞｰﾀ読込", kLoadHint, "LoadDataBtn();", "LoadDataShowHint();");
            b += Button("ﾃﾞｰﾀ保存", kSaveHint, "SaveDataBtn();", "SaveDataShowHint();");
        }
        // The hint functions and handlers named here are written by AppletScripts under the same
        // option.
        if (s.AddLink)
            b += Button("新しいｱﾄﾞﾚｽに更新",
                        "現在のﾃﾞｰﾀを含んだ新しいアドレスに更新します。新しいアドレスをお気に入りに追加で保存が出来ます。",
                        "NewAddressBtn();", "NewAddressShowHint();");
        // An applet page without buttons gets no form at all.
        if (b.empty()) return {};
    }
    return "<form name=\"PageButton\">\n<div align=\"center\">" + b + "</div>\n</form>\n";
}

// Both the codebase and the archive are relative, so vevarizi.jar has to lie in the same folder as
// the page.
std::string AppletElement(const THtmlPageInput& in, const std::string& folder) {
    const THtmlExportSettings& s = *in.Settings;
    std::string e = "<applet\n codebase = \"./\"\n code = \"vevarizi.Applet1.class\"\n archive = \"vevarizi.jar\"\n";
    const std::string name = ValidateObjName(s.AppletName, false);
    if (!HtmlTrim(name).empty()) e += " name = \"" + EscapeHtml(name) + "\"\n";
    e += SizeLines(s);
    e += " alt = \"Javaｱﾌﾟﾚｯﾄ\">\n";
    // Tells the applet which export folder belongs to this page.
    e += "<param name=\"FolderName\" value=\"" + EscapeHtml(folder) + "\">\n";
    for (size_t k = 0; k < s.Params.size(); ++k) {
        // Quotes go first and the test for blank comes after, so a value that was only quotes or
        // blanks writes no param.
        const std::string v = RemoveQuotes(s.Params[k].second);
        if (HtmlTrim(v).empty()) continue;
        e += "<param name=\"" + EscapeHtml(s.Params[k].first) + "\" value=\"" + EscapeHtml(v) + "\">\n";
    }
    // Text inside the applet element is shown only by a browser that does not run the applet.
    e += " Appletが正しく起動しない場合は、以下を確認下さい。\n"
         "・ﾌﾞﾗｳｻﾞがJavaAppletが動作する設定になっていること。\n"
         "・最新のJavaのインストールを試して下さい。\n"
         "・漢字や特殊文字を含まないﾌｧｲﾙ名で試して下さい。\n"
         "</applet>\n";
    return e;
}

// The name JpgImage is how PageChange finds the picture, and the first source follows the same
// "folder/number.jpg" pattern the script uses for later ones.
std::string ImageElement(const THtmlPageInput& in, const std::string& folder) {
    std::string e = "<img src=\"" + MarkupText(folder) + "/" + std::to_string(in.PageIndex) + ".jpg\" name =\"JpgImage\" \n";
    e += SizeLines(*in.Settings);
    // The click turns the page only where the page has the script that does it.
    e += HasPageScript(in) ? " alt = \"静止画イメージ\"  onClick=\"PageChange(3);\">\n" : " alt = \"静止画イメージ\">\n";
    return e;
}

} // namespace

// Escapes both kinds of quotes, so the result fits between tags and into an attribute quoted
// either way. Each character is looked at once, so the "&" of an inserted entity is not escaped
// again.
std::string MarkupText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ScriptText(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Line and paragraph separators end a string in older scripts.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // Both separators are three bytes in UTF-8, E2 80 A8 and E2 80 A9. They are replaced
            // as a whole, and the loop skips the two bytes already used.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c >= 0x80 || std::isalnum(c) || c == ' ' || c == '_' || c == '.' || c == ',' || c == '-' ||
                   c == ':' || c == '/') {
            out += char(c);
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Moves the points behind the insertion along, which lets the callers fill them in any order. With
// points at 100 and 130, ten bytes inserted at the first move the second to 140. The point itself
// stays, so a second fragment for the same point would land before the first.
void THtmlSkeleton::Insert(int k, const std::string& fragment) {
    const size_t at = Points[size_t(k)];
    Text.insert(at, fragment);
    for (size_t& p : Points)
        if (p > at) p += fragment.size();
}

// "page.html" gives "page_", without any directory. CollectHtmlExports builds the folder name by
// the same rule when it looks for exports.
std::string HtmlFolderName(const std::string& htmlFileName) {
    return std::filesystem::path(htmlFileName).stem().string() + "_";
}

// Lays out the applet page with empty points 2 to 6: heading, applet, buttons, comment and links.
// WriteStaticPage gives the numbers the same meaning, so BuildHtmlPage can fill either page.
THtmlSkeleton WriteAppletPage(const THtmlPageInput& in) {
    THtmlSkeleton k;
    Head(k);
    k.Text += "<script language=\"JavaScript\">\n<!--\n";
    k.Text += AppletScripts(in, HtmlFolderName(in.HtmlFileName));
    // Closes the script begun above and its surrounding HTML comment, which hides the code from
    // browsers without scripting. The body then starts LoadData.
    Lines(k, {"//-->", "</script>", "</head>", "<body onLoad=LoadData()>"});
    k.Text += "<h2 align=\"center\">";
    k.Mark(2);
    k.Text += "</h2>\n<p align=\"center\">";
    k.Mark(3);
    k.Text += "</p>\n\n";
    k.Mark(4);
    // The line feeds between the points keep their positions apart, as Insert needs to tell them
    // from one another.
    k.Text += '\n';
    k.Mark(5);
    k.Text += '\n';
    k.Mark(6);
    k.Text += '\n';
    Lines(k, {"</body>", "</html>"});
    return k;
}

THtmlSkeleton WriteStaticPage(const THtmlPageInput& in) {
    THtmlSkeleton k;
    Head(k);
    // Without page buttons, or with only one page, the script is left out, and ImageElement then
    // writes no click handler either.
    if (HasPageScript(in)) {
        k.Text += "<SCRIPT LANGUAGE=\"JavaScript\">\n<!--\n";
        k.Text += StaticScript(in, HtmlFolderName(in.HtmlFileName));
        Lines(k, {"//-->", "</SCRIPT>"});
    }
    Lines(k, {"</head>", "<body>"});
    k.Text += "<h2 align=\"center\">";
    k.Mark(2);
    k.Text += "</h2>\n<p align=\"center\">";
    k.Mark(3);
    k.Text += "</p>\n<p align=\"center\">";
    k.Mark(4);
    k.Text += "</p>\n";
    k.Mark(5);
    k.Text += "<p align=\"center\">";
    k.Mark(6);
    k.Text += "</p>\n\n";
    Lines(k, {"</body>", "</html>"});
    return k;
}

// Fills the skeleton from the settings. Points without content stay empty, which leaves their
// surrounding tags on the page. The text returned has bare line feeds; WritePageBody converts
// them.
std::string BuildHtmlPage(const THtmlPageInput& in, bool applet) {
    const THtmlExportSettings& s = *in.Settings;
    const std::string folder = HtmlFolderName(in.HtmlFileName);
    THtmlSkeleton k = applet ? WriteAppletPage(in) : WriteStaticPage(in);
    k.Insert(0, "<meta name=\"description\" content=\"" + EscapeHtml(s.PageComment) + "\">");
    k.Insert(1, "<title>" + EscapeHtml(s.PageTitle) + "</title>");
    if (s.PageTitleShown && !HtmlTrim(s.PageTitle).empty()) k.Insert(2, EscapeHtml(HtmlTrim(s.PageTitle)));
    k.Insert(3, "\n" + (applet ? AppletElement(in, folder) : ImageElement(in, folder)));
    k.Insert(4, ButtonForm(in, applet));
    if (s.PageTitleShown)
        k.Insert(5, "<table border=\"0\" width=\"100%\"><tr><td width=\"10%\"></td>\n<td width=\"80%\">\n<p align=\"center\">" +
                        EscapeHtml(HtmlTrim(s.PageComment)) + "</p>\n</td><td width=\"10%\"></td></tr></table>");
    if (s.LinkToIndex || s.LinkToPartFile) {
        std::string links = "<p align=\"center\">";
        if (s.LinkToIndex) links += "&nbsp;<a href=\"index.html\" title=\"目次のﾍﾟｰｼﾞへ戻ります。\">目次へ戻る</a>&nbsp;\n";
        // The part file lies inside the export folder under the page's own name: for "page.html"
        // the link goes to "page_/page.jpeg".
        if (s.LinkToPartFile)
            links += "&nbsp;<a href=\"" + MarkupText(folder + "/" + std::filesystem::path(in.HtmlFileName).stem().string()) +
                     ".jpeg\" title=\"JPEG部品ﾌｧｲﾙへのﾘﾝｸです。右ｸﾘｯｸ等で対象をﾌｧｲﾙに保存して使用して下さい。 \">部品ファイル</a>&nbsp;\n";
        links += "</p>";
        k.Insert(6, links);
    }
    return k.Text;
}

// Puts a CR before each line feed without looking at what precedes it. Text that already has CR LF
// would get a second CR, so it is meant to be applied once, as the last step before writing.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The index files, the filled templates and the pages are all written through here, so they share
// one way of replacing a file.
bool WriteBytesFile(const std::string& path, const std::string& bytes) { return WriteBytesReplacing(path, bytes); }

// Returns 0 for success and 1 for a failed write, the reverse of the bool functions around it. The
// error box has already been shown by then, so the caller need not report it again.
int WritePageBody(const THtmlPageInput& in, bool applet, const std::string& path) {
    const std::string bytes = WithCrLf(BuildHtmlPage(in, applet));
    if (!WriteBytesFile(path, bytes)) {
        ShowErrorBox(path + "の書き込みエラーが発生しました。");
        return 1;
    }
    return 0;
}
