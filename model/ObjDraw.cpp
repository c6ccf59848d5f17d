// Drawing the part tree into rasters: collecting the visible parts of a subtree into draw items,
// drawing each through its kind with its effective opacity and the masks of clipping ancestors,
// the family of drawing entry points (view, thumbnail, tiles, draw-under, transformed, self,
// children), part icons with their cache, selection frames, and turning a part into an image
// part by rendering it.
#include "model/ObjDraw.h"
#include "model/EventCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Host.h"
#include "model/Colors.h"
#include "model/Connector.h"
#include "model/Kind.h"
#include "model/ScriptEngine.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "model/File.h"
#include "model/WorkPool.h"
#include "model/RestTrim.h"

uint8_t DrawingInProgress = 0;
TImg* IconTargetImg = nullptr;

// ---------------------------------------------------------------------------------------------
// The frame's queued blends

struct TFrameBlends {
    struct TItem {
        const TTransformedSamples* Samples;
        int Opacity;
    };
    TImg* Target = nullptr;
    std::vector<TItem> Items;
};

namespace {

// Queued blends of fewer pixels than this are done on the calling thread.
constexpr int64_t kSpreadBlendPixels = 256 * 1024;

// The queue of the frame being drawn on this thread, or null while none takes blends.
thread_local TFrameBlends* ActiveBlends = nullptr;

// Holds the queue off (its blends done) while a part of another kind draws: whatever it draws,
// itself or through subtrees it draws, goes straight into the raster, in order.
class TFrameBlendsHeld {
  public:
    explicit TFrameBlendsHeld(bool hold) : Saved(ActiveBlends), Held(hold) {
        if (!Held) return;
        FlushFrameBlends();
        ActiveBlends = nullptr;
    }
    ~TFrameBlendsHeld() {
        if (Held) ActiveBlends = Saved;
    }
    TFrameBlendsHeld(const TFrameBlendsHeld&) = delete;
    TFrameBlendsHeld& operator=(const TFrameBlendsHeld&) = delete;

  private:
    TFrameBlends* Saved;
    bool Held;
};

} // namespace

TFrameBlendQueue::TFrameBlendQueue(TImg* target) : Outer(ActiveBlends) {
    FlushFrameBlends();
    Own = std::make_unique<TFrameBlends>();
    Own->Target = target;
    ActiveBlends = TransformsOnOneThread() || WorkThreads() <= 1 ? nullptr : Own.get();
}

TFrameBlendQueue::~TFrameBlendQueue() {
    FlushFrameBlends();
    ActiveBlends = Outer;
}

void BlendKeptSamples(const TTransformedSamples& samples, TImg& dest, int opacity) {
    TFrameBlends* q = ActiveBlends;
    if (!q || q->Target != &dest) {
        FlushFrameBlends();
        samples.BlendTo(dest, opacity);
        return;
    }
    q->Items.push_back(TFrameBlends::TItem{&samples, opacity});
}

void FlushFrameBlends() {
    TFrameBlends* q = ActiveBlends;
    if (!q || q->Items.empty()) return;
    // What runs while the draw yields may change or do the queue: the items are taken after.
    YieldDuringWork();
    if (q->Items.empty()) return;
    std::vector<TFrameBlends::TItem> items;
    items.swap(q->Items);
    TImg& dest = *q->Target;
    if (items.size() == 1) {
        items[0].Samples->BlendTo(dest, items[0].Opacity);
    } else {
        int32_t top = dest.Rect.Bottom, bottom = dest.Rect.Top;
        int64_t pixels = 0;
        for (const auto& it : items) {
            const TRect r = RectIntersect(it.Samples->Img.Rect, dest.Rect);
            if (RectEmpty(r)) continue;
            top = std::min(top, r.Top);
            bottom = std::max(bottom, r.Bottom);
            pixels += int64_t(RectWidth(r)) * RectHeight(r);
        }
        // One band of equal rows per thread (of a few rows at least); each blends every item,
        // in order, over its rows. A few small blends take less time than waking the workers.
        const int32_t rows = bottom - top;
        const bool spread = pixels >= kSpreadBlendPixels && !WorkersLate();
        const int32_t bands = rows > 0 ? std::clamp(rows / 8, 1, spread ? WorkThreads() : 1) : 0;
        const auto band = [&](int32_t k) {
            const int32_t a = top + int32_t(int64_t(rows) * k / bands);
            const int32_t b = top + int32_t(int64_t(rows) * (k + 1) / bands);
            for (const auto& it : items)
                it.Samples->BlendTo(dest, it.Opacity, a, b);
        };
        if (bands == 1)
            band(0);
        else if (bands > 1)
            RunParallel(bands, band);
        YieldDuringWork();
    }
    items.clear();
    if (q->Items.empty()) q->Items.swap(items); // keeps the memory for the next frame
}

