// WAV import: every format the stored sound stream holds, and files whose heads lie.
#include "MediaTestUtil.h"

#include "media/WaveM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Gives each test a fresh store and a scratch folder. A test writes WAV bytes with Write, imports
// that path into a stream of the store and checks both the result and the stream.
class WavImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder, which TearDown deletes whole.
        dir = ::testing::TempDir() + "/wav_import_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file is closed before the caller gets the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TPFile store{""};
    std::string dir;
};

// Overwrites four bytes in little-endian order, as WAV size fields need: 401 becomes 91 01 00 00
// in hex. The string must already reach at + 4, since nothing here extends it.
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = char(uint8_t(v >> (8 * k)));
}

} // namespace

TEST_F(WavImportTest, ImportsEveryFormat) {
    for (uint32_t rate : {11025u, 22050u, 44100u})
        for (int channels : {1, 2})
            for (int bits : {8, 16}) {
                const std::string what = std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " + std::to_string(bits) + " bit";
                // Half a second of a ramp with jumps, so that 8-bit data needs escapes.
                std::vector<int> samples;
                // Channels are interleaved. In 8-bit data every fifth sample jumps: i = 4 gives
                // 148, i = 5 gives (185 + 90) % 256 = 19, i = 6 gives 222. In 16-bit data the ramp
                // wraps through negative values: i = 33 gives 32901, stored as -32635.
                for (uint32_t i = 0; i < rate / 2 * uint32_t(channels); ++i)
                    samples.push_back(bits == 8 ? int((i * 37 + (i % 5 == 0 ? 90 : 0)) % 256) : int(int16_t(i * 997)));
                const std::vector<uint8_t> pcm = PcmBytes(samples, bits);
                const TWaveFormat f = TWaveFormat::Pcm(rate, channels, bits);
                const std::string path = Write("f.wav", WavFile(f, pcm, "LIST\4\0\0\0abcd"));
                TVFile stored(store, "snd!0"), raw(store, "*raw");
                // Each round opens the same stream name in the same store, so what the previous
                // round left must go first.
                stored.Clear();
                // The length in milliseconds is rounded down: 5512 bytes at 11025 Hz, mono, 8 bit
                // give 499, not 500.
                EXPECT_EQ(TWaveM::ImportWav(path, &stored), int(pcm.size() * 1000 / (rate * uint32_t(bits / 8 * channels)))) << what;
                SoundStreamHeader head;
                head.Read(stored);
                EXPECT_EQ(head.Format.SamplesPerSec, rate) << what;
                EXPECT_EQ(head.Format.Channels, channels) << what;
                EXPECT_EQ(head.Format.BitsPerSample, bits) << what;
                EXPECT_EQ(head.PcmLength, pcm.size()) << what;
                EXPECT_EQ(head.ExtraBytes, 0) << what;
                // 16-bit samples are stored as they are behind the 26-byte header, so the size is
                // exact. For 8-bit data only the decoded bytes are compared.
                if (bits == 16) EXPECT_EQ(stored.Size(), int32_t(26 + pcm.size())) << what << ": only the data chunk";
                TWaveFormat back;
                TWaveM::DecodeSound(&back, &stored, &raw);
                EXPECT_EQ(StreamBytes(raw), pcm) << what;
            }
}

TEST_F(WavImportTest, NoFileNameLeavesAnEmptySound) {
    // Both names mean that no file was chosen. The result is -1, yet a header for silence is
    // written, unlike a refused file, which leaves the stream at 0 bytes.
    for (const char* name : {"", "0"}) {
        TVFile stored(store, "e!0");
        stored.Clear();
        EXPECT_EQ(TWaveM::ImportWav(name, &stored), -1);
        ASSERT_EQ(stored.Size(), 26);
        SoundStreamHeader head;
        head.Read(stored);
        EXPECT_EQ(head.Format.SamplesPerSec, 22050u);
        EXPECT_EQ(head.Format.AvgBytesPerSec, 44100u);
        EXPECT_EQ(head.Format.BitsPerSample, 16);
        EXPECT_EQ(head.Format.Channels, 1);
        EXPECT_EQ(head.PcmLength, 0u);
    }
}

