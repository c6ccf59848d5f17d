/*
 * Chooses the audio device and implements the sources it pulls from. The sources share positions
 * with other threads through atomics: bytes are copied first and the new position is stored with
 * release, so a thread that reads it with acquire sees finished work.
 */
#include "media/AudioDevice.h"

#include "platform/MultimediaModule.h"

#include <algorithm>
#include <cstring>

namespace {
TAudioDeviceFactory& Factory() {
    static TAudioDeviceFactory f;
    return f;
}
} // namespace

void SetAudioDeviceFactory(TAudioDeviceFactory factory) { Factory() = std::move(factory); }

// An installed factory wins; otherwise the multimedia module makes the device. The result is null
// when the module's function is not found.
std::unique_ptr<TAudioDevice> MakeAudioDevice() {
    if (Factory()) return Factory()();
    auto make = reinterpret_cast<TAudioDevice* (*)()>(platform::MultimediaFunction("pictavo_multimedia_audio_output"));
    return std::unique_ptr<TAudioDevice>(make ? make() : nullptr);
}

// Always gives n bytes, wrapping as needed: with a ring of 100, 250 played and n = 70, it copies
// 50 bytes from offset 50, then 20 from 0, and stores 320.
int64_t TRingSource::Pull(uint8_t* dst, int64_t n) {
    const uint64_t played = PlayedBytes.load(std::memory_order_relaxed);
    int64_t at = int64_t(played % uint64_t(RingSize));
    int64_t left = n;
    while (left > 0) {
        const int64_t run = std::min(left, RingSize - at);
        std::memcpy(dst, Ring + at, size_t(run));
        dst += run;
        left -= run;
        at = 0;
    }
    PlayedBytes.store(played + uint64_t(n), std::memory_order_release);
    return n;
}

// Ten bytes pulled by fours give 4, 4 and 2, and the short pull sets Done. With eight bytes Done
// comes only at the third pull, which gives 0. The empty test keeps a looped empty buffer from
// spinning forever.
int64_t TBufferSource::Pull(uint8_t* dst, int64_t n) {
    int64_t given = 0;
    while (given < n && !Bytes.empty()) {
        if (At >= Bytes.size()) {
            if (!Loop) break;
            At = 0;
        }
        const size_t run = std::min(size_t(n - given), Bytes.size() - At);
        std::memcpy(dst + given, Bytes.data() + At, run);
        At += run;
        given += int64_t(run);
    }
    if (given < n && (!Loop || Bytes.empty())) Done.store(true, std::memory_order_release);
    return given;
}

// The minimum of 4 keeps the modulo by Ring.size() from dividing by zero.
TStreamSource::TStreamSource(size_t capacity) : Ring(std::max<size_t>(capacity, 4)) {}

// Written and Read only grow, so their difference is the fill and a full ring is distinct from an
// empty one.
size_t TStreamSource::Room() const {
    return Ring.size() - size_t(Written.load(std::memory_order_relaxed) - Read.load(std::memory_order_acquire));
}

size_t TStreamSource::Append(const uint8_t* bytes, size_t n) {
    const uint64_t w = Written.load(std::memory_order_relaxed);
    n = std::min(n, Room());
    for (size_t done = 0; done < n;) {
        const size_t at = size_t((w + done) % Ring.size());
        const size_t run = std::min(n - done, Ring.size() - at);
        std::memcpy(Ring.data() + at, bytes + done, run);
        done += run;
    }
    Written.store(w + n, std::memory_order_release);
    return n;
}

// A negative n counts as 0, and Read moves only after the copy, so Append cannot overwrite bytes
// still being read.
int64_t TStreamSource::Pull(uint8_t* dst, int64_t n) {
    const uint64_t r = Read.load(std::memory_order_relaxed);
    const size_t have = size_t(Written.load(std::memory_order_acquire) - r);
    const size_t take = std::min(size_t(std::max<int64_t>(n, 0)), have);
    for (size_t done = 0; done < take;) {
        const size_t at = size_t((r + done) % Ring.size());
        const size_t run = std::min(take - done, Ring.size() - at);
        std::memcpy(dst + done, Ring.data() + at, run);
        done += run;
    }
    Read.store(r + take, std::memory_order_release);
    return int64_t(take);
}