namespace {

constexpr double kFix = 16384.0; // 14-bit fixed point of the per-pixel masks and frames

bool Running() { return App().IsRunning != 0; }

bool IsLiveControl(const TObj* p) { return KindHas(p, kfLiveControl); }

bool Meets(const TRect& a, const TRect& b) { return !RectEmpty(RectIntersect(a, b)); }

TKindRect ToKindRect(const TRect& r) { return TKindRect{r.Left, r.Top, r.Right, r.Bottom}; }

// Raises PaintLockCount for the lifetime of a drawing call.
struct TPaintLock {
    TPaintLock() { ++App().PaintLockCount; }
    ~TPaintLock() { --App().PaintLockCount; }
};

// Sets the drawing-in-progress byte and restores the value it had.
struct TDrawingFlag {
    uint8_t Old;
    TDrawingFlag() : Old(DrawingInProgress) { DrawingInProgress = 1; }
    ~TDrawingFlag() { DrawingInProgress = Old; }
};

// Shows page p of the part for the duration of a drawing call, without events (layout mode 2),
// and shows the old page again afterwards. p < 0 or the current page: nothing changes.
struct TPageSwitch {
    TObj* Part = nullptr;
    double OldPos = 0.0, OldAnimPos = 0.0;
    int32_t OldIndex = 0;
    bool Active = false;
    bool WithEvents = false;
    TPageSwitch(TObj* part, int p, bool withEvents) : Part(part), WithEvents(withEvents) {
        if (!part || p < 0 || p >= TObj::PageCount(part) || double(p) == part->PagePos) return;
        Active = true;
        OldPos = part->PagePos;
        OldAnimPos = part->Settings.AnimPos;
        OldIndex = part->PageIndex;
        if (withEvents) {
            TObj::SetPageNo(part, p);
        } else {
            TObj::StorePageNo(part, p);
            part->PageIndex = p;
            TObj::LayoutPage(part, 2);
        }
    }
    ~TPageSwitch() {
        if (!Active) return;
        if (WithEvents) {
            TObj::SetPageNo(Part, OldPos);
        } else {
            Part->PagePos = OldPos;
            Part->PageIndex = OldIndex;
            TObj::LayoutPage(Part, 2);
        }
        Part->PagePos = OldPos;
        Part->PageIndex = OldIndex;
        Part->Settings.AnimPos = OldAnimPos;
    }
};

// Fixed-point inverse coefficients of a transform.
struct TFixInv {
    int64_t i[6];
    explicit TFixInv(const ObjTransform& t) {
        for (int k = 0; k < 6; ++k) {
            const double v = t.Inv[k] * kFix;
            i[k] = std::isfinite(v) ? int64_t(std::clamp(v, -9.0e15, 9.0e15)) : 0;
        }
    }
};

int64_t HalfFix(int32_t size) { return (int64_t(size) * 16384) / 2; }

// Masks a scratch raster (placed at its Rect in the view) to the frame of part q's parent:
// outside pixels become transparent while running, else keep half their alpha.
// Masks the pixels of area (inside the scratch raster) that lie outside q's parent's frame.
void MaskToParentFrame(TImg& scratch, const TRect& area, TObj* q, TObj* viewRoot, double sx, double sy,
                       bool running) {
    TObj* parent = q->Parent;
    if (!parent) return;
    ObjTransform pt;
    TObj::GetViewRect(parent, viewRoot, sx, sy, &pt);
    const TFixInv f(pt);
    const int64_t hw = HalfFix(parent->Width), hh = HalfFix(parent->Height);
    for (int32_t vy32 = area.Top; vy32 < area.Bottom; ++vy32) {
        const int64_t vy = vy32;
        int64_t u = f.i[0] * area.Left + f.i[1] * vy + f.i[2];
        int64_t v = f.i[3] * area.Left + f.i[4] * vy + f.i[5];
        uint32_t* row = scratch.Row(vy32 - scratch.Rect.Top) + (area.Left - scratch.Rect.Left);
        for (int32_t x = 0; x < area.Right - area.Left; ++x, u += f.i[0], v += f.i[3]) {
            if (std::llabs(u) > hw || std::llabs(v) > hh) {
                if (running)
                    row[x] = 0;
                else
                    row[x] = ((row[x] >> 1) & 0x7F000000u) | (row[x] & 0x00FFFFFFu);
            }
        }
    }
}

// The clip scratch buffer: zero between uses. A lease lends it as a raster over a rectangle and
// on its end clears the part that was used (all of it unless SetUsed narrowed it), so that the
// next lease finds it zero without clearing the whole buffer. It lives in the raster memory's
// large pages (fresh memory in small pages, faulting in page by page as the first clipped part
// wrote it, made that part's first draw take 2 ms where the later ones take 0.2) and goes back
// at rest.
class TScratchLease {
  public:
    explicit TScratchLease(const TRect& r) {
        if (Busy || RectEmpty(r) || RectWidth(r) * (RectHeight(r) + 2) > TImg::MaxPixels) return;
        const size_t words = size_t(RectWidth(r)) * size_t(RectHeight(r) + 2);
        Hold.emplace(Keep);
        TBuffer& b = **Hold;
        if (b.size() < words) {
            // A bigger buffer, zero all through (the old one held zeros only).
            try {
                TBuffer().swap(b);
                b.resize(words, 0u);
            } catch (const std::bad_alloc&) {
                TBuffer().swap(b);
                Hold.reset();
                return;
            }
        }
        Busy = true;
        Raster.Width = int32_t(RectWidth(r));
        Raster.Height = int32_t(RectHeight(r));
        Raster.Rect = Raster.SourceRect = r;
        Raster.Pixels = b.data();
        Used = r;
    }
    ~TScratchLease() {
        if (!Raster.Pixels) return;
        const TRect u = RectIntersect(Used, Raster.Rect);
        for (int32_t y = u.Top; y < u.Bottom; ++y)
            std::fill_n(Raster.Row(y - Raster.Rect.Top) + (u.Left - Raster.Rect.Left), size_t(u.Right - u.Left), 0u);
        Raster.Pixels = nullptr; // the buffer is not the raster's to free
        Busy = false;
    }
    TScratchLease(const TScratchLease&) = delete;
    TScratchLease& operator=(const TScratchLease&) = delete;
    bool Held() const { return Raster.Pixels != nullptr; }
    TImg& Img() { return Raster; }
    void SetUsed(const TRect& u) { Used = u; }

