// Building parts: messages, listener registration, first runs, relinking and rebuilding.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ScriptEnv.h"
#include "model/Kind.h"

namespace {

using BuildTest = ScriptTest;

int TriplesFrom(TObj* table, TObj* listener, int code) {
    int n = 0;
    for (const TEventTriple& t : table->EventTable) n += t.Part == listener && t.EventId == code;
    return n;
}

int PairsFrom(TValData* cell, TObj* listener) {
    int n = 0;
    for (const TValListener& l : cell->Listeners) n += l.Part == listener;
    return n;
}

TEST_F(BuildTest, DocumentBuildsAndRunsEveryFirstRun) {
    TObj* a = Part("a", "v = 3;");
    TObj* b = Part("b", "w = @a@v * 2;");
    TObj* kid = Part("kid", "k = @@w + 1;", b);
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(a, "v"), 3);
    EXPECT_EQ(Num(b, "w"), 6);
    EXPECT_EQ(Num(kid, "k"), 7);
}

TEST_F(BuildTest, DocumentWithManyReferencesToLaterSiblingsBuildsThemAll) {
    // Each part reads three variables of the next part, which is built after it: the references
    // resolve through the tree build's index of reference rows, which here holds more keys than
    // the build sized it for.
    constexpr int kParts = 20;
    std::vector<TObj*> parts;
    for (int i = 0; i < kParts; ++i) {
        char name[8], next[8];
        std::snprintf(name, sizeof name, "p%02d", i);
        std::snprintf(next, sizeof next, "p%02d", (i + 1) % kParts);
        const std::string n = next, k = std::to_string(i);
        parts.push_back(Part(name, "a = " + k + "; b = " + k + " * 2; c = " + k + " * 3; s = @" + n + "@a + @" + n +
                                       "@b + @" + n + "@c;"));
    }
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(ProgF().ErrorFlag, 0);
    EXPECT_TRUE(Msgs().empty());
    for (int i = 0; i < kParts; ++i) EXPECT_EQ(Num(parts[size_t(i)], "s"), 6 * ((i + 1) % kParts)) << i;
}

TEST_F(BuildTest, MessagesNamePartLineAndColumn) {
    TObj* p = Part("p", "a = 1;\r\n  b = @q;\n c = (1;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 1);
    std::vector<std::string> m = Msgs();
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0], "** ｴﾗｰ ** doc/p (2,7) \"@q\" << 変数が見つかりません。 >>");
    // Nothing runs and no code is emitted after a resolution error.
    EXPECT_TRUE(p->CodeWords.empty());
    EXPECT_NE(Num(p, "a"), 1);
    // Building again replaces the part's lines.
    p->ScriptSource = "a = 1;";
    ProgF().BuildObj(p, true);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(p, "a"), 1);
}

TEST_F(BuildTest, CompilerErrorKeepsEarlierBlocksButRunsNothing) {
    TObj* p = Part("p", "a = 1; b = 2; c = (3;");
    ProgF().BuildObj(p, true);
    EXPECT_EQ(ProgF().ErrorFlag, 1);
    EXPECT_EQ(Msgs().size(), 1u);
    EXPECT_GE(Blocks(p).size(), 2u);
    EXPECT_NE(Num(p, "a"), 1);
}

TEST_F(BuildTest, ListenersRegisteredOnceAfterBuildingTwice) {
    TObj* a = Part("a", "v = 1;");
    TObj* b = Part("b", "u = @a@v + @a@x;");
    for (int round = 0; round < 2; ++round) {
        ProgF().BuildTree(Root, true);
        ProgF().BuildObj(b, true);
        EXPECT_EQ(TriplesFrom(a, b, 2), 1);
        EXPECT_EQ(PairsFrom(Var(a, "v"), b), 1);
    }
    // The listener runs when the property changes through its setter.
    TObj::SetPosX(a, 4);
    EXPECT_EQ(Num(b, "u"), 5);
}

