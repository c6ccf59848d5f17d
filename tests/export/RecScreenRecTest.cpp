// The screen recording's start and stop conditions and the records of its loop, on a clock and
// an input of the test's own: keys and buttons are pressed at given times, the wait between two
// polls moves the clock to the next frame time or the next input event.
#include "tests/export/HtmlFixture.h"

#include <array>
#include <cstring>
#include <functional>

#include "export/RecScreenRec.h"

namespace {

struct Ev {
    uint32_t At;
    TRecKey Key;
    bool Down;
};

class FakeRecInput : public TRecInput {
  public:
    explicit FakeRecInput(uint32_t& now) : Now(now) {}
    bool Counts(TRecKey k) override {
        Apply();
        const bool r = Down[k] || Pressed[k];
        Pressed[k] = false;
        return r;
    }
    void Wait(int ms) override {
        uint32_t until = Now + uint32_t(ms);
        if (Next < Events.size() && Events[Next].At > Now && Events[Next].At < until) until = Events[Next].At;
        Now = until;
        ++Waits;
    }
    void Cursor(uint64_t& id, int& x, int& y) override {
        id = CursorId;
        x = X, y = Y;
    }
    bool CursorShape(uint64_t id, TRecCursorShape& s) override {
        s.Id = id, s.Width = s.Height = 2, s.HotX = 1, s.HotY = 0;
        s.Pixels.assign(4, 0xFF000000u);
        return true;
    }
    void Reset() {
        Events.clear();
        Next = 0;
        for (int k = 0; k < rkKeyCount; ++k) Down[k] = Pressed[k] = false;
        Waits = 0;
    }
    void Apply() {
        for (; Next < Events.size() && Events[Next].At <= Now; ++Next) {
            const Ev& e = Events[Next];
            if (e.Down && !Down[e.Key]) Pressed[e.Key] = true;
            Down[e.Key] = e.Down;
        }
    }
    uint32_t& Now;
    std::vector<Ev> Events;
    size_t Next = 0;
    bool Down[rkKeyCount] = {}, Pressed[rkKeyCount] = {};
    uint64_t CursorId = 7;
    int X = 10, Y = 20, Waits = 0;
};

// Events relative to the start time t0.
std::vector<Ev> At(uint32_t t0, std::initializer_list<Ev> events) {
    std::vector<Ev> v(events);
    for (Ev& e : v) e.At += t0;
    return v;
}

constexpr uint32_t kT0 = 100000;
constexpr int kW = 8, kH = 6;

// A case of the start or the stop: the input's events and when the program is activated (ms
// after the start, 0 never), and the time expected.
struct Case {
    const char* name;
    TRecStartSettings s;
    std::vector<Ev> events;
    uint32_t activated;
    int expected;
};

class RecLoopTest : public HtmlDocTest {
  protected:
    void Prepare(const Case& c) {
        Temp->Clear();
        Now = kT0;
        Input.Reset();
        for (Ev e : c.events) Input.Events.push_back({e.At + kT0, e.Key, e.Down});
        ActivatedAt = c.activated;
    }
    void SetUp() override {
        HtmlDocTest::SetUp();
        Io.Input = &Input;
        Io.Tick = [this] { return Now; };
        // Every frame differs from the one before it: row 0 holds the frame's time.
        Io.Grab = [this](uint8_t* f) {
            std::memset(f, 0, size_t(kW) * 4 * kH);
            if (Grab) return Grab(f);
            const uint32_t t = Now - kT0 + 1;
            std::memcpy(f, &t, 4);
            return true;
        };
        Io.Activated = [this] { return ActivatedAt && Now >= kT0 + ActivatedAt; };
        Io.Info = [this](const std::string& m) { Infos.push_back(m); };
        Temp = std::make_unique<TVFile>(Root->Container, "*TempData");
        Temp->Clear();
    }
    void TearDown() override {
        Temp.reset();
        HtmlDocTest::TearDown();
    }
    std::vector<TRecRecord> Records() {
        std::vector<TRecRecord> out;
        Temp->Seek(0);
        TRecRecord r;
        while (ReadRecRecord(*Temp, r)) {
            out.push_back(r);
            if (r.Code == kRecRows) Temp->Seek(Temp->GetPosition() + (r.B - r.A + 1) * kW * 4);
        }
        return out;
    }
    // Times (from the start) of the rows records.
    std::vector<int> FrameTimes() {
        std::vector<int> t;
        for (const TRecRecord& r : Records())
            if (r.Code == kRecRows) t.push_back(r.Time - int32_t(kT0));
        return t;
    }
    TRecLoop Record(const TRecStartSettings& s, int64_t diskLimit = 1 << 30) {
        Now = kT0;
        TRecLoop loop(s, Io, kW, kH, TRecFrameFormat{});
        loop.Run(*Temp, diskLimit);
        return loop;
    }

