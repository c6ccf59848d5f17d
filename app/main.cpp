#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "imaging/ImageObjData.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "shell/Startup.h"
#include "model/Host.h"

int main(int argc, char** argv) {
    // The part kinds (one registration each; the image kind serves kinds 1 and 8), the model's
    // seams, then the board controller, before any document is read.
    InstallImageObjKind();
    InstallScriptServices();
    // Ink turned into image parts gets its scripts built like any new part.
    PageDrawingOps.BuildObj = [](TObj* part) {
        ProgF().BuildObj(part, true);
        ProgF().RebuildDependents(part);
    };
    InitQVExeDM();
    // The board layer is active unless the start-up finds a run-time-only document or switches.
    App().BoardMode = 1;
    return ProgramEntry(argc, argv);
}
