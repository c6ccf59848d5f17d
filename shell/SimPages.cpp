// Page animation of the run engine: playing, stopping, going to a target page, stepping a page,
// the per-tick advance of RunningObjList, and the in-view state of the parts with the kinds' run
// hooks. The page positions are set through the part tree's own page code (model/ObjPages.cpp),
// which lays the children out and fires the page events.
#include "shell/SimMain.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>

#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"

namespace {

constexpr uint8_t kInView = 0x10;
constexpr uint8_t kOnShownPage = 0x20;
// Settings flags that survive a run start (0x40: the mouse is over the part).
constexpr uint8_t kKeptAtRunStart = 0x01 | 0x02 | 0x40;
// Page boundaries one part may cross in one tick (zero page times cannot hang the tick).
constexpr int kMaxPageSteps = 100;

bool OnWorkerThread() {
    return std::this_thread::get_id() != SimState().MainThreadId;
}

bool InView(const TObj* part) {
    return (part->Settings.SettingsFlags & kInView) != 0;
}

void MarkChanged(TObj* part) {
    TObj::MarkChanged(part);
}

// 1 cycle, 2 back and forth, 3 once up to the last page (any other stored value cycles).
int AnimModeOf(const TObj* part) {
    const int m = part->Settings.AnimMode;
    return m == 2 || m == 3 ? m : 1;
}

bool Forward(const TObj* part) {
    return part->Settings.AnimDirection >= 0;
}

// Page time of a page for the animation: a stop page's negative time counts as 0 where the
// caller does not treat it itself.
int32_t TimeOf(TObj* part, int page) {
    return TObj::GetPageTime(part, page);
}

int FloorIndex(double p) {
    const double f = std::floor(p);
    if (!std::isfinite(f) || std::fabs(f) > 2e9) return 0;
    return int(f);
}

// A position within 1e-9 of a whole page is taken as that page: a run of 10 ms steps adds up
// rounding errors of about 1e-14, which must not keep a part from reaching its page in the tick
// whose time reaches it.
double SnapToWholePage(double p) {
    const double r = std::round(p);
    return std::fabs(p - r) < 1e-9 ? r : p;
}

// A page position the animation may start from: finite and not negative.
double StartPos(double p) {
    return std::isfinite(p) && p > 0.0 ? p : 0.0;
}

// Sets a page position the way the animation does (silent layout, then published with the
// causing part) and lets the animation carry on from there.
void JumpToPage(TObj* part, TObj* cause, double p) {
    TObjWatch w(part);
    TObj::SetPageNoFrom(part, cause, p);
    if (w.Alive()) part->Settings.AnimPos = part->PagePos;
}

// The children of a page list (or of a part), each watched, so that handlers run by the view
// changes may change the lists meanwhile. Nested uses (entering view recurses, a page reset on
// entering view lays out again) each take a buffer of a pool that keeps its capacity, so a page
// change allocates nothing once the pool has grown. User-interface thread only.
struct TWatched {
    TObj* Obj;
    TObjWatch Watch;
};
class TChildSnapshot {
  public:
    TChildSnapshot() : level_(depth_++) {
        if (pool_.size() <= level_) pool_.emplace_back();
        list_ = &pool_[level_];
        list_->clear();
    }
    ~TChildSnapshot() {
        list_->clear();
        --depth_;
    }
    TChildSnapshot(const TChildSnapshot&) = delete;
    TChildSnapshot& operator=(const TChildSnapshot&) = delete;

    std::vector<TWatched>& Of(TPageEntryList* list) {
        list_->clear();
        if (list)
            for (const auto& e : *list)
                if (e && e->Child) list_->push_back({e->Child, TObjWatch(e->Child)});
        return *list_;
    }
    std::vector<TWatched>& Of(const std::vector<TObj*>& parts) {
        list_->clear();
        for (TObj* p : parts)
            if (p) list_->push_back({p, TObjWatch(p)});
        return *list_;
    }

