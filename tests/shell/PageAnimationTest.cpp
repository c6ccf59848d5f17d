// Page animation of the run engine on a fake clock: plays in the three animation modes, stop
// pages, zero page times, start delays, loops, go-to, page steps with their transitions, step
// animation, and the in-view state with the kinds' run hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunEngineFixture.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "tests/model/FakeKind.h"

namespace {

class PageAnimationTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        SetPages(a, {1000, 1000, 1000});
        engine->StartRun(root, true);
        engine->SimMainLoopTimerTimer(); // the resync after the start: no tick yet
        ASSERT_EQ(SimState().SimTime, 0);
    }
    // Gives a part one page per time, with those page times.
    static void SetPages(TObj* part, const std::vector<int32_t>& times) {
        part->Pages.resize(times.size());
        part->PageTimes = times;
    }
    // Runs n ticks of 10 ms through the loop timer's handler.
    void Ticks(int n) {
        const int64_t target = SimState().SimTime + n;
        for (int guard = 0; SimState().SimTime < target && guard < 4 * n + 4; ++guard)
            engine->SimMainLoopTimerTimer();
        ASSERT_EQ(SimState().SimTime, target);
    }
    bool Running(TObj* part) const {
        return std::find(engine->RunningObjList.begin(), engine->RunningObjList.end(), part) !=
               engine->RunningObjList.end();
    }
};

