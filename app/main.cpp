#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "script/ScriptServices.h"
#include "shell/Startup.h"
#include "model/ObjEdit.h"
#include "model/Host.h"

int main(int argc, char** argv) {
    // The model's kinds and seams, then the board controller, before any document is read.
    InstallImageObjKind();
    InstallPartEditSeams();
    InstallScriptServices();
    InitQVExeDM();
    // The board layer is active unless the start-up finds a run-time-only document or switches.
    App().BoardMode = 1;
    return ProgramEntry(argc, argv);
}
