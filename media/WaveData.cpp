#include "media/WaveData.h"

#include "media/WaveM.h"
#include "model/Host.h"
#include "model/VFile.h"

#include <algorithm>
#include <cmath>

namespace {
// Values outside -32,767..32,767 become 32,767 when positive and -32,768 otherwise.
inline int16_t Saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32767) return -32768;
    return int16_t(v);
}
// Kept inside 0..2^30 so that the fraction never overflows.
inline int32_t StepFor(int64_t pitch, uint32_t rate) {
    const double step = std::trunc((double(pitch) * double(rate) + 22050.0) / 44100.0);
    return step <= 0 ? 0 : step >= double(1 << 30) ? (1 << 30) : int32_t(step);
}
} // namespace

TWaveData::TWaveData(TVFile* stream, TWaveM& mixer)
    : Mixer(mixer), Stream(stream), FetchL(new int32_t[MaxBlockFetches + 2]), FetchR(new int32_t[MaxBlockFetches + 2]),
      Interp(new int32_t[2 * TWaveM::BlockFrames]), FetchBytes(new uint8_t[4 * MaxBlockFetches]) {
    if (Stream) Head.Read(*Stream);
    Total = Head.Frames();
    ActiveStep = PendingStep = StepFor(One, Head.Format.SamplesPerSec);
}

TWaveData::~TWaveData() { Stop(); }

bool TWaveData::Registered() const { return Mixer.HasVoice(this); }

void TWaveData::SetVolume(int left, int right) {
    PendingLeft = std::clamp(left, -One, One);
    PendingRight = std::clamp(right, -One, One);
}

int TWaveData::SetPitch(int pitch) {
    Pitch = pitch;
    PendingStep = StepFor(pitch, Head.Format.SamplesPerSec);
    return PendingStep;
}

void TWaveData::RestartDecoding() {
    Reader.Begin(Stream, SoundStreamHeader::Size + int64_t(Head.ExtraBytes < 0 ? 0 : Head.ExtraBytes));
}

void TWaveData::Start() {
    if (Total == 0) return;
    Mixer.WaveTimerTimer();
    if (!Mixer.HasOutput()) Mixer.Start();
    if (Registered()) return;
    PrevL = PrevR = CurL = CurR = 0;
    FramesRead = 0;
    Fraction = One;
    if (Mixer.VoiceCount() >= TWaveM::MaxVoices) return;
    RestartDecoding();
    Mixer.WaveTimerTimer();
    VoiceBlock = LastLiveBlock = (Mixer.RingIndex() + TWaveM::LeadBlocks) % TWaveM::RingBlocks;
    for (int k = 0; k < TWaveM::PreMixBlocks; ++k) MixBlock();
    Mixer.AddVoice(this);
    Mixer.WaveTimerTimer();
}

void TWaveData::Stop() {
    if (!Mixer.RemoveVoice(this)) return;
    Mixer.WaveTimerTimer();
}

void TWaveData::MixBlock() {
    ActiveStep = PendingStep;
    ActiveLeft = PendingLeft;
    ActiveRight = PendingRight;
    // The main window's volume percent (-1: no volume offered).
    const int m = App().VolumePercent;
    if (m != -1) {
        Mixer.LastMasterVolume = m;
        ActiveLeft = m * ActiveLeft / 100;
        ActiveRight = m * ActiveRight / 100;
    }
    const int b = VoiceBlock;
    if (FramesRead < Total) LastLiveBlock = b;
    int16_t* out = Mixer.Block(b);
    const bool stereo = Head.Format.Stereo();
    if (Head.Format.EightBit()) {
        if (stereo) MixFrames<true, true>(out);
        else MixFrames<true, false>(out);
    } else {
        if (stereo) MixFrames<false, true>(out);
        else MixFrames<false, false>(out);
    }
}