TEST_F(BuildTest, ClockCodesRegisterOnTheRootAndTellTheRunningEngine) {
    struct Engine : TRunEngineServices {
        std::vector<std::pair<int, int>> Inserted;
        std::vector<int> Removed;
        void InsertEventIndex(int n, int id) override { Inserted.emplace_back(n, id); }
        void RemoveEventIndex(int n) override { Removed.push_back(n); }
    } engine;
    InstallRunEngine(&engine);
    App().IsRunning = 1;
    SimState().RootObj = Root;
    TObj* g = Part("g", "");
    TObj* deep = Part("deep", "t = @simtime + @@nowtime;", g);
    TObj* first = Part("first", "s = @simtime;");
    ProgF().BuildObj(deep, false);
    ProgF().BuildObj(first, false);
    // Triples follow the tree order of the listening parts, whatever the order of the builds.
    ASSERT_EQ(Root->EventTable.size(), 3u);
    EXPECT_EQ(Root->EventTable[0].Part, first);
    EXPECT_EQ(Root->EventTable[0].EventId, 27);
    EXPECT_EQ(TriplesFrom(Root, deep, 27), 1);
    EXPECT_EQ(TriplesFrom(Root, deep, 28), 1);
    EXPECT_TRUE(g->EventTable.empty());
    ASSERT_EQ(engine.Inserted.size(), 3u);
    EXPECT_EQ(engine.Inserted[2], std::make_pair(0, 27));
    ProgF().UnhookObj(deep);
    EXPECT_EQ(Root->EventTable.size(), 1u);
    EXPECT_EQ(engine.Removed.size(), 2u);
    App().IsRunning = 0;
    SimState().RootObj = nullptr;
    InstallRunEngine(nullptr);
}

TEST_F(BuildTest, StarNamedPartsRunButNeverListen) {
    TObj* tools = Part("tools", "w = @x + 1;");
    tools->Name = "*tools";
    TObj* inner = Part("inner", "z = @@x + 2;", tools);
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(Num(tools, "w"), 1);
    EXPECT_EQ(Num(inner, "z"), 2);
    EXPECT_TRUE(tools->EventTable.empty());
    TObj::SetPosX(tools, 10);
    EXPECT_EQ(Num(tools, "w"), 1);
    EXPECT_EQ(Num(inner, "z"), 2);
}

TEST_F(BuildTest, FailedPartDoesNotStopTheOthersFirstRuns) {
    TObj* a = Part("a", "v = 1;");
    Part("z", "w = @nowhere@v;");
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(Num(a, "v"), 1);
    EXPECT_EQ(ProgF().ErrorFlag, 1);
    EXPECT_EQ(Msgs().size(), 1u);
}

TEST_F(BuildTest, RenamedPartLeavesItsReferrerUnresolved) {
    TObj* a = Part("a", "v = 1;");
    TObj* b = Part("b", "u = @a@v;");
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(Num(b, "u"), 1);
    // The renaming sequence of the part operations.
    TProgF& pf = ProgF();
    pf.ClearObjMsgs(a, true);
    pf.UnhookObj(a);
    a->Name = "c";
    TObj::SortChildren(Root);
    pf.RelinkReferrersTree(a);
    pf.BuildTree(a, true);
    pf.RelinkReferrers(a);
    pf.RebuildDependents(a);
    std::vector<std::string> m = Msgs();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("変数が見つかりません。兄弟部品 a が見つかりません。"), std::string::npos);
    EXPECT_EQ(Root->MsgList[0].Obj, b);
    EXPECT_EQ(PairsFrom(Var(a, "v"), b), 0);
}

