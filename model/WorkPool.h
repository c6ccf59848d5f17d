// A few worker threads kept for the work a frame needs before it draws (pages read from the
// container, pictures sampled): RunParallel hands out numbered jobs to them and to the caller.
#pragma once

#include <cstdint>
#include <functional>

// Runs job(0) .. job(count - 1), each once, on the caller and the kept workers, and returns when
// all are done. Jobs must not touch parts, windows or the container's caches (they may read
// cache pages that stay put meanwhile); they never yield to the message loop. While another
// thread runs jobs on the workers, the caller does all of its own.
void RunParallel(int32_t count, const std::function<void(int32_t)>& job);
