// Drawing figure parts: the path's pieces (straight turns, arcs, lengths, closing), the even-odd
// fill with arcs, the thick-line raster (caps, joins, coverage, tip columns) and golden images of
// whole figures with their pens and paints.
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "FigureFixture.h"
#include "parts/GoldenImage.h"
#include "imaging/ImageObjData.h"
#include "model/ObjTransform.h"
#include "parts/figure/FigurePath.h"
#include "parts/figure/LineImage.h"

namespace {

// A transform of the part's frame to the view: x' = a x + b y + c, y' = d x + e y + f.
ObjTransform Affine(double a, double b, double c, double d, double e, double f) {
    ObjTransform t;
    // The determinant of the 2 x 2 part must not be zero, since the inverse divides by it.
    const double det = a * e - b * d;
    t.Fwd[0] = a, t.Fwd[1] = b, t.Fwd[2] = c, t.Fwd[3] = d, t.Fwd[4] = e, t.Fwd[5] = f;
    t.Inv[0] = e / det, t.Inv[1] = -b / det, t.Inv[3] = -d / det, t.Inv[4] = a / det;
    // The inverse offset undoes the shift after the inverse turn and scale. For x' = 2x + 10 the
    // factor is 0.5 and the offset -(0.5 * 10) = -5, so 12 goes back to 1.
    t.Inv[2] = -(t.Inv[0] * c + t.Inv[1] * f);
    t.Inv[5] = -(t.Inv[3] * c + t.Inv[4] * f);
    return t;
}

// A short form of a figure point for the tables below: its type, then its position in the part's
// frame.
struct Pt {
    uint8_t Type;
    double X, Y;
};

// Holds one figure and, if asked for, its pen and paint as child parts. A test sets points and
// styles first, then draws through DrawFigure or builds the path itself with BuildFigurePath.
class FigureDraw : public FigureKinds {
  public: // the golden cases set figures up from outside
    // As a member it exists before SetUp runs, so the image kind is in place by the time
    // AddDrawing creates an image part.
    TScopedKind ImageKind{okImage, CreateImageObjData};
    TObj* Fig = nullptr;
    TObj* PenPart = nullptr;
    TObj* PaintPart = nullptr;

    void SetUp() override {
        FigureKinds::SetUp();
        Fig = new TObj(Root.get(), "fig", okDraw);
        Fig->Width = 64;
        Fig->Height = 64;
    }
    // Looked up at each call, so it follows Fig when a test replaces the figure.
    TDrawObjData& Data() { return *DrawObjData(Fig); }
    // Replaces the points entirely. Building a path can turn smooth points into corners in the
    // figure itself, so a test that needs the original types sets them again.
    void SetPoints(const std::vector<Pt>& pts) {
        Data().Points.clear();
        for (const Pt& p : pts)
            Data().Points.push_back(FigurePoint{p.Type, p.X, p.Y});
    }
    // The width is the length of the pen's tip along the path, the height is the thickness of the
    // line.
    TPenObjData& AddPen(double width, double height, uint8_t mode, uint32_t colour) {
        PenPart = new TObj(Fig, "pen", okPen);
        PenPart->Width = width;
        PenPart->Height = height;
        TPenObjData& pen = *PenObjData(PenPart);
        pen.Mode = mode;
        pen.Color = colour;
        return pen;
    }
    TPaintObjData& AddPaint(uint8_t kind, uint32_t colour, uint32_t colour2 = 0) {
        PaintPart = new TObj(Fig, "paint", okPaint);
        PaintPart->Width = 16;
        PaintPart->Height = 16;
        TPaintObjData& paint = *PaintObjData(PaintPart);
        paint.Kind = kind;
        paint.Color = colour;
        paint.Color2 = colour2;
        // A second colour of 0 means "none", so black cannot be chosen as second colour through
        // this helper.
        paint.UseColor2 = colour2 != 0;
        return paint;
    }
    // An image child of a style part: two colours side by side.
    void AddDrawing(TObj* part, uint32_t left, uint32_t right) {
        TObj* img = new TObj(part, "img", okImage);
        img->Width = part->Width;
        img->Height = part->Height;
        // The raster has exactly the part's size. With a width of 12, columns 0 to 5 take the left
        // colour and 6 to 11 the right.
        TImg raster(0, 0, int32_t(img->Width), int32_t(img->Height));
        for (int32_t y = 0; y < raster.Height; ++y)
            for (int32_t x = 0; x < raster.Width; ++x)
                raster.At(x, y) = x < raster.Width / 2 ? left : right;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(StoreImagePartPage(img, raster));
    }
    // Draws the figure into a w x h image with its top-left pixel at view (0, 0).
    TImg DrawFigure(const ObjTransform& xf, int w = 64, int h = 64, uint32_t background = 0, double scale = 1.0) {
        TImg img(0, 0, w, h);
        img.Fill(background);
        TKindDrawArgs args;
        args.Target = &img;
        args.Clip = TKindRect{0, 0, w, h};
        args.Transform = &xf;
        // The scale is handed over separately from the transform and is not worked out from it;
        // the tests keep it at 1 even where the transform scales.
        args.ScaleX = args.ScaleY = scale;
        args.ViewRoot = Root.get();
        // Goes through the part's own draw, so fill and stroke both run and the stroke sizes that
        // later helpers read are set.
        Data().Draw(args);
        return img;
    }
    int AlphaAt(const TImg& img, int x, int y) { return int(img.At(x, y) >> 24); }
};

// Puts the figure's origin at pixel (32, 32), the middle of the default 64 x 64 image.
const ObjTransform kCentre = ObjTransform::Translation(32, 32);
// A closed figure with one arc.
const std::vector<Pt> kClosed = {{dptCorner, -22, -18}, {dptSmooth, 0, -26}, {dptCorner, 22, -18},
                                 {dptCorner, 18, 20},   {dptCorner, -18, 22}, {dptCorner, -22, -18}};

// ---------------------------------------------------------------------------------------------
// Path

TEST_F(FigureDraw, SmoothPointWithATurnOfAtMostFiveDegreesDrawsStraight) {
    struct Case {
        double degrees;
        uint8_t kind;
    };
    for (const Case& c : {Case{4.9, ppkStraight}, Case{5.1, ppkArc}, Case{-4.9, ppkStraight}, Case{30, ppkArc}}) {
        const double a = c.degrees * M_PI / 180;
        // The first piece runs along the x axis, so the angle of the second piece is the turn
        // itself: 4.9 degrees stays straight, 5.1 makes an arc, and the sign does not matter.
        SetPoints({{dptCorner, -20, 0}, {dptSmooth, 0, 0}, {dptCorner, 20 * std::cos(a), 20 * std::sin(a)}});
        const TFigurePath path = BuildFigurePath(Data(), kCentre, 0);
        // There is one entry for each point. Entry 0 is the start, and entry 1 carries the piece
        // that the smooth point decides.
        ASSERT_EQ(path.Segments.size(), 3u);
        EXPECT_EQ(path.Segments[1].Kind, c.kind) << c.degrees;
        EXPECT_EQ(Data().Points[1].Type, dptSmooth) << "the stored point stays smooth";
    }
}

TEST_F(FigureDraw, ArcLengthIsTheThirtyThreePointPolylineAndCountsOnePercentMore) {
    // A half circle of radius 10 around the origin, then a straight piece of 7.
    SetPoints({{dptCorner, -10, 0}, {dptSmooth, 0, 10}, {dptCorner, 10, 0}, {dptCorner, 10, -7}});
    for (double scale : {1.0, 2.5}) {
        // The shift by 5 must not affect lengths; the scale must.
        const TFigurePath path = BuildFigurePath(Data(), Affine(scale, 0, 5, 0, scale, 5), 0);
        const PathSegment& arc = path.Segments[1];
        ASSERT_EQ(arc.Kind, ppkArc);
        // The half circle is measured as 32 chords, each spanning pi / 32, so one chord is 2 * 10
        // * sin(pi / 64). At scale 1 the sum is about 31.403, slightly below the true 31.416.
        const double expected = scale * 32 * 2 * 10 * std::sin(M_PI / 64);
        EXPECT_NEAR(arc.Length, expected, 1e-9);
        // The radius stays in the part's frame, so it is 10 at both scales, while the length is
        // measured in the view.
        EXPECT_NEAR(arc.Radius, 10, 1e-9);
        EXPECT_NEAR(arc.VX, 0, 1e-9) << "an arc entry holds its centre in the part's frame";
        const PathSegment& after = path.Segments[3];
        // The arc takes up entries 1 and 2, so the straight piece is entry 3. It starts at 1.01
        // times the arc's length, about 31.717 at scale 1, and not at the length itself.
        EXPECT_NEAR(after.StartLength, 1.01 * expected, 1e-9);
        EXPECT_NEAR(after.Length, 7 * scale, 1e-9);
    }
}

TEST_F(FigureDraw, SmoothEndsAndSecondSmoothPointsBecomeCornersInTheFigure) {
    SetPoints({{dptSmooth, -20, 0},
               {dptSmooth, -10, 10},
               {dptSmooth, 0, 12},
               {dptSmooth, 10, 10},
               {dptSmooth, 15, 0},
               {dptSmooth, 20, -10}});
    // Called for its effect on the stored points; the returned path is not needed.
    BuildFigurePath(Data(), kCentre, 0);
    // The two ends become corners. In between, a smooth point that follows a kept smooth one
    // becomes a corner, so 1 and 3 stay smooth while 2 and 4 do not.
    const uint8_t expected[] = {dptCorner, dptSmooth, dptCorner, dptSmooth, dptCorner, dptCorner};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Data().Points[size_t(i)].Type, expected[i]) << i;
}

