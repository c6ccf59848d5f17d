// Files taken in as parts: the import by extension, the numbered-series search and the
// load-only picture import that the start-up uses for an image file named on the command line.
#pragma once

#include <string>
#include <vector>

class QWidget;
class TImg;
class TObj;
class TMainForRunF;

// Turns one file into one new part and places it through TMainForRunF::InsertObjByChoice.
// fileName empty: the part prepared in DroppedObj is placed. target null: the document root.
// x, y: client pixels of window (an object edit window; null: the main window). preloadOnly:
// only build the part and keep it in DroppedObj (result true). fileCount: files dropped
// together; the numbered-series search runs only for 1. The result is true for a preloading
// call, false otherwise.
bool ImportFile(TMainForRunF* main, const std::string& fileName, TObj* target, int choice, int x, int y,
                bool preloadOnly, QWidget* window, int fileCount);

// The files on the clipboard pasted onto the board: imported in name order at the main window's
// centre (atCentre) or at the cursor.
void PasteClipboardFiles(TMainForRunF& main, bool atCentre);

// Fills files with the paths to load, in loading order; true when they form a series of two or
// more to be loaded as pages of one part. Only ".bmp", ".dib", ".jpg", ".jpeg" and ".png" take
// part. form's PreloadPageCount, when non-zero, answers instead of the question.
bool CollectImageSequence(TMainForRunF* form, const std::string& fileName, std::vector<std::string>& files);

// The load-only import of a picture (or its numbered series): a new root image part named after
// the file with one page per picture, or null when nothing could be loaded (the error box is
// shown for a picture that cannot be read).
TObj* ImportImageFile(TMainForRunF* form, const std::string& path);


// The password check of a document about to be imported: true when it needs no password, its
// password file holds the token, or the password dialog was answered correctly.
bool CheckImportedDocumentPassword(TObj* documentRoot);
