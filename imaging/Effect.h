// Image effects of a part: border along the edge of the opaque shape, drop shadow, blur or
// sharpening, colour adjustment and warp, applied in place to a raster in that order. The
// settings live in the part's "!Effect" stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TImg;
class TVFile;

class TEffect {
public:
    // Version tags of the stored form: written, and the two older ones still read.
    static constexpr int32_t TagCurrent = 4244;
    static constexpr int32_t TagOld = 458;
    static constexpr int32_t TagOlder = 990621;

    // Read limits: widths and radii beyond these would make one rendering take minutes.
    static constexpr int32_t MaxBorderWidth = 32;
    static constexpr int32_t MaxBlurRadius = 160;
    static constexpr int32_t MaxShadowDistance = 4096;

    int32_t Tag = 0;
    int32_t Scale = 1;  // factor on every pixel distance; set by the renderer, not stored

    bool ShadowOn = false;
    int32_t ShadowAngle = 45;     // degrees, 0 right, 90 down
    int32_t ShadowDistance = 4;   // pixels
    int32_t ShadowReserved[2] = {0, 0};
    int32_t ShadowOpacity = 128;  // 0..255
    bool ShadowColorSet = false;
    uint32_t ShadowColor = 0;     // 0x00RRGGBB

    bool BorderOn = false;
    int32_t BorderOuter = 2;
    int32_t BorderInner = 0;
    int32_t BorderLight = 0;      // -100..100
    int32_t BorderBlur = 0;
    bool BorderColorSet = false;
    uint32_t BorderColor = 0;     // 0x00RRGGBB
    bool BorderHollow = false;

    bool BlurOn = false;
    int32_t BlurRadius = 1;
    int32_t BlurAmount = 10;      // 10 plain disc average, smaller weaker, negative sharpens

    bool ColorOn = false;
    int32_t ColorMode = 0;        // 0 add, 1 scale, 2 hue, 3 saturation, 4 brightness
    std::string ColorTexts[4];    // carried through only
    double ColorParams[4] = {0, 0, 0, 0};

    std::string WarpPreTexts[4];  // carried through only
    bool WarpOn = false;
    int32_t WarpMode = 0;         // 0 trapezoid, 1 skew and scale, 2 wave
    std::string WarpTexts[4];     // carried through only
    double WarpParams[4] = {0, 0, 0, 0};

    std::string TailTexts[2];     // carried through only
    bool TailFlags[2] = {false, false};
    std::optional<std::vector<uint32_t>> TailList;  // at most 256 entries, or none

    // From an effect stream; null gives the defaults.
    explicit TEffect(TVFile* stream = nullptr);
    // From a file handle (-1 or any negative value: no file, the defaults).
    explicit TEffect(int handle);
    TEffect(const TEffect&) = default;
    TEffect& operator=(const TEffect&) = default;
    ~TEffect() = default;

    void SetDefaults();
    // Copies every field but Tag and Scale.
    void Assign(const TEffect& other);
    // Writes the stored form at the stream's position (Tag becomes 4244); no truncation.
    void Save(TVFile* stream);

    void Apply(TImg& image) const;
    void ApplyBorder(TImg& image) const;
    void ApplyShadow(TImg& image) const;
    void ApplyBlur(TImg& image) const;
    void ApplyColor(TImg& image) const;
    void ApplyWarp(TImg& image) const;

private:
    template <class R> void ReadFields(R& r, bool doubles);
    void ClampRead();
};
