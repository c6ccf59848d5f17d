// The road from the program's entry to a running board and back: screen-saver switches, the
// forms and data modules in their order, the start-up sequence of the main form's start timer,
// the run-time switches with the page list and shuffle, the temporary and user data folders and
// the document password.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObj;
class TMainForRunF;
class QLocale;
class QTranslator;
class QWidget;

// The program's file name that means "the program itself" (any other name runs as a
// standalone board).
extern const char* const kProgramFileName; // "pictavo"

// ---- entry ----
// Screen-saver switches of a raw command line naming a ".scr" file: 0 start normally, 1 end
// (after "   設定項目はありません。  " under the title "設定" when no switch or "c" is given).
int ScreenSaverCheck(const std::string& rawCommandLine);
// The program entry: returns 1 when it ends at the screen-saver check, else the event loop's.
int ProgramEntry(int argc, char** argv);
// Reads the program's arguments: the document and the settings file (App().DocPath,
// App().SettingsPath) and the run-time switches. Returns a name given for the document that
// matched no file (empty when none).
std::string ReadCommandLine(int argc, char** argv);
// Says that the named document cannot be opened ("ﾌｧｲﾙ " + name + " が開けません。"); nothing
// for an empty name.
void ReportMissingDocument(const std::string& name);
// Installs Qt's own Japanese texts (standard buttons, file dialogs), whatever the system's
// locale, since the whole interface speaks Japanese. Replaces the translator a previous call
// installed. Returns the translator (owned by the application; deleting it takes it away), null
// when the translation file could not be loaded.
QTranslator* InstallQtTranslations();
// Shows the main form (its first activation starts the start-up) and runs the event loop until
// the form's final close after the shutdown; returns the loop's result (0 on a normal end).
int RunMessageLoop(TMainForRunF& form);
// Puts the main form, kept off the screen while the start-up prepares it, on the screen (nothing
// for a form already there).
void PutOnScreen(QWidget& form);

// Forms and data modules made after the main form, in the order the program needs them.
const std::vector<std::string>& AppModuleOrder();
// A unit registers how its module is made; modules without a maker are skipped.
void RegisterAppModule(const std::string& name, std::function<void()> make);
// Makes every registered module in order; returns the names that had no maker.
std::vector<std::string> CreateAppModules();

// ---- run-time switches ----
// The command line the switches are read from (the arguments after the program's own name).
void SetRunSwitchText(const std::string& text);
const std::string& RunSwitchText();
// Applies /H /L /P /R /S /V /W to the form and the root; repeat gets the /R value (-2 without).
// True when any switch was given.
bool ParseRunSwitches(TMainForRunF& form, TObj* root, int& repeat);
// Page indexes of a /L list for a part of pageCount pages (indexes outside are dropped).
std::vector<int> ParsePageList(const std::string& text, int pageCount);
// Rebuilds the root's pages in list order, with their drawing layers.
void ApplyPageList(TObj* root, const std::vector<int>& list);
// Shuffles the pages after page n (n = -1: all pages), with their drawing layers.
void ShufflePages(TObj* root, int n);
// "DrawData." followed by the page number.
std::string DrawDataName(int page);

// ---- header words ----
void ApplyRunWindowWord(TMainForRunF& form);

// ---- folders ----
// The per-user temporary folder (mode 0700) that holds one folder per running instance.
std::string TempBaseFolder();
// Makes this instance's temporary folder (App().TempDir) and removes leftovers of ended
// instances that are a day old or more.
void PrepareTempFolder(TMainForRunF& form);
// Empties and removes this instance's temporary folder.
void RemoveTempFolder(TMainForRunF& form);
// Deletes files in a folder whose time stamp is a day or more old, or more than a day ahead.
void DeleteStaleFiles(const std::string& folder);
// Documents folder, "Pictavo" in it and its subfolders (asked before creating).
void PrepareUserDataFolders(TMainForRunF& form);

// ---- document ----
// The lower-case extension; the running program and other program files count as ".exe".
std::string DocExtension(const std::string& path);
// The stored password of the header as the password file token binds it ("" when none).
class TPFile;
std::string HeaderPasswordHash(const TPFile& container);
// The password file next to a document container.
std::string PasswordFilePath(const std::string& containerFile);
// The run-time password check; false when the document may not run.
bool CheckDocumentPassword(TMainForRunF& form);
// The run-time password dialog (caption, container, password file): true when the right password
// was given: the password panel of the information dialog (AskDocumentPassword). Tests answer it
// here; null gives the dialog back.
using TPasswordDialogFn = bool (*)(const std::string& caption, TPFile* container,
                                   const std::string& passwordFile);
void SetPasswordDialog(TPasswordDialogFn fn);
// Shows the run-time password dialog installed above: true when the right password was given.
bool RunPasswordDialog(const std::string& caption, TPFile* container, const std::string& passwordFile);
// Reads a document or part file (a program carrying a document too) as a root part with its own
// container and builds its scripts; null when nothing could be read (the reader has told why).
// The largest board side a document may set (pixels); sides are at least 1.
constexpr int32_t kMaxBoardSide = 16384;
// The board's zoom stays below this factor, so no board needs more pixels per side than the
// largest screen shows at it.
constexpr int32_t kZoomLimit = 26;
// The largest board a document or a picture opened as the board may set: the largest screen's
// size times kZoomLimit, at most kMaxBoardSide per side, and no more pixels than kZoomLimit
// largest screens hold (the board's picture and its layers are kept whole in memory).
struct TBoardLimit {
    int32_t Width, Height;
    int64_t Pixels;
};
TBoardLimit MaxBoardSize();
// A size brought within the limit: each side within its range, then both sides made smaller in
// the same proportion until the pixels fit.
void FitBoardSize(const TBoardLimit& limit, int32_t& width, int32_t& height);
// Tests give the largest screen's size; 0 x 0 restores the screens' own.
void SetScreenSizeForTest(int width, int height);
TObj* OpenDocumentFile(const std::string& path);
// Gives the root part the board size width x height: its magnification becomes part of its
// real size (nothing for a size below 1).
void ScaleToBoardSize(TObj* root, int width, int height);
// A new board: a root image part of 800 x 600 named "新しい白板", animation mode 3.
TObj* NewBoard();
// The start-up sequence (the start timer's first tick). False when it ended the program.
bool RunStartup(TMainForRunF& form);
