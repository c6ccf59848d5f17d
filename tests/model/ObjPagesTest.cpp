#include <cmath>

#include "FakeKind.h"
#include "TestKinds.h"
#include "PartTestUtil.h"

namespace {

// A child with page times for the page path rule.
struct PathCase {
    std::vector<int32_t> Times;
    double A, B, F, Expect;
};

} // namespace

TEST(ObjPages, PagePathRule) {
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    SetPages(c, 4);
    const std::vector<int32_t> uneven = {100, 100, 400, 100};
    const std::vector<int32_t> stop1 = {100, -1, 400, 100};
    const std::vector<int32_t> equal = {100, 100, 100, 100};
    const PathCase cases[] = {
        // 300 of 600 ms: 100 + 100 on pages 0 and 1, then 100 of the 400 ms of page 2.
        {uneven, 0, 3, 0.5, 2.25},
        {uneven, 0, 3, 0.25, 1.5},
        {uneven, 0, 3, 0.75, 2.625},
        {uneven, 0, 3, 0.001, 0.0},      // less than 1 ms travelled
        {uneven, 0.5, 2.5, 0.5, 2.0625}, // 50 + 100 + 200 = 350, u = 175: 50 + 100, then 25 of 400
        // A stop page on the path: the child waits there once it moves at all.
        {stop1, 0, 3, 0.5, 1.0},
        {stop1, 0, 3, 0.01, 1.0},
        {stop1, 0, 3, 0.001, 0.0},
        // Equal times, no times, the same page, a one-page step: linear.
        {equal, 0, 3, 0.5, 1.5},
        {{}, 0, 3, 0.25, 0.75},
        {uneven, 2.2, 2.6, 0.5, 2.4},
        {uneven, 1, 2, 0.5, 1.5},
        // Backward paths walk the same pages in reverse and stay between the two positions.
        {uneven, 3, 0, 0.5, 2.25},
        {uneven, 3, 0, 0.25, 2.625},
        {uneven, 3, 0, 0.75, 1.5},
        {uneven, 2.5, 0.5, 0.5, 2.0625}, // 200 + 100 + 50 = 350, u = 175 on page 2's half
        {stop1, 3, 0, 0.5, 1.0},
        {equal, 3, 0, 0.5, 1.5},
        {uneven, 2, 1, 0.5, 1.5},
    };
    for (const PathCase& k : cases) {
        c->PageTimes = k.Times;
        EXPECT_NEAR(TObj::PagePathPos(c, k.A, k.B, k.F), k.Expect, 1e-12)
            << k.A << "->" << k.B << " f=" << k.F;
    }
    // A backward walk never leaves [b, a] and never moves back up.
    c->PageTimes = {300, 50, 1000, 70};
    double last = 3.5;
    for (int i = 1; i < 100; ++i) {
        double p = TObj::PagePathPos(c, 3.5, 0.25, i / 100.0);
        EXPECT_LE(p, last + 1e-12);
        EXPECT_GE(p, 0.25);
        last = p;
    }
}

