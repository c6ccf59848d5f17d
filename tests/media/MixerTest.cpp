// The mixer on the null device: the ring refilled by what the device played, the offline pull
// sample-exact against a reference sum of voices, pause, the voice table and the preview.
#include "VoiceFixture.h"

#include "media/NullAudioDevice.h"
#include "media/WaveData.h"
#include "media/WaveM.h"
#include "model/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using MixerTest = TMixerFixture;

TEST_F(MixerTest, MixNextBlockIsTheSaturatedSumOfTheVoices) {
    SimState().OfflineStepping = 1;
    App().VolumePercent = 80;
    WaveM().Start();
    EXPECT_FALSE(WaveM().HasOutput()) << "no device while stepping offline";
    struct Spec {
        TSound sound;
        int pitch, volL, volR;
        bool loop;
    } specs[] = {
        {Sine(44100, 2, 16, 30000, 30000), 4096, 4096, 3000, true},   // loud: the sum saturates
        {Sine(22050, 1, 8, 5000, 25000), 5000, 2048, 4096, false},     // ends inside the pull
        {Sine(11025, 1, 16, 100, 20000), 4096, 4096, 4096, false},     // ends during the pre-mix
        {Sine(44100, 2, 8, 3000, 28000), 3000, 4000, 1000, true},      // 8-bit stereo looping
        {Sine(22050, 2, 16, 7000, 31000), 9000, -4096, 4096, true},    // negative volume
    };
    const size_t blocks = 700, frames = blocks * 512;
    std::vector<int> want(frames * 2, 0);
    int n = 0;
    for (const Spec& s : specs) {
        TWaveData* v = Voice(s.sound, "v" + std::to_string(n++));
        v->SetPitch(s.pitch);
        v->SetVolume(s.volL, s.volR);
        v->Loop = s.loop;
        v->Start();
        // A voice starts 8 blocks after the ring index; the first pull returns block 1.
        const auto ref = ReferenceVoice(s.sound, s.pitch, 80 * s.volL / 100, 80 * s.volR / 100, s.loop, frames - 7 * 512);
        for (size_t i = 0; i < ref.size(); ++i) {
            want[(i + 7 * 512) * 2] = SaturateSample(want[(i + 7 * 512) * 2] + ref[i].first);
            want[(i + 7 * 512) * 2 + 1] = SaturateSample(want[(i + 7 * 512) * 2 + 1] + ref[i].second);
        }
    }
    EXPECT_EQ(WaveM().VoiceCount(), 5);
    std::vector<int> got;
    for (size_t b = 0; b < blocks; ++b) {
        const auto* block = reinterpret_cast<const int16_t*>(WaveM().MixNextBlock());
        got.insert(got.end(), block, block + 1024);
    }
    size_t firstDiff = 0;
    while (firstDiff < got.size() && got[firstDiff] == want[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, got.size()) << "first difference at frame " << firstDiff / 2;
    EXPECT_TRUE(std::count(got.begin(), got.end(), 32767) > 0 && std::count(got.begin(), got.end(), -32768) > 0)
        << "the loud voices saturate";
    // The voices that ended leave the table once their queued audio has been counted out.
    EXPECT_FALSE(voices[2]->Registered());
    EXPECT_TRUE(voices[0]->Registered());
}

TEST_F(MixerTest, MixNextBlockHandsOutEveryRingBlockOnce) {
    SimState().OfflineStepping = 1;
    TWaveM& m = WaveM();
    m.Start();
    std::vector<const uint8_t*> seen;
    for (int k = 0; k < 256; ++k) seen.push_back(m.MixNextBlock());
    EXPECT_EQ(seen.front(), m.RingBytesData() + TWaveM::BlockBytes);
    std::vector<const uint8_t*> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(seen.back(), m.RingBytesData());
    // Without a run the voices do not mix into pulled blocks.
    EXPECT_TRUE(m.ClearStarted());
    EXPECT_FALSE(m.ClearStarted());
}

TEST_F(MixerTest, RefillFollowsWhatTheDevicePlayed) {
    TWaveData* v = Voice(Sine(44100, 1, 16, 200000, 10000), "long");
    v->Start();
    TNullAudioDevice* d = Device();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsOpen);
    EXPECT_EQ(d->Format.SamplesPerSec, 44100u);
    TWaveM& m = WaveM();
    auto blockIsZero = [&](int b) {
        const int16_t* p = m.Block(b);
        return std::all_of(p, p + 1024, [](int16_t x) { return x == 0; });
    };
    EXPECT_TRUE(blockIsZero(7));
    EXPECT_FALSE(blockIsZero(8));
    EXPECT_FALSE(blockIsZero(247));
    EXPECT_TRUE(blockIsZero(248));
    // Three blocks and a little played: exactly those three are zeroed and every voice mixes
    // three more blocks ahead.
    d->Advance(3 * TWaveM::BlockBytes + 100);
    m.WaveTimerTimer();
    EXPECT_EQ(m.RingIndex(), 3);
    for (int b : {0, 1, 2}) EXPECT_TRUE(blockIsZero(b)) << b;
    for (int b : {248, 249, 250}) EXPECT_FALSE(blockIsZero(b)) << b;
    EXPECT_TRUE(blockIsZero(251));
    // Nothing played since: the refill changes nothing.
    const std::vector<uint8_t> ring(m.RingBytesData(), m.RingBytesData() + TWaveM::RingBytes);
    m.WaveTimerTimer();
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), m.RingBytesData()));
    // Paused: the device holds, the refill does nothing; resumed, it goes on from the device.
    m.SetPaused(true);
    EXPECT_TRUE(d->Paused);
    d->Advance(5 * TWaveM::BlockBytes);
    m.WaveTimerTimer();
    EXPECT_EQ(m.RingIndex(), 3);
    m.SetPaused(false);
    d->Advance(6 * TWaveM::BlockBytes);
    m.WaveTimerTimer();
    EXPECT_EQ(m.RingIndex(), 9);
    // What the device played from block 8 on is the voice's sound.
    ASSERT_GE(d->Played.size(), size_t(9 * TWaveM::BlockBytes));
    const auto* played = reinterpret_cast<const int16_t*>(d->Played.data());
    EXPECT_TRUE(std::all_of(played, played + 8 * 1024, [](int16_t x) { return x == 0; }));
    EXPECT_TRUE(std::any_of(played + 8 * 1024, played + 9 * 1024, [](int16_t x) { return x != 0; }));
}

