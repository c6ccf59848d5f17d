// The host seam: what the model (and imaging, scripts and the savers built on it) asks of the
// program around it: the run engine, the main form, the message console, the sound mixer and
// recording parts, the part information window, the board, and the window system behind the
// helper module's message boxes, dialogs and progress (model/MsgBox.h, model/Progress.h).
//
// Each role is a small interface with do-nothing defaults, so the model builds and runs alone.
// The shell and the board derive from them and set their instances at start-up with the Install
// calls below; tests install doubles. The run engine's and the application's state records live
// here too, owned by the model and written by the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/DocumentListener.h"

class TObj;
class TValData;
class TExecDM;
class TImg;
struct TRect;

// ---------------------------------------------------------------------------------------------
// Window system and desktop (TDialogHost): the window-system side of the helper module's dialogs
// (model/MsgBox.h, model/InputDlg.h, model/Progress.h): message dialogs, the one-line input and
// the file dialogs, the progress form, cursors, mouse capture, screen and main-form geometry, the
// message pump and the desktop's special folders.
//
// The helper module holds all the rules (timings, nesting, placement) and reaches the window
// system only through this role. The platform layer's Qt host (platform/QtDialogHost.h) is set
// as the window system's host at start-up; tests install a double that records calls and
// answers dialogs, so no test ever waits on a modal window. Without either, the base class
// answers every dialog the way Esc would, shows nothing and knows no folder.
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

    // The desktop's special folders, without a trailing "/" (UTF-8); empty when not known.
    virtual std::string DesktopFolder() { return {}; }
    virtual std::string DocumentsFolder() { return {}; }
    // Opens a file or folder (UTF-8 path) in the desktop's program for it (a folder in the file
    // manager).
    virtual void OpenPath(const std::string& /*path*/) {}
};

// The installed host; else the window system's host; else the silent base host.
TDialogHost& DialogHost();
// Install a host, a test's double (null restores the window system's host). The caller keeps
// ownership.
void InstallDialogHost(TDialogHost* host);
// The window system's host, set at start-up by the program (and by tests that make a
// QApplication) from the platform layer; null: none, the silent base host answers.
void InstallWindowSystemHost(TDialogHost* host);


// ---------------------------------------------------------------------------------------------
// Run engine (TSimMainF). Operations the model calls; the shell implements them.
class TRunEngineServices {
public:
    virtual ~TRunEngineServices() = default;

    // A part's page index changed (old page index given).
    virtual void ShowPage(TObj* /*obj*/, int /*oldPage*/) {}
    // A part is being destroyed: drop every reference the engine keeps to it.
    virtual void ForgetObj(TObj* /*obj*/) {}
    // Defer "stop, hide and destroy" of a part to the end of the current loop call.
    virtual bool QueueObjRequest(TObj* /*obj*/) { return false; }
    // Changed-value queue of cells written with "#=".
    virtual void QueueChangedValue(TValData* /*cell*/) {}
    virtual void DropQueuedValue(TValData* /*cell*/) {}
    virtual void PurgeValue(TValData* /*cell*/) {}
    // The running root's event table gained or lost a triple at index n.
    virtual void InsertEventIndex(int /*n*/, int /*eventId*/) {}
    virtual void RemoveEventIndex(int /*n*/) {}
    // Interpreter instance of a registered worker thread, or null. Registered workers follow
    // the pause of the run at their safe points (model/WorkerGate.h).
    virtual TExecDM* GetThreadExecutor(std::thread::id /*id*/) { return nullptr; }
    virtual void RegisterThread(std::thread::id /*id*/) {}
    virtual void UnregisterThread(std::thread::id /*id*/) {}
    // Page animation.
    virtual void PlayObj(TObj* /*obj*/, int /*count*/, int /*delayMs*/) {}
    virtual void StopObj(TObj* /*obj*/) {}
    virtual void GoToPage(TObj* /*obj*/, double /*page*/) {}
    // A click on a part as the user makes it (its click action and handlers; longClick: the
    // button held 500 ms or more) and a key event on a part (svKeyDown, svKeyPress or svKeyUp
    // with its text) as typed; cause: the recording part that replays it.
    virtual void ClickAction(TObj* /*obj*/, bool /*longClick*/, TObj* /*cause*/) {}
    virtual void FireKey(TObj* /*obj*/, int /*eventId*/, const std::string& /*text*/, TObj* /*cause*/) {}
    virtual void PlayOrStopByDispAnim(TObj* /*obj*/) {}
    // Focus and mouse.
    virtual void SetFocusObj(TObj* /*obj*/) {}
    virtual double GetMousePosInObj(TObj* /*obj*/, int /*axis*/) { return 0.0; }
    virtual void ResendMouseMove() {}
    // Pause: toggle true flips the pause flag the user-visible way; false only applies it.
    virtual void TogglePause(bool toggle);
    virtual void UserTogglePause();
    // Activation handler installed on message boxes: raise the activated window.
    virtual void FormActivate(void* /*window*/) {}
    // ---- funcs ----
    // Deferred part requests of the script commands @Copy (copy true) and @Delete, served at
    // the end of the engine's current loop call: a copy of the part under the same parent that
    // runs its first run and starts, or the part taken off its parent's current page. Scripts
    // of worker threads may append too, so the engine keeps the list under App().RunLock.
    virtual void AddDeferredObjRequest(TObj* /*obj*/, bool /*copy*/) {}
    // Whether a request of that kind for the part is waiting.
    virtual bool HasDeferredObjRequest(TObj* /*obj*/, bool /*copy*/) { return false; }
    // ---- end of funcs ----
    // Offline stepping of the timed exports (animated images, movies), no wall clock. With save,
    // SaveRunState keeps the run's state and stops it, then starts the run again offline from
    // the part's root, playing once from time 0; StepToTime ticks the offline run up to that run
    // time in ms; RestoreRunState stops it and, with restore, brings the kept state back. Without
    // a run engine an export samples the part as it stands.
    virtual void SaveRunState(TObj* /*part*/, bool /*save*/) {}
    virtual void StepToTime(int /*ms*/) {}
    virtual void RestoreRunState(bool /*restore*/) {}
};

