// The sound editor's edits on generated sounds: format indices, cuts, volume, fades, smoothing
// and format conversions, each against the samples it must give.
#include "media/SoundEdit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TPcm Pcm16(const std::vector<int>& values) {
    TPcm p;
    for (int v : values) {
        p.push_back(uint8_t(v & 0xFF));
        p.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return p;
}

std::vector<int> Values16(const TPcm& p) {
    std::vector<int> v;
    for (size_t i = 0; i + 1 < p.size(); i += 2) v.push_back(int16_t(uint16_t(p[i] | p[i + 1] << 8)));
    return v;
}

std::vector<int> Ramp(int n, int from = 0, int step = 1) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(from + i * step);
    return v;
}

TEST(SoundEdit, FormatIndicesOfTheTwelveFormats) {
    struct Case {
        uint32_t rate;
        int channels, bits, index;
    };
    for (const Case& c : {Case{22050, 1, 8, 1}, Case{44100, 2, 16, 11}, Case{11025, 1, 8, 0}, Case{32000, 1, 16, 4},
                          Case{33074, 1, 8, 1}, Case{33075, 1, 8, 2}, Case{16536, 2, 8, 6}, Case{16537, 2, 8, 7},
                          Case{8000, 2, 16, 9}}) {
        EXPECT_EQ(SoundFormatIndex(TWaveFormat::Pcm(c.rate, c.channels, c.bits)), c.index) << c.rate;
    }
    for (int index = 0; index < 12; ++index) {
        const TWaveFormat f = SoundFormatOfIndex(index);
        EXPECT_EQ(SoundFormatIndex(f), index);
        EXPECT_EQ(f.BlockAlign, f.Channels * f.BitsPerSample / 8) << index;
        EXPECT_EQ(f.AvgBytesPerSec, f.BlockAlign * f.SamplesPerSec) << index;
    }
}

TEST(SoundEdit, CutsByFrames) {
    const TWaveFormat mono16 = TWaveFormat::Pcm(22050, 1, 16);
    const TPcm ramp = Pcm16(Ramp(1000));
    struct Case {
        TSoundCut how;
        size_t frames;
        std::vector<std::pair<int, int>> at; // (frame, value)
    };
    const Case cases[] = {
        {TSoundCut::KeepInside, 100, {{0, 100}, {99, 199}}},
        {TSoundCut::DropInside, 900, {{99, 99}, {100, 200}, {899, 999}}},
        {TSoundCut::Duplicate, 1100, {{199, 199}, {200, 100}, {299, 199}, {300, 200}, {1099, 999}}},
        {TSoundCut::InsertSilence, 1100, {{99, 99}, {100, 0}, {199, 0}, {200, 100}, {1099, 999}}},
    };
    for (const Case& c : cases) {
        const std::vector<int> got = Values16(CutSound(ramp, mono16, 100, 200, c.how));
        ASSERT_EQ(got.size(), c.frames) << int(c.how);
        for (auto [frame, value] : c.at) EXPECT_EQ(got[size_t(frame)], value) << int(c.how) << " frame " << frame;
    }
    // 8-bit stereo: frames of two bytes; silence is 128.
    const TWaveFormat stereo8 = TWaveFormat::Pcm(11025, 2, 8);
    const TPcm bytes = {10, 11, 20, 21, 30, 31};
    EXPECT_EQ(CutSound(bytes, stereo8, 1, 2, TSoundCut::InsertSilence), (TPcm{10, 11, 128, 128, 20, 21, 30, 31}));
    EXPECT_EQ(CutSound(bytes, stereo8, 1, 2, TSoundCut::Duplicate), (TPcm{10, 11, 20, 21, 20, 21, 30, 31}));
    // A selection beyond the sound is limited to it.
    EXPECT_EQ(CutSound(bytes, stereo8, 2, 99, TSoundCut::DropInside), (TPcm{10, 11, 20, 21}));
    EXPECT_EQ(InsertPcm(bytes, stereo8, 1, {1, 2, 3}), (TPcm{10, 11, 1, 2, 20, 21, 30, 31}));
}

TEST(SoundEdit, VolumeAndSilence) {
    // More than 1,024 values: the mean is taken out; 1,024 or fewer: it stays.
    struct Case {
        int count, value, up, down;
    };
    for (const Case& c : {Case{1024, 800, 900, 700}, Case{1025, 800, 0, 700}, Case{10, -9, -10, -8},
                          Case{10, 32000, 32767, 28000}}) {
        TPcm up = Pcm16(std::vector<int>(size_t(c.count), c.value)), down = up;
        VolumeUp(up, 0, c.count);
        VolumeDown(down, 0, c.count);
        EXPECT_EQ(Values16(up).back(), c.up) << c.count << " x " << c.value;
        EXPECT_EQ(Values16(down).back(), c.down) << c.count << " x " << c.value;
    }
    // Only the selection changes.
    TPcm part = Pcm16({800, 800, 800, 800});
    VolumeUp(part, 1, 3);
    EXPECT_EQ(Values16(part), (std::vector<int>{800, 900, 900, 800}));
    TPcm eight = {1, 2, 3, 4};
    Silence(eight, TWaveFormat::Pcm(11025, 1, 8), 1, 3);
    EXPECT_EQ(eight, (TPcm{1, 128, 128, 4}));
    TWaveFormat f = TWaveFormat::Pcm(22050, 2, 8);
    EXPECT_EQ(Values16(To16Bit({0, 128, 255, 129}, f)), (std::vector<int>{-32768, 0, 32512, 256}));
    EXPECT_EQ(f.BitsPerSample, 16);
    EXPECT_EQ(SoundFormatIndex(f), 10) << "the 16-bit variant, three higher";
}

