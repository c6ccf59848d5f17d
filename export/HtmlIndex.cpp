// Index pages of a folder of HTML exports and the templates of an applet export.
#include "export/HtmlIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "export/HtmlPage.h"
#include "export/HtmlSettings.h"
#include "model/Convert.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/StreamText.h"

namespace fs = std::filesystem;

namespace {

// Writes one code point as one to four UTF-8 bytes; 0x3042, for example, takes the third branch
// and gives E3 81 82. It checks nothing itself: HtmlToText keeps zero, surrogates and values above
// 0x10FFFF away from it.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Leaves out as it was when the file cannot be opened. An empty file is a success with an empty
// result, so callers have to test the return value and not the text.
bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A page's bytes as UTF-8: code page 932 only when it declares Shift-JIS and not UTF-8 before.
std::string DecodePage(const std::string& bytes) {
    const size_t sj = HtmlLower(bytes).find("charset=shift_jis");
    // A page that names no Shift-JIS charset is taken to be UTF-8 already and passes through
    // unchanged.
    if (sj == std::string::npos) return bytes;
    const size_t u8 = HtmlLower(bytes).find("charset=utf-8");
    if (u8 != std::string::npos && u8 < sj) return bytes;
    return Cp932ToUtf8(bytes);
}

// An href to a file of this folder: characters that would end or redirect the address are
// percent-encoded, the rest kept.
std::string HrefPath(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // Bytes from 0x80 up are kept so that the UTF-8 sequences of Japanese names stay whole.
        // Quotes, "<" and "&" fall into the other branch, which is why Row can put the result into
        // an attribute without EscapeHtml.
        if (std::isalnum(c) || c >= 0x80 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            // High half first, then the low half: a blank (0x20) becomes "%20" and "#" (0x23)
            // becomes "%23".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An index skeleton: points 0 to 5.
THtmlSkeleton IndexSkeleton() {
    THtmlSkeleton k;
    k.Text = "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    k.Mark(0);
    // The line feed keeps points 0 and 1 at different positions. Insert moves only points beyond
    // the insertion position, so with both at one place the title would end up before the
    // description tag.
    k.Text += '\n';
    k.Mark(1);
    k.Text += "\n</head>\n<body>\n<h2>";
    k.Mark(2);
    k.Text += "</h2>\n<p>";
    k.Mark(3);
    k.Text += "</p>\n<p>";
    k.Mark(4);
    // IsOwnIndexFile looks for exactly this table tag to recognise an index page. Change both
    // together, or index pages written from here on are treated as the user's own and no longer
    // replaced.
    k.Text += "</p>\n<table border=\"0\" width=\"100%\" cellspacing=\"5\">\n";
    k.Mark(5);
    k.Text += "</table>\n\n</body></html>";
    return k;
}

// Builds one table row: the thumbnail and title as a link to the page, then links to the previews
// if there are any, then the description. number is the 1-based position in the current order, so
// the same export can have different numbers on the two pages.
std::string Row(const THtmlIndexEntry& e, int number, bool byDate, const std::string& folder, bool descriptions) {
    // Only the last extension goes: "a.b.html" gives "a.b", whose export folder is "a.b_".
    const std::string stem = fs::path(e.FileName).stem().string();
    // The title comes from a page of the folder, which need not be ours: shown as text.
    const std::string title = EscapeHtml(HtmlToText(e.Title));
    std::string r = "<tr><td><a href=\"" + HrefPath(e.FileName) + "\">\n";
    r += "<img border=\"1\" src=\"" + HrefPath(stem) + "_/00.jpg\" align=\"left\" hspace=\"10\" vspace=\"4\" alt=\"" +
         EscapeHtml(stem) + ".jpg\">\n";
    if (byDate)
        r += " (" + std::to_string(number) + ") " + title + " [ " + e.DateText + " ]\n";
    else
        r += " (" + std::to_string(number) + ")  " + title + " [ " + e.DateText + " ]\n";
    r += "</a>";
    std::error_code ec;
    // image100.jpg stands for the whole set of previews: the other five links are written on the
    // strength of this one file, without looking for theirs.
    if (fs::exists(fs::path(folder) / (stem + "_") / "image100.jpg", ec)) {
        const std::string base = "&nbsp;<a href=\"" + HrefPath(stem);
        r += base + "_/image100.jpg\" target=\"_blank\">画像</a>";
        r += base + "_/image40.jpg\" target=\"_blank\">40%</a>";
        r += base + "_/image20.jpg\" target=\"_blank\">20%</a>";
        r += base + "_/image0.html\" target=\"_blank\">表示0</a>";
        r += base + "_/image1.html\" target=\"_blank\">1</a>";
        r += base + "_/applet.html\" target=\"_blank\">2</a>";
    }
    // The description is already plain text from ReadQuotedValue, so it needs escaping only,
    // unlike the title. The clearing break ends the row below the left-floating thumbnail.
    if (descriptions) r += "<br>" + EscapeHtml(e.Description) + "<br clear=\"left\">";
    r += "</td></tr>";
    return r;
}

// Fills the skeleton for one of the two orders. The rows arrive sorted; byDate only selects the
// wording, the link target and the line feeds between rows.
std::string IndexPage(const THtmlIndexOptions& o, const std::vector<const THtmlIndexEntry*>& rows, bool byDate,
                      const std::string& folder) {
    THtmlSkeleton k = IndexSkeleton();
    k.Insert(0, "<meta name=\"description\" content=\"" + EscapeHtml(o.Text) + "\">");
    k.Insert(1, "<title>" + EscapeHtml(o.Title) + (byDate ? " (日時順)</title>" : " (名前順)</title>"));
    if (o.TitleShown && !HtmlTrim(o.Title).empty()) k.Insert(2, EscapeHtml(HtmlTrim(o.Title)));
    if (o.TitleShown && !HtmlTrim(o.Text).empty()) k.Insert(3, EscapeHtml(HtmlTrim(o.Text)));
    if (o.KindLink) {
        // The link must lead to the file holding the other order. With Choice 0 the date page is
        // index.html, so it links to index2.html; with Choice 1 the date page is index2.html and
        // links to index.html.
        const char* other = (o.Choice == 0) == byDate ? "index2.html" : "index.html";
        k.Insert(4, byDate ? std::string("[更新日時順] <a href = \"") + other + "\">[名前順へ]</a> "
                           : std::string("[名前順] <a href = \"") + other + "\">[更新日時順へ]</a>");
    }
    std::string table;
    for (size_t i = 0; i < rows.size(); ++i) {
        table += Row(*rows[i], int(i + 1), byDate, folder, o.Descriptions);
        if (byDate) table += '\n';
    }
    k.Insert(5, table);
    // Line ends are converted last because the points count positions in the text with bare line
    // feeds; an added CR before a point would shift it.
    return WithCrLf(k.Text);
}

// Replaces the placeholders of a template in one pass from the start (a value is never read
// again for placeholders): inside a script block as script string text, elsewhere as markup text.
std::string FillTemplate(const std::string& text, const std::pair<const char*, std::string> (&values)[6]) {
    // Positions found in this lower-case copy are used on text itself, so HtmlLower has to keep
    // the length unchanged.
    const std::string lower = HtmlLower(text);
    std::string out;
    size_t at = 0;
    // Carried over from one placeholder to the next, because a script block can span several of
    // them.
    bool inScript = false;
    while (at < text.size()) {
        size_t next = std::string::npos;
        const std::pair<const char*, std::string>* found = nullptr;
        for (const auto& v : values) {
            const size_t p = text.find(v.first, at);
            // Keeps the placeholder that starts earliest from the current position, whatever its
            // place in the table.
            if (p < next) next = p, found = &v;
        }
        const size_t stop = next == std::string::npos ? text.size() : next;
        // Whether the placeholder stands inside <script> ... </script>.
        for (size_t p = at; p < stop;) {
            const size_t open = lower.find("<script", p), close = lower.find("</script", p);
            const size_t first = std::min(open, close);
            // A tag at or after the placeholder does not count yet; it is met in a later round,
            // which starts behind the placeholder.
            if (first >= stop) break;
            inScript = first == open;
            p = first + 1;
        }
        out.append(text, at, stop - at);
        if (!found) break;
        out += inScript ? ScriptText(found->second) : MarkupText(found->second);
        // Continues behind the placeholder in the template and not in the output, so an object
        // named "**FileName**" is written as that text and not filled in again.
        at = next + std::string(found->first).size();
    }
    return out;
}

} // namespace

// The fields run from year to second with leading zeros, so comparing two of these texts also
// compares the times. WriteHtmlIndex sorts by them; the weekday does no harm there, since equal
// dates have equal weekdays.
std::string IndexDateText(std::time_t t) {
    static const char* const days[7] = {"日", "月", "火", "水", "木", "金", "土"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d(%s) %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  days[tm.tm_wday % 7], tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Works in one pass and never reads its own output again, so "&amp;lt;" becomes the text "&lt;"
// and not "<". The result is plain text and has to be escaped again before it goes into a page.
std::string HtmlToText(const std::string& text) {
    std::string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '<') {
            const size_t e = text.find('>', i);
            // A tag that is never closed swallows the rest of the text.
            i = e == std::string::npos ? n : e + 1;
            continue;
        }
        if (c == '&') {
            const std::string w = text.substr(i, 8);
            if (w.find("&lt;") != std::string::npos) {
                out += '<';
                i += 4;
            } else if (w.find("&gt;") != std::string::npos) {
                out += '>';
                i += 4;
            } else if (w.find("&quot;") != std::string::npos) {
                out += '"';
                i += 6;
            } else if (w.find("&nbsp;") != std::string::npos) {
                out += ' ';
                i += 6;
            } else if (w.find("&amp;") != std::string::npos) {
                out += '&';
                i += 5;
            } else if (i + 1 < n && text[i + 1] == '#') {
                size_t j = i + 2;
                uint32_t v = 0;
                bool big = false;
                while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
                    v = v * 10 + uint32_t(text[j] - '0');
                    // Once past the last code point the value is pinned to 0x110000, so further
                    // digits cannot overflow 32 bits and wrap round to a valid character; big
                    // remembers that it happened.
                    if (v > 0x10FFFF) big = true, v = 0x110000;
                    ++j;
                }
                const size_t semi = text.find(';', i);
                // The reference reaches to the next semicolon, or to the end of the text without
                // one. A hexadecimal form such as "&#x41;" has no decimal digit after the "#", so
                // v stays 0 and the reference is skipped without output.
                i = semi == std::string::npos ? n : semi + 1;
                // A reference to no character (or none at all) gives nothing.
                if (!big && v != 0 && !(v >= 0xD800 && v <= 0xDFFF)) AppendUtf8(out, v);
            } else {
                // An ampersand that starts no known form stays as it is, as in "A & B".
                out += '&';
                ++i;
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The end is searched in the raw text and entities are decoded afterwards, so a "&quot;" inside
// the value does not end it. Without a quote from pos on the result is empty.
std::string ReadQuotedValue(const std::string& text, size_t pos) {
    std::string value;
    int quotes = 0;
    for (; pos + 1 < text.size(); ++pos) {
        if (text[pos] == '"') {
            if (++quotes == 2) break;
            continue;
        }
        if (quotes == 1) value += text[pos];
    }
    return HtmlToText(value);
}

// Adding 1 leaves 0 free for "absent", so the result can be tested directly. A caller has to
// subtract 1 before using it as an index. The search is case-sensitive.
size_t FindHtmlText(const std::string& text, const std::string& literal) {
    const size_t p = text.find(literal);
    return p == std::string::npos ? 0 : p + 1;
}

// Tries the whole text at once and goes character by character only when that fails, so a single
// unsupported character costs just itself a reference.
std::string Cp932WithReferences(const std::string& utf8) {
    std::string out;
    if (Utf8ToCp932(utf8, out)) return out;
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The length comes from the top bits of the lead byte: 110 is two bytes, 1110 three, 11110
        // four. A stray continuation byte counts as one, so the loop moves on even through
        // malformed text.
        size_t len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is shortened to the bytes that are there.
        if (i + len > utf8.size()) len = utf8.size() - i;
        const std::string one = utf8.substr(i, len);
        std::string enc;
        if (Utf8ToCp932(one, enc)) {
            out += enc;
        } else {
            // The mask strips the length bits from the lead byte, and the loop adds six bits for
            // each further byte. For C3 A9 the mask is 0x1F: 3, then 3 * 64 + 0x29 = 233, written
            // as "&#233;".
            uint32_t v = len == 1 ? c : c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(one[k]) & 0x3F);
            out += "&#" + std::to_string(v) + ";";
        }
        i += len;
    }
    return out;
}

std::vector<THtmlIndexEntry> CollectHtmlExports(const std::string& folder) {
    std::vector<THtmlIndexEntry> list;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (HtmlLower(p.extension().string()) != ".html") continue;
        const std::string lower = HtmlLower(name);
        // The index pages are results of this listing and must not appear as rows in themselves.
        if (lower == "index.html" || lower == "index2.html") continue;
        if (!fs::is_regular_file(fs::path(folder) / (p.stem().string() + "_") / "00.jpg", ec)) continue;
        THtmlIndexEntry e;
        e.FileName = name;
        struct stat st {};
        // When the time cannot be read the entry gets time 0, which sorts it among the oldest.
        e.DateText = IndexDateText(::stat(p.c_str(), &st) == 0 ? st.st_mtime : 0);
        std::string bytes;
        if (!ReadWhole(p.string(), bytes)) {
            ShowErrorBox(p.string() + "の読込みエラーが発生しました。");
            // An unreadable page is reported but keeps its row, with a blank title and no
            // description, so one bad file does not stop the index.
            e.Title = " ";
            list.push_back(e);
            continue;
        }
        const std::string text = DecodePage(bytes);
        const size_t a = text.find("<title>");
        const size_t b = text.find("</title>");
        // 7 is the length of "<title>". The comparison also rejects a closing tag that stands
        // before the opening one, where the length would wrap below zero. The title stays raw
        // markup here; Row and the text list convert it.
        e.Title = a != std::string::npos && b != std::string::npos && b >= a + 7 ? text.substr(a + 7, b - a - 7) : " ";
        size_t d = FindHtmlText(text, "<meta name=\"description\"");
        size_t len = 24;
        if (!d) d = FindHtmlText(text, "<meta name=description"), len = 22;
        // d is 1-based: minus 1 gives the start of the tag, len goes past the name attribute and
        // the last 1 past the blank after it. The first quote met from there must be the one
        // opening the content value.
        if (d) e.Description = ReadQuotedValue(text, d - 1 + len + 1);
        list.push_back(e);
    }
    return list;
}

// Collects the exports once, sorts them both ways and writes index.txt first, then the two pages
// unless Choice is 2. Files that are kept because they are the user's own do not make the result
// false; failed writes do.
bool WriteHtmlIndex(const THtmlIndexOptions& o, const std::string& folder) {
    const fs::path dir(folder);
    const std::string first = (dir / "index.html").string(), second = (dir / "index2.html").string();
    if (o.Choice != 2) {
        // The pages are made beside their names: the folder must take new files.
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            ShowErrorBox(first + "の書き込みエラーが発生しました。");
            return false;
        }
    }
    // Index files of the user's own (not made by an export) are never replaced.
    std::vector<std::string> kept;
    // Asked once before each write. It also records the refused paths, which keptNote shows
    // together in one box.
    auto mayWrite = [&](const std::string& path) {
        if (IsOwnIndexFile(path)) return true;
        kept.push_back(path);
        return false;
    };
    // Showing the box from the destructor covers the returns below, the early one for Choice 2
    // included. keptNote has to be declared after kept, so that the list still exists when the
    // destructor reads it.
    struct KeptNote {
        std::vector<std::string>& kept;
        ~KeptNote() {
            if (kept.empty()) return;
            std::string text = "次のﾌｧｲﾙは目次として作成されたものではないため、上書きしませんでした。\r";
            for (const std::string& k : kept) text += "\r" + k;
            ShowInfoBox(text);
        }
    } keptNote{kept};
    // The sorted lists hold pointers into this vector, so it must not grow or be reordered from
    // here on.
    std::vector<THtmlIndexEntry> entries = CollectHtmlExports(folder);
    std::vector<std::pair<std::string, const THtmlIndexEntry*>> byDate, byName;
    for (const auto& e : entries) {
        // The keys are in lower case, so case does not affect the order. Titles decide between
        // exports of the same second in the date list, and dates between equal titles in the name
        // list.
        byDate.push_back({HtmlLower(e.DateText + "*" + e.Title), &e});
        byName.push_back({HtmlLower(" " + e.Title + " [ " + e.DateText + " ]"), &e});
    }
    auto lessKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(byDate.begin(), byDate.end(), lessKey);
    std::stable_sort(byName.begin(), byName.end(), lessKey);
    std::vector<const THtmlIndexEntry*> dateRows, nameRows;
    // Read backwards to put the newest first; the name list runs forwards.
    for (auto it = byDate.rbegin(); it != byDate.rend(); ++it) dateRows.push_back(it->second);
    for (auto& k : byName) nameRows.push_back(k.second);

    std::string txt = "No,Date Time,FileName,Title,Comment\n";
    for (size_t i = 0; i < dateRows.size(); ++i) {
        const THtmlIndexEntry& e = *dateRows[i];
        // The title is still markup at this point and is turned into text; the description was
        // converted when it was collected.
        txt += std::to_string(i + 1) + "," + QuoteCsvField(e.DateText) + "," + QuoteCsvField(e.FileName) + "," +
               QuoteCsvField(HtmlToText(e.Title)) + "," + QuoteCsvField(e.Description) + "\n";
    }
    bool ok = true;
    if (mayWrite((dir / "index.txt").string())) {
        // A failure here is reported and remembered in ok, but the pages below are still
        // attempted.
        ok = WriteBytesFile((dir / "index.txt").string(), Cp932WithReferences(WithCrLf(txt)));
        if (!ok) ShowErrorBox((dir / "index.txt").string() + "の書き込みエラーが発生しました。");
    }
    if (o.Choice == 2) return ok;
    const std::string datePage = IndexPage(o, dateRows, true, folder);
    const std::string namePage = IndexPage(o, nameRows, false, folder);
    const bool dateFirst = o.Choice == 0;
    // Pairs each file name with its content: index.html gets the order chosen by Choice,
    // index2.html the other. IndexPage derives its cross links by the same rule, so both have to
    // change together.
    for (const auto& [path, page] : {std::pair{first, dateFirst ? datePage : namePage},
                                     std::pair{second, dateFirst ? namePage : datePage}}) {
        if (!mayWrite(path)) continue;
        if (!WriteBytesFile(path, page)) {
            ShowErrorBox(path + "の書き込みエラーが発生しました。");
            ok = false;
        }
    }
    return ok;
}

// Judges by content, since the name alone says nothing about who made the file. Errors count as
// "not ours", except that a missing file may be created.
bool IsOwnIndexFile(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself and not at its target, so a link fails the regular file test
    // below.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    if (st.st_size == 0) return true; // nothing to lose
    // O_NOFOLLOW makes the open fail if the name has become a link since the lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The start of the file is enough, because the title and the table tag are written before the
    // rows.
    std::string head(65536, '\0');
    const ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    // Cuts the buffer to what was read. After a failed read it is empty, matches nothing, and the
    // file is kept.
    head.resize(n > 0 ? size_t(n) : 0);
    if (HtmlLower(fs::path(path).extension().string()) == ".txt")
        return head.compare(0, 35, "No,Date Time,FileName,Title,Comment") == 0;
    // Both marks are required: the table tag from IndexSkeleton and one of the title endings from
    // IndexPage. Those strings have to stay identical in all three places.
    return head.find("<table border=\"0\" width=\"100%\" cellspacing=\"5\">") != std::string::npos &&
           (head.find(" (日時順)</title>") != std::string::npos || head.find(" (名前順)</title>") != std::string::npos);
}

// Goes by the place of the running program and not by the current directory.
std::string HtmlTemplateFolder() {
    const std::string program = RunningProgramPath();
    return (fs::path(program).parent_path() / "html_template").string();
}

// Stops at the first template that fails and leaves the ones already written, so removing them is
// up to the caller. writeInto changes only where the files go; the text filled in still names
// exportFolder.
bool ApplyHtmlTemplates(const std::string& exportFolder, const std::string& htmlFileName, TObj* root,
                        const std::string& writeInto) {
    const fs::path folder(exportFolder);
    // FillTemplate takes an array of exactly six pairs, so a new placeholder needs its parameter
    // changed too. The folder's own name is empty if exportFolder ends with a separator.
    const std::pair<const char*, std::string> values[] = {
        {"**ObjName**", root ? root->Name : ""},
        {"**FolderName**", exportFolder},
        {"**JustFolderName**", folder.filename().string()},
        {"**FileName**", htmlFileName},
        {"**ObjWidth**", std::to_string(root ? root->Width : 0)},
        {"**ObjHeight**", std::to_string(root ? root->Height : 0)},
    };
    for (const char* name : {"loaddata.html", "savedata.html", "image0.html", "image1.html", "applet.html"}) {
        const std::string src = (fs::path(HtmlTemplateFolder()) / name).string();
        std::string bytes;
        if (!ReadWhole(src, bytes)) {
            ShowErrorBox(src + "の読込みエラーが発生しました。");
            return false;
        }
        std::string text;
        // The byte order mark decides the encoding: UTF-8 or UTF-16 little endian with one, CP932
        // without. A UTF-8 template therefore has to be saved with its mark.
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text = bytes.substr(3);
        else if (bytes.compare(0, 2, "\xFF\xFE") == 0)
            text = Utf16LeToUtf8(bytes.substr(2));
        else
            text = Cp932ToUtf8(bytes);
        // Lines joined with CR LF, the last one ended too.
        std::string joined;
        size_t start = 0;
        while (start < text.size()) {
            size_t e = text.find('\n', start);
            std::string line = text.substr(start, e == std::string::npos ? std::string::npos : e - start);
            // Removes the CR of a line that already ended in CR LF, which would otherwise be
            // doubled.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            joined += line + "\r\n";
            if (e == std::string::npos) break;
            start = e + 1;
        }
        joined = FillTemplate(joined, values);
        const std::string dst = ((writeInto.empty() ? folder : fs::path(writeInto)) / name).string();
        if (!WriteBytesFile(dst, Cp932WithReferences(joined))) {
            ShowErrorBox(dst + "の書き込みエラーが発生しました。");
            return false;
        }
    }
    return true;
}
