// Kind data of table-graph parts (kind 12, okTable): a grid of text cells with column widths and
// row heights, a header with the look of the whole part and a list of series, each showing a
// range of the grid as a table or as one of six charts.
//
// The record "<path>!0" (little-endian): int32 reserved (0), int32 column count, int32 row count,
// the column widths and row heights (int32 each), the cells column by column (stream strings),
// the 208-byte header, int32 series count, the 672-byte series records, and from version 310 on
// int32 ExtraValue and the string ExtraText. The header's four margin fields carry the setting in
// their low 16 bits and, in the stored record only, the live margin in the high 16 bits. The
// header and series records are packed field by field at fixed offsets; the bytes between fields
// and the bytes after a text's NUL are kept as read, so a record read and written again keeps
// its bytes. While ExportMode is set the record is written in the byte-reversed export form.
//
// "<path>!1" holds the last rendered picture of the part; it is emptied whenever the look may
// have changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/KindPicture.h"
#include "model/Kind.h"
#include "model/VFile.h"

class TObj;
class TMaskText;
struct TKindDrawArgs;

// A point of a graph in pixel offsets of the picture (from its top-left corner).
struct TGraphPoint {
    int32_t X = 0, Y = 0;
};

// The display kind of a series (its DispType, the property "DispType").
enum TableDispKind : int32_t {
    tdTable = 0,
    tdLine = 1,
    tdArea = 2,
    tdBar = 3,
    tdPie = 4,
    tdBubble = 5,
    tdTimeChart = 6,
};

// A fixed-size text of a record: CP932 bytes, NUL-terminated unless the text fills the array.
template <size_t N> struct TAnsiText {
    char Bytes[N] = {};
    // The text up to its NUL or the end of the array, as UTF-8.
    std::string Get() const;
    // Stores the text in CP932, cut so that it fits (never inside a double-byte character) and
    // padded with NUL bytes; a text of N bytes or more fills the array without NUL.
    void Set(const std::string& utf8);
    // The stored bytes up to the NUL (or the end of the array).
    std::string Raw() const;
    void Clear() { *this = TAnsiText{}; }
};

// Bytes between the fields of a record, kept as they were read.
template <size_t N> struct TPadBytes {
    uint8_t Bytes[N] = {};
};

// The look of the whole part (208 bytes stored).
struct TableGraphHeader {
    static constexpr int kSize = 208;
    int32_t Version = 0;
    TAnsiText<64> FontName;
    uint32_t FontColor = 0;
    int32_t FontSize = 0;
    uint8_t Bold = 0, Italic = 0;
    TPadBytes<2> Pad78;
    int32_t LeftOff = 0, RightOff = 0, TopOff = 0, BottomOff = 0;
    int8_t BackType = 0;
    TPadBytes<3> Pad97;
    uint32_t BackColor1 = 0, BackColor2 = 0;
    TAnsiText<64> BackName;
    uint8_t FrameLineType = 0, AxisLineType = 0, HLineType = 0, VLineType = 0, SubLineType = 0;
    TPadBytes<3> Pad177;
    uint32_t FrameLineColor = 0, AxisLineColor = 0, HLineColor = 0, VLineColor = 0, SubLineColor = 0;
    uint8_t FrameLineWidth = 0, AxisLineWidth = 0, HLineWidth = 0, VLineWidth = 0, SubLineWidth = 0;
    uint8_t HSubLineCount = 0, VSubLineCount = 0;
    TPadBytes<1> Pad207;

    void ToBytes(uint8_t out[kSize]) const;
    void FromBytes(const uint8_t in[kSize]);
    // The export form: field by field through the stream's typed writers, texts as strings.
    void WriteExport(TVFile& f) const;
    // The margin fields by number: 0 left, 1 right, 2 top, 3 bottom.
    int32_t& Margin(int i) { return i == 0 ? LeftOff : i == 1 ? RightOff : i == 2 ? TopOff : BottomOff; }
};

