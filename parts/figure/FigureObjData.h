// Kind data of figure parts (kind 4, okDraw): a line through a list of points in the part's own
// frame. A corner point joins two straight pieces; a smooth point replaces them by the arc of
// the circle through it and its two neighbours. The outline takes its style from a pen part
// (kind 2) and the inside from a paint part (kind 3) among the figure's children, or from an
// enclosing figure.
//
// Stored record, stream "<path>!0", 38 + 17n bytes (little-endian; the int32, rectangle and
// double fields byte-reversed while ExportMode is set):
//   int32 n; n x (byte type, double x, double y); 2 reserved bytes (0);
//   int32 left, top, right, bottom (Bounds); double PenWidth; double PenHeight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Kind.h"
#include "model/ObjTransform.h"
#include "model/VFile.h"

class TObj;

// The point type (TDrawPointType) and FigurePoint are declared with the kind interface
// (model/Kind.h).

class TDrawObjData : public TKindData, public TKindFigure {
  public:
    // Reads the part's "!0" record; a damaged record shows its message and leaves the figure
    // empty.
    explicit TDrawObjData(TObj* owner);
    ~TDrawObjData() override = default;

    // Pen size in effect (FindPen): the pen part's Width x MagX and Height x MagY, 0 without a
    // pen. Kept in the record.
    double PenHeight = 0.0;
    double PenWidth = 0.0;
    // Stroke thickness and length, set when the outline is drawn.
    double StrokeThickness = 0.0;
    double StrokeLength = 0.0;
    std::vector<FigurePoint> Points;
    // The content's box in the part's frame, rewritten by GetContentRect.
    TRect Bounds{-2, -2, 2, 2};
    int32_t SegmentCount = 0;
    // The pen and paint parts in effect (FindPen, FindPaint); not owned, null when none.
    TObj* Pen = nullptr;
    TObj* Paint = nullptr;
    // Fill geometry written by the figure's fill and read by the paint fills: the centre and
    // size of the figure's view rectangle in pixels of the filled image (from its top-left
    // pixel), and the view scale.
    int32_t FillCenterX = 0, FillCenterY = 0, FillWidth = 0, FillHeight = 0;
    double FillScale = 1.0;

    // ---- record ----
    // Reads the record from the stream. False (with the message shown and no points) when its
    // size does not match its point count.
    bool ReadRecord(TVFile& stream);
    // Empties the stream and writes the record.
    void WriteRecord(TVFile& stream) const;
    // The message of a record whose size does not match its point count.
    static std::string BadRecordMessage(const std::string& path);
    // Size of the record of n points (64-bit: no count can wrap it).
    static int64_t RecordSize(int64_t n) { return 38 + 17 * n; }

    // ---- kind operations ----
    void Save() override;
    // A figure inside another part takes its style from there: only a root or Local figure
    // refreshes it after reading.
    void Load(const ObjIdTable* ids, int flag) override;
    bool GetContentRect(TKindRect& rect) override;
    TKindFigure* AsFigure() override { return this; }
    // Draws the filled and stroked path into the target's clip rectangle with the opacity.
    void Draw(const TKindDrawArgs& args) override;
    // Fills the path with the paint in effect and strokes it with the pen in effect, straight
    // into the image (view pixels in its Rect frame); returns the rectangle of the pixels it
    // changed (empty when none).
    TRect RenderPath(TImg& image, const ObjTransform& xf, double sx, double sy, TObj* viewRoot);

    // ---- geometry and style ----
    // Refreshes the style links and recomputes Bounds: the points with the extremes of every
    // arc, grown by 4 pixels; (-4, -4, 4, 4) without points. A smooth first or last point
    // becomes a corner.
    TRect UpdateBounds();
    // Sets the part's internal size from the content (twice the largest distance from the
    // origin, at least 16 each way), without size events.
    void FitSize() override;
    // The size FitSize gives for a content box.
    static void SizeForBounds(const TRect& bounds, int32_t& width, int32_t& height);
    // Refreshes the style links of this figure and of the nested figures that are not Local.
    void RefreshStyle() override;
    // The pen in effect: the first pen child on the current page, or the enclosing figure's
    // when there is none or it is not Local (and the enclosing figure has one). Sets Pen,
    // PenWidth and PenHeight; GetPen returns it.
    void FindPen() override;
    TObj* GetPen() override { return Pen; }
    // The paint in effect: the first paint child on the current page; one that is not Local
    // gives way to the enclosing figure's paint. Without a paint child the figure is unfilled.
    TObj* FindPaint() override;

    // ---- editing ----
    // Type 15 deletes: index -1 every point, -2 the last, else that point; false (nothing
    // changed) when there is no such point. Other types set point index, or append a point
    // when index is not in the list. Marks the part changed.
    bool SetPoint(int index, uint8_t type, double x, double y) override;
    std::vector<FigurePoint>* PointList() override { return &Points; }
    // NewPenFigure's set-up of a new figure (its pen child, place and first point).
    void StartPenStroke(double x, double y, uint32_t colour) override;
    // Multiplies every point by the 2 x 2 part of the matrix (2 x 3, row-major), then FitSize.
    void TransformPoints(const double matrix[6]) override;
    // Moves every point (the part's bounds moved the other way).
    void ShiftPoints(double dx, double dy) override;
    // After a freehand stroke that is at least five times longer one way than the other: turns
    // the points so that the chord from the first to the last point lies on the x axis and
    // gives the part the chord's angle.
    void AlignToStroke() override;
    // After a freehand stroke that is not closed: a snapping connector at each end.
    void AddEndConnectors() override;

  private:
    void MarkChanged();
};

// The figure kind's factory, and its registration for kind 4 (start-up and tests call it).
std::unique_ptr<TKindData> CreateDrawObjData(TObj* part);
void InstallDrawObjKind();
// The figure kind data of a part, or null.
TDrawObjData* DrawObjData(TObj* part);
