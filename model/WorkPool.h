// A few worker threads kept for the work of a frame: the work before it draws (pages read from
// the container, pictures sampled, through RunParallel) and the bands of its large transformed
// draws (RunBands). Starting a thread costs about as much as a band of a part's draw, so they
// are started once and wait for work.
#pragma once

#include <cstdint>
#include <functional>

// Runs job(0) .. job(count - 1), each once, on the caller and the kept workers, and returns when
// all are done. Jobs must not touch parts, windows or the container's caches (they may read
// cache pages that stay put meanwhile); they never yield to the message loop. While another
// thread runs jobs on the workers, the caller does all of its own.
void RunParallel(int32_t count, const std::function<void(int32_t)>& job);

// The same for the bands of one draw, which are short: the caller waits for the last ones
// awake, and the workers stay awake a little after them for the next draw. On a machine busier
// than its processors, where a worker is put off in the middle of a band, the caller draws
// alone for a while.
void RunBands(int32_t count, const std::function<void(int32_t)>& band);

// Threads that run jobs: the caller and the kept workers.
int32_t WorkThreads();

// While one lives (the drawing of a frame), workers that finish a job wait awake for the next
// one, for up to 50 ms, instead of going to sleep: waking a sleeping thread costs more than
// the draw of a part.
class TWorkersAwake {
public:
    TWorkersAwake();
    ~TWorkersAwake();
    TWorkersAwake(const TWorkersAwake&) = delete;
    TWorkersAwake& operator=(const TWorkersAwake&) = delete;
};
