// The main form's deferred command queue.
//
// Actions that open dialogs, rebuild parts or save must not run inside the event that triggers
// them (a mouse capture, a popup menu, a tick of the run engine). The event posts a numbered
// command; the main form's update pass runs the queued commands in posting order, each with the
// run held paused, before it repaints. Posting the first input-locking command of a burst
// disables the main form and the object edit windows until the queue has run.
//
// The queue belongs to the main form but does not depend on it: what it needs of the main form
// (enabling windows, menus, the topmost repair, the command handlers owned by other units) goes
// through TCommandHost, whose defaults do nothing.
//
// Part and window arguments are kept in pointer-sized fields. When a part or window named by a
// queued entry is destroyed, ForgetTarget marks the entry; a marked entry runs nothing, so a
// command never acts on a part that is gone (nor on a new one that reuses its address).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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

// What the queue needs of the main form and of the units whose commands it runs.
class TCommandHost {
  public:
    virtual ~TCommandHost() = default;
    // Input lock: disable every object edit window and then the main form; enable them again.
    virtual void DisableInput() {}
    virtual void EnableInput() {}
    // Runs the handler of a command owned by another unit (the table of commands); commands 8,
    // 20 and 21 are run by the queue itself through the members below.
    virtual void RunHandler(const TEventData& /*entry*/) {}

    // Command 8: the update pass once, the screen cursor, hints, menus.
    virtual void RunUpdatePass() {}
    virtual void CursorPos(int& x, int& y) { x = y = 0; }
    virtual void CancelHint() {}
    // The part shown by an object edit window, or null when window is not one of them.
    virtual TObj* ObjWindowPart(void* /*window*/) { return nullptr; }
    virtual void ResetWindowCursor(void* /*windowOrNullForMainForm*/) {}
    virtual void SetBoardPopupTarget(TObj* /*part*/) {}
    virtual void PopupBoardMenu(int /*x*/, int /*y*/) {}
    virtual void PopupRunTimeMenu(int /*x*/, int /*y*/) {}
    virtual void SetIgnoreMouseUp() {}
    virtual void TakeFocusAsPendingFocus() {}
    virtual bool MouseButtonHeld() { return false; }

    // Command 20.
    virtual bool MainFormActive() { return true; }
    virtual int AskExit() { return -1; }              // -1 cancel, 0 end, 1 save and end
    virtual std::string SaveDocument() { return {}; } // file name, empty when cancelled
    virtual void SetCloseAllowed() {}
    virtual void RequestStop() {}

    // Command 21 and the print menu item.
    virtual bool HasPrinter() { return false; }
    virtual void DropTopmost() {}
    virtual void RestoreTopmost() {}
    virtual void ShowPrintDialog() {}
    virtual void SaveDrawLayer(int /*page*/) {}
    virtual void SetFocusObj(TObj* /*part*/) {}

    // Topmost repair after a command.
    virtual bool OverlayExists() { return false; }
    virtual bool MainFormStayOnTop() { return false; }
    virtual bool ForegroundIsOtherProcess() { return false; }
    virtual void MakeTopmost() {}
    virtual bool OverlayCatchMouse() { return false; }
    virtual void SetOverlayCatchMouse(bool /*on*/) {}
};

class TCommandQueue {
  public:
    TCommandQueue() = default;
    explicit TCommandQueue(TCommandHost* host) : Host(host) {}
    TCommandQueue(const TCommandQueue&) = delete;
    TCommandQueue& operator=(const TCommandQueue&) = delete;

    void SetHost(TCommandHost* host) { Host = host; }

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

    TCommandHost DefaultHost;
    TCommandHost* Host = nullptr;
    TCommandHost& H() { return Host ? *Host : DefaultHost; }
    std::deque<std::unique_ptr<TEventData>> Queue;
    // The entry being run (taken off the queue) so ForgetTarget can mark it too.
    TEventData* Current = nullptr;
};