  private:
    using TBuffer = std::vector<uint32_t, TRasterAllocator<uint32_t>>;
    using TKeep = TRestScratch<uint32_t, TRasterAllocator<uint32_t>>;
    static inline TKeep Keep;
    static inline bool Busy = false;
    std::optional<TKeep::THold> Hold;
    TImg Raster;
    TRect Used;
};

// A rectangle holding every pixel the part's kind draws through xform: for image parts the
// part's frame (grown by a pixel for odd sizes, as the image kind samples it) mapped into the
// view with a margin; for other kinds, whose drawings may reach beyond the frame, all of r.
TRect DrawnArea(TObj* part, const ObjTransform& xform, const TRect& r) {
    if (!KindHas(part, kfImageLike)) return r;
    const double w = std::max(part->Width, 0), h = std::max(part->Height, 0);
    const double xs[2] = {-std::floor(w / 2) - 1, w - std::floor(w / 2) + 1};
    const double ys[2] = {-std::floor(h / 2) - 1, h - std::floor(h / 2) + 1};
    const double* f = xform.Fwd;
    const double* m = xform.Inv;
    // The kind places the page through the inverse matrix: the bound holds only when the
    // forward matrix is its inverse.
    const double p0 = m[0] * f[0] + m[1] * f[3], p1 = m[0] * f[1] + m[1] * f[4], p2 = m[0] * f[2] + m[1] * f[5] + m[2];
    const double p3 = m[3] * f[0] + m[4] * f[3], p4 = m[3] * f[1] + m[4] * f[4], p5 = m[3] * f[2] + m[4] * f[5] + m[5];
    if (!(std::fabs(p0 - 1) < 1e-9 && std::fabs(p1) < 1e-9 && std::fabs(p2) < 1e-6 && std::fabs(p3) < 1e-9 &&
          std::fabs(p4 - 1) < 1e-9 && std::fabs(p5) < 1e-6))
        return r;
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    for (double x : xs)
        for (double y : ys) {
            const double vx = f[0] * x + f[1] * y + f[2], vy = f[3] * x + f[4] * y + f[5];
            minx = std::min(minx, vx), maxx = std::max(maxx, vx);
            miny = std::min(miny, vy), maxy = std::max(maxy, vy);
        }
    if (!(minx > -1e9 && maxx < 1e9 && miny > -1e9 && maxy < 1e9)) return r;
    return TRect{int32_t(std::floor(minx)) - 3, int32_t(std::floor(miny)) - 3, int32_t(std::ceil(maxx)) + 3,
                 int32_t(std::ceil(maxy)) + 3};
}

// The clipping chain of a part drawn into img within clipRect: the parts with Clip and not Local
// between the part and the view root (first the lowest, chainEnd the parent of the highest, both
// null without one) and the rectangle the kind draws in (the parents' view rectangles cut it
// while running). False when nothing is left to draw.
bool ClipChain(TObj* part, const TImg* img, const TRect& clipRect, TObj* viewRoot, double sx, double sy, TRect& r,
               TObj*& first, TObj*& chainEnd) {
    r = RectIntersect(clipRect, img->Rect);
    first = chainEnd = nullptr;
    if (RectEmpty(r)) return false;
    TObj* last = nullptr;
    for (TObj* q = part; q && q != viewRoot; q = q->Parent)
        if (q->Clip && !q->Local) {
            if (!first) first = q;
            last = q;
        }
    if (!first) return true;
    chainEnd = last->Parent; // the parent of the highest clipping part ends the chain
    if (Running()) {
        for (TObj* q = first; q && q != chainEnd; q = q->Parent) {
            if (!(q->Clip && !q->Local) || !q->Parent) continue;
            r = RectIntersect(r, TObj::GetViewRect(q->Parent, viewRoot, sx, sy));
            if (RectEmpty(r)) return false;
        }
    }
    return true;
}

TKindDrawArgs DrawArgs(const ObjTransform& xform, int opacity, double sx, double sy, TObj* viewRoot, void* hostForm,
                       const TRect& clipRect) {
    TKindDrawArgs a;
    a.Transform = &xform;
    a.Opacity = opacity;
    a.ScaleX = sx;
    a.ScaleY = sy == 0.0 ? sx : sy;
    a.ViewRoot = viewRoot;
    a.HostForm = hostForm;
    a.Unclipped = ToKindRect(clipRect);
    return a;
}

void DrawItemAt(TObj* part, TImg* img, const TRect& clipRect, const ObjTransform& xform, TObj* viewRoot,
                double sx, double sy, void* hostForm, int opacity) {
    if (!part || !img || img->IsEmpty()) return;
    // Picture parts queue the blends of their kept samples (and do the queued ones before they
    // draw otherwise); every other kind draws after them.
    const TFrameBlendsHeld held(!KindHas(part, kfImageLike));
    const bool running = Running();
    TKindDrawArgs a = DrawArgs(xform, opacity, sx, sy, viewRoot, hostForm, clipRect);
    if (IsLiveControl(part) && running) {
        // The live control is placed by its kind from the unclipped rectangle.
        a.Target = img;
        a.Clip = TKindRect{};
        TObj::DrawKindData(part, a);
        return;
    }
    TRect r;
    TObj *first, *chainEnd;
    if (!ClipChain(part, img, clipRect, viewRoot, sx, sy, r, first, chainEnd)) return;
    if (!first) {
        a.Target = img;
        a.Clip = ToKindRect(r);
        TObj::DrawKindData(part, a);
        return;
    }
    // The scratch raster, transparent: a buffer kept for the purpose (all zero between uses;
    // what a draw leaves in it is cleared again), or its own one while that buffer is taken by
    // a drawing further up (kinds that draw subtrees).
    TScratchLease lease(r);
    TImg own;
    TImg& scratch = lease.Held() ? lease.Img() : own;
    if (!lease.Held()) {
        own = TImg(r.Left, r.Top, r.Right, r.Bottom);
        if (own.IsEmpty()) return;
    }
    a.Target = &scratch;
    a.Clip = ToKindRect(r);
    TObj::DrawKindData(part, a);
    // Masking and blending leave transparent pixels as they are, so only the area the kind can
    // have drawn needs them; for an image part that is the page's image in the view.
    const TRect used = RectIntersect(r, DrawnArea(part, xform, r));
    lease.SetUsed(used);
    if (RectEmpty(used)) return;
    for (TObj* q = first; q && q != chainEnd; q = q->Parent)
        if (q->Clip) MaskToParentFrame(scratch, used, q, viewRoot, sx, sy, running);
    FlushFrameBlends();
    scratch.BlendPartTo(*img, used, 255,
                        int64_t(used.Top - r.Top) * scratch.Width + int64_t(used.Left - r.Left));
}

// Blends the board's background image of the page in, for the main window's root.
void BlendBoardBackground(TObj* part, TImg* img) {
    TBoardServices& b = QVExeDM();
    if (!b.Exists() || part != App().ShownObj) return;
    TImg* back = b.BackImage();
    TImg* board = b.BoardImage();
    if (!back || !board || back->IsEmpty()) return;
    if (board->Width != img->Width || board->Height != img->Height) return;
    back->BlendTo(*img, img->Rect, 255);
}

// Items of a subtree collected and drawn in one pass.
void DrawList(std::vector<TDrawItem>& list, TImg* img, const TRect& clip, TObj* viewRoot, double sx,
              double sy, bool opaqueControls, TObj* skip, TObj* stopAt, bool noControls) {
    for (TDrawItem& it : list) {
        if (stopAt && it.Part == stopAt) break;
        if (it.Part == skip) continue;
        if (noControls && IsLiveControl(it.Part)) continue;
        if (!Meets(it.Rect, img->Rect)) continue;
        if (opaqueControls && IsLiveControl(it.Part)) {
            const int32_t old = it.Part->DrawRate;
            it.Part->DrawRate = 255;
            TObj::DrawItem(it.Part, img, clip, it.Xform, viewRoot, sx, sy, nullptr);
            it.Part->DrawRate = old;
        } else {
            TObj::DrawItem(it.Part, img, clip, it.Xform, viewRoot, sx, sy, nullptr);
        }
    }
}

std::string IconStreamName(TObj* part, const char* suffix) { return TObj::GetPathName(part) + suffix; }

// True when the named stream of the part's document exists and holds data.
bool StreamHasData(TObj* part, const std::string& name) {
    TPFile* pf = part->Root ? part->Root->Container : nullptr;
    if (!pf || !pf->HasStream(name)) return false;
    TVFile f(pf, name);
    return f.Size() > 0;
}

bool LoadIconFrom(TObj* part, const std::string& name, TImg* img) {
    TPFile* pf = part->Root->Container;
    TVFile f(pf, name);
    TImg loaded;
    loaded.LoadFromVFile(f, img->Rect, img->Rect);
    loaded.SourceFile = nullptr;
    if (loaded.IsEmpty() || loaded.Width != img->Width || loaded.Height != img->Height) return false;
    for (int32_t y = 0; y < img->Height; ++y)
        std::copy(loaded.Row(y), loaded.Row(y) + img->Width, img->Row(y));
    return true;
}

// Stores a raster as a raw stream of its own rectangle.
void SaveRawTo(TImg& img, TVFile& f) {
    const TRect oldSource = img.SourceRect;
    img.SourceRect = img.Rect;
    img.SaveToVFile(f);
    img.SourceRect = oldSource;
    img.SourceFile = nullptr;
}

// Icon scale: the part's longer side fills the image width.
double IconScale(TObj* part, TImg* img) {
    const TRect r = TObj::GetScaledRect(part, part, 1.0);
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    const int32_t m = std::max(w, h);
    return m > 0 ? double(img->Width) / m : 1.0;
}

// Renders a part's icon (pen and bucket parts only as the part itself, with the identity
// transform: they draw their tool icon).
void RenderIcon(TObj* part, TImg* img, bool all) {
    const uint8_t oldFast = App().FastDisplay;
    App().FastDisplay = 0;
    const double s = IconScale(part, img);
    std::vector<TDrawItem> list;
    TObj::CollectDrawItems(part, part, s, s, list);
    IconTargetImg = img;
    for (TDrawItem& it : list) {
        if (IsPenOrBucket(it.Part)) {
            if (it.Part == part) TObj::DrawItem(it.Part, img, img->Rect, ObjTransform{}, part, s, s, nullptr);
            continue;
        }
        if (all || it.Part == part || !it.Part->Local)
            TObj::DrawItem(it.Part, img, img->Rect, it.Xform, part, s, s, nullptr);
    }
    IconTargetImg = nullptr;
    App().FastDisplay = oldFast;
}

uint32_t DragModeColour(const TObj* p) {
    switch (p->Settings.MouseDragMode()) {
    case 1: return 0xFFFF0000u;
    case 2: return 0xFF00FFFFu;
    case 3: return 0xFF00FF00u;
    case 4: return 0xFF0000FFu;
    default: return 0;
    }
}

// A length of view pixels in local fixed-point units.
int64_t L(int64_t a, int64_t b) { return int64_t(std::hypot(double(a), double(b))); }

void FlattenOnWhite(uint32_t& px) {
    const uint32_t a = px >> 24;
    if (a == 255) return;
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        const uint32_t c = (px >> sh) & 0xFF;
        out |= ((a * c + (255 - a) * 255) / 255) << sh;
    }
    px = out;
}

} // namespace

