// Object editing from the board: the actions of the object-edit panel (delete, duplicate with
// the ink over the part, copy to the next or every page, mouse operation, drawing into the
// layer), the text, sound, recording and camera editors reached from it, the colour and
// animation dialogs of the board commands, and the camera part.
#pragma once

#include <string>

#include "model/VFile.h" // TRect

class QWidget;
class TObj;
class TQVExeDM;

// The camera part's script: eight lines, each ended by CR LF.
extern const char* const kCameraScript;
// A new camera part in parent after its settings dialog (null: cancelled).
TObj* AddCameraObject(TQVExeDM& dm, TObj* parent);

// Actions of the object-edit panel (the board controller's focus and tool follow in
// RunObjEditPanel).
// Takes part off its parent's shown page (deleted when then on no page).
void DeleteFromShownPage(TObj* part);
// A copy 8 right and 8 down in the same parent, with the ink over the part as its image child.
TObj* DuplicateObj(TQVExeDM& dm, TObj* part);
// The part goes onto the parent's next page too (a blank page is added after the last), with
// the ink under it when the parent is the board; the parent then shows that page.
void CopyToNextPage(TQVExeDM& dm, TObj* part);
// The part goes onto every page of its parent where it is not yet.
void CopyToAllPages(TObj* part);
// Mouse operation on or off for one part.
void SetMouseOperation(TObj* part, bool on);
// A text part whose text was just set takes its size at once and is moved inside its parent
// when it sticks out (new and pasted texts); other parts are left alone.
void KeepTextInside(TObj* part);
