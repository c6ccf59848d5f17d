// The board's keyboard: shortcuts from key-press characters, and the keys handled on key down
// and key up (tool keys act as presses and releases of their tool buttons).
#include "board/BoardKeys.h"

#include <QApplication>

#include <algorithm>

#include "board/BoardClipboard.h"
#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"

namespace {

// Shift-state bits of the key events.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
// Key sources: the main window, an object edit window, a control, another window, a dialog.
constexpr int kSrcControl = 2, kSrcOther = 3, kSrcDialog = 4;
// The pointer buttons value of a tool-key press or release.
constexpr int kToolKeyButtons = 256;

// The focus part when it lies inside root and is not root itself.
TObj* FocusInside(TObj* root) {
    TObj* focus = SimState().FocusObj;
    if (!focus || !root || focus == root || !TObj::Contains(root, focus)) return nullptr;
    return focus;
}

void Post(int command, void* data, int64_t value) {
    MainForm().PostCommand(command, data, value);
}

} // namespace

int ToolOfKey(int key) {
    switch (key) {
    case bkF11: return tbZoom;
    case bkInsert: return tbCutter;
    case bkDelete: return tbArrow;
    case bkF4: return tbErase;
    default: return key >= bkF5 && key <= bkF9 ? tbPen0 + (key - bkF5) : -1;
    }
}

bool TQVExeDM::HandleKeyChar(char16_t& ch, int source) {
    if (!App().BoardMode) return false;
    const bool board = source < kSrcOther + 1;   // sources 0..3
    const bool editing = source < kSrcControl;   // the main window and object edit windows
    bool handled = true;
    switch (ch) {
    case 19: Post(mcSave, nullptr, 0); break; // Ctrl+S, from every window
    case 15: handled = board; if (handled) Post(mcOpenFile, nullptr, 0); break; // Ctrl+O
    case 27: handled = board; if (handled) Post(mcBoardMenu, nullptr, 0); break;
    case 16: handled = board; if (handled) Post(mcPrint, nullptr, 0); break;
    case 12: handled = board; if (handled) Post(mcColorEdit, nullptr, 0); break;
    case 9: handled = board; if (handled) Inspector().ShowConnectorEditor(SimState().FocusObj); break;
    case 21: handled = board; if (handled) Post(mcAnimEdit, nullptr, 0); break;
    case 6:
        handled = board;
        if (handled) FindObjMItemClick();
        break;
    case 7: handled = board; if (handled) PageDialogMItemClick(); break;
    case 18: case 13: handled = editing; break; // Ctrl+R, Enter and Ctrl+M act on key down
    case 20: handled = editing; if (handled) Post(mcApplyScale, nullptr, asResizeUsedRect); break;
    case 22: handled = editing; if (handled) Post(mcPaste, nullptr, kPasteAtCursor); break;
    case 3: handled = editing; if (handled) CopyMItemClick(*this); break;
    case 26: handled = editing; if (handled) UndoMItemClick(); break;
    default: handled = false; break;
    }
    if (handled) ch = 0;
    return handled;
}

void TQVExeDM::GoToDigitPage(int digit) {
    TObj* target = FocusInside(FBoardObj);
    if (!target) target = FBoardObj;
    if (!target) return;
    const int count = TObj::PageCount(target);
    if (count <= 0) return;
    const int old = target->PageIndex;
    TObj::SetPageNoFrom(target, nullptr, std::min(digit, count - 1));
    if (target == FBoardObj && FBoardObj->PageIndex != old) ReloadDrawLayer(FBoardObj, old);
}

void TQVExeDM::EditMItemClick() {
    TObj* focus = SimState().FocusObj;
    if (!focus) return;
    ShowToolBtnDown(FToolBtnIndex, FToolBtnIndex == tbZoom && Zoomed());
    SelectTool(tbArrow);
    ShowToolBtnDown(tbArrow, true);
    // SelectTool clears the run-time focus; the panel is for the part that had it.
    Post(mcObjEditPanel, focus, 1);
}

void TQVExeDM::OpenWindowMItemClick() {
    TObj* part = SimState().FocusObj;
    if (!part) part = PopupTarget.Get();
    if (!part) part = SimState().RootObj;
    if (!part) return;
    // A board without parts would open an empty window: what the window is for is said instead.
    if (part == SimState().RootObj && part->Children.empty()) {
        ShowInfoBox("編集ｳｨﾝﾄﾞｳは、選択した部品を別のｳｨﾝﾄﾞｳに表示して編集します。\n"
                    "白板に部品がありません。部品を作成して選択してから開いて下さい。");
        return;
    }
    MainForm().ShowObjWindow(part, 0);
}

void TQVExeDM::FindObjMItemClick() {
    if (AppGlobals().MainForRunF && AppGlobals().MainForRunF->TransparentOn) return;
    Inspector().ToggleFindWindow();
}

