// The host seam: what the model (and imaging, scripts and the savers built on it) asks of the
// program around it: the run engine, the main form, the message console, the sound mixer and
// recording parts, the part information window and the board. Message boxes and progress go through
// the helper module (model/MsgBox.h, model/Progress.h) and the platform's dialog host.
//
// Each role is a small interface with do-nothing defaults, so the model builds and runs alone.
// The shell and the board derive from them and set their instances at start-up with the Install
// calls below; tests install doubles. The run engine's and the application's state records live
// here too, owned by the model and written by the shell.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/DocumentListener.h"

class TObj;
class TValData;
class TExecDM;
class TImg;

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
    uint8_t TraceMode = 0;
    uint8_t PageEventsHeld = 0;
    int32_t HandleWidth = 0;
    int32_t HandleHeight = 0;
    uint8_t OfflineStepping = 0;
    uint8_t SuppressMediaPlayback = 0;
    std::thread::id MainThreadId = std::this_thread::get_id();
};

// ---------------------------------------------------------------------------------------------
// Main form (TMainForRunF).

class TMainFormServices {
public:
    virtual ~TMainFormServices() = default;
    virtual void NotifyObjRemoved(TObj* /*removed*/, TObj* /*replacement*/) {}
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
    // The recording parts inside a document stop recording (before it is saved).
    virtual void StopRecordingsIn(TObj* /*obj*/) {}
    // True when a sound mixer exists; MixerRefill then feeds its voices (called while yielding).
    virtual bool HasMixer() { return false; }
    virtual void MixerRefill() {}
    // The run's pause: the MIDI player and the sound mixer, and the sound recorder, hold or go on.
    virtual void SetPlaybackPaused(bool /*paused*/) {}
    virtual void SetRecorderPaused(bool /*paused*/) {}
    // A recording part's recorded positions are offset by (dx, dy) in the frame of parent.
    virtual void RescaleRecording(TObj* /*recPart*/, TObj* /*parent*/, double /*dx*/, double /*dy*/) {}
    // The recording editor's texts take the editors' character height in pixels.
    virtual void SetEditorFontSize(int /*size*/) {}
};

// ---------------------------------------------------------------------------------------------
// Part information window (THintEditF, global cHintEditF) and the text edit dialog.
class TInspectorServices {
public:
    virtual ~TInspectorServices() = default;
    virtual bool HintEditExists() { return false; }
    virtual void CreateHintEdit() {}
    virtual void PrintCallTrace(TExecDM* /*exec*/, int /*depth*/, const std::string& /*suffix*/) {}
    virtual bool HasWatchList() { return false; }
    virtual void TraceWatchedVar(TExecDM* /*exec*/, const std::string& /*name*/, int /*flags*/,
                                 void* /*cellOrPart*/, int /*depth*/) {}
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
    // The value-part dialog for a variable dropped from the part information window: the drop
    // target, the window's part, the shown part and the drop point in the shown part's frame;
    // shown modally; the part it made, or null.
    virtual TObj* ShowValuePartDialog(TObj* /*target*/, TObj* /*infoPart*/, TObj* /*shown*/, double /*x*/,
                                      double /*y*/) {
        return nullptr;
    }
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
