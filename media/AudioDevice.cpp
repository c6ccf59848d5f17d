#include "media/AudioDevice.h"

#include "media/QtAudioDevice.h"

#include <algorithm>
#include <cstring>

namespace {
TAudioDeviceFactory& Factory() {
    static TAudioDeviceFactory f;
    return f;
}
} // namespace

void SetAudioDeviceFactory(TAudioDeviceFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TAudioDevice> MakeAudioDevice() {
    if (Factory()) return Factory()();
    return MakeQtAudioDevice();
}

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