TEST_F(PartTest, LayoutTweensAndFiresInOrder) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* c = new TObj(&root, "c", okExe);
    TObj* nextOnly = new TObj(&root, "n", okExe);
    TObj* hereOnly = new TObj(&root, "h", okExe);
    root.Pages[0].Entries->erase(root.Pages[0].Entries->begin() + 1);
    EntryOn(nextOnly, 1).PosX = 77;
    EntryOn(hereOnly, 0).PosX = 30;
    TPageEntry& e0 = EntryOn(c, 0);
    TPageEntry& e1 = EntryOn(c, 1);
    e0.DrawRate = 0;
    e1 = {c, 255, 100, -40, 3, 0.5, 1.0, 0};
    ListenAll(&root);
    ListenAll(c);

    TObj::SetPageNo(&root, 0.5);
    EXPECT_EQ(c->PosX, 50);
    EXPECT_EQ(c->PosY, -20);
    EXPECT_EQ(c->DrawRate, 128); // 127.5 + 0.5 truncated
    EXPECT_EQ(c->MagX, 2);
    EXPECT_EQ(c->MagY, 0.75);
    EXPECT_EQ(c->Angle, 0.5);
    EXPECT_EQ(hereOnly->PosX, 30); // no next entry: takes its entry on page 0
    EXPECT_EQ(nextOnly->PosX, 0);  // shown only on the next page: not placed
    EXPECT_EQ(Log.EventsOf("c"), (std::vector<int>{2, 3, 4, 6, 8, 5}));
    EXPECT_EQ(Log.EventsOf("r"), (std::vector<int>{1})); // same page: no @s
    EXPECT_EQ(root.PageIndex, 0);
    EXPECT_EQ(root.Settings.AnimPos, 0.5);

    Log.Lines.clear();
    TObj::SetPageNo(&root, 1);
    EXPECT_EQ(c->PosX, 100);
    EXPECT_EQ(nextOnly->PosX, 77);
    EXPECT_EQ(root.PageIndex, 1);
    EXPECT_EQ(Log.EventsOf("r"), (std::vector<int>{1, 15}));
    EXPECT_EQ(root.Settings.SettingsFlags & 0x80, 0);

    // The page count itself is stored as count - 1e-10: the tween runs towards page 0.
    Log.Lines.clear();
    TObj::SetPageNo(&root, 2);
    EXPECT_EQ(root.PagePos, 2 - 1e-10);
    EXPECT_NEAR(c->PosX, 0, 1e-6);
    TObj::SetPageNo(&root, -3);
    EXPECT_EQ(root.PagePos, 0);
    EXPECT_EQ(c->PosX, 0);
}

TEST_F(PartTest, StepAnimFloorsAndRepeatsNothing) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 4);
    root.Settings.StepAnim = 1;
    ListenAll(&root);
    TObj::SetPageNo(&root, 2.7);
    EXPECT_EQ(root.PagePos, 2);
    EXPECT_EQ(Log.EventsOf("r"), (std::vector<int>{1, 15}));
    Log.Lines.clear();
    TObj::SetPageNo(&root, 2.2);
    EXPECT_TRUE(Log.Lines.empty());
}

TEST_F(PartTest, ChildPagePositionFollowsItsPageTimes) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* c = new TObj(&root, "c", okExe);
    SetPages(c, 4);
    c->PageTimes = {100, 100, 400, 100};
    EntryOn(c, 0).ChildPagePos = 0;
    EntryOn(c, 1).ChildPagePos = 3;
    TObj* g = new TObj(c, "g", okExe);
    EntryOn(g, 2).PosX = 40;
    ListenAll(c);
    TObj::SetPageNo(&root, 0.5);
    EXPECT_EQ(c->PagePos, 2.25);
    EXPECT_EQ(c->PageIndex, 2); // laid out in turn
    EXPECT_EQ(g->PosX, 40);     // no entry on page 3: g takes its page-2 entry
}

TEST_F(PartTest, PublishAndSilentForms) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 3);
    ListenAll(&root);
    TObj* cause = new TObj(&root, "cause", okExe);
    TObj::SetPageNoFrom(&root, cause, 1.5);
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"rec r 1", "ev r 1"}));
    EXPECT_EQ(root.Settings.AnimPos, 0.0); // the engine's own position is left alone
    Log.Lines.clear();
    TObj::PublishPageName(&root, cause);
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"rec r 15", "ev r 15"}));

    // StorePageNo clamps and stores only.
    Log.Lines.clear();
    TObj::StorePageNo(&root, 9);
    EXPECT_EQ(root.PagePos, 3 - 1e-10);
    EXPECT_EQ(root.PageIndex, 1);
    EXPECT_TRUE(Log.Lines.empty());
}

TEST_F(PartTest, PagePositionIsStoredInParentEntries) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 3);
    TObj* c = new TObj(&root, "c", okExe);
    SetPages(c, 5);
    EntryOn(c, 1);
    EntryOn(c, 2);
    root.PagePos = 0.5; // between pages 0 and 1
    TObj::SetPageNo(c, 3.5);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->ChildPagePos, 3.5);
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->ChildPagePos, 3.5);
    EXPECT_EQ(TObj::FindPageEntry(c, 2)->ChildPagePos, 0);
    // Nothing is copied while the parent lays out.
    root.Settings.SettingsFlags |= 0x80;
    TObj::SetPageNo(c, 1);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->ChildPagePos, 3.5);
}