bool IsPenOrBucket(const TObj* part) { return KindHas(part, kfStyle); }

// ---------------------------------------------------------------------------------------------
// Collection and the per-item draw

namespace {

// Collects part's subtree; layer is the part's place in its parent's entries of the current
// page (the children's places are known from the parent's list, which saves a search each).
void CollectFrom(TObj* part, TObj* viewRoot, double sx, double sy, std::vector<TDrawItem>& list, int layer) {
    if (part != viewRoot) {
        if (part->Local && !(part->Clip && part->Parent == viewRoot)) return;
        if (IsPenOrBucket(part) && part->Parent && KindHas(part->Parent, kfHoldsStyles)) return;
    }
    if (part->Kind != okNone) {
        TDrawItem it;
        it.Part = part;
        it.Layer = layer;
        it.Rect = TObj::GetViewRect(part, viewRoot, sx, sy, &it.Xform);
        list.push_back(it);
    }
    if (IsPenOrBucket(part)) {
        TKindPen* pen = part->KindData ? part->KindData->AsPen() : nullptr;
        if (!pen || !pen->IsDrawBusy()) return;
    }
    TPageEntryList* entries = TObj::PageList(part, part->PageIndex);
    if (!entries) return;
    // Copy the children first: collecting never changes the list, but a kind's size query may.
    std::vector<std::pair<TObj*, int>> kids;
    kids.reserve(entries->size());
    for (size_t k = 0; k < entries->size(); ++k) {
        const auto& e = (*entries)[k];
        if (e && e->Child) kids.emplace_back(e->Child, int(k));
    }
    for (const auto& [c, k] : kids)
        CollectFrom(c, viewRoot, sx, sy, list, k);
}

} // namespace

void TObj::CollectDrawItems(TObj* part, TObj* viewRoot, double sx, double sy, std::vector<TDrawItem>& list) {
    if (!part) return;
    CollectFrom(part, viewRoot, sx, sy, list, part->Parent ? GetPosZ(part, part->Parent->PageIndex) : 0);
}

