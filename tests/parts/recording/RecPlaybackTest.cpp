// Playback on the run engine's tick (the change stream's tick report): speeds, same-tick events,
// values shown while playing and put back at the stop, the end with loop and pause, pause points
// that end the step, replayed board drawing taken back with the earlier pixels restored, and the
// drawing of a recording moved off the document root shown in a picture part of its parent.
#include "RecFixture.h"
#include "imaging/DrawRaster.h"
#include "imaging/ImageObjData.h"

namespace {

// One run-engine tick.
void EngineTick() { App().Changes.RunTicked(); }

// x = 10 and y = 20 one tick in, the cell 7 another 29 ticks on, and the 25 ticks of the end.
void ThreeEvents(RecDoc& d, TRecObjData& r) {
    r.EventList = {
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(10)},
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 0, RecCode::NoPage, svY), r.EncodeNumber(20)},
        {TRecTarget::OfCell(d.cell, d.target), RecCode::Make(true, 29, 0, 0), r.EncodeNumber(7)},
        {TRecTarget(), 0, 25},
    };
    r.ScriptText = "x";
}

} // namespace

TEST(RecPlayback, SpeedsAndEventsDueTogether) {
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        const char* name;
        double angle;
        int firstAt, cellAt; // engine ticks after which x/y and the cell show
    };
    const Case cases[] = {
        {"100 %", 0.0, 1, 30},
        {"200 %", kPi, 1, 15},
        {"50 %", -kPi, 2, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TRecObjData& r = d.data();
        ThreeEvents(d, r);
        d.rec->Angle = c.angle;
        r.RecState = rsPlaying;
        r.StartPlayback();
        EXPECT_EQ(r.TotalTicks, 1 + 29 + 25);
        int xAt = 0, cellAt = 0;
        for (int t = 1; t <= 70 && r.PlayingFlag; ++t) {
            EngineTick();
            if (!xAt && d.target->PosX == 10) {
                xAt = t;
                EXPECT_EQ(d.target->PosY, 20) << "x and y play in the same tick";
            }
            if (!cellAt && d.cell->GetDouble(0) == 7) cellAt = t;
        }
        EXPECT_EQ(xAt, c.firstAt);
        EXPECT_EQ(cellAt, c.cellAt);
        r.StopPlayback();
    }
}

TEST(RecPlayback, ValuesShowWhilePlayingAndGoBackAtTheStop) {
    RecDoc d;
    d.rec->MagY = 1.0;
    TRecObjData& r = d.Armed();
    SimState().SimTime = 1001;
    d.cell->SetDouble(0, 7.0);
    RecordingRelay().RecordValue(d.cell, nullptr);
    r.StopRecording();
    r.RecState = rsRecorded;
    ASSERT_EQ(d.cell->GetDouble(0), 1.0);
    ASSERT_LT(d.rec->MagY, 0.0); // a short recording pauses at its end
    // Playback is relative to the scene when it starts.
    d.cell->SetDouble(0, 5.0);
    r.RecState = rsPlaying;
    r.StartPlayback();
    EngineTick();
    EXPECT_EQ(d.cell->GetDouble(0), 7.0);
    for (int t = 0; t < 40; ++t) EngineTick();
    // Paused at the end: the scene keeps its played state until the next click.
    EXPECT_EQ(r.RecState, rsPaused);
    EXPECT_EQ(d.cell->GetDouble(0), 7.0);
    EXPECT_EQ(r.Progress, 50);
    d.rec->Settings.SettingsFlags |= 0x10; // in view
    d.rec->PageIndex = 1;
    r.OnPageChanged();
    d.rec->PageIndex = 0;
    r.OnPageChanged();
    EXPECT_EQ(r.RecState, rsRecorded);
    EXPECT_FALSE(r.PlayingFlag);
    EXPECT_EQ(d.cell->GetDouble(0), 5.0);
}

