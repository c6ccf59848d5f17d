// Kind data of paint parts (kind 3, okPaint): the fill style of figure parts. It fills the
// inside of a figure (a mask made from the figure's path) with a flat colour, a linear, box or
// elliptical gradient between two colours, or a pattern made of the paint part's own drawing.
// The paint part's rotation turns gradients and patterns, its magnification ratio shapes the
// gradient's ramp, and its DrawRate is the fill's opacity. It draws only its 32 x 32 icon.
//
// Stored record, stream "<path>!0", 14 bytes, always little-endian (also while ExportMode is
// set): Kind, BlendMode (bytes); Color, Color2 (uint32 0x00RRGGBB); two reserved bytes kept as
// read; Tint, UseColor2 (bytes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/Image.h"
#include "model/Kind.h"
#include "parts/figure/StylePart.h"

class TObj;
class TVFile;
class TDrawObjData;

// Fill kinds; 4 and above are patterns.
enum TPaintKind : uint8_t {
    pkFlat = 0,
    pkLinear = 1,
    pkBox = 2,
    pkEllipse = 3,
    pkPattern = 4,
};

// Blend mode 3 leaves the figure unfilled; 0 to 2 fill normally (they choose the icon).
constexpr uint8_t kPaintNoFill = 3;

class TPaintObjData : public TStylePartData {
  public:
    static constexpr int kRecordSize = 14;

    explicit TPaintObjData(TObj* owner);
    ~TPaintObjData() override = default;

    uint8_t Kind = pkFlat;
    uint8_t BlendMode = 0;
    uint32_t Color = 0;  // 0x00RRGGBB
    uint32_t Color2 = 0; // 0x00RRGGBB
    uint8_t Reserved1 = 0;
    uint8_t Reserved2 = 0;
    uint8_t Tint = 0;      // pattern tiles take Color with their own alpha
    uint8_t UseColor2 = 0; // gradients run to Color2 (else Color fades out); tiles over Color2

    std::array<uint8_t, kRecordSize> ToBytes() const;
    void FromBytes(const uint8_t* bytes);
    // An empty stream reads as a flat black paint.
    void ReadRecord(TVFile& stream) override;
    // Empties the stream and writes the 14 bytes.
    void WriteRecord(TVFile& stream) const override;

    bool IsPattern() const { return Kind >= pkPattern; }
    bool GetField(TKindField field, int32_t& value) override;
    bool SetField(TKindField field, int32_t value) override;

    // ---- fills ----
    // The mask holds one byte per pixel of the image (0 outside, 255 inside); the figure gives
    // the fill geometry (FillCenterX, FillCenterY, FillWidth, FillHeight, FillScale).
    void FillMask(TImg& image, const uint8_t* mask, const TDrawObjData& figure);
    void FillFlat(TImg& image, const uint8_t* mask);
    // The pixel a fill lays on every inside pixel whatever was there (a fully opaque flat
    // paint), else 0.
    uint32_t SolidFill() const;
    void FillGradient(TImg& image, const uint8_t* mask, const TDrawObjData& figure);
    void FillPattern(TImg& image, const uint8_t* mask, const TDrawObjData& figure);
    // Blends a colour (0x00RRGGBB) with fill alpha a (0..255) into a destination pixel.
    static void BlendFill(uint32_t& dest, uint32_t rgb, int a);

    // The icon's preview swatch at scale s (the caller owns it).
    std::unique_ptr<TImg> MakePreview(double scale);
    // The 32 x 32 icon before it is drawn through the part's transform.
    TImg MakeIcon() override;
};

std::unique_ptr<TKindData> CreatePaintObjData(TObj* part);
void InstallPaintObjKind();
TPaintObjData* PaintObjData(TObj* part);