void TObj::DrawItem(TObj* part, TImg* img, const TRect& clipRect, const ObjTransform& xform, TObj* viewRoot,
                    double sx, double sy, void* hostForm) {
    DrawItemAt(part, img, clipRect, xform, viewRoot, sx, sy, hostForm, GetEffectiveDrawRate(part, viewRoot));
}

void TObj::DrawItemOwnRate(TObj* part, TImg* img, const TRect& clipRect, const ObjTransform& xform,
                           TObj* viewRoot, double sx, double sy, void* hostForm) {
    if (!part) return;
    DrawItemAt(part, img, clipRect, xform, viewRoot, sx, sy, hostForm, std::clamp(part->DrawRate, 0, 255));
}

// ---------------------------------------------------------------------------------------------
// The frame's preparation

void TDrawPrep::Add(TObj* part, TImg* img, const TRect& clipRect, const ObjTransform& xform, TObj* viewRoot,
                    double sx, double sy) {
    if (!part || !part->KindData || !img || img->IsEmpty() || (IsLiveControl(part) && Running())) return;
    const int opacity = GetEffectiveDrawRate(part, viewRoot);
    if (opacity <= 0) return;
    TRect r;
    TObj *first, *chainEnd;
    if (!ClipChain(part, img, clipRect, viewRoot, sx, sy, r, first, chainEnd)) return;
    // The kind draws into img, or into a scratch raster over r inside it: either way it is
    // clipped to r.
    TKindDrawArgs a = DrawArgs(xform, opacity, sx, sy, viewRoot, nullptr, clipRect);
    a.Target = img;
    a.Clip = ToKindRect(r);
    part->KindData->PrepareDraw(a, *this);
}

void TDrawPrep::Run() {
    // The jobs read what they need for themselves: the page reads and the jobs go in one round.
    TFileM& fm = FileM();
    const bool alone = TransformsOnOneThread() || WorkThreads() <= 1;
    if (alone || std::count_if(Jobs.begin(), Jobs.end(), [](const TJob& j) { return j.Beside; }) < 2)
        Jobs.erase(std::remove_if(Jobs.begin(), Jobs.end(), [](const TJob& j) { return j.Beside; }), Jobs.end());
    const int32_t reads = fm.PlanPrefetch(), jobs = int32_t(Jobs.size());
    if (reads + jobs > 0) {
        // Entries below jobs are jobs, the others reads; the costliest first.
        std::vector<std::pair<int64_t, int32_t>> order;
        order.reserve(size_t(reads + jobs));
        for (int32_t k = 0; k < jobs; ++k) order.emplace_back(Jobs[size_t(k)].Cost, k);
        for (int32_t r = 0; r < reads; ++r) order.emplace_back(fm.PlannedBytes(r), jobs + r);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const auto run = [&](int32_t k) {
            const int32_t at = order[size_t(k)].second;
            if (at < jobs) Jobs[size_t(at)].Work();
            else fm.ReadPlanned(at - jobs);
        };
        if (alone)
            for (int32_t k = 0; k < int32_t(order.size()); ++k) run(k);
        else
            RunParallel(int32_t(order.size()), run);
    }
    fm.EndPrefetch();
    for (TJob& j : Jobs)
        if (j.Commit) j.Commit();
    Jobs.clear();
    Bytes = FreshBytes = 0;
}

// ---------------------------------------------------------------------------------------------
// Entry points

void TObj::Draw(TObj* part, TObj* viewRoot, TImg* img, int page, double sx, double sy, bool opaqueControls) {
    if (!part || !img || img->IsEmpty()) return;
    TPaintLock lock;
    TDrawingFlag drawing;
    TPageSwitch sw(part, page, false);
    if (!viewRoot) viewRoot = part;
    std::vector<TDrawItem> list;
    CollectDrawItems(part, viewRoot, sx, sy, list);
    TFrameBlendQueue blends(img);
    TDrawPrep prep;
    for (const TDrawItem& it : list)
        if (Meets(it.Rect, img->Rect)) prep.Add(it.Part, img, img->Rect, it.Xform, viewRoot, sx, sy);
    prep.Run();
    BlendBoardBackground(part, img);
    DrawList(list, img, img->Rect, viewRoot, sx, sy, opaqueControls, nullptr, nullptr, false);
    FlushFrameBlends();
    if (!part->Parent && QVExeDM().Exists() && !QVExeDM().LayersHidden())
        QVExeDM().RenderPageDrawing(part, img, part->PageIndex);
}

void TObj::DrawThumbnail(TObj* part, TImg* img, int page) {
    if (!part || !img || img->IsEmpty()) return;
    TPaintLock lock;
    const uint8_t pending = App().UpdatePending;
    {
        TPageSwitch sw(part, page, false);
        const TRect r = GetScaledRect(part, part, 1.0);
        const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
        double s = 1.0;
        if (h > w)
            s = h > 0 ? double(img->Height) / h : 1.0;
        else
            s = w > 0 ? double(img->Width) / w : 1.0;
        std::vector<TDrawItem> list;
        CollectDrawItems(part, part, s, s, list);
        DrawList(list, img, img->Rect, part, s, s, false, nullptr, nullptr, false);
        if (App().BoardMode && !part->Parent && w > 0 && h > 0) {
            // The page drawing at the thumbnail's size: the longer side equals the image width.
            const double ratio = w >= h ? double(h) / w : double(w) / h;
            const int32_t lng = img->Width;
            const int32_t shr = int32_t(std::floor(img->Width * ratio + 0.5));
            TImg d(w >= h ? lng : shr, w >= h ? shr : lng);
            if (!d.IsEmpty()) {
                d.Fill(0);
                QVExeDM().RenderPageDrawing(part, &d, part->PageIndex);
                d.BlendTo(*img, d.Rect, 255);
            }
        }
    }
    App().UpdatePending = pending;
}

