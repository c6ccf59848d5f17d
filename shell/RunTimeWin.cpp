/*
 * Shows one bound part and its tree in a tool window of its own. Bind measures the tree and sizes
 * the window; each resize then leads through FormResize to FitView, which works out a scale, a
 * whole-number zoom and a scroll offset per axis. Three coordinate systems meet here: part units
 * times the scale give view pixels, and view pixels times the zoom, less the scroll offset, give
 * window pixels. UpdateWindow, run within the main window's pass, walks the tree, collects changed
 * rectangles and has PaintRect render them into ScreenImg, from which paintEvent copies. Keys and
 * drops are handed on to the main window.
 */
#include "shell/RunTimeWin.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/Cursor.h"
#include "shell/DropTarget.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"
#include "shell/SimMain.h"

namespace {

// Converting a double outside the int32 range is undefined in C++, so the value is first held
// within a thousand million either way; infinities and NaN become 0.
int32_t Clamp32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 3 gives q = 0 with
// a remainder, the signs differ, and the result is -1. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The window's caption: the part's name and the page it was on.
QString ObjWindowCaption(TObj* part) {
    const std::string s =
        part->Name + " (" + std::to_string(part->PageIndex) + "/" + std::to_string(TObj::PageCount(part)) + ")";
    return QString::fromStdString(s);
}

// Blends a colour of alpha a (0-255) over a raster pixel: an opaque result over a pixel that
// shows something, the colour with that alpha over a fully transparent one.
inline void BlendOver(uint32_t& d, uint32_t c, uint32_t a) {
    if ((d >> 24) == 0) {
        d = a << 24 | (c & 0xFFFFFF);
        return;
    }
    // The weights a and 256 - a add up to 256, so the shift by 8 divides by their sum. With a =
    // 128 a channel of 255 under a colour of 0 becomes 255 * 128 >> 8 = 127.
    const uint32_t na = 256 - a;
    const uint32_t r = (((d >> 16) & 0xFF) * na + ((c >> 16) & 0xFF) * a) >> 8;
    const uint32_t g = (((d >> 8) & 0xFF) * na + ((c >> 8) & 0xFF) * a) >> 8;
    const uint32_t b = ((d & 0xFF) * na + (c & 0xFF) * a) >> 8;
    d = 0xFF000000u | r << 16 | g << 8 | b;
}

// Marks the grid lines of one axis over [from, to): 1 a line, 2 a line on a multiple of five,
// 4 the shadow pixel after a line.
std::vector<uint8_t> GridAxis(int32_t from, int32_t to, double step) {
    std::vector<uint8_t> marks(size_t(std::max(0, to - from)), 0);
    // A step of zero or less would keep pos from ever reaching to, and the loop below would not
    // end; such steps mark nothing.
    if (marks.empty() || !(step > 0) || !std::isfinite(step)) return marks;
    // Begins before from, so that a line just outside the range can still leave its shadow on the
    // first pixel. With from = 0 and step = 10, k starts at -2.
    const double first = std::floor((double(from) - 1) / step) - 1;
    for (double k = first;; k += 1) {
        // Each position comes from k itself and not from a running sum, so rounding errors do not
        // pile up: a step of 7.5 gives 7, 15, 22. The same line falls on the same pixel whatever
        // range is asked for.
        const double pos = std::trunc(k * step);
        if (pos >= to) break;
        const int64_t at = int64_t(pos) - from;
        const bool major = std::fmod(std::fabs(k), 5.0) == 0;
        if (at >= 0 && at < int64_t(marks.size())) marks[size_t(at)] |= major ? 2 : 1;
        if (at + 1 >= 0 && at + 1 < int64_t(marks.size())) marks[size_t(at + 1)] |= 4;
    }
    return marks;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TRunTimeWinF::TRunTimeWinF(TMainForRunF* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), Main(owner) {
    setObjectName(QStringLiteral("RunTimeWin"));
    // Qt does not clear the background before paintEvent, which puts down the pixels itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves arrive with no button held as well.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kDesignClientWidth, kDesignClientHeight);
    setProperty("Tag", 2);
    InstallWindowPosLimiter(this);
    // Asking for winId creates the native window here if there is none yet. The destructor
    // releases the mutex.
    WindowMutex = CreateWindowMutex(uint64_t(winId()));
}

TRunTimeWinF::~TRunTimeWinF() {
    // The controls are hidden while the list still names them, so this comes before the clear.
    if (BoundObj) HideListedControls();
    DisplayList.clear();
    ReleaseWindowMutex(WindowMutex);
    WindowMutex = nullptr;
}

// Built anew on each call, so a walk takes the scales as FitView last left them.
TDisplayWalk TRunTimeWinF::Walk() {
    return TDisplayWalk{DisplayList, PendingRects, WalkNumber, BoundObj, ScaleX, ScaleY};
}

void TRunTimeWinF::HideListedControls() {
    ClearDisplayRecords(DisplayList, [this](TKindControl& control) { control.HideControlIn(this); });
}

// Qt also applies the minimum size set in the constructor, so the window can end up larger than
// asked; FitView therefore reads size() again and does not rely on the request.
void TRunTimeWinF::SetClientSize(int width, int height) {
    resize(std::max(width, 1), std::max(height, 1));
}

// ---------------------------------------------------------------------------------------------
// Binding and the view

void TRunTimeWinF::Bind(TObj* part) {
    // The old part's controls are hidden before BoundObj and the list change. On the first call
    // there is nothing to take down.
    if (WasBound) {
        HideListedControls();
        PendingRects.clear();
        PagePicture.reset();
        MarkerMask.clear();
        StrokeMask.clear();
    }
    WasBound = 1;
    MouseInside = 0;
    LayoutChanged = 0;
    BoundObj = part;
    if (part) setWindowTitle(ObjWindowCaption(part));
    DisplayList.clear();
    PendingRects.clear();
    InvalidArea = TRect{};
    SelectionRect = TRect{};
    // The zooms and scales are divisors in ClientToView and ClientToPart, so they start at 1 until
    // FitView sets them.
    ZoomX = ZoomY = 1;
    ScaleX = ScaleY = 1.0;
    ButtonsDown = Moved = SavedShift = BothButtons = 0;
    DragOutFocusObj = PressTargetObj = FigureObj = nullptr;
    ToolMode = 0;
    PageStream.reset();
    PagePicture.reset();
    FillMask.clear();
    MarkerMask.clear();
    StrokeMask.clear();
    StrokeMaskWidth = StrokeMaskHeight = 0;
    // With zeros here a part of any other size counts as resized in the first UpdateWindow, which
    // then takes its tree rectangle as it is and does not join it with the old one.
    LastObjWidth = LastObjHeight = 0;
    HoverObj = nullptr;
    // Binding null leaves the window empty, with its caption, size and TreeRect as they were.
    if (!part) return;
    // Measured at scale 1, so TreeRect is in part units and the window opens at one pixel per
    // unit, between 1 and 30000 pixels a side.
    TreeRect = TObj::GetTreeRect(part, part, 1.0, 1.0, false);
    SetClientSize(int(std::clamp<int64_t>(RectWidth(TreeRect), 1, 30000)),
                  int(std::clamp<int64_t>(RectHeight(TreeRect), 1, 30000)));
}

// The window stays usable for another Bind. With BoundObj null, updating, resizing and painting
// return at once.
void TRunTimeWinF::Unbind() {
    if (BoundObj) HideListedControls();
    BoundObj = nullptr;
    HoverObj = PressTargetObj = DragOutFocusObj = FigureObj = nullptr;
    DisplayList.clear();
    PendingRects.clear();
}

void TRunTimeWinF::Refit() {
    if (!BoundObj) return;
    TreeRect = TObj::GetTreeRect(BoundObj, BoundObj, 1.0, 1.0, false);
    const int w = int(std::clamp<int64_t>(RectWidth(TreeRect), 1, 30000));
    const int h = int(std::clamp<int64_t>(RectHeight(TreeRect), 1, 30000));
    // Qt sends no resize event when the size stays the same, so the view is then fitted directly.
    if (size() == QSize(w, h))
        FormResize();
    else
        SetClientSize(w, h);
}

void TRunTimeWinF::FitAxis(int client, int extent, int32_t& zoom, double& scale) {
    // An empty part still gets a finite scale.
    extent = std::max(extent, 1);
    client = std::max(client, 1);
    // Between 1 and 2 the plain ratio is used as it is, with zoom 1.
    scale = double(client) / extent;
    zoom = 1;
    if (scale > 2) {
        // Large magnifications render at about half the scale or less and repeat each view
        // pixel zoom times.
        zoom = int32_t(std::trunc(scale * 0.5 + 0.5));
        // The division rounds up, so that the repeated pixels cover the whole client side. With
        // client 300 and extent 100 the ratio is 3, zoom is trunc(2.0) = 2, d is 150 and the scale
        // becomes 150.5 / 100 = 1.505.
        const int64_t d = (int64_t(client) + zoom - 1) / zoom;
        scale = d == extent ? 1.0 : (double(d) + 0.5) / extent;
    } else if (scale < 1) {
        // The extra half pixel puts the far edge past the last whole pixel and not a rounding
        // error short of it: client 50 and extent 100 give 0.505, and so an edge at 50.5.
        scale = (client + 0.5) / extent;
    }
}

// Sets the whole mapping from part to window for the current size. Everything drawn or placed with
// the old mapping is out of date afterwards, so the controls are hidden, the part is flagged and
// the whole window is marked for painting.
void TRunTimeWinF::FitView() {
    const QSize cs = size();
    FitAxis(cs.width(), int(std::clamp<int64_t>(RectWidth(TreeRect), 0, INT32_MAX)), ZoomX, ScaleX);
    FitAxis(cs.height(), int(std::clamp<int64_t>(RectHeight(TreeRect), 0, INT32_MAX)), ZoomY, ScaleY);
    // The tree's left and top edges meet the window's.
    ScrollX = Clamp32(std::trunc(ZoomX * ScaleX * TreeRect.Left));
    // Both offsets are in window pixels, after the zoom. Zoom 2, scale 1.505 and an edge at -50
    // give trunc(-150.5) = -150, so window pixel 0 shows view pixel -75.
    ScrollY = Clamp32(std::trunc(ZoomY * ScaleY * TreeRect.Top));
    LayoutChanged = 1;
    HideListedControls();
    if (BoundObj) BoundObj->ChangeFlags |= kAllChanged;
    InvalidArea = TRect{0, 0, cs.width(), cs.height()};
}

void TRunTimeWinF::FormResize() {
    if (!App().IsRunning || !BoundObj) return;
    if (width() == 0 || height() == 0) SetClientSize(width(), height());
    // The tree is measured afresh, which drops any growth that UpdateWindow had kept.
    TreeRect = TObj::GetTreeRect(BoundObj, BoundObj, 1.0, 1.0, false);
    FitView();
}

// Floors, so that view pixels on both sides of the origin are equally wide. With zoom 2 and scroll
// -150, x = 0 and x = 1 both give -75 and x = 2 gives -74; rounding towards zero would already
// give -74 for x = 1.
QPoint TRunTimeWinF::ClientToView(int x, int y) const {
    return QPoint(int(FloorDiv(int64_t(x) + ScrollX, ZoomX)), int(FloorDiv(int64_t(y) + ScrollY, ZoomY)));
}

// Undoes zoom and scale together and keeps the fraction: with zoom 2, scale 1.505 and scroll -150,
// x = 0 lies at about -49.8 part units.
QPointF TRunTimeWinF::ClientToPart(int x, int y) const {
    return QPointF((double(x) + ScrollX) / (ZoomX * ScaleX), (double(y) + ScrollY) / (ZoomY * ScaleY));
}

// ---------------------------------------------------------------------------------------------
// The window's share of the update pass

void TRunTimeWinF::UpdateWindow() {
    if (!BoundObj) return;
    TAppState& app = App();
    // The main window's pass holds one lock itself while it updates these windows, so a count of 1
    // is normal. At 2 or more painting is held elsewhere too, and the work waits for a later pass.
    if (app.PaintLockCount >= 2) {
        app.UpdatePending = 1;
        return;
    }
    ++app.PaintLockCount;
    // The view only grows while the part keeps its size: children moving out and back do not
    // make it jump.
    if (!ButtonsDown && !FigureObj) {
        // Skipped while a button is down or a figure is being drawn, since a new fit would shift
        // the mapping under the mouse.
        TRect r = TObj::GetTreeRect(BoundObj, BoundObj, 1.0, 1.0, false);
        // For example, a child that widens the tree from 100 to 120 and moves back leaves TreeRect
        // at 120. A change of the part's own size takes the new rectangle as it is, so the view
        // can shrink again.
        if (BoundObj->Width == LastObjWidth && BoundObj->Height == LastObjHeight) {
            r = RectUnite(r, TreeRect);
        } else {
            LastObjWidth = BoundObj->Width;
            LastObjHeight = BoundObj->Height;
        }
        if (!(r == TreeRect)) {
            TreeRect = r;
            FitView();
        }
    }
    // The order matters: a new walk is begun, the tree is visited, the old selection frame is
    // considered, and then the flush treats records the walk did not see as gone.
    ResetMarks();
    MarkObj(BoundObj, false, 0);
    Walk().TakeFocusFrame(SelectionRect);
    FlushPendingRects();
    // InvalidArea is in window pixels, unlike PendingRects, which holds view pixels. BoundObj is
    // tested again because painting yields to other work, which may unbind the part.
    if (BoundObj && !RectEmpty(InvalidArea)) {
        const TRect r = InvalidArea;
        // Emptied before painting, so that an area reported while PaintRect yields is kept for the
        // next pass.
        InvalidArea = TRect{};
        PaintRect(r);
    }
    --app.PaintLockCount;
    // After a new fit another part may lie under a mouse that has not moved.
    if (LayoutChanged) {
        LayoutChanged = 0;
        if (SimMainF) SimMainF->HoverRecheckPending = 1;
    }
}

void TRunTimeWinF::ResetMarks() {
    Walk().Begin();
}

int TRunTimeWinF::MarkObj(TObj* part, bool changed, int index) {
    return Walk().Walk(part, changed, index);
}

int TRunTimeWinF::UpdateEntry(TObj* part, bool changed, int index) {
    return Walk().Visit(part, changed, index);
}

void TRunTimeWinF::FlushPendingRects() {
    DropUnseenRecords(DisplayList, PendingRects, [this](TKindControl& control) { control.HideControlIn(this); });
    // Each merged rectangle goes from view to window pixels: with zoom 2 and scroll -150 a left
    // edge of -75 becomes 0. The sums run in double and are clamped, so large coordinates cannot
    // overflow.
    MergeDirtyRects(PendingRects, TMergeRule::HalfOverlap, [this](const TRect& a) {
        PaintRect(TRect{Clamp32(double(a.Left) * ZoomX - ScrollX), Clamp32(double(a.Top) * ZoomY - ScrollY),
                        Clamp32(double(a.Right) * ZoomX - ScrollX), Clamp32(double(a.Bottom) * ZoomY - ScrollY)});
    });
}

// The leading colons pick the free function; without them the name would find this method, which
// takes no argument.
void TRunTimeWinF::ClearDrawnFlags() {
    ::ClearDrawnFlags(DisplayList);
}

// The rectangle is in window pixels, and null stands for the whole window. Nothing is painted or
// requested here: the area waits for the next UpdateWindow.
void TRunTimeWinF::InvalidateArea(const TRect* rect) {
    if (BoundObj) BoundObj->ChangeFlags |= kAllChanged;
    if (!rect)
        InvalidArea = TRect{0, 0, width(), height()};
    else
        InvalidArea = RectUnite(InvalidArea, *rect);
}

void TRunTimeWinF::ForgetObj(TObj* part, TObj* replacement) {
    // A replaced part goes too: its entries must not outlive it. The next walk lists what
    // takes its place.
    (void)replacement;
    ForgetRemovedPart(DisplayList, part);
    // The part the last hit test touched (the main window clears the other mouse fields).
    if (part && LastProbeObj && (LastProbeObj == part || TObj::Contains(part, LastProbeObj))) LastProbeObj = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Painting

TRunTimeWinF::TGridStyle TRunTimeWinF::GridStyle(bool drawingPen, bool transparent) {
    // Colours are written red, green, blue from the high byte down, as BlendOver reads them: blue
    // lines for the drawing pen, green ones otherwise.
    if (drawingPen) return transparent ? TGridStyle{0x0000FF, 128, 0} : TGridStyle{0x0000FF, 64, 32};
    return TGridStyle{0x00FF00, 128, 64};
}

void TRunTimeWinF::DrawGrid(TImg& raster, int32_t spacing, double scaleX, double scaleY, const TGridStyle& style) {
    if (spacing == 0 || raster.IsEmpty()) return;
    // Lines at least 3 view pixels apart.
    auto step = [spacing](double scale) {
        double s = spacing;
        // Whole multiples of the spacing are used, so the lines drawn are still true grid lines.
        // Spacing 10 at scale 0.125 would be 1.25 pixels; ceil(2.4) = 3 makes it every 30 units,
        // or 3.75 pixels.
        if (spacing * scale < 3 && spacing * scale > 0) s *= std::ceil(3 / (spacing * scale));
        return s * scale;
    };
    const TRect& r = raster.Rect;
    // Marks are counted in view coordinates and not from the raster's corner, so the grids of
    // rectangles painted separately meet.
    const std::vector<uint8_t> cols = GridAxis(r.Left, r.Right, step(scaleX));
    const std::vector<uint8_t> rows = GridAxis(r.Top, r.Bottom, step(scaleY));
    for (int32_t y = 0; y < raster.Height && size_t(y) < rows.size(); ++y) {
        uint32_t* row = raster.Row(y);
        const uint8_t ry = rows[size_t(y)];
        for (int32_t x = 0; x < raster.Width && size_t(x) < cols.size(); ++x) {
            const uint8_t cx = cols[size_t(x)];
            // A crossing is blended once, as a major line if either axis has one there. The white
            // shadow shows just where no line runs.
            if ((cx | ry) & 3)
                BlendOver(row[x], style.Colour, uint32_t(((cx | ry) & 2) ? style.Major : style.Minor));
            else if ((cx | ry) & 4)
                BlendOver(row[x], 0xFFFFFF, 64);
        }
    }
}

// Takes window pixels. The area is rendered in view pixels and then enlarged onto ScreenImg.
void TRunTimeWinF::PaintRect(TRect rect) {
    if (!BoundObj) return;
    const QSize cs = size();
    const TRect client{0, 0, cs.width(), cs.height()};
    TRect r = RectIntersect(rect, client);
    if (RectEmpty(r)) return;
    // Yielding can run other events, which may delete this window or unbind its part, so both are
    // tested before any member is used again.
    QPointer<TRunTimeWinF> alive(this);
    YieldDuringWork();
    if (!alive || !BoundObj) return;
    // The view rectangle, and the window rectangle it covers.
    TRect view, onWindow;
    if (ZoomX == 1 && ZoomY == 1) {
        onWindow = RectIntersect(RectGrown(r, 1), client);
        view = TRect{onWindow.Left + ScrollX, onWindow.Top + ScrollY, onWindow.Right + ScrollX, onWindow.Bottom + ScrollY};
    } else {
        // Widened to whole view pixels and one more on each side, so that the enlarged raster
        // covers r. With zoom 2 and scroll -150, window pixels 3 to 10 become view pixels -75 to
        // -69, which lie on window pixels 0 to 12.
        view = TRect{int32_t(FloorDiv(int64_t(r.Left) + ScrollX, ZoomX) - 1),
                     int32_t(FloorDiv(int64_t(r.Top) + ScrollY, ZoomY) - 1),
                     int32_t(FloorDiv(int64_t(r.Right) + ScrollX, ZoomX) + 1),
                     int32_t(FloorDiv(int64_t(r.Bottom) + ScrollY, ZoomY) + 1)};
        onWindow = TRect{view.Left * ZoomX - ScrollX, view.Top * ZoomY - ScrollY, view.Right * ZoomX - ScrollX,
                         view.Bottom * ZoomY - ScrollY};
    }
    TImg raster(view.Left, view.Top, view.Right, view.Bottom);
    if (raster.IsEmpty()) return;
    TObj* root = BoundObj->Root ? BoundObj->Root : BoundObj;
    uint32_t back = 0xFFFFFF;
    if (root->Container) back = ColorToRgb(root->Container->BackColor()) & 0xFFFFFF;
    raster.Fill(0xFF000000u | back);
    // Edit mode: a checkerboard of 10-pixel squares (in part pixels) over the part's own area.
    if (App().BoardMode && QVExeDM().EditMode()) {
        // The part's area is centred on the origin, and the halves are split in whole units so
        // that none is lost: a width of 5 runs from -2 to 3.
        const double x0 = -(BoundObj->Width / 2) * ScaleX, x1 = (BoundObj->Width - BoundObj->Width / 2) * ScaleX;
        const double y0 = -(BoundObj->Height / 2) * ScaleY, y1 = (BoundObj->Height - BoundObj->Height / 2) * ScaleY;
        for (int32_t y = 0; y < raster.Height; ++y) {
            const double vy = double(view.Top) + y;
            if (vy < y0 || vy >= y1) continue;
            const int64_t cy = int64_t(std::ceil(vy / ScaleY / 10));
            uint32_t* row = raster.Row(y);
            for (int32_t x = 0; x < raster.Width; ++x) {
                const double vx = double(view.Left) + x;
                if (vx < x0 || vx >= x1) continue;
                const int64_t cx = int64_t(std::ceil(vx / ScaleX / 10));
                // Squares whose two indices are both even or both odd are tinted. The exclusive or
                // shows on light and dark alike: white turns to 0xE0E0E0, black to 0x1F1F1F.
                if (((cx ^ cy) & 1) == 0) row[x] ^= 0x1F1F1F;
            }
        }
    }
    // The listed parts.
    const int32_t zx = ZoomX, zy = ZoomY, sx = ScrollX, sy = ScrollY;
    DrawDisplayRecords(DisplayList, raster, BoundObj, ScaleX, ScaleY, this, [zx, zy, sx, sy](const TRect& v) {
        return TRect{v.Left * zx - sx, v.Top * zy - sy, v.Right * zx - sx, v.Bottom * zy - sy};
    });
    // Tested again before the members below are read, in case drawing the parts ended the window
    // or its binding.
    if (!alive || !BoundObj) return;
    // Frames, the focus part's selection and the connectors.
    TBoardHooks& board = BoardHooks();
    TObj* focus = SimState().FocusObj;
    const TRect selection = DrawPartMarks(raster, BoundObj, ScaleX, ScaleY, board.BoardFrameColor(),
                                          board.BoardGridSpacing() != 0, focus != BoundObj ? focus : nullptr);
    // Remembered for the next pass, where TakeFocusFrame is given it.
    SelectionRect = RectUnite(SelectionRect, selection);
    // The grid.
    if (const int32_t g = board.BoardGridSpacing())
        DrawGrid(raster, g, ScaleX, ScaleY, GridStyle(board.DrawingPenCurrent(), Main && Main->TransparentOn));
    // The outline of a stroke in progress, indexed by view pixel minus the scroll offsets.
    if (!StrokeMask.empty() && StrokeMaskWidth > 0 && StrokeMaskHeight > 0 &&
        StrokeMask.size() >= size_t(StrokeMaskWidth) * size_t(StrokeMaskHeight)) {
        for (int32_t y = 0; y < raster.Height; ++y) {
            const int64_t my = int64_t(view.Top) + y - ScrollY;
            if (my < 0 || my >= StrokeMaskHeight) continue;
            uint32_t* row = raster.Row(y);
            for (int32_t x = 0; x < raster.Width; ++x) {
                const int64_t mx = int64_t(view.Left) + x - ScrollX;
                if (mx < 0 || mx >= StrokeMaskWidth) continue;
                const uint8_t m = StrokeMask[size_t(my) * size_t(StrokeMaskWidth) + size_t(mx)];
                if (m == 0) continue;
                // A mask byte holds four 2-bit values, alpha in the top pair, then blue, green and
                // red. Each step is worth 85, so 0xC3 is alpha 255 with red 255: an opaque red
                // pixel.
                const uint32_t a = (m >> 6) * 255 / 3;
                const uint32_t c = (((m >> 4) & 3) * 255 / 3) | (((m >> 2) & 3) * 255 / 3) << 8 | ((m & 3) * 255 / 3) << 16;
                if (a == 255)
                    row[x] = 0xFF000000u | c;
                else
                    BlendOver(row[x], c, a);
            }
        }
    }
    // Onto the window, each view pixel repeated by the zoom factors.
    const QImage img(reinterpret_cast<const uchar*>(raster.Row(0)), raster.Width, raster.Height,
                     int(raster.Width) * 4, QImage::Format_ARGB32);
    // After a change of size the old picture is carried over at the top left, so areas not yet
    // painted again keep showing something.
    if (ScreenImg.size() != cs) {
        QImage next(cs, QImage::Format_RGB32);
        next.fill(QColor::fromRgb(0xFF000000u | back));
        if (!ScreenImg.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, ScreenImg);
        }
        ScreenImg = next;
    }
    {
        QPainter p(&ScreenImg);
        // Source mode replaces the pixels and does not blend them with what was there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // The raster reaches past the requested rectangle, and the clip keeps the surplus off the
        // window.
        p.setClipRect(QRect(r.Left, r.Top, int(RectWidth(r)), int(RectHeight(r))));
        const QRect target(onWindow.Left, onWindow.Top, int(RectWidth(onWindow)), int(RectHeight(onWindow)));
        if (zx == 1 && zy == 1)
            p.drawImage(target.topLeft(), img);
        else
            p.drawImage(target, img);
    }
    update(QRect(r.Left, r.Top, int(RectWidth(r)), int(RectHeight(r))));
}

void TRunTimeWinF::FormPaint(const QRect& clip) {
    if (IsProgressShown() || !BoundObj || !App().IsRunning) return;
    if (AppGlobals().Printing) {
        if (Main) Main->UpdatePass();
        return;
    }
    // An empty clip stands for the whole window.
    const QRect r = clip.isEmpty() ? rect() : clip;
    // QRect::right() is the last pixel inside, while TRect ends one past it, so the far edges are
    // built from the width and height.
    InvalidArea = RectUnite(InvalidArea, TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    if (Main) Main->RequestUpdate();
}

void TRunTimeWinF::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (ScreenImg.isNull()) {
        p.fillRect(e->rect(), Qt::white);
    } else {
        p.drawImage(e->rect().topLeft(), ScreenImg, e->rect());
    }
    // What the window system lost (an uncovered area) is painted again by the next pass.
    if (ScreenImg.size() != size()) FormPaint(e->rect());
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void TRunTimeWinF::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // FormResize may itself resize the window, and the flag stops that nested event from fitting
    // the view a second time.
    if (InResize) return;
    InResize = true;
    FormResize();
    InResize = false;
}

void TRunTimeWinF::FormShow() {
    if (Main && Main->TopMost && !Main->TrColorWinF) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    if (isMaximized() || isMinimized()) showNormal();
    TDialogHost& host = DialogHost();
    const TScreenRect wa = host.WorkArea();
    // The inner max keeps the upper bound at 1 or more, since clamp requires its bounds to be in
    // order.
    const int w = int(std::clamp<int64_t>(RectWidth(TreeRect), 1, std::max(1, wa.width)));
    const int h = int(std::clamp<int64_t>(RectHeight(TreeRect), 1, std::max(1, wa.height)));
    SetClientSize(w, h);
    // Comes after the sizing, because the position is worked out from the window's final width and
    // height.
    const TPoint at = NearCursorPos(width(), height(), false);
    move(at.x, at.y);
    SetBoardToolCursor(this);
    // Called directly as well, because a size that did not change brings no resize event.
    FormResize();
}

void TRunTimeWinF::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Shows that come from the window system, such as a restore after minimising, keep the user's
    // size and place.
    if (!e->spontaneous()) FormShow();
}

void TRunTimeWinF::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        FormActivate();
    else
        FormDeactivate();
}

