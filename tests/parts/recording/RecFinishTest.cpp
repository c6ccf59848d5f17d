// Finishing a recording: the trailing wait and the pause of short recordings, the initial-state
// block with the recorded subtree put back, payloads pruned to what changes (element writes
// kept), payloads renumbered, board drawing put back, and a finished recording that survives a
// save and reopen unchanged.
#include "RecFixture.h"
#include "model/StoreMsg.h"

namespace {

// Values of a payload of kind 1 as (element, value) pairs.
std::vector<std::pair<int, int>> IntElements(const TRecArrayData& p) {
    std::vector<std::pair<int, int>> out;
    size_t at = 0;
    for (size_t k = 0; k + 1 < p.Ranges.size(); k += 2)
        for (int32_t i = p.Ranges[k]; i < p.Ranges[k + 1]; ++i) out.emplace_back(i, at < p.Ints.size() ? p.Ints[at++] : -1);
    return out;
}

// An int cell "a" of five elements 0 .. 4 on the target part.
TValData* ArrayCell(RecDoc& d) {
    auto* cell = new TValData();
    cell->Owner = d.target;
    cell->ConvertType(vtInt);
    cell->SetDimensionCount(1);
    cell->SetDimensions(5, 0, 0, 0);
    for (int i = 0; i < 5; ++i) cell->SetInt(i, i);
    d.target->ValTable.push_back({"a", kValEntryOwnVariable | vtInt, nullptr});
    d.target->ValTable.push_back({"", 0, cell});
    return cell;
}

// Writes element i of a cell's next value, as a script's "#=" does, and reports it.
void WriteElement(TValData* cell, int i, int v) {
    cell->IntNext = cell->IntCur;
    cell->Written.assign(size_t(cell->Count), 0);
    cell->IntNext[size_t(i)] = v;
    cell->Written[size_t(i)] = 1;
    RecordingRelay().RecordValueElements(cell, nullptr);
    cell->IntCur[size_t(i)] = v;
    cell->Written.assign(size_t(cell->Count), 0);
}

struct Word {
    bool none;
    uint32_t code, value;
    bool operator==(const Word&) const = default;
};

std::vector<Word> Words(const TRecObjData& r) {
    std::vector<Word> out;
    for (const TRecEvent& e : r.EventList) out.push_back({e.Target.IsNone(), e.Code, e.Value});
    return out;
}

} // namespace

