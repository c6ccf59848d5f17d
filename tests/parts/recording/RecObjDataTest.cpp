// The recording part: its state machine, forgetting removed parts, the state icon, and the
// "!0" / "!1" streams byte for byte (targets as object ids, resolved on reading; damage refused).
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "RecFixture.h"
#include "model/PFile.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"
#include "tests/model/PartStreamBytes.h"

namespace {

// With this bit set in SettingsFlags, page changes of the part count as clicks. Without it, as in
// LeavingViewEndsInIdleOrRecordedByTheScript, a page change resets the part.
constexpr uint8_t kInView = 0x10;

// Puts the part on a page and reports it. Both page fields are set before OnPageChanged so that
// the handler finds the new page in place. The tests make one click out of two calls, to page 1
// and back to 0, and the state moves on the return.
void StepTo(TObj* rec, int page) {
    rec->PageIndex = page;
    rec->PagePos = page;
    RecOf(rec)->OnPageChanged();
}

// Little-endian words as the streams hold them.
using Bytes = pstest::B;

// Reads the stream from its start to its end, whatever position it was left at. An empty stream
// gives an empty vector without a Read call.
std::vector<uint8_t> StreamBytes(TObj* root, const std::string& name) {
    TVFile f(root->Container, name);
    std::vector<uint8_t> out(size_t(f.Size()));
    f.Seek(0);
    if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
    return out;
}

// Replaces the whole stream. The Clear comes first so that shorter bytes leave no tail of longer
// ones, which the cut stream in ZeroScalesReadAsOne depends on.
void PutStream(TObj* root, const std::string& name, const std::vector<uint8_t>& bytes) {
    TVFile f(root->Container, name);
    f.Clear();
    if (!bytes.empty()) f.Write(bytes.data(), int32_t(bytes.size()));
}

// The stream name is built from the part's current path at each call. The suffix "!0" selects the
// header with the events, "!1" the payloads.
std::string RecStream(RecDoc& d, const char* suffix) { return TObj::GetPathName(d.rec) + suffix; }

} // namespace

// One recording part is clicked through its whole cycle, so each step starts from the state the
// step before it left. Inserting or moving a click shifts all expectations after it.
TEST(RecObjData, StateMachineSteps) {
    RecDoc d;
    TRecObjData& r = d.data();
    d.rec->Settings.SettingsFlags |= kInView;
    // 0 again does nothing, 1 is only remembered, the return to 0 arms.
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsIdle);
    StepTo(d.rec, 1);
    EXPECT_EQ(r.RecState, rsIdle);
    // Going from page 1 to page 2 is no click either: the state changes only when page 0 is
    // reached again.
    StepTo(d.rec, 2);
    EXPECT_EQ(r.RecState, rsIdle);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsArmed);
    EXPECT_TRUE(r.RecordingFlag);
    // The relay already lists the part while it is armed, before the click that starts the
    // recording.
    EXPECT_EQ(RecordingRelay().Recorders(), (std::vector<TObj*>{d.rec}));
    // The fixture armed the part at time 1000. Moving the clock to 1234 before the next click
    // shows that StartTick is taken when recording begins and not when the part is armed.
    SimState().SimTime = 1234;
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsRecording);
    EXPECT_EQ(r.StartTick, 1234);
    // Stopping with an empty script goes back to idle; with a script to recorded.
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsIdle);
    EXPECT_FALSE(r.RecordingFlag);
    // The run above recorded nothing, so a script and the recorded state are set by hand to reach
    // playback.
    r.ScriptText = "wait 1";
    r.RecState = rsRecorded;
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsPlaying);
    EXPECT_EQ(RecordingRelay().Players(), (std::vector<TObj*>{d.rec}));
    // With pause on (MagY negative) a click pauses; sound children go to page 0.
    d.rec->MagY = -1.0;
    // Position 10 lies before the due tick 20, so the pause falls in the middle and the following
    // click resumes playing. Further down the position is set to 20, and the same click from
    // paused ends the playback instead.
    r.PlayPos = 10;
    r.DueTick = 20;
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsPaused);
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsPlaying);
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsPaused);
    r.PlayPos = 20; // paused at its end
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsRecorded);
    EXPECT_FALSE(r.PlayingFlag);
    // Without pause a click while playing stops.
    d.rec->MagY = 1.0;
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsPlaying);
    StepTo(d.rec, 1);
    StepTo(d.rec, 0);
    EXPECT_EQ(r.RecState, rsRecorded);
}

