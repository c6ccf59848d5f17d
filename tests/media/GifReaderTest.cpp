// GIF files read frame by frame: every composed page against ImageMagick's coalesced frames,
// delays, loop counts and files that are damaged or beyond the limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/GifReader.h"

namespace fs = std::filesystem;

namespace {

std::string TempDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/pictavo-gif-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frames ImageMagick composes of a GIF, RGBA.
std::vector<std::vector<uint8_t>> Coalesced(const std::string& gif, int w, int h) {
    const std::string raw = gif + ".rgba";
    EXPECT_TRUE(Shell("convert " + gif + " -coalesce -depth 8 rgba:" + raw));
    const std::vector<uint8_t> all = ReadAll(raw);
    std::vector<std::vector<uint8_t>> frames;
    const size_t size = size_t(w) * h * 4;
    for (size_t at = 0; at + size <= all.size(); at += size) frames.emplace_back(all.begin() + at, all.begin() + at + size);
    return frames;
}

// Differing pixels of a composed page and a coalesced frame (transparent pixels compare by
// their alpha only).
int Differences(const TImg& page, const std::vector<uint8_t>& rgba) {
    int bad = 0;
    for (int i = 0; i < page.Width * page.Height; ++i) {
        const uint32_t p = page.Pixels[i];
        const uint8_t* q = &rgba[size_t(i) * 4];
        const uint32_t a = p >> 24;
        if (a == 0 && q[3] == 0) continue;
        if (a != q[3] || ((p >> 16) & 0xFF) != q[0] || ((p >> 8) & 0xFF) != q[1] || (p & 0xFF) != q[2]) ++bad;
    }
    return bad;
}

struct Frames {
    std::vector<TImg> pages;
    std::vector<int> delays;
};

Frames ReadFrames(TGifReader& r) {
    Frames f;
    int delay = 0;
    while (r.NextFrame(delay)) {
        f.pages.push_back(r.Work);
        f.delays.push_back(delay);
    }
    return f;
}

} // namespace

// Optimised frames (rectangles smaller than the screen, placed at offsets) with each disposal
// method, transparent pixels and delays 25 and 0: every page as ImageMagick composes it.
TEST(GifReader, PagesComposeAsImageMagickCoalescesThem) {
    struct Case {
        const char* name;
        const char* frames;
        std::vector<int> delays;
    } cases[] = {
        {"none",
         "-delay 25 -dispose None -size 40x30 xc:blue -page +5+5 -size 10x8 xc:red "
         "-delay 0 -page +20+10 -size 12x12 xc:lime",
         {250, 250, 100}},
        {"background",
         "-delay 25 -dispose None -size 40x30 xc:blue -dispose Background -page +5+5 -size 10x8 xc:red "
         "-dispose None -page +20+10 -size 12x12 xc:lime",
         {250, 250, 250}},
        {"previous",
         "-delay 25 -dispose None -size 40x30 xc:blue -dispose Previous -page +5+5 -size 10x8 xc:red "
         "-dispose None -page +20+10 -size 12x12 xc:lime -delay 0 -page +0+0 -size 6x6 xc:yellow",
         {250, 250, 250, 100}},
        {"transparent",
         "-delay 25 -dispose None -size 40x30 xc:none -fill blue -draw \"rectangle 4,4 20,20\" "
         "-dispose Background -page +10+10 -size 16x12 xc:none -fill red -draw \"rectangle 2,2 9,7\" "
         "-dispose None -page +0+0 -size 40x30 xc:none -fill lime -draw \"rectangle 30,20 35,25\"",
         {250, 250, 250}},
        {"interlaced",
         "-interlace GIF -delay 25 -dispose None -size 40x30 xc:none -fill blue -draw \"rectangle 4,4 20,20\" "
         "-fill red -draw \"rectangle 10,1 30,28\" -page +3+2 -size 21x17 xc:none -fill lime -draw \"rectangle 0,3 20,9\"",
         {250, 250}},
    };
    for (const Case& c : cases) {
        const std::string gif = TempDir() + "/" + c.name + ".gif";
        ASSERT_TRUE(Shell(std::string("convert -loop 3 ") + c.frames + " " + gif)) << c.name;
        TGifReader r;
        ASSERT_TRUE(r.Open(gif)) << c.name;
        ASSERT_EQ(r.Width(), 40);
        ASSERT_EQ(r.Height(), 30);
        const Frames f = ReadFrames(r);
        EXPECT_FALSE(r.Damaged()) << c.name;
        const auto expected = Coalesced(gif, 40, 30);
        ASSERT_EQ(f.pages.size(), expected.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Differences(f.pages[i], expected[i]), 0) << c.name << " page " << i;
        EXPECT_EQ(f.delays, c.delays) << c.name;
        // ImageMagick stores the repeats after the first play: 3 plays, loop field 2.
        EXPECT_EQ(r.LoopCount(), 2) << c.name;
    }
}

