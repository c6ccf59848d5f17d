// The multimedia module is found from a program of the build folder (through the program's run
// path, also where a sanitizer's runtime wraps dlopen) and gives its three entry points; a name
// it does not have gives nothing.
#include <gtest/gtest.h>

#include "platform/MultimediaModule.h"

namespace {

TEST(MultimediaModule, GivesItsEntryPointsAndNothingElse) {
    for (const char* name : {"pictavo_multimedia_audio_output", "pictavo_multimedia_audio_input",
                             "pictavo_multimedia_camera"})
        EXPECT_NE(platform::MultimediaFunction(name), nullptr) << name;
    EXPECT_EQ(platform::MultimediaFunction("main"), nullptr);
    EXPECT_EQ(platform::MultimediaFunction("pictavo_multimedia_nothing"), nullptr);
    // Loaded once and kept: a second ask finds the same function.
    EXPECT_EQ(platform::MultimediaFunction("pictavo_multimedia_camera"),
              platform::MultimediaFunction("pictavo_multimedia_camera"));
}

} // namespace
