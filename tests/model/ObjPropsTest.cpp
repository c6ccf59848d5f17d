/*
 * Checks how a part's properties change: setters compare, clamp, store, copy the value to page
 * entries, raise change flags and fire numbered events, while the publish calls announce a field
 * already written. The tests build small trees on the stack, act through TObj's static methods and
 * read the outcome from the fields, the page entries and the fixture's Log. Later tests put fake
 * kinds or a counting script engine behind the same calls. Both are shared state, so a fake must
 * be installed before the parts that use it and must outlive them.
 */
#include <cmath>
#include <limits>
#include <numbers>

#include "FakeKind.h"
#include "TestKinds.h"
#include "PartTestUtil.h"

TEST_F(PartTest, SetWithSameValueDoesNothing) {
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    ListenAll(c);
    // Written straight into the field, so the setter below finds 5 already stored. The other three
    // calls pass what a new part holds: angle 0, scale 1 and an empty text.
    c->PosX = 5;
    c->ChangeFlags = root.ChangeFlags = 0;
    TObj::SetPosX(c, 5);
    TObj::SetAngle(c, 0);
    TObj::SetMagY(c, 1);
    TObj::SetText(c, "");
    EXPECT_EQ(c->ChangeFlags, 0);
    EXPECT_EQ(root.ChangeFlags, 0);
    EXPECT_TRUE(Log.Lines.empty());
    EXPECT_EQ(App().UpdatePending, 0);
}

TEST_F(PartTest, SetterClampsAndEvents) {
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    ListenAll(c);
    // The sign is kept while the size is held between 1e-10 and 10000, so a scale can never be
    // zero: -1e-12 becomes -1e-10 and -20000 becomes -10000. Zero, negative zero and NaN have no
    // usable sign and become +1e-10.
    struct Mag {
        double In, Stored;
    } mags[] = {
        {0, 1e-10},     {-20000, -10000}, {1e-12, 1e-10}, {-1e-12, -1e-10},
        {20000, 10000}, {2.5, 2.5},       {-0.0, 1e-10},  {std::numeric_limits<double>::quiet_NaN(), 1e-10},
    };
    for (const Mag& m : mags) {
        // None of the stored results is 7, so the setters cannot take the early exit for an
        // unchanged value.
        c->MagX = c->MagY = 7;
        TObj::SetMagX(c, m.In);
        TObj::SetMagY(c, m.In);
        EXPECT_EQ(c->MagX, m.Stored) << m.In;
        EXPECT_EQ(c->MagY, m.Stored) << m.In;
        EXPECT_EQ(TObj::FindPageEntry(c, 0)->MagX, m.Stored);
    }
    Log.Lines.clear();
    // Draw rates are held to 0..255, and the page entry receives the clamped value, not the
    // argument.
    TObj::SetDrawRate(c, 300);
    EXPECT_EQ(c->DrawRate, 255);
    EXPECT_EQ(Log.EventsOf("c"), (std::vector<int>{4}));
    TObj::SetDrawRate(c, -5);
    EXPECT_EQ(c->DrawRate, 0);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->DrawRate, 0);

    Log.Lines.clear();
    TObj::SetPosX(c, 1);
    TObj::SetPosY(c, 2);
    TObj::SetAngle(c, 0.5);
    TObj::SetMagX(c, 3);
    TObj::SetMagY(c, 4);
    TObj::SetText(c, "t");
    // One event per setter, in call order: 2 for PosX, 3 for PosY, 5 for Angle, 6 for MagX, 8 for
    // MagY and 10 for Text. DrawRate, set above, is 4.
    EXPECT_EQ(Log.EventsOf("c"), (std::vector<int>{2, 3, 5, 6, 8, 10}));
    const TPageEntry& e = *TObj::FindPageEntry(c, 0);
    EXPECT_EQ(e.PosX, 1);
    EXPECT_EQ(e.PosY, 2);
    EXPECT_EQ(e.Angle, 0.5);
    EXPECT_EQ(e.MagY, 4);
    EXPECT_EQ(c->ChangeFlags, kAllChanged);
    // A flag rather than a count: it stays 1 however many setters have run.
    EXPECT_EQ(App().UpdatePending, 1);
}

