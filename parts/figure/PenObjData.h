// Kind data of pen parts (kind 2, okPen): the line style of figure parts. The pen part's Height
// times its magnification is the stroke's thickness, its Width times its magnification the
// length of one repeat of the stroke's texture. A pen part draws only its 32 x 32 icon.
//
// Stored record, stream "<path>!0", 17 bytes, always little-endian (also while ExportMode is
// set): Mode, Type (bytes); Color, BackColor (uint32 0x00RRGGBB); Softness (int16); Recolor,
// OnBackColor (bytes); a reserved byte and a reserved int16, kept as read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/Image.h"
#include "model/Kind.h"
#include "parts/figure/StylePart.h"

class TObj;
class TVFile;

// Pen modes: round or square tips, stroking with Color (solid) or with the pen part's own
// drawing (patterned).
enum TPenMode : uint8_t {
    pmRoundSolid = 0,
    pmSquareSolid = 1,
    pmRoundPattern = 2,
    pmSquarePattern = 3,
};

class TPenObjData : public TStylePartData {
  public:
    static constexpr int kRecordSize = 17;

    explicit TPenObjData(TObj* owner);
    ~TPenObjData() override = default;

    uint8_t Mode = pmRoundSolid;
    uint8_t Type = 0;        // the pen's tool picture; 3 draws no line
    uint32_t Color = 0;      // 0x00RRGGBB
    uint32_t BackColor = 0;  // 0x00RRGGBB
    int16_t Softness = 0;    // soft edge in percent of the half thickness; 0 hard
    uint8_t Recolor = 0;     // patterned: the drawing takes Color, keeping its alpha
    uint8_t OnBackColor = 0; // patterned: the drawing is flattened over BackColor
    uint8_t Reserved1 = 0;
    int16_t Reserved2 = 0;

    // The 17 record bytes and back.
    std::array<uint8_t, kRecordSize> ToBytes() const;
    void FromBytes(const uint8_t* bytes);
    void ReadRecord(TVFile& stream) override;
    // Writes the 17 bytes at the start of the stream (what follows is kept).
    void WriteRecord(TVFile& stream) const override;

    uint8_t GetPenMode() override { return Mode; }
    bool GetField(TKindField field, int32_t& value) override;
    bool SetField(TKindField field, int32_t value) override;

    bool IsPatterned() const { return Mode == pmRoundPattern || Mode == pmSquarePattern; }
    bool IsSquare() const { return Mode == pmSquareSolid || Mode == pmSquarePattern; }

    // The pen's tip for the stroke raster at view scale s (the caller owns it): Width x MagX x s
    // by Height x MagY x s pixels, centred, filled with Color or the pen's drawing, faded across
    // its height by the soft edge and the part's opacity. A transparent 2 x 2 image when it has
    // no size (or Type 3).
    std::unique_ptr<TImg> MakeTipImage(double scale);
    // The round or square preview of the icon at scale s (the caller owns it).
    std::unique_ptr<TImg> MakePreview(double scale);
    // The 32 x 32 icon before it is drawn through the part's transform.
    TImg MakeIcon() override;

    // Factor of a row of a tip h pixels high (soft edge k = Softness / 100, opacity D).
    static int TipRowFactor(int row, int height, int softness, int opacity);
};

std::unique_ptr<TKindData> CreatePenObjData(TObj* part);
void InstallPenObjKind();
TPenObjData* PenObjData(TObj* part);
