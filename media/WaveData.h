// A voice (`TWaveData`): plays one stored sound stream into the mixer's ring. It decodes the
// stream, resamples it to 44,100 Hz by linear interpolation with a pitch factor, scales it by a
// left and a right volume and adds it, saturating, into the ring's blocks, far ahead of the
// play position. Arithmetic is integer fixed point: volumes, pitch and step in 1/4096.
//
// Because it mixes ahead, the voice keeps for each ring block the state it started that block
// with (`TVoiceSnapshot`). With them a change of volume or pitch re-mixes the queued blocks
// (Remix) and a stop takes the voice's audio out of them (TakeOut), both from 8 blocks after the
// play position on, so that changes are heard at once.
//
// Used on the user-interface thread only. Nothing is allocated after construction.
#pragma once

#include "media/MixKernel.h"
#include "media/SoundReader.h"
#include "media/SoundStream.h"

#include <array>
#include <cstdint>
#include <memory>

class TVFile;
class TWaveM;

// Who owns a voice and hears when it ended by itself (a sound part).
class TVoiceOwner {
public:
    // The voice stopped at the end of its sound: the owner lets it go (it may delete it now)
    // and starts from the beginning next time.
    virtual void PlayerEnded() = 0;

protected:
    ~TVoiceOwner() = default;
};

// The state of a voice at the start of one ring block.
struct TVoiceSnapshot {
    int64_t Offset = 0;   // stream offset of the next byte to decode
    NibbleDeltaCode::Decoder Code;
    int64_t FramesRead = -1;   // -1: no audio of this voice in the block
    int32_t Fraction = 0;
    int32_t PrevL = 0, PrevR = 0, CurL = 0, CurR = 0;
    int32_t VolL = 0, VolR = 0, Step = 0;
};

class TWaveData {
public:
    static constexpr int32_t One = 4096;
    // Sounds at least this long fade out over one block when taken out; shorter ones are cut.
    static constexpr int64_t FadeFrames = 8820;
    // The fastest pitch: 256 times (faster ones play at this speed).
    static constexpr int32_t MaxStep = 256 * One;

    // Reads the head; the stream position is left after it.
    TWaveData(TVFile* stream, TWaveM& mixer, TVoiceOwner* owner = nullptr);
    // Stops with take-out.
    ~TWaveData();
    TWaveData(const TWaveData&) = delete;
    TWaveData& operator=(const TWaveData&) = delete;

    // Another stream object for the same data.
    void SetStream(TVFile* stream);
    // Registers the voice and pre-mixes 240 blocks from 8 blocks after the play position.
    void Start();
    // Unregisters the voice. takeOut removes its queued audio from 8 blocks after the play
    // position on (a fade over one block for long sounds); without it the queued audio plays on.
    // deleteSelf (the end of a sound) tells the owner, which lets the voice go. A voice that is
    // not registered is left alone.
    void Stop(bool deleteSelf, bool takeOut);
    // Volumes (4096 = 1.0, at most 4096) and pitch from the next block on; a change re-mixes the
    // queued blocks (at most once in 48 blocks).
    void SetVolume(int left, int right);
    int SetPitch(int pitch);
    int GetPitch() const { return Pitch; }
    // Re-applies the pitch: the voice re-mixes its queued blocks.
    void RefreshPitch();
    // Mixes the voice's next block into the ring.
    void MixBlock();

    bool Loop = false;
    bool Registered() const;
    int64_t TotalFrames() const { return Total; }
    const SoundStreamHeader& Header() const { return Head; }
    int Step() const { return ActiveStep; }
    int PendingStepValue() const { return PendingStep; }
    bool RemixPending() const { return RemixWanted; }
    const TVoiceSnapshot& Snapshot(int block) const { return Snaps[size_t(block)]; }

private:
    // How a run of frames ended: the block was filled, or the sound ended (not looping).
    enum class TRun { Filled, Ended };
    TRun Decode(int16_t* out, int32_t volL, int32_t volR, int32_t* ramp);
    template <bool Eight, bool Stereo> bool DecodeFast(int16_t* out, int32_t volL, int32_t volR);
    template <bool Eight, bool Stereo> TRun DecodeFrames(int16_t* out, int32_t volL, int32_t volR, int32_t* ramp);
    template <bool Eight, bool Stereo> void Fetch(int32_t& l, int32_t& r);
    void RestartDecoding();
    TVoiceSnapshot Capture() const;
    void Restore(const TVoiceSnapshot& s, bool withVolumes);
    void TakeOut(bool ramp);
    void Remix();
    int64_t DataStart() const;

    // Source frames fetched for one block at once (pitches up to about 4 times the rate).
    static constexpr int32_t MaxBlockFetches = 2048 + 1;
    TVoiceOwner* Owner;
    TWaveM& Mixer;
    TVFile* Stream;
    SoundStreamHeader Head;
    TSoundReader Reader;
    int32_t PrevL = 0, PrevR = 0, CurL = 0, CurR = 0;
    int32_t ActiveStep = 0, ActiveLeft = One, ActiveRight = One;
    int32_t PendingStep = 0, PendingLeft = One, PendingRight = One;
    int32_t Fraction = One;
    bool RemixWanted = false;
    bool Remixing = false;
    // Blocks until the next re-mix may happen: a voice re-mixes at most once in 48 blocks.
    static constexpr int32_t RemixInterval = 48;
    int32_t Countdown = 0;
    int64_t Total = 0;
    int64_t FramesRead = 0;
    int32_t Pitch = One;
    // The main window's volume percent this voice mixed with last (-1: none yet).
    int32_t Master = -1;
    int VoiceBlock = 0;
    int LastLiveBlock = 0;
    std::array<TVoiceSnapshot, 256> Snaps;
    // The frames of one block: source samples (previous and current first) and their pairs.
    std::unique_ptr<int16_t[]> Samples;
    std::unique_ptr<TFramePair[]> Pairs;
};
