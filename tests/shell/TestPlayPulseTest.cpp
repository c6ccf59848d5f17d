// The import dialog's test play heard: a PulseAudio daemon of the test's own with a null sink,
// whose monitor parec records while the dialog plays a movie made here by ffmpeg with a 440 Hz
// tone. The recording must hold the tone at its pitch for the movie's length.
#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <thread>

#include "media/AudioDevice.h"
#include "media/WaveM.h"
#include "parts/sound/SoundObjData.h"
#include "shell/DShowF.h"
#include "tests/media/ProcessUtil.h"
#include "tests/media/ToneCheck.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;
using namespace testproc;

namespace {

// The variables the sound server of the test sets, given back afterwards.
class TSavedEnvironment {
  public:
    TSavedEnvironment() {
        for (const char* name : kNames)
            if (const char* v = std::getenv(name)) Values.emplace_back(name, v);
    }
    ~TSavedEnvironment() {
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : Values) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    static constexpr const char* kNames[] = {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                                             "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE"};
    std::vector<std::pair<std::string, std::string>> Values;
};

class TestPlayPulseTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallSoundObjKind();
    }
    void TearDown() override {
        SetDShowAnswer(nullptr);
        DestroyWaveM();
        End(parec, SIGTERM);
        RegisterKind(okSound, nullptr);
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    FakeDialogHost dialogs;
    ImageKindInstalled imageKind;
    TSavedEnvironment environment;
    pid_t parec = 0;
};

} // namespace

TEST_F(TestPlayPulseTest, TestPlaySoundsThroughTheProgramsOutput) {
    ASSERT_TRUE(OnPath("pulseaudio") && OnPath("parec") && OnPath("pactl"))
        << "pulseaudio and pulseaudio-utils must be installed (tools/setup.sh installs them)";
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TPulseServer server{"testplay"};
    const std::string failed = server.Start({"module-null-sink sink_name=pictavo_test rate=44100 channels=2"});
    ASSERT_TRUE(failed.empty()) << failed;
    const std::string movie = (server.dir / "clip.mkv").string();
    ASSERT_EQ(std::system(("ffmpeg -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
                           "-i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v mpeg4 -c:a pcm_s16le " +
                           movie)
                              .c_str()),
              0);
    const std::string recording = (server.dir / "monitor.raw").string();
    parec = Spawn({"parec", "--device=pictavo_test.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                   "--latency-msec=20"},
                  recording);
    ASSERT_GT(parec, 0) << "parec could not be started";
    while (fs::file_size(recording) < 4096) {
        ASSERT_TRUE(Running(parec)) << "parec ended:\n" << FileText(recording + ".err");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    bool played = false;
    SetDShowAnswer([&](TDShowF& f) {
        EXPECT_TRUE(f.HasSound);
        f.TestPlayBtnClick();
        played = true;
        EXPECT_TRUE(dialogs.messages.empty()) << "the output opened";
        EXPECT_FALSE(f.Panel1->pixmap().isNull()) << "the frames were shown";
        EXPECT_EQ(f.TimeLabel->text().toStdString(), "00:00.00");
        EXPECT_EQ(f.TestPlayBtn->text().toStdString(), "ﾃｽﾄ再生開始");
        EXPECT_TRUE(f.OkBtn->isEnabled());
        EXPECT_TRUE(f.ActionLabel->text().isEmpty());
        f.CancelBtnClick();
    });
    TDShowF form;
    std::unique_ptr<TObj> part(form.ImportFile(movie, nullptr));
    EXPECT_TRUE(played);
    EXPECT_EQ(part, nullptr) << "a test play imports nothing";
    // The monitor lags the sink by its latency: half a second more.
    const uintmax_t heard = fs::file_size(recording);
    while (fs::file_size(recording) < heard + 44100 * 2) {
        ASSERT_TRUE(Running(parec)) << "parec ended:\n" << FileText(recording + ".err");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    End(parec, SIGTERM);
    parec = 0;
    // ffmpeg's sine has an amplitude of 1/8, spread over two channels 3 dB down: peaks of about
    // 2,896.
    const TToneFound tone = ToneIn(recording, 1500);
    ASSERT_TRUE(tone.Found) << "the recording holds no tone:\n" << server.Log();
    EXPECT_NEAR(tone.Pitch, 440.0, 5.0);
    EXPECT_NEAR(tone.Seconds, 1.0, 0.1) << "the whole second of the movie's sound";
    EXPECT_NEAR(tone.Peak, 2896, 300);
}
