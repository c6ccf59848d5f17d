#include "media/WaveData.h"

#include "media/WaveM.h"
#include "model/Host.h"
#include "model/VFile.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// The step for a pitch: trunc((pitch x rate + 22,050) / 44,100), kept within 0..MaxStep.
int32_t StepFor(int64_t pitch, uint32_t rate) {
    const double step = std::trunc((double(pitch) * double(rate) + 22050.0) / 44100.0);
    return step <= 0 ? 0 : step >= double(TWaveData::MaxStep) ? TWaveData::MaxStep : int32_t(step);
}
} // namespace

TWaveData::TWaveData(TVFile* stream, TWaveM& mixer, TVoiceOwner* owner)
    : Owner(owner), Mixer(mixer), Stream(stream), Samples(new int16_t[2 * (MaxBlockFetches + 2 + kFramePairSlack)]()),
      Pairs(new TFramePair[MaxBlockFetches + 1 + kFramePairSlack]) {
    if (Stream) Head.Read(*Stream);
    Total = Head.Frames();
    ActiveStep = PendingStep = StepFor(One, Head.Format.SamplesPerSec);
}

TWaveData::~TWaveData() {
    Owner = nullptr;
    Stop(false, true);
}

bool TWaveData::Registered() const { return Mixer.HasVoice(this); }

void TWaveData::SetStream(TVFile* stream) {
    Stream = stream;
    Reader.SetStream(stream);
}

void TWaveData::SetVolume(int left, int right) {
    left = std::clamp(left, -One, One);
    right = std::clamp(right, -One, One);
    if (left != PendingLeft || right != PendingRight) RemixWanted = true;
    PendingLeft = left;
    PendingRight = right;
}

int TWaveData::SetPitch(int pitch) {
    if (pitch != Pitch) {
        RemixWanted = true;
        Pitch = pitch;
    }
    PendingStep = StepFor(pitch, Head.Format.SamplesPerSec);
    return PendingStep;
}

void TWaveData::RefreshPitch() {
    RemixWanted = true;
    PendingStep = StepFor(Pitch, Head.Format.SamplesPerSec);
}

int64_t TWaveData::DataStart() const {
    return int64_t(SoundStreamHeader::Size) + std::max<int64_t>(Head.ExtraBytes, 0);
}

void TWaveData::RestartDecoding() { Reader.Begin(Stream, DataStart()); }

// ---------------------------------------------------------------------------------------------
// Start and stop.

void TWaveData::Start() {
    if (Total == 0) return;
    Mixer.WaveTimerTimer();
    if (!Mixer.HasOutput()) Mixer.Start();
    if (Registered()) return;
    for (TVoiceSnapshot& s : Snaps) s.FramesRead = -1;
    PrevL = PrevR = CurL = CurR = 0;
    FramesRead = 0;
    Fraction = One;
    RemixWanted = false;
    Countdown = 0;
    Master = -1;
    // A full table leaves the voice silent; it is still stopped and deleted normally.
    if (!Mixer.HasFreeSlot()) return;
    RestartDecoding();
    Mixer.WaveTimerTimer();
    VoiceBlock = LastLiveBlock = (Mixer.RingIndex() + TWaveM::LeadBlocks) % TWaveM::RingBlocks;
    for (int k = 0; k < TWaveM::PreMixBlocks; ++k) MixBlock();
    Mixer.AddVoice(this);
    Mixer.WaveTimerTimer();
}

void TWaveData::Stop(bool deleteSelf, bool takeOut) {
    if (!Mixer.RemoveVoice(this)) return;
    RemixWanted = false;
    Countdown = 0;
    Mixer.WaveTimerTimer();
    VoiceBlock = (Mixer.RingIndex() + TWaveM::LeadBlocks) % TWaveM::RingBlocks;
    // While the run is paused the queued audio would play on resuming: it goes in any case.
    if (SimState().Paused) TakeOut(false);
    else if (takeOut) TakeOut(Total >= FadeFrames);
    for (TVoiceSnapshot& s : Snaps) s.FramesRead = -1;
    if (deleteSelf && Owner) {
        TVoiceOwner* owner = Owner;
        Owner = nullptr;
        owner->PlayerEnded(); // may delete this voice
    }
}

// ---------------------------------------------------------------------------------------------
// Mixing.

TVoiceSnapshot TWaveData::Capture() const {
    TVoiceSnapshot s;
    s.Offset = Reader.NextOffset();
    s.Code = Reader.Code;
    s.FramesRead = FramesRead;
    s.Fraction = Fraction;
    s.PrevL = PrevL, s.PrevR = PrevR, s.CurL = CurL, s.CurR = CurR;
    s.VolL = ActiveLeft, s.VolR = ActiveRight, s.Step = ActiveStep;
    return s;
}

