// The AVI movie export of a part: frames of the offline run and the sound of the board's mixer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TObj;

// The video encoders the movie can use: raw frames always, the others where FFmpeg has them.
enum TAviCodec { acRaw = 0, acMjpeg = 1, acH264 = 2 };

struct TAviOptions {
    int Fps = 10;                  // 1..100
    TAviCodec Codec = acRaw;
    uint32_t BackColor = 0xFFFFFF; // 0x00RRGGBB
};

// Writes base + ".avi" of w x h. Sets cancelled on a cancel. False when nothing was written
// (cancelled, or a message was shown).
bool SaveAvi(TObj* part, const std::string& base, int w, int h, const TAviOptions& options, bool& cancelled);
// The encoders FFmpeg offers here, with their captions.
std::vector<std::pair<TAviCodec, std::string>> AvailableAviCodecs();