TEST(RecObjData, LeavingViewEndsInIdleOrRecordedByTheScript) {
    for (uint8_t state : {rsIdle, rsArmed, rsRecording, rsRecorded, rsPlaying, rsPaused}) {
        for (bool script : {false, true}) {
            // The trace number tells the twelve combinations apart: a state of value 3 gives 6
            // without a script and 7 with one.
            SCOPED_TRACE(int(state) * 2 + script);
            RecDoc d;
            TRecObjData& r = d.data();
            // The start calls run before the state is forced, so that the recording and playing
            // flags are really up and the checks below can see them go down.
            if (state == rsArmed || state == rsRecording) r.StartRecording();
            if (state == rsPlaying || state == rsPaused) r.StartPlayback();
            r.RecState = state;
            r.ScriptText = script ? "x" : "";
            // Not in view: any page change resets.
            StepTo(d.rec, 1);
            // A recording that ends with nothing recorded leaves no script.
            const bool kept = script && state != rsArmed && state != rsRecording;
            EXPECT_EQ(r.RecState, kept ? rsRecorded : rsIdle);
            EXPECT_FALSE(r.RecordingFlag);
            EXPECT_FALSE(r.PlayingFlag);
            // The state is forced again and LeaveView called directly: it must end where the page
            // change did. An armed or recording part has lost its script in the first pass, so it
            // ends in idle here too.
            r.RecState = state;
            r.LeaveView();
            EXPECT_EQ(r.RecState, kept ? rsRecorded : rsIdle);
        }
    }
}

TEST(RecObjData, RemovingATargetEmptiesTheEventsEvenWhenNothingRuns) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    RecordingRelay().RecordObjChange(d.target, svX, nullptr);
    r.StopRecording();
    // StopRecording is called directly and not through a click, so the test sets the state that a
    // click would have led to.
    r.RecState = rsRecorded;
    const size_t events = r.EventList.size();
    ASSERT_GT(events, 0u);
    // The counter-check: removing a part that no event names must leave the list as long as it
    // was.
    TObj* unrelated = new TObj(d.group, "U", okImage);
    RecordingRelay().ObjectRemoved(unrelated);
    EXPECT_EQ(r.EventList.size(), events);
    RecordingRelay().ObjectRemoved(d.target);
    // The whole list goes, not just the events of the removed part, while the state stays
    // recorded.
    EXPECT_TRUE(r.EventList.empty());
    EXPECT_EQ(r.RecState, rsRecorded);
    // A part being deleted for real is reported on the change stream.
    RecordingRelay().RecordObjChange(d.target, svX, nullptr); // not recording: nothing
    EXPECT_TRUE(r.EventList.empty());
}

TEST(RecObjData, IsEmptyAndAddDouble) {
    RecDoc d;
    TRecObjData& r = d.data();
    EXPECT_TRUE(r.IsEmpty());
    // A list holding one default event still counts as empty. Giving that event the value 5 is
    // what makes the recording non-empty.
    r.EventList.push_back({});
    EXPECT_TRUE(r.IsEmpty());
    r.EventList[0].Value = 5;
    EXPECT_FALSE(r.IsEmpty());
    // All values differ, so each call must return the next index. The 1030 entries go past 1024,
    // hence the capacity of at least 2048 below, and the last one is 1029 * 0.5 = 514.5.
    for (int k = 0; k < 1030; ++k) EXPECT_EQ(r.AddDouble(k * 0.5), k);
    EXPECT_GE(r.DoubleCapacity, 2048);
    EXPECT_EQ(r.DoubleTable[1029], 514.5);
}

