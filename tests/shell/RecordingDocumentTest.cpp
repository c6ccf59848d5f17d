// A board for recording: an 800 x 600 board with a recording part and a button. Written here and
// opened again, the recording part is idle with its two pages and its click mode. With
// PICTAVO_REC_DOC set the board is also written there (tests/desktop/rec_capture.sh records on it
// in a real window); with PICTAVO_REC_SAVED set, the board saved after that recording is read and
// its recording must list the stroke and the button's value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "ShellQtApp.h"
#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"
#include "parts/recording/RecObjData.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// The board's ground colour.
constexpr uint32_t kGround = 0xFFE0FFE0;

void Place(TObj* part, int w, int h, double x, double y) {
    part->Width = w;
    part->Height = h;
    part->PosX = x;
    part->PosY = y;
    if (TPageEntry* entry = TObj::FindPageEntry(part, 0)) {
        entry->PosX = x;
        entry->PosY = y;
    }
}

void InstallKinds() {
    InstallImageObjKind();
    InstallControlObjKind();
    static bool rec = [] {
        InstallRecObjKind();
        return true;
    }();
    (void)rec;
}

// The recording part "Rec" at (-300, 200) and the button "btn" at (-300, 0) on a light green
// board; the right half is free for drawing.
void WriteRecordingBoard(const std::string& path) {
    InstallKinds();
    TObj root(nullptr, "recboard", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    TImg ground(800, 600);
    ground.Fill(kGround);
    ImageObjData(&root)->StorePage(0, ground);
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

} // namespace
