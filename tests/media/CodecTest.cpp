// The stored sound stream's codecs byte for byte: the nibble delta code, mu-law, the AU file,
// raw PCM in and out across chunk boundaries, and the head repair.
#include "MediaTestUtil.h"

#include "media/NibbleDeltaCode.h"
#include "media/SoundReader.h"
#include "media/WaveM.h"
#include "model/Obj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Runs one buffer through the coder in a single call. Finish has to come last, because it writes
// out a nibble still waiting for its partner: the lone nibble 9 of {121} becomes the byte 0x90.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pcm, bool stereo) {
    NibbleDeltaCode::Encoder coder(stereo);
    std::vector<uint8_t> out;
    coder.Encode(pcm.data(), pcm.size(), out);
    coder.Finish(out);
    return out;
}

// Reads n samples, counted over both channels. Past the end of the code next hands out 0, so a
// short stream reads on as differences of 0 instead of running off the vector. Stereo alternates
// channel 0 and 1 by the lowest bit of i, and adding 128 turns the decoder's signed value back
// into an unsigned 8-bit sample.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& code, size_t n, bool stereo) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < code.size() ? code[at++] : 0; };
    NibbleDeltaCode::Decoder d;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(d.Read(stereo ? int(i & 1) : 0, next) + 128));
    return out;
}

// A file that cannot be opened gives an empty vector, so the callers check the size before they
// index.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// Nibbles are packed high half first, and each channel starts from 128. Differences of -7 to 7
// take one nibble; nibble 8 announces a whole byte, which may straddle two code bytes. For {255,
// 0} the differences are 127 and -255, the latter being 1 modulo 256, so the nibbles 8 7F 8 01
// pack into 87 F8 01.
TEST(NibbleDeltaCode, EncodesAndDecodesTheTableByteForByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> pcm;
        bool stereo;
        std::vector<uint8_t> code;
    } cases[] = {
        {"difference 0, then 72 escaped", {128, 200}, false, {0x08, 0x48}},
        {"127 then -255 wrap around", {255, 0}, false, {0x87, 0xF8, 0x01}},
        {"odd nibble count ends with a low nibble 0", {128, 129, 130}, false, {0x01, 0x10}},
        {"-7 is one nibble", {121}, false, {0x90}},
        {"-8 is escaped", {120}, false, {0x8F, 0x80}},
        {"stereo channels predict apart", {128, 128, 130, 120}, true, {0x00, 0x28, 0xF8}},
        {"stereo right escapes between left nibbles", {128, 255, 129, 255}, true, {0x08, 0x7F, 0x10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.pcm, c.stereo), c.code) << c.what;
        EXPECT_EQ(Decode(c.code, c.pcm.size(), c.stereo), c.pcm) << c.what;
    }
}

TEST(NibbleDeltaCode, DamagedDataIsHandedOutInRange) {
    // Seven differences of +7 drive the accumulator to 49, eleven more beyond 127: the value
    // handed out is then -127, as the readers of voices expect of damaged data.
    std::vector<uint8_t> code(20, 0x77);
    // Forty samples use up all 20 bytes, two nibbles each. out[18] follows the nineteenth
    // difference, where the sum is 19 x 7 = 133. out[39] shows that the value stays at -127 and
    // does not come back into range as the sum grows to 280.
    const std::vector<uint8_t> out = Decode(code, 40, false);
    EXPECT_EQ(out[6], uint8_t(49 + 128));
    EXPECT_EQ(out[18], uint8_t(128 - 127));
    EXPECT_EQ(out[39], uint8_t(128 - 127));
}

// 1000 plus the bias 132 is 1132, which has exponent 3 and mantissa 1; 0x31 inverted is 0xCE, and
// the negative sample differs only in the top bit. The loudest negative samples would come out as
// 0x00, but the table wants 0x02 for them.
TEST(MuLaw, EncodesTheTable) {
    struct Case {
        int sample;
        uint8_t code;
    } cases[] = {{0, 0xFF},        {1, 0xFF},        {-1, 0x7F},      {1000, 0xCE}, {-1000, 0x4E},
                 {4000, 0xAF},     {32635, 0x80},    {32767, 0x80},   {-32635, 0x02}, {-32768, 0x02},
                 {-32000, 0x02},   {132, 0xEF}};
    for (const Case& c : cases) EXPECT_EQ(MuLawEncode(c.sample), c.code) << c.sample;
}

class SoundStreamTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory, which TearDown deletes whole.
    void SetUp() override { dir = ::testing::TempDir() + "/sound_stream_" + std::to_string(getpid()); std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The streams are locals of the test bodies and refer to this container, which as a fixture
    // member outlives them.
    TPFile store{""};
    std::string dir;
};

