// The inspector's side of the model's inspector seam (TInspectorServices): what the inspector
// subsystem offers the lower folders.
#pragma once

#include "inspector/InspectorDialogs.h"

class TInspectorSeam : public TInspectorDialogs {
public:
    void MergeChildScripts(TObj* part, bool intoParent) override;
    TObj* RecordScreen(TObj* parent) override;
    // The value-part chooser: for a dropped variable, and from the board's command.
    TObj* ShowValuePartDialog(TObj* target, TObj* owner, const std::string& name, TObj* shown, double x,
                              double y) override;
    TObj* ValueLinkDialog(TObj* parent) override;
    // The connector editor (the link-equation dialog without a variable).
    void ShowConnectorEditor(TObj* part) override;

    // The part information window.
    bool HintEditExists() override;
    void CreateHintEdit() override;
    TObj* GetObj() override;
    void SetRefresh() override;
    void SetCaption(const std::string& text) override;
    void ShowFocusInTools(TObj* part) override;
    void ToggleObjInfo(TObj* part) override;
    void ShowScriptAtLine(TObj* part, int line) override;
    void ShowObjInfoModal(TObj* part) override;
    // Besides the text editor's commands: saving (30) and loading (31) every script from the
    // part information window.
    void RunEditorCommand(int command, TObj* part) override;
    bool ResizeDialog(TObj* part, TRect& rect) override;

    // The animation dialog (and command 25, its page delete, through RunEditorCommand).
    void AnimDialog(TObj* part, bool show, bool modal) override;
    bool AnimDialogShown() override;

    // The hint window.
    bool HintWinVisible() override;
    void SetHintWinText(const std::string& text) override;
    void HideHintWin() override;
    void ShowHintWindow() override;
    bool ObjInfoShown() override;
    void SetEditorFontSize(int size) override;
    void HideForTransparentDisplay() override;

    // The watch list and the call trace (on the interpreter's thread).
    bool HasWatchList() override;
    void PrintCallTrace(TExecDM* exec, int depth, const std::string& suffix) override;

    // The part search window.
    void ToggleFindWindow() override;
    bool FindWindowShown() override;
    void FindFocusObj() override;
};

// Installs the inspector's seam object as the model's inspector services.
void InstallInspectorServices();
// Back to no inspector (tests).
void UninstallInspectorServices();