TEST(ObjPages, EffectRateAndStart) {
    TObj p(nullptr, "p", okExe);
    SetPages(&p, 2);
    p.Settings.PageTime = 1000;
    struct Case {
        int E;
        double F, Rate;
    } cases[] = {
        {4, 0.3, 0.3}, {2, 0.3, 0.0}, {2, 0.5, 0.0}, {2, 0.75, 0.5}, {16, 0.3, 0.3}, {0, 0.7, 0.0},
    };
    for (const Case& k : cases) {
        p.Settings.EffectWord = uint32_t(k.E);
        p.PagePos = k.F;
        EXPECT_NEAR(TObj::GetEffectRate(&p), k.Rate, 1e-12) << k.E << " " << k.F;
    }
    p.Settings.PageTime = 10; // effect time 16 or more follows f whatever the page time
    p.Settings.EffectWord = 20;
    p.PagePos = 1.25;
    EXPECT_NEAR(TObj::GetEffectRate(&p), 0.25, 1e-12);
    p.Settings.EffectWord = 2;
    EXPECT_NEAR(TObj::GetEffectRate(&p), 0.25, 1e-12); // longer than the page: the whole step
    p.Settings.PageTime = 0;
    EXPECT_EQ(TObj::GetEffectRate(&p), 0.0);

    p.Settings.PageTime = 1000;
    p.Settings.EffectWord = 2;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 1), 1.5);
    p.Settings.EffectWord = 0;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 1), 2.0);
    p.Settings.EffectWord = 16;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 1), 1.0);
    p.Settings.EffectWord = 5;
    p.Settings.PageTime = 1000;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 0), 0.0); // the page is shorter than the effect
    p.Settings.PageTime = 2000;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 3), 3.375);
    p.Settings.PageTime = -1;
    EXPECT_EQ(TObj::GetEffectStartPage(&p, 0), 1.0);
}

TEST(ObjPages, PageTimesAndStopPages) {
    TObj one(nullptr, "one", okExe);
    one.ChangeFlags = 0;
    TObj::SetPageTime(&one, 0, 700);
    EXPECT_EQ(one.Settings.PageTime, 700);
    EXPECT_TRUE(one.PageTimes.empty());
    EXPECT_EQ(one.ChangeFlags, kAllChanged);
    EXPECT_EQ(TObj::FindStopPage(&one), -1);
    TObj::SetPageTime(&one, 0, -1);
    EXPECT_EQ(TObj::FindStopPage(&one), 0);
    TObj::SetPageTime(&one, 1, 5); // beyond the page count: nothing
    EXPECT_EQ(one.Settings.PageTime, -1);

    TObj many(nullptr, "many", okExe);
    SetPages(&many, 3);
    many.ChangeFlags = 0;
    TObj::SetPageTime(&many, 1, 500); // equal to the shared time: list made, no change
    EXPECT_EQ(many.PageTimes, (std::vector<int32_t>{500, 500, 500}));
    EXPECT_EQ(many.ChangeFlags, 0);
    TObj::SetPageTime(&many, 2, -1);
    EXPECT_EQ(many.ChangeFlags, kAllChanged);
    EXPECT_EQ(TObj::FindStopPage(&many), 2);
    EXPECT_EQ(TObj::GetPageTime(&many, 2), -1);
    EXPECT_EQ(TObj::NextPageIndex(&many, 2), 0);

    many.Settings.AnimMinWaitTime = 30;
    many.Settings.AnimMaxWaitTime = 10;
    EXPECT_EQ(TObj::RandomWaitTime(&many), 30);
    many.Settings.AnimMaxWaitTime = 35;
    for (int i = 0; i < 50; ++i) {
        int w = TObj::RandomWaitTime(&many);
        EXPECT_GE(w, 30);
        EXPECT_LE(w, 35);
    }
    many.Settings.Playing = 1;
    TObj::SetAnimCount(&many, 4);
    EXPECT_EQ(many.Settings.AnimCount, 4);
    EXPECT_EQ(many.Settings.RemainingCount, 4);
}