TEST_F(FigureDraw, OnePointFigureHasTwoEqualEntriesAndClosesWithATexturedPen) {
    SetPoints({{dptCorner, 3, 4}});
    TFigurePath path = BuildFigurePath(Data(), kCentre, 10);
    // The single point is entered twice, giving a piece of length 0 for the stroke to work on,
    // while PointCount stays 1.
    ASSERT_EQ(path.Segments.size(), 2u);
    EXPECT_EQ(path.PointCount, 1);
    EXPECT_EQ(path.Segments[1].Length, 0.0);
    // The entry holds view coordinates: 3 + 32 = 35.
    EXPECT_EQ(path.Segments[1].VX, 35.0);
    EXPECT_TRUE(path.Closed);
    // The gap of 0 is below half of 10, so the path above is closed. With a texture length of 0
    // the test is 0 < 0, and the path stays open.
    EXPECT_FALSE(BuildFigurePath(Data(), kCentre, 0).Closed);
    TImg img(0, 0, 64, 64);
    std::vector<uint8_t> mask;
    // A point encloses no area, so no mask is built and the caller has nothing to fill.
    EXPECT_FALSE(BuildFillMask(img, kCentre, path, mask));

    // A round pen draws a dot there; a paint fills nothing.
    AddPen(10, 8, pmRoundSolid, 0x0000FF);
    AddPaint(pkFlat, 0xFF0000);
    const TImg out = DrawFigure(kCentre);
    EXPECT_EQ(out.At(35, 37), 0xFF0000FFu);
    // Twelve rows below the point at (35, 36), well outside the dot's radius of 4.
    EXPECT_EQ(AlphaAt(out, 35, 48), 0);
    // A whole dot, not half of one.
    for (int d : {2, 3, 4})
        EXPECT_EQ(AlphaAt(out, 35 - d, 36), AlphaAt(out, 35 + d, 36)) << d;
    EXPECT_EQ(AlphaAt(out, 31, 36), 255);
    for (int k = 0; k < 64 * 64; ++k)
        ASSERT_NE(out.Pixels[k] & 0x00FFFFFFu, 0xFF0000u);
}

TEST_F(FigureDraw, EndsCloserThanHalfTheTextureLengthCloseThePath) {
    SetPoints({{dptCorner, 0, 0}, {dptCorner, 20, 0}, {dptCorner, 20, 20}, {dptCorner, 0, 4}});
    // The ends lie 4 apart. Half of 8.1 is 4.05, so the path closes; half of 8.0 is exactly 4, and
    // an equal gap does not close it.
    EXPECT_TRUE(BuildFigurePath(Data(), kCentre, 8.1).Closed);
    EXPECT_FALSE(BuildFigurePath(Data(), kCentre, 8.0).Closed);
    // Doubling the view doubles the gap.
    EXPECT_FALSE(BuildFigurePath(Data(), Affine(2, 0, 0, 0, 2, 0), 8.1).Closed);
}

// ---------------------------------------------------------------------------------------------
// Fill

TEST_F(FigureDraw, FillClosesAnOpenPathWithAStraightEdge) {
    // An open V; the fill is the triangle.
    SetPoints({{dptCorner, -20, -20}, {dptCorner, 0, 20}, {dptCorner, 20, -20}});
    AddPaint(pkFlat, 0x00FF00);
    const TImg out = DrawFigure(kCentre);
    EXPECT_EQ(out.At(32, 20), 0xFF00FF00u);
    // The closing edge runs along y = -20, which is view row 12, so rows 13 and 11 lie on either
    // side of it.
    EXPECT_EQ(out.At(32, 13), 0xFF00FF00u) << "just inside the closing edge";
    EXPECT_EQ(out.At(32, 11), 0u) << "outside the closing edge";
    // At this height the left side of the V is at about column 26, so column 16 is outside.
    EXPECT_EQ(out.At(16, 40), 0u);
}

