// Page transitions: mixing the next page's picture into the current page's raster while a part's
// page position passes from one page to the next. The kind, variant and duration come from the
// page's effect word (bits 0-7 time, 8-15 variant, 16-23 mode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TImg;
class TObj;

// Effect word fields.
inline int AnimEffectTime(uint32_t word) { return int(word & 0xFF); }
inline int AnimEffectParam(uint32_t word) { return int((word >> 8) & 0xFF); }
inline int AnimEffectMode(uint32_t word) { return int((word >> 16) & 0xFF); }

// A raster's pixels as the transitions see them: rows of 32-bit 0xAARRGGBB words, `Stride` words
// apart, and where the raster lies in its whole picture (a raster may hold only a window).
struct TTransitionPlane {
    uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;      // words from one row to the next
    int PicLeft = 0;     // picture column of raster column 0
    int PicTop = 0;      // picture row of raster row 0
    int PicWidth = 0;    // W: width of the whole picture
    int PicHeight = 0;   // H: height of the whole picture
    bool WholePicture() const {
        return PicLeft == 0 && PicTop == 0 && PicWidth == Width && PicHeight == Height;
    }
};

// Re-reads a window of a picture from the raster's backing stream, the window moved by (dx, dy)
// picture pixels, and points plane at the pixels read; returns false when the raster has no
// backing stream (plane unchanged) or the window could not be read at the same size (plane's
// Pixels become null and the transition stops). Used by scrolling over a
// raster that holds only a window of its picture.
using TTransitionReload = bool (*)(void* raster, int dx, int dy, TTransitionPlane& plane);

class TAnimEffectDM {
public:
    TAnimEffectDM();
    ~TAnimEffectDM();
    TAnimEffectDM(const TAnimEffectDM&) = delete;
    TAnimEffectDM& operator=(const TAnimEffectDM&) = delete;

    // Mixes the next page into cur for progress 0..1. nxt may be null (cur's own picture is then
    // the next one); part may be null. A part with exactly one page passes to an empty picture
    // except in scroll mode, where it scrolls its own picture around.
    void DrawTransition(TImg* cur, TImg* nxt, uint32_t effectWord, double progress, TObj* part);
    // The same with the part given by its page count (0 = no part).
    void DrawTransition(TImg* cur, TImg* nxt, uint32_t effectWord, double progress,
                        int partPageCount);

    // The raster-independent core. cur and nxt (may be null) have the same size and placement.
    // reload/curRaster/nxtRaster serve the window case of scrolling (may be null).
    static void DrawTransitionPlanes(TTransitionPlane cur, const TTransitionPlane* nxt,
                                     uint32_t effectWord, double progress, int partPageCount,
                                     TTransitionReload reload = nullptr, void* curRaster = nullptr,
                                     void* nxtRaster = nullptr);

    // Captions of the variants of mode index + 1 (index 0..3); null for any other index.
    const std::vector<std::string>* GetParamList(int index);

private:
    std::unique_ptr<std::vector<std::string>> ParamLists[4];
};

// Re-reads img's window rect of the picture sourceRect from img.SourceFile. The default,
// AnimEffectLoadWindowFromVFile, is TImg::LoadFromVFile; tests install their own. Null: a
// scrolled window keeps its pixels in place, as a raster without backing stream does.
struct TRect;
void AnimEffectLoadWindowFromVFile(TImg& img, const TRect& sourceRect, const TRect& rect);
extern void (*AnimEffectLoadWindow)(TImg& img, const TRect& sourceRect, const TRect& rect);

// The application's single instance, created at start-up.
extern TAnimEffectDM* AnimEffectDM;