void TWaveData::Restore(const TVoiceSnapshot& s, bool withVolumes) {
    Reader.Resume(s.Offset, s.Code);
    FramesRead = s.FramesRead;
    Fraction = s.Fraction;
    PrevL = s.PrevL, PrevR = s.PrevR, CurL = s.CurL, CurR = s.CurR;
    if (withVolumes) ActiveLeft = s.VolL, ActiveRight = s.VolR, ActiveStep = s.Step;
}

void TWaveData::MixBlock() {
    if (Countdown > 0) --Countdown;
    ActiveStep = PendingStep;
    ActiveLeft = PendingLeft;
    ActiveRight = PendingRight;
    // While re-mixing the voice mixes the queued blocks again, without a nested re-mix.
    if (RemixWanted && Countdown == 0 && !Remixing) Remix();
    // The main window's volume percent (-1: no volume offered). A change re-mixes every voice's
    // queued blocks, so that all of them are heard at the new volume at once.
    const int m = App().VolumePercent;
    if (m != -1) {
        const int32_t percent = std::clamp(m, 0, 100);
        if (Master != -1 && percent != Master) RemixWanted = true;
        Master = percent;
        Mixer.LastMasterVolume = m;
        ActiveLeft = percent * ActiveLeft / 100;
        ActiveRight = percent * ActiveRight / 100;
    }
    const int b = VoiceBlock;
    Snaps[size_t(b)] = Capture();
    if (FramesRead < Total) LastLiveBlock = b;
    const TRun run = Decode(Mixer.Block(b), ActiveLeft, ActiveRight, nullptr);
    VoiceBlock = (b + 1) % TWaveM::RingBlocks;
    // The sound has ended: one frame is counted per block until its audio queued ahead has been
    // played, then the voice leaves the table and tells its owner.
    if (run == TRun::Ended && !Remixing && FramesRead > Total + TWaveM::PreMixBlocks) Stop(true, true);
}

// Takes the voice's audio out of its queued blocks from the voice block on: each block is decoded
// again from its snapshot and subtracted. With ramp the first 512 frames are weighted from 0 up
// to the full value, so that the sound fades out over one block instead of being cut.
void TWaveData::TakeOut(bool ramp) {
    int b = VoiceBlock;
    if (Snaps[size_t(b)].FramesRead < 0) return;
    FramesRead = Snaps[size_t(b)].FramesRead;
    int32_t counter = 0;
    for (int n = 0; n < TWaveM::RingBlocks; ++n, b = (b + 1) % TWaveM::RingBlocks) {
        const TVoiceSnapshot& s = Snaps[size_t(b)];
        // Blocks of an earlier pass around the ring.
        if (s.FramesRead < FramesRead) continue;
        Restore(s, true);
        if (Decode(Mixer.Block(b), -ActiveLeft, -ActiveRight, ramp ? &counter : nullptr) == TRun::Ended) break;
        if (b == LastLiveBlock) break;
    }
}

// Mixes the queued blocks again from 8 blocks after the play position on with the pending step
// and volumes: their old audio is taken out, the state of the first of them restored, and the
// voice mixes forward to where it was.
void TWaveData::Remix() {
    RemixWanted = false;
    Remixing = true;
    const int end = VoiceBlock;
    const TVoiceSnapshot live = Capture();
    Mixer.WaveTimerTimer();
    VoiceBlock = (Mixer.RingIndex() + TWaveM::LeadBlocks) % TWaveM::RingBlocks;
    TakeOut(false);
    VoiceBlock = (Mixer.RingIndex() + TWaveM::LeadBlocks) % TWaveM::RingBlocks;
    const TVoiceSnapshot& first = Snaps[size_t(VoiceBlock)];
    if (first.FramesRead < 0) {
        // Nothing queued: the voice goes on where it was.
        Restore(live, false);
        VoiceBlock = end;
    } else {
        Restore(first, false);
        for (int n = 0; VoiceBlock != end && n < TWaveM::RingBlocks; ++n) {
            MixBlock();
            if (n >= 65) Mixer.WaveTimerTimer();
        }
    }
    Remixing = false;
    Countdown = RemixInterval;
}

TWaveData::TRun TWaveData::Decode(int16_t* out, int32_t volL, int32_t volR, int32_t* ramp) {
    const bool eight = Head.Format.EightBit(), stereo = Head.Format.Stereo();
    if (!ramp || *ramp >= TWaveM::BlockFrames) {
        if (eight ? (stereo ? DecodeFast<true, true>(out, volL, volR) : DecodeFast<true, false>(out, volL, volR))
                  : (stereo ? DecodeFast<false, true>(out, volL, volR) : DecodeFast<false, false>(out, volL, volR)))
            return TRun::Filled;
    }
    if (eight) {
        return stereo ? DecodeFrames<true, true>(out, volL, volR, ramp) : DecodeFrames<true, false>(out, volL, volR, ramp);
    }
    return stereo ? DecodeFrames<false, true>(out, volL, volR, ramp) : DecodeFrames<false, false>(out, volL, volR, ramp);
}