TEST(RecPlayback, TheEndLoopsStopsOrPauses) {
    struct Case {
        const char* name;
        double magX, magY;
        uint8_t state;
        bool playing;
    };
    const Case cases[] = {
        {"loop", -1, 1, rsPlaying, true},
        {"stop", 1, 1, rsRecorded, false},
        {"pause", 1, -1, rsPaused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecDoc d;
        TRecObjData& r = d.data();
        ThreeEvents(d, r);
        d.rec->MagX = c.magX;
        d.rec->MagY = c.magY;
        r.RecState = rsPlaying;
        r.StartPlayback();
        for (int t = 0; t < 55; ++t) EngineTick();
        EXPECT_EQ(r.RecState, c.state);
        EXPECT_EQ(r.PlayingFlag, c.playing);
        if (c.state == rsPlaying) {
            // Started again: the first events play once more.
            d.target->PosX = 0;
            EngineTick();
            EXPECT_EQ(d.target->PosX, 10);
        }
        r.StopPlayback();
    }
}

TEST(RecPlayback, APausePointEndsTheStepEvenAtHighSpeed) {
    constexpr double kPi = 3.14159265358979323846;
    RecDoc d;
    TRecObjData& r = d.data();
    r.EventList = {
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(10)},
        {TRecTarget(), 0, uint32_t(-40)},
        {TRecTarget::OfPart(d.target), RecCode::Make(false, 1, RecCode::NoPage, svX), r.EncodeNumber(30)},
    };
    r.ScriptText = "x";
    d.rec->Angle = 3 * kPi; // 400 %
    r.RecState = rsPlaying;
    r.StartPlayback();
    EngineTick();
    EXPECT_EQ(r.RecState, rsPaused);
    EXPECT_EQ(d.target->PosX, 10);
    EngineTick();
    EXPECT_EQ(d.target->PosX, 10);
    // A fault while playing leaves a defined state: stopped, the scene back, recorded.
    r.AbortPlayback();
    EXPECT_FALSE(r.PlayingFlag);
    EXPECT_EQ(r.RecState, rsRecorded);
    EXPECT_TRUE(RecordingRelay().Players().empty() || RecordingRelay().Players()[0] != d.rec);
}

TEST(RecPlayback, ReplayedDrawingGoesAndTheEarlierPixelsComeBack) {
    BoardDoc d;
    d.board.Paint(5, 5, 0xC1); // drawn before the recording
    TRecObjData& r = d.Armed();
    SimState().SimTime = 510;
    d.board.Paint(5, 5, 0xC3);
    d.board.Paint(6, 6, 0xC3);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    r.StopRecording();
    r.RecState = rsRecorded;
    auto px = [&](int x, int y) { return d.board.Pages[0][size_t(y * FakeBoard::W + x)]; };
    ASSERT_EQ(px(5, 5), 0xC1);
    ASSERT_EQ(px(6, 6), 0);
    // Drawing made after the recording, beside the recorded pixels.
    d.board.Paint(7, 7, 0xC2);
    r.RecState = rsPlaying;
    r.StartPlayback();
    EngineTick();
    EXPECT_EQ(px(5, 5), 0xC3);
    EXPECT_EQ(px(6, 6), 0xC3);
    r.StopPlayback();
    EXPECT_EQ(px(5, 5), 0xC1);
    EXPECT_EQ(px(6, 6), 0);
    EXPECT_EQ(px(7, 7), 0xC2);
}

