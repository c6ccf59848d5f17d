// The board's drawing tools inside an object edit window: pens, markers and the eraser paint
// into the bound part's current page picture, the bucket fills areas of it, the drawing pen
// builds a figure part point by point and the scissors cut a drawn area out into a new image
// part. The stamps, lines and fills are the board's own (imaging/BrushStamp.h).
#include "shell/RunTimeWin.h"

#include <QCursor>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "imaging/BrushStamp.h"
#include "model/Kind.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/ObjEdit.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "model/PenFigure.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/SimMain.h"

namespace {

// Board tools (ToolBtnIndex) and pen types (PenTypeIndex).
constexpr int kToolMagnifier = 1, kToolScissors = 2, kToolArrow = 3, kToolEraser = 4, kToolPen0 = 5,
              kToolPenLast = 9;
constexpr int kPenTypeDrawPen = 10, kPenTypeBucket = 11;
// Board option bit: a long right press does not switch between the scissors and the arrow.
constexpr uint32_t kOptNoLongRightPress = 0x40;
// A press of 501 ms or more counts as long, since LongRightPress rejects only what is shorter than
// this.
constexpr uint32_t kLongPressMs = 501;

// Milliseconds of the monotonic clock cut to 32 bits. The count wraps after about 49.7 days, but
// the unsigned subtraction in LongRightPress still gives the right interval across a wrap.
uint32_t NowTick() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Rounds toward zero, so 7.9 becomes 7 and -0.7 becomes 0. Converting an out-of-range double to
// int is undefined, so NaN and infinities give 0 and the rest is held within a billion either way,
// which also leaves room for callers to add small margins.
int32_t Trunc32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

bool IsPenTool(int tool) {
    return tool >= kToolPen0 && tool <= kToolPenLast;
}

// The table is filled once, on the first call; the comma expression turns the filling call into
// the initialiser of a static, so it cannot run twice. Stamp passes the table on for every outline
// disc.
const uint8_t* OutlineRim() {
    static uint8_t table[256];
    static const bool made = (MakeRimTable(kOutlineHalo, table), true);
    (void)made;
    return table;
}

} // namespace

int TRunTimeWinF::PenStampRadius(int type) {
    return PenSizeOfType(type);
}

int TRunTimeWinF::EraserStampRadius(int index) {
    return EraserSizeOfIndex(index);
}

// Picks the start point for the flood that marks everything outside a drawn loop. On each axis it
// takes the side of the box with more room: with w = 100 and a box from 60 to 90, 10 pixels remain
// on the right against 60 on the left, so x is 59. The clamp keeps the seed in the mask even when
// the box touches an edge.
void TRunTimeWinF::OutsideSeed(const TRect& box, int32_t w, int32_t h, int32_t& x, int32_t& y) {
    x = (int64_t(w) - box.Right < box.Left) ? box.Left - 1 : box.Right + 1;
    y = (int64_t(h) - box.Bottom < box.Top) ? box.Top - 1 : box.Bottom + 1;
    x = std::clamp(x, 0, std::max(w - 1, 0));
    y = std::clamp(y, 0, std::max(h - 1, 0));
}

// Finds the bounds of the selected bytes, those whose two low bits are not both set, with right
// and bottom exclusive. An empty result means that the selection is too small or lies off the
// mask, and MergeDrawing then gives up before it cuts anything.
TRect TRunTimeWinF::ScissorsBox(const std::vector<uint8_t>& mask, int32_t w, int32_t h, const TRect& fallback) {
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    if (w > 0 && h > 0 && mask.size() >= size_t(w) * size_t(h))
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = mask.data() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                if ((row[x] & 3) == 3) continue;
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
        }
    // With no selected byte, or a mask shorter than w by h, the box still holds its inverted start
    // values and the caller's rectangle is used instead.
    if (box.Left > box.Right) box = fallback;
    const int64_t bw = RectWidth(box), bh = RectHeight(box);
    // A selection under 32 pixels both ways is refused; if only one side is short, that side is
    // widened below.
    if (bw < 32 && bh < 32) return TRect{};
    // Widens a short side to 32 pixels around its middle: 40 to 50 becomes 29 to 61. Near an edge
    // the result may leave the mask, as 0 to 10 becomes -11 to 21, so readers of the box must
    // check their coordinates. A middle that is itself off the mask fails.
    auto widen = [](int32_t& lo, int32_t& hi, int32_t limit) {
        if (int64_t(hi) - lo >= 32) return true;
        const int64_t mid = (int64_t(lo) + hi) / 2;
        if (mid < 0 || mid >= limit) return false;
        lo = int32_t(mid - 16);
        hi = int32_t(mid + 16);
        return true;
    };
    if (!widen(box.Left, box.Right, w) || !widen(box.Top, box.Bottom, h)) return TRect{};
    return box;
}

// ---------------------------------------------------------------------------------------------
// Page picture and repainting

namespace {
// The picture of a launcher part (its picture stream, not the caption drawn over it), or null
// for any other part.
TKindExe* LauncherOf(TObj* part) {
    TKindExe* exe = part && part->KindData ? part->KindData->AsExe() : nullptr;
    return exe && exe->GetExeMode() == 0 ? exe : nullptr;
}

// The figure a drawing pen builds, through its kind's figure interface (null when it keeps no
// points).
TKindFigure* FigureData(TObj* part) {
    TKindFigure* figure = part && part->KindData ? part->KindData->AsFigure() : nullptr;
    return figure && figure->PointList() ? figure : nullptr;
}
} // namespace

// Opens the picture once per stroke; later calls find it open and return true. PageStream stays
// null for a launcher, and WritePicture relies on that to choose how to store the pixels. On
// failure PagePicture stays null, so callers can go by the result alone.
bool TRunTimeWinF::OpenPicture() {
    if (PagePicture) return true;
    if (!BoundObj) return false;
    if (TKindImagePages* pages = ImagePagesOf(BoundObj)) {
        PagePicture = pages->OpenPagePicture(PageStream);
        return PagePicture != nullptr;
    }
    // A launcher: its stored picture is decoded once (the work image a script drew is dropped,
    // so that the stored picture is what is read) and written back when the stroke ends.
    TKindExe* exe = LauncherOf(BoundObj);
    if (!exe || BoundObj->Width <= 0 || BoundObj->Height <= 0) return false;
    exe->DropWorkImg();
    exe->DropPixelCache();
    auto img = std::make_unique<TImg>(BoundObj->Width, BoundObj->Height);
    if (img->IsEmpty()) return false;
    for (int32_t y = 0; y < img->Height; ++y) {
        uint32_t* row = img->Row(y);
        for (int32_t x = 0; x < img->Width; ++x) row[x] = exe->GetPixel(x, y);
    }
    exe->DropPixelCache();
    // The picture is handed over only when every pixel has been read, so a failed attempt never
    // leaves a half-filled one behind.
    PagePicture = std::move(img);
    return true;
}

