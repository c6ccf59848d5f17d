// Connector nets: binding, propagation of a net's driving value, link and unlink, automatic
// linking by overlap, dragging a part by a connector, and the connector symbol.
#include <cmath>

#include "NetFixture.h"
#include "model/Image.h"
#include "model/ObjTransform.h"

namespace {

using ConnectorNet = NetFixture;

TEST_F(ConnectorNet, BindingByNameKeepsOneConnectorPerVariable) {
    TObj* a = Part("a");
    TValData* v = Var(a, "v", 0);
    Var(a, "w", 0);
    TConnector* c0 = Conn(a, 0, 0, 0, "v");
    TConnector* c1 = Conn(a, 5, 0);
    EXPECT_EQ(c0->ValueName(), "v");
    EXPECT_EQ(v->ConnectorIndex, 0);

    c1->BindValueByName("v"); // takes the variable over
    EXPECT_EQ(c0->ValueIndex, -1);
    EXPECT_EQ(c1->ValueName(), "v");
    EXPECT_EQ(v->ConnectorIndex, 1);

    c1->BindValueByName("V"); // names compare with case
    EXPECT_EQ(c1->ValueIndex, -1);
    EXPECT_EQ(v->ConnectorIndex, -1);
    EXPECT_EQ(c1->ValueName(), "");

    // An index beyond the table counts as unbound everywhere.
    c1->ValueIndex = 400;
    EXPECT_FALSE(c1->IsBound());
    EXPECT_EQ(c1->Cell(), nullptr);
    EXPECT_EQ(c1->ValueName(), "");
}

// a (assigned) - wire - b (follows): linking copies the value, a change of a propagates.
TEST_F(ConnectorNet, DriverValueFollowsThroughAWire) {
    TObj* a = Part("a", -50, 0);
    TObj* wire = Part("w");
    TObj* b = Part("b", 50, 0);
    TValData* va = Var(a, "v", vfAssigned, 7);
    TValData* vb = Var(b, "v", 0, 1);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    TConnector* w0 = Conn(wire, -50, 0, 1);
    TConnector* w1 = Conn(wire, 50, 0, 1);

    w1->Link(cb, nullptr);
    EXPECT_EQ(vb->GetDouble(0), 1); // no driver yet: nothing changes
    EXPECT_TRUE(log.events.empty());
    w0->Link(ca, nullptr);
    EXPECT_TRUE(Linked(w0, ca));
    EXPECT_EQ(vb->GetDouble(0), 7);
    EXPECT_EQ(log.Count(vb, 205), 1);

    va->SetDouble(0, 9);
    va->NotifyChanged(0, a);
    EXPECT_EQ(vb->GetDouble(0), 9);
    EXPECT_EQ(log.Count(vb, 205), 2);

    std::vector<TConnector*> visited;
    std::vector<std::pair<std::string, TValData*>> values;
    CollectNetValues(cb, visited, values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].second, vb);
    EXPECT_EQ(values[1].second, va);
}

TEST_F(ConnectorNet, LoopsInANetEndAndEachCellIsSetOnce) {
    // Three parts in a ring, each node one bound connector plus an unbound pair.
    TObj* p[3] = {Part("p0"), Part("p1"), Part("p2")};
    TValData* v[3];
    TConnector* in[3];
    TConnector* out[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = Var(p[k], "v", k == 0 ? vfAssigned : 0, k == 0 ? 3 : 0);
        Conn(p[k], 0, 0, 0, "v");
        in[k] = Conn(p[k], -5, 0);
        out[k] = Conn(p[k], 5, 0);
    }
    // Bound terminals sit on the unbound nodes of the next part.
    p[1]->Connectors[0]->Link(out[0], nullptr);
    p[2]->Connectors[0]->Link(out[1], nullptr);
    p[0]->Connectors[0]->Link(out[2], nullptr);
    in[0]->Link(out[1], nullptr);
    in[1]->Link(out[2], nullptr);
    in[2]->Link(out[0], nullptr);
    log.events.clear();
    v[0]->SetDouble(0, 4);
    v[0]->NotifyChanged(0, p[0]);
    EXPECT_EQ(v[1]->GetDouble(0), 4);
    EXPECT_EQ(v[2]->GetDouble(0), 4);
    EXPECT_EQ(log.Count(v[1], 205), 1);
    EXPECT_EQ(log.Count(v[2], 205), 1);
    EXPECT_EQ(log.Count(v[0], 205), 0);
}