// Run engine state read and written by the lower layers (fields of the run engine form).
struct TRunEngineState {
    uint8_t Paused = 0;
    uint8_t ThreadsRegistered = 0;
    TObj* RootObj = nullptr;      // root of the document being run
    uint8_t RunActive = 0;
    int64_t SimTime = 0;          // run time in ticks of 10 ms
    int32_t LastNowTime = 0;      // hh*10000 + mm*100 + ss
    int32_t LastNowDate = 0;      // yyyy*10000 + mm*100 + dd
    TObj* MouseObj = nullptr;
    uint8_t MouseDown = 0;
    uint8_t MouseClick = 0;
    TObj* FocusObj = nullptr;
    TObj* DragObj = nullptr;
    TObj* KeyDownObj = nullptr;
    TObj* KeyPressObj = nullptr;
    TObj* KeyUpObj = nullptr;
    std::string KeyDownText, KeyPressText, KeyUpText;
    uint8_t KeyHandled = 0;
    // Cleared while the application is not the active one during a run (the camera of a
    // launcher part starts capturing at activation only while it is set).
    uint8_t AppActive = 1;
    TObj* RemovingObj = nullptr;
    TObj* ErrorObj = nullptr;
    std::string ErrorText;
    int32_t LaunchAnswer = 0;
    // New instances of this program that Load started in this run without a question, and when
    // the last one started (steady clock, ms).
    int32_t InstancesStarted = 0;
    int64_t LastInstanceMs = 0;
    std::string LastInstanceName;
    // Text files Load opened in this run (the first opens without a question).
    int32_t TextFilesOpened = 0;
    uint8_t TraceMode = 0;
    uint8_t PageEventsHeld = 0;
    int32_t HandleWidth = 0;
    int32_t HandleHeight = 0;
    uint8_t OfflineStepping = 0;
    uint8_t SuppressMediaPlayback = 0;
    std::thread::id MainThreadId = std::this_thread::get_id();
};

// ---------------------------------------------------------------------------------------------
// Main form (TMainForRunF). Parts removed from the document it hears from the change stream.