TEST_F(PartTest, PublishTellsRelayBeforeEvent) {
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    TObj* cause = new TObj(&root, "cause", okExe);
    ListenAll(c);
    // Publishing does not compare with an old value. It takes what the field holds now, copies it
    // to the page entry and sends the relay record before the event.
    c->PosX = 9;
    TObj::PublishPosX(c, cause);
    TObj::PublishText(c, cause);
    // Out of range on purpose: the publish call clamps the field itself, so 999 ends as 255 in the
    // part.
    c->DrawRate = 999;
    TObj::PublishDrawRate(c, cause);
    TObj::PublishMagX(c, cause);
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"rec c 2", "ev c 2", "rec c 10", "ev c 10", "rec c 4",
                                                   "ev c 4", "rec c 6", "ev c 6"}));
    EXPECT_EQ(c->DrawRate, 255);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->PosX, 9);
}

TEST_F(PartTest, EntriesOnCurrentAndNextPage) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 3);
    TObj* c = new TObj(&root, "c", okExe);
    for (int pg = 0; pg < 3; ++pg)
        EntryOn(c, pg);
    root.PagePos = 1.5; // floor 1, next 2
    // PageIndex (0) and the floor of PagePos (1) are made to disagree, so the checks can tell
    // which page each setter writes. PosX reaches pages 0 and 2, PosY pages 1 and 2.
    root.PageIndex = 0; // the page laid out last
    TObj::SetPosX(c, 10);
    TObj::SetPosY(c, 20);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->PosX, 10); // PageIndex
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->PosX, 0);
    EXPECT_EQ(TObj::FindPageEntry(c, 2)->PosX, 10); // next page
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->PosY, 0);  // PosY: the floored page position
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->PosY, 20);
    EXPECT_EQ(TObj::FindPageEntry(c, 2)->PosY, 20);
    // While the parent lays out, entries stay.
    root.Settings.SettingsFlags |= 0x80;
    TObj::SetPosX(c, 11);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->PosX, 10);
    root.Settings.SettingsFlags &= 0x7F;
}

namespace {
// The counters and texts are static because the kind data objects are made by a factory and the
// tests hold no pointer to them. The constructor zeroes only the counters, so a test must set
// TableImage or TextValue itself before relying on it.
struct FakeKinds {
    static inline int TableStale = 0, ControlStale = 0, TextSet = 0, TextRunning = 0;
    static inline std::string TableImage;
    static inline std::string TextValue;
    struct Table : TKindData, TKindTable {
        explicit Table(TObj* p) : TKindData(p, p->Kind) {}
        // A part's role is found by asking its kind data for an interface, so a fake takes a role
        // by returning itself here.
        TKindTable* AsTable() override { return this; }
        bool UsesImageObj(const std::string& n) override { return n == TableImage; }
        void SetImageStale() override { ++TableStale; }
    };
    struct Control : TKindData, TKindControl {
        explicit Control(TObj* p) : TKindData(p, p->Kind) {}
        TKindControl* AsControl() override { return this; }
        void SetImageStale() override { ++ControlStale; }
        void TextChangedWhileRunning() override { ++TextRunning; }
    };
    struct Text : TKindData, TKindText {
        explicit Text(TObj* p) : TKindData(p, p->Kind) {}
        TKindText* AsText() override { return this; }
        std::string GetText() override { return TextValue; }
        void SetText(const std::string& t) override {
            TextValue = t;
            ++TextSet;
        }
    };
    // The built kinds' descriptors on every byte (figures hold pens, text and control parts play
    // their roles), the three fakes over them.
    TModelShapes Shapes;
    // Members are built in the order declared and destroyed in reverse, so these three are laid
    // over Shapes and come off before it.
    TScopedKind TableKind{okTable, MakeFake<Table>, ModelShapeOf(okTable)};
    TScopedKind ControlKind{okControl, MakeFake<Control>, ModelShapeOf(okControl)};
    TScopedKind TextKind{okText, MakeFake<Text>, ModelShapeOf(okText)};
    FakeKinds() { TableStale = ControlStale = TextSet = TextRunning = 0; }
};
} // namespace