TEST_F(ConnectorNet, TwoAssignedEndsTheStartingSideDrives) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TValData* va = Var(a, "v", vfAssigned, 1);
    TValData* vb = Var(b, "v", vfAssigned, 2);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    cb->Link(ca, nullptr); // the pair completes in ca's call, which starts the walk
    EXPECT_EQ(va->GetDouble(0), 1);
    EXPECT_EQ(vb->GetDouble(0), 1);
    EXPECT_EQ(log.Count(vb, 205), 1);
}

TEST_F(ConnectorNet, UnlinkKeepsOrClearsBySide) {
    TObj* a = Part("a");
    TObj* wire = Part("w");
    TObj* b = Part("b");
    TObj* c = Part("c");
    TValData* va = Var(a, "v", vfAssigned, 5);
    TValData* vb = Var(b, "v", 0);
    TValData* vc = Var(c, "v", 0);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    TConnector* cc = Conn(c, 0, 0, 0, "v");
    TConnector* w0 = Conn(wire, -1, 0, 1);
    TConnector* w1 = Conn(wire, 1, 0, 1);
    w0->Link(ca, nullptr);
    w1->Link(cb, nullptr);
    w1->Link(cc, nullptr);
    ASSERT_EQ(vb->GetDouble(0), 5);
    ASSERT_EQ(vc->GetDouble(0), 5);
    log.events.clear();

    // c leaves: the wire keeps its driver, nothing changes on its side; c loses it.
    w1->Unlink(1, nullptr);
    EXPECT_FALSE(Linked(w1, cc));
    EXPECT_EQ(cc->Links, nullptr);
    EXPECT_EQ(vb->GetDouble(0), 5);
    EXPECT_EQ(log.Count(vb, 205) + log.Count(vb, 204), 0);
    EXPECT_EQ(vc->GetDouble(0), 0);
    EXPECT_EQ(log.Count(vc, 204), 1);

    // The driver's own link goes: the following side is cleared.
    log.events.clear();
    ca->UnlinkAll();
    EXPECT_EQ(ca->Links, nullptr);
    EXPECT_EQ(vb->GetDouble(0), 0);
    EXPECT_EQ(log.Count(vb, 204), 1);
    EXPECT_EQ(va->GetDouble(0), 5);
}

TEST_F(ConnectorNet, SolvedCellsAreNotFollowersAndANetWithoutDriverIsLeftAlone) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TObj* c = Part("c");
    TValData* va = Var(a, "v", 0, 3);
    TValData* vb = Var(b, "v", 0, 4);
    TValData* vc = Var(c, "v", vfSolved, 6);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    TConnector* cc = Conn(c, 0, 0, 0, "v");
    ca->Link(cb, nullptr);
    EXPECT_EQ(va->GetDouble(0), 3);
    EXPECT_EQ(vb->GetDouble(0), 4);
    ca->Unlink(0, nullptr);
    EXPECT_EQ(va->GetDouble(0), 3);
    EXPECT_EQ(vb->GetDouble(0), 4);
    EXPECT_TRUE(log.events.empty());

    // A cell solved by an equation is left to the solver.
    vb->Flags = vfAssigned;
    cc->Link(cb, nullptr);
    EXPECT_EQ(vc->GetDouble(0), 6);
}

