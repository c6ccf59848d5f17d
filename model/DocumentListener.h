// The change stream of the open document: what changed in the model, told once, where it
// happens, to every listener registered on it (recording parts, the inspector, the main form).
//
// A listener derives from TDocumentListener and overrides what it wants to hear; the others do
// nothing. It registers on the stream of the open document, App().Changes (model/Host.h), and
// removes itself before it goes. Listeners hear the notifications in the order they registered.
// A listener may add or remove listeners (itself too) while it is told something: one removed
// then hears nothing more, one added hears the next notification on.
//
// A listener hears everything, or only the changes of the tree (TListenTo::Tree: parts added,
// removed and renamed, pages renumbered), as the main form, which lets go of removed parts for as
// long as it lives. Reporting the run's changes (properties, cells, input, drawing, ticks, the
// entries a statement publishes) costs one load and one branch while no listener of everything
// is registered: the script's assignments and the run engine's tick report on every step.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TExecDM;
class TObj;
class TValData;

// How a script wrote a value cell: its value ("="), or elements of its next value ("#=", taken
// over at the next tick).
enum class TCellWrite : uint8_t { Value, NextElements };

// What a listener hears: every notification, or only PartAdded, PartRemoved, PartRenamed and
// PagesMoved.
enum class TListenTo : uint8_t { Everything, Tree };

class TDocumentListener {
public:
    virtual ~TDocumentListener() = default;
    // A property, system variable or run state of a part changed. what: its code (svP .. svError
    // in model/EventCodes.h: the property written, svD for a control's or table's data, svRun,
    // svStop, svGoto for the run commands); cause: the part whose script made the change, or null.
    virtual void PartChanged(TObj* /*part*/, int /*what*/, TObj* /*cause*/) {}
    // A script of the executing part wrote a value cell (a worker thread's script too: listeners
    // are then told on that thread).
    virtual void CellWritten(TValData* /*cell*/, TObj* /*executing*/, TCellWrite /*write*/) {}
    // A part was added to the document (made, pasted, inserted or cut out on the board).
    virtual void PartAdded(TObj* /*part*/) {}
    // A part is being removed from the document (replacement: the part that takes its place, or
    // null). It still exists while the listeners hear it.
    virtual void PartRemoved(TObj* /*part*/, TObj* /*replacement*/) {}
    // A part took a new name (its streams are already filed under it).
    virtual void PartRenamed(TObj* /*part*/, const std::string& /*oldName*/) {}
    // Input the run engine handed to a part: a click (eventId svMouseClick, pressMs how long the
    // button was held) or a key (svKeyDown, svKeyPress, svKeyUp; its text in SimState(), pressMs 0);
    // cause: the recording part that replays it, or null.
    virtual void InputSeen(TObj* /*part*/, int /*eventId*/, int /*pressMs*/, TObj* /*cause*/) {}
    // The board's drawing layer changed inside a client rectangle (right and bottom exclusive).
    virtual void BoardDrawingChanged(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    // The pages of a part were renumbered: pages a and b exchanged (a -1: a page was inserted at
    // b; b -1: page a was deleted).
    virtual void PagesMoved(TObj* /*part*/, int /*a*/, int /*b*/) {}
    // The run engine begins a tick (before the queued value changes are committed).
    virtual void RunTicked() {}
    // A statement of the executing part published a changed entry of the part's symbol table
    // (entry: its index; flags: its flag word, with the property code of a property; holder: the
    // value cell, or the part whose property it is). exec: the interpreter, with the calls that
    // led there in its frames below depth. Told on the interpreter's thread, after the elements
    // written for the next value and before the value itself (CellWritten).
    virtual void EntryPublished(TExecDM* /*exec*/, TObj* /*executing*/, int /*entry*/, int /*flags*/,
                                void* /*holder*/, int /*depth*/) {}
};

// The listeners of one document and the reports to them. Each report is an inline test of an
// empty list; the delivery itself is out of line.
class TDocumentChanges {
public:
    TDocumentChanges() = default;
    TDocumentChanges(const TDocumentChanges&) = delete;
    TDocumentChanges& operator=(const TDocumentChanges&) = delete;

