// Drawing rasters of board pages: the "DrawData." stream code, resampling, blending into
// images, turning ink into image parts and cropping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/DrawRaster.h"
#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs width and height as two 32-bit little-endian numbers, the eight bytes in front of every
// run code. Head(4, 2) gives 04 00 00 00 02 00 00 00. The cast to uint32_t keeps the shift defined
// for negative sizes, so Head(-3, 2) starts with FD FF FF FF.
Bytes Head(int32_t w, int32_t h) {
    Bytes b(8);
    for (int s = 0; s < 4; ++s) {
        b[size_t(s)] = uint8_t(uint32_t(w) >> (8 * s));
        b[size_t(4 + s)] = uint8_t(uint32_t(h) >> (8 * s));
    }
    return b;
}

// Takes a by value and appends to that copy, so the caller's bytes stay as they were and calls can
// be nested.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parentheses matter: braces would pick the initializer-list constructor instead of making n
// copies of v.
Bytes Same(size_t n, uint8_t v) {
    return Bytes(n, v);
}

// Reads the whole stream from its start, whatever wrote it before. An empty stream gives an empty
// vector and skips the read.
Bytes StreamBytes(TPFile& f, const std::string& name) {
    TVFile s(f, name);
    Bytes b(size_t(s.Size()));
    s.Seek(0);
    if (!b.empty()) s.Read(b.data(), int32_t(b.size()));
    return b;
}

void PutStream(TPFile& f, const std::string& name, const Bytes& b) {
    TVFile s(f, name);
    // Clearing first keeps the tail of a longer earlier content from staying behind the new bytes.
    // With an empty b the stream is simply left empty.
    s.Clear();
    if (!b.empty()) s.Write(b.data(), int32_t(b.size()));
}