// Must come after OpenPicture and before the first pixel changes, because the picture is kept as
// it stands at the call. Without an open picture nothing is kept.
void TRunTimeWinF::KeepUndo() {
    if (PagePicture && BoundObj) BoardHooks().KeepUndoImage(PagePicture.get(), BoundObj, BoundObj->PageIndex);
}

// Stores the whole open picture back into the part. StrokeTo calls it after each segment, not just
// at the release, so a repaint can show the stroke as it grows; EndTool then drops the picture
// without writing it.
void TRunTimeWinF::WritePicture() {
    if (!PagePicture) return;
    if (!PageStream) {
        TKindExe* exe = LauncherOf(BoundObj);
        if (!exe) return;
        exe->DropWorkImg();
        TImg* work = exe->CreateWorkImg(PagePicture->Width, PagePicture->Height);
        // The rows are copied at the work image's width, so a work image of another size is left
        // alone.
        if (!work || work->Width != PagePicture->Width || work->Height != PagePicture->Height) return;
        for (int32_t y = 0; y < work->Height; ++y)
            std::copy_n(PagePicture->Row(y), size_t(work->Width), work->Row(y));
        exe->CommitWorkImg();
        exe->DropPixelCache();
        TObj::MarkChanged(BoundObj);
        return;
    }
    // The stream is rewound so that the picture replaces the earlier one from the start and is not
    // added behind it.
    PageStream->Seek(0);
    PagePicture->SaveToVFile(*PageStream);
    if (BoundObj) {
        if (TKindImagePages* data = ImagePagesOf(BoundObj)) {
            // The part's cached pixels and page caches still show the picture before the change,
            // so they go before the part is marked changed.
            data->DropPixelImg();
            data->ReleasePageCaches();
        }
        TObj::MarkChanged(BoundObj);
    }
}

// Paints the rectangle at once when it can. While painting is held or the window is hidden, the
// rectangle is gathered in InvalidArea and an update is requested instead.
void TRunTimeWinF::RepaintWindowRect(TRect rect) {
    const bool held = App().PaintLockCount > 0 || (App().BoardMode && BoardHooks().ExclusiveMode());
    if (held || !isVisible()) {
        // An empty InvalidArea is replaced and not united, so its coordinates cannot stretch the
        // area to be painted.
        InvalidArea = RectEmpty(InvalidArea) ? rect : RectUnite(InvalidArea, rect);
        if (Main) Main->RequestUpdate();
        return;
    }
    TMessagePumpBlock block;
    PaintRect(rect);
}

// Ends a stroke by dropping its working data. Nothing is saved here, so WritePicture must have run
// first. FigureObj is left alone, because a figure goes on over many presses.
void TRunTimeWinF::EndTool() {
    PagePicture.reset();
    PageStream.reset();
    MarkerMask.clear();
    StrokeMask.clear();
    StrokeMaskWidth = StrokeMaskHeight = 0;
    ToolMode = 0;
    BoardHooks().SetDragAction(daNone);
}

// ---------------------------------------------------------------------------------------------
// Press

void TRunTimeWinF::ToolRightPress() {
    TBoardHooks& board = BoardHooks();
    // While a figure is being built, a right press takes back its latest step and the tool stays
    // as it is.
    if (FigureObj) {
        // With fewer than two points placed there is nothing worth keeping, so the whole figure
        // goes. FigureObj and HoverObj are cleared before the removal, so that nothing running
        // during it finds the figure through them.
        if (FigurePointIndex < 2) {
            if (HoverObj == FigureObj) HoverObj = nullptr;
            TObj* figure = FigureObj;
            FigureObj = nullptr;
            if (BoundObj && TObj::Contains(BoundObj, figure)) TObj::Remove(figure, -1);
        } else if (TKindFigure* data = FigureData(FigureObj)) {
            data->SetPoint(-2, dptDelete, 0, 0);
            // The index has to follow the deleted point, or the next FigureMove would set a point
            // beyond the one being drawn.
            --FigurePointIndex;
            TObj::MarkChanged(FigureObj);
        }
        if (Main) Main->RequestUpdate();
        return;
    }
    const int tool = board.CurTool();
    if (tool == kToolArrow) return; // the context menu comes with the release
    if (tool == kToolMagnifier) {
        // The magnifier's button stays down while the board is still zoomed, although the arrow
        // becomes the current tool.
        board.ShowToolButtonDown(kToolMagnifier, board.IsBoardZoomed());
        board.ShowToolButtonDown(kToolArrow, true);
        board.SelectBoardTool(kToolArrow);
    } else if (tool == kToolEraser) {
        board.ShowToolButtonDown(kToolEraser, false);
        const int pen = board.GetLastPenTool();
        board.SelectBoardTool(pen);
        board.ShowToolButtonDown(pen, true);
    } else {
        board.ShowToolButtonDown(tool, false);
        HoverArmed = 0;
        board.SelectBoardTool(kToolEraser);
        board.ShowToolButtonDown(kToolEraser, true);
    }
    board.RecolourToolIcons();
    board.UpdateCursorAndHintFor(HoverObj);
    board.SetDragAction(daIgnore);
    board.RefreshPartFrames();
}

// Steps through the pens. From pen 6, if it is also the last pen, the next is 7, and from 9 it
// wraps to 5. From the eraser it is pen 5, and from a tool that is not a pen it returns to the
// last pen used.
void TRunTimeWinF::ToolMiddlePress() {
    TBoardHooks& board = BoardHooks();
    if (board.CurTool() == kToolScissors) board.ResetToArrowTool();
    if (board.CurTool() == kToolEraser) board.SetLastPenTool(kToolPen0);
    // Read again, because ResetToArrowTool may just have changed the current tool.
    const int current = board.CurTool();
    if (board.GetLastPenTool() == current)
        board.SetLastPenTool(current >= kToolPenLast ? kToolPen0 : std::max(current + 1, kToolPen0));
    const int pen = board.GetLastPenTool();
    board.ShowToolButtonDown(current, false);
    board.ShowToolButtonDown(pen, true);
    board.SelectBoardTool(pen);
    board.RefreshPartFrames();
    board.UpdateCursorAndHintFor(HoverObj);
    board.SetDragAction(daIgnore);
}