TEST_F(PartTest, LayersAndShownPages) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 3);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(&root, "b", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    EXPECT_EQ(TObj::GetPosZ(c, -1), 2);
    root.ChangeFlags = c->ChangeFlags = 0;
    TObj::SetPosZ(c, -1, 0);
    EXPECT_EQ(TObj::GetPosZ(c, 0), 0);
    EXPECT_EQ(TObj::GetPosZ(a, 0), 1);
    EXPECT_EQ(c->ChangeFlags, kAllChanged);
    c->ChangeFlags = 0;
    TObj::SetPosZ(c, 0, -5); // clamped, not moved
    EXPECT_EQ(c->ChangeFlags, 0);
    EXPECT_EQ(TObj::GetPosZ(b, 2), 0); // no list

    // Add to the current page with the current values.
    root.PageIndex = 1;
    b->PosX = 12;
    EXPECT_TRUE(TObj::AddToParentPage(&root, b));
    EXPECT_FALSE(TObj::AddToParentPage(&root, b));
    EXPECT_EQ(TObj::FindPageEntry(b, 1)->PosX, 12);
    TObj other(nullptr, "o", okExe);
    EXPECT_FALSE(TObj::AddToParentPage(&other, b));

    TObj::ShowOnAllPages(a);
    EXPECT_TRUE(HasEntry(a, 0) && HasEntry(a, 1) && HasEntry(a, 2));
    EXPECT_EQ(root.ChangeFlags & kAllChanged, kAllChanged);

    // GoToPageOf searches on cyclically from the current page.
    root.PageIndex = 2;
    root.PagePos = 2;
    TObj::GoToPageOf(&root, b);
    EXPECT_EQ(root.PagePos, 0);
    TObj::GoToPageOf(&root, b);
    EXPECT_EQ(root.PagePos, 0);
}

namespace {
// A three-page part whose children mark the pages: child k stands at PosX 10 * (k + 1) on page k.
struct ThreePages {
    TObj Root{nullptr, "r", okExe};
    TObj* Part;
    TObj* Kids[3];
    TObj* Shared;
    ThreePages() {
        Part = new TObj(&Root, "p", okExe);
        SetPages(Part, 3);
        Part->PageTimes = {100, 200, 300};
        Part->EffectWords = {1, 2, 3};
        for (int k = 0; k < 3; ++k) {
            Kids[k] = new TObj(Part, "k" + std::to_string(k), okExe);
            if (k != 0) Part->Pages[0].Entries->pop_back();
            EntryOn(Kids[k], k).PosX = 10.0 * (k + 1);
        }
        Shared = new TObj(Part, "shared", okExe);
        for (int k = 0; k < 3; ++k)
            EntryOn(Shared, k).PosX = 100.0 + k;
        TObj::LayoutPage(Part, 1);
    }
};
} // namespace

TEST_F(PartTest, DeletePageCases) {
    { // The current page of three, not running: the index stays, the next page moves in.
        ThreePages t;
        TObj::SetPageNo(t.Part, 1);
        ListenAll(t.Part);
        TObjWatch gone(t.Kids[1]);
        Log.Lines.clear();
        TObj::DeletePage(t.Part, 1, true);
        EXPECT_EQ(t.Part->Pages.size(), 2u);
        EXPECT_EQ(t.Part->PageIndex, 1);
        EXPECT_EQ(t.Part->PagePos, 1);
        EXPECT_EQ(t.Part->Pages[1].Name, "2");
        EXPECT_EQ(t.Part->PageTimes, (std::vector<int32_t>{100, 300}));
        EXPECT_EQ(t.Part->EffectWords, (std::vector<uint32_t>{1, 3}));
        EXPECT_FALSE(gone.Alive()); // shown on no other page: deleted
        EXPECT_EQ(t.Shared->PosX, 102);
        EXPECT_EQ(t.Kids[2]->PosX, 30);
        EXPECT_EQ(t.Part->Children.size(), 3u);
        EXPECT_EQ(Log.EventsOf("p").back(), 11);
    }
    { // The last page while it is shown: back to the previous page.
        ThreePages t;
        TObj::SetPageNo(t.Part, 2);
        TObj::DeletePage(t.Part, 2, false);
        EXPECT_EQ(t.Part->PageIndex, 1);
        EXPECT_EQ(t.Shared->PosX, 101);
    }
    { // A page before the shown one: the same page stays shown, one index lower.
        ThreePages t;
        TObj::SetPageNo(t.Part, 2);
        TObj::DeletePage(t.Part, 0, false);
        EXPECT_EQ(t.Part->PageIndex, 1);
        EXPECT_EQ(t.Part->PagePos, 1);
        EXPECT_EQ(t.Shared->PosX, 102);
        EXPECT_EQ(t.Part->Pages[1].Name, "2");
    }
    { // While running, deleting the current page steps to the next page first.
        ThreePages t;
        App().IsRunning = 1;
        TObj::SetPageNo(t.Part, 0);
        TObj::DeletePage(t.Part, 0, false);
        EXPECT_EQ(t.Part->PageIndex, 0);
        EXPECT_EQ(t.Shared->PosX, 101);
        App().IsRunning = 0;
    }
    { // One page: nothing, no event.
        TObj one(nullptr, "one", okExe);
        ListenAll(&one);
        Log.Lines.clear();
        TObj::DeletePage(&one, 0, true);
        EXPECT_EQ(one.Pages.size(), 1u);
        EXPECT_TRUE(Log.Lines.empty());
    }
    { // The part's own page position on the parent's other pages drops with the page.
        ThreePages t;
        SetPages(&t.Root, 2);
        EntryOn(t.Part, 1).ChildPagePos = 2;
        TObj::DeletePage(t.Part, 1, false);
        EXPECT_EQ(TObj::FindPageEntry(t.Part, 1)->ChildPagePos, 1);
    }
}

