// The window-system side of the helper module's dialogs: message dialogs, the one-line input
// dialog, the progress form, cursors, mouse capture, screen and main-form geometry and the
// message pump.
//
// The helper module (store/) holds all the rules (timings, nesting, placement) and reaches the
// window system only through TDialogHost. The Qt implementation is the default whenever a
// QApplication exists; tests install a double that records calls and answers dialogs, so no
// test ever waits on a modal window. Without a QApplication and without an installed host the
// base class answers every dialog the way Esc would and shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;
// A form or control as the helper module sees it: only passed through to the host.
using TForm = QWidget;

struct TPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    int width = 0;
    int height = 0;
};

struct TScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Message dialog types (icon and caption) and buttons.
enum class TMsgDlgType { Warning, Error, Information, Confirmation };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbNoToAll = 1u << 4,
    mbYesToAll = 1u << 5,
};

// Modal results of the dialogs.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Cursor shapes the helper module uses (numbered like Qt::CursorShape).
enum TCursorId : int {
    crDefault = 0,   // arrow
    crHourGlass = 3, // wait
    crAppStart = 16, // arrow with hourglass
};

// Caption of each dialog type ("警告", "エラー", "情報", "確認").
const char* MsgDlgCaption(TMsgDlgType type);
// Caption of a single button ("はい(&Y)", ...), empty for an unknown one.
const char* MsgDlgButtonCaption(TMsgDlgBtn button);
// Modal result of a single button.
int MsgDlgButtonResult(TMsgDlgBtn button);
// The result Esc or closing gives: Cancel when offered, else No, else OK.
int MsgDlgEscapeResult(unsigned buttons);

struct TMessageDlgRequest {
    TMsgDlgType type = TMsgDlgType::Information;
    std::string caption;
    std::string text;
    unsigned buttons = mbOK;
    // Given the dialog's outer size, returns its top-left corner.
    std::function<TPoint(int width, int height)> place;
    // Called with the dialog's window whenever it is activated.
    std::function<void(void* window)> onActivate;
};

struct TInputDlgRequest {
    std::string caption;
    std::string prompt;
    std::string initialText;
    std::function<TPoint(int width, int height)> place;
};

// A file dialog: open or save, with its title, starting folder and name, and its filter given as
// "description|patterns" pairs joined by "|" ("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt").
struct TFileDlgRequest {
    bool save = false;
    std::string title;
    std::string folder;
    std::string fileName;
    std::string defaultExt;         // without the dot; added to a name typed without one
    std::string filter;
    bool overwritePrompt = false;   // save: ask before replacing an existing file
    bool refuseReadOnly = false;    // save: an existing file that cannot be written is refused
    // Called when the user picks another file type (its entry, counted from 1): the default
    // extension for that type (without the dot). Empty: the default extension stays.
    std::function<std::string(int filterIndex)> typeChanged;
};

// The progress form as the helper module drives it.
class TProgressView {
  public:
    virtual ~TProgressView() = default;
    virtual bool IsVisible() = 0;
    virtual void ShowForm() = 0;
    virtual void HideForm() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string LabelText() = 0;
    virtual void SetLabelText(const std::string& text) = 0;
    virtual void RepaintLabel() = 0;
    virtual void SetBarPosition(int position) = 0;
    virtual void CenterOnScreen() = 0;
    // Outer height of the form: 142 with the cancel button, 120 without.
    virtual void SetFormHeight(int height) = 0;
    virtual bool CancelVisible() = 0;
    virtual bool CancelEnabled() = 0;
    virtual void SetCancelVisible(bool on) = 0;
    virtual void SetCancelEnabled(bool on) = 0;
    virtual void CaptureToCancel() = 0;
    virtual void CaptureToForm() = 0;
};

// The main form's placement as PlaceNearCursor needs it.
struct TMainFormGeometry {
    bool exists = false;
    TScreenRect bounds;
    bool maximised = false;
    bool minimised = false;
};

class TDialogHost {
  public:
    virtual ~TDialogHost() = default;

    // Modal dialogs. ShowMessage returns the modal result; InputDialog returns true on OK with
    // the entered text in value.
    virtual int ShowMessage(const TMessageDlgRequest& request);
    virtual bool InputDialog(const TInputDlgRequest& /*request*/, std::string& /*value*/) { return false; }
    // Returns true when the user confirmed a file, with its full path in fileName.
    virtual bool FileDialog(const TFileDlgRequest& /*request*/, std::string& /*fileName*/) { return false; }

    // The progress form, or null when none exists.
    virtual TProgressView* ProgressForm() { return nullptr; }

    // Screen, application and main form.
    virtual TPoint CursorPos() { return {}; }
    virtual TScreenRect WorkArea() { return {0, 0, 1024, 768}; }
    virtual TMainFormGeometry MainFormGeometry() { return {}; }
    virtual bool AppActive() { return false; }
    virtual bool MainFormActive() { return false; }

    // Forms.
    virtual TSize FormSize(TForm* /*form*/) { return {}; }
    virtual void MoveForm(TForm* /*form*/, int /*x*/, int /*y*/) {}

    // Cursors and mouse capture. A null control means the main form.
    virtual int ControlCursor(TForm* /*control*/) { return crDefault; }
    virtual void SetControlCursor(TForm* /*control*/, int /*cursor*/) {}
    virtual void SetCurrentCursor(int /*cursor*/) {}
    virtual void RestoreScreenCursor() {}
    virtual bool MouseCaptured() { return false; }
    virtual void ReleaseCapture() {}
    virtual void CaptureMouse(TForm* /*control*/) {}

    // Message pump and scheduling.
    virtual void ProcessEvents() {}
    virtual void YieldTimeSlice();
};

// The installed host; else the Qt host when a QApplication exists; else the silent base host.
TDialogHost& DialogHost();
// Install a host (null restores the default). The caller keeps ownership.
void InstallDialogHost(TDialogHost* host);