TEST_F(BuildTest, CopiedReferencesFollowTheCopies) {
    TObj* a = Part("a", "v = 1;");
    TObj* b = Part("b", "u = @a@v + @a@x; w = @a@v;");
    TObj* a2 = Part("a2", "v = 2;");
    TObj* b2 = Part("b2", b->ScriptSource);
    ProgF().BuildTree(Root, false);
    ProgF().RetargetCopiedRefs(b2, {{a, a2}, {b, b2}});
    EXPECT_EQ(b2->ScriptSource, "u = @a2@v + @a2@x; w = @a2@v;");
    EXPECT_EQ(TriplesFrom(a2, b2, 2), 1);
    EXPECT_EQ(TriplesFrom(a, b2, 2), 0);
}

TEST_F(BuildTest, OwnVariableNamedLikeAPropertyTakesOverReferences) {
    TObj* a = Part("a", "");
    TObj* b = Part("b", "u = @a@x;");
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(TriplesFrom(a, b, 2), 1);
    a->ScriptSource = "x = 5;";
    ProgF().BuildObj(a, true);
    EXPECT_EQ(TriplesFrom(a, b, 2), 0);
    EXPECT_EQ(Num(b, "u"), 5);
    EXPECT_EQ(PairsFrom(Var(a, "x"), b), 1);
}

// A whole-tree build reaches a part before the parts it names: a reference that first finds a
// sibling's or a child's property must end on the variable of that name built later.
TEST_F(BuildTest, TreeBuildMovesEarlierReferencesToVariablesBuiltLater) {
    TObj* a = Part("a", "u = @b@x; t = kid@w;");
    TObj* kid = Part("kid", "w = 3;", a);
    TObj* b = Part("b", "x = 5;");
    ProgF().BuildTree(Root, true);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(a, "u"), 5);
    EXPECT_EQ(Num(a, "t"), 3);
    EXPECT_EQ(TriplesFrom(b, a, 2), 0);
    EXPECT_EQ(TriplesFrom(kid, a, 7), 0);
    EXPECT_EQ(PairsFrom(Var(b, "x"), a), 1);
    EXPECT_EQ(PairsFrom(Var(kid, "w"), a), 1);
}

// Same names in different groups: each reference built early ends on the property-named
// variable of its own group's part, and a ring of siblings that read their next sibling and
// their child (which reads its parent) comes out right whichever part is built first.
TEST_F(BuildTest, TreeBuildMovesReferencesOnlyToTheirOwnGroupsParts) {
    std::vector<TObj*> readers, kids;
    for (int g = 0; g < 2; ++g) {
        TObj* group = Part("g" + std::to_string(g), "");
        readers.push_back(Part("a", "u = @b@x; t = kid@y;", group));
        kids.push_back(Part("kid", "y = @@u * 10;", readers.back()));
        Part("b", "x = " + std::to_string(g + 1) + ";", group);
    }
    constexpr int kRing = 12;
    std::vector<TObj*> ring;
    for (int i = 0; i < kRing; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "r%02d", i);
        char next[8];
        std::snprintf(next, sizeof next, "r%02d", (i + 1) % kRing);
        ring.push_back(Part(name, "v = " + std::to_string(i) + "; w = @" + next + "@v + c@c;"));
        Part("c", "c = @@v * 2;", ring.back());
    }
    ProgF().BuildTree(Root, true);
    EXPECT_TRUE(Msgs().empty());
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(Num(readers[size_t(g)], "u"), g + 1) << g;
        EXPECT_EQ(Num(kids[size_t(g)], "y"), (g + 1) * 10) << g;
        EXPECT_EQ(Num(readers[size_t(g)], "t"), (g + 1) * 10) << g;
    }
    for (int i = 0; i < kRing; ++i) EXPECT_EQ(Num(ring[size_t(i)], "w"), (i + 1) % kRing + 2 * i) << i;
}

