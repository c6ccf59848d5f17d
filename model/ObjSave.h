// Saving documents: the steps every saver shares and the duplicate list of the HTML export.
// TObj::SaveToFile (the plain container file) is declared in model/Obj.h; the JPEG part file,
// the program file and the HTML export are in export/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TPFile;

// Duplicate detection of the HTML export: the earlier part holding the same image as page of
// part (its page in earlierPage, -1 for a part with a single image), or null. Consumes the entry.
TObj* TakeExportedImage(TObj* part, int page, int& earlierPage);
// The list of (earlier part, page, later part, page) quadruples built by CollectExportImages.
struct TDupImageEntry {
    TObj* Earlier = nullptr;
    int EarlierPage = -1;
    TObj* Later = nullptr;
    int LaterPage = -1;
};
const std::vector<TDupImageEntry>& ExportDuplicateList();
// The list as the exporter builds it.
std::vector<TDupImageEntry>& ExportDuplicateListForWriting();
void ResetExportDuplicates();

// A save asks the system to read the pixels its document icon samples ahead, when the document
// holds at least this many picture parts and its file is not in the system's cache (otherwise
// they are drawn as they come).
extern int32_t IconReadAheadMinParts;
// Test seam: read ahead also when the file is in the system's cache (false in the program).
extern bool IconReadAheadWhenCached;

// Steps shared by the savers of model/ and export/.
namespace SaveSteps {
// Whether an existing target can be written, without changing it.
bool CanWriteExisting(const std::string& path);
// A new empty file next to target (same folder, so that a rename replaces target atomically);
// empty when none can be made.
std::string NewSiblingFile(const std::string& target);
// Writes the count and the part tree into a fresh "/". False when a text was too long to be
// written (the message is shown): the stream is then out of step and must not be saved.
bool WriteTreeStream(TObj* root, int32_t count);
// Draws the document's icon (the stored one while it is current) and puts it into the header.
void WriteDocIcon(TObj* root);
// Streams a kind put aside under ":" + name get their names back; the save's versions go.
void RestoreSetAside(TPFile& c, std::vector<std::string>& list);
// Stops the recordings inside the document and writes the board's drawing layer when the board
// shows it.
void FlushLiveState(TObj* root);
} // namespace SaveSteps