// A lesson (the document played without the board) has no drawing layer: the recorded drawing
// shows in a picture part of the document at the place it was drawn, as on the board, and goes
// when playback stops.
TEST(RecPlayback, ALessonReplaysTheRecordedDrawing) {
    InstallImageObjKind();
    BoardDoc d;
    d.root->Width = FakeBoard::W;
    d.root->Height = FakeBoard::H;
    TRecObjData& r = d.Armed();
    SimState().SimTime = 510;
    d.board.Paint(5, 5, 0xC3);
    d.board.Paint(6, 6, 0xC3);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    SimState().SimTime = 1500; // a second more before the recording ends
    r.StopRecording();
    r.RecState = rsRecorded;
    const std::vector<uint8_t> layer = d.board.Pages[0];
    // The same document as a lesson.
    App().BoardMode = 0;
    App().IsRunning = 1;
    r.RecState = rsPlaying;
    r.StartPlayback();
    TObj* shown = nullptr;
    for (int i = 0; i < 20 && !shown; ++i) {
        EngineTick();
        shown = TObj::FindChild(d.root.get(), "QVDrawDataForRecObj_Rec");
    }
    ASSERT_NE(shown, nullptr) << "the recorded drawing is shown";
    ASSERT_TRUE(r.DrawingPixels);
    int inked = 0;
    for (int y = 0; y < r.DrawingPixels->Height; ++y)
        for (int x = 0; x < r.DrawingPixels->Width; ++x) inked += r.DrawingPixels->At(x, y) == DrawPixelToArgb(0xC3);
    EXPECT_EQ(inked, 2);
    // Pixels (5, 5) and (6, 6) of the 40 x 30 board lie left of and above its centre.
    EXPECT_NEAR(shown->PosX, 5.5 - FakeBoard::W / 2, 1.0);
    EXPECT_NEAR(shown->PosY, FakeBoard::H / 2 - 5.5, 1.0);
    EXPECT_EQ(d.board.Pages[0], layer) << "the board's layer is left alone";
    r.StopPlayback();
    EXPECT_EQ(TObj::FindChild(d.root.get(), "QVDrawDataForRecObj_Rec"), nullptr) << "gone at the stop";
    App().IsRunning = 0;
}

TEST(RecPlayback, DrawingOfARecordingMovedOffTheRootShowsInAPicturePartOfItsParent) {
    InstallImageObjKind();
    BoardDoc d;
    TObj* group = new TObj(d.root.get(), "G", okImage);
    group->Pages.resize(2);
    TObj* moved = new TObj(group, "Rec2", okRec);
    TRecObjData& r = *RecOf(moved);
    // Three pixels of ink in row 10, columns 20 to 22, of the 40 x 30 board.
    auto payload = std::make_unique<TRecArrayData>();
    payload->Kind = rakBoard;
    payload->Ranges = {0, 4, 10 * 40 + 20 + 4, 10 * 40 + 23 + 4};
    payload->Bytes = {40, 0, 30, 0, 0xC3, 0xC3, 0xC3};
    r.Payloads.push_back(std::move(payload));
    r.EventList = {{TRecTarget::OfPart(group), RecCode::Make(false, 1, 0, RecCode::BoardDrawing), RecValue::Make(rvPayload, 0)},
                   {TRecTarget(), 0, 5}};
    r.ScriptText = "x";
    r.UpdateDrawingArea();
    App().IsRunning = 1;
    r.RecState = rsPlaying;
    r.StartPlayback();
    EngineTick();
    TObj* shown = TObj::FindChild(group, "QVDrawDataForRecObj_Rec2");
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(TObj::FindPageEntry(shown, 0), nullptr);
    EXPECT_NE(TObj::FindPageEntry(shown, 1), nullptr) << "shown on every page of the parent";
    ASSERT_TRUE(r.DrawingPixels);
    const TImg& img = *r.DrawingPixels;
    int inked = 0;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) inked += img.At(x, y) == DrawPixelToArgb(0xC3);
    EXPECT_EQ(inked, 3);
    for (uint8_t b : d.board.Pages[0]) ASSERT_EQ(b, 0) << "the board keeps its drawing";
    r.StopPlayback();
    EXPECT_EQ(TObj::FindChild(group, "QVDrawDataForRecObj_Rec2"), nullptr) << "gone at the stop";
    App().IsRunning = 0;
}