TEST_F(PartTest, PageReferencesExchangeAndInsert) {
    ThreePages t;
    t.Kids[0]->Settings.MouseJumpPage = 0;
    t.Kids[1]->Settings.MouseJumpPage = 2;
    t.Kids[2]->Settings.MouseJumpPage = -2; // relative: never renumbered
    t.Shared->Settings.MouseJumpPage = 1;

    TObj::RenumberPageRefs(t.Part, 1, -1);
    EXPECT_EQ(t.Kids[0]->Settings.MouseJumpPage, 0);
    EXPECT_EQ(t.Kids[1]->Settings.MouseJumpPage, 1);
    EXPECT_EQ(t.Shared->Settings.MouseJumpPage, 1);
    TObj::RenumberPageRefs(t.Part, -1, 1);
    EXPECT_EQ(t.Kids[1]->Settings.MouseJumpPage, 2);
    EXPECT_EQ(t.Shared->Settings.MouseJumpPage, 2);
    EXPECT_EQ(t.Kids[2]->Settings.MouseJumpPage, -2);

    Log.Moves.clear();
    TObj::ExchangePages(t.Part, 0, 2);
    EXPECT_EQ(t.Part->Pages[0].Name, "2");
    EXPECT_EQ(t.Part->Pages[2].Name, "");
    EXPECT_EQ(t.Part->PageTimes, (std::vector<int32_t>{300, 200, 100}));
    EXPECT_EQ(t.Part->EffectWords, (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(t.Kids[0]->Settings.MouseJumpPage, 2);
    EXPECT_EQ(t.Kids[1]->Settings.MouseJumpPage, 0);
    EXPECT_EQ(Log.Moves, (std::vector<std::string>{"0,2"}));
    EXPECT_TRUE(HasEntry(t.Kids[2], 0));

    // Inserting before the shown page keeps that page shown.
    TObj::SetPageNo(t.Part, 1);
    TObj::InsertPage(t.Part, 0, "new", t.Part->Pages[1].Entries.get(), 999, 7, true);
    EXPECT_EQ(t.Part->Pages.size(), 4u);
    EXPECT_EQ(t.Part->Pages[0].Name, "new");
    EXPECT_EQ(t.Part->PageIndex, 2);
    EXPECT_EQ(t.Part->PagePos, 2);
    EXPECT_EQ(t.Part->PageTimes, (std::vector<int32_t>{999, 300, 200, 100}));
    EXPECT_EQ(t.Part->EffectWords, (std::vector<uint32_t>{7, 3, 2, 1}));
    EXPECT_TRUE(HasEntry(t.Kids[1], 0)); // copied entries
    EXPECT_EQ(TObj::FindPageEntry(t.Part, 0)->ChildPagePos, 2);
    EXPECT_EQ(t.Kids[1]->Settings.MouseJumpPage, 1);
    // After the shown page: nothing moves.
    TObj::InsertPage(t.Part, 4, "end", nullptr, 5, 5, false);
    EXPECT_EQ(t.Part->PageIndex, 2);
    EXPECT_EQ(t.Part->Pages[4].Entries, nullptr);
}

TEST_F(PartTest, HandlerDeletingPartsDuringLayout) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(&root, "b", okExe);
    EntryOn(a, 1).PosX = 10;
    EntryOn(b, 1).PosX = 10;
    EntryOn(a, 1).PosY = 10;
    ListenAll(a);
    ListenAll(b);
    // a's @x handler deletes a itself and its sibling b: the layout goes on without them.
    Log.OnEvent = [&](TObj* src, int id) {
        if (src == a && id == 2) {
            delete b;
            delete a;
        }
    };
    TObj::SetPageNo(&root, 1);
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"ev a 2"}));
    EXPECT_TRUE(root.Children.empty());
    EXPECT_EQ(root.PageIndex, 1);
    EXPECT_EQ(root.Settings.SettingsFlags & 0x80, 0);

    // A handler of a child deleting the part that lays out.
    auto* holder = new TObj(&root, "h", okExe);
    SetPages(holder, 2);
    TObj* c = new TObj(holder, "c", okExe);
    EntryOn(c, 1).PosX = 5;
    ListenAll(c);
    Log.Lines.clear();
    Log.OnEvent = [&](TObj* src, int id) {
        if (src == c && id == 2) delete holder;
    };
    TObj::SetPageNo(holder, 1);
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"ev c 2"}));
    EXPECT_TRUE(root.Children.empty());
}

