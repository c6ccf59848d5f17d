// The payload class: copying written runs, expanding, diffing and keeping touched elements, board
// differences and packed pages, and the "!1" record written and read back (damaged ones refused).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/File.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/recording/RecArrayData.h"

namespace {

// Sets the kind by hand, as no copy method runs here. Nothing checks the two lists against each
// other, so the caller must pass as many values as the ranges cover: {1, 3, 4, 5} covers 2 + 1 = 3
// elements.
TRecArrayData Ints(std::vector<int32_t> ranges, std::vector<int32_t> values) {
    TRecArrayData p;
    p.Kind = rakInts;
    p.Ranges = std::move(ranges);
    p.Ints = std::move(values);
    return p;
}

} // namespace

// Ranges are flat pairs of start and exclusive end, and the values of all runs lie packed behind
// one another. Flags 0 1 1 0 1 thus give the pairs 1 to 3 and 4 to 5 with three values.
TEST(RecArrayData, CopyWrittenMakesOneRangePerRunOfWrittenElements) {
    const uint8_t written[] = {0, 1, 1, 0, 1};
    const int32_t ints[] = {10, 11, 12, 13, 14};
    TRecArrayData p;
    p.CopyWrittenInts(5, written, ints);
    EXPECT_EQ(p.Ranges, (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(p.Ints, (std::vector<int32_t>{11, 12, 14}));
    const std::string texts[] = {"a", "b", "c", "d", "e"};
    // The same payload is filled again on purpose: a copy replaces the kind and ranges left by the
    // one before.
    p.CopyWrittenStrings(5, written, texts);
    EXPECT_EQ(p.Kind, rakStrings);
    EXPECT_EQ(p.Strings, (std::vector<std::string>{"b", "c", "e"}));
    const uint8_t none[] = {0, 0};
    const double dbl[] = {1, 2};
    // With no element flagged there is no run, so the result has neither ranges nor values.
    p.CopyWrittenDoubles(2, none, dbl);
    EXPECT_TRUE(p.Ranges.empty());
    EXPECT_TRUE(p.Doubles.empty());
}

TEST(RecArrayData, RangeAlgebraTable) {
    struct Case {
        const char* name;
        TRecArrayData payload;
        TRecArrayData stateSource; // expanded into the state
        // Expected results: ranges and values are what the payload still holds after the diff,
        // state is the expanded array after it.
        std::vector<int32_t> ranges, values, state;
    };
    // In "two runs" element 2 is 3 on both sides, so it splits the difference into 0 to 2 and 3 to
    // 5. In the clipped row the state has three elements, so of 2 to 4 only element 2 survives,
    // and 6 to 8 drops out whole.
    const std::vector<Case> cases = {
        {"one element differs", Ints({0, 3}, {10, 20, 30}), Ints({0, 4}, {10, 25, 30, 40}), {1, 2}, {20}, {10, 20, 30, 40}},
        {"nothing differs", Ints({0, 2}, {1, 2}), Ints({0, 2}, {1, 2}), {}, {}, {1, 2}},
        {"two runs", Ints({0, 5}, {9, 9, 3, 9, 9}), Ints({0, 5}, {1, 2, 3, 4, 5}), {0, 2, 3, 5}, {9, 9, 9, 9}, {9, 9, 3, 9, 9}},
        {"ranges clipped to the state", Ints({2, 4, 6, 8}, {7, 8, 5, 5}), Ints({0, 3}, {0, 0, 0}), {2, 3}, {7}, {0, 0, 7}},
        {"sparse source expands with zeros", Ints({1, 2}, {5}), Ints({3, 4}, {6}), {1, 2}, {5}, {0, 5, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecArrayData state;
        state.ExpandFrom(c.stateSource);
        if (std::string(c.name) == "sparse source expands with zeros") {
            // The state is as long as the source's largest end; elements it lacks read 0.
            EXPECT_EQ(state.Ints, (std::vector<int32_t>{0, 0, 0, 6}));
            state.Ranges = {0, 4};
        }
        // DiffAgainst shrinks the payload in place, so each case works on a copy of its table row.
        TRecArrayData p = c.payload;
        p.DiffAgainst(state);
        EXPECT_EQ(p.Ranges, c.ranges);
        EXPECT_EQ(p.Ints, c.values);
        // The diff also writes the differing values into the state, which makes it the base for
        // the next diff. Elements the payload does not cover stay, such as the 40 in the first
        // row.
        EXPECT_EQ(state.Ints, c.state);
        // The differing elements are flagged touched in the state.
        for (size_t k = 0; k + 1 < c.ranges.size(); k += 2)
            for (int32_t e = c.ranges[k]; e < c.ranges[k + 1]; ++e) EXPECT_EQ(state.Touched[size_t(e)], 1);
    }
}

TEST(RecArrayData, KeepTouchedKeepsTheFlaggedElementsAtTheirPositions) {
    TRecArrayData state;
    state.ExpandFrom(Ints({0, 6}, {0, 0, 0, 0, 0, 0}));
    // Replaces the flags by hand, one per element of the state. Elements 1, 2 and 5 are set, which
    // gives the runs 1 to 3 and 5 to 6.
    state.Touched = {0, 1, 1, 0, 0, 1};
    TRecArrayData p = Ints({0, 6}, {10, 11, 12, 13, 14, 15});
    p.KeepTouched(state);
    EXPECT_EQ(p.Ranges, (std::vector<int32_t>{1, 3, 5, 6}));
    EXPECT_EQ(p.Ints, (std::vector<int32_t>{11, 12, 15}));
    // A board payload is left alone.
    TRecArrayData board;
    board.Kind = rakBoard;
    board.Ranges = {0, 4};
    board.Bytes = {1, 0, 1, 0};
    board.KeepTouched(state);
    EXPECT_EQ(board.Ranges, (std::vector<int32_t>{0, 4}));
}

TEST(RecArrayData, ExpandFromStringsAndBoard) {
    TRecArrayData s;
    const std::string v[] = {"x", "y"};
    s.CopyStrings(2, v);
    // Moves the two strings to elements 1 and 2. The largest end is then 3, so the expansion has
    // three elements and element 0 reads as an empty string.
    s.Ranges = {1, 3};
    TRecArrayData e;
    e.ExpandFrom(s);
    EXPECT_EQ(e.Ranges, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(e.Strings, (std::vector<std::string>{"", "x", "y"}));
    EXPECT_EQ(e.Touched, (std::vector<uint8_t>(3, 0)));
    TRecArrayData b;
    b.Kind = rakBoard;
    b.Ranges = {0, 4, 10, 12};
    b.Bytes = {4, 0, 4, 0, 0x41, 0x42};
    // Expanding a board payload over the earlier strings takes on the kind but no bytes. Board
    // differences are found by DiffBoard against a TBoardPixels instead.
    e.ExpandFrom(b);
    EXPECT_EQ(e.Kind, rakBoard);
    EXPECT_TRUE(e.Bytes.empty());
}

TEST(RecArrayData, DiffBoardRecordsChangedRunsAndUpdatesTheCopy) {
    const int w = 8, h = 4;
    TBoardPixels copy;
    copy.Pixels = DrawRaster(w, h);
    // One byte per pixel, row by row, so pixel (x, y) is at y * w + x.
    std::vector<uint8_t> layer(size_t(w * h), 0);
    TRecArrayData p;
    EXPECT_EQ(p.DiffBoard(copy, w, h, nullptr, layer.data()), 0);
    EXPECT_FALSE(copy.Dirty);
    layer[size_t(1 * w + 2)] = 0xC1;
    layer[size_t(1 * w + 3)] = 0xC2;
    layer[size_t(3 * w + 7)] = 0xC3;
    // The result counts payload bytes: 4 for the header and 1 per changed pixel. It is 0, without
    // a header, when nothing differs.
    EXPECT_EQ(p.DiffBoard(copy, w, h, nullptr, layer.data()), 4 + 3);
    EXPECT_EQ(p.Kind, rakBoard);
    // Pixel positions are shifted by the 4 header bytes. Pixels (2, 1) and (3, 1) have indexes 10
    // and 11, hence 14 to 16; pixel (7, 3) has index 31, hence 35 to 36. The header holds width
    // and height in two bytes each, low byte first.
    EXPECT_EQ(p.Ranges, (std::vector<int32_t>{0, 4, 10 + 4, 12 + 4, 31 + 4, 32 + 4}));
    EXPECT_EQ(p.Bytes, (std::vector<uint8_t>{8, 0, 4, 0, 0xC1, 0xC2, 0xC3}));
    EXPECT_TRUE(copy.Dirty);
    EXPECT_EQ(copy.Pixels.At(3, 1), 0xC2);
    // The same layer again: nothing differs any more.
    EXPECT_EQ(p.DiffBoard(copy, w, h, nullptr, layer.data()), 0);
    // A rectangle limits the search (grown by 2): a change outside it is not seen.
    layer[0] = 0xC4;
    layer[size_t(3 * w + 6)] = 0xC5;
    // Grown by 2, the rectangle starts at column 4 and row 1. Pixel (6, 3) is inside and (0, 0) is
    // not, so the result is 4 + 1.
    const TRect rect{6, 3, 7, 4};
    EXPECT_EQ(p.DiffBoard(copy, w, h, &rect, layer.data()), 5);
    EXPECT_EQ(p.Bytes.back(), 0xC5);
    // A copy of another size is resampled to the layer's size first.
    TBoardPixels small;
    small.Pixels = DrawRaster(4, 2);
    EXPECT_GT(p.DiffBoard(small, w, h, nullptr, layer.data()), 0);
    EXPECT_EQ(small.Width(), w);
    EXPECT_EQ(small.Height(), h);
}

TEST(RecArrayData, FlagTouchedAndUnpackTouched) {
    const int w = 4, h = 2;
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    TRecArrayData packed;
    packed.PackPage(w, h, pixels.data());
    // A packed page has the header range and one range over all 8 pixels, kept apart although they
    // touch at 4.
    EXPECT_EQ(packed.Ranges, (std::vector<int32_t>{0, 4, 4, 12}));
    TRecArrayData none;
    EXPECT_EQ(none.UnpackTouched(packed), 0);
    // Same size: exactly the covered pixels.
    TRecArrayData b;
    b.Kind = rakBoard;
    b.Ranges = {0, 4, 5, 7};
    // The pixel bytes are 0 here, yet the unpacked result holds 2 and 3: flagging uses only the
    // positions, and the values come from the packed page.
    b.Bytes = {4, 0, 2, 0, 0, 0};
    b.FlagTouched(packed);
    TRecArrayData out;
    EXPECT_EQ(out.UnpackTouched(packed), 4 + 2);
    EXPECT_EQ(out.Ranges, (std::vector<int32_t>{0, 4, 5, 7}));
    EXPECT_EQ(out.Bytes, (std::vector<uint8_t>{4, 0, 2, 0, 2, 3}));
    // A payload of half the size flags the scaled stretch, a row run split at the row's end.
    TRecArrayData half;
    half.Kind = rakBoard;
    half.Ranges = {0, 4, 4 + 1, 4 + 3}; // pixels 1 and 2 of a 2 x 1 page: (1, 0) and (0, 1)
    half.Bytes = {2, 0, 1, 0, 9, 9};
    TRecArrayData fresh;
    fresh.PackPage(w, h, pixels.data());
    TRecArrayData page2x1;
    page2x1.PackPage(2, 1, pixels.data());
    half.Ranges = {0, 4, 4 + 1, 4 + 2};
    half.Bytes = {2, 0, 1, 0, 9};
    half.FlagTouched(fresh);
    // Column 1 of 2 -> columns 2 up to 4 (exclusive, at most 4); row 0 of 1 -> rows 0 up to 2.
    const uint8_t* flags = fresh.Bytes.data() + 4 + w * h;
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + w * h), (std::vector<uint8_t>{0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST(RecArrayData, RecordsWrittenAndReadBack) {
    TPFile* store = NewPFile(std::string());
    ASSERT_NE(store, nullptr);
    std::vector<TRecArrayData> payloads(5);
    payloads[0] = Ints({1, 3, 4, 5}, {7, -8, 9});
    const double d[] = {0.5, -2.25};
    payloads[1].CopyDoubles(2, d);
    const std::string s[] = {"", "日本語"};
    payloads[2].CopyStrings(2, s);
    payloads[3].Kind = rakBoard;
    payloads[3].Ranges = {0, 4, 6, 8};
    payloads[3].Bytes = {4, 0, 4, 0, 0xC0, 0xFF};
    // payloads[4] is empty: the single word 0.
    {
        // The inner block ends the writing stream before a second one is opened on the same name
        // for reading.
        TVFile f(store, "P!1");
        for (const auto& p : payloads) p.Write(f);
        // Spelled out: the empty payload is one word, the ints record n, ranges, kind, values.
        EXPECT_EQ(f.Size(), (1 + 4 + 1 + 3) * 4 + (1 + 2 + 1) * 4 + 16 + (1 + 2 + 1) * 4 + 2 + 2 + 9 +
                                (1 + 4 + 1) * 4 + 6 + 4);
    }
    TVFile f(store, "P!1");
    f.Seek(0);
    // The records lie back to back without an index, so each Read must stop exactly where the next
    // record begins.
    for (const auto& p : payloads) {
        TRecArrayData r;
        ASSERT_TRUE(r.Read(f));
        EXPECT_TRUE(r == p);
    }
    delete store;
}

TEST(RecArrayData, DamagedRecordsAreRefused) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;
    };
    // The words are the range count, the ranges, the kind and then the data. In the last row the
    // header 0x00010001 means a page of 1 x 1, while the range 100 to 101 asks for pixel 96.
    const std::vector<Case> cases = {
        {"odd range count", {3, 0, 1, 2, 1}},
        {"negative range count", {-2}},
        {"more ranges than the stream", {1000, 0, 1}},
        {"ranges out of order", {4, 5, 6, 0, 1, 1, 0, 0}},
        {"end before start", {2, 5, 1, 1}},
        {"values beyond the stream", {2, 0, 100, 1, 7}},
        {"board without its header range", {2, 4, 6, 7, 0}},
        {"board pixels beyond its page", {4, 0, 4, 100, 101, 7, 0x00010001, 0}},
    };
    TPFile* store = NewPFile(std::string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVFile f(store, "Bad!1");
        // All cases share one name, so the words of a longer case must not remain behind a shorter
        // one.
        f.Clear();
        for (int32_t w : c.words) f.WriteInt(w);
        f.Seek(0);
        TRecArrayData r;
        EXPECT_FALSE(r.Read(f));
        EXPECT_TRUE(r.Ranges.empty());
    }
    delete store;
}
