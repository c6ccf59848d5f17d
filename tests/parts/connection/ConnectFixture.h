// A document with a connection part under a parent part, the fake device modules copied into a
// trusted folder of a temporary user data folder, and doubles of the console, the recording
// relay, the run engine's worker registry and the script engine that record what they are told.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/WorkerGate.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/connection/LinkLibrary.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"
#include "tests/parts/PartsApp.h"
#include "tests/model/HangLimit.h"

namespace fs = std::filesystem;

struct RecordingConsole : TConsoleServices {
    std::mutex Mutex;
    std::vector<std::string> Lines;
    std::vector<int> Icons;
    void AddMessage(const std::string& text) override {
        std::lock_guard<std::mutex> l(Mutex);
        Lines.push_back(text);
    }
    void CopyIcon(int n, TImg*) override { Icons.push_back(n); }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> l(Mutex);
        for (const auto& s : Lines)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
};

struct RecordingRelay : TDocumentListener {
    std::vector<TValData*> Values;
    void CellWritten(TValData* cell, TObj*, TCellWrite) override { Values.push_back(cell); }
};

// Registers workers with the pause gate, as the run engine does.
struct WorkerRegistry : TRunEngineServices {
    std::vector<std::thread::id> Registered, Unregistered;
    void RegisterThread(std::thread::id id) override {
        Registered.push_back(id);
        SimState().ThreadsRegistered = 1;
        WorkerGate().Enrol(id);
    }
    void UnregisterThread(std::thread::id id) override {
        WorkerGate().Leave(id);
        Unregistered.push_back(id);
        SimState().ThreadsRegistered = 0;
    }
};

struct RecordingEngine : TScriptEngine {
    std::vector<std::string> Errors;
    std::vector<std::thread::id> ListenerThreads;
    void RunListener(TObj*, int32_t, TValData*, int, TObj*) override {
        ListenerThreads.push_back(std::this_thread::get_id());
    }
    void ReportRunTimeErr(TObj*, TExecDM*, int, const std::string& text) override { Errors.push_back(text); }
};

class ConnectTest : public ::testing::Test {
  protected:
    FakeDialogHost Dialogs;
    RecordingConsole Messages;
    RecordingRelay Relay;
    WorkerRegistry Workers;
    RecordingEngine Engine;
    TScopedKind Kind{okConnect, CreateConnectObjData};
    fs::path Temp;
    std::string SavedUserData;
    std::unique_ptr<TObj> Root;
    TObj* Parent = nullptr;
    TObj* Part = nullptr;
    int Questions = 0;
    bool AnswerYes = true;

    void SetUp() override {
        PartsApp();
        // A folder of its own for every run of a test: a library left running keeps its path.
        static int runs = 0;
        Temp = fs::temp_directory_path() / ("pictavo-connect-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(++runs) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Temp);
        fs::create_directories(Temp / "config");
        fs::create_directories(Temp / "data");
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        ::setenv("FAKE_LINK_LOG", LogPath().c_str(), 1);
        SavedUserData = App().UserDataDir;
        App().UserDataDir = (Temp / "data").string();
        fs::create_directories(LinkTrustedFolder());
        fs::permissions(LinkTrustedFolder(), fs::perms::owner_all, fs::perm_options::replace);
        Dialogs.onMessage = [this](const TMessageDlgRequest&) {
            ++Questions;
            return AnswerYes ? mrYes : mrNo;
        };
        InstallDialogHost(&Dialogs);
        InstallConsole(&Messages);
        App().Changes.AddListener(&Relay);
        InstallRunEngine(&Workers);
        InstallScriptEngine(&Engine);
        Root = std::make_unique<TObj>(nullptr, "Doc", okImage);
        Parent = new TObj(Root.get(), "p", okGroup);
        Part = new TObj(Parent, "link", okConnect);
    }
    void TearDown() override {
        WorkerGate().SetPaused(false);
        Root.reset();
        InstallScriptEngine(nullptr);
        InstallRunEngine(nullptr);
        App().Changes.RemoveListener(&Relay);
        InstallConsole(nullptr);
        InstallDialogHost(nullptr);
        SimState().ThreadsRegistered = 0;
        App().UserDataDir = SavedUserData;
        ::unsetenv("FAKE_LINK_LOG");
        std::error_code ec;
        fs::remove_all(Temp, ec);
    }

    TConnectObjData& Data() { return *ConnectObjData(Part); }
    fs::path LogPath() const { return Temp / "commands.log"; }

    // The commands the fake device received, "<code>:<index>" each.
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        std::ifstream in(LogPath());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Copies a fake device module into the trusted folder under a name, owner-writable only.
    std::string Install(const std::string& variant, const std::string& name = "device.so") {
        const fs::path to = fs::path(LinkTrustedFolder()) / name;
        // A new file, never one rewritten in place: a library loaded before may still map it.
        fs::remove(to);
        fs::copy_file(fs::path(FAKE_LINK_DIR) / ("fake_link_" + variant + ".so"), to,
                      fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec,
                        fs::perm_options::replace);
        return to.string();
    }

    // An own variable of the connection part (entry part name "" unless given).
    TValData* AddCell(const std::string& name, int type, int32_t count, const std::string& partName = "") {
        auto* cell = new TValData();
        cell->Owner = Part;
        cell->ConvertType(type);
        if (count > 1) {
            cell->SetDimensionCount(1);
            cell->SetDimensions(count, 0, 0, 0);
        }
        TValTable(Part->ValTable).Append(name, ValEntryFlags::Make(rkOwnVar, 0, uint32_t(type)), partName, cell);
        return cell;
    }

    // Frees the part's own cells and empties its value table.
    void ClearCells() {
        for (size_t k = 0; k + 1 < Part->ValTable.size(); k += 2)
            if (IsOwnVariableEntry(Part->ValTable[k].Flags)) delete static_cast<TValData*>(Part->ValTable[k + 1].Holder);
        Part->ValTable.clear();
    }

    void UseLibrary(const std::string& name) {
        Data().LinkKind = lkLibrary;
        Data().LibraryName = name;
    }

    // The fake device (a variant) installed as "device.so" for the part, with the cells "count"
    // (int32) and "level" (4 doubles), and the link started.
    struct Device {
        TValData* count;
        TValData* level;
    };
    Device StartDevice(const std::string& variant) {
        Install(variant);
        Device d{AddCell("count", vtInt, 1), AddCell("level", vtDouble, 4)};
        UseLibrary("device.so");
        Data().StartLink();
        return d;
    }

    static constexpr int kHangLimitMs = kTestHangLimitMs;

    // Runs the event loop until pred holds or ms pass. The default is the hang limit: a wait
    // for a state that comes fails only when it never does.
    static bool WaitFor(const std::function<bool()>& pred, int ms = kHangLimitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
        return pred();
    }

    // Calls call; the test program ends with a message when it has not returned within the
    // hang limit. However slow the machine, a call that returns at all passes.
    static void ReturnsBeforeHangLimit(const char* what, const std::function<void()>& call) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(kHangLimitMs), [&] { return done; })) {
                std::fprintf(stderr, "%s never returned\n", what);
                std::abort();
            }
        });
        call();
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        watchdog.join();
    }
};
