// The helper module's progress session, busy cursor, run hold of modal dialogs, cooperative
// yield and guarded message pump. Free functions over one module state, used on the
// user-interface thread; the window-system side is the dialog host (TDialogHost, model/Host.h).
#pragma once

#include "model/Host.h"

#include <climits>
#include <cstdint>
#include <string>

class TObj;

// ---- Clock ---------------------------------------------------------------------------------
// Millisecond tick count the module's timing rules use (wrapping 32-bit). Tests set their own.
using TTickSource = uint32_t (*)();
void SetHelperTickSource(TTickSource source); // null restores the system tick count
uint32_t HelperTick();

// ---- Progress session ----------------------------------------------------------------------
// The label text ShowProgress shows for an empty text.
extern const char* const kProgressDefaultText; // "処理中です。しばらくお待ち下さい。"

// A non-empty text begins a session or renames the open one; an empty text ends it.
void ShowProgressText(const std::string& text, bool cancellable);
// Reports one step (percent 0..100; negative: show the window at once, bar at the absolute
// value). The window stays hidden for the first 1000 ms. Returns true when the user asked to
// cancel; the request sticks until the window is shown anew.
bool ShowProgress(const std::string& text, int percent);
bool IsProgressShown(); // the progress form exists and a session is open
bool HasProgressText(); // a session is open

// ---- Busy cursor ---------------------------------------------------------------------------
// Nested; control null means the main form.
void SetBusyCursor(TForm* control, bool on);

// ---- Run hold of modal dialogs -------------------------------------------------------------
// Bracket every modal dialog that may open while the board runs: the run pauses, and the last
// leave restores the pause state (flipped once per ToggleHeldPause during the hold).
void HoldRunForDialog(bool enter);
int GetRunHoldDepth();
bool ToggleHeldPause(); // returns the previous wanted state
// The pause the user chose: while a dialog holds the run, the state its end will restore;
// otherwise the run's own pause.
bool UserPaused();

// ---- Message pump --------------------------------------------------------------------------
void YieldDuringWork();     // at most every 10 ms: feed the mixer, pump messages
void YieldFromRunTimeWin(); // the same, for the object edit windows' mouse handlers
// Worker threads call it once: the two above then return at once on the calling thread.
void ForbidYieldOnThisThread();
void ProcessMessagesGuarded();
void BlockProcessMessages();
void UnblockProcessMessages();
// Blocks the guarded message pump while it lives.
struct TMessagePumpBlock {
    TMessagePumpBlock() { BlockProcessMessages(); }
    ~TMessagePumpBlock() { UnblockProcessMessages(); }
    TMessagePumpBlock(const TMessagePumpBlock&) = delete;
    TMessagePumpBlock& operator=(const TMessagePumpBlock&) = delete;
};
void ProfileBegin();
void ProfileEnd();

// ---- Console line about a part -------------------------------------------------------------
// "<object path> >> text", or ">>text" without a part. Any thread.
void PrintObjMsg(const TObj* obj, const std::string& text);
// The same with the object path given ("" = no part).
void PrintObjPathMsg(const std::string& objPath, const std::string& text);
// The part tree supplies the object path of a part.

// ---- Module state (read by the run loop, the main form and the dialogs' timers) ------------
struct THelperState {
    std::string ProgressText;
    bool ProgressCancellable = false;
    uint32_t ProgressStartTick = 0;
    uint32_t ProgressLabelTick = 0;
    int32_t ProgressHoldCount = 0;
    int32_t BusyCursorDepth = 0;
    int BusyCursorSaved = crDefault;
    int32_t RunHoldDepth = 0;
    bool HeldPauseSaved = false;
    bool HeldPauseWanted = false;
    uint32_t LastYieldTick = 0;
    uint8_t YieldCounter = 0;
    int32_t MessagePumpDepth = 0;
};
const THelperState& HelperState();
int32_t GetProgressHoldCount();
int32_t GetMessagePumpDepth();
// Back to the initial state (no session, depths 0): module start and tests.
void ResetHelperState();
