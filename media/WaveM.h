// The software mixer (`TWaveM`): one ring of 256 blocks of 2,048 bytes (44,100 Hz, 16-bit
// stereo, 512 frames a block, about 2.97 s) that the audio device plays endlessly, and the
// table of voices that mix into it far ahead of the play position. The same module holds the
// codecs of the stored sound stream, the movie export's pull of mixed blocks and the sound
// editor's preview player.
//
// Threads: the ring, the voice table and the flags belong to the user-interface thread, which
// refills the ring (WaveTimerTimer, from the cooperative yield and every voice operation). The
// device's audio thread only copies ring bytes at the play position and counts them; the
// refill reads that count. Voices write at least 8 blocks ahead of it, so the two never touch
// the same block and no lock is taken.
#pragma once

#include "media/AudioDevice.h"
#include "media/SoundStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TObj;
class TVFile;
class TWaveData;

// A source the mixer asks for each block shortly before it is played (the MIDI synthesizer): it
// adds its sound into the block, LeadBlocks ahead of the play position.
class TBlockSynth {
public:
    virtual ~TBlockSynth() = default;
    virtual void MixBlock(int16_t* block, int frames) = 0;
    // The mixer ends while the source is still attached.
    virtual void MixerGone() {}
};

class TWaveM {
public:
    static constexpr int BlockFrames = 512;
    static constexpr int BlockBytes = 2048;
    static constexpr int RingBlocks = 256;
    static constexpr int RingBytes = BlockBytes * RingBlocks;
    static constexpr int VoiceSlots = 1024;
    static constexpr int MaxVoices = 1023;
    // Voices mix this many blocks after the play position; a new voice pre-mixes PreMixBlocks.
    static constexpr int LeadBlocks = 8;
    static constexpr int PreMixBlocks = 240;

    TWaveM();
    ~TWaveM();
    TWaveM(const TWaveM&) = delete;
    TWaveM& operator=(const TWaveM&) = delete;

    // A run starts (and a voice starts without an output): the started flag is set and the
    // output opened unless one is open; while the run steps offline no device is opened.
    void Start();
    // The end of a run: clears the started flag and returns what it was; the output stays open.
    bool ClearStarted();
    void CloseOutput();
    // The run's pause: the output holds and refills do nothing; nothing without an output.
    void SetPaused(bool pause);
    // Every voice recomputes its step from its pitch; returns the voice count.
    int RefreshPitch();
    // The refill: zeroes the blocks played since the last refill and lets every voice mix as
    // many blocks ahead.
    void WaveTimerTimer();
    // The offline pull of the movie export: the next ring block in play order, mixed.
    const uint8_t* MixNextBlock();

    // The sound editor's player of raw PCM: length bytes from offset of the stream, once or
    // endlessly, on a device of its own, independent of the ring and its pause.
    void PlayPreview(const TWaveFormat& format, TVFile* raw, int offset, int length, bool loop);
    void StopPreview();
    bool PreviewPlaying() const;
    // The media import's test play: sound appended while it plays (seconds of room), on the
    // preview's device; null (with the warning) when no output opens. StopPreview ends it.
    TStreamSource* PlayStream(const TWaveFormat& format, int seconds);

    // The stored sound stream (SoundCodec.cpp).
    static void EncodeSound(const TWaveFormat& format, TVFile* raw, TVFile* stored);
    static void DecodeSound(TWaveFormat* formatOut, TVFile* stored, TVFile* raw);
    static int ImportWav(const std::string& fileName, TVFile* stored);
    static void WriteAuFile(TVFile* stored, const std::string& fileName, TObj* part);

    // The voice table: false when 1,023 voices are registered. A removed voice leaves an empty
    // slot for the next one; trailing empty slots are trimmed.
    bool AddVoice(TWaveData* voice);
    bool RemoveVoice(TWaveData* voice);
    bool HasVoice(const TWaveData* voice) const;
    // A voice started now would find a slot.
    bool HasFreeSlot() const;
    int VoiceCount() const { return Count; }
    // The MIDI synthesizer that renders into the ring (one at a time).
    void SetSynth(TBlockSynth* synth);
    void RemoveSynth(TBlockSynth* synth);

    int16_t* Block(int b) { return reinterpret_cast<int16_t*>(Ring.get() + size_t(b) * BlockBytes); }
    const uint8_t* RingBytesData() const { return Ring.get(); }
    int RingIndex() const { return Index; }
    bool IsStarted() const { return Started; }
    bool IsPaused() const { return Paused; }
    bool HasOutput() const { return Output != nullptr; }
    // Bytes of the ring the output has played since it was opened.
    uint64_t PlayedBytes() const { return Source.Played(); }
    // The last master volume a voice saw (-1 before any); voices keep it up to date (each voice
    // re-mixes its queued blocks when it sees a change).
    int LastMasterVolume = -1;

private:
    void ZeroBlocks(int from, int n);
    void MixVoices(int blocks);
    void MixSynth(int playing);

    std::unique_ptr<uint8_t[]> Ring;
    int Index = 0;
    std::array<TWaveData*, VoiceSlots> Voices{};
    int Count = 0;
    TBlockSynth* Synth = nullptr;
    int SynthIndex = -1; // the next block the synthesizer renders
    bool Started = false;
    bool Paused = false;
    bool InRefill = false;
    TRingSource Source;
    std::unique_ptr<TAudioDevice> Output;
    std::unique_ptr<TBufferSource> PreviewSource;
    std::unique_ptr<TStreamSource> StreamSource;
    std::unique_ptr<TAudioDevice> PreviewOutput;
};

// The one mixer of the program, made on first use (no audio object exists before a sound is
// used); WaveMExists tells whether it was made.
TWaveM& WaveM();
bool WaveMExists();
// Ends the mixer (at exit and between tests).
void DestroyWaveM();

// One 16-bit sample to one G.711 mu-law byte (bias 132, clipping at 32,635, zero trap).
uint8_t MuLawEncode(int sample);

// Checks and mends the head of a stored sound stream just read from a document (strict for
// the current document format); the sound part's load calls it.
void RepairSoundHeader(TVFile& stream, bool strict);

// The import's detailed answer: the duration in ms (>= 0), or why it failed. TooLarge: the
// samples would not fit a stream (below 2 GB); the sound is refused, not cut, and the stream
// is left empty.
enum class TWavImport { Ok, NoWaveFile, Damaged, TooLarge };
TWavImport ImportWavFile(const std::string& fileName, TVFile* stored, int* durationMs);
