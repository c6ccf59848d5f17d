/*
 * Stores, decodes and draws a part's picture, telling raw from compressed data by stream length
 * alone. Drawing asks for a window of pixels, which comes from the main stream or, for compressed
 * data, from the cache stream filled on first need. The methods that rewrite the picture empty
 * that cache, since it would otherwise keep serving the old pixels. Compressing and exporting
 * first rename the stored stream, then write a new one under the old name.
 */
#include "imaging/KindPicture.h"

#include <algorithm>
#include <cmath>

#include "imaging/AnimEffect.h"
#include "imaging/ImageCodec.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"

// Defined here because the header only forward-declares TVFile, and unique_ptr needs the complete
// type to delete it.
TKindPicture::~TKindPicture() = default;

// Must run before any method that touches the streams: a default-constructed picture has null Pic
// and Cache, which are dereferenced unchecked.
void TKindPicture::Open(TPFile* store, const std::string& path) {
    Container = store;
    Name = path + "!1";
    Pic = std::make_unique<TVFile>(store, Name);
    Cache = std::make_unique<TVFile>(store, Name + "*");
}

// w and h must be the size the picture was stored at. For 10 x 5, lengths 0, 4 and 200 give false,
// and 1234 gives true. The product is 64-bit so that large sizes do not overflow.
bool TKindPicture::IsCompressed(int32_t w, int32_t h) {
    const int64_t n = Pic->Size();
    return n > 0 && n != 4 && n != int64_t(std::max(w, 0)) * std::max(h, 0) * 4;
}

TVFile* TKindPicture::RawFile(int32_t w, int32_t h) {
    if (Pic->Size() == 0) return nullptr;
    if (!IsCompressed(w, h)) return Pic.get();
    if (Cache->Size() == 0) {
        TImg img = Decode(w, h);
        if (img.IsEmpty()) return nullptr;
        img.SourceRect = img.Rect;
        img.SaveToVFile(*Cache);
        if (Container) Container->AddCacheStream(Name + "*", Cache->Size());
    }
    return Cache->Size() > 0 ? Cache.get() : nullptr;
}

TImg TKindPicture::ReadRect(int32_t w, int32_t h, const TRect& src) {
    const TRect full{0, 0, std::max(w, 0), std::max(h, 0)};
    const TRect s = RectIntersect(src, full);
    if (RectEmpty(s)) return TImg();
    TVFile* raw = RawFile(w, h);
    if (!raw) return TImg();
    return TImg(*raw, full, s);
}

TImg TKindPicture::Decode(int32_t w, int32_t h) {
    const TRect full{0, 0, std::max(w, 0), std::max(h, 0)};
    if (RectEmpty(full) || Pic->Size() == 0) return TImg();
    if (!IsCompressed(w, h)) return TImg(*Pic, full, full);
    TImg img(full.Left, full.Top, full.Right, full.Bottom);
    if (img.IsEmpty()) return img;
    img.SourceRect = full;
    // The quality found in the stream travels with the image; Compress compares it with the
    // requested one.
    img.Quality = LoadCompressed(img, *Pic);
    return img;
}

void TKindPicture::StoreRaw(TImg& img) {
    DropCache();
    Pic->Clear();
    if (img.IsEmpty()) return;
    img.SourceRect = img.Rect;
    img.SaveToVFile(*Pic);
}

void TKindPicture::DropCache() {
    Cache->Clear();
}

bool TKindPicture::Compress(int32_t w, int32_t h, int quality, std::vector<std::string>& setAside) {
    quality = std::clamp(quality, 1, 100);
    TImg img = Decode(w, h);
    if (img.IsEmpty()) return false;
    // With a stored quality of 80, a request for 90 changes nothing, while 60 writes the picture
    // anew.
    if (IsCompressed(w, h) && img.Quality != 0 && quality >= img.Quality) return false;
    setAside.push_back(Name);
    // The pixels are already in img, so the stream can be moved away. setAside holds the name
    // without the colon, and Pic is reopened to write under the old name.
    if (Container) Container->RenameStream(Name, ":" + Name);
    Pic = std::make_unique<TVFile>(Container, Name);
    Pic->Clear();
    SaveCompressed(img, *Pic, quality);
    DropCache();
    return true;
}

// img must be read before this call, because "!1" is empty afterwards. An empty img leaves it
// empty, just as leaveEmpty does.
void TKindPicture::ExportHtml(const TImg& img, int quality, std::vector<std::string>& setAside,
                              const std::string& jpegPath, bool leaveEmpty) {
    setAside.push_back(Name);
    if (Container) Container->RenameStream(Name, ":" + Name);
    Pic = std::make_unique<TVFile>(Container, Name);
    Pic->Clear();
    if (!leaveEmpty && !img.IsEmpty()) SaveCompressedSplit(img, std::clamp(quality, 1, 100), *Pic, jpegPath);
    DropCache();
}

void WriteExportReference(TVFile& f, int32_t objectId, int32_t index) {
    // Unsigned copies make the shifts well defined for negative values too; id 258 is written as
    // 0, 0, 1, 2.
    const uint32_t id = uint32_t(objectId), ix = uint32_t(index);
    const uint8_t rec[9] = {'s',         uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8),
                            uint8_t(id), uint8_t(ix >> 24), uint8_t(ix >> 16), uint8_t(ix >> 8),
                            uint8_t(ix)};
    f.Write(rec, 9);
}

