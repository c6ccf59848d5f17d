// Capturing changes: what the run engine and scripts report becomes timed events, filtered by
// the recorded subtree and the causing part, with long waits split, long clicks, cell values and
// written elements, and the two limits that end a recording.
#include "RecFixture.h"

namespace {

struct Captured {
    int code;
    int wait;
    bool cell;
    bool wait_event;
};

std::vector<Captured> Events(const TRecObjData& r) {
    std::vector<Captured> out;
    for (const TRecEvent& e : r.EventList)
        out.push_back({RecCode::Code(e.Code), RecCode::Wait(e.Code), RecCode::IsCell(e.Code), e.Code == 0});
    return out;
}

} // namespace

TEST(RecCapture, CausesInsideTheSubtreeAreNotRecorded) {
    struct Case {
        const char* name;
        int cause; // 0 none, 1 a part inside, 2 a part outside, 3 a recording part inside
        bool recordPlayback;
        bool recorded;
    };
    const Case cases[] = {
        {"by the user", 0, false, true},
        {"by a script inside", 1, false, false},
        {"by a script outside", 2, false, true},
        {"replayed by a recording inside", 3, false, false},
        {"replayed by a recording inside, playback recorded", 3, true, true},
        {"by a script inside, playback recorded", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TObj* inside = new TObj(d.group, "In", okImage);
        TObj* outside = new TObj(d.root.get(), "Out", okImage);
        TObj* player = new TObj(d.group, "Player", okRec);
        TObj* causes[] = {nullptr, inside, outside, player};
        TRecObjData& r = d.Armed();
        r.RecordPlayback = c.recordPlayback;
        RecordingRelay().RecordObjChange(d.target, svX, causes[c.cause]);
        RecordingRelay().RecordValue(d.cell, causes[c.cause]);
        EXPECT_EQ(r.EventList.size(), c.recorded ? 2u : 0u);
        r.StopRecording();
    }
}

TEST(RecCapture, ClicksOnRecordingParts) {
    for (bool recordPlayback : {false, true}) {
        SCOPED_TRACE(recordPlayback);
        RecDoc d;
        TObj* other = new TObj(d.group, "Other", okRec);
        TRecObjData& r = d.Armed();
        r.RecordPlayback = recordPlayback;
        // The recording part's own clicks are never recorded, short or long.
        RecordingRelay().RecordClick(d.rec, 100, nullptr);
        RecordingRelay().RecordClick(d.rec, 800, nullptr);
        EXPECT_TRUE(r.EventList.empty());
        // Another recording part's clicks are recorded only while playback is not.
        RecordingRelay().RecordClick(other, 100, nullptr);
        EXPECT_EQ(r.EventList.size(), recordPlayback ? 0u : 2u);
        // Its other changes are recorded either way.
        RecordingRelay().RecordObjChange(other, svX, nullptr);
        EXPECT_EQ(r.EventList.size(), recordPlayback ? 1u : 3u);
        r.StopRecording();
    }
}

TEST(RecCapture, TimingArmsOnTheFirstChangeAndSplitsLongWaits) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    SimState().SimTime = 5000;
    RecordingRelay().RecordObjChange(d.target, svX, nullptr);
    EXPECT_EQ(r.RecState, rsRecording);
    EXPECT_EQ(r.StartTick, 5000);
    SimState().SimTime = 5100;
    RecordingRelay().RecordObjChange(d.target, svY, nullptr);
    SimState().SimTime = 5400;
    RecordingRelay().RecordObjChange(d.target, svA, nullptr);
    const std::vector<Captured> events = Events(r);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].wait, 1);
    EXPECT_EQ(events[1].wait, 100);
    EXPECT_TRUE(events[2].wait_event);
    EXPECT_EQ(int32_t(r.EventList[2].Value), 300);
    EXPECT_EQ(events[3].wait, 0);
    EXPECT_EQ(events[3].code, svA);
    // Property events carry the page their parent showed.
    EXPECT_EQ(RecCode::Page(r.EventList[0].Code), 0u);
    r.StopRecording();
}