class TMainFormServices {
public:
    virtual ~TMainFormServices() = default;
    virtual void RequestUpdate();
    virtual void ShowObjWindow(TObj* /*obj*/, int /*mode*/) {}
    virtual void PostCommand(int /*command*/, void* /*ptr*/, int64_t /*value*/) {}
    virtual int CountQueuedCommands(int /*command*/, void* /*ptr*/, int64_t /*value*/) { return 0; }
    virtual void UpdateIfRunning() {}
    // Disables or enables the main form and its object edit windows (progress display).
    virtual void SetMainFormEnabled(bool /*enabled*/) {}
    virtual bool IsMainFormEnabled() { return true; }
    // The root part's memo changed: the main form shows it in its title bar again.
    virtual void RefreshCaption() {}
    // Keys typed into a control part's live control, with the part (a key set to 0 was taken).
    virtual void ControlKeyDown(TObj* /*control*/, int& /*key*/, int /*shift*/) {}
    virtual void ControlKeyPress(TObj* /*control*/, char16_t& /*key*/) {}
    virtual void ControlKeyUp(TObj* /*control*/, int& /*key*/, int /*shift*/) {}
    // The key number and the shift bits the key receivers take for a Qt key and modifiers.
    virtual int KeyNumber(int qtKey, int /*qtModifiers*/) { return qtKey; }
    virtual int ShiftBits(int /*qtModifiers*/) { return 0; }
    // While the main form keeps its child controls hidden (the board's scissors is current), a
    // live control of a control part that is to be shown is only entered in its list of those
    // to show again (once), and one that is to be hidden leaves that list. Both return false when
    // the form keeps no such list: the caller then shows or hides the control itself.
    virtual bool HoldChildControl(void* /*control*/) { return false; }
    virtual bool ReleaseChildControl(void* /*control*/) { return false; }
    // A key-down (Qt key and modifiers) that one of the program's dialogs does not use itself,
    // handled as the main form's own key from a dialog, so that the board's shortcuts and the
    // parts' key events keep working while the dialog has the focus.
    virtual void DialogKeyDown(TForm* /*dialog*/, int /*qtKey*/, int /*qtModifiers*/) {}
    // The application's hints off (true) while a dialog's list or popup menu is open, on again
    // (false).
    virtual void SuppressHints(bool /*off*/) {}
};

// Application state owned by the main form.
struct TAppState {
    uint8_t UpdatePending = 0;
    int32_t PaintLockCount = 0;
    uint8_t IsRunning = 0;
    uint8_t BoardMode = 0;
    uint8_t FastDisplay = 0;
    TObj* ShownObj = nullptr;
    TObj* OpenDoc = nullptr;
    // The open document's change stream: its listeners hear what changes in the model.
    TDocumentChanges Changes;
    std::string OpenDocFileName;
    uint8_t WhiteBackground = 0;
    // A sheet is rendered for printing or preview (kinds then draw at the sheet's resolution).
    uint8_t PrintRendering = 0;
    // The main window shows the board as the transparent overlay (kinds draw over white).
    uint8_t OverlayDisplay = 0;
    uint8_t DivZeroNoError = 0;
    uint8_t CaptionRefresh = 0;
    int32_t VolumePercent = 100;
    int32_t ParkedLeft = -30000;
    std::string UserDataDir;
    std::string TempDir;
    std::string DocPath;
    std::string SettingsPath;
    // Re-entrant for the owning thread. Cells take ValDataLock only while worker threads run.
    std::recursive_mutex ValDataLock;
    std::recursive_mutex RunLock;
};

// ---------------------------------------------------------------------------------------------
// Message console (TPrintF) and cursors (TCursorDM).
class TConsoleServices {
public:
    virtual ~TConsoleServices() = default;
    virtual void AddMessage(const std::string& /*text*/) {}
    virtual void TrimQueueForErrors() {}
    // The console takes no input while a document is being copied for a program file.
    virtual void SetConsoleEnabled(bool /*enabled*/) {}
    // Copies part-kind icon n into a 32 x 32 raster (CopyIcon2x: 64 x 64, pixels doubled).
    virtual void CopyIcon(int /*n*/, TImg* /*image*/) {}
    virtual void CopyIcon2x(int /*n*/, TImg* /*image*/) {}
};