TEST_F(WavImportTest, LyingHeadsAreRefusedWithoutWriting) {
    const std::string good = WavFile(TWaveFormat::Pcm(22050, 1, 16), std::vector<uint8_t>(400, 7));
    // Offsets in the good file: fmt chunk size 16, format 20, channels 22, rate 24, bits 34,
    // data chunk size 40.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        // Channels and bits are 2-byte fields; a 4-byte write at 22 would also destroy the rate at
        // 24 and blur which check refused the file.
        int width;
        TWavImport want;
    } cases[] = {
        {"data size beyond the file", 40, 0x7FFFFFF0u, 4, TWavImport::Damaged},
        {"data size one beyond the file", 40, 401, 4, TWavImport::Damaged},
        {"format chunk beyond the file", 16, 0xFFFFFFF0u, 4, TWavImport::Damaged},
        {"zero channels", 22, 0, 2, TWavImport::Damaged},
        {"five channels", 22, 5, 2, TWavImport::Damaged},
        {"rate 0", 24, 0, 4, TWavImport::Damaged},
        {"absurd rate", 24, 4000000000u, 4, TWavImport::Damaged},
        {"zero bits", 34, 0, 2, TWavImport::Damaged},
        {"not PCM", 20, 3, 2, TWavImport::Damaged},
        {"empty data", 40, 0, 4, TWavImport::Damaged},
        {"no WAVE form", 8, 0x45564157u ^ 0x20u, 4, TWavImport::NoWaveFile},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // The last case flips one bit of the form name, so "WAVE" becomes "wAVE" and the file
        // counts as no WAV file rather than a damaged one.
        if (c.width == 4) Put32(bytes, c.at, c.value);
        else bytes[c.at] = char(c.value), bytes[c.at + 1] = char(c.value >> 8);
        const std::string path = Write("bad.wav", bytes);
        TVFile stored(store, "bad!0");
        stored.Clear();
        // Starts at 0 so that the -1 expected below can only come from the import.
        int ms = 0;
        EXPECT_EQ(ImportWavFile(path, &stored, &ms), c.want) << c.what;
        EXPECT_EQ(ms, -1) << c.what;
        EXPECT_EQ(TWaveM::ImportWav(path, &stored), -1) << c.what;
        EXPECT_EQ(stored.Size(), 0) << c.what << ": nothing written";
    }
    // A file cut inside its data chunk, and one without a data chunk.
    for (const std::string& bytes : {good.substr(0, 200), good.substr(0, 36)}) {
        // The 200-byte piece keeps 156 of the 400 sample bytes its head promises; the 36-byte
        // piece ends just before the data chunk's own head.
        TVFile stored(store, "cut!0");
        stored.Clear();
        EXPECT_EQ(ImportWavFile(Write("cut.wav", bytes), &stored, nullptr), TWavImport::Damaged);
        EXPECT_EQ(stored.Size(), 0);
    }
    TVFile stored(store, "none!0");
    EXPECT_EQ(ImportWavFile(dir + "/missing.wav", &stored, nullptr), TWavImport::NoWaveFile);
}

TEST_F(WavImportTest, SamplesBeyondWhatAStreamHoldsAreRefusedNotCut) {
    // 16-bit data of 2 GB and a little more (a sparse file: the samples read as silence) would
    // be cut at the stream's 2 GB; the import says so instead of reporting a whole sound.
    const uint32_t dataSize = 0x80000000u + 1000u;
    const std::string head = WavFile(TWaveFormat::Pcm(44100, 2, 16), std::vector<uint8_t>(4, 0));
    std::string bytes = head.substr(0, head.size() - 4);
    // The sizes at 4 and 40 are both true for the enlarged file, 36 + 2147484648 and 2147484648,
    // so the refusal is for size and not for a lying head.
    Put32(bytes, 4, uint32_t(bytes.size() - 8 + dataSize));
    Put32(bytes, 40, dataSize);
    const std::string path = Write("big.wav", bytes);
    std::filesystem::resize_file(path, bytes.size() + dataSize);
    TVFile stored(store, "big!0");
    stored.Clear();
    int ms = 0;
    EXPECT_EQ(ImportWavFile(path, &stored, &ms), TWavImport::TooLarge);
    EXPECT_EQ(ms, -1);
    EXPECT_EQ(TWaveM::ImportWav(path, &stored), -1);
    EXPECT_EQ(stored.Size(), 0) << "nothing written";
}
