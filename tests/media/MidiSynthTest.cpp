// MIDI that sounds: FluidSynth with the system's General MIDI font renders a generated song into
// the program's mixer, whose device (a test device here) plays it; the recording holds energy at
// the pitch of each note while it sounds and not at the other's. The output's own volume scales
// it, the desktop's is never touched.
#include "SmfBuilder.h"
#include "VoiceFixture.h"

#include "media/AlsaMidiOutput.h"
#include "media/FluidMidiOutput.h"
#include "media/MidiM.h"
#include "media/WaveM.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cmath>

namespace {

// Power of one frequency in a stretch of mono samples (Goertzel).
double PowerAt(const std::vector<double>& x, size_t from, size_t to, double hz) {
    const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(std::max<size_t>(1, to - from));
}

class MidiSynthTest : public TMixerFixture {
protected:
    void TearDown() override {
        DestroyMidiM();
        SetMidiOutputFactory(nullptr);
        TMixerFixture::TearDown();
    }
    // Lets the device play n seconds, refilling the mixer every block; the left channel.
    std::vector<double> PlayFor(double seconds) {
        std::vector<double> left;
        const int blocks = int(seconds * 44100 / TWaveM::BlockFrames);
        for (int b = 0; b < blocks; ++b) {
            Device()->Advance(TWaveM::BlockBytes);
            WaveM().WaveTimerTimer();
        }
        const std::vector<uint8_t>& bytes = Device()->Played;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(int16_t(bytes[i] | bytes[i + 1] << 8)));
        return left;
    }
};

TEST_F(MidiSynthTest, FluidSynthPlaysTheNotesThroughTheMixerAtTheirPitches) {
    if (TFluidMidiOutput::DefaultSoundFont().empty()) GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    // A4 (440 Hz) for a second, then E5 (659.3 Hz) for a second, at 120 bpm and division 96.
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0xC0, 0}).Ev(0, {0x90, 69, 110}).Ev(192, {0x80, 69, 0}).Ev(0, {0x90, 76, 110}).Ev(192, {0x80, 76, 0}).End();
    TMidiM& player = MidiM2();
    player.Loop = false;
    player.Play(std::make_shared<const std::vector<uint8_t>>(MakeSmf(0, 96, {t})));
    ASSERT_TRUE(player.IsPlaying()) << player.LastError();
    ASSERT_NE(Device(), nullptr) << "the synthesizer opens the mixer's device";
    const std::vector<double> left = PlayFor(2.6);
    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 200) ++start;
    ASSERT_LT(start, left.size()) << "the mixer's recording is silent";
    struct Case {
        double from, to, note, other;
    };
    for (const Case& c : {Case{0.2, 0.9, 440.0, 659.26}, Case{1.2, 1.9, 659.26, 440.0}}) {
        const size_t a = start + size_t(c.from * 44100), b = start + size_t(c.to * 44100);
        ASSERT_LT(b, left.size());
        const double at = PowerAt(left, a, b, c.note), off = PowerAt(left, a, b, c.other);
        EXPECT_GT(at, 20 * off) << c.note << " Hz from " << c.from << " s";
        EXPECT_GT(at, 20 * PowerAt(left, a, b, c.note * 0.84)) << "a pitch between the notes";
    }
    EXPECT_FALSE(player.IsPlaying()) << "the song ended";
}

TEST_F(MidiSynthTest, TheVolumeScalesOnlyTheProgramsOwnOutput) {
    if (TFluidMidiOutput::DefaultSoundFont().empty()) GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0x90, 69, 110}).Ev(384, {0x80, 69, 0}).End();
    auto level = [&](int volume) {
        DestroyMidiM();
        DestroyWaveM();
        TMidiM& player = MidiM2();
        player.Loop = false;
        player.Play(std::make_shared<const std::vector<uint8_t>>(MakeSmf(0, 96, {t})));
        player.SetVolume(volume, volume);
        const std::vector<double> left = PlayFor(1.0);
        double sum = 0;
        for (double v : left) sum += v * v;
        return std::sqrt(sum / double(std::max<size_t>(1, left.size())));
    };
    const double full = level(4096), half = level(2048);
    ASSERT_GT(full, 100);
    EXPECT_NEAR(half / full, 0.5, 0.05);
}