TEST(RecObjData, IconPerStateWithTintAndProgressBar) {
    RecDoc d;
    TRecObjData& r = d.data();
    for (uint8_t state = rsIdle; state <= rsPaused; ++state) {
        r.RecState = state;
        TImg icon = r.MakeIcon();
        ASSERT_EQ(icon.Width, 64);
        // The fixture's console paints the icon number into the colour of the top half, so this
        // pixel tells which icon was asked for: 19 plus the state.
        EXPECT_EQ(icon.At(0, 0), 0xFF000000u | uint32_t(19 + state));
        EXPECT_EQ(icon.At(0, 63), 0xFFC6C6C6u);
    }
    // The tint takes the red byte out of the icon: the grey 0xFFC6C6C6 of the lower half becomes
    // 0xFF00C6C6.
    d.rec->Settings.DispAnim = 1;
    r.RecState = rsIdle;
    EXPECT_EQ(r.MakeIcon().At(0, 63), 0xFF00C6C6u);
    r.RecState = rsPlaying;
    // Progress runs up to 50 here, one step for each pixel column of the bar, which spans x 7 to
    // 56 and y 48 to 55. At 50 its last column is lit, at 0 its first is dark.
    r.Progress = 50;
    TImg full = r.MakeIcon();
    EXPECT_EQ(full.At(7, 48), 0xFF40FF40u);
    EXPECT_EQ(full.At(56, 55), 0xFF40FF40u);
    EXPECT_EQ(full.At(30, 57), 0xFF202020u);
    r.Progress = 0;
    TImg empty = r.MakeIcon();
    EXPECT_EQ(empty.At(7, 48), 0xFF004000u);
    EXPECT_EQ(empty.At(56, 55), 0xFF004000u);
    EXPECT_EQ(empty.At(6, 50), 0xFFC6C6C6u & 0xFF00FFFFu); // left of the bar: the tinted icon
    // 25 steps light the columns 7 to 31, so 32 is the first dark one.
    r.Progress = 25;
    TImg half = r.MakeIcon();
    EXPECT_EQ(half.At(31, 50), 0xFF40FF40u);
    EXPECT_EQ(half.At(32, 50), 0xFF004000u);
}

TEST(RecObjData, IconIsStretchedToThePartsSize) {
    RecDoc d;
    TRecObjData& r = d.data();
    r.RecState = rsRecorded;
    d.rec->Width = 128;
    d.rec->Height = 64;
    TImg target(0, 0, 200, 100);
    // The target starts as all zeros, so a pixel that is still 0 after Draw was not painted.
    target.Fill(0);
    const ObjTransform xf = ObjTransform::Translation(100, 50);
    TKindDrawArgs args;
    args.Target = &target;
    // The clip covers the whole target, so the unpainted pixels outside the icon come from the
    // icon's size and not from clipping.
    args.Clip = TKindRect{0, 0, 200, 100};
    args.Transform = &xf;
    r.Draw(args);
    // The icon covers x 36..164, y 18..82: its top half has the icon's colour.
    for (int y : {20, 80}) {
        EXPECT_NE(target.At(40, y), 0u);
        EXPECT_NE(target.At(160, y), 0u);
        EXPECT_EQ(target.At(30, y), 0u);
        EXPECT_EQ(target.At(170, y), 0u);
    }
    EXPECT_EQ(target.At(100, 14), 0u);
    EXPECT_EQ(target.At(100, 86), 0u);
}

