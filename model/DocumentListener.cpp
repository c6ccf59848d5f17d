#include "model/DocumentListener.h"

#include <algorithm>

void TDocumentChanges::AddListener(TDocumentListener* listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (std::find(Listeners.begin(), Listeners.end(), listener) != Listeners.end()) return;
    Listeners.push_back(listener);
    Live.fetch_add(1, std::memory_order_relaxed);
}

void TDocumentChanges::RemoveListener(TDocumentListener* listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> hold(Lock);
    auto at = std::find(Listeners.begin(), Listeners.end(), listener);
    if (at == Listeners.end()) return;
    Live.fetch_sub(1, std::memory_order_relaxed);
    // During a delivery the slots keep their places; the outermost delivery closes the gaps.
    if (Depth > 0)
        *at = nullptr;
    else
        Listeners.erase(at);
}

// Tells each listener registered when the delivery starts and still registered when its turn
// comes. The slots are read by index: a listener may add one (the list may grow and move).
template <typename F> void TDocumentChanges::Deliver(F tell) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    struct Level {
        TDocumentChanges& Changes;
        explicit Level(TDocumentChanges& c) : Changes(c) { ++Changes.Depth; }
        ~Level() {
            if (--Changes.Depth == 0) std::erase(Changes.Listeners, nullptr);
        }
    } level(*this);
    const size_t n = Listeners.size();
    for (size_t k = 0; k < n; ++k)
        if (TDocumentListener* listener = Listeners[k]) tell(*listener);
}

void TDocumentChanges::SendPartChanged(TObj* part, int what, TObj* cause) {
    Deliver([&](TDocumentListener& l) { l.PartChanged(part, what, cause); });
}
void TDocumentChanges::SendCellWritten(TValData* cell, TObj* executing, TCellWrite write) {
    Deliver([&](TDocumentListener& l) { l.CellWritten(cell, executing, write); });
}
void TDocumentChanges::SendPartAdded(TObj* part) {
    Deliver([&](TDocumentListener& l) { l.PartAdded(part); });
}
void TDocumentChanges::SendPartRemoved(TObj* part, TObj* replacement) {
    Deliver([&](TDocumentListener& l) { l.PartRemoved(part, replacement); });
}
void TDocumentChanges::SendPartRenamed(TObj* part, const std::string& oldName) {
    Deliver([&](TDocumentListener& l) { l.PartRenamed(part, oldName); });
}
void TDocumentChanges::SendInputSeen(TObj* part, int eventId, int pressMs, TObj* cause) {
    Deliver([&](TDocumentListener& l) { l.InputSeen(part, eventId, pressMs, cause); });
}
void TDocumentChanges::SendBoardDrawingChanged(int left, int top, int right, int bottom) {
    Deliver([&](TDocumentListener& l) { l.BoardDrawingChanged(left, top, right, bottom); });
}
void TDocumentChanges::SendPagesMoved(TObj* part, int a, int b) {
    Deliver([&](TDocumentListener& l) { l.PagesMoved(part, a, b); });
}

void TDocumentChanges::SendRunTicked() {
    Deliver([](TDocumentListener& l) { l.RunTicked(); });
}