TEST_F(MixerTest, WithoutADeviceVoicesStillRegisterAndRefillsWait) {
    failOpen = true;
    TWaveData* v = Voice(Sine(22050, 1, 16, 1000, 5000), "s");
    v->Start();
    EXPECT_FALSE(WaveM().HasOutput());
    EXPECT_TRUE(v->Registered());
    WaveM().WaveTimerTimer();
    EXPECT_EQ(WaveM().RingIndex(), 0);
    v->Stop(false, false);
    EXPECT_FALSE(v->Registered());
}

TEST_F(MixerTest, VoiceTableRefusesTheThousandTwentyFourthAndReusesSlots) {
    TWaveM& m = WaveM();
    std::vector<std::unique_ptr<TWaveData>> many;
    for (int k = 0; k < TWaveM::VoiceSlots; ++k) many.push_back(std::make_unique<TWaveData>(nullptr, m));
    for (int k = 0; k < TWaveM::MaxVoices; ++k) ASSERT_TRUE(m.AddVoice(many[size_t(k)].get()));
    EXPECT_FALSE(m.AddVoice(many.back().get()));
    EXPECT_EQ(m.VoiceCount(), 1023);
    ASSERT_TRUE(m.RemoveVoice(many[500].get()));
    EXPECT_EQ(m.VoiceCount(), 1023);
    EXPECT_TRUE(m.AddVoice(many.back().get()));
    EXPECT_EQ(m.VoiceCount(), 1023);
    // Trailing empty slots are trimmed.
    m.RemoveVoice(many[1022].get());
    m.RemoveVoice(many[1021].get());
    EXPECT_EQ(m.VoiceCount(), 1021);
}

TEST_F(MixerTest, MainWindowVolumeScalesTheVoices) {
    SimState().OfflineStepping = 1;
    WaveM().Start();
    for (int percent : {100, 50, 0}) {
        App().VolumePercent = percent;
        TWaveData* v = Voice(Sine(44100, 1, 16, 100000, 16000), "vol" + std::to_string(percent));
        v->Loop = true;
        v->Start();
        int peak = 0;
        for (int b = 0; b < 40; ++b) {
            const auto* p = reinterpret_cast<const int16_t*>(WaveM().MixNextBlock());
            for (int i = 0; i < 1024; ++i) peak = std::max(peak, std::abs(int(p[i])));
        }
        v->Stop(false, false);
        for (int b = 0; b < 256; ++b) WaveM().MixNextBlock();   // flush its queued audio
        EXPECT_NEAR(peak, 16000 * percent / 100, 2 + 160 * percent / 100) << percent;
        EXPECT_EQ(WaveM().LastMasterVolume, percent);
    }
}

TEST_F(MixerTest, PreviewPlaysItsRangeOnDeviceOfItsOwn) {
    TVFile raw(store, "*SoundEdit");
    std::vector<uint8_t> pcm(1000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i);
    SetStreamBytes(raw, pcm);
    TWaveM& m = WaveM();
    m.PlayPreview(TWaveFormat::Pcm(11025, 1, 8), &raw, 100, 300, false);
    TNullAudioDevice* first = Device();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Format.SamplesPerSec, 11025u);
    EXPECT_FALSE(m.HasOutput()) << "the preview is independent of the mixer's output";
    first->Advance(1000);
    EXPECT_EQ(first->Played, std::vector<uint8_t>(pcm.begin() + 100, pcm.begin() + 400));
    EXPECT_FALSE(m.PreviewPlaying());
    // A second preview stops the first; a looping one plays its range again and again.
    m.PlayPreview(TWaveFormat::Pcm(11025, 1, 8), &raw, 0, 10, true);
    EXPECT_FALSE(alive[0]) << "the first preview's device is closed";
    TNullAudioDevice* second = Device();
    second->Advance(25);
    ASSERT_EQ(second->Played.size(), 25u);
    EXPECT_EQ(second->Played[20], 0);
    EXPECT_EQ(second->Played[24], 4);
    EXPECT_TRUE(m.PreviewPlaying());
    m.StopPreview();
    EXPECT_FALSE(alive[1]);
    EXPECT_FALSE(m.PreviewPlaying());
}