    // Adds a listener at the end, hearing what (once: adding one already there does nothing);
    // null is ignored.
    void AddListener(TDocumentListener* listener, TListenTo what = TListenTo::Everything);
    // Removes a listener; it hears nothing from then on, also in a delivery under way.
    void RemoveListener(TDocumentListener* listener);
    // Whether any listener is registered; whether one hears everything.
    bool HasListeners() const { return Live.load(std::memory_order_relaxed) != 0; }
    bool HasListenersOfEverything() const { return LiveAll.load(std::memory_order_relaxed) != 0; }

    void PartChanged(TObj* part, int what, TObj* cause) {
        if (HasListenersOfEverything()) [[unlikely]]
            SendPartChanged(part, what, cause);
    }
    void CellWritten(TValData* cell, TObj* executing, TCellWrite write) {
        if (HasListenersOfEverything()) [[unlikely]]
            SendCellWritten(cell, executing, write);
    }
    void PartAdded(TObj* part) {
        if (HasListeners()) [[unlikely]]
            SendPartAdded(part);
    }
    void PartRemoved(TObj* part, TObj* replacement) {
        if (HasListeners()) [[unlikely]]
            SendPartRemoved(part, replacement);
    }
    void PartRenamed(TObj* part, const std::string& oldName) {
        if (HasListeners()) [[unlikely]]
            SendPartRenamed(part, oldName);
    }
    void InputSeen(TObj* part, int eventId, int pressMs, TObj* cause = nullptr) {
        if (HasListenersOfEverything()) [[unlikely]]
            SendInputSeen(part, eventId, pressMs, cause);
    }
    void BoardDrawingChanged(int left, int top, int right, int bottom) {
        if (HasListenersOfEverything()) [[unlikely]]
            SendBoardDrawingChanged(left, top, right, bottom);
    }
    void PagesMoved(TObj* part, int a, int b) {
        if (HasListeners()) [[unlikely]]
            SendPagesMoved(part, a, b);
    }
    void RunTicked() {
        if (HasListenersOfEverything()) [[unlikely]]
            SendRunTicked();
    }
    void EntryPublished(TExecDM* exec, TObj* executing, int entry, int flags, void* holder, int depth) {
        if (HasListenersOfEverything()) [[unlikely]]
            SendEntryPublished(exec, executing, entry, flags, holder, depth);
    }

private:
    void SendPartChanged(TObj* part, int what, TObj* cause);
    void SendCellWritten(TValData* cell, TObj* executing, TCellWrite write);
    void SendPartAdded(TObj* part);
    void SendPartRemoved(TObj* part, TObj* replacement);
    void SendPartRenamed(TObj* part, const std::string& oldName);
    void SendInputSeen(TObj* part, int eventId, int pressMs, TObj* cause);
    void SendBoardDrawingChanged(int left, int top, int right, int bottom);
    void SendPagesMoved(TObj* part, int a, int b);
    void SendRunTicked();
    void SendEntryPublished(TExecDM* exec, TObj* executing, int entry, int flags, void* holder, int depth);
    // Tells the listeners of everything, and with tree those of the tree too.
    template <typename F> void Deliver(bool tree, F tell);

    // Worker threads' scripts report too: the list is kept under Lock (re-entrant, so that a
    // listener may register and unregister while it is told something).
    std::recursive_mutex Lock;
    // Registration order; a listener removed during a delivery leaves a null slot until the
    // outermost delivery ends.
    struct TSlot {
        TDocumentListener* Listener;
        bool TreeOnly;
    };
    std::vector<TSlot> Listeners;
    // Listeners registered; those of them that hear everything.
    std::atomic<uint32_t> Live{0};
    std::atomic<uint32_t> LiveAll{0};
    int Depth = 0;
};
