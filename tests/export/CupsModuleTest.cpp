// CUPS comes through a module of the program's own: where its library is broken (a file of
// garbage found first on the library path) sending a print job fails with the reason and the
// program keeps running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SelfRun.h"
#include "export/CupsLibrary.h"

namespace fs = std::filesystem;

namespace {

TEST(CupsModule, Loads) { EXPECT_TRUE(LoadCups()) << CupsError(); }

TEST(BrokenCupsChild, IsNotLoaded) {
    if (!std::getenv("PICTAVO_BROKEN_CHILD")) GTEST_SKIP() << "run by BrokenCups";
    EXPECT_FALSE(LoadCups());
    EXPECT_NE(CupsError(), "");
}

TEST(BrokenCups, IsPassedOverWithAMessage) {
    char tmpl[] = "/tmp/pictavo-broken-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    std::ofstream(dir / "libcups.so.2") << "not a library\n";
    const selfrun::TResult r =
        selfrun::Run("BrokenCupsChild.*", {"PICTAVO_BROKEN_CHILD=1", "LD_LIBRARY_PATH=" + dir.string()}, dir.string());
    EXPECT_EQ(r.Status, 0) << r.Errors;
    EXPECT_NE(r.Errors.find("libcups.so.2"), std::string::npos) << r.Errors;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