TEST(RecObjData, HeaderStreamByteForByte) {
    RecDoc d;
    TRecObjData& r = d.data();
    // An empty recording.
    r.Flush();
    Bytes empty;
    // Field order: script length, message count (-1 for no messages), event words, doubles,
    // strings, payloads, the playback flag, both offsets, both scales and the four sides of the
    // drawing area. An empty recording still writes them all, with scales of 1.
    empty.i32(0).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).f64(1.0).f64(1.0).i32(0).i32(0).i32(0).i32(0);
    EXPECT_EQ(StreamBytes(d.root.get(), RecStream(d, "!0")), empty.b);

    // Events are written with the ids of their targets, so parts and cells must be numbered before
    // the Flush below.
    TObj::NumberObjects(d.root.get(), 0);
    r.ScriptText = "ab";
    r.AddScriptMsg("m1", 3);
    // Messages are stored as one text with a line end after each, so a line break inside a message
    // would split it. Both of its characters become spaces: "m\r\n2" is written, and later read
    // back, as "m  2".
    r.AddScriptMsg("m\r\n2", 4);
    r.EventList.push_back({TRecTarget(), 0, 300});
    r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 5, 1, svX), RecValue::Make(rvDouble, 0)});
    r.EventList.push_back({TRecTarget::OfCell(d.cell, d.target), RecCode::Make(true, 0, 0, 1), RecValue::Make(rvPayload, 0)});
    r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 1, 0xFFFF, svT), RecValue::Make(rvString, 0)});
    r.AddDouble(2.5);
    r.StringTable = {"xy"};
    r.Payloads.push_back(std::make_unique<TRecArrayData>());
    const int32_t ints[] = {4, 5};
    r.Payloads[0]->CopyInts(2, ints);
    r.RecordPlayback = true;
    r.OffsetX = -3;
    r.OffsetY = 7;
    r.ScaleX = 2.0;
    r.ScaleY = 0.5;
    r.DrawingArea = TRect{1, 2, 3, 4};
    // The two streams are written by separate calls: Flush writes the header and events to "!0",
    // WritePayloadStream the payloads to "!1".
    r.Flush();
    r.WritePayloadStream();
    Bytes full;
    // The event count is in words, three for each event (target id, code, value): four events give
    // 12.
    full.str("ab").i32(2).str("m1\r\nm  2\r\n").i32(3).i32(4).i32(12);
    // An event without a target has the id -1. Its value 300 is stored as it is.
    full.i32(-1).i32(0).i32(300);
    // The value types are written as plain numbers here and below (2 double, 3 string, 4 payload),
    // so renumbering the enum fails this test instead of silently changing the stored format.
    full.i32(d.target->ObjId).i32(int32_t(RecCode::Make(false, 5, 1, svX))).i32(int32_t(RecValue::Make(2, 0)));
    full.i32(d.cell->Scratch).i32(int32_t(RecCode::Make(true, 0, 0, 1))).i32(int32_t(RecValue::Make(4, 0)));
    full.i32(d.target->ObjId).i32(int32_t(RecCode::Make(false, 1, 0xFFFF, svT))).i32(int32_t(RecValue::Make(3, 0)));
    full.i32(1).f64(2.5).i32(1).str("xy").i32(1).i32(1).i32(-3).i32(7).f64(2.0).f64(0.5).i32(1).i32(2).i32(3).i32(4);
    EXPECT_EQ(StreamBytes(d.root.get(), RecStream(d, "!0")), full.b);
    Bytes payload;
    // A payload record holds the number of range bounds, the bounds, the kind and then the values:
    // 2 bounds, the range 0 to 2, kind 1, the ints 4 and 5.
    payload.i32(2).i32(0).i32(2).i32(1).i32(4).i32(5);
    EXPECT_EQ(StreamBytes(d.root.get(), RecStream(d, "!1")), payload.b);
    // Parts and cells draw their ids from one numbering. With equal ids an event could not tell
    // the part from its cell.
    EXPECT_NE(d.target->ObjId, d.cell->Scratch);

    // Read back into a fresh recording (as a part copy reads: no table, no events).
    r.ScriptText.clear();
    r.StringTable.clear();
    ASSERT_TRUE(r.LoadStream(nullptr));
    EXPECT_EQ(r.ScriptText, "ab");
    ASSERT_EQ(r.ScriptMessages.size(), 2u);
    EXPECT_EQ(r.ScriptMessages[1], (std::pair<std::string, int32_t>{"m  2", 4}));
    EXPECT_EQ(r.EventList.size(), 4u); // same length: the targets stay
    EXPECT_EQ(r.EventList[1].Target.Part(), d.target);
    EXPECT_EQ(r.StringTable, (std::vector<std::string>{"xy"}));
    EXPECT_EQ(r.RecState, rsRecorded);
    ASSERT_EQ(r.Payloads.size(), 1u);
    EXPECT_EQ(r.Payloads[0], nullptr); // read lazily
    ASSERT_TRUE(r.LoadArraysUpTo(0));
    EXPECT_EQ(r.Payloads[0]->Ints, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(r.ScaleY, 0.5);
    EXPECT_TRUE(r.RecordPlayback);
}

