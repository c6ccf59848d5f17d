// The relay: its lists (slot reuse, packing, a listener that leaves during a walk), the codes it
// drops, clicks, worker-thread values and the change stream it listens on.
#include <thread>

#include "RecFixture.h"
#include "model/StoreMsg.h"

namespace {

std::vector<int> Codes(const TRecObjData& r) {
    std::vector<int> codes;
    for (const TRecEvent& e : r.EventList)
        if (!e.Target.IsNone()) codes.push_back(RecCode::Code(e.Code));
    return codes;
}

} // namespace

TEST(RecordingRelay, SlotsAreReusedAndPackedAfterAWalk) {
    RecDoc d;
    TObj* a = new TObj(d.group, "A", okRec);
    TObj* b = new TObj(d.group, "B", okRec);
    TObj* c = new TObj(d.group, "C", okRec);
    TRecordingRelay& relay = RecordingRelay();
    relay.AddRecorder(a);
    relay.AddRecorder(a);
    EXPECT_EQ(relay.Recorders(), (std::vector<TObj*>{a}));
    relay.RemoveRecorder(a);
    EXPECT_EQ(relay.Recorders(), (std::vector<TObj*>{nullptr}));
    relay.AddRecorder(b);
    EXPECT_EQ(relay.Recorders(), (std::vector<TObj*>{b}));
    relay.AddRecorder(a);
    relay.AddRecorder(c);
    relay.RemoveRecorder(a);
    relay.RemoveRecorder(d.target); // not listed: ignored
    EXPECT_EQ(relay.Recorders(), (std::vector<TObj*>{b, nullptr, c}));
    relay.RecordObjChange(d.target, svX, nullptr);
    EXPECT_EQ(relay.Recorders(), (std::vector<TObj*>{b, c}));
    relay.RemoveRecorder(b);
    relay.RemoveRecorder(c);
    relay.TickPlayback();
    relay.RecordObjChange(d.target, svX, nullptr);
    EXPECT_TRUE(relay.Recorders().empty());
}

TEST(RecordingRelay, ARecorderThatStopsDuringTheWalkDoesNotHideTheNext) {
    RecDoc d;
    TObj* other = new TObj(d.group, "Rec2", okRec);
    TRecObjData& first = d.Armed();
    TRecObjData& second = *RecOf(other);
    second.RecState = rsArmed;
    second.StartRecording();
    // The first recording is one event short of its limit: the next change ends it.
    first.EventList.resize(size_t(TRecObjData::kMaxEntries / 3));
    RecordingRelay().RecordObjChange(d.target, svX, nullptr);
    EXPECT_FALSE(first.RecordingFlag);
    EXPECT_EQ(first.RecState, rsRecorded);
    ASSERT_FALSE(d.console.Lines.empty());
    EXPECT_NE(d.console.Lines.back().find("記録行数が1000000を超えたため記録を停止します。"), std::string::npos);
    ASSERT_EQ(Codes(second), (std::vector<int>{svX}));
    // The emptied slot was packed away after the walk.
    EXPECT_EQ(RecordingRelay().Recorders(), (std::vector<TObj*>{other}));
    second.StopRecording();
}

TEST(RecordingRelay, RunClockCodesAreDroppedAndClicksForwardTwice) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    TRecordingRelay& relay = RecordingRelay();
    for (int code : {25, 26, 27, 28, 29, 30}) relay.RecordObjChange(d.target, code, nullptr);
    EXPECT_EQ(Codes(r), (std::vector<int>{25, 30}));
    r.EventList.clear();
    relay.RecordClick(d.target, 499, nullptr);
    relay.RecordClick(d.target, 500, nullptr);
    ASSERT_EQ(Codes(r), (std::vector<int>{svP, svMouseClick, svP, svMouseClick}));
    // A long click is stored as a click whose value is 2.
    EXPECT_EQ(r.EventList[1].Value, RecValue::Make(rvSmallInt, 0x10001));
    EXPECT_EQ(r.EventList[3].Value, RecValue::Make(rvSmallInt, 0x10002));
    r.StopRecording();
}

TEST(RecordingRelay, ChangeStreamReachesRecordersAndStopsThemBeforeSaving) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    App().Changes.PartChanged(d.target, svY, nullptr);
    App().Changes.InputSeen(d.target, svKeyDown, 0);
    App().Changes.CellWritten(d.cell, nullptr, TCellWrite::Value);
    App().Changes.PartAdded(d.target);
    EXPECT_EQ(Codes(r), (std::vector<int>{svY, svKeyDown, 0, svR}));
    EXPECT_TRUE(RecCode::IsCell(r.EventList[2].Code));
    // A part outside the recorded subtree is not recorded; saving a document stops only the
    // recordings inside it.
    TObj* outside = new TObj(d.root.get(), "Out", okImage);
    App().Changes.PartChanged(outside, svY, nullptr);
    EXPECT_EQ(r.EventList.size(), 4u);
    RecordingRelay().StopRecordingsIn(outside);
    EXPECT_TRUE(r.RecordingFlag);
    // Saving the document stops it.
    TempFolder folder("relay_test");
    ASSERT_EQ(TObj::SaveToFile(d.root.get(), folder.File("doc.qv"), false), 0);
    EXPECT_FALSE(r.RecordingFlag);
}

TEST(RecordingRelay, ListensOnlyWhileRecordingPartsExist) {
    const bool before = App().Changes.HasListeners();
    {
        RecDoc d;
        EXPECT_TRUE(App().Changes.HasListeners());
    }
    EXPECT_EQ(App().Changes.HasListeners(), before);
}

TEST(RecordingRelay, WorkerThreadValuesAreDeliveredOnTheUserInterfaceThread) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    std::thread worker([&] { App().Changes.CellWritten(d.cell, nullptr, TCellWrite::Value); });
    worker.join();
    EXPECT_TRUE(r.EventList.empty());
    RecordingRelay().DrainWorkerValues();
    ASSERT_EQ(r.EventList.size(), 1u);
    EXPECT_EQ(r.EventList[0].Target.GetCell(), d.cell);
    // A value queued for a part that goes before the queue is drained is dropped.
    std::thread again([&] { App().Changes.CellWritten(d.cell, nullptr, TCellWrite::Value); });
    again.join();
    RecordingRelay().ObjectRemoved(d.target);
    RecordingRelay().DrainWorkerValues();
    EXPECT_TRUE(r.EventList.empty()); // the removal emptied the recording's events too
    EXPECT_FALSE(r.RecordingFlag);
}

TEST(RecordingRelay, AWorkerValueOfAPartDestroyedMeanwhileIsDropped) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    TObj* other = new TObj(d.group, "Other", okImage);
    auto* cell = new TValData();
    cell->Owner = other;
    cell->ConvertType(vtDouble);
    other->ValTable.push_back({"w", kValEntryOwnVariable | vtDouble, nullptr});
    other->ValTable.push_back({"", 0, cell});
    std::thread worker([&] { App().Changes.CellWritten(cell, nullptr, TCellWrite::Value); });
    worker.join();
    delete other; // its cell goes with it, unannounced
    RecordingRelay().DrainWorkerValues();
    EXPECT_TRUE(r.EventList.empty());
    r.StopRecording();
}