// The code bytes of the run code (the bytes after width and height).
TEST(DrawDataCode, FixturesEncodeToTheirBytesAndDecodeBack) {
    struct Case {
        const char* what;
        Bytes raster;
        int32_t w, h;
        Bytes code;
        Bytes decoded; // empty: the raster itself
    };
    // A code byte of 0x40 or more is one pixel by itself, and 0x00 is one transparent pixel. For a
    // run, k = length - 1 comes before the value: up to 0x3B it is the byte itself, while 0x3C,
    // 0x3D, 0x3E and 0x3F announce one to four count bytes, highest first. A run of 61 has k = 60,
    // hence 3C 3C; a run of 70000 has k = 69999 = 0x01116F, hence 3E 01 11 6F. Pixels below 0x40
    // are transparent, become 0 and therefore share runs.
    const std::vector<Case> cases = {
        {"3 x 1 C0 C0 C0", {0xC0, 0xC0, 0xC0}, 3, 1, {0x02, 0xC0}, {}},
        {"transparent byte written as 0", {0x12, 0xC0}, 2, 1, {0x00, 0xC0}, {0x00, 0xC0}},
        {"single bytes", {0xFF, 0x40, 0x00, 0x81}, 2, 2, {0xFF, 0x40, 0x00, 0x81}, {}},
        {"transparent bytes join one run",
         {0x41, 0x41, 0x05, 0x00, 0x3F},
         5,
         1,
         {0x01, 0x41, 0x02, 0x00},
         {0x41, 0x41, 0x00, 0x00, 0x00}},
        {"run of 60", Same(60, 0x80), 60, 1, {0x3B, 0x80}, {}},
        {"run of 61", Same(61, 0x80), 61, 1, {0x3C, 0x3C, 0x80}, {}},
        {"run of 256", Same(256, 0xC5), 16, 16, {0x3C, 0xFF, 0xC5}, {}},
        {"run of 257", Same(257, 0xC5), 257, 1, {0x3D, 0x01, 0x00, 0xC5}, {}},
        {"run of 70000", Same(70000, 0xC5), 700, 100, {0x3E, 0x01, 0x11, 0x6F, 0xC5}, {}},
        {"last byte survives", Cat(Same(9, 0), {0xFF}), 5, 2, {0x08, 0x00, 0xFF}, {}},
        {"1 x 1 FF", {0xFF}, 1, 1, {0xFF}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes enc = EncodeDrawDataBytes(c.raster.data(), c.w, c.h);
        EXPECT_EQ(enc, Cat(Head(c.w, c.h), c.code));
        DrawRaster back = DecodeDrawDataBytes(enc.data(), enc.size());
        ASSERT_EQ(back.Width, c.w);
        ASSERT_EQ(back.Height, c.h);
        // The buffer holds two rows more than the picture, so its size is not the pixel count.
        ASSERT_EQ(back.Pixels.size(), size_t(c.w) * size_t(c.h + 2));
        // Only the first Count() bytes are picture; the two extra rows must stay out of the
        // comparison.
        Bytes pixels(back.Pixels.begin(), back.Pixels.begin() + ptrdiff_t(back.Count()));
        EXPECT_EQ(pixels, c.decoded.empty() ? c.raster : c.decoded);
    }
}

TEST(DrawDataCode, RunBeyondThreeCountBytesUsesFour) {
    // 4096 x 4097 equal bytes: k = 16,781,311 = 0x01000FFF.
    const int32_t w = 4096, h = 4097;
    // Three count bytes reach k = 0xFFFFFF, which is exactly 4096 x 4096 pixels. One more row is
    // needed to force the four-byte form.
    Bytes px(size_t(w) * size_t(h), 0xD7);
    Bytes enc = EncodeDrawDataBytes(px.data(), w, h);
    EXPECT_EQ(enc, Cat(Head(w, h), {0x3F, 0x01, 0x00, 0x0F, 0xFF, 0xD7}));
    DrawRaster back = DecodeDrawDataBytes(enc.data(), enc.size());
    // This must stop the test on a mismatch, because the memcmp below reads px.size() bytes from
    // the decoded raster.
    ASSERT_EQ(back.Count(), px.size());
    EXPECT_EQ(std::memcmp(back.Data(), px.data(), px.size()), 0);
}

TEST(DrawDataCode, SeededRastersRoundTripThroughAStream) {
    // The fixed seed makes every run use the same rasters, so a reported round and byte can be
    // reproduced.
    std::mt19937 rng(1234);
    TPFile file("");
    for (int round = 0; round < 40; ++round) {
        int32_t w = int32_t(rng() % 300 + 1), h = int32_t(rng() % 40 + 1);
        Bytes px(size_t(w) * size_t(h));
        // Mostly runs (flat areas, long gaps) with some noise, like strokes on a page.
        size_t i = 0;
        while (i < px.size()) {
            // About a third of the runs are 1 to 4 pixels long, the rest 1 to 400, cut to what is
            // left. The length is at least 1, so the loop ends.
            size_t len = std::min<size_t>(px.size() - i, rng() % 3 == 0 ? rng() % 4 + 1 : rng() % 400 + 1);
            // Half the runs are 0. The others take any byte, including values below 64 that must
            // read back as 0.
            uint8_t v = rng() % 2 ? 0 : uint8_t(rng());
            std::memset(px.data() + i, v, len);
            i += len;
        }
        // Gives every raster some ink, and an ink pixel at the very end makes a run that is one
        // too long or too short show up.
        px.back() = 0xC1;
        // All rounds share one stream name, so a small raster often follows a larger one and must
        // not pick up its remains.
        TVFile s(file, "DrawData.7");
        WriteDrawDataStream(s, px.data(), w, h);
        // Nothing seeks between the write and this read, so the reader has to find the start of
        // the data itself.
        DrawRaster back = ReadDrawDataStream(s);
        ASSERT_EQ(back.Width, w);
        ASSERT_EQ(back.Height, h);
        for (size_t k = 0; k < px.size(); ++k)
            ASSERT_EQ(back.Pixels[k], px[k] < 64 ? 0 : px[k]) << "round " << round << " byte " << k;
    }
}

TEST(DrawDataCode, HostileStreamsGiveNoDrawingOrTransparentTails) {
    struct Case {
        const char* what;
        Bytes stream;
        int32_t w, h; // expected size, 0 = no drawing
        Bytes pixels; // expected pixels when a size is given
    };
    // A bad or incomplete size gives no drawing at all. Once the size is valid the drawing exists,
    // and pixels the code does not reach stay 0. Runs are clipped to the pixels left: 3F FF FF FF
    // FF means 2^32 pixels, a length that no longer fits 32 bits, yet it must fill just the four
    // of a 2 x 2 raster. In the last case a run of six has two pixels left, and the C3 after it is
    // ignored.
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0, {}},
        {"width 0", Cat(Head(0, 5), {0xC0}), 0, 0, {}},
        {"height 0", Cat(Head(5, 0), {0xC0}), 0, 0, {}},
        {"negative width", Cat(Head(-3, 2), {0xC0}), 0, 0, {}},
        {"negative height", Cat(Head(3, -2), {0xC0}), 0, 0, {}},
        {"side too long", Cat(Head(70000, 1), {0xC0}), 0, 0, {}},
        {"too many pixels", Cat(Head(40000, 40000), {0xC0}), 0, 0, {}},
        {"size cut short", {0x03, 0x00}, 0, 0, {}},
        {"no run code", Head(2, 2), 2, 2, {0, 0, 0, 0}},
        {"cut inside a count", Cat(Head(3, 1), {0xC0, 0x3D, 0x01}), 3, 1, {0xC0, 0, 0}},
        {"cut before the value", Cat(Head(3, 1), {0x05}), 3, 1, {0, 0, 0}},
        {"run longer than the raster",
         Cat(Head(2, 2), {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xC2}),
         2,
         2,
         {0xC2, 0xC2, 0xC2, 0xC2}},
        {"run cut at the end", Cat(Head(3, 1), {0xC1, 0x05, 0xC2, 0xC3}), 3, 1, {0xC1, 0xC2, 0xC2}},
    };
    TPFile file("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawRaster mem = DecodeDrawDataBytes(c.stream.data(), c.stream.size());
        PutStream(file, "DrawData.0", c.stream);
        TVFile s(file, "DrawData.0");
        DrawRaster str = ReadDrawDataStream(s);
        // The memory decoder and the stream reader must agree on each bad input, so both results
        // go through the same checks.
        for (const DrawRaster* r : {&mem, &str}) {
            EXPECT_EQ(r->Width, c.w);
            EXPECT_EQ(r->Height, c.h);
            if (c.w) {
                Bytes px(r->Pixels.begin(), r->Pixels.begin() + ptrdiff_t(r->Count()));
                EXPECT_EQ(px, c.pixels);
            } else {
                EXPECT_TRUE(r->Pixels.empty());
            }
        }
    }
    // Random bytes after a small size never read or write out of bounds.
    std::mt19937 rng(99);
    // The results are not compared with anything; the loop passes when no call fails, and a memory
    // checker makes a stray access visible.
    for (int k = 0; k < 300; ++k) {
        Bytes b = Head(int32_t(rng() % 20 + 1), int32_t(rng() % 20 + 1));
        for (size_t n = rng() % 64; n > 0; --n)
            b.push_back(uint8_t(rng()));
        // Every seventh input is cut to a random shorter length, which can also end inside the
        // eight size bytes or leave nothing. b has at least eight bytes here, so the modulo never
        // divides by zero.
        if (k % 7 == 0) b.resize(rng() % b.size());
        DecodeDrawDataBytes(b.data(), b.size());
    }
}

