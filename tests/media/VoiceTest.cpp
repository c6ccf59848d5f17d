// Voices through the offline pull, sample for sample against the reference: pitch, balance and
// loops, re-mixes of the queued blocks on a change of volume, pitch or the main window's volume,
// the take-out on a stop (fade or cut), and a voice that ends telling its owner. The mixing
// kernel is checked against its plain form.
#include "VoiceFixture.h"

#include "media/MixKernel.h"

#include <random>

namespace {

struct TOwnerLog : TVoiceOwner {
    void PlayerEnded() override {
        ++ended;
        player.reset();
    }
    int ended = 0;
    std::unique_ptr<TWaveData> player;
};

class VoiceTest : public TMixerFixture {
protected:
    // The first frame of ring block b (pull b) counted from a voice's first frame, which is the
    // first of block 8.
    static size_t VoiceFrame(size_t block) { return (block - 8) * 512; }
    void SetUp() override {
        TMixerFixture::SetUp();
        SimState().OfflineStepping = 1;
        WaveM().Start();
    }
    // A started voice with its pitch, volumes and loop.
    TWaveData* Play(const TSound& s, const std::string& name, int pitch, int volL, int volR, bool loop) {
        TWaveData* v = Voice(s, name);
        v->SetPitch(pitch);
        v->SetVolume(volL, volR);
        v->Loop = loop;
        v->Start();
        return v;
    }
};

} // namespace

TEST(MixKernel, EveryFormEqualsThePlainOne) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<TFramePair> pairs(3000);
    for (TFramePair& p : pairs) p = {int16_t(sample(rng)), int16_t(sample(rng)), int16_t(sample(rng)), int16_t(sample(rng))};
    pairs[5] = {-32768, -32768, 32767, 32767};
    struct Case {
        int n;
        int32_t pos, step, volL, volR;
    } cases[] = {
        {512, 4096, 4096, 4096, 4096}, {512, 0, 2048, 4096, 0},     {512, 4095, 8192, 0, 4096},
        {512, 17, 16383, -4096, 4096}, {512, 1000, 0, 32767, -32767}, {7, 3, 4000, 3072, 3072},
        {3, 5 * 4096, 1, 4096, -4096}, {509, 100, 4097, 2000, 1000},  {13, 4096, 3000, 4096, 4096},
    };
    for (TMixKernel kernel : {TMixKernel::Sse2, TMixKernel::Avx2}) {
        if (!MixKernelAvailable(kernel)) continue;
        for (const Case& c : cases) {
            std::vector<int16_t> fast(size_t(2 * c.n)), plain;
            for (int16_t& v : fast) v = int16_t(sample(rng));
            fast[0] = 32767, fast[1] = -32768;
            plain = fast;
            MixFramePairsWith(kernel, fast.data(), c.n, pairs.data(), c.pos, c.step, c.volL, c.volR);
            MixFramePairsWith(TMixKernel::Plain, plain.data(), c.n, pairs.data(), c.pos, c.step, c.volL, c.volR);
            EXPECT_EQ(fast, plain) << "kernel " << int(kernel) << " step " << c.step << " volumes " << c.volL << "/"
                                   << c.volR;
        }
    }
}

TEST(MixKernel, FramePairsHoldNeighbouringFrames) {
    std::vector<int16_t> x(64 + 2 * kFramePairSlack);
    for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(i * 3 - 50);
    for (int n : {0, 1, 5, 17}) {
        std::vector<TFramePair> pairs(size_t(n + 1 + kFramePairSlack));
        BuildFramePairs(x.data(), n, true, pairs.data());
        for (int j = 0; j <= n; ++j) {
            EXPECT_EQ(pairs[j].L0, x[2 * j]);
            EXPECT_EQ(pairs[j].L1, x[2 * j + 2]);
            EXPECT_EQ(pairs[j].R0, x[2 * j + 1]);
            EXPECT_EQ(pairs[j].R1, x[2 * j + 3]);
        }
        BuildFramePairs(x.data(), n, false, pairs.data());
        for (int j = 0; j <= n; ++j) {
            EXPECT_EQ(pairs[j].L0, x[j]);
            EXPECT_EQ(pairs[j].L1, x[j + 1]);
            EXPECT_EQ(pairs[j].R0, x[j]);
            EXPECT_EQ(pairs[j].R1, x[j + 1]);
        }
    }
}