TEST(RecObjData, ZeroScalesReadAsOne) {
    RecDoc d;
    Bytes b;
    // The same bytes as for an empty recording, except that both scales are 0.
    b.i32(0).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).f64(0.0).f64(0.0).i32(0).i32(0).i32(0).i32(0);
    PutStream(d.root.get(), RecStream(d, "!0"), b.b);
    TRecObjData& r = d.data();
    ASSERT_TRUE(r.LoadStream(nullptr));
    EXPECT_EQ(r.ScaleX, 1.0);
    EXPECT_EQ(r.ScaleY, 1.0);
    EXPECT_EQ(r.RecState, rsIdle);
    // A truncated stream reads the missing counts as 0.
    Bytes cut;
    cut.str("s");
    PutStream(d.root.get(), RecStream(d, "!0"), cut.b);
    // A stream that stops right after the script is accepted, unlike the contradictory counts in
    // DamagedStreamsOpenAsAnEmptyRecordingWithTheMessage.
    ASSERT_TRUE(r.LoadStream(nullptr));
    EXPECT_EQ(r.ScriptText, "s");
    EXPECT_TRUE(r.EventList.empty());
    EXPECT_TRUE(r.ScriptMessages.empty());
}

TEST(RecObjData, LazyPayloadsReadInOrderFromTheRememberedPosition) {
    RecDoc d;
    TRecObjData& r = d.data();
    for (int k = 0; k < 6; ++k) {
        r.Payloads.push_back(std::make_unique<TRecArrayData>());
        // The pair k, k * 10 marks each payload, so one read from a wrong position would show.
        const int32_t v[] = {k, k * 10};
        r.Payloads.back()->CopyInts(2, v);
    }
    r.Flush();
    r.WritePayloadStream();
    ASSERT_TRUE(r.LoadStream(nullptr));
    // Loading up to index 2 fills slots 0 to 2 and stops there, which leaves the reading position
    // in the middle of "!1".
    ASSERT_TRUE(r.LoadArraysUpTo(2));
    EXPECT_EQ(r.Payloads[3], nullptr);
    // Someone else reads "!1" in between.
    {
        TVFile f(d.root->Container, RecStream(d, "!1"));
        f.Seek(0);
        f.ReadInt();
    }
    // After reopening, the next load has to carry on with payload 3, although the stream was read
    // from its start in between.
    r.ReopenStreams();
    ASSERT_TRUE(r.LoadArraysUpTo(5));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.Payloads[size_t(k)]->Ints, (std::vector<int32_t>{k, k * 10}));
    EXPECT_TRUE(r.LoadArraysUpTo(9)); // beyond the list: nothing
}

