// What the start-up, the main window and the shutdown need from units that are built apart from
// them: the part-tree reader and its page operations, the file import, the board layer, the
// window modes, the run engine, the command queue, the render pass, the object edit windows,
// the password dialog and the save command.
//
// Each is a virtual member with a plain default, so the program starts and runs without those
// units; the owning unit derives from TShellHooks and installs its instance with
// InstallShellHooks (tests install doubles).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class TObj;
class TPFile;
class QPainter;
class TMainForRunF;
struct TEventData;

class TShellHooks {
  public:
    virtual ~TShellHooks() = default;

    // ---- part tree ----
    // Reads a document or part file as a root part with its own container; null (or a root of
    // kind 0) when nothing could be read. The default opens the container only and gives it an
    // empty image root of 800 x 600 named after the file, so that the header words apply.
    virtual TObj* OpenDocument(const std::string& path);
    // A new board: a root image part of 800 x 600 named "新しい白板", animation mode 3.
    virtual TObj* NewBoard();
    // Stores change flags (default: ChangeFlags and UpdatePending).
    virtual void SetModified(TObj* part, uint8_t flags);
    // Sets the magnification and makes it part of the real size.
    virtual void ScaleToSize(TObj* part, int width, int height);

    // ---- file import (image files named on the command line) ----
    // The file as a new root part (load only), or null. Default: null.
    virtual TObj* ImportImageFile(const std::string& /*path*/) { return nullptr; }

    // ---- board layer ----
    virtual void InitBoardSettings() {}
    virtual void ApplyBoardSettings() {}   // settings into the main form and the header
    virtual void TakeDocumentSettings() {} // the document's options into the settings
    // Board size of the settings; false while there are no settings.
    virtual bool GetBoardSize(int& /*width*/, int& /*height*/) { return false; }
    virtual void SetBoardSize(int /*width*/, int /*height*/) {}
    virtual int GetSettingsWindowMode() { return 0; }
    virtual void SetSettingsWindowMode(int /*mode*/) {}
    virtual void LoadSettingsFile(const std::string& /*path*/, bool /*takeSize*/) {}
    // The board's tool buttons (default: the board controller's, with its way to the screen).
    virtual void InitToolImages(TObj* root);
    virtual void SetBoardMenuCaption(const std::string& /*caption*/) {}
    // Board exit question (the close command): -1 cancel, 0 end without saving, 1 save and end.
    // Default (no board layer, so nothing to save): end.
    // The board's exit question: -1 cancel, 0 end without saving, 1 save and end. The default
    // is the exit panel (shell/ExitPanel.h).
    virtual int AskExit();
    // The client area changed size (default: the board controller's view follows it).
    virtual void ResizeBoardView();

    // ---- window modes, hints ----
    virtual void SetWindowMode(TMainForRunF* /*form*/, int /*mode*/) {}
    virtual void SetEditorFontSize(int /*size*/) {}
    virtual void SetTaskbarHidden(bool /*hidden*/) {}
    // The script compiler's switch that hides run-time error messages.
    virtual void SetHideRunErrors(bool /*on*/) {}

    // ---- run engine and message console ----
    // Default: the run engine of this folder (TSimMainF) driven by the main form, and the console.
    virtual void CreateRunEngine();
    virtual void CreateConsole();
    virtual void StartRun(TObj* root);
    // Asks the run to end; its stop shuts the application down. Without a run the shutdown
    // follows at once.
    virtual void RequestStop(TMainForRunF* form);
    virtual void SetRunSpeed(int percent);
    virtual void SetNoPageKeys(bool /*on*/) {}
    // The exit command (file, parameters) the engine holds; empty file = none.
    virtual std::pair<std::string, std::string> ExitCommand() { return {}; }
    virtual void CloseMidi() {}
    // The run engine's application-active flag.
    virtual void SetAppActive(bool /*active*/) {}
    // The 100 ms mouse check of the main window.
    virtual void MouseCheckTimerTimer(TMainForRunF* /*form*/) {}
    // The main form lost the focus: a key-held board action ends, a drawing-pen shape finishes.
    virtual void FormDeactivate(TMainForRunF* /*form*/) {}

    // ---- command queue, render pass, object edit windows ----
    // Default: the main form's command queue.
    virtual void PostCommand(TMainForRunF* form, int type, void* data, int64_t value);
    virtual int CountQueuedCommands(TMainForRunF* form, int type, void* data, int64_t value);
    // Handlers of queued commands owned by other units (all but 8, 9, 10, 20 and 21).
    virtual void RunCommand(TMainForRunF* /*form*/, const TEventData& /*entry*/) {}
    // The update pass: the queued commands, then the repaint (default: the main form's pass).
    virtual void UpdatePass(TMainForRunF* form);
    // Paints the client area (default: what the main form's passes rendered).
    virtual void Paint(TMainForRunF* form, QPainter& painter);
    virtual void SetObjWindowsEnabled(bool /*enabled*/) {}
    // Default: the main form's display list.
    virtual void ClearDisplayList();
    virtual void DisplayListForget(TObj* removed);
    virtual void ObjWindowsNotifyRemoved(TObj* /*removed*/) {}
    virtual void FinderNotifyRemoved(TObj* /*removed*/) {}
    virtual void DestroyObjWindows() {}
    // Closes the active object edit window; false when none is active.
    virtual bool CloseActiveObjWindow() { return false; }
    virtual void SetObjWindowCaptions() {}
    virtual void HideToolWindows() {}
    virtual void DropFiles(TMainForRunF* /*form*/) {}

    // ---- dialogs ----
    // Run-time password dialog; true when the right password was given. Default: refused.
    virtual bool AskPassword(const std::string& /*caption*/, TPFile* /*container*/,
                             const std::string& /*passwordFile*/) {
        return false;
    }
    // Saves the document; the file name written, empty when cancelled or failed. The default
    // is the main form's save command.
    virtual std::string SaveDocument(TMainForRunF* form);

    // ---- process-wide random generator (page shuffles); default: the run engine's ----
    virtual int Random(int n);
};

TShellHooks& ShellHooks();
void InstallShellHooks(TShellHooks* hooks); // null restores the defaults; caller keeps ownership
