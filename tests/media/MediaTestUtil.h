// Helpers of the sound tests: streams in a scratch container and generated PCM.
#pragma once

#include "media/SoundStream.h"
#include "model/PFile.h"
#include "model/VFile.h"

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> StreamBytes(TVFile& f) {
    std::vector<uint8_t> b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

inline void SetStreamBytes(TVFile& f, const std::vector<uint8_t>& b) {
    f.Clear();
    if (!b.empty()) f.Write(b.data(), int32_t(b.size()));
    f.Seek(0);
}

// PCM of a format: 8-bit unsigned or 16-bit signed little-endian samples, interleaved.
inline std::vector<uint8_t> PcmBytes(const std::vector<int>& samples, int bits) {
    std::vector<uint8_t> b;
    for (int s : samples) {
        if (bits == 8) {
            b.push_back(uint8_t(s));
        } else {
            b.push_back(uint8_t(s & 0xFF));
            b.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    return b;
}

// Bytes of a RIFF WAVE file with one format chunk and one data chunk (and optional chunks
// after the data).
inline std::string WavFile(const TWaveFormat& f, const std::vector<uint8_t>& data, const std::string& after = "") {
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b += char(uint8_t(v >> (8 * k)));
    };
    uint8_t fmt[TWaveFormat::Size];
    f.ToBytes(fmt);
    b += "RIFF";
    u32(uint32_t(4 + 8 + 16 + 8 + data.size() + (data.size() & 1) + after.size()));
    b += "WAVEfmt ";
    u32(16);
    b.append(reinterpret_cast<const char*>(fmt), 16);
    b += "data";
    u32(uint32_t(data.size()));
    b.append(reinterpret_cast<const char*>(data.data()), data.size());
    if (data.size() & 1) b += '\0';
    b += after;
    return b;
}