TEST_F(FigureDraw, RowsThroughAVertexCountItOnceOrTwiceByMinBelowRowAtMostMax) {
    // A diamond: top (0,-10), right (10,0), bottom (0,10), left (-10,0) around view (32, 32).
    SetPoints({{dptCorner, 0, -10}, {dptCorner, 10, 0}, {dptCorner, 0, 10}, {dptCorner, -10, 0}});
    const TFigurePath path = BuildFigurePath(Data(), kCentre, 0);
    TImg img(0, 0, 64, 64);
    std::vector<uint8_t> mask;
    // An edge counts for a row when min < row <= max. At the top, row 22, both edges have their
    // minimum, so neither counts. At the bottom, row 42, both have their maximum and meet in
    // column 32. In row 32 just the upper edge of each side counts, which keeps the number of
    // crossings even.
    ASSERT_TRUE(BuildFillMask(img, kCentre, path, mask));
    // The mask is stored row by row, with one byte for each pixel of the 64-wide image.
    auto at = [&](int x, int y) { return int(mask[size_t(y) * 64 + size_t(x)]); };
    EXPECT_EQ(at(32, 22), 0) << "the top vertex row meets nothing";
    EXPECT_EQ(at(32, 23), 255);
    EXPECT_EQ(at(32, 42), 255) << "the bottom vertex row gets two crossings at the vertex";
    EXPECT_EQ(at(31, 42), 0);
    EXPECT_EQ(at(22, 32), 255) << "a row through a side vertex counts it once";
    EXPECT_EQ(at(21, 32), 0);
}

TEST_F(FigureDraw, ArcFillFollowsTheCircleExactly) {
    // A half disc of radius 20 below the chord from (-20, 0) to (20, 0), mirrored and turned.
    SetPoints({{dptCorner, -20, 0}, {dptSmooth, 0, 20}, {dptCorner, 20, 0}});
    // The same half disc is shown plainly, mirrored top to bottom and turned by a quarter, so the
    // arc is crossed in both directions and from different sides.
    for (const ObjTransform& xf : {kCentre, Affine(1, 0, 32, 0, -1, 32), Affine(0, -1, 32, 1, 0, 32)}) {
        const TFigurePath path = BuildFigurePath(Data(), xf, 0);
        TImg img(0, 0, 64, 64);
        std::vector<uint8_t> mask;
        ASSERT_TRUE(BuildFillMask(img, xf, path, mask));
        int filled = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                double u, v; // back to the part's frame
                // Taking the pixel back through the inverse allows one rule, written for the
                // untransformed half disc, to serve the three views.
                u = xf.Inv[0] * x + xf.Inv[1] * y + xf.Inv[2];
                v = xf.Inv[3] * x + xf.Inv[4] * y + xf.Inv[5];
                // Pixels within a tenth of the circle, or in a narrow band at the chord, are in
                // neither group: rounding may decide them either way.
                const bool inside = v > 0.01 && u * u + v * v < 19.9 * 19.9;
                const bool outside = v < -0.99 || u * u + v * v > 20.1 * 20.1;
                const int m = mask[size_t(y) * 64 + size_t(x)];
                if (inside) {
                    EXPECT_EQ(m, 255) << x << "," << y;
                }
                if (outside) {
                    EXPECT_EQ(m, 0) << x << "," << y;
                }
                filled += m == 255;
            }
        // The exact area is about 628 pixels. The count catches gaps and spills in the undecided
        // band that the two tests above let pass.
        EXPECT_NEAR(filled, M_PI * 400 / 2, 40);
    }
}

TEST_F(FigureDraw, NearlyFullArcOnALevelChordFillsTheChordRow) {
    // Chord from (-3, 0) to (3, 0): the arc through (0, 60) spans more than 2 pi - 0.5.
    for (const double half : {3.0, 15.0}) {
        SetPoints({{dptCorner, -half, 0}, {dptSmooth, 0, 60}, {dptCorner, half, 0}});
        const ObjTransform xf = ObjTransform::Translation(40, 4);
        const TFigurePath path = BuildFigurePath(Data(), xf, 0);
        TImg img(0, 0, 80, 70);
        std::vector<uint8_t> mask;
        ASSERT_TRUE(BuildFillMask(img, xf, path, mask));
        // With half = 3 the circle has a radius of about 30.1 and the chord leaves out about 0.2
        // radians, so the arc counts as nearly full. With half = 15 about 0.98 radians are left
        // out, and it does not.
        const bool full = std::fabs(path.Segments[1].OutAngle - path.Segments[1].InAngle) > 2 * M_PI - 0.5;
        EXPECT_EQ(full, half == 3.0);
        // Row 4 is the chord's row and column 40 its middle. It is filled just for the nearly full
        // arc.
        EXPECT_EQ(mask[4 * 80 + 40], full ? 255 : 0) << half;
        // Thirty rows further down lies the inside of both circles, which is filled in either
        // case.
        EXPECT_EQ(mask[34 * 80 + 40], 255) << half;
    }
}

TEST_F(FigureDraw, FillOfAnOpaqueFlatPaintEqualsTheMaskFill) {
    SetPoints(kClosed);
    TPaintObjData& paint = AddPaint(pkFlat, 0x30A050);
    TImg background(0, 0, 64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            background.At(x, y) = (x + y) % 3 ? 0x80102030u : 0u; // translucent and empty pixels
    for (const uint8_t rate : {uint8_t(255), uint8_t(128)}) {
        PaintPart->DrawRate = rate;
        // SolidFill gives a colour just for paint that can be written without blending; at rate
        // 128 it gives 0.
        EXPECT_EQ(paint.SolidFill() != 0, rate == 255);
        const TFigurePath path = BuildFigurePath(Data(), kCentre, 0);
        TImg runs = background;
        // Both fills start from copies of the same background: this one through FillPath, the
        // other through a mask and FillMask. They have to agree pixel for pixel at both rates.
        ASSERT_FALSE(RectEmpty(FillPath(runs, PaintPart, kCentre, path, 1, 1, Root.get(), Data())));
        TImg masked = background;
        std::vector<uint8_t> mask;
        ASSERT_TRUE(BuildFillMask(masked, kCentre, path, mask));
        paint.FillMask(masked, mask.data(), Data());
        int differ = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                differ += runs.At(x, y) != masked.At(x, y);
        EXPECT_EQ(differ, 0) << "rate " << int(rate);
    }
    paint.Kind = pkLinear;
    PaintPart->DrawRate = 255;
    EXPECT_EQ(paint.SolidFill(), 0u) << "a gradient needs its mask";
}

TEST_F(FigureDraw, RowCrossingsAreNotLimitedInNumber) {
    // A comb of 800 teeth: 1,600 crossings on the middle row.
    std::vector<Pt> pts;
    // A tooth hangs from y = 0 at 2k to its tip at (2k + 1, 10). The next tooth starts where its
    // right side comes back up, so the teeth touch at their bases.
    for (int k = 0; k < 800; ++k) {
        pts.push_back({dptCorner, k * 2.0, 0});
        pts.push_back({dptCorner, k * 2.0 + 1, 10});
    }
    pts.push_back({dptCorner, 1600, -10});
    pts.push_back({dptCorner, 0, -10});
    SetPoints(pts);
    // Moves y = 0 to row 12 and the tips to row 22, inside the 24 rows of the image.
    const ObjTransform xf = ObjTransform::Translation(0, 12);
    const TFigurePath path = BuildFigurePath(Data(), xf, 0);
    TImg img(0, 0, 1602, 24);
    std::vector<uint8_t> mask;
    ASSERT_TRUE(BuildFillMask(img, xf, path, mask));
    // Row 17 (y = 5) lies inside each tooth and outside the gaps between them.
    const uint8_t* row = mask.data() + 17 * 1602;
    // Halfway down, a tooth covers about 2k + 0.5 to 2k + 1.5, so odd columns are filled and even
    // ones are not. Column 1599 belongs to tooth 799 and would be lost if crossings were dropped
    // after some number.
    EXPECT_EQ(row[1599], 255) << "the last tooth is still filled";
    EXPECT_EQ(row[1], 255);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[1598], 0);
}

