// A voice (`TWaveData`): plays one stored sound stream into the mixer's ring. It decodes the
// stream, resamples it to 44,100 Hz by linear interpolation with a pitch factor, scales it by a
// left and a right volume and adds it, saturating, into the ring's blocks, far ahead of the
// play position. Arithmetic is integer fixed point: volumes, pitch and step in 1/4096.
//
// Used on the user-interface thread only.
#pragma once

#include "media/SoundReader.h"
#include "media/SoundStream.h"

#include <cstdint>
#include <memory>

class TVFile;
class TWaveM;

class TWaveData {
public:
    static constexpr int32_t One = 4096;

    // Reads the head; the stream position is left after it.
    TWaveData(TVFile* stream, TWaveM& mixer);
    ~TWaveData();
    TWaveData(const TWaveData&) = delete;
    TWaveData& operator=(const TWaveData&) = delete;

    // Another stream object for the same data.
    void SetStream(TVFile* stream) { Stream = stream; }
    // Registers the voice and pre-mixes 240 blocks from 8 blocks after the play position.
    void Start();
    // Unregisters the voice; its audio queued in the ring plays on.
    void Stop();
    // Volumes (4096 = 1.0, at most 4096) and pitch from the next block on.
    void SetVolume(int left, int right);
    int SetPitch(int pitch);
    int GetPitch() const { return Pitch; }
    // Mixes the voice's next block into the ring.
    void MixBlock();

    bool Loop = false;
    bool Registered() const;
    uint32_t TotalFrames() const { return Total; }
    const SoundStreamHeader& Header() const { return Head; }
    int Step() const { return ActiveStep; }

private:
    template <bool Eight, bool Stereo> void MixFrames(int16_t* out);
    void RestartDecoding();

    // Source frames fetched for one block at once (pitches up to 4 times the rate).
    static constexpr int32_t MaxBlockFetches = 2048 + 1;
    TWaveM& Mixer;
    TVFile* Stream;
    SoundStreamHeader Head;
    TSoundReader Reader;
    int32_t PrevL = 0, PrevR = 0, CurL = 0, CurR = 0;
    int32_t ActiveStep = 0, ActiveLeft = One, ActiveRight = One;
    int32_t PendingStep = 0, PendingLeft = One, PendingRight = One;
    int32_t Fraction = One;
    uint32_t Total = 0;
    uint32_t FramesRead = 0;
    int32_t Pitch = One;
    int VoiceBlock = 0;
    int LastLiveBlock = 0;
    std::unique_ptr<int32_t[]> FetchL, FetchR, Interp;
    std::unique_ptr<uint8_t[]> FetchBytes;
};
