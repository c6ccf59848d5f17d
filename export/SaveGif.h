// The GIF writer of the image export: frames of a part quantised onto one palette (our
// quantiser) and written with giflib's encoder, each frame with its rectangle, delay, disposal
// and transparency, and a loop extension for animations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObj;

// One frame as it goes into the file.
struct TGifFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int DelayMs = 0;
    bool Transparent = false;
    int Disposal = 1; // 2 restore to background (transparent), 1 leave in place
    std::vector<uint8_t> Indices; // Width x Height palette indices
};

// Writes a GIF of w x h with the palette (colours entries of red, green, blue) and the frames;
// loop: the repeat count (0 endless), written only for more than one frame. The file replaces
// an existing one only when complete. False when it could not be written.
bool WriteGifFile(const std::string& path, int w, int h, const uint8_t* palette, int colours,
                  const std::vector<TGifFrame>& frames, int loop);

// What the GIF export reads of the dialog (or of the mail's settings).
struct TGifOptions {
    bool Transparent = true;  // not "fill with the background colour"
    bool FullFrames = false;  // every frame a whole frame
    int Fps = 10;             // 1..100
    int Loop = 0;             // 0 endless
    uint32_t BackColor = 0xFFFFFF; // 0x00RRGGBB
};

// The part as a still GIF (its shown page) or as an animated GIF of w x h. Sets cancelled on a
// cancel. False when nothing was written (cancelled, or a message was shown).
bool SaveAnimatedGif(TObj* part, const std::string& fileName, bool animated, int w, int h, const TGifOptions& options,
                     bool& cancelled);

// The total time of a part's run in milliseconds: its page times (twice, less the last page's
// time twice, when it plays back and forth).
int GifTotalTime(TObj* part);
