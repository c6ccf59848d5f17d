// The object edit window: a floating, stay-on-top, sizeable tool window that shows one part of
// the running document (the bound part) with everything on its current page, scaled to fill the
// window. It keeps a display list of its own and repaints only what changed, in the main
// window's update pass; keys go to the main window's key handling, dropped files and parts to
// its drop handling.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/InstanceLock.h"
#include "model/VFile.h"
#include "shell/DisplayList.h"

class TObj;
class TImg;
class TMainForRunF;
class TVFile;

class TRunTimeWinF : public QWidget {
    Q_OBJECT
  public:
    // The form's design values.
    static constexpr int kDesignClientWidth = 394, kDesignClientHeight = 289;
    static constexpr int kMinWidth = 160, kMinHeight = 120;

    explicit TRunTimeWinF(TMainForRunF* owner);
    ~TRunTimeWinF() override;

    TMutexHandle WindowMutex = nullptr;
    // The bound part's tree rectangle at scale 1, centred on the part: what the window shows.
    TRect TreeRect{};
    TRect InvalidArea{};   // window pixels waiting to be painted; empty when none
    TRect SelectionRect{}; // view pixels of the focus part's selection drawn last
    uint8_t WasBound = 0;
    uint8_t LayoutChanged = 0;
    int32_t LastObjWidth = 0, LastObjHeight = 0;
    std::vector<TRect> PendingRects; // view pixels; an empty one was merged away

    // ---- mouse state ----
    int LastButton = 0;
    QPoint PressPoint, MousePoint, PressScreenPoint, ReleasePoint;
    TRect StrokeBounds{};
    TObj* HoverObj = nullptr;
    TObj* PressTargetObj = nullptr;
    int GripCode = 0;
    TObj* DragOutFocusObj = nullptr;
    uint32_t PressTick = 0;
    uint8_t MouseActive = 1, HoverArmed = 1;

    // ---- drawing-tool state ----
    // 0 none, 1 eraser, 2 pen or marker, 3 bucket, 4 drawing pen, 5 scissors.
    int ToolMode = 0;
    uint32_t BrushColor = 0; // 0xAARRGGBB
    int BrushRadius = 0;     // page pixels
    QPointF LastPoint;       // view pixels
    // The bound part's current page picture while a pen, marker, eraser or bucket works on it
    // (Width x Height centred on the part's origin), and the stream it is written back to.
    std::unique_ptr<TVFile> PageStream;
    std::unique_ptr<TImg> PagePicture;
    std::vector<uint8_t> MarkerMask; // one byte per page pixel while a marker stroke runs
    // Board drawing pixels (alpha level in bits 7-6, blue 5-4, green 3-2, red 1-0) drawn over
    // the window while a stroke is made; StrokeMaskWidth x StrokeMaskHeight view pixels.
    std::vector<uint8_t> StrokeMask;
    int32_t StrokeMaskWidth = 0, StrokeMaskHeight = 0;
    TObj* FigureObj = nullptr;
    int FigurePointIndex = 0;     // the figure point that follows the pointer
    bool FigureHandleDrag = false; // that point is a curve handle being dragged out
    QPoint FigureLastPoint;
    std::vector<uint8_t> FillMask;
    uint8_t DiscardingFigure = 0;
    int PressTool = 0; // the board's tool when the press came

    // Tool work in view pixels (the drawing tools of the board inside this window).
    void ToolMouseDown(double vx, double vy);
    void StrokeTo(double vx, double vy);
    void FigureMove(double vx, double vy);
    // True when the release needs nothing more.
    bool ToolMouseUp(int button, double vx, double vy);
    // The bound part becomes an image of itself with its children, and the press is repeated.
    void FlattenAndRetool();
    // Cuts the selection of the stroke mask out into a new image part (rectangle: the stroke's
    // box). True when a part was made.
    bool MergeDrawing(bool rectangle);
    void DiscardFigureInProgress();
    // A line of stamps into the stroke mask or the page picture, both ends included.
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void Stamp(int32_t x, int32_t y);
    // Stamp radii: a pen of PenTypeIndex type, the eraser of size index.
    static int PenStampRadius(int type);
    static int EraserStampRadius(int index);
    // Whether a move with a button down has left the window: the cursor is not over it (nor
    // over a child or grandchild of it), or it is on the outermost pixel of the w x h client.
    static bool LeftClientArea(bool overWindow, int x, int y, int w, int h);
    // The seed of the region fill of a stroke mask: just outside the stroke's box, on the side
    // with more room, kept inside the mask.
    static void OutsideSeed(const TRect& box, int32_t w, int32_t h, int32_t& x, int32_t& y);
    // The selection box of a scissors mask: the box of its selected bytes (both low bits not
    // set; fallback when none), each side below 32 widened to 32 around its middle. Empty when
    // both sides are below 32 or a widened middle lies outside the mask.
    static TRect ScissorsBox(const std::vector<uint8_t>& mask, int32_t w, int32_t h, const TRect& fallback);

    // ---- the view ----
    TObj* BoundObj = nullptr;  // null after the main window unbinds a window it closes
    int32_t ScrollX = 0, ScrollY = 0; // window pixel offset of the view
    int32_t ZoomX = 1, ZoomY = 1;     // pixel replication factors
    double ScaleX = 1.0, ScaleY = 1.0; // view pixels per part pixel
    uint8_t ButtonsDown = 0, MouseInside = 0, Moved = 0, BothButtons = 0, SavedShift = 0;
    std::vector<TDisplayRecord> DisplayList;
    int32_t WalkNumber = 0;
    // What the client area shows; painting copies from it.
    QImage ScreenImg;