TEST(RecObjData, DamagedStreamsOpenAsAnEmptyRecordingWithTheMessage) {
    // Builds a "!0" stream whose counts need not agree with its contents: the entry count is
    // written as given, whatever number of words follows.
    auto header = [](int32_t entries, std::vector<int32_t> words, int32_t doubles, int32_t strings, int32_t payloads) {
        Bytes b;
        b.str("scr").i32(-1).i32(entries);
        for (int32_t w : words) b.i32(w);
        b.i32(doubles);
        // At most four doubles are written, so a count of 5000 promises far more than the stream
        // holds.
        for (int32_t k = 0; k < doubles && k < 4; ++k) b.f64(1.0);
        b.i32(strings).i32(payloads).i32(0).i32(0).i32(0).f64(1).f64(1).i32(0).i32(0).i32(0).i32(0);
        return b.b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool withIds;
    };
    // The index cases use the first index that is out of range: 1 in a table of one double, 0 in
    // an empty string table or payload list.
    const std::vector<Case> cases = {
        {"entries not a multiple of 3", header(4, {0, 0, 0, 0}, 0, 0, 0), false},
        {"negative entry count", header(-6, {}, 0, 0, 0), false},
        {"entries beyond the stream", header(300000, {0, 0, 0}, 0, 0, 0), false},
        {"a double index beyond its table", header(3, {-1, 2, int32_t(RecValue::Make(2, 1))}, 1, 0, 0), false},
        {"a string index beyond its table", header(3, {-1, 2, int32_t(RecValue::Make(3, 0))}, 0, 0, 0), false},
        {"a payload index beyond the list", header(3, {-1, 2, int32_t(RecValue::Make(4, 0))}, 0, 0, 0), false},
        {"doubles beyond the stream", header(0, {}, 5000, 0, 0), false},
        {"payloads that \"!1\" cannot hold", header(0, {}, 0, 0, 7), false},
        {"message count below -1", Bytes().str("").i32(-2).b, false},
        {"a target id outside the document", header(3, {999, 2, int32_t(RecValue::Make(1, 0x10000))}, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TRecObjData& r = d.data();
        // An old script is in place so that a refused load can be seen to clear the recording and
        // not just leave it alone.
        r.ScriptText = "old";
        PutStream(d.root.get(), RecStream(d, "!0"), c.bytes);
        ResetStoreMessages();
        // Only the last case passes this table. The others load without one, so their refusal
        // cannot come from an unknown target id.
        ObjIdTable ids(8);
        EXPECT_FALSE(r.LoadStream(c.withIds ? &ids : nullptr));
        // One message for each refused stream, and it names the part by its path.
        EXPECT_EQ(StoreMessageCount, 1);
        EXPECT_NE(StoreLastMessage.find(TObj::GetPathName(d.rec)), std::string::npos);
        EXPECT_TRUE(r.ScriptText.empty());
        EXPECT_TRUE(r.EventList.empty());
        EXPECT_TRUE(r.Payloads.empty());
        EXPECT_EQ(r.RecState, rsIdle);
    }
    // A damaged payload record: that payload and the rest stay empty, with the message.
    RecDoc d;
    TRecObjData& r = d.data();
    Bytes ok;
    ok.str("s").i32(-1).i32(0).i32(0).i32(0).i32(2).i32(0).i32(0).i32(0).f64(1).f64(1).i32(0).i32(0).i32(0).i32(0);
    PutStream(d.root.get(), RecStream(d, "!0"), ok.b);
    // The header promises two payloads, and "!1" is long enough for that to pass LoadStream. The
    // first record then claims 3 range bounds, which cannot form start and end pairs, so the
    // damage shows only when the payloads are read.
    PutStream(d.root.get(), RecStream(d, "!1"), Bytes().i32(3).i32(0).i32(1).i32(2).b);
    ASSERT_TRUE(r.LoadStream(nullptr));
    ResetStoreMessages();
    EXPECT_FALSE(r.LoadArraysUpTo(1));
    EXPECT_EQ(StoreMessageCount, 1);
    // The slot gets an empty payload and not a null pointer, although its own record was never
    // reached.
    ASSERT_NE(r.Payloads[1], nullptr);
    EXPECT_TRUE(r.Payloads[1]->Ranges.empty());
}

// Waits read from a damaged "!0": the one count without a positive twin (-2147483648) reads as
// the longest pause point, and waits whose sum passes 32 bits give the longest length.
TEST(RecObjData, ExtremeWaitsReadAndPrintWithoutOverflow) {
    RecDoc d;
    TRecObjData& r = d.data();
    Bytes b;
    // Nine words make three events, each without a target and with its wait as the value.
    b.str("scr").i32(-1).i32(9);
    b.i32(-1).i32(0).i32(INT32_MIN);
    b.i32(-1).i32(0).i32(INT32_MAX);
    b.i32(-1).i32(0).i32(INT32_MAX);
    b.i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).f64(1).f64(1).i32(0).i32(0).i32(0).i32(0);
    PutStream(d.root.get(), RecStream(d, "!0"), b.b);
    ASSERT_TRUE(r.LoadStream(nullptr));
    ASSERT_EQ(r.EventList.size(), 3u);
    // -2147483648 cannot be negated in 32 bits, so it is read as -2147483647, whose positive twin
    // exists.
    EXPECT_EQ(int32_t(r.EventList[0].Value), -INT32_MAX);
    const std::string script = r.ToScript();
    EXPECT_NE(script.find("#-2147483647;\r\n#2147483647;\r\n#2147483647;\r\n"), std::string::npos) << script;
    EXPECT_EQ(r.TotalTicks, INT32_MAX);
}

TEST(RecObjData, TargetsAreStoredAsIdsAndResolvedAfterRenames) {
    TempFolder folder("rec_test");
    const std::string file = folder.File("doc.qv");
    std::string script;
    {
        // This document must be gone before the second fixture is made: its destructor uninstalls
        // the console, which would otherwise take away the one the second fixture installs.
        RecDoc d;
        TRecObjData& r = d.Armed();
        SimState().SimTime = 1001;
        RecordingRelay().RecordObjChange(d.target, svX, nullptr);
        // A value with a fraction does not fit the small integer form, so it goes through the
        // double table, where the last check looks for it.
        d.cell->SetDouble(0, 70000.5);
        RecordingRelay().RecordValue(d.cell, nullptr);
        r.StopRecording();
        script = r.ScriptText;
        ASSERT_FALSE(script.empty());
        // Renamed before saving: the stream holds ids, not names.
        d.target->Name = "Renamed";
        // The rename came after StopRecording, so the saved script text still has the old name "T"
        // while the events refer to the part by id.
        ASSERT_EQ(TObj::SaveToFile(d.root.get(), file, false), 0) << StoreLastMessage;
    }
    RecDoc fixture; // the kind and console
    TObj doc(file);
    ASSERT_NE(doc.Kind, okNone) << StoreLastMessage;
    TObj* g = doc.Children.empty() ? nullptr : doc.Children[0];
    ASSERT_NE(g, nullptr);
    TObj* rec = nullptr;
    TObj* renamed = nullptr;
    for (TObj* c : g->Children) {
        if (c->Name == "Rec") rec = c;
        if (c->Name == "Renamed") renamed = c;
    }
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(renamed, nullptr);
    TRecObjData& r = *RecOf(rec);
    EXPECT_EQ(r.ScriptText, script);
    EXPECT_EQ(r.RecState, rsRecorded);
    // The initial state of the cell and the position, the two changes and the trailing wait.
    ASSERT_EQ(r.EventList.size(), 5u);
    // The events are bound to the parts of the reopened document before their targets are looked
    // at.
    r.BindTargets();
    // Cells come first in the initial block: event 0 is the cell's start value and 1 the
    // position's, then 2 and 3 are the changes in the order they were recorded, position before
    // cell.
    for (size_t k : {1u, 2u}) EXPECT_EQ(r.EventList[k].Target.Part(), renamed);
    for (size_t k : {0u, 3u}) {
        TValData* cell = r.EventList[k].Target.GetCell();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Owner, renamed);
    }
    EXPECT_TRUE(r.EventList[4].Target.IsNone());
    EXPECT_NE(std::find(r.DoubleTable.begin(), r.DoubleTable.end(), 70000.5), r.DoubleTable.end());
}