// Registrations keep the tree order when parts are added before others and names change.
TEST_F(BuildTest, EventTriplesFollowTheTreeOrderAsTheTreeChanges) {
    auto order = [&] {
        std::string s;
        for (const TEventTriple& t : Root->EventTable) s += t.Part->Name + " ";
        return s;
    };
    TObj* c = Part("c", "v = @simtime;");
    TObj* b = Part("b", "v = @simtime;");
    ProgF().BuildTree(Root, false);
    EXPECT_EQ(order(), "b c ");
    TObj* a = Part("a", "v = @simtime;");
    ProgF().BuildObj(a, false);
    ProgF().BuildObj(c, false);
    EXPECT_EQ(order(), "a b c ");
    b->Name = "d";
    TObj::SortChildren(Root);
    ProgF().BuildObj(b, false);
    ProgF().BuildObj(a, false);
    EXPECT_EQ(order(), "a c d ");
}

TEST_F(BuildTest, DeletingAPartRemovesItsRegistrations) {
    TObj* a = Part("a", "v = 1;");
    TObj* b = Part("b", "u = @a@v + @a@y;");
    ProgF().BuildTree(Root, true);
    TProgF& pf = ProgF();
    pf.ClearObjMsgs(b, true);
    pf.UnhookTree(b);
    pf.RelinkReferrersTree(b);
    pf.ClearRefEntries(b);
    EXPECT_EQ(TriplesFrom(a, b, 3), 0);
    EXPECT_EQ(PairsFrom(Var(a, "v"), b), 0);
    for (size_t n = 0; n + 1 < b->ValTable.size(); n += 2)
        if (!IsOwnVariableEntry(b->ValTable[n].Flags)) { EXPECT_EQ(b->ValTable[n + 1].Holder, nullptr); }
    delete b;
    TObj::SetPosY(a, 3);  // nothing left to run for b
}

TEST_F(BuildTest, VariablesReferredToWithoutListenersSurviveRebuilds) {
    // A part that names its own variable in the sibling form, built twice.
    TObj* q = Part("q", "x = @q@v + 1;");
    ProgF().BuildObj(q, true);
    ProgF().BuildObj(q, true);
    EXPECT_EQ(Num(q, "x"), 1);
    // A "*" part registers nothing on the variable it reads; the variable's part drops it.
    TObj* a = Part("a", "v = 2;");
    TObj* star = Part("star", "w = @a@v;");
    star->Name = "*star";
    ProgF().BuildTree(Root, true);
    EXPECT_EQ(Num(star, "w"), 2);
    a->ScriptSource = "";
    ProgF().BuildObj(a, true);
    ProgF().BuildObj(star, true);
    EXPECT_EQ(Num(star, "w"), 0);

    // Deleting a part that a "*" part refers to leaves no holder pointing at it.
    TObj* b = Part("b", "");
    TObj* star2 = Part("star2", "z = @b@x;");
    star2->Name = "*star2";
    ProgF().BuildObj(star2, true);
    // The removal takes the part out of its parent's children first.
    auto& kids = Root->Children;
    kids.erase(std::find(kids.begin(), kids.end(), b));
    ProgF().ClearObjMsgs(b, true);
    ProgF().UnhookTree(b);
    ProgF().RelinkReferrersTree(b);
    ProgF().ClearRefEntries(b);
    delete b;
    for (size_t n = 0; n + 1 < star2->ValTable.size(); n += 2)
        if (ValEntryFlags::Code(star2->ValTable[n].Flags) == 2) { EXPECT_EQ(star2->ValTable[n + 1].Holder, nullptr); }
    ProgF().RunInitial(star2, false);
}

