// The index pages of a folder of HTML exports ("index.html", "index2.html", "index.txt"), the
// page templates of an applet export, and the HTML-to-text helpers they use.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class TObj;

struct THtmlIndexOptions {
    int Choice = 0;               // 0 index.html by date, 1 by name, 2 only index.txt
    std::string Title, Text;
    bool TitleShown = true;       // title and text on the pages
    bool KindLink = true;         // the index kind and the link to the other page
    bool Descriptions = false;    // each page's description under its row
};

// One export found in a folder.
struct THtmlIndexEntry {
    std::string FileName;         // with extension
    std::string DateText;
    std::string Title;            // as found between the title tags
    std::string Description;      // plain text
};

// "2009/06/15(月) 14:03:22" for a time in local time.
std::string IndexDateText(std::time_t t);
// Plain text of an HTML fragment: tags dropped, the five named entities and decimal
// references turned into characters (a reference to no character gives nothing).
std::string HtmlToText(const std::string& text);
// The text between the first and the second double quote from pos (0-based) on, as plain text.
std::string ReadQuotedValue(const std::string& text, size_t pos);
// 1-based position of literal in text, 0 when absent.
size_t FindHtmlText(const std::string& text, const std::string& literal);
// UTF-8 text as CP932; characters without a CP932 form become decimal references "&#N;".
std::string Cp932WithReferences(const std::string& utf8);

// The exports of a folder (in the order found).
std::vector<THtmlIndexEntry> CollectHtmlExports(const std::string& folder);
// Whether path may be replaced by an index file: nothing is there, or an index file an export
// made (or an empty file). A file of the user's own, or a link, is never replaced.
bool IsOwnIndexFile(const std::string& path);
// Writes the index files into folder (those of the user's own of the same names stay, and a box
// says so). False when an index page could not be created (an error
// box said which; nothing is written then).
bool WriteHtmlIndex(const THtmlIndexOptions& o, const std::string& folder);

// The folder of the page templates: the program's folder + "html_template".
std::string HtmlTemplateFolder();
// Fills the five templates for the export folder and writes them into it (or into writeInto,
// where an export is put together before it replaces the folder's files). False (an error box
// said which file) when a template cannot be read or its copy written.
bool ApplyHtmlTemplates(const std::string& exportFolder, const std::string& htmlFileName, TObj* root,
                        const std::string& writeInto = {});