// ---- page drawings of a root part ----

struct Board {
    // A root part without a parent. The pages are sized up front so that page numbers 0 to pages -
    // 1 exist before a drawing is stored.
    TObj root{nullptr, "Board", okImage};
    Board(int32_t w, int32_t h, int pages) {
        root.Width = w;
        root.Height = h;
        root.Pages.resize(size_t(pages));
    }
    // Page drawings are kept as streams "DrawData.<page>" in the root's container, which lets the
    // tests look at the raw bytes.
    TPFile& File() { return *root.Container; }
};

TEST(PageDrawing, EncodeDecodeAndTheEmptyStreamRule) {
    Board b(4, 2, 3);
    Bytes ink = {0, 0xC3, 0, 0, 0, 0, 0x80, 0};
    EncodePageDrawing(&b.root, 1, 4, 2, ink.data());
    // Runs ignore row ends: the last two pixels of row 0 and the first two of row 1 form one run
    // of four, written 03 00.
    EXPECT_EQ(StreamBytes(b.File(), "DrawData.1"), Cat(Head(4, 2), {0x00, 0xC3, 0x03, 0x00, 0x80, 0x00}));
    DrawRaster d = DecodePageDrawing(&b.root, 1);
    ASSERT_EQ(d.Width, 4);
    EXPECT_EQ(Bytes(d.Pixels.begin(), d.Pixels.begin() + 8), ink);
    // Page -1 is the current page; -2 is none.
    b.root.PageIndex = 1;
    EXPECT_EQ(DecodePageDrawing(&b.root, -1).Width, 4);
    EXPECT_TRUE(DecodePageDrawing(&b.root, -2).Empty());
    // A raster without ink leaves the stream empty; decoding gives none.
    Bytes noInk = {0, 0x3F, 0x12, 0, 0, 0, 0x01, 0};
    // Page -1 resolves to page 1 here, so this also overwrites the ink stored above. Every byte is
    // below 0x40, and 0x3F is the largest value that still counts as transparent.
    EncodePageDrawing(&b.root, -1, 4, 2, noInk.data());
    EXPECT_TRUE(b.File().HasStream("DrawData.1"));
    EXPECT_TRUE(StreamBytes(b.File(), "DrawData.1").empty());
    EXPECT_TRUE(DecodePageDrawing(&b.root, 1).Empty());
    // Decoding a page that was never drawn does not create its stream.
    EXPECT_TRUE(DecodePageDrawing(&b.root, 2).Empty());
    EXPECT_FALSE(b.File().HasStream("DrawData.2"));
}

