// A saved lesson with a red "ball" part whose click opens its object edit window, and a blue
// "close" part inside it whose click closes its parent's window: opened again and run, the two
// clicks ask the main form to open and to close the ball's window. With PICTAVO_OBJWIN_DOC set,
// the document is also written there (tests/desktop/obj_window.sh plays it in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "RunEngineFixture.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// An 800 x 600 lesson: "ball" (120 x 90, red, left of the centre) with "close" (30 x 30, blue)
// in its lower right corner.
void WriteWindowLesson(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "objwin", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    TObj* ball = AddImagePart(&root, "ball", 120, 90, -200, 0, 0xFFFF0000);
    ball->Settings.SetMouseMode(6);
    TObj* close = AddImagePart(ball, "close", 30, 30, 40, -25, 0xFF0000FF);
    close->Settings.SetMouseParentMode(8);
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

struct WindowRequests : TMainFormServices {
    std::vector<std::pair<std::string, int>> calls;
    void ShowObjWindow(TObj* part, int mode) override { calls.emplace_back(part ? part->Name : "-", mode); }
};

TEST(ObjWindowDocument, ClicksOpenAndCloseThePartsWindow) {
    std::string path;
    TObj* doc = OpenWrittenLesson("objwin", WriteWindowLesson, "PICTAVO_OBJWIN_DOC", &path);
    ASSERT_NE(doc, nullptr);
    TObj* ball = TObj::FindChild(doc, "ball");
    ASSERT_NE(ball, nullptr);
    TObj* close = TObj::FindChild(ball, "close");
    ASSERT_NE(close, nullptr);

    WindowRequests requests;
    InstallMainForm(&requests);
    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        StartLessonRun(engine, doc);
        auto click = [&](TObj* part, TObj* context, int x, int y) {
            engine.RunMouseHover(x, y, part, context, nullptr, 1, 1.0, 1.0);
            engine.RunMouseDown(x, y, part, context, 1, mbLeft, 0, 1.0, 1.0);
            engine.RunMouseUp(x, y, part, nullptr, context, part, nullptr, false, mbLeft);
        };
        click(ball, doc, -220, 0);
        click(close, ball, 40, 25);
        engine.StopRun(true, true);
    }
    InstallMainForm(nullptr);
    const std::vector<std::pair<std::string, int>> expected = {{"ball", 0}, {"ball", -1}};
    EXPECT_EQ(requests.calls, expected);
    delete doc;
    fs::remove(path);
}

} // namespace
