#include <malloc.h>

#include "board/QVExe.h"
#include "board/ToolButtons.h"
#include "app/ProgramKinds.h"
#include "inspector/RecSoundWindow.h"
#include "media/MixerHost.h"
#include "script/PartCommands.h"
#include "shell/Startup.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"
#include "platform/ProgramSettings.h"

int main(int argc, char** argv) {
    // One heap for every thread: the workers' and Qt's threads allocate little and seldom, and
    // what they free then goes back to the system at rest (a thread's own heap keeps its top
    // memory resident however much of it is free).
    mallopt(M_ARENA_MAX, 1);
    // Window-sized rasters come from the heap rather than fresh mappings of their own from the
    // first frame on (the allocator's own limit for that is 32 MB): a scratch raster takes the
    // memory the one before it left instead of faulting in new pages, and the idle trim still
    // hands free memory back to the system.
    // bench/malloc.sh measures both against the allocator's own settings: together they draw the
    // first frame of a new page and turning parts faster and keep less heap at rest, and cost the
    // first frame after rest; the tick does not see them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Before any thread runs: how deep in a chain of documents started by Load this instance is.
    AdoptLoadChain();
    // The part kinds and the model's seams, then the board controller, before any document is
    // read.
    InstallProgramKinds();
    // The cooperative yield refills the sound mixer's ring and the run's pause holds it (the
    // mixer itself is made by the first sound played).
    InstallMixerHost();
    // The sound recorder behind the sound editor and recording parts.
    InstallSoundRecorder();
    // The memory the value cells may hold together, in MB (setting "Script/CellMemoryMB").
    const int64_t cellMB = platform::ProgramSettingInt("Script/CellMemoryMB", 1024);
    ScriptEngine().SetCellMemoryLimit(cellMB > 0 && cellMB <= (int64_t(1) << 30) ? cellMB << 20 : 0);
    // The board controller, which sets itself up as the board of the shell and the model.
    InitQVExeDM();
    // Its module: once the application object and the main form are made, the tool buttons'
    // artwork is drawn on a thread of its own while the window is set up.
    RegisterAppModule("TQVExeDM", [] { TToolButtons::PrepareArtwork(); });
    return ProgramEntry(argc, argv);
}
