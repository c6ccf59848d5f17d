// FFmpeg and FluidSynth come through modules of the program's own: with them a movie library and
// the synthesizer load; where one of their libraries is broken (a file of garbage found first on
// the library path) the feature fails with the reason and the program keeps running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SelfRun.h"
#include "media/FfmpegLibrary.h"
#include "media/FluidSynthLibrary.h"
#include "media/FluidMidiOutput.h"
#include "media/MovieReader.h"

namespace fs = std::filesystem;

namespace {

TEST(LibraryModules, LoadFfmpegAndFluidSynth) {
    EXPECT_TRUE(LoadFfmpeg()) << FfmpegError();
    EXPECT_EQ(MovieLibraryError(), "");
    EXPECT_TRUE(LoadFluidSynth()) << FluidSynthError();
    EXPECT_NE(avformat_open_input, nullptr); // the slot the program calls through
}

// The child, started with broken libraries first on its library path.
TEST(BrokenLibraryChild, FeaturesFailAndTheProgramGoesOn) {
    if (!std::getenv("PICTAVO_BROKEN_CHILD")) GTEST_SKIP() << "run by BrokenLibraries";
    TMovieReader reader;
    EXPECT_EQ(reader.Open(PICTAVO_TEST_DATA "/../../README.md"), -1);
    EXPECT_NE(MovieLibraryError(), "");
    TFluidMidiOutput synth;
    EXPECT_FALSE(synth.Open());
    EXPECT_FALSE(LoadFluidSynth());
    EXPECT_NE(FluidSynthError(), "");
}

TEST(BrokenLibraries, ArePassedOverWithAMessage) {
    char tmpl[] = "/tmp/pictavo-broken-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (const char* name : {"libavformat.so.59", "libfluidsynth.so.3"}) std::ofstream(dir / name) << "not a library\n";
    const selfrun::TResult r =
        selfrun::Run("BrokenLibraryChild.*", {"PICTAVO_BROKEN_CHILD=1", "LD_LIBRARY_PATH=" + dir.string()}, dir.string());
    EXPECT_EQ(r.Status, 0) << r.Errors;
    EXPECT_NE(r.Errors.find("cannot load"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find("libavformat.so.59"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find("libfluidsynth.so.3"), std::string::npos) << r.Errors;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
