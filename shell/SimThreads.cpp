// The run engine's hand-over from other threads: the queue of page requests that worker threads
// make (carried out on the user-interface thread at the next tick), and the registry of worker
// threads with an interpreter of their own each.
#include "shell/SimMain.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "model/Host.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/WorkerGate.h"
#include "script/Exec.h"

// ---------------------------------------------------------------------------------------------
// Page requests.

bool TSimMainF::QueueRunRequest(TObj* obj, int32_t code, int32_t count, int32_t delayMs, double target) {
    if (!obj) return false;
    WorkerGate().SafePoint();
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        TWorkerGate::THold held;
        if (RunRequestQueue.size() < kMaxRunRequests) {
            // The part gets an id on its first request; ForgetObj withdraws it with the part.
            auto [it, made] = RunRequestIds.try_emplace(obj, NextRunRequestId);
            if (made) RunRequestParts.emplace(NextRunRequestId++, obj);
            RunRequestQueue.push_back({it->second, code, count, delayMs, target});
            return true;
        }
    }
    PrintObjMsg(obj, "ﾍﾟｰｼﾞ関連のｲﾍﾞﾝﾄがｵｰﾊﾞｰﾌﾛｰしました。");
    return false;
}

int TSimMainF::RunRequestCount() {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    return int(RunRequestQueue.size());
}

TObj* TSimMainF::RequestPart(uint64_t id) {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    const auto it = RunRequestParts.find(id);
    return it == RunRequestParts.end() ? nullptr : it->second;
}

// The queue is taken over under the lock and carried out outside it, so that what the requests
// run may queue again. Each request looks its part up when it is carried out: a part destroyed
// by an earlier request of the same drain is no longer found.
void TSimMainF::DrainRequestQueue() {
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        if (RunRequestQueue.empty() || !RunRequestsDraining.empty()) return;
        RunRequestsDraining.swap(RunRequestQueue);
    }
    for (const TRunRequest& r : RunRequestsDraining) {
        TObj* part = RequestPart(r.PartId);
        if (!part) continue;
        switch (r.Code) {
        case rrPlay:
            PlayNow(part, r.Count, r.DelayMs);
            break;
        case rrStop:
            StopNow(part);
            break;
        case rrGoTo:
            GoToNow(part, r.Target);
            break;
        case rrEndGoTo:
            EndGoTo(part);
            break;
        default:
            if (r.Code >= 0) ShowPage(part, r.Code == INT32_MAX ? -1 : r.Code);
            break;
        }
    }
    RunRequestsDraining.clear();
}

// ---------------------------------------------------------------------------------------------
// Worker threads.

void TSimMainF::RegisterThread(std::thread::id id) {
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        for (const TWorker& w : Workers)
            if (w.Id == id) return;
        auto exec = std::make_unique<TExecDM>();
        exec->ownerThread = id;
        Workers.push_back({id, std::move(exec)});
        SimState().ThreadsRegistered = 1;
    }
    WorkerGate().Enrol(id);
    // A thread that registers itself while the run is paused starts paused; another thread's
    // registration holds it at its first safe point.
    if (id == std::this_thread::get_id()) WorkerGate().SafePoint();
}

void TSimMainF::UnregisterThread(std::thread::id id) {
    WorkerGate().Leave(id);
    std::unique_ptr<TExecDM> gone;
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    const auto it = std::find_if(Workers.begin(), Workers.end(), [id](const TWorker& w) { return w.Id == id; });
    if (it == Workers.end()) return;
    gone = std::move(it->Exec);
    Workers.erase(it);
    if (Workers.empty()) SimState().ThreadsRegistered = 0;
}

// Called for every script call on a worker thread: the index found last is tried first.
TExecDM* TSimMainF::GetThreadExecutor(std::thread::id id) {
    if (!SimState().ThreadsRegistered) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    if (LastWorkerIndex < Workers.size() && Workers[LastWorkerIndex].Id == id)
        return Workers[LastWorkerIndex].Exec.get();
    for (size_t k = 0; k < Workers.size(); ++k)
        if (Workers[k].Id == id) {
            LastWorkerIndex = k;
            return Workers[k].Exec.get();
        }
    return nullptr;
}

int TSimMainF::WorkerThreadCount() {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    return int(Workers.size());
}
