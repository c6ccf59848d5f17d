// Fixture of the helper-module tests: a fake dialog host, a settable clock and doubles of the
// run engine, main form, console and mixer, all installed for one test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include "model/Progress.h"
#include "model/Host.h"
#include "tests/model/FakeDialogHost.h"

// Keeps what the code under test asks of the run engine. TogglePause also hands on to the base
// class, so the services' own pause handling still runs, while FormActivate is only recorded.
struct RecordingRunEngine : TRunEngineServices {
    std::vector<bool> toggles; // arguments of every TogglePause call
    std::vector<void*> activated;
    void TogglePause(bool toggle) override {
        toggles.push_back(toggle);
        TRunEngineServices::TogglePause(toggle);
    }
    void FormActivate(void* w) override { activated.push_back(w); }
    // Adds the bools as 0 or 1, so only calls with true count: toggles of true, false, true give
    // 2.
    int VisibleToggles() const {
        int n = 0;
        for (bool t : toggles)
            n += t;
        return n;
    }
};

struct FakeMainForm : TMainFormServices {
    bool enabled = true;
    int enables = 0, disables = 0;
    // Every call raises one of the counters, even when the form is already in the state asked for,
    // so repeated calls show up.
    void SetMainFormEnabled(bool on) override {
        enabled = on;
        ++(on ? enables : disables);
    }
    bool IsMainFormEnabled() override { return enabled; }
};

struct FakeConsole : TConsoleServices {
    std::vector<std::string> lines;
    void AddMessage(const std::string& t) override { lines.push_back(t); }
};

struct FakeMixer : TMediaServices {
    bool exists = true;
    int refills = 0;
    bool HasMixer() override { return exists; }
    void MixerRefill() override { ++refills; }
};

class HelperTest : public ::testing::Test {
  protected:
    FakeDialogHost host;
    RecordingRunEngine engine;
    FakeMainForm mainForm;
    FakeConsole console;
    FakeMixer mixer;

    void SetUp() override {
        ResetHelperState();
        FakeClock::now = 100000;
        SetHelperTickSource(&FakeClock::Tick);
        InstallDialogHost(&host);
        InstallRunEngine(&engine);
        InstallMainForm(&mainForm);
        InstallConsole(&console);
        InstallMedia(&mixer);
        SimState().Paused = 0;
        App().IsRunning = 0;
        // With -30000 the near-cursor placement goes by the main form's own left edge; the
        // placement cases show 300 replacing that edge and -32000 centring the form.
        App().ParkedLeft = -30000;
    }
    void TearDown() override {
        // The doubles are members and die with the fixture, so the pointers to them must be taken
        // out before that.
        InstallDialogHost(nullptr);
        InstallRunEngine(nullptr);
        InstallMainForm(nullptr);
        InstallConsole(nullptr);
        InstallMedia(nullptr);
        SetHelperTickSource(nullptr);
        ResetHelperState();
        SimState().Paused = 0;
        App().IsRunning = 0;
        App().ParkedLeft = -30000;
    }
};
