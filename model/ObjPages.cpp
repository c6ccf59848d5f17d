// Pages and page layout: page entries, page positions, the layout of a page position, page
// times, stop pages, effect words, layers, and deleting, exchanging and inserting pages.
#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

#include "model/EventCodes.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Progress.h"
#include "model/Host.h"

namespace {

bool IsRunning() {
    return App().IsRunning != 0;
}

void MarkAllChanged(TObj* part) {
    TObj::MarkChanged(part);
}

// An image part's page n repeats the page before it (nothing to redraw when stepping on).
bool IsSameAsPrevPage(TObj* part, int page) {
    TKindImagePages* pages = part->KindData ? part->KindData->AsImagePages() : nullptr;
    return pages && pages->IsSameAsPrevPage(page);
}

// Largest position below the page count (the setters keep positions in [0, count)).
double ClampPagePos(double p, int count) {
    // Written as a negated test because a comparison with NaN is false, so NaN ends at 0.0 instead
    // of passing through.
    if (!(p >= 0.0)) return 0.0; // also NaN
    // The result stays just under the count so that its floor is still the last page: with 5
    // pages, 7.0 becomes 4.9999999999, which is page 4.
    if (p >= double(count)) return double(count) - 1e-10;
    return p;
}

// floor(p) as a page index, or -1 when p is not a finite number in the int range.
int FloorPage(double p) {
    double f = std::floor(p);
    // Converting NaN, an infinity or a value outside the int range to int is undefined, so these
    // are caught before the cast. The bound of 2e9 lies just inside a 32-bit int.
    if (!std::isfinite(f) || std::fabs(f) > 2e9) return -1;
    return int(f);
}

bool InRange(int page, int count) {
    return page >= 0 && page < count;
}

int32_t TimeOf(TObj* part, int page) {
    return TObj::GetPageTime(part, page);
}

// A new entry for a child with its current values (magnifications as stored).
std::unique_ptr<TPageEntry> EntryFromCurrent(TObj* child) {
    // The entry refers to the child by a plain pointer and does not own it.
    auto e = std::make_unique<TPageEntry>();
    e->Child = child;
    e->DrawRate = child->DrawRate;
    e->PosX = child->PosX;
    e->PosY = child->PosY;
    e->MagX = child->MagX;
    e->MagY = child->MagY;
    e->Angle = child->Angle;
    e->ChildPagePos = child->PagePos;
    return e;
}

// The children of a page list, each with a watch, so that the list may change under handlers.
// Layouts run on every animation tick and nest down the tree: each nesting level reuses one
// buffer of a per-thread pool, so a layout allocates nothing once the pool has grown.
struct TWatchedChild {
    // Valid only while Watch reports the part alive; test the watch again after anything that may
    // run a handler.
    TObj* Obj;
    TObjWatch Watch;
};
// Each object claims one level of the pool when it is built and gives it back when it is
// destroyed. Objects must therefore be destroyed in reverse order of construction, which holds as
// long as they are plain locals.
class TChildBuffer {
public:
    TChildBuffer() : level_(depth_++) {
        if (pool_.size() <= level_) pool_.resize(level_ + 1);
    }
    ~TChildBuffer() {
        // Drop the watches (the buffer keeps its capacity).
        pool_[level_].clear();
        --depth_;
    }
    TChildBuffer(const TChildBuffer&) = delete;
    TChildBuffer& operator=(const TChildBuffer&) = delete;
    // Fills the buffer with the children of a list; the reference stays valid for this level.
    std::vector<TWatchedChild>& Fill(TPageEntryList* list) {
        // A second Fill on the same object overwrites the first result, including any reference to
        // it that is still held. LayoutPage does this on purpose between its repaint step and its
        // link step.
        std::vector<TWatchedChild>& v = pool_[level_];
        v.clear();
        if (list)
            for (const auto& e : *list)
                if (e && e->Child) v.push_back({e->Child, TObjWatch(e->Child)});
        return v;
    }

private:
    size_t level_;
    static thread_local size_t depth_;
    // A deque: deeper levels append buffers without moving the ones in use.
    static thread_local std::deque<std::vector<TWatchedChild>> pool_;
};
thread_local size_t TChildBuffer::depth_ = 0;
thread_local std::deque<std::vector<TWatchedChild>> TChildBuffer::pool_;

// Forward walk of the page path from a to b (a < b) over the child's pages, weighted by times.
double WalkForward(TObj* c, double a, double b, double f) {
    int ia = int(std::floor(a)), ib = int(std::floor(b));
    double fa = a - ia, fb = b - ib;
    // When b sits on a whole page, nothing of page ib is travelled, so its time neither adds to
    // the total nor counts as different or as a stop.
    bool lastCounts = fb >= 1e-10;
    double total = std::trunc(TimeOf(c, ia) * (1.0 - fa));
    bool allEqual = true;
    int32_t t0 = TimeOf(c, ia);
    int stop = -1;
    for (int i = ia + 1; i < ib; ++i) {
        int32_t t = TimeOf(c, i);
        total += t;
        if (t != t0) allEqual = false;
        // The first negative time met becomes the stop. Page ia is not tested, because the child
        // is already on it or past its start.
        if (t < 0 && stop < 0) stop = i;
    }
    if (lastCounts) {
        int32_t t = TimeOf(c, ib);
        total += t * fb;
        if (t != t0) allEqual = false;
        if (t < 0 && stop < 0) stop = ib;
    }
    total = std::trunc(total);
    // Equal times make the weighting pointless. This comes before the stop test, so a path whose
    // pages all have the same negative time still moves linearly.
    if (allEqual) return a * (1.0 - f) + b * f;
    double u = std::trunc(total * f);
    if (u == 0.0) return a;
    // Once a whole time unit has passed, the child is put on the stop page and stays there for the
    // rest of the step.
    if (stop >= 0) return double(stop);
    double v = std::trunc(TimeOf(c, ia) * (1.0 - fa));
    // With u above zero, u <= v implies v > 0, so the division is sound. Pages of zero time are
    // passed over in the loop below for the same reason.
    if (u <= v) return a + (1.0 - fa) * u / v;
    u -= v;
    for (int i = ia + 1; i < ib; ++i) {
        double t = TimeOf(c, i);
        if (u <= t) return i + u / t;
        u -= t;
    }
    v = std::trunc(TimeOf(c, ib) * fb);
    if (u <= v) return ib + fb * u / v;
    return b;
}

// Backward walk from a down to b (b < a): the same pages in reverse order. The piece of page ia
// below a comes first, then whole pages ia - 1 down to ib + 1, then the part of page ib above b.
// Stop pages are the whole page positions strictly between b and a whose time is negative; the
// child waits at the first one it meets going down, as the forward walk does going up.
double WalkBackward(TObj* c, double a, double b, double f) {
    int ia = int(std::floor(a)), ib = int(std::floor(b));
    double fa = a - ia, fb = b - ib;
    // From a whole position such as 3.0 the walk enters page 2 at once, so page 3 adds no time and
    // cannot be a stop.
    bool firstCounts = fa >= 1e-10;
    double total = std::trunc(TimeOf(c, ib) * (1.0 - fb));
    int32_t t0 = TimeOf(c, ib);
    bool allEqual = true;
    int stop = -1;
    if (firstCounts) {
        int32_t t = TimeOf(c, ia);
        total += t * fa;
        if (t != t0) allEqual = false;
        if (t < 0) stop = ia;
    }
    for (int i = ia - 1; i > ib; --i) {
        int32_t t = TimeOf(c, i);
        total += t;
        if (t != t0) allEqual = false;
        if (t < 0 && stop < 0) stop = i;
    }
    total = std::trunc(total);
    if (allEqual) return a * (1.0 - f) + b * f;
    double u = std::trunc(total * f);
    if (u == 0.0) return a;
    if (stop >= 0) return double(stop);
    double v = firstCounts ? std::trunc(TimeOf(c, ia) * fa) : 0.0;
    if (u <= v) return a - fa * u / v;
    u -= v;
    for (int i = ia - 1; i > ib; --i) {
        double t = TimeOf(c, i);
        // Page i is crossed from its upper end i + 1 downwards, hence the subtraction.
        if (u <= t) return (i + 1) - u / t;
        u -= t;
    }
    v = std::trunc(TimeOf(c, ib) * (1.0 - fb));
    if (u <= v) return (ib + 1) - (1.0 - fb) * u / v;
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entries.

TPageEntryList* TObj::PageList(TObj* part, int page) {
    // Null stands for a null part, a page out of range and a page that has no list yet, so callers
    // need a single test. The list belongs to the page; fetch it again after anything that may run
    // handlers or change the pages.
    if (!part || !InRange(page, PageCount(part))) return nullptr;
    return part->Pages[size_t(page)].Entries.get();
}

// Finds the part's entry on a page of its parent. The index found last time is remembered per page
// in the part itself, and a linear scan is made only when that index no longer fits.
TPageEntry* TObj::FindPageEntry(TObj* part, int page) {
    TObj* parent = part->Parent;
    if (!parent) return nullptr;
    TPageEntryList* list = PageList(parent, page);
    if (!list) return nullptr;
    auto& cache = part->EntryIndexCache;
    if (cache.size() <= size_t(page)) cache.resize(size_t(page) + 1, -1);
    int32_t at = cache[size_t(page)];
    // The cached index is only a hint and is checked against the list each time. Reordering a
    // layer or swapping pages therefore needs no cache update; a stale index falls through to the
    // scan.
    if (at >= 0 && size_t(at) < list->size() && (*list)[size_t(at)] && (*list)[size_t(at)]->Child == part)
        return (*list)[size_t(at)].get();
    for (size_t k = 0; k < list->size(); ++k)
        if ((*list)[k] && (*list)[k]->Child == part) {
            cache[size_t(page)] = int32_t(k);
            return (*list)[k].get();
        }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Page positions.

void TObj::SetPageNo(TObj* part, double p) {
    int count = PageCount(part);
    if (count <= 0) return;
    p = ClampPagePos(p, count);
    if (part->Settings.StepAnim) p = std::floor(p);
    // Only an invalid index is repaired here. A valid one must stay at the old page, because
    // LayoutPage compares it with the new position to detect a page change.
    if (!InRange(part->PageIndex, count)) part->PageIndex = int(p);
    // Setting the current position again does nothing: no layout and no events.
    if (p == part->PagePos) return;
    part->PagePos = p;
    part->Settings.AnimPos = p;
    TObjWatch w(part);
    // The parent's entries take the new position before the layout; otherwise the parent's next
    // layout would put the old one back.
    StorePageNoInParent(part);
    if (w.Alive()) LayoutPage(part, 1);
}

// The run engine's form: AnimPos is the engine's own (it may hold the fraction that StepAnim
// floors away), so it is left alone here.
void TObj::SetPageNoFrom(TObj* part, TObj* cause, double p) {
    // Same steps as SetPageNo, but PublishPageNo does the layout and fires the page event, so that
    // the change can be reported together with its cause.
    int count = PageCount(part);
    if (count <= 0) return;
    p = ClampPagePos(p, count);
    if (part->Settings.StepAnim) p = std::floor(p);
    if (!InRange(part->PageIndex, count)) part->PageIndex = int(p);
    if (p == part->PagePos) return;
    part->PagePos = p;
    TObjWatch w(part);
    StorePageNoInParent(part);
    if (w.Alive()) PublishPageNo(part, cause);
}

// Stores a position without layout, events or a write to the parent's entries, and without
// flooring for StepAnim. DeletePage uses it while its pages are still being changed and does the
// rest itself afterwards.
void TObj::StorePageNo(TObj* part, double p) {
    int count = PageCount(part);
    if (count <= 0) return;
    p = ClampPagePos(p, count);
    part->PagePos = p;
    if (!InRange(part->PageIndex, count)) part->PageIndex = int(p);
}

void TObj::StorePageNoInParent(TObj* part) {
    TObj* parent = part->Parent;
    // The 0x80 bit is set while the parent is being laid out. A child position seen then may be a
    // value tweened between two pages, and writing it back would overwrite the entries it was
    // computed from.
    if (!parent || (parent->Settings.SettingsFlags & 0x80)) return;
    int count = PageCount(parent);
    if (count <= 0) return;
    double v = part->PagePos;
    int cur = parent->PageIndex;
    if (TPageEntry* e = FindPageEntry(part, cur)) e->ChildPagePos = v;
    // While the parent is between two pages, the entry on the next page is written too, so that
    // both ends of the tween agree. With 3 pages and a position of 2.3, the ceiling is 3 and 3 % 3
    // wraps to page 0. At exactly 2.0 the result is page 2 itself.
    int c = FloorPage(std::ceil(parent->PagePos));
    if (c < 0) return;
    int next = c % count;
    if (next != cur)
        if (TPageEntry* e = FindPageEntry(part, next)) e->ChildPagePos = v;
}

void TObj::PublishPageNo(TObj* part, TObj* cause) {
    TObjWatch w(part);
    // Mode 0 keeps LayoutPage from firing the part's own events. The page event is fired once
    // below, after the change has been reported.
    LayoutPage(part, 0);
    if (!w.Alive()) return;
    App().Changes.PartChanged(part, svP, cause);
    if (w.Alive()) FireEvent(part, svP);
}

void TObj::PublishPageName(TObj* part, TObj* cause) {
    TObjWatch w(part);
    LayoutPage(part, 0);
    if (!w.Alive()) return;
    App().Changes.PartChanged(part, svS, cause);
    if (w.Alive()) FireEvent(part, svS);
}

// ---------------------------------------------------------------------------------------------
// Page path rule.

double TObj::PagePathPos(TObj* child, double a, double b, double f) {
    // Gives a child's page position at fraction f of the parent's step from one page to the next.
    // Paths that cross pages of different times are weighted by those times; the others are
    // linear.
    if (a == b) return a;
    double linear = a * (1.0 - f) + b * f;
    // Positions outside the child's pages (a damaged entry) tween linearly; the result is then
    // not stored by the layout.
    double count = double(PageCount(child));
    // Stated as a positive range test inside a negation, so that NaN also takes the linear way.
    if (!(a >= 0.0 && a < count && b >= 0.0 && b < count)) return linear;
    int ia = int(std::floor(a)), ib = int(std::floor(b));
    double fb = b - ib;
    // Only one page's time is involved here, so weighting would change nothing. A path from 1.4 to
    // 2.0, for example, runs over page 1 alone.
    if (ia == ib || child->PageTimes.empty() || (ib == ia + 1 && fb < 1e-10)) return linear;
    if (b > a) return WalkForward(child, a, b, f);
    double fa = a - ia;
    if (ia == ib + 1 && fa < 1e-10) return linear; // the mirror of the one-page step above
    return WalkBackward(child, a, b, f);
}

// ---------------------------------------------------------------------------------------------
// Layout.

void TObj::LayoutPage(TObj* part, int mode) {
    int count = PageCount(part);
    if (count <= 0) return;
    TObjWatch self(part);
    // A handler may lay the same part out again from inside this layout; only the outermost
    // layout clears the bit.
    ++part->LayoutNesting;
    part->Settings.SettingsFlags |= 0x80;
    const int cur = part->PageIndex;
    double pos = std::isfinite(part->PagePos) ? part->PagePos : 0.0;
    int k = std::clamp(FloorPage(pos), 0, count - 1);
    double f = pos - k;
    // A position of 2.25 gives k = 2 and f = 0.25. If k had to be clamped, the difference falls
    // outside 0 to 1 and the page is laid out without a tween.
    if (!(f > 0.0 && f < 1.0)) f = 0.0;

    // 2. The part itself repaints when its picture depends on the page.
    if (mode != 2) {
        const uint32_t kind = KindFlags(part);
        uint32_t eff = part->Settings.EffectWord;
        // This is still the effect word of the page being left; step 7 replaces it with the new
        // page's word.
        bool showsEffect = (eff & 0xFF) != 0 && ((eff >> 16) & 0xFF) != 0 && (kind & kfPageEffect);
        if (showsEffect) {
            MarkAllChanged(part);
        } else if ((kind & kfImageLike) && k == (cur + 1) % count && cur >= 0 && !IsSameAsPrevPage(part, k)) {
            // Reached on a step to the following page, wrapping from the last to the first: with 5
            // pages, from 4 to 0.
            MarkAllChanged(part);
        } else if (k != cur && (kind & kfPagedPicture)) {
            MarkAllChanged(part);
            if (TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr)
                table->SetImageStale();
        }
    }

    // 3. Place the children of page k.
    TPageEntryList* list = PageList(part, k);
    // Copies only the values that differ and returns one bit for each. The events in step 4 are
    // chosen from these bits.
    auto takeEntry = [](TObj* c, const TPageEntry& e) {
        uint8_t bits = 0;
        if (c->PosX != e.PosX) c->PosX = e.PosX, bits |= 0x01;
        if (c->PosY != e.PosY) c->PosY = e.PosY, bits |= 0x02;
        if (c->DrawRate != e.DrawRate) c->DrawRate = e.DrawRate, bits |= 0x04;
        if (c->MagX != e.MagX) c->MagX = e.MagX, bits |= 0x08;
        if (c->MagY != e.MagY) c->MagY = e.MagY, bits |= 0x10;
        if (c->Angle != e.Angle) c->Angle = e.Angle, bits |= 0x20;
        return bits;
    };
    // Bit 0x40 asks step 4 for a nested layout of the child. It is returned even when the position
    // lies outside the child's pages and is not stored. A StepAnim child at 2 that is offered 2.7
    // floors it to 2 and reports no change.
    auto takePagePos = [](TObj* c, double v) {
        if (c->Settings.StepAnim) v = std::floor(v);
        if (v == c->PagePos) return uint8_t(0);
        if (v >= 0.0 && v < double(PageCount(c))) c->PagePos = v;
        return uint8_t(0x40);
    };
    if (list) {
        if (f == 0.0) {
            for (const auto& e : *list) {
                if (!e || !e->Child) continue;
                TObj* c = e->Child;
                c->LayoutBits = uint8_t(takeEntry(c, *e) | takePagePos(c, e->ChildPagePos));
            }
        } else {
            // The last page tweens towards page 0.
            TPageEntryList* nextList = PageList(part, (k + 1) % count);
            for (const auto& e : *list)
                if (e && e->Child) e->Child->LayoutBits = 0;
            if (nextList)
                for (size_t n = 0; n < nextList->size(); ++n)
                    if (TPageEntry* ne = (*nextList)[n].get(); ne && ne->Child) {
                        // Marks each child of the next page and notes where its entry is, so that
                        // the loop below pairs the two lists without a search per child. The bits
                        // of this page's children were cleared just before.
                        ne->Child->LayoutBits |= 0x80;
                        ne->Child->NextEntryIndex = int32_t(n);
                    }
            auto tween = [f](double x, double y) { return x == y ? x : x * (1.0 - f) + y * f; };
            for (const auto& e : *list) {
                if (!e || !e->Child) continue;
                TObj* c = e->Child;
                const TPageEntry* n = nullptr;
                if ((c->LayoutBits & 0x80) && nextList && c->NextEntryIndex >= 0 &&
                    size_t(c->NextEntryIndex) < nextList->size()) {
                    const TPageEntry* cand = (*nextList)[size_t(c->NextEntryIndex)].get();
                    if (cand && cand->Child == c) n = cand;
                }
                // A child missing from the next page keeps this page's values throughout the step.
                if (!n) {
                    c->LayoutBits =
                        uint8_t((c->LayoutBits & 0x80) | takeEntry(c, *e) | takePagePos(c, e->ChildPagePos));
                    continue;
                }
                // The tween goes into a temporary entry, so the stored entries of both pages stay
                // as they are.
                TPageEntry t;
                // Equal ends return the value itself; rounding in the weighted sum could otherwise
                // differ slightly and report a change that did not happen.
                t.PosX = tween(e->PosX, n->PosX);
                t.PosY = tween(e->PosY, n->PosY);
                t.MagX = tween(e->MagX, n->MagX);
                t.MagY = tween(e->MagY, n->MagY);
                t.Angle = tween(e->Angle, n->Angle);
                // Adding 0.5 before the cast rounds to the nearest integer: from 0 to 255 at f =
                // 0.5 is 127.5 + 0.5 = 128.
                t.DrawRate = e->DrawRate == n->DrawRate
                                 ? e->DrawRate
                                 : int32_t((1.0 - f) * e->DrawRate + f * n->DrawRate + 0.5);
                double pp = PagePathPos(c, e->ChildPagePos, n->ChildPagePos, f);
                c->LayoutBits = uint8_t(c->LayoutBits | takeEntry(c, t) | takePagePos(c, pp));
            }
        }
    }

    // 4. Repaint, events and nested layouts of the children that changed. Handlers may change
    // the lists or delete parts (this one included): the children are watched.
    TChildBuffer buffer;
    std::vector<TWatchedChild>* kids = &buffer.Fill(list);
    static const struct {
        uint8_t Bit, Event;
    } kEvents[] = {{0x01, 2}, {0x02, 3}, {0x04, 4}, {0x08, 6}, {0x10, 8}, {0x20, 5}};
    for (TWatchedChild& kc : *kids) {
        if (!self.Alive()) return;
        if (!kc.Watch.Alive()) continue;
        TObj* c = kc.Obj;
        // Copied first, because a handler may start another layout that overwrites the child's
        // LayoutBits.
        uint8_t bits = c->LayoutBits;
        if (bits == 0) continue;
        if (mode != 2) MarkAllChanged(c);
        for (const auto& ev : kEvents) {
            if (!(bits & ev.Bit)) continue;
            FireEvent(c, ev.Event);
            if (!kc.Watch.Alive() || !self.Alive()) break;
        }
        if (!self.Alive()) return;
        if (!kc.Watch.Alive()) continue;
        if (bits & 0x40) {
            // The child's PagePos is already new while its PageIndex is still old, so the nested
            // layout can see the page change. Mode 0 turns into 1 here: children fire their own
            // page events even if this part does not.
            LayoutPage(c, mode == 2 ? 2 : 1);
            if (!self.Alive()) return;
            if (!kc.Watch.Alive()) continue;
        }
        if (bits & 0x2F)
            for (TConnector* cn : c->Connectors)
                if (cn) cn->UpdatePos();
    }
    if (!self.Alive()) return;

    // 5. The page laid out.
    const int old = part->PageIndex;
    part->PageIndex = k;
    const bool changed = k != old;

    // 6. Connector links of the children that moved (or all of them on a page change).
    list = PageList(part, k);
    kids = &buffer.Fill(list);
    for (TWatchedChild& kc : *kids) {
        if (!self.Alive()) return;
        if (!kc.Watch.Alive()) continue;
        if (changed || (kc.Obj->LayoutBits & 0x2F)) UpdateLinks(kc.Obj);
    }
    if (!self.Alive()) return;

    // 7. Children coming into and leaving sight.
    if (changed) {
        list = PageList(part, k);
        TPageEntryList* curList = PageList(part, old);
        // ShownFlag serves as a temporary mark. If the old page holds A and B and the new one B
        // and C, then A and B are marked. C is unmarked and repainted as arriving, B is cleared,
        // and A is still marked and repainted as leaving. All flags end at 0.
        if (curList)
            for (const auto& e : *curList)
                if (e && e->Child) e->Child->ShownFlag = 1;
        if (list)
            for (const auto& e : *list) {
                if (!e || !e->Child) continue;
                if (!e->Child->ShownFlag && mode != 2) MarkAllChanged(e->Child);
                e->Child->ShownFlag = 0;
            }
        if (curList)
            for (const auto& e : *curList) {
                if (!e || !e->Child) continue;
                if (e->Child->ShownFlag && mode != 2) MarkAllChanged(e->Child);
                e->Child->ShownFlag = 0;
            }
        if (!part->EffectWords.empty() && size_t(k) < part->EffectWords.size())
            part->Settings.EffectWord = part->EffectWords[size_t(k)];
        SimMain().ShowPage(part, old);
        if (!self.Alive()) return;
    }

    // 8. The part's own events.
    if (mode != 0) {
        // The new PageIndex and effect word are in place by now, so handlers see the finished
        // page.
        FireEvent(part, svP);
        if (!self.Alive()) return;
        if (changed) {
            FireEvent(part, svS);
            if (!self.Alive()) return;
        }
    }
    // The returns above skip this only when the part no longer exists, so the nesting count of a
    // living part stays balanced.
    if (--part->LayoutNesting == 0) part->Settings.SettingsFlags &= uint8_t(~0x80);
}

// ---------------------------------------------------------------------------------------------
// Page times and effects.

void TObj::SetPageTime(TObj* part, int page, int ms) {
    int count = PageCount(part);
    if (!InRange(page, count)) return;
    // A single page uses the shared PageTime, and an empty PageTimes means that the shared time
    // applies to every page.
    if (count == 1) {
        if (ms != part->Settings.PageTime) {
            MarkAllChanged(part);
            part->Settings.PageTime = ms;
        }
        part->PageTimes.clear();
        return;
    }
    // The first separate time creates the list, filled with the shared time. With 3 pages at 100,
    // setting page 1 to 200 gives 100, 200, 100.
    if (part->PageTimes.size() != size_t(count))
        part->PageTimes.resize(size_t(count), part->Settings.PageTime);
    if (part->PageTimes[size_t(page)] != ms) {
        MarkAllChanged(part);
        part->PageTimes[size_t(page)] = ms;
    }
}

int TObj::GetPageTime(TObj* part, int page) {
    if (!part->PageTimes.empty() && page >= 0 && size_t(page) < part->PageTimes.size())
        return part->PageTimes[size_t(page)];
    return part->Settings.PageTime;
}

uint32_t TObj::GetEffectWord(TObj* part, int page) {
    if (!part->EffectWords.empty() && page >= 0 && size_t(page) < part->EffectWords.size())
        return part->EffectWords[size_t(page)];
    return part->Settings.EffectWord;
}

// Looks for a time of exactly -1. Without separate times a shared -1 applies from the first page
// on, hence 0; a result of -1 means there is no stop page.
int TObj::FindStopPage(TObj* part) {
    if (part->PageTimes.empty()) return part->Settings.PageTime == -1 ? 0 : -1;
    for (size_t k = 0; k < part->PageTimes.size(); ++k)
        if (part->PageTimes[k] == -1) return int(k);
    return -1;
}

int TObj::NextPageIndex(TObj* part, int page) {
    int count = PageCount(part);
    if (count <= 0) return 0;
    int n = (page + 1) % count;
    // The remainder takes the sign of the dividend: page -5 of 3 gives -4 % 3 = -1, which becomes
    // 2.
    return n < 0 ? n + count : n;
}

// Progress of the page effect, from 0 to 1. Effect numbers from 16 up run over the whole page;
// lower ones fill its last e * 250 ms, and a stop page gives 0. With e = 2 and a page time of
// 2000, r is 0.25: nothing happens up to f = 0.75, and f = 0.875 gives 0.5.
double TObj::GetEffectRate(TObj* part) {
    double pos = std::isfinite(part->PagePos) ? part->PagePos : 0.0;
    double kd = std::trunc(pos);
    double f = pos - kd;
    int k = std::fabs(kd) < 2e9 ? int(kd) : 0;
    int e = int(part->Settings.EffectWord & 0xFF);
    if (e >= 16) return f;
    int T = GetPageTime(part, k);
    if (T < 1 || e == 0) return 0.0;
    // The cap at 1.0 covers pages shorter than the effect, which then fills the whole page.
    double r = std::min(1.0, e * 250.0 / T);
    return std::max(0.0, (f - (1.0 - r)) / r);
}

// The position at which GetEffectRate starts to rise. With e = 2 and a time of 2000, page 3 gives
// 4 - 0.25 = 3.75. A result of page + 1 means that no effect runs within the page.
double TObj::GetEffectStartPage(TObj* part, int page) {
    int T = GetPageTime(part, page);
    int e = int(part->Settings.EffectWord & 0xFF);
    if (T <= 0 || e == 0) return page + 1.0;
    if (e > 15 || T < e * 250) return double(page);
    return page + 1.0 - e * 250.0 / T;
}

int TObj::RandomWaitTime(TObj* part) {
    int lo = part->Settings.AnimMinWaitTime, hi = part->Settings.AnimMaxWaitTime;
    // The distribution below requires lo <= hi, so a reversed range returns its lower setting.
    // Both ends can be drawn.
    if (lo >= hi) return lo;
    static std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int>(lo, hi)(gen);
}

void TObj::SetAnimCount(TObj* part, int n) {
    uint8_t v = uint8_t(std::clamp(n, 0, 255));
    if (v == part->Settings.AnimCount) return;
    part->Settings.AnimCount = v;
    // A playing part takes the new count at once. An unchanged count has returned above, so it
    // does not restart the remaining count.
    if (part->Settings.Playing) part->Settings.RemainingCount = uint16_t(std::clamp(n, 0, 65535));
}

// ---------------------------------------------------------------------------------------------
// Layers and shown pages.

int TObj::GetPosZ(TObj* part, int page) {
    TObj* parent = part->Parent;
    if (!parent) return 0;
    if (page == -1) page = parent->PageIndex;
    TPageEntryList* list = PageList(parent, page);
    if (!list) return 0;
    for (size_t k = 0; k < list->size(); ++k)
        if ((*list)[k] && (*list)[k]->Child == part) return int(k);
    return 0;
}

// Page -1 stands for the page at the parent's position and -2 for all pages. Pages without the
// part are skipped, and z is limited separately to the length of each list.
void TObj::SetPosZ(TObj* part, int page, int z) {
    TObj* parent = part->Parent;
    if (!parent) return;
    int first = page, last = page;
    if (page == -1) first = last = FloorPage(std::trunc(parent->PagePos));
    if (page == -2) first = 0, last = PageCount(parent) - 1;
    bool moved = false;
    for (int pg = first; pg <= last; ++pg) {
        TPageEntryList* list = PageList(parent, pg);
        if (!list) continue;
        for (size_t k = 0; k < list->size(); ++k) {
            if (!(*list)[k] || (*list)[k]->Child != part) continue;
            size_t to = size_t(std::clamp(z, 0, int(list->size()) - 1));
            if (to != k) {
                auto e = std::move((*list)[k]);
                // The entry is taken out before it goes in again, so z is its final index: moving
                // A in A B C D to 2 gives B C A D.
                list->erase(list->begin() + std::ptrdiff_t(k));
                list->insert(list->begin() + std::ptrdiff_t(to), std::move(e));
                moved = true;
            }
            break;
        }
    }
    if (moved) MarkAllChanged(part);
}

bool TObj::AddToParentPage(TObj* parent, TObj* child) {
    if (!parent || !child || child->Parent != parent) return false;
    int page = parent->PageIndex;
    if (!InRange(page, PageCount(parent))) return false;
    // A child has at most one entry per page through this call; a second request returns false and
    // leaves the first entry alone.
    if (FindPageEntry(child, page)) return false;
    TPage& pg = parent->Pages[size_t(page)];
    if (!pg.Entries) pg.Entries = std::make_unique<TPageEntryList>();
    pg.Entries->push_back(EntryFromCurrent(child));
    return true;
}

void TObj::ShowOnAllPages(TObj* part) {
    TObj* parent = part->Parent;
    if (!parent) return;
    int count = PageCount(parent);
    for (int pg = 0; pg < count; ++pg) {
        // Pages that already show the part keep their entry with its own values; only the missing
        // ones get the current values.
        if (!FindPageEntry(part, pg)) {
            TPage& page = parent->Pages[size_t(pg)];
            if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
            page.Entries->push_back(EntryFromCurrent(part));
        }
        // The LL factor makes the multiplication 64-bit, so a large page count cannot overflow it.
        if (HasProgressText()) ShowProgress(std::string(), int((pg + 1) * 100LL / count));
    }
    MarkAllChanged(parent);
}

void TObj::GoToPageOf(TObj* part, TObj* child) {
    int count = PageCount(part);
    if (count <= 0) return;
    int start = InRange(part->PageIndex, count) ? part->PageIndex : 0;
    for (int i = 0; i < count; ++i) {
        // The search begins at the shown page and wraps: with 5 pages and page 3 shown, the order
        // is 3, 4, 0, 1, 2.
        int pg = (start + i) % count;
        TPageEntryList* list = PageList(part, pg);
        if (!list) continue;
        for (const auto& e : *list)
            if (e && e->Child == child) {
                SetPageNo(part, pg);
                // Leave at once: the handlers run by SetPageNo may have changed the list being
                // walked or deleted the part.
                return;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Deleting, exchanging, inserting pages.

void TObj::DeletePage(TObj* part, int n, bool renumber) {
    int count = PageCount(part);
    // A part keeps at least one page, so its last remaining page is not deleted.
    if (count <= 1 || !InRange(n, count)) return;
    TObjWatch self(part);
    // A page before the shown one: the same page stays shown, one index lower (its fraction
    // kept). Moving to another page first would show a different page afterwards.
    double s = -1.0;
    if (n < part->PageIndex && InRange(part->PageIndex, count)) {
        // From here on, s is the position to restore once the page is gone, and -1 means there is
        // nothing to restore. Example: at 3.5, deleting page 1 gives s = 2.5.
        s = std::max(0.0, part->PagePos - 1.0);
    } else {
        if (part->PageIndex > count - 2) {
            // The shown page is the last one and is about to go, so the part moves to the page
            // before it while all pages still exist.
            SetPageNo(part, count - 2);
            if (!self.Alive()) return;
        }
        if (n == count - 1) {
            if (n == part->PageIndex) {
                SetPageNo(part, part->PageIndex - 1);
                if (!self.Alive()) return;
            }
        } else if (IsRunning() && n == part->PageIndex) {
            // While running, the following page is shown first, with its events. It gets index n
            // once page n is removed, hence s = n.
            SetPageNo(part, n + 1);
            if (!self.Alive()) return;
            s = n;
        } else if (n == part->PageIndex) {
            s = n;
        }
    }
    // 4. The part's own page position on the parent's other pages.
    if (TObj* parent = part->Parent)
        for (int pg = 0; pg < PageCount(parent); ++pg) {
            // The entry on the parent's shown page is left to StorePageNoInParent further down.
            if (pg == parent->PageIndex) continue;
            // Deleting page 1 turns a stored 2.5 into 1.5. Deleting page 0 turns 0.5 into 0.0
            // rather than a negative position.
            if (TPageEntry* e = FindPageEntry(part, pg))
                if (e->ChildPagePos >= n) e->ChildPagePos = std::max(0.0, e->ChildPagePos - 1.0);
        }
    if (renumber) RenumberPageRefs(part, n, -1);
    if (part->KindData) part->KindData->DeletePage(n);
    if (s >= 0) {
        StorePageNo(part, s);
        part->PageIndex = int(std::trunc(part->PagePos));
    }
    // 8. The children of page n leave it; those shown nowhere else are deleted.
    for (;;) {
        // Removing a child may run handlers, so the part and its list are looked up again in every
        // round.
        if (!self.Alive()) return;
        TPageEntryList* list = PageList(part, n);
        if (!list || list->empty()) break;
        TObj* c = list->back() ? list->back()->Child : nullptr;
        if (!c) {
            list->pop_back();
            continue;
        }
        bool elsewhere = false;
        for (int pg = 0; pg < PageCount(part) && !elsewhere; ++pg)
            if (pg != n && FindPageEntry(c, pg)) elsewhere = true;
        size_t before = list->size();
        Remove(c, elsewhere ? n : -1);
        if (!self.Alive()) return;
        // A removal that left the entry in place would loop for ever: take it off here.
        list = PageList(part, n);
        if (list && list->size() == before && !list->empty() && list->back() && list->back()->Child == c)
            list->pop_back();
    }
    // 9. The page itself.
    if (!InRange(n, PageCount(part))) return;
    part->Pages.erase(part->Pages.begin() + n);
    // These lists may be empty or shorter than the page count, so each is checked against its own
    // size.
    if (size_t(n) < part->PageTimes.size()) part->PageTimes.erase(part->PageTimes.begin() + n);
    if (size_t(n) < part->EffectWords.size()) part->EffectWords.erase(part->EffectWords.begin() + n);
    // Drops the cached index of page n, so that the ones after it stay with their pages.
    for (TObj* c : part->Children)
        if (c && size_t(n) < c->EntryIndexCache.size())
            c->EntryIndexCache.erase(c->EntryIndexCache.begin() + n);
    count = PageCount(part);
    if (!(part->PagePos < count)) part->PagePos = ClampPagePos(part->PagePos, count);
    if (s >= 0) {
        // PageIndex was already set above, so the layout below finds no page change. It therefore
        // neither calls ShowPage nor updates the links of children that have not moved; this call
        // and UpdateTreeLinks do that.
        SimMain().ShowPage(part, part->PageIndex);
        if (!self.Alive()) return;
        StorePageNoInParent(part);
        LayoutPage(part, 1);
        if (!self.Alive()) return;
        UpdateTreeLinks(part);
        if (!self.Alive()) return;
    }
    FirePageCountChanged(part);
}

// Swaps the contents of two pages together with their times and effect words. PageIndex stays as
// it is, so a shown page a then holds what was on b; no layout is run here.
void TObj::ExchangePages(TObj* part, int a, int b) {
    int count = PageCount(part);
    if (!InRange(a, count) || !InRange(b, count)) return;
    RenumberPageRefs(part, a, b);
    if (part->KindData) part->KindData->SwapPages(a, b);
    std::swap(part->Pages[size_t(a)], part->Pages[size_t(b)]);
    if (size_t(std::max(a, b)) < part->PageTimes.size())
        std::swap(part->PageTimes[size_t(a)], part->PageTimes[size_t(b)]);
    if (size_t(std::max(a, b)) < part->EffectWords.size())
        std::swap(part->EffectWords[size_t(a)], part->EffectWords[size_t(b)]);
}

// The arguments carry three cases: b = -1 means page a is deleted, a = -1 means a page is inserted
// at b, and otherwise a and b are exchanged. PagesMoved receives the same pair.
void TObj::RenumberPageRefs(TObj* part, int a, int b) {
    for (TObj* c : part->Children) {
        if (!c) continue;
        int16_t& j = c->Settings.MouseJumpPage;
        if (j < 0) continue;
        if (b == -1) {
            // A jump to the deleted page keeps its number and so leads to the page that follows.
            // Deleting page 2 turns 4 into 3 and leaves 2 alone.
            if (j > a) --j;
        } else if (a == -1) {
            // The upper limit keeps a 16-bit page number from wrapping to a negative one, which
            // would be skipped as no target.
            if (j >= b && j < INT16_MAX) ++j;
        } else if (j == a) {
            j = int16_t(b);
        } else if (j == b) {
            j = int16_t(a);
        }
    }
    App().Changes.PagesMoved(part, a, b);
}

void TObj::InsertPage(TObj* part, int at, const std::string& name, const TPageEntryList* entries,
                      int32_t time, uint32_t effect, bool renumber) {
    int count = PageCount(part);
    // A position equal to the count appends the page.
    at = std::clamp(at, 0, count);
    if (renumber) RenumberPageRefs(part, -1, at);
    TPage page;
    page.Name = name;
    if (entries) {
        auto list = std::make_unique<TPageEntryList>();
        // Entries are copied, and those whose child belongs to another parent are left out,
        // because a page may only place children of its own part.
        for (const auto& e : *entries)
            if (e && e->Child && e->Child->Parent == part) list->push_back(std::make_unique<TPageEntry>(*e));
        if (!list->empty()) page.Entries = std::move(list);
    }
    part->Pages.insert(part->Pages.begin() + at, std::move(page));
    // Without separate times the list stays empty, and the new page uses the shared time instead
    // of the one passed in.
    if (!part->PageTimes.empty()) {
        // Filled up to the old page count first, so that position at exists even if the list was
        // shorter.
        part->PageTimes.resize(size_t(count), part->Settings.PageTime);
        part->PageTimes.insert(part->PageTimes.begin() + at, time);
    }
    if (!part->EffectWords.empty()) {
        part->EffectWords.resize(size_t(count), part->Settings.EffectWord);
        part->EffectWords.insert(part->EffectWords.begin() + at, effect);
    }
    // The new page gets -1, meaning not looked up yet, and the later cached indexes move along
    // with their pages.
    for (TObj* c : part->Children)
        if (c && size_t(at) < c->EntryIndexCache.size())
            c->EntryIndexCache.insert(c->EntryIndexCache.begin() + at, -1);
    // The part's own position on its parent's pages: positions at or after the new page move up.
    if (TObj* parent = part->Parent)
        for (int pg = 0; pg < PageCount(parent); ++pg) {
            if (pg == parent->PageIndex) continue;
            if (TPageEntry* e = FindPageEntry(part, pg))
                if (e->ChildPagePos >= at) e->ChildPagePos += 1.0;
        }
    // The same page stays shown under a higher number: inserting at 1 while at 2.5 gives index 3
    // and position 3.5. The test uses the old count, and the clamp uses the new one.
    if (at <= part->PageIndex && InRange(part->PageIndex, count)) {
        part->PageIndex += 1;
        part->PagePos = ClampPagePos(part->PagePos + 1.0, count + 1);
        StorePageNoInParent(part);
    }
}
