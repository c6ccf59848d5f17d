// The mixer offline: 32 looping voices of 44.1 kHz stereo sounds, each with its own pitch and
// balance, mixed through MixNextBlock (the pull the movie export uses), beside SoX mixing the
// same 32 files with the same speeds and balances in the same run (only when `sox` is on
// PATH; it is not needed for anything else), with its own resampler and with its quick one.
// Rounds alternate the three; medians with their range. Beside the times, the quality each
// resampler gives: the signal to noise and distortion ratio of one sine resampled at one speed
// (the mixer's resampling is linear; SoX's default is a high-quality filter).
// Usage: bench_mixer [seconds of sound] [rounds]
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

#include "bench/BenchRounds.h"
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

// The signal to noise and distortion ratio in dB of `x` (one channel) taken as a sine of
// `cycles` cycles a sample: the sine fitted by least squares at that frequency is the signal,
// everything else the noise. The first and last tenth are left out (the resamplers' edges).
double Sinad(const std::vector<double>& x, double cycles) {
    const size_t a = x.size() / 10, b = x.size() - x.size() / 10;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = a; i < b; ++i) {
        const double s = std::sin(2 * M_PI * cycles * double(i)), c = std::cos(2 * M_PI * cycles * double(i));
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    if (det == 0) return 0;
    const double A = (xs * cc - xc * sc) / det, B = (xc * ss - xs * sc) / det;
    double sig = 0, noise = 0;
    for (size_t i = a; i < b; ++i) {
        const double fit = A * std::sin(2 * M_PI * cycles * double(i)) + B * std::cos(2 * M_PI * cycles * double(i));
        sig += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    return noise > 0 ? 10 * std::log10(sig / noise) : 200;
}

constexpr double kToneHz = 997, kToneSpeed = 1.0913;

// A 2 s stereo sine of kToneHz at -10 dB.
std::vector<int16_t> Tone() {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 2 * kRate; ++i) {
        const auto v = int16_t(std::lround(10362 * std::sin(2 * M_PI * kToneHz * i / kRate)));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    return pcm;
}

// The left channel of a raw signed 16-bit stereo file.
std::vector<double> ReadRawLeft(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> out;
    int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) out.push_back(frame[0]);
    return out;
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
    const double sound = double(blocks) * TWaveM::BlockFrames / kRate;
    int64_t checksum = 0;
    std::vector<double> wall, cpu;
    auto ours = [&] {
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
        wall.push_back(Seconds(t0));
        cpu.push_back(ThreadCpu() - c0);
        voices.clear();
        DestroyWaveM();
    };
    // SoX: every input through its own speed change and balance, mixed into one stream of the
    // same length, written nowhere; `quick` uses SoX's quick resampler.
    auto soxCommand = [&](bool quick) {
        std::string cmd = "sox -q -m";
        for (int k = 0; k < kVoices; ++k) {
            const double b = BalanceOf(k);
            char input[512];
            std::snprintf(input, sizeof input,
                          " -v 1 \"|sox -V1 %s/v%d.wav -t wav - repeat %d speed %.6f rate %s%d remix 1v%.4f 2v%.4f\"",
                          dir.c_str(), k, int(seconds / 3 * 1.4) + 1, SpeedOf(k), quick ? "-q " : "", kRate,
                          std::min(1.0, 2 * (1 - b)) / 8, std::min(1.0, 2 * b) / 8);
            cmd += input;
        }
        char tail[128];
        std::snprintf(tail, sizeof tail, " -t wav /dev/null trim 0 %.3f", sound);
        return cmd + tail;
    };
    const bool sox = OnPath("sox");
    std::vector<double> soxWall[2], soxCpu[2];
    bool soxFailed = false;
    auto runSox = [&](bool quick) {
        if (!sox || soxFailed) return;
        const Clock::time_point t0 = Clock::now();
        const double c0 = ChildrenCpu();
        if (std::system(soxCommand(quick).c_str()) != 0) {
            std::printf("sox failed: %s\n", soxCommand(quick).c_str());
            soxFailed = true;
            return;
        }
        soxWall[quick].push_back(Seconds(t0));
        soxCpu[quick].push_back(ChildrenCpu() - c0);
    };
    bench::PrintLoad("at the start");
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another of the three.
        for (int k = 0; k < 3; ++k) {
            const int which = (k + r) % 3;
            if (which == 0) ours();
            else runSox(which == 2);
        }
    }

    // The quality: one sine at one speed through each resampler.
    double oursSinad = 0, soxSinad[2] = {0, 0};
    {
        const std::string wav = dir + "/tone.wav";
        WriteWav(wav, Tone());
        TVFile stream(store, "tone!0");
        if (TWaveM::ImportWav(wav, &stream) >= 0) {
            TWaveM& mixer = WaveM();
            mixer.Start();
            TWaveData v(&stream, mixer);
            v.Loop = true;
            v.SetPitch(int(4096 * kToneSpeed));
            v.SetVolume(4096, 4096);
            v.Start();
            std::vector<double> left;
            for (int b = 0; b < kRate / TWaveM::BlockFrames; ++b) {
                const auto* p = reinterpret_cast<const int16_t*>(mixer.MixNextBlock());
                for (int f = 0; f < TWaveM::BlockFrames; ++f) left.push_back(p[2 * f]);
            }
            // The speed the mixer really plays at is the pitch word's, 4096ths.
            oursSinad = Sinad(left, kToneHz * int(4096 * kToneSpeed) / 4096.0 / kRate);
            DestroyWaveM();
        }
        for (int quick = 0; sox && quick < 2; ++quick) {
            const std::string raw = dir + "/tone" + std::to_string(quick) + ".raw";
            char cmd[1024];
            std::snprintf(cmd, sizeof cmd, "sox -V1 %s -t raw -e signed -b 16 %s speed %.6f rate %s%d", wav.c_str(),
                          raw.c_str(), kToneSpeed, quick ? "-q " : "", kRate);
            if (std::system(cmd) == 0) soxSinad[quick] = Sinad(ReadRawLeft(raw), kToneHz * kToneSpeed / kRate);
        }
    }

    const bench::TStat w = bench::Stat(wall), c = bench::Stat(cpu);
    std::printf("%d voices, %.0f s of 44.1 kHz stereo, medians of %d interleaved rounds (range)\n", kVoices, sound,
                rounds);
    std::printf("  ours (linear)      wall %s s %7.1f x real time, cpu %s s  (SINAD %.1f dB; checksum %lld)\n",
                bench::Text(w, "%.3f").c_str(), sound / w.Median, bench::Text(c, "%.3f").c_str(), oursSinad,
                static_cast<long long>(checksum));
    if (!sox) {
        std::printf("  sox not on PATH: no comparison (apt-get install sox)\n");
    } else if (!soxFailed) {
        for (int quick = 0; quick < 2; ++quick) {
            const bench::TStat sw = bench::Stat(soxWall[quick]), sc = bench::Stat(soxCpu[quick]);
            std::printf("  sox %-14s wall %s s %7.1f x real time, cpu %s s  (SINAD %.1f dB; ours %.1f x faster in wall "
                        "time, %.1f x in cpu time)\n",
                        quick ? "(rate -q)" : "(rate)", bench::Text(sw, "%.3f").c_str(), sound / sw.Median,
                        bench::Text(sc, "%.3f").c_str(), soxSinad[quick], sw.Median / w.Median, sc.Median / c.Median);
        }
    }
    bench::PrintLoad("at the end");
    std::filesystem::remove_all(dir);
    return 0;
}
