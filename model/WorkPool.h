// Worker threads kept for the work a frame needs before it draws (pages read from the container,
// pictures sampled), with the caller one per processor: RunParallel hands out numbered jobs to
// them and to the caller.
#pragma once

#include <cstdint>
#include <functional>

// Runs job(0) .. job(count - 1), each once, on the caller and the kept workers, and returns when
// all are done. Jobs must not touch parts, windows or the container's caches (they may read
// cache pages that stay put meanwhile); they never yield to the message loop. While another
// thread runs jobs on the workers, the caller does all of its own.
void RunParallel(int32_t count, const std::function<void(int32_t)>& job);
// Makes the workers now when they are not there yet (a document about to be drawn is being read):
// the first frame's jobs find them waiting, each with its heap of its own.
void StartWorkers();
// Threads RunParallel spreads jobs over: the kept workers and the caller (1: the caller alone).
int32_t WorkThreads();
// True for a while after a round in which the caller, its own jobs done, waited for the workers
// longer than it worked (a machine busier than its processors): work that pays only when it is
// spread over the workers is better done on one thread meanwhile.
bool WorkersLate();
