// Folding the scripts of merged parts into the part that stays: renamed variables, statements on
// vanished properties left out, nets and equation networks as statements, connectors carried.
#include <cmath>

#include "inspector/AddValLinkEqu.h"
#include "inspector/InspectorServices.h"
#include "model/Connector.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct MergeTest : ScriptTest {
    TObj* T = nullptr;
    void SetUp() override {
        ScriptTest::SetUp();
        T = Part("T", "");
    }
    void Merge(TObj* part, bool intoParent) { AddValLinkEquF().MergeChildScripts(part, intoParent); }
    static void Link(TConnector* a, TConnector* b) {
        if (!a->Links) a->Links = new std::vector<TConnector*>();
        if (!b->Links) b->Links = new std::vector<TConnector*>();
        a->Links->push_back(b);
        b->Links->push_back(a);
    }
    static TConnector* Conn(TObj* p, double lx, double ly, const std::string& bind) {
        auto* c = new TConnector();
        c->Owner = p;
        c->LocalX = lx;
        c->LocalY = ly;
        c->Radius = 7;
        c->Mode = 1;
        p->Connectors.push_back(c);
        c->UpdatePos();
        if (!bind.empty()) c->BindValueByName(bind);
        return c;
    }
    static int Lines(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// What the part that stays holds after its child C (and C's child G, and C's sibling s) were
// merged into it; T's own script stands between the declarations and the statements.
TEST_F(MergeTest, ChildStatementsAreRenamedIntoTheParent) {
    const struct {
        const char* child;
        const char* grandChild;
        const char* own;
        const char* expected;
    } cases[] = {
        // A self-assignment keeps its form with the child's prefix on both sides.
        {"v = v + 1;", "", "", "C_v=C_v+1; ///C\r\n"},
        // The child's own property goes with it; the parent's property stays one ("@@x" -> "@x"),
        // the parent's variable becomes the parent's own ("@@k" -> "k").
        {"@x = 5; a = @@x; b = @@kk + @x; c = @@kk;", "", "kk = 1;", "kk = 1;\r\nC_a=@x; ///C\r\nC_c=kk; ///C\r\n"},
        // Declarations go in front, statements after.
        {"int n; n = 3;", "", "k = 1;", "int C_n; ///C\r\nk = 1;\r\nC_n=3; ///C\r\n"},
        // The last statement without ";" is renamed like the others and closed.
        {"a = 1; b = a", "", "", "C_a=1; ///C\r\nC_b=C_a; ///C\r\n"},
        // Blocks: one line per statement, indented, "else" after its "}".
        {"if (a > 1) { b = 2; } else { b = 3; }", "", "",
         "if(C_a>1){\r\n  C_b=2;\r\n}else{\r\n  C_b=3;\r\n} ///C\r\n"},
        // String constants keep their blanks and quotes.
        {"s = \" a b \";", "", "", "C_s=\" a b \"; ///C\r\n"},
        // A grandchild: the parent's variable is C's, a property of C or of a sibling goes, a
        // sibling's variable is renamed within C; C's reference to its child's variable too.
        {"m = G@u; q = G@x;", "u = @@v + w; p = @@x; r = @s@x; t = @s@z;", "",
         "C_m=C_G_u; ///C\r\nC_G_u=C_v+C_G_w; ///G\r\nC_G_t=C_s_z; ///G\r\nC_s_z=4; ///s\r\n"},
    };
    for (const auto& c : cases) {
        TObj* t = Part("T", c.own);
        TObj* child = Part("C", c.child, t);
        if (*c.grandChild) {
            Part("G", c.grandChild, child);
            Part("s", "z = 4;", child);
        }
        ProgF().BuildTree(t, false);
        Merge(t, false);
        EXPECT_EQ(t->ScriptSource, c.expected) << c.child;
        delete t;
    }
}

// The merged statements run in the part that stays, under their new names; merging the same
// children again adds nothing.
TEST_F(MergeTest, MergedStatementsRunAndMergeOnce) {
    Part("C", "v = 2; w = v * 3;", T);
    Part("D", "int n; n = 7;", T);
    Merge(T, false);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Num(T, "C_w"), 6);
    EXPECT_EQ(Num(T, "D_n"), 7);
    const std::string once = T->ScriptSource;
    Merge(T, false);
    EXPECT_EQ(T->ScriptSource, once);
}

// Into the parent: the part and its subtree; the parent's properties stay properties.
TEST_F(MergeTest, IntoParentTakesThePartAndItsSubtree) {
    TObj* c = Part("C", "a = @@y + 1; @y = 3;", T);
    Part("G", "b = @@a * 2;", c);
    ProgF().BuildTree(T, false);
    Merge(c, true);
    EXPECT_EQ(T->ScriptSource, "C_a=@y+1; ///C\r\nC_G_b=C_a*2; ///G\r\n");
}