// Overlap scores: the deeper overlap of one sibling wins; no overlap, no link; a link that
// stops overlapping is dropped; a following partner is pulled onto the connector.
TEST_F(ConnectorNet, AutoLinkByOverlap) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TObj* far = Part("far", 500, 0);
    TConnector* ca = Conn(a, 0, 0);
    TConnector* near1 = Conn(b, 8, 0); // d = 64 - 100 = -36
    TConnector* near2 = Conn(b, 3, 0); // d = 9 - 100 = -91: deeper
    Conn(far, 0, 0);
    std::vector<TEquationData*> pending;
    ca->AutoLink(&pending);
    EXPECT_TRUE(Linked(ca, near2));
    EXPECT_FALSE(Linked(ca, near1));
    ASSERT_NE(ca->Links, nullptr);
    EXPECT_EQ(ca->Links->size(), 1u);

    // b moves away (no link updates while suspended): the link is dropped at the next AutoLink.
    LinksSuspended = true;
    TObj::SetPosX(b, 100);
    LinksSuspended = false;
    ca->AutoLink(&pending);
    EXPECT_EQ(ca->Links, nullptr);
    EXPECT_EQ(near2->Links, nullptr);

    // A following wire end in reach is linked and dragged onto the connector.
    TObj* wire = Part("wire", 0, 0);
    TConnector* end = Conn(wire, 6, 0, 1);
    ca->AutoLink(&pending);
    EXPECT_TRUE(Linked(ca, end));
    end->UpdatePos();
    EXPECT_NEAR(end->BoardX, ca->BoardX, 1e-9);
    EXPECT_NEAR(end->BoardY, ca->BoardY, 1e-9);
    EXPECT_EQ(wire->LinkFlags, 0);
    EXPECT_TRUE(pending.empty());
}

TEST_F(ConnectorNet, AutoLinkPrefersAFollowingConnectorAlreadyLinked) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TConnector* ca = Conn(a, 0, 0);
    TConnector* linked = Conn(b, 9, 0, 1); // shallow overlap, already linked
    TConnector* deeper = Conn(b, 1, 0, 1);
    ca->Link(linked, nullptr);
    ca->AutoLink(nullptr);
    EXPECT_TRUE(Linked(ca, linked));
    EXPECT_FALSE(Linked(ca, deeper));
    // While the focus changes the plain overlap counts.
    a->LinkFlags = 0x80;
    ca->AutoLink(nullptr);
    a->LinkFlags = 0;
    EXPECT_TRUE(Linked(ca, deeper));
    EXPECT_FALSE(Linked(ca, linked));
}

struct DragCase {
    const char* name;
    double ax, ay, bx, by; // local points of the dragged end and of the pivot
    int pivots;            // following connectors besides the dragged one
    double tx, ty;         // target in the parent frame (y down)
    double magX, magY, angle;
    bool moves;
};

TEST_F(ConnectorNet, DragToTranslatesStretchesAndTurns) {
    const DragCase cases[] = {
        {"short drag", 10, 0, -10, 0, 1, 10.05, 0, 1, 1, 0, false},
        {"no pivot: translate", 10, 0, -10, 0, 0, 30, 7, 1, 1, 0, true},
        {"two pivots: translate", 10, 0, -10, 0, 2, 30, 7, 1, 1, 0, true},
        {"onto the pivot: stays", 10, 0, -10, 0, 1, -10.5, 0.5, 1, 1, 0, false},
        {"stretch along x", 10, 0, -10, 0, 1, 30, 0, 2, 1, 0, true},
        {"turn up", 10, 0, -10, 0, 1, -10, -20, 1, 1, M_PI / 2, true},
        {"stretch along y", 0, 10, 0, -10, 1, 0, 30, 1, 2, 0, true},
        {"diagonal", 10, 10, 0, 0, 1, 20, 30, 2, 3, 0, true},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        TObj* p = Part("p");
        TConnector* end = Conn(p, c.ax, c.ay, 1);
        TConnector* pivot = Conn(p, c.bx, c.by, c.pivots > 0 ? 1 : 0);
        if (c.pivots > 1) Conn(p, 0, 30, 1);
        double px = pivot->BoardX, py = pivot->BoardY;
        double ox = p->PosX, oy = p->PosY;
        end->DragTo(c.tx, c.ty);
        end->UpdatePos();
        pivot->UpdatePos();
        EXPECT_EQ(p->LinkFlags, 0);
        if (!c.moves) {
            EXPECT_EQ(p->PosX, ox);
            EXPECT_EQ(p->PosY, oy);
            EXPECT_EQ(p->MagX, 1);
        } else {
            EXPECT_NEAR(end->BoardX, c.tx, 1e-9);
            EXPECT_NEAR(end->BoardY, c.ty, 1e-9);
            EXPECT_NEAR(p->MagX, c.magX, 1e-9);
            EXPECT_NEAR(p->MagY, c.magY, 1e-9);
            EXPECT_NEAR(p->Angle, c.angle, 1e-9);
            if (c.pivots == 1) {
                EXPECT_NEAR(pivot->BoardX, px, 1e-9);
                EXPECT_NEAR(pivot->BoardY, py, 1e-9);
            }
        }
    }
}

