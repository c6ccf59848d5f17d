/*
 * Forwards the model's calls to the inspector's windows, which hold the state themselves. Queries,
 * refreshes and hiding mostly go through accessors that may return null and then do nothing, while
 * calls that must show something use the creating accessors, so that a mere question does not
 * bring a window into being. InstallInspectorServices hands the one seam object to the model;
 * UninstallInspectorServices takes it back together with the change listeners.
 */
#include "inspector/InspectorServices.h"

#include "inspector/AddValLinkEqu.h"
#include "inspector/AnimDialog.h"
#include "inspector/ChangeObj.h"
#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "inspector/HintWin.h"
#include "inspector/InspectorWatch.h"
#include "inspector/LinkEquationDialog.h"
#include "inspector/RecEdit.h"
#include "inspector/ValuePartDialog.h"
#include "export/RecScreenF.h"
#include "inspector/WatchList.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/DropTarget.h"
#include "shell/MainForRun.h"

void TInspectorSeam::MergeChildScripts(TObj* part, bool intoParent) {
    AddValLinkEquF().MergeChildScripts(part, intoParent);
}

TObj* TInspectorSeam::RecordScreen(TObj* parent) { return RunScreenRecorder(parent); }

TObj* TInspectorSeam::ShowValuePartDialog(TObj* target, TObj* owner, const std::string& name, TObj* shown, double x,
                                          double y) {
    return RunValuePartChooser(target, owner, name, shown, x, y);
}

TObj* TInspectorSeam::ValueLinkDialog(TObj* parent) { return RunValuePartChooser(parent, nullptr, {}, nullptr, 0, 0); }

void TInspectorSeam::ShowConnectorEditor(TObj* part) {
    // The script editor takes it as a drop of the connector-editing kind, so that it shows what
    // the dialog changed in its part.
    TMainForRunF* form = AppGlobals().MainForRunF;
    // The main form carries the drag kind only while the drop is handled. The reset to 0 below
    // ends the simulated drag; without it the form would still report a connector drag afterwards.
    if (form) form->DragKind = kDragKindConnectors;
    CreateHintEditF()->EquMemoDragDrop(kDragKindConnectors, part);
    if (form) form->DragKind = 0;
}
// ---- the part information window ----

bool TInspectorSeam::HintEditExists() { return HintEditF() != nullptr; }

void TInspectorSeam::CreateHintEdit() { CreateHintEditF(); }

TObj* TInspectorSeam::GetObj() { return HintEditF() ? HintEditF()->GetObj() : nullptr; }

void TInspectorSeam::SetRefresh() {
    if (THintEditF* w = HintEditF()) w->SetRefresh();
}

void TInspectorSeam::SetCaption(const std::string& text) {
    if (THintEditF* w = HintEditF()) w->setWindowTitle(QString::fromStdString(text));
}

void TInspectorSeam::ShowFocusInTools(TObj* part) {
    THintEditF* w = HintEditF();
    // The part information window is switched only when it is visible and shows another part, and
    // a null part leaves it as it is. A visible animation window gets the part in either case,
    // null included.
    if (w && w->isVisible() && part && w->GetObj() != part) w->ShowObjAtLine(part, -1, -1);
    if (TAnimEditF* a = AnimEditF(); a && a->isVisible()) a->SetTargetObj(part);
}

void TInspectorSeam::ToggleObjInfo(TObj* part) { ToggleHintEditF(part); }

void TInspectorSeam::ShowScriptAtLine(TObj* part, int line) {
    THintEditF* w = CreateHintEditF();
    // A hidden window gets its part before it is shown, and only then goes to the line; a visible
    // one goes there directly.
    if (!w->isVisible()) {
        w->SetObj(part);
        w->show();
    }
    w->ShowObjAtLine(part, line, 0);
}
void TInspectorSeam::ShowObjInfoModal(TObj* part) { CreateHintEditF()->ShowModal(part); }

bool TInspectorSeam::ResizeDialog(TObj* part, TRect& rect) { return RunResizeDialog(part, rect); }

