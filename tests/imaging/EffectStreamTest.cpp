// The stored form of image effects: "!Effect" streams and file handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/Effect.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {

// Checks how TEffect is saved and loaded, through named TVFile streams and through plain file
// descriptors. Sample fills an effect with distinctive values and ExpectSameSettings compares it
// with what a load returns. WriteOld writes the layout of the older tags through TVFile, while
// TBytes and HandleOf build the same layout byte by byte for the descriptor constructor. The
// layout has no field names, so the order of the writes is the format: one value missing or extra
// shifts everything after it. Loaders differ at the tail, which the stream constructor leaves
// alone and the descriptor constructor reads for two of the three tags.
TEffect Sample() {
    TEffect e;
    e.ShadowOn = true;
    e.ShadowAngle = 30;
    e.ShadowDistance = 7;
    e.ShadowReserved[0] = 11;
    e.ShadowReserved[1] = -12;
    e.ShadowOpacity = 200;
    e.ShadowColorSet = true;
    e.ShadowColor = 0x00123456;
    e.BorderOn = true;
    e.BorderOuter = 3;
    e.BorderInner = 1;
    e.BorderLight = -40;
    e.BorderBlur = 2;
    e.BorderColorSet = true;
    e.BorderColor = 0x00ABCDEF;
    e.BorderHollow = true;
    e.BlurOn = true;
    e.BlurRadius = 5;
    e.BlurAmount = -2;
    e.ColorOn = true;
    e.ColorMode = 3;
    // Non-ASCII text makes the round trip cover the string encoding too.
    e.ColorTexts[1] = "彩度";
    // Fractions such as 12.5 and -3.25 are exact in binary, so they can be compared with
    // EXPECT_EQ, and storing them as integers would show.
    e.ColorParams[0] = 12.5;
    e.ColorParams[3] = -3.25;
    e.WarpPreTexts[2] = "abc";
    e.WarpOn = true;
    e.WarpMode = 2;
    e.WarpTexts[0] = "Ｘ周期";
    e.WarpParams[1] = 0.125;
    e.WarpParams[2] = 99;
    e.TailTexts[1] = "tail";
    // Set so that the round trip can show that the flags and the list do not come back from a
    // stream, although the last two texts do.
    e.TailFlags[0] = true;
    e.TailList = std::vector<uint32_t>{5, 6, 7};
    return e;
}

// Leaves out Tag, Scale, TailFlags and TailList, which the tests check separately. A newly stored
// setting needs a line here and a non-default value in Sample, or its loss goes unnoticed.
void ExpectSameSettings(const TEffect& a, const TEffect& b) {
    EXPECT_EQ(a.ShadowOn, b.ShadowOn);
    EXPECT_EQ(a.ShadowAngle, b.ShadowAngle);
    EXPECT_EQ(a.ShadowDistance, b.ShadowDistance);
    EXPECT_EQ(a.ShadowReserved[0], b.ShadowReserved[0]);
    EXPECT_EQ(a.ShadowReserved[1], b.ShadowReserved[1]);
    EXPECT_EQ(a.ShadowOpacity, b.ShadowOpacity);
    EXPECT_EQ(a.ShadowColorSet, b.ShadowColorSet);
    EXPECT_EQ(a.ShadowColor, b.ShadowColor);
    EXPECT_EQ(a.BorderOn, b.BorderOn);
    EXPECT_EQ(a.BorderOuter, b.BorderOuter);
    EXPECT_EQ(a.BorderInner, b.BorderInner);
    EXPECT_EQ(a.BorderLight, b.BorderLight);
    EXPECT_EQ(a.BorderBlur, b.BorderBlur);
    EXPECT_EQ(a.BorderColorSet, b.BorderColorSet);
    EXPECT_EQ(a.BorderColor, b.BorderColor);
    EXPECT_EQ(a.BorderHollow, b.BorderHollow);
    EXPECT_EQ(a.BlurOn, b.BlurOn);
    EXPECT_EQ(a.BlurRadius, b.BlurRadius);
    EXPECT_EQ(a.BlurAmount, b.BlurAmount);
    EXPECT_EQ(a.ColorOn, b.ColorOn);
    EXPECT_EQ(a.ColorMode, b.ColorMode);
    EXPECT_EQ(a.WarpOn, b.WarpOn);
    EXPECT_EQ(a.WarpMode, b.WarpMode);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.ColorTexts[i], b.ColorTexts[i]);
        EXPECT_EQ(a.ColorParams[i], b.ColorParams[i]);
        EXPECT_EQ(a.WarpPreTexts[i], b.WarpPreTexts[i]);
        EXPECT_EQ(a.WarpTexts[i], b.WarpTexts[i]);
        EXPECT_EQ(a.WarpParams[i], b.WarpParams[i]);
    }
    EXPECT_EQ(a.TailTexts[0], b.TailTexts[0]);
    EXPECT_EQ(a.TailTexts[1], b.TailTexts[1]);
}

