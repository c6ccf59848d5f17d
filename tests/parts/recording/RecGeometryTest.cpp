// Recording geometry: rescaling into a new parent frame, renamed targets in the script text, and
// the rectangle of recorded board drawing.
#include "RecFixture.h"

namespace {

double Number(const TRecObjData& r, uint32_t value) {
    const uint32_t datum = RecValue::Datum(value);
    if (RecValue::Type(value) == rvSmallInt) return double(int32_t(datum) - 0x10000);
    if (RecValue::Type(value) == rvDouble && datum < r.DoubleTable.size()) return r.DoubleTable[datum];
    return -1e300;
}

// A recording of board drawing with one payload whose pixel runs are [start, end) in a layer of
// the given size.
void BoardRecording(TRecObjData& r, TObj* root, int w, int h, const std::vector<int32_t>& runs) {
    auto p = std::make_unique<TRecArrayData>();
    p->Kind = rakBoard;
    p->Ranges = {0, 4};
    p->Bytes = {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
    for (size_t k = 0; k + 1 < runs.size(); k += 2) {
        p->Ranges.push_back(runs[k] + 4);
        p->Ranges.push_back(runs[k + 1] + 4);
        p->Bytes.insert(p->Bytes.end(), size_t(runs[k + 1] - runs[k]), 0xC3);
    }
    r.EventList = {TRecEvent{TRecTarget::OfPart(root), RecCode::Make(false, 1, 0, RecCode::BoardDrawing),
                             r.EncodePayload(std::move(p))}};
}

} // namespace

TEST(RecGeometry, RescaleReexpressesChildrenInTheNewFrame) {
    RecDoc d;
    TRecObjData& r = d.data();
    d.group->MagX = 2.0;
    d.group->MagY = 1.0;
    r.EventList = {
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(100)},
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svMX), r.EncodeNumber(1)},
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svY), r.EncodeNumber(7.25)},
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svA), r.EncodeNumber(3)},
        {TRecTarget::OfPart(d.group), RecCode::Make(false, 0, RecCode::NoPage, svX), r.EncodeNumber(5)},
    };
    r.ScriptText = "old";
    r.Rescale(d.group, -20.0, 0.5);
    EXPECT_EQ(Number(r, r.EventList[0].Value), 40);
    EXPECT_EQ(RecValue::Type(r.EventList[0].Value), rvSmallInt);
    EXPECT_EQ(Number(r, r.EventList[1].Value), 0.5);
    EXPECT_EQ(Number(r, r.EventList[2].Value), 7.75);
    EXPECT_EQ(Number(r, r.EventList[3].Value), 3);  // angles stay
    EXPECT_EQ(Number(r, r.EventList[4].Value), 5);  // the frame itself is no child of it
    EXPECT_EQ(r.ScaleX, 2.0);
    EXPECT_EQ(r.OffsetX, -20);
    EXPECT_EQ(r.OffsetY, 0);
    EXPECT_NE(r.ScriptText.find("T/@x=40;"), std::string::npos);
    // A frame none of whose children the recording holds changes no event and keeps the script.
    const std::string script = r.ScriptText;
    const uint32_t before = r.EventList[0].Value;
    r.Rescale(d.rec, -20.0, 0.0);
    EXPECT_EQ(r.EventList[0].Value, before);
    EXPECT_EQ(r.ScriptText, script);
    // A frame without size is left alone (no division by zero).
    d.group->MagX = 0.0;
    r.Rescale(d.group, 1.0, 0.0);
    EXPECT_EQ(r.EventList[0].Value, before);
}