void TRunTimeWinF::FormActivate() {
    if (Main) Main->MainWindowHandle = uint64_t(winId());
    // A control that kept the focus would hold back the window's keys, see ControlHasFocus.
    if (QWidget* w = focusWidget(); w && w != this) w->clearFocus();
    MouseActive = 1;
    TObj* focus = SimState().FocusObj;
    // The focus moves to the bound part unless it already lies within its tree.
    if (BoundObj && SimMainF && !TObj::Contains(BoundObj, focus)) SimMainF->SetFocusObj(BoundObj);
}

void TRunTimeWinF::FormDeactivate() {
    if (App().IsRunning) {
        // A live editor commits its input as on leaving it.
        if (QWidget* w = focusWidget(); w && w != this) w->clearFocus();
    }
    HoverArmed = 0;
    if (QVExeDM().Exists()) BoardHooks().EndDrawPenFigure();
}

void TRunTimeWinF::closeEvent(QCloseEvent* e) {
    // Closing the window only hides it: the main window keeps it for reuse.
    e->accept();
}

// ---------------------------------------------------------------------------------------------
// Keys: handed to the main window's key handling as coming from this window.

namespace {

// Tells whether a live control inside the window is taking the keys itself; the key methods below
// then do nothing. A hidden control does not count.
bool ControlHasFocus(QWidget* window) {
    QWidget* w = window->focusWidget();
    return w && w != window && w->isVisible();
}

} // namespace