// Three pages of 1000 ms, one pass from page 0: the page position at the given ticks, and
// whether the part still plays at the end.
TEST_F(PageAnimationTest, OnePassInEachAnimationMode) {
    struct Case {
        int mode;
        std::vector<std::pair<int, double>> at; // tick, page position
        int endTick;
        double endPos;
    };
    const Case cases[] = {
        // Cycle: page 3 is page 0 again.
        {1, {{50, 0.5}, {100, 1.0}, {200, 2.0}, {250, 2.5}}, 300, 0.0},
        // Once: the position stays on the last page while the last page time runs out.
        {3, {{100, 1.0}, {200, 2.0}, {250, 2.0}}, 300, 2.0},
        // Back and forth: up to the last page, then back to 0, which ends the pass when the
        // position would go below it.
        {2, {{100, 1.0}, {200, 2.0}, {250, 1.5}, {300, 1.0}, {350, 0.5}, {400, 0.0}}, 401, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        engine->StopObj(a);
        TObj::SetPageNoFrom(a, nullptr, 0.0);
        a->Settings.AnimMode = uint8_t(c.mode);
        a->Settings.AnimCount = 1;
        engine->PlayObj(a, -1, 0);
        ASSERT_TRUE(Running(a));
        int tick = 0;
        for (const auto& [when, pos] : c.at) {
            Ticks(when - tick);
            tick = when;
            EXPECT_NEAR(a->PagePos, pos, 1e-9) << "tick " << when;
            EXPECT_EQ(a->Settings.Playing, 1);
        }
        Ticks(c.endTick - 1 - tick);
        EXPECT_EQ(a->Settings.Playing, 1) << "one tick before the end";
        Ticks(1);
        EXPECT_EQ(a->PagePos, c.endPos);
        EXPECT_EQ(a->Settings.Playing, 0);
        EXPECT_FALSE(Running(a));
    }
    // Whole pages are reached exactly (the tick's time is rounded to the millisecond).
    a->Settings.AnimMode = 1;
    engine->PlayObj(a, 1, 0);
    Ticks(100);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_EQ(a->PageIndex, 1);
}

TEST_F(PageAnimationTest, OnceModeStartsAgainFromTheFirstPage) {
    a->Settings.AnimMode = 3;
    engine->PlayObj(a, 1, 0);
    Ticks(300);
    ASSERT_EQ(a->PagePos, 2.0);
    ASSERT_EQ(a->Settings.Playing, 0);
    engine->PlayObj(a, 1, 0);
    Ticks(1);
    EXPECT_NEAR(a->PagePos, 0.01, 1e-9);
}

TEST_F(PageAnimationTest, AStopPageEndsThePlayExactlyOnIt) {
    a->PageTimes = {1000, -1, 1000};
    engine->PlayObj(a, 0, 0);
    Ticks(99);
    EXPECT_EQ(a->Settings.Playing, 1);
    Ticks(1);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_EQ(a->Settings.Playing, 0);
    EXPECT_FALSE(Running(a));
}

TEST_F(PageAnimationTest, ASinglePageTimeOfZeroStepsOnePagePerPlay) {
    a->PageTimes.clear();
    a->Settings.PageTime = 0;
    for (double expected : {1.0, 2.0, 0.0}) {
        engine->PlayObj(a, 0, 0);
        Ticks(1);
        EXPECT_EQ(a->PagePos, expected);
        EXPECT_EQ(a->Settings.Playing, 0);
        EXPECT_FALSE(Running(a));
    }
    // Zero times in a page list are crossed at once, a hundred at most per tick.
    SetPages(a, std::vector<int32_t>(300, 0));
    a->PageTimes[250] = 1000;
    TObj::SetPageNoFrom(a, nullptr, 0.0);
    engine->PlayObj(a, 0, 0);
    Ticks(1);
    EXPECT_EQ(a->PagePos, 100.0);
    Ticks(2);
    EXPECT_NEAR(a->PagePos, 250.0, 0.011);
}

TEST_F(PageAnimationTest, AStartDelayUsesItsLastMillisecondsOfATick) {
    engine->PlayObj(a, 1, 25);
    EXPECT_EQ(a->Settings.StartDelay, 25);
    Ticks(2);
    EXPECT_EQ(a->PagePos, 0.0);
    EXPECT_EQ(a->Settings.StartDelay, 5);
    Ticks(1);
    EXPECT_NEAR(a->PagePos, 0.005, 1e-12);
    EXPECT_EQ(a->Settings.StartDelay, 0);
    Ticks(1);
    EXPECT_NEAR(a->PagePos, 0.015, 1e-12);
}

TEST_F(PageAnimationTest, ALoopingPartWaitsItsDelayAndPlaysAgain) {
    a->Settings.LoopAnim = 1;
    a->Settings.AnimCount = 1;
    a->Settings.AnimMinWaitTime = a->Settings.AnimMaxWaitTime = 200;
    engine->PlayObj(a, -1, 0);
    Ticks(300);
    EXPECT_EQ(a->PagePos, 0.0);
    EXPECT_EQ(a->Settings.Playing, 1);
    EXPECT_EQ(a->Settings.RemainingCount, 1);
    Ticks(20);
    EXPECT_EQ(a->PagePos, 0.0) << "waiting";
    Ticks(10);
    EXPECT_NEAR(a->PagePos, 0.1, 1e-9);
}

TEST_F(PageAnimationTest, GoToArrivesAndLeavesTheListUnlessPlaying) {
    engine->GoToPage(a, 2.0);
    EXPECT_EQ(a->Settings.GoingToTarget, 1);
    EXPECT_TRUE(Running(a));
    Ticks(199);
    EXPECT_EQ(a->Settings.GoingToTarget, 1);
    EXPECT_LT(a->PagePos, 2.0);
    Ticks(1);
    EXPECT_EQ(a->PagePos, 2.0);
    EXPECT_EQ(a->Settings.GoingToTarget, 0);
    EXPECT_FALSE(Running(a));

    // Backwards, and a go-to to where the part stands ends it there.
    engine->GoToPage(a, 0.0);
    Ticks(50);
    EXPECT_NEAR(a->PagePos, 1.5, 1e-9);
    engine->GoToPage(a, a->PagePos);
    EXPECT_EQ(a->Settings.GoingToTarget, 0);
    EXPECT_EQ(a->Settings.TargetPage, -1.0);
    EXPECT_FALSE(Running(a));

    // A playing part stays on the list when its go-to arrives, and plays on from there.
    engine->PlayObj(a, 0, 0);
    engine->GoToPage(a, 2.0);
    Ticks(50);
    EXPECT_NEAR(a->PagePos, 2.0, 1e-9);
    EXPECT_EQ(a->Settings.GoingToTarget, 0);
    EXPECT_TRUE(Running(a));
    Ticks(10);
    EXPECT_NEAR(a->PagePos, 2.1, 1e-9);

    // Outside a run the page is set at once.
    engine->StopRun(true, true);
    engine->GoToPage(a, 1.0);
    EXPECT_EQ(a->PagePos, 1.0);
}

TEST_F(PageAnimationTest, StepsJumpOrPlayTheTransitionIntoTheNextPage) {
    // Stopped, with a transition of 500 ms on pages of 2000 ms: the step jumps to where the
    // transition starts and animates the rest.
    a->PageTimes = {2000, 2000, 2000};
    a->Settings.EffectWord = 2 | (4 << 16);
    engine->StepPage(a, 1);
    EXPECT_EQ(a->PagePos, 0.75);
    EXPECT_EQ(a->Settings.GoingToTarget, 1);
    Ticks(49);
    EXPECT_LT(a->PagePos, 1.0);
    Ticks(1);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_FALSE(Running(a));

    // From the last page the transition runs into page 0 (the target wraps round).
    TObj::SetPageNoFrom(a, nullptr, 2.0);
    engine->StepPage(a, 1);
    EXPECT_EQ(a->PagePos, 2.75);
    Ticks(25);
    EXPECT_NEAR(a->PagePos, 2.875, 1e-9);
    Ticks(25);
    EXPECT_EQ(a->PagePos, 0.0);
    EXPECT_EQ(a->Settings.GoingToTarget, 0);

    // Without a transition a step jumps; backwards too, wrapping round.
    a->Settings.EffectWord = 0;
    engine->StepPage(a, 1);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_FALSE(Running(a));
    engine->StepPage(a, -1);
    EXPECT_EQ(a->PagePos, 0.0);
    engine->StepPage(a, -1);
    EXPECT_EQ(a->PagePos, 2.0);

    // A playing part jumps to the next whole page and plays on from it.
    TObj::SetPageNoFrom(a, nullptr, 0.0);
    engine->PlayObj(a, 0, 0);
    Ticks(30);
    engine->StepPage(a, 1);
    EXPECT_EQ(a->PagePos, 1.0);
    Ticks(1);
    EXPECT_NEAR(a->PagePos, 1.005, 1e-9);
    engine->StepPage(a, -1); // back to the page it is on
    EXPECT_EQ(a->PagePos, 0.0) << "playing forwards between pages: the page before";
    EXPECT_TRUE(Running(a));

    // A step during a go-to ends the go-to.
    engine->StopObj(a);
    engine->GoToPage(a, 2.0);
    Ticks(10);
    engine->StepPage(a, 1);
    EXPECT_EQ(a->Settings.GoingToTarget, 0);
    EXPECT_EQ(a->PagePos, 1.0);
    EXPECT_FALSE(Running(a));
}

TEST_F(PageAnimationTest, StepAnimationShowsOnlyWholePages) {
    a->Settings.StepAnim = 1;
    engine->PlayObj(a, 0, 0);
    std::vector<double> seen;
    for (int i = 0; i < 25; ++i) {
        Ticks(10);
        seen.push_back(a->PagePos);
        EXPECT_EQ(a->PagePos, std::floor(a->PagePos));
    }
    EXPECT_NEAR(a->Settings.AnimPos, 2.5, 1e-9) << "the animation itself runs in fractions";
    EXPECT_EQ(seen[8], 0.0);
    EXPECT_EQ(seen[9], 1.0);
    EXPECT_EQ(seen[24], 2.0);
}

// ---------------------------------------------------------------------------------------------
// Views.

std::vector<std::string>& HookLog() {
    static std::vector<std::string> log;
    return log;
}
// Sound parts note their run hooks with their names.
struct NotingSound : TKindData {
    explicit NotingSound(TObj* p) : TKindData(p, p->Kind) {}
    void EnterView() override { HookLog().push_back("enter " + Owner->Name); }
    void LeaveView() override { HookLog().push_back("leave " + Owner->Name); }
    void PageChanged() override { HookLog().push_back("page " + Owner->Name); }
};

class PageViewTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        HookLog().clear();
        // Root page 0 shows A (two pages); root page 1 shows B. S1 is on A's page 0, S2 on A's
        // page 1.
        root->Pages.resize(2);
        root->PageIndex = 1;
        TObj::AddToParentPage(root, b);
        root->PageIndex = 0;
        TObj::Remove(b, 0);
        a->Pages.resize(2);
        s1 = new TObj(a, "S1", okSound);
        a->PageIndex = 1;
        s2 = new TObj(a, "S2", okSound);
        a->PageIndex = 0;
    }
    static bool InView(TObj* p) { return (p->Settings.SettingsFlags & 0x10) != 0; }
    TScopedKind sound{okSound, MakeFake<NotingSound>};
    TObj* s1 = nullptr;
    TObj* s2 = nullptr;
};

