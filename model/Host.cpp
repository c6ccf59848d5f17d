/*
 * Keeps one pointer per service role, each starting at a do-nothing object, and hands out
 * references through it, so an accessor works with nothing installed. Installing swaps the
 * pointer, and null puts the default back. The run and application state records stand apart from
 * the services and survive any swap. Dialogs go through two optional hosts in turn, then a silent
 * one that gives the Esc result.
 */
#include "model/Host.h"

#include "model/Progress.h"

#include <thread>

// Any nonzero Paused counts as paused and becomes 0; with toggle false this base version changes
// nothing.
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

// Sets a flag rather than counting, so repeated requests merge into one.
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
    // Built on the first call, which also fixes MainThreadId to the calling thread, so the main
    // thread must call this first.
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

// Only the pointer is kept: an owner must install null before its object dies, and references
// fetched earlier still name the old instance.
void InstallRunEngine(TRunEngineServices* s) { gRunEngine = s ? s : &gDefaultRunEngine; }
void InstallMainForm(TMainFormServices* s) { gMainForm = s ? s : &gDefaultMainForm; }
void InstallConsole(TConsoleServices* s) { gConsole = s ? s : &gDefaultConsole; }
void InstallMedia(TMediaServices* s) { gMedia = s ? s : &gDefaultMedia; }
void InstallInspector(TInspectorServices* s) { gInspector = s ? s : &gDefaultInspector; }
void InstallBoard(TBoardServices* board) { gBoard = board ? board : &gDefaultBoard; }

// ---------------------------------------------------------------------------------------------
// Window system and desktop.

const char* MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::Warning:
        return "警告";
    case TMsgDlgType::Error:
        return "エラー";
    case TMsgDlgType::Information:
        return "情報";
    case TMsgDlgType::Confirmation:
        return "確認";
    }
    return "";
}

const char* MsgDlgButtonCaption(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return "はい(&Y)";
    case mbNo:
        return "いいえ(&N)";
    case mbOK:
        return "OK";
    case mbCancel:
        return "キャンセル";
    case mbNoToAll:
        return "すべていいえ(&O)";
    case mbYesToAll:
        return "すべてはい(&A)";
    }
    return "";
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    }
    // A combined mask such as mbYes | mbNo (3) matches no case and ends here.
    return mrNone;
}

// The test order decides: Yes, No and Cancel (11) give mrCancel, Yes and No (3) give mrNo, and Yes
// alone gives mrOk.
int MsgDlgEscapeResult(unsigned buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrOk;
}

// Returns at once without calling the request's place or onActivate.
int TDialogHost::ShowMessage(const TMessageDlgRequest& request) {
    return MsgDlgEscapeResult(request.buttons);
}

void TDialogHost::YieldTimeSlice() {
    std::this_thread::yield();
}

namespace {
TDialogHost gSilentHost;
TDialogHost* gInstalledHost = nullptr;
TDialogHost* gWindowSystemHost = nullptr;
} // namespace

TDialogHost& DialogHost() {
    // The installed host is tested first, so a test's double wins even when a window system host
    // is set.
    if (gInstalledHost) return *gInstalledHost;
    if (gWindowSystemHost) return *gWindowSystemHost;
    return gSilentHost;
}

void InstallDialogHost(TDialogHost* host) { gInstalledHost = host; }
void InstallWindowSystemHost(TDialogHost* host) { gWindowSystemHost = host; }