TEST_F(FigureDraw, PaintThatDoesNotFillAndPenThatDoesNotDrawLeaveThePictureAlone) {
    SetPoints({{dptCorner, -20, -20}, {dptCorner, 20, -20}, {dptCorner, 0, 20}});
    TPaintObjData& paint = AddPaint(pkFlat, 0xFF0000);
    TPenObjData& pen = AddPen(10, 6, pmRoundSolid, 0x0000FF);
    const TImg both = DrawFigure(kCentre);
    // First shows that both styles do draw: the paint inside the triangle, and the pen, 6 thick,
    // over the top edge at row 12.
    EXPECT_EQ(both.At(32, 20), 0xFFFF0000u);
    EXPECT_EQ(both.At(32, 12), 0xFF0000FFu);
    paint.BlendMode = kPaintNoFill;
    pen.Type = 3;
    TImg none = DrawFigure(kCentre);
    for (int k = 0; k < 64 * 64; ++k)
        ASSERT_EQ(none.Pixels[k], 0u);
    // The two switches are set back, so that the second empty picture is due to the draw rates
    // alone.
    paint.BlendMode = 0;
    pen.Type = 0;
    PaintPart->DrawRate = 0;
    PenPart->DrawRate = 0;
    none = DrawFigure(kCentre);
    for (int k = 0; k < 64 * 64; ++k)
        ASSERT_EQ(none.Pixels[k], 0u);
}

// ---------------------------------------------------------------------------------------------
// Stroke

TEST_F(FigureDraw, ZeroSizePenChangesNothing) {
    SetPoints({{dptCorner, -20, -20}, {dptSmooth, 0, -25}, {dptCorner, 20, -20}, {dptCorner, 0, 20}});
    for (const auto& size : {std::pair{0.0, 6.0}, std::pair{10.0, 0.0}}) {
        // The earlier pen is removed first, so the figure has one pen at a time.
        if (PenPart) delete PenPart;
        AddPen(size.first, size.second, pmSquareSolid, 0x0000FF);
        // On a half-transparent background even a stroke with no visible colour would alter pixels
        // if it were blended.
        const TImg out = DrawFigure(kCentre, 64, 64, 0x80102030u);
        for (int k = 0; k < 64 * 64; ++k)
            ASSERT_EQ(out.Pixels[k], 0x80102030u);
    }
}

TEST_F(FigureDraw, SecondDrawGivesTheSamePixels) {
    SetPoints({{dptCorner, -25, 10},
               {dptSmooth, -15, -15},
               {dptSmooth, 0, -20},
               {dptSmooth, 15, -10},
               {dptCorner, 25, 15},
               {dptCorner, 0, 25}});
    AddPen(7, 5, pmRoundSolid, 0x204080);
    AddPaint(pkLinear, 0xFF0000, 0x00FF00);
    const TImg first = DrawFigure(kCentre);
    // The first draw has turned the middle one of three smooth points into a corner in the figure.
    // The second draw starts from these changed points and must still find the same path.
    EXPECT_EQ(Data().Points[2].Type, dptCorner);
    const TImg second = DrawFigure(kCentre);
    for (int k = 0; k < 64 * 64; ++k)
        ASSERT_EQ(first.Pixels[k], second.Pixels[k]) << k;
}

TEST_F(FigureDraw, DrawAfterALargerOneGivesTheSamePixels) {
    // Work rasters are kept between draws: what a larger figure wrote into them (a fill and a
    // stroke laid over it, in a bigger frame) must not show in the next, smaller one.
    const std::vector<Pt> small{{dptCorner, -20, -15}, {dptSmooth, 0, -22}, {dptCorner, 20, -15}, {dptCorner, 0, 20}};
    SetPoints(small);
    TPenObjData& pen = AddPen(8, 6, pmRoundSolid, 0x204080);
    TPaintObjData& paint = AddPaint(pkFlat, 0xC08040);
    // The reference picture, taken before the larger figure is drawn.
    const TImg before = DrawFigure(kCentre);
    std::vector<Pt> large;
    for (const Pt& p : small)
        large.push_back(Pt{p.Type, p.X * 4, p.Y * 4});
    SetPoints(large);
    pen.Color = 0xFF00FF;
    paint.Color = 0x00FF00;
    const TImg big = DrawFigure(ObjTransform::Translation(100, 100), 200, 200);
    // Makes sure the large figure was really drawn; without it the comparison below would prove
    // nothing.
    ASSERT_NE(big.At(100, 100), 0u);
    // Points and colours go back to their first state, so a difference can come only from what the
    // large draw left behind.
    SetPoints(small);
    pen.Color = 0x204080;
    paint.Color = 0xC08040;
    const TImg after = DrawFigure(kCentre);
    for (int k = 0; k < 64 * 64; ++k)
        ASSERT_EQ(before.Pixels[k], after.Pixels[k]) << k;
}

TEST_F(FigureDraw, ClosedPathJoinsAtItsStartWhereAnOpenPathHasCaps) {
    // A square with a square pen of thickness 8; the closed one ends at its first point.
    AddPen(40, 8, pmSquareSolid, 0x000000);
    // Without its first point repeated the path ends 40 away from its start, which is too far to
    // close it.
    SetPoints({{dptCorner, -20, -20}, {dptCorner, 20, -20}, {dptCorner, 20, 20}, {dptCorner, -20, 20}});
    const TImg open = DrawFigure(kCentre);
    SetPoints({{dptCorner, -20, -20},
               {dptCorner, 20, -20},
               {dptCorner, 20, 20},
               {dptCorner, -20, 20},
               {dptCorner, -20, -20}});
    const TFigurePath path = BuildFigurePath(Data(), kCentre, 40);
    ASSERT_TRUE(path.Closed);
    const TImg closed = DrawFigure(kCentre);
    // The start corner at view (12, 12): the closed path's join fills its outer corner.
    EXPECT_EQ(AlphaAt(closed, 9, 9), 255);
    EXPECT_EQ(AlphaAt(open, 9, 9), 0) << "an open start is cut square at its end";
    // The far corner (52, 12) is a join in both.
    EXPECT_EQ(AlphaAt(closed, 54, 9), 255);
    EXPECT_EQ(AlphaAt(open, 54, 9), 255);
    // An open square pen's start fades out over 1 pixel before the point.
    EXPECT_EQ(AlphaAt(open, 12, 14), 255);
    EXPECT_EQ(AlphaAt(open, 11, 14), 0);

    TLineImage li(PenPart, 5, 1, 1);
    // Five points give pieces 1 to 4. On a closed path the first piece begins with a join and the
    // last one ends with a join, where an open path would have its caps.
    li.SetSegment(path, 1);
    EXPECT_TRUE(li.StartJoin);
    li.SetSegment(path, 4);
    EXPECT_TRUE(li.EndJoin);
}