TEST_F(PageViewTest, RunStartBringsTheShownTreeIntoView) {
    engine->StartRun(root, true);
    EXPECT_TRUE(InView(root));
    EXPECT_TRUE(InView(a));
    EXPECT_TRUE(InView(s1));
    EXPECT_FALSE(InView(s2));
    EXPECT_FALSE(InView(b));
    EXPECT_EQ(HookLog(), std::vector<std::string>{"enter S1"});
}

TEST_F(PageViewTest, PageChangesMovePartsInAndOutOfViewWithTheirHooks) {
    engine->StartRun(root, true);
    HookLog().clear();
    TObj::SetPageNoFrom(a, nullptr, 1.0);
    EXPECT_FALSE(InView(s1));
    EXPECT_TRUE(InView(s2));
    EXPECT_EQ(HookLog(), (std::vector<std::string>{"leave S1", "enter S2"}));

    // The root turns its page: A leaves view with everything shown on it.
    HookLog().clear();
    TObj::SetPageNoFrom(root, nullptr, 1.0);
    EXPECT_FALSE(InView(a));
    EXPECT_FALSE(InView(s2));
    EXPECT_TRUE(InView(b));
    EXPECT_EQ(HookLog(), std::vector<std::string>{"leave S2"});

    // A page change of a part out of view brings none of its children into view.
    HookLog().clear();
    TObj::SetPageNoFrom(a, nullptr, 0.0);
    EXPECT_FALSE(InView(s1));
    EXPECT_EQ(HookLog(), std::vector<std::string>{});
}

