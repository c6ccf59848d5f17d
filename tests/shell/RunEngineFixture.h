// A fake clock and a recorder bound to the run engine, for driving it without real time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include "imaging/ImageObjData.h"
#include "shell/SimMain.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "shell/Startup.h"

// Time stands still until the engine sleeps or the test (or a listener) moves it. The local
// clock starts at StartSecond of day StartDay (2026-12-DD) and follows the tick.
// An image part of one colour at (x, y) of its parent (its page entry placed there too).
inline TObj* AddImagePart(TObj* parent, const char* name, int w, int h, double x, double y, uint32_t colour) {
    auto* part = new TObj(parent, name, okImage);
    part->Width = w;
    part->Height = h;
    part->Pages.resize(1);
    TImg picture(w, h);
    picture.Fill(colour);
    ImageObjData(part)->StorePage(0, picture);
    part->PosX = x;
    part->PosY = y;
    if (TPageEntry* e = TObj::FindPageEntry(part, 0)) {
        e->PosX = x;
        e->PosY = y;
    }
    return part;
}

class TFakeClock : public TRunClock {
  public:
    uint32_t Now = 0;
    int64_t StartSecond = 12 * 3600;
    int StartDay = 14;
    int Sleeps = 0;

    uint32_t Tick() override { return Now; }
    void Sleep(uint32_t ms) override {
        Now += ms;
        ++Sleeps;
    }
    void LocalTime(int32_t& hhmmss, int32_t& yyyymmdd) override {
        const int64_t sec = StartSecond + Now / 1000;
        const int64_t inDay = sec % 86400;
        hhmmss = int32_t(inDay / 3600 * 10000 + inDay / 60 % 60 * 100 + inDay % 60);
        yyyymmdd = int32_t(20261200 + StartDay + sec / 86400);
    }

    static TFakeClock*& Current() {
        static TFakeClock* c = nullptr;
        return c;
    }
    static uint32_t HelperTickFn() { return Current() ? Current()->Now : 0; }
};

struct TEventCall {
    TObj* Listener;
    int32_t Offset;
    TObj* Source;
    int EventId;
    int64_t SimTime;
    int32_t NowTime;
    int32_t NowDate;
};

// Binds an engine's interpreter and shutdown to records of what the engine did.
class TEngineRecorder {
  public:
    virtual ~TEngineRecorder() = default;
    std::vector<TEventCall> Calls;
    std::map<int, int> Count;
    TFakeClock* Clock = nullptr;
    uint32_t CostPerEventMs = 0; // wall time each listener takes
    int Shutdowns = 0;

    virtual void Attach(TSimMainF& engine) {
        TSimMainF::TBinding& b = engine.Binding;
        b.RunEvent = [this](TObj* listener, int32_t offset, TObj* source, int eventId) {
            Calls.push_back({listener, offset, source, eventId, SimState().SimTime, SimState().LastNowTime,
                             SimState().LastNowDate});
            ++Count[eventId];
            if (Clock) Clock->Now += CostPerEventMs;
        };
        b.Shutdown = [this] { ++Shutdowns; };
    }
};

// Calls the loop the way a 10 ms timer does: never before the previous call ended, and at most
// every 10 ms.
class TTimerDriver {
  public:
    TTimerDriver(TSimMainF& engine, TFakeClock& clock) : Engine(engine), Clock(clock), NextFire(clock.Now) {}
    void RunFor(uint32_t ms) {
        const uint32_t end = Clock.Now + ms;
        while (int32_t(Clock.Now - end) < 0) {
            if (int32_t(NextFire - Clock.Now) > 0) Clock.Now = NextFire;
            const uint32_t fired = Clock.Now;
            Engine.SimMainLoopTimerTimer();
            NextFire = fired + 10;
        }
    }
    TSimMainF& Engine;
    TFakeClock& Clock;
    uint32_t NextFire;
};

// A run engine on a fake clock bound to a recorder of type Recorder, and a root with two
// children A and B.
template <class Recorder>
class TEngineTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TFakeClock::Current() = &clock;
        SetHelperTickSource(&TFakeClock::HelperTickFn);
        ResetHelperState();
        SimState().Paused = 0;
        SimState().TraceMode = 0;
        App().IsRunning = 0;
        App().BoardMode = 0;
        App().PaintLockCount = 0;
        App().UpdatePending = 0;
        host.Clock = &clock;
        engine = std::make_unique<TSimMainF>(&clock);
        host.Attach(*engine);
        root = new TObj(nullptr, "Root", okDraw);
        a = new TObj(root, "A", okDraw);
        b = new TObj(root, "B", okDraw);
    }
    void TearDown() override {
        engine->StopRun(true, true);
        delete root;
        engine.reset();
        SetHelperTickSource(nullptr);
        TFakeClock::Current() = nullptr;
        SimState().Paused = 0;
    }
    TFakeClock clock;
    Recorder host;
    std::unique_ptr<TSimMainF> engine;
    TObj* root = nullptr;
    TObj* a = nullptr;
    TObj* b = nullptr;
};

// A lesson written by write into a file of the test's own (stem, the process id, ".bhn"; its
// path into *path when given), and also where the variable keepVar names a file (the desktop
// scripts show that one in the real program), then opened as the program opens a document.
inline TObj* OpenWrittenLesson(const std::string& stem, const std::function<void(const std::string&)>& write,
                               const char* keepVar, std::string* path = nullptr) {
    const std::string file =
        (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".bhn")).string();
    write(file);
    if (const char* keep = std::getenv(keepVar)) write(keep);
    if (path) *path = file;
    return OpenDocumentFile(file);
}

// Starts the run of a lesson in run mode, not paused, as the program's run button does.
inline void StartLessonRun(TSimMainF& engine, TObj* doc) {
    App().IsRunning = 0;
    App().BoardMode = 0;
    SimState().Paused = 0;
    engine.StartRun(doc, true);
}