void TInspectorSeam::AnimDialog(TObj* part, bool show, bool modal) {
    // Hiding uses the accessor that may return null, so a request to hide does not create the
    // dialog.
    if (!show) {
        if (TAnimEditF* w = AnimEditF()) w->hide();
        return;
    }
    TAnimEditF* w = CreateAnimEditF();
    // The modal path hands everything to ShowModal and must return here, or the modeless show
    // below would follow once the modal run is over.
    if (modal) {
        w->ShowModal(part);
        return;
    }
    w->SetTargetObj(part);
    w->show();
    w->raise();
    w->activateWindow();
}

bool TInspectorSeam::AnimDialogShown() { return AnimEditF() && AnimEditF()->isVisible(); }

// The page delete and the two script file commands end here even when their window does not exist,
// so they do not reach the base class, which receives the other commands.
void TInspectorSeam::RunEditorCommand(int command, TObj* part) {
    if (command == mcDeleteAnimPages) {
        if (TAnimEditF* w = AnimEditF()) w->DeleteSelectedPages();
        return;
    }
    if (command == mcSaveHintScript || command == mcLoadHintScript) {
        THintEditF* w = HintEditF();
        if (!w) return;
        if (command == mcSaveHintScript) w->SaveToFileMItemClick();
        else w->LoadFromFileMItemClick();
        return;
    }
    TInspectorDialogs::RunEditorCommand(command, part);
}

bool TInspectorSeam::ObjInfoShown() { return HintEditF() && HintEditF()->isVisible(); }

void TInspectorSeam::SetEditorFontSize(int size) {
    if (THintEditF* w = HintEditF()) w->SetEditorFontSize(size);
    // HintWinMade returns the window only if it was made already; HintWinF() would create it just
    // to set a font size.
    if (THintWinF* w = HintWinMade()) w->SetEditorFontSize(size);
    SetRecEditFontSize(size);
}

bool TInspectorSeam::HintWinVisible() { return HintWinShown(); }
// Setting the text makes the hint window on first use, whereas HideHintWin leaves a window that
// was not made alone.
void TInspectorSeam::SetHintWinText(const std::string& text) { HintWinF().SetText(text); }
void TInspectorSeam::HideHintWin() {
    if (THintWinF* w = HintWinMade()) w->hide();
}
void TInspectorSeam::ShowHintWindow() { HintWinF().ShowFromMenu(); }

// The hint window is not among those hidden, and nothing here shows the three windows again.
void TInspectorSeam::HideForTransparentDisplay() {
    if (THintEditF* w = HintEditF()) w->hide();
    if (TFindObjF* w = FindObjF()) w->hide();
    if (TAnimEditF* w = AnimEditF()) w->hide();
}

// ---- the watch list and the call trace ----

bool TInspectorSeam::HasWatchList() { return !WatchList().Empty(); }

// The leading :: selects the free function; without it the name would resolve to this method,
// which would call itself without end.
void TInspectorSeam::PrintCallTrace(TExecDM* exec, int depth, const std::string& suffix) {
    ::PrintCallTrace(exec, depth, suffix);
}

// ---- the part search window ----

void TInspectorSeam::ToggleFindWindow() {
    TFindObjF* w = CreateFindObjF();
    // A window that is visible but covered by another one counts as shown, so the toggle hides it
    // and does not raise it.
    if (w->isVisible()) {
        w->hide();
        return;
    }
    w->show();
    w->raise();
}

bool TInspectorSeam::FindWindowShown() { return FindObjF() && FindObjF()->isVisible(); }

// The keyword follows the focus part even while the window is hidden.
void TInspectorSeam::FindFocusObj() { CreateFindObjF()->FindFocusObj(); }

void InstallInspectorServices() {
    // Being static, the object outlives this call, so the pointer given to the model stays valid,
    // and a repeated install passes the same object.
    static TInspectorSeam seam;
    InstallInspector(&seam);
}

void UninstallInspectorServices() {
    // PartRemoved asks Inspector() on each removal, so the listeners come off together with the
    // services they rely on.
    InstallInspector(nullptr);
    RemoveInspectorWatch();
}
