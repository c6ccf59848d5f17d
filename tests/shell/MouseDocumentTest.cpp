// A saved board with a button part (next page on click: red, then blue) and a box part that can
// be dragged (green): opened again and run, a click on the button turns its page and a drag
// moves the box. With PICTAVO_MOUSE_DOC set, the document is also written there
// (tests/desktop/run_mouse.sh plays it in a real window with a synthetic mouse).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "RunEngineFixture.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

TObj* AddImagePart(TObj* root, const char* name, int size, double x, std::initializer_list<uint32_t> pages) {
    auto* part = new TObj(root, name, okImage);
    part->Width = part->Height = size;
    part->Pages.resize(pages.size());
    TImageObjData* data = ImageObjData(part);
    int page = 0;
    for (const uint32_t colour : pages) {
        TImg picture(size, size);
        picture.Fill(colour);
        data->StorePage(page++, picture);
    }
    part->PosX = x;
    TObj::FindPageEntry(part, 0)->PosX = x;
    return part;
}

// An 800 x 600 board: "button" (200 x 200, left) and "box" (150 x 150, right).
void WriteMouseBoard(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "mouse", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    TObj* button = AddImagePart(&root, "button", 200, -200, {kRed, kBlue});
    button->Settings.SetMouseMode(1);
    TObj* box = AddImagePart(&root, "box", 150, 200, {kGreen});
    box->Settings.SetMouseDragMode(1);
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(MouseDocument, ASavedButtonTurnsItsPageAndABoxIsDragged) {
    std::string path;
    TObj* doc = OpenWrittenLesson("mouse", WriteMouseBoard, "PICTAVO_MOUSE_DOC", &path);
    ASSERT_NE(doc, nullptr);
    TObj* button = TObj::FindChild(doc, "button");
    TObj* box = TObj::FindChild(doc, "box");
    ASSERT_TRUE(button && box);
    EXPECT_EQ(button->Settings.MouseMode(), 1);
    EXPECT_EQ(box->Settings.MouseDragMode(), 1);
    EXPECT_EQ(box->PosX, 200.0);

    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        StartLessonRun(engine, doc);
        engine.RunMouseHover(-200, 0, button, doc, nullptr, 1, 1.0, 1.0);
        engine.RunMouseDown(-200, 0, button, doc, 1, mbLeft, 0, 1.0, 1.0);
        engine.RunMouseUp(-200, 0, button, nullptr, doc, button, nullptr, false, mbLeft);
        TTimerDriver timer(engine, clock);
        timer.RunFor(2000);
        EXPECT_EQ(button->PageIndex, 1);

        engine.RunMouseHover(200, 0, box, doc, nullptr, 1, 1.0, 1.0);
        engine.RunMouseDown(200, 0, box, doc, 1, mbLeft, 0, 1.0, 1.0);
        engine.RunMouseMove(260, 40);
        engine.RunMouseUp(260, 40, box, nullptr, doc, box, nullptr, true, mbLeft);
        EXPECT_EQ(box->PosX, 260.0);
        EXPECT_EQ(box->PosY, -40.0);
        engine.StopRun(true, true);
    }
    delete doc;
    fs::remove(path);
}

} // namespace
