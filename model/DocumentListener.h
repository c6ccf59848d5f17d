// The change stream of the open document: what changed in the model, told once, where it
// happens, to every listener registered on it (recording parts, the inspector, the board).
//
// A listener derives from TDocumentListener and overrides what it wants to hear; the others do
// nothing. It registers on the stream of the open document, App().Changes (model/Host.h), and
// removes itself before it goes. Listeners hear the notifications in the order they registered.
// A listener may add or remove listeners (itself too) while it is told something: one removed
// then hears nothing more, one added hears the next notification on.
//
// Reporting costs one load and one branch while nobody listens: the script's assignments and the
// run engine's tick report on every step.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TObj;
class TValData;

// How a script wrote a value cell: its value ("="), or elements of its next value ("#=", taken
// over at the next tick).
enum class TCellWrite : uint8_t { Value, NextElements };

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
};

// The listeners of one document and the reports to them. Each report is an inline test of an
// empty list; the delivery itself is out of line.
class TDocumentChanges {
public:
    TDocumentChanges() = default;
    TDocumentChanges(const TDocumentChanges&) = delete;
    TDocumentChanges& operator=(const TDocumentChanges&) = delete;

    // Adds a listener at the end (once: adding one already there does nothing); null is ignored.
    void AddListener(TDocumentListener* listener);
    // Removes a listener; it hears nothing from then on, also in a delivery under way.
    void RemoveListener(TDocumentListener* listener);
    bool HasListeners() const { return Live.load(std::memory_order_relaxed) != 0; }

    void PartChanged(TObj* part, int what, TObj* cause) {
        if (HasListeners()) [[unlikely]]
            SendPartChanged(part, what, cause);
    }
    void CellWritten(TValData* cell, TObj* executing, TCellWrite write) {
        if (HasListeners()) [[unlikely]]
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
        if (HasListeners()) [[unlikely]]
            SendInputSeen(part, eventId, pressMs, cause);
    }
    void BoardDrawingChanged(int left, int top, int right, int bottom) {
        if (HasListeners()) [[unlikely]]
            SendBoardDrawingChanged(left, top, right, bottom);
    }
    void PagesMoved(TObj* part, int a, int b) {
        if (HasListeners()) [[unlikely]]
            SendPagesMoved(part, a, b);
    }
    void RunTicked() {
        if (HasListeners()) [[unlikely]]
            SendRunTicked();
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
    template <typename F> void Deliver(F tell);

    // Worker threads' scripts report too: the list is kept under Lock (re-entrant, so that a
    // listener may register and unregister while it is told something).
    std::recursive_mutex Lock;
    // Registration order; a listener removed during a delivery leaves a null slot until the
    // outermost delivery ends.
    std::vector<TDocumentListener*> Listeners;
    std::atomic<uint32_t> Live{0};
    int Depth = 0;
};
