/*
 * Keeps a flat list of the parts in view, parents before their children, and works out from it
 * which rectangles must be repainted. A pass runs in order: Begin unmarks the records, Walk marks
 * and updates them and collects dirty rectangles, DropUnseenRecords removes what was not reached,
 * and MergeDirtyRects hands the joined rectangles to a paint callback. DrawDisplayRecords renders
 * the list into a raster. ClearDrawnFlags belongs after the walk, because it relies on a change
 * bit that Walk resets.
 */
#include "shell/DisplayList.h"

#include <algorithm>
#include <cmath>

#include "model/Connector.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/ObjGeometry.h"
#include "model/Progress.h"
#include "shell/BoardHooks.h"

namespace {

// Casting an out-of-range double to an integer is undefined, hence the clamp. The bound of 1e9
// also leaves room for RecordRect: a centre and a radius at the limit add up to 2e9 + 1, which
// still fits 32 bits.
int32_t Clamp32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

int64_t Area(const TRect& r) {
    return RectEmpty(r) ? 0 : RectWidth(r) * RectHeight(r);
}

} // namespace

bool RectsMeet(const TRect& a, const TRect& b) {
    return !RectEmpty(RectIntersect(a, b));
}

TRect RectGrown(const TRect& r, int32_t d) {
    return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d};
}

// An empty rectangle must not take part in the min and max, or an unset one at (0, 0) would
// stretch the union to the origin.
TRect RectUnite(const TRect& a, const TRect& b) {
    if (RectEmpty(a)) return b;
    if (RectEmpty(b)) return a;
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

// ---------------------------------------------------------------------------------------------
// The walk

void TDisplayWalk::Begin() {
    Number = 0;
    Dirty.clear();
    for (TDisplayRecord& r : List)
        r.Seen = 0;
}

// Goes depth first and returns the list position after the last record it placed, which is where
// the next part is looked for. A dirty parent makes its whole listed subtree dirty, since the flag
// is handed down.
int TDisplayWalk::Walk(TObj* part, bool dirty, int index) {
    if (!part) return index;
    // The window has seen the part's change.
    dirty = dirty || (part->ChangeFlags & 0x01);
    // Reset here so that ClearDrawnFlags can tell a later change: a part whose 0x02 is set again
    // after this point keeps its other change bits for the next pass.
    part->ChangeFlags &= uint8_t(~0x02);
    TObj* focus = SimState().FocusObj;
    // Pens and buckets of a figure are drawn by the figure.
    if (IsPenOrBucket(part) && part->Parent && KindHas(part->Parent, kfHoldsStyles) && part != ViewRoot && part != focus)
        return index;
    index = Visit(part, dirty, index);
    TPageEntryList* entries = TObj::PageList(part, part->PageIndex);
    if (!entries) return index;
    const bool running = App().IsRunning != 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        TObj* child = (*entries)[i] ? (*entries)[i]->Child : nullptr;
        if (!child) continue;
        // A clipped local child shows only in the window of its parent.
        if (running && child->Local && child->Clip && part != ViewRoot && child != focus) continue;
        // The child is skipped with its whole subtree, so a focused part deeper inside it is not
        // reached this way either.
        if (child->DrawRate == 0 && child != focus) continue;
        index = Walk(child, dirty, index);
    }
    return index;
}

// Also fills xf, which the caller stores with the rectangle. Connectors can stick out of the part,
// so while they are shown their boxes are joined in; otherwise moving the part would leave their
// traces behind.
TRect TDisplayWalk::RecordRect(TObj* part, ObjTransform& xf) const {
    TRect r = TObj::GetViewRect(part, ViewRoot, ScaleX, ScaleY, &xf);
    if (part->Connectors.empty() || !BoardHooks().ShowsConnectors()) return r;
    for (const TConnector* c : part->Connectors) {
        if (!c) continue;
        // The radius scales by the mean of both scales: radius 4 at scales 2 and 1 gives R = 6,
        // and a centre at 10 then covers 4 up to, but not including, 17.
        const int32_t R = Clamp32(std::trunc(c->Radius * (ScaleX + ScaleY) / 2));
        if (R < 0) continue;
        const int32_t cx = Clamp32(std::floor(xf.Fwd[0] * c->LocalX + xf.Fwd[1] * c->LocalY + xf.Fwd[2] + 0.5));
        const int32_t cy = Clamp32(std::floor(xf.Fwd[3] * c->LocalX + xf.Fwd[4] * c->LocalY + xf.Fwd[5] + 0.5));
        r = RectUnite(r, TRect{cx - R, cy - R, cx + R + 1, cy + R + 1});
    }
    return r;
}