TEST(RecGeometry, DrawingBounds) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<int32_t> runs;
        TRect area;
    };
    const Case cases[] = {
        {"no drawing", 100, 100, {}, TRect()},
        {"one pixel at centred (10, 20)", 100, 100, {70 * 100 + 60, 70 * 100 + 61}, TRect{9, 19, 12, 22}},
        // A run ending exactly at a row's end adds nothing to the next row.
        {"run to the row's end", 100, 100, {95, 100}, TRect{44, -51, 51, -48}},
        // A run crossing into the next row is cut there.
        {"run over two rows", 100, 100, {98, 102}, TRect{-51, -51, 51, -47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TRecObjData& r = d.data();
        BoardRecording(r, d.root.get(), c.w, c.h, c.runs);
        r.UpdateDrawingArea();
        EXPECT_EQ(r.GetDrawingBounds(), c.area);
    }
    RecDoc d;
    EXPECT_EQ(d.data().GetDrawingBounds(), TRect()); // no events and no script
}

TEST(RecGeometry, RenameTargetsChangesTheFirstNameOfALine) {
    RecDoc d;
    TRecObjData& r = d.data();
    r.ScriptText = "// \r\nT/@x=1;\r\n#5;\r\n@p=2;\r\nT/T/@y=3;\r\nOther/@x=4;\r\n";
    r.EventList = {{TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(1)}};
    d.target->Name = "T2";
    r.RenameTargets(d.group, {{"T", d.target}});
    EXPECT_EQ(r.ScriptText, "// \r\nT2/@x=1;\r\n#5;\r\n@p=2;\r\nT2/T/@y=3;\r\nOther/@x=4;\r\n");
    EXPECT_TRUE(r.EventList.empty());
}

TEST(RecGeometry, TransformMapsPlacementsAndTheScriptCarriesThem) {
    struct Case {
        const char* name;
        double m[6];
        double angle; // the child's recorded angle
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // A translation moves positions only; unchanged components make no events, and the
        // last two events (one tick) still form one group.
        {"translation", {1, 0, 10, 0, 1, 5}, 0.0, {"#1;", "T/@x=110;", "T/@y=45;"}},
        // A magnification scales recorded positions; the child's magnifications map as its own
        // do (the map's owner changes them itself), and an angle under a map that does not
        // rotate stays: neither makes events.
        {"magnification", {2, 0, 0, 0, 2, 0}, 0.5, {"#1;", "T/@x=200;", "T/@y=100;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TRecObjData& r = d.data();
        d.target->Angle = c.angle;
        r.EventList = {
            {TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(100)},
            {TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svY), r.EncodeNumber(50)},
        };
        if (c.angle != 0.0)
            r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svA),
                                   r.EncodeNumber(c.angle)});
        r.OffsetX = 3;
        r.ScaleX = 2.0;
        r.Transform(d.group, c.m, nullptr);
        EXPECT_TRUE(r.EventList.empty());
        EXPECT_EQ(r.OffsetX, 0);
        EXPECT_EQ(r.ScaleX, 1.0);
        // The child keeps its placement.
        EXPECT_EQ(d.target->PosX, 0.0);
        EXPECT_EQ(d.target->Angle, c.angle);
        std::vector<std::string> lines;
        for (size_t at = r.ScriptText.find("\r\n// \r\n") + 7; at < r.ScriptText.size();) {
            const size_t end = r.ScriptText.find("\r\n", at);
            lines.push_back(r.ScriptText.substr(at, end - at));
            at = end + 2;
        }
        EXPECT_EQ(lines, c.lines);
        // The events come back from the script when needed.
        r.FromScript();
        EXPECT_EQ(r.EventList.size(), c.lines.size() - 1);
    }
}

TEST(RecGeometry, BoardDrawingFollowsTheMapOfARecordingInsideAPart) {
    RecDoc d;
    TRecObjData& r = d.data();
    d.root->Width = 100;
    d.root->Height = 100;
    // One pixel at centred (10, 20) of a 100 x 100 layer, moved 5 to the right.
    BoardRecording(r, d.root.get(), 100, 100, {70 * 100 + 60, 70 * 100 + 61});
    const double m[6] = {1, 0, 5, 0, 1, 0};
    r.Transform(d.group, m, nullptr);
    ASSERT_EQ(r.Payloads.size(), 1u);
    const TRecArrayData& p = *r.Payloads[0];
    EXPECT_EQ(p.Ranges, (std::vector<int32_t>{0, 4, 70 * 100 + 65 + 4, 70 * 100 + 66 + 4}));
    EXPECT_EQ(p.Bytes, (std::vector<uint8_t>{100, 0, 100, 0, 0xC3}));
    // The script still holds the drawing event.
    EXPECT_NE(r.ScriptText.find("+qv=D0;"), std::string::npos);
}