TEST_F(PartTest, FindPageEntryCache) {
    TObj root(nullptr, "r", okExe);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(&root, "b", okExe);
    EXPECT_EQ(TObj::FindPageEntry(b, 0)->Child, b);
    EXPECT_EQ(b->EntryIndexCache, (std::vector<int32_t>{1}));
    TObj::SetPosZ(b, 0, 0);
    EXPECT_EQ(TObj::FindPageEntry(b, 0)->Child, b); // stale cache: searched again
    EXPECT_EQ(b->EntryIndexCache[0], 0);
    EXPECT_EQ(TObj::FindPageEntry(a, 5), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(&root, 0), nullptr);
}

TEST_F(PartTest, DrawingLayoutSetsNoFlagsButFiresEvents) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* c = new TObj(&root, "c", okExe);
    EntryOn(c, 1).PosX = 8;
    ListenAll(c);
    root.ChangeFlags = c->ChangeFlags = 0;
    root.PagePos = 1;
    TObj::LayoutPage(&root, 2);
    EXPECT_EQ(c->PosX, 8);
    EXPECT_EQ(c->ChangeFlags, 0);
    EXPECT_EQ(root.ChangeFlags, 0);
    EXPECT_EQ(Log.EventsOf("c"), (std::vector<int>{2}));
    EXPECT_EQ(Log.EventsOf("r"), (std::vector<int>{})); // no table on the root
}

TEST_F(PartTest, BackwardChildPathThroughLayout) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* c = new TObj(&root, "c", okExe);
    SetPages(c, 4);
    c->PageTimes = {100, 100, 400, 100};
    EntryOn(c, 0).ChildPagePos = 3;
    EntryOn(c, 1).ChildPagePos = 0;
    for (double f : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        TObj::SetPageNo(&root, f);
        EXPECT_GE(c->PagePos, 0.0) << f;
        EXPECT_LE(c->PagePos, 3.0) << f;
    }
    TObj::SetPageNo(&root, 0.5);
    EXPECT_EQ(c->PagePos, 2.25);
}

TEST_F(PartTest, LockedChildAddedWithStoredMagnification) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    root.MagX = 2;
    TObj* c = new TObj(&root, "c", okExe);
    TObj::SetLock(c, true);
    EXPECT_EQ(c->MagX, 2);
    TObj::SetPageNo(&root, 1);
    EXPECT_TRUE(TObj::AddToParentPage(&root, c));
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->MagX, 2);
    TObj::SetPageNo(&root, 0);
    TObj::SetPageNo(&root, 1);
    EXPECT_EQ(TObj::GetMagX(c), 1); // the apparent size survives the page change
}

