// The HTML file of an export: the applet page or the still-image page, built as a skeleton
// with seven insertion points that the generated fragments fill.
#pragma once

#include <array>
#include <string>

#include "export/HtmlSettings.h"

// A text with numbered insertion points (0-based character offsets). Inserting at point k
// moves every point that lies after it by the fragment's length.
struct THtmlSkeleton {
    std::string Text;
    std::array<size_t, 7> Points{};
    void Mark(int k) { Points[size_t(k)] = Text.size(); }
    void Insert(int k, const std::string& fragment);
};

// What a page needs besides the options.
struct THtmlPageInput {
    const THtmlExportSettings* Settings = nullptr;
    std::string HtmlFileName; // name with extension, e.g. "lesson.html"
    int PageCount = 1;
    int PageIndex = 0;        // the root part's page position, truncated
};

// A text of the document as it may stand in markup: in the text of an element or in a quoted
// attribute nothing of it is read as markup (no blank turned into "&nbsp;", unlike EscapeHtml).
std::string MarkupText(const std::string& text);
// The same text inside a script, for a quoted string: everything but plain letters, digits and
// a few signs is written as a "\u" escape, so that it can neither end the string nor the script.
std::string ScriptText(const std::string& text);

// The export folder's name for an HTML file name: the name without extension followed by "_".
std::string HtmlFolderName(const std::string& htmlFileName);

THtmlSkeleton WriteAppletPage(const THtmlPageInput& in);
THtmlSkeleton WriteStaticPage(const THtmlPageInput& in);
// The finished page (line feeds as "\n").
std::string BuildHtmlPage(const THtmlPageInput& in, bool applet);
// Writes the page to path as UTF-8 without a byte-order mark and with CR LF line ends. 0 on
// success; 1 when the file cannot be written (the error box names the path).
int WritePageBody(const THtmlPageInput& in, bool applet, const std::string& path);

// Text with every "\n" written as CR LF.
std::string WithCrLf(const std::string& text);
// Writes bytes to path through a new file beside it renamed over it when complete (a link at
// path is replaced, never written through); false on failure (nothing is left behind).
bool WriteBytesFile(const std::string& path, const std::string& bytes);
