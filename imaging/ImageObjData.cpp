#include "imaging/ImageCodec.h"
#include "imaging/ImageObjData.h"
#include "imaging/KindPicture.h"
#include "imaging/DrawRaster.h"
#include "model/ObjDraw.h"
#include "model/WorkPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/AnimEffect.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"
#include "model/File.h"
#include "model/RestTrim.h"
#include "model/Progress.h"

// Progress of the long page loops (helper module); true when the user asked to cancel.
bool ImageObjShowProgress(const std::string& text, int percent);

// ---------------------------------------------------------------------------------------------
// Part-tree services with defaults on the plain fields of TObj.

namespace {

int32_t PageTimeOf(TObj* part, int k) {
    if (!part->PageTimes.empty() && k >= 0 && size_t(k) < part->PageTimes.size())
        return part->PageTimes[size_t(k)];
    return part->Settings.PageTime;
}

TRect CentredOf(int32_t w, int32_t h) {
    return TRect{-(w / 2), -(h / 2), w - w / 2, h - h / 2};
}

// Doubles to ints without undefined conversions (NaN gives 0).
int32_t ClampToInt(double v) {
    if (!(v == v)) return 0;
    if (v <= -1e9) return -1000000000;
    if (v >= 1e9) return 1000000000;
    return int32_t(v);
}

TRect Shift(const TRect& r, int32_t dx, int32_t dy) {
    return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

bool Covers(const TRect& outer, const TRect& inner) {
    return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
           outer.Bottom >= inner.Bottom;
}

// The transition renderer: the application's instance, or one of our own before start-up made
// it (tests, tools).
TAnimEffectDM& AnimEffect() {
    if (AnimEffectDM) return *AnimEffectDM;
    static TAnimEffectDM own;
    return own;
}

int PageCountOf(TObj* part) {
    return part ? int(part->Pages.size()) : 0;
}

// A strongly reduced transformed draw (icons, thumbnails) reads only the source pixels its
// samples reach, instead of the whole source area: worth it when the source area holds far more
// pixels than the destination pixels that sample it.
bool SparseReadPays(const TRect& source, const TRect& target) {
    return RectWidth(target) * RectHeight(target) * 256 < RectWidth(source) * RectHeight(source);
}

// Draws rectangle s of a raw page stream (the page is w pixels wide) through xf into dest over
// t, reading from the stream only the pixels the blit samples. The pixels land in a scratch buffer that is all zero between calls (the runs
// read are cleared again afterwards), so the result is the one of reading the whole rectangle.
// False (nothing drawn) while the buffers are in use by a draw further up (the blit yields).
bool DrawRawPageSparse(TVFile& page, int32_t w, const TRect& full, const TRect& s, TImg& dest,
                       const TRect& t, const ObjTransform& xf, int opacity, double ox, double oy) {
    static bool busy = false;
    if (busy) return false;
    busy = true;
    // In the raster memory: a bigger one comes present in one step instead of faulting in page
    // by page as it is cleared.
    static std::vector<uint32_t, TRasterAllocator<uint32_t>> scratch;
    struct TRun {
        int32_t x, y, n;
    };
    static std::vector<TRun> runs;
    const size_t words = size_t(RectWidth(s)) * size_t(RectHeight(s) + 2);
    if (scratch.size() < words) scratch.resize(words, 0);
    TImg src;
    src.Width = int32_t(RectWidth(s));
    src.Height = int32_t(RectHeight(s));
    src.Rect = s;
    src.SourceRect = full;
    src.SourceFile = &page;
    runs.clear();
    src.TransformedSourceRuns(dest, t, xf, ox, oy, [&](int32_t x, int32_t y, int32_t n) { runs.push_back({x, y, n}); });
    std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    auto place = [&](const TRun& r) { return scratch.data() + size_t(r.y) * size_t(src.Width) + size_t(r.x); };
    // Runs that lie close together in the stream are read at once (one read costs about as
    // much as copying some kilobytes), then copied into place.
    static std::vector<uint8_t> bytes;
    const bool noting = FileM().RecordingPeeks();
    auto offsetOf = [&](const TRun& r) { return ((int64_t(s.Top) + r.y) * w + s.Left + r.x) * 4; };
    for (size_t k = 0; k < runs.size();) {
        const int64_t start = offsetOf(runs[k]);
        int64_t end = start + int64_t(runs[k].n) * 4;
        size_t m = k + 1;
        while (m < runs.size() && offsetOf(runs[m]) <= end + 4096) {
            end = std::max(end, offsetOf(runs[m]) + int64_t(runs[m].n) * 4);
            ++m;
        }
        bytes.resize(size_t(end - start));
        page.Seek(int32_t(start));
        page.PeekRead(bytes.data(), int32_t(end - start));
        if (!noting)
            for (size_t j = k; j < m; ++j)
                std::memcpy(place(runs[j]), bytes.data() + (offsetOf(runs[j]) - start), size_t(runs[j].n) * 4);
        k = m;
    }
    // While the peeks are only being noted the pixels are zeros and the blit is not drawn.
    if (!noting) {
        src.Pixels = scratch.data();
        src.DrawTransformedTo(dest, t, xf, opacity, ox, oy);
        src.Pixels = nullptr; // the scratch buffer is not the raster's to free
        for (const TRun& r : runs)
            std::fill_n(place(r), size_t(r.n), 0u);
    }
    busy = false;
    return true;
}


// Rows s.Top..s.Bottom - 1, columns s.Left..s.Right - 1 of a raw page stream w pixels wide:
// row(y, pixels) for each. The pixels are the page cache's own bytes where a row lies there in
// one run (no copy), else a copy; they are valid during the call only.
template <class F>
void ForEachPageRow(TVFile& page, int32_t w, const TRect& s, F&& row) {
    static std::vector<uint32_t> spare;
    const int32_t n = int32_t(RectWidth(s));
    if (n <= 0 || RectHeight(s) <= 0) return;
    const int64_t bytes = int64_t(n) * 4, last = (int64_t(s.Bottom - 1) * w + s.Right) * 4;
    const uint8_t* run = nullptr;
    int64_t runStart = 0, runEnd = 0;
    for (int32_t y = s.Top; y < s.Bottom; ++y) {
        const int64_t pos = (int64_t(y) * w + s.Left) * 4;
        if (pos < runStart || pos + bytes > runEnd) {
            // Other work may run here; the bytes in place are asked for afterwards.
            YieldDuringWork();
            int32_t got = 0;
            run = page.Span(int32_t(pos), int32_t(std::min<int64_t>(last - pos, INT32_MAX)), got);
            runStart = pos;
            runEnd = run ? pos + got : pos;
        }
        const uint8_t* at = run ? run + (pos - runStart) : nullptr;
        if (at && pos + bytes <= runEnd && reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0) {
            row(y, reinterpret_cast<const uint32_t*>(at));
            continue;
        }
        // Across the end of a piece or a cache page: copied (the copy may load cache pages, so
        // the run is asked for again at the next row).
        if (spare.size() < size_t(n)) spare.resize(size_t(n));
        page.Seek(int32_t(pos));
        page.Read(spare.data(), int32_t(bytes));
        run = nullptr;
        runStart = runEnd = 0;
        row(y, static_cast<const uint32_t*>(spare.data()));
    }
}

// Rows s.Top..s.Bottom - 1, columns s.Left..s.Right - 1 of a raw page stream w pixels wide,
// one after another into out: from the cache's pages where it holds them, else from the file,
// without loading pages into the cache (a picture drawn once, such as the document icon, leaves
// none behind, which in fresh memory cost several times the read). Rows as wide as the page come
// in one read. Any thread, once the stream's offsets are current (TVFile::Prefetch); false when
// the stream cannot be read so.
bool ReadPageRows(const TVFile& page, int32_t w, const TRect& s, uint32_t* out) {
    const int64_t width = RectWidth(s);
    const int64_t from = (int64_t(s.Top) * w + s.Left) * 4;
    const int64_t to = (int64_t(s.Bottom - 1) * w + s.Right) * 4;
    if (from < 0 || to > INT32_MAX) return false;
    if (width == w) return page.ReadShared(int32_t(from), int32_t(to - from), out);
    for (int32_t y = s.Top; y < s.Bottom; ++y, out += width)
        if (!page.ReadShared(int32_t((int64_t(y) * w + s.Left) * 4), int32_t(width * 4), out)) return false;
    return true;
}

// A raster over rectangle s of a raw page stream w pixels wide, in a buffer kept from one draw
// to the next (fresh memory costs more than the copy); null while a draw further up holds it
// (the blits yield), then the caller reads the page its own way.
class TPageScratch {
public:
    TPageScratch(TVFile& page, int32_t w, const TRect& s) {
        if (Busy()) return;
        const size_t width = size_t(RectWidth(s)), words = width * size_t(RectHeight(s) + 2);
        // Written whole below: a bigger buffer carries nothing over and is not cleared.
        TBuffer& b = Buffer();
        if (b.size() < words) {
            TBuffer().swap(b);
            b.resize(words);
        }
        Busy() = true;
        Held = true;
        Img.Width = int32_t(RectWidth(s));
        Img.Height = int32_t(RectHeight(s));
        Img.Rect = Img.SourceRect = s;
        Img.Pixels = b.data();
        page.Prefetch(0, 0); // the offsets current for the reads
        if (!ReadPageRows(page, w, s, Img.Pixels))
            ForEachPageRow(page, w, s, [&](int32_t y, const uint32_t* px) {
                std::memcpy(Img.Row(y - s.Top), px, size_t(Img.Width) * 4);
            });
        // The two rows past the end, zero as in a raster of its own.
        std::fill_n(Img.Row(Img.Height), size_t(Img.Width) * 2, 0u);
    }
    ~TPageScratch() {
        Img.Pixels = nullptr; // the buffer is not the raster's to free
        if (Held) Busy() = false;
    }
    TPageScratch(const TPageScratch&) = delete;
    TPageScratch& operator=(const TPageScratch&) = delete;
    const TImg* Raster() const { return Held ? &Img : nullptr; }

private:
    using TBuffer = std::vector<uint32_t, TRasterAllocator<uint32_t>>;
    static TBuffer& Buffer() {
        static TBuffer b;
        return b;
    }
    static bool& Busy() {
        static bool b = false;
        return b;
    }
    TImg Img;
    bool Held = false;
};

} // namespace

double ImageObjEffectRate(TObj* part) {
    const double pos = part->PagePos;
    const int k = ClampToInt(pos);
    const double f = pos - k;
    const int e = AnimEffectTime(part->Settings.EffectWord);
    if (e >= 16) return f;
    const int32_t T = PageTimeOf(part, k);
    if (T < 1 || e <= 0) return 0.0;
    const double r = std::min(1.0, e * 250.0 / T);
    return std::max(0.0, (f - (1.0 - r)) / r);
}

// ---------------------------------------------------------------------------------------------
// Basics.

TImageObjData::TImageObjData(TObj* owner) : TKindData(owner, owner->Kind) {
    Owner->KindState = 0;
    const int n = std::max(1, PageCountOf(Owner));
    for (int k = 0; k < n; ++k) {
        PageFiles.push_back(std::make_unique<TVFile>(Container(), PageStreamName(k)));
        PageCaches.push_back(nullptr);
    }
}

TImageObjData::~TImageObjData() {
    // A rewritten cache goes back into its page and no decoded cache stays in the container.
    DropPageCache(-1);
    DropDrawCache();
    PageFiles.clear();
}

int32_t TImageObjData::W() const {
    return std::max(Owner->Width, 0);
}
int32_t TImageObjData::H() const {
    return std::max(Owner->Height, 0);
}
TRect TImageObjData::CentredRect() const {
    return CentredOf(W(), H());
}

TPFile* TImageObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

std::string TImageObjData::PageStreamName(int n) const {
    return TObj::GetPathName(Owner) + "!" + std::to_string(n);
}

int TImageObjData::PageLimit() const {
    return std::max({int(PageFiles.size()), PageCountOf(Owner), 1});
}

int TImageObjData::CurrentPage() const {
    return std::clamp(ClampToInt(Owner->PagePos), 0, PageLimit() - 1);
}

bool TImageObjData::IsCompressedPage(TVFile& stream) const {
    const int64_t len = stream.Size();
    return len != 4 && len != int64_t(W()) * H() * 4;
}

void TImageObjData::EnsurePage(int n) {
    while (int(PageFiles.size()) <= n) {
        PageFiles.push_back(std::make_unique<TVFile>(Container(), PageStreamName(int(PageFiles.size()))));
        PageCaches.push_back(nullptr);
    }
}

bool TImageObjData::PageEmpty(int n) {
    return PageFiles[size_t(n)]->Size() == 0;
}

// The container drops empty streams (repeat pages) when it saves and then has the views
// re-opened; a view that still holds a dropped stream is bound again before it is written, so
// that nothing is written where the container no longer looks.
TVFile& TImageObjData::PageOut(int n) {
    std::unique_ptr<TVFile>& f = PageFiles[size_t(n)];
    TPFile* store = Container();
    if (store && !f->IsNamed(PageStreamName(n))) {
        if (PageCaches[size_t(n)] == f.get()) PageCaches[size_t(n)] = nullptr;
        f = std::make_unique<TVFile>(store, PageStreamName(n));
    }
    return *f;
}

void TImageObjData::WriteFill(TVFile& f, uint32_t value) {
    f.Clear();
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    f.Write(b, 4);
}

void TImageObjData::WriteRaw(TImg& raster, TVFile& f) {
    f.Clear();
    if (raster.IsEmpty()) return;
    const TRect keep = raster.SourceRect;
    raster.SourceRect = raster.Rect;
    raster.SaveToVFile(f);
    raster.SourceRect = keep;
}

// ---------------------------------------------------------------------------------------------
// Caches.

int TImageObjData::ServingPage(int n) {
    EnsurePage(n);
    if (PageCaches[size_t(n)]) return n;
    while (n >= 1 && PageEmpty(n))
        --n;
    return n;
}

TVFile* TImageObjData::KeepDecoded(int n, TImg img) {
    auto* cache = new TVFile(Container(), PageStreamName(n) + "i");
    cache->Clear();
    if (!img.IsEmpty()) img.SaveToVFile(*cache);
    cache->Seek(cache->Size());
    cache->WriteByte(0);
    PageCaches[size_t(n)] = cache;
    return cache;
}

TVFile* TImageObjData::GetPageFile(int n, bool unpack) {
    // Missing streams are opened up to the part's page count, never for any index asked.
    n = std::clamp(n, 0, PageLimit() - 1);
    if (unpack) UnpackSamePages(n);
    n = ServingPage(n);
    if (TVFile* c = PageCaches[size_t(n)]) return c;
    TVFile& page = *PageFiles[size_t(n)];
    if (page.Size() > 0 && IsCompressedPage(page)) return KeepDecoded(n, DecodePage(page));
    PageCaches[size_t(n)] = &page;
    return &page;
}

bool TImageObjData::QueueDecode(int n, TDrawPrep& prep) {
    n = ServingPage(std::clamp(n, 0, PageLimit() - 1));
    TVFile* page = PageFiles[size_t(n)].get();
    if (PageCaches[size_t(n)] || page->Size() <= 0 || !IsCompressedPage(*page) || page->Size() > INT32_MAX) return false;
    // The stream's bytes are read and decoded on a worker (as DecodePage would, from the same
    // bytes), the decoded copy is kept on this thread before the frame draws.
    page->Prefetch(0, 0);
    struct TDecoded {
        TImg Img;
        bool Read = false;
    };
    auto decoded = std::make_shared<TDecoded>();
    const TRect c = CentredRect();
    const int32_t size = int32_t(page->Size());
    prep.Jobs.push_back(TDrawPrep::TJob{
        [decoded, page, c, size] {
            TMemByteStream bytes;
            bytes.Data.resize(size_t(size));
            if (!page->ReadShared(0, size, bytes.Data.data())) return;
            decoded->Img = TImg(c.Left, c.Top, c.Right, c.Bottom);
            if (!decoded->Img.IsEmpty()) LoadCompressedFrom(decoded->Img, bytes);
            decoded->Read = true;
        },
        [this, decoded, n, page] {
            // Decoded here after all when the bytes could not be had.
            if (PageCaches[size_t(n)] || PageFiles[size_t(n)].get() != page) return;
            if (decoded->Read) KeepDecoded(n, std::move(decoded->Img));
            else GetPageFile(n, false);
        },
        // Decoding costs about as much as making the raster's samples.
        4 * int64_t(RectWidth(c)) * RectHeight(c) + size});
    return true;
}

void TImageObjData::DropDrawCache() {
    FlushFrameBlends(); // the frame may have queued these samples
    if (DrawCache.SampleBytes) FileM().CacheBytes -= DrawCache.SampleBytes;
    DrawCache = TDrawCache();
}

bool TImageObjData::TDrawCache::TPlacement::operator==(const TPlacement& o) const {
    return Clip == o.Clip && Source == o.Source && Target == o.Target && Nearest == o.Nearest &&
           std::memcmp(Xform.Inv, o.Xform.Inv, sizeof Xform.Inv) == 0 &&
           std::memcmp(Xform.Fwd, o.Xform.Fwd, sizeof Xform.Fwd) == 0;
}

TImageObjData::TDrawCache::TPlacement TImageObjData::PlacementOf(const TRect& clip, const TRect& source,
                                                                  const TRect& target, const ObjTransform& xf) const {
    // The source raster of the one-step draw covers exactly the source rectangle: its placement
    // enters the sampling mode as it enters the samples.
    TImg frame;
    frame.Width = int32_t(RectWidth(source));
    frame.Height = int32_t(RectHeight(source));
    frame.Rect = source;
    return TDrawCache::TPlacement{clip, source, target, xf,
                                  TTransformedSamples::NearestFor(frame, xf, W() * 0.5, H() * 0.5)};
}

bool TImageObjData::SamplesValid(TVFile& f) const {
    const TPieceList* list = f.Pieces();
    const TDrawCache& c = DrawCache;
    return list && !c.Samples.Img.IsEmpty() && c.File == &f && c.Pieces == list && c.Version == list->Version &&
           c.Width == W() && c.Height == H();
}

const TTransformedSamples* TImageObjData::KeptSamples(TVFile& f, const TRect& clip, const TRect& source,
                                                      const TRect& target, const ObjTransform& xf) {
    const TDrawCache& c = DrawCache;
    if (!c.HasLast || !SamplesValid(f) || !(c.Last == PlacementOf(clip, source, target, xf))) return nullptr;
    return &c.Samples;
}

const TTransformedSamples* TImageObjData::NewSamples(TVFile& f, const TImg& page, const TRect& clip,
                                                     const TRect& target, const ObjTransform& xf) {
    TDrawCache& c = DrawCache;
    const TDrawCache::TPlacement now = PlacementOf(clip, page.Rect, target, xf);
    // A part keeps its samples once the same placement comes twice. Made here at the first
    // draw, fresh sample memory for every part made the first frame of 2,000 parts three times
    // slower than drawing them directly; the frame's preparation (PrepareDraw) makes them on the
    // worker threads instead, for a part's first placement and for parts placed anew side by side.
    const bool same = c.HasLast && c.Last == now;
    const bool room = FileM().CacheBytes - c.SampleBytes + SampleBytesFor(target) <= FileM().CacheLimit;
    // The samples' memory goes into the new ones (made now, or by the next frame's preparation
    // when the part keeps moving) while the budget has room for them.
    TTransformedSamples made;
    if (room) made = std::move(c.Samples);
    if (room && !same) {
        KeepSamples(f, now, false, made);
        c.Samples = std::move(made);
        c.SampleBytes = c.Samples.Bytes();
        FileM().CacheBytes += c.SampleBytes;
        return nullptr;
    }
    return KeepSamples(f, now, same && room && made.Build(page, target, xf, W() * 0.5, H() * 0.5), made);
}

int64_t TImageObjData::SampleBytesFor(const TRect& target) {
    return (RectWidth(target) * (RectHeight(target) + 2) + 2 * RectHeight(target)) * 4;
}

const TTransformedSamples* TImageObjData::KeepSamples(TVFile& f, const TDrawCache::TPlacement& now, bool made,
                                                      TTransformedSamples& samples) {
    FlushFrameBlends(); // the kept samples change
    TDrawCache& c = DrawCache;
    TFileM& fm = FileM();
    if (c.SampleBytes) fm.CacheBytes -= c.SampleBytes;
    c.SampleBytes = 0;
    c.Samples.Clear();
    c.File = nullptr;
    c.Pieces = nullptr;
    c.Last = now;
    c.HasLast = true;
    if (!made) return nullptr;
    c.Samples = std::move(samples);
    const TPieceList* list = f.Pieces();
    c.File = &f;
    c.Pieces = list;
    c.Version = list ? list->Version : 0;
    c.Width = W();
    c.Height = H();
    c.SampleBytes = c.Samples.Bytes();
    fm.CacheBytes += c.SampleBytes;
    return &c.Samples;
}

void TImageObjData::PrepareDraw(const TKindDrawArgs& a, TDrawPrep& prep) {
    // Raw pages (and decoded copies) drawn without a transition and without a work image: the
    // page's rows are read ahead, and a turned part placed for the first time (or anew) has its
    // samples made on a worker thread (what its draw would make by itself, one part after another).
    if (!a.Target || !a.Transform || a.Opacity <= 0 || a.Target->IsEmpty() || TransitionSet()) return;
    if (WorkImg && !WorkImg->IsEmpty()) return;
    const TRect R = RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
    if (RectEmpty(R) || RectEmpty(FullRect())) return;
    const int count = std::max(1, PageCountOf(Owner));
    // A compressed page not decoded yet is decoded beside the other parts' work; the part is
    // drawn from the decoded copy as it would have been.
    if (QueueDecode(std::clamp(Owner->PageIndex, 0, count - 1), prep)) return;
    TVFile* f = GetPageFile(std::clamp(Owner->PageIndex, 0, count - 1), false);
    if (!HoldsPixels(*f)) return;
    TPlaced at;
    const ObjTransform& xf = *a.Transform;
    if (!Place(R, xf, at)) return;
    const TRect S = at.Source, T = at.Target;
    const int32_t w = W(), h = H();
    const int32_t from = int32_t((int64_t(S.Top) * w + S.Left) * 4);
    const int32_t bytes = int32_t((int64_t(S.Bottom - 1) * w + S.Right) * 4 - from);
    // A strongly reduced draw reads only what it samples, kept samples need no page.
    if (!at.Plain && (SparseReadPays(S, T) || KeptSamples(*f, R, S, T, xf))) return;
    // Fresh memory for samples costs more than the draw they spare: a frame makes at most 16 MB
    // of them (a page of some dozens of parts); the parts past that draw directly, as they did.
    constexpr int64_t kFrameSampleBytes = int64_t(16) << 20;
    TFileM& fm = FileM();
    const int64_t keep = SampleBytesFor(T);
    // A part placed anew after an earlier draw (turning, say) has its samples made beside the
    // other parts' on the worker threads, and the draw blends them. Alone, making samples and
    // blending them costs more than drawing directly, so that only runs beside other such work
    // (TJob::Beside), and not while the workers come late (a machine busier than its
    // processors); a large source is drawn in bands by the draw itself.
    const bool moved = DrawCache.HasLast;
    // A part placed anew makes its samples into the memory of its earlier ones: only what they
    // grow by is fresh.
    const int64_t fresh = std::max<int64_t>(0, keep - (moved ? DrawCache.SampleBytes : 0));
    if (at.Plain || prep.FreshBytes + fresh > kFrameSampleBytes ||
        fm.CacheBytes - DrawCache.SampleBytes + prep.Bytes + keep > fm.CacheLimit ||
        (moved && (TransformsOnOneThread() || WorkThreads() <= 1 || WorkersLate() ||
                   RectWidth(S) * RectHeight(S) > TTransformAlone::FreshSourcePixels))) {
        f->Prefetch(from, bytes);
        return;
    }
    prep.Bytes += keep;
    prep.FreshBytes += fresh;
    // A part drawn before keeps its rows in the cache for the next frames' jobs.
    f->Prefetch(moved ? from : 0, moved ? bytes : 0);
    struct TMade {
        TTransformedSamples Samples;
        bool Made = false;
    };
    auto made = std::make_shared<TMade>();
    if (moved) {
        // The samples of the earlier placement are of no more use: their memory goes to the job,
        // whose samples are made into it.
        FlushFrameBlends();
        if (DrawCache.SampleBytes) fm.CacheBytes -= DrawCache.SampleBytes;
        DrawCache.SampleBytes = 0;
        made->Samples = std::move(DrawCache.Samples);
        DrawCache.Samples.Clear();
        DrawCache.File = nullptr;
        DrawCache.Pieces = nullptr;
    }
    const TDrawCache::TPlacement now = PlacementOf(R, S, T, xf);
    prep.Jobs.push_back(TDrawPrep::TJob{
        [made, f, S, T, xf, w, h] {
            // The rows of S straight from the file (the cache's pages where it holds them) into a
            // buffer of the thread's own, with the two zero rows past the end that every raster
            // has. It grows into the raster memory, present at once and never cleared, and what a
            // smaller buffer held is not carried over.
            using TBuffer = std::vector<uint32_t, TRasterAllocator<uint32_t>>;
            thread_local TRestScratch<uint32_t, TRasterAllocator<uint32_t>> rowsKeep;
            auto rowsHold = rowsKeep.Hold();
            TBuffer& rows = *rowsHold;
            const size_t width = size_t(RectWidth(S)), height = size_t(RectHeight(S));
            if (rows.size() < width * (height + 2)) {
                TBuffer().swap(rows);
                rows.resize(width * (height + 2));
            }
            if (!ReadPageRows(*f, w, S, rows.data())) return;
            TImg src;
            src.Width = int32_t(width);
            src.Height = int32_t(height);
            src.Rect = src.SourceRect = S;
            src.Pixels = rows.data();
            std::fill_n(src.Row(src.Height), width * 2, 0u);
            // The jobs run side by side already: each sample draw stays on its own thread.
            const TTransformAlone alone;
            made->Made = made->Samples.Build(src, T, xf, w * 0.5, h * 0.5);
            src.Pixels = nullptr; // the buffers are not the raster's to free
        },
        [this, made, f, now] {
            if (made->Made) KeepSamples(*f, now, true, made->Samples);
        },
        // Making a sample costs about four times reading a byte.
        4 * keep + bytes, moved});
}

void TImageObjData::DropPageCache(int n) {
    DropDrawCache();
    if (n < 0) {
        for (int k = 0; k < int(PageCaches.size()); ++k)
            DropPageCache(k);
        return;
    }
    if (n >= int(PageCaches.size())) return;
    TVFile* c = PageCaches[size_t(n)];
    PageCaches[size_t(n)] = nullptr;
    if (!c || c == PageFiles[size_t(n)].get()) return;
    const int64_t len = c->Size();
    if (len == 4 || len == int64_t(W()) * H() * 4) c->CopyTo(PageOut(n));
    c->Clear();
    delete c;
}

// Caches are discarded without being copied back (their pages were rewritten).
void TImageObjData::DiscardCaches() {
    DropDrawCache();
    for (size_t k = 0; k < PageCaches.size(); ++k) {
        TVFile* c = PageCaches[k];
        PageCaches[k] = nullptr;
        if (c && c != PageFiles[k].get()) {
            c->Clear();
            delete c;
        }
    }
}

// Page streams from n on are about to be renamed: their cache streams, named after the old
// page names, are released first so that no two pages ever share a cache name.
void TImageObjData::ReleaseCachesFrom(int n) {
    for (int k = std::max(n, 0); k < int(PageCaches.size()); ++k)
        DropPageCache(k);
}

TImg TImageObjData::DecodePage(TVFile& f) {
    const TRect c = CentredRect();
    if (f.Size() > 0 && IsCompressedPage(f)) {
        TImg img(c.Left, c.Top, c.Right, c.Bottom);
        if (!img.IsEmpty()) LoadCompressed(img, f);
        return img;
    }
    return TImg(f, c, c);
}

void TImageObjData::ReadPageInto(int n, const TRect& s, TImg& into) {
    into.LoadFromVFile(*GetPageFile(n, false), FullRect(), s);
}

void TImageObjData::ReopenPageFiles() {
    DropPageCache(-1);
    for (size_t k = 0; k < PageFiles.size(); ++k)
        PageFiles[k] = std::make_unique<TVFile>(Container(), PageStreamName(int(k)));
    if ((Owner->KindState & 3) == 1) {
        Owner->Kind = okImage;
        SetKind(okImage);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing.

// A raw page, or the decoded copy of a compressed one (its pixels and one byte more): the
// page's pixels stand in the stream row after row.
bool TImageObjData::HoldsPixels(TVFile& f) const {
    const int64_t n = int64_t(W()) * H() * 4, size = f.Size();
    return size > 4 && (size == n || (size == n + 1 && IsDecodedCopy(f)));
}

bool TImageObjData::IsDecodedCopy(const TVFile& f) const {
    for (size_t k = 0; k < PageCaches.size(); ++k)
        if (PageCaches[k] == &f) return PageFiles[k].get() != &f;
    return false;
}

bool TImageObjData::TransitionSet() const {
    const uint32_t word = Owner->Settings.EffectWord;
    return AnimEffectTime(word) != 0 && AnimEffectMode(word) != 0;
}

void TImageObjData::ApplyTransition(TImg& page, const TRect& s) {
    const uint32_t word = Owner->Settings.EffectWord;
    if (AnimEffectTime(word) == 0 || AnimEffectMode(word) == 0) return;
    const double rate = TObj::GetEffectRate(Owner);
    if (!(rate > 1e-10)) return;
    const int count = std::max(1, PageCountOf(Owner));
    const int next = std::max(int(ClampToInt(Owner->PagePos + 1) % count), 0);
    // The next page is only read by the transitions of several pages other than scrolling (which
    // reloads moved windows into it, and a part of one page fades to nothing): it is kept from
    // frame to frame while its stream stays as it was.
    TVFile* f = GetPageFile(next, false);
    const TPieceList* list = f->Pieces();
    TDrawCache::TNextPage& kept = DrawCache.Next;
    const bool keep = list && count > 1 && AnimEffectMode(word) != 1;
    if (!keep || kept.File != f || kept.Pieces != list || kept.Version != list->Version || !(kept.Rect == s) ||
        kept.Page != next || kept.Width != W() || kept.Height != H() || TransitionNext.IsEmpty()) {
        TransitionNext.LoadFromVFile(*f, FullRect(), s);
        kept = TDrawCache::TNextPage();
        if (keep) kept = TDrawCache::TNextPage{f, list, list->Version, s, next, W(), H()};
    }
    AnimEffect().DrawTransition(&page, &TransitionNext, word, rate, Owner);
}

bool TImageObjData::Place(const TRect& R, const ObjTransform& xf, TPlaced& at) const {
    const int32_t w = W(), h = H();
    const TRect full = FullRect();
    const double* m = xf.Inv;
    at.Plain = m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && std::floor(m[2]) == m[2] &&
               std::floor(m[5]) == m[5] && std::fabs(m[2]) < 1e9 && std::fabs(m[5]) < 1e9;
    if (at.Plain) {
        // Only the clipped part of the target is drawn (R, not the whole target).
        const int32_t dx = ClampToInt(w / 2 + m[2]), dy = ClampToInt(h / 2 + m[5]);
        at.Source = RectIntersect(Shift(R, dx, dy), full);
        if (RectEmpty(at.Source)) return false;
        at.Target = Shift(at.Source, -dx, -dy);
        at.Dy = dy;
        return true;
    }
    // Transformed placement: the source area that can reach R, then its image in the target.
    const double xs[4] = {double(R.Left), double(R.Right), double(R.Left), double(R.Right)};
    const double ys[4] = {double(R.Top), double(R.Top), double(R.Bottom), double(R.Bottom)};
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    for (int k = 0; k < 4; ++k) {
        const double u = m[0] * xs[k] + m[1] * ys[k] + m[2], v = m[3] * xs[k] + m[4] * ys[k] + m[5];
        minx = std::min(minx, u), maxx = std::max(maxx, u);
        miny = std::min(miny, v), maxy = std::max(maxy, v);
    }
    TRect S{ClampToInt(std::floor(minx + w * 0.5)) - 1, ClampToInt(std::floor(miny + h * 0.5)) - 1,
            ClampToInt(std::ceil(maxx + w * 0.5)) + 1, ClampToInt(std::ceil(maxy + h * 0.5)) + 1};
    S = RectIntersect(S, full);
    if (RectEmpty(S)) return false;
    TRect B = Shift(S, -(w / 2), -(h / 2));
    if (w % 2) --B.Left, ++B.Right;
    if (h % 2) --B.Top, ++B.Bottom;
    const double* f = xf.Fwd;
    const double bx[4] = {double(B.Left), double(B.Right), double(B.Left), double(B.Right)};
    const double by[4] = {double(B.Top), double(B.Top), double(B.Bottom), double(B.Bottom)};
    minx = miny = 1e300, maxx = maxy = -1e300;
    for (int k = 0; k < 4; ++k) {
        const double x = f[0] * bx[k] + f[1] * by[k] + f[2], y = f[3] * bx[k] + f[4] * by[k] + f[5];
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    TRect T{ClampToInt(std::floor(minx)) - 1, ClampToInt(std::floor(miny)) - 1,
            ClampToInt(std::ceil(maxx)) + 1, ClampToInt(std::ceil(maxy)) + 1};
    // Kept inside the clipped rectangle as well as inside the target.
    T = RectIntersect(T, R);
    if (RectEmpty(T)) return false;
    at.Source = S;
    at.Target = T;
    return true;
}

void TImageObjData::Draw(TImg& dest, const TRect& clip, const ObjTransform& xf, int opacity) {
    if (dest.IsEmpty() || opacity <= 0) return;
    const TRect R = RectIntersect(clip, dest.Rect);
    if (RectEmpty(R)) return;
    const int32_t w = W(), h = H();
    const TRect full = FullRect();
    if (RectEmpty(full)) return;
    const int count = std::max(1, PageCountOf(Owner));
    const int cur = std::clamp(Owner->PageIndex, 0, count - 1);

    if (!TransitionSet()) {
        // Without a transition the pages are drawn from the page cache: nothing is kept.
        TransitionPage.Clear();
        TransitionNext.Clear();
    }
    TImg* work = WorkImg && !WorkImg->IsEmpty() ? WorkImg.get() : nullptr;
    if (!work) {
        TVFile* f = GetPageFile(cur, false);
        if (f->Size() <= 4) {
            f->Seek(0);
            const uint32_t fill = f->ReadUInt();
            const uint32_t word = Owner->Settings.EffectWord;
            const bool transition = AnimEffectTime(word) != 0 && AnimEffectMode(word) != 0;
            if ((fill >> 24) == 0 && !transition) return;
        }
    }

    TPlaced at;
    if (!Place(R, xf, at)) return;
    const TRect S = at.Source, T = at.Target;
    // A placement drawn the frame before as well: its kept samples are blended (queued with the
    // frame's other such blends). Every other draw below writes dest itself, after those queued.
    if (!at.Plain && !work && !TransitionSet() && !SparseReadPays(S, T)) {
        TVFile* f = GetPageFile(cur, false);
        if (HoldsPixels(*f))
            if (const TTransformedSamples* kept = KeptSamples(*f, R, S, T, xf)) {
                BlendKeptSamples(*kept, dest, opacity);
                return;
            }
    }
    FlushFrameBlends();
    if (at.Plain) {
        const int32_t dy = at.Dy;
        if (work) {
            if (work->Width < S.Right || work->Height < S.Bottom) return;
            work->BlendPartTo(dest, T, opacity, int64_t(S.Left) + int64_t(work->Width) * S.Top);
            return;
        }
        if (!TransitionSet()) {
            // A raw page is blended from the page cache's own bytes: nothing is read out first,
            // so the first frame costs what the later ones cost.
            TVFile* f = GetPageFile(cur, false);
            if (HoldsPixels(*f)) {
                const int32_t n = int32_t(RectWidth(S));
                ForEachPageRow(*f, w, S, [&](int32_t y, const uint32_t* px) {
                    TImg::BlendPixels(dest.Row(y - dy - dest.Rect.Top) + (T.Left - dest.Rect.Left), px, n, opacity);
                });
                return;
            }
        }
        TImg& page = TransitionPage;
        ReadPageInto(cur, S, page);
        ApplyTransition(page, S);
        page.BlendTo(dest, T, opacity);
        return;
    }

    if (work) {
        work->DrawTransformedTo(dest, T, xf, opacity, w * 0.5, h * 0.5);
        return;
    }
    if (!TransitionSet()) {
        TVFile* f = GetPageFile(cur, false);
        if (HoldsPixels(*f)) {
            // A strongly reduced draw reads only the pixels it samples.
            if (SparseReadPays(S, T) && DrawRawPageSparse(*f, w, full, S, dest, T, xf, opacity, w * 0.5, h * 0.5))
                return;
            // (A placement drawn the frame before as well was blended from its kept samples
            // above.) The source raster must cover exactly S (its placement enters the fixed-point
            // origin); the blit walks it along turned lines, which runs much faster from a copy
            // just made (in the processor's cache) than from the page cache.
            TPageScratch scratch(*f, w, S);
            if (const TImg* page = scratch.Raster()) {
                const TTransformAlone fresh(TTransformAlone::FreshSource);
                if (const TTransformedSamples* made = NewSamples(*f, *page, R, T, xf)) made->BlendTo(dest, opacity);
                else page->DrawTransformedTo(dest, T, xf, opacity, w * 0.5, h * 0.5);
                return;
            }
        }
    }
    TImg& page = TransitionPage;
    ReadPageInto(cur, S, page);
    ApplyTransition(page, S);
    page.DrawTransformedTo(dest, T, xf, opacity, w * 0.5, h * 0.5);
}

// ---------------------------------------------------------------------------------------------
// Page storage.

void TImageObjData::StorePage(int n, TImg& raster) {
    if (n < 0) n = CurrentPage();
    UnpackSamePages(n);
    DropPageCache(n);
    EnsurePage(n);
    if (PixelImgPage == n) DropPixelImg();
    const int32_t a = std::max(W(), raster.Width), c = std::max(H(), raster.Height);
    PageOut(n).Clear();
    if (raster.Width != W() || raster.Height != H()) {
        if (a == W() && c == H()) {
            raster.ResizeCentered(a, c);
        } else {
            TObj::SetSize(Owner, a, c);
            raster.ResizeCentered(W(), H());
            PageOut(n).Clear();
        }
    }
    WriteRaw(raster, PageOut(n));
    PackSamePages(n);
}

void TImageObjData::InsertPage(int source, int at) {
    const int count = int(PageFiles.size());
    TPFile* store = Container();
    if (source == at && at >= 0 && at < count) {
        ReleaseCachesFrom(at + 1);
        if (store)
            for (int i = count - 1; i >= at + 1; --i)
                store->RenameStream(PageStreamName(i), PageStreamName(i + 1));
        auto f = std::make_unique<TVFile>(store, PageStreamName(at + 1));
        f->Clear();
        PageFiles.insert(PageFiles.begin() + at + 1, std::move(f));
        PageCaches.insert(PageCaches.begin() + at + 1, nullptr);
        return;
    }
    at = std::clamp(at, 0, count);
    const bool copy = source >= 0 && source < count;
    if (copy) UnpackSamePages(source);
    UnpackSamePages(at);
    ReleaseCachesFrom(at);
    if (store)
        for (int i = count - 1; i >= at; --i)
            store->RenameStream(PageStreamName(i), PageStreamName(i + 1));
    auto f = std::make_unique<TVFile>(store, PageStreamName(at));
    if (copy)
        PageFiles[size_t(source)]->CopyTo(*f);
    else
        WriteFill(*f, 0);
    PageFiles.insert(PageFiles.begin() + at, std::move(f));
    PageCaches.insert(PageCaches.begin() + at, nullptr);
    if (PixelImgPage >= at) DropPixelImg();
}

void TImageObjData::DeletePage(int n) {
    const int count = int(PageFiles.size());
    if (n < 0 || n >= count) return;
    UnpackSamePages(n);
    ReleaseCachesFrom(n);
    PageFiles[size_t(n)]->Clear();
    PageFiles.erase(PageFiles.begin() + n);
    PageCaches.erase(PageCaches.begin() + n);
    if (TPFile* store = Container()) {
        store->DeleteStream(PageStreamName(n));
        for (int i = n; i < count - 1; ++i)
            store->RenameStream(PageStreamName(i + 1), PageStreamName(i));
    }
    if (PixelImgPage >= n) DropPixelImg();
}

void TImageObjData::SwapPages(int a, int b) {
    const int count = int(PageFiles.size());
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    UnpackSamePages(a);
    UnpackSamePages(b);
    DropPageCache(a);
    DropPageCache(b);
    if (TPFile* store = Container()) {
        const std::string na = PageStreamName(a), nb = PageStreamName(b), scratch = na + "*";
        store->RenameStream(na, scratch);
        store->RenameStream(nb, na);
        store->RenameStream(scratch, nb);
    }
    std::swap(PageFiles[size_t(a)], PageFiles[size_t(b)]);
    std::swap(PageCaches[size_t(a)], PageCaches[size_t(b)]);
    if (PixelImgPage == a || PixelImgPage == b) DropPixelImg();
}

void TImageObjData::UnpackSamePages(int n) {
    const int count = int(PageFiles.size());
    if (count == 0) return;
    if (n == -1) {
        DropPageCache(0);
        if (PageEmpty(0)) WriteFill(PageOut(0), 0);
        int ref = 0;
        for (int i = 1; i < count; ++i) {
            DropPageCache(i);
            ImageObjShowProgress("同一ｲﾒｰｼﾞﾍﾟｰｼﾞ解凍中", i * 100 / count);
            if (!PageEmpty(i))
                ref = i;
            else
                PageFiles[size_t(ref)]->CopyTo(PageOut(i));
        }
        return;
    }
    if (n < 0 || n >= count) return;
    DropPageCache(n);
    if (PageEmpty(n)) {
        int k = n - 1;
        for (; k >= 0; --k) {
            DropPageCache(k);
            if (!PageEmpty(k)) break;
        }
        if (k < 0 || n == 0)
            WriteFill(PageOut(n), 0);
        else
            PageFiles[size_t(k)]->CopyTo(PageOut(n));
    }
    if (n + 1 < count) {
        DropPageCache(n + 1);
        if (PageEmpty(n + 1)) PageFiles[size_t(n)]->CopyTo(PageOut(n + 1));
    }
}

void TImageObjData::PackSamePages(int n) {
    const int count = int(PageFiles.size());
    int first, last;
    if (n == -1) {
        DropPageCache(-1);
        first = 0;
        last = count - 1;
    } else {
        if (n <= 0 || n >= count) {
            DropPageCache(n);
            return;
        }
        first = n - 1;
        last = n;
    }
    if (last <= first) return;
    int ref = first;
    while (ref > 0 && PageEmpty(ref))
        --ref;
    // The pages compared must show their latest pictures.
    for (int k = ref; k <= last; ++k)
        DropPageCache(k);
    const bool report = last - first + 1 > 10;
    for (int i = first; i < last; ++i) {
        if (report &&
            ImageObjShowProgress("同一ｲﾒｰｼﾞ圧縮中 " + Owner->Name, (i - first) * 100 / (last - first)))
            break;
        TVFile& next = *PageFiles[size_t(i + 1)];
        TVFile& refFile = *PageFiles[size_t(ref)];
        if (next.Size() == refFile.Size() && next.Size() > 0 && next.Equals(refFile)) {
            DropPageCache(i);
            next.Clear();
        } else {
            ref = i + 1;
        }
    }
}

bool TImageObjData::IsSameAsPrevPage(int n) {
    if (n != 0) return n < 0 || n >= int(PageFiles.size()) || PageEmpty(n);
    if (PageCountOf(Owner) > 10) return false;
    for (int k = 1; k < int(PageFiles.size()); ++k)
        if (!PageEmpty(k)) return false;
    return true;
}

bool TImageObjData::PageEquals(int n, const TImg& raster) {
    TVFile* f = GetPageFile(n, false);
    if (raster.IsEmpty()) return false;
    // A decoded cache carries one byte after the pixels.
    const int64_t len = int64_t(raster.Width) * raster.Height * 4;
    const bool cache = f != PageFiles[size_t(std::max(n, 0))].get() && f->Size() == len + 1;
    if (f->Size() != len && !cache) return false;
    std::vector<uint8_t> row(size_t(raster.Width) * 4);
    f->Seek(0);
    for (int32_t y = 0; y < raster.Height; ++y) {
        f->Read(row.data(), int32_t(row.size()));
        const uint32_t* p = raster.Row(y);
        for (int32_t x = 0; x < raster.Width; ++x) {
            const uint8_t* b = row.data() + size_t(x) * 4;
            const uint32_t v =
                uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            if (v != p[x]) return false;
        }
    }
    return true;
}

int TImageObjData::KeepCurrentPageOnly() {
    DropPageCache(-1);
    const int count = int(PageFiles.size());
    if (count > 0) {
        int k = std::min(CurrentPage(), count - 1);
        while (k > 0 && PageEmpty(k))
            --k;
        if (k != 0) PageFiles[size_t(k)]->CopyTo(PageOut(0));
        for (int i = 1; i < count; ++i)
            PageFiles[size_t(i)]->Clear();
    }
    TObj::SetModified(Owner, kAllChanged);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Script support.

TImg* TImageObjData::GetWorkImg(bool create) {
    if (!WorkImg && create) WorkImg = std::make_unique<TImg>(0, 0, W(), H());
    return WorkImg.get();
}

void TImageObjData::CommitWorkImg() {
    if (!WorkImg) return;
    std::unique_ptr<TImg> work = std::move(WorkImg);
    KeepCurrentPageOnly();
    if (work->Width != W() || work->Height != H()) work->ResizeCentered(W(), H());
    work->Rect = work->SourceRect = FullRect();
    if (!work->IsEmpty()) work->SaveToVFile(*GetPageFile(0, false));
}

void TImageObjData::DropWorkImg() {
    WorkImg.reset();
}

void TImageObjData::DropPixelImg() {
    PixelImg.reset();
    PixelImgPage = -1;
}

uint32_t TImageObjData::GetPixel(int x, int y) {
    const TImg* src;
    if (WorkImg) {
        DropPixelImg();
        src = WorkImg.get();
    } else {
        const int page = CurrentPage();
        if (!PixelImg || PixelImgPage != page) {
            const TRect c = CentredRect();
            PixelImg = std::make_unique<TImg>(*GetPageFile(page, false), c, c);
            PixelImgPage = page;
        }
        src = PixelImg.get();
    }
    if (src->IsEmpty()) return 0;
    x = std::clamp(x, 0, src->Width - 1);
    y = std::clamp(y, 0, src->Height - 1);
    return src->At(x, y);
}

void TImageObjData::Save() {
    DropPixelImg();
    CommitWorkImg();
    ReleasePageCaches();
}

void TImageObjData::ReleasePageCaches() {
    // The picture last drawn stays while it came from a page stream itself (its key then tells
    // whether that stream changed), so that the document icon and the next frame after a save
    // need not read the pages again. A picture of a decoded copy goes with the copy.
    bool fromPage = false;
    for (const auto& f : PageFiles) fromPage = fromPage || (DrawCache.File && f.get() == DrawCache.File);
    TDrawCache kept;
    if (fromPage) std::swap(kept, DrawCache);  // set aside while the page caches are released
    DropPageCache(-1);
    if (fromPage) std::swap(kept, DrawCache);
}

// ---------------------------------------------------------------------------------------------
// Whole-part operations.

TRect TImageObjData::GetOpaqueRect() {
    const TRect c = CentredRect();
    const int count = int(PageFiles.size());
    TRect u{};
    for (int n = 0; n < count; ++n) {
        if (n % 10 == 9) ImageObjShowProgress("範囲ﾁｪｯｸ中", n * 100 / count);
        if (PageEmpty(n)) continue;
        TImg img(*GetPageFile(n, false), c, c);
        if (img.IsEmpty()) continue;
        u = UnionRect(u, img.GetOpaqueRect());
        if (Covers(u, c)) break;
    }
    return RectEmpty(u) ? TRect{} : u;
}

void TImageObjData::ResizeCanvas(const TRect& rect) {
    const TRect old = CentredRect();
    if (rect == old) return;
    const int count = int(PageFiles.size());
    for (int n = 0; n < count; ++n) {
        if (n % 5 == 4) ImageObjShowProgress("画像ｻｲｽﾞ変更中", n * 100 / count);
        if (PageEmpty(n)) continue;
        TImg img(*GetPageFile(n, false), old, rect);
        WriteRaw(img, PageOut(n));
    }
    DiscardCaches();
    WorkImg.reset();
    DropPixelImg();
}

void TImageObjData::TransformPages(const ObjTransform& xf, int width, int height) {
    uint8_t& fast = App().FastDisplay;
    const uint8_t savedFast = fast;
    fast = 0;
    const TRect old = CentredRect();
    const int count = int(PageFiles.size());
    for (int n = 0; n < count; ++n) {
        ImageObjShowProgress("", n * 100 / count);
        if (PageEmpty(n)) continue;
        TImg src(*GetPageFile(n, false), old, old);
        TImg dst(width, height);
        if (!src.IsEmpty() && !dst.IsEmpty()) src.DrawTransformedTo(dst, dst.Rect, xf, 255, 0, 0);
        WriteRaw(dst, PageOut(n));
    }
    DiscardCaches();
    DropPixelImg();
    fast = savedFast;
}

void TImageObjData::CompressPages(int quality, std::vector<std::string>& setAside) {
    quality = std::clamp(quality, 1, 100);
    CommitWorkImg();
    DropPageCache(-1);
    TPFile* store = Container();
    const int count = int(PageFiles.size());
    for (int n = 0; n < count; ++n) {
        if (ImageObjShowProgress("画像データ保存中 - " + Owner->Name, n * 100 / count)) break;
        TVFile& page = *PageFiles[size_t(n)];
        if (page.Size() == 0) continue;
        if (IsCompressedPage(page)) {
            page.Seek(2);
            const int q = page.ReadChar();
            if (q != 0 && q <= quality) continue;
        }
        if (!store) break;
        TImg img = DecodePage(page);
        const std::string name = PageStreamName(n);
        store->RenameStream(name, ":" + name);
        setAside.push_back(name);
        auto nf = std::make_unique<TVFile>(store, name);
        nf->Clear();
        SaveCompressed(img, *nf, quality);
        PageFiles[size_t(n)] = std::move(nf);
    }
    if (Owner->Kind == okImage) Owner->KindState = 1;
    Owner->Kind = okJImage;
    SetKind(okJImage);
}

void TImageObjData::ExportPagesAsJpeg(int quality, std::vector<std::string>& setAside,
                                      const std::string& folder) {
    quality = std::clamp(quality, 1, 100);
    DropPageCache(-1);
    TPFile* store = Container();
    if (!store) return;
    const int count = int(PageFiles.size());
    for (int n = 0; n < count; ++n) {
        if (ImageObjShowProgress("JPGﾌｧｲﾙ保存中 " + Owner->Name, n * 100 / count)) break;
        if (PageEmpty(n)) continue;
        TImg img = DecodePage(*PageFiles[size_t(n)]);
        const std::string name = PageStreamName(n);
        store->RenameStream(name, ":" + name);
        setAside.push_back(name);
        auto nf = std::make_unique<TVFile>(store, name);
        nf->Clear();
        int earlierPage = -1;
        TObj* earlier = TakeExportedImage(Owner, n, earlierPage);
        if (earlier) {
            WriteExportReference(*nf, earlier->ObjId, earlierPage);
        } else {
            const std::string path =
                folder + "/" + std::to_string(Owner->ObjId) + "-" + std::to_string(n) + ".jpg";
            SaveCompressedSplit(img, quality, *nf, path);
        }
        PageFiles[size_t(n)] = std::move(nf);
    }
}

// ---------------------------------------------------------------------------------------------
// Kind operations.

void TImageObjData::Draw(const TKindDrawArgs& a) {
    if (!a.Target || !a.Transform) return;
    Draw(*a.Target, TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, *a.Transform, a.Opacity);
}

void TImageObjData::SetBounds(const TKindRect& r) {
    ResizeCanvas(TRect{r.Left, r.Top, r.Right, r.Bottom});
}

bool TImageObjData::GetContentRect(TKindRect& out) {
    const TRect r = GetOpaqueRect();
    out = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

TImageObjData* ImageObjData(TObj* part) {
    return part && part->KindData ? dynamic_cast<TImageObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateImageObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TImageObjData>(part);
}

void InstallImageObjKind() {
    TKindInfo info;
    info.Name = "Image";
    info.Flags = kfImageLike | kfOwnTranslucentPage | kfPageEffect | kfPagedPicture;
    // Kind 8 holds the same pictures stored compressed; new pictures are made as kind 1.
    RegisterKind(okJImage, CreateImageObjData, info);
    info.Role = TKindRole::Picture;
    info.Flags |= kfImportSeries;
    info.ImportExts = {".bmp", ".dib", ".png", ".jpg", ".jpeg", ".ico"};
    info.Import = ImportPictureFile;
    RegisterKind(okImage, CreateImageObjData, info);
}

bool StoreImagePartPage(TObj* part, TImg& raster) {
    TImageObjData* data = ImageObjData(part);
    if (!data) return false;
    data->StorePage(0, raster);
    return true;
}

std::unique_ptr<TImg> TImageObjData::OpenPagePicture(std::unique_ptr<TVFile>& file) {
    file.reset();
    TObj* part = Owner;
    if (!part || part->Width <= 0 || part->Height <= 0) return nullptr;
    const int page = part->PageIndex;
    UnpackSamePages(page);
    DropPixelImg();
    DropWorkImg();
    TVFile* stream = GetPageFile(page, true);
    if (!stream) return nullptr;
    // A view of the same stream, whichever of the page stream and its decoded cache it is.
    std::string name = PageStreamName(page);
    if (!stream->IsNamed(name)) name += "i";
    TObj* root = part->Root ? part->Root : part;
    file = std::make_unique<TVFile>(root->Container, name);
    const int32_t w = part->Width, h = part->Height;
    const TRect rect{-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h};
    file->Seek(0);
    return std::make_unique<TImg>(*file, rect, rect);
}

bool TImageObjData::PageStreamEmpty(int n) {
    return n < 0 || size_t(n) >= PageFiles.size() || !PageFiles[size_t(n)] || PageFiles[size_t(n)]->Size() == 0;
}