TEST_F(FigureDraw, RoundPenEndsInAHalfDisc) {
    AddPen(40, 10, pmRoundSolid, 0x000000);
    SetPoints({{dptCorner, -10, 0}, {dptCorner, 10, 0}});
    const TImg out = DrawFigure(kCentre);
    // Start point at view (22, 32): radius 5 round the point, then a 1-pixel fade.
    EXPECT_EQ(AlphaAt(out, 18, 32), 255);
    EXPECT_EQ(AlphaAt(out, 22, 28), 255);
    EXPECT_EQ(AlphaAt(out, 16, 32), 0);
    EXPECT_GT(AlphaAt(out, 18, 29), 0);
    EXPECT_LT(AlphaAt(out, 18, 28), 255) << "the edge of the disc fades";
}

TEST_F(FigureDraw, PixelKeepsTheHighestCoverage) {
    TImg img(0, 0, 8, 8);
    AddPen(4, 4, pmRoundSolid, 0x112233);
    TLineImage li(PenPart, 2, 1, 1);
    // The raster is driven by hand here, so the target and the thickness that a stroke would set
    // are filled in before the first pixel is plotted.
    li.Dest = &img;
    li.Thickness = 4;
    SetPoints({{dptCorner, 0, 4.5}, {dptCorner, 8, 4.5}});
    const TFigurePath path = BuildFigurePath(Data(), ObjTransform(), 0);
    // The line runs along y = 4.5 with a half thickness of 2. Row 4 is 0.5 away and fully covered;
    // row 7 is 2.5 away, halfway through the 1-pixel fade.
    li.SetSegment(path, 1);
    img.At(3, 4) = 0x80FFFFFFu; // already more than the stroke's edge, less than its middle
    img.At(3, 7) = 0xF0FFFFFFu;
    img.At(3, 0) = 0x10FFFFFFu;
    li.PlotLinePixel(3, 4);
    li.PlotLinePixel(3, 7);
    // The stroke's coverage of 0xFF is higher than the 0x80 found there, so it replaces the pixel,
    // colour included.
    EXPECT_EQ(img.At(3, 4), 0xFF112233u);
    EXPECT_EQ(img.At(3, 7), 0xF0FFFFFFu) << "the stroke's edge gives less";
    img.At(3, 7) = 0x10FFFFFFu;
    li.PlotLinePixel(3, 7);
    // Half coverage, 0x7F, beats the 0x10 now stored. The pixel is replaced and not blended, so
    // none of the white remains.
    EXPECT_EQ(img.At(3, 7), 0x7F112233u) << "half a pixel of edge";
}

TEST_F(FigureDraw, TipColumnWrapsForAnyOffsetAlongThePath) {
    // A patterned pen 10 wide: left half red, right half blue; the path starts far before zero.
    AddPen(10, 4, pmSquarePattern, 0);
    AddDrawing(PenPart, 0xFFFF0000u, 0xFF0000FFu);
    TImg img(-4, -4, 4, 4);
    TLineImage li(PenPart, 2, 1, 1);
    li.Dest = &img;
    li.Thickness = 4;
    // The tip has one column for each unit of the pen's width, which the modulo by 10 below relies
    // on.
    ASSERT_EQ(li.TipImage->Width, 10);
    SetPoints({{dptCorner, -2, 0}, {dptCorner, 2, 0}});
    TFigurePath path = BuildFigurePath(Data(), ObjTransform(), 0);
    // The starts lead to columns 9, 5, 2 and 8. The first one lies far outside the 32-bit range,
    // so a column worked out in 32 bits would be wrong.
    for (double start : {-1e12 - 3.0, -7.0, 0.0, 123456.0}) {
        // Overwriting the start length moves the pattern along the path without moving the line
        // itself.
        path.Segments[1].StartLength = start;
        li.SetSegment(path, 1);
        img.Fill(0);
        li.PlotLinePixel(0, 0); // along = 2 + start
        const int64_t along = int64_t(2 + start);
        // In C++ the remainder of a negative number is negative or zero: -5 % 10 is -5. Adding 10
        // and taking the remainder again gives 5.
        const int64_t column = ((along % 10) + 10) % 10;
        // The image starts at (-4, -4), so the pixel plotted at (0, 0) is read at index (4, 4).
        EXPECT_EQ(img.At(4, 4) & 0x00FFFFFFu, column < 5 ? 0xFF0000u : 0x0000FFu) << start;
    }
}

// ---------------------------------------------------------------------------------------------
// Golden images

// Compares the picture with tests/parts/figure/golden/<name>.png (GoldenImage.h).
void ExpectGolden(const TImg& img, const std::string& name) {
    ::ExpectGolden(img, "parts/figure/golden", name);
}

struct GoldenCase {
    // Serves both as the name of the stored picture and as the name of the test, so renaming a
    // case also means renaming its picture.
    const char* Name;
    // Run on the test's own fixture before drawing; it sets the points and adds the styles.
    std::function<void(FigureDraw&)> Setup;
    ObjTransform Xf;
};

// Corners alone, so these figures show straight pieces with their joins and caps.
const std::vector<Pt> kOpen = {{dptCorner, -24, 20}, {dptCorner, -10, -22}, {dptCorner, 8, 10}, {dptCorner, 24, -18}};
// Two arcs that meet at the corner (4, -6) and bend to opposite sides.
const std::vector<Pt> kArcs = {
    {dptCorner, -24, 10}, {dptSmooth, -12, -20}, {dptCorner, 4, -6}, {dptSmooth, 14, 14}, {dptCorner, 24, -4}};