// Turns a view point into the bound part's coordinates, where y runs upward, hence the sign
// change. A zero scale returns false and leaves px and py untouched.
bool TRunTimeWinF::FigurePoint(double vx, double vy, int& px, int& py) {
    if (ScaleX == 0 || ScaleY == 0) return false;
    double x = vx / ScaleX, y = -vy / ScaleY;
    // Snaps to the nearest grid line: with a spacing of 10, 27 becomes 30 and 24 becomes 20. Exact
    // halves go up, so -25 becomes -20. A spacing of zero means no snapping.
    if (const int32_t g = BoardHooks().BoardGridSpacing(); g != 0) {
        x = std::floor(x / g + 0.5) * g;
        y = std::floor(y / g + 0.5) * g;
    }
    px = Trunc32(x);
    py = Trunc32(y);
    return true;
}

// Sorts a press by button first, then starts the current tool's mode: 1 eraser, 2 pen or marker, 3
// bucket, 4 drawing pen, 5 scissors. StrokeTo and ToolMouseUp go by that mode until EndTool resets
// it.
void TRunTimeWinF::ToolMouseDown(double vx, double vy) {
    if (!BoundObj) return;
    // Set before anything can return, because FlattenAndRetool repeats the press from this point.
    // It also makes the first StrokeTo a segment of no length, so that a press without movement
    // leaves a dot.
    LastPoint = QPointF(vx, vy);
    PressTick = NowTick();
    // LongRightPress needs the tool from before this press, since the right-button branch below
    // may change it.
    PressTool = BoardHooks().CurTool();
    BothButtons = (ButtonsDown & 3) == 3;
    if (LastButton == mbRight && !BothButtons) {
        ToolRightPress();
        return;
    }
    if (LastButton == mbMiddle || BothButtons) {
        ToolMiddlePress();
        return;
    }
    TBoardHooks& board = BoardHooks();
    const int tool = board.CurTool();
    const int type = IsPenTool(tool) ? board.PenTypeOfTool(tool) : 0;
    if (tool >= kToolEraser && tool <= kToolPenLast && type != kPenTypeDrawPen && !TObj::HasImageContent(BoundObj)) {
        // The part becomes an image of itself first; the command repeats this press.
        if (Main) Main->PostCommand(mcObjWindowRefit, this, 0);
        return;
    }
    const QSize cs = size();
    // A non-empty StrokeMask is the switch that sends Stamp, DrawLine and StrokeTo to the outline
    // mask and away from the page picture. Rows are StrokeMaskWidth bytes apart; the two extra
    // rows and columns are only spare bytes at the end. The minimum of 1 keeps the mask non-empty
    // even in a window without size.
    auto makeStrokeMask = [&] {
        StrokeMaskWidth = std::max(cs.width(), 1);
        StrokeMaskHeight = std::max(cs.height(), 1);
        StrokeMask.assign(size_t(StrokeMaskWidth + 2) * size_t(StrokeMaskHeight + 2), 0);
    };
    if (tool == kToolScissors) {
        ToolMode = 5;
        makeStrokeMask();
        StrokeTo(vx, vy);
        return;
    }
    if (tool == kToolEraser) {
        ToolMode = 1;
        BrushRadius = EraserStampRadius(board.EraserSizeIndex());
        BrushColor = 0;
    } else if (IsPenTool(tool)) {
        ToolMode = type == kPenTypeBucket ? 3 : type == kPenTypeDrawPen ? 4 : 2;
        BrushRadius = PenStampRadius(type);
        // Markers get an alpha of 0x80, about half, and other pens are opaque. The top byte of the
        // board's colour is masked off so that it cannot disturb that choice.
        BrushColor = (IsMarkerType(type) ? 0x80000000u : 0xFF000000u) | (board.PenColorOfTool(tool) & 0xFFFFFF);
        // The bucket only outlines an area for now; ToolMouseUp opens the picture and fills it at
        // the release.
        if (ToolMode == 3) {
            makeStrokeMask();
            StrokeTo(vx, vy);
            return;
        }
    } else {
        return;
    }
    if (ToolMode == 1 || ToolMode == 2) {
        // StrokeTo does nothing without an open picture, so a failed opening cancels the tool
        // here.
        if (!TObj::HasImageContent(BoundObj) || !OpenPicture()) {
            ToolMode = 0;
            return;
        }
        KeepUndo();
        // Only markers get this mask; for other pens and the eraser it stays empty and Stamp
        // passes null. It lasts for the whole stroke, until EndTool clears it.
        if (IsMarkerType(type) && ToolMode == 2)
            MarkerMask.assign(size_t(PagePicture->Width) * (size_t(PagePicture->Height) + 2), 0);
        StrokeTo(vx, vy);
        return;
    }
    // The drawing pen.
    int px = 0, py = 0;
    if (!FigurePoint(vx, vy, px, py)) return;
    // The first press creates the figure; later presses find it and only note where they landed.
    // FigureMove uses that place as the corner if the press turns into a drag.
    if (!FigureObj) {
        FigureObj = NewPenFigure(BoundObj, px, py, board.PenColorOfTool(tool));
        FigurePointIndex = 0;
        FigureHandleDrag = false;
        if (Main) Main->RequestUpdate();
    }
    FigureLastPoint = QPoint(px, py);
}

// Carries out the command that ToolMouseDown posts for a part without image content. BoundObj is
// tested again after the flattening, and the press is then repeated at LastPoint so that the
// stroke starts where the user pressed.
void TRunTimeWinF::FlattenAndRetool() {
    if (!BoundObj) return;
    TObj::FlattenToImage(BoundObj, true, false);
    if (!BoundObj) return;
    ToolMouseDown(LastPoint.x(), LastPoint.y());
    Refit();
}

// ---------------------------------------------------------------------------------------------
// Strokes