// One series: a range of the grid in one display kind (672 bytes stored). Columns and rows are
// 0-based; ColE, ColName, RowE and SelectCol hold the number plus one (0: not set).
struct TableGraphSeries {
    static constexpr int kSize = 672;
    int32_t DispType = 0;
    int32_t Cols = 0, ColE = 0, ColName = 0, Rows = 0, RowE = 0, SelectCol = 0;
    int8_t WallType = 0;
    TPadBytes<3> Pad29;
    uint32_t WallColor1 = 0, WallColor2 = 0;
    TAnsiText<64> WallName;
    uint8_t LineType = 0;
    TPadBytes<3> Pad105;
    uint32_t LineColorS = 0, LineColorE = 0;
    int32_t LineWidth = 0;
    int8_t ImgType = 0;
    TPadBytes<3> Pad121;
    uint32_t ImgColorS = 0, ImgColorE = 0;
    int32_t ImgSize = 0;
    TAnsiText<64> ImgName;
    uint8_t ChangeColor1 = 0, ChangeColor2 = 0, Stack = 0, HorzDisp = 0, InputEnableMode = 0;
    TAnsiText<64> XTitle;
    int8_t XTitleSize = 0;
    TAnsiText<32> XMin, XMax, XInc;
    TAnsiText<64> XScaleFmt;
    int8_t XScaleAlign = 0, XDispSPos = 0, XDispEPos = 0, XDispAxisPos = 0;
    uint8_t XInnerScale = 0, XHideScale = 0, XHideLattice = 0;
    TAnsiText<64> YTitle;
    int8_t YTitleSize = 0;
    TAnsiText<32> YMin, YMax, YInc;
    TAnsiText<64> YScaleFmt;
    int8_t YScaleAlign = 0, YDispSPos = 0, YDispEPos = 0, YDispAxisPos = 0;
    uint8_t YInnerScale = 0, YHideScale = 0, YHideLattice = 0;
    TPadBytes<3> Pad669;

    void ToBytes(uint8_t out[kSize]) const;
    void FromBytes(const uint8_t in[kSize]);
    void WriteExport(TVFile& f) const;
};

class TTableObjData : public TKindData, public TKindTable {
  public:
    static constexpr int32_t kMaxCols = 100;
    static constexpr int32_t kMaxRows = 999;
    static constexpr int32_t kMaxSeries = 100;
    static constexpr int32_t kVersion = 320;
    // The largest picture a part is rendered at (a screenful of a large board); a larger part is
    // drawn from a picture of this size, stretched.
    static constexpr int32_t kMaxPictureSide = 4096;
    static constexpr int64_t kMaxPicturePixels = int64_t(1) << 23;
    // The largest side of a part made by a CSV import.
    static constexpr int32_t kMaxImportSide = 2048;
    // The picture size of a part of that size: the part's own, or scaled down to the limits.
    static void PictureSize(int64_t partWidth, int64_t partHeight, int32_t& w, int32_t& h);

    // Reads "<path>!0"; a missing or empty record gives the defaults.
    explicit TTableObjData(TObj* owner);
    ~TTableObjData() override;

    // ---- run-time input and drawing state ----
    std::vector<int32_t> InputRowList;  // rows of the input series in display order
    int32_t PlotMargin[4] = {0, 0, 0, 0}; // live margins: left, right, top, bottom
    TRect DrawnBounds;
    // The first wall of a layout pass (met with the picture), when it is an opaque fill: it
    // covers its pixels before anything else is drawn there. Empty otherwise.
    TRect LayoutWall;
    bool LayoutWallSeen = false;
    double XPixelsPerUnit = 1.0;
    std::unique_ptr<QImage> MaskBitmap; // 1 bit per pixel, made on first request
    bool Dragging = false;
    TableGraphSeries* InputSeries = nullptr; // not owned
    TRect InputSeriesRect;
    int32_t LastMousePosX = -1, LastMousePosY = -1;
    int32_t CurRow = -1, CurCol = -1;
    int32_t DragStartCursorX = 0, DragStartCursorY = 0;
    double DragStartValue = 0.0;
    double DragXMin = 0.0, DragXMax = 0.0, DragYMin = 0.0, DragYMax = 0.0;
    int32_t PieNearStart = 0;
    bool EditPending = false;
    std::string EditText;
    double LastPagePos = -1.0;
    bool RenderDirty = true;
    TKindPicture RenderCache; // "<path>!1": the last rendered picture
    TImg Shown;               // the same picture in memory (its buffer reused by the next render)
    bool ShownValid = false;  // Shown holds what "!1" holds

    // ---- the record ----
    int32_t Reserved = 0;
    int32_t ColCount = 0, RowCount = 0;
    std::vector<std::string> Cells; // column-major: row r, column c is r + c x RowCount
    std::vector<int32_t> ColWidths, RowHeights;
    TableGraphHeader Header;
    int32_t ExtraValue = 0;
    std::string ExtraText;
    std::vector<std::unique_ptr<TableGraphSeries>> Series;

