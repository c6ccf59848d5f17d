#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "script/ExecBinding.h"
#include "shell/Startup.h"
#include "store/ObjEdit.h"

int main(int argc, char** argv) {
    // The model's kinds and seams, then the board controller, before any document is read.
    InstallImageObjKind();
    InstallPartEditSeams();
    InstallExecValDataHooks();
    InitQVExeDM();
    return ProgramEntry(argc, argv);
}
