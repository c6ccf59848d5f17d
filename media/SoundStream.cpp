/*
 * Converts the stream's head between its stored bytes and its fields. The integers are assembled
 * byte by byte, so neither the machine's byte order nor struct padding affects the layout. Pcm
 * builds a consistent format, and Frames turns the decoded byte length into a frame count.
 */
#include "media/SoundStream.h"

#include "model/VFile.h"

namespace {
uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t Le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
void Put16(uint8_t* b, uint16_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[k] = uint8_t(v >> (8 * k));
}
} // namespace

void TWaveFormat::FromBytes(const uint8_t* b) {
    FormatTag = Le16(b);
    Channels = Le16(b + 2);
    SamplesPerSec = Le32(b + 4);
    AvgBytesPerSec = Le32(b + 8);
    BlockAlign = Le16(b + 12);
    BitsPerSample = Le16(b + 14);
    ExtraSize = Le16(b + 16);
}

void TWaveFormat::ToBytes(uint8_t* b) const {
    Put16(b, FormatTag);
    Put16(b + 2, Channels);
    Put32(b + 4, SamplesPerSec);
    Put32(b + 8, AvgBytesPerSec);
    Put16(b + 12, BlockAlign);
    Put16(b + 14, BitsPerSample);
    Put16(b + 16, ExtraSize);
}

TWaveFormat TWaveFormat::MixerOutput() { return Pcm(44100, 2, 16); }

TWaveFormat TWaveFormat::Pcm(uint32_t rate, int channels, int bits) {
    TWaveFormat f;
    f.Channels = uint16_t(channels);
    f.SamplesPerSec = rate;
    f.BitsPerSample = uint16_t(bits);
    f.BlockAlign = uint16_t(channels * bits / 8);
    // 44,100 Hz, stereo, 16 bits: a block of 4 bytes and 176,400 bytes per second. The tag and the
    // extra size keep their defaults.
    f.AvgBytesPerSec = rate * f.BlockAlign;
    return f;
}

void SoundStreamHeader::Read(TVFile& stream) {
    uint8_t b[Size];
    stream.Seek(0);
    stream.Read(b, Size);
    Format.FromBytes(b);
    // The count is stored unsigned and kept signed; Write casts it back, so the bytes survive a
    // round trip.
    ExtraBytes = int32_t(Le32(b + 18));
    PcmLength = Le32(b + 22);
}

void SoundStreamHeader::Write(TVFile& stream) const {
    uint8_t b[Size];
    Format.ToBytes(b);
    Put32(b + 18, uint32_t(ExtraBytes));
    Put32(b + 22, PcmLength);
    stream.Write(b, Size);
}

uint32_t SoundStreamHeader::Frames() const {
    uint32_t n = PcmLength;
    // A length of 400 bytes in 16-bit stereo gives 200 values, then 100 frames; odd remainders are
    // dropped.
    if (Format.BitsPerSample > 8) n /= 2;
    if (Format.Channels == 2) n /= 2;
    return n;
}
