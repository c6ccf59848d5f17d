#include "model/Host.h"

#include "model/Progress.h"

void TRunEngineServices::TogglePause(bool toggle) {
    if (toggle) SimState().Paused = SimState().Paused ? 0 : 1;
}

// While a modal dialog holds the run, the user's pause command changes the state the run is
// left in when the dialog closes.
void TRunEngineServices::UserTogglePause() {
    if (GetRunHoldDepth() == 0)
        TogglePause(true);
    else
        ToggleHeldPause();
}

void TMainFormServices::RequestUpdate() { App().UpdatePending = 1; }

namespace {
TRunEngineServices gDefaultRunEngine;
TMainFormServices gDefaultMainForm;
TConsoleServices gDefaultConsole;
TMediaServices gDefaultMedia;
TInspectorServices gDefaultInspector;
TBoardServices gDefaultBoard;

TRunEngineServices* gRunEngine = &gDefaultRunEngine;
TMainFormServices* gMainForm = &gDefaultMainForm;
TConsoleServices* gConsole = &gDefaultConsole;
TMediaServices* gMedia = &gDefaultMedia;
TInspectorServices* gInspector = &gDefaultInspector;
TBoardServices* gBoard = &gDefaultBoard;
} // namespace

TRunEngineServices& SimMain() { return *gRunEngine; }
TRunEngineState& SimState() {
    static TRunEngineState state;
    return state;
}
TMainFormServices& MainForm() { return *gMainForm; }
TAppState& App() {
    static TAppState state;
    return state;
}
TConsoleServices& Console() { return *gConsole; }
TMediaServices& Media() { return *gMedia; }
TInspectorServices& Inspector() { return *gInspector; }
TBoardServices& QVExeDM() { return *gBoard; }

void InstallRunEngine(TRunEngineServices* s) { gRunEngine = s ? s : &gDefaultRunEngine; }
void InstallMainForm(TMainFormServices* s) { gMainForm = s ? s : &gDefaultMainForm; }
void InstallConsole(TConsoleServices* s) { gConsole = s ? s : &gDefaultConsole; }
void InstallMedia(TMediaServices* s) { gMedia = s ? s : &gDefaultMedia; }
void InstallInspector(TInspectorServices* s) { gInspector = s ? s : &gDefaultInspector; }
void InstallBoard(TBoardServices* board) { gBoard = board ? board : &gDefaultBoard; }