const std::vector<GoldenCase>& GoldenCases() {
    // Built at the first call and then shared by the test body and the name generator, so an index
    // means the same case in both.
    static const std::vector<GoldenCase> cases = {
        {"straight_round", [](FigureDraw& t) {
             t.SetPoints(kOpen);
             t.AddPen(20, 6, pmRoundSolid, 0x203060);
         },
         kCentre},
        {"straight_square", [](FigureDraw& t) {
             t.SetPoints(kOpen);
             t.AddPen(20, 5, pmSquareSolid, 0x802010);
         },
         kCentre},
        {"arcs_open", [](FigureDraw& t) {
             t.SetPoints(kArcs);
             t.AddPen(20, 4, pmRoundSolid, 0x006000);
         },
         kCentre},
        {"closed_flat", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPen(20, 4, pmSquareSolid, 0x000000);
             t.AddPaint(pkFlat, 0xE0C020);
         },
         kCentre},
        {"closed_rotated", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPen(20, 3, pmRoundSolid, 0x101010);
             t.AddPaint(pkFlat, 0x4080F0);
         },
         Affine(std::cos(0.5), -std::sin(0.5), 32, std::sin(0.5), std::cos(0.5), 32)},
        {"arcs_mirrored", [](FigureDraw& t) {
             t.SetPoints(kArcs);
             t.AddPen(20, 5, pmSquareSolid, 0x600060);
             t.AddPaint(pkFlat, 0xA0F0A0);
         },
         Affine(-1, 0, 32, 0, 1, 32)},
        {"arcs_scaled", [](FigureDraw& t) {
             t.SetPoints(kArcs);
             t.AddPen(20, 3, pmRoundSolid, 0x000080);
         },
         Affine(0.8, 0, 32, 0, 1.2, 30)},
        {"pen_patterned", [](FigureDraw& t) {
             t.SetPoints(kArcs);
             t.AddPen(12, 6, pmRoundPattern, 0);
             // Must follow AddPen, because the drawing becomes a child of the pen part. The
             // 12-wide tip is red in its first six columns and blue in the rest.
             t.AddDrawing(t.PenPart, 0xFFFF0000u, 0xFF0000FFu);
         },
         kCentre},
        {"pen_soft", [](FigureDraw& t) {
             t.SetPoints(kOpen);
             // AddPen returns the pen's data, so a further setting can be made on the same line.
             t.AddPen(20, 9, pmRoundSolid, 0x000000).Softness = 80;
         },
         kCentre},
        {"fill_linear", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPaint(pkLinear, 0xFF0000, 0x0000FF);
         },
         kCentre},
        {"fill_box", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPaint(pkBox, 0x00A000, 0xFFFFFF);
         },
         kCentre},
        {"fill_ellipse", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPen(20, 2, pmRoundSolid, 0x000000);
             t.AddPaint(pkEllipse, 0xFFFF00, 0x800080);
         },
         kCentre},
        {"fill_pattern", [](FigureDraw& t) {
             t.SetPoints(kClosed);
             t.AddPaint(pkPattern, 0, 0);
             // A 16 x 16 tile whose right half has alpha 0x80, so the picture also covers a
             // translucent pattern.
             t.AddDrawing(t.PaintPart, 0xFF00C0C0u, 0x80FF8000u);
         },
         kCentre},
    };
    return cases;
}

class FigureGoldenTest : public FigureDraw, public ::testing::WithParamInterface<size_t> {};

TEST_P(FigureGoldenTest, MatchesStoredPicture) {
    const GoldenCase& c = GoldenCases()[GetParam()];
    c.Setup(*this);
    const TImg out = DrawFigure(c.Xf);
    ExpectGolden(out, c.Name);
}

// The upper bound is exclusive and has to match the number of cases, now 13. A case added to the
// list is not run until the bound is raised, and a bound that is too high reads past the list.
INSTANTIATE_TEST_SUITE_P(Figures, FigureGoldenTest, ::testing::Range<size_t>(0, 13),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(GoldenCases()[i.param].Name); });

// ---------------------------------------------------------------------------------------------
// Thick pens on larger figures: the raster's pictures pinned by their hash, so that work on its
// speed cannot move a single pixel. Points on a ring, every second one smooth (arcs), open and
// closed, with round, square, patterned and soft pens, mirrored and turned.

struct RasterCase {
    const char* Name;
    // The number of points on the ring, before the repeated first point of a closed figure.
    int Points;
    bool Closed;
    double Thickness;
    uint8_t Mode;
    // Used for solid pens; the set-up does not apply it to patterned ones.
    int Softness;
    ObjTransform Xf;
    uint64_t Hash; // FNV-1a over the picture's pixels
};

void PrintTo(const RasterCase& c, std::ostream* os) {
    *os << c.Name;
}

class FigureRasterHashTest : public FigureDraw, public ::testing::WithParamInterface<RasterCase> {};

// The figure of a raster case set up, drawn once so that its path and stroke sizes are settled.
TImg DrawRasterCase(FigureDraw& t, const RasterCase& c) {
    t.Fig->Width = 300;
    t.Fig->Height = 300;
    std::vector<Pt> pts;
    for (int k = 0; k < c.Points; ++k) {
        // The small sine term makes the spacing uneven, so the pieces differ in length and
        // direction.
        const double a = 2 * M_PI * k / c.Points + 0.15 * std::sin(3.0 * k);
        // The radius moves between 120 * 0.4 = 48 and 120 * 1.0 = 120.
        const double r = 120 * (0.7 + 0.3 * std::cos(1.7 * k));
        // Odd points are smooth except for the last one, so no two smooth points are neighbours
        // and an open path ends in a corner. With 8 points, 1, 3 and 5 are smooth and 7 is not.
        // The path builder therefore has no types to change.
        const bool smooth = k % 2 == 1 && k < c.Points - 1;
        pts.push_back(Pt{smooth ? dptSmooth : dptCorner, r * std::cos(a), r * std::sin(a)});
    }
    if (c.Closed) pts.push_back(pts.front());
    t.SetPoints(pts);
    if (c.Mode == pmRoundPattern || c.Mode == pmSquarePattern) {
        // A patterned pen takes its colours from the drawing, whose right half has alpha 0xC0, so
        // overlaps of translucent pieces are covered too.
        t.AddPen(12, c.Thickness, c.Mode, 0);
        t.AddDrawing(t.PenPart, 0xFFFF0000u, 0xC00000FFu);
    } else {
        t.AddPen(30, c.Thickness, c.Mode, 0x203040).Softness = c.Softness;
    }
    // The background is opaque white, so the stroke's soft edges end up in the colour values and
    // so in the hash.
    return t.DrawFigure(c.Xf, 400, 400, 0xFFFFFFFFu);
}

// Takes a whole pixel at each step, row by row, and relies on 64-bit unsigned wrap-around.
// Changing the order, the step or a constant would make the stored hashes useless.
uint64_t PictureHash(const TImg& img) {
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) {
            hash ^= img.At(x, y);
            hash *= 1099511628211ull;
        }
    return hash;
}

