// TSimMainF: the run engine. It runs the document's root part: a 10 ms loop timer turns
// elapsed wall time times the speed percentage into ticks of 10 ms of document time (SimTime);
// each tick commits the value cells written with "#=", runs the root's @simtime listeners,
// advances page animation and serves the cross-thread requests. At 100 ms boundaries of the
// clock it fires @nowtime and @nowdate when the time or the date changed. Runs start and stop
// here; the message console resets runs and steps them; the movie export steps a run offline.
//
// The tick logic reads its time through TRunClock, so tests and exports drive it without real
// time. The engine calls the main form, the board and the console directly; its interpreter
// binding, the run-time mouse (SimMouse.cpp) and the run-time keys (SimKeys.cpp) can be bound by
// a test or a benchmark (TSimMainF::Binding).
//
// Run-time keys, pause, speed and focus (SimKeys.cpp): key events fire @keydown, @keypress and
// @keyup on the focus part (or the window's part) and the visible parts below it; unless a
// script takes the key, the page keys step pages and the arrows move, resize, turn or re-layer
// the focus part. The pause reaches the sound, the recorder and the worker threads.
//
// Page animation (SimPages.cpp): parts play their pages, go to a target page or step a page;
// the engine keeps RunningObjList, advances it once per tick and keeps track of which parts are
// in view. Worker threads (SimThreads.cpp) register with the engine and get an interpreter
// each; their page requests wait in the RunRequestQueue until the next tick, naming the part by
// an id that ForgetObj withdraws, and they follow the pause cooperatively (model/WorkerGate.h).
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/Obj.h"
#include "model/Host.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "shell/PrefetchSchedule.h"
#include "model/ScriptEngine.h"

class QTimer;
class QWidget;
class TCommandQueue;
class TExecDM;
class TWorkerGate;

// Milliseconds, sleeping and the local clock.
class TRunClock {
  public:
    virtual ~TRunClock() = default;
    // Wrapping 32-bit millisecond tick.
    virtual uint32_t Tick();
    virtual void Sleep(uint32_t ms);
    // The local time as hh*10000 + mm*100 + ss and the date as yyyy*10000 + mm*100 + dd.
    virtual void LocalTime(int32_t& hhmmss, int32_t& yyyymmdd);
};

// One deferred request of the loop: the part and the kind of request.
enum TObjRequestKind : uint8_t { orDelete = 0, orCopy = 1, orDestroy = 2 };
struct TObjRequest {
    TObj* Obj = nullptr;
    TObjRequestKind Kind = orDestroy;
};

class TSimMainF : public QObject, public TRunEngineServices {
    Q_OBJECT
  public:
    // clock may be null (the system clock); the caller keeps it.
    explicit TSimMainF(TRunClock* clock = nullptr, QObject* parent = nullptr);
    ~TSimMainF() override;

    void SetClock(TRunClock* clock);
    TRunClock& Clock() { return *ClockPtr; }