// The stored form up to the last two texts, with the parameters as int32 (older tags).
void WriteOld(TVFile& f, int32_t tag) {
    f.WriteInt(tag);
    f.WriteBool(true);  // shadow
    // Angle, distance, the two reserved numbers and opacity, in that order.
    for (int32_t v : {90, 3, 0, 0, 77}) f.WriteInt(v);
    // The colour is written even though its "set" flag is false; the fields have fixed places
    // whatever the switches say.
    f.WriteBool(false);
    f.WriteUInt(0x00FF00FF);
    f.WriteBool(true);  // border
    for (int32_t v : {4, 2, 10, 1}) f.WriteInt(v);
    f.WriteBool(false);
    f.WriteUInt(0x000000FF);
    f.WriteBool(false);
    f.WriteBool(true);  // blur
    f.WriteInt(2);
    f.WriteInt(8);
    f.WriteBool(true);  // colour
    f.WriteInt(1);
    for (int i = 0; i < 4; ++i) f.WriteString("");
    for (int32_t v : {100, -100, 50, 25}) f.WriteInt(v);
    // Four more texts stand between the colour parameters and the warp switch, and must be written
    // even when empty.
    for (int i = 0; i < 4; ++i) f.WriteString("");
    f.WriteBool(true);  // warp
    f.WriteInt(1);
    for (int i = 0; i < 4; ++i) f.WriteString("");
    for (int32_t v : {-10, 20, 30, -40}) f.WriteInt(v);
    f.WriteString("x");
    f.WriteString("");
}

}  // namespace

TEST(EffectStream, RoundTripKeepsEverythingButTheTail) {
    TPFile store("");
    TEffect e = Sample();
    {
        // The inner scope ends the writing handle first; the new one below starts at position 0,
        // so it needs no Seek.
        TVFile f(store, "/a!Effect");
        e.Save(&f);
    }
    EXPECT_EQ(e.Tag, TEffect::TagCurrent);
    TVFile f(store, "/a!Effect");
    TEffect back(&f);
    EXPECT_EQ(back.Tag, TEffect::TagCurrent);
    EXPECT_EQ(back.Scale, 1);
    ExpectSameSettings(back, e);
    // Save did write the flags and the list, but the stream constructor stops before them, so they
    // keep their defaults.
    EXPECT_FALSE(back.TailFlags[0]);
    EXPECT_FALSE(back.TailList.has_value());
    // Saving again over a longer stream does not truncate it.
    TVFile g(store, "/a!Effect");
    const int32_t size = g.Size();
    g.Seek(0);
    // Ten bytes longer than the saved form, so a Save that truncated would give a smaller size
    // than size + 10. The 0xEE bytes left behind must not disturb the next load.
    std::vector<uint8_t> junk(size_t(size) + 10, 0xEE);
    g.Write(junk.data(), int32_t(junk.size()));
    g.Seek(0);
    back.Save(&g);
    EXPECT_EQ(g.Size(), size + 10);
    g.Seek(0);
    TEffect again(&g);
    ExpectSameSettings(again, e);
}

