#include <cmath>
#include <numbers>

#include "FakeKind.h"
#include "TestKinds.h"
#include "PartTestUtil.h"
#include "model/ObjGeometry.h"

namespace {

constexpr double kPi = std::numbers::pi;

void ExpectRect(const TRect& r, int l, int t, int rt, int b) {
    EXPECT_EQ(r.Left, l);
    EXPECT_EQ(r.Top, t);
    EXPECT_EQ(r.Right, rt);
    EXPECT_EQ(r.Bottom, b);
}

void ExpectMatrix(const double* m, std::initializer_list<double> want, double tol = 1e-12) {
    int k = 0;
    for (double w : want)
        EXPECT_NEAR(m[k++], w, tol) << "coefficient " << (k - 1);
}

// Forward then inverse: a local point comes back.
void ExpectRoundTrip(const ObjTransform& t, double u, double v) {
    double x = t.Fwd[0] * u + t.Fwd[1] * v + t.Fwd[2];
    double y = t.Fwd[3] * u + t.Fwd[4] * v + t.Fwd[5];
    EXPECT_NEAR(t.Inv[0] * x + t.Inv[1] * y + t.Inv[2], u, 1e-9);
    EXPECT_NEAR(t.Inv[3] * x + t.Inv[4] * y + t.Inv[5], v, 1e-9);
}

void ToLocal(const ObjTransform& t, double x, double y, double& u, double& v) {
    u = t.Inv[0] * x + t.Inv[1] * y + t.Inv[2];
    v = t.Inv[3] * x + t.Inv[4] * y + t.Inv[5];
}

struct FakeBoard : TBoardServices {
    bool Edit = false;
    bool EditMode() override { return Edit; }
};

} // namespace

TEST_F(PartTest, ViewRootRectAndTransform) {
    TObj p(nullptr, "p", okExe);
    p.Width = 33;
    p.Height = 21;
    p.PosX = 50; // the view root's own placement is not applied
    p.Angle = 1;
    ObjTransform t;
    ExpectRect(TObj::GetViewRect(&p, &p, 1, 1, &t), -16, -10, 17, 11);
    ExpectMatrix(t.Inv, {1, 0, 0, 0, 1, 0});
    ExpectMatrix(t.Fwd, {1, 0, 0, 0, 1, 0});
    ExpectRect(TObj::GetViewRect(&p, &p, 2, 0, &t), -33, -21, 33, 21); // sy 0 means sx
    ExpectMatrix(t.Inv, {0.5, 0, 0, 0, 0.5, 0});
    ExpectMatrix(t.Fwd, {2, 0, 0, 0, 2, 0});
    ExpectRect(TObj::GetScaledRect(&p, &p, -1, nullptr), -16, -10, 17, 11); // magnitudes
}

