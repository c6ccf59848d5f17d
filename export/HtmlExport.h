// The HTML export of a document: the page, its export folder (pictures, data, sound, part file,
// templates, thumbnail and previews), the applet archive and the folder's index pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "export/HtmlSettings.h"

class TObj;

enum class THtmlExportResult { Done, SettingsOnly, Declined, Failed, Cancelled };

// The HTML file's path with its name made safe: trimmed, blanks as "_", and no character that
// would leave the folder or break an address or an attribute ("/", "\", quotes, "<", ">", "&",
// "%", "#", "?", control characters); a name of dots only becomes "_".
std::string CleanHtmlFilePath(const std::string& path);
// The export folder of an HTML file: its path without the extension, followed by "_".
std::string HtmlExportFolder(const std::string& htmlPath);

// Each export folder holds the list of the files its export wrote (a hidden file, first line
// kHtmlExportListHead, then one name a line): only those are replaced or deleted later, files
// the user put into the folder stay. Folders of older exports have no list.
inline constexpr const char* kHtmlExportListName = ".pictavo-export";
inline constexpr const char* kHtmlExportListHead = "pictavo html export 1";
// The names of the list of a folder (only plain names of files in it); empty without a list.
std::vector<std::string> ReadHtmlExportList(const std::string& folder);
bool WriteHtmlExportList(const std::string& folder, const std::vector<std::string>& names);
// For a folder of an older export without a list: whether name is one an export writes (its
// data, pictures of pages and parts, previews, templates, sounds, music and part file).
bool IsHtmlExportFileName(const std::string& name, const std::string& pageStem);

// Runs the export of root into htmlPath (already cleaned) with the options s. Without a path
// only the settings are stored. A cancelled or failed export removes what it wrote, keeps the
// earlier export of the same name and the document's settings as they were, and says so. The
// board settings record is written through the board (model/Host.h), the folder opened through
// the desktop; cancelProbe, when given, stands in for the progress window's Cancel (tests).
THtmlExportResult RunHtmlExport(TObj* root, const std::string& htmlPath, THtmlExportSettings& s,
                                const std::function<bool()>& cancelProbe = {});
