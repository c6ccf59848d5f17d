// The frame, background and shadow record of a text part (TTextBkColorData): kept by the text
// kind for page 0 and for the other pages, edited by the frame and colour dialogs.
#pragma once

#include <cstdint>
#include <string>

class TVFile;

// Frame, background and shadow of a text part.
class TTextBkColorData {
  public:
    int32_t FrameType = 0;             // TextFrameType: 0 none, 1 solid, 2-6 banded, 7-11 graded
    int32_t FrameWidth = 3;            // pixels
    int32_t MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;
    uint32_t FrameColor1 = 0xFF000000; // 0xAARRGGBB, outer
    uint32_t FrameColor2 = 0xFFFFFFFF;
    // Bits 0-15 background source (0 none, 1 the colour, n >= 2 child part n - 2), bit 16 tile
    // the background part, bits 24-31 opacity of the text itself.
    uint32_t BkWord = 0xFF000000;
    std::string BkObjName;             // child part used as background picture
    uint32_t BkColor = 0xFFFFFFFF;
    int32_t ShadowDistance = 0;        // pixels down and right; 0 none
    uint32_t ShadowColor = 0xFF000000;

    int BkSource() const { return int(BkWord & 0xFFFF); }
    bool TileBk() const { return (BkWord & 0x10000) != 0; }
    int TextOpacity() const { return int(BkWord >> 24); }
    void SetTextOpacity(int v) { BkWord = (BkWord & 0x00FFFFFF) | (uint32_t(v & 0xFF) << 24); }

    // A margin word in pixels for a part side of the given size: a value up to 0xFFFFFF is
    // pixels, a larger one (value - 0x1000000) half-percents of the size.
    static int32_t MarginPixels(int32_t value, int32_t size);

    // The box record (its stored order differs from the field order).
    void Write(TVFile& f) const;
    void Read(TVFile& f);
    bool operator==(const TTextBkColorData&) const = default;
};

