// Memory the start-up used for a while and freed (decoded pictures, readers' buffers, the first
// layout) goes back to the system once the program waits for the user, instead of staying in the
// heap for the rest of the run.
#pragma once

namespace platform {

// From the message loop's start: at the first moments the loop waits for events after half a
// second, two and five seconds, the heap's free memory is handed back. Call once, before the
// loop runs.
void ReleaseMemoryAtRest();

// Gives back now what the program keeps only to be quicker (the releases at rest of
// model/RestTrim.h) and the heap's free memory.
void ReleaseFreeMemory();

} // namespace platform
