// A saved lesson of three pages (red, blue, green) whose script prints every key: opened again
// and run, Space and Page Down turn its pages and the script hears the keys. With
// PICTAVO_KEYS_DOC set, the document is also written there (tests/desktop/run_keys.sh plays it
// in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "RunEngineFixture.h"
#include "imaging/ImageObjData.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "script/ScriptServices.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kColours[3] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00};

// A 600 x 400 picture part of three pages, each one colour.
void WriteKeysLesson(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "keys", okImage);
    root.Width = 600;
    root.Height = 400;
    root.Pages.resize(3);
    TImageObjData* data = ImageObjData(&root);
    ASSERT_NE(data, nullptr);
    for (int page = 0; page < 3; ++page) {
        TImg picture(600, 400);
        picture.Fill(kColours[page]);
        data->StorePage(page, picture);
    }
    root.ScriptSource = "??@keydown;";
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

uint32_t CentreColour(TObj* root) {
    TImg view(root->Width, root->Height);
    view.Fill(0xFFFFFFFF);
    TObj::Draw(root, root, &view, -1, 1, 1, false);
    return view.At(-view.Rect.Left, -view.Rect.Top);
}

TEST(KeysDocument, SpaceAndPageDownTurnTheLessonsPages) {
    InstallScriptServices();
    const std::string path = (fs::temp_directory_path() / ("keys-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteKeysLesson(path);
    if (const char* doc = std::getenv("PICTAVO_KEYS_DOC")) WriteKeysLesson(doc);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    bool listens = false;
    for (const TEventTriple& t : doc->EventTable)
        listens |= t.EventId == svKeyDown && t.CodeOffset != -1;
    EXPECT_TRUE(listens) << "the script listens to the keys";
    EXPECT_EQ(CentreColour(doc), kColours[0]);
    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        App().IsRunning = 0;
        SimState().Paused = 0;
        engine.StartRun(doc, true);
        int key = vkSpace;
        engine.RunKeyDown(doc, key, 0);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(CentreColour(doc), kColours[1]);
        key = vkNext;
        engine.RunKeyDown(doc, key, 0);
        EXPECT_EQ(CentreColour(doc), kColours[2]);
        engine.StopRun(true, true);
    }
    delete doc;
    fs::remove(path);
}

} // namespace
