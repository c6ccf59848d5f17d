// KindPicture: the rendered picture a part kind keeps in "<path>!1" (text, metafile, launcher
// parts) and its decoded scratch copy "<path>!1*".
//
// "!1" holds either a raw image stream of the part's size (4 bytes of one colour, or
// Width x Height x 4 bytes of pixels) or the compressed form of the raster codec. Drawing reads
// raw pixels only: a compressed "!1" is decoded once into "!1*", which the container keeps as a
// regenerable cache stream (it is never saved and may be dropped at any time; it is then made
// again on the next read). Saving a standalone copy compresses "!1"; the HTML export writes its
// pixels as a JPEG file beside the page and keeps only the alpha plane in "!1". Both set the
// original "!1" aside under ":" + its name for the caller to put back after saving.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Image.h"

class TAnimEffectDM;
struct ObjTransform;
struct TKindDrawArgs;
class TObj;
class TPFile;
class TVFile;

class TKindPicture {
  public:
    TKindPicture() = default;
    TKindPicture(TPFile* store, const std::string& path) { Open(store, path); }
    ~TKindPicture();
    TKindPicture(const TKindPicture&) = delete;
    TKindPicture& operator=(const TKindPicture&) = delete;

    // (Re)binds the views to "<path>!1" and "<path>!1*".
    void Open(TPFile* store, const std::string& path);
    TVFile& File() { return *Pic; }
    TVFile& CacheFile() { return *Cache; }
    TPFile* Store() const { return Container; }

    // True when "!1" exists and holds neither one colour nor w x h raw pixels.
    bool IsCompressed(int32_t w, int32_t h);
    // The stream to read raw pixels of a w x h picture from: "!1" itself, or for a compressed
    // one "!1*", decoded (and registered as a cache stream) when it is empty. Null when "!1"
    // is empty.
    TVFile* RawFile(int32_t w, int32_t h);
    // The window src of the w x h picture (raw or compressed) as a raster covering src.
    TImg ReadRect(int32_t w, int32_t h, const TRect& src);
    // The whole picture decoded (quality of a compressed one in the result's Quality).
    TImg Decode(int32_t w, int32_t h);
    // Replaces the picture by a raw image (the cache copy is dropped).
    void StoreRaw(TImg& img);
    // Empties "!1*".
    void DropCache();

    // Compresses the picture at quality q for a standalone copy. A picture already compressed
    // at a quality that is not 0 and at most q stays as it is (false). Otherwise "!1" is set
    // aside (its name appended to setAside) and written anew compressed (true).
    bool Compress(int32_t w, int32_t h, int quality, std::vector<std::string>& setAside);
    // Sets "!1" aside and opens it empty; unless leaveEmpty, writes img's colours as the JPEG
    // file jpegPath and its alpha plane into "!1". Empties "!1*".
    void ExportHtml(const TImg& img, int quality, std::vector<std::string>& setAside, const std::string& jpegPath,
                    bool leaveEmpty);

  private:
    TPFile* Container = nullptr;
    std::string Name;
    std::unique_ptr<TVFile> Pic;   // "!1"
    std::unique_ptr<TVFile> Cache; // "!1*"
};

// The HTML export's reference to an image exported before: 's', then the object id of the
// earlier part and its page or index, both big-endian (9 bytes), written at f's position.
void WriteExportReference(TVFile& f, int32_t objectId, int32_t index);

// The page transition a part's settings ask for, mixed into src (the window of the part's
// picture that src covers); nothing when the effect word sets no transition or the part is not
// between pages. The next picture is empty (the part's own pages are not pictures of this kind).
void ApplyKindTransition(TImg& src, TObj* part);
// The transition renderer: the application's instance, or one of our own before start-up made it.
TAnimEffectDM& KindAnimEffect();

// A coordinate clamped into the int32 range (2e9 either way).
int32_t ClampCoord(double v);
// Bounding box (x0, y0, x1, y1) of a rectangle's four corners mapped through a row-major 2 x 3
// matrix; false when it is not finite.
bool MappedBounds(const double* m, double l, double t, double r, double b, double out[4]);

// Draws the w x h picture of part (origin at the part's centre) through the draw's transform
// and opacity, decoding only the window the clip reaches; the part's page transition is mixed
// in. A whole-pixel shift blends the window unscaled.
void DrawKindPicture(TKindPicture& picture, int32_t w, int32_t h, const TKindDrawArgs& args, TObj* part);
