// Copying, replacing, removing and renaming parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "EditTestUtil.h"
#include "model/ObjEdit.h"
#include "model/ObjStream.h"
#include "tests/model/ChangeLog.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/TestKinds.h"

using namespace edittest;

namespace {

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Doc (root) with Panel (on page 0 of Doc) holding Ball and Label; every part has streams.
struct Doc {
    TObj Root{nullptr, "Doc", okDraw};
    TObj* Panel;
    TObj* Ball;
    TObj* Label;
    TPFile* F;
    Doc() {
        Panel = new TObj(&Root, "Panel", okTable);
        Ball = new TObj(Panel, "Ball", okTable);
        Label = new TObj(Panel, "Label", okTable);
        F = Root.Container;
        PutStream(F, "Doc!0", TextBytes("root"));
        PutStream(F, "Doc/Panel!0", TextBytes("panel-0"));
        PutStream(F, "Doc/Panel!1", TextBytes("panel-1"));
        PutStream(F, "Doc/Panel!Effect", TextBytes("effect"));
        PutStream(F, "Doc/Panel!*scratch", TextBytes("scratch"));
        PutStream(F, "Doc/Panel/Ball!0", TextBytes("ball-0"));
        PutStream(F, "Doc/Panel/Ball!Icon", TextBytes("ball-icon"));
        PutStream(F, "Doc/Panel/Label!0", TextBytes("label-0"));
        PutStream(F, "Doc/Panelist!0", TextBytes("not-panel"));
    }
};

} // namespace