    // ---- draw state of the series being drawn ----
    bool DrawHorz = false;
    int32_t DrawFirstRow = 0, DrawLastRow = 0, DrawSelectCol = -1;
    int32_t DrawFirstCol = 0, DrawLastCol = 0, DrawNameCol = -1;
    double RangeXMin = 0, RangeXMax = 0, RangeXInc = 0, RangeYMin = 0, RangeYMax = 0, RangeYInc = 0;
    bool DrawChangeColor1 = false, DrawChangeColor2 = false;

    // ---- kind operations ----
    // The part's picture through the draw's transform and opacity: rendered again when the
    // model changed or "!1" was emptied, else read back from "!1".
    void Draw(const TKindDrawArgs& args) override { Render(args); }
    void Save() override;
    void ReopenStreams() override { ReopenImageCache(); }
    void PageChanged() override { OnPageChanged(); }
    // A new size or an HTML export: the picture is rendered again from the model.
    void SetBounds(const TKindRect& /*rect*/) override {
        SetRerender();
        ClearRenderCache();
    }
    void ExportHtmlImage(int /*quality*/, std::vector<std::string>& /*setAside*/,
                         const std::string& /*folder*/) override {
        ClearRenderCache();
    }
    TKindTable* AsTable() override { return this; }

    // ---- table ----
    // Sets one named property on the header, the grid or a series (index -1: every series);
    // the number of targets set, 0 for an unknown name. A series property with an index outside
    // the series list throws std::out_of_range before anything changes.
    int SetProperty(const std::string& name, int index, const std::string& value) override;
    // "rowatmouse" and "colatmouse" (handled 1); any other name "" with handled 0.
    std::string GetProperty(const std::string& name, int index, int& handled) override;
    bool GetKeyValue(const std::string& name, int index, int32_t& value) override;
    bool UsesImageObj(const std::string& partName) override;
    void ScaleSizes(double factor) override;
    // Scripts see @d as columns x rows: @d[c][r] is the cell of row r and column c, the list
    // order of Cells.
    std::vector<std::string>* GetCells(int& rows, int& cols) override;
    void SetDataChanged() override { RenderDirty = true; }
    void SetImageStale() override { RenderDirty = true; }
    void SetRerender() override { RenderDirty = true; }
    void ClearRenderCache() override;
    bool HasInputSeries() override;

    // The text of a cell ("" outside the grid).
    std::string Cell(int32_t row, int32_t col) const;
    // The grid resized to columns x rows (1..100, 1..999); a real change empties every cell.
    void SetSize(int32_t cols, int32_t rows);
    void SetGridSize(int32_t cols, int32_t rows) override { SetSize(cols, rows); }
    // Display kind of one series with the style that goes with it.
    void SetDispType(TableGraphSeries& series, int32_t kind);
    void ReloadMargins();
    int32_t ClearTableLineTypes();
    void OnPageChanged();
    // The row (wantRow) or column of the cell under the mouse; -1 without an input series.
    int32_t GetCellAtMouse(bool wantRow);
    QImage& GetMaskBitmap(int width, int height);
    void ReopenImageCache();
    // The grid, header and series of a new part (the cells and sizes stay).
    void ResetToDefaults();
    // A pending cell edit: stored with notification, or dropped unstored.
    void CommitEdit(bool notify);

    // ---- run-time input (TableInput.cpp); points in the part's own pixels, y downwards ----
    // The input series under a point (the later of overlapping ones); with the part the run's
    // focus part, only with focusOverride. Moving 5 pixels from the last point ends the current
    // cell.
    bool HitTestSeries(double x, double y, bool focusOverride) override;
    // A press: the series and the cell under it in the series' display kind; true when a series
    // was hit.
    bool MouseDown(double x, double y, bool focusOverride) override;
    // A drag position: the current cell's value (or the values painted across rows, a pie edge,
    // a bubble's place); false only when no drag is in progress.
    bool DragValue(double x, double y) override;
    bool MouseUp(double x, double y) override;
    // A key down (key, shift bits), a typed character (key 0) or a key up on the current cell;
    // true when the key was used.
    bool KeyInput(double x, double y, int key, char16_t ch, int shift, bool keyUp) override;
    // Makes the cell current (-1, -1: none), committing a pending edit of another cell.
    void SelectCell(int32_t row, int32_t col);
    // Starts an empty pending edit of the current cell.
    void BeginEdit();
    // The value of column's cell in listed row k; an empty cell interpolated between the nearest
    // filled listed rows around it.
    double InterpolatedCellValue(int32_t column, int64_t k) const;
    // The plot rectangle of the part with the live margins (part pixels).
    TRect InputPlotRect() const;
    // The plot rectangle inside a picture rectangle: less the margins (percent x 2 of the size).
    static TRect PlotRectOf(const TRect& picture, const int32_t margins[4]);

