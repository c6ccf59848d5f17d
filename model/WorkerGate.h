// TWorkerGate: how worker threads (the connection parts' polling threads and the interpreters
// they run) follow the pause of the run.
//
// A worker is never stopped at an arbitrary point: it could hold a lock that the user-interface
// thread then waits for. Instead a worker passes safe points (between statements of its scripts,
// before it takes one of the run's locks) and waits there, on a condition variable, while the run
// is paused. Only threads registered as workers wait; a thread that holds one of the run's locks
// (marked with THold) never waits, and the user-interface thread is never registered, so a
// paused worker cannot keep a lock the user-interface thread needs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerGate {
  public:
    // The run engine sets the gate to its pause state (user-interface thread). Resuming wakes
    // every waiting worker.
    void SetPaused(bool paused);
    bool Paused() const { return paused_.load(std::memory_order_acquire); }

    // The run engine's registry of workers: only these threads wait at their safe points.
    void Enrol(std::thread::id id);
    // A worker that leaves while it waits at a safe point goes on at once.
    void Leave(std::thread::id id);

    // A worker's safe point: while the gate is paused, waits until it opens again, unless the
    // calling thread is not a registered worker or holds one of the run's locks. Returns true
    // when it waited.
    bool SafePoint();

    // Workers waiting at a safe point now.
    int Waiting() const;

    // Marks the calling thread as holding one of the run's locks for the lifetime of the object
    // (safe points of the thread then pass without waiting). Nests.
    class THold {
      public:
        THold();
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;
    };
    // Whether the calling thread holds one of the run's locks.
    static bool HoldsLock();

  private:
    std::atomic<bool> paused_{false};
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    int waiting_ = 0;
    std::vector<std::thread::id> workers_;
};

// The process's gate.
TWorkerGate& WorkerGate();