TEST_F(EditTest, CopiedSubtreeHasItsOwnStreamsWithEqualBytes) {
    Doc d;
    d.Panel->PosX = 12;
    d.Panel->MagY = 2;
    d.Panel->DrawRate = 200;
    Entry(d.Panel, 0) = TPageEntry{d.Panel, 200, 12, 0, 1, 2, 0, 0};
    GivePages(d.Panel, 2);
    Entry(d.Ball, 1).PosX = 33;
    TValData* v = AddVar(d.Panel, "v", 7.5);
    auto* conn = new TConnector();
    conn->Owner = d.Panel;
    conn->LocalX = 4;
    conn->ValueIndex = 0;
    d.Panel->Connectors.push_back(conn);
    v->ConnectorIndex = 0;

    // The build registers an @r handler on the copy: the opacity is applied after the build.
    Scripts.OnBuild = [](TObj* p) { p->EventTable.push_back({4, p, 0}); };
    TObj* copy = TObj::AddChildOrCopy(&d.Root, d.Panel, false, 1);
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Panel_1 4 -"});
    ASSERT_NE(copy, d.Panel);
    EXPECT_EQ(copy->Name, "Panel_1");
    EXPECT_EQ(copy->Parent, &d.Root);
    EXPECT_EQ(d.Root.Children.size(), 2u);
    // Streams: every "!" stream of each part from "!0" on, under the copy's paths.
    for (const char* s : {"!0", "!1", "!Effect", "/Ball!0", "/Ball!Icon", "/Label!0"})
        EXPECT_EQ(StreamBytes(d.F, std::string("Doc/Panel_1") + s),
                  StreamBytes(d.F, std::string("Doc/Panel") + s))
            << s;
    EXPECT_FALSE(d.F->HasStream("Doc/Panel_1!*scratch")); // sorts before "!0": not visited
    EXPECT_FALSE(d.F->HasStream("Doc/Panel_1ist!0"));
    // Own streams: writing the copy leaves the source alone.
    PutStream(d.F, "Doc/Panel_1/Ball!0", TextBytes("changed"));
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/Ball!0"), TextBytes("ball-0"));

    // Subtree, pages and entries point at the copies.
    ASSERT_EQ(copy->Children.size(), 2u);
    TObj* ball = TObj::FindChild(copy, "Ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_NE(ball, d.Ball);
    EXPECT_EQ(ball->Parent, copy);
    ASSERT_EQ(copy->Pages.size(), 2u);
    ASSERT_NE(TObj::FindPageEntry(ball, 1), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(ball, 1)->PosX, 33);
    EXPECT_EQ(TObj::FindPageEntry(d.Ball, 1)->Child, d.Ball);
    // Placed on the parent's current page on top, with the same look.
    auto* list = TObj::PageList(&d.Root, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->back()->Child, copy);
    EXPECT_EQ(list->back()->PosX, 12);
    EXPECT_EQ(list->back()->MagY, 2);
    EXPECT_EQ(copy->DrawRate, 200);
    EXPECT_EQ(list->back()->DrawRate, 200);
    EXPECT_EQ(copy->ChangeFlags & kAllChanged, kAllChanged);
    // Own cell copied, connector bound to the copy's own cell, no links.
    ASSERT_EQ(copy->ValTable.size(), 2u);
    auto* cv = static_cast<TValData*>(copy->ValTable[1].Holder);
    ASSERT_NE(cv, nullptr);
    EXPECT_NE(cv, v);
    EXPECT_EQ(cv->Owner, copy);
    EXPECT_EQ(cv->GetDouble(0), 7.5);
    ASSERT_EQ(copy->Connectors.size(), 1u);
    EXPECT_EQ(copy->Connectors[0]->Owner, copy);
    EXPECT_EQ(copy->Connectors[0]->ValueIndex, 0);
    EXPECT_EQ(copy->Connectors[0]->LocalX, 4);
    EXPECT_EQ(cv->ConnectorIndex, 0);
    EXPECT_EQ(copy->Connectors[0]->Links, nullptr);
    // The copy's scripts were built with the run mode, then its dependents.
    EXPECT_TRUE(Has(Scripts.Calls, "build+run Panel_1"));
    EXPECT_TRUE(Has(Scripts.Calls, "dependents Panel_1"));
}

TEST_F(EditTest, CopyAsNewRootGetsItsOwnContainerAndHeader) {
    Doc d;
    d.F->SetBackColor(0x123456);
    {
        TObj copy(nullptr, &d.Root, true, 0);
        ASSERT_NE(copy.Container, nullptr);
        EXPECT_NE(copy.Container, d.F);
        EXPECT_EQ(copy.Root, &copy);
        EXPECT_EQ(copy.Name, "Doc");
        EXPECT_EQ(copy.Container->BackColor(), 0x123456u);
        EXPECT_EQ(StreamBytes(copy.Container, "Doc/Panel/Ball!Icon"), TextBytes("ball-icon"));
        EXPECT_EQ(StreamBytes(copy.Container, "Doc!0"), TextBytes("root"));
        EXPECT_EQ(TObj::CountTree(&copy), 4);
    }
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/Ball!0"), TextBytes("ball-0"));
}

TEST_F(EditTest, PlacingAChildOffTheCurrentPageGivesItAnEntry) {
    Doc d;
    GivePages(&d.Root, 2);
    TObj* other = new TObj(&d.Root, "Other", okTable);
    TObj::Remove(other, 0); // now on no page, so deleted
    EXPECT_EQ(TObj::FindChild(&d.Root, "Other"), nullptr);

    other = new TObj(&d.Root, "Other", okTable);
    Entry(other, 1);
    TObj::Remove(other, 0); // still on page 1: stays
    ASSERT_EQ(TObj::FindChild(&d.Root, "Other"), other);
    other->PosX = 5;
    TObj* placed = TObj::AddChildOrCopy(&d.Root, other, true, 0);
    EXPECT_EQ(placed, other);
    ASSERT_NE(TObj::FindPageEntry(other, 0), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(other, 0)->PosX, 5);
    EXPECT_EQ(d.Root.Children.size(), 2u);
}

// A locked child keeps its shown size when it is placed again under a magnified parent: the
// entry and the part keep the stored magnifications, which include the parent's scale.
TEST_F(EditTest, PlacingALockedChildKeepsItsStoredMagnifications) {
    Doc d;
    GivePages(&d.Root, 2);
    d.Root.MagX = 2;
    d.Root.MagY = 4;
    TObj* other = new TObj(&d.Root, "Other", okTable);
    TObj::SetLock(other, true);
    ASSERT_EQ(other->MagX, 2);
    ASSERT_EQ(other->MagY, 4);
    Entry(other, 1);
    TObj::Remove(other, 0);
    ASSERT_EQ(TObj::FindPageEntry(other, 0), nullptr);
    EXPECT_EQ(TObj::AddChildOrCopy(&d.Root, other, true, 0), other);
    EXPECT_EQ(other->MagX, 2);
    EXPECT_EQ(other->MagY, 4);
    EXPECT_EQ(TObj::GetMagX(other), 1);
    ASSERT_NE(TObj::FindPageEntry(other, 0), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(other, 0)->MagX, 2);
    EXPECT_EQ(TObj::FindPageEntry(other, 0)->MagY, 4);

    // Replacing a locked part of the same size by that placed sibling keeps the shown size too.
    TObj::Remove(other, 0);
    TObj* old = d.Panel;
    TObj::SetLock(old, true);
    old->Width = other->Width;
    old->Height = other->Height;
    TObj* made = TObj::ReplaceWithCopy(old, other, false);
    ASSERT_EQ(made, other);
    EXPECT_EQ(made->MagX, 2);
    EXPECT_EQ(made->MagY, 4);
    ASSERT_NE(TObj::FindPageEntry(made, 0), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(made, 0)->MagX, 2);
}

TEST_F(EditTest, IsOnOtherPage) {
    Doc d;
    GivePages(&d.Root, 3);
    Entry(d.Panel, 2);
    struct Case {
        int page;
        bool expected;
    } cases[] = {{0, true}, {2, true}, {1, true}, {-1, true}};
    for (auto c : cases)
        EXPECT_EQ(TObj::IsOnOtherPage(d.Panel, c.page), c.expected) << c.page;
    TObj::Remove(d.Panel, 2);
    EXPECT_FALSE(TObj::IsOnOtherPage(d.Panel, 0));
    EXPECT_TRUE(TObj::IsOnOtherPage(d.Panel, 2));
    EXPECT_FALSE(TObj::IsOnOtherPage(d.Panel, -1));
    EXPECT_FALSE(TObj::IsOnOtherPage(&d.Root, -1));
}

TEST_F(EditTest, RemovingFromTheLastPageDeletesThePartAndItsStreams) {
    Doc d;
    GivePages(&d.Root, 3);
    Entry(d.Panel, 2);
    TObj::Remove(d.Panel, 2); // also on page 0: stays, entry on page 0 only
    EXPECT_EQ(TObj::FindChild(&d.Root, "Panel"), d.Panel);
    EXPECT_EQ(TObj::PageList(&d.Root, 2), nullptr);
    EXPECT_NE(TObj::FindPageEntry(d.Panel, 0), nullptr);
    EXPECT_TRUE(Scripts.Lines.empty());

    d.Root.EventTable.push_back({26, d.Panel, 5});
    d.Root.EventTable.push_back({26, d.Panel, -1}); // no code: not run
    d.Root.EventTable.push_back({26, d.Ball, 3});   // another part's handler: not run
    TObj::Remove(d.Panel, -2);
    EXPECT_EQ(TObj::FindChild(&d.Root, "Panel"), nullptr);
    EXPECT_EQ(TObj::PageList(&d.Root, 0), nullptr);
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Panel 26 removing"});
    EXPECT_EQ(SimState().RemovingObj, nullptr);
    for (const char* n :
         {"Doc/Panel!0", "Doc/Panel!Effect", "Doc/Panel!*scratch", "Doc/Panel/Ball!0", "Doc/Panel/Label!0"})
        EXPECT_FALSE(d.F->HasStream(n)) << n;
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panelist!0"), TextBytes("not-panel"));
    EXPECT_EQ(StreamBytes(d.F, "Doc!0"), TextBytes("root"));
    EXPECT_TRUE(Has(Scripts.Calls, "unhooktree Panel"));
    EXPECT_TRUE(Has(Scripts.Calls, "clearrefs Panel"));
}

TEST_F(EditTest, RemovalWhileRunningIsDeferredToTheEngineThenDone) {
    Doc d;
    Engine.Running = true;
    d.Root.EventTable.push_back({26, d.Panel, 0});
    TObj* panel = d.Panel;
    TObjWatch watch(panel);
    TObj::Remove(panel, -1);
    // Handed over: still alive, off every list, its streams gone.
    ASSERT_TRUE(watch.Alive());
    EXPECT_EQ(Engine.Taken, std::vector<TObj*>{panel});
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Panel 26 removing"});
    EXPECT_EQ(panel->Parent, nullptr);
    EXPECT_TRUE(d.Root.Children.empty());
    EXPECT_EQ(TObj::PageList(&d.Root, 0), nullptr);
    EXPECT_FALSE(d.F->HasStream("Doc/Panel!0"));
    EXPECT_FALSE(d.F->HasStream("Doc/Panel/Ball!0"));
    // The engine destroys it at the end of its loop call; nothing reaches back into the tree.
    delete Engine.Taken[0];
    EXPECT_FALSE(watch.Alive());
    EXPECT_NE(std::find(Engine.Forgotten.begin(), Engine.Forgotten.end(), panel), Engine.Forgotten.end());
    EXPECT_EQ(d.Root.Children.size(), 0u);
}

TEST_F(EditTest, DeletingAPageRemovesItsOnlyChildrenThroughTheEdits) {
    Doc d;
    GivePages(&d.Root, 2);
    TObj* only1 = new TObj(&d.Root, "Only1", okTable);
    TObj::Remove(only1, 0); // deleted at once (was on page 0 only)
    only1 = new TObj(&d.Root, "Only1", okTable);
    Entry(only1, 1);
    TObj::Remove(only1, 0);
    PutStream(d.F, "Doc/Only1!0", TextBytes("x"));
    d.Root.EventTable.push_back({26, only1, 0});
    TObj::DeletePage(&d.Root, 1, false);
    EXPECT_EQ(TObj::FindChild(&d.Root, "Only1"), nullptr);
    EXPECT_FALSE(d.F->HasStream("Doc/Only1!0"));
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Only1 26 removing"});
}

TEST_F(EditTest, RenameMovesEveryStreamOfTheSubtree) {
    Doc d;
    TObj* deep = new TObj(d.Ball, "Deep", okTable);
    PutStream(d.F, "Doc/Panel/Ball/Deep!1", TextBytes("deep"));
    d.Root.EventTable.push_back({26, d.Panel, 0});
    ASSERT_EQ(TObj::Rename(d.Panel, "Board", false), 0);
    EXPECT_EQ(d.Panel->Name, "Board");
    EXPECT_EQ(TObj::GetPathName(deep), "Doc/Board/Ball/Deep");
    struct {
        const char* from;
        const char* to;
        const char* bytes;
    } moved[] = {{"Doc/Panel!0", "Doc/Board!0", "panel-0"},
                 {"Doc/Panel!Effect", "Doc/Board!Effect", "effect"},
                 {"Doc/Panel!*scratch", "Doc/Board!*scratch", "scratch"},
                 {"Doc/Panel/Ball!0", "Doc/Board/Ball!0", "ball-0"},
                 {"Doc/Panel/Ball/Deep!1", "Doc/Board/Ball/Deep!1", "deep"}};
    for (auto& m : moved) {
        EXPECT_FALSE(d.F->HasStream(m.from)) << m.from;
        EXPECT_EQ(StreamBytes(d.F, m.to), TextBytes(m.bytes)) << m.to;
    }
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panelist!0"), TextBytes("not-panel"));
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Panel 26 removing"});
    EXPECT_TRUE(Has(Scripts.Calls, "build+run Board"));
    EXPECT_TRUE(Has(Scripts.Calls, "relink Board"));
    EXPECT_TRUE(Has(Scripts.Calls, "dependents Board"));

    // The same name does nothing and runs no handler.
    Scripts.Lines.clear();
    EXPECT_EQ(TObj::Rename(d.Panel, "Board", false), 0);
    EXPECT_TRUE(Scripts.Lines.empty());

    // A sibling's name without asGiven takes the next free number; children stay sorted.
    EXPECT_EQ(TObj::Rename(d.Label, "Ball", false), 0);
    EXPECT_EQ(d.Label->Name, "Ball_1");
    EXPECT_EQ(StreamBytes(d.F, "Doc/Board/Ball_1!0"), TextBytes("label-0"));
    EXPECT_EQ(StreamBytes(d.F, "Doc/Board/Ball!0"), TextBytes("ball-0"));
    EXPECT_EQ(d.Panel->Children[0], d.Ball);

    // A name beginning with "*" leaves the script links.
    Scripts.Calls.clear();
    EXPECT_EQ(TObj::Rename(d.Label, "*hidden", true), 0);
    EXPECT_TRUE(Has(Scripts.Calls, "unhook *hidden"));
    EXPECT_FALSE(Has(Scripts.Calls, "build+run *hidden"));
}

// The renamed part counts among the siblings with its own number: Ball_1 asked to become
// "Ball" beside Ball takes the next free number, 2, and is renamed like any other rename.
TEST_F(EditTest, RenameToATakenBaseCountsThePartItself) {
    Doc d;
    TObj* ball1 = new TObj(d.Panel, "Ball", okTable);
    ASSERT_EQ(ball1->Name, "Ball_1");
    PutStream(d.F, "Doc/Panel/Ball_1!0", TextBytes("ball-1"));
    d.Root.EventTable.push_back({26, ball1, 0});
    EXPECT_EQ(TObj::Rename(ball1, "Ball", false), 0);
    EXPECT_EQ(ball1->Name, "Ball_2");
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/Ball_2!0"), TextBytes("ball-1"));
    EXPECT_FALSE(d.F->HasStream("Doc/Panel/Ball_1!0"));
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/Ball!0"), TextBytes("ball-0"));
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Ball_1 26 removing"});
    EXPECT_TRUE(Has(Scripts.Calls, "build+run Ball_2"));

    // Alone, the number is free: Ball_2 becomes Ball once the other Ball is gone.
    TObj::Remove(d.Ball, -1);
    EXPECT_EQ(TObj::Rename(ball1, "Ball", false), 0);
    EXPECT_EQ(ball1->Name, "Ball");
    // Another spelling of the part's own name keeps it: a change of letter case.
    EXPECT_EQ(TObj::Rename(d.Label, "label", false), 0);
    EXPECT_EQ(d.Label->Name, "label");
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/label!0"), TextBytes("label-0"));
}

TEST_F(EditTest, RefusedDuplicateRenameChangesNothing) {
    Doc d;
    d.Root.EventTable.push_back({26, d.Label, 0});
    auto before = Names(d.F);
    std::vector<std::vector<uint8_t>> bytes;
    for (auto& n : before)
        bytes.push_back(StreamBytes(d.F, n));
    // Given as is, a sibling's name (in any letter case) is refused; so are path separators.
    for (const char* name : {"Ball", "BALL", "ball", "", "a/b", "a!b"}) {
        EXPECT_EQ(TObj::Rename(d.Label, name, true), -1) << name;
        EXPECT_EQ(d.Label->Name, "Label");
    }
    EXPECT_EQ(Names(d.F), before);
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(StreamBytes(d.F, before[k]), bytes[k]) << before[k];
    EXPECT_TRUE(Scripts.Lines.empty());
    EXPECT_TRUE(Scripts.Calls.empty());
    EXPECT_EQ(d.Panel->Children[0], d.Ball);
    EXPECT_EQ(d.Panel->Children[1], d.Label);
    // Its own name in another letter case is not a duplicate.
    EXPECT_EQ(TObj::Rename(d.Label, "LABEL", true), 0);
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel/LABEL!0"), TextBytes("label-0"));
}

TEST_F(EditTest, ReplacingKeepsPlaceLookAndName) {
    Doc d;
    GivePages(&d.Root, 2);
    TObj* under = new TObj(&d.Root, "Under", okTable);
    (void)under;
    TObj* old = d.Panel;
    old->Width = 100;
    old->Height = 40;
    old->PosX = 7;
    old->DrawRate = 99;
    Entry(old, 0) = TPageEntry{old, 99, 7, 0, 1, 1, 0, 0};
    // Panel at layer 0 below Under.
    TObj::SetPosZ(old, 0, 0);
    Entry(old, 1).MagX = 3;
    TObj other(nullptr, "Other", okDraw);
    TObj* src = new TObj(&other, "Src", okTable);
    src->Width = 50;
    src->Height = 40;
    PutStream(other.Container, "Other/Src!0", TextBytes("src"));

    TObj* made = TObj::ReplaceWithCopy(old, src, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name, "Panel");
    EXPECT_EQ(TObj::FindChild(&d.Root, "Src"), nullptr);
    EXPECT_EQ(made->MagX, 2.0);
    EXPECT_EQ(made->MagY, 1.0);
    EXPECT_EQ(made->PosX, 7);
    EXPECT_EQ(made->DrawRate, 99);
    EXPECT_EQ(TObj::GetPosZ(made, 0), 0);
    ASSERT_NE(TObj::FindPageEntry(made, 1), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(made, 1)->MagX, 6.0);
    EXPECT_EQ(StreamBytes(d.F, "Doc/Panel!0"), TextBytes("src"));
    EXPECT_FALSE(d.F->HasStream("Doc/Panel/Ball!0"));
    EXPECT_TRUE(Has(Scripts.Calls, "run Panel"));
    // A root or the part itself is returned unchanged.
    EXPECT_EQ(TObj::ReplaceWithCopy(&d.Root, src, false), &d.Root);
    EXPECT_EQ(TObj::ReplaceWithCopy(made, made, false), made);
}

TEST_F(EditTest, ConnectorsBindToOwnVariablesOneConnectorEach) {
    Doc d;
    TObj* p = d.Panel;
    for (int k = 0; k < 2; ++k) {
        auto* c = new TConnector();
        c->Owner = p;
        p->Connectors.push_back(c);
    }
    TConnector* c0 = p->Connectors[0];
    TConnector* c1 = p->Connectors[1];
    // Entry 0 is the own variable a, entry 2 a reference to another part's variable b.
    TValData* a = AddVar(p, "a", 1);
    p->ValTable.push_back({"b", 0x00200000 | vtDouble, nullptr});
    p->ValTable.push_back({"Other", 0, nullptr});

    // Entries that hold no own variable leave the connector unbound.
    for (int32_t entry : {2, 1, 4, 99, -5}) {
        c0->BindValue(entry);
        EXPECT_EQ(c0->ValueIndex, -1) << entry;
        EXPECT_FALSE(c0->IsBound()) << entry;
    }
    c0->BindValueByName("b");
    EXPECT_EQ(c0->ValueIndex, -1);
    EXPECT_EQ(a->ConnectorIndex, -1);

    c0->BindValueByName("a");
    EXPECT_EQ(c0->ValueIndex, 0);
    EXPECT_EQ(c0->Cell(), a);
    EXPECT_EQ(a->ConnectorIndex, 0);
    // A second connector takes the variable over.
    c1->BindValue(0);
    EXPECT_EQ(c0->ValueIndex, -1);
    EXPECT_EQ(c1->ValueName(), "a");
    EXPECT_EQ(a->ConnectorIndex, 1);
    // A stale index on the first one: letting go does not unbind the cell from the second.
    c0->ValueIndex = 0;
    c0->BindValue(-1);
    EXPECT_EQ(a->ConnectorIndex, 1);
    EXPECT_EQ(c1->ValueIndex, 0);
    c1->BindValueByName("A"); // names compare with case
    EXPECT_EQ(c1->ValueIndex, -1);
    EXPECT_EQ(a->ConnectorIndex, -1);
}

TEST_F(EditTest, DeletingConnectorsRenumbersBoundCells) {
    Doc d;
    TObj* p = d.Panel;
    for (int k = 0; k < 3; ++k) {
        auto* c = new TConnector();
        c->Owner = p;
        p->Connectors.push_back(c);
    }
    TValData* a = AddVar(p, "a", 1);
    TValData* b = AddVar(p, "b", 2);
    p->Connectors[2]->BindValue(0);
    p->Connectors[1]->BindValue(2);
    EXPECT_EQ(a->ConnectorIndex, 2);
    EXPECT_EQ(b->ConnectorIndex, 1);
    TObj::DeleteConnectors(p, 1);
    EXPECT_EQ(p->Connectors.size(), 2u);
    EXPECT_EQ(a->ConnectorIndex, 1);
    EXPECT_EQ(b->ConnectorIndex, -1);
    TObj::DeleteConnectors(p, -1);
    EXPECT_TRUE(p->Connectors.empty());
    EXPECT_EQ(a->ConnectorIndex, -1);
}

// Object paths name the streams of a part; the reader refuses a stream name of more than 300
// bytes (150 UTF-16 units), and a tree deeper than its nesting limit. Names and nestings that
// would lead there are refused where they are made, with a message, and nothing changes.
struct DialogGuard {
    FakeDialogHost Host;
    DialogGuard() { InstallDialogHost(&Host); }
    ~DialogGuard() { InstallDialogHost(nullptr); }
};

TEST_F(EditTest, NamesTooLongForTheStreamsAreRefusedWhereTheyAreMade) {
    DialogGuard dlg;
    Doc d;
    const auto before = Names(d.F);
    // "Doc/Panel/" + 144 characters: refused with a warning, nothing moves or runs.
    d.Root.EventTable.push_back({26, d.Label, 0});
    EXPECT_EQ(TObj::Rename(d.Label, std::string(144, 'a'), true), -1);
    EXPECT_EQ(TObj::Rename(d.Label, std::string(144, 'a'), false), -1);
    EXPECT_EQ(d.Label->Name, "Label");
    EXPECT_EQ(Names(d.F), before);
    EXPECT_TRUE(Scripts.Lines.empty());
    ASSERT_EQ(dlg.Host.messages.size(), 2u);
    EXPECT_EQ(dlg.Host.messages[0].type, TMsgDlgType::Warning);
    EXPECT_NE(dlg.Host.messages[0].text.find("Doc/Panel/aaaa"), std::string::npos);
    // Counted in UTF-16 units of the stored name: 60 Japanese characters fit, 130 do not.
    std::string jp60, jp130;
    for (int k = 0; k < 130; ++k) (k < 60 ? jp60 : jp130) += "名";
    jp130 += jp60;
    EXPECT_EQ(TObj::Rename(d.Label, jp60, true), 0);
    EXPECT_EQ(TObj::Rename(d.Label, jp130, true), -1);
    // Renaming an ancestor moves every path below it: a longer name that pushes a descendant's
    // path over the limit is refused; a shorter one is always allowed.
    ASSERT_EQ(TObj::Rename(d.Label, std::string(120, 'b'), true), 0);
    dlg.Host.messages.clear();
    EXPECT_EQ(TObj::Rename(d.Panel, "Panel12345678", true), 0);   // its path just fits
    EXPECT_EQ(TObj::Rename(d.Panel, "Panel123456789", true), -1); // one more is refused
    EXPECT_EQ(d.Panel->Name, "Panel12345678");
    EXPECT_EQ(dlg.Host.messages.size(), 1u);
    EXPECT_EQ(TObj::Rename(d.Panel, "P", true), 0);
    EXPECT_EQ(TObj::Rename(d.Root.Children[0], "Panel", true), 0);

    // A new child under a long path: asked before it is made.
    dlg.Host.messages.clear();
    EXPECT_TRUE(TObj::CanAddChild(d.Panel, "Short"));
    EXPECT_FALSE(TObj::CanAddChild(d.Panel, std::string(130, 'c')));
    EXPECT_EQ(dlg.Host.messages.size(), 1u);
}

TEST_F(EditTest, NestingTooLongOrTooDeepIsRefusedWhereItIsMade) {
    DialogGuard dlg;
    Doc d;
    // Ten levels of 14-character names: the paths outgrow the stream names on the way.
    TObj* parent = &d.Root;
    int levels = 0;
    for (; levels < 20; ++levels) {
        const std::string name = "Level" + std::string(9, char('a' + levels));
        if (!TObj::CanAddChild(parent, name)) break;
        parent = new TObj(parent, name, okTable);
    }
    EXPECT_EQ(levels, 9);  // "Doc" + 9 x "/Levelxxxxxxxxx" leaves room for the stream suffixes
    EXPECT_EQ(dlg.Host.messages.size(), 1u);

    // Copying a subtree under a part where its paths would be too long: nothing is added.
    dlg.Host.messages.clear();
    TObj* deepParent = parent->Parent->Parent;  // two levels up: room for one level, not three
    const size_t childCount = deepParent->Children.size();
    TObj* src = new TObj(d.Panel, "Src", okTable);
    new TObj(new TObj(src, "Abcdefghijklmn", okTable), "Abcdefghijklmn", okTable);
    EXPECT_EQ(TObj::AddChildOrCopy(deepParent, src, false, 0), nullptr);
    EXPECT_EQ(deepParent->Children.size(), childCount);
    EXPECT_EQ(dlg.Host.messages.size(), 1u);
    // Replacing a part there by that subtree is refused too: the old part stays.
    TObj* old = deepParent->Children[0];
    EXPECT_EQ(TObj::ReplaceWithCopy(old, src, false), old);
    EXPECT_EQ(deepParent->Children.size(), childCount);
    EXPECT_EQ(deepParent->Children[0], old);
    // A short subtree still goes there.
    TObj* leaf = new TObj(d.Panel, "L", okTable);
    TObj* copy = TObj::AddChildOrCopy(deepParent, leaf, false, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parent, deepParent);
}

TEST_F(EditTest, NestingDeeperThanTheReaderIsRefused) {
    DialogGuard dlg;
    TObj root(nullptr, "R", okTable);
    // Made directly (as a reader of an older layout may), a chain as deep as the reader allows.
    TObj* p = &root;
    for (int k = 0; k < kMaxPartDepth; ++k) p = new TObj(p, "a", okTable);
    EXPECT_FALSE(TObj::CanAddChild(p, "a"));
    ASSERT_EQ(dlg.Host.messages.size(), 1u);
    EXPECT_NE(dlg.Host.messages[0].text.find("1000"), std::string::npos);
    EXPECT_TRUE(TObj::TreeFitsDocument(&root));
    new TObj(p, "a", okTable);
    EXPECT_FALSE(TObj::TreeFitsDocument(&root));
}

// ---------------------------------------------------------------------------------------------
// New parts on the change stream.

namespace {

// The parts the log heard added, in order.
std::vector<std::string> Added(const TChangeLog& log) {
    std::vector<std::string> added;
    for (const std::string& line : log.Lines)
        if (line.rfind("added ", 0) == 0) added.push_back(line.substr(6));
    return added;
}

// Doc as the open document while it lives.
struct OpenDoc : Doc {
    OpenDoc() { App().OpenDoc = &Root; }
    ~OpenDoc() { App().OpenDoc = nullptr; }
};

} // namespace

// Each way a part comes into the open document tells the listeners once, of the part only (a
// copied subtree's descendants come with it); parts of other trees are not told.
TEST_F(EditTest, EachPartMadeInTheOpenDocumentIsToldOnce) {
    TTestKinds kinds;
    struct Case {
        const char* what;
        // Does it on the document; returns the names that must be heard.
        std::function<std::vector<std::string>(OpenDoc&)> act;
    };
    const Case cases[] = {
        {"a part of a kind",
         [](OpenDoc& d) {
             new TObj(d.Panel, "Fresh", okTable);
             return std::vector<std::string>{"Fresh"};
         }},
        {"a part of the kind that plays a role",
         [](OpenDoc& d) {
             EXPECT_NE(MakeKindPart(TKindRole::Recording, d.Panel), nullptr);
             return std::vector<std::string>{"Rec"};
         }},
        {"a pasted subtree of another document",
         [](OpenDoc& d) {
             TObj clip(nullptr, "Clip", okDraw);
             TObj* piece = new TObj(&clip, "Piece", okTable);
             new TObj(new TObj(piece, "Inner", okTable), "Innermost", okTable);
             EXPECT_NE(TObj::AddChildOrCopy(&d.Root, piece, false, 0), nullptr);
             return std::vector<std::string>{"Piece"};
         }},
        {"a copy of a part with children",
         [](OpenDoc& d) {
             TObj* copy = TObj::AddChildOrCopy(&d.Root, d.Panel, false, 0);
             EXPECT_NE(copy, nullptr);
             EXPECT_EQ(copy->Children.size(), 2u);
             return std::vector<std::string>{copy ? copy->Name : "?"};
         }},
        {"a child placed on the current page again",
         [](OpenDoc& d) {
             TObj* other = TObj::FindChild(&d.Root, "Other");
             EXPECT_EQ(TObj::AddChildOrCopy(&d.Root, other, true, 0), other);
             return std::vector<std::string>{"Other"};
         }},
        {"a replacement",
         [](OpenDoc& d) {
             TObj other(nullptr, "Other", okDraw);
             TObj* src = new TObj(&other, "Src", okTable);
             new TObj(src, "Inner", okTable);
             EXPECT_NE(TObj::ReplaceWithCopy(d.Ball, src, false), nullptr);
             return std::vector<std::string>{"Src"}; // told when made, before it takes Ball's name
         }},
        {"parts of another tree",
         [](OpenDoc&) {
             TObj other(nullptr, "Other", okDraw);
             new TObj(&other, "Elsewhere", okTable);
             EXPECT_NE(MakeKindPart(TKindRole::Recording, &other), nullptr);
             return std::vector<std::string>{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc d;
        GivePages(&d.Root, 2);
        TObj* other = new TObj(&d.Root, "Other", okTable);
        Entry(other, 1);
        TObj::Remove(other, 0); // on page 1 only
        TChangeLog log;
        log.Start();
        const std::vector<std::string> expected = c.act(d);
        EXPECT_EQ(Added(log), expected);
    }
}

// A batch tells the parts made while it is open when the outermost one closes: those still there
// and not inside another of them; an untold batch leaves its parts to their maker.
TEST_F(EditTest, ABatchTellsItsPartsWhenItCloses) {
    OpenDoc d;
    TChangeLog log;
    log.Start();
    TObj* figure = nullptr;
    {
        TNewParts batch;
        TObj* kept = new TObj(&d.Root, "Kept", okTable);
        new TObj(kept, "Inside", okTable);
        TObj::Remove(new TObj(&d.Root, "Dropped", okTable), -1);
        {
            TNewParts inner;
            new TObj(d.Panel, "Nested", okTable);
        }
        {
            TNewParts untold(TNewParts::Untold);
            figure = new TObj(&d.Root, "Figure", okTable);
        }
        TObj::AddChildOrCopy(d.Panel, kept, false, 0);
        EXPECT_TRUE(Added(log).empty()) << "nothing before the outermost batch closes";
    }
    EXPECT_EQ(Added(log), (std::vector<std::string>{"Kept", "Nested", "Kept"}));
    EXPECT_NE(TObj::FindChild(d.Panel, "Kept"), nullptr);
    TellPartMade(figure);
    EXPECT_EQ(Added(log).back(), "Figure");
    EXPECT_EQ(Added(log).size(), 4u);
}
