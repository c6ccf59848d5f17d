#include "model/WorkerGate.h"

#include <thread>

#include "model/Host.h"

namespace {
thread_local int tHeldLocks = 0;
} // namespace

void TWorkerGate::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_.store(paused, std::memory_order_release);
    }
    if (!paused) opened_.notify_all();
}

bool TWorkerGate::SafePoint() {
    if (!Paused()) return false;
    if (tHeldLocks > 0 || std::this_thread::get_id() == SimState().MainThreadId) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!paused_.load(std::memory_order_acquire)) return false;
    ++waiting_;
    opened_.wait(lock, [this] { return !paused_.load(std::memory_order_acquire); });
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
