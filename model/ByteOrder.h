// Little-endian fields in byte buffers (stored records), independent of the host's order.
#pragma once

#include <cstdint>
#include <cstring>

inline void PutLE(uint8_t* p, uint64_t v, int n) {
    for (int k = 0; k < n; ++k) p[k] = uint8_t(v >> (8 * k));
}
inline uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v |= uint64_t(p[k]) << (8 * k);
    return v;
}
inline void PutDouble(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    PutLE(p, v, 8);
}
inline double GetDouble(const uint8_t* p) {
    uint64_t v = GetLE(p, 8);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