// Nothing happens when the part that would stay is the document root or missing.
TEST_F(MergeTest, RootOrNoParentChangesNothing) {
    Part("C", "v = 1;", T);
    Root->ScriptSource = "r = 1;";
    Merge(T, true);
    Merge(Root, false);
    Merge(Root, true);
    EXPECT_EQ(Root->ScriptSource, "r = 1;");
    EXPECT_TRUE(Root->Connectors.empty());
    Merge(nullptr, false);
}

// A child on another page of the part keeps its script to itself (it is not drawn in).
TEST_F(MergeTest, ChildrenOnOtherPagesStayOut) {
    Part("C", "v = 1;", T);
    TObj* other = Part("O", "u = 1;", T);
    for (auto& page : T->Pages)
        if (page.Entries)
            std::erase_if(*page.Entries, [other](const auto& e) { return e && e->Child == other; });
    Merge(T, false);
    EXPECT_EQ(T->ScriptSource, "C_v=1; ///C\r\n");
}

// A net of three cells driven by an assigned cell: one statement for each other cell, which
// takes the driver's value.
TEST_F(MergeTest, ConnectorNetBecomesStatements) {
    TObj* a = Part("A", "d = 5;", T);
    TObj* b = Part("B", "y = g * 2;", T);
    TObj* c = Part("Cc", "z = h;", T);
    ProgF().BuildTree(T, true);
    TConnector* ca = Conn(a, 0, 0, "d");
    TConnector* cb = Conn(b, 0, 0, "g");
    TConnector* cc = Conn(c, 0, 0, "h");
    Link(ca, cb);
    Link(cb, cc);
    Merge(T, false);
    const std::string& s = T->ScriptSource;
    EXPECT_EQ(Lines(s, "=A_d; ///A\r\n"), 2) << s;
    EXPECT_EQ(Lines(s, "B_g=A_d; ///A\r\n"), 1) << s;
    EXPECT_EQ(Lines(s, "Cc_h=A_d; ///A\r\n"), 1) << s;
    EXPECT_EQ(Num(T, "B_y"), 10);
    EXPECT_EQ(Num(T, "Cc_z"), 5);
    // Linked connectors are not carried over.
    EXPECT_TRUE(T->Connectors.empty());
}

// Sum terms over a net add up to 0 in the part that stays.
TEST_F(MergeTest, EquationNetworkBecomesStatements) {
    TObj* a = Part("A", "Sum(i) = 3;", T);
    TObj* b = Part("B", "Sum(i) - y = 0;", T);
    ProgF().BuildTree(T, false);
    Link(Conn(a, 0, 0, "i"), Conn(b, 0, 0, "i"));
    ProgF().RunInitial(T, true);
    ASSERT_TRUE(Msgs().empty());
    Merge(T, false);
    EXPECT_EQ(Lines(T->ScriptSource, "B_i+A_i=0; ///A\r\n"), 1) << T->ScriptSource;
    for (TObj* p : {a, b})
        for (TEquationData* e : p->Equations) {
            EXPECT_EQ(e->Collecting, 0);
            EXPECT_EQ(e->Active, 0);
        }
    EXPECT_EQ(Num(T, "A_i"), 3);
    EXPECT_EQ(Num(T, "B_y"), -3);
}

// Unlinked connectors of the merged children move onto the part that stays, where they were
// seen, each bound to the renamed variable it carried when that exists.
TEST_F(MergeTest, ConnectorsAreCopiedWhereTheyWereAndBoundByName) {
    TObj* a = Part("A", "d = 5; e = @x;", T);
    ProgF().BuildTree(T, true);
    a->PosX = 10;
    a->PosY = 5;
    a->MagX = 2;
    a->MagY = 3;
    a->Angle = M_PI / 2;
    TConnector* bound = Conn(a, 3, 1, "d");
    Conn(a, 1, 0, "");   // unbound
    Conn(a, 0, 0, "e");  // its variable's statement is left out
    Merge(T, false);
    ASSERT_EQ(T->Connectors.size(), 3u);
    TConnector* c = T->Connectors[0];
    EXPECT_EQ(c->Owner, T);
    EXPECT_NEAR(c->LocalX, bound->BoardX, 1e-9);
    EXPECT_NEAR(c->LocalY, bound->BoardY, 1e-9);
    EXPECT_NEAR(c->LocalX, 10 + 1 * 3, 1e-9);
    EXPECT_NEAR(c->LocalY, -3 * 2 - 5, 1e-9);
    EXPECT_EQ(c->Radius, 7);
    EXPECT_EQ(c->Mode, 1);
    EXPECT_EQ(c->ValueName(), "A_d");
    EXPECT_EQ(c->Links, nullptr);
    EXPECT_FALSE(T->Connectors[1]->IsBound());
    EXPECT_FALSE(T->Connectors[2]->IsBound());
}

// The inspector seam reaches the merge.
TEST_F(MergeTest, InspectorSeamMerges) {
    Part("C", "v = 1;", T);
    InstallInspectorServices();
    Inspector().MergeChildScripts(T, false);
    InstallInspector(nullptr);
    EXPECT_EQ(T->ScriptSource, "C_v=1; ///C\r\n");
}

} // namespace
