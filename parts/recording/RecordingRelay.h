// TRecordingRelay (the system's TCommToZTLinkF): the one place through which recording parts
// hear what happens on the board and through which the playing ones are stepped.
//
// It keeps the recorder list (recording parts that record now) and the player list (those that
// play back now) and hands every reported change to the recording parts on them; what gets
// recorded is decided by the recording part itself. It hears the model on the open document's
// change stream (App().Changes), on which it listens only while recording parts exist.
//
// Lists: a part stands on a list at most once; removing it only empties its slot, so that a
// walk keeps its indexes while a callee removes itself or another part; empty slots are
// squeezed out (order kept) after a walk that met one. An entry acts only while its part is a
// recording part.
//
// Threads: everything runs on the user-interface thread. A value cell written by a worker
// thread's script (a connection part) is queued and delivered on the user-interface thread, at
// the next report or tick there or by a queued call to the application's event loop.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "model/DocumentListener.h"
#include "model/ObjHooks.h"
#include "model/VFile.h"

class TObj;
class TValData;
class TRecObjData;

class TRecordingRelay : public TDocumentListener {
public:
    // The codes of RecordChange for a value cell: its whole value, or the elements written.
    static constexpr int kWholeValue = 0;
    static constexpr int kWrittenElements = 1;
    // A click held this long (ms) or longer is a long click (code 51).
    static constexpr int kLongClickMs = 500;
    static constexpr int kLongClickCode = 51;

    // Registration, called by the recording parts themselves.
    void AddRecorder(TObj* part) { Add(RecorderList, part); }
    void RemoveRecorder(TObj* part) { Remove(RecorderList, part); }
    void AddPlayer(TObj* part) { Add(PlayerList, part); }
    void RemovePlayer(TObj* part) { Remove(PlayerList, part); }

    // Forwarders.
    void RecordValue(TValData* cell, TObj* cause);
    void RecordValueElements(TValData* cell, TObj* cause);
    void RecordObjChange(TObj* part, int code, TObj* cause);
    void RecordClick(TObj* part, int holdMs, TObj* cause);
    // rect: the changed layer pixels (right and bottom exclusive); null the whole layer.
    void RecordDrawing(const TRect* rect, TObj* cause);
    void RecordObjAdded(TObj* part);
    void NotifyPagesMoved(TObj* part, int a, int b);
    void TickPlayback();
    void StopRecordingsIn(TObj* root);
    // Every recording part among the children of part and of its ancestors forgets what it
    // recorded of part (before part is removed or replaced).
    void ObjectRemoved(TObj* part);

    // The lists as they stand (null entries are emptied slots).
    const std::vector<TObj*>& Recorders() const { return RecorderList; }
    const std::vector<TObj*>& Players() const { return PlayerList; }

    // Recording parts made and destroyed: the relay listens on the change stream while any
    // exists.
    void KindDataMade();
    void KindDataGone();

    // Delivers the value changes that worker threads reported (user-interface thread only).
    void DrainWorkerValues();

    // The change stream.
    void PartChanged(TObj* part, int what, TObj* cause) override { RecordObjChange(part, what, cause); }
    void CellWritten(TValData* cell, TObj* executing, TCellWrite write) override;
    void PartAdded(TObj* part) override { RecordObjAdded(part); }
    void PartRemoved(TObj* part, TObj* replacement) override;
    void InputSeen(TObj* part, int eventId, int pressMs, TObj* cause) override;
    void BoardDrawingChanged(int left, int top, int right, int bottom) override;
    void PagesMoved(TObj* part, int a, int b) override { NotifyPagesMoved(part, a, b); }
    void RunTicked() override { TickPlayback(); }

private:
    static void Add(std::vector<TObj*>& list, TObj* part);
    static void Remove(std::vector<TObj*>& list, TObj* part);
    // Calls f with the kind data of every recording part on the list, then packs the list when an
    // emptied slot was met.
    template <typename F> void Walk(std::vector<TObj*>& list, F f);
    void ForwardCell(TValData* cell, int code, TObj* cause);
    void PostDrain();

    std::vector<TObj*> RecorderList;
    std::vector<TObj*> PlayerList;
    int KindDataCount = 0;
    int RecorderWalks = 0, PlayerWalks = 0; // walks under way (nested reports)

    // Value changes from worker threads, waiting for the user-interface thread.
    // Pointers only: nothing of a part is touched on the worker; the user-interface thread uses
    // them only once it found the parts in the recorded documents.
    struct TWorkerValue {
        TValData* Cell;
        TObj* Owner;
        TObj* Cause;
        int Code;
    };
    std::mutex WorkerLock;
    std::vector<TWorkerValue> WorkerValues;
    std::atomic<bool> WorkerPending{false};
};

// The relay of the program (made on first use, lives for the whole run).
TRecordingRelay& RecordingRelay();