TEST(PageDrawing, ResampleFollowsTheFilter) {
    struct Case {
        const char* what;
        Bytes src;
        int32_t w, h, nw, nh;
        Bytes out;
    };
    // The results fit sampling at x * w / nw and mixing the two neighbours, with the last pixel
    // repeated past the edge. From 2 to 4 wide, output 1 sits at 0.5: alpha 3 and 0 give 1.5,
    // rounded up to 2, hence 0x80. From 2 to 3 wide, output 1 sits at 0.67: one third of red 3 and
    // two thirds of blue 3 give 0xE1. Shrinking 4 to 2 reads positions 0 and 2.
    const std::vector<Case> cases = {
        {"same size drops colour bits of transparent bytes",
         {0x3F, 0xC1, 0x00, 0x95},
         2,
         2,
         2,
         2,
         {0x00, 0xC1, 0x00, 0x95}},
        {"edge fades to half alpha", {0xC0, 0x00}, 2, 1, 4, 1, {0xC0, 0x80, 0x00, 0x00}},
        {"colours mix by weight", {0xC3, 0xF0}, 2, 1, 3, 1, {0xC3, 0xE1, 0xF0}},
        {"shrink keeps the first sample", {0xC3, 0xC3, 0xF0, 0xF0}, 4, 1, 2, 1, {0xC3, 0xF0}},
        {"vertical", {0xC0, 0x00}, 1, 2, 1, 4, {0xC0, 0x80, 0x00, 0x00}},
        {"one pixel to four", {0xD6}, 1, 1, 2, 2, {0xD6, 0xD6, 0xD6, 0xD6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawRaster src(c.w, c.h);
        std::memcpy(src.Data(), c.src.data(), c.src.size());
        DrawRaster out = ResampleRaster(src, c.nw, c.nh);
        ASSERT_EQ(out.Width, c.nw);
        EXPECT_EQ(Bytes(out.Pixels.begin(), out.Pixels.begin() + ptrdiff_t(out.Count())), c.out);
        EXPECT_EQ(out.Pixels.size(), size_t(c.nw) * size_t(c.nh + 2));
    }
    // A target side of 0 gives an empty raster.
    EXPECT_TRUE(ResampleRaster(DrawRaster(2, 2), 0, 5).Empty());
}

TEST(PageDrawing, BlendIntoImages) {
    struct Case {
        const char* what;
        uint8_t b;
        uint32_t under, out;
    };
    // A raster byte holds two bits each of alpha, blue, green and red from the top, and each level
    // counts 85. The partial mixes fit (ink * a + under * (256 - a)) / 256: for 0x83, a is 170, so
    // red is 255 * 170 / 256 = 169 = A9 and blue is 255 * 86 / 256 = 85 = 55. Dividing by 255
    // would give AA for red. Opaque ink replaces the pixel outright, since this mix would lose one
    // level.
    const std::vector<Case> cases = {
        {"alpha 1 black over opaque white", 0x40, 0xFFFFFFFF, 0xFFAAAAAA},
        {"alpha 2 red over opaque blue", 0x83, 0xFF0000FF, 0xFFA90055},
        {"opaque replaces", 0xCC, 0x80123456, 0xFF00FF00},
        {"over transparent keeps its alpha", 0x8F, 0x00FFFFFF, 0xAAFFFF00},
        {"alpha 0 leaves the pixel", 0x3F, 0x11223344, 0x11223344},
        {"alpha of the result is the larger", 0x40, 0x20FFFFFF, 0x55AAAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TImg img(0, 0, 1, 1);
        img.At(0, 0) = c.under;
        BlendDrawPixels(img, &c.b, 1, 1);
        EXPECT_EQ(img.At(0, 0), c.out);
    }
    // A page drawing of another size is resampled to the image.
    Board b(4, 4, 1);
    Bytes one = {0xC3};
    EncodePageDrawing(&b.root, 0, 1, 1, one.data());
    TImg img(0, 0, 3, 2);
    BlendPageDrawing(&b.root, img, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(img.At(x, y), 0xFFFF0000u);
    // A given raster is used instead of the stream.
    DrawRaster given(3, 2);
    // The stream of page 0 still holds red, so blue here and an untouched pixel at (0, 0) prove
    // that it was not blended as well.
    given.At(1, 1) = 0xF0;
    TImg img2(0, 0, 3, 2);
    BlendPageDrawing(&b.root, img2, 0, &given);
    EXPECT_EQ(img2.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(img2.At(0, 0), 0u);
}

class FakeBoard : public TBoardServices {
  public:
    TObj* Obj = nullptr;
    bool Modified = true;
    std::vector<int> Saved;
    // Records the page and clears the modified flag, so the layer reports as stored from then on.
    void SaveDrawLayer(int page) override {
        Saved.push_back(page);
        Modified = false;
    }
    bool Exists() override { return true; }
    TObj* BoardObj() override { return Obj; }
    bool DrawLayerModified() override { return Modified; }
};

TEST(PageDrawing, RenderStoresTheLiveLayerWhileSteppingOffline) {
    Board b(2, 1, 3);
    Bytes p1 = {0x00, 0xCF};
    EncodePageDrawing(&b.root, 1, 2, 1, p1.data());
    FakeBoard fake;
    fake.Obj = &b.root;
    InstallBoard(&fake);
    TImg img(0, 0, 2, 1);
    RenderDrawingToImage(&b.root, img, 1.0);
    EXPECT_TRUE(fake.Saved.empty()); // not stepping offline
    EXPECT_EQ(img.At(1, 0), 0xFFFFFF00u);
    EXPECT_EQ(img.At(0, 0), 0u);
    // A layer that is modified is stored only in this mode, under the whole part of the time
    // passed in: 2.75 gives page 2.
    SimState().OfflineStepping = 1;
    RenderDrawingToImage(&b.root, img, 2.75);
    // Both settings are global and fake is a local object, so they are reset before the last check
    // and before fake goes away. Checks in between use EXPECT, because an ASSERT would return
    // early and leave them set.
    SimState().OfflineStepping = 0;
    InstallBoard(nullptr);
    EXPECT_EQ(fake.Saved, std::vector<int>{2});
}

TEST(PageDrawing, TransitionMixesTheNextPage) {
    Board b(2, 1, 2);
    Bytes p0 = {0xC3, 0xC3}, p1 = {0xF0, 0xF0};
    EncodePageDrawing(&b.root, 0, 2, 1, p0.data());
    EncodePageDrawing(&b.root, 1, 2, 1, p1.data());
    b.root.Settings.EffectWord = (2u << 16) | 16u; // wipe over the whole page time
    // At the start of the step the rate is 0: the page alone.
    b.root.PagePos = 0.0;
    TImg img(0, 0, 2, 1);
    RenderDrawingToImage(&b.root, img, 0.0);
    EXPECT_EQ(img.At(0, 0), 0xFFFF0000u);
    // Near the end of the step (effect time 16: the rate is the fraction), the next page shows.
    b.root.PagePos = 0.999;
    TImg mid(0, 0, 2, 1);
    RenderDrawingToImage(&b.root, mid, 0.999);
    // Page 0 is pure red and page 1 pure blue, so any blue can only come from the next page. Which
    // pixels have changed is left open; all of them must stay opaque.
    bool anyBlue = false;
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(mid.At(x, 0) >> 24, 0xFFu);
        anyBlue |= (mid.At(x, 0) & 0xFF) != 0;
    }
    EXPECT_TRUE(anyBlue);
}

// Image parts made from ink: the image kind holds each part's picture (without it no part can
// hold the ink); the script engine is asked to build each new part.
struct ImageKind {
    ImageKind() { InstallImageObjKind(); }
    // Takes both kinds out of the global registry so that later tests start without them.
    ~ImageKind() {
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
    }
};

struct BuildLog : TScriptEngine {
    std::vector<TObj*> Built; // the parts built, in order
    std::vector<std::string> Calls;
    // Only notes the call, so a test can check which parts were built, in what order and whether
    // with a first run.
    void BuildObj(TObj* p, bool run) override {
        Built.push_back(p);
        Calls.push_back("buildobj " + p->Name + (run ? " run" : ""));
    }
    void RebuildDependents(TObj* p) override { Calls.push_back("dependents " + p->Name); }
};

struct BuildLogGuard {
    BuildLog Log;
    BuildLogGuard() { InstallScriptEngine(&Log); }
    // Uninstalls the engine while Log still exists; members are destroyed only after this body has
    // run.
    ~BuildLogGuard() { InstallScriptEngine(nullptr); }
};

// Page 0 of an image part shows these pixels (w x h, row by row) centred in the part's picture
// and nothing else.
bool ShowsPixels(TObj* part, int32_t w, int32_t h, const std::vector<uint32_t>& px) {
    // Without KindData there is no picture to compare. The size check makes sure the resize below
    // only adds a border and never cuts pixels off.
    if (!part || !part->KindData || part->Width < w || part->Height < h) return false;
    TImg img(0, 0, w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.At(x, y) = px[size_t(y * w + x)];
    img.ResizeCentered(part->Width, part->Height);
    return ImageObjData(part)->PageEquals(0, img);
}

TEST(PageDrawing, InkBecomesImagePartsAndLeavesTheStreams) {
    ImageKind kind; // outlives the board: the parts' pictures are freed through their kind
    Board b(8, 6, 3);
    // Page 0: a 2 x 1 stroke at (2, 1)..(3, 1); page 2: one pixel at (7, 5); page 1 empty.
    DrawRaster p0(8, 6), p2(8, 6);
    p0.At(2, 1) = 0xC3;
    p0.At(3, 1) = 0x8C;
    p2.At(7, 5) = 0xF0;
    EncodePageDrawing(&b.root, 0, 8, 6, p0.Data());
    EncodePageDrawing(&b.root, 2, 8, 6, p2.Data());
    // A current page other than the first makes it visible if the conversion forgets to restore
    // the position.
    b.root.PagePos = 1.0;
    b.root.PageIndex = 1;

    BuildLogGuard scripts;
    // Without the image kind nothing is made and the ink stays.
    RegisterKind(okImage, nullptr);
    EXPECT_EQ(DrawingToImageObjects(&b.root, nullptr, -1), 0);
    EXPECT_FALSE(DecodePageDrawing(&b.root, 0).Empty());
    EXPECT_TRUE(b.root.Children.empty());
    EXPECT_TRUE(scripts.Log.Calls.empty());

    InstallImageObjKind();
    // Here -1 means every page, unlike in DecodePageDrawing, where it is the current one. The
    // current page 1 is empty, so the result of 2 can only come from pages 0 and 2.
    EXPECT_EQ(DrawingToImageObjects(&b.root, nullptr, -1), 2);

    // Must stop the test on a wrong count, since the next lines index into the list.
    ASSERT_EQ(scripts.Log.Built.size(), 2u);
    TObj* a = scripts.Log.Built[0];
    TObj* c = scripts.Log.Built[1];
    EXPECT_EQ(b.root.Children.size(), 2u);
    // Each part holds its ink as page 0 and was built (with a first run) like any new part.
    EXPECT_TRUE(ShowsPixels(a, 2, 1, {0xFFFF0000, 0xAA00FF00}));
    EXPECT_TRUE(ShowsPixels(c, 1, 1, {0xFF0000FF}));
    // Each part is built and its dependents are rebuilt before the next part is started.
    EXPECT_EQ(scripts.Log.Calls, (std::vector<std::string>{"buildobj " + a->Name + " run", "dependents " + a->Name,
                                                           "buildobj " + c->Name + " run", "dependents " + c->Name}));
    EXPECT_EQ(a->Kind, okImage);
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // "Image".
    EXPECT_EQ(a->Name.rfind("Image", 0), 0u);
    EXPECT_NE(a->Name, c->Name);
    EXPECT_EQ(a->Parent, &b.root);
    EXPECT_TRUE(a->Settings.SettingsFlags & 0x10);
    // Centred over the ink, y up: x (2 + 3 + 1 - 8) / 2, y (6 - (1 + 1 + 1)) / 2.
    EXPECT_DOUBLE_EQ(a->PosX, -1.0);
    EXPECT_DOUBLE_EQ(a->PosY, 1.5);
    EXPECT_DOUBLE_EQ(a->MagX, 1.0);
    // The same formula for the pixel (7, 5): x (7 + 7 + 1 - 8) / 2 = 3.5 and y (6 - (5 + 5 + 1)) /
    // 2 = -2.5.
    EXPECT_DOUBLE_EQ(c->PosX, 3.5);
    EXPECT_DOUBLE_EQ(c->PosY, -2.5);
    // Page position restored; every stream emptied.
    EXPECT_DOUBLE_EQ(b.root.PagePos, 1.0);
    EXPECT_EQ(b.root.PageIndex, 1);
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(DecodePageDrawing(&b.root, p).Empty()) << p;
}

TEST(PageDrawing, InkOnALargerLayerIsScaledToThePart) {
    ImageKind kind;
    Board b(8, 6, 1);
    // The layer has twice the board's width and height, so one ink pixel covers half a board unit.
    DrawRaster p(16, 12);
    p.At(4, 2) = 0xC0;
    p.At(5, 3) = 0xC0;
    EncodePageDrawing(&b.root, 0, 16, 12, p.Data());
    BuildLogGuard scripts;
    EXPECT_EQ(DrawingToImageObjects(&b.root, nullptr, 0), 1);
    ASSERT_EQ(scripts.Log.Built.size(), 1u);
    TObj* a = scripts.Log.Built[0];
    // The picture keeps the layer's own resolution, a 2 x 2 box around the two diagonal pixels
    // with the other corners transparent. Only the magnification carries the scale.
    EXPECT_TRUE(ShowsPixels(a, 2, 2, {0xFF000000, 0, 0, 0xFF000000}));
    EXPECT_DOUBLE_EQ(a->MagX, 0.5);
    EXPECT_DOUBLE_EQ(a->MagY, 0.5);
    // The centre is worked out in layer pixels and then scaled: x (4 + 5 + 1 - 16) / 2 * 0.5 =
    // -1.5, y (12 - (2 + 3 + 1)) / 2 * 0.5 = 1.5.
    EXPECT_DOUBLE_EQ(a->PosX, (10.0 - 16.0) / 2 * 0.5);
    EXPECT_DOUBLE_EQ(a->PosY, (12.0 - 6.0) / 2 * 0.5);
}

TEST(PageDrawing, CropCutsEveryPage) {
    Board b(8, 6, 2);
    // The 48 pixels get 48 different opaque values, 0xC0 to 0xEF, so a crop shifted by even one
    // pixel is noticed.
    DrawRaster p0(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            p0.At(x, y) = uint8_t(0xC0 | (x + y * 8) % 64);
    EncodePageDrawing(&b.root, 0, 8, 6, p0.Data());
    Bytes before1 = StreamBytes(b.File(), "DrawData.0");
    // Larger than the board, or empty: nothing changes.
    CropAllPageDrawings(&b.root, -5, -3, 5, 3);
    // The first rectangle is 10 wide on a board of 8; this one has no width.
    CropAllPageDrawings(&b.root, 1, 1, 1, 2);
    EXPECT_EQ(StreamBytes(b.File(), "DrawData.0"), before1);
    // (-2, -1)..(2, 1) of the centred frame is columns 2..5, rows 2..3.
    CropAllPageDrawings(&b.root, -2, -1, 2, 1);
    DrawRaster d = DecodePageDrawing(&b.root, 0);
    ASSERT_EQ(d.Width, 4);
    ASSERT_EQ(d.Height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.At(x, y), p0.At(x + 2, y + 2));
    // Cropping must not give a drawing to a page that had none.
    EXPECT_TRUE(DecodePageDrawing(&b.root, 1).Empty());
}

} // namespace