    // What a test or a benchmark binds in place of the interpreter and of parts of the engine,
    // held by the engine like a script host's callbacks. An empty member gives the program's own
    // behaviour: the value cells' interpreter hook for RunEvent, the main form's shutdown for
    // Shutdown, the engine's own carrying out of @Copy and @Delete, the engine's own run-time
    // mouse and keys.
    struct TBinding {
        // Runs the statement block at codeOffset of the listening part for an event, with the
        // source part.
        std::function<void(TObj* listener, int32_t codeOffset, TObj* source, int eventId)> RunEvent;
        // The application's shutdown after a normal end of the run.
        std::function<void()> Shutdown;
        // A deferred @Copy (copySource = obj) or @Delete (copySource null) request; true when
        // it was served here, so the engine does not carry it out.
        std::function<bool(TObj* obj, TObj* copySource)> ServeObjRequest;
        // The run-time mouse and keys (the members of the same names below).
        std::function<void(int x, int y, TObj* hitPart, TObj* context, QWidget* window, int grabCode,
                           double scaleX, double scaleY)>
            MouseHover;
        std::function<void(int x, int y, TObj* hitPart, TObj* context, QWidget* window, double scaleX,
                           double scaleY)>
            MouseContext;
        std::function<void(int x, int y, TObj* hitPart, TObj* context, int grabCode, int button, int shift,
                           double scaleX, double scaleY)>
            MouseDown;
        std::function<void(int x, int y)> MouseMove;
        std::function<void(int x, int y, TObj* pressPart, QWidget* window, TObj* context, TObj* releasePart,
                           TObj* focusCandidate, bool movedFar, int button)>
            MouseUp;
        std::function<void()> CancelDrag;
        std::function<int()> DragMode;
        // Where the run-time mouse shows its cursors (a cursor number on a window); empty: the
        // program's cursors on the window itself.
        std::function<void(QWidget* window, int cursorNo)> ShowCursor;
        std::function<void(TObj* windowPart, int& key, int shift)> KeyDown;
        std::function<void(TObj* windowPart, char16_t& ch)> KeyPress;
        std::function<void(TObj* windowPart, int& key)> KeyUp;
    };
    TBinding Binding;
    // The command queue told when a part is destroyed (its entries then run nothing).
    void SetCommandQueue(TCommandQueue* queue) { Commands = queue; }

    // --- runs ---
    void StartRun(TObj* part, bool quiet);
    void StopRun(bool offline, bool keepApplication);
    void RequestStop();
    // The loop handler of the 10 ms timer, and one call's tick accounting and tick work.
    void SimMainLoopTimerTimer();
    void RunStep();
    void RunUntil(uint32_t simTime);
    // Speed in percent; applies at once while running, else at the next start (SimKeys.cpp).
    // The console's speed box and the main form's speed follow.
    void SetRunSpeed(int percent);

    // --- the run-time mouse and keys (view coordinates; button 0 left, 1 right, 2 middle) ---
    // The main window hands its pointer and key events to the engine here (a bound member
    // takes the event instead).
    void RunMouseHover(int x, int y, TObj* hitPart, TObj* context, QWidget* window, int grabCode,
                       double scaleX, double scaleY);
    void SetMouseContext(int x, int y, TObj* hitPart, TObj* context, QWidget* window, double scaleX,
                         double scaleY);
    void RunMouseDown(int x, int y, TObj* hitPart, TObj* context, int grabCode, int button, int shift,
                      double scaleX, double scaleY);
    void RunMouseMove(int x, int y);
    void RunMouseUp(int x, int y, TObj* pressPart, QWidget* window, TObj* context, TObj* releasePart,
                    TObj* focusCandidate, bool movedFar, int button);
    // Abandons the part drag (the part goes back to where it started).
    void CancelDrag();
    // Drag mode of the current mouse part (0 none, 1 move, 2 rotate, 3 resize, 4 free).
    int DragMode();
    // The mouse is over a part or left it: the part's mouse-over state, its page step with
    // mouseoveranim and @mouseover. Control parts are never over. True when the state changed.
    bool SetMouseOver(TObj* part, bool on);
    // Turns the mouse-over state off on the part and all its descendants.
    void ClearMouseOver(TObj* part);
    // The part that takes the mouse for the part under it, in a window whose view root is context.
    TObj* FindClickableObj(TObj* context, TObj* part);
    // A click on a part: its @mouseclick listeners, then its click mode and parent mode.
    // pressMs -1 and -2 replay a click and a long click with the part's own modes.
    void ClickAction(TObj* part, int pressMs, TObj* cause);
    // A replayed click: an ordinary one (-1) or a long one (-2).
    void ClickAction(TObj* part, bool longClick, TObj* cause) override;
    // Turns a held left button into a long press after 500 ms (@mousedown 2, or 3 after a far move).
    void CheckLongPress();
    // The last mouse position in a part's own frame (axis 0 x, 1 y upwards); 0 outside a run.
    double GetMousePosInObj(TObj* part, int axis) override;
    // Repeats the last move in the window of the last event, so that hover state follows a change.
    void ResendMouseMove() override;
    // The part being dragged (@mousedrag fires on the old and the new one); null ends the drag.
    void SetDragObj(TObj* part);

