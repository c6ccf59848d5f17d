// The mixer's test fixture: voices on generated sounds in a scratch container, null audio devices
// that say when the mixer let them go, and the reference output of a voice computed frame by
// frame as the mixer defines it.
#pragma once

#include "MediaTestUtil.h"

#include "media/NullAudioDevice.h"
#include "media/WaveData.h"
#include "media/WaveM.h"
#include "model/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TSound {
    TWaveFormat format;
    std::vector<int> samples; // PCM values as stored (8-bit unsigned, 16-bit signed)
};

// What a voice does from an output frame on (frames counted from the voice's first one): a new
// step or volumes, or a stop that takes its audio out (with a fade over 512 frames or cut).
struct TVoiceChange {
    size_t frame = 0;
    int step = -1;                  // -1: unchanged
    int volL = -99999, volR = -99999; // -99999: unchanged
    enum Kind { None, Fade, Cut } stop = None;
};

inline int StepOf(const TSound& s, int pitch) { return int((int64_t(pitch) * s.format.SamplesPerSec + 22050) / 44100); }

// The output of one voice frame by frame: linear interpolation between the previous and the
// current source frame in 1/4096, the first frame interpolated from silence; a sound that is not
// looped ends when its last frame has been fetched; a looped one starts again with its first,
// dropping the rest of the step (an output frame fetches at most up to the first frame of the
// next pass, also when that pass is a single frame).
inline std::vector<std::pair<int, int>> ReferenceVoice(const TSound& s, int pitch, int volL, int volR, bool loop,
                                                       size_t outFrames, const std::vector<TVoiceChange>& changes = {}) {
    const bool stereo = s.format.Channels == 2, eight = s.format.BitsPerSample == 8;
    const int ch = stereo ? 2 : 1;
    const size_t total = s.samples.size() / size_t(ch);
    int step = StepOf(s, pitch);
    auto value = [&](size_t frame, int c) {
        const int v = s.samples[frame * size_t(ch) + size_t(c)];
        return eight ? (v - 128) * 256 : v;
    };
    std::vector<std::pair<int, int>> out;
    int frac = 4096, pl = 0, pr = 0, cl = 0, cr = 0;
    size_t read = 0, next = 0;
    bool ended = false;
    size_t stopAt = SIZE_MAX;
    bool fade = false;
    while (out.size() < outFrames) {
        const size_t i = out.size();
        for (const TVoiceChange& c : changes)
            if (c.frame == i) {
                if (c.step >= 0) step = c.step;
                if (c.volL != -99999) volL = c.volL, volR = c.volR;
                if (c.stop != TVoiceChange::None) stopAt = i, fade = c.stop == TVoiceChange::Fade;
            }
        bool wrapped = false;
        while (!ended && frac >= 4096) {
            pl = cl, pr = cr;
            cl = value(next, 0);
            cr = stereo ? value(next, 1) : 0;
            ++next;
            frac -= 4096;
            if (++read >= total) {
                if (!wrapped) frac = 4096;
                wrapped = true;
                if (!loop) ended = true;
                read = 0, next = 0;
            }
        }
        if (ended || (i >= stopAt && (!fade || i >= stopAt + 512))) {
            out.emplace_back(0, 0);
            if (!ended) frac += step;
            continue;
        }
        const int l = ((4096 - frac) * pl + frac * cl) / 4096;
        const int r = stereo ? ((4096 - frac) * pr + frac * cr) / 4096 : l;
        frac += step;
        int outL = volL * l / 4096, outR = volR * r / 4096;
        if (i >= stopAt) {
            const int w = int(i - stopAt);
            outL -= w * outL / 512;
            outR -= w * outR / 512;
        }
        out.emplace_back(outL, outR);
    }
    return out;
}

inline int16_t SaturateSample(int v) { return v > 32767 ? 32767 : v < -32767 ? -32768 : int16_t(v); }

