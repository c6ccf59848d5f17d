// A board for recording: an 800 x 600 board with a recording part and a button. Written here and
// opened again, the recording part is idle with its two pages and its click mode. With
// PICTAVO_REC_DOC set the board is also written there (tests/desktop/rec_capture.sh records on it
// in a real window); with PICTAVO_REC_SAVED set, the board saved after that recording is read and
// its recording must list the stroke and the button's value. A lesson with a recorded drawing
// and moves of a ball is written the same way (PICTAVO_REC_LESSON: tests/desktop/rec_lesson.sh
// plays it in a real window), and a board of two recordings, one starting and pausing the other
// (PICTAVO_REC_SPEED: tests/desktop/rec_editor.sh changes the first one's speed in the recording
// editor and plays it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "LessonFixture.h"
#include "ShellQtApp.h"
#include "imaging/ImageObjData.h"
#include "model/EventCodes.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"
#include "parts/recording/RecObjData.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// The board's ground colour.
constexpr uint32_t kGround = 0xFFE0FFE0;

void InstallKinds() {
    InstallImageObjKind();
    InstallControlObjKind();
    static bool rec = [] {
        InstallRecObjKind();
        return true;
    }();
    (void)rec;
}

// An 800 x 600 board of one light green page (the kinds installed first).
std::unique_ptr<TObj> NewBoard(const std::string& name) {
    InstallKinds();
    auto root = std::make_unique<TObj>(nullptr, name, okImage);
    PaintGround(*root, kGround);
    return root;
}