    // --- run-time keys, pause and focus (SimKeys.cpp) ---
    // Keys of the shown part or of an object edit window's part (virtual-key numbers, shift bits
    // of shell/MainInputKeys.h); the key is set to 0 when it was used.
    void RunKeyDown(TObj* windowPart, int& key, int shift);
    void RunKeyPress(TObj* windowPart, char16_t& ch);
    void RunKeyUp(TObj* windowPart, int& key);
    // The name scripts see for a key: "ENTER", "F1", "NUMPAD0", " " ...; any other key is the one
    // character of its number's low seven bits (letters and digits are themselves).
    static std::string KeyName(int key);
    // Run the @keydown (@keypress, @keyup) listeners of the part, then those of every visible
    // child on its current page, depth first. With setText (recording playback) the scripts see
    // text as the key, only the part's own listeners run, and the key text is put back after.
    void FireKeyDown(TObj* part, bool setText = false, const std::string& text = std::string());
    void FireKeyPress(TObj* part, bool setText = false, const std::string& text = std::string());
    void FireKeyUp(TObj* part, bool setText = false, const std::string& text = std::string());
    // A replayed key event (svKeyDown, svKeyPress or svKeyUp) with its text.
    void FireKey(TObj* part, int eventId, const std::string& text, TObj* cause) override;
    // The run-time focus part (null or the root: none); @mouseselect fires on the old one and on
    // the new one. Nothing outside a run; a part outside the running tree clears the focus.
    void SetFocusObj(TObj* part) override;
    // The part information window and the animation dialog follow the part (null: the root).
    void ShowFocusInTools(TObj* part);
    // The focus part, then every parent of it and of its ancestors goes to a page that shows it.
    void SetFocusAndReveal(TObj* part);
    // The application became active (true) or lost the activation while running.
    void SetAppActive(bool active);
    // The page keys and the arrow keys do nothing (the board settings' switch; the main form's
    // NoPageKeys, from the document and the board settings, counts too).
    uint8_t PageKeysOff = 0;
    // Set while the key being handled is the window system's repeat of a held key: a held key
    // steps to the board's last page but adds no page there (that needs a new press).
    bool KeyRepeat = false;

    // --- offline stepping (movie and animated-image export) ---
    void SaveRunState(TObj* part, bool save) override;
    void StepToTime(int ms) override;
    void RestoreRunState(bool restore) override;

    // --- changed values, handler index lists, deferred requests ---
    void FlushChangedValues();
    void QueueDirtyValues(TObj* part);
    int ChangedValueCount() const { return int(ChangedValueQueue.size()); }
    // Slots of the changed-value queue (the last one stays free, as in the stored limit).
    static constexpr size_t kValueQueueSlots = 65536;
    const std::vector<int32_t>& SimTimeHandlerList() const { return SimTimeHandlers; }
    const std::vector<int32_t>& NowTimeHandlerList() const { return NowTimeHandlers; }
    const std::vector<int32_t>& NowDateHandlerList() const { return NowDateHandlers; }
    void ProcessDeferredObjRequests();
    void AddObjRequest(TObj* obj, TObjRequestKind kind);