    uint32_t Now = kT0;
    FakeRecInput Input{Now};
    TRecLoopIo Io;
    uint32_t ActivatedAt = 0;
    std::function<bool(uint8_t*)> Grab;
    std::vector<std::string> Infos;
    std::unique_ptr<TVFile> Temp;
};

TRecStartSettings With(int start, int stop, bool startPr = true, bool stopPr = true) {
    TRecStartSettings s;
    s.Start = start, s.Stop = stop, s.StartPrKey = startPr, s.StopPrKey = stopPr;
    return s;
}

TEST(RecStartSettings, DefaultsAndPageRates) {
    const TRecStartSettings d;
    EXPECT_EQ(d.Start, TRecStartSettings::StartNow);
    EXPECT_TRUE(d.StartPrKey);
    EXPECT_EQ(d.Stop, TRecStartSettings::StopEscOr15sec);
    EXPECT_TRUE(d.StopPrKey);
    EXPECT_EQ(d.Speed, 2);
    EXPECT_EQ(d.MouseDisp, 1);
    EXPECT_EQ(d.MouseBhn, 1);
    EXPECT_EQ(d.Sound, 0);
    const int intervals[8] = {50, 67, 100, 200, 250, 333, 500, 1000};
    for (int i = 0; i < 8; ++i) {
        TRecStartSettings s;
        s.Speed = i;
        EXPECT_EQ(s.Interval(), intervals[i]) << i;
    }
}

TEST_F(RecLoopTest, TheWaitEndsAtTheFirstStartCondition) {
    using S = TRecStartSettings;
    const Case cases[] = {
        {"at once", With(S::StartNow, S::StopEscOr15sec), {}, 0, 0},
        {"after 3 s", With(S::StartAfter3sec, S::StopEscOr15sec), {}, 0, 3000},
        {"a short click", With(S::StartAfterMouse, S::StopEsc), {{5000, rkRight, true}, {5002, rkRight, false}}, 0, 5000},
        {"no click: 60 s at most", With(S::StartAfterMouse, S::StopEsc), {}, 0, 60010},
        {"PrintScreen", With(S::StartAfter3sec, S::StopEsc), {{700, rkPrint, true}, {760, rkPrint, false}}, 0, 700},
        {"PrintScreen not chosen", With(S::StartAfter3sec, S::StopEsc, false), {{700, rkPrint, true}}, 0, 3000},
        {"the stop key Escape", With(S::StartAfterMouse, S::StopEscOr15sec), {{400, rkEscape, true}}, 0, 400},
        {"Escape is no stop key of its own choice", With(S::StartAfter3sec, S::StopEsc), {{400, rkEscape, true}}, 0, 3000},
        {"the stop key NumLock", With(S::StartAfterMouse, S::StopNumLock), {{900, rkNumLock, true}}, 0, 900},
        {"the program activated", With(S::StartAfterMouse, S::StopEsc), {}, 1200, 1200},
    };
    for (const Case& c : cases) {
        Prepare(c);
        WaitForStart(c.s, Io);
        EXPECT_EQ(int(Now - kT0), c.expected) << c.name;
    }
}

// The last frame's time after the start.
TEST_F(RecLoopTest, TheRecordingStopsAtTheStopCondition) {
    using S = TRecStartSettings;
    const Case cases[] = {
        {"15 s: the first frame after them", With(S::StartNow, S::StopEscOr15sec), {}, 0, 15100},
        {"Escape or 15 s: Escape", With(S::StartNow, S::StopEscOr15sec), {{2050, rkEscape, true}, {2052, rkEscape, false}}, 0, 2100},
        {"NumLock", With(S::StartNow, S::StopNumLock), {{1550, rkEscape, true}, {1550, rkNumLock, true}}, 0, 1600},
        {"Escape", With(S::StartNow, S::StopEsc), {{730, rkEscape, true}, {731, rkEscape, false}}, 0, 800},
        {"at once: one frame", With(S::StartNow, S::StopNow), {}, 0, 0},
        {"PrintScreen", With(S::StartNow, S::StopEsc), {{330, rkPrint, true}}, 0, 400},
        {"PrintScreen not chosen", With(S::StartNow, S::StopEsc, true, false), {{330, rkPrint, true}, {1000, rkEscape, true}}, 0, 1000},
        {"the program activated", With(S::StartNow, S::StopEsc), {}, 500, 500},
    };
    for (const Case& c : cases) {
        Prepare(c);
        Record(c.s);
        const std::vector<int> frames = FrameTimes();
        ASSERT_FALSE(frames.empty()) << c.name;
        EXPECT_EQ(frames.back(), c.expected) << c.name;
        EXPECT_EQ(frames.size(), size_t(c.expected / 100 + 1)) << c.name << ": a frame at every 100 ms";
        const std::vector<TRecRecord> r = Records();
        EXPECT_EQ(r.back().Code, kRecEnd) << c.name;
        EXPECT_EQ(r.back().Time, r[r.size() - 2].Time) << c.name << ": the end record repeats the last time";
        EXPECT_LE(Input.Waits, int(frames.size()) + int(c.events.size()) + 1) << c.name << ": no polling between frames";
    }
}

TEST_F(RecLoopTest, ClicksBetweenFramesAndHeldButtonsAreRecorded) {
    TRecStartSettings s = With(TRecStartSettings::StartNow, TRecStartSettings::StopEsc);
    // A click between two polls (pressed and let go at once) between the frames at 100 and
    // 200; a click of 3 ms at 250; the right button held from 420 to 650; Escape at 800.
    Input.Events = At(kT0, {{150, rkLeft, true}, {150, rkLeft, false}, {250, rkMiddle, true}, {253, rkMiddle, false},
                            {420, rkRight, true}, {650, rkRight, false}, {800, rkEscape, true}});
    Record(s);
    std::vector<std::array<int, 2>> buttons; // (time, buttons) of the cursor records
    for (const TRecRecord& r : Records())
        if (r.Code == kRecCursor) buttons.push_back({r.Time - int32_t(kT0), r.D});
    const std::vector<std::array<int, 2>> expected = {
        {0, 0},                                    // the first frame: the cursor
        {100, 1}, {100, 0},                        // the click between two polls: seen once
        {200, 4}, {200, 0},                        // the 3 ms click: its release at once
        {400, 2}, {500, 0}, {500, 2}, {600, 0}, {600, 2}, // held: 0 at each frame, then held again
        {600, 0},                                  // let go
    };
    EXPECT_EQ(buttons, expected);

    // Without a mouse part no button is recorded.
    Temp->Clear();
    Input.Reset();
    Input.Events = At(kT0, {{150, rkLeft, true}, {153, rkLeft, false}, {300, rkEscape, true}});
    s.MouseBhn = 0;
    Record(s);
    int cursorRecords = 0;
    for (const TRecRecord& r : Records()) cursorRecords += r.Code == kRecCursor;
    EXPECT_EQ(cursorRecords, 1);
}

TEST_F(RecLoopTest, OnlyChangedRowsAreWritten) {
    // First frame: rows 2..3 not black; second frame: the same; third: row 5 changes.
    int frame = 0;
    Grab = [&](uint8_t* f) {
        f[2 * kW * 4] = 9;
        f[3 * kW * 4 + 5] = 9;
        if (frame++ >= 2) f[5 * kW * 4 + 1] = 3;
        return true;
    };
    Input.Events = At(kT0, {{250, rkEscape, true}});
    Record(With(TRecStartSettings::StartNow, TRecStartSettings::StopEsc));
    std::vector<std::array<int, 3>> rows;
    for (const TRecRecord& r : Records())
        if (r.Code == kRecRows) rows.push_back({r.Time - int32_t(kT0), r.A, r.B});
    EXPECT_EQ(rows, (std::vector<std::array<int, 3>>{{0, 2, 3}, {200, 5, 5}}));

    // A black first frame writes no rows at all.
    Temp->Clear();
    Grab = [](uint8_t*) { return true; };
    Input.Reset();
    Record(With(TRecStartSettings::StartNow, TRecStartSettings::StopNow));
    EXPECT_TRUE(FrameTimes().empty());
}

TEST_F(RecLoopTest, LimitsEndTheRecordingWithTheirMessage) {
    // Less free space than the reserve: the first frame, then the message.
    TRecLoop full = Record(With(TRecStartSettings::StartNow, TRecStartSettings::StopEsc), -5);
    EXPECT_EQ(FrameTimes(), std::vector<int>{0});
    EXPECT_EQ(Infos, std::vector<std::string>{kRecMsgDiskLimit});
    // 1000 frame slots: at 1 page a second the recording ends after 1000 s.
    Temp->Clear();
    Infos.clear();
    TRecStartSettings slow = With(TRecStartSettings::StartNow, TRecStartSettings::StopEsc);
    slow.Speed = 7;
    TRecLoop pages = Record(slow);
    EXPECT_EQ(pages.Frames, 1000);
    EXPECT_EQ(FrameTimes().back(), 999000);
    EXPECT_EQ(Infos, std::vector<std::string>{kRecMsgPageLimit});
    EXPECT_GT(RecDiskLimit(Dir), 0);
}

} // namespace