template <bool Eight, bool Stereo> void TWaveData::MixFrames(int16_t* out) {
    // The source frames of the whole block are fetched first when the sound does not end in
    // it; frame i then lies between fetched frames (Fraction + i x step) / 4096 and the next.
    // The result is the same as fetching frame by frame below.
    const int64_t span = int64_t(Fraction) + int64_t(TWaveM::BlockFrames - 1) * ActiveStep;
    const int32_t fetches = int32_t(span / One);
    if (fetches <= MaxBlockFetches && uint64_t(FramesRead) + uint64_t(fetches) < uint64_t(Total)) {
        int32_t* xl = FetchL.get();
        int32_t* xr = FetchR.get();
        xl[0] = PrevL, xl[1] = CurL, xr[0] = PrevR, xr[1] = CurR;
        if constexpr (Eight) {
            for (int32_t j = 0; j < fetches; ++j) {
                xl[2 + j] = Reader.ReadSample8L() * 256;
                if constexpr (Stereo) xr[2 + j] = Reader.ReadSample8R() * 256;
            }
        } else {
            uint8_t* bytes = FetchBytes.get();
            const int32_t width = Stereo ? 4 : 2;
            Reader.ReadBytes(bytes, fetches * width);
            for (int32_t j = 0; j < fetches; ++j) {
                const uint8_t* b = bytes + j * width;
                xl[2 + j] = int16_t(uint16_t(b[0] | b[1] << 8));
                if constexpr (Stereo) xr[2 + j] = int16_t(uint16_t(b[2] | b[3] << 8));
            }
        }
        // Interpolated frames first, then the saturating sum, each loop free of branches.
        const int32_t step = ActiveStep, vl = ActiveLeft, vr = ActiveRight;
        int32_t* frames = Interp.get();
        int32_t pos = Fraction;
        for (int i = 0; i < TWaveM::BlockFrames; ++i, pos += step) {
            const int32_t k = pos >> 12, f = pos & (One - 1);
            frames[2 * i] = ((One - f) * xl[k] + f * xl[k + 1]) / One;
            frames[2 * i + 1] = Stereo ? ((One - f) * xr[k] + f * xr[k + 1]) / One : frames[2 * i];
        }
        for (int i = 0; i < 2 * TWaveM::BlockFrames; i += 2) {
            out[i] = Saturate(out[i] + vl * frames[i] / One);
            out[i + 1] = Saturate(out[i + 1] + vr * frames[i + 1] / One);
        }
        PrevL = xl[fetches], CurL = xl[fetches + 1];
        PrevR = Stereo ? xr[fetches] : 0, CurR = Stereo ? xr[fetches + 1] : 0;
        FramesRead += uint32_t(fetches);
        Fraction = int32_t(int64_t(Fraction) + int64_t(TWaveM::BlockFrames) * step - int64_t(fetches) * One);
        VoiceBlock = (VoiceBlock + 1) % TWaveM::RingBlocks;
        return;
    }
    int32_t frac = Fraction;
    const int32_t step = ActiveStep, vl = ActiveLeft, vr = ActiveRight;
    int32_t pl = PrevL, pr = PrevR, cl = CurL, cr = CurR;
    for (int i = 0; i < TWaveM::BlockFrames; ++i, out += 2) {
        while (frac >= One) {
            pl = cl;
            pr = cr;
            if constexpr (Eight) {
                cl = Reader.ReadSample8L() * 256;
                if constexpr (Stereo) cr = Reader.ReadSample8R() * 256;
            } else {
                cl = Reader.ReadSample16();
                if constexpr (Stereo) cr = Reader.ReadSample16();
            }
            frac -= One;
            if (++FramesRead >= Total) {
                frac = One;
                if (Loop) {
                    RestartDecoding();
                    FramesRead = 0;
                    continue;
                }
                PrevL = pl, PrevR = pr, CurL = cl, CurR = cr;
                Fraction = frac;
                VoiceBlock = (VoiceBlock + 1) % TWaveM::RingBlocks;
                // The sound has ended: one frame is counted per block until its audio queued
                // ahead has been played, then the voice leaves the table.
                if (FramesRead > Total + uint32_t(TWaveM::PreMixBlocks)) Stop();
                return;
            }
        }
        const int32_t l = ((One - frac) * pl + frac * cl) / One;
        const int32_t r = Stereo ? ((One - frac) * pr + frac * cr) / One : l;
        frac += step;
        out[0] = Saturate(out[0] + vl * l / One);
        out[1] = Saturate(out[1] + vr * r / One);
    }
    PrevL = pl, PrevR = pr, CurL = cl, CurR = cr;
    Fraction = frac;
    VoiceBlock = (VoiceBlock + 1) % TWaveM::RingBlocks;
}