    // ---- CSV ----
    // Replaces the grid by a CSV file (UTF-16 with its mark, UTF-8 with or without one, else
    // CP932). Quoted fields follow RFC 4180: a quote that starts a field opens it, a doubled
    // quote inside is one quote, and line ends and commas inside belong to the field. A file that
    // cannot be opened changes nothing and shows the open-error message; what does not fit the
    // grid (rows, columns, cell bytes, file bytes beyond the limits) is left out, and a message
    // says so.
    void ImportCsv(const std::string& fileName);
    // The same from the file's bytes, without the message; the kCsvCut bits of what was left out.
    int ImportCsvBytes(const std::string& bytes);
    // The longest cell an import keeps (bytes of UTF-8) and the most of a file it reads.
    static constexpr int32_t kMaxCellBytes = 4096;
    static constexpr int64_t kMaxCsvFileBytes = int64_t(64) << 20;
    enum TCsvCut { kCsvCutRows = 1, kCsvCutCols = 2, kCsvCutCells = 4, kCsvCutFile = 8 };
    // The message that says what an import of the file left out.
    static std::string CsvCutMessage(const std::string& fileName, int cut);
    // The grid as CSV text; with a file name it is also written there as UTF-16LE without
    // byte-order mark ("" and the open-error message when the file cannot be made).
    std::string ExportCsv(const std::string& fileName);
    std::string ExportCsvText() override { return ExportCsv(std::string()); }
    enum TListMode { lmClear = 0, lmFlat = 1, lmRows = 2 };
    // Puts fields into the grid. Rows mode: each row's fields closed by an entry "\r".
    void SetCellsFromList(const std::vector<std::string>* list, int32_t rowCount, TListMode mode);

    // The record through a stream (ReadRecord from position 0; false when it was damaged and
    // the defaults were taken).
    bool ReadRecord(TVFile& f);
    void WriteRecord(TVFile& f);
    // The message shown for a damaged record.
    static std::string BadRecordMessage(const std::string& path);
    // The message shown when a record held more rows than a grid may have.
    static std::string CutRecordMessage(const std::string& path, int64_t rows);

    // ---- rendering (TableRender.cpp) ----
    using TSeriesList = std::vector<std::unique_ptr<TableGraphSeries>>;
    void Render(const TKindDrawArgs& args);
    // Renders header and series into picture (covering the part-centred rectangle): the
    // background, each series by its display kind, with the plot margins refitted so that
    // labels and titles end up inside the picture (at most three refits). The refits are laid
    // out on a picture without pixels (its size and place only: every primitive passes over
    // it), so the pixels are drawn once, at the fitted margins. A fault of the model (a zero
    // divisor) throws TTableDrawError. Every pixel of the picture is drawn: what the
    // background and the first wall leave starts transparent (0).
    void Draw(TImg& picture, const TableGraphHeader& header, const TSeriesList& series);
    // One pass at the current margins: background and series, DrawnBounds, and in fitted the
    // margins that bring what was drawn inside; true when they differ from PlotMargin.
    bool DrawPass(TImg& picture, const TableGraphHeader& header, const TSeriesList& series, int32_t fitted[4]);
    // The series area of a series inside the plot rectangle (picture coordinates).
    static TRect SeriesArea(const TableGraphSeries& s, const TRect& plot);
    // A child part stretched over the inclusive rectangle l..r, t..b (picture coordinates).
    void DrawPartStretched(TObj* part, TImg& picture, int32_t l, int32_t t, int32_t r, int32_t b);
    // A child part stretched into a box of pixel offsets at a page; with evenSize odd sizes grow
    // by one; a DrawHorz series turns it a quarter.
    void DrawPartInBox(TObj* part, TImg& picture, int32_t l, int32_t t, int32_t r, int32_t b, double page,
                       bool evenSize);
    // The first child named name (exact compare), or null.
    TObj* FindChildPart(const std::string& name) const;
    // The row window of a series (first, last) as the render computes it.
    void RowWindow(const TableGraphSeries& s, int32_t& first, int32_t& last) const;
    // The draw state of a series: columns, label and filter columns, colour flags.
    void SetDrawState(const TableGraphSeries& s);
    // The data columns of a series (first, last) and its filter column (-1 none).
    void DataColumns(const TableGraphSeries& s, int32_t& first, int32_t& last) const;
    int32_t FilterColumn(const TableGraphSeries& s) const;
    // The rows of the window that pass the filter column (all when there is none).
    std::vector<int32_t> FilteredRows(int32_t first, int32_t last, int32_t filterCol) const;
    // The x title over an area and the y title turned left of it (tables and pie charts); the
    // y title takes the header's bold and italic only with styledY.
    // Both are added to DrawnBounds.
    void DrawSideTitles(TMaskText& text, const TImg& picture, const TableGraphHeader& header, const TableGraphSeries& s,
                        int64_t left, int64_t top, int64_t width, int64_t height, bool styledY);
    // The first steps of the graph kinds: the series area placed and added to DrawnBounds, and
    // its wall; false (after placing) when the area is empty or there is nothing to draw.
    bool PlaceSeries(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                     int32_t count, TRect& area);
    // The displayed row of category k (a list entry, or the window's first row + k).
    int32_t RowAt(const int32_t* rows, int32_t count, int64_t k) const;
    // A part drawn at its own size and a page, kept while the page stays (cell markers, bus
    // pictures of time charts).
    const TImg* PartPageImage(TObj* part, int page);
    std::unique_ptr<TImg> PartImage;
    TObj* PartImageOf = nullptr;
    int PartImagePage = -1;
    // Nesting of margin refits, shared by every table part.
    static inline int RefitDepth = 0;

