// TSimMainF: the run engine. It runs the document's root part: a 10 ms loop timer turns
// elapsed wall time times the speed percentage into ticks of 10 ms of document time (SimTime);
// each tick commits the value cells written with "#=", runs the root's @simtime listeners,
// advances page animation and serves the cross-thread requests. At 100 ms boundaries of the
// clock it fires @nowtime and @nowdate when the time or the date changed. Runs start and stop
// here; the message console resets runs and steps them; the movie export steps a run offline.
//
// The tick logic reads its time through TRunClock, so tests and exports drive it without real
// time. What the engine needs of units built elsewhere (the interpreter, page animation, the
// sound mixer, the main form and the board, the mouse handling) goes through TRunEngineHost,
// whose defaults do nothing (the interpreter default runs listeners through the value-cell
// hooks).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/Obj.h"
#include "model/Host.h"

class QTimer;
class TCommandQueue;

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

// Services of other units that the run engine calls.
class TRunEngineHost {
  public:
    virtual ~TRunEngineHost() = default;

    // Interpreter: runs the statement block at codeOffset of the listening part for an event,
    // with the source part. The default goes through the value cells' interpreter hook.
    virtual void RunEvent(TObj* listener, int32_t codeOffset, TObj* source, int eventId);

    // Page animation.
    virtual void PrepareRunTree(TObj* /*root*/) {}
    virtual void EnterView(TObj* /*root*/) {}
    virtual void AdvancePages(std::vector<TObj*>& /*running*/) {}
    virtual void ShowPage(TObj* /*obj*/, int /*oldPage*/) {}
    virtual void PlayObj(TObj* /*obj*/, int /*count*/, int /*delayMs*/) {}
    virtual void StopObj(TObj* /*obj*/) {}
    virtual void GoToPage(TObj* /*obj*/, double /*page*/) {}
    virtual void PlayOrStopByDispAnim(TObj* /*obj*/) {}

    // Script compiler: forget that a run-time error was already reported (each run reports anew).
    virtual void ClearReportedError() {}

    // Sound mixer and MIDI.
    virtual void StartMixer() {}
    virtual void ClearMixerStarted() {}
    virtual void CloseSoundOutput() {}
    virtual void RefreshPitchAndTempo() {}
    virtual void ApplyPauseToMedia(bool /*paused*/) {}

    // Main form, board and hint editor.
    virtual bool BoardPainting() { return false; }
    virtual void RepaintObjWindows() {}
    virtual void SyntheticMouseMove() {}
    virtual void RefreshHintEditor() {}
    virtual void RecheckHover() {}
    virtual void UpdateCaption() {}
    // The main form allows its close: the application is ending.
    virtual bool CloseAllowed() { return false; }
    virtual void SetBoardAnimRunning(bool /*on*/) {}
    virtual void Shutdown() {}
    virtual void SetPauseButton(bool /*down*/) {}

    // Mouse handling while running.
    virtual bool MouseButtonHeld() { return false; }
    virtual void CheckLongPress() {}
    virtual bool DragInProgress() { return false; }
    virtual void FollowDrag() {}

    // Cross-thread page requests and the @Delete/@Copy requests of the interpreter.
    virtual bool HasRunRequests() { return false; }
    virtual void DrainRunRequests() {}
    // True when the host served the request itself; otherwise the engine carries it out
    // (TSimMainF::CarryOutObjRequest).
    virtual bool RunObjRequest(TObj* /*obj*/, TObj* /*copySource*/) { return false; }
    // A part is being destroyed during a run: its object edit window closes, the hint editor
    // lets go of it and the cross-thread request queue drops it.
    virtual void ForgetObj(TObj* /*obj*/) {}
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
    // clock and host may be null (the system clock, the do-nothing host); the caller keeps them.
    explicit TSimMainF(TRunClock* clock = nullptr, TRunEngineHost* host = nullptr, QObject* parent = nullptr);
    ~TSimMainF() override;

    void SetHost(TRunEngineHost* host);
    void SetClock(TRunClock* clock);
    TRunEngineHost& Host() { return *HostPtr; }
    TRunClock& Clock() { return *ClockPtr; }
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
    // Speed in percent; applies at once while running, else at the next start.
    void SetRunSpeed(int percent);

    // --- offline stepping (movie and animated-image export) ---
    void SaveRunState(TObj* part, bool save);
    void StepToTime(int ms);
    void RestoreRunState(bool restore);

    // --- changed values, handler index lists, deferred requests ---
    void FlushChangedValues();
    void QueueDirtyValues(TObj* part);
    int ChangedValueCount() const { return int(ChangedValueQueue.size()); }
    const std::vector<int32_t>& SimTimeHandlerList() const { return SimTimeHandlers; }
    const std::vector<int32_t>& NowTimeHandlerList() const { return NowTimeHandlers; }
    const std::vector<int32_t>& NowDateHandlerList() const { return NowDateHandlers; }
    void ProcessDeferredObjRequests();
    void AddObjRequest(TObj* obj, TObjRequestKind kind);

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
    uint8_t Started = 0;
    uint8_t InLoopCall = 0;
    uint8_t StopRequested = 0;
    int32_t HoverRecheckPending = 0;
    TObj* PendingFocusObj = nullptr;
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
    void FireSimStart();
    void StopTree(TObj* part);
    void SetTimerEnabled(bool on);
    void RemoveFromLists(TObj* obj);
    void ClearHandlerLists();
    void OneTickWork();

    QTimer* SimMainLoopTimer = nullptr;
    bool TimerOn = false;
    TRunClock DefaultClock;
    TRunEngineHost DefaultHost;
    TRunClock* ClockPtr = &DefaultClock;
    TRunEngineHost* HostPtr = &DefaultHost;
    TCommandQueue* Commands = nullptr;

    std::vector<int32_t> SimTimeHandlers, NowTimeHandlers, NowDateHandlers;
    std::vector<TValData*> ChangedValueQueue; // null = an emptied slot
    std::vector<TValData*> ValueFlushBuffer;
    bool Flushing = false;
    std::vector<TObjRequest> DeferredObjRequests; // guarded by App().RunLock
    bool ProcessingRequests = false;
};

// The single run engine (null until created).
extern TSimMainF* SimMainF;
