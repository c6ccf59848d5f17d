// The AVI movie export of a part: frames of the offline run and the sound of the board's mixer.
#pragma once

#include <cstdint>
#include <string>

class TObj;

struct TAviOptions {
    int Fps = 10;                  // 1..100
    uint32_t BackColor = 0xFFFFFF; // 0x00RRGGBB
};

// Writes base + ".avi" of w x h. Sets cancelled on a cancel. False when nothing was written
// (cancelled, or a message was shown).
bool SaveAvi(TObj* part, const std::string& base, int w, int h, const TAviOptions& options, bool& cancelled);