    // --- page animation (SimPages.cpp) ---
    // One page forward (direction > 0) or back; a stopped part plays the transition into the
    // next page when it has one.
    void StepPage(TObj* obj, int direction);
    void EnterView(TObj* obj);
    void LeaveView(TObj* obj);
    // Run start, and parts added during the run: playing parts go on RunningObjList, loopanim
    // parts start, the run flags are reset, launchers are activated.
    void PrepareRunTree(TObj* obj);
    // One tick of every part on RunningObjList.
    void AdvancePages();
    // One tick of a go-to; false when the part left RunningObjList.
    bool AdvanceToTarget(TObj* obj);
    // Plays or stops the focus part (else the root).
    void TogglePlayFocusObj();

    // --- cross-thread requests and worker threads (SimThreads.cpp) ---
    // Codes of the requests: n >= 0 bring the views in line after the part's layout left page
    // n; the negative codes play, stop, go to a target page and end a go-to.
    enum TRunRequestCode : int32_t { rrPlay = -1, rrStop = -2, rrGoTo = -3, rrEndGoTo = -4 };
    // Requests that may wait at once; a further one is refused with a console message.
    static constexpr size_t kMaxRunRequests = 32768;
    // Any thread: queues a request for the part (its play count and delay, or go-to target,
    // travel with it); false when the queue is full.
    bool QueueRunRequest(TObj* obj, int32_t code, int32_t count = 0, int32_t delayMs = 0, double target = 0.0);
    // Carries out the queued requests (each tick and at run stop).
    void DrainRequestQueue();
    int RunRequestCount();
    TExecDM* GetThreadExecutor(std::thread::id id) override;
    void RegisterThread(std::thread::id id) override;
    void UnregisterThread(std::thread::id id) override;
    int WorkerThreadCount();

    // --- TRunEngineServices ---
    void ShowPage(TObj* obj, int oldPage) override;
    void ForgetObj(TObj* obj) override;
    // A script's deferred request: copy (a copy of the part under its parent, first run, started
    // and in view) or delete (off the parent's current page; when on no other page, out of
    // view, forgotten and removed).
    void CarryOutObjRequest(TObj* obj, bool copy);
    bool QueueObjRequest(TObj* obj) override;
    void QueueChangedValue(TValData* cell) override;
    void DropQueuedValue(TValData* cell) override;
    void PurgeValue(TValData* cell) override;
    void InsertEventIndex(int n, int eventId) override;
    void RemoveEventIndex(int n) override;
    void PlayObj(TObj* obj, int count, int delayMs) override;
    void StopObj(TObj* obj) override;
    void GoToPage(TObj* obj, double page) override;
    void PlayOrStopByDispAnim(TObj* obj) override;
    void TogglePause(bool toggle) override;
    void FormActivate(void* window) override;
    // @Copy and @Delete of scripts (any thread): orCopy and orDelete requests under RunLock.
    void AddDeferredObjRequest(TObj* obj, bool copy) override;
    bool HasDeferredObjRequest(TObj* obj, bool copy) override;