TEST(RecCapture, ValuesAreEncodedAsTheTableSays) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    d.target->PosX = 12;
    d.target->PosY = 70000;
    d.target->Angle = 0.5;
    d.target->Text = "テキスト";
    RecordingRelay().RecordObjChange(d.target, svX, nullptr);
    RecordingRelay().RecordObjChange(d.target, svY, nullptr);
    RecordingRelay().RecordObjChange(d.target, svA, nullptr);
    RecordingRelay().RecordObjChange(d.target, svT, nullptr);
    RecordingRelay().RecordObjChange(d.target, svSelf, nullptr); // any other code: 0
    ASSERT_EQ(r.EventList.size(), 5u);
    EXPECT_EQ(r.EventList[0].Value, RecValue::Make(rvSmallInt, 0x10000 + 12));
    EXPECT_EQ(r.EventList[1].Value, RecValue::Make(rvDouble, 0));
    EXPECT_EQ(r.EventList[2].Value, RecValue::Make(rvDouble, 1));
    EXPECT_EQ(r.DoubleTable, (std::vector<double>{70000, 0.5}));
    EXPECT_EQ(r.EventList[3].Value, RecValue::Make(rvString, 0));
    EXPECT_EQ(r.StringTable, (std::vector<std::string>{"テキスト"}));
    EXPECT_EQ(RecCode::Page(r.EventList[3].Code), RecCode::NoPage); // text has no page
    EXPECT_EQ(r.EventList[4].Value, RecValue::Make(rvSmallInt, 0x10000));
    r.StopRecording();
}