TEST_F(PartTest, ChangeFlagsCarriedUp) {
    // Declared before root so that it is destroyed after it: the parts hold kind data made by
    // these fakes.
    FakeKinds kinds;
    TObj root(nullptr, "r", okExe);
    TObj* fig = new TObj(&root, "fig", okDraw);
    TObj* pen = new TObj(fig, "pen", okPen);
    root.ChangeFlags = fig->ChangeFlags = 0;
    // The high nibble 0x20 travels to every ancestor. The figure adds 0x03 of its own because a
    // pen below it changed, giving 0x23, and root, an ordinary parent, gets just 0x20.
    TObj::SetModified(pen, 0x21);
    EXPECT_EQ(pen->ChangeFlags, 0x21);
    EXPECT_EQ(fig->ChangeFlags, 0x23); // figure with a pen: redraw and re-render
    EXPECT_EQ(root.ChangeFlags, 0x20);
    EXPECT_EQ(App().UpdatePending, 1);

    // Without 0x01 only the high nibble goes up.
    root.ChangeFlags = fig->ChangeFlags = 0;
    App().UpdatePending = 0;
    // 0x42 lacks bit 0x01, so the figure adds nothing and receives 0x40, the 2 stays on the pen,
    // and no update is requested.
    TObj::SetModified(pen, 0x42);
    EXPECT_EQ(fig->ChangeFlags, 0x40);
    EXPECT_EQ(App().UpdatePending, 0);

    // A table graph that shows a part of that name as a picture.
    FakeKinds::TableImage = "pic";
    TObj* table = new TObj(&root, "tab", okTable);
    TObj* pic = new TObj(table, "pic", okExe);
    TObj* other = new TObj(table, "other", okExe);
    table->ChangeFlags = 0;
    // The table is asked by name whether it shows the changed part. It does not show "other", so
    // nothing goes up; for "pic" it takes 0x03 and its image is marked stale once.
    TObj::SetModified(other, 0x01);
    EXPECT_EQ(table->ChangeFlags, 0);
    TObj::SetModified(pic, 0x01);
    EXPECT_EQ(table->ChangeFlags, 0x03);
    EXPECT_EQ(FakeKinds::TableStale, 1);

    // A control ancestor always re-renders.
    TObj* ctl = new TObj(&root, "ctl", okControl);
    TObj* inner = new TObj(ctl, "inner", okExe);
    ctl->ChangeFlags = 0;
    // 0x10 is carried up and the control adds 0x03, which makes 0x13.
    TObj::SetModified(inner, 0x11);
    EXPECT_EQ(ctl->ChangeFlags, 0x13);
    EXPECT_EQ(FakeKinds::ControlStale, 1);
}

TEST_F(PartTest, TextByKind) {
    FakeKinds kinds;
    TObj root(nullptr, "r", okExe);
    TObj* snd = new TObj(&root, "snd", okSound);
    TObj* txt = new TObj(&root, "txt", okText);
    TObj* ctl = new TObj(&root, "ctl", okControl);
    snd->ChangeFlags = 0;
    TObj::SetText(snd, "a");
    EXPECT_EQ(snd->ChangeFlags, 0x10); // no repaint flag
    EXPECT_EQ(TObj::FindPageEntry(snd, 0)->PosX, 0);

    FakeKinds::TextValue = "old";
    TObj::SetText(txt, "new");
    EXPECT_EQ(FakeKinds::TextValue, "new");
    EXPECT_EQ(FakeKinds::TextSet, 1);
    FakeKinds::TextValue = "same";
    // The field is written directly to match what the kind data reports. ApplyText compares the
    // two and skips the kind's SetText, so the count stays at 1.
    txt->Text = "same";
    TObj::ApplyText(txt, false);
    EXPECT_EQ(FakeKinds::TextSet, 1);

    TObj::SetText(ctl, "x");
    EXPECT_EQ(FakeKinds::ControlStale, 1);
    // While running, a new text goes to TextChangedWhileRunning instead of marking the picture
    // stale, so ControlStale keeps its 1.
    App().IsRunning = 1;
    TObj::SetText(ctl, "y");
    EXPECT_EQ(FakeKinds::TextRunning, 1);
    // DrawRate of a control not running marks its picture stale; while running it does not.
    TObj::SetDrawRate(ctl, 3);
    EXPECT_EQ(FakeKinds::ControlStale, 1);
    App().IsRunning = 0;
    TObj::SetDrawRate(ctl, 4);
    EXPECT_EQ(FakeKinds::ControlStale, 2);
}

