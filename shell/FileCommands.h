// The main window's open and save commands: their dialog texts, the default names, and the
// links through which they start programs and open folders.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TMainForRunF;
class TObj;

// "QVmmdd_hhmm.jpeg" from the local time.
std::string DefaultDocFileName();

// The save types of SaveDocumentAs.
enum TSaveType : int {
    stJpegPart = 1,   // the document (or a part file for a part) as a JPEG part
    stImage = 2,      // image or movie export
    stBoardExe = 3,   // board executable
    stHtml = 4,       // HTML pages
    stAppExe = 5,     // standalone application executable
};

// The title, filter and starting folder of the save dialog for a save type; part says whether a
// part other than the document root is saved. htmlFolder is the folder the HTML lookup found
// (empty: none). False for an unknown type.
struct TSaveDialogSetup {
    std::string title;
    std::string filter;
    std::string folder;
};
bool SaveDialogSetup(int type, bool part, const std::string& docPath, const std::string& userDataDir,
                     const std::string& htmlFolder, TSaveDialogSetup& setup);

// The default extension (without the dot) of entry index (counted from 1) of a dialog filter:
// the first extension of the entry's patterns; empty when it has none or it is a wildcard.
std::string FilterDefaultExt(const std::string& filter, int index);

// The first folder (or link to a folder) in folder whose name starts with "HTML", in
// alphabetical order; empty when there is none.
std::string FindHtmlFolder(const std::string& folder);

// The standalone program names offered by the information dialog: base + "_" + n + ".exe" for
// the first n in 1..99 for which exists() is false (n = 99 when all exist). The base is the
// document's file name without its extension, cut before its first "_".
std::string NumberedExeName(const std::string& docPath, const std::function<bool(const std::string&)>& exists);

// What the file commands reach outside themselves. The program's defaults start programs with an
// argument list (never through a shell) and hand folders to the desktop; tests replace them.
struct TFileCommandLinks {
    // Starts program with args, detached; false when it could not be started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> StartProgram;
    // Opens a folder (or a file) in the desktop's file manager or viewer; "" or the error text.
    std::function<std::string(const std::string& path)> OpenPath;
};
TFileCommandLinks& FileCommandLinks();
// Back to the program's defaults.
void ResetFileCommandLinks();

// The help folder beside the program ("Pictavo_Help", opened at its "index.html").
std::string HelpFolderPath();
// What help opens for a keyword (trimmed; empty: none): the keyword index "keywords.html" of the
// folder at the keyword (a file address with the keyword, lower case, as its fragment), else the
// folder's "index.html".
std::string HelpTarget(const std::string& folder, const std::string& keyword);
// Help as the main form's help command opens it (board mode only), at keyword: the part
// information window asks for it with the word at its script editor's caret on F1. form (may be
// null) notes that a program outside was started.
void ShowHelpFileAt(TMainForRunF* form, const std::string& keyword);
// The busy cursor while a program started outside (the help's browser) comes up: it goes when
// the program takes the activation from this one, or after launchMs at the most.
void StartLaunchFeedback(int launchMs = 20000);
void EndLaunchFeedback();
bool LaunchFeedbackShown();