// Searches only from index onward, which keeps the list in walk order. If A B C becomes C A B, C
// is found at 2, A and B are inserted anew after it, and their old records stay unseen until
// DropUnseenRecords removes them. A part may therefore be listed twice in between. A record found
// clean keeps its old rectangle and transform.
int TDisplayWalk::Visit(TObj* part, bool dirty, int index) {
    ++Number;
    const size_t start = size_t(std::clamp<int>(index, 0, int(List.size())));
    size_t at = start;
    while (at < List.size() && List[at].Part != part)
        ++at;
    if (at == List.size()) {
        // A part new in view: listed here, its whole rectangle repainted.
        TDisplayRecord rec;
        rec.Part = part;
        rec.Number = Number;
        rec.Seen = 1;
        rec.Rect = RecordRect(part, rec.Xform);
        List.insert(List.begin() + std::ptrdiff_t(start), rec);
        Dirty.push_back(rec.Rect);
        return int(start) + 1;
    }
    TDisplayRecord& rec = List[at];
    rec.Number = Number;
    rec.Seen = 1;
    if (dirty) {
        // Where it was (with the pixel its edge may have touched) and where it is now.
        Dirty.push_back(RectGrown(rec.Rect, 1));
        rec.Rect = RecordRect(part, rec.Xform);
        Dirty.push_back(rec.Rect);
    }
    return int(at) + 1;
}

// The frame is always emptied, touched or not. Its rectangle is added after the loop, as growing
// Dirty inside it would invalidate the iteration.
void TDisplayWalk::TakeFocusFrame(TRect& frame) {
    if (RectEmpty(frame)) return;
    bool touched = false;
    for (const TRect& r : Dirty)
        if (!RectEmpty(r) && RectsMeet(RectGrown(r, 1), frame)) touched = true;
    if (touched) Dirty.push_back(RectGrown(frame, 1));
    frame = TRect{};
}

// ---------------------------------------------------------------------------------------------
// Flushing

void DropUnseenRecords(std::vector<TDisplayRecord>& list, std::vector<TRect>& dirty,
                       const std::function<void(TKindControl&)>& hide) {
    // Runs backwards so that erasing does not shift the records still to be checked.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].Seen) continue;
        dirty.push_back(list[i].Rect);
        TObj* gone = list[i].Part;
        list.erase(list.begin() + std::ptrdiff_t(i));
        // A control whose part is listed nowhere else hides its live control.
        TKindControl* control = gone && gone->KindData ? gone->KindData->AsControl() : nullptr;
        if (control && std::none_of(list.begin(), list.end(), [gone](const TDisplayRecord& r) { return r.Part == gone; }))
            hide(*control);
    }
}

void MergeDirtyRects(std::vector<TRect>& dirty, TMergeRule rule, const std::function<void(const TRect&)>& paint) {
    for (size_t i = 0; i < dirty.size(); ++i) {
        TRect& r = dirty[i];
        if (RectEmpty(r)) continue;
        if (rule == TMergeRule::AnyOverlap) {
            // A grown rectangle may reach one passed over before, so the scan repeats. With equal
            // rows, 0-10 skips 15-20, takes 8-16 to become 0-16, and takes 15-20 on the next
            // round.
            for (bool grew = true; grew;) {
                grew = false;
                for (size_t j = i + 1; j < dirty.size(); ++j) {
                    TRect& o = dirty[j];
                    if (RectEmpty(o) || !RectsMeet(r, o)) continue;
                    r = RectUnite(r, o);
                    // Zero width marks the entry as absorbed; erasing it instead would shift the
                    // entries under the running indices.
                    o.Right = o.Left;
                    grew = true;
                }
            }
        } else {
            // Only rectangles that overlap much are merged: two far-apart small changes joined
            // by a thin overlap would otherwise repaint the whole box around them.
            const int64_t before = Area(r);
            for (size_t j = i + 1; j < dirty.size(); ++j) {
                TRect& o = dirty[j];
                if (RectEmpty(o)) continue;
                const int64_t common = Area(RectIntersect(r, o));
                if (common == 0) continue;
                // Merged when the overlap is at least half of either one: with areas 100 and 400,
                // an overlap of 60 joins them and one of 40 does not. The first area is the one
                // before any merging.
                if (2 * common < Area(o) && 2 * common < before) continue;
                r = RectUnite(r, o);
                o.Right = o.Left;
            }
        }
        // A copy, because r refers into dirty and would dangle if painting made that vector grow.
        const TRect c = r;
        paint(c);
    }
    dirty.clear();
}