TEST_F(PartTest, LockKeepsApparentSize) {
    TObj root(nullptr, "r", okExe);
    SetPages(&root, 2);
    root.MagX = 2;
    root.MagY = 3;
    TObj* c = new TObj(&root, "c", okExe);
    // Page 1 gets a scale of its own, so the test sees that locking converts each page entry from
    // its own value and not from the part's.
    EntryOn(c, 1).MagX = 0.5;
    c->MagX = 1.5;
    TObj::FindPageEntry(c, 0)->MagX = 1.5;
    ListenAll(c);
    // Locking multiplies the stored scales by the parent's: 1.5 * 2 = 3 and 1 * 3 = 3 on the part,
    // 0.5 * 2 = 1 on page 1. GetMagX and GetMagY divide the parent's scale out again, and
    // unlocking restores the old numbers.
    TObj::SetLock(c, true);
    EXPECT_EQ(c->MagX, 3);
    EXPECT_EQ(c->MagY, 3);
    EXPECT_EQ(TObj::FindPageEntry(c, 0)->MagX, 3);
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->MagX, 1);
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->MagY, 3);
    EXPECT_EQ(Log.EventsOf("c"), (std::vector<int>{6, 8}));
    EXPECT_EQ(TObj::GetMagX(c), 1.5);
    EXPECT_EQ(TObj::GetMagY(c), 1);
    TObj::SetLock(c, true); // no change
    EXPECT_EQ(Log.EventsOf("c").size(), 2u);
    TObj::SetLock(c, false);
    EXPECT_EQ(c->MagX, 1.5);
    EXPECT_EQ(c->MagY, 1);
    EXPECT_EQ(TObj::FindPageEntry(c, 1)->MagX, 0.5);

    // Rotated a quarter turn, the part's x axis lies along the parent's y axis.
    c->Angle = std::numbers::pi / 2;
    c->MagX = c->MagY = 1;
    TObj::SetLock(c, true);
    // x now takes the parent's y scale 3 and y takes 2. The tolerance is needed because the cosine
    // of a rounded pi/2 is not exactly zero.
    EXPECT_NEAR(c->MagX, 3, 1e-12);
    EXPECT_NEAR(c->MagY, 2, 1e-12);
    EXPECT_NEAR(TObj::GetMagX(c), 1, 1e-12);
    EXPECT_NEAR(TObj::GetMagY(c), 1, 1e-12);
    // A parent scale below 1e-10 gives the bound.
    root.MagX = root.MagY = 0;
    EXPECT_EQ(TObj::GetMagX(c), 1e-10);
}

TEST_F(PartTest, FireEventSurvivesTableChangesAndDeletion) {
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    for (int k = 0; k < 4; ++k)
        c->EventTable.push_back({2, c, k});
    c->EventTable.push_back({3, c, 0});
    c->EventTable.push_back({2, c, -1}); // no code: skipped
    // The first handler removes every triple after it.
    Log.OnEvent = [&](TObj* src, int) { src->EventTable.resize(1); };
    TObj::FireEvent(c, 2);
    EXPECT_EQ(Log.Lines.size(), 1u);

    // A handler that deletes the part whose event fires ends the walk.
    for (int k = 0; k < 4; ++k)
        c->EventTable.push_back({2, c, k});
    Log.Lines.clear();
    // Once a handler has deleted the part, neither FireEvent nor the setter or publish call around
    // it may touch that part again.
    Log.OnEvent = [&](TObj* src, int) { delete src; };
    TObj::FireEvent(c, 2);
    EXPECT_EQ(Log.Lines.size(), 1u);
    EXPECT_TRUE(root.Children.empty());

    // The same through a setter and through a publish.
    TObj* d = new TObj(&root, "d", okExe);
    ListenAll(d);
    Log.Lines.clear();
    TObj::SetPosX(d, 3);
    EXPECT_TRUE(root.Children.empty());
    TObj* e = new TObj(&root, "e", okExe);
    ListenAll(e);
    TObj::PublishAngle(e, nullptr);
    EXPECT_TRUE(root.Children.empty());

    TObj::FirePageCountChanged(&root); // no table: nothing
}

