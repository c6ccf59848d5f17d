// An audio device without sound for tests: nothing plays until the test clock advances it, and
// what it pulled is kept for the test to look at.
#pragma once

#include "media/AudioDevice.h"

#include <vector>

class TNullAudioDevice : public TAudioDevice {
public:
    bool Open(const TWaveFormat& format, TAudioSource* source) override;
    void Close() override;
    void SetPaused(bool paused) override { Paused = paused; }

    // The test clock: plays n bytes (pulls them from the source) unless closed or paused.
    void Advance(int64_t n);

    bool FailOpen = false;   // Open fails (no output device)
    bool IsOpen = false;
    bool Paused = false;
    TWaveFormat Format;
    std::vector<uint8_t> Played;   // every byte pulled since Open
    bool KeepPlayed = true;

private:
    TAudioSource* Source = nullptr;
};
