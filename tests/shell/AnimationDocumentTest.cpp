// A saved board whose image part plays its two pages for ever (red, then blue, 300 ms each):
// opened again and run, the part changes pages and shows the other picture. With
// PICTAVO_ANIM_DOC set, the document is also written there (tests/desktop/page_animation.sh
// plays it in a real window).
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
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// An 800 x 600 board with the part "lamp" (200 x 200 in the middle) of two pages.
void WriteAnimatedBoard(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "anim", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    auto* lamp = new TObj(&root, "lamp", okImage);
    lamp->Width = lamp->Height = 200;
    lamp->Pages.resize(2);
    TImageObjData* data = ImageObjData(lamp);
    ASSERT_NE(data, nullptr);
    for (int page = 0; page < 2; ++page) {
        TImg picture(200, 200);
        picture.Fill(page == 0 ? kRed : kBlue);
        data->StorePage(page, picture);
    }
    lamp->Settings.PageTime = 300;
    lamp->Settings.LoopAnim = 1;
    lamp->Settings.AnimMode = 1;
    lamp->Settings.AnimCount = 0;
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

// The colour in the middle of the lamp as the board shows it.
uint32_t LampColour(TObj* root) {
    TImg view(root->Width, root->Height);
    view.Fill(0xFFFFFFFF);
    TObj::Draw(root, root, &view, -1, 1, 1, false);
    return view.At(-view.Rect.Left, -view.Rect.Top); // the view is centred on the origin
}

TEST(AnimationDocument, ASavedLoopingPartPlaysItsPagesWhenRun) {
    const std::string path = (fs::temp_directory_path() / ("anim-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteAnimatedBoard(path);
    if (const char* doc = std::getenv("PICTAVO_ANIM_DOC")) WriteAnimatedBoard(doc);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    TObj* lamp = TObj::FindChild(doc, "lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->Settings.LoopAnim, 1);
    EXPECT_EQ(LampColour(doc), kRed);

    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        App().IsRunning = 0;
        SimState().Paused = 0;
        engine.StartRun(doc, true);
        EXPECT_EQ(engine.RunningObjList, std::vector<TObj*>{lamp});
        TTimerDriver timer(engine, clock);
        timer.RunFor(150);
        EXPECT_EQ(lamp->PageIndex, 0);
        timer.RunFor(300);
        EXPECT_EQ(lamp->PageIndex, 1);
        EXPECT_EQ(LampColour(doc), kBlue);
        timer.RunFor(300);
        EXPECT_EQ(lamp->PageIndex, 0) << "and round again";
        EXPECT_EQ(LampColour(doc), kRed);
        engine.StopRun(true, true);
    }
    delete doc;
    fs::remove(path);
}

} // namespace
