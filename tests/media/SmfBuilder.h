// Standard MIDI Files built in the tests: tracks of (delta, bytes) events in a head of the given
// format and division.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Encodes events into per-track byte buffers and joins them into one file image in memory. Calls
// on a track chain, each appending a variable-length delta and then its raw bytes. MakeSmf writes
// the header and copies each track behind its byte count. No end event is added by itself, so call
// End last.
inline void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    // Runs at least once, so 0 still gives one byte.
    do {
        bytes[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v && n < 5);
    // Groups were collected lowest first; 200 becomes 0x81 0x48.
    for (int k = n - 1; k >= 0; --k) out.push_back(uint8_t(bytes[k] | (k ? 0x80 : 0)));
}

struct TSmfTrack {
    std::vector<uint8_t> Bytes;
    TSmfTrack& Ev(uint32_t delta, std::initializer_list<uint8_t> data) {
        PutVarLen(Bytes, delta);
        Bytes.insert(Bytes.end(), data);
        return *this;
    }
    TSmfTrack& Tempo(uint32_t delta, uint32_t us) {
        // Only the low 24 bits of us survive: 500000 gives 07 A1 20.
        return Ev(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
    TSmfTrack& End(uint32_t delta = 0) { return Ev(delta, {0xFF, 0x2F, 0x00}); }
};

inline void PutBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
}

inline std::vector<uint8_t> MakeSmf(int format, int division, const std::vector<TSmfTrack>& tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    PutBe(out, 6, 4);
    PutBe(out, uint32_t(format), 2);
    PutBe(out, uint32_t(tracks.size()), 2);
    PutBe(out, uint32_t(division), 2);
    for (const TSmfTrack& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBe(out, uint32_t(t.Bytes.size()), 4);
        out.insert(out.end(), t.Bytes.begin(), t.Bytes.end());
    }
    return out;
}

// Note-on and note-off messages as the stream carries them (status | data1 << 8 | data2 << 16).
inline uint32_t NoteOn(int ch, int key, int vel = 100) { return uint32_t(0x90 | ch) | uint32_t(key) << 8 | uint32_t(vel) << 16; }
// Keep ch within 0..15, or it alters the status bits; NoteOff(0, 60) is 0x403C80.
inline uint32_t NoteOff(int ch, int key) { return uint32_t(0x80 | ch) | uint32_t(key) << 8 | 64u << 16; }
