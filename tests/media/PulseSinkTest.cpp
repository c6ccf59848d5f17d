// Real sound: a PulseAudio daemon of the test's own with a null sink, a generated 440 Hz
// sound played through the mixer on the desktop's device (QAudioSink), and the sink's monitor
// recorded with parec. The recording must hold the tone at its pitch, and the voice must play
// the tone's stream to its end.
#include "MediaTestUtil.h"
#include "tests/media/ProcessUtil.h"
#include "tests/media/ToneCheck.h"

#include "media/WaveData.h"
#include "media/WaveM.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace testproc;

namespace fs = std::filesystem;

class PulseSinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        DestroyWaveM();
        End(parec, SIGTERM);
    }

    TPulseServer server{"pulse"};
    fs::path dir = server.dir;
    pid_t parec = 0;
};

} // namespace

TEST_F(PulseSinkTest, ToneReachesTheSinkAtItsPitchAndLength) {
    ASSERT_TRUE(OnPath("pulseaudio") && OnPath("parec") && OnPath("pactl"))
        << "pulseaudio and pulseaudio-utils must be installed (tools/setup.sh installs them)";
    const std::string failed = server.Start({"module-null-sink sink_name=pictavo_test rate=44100 channels=2"});
    ASSERT_TRUE(failed.empty()) << failed;
    const std::string recording = (dir / "monitor.raw").string();
    parec = Spawn({"parec", "--device=pictavo_test.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                   "--raw", "--latency-msec=20"},
                  recording);
    ASSERT_GT(parec, 0) << "parec could not be started";
    // The monitor's data flows once parec is connected: wait for its first bytes.
    while (fs::file_size(recording) < 4096) {
        ASSERT_TRUE(Running(parec)) << "parec ended:\n" << FileText(recording + ".err");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // One second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
    int argc = 1;
    char name[] = "test_media";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TPFile store("");
    TVFile raw(store, "*raw"), stored(store, "tone!0");
    std::vector<int> tone;
    for (int i = 0; i < 44100; ++i) tone.push_back(int(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 44100.0))));
    SetStreamBytes(raw, PcmBytes(tone, 16));
    TWaveM::EncodeSound(TWaveFormat::Pcm(44100, 1, 16), &raw, &stored);
    TWaveM& mixer = WaveM();
    {
        TWaveData voice(&stored, mixer);
        voice.Start();
        ASSERT_TRUE(mixer.HasOutput()) << "the desktop's audio output did not open:\n"
                                       << server.Log();
        // The run's refill, until the tone and half a second after it have been played.
        const uint64_t end = uint64_t(TWaveM::LeadBlocks * TWaveM::BlockBytes) + 44100 * 4 + 44100 * 2;
        while (mixer.PlayedBytes() < end) {
            mixer.WaveTimerTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const uintmax_t heard = fs::file_size(recording);
        // The tone's length is the stream's own: the voice read its 44,100 frames to their end
        // and let go by itself. What the sink heard of it in real time depends on the machine's
        // load (an underrun drops samples), so the recording is only held to not being longer.
        EXPECT_EQ(voice.TotalFrames(), 44100) << "frames of the tone's stream";
        EXPECT_FALSE(voice.Registered()) << "the voice played its stream to the end";
        // The monitor lags the sink by its latency: wait until it recorded half a second more.
        while (fs::file_size(recording) < heard + 44100 * 2) {
            ASSERT_TRUE(Running(parec)) << "parec ended:\n" << FileText(recording + ".err");
            mixer.WaveTimerTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    DestroyWaveM();
    End(parec, SIGTERM);
    parec = 0;

    const TToneFound heardTone = ToneIn(recording, 6000);
    ASSERT_TRUE(heardTone.Found) << "the recording holds no tone with cycles";
    EXPECT_LE(heardTone.Seconds, 1.05) << "the tone sounds once, no longer than its stream";
    EXPECT_NEAR(heardTone.Pitch, 440.0, 5.0) << "tone pitch";
    EXPECT_NEAR(heardTone.Peak, 12000, 600) << "tone level";
}

// What a loaded machine makes of the tone at the sink: an underrun drops 30 ms (13 cycles and a
// part of one) and another puts 50 ms of silence in. The tone is still judged at its pitch and
// no longer than its second, whatever number of cycles arrived.
TEST(ToneCheck, ATonePartlyDroppedAtTheSinkKeepsItsPitch) {
    std::vector<int16_t> stereo;
    auto add = [&](double value) {
        stereo.push_back(int16_t(std::lround(value)));
        stereo.push_back(int16_t(std::lround(value)));
    };
    for (int i = 0; i < 4410; ++i) add(0);
    for (int i = 0; i < 44100; ++i) {
        if (i >= 10000 && i < 10000 + 1323) continue; // dropped
        if (i == 30000)
            for (int k = 0; k < 2205; ++k) add(0); // a gap
        add(12000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    }
    for (int i = 0; i < 4410; ++i) add(0);
    const fs::path file = fs::temp_directory_path() / ("tone_check_" + std::to_string(::getpid()) + ".raw");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stereo.data()), std::streamsize(stereo.size() * 2));
    }
    const TToneFound tone = ToneIn(file.string(), 6000);
    fs::remove(file);
    ASSERT_TRUE(tone.Found);
    EXPECT_LT(tone.Rising, 430u) << "fewer cycles arrived than were played";
    EXPECT_NEAR(tone.Pitch, 440.0, 2.0);
    EXPECT_LE(tone.Seconds, 1.0);
}
