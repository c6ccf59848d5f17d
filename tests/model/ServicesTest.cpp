/*
 * Checks the services reached through global accessors: a console call works with nothing
 * installed, goes to the installed object until nullptr is installed, and the default pause toggle
 * acts on shared simulation state.
 */
#include <gtest/gtest.h>

#include "model/Host.h"

namespace {
struct CountingConsole : TConsoleServices {
    std::vector<std::string> lines;
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};
} // namespace

TEST(Services, DefaultsDoNothingAndInstalledOwnerReceivesCalls) {
    Console().AddMessage("dropped");
    CountingConsole c;
    InstallConsole(&c);
    Console().AddMessage("kept");
    InstallConsole(nullptr);
    Console().AddMessage("dropped again");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], "kept");
}

TEST(Services, DefaultPauseToggleFlipsFlag) {
    SimState().Paused = 0;
    SimMain().TogglePause(true);
    EXPECT_EQ(SimState().Paused, 1);
    // With false the flag stays at 1; just the calls with true flip it.
    SimMain().TogglePause(false);
    EXPECT_EQ(SimState().Paused, 1);
    SimMain().TogglePause(true);
    EXPECT_EQ(SimState().Paused, 0);
}