    // --- state (the fields the lower layers read live in SimState() and App()) ---
    std::vector<TObj*> RunningObjList;
    uint32_t LastTick = 0;
    uint32_t LastHintRefreshTick = 0;
    uint32_t TickAccumulator = 0; // milliseconds times percent; 1000 is one tick
    uint8_t ResyncPending = 0;
    uint8_t RunUntilActive = 0;
    uint32_t RunUntilTime = 0;
    int32_t Speed = 100;
    int32_t RequestedSpeed = 100;
    uint8_t SavedRunning = 0;
    uint8_t SavedPaused = 0;
    int32_t SavedSpeed = 100;
    TObj* SavedRoot = nullptr;
    TObj* SavedSettingsObj = nullptr;
    uint8_t SavedSettingsBlock[TObjSettings::kSize] = {};
    // The run state of every part of the exported tree before an export (SaveRunState with
    // save), given back by RestoreRunState with restore.
    struct TSavedPart {
        TObjWatch Part;
        double PagePos = 0.0;
        uint8_t Settings[TObjSettings::kSize] = {};
    };
    std::vector<TSavedPart> SavedParts;
    uint8_t Started = 0;
    uint8_t InLoopCall = 0;
    // Run-time mouse (SimMouse.cpp). The mouse part, @mousedown, @mouseclick and the drag part
    // live in SimState() where scripts read them.
    int32_t MouseModeByte = 0; // click mode | parent mode << 4 of the mouse part; 0 for a body-only grab
    int32_t MouseDragMode = 0; // 0 none, 1 move, 2 rotate, 3 resize, 4 free
    TObj* MouseContextObj = nullptr;
    QPointer<QWidget> MouseWindow; // null again when that window is gone
    uint8_t MouseWindowKnown = 0;  // a window was remembered (it may be gone since)
    double ViewScaleX = 1.0, ViewScaleY = 1.0;
    int32_t LastMouseX = 0, LastMouseY = 0;
    int32_t RunPressX = 0, RunPressY = 0;
    uint32_t RunPressTick = 0;
    uint8_t ButtonsHeld = 0; // 1 left, 2 right, 4 middle
    uint8_t MovedFar = 0;    // more than 5 px from the press point
    uint8_t PressGrabCode = 0;
    uint8_t GrabSwitched = 0;
    TObj* DragTargetObj = nullptr;
    TObj* PressContextObj = nullptr;
    ObjTransform DragParentTransform, DragObjTransform, DragToParentTransform;
    double StartPosX = 0.0, StartPosYDown = 0.0, StartMagX = 1.0, StartMagY = 1.0;
    double DragAngle = 0.0, RefAngle = 1e10;
    double StartParentPage = 0.0; // the parent's page position an angle drag last set
    uint8_t StopRequested = 0;
    int32_t HoverRecheckPending = 0;
    TObj* PendingFocusObj = nullptr;
    // The program a run asked to start once the application has shut down, and its parameters
    // (empty: none).
    std::string ExitFile, ExitParameters;
    // The console's pause button and speed box follow the engine (set by the console).
    std::function<void(bool)> OnPauseChanged;
    std::function<void(int)> OnSpeedChanged;
    bool TimerEnabled() const { return TimerOn; }
    QTimer* LoopTimer() const { return SimMainLoopTimer; }

    // The process-wide pseudo-random generator: seed = seed * 134775813 + 1 (mod 2^32).
    static uint32_t RandSeed;
    static int Random(int n);

  private:
    void RunTimeListeners(const std::vector<int32_t>& list, int eventId);
    void DragHandle(TObj* d, int x, int y);
    void TakeDragStart(TObj* t);
    void DragRotateStretch(TObj* d, int x, int y, int sx, int sy);
    void DragParentByAngle(TObj* d, int x, int y);
    void FireRootListeners(int eventId);
    void ShowMouseCursor(QWidget* window, int cursorNo);
    int HoverCursorNo(int grabCode);
    void FireSimStart();
    void StopTree(TObj* part);
    void SetTimerEnabled(bool on);
    void RemoveFromLists(TObj* obj);
    void ClearHandlerLists();
    void OneTickWork();
    // Page animation helpers (SimPages.cpp).
    void AddRunning(TObj* obj);
    void RemoveRunning(TObj* obj);
    void PlayNow(TObj* obj, int count, int delayMs);
    void StopNow(TObj* obj);
    void GoToNow(TObj* obj, double target);
    void EndGoTo(TObj* obj);
    void ShowPageNow(TObj* obj, int oldPage);
    // One tick of a playing part; false when the part left RunningObjList.
    bool AdvancePlay(TObj* obj);
    void ApplyWorkerPause();
    // A playing part stops and its page position is floored (the change is reported).
    void StopAtWholePage(TObj* part);
    // Keys (SimKeys.cpp): one key event's listeners, the table-graph part under the mouse, the
    // page keys, the arrow keys on the focus part, and the focus after a mouse release.
    void FireKeyEvent(int eventId, TObj* part, bool setText, const std::string& text, TObj* cause = nullptr);
    bool TableTakesKey(TObj* windowPart, int key, char16_t ch, int shift, bool keyUp);
    bool PageKey(TObj* windowPart, int key, int shift);
    bool FocusKey(int key, int shift);
    bool PageKeysDisabled() const;
    void FocusAfterRelease(TObj* mouseObj, TObj* context, TObj* focusCandidate);

