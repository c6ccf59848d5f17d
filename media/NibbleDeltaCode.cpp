/*
 * Turns 8-bit samples into difference nibbles; Encode may be called repeatedly, and Finish after
 * the last call flushes an odd nibble.
 */
#include "media/NibbleDeltaCode.h"

namespace NibbleDeltaCode {

void Encoder::Encode(const uint8_t* pcm, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        const int v = int(pcm[i]) - 128;
        const int d = v - Predictor[Channel];
        Predictor[Channel] = v;
        if (Stereo) Channel ^= 1;
        if (d >= -7 && d <= 7) {
            Put(unsigned(d) & 15u, out);
        } else {
            // Going from sample 128 to 228, d is 100 (0x64), written as 8, 6, 4.
            Put(8, out);
            Put((unsigned(d) >> 4) & 15u, out);
            Put(unsigned(d) & 15u, out);
        }
    }
}

void Encoder::Finish(std::vector<uint8_t>& out) {
    if (HalfPending) Put(0, out);
}

} // namespace NibbleDeltaCode