void ClearDrawnFlags(const std::vector<TDisplayRecord>& list) {
    for (const TDisplayRecord& r : list)
        if (r.Part && !(r.Part->ChangeFlags & 0x02)) r.Part->ChangeFlags &= uint8_t(~0x41);
}

// Follows the Parent links, so it must run while they are still intact. The records stay with a
// null part: Visit cannot match them, and DropUnseenRecords later repaints their rectangles.
void ForgetRemovedPart(std::vector<TDisplayRecord>& list, TObj* removed) {
    if (!removed) return;
    for (TDisplayRecord& r : list) {
        for (TObj* p = r.Part; p; p = p->Parent)
            if (p == removed) {
                r.Part = nullptr;
                break;
            }
    }
}

// Reports no dirty rectangles, so repainting the area is left to the caller.
void ClearDisplayRecords(std::vector<TDisplayRecord>& list, const std::function<void(TKindControl&)>& hide) {
    for (const TDisplayRecord& r : list)
        if (TKindControl* control = r.Part && r.Part->KindData ? r.Part->KindData->AsControl() : nullptr)
            hide(*control);
    list.clear();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void DrawDisplayRecords(const std::vector<TDisplayRecord>& list, TImg& raster, TObj* viewRoot, double sx,
                        double sy, QWidget* host, const std::function<TRect(const TRect&)>& toClient) {
    // The blends of pictures' kept samples go together, in bands of rows on the worker threads.
    const TFrameBlendQueue blends(&raster);
    // The pages the listed parts draw from are read ahead, and their samples made, on the worker
    // threads.
    TDrawPrep prep;
    for (const TDisplayRecord& rec : list)
        if (rec.Part && !KindHas(rec.Part, kfLiveControl) && RectsMeet(rec.Rect, raster.Rect))
            prep.Add(rec.Part, &raster, raster.Rect, rec.Xform, viewRoot, sx, sy);
    prep.Run();
    // Drawing may yield, and what runs meanwhile may change the list: each record is read afresh.
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied, since a yield inside the drawing may move or erase the list's own record.
        const TDisplayRecord rec = list[i];
        if (!rec.Part) continue;
        const bool liveControl = KindHas(rec.Part, kfLiveControl);
        if (liveControl && App().IsRunning) {
            // A live control is a child of the host window: it is placed over the part's
            // rectangle in the window's pixels, whatever part of the raster this pass renders.
            TObj::DrawItem(rec.Part, &raster, toClient(rec.Rect), rec.Xform, viewRoot, sx, sy, host);
            YieldDuringWork();
            continue;
        }
        // While not running, a live control is drawn even if its rectangle misses the raster.
        if (!RectsMeet(rec.Rect, raster.Rect) && !liveControl) continue;
        TObj::DrawItem(rec.Part, &raster, raster.Rect, rec.Xform, viewRoot, sx, sy, host);
        YieldDuringWork();
    }
}

// Marks go on in the order frames, selection, connectors, so later ones cover earlier ones. Frames
// and connectors cover only the direct children on the root's current page; the result is the
// selection's rectangle, empty without a focus.
TRect DrawPartMarks(TImg& t, TObj* root, double sx, double sy, uint32_t frameColour, bool connectors,
                    TObj* focus) {
    const bool frames = frameColour != 0;
    if (!root || !(frames || connectors || focus)) return TRect{};
    std::vector<TObj*> parts;
    if (frames || connectors) {
        if (TPageEntryList* entries = TObj::PageList(root, root->PageIndex))
            for (const auto& e : *entries)
                if (e && e->Child && e->Child->DrawRate > 0) parts.push_back(e->Child);
    }
    if (frames)
        for (TObj* p : parts) {
            ObjTransform xf;
            const TRect vr = TObj::GetViewRect(p, root, sx, sy, &xf);
            if (!RectsMeet(RectGrown(vr, 1), t.Rect)) continue;
            // Zero means no frames, and the top byte is forced opaque: 0x00336699 is drawn as
            // 0xFF336699.
            TObj::DrawFrame(p, &t, vr, xf, root, sx, sy, 0xFF000000u | (frameColour & 0xFFFFFF), -4);
        }
    TRect selection{};
    if (focus) selection = TObj::DrawSelection(focus, &t, root, sx, sy);
    if (connectors)
        for (TObj* p : parts) {
            if (p->Connectors.empty()) continue;
            ObjTransform xf;
            // Called only for the transform it puts in xf.
            TObj::GetViewRect(p, root, sx, sy, &xf);
            for (size_t n = 0; n < p->Connectors.size(); ++n)
                TObj::DrawConnector(p, &t, int(n), xf, (sx + sy) / 2, false);
        }
    return selection;
}