void TRunTimeWinF::Stamp(int32_t x, int32_t y) {
    // The mask wins over the picture whenever it exists. BucketRelease therefore has to empty it
    // before it can paint with this method.
    if (!StrokeMask.empty()) {
        if (StrokeMask.size() < size_t(StrokeMaskWidth) * size_t(StrokeMaskHeight)) return;
        StampDrawDisc(StrokeMask.data(), StrokeMaskWidth, StrokeMaskHeight, x, y, kOutlineRadiusSq, 0, kOutlineReach,
                      kOutlineReach, kOutlineCore, OutlineRim(), nullptr);
        return;
    }
    if (!PagePicture) return;
    uint8_t* marker = nullptr;
    // A marker mask too small for the picture is not used, since the stamping would run past its
    // end.
    if (!MarkerMask.empty() && MarkerMask.size() >= size_t(PagePicture->Width) * size_t(PagePicture->Height))
        marker = MarkerMask.data();
    StampPictureDisc(*PagePicture, x, y, BrushRadius, BrushColor, marker);
}

void TRunTimeWinF::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Size and reach describe whichever surface Stamp will write to, so both methods have to test
    // StrokeMask in the same way.
    int64_t w = StrokeMaskWidth, h = StrokeMaskHeight, reach = kOutlineReach;
    if (StrokeMask.empty()) {
        if (!PagePicture) return;
        w = PagePicture->Width;
        h = PagePicture->Height;
        // The margin of 2 beyond the radius is the one StrokeTo uses for its repaint rectangle;
        // the two belong together.
        reach = int64_t(BrushRadius) + 2;
    }
    StampLinePoints(x0, y0, x1, y1, w, h, reach, reach, [this](int32_t x, int32_t y) { Stamp(x, y); });
}

// Draws from LastPoint to the new point and makes that the next LastPoint, so the calls of one
// stroke form a chain. The repaint rectangle spans both ends and is therefore worked out before
// LastPoint moves.
void TRunTimeWinF::StrokeTo(double vx, double vy) {
    if (ToolMode == 4) {
        FigureMove(vx, vy);
        return;
    }
    if (!BoundObj) return;
    // The window rectangle of the segment.
    auto onWindow = [&](double grow) {
        const double l = std::min(LastPoint.x(), vx) * ZoomX - ScrollX, r = std::max(LastPoint.x(), vx) * ZoomX - ScrollX;
        const double t = std::min(LastPoint.y(), vy) * ZoomY - ScrollY, b = std::max(LastPoint.y(), vy) * ZoomY - ScrollY;
        // Right and bottom are exclusive, so one pixel is added to keep the last column and row
        // inside.
        return TRect{Trunc32(l - grow), Trunc32(t - grow), Trunc32(r + grow) + 1, Trunc32(b + grow) + 1};
    };
    if (!StrokeMask.empty()) {
        // The mask is addressed by view coordinates less the scroll offset, which is also how
        // MergeDrawing reads it.
        DrawLine(Trunc32(LastPoint.x() - ScrollX), Trunc32(LastPoint.y() - ScrollY), Trunc32(vx - ScrollX),
                 Trunc32(vy - ScrollY));
        const TRect r = onWindow(5);
        LastPoint = QPointF(vx, vy);
        RepaintWindowRect(r);
        return;
    }
    if (PagePicture && ScaleX != 0 && ScaleY != 0) {
        // View coordinates start at the part's centre and picture pixels at its top left corner,
        // so half the size is added. For a part 200 wide at ScaleX 2, x = -50 is pixel -25 + 100 =
        // 75. Here y is not turned round, unlike in FigurePoint.
        const int32_t hw = BoundObj->Width / 2, hh = BoundObj->Height / 2;
        auto page = [&](double x, double y, int32_t& px, int32_t& py) {
            px = Trunc32(x / ScaleX + hw);
            py = Trunc32(y / ScaleY + hh);
        };
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        page(LastPoint.x(), LastPoint.y(), x0, y0);
        page(vx, vy, x1, y1);
        DrawLine(x0, y0, x1, y1);
        // Stored before the repaint below, so that what is painted already has the new segment.
        WritePicture();
        // The brush size is in picture pixels and has to be brought to window pixels; the larger
        // factor covers both axes. A radius of 6 at zoom 2 and scale 1 gives a margin of 16.
        const double grow = (BrushRadius + 2) * std::max(ZoomX * ScaleX, ZoomY * ScaleY);
        const TRect r = onWindow(grow);
        LastPoint = QPointF(vx, vy);
        RepaintWindowRect(r);
    }
}

// Moves the point being placed, the rubber band's end, to the pointer. It also runs between
// presses with no button down, and stays idle while the drag action is daIgnore.
void TRunTimeWinF::FigureMove(double vx, double vy) {
    if (!FigureObj || BoardHooks().GetDragAction() == daIgnore) return;
    TKindFigure* data = FigureData(FigureObj);
    if (!data) return;
    int px = 0, py = 0;
    if (!FigurePoint(vx, vy, px, py)) return;
    // Figure points are offsets from the figure's own position with y running down, so n changes
    // its sign when it is stored.
    const double m = std::trunc(px - FigureObj->PosX), n = std::trunc(py - FigureObj->PosY);
    // A press must travel 5 window pixels on either axis before it counts as pulling a curve
    // handle; less is a plain click with a shaky hand.
    const bool away = std::abs(MousePoint.x() - PressPoint.x()) >= 5 || std::abs(MousePoint.y() - PressPoint.y()) >= 5;
    if (ButtonsDown && away && !FigureHandleDrag) {
        const double sx = FigureLastPoint.x() - FigureObj->PosX, sy = -(FigureLastPoint.y() - FigureObj->PosY);
        // On the change to a handle, the current index becomes a smooth point under the pointer,
        // and a corner is added after it at the place of the press. This happens once per press;
        // later moves shift only the smooth point.
        data->SetPoint(FigurePointIndex, dptSmooth, m, -n);
        data->SetPoint(FigurePointIndex + 1, dptCorner, sx, sy);
        FigureHandleDrag = true;
    }
    data->SetPoint(FigurePointIndex, FigureHandleDrag ? dptSmooth : dptCorner, m, -n);
    data->FitSize();
    TObj::MarkChanged(FigureObj);
    if (Main) Main->RequestUpdate();
}

// ---------------------------------------------------------------------------------------------
// Release

bool TRunTimeWinF::StrokeIsStraight(double, double) {
    const QPoint release = MousePoint;
    const int64_t dx = int64_t(release.x()) - PressPoint.x(), dy = int64_t(release.y()) - PressPoint.y();
    // Strokes shorter than 32 window pixels from end to end are never straight, since 32 squared
    // is 1024. An offset of 30 by 10 gives 1000 and is refused.
    if (dx * dx + dy * dy <= 1023) return false;
    const double theta = std::atan2(double(dy), double(dx));
    return IsStraightStroke(StrokeMask, StrokeMaskWidth, StrokeMaskHeight, PressPoint.x(), PressPoint.y(), theta);
}

