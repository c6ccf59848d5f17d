// The command panel's rules without a window: swatch colours and the indicator, the eraser
// panel's enabled actions, the time bars, time texts, spreading a new total, the digit lists,
// ink bands and the requantisation of page pixels into drawing-layer pixels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/PanelRules.h"

TEST(PanelRules, SwatchesHoldEveryTwoBitColourAndTheIndicatorFindsThem) {
    struct Case {
        int row, col;
        uint32_t colour; // 0x00BBGGRR
    };
    const Case cases[] = {
        {0, 0, 0x000000}, {0, 3, 0x00FF00}, {3, 0, 0x0000FF}, {3, 3, 0x00FFFF},
        {0, 4, 0x550000}, {4, 0, 0xAA0000}, {6, 5, 0xFF55AA}, {7, 7, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_EQ(SwatchColour(c.row, c.col), c.colour);
    }
    std::set<uint32_t> seen;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const uint32_t colour = SwatchColour(r, c);
            seen.insert(colour);
            int row = -1, col = -1;
            SwatchOfColour(colour, row, col);
            EXPECT_EQ(row, r);
            EXPECT_EQ(col, c);
        }
    EXPECT_EQ(seen.size(), 64u);
    // Blue 0xFF, green 0x55, red 0xAA sits on row 6, column 5; colours between the levels take
    // the swatch of their top two bits.
    int row = 0, col = 0;
    SwatchOfColour(0xFF55AA, row, col);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(col, 5);
    SwatchOfColour(0x3F7FBF, row, col); // blue 0x3F, green 0x7F, red 0xBF
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
}

TEST(PanelRules, EraserActionsFollowUndoAndWhatIsThereToClear) {
    struct Case {
        bool canUndo, canReload, frontEmpty, backEmpty;
        bool clearFront, undo, reload, clearBack, swap;
    };
    const Case cases[] = {
        {false, false, true, true, false, false, false, false, false},
        {true, false, true, true, false, true, false, false, false},
        {false, true, false, true, true, false, true, false, true},
        {false, false, true, false, false, false, false, true, true},
        {true, true, false, false, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const TEraseButtonStates s = EraseButtonStates(c.canUndo, c.canReload, c.frontEmpty, c.backEmpty);
        EXPECT_EQ(s.ClearFront, c.clearFront);
        EXPECT_EQ(s.Undo, c.undo);
        EXPECT_EQ(s.Reload, c.reload);
        EXPECT_EQ(s.ClearBack, c.clearBack);
        EXPECT_EQ(s.Swap, c.swap);
    }
}

TEST(PanelRules, TimeBarMapsEverySegmentEdge) {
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

TEST(PanelRules, TimeTextsParseAndPrint) {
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

TEST(PanelRules, SpreadingANewTotal) {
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

TEST(PanelRules, AnHourOverAThousandPagesIsExact) {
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

TEST(PanelRules, TotalsAndArrowSteps) {
    EXPECT_EQ(TotalPageTime({1000, -1000, 500}), 1500);
    EXPECT_EQ(TotalPageTime({-1000, -1000}), -1000);
    EXPECT_EQ(StepPageTime(1234, true, false), 2000);
    EXPECT_EQ(StepPageTime(1234, false, false), 0);
    EXPECT_EQ(StepPageTime(1234, true, true), 1240);
    EXPECT_EQ(StepPageTime(1235, true, true), 1250); // halves upwards
    EXPECT_EQ(StepPageTime(-1000, true, false), 0);
    EXPECT_EQ(StepPageTime(6000, true, true), 6010);
}

TEST(PanelRules, DigitListsForThePageCount) {
    EXPECT_EQ(PageTensItems(1), (std::vector<std::string>{"０"}));
    EXPECT_EQ(PageUnitsItems(1, 0), (std::vector<std::string>{"０"}));
    EXPECT_EQ(PageTensItems(23), (std::vector<std::string>{"０", "１", "２"}));
    EXPECT_EQ(PageUnitsItems(23, 2), (std::vector<std::string>{"０", "１", "２"}));
    EXPECT_EQ(PageUnitsItems(23, 1).size(), 10u);
    EXPECT_EQ(PageTensFontSize(99), 24);
    const std::vector<std::string> tens = PageTensItems(120);
    ASSERT_EQ(tens.size(), 12u);
    EXPECT_EQ(tens[10], "１０");
    EXPECT_EQ(tens[11], "１１");
    EXPECT_EQ(PageTensFontSize(120), 16);
    EXPECT_EQ(PageUnitsItems(120, 11).size(), 10u);
    EXPECT_EQ(PageTensItems(10).size(), 1u);
    EXPECT_EQ(PageTensItems(11).size(), 2u);
}

TEST(PanelRules, InkBandsSeparateScribblesSideBySide) {
    // Two scribbles: columns 2..4 and 8..9, rows 1..2 and 5..6.
    const int w = 12, h = 8;
    auto inked = [](int32_t x, int32_t y) {
        return (x >= 2 && x <= 4 && y >= 1 && y <= 2) || (x >= 8 && x <= 9 && y >= 5 && y <= 6);
    };
    const std::vector<TRect> cells = InkCells(w, h, inked);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].Left, 2);
    EXPECT_EQ(cells[0].Top, 1);
    EXPECT_EQ(cells[0].Right, 5);
    EXPECT_EQ(cells[0].Bottom, 3);
    EXPECT_EQ(cells[1].Left, 8);
    EXPECT_EQ(cells[1].Top, 5);
    EXPECT_EQ(cells[1].Right, 10);
    EXPECT_EQ(cells[1].Bottom, 7);
    EXPECT_EQ(InkBands(4, [](int32_t) { return false; }), (std::vector<int32_t>{0, 0, 4}));
    EXPECT_EQ(InkBands(5, [](int32_t i) { return i == 1 || i == 3; }), (std::vector<int32_t>{0, 0, 2, 4, 5}));
    EXPECT_TRUE(InkCells(0, 5, inked).empty());
}

TEST(PanelRules, RequantisingPagePixelsIntoLayerPixels) {
    struct Case {
        uint32_t channel;
        uint32_t level;
    };
    // (v x 3 + 128) div 255
    const Case cases[] = {{0, 0}, {42, 0}, {43, 1}, {127, 1}, {128, 2}, {212, 2}, {213, 3}, {255, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(ColourToDrawPixel(c.channel << 24), c.level << 6);        // alpha
        EXPECT_EQ(ColourToDrawPixel(c.channel << 16), c.level);             // red
        EXPECT_EQ(ColourToDrawPixel(c.channel << 8), c.level << 2);         // green
        EXPECT_EQ(ColourToDrawPixel(c.channel), c.level << 4);              // blue
    }
    // Every layer pixel survives the way to a page pixel and back.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(ColourToDrawPixel(DrawPixelToColour(uint8_t(v))), v);
    EXPECT_EQ(DrawPixelToColour(0xC3), 0xFFFF0000u);
}
