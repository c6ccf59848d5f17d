// The program's own modules come from its install folder only: a copy of the program (as a
// program file is) run from a folder that holds libraries of the same names as the modules and
// as the libraries they bring, with that folder as its working folder (as the program sets it),
// loads none of them and still finds every module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "SelfRun.h"
#include "platform/Module.h"

namespace fs = std::filesystem;

namespace {

// The modules and an entry point of each.
const std::pair<const char*, const char*> kModules[] = {
    {"libpictavo_multimedia.so", "pictavo_multimedia_audio_output"},
    {"libpictavo_ffmpeg.so", "pictavo_ffmpeg_functions"},
    {"libpictavo_fluidsynth.so", "pictavo_fluidsynth_functions"},
    {"libpictavo_cups.so", "pictavo_cups_functions"},
};

TEST(ModuleFolders, AreAbsoluteAndNotTheProgramsOwnFolder) {
    const std::string own = fs::read_symlink("/proc/self/exe").parent_path().string();
    ASSERT_FALSE(platform::ModuleFolders().empty());
    for (const std::string& f : platform::ModuleFolders()) {
        EXPECT_EQ(f.front(), '/') << f;
        EXPECT_NE(f, own);
    }
}

TEST(ModuleFolders, AModuleThatIsNowhereGivesNothingAndSaysWhy) {
    EXPECT_EQ(platform::ModuleFunction("libpictavo_nothing.so", "pictavo_nothing"), nullptr);
    EXPECT_NE(platform::ModuleError("libpictavo_nothing.so").find("libpictavo_nothing.so"), std::string::npos);
    EXPECT_EQ(platform::ModuleTable("libpictavo_nothing.so", "pictavo_nothing", 8), nullptr);
}

// The child: a copy of this program in the planted folder, which is also its working folder.
TEST(PlantedChild, LoadsTheProgramsOwnModules) {
    if (!std::getenv("PICTAVO_PLANTED_CHILD")) GTEST_SKIP() << "run by PlantedLibraries";
    ASSERT_EQ(::chdir(fs::read_symlink("/proc/self/exe").parent_path().c_str()), 0);
    for (const auto& [module, entry] : kModules)
        EXPECT_NE(platform::ModuleFunction(module, entry), nullptr) << module << ": " << platform::ModuleError(module);
}

TEST(PlantedLibraries, BesideACopyOfTheProgramAreNeverLoaded) {
    char tmpl[] = "/tmp/pictavo-planted-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string marker = (dir / "marker").string();
    const fs::path copy = dir / "lesson.exe";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
    fs::permissions(copy, fs::perms::owner_all);
    for (const char* name : {"libpictavo_multimedia.so", "libpictavo_ffmpeg.so", "libpictavo_fluidsynth.so",
                             "libpictavo_cups.so", "libfluidsynth.so.3", "libavformat.so.59", "libavcodec.so.59",
                             "libcups.so.2", "libQt6Multimedia.so.6"})
        fs::copy_file(PLANTED_LIBRARY, dir / name);
    // The planted library itself works: loaded on purpose, it leaves its mark.
    {
        const std::string probe = (dir / "probe").string();
        ::setenv("PICTAVO_PLANTED_MARKER", probe.c_str(), 1);
        void* h = ::dlopen((dir / "libcups.so.2").c_str(), RTLD_NOW | RTLD_LOCAL);
        ::unsetenv("PICTAVO_PLANTED_MARKER");
        ASSERT_NE(h, nullptr);
        ::dlclose(h);
        ASSERT_TRUE(fs::exists(probe));
    }
    const selfrun::TResult r = selfrun::Run("PlantedChild.*", {"PICTAVO_PLANTED_CHILD=1", "PICTAVO_PLANTED_MARKER=" + marker},
                                            dir.string(), copy.string());
    EXPECT_EQ(r.Status, 0) << r.Errors;
    EXPECT_FALSE(fs::exists(marker)) << "a library planted beside the program was loaded";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