// Removes an unfinished figure. The flag stops a second entry while the removal runs, and every
// reference to the figure is cleared first; PressTargetObj falls back to the bound part so that a
// later release still has a target.
void TRunTimeWinF::DiscardFigureInProgress() {
    if (DiscardingFigure || !FigureObj) return;
    DiscardingFigure = 1;
    TObj* figure = FigureObj;
    FigureObj = nullptr;
    if (HoverObj == figure) HoverObj = nullptr;
    if (PressTargetObj == figure) PressTargetObj = BoundObj;
    if (BoundObj && TObj::Contains(BoundObj, figure)) TObj::Remove(figure, -1);
    DiscardingFigure = 0;
}

// Switches between scissors and arrow after a long right press, and returns true only if it did.
// Presses with both buttons are left out, since ToolMiddlePress has already used them to change
// pens.
bool TRunTimeWinF::LongRightPress(int button) {
    TBoardHooks& board = BoardHooks();
    if (button != mbRight || (board.MailOptions() & kOptNoLongRightPress) || BothButtons) return false;
    if (NowTick() - PressTick < kLongPressMs) return false;
    // The press itself may have switched tools (a right press takes up the eraser): the switch
    // goes by the tool that was current when the press came.
    const int tool = board.CurTool();
    // Holding the right button with pen 6 first takes up the eraser and then the scissors. Holding
    // it with the scissors also passes through the eraser, but ends at the arrow.
    const int next = PressTool == kToolScissors ? kToolArrow : kToolScissors;
    board.ShowToolButtonDown(tool, false);
    board.SelectBoardTool(next);
    board.ShowToolButtonDown(next, true);
    board.RefreshPartFrames();
    board.UpdateCursorAndHintFor(HoverObj);
    board.SetDragAction(daIgnore);
    board.RefreshPartFrames();
    board.RefreshGrid();
    // The move is queued to run after this release has been handled, and the QPointer covers a
    // window that is destroyed before then.
    QMetaObject::invokeMethod(
        this, [w = QPointer<TRunTimeWinF>(this)] { if (w) w->FormMouseMove(nullptr, 0x04, 0, 0); },
        Qt::QueuedConnection);
    return true;
}

bool TRunTimeWinF::ToolMouseUp(int button, double vx, double vy) {
    if (!BoundObj) return true;
    TBoardHooks& board = BoardHooks();
    TObj::MarkChanged(BoundObj);
    board.RefreshGrid();
    const int tool = board.CurTool();
    // Worked out before the tool does its work, because finishing a cut or a figure changes the
    // current tool.
    const bool result = tool > kToolArrow || (tool == kToolScissors && button == mbLeft);

    if (FigureObj) {
        TKindFigure* data = FigureData(FigureObj);
        bool finished = false;
        if (data) {
            // Compares in window pixels, so the tolerance looks the same at any zoom. The points
            // must be less than 5 pixels apart: an offset of 4 by 2 gives 20 and passes, 3 by 4
            // gives 25 and does not.
            auto near = [&](const ::FigurePoint& a, const ::FigurePoint& b) {
                const double dx = std::trunc(a.X - b.X) * ScaleX * ZoomX, dy = std::trunc(a.Y - b.Y) * ScaleY * ZoomY;
                return dx * dx + dy * dy < 25.0;
            };
            std::vector<::FigurePoint>& pts = *data->PointList();
            const int n = int(pts.size()) - 1;
            // A click that leaves the last two points together ends the figure, and the doubled
            // point is deleted. At least three points are needed, so a double click at the start
            // does not finish it.
            if (n > 1 && near(pts[size_t(n)], pts[size_t(n - 1)])) {
                data->SetPoint(-2, dptDelete, 0, 0);
                finished = true;
                // The size is read again because a point has just been deleted. If the end now
                // lies near the start, it is put exactly on it, so that the figure closes without
                // a gap.
                if (int(pts.size()) - 1 > 1 && near(pts.back(), pts.front())) {
                    pts.back().X = pts.front().X;
                    pts.back().Y = pts.front().Y;
                }
            }
        }
        ButtonsDown = 0;
        board.SetDragAction(daNone);
        // ToolRightPress already took back a point at the press, so the release only asks for a
        // move that brings the rubber band to the pointer again.
        if (button == mbRight) {
            QMetaObject::invokeMethod(
                this, [w = QPointer<TRunTimeWinF>(this)] { if (w) w->FormMouseMove(nullptr, 0x04, 0, 0); },
                Qt::QueuedConnection);
            return true;
        }
        if (finished) {
            // The figure stops being the one in progress before it is finished, so
            // DiscardFigureInProgress can no longer remove it. The watch then tells whether it
            // survived before it gets the focus.
            TObj* figure = FigureObj;
            FigureObj = nullptr;
            TObjWatch watch(figure);
            FinishPenFigure(figure);
            board.ShowToolButtonDown(tool, false);
            board.ShowToolButtonDown(kToolScissors, true);
            board.SelectBoardTool(kToolScissors);
            board.RefreshGrid();
            if (watch.Alive() && SimMainF) SimMainF->SetFocusObj(figure);
        } else if (data) {
            const bool handle = FigureHandleDrag;
            // The next index depends on whether this press pulled a handle, because a handle adds
            // a point of its own; the flag is reset only after it has been used.
            FigurePointIndex = NextPenFigurePoint(FigurePointIndex, handle, int(data->PointList()->size()));
            FigureHandleDrag = false;
            if (handle) {
                // The pointer goes to the figure's last point (the rubber band's anchor).
                const ::FigurePoint& last = data->PointList()->back();
                const double px = (FigureObj->PosX + last.X) * ScaleX * ZoomX - ScrollX;
                const double py = (-FigureObj->PosY + last.Y) * ScaleY * ZoomY - ScrollY;
                QCursor::setPos(mapToGlobal(QPoint(Trunc32(px), Trunc32(py))));
            }
        }
        if (Main) Main->RequestUpdate();
        return true;
    }

    // A stroke no larger than 7 pixels either way counts as a click. Larger ones are read by their
    // shape: an end near the start is a loop, and an end elsewhere is a straight line or stands
    // for a box.
    const bool spans = RectWidth(StrokeBounds) > 7 || RectHeight(StrokeBounds) > 7;
    const bool near = IsNearRelease(PressPoint.x(), PressPoint.y(), MousePoint.x(), MousePoint.y());
    if (ToolMode == 3) {
        // The shape must be judged here, while the mask still holds only the drawn outline; the
        // fills below overwrite or clear it.
        const bool straight = StrokeIsStraight(vx, vy);
        // The picture is opened and kept for undo before either fill changes it. If it cannot be
        // opened, both fills return without painting.
        if (TObj::HasImageContent(BoundObj) && OpenPicture()) KeepUndo();
        if (spans)
            BucketRelease(near, straight, vx, vy);
        else
            BucketClick();
    } else if (ToolMode == 5) {
        const bool straight = StrokeIsStraight(vx, vy);
        if (spans) {
            // A straight line opens the edit panel for the bound part. A closed loop is cut along
            // its outline, and any other stroke is cut as the rectangle around it.
            if (!near && straight)
                board.PostObjEditPanel(BoundObj, true);
            else
                MergeDrawing(!near);
        } else {
            board.PostObjEditPanel(PressTargetObj, true);
        }
    }
    if (ToolMode == 3 || ToolMode == 5) {
        board.SetDragAction(daNone);
        InvalidateArea(nullptr);
    }
    // Has to come before the long press check: EndTool sets the drag action to daNone, which would
    // undo the daIgnore that LongRightPress leaves behind.
    EndTool();
    if (LongRightPress(button)) return true;
    return result;
}

