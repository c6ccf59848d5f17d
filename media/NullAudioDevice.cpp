/*
 * Pulls sound from the source only inside Advance, so playback moves no further than the caller
 * asks.
 */
#include "media/NullAudioDevice.h"

bool TNullAudioDevice::Open(const TWaveFormat& format, TAudioSource* source) {
    if (FailOpen) return false;
    Format = format;
    Source = source;
    IsOpen = true;
    Paused = false;
    Played.clear();
    return true;
}

void TNullAudioDevice::Close() {
    IsOpen = false;
    Source = nullptr;
}

void TNullAudioDevice::Advance(int64_t n) {
    if (!IsOpen || Paused || !Source || n <= 0) return;
    std::vector<uint8_t> chunk(size_t(n), 0);
    const int64_t got = Source->Pull(chunk.data(), n);
    // After a short pull, the zero-filled rest of the chunk is left out.
    if (KeepPlayed) Played.insert(Played.end(), chunk.begin(), chunk.begin() + got);
}
