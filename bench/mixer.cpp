// The mixer offline: 32 looping voices of 44.1 kHz stereo sounds, each with its own pitch and
// balance, mixed through MixNextBlock (the pull the movie export uses), beside SoX mixing the
// same 32 files with the same speeds and balances in the same run (only when `sox` is on
// PATH; it is not needed for anything else). Usage: bench_mixer [seconds of sound] [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <time.h>

#include "media/WaveData.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }
// Processor time of this thread and of the ended child processes (SoX), which a busy machine
// stretches less than the wall clock.
double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

constexpr int kVoices = 32;
constexpr int kRate = 44100;

// Voice k: a chord tone with some noise, 3 s long, stereo 16-bit; its speed and balance.
std::vector<int16_t> Sound(int k) {
    std::vector<int16_t> pcm;
    uint32_t noise = 12345u + uint32_t(k);
    const double f = 110.0 * std::pow(2.0, k / 12.0);
    for (int i = 0; i < 3 * kRate; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double v = 2500 * std::sin(2 * M_PI * f * i / kRate) + double(int(noise >> 20) - 2048) * 0.2;
        pcm.push_back(int16_t(v));
        pcm.push_back(int16_t(-v * 0.8));
    }
    return pcm;
}
double SpeedOf(int k) { return 0.75 + 0.5 * k / (kVoices - 1); }
double BalanceOf(int k) { return double(k) / (kVoices - 1); }   // 0 left .. 1 right

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    out << "data";
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
}

bool OnPath(const char* program) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string dir = (std::filesystem::temp_directory_path() / ("bench_mixer_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);

    // The same 32 sounds as WAV files (for SoX) and imported into stored sound streams.
    TPFile store("");
    std::vector<std::unique_ptr<TVFile>> streams;
    for (int k = 0; k < kVoices; ++k) {
        const std::string wav = dir + "/v" + std::to_string(k) + ".wav";
        WriteWav(wav, Sound(k));
        streams.push_back(std::make_unique<TVFile>(store, "v" + std::to_string(k) + "!0"));
        if (TWaveM::ImportWav(wav, streams.back().get()) < 0) {
            std::fprintf(stderr, "import of %s failed\n", wav.c_str());
            return 1;
        }
    }

    SimState().OfflineStepping = 1;
    App().VolumePercent = 100;
    const int blocks = int(seconds * kRate / TWaveM::BlockFrames);
    double best = 1e30, bestCpu = 1e30;
    int64_t checksum = 0;
    for (int r = 0; r < rounds; ++r) {
        DestroyWaveM();
        TWaveM& mixer = WaveM();
        mixer.Start();
        std::vector<std::unique_ptr<TWaveData>> voices;
        const Clock::time_point t0 = Clock::now();
        const double c0 = ThreadCpu();
        for (int k = 0; k < kVoices; ++k) {
            voices.push_back(std::make_unique<TWaveData>(streams[size_t(k)].get(), mixer));
            TWaveData& v = *voices.back();
            v.Loop = true;
            v.SetPitch(int(4096 * SpeedOf(k)));
            const double b = BalanceOf(k);
            v.SetVolume(int(4096 * std::min(1.0, 2 * (1 - b)) / 8), int(4096 * std::min(1.0, 2 * b) / 8));
            v.Start();
        }
        for (int b = 0; b < blocks; ++b) {
            const auto* p = reinterpret_cast<const int16_t*>(mixer.MixNextBlock());
            checksum += p[b % 1024];
        }
        best = std::min(best, Seconds(t0));
        bestCpu = std::min(bestCpu, ThreadCpu() - c0);
        voices.clear();
    }
    DestroyWaveM();
    const double sound = double(blocks) * TWaveM::BlockFrames / kRate;
    std::printf("mixer   %d voices, %.0f s of 44.1 kHz stereo: wall %8.3f s %8.1f x real time, cpu %8.3f s %8.1f x real time  (checksum %lld)\n",
                kVoices, sound, best, sound / best, bestCpu, sound / bestCpu, static_cast<long long>(checksum));

    if (OnPath("sox")) {
        // SoX: every input through its own speed change (with SoX's resampler) and balance,
        // mixed into one stream of the same length, written nowhere.
        std::string cmd = "sox -q -m";
        for (int k = 0; k < kVoices; ++k) {
            const double b = BalanceOf(k);
            char input[512];
            std::snprintf(input, sizeof input,
                          " -v 1 \"|sox -V1 %s/v%d.wav -t wav - repeat %d speed %.6f rate %d remix 1v%.4f 2v%.4f\"",
                          dir.c_str(), k, int(seconds / 3 * 1.4) + 1, SpeedOf(k), kRate,
                          std::min(1.0, 2 * (1 - b)) / 8, std::min(1.0, 2 * b) / 8);
            cmd += input;
        }
        char tail[128];
        std::snprintf(tail, sizeof tail, " -t wav /dev/null trim 0 %.3f", sound);
        cmd += tail;
        double soxBest = 1e30, soxCpu = 1e30;
        for (int r = 0; r < rounds; ++r) {
            const Clock::time_point t0 = Clock::now();
            const double c0 = ChildrenCpu();
            if (std::system(cmd.c_str()) != 0) {
                std::printf("sox     failed: %s\n", cmd.c_str());
                soxBest = 0;
                break;
            }
            soxBest = std::min(soxBest, Seconds(t0));
            soxCpu = std::min(soxCpu, ChildrenCpu() - c0);
        }
        if (soxBest > 0)
            std::printf("sox     %d voices, %.0f s of 44.1 kHz stereo: wall %8.3f s %8.1f x real time, cpu %8.3f s %8.1f x real time  (ours %.1f x faster in wall time, %.1f x in cpu time)\n",
                        kVoices, sound, soxBest, sound / soxBest, soxCpu, sound / soxCpu, soxBest / best, soxCpu / bestCpu);
    } else {
        std::printf("sox     not on PATH: no comparison (apt-get install sox)\n");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