void TRunTimeWinF::BucketRelease(bool near, bool straight, double, double) {
    if (!BoundObj) return;
    // A closed loop is filled along its outline. Otherwise a straight stroke becomes a line and
    // any other stroke fills its bounding box.
    if (near) {
        int32_t sx = 0, sy = 0;
        OutsideSeed(StrokeBounds, StrokeMaskWidth, StrokeMaskHeight, sx, sy);
        FillMaskRows(StrokeMask, StrokeMaskWidth, StrokeMaskHeight, sx, sy);
        if (!PagePicture) return;
        // The loop in part pixels over the tree rectangle: a mask byte that the outside fill did
        // not reach is inside the loop or on its outline.
        const TRect tree = TreeRect;
        const int64_t tw = RectWidth(tree), th = RectHeight(tree);
        if (tw <= 0 || th <= 0) return;
        TImg raster(tree.Left, tree.Top, tree.Right, tree.Bottom);
        if (raster.IsEmpty()) return;
        raster.Fill(0);
        const int64_t mw = StrokeMaskWidth, mh = StrokeMaskHeight;
        const uint32_t colour = BrushColor & 0xFFFFFF;
        FillMask.assign(size_t(tw) * size_t(th), 0);
        for (int64_t row = 0; row < th; ++row) {
            // Scales a raster row to a mask row, rounded to the nearest: with th = 200 and mh =
            // 400, row 3 gives (1200 + 100) / 200 = 6. The 64-bit counters keep the product from
            // overflowing.
            int64_t my = (row * mh + th / 2) / th;
            if (ZoomY > 1) my = my / ZoomY - (ScrollY - ScrollY / ZoomY);
            if (my < 0 || my >= mh) continue;
            uint32_t* out = raster.Row(int32_t(row));
            for (int64_t col = 0; col < tw; ++col) {
                int64_t mx = (col * mw + tw / 2) / tw;
                if (ZoomX > 1) mx = mx / ZoomX - (ScrollX - ScrollX / ZoomX);
                if (mx < 0 || mx >= mw) continue;
                if ((StrokeMask[size_t(my) * size_t(mw) + size_t(mx)] & 3) != 0) continue;
                FillMask[size_t(row) * size_t(tw) + size_t(col)] = 255;
                out[col] = 0xFF000000u | colour;
            }
        }
        // Pixels outside the loop were left at zero alpha, so only the inside adds colour. The
        // rectangle places the raster, which covers the whole tree, on the smaller or larger
        // picture.
        raster.BlendTo(*PagePicture, raster.Rect, 255);
        FillMask.clear();
        WritePicture();
        return;
    }
    // With the mask emptied, DrawLine and Stamp below paint into the page picture instead of the
    // outline.
    StrokeMask.clear();
    StrokeMaskWidth = StrokeMaskHeight = 0;
    if (!PagePicture || ScaleX == 0 || ScaleY == 0) return;
    const int32_t hw = BoundObj->Width / 2, hh = BoundObj->Height / 2;
    // A window point in page pixels.
    auto page = [&](double x, double y, int32_t& px, int32_t& py) {
        // The press, release and bounds are window points, so they go through ViewPointOf first;
        // the rest is the conversion StrokeTo uses.
        const QPointF v = ViewPointOf(Trunc32(x), Trunc32(y));
        px = Trunc32(v.x() / ScaleX + hw);
        py = Trunc32(v.y() / ScaleY + hh);
    };
    if (straight) {
        double ex = 0, ey = 0;
        SnappedLineEnd(PressPoint.x(), PressPoint.y(), MousePoint.x(), MousePoint.y(), ex, ey);
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        page(PressPoint.x(), PressPoint.y(), x0, y0);
        page(ex, ey, x1, y1);
        // The line and the box use fixed brush sizes; the bucket's own radius is put back
        // afterwards.
        const int keep = BrushRadius;
        BrushRadius = 2;
        DrawLine(x0, y0, x1, y1);
        BrushRadius = keep;
    } else {
        int32_t l = 0, t = 0, r = 0, b = 0;
        page(StrokeBounds.Left, StrokeBounds.Top, l, t);
        page(StrokeBounds.Right, StrokeBounds.Bottom, r, b);
        const int keep = BrushRadius;
        BrushRadius = 1;
        // Stamps a small disc on each pixel of the box. The loops are clipped to the picture, so a
        // box that reaches far outside costs no extra time.
        for (int32_t y = std::max(t, 0); y < std::min(b, PagePicture->Height); ++y)
            for (int32_t x = std::max(l, 0); x < std::min(r, PagePicture->Width); ++x)
                Stamp(x, y);
        BrushRadius = keep;
    }
    WritePicture();
}