TEST(RecCapture, CellsWholeAndWrittenElements) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    // A one-element cell: its value, or its written element (none written: not recorded).
    RecordingRelay().RecordValue(d.cell, nullptr);
    RecordingRelay().RecordValueElements(d.cell, nullptr);
    ASSERT_EQ(r.EventList.size(), 1u);
    EXPECT_EQ(r.EventList[0].Value, RecValue::Make(rvSmallInt, 0x10001));
    // An array: a payload of all elements, or of the written runs.
    d.cell->SetDimensionCount(1);
    d.cell->SetDimensions(4, 0, 0, 0);
    ASSERT_EQ(d.cell->Count, 4);
    for (int k = 0; k < 4; ++k) d.cell->SetDouble(k, k + 0.5);
    RecordingRelay().RecordValue(d.cell, nullptr);
    ASSERT_EQ(r.EventList.size(), 2u);
    EXPECT_EQ(r.EventList[1].Value, RecValue::Make(rvPayload, 0));
    EXPECT_EQ(r.Payloads[0]->Doubles, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    RecordingRelay().RecordValueElements(d.cell, nullptr); // nothing written
    EXPECT_EQ(r.EventList.size(), 2u);
    d.cell->Written.assign(size_t(d.cell->Capacity), 0);
    d.cell->DblNext.resize(size_t(d.cell->Capacity));
    d.cell->Written[1] = d.cell->Written[2] = 1;
    d.cell->DblNext[1] = 9;
    d.cell->DblNext[2] = 8;
    RecordingRelay().RecordValueElements(d.cell, nullptr);
    ASSERT_EQ(r.EventList.size(), 3u);
    EXPECT_EQ(RecCode::Code(r.EventList[2].Code), 1);
    EXPECT_EQ(r.Payloads[1]->Ranges, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(r.Payloads[1]->Doubles, (std::vector<double>{9, 8}));
    r.StopRecording();
}

TEST(RecCapture, LimitsEndTheRecordingWithTheirMessages) {
    {
        RecDoc d;
        TRecObjData& r = d.Armed();
        d.group->PageIndex = 65535;
        RecordingRelay().RecordObjChange(d.target, svX, nullptr);
        EXPECT_TRUE(r.EventList.empty());
        EXPECT_EQ(r.RecState, rsRecorded);
        EXPECT_FALSE(r.RecordingFlag);
        ASSERT_FALSE(d.console.Lines.empty());
        EXPECT_NE(d.console.Lines.back().find("記録部品 " + TObj::GetPathName(d.target) +
                                              " の親部品のﾍﾟｰｼﾞ数が65535を超えているため記録を停止します。"),
                  std::string::npos);
    }
    {
        RecDoc d;
        TRecObjData& r = d.Armed();
        r.EventList.resize(size_t(TRecObjData::kMaxEntries / 3));
        RecordingRelay().RecordObjChange(d.target, svX, nullptr);
        EXPECT_GE(r.EntryCount(), TRecObjData::kMaxEntries / 3 * 3 + 3); // the events so far stay
        EXPECT_FALSE(r.RecordingFlag);
        ASSERT_FALSE(d.console.Lines.empty());
        EXPECT_NE(d.console.Lines.back().find("記録行数が1000000を超えたため記録を停止します。"), std::string::npos);
    }
}

namespace {

// The pixels of a board payload as (layer index, byte) pairs.
std::vector<std::pair<int, int>> Pixels(const TRecArrayData& p) {
    std::vector<std::pair<int, int>> out;
    size_t at = 4;
    for (size_t k = 2; k + 1 < p.Ranges.size(); k += 2)
        for (int32_t i = p.Ranges[k]; i < p.Ranges[k + 1]; ++i) out.emplace_back(i - 4, p.Bytes[at++]);
    return out;
}

} // namespace

TEST(RecCapture, BoardStrokesBecomeDrawingEventsOfTheChangedPixels) {
    BoardDoc d;
    d.board.Paint(3, 3, 0xC1); // drawing from before the recording is no change
    TRecObjData& r = d.Armed();
    ASSERT_EQ(r.BoardPixels.Page, 0);
    // A stroke reported in client pixels (the layer is twice the client's size).
    SimState().SimTime = 510;
    d.board.Paint(10, 12, 0xC3);
    d.board.Paint(11, 12, 0xC3);
    d.board.Paint(20, 20, 0xC2); // outside the reported rectangle grown by 2
    App().Changes.BoardDrawingChanged(5, 6, 6, 7);
    ASSERT_EQ(r.EventList.size(), 1u);
    const TRecEvent& e = r.EventList[0];
    EXPECT_EQ(e.Target.Part(), d.root.get());
    EXPECT_EQ(RecCode::Code(e.Code), RecCode::BoardDrawing);
    EXPECT_EQ(RecCode::Wait(e.Code), 1);
    EXPECT_EQ(RecCode::Page(e.Code), 0u);
    ASSERT_EQ(RecValue::Type(e.Value), rvPayload);
    const TRecArrayData& p = *r.Payloads[RecValue::Datum(e.Value)];
    EXPECT_EQ(p.Kind, rakBoard);
    EXPECT_EQ(p.BoardWidth(), FakeBoard::W);
    EXPECT_EQ(p.BoardHeight(), FakeBoard::H);
    EXPECT_EQ(Pixels(p), (std::vector<std::pair<int, int>>{{12 * 40 + 10, 0xC3}, {12 * 40 + 11, 0xC3}}));
    // The same area again changes nothing; the whole layer (an empty rectangle) finds the rest.
    App().Changes.BoardDrawingChanged(5, 6, 6, 7);
    EXPECT_EQ(r.EventList.size(), 1u);
    SimState().SimTime = 530;
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    ASSERT_EQ(r.EventList.size(), 2u);
    EXPECT_EQ(RecCode::Wait(r.EventList[1].Code), 20);
    EXPECT_EQ(Pixels(*r.Payloads[RecValue::Datum(r.EventList[1].Value)]),
              (std::vector<std::pair<int, int>>{{20 * 40 + 20, 0xC2}}));
    // Drawing a script inside the board made is not recorded; without the board layer nothing is.
    d.board.Paint(1, 1, 0xC1);
    const TRect all{0, 0, FakeBoard::W, FakeBoard::H};
    RecordingRelay().RecordDrawing(&all, d.rec);
    EXPECT_EQ(r.EventList.size(), 2u);
    App().BoardMode = 0;
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    EXPECT_EQ(r.EventList.size(), 2u);
    r.StopRecording();
}

TEST(RecCapture, TheBoardCopyFollowsThePageTheBoardShows) {
    BoardDoc d;
    TRecObjData& r = d.Armed();
    d.board.Paint(5, 5, 0xC3);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    // Page 1 already holds drawing when the board turns to it: that is its starting state.
    d.board.Pages[1][0] = 0xC1;
    d.TurnTo(1);
    EXPECT_EQ(r.BoardPixels.Page, 1);
    d.board.Paint(7, 7, 0xC2);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    // Back on page 0, only what is new since the page was left is recorded.
    d.TurnTo(0);
    d.board.Paint(8, 8, 0xC3);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    std::vector<std::vector<std::pair<int, int>>> drawn;
    std::vector<uint32_t> pages;
    for (const TRecEvent& e : r.EventList)
        if (RecCode::Code(e.Code) == RecCode::BoardDrawing) {
            drawn.push_back(Pixels(*r.Payloads[RecValue::Datum(e.Value)]));
            pages.push_back(RecCode::Page(e.Code));
        }
    EXPECT_EQ(pages, (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(drawn, (std::vector<std::vector<std::pair<int, int>>>{
                         {{5 * 40 + 5, 0xC3}}, {{7 * 40 + 7, 0xC2}}, {{8 * 40 + 8, 0xC3}}}));
    // The pages as recording first saw them are kept for the end of the recording.
    ASSERT_EQ(r.PageOriginals.count(1), 1u);
    EXPECT_EQ(r.PageOriginals[1].At(0, 0), 0xC1);
    EXPECT_EQ(r.PageOriginals[0].At(5, 5), 0);
    r.StopRecording();
}
