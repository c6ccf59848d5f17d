// Fixture of the shell tests: an offscreen application with its own home, temporary and lock
// folders, a run engine on a fake clock whose page animation is recorded, and a main form made
// fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/ImageObjData.h"
#include "model/Kind.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"
#include "shell/Startup.h"
#include "model/FileUtil.h"
#include "model/InstanceLock.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "tests/shell/RunEngineFixture.h"
#include "tests/shell/ShellQtApp.h"
#include "model/Host.h"

namespace shelltest {

namespace fs = std::filesystem;

// One folder per test process, set up before the application object exists.
inline const std::string& ProcessFolder() {
    static const std::string dir = [] {
        std::string t = (fs::temp_directory_path() / "pictavo-shelltest-XXXXXX").string();
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        std::string d = mkdtemp(buf.data());
        fs::create_directories(d + "/home/Documents");
        fs::create_directories(d + "/tmp");
        fs::create_directories(d + "/locks");
        fs::permissions(d + "/locks", fs::perms::owner_all);
        fs::create_directories(d + "/config");
        setenv("HOME", (d + "/home").c_str(), 1);
        setenv("TMPDIR", (d + "/tmp").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (d + "/locks").c_str(), 1);
        static std::string folder = d;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return d;
    }();
    return dir;
}

inline QApplication& QtApp() {
    ProcessFolder();
    return ShellTestApp();
}

// A root image part with its own (new) container and n pages named "p0", "p1", ...
inline TObj* MakeDoc(const std::string& name, int pages) {
    auto* root = new TObj(nullptr, name, okImage);
    root->Width = 640;
    root->Height = 480;
    root->Pages.resize(size_t(pages));
    for (int i = 0; i < pages; ++i)
        root->Pages[size_t(i)].Name = "p" + std::to_string(i);
    return root;
}

// A document of n pages shown and running in the form, its view scale computed.
inline TObj* ShowRunningDoc(TMainForRunF& form, int pages) {
    TObj* root = MakeDoc("doc", pages);
    form.Root = root;
    form.ShownObj = root;
    ::App().ShownObj = root;
    form.resize(root->Width, root->Height);
    AppGlobals().ViewState = 0;
    ::App().IsRunning = 1;
    form.ComputeViewScale();
    return root;
}

// Seeds the run engine's generator so that its next draws of Random(n) are the given values.
inline void SeedRandomDraws(const std::vector<int>& draws, int n) {
    for (uint32_t seed = 0;; ++seed) {
        TSimMainF::RandSeed = seed;
        bool match = true;
        for (int d : draws)
            if (TSimMainF::Random(n) != d) {
                match = false;
                break;
            }
        if (match) {
            TSimMainF::RandSeed = seed;
            return;
        }
    }
}

// The image kind, installed while the guard lives (the other shell tests run without it).
struct ImageKindInstalled {
    ImageKindInstalled() { InstallImageObjKind(); }
    ~ImageKindInstalled() {
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
    }
    ImageKindInstalled(const ImageKindInstalled&) = delete;
    ImageKindInstalled& operator=(const ImageKindInstalled&) = delete;
};

// Saves a document to a file as the start-up reads it (the document is deleted).
inline void SaveDoc(TObj* doc, const std::string& path) {
    ASSERT_EQ(TObj::SaveToFile(doc, path, false), 0) << path;
    delete doc;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QtApp();
        SetLockFolder(ProcessFolder() + "/locks");
        SetPasswordSecretPath(ProcessFolder() + "/secret");
        ResetAppGlobals();
        ResetHelperState();
        ::App().BoardMode = 1;
        ::App().DocPath.clear();
        ::App().SettingsPath.clear();
        ::App().IsRunning = 0;
        ::App().UpdatePending = 0;
        SimState().Paused = 0;
        SimState().FocusObj = nullptr;
        SetRunSwitchText("");
        SetRunningProgramPath(ProcessFolder() + "/pictavo");
        engine = std::make_unique<TSimMainF>(&clock);
        engine->OnSpeedChanged = [this](int percent) { speeds.push_back(percent); };
        form = std::make_unique<TMainForRunF>();
        AppGlobals().MainForRunF = form.get();
        engine->SetCommandQueue(&form->Commands);
    }
    void TearDown() override {
        // The engine first: the document it may still run goes with the form.
        engine.reset();
        form.reset();
        ::App().IsRunning = 0;
        SimState().RunActive = 0;
        SimState().RootObj = nullptr;
        SetRunningProgramPath("");
    }
    // A new main form in place of the old one, as the program's main form.
    void RemakeForm() {
        form.reset();
        form = std::make_unique<TMainForRunF>();
        AppGlobals().MainForRunF = form.get();
        engine->SetCommandQueue(&form->Commands);
    }
    // The commands waiting in the main form's queue, by type.
    int Posted(int type) {
        int n = 0;
        for (int i = 0; i < form->Commands.Size(); ++i)
            if (form->Commands.At(i).Type == type) ++n;
        return n;
    }

    TFakeClock clock;
    std::unique_ptr<TSimMainF> engine;
    // The speeds the run engine was set to.
    std::vector<int> speeds;
    std::unique_ptr<TMainForRunF> form;
};

} // namespace shelltest