TEST(SoundEdit, FadesAndSmoothing) {
    const int n = 100;
    TPcm in = Pcm16(std::vector<int>(n, 10000)), out = in;
    FadeIn(in, 0, n);
    FadeOut(out, 0, n);
    const std::vector<int> a = Values16(in), b = Values16(out);
    EXPECT_EQ(a.front(), 0);
    EXPECT_EQ(a.back(), int(10000LL * (99 * 65536 / 100) / 65536)) << "(n - 1) / n of the value, in 1/65,536";
    EXPECT_EQ(a[50], int(10000LL * (50 * 65536 / 100) / 65536));
    EXPECT_EQ(b.front(), int(10000LL * (99 * 65536 / 100) / 65536));
    EXPECT_EQ(b.back(), 0);
    for (size_t k = 1; k < a.size(); ++k) EXPECT_GE(a[k], a[k - 1]);

    // Smoothing a step in stereo: each channel follows its own values from the one before the
    // selection; a constant stays constant.
    const TWaveFormat stereo16 = TWaveFormat::Pcm(44100, 2, 16);
    TPcm step = Pcm16({400, -400, 0, 0, 0, 0, 0, 0});
    Smooth(step, stereo16, 2, 8);
    EXPECT_EQ(Values16(step), (std::vector<int>{400, -400, 300, -300, 225, -225, 169, -169}));
    TPcm flat = Pcm16(std::vector<int>(8, 1000)), fromZero = flat;
    Smooth(flat, TWaveFormat::Pcm(22050, 1, 16), 1, 8);
    EXPECT_EQ(Values16(flat), std::vector<int>(8, 1000));
    Smooth(fromZero, TWaveFormat::Pcm(22050, 1, 16), 0, 8);
    EXPECT_EQ(Values16(fromZero), (std::vector<int>{250, 438, 579, 684, 763, 822, 867, 900})) << "from 0 at the start";
}

TEST(SoundEdit, FormatConversions) {
    // 11,025 to 44,100 Hz: four outputs per input, interpolated linearly; the last input repeats.
    const TPcm up = ConvertSoundFormat(TWaveFormat::Pcm(11025, 1, 16), TWaveFormat::Pcm(44100, 1, 16), Pcm16({0, 400, 800}));
    EXPECT_EQ(Values16(up), (std::vector<int>{0, 100, 200, 300, 400, 500, 600, 700, 800, 800, 800, 800}));
    // 44,100 to 11,025 Hz: each output the mean of four inputs.
    const TPcm down =
        ConvertSoundFormat(TWaveFormat::Pcm(44100, 1, 16), TWaveFormat::Pcm(11025, 1, 16), Pcm16(Ramp(8, 0, 100)));
    EXPECT_EQ(Values16(down), (std::vector<int>{150, 550}));
    // Stereo to mono averages; mono to stereo doubles; 16 to 8 bits and back keeps the high byte.
    EXPECT_EQ(Values16(ConvertSoundFormat(TWaveFormat::Pcm(22050, 2, 16), TWaveFormat::Pcm(22050, 1, 16),
                                          Pcm16({100, 301, -100, -301}))),
              (std::vector<int>{200, -200}));
    EXPECT_EQ(Values16(ConvertSoundFormat(TWaveFormat::Pcm(22050, 1, 16), TWaveFormat::Pcm(22050, 2, 16), Pcm16({7}))),
              (std::vector<int>{7, 7}));
    // Round trips through every format keep a tone within the format's precision.
    std::vector<int> tone;
    for (int i = 0; i < 4410; ++i) tone.push_back(int(std::lround(12000 * std::sin(2 * M_PI * 441 * i / 44100.0))));
    const TWaveFormat source = TWaveFormat::Pcm(44100, 1, 16);
    for (int index = 0; index < 12; ++index) {
        const TWaveFormat via = SoundFormatOfIndex(index);
        const std::vector<int> back =
            Values16(ConvertSoundFormat(via, source, ConvertSoundFormat(source, via, Pcm16(tone))));
        ASSERT_GE(back.size(), tone.size() - 8) << index;
        // Lower rates smooth the tone a little; 8 bits keep 256 steps.
        const double allowed = (via.EightBit() ? 300.0 : 2.0) + (via.SamplesPerSec < 44100 ? 2000.0 : 0.0);
        double worst = 0;
        for (size_t i = 8; i + 8 < back.size(); ++i) worst = std::max(worst, std::abs(double(back[i] - tone[i])));
        EXPECT_LE(worst, allowed) << "through " << index;
    }
}

} // namespace