inline TSound Sine(uint32_t rate, int channels, int bits, size_t frames, int amplitude) {
    TSound s{TWaveFormat::Pcm(rate, channels, bits), {}};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const int v = int(amplitude * ((i * 7 + size_t(c) * 3) % 64 < 32 ? 1.0 : -0.7) * (1.0 - double(i % 97) / 200.0));
            s.samples.push_back(bits == 8 ? std::clamp(128 + v / 256, 0, 255) : v);
        }
    return s;
}

// A null device that says when the mixer has let it go.
struct TLoggedDevice : TNullAudioDevice {
    TLoggedDevice(std::vector<bool>& alive, int index) : Alive(alive), Index(index) { Alive.push_back(true); }
    ~TLoggedDevice() override { Alive[size_t(Index)] = false; }
    std::vector<bool>& Alive;
    int Index;
};

class TMixerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetAudioDeviceFactory([this]() -> std::unique_ptr<TAudioDevice> {
            auto d = std::make_unique<TLoggedDevice>(alive, int(devices.size()));
            d->FailOpen = failOpen;
            devices.push_back(d.get());
            return d;
        });
        App().VolumePercent = 100;
    }
    void TearDown() override {
        voices.clear();
        DestroyWaveM();
        SetAudioDeviceFactory(nullptr);
        SimState().OfflineStepping = 0;
        SimState().Paused = 0;
        App().VolumePercent = 100;
    }
    // The stored sound stream of a sound (kept by the fixture).
    TVFile* Stored(const TSound& s, const std::string& name) {
        auto raw = std::make_unique<TVFile>(store, "*raw" + name);
        SetStreamBytes(*raw, PcmBytes(s.samples, s.format.BitsPerSample));
        streams.push_back(std::make_unique<TVFile>(store, name + "!0"));
        TWaveM::EncodeSound(s.format, raw.get(), streams.back().get());
        return streams.back().get();
    }
    TWaveData* Voice(const TSound& s, const std::string& name, TVoiceOwner* owner = nullptr) {
        voices.push_back(std::make_unique<TWaveData>(Stored(s, name), WaveM(), owner));
        return voices.back().get();
    }
    TNullAudioDevice* Device() { return devices.empty() ? nullptr : devices.back(); }
    // Pulls n blocks offline and appends them (interleaved left, right) to got.
    void Pull(size_t n) {
        for (size_t b = 0; b < n; ++b) {
            const auto* block = reinterpret_cast<const int16_t*>(WaveM().MixNextBlock());
            got.insert(got.end(), block, block + 1024);
        }
    }
    // Adds a voice's reference output, which starts with the eighth pulled block (a voice starts
    // 8 blocks after the ring index; the first pull returns block 1), into want.
    void Expect(const std::vector<std::pair<int, int>>& ref, size_t firstBlock = 7) {
        const size_t at = firstBlock * 512;
        if (want.size() < 2 * (at + ref.size())) want.resize(2 * (at + ref.size()), 0);
        for (size_t i = 0; i < ref.size(); ++i) {
            want[(at + i) * 2] = SaturateSample(want[(at + i) * 2] + ref[i].first);
            want[(at + i) * 2 + 1] = SaturateSample(want[(at + i) * 2 + 1] + ref[i].second);
        }
    }
    // The first frame where got and want differ (want cut or padded with silence to got's
    // length), or got's frame count.
    size_t FirstDifference() {
        want.resize(got.size(), 0);
        size_t k = 0;
        while (k < got.size() && got[k] == want[k]) ++k;
        if (k < got.size() && getenv("VOICE_DEBUG"))
            for (size_t j = k - k % 2; j < std::min(got.size(), k + 12); j += 2)
                printf("frame %zu got %d %d want %d %d\n", j / 2, got[j], got[j + 1], want[j], want[j + 1]);
        return k / 2;
    }

    TPFile store{""};
    std::vector<std::unique_ptr<TVFile>> streams;
    std::vector<std::unique_ptr<TWaveData>> voices;
    std::vector<TNullAudioDevice*> devices;
    std::vector<bool> alive;
    bool failOpen = false;
    std::vector<int> got, want;
};
