// The sample readers of a stored sound stream: a 64 KB window over the stream, refilled from
// the stream when it has been read through, and the nibble decoder of 8-bit data. Voices mix
// through them; the decoder, the AU writer and the head repair read frames with them.
#pragma once

#include "media/NibbleDeltaCode.h"

#include <cstdint>
#include <memory>

class TVFile;

class TSoundReader {
public:
    static constexpr int32_t WindowSize = 65536;

    TSoundReader();
    // Reads from offset on (the window is filled by the first read); the decoder starts over.
    void Begin(TVFile* stream, int64_t offset);
    // Goes on reading at offset with the decoder in a state kept earlier; the window is kept
    // when it already reads there.
    void Resume(int64_t offset, const NibbleDeltaCode::Decoder& code);
    // Begins again at offset of the same stream (a loop going round): the window is kept when
    // it holds that offset, so that short loops do not read the stream again on every pass.
    void Rewind(int64_t offset);
    void SetStream(TVFile* stream) { Stream = stream; }

    uint8_t NextByte() {
        if (Index >= WindowSize) Fill();
        return Window[size_t(Index++)];
    }
    // The next left or right value of nibble-coded data (-128..127), each channel on its own
    // accumulator, and the next signed 16-bit value.
    int ReadSample8L() { return Code.Read(0, [this] { return NextByte(); }); }
    int ReadSample8R() { return Code.Read(1, [this] { return NextByte(); }); }
    int ReadSample16() {
        const uint8_t lo = NextByte();
        const uint8_t hi = NextByte();
        return int16_t(uint16_t(lo | hi << 8));
    }
    // The next n bytes as they are (16-bit frames in bulk).
    void ReadBytes(uint8_t* dst, int32_t n);
    // The stream offset of the next byte not read yet.
    int64_t NextOffset() const { return WindowStart + Index; }

    NibbleDeltaCode::Decoder Code;

private:
    void Fill();
    std::unique_ptr<uint8_t[]> Window;
    TVFile* Stream = nullptr;
    int64_t WindowStart = 0;
    int64_t NextRead = 0;
    int32_t Index = WindowSize;
    // Whether the window holds the stream's bytes from WindowStart on (it does after a fill,
    // until the reader is sent elsewhere).
    bool Filled = false;
};
