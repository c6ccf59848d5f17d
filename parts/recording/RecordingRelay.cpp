#include "parts/recording/RecordingRelay.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include <QCoreApplication>
#include <QMetaObject>

#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"

namespace {

TRecObjData* RecDataOf(TObj* part) {
    if (!part || part->Kind != okRec || !part->KindData) return nullptr;
    TKindRec* rec = part->KindData->AsRec();
    return rec ? static_cast<TRecObjData*>(rec) : nullptr;
}

bool OnUserInterfaceThread() { return std::this_thread::get_id() == SimState().MainThreadId; }

void CollectTree(const TObj* part, std::unordered_set<const TObj*>& out) {
    std::vector<const TObj*> stack{part};
    while (!stack.empty()) {
        const TObj* p = stack.back();
        stack.pop_back();
        if (!p || !out.insert(p).second) continue;
        for (const TObj* c : p->Children) stack.push_back(c);
    }
}

} // namespace

TRecordingRelay& RecordingRelay() {
    static TRecordingRelay* relay = new TRecordingRelay();
    return *relay;
}

// ---------------------------------------------------------------------------------------------
// Lists.

void TRecordingRelay::Add(std::vector<TObj*>& list, TObj* part) {
    if (!part || std::find(list.begin(), list.end(), part) != list.end()) return;
    auto slot = std::find(list.begin(), list.end(), nullptr);
    if (slot != list.end())
        *slot = part;
    else
        list.push_back(part);
}

void TRecordingRelay::Remove(std::vector<TObj*>& list, TObj* part) {
    if (!part) return;
    auto at = std::find(list.begin(), list.end(), part);
    if (at != list.end()) *at = nullptr;
}

template <typename F> void TRecordingRelay::Walk(std::vector<TObj*>& list, F f) {
    if (WorkerPending.load(std::memory_order_relaxed)) DrainWorkerValues();
    bool sawEmpty = false;
    int& depth = &list == &RecorderList ? RecorderWalks : PlayerWalks;
    ++depth;
    // The count is read again before each step: a callee may append, or empty slots.
    for (size_t k = 0; k < list.size(); ++k) {
        TObj* part = list[k];
        if (!part) {
            sawEmpty = true;
            continue;
        }
        if (TRecObjData* rec = RecDataOf(part)) f(*rec);
    }
    // Packed once the outermost walk of the list ends (a callee's own report walks it again);
    // slots emptied behind the walk, as a part that removes itself, are packed too.
    if (--depth == 0 && (sawEmpty || std::find(list.begin(), list.end(), nullptr) != list.end()))
        std::erase(list, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Forwarders.

void TRecordingRelay::ForwardCell(TValData* cell, int code, TObj* cause) {
    if (!cell) return;
    TObj* owner = cell->Owner;
    Walk(RecorderList, [&](TRecObjData& r) { r.RecordChange(owner, cell, code, cause); });
}

void TRecordingRelay::RecordValue(TValData* cell, TObj* cause) { ForwardCell(cell, kWholeValue, cause); }

void TRecordingRelay::RecordValueElements(TValData* cell, TObj* cause) { ForwardCell(cell, kWrittenElements, cause); }

void TRecordingRelay::RecordObjChange(TObj* part, int code, TObj* cause) {
    // Run-time clock codes are never recorded.
    if (code >= svSimStart && code <= svNowDate) return;
    Walk(RecorderList, [&](TRecObjData& r) { r.RecordChange(part, nullptr, code, cause); });
}

void TRecordingRelay::RecordClick(TObj* part, int holdMs, TObj* cause) {
    const int click = holdMs >= kLongClickMs ? kLongClickCode : svMouseClick;
    Walk(RecorderList, [&](TRecObjData& r) {
        r.RecordChange(part, nullptr, svP, cause);
        r.RecordChange(part, nullptr, click, cause);
    });
}

void TRecordingRelay::RecordDrawing(const TRect* rect, TObj* cause) {
    Walk(RecorderList, [&](TRecObjData& r) { r.RecordBoardDrawing(rect, cause); });
}

void TRecordingRelay::RecordObjAdded(TObj* part) {
    Walk(RecorderList, [&](TRecObjData& r) { r.RecordChange(part, nullptr, svR, nullptr); });
}

void TRecordingRelay::NotifyPagesMoved(TObj* part, int a, int b) {
    Walk(PlayerList, [&](TRecObjData& r) { r.OnPagesChanged(part, a, b); });
}

void TRecordingRelay::TickPlayback() {
    Walk(PlayerList, [&](TRecObjData& r) { r.Tick(); });
}

void TRecordingRelay::StopRecordingsIn(TObj* root) {
    if (!root) return;
    // Stopping empties the part's slot: collect first, then stop.
    std::vector<TObj*> stopping;
    for (TObj* part : RecorderList)
        if (part && RecDataOf(part) && (part == root || TObj::Contains(root, part))) stopping.push_back(part);
    for (TObj* part : stopping)
        if (TRecObjData* rec = RecDataOf(part)) rec->StopRecording();
}

void TRecordingRelay::ObjectRemoved(TObj* part) {
    if (!part) return;
    // The recording parts that may hold events of part: the children of part and of each of its
    // ancestors. Collected first: a recording that stops may change nothing of the tree, but a
    // watch keeps the walk safe whatever it does.
    std::vector<TObjWatch> recs;
    for (TObj* level = part; level; level = level->Parent)
        for (TObj* c : level->Children)
            if (RecDataOf(c)) recs.emplace_back(c);
    for (const TObjWatch& w : recs)
        if (TRecObjData* rec = RecDataOf(w.Get())) rec->OnObjectRemoved(part);
    // Value changes queued by workers for cells of the removed subtree go too.
    std::lock_guard<std::mutex> lock(WorkerLock);
    if (WorkerValues.empty()) return;
    std::unordered_set<const TObj*> going;
    CollectTree(part, going);
    std::erase_if(WorkerValues, [&](const TWorkerValue& v) { return going.count(v.Owner) != 0; });
}

// ---------------------------------------------------------------------------------------------
// The change stream.

void TRecordingRelay::CellWritten(TValData* cell, TObj* executing, TCellWrite write) {
    const int code = write == TCellWrite::Value ? kWholeValue : kWrittenElements;
    if (OnUserInterfaceThread()) {
        ForwardCell(cell, code, executing);
        return;
    }
    // A worker thread's script (a connection part): the user-interface thread delivers it.
    if (!cell) return;
    {
        std::lock_guard<std::mutex> lock(WorkerLock);
        WorkerValues.push_back({cell, cell->Owner, executing, code});
    }
    WorkerPending.store(true, std::memory_order_relaxed);
    PostDrain();
}

void TRecordingRelay::PostDrain() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { RecordingRelay().DrainWorkerValues(); }, Qt::QueuedConnection);
}