// The stroke the plain way: every pixel of every rectangle of every piece through the pixel
// test, piece by piece in path order (no row runs, skipped areas, spans or bands). The pieces'
// rectangles are worked out here on their own, so that the raster's walk is checked against
// the rule rather than against itself.
TImg PixelByPixelStroke(TDrawObjData& fig, const ObjTransform& xf, int w, int h) {
    TImg img(0, 0, w, h);
    img.Fill(0);
    // Reads the stroke length kept in the figure, so the figure must have been drawn once with
    // this transform before.
    const TFigurePath path = BuildFigurePath(fig, xf, fig.StrokeLength);
    TLineImage li(fig.Pen, path.PointCount, 1, 1);
    li.Figure = fig.Owner;
    li.Dest = &img;
    li.Thickness = fig.StrokeThickness;
    // Half the thickness rounded up, plus one pixel for the fade: a thickness of 25 gives 13 + 1 =
    // 14.
    const int64_t c = int64_t(std::ceil(li.Thickness / 2) + 1);
    // Ends need more room for their caps and corners. With c = 14 a round pen gets 28 and a square
    // one 56.
    const int64_t endMargin = PenObjData(fig.Pen)->IsSquare() ? 4 * c : 2 * c;
    // Visits a rectangle widened by the margin and cut to the image. Neighbouring rectangles
    // overlap, which does no harm, because a pixel keeps the highest coverage it was given.
    auto walk = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t margin, bool arc) {
        for (int64_t y = std::max<int64_t>(0, std::min(y0, y1) - margin); y < std::min<int64_t>(h, std::max(y0, y1) + margin); ++y)
            for (int64_t x = std::max<int64_t>(0, std::min(x0, x1) - margin); x < std::min<int64_t>(w, std::max(x0, x1) + margin); ++x)
                arc ? li.PlotArcPixel(int32_t(x), int32_t(y)) : li.PlotLinePixel(int32_t(x), int32_t(y));
    };
    const auto& s = path.Segments;
    for (int e = 1; e < int(s.size());) {
        const PathSegment& cur = s[size_t(e)];
        li.SetSegment(path, e);
        // An arc needs the entry after it as its end point, so one without a following entry is
        // treated as a straight piece.
        if (cur.Kind == ppkArc && e + 1 < int(s.size())) {
            // The arc is cut into 32 equal angles, the same division by which its length is
            // measured.
            const double a = cur.InAngle, b = cur.OutAngle, R = cur.Radius, delta = (b - a) / 32;
            double x0, y0, l0 = 0.0;
            // The arc's centre and radius are in the part's frame, so points are worked out there
            // and then carried to the view.
            ForwardPoint(xf, cur.VX + R * std::cos(a), cur.VY + R * std::sin(a), x0, y0);
            for (int k = 1; k <= 32; ++k) {
                const double phi = a + (k - 1) * delta;
                double xm, ym, x1, y1;
                ForwardPoint(xf, cur.VX + R * std::cos(phi + delta / 2), cur.VY + R * std::sin(phi + delta / 2), xm, ym);
                ForwardPoint(xf, cur.VX + R * std::cos(phi + delta), cur.VY + R * std::sin(phi + delta), x1, y1);
                // The length runs on along the chords, so a patterned pen continues its pattern
                // from one sub-arc to the next.
                const double l1 = l0 + std::hypot(x1 - x0, y1 - y0);
                li.SetSubArc(x0, y0, xm, ym, x1, y1, l0, l1);
                // The distance between the sub-arc's middle and the middle of its chord, rounded
                // up. The rectangle is built from the chord's ends, so without this addition it
                // could miss the part of the curve that bends away.
                const int64_t bulge = int64_t(std::ceil(std::hypot(xm - (x0 + x1) / 2, ym - (y0 + y1) / 2)));
                walk(int64_t(x0), int64_t(y0), int64_t(x1), int64_t(y1), (k == 1 || k == 32 ? endMargin : c) + bulge,
                     true);
                x0 = x1, y0 = y1, l0 = l1;
            }
            // Skips the entry of the arc's end point, which belongs to the arc just drawn.
            e += 2;
            continue;
        }
        const PathSegment& prev = s[size_t(e - 1)];
        const int64_t px0 = int64_t(prev.VX), py0 = int64_t(prev.VY), px1 = int64_t(cur.VX), py1 = int64_t(cur.VY);
        int64_t ax = px0, ay = py0;
        for (int k = 1; k <= 16; ++k) {
            // Integer steps between the two ends: from 10 to 42 the first one gives (42 + 15 * 10)
            // / 16 = 12. At k = 16 the result is exactly the end point, so nothing is left over.
            const int64_t bx = (k * px1 + (16 - k) * px0) / 16, by = (k * py1 + (16 - k) * py0) / 16;
            // The first and the last of the 16 steps get the wide margin, because the caps and
            // joins lie there.
            walk(ax, ay, bx, by, k == 1 || k == 16 ? endMargin : c + 1, false);
            ax = bx, ay = by;
        }
        ++e;
    }
    return img;
}

// Strokes the figure (drawn once already) into a transparent w x h image.
// ownLayer: the cleared image is the stroke's own layer, whose solid spans are written whole.
TImg Stroke(TDrawObjData& fig, const ObjTransform& xf, int w, int h, bool ownLayer) {
    TImg img(0, 0, w, h);
    img.Fill(0);
    // The path is built afresh from the figure's stored stroke length, as in the plain version, so
    // the two differ just in how they walk the pixels.
    StrokePath(fig, img, xf, BuildFigurePath(fig, xf, fig.StrokeLength), 1, 1, ownLayer);
    return img;
}

// Every pixel of the walked stroke as the plain one has it (the first few that differ named).
void ExpectSameStroke(const TImg& plain, const TImg& walked, const std::string& what) {
    // Counts the differing pixels but names the first three only; a whole wrong stroke would
    // otherwise flood the output.
    int differ = 0;
    for (int y = 0; y < plain.Height; ++y)
        for (int x = 0; x < plain.Width; ++x)
            if (plain.At(x, y) != walked.At(x, y) && ++differ <= 3)
                ADD_FAILURE() << what << ", pixel (" << x << ", " << y << "): " << std::hex << walked.At(x, y)
                              << " for " << plain.At(x, y);
    EXPECT_EQ(differ, 0) << what;
}

TEST_P(FigureRasterHashTest, RowWalkGivesThePixelByPixelStroke) {
    const RasterCase& c = GetParam();
    // The picture is not used. The call sets up the figure and its pen, and drawing once stores
    // the stroke length and thickness that both strokes read.
    DrawRasterCase(*this, c);
    const TImg plain = PixelByPixelStroke(Data(), c.Xf, 400, 400);
    // Both ways of writing are compared with the same plain stroke: into an ordinary image, and
    // into a cleared layer whose solid spans are written whole.
    for (const bool own : {false, true})
        ExpectSameStroke(plain, Stroke(Data(), c.Xf, 400, 400, own), c.Name + std::string(own ? ", own layer" : ""));
}