// Fills by what is seen and not by what the picture holds: the part is drawn into a raster,
// similar pixels are searched there, and the result is carried over to the picture.
void TRunTimeWinF::BucketClick() {
    if (!BoundObj || !PagePicture || ZoomX <= 0 || ZoomY <= 0 || ScaleX == 0 || ScaleY == 0) return;
    StrokeMask.clear();
    StrokeMaskWidth = StrokeMaskHeight = 0;
    // The part as it shows, at scale 1, over its tree rectangle and its picture.
    const TRect area = RectUnite(TreeRect, PagePicture->Rect);
    TImg raster(area.Left, area.Top, area.Right, area.Bottom);
    if (raster.IsEmpty()) return;
    TObj* root = BoundObj->Root ? BoundObj->Root : BoundObj;
    uint32_t back = 0xFFFFFFFFu;
    // The raster starts with the container's background, or opaque white without one, so that
    // see-through places have a colour to compare. The stored alpha is kept and only the colour
    // part is converted.
    if (root->Container) {
        const uint32_t stored = root->Container->BackColor();
        back = (stored & 0xFF000000u) | (ColorToRgb(stored) & 0xFFFFFF);
    }
    raster.Fill(back);
    {
        TMessagePumpBlock block;
        TObj::Draw(BoundObj, BoundObj, &raster, BoundObj->PageIndex, 1.0, 1.0, true);
    }
    // Both are tested again because drawing the part runs code outside this method.
    if (!BoundObj || !PagePicture) return;
    // Brings the click from window to raster pixels: 300 at zoom 2 and scale 1.5 is pixel 100.
    const int32_t sx = Trunc32(MousePoint.x() / (ZoomX * ScaleX)), sy = Trunc32(MousePoint.y() / (ZoomY * ScaleY));
    if (sx < 0 || sy < 0 || sx >= raster.Width || sy >= raster.Height) return; // the seed is the bucket's colour
    const uint32_t seed = raster.Row(sy)[sx];
    FillMask.assign(size_t(raster.Width) * size_t(raster.Height), 0);
    FillSimilarPixels(raster, sx, sy, FillMask);
    // The area grows only after the search is complete, so the added border has no say in which
    // pixels match.
    DilateFillMask(FillMask, raster.Width, raster.Height);
    TImg& pic = *PagePicture;
    // A seed with zero alpha does not count as the bucket's colour even if its colour bits agree,
    // so clicking a transparent place fills it.
    if (IsFillColorMatch(BrushColor, seed) && (seed >> 24) != 0) {
        // A click on the bucket's own colour clears the area.
        for (int32_t y = 0; y < pic.Height; ++y) {
            // The picture and the raster may start at different places, so rows are matched
            // through their rectangles: with tops at -100 and -120, picture row 0 reads raster row
            // 20.
            const int64_t ry = int64_t(pic.Rect.Top) + y - raster.Rect.Top;
            if (ry < 0 || ry >= raster.Height) continue;
            uint32_t* row = pic.Row(y);
            for (int32_t x = 0; x < pic.Width; ++x) {
                const int64_t rx = int64_t(pic.Rect.Left) + x - raster.Rect.Left;
                if (rx < 0 || rx >= raster.Width) continue;
                if (FillMask[size_t(ry) * size_t(raster.Width) + size_t(rx)]) row[x] &= 0xFFFFFF;
            }
        }
    } else {
        const uint32_t colour = BrushColor & 0xFFFFFF;
        // The raster is no longer needed as a view and is reused for the paint: each mask byte
        // becomes the alpha of the bucket's colour, so unmarked pixels add nothing.
        for (int32_t y = 0; y < raster.Height; ++y) {
            uint32_t* row = raster.Row(y);
            const uint8_t* m = FillMask.data() + size_t(y) * size_t(raster.Width);
            for (int32_t x = 0; x < raster.Width; ++x)
                row[x] = uint32_t(m[x]) << 24 | colour;
        }
        raster.BlendTo(pic, raster.Rect, 255);
    }
    FillMask.clear();
    WritePicture();
}

// ---------------------------------------------------------------------------------------------
// Scissors

