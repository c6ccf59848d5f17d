#include "model/Progress.h"

#include "model/MsgBox.h"
#include "model/Host.h"
#include "model/Obj.h"

#include <atomic>
#include <chrono>

namespace {
THelperState gState;
std::atomic<TTickSource> gTick{nullptr};
} // namespace

void SetHelperTickSource(TTickSource source) {
    gTick = source;
}

uint32_t HelperTick() {
    TTickSource t = gTick;
    if (t) return t();
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const THelperState& HelperState() {
    return gState;
}
int32_t GetProgressHoldCount() {
    return gState.ProgressHoldCount;
}
int32_t GetMessagePumpDepth() {
    return gState.MessagePumpDepth;
}
void ResetHelperState() {
    gState = THelperState{};
}

const char* const kProgressDefaultText = "処理中です。しばらくお待ち下さい。";

// ---- Progress ------------------------------------------------------------------------------

bool HasProgressText() {
    return !gState.ProgressText.empty();
}

bool IsProgressShown() {
    return DialogHost().ProgressForm() && HasProgressText();
}

// A visible, disabled cancel button on a visible form is the cancel request.
static bool CancelRequested(TProgressView* f) {
    return f && f->IsVisible() && f->CancelVisible() && !f->CancelEnabled();
}

void ShowProgressText(const std::string& text, bool cancellable) {
    TDialogHost& host = DialogHost();
    TProgressView* form = host.ProgressForm();
    if (gState.ProgressStartTick == 0) gState.ProgressStartTick = HelperTick() | 1u;
    gState.ProgressText = text;
    gState.ProgressCancellable = cancellable;
    if (text.empty()) {
        if (form && form->IsVisible()) {
            form->HideForm();
            host.ReleaseCapture();
        }
        if (gState.ProgressHoldCount > 0) {
            --gState.ProgressHoldCount;
            // Enabling the main form also enables and repaints its object edit windows.
            if (!MainForm().IsMainFormEnabled()) MainForm().SetMainFormEnabled(true);
        }
        gState.ProgressStartTick = 0;
    } else if (form && form->IsVisible()) {
        form->SetCaption(text);
    }
    gState.ProgressLabelTick = 0;
    ProcessMessagesGuarded();
}

bool ShowProgress(const std::string& text, int percent) {
    TDialogHost& host = DialogHost();
    YieldDuringWork();
    // With the main form disabled the guard may be up; the cancel click must still arrive.
    if (!MainForm().IsMainFormEnabled()) host.ProcessEvents();
    TProgressView* form = host.ProgressForm();
    if (!HasProgressText() || !form) return CancelRequested(form);

    const uint32_t now = HelperTick();
    const bool refresh = gState.ProgressLabelTick == 0 || now > gState.ProgressLabelTick + 200u;
    if (refresh) gState.ProgressLabelTick = now;

    const std::string label = text.empty() ? std::string(kProgressDefaultText) : text;
    if (form->LabelText() != label) {
        form->SetLabelText(label);
        if (refresh) form->RepaintLabel();
    }

    const int position = percent < 0 ? (percent == INT32_MIN ? 100 : -percent) : percent;
    if (!form->IsVisible() && host.AppActive()) {
        // Short operations never show the window. The start tick has bit 0 forced on, so a
        // report in the session's first millisecond may read a tick one below it: compare as a
        // signed difference, or the window would appear at once.
        const int32_t elapsed = static_cast<int32_t>(now - gState.ProgressStartTick);
        if (percent >= 0 && elapsed < 1000) return false;
        gState.ProgressStartTick = 0;
        form->SetCaption(gState.ProgressText);
        form->CenterOnScreen();
        if (gState.ProgressCancellable) {
            form->SetCancelVisible(true);
            form->SetCancelEnabled(true);
            if (host.MouseCaptured()) {
                host.ReleaseCapture();
                host.SetCurrentCursor(crAppStart);
                form->CaptureToCancel();
            } else {
                host.SetCurrentCursor(crAppStart);
            }
            form->SetFormHeight(142);
        } else {
            form->SetCancelVisible(false);
            form->SetCancelEnabled(true);
            form->SetFormHeight(120);
        }
        if (MainForm().IsMainFormEnabled()) {
            ++gState.ProgressHoldCount;
            MainForm().SetMainFormEnabled(false);
        }
        form->ShowForm();
        ProcessMessagesGuarded();
        host.ReleaseCapture();
        if (gState.ProgressCancellable)
            form->CaptureToCancel();
        else
            form->CaptureToForm();
        form->SetBarPosition(position);
    }
    form->SetBarPosition(position);
    if (form->CancelVisible() && form->CancelEnabled()) ProcessMessagesGuarded();
    return CancelRequested(form);
}

// ---- Busy cursor ---------------------------------------------------------------------------

void SetBusyCursor(TForm* control, bool on) {
    TDialogHost& host = DialogHost();
    if (on) {
        if (gState.BusyCursorDepth == 0) gState.BusyCursorSaved = host.ControlCursor(control);
        host.ReleaseCapture();
        TProgressView* form = host.ProgressForm();
        if (HasProgressText() && form && form->CancelEnabled() && form->CancelVisible()) {
            // The cancel button must stay usable: arrow with hourglass, mouse to the button.
            host.SetControlCursor(control, crAppStart);
            host.SetCurrentCursor(crAppStart);
            form->CaptureToCancel();
        } else {
            host.SetControlCursor(control, crHourGlass);
            host.SetCurrentCursor(crHourGlass);
            host.CaptureMouse(control);
        }
        ++gState.BusyCursorDepth;
        return;
    }
    if (gState.BusyCursorDepth > 0) --gState.BusyCursorDepth;
    if (gState.BusyCursorDepth > 0) return;
    host.ReleaseCapture();
    host.SetControlCursor(control, gState.BusyCursorSaved);
    host.SetCurrentCursor(gState.BusyCursorSaved);
}

// ---- Run hold ------------------------------------------------------------------------------

void HoldRunForDialog(bool enter) {
    TRunEngineState& s = SimState();
    if (enter) {
        if (gState.RunHoldDepth == 0) gState.HeldPauseSaved = gState.HeldPauseWanted = s.Paused != 0;
        ++gState.RunHoldDepth;
        if (!s.Paused) {
            s.Paused = 1;
            SimMain().TogglePause(false);
        }
        return;
    }
    // A leave without an enter changes nothing (the depth never goes below 0).
    if (gState.RunHoldDepth <= 0) return;
    if (--gState.RunHoldDepth > 0) return;
    if (gState.HeldPauseWanted != gState.HeldPauseSaved) {
        // The user toggled during the hold: toggle the visible way so the button follows.
        s.Paused = gState.HeldPauseSaved ? 1 : 0;
        SimMain().TogglePause(true);
    } else if (!gState.HeldPauseSaved) {
        s.Paused = 0;
        SimMain().TogglePause(false);
    }
}

int GetRunHoldDepth() {
    return gState.RunHoldDepth;
}

bool UserPaused() {
    return gState.RunHoldDepth > 0 ? gState.HeldPauseWanted : SimState().Paused != 0;
}

bool ToggleHeldPause() {
    const bool previous = gState.HeldPauseWanted;
    gState.HeldPauseWanted = !previous;
    return previous;
}

// ---- Message pump --------------------------------------------------------------------------

namespace {

// Messages are pumped while the window doing the work is active: the main form, or (from an
// object edit window) any window of the program.
thread_local bool NoYield = false;

void Yield(bool fromObjWindow) {
    if (NoYield) return;
    const uint32_t now = HelperTick();
    if (now - gState.LastYieldTick < 10u) return;
    gState.LastYieldTick = now;
    if (Media().HasMixer()) Media().MixerRefill();
    TDialogHost& host = DialogHost();
    if (host.MainFormActive() || (fromObjWindow && host.AppActive())) ProcessMessagesGuarded();
    const uint8_t n = gState.YieldCounter++;
    if (n % 4 == 0 && App().IsRunning) host.YieldTimeSlice();
}

} // namespace

void ForbidYieldOnThisThread() {
    NoYield = true;
}

void YieldDuringWork() {
    Yield(false);
}

void YieldFromRunTimeWin() {
    Yield(true);
}

void ProcessMessagesGuarded() {
    if (gState.MessagePumpDepth > 0) return;
    ++gState.MessagePumpDepth;
    DialogHost().ProcessEvents();
    --gState.MessagePumpDepth;
}

void BlockProcessMessages() {
    ++gState.MessagePumpDepth;
}
void UnblockProcessMessages() {
    --gState.MessagePumpDepth;
}

// Hooks around long operations for measuring; they do nothing in normal builds.
void ProfileBegin() {}
void ProfileEnd() {}

// ---- Console -------------------------------------------------------------------------------

void PrintObjPathMsg(const std::string& objPath, const std::string& text) {
    Console().AddMessage(objPath.empty() ? ">>" + text : objPath + " >> " + text);
}

void PrintObjMsg(const TObj* obj, const std::string& text) {
    if (!obj) {
        PrintObjPathMsg("", text);
        return;
    }
    Console().AddMessage(TObj::GetPathName(const_cast<TObj*>(obj)) + " >> " + text);
}
