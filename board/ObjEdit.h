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

// Windows of other units that object editing opens. A null link does nothing (the text editor:
// the plain multi-line editor of this unit).
struct TObjEditLinks {
    // The colour dialog set up for the part, shown modally.
    void (*ColorDialog)(TObj* part) = nullptr;
    // The animation dialog for the part: shown (modal in transparent mode) when hidden, hidden
    // when shown. AnimDialogShown tells which.
    void (*AnimDialog)(TObj* part, bool show, bool modal) = nullptr;
    bool (*AnimDialogShown)() = nullptr;
    // The sound and recording editors for a part, modally.
    void (*SoundEditor)(TObj* part) = nullptr;
    void (*RecEditor)(TObj* part) = nullptr;
    // The camera settings dialog for a part, modally; true when it was left with OK.
    bool (*CameraDialog)(TObj* part) = nullptr;
    // The text editor for a part placed at a screen rectangle; flags: the board's TextEditFlags;
    // own: a control or table-graph text (the board's own editor); modal in transparent mode.
    void (*TextEditor)(TObj* part, const TRect& screenRect, int flags, bool own, bool modal) = nullptr;
    // The auxiliary panel's save choice for a part (the save type), -1 for none.
    int (*SaveChoice)(TObj* part) = nullptr;
};
TObjEditLinks& ObjEditLinks();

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

// Installs the board's links for object editing (Ctrl+Enter and the popup's text item).
void InstallObjEdit();