TEST(EffectStream, OlderTagsReadIntegerParameters) {
    for (int32_t tag : {TEffect::TagOld, TEffect::TagOlder}) {
        TPFile store("");
        {
            TVFile f(store, "e");
            WriteOld(f, tag);
            f.WriteBool(true);  // what follows is not read
            f.WriteBool(true);
            // A well-formed list of one entry, so its absence after loading is due to the loader
            // and not to damaged data.
            f.WriteInt(1);
            f.WriteUInt(9);
        }
        TVFile f(store, "e");
        TEffect e(&f);
        // Loading keeps the tag it found; it does not raise it to TagCurrent.
        EXPECT_EQ(e.Tag, tag);
        EXPECT_TRUE(e.ShadowOn);
        EXPECT_EQ(e.ShadowAngle, 90);
        EXPECT_EQ(e.ShadowOpacity, 77);
        EXPECT_EQ(e.ShadowColor, 0x00FF00FFu);
        EXPECT_EQ(e.BorderOuter, 4);
        EXPECT_EQ(e.BorderBlur, 1);
        EXPECT_EQ(e.BlurAmount, 8);
        EXPECT_EQ(e.ColorMode, 1);
        EXPECT_EQ(e.ColorParams[0], 100.0);
        EXPECT_EQ(e.ColorParams[1], -100.0);
        EXPECT_EQ(e.ColorParams[3], 25.0);
        EXPECT_EQ(e.WarpParams[0], -10.0);
        EXPECT_EQ(e.WarpParams[3], -40.0);
        // Also proves the alignment: taking the int32 parameters for 8-byte doubles would have
        // shifted this text.
        EXPECT_EQ(e.TailTexts[0], "x");
        EXPECT_FALSE(e.TailFlags[0]);
        EXPECT_FALSE(e.TailList.has_value());
    }
}

TEST(EffectStream, BadStreamsGiveTheDefaults) {
    TPFile store("");
    const TEffect defaults;
    {  // empty, unknown tag
        TVFile empty(store, "empty");
        TEffect e(&empty);
        ExpectSameSettings(e, defaults);
        TVFile unknown(store, "unknown");
        // A tag that is not recognised. The true byte after it would switch the shadow on if
        // reading went ahead regardless.
        unknown.WriteInt(4245);
        unknown.WriteBool(true);
        unknown.Seek(0);
        TEffect u(&unknown);
        EXPECT_FALSE(u.ShadowOn);
    }
    {  // cut short anywhere: no effect at all, no fault
        TVFile full(store, "full");
        TEffect s = Sample();
        s.Save(&full);
        const int32_t size = full.Size();
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        full.Seek(0);
        full.Read(bytes.data(), size);
        // Starts at 4 so that the tag is whole. The 18 bytes left off the end are two flags, the
        // count and three entries of 4 bytes; a cut at size - 18 already holds all that the stream
        // constructor reads. Steps of 3 also end inside numbers.
        for (int32_t cut = 4; cut < size - 2 - 4 - 12; cut += 3) {  // tail flags and list are not read
            // A new store for each cut, because writing does not shorten an existing stream.
            TPFile st("");
            TVFile f(st, "cut");
            f.Write(bytes.data(), cut);
            f.Seek(0);
            TEffect e(&f);
            EXPECT_FALSE(e.ShadowOn || e.BorderOn || e.BlurOn || e.ColorOn || e.WarpOn) << cut;
            // Sample has 3 here, so 2 shows that values read before the end was hit are dropped as
            // well.
            EXPECT_EQ(e.BorderOuter, 2) << cut;
        }
    }
    {  // numbers that would make a rendering run for minutes are limited
        TVFile f(store, "huge");
        TEffect s;
        s.BorderOuter = 1000000;
        s.BorderInner = -5;
        s.BorderBlur = 1 << 30;
        s.BlurRadius = 100000;
        // The distance may be negative, so it is limited on both sides; a negative inner width
        // becomes 0 instead.
        s.ShadowDistance = -2000000000;
        s.ShadowOpacity = 999;
        // Parameters that are not finite come back as 0.
        s.ColorParams[0] = std::nan("");
        s.WarpParams[1] = INFINITY;
        s.Save(&f);
        f.Seek(0);
        TEffect e(&f);
        EXPECT_EQ(e.BorderOuter, TEffect::MaxBorderWidth);
        EXPECT_EQ(e.BorderInner, 0);
        EXPECT_EQ(e.BorderBlur, TEffect::MaxBorderWidth);
        EXPECT_EQ(e.BlurRadius, TEffect::MaxBlurRadius);
        EXPECT_EQ(e.ShadowDistance, -TEffect::MaxShadowDistance);
        EXPECT_EQ(e.ShadowOpacity, 255);
        EXPECT_EQ(e.ColorParams[0], 0.0);
        EXPECT_EQ(e.WarpParams[1], 0.0);
    }
}