// The recording part "Rec" at (-300, 200) and the button "btn" at (-300, 0) on a light green
// board; the right half is free for drawing.
void WriteRecordingBoard(const std::string& path) {
    std::unique_ptr<TObj> board = NewBoard("recboard");
    TObj& root = *board;
    auto* rec = new TObj(&root, "Rec", okRec);
    Place(rec, 64, 64, -300, 200);
    auto* btn = new TObj(&root, "btn", okControl);
    btn->Text = "Push";
    Place(btn, 160, 60, -300, 0);
    TControlObjData* d = ControlObjData(btn);
    d->ControlType = ctButton;
    d->FontSize = 16;
    d->Save();
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(RecordingDocument, ABoardWithAnIdleRecordingPartAndAButton) {
    ShellTestApp();
    const std::string path = (fs::temp_directory_path() / ("recboard-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteRecordingBoard(path);
    if (const char* doc = std::getenv("PICTAVO_REC_DOC")) WriteRecordingBoard(doc);
    std::unique_ptr<TObj> doc(OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    TObj* rec = TObj::FindChild(doc.get(), "Rec");
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->KindData, nullptr);
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RecState, rsIdle);
    ASSERT_EQ(TObj::PageCount(rec), 2);
    EXPECT_EQ(rec->Pages[1].Name, "PLAY");
    EXPECT_EQ(rec->Settings.MouseMode(), 3);
    EXPECT_NE(TObj::FindChild(doc.get(), "btn"), nullptr);
    doc.reset();
    fs::remove(path);
}

TEST(RecordingDocument, TheSavedRecordingListsTheStrokeAndTheValue) {
    const char* saved = std::getenv("PICTAVO_REC_SAVED");
    if (!saved) GTEST_SKIP() << "checks the board saved by tests/desktop/rec_capture.sh";
    ShellTestApp();
    InstallKinds();
    std::unique_ptr<TObj> doc(OpenDocumentFile(saved));
    ASSERT_NE(doc, nullptr);
    TObj* rec = TObj::FindChild(doc.get(), "Rec");
    ASSERT_TRUE(rec && rec->KindData && rec->KindData->AsRec());
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    std::cout << r->ScriptText << std::endl;
    EXPECT_EQ(r->RecState, rsRecorded);
    EXPECT_NE(r->ScriptText.find("+qv=D"), std::string::npos) << "the stroke";
    EXPECT_NE(r->ScriptText.find("btn/@d="), std::string::npos) << "the button's value";
    EXPECT_FALSE(r->Payloads.empty());
}

// An 800 x 600 lesson: a red ball "ball" at (-200, 0) and the recording part "Rec" at
// (-300, 200) holding a recording that moves the ball to -100 one tick in, draws a black band
// across the right half of the board and moves the ball to 0 half a second later, to 100 another
// half second later, and ends three seconds after that.
void WriteRecordedLesson(const std::string& path) {
    std::unique_ptr<TObj> board = NewBoard("reclesson");
    TObj& root = *board;
    auto* ball = new TObj(&root, "ball", okImage);
    ball->Pages.resize(1);
    Place(ball, 60, 60, -200, 0);
    TImg red(60, 60);
    red.Fill(0xFFFF0000);
    ImageObjData(ball)->StorePage(0, red);
    auto* rec = new TObj(&root, "Rec", okRec);
    Place(rec, 64, 64, -300, 200);
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    // Rows 140 to 159, columns 450 to 749 of the recorded 800 x 600 board: black ink.
    auto band = std::make_unique<TRecArrayData>();
    band->Kind = rakBoard;
    band->Ranges = {0, 4};
    band->Bytes = {0x20, 0x03, 0x58, 0x02};
    for (int32_t y = 140; y < 160; ++y) {
        band->Ranges.push_back(y * 800 + 450 + 4);
        band->Ranges.push_back(y * 800 + 750 + 4);
        band->Bytes.insert(band->Bytes.end(), 300, uint8_t(0xC0));
    }
    r->Payloads.push_back(std::move(band));
    const uint32_t noPage = RecCode::NoPage;
    r->EventList = {
        {TRecTarget::OfPart(ball), RecCode::Make(false, 0, noPage, svX), r->EncodeNumber(-200)},
        {TRecTarget::OfPart(ball), RecCode::Make(false, 1, noPage, svX), r->EncodeNumber(-100)},
        {TRecTarget::OfPart(&root), RecCode::Make(false, 50, 0, RecCode::BoardDrawing), RecValue::Make(rvPayload, 0)},
        {TRecTarget::OfPart(ball), RecCode::Make(false, 0, noPage, svX), r->EncodeNumber(0)},
        {TRecTarget::OfPart(ball), RecCode::Make(false, 50, noPage, svX), r->EncodeNumber(100)},
        {TRecTarget(), 0, 300},
    };
    r->ScriptText = r->ToScript();
    r->UpdateDrawingArea();
    r->WritePayloadStream();
    r->RecState = rsRecorded;
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(RecordingDocument, ALessonWithARecordedDrawingAndMoves) {
    ShellTestApp();
    const std::string path = (fs::temp_directory_path() / ("reclesson-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteRecordedLesson(path);
    if (const char* doc = std::getenv("PICTAVO_REC_LESSON")) WriteRecordedLesson(doc);
    std::unique_ptr<TObj> doc(OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    TObj* rec = TObj::FindChild(doc.get(), "Rec");
    ASSERT_TRUE(rec && rec->KindData && rec->KindData->AsRec());
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    EXPECT_EQ(r->RecState, rsRecorded);
    EXPECT_NE(r->ScriptText.find("ball/@x=100;"), std::string::npos) << r->ScriptText;
    EXPECT_NE(r->ScriptText.find("+qv=D0;"), std::string::npos) << r->ScriptText;
    ASSERT_TRUE(r->LoadArraysUpTo(0));
    ASSERT_FALSE(r->Payloads.empty());
    ASSERT_TRUE(r->Payloads[0]);
    EXPECT_EQ(r->Payloads[0]->BoardWidth(), 800);
    EXPECT_EQ(r->Payloads[0]->RangeCount(), 21);
    doc.reset();
    fs::remove(path);
}

// An 800 x 600 board of two recording parts. "Rec" at (-300, 200) clicks "Clock" one tick in and
// again 400 ticks later. "Clock" at (-300, -200), which pauses on a click, moves the blue ball
// "hand" from x -300 by 15 every 10 ticks to 300 (400 ticks). Played at 100 %, the second click
// comes when the hand is at the right end; at 200 % halfway, at 0.
void WriteSpeedBoard(const std::string& path) {
    std::unique_ptr<TObj> board = NewBoard("recspeed");
    TObj& root = *board;
    auto* hand = new TObj(&root, "hand", okImage);
    hand->Pages.resize(1);
    Place(hand, 40, 40, -300, 0);
    TImg blue(40, 40);
    blue.Fill(0xFF0000FF);
    ImageObjData(hand)->StorePage(0, blue);

    const uint32_t noPage = RecCode::NoPage;
    auto* clock = new TObj(&root, "Clock", okRec);
    Place(clock, 64, 64, -300, -200);
    TObj::SetMagY(clock, -1.0); // a click while playing pauses
    auto* c = static_cast<TRecObjData*>(clock->KindData->AsRec());
    c->EventList.push_back({TRecTarget::OfPart(hand), RecCode::Make(false, 0, noPage, svX), c->EncodeNumber(-300)});
    for (int k = 1; k <= 40; ++k)
        c->EventList.push_back({TRecTarget::OfPart(hand), RecCode::Make(false, 10, noPage, svX), c->EncodeNumber(-300 + 15 * k)});
    c->EventList.push_back({TRecTarget(), 0, 300});
    c->ScriptText = c->ToScript();
    c->RecState = rsRecorded;

    auto* rec = new TObj(&root, "Rec", okRec);
    Place(rec, 64, 64, -300, 200);
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    r->EventList = {
        {TRecTarget::OfPart(clock), RecCode::Make(false, 1, noPage, svMouseClick), r->EncodeNumber(1)},
        {TRecTarget(), 0, 400},
        {TRecTarget::OfPart(clock), RecCode::Make(false, 0, noPage, svMouseClick), r->EncodeNumber(1)},
        {TRecTarget(), 0, 100},
    };
    r->ScriptText = r->ToScript();
    r->RecState = rsRecorded;
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(RecordingDocument, TwoRecordingsOneClickingTheOther) {
    ShellTestApp();
    const std::string path = (fs::temp_directory_path() / ("recspeed-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteSpeedBoard(path);
    if (const char* doc = std::getenv("PICTAVO_REC_SPEED")) WriteSpeedBoard(doc);
    std::unique_ptr<TObj> doc(OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    TObj* rec = TObj::FindChild(doc.get(), "Rec");
    TObj* clock = TObj::FindChild(doc.get(), "Clock");
    ASSERT_TRUE(rec && rec->KindData && rec->KindData->AsRec() && clock);
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    EXPECT_EQ(r->RecState, rsRecorded);
    EXPECT_NE(r->ScriptText.find("Clock/@mouseclick=1;"), std::string::npos) << r->ScriptText;
    EXPECT_LT(TObj::GetMagY(clock), 0) << "Clock pauses on a click";
    doc.reset();
    fs::remove(path);
}

} // namespace
