// Fixture of the shell tests: an offscreen application with its own home, temporary and lock
// folders, doubles of the units the shell calls (run engine, board, command queue, dialogs),
// and a main form made fresh for each test.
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
#include "model/KindOps.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/ShellHooks.h"
#include "shell/Startup.h"
#include "model/FileUtil.h"
#include "model/InstanceLock.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "tests/shell/ShellQtApp.h"
// (store/Progress.h is not included: its dialog-host types clash with the stream rectangle.)
void ResetHelperState();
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

struct FakeRunEngine : TRunEngineServices {
    std::vector<std::pair<TObj*, int>> plays;
    std::vector<TObj*> stops;
    void PlayObj(TObj* o, int count, int delay) override {
        EXPECT_EQ(delay, 0);
        plays.push_back({o, count});
    }
    void StopObj(TObj* o) override { stops.push_back(o); }
};

struct FakeHooks : TShellHooks {
    // Documents handed out by OpenDocument (by path), else the default reader.
    std::map<std::string, TObj*> docs;
    std::vector<TObj*> started;
    int stopRequests = 0;
    std::vector<int> speeds;
    std::vector<std::tuple<int, void*, int64_t>> posted;
    int exitAnswer = -1;
    std::string saveResult;
    int saves = 0;
    bool passwordAnswer = false;
    std::vector<std::string> passwordCaptions;
    std::vector<int> randoms; // answers of Random, in order (then 0)
    size_t nextRandom = 0;
    int boardW = 0, boardH = 0;
    bool hasBoard = false;
    int applyBoardSettings = 0, takeDocSettings = 0;

    TObj* OpenDocument(const std::string& path) override {
        auto it = docs.find(path);
        if (it == docs.end()) return TShellHooks::OpenDocument(path);
        TObj* d = it->second;
        docs.erase(it);
        return d;
    }
    void CreateRunEngine() override { ++engines; }
    void CreateConsole() override { ++consoles; }
    int engines = 0, consoles = 0;
    void StartRun(TObj* root) override { started.push_back(root); }
    void RequestStop(TMainForRunF*) override { ++stopRequests; }
    void SetRunSpeed(int p) override { speeds.push_back(p); }
    void PostCommand(TMainForRunF*, int type, void* data, int64_t value) override {
        posted.emplace_back(type, data, value);
    }
    int AskExit() override { return exitAnswer; }
    std::string SaveDocument(TMainForRunF*) override {
        ++saves;
        return saveResult;
    }
    bool AskPassword(const std::string& caption, TPFile*, const std::string&) override {
        passwordCaptions.push_back(caption);
        return passwordAnswer;
    }
    int Random(int n) override {
        int v = nextRandom < randoms.size() ? randoms[nextRandom++] : 0;
        EXPECT_GE(v, 0);
        EXPECT_LT(v, std::max(n, 1));
        return v;
    }
    bool GetBoardSize(int& w, int& h) override {
        w = boardW, h = boardH;
        return hasBoard;
    }
    void SetBoardSize(int w, int h) override { boardW = w, boardH = h; }
    void ApplyBoardSettings() override { ++applyBoardSettings; }
    void TakeDocumentSettings() override { ++takeDocSettings; }
};

// The image kind, installed while the guard lives (the other shell tests run without it).
struct ImageKindInstalled {
    ImageKindInstalled() { InstallImageObjKind(); }
    ~ImageKindInstalled() {
        InstallKindOps(okImage, nullptr);
        InstallKindOps(okJImage, nullptr);
    }
    ImageKindInstalled(const ImageKindInstalled&) = delete;
    ImageKindInstalled& operator=(const ImageKindInstalled&) = delete;
};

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
        InstallShellHooks(&hooks);
        InstallRunEngine(&engine);
        form = std::make_unique<TMainForRunF>();
        AppGlobals().MainForRunF = form.get();
    }
    void TearDown() override {
        form.reset();
        InstallShellHooks(nullptr);
        InstallRunEngine(nullptr);
        SetRunningProgramPath("");
    }

    FakeHooks hooks;
    FakeRunEngine engine;
    std::unique_ptr<TMainForRunF> form;
};

} // namespace shelltest