TEST_F(VoiceTest, PitchBalanceAndLoopsAreSampleExact) {
    struct Case {
        const char* what;
        TSound sound;
        int pitch, volL, volR;
        bool loop;
    } cases[] = {
        {"44.1 kHz stereo at half speed", Sine(44100, 2, 16, 40000, 20000), 2048, 3072, 3072, false},
        {"44.1 kHz mono at normal speed", Sine(44100, 1, 16, 40000, 20000), 4096, 3072, 3072, false},
        {"22,050 Hz at double speed", Sine(22050, 1, 16, 30000, 20000), 8192, 3072, 3072, false},
        {"11,025 Hz 8-bit at half speed", Sine(11025, 1, 8, 9000, 25000), 2048, 4096, 4096, false},
        {"8-bit stereo at double speed", Sine(22050, 2, 8, 30000, 25000), 8192, 3072, 3072, false},
        {"balance far left", Sine(22050, 2, 16, 30000, 20000), 4096, 4096, 0, false},
        {"balance far right", Sine(44100, 1, 16, 30000, 20000), 4096, 0, 4096, false},
        {"a short loop restarts without a gap", Sine(22050, 1, 16, 700, 20000), 4096, 4096, 4096, true},
        {"8-bit stereo loop at double speed", Sine(44100, 2, 8, 5000, 20000), 8192, 2000, 4000, true},
        {"eight times the speed, frame by frame", Sine(44100, 2, 16, 300000, 20000), 8 * 4096, 3072, 3072, false},
        // Loops much shorter than a step go round at most once per output frame.
        {"a one-frame loop", Sine(44100, 1, 16, 1, 20000), 4096, 4096, 4096, true},
        {"a one-frame loop at the highest pitch", Sine(44100, 2, 16, 1, 20000), TWaveData::MaxStep, 4096, 4096, true},
        {"a one-frame 8-bit loop at the highest pitch", Sine(44100, 1, 8, 1, 20000), TWaveData::MaxStep, 4096, 4096, true},
        {"a three-frame 8-bit stereo loop at the highest pitch", Sine(44100, 2, 8, 3, 20000), TWaveData::MaxStep, 3000,
         4096, true},
    };
    for (const Case& c : cases) {
        DestroyWaveM();
        WaveM().Start();
        got.clear(), want.clear();
        Play(c.sound, "v", c.pitch, c.volL, c.volR, c.loop);
        Pull(400);
        Expect(ReferenceVoice(c.sound, c.pitch, c.volL, c.volR, c.loop, 400 * 512));
        EXPECT_EQ(FirstDifference(), got.size() / 2) << c.what;
        voices.clear();
    }
}

TEST_F(VoiceTest, VolumeAndPitchChangesRemixTheQueuedBlocks) {
    const TSound s = Sine(22050, 2, 16, 200000, 20000);
    TWaveData* v = Play(s, "v", 4096, 4096, 4096, true);
    Pull(20);
    // A change after pull 20 reaches the voice at pull 21: blocks from ring index + 8 on (block
    // 29, the 29th pull) are mixed again with it.
    v->SetVolume(1000, 3000);
    EXPECT_TRUE(v->RemixPending());
    Pull(5);
    // A second change within 48 blocks waits until the count has run out: the re-mix happens
    // at pull 21 + 48 = 69 and is heard from block 77 on.
    v->SetPitch(6000);
    Pull(175);
    const size_t first = 29, second = 21 + 48 + 8;
    Expect(ReferenceVoice(s, 4096, 4096, 4096, true, 200 * 512 - 7 * 512,
                          {{VoiceFrame(first), -1, 1000, 3000}, {VoiceFrame(second), StepOf(s, 6000)}}));
    EXPECT_EQ(FirstDifference(), got.size() / 2);
    // The same volume again changes nothing.
    v->SetVolume(1000, 3000);
    EXPECT_FALSE(v->RemixPending());
}

TEST_F(VoiceTest, RefreshPitchRemixesWithoutChangingTheSound) {
    const TSound s = Sine(11025, 1, 8, 100000, 20000);
    Play(s, "v", 5000, 4096, 2048, false);
    Pull(30);
    EXPECT_EQ(WaveM().RefreshPitch(), 1);
    EXPECT_TRUE(voices[0]->RemixPending());
    Pull(100);
    EXPECT_FALSE(voices[0]->RemixPending());
    Expect(ReferenceVoice(s, 5000, 4096, 2048, false, 130 * 512));
    EXPECT_EQ(FirstDifference(), got.size() / 2);
}

