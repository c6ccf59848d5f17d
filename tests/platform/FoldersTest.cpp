#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(Folders, RuntimeAndConfigFoldersArePrivate) {
    std::string rt = platform::RuntimeFolder();
    ASSERT_FALSE(rt.empty());
    std::string tmpl = "/tmp/pictavo-cfg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    std::string cfg = platform::AppConfigFolder();
    EXPECT_EQ(cfg, tmpl + "/pictavo");
    std::filesystem::remove_all(tmpl);
    EXPECT_NE(cfg.find("pictavo"), std::string::npos);
}

// Without XDG_RUNTIME_DIR the instances meet in a private folder of the temporary folder; when
// that name is taken by something not ours (here a link to a folder anyone may enter), they use
// a private folder in the user's configuration folder instead. Both end up with mode 0700.
TEST(Folders, RuntimeFolderFallsBackToAPrivateOneWhenTheSharedNameIsTaken) {
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/pictavo-rt-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    auto keep = [](const char* name) {
        const char* v = ::getenv(name);
        return std::make_pair(v != nullptr, std::string(v ? v : ""));
    };
    const auto runtime = keep("XDG_RUNTIME_DIR"), temp = keep("TMPDIR"), config = keep("XDG_CONFIG_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", (tmpl + "/tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmpl + "/cfg").c_str(), 1);
    fs::create_directories(tmpl + "/tmp");
    const std::string shared = tmpl + "/tmp/pictavo-runtime-" + std::to_string(::getuid());
    auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };

    // Ours but open to others: made private.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    EXPECT_EQ(platform::RuntimeFolder(), shared);
    EXPECT_EQ(mode(shared), fs::perms::owner_all);

    // Taken: the private folder in the configuration folder.
    fs::remove(shared);
    fs::create_directory(tmpl + "/open");
    ::chmod((tmpl + "/open").c_str(), 0777);
    fs::create_directory_symlink(tmpl + "/open", shared);
    const std::string own = tmpl + "/cfg/pictavo/runtime";
    EXPECT_EQ(platform::RuntimeFolder(), own);
    EXPECT_EQ(mode(own), fs::perms::owner_all);
    EXPECT_EQ(platform::RuntimeFolder(), own);   // the same for every instance

    auto restore = [](const char* name, const std::pair<bool, std::string>& v) {
        if (v.first) ::setenv(name, v.second.c_str(), 1);
        else ::unsetenv(name);
    };
    restore("XDG_RUNTIME_DIR", runtime);
    restore("TMPDIR", temp);
    restore("XDG_CONFIG_HOME", config);
    fs::remove_all(tmpl);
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
