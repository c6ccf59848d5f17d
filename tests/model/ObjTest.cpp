/*
 * Exercises the tree of parts: how a new part is named, sorted and shown through an entry on its
 * parent's page, and how lookup, renaming, stored settings and deletion then behave. Most tests
 * put a root on the stack and attach children with new; the root's destructor takes them along, so
 * a test deletes a child itself only to check what that does. Where a test depends on what a kind
 * contributes, the shapes or the kind are installed before the first part is made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "FakeKind.h"
#include "TestKinds.h"

namespace {

// Keeps the order of Children, so comparing the result with a literal list checks sorting as well
// as membership.
std::vector<std::string> ChildNames(TObj* p) {
    std::vector<std::string> v;
    for (TObj* c : p->Children) v.push_back(c->Name);
    return v;
}

// Looks through every page, not just the current one; a page without entries may have a null list.
// The child pointer is compared but never dereferenced, which DestructionCleansUp relies on when
// it passes a part it has just deleted.
int EntryCount(TObj* parent, TObj* child) {
    int n = 0;
    for (const TPage& pg : parent->Pages)
        if (pg.Entries)
            for (const auto& e : *pg.Entries)
                if (e->Child == child) ++n;
    return n;
}

} // namespace

TEST(ObjTree, NewRootAndChildDefaults) {
    TModelShapes shapes; // sound, recording and connection parts take the shapes their kinds give
    TObj root(nullptr, "Doc", okImage);
    EXPECT_EQ(root.Root, &root);
    ASSERT_NE(root.Container, nullptr);
    EXPECT_EQ(root.Container->RootObj, &root);
    EXPECT_EQ(root.Name, "Doc");
    EXPECT_EQ(root.Width, 32);
    EXPECT_EQ(root.ChangeFlags, kAllChanged);
    ASSERT_EQ(root.Pages.size(), 1u);
    EXPECT_EQ(root.Pages[0].Name, "");

    // Set before the child is made, because the constructor takes the inherited bit at that
    // moment. The root holds 0x50 and the child ends with 0x10, so the 0x40 bit shows that the
    // copy is masked.
    root.Settings.SettingsFlags = 0x10 | 0x40;
    TObj* snd = new TObj(&root, "snd", okSound);
    EXPECT_EQ(snd->Root, &root);
    EXPECT_EQ(snd->Parent, &root);
    EXPECT_EQ(snd->Container, nullptr);
    EXPECT_EQ(snd->Settings.SettingsFlags, 0x10); // only the in-view bit is inherited
    EXPECT_EQ(snd->Width, 64);
    EXPECT_EQ(snd->Height, 64);
    ASSERT_EQ(snd->Pages.size(), 2u);
    EXPECT_EQ(snd->Pages[1].Name, "PLAY");
    // One time per page in page order: -1 belongs to the unnamed first page, 200 to PLAY.
    EXPECT_EQ(snd->PageTimes, (std::vector<int32_t>{-1, 200}));
    EXPECT_EQ(snd->Settings.AnimCount, 1);
    // The list and its first entry are dereferenced below, so a missing one has to stop the test
    // here.
    ASSERT_NE(root.Pages[0].Entries, nullptr);
    ASSERT_EQ(root.Pages[0].Entries->size(), 1u);
    const TPageEntry& e = *root.Pages[0].Entries->front();
    EXPECT_EQ(e.Child, snd);
    EXPECT_EQ(e.DrawRate, 255);
    EXPECT_EQ(e.MagX, 1.0);
    EXPECT_EQ(e.ChildPagePos, 0.0);

    TObj* rec = new TObj(&root, "rec", okRec);
    EXPECT_EQ(rec->PageTimes, (std::vector<int32_t>{-1, 20}));
    EXPECT_EQ(rec->Settings.MouseMode(), 3);
    TObj* con = new TObj(&root, "con", okConnect);
    EXPECT_EQ(con->Pages[1].Name, "CONNECT");
    EXPECT_EQ(con->PageTimes, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(con->Settings.MouseMode(), 1);
    // New parts are appended on top of the parent's current page.
    EXPECT_EQ(root.Pages[0].Entries->back()->Child, con);

    // A part of kind okNone gets no name, no page and no entry.
    TObj* none = new TObj(&root, "ignored", okNone);
    EXPECT_EQ(none->Name, "");
    EXPECT_TRUE(none->Pages.empty());
    EXPECT_EQ(EntryCount(&root, none), 0);
    EXPECT_EQ(none->Root, &root);

    // The blank placeholder has one empty page.
    TObj blank;
    // Unlike a part made with a null parent, which becomes its own root, a default-made part
    // belongs to no tree.
    EXPECT_EQ(blank.Root, nullptr);
    ASSERT_EQ(blank.Pages.size(), 1u);
    EXPECT_EQ(blank.Pages[0].Entries, nullptr);
}

TEST(ObjTree, SettingsBlockBytes) {
    TObjSettings s;
    // Starts uninitialised, so the zero checks below hold only if ToBytes writes those bytes as
    // well.
    uint8_t b[48];
    s.ToBytes(b);
    EXPECT_EQ(b[6], 4);
    EXPECT_EQ(b[7], 1);
    // Stored low byte first: 500 is 0x01F4, so b[16] is 0xF4 and b[17] is 0x01.
    EXPECT_EQ(b[16] | b[17] << 8, 500);
    double target;
    std::memcpy(&target, b + 40, 8);
    EXPECT_EQ(target, -1.0);
    // Offsets 40 to 47 are left out because they hold the -1.0 just compared.
    for (int k = 0; k < 48; ++k)
        if (k != 6 && k != 7 && k != 16 && k != 17 && k < 40) { EXPECT_EQ(b[k], 0) << k; }

    s.SetMouseMode(7);
    s.SetMouseParentMode(8);
    // The values from here on sit at the edges: the negative ones must keep their sign, and 65535
    // must not come back as -1.
    s.MouseJumpPage = -3;
    s.AnimDirection = -1;
    s.PageTime = -1;
    s.EffectWord = 0x00040210;
    s.AnimPos = 2.5;
    s.RemainingCount = 65535;
    s.ToBytes(b);
    // Both modes share one byte, the mouse mode in the low four bits and the parent mode in the
    // high four: 7 | 8 << 4 is 0x87.
    EXPECT_EQ(b[5], 0x87);
    TObjSettings r;
    r.FromBytes(b);
    EXPECT_EQ(r.MouseMode(), 7);
    EXPECT_EQ(r.MouseParentMode(), 8);
    EXPECT_EQ(r.MouseJumpPage, -3);
    EXPECT_EQ(r.AnimDirection, -1);
    EXPECT_EQ(r.PageTime, -1);
    EXPECT_EQ(r.EffectWord, 0x00040210u);
    EXPECT_EQ(r.AnimPos, 2.5);
    EXPECT_EQ(r.RemainingCount, 65535);
    // Comparing the whole block also catches a set byte that FromBytes loses in a field not
    // checked above.
    uint8_t again[48];
    r.ToBytes(again);
    EXPECT_EQ(std::memcmp(b, again, 48), 0);
}

TEST(ObjTree, UniqueNames) {
    TObj root(nullptr, "r", okImage);
    EXPECT_EQ((new TObj(&root, "", okImage))->Name, "_0");
    EXPECT_EQ((new TObj(&root, "", okImage))->Name, "__1");
    EXPECT_EQ((new TObj(&root, "Ball", okImage))->Name, "Ball");
    EXPECT_EQ((new TObj(&root, "Ball", okImage))->Name, "Ball_1");
    // A free numbered name is kept as given, even though it leaves number 2 open; the next clash
    // fills that gap.
    EXPECT_EQ((new TObj(&root, "Ball_3", okImage))->Name, "Ball_3");
    // Names differing only in letter case are the same name.
    EXPECT_EQ((new TObj(&root, "ball", okImage))->Name, "ball_2");
    // Clashes with Ball_1. Ball counts as 0, and 1, 2 and 3 are taken whatever their case, so 4 is
    // the lowest free number; the new part keeps its own spelling of the base.
    EXPECT_EQ((new TObj(&root, "BALL_1", okImage))->Name, "BALL_4");
    // Cleaned: forbidden characters removed, a leading digit guarded.
    EXPECT_EQ((new TObj(&root, "a.b c", okImage))->Name, "abc");
    EXPECT_EQ((new TObj(&root, "3d", okImage))->Name, "_3d");

    // 1..6 taken: the next free number is 7.
    TObj r2(nullptr, "r2", okImage);
    for (const char* n : {"Box", "Box_1", "Box_2", "Box_3", "Box_4", "Box_5", "Box_6"}) new TObj(&r2, n, okImage);
    EXPECT_EQ((new TObj(&r2, "Box", okImage))->Name, "Box_7");

    // insert().second is false for a repeated name, so this fails if two siblings differ only in
    // case. The cast keeps bytes above 127 inside the range tolower accepts.
    std::set<std::string> folded;
    for (TObj* c : root.Children) {
        std::string f = c->Name;
        for (char& ch : f) ch = char(std::tolower((unsigned char)ch));
        EXPECT_TRUE(folded.insert(f).second) << c->Name;
    }
}

TEST(ObjTree, RenameWithExactOnly) {
    TObj root(nullptr, "r", okImage);
    TObj* lone = new TObj(&root, "Ball_0", okImage);
    // MakeUniqueName only returns a name and does not assign it: lone is still Ball_0 further
    // down, which is what blocks ball_0 there.
    EXPECT_EQ(TObj::MakeUniqueName(lone, "Ball", true), "Ball");
    // Without exactOnly the part's own number-0 name claims 0 as well.
    EXPECT_EQ(TObj::MakeUniqueName(lone, "Ball", false), "Ball_1");
    // A part keeps its own name, also with another letter case.
    TObj* ball = new TObj(&root, "Ball", okImage);
    // Creation counts numbers too: Ball_0 already claims 0 for the base Ball, so the plain name is
    // refused and 1 is next.
    EXPECT_EQ(ball->Name, "Ball_1");
    EXPECT_EQ(TObj::MakeUniqueName(ball, "BALL_1", true), "BALL_1");
    // Only an equal name (in any case) blocks a rename; the renamed part counts with its own
    // number, so the next free one is 2.
    EXPECT_EQ(TObj::MakeUniqueName(ball, "ball_0", true), "ball_2");
    // Ball_00 and Ball_0 are different texts, so exactOnly lets the name through. Without it the
    // suffix reads as number 0, which lone holds; ball itself holds 1, so the result is 2.
    EXPECT_EQ(TObj::MakeUniqueName(ball, "Ball_00", true), "Ball_00");
    EXPECT_EQ(TObj::MakeUniqueName(ball, "Ball_00", false), "Ball_2");
    // Without a parent the cleaned name is the result.
    EXPECT_EQ(TObj::MakeUniqueName(&root, "x/y", false), "xy");
}

TEST(ObjTree, ChildrenStayInNameOrder) {
    TObj root(nullptr, "r", okImage);
    for (const char* n : {"cherry", "Banana", "apple", "B", "a_1", "Zed", "_x", "ｿﾌﾄ", "b_2"}) new TObj(&root, n, okImage);
    // The underscore (0x5F) sorts before a lower-case a (0x61), which puts b_2 ahead of Banana.
    // Folding to upper case instead would reverse them, as A is 0x41. The kana bytes lie above
    // ASCII and come last.
    EXPECT_EQ(ChildNames(&root),
              (std::vector<std::string>{"_x", "a_1", "apple", "B", "b_2", "Banana", "cherry", "Zed", "ｿﾌﾄ"}));
    for (size_t k = 1; k < root.Children.size(); ++k)
        EXPECT_LT(CompareObjNames(root.Children[k - 1], root.Children[k]), 0);
    // Ties without case (possible in older documents) fall back to the plain bytes.
    EXPECT_LT(CompareObjNameText("Ball", "ball"), 0);
    EXPECT_EQ(CompareObjNameText("ball", "ball"), 0);
    EXPECT_TRUE(SameObjName("aBc_1", "ABC_1"));
    EXPECT_FALSE(SameObjName("ｱ", "ｲ"));

    // A renamed child is sorted back into place.
    root.Children.front()->Name = "zz";
    TObj::SortChildren(&root);
    EXPECT_EQ(root.Children[7]->Name, "zz");
    TObj* sub = root.Children[0];
    new TObj(sub, "q", okImage);
    new TObj(sub, "p", okImage);
    // The two children stand as p, q although q was added first, so index 0 is p, and renaming it
    // leaves s before q. The sort starts at the root and must reach this level.
    sub->Children[0]->Name = "s";
    TObj::SortChildrenTree(&root);
    EXPECT_EQ(ChildNames(sub), (std::vector<std::string>{"q", "s"}));
}

TEST(ObjTree, PathsAndLookup) {
    TObj root(nullptr, "Root", okImage);
    TObj* panel = new TObj(&root, "Panel", okImage);
    TObj* button = new TObj(panel, "Button", okImage);
    TObj* other = new TObj(&root, "Other", okImage);
    EXPECT_EQ(TObj::GetPathName(&root), "Root");
    EXPECT_EQ(TObj::GetPathName(button), "Root/Panel/Button");
    EXPECT_EQ(TObj::GetRelPathName(&root), "");
    EXPECT_EQ(TObj::GetRelPathName(button), "Panel/Button");
    // The given ancestor is left out and the result ends with a slash. If the second part is not
    // an ancestor, as with other, the whole path from the root comes back.
    EXPECT_EQ(TObj::GetPathBelow(button, &root), "Panel/Button/");
    EXPECT_EQ(TObj::GetPathBelow(button, panel), "Button/");
    EXPECT_EQ(TObj::GetPathBelow(button, other), "Root/Panel/Button/");
    EXPECT_EQ(TObj::GetPathBelow(&root, &root), "");

    // With a leading slash the search starts at the children of the given part; without one the
    // first name must be that part itself, so Panel alone finds nothing. Steps ignore case, and an
    // empty step matches no child.
    const std::pair<const char*, TObj*> cases[] = {
        {"/Panel/Button", button}, {"/panel/BUTTON", button}, {"/PANEL", panel}, {"Root/Panel/Button", button},
        {"root/other", other},     {"Root", &root},           {"root", &root},   {"Panel", nullptr},
        {"/Button", nullptr},      {"/Panel/Missing", nullptr}, {"Other/Panel", nullptr}, {"", nullptr},
        {"/Panel//Button", nullptr},
    };
    for (auto& c : cases) EXPECT_EQ(TObj::FindByPath(&root, c.first), c.second) << c.first;
    EXPECT_EQ(TObj::FindChild(&root, "Panel"), panel);
    EXPECT_EQ(TObj::FindChild(&root, "panel"), nullptr); // exact comparison
}

TEST(ObjTree, Queries) {
    TObj root(nullptr, "r", okImage);
    TObj* a = new TObj(&root, "a", okImage);
    TObj* a1 = new TObj(a, "a1", okText);
    TObj* a2 = new TObj(a, "a2", okImage);
    TObj* b = new TObj(&root, "b", okSound);
    TObj* b1 = new TObj(b, "b1", okPen);
    EXPECT_EQ(TObj::CountTree(&root), 6);
    EXPECT_EQ(TObj::CountTree(a), 3);
    // The index is the position when each part comes before its children and siblings follow in
    // name order: b is 4 because the root and the three parts of a's subtree precede it.
    const std::pair<TObj*, int> order[] = {{&root, 0}, {a, 1}, {a1, 2}, {a2, 3}, {b, 4}, {b1, 5}};
    for (auto& o : order) EXPECT_EQ(TObj::GetTreeIndex(o.first), o.second) << o.first->Name;
    EXPECT_TRUE(TObj::Contains(&root, b1));
    EXPECT_TRUE(TObj::Contains(a, a));
    EXPECT_FALSE(TObj::Contains(a, b1));
    EXPECT_TRUE(TObj::ContainsKind(&root, okPen));
    EXPECT_FALSE(TObj::ContainsKind(a, okPen));
    // One match among the three kinds is enough, and here it is a1 with okText.
    EXPECT_TRUE(TObj::ContainsAnyKind(a, okMidi, okText, okWMF));
    EXPECT_FALSE(TObj::ContainsAnyKind(a, okMidi, okRec, okWMF));

    // Shown through the entries of the current pages.
    EXPECT_TRUE(TObj::ShowsObj(&root, a2));
    b->PageIndex = 1; // b1's entry is on b's page 0
    EXPECT_FALSE(TObj::ShowsObj(&root, b1));
    b->PageIndex = 0;
    EXPECT_TRUE(TObj::ShowsObj(&root, b1));

    a1->Name = "x_12";
    // The number is read after the last underscore and ends at the first other character: x_7z
    // gives 7, while x_12y_ has nothing behind its last underscore and gives 0.
    EXPECT_EQ(TObj::GetNameNumber(a1), 12);
    a1->Name = "x_12y_";
    EXPECT_EQ(TObj::GetNameNumber(a1), 0);
    a1->Name = "x_7z";
    EXPECT_EQ(TObj::GetNameNumber(a1), 7);
    a1->Name = "plain";
    EXPECT_EQ(TObj::GetNameNumber(a1), 0);

    EXPECT_EQ(TObj::GetKindName(a1), ""); // no kind data
    a1->KindData = std::make_unique<TKindData>(a1, okText);
    EXPECT_EQ(TObj::GetKindName(a1), "ﾃｷｽﾄ");
    a1->Kind = 15;
    EXPECT_EQ(TObj::GetKindName(a1), "???");
    a1->Kind = okText;
    a1->KindData.reset();

    // Own variables as text.
    auto* num = new TValData();
    num->ConvertType(vtDouble);
    num->SetDouble(0, 2.5);
    auto* str = new TValData();
    str->ConvertType(vtString);
    str->SetText(0, "hello");
    auto* cnt = new TValData();
    cnt->ConvertType(vtInt);
    cnt->SetInt(0, -4);
    // Entries work in pairs: one with name and flags, then an unnamed one with the value. The low
    // flag bits follow the cell's type: 0 for the double, 1 for the integer, 2 for the text.
    a2->ValTable = {{"n", kValEntryOwnVariable, nullptr}, {"", 0, num},
                    {"s", kValEntryOwnVariable | 2, nullptr}, {"", 0, str},
                    {"c", kValEntryOwnVariable | 1, nullptr}, {"", 0, cnt},
                    {"x", 0x00200000 | (2 << 8) | 9, nullptr}, {"", 0, a2}};
    EXPECT_EQ(TObj::GetVarText(a2, "n"), "2.5");
    EXPECT_EQ(TObj::GetVarText(a2, "s"), "hello");
    EXPECT_EQ(TObj::GetVarText(a2, "c"), "-4");
    // The value behind x is a part, not a cell, so the flags must be tested before the value is
    // read.
    EXPECT_EQ(TObj::GetVarText(a2, "x"), ""); // a property, not an own variable
    EXPECT_EQ(TObj::GetVarText(a2, "N"), "");
}

TEST(ObjTree, DestructionCleansUp) {
    // Records what dying parts report. The pointers in Forgotten serve for comparison only, since
    // the parts are gone when they are checked.
    struct Engine : TRunEngineServices {
        std::vector<TObj*> Forgotten;
        int CellsDropped = 0;
        void ForgetObj(TObj* o) override { Forgotten.push_back(o); }
        void DropQueuedValue(TValData*) override { ++CellsDropped; }
    } engine;
    // Must be in place before the parts die and stay until the inner block has destroyed the root,
    // which reports as well. The engine lives in this function, so it is uninstalled before the
    // test returns.
    InstallRunEngine(&engine);
    {
        TObj root(nullptr, "r", okImage);
        root.Pages.emplace_back(); // a second page
        TObj* a = new TObj(&root, "a", okImage);
        TObj* b = new TObj(&root, "b", okImage);
        // a also stands alone on page 1.
        root.Pages[1].Entries = std::make_unique<TPageEntryList>();
        // Added by hand because the constructor gave a an entry on the root's current page only.
        auto e = std::make_unique<TPageEntry>();
        e->Child = a;
        root.Pages[1].Entries->push_back(std::move(e));
        TObj* a1 = new TObj(a, "a1", okImage);
        new TObj(a1, "a11", okImage);
        // Only v has a cell behind it, so CellsDropped ends at 1.
        a->ValTable = {{"v", kValEntryOwnVariable, nullptr}, {"", 0, new TValData()},
                       {"w", 0x00300000, nullptr}, {"b", 0, nullptr}};
        a->Connectors.push_back(new TConnector());
        a->Equations.push_back(new TEquationData(a));

        delete a;
        EXPECT_EQ(engine.Forgotten.size(), 3u); // a11, a1, a
        // A part reports itself after its subtree, so a comes last.
        EXPECT_EQ(engine.Forgotten.back(), a);
        EXPECT_EQ(engine.CellsDropped, 1);
        EXPECT_EQ(ChildNames(&root), std::vector<std::string>{"b"});
        EXPECT_EQ(EntryCount(&root, a), 0);
        EXPECT_EQ(root.Pages[1].Entries, nullptr); // emptied list freed
        ASSERT_NE(root.Pages[0].Entries, nullptr);
        EXPECT_EQ(root.Pages[0].Entries->size(), 1u);

        delete b;
        EXPECT_TRUE(root.Children.empty());
        EXPECT_EQ(root.Pages[0].Entries, nullptr);
        // These two are left for the root's destructor: four parts are already counted, and c, d
        // and the root bring the total to 7.
        new TObj(&root, "c", okImage);
        new TObj(&root, "d", okImage);
    }
    // The root took its remaining subtree with it.
    EXPECT_EQ(engine.Forgotten.size(), 7u);
    InstallRunEngine(nullptr);
}

TEST(ObjTree, RemovePenChildren) {
    TModelShapes shapes; // the pen role is the pen kind's
    TObj root(nullptr, "r", okImage);
    new TObj(&root, "p1", okPen);
    new TObj(&root, "keep", okImage);
    new TObj(&root, "p2", okPen);
    TObj* inner = new TObj(&root, "inner", okImage);
    new TObj(inner, "deep", okPen);
    // In name order the children are inner, keep, p1, p2, so the pens are neighbours: a loop that
    // stepped on after removing p1 would miss p2.
    TObj::RemovePenChildren(&root);
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"inner", "keep"}));
    EXPECT_EQ(inner->Children.size(), 1u); // only direct children
    EXPECT_EQ(root.Pages[0].Entries->size(), 2u);
}

TEST(ObjTree, IdTableRefusesWrongTypes) {
    ObjIdTable t(4);
    TObj root;
    EXPECT_TRUE(t.SetObj(0, &root));
    EXPECT_EQ(t.ObjAt(0), &root);
    // A slot holds one type: asking for another gives null and leaves the part in place.
    EXPECT_EQ(t.ConnectorAt(0), nullptr);
    EXPECT_EQ(t.CellAt(0), nullptr);
    EXPECT_EQ(t.ObjAt(4), nullptr);
    EXPECT_EQ(t.ObjAt(-1), nullptr);
    // The first request for a free slot creates the cell, and later ones return the same cell. The
    // table does not delete it, so the test does.
    TValData* cell = t.CellAt(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(t.CellAt(1), cell);
    EXPECT_EQ(t.ObjAt(1), nullptr);
    EXPECT_FALSE(t.SetObj(1, &root));
    delete cell;
    ObjIdTable none(-5);
    EXPECT_EQ(none.Size(), 0);
}

TEST(ObjTree, KindDataThroughRegistry) {
    // Static because a local struct cannot use the automatic variables of the function around it.
    static int created = 0, destroyed = 0;
    struct Counted : TKindData {
        // These checks run while t is still being constructed, which is how they can see the
        // order: kind and name first, then the kind data.
        explicit Counted(TObj* part) : TKindData(part, part->Kind) {
            ++created;
            EXPECT_EQ(part->Kind, okText);
            EXPECT_FALSE(part->Name.empty()); // named and placed before its data is made
        }
        ~Counted() override { ++destroyed; }
    };
    // Declared outside the block so that it outlives the root and t, whose kind data is destroyed
    // at the block's end.
    TScopedKind text(okText, MakeFake<Counted>);
    {
        TObj root(nullptr, "r", okImage);
        EXPECT_EQ(root.KindData, nullptr); // image kind not installed here
        TObj* t = new TObj(&root, "t", okText);
        ASSERT_NE(t->KindData, nullptr);
        EXPECT_NE(dynamic_cast<Counted*>(t->KindData.get()), nullptr);
        EXPECT_EQ(t->KindData->Owner, t);
        EXPECT_EQ(TObj::GetKindName(t), "ﾃｷｽﾄ");
        EXPECT_EQ(created, 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjTree, ContainerDeletesStreamsByObjectPath) {
    TObj root(nullptr, "Doc", okImage);
    TObj* panel = new TObj(&root, "Panel", okImage);
    TObj* button = new TObj(panel, "Button", okImage);
    TPFile& f = *root.Container;
    // No part called Other exists in the tree; the container accepts any stream name, and deletion
    // goes by the part's path.
    for (const char* n : {"Doc!0", "Doc/Panel!0", "Doc/Panel/Button!0", "Doc/Panel/Button!1", "Doc/Other!0"})
        f.OpenStream(n);
    EXPECT_EQ(TObj::GetPathName(button), "Doc/Panel/Button");
    f.DeleteObjStreams(button, false);
    EXPECT_FALSE(f.HasStream("Doc/Panel/Button!0"));
    // Panel's path is only the beginning of Button's, so its stream must survive. The lookup
    // ignores case: the stream was opened as Doc/Panel!0.
    EXPECT_TRUE(f.HasStream("doc/panel!0"));
    f.DeleteObjStreams(panel, true);
    EXPECT_FALSE(f.HasStream("Doc/Panel!0"));
    EXPECT_TRUE(f.HasStream("Doc/Other!0"));
    EXPECT_TRUE(f.HasStream("Doc!0"));
    EXPECT_FALSE(TObj::ContainsAnyKind(&root, okSound, okMidi, okRec));
    new TObj(button, "s", okMidi);
    EXPECT_TRUE(TObj::ContainsAnyKind(&root, okSound, okMidi, okRec));
}
