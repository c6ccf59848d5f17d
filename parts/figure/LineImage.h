// The anti-aliased thick-line raster that strokes a figure's path with its pen: the pen's tip
// image is laid along the path (its rows across the stroke, its columns repeating along the
// path length), with round or square caps at open ends and bisector joins between pieces. Every
// pixel keeps the highest coverage any piece gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/Image.h"
#include "model/ObjTransform.h"
#include "parts/figure/FigurePath.h"

class TObj;
class TDrawObjData;
class TPenObjData;

// One of the 32 sub-arcs an arc is stroked as: its start, middle and end point (view pixels),
// its start and end length along the arc, and the circle through its three points.
struct TSubArcPoints {
    double X0 = 0.0, Y0 = 0.0, XM = 0.0, YM = 0.0, X1 = 0.0, Y1 = 0.0, L0 = 0.0, L1 = 0.0;
    double CX = 0.0, CY = 0.0, Radius = 0.0;
};

// Sets the circle of the sub-arc from its points.
void SubArcCircle(TSubArcPoints& p);

class TLineImage {
  public:
    // Makes the tip image of the pen part for the mean of the two scales. count is the figure's
    // number of points.
    TLineImage(TObj* penPart, int count, double sx, double sy);
    ~TLineImage();
    TLineImage(const TLineImage&) = delete;
    TLineImage& operator=(const TLineImage&) = delete;

    // Loads straight or arc entry index of the path (with Thickness set).
    void SetSegment(const TFigurePath& path, int index);
    // Evaluates and writes one pixel of the current straight piece or sub-arc; (x, y) is in the
    // destination image's Rect frame (view pixels).
    void PlotLinePixel(int32_t x, int32_t y);
    void PlotArcPixel(int32_t x, int32_t y);
    // Runs the pixel operation over the rectangle clipped to the image (right and bottom edges
    // excluded). The straight form skips the pixels of the rectangle it was given last time.
    void StrokeLineRect(const TRect& rect);
    void StrokeArcRect(const TRect& rect);
    // The pixels of all the rectangles of one straight piece, each once.
    void StrokeLineRects(const TRect* rects, int count);
    // Forgets the last rectangle of StrokeLineRect.
    void ForgetLineRect() { HaveLastRect = false; }
    // Sets the current sub-arc from its start, middle and end point (view pixels) and its start
    // and end length along the arc.
    void SetSubArc(double x0, double y0, double xm, double ym, double x1, double y1, double l0, double l1);
    void SetSubArc(const TSubArcPoints& p);
    // Before the sub-arcs of the current arc: writes the pen's full pixel at once where the arc's
    // sub-arcs surely write it (deep inside the stroke, away from the arc's ends), so that their
    // own walks find those pixels done. Only for a pen of one colour, whose pixels then come out
    // the same whatever the order of the writes. False when it wrote nothing.
    bool FillArcCore(const TSubArcPoints* sub, int count);
    // Whether the image holds nothing but this stroke's own pixels (a cleared layer): the tip's
    // one-valued pixel, where it is also its most opaque one and of the tip's one colour, is then
    // written over whole spans at once (any pixel there that it would leave is that pixel already).
    void SetOwnLayer(bool own);

    TPenObjData* Pen = nullptr;
    int Count = 0;
    // Current straight piece.
    double Sin = 0.0, Cos = 1.0, Along0 = 0.0, Across0 = 0.0;
    double Length = 0.0;
    bool Flip = false;
    bool RoundCaps = false;
    bool StartJoin = false, EndJoin = false;
    double StartJoinCos = 0.0, StartJoinSin = 1.0;
    double EndJoinCos = 0.0, EndJoinSin = 1.0;
    // Current arc: its start and end point in view pixels.
    double ArcX0 = 0.0, ArcY0 = 0.0, ArcX1 = 0.0, ArcY1 = 0.0;
    TObj* Figure = nullptr;
    std::unique_ptr<TImg> TipImage;
    TImg* Dest = nullptr;
    double StartLength = 0.0;
    double LineX0 = 0.0, LineY0 = 0.0;
    uint8_t ArcFlip = 0;
    double Thickness = 0.0;
    // Current sub-arc.
    double SubX0 = 0.0, SubY0 = 0.0, SubX1 = 0.0, SubY1 = 0.0;
    double SubCX = 0.0, SubCY = 0.0, SubRadius = 0.0;
    double SubL0 = 0.0, SubL1 = 0.0;
    double SubSin = 0.0, SubCos = 1.0, SubP0 = 0.0, SubP1 = 0.0;
    // The pixels written so far (empty when none).
    TRect Touched{};
    // A wedge at a circle's centre, as the two half-planes through the centre that bound it.
    struct TWedge {
        double A1 = 0.0, B1 = 0.0, A2 = 0.0, B2 = 0.0;
        double K1 = 0.0, K2 = 0.0; // -B/A: where a row meets each bound, per row offset
        struct TDir {
            double C, S; // a unit direction's cosine and sine
        };
        // From direction d1 counter-clockwise to d2, less than pi wide.
        void Set(TDir d1, TDir d2);
        // Distance of point (vx, vy) from the wedge (apex at the origin); 0 inside.
        double Distance(double vx, double vy) const;
    };