// Arcs of every size and direction under turned, mirrored and evenly scaled frames, with solid,
// square and soft pens (whose sure inner pixels the raster writes ahead of the sub-arcs): the
// row walk must give the pixel-by-pixel stroke.
TEST_F(FigureDraw, RandomArcsGiveThePixelByPixelStroke) {
    // The fixed seed repeats the same figures from run to run of a build, so the figure number in
    // a failure message is enough to find the case again.
    std::mt19937 rng(7);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int f = 0; f < 48; ++f) {
        // A new part for each round; SetPoints, AddPen and Data work on whatever Fig points to, so
        // they follow along.
        Fig = new TObj(Root.get(), "arcs" + std::to_string(f), okDraw);
        Fig->Width = 300;
        Fig->Height = 300;
        // Runs through 3 to 7 points. Three points give a single arc.
        const int n = 3 + f % 5;
        const double radius = uni(15, 150);
        std::vector<Pt> pts;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n + uni(-0.3, 0.3), r = radius * uni(0.5, 1.0);
            // As in the ring figures, smooth points never stand next to each other or at the end,
            // so the types chosen here stay as they are.
            pts.push_back(Pt{k % 2 == 1 && k < n - 1 ? dptSmooth : dptCorner, r * std::cos(a), r * std::sin(a)});
        }
        if (f % 3 == 0) pts.push_back(pts.front());
        SetPoints(pts);
        // The choices follow different remainders of f, so they combine: figure 19, for example,
        // has a square pen that is also soft.
        const uint8_t mode = f % 4 == 3 ? pmSquareSolid : pmRoundSolid;
        AddPen(30, uni(3, 45), mode, 0x405060).Softness = f % 5 == 4 ? 40 : 0;
        const double turn = uni(0, 2 * M_PI), scale = uni(0.4, 1.6), mirror = f % 2 ? -1.0 : 1.0;
        // One scale serves both axes, so a circle stays a circle in the view; odd figures are
        // mirrored through the sign of the first column.
        const ObjTransform xf = Affine(mirror * scale * std::cos(turn), -scale * std::sin(turn), uni(150, 250),
                                       mirror * scale * std::sin(turn), scale * std::cos(turn), uni(150, 250));
        // Needed before the plain stroke, which reads the stroke sizes this draw leaves in the
        // figure.
        DrawFigure(xf, 400, 400, 0xFFFFFFFFu);
        const TImg plain = PixelByPixelStroke(Data(), xf, 400, 400);
        for (const bool own : {false, true})
            ExpectSameStroke(plain, Stroke(Data(), xf, 400, 400, own),
                             "figure " + std::to_string(f) + (own ? ", own layer" : ""));
    }
}

TEST_P(FigureRasterHashTest, PictureIsUnchanged) {
    const RasterCase& c = GetParam();
    const TImg img = DrawRasterCase(*this, c);
    // On a mismatch the message gives the new hash in hexadecimal, the form used in the table
    // below.
    EXPECT_EQ(PictureHash(img), c.Hash) << std::hex << PictureHash(img);
}

// The middle of the 400 x 400 picture. The ring's radius is at most 120, which leaves room for
// thick pens.
const ObjTransform kMid = ObjTransform::Translation(200, 200);

// The two tests of this suite share the table: one checks the row walk against the plain stroke,
// the other the finished picture against its hash. A hash belongs to its whole row and to
// DrawRasterCase, so changing a point count, a thickness or a transform needs a new one. The names
// become test names and have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Figures, FigureRasterHashTest,
    ::testing::Values(RasterCase{"open_round_40", 7, false, 40, pmRoundSolid, 0, kMid, 0xa6917095eb84c05dull},
                      RasterCase{"open_square_25", 6, false, 25, pmSquareSolid, 0, kMid, 0x16a2ea37a936e29cull},
                      RasterCase{"closed_round_12", 8, true, 12, pmRoundSolid, 0, kMid, 0x287b851bd17c0b42ull},
                      RasterCase{"closed_square_33", 5, true, 33, pmSquareSolid, 0, kMid, 0x5b74fba5a6bc6248ull},
                      RasterCase{"open_pattern_20", 7, false, 20, pmRoundPattern, 0, kMid, 0xee843b6536bae4f3ull},
                      RasterCase{"closed_pattern_square_16", 6, true, 16, pmSquarePattern, 0, kMid, 0x07171a758925da1dull},
                      RasterCase{"open_soft_30", 5, false, 30, pmRoundSolid, 60, kMid, 0x9eeae48843346141ull},
                      RasterCase{"closed_mirrored_28", 7, true, 28, pmRoundSolid, 0,
                                 Affine(-1, 0, 200, 0, 1, 200), 0x8b0445c5b882f8fbull},
                      RasterCase{"open_turned_scaled_18", 6, false, 18, pmSquareSolid, 0,
                                 Affine(0.9 * std::cos(0.7), -1.1 * std::sin(0.7), 200, 0.9 * std::sin(0.7),
                                        1.1 * std::cos(0.7), 200),
                                 0xef0ee80b1ab462d2ull},
                      RasterCase{"closed_thin_5", 9, true, 5, pmRoundSolid, 0, kMid, 0xe672dabef218542aull},
                      // Arcs of a few pixels' radius under pens far thicker than that.
                      RasterCase{"small_thick_36", 7, true, 36, pmRoundSolid, 0, Affine(0.2, 0, 200, 0, 0.2, 200),
                                 0x6bc71c25db23c0aaull},
                      RasterCase{"small_pattern_open_30", 7, false, 30, pmRoundPattern, 0,
                                 Affine(0.15, 0, 200, 0, 0.25, 200), 0x971ce710b297ec38ull},
                      // One arc alone, and arcs cut by the picture's edges: large ones, and ones
                      // on the other side of their chords (mirrored).
                      RasterCase{"one_arc_40", 3, false, 40, pmRoundSolid, 0, kMid, 0x9171228a8b32bbacull},
                      RasterCase{"clipped_round_30", 7, false, 30, pmRoundSolid, 0,
                                 ObjTransform::Translation(60, 345), 0x6506ed605f16701dull},
                      RasterCase{"large_clipped_14", 6, false, 14, pmRoundSolid, 0, Affine(2.2, 0, 200, 0, 2.2, 200),
                                 0x4abfb2a18c6495baull},
                      RasterCase{"mirrored_clipped_square_24", 8, true, 24, pmSquareSolid, 0,
                                 Affine(-1, 0, 330, 0, 1, 70), 0xd3c99be1b7014d90ull},
                      RasterCase{"mirrored_pattern_20", 7, false, 20, pmRoundPattern, 0, Affine(-1, 0, 200, 0, 1, 200),
                                 0x718651706c8a1eecull},
                      RasterCase{"mirrored_soft_large_26", 5, true, 26, pmRoundSolid, 50,
                                 Affine(-1.8, 0, 200, 0, 1.8, 200), 0x5eb9698007e4bb0cull}),
    [](const ::testing::TestParamInfo<RasterCase>& i) { return std::string(i.param.Name); });

} // namespace