TEST_F(BuildTest, RecordingScriptWarningsStopAtOneHundred) {
    static std::vector<std::pair<std::string, int>> lines;
    lines.clear();
    struct Rec : TKindData, TKindRec {
        explicit Rec(TObj* p) : TKindData(p, p->Kind) {}
        TKindRec* AsRec() override { return this; }
        void AddScriptMsg(const std::string& text, int len) override { lines.emplace_back(text, len); }
        int ScriptMsgCount() override { return int(lines.size()); }
    };
    TObj* rec = Part("rec", "");
    rec->Kind = okRec;
    rec->KindData = std::make_unique<Rec>(rec);
    for (int k = 0; k < 103; ++k) ProgF().AddRecScriptMsg(rec, "a = 1;\nb = x;", 4, "msg", 3);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0].first, "** 警告 ** doc/rec (2,1) \"b\" << msg >>");
    EXPECT_EQ(lines[0].second, 3);
    EXPECT_EQ(lines[100].first, "** 警告 ** doc/rec (2,1) \"b\" << ﾒｯｾｰｼﾞが100を超えたためﾒｯｾｰｼﾞの追加を中断しました。 >>");
    lines.clear();
    ProgF().AddRecScriptMsg(rec, "a = 1;", -1, "m", 0);
    EXPECT_EQ(lines[0].first, "** 警告 ** doc/rec (1,7) << m >>");
    EXPECT_EQ(ProgF().ErrorFlag, 1);
    rec->KindData.reset();
}

} // namespace

namespace {

// Scripts put together from fragments (many of them wrong) on two siblings that refer to each
// other, built and rebuilt in turn: the builds, first runs and listeners must hold up.
TEST_F(BuildTest, RandomScriptsOnTwoSiblings) {
    static const char* const fragments[] = {
        "a = b;", "s[1] = \"x\";", "string s;", "int n;", "n[0:3] = 5;", "a[2] #= 1;", "@x = a;",
        "b = @x + a[1:2];", "if (a > 1) { c = a; } else { c = 0; }", "double m[3][2];", "m[1] = a;",
        "a = m;", "s[0:4:2] = \"pq\";", "s[3:0] = \"wxyz\";", "t = @q@v + @p@v;", "v = v + 1;",
        "v #= a;", "k[] = @q@w;", "w = 1 / 0;", "int z[2:3];", "a += @@x;", "n = \"12\";",
        "@t = s;", "x = 2;", "@s = \"p\";", "m[0][1] = m[1][0] + 1;", "a[0:] = 7;", "b = (;",
        "g = a[-1] + a[99];", "@d = 3;", "int n;", "if (n) { n[1] = 1; }", "}", "{",
        "u = kid@v;", "kid@v = 3;", "@@x = v;", "y = @@v;", "@q@w = 4;", "string v;", "v[0] = 1;",
    };
    const int count = int(sizeof fragments / sizeof fragments[0]);
    TObj* p = Part("p", "");
    TObj* q = Part("q", "");
    TObj* kid = Part("kid", "", p);
    uint64_t state = std::getenv("BUILD_RANDOM_SEED") ? std::strtoull(std::getenv("BUILD_RANDOM_SEED"), nullptr, 10) : 2024;
    const int rounds = std::getenv("BUILD_RANDOM_ROUNDS") ? std::atoi(std::getenv("BUILD_RANDOM_ROUNDS")) : 400;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    for (int round = 0; round < rounds; ++round) {
        TObj* targets[] = {p, q, kid};
        TObj* target = targets[next() % 3];
        std::string script;
        for (int k = 1 + int(next() % 6); k > 0; --k) script += std::string(fragments[next() % count]) + "\n";
        target->ScriptSource = script;
        ProgF().BuildObj(target, next() % 4 != 0);
        if (round % 50 == 49) ProgF().BuildTree(Root, true);
        TObj::SetPosX(target, double(round));
        EXPECT_EQ(Exec->depth, 0);
        EXPECT_EQ(Exec->sp, 0);
    }
    // Every registration a part holds came from its last build: building once more changes none.
    auto snapshot = [&] {
        std::vector<std::string> v;
        for (TObj* o : {Root, p, q, kid}) {
            for (const TEventTriple& t : o->EventTable)
                v.push_back(o->Name + " " + std::to_string(t.EventId) + " " + t.Part->Name + " " +
                            std::to_string(t.CodeOffset));
        }
        return v;
    };
    ProgF().BuildTree(Root, false);
    auto before = snapshot();
    ProgF().BuildObj(p, false);
    ProgF().BuildObj(q, false);
    ProgF().BuildObj(kid, false);
    EXPECT_EQ(snapshot(), before);
}

} // namespace
