// A real capture: a PulseAudio daemon of the test's own whose default input is the monitor of a
// null sink, fed by paplay with a generated 440 Hz tone. The recorder, opened from the sound
// editor on the desktop's input (Qt Multimedia), records it; after OK the sound part holds the
// tone.
#include "inspector/RecSoundWindow.h"
#include "inspector/SoundEditWindow.h"
#include "media/NullAudioDevice.h"
#include "media/WaveM.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/sound/SoundObjData.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/media/ProcessUtil.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <cmath>
#include <thread>
#include <unistd.h>

namespace {

using namespace testproc;

// Lets events run (the recorder's timer) for a while or until cond holds.
void Pump(int ms, const std::function<bool()>& cond = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(cond && cond())) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// A WAV file of 16-bit mono PCM.
void WriteWav16(const std::string& path, uint32_t rate, const std::vector<int16_t>& pcm) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
}

class RecSoundPulseTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (RecSoundF().isVisible()) RecSoundF().CancelBtnClick();
        if (SoundEditF().isVisible()) SoundEditF().CancelClick();
        root.reset();
        DestroyWaveM();
        SetAudioDeviceFactory(nullptr);
        InstallMedia(nullptr);
        SetSoundRecorderOpener(nullptr);
        InstallDialogHost(nullptr);
        End(player, SIGTERM);
    }

    TPulseServer server{"recpulse"};
    fs::path dir = server.dir;
    pid_t player = 0;
    FakeDialogHost host;
    TInstalledKind kind{okSound, InstallSoundObjKind};
    std::unique_ptr<TObj> root;
};

} // namespace

TEST_F(RecSoundPulseTest, TheRecorderCapturesAToneFromTheSoundServer) {
    ASSERT_TRUE(OnPath("pulseaudio") && OnPath("paplay") && OnPath("pactl"))
        << "pulseaudio and pulseaudio-utils must be installed (tools/setup.sh installs them)";
    const std::string failed = server.Start({
        "module-null-sink sink_name=pictavo_rec rate=22050 channels=1",
        // The desktop lists no monitors as inputs: a microphone-like source over it.
        "module-remap-source master=pictavo_rec.monitor source_name=pictavo_mic"});
    ASSERT_TRUE(failed.empty()) << failed;
    // The program's default input: what is played into the null sink.
    ASSERT_TRUE(server.Run({"pactl", "set-default-source", "pictavo_mic"}));
    ASSERT_TRUE(server.Run({"pactl", "set-default-sink", "pictavo_rec"}));

    // Three seconds of 440 Hz at 22,050 Hz.
    std::vector<int16_t> tone(22050 * 3);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / 22050)));
    const std::string wav = (dir / "tone.wav").string();
    WriteWav16(wav, 22050, tone);

    InspectorApp();
    InstallDialogHost(&host);
    SetAudioDeviceFactory([] { return std::make_unique<TNullAudioDevice>(); });
    InstallSoundRecorder();
    root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    TObj* part = new TObj(root.get(), "Snd", okSound);
    auto* data = dynamic_cast<TSoundObjData*>(part->KindData.get());
    {
        // An empty 22,050 Hz 16-bit mono sound to record into.
        TVFile raw(*root->Container, "*raw");
        TWaveM::EncodeSound(TWaveFormat::Pcm(22050, 1, 16), &raw, data->Stream());
    }
    TSoundEditF& editor = SoundEditF();
    editor.SetObj(part);
    editor.show();
    Pump(20000, [&] { return editor.Edit().Part() == part; });
    ASSERT_EQ(editor.Edit().WorkingIndex(), 4);
    editor.RecButton()->click();
    TRecSoundF& r = RecSoundF();
    ASSERT_TRUE(r.isVisible());
    ASSERT_TRUE(r.DeviceOpen()) << "the desktop's input did not open:\n" << server.Log();
    Pump(300);
    r.StartButton()->click();
    player = Spawn({"paplay", "--device=pictavo_rec", wav}, (dir / "paplay.log").string());
    ASSERT_GT(player, 0);
    Pump(30000, [&] { return !Running(player); });
    player = 0;
    Pump(500);
    r.StopButton()->click();
    ASSERT_FALSE(r.isVisible());
    ASSERT_GT(editor.Edit().Frames(), 22050) << "more than a second was recorded";
    editor.OkButton()->click();

    TWaveFormat f;
    TVFile out(*root->Container, "*out");
    TWaveM::DecodeSound(&f, data->Stream(), &out);
    std::vector<int16_t> pcm(size_t(out.Size() / 2));
    out.Seek(0);
    out.Read(pcm.data(), int32_t(pcm.size() * 2));
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    EXPECT_EQ(f.BitsPerSample, 16);
    // The tone: rising zero crossings of the loud stretch, their typical distance.
    std::vector<size_t> rising;
    size_t loud = 0;
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (std::abs(pcm[i]) > 6000) ++loud;
        if (pcm[i - 1] < 0 && pcm[i] >= 0 && std::abs(pcm[std::min(i + 12, pcm.size() - 1)]) > 3000) rising.push_back(i);
    }
    ASSERT_GT(rising.size(), 400u) << "the recording holds no tone (" << loud << " loud samples)";
    std::vector<size_t> periods;
    for (size_t k = 1; k < rising.size(); ++k) periods.push_back(rising[k] - rising[k - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double hz = 22050.0 / double(periods[periods.size() / 2]);
    EXPECT_NEAR(hz, 440, 15) << "the recorded tone's pitch";
    EXPECT_GT(loud, size_t(22050)) << "at least a second of the tone";
}