bool TQVExeDM::BoardKeyDown(int& key, int shift, int source, TObj* root) {
    if (!App().BoardMode) return false;
    EndDrawPenFigure();
    if (KeyToolActive) return false;
    const bool ctrl = (shift & kCtrl) != 0, alt = (shift & kAlt) != 0, plain = !ctrl && !alt;
    if (key == bkF1) {
        if (!ctrl) {
            if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowHelpFile();
        } else {
            Inspector().ShowHintWindow();
        }
        return true;
    }
    if (key == bkF2 && plain) {
        if (!SimState().FocusObj) {
            TObj* part = MouseObj && FBoardObj && TObj::Contains(FBoardObj, MouseObj) ? MouseObj : FBoardObj;
            SimMain().SetFocusObj(part);
        }
        Inspector().ToggleObjInfo(SimState().FocusObj);
        return true;
    }
    if (key == bkF3 && plain) {
        SetToolBtnsHidden(!ToolBtns.Hidden);
        return true;
    }
    if (source >= kSrcOther) return false;
    if (key == bkF11 && ctrl && !alt) {
        GridDispMItemClick();
        return true;
    }
    if (key == bkInsert && SimState().FocusObj) {
        EditMItemClick();
        return true;
    }
    if (key == bkDelete && plain) {
        if (source >= kSrcControl) return false;
        // The key up opens the object edit panel for the selected part.
        if (FToolBtnIndex == tbArrow && FocusInside(root)) return true;
    }
    if (const int tool = ToolOfKey(key); tool >= 0 && plain) {
        if (TObj* focus = SimState().FocusObj) TObj::MarkChanged(focus);
        KeyToolActive = true;
        ShowDefaultCursor();
        BoardMouseDown(tool, 0, kToolKeyButtons, nullptr);
        return true;
    }
    if (source >= kSrcControl) return false;
    if (key == bkReturn && ctrl && !alt) {
        TObj* part = SimState().FocusObj;
        if (!part && FBoardObj) part = FBoardObj->Root ? FBoardObj->Root : FBoardObj;
        EditTextOrSound(part);
        return true;
    }
    if (key == bkF12 && plain) {
        OpenWindowMItemClick();
        return true;
    }
    if (key == bkKeyR && ctrl && !alt) {
        if (TObj* part = SimState().FocusObj) {
            TObjWatch watch(part);
            part->Angle = 0;
            if (!(shift & kShift)) {
                part->MagX = part->MagY = 1;
                TObj::PublishMagX(part, nullptr);
                if (watch.Alive()) TObj::PublishMagY(part, nullptr);
            }
            if (watch.Alive()) TObj::PublishAngle(part, nullptr);
        }
        return true;
    }
    if (key == bkKeyM && ctrl && !alt) {
        Post(mcApplyScale, nullptr, (shift & kShift) ? asApplyMagAndAngle : asApplyMag);
        return true;
    }
    if (plain && ((key >= bkDigit0 && key <= bkDigit9) || (key >= bkPad0 && key <= bkPad9))) {
        GoToDigitPage(key >= bkPad0 ? key - bkPad0 : key - bkDigit0);
        return false; // the part scripts still see the digit
    }
    return false;
}

bool TQVExeDM::BoardKeyUp(int& key, int shift, int source, TObj* root) {
    if (!App().BoardMode) return false;
    // Only a key whose key down began a tool action releases its button: a key up alone (its
    // key down went to another window, or was ignored) must not act as a release.
    const bool toolAction = KeyToolActive;
    KeyToolActive = false;
    if (source >= kSrcDialog) return false;
    const bool ctrl = (shift & kCtrl) != 0, alt = (shift & kAlt) != 0;
    int tool = ToolOfKey(key);
    if (key == bkDelete && !ctrl && !alt) {
        if (source >= kSrcControl) return false;
        if (TObj* focus = FocusInside(root); focus && FToolBtnIndex == tbArrow) {
            Post(mcObjEditPanel, focus, 0); // the panel with its Delete button focused
            tool = -1;
        }
    }
    if (ctrl || alt || tool < 0 || !toolAction) return false;
    BoardMouseUp(tool, 0, kToolKeyButtons, root);
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        form->FormMouseMove(nullptr, 0, 0, 0); // synthetic: at the cursor's position
        if (!form->isActiveWindow() && !QApplication::activeWindow()) form->activateWindow();
    }
    UpdateCursorAndHint(true, MouseObj);
    CatchOverlayMouse(FToolBtnIndex != tbArrow);
    return true;
}

void TQVExeDM::ToolBtnClickMItemClick(int tool) {
    static constexpr int kKeys[] = {0, bkF11, bkInsert, bkDelete, bkF4, bkF5, bkF5 + 1, bkF5 + 2, bkF5 + 3, bkF9};
    if (tool < tbZoom || tool > tbPen4) return;
    int key = kKeys[tool];
    BoardKeyDown(key, 0, 0, nullptr);
    key = kKeys[tool];
    BoardKeyUp(key, 0, 0, nullptr);
}
