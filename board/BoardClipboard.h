// The board's clipboard: copying a part (or the whole board) and pasting what the clipboard
// offers as a new part.
//
// A copy puts the part's picture (PNG, so alpha survives), the text of a text part, and a
// reference to the copied part under the MIME type kPartMimeType. The reference names this
// running instance (its channel id) and the copy's token; it is never hidden in pixels, so a
// picture from anywhere else always pastes as an opaque picture. The copied part itself stays in
// TQVExeDM::ClipObj until the next copy; another running instance that pastes the reference
// fetches the part over the instances' channel.
#pragma once

#include <cstdint>
#include <string>

class QImage;
class QMimeData;
class TObj;
class TQVExeDM;

extern const char* const kPartMimeType; // "application/x-pictavo-part"

// The reference a copy carries: "pictavo-part <instance id> <token of the serial number>".
std::string ClipReference(uint64_t serial);
// The picture a copy puts on the clipboard: the part's tree over the document's background,
// with the board's drawing layer when the part is the board.
QImage RenderClipPicture(TQVExeDM& dm, TObj* part);
// Copies the focus part, else the board (Ctrl+C and the popup's copy item).
void CopyMItemClick(TQVExeDM& dm);
// Command 28: a part made from the clipboard (see MakePartFromMime), placed at the cursor
// (value non-zero) or at the centre of the main window (value 0).
void PasteFromClipboard(TQVExeDM& dm, intptr_t value);
// The part the clipboard's contents give, in the order files, picture, text, metafile (the
// first present decides); null when nothing fits. owned is cleared when the result is
// dm.ClipObj (the part copied by this instance), which the caller must not delete. Files are
// handed to the main window's dropped-file handling (filesTaken set, null result).
TObj* MakePartFromMime(TQVExeDM& dm, const QMimeData& mime, bool atCentre, bool& owned, bool& filesTaken);
// Inserts a copy of the pasted part through the main window's drop panel (without a main
// window: as a child of the board, centred at the drop point); the copy becomes the focus part.
// Returns the copy or null.
TObj* PasteObjWithPanel(TQVExeDM& dm, TObj* pasted, bool atCentre);
