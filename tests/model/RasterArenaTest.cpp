// The raster arena: memory given back serves the next rasters where it lies (joined with its
// free neighbours), a raster taken from it starts zero whatever the one before wrote, and the
// free large pages it keeps are bounded and go back at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/Image.h"
#include "model/RasterArena.h"
#include "model/RestTrim.h"

namespace {

constexpr size_t kKB = 1024;

struct TBlock {
    void* Data = nullptr;
    size_t Room = 0;
};

TBlock Take(size_t bytes) {
    TBlock b;
    b.Data = ArenaAllocate(bytes, b.Room);
    return b;
}

} // namespace

TEST(RasterArena, FreedMemoryServesTheNextBlocksWhereItLies) {
    ArenaRelease();
    // Three neighbours; the middle one freed serves a block of at most its size, and all three
    // freed together serve one block of their sum at the first one's place.
    const TBlock a = Take(300 * kKB), b = Take(500 * kKB), c = Take(200 * kKB);
    ASSERT_TRUE(a.Data && b.Data && c.Data);
    EXPECT_TRUE(ArenaOwns(b.Data));
    EXPECT_GE(b.Room, 500 * kKB);
    std::memset(b.Data, 0x5A, b.Room);
    ArenaFree(b.Data, b.Room);
    const TBlock b2 = Take(450 * kKB);
    EXPECT_EQ(b2.Data, b.Data);
    const TBlock big = Take(600 * kKB);  // no room in the hole: placed after c
    EXPECT_GT(static_cast<uint8_t*>(big.Data), static_cast<uint8_t*>(c.Data));
    const size_t present = ArenaPresentBytes();
    ArenaFree(big.Data, big.Room);
    ArenaFree(a.Data, a.Room);
    ArenaFree(b2.Data, b2.Room);
    ArenaFree(c.Data, c.Room);
    const TBlock all = Take(a.Room + b.Room + c.Room);
    EXPECT_EQ(all.Data, a.Data);
    // Nothing of it needed a large page more than the first blocks had.
    EXPECT_EQ(ArenaPresentBytes(), present);
    ArenaFree(all.Data, all.Room);
    EXPECT_FALSE(ArenaOwns(&present));
    size_t room = 0;
    EXPECT_EQ(ArenaAllocate(kArenaMaxBytes + 1, room), nullptr);
    EXPECT_EQ(room, 0u);
}

TEST(RasterArena, FreeLargePagesAreBoundedAndGoAtRest) {
    ArenaRelease();
    const size_t before = ArenaPresentBytes();
    std::vector<TBlock> blocks;
    for (int k = 0; k < 40; ++k) {
        blocks.push_back(Take(kArenaMaxBytes));
        ASSERT_TRUE(blocks.back().Data);
        std::memset(blocks.back().Data, 0xC3, 4096);
    }
    EXPECT_GE(ArenaPresentBytes(), before + 40 * kArenaMaxBytes);
    for (const TBlock& b : blocks) ArenaFree(b.Data, b.Room);
    // At most 32 MB of free large pages stay present for the next rasters.
    EXPECT_LE(ArenaPresentBytes(), before + (size_t(32) << 20));
    EXPECT_GT(ArenaPresentBytes(), before);
    ReleaseAtRest();
    EXPECT_LE(ArenaPresentBytes(), before);
}

TEST(RasterArena, RastersFromUsedMemoryStartZero) {
    // Rasters of the arena's sizes, each made where one full of colour was just freed: the new
    // one is all zero (spare rows too), and buffers of the raster allocator hold what was
    // written into them.
    ArenaRelease();
    const int32_t sizes[][2] = {{130, 130}, {300, 200}, {700, 500}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s[0]);
        const uint32_t* was;
        {
            TImg img(s[0], s[1]);
            ASSERT_FALSE(img.IsEmpty());
            EXPECT_TRUE(ArenaOwns(img.Pixels));
            img.Fill(0xFF123456u);
            std::fill_n(img.Row(img.Height), size_t(img.Width) * 2, 0xABCDEF01u);
            was = img.Pixels;
        }
        TImg next(s[0], s[1]);
        ASSERT_FALSE(next.IsEmpty());
        EXPECT_EQ(next.Pixels, was);
        const int64_t words = int64_t(next.Width) * (next.Height + 2);
        EXPECT_EQ(std::count(next.Pixels, next.Pixels + words, 0u), words);
    }
    std::vector<uint32_t, TRasterAllocator<uint32_t>> rows;
    rows.resize(200 * kKB);
    EXPECT_TRUE(ArenaOwns(rows.data()));
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = uint32_t(k * 2654435761u);
    bool same = true;
    for (size_t k = 0; k < rows.size(); ++k) same = same && rows[k] == uint32_t(k * 2654435761u);
    EXPECT_TRUE(same);
}
