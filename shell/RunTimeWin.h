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
#include <string>
#include <vector>

#include "model/InstanceLock.h"
#include "model/VFile.h"
#include "shell/DisplayList.h"

class TObj;
class TImg;
class TMainForRunF;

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
    int ToolMode = 0;
    uint32_t BrushColor = 0;
    int BrushRadius = 0;
    QPoint LastPoint;
    void* PageStream = nullptr;
    std::vector<uint32_t> PagePicture;
    std::vector<uint8_t> MarkerMask;
    // Board drawing pixels (alpha level in bits 7-6, blue 5-4, green 3-2, red 1-0) drawn over
    // the window while a stroke is made; StrokeMaskWidth x StrokeMaskHeight view pixels.
    std::vector<uint8_t> StrokeMask;
    int32_t StrokeMaskWidth = 0, StrokeMaskHeight = 0;
    TObj* FigureObj = nullptr;
    int FigurePointIndex = 0;
    QPoint FigureLastPoint;
    std::vector<uint8_t> FillMask;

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
    TObj* HitTest(int vx, int vy, int& grab);
    TMainForRunF* Main = nullptr;
    bool InResize = false;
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