TEST_F(VoiceTest, MainWindowVolumeChangeRemixesEveryVoice) {
    const TSound a = Sine(44100, 1, 16, 200000, 12000), b = Sine(22050, 2, 16, 100000, 9000);
    Play(a, "a", 4096, 4096, 4096, true);
    Play(b, "b", 3000, 2000, 4096, true);
    Pull(10);
    App().VolumePercent = 40;
    Pull(190);
    // Both voices see the change at pull 11 and re-mix at pull 12, from ring index + 8 on.
    const size_t at = VoiceFrame(12 + 8);
    Expect(ReferenceVoice(a, 4096, 4096, 4096, true, 193 * 512, {{at, -1, 40 * 4096 / 100, 40 * 4096 / 100}}));
    Expect(ReferenceVoice(b, 3000, 2000, 4096, true, 193 * 512, {{at, -1, 40 * 2000 / 100, 40 * 4096 / 100}}));
    EXPECT_EQ(FirstDifference(), got.size() / 2);
    EXPECT_EQ(WaveM().LastMasterVolume, 40);
}

TEST_F(VoiceTest, StopTakesTheQueuedAudioOut) {
    struct Case {
        const char* what;
        size_t frames;
        bool takeOut, paused;
        TVoiceChange::Kind expect;
    } cases[] = {
        {"a long sound fades over one block", 100000, true, false, TVoiceChange::Fade},
        {"a sound shorter than 8,820 frames is cut", 8000, true, false, TVoiceChange::Cut},
        {"without take-out the queued audio plays on", 100000, false, false, TVoiceChange::None},
        {"while paused the queued audio goes without a fade", 100000, false, true, TVoiceChange::Cut},
    };
    for (const Case& c : cases) {
        DestroyWaveM();
        WaveM().Start();
        got.clear(), want.clear();
        const TSound s = Sine(44100, 2, 16, c.frames, 20000);
        TWaveData* v = Play(s, "v", 4096, 3072, 3072, true);
        Pull(30);
        SimState().Paused = c.paused;
        v->Stop(false, c.takeOut);
        SimState().Paused = 0;
        EXPECT_FALSE(v->Registered()) << c.what;
        Pull(300);
        // Stopped after pull 30: blocks up to ring index + 7 keep the voice.
        std::vector<TVoiceChange> changes;
        if (c.expect != TVoiceChange::None) changes.push_back({VoiceFrame(30 + 8), -1, -99999, -99999, c.expect});
        // Without take-out the voice's audio ends where it had mixed to: 248 blocks ahead.
        const size_t frames = c.expect == TVoiceChange::None ? VoiceFrame(30 + 248) : 323 * 512;
        Expect(ReferenceVoice(s, 4096, 3072, 3072, true, frames, changes));
        EXPECT_EQ(FirstDifference(), got.size() / 2) << c.what;
        voices.clear();
    }
}

TEST_F(VoiceTest, AnEndedVoiceTellsItsOwnerWhenItsAudioHasPlayed) {
    TOwnerLog owner;
    owner.player = std::make_unique<TWaveData>(Stored(Sine(22050, 1, 16, 100, 20000), "short"), WaveM(), &owner);
    TWaveData* v = owner.player.get();
    v->Start();
    EXPECT_TRUE(v->Registered());
    // All of the sound is mixed into the first block during the pre-mix, and the pre-mix counts
    // 239 blocks past its end; the voice leaves the table once it has counted more than 240,
    // and the audio it queued stays.
    Pull(1);
    EXPECT_EQ(owner.ended, 0);
    EXPECT_EQ(WaveM().VoiceCount(), 1);
    Pull(1);
    EXPECT_EQ(owner.ended, 1);
    EXPECT_EQ(owner.player, nullptr);
    EXPECT_EQ(WaveM().VoiceCount(), 0);
    Pull(10);
    EXPECT_TRUE(std::any_of(got.begin() + 7 * 1024, got.begin() + 8 * 1024, [](int x) { return x != 0; }));
    // A voice that was never registered is left alone by a stop: its owner hears nothing.
    TOwnerLog idle;
    idle.player = std::make_unique<TWaveData>(Stored(Sine(22050, 1, 16, 100, 20000), "idle"), WaveM(), &idle);
    idle.player->Stop(true, true);
    EXPECT_EQ(idle.ended, 0);
    EXPECT_NE(idle.player, nullptr);
}