  private:
    size_t level_;
    std::vector<TWatched>* list_;
    static inline size_t depth_ = 0;
    static inline std::deque<std::vector<TWatched>> pool_;
};

void RefreshCaption() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->UpdateCaption();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RunningObjList.

void TSimMainF::AddRunning(TObj* obj) {
    if (std::find(RunningObjList.begin(), RunningObjList.end(), obj) == RunningObjList.end())
        RunningObjList.push_back(obj);
    if (obj == SimState().RootObj && App().BoardMode) BoardHooks().SetAnimRunning(true);
    RefreshCaption();
}

void TSimMainF::RemoveRunning(TObj* obj) {
    const auto it = std::find(RunningObjList.begin(), RunningObjList.end(), obj);
    if (it != RunningObjList.end()) RunningObjList.erase(it);
    if (obj == SimState().RootObj && App().BoardMode) BoardHooks().SetAnimRunning(false);
    RefreshCaption();
}

// ---------------------------------------------------------------------------------------------
// Play, stop, go to.

void TSimMainF::PlayObj(TObj* obj, int count, int delayMs) {
    if (!obj || !App().IsRunning) return;
    if (OnWorkerThread()) {
        QueueRunRequest(obj, rrPlay, count, delayMs);
        return;
    }
    PlayNow(obj, count, delayMs);
}

void TSimMainF::PlayNow(TObj* obj, int count, int delayMs) {
    TObjSettings& st = obj->Settings;
    st.RemainingCount = uint16_t(std::clamp(count < 0 ? int(st.AnimCount) : count, 0, 65535));
    st.StartDelay = delayMs < 0 ? TObj::RandomWaitTime(obj) : delayMs;
    if (st.Playing) return;
    st.Playing = 1;
    st.AnimDirection = 1;
    if (st.GoingToTarget) return; // already on the list
    const int n = TObj::PageCount(obj);
    st.AnimPos = AnimModeOf(obj) == 3 && obj->PagePos >= n - 1 ? 0.0 : StartPos(obj->PagePos);
    AddRunning(obj);
}

void TSimMainF::StopObj(TObj* obj) {
    if (!obj || !App().IsRunning) return;
    if (OnWorkerThread()) {
        QueueRunRequest(obj, rrStop);
        return;
    }
    StopNow(obj);
}

void TSimMainF::StopNow(TObj* obj) {
    TObjSettings& st = obj->Settings;
    if (!st.Playing) return;
    st.RemainingCount = 0;
    st.Playing = 0;
    st.AnimDirection = 1;
    if (!st.GoingToTarget) RemoveRunning(obj);
}

void TSimMainF::GoToPage(TObj* obj, double page) {
    if (!obj) return;
    if (OnWorkerThread()) {
        // Outside a run a worker has nothing to ask: only the user-interface thread sets pages.
        if (App().IsRunning) QueueRunRequest(obj, rrGoTo, 0, 0, page);
        return;
    }
    if (!App().IsRunning) {
        TObj::SetPageNoFrom(obj, obj, page);
        return;
    }
    GoToNow(obj, page);
}

void TSimMainF::GoToNow(TObj* obj, double target) {
    TObjSettings& st = obj->Settings;
    if (!std::isfinite(target)) return;
    if (target == obj->PagePos) {
        EndGoTo(obj);
        return;
    }
    st.TargetPage = target;
    if (st.GoingToTarget) return; // the go-to carries on from where it is
    st.GoingToTarget = 1;
    if (st.Playing) return;
    st.AnimPos = StartPos(obj->PagePos);
    AddRunning(obj);
}

void TSimMainF::EndGoTo(TObj* obj) {
    TObjSettings& st = obj->Settings;
    if (!st.GoingToTarget) return;
    st.GoingToTarget = 0;
    st.TargetPage = -1.0;
    if (!st.Playing) RemoveRunning(obj);
}

void TSimMainF::PlayOrStopByDispAnim(TObj* obj) {
    if (!obj || !App().IsRunning) return;
    const TObjSettings& st = obj->Settings;
    if ((st.DispAnim && InView(obj)) || (!st.DispAnim && st.LoopAnim))
        PlayObj(obj, st.AnimCount, 0);
    else
        StopObj(obj);
}

void TSimMainF::TogglePlayFocusObj() {
    TRunEngineState& s = SimState();
    if (!App().IsRunning) return;
    TObj* part = s.FocusObj ? s.FocusObj : s.RootObj;
    if (!part) return;
    if (part->Settings.Playing) {
        StopAtWholePage(part);
    } else {
        PlayObj(part, part->Settings.AnimCount, -1);
        App().Changes.PartChanged(part, 36, nullptr);
    }
}

void TSimMainF::StopAtWholePage(TObj* part) {
    TObjWatch w(part);
    StopObj(part);
    if (w.Alive()) App().Changes.PartChanged(part, 37, nullptr);
    if (w.Alive()) JumpToPage(part, nullptr, std::floor(part->PagePos));
}

// ---------------------------------------------------------------------------------------------
// Stepping a page.

void TSimMainF::StepPage(TObj* obj, int direction) {
    if (!obj) return;
    const int n = TObj::PageCount(obj);
    if (n <= 0) return;
    TObjWatch w(obj);
    TObjSettings& st = obj->Settings;
    const double p = obj->PagePos;
    const bool whole = p == std::floor(p);
    auto endGoTo = [&] {
        if (st.GoingToTarget) GoToPage(obj, obj->PagePos);
        return w.Alive();
    };
    if (direction > 0) {
        const int d = FloorIndex(p);
        const int b = d + 1 >= n ? n : d + 1;
        if (st.GoingToTarget) {
            if (endGoTo()) JumpToPage(obj, nullptr, b % n);
            return;
        }
        if (st.Playing) {
            JumpToPage(obj, nullptr, (Forward(obj) || whole ? b : b + 1) % n);
            return;
        }
        // Stopped: the step plays the transition into the next page when the page has one.
        const double s = TObj::GetEffectStartPage(obj, d);
        if (s == d + 1.0) {
            JumpToPage(obj, nullptr, b % n);
            return;
        }
        if (p < s) JumpToPage(obj, nullptr, s);
        if (!w.Alive()) return;
        GoToPage(obj, b); // b itself: a step from the last page animates into page 0
        if (w.Alive()) App().Changes.PartChanged(obj, 38, nullptr);
        return;
    }
    int b = FloorIndex(std::ceil(p)) - 1;
    if (b < 0) b = n - 1;
    if (st.GoingToTarget) {
        if (endGoTo()) JumpToPage(obj, nullptr, b % n);
        return;
    }
    if (st.Playing && Forward(obj) && !whole)
        JumpToPage(obj, nullptr, (b + n - 1) % n);
    else
        JumpToPage(obj, nullptr, b % n);
}

// ---------------------------------------------------------------------------------------------
// One tick of the animations.

void TSimMainF::AdvancePages() {
    for (size_t i = 0; i < RunningObjList.size();) {
        TObj* part = RunningObjList[i];
        if (!part->Settings.GoingToTarget && !part->Settings.Playing) {
            // Its flags were cleared behind the engine's back: it has nothing to advance.
            RemoveRunning(part);
            continue;
        }
        const bool stays = part->Settings.GoingToTarget ? AdvanceToTarget(part) : AdvancePlay(part);
        // A part that left the list (or was destroyed by a handler) leaves its successor at i.
        if (stays && i < RunningObjList.size() && RunningObjList[i] == part) ++i;
    }
}

bool TSimMainF::AdvancePlay(TObj* part) {
    TObjSettings& st = part->Settings;
    // 2. The start delay counts down by 10 ms a tick; its last milliseconds are taken from the
    // tick that ends it.
    if (st.StartDelay >= 10) {
        st.StartDelay -= 10;
        return true;
    }
    const int consumed = st.StartDelay > 0 ? st.StartDelay : 0;
    st.StartDelay = 0;
    const int n = TObj::PageCount(part);
    if (n <= 0) {
        StopNow(part);
        return false;
    }
    const int mode = AnimModeOf(part);
    // 3.
    double pos = StartPos(st.AnimPos);
    int l = FloorIndex(pos);
    if (pos >= n) {
        if (mode == 2 && l == n) {
            l = n - 1;
        } else {
            l = 0;
            pos = 0.0;
        }
    }
    // 4. A part that only has its single page time of 0 moves one page on per play.
    if (part->PageTimes.empty() && st.PageTime == 0) {
        TObjWatch w(part);
        TObj::SetPageNoFrom(part, part, TObj::NextPageIndex(part, l));
        if (!w.Alive()) return false;
        StopNow(part);
        return false;
    }
    // 5.
    const double t = std::max(TimeOf(part, l), 0);
    bool forward = Forward(part);
    const double q =
        SnapToWholePage(t == 0 ? pos + 1.0 : forward ? pos + (10 - consumed) / t : pos - (10 - consumed) / t);
    bool ended = false;
    double H = 0.0;
    // 6.
    if (FloorIndex(q) == l) {
        pos = q;
    } else {
        // The milliseconds of this tick left after the boundary, to the nearest millisecond.
        H = std::trunc(forward ? 10.5 - t * (l + 1 - pos) : 10.5 - t * (pos - l)) - consumed;
        for (int step = 0; step < kMaxPageSteps; ++step) {
            int k;
            if (!forward) {
                k = l - 1;
                if (k < 0) {
                    k = 0;
                    forward = true;
                    st.AnimDirection = 1;
                    if (st.RemainingCount != 0 && --st.RemainingCount == 0) {
                        pos = 0.0;
                        ended = true;
                        break;
                    }
                }
            } else {
                k = l + 1;
                if (mode == 2 && k >= n - 1) {
                    // Back and forth: turn at the last page and run page l downwards.
                    forward = false;
                    st.AnimDirection = -1;
                    if (k > 0) k = l;
                } else if (k >= n) {
                    if (st.RemainingCount != 0 && --st.RemainingCount == 0) {
                        pos = mode == 3 ? double(n) : 0.0;
                        ended = true;
                        break;
                    }
                    k = 0;
                }
            }
            const int32_t tk = TimeOf(part, k);
            if (tk < 0) { // a stop page ends the play there
                pos = k;
                ended = true;
                break;
            }
            if (tk == 0) {
                pos = k;
                l = k;
                continue;
            }
            H -= tk;
            if (H < 1) {
                if (!forward) {
                    pos = k + (-H) / tk;
                    break;
                }
                if (H != 0) {
                    pos = k + (H + tk) / tk;
                    break;
                }
            }
            pos = forward ? k + 1 : k;
            l = k;
        }
        // 6.3 The end of a pass: a looping part waits its random delay and plays again.
        if (ended && st.LoopAnim) {
            st.RemainingCount = st.AnimCount;
            const int wait = TObj::RandomWaitTime(part);
            if (wait >= H) st.StartDelay = int32_t(wait - H);
            ended = false;
        }
    }
    // 7. The page position follows the animation position, rounded and kept in range.
    st.AnimPos = pos;
    double v = std::floor(pos * 1e10 + 0.5) * 1e-10;
    if (mode == 1 && v >= n) v = 0.0;
    if (mode == 2 && v >= n) v = n - 1e-10;
    if (mode == 3 && v > n - 1) v = n - 1;
    if (st.StepAnim) v = std::floor(v);
    // 8.
    if (v != part->PagePos) {
        TObjWatch w(part);
        TObj::StorePageNo(part, v);
        TObj::StorePageNoInParent(part);
        TObj::PublishPageNo(part, part);
        if (!w.Alive()) return false;
    }
    if (ended) {
        StopNow(part);
        return false;
    }
    return true;
}

bool TSimMainF::AdvanceToTarget(TObj* part) {
    TObjSettings& st = part->Settings;
    const int n = TObj::PageCount(part);
    if (n <= 0) {
        st.GoingToTarget = 0;
        if (!st.Playing) RemoveRunning(part);
        return false;
    }
    // 1.
    double pos = StartPos(st.AnimPos);
    if (pos >= n) pos = 0.0;
    double& target = st.TargetPage;
    const bool forward = !(pos > target);
    int l = FloorIndex(pos);
    const double t = std::max(TimeOf(part, l), 0);
    // 2.
    const double q = SnapToWholePage(t == 0 ? pos + 1.0 : forward ? pos + 10 / t : pos - 10 / t);
    if (FloorIndex(q) == l) {
        pos = q;
    } else {
        double H = std::trunc(forward ? 10.5 - t * (l + 1 - pos) : 10.5 - (pos - l) * t);
        for (int step = 0; step < kMaxPageSteps; ++step) {
            int k;
            if (!forward) {
                k = l - 1;
                if (k < 0) { // round the first page backwards: the target moves along
                    target += n;
                    k = n - 1;
                }
            } else {
                k = l + 1;
                if (k >= n) {
                    target -= n;
                    k = 0;
                }
            }
            const int32_t tk = TimeOf(part, k);
            if (tk < 1) {
                pos = k;
                l = k;
                continue;
            }
            H -= tk;
            if (H < 1) {
                pos = forward ? k + (H + tk) / tk : k + (-H) / tk;
                break;
            }
            pos = forward ? k + 1 : k;
            l = k;
        }
    }
    // 3. Arrival.
    bool arrived = false;
    if (!forward && pos <= target) {
        pos = target >= n ? 0.0 : target;
        arrived = true;
    } else if (forward && pos >= target) {
        pos = target;
        arrived = true;
    }
    // 4.
    st.AnimPos = pos;
    if (st.StepAnim) pos = std::floor(pos);
    if (pos != part->PagePos) {
        TObjWatch w(part);
        TObj::SetPageNoFrom(part, part, pos);
        if (!w.Alive()) return false;
    }
    // 5.
    if (!arrived) return true;
    st.GoingToTarget = 0;
    if (st.Playing) return true;
    RemoveRunning(part);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Views.

void TSimMainF::ShowPage(TObj* obj, int oldPage) {
    if (!obj || SimState().PageEventsHeld || !App().IsRunning) return;
    if (OnWorkerThread()) {
        // A negative page would read as another request: any page outside the part's pages
        // means "the page of its position" all the same.
        QueueRunRequest(obj, oldPage >= 0 ? oldPage : INT32_MAX);
        return;
    }
    ShowPageNow(obj, oldPage);
}

void TSimMainF::ShowPageNow(TObj* obj, int oldPage) {
    TRunEngineState& s = SimState();
    TObjWatch self(obj);
    // 2. The title bar shows the page of the focus part or the root.
    if (obj == s.RootObj || obj == s.FocusObj) RefreshCaption();
    if (obj == s.RootObj) {
        QVExeDM().ReloadDrawLayer(obj, oldPage);
        if (!self.Alive()) return;
        if (s.OfflineStepping) MarkChanged(obj);
    }
    // 3.
    const int n = TObj::PageCount(obj);
    if (oldPage < 0 || oldPage >= n) oldPage = std::clamp(FloorIndex(obj->PagePos), 0, std::max(n - 1, 0));
    // 4.
    TPageEntryList* cur = TObj::PageList(obj, obj->PageIndex);
    if (!cur || cur->empty() || !InView(obj)) {
        TChildSnapshot left;
        for (TWatched& c : left.Of(TObj::PageList(obj, oldPage)))
            if (c.Watch.Alive() && InView(c.Obj)) LeaveView(c.Obj);
    } else {
        // 5. Children of the new page come into view, those only on the old page leave it.
        TChildSnapshot entering;
        std::vector<TWatched>& remembered = entering.Of(cur);
        remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                        [](const TWatched& c) { return InView(c.Obj); }),
                         remembered.end());
        for (const auto& e : *cur)
            if (e && e->Child) e->Child->Settings.SettingsFlags |= kInView | kOnShownPage;
        {
            TChildSnapshot left;
            for (TWatched& c : left.Of(TObj::PageList(obj, oldPage)))
                if (c.Watch.Alive() && (c.Obj->Settings.SettingsFlags & (kInView | kOnShownPage)) == kInView)
                    LeaveView(c.Obj);
        }
        if (!self.Alive()) return;
        if (TPageEntryList* now = TObj::PageList(obj, obj->PageIndex))
            for (const auto& e : *now)
                if (e && e->Child) e->Child->Settings.SettingsFlags &= uint8_t(~kOnShownPage);
        for (TWatched& c : remembered)
            if (c.Watch.Alive()) EnterView(c.Obj);
    }
    // 6. The kind's page hook.
    if (self.Alive()) TObj::KindPageChanged(obj);
}