// A focus part that leaves view, itself or with the part it is shown on, loses the focus; a part
// that stays in view keeps it.
TEST_F(PageViewTest, APartLeavingViewLosesTheFocus) {
    engine->StartRun(root, true);
    SimState().FocusObj = a;
    TObj::SetPageNoFrom(a, nullptr, 1.0);
    EXPECT_EQ(SimState().FocusObj, a) << "A stays in view";
    SimState().FocusObj = s2;
    TObj::SetPageNoFrom(a, nullptr, 0.0);
    EXPECT_EQ(SimState().FocusObj, nullptr) << "S2 left view";
    SimState().FocusObj = s1;
    TObj::SetPageNoFrom(root, nullptr, 1.0);
    EXPECT_FALSE(InView(s1));
    EXPECT_EQ(SimState().FocusObj, nullptr) << "S1 left view with A";
}

TEST_F(PageViewTest, SoundPartsHearOfTheirOwnPageChanges) {
    s1->Pages.resize(2);
    engine->StartRun(root, true);
    HookLog().clear();
    TObj::SetPageNoFrom(s1, nullptr, 1.0);
    EXPECT_EQ(HookLog(), std::vector<std::string>{"page S1"});
}

TEST_F(PageViewTest, DispAnimPlaysInViewAndAutoZeroPageStartsOver) {
    s2->Pages.resize(3);
    s2->Settings.DispAnim = 1;
    s2->Settings.AutoZeroPage = 1;
    TObj::SetPageNo(s2, 2.0);
    engine->StartRun(root, true);
    EXPECT_EQ(s2->Settings.Playing, 0) << "not in view";
    TObj::SetPageNoFrom(a, nullptr, 1.0);
    EXPECT_EQ(s2->PagePos, 0.0);
    EXPECT_EQ(s2->Settings.Playing, 1);
    EXPECT_EQ(engine->RunningObjList, std::vector<TObj*>{s2});
    TObj::SetPageNoFrom(a, nullptr, 0.0);
    EXPECT_EQ(s2->Settings.Playing, 0);
    EXPECT_TRUE(engine->RunningObjList.empty());

    // After a script changed dispanim or loopanim.
    s2->Settings.DispAnim = 0;
    s2->Settings.LoopAnim = 1;
    engine->PlayOrStopByDispAnim(s2);
    EXPECT_EQ(s2->Settings.Playing, 1);
    s2->Settings.LoopAnim = 0;
    engine->PlayOrStopByDispAnim(s2);
    EXPECT_EQ(s2->Settings.Playing, 0);
}

TEST_F(PageViewTest, RunStartPutsPlayingPartsOnTheListAndStartsLoops) {
    a->Settings.Playing = 1;
    b->Settings.LoopAnim = 1;
    b->Settings.DispAnim = 1; // plays only in view: B is not
    s1->Settings.LoopAnim = 1;
    s1->Settings.SettingsFlags = 0xFF;
    engine->StartRun(root, true);
    EXPECT_EQ(engine->RunningObjList, (std::vector<TObj*>{a, s1}));
    EXPECT_EQ(b->Settings.Playing, 0);
    EXPECT_EQ(s1->Settings.SettingsFlags, 0x43 | 0x10) << "run flags reset, then in view";
}

TEST_F(PageViewTest, TheFocusPartOrTheRootTogglesItsPlay) {
    root->PageTimes = {1000, 1000};
    engine->StartRun(root, true);
    engine->TogglePlayFocusObj();
    EXPECT_EQ(root->Settings.Playing, 1);
    SimState().FocusObj = a;
    engine->TogglePlayFocusObj();
    EXPECT_EQ(a->Settings.Playing, 1);
    TObj::SetPageNoFrom(a, nullptr, 0.5);
    engine->TogglePlayFocusObj();
    EXPECT_EQ(a->Settings.Playing, 0);
    EXPECT_EQ(a->PagePos, 0.0) << "stopping floors the page position";
    SimState().FocusObj = nullptr;
}

} // namespace