// ---------------------------------------------------------------------------------------------
// Commands to the sound mixer (TWaveM), the MIDI player, the sound recorder and the recording
// parts. What they record of the document they hear from its change stream (App().Changes).
class TMediaServices {
public:
    virtual ~TMediaServices() = default;
    // True when a sound mixer exists; MixerRefill then feeds its voices (called while yielding).
    virtual bool HasMixer() { return false; }
    virtual void MixerRefill() {}
    // The run's pause: the MIDI player and the sound mixer, and the sound recorder, hold or go on.
    virtual void SetPlaybackPaused(bool /*paused*/) {}
    virtual void SetRecorderPaused(bool /*paused*/) {}
    // The sound recorder alongside a recording part: readied when the part is armed, capturing
    // from its first recorded change, stopped and finished when recording ends. Finishing gives
    // the new child sound part "Sound" with the sound's length in milliseconds, or null when
    // nothing was heard.
    virtual void PrepareSoundForRec(TObj* /*recPart*/) {}
    virtual void BeginSoundForRec(TObj* /*recPart*/) {}
    virtual void StopSoundForRec(TObj* /*recPart*/) {}
    virtual TObj* FinishSoundForRec(TObj* /*recPart*/, int32_t& lengthMs) {
        lengthMs = 0;
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Part information window (THintEditF, global cHintEditF) and the text edit dialog.
class TInspectorServices {
public:
    virtual ~TInspectorServices() = default;
    virtual bool HintEditExists() { return false; }
    virtual void CreateHintEdit() {}
    virtual void PrintCallTrace(TExecDM* /*exec*/, int /*depth*/, const std::string& /*suffix*/) {}
    // Whether the part information window's watch list holds anything (its trace of the
    // watched values it hears from the change stream).
    virtual bool HasWatchList() { return false; }
    virtual TObj* GetObj() { return nullptr; }
    virtual void SetRefresh() {}
    virtual void SetCaption(const std::string& /*text*/) {}
    virtual bool TextEditVisible() { return false; }
    // The run-time focus part changed (null: none): the visible part information window, when it
    // shows another part, and the visible animation dialog take the part.
    virtual void ShowFocusInTools(TObj* /*part*/) {}
    // The part search window selects the run-time focus part.
    virtual void FindFocusObj() {}
    // The hint display window: whether it is shown, the text it shows, hiding it.
    virtual bool HintWinVisible() { return false; }
    virtual void SetHintWinText(const std::string& /*text*/) {}
    virtual void HideHintWin() {}
    // The part information and hint display windows take the editors' character height in pixels.
    virtual void SetEditorFontSize(int /*size*/) {}
    // Windows hidden while the board shows transparently over the desktop: the animation dialog,
    // the part information window and the part search window.
    virtual void HideForTransparentDisplay() {}
    // Before parts are folded into one surviving part and deleted: their scripts, nets and
    // connectors are carried over into their parent (intoParent) or, from the children on the
    // part's current page, into the part.
    virtual void MergeChildScripts(TObj* /*part*/, bool /*intoParent*/) {}
    // The value-part chooser for a variable dropped from the part information window: the drop
    // target, the part that owns the variable and its name, the shown part and the drop point in
    // the shown part's frame; shown modally; the part it made, or null.
    virtual TObj* ShowValuePartDialog(TObj* /*target*/, TObj* /*owner*/, const std::string& /*name*/,
                                      TObj* /*shown*/, double /*x*/, double /*y*/) {
        return nullptr;
    }

    // ---- windows the board opens ----
    // Each does nothing (shows nothing, makes nothing) while its window is not part of the program.
    // The part information window for part: shown when hidden, hidden when shown (F2, the popup
    // item, a long press on the board's dialog button); whether it is shown.
    virtual void ToggleObjInfo(TObj* /*part*/) {}
    virtual bool ObjInfoShown() { return HintEditExists(); }
    // A click on a console line that names part and a script line (0: none): the part
    // information window, shown when hidden, shows the part's script at that line.
    virtual void ShowScriptAtLine(TObj* /*part*/, int /*line*/) {}
    // The part information window for part as a modal window, until it is closed (the object
    // panel's button in the transparent display).
    virtual void ShowObjInfoModal(TObj* /*part*/) {}
    // The hint display window (Ctrl+F1) and the connector editor for part (Ctrl+I).
    virtual void ShowHintWindow() {}
    virtual void ShowConnectorEditor(TObj* /*part*/) {}
    // The part search window: shown when hidden, hidden when shown (Ctrl+F); whether it is shown.
    virtual void ToggleFindWindow() {}
    virtual bool FindWindowShown() { return false; }
    // The resize dialog for part, modally: true when confirmed, rect then holding the new
    // rectangle in part coordinates.
    virtual bool ResizeDialog(TObj* /*part*/, TRect& /*rect*/) { return false; }
    // The colour dialog set up for part, modally; true when it ended with OK.
    virtual bool ColorDialog(TObj* /*part*/) { return false; }
    // The colour dialog choosing one colour (0x00RRGGBB) under a caption (empty: the usual one):
    // 1 when it ended with OK, colour then holding the choice; 0 when cancelled (colour left
    // alone); -1 when there is no colour dialog.
    virtual int PickColor(uint32_t& /*colour*/, const std::string& /*caption*/) { return -1; }
    // The animation dialog for part: shown (modal: in the transparent display) or hidden; whether
    // it is shown.
    virtual void AnimDialog(TObj* /*part*/, bool /*show*/, bool /*modal*/) {}
    virtual bool AnimDialogShown() { return false; }
    // The sound and recording editors for part, modally.
    virtual void SoundEditor(TObj* /*part*/) {}
    virtual void RecEditor(TObj* /*part*/) {}
    // The rich text editor for part placed at a screen rectangle (flags: the board's text edit
    // flags; own: a control or table-graph text; modal: in the transparent display). False when
    // there is none: the board then edits the text in its plain editor.
    virtual bool TextEditor(TObj* /*part*/, const TRect& /*screenRect*/, int /*flags*/, bool /*own*/,
                            bool /*modal*/) {
        return false;
    }
    // New parts made by a window: the sound editor on a new sound part (false: it ended without
    // a result and the part goes again), the screen recording window and the value-link dialog
    // (each returns the part it made in parent, or null).
    virtual bool EditNewSound(TObj* /*part*/) { return true; }
    virtual TObj* RecordScreen(TObj* /*parent*/) { return nullptr; }
    virtual TObj* ValueLinkDialog(TObj* /*parent*/) { return nullptr; }
    // The text editor's deferred commands, run by the main form after the editor's own handler:
    // 13 the image-effect dialog, 14 the frame and background dialog, 15 the refit of a text
    // part to its text; part as posted. Also 25: the animation dialog deletes its selected pages.
    virtual void RunEditorCommand(int /*command*/, TObj* /*part*/) {}
    // ---- end of windows the board opens ----
};

// ---------------------------------------------------------------------------------------------
// Board controller (TQVExeDM).
// 8-bit pixel of the board's drawing layer and of the "DrawData." streams:
// alpha level in bits 7-6, blue 5-4, green 3-2, red 1-0.
using DrawPixel = uint8_t;

class TBoardServices {
public:
    virtual ~TBoardServices() = default;
    // Encodes the drawing layer of a page (-1: the current page, only when modified) into the
    // stream "DrawData." + page of the board object's container and clears the modified flag.
    virtual void SaveDrawLayer(int /*page*/) {}
    // Alpha-blends the current drawing layer into the image over its placement rectangle.
    virtual void DrawLayerToImg(TImg* /*image*/) {}
    // Renders the board drawing of a page of a root part on top of the image (the "DrawData."
    // streams).
    virtual void RenderPageDrawing(TObj* /*root*/, TImg* /*image*/, int /*page*/) {}
    // State of the board controller.
    virtual bool Exists() { return false; }
    virtual TObj* BoardObj() { return nullptr; }
    virtual bool DrawLayerModified() { return false; }
    virtual bool EditMode() { return false; }
    virtual int ToolBtnIndex() { return 0; }
    virtual TImg* BackImage() { return nullptr; }
    virtual TImg* BoardImage() { return nullptr; }
    virtual bool LayersHidden() { return false; }
    // A part changed its page (oldPage the page it left): the board swaps in the drawing layer
    // of the board object's new page (page stepping of the run engine calls it).
    virtual void ReloadDrawLayer(TObj* /*part*/, int /*oldPage*/) {}
    // The drawing layer (one DrawPixel a pixel, row by row; null when there is none), its size
    // and the page of the board part it holds (-1 none). Recording parts compare it with their
    // copy of the page and replay drawing into it.
    virtual uint8_t* DrawLayer(int32_t& width, int32_t& height, int32_t& page) {
        width = height = 0;
        page = -1;
        return nullptr;
    }
    // A rectangle of client pixels, as drawing changes are reported on the change stream, in
    // layer pixels (the zoomed view and a layer of another size than the board mapped).
    virtual void ClientToLayerRect(int32_t& /*left*/, int32_t& /*top*/, int32_t& /*right*/, int32_t& /*bottom*/) {}
    // The layer's pixels changed inside a layer rectangle (right and bottom exclusive) by others
    // than the board's tools: the area is repainted and the layer flagged modified.
    virtual void LayerPixelsChanged(int32_t /*left*/, int32_t /*top*/, int32_t /*right*/, int32_t /*bottom*/) {}
    // Writes the board settings record "QVExeConfig.dat" into the open document: in full, or
    // (withoutMail) with the mail addresses left out, as exports that others read want it.
    virtual void WriteBoardSettings(bool /*withoutMail*/) {}
};

// ---------------------------------------------------------------------------------------------
// Access. Each returns the installed instance, or the do-nothing default.
TRunEngineServices& SimMain();
TRunEngineState& SimState();
TMainFormServices& MainForm();
TAppState& App();
TConsoleServices& Console();
TMediaServices& Media();
TInspectorServices& Inspector();
TBoardServices& QVExeDM();

// Install an owner's implementation (null restores the default). The caller keeps ownership.
void InstallRunEngine(TRunEngineServices* s);
void InstallMainForm(TMainFormServices* s);
void InstallConsole(TConsoleServices* s);
void InstallMedia(TMediaServices* s);
void InstallInspector(TInspectorServices* s);
void InstallBoard(TBoardServices* board);