TEST(RecFinish, TrailingWaitAndThePauseOfShortRecordings) {
    struct Case {
        const char* name;
        int secondAt; // tick of a second change after the first at 1001 (0: none)
        int total;    // ticks of the finished recording
        bool pauses;
    };
    const Case cases[] = {
        {"one change, stopped 3 s later", 0, 1 + 25, true},
        {"73 ticks of changes", 1074, 1 + 73 + 25, true},
        {"74 ticks of changes", 1075, 1 + 74 + 25, false},
        {"a wait over 127 ticks", 1301, 1 + 300 + 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        d.rec->MagY = 1.0;
        TRecObjData& r = d.Armed();
        SimState().SimTime = 1001;
        RecordingRelay().RecordObjChange(d.target, svX, nullptr);
        if (c.secondAt) {
            SimState().SimTime = c.secondAt;
            RecordingRelay().RecordObjChange(d.target, svY, nullptr);
        }
        SimState().SimTime = 1601;
        r.StopRecording();
        ASSERT_FALSE(r.EventList.empty());
        const TRecEvent& last = r.EventList.back();
        EXPECT_TRUE(last.Target.IsNone());
        EXPECT_EQ(int32_t(last.Value), 25);
        EXPECT_EQ(r.TotalTicks, c.total);
        EXPECT_EQ(d.rec->MagY < 0, c.pauses);
        EXPECT_FALSE(r.ScriptText.empty());
        EXPECT_EQ(r.DrawingArea, TRect());
    }
}

TEST(RecFinish, NothingRecordedLeavesAnEmptyRecording) {
    RecDoc d;
    TRecObjData& r = d.Armed();
    r.StopRecording();
    EXPECT_TRUE(r.EventList.empty());
    EXPECT_TRUE(r.ScriptText.empty());
    EXPECT_FALSE(r.RecordingFlag);
    EXPECT_FALSE(r.Snapshot);
}

TEST(RecFinish, TheInitialStateIsPutInFrontAndTheSubtreeBack) {
    RecDoc d;
    d.target->PosX = 10;
    TPageEntry* entry = TObj::FindPageEntry(d.target, 0);
    ASSERT_NE(entry, nullptr);
    entry->PosX = 10;
    TRecObjData& r = d.Armed();
    // While recording: the position, the cell and a part made on the way.
    SimState().SimTime = 1001;
    d.target->PosX = 20;
    entry->PosX = 20;
    RecordingRelay().RecordObjChange(d.target, svX, nullptr);
    d.cell->SetDouble(0, 5.0);
    RecordingRelay().RecordValue(d.cell, nullptr);
    TObj* made = new TObj(d.group, "New", okImage);
    RecordingRelay().RecordObjAdded(made);
    SimState().SimTime = 1050;
    r.StopRecording();
    // Block: the cell, then each part's codes, all without wait and page; then the changes.
    ASSERT_EQ(r.EventList.size(), 7u);
    EXPECT_EQ(r.EventList[0].Target.GetCell(), d.cell);
    EXPECT_EQ(r.EventList[0].Code, RecCode::CellBit);
    EXPECT_EQ(r.EventList[0].Value, r.EncodeNumber(1.0));
    EXPECT_EQ(r.EventList[1].Target.Part(), d.target);
    EXPECT_EQ(r.EventList[1].Code, uint32_t(svX) | 0xFFFF00u);
    EXPECT_EQ(r.EventList[1].Value, r.EncodeNumber(10.0));
    // A part made while recording starts invisible.
    EXPECT_EQ(r.EventList[2].Target.Part(), made);
    EXPECT_EQ(r.EventList[2].Code, uint32_t(svR) | 0xFFFF00u);
    EXPECT_EQ(r.EventList[2].Value, 0x01010000u);
    EXPECT_EQ(r.InitialBlockEnd(), 3u);
    for (size_t k = 3; k < 6; ++k)
        if (!RecCode::IsCell(r.EventList[k].Code)) EXPECT_EQ(RecCode::Page(r.EventList[k].Code), RecCode::NoPage);
    // The recorded subtree is back as it was.
    EXPECT_EQ(d.target->PosX, 10);
    EXPECT_EQ(entry->PosX, 10);
    EXPECT_EQ(d.cell->GetDouble(0), 1.0);
    TPageEntry* madeEntry = TObj::FindPageEntry(made, 0);
    ASSERT_NE(madeEntry, nullptr);
    EXPECT_EQ(madeEntry->DrawRate, 1);
    EXPECT_NE(r.ScriptText.find("T/@x=20;"), std::string::npos);
    EXPECT_NE(r.ScriptText.find("T/v=5;"), std::string::npos);
}

TEST(RecFinish, ArrayPayloadsKeepWhatChanges) {
    struct Case {
        const char* name;
        bool elementWrite; // element 1 written to 7 by "#=" before the whole values
        std::vector<std::pair<int, int>> initial, whole1, whole2;
    };
    // Whole values: element 3 becomes 9, then the cell goes back to its start.
    const Case cases[] = {
        {"whole values only", false, {{3, 3}}, {{3, 9}}, {{3, 3}}},
        // The element write stays as it is recorded, and the whole values are compared with
        // what the cell held after it: going back to the start changes element 1 too.
        {"after an element write", true, {{1, 1}, {3, 3}}, {{3, 9}}, {{1, 1}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TValData* cell = ArrayCell(d);
        TRecObjData& r = d.Armed();
        SimState().SimTime = 1001;
        if (c.elementWrite) WriteElement(cell, 1, 7);
        SimState().SimTime = 1002;
        cell->SetInt(3, 9);
        RecordingRelay().RecordValue(cell, nullptr);
        SimState().SimTime = 1003;
        for (int i = 0; i < 5; ++i) cell->SetInt(i, i);
        RecordingRelay().RecordValue(cell, nullptr);
        r.StopRecording();
        std::vector<std::vector<std::pair<int, int>>> payloads;
        for (const TRecEvent& e : r.EventList)
            if (RecCode::IsCell(e.Code)) {
                ASSERT_EQ(RecValue::Type(e.Value), rvPayload);
                ASSERT_LT(RecValue::Datum(e.Value), r.Payloads.size());
                payloads.push_back(IntElements(*r.Payloads[RecValue::Datum(e.Value)]));
            }
        std::vector<std::vector<std::pair<int, int>>> want = {c.initial};
        if (c.elementWrite) want.push_back({{1, 7}});
        want.push_back(c.whole1);
        want.push_back(c.whole2);
        EXPECT_EQ(payloads, want);
        // Stopping put the cell back.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(cell->GetInt(i), i);
    }
}

TEST(RecFinish, PayloadsAreRenumberedInOrderOfUse) {
    RecDoc d;
    TValData* cell = ArrayCell(d);
    TRecObjData& r = d.Armed();
    SimState().SimTime = 1001;
    // A payload no event uses.
    auto unused = std::make_unique<TRecArrayData>();
    const int32_t one = 1;
    unused->CopyInts(1, &one);
    r.Payloads.push_back(std::move(unused));
    cell->SetInt(2, 8);
    RecordingRelay().RecordValue(cell, nullptr);
    r.StopRecording();
    ASSERT_EQ(r.Payloads.size(), 2u);
    std::vector<uint32_t> used;
    for (const TRecEvent& e : r.EventList)
        if (RecValue::Type(e.Value) == rvPayload) used.push_back(RecValue::Datum(e.Value));
    EXPECT_EQ(used, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(IntElements(*r.Payloads[0]), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(IntElements(*r.Payloads[1]), (std::vector<std::pair<int, int>>{{2, 8}}));
}

TEST(RecFinish, BoardDrawingIsTakenBackAtTheEnd) {
    BoardDoc d;
    d.board.Paint(2, 2, 0xC1); // drawn before: stays
    TRecObjData& r = d.Armed();
    SimState().SimTime = 510;
    d.board.Paint(10, 10, 0xC3);
    d.board.Paint(2, 2, 0xC2); // drawn over the earlier drawing
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    r.StopRecording();
    EXPECT_EQ(d.board.Pages[0][10 * FakeBoard::W + 10], 0);
    EXPECT_EQ(d.board.Pages[0][2 * FakeBoard::W + 2], 0xC1);
    EXPECT_GT(d.board.Repaints, 0);
    // The drawing stays in the recording, its area one pixel round the drawn pixels (centred).
    EXPECT_NE(r.ScriptText.find("+qv=D0;"), std::string::npos);
    EXPECT_EQ(r.DrawingArea, (TRect{2 - 20 - 1, 2 - 15 - 1, 10 - 20 + 2, 10 - 15 + 2}));
}

TEST(RecFinish, AFinishedRecordingSurvivesASaveAndReopen) {
    TempFolder folder("rec_finish");
    const std::string file = folder.File("doc.qv");
    std::string script;
    std::vector<Word> words;
    std::vector<double> doubles;
    {
        RecDoc d;
        TValData* cell = ArrayCell(d);
        TRecObjData& r = d.Armed();
        SimState().SimTime = 1001;
        d.target->PosX = 12.5;
        RecordingRelay().RecordObjChange(d.target, svX, nullptr);
        cell->SetInt(4, 40);
        RecordingRelay().RecordValue(cell, nullptr);
        SimState().SimTime = 1200;
        d.target->Text = "hello";
        RecordingRelay().RecordObjChange(d.target, svT, nullptr);
        r.StopRecording();
        script = r.ScriptText;
        words = Words(r);
        ASSERT_EQ(TObj::SaveToFile(d.root.get(), file, false), 0) << StoreLastMessage;
        // Saving again changes nothing.
        r.StopRecording();
        EXPECT_EQ(r.ScriptText, script);
        EXPECT_EQ(Words(r), words);
    }
    RecDoc fixture;
    TObj doc(file);
    ASSERT_NE(doc.Kind, okNone) << StoreLastMessage;
    TObj* rec = nullptr;
    for (TObj* c : doc.Children[0]->Children)
        if (c->Name == "Rec") rec = c;
    ASSERT_NE(rec, nullptr);
    TRecObjData& r = *RecOf(rec);
    EXPECT_EQ(r.ScriptText, script);
    EXPECT_EQ(Words(r), words);
    // Written again (the start date is not stored) and rebuilt from its script, it is the same
    // recording.
    auto body = [](const std::string& text) { return text.substr(text.find("// \r\n", 4)); };
    EXPECT_EQ(body(r.ToScript()), body(script));
    r.EventList.clear();
    r.FromScript();
    EXPECT_EQ(body(r.ToScript()), body(script));
}
