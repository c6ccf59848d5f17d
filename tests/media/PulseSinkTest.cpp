// Real sound: a PulseAudio daemon of the test's own with a null sink, a generated 440 Hz
// sound played through the mixer on the desktop's device (QAudioSink), and the sink's monitor
// recorded with parec. The recording must hold the tone at its pitch and length.
#include "MediaTestUtil.h"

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

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (fs::exists(fs::path(dirs.substr(at, end - at)) / program)) return true;
        at = end + 1;
    }
    return false;
}

// Starts a program with its output and errors into a file; 0 when it could not start.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void End(pid_t pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PulseSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictavo-pulse-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        socket = (dir / "native").string();
        // The daemon, parec and Qt Multimedia find the daemon through these; nothing of the
        // desktop's own sound server or configuration is used.
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
        setenv("PULSE_STATE_PATH", dir.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        unsetenv("PULSE_SINK");
    }
    void TearDown() override {
        DestroyWaveM();
        End(parec, SIGTERM);
        End(daemon, SIGTERM);
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string socket;
    pid_t daemon = 0, parec = 0;
};

} // namespace

TEST_F(PulseSinkTest, ToneReachesTheSinkAtItsPitchAndLength) {
    ASSERT_TRUE(OnPath("pulseaudio") && OnPath("parec") && OnPath("pactl"))
        << "pulseaudio and pulseaudio-utils must be installed (tools/setup.sh installs them)";
    // -n: no default script; the null sink and the socket are all the daemon has. As root the
    // daemon warns but runs with --system=no.
    daemon = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                    "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                    "-L", "module-null-sink sink_name=pictavo_test rate=44100 channels=2",
                    "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                   (dir / "daemon.log").string());
    ASSERT_GT(daemon, 0) << "pulseaudio could not be started";
    // Waits for the daemon to answer (or to end, which fails the test with its log).
    for (;;) {
        ASSERT_TRUE(Running(daemon)) << "the PulseAudio daemon ended:\n" << FileText((dir / "daemon.log.err").string());
        const pid_t info = Spawn({"pactl", "info"}, (dir / "pactl.log").string());
        int status = 1;
        if (info > 0) waitpid(info, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
                                       << FileText((dir / "daemon.log.err").string());
        // The run's refill, until the tone and half a second after it have been played.
        const uint64_t end = uint64_t(TWaveM::LeadBlocks * TWaveM::BlockBytes) + 44100 * 4 + 44100 * 2;
        while (mixer.PlayedBytes() < end) {
            mixer.WaveTimerTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const uintmax_t heard = fs::file_size(recording);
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

    std::ifstream in(recording, std::ios::binary);
    std::vector<int16_t> pcm(size_t(fs::file_size(recording) / 2));
    in.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    // The left channel; leading silence is skipped, the tone is where the level is high.
    std::vector<int> left;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) left.push_back(pcm[i]);
    size_t first = 0, last = 0;
    bool found = false;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > 6000) {
            if (!found) first = i;
            last = i;
            found = true;
        }
    ASSERT_TRUE(found) << "the recording of " << left.size() << " frames holds no tone";
    // A loaded machine may let the output run dry for a moment, which puts a stretch of silence into
    // the tone: judge the tone by its cycles, not by the distance from its first to its last sample.
    std::vector<size_t> rising;
    for (size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) rising.push_back(i);
    ASSERT_GT(rising.size(), 10u) << "the tone has no cycles";
    std::vector<size_t> periods;
    for (size_t k = 1; k < rising.size(); ++k) periods.push_back(rising[k] - rising[k - 1]);
    std::vector<size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double period = double(sorted[sorted.size() / 2]);
    double sounding = 0;
    int cycles = 0;
    for (size_t p : periods)
        if (double(p) < 1.5 * period) {
            sounding += double(p);
            ++cycles;
        }
    EXPECT_NEAR(sounding / 44100.0, 1.0, 0.05) << "tone length";
    EXPECT_NEAR(double(rising.size()), 440.0, 5.0) << "tone cycles";
    EXPECT_NEAR(cycles * 44100.0 / sounding, 440.0, 5.0) << "tone pitch";
    int peak = 0;
    for (size_t i = first; i <= last; ++i) peak = std::max(peak, std::abs(left[i]));
    EXPECT_NEAR(peak, 12000, 600) << "tone level";
}