TEST_F(SoundStreamTest, RawPcmRoundTripsAcrossChunkBoundaries) {
    std::mt19937 rng(7);
    for (int channels : {1, 2})
        for (int bits : {8, 16}) {
            // 70,001 bytes: more than one 64 KB chunk, an odd length, large differences.
            std::vector<uint8_t> pcm(70001);
            // Every third byte is random, which forces escapes, while the others stay between 128
            // and 134 and mostly fit a nibble. The fixed seed repeats the same data on each run.
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i % 3 == 0 ? rng() : 128 + int(i % 7));
            // 16-bit samples need an even byte count. The 8-bit runs keep the odd one, so the
            // stereo stream ends on a left sample without its right.
            if (bits == 16) pcm.pop_back();
            const TWaveFormat f = TWaveFormat::Pcm(22050, channels, bits);
            TVFile raw(store, "*raw"), stored(store, "*stored"), back(store, "*back");
            SetStreamBytes(raw, pcm);
            SetStreamBytes(stored, std::vector<uint8_t>(100, 0x55)); // emptied first
            TWaveM::EncodeSound(f, &raw, &stored);
            const std::vector<uint8_t> s = StreamBytes(stored);
            ASSERT_GE(s.size(), 26u);
            SoundStreamHeader head;
            head.Read(stored);
            EXPECT_EQ(head.PcmLength, pcm.size());
            EXPECT_EQ(head.ExtraBytes, 0);
            EXPECT_EQ(head.Format.Channels, channels);
            const std::vector<uint8_t> body(s.begin() + 26, s.end());
            // The expected code comes from one call over the whole buffer, so the coder's
            // predictions and any half-filled byte must carry over from chunk to chunk. 16-bit
            // sound is stored as it is.
            if (bits == 8) EXPECT_EQ(body, Encode(pcm, channels == 2)) << "chunks change the code";
            else EXPECT_EQ(body, pcm);
            TWaveFormat got;
            TWaveM::DecodeSound(&got, &stored, &back);
            EXPECT_EQ(StreamBytes(back), pcm) << channels << " channels, " << bits << " bits";
            EXPECT_EQ(got.BitsPerSample, bits);
        }
}

TEST_F(SoundStreamTest, AuFileWithoutSoundIsOneSecondOfSilence) {
    const std::string path = dir + "/00.au";
    TWaveM::WriteAuFile(nullptr, path, nullptr);
    const std::vector<uint8_t> b = FileBytes(path);
    // The numbers are big-endian: data offset 28, length 8000, encoding 1 (8-bit mu-law), rate
    // 8000 and one channel, then four bytes of annotation. Sample 0 encodes as 0xFF, hence the
    // 8000 bytes of it.
    const std::vector<uint8_t> head = {'.', 's', 'n', 'd', 0, 0, 0, 28, 0, 0, 0x1F, 0x40, 0, 0, 0, 1,
                                       0,   0,   0x1F, 0x40, 0, 0, 0, 1, 'S', 'N', 'D', 0};
    ASSERT_EQ(b.size(), 28u + 8000u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 28), head);
    EXPECT_EQ(std::count(b.begin() + 28, b.end(), 0xFF), 8000);
}

TEST_F(SoundStreamTest, AuFileAveragesFramesAtEightKilohertz) {
    // 22,050 Hz, step 16,000: a sample at frame 0, the next averages frames 1 and 2.
    TVFile raw(store, "*raw"), stored(store, "s!0");
    SetStreamBytes(raw, PcmBytes({1000, 3000, 5000, -1000, -3000, 0}, 16));
    TWaveM::EncodeSound(TWaveFormat::Pcm(22050, 1, 16), &raw, &stored);
    const std::string path = dir + "/s.au";
    TWaveM::WriteAuFile(&stored, path, nullptr);
    const std::vector<uint8_t> b = FileBytes(path);
    ASSERT_EQ(b.size(), 30u);
    // Six frames at 22,050 Hz last about 2.18 samples at 8,000 Hz, so the head declares two. They
    // are 1000 (0xCE) and the mean of 3000 and 5000, 4000 (0xAF); the last three frames yield
    // none.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12), (std::vector<uint8_t>{0, 0, 0, 2}));
    EXPECT_EQ(b[28], 0xCE);
    EXPECT_EQ(b[29], 0xAF);
}