TEST_F(PartTest, ChildRectsAndMatrices) {
    TObj root(nullptr, "root", okExe);
    TObj* c = new TObj(&root, "c", okExe);
    ObjTransform t;
    struct Case {
        const char* What;
        double X, Y, Mx, My, A, Sx, Sy;
        TRect Rect;
        std::vector<double> Inv, Fwd;
    } cases[] = {
        {"plain", 10, 20, 1, 1, 0, 1, 1, {-6, -36, 26, -4}, {1, 0, -10, 0, 1, 20}, {1, 0, 10, 0, 1, -20}},
        // The determinant 1e-10 is not above the threshold: no inverse.
        {"thin", 0, 0, 1e-10, 1, 0, 1, 1, {-1, -16, 1, 16}, {0, 0, 0, 0, 0, 0}, {1e-10, 0, 0, 0, 1, 0}},
        {"mirror", 0, 0, -1, 1, 0, 1, 1, {-16, -16, 16, 16}, {-1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 1, 0}},
        {"scaled view",
         10,
         20,
         1,
         1,
         0,
         2,
         3,
         {-12, -108, 52, -12},
         {0.5, 0, -10, 0, 1.0 / 3, 20},
         {2, 0, 20, 0, 3, -60}},
        {"magnified", 0, 0, 2, 0.5, 0, 1, 1, {-32, -8, 32, 8}, {0.5, 0, 0, 0, 2, 0}, {2, 0, 0, 0, 0.5, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        c->PosX = k.X, c->PosY = k.Y, c->MagX = k.Mx, c->MagY = k.My, c->Angle = k.A;
        TRect r = TObj::GetViewRect(c, &root, k.Sx, k.Sy, &t);
        ExpectRect(r, k.Rect.Left, k.Rect.Top, k.Rect.Right, k.Rect.Bottom);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(t.Inv[i], k.Inv[size_t(i)], 1e-12) << "inv " << i;
            EXPECT_NEAR(t.Fwd[i], k.Fwd[size_t(i)], 1e-12) << "fwd " << i;
        }
    }
    // The mirrored part's inverse has a negative determinant.
    c->PosX = c->PosY = 0, c->MagX = -1, c->MagY = 1;
    TObj::GetViewRect(c, &root, 1, 1, &t);
    EXPECT_LT(t.Inv[0] * t.Inv[4] - t.Inv[1] * t.Inv[3], 0);

    // A quarter turn anticlockwise: the right edge's centre goes to the top.
    c->MagX = 1;
    c->Width = 40;
    c->Height = 20;
    c->PosX = 5;
    c->Angle = kPi / 2;
    TRect r = TObj::GetViewRect(c, &root, 1, 1, &t);
    EXPECT_TRUE(r.Left <= -5 && r.Left >= -6 && r.Right >= 15 && r.Right <= 16) << r.Left << " " << r.Right;
    EXPECT_TRUE(r.Top <= -20 && r.Top >= -21 && r.Bottom >= 20 && r.Bottom <= 21);
    EXPECT_NEAR(t.Fwd[0] * 20 + t.Fwd[2], 5, 1e-9);
    EXPECT_NEAR(t.Fwd[3] * 20 + t.Fwd[5], -20, 1e-9);
    ExpectRoundTrip(t, 3, -7);
    ExpectRoundTrip(t, -20, 10);

    // A zero-width part is degenerate: no linear terms, offsets only.
    c->Angle = 0;
    c->Width = 0;
    TObj::GetViewRect(c, &root, 1, 1, &t);
    ExpectMatrix(t.Inv, {0, 0, -5, 0, 0, 0});
    ExpectMatrix(t.Fwd, {0, 0, 5, 0, 0, 0});

    // A value the integer rectangle cannot hold gives (-1, -1, 1, 1).
    c->Width = 32;
    c->PosX = 1e300;
    ExpectRect(TObj::GetViewRect(c, &root, 1, 1), -1, -1, 1, 1);
}

TEST_F(PartTest, CornersAndLevels) {
    TObj root(nullptr, "root", okExe);
    TObj* a = new TObj(&root, "a", okExe);
    TObj* b = new TObj(a, "b", okExe);
    a->PosX = 10;
    a->MagX = 2;
    b->PosX = 5;
    b->PosY = 1;
    double xs[4], ys[4];
    EXPECT_FALSE(TObj::GetCorners(b, a, xs, ys));
    EXPECT_EQ(xs[0], -11);
    EXPECT_EQ(ys[0], -17);
    EXPECT_EQ(xs[2], 21);
    EXPECT_TRUE(TObj::GetCorners(b, &root, xs, ys));
    EXPECT_EQ(xs[0], 10 + 2 * -11.0);
    EXPECT_EQ(xs[1], 10 + 2 * 21.0);
    double px[1] = {0}, py[1] = {0};
    LocalToAncestor(b, &root, px, py, 1);
    EXPECT_EQ(px[0], 20);
    EXPECT_EQ(py[0], -1);
    // An ancestor that is not met: the walk ends at the root.
    TObj other(nullptr, "o", okExe);
    px[0] = py[0] = 0;
    LocalToAncestor(b, &other, px, py, 1);
    EXPECT_EQ(px[0], 20);

    // Locked: the parent's scale is taken out again.
    b->MagX = 2;
    b->Lock = true;
    EXPECT_FALSE(TObj::GetCorners(b, a, xs, ys));
    // A vanishing magnification counts as 1e-10.
    b->Lock = false;
    b->MagX = 0;
    EXPECT_TRUE(TObj::GetCorners(b, a, xs, ys));
    EXPECT_NEAR(xs[1] - xs[0], 32e-10, 1e-14);
}

TEST_F(PartTest, ContentAndTreeRects) {
    TModelShapes shapes; // pens are styles their figure draws
    TObj root(nullptr, "root", okExe);
    TObj* p = new TObj(&root, "p", okExe);
    p->Width = 3;
    p->Height = 40;
    ExpectRect(TObj::GetContentRect(p, false), -8, -20, 9, 20);

    p->Width = p->Height = 10;
    TObj* c = new TObj(p, "c", okExe);
    c->PosX = 100;
    TObj* pen = new TObj(p, "pen", okPen);
    pen->PosX = -500;
    ExpectRect(TObj::GetContentRect(p, true), -5, -16, 116, 16);
    ExpectRect(TObj::GetTreeRect(p, p, 1, 1, false), -5, -16, 116, 16);
    ExpectRect(TObj::GetTreeRect(p, p, 2, 2, true), 168, -32, 232, 32);

    // A child on another page counts too; while running a Local child counts only with Clip
    // directly under the view root.
    SetPages(p, 2);
    TObj* far = new TObj(p, "far", okExe);
    p->Pages[0].Entries->pop_back();
    EntryOn(far, 1).PosX = 0;
    far->PosY = -200;
    ExpectRect(TObj::GetTreeRect(p, p, 1, 1, true), -16, -16, 116, 216);
    far->Local = true;
    App().IsRunning = 1;
    ExpectRect(TObj::GetTreeRect(p, p, 1, 1, true), 84, -16, 116, 16);
    far->Clip = true;
    ExpectRect(TObj::GetTreeRect(p, p, 1, 1, true), -16, -16, 116, 216);
    ExpectRect(TObj::GetTreeRect(&root, &root, 1, 1, true), -5, -16, 116, 16);
}

TEST_F(PartTest, HitTests) {
    TObj root(nullptr, "root", okExe);
    TObj* p = new TObj(&root, "p", okExe);
    ObjTransform t;
    TObj::GetViewRect(p, &root, 1, 1, &t);
    struct Case {
        double X, Y;
        int Margin;
        bool Hit;
    } plain[] = {
        {16, 16, 0, true}, {-16, -16, 0, true}, {16.01, 0, 0, false}, {17, 0, 1, true}, {17.5, 0, 1, false}};
    for (const Case& k : plain)
        EXPECT_EQ(TObj::HitTest(p, &root, k.X, k.Y, k.Margin, t), k.Hit) << k.X;

    // Magnified 2: a margin of 2 view pixels is 1 local unit.
    p->MagX = p->MagY = 2;
    TObj::GetViewRect(p, &root, 1, 1, &t);
    EXPECT_TRUE(TObj::HitTest(p, &root, 17, 0, 2, t));
    EXPECT_FALSE(TObj::HitTest(p, &root, 17.5, 0, 2, t));

    // Rotated a quarter turn, 40 x 10: long along the view's y axis. View points go through
    // the inverse matrix to the part's frame.
    p->MagX = p->MagY = 1;
    p->Width = 40;
    p->Height = 10;
    p->Angle = kPi / 2;
    TObj::GetViewRect(p, &root, 1, 1, &t);
    struct ViewCase {
        double X, Y;
        bool Hit;
    } rotated[] = {{0, 18, true},  {0, -18, true}, {4, 0, true},
                   {18, 0, false}, {6, 0, false},  {0, 21, false}};
    for (const ViewCase& k : rotated) {
        double u, v;
        ToLocal(t, k.X, k.Y, u, v);
        EXPECT_EQ(TObj::HitTest(p, &root, u, v, 0, t), k.Hit) << k.X << "," << k.Y;
    }
    // Rotated and scaled 0.5 by the view: a margin of 1 view pixel is 2 local units.
    TObj::GetViewRect(p, &root, 0.5, 0.5, &t);
    double u, v;
    ToLocal(t, 3.5, 0, u, v); // 7 local units off the centre across the part (5 + 2 margin)
    EXPECT_TRUE(TObj::HitTest(p, &root, u, v, 1, t));
    EXPECT_FALSE(TObj::HitTest(p, &root, u, v, 0, t));

    // Clip: a child that may not be drawn outside its parent is hit only inside it.
    p->Angle = 0;
    p->Width = p->Height = 20;
    TObj* c = new TObj(p, "c", okExe);
    c->PosX = 15;
    c->Width = c->Height = 20;
    EXPECT_TRUE(TObj::HitTest(c, &root, 4, 0, 0, t));
    c->Clip = true;
    EXPECT_FALSE(TObj::HitTest(c, &root, 4, 0, 0, t));
    EXPECT_TRUE(TObj::HitTest(c, &root, -10, 0, 0, t));
    EXPECT_FALSE(TObj::HitTest(c, p, 4, 0, 0, t)); // the parent clips even as the view root
    EXPECT_TRUE(TObj::HitTest(c, c, 4, 0, 0, t));  // a part as its own view root: no clip
    c->Local = true;                               // Local with Clip: drawn one level up, no clip
    EXPECT_TRUE(TObj::HitTest(c, &root, 4, 0, 0, t));
    c->Local = false;
    SimState().FocusObj = p; // the focus part's children are never clipped
    EXPECT_TRUE(TObj::HitTest(c, &root, 4, 0, 0, t));
}

TEST_F(PartTest, EffectiveDrawRates) {
    TModelShapes shapes; // pens are styles their figure draws
    FakeBoard board;
    InstallBoard(&board);
    TObj root(nullptr, "root", okExe);
    TObj* p = new TObj(&root, "p", okExe);
    TObj* g = new TObj(p, "g", okExe);
    g->Local = g->Clip = true;
    struct Case {
        const char* What;
        TObj* View;
        bool Running, Edit;
        int Expect;
    } cases[] = {
        {"Local+Clip under the view root", p, false, false, 255},
        {"one level deeper, not running", &root, false, false, 127},
        {"one level deeper, editing", &root, true, true, 127},
        {"one level deeper, running", &root, true, false, 0},
    };
    for (const Case& k : cases) {
        App().IsRunning = k.Running;
        board.Edit = k.Edit;
        EXPECT_EQ(GetEffectiveDrawRate(g, k.View), k.Expect) << k.What;
    }
    App().IsRunning = 0;
    g->Local = g->Clip = false;
    g->DrawRate = 128;
    p->DrawRate = 128;
    root.DrawRate = 0; // the view root's own rate is not applied
    EXPECT_EQ(GetEffectiveDrawRate(g, &root), 64);
    App().IsRunning = 1;
    SimState().FocusObj = g;
    p->DrawRate = 255;
    EXPECT_EQ(GetEffectiveDrawRate(g, &root), 95); // 255 * 3 / 4 = 191, * 128 / 255
    TObj* pen = new TObj(p, "pen", okPen);
    pen->Local = true;
    EXPECT_EQ(GetEffectiveDrawRate(pen, &root), 255);
    InstallBoard(nullptr);
}

namespace {
TObj* gPen = nullptr;
struct FakeFigureAndText {
    static inline TKindRect DrawRect{-20, -10, 30, 10};
    static inline int Pending = 0;
    struct Figure : TKindData, TKindFigure {
        explicit Figure(TObj* p) : TKindData(p, p->Kind) {}
        TKindFigure* AsFigure() override { return this; }
        TObj* GetPen() override { return gPen; }
    };
    struct Pen : TKindData, TKindPen {
        explicit Pen(TObj* p) : TKindData(p, p->Kind) {}
        TKindPen* AsPen() override { return this; }
        uint8_t GetPenMode() override { return 1; }
    };
    struct Text : TKindData, TKindText {
        explicit Text(TObj* p) : TKindData(p, p->Kind) {}
        TKindText* AsText() override { return this; }
        bool GetDrawRect(TKindRect& r) override {
            r = DrawRect;
            return true;
        }
        bool HasPendingText() override { return Pending > 0; }
        void ApplyPendingText() override { --Pending; }
    };
    TScopedKind Draw{okDraw, MakeFake<Figure>};
    TScopedKind PenKind{okPen, MakeFake<Pen>};
    TScopedKind TextKind{okText, MakeFake<Text>};
    ~FakeFigureAndText() { gPen = nullptr; }
};
} // namespace

TEST_F(PartTest, FigurePenMarginAndTextFrames) {
    FakeFigureAndText kinds;
    TObj root(nullptr, "root", okExe);
    TObj* fig = new TObj(&root, "fig", okDraw);
    gPen = new TObj(fig, "pen", okPen);
    gPen->Height = 4;
    // Margin 4, doubled for pen mode 1.
    ExpectRect(TObj::GetViewRect(fig, fig, 1, 1), -24, -24, 24, 24);
    ExpectRect(TObj::GetViewRect(fig, &root, 2, 2), -48, -48, 48, 48);

    TObj* txt = new TObj(&root, "txt", okText);
    txt->PosX = 100;
    FakeFigureAndText::Pending = 1;
    ExpectRect(TObj::GetViewRect(txt, txt, 2, 1), -40, -10, 60, 10);
    EXPECT_EQ(FakeFigureAndText::Pending, 0); // the deferred text was applied first
    ObjTransform t;
    ExpectRect(TObj::GetViewRect(txt, &root, 1, 1, &t), 80, -10, 130, 10);
    EXPECT_EQ(t.Fwd[2], 100); // the matrix still centres the Width x Height rectangle
    EXPECT_TRUE(TObj::HitTest(txt, &root, 30, 0, 0, t));
    EXPECT_FALSE(TObj::HitTest(txt, &root, 31, 0, 0, t));
    double xs[4], ys[4];
    TObj::GetTextFrameCorners(txt, &root, xs, ys);
    EXPECT_EQ(xs[0], 80);
    EXPECT_EQ(ys[2], 10);
}