    QTimer* SimMainLoopTimer = nullptr;
    bool TimerOn = false;
    void RunEvent(TObj* listener, int32_t codeOffset, TObj* source, int eventId);
    bool ServedByBinding(TObj* obj, TObj* copySource);

    TRunClock DefaultClock;
    TRunClock* ClockPtr = &DefaultClock;
    TCommandQueue* Commands = nullptr;

    std::vector<int32_t> SimTimeHandlers, NowTimeHandlers, NowDateHandlers;
    // The lock of the changed-value queue: the queue, its overflow, the flush buffer, Flushing
    // and the cells' QueueSlot. It is held only while these are read or written (never while a
    // cell's buffers change or a listener runs), so a thread that finds it taken waits briefly,
    // yielding. Any thread may queue; a worker passes its pause safe point before it takes the
    // lock. Taking it costs one atomic exchange, and a tick takes it for every cell a script
    // writes with "#=".
    class TQueueLock {
      public:
        void lock() {
            if (Busy.exchange(true, std::memory_order_acquire)) Wait();
        }
        void unlock() { Busy.store(false, std::memory_order_release); }

      private:
        void Wait();
        std::atomic<bool> Busy{false};
    };
    TQueueLock QueueLock;
    void QueueInFullQueue(TValData* cell);
    TWorkerGate* Gate = nullptr; // the process's worker gate
    // Both hold kValueQueueSlots from the start: a tick allocates nothing for them.
    std::vector<TValData*> ChangedValueQueue; // null = an emptied slot
    std::vector<TValData*> ValueFlushBuffer;
    // Cells queued while every slot was in use: committed at the next flush all the same.
    std::vector<TValData*> ChangedValueOverflow;
    bool Flushing = false;
    // The lines that the long passes of a tick (the @simtime listeners, the listeners of the
    // committed cells) read, as an earlier pass over the same runs found them.
    TPrefetchSchedule SimTimeSchedule, FlushSchedule;
    std::vector<TObjRequest> DeferredObjRequests; // guarded by App().RunLock
    bool ProcessingRequests = false;

    // Cross-thread requests (guarded by App().RunLock). A request names its part by an id that
    // ForgetObj withdraws, so a request that outlives its part finds nothing.
    struct TRunRequest {
        uint64_t PartId = 0;
        int32_t Code = 0;
        int32_t Count = 0;
        int32_t DelayMs = 0;
        double Target = 0.0;
    };
    std::vector<TRunRequest> RunRequestQueue, RunRequestsDraining;
    std::unordered_map<TObj*, uint64_t> RunRequestIds;
    std::unordered_map<uint64_t, TObj*> RunRequestParts;
    uint64_t NextRunRequestId = 1;
    TObj* RequestPart(uint64_t id);

    // Registered worker threads, each with its own interpreter (guarded by App().RunLock).
    struct TWorker {
        std::thread::id Id;
        std::unique_ptr<TExecDM> Exec;
    };
    std::vector<TWorker> Workers;
    size_t LastWorkerIndex = 0;
};

// The listener's statement runs through the bound hook, else through the script engine.
inline void TSimMainF::RunEvent(TObj* listener, int32_t codeOffset, TObj* source, int eventId) {
    if (Binding.RunEvent)
        Binding.RunEvent(listener, codeOffset, source, eventId);
    else
        ScriptEngine().RunListener(listener, codeOffset, nullptr, eventId, source);
}

// The single run engine (null until created).
extern TSimMainF* SimMainF;