TEST_F(SoundStreamTest, AuFileOfAPartUsesItsPagesOrItsOwnValues) {
    // 8-bit stereo at 8,000 Hz: every frame gives one sample, the mean of both channels.
    TObj* root = new TObj(nullptr, "root", okSound);
    TObj* part = new TObj(root, "snd", okSound);
    TVFile raw(store, "*raw"), stored(store, "snd!0");
    SetStreamBytes(raw, PcmBytes({128 + 16, 128 + 24, 128 + 40, 128 + 40}, 8));
    TWaveM::EncodeSound(TWaveFormat::Pcm(8000, 2, 8), &raw, &stored);
    struct Case {
        const char* what;
        bool entries;
        uint8_t code0, code1;
    } cases[] = {
        {"page entry at half volume", true, MuLawEncode(20 * 256 * 127 / 255), MuLawEncode(40 * 256 * 127 / 255)},
        {"no page entry: the part's own volume", false, MuLawEncode(20 * 256 * 51 / 255), MuLawEncode(40 * 256 * 51 / 255)},
    };
    // The order of the cases matters: the first sets an entry on page 0, the second empties the
    // entries of all the root's pages. The part's own 51 is set in both, so the first also shows
    // that the entry's 127 wins. At 51 the mean 20 becomes 20 x 256 x 51 / 255 = 1024 before
    // encoding.
    for (const Case& c : cases) {
        part->DrawRate = 51;
        if (c.entries) TObj::FindPageEntry(part, 0)->DrawRate = 127;
        else for (TPage& p : root->Pages) if (p.Entries) p.Entries->clear();
        const std::string path = dir + "/p.au";
        TWaveM::WriteAuFile(&stored, path, part);
        const std::vector<uint8_t> b = FileBytes(path);
        ASSERT_EQ(b.size(), 30u) << c.what;
        EXPECT_EQ(b[28], c.code0) << c.what;
        EXPECT_EQ(b[29], c.code1) << c.what;
    }
    delete root;
}

TEST_F(SoundStreamTest, AuFileHoldsAsManySamplesAsItsHeadDeclares) {
    // A fast speed at a low rate makes fewer samples than the head's count: the rest is silence.
    TObj* part = new TObj(nullptr, "fast", okSound);
    part->Angle = 3.0;  // speed about 1.95
    TVFile raw(store, "*raw"), stored(store, "fast!0");
    SetStreamBytes(raw, PcmBytes(std::vector<int>(4000, 128 + 50), 8));
    TWaveM::EncodeSound(TWaveFormat::Pcm(4000, 1, 8), &raw, &stored);
    const std::string path = dir + "/fast.au";
    TWaveM::WriteAuFile(&stored, path, part);
    const std::vector<uint8_t> b = FileBytes(path);
    ASSERT_GE(b.size(), 28u);
    const uint32_t n = uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
    // The 4,000 frames last one second, 8,000 samples at normal speed. At 1 + 3/pi, about 1.955,
    // some 4,092 remain.
    EXPECT_GT(n, 4000u);
    EXPECT_EQ(b.size(), 28u + n);
    EXPECT_EQ(b.back(), 0xFF);
    delete part;
}

TEST_F(SoundStreamTest, HeadRepairComputesTheLengthFromTheData) {
    struct Case {
        const char* what;
        TWaveFormat format;
        std::vector<uint8_t> data;
        int32_t extra;
        uint32_t length;
        bool strict;
        uint32_t wantLength;
    } cases[] = {
        {"strict, plausible head: kept", TWaveFormat::Pcm(22050, 1, 16), std::vector<uint8_t>(10), 0, 1000, true, 1000},
        {"strict, length beyond 32 x size", TWaveFormat::Pcm(22050, 1, 16), std::vector<uint8_t>(10), 0, 100000, true, 10},
        {"older format: 16-bit from the size", TWaveFormat::Pcm(22050, 2, 16), std::vector<uint8_t>(12), 0, 4, false, 12},
        {"extra bytes are dropped", TWaveFormat::Pcm(22050, 1, 16), std::vector<uint8_t>(8), 4, 4, true, 8},
        {"8-bit mono decodes its frames", TWaveFormat::Pcm(11025, 1, 8), {0x08, 0x48}, 0, 99, false, 2},
        {"8-bit stereo", TWaveFormat::Pcm(11025, 2, 8), {0x00, 0x28, 0xF8}, 0, 0, false, 4},
    };
    // A length of 1000 is kept although 32 x 10 data bytes is only 320, so the limit has to count
    // the 26-byte head too: 32 x 36 = 1152. With extra bytes declared, even a small length is
    // replaced, and all 8 data bytes count as sound. For 8-bit sound the size does not tell the
    // length, as a sample takes one or three nibbles: 08 48 holds two samples, 00 28 F8 four.
    for (const Case& c : cases) {
        TVFile s(store, "rep!0");
        s.Clear();
        SoundStreamHeader head;
        head.Format = c.format;
        head.ExtraBytes = c.extra;
        head.PcmLength = c.length;
        // The head fills bytes 0 to 25 and leaves the position behind it, where the data must
        // follow.
        head.Write(s);
        s.Write(c.data.data(), int32_t(c.data.size()));
        const std::vector<uint8_t> before = StreamBytes(s);
        RepairSoundHeader(s, c.strict);
        SoundStreamHeader got;
        got.Read(s);
        EXPECT_EQ(got.PcmLength, c.wantLength) << c.what;
        EXPECT_EQ(got.ExtraBytes, 0) << c.what;
        const std::vector<uint8_t> after = StreamBytes(s);
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 26, after.end()), c.data) << c.what;
        // The format in the first 18 bytes must survive the repair; only the extra count and the
        // length in the other eight may change.
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 18),
                  std::vector<uint8_t>(before.begin(), before.begin() + 18)) << c.what;
    }
}
