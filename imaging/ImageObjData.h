// Kind data of image parts (kind 1, okImage, and kind 8, okJImage: pages stored compressed).
//
// One named stream per page holds the page's picture: the page stream of page n is the part's
// object path + "!" + n. A stream's length tells its form (W x H = the part's size):
//   0          repeat: the page shows the nearest earlier non-empty page (empty page 0: nothing)
//   4          fill: one 0xAARRGGBB word for the whole page
//   W x H x 4  raw image stream
//   other      compressed image stream (alpha runs + JPEG, or alpha runs + one colour)
// Compressed pages are decoded on demand into a cache stream (page name + "i") holding the raw
// pixels followed by one 0x00 byte; a holder that rewrites the cache through TImg::SaveToVFile
// (or writes a 4-byte fill) cuts that byte off, and such a cache is copied back into the page
// stream when it is released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Kind.h"
#include "model/ObjTransform.h"

class TObj;
class TPFile;
class TVFile;

class TImageObjData : public TKindData, public TKindImagePages {
  public:
    explicit TImageObjData(TObj* owner);
    ~TImageObjData() override;

    // One stream per page (owned).
    std::vector<std::unique_ptr<TVFile>> PageFiles;
    // Per page: null, the page's own stream (raw, fill or empty page 0), or an owned decoded
    // cache stream.
    std::vector<TVFile*> PageCaches;
    // Raster drawn by the script image commands; while present it is drawn instead of the pages.
    // Its Rect is (0, 0, Width, Height) of the part.
    std::unique_ptr<TImg> WorkImg;
    // Decoded page kept for GetPixel, and its page index.
    std::unique_ptr<TImg> PixelImg;
    int32_t PixelImgPage = -1;
    // A transformed draw: the last one's placement, and its samples when they were made (on the
    // part's first draw, once the same placement came twice in a row, or by the frame's
    // preparation for a part placed anew), valid while the stream they were made from stays
    // unchanged. Samples no longer valid keep their memory for the next ones. Counted against
    // the container caches' budget; dropped whenever page caches are released and at rest.
    struct TDrawCache {
        const TVFile* File = nullptr;
        const void* Pieces = nullptr;
        uint64_t Version = 0;
        int32_t Width = 0, Height = 0;
        struct TPlacement {
            TRect Clip, Source, Target;
            ObjTransform Xform;
            bool Nearest = false;
            bool operator==(const TPlacement& o) const;
        };
        TPlacement Last;
        bool HasLast = false;
        TTransformedSamples Samples;
        int64_t SampleBytes = 0;
        // The next page of a page transition read into TransitionNext: which stream, as it was,
        // over which rectangle (the raster is read again when any of them changed).
        struct TNextPage {
            const TVFile* File = nullptr;
            const void* Pieces = nullptr;
            uint64_t Version = 0;
            TRect Rect;
            int32_t Page = -1, Width = 0, Height = 0;
        };
        TNextPage Next;
    };
    TDrawCache DrawCache;
    void DropDrawCache();
    // True while samples are kept and were made from f as it is now.
    bool SamplesValid(TVFile& f) const;
    // The kept samples of the transformed draw of stream f through xf over target, source
    // rectangle source of the page, clip the clipped target rectangle; null when none fit.
    const TTransformedSamples* KeptSamples(TVFile& f, const TRect& clip, const TRect& source, const TRect& target,
                                           const ObjTransform& xf);
    // Notes this placement of page (the raster of its source rectangle read from f) and makes
    // its samples when it is the first placement noted or the same placement was drawn just
    // before, and the budget allows them; null otherwise.
    const TTransformedSamples* NewSamples(TVFile& f, const TImg& page, const TRect& clip, const TRect& target,
                                          const ObjTransform& xf);
    // Keeps samples made for placement now of stream f (made false: none), replacing those kept.
    const TTransformedSamples* KeepSamples(TVFile& f, const TDrawCache::TPlacement& now, bool made,
                                           TTransformedSamples& samples);
    // Bytes kept by the samples of a transformed draw over target.
    static int64_t SampleBytesFor(const TRect& target);
    TDrawCache::TPlacement PlacementOf(const TRect& clip, const TRect& source, const TRect& target,
                                       const ObjTransform& xf) const;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void Draw(TImg& dest, const TRect& clip, const ObjTransform& transform, int opacity);
    void PrepareDraw(const TKindDrawArgs& args, TDrawPrep& prep) override;
    // Save row: drop the pixel cache, commit the work image, release every decoded page cache.
    void Save() override;
    void ReopenStreams() override { ReopenPageFiles(); }
    void ReopenPageFiles();
    void SetBounds(const TKindRect& rect) override;
    // The visible pixels of every page (GetOpaqueRect).
    bool GetContentRect(TKindRect& rect) override;
    void CompressImage(int quality, std::vector<std::string>& setAside) override {
        CompressPages(quality, setAside);
    }
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside,
                         const std::string& folder) override {
        ExportPagesAsJpeg(quality, setAside, folder);
    }
    TKindImagePages* AsImagePages() override { return this; }
    // New content rectangle in part-centred coordinates; the part's Width/Height still give
    // the old one (a call after they took the new size does nothing).
    void ResizeCanvas(const TRect& rect);
    // Resamples every page through transform (inverse matrix used) into width x height.
    void TransformPages(const ObjTransform& transform, int width, int height) override;
    // Union of the visible pixels of every page, part-centred; empty when none is visible.
    TRect GetOpaqueRect();
    // Re-stores pages compressed at quality; old page streams are set aside under ":" names,
    // whose original names are appended to setAside. The part becomes kind 8.
    void CompressPages(int quality, std::vector<std::string>& setAside);
    // HTML export: each page becomes an alpha stream plus folder/"<id>-<page>.jpg", or a
    // reference record to an identical image exported before. Old streams are set aside.
    void ExportPagesAsJpeg(int quality, std::vector<std::string>& setAside, const std::string& folder);
    void DeletePage(int n) override;
    void SwapPages(int a, int b) override;

    // ---- page storage ----
    // Stream holding the raw pixels (or fill) of the picture page n shows; unpack first gives a
    // repeated page its own copy. Missing page streams are opened empty.
    TVFile* GetPageFile(int n, bool unpack) override;
    bool PageEquals(int n, const TImg& raster);
    bool PageEquals(int n, const TImg* raster) override { return raster && PageEquals(n, *raster); }
    // Stores a raster as page n (n < 0: the current page), growing the part when the raster is
    // larger; the raster is left padded to the part's size.
    void StorePage(int n, TImg& raster) override;
    // source = at: a repeat of page at after it; source -1: a transparent page at position at;
    // otherwise a copy of page source (numbered before the insertion) at position at.
    void InsertPage(int source, int at) override;
    void PackSamePages(int n) override;   // -1: all pages
    void UnpackSamePages(int n) override; // -1: all pages
    int PageStreamCount() override { return int(PageFiles.size()); }
    bool PageStreamEmpty(int n) override;
    bool IsSameAsPrevPage(int n) override;
    void DropPageCache(int n); // -1: all pages
    int KeepCurrentPageOnly();
    bool IsCompressedPage(TVFile& stream) const;
    std::string PageStreamName(int n) const;

    // ---- script support ----
    uint32_t GetPixel(int x, int y) override;
    // Drops the decoded picture kept for GetPixel.
    void DropPixelImg() override;
    // The caches the model and the script commands drop: the pixel picture and every decoded
    // page cache.
    void DropPixelCache() override {
        DropPixelImg();
        ReleasePageCaches();
    }
    // Every decoded page cache, keeping the picture last drawn when it came from a page stream.
    void ReleasePageCaches() override;
    void CommitWorkImg() override;
    void DropWorkImg() override;
    std::unique_ptr<TImg> OpenPagePicture(std::unique_ptr<TVFile>& file) override;
    // The work image, created transparent at the part's size when missing (create true).
    TImg* GetWorkImg(bool create);
    TImg* GetWorkImg() override { return GetWorkImg(false); }
    TImg* CreateWorkImg(int, int) override { return GetWorkImg(true); }

  private:
    int32_t W() const;
    int32_t H() const;
    TRect FullRect() const { return TRect{0, 0, W(), H()}; }
    TRect CentredRect() const;
    // Where a draw through xf clipped to R (inside the target) takes the current page from and
    // puts it: a plain placement (shifted by whole pixels, down by Dy) or a transformed one.
    // False when it draws nothing.
    struct TPlaced {
        bool Plain = false;
        TRect Source, Target;
        int32_t Dy = 0;
    };
    bool Place(const TRect& R, const ObjTransform& xf, TPlaced& at) const;
    TPFile* Container() const;
    int CurrentPage() const;
    int PageLimit() const; // pages served: the part's page count or the streams held
    void EnsurePage(int n);
    bool PageEmpty(int n);
    TVFile& PageOut(int n); // page stream n, bound to the container's stream of its name
    void WriteFill(TVFile& f, uint32_t value);
    void DiscardCaches();
    void ReleaseCachesFrom(int n);
    // The picture of page n over rectangle s of the full rectangle, read from its stream into a
    // raster of the part's own (allocated again only when its size changes).
    void ReadPageInto(int n, const TRect& s, TImg& into);
    // Page n decoded over the centred rectangle.
    TImg DecodePage(TVFile& f);
    // The page whose stream serves page n (n itself, or the page it repeats), with its streams
    // opened up to it.
    int ServingPage(int n);
    // Keeps img, page n decoded, as the page's decoded copy and returns the copy.
    TVFile* KeepDecoded(int n, TImg img);
    // Queues the decoding of page n, when it is compressed and not decoded yet, as a job of the
    // frame's preparation; true when queued.
    bool QueueDecode(int n, TDrawPrep& prep);
    bool TransitionSet() const;
    bool HoldsPixels(TVFile& f) const;
    bool IsDecodedCopy(const TVFile& f) const;
    // Applies the page transition into page, which holds rectangle s of the current page.
    void ApplyTransition(TImg& page, const TRect& s);
    // Writes raster as a raw page stream of its own rectangle.
    static void WriteRaw(TImg& raster, TVFile& f);

    // The two pages of a page transition, kept from frame to frame while the part has one set,
    // so that drawing a transition allocates nothing.
    TImg TransitionPage, TransitionNext;
};

// Default effect rate, from the part's page position, page times and effect word.
double ImageObjEffectRate(TObj* part);

// The image kind data of a part (kinds 1 and 8), or null.
TImageObjData* ImageObjData(TObj* part);

// The image kind's factory.
std::unique_ptr<TKindData> CreateImageObjData(TObj* part);
// Registers the image kind for kinds 1 and 8 (start-up and tests call it).
void InstallImageObjKind();
// The image kind's import: ".bmp", ".dib", ".png", ".jpg", ".jpeg" (file.Files: a numbered
// series as pages), ".gif" (its first frame) and ".ico" files as a new root image part; null
// (after the load error box) when a file cannot be read.
TObj* ImportPictureFile(const TKindImport& file);

// Stores a raster as page 0 of an image part (ink turned into a part). False when the part
// holds no image kind data (the kind is not installed).
bool StoreImagePartPage(TObj* part, TImg& raster);
