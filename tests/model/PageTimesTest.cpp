// The page-time rules of the page panel and the animation dialog: the time bars, time texts,
// spreading a new total and the arrow steps.
#include <gtest/gtest.h>

#include <vector>

#include "model/PageTimes.h"

TEST(PageTimes, TimeBarMapsEverySegmentEdge) {
    struct Case {
        int pos;
        int32_t time;
    };
    const Case edges[] = {
        {0, 0},        {19, 190},         {20, 200},         {35, 950},      {36, 1000},
        {125, 9900},   {126, 10000},      {145, 29000},      {146, 30000},   {175, 175000},
        {176, 180000}, {233, 3600000},    {234, -1000},
    };
    for (const Case& c : edges) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(BarPosToTime(c.pos), c.time);
        EXPECT_EQ(TimeToBarPos(c.time), c.pos);
    }
    for (int p = 0; p <= kTimeBarMax; ++p) EXPECT_EQ(TimeToBarPos(BarPosToTime(p)), p) << p;
    // Times between the steps round to the nearest position; the ends hold.
    const Case between[] = {{20, 199}, {36, 999}, {126, 9999}, {146, 29999}, {176, 179999},
                            {233, 100000000}, {234, -1}, {1, 5}, {0, 4}};
    for (const Case& c : between) EXPECT_EQ(TimeToBarPos(c.time), c.pos) << c.time;
}

TEST(PageTimes, TimeTextsParseAndPrint) {
    EXPECT_EQ(ParsePageTime("1'30.5"), 90500);
    EXPECT_EQ(FormatPageTime(90500), " 1'30.50");
    EXPECT_EQ(ParsePageTime("2.5"), 2500);
    EXPECT_EQ(FormatPageTime(2500), "   2.500");
    EXPECT_LT(ParsePageTime("-3"), 0);
    EXPECT_EQ(FormatPageTime(-1000), " -1:停止");
    EXPECT_EQ(FormatPageTime(60000), " 1'00.00");
    EXPECT_EQ(FormatPageTime(59999), "  59.999");
    EXPECT_EQ(FormatPageTime(3600000), "60'00.00");
    // What the edits show reads back as the time shown.
    for (int64_t t : {0, 10, 950, 2500, 59990, 60000, 90500, 3600000}) EXPECT_EQ(ParsePageTime(FormatPageTime(t)), t);
    // Numbers are read as far as they go; nothing readable is 0.
    EXPECT_EQ(ParsePageTime(""), 0);
    EXPECT_EQ(ParsePageTime("abc"), 0);
    EXPECT_EQ(ParsePageTime(" 1.5s"), 1500);
    EXPECT_EQ(ParsePageTime("2'"), 120000);
    EXPECT_EQ(ParsePageTime("x'3"), 3000);
}

TEST(PageTimes, SpreadingANewTotal) {
    struct Case {
        const char* what;
        std::vector<int32_t> times;
        bool shared;
        int64_t total;
        std::vector<int32_t> expected;
        bool sharedAfter;
    };
    const std::vector<Case> cases = {
        {"grows in proportion, the stop page stays", {1000, 2000, -1000}, false, 6000, {2000, 4000, -1000}, false},
        {"a shared time is divided", {1500, 1500, 1500, 1500}, true, 10000, {2500, 2500, 2500, 2500}, true},
        {"shrinks in proportion (floor)", {1000, 3000}, false, 2000, {500, 1500}, false},
        {"every page stops: equal shares", {-1000, -1000}, false, 3000, {1500, 1500}, false},
        {"a negative total stops every page", {1000, 2000}, false, -5, {-1000, -1000}, false},
        {"a zero total", {1000, -1000}, false, 0, {0, 0}, false},
        {"a zero sum with a time of 0", {0, 0, -1000}, false, 900, {450, 450, -1000}, false},
        // Shares that do not divide exactly: rounded up when growing, down when shrinking.
        {"grows by shares rounded up", {1000, 2000}, false, 4000, {1334, 2667}, false},
        {"shrinks by shares rounded down", {1000, 2000}, false, 2000, {666, 1333}, false},
        {"a zero sum grows by equal shares rounded up", {0, 0, 0}, false, 1000, {334, 334, 334}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool shared = c.shared;
        EXPECT_EQ(SpreadTotalTime(c.times, shared, c.total), c.expected);
        EXPECT_EQ(shared, c.sharedAfter);
    }
}

TEST(PageTimes, AnHourOverAThousandPagesIsExact) {
    // D x t = 2,600,000 x 1000 leaves the 32-bit range.
    bool shared = false;
    const std::vector<int32_t> spread = SpreadTotalTime(std::vector<int32_t>(1000, 1000), shared, 3600000);
    EXPECT_EQ(spread, std::vector<int32_t>(1000, 3600));
    EXPECT_EQ(TotalPageTime(spread), 3600000);
    // Mixed times keep their proportions.
    std::vector<int32_t> mixed(1000);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = i % 2 ? 3000 : 1000;
    const std::vector<int32_t> out = SpreadTotalTime(mixed, shared, 3600000);
    EXPECT_EQ(out[0], 1800);
    EXPECT_EQ(out[1], 5400);
    EXPECT_EQ(TotalPageTime(out), 3600000);
}

TEST(PageTimes, TotalsAndArrowSteps) {
    EXPECT_EQ(TotalPageTime({1000, -1000, 500}), 1500);
    EXPECT_EQ(TotalPageTime({-1000, -1000}), -1000);
    EXPECT_EQ(StepPageTime(1234, true, false), 2000);
    EXPECT_EQ(StepPageTime(1234, false, false), 0);
    EXPECT_EQ(StepPageTime(1234, true, true), 1240);
    EXPECT_EQ(StepPageTime(1235, true, true), 1250); // halves upwards
    EXPECT_EQ(StepPageTime(-1000, true, false), 0);
    EXPECT_EQ(StepPageTime(6000, true, true), 6010);
    // Any step: the animation dialog's 100 ms arrows.
    EXPECT_EQ(StepPageTime(1234, 100), 1300);
    EXPECT_EQ(StepPageTime(1250, -100), 1200);
    EXPECT_EQ(StepPageTime(50, -100), 0);
}
