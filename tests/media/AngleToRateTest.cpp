// The speed forms of sound, song and recording parts, at the turns users set and beyond.
#include "media/AngleToRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(AngleToRate, FormsAtTheUsualTurns) {
    const double pi = std::acos(-1.0);
    struct Case {
        double angle;
        int percent, rate4096, tempo;
    } cases[] = {
        {0, 100, 4096, 100},
        {pi, 200, 8192, 200},
        {-pi, 50, 2048, 50},
        {pi / 2, 150, 6144, 150},
        {-pi / 2, 67, 2730, 66},   // 1/1.5: percent rounds, 4096 form truncates
        {2 * pi, 300, 12288, 300},
        {-3 * pi, 25, 1024, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(AngleToRatePercent(c.angle), c.percent);
        EXPECT_EQ(AngleToRate4096(c.angle), c.rate4096);
        EXPECT_EQ(AngleToTempoPercent(c.angle), c.tempo);
    }
}

TEST(AngleToRate, HugeAndBrokenAnglesStayInRange) {
    EXPECT_EQ(AngleToRate4096(-1e300), 1);   // never 0: a voice must advance
    EXPECT_EQ(AngleToRate4096(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(AngleToRatePercent(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(AngleToRatePercent(std::nan("")), 100);
    EXPECT_EQ(AngleToRate4096(std::nan("")), 4096);
    EXPECT_GT(AngleToTempoPercent(1e300), 0);
}