namespace {
struct CountingNets : TScriptEngine {
    int Pull = 0, Owners = 0, Auto = 0, Unlink = 0, Solved = 0;
    std::vector<std::pair<double, double>> Drags;
    TEquationData* Eq = nullptr;
    void PullLinked(TConnector*) override { ++Pull; }
    void UpdateLinkedOwners(TConnector*) override { ++Owners; }
    void AutoLink(TConnector*, std::vector<TEquationData*>* pending) override {
        ++Auto;
        if (Eq) pending->push_back(Eq);
    }
    void UnlinkAll(TConnector*) override { ++Unlink; }
    void DragTo(TConnector*, double x, double y) override { Drags.push_back({x, y}); }
    void SolveEquation(TEquationData*, std::vector<TEquationData*>* pending) override {
        ++Solved;
        // Both connectors add the same equation to one shared pending list. Emptying the list here
        // ends the solving loop, so one move counts one solve.
        pending->clear();
    }
};
} // namespace

TEST_F(PartTest, LinksOfMovedParts) {
    CountingNets nets;
    InstallScriptEngine(&nets);
    TObj root(nullptr, "r", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    for (int k = 0; k < 2; ++k) {
        auto* cn = new TConnector();
        cn->Owner = c;
        // With no rotation and scale 1, the board position is PosX plus this offset: 6 + 10 = 16
        // after the second move.
        cn->LocalX = 10;
        c->Connectors.push_back(cn);
    }
    TEquationData eq(c);
    nets.Eq = &eq;

    // Not in view: a move does not touch the links.
    TObj::SetPosX(c, 5);
    EXPECT_EQ(nets.Pull, 0);
    // Bit 0x10 marks the part as in view, which a move requires before it pulls its links.
    c->Settings.SettingsFlags |= 0x10;
    TObj::SetPosX(c, 6);
    EXPECT_EQ(c->Connectors[0]->BoardX, 16);
    EXPECT_EQ(nets.Pull, 2);
    EXPECT_EQ(nets.Owners, 2);
    EXPECT_EQ(nets.Auto, 2);
    EXPECT_EQ(nets.Solved, 1);
    // DrawRate moves nothing.
    TObj::SetDrawRate(c, 9);
    EXPECT_EQ(nets.Pull, 2);

    // Guarded (pulled by a partner): no pulling; low nibble set: no automatic linking.
    c->LinkFlags = 0x21;
    TObj::SetPosX(c, 7);
    EXPECT_EQ(nets.Pull, 2);
    EXPECT_EQ(nets.Auto, 2);
    EXPECT_EQ(c->Connectors[0]->BoardX, 17);
    c->LinkFlags = 0;

    // Suspended: positions only.
    LinksSuspended = true;
    TObj::SetPosX(c, 8);
    TObj::UnlinkConnectors(c);
    EXPECT_EQ(nets.Pull, 2);
    EXPECT_EQ(nets.Unlink, 0);
    EXPECT_EQ(c->Connectors[1]->BoardX, 18);
    LinksSuspended = false;
    TObj::UnlinkConnectors(c);
    EXPECT_EQ(nets.Unlink, 2);

    // Following connectors are dragged onto following partners first, fixed ones second.
    TObj* o = new TObj(&root, "o", okExe);
    auto* fixed = new TConnector();
    fixed->Owner = o;
    fixed->BoardX = 1;
    auto* follow = new TConnector();
    follow->Owner = o;
    follow->Mode = 1;
    follow->BoardX = 2;
    // The fixed connector comes first here and is linked from c's first connector, yet the drag to
    // x = 2 must come before the one to x = 1, so the order comes from Mode.
    o->Connectors = {fixed, follow};
    c->Connectors[0]->Mode = 1;
    c->Connectors[0]->Links = new std::vector<TConnector*>{fixed};
    c->Connectors[1]->Mode = 1;
    c->Connectors[1]->Links = new std::vector<TConnector*>{follow};
    TObj::ReapplyConnectorLinks(c);
    ASSERT_EQ(nets.Drags.size(), 2u);
    EXPECT_EQ(nets.Drags[0].first, 2);
    EXPECT_EQ(nets.Drags[1].first, 1);

    // The tree form updates every child below the part, whether in view or not.
    nets.Pull = 0;
    TObj::UpdateTreeLinks(&root);
    // Two connectors on c and two on o, although o never had its in-view bit set.
    EXPECT_EQ(nets.Pull, 4);
    // nets is a local, so the engine pointer has to leave it before the test returns.
    InstallScriptEngine(&Log);
}
