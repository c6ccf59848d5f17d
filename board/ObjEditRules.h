// The rules of the object-edit and drop-target panels that need no window: which buttons each
// panel shows for a part or for the board, with their captions, Tags, pictures, hint titles and
// enabled states; where the object-edit panel puts the focus and itself; and the facts about the
// part tree those rules read.
#pragma once

#include <string>

class TObj;
struct TKindInfo;

// One action button as a panel shows it. Picture names the hidden store button whose picture
// the visible button takes (empty: it keeps its own).
struct TPanelButton {
    std::string Caption;
    int Tag = 0;
    bool Enabled = true;
    bool Visible = true;
    std::string Picture;
    std::string HintTitle;
};

// ---- object-edit panel ----
// What the object-edit panel's buttons depend on. Part case: the part P; board case: the board
// root and its children on its current page (pens and buckets left out).
struct TObjEditFacts {
    bool Board = false; // the panel is for the board root itself
    // part case
    bool Shown = false;              // P is shown through the current pages below the board root
    bool HasContent = false;         // P has a child on its current page that is no pen or bucket
    bool Movable = false;            // P's drag mode is not 0
    bool HasMouseAction = false;     // mouse byte set, enabled control, input-enabled table-graph
    bool CanTakeMouseAction = false; // more than one page, or a control or table-graph part
    bool Magnified = false;
    bool OnOtherPage = false;      // P is also a child on another page of its parent
    bool ParentManyPages = false;  // P's parent has more than one page
    bool ParentIsBoard = false;    // P's parent is the board root
    bool ImagePart = false;        // an image-like kind (kfImageLike)
    bool ColourAllowed = false;    // image content, or a kind the colour dialog serves
    const TKindInfo* Kind = nullptr; // P's kind (null: not registered)
    bool CameraShown = false; // a launcher part that shows a camera
    // board case
    bool BoardHasContent = false;
    bool FrontEmpty = true, BackEmpty = true;
    bool SomeChildFixed = false;          // some child is not movable
    bool SomeChildHasMouseAction = false;
    bool SomeChildCanTakeMouseAction = false;
    bool SomeChildMagnified = false;
    // both
    bool Transparent = false; // the transparent display is on
    bool Standalone = false;  // the program runs the document carried by its own executable
};

struct TObjEditButtons {
    TPanelButton Delete, Dup, DrawFront, DrawBack, PutObj, DrawObjToObj, NextPage, DragMove, Click,
        ApplyMag, DeleteFromAllPages, DupToAllPages, Save, Colour, ObjInfo, Anim, EditWin, Find, EditText, Close;
};
TObjEditButtons ObjEditButtons(const TObjEditFacts& f);

// The caption of the text/media button for a part of a kind: the kind's edit caption,
// "カメラ設定" for a launcher showing the camera, else "ﾃｷｽﾄ作成".
std::string EditTextCaption(const TKindInfo* kind, bool cameraShown);

// Which button takes the focus: 0 delete, 1 duplicate, 2 the text/media button.
int ObjEditFocus(int subMode, bool deleteEnabled, bool dupEnabled);
// The offset from the cursor at which the panel (w x h) is centred.
void ObjEditOffset(int subMode, int w, int h, bool deleteEnabled, bool dupEnabled, int& dx, int& dy);

// ---- drop-target panel ----
// Facts after the target was settled (the board dropped onto anything is dropped onto itself).
struct TDropFacts {
    bool SourceIsRoot = false;
    bool TargetIsRoot = false;
    bool SourceIsTarget = false;
    bool SourceShownBelowTarget = false; // TObj::ShowsObj(target, source)
    bool SourceOnTop = true;             // no later sibling on the parent's current page
    bool InMainWindow = true;            // the drop happened in the main window
    bool GridShown = false;              // the drawing pen's grid
    bool SourceManyPages = false;
    bool SourceHasContent = false;
    bool TargetHasContent = false;
    bool FrontEmpty = true, BackEmpty = true;
    bool SourceIsLauncher = false; // the source is a launcher part
    bool SourceTakesLocal = false; // the source's kind takes local transparency on itself
    bool SourceLocal = false;
    bool SourceHasTrPage = false;    // a page named "TrPage"
    bool FilesDropped = false;       // the drop brought files
    bool RootContainsSource = false; // TObj::Contains(root, source)
    bool NoBorderRunTimeOnly = false; // run-time only and the main window has no border
};

struct TDropButtons {
    TPanelButton New, Obj, Img, Page;
};
TDropButtons DropButtons(const TDropFacts& f);
// Index (0 New, 1 Img, 2 Obj, 3 Page) of the button that takes the focus, -1 when none is enabled.
int DropFocus(const TDropButtons& b);

// ---- facts from the part tree ----
bool ObjHasContent(TObj* part);
bool ObjMovable(TObj* part);
bool ObjHasMouseAction(TObj* part);
bool ObjCanTakeMouseAction(TObj* part);
bool ObjMagnified(TObj* part);
// Colour dialog: image content, or a kind the colour editor serves (kfColourEdit).
bool ObjColourAllowed(TObj* part);
// A sound or recording part: its kind's editor, not the text editor, edits it.
bool UsesMediaEditor(TObj* part);
// A launcher part in camera mode.
bool ObjShowsCamera(TObj* part);
// The facts of the object-edit panel for target (the board case when it is the board root).
TObjEditFacts ObjEditFactsOf(TObj* target, TObj* boardRoot, bool frontEmpty, bool backEmpty);
// The facts of the drop panel; target is settled first (the root dropped anywhere counts as
// dropped on itself), and returned in settledTarget.
TDropFacts DropFactsOf(TObj* target, TObj* source, TObj* root, bool inMainWindow, TObj*& settledTarget);