// A note at full velocity through the synthesizer at the player's full volume (4096, volume
// percent 100) peaks near a full-scale sound (32767), as a sound part at 100 % does: the
// synthesizer's own level is not far below the sound parts'.
TEST_F(MidiSynthTest, AFullVelocityNoteSoundsAboutAsLoudAsAFullScaleSound) {
    if (TFluidMidiOutput::DefaultSoundFont().empty()) GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0xC0, 0}).Ev(0, {0x90, 69, 127}).Ev(192, {0x80, 69, 0}).End();
    TMidiM& player = MidiM2();
    player.Loop = false;
    player.Play(std::make_shared<const std::vector<uint8_t>>(MakeSmf(0, 96, {t})));
    player.SetVolume(4096, 4096);
    ASSERT_TRUE(player.IsPlaying()) << player.LastError();
    const std::vector<double> left = PlayFor(1.5);
    double peak = 0;
    for (double v : left) peak = std::max(peak, std::abs(v));
    const double db = 20 * std::log10(std::max(peak, 1.0) / 32767.0);
    EXPECT_GT(db, -4.0) << "peak " << peak;
    EXPECT_LE(peak, 32767.0);
}

// The synthesizer's output bends smoothly toward full scale instead of clipping: unchanged up to
// the knee, rising and symmetric above it, never beyond full scale.
TEST(FluidMidiOutput, LoudSamplesRoundOffBelowFullScale) {
    for (float x : {0.0f, 0.25f, 0.5f, 0.7f}) {
        EXPECT_FLOAT_EQ(TFluidMidiOutput::SoftLimit(x), x);
        EXPECT_FLOAT_EQ(TFluidMidiOutput::SoftLimit(-x), -x);
    }
    float last = 0.7f;
    for (float x : {0.75f, 0.9f, 1.0f, 1.5f, 3.0f, 10.0f}) {
        const float y = TFluidMidiOutput::SoftLimit(x);
        EXPECT_GT(y, last) << x;
        EXPECT_LE(y, 1.0f) << x;
        EXPECT_FLOAT_EQ(TFluidMidiOutput::SoftLimit(-x), -y);
        last = y;
    }
    EXPECT_GT(TFluidMidiOutput::SoftLimit(3.0f), 0.99f);
}

} // namespace

namespace {

// Channel messages become the sequencer's events with their values (pitch bend centred on 0);
// other bytes are refused.
TEST(AlsaMidiOutput, ChannelMessagesBecomeSequencerEvents) {
    struct Case {
        uint32_t message;
        bool ok;
        snd_seq_event_type_t type;
        int channel, a, b;
    };
    const Case cases[] = {
        {NoteOn(3, 60, 100), true, SND_SEQ_EVENT_NOTEON, 3, 60, 100},
        {NoteOff(0, 61), true, SND_SEQ_EVENT_NOTEOFF, 0, 61, 64},
        {0xB5u | 7u << 8 | 90u << 16, true, SND_SEQ_EVENT_CONTROLLER, 5, 7, 90},
        {0xC9u | 12u << 8, true, SND_SEQ_EVENT_PGMCHANGE, 9, 0, 12},
        {0xE1u | 0u << 8 | 64u << 16, true, SND_SEQ_EVENT_PITCHBEND, 1, 0, 0},
        {0xE1u | 127u << 8 | 127u << 16, true, SND_SEQ_EVENT_PITCHBEND, 1, 0, 8191},
        {0xE1u, true, SND_SEQ_EVENT_PITCHBEND, 1, 0, -8192},
        {0xF0u, false, SND_SEQ_EVENT_NONE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        snd_seq_event_t ev;
        ASSERT_EQ(TAlsaMidiOutput::ToSeqEvent(c.message, &ev), c.ok) << std::hex << c.message;
        if (!c.ok) continue;
        EXPECT_EQ(ev.type, c.type) << std::hex << c.message;
        if (c.type == SND_SEQ_EVENT_NOTEON || c.type == SND_SEQ_EVENT_NOTEOFF) {
            EXPECT_EQ(ev.data.note.channel, c.channel);
            EXPECT_EQ(ev.data.note.note, c.a);
            EXPECT_EQ(ev.data.note.velocity, c.b);
        } else if (c.type == SND_SEQ_EVENT_CONTROLLER) {
            EXPECT_EQ(ev.data.control.channel, c.channel);
            EXPECT_EQ(int(ev.data.control.param), c.a);
            EXPECT_EQ(ev.data.control.value, c.b);
        } else {
            EXPECT_EQ(ev.data.control.channel, c.channel) << std::hex << c.message;
            EXPECT_EQ(ev.data.control.value, c.b) << std::hex << c.message;
        }
    }
}

// Where no sequencer can be reached (or the port named is not there), the output does not open
// and the player plays nothing, without a message.
TEST_F(MidiSynthTest, AnUnreachableSequencerPortLeavesThePlayerSilent) {
    SetMidiOutputFactory([] { return std::unique_ptr<TMidiOutput>(new TAlsaMidiOutput("250:7")); });
    TSmfTrack t;
    t.Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End();
    TMidiM& player = MidiM2();
    player.Play(std::make_shared<const std::vector<uint8_t>>(MakeSmf(0, 96, {t})));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.LastError(), "MidiStreamOpen");
    EXPECT_EQ(player.Output(), nullptr);
}

} // namespace