TAnimEffectDM& KindAnimEffect() {
    // Checked on each call, so the application's instance takes over from the local one once it is
    // set.
    if (AnimEffectDM) return *AnimEffectDM;
    static TAnimEffectDM own;
    return own;
}

void ApplyKindTransition(TImg& src, TObj* part) {
    if (!part || src.IsEmpty()) return;
    const uint32_t word = part->Settings.EffectWord;
    if (AnimEffectTime(word) == 0 || AnimEffectMode(word) == 0) return;
    const double rate = TObj::GetEffectRate(part);
    // Written as a negated comparison so that a NaN rate also leaves the picture alone.
    if (!(rate > 1e-10)) return;
    KindAnimEffect().DrawTransition(&src, nullptr, word, rate, part);
}

int32_t ClampCoord(double v) {
    // Casting a double outside the int32 range is undefined; infinities end up at the limits.
    return int32_t(std::clamp(v, -2.0e9, 2.0e9));
}

// All four corners are needed because rotation or shear can put the extremes at any of them.
bool MappedBounds(const double* m, double l, double t, double r, double b, double out[4]) {
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    for (double x : {l, r})
        for (double y : {t, b}) {
            const double u = m[0] * x + m[1] * y + m[2], v = m[3] * x + m[4] * y + m[5];
            out[0] = std::min(out[0], u), out[2] = std::max(out[2], u);
            out[1] = std::min(out[1], v), out[3] = std::max(out[3], v);
        }
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]) && std::isfinite(out[3]);
}

void DrawKindPicture(TKindPicture& picture, int32_t w, int32_t h, const TKindDrawArgs& a, TObj* part) {
    if (!a.Target || !a.Transform || a.Opacity <= 0 || w <= 0 || h <= 0) return;
    const TRect clip = a.Target->Rect;
    const TRect full{0, 0, w, h};
    const ObjTransform& xf = *a.Transform;
    const double* m = xf.Inv;
    // Half-covered pixels keep their own colour and alpha also over the desktop (the board's
    // key-colour conversion decides what shows): mixed with white they would wash out the ink.
    if (m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && std::floor(m[2]) == m[2] && std::floor(m[5]) == m[5] &&
        std::fabs(m[2]) < 1e9 && std::fabs(m[5]) < 1e9) {
        // Offset from target to picture pixels. With w 101 and m[2] -200, dx is 50 - 200 = -150,
        // so target x 180 reads picture x 30, and dst turns 30 back into 180.
        const int32_t dx = ClampCoord(w / 2 + m[2]), dy = ClampCoord(h / 2 + m[5]);
        const TRect src = RectIntersect(TRect{ClampCoord(double(clip.Left) + dx), ClampCoord(double(clip.Top) + dy),
                                              ClampCoord(double(clip.Right) + dx), ClampCoord(double(clip.Bottom) + dy)},
                                        full);
        if (RectEmpty(src)) return;
        TImg img = picture.ReadRect(w, h, src);
        if (img.IsEmpty()) return;
        // Must come before img.Rect moves to the target, while the rectangle still says which
        // window of the picture it holds.
        ApplyKindTransition(img, part);
        const TRect dst{src.Left - dx, src.Top - dy, src.Right - dx, src.Bottom - dy};
        img.Rect = dst;
        img.BlendTo(*a.Target, dst, a.Opacity);
        return;
    }
    double b[4];
    if (!MappedBounds(xf.Inv, clip.Left, clip.Top, clip.Right, clip.Bottom, b)) return;
    // The inverse-mapped clip is relative to the picture's centre, so half the size is added. With
    // w 100, a left bound of -12.3 becomes 37.7, and floor less one gives 36. The extra border
    // allows for rounding and is cut off at the picture's edge.
    const TRect src = RectIntersect(TRect{ClampCoord(std::floor(b[0] + w * 0.5) - 1), ClampCoord(std::floor(b[1] + h * 0.5) - 1),
                                          ClampCoord(std::ceil(b[2] + w * 0.5) + 2), ClampCoord(std::ceil(b[3] + h * 0.5) + 2)},
                                    full);
    if (RectEmpty(src)) return;
    // The window is mapped forward again to limit drawing to the part of the clip it can reach.
    // Both rectangles are settled before pixels are read, so a picture out of view is not decoded.
    if (!MappedBounds(xf.Fwd, double(src.Left - w / 2), double(src.Top - h / 2), double(src.Right - w / 2),
                      double(src.Bottom - h / 2), b))
        return;
    const TRect dst = RectIntersect(TRect{ClampCoord(std::floor(b[0]) - 1), ClampCoord(std::floor(b[1]) - 1),
                                          ClampCoord(std::ceil(b[2]) + 1), ClampCoord(std::ceil(b[3]) + 1)},
                                    clip);
    if (RectEmpty(dst)) return;
    TImg img = picture.ReadRect(w, h, src);
    if (img.IsEmpty()) return;
    ApplyKindTransition(img, part);
    // img.Rect stays in picture coordinates here, so the origin passed is the centre of the whole
    // picture, not of the window.
    img.DrawTransformedTo(*a.Target, dst, xf, a.Opacity, w * 0.5, h * 0.5);
}
