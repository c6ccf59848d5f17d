// Recording playback on the run engine: replayed clicks and keys reach the target's listeners
// through the engine's own click and key entries, at the recording's speed, with the recording
// part as the cause in the change stream (so that other recording parts can tell replayed input
// from the user's). A recording with autoplay plays when it comes into view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunEngineFixture.h"
#include "model/DocumentListener.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

namespace {

// The listener calls with the key text the scripts saw.
class TKeyTextRecorder : public TEngineRecorder {
  public:
    std::vector<std::string> KeyTexts;
    void Attach(TSimMainF& engine) override {
        TEngineRecorder::Attach(engine);
        auto base = engine.Binding.RunEvent;
        engine.Binding.RunEvent = [this, base](TObj* listener, int32_t offset, TObj* source, int eventId) {
            if (eventId == svKeyDown) KeyTexts.push_back(SimState().KeyDownText);
            if (eventId == svKeyPress) KeyTexts.push_back(SimState().KeyPressText);
            base(listener, offset, source, eventId);
        };
    }
};

// What the change stream says of input.
struct TInputLog : TDocumentListener {
    struct Seen {
        TObj* Part;
        int EventId, PressMs;
        TObj* Cause;
    };
    std::vector<Seen> Lines;
    void InputSeen(TObj* part, int eventId, int pressMs, TObj* cause) override {
        Lines.push_back({part, eventId, pressMs, cause});
    }
};

class RecordingReplay : public TEngineTreeTest<TKeyTextRecorder> {
  protected:
    void SetUp() override {
        static bool installed = [] {
            InstallRecObjKind();
            return true;
        }();
        (void)installed;
        TEngineTreeTest::SetUp();
        rec = new TObj(root, "Rec", okRec);
        // A listens to clicks and to key downs and presses.
        for (int id : {svMouseClick, svKeyDown, svKeyPress}) a->EventTable.push_back({id, a, 0});
        App().Changes.AddListener(&log);
    }
    void TearDown() override {
        App().Changes.RemoveListener(&log);
        TEngineTreeTest::TearDown();
    }
    TRecObjData& Data() { return *static_cast<TRecObjData*>(rec->KindData->AsRec()); }
    // A click 2 ticks in, the key "q" down and pressed 10 ticks later, a long click 5 after that.
    void Record() {
        TRecObjData& r = Data();
        r.EventList = {
            {TRecTarget::OfPart(a), RecCode::Make(false, 2, RecCode::NoPage, svMouseClick), r.EncodeNumber(1)},
            {TRecTarget::OfPart(a), RecCode::Make(false, 10, RecCode::NoPage, svKeyDown), r.EncodeText("q")},
            {TRecTarget::OfPart(a), RecCode::Make(false, 0, RecCode::NoPage, svKeyPress), r.EncodeText("q")},
            {TRecTarget::OfPart(a), RecCode::Make(false, 5, RecCode::NoPage, svMouseClick), r.EncodeNumber(2)},
            {TRecTarget(), 0, 3},
        };
        r.ScriptText = "x";
    }
    // The sim time of each listener call of that event.
    std::vector<int64_t> CallTimes(int eventId) const {
        std::vector<int64_t> at;
        for (const TEventCall& c : host.Calls)
            if (c.EventId == eventId && c.Listener == a) at.push_back(c.SimTime);
        return at;
    }
    TInputLog log;
    TObj* rec = nullptr;
};

TEST_F(RecordingReplay, ClicksAndKeysReachTheListenersAtTheRecordingsSpeed) {
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        const char* name;
        double angle;
        int64_t click, key, longClick; // engine ticks after the start of playback
    };
    const Case cases[] = {{"100 %", 0.0, 2, 12, 17}, {"200 %", kPi, 1, 6, 9}};
    engine->StartRun(root, true);
    TTimerDriver timer(*engine, clock);
    timer.RunFor(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Calls.clear();
        host.KeyTexts.clear();
        log.Lines.clear();
        Record();
        rec->Angle = c.angle;
        TRecObjData& r = Data();
        r.RecState = rsPlaying;
        const std::string keyText = SimState().KeyDownText;
        r.StartPlayback();
        const int64_t start = SimState().SimTime;
        timer.RunFor(300);
        EXPECT_FALSE(r.PlayingFlag) << "played to its end";
        // The click listeners run twice per click (@mouseclick 1, then 0).
        const std::vector<int64_t> clicks = CallTimes(svMouseClick);
        ASSERT_EQ(clicks.size(), 4u);
        EXPECT_EQ(clicks[0] - start, c.click);
        EXPECT_EQ(clicks[2] - start, c.longClick);
        const std::vector<int64_t> downs = CallTimes(svKeyDown);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0] - start, c.key);
        EXPECT_EQ(CallTimes(svKeyPress), downs) << "the key down and press of one tick play together";
        EXPECT_EQ(host.KeyTexts, (std::vector<std::string>{"q", "q"}));
        EXPECT_EQ(SimState().KeyDownText, keyText) << "the replayed key text is put back";
        // The change stream hears each with the recording part as the cause, the long click held 500 ms.
        ASSERT_EQ(log.Lines.size(), 4u);
        const int ids[] = {svMouseClick, svKeyDown, svKeyPress, svMouseClick};
        const int press[] = {0, 0, 0, 500};
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(log.Lines[k].Part, a);
            EXPECT_EQ(log.Lines[k].EventId, ids[k]);
            EXPECT_EQ(log.Lines[k].PressMs, press[k]);
            EXPECT_EQ(log.Lines[k].Cause, rec);
        }
    }
}

TEST_F(RecordingReplay, AnAutoplayRecordingPlaysWhenItComesIntoView) {
    Record();
    TRecObjData& r = Data();
    r.RecState = rsRecorded;
    rec->Settings.DispAnim = 1;
    engine->StartRun(root, true);
    TTimerDriver timer(*engine, clock);
    bool played = false;
    for (int t = 0; t < 500 && !played; ++t) {
        timer.RunFor(10);
        played = r.RecState == rsPlaying;
    }
    ASSERT_TRUE(played) << "its page animation returned to page 0 and started playback";
    timer.RunFor(500);
    EXPECT_EQ(CallTimes(svMouseClick).size(), 4u);
    EXPECT_EQ(CallTimes(svKeyDown).size(), 1u);
}

} // namespace
