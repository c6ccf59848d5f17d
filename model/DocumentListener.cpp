/*
 * Keeps the listeners in registration order and calls them synchronously on the reporting thread.
 * The Send methods differ only in the callback they hand to Deliver and in whether tree-only
 * listeners hear it. One recursive lock guards the list and the depth and stays held through the
 * callbacks, so a report from another thread waits until the running delivery ends.
 */
#include "model/DocumentListener.h"

#include <algorithm>

void TDocumentChanges::AddListener(TDocumentListener* listener, TListenTo what) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> hold(Lock);
    auto same = [&](const TSlot& s) { return s.Listener == listener; };
    // A repeated registration leaves the first slot as it is: a listener added for the tree and
    // then for everything still hears only the tree.
    if (std::any_of(Listeners.begin(), Listeners.end(), same)) return;
    const bool treeOnly = what == TListenTo::Tree;
    Listeners.push_back(TSlot{listener, treeOnly});
    Live.fetch_add(1, std::memory_order_relaxed);
    if (!treeOnly) LiveAll.fetch_add(1, std::memory_order_relaxed);
}

void TDocumentChanges::RemoveListener(TDocumentListener* listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> hold(Lock);
    auto at = std::find_if(Listeners.begin(), Listeners.end(), [&](const TSlot& s) { return s.Listener == listener; });
    if (at == Listeners.end()) return;
    // The counters drop at once even if the slot has to stay for now, so they can be lower than
    // the list's size.
    Live.fetch_sub(1, std::memory_order_relaxed);
    if (!at->TreeOnly) LiveAll.fetch_sub(1, std::memory_order_relaxed);
    // During a delivery the slots keep their places; the outermost delivery closes the gaps.
    if (Depth > 0)
        at->Listener = nullptr;
    else
        Listeners.erase(at);
}

// Tells each listener registered when the delivery starts and still registered when its turn
// comes. The slots are read by index: a listener may add one (the list may grow and move).
template <typename F> void TDocumentChanges::Deliver(bool tree, F tell) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    // Built after the lock and so destroyed before it: the gaps are closed under the lock, also
    // when a callback throws. A nested delivery closes none, because the outer loop still relies
    // on its index and count.
    struct Level {
        TDocumentChanges& Changes;
        explicit Level(TDocumentChanges& c) : Changes(c) { ++Changes.Depth; }
        ~Level() {
            if (--Changes.Depth == 0)
                std::erase_if(Changes.Listeners, [](const TSlot& s) { return s.Listener == nullptr; });
        }
    } level(*this);
    // Fixed up front: with two slots, a third added by the first callback is not reached by this
    // loop.
    const size_t n = Listeners.size();
    for (size_t k = 0; k < n; ++k) {
        const TSlot slot = Listeners[k];
        if (slot.Listener && (tree || !slot.TreeOnly)) tell(*slot.Listener);
    }
}

// The flag has to agree with the header's inline test: false goes with HasListenersOfEverything,
// true with HasListeners.
void TDocumentChanges::SendPartChanged(TObj* part, int what, TObj* cause) {
    Deliver(false, [&](TDocumentListener& l) { l.PartChanged(part, what, cause); });
}
void TDocumentChanges::SendCellWritten(TValData* cell, TObj* executing, TCellWrite write) {
    Deliver(false, [&](TDocumentListener& l) { l.CellWritten(cell, executing, write); });
}
void TDocumentChanges::SendPartAdded(TObj* part) {
    Deliver(true, [&](TDocumentListener& l) { l.PartAdded(part); });
}
void TDocumentChanges::SendPartRemoved(TObj* part, TObj* replacement) {
    Deliver(true, [&](TDocumentListener& l) { l.PartRemoved(part, replacement); });
}
void TDocumentChanges::SendPartRenamed(TObj* part, const std::string& oldName) {
    Deliver(true, [&](TDocumentListener& l) { l.PartRenamed(part, oldName); });
}
void TDocumentChanges::SendInputSeen(TObj* part, int eventId, int pressMs, TObj* cause) {
    Deliver(false, [&](TDocumentListener& l) { l.InputSeen(part, eventId, pressMs, cause); });
}
void TDocumentChanges::SendBoardDrawingChanged(int left, int top, int right, int bottom) {
    Deliver(false, [&](TDocumentListener& l) { l.BoardDrawingChanged(left, top, right, bottom); });
}
void TDocumentChanges::SendPagesMoved(TObj* part, int a, int b) {
    Deliver(true, [&](TDocumentListener& l) { l.PagesMoved(part, a, b); });
}

void TDocumentChanges::SendRunTicked() {
    Deliver(false, [](TDocumentListener& l) { l.RunTicked(); });
}
void TDocumentChanges::SendEntryPublished(TExecDM* exec, TObj* executing, int entry, int flags, void* holder,
                                          int depth) {
    Deliver(false, [&](TDocumentListener& l) { l.EntryPublished(exec, executing, entry, flags, holder, depth); });
}
