/*
 * Checks that setting a container's icon image stores exactly the bytes the raster itself produces
 * as icon data, at their place in the header.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/Image.h"
#include "model/PFile.h"

TEST(PFileIcon, IconImageWritesTheRastersIconIntoTheHeader) {
    TImg img(32, 32);
    img.Fill(0xFFFF0000u);
    uint8_t expected[TImg::IconDataSize];
    img.MakeIconData(expected);
    TPFile f("");
    f.SetIconImage(img);
    EXPECT_EQ(0, std::memcmp(f.Header + ContainerHeader::IconDataOffset, expected,
                             ContainerHeader::IconDataSize));
    EXPECT_EQ(f.Header[6], 32); // 32 x 32 icon directory entry
}