void TObj::DrawTiled(TObj* part, TImg* img, const TRect& rect, int page, bool opaqueControls) {
    if (!part || !img || img->IsEmpty()) return;
    const int32_t W = part->Width, H = part->Height;
    if (W <= 0 || H <= 0) return;
    TImg tile(W, H);
    if (tile.IsEmpty()) return;
    tile.Fill(0);
    Draw(part, part, &tile, page, 1.0, 1.0, opaqueControls);
    const TRect area = RectIntersect(rect, img->Rect);
    if (RectEmpty(area)) return;
    // Floor division so that tiles line up the same way on both sides of the origin.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int64_t x0 = floorDiv(int64_t(rect.Left) - W / 2, W) * W - W / 2;
    const int64_t y0 = floorDiv(int64_t(rect.Top) - H / 2, H) * H - H / 2;
    for (int64_t y = y0; y < area.Bottom; y += H) {
        if (y + H <= area.Top) continue;
        for (int64_t x = x0; x < area.Right; x += W) {
            if (x + W <= area.Left) continue;
            const TRect t{int32_t(x), int32_t(y), int32_t(x + W), int32_t(y + H)};
            const TRect k = RectIntersect(t, area);
            if (RectEmpty(k)) continue;
            // The tile's pixels covering k.
            TImg part_(k.Left, k.Top, k.Right, k.Bottom);
            if (part_.IsEmpty()) continue;
            for (int32_t yy = 0; yy < part_.Height; ++yy) {
                const int32_t sy = int32_t(k.Top + yy - y);
                const int32_t sx = int32_t(k.Left - x);
                std::copy(tile.Row(sy) + sx, tile.Row(sy) + sx + part_.Width, part_.Row(yy));
            }
            part_.BlendTo(*img, k, 255);
        }
    }
}

void TObj::DrawUnder(TObj* part, TImg* img, TObj* stopAt) {
    if (!part || !img || img->IsEmpty()) return;
    TPaintLock lock;
    TDrawingFlag drawing;
    std::vector<TDrawItem> list;
    CollectDrawItems(part, part, 1.0, 1.0, list);
    BlendBoardBackground(part, img);
    DrawList(list, img, img->Rect, part, 1.0, 1.0, false, nullptr, stopAt, true);
    if (!stopAt && part == App().ShownObj && QVExeDM().Exists()) QVExeDM().DrawLayerToImg(img);
}

void TObj::DrawXformed(TObj* part, TObj* viewRoot, TImg* img, const double matrix[6], int page) {
    if (!part || !img || img->IsEmpty() || !matrix) return;
    TPaintLock lock;
    TPageSwitch sw(part, page, false);
    if (!viewRoot) viewRoot = part;
    const double a = matrix[0], b = matrix[1], dx = matrix[2], c = matrix[3], d = matrix[4], dy = matrix[5];
    const bool swapRows = a == 0.0;
    const double sx = swapRows ? b : a, sy = swapRows ? c : d;
    std::vector<TDrawItem> list;
    CollectDrawItems(part, viewRoot, sx, sy, list);
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9) return;
    const int32_t ox = int32_t(dx), oy = int32_t(dy);
    const TRect saved = img->Rect;
    img->Rect = TRect{saved.Left - ox, saved.Top - oy, saved.Right - ox, saved.Bottom - oy};
    for (TDrawItem& it : list) {
        if (swapRows) {
            std::swap(it.Xform.Inv[0], it.Xform.Inv[3]);
            std::swap(it.Xform.Inv[1], it.Xform.Inv[4]);
            std::swap(it.Xform.Fwd[0], it.Xform.Fwd[3]);
            std::swap(it.Xform.Fwd[1], it.Xform.Fwd[4]);
        }
        DrawItem(it.Part, img, img->Rect, it.Xform, viewRoot, sx, sy, nullptr);
    }
    img->Rect = saved;
}

void TObj::DrawSelf(TObj* part, TObj* viewRoot, TImg* img, int page, double sx, double sy) {
    if (!part || !img || img->IsEmpty()) return;
    TPaintLock lock;
    TPageSwitch sw(part, page, true);
    if (!viewRoot) viewRoot = part;
    std::vector<TDrawItem> list;
    CollectDrawItems(part, viewRoot, sx, sy, list);
    if (!list.empty()) DrawItem(list[0].Part, img, img->Rect, list[0].Xform, viewRoot, 1.0, 1.0, nullptr);
}

