// The command panel's rules without a window: swatch colours and the indicator, the eraser
// panel's enabled actions, the digit lists, ink bands and the requantisation of page pixels into
// drawing-layer pixels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/PanelRules.h"

// Literal inputs go into free functions of board/PanelRules.h, and the results are compared with
// written-out values. There is no fixture or shared state, so the tests can run in any order. Two
// pairs of functions are also checked as inverses over their full range: the 64 swatches with the
// indicator, and the 256 layer bytes with page colours.
TEST(PanelRules, SwatchesHoldEveryTwoBitColourAndTheIndicatorFindsThem) {
    struct Case {
        int row, col;
        uint32_t colour; // 0x00BBGGRR
    };
    // The low two bits of the row choose red and those of the column green; bit 2 of the row is
    // blue's high bit and bit 2 of the column its low bit. Row 6, column 5 gives red 2, green 1,
    // blue 3, so 0xFF55AA.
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
            // Starting at -1, outside the grid, makes an output left unset fail the comparison.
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
    // The top bits give blue 0, green 1, red 2. Rounding to the nearest level would raise blue to
    // 1 and move the indicator to column 5.
    SwatchOfColour(0x3F7FBF, row, col); // blue 0x3F, green 0x7F, red 0xBF
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
}

TEST(PanelRules, EraserActionsFollowUndoAndWhatIsThereToClear) {
    struct Case {
        bool canUndo, canReload, frontEmpty, backEmpty;
        bool clearFront, undo, reload, clearBack, swap;
    };
    // Swap needs ink on at least one side, while each clear looks only at its own side.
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

TEST(PanelRules, DigitListsForThePageCount) {
    // The lists cover page indices from 0 to count - 1: 23 pages end at 22, so the tens stop at 2,
    // and so do the units under tens 2.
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
    // Ten pages end at index 9 and need no second tens entry; the eleventh page, index 10, adds
    // it.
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
    // Right and Bottom are exclusive: columns 2..4 give 2 and 5. Blank crossings, such as columns
    // 2..4 with rows 5..6, yield no cell.
    EXPECT_EQ(cells[0].Left, 2);
    EXPECT_EQ(cells[0].Top, 1);
    EXPECT_EQ(cells[0].Right, 5);
    EXPECT_EQ(cells[0].Bottom, 3);
    EXPECT_EQ(cells[1].Left, 8);
    EXPECT_EQ(cells[1].Top, 5);
    EXPECT_EQ(cells[1].Right, 10);
    EXPECT_EQ(cells[1].Bottom, 7);
    EXPECT_EQ(InkBands(4, [](int32_t) { return false; }), (std::vector<int32_t>{0, 0, 4}));
    // After the leading zeros, 2 and 4 are the indices just past each inked one, and 5 is the
    // length.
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
    // The pairs straddle each rounding step: 42 gives 254 div 255 = 0, 43 gives 257 div 255 = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(ColourToDrawPixel(c.channel << 24), c.level << 6);        // alpha
        // Alpha is zero here, yet the colour bits must still come through.
        EXPECT_EQ(ColourToDrawPixel(c.channel << 16), c.level);             // red
        EXPECT_EQ(ColourToDrawPixel(c.channel << 8), c.level << 2);         // green
        EXPECT_EQ(ColourToDrawPixel(c.channel), c.level << 4);              // blue
    }
    // Every layer pixel survives the way to a page pixel and back.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(ColourToDrawPixel(DrawPixelToColour(uint8_t(v))), v);
    // 0xC3 is alpha 3, blue 0, green 0, red 3; red sits in the lowest bits of a layer pixel but
    // above green and blue in a page pixel.
    EXPECT_EQ(DrawPixelToColour(0xC3), 0xFFFF0000u);
}