    // ---- drawing primitives (TablePrims.cpp) ----
    void PaintBackground(TImg& picture, const TableGraphHeader& header);
    void DrawWall(TImg& picture, const TableGraphHeader& header, const TableGraphSeries& s, const TRect& area);
    // A horizontal or vertical line of pixel offsets in a line type's dash pattern.
    static void DrawStyledLine(TImg& picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                               int32_t type, uint32_t colour);
    // The anti-aliased polyline of one data column with round joints (points x, y).
    void DrawSeriesLine(TImg& picture, const std::vector<TGraphPoint>& points, const TableGraphSeries& s,
                        int32_t column);
    // Separate segments (pairs of points) in LineColorS, the dash counter running over all.
    void DrawSegments(TImg& picture, const std::vector<TGraphPoint>& ends, const TableGraphSeries& s);
    void DrawMarkers(TImg& picture, const std::vector<TGraphPoint>& points, const TableGraphSeries& s,
                     int32_t column);
    static uint32_t BlendColorStep(uint32_t colour1, uint32_t colour2, int64_t step, int64_t count);
    // The same, computed every time.
    static uint32_t BlendColorSteps(uint32_t colour1, uint32_t colour2, int64_t step, int64_t count);
    uint32_t LineColorAt(const TableGraphSeries& s, int32_t column, int32_t k) const;
    uint32_t FillColorAt(const TableGraphSeries& s, int32_t column, int32_t k) const;
    double MarkerPageAt(const TableGraphSeries& s, TObj* markerPart, int32_t column, int32_t k) const;
    // The number of a cell's text (0 for empty or non-numeric text and outside the grid).
    double CellValue(int32_t column, int32_t row) const;
    // While one lives (a render, where the cells cannot change), CellValue reads each cell's
    // text once.
    class TValueCacheScope {
      public:
        explicit TValueCacheScope(const TTableObjData& data);
        ~TValueCacheScope();
        TValueCacheScope(const TValueCacheScope&) = delete;
        TValueCacheScope& operator=(const TValueCacheScope&) = delete;

      private:
        const TTableObjData& Data;
    };