namespace {
struct TBytes {
    std::vector<uint8_t> B;
    void Int(int32_t v) {
        // Low byte first; the unsigned cast keeps the shift well defined for negatives. -7 gives
        // F9 FF FF FF.
        for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void Byte(uint8_t v) { B.push_back(v); }
    void Double(double d) {
        uint64_t u;
        // Copies the bit pattern without converting the number: 1.5 gives six zero bytes, then F8
        // 3F.
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) B.push_back(uint8_t(u >> (8 * i)));
    }
    void Text(const std::string& ansi) {
        // The length counts bytes and no terminator follows: "ab" is 02 00 00 00 61 62, and an
        // empty text is four zero bytes.
        Int(int32_t(ansi.size()));
        B.insert(B.end(), ansi.begin(), ansi.end());
    }
};
// Returns a descriptor placed at the start of a temporary file holding the bytes; the caller must
// close it.
int HandleOf(const std::vector<uint8_t>& bytes) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fflush(f);
    // The duplicate keeps the temporary file open after fclose. It shares the file position, which
    // stands at the end after writing, hence the lseek.
    const int fd = dup(fileno(f));
    fclose(f);
    lseek(fd, 0, SEEK_SET);
    return fd;
}
}  // namespace

TEST(EffectStream, FileHandles) {
    for (int32_t tag : {TEffect::TagCurrent, TEffect::TagOlder, TEffect::TagOld}) {
        TBytes b;
        b.Int(tag);
        b.Byte(1);
        for (int32_t v : {180, 2, 0, 0, 99}) b.Int(v);
        b.Byte(0);
        b.Int(0x00112233);
        b.Byte(0);
        for (int32_t v : {2, 0, 0, 0}) b.Int(v);
        b.Byte(0);
        b.Int(0);
        b.Byte(0);
        b.Byte(1);  // blur
        b.Int(3);
        b.Int(10);
        // Colour is off, yet its mode, texts and parameters are stored and loaded: "ab" is
        // expected below.
        b.Byte(0);
        b.Int(0);
        for (int i = 0; i < 4; ++i) b.Text(i == 1 ? "ab" : "");
        // Only the current tag stores doubles. Index 2 is therefore 1.5 * 2 = 3.0 there and 2
        // under the older tags.
        for (int i = 0; i < 4; ++i) tag == TEffect::TagCurrent ? b.Double(1.5 * i) : b.Int(i);
        for (int i = 0; i < 4; ++i) b.Text("");
        b.Byte(1);
        b.Int(2);
        for (int i = 0; i < 4; ++i) b.Text("");
        for (int i = 0; i < 4; ++i) tag == TEffect::TagCurrent ? b.Double(-0.5) : b.Int(-7);
        b.Text("t1");
        b.Text("");
        // The tail: two flags, a count of 2 and the entries 40 and 41, written alike for each tag.
        b.Byte(1);
        b.Byte(0);
        b.Int(2);
        b.Int(40);
        b.Int(41);
        const int fd = HandleOf(b.B);
        TEffect e(fd);
        close(fd);
        EXPECT_EQ(e.Tag, tag);
        EXPECT_TRUE(e.ShadowOn);
        EXPECT_EQ(e.ShadowAngle, 180);
        EXPECT_EQ(e.ShadowOpacity, 99);
        EXPECT_EQ(e.ShadowColor, 0x00112233u);
        EXPECT_TRUE(e.BlurOn);
        EXPECT_EQ(e.BlurRadius, 3);
        EXPECT_EQ(e.ColorTexts[1], "ab");
        EXPECT_EQ(e.ColorParams[2], tag == TEffect::TagCurrent ? 3.0 : 2.0);
        EXPECT_TRUE(e.WarpOn);
        EXPECT_EQ(e.WarpMode, 2);
        EXPECT_EQ(e.WarpParams[3], tag == TEffect::TagCurrent ? -0.5 : -7.0);
        EXPECT_EQ(e.TailTexts[0], "t1");
        // The same tail bytes are in the file, but under TagOlder they are not taken over, while
        // TagOld reads them like the current tag.
        if (tag == TEffect::TagOlder) {
            EXPECT_FALSE(e.TailFlags[0]);
            EXPECT_FALSE(e.TailList.has_value());
        } else {
            EXPECT_TRUE(e.TailFlags[0]);
            // ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(e.TailList.has_value());
            EXPECT_EQ(*e.TailList, (std::vector<uint32_t>{40, 41}));
        }
    }
    // An unknown tag or a list count out of range.
    TBytes bad;
    // The tag is the whole file; the defaults must remain, such as the outer width of 2.
    bad.Int(12);
    const int fd = HandleOf(bad.B);
    TEffect e(fd);
    close(fd);
    EXPECT_EQ(e.BorderOuter, 2);
    EXPECT_FALSE(e.ShadowOn);
}
