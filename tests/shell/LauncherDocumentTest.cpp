// A saved lesson with a launcher part made from a text file: opened again and run, the part's
// step to its page "OPEN" asks, and on "yes" hands the file to the desktop's opener as one
// argument. With PICTAVO_LAUNCHER_DOC set, the document is also written there for the text file
// PICTAVO_LAUNCHER_TARGET (tests/desktop/launcher.sh clicks it in a real window).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "LessonFixture.h"
#include "LaunchFakes.h"
#include "RunEngineFixture.h"
#include "ShellQtApp.h"
#include "imaging/ImageObjData.h"
#include "model/File.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "parts/launcher/ExeObjData.h"
#include "script/ScriptServices.h"
#include "shell/Startup.h"
#include "tests/model/HangLimit.h"

namespace fs = std::filesystem;

namespace {

// An 800 x 600 lesson on a pale yellow ground with the launcher "open" (64 x 64, a blue picture
// with the launcher mark) in its middle, made from the text file target.
void WriteLauncherLesson(const std::string& path, const std::string& target) {
    InstallImageObjKind();
    InstallExeObjKind();
    TObj root(nullptr, "launch", okImage);
    PaintGround(root, 0xFFFFFFC0u);
    auto* part = new TObj(&root, "open", okExe);
    TExeObjData* data = ExeObjData(part);
    data->SetupFromFile(target);
    // A picture of its own, whatever icon the desktop has for text files.
    TImg pic(0, 0, 64, 64);
    pic.Fill(0xFF2040C0u);
    data->StampShortcutMark(pic);
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(LauncherDocument, ClickingTheLauncherOpensItsTextFileThroughTheDesktopOpener) {
    ShellTestApp();
    InstallScriptServices();
    const fs::path dir = fs::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string target = (dir / "notes.txt").string();
    std::ofstream(target) << "notes";
    const std::string path = (dir / "launch.bhn").string();
    WriteLauncherLesson(path, target);
    if (const char* doc = std::getenv("PICTAVO_LAUNCHER_DOC")) {
        const char* text = std::getenv("PICTAVO_LAUNCHER_TARGET");
        ASSERT_NE(text, nullptr);
        WriteLauncherLesson(doc, text);
    }
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    TObj* part = TObj::FindChild(doc, "open");
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(TObj::PageCount(part), 2);

    AnsweringHost host;
    host.answers = {mrYes};
    InstallDialogHost(&host);
    SetLaunchArgsHandler(&FakeLaunch);
    gLaunched.clear();
    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        App().IsRunning = 0;
        App().BoardMode = 0;
        SimState().Paused = 0;
        engine.StartRun(doc, true);
        EXPECT_EQ(ExeObjData(part)->GetExeMode(), 0);
        TObj::SetPageNo(part, 1.0);
        EXPECT_TRUE(RunOpenQueueToItsEnd(FileM())) << "the file-open queue never empties";
        engine.StopRun(true, true);
    }
    SetLaunchArgsHandler(nullptr);
    InstallDialogHost(nullptr);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_NE(host.texts[0].find("【open】(実行部品) からの実行要求です。"), std::string::npos);
    ASSERT_EQ(gLaunched.size(), 1u);
    EXPECT_EQ(gLaunched[0], std::vector<std::string>{target});
    delete doc;
    fs::remove_all(dir);
}

} // namespace
