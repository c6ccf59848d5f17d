#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "parts/text/TextObjData.h"
#include "script/ScriptServices.h"
#include "shell/Startup.h"
#include "model/Host.h"

int main(int argc, char** argv) {
    // The part kinds (one registration each; the image kind serves kinds 1 and 8), the model's
    // seams, then the board controller, before any document is read.
    InstallImageObjKind();
    InstallTextObjKind();
    InstallScriptServices();
    InitQVExeDM();
    // The board layer is active unless the start-up finds a run-time-only document or switches.
    App().BoardMode = 1;
    return ProgramEntry(argc, argv);
}
