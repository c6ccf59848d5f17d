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

TWaveData::TWaveData(TVFile* stream, TWaveM& mixer) : Mixer(mixer), Stream(stream) {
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
