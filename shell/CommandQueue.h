// The main form's deferred command queue.
//
// Actions that open dialogs, rebuild parts or save must not run inside the event that triggers
// them (a mouse capture, a popup menu, a tick of the run engine). The event posts a numbered
// command; the main form's update pass runs the queued commands in posting order, each with the
// run held paused, before it repaints. Posting the first input-locking command of a burst
// disables the main form and the object edit windows until the queue has run.
//
// The queue belongs to the main form, which answers what the queue asks of it (enabling windows,
// menus, the topmost repair, the command handlers) as its TCommandOwner.
//
// Part and window arguments are kept in pointer-sized fields. When a part or window named by a
// queued entry is destroyed, ForgetTarget marks the entry; a marked entry runs nothing, so a
// command never acts on a part that is gone (nor on a new one that reuses its address).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class TObj;

// Command numbers (4, 16, 17, 18, 22 and 23 are never posted).
enum TMainCommand : uint8_t {
    mcBoardMenu = 0,
    mcObjEditPanel = 1,
    mcEditBoardText = 2,
    mcPagePanel = 3,
    mcColorEdit = 5,
    mcAnimEdit = 6,
    mcSave = 7,
    mcContextMenu = 8,
    mcCloseApp = 9,
    mcDropFiles = 10,
    mcDropClipObj = 11,
    mcEndDragOut = 12,
    mcEffectEdit = 13,
    mcTextBkColorEdit = 14,
    mcTextEdit = 15,
    mcRenameObj = 19,
    mcCloseQuery = 20,
    mcPrint = 21,
    mcDeleteAnimPages = 25,
    mcToolDialog = 26,
    mcObjWindowRefit = 27,
    mcPaste = 28,
    mcApplyChangeItem = 29,
    mcSaveHintScript = 30,
    mcLoadHintScript = 31,
    mcCreateBoard = 32,
    mcOpenFile = 33,
    mcApplyScale = 34,
    mcAbout = 35,
};
constexpr int kMainCommandCount = 36;

// True when posting the command into an empty queue disables input until the queue has run.
bool CommandLocksInput(uint8_t type);

// One queued command.
struct TEventData {
    uint8_t Type = 0;
    void* Data = nullptr; // a part, a window or a form; null when the command takes none
    intptr_t Value = 0;   // a part, a menu item, a mode number or a count (pointer-sized)
    std::string Text;     // the new name of command 19; empty otherwise
    // A part or window named by Data or Value was destroyed while the entry waited.
    bool TargetGone = false;

    TObj* DataObj() const { return TargetGone ? nullptr : static_cast<TObj*>(Data); }
    TObj* ValueObj() const { return TargetGone ? nullptr : reinterpret_cast<TObj*>(Value); }
};

// What the queue asks of its owner, the main form, which implements it with its own members; a
// test stands in for the form to drive the queue without one. The board menu and the exit
// question are the board's (BoardHooks), the cursor and the buttons the desktop's
// (shell/Desktop.h), the drawing layer and the run-time focus the model's services.
class TCommandOwner {
  public:
    virtual ~TCommandOwner() = default;
    // Input lock: the main form and its object edit windows disabled (false), enabled again (true).
    virtual void SetInputEnabled(bool enabled) = 0;
    // Runs a command the queue does not run itself (all but 8, 20 and 21).
    virtual void RunFormCommand(const TEventData& entry) = 0;
    // Command 8: the update pass; the part of the object edit window the popup was asked on (null
    // when window is none of them) and that window's cursor (null: none); the run-time popup
    // menu; the release that follows a board popup, which is ignored.
    virtual void UpdatePass() = 0;
    virtual TObj* ObjWindowPart(void* window) = 0;
    virtual void ResetWindowCursor(void* window) = 0;
    virtual void PopupRunTimeMenu(int x, int y) = 0;
    virtual void IgnoreNextMouseUp() = 0;
    // Command 20: the save command (the file written, empty when cancelled or failed), then the
    // close permission and the end of the run.
    virtual std::string SaveDocument() = 0;
    virtual void AllowCloseAndStop() = 0;
    // Command 21: a printer is there; the print dialog.
    virtual bool HasPrinter() = 0;
    virtual void OpenPrintDialog() = 0;
    // The stay-on-top windows: the transparent overlay, the main form's stay-on-top state, a
    // foreground window of another process, raising them, stepping down around a modal dialog,
    // and the overlay's mouse catching.
    virtual bool OverlayExists() const = 0;
    virtual bool StaysOnTop() = 0;
    virtual bool ForegroundIsOtherProcess() = 0;
    virtual void MakeTopmost() = 0;
    virtual void DropTopmost() = 0;
    virtual void RestoreTopmost() = 0;
    virtual bool OverlayCatchesMouse() = 0;
    virtual void SetOverlayCatchMouse(bool catchAll) = 0;
};

class TCommandQueue {
  public:
    explicit TCommandQueue(TCommandOwner& owner) : Owner(owner) {}
    TCommandQueue(const TCommandQueue&) = delete;
    TCommandQueue& operator=(const TCommandQueue&) = delete;

    // Appends a command (empty text) and sets UpdatePending; returns its list index.
    int PostCommand(void* data, intptr_t value, uint8_t type);
    int PostCommandText(void* data, intptr_t value, const std::string& text, uint8_t type);
    // Entries equal in type, data and value.
    int CountQueuedCommands(uint8_t type, void* data, intptr_t value) const;
    int Size() const { return int(Queue.size()); }
    const TEventData& At(int i) const { return *Queue[size_t(i)]; }

    // Runs the queued commands from the front, including those posted meanwhile; afterwards
    // enables input, yields once and lets the run engine re-send a mouse move. Does nothing
    // while painting is held (the entries wait). Returns the number of commands run.
    int RunPending();
    // Runs one entry with the run held paused.
    void RunCommand(const TEventData& entry);

    // A part or window is being destroyed: entries naming it run nothing.
    void ForgetTarget(const void* target);

    // The print menu item: saves the current page's drawing layer (board mode), clears the
    // run-time focus and posts command 21.
    void PrintMItemClick(TObj* root);

    uint8_t RunningCommand = 0;
    uint8_t OutsideAppStarted = 0;
    uint8_t InputLocked = 0;

  private:
    void ContextMenu(const TEventData& entry);
    void CloseQuery();
    void Print();
    void RepairTopmost();

    TCommandOwner& Owner;
    std::deque<std::unique_ptr<TEventData>> Queue;
    // The entry being run (taken off the queue) so ForgetTarget can mark it too.
    TEventData* Current = nullptr;
};
