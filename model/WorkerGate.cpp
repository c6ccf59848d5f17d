/*
 * Blocks enrolled threads at their safe points while the gate is paused. One mutex guards the id
 * list, the waiting count and writes of the pause flag; one condition variable wakes waiters when
 * the pause ends or an id leaves. Held locks are counted per thread, so that check needs no mutex.
 */
#include "model/WorkerGate.h"

#include <algorithm>

namespace {
thread_local int tHeldLocks = 0;
} // namespace

void TWorkerGate::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Written under the mutex although atomic: otherwise a worker that has just tested the
        // flag, but does not sleep yet, could miss the wake-up.
        paused_.store(paused, std::memory_order_release);
    }
    if (!paused) opened_.notify_all();
}

void TWorkerGate::Enrol(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(workers_.begin(), workers_.end(), id) == workers_.end()) workers_.push_back(id);
}

// A worker that leaves while it waits at a safe point goes on at once: it is being ended.
void TWorkerGate::Leave(std::thread::id id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.erase(std::remove(workers_.begin(), workers_.end(), id), workers_.end());
    }
    opened_.notify_all();
}

bool TWorkerGate::SafePoint() {
    if (!Paused() || tHeldLocks > 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested again under the mutex, since the gate may have opened after the first, lock-free
    // test.
    if (!paused_.load(std::memory_order_acquire)) return false;
    if (std::find(workers_.begin(), workers_.end(), std::this_thread::get_id()) == workers_.end()) return false;
    ++waiting_;
    const std::thread::id self = std::this_thread::get_id();
    opened_.wait(lock, [this, self] {
        return !paused_.load(std::memory_order_acquire) ||
               std::find(workers_.begin(), workers_.end(), self) == workers_.end();
    });
    --waiting_;
    return true;
}

int TWorkerGate::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

TWorkerGate::THold::THold() { ++tHeldLocks; }
TWorkerGate::THold::~THold() { --tHeldLocks; }

bool TWorkerGate::HoldsLock() { return tHeldLocks > 0; }

TWorkerGate& WorkerGate() {
    static TWorkerGate gate;
    return gate;
}