// "Restore to background" clears the frame's own rectangle only: the first frame stays
// around it.
TEST(GifReader, BackgroundDisposalClearsOnlyTheFramesRectangle) {
    const std::string gif = TempDir() + "/rect.gif";
    ASSERT_TRUE(Shell("convert -delay 10 -dispose None -size 20x20 xc:blue -dispose Background -page +5+5 -size 4x4 "
                    "xc:red -dispose None -page +0+0 -size 1x1 xc:lime " + gif));
    TGifReader r;
    ASSERT_TRUE(r.Open(gif));
    const Frames f = ReadFrames(r);
    ASSERT_EQ(f.pages.size(), 3u);
    const TImg& last = f.pages[2];
    EXPECT_EQ(last.Pixels[6 * 20 + 6], 0u);            // inside the red frame's rectangle
    EXPECT_EQ(last.Pixels[2 * 20 + 12], 0xFF0000FFu);  // outside it: still the first frame
    EXPECT_EQ(last.Pixels[0], 0xFF00FF00u);
}

// A still GIF: one frame, no loop count, a delay of 100 ms.
TEST(GifReader, StillFileHasOneFrame) {
    const std::string gif = TempDir() + "/still.gif";
    ASSERT_TRUE(Shell("convert -size 7x5 xc:red " + gif));
    TGifReader r;
    ASSERT_TRUE(r.Open(gif));
    const Frames f = ReadFrames(r);
    ASSERT_EQ(f.pages.size(), 1u);
    EXPECT_EQ(f.delays[0], 100);
    EXPECT_EQ(r.LoopCount(), -1);
    EXPECT_EQ(f.pages[0].Pixels[0], 0xFFFF0000u);
}

// Files that are no GIF, damaged after their first frame, or beyond the size limit.
TEST(GifReader, DamagedAndHostileFiles) {
    const std::string gif = TempDir() + "/two.gif";
    ASSERT_TRUE(Shell("convert -delay 10 -size 30x20 xc:red -size 30x20 xc:blue " + gif));
    std::vector<uint8_t> bytes = ReadAll(gif);
    TGifReader r;
    EXPECT_FALSE(r.OpenBytes({'n', 'o', 't', ' ', 'g', 'i', 'f'}));
    EXPECT_FALSE(r.OpenBytes({}));
    // Cut in the middle of the second frame: the first frame is read, then the damage shows.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() - 20));
    ASSERT_TRUE(r.OpenBytes(cut));
    int delay = 0;
    EXPECT_TRUE(r.NextFrame(delay));
    while (r.NextFrame(delay)) {
    }
    EXPECT_TRUE(r.Damaged());
    // A logical screen of 65535 x 65535 is refused before anything is allocated.
    std::vector<uint8_t> huge = bytes;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    EXPECT_FALSE(r.OpenBytes(huge));
    // A frame larger than any screen is refused, not decoded.
    std::vector<uint8_t> bigFrame = bytes;
    for (size_t i = 13 + 3 * 2; i + 9 < bigFrame.size(); ++i) {
        if (bigFrame[i] == 0x2C) {
            bigFrame[i + 5] = bigFrame[i + 6] = bigFrame[i + 7] = bigFrame[i + 8] = 0xFF;
            break;
        }
    }
    ASSERT_TRUE(r.OpenBytes(bigFrame));
    EXPECT_FALSE(r.NextFrame(delay));
    EXPECT_TRUE(r.Damaged());
}
