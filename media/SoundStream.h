// The stored sound stream: the 26-byte head (`SoundStreamHeader`) of every sound the documents
// keep, followed by 16-bit PCM as it is or 8-bit PCM in `NibbleDeltaCode`.
//
//   offset  0  18 bytes  the wave format record (TWaveFormat)
//   offset 18   4 bytes  extra-byte count n: bytes between the head and the samples
//   offset 22   4 bytes  PCM byte length L of the decoded data
//   offset 26 + n        the samples
//
// All integers little-endian.
#pragma once

#include <cstdint>

class TVFile;

// The 18-byte wave format record as it is stored (tag 1 = PCM).
struct TWaveFormat {
    static constexpr int Size = 18;
    uint16_t FormatTag = 1;
    uint16_t Channels = 1;
    uint32_t SamplesPerSec = 22050;
    uint32_t AvgBytesPerSec = 44100;
    uint16_t BlockAlign = 2;
    uint16_t BitsPerSample = 16;
    uint16_t ExtraSize = 0;

    void FromBytes(const uint8_t* b);
    void ToBytes(uint8_t* b) const;
    bool Stereo() const { return Channels == 2; }
    // 8-bit data is stored in the nibble delta code; any other bit count counts as 16.
    bool EightBit() const { return BitsPerSample == 8; }
    // The output format of the mixer: 44,100 Hz, 16-bit, stereo.
    static TWaveFormat MixerOutput();
    // PCM at any of the rates, channel counts and sample sizes.
    static TWaveFormat Pcm(uint32_t rate, int channels, int bits);
};

struct SoundStreamHeader {
    static constexpr int Size = 26;
    TWaveFormat Format;
    int32_t ExtraBytes = 0;
    uint32_t PcmLength = 0;

    // Reads the head at the stream's position 0 (zeros past the end); the position is left at 26.
    void Read(TVFile& stream);
    // Writes the head at the stream's current position.
    void Write(TVFile& stream) const;
    // Frames of the decoded sound: L, halved above 8 bits, halved again in stereo.
    uint32_t Frames() const;
};