template <bool Eight, bool Stereo> void TWaveData::Fetch(int32_t& l, int32_t& r) {
    if constexpr (Eight) {
        l = Reader.ReadSample8L() * 256;
        if constexpr (Stereo) r = Reader.ReadSample8R() * 256;
    } else {
        l = Reader.ReadSample16();
        if constexpr (Stereo) r = Reader.ReadSample16();
    }
}

// A block inside the sound (it neither ends nor loops in it, at pitches up to about 4): the
// source frames of the whole block are fetched at once, laid out as pairs, and mixed by the
// kernel. The result is the one of DecodeFrames.
template <bool Eight, bool Stereo> bool TWaveData::DecodeFast(int16_t* out, int32_t volL, int32_t volR) {
    const int64_t fetches = (int64_t(Fraction) + int64_t(TWaveM::BlockFrames - 1) * ActiveStep) / One;
    if (fetches > MaxBlockFetches || FramesRead + fetches >= Total) return false;
    constexpr int ch = Stereo ? 2 : 1;
    const int32_t n = int32_t(fetches);
    // Frame j of x: 0 the previous frame, 1 the current one, then the fetched ones.
    int16_t* x = Samples.get();
    x[0] = int16_t(PrevL), x[ch] = int16_t(CurL);
    if constexpr (Stereo) x[1] = int16_t(PrevR), x[3] = int16_t(CurR);
    int16_t* fetched = x + 2 * ch;
    if constexpr (Eight) {
        for (int32_t j = 0; j < n; ++j) {
            fetched[ch * j] = int16_t(Reader.ReadSample8L() * 256);
            if constexpr (Stereo) fetched[2 * j + 1] = int16_t(Reader.ReadSample8R() * 256);
        }
    } else {
        Reader.ReadBytes(reinterpret_cast<uint8_t*>(fetched), n * ch * 2);
        if constexpr (std::endian::native == std::endian::big)
            for (int32_t j = 0; j < n * ch; ++j) {
                const uint16_t v = uint16_t(fetched[j]);
                fetched[j] = int16_t(uint16_t(v << 8 | v >> 8));
            }
    }
    TFramePair* pairs = Pairs.get();
    BuildFramePairs(x, n, Stereo, pairs);
    MixFramePairs(out, TWaveM::BlockFrames, pairs, Fraction, ActiveStep, volL, volR);
    PrevL = x[ch * n], CurL = x[ch * (n + 1)];
    if constexpr (Stereo) PrevR = x[2 * n + 1], CurR = x[2 * n + 3];
    FramesRead += n;
    Fraction = int32_t(int64_t(Fraction) + int64_t(TWaveM::BlockFrames) * ActiveStep - int64_t(n) * One);
    return true;
}

// Frame by frame: fetch source frames while the fraction has passed the current one, loop or
// end at the end of the data, interpolate, weight (the take-out's fade) and add.
template <bool Eight, bool Stereo>
TWaveData::TRun TWaveData::DecodeFrames(int16_t* out, int32_t volL, int32_t volR, int32_t* ramp) {
    int32_t frac = Fraction;
    const int32_t step = ActiveStep;
    int32_t pl = PrevL, pr = PrevR, cl = CurL, cr = CurR;
    TRun run = TRun::Filled;
    for (int i = 0; i < TWaveM::BlockFrames && run == TRun::Filled; ++i, out += 2) {
        // At the end of the data the rest of the step is dropped: the fraction starts over at
        // one frame, and the first frame of the next pass is fetched. A loop of one frame ends
        // that pass as well; the frame's fetching stops there (fraction 0), as after the first
        // frame of a longer loop, so that a frame never fetches more than the loop and one
        // frame, whatever the pitch.
        bool wrapped = false;
        while (frac >= One) {
            pl = cl;
            pr = cr;
            Fetch<Eight, Stereo>(cl, cr);
            frac -= One;
            if (++FramesRead >= Total) {
                if (!wrapped) frac = One;
                wrapped = true;
                if (!Loop) {
                    run = TRun::Ended;
                    break;
                }
                // The window usually still holds the start of a short loop.
                Reader.Rewind(DataStart());
                FramesRead = 0;
            }
        }
        if (run == TRun::Ended) break;
        const int32_t l = mixkernel::Interpolate(pl, cl, frac);
        const int32_t r = Stereo ? mixkernel::Interpolate(pr, cr, frac) : l;
        frac += step;
        int32_t addL = volL * l / One, addR = volR * r / One;
        if (ramp) {
            const int32_t w = std::min(*ramp, int32_t(TWaveM::BlockFrames));
            addL = w * addL / TWaveM::BlockFrames;
            addR = w * addR / TWaveM::BlockFrames;
            if (*ramp <= TWaveM::BlockFrames) ++*ramp;
        }
        out[0] = mixkernel::Saturate(out[0] + addL);
        out[1] = mixkernel::Saturate(out[1] + addR);
    }
    PrevL = pl, PrevR = pr, CurL = cl, CurR = cr;
    Fraction = frac;
    return run;
}
