// The HTML export of a document: the page, its export folder (pictures, data, sound, part file,
// templates, thumbnail and previews), the applet archive and the folder's index pages.
#pragma once

#include <functional>
#include <string>

#include "export/HtmlSettings.h"

class TObj;

// What the export asks of the program around it.
struct THtmlExportHooks {
    // The board settings record "QVExeConfig.dat": forApplet writes it with the mail addresses
    // left out, else in full.
    std::function<void(bool forApplet)> WriteBoardSettings;
    // Opens a folder in the desktop's file manager.
    std::function<void(const std::string& folder)> OpenFolder;
    // Whether the user asked to stop; null: the progress window's Cancel.
    std::function<bool()> Cancelled;
    // The applet archive to copy; empty: "vevarizi.jar" beside the program.
    std::string AppletArchive;
};

enum class THtmlExportResult { Done, SettingsOnly, Declined, Failed, Cancelled };

// The HTML file's path with its name made safe: trimmed, blanks as "_", and no character that
// would leave the folder or break an address or an attribute ("/", "\", quotes, "<", ">", "&",
// "%", "#", "?", control characters); a name of dots only becomes "_".
std::string CleanHtmlFilePath(const std::string& path);
// The export folder of an HTML file: its path without the extension, followed by "_".
std::string HtmlExportFolder(const std::string& htmlPath);

// Runs the export of root into htmlPath (already cleaned) with the options s. Without a path
// only the settings are stored. A cancelled or failed export removes what it wrote, keeps the
// earlier export of the same name and the document's settings as they were, and says so.
THtmlExportResult RunHtmlExport(TObj* root, const std::string& htmlPath, THtmlExportSettings& s,
                                const THtmlExportHooks& hooks);
