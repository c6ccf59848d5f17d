// Raster steps shared by the pen and paint parts: drawing the part's own children as its
// texture, recolouring and flattening that drawing, soft edges, and the 32 x 32 icon with its
// tool picture.
#pragma once

#include <cstdint>
#include <optional>

#include "model/Image.h"

class TObj;
class TPFile;
struct TKindDrawArgs;

// The container that holds the part's streams, or null.
TPFile* PartContainer(TObj* part);

// Sets a flag for a scope (the icon being drawn) and clears it on every way out.
struct TDrawingScope {
    bool& Flag;
    explicit TDrawingScope(bool& f) : Flag(f) { Flag = true; }
    ~TDrawingScope() { Flag = false; }
    TDrawingScope(const TDrawingScope&) = delete;
    TDrawingScope& operator=(const TDrawingScope&) = delete;
};

// Draws the children of a pen or paint part into the image at its current page, with the
// part as its own view root at scales sx and sy. For the drawing the part counts as a plain
// group (kind 0: its icon is not drawn, its children are) placed at (posX, posY), with the angle
// and opacity given (unchanged when none); kind, place, angle and opacity are put back on every
// way out.
void DrawOwnChildren(TObj* part, TImg& img, double sx, double sy, double posX, double posY,
                     std::optional<double> angle, std::optional<int32_t> drawRate);

// Every pixel takes the colour (0x00RRGGBB) and keeps its alpha.
void TintKeepAlpha(TImg& img, uint32_t rgb);
// Every pixel is flattened over the background colour and becomes opaque.
void FlattenOverColor(TImg& img, uint32_t rgb);
// alpha = factor x alpha / 255.
inline uint32_t ScaleAlpha(uint32_t px, int factor) {
    const uint32_t a = uint32_t(factor) * (px >> 24) / 255;
    return (a << 24) | (px & 0x00FFFFFFu);
}

// The transparent 2 x 2 image (-1, -1) to (1, 1) that stands for "nothing to draw".
TImg EmptyStyleImage();
// The pen or paint part's opacity (DrawRate held in 0..255).
int StyleOpacity(const TObj* part);

// ---- icons ----
// A transparent 32 x 32 icon covering (-16, -16) to (16, 16).
TImg NewIcon();
// The preview's scale: 1, lowered so that the part's shown width and then its height are at
// most 20 pixels.
double IconPreviewScale(TObj* part);
// Marks a reduced preview: nine opaque black pixels forming a small triangle at the bottom
// right.
void MarkReducedPreview(TImg& icon);
// Tool pictures of the part-kind icons (32 x 32, rectangle (0, 0) to (32, 32)): 13 and above
// a paint bucket (the paint's blend mode is n - 13), else a pen of that pen type.
TImg ToolPicture(int n);
// Copies every pixel of the tool picture that differs from the transparent key (read at
// column tx, row ty) into the icon at full alpha; pixels of the colour key (read at cx, cy)
// take keyColour. Keys compare as 24-bit colours.
void StampToolPicture(TImg& icon, const TImg& picture, int tx, int ty, int cx, int cy, uint32_t keyColour);
// Draws the finished icon into the draw call's target through its transform and opacity.
void DrawIconInto(const TKindDrawArgs& args, const TImg& icon);