void TRunTimeWinF::FormKeyDown(int& key, int shift) {
    if (!App().IsRunning || ControlHasFocus(this) || !Main) return;
    Main->KeyDownCore(this, key, shift, ksObjWindow);
}

void TRunTimeWinF::FormKeyPress(char16_t& key) {
    if (!App().IsRunning || ControlHasFocus(this) || !Main) return;
    Main->KeyPressCore(this, key, ksObjWindow);
}

void TRunTimeWinF::FormKeyUp(int& key, int shift) {
    if (!App().IsRunning || ControlHasFocus(this) || !Main) return;
    Main->KeyUpCore(this, key, shift, ksObjWindow);
}

void TRunTimeWinF::keyPressEvent(QKeyEvent* e) {
    const bool used = SendKeyPress(
        *e, [this](int& key, int shift) { FormKeyDown(key, shift); }, [this](char16_t& ch) { FormKeyPress(ch); });
    if (used)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void TRunTimeWinF::keyReleaseEvent(QKeyEvent* e) {
    // Qt sends a release for each repeat of a held key; these are swallowed, so that FormKeyUp
    // runs once, when the key is really let go.
    if (e->isAutoRepeat()) return e->accept();
    int key = QtKeyToVirtualKey(e->key(), e->modifiers());
    if (key != 0) {
        FormKeyUp(key, ShiftFromModifiers(e->modifiers()));
        // The key is passed by reference, and a value set to 0 means it has been used. Otherwise
        // the event goes on to QWidget.
        if (key == 0) return e->accept();
    }
    QWidget::keyReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------------
// A drag out of the window ended (the mouse handling is in RunTimeWinInput.cpp, the tools in
// RunTimeWinDraw.cpp).

void TRunTimeWinF::PaintBoxEndDrag() {
    if (Main && Main->DragOutObj) {
        TObj* part = Main->DragOutObj;
        Main->ShowObjWindow(part, 0);
    }
    if (Main) Main->DragOutObj = nullptr;
    // While this is set, UpdateWindow leaves the view unfitted, so it is cleared before FormResize
    // fits it again.
    ButtonsDown = 0;
    ReleaseAppCapture();
    FormResize();
}

// ---------------------------------------------------------------------------------------------
// Drops: files dropped on the window go to the main window's drop handling with this window as
// the receiver.

namespace {

std::vector<std::string> DroppedFiles(const QMimeData* mime) {
    std::vector<std::string> files;
    if (!mime || !mime->hasUrls()) return files;
    // Links that are not local files are passed over, so a drop made up of such links gives an
    // empty list and is refused.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

// A variable of the part information window dragged over window, when the part it shows (or a
// part it shows there) owns the variable or is its parent.
bool TakesVariable(TRunTimeWinF* window, const QMimeData* mime, TObj*& owner, std::string& name) {
    TMainForRunF* main = AppGlobals().MainForRunF;
    // The order counts: parsing fills in owner, which the window test then reads.
    return main && ParseDroppedVariable(mime, main->Root, owner, name) && VariableDragOverWindow(*main, owner, window);
}

} // namespace

// Qt sends drag moves after the enter has been accepted, so both use the same test.
void TRunTimeWinF::dragEnterEvent(QDragEnterEvent* e) { dragMoveEvent(e); }

void TRunTimeWinF::dragMoveEvent(QDragMoveEvent* e) {
    TObj* owner = nullptr;
    std::string name;
    // A variable is tried before files, here and in dropEvent, so that the drop does what the
    // cursor promised.
    if (TakesVariable(this, e->mimeData(), owner, name)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else if (!DroppedFiles(e->mimeData()).empty() && App().IsRunning) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void TRunTimeWinF::dropEvent(QDropEvent* e) {
    TObj* owner = nullptr;
    std::string name;
    if (TakesVariable(this, e->mimeData(), owner, name)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        const QPoint at = e->position().toPoint();
        VariableDropOnWindow(*AppGlobals().MainForRunF, owner, name, at.x(), at.y(), this);
        return;
    }
    const std::vector<std::string> files = DroppedFiles(e->mimeData());
    // Nothing usable was dropped, so the event is turned down before any action is accepted.
    if (files.empty()) return e->ignore();
    e->acceptProposedAction();
    if (TMainForRunF* main = AppGlobals().MainForRunF) main->AcceptDroppedFiles(files, this);
}