  private:
    const int32_t* Roots = nullptr; // the square-root table
    std::vector<uint8_t> RowSame;   // per tip row: one pixel value in every column
    std::vector<uint32_t> RowPixel; // per tip row: its pixel in column 0
    // The longest band of tip rows UniLo..UniHi that hold one pixel value, UniPixel, in every
    // column (empty when UniLo > UniHi): where a pixel surely falls on those rows at full
    // coverage, it is written without its own evaluation.
    int UniLo = 0, UniHi = -1;
    uint32_t UniPixel = 0;
    uint32_t FullAlpha = 0; // the highest alpha of the tip image
    bool OneColour = false; // every tip pixel that is not transparent has the same colour
    bool ArcCored = false;  // FillArcCore wrote the current arc's core
    bool SpanFill = false;  // see SetOwnLayer
    // UniPixel at full coverage over columns from..to-1 of a row (PutSolid's rule), widening
    // left..right by the columns written.
    void PutUniSpan(uint32_t* dest, int32_t from, int32_t to, int32_t& left, int32_t& right) const;
    // Of the written core: its circle, the distances from its centre between which a pixel
    // within the stretch CoreMLo..CoreMHi along the arc is surely full, and the spread of the
    // sub-arcs' circles about it.
    double CoreCX = 0.0, CoreCY = 0.0, CoreR0 = 1.0, CoreR1 = -1.0, CoreDev = 0.0;
    double CoreMLo = 1.0, CoreMHi = -1.0;
    // Of the current sub-arc: the distances from its centre between which a pixel surely falls
    // on the band above at full coverage (empty when SureR0 > SureR1), and the bounds its
    // projection times the radius surely keeps within the core there.
    double SureR0 = 1.0, SureR1 = -1.0, SureQLo = 0.0, SureQHi = 0.0;
    // The columns of row y within from..to that are sure in that sense, as up to two sorted
    // half-open spans in spans[0..3]; returns their number.
    int ArcSolidSpans(int32_t y, int32_t from, int32_t to, int32_t* spans) const;
    void SetSureRing();
    bool Closed = false;
    bool HaveLastRect = false;
    TRect LastRect{};
    // The tip pixel of the row at a position along the path.
    uint32_t TipPixel(int row, double along) const;
    // The pixel operation over columns from..to-1 of row y.
    void LineRun(int32_t y, int32_t from, int32_t to);
    void ArcRun(int32_t y, int32_t from, int32_t to);
    class TRowWriter;
    struct TLater;
    // The pixels of a run that need no calls; the others are listed in later (as many as the
    // run has pixels at most), their count returned.
    int LineRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const;
    int ArcRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const;
    // ArcRunFast evaluating every pixel.
    int ArcRunEach(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const;
    template <bool Flip>
    int ArcRunEachOf(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later) const;
    // ArcRun through the row's writer.
    void ArcRunInto(int32_t y, int32_t from, int32_t to, TRowWriter& out);
    // A run in chunks: the pixels that need no calls first, then the others of the chunk.
    void RunInChunks(int32_t y, int32_t from, int32_t to, bool arc);
    // The rest of the pixel test for a pixel listed for later.
    void LineLater(const TLater& p, TRowWriter& out);
    void ArcLater(int32_t y, const TLater& p, TRowWriter& out);
    // The current sub-arc's position along the arc of projection p on its chord direction.
    double AlongArc(double p) const;
    // Whether a sub-arc pixel at position m along the arc passes the join and range tests.
    bool InArcRange(int32_t x, int32_t y, double m) const;
    // The projections (SubP0..SubP1 frame) between which a sub-arc pixel needs no along-arc
    // position; empty when CoreLo > CoreHi.
    double CoreLo = 1.0, CoreHi = -1.0;
    // Projections that the range test surely rejects within the arc, before and after the
    // sub-arc's stretch; empty when the first exceeds the second.
    double SkipLo[2] = {1.0, -1.0}, SkipHi[2] = {1.0, -1.0};
    // Applies the cap before the start (e < 0) or past the end (e > 0) of a piece; false when
    // the pixel is left.
    bool Cap(double e, double across, bool join, int& a) const;
    void LineRowSpan(int32_t y, int32_t& from, int32_t& to) const;
    // A condition alpha x + beta >= bound on the columns x of row y, beta linear in the row
    // (beta = BetaY y + Beta0), with its bound column (bound - beta) / alpha kept as P + Q y.
    struct TColumnBound {
        double Alpha = 0.0, BetaY = 0.0, Beta0 = 0.0, Bound = 0.0, P = 0.0, Q = 0.0;
        // 1: the condition holds from the bound column on, 2: up to it, 0: worked out in full
        // (a level or unusual bound).
        int Kind = 0;
        // The rows on which the condition needs no test across the piece's band: it surely
        // holds, or a pixel failing it comes out the same (SureFrom..SureTo, none when
        // SureFrom > SureTo).
        int32_t SureFrom = 1, SureTo = 0;
        void Set(double alpha, double betaY, double beta0, double bound);
        // Narrows columns [lo, hi) of row y to those where the condition surely holds
        // (KeepAtLeast's margins).
        void Keep(int32_t y, int32_t& lo, int32_t& hi) const;
        // Takes the columns where the condition surely holds off [lo, hi).
        void Drop(int32_t y, int32_t& lo, int32_t& hi) const;
        // Of a bound kept as P + Q y (Kind 1 or 2): its first column held (Kind 1) or the column
        // after its last (Kind 2), within lo..hi.
        int32_t BoundColumn(int32_t y, int32_t lo, int32_t hi) const;
        bool Sure(int32_t y) const { return y >= SureFrom && y <= SureTo; }
    };
    // Of the current straight piece, set by SetSegment: the pixel test's linear conditions.
    // Inside: f >= 0, f <= length, the kept sides of the join lines; Reject: the sides a join
    // test surely rejects; Solid: the band of one-valued tip rows; Off: the columns beyond the
    // band across the piece; Past: beyond the start or end, further than a cap can reach.
    TColumnBound InsideStart, InsideEnd, InsideStartJoin, InsideEndJoin, RejectStart, RejectEnd, SolidLow,
        SolidHigh, OffLow, OffHigh, PastStart, PastEnd;
    bool LineSmall = false;                // the piece's sizes leave Inside, Reject and Solid their precision
    bool LineBand = false;                 // the same for Off and Past
    bool CutStart = false, CutEnd = false; // whether Past applies
    double CapX0 = 0.0, CapY0 = 0.0, CapX1 = 0.0, CapY1 = 0.0; // the round caps' centres
    // Beyond CapFar2 squared from its centre a round cap's table root surely exceeds
    // Thickness / 2 + 1; it reaches only within CapReach2 (a hundredth more), and leaves the
    // coverage within CapCore2 alone (0: nowhere).
    double CapFar2 = 0.0, CapReach2 = 0.0, CapCore2 = 0.0;
    int32_t AllSureFrom = 1, AllSureTo = 0; // the rows all of Inside's conditions are sure on
    void SetLineBounds();
    // The columns of row y within from..to that the pixel test can write, walked.
    void LineRow(int32_t y, int32_t from, int32_t to, TRowWriter& out);
    // LineRun and LineRunFast into the row's writer. plain: every pixel through the whole test
    // (LineRun's: the reference the shortcuts are checked against).
    void LineRunInto(int32_t y, int32_t from, int32_t to, TRowWriter& out, bool plain = false);
    int LineRunFast(int32_t y, int32_t from, int32_t to, TRowWriter& out, TLater* later, bool plain) const;
    // StrokeLineRects' lists, kept from piece to piece.
    std::vector<TRect> LineRects;
    std::vector<int32_t> LineEdges;
    std::vector<std::pair<int32_t, int32_t>> LineRuns;
    // The two wedges at the current sub-arc's centre outside which it gives no coverage, and
    // the join areas, as far as they meet the rectangle rect.
    bool SubArcWedges(double innerRadius, const TRect& rect);
    void StrokeWedgeRow(int32_t y, int32_t left, int32_t right);
    // StrokeWedgeRow over rows top..bottom-1.
    void StrokeWedgeRows(int32_t top, int32_t bottom, int32_t left, int32_t right);
    bool Wedges = false;
    TWedge WedgeA, WedgeB;
    const TWedge* RowWedges[2] = {}; // those of the two that meet the rectangle
    int WedgeCount = 0;
    double WedgeTop = 0.0, WedgeBottom = 0.0; // the rows the wedges reach within the ring
    // A sub-arc within the core's stretch walks its own wedge, CutWedge (null: none), only off
    // the core's band: as the boxes around the wedge's part of the ring nearer the centre than
    // the band and the part further out (CutBoxes: left, top, right, bottom). The rows then
    // leave that wedge out, and WedgeTop and WedgeBottom hold only the other wedge's rows.
    const TWedge* CutWedge = nullptr;
    double CutBoxes[2][4] = {};
    // The tight ring's radii (see StrokeWedgeRow) and the reach of a join area from its end point.
    double RingOuter = 0.0, RingInner = 0.0, JoinReach = 0.0;
    double CentreDisc = 0.0; // radius of a disc at the centre walked whole (0: none)
    // Where the join tests can take pixels: 0 nowhere, 1 the join's half disc, 2 that met with
    // the wedge of the directions before the arc's start (after its end).
    int StartArea = 0, EndArea = 0;
    TWedge StartWedge, EndWedge;
    double StartRows[2] = {}, EndRows[2] = {}; // the rows a join area can reach
    double ExtraRows[2] = {};                  // the rows the centre disc or a join area can reach
};

// Strokes the figure's path into the image with the figure's pen; returns the rectangle of the
// pixels it wrote (empty when none).
// ownLayer: the image holds nothing but this stroke (see SetOwnLayer).
TRect StrokePath(TDrawObjData& figure, TImg& image, const ObjTransform& xf, const TFigurePath& path, double sx,
                double sy, bool ownLayer = false);
