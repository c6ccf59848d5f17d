// `NibbleDeltaCode`: the code of 8-bit PCM in the stored sound stream.
//
// Each channel predicts its previous sample (minus 128). The difference d is written as 4-bit
// nibbles, high nibble of a byte first: one nibble for |d| <= 7 (two's complement, the value 8
// never a difference), else the escape nibble 8 and the two nibbles of d's low byte. Stereo
// differences alternate left, right. The decoder wraps its accumulator after an escaped
// difference, which restores differences of up to +-255 exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NibbleDeltaCode {

class Encoder {
public:
    explicit Encoder(bool stereo = false) : Stereo(stereo) {}
    // Appends the code of n unsigned 8-bit samples (interleaved in stereo) to out; the
    // predictors, the channel and a half-filled byte carry over to the next call.
    void Encode(const uint8_t* pcm, size_t n, std::vector<uint8_t>& out);
    // Appends a half-filled last byte (its low nibble 0).
    void Finish(std::vector<uint8_t>& out);

private:
    void Put(unsigned nibble, std::vector<uint8_t>& out) {
        if (HalfPending) {
            out.push_back(uint8_t(Half | nibble));
            HalfPending = false;
        } else {
            Half = uint8_t(nibble << 4);
            HalfPending = true;
        }
    }
    bool Stereo;
    int Predictor[2] = {0, 0};
    int Channel = 0;
    uint8_t Half = 0;
    bool HalfPending = false;
};

// The decoding state of the sample readers: an accumulator per channel, the byte last read and
// whether its low nibble is still to be used (shared by both channels).
struct Decoder {
    int32_t Accumulator[2] = {0, 0};
    uint8_t LastByte = 0;
    bool LowPending = false;

    void Reset() { *this = Decoder(); }
    // The next value (sample - 128, -128..127) of channel ch; nextByte() yields the data bytes.
    template <class NextByte> int Read(int ch, NextByte&& nextByte) {
        int d;
        bool escaped = false;
        if (!LowPending) {
            const uint8_t b = nextByte();
            if ((b >> 4) == 8) {
                const uint8_t c = nextByte();
                d = int8_t(uint8_t((b & 15) << 4 | c >> 4));
                LastByte = c;
                escaped = true;
            } else {
                d = SignExtend(b >> 4);
                LastByte = b;
            }
            LowPending = true;
        } else {
            const unsigned n = LastByte & 15u;
            LowPending = false;
            if (n == 8) {
                LastByte = nextByte();
                d = int8_t(LastByte);
                escaped = true;
            } else {
                d = SignExtend(n);
            }
        }
        int32_t& acc = Accumulator[ch];
        // Only damaged data drives the accumulator far out of range; it is held well inside
        // 32 bits so that no stream can overflow it.
        acc = acc + d;
        if (acc > (1 << 24)) acc = 1 << 24;
        if (acc < -(1 << 24)) acc = -(1 << 24);
        if (escaped) {
            if (acc > 127) acc -= 256;
            else if (acc < -128) acc += 256;
        }
        if (acc > 127) return -127;
        if (acc < -128) return 127;
        return acc;
    }

private:
    static int SignExtend(unsigned nibble) { return nibble >= 8 ? int(nibble) - 16 : int(nibble); }
};

} // namespace NibbleDeltaCode