// Moving a part pulls the following wire end linked to it; the wire turns about its other end.
TEST_F(ConnectorNet, MovingAPartPullsItsWire) {
    TObj* a = Part("a", 40, 0);
    TObj* wire = Part("wire");
    TConnector* ca = Conn(a, 0, 0);
    TConnector* w0 = Conn(wire, -20, 0, 1);
    TConnector* w1 = Conn(wire, 20, 0, 1);
    w1->DragTo(ca->BoardX, ca->BoardY);
    ca->Link(w1, nullptr);
    TObj::SetPosY(a, 40); // up by 40
    ca->UpdatePos();
    w1->UpdatePos();
    w0->UpdatePos();
    EXPECT_NEAR(w1->BoardX, ca->BoardX, 1e-9);
    EXPECT_NEAR(w1->BoardY, ca->BoardY, 1e-9);
    EXPECT_NEAR(w0->BoardX, -20, 1e-9);
    EXPECT_NEAR(w0->BoardY, 0, 1e-9);
    EXPECT_EQ(a->LinkFlags, 0);
    EXPECT_EQ(wire->LinkFlags, 0);
}

TEST_F(ConnectorNet, SymbolPixelsAndRectangles) {
    TObj* a = Part("a");
    TConnector* c = Conn(a, 0, 0);
    ObjTransform xf = ObjTransform::Translation(10, 10);
    TImg img(0, 0, 20, 20);
    std::fill(img.Pixels, img.Pixels + 20 * 20, 0u);
    TRect r = c->Draw(&img, xf, 1.0);
    EXPECT_EQ(r, (TRect{5, 5, 16, 16}));
    // Centre: white fill at 96, then the red cross at 192.
    EXPECT_EQ(img.Pixels[10 * 20 + 10], 0xC0FF1B1Bu);
    // Inside the circle off the cross: only the fill.
    EXPECT_EQ(img.Pixels[8 * 20 + 8], 0x60FFFFFFu);
    // Outside the outline: untouched.
    EXPECT_EQ(img.Pixels[5 * 20 + 5], 0u);

    // A driving bound cell fills black.
    Var(a, "v", vfAssigned);
    c->BindValueByName("v");
    std::fill(img.Pixels, img.Pixels + 20 * 20, 0u);
    c->Draw(&img, xf, 1.0);
    EXPECT_EQ(img.Pixels[8 * 20 + 8], 0x60000000u);

    // Clipped to the image; measured without one; a radius scaled below 1 draws nothing.
    EXPECT_EQ(c->Draw(&img, ObjTransform::Translation(0, 0), 1.0), (TRect{0, 0, 6, 6}));
    EXPECT_EQ(c->Draw(nullptr, ObjTransform::Translation(-3, 4), 2.0), (TRect{-13, -6, 8, 15}));
    std::fill(img.Pixels, img.Pixels + 20 * 20, 0u);
    EXPECT_EQ(c->Draw(&img, xf, 0.1), (TRect{10, 10, 11, 11}));
    EXPECT_EQ(img.Pixels[10 * 20 + 10], 0u);
    // Hostile radii stay bounded.
    c->Radius = 0x7FFFFFFF;
    TRect big = c->Draw(&img, xf, 1e9);
    EXPECT_EQ(big, (TRect{0, 0, 20, 20}));
}

TEST_F(ConnectorNet, PropagationSeamFollowsAChangedCell) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TValData* va = Var(a, "v", vfAssigned, 1);
    TValData* vb = Var(b, "v", 0, 0);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    // Linked as a stored document has them, without propagation.
    ca->Links = new std::vector<TConnector*>{cb};
    cb->Links = new std::vector<TConnector*>{ca};
    va->AssignFrom(*vb, 0, a); // 1 -> 0: a changed, so b follows (already 0: no event)
    EXPECT_EQ(log.Count(vb, 205), 0);
    va->SetDouble(0, 12);
    va->NotifyChanged(0, a);
    EXPECT_EQ(vb->GetDouble(0), 12);
    EXPECT_EQ(log.Count(vb, 205), 1);
}

} // namespace