void TSimMainF::EnterView(TObj* obj) {
    if (!obj) return;
    TObjWatch self(obj);
    MarkChanged(obj);
    obj->Settings.SettingsFlags |= kInView;
    if (obj->Settings.AutoZeroPage && obj->PagePos != 0.0) {
        JumpToPage(obj, obj, 0.0);
        if (!self.Alive()) return;
    }
    TObj::KindEnterView(obj);
    if (!self.Alive()) return;
    if (obj->Settings.DispAnim) PlayObj(obj, obj->Settings.AnimCount, -1);
    TChildSnapshot children;
    for (TWatched& c : children.Of(TObj::PageList(obj, obj->PageIndex))) {
        if (!self.Alive()) return;
        if (c.Watch.Alive() && !InView(c.Obj)) EnterView(c.Obj);
    }
}

void TSimMainF::LeaveView(TObj* obj) {
    if (!obj) return;
    TRunEngineState& s = SimState();
    TObjWatch self(obj);
    if (s.FocusObj == obj) {
        SetFocusObj(nullptr);
        s.FocusObj = nullptr;
    }
    MarkChanged(obj);
    obj->Settings.SettingsFlags &= uint8_t(~(kInView | kOnShownPage));
    {
        TChildSnapshot children;
        for (TWatched& c : children.Of(TObj::PageList(obj, obj->PageIndex))) {
            if (!self.Alive()) return;
            if (c.Watch.Alive() && InView(c.Obj)) LeaveView(c.Obj);
        }
    }
    if (!self.Alive()) return;
    TObj::KindLeaveView(obj);
    if (!self.Alive()) return;
    if (obj->Settings.Playing && obj->Settings.DispAnim) StopObj(obj);
}

void TSimMainF::PrepareRunTree(TObj* obj) {
    if (!obj) return;
    TObjSettings& st = obj->Settings;
    if ((st.Playing || st.GoingToTarget) &&
        std::find(RunningObjList.begin(), RunningObjList.end(), obj) == RunningObjList.end())
        AddRunning(obj);
    st.SettingsFlags &= kKeptAtRunStart;
    MarkChanged(obj);
    TObjWatch self(obj);
    TObj::KindActivate(obj);
    if (!self.Alive()) return;
    if (st.LoopAnim && !st.DispAnim) PlayObj(obj, st.AnimCount, -1);
    TChildSnapshot children;
    for (TWatched& c : children.Of(obj->Children))
        if (c.Watch.Alive()) PrepareRunTree(c.Obj);
}