    // ---- display kinds: table (TableDisplay.cpp), line, area and bar graphs (TableGraphs.cpp),
    // pie, bubble and time charts (TableCharts.cpp). Each takes the plot rectangle (picture
    // coordinates), the series and its rows: the row list, or null for the window's rows
    // DrawFirstRow, DrawFirstRow + 1, ... (count of them).
    void DrawTable(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                   const int32_t* rows, int32_t count);
    void DrawLineGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                       const int32_t* rows, int32_t count);
    void DrawAreaGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                       const int32_t* rows, int32_t count);
    void DrawBarGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                      const int32_t* rows, int32_t count);
    void DrawPieGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                      const int32_t* rows, int32_t count);
    void DrawBubbleGraph(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                         const int32_t* rows, int32_t count);
    void DrawTimeChart(TImg& picture, const TRect& plot, const TableGraphHeader& header, const TableGraphSeries& s,
                       const int32_t* rows, int32_t count);
    // The text a table shows in a cell of cellWidth pixels: a number re-formatted by the format
    // (trimmed; empty: shortened to the digits of digitWidth doubled pixels that fit), the
    // current cell's pending edit, " " for an empty current cell.
    std::string CellText(int32_t row, int32_t col, int64_t cellWidth, int digitWidth, const std::string& format) const;
    // Fills under one column's line: strips between consecutive points down to their bases
    // (category and value coordinates: x, y of a vertical series, y, x of a horizontal one).
    void FillArea(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                  const TableGraphSeries& s, int32_t column, int32_t zeroBase);
    // One strip from category c0 to c1 between the value line (v0 to v1) and the base line (b0
    // to b1); a tile pixel that is not 0 replaces the colour. Two ends at one category fill one
    // column.
    static void FillTrapezoid(TImg& picture, const TImg* tile, uint32_t colour, int32_t c0, int32_t v0, int32_t c1,
                              int32_t v1, int32_t b0, int32_t b1, bool horz);
    void FillBars(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                  const TableGraphSeries& s, int32_t column);
    void OutlineBars(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<int32_t>& bases,
                     const TableGraphSeries& s, int32_t column);
    // The slices of one pie ring: slice k lies from boundary fraction k to k + 1 of the circle.
    void FillPieSlices(TImg& picture, const std::vector<double>& boundaries, const TableGraphSeries& s,
                       int32_t column, int32_t cx, int32_t cy, int32_t innerRadius, int32_t outerRadius);
    void PieCircle(TImg& picture, int32_t cx, int32_t cy, int32_t radius, const TableGraphSeries& s);
    // Bubbles: boxes of sizes (X width, Y height) centred on the points.
    void PaintBubbles(TImg& picture, const std::vector<TGraphPoint>& points, const std::vector<TGraphPoint>& sizes,
                      const TableGraphSeries& s);

    // ---- axes and ranges (TableAxes.cpp) ----
    void ComputeRanges(const TableGraphHeader& header, const TableGraphSeries& s, int32_t areaWidth,
                       int32_t areaHeight);
    void ComputeBubbleRanges(const TableGraphHeader& header, const TableGraphSeries& s, int32_t areaWidth,
                             int32_t areaHeight);
    // Grid, ticks, axes, scale labels, titles and frame around the series area (picture
    // coordinates); returns the data rectangle.
    TRect DrawAxes(TImg& picture, const TableGraphHeader& header, const TableGraphSeries& s, const TRect& area,
                   int32_t rowCount, const int32_t* rowList);
    std::string RowLabel(int32_t nameColumn, int32_t row) const;
    // The scale format chosen for a step: "0", "0.00", "0.00E00".
    static std::string AutoScaleFormat(double step);

    // The data columns of an input series: first, end (exclusive), their count, the filter column.
    struct TInputColumns {
        int32_t First = 0, End = 0, Filter = -1;
        int64_t Count = 0;
    };
    TInputColumns InputColumns(const TableGraphSeries& s) const;

  private:
    // InputSeries while it is still one of the part's series (else cleared).
    TableGraphSeries* LiveInputSeries();
    bool InGrid(int32_t row, int32_t col) const;
    // Stores a cell text, noting whether it changed.
    void PutCell(int32_t row, int32_t col, const std::string& text, bool& changed);
    // Whether the part's page transition may mix into its picture.
    bool TransitionPending() const;
    mutable std::vector<double> ValueCache;   // numbers of the cells during a render
    mutable std::vector<uint8_t> ValueKnown;  // which of them are read (empty: no render)
    TPFile* Container() const;
    void MakeDefaultGrid();
    // Notification of a change of the cells: recording relay, @d event, re-render, redraw.
    void NotifyCellsChanged();
    void MarkChanged();
};

// The table kind data of a part, or null.
TTableObjData* TableObjData(TObj* part);
// The table kind's factory, and its registration for kind 12 (start-up and tests call it).
std::unique_ptr<TKindData> CreateTableObjData(TObj* part);
void InstallTableObjKind();
