#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <fstream>

#include "platform/Folders.h"
#include "platform/ProgramSettings.h"

TEST(SelectColorCBoxItem, PadsSelectsAndKeepsTheColour) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QComboBox box;
    box.addItem("first");
    platform::SelectColorCBoxItem(&box, 0x0000FF); // red in window-system order
    EXPECT_EQ(box.count(), 9);
    EXPECT_EQ(box.currentIndex(), 4);
    EXPECT_EQ(box.itemText(8), " ");
    platform::SelectColorCBoxItem(&box, 0x00FFFF); // yellow
    EXPECT_EQ(box.currentIndex(), 6);
    platform::SelectColorCBoxItem(&box, 0x123456);
    EXPECT_EQ(box.currentIndex(), 8);
    EXPECT_EQ(box.property("tag").toUInt(), 0x123456u);
    EXPECT_EQ(box.count(), 9);
}

// The program's own settings file: whole numbers are read, anything else gives the fallback.
TEST(ProgramSettings, IntegersFromTheSettingsFile) {
    std::string tmpl = "/tmp/pictavo-cfg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const char* old = ::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    EXPECT_EQ(platform::ProgramSettingsPath(), tmpl + "/pictavo/pictavo.ini");
    EXPECT_EQ(platform::ProgramSettingInt("Script/CellMemoryMB", 1024), 1024); // no file yet
    std::ofstream(platform::ProgramSettingsPath()) << "[Script]\nCellMemoryMB=64\nOther=lots\n";
    struct Case {
        const char* key;
        int64_t fallback, want;
    } cases[] = {{"Script/CellMemoryMB", 1024, 64}, {"Script/Other", 7, 7}, {"Script/Missing", 7, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::ProgramSettingInt(c.key, c.fallback), c.want) << c.key;
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(tmpl);
}
