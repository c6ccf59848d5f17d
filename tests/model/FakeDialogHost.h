// A dialog host for tests: records what the helper module asks of the window system and
// answers dialogs from a script, so no test ever waits on a modal window. Other test folders may
// include it as "tests/model/FakeDialogHost.h".
#pragma once

#include "model/Host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Stands in for the progress window by keeping its state in plain fields: setters store, getters
// read back what was stored, and a test may preset or inspect any field directly. Nothing is
// drawn, so repaints, shows, hides and centrings are only counted. The counters go up on every
// call, also when the form is already in the state asked for.
struct FakeProgressView : TProgressView {
    bool visible = false;
    std::string caption, label;
    int labelRepaints = 0;
    // Starts at -1 so that a test can tell a bar never set from one set to 0.
    int bar = -1;
    int height = 0;
    bool cancelVisible = false;
    bool cancelEnabled = false;
    int shows = 0, hides = 0, centres = 0;
    // Null for a view made on its own, in which case the capture calls leave no trace.
    std::string* capture = nullptr; // the host's capture record

    bool IsVisible() override { return visible; }
    void ShowForm() override { visible = true, ++shows; }
    void HideForm() override { visible = false, ++hides; }
    void SetCaption(const std::string& t) override { caption = t; }
    std::string LabelText() override { return label; }
    void SetLabelText(const std::string& t) override { label = t; }
    void RepaintLabel() override { ++labelRepaints; }
    void SetBarPosition(int p) override { bar = p; }
    void CenterOnScreen() override { ++centres; }
    void SetFormHeight(int h) override { height = h; }
    bool CancelVisible() override { return cancelVisible; }
    bool CancelEnabled() override { return cancelEnabled; }
    void SetCancelVisible(bool on) override { cancelVisible = on; }
    void SetCancelEnabled(bool on) override { cancelEnabled = on; }
    void CaptureToCancel() override {
        if (capture) *capture = "cancel";
    }
    void CaptureToForm() override {
        if (capture) *capture = "progress";
    }
    // What the cancel button's click does.
    void ClickCancel() { cancelEnabled = false; }
};

// Each request is stored or counted and answered at once from the public fields, which a test
// fills in before it runs the code and reads afterwards.
struct FakeDialogHost : TDialogHost {
    // Message dialogs: every request, answered by onMessage, else by the queued answers, else
    // the way Esc would.
    std::vector<TMessageDlgRequest> messages;
    // Used up from the front, one per dialog: with {1, 2} queued the first dialog gets 1, the
    // second 2 and a third the Esc result.
    std::deque<int> answers;
    std::function<int(const TMessageDlgRequest&)> onMessage;
    // Input dialogs: answered with inputAnswer (nullopt = cancelled).
    std::vector<TInputDlgRequest> inputs;
    // Not used up by a dialog: the same answer serves until the test changes it. An empty string
    // still counts as accepted, only nullopt cancels.
    std::optional<std::string> inputAnswer;
    // File dialogs: answered with fileAnswer (nullopt = cancelled).
    std::vector<TFileDlgRequest> fileDialogs;
    std::optional<std::string> fileAnswer;

    FakeProgressView progress;
    bool hasProgress = true;

    TPoint cursor{400, 300};
    TScreenRect workArea{0, 0, 1280, 1024};
    TMainFormGeometry mainForm{true, {100, 100, 800, 600}, false, false};
    bool appActive = true;
    bool mainFormActive = false;

    std::map<TForm*, TSize> formSizes;
    // Holds only the last position of each form, as a later move overwrites the earlier one.
    std::map<TForm*, TPoint> moved;
    std::map<TForm*, int> controlCursors; // null key: the main form
    int currentCursor = crDefault;
    int screenCursorResets = 0;
    std::string capture; // "", "control", "cancel" or "progress"
    std::string desktopFolder, documentsFolder;
    int processEvents = 0;
    int timeSlices = 0;
    std::function<void()> onProcessEvents;

    // The view and the host share one capture record, so a capture taken through the progress form
    // shows in MouseCaptured and is ended by ReleaseCapture. The pointer names this host's own
    // member; a copied host's view would still write to the first host's record.
    FakeDialogHost() { progress.capture = &capture; }

    int ShowMessage(const TMessageDlgRequest& r) override {
        messages.push_back(r);
        // The hook goes before the queue and leaves it untouched. The request is already in
        // messages when it runs.
        if (onMessage) return onMessage(r);
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return MsgDlgEscapeResult(r.buttons);
    }
    bool InputDialog(const TInputDlgRequest& r, std::string& value) override {
        inputs.push_back(r);
        if (!inputAnswer) {
            // Cancelling still writes value, putting the initial text back, whereas a cancelled
            // FileDialog leaves fileName as it was.
            value = r.initialText;
            return false;
        }
        value = *inputAnswer;
        return true;
    }
    bool FileDialog(const TFileDlgRequest& r, std::string& fileName) override {
        fileDialogs.push_back(r);
        if (!fileAnswer) return false;
        fileName = *fileAnswer;
        return true;
    }
    TProgressView* ProgressForm() override { return hasProgress ? &progress : nullptr; }
    TPoint CursorPos() override { return cursor; }
    TScreenRect WorkArea() override { return workArea; }
    TMainFormGeometry MainFormGeometry() override { return mainForm; }
    bool AppActive() override { return appActive; }
    bool MainFormActive() override { return mainFormActive; }
    // Asking for a form not in the map adds a default entry for it.
    TSize FormSize(TForm* f) override { return formSizes[f]; }
    void MoveForm(TForm* f, int x, int y) override { moved[f] = {x, y}; }
    int ControlCursor(TForm* c) override {
        // Looks up without inserting, so controlCursors lists only the controls whose cursor was
        // set by the code or by the test.
        auto it = controlCursors.find(c);
        return it == controlCursors.end() ? crDefault : it->second;
    }
    void SetControlCursor(TForm* c, int cur) override { controlCursors[c] = cur; }
    void SetCurrentCursor(int cur) override { currentCursor = cur; }
    // Only counts; currentCursor keeps the last value set.
    void RestoreScreenCursor() override { ++screenCursorResets; }
    bool MouseCaptured() override { return !capture.empty(); }
    void ReleaseCapture() override { capture.clear(); }
    void CaptureMouse(TForm*) override { capture = "control"; }
    void ProcessEvents() override {
        ++processEvents;
        // Runs after the count goes up, so the hook sees 1 on the first call. It lets a test act
        // in the middle of a long operation, for example by calling progress.ClickCancel().
        if (onProcessEvents) onProcessEvents();
    }
    void YieldTimeSlice() override { ++timeSlices; }
    std::string DesktopFolder() override { return desktopFolder; }
    std::string DocumentsFolder() override { return documentsFolder; }
    void OpenPath(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

// A settable millisecond clock for the helper module.
struct FakeClock {
    // One value for the whole test program: it moves only when assigned and carries over from test
    // to test. It wraps at 32 bits, so 4294967290 plus 10 gives 4.
    static inline uint32_t now = 100000;
    static uint32_t Tick() { return now; }
};