void TRecordingRelay::DrainWorkerValues() {
    if (!OnUserInterfaceThread()) return;
    std::vector<TWorkerValue> values;
    {
        std::lock_guard<std::mutex> lock(WorkerLock);
        values.swap(WorkerValues);
        WorkerPending.store(false, std::memory_order_relaxed);
    }
    if (values.empty()) return;
    // The parts of the documents the recorders record: a queued part is used only when it is
    // still one of them, and its cell only while the part holds it.
    std::unordered_set<const TObj*> live;
    for (TObj* rec : RecorderList)
        if (rec) CollectTree(rec->Root ? rec->Root : rec, live);
    for (const TWorkerValue& v : values) {
        if (!live.count(v.Owner) || !PartHoldsCell(v.Owner, v.Cell)) continue;
        TObj* cause = live.count(v.Cause) ? v.Cause : nullptr;
        Walk(RecorderList, [&](TRecObjData& r) { r.RecordChange(v.Owner, v.Cell, v.Code, cause); });
    }
}

void TRecordingRelay::PartRemoved(TObj* part, TObj*) { ObjectRemoved(part); }

void TRecordingRelay::InputSeen(TObj* part, int eventId, int pressMs, TObj* cause) {
    if (eventId == svMouseClick)
        RecordClick(part, pressMs, cause);
    else
        RecordObjChange(part, eventId, cause);
}

void TRecordingRelay::BoardDrawingChanged(int left, int top, int right, int bottom) {
    if (RecorderList.empty()) return;
    // An empty rectangle stands for the whole layer (a resized layer).
    if (right <= left || bottom <= top) {
        RecordDrawing(nullptr, nullptr);
        return;
    }
    int32_t l = left, t = top, r = right, b = bottom;
    QVExeDM().ClientToLayerRect(l, t, r, b);
    const TRect rect{l, t, r, b};
    RecordDrawing(&rect, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Listening while recording parts exist.

void TRecordingRelay::KindDataMade() {
    if (KindDataCount++ == 0) App().Changes.AddListener(this);
}

void TRecordingRelay::KindDataGone() {
    if (KindDataCount > 0 && --KindDataCount == 0) App().Changes.RemoveListener(this);
}