TEST_F(PartTest, DamagedPositionsStayInRange) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    TObj* c = new TObj(&root, "c", okExe);
    SetPages(c, 2);
    c->PageTimes = {100, 300};
    EntryOn(c, 0).ChildPagePos = 1e300; // outside the child's pages
    EntryOn(c, 1).ChildPagePos = std::nan("");
    EntryOn(c, 1).DrawRate = INT32_MAX;
    TObj::SetPageNo(&root, 0.5);
    EXPECT_EQ(c->PagePos, 0); // not stored
    TObj::SetPageNo(&root, 1);
    EXPECT_EQ(c->PagePos, 0);
    root.PagePos = std::nan("");
    TObj::LayoutPage(&root, 1);
    EXPECT_EQ(root.PageIndex, 0);
    TObj::SetPageNo(&root, std::nan(""));
    EXPECT_EQ(root.PagePos, 0);
    TObj none(nullptr, "none", okExe);
    none.Pages.clear(); // a part without pages: every page call is a no-op
    TObj::SetPageNo(&none, 1);
    TObj::LayoutPage(&none, 1);
    TObj::DeletePage(&none, 0, true);
    EXPECT_EQ(TObj::NextPageIndex(&none, 3), 0);
}

TEST_F(PartTest, NestedLayoutKeepsTheLayoutBit) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 3);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(&root, "b", okExe);
    EntryOn(a, 1).PosX = 5;
    EntryOn(b, 1).PosX = 6;
    EntryOn(b, 2).PosX = 9;
    ListenAll(a);
    ListenAll(b);
    // a's handler moves the parent on to page 2 (a nested layout); b's handler then moves b,
    // which must not reach the parent's entries while the outer layout still runs.
    bool once = false;
    Log.OnEvent = [&](TObj* src, int id) {
        if (src == a && id == 2 && !once) {
            once = true;
            TObj::SetPageNo(&root, 2);
        }
        if (src == b && id == 2) TObj::SetPosX(b, 100);
    };
    TObj::SetPageNo(&root, 1);
    EXPECT_EQ(TObj::FindPageEntry(b, 1)->PosX, 6);
    EXPECT_EQ(TObj::FindPageEntry(b, 2)->PosX, 9);
    EXPECT_EQ(root.Settings.SettingsFlags & 0x80, 0);
    EXPECT_EQ(root.LayoutNesting, 0);
}

namespace {
// Image pages that repeat the page before them when Same is set.
struct SamePages : TKindData, TKindImagePages {
    static inline bool Same = false;
    explicit SamePages(TObj* p) : TKindData(p, p->Kind) {}
    TKindImagePages* AsImagePages() override { return this; }
    bool IsSameAsPrevPage(int) override { return Same; }
};
} // namespace

TEST_F(PartTest, LayoutRepaintsPartsWhosePictureFollowsThePage) {
    TModelShapes shapes; // which kinds repaint is what their descriptors say
    TScopedKind image(okImage, MakeFake<SamePages>, ModelShapeOf(okImage));
    struct Case {
        const char* What;
        uint8_t Kind;
        int Pages;
        uint32_t Effect;
        double From, To;
        int Mode;
        bool Same, Flagged;
    } cases[] = {
        {"metafile showing a transition", okWMF, 3, 0x00020004, 0, 0.5, 1, false, true},
        {"transition without a kind", okWMF, 3, 0x00000004, 0, 0.5, 1, false, false},
        {"group with a transition", okExe, 3, 0x00020004, 0, 0.5, 1, false, false},
        {"image stepping on", okImage, 3, 0, 0, 1, 1, false, true},
        {"image stepping onto a repeat (still a page change)", okImage, 3, 0, 0, 1, 1, true, true},
        {"one-page image: every layout is a step on", okImage, 1, 0, 0, 0.5, 1, false, true},
        {"one-page image repeating itself", okImage, 1, 0, 0, 0.5, 1, true, false},
        {"sound changing page", okSound, 3, 0, 0, 1, 1, false, true},
        {"group changing page", okExe, 3, 0, 0, 1, 1, false, false},
        {"sound, drawing layout", okSound, 3, 0, 0, 1, 2, false, false},
    };
    for (const Case& k : cases) {
        TObj p(nullptr, "p", k.Kind);
        SetPages(&p, k.Pages);
        p.Settings.EffectWord = k.Effect;
        p.PagePos = k.From;
        TObj::LayoutPage(&p, 1);
        SamePages::Same = k.Same;
        p.ChangeFlags = 0;
        p.PagePos = k.To;
        TObj::LayoutPage(&p, k.Mode);
        EXPECT_EQ(p.ChangeFlags == kAllChanged, k.Flagged) << k.What;
    }
    SamePages::Same = false;
}