void TObj::DrawChildren(TObj* part, TObj* viewRoot, TImg* img, int page, double sx, double sy) {
    if (!part || !img || img->IsEmpty()) return;
    TPaintLock lock;
    std::vector<TDrawItem> list;
    {
        TDrawingFlag drawing;
        TPageSwitch sw(part, page, true);
        if (!viewRoot) viewRoot = part;
        CollectDrawItems(part, viewRoot, sx, sy, list);
        DrawList(list, img, img->Rect, viewRoot, sx, sy, false, viewRoot, nullptr, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Icons

void TObj::DrawIcon(TObj* part, TImg* img, bool all) {
    if (!part || !img || img->IsEmpty()) return;
    const bool cached = img->Width == 32 && img->Height == 32 && part->Root && part->Root->Container;
    if (cached) {
        const std::string user = IconStreamName(part, "!UserIcon");
        if (StreamHasData(part, user) && LoadIconFrom(part, user, img)) return;
        const std::string icon = IconStreamName(part, "!Icon");
        if (!(part->ChangeFlags & 0x20) && StreamHasData(part, icon) && LoadIconFrom(part, icon, img)) return;
    }
    RenderIcon(part, img, all);
    if (cached) {
        TVFile f(part->Root->Container, IconStreamName(part, "!Icon"));
        f.Clear();
        SaveRawTo(*img, f);
        SetModified(part, uint8_t(part->ChangeFlags & ~0x20));
        SetModified(part, uint8_t(part->ChangeFlags | 0x10));
    }
}

void TObj::DrawIconPreview(TObj* part, TImg* img) {
    if (!part || !img || img->IsEmpty()) return;
    uint32_t back = 0xFFFFFFFFu;
    if (part->Root && part->Root->Container)
        back = 0xFF000000u | ColorToRgb(part->Root->Container->BackColor()); // already RGB order
    img->Fill(back);
    if (!part->Parent) return;
    const std::string user = IconStreamName(part, "!UserIcon");
    if (part->Root && part->Root->Container && StreamHasData(part, user)) {
        TVFile f(part->Root->Container, user);
        TImg icon;
        const TRect centred{-16, -16, 16, 16};
        icon.LoadFromVFile(f, centred, centred);
        icon.SourceFile = nullptr;
        if (!icon.IsEmpty()) icon.BlendTo(*img, TRect{-16, -16, 16, 16}, 255);
        return;
    }
    RenderIcon(part, img, false);
}

void TObj::ClearIconCache(TObj* part) {
    if (!part) return;
    SetModified(part, uint8_t(part->ChangeFlags | 0x10));
    DropIconStream(part);
}

void TObj::DropIconStream(TObj* part) {
    if (!part) return;
    // The container of the tree the part is in now (a part taken off keeps a stale Root).
    TObj* root = part;
    while (root->Parent) root = root->Parent;
    if (!root->Container) return;
    const std::string name = IconStreamName(part, "!Icon");
    if (!root->Container->HasStream(name)) return;
    TVFile f(root->Container, name);
    f.Clear();
}

void TObj::ClearIconCacheTree(TObj* part) {
    if (!part) return;
    ClearIconCache(part);
    for (TObj* c : part->Children)
        ClearIconCacheTree(c);
}

TRect TObj::DrawConnector(TObj* part, TImg* img, int n, const ObjTransform& xform, double scale, bool squareShape) {
    if (!part || n < 0 || size_t(n) >= part->Connectors.size() || !part->Connectors[size_t(n)]) return TRect{};
    // The symbol is the same round one whatever the board's shape of handles.
    (void)squareShape;
    return part->Connectors[size_t(n)]->Draw(img, xform, scale);
}

bool TObj::HasImageContent(TObj* part) {
    if (!part) return false;
    if (KindHas(part, kfImageLike)) return true;
    if (TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr) return exe->GetExeMode() == 0;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Selection frames

TRect TObj::DrawSelection(TObj* part, TImg* img, TObj* viewRoot, double sx, double sy) {
    if (!part) return TRect{};
    bool met = part == viewRoot;
    for (TObj* q = part; q && q != viewRoot; q = q->Parent) {
        if (q->Parent && !FindPageEntry(q, q->Parent->PageIndex)) return TRect{};
        if (q->Parent == viewRoot) met = true;
    }
    if (!met) return TRect{};
    int handle = 24;
    if (Inspector().TextEditVisible() || (App().BoardMode && QVExeDM().ToolBtnIndex() != 3)) handle = -8;
    const uint32_t colour = DragModeColour(part);
    const TRect result = GetTreeRect(part, viewRoot, sx, sy, false);
    if (!img || img->IsEmpty()) return result;
    ObjTransform xf;
    const TRect vr = GetViewRect(part, viewRoot, sx, sy, &xf);
    int n = handle;
    if (handle == 24) {
        const double sw = part->Width * std::hypot(xf.Fwd[0], xf.Fwd[3]);
        const double sh = part->Height * std::hypot(xf.Fwd[1], xf.Fwd[4]);
        const int32_t swi = std::isfinite(sw) && sw < 1e9 ? int32_t(sw) : INT32_MAX;
        const int32_t shi = std::isfinite(sh) && sh < 1e9 ? int32_t(sh) : INT32_MAX;
        const int hx = swi > 72 ? 24 : std::max(swi / 3, 8);
        const int hy = shi > 72 ? 24 : std::max(shi / 3, 8);
        SimState().HandleWidth = hx;
        SimState().HandleHeight = hy;
        n = hx;
    }
    DrawFrame(part, img, vr, xf, viewRoot, sx, sy, colour, n);
    TPageEntryList* entries = PageList(part, part->PageIndex);
    if (!entries) return result;
    for (const auto& e : *entries) {
        TObj* c = e ? e->Child : nullptr;
        if (!c || c->DrawRate == 0 || IsPenOrBucket(c)) continue;
        if (!(!c->Local || !c->Clip || c->Parent == viewRoot)) continue;
        const bool framed = QVExeDM().EditMode() || ((!c->Local || c->Clip) && c->Settings.MouseDragMode() != 0);
        if (!framed) continue;
        ObjTransform cx;
        const TRect cr = GetViewRect(c, viewRoot, sx, sy, &cx);
        DrawFrame(c, img, cr, cx, viewRoot, sx, sy, DragModeColour(c), -4);
    }
    return result;
}

void TObj::DrawFrame(TObj* part, TImg* img, const TRect& viewRect, const ObjTransform& xform, TObj* /*viewRoot*/,
                     double /*sx*/, double /*sy*/, uint32_t colour, int n) {
    if (!part || !img || img->IsEmpty()) return;
    const TRect grown{viewRect.Left - 1, viewRect.Top - 1, viewRect.Right + 1, viewRect.Bottom + 1};
    const TRect area = RectIntersect(grown, img->Rect);
    if (RectEmpty(area)) return;
    const TFixInv f(xform);
    const int64_t* i = f.i;
    const int64_t hw = HalfFix(part->Width), hh = HalfFix(part->Height);
    const bool handles = n > 0;
    int64_t innerX, innerY, edgeX = 0, edgeY = 0, cornerX = 0, cornerY = 0, midX = 0, midY = 0, halfX = 0, halfY = 0;
    if (handles) {
        int nx = n, ny = n;
        if (n >= 12) {
            nx = SimState().HandleWidth;
            ny = SimState().HandleHeight;
        }
        innerX = hw - L(i[0] * nx, i[1] * nx);
        innerY = hh - L(i[3] * ny, i[4] * ny);
        edgeX = hw - L(i[0], i[1]);
        edgeY = hh - L(i[3], i[4]);
        cornerX = innerX - L(2 * i[0], 2 * i[1]);
        cornerY = innerY - L(2 * i[3], 2 * i[4]);
        midX = L(i[0] * nx, i[1] * nx);
        midY = L(i[3] * ny, i[4] * ny);
    } else {
        n = -n;
        innerX = hw - L(i[0] * n, i[1] * n);
        innerY = hh - L(i[3] * n, i[4] * n);
        halfX = innerX + L((i[0] * n) / 2, (i[1] * n) / 2);
        halfY = innerY + L((i[3] * n) / 2, (i[4] * n) / 2);
    }
    const bool white = App().WhiteBackground != 0;
    const uint32_t K[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        uint32_t* row = img->Row(y - img->Rect.Top);
        int64_t u = i[0] * area.Left + i[1] * y + i[2];
        int64_t v = i[3] * area.Left + i[4] * y + i[5];
        for (int32_t x = area.Left; x < area.Right; ++x, u += i[0], v += i[3]) {
            const int64_t au = std::llabs(u), av = std::llabs(v);
            if (au >= hw || av >= hh) continue;
            uint32_t& px = row[x - img->Rect.Left];
            if (au < innerX && av < innerY) {
                if (white) FlattenOnWhite(px);
                continue;
            }
            if (white) FlattenOnWhite(px);
            const uint32_t a = px >> 24;
            uint32_t out;
            if (handles) {
                const bool handlePx = au < edgeX && av < edgeY && au > cornerX && av > cornerY && au > midX && av > midY;
                out = std::max<uint32_t>(a, 128) << 24;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t c = (px >> (8 * k)) & 0xFF;
                    const uint32_t r = handlePx ? (c * a + 192 * 255) / (a + 192) : (c * a + K[k] * 384) / (a + 384);
                    out |= (r & 0xFF) << (8 * k);
                }
            } else {
                const bool inner = au < halfX && av < halfY;
                out = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t c = (px >> (8 * k)) & 0xFF;
                    const uint32_t r = inner ? (c * a + ((K[k] + 255) / 2) * 256) / (a + 256)
                                             : (c * a + K[k] * 384) / (a + 384);
                    out |= (r & 0xFF) << (8 * k);
                }
            }
            px = out;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Turning a part into an image part

void TObj::FlattenToImage(TObj* part, bool useOwnRect, bool rerun) {
    if (!part || !part->Root || !part->Root->Container) return;
    // The part becomes a part of the kind that keeps a picture per page.
    const TKindInfo* picture = KindForRole(TKindRole::Picture);
    if (!picture) return;
    TPFile* pf = part->Root->Container;
    const TRect r = useOwnRect ? GetViewRect(part, part, 1, 1) : GetTreeRect(part, part, 1, 1, false);
    const int64_t W64 = 2 * int64_t(std::max(std::abs(int64_t(r.Left)), std::abs(int64_t(r.Right))));
    const int64_t H64 = 2 * int64_t(std::max(std::abs(int64_t(r.Top)), std::abs(int64_t(r.Bottom))));
    if (W64 <= 0 || H64 <= 0 || W64 * H64 > TImg::MaxPixels) return;
    const int32_t W = int32_t(W64), H = int32_t(H64);
    const std::string path = GetPathName(part);
    const int count = PageCount(part);
    std::vector<TObj*> pens(size_t(std::max(count, 0)), nullptr);

    for (int c = 0; c < count; ++c) {
        ShowProgress("画像更新中", count > 0 ? (c * 100) / count : 0);
        std::vector<std::pair<TPageEntry*, int32_t>> hidden;
        if (TPageEntryList* list = PageList(part, c))
            for (const auto& e : *list) {
                if (!e || !e->Child) continue;
                if (KindPlays(e->Child, TKindRole::Pen) && !pens[size_t(c)]) pens[size_t(c)] = e->Child;
                if (IsPenOrBucket(e->Child)) continue;
                hidden.emplace_back(e.get(), e->DrawRate);
                e->DrawRate = 0;
            }
        // Children shown on the current page also keep their live DrawRate hidden.
        std::vector<std::pair<TObj*, int32_t>> hiddenLive;
        for (auto& h : hidden) {
            hiddenLive.emplace_back(h.first->Child, h.first->Child->DrawRate);
        }
        const double px = part->PosX, py = part->PosY, mx = part->MagX, my = part->MagY, an = part->Angle;
        const int32_t dr = part->DrawRate;
        TImg img(W, H);
        if (!img.IsEmpty()) {
            img.Fill(0);
            {
                TPageSwitch sw(part, c, true);
                for (auto& h : hiddenLive) h.first->DrawRate = 0;
                DrawSelf(part, part, &img, -1, 1, 1);
            }
            TVFile f(pf, path + "!" + std::to_string(c) + "**");
            f.Clear();
            SaveRawTo(img, f);
        }
        part->PosX = px, part->PosY = py, part->MagX = mx, part->MagY = my, part->Angle = an, part->DrawRate = dr;
        for (auto& h : hiddenLive) h.first->DrawRate = h.second;
        for (auto& h : hidden) h.first->DrawRate = h.second;
    }

    for (int c = 0; c < count; ++c) {
        ShowProgress("子部品調整中", count > 0 ? (c * 100) / count : 0);
        TObj* pen = pens[size_t(c)];
        std::vector<TObj*> kids;
        if (TPageEntryList* list = PageList(part, c))
            for (const auto& e : *list)
                if (e && e->Child) kids.push_back(e->Child);
        if (pen) {
            for (TObj* k : kids) {
                if (!KindHas(k, kfHoldsStyles) || k->Local) continue;
                RemovePenChildren(k);
                new TObj(k, pen, false, 0);
            }
        }
        for (TObj* k : kids)
            if (IsPenOrBucket(k)) Remove(k, c);
    }
    ShowProgressText("", false);

    FreeKindData(part);
    const int32_t oldW = part->Width, oldH = part->Height;
    part->Width = W;
    part->Height = H;
    if (!part->EventTable.empty()) {
        if (oldW != W) FireEvent(part, svW);
        if (oldH != H) FireEvent(part, svH);
    }
    for (int k = 0; k < 100; ++k) {
        const std::string name = path + "!" + std::to_string(k);
        if (!pf->HasStream(name)) break;
        TVFile f(pf, name);
        if (f.Size() == 0) break;
        f.Clear();
    }
    for (int c = 0; c < count; ++c) {
        const std::string tmp = path + "!" + std::to_string(c) + "**";
        const std::string dst = path + "!" + std::to_string(c);
        if (pf->HasStream(dst)) pf->DeleteStream(dst);
        pf->RenameStream(tmp, dst);
    }
    part->Kind = picture->Kind;
    CreateKindData(part);
    ScriptEngine().BuildTree(part, false);
    ScriptEngine().RebuildDependents(part);
    if (rerun) ScriptEngine().RunInitial(part, true);
    MarkChanged(part);
}
