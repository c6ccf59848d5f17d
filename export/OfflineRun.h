// The run engine's offline stepping as the timed exports use it. The shell binds the three calls
// at start-up; unbound, an export samples the part as it stands (one frame).
//  - SaveRunState(part, save): with save, the run's state is kept and the run stopped; then the
//    run starts again offline from the part's root, playing once from time 0;
//  - StepToTime(ms): the offline run is ticked up to that run time (no wall clock);
//  - RestoreRunState(restore): the offline run stops; with restore, the kept state comes back.
#pragma once

#include <functional>
#include <vector>

class TObj;

struct TOfflineRun {
    std::function<void(TObj* part, bool save)> SaveRunState;
    std::function<void(int ms)> StepToTime;
    std::function<void(bool restore)> RestoreRunState;
};

TOfflineRun& OfflineRun();

// The total time of a part's run in milliseconds: its page times (twice, less the last page's
// time twice, when it plays back and forth).
int GifTotalTime(TObj* part);