bool TRunTimeWinF::MergeDrawing(bool rectangle) {
    if (!BoundObj) return false;
    const int32_t mw = StrokeMaskWidth, mh = StrokeMaskHeight;
    if (mw <= 0 || mh <= 0 || StrokeMask.size() < size_t(mw) * size_t(mh)) return false;
    // The cut needs a page picture to erase from, so a part without one is flattened first.
    // BoundObj is tested again afterwards.
    if (!TObj::HasImageContent(BoundObj)) {
        TObj::FlattenToImage(BoundObj, true, false);
        if (!BoundObj) return false;
    }
    // The selection: bytes whose two low bits are not both set.
    const TRect stroke = RectIntersect(StrokeBounds, TRect{0, 0, mw, mh});
    if (rectangle) {
        // A rectangle is written straight into the mask: 3 sets both low bits and means outside,
        // while 192 leaves them clear and means selected. A loop gets the same meaning from the
        // flood in the other branch.
        std::fill(StrokeMask.begin(), StrokeMask.begin() + ptrdiff_t(size_t(mw) * size_t(mh)), uint8_t(3));
        for (int32_t y = stroke.Top; y < stroke.Bottom; ++y)
            for (int32_t x = stroke.Left; x < stroke.Right; ++x) StrokeMask[size_t(y) * size_t(mw) + size_t(x)] = 192;
    } else {
        int32_t sx = 0, sy = 0;
        OutsideSeed(StrokeBounds, mw, mh, sx, sy);
        FillMaskRows(StrokeMask, mw, mh, sx, sy);
    }
    const TRect box = ScissorsBox(StrokeMask, mw, mh, stroke);
    if (RectEmpty(box)) return false;
    // The bounds are checked here because ScissorsBox may widen the box past the mask's edges.
    auto selected = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < mw && y < mh && (StrokeMask[size_t(y) * size_t(mw) + size_t(x)] & 3) != 3;
    };
    // The parts on the bound part's page that the selection box meets (view pixels), each partly
    // (1) or wholly (2) selected.
    const TRect view{box.Left + ScrollX, box.Top + ScrollY, box.Right + ScrollX, box.Bottom + ScrollY};
    TScissorsParts selection =
        CollectScissorsParts(BoundObj, ScaleX, ScaleY, view, StrokeMask, mw, mh, -ScrollX, -ScrollY);
    std::vector<TScissorsPart>& parts = selection.Parts;
    const bool group = selection.Group;
    const TRect groupView = selection.GroupView;
    // What the window shows over the selection box; the selected parts go into the new part
    // themselves, so they are left out of it then.
    TImg shown(view.Left, view.Top, view.Right, view.Bottom);
    if (shown.IsEmpty()) return false;
    shown.Fill(0);
    HideScissorsGroup(selection);
    {
        TMessagePumpBlock block;
        TObj::Draw(BoundObj, BoundObj, &shown, BoundObj->PageIndex, ScaleX, ScaleY, true);
    }
    // Restored straight after the drawing and before any return, so that the hidden parts cannot
    // stay hidden if the cut is given up.
    RestoreScissorsGroup(selection);
    if (!BoundObj) return false;
    // The selection leaves the page picture.
    if (!OpenPicture()) return false;
    // The view was drawn above, before the erasing below; in the other order the cut-out would
    // show the hole. The undo copy likewise has to be taken while the picture is whole.
    KeepUndo();
    {
        TImg& pic = *PagePicture;
        for (int32_t y = 0; y < pic.Height; ++y) {
            // Picture rows are scaled to mask rows: with 600 picture rows over 300 mask rows, row
            // 100 reads mask row 50.
            const int64_t my = int64_t(y) * mh / std::max(pic.Height, 1);
            uint32_t* row = pic.Row(y);
            for (int32_t x = 0; x < pic.Width; ++x)
                if (selected(int64_t(x) * mw / std::max(pic.Width, 1), my)) row[x] = 0;
        }
    }
    WritePicture();
    // The cut-out: the selected pixels of what was shown, trimmed, at least 16 pixels a side.
    auto cutOut = [&](const TImg& from) -> std::unique_ptr<TImg> {
        std::unique_ptr<TImg> piece = CutMaskRegionImage(StrokeMask, mw, mh, from, box.Left, box.Top, box.Right, box.Bottom);
        if (piece) piece->Rect = TRect{piece->Rect.Left + ScrollX, piece->Rect.Top + ScrollY,
                                       piece->Rect.Right + ScrollX, piece->Rect.Bottom + ScrollY};
        return piece;
    };
    std::unique_ptr<TImg> piece = cutOut(shown);
    TRect cut{};
    if (piece) {
        cut = piece->Rect;
    } else {
        // Nothing opaque: a 16-pixel box stands for the first wholly selected part (or the middle
        // of the selection).
        const TRect around = group ? groupView : view;
        // The box is centred: around a span of 100 to 150 it runs from 117 to 133.
        const int32_t l = int32_t(std::trunc((double(around.Left) + around.Right) / 2 - 8));
        const int32_t t = int32_t(std::trunc((double(around.Top) + around.Bottom) / 2 - 8));
        cut = TRect{l, t, l + 16, t + 16};
    }
    const double cx = (double(cut.Left) + cut.Right) / 2, cy = (double(cut.Top) + cut.Bottom) / 2;
    TImg stored = piece ? TImg(*piece) : TImg(16, 16);
    if (stored.IsEmpty()) return false;
    // The new part shows at the size the cut-out had in the window. The change stream hears of
    // it once it is complete (its pieces and copies come with it), as on the board.
    TNewParts batch;
    TObj* part = NewPicturePart(BoundObj, stored, 1);
    if (!part) return false;
    // View pixels are divided by the scale for the position, and the magnification is the inverse
    // of the scale, so the stored pixels show one to one. At ScaleX 2 a centre of 80 gives
    // position 40 and magnification 0.5. The y sign changes because positions run upward.
    TObj::SetPosX(part, cx / ScaleX);
    TObj::SetPosY(part, -(cy / ScaleY));
    TObj::SetMagX(part, 1 / ScaleX);
    TObj::SetMagY(part, 1 / ScaleY);
    TObjWatch made(part);
    if (group) {
        // Wholly selected parts move into the new part; what the selection holds of the partly
        // selected ones comes along as pictures.
        for (TScissorsPart& c : parts) {
            // Copying or drawing an earlier part may have removed this one or the new part, so
            // both are checked on each round.
            if (!c.Watch.Alive() || !made.Alive()) continue;
            if (c.Code == 2) {
                CopyPartIntoCutOut(part, c.Part, ScaleX, ScaleY);
                continue;
            }
            TImg alone(view.Left, view.Top, view.Right, view.Bottom);
            if (alone.IsEmpty()) continue;
            {
                TMessagePumpBlock block;
                TObj::Draw(c.Part, BoundObj, &alone, c.Part->PageIndex, ScaleX, ScaleY, true);
            }
            std::unique_ptr<TImg> bit = cutOut(alone);
            if (!bit || !made.Alive()) continue;
            const TRect at = bit->Rect;
            TObj* child = NewPicturePart(part, *bit, 1);
            if (!child) continue;
            // Positions inside the new part are in its own units, which its magnification of 1 /
            // ScaleX makes finer. A centre of 100 at ScaleX 2 with the new part at 40 gives (50 -
            // 40) * 2 = 20.
            TObj::SetPosX(child, ((double(at.Left) + at.Right) / 2 / ScaleX - part->PosX) * ScaleX);
            TObj::SetPosY(child, (-((double(at.Top) + at.Bottom) / 2 / ScaleY) - part->PosY) * ScaleY);
        }
        // The originals go only after the whole loop, so no removal disturbs the page while parts
        // are still being copied or drawn.
        for (TScissorsPart& c : parts)
            if (c.Code == 2 && c.Watch.Alive() && BoundObj) TObj::Remove(c.Part, BoundObj->PageIndex);
    }
    if (!made.Alive() || !BoundObj) return false;
    const TRect tree = TObj::GetTreeRect(part, part, 1, 1, false);
    // The part is only ever enlarged, so that children reaching past the cut-out fit inside its
    // bounds.
    if (!RectEmpty(tree) && (part->Width < RectWidth(tree) || part->Height < RectHeight(tree))) TObj::SetBounds(part, tree);
    TObjWatch& watch = made;
    // The script source has to be in place before BuildObj builds the part.
    part->ScriptSource = BoundObj->ScriptSource;
    ScriptEngine().BuildObj(part, true);
    if (watch.Alive() && SimMainF) {
        // Each of these steps may run code that deletes the new part, so it is checked again
        // before the next one uses it.
        SimMainF->PrepareRunTree(part);
        if (watch.Alive()) SimMainF->ShowPage(part, part->PageIndex);
        if (watch.Alive()) SimMainF->EnterView(part);
    }
    TBoardHooks& board = BoardHooks();
    board.ShowToolButtonDown(board.CurTool(), false);
    board.SelectBoardTool(kToolArrow);
    board.ShowToolButtonDown(kToolArrow, true);
    board.RefreshPartFrames();
    // The focus is set once the arrow is the current tool, so the new part is selected under the
    // tool that can move it.
    if (watch.Alive() && SimMainF) SimMainF->SetFocusObj(part);
    if (Main) Main->RequestUpdate();
    return true;
}