    // One axis of the view fit: the client size and the tree extent give the pixel replication
    // factor and the scale (view pixels per part pixel).
    static void FitAxis(int client, int extent, int32_t& zoom, double& scale);
    // Grid colours: the line colour (0xRRGGBB) and the alphas of every fifth line and of the
    // others.
    struct TGridStyle {
        uint32_t Colour = 0;
        int Major = 0, Minor = 0;
    };
    static TGridStyle GridStyle(bool drawingPen, bool transparent);
    // Grid lines over a raster in view pixels (origin at the view root's centre): every
    // multiple of spacing part pixels, at least 3 view pixels apart, with a white shadow of
    // alpha 64 on the pixel after each line.
    static void DrawGrid(TImg& raster, int32_t spacing, double scaleX, double scaleY, const TGridStyle& style);

    // Binds the window to a part (a new binding releases the old one).
    void Bind(TObj* part);
    // Takes the tree rectangle again and fits the view to the tree's size.
    void Refit();
    void FormResize();
    // The window's share of the main window's update pass.
    void UpdateWindow();
    int MarkObj(TObj* part, bool changed, int index);
    int UpdateEntry(TObj* part, bool changed, int index);
    void ResetMarks();
    void FlushPendingRects();
    void ClearDrawnFlags();
    // The bound part is redrawn and rect (window pixels; null: the whole client area) painted.
    void InvalidateArea(const TRect* rect);
    // Paints one window rectangle now.
    void PaintRect(TRect rect);
    void FormPaint(const QRect& clip);
    // A part leaves the document (replacement: the part that takes its place, or null).
    void ForgetObj(TObj* part, TObj* replacement);
    // Unbinds the window's part and lets its live controls go.
    void Unbind();
    void SetClientSize(int width, int height);
    QSize ClientSize() const { return size(); }
    // A client point in the bound part's frame (drops).
    QPointF ClientToPart(int x, int y) const;
    // A client point in view pixels (integer quotients, as the run engine takes them).
    QPoint ClientToView(int x, int y) const;
    // The main window's client point (the board's) that shows the same point of the bound part
    // as client point (x, y) of this window; false when the main window does not show the part.
    bool ClientToBoard(int x, int y, QPoint& board) const;

    // Form events.
    void FormShow();
    void FormActivate();
    void FormDeactivate();
    void FormKeyDown(int& key, int shift);
    void FormKeyPress(char16_t& key);
    void FormKeyUp(int& key, int shift);
    // Mouse events in client pixels (shift: shift-state bits). A move with a null sender is
    // synthetic: the position is then the cursor's.
    void FormMouseDown(int button, int shift, int x, int y);
    void FormMouseMove(QObject* sender, int shift, int x, int y);
    void FormMouseUp(int button, int shift, int x, int y);
    void FormMouseLeave();
    // The part under a view point and its grab code; the focus candidate of a release.
    TObj* HitTest(double vx, double vy, int& grabCode);
    TObj* FindClickTarget(double vx, double vy);
    // A drag out of the window ended.
    void PaintBoxEndDrag();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    TDisplayWalk Walk();
    void FitView();
    void HideListedControls();
    // Tool helpers.
    bool OpenPicture();
    void KeepUndo();
    void WritePicture();
    void RepaintWindowRect(TRect rect);
    void EndTool();
    void ToolRightPress();
    void ToolMiddlePress();
    void BucketRelease(bool near, bool straight, double vx, double vy);
    void BucketClick();
    bool StrokeIsStraight(double vx, double vy);
    bool FigurePoint(double vx, double vy, int& px, int& py);
    bool LongRightPress(int button);
    // Mouse helpers.
    QPointF ViewPointOf(int x, int y) const;
    bool EraserActs() const;    // the eraser works as the mouse pointer over parts
    bool EraserOverPart() const;
    bool DrawingToolCurrent() const;
    void StartDragOut(int x, int y);
    void SetHoverHint();
    TObj* LastProbeObj = nullptr; // the first part the last hit test touched
    TMainForRunF* Main = nullptr;
    bool InResize = false;
    // Mouse events of the window system, handled one at a time: the handlers let the program
    // breathe, and an event that arrives meanwhile (the release of a quick click) waits for the
    // one being handled instead of overtaking it.
    enum TMouseEventKind { mePress, meMove, meRelease, meLeave };
    struct TMouseEventRec {
        TMouseEventKind Kind = meMove;
        int Button = 0, Shift = 0, X = 0, Y = 0;
    };
    void TakeMouseEvent(const TMouseEventRec& e);
    void RunMouseEvent(const TMouseEventRec& e);
    int MouseEventDepth = 0;
    std::vector<TMouseEventRec> WaitingMouseEvents;
};

// The cursor of the board's current tool on a window.
void SetBoardToolCursor(QWidget* control);
// What the board's tool switching asks of every object edit window: the tool's cursor, the
// drawing-pen figure in progress dropped, the part frames redrawn, the whole client area
// repainted (the grid changed).
void SetObjWindowsToolCursor();
void DiscardObjWindowFigures();
void RedrawObjWindowFrames();
void InvalidateObjWindows();
// The object edit window bound to part, if any.
TRunTimeWinF* FindObjWindow(TObj* part);
// The part of the first object edit window that has the keyboard focus (null: none).
TObj* FocusedObjWindowPart();
// The folder an HTML export goes to: the last-sorting "HTML*" folder (or shortcut to one) in
// folder; when there is none, the user is asked whether to create HTML in the user data
// folder. Empty when nothing was found or created.
std::string FindHtmlExportFolder(const std::string& folder);
