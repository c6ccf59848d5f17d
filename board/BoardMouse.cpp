// The board's pointer state machine: tool-button presses and long presses, strokes into the
// layer (or the stroke mask, or the page image in edit mode), panning while zoomed, tool
// switching with the right and middle buttons, the eraser's decision to leave presses to parts,
// the page buttons, and the deferred commands a release posts to the main form.
#include "board/BoardMouse.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCursor>
#include <QToolTip>

#include "board/BoardTestSeam.h"
#include "board/BoardTools.h"
#include "board/DrawPenFigure.h"
#include "board/LassoStroke.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "shell/AppGlobals.h"
#include "shell/HintWindow.h"
#include "shell/CommandQueue.h"
#include "shell/Cursor.h"
#include "shell/MainForRun.h"
#include "shell/RunTimeWin.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {

// Buttons of a press (ButtonState).
constexpr int kLeft = 1, kRight = 2, kMiddle = 4, kToolKey = 256, kCutterSwitch = 0x200 | 4;
// Option bits (each set bit switches something off).
constexpr uint32_t kOptEraserKeepsPresses = 0x08, kOptAddPagesUnasked = 0x10, kOptNoClickDialogs = 0x20,
                   kOptNoRightSwitch = 0x40;
// A move of more than this many pixels (in x or in y) leaves the press point.
constexpr int kMoveAway = 19;
// Presses held longer than this many milliseconds are long.
constexpr uint32_t kLongPress = 500;
// What a right release on a tool button takes as its held time: long, and a sign for the page
// buttons that the release was a right one.
constexpr uint32_t kRightReleaseTicks = 5000000;

// Relies on the pens being numbered without gaps. Their settings are one-based: tool tbPen0 + 2
// uses slot 3 of PenType and PenColor.
bool IsPen(int tool) {
    return tool >= tbPen0 && tool <= tbPen4;
}

// Saturates instead of wrapping, so a rectangle computed in 64 bits keeps its direction when it is
// far off the board.
int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The main form repaints a client rectangle from its scene (when the program has one).
void RepaintClientRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->RepaintRect(left, top, right, bottom);
}

// The overlay window of the transparent display catches all mouse input, or lets it pass.
void SetOverlayCatchMouse(bool on) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SetOverlayCatchMouse(on);
}

// The pointer over the board takes the cursor of its number (0: the default pointer, set only
// when forced).
void ShowBoardCursor(TQVExeDM&, int cursorNo, int, bool force) {
    if (cursorNo == 0 && !force) return;
    const TCursorDM* cursors = CursorDM();
    if (TMainForRunF* form = AppGlobals().MainForRunF; form && cursors) cursors->ApplyCursor(form, cursorNo);
}

// The hint for the pointer: the button's hint (button >= 0) or the part's, by the main window's
// hint mode. A text that is set and differs from the window's hint becomes its hint.
void ShowBoardHint(TQVExeDM&, int button, const std::string& buttonHint, TObj* part) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form) return;
    std::string text;
    bool partHint = false;
    // A false result means there is no text to set: either the part's own hover hint is wanted, or
    // nothing is done.
    if (!HintTextForMode(form->HintMode, button >= 0, buttonHint, text, partHint)) {
        if (partHint) form->SetHoverHint(part);
        return;
    }
    // This runs on pointer moves, so an unchanged text returns before the tool tip is set again.
    if (text == form->LastHint) return;
    if (text.empty()) HideAppHint();
    form->LastHint = text;
    form->setToolTip(QString::fromStdString(text));
}

} // namespace

void RepaintBoardClientRect(int left, int top, int right, int bottom) {
    RepaintClientRect(left, top, right, bottom);
}

void CatchOverlayMouse(bool on) {
    SetOverlayCatchMouse(on);
}

// ---- clock and buttons ----

uint32_t TQVExeDM::BoardTick() const {
    // The seam's default clock is the steady clock.
    static TBoardTestSeam steadyClock;
    // Ticks are 32-bit milliseconds and wrap around. Held times are taken as unsigned differences,
    // which stay right across one wrap.
    TBoardTestSeam* seam = BoardTestSeam();
    return (seam ? seam : &steadyClock)->TickMs();
}

bool TQVExeDM::ToolBtnShownDown(int index) const {
    return index >= 0 && index < kToolBtnCount && ToolBtns.Down[index] != 0;
}

// Repaints only on a real change. Code that writes ToolBtns.Down directly must call
// PaintToolButton itself, because a later call here with the same state does nothing.
void TQVExeDM::ShowToolBtnDown(int index, bool down) {
    if (index < 0 || index >= kToolBtnCount) return;
    if ((ToolBtns.Down[index] != 0) == down) return;
    ToolBtns.Down[index] = down ? 1 : 0;
    PaintToolButton(index);
}

bool TQVExeDM::IsPointOnToolBtn(int x, int y) {
    return ToolBtnAt(x, y) >= 0;
}

// ---- tools ----

void TQVExeDM::SelectTool(int tool) {
    // Choosing the current tool again has no effect at all, so the focus survives it.
    if (tool == FToolBtnIndex) return;
    // Tests the tool being left, so it must run before FToolBtnIndex changes; an unfinished figure
    // does not outlive its pen.
    if (IsPen(FToolBtnIndex) && PenType[FToolBtnIndex - tbPen0 + 1] == kPenTypeDrawPen && DrawPenFigureInProgress())
        DiscardDrawPenFigure(*this);
    FToolBtnIndex = tool;
    // Every real tool change clears the run-time focus. Callers that want it back, such as
    // GridDispMItemClick, set PressFocusObj again afterwards. The buttons' pressed look is also
    // left to the callers.
    SimMain().SetFocusObj(nullptr);
    SetObjWindowsToolCursor();
}

void TQVExeDM::PressToolBtn(int tool) {
    if (!App().BoardMode || tool == FToolBtnIndex) return;
    // The button being left comes up, except that the zoom button stays down as long as the view
    // is zoomed.
    ShowToolBtnDown(FToolBtnIndex, FToolBtnIndex == tbZoom && Zoomed());
    ShowToolBtnDown(tool, true);
    SelectTool(tool);
}

void TQVExeDM::SelectArrowTool() {
    PressToolBtn(tbArrow);
}

void TQVExeDM::EndDrawPenFigure() {
    // Guards against re-entry: a discard that leads back here returns at once instead of
    // discarding twice.
    if (EndingFigure) return;
    EndingFigure = true;
    if (IsPen(FToolBtnIndex) && PenType[FToolBtnIndex - tbPen0 + 1] == kPenTypeDrawPen && DrawPenFigureInProgress())
        DiscardDrawPenFigure(*this);
    if (IsPen(FToolBtnIndex) && PenType[FToolBtnIndex - tbPen0 + 1] == kPenTypeDrawPen)
        DiscardObjWindowFigures();
    EndingFigure = false;
}

void TQVExeDM::ResetToArrowTool() {
    if (!App().BoardMode) return;
    if (FToolBtnIndex != tbArrow) {
        ShowToolBtnDown(FToolBtnIndex, false);
        SelectTool(tbArrow);
        PaintToolButton(tbArrow);
    }
    // From here on the steps also run when the arrow was already selected, so a call always
    // refreshes icons, frames and layout in board mode.
    UpdateToolIcons();
    RefreshObjFrames();
    ShowToolBtnDown(FToolBtnIndex, true);
    LayoutToolButtons();
}

void TQVExeDM::RefreshObjFrames() {
    // The frame colour depends only on whether the scissors are selected. Moving between two other
    // tools returns at the next line without redrawing any part.
    const uint32_t colour = FToolBtnIndex == tbCutter ? 0xFF0000 : 0;
    if (colour == FrameColor) return;
    FrameColor = colour;
    if (FBoardObj)
        for (TObj* c : FBoardObj->Children)
            if (c) TObj::MarkChanged(c);
    RedrawObjWindowFrames();
}

void TQVExeDM::UpdateGrid() {
    int32_t spacing = FEditMode ? 50 : 0;
    // The drawing pen's spacing replaces the edit mode's 50, so with that pen GridShown follows
    // DrawPenGrid even in edit mode.
    if (IsPen(FToolBtnIndex) && PenType[FToolBtnIndex - tbPen0 + 1] == kPenTypeDrawPen)
        spacing = DrawPenGridSpacing(DrawPenGrid);
    // Set before the early return. StrokeSegment and BoardMouseDown read it to decide whether a
    // stroke goes to the drawing layer or to the page picture.
    GridShown = spacing != 0;
    if (spacing == GridSpacing) return;
    GridSpacing = spacing;
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    InvalidateObjWindows();
}

int TQVExeDM::ToolPenType(int tool) const {
    return IsPen(tool) ? PenType[tool - tbPen0 + 1] : 0;
}

// The result is 0 for a tool without a special cursor, such as the arrow or the zoom tool.
int TQVExeDM::ObjWindowToolCursor() {
    if (FToolBtnIndex == tbErase) return 1032;
    if (FToolBtnIndex == tbCutter) return 1031;
    if (IsPen(FToolBtnIndex)) {
        const int type = ToolPenType(FToolBtnIndex);
        return type == kPenTypeBucket ? 1023 : type == kPenTypeDrawPen ? 1009 : 1030;
    }
    return 0;
}

bool TQVExeDM::UpdateCursorAndHint(bool force, TObj* part) {
    if (!BoardImg) return false;
    // The scissors cut what the board shows: control windows over it are hidden meanwhile.
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowChildControls(FToolBtnIndex != tbCutter);
    // A part that is not a direct child of the board counts as none. The children are
    // compared, not the part's own parent: MouseObj may have been removed since the last move.
    if (part && !(FBoardObj && std::find(FBoardObj->Children.begin(), FBoardObj->Children.end(), part) !=
                                   FBoardObj->Children.end()))
        part = nullptr;
    const int x = LastMousePos.X, y = LastMousePos.Y;
    // PassToPart alone is not enough: the cursor for passing a press on also needs a part that was
    // just confirmed as a child of the board.
    int cursor = ToolCursorNo(FToolBtnIndex, ToolPenType(FToolBtnIndex), PassToPart && part);
    // Hover display: the hidden buttons come back when the pointer reaches their place.
    if (ToolDisp >= 2 && ToolDisp <= 5 && ToolBtns.Hidden && ToolBtns.RectAt(x, y) >= 0) {
        ToolBtns.Hidden = false;
        ToolBtnsShownTick = BoardTick();
        PaintAllToolBtnRects();
    }
    const int button = ToolBtnAt(x, y);
    std::string buttonHint;
    if (button >= 0) {
        // Over a button the button's cursor replaces the tool's, and the hint describes that
        // button even if another tool is selected.
        cursor = kCursorToolBtn;
        buttonHint = ToolButtonHint(button, FEditMode != 0, ToolPenType(button), (MailOptionsWord & kOptNoClickDialogs) != 0);
    }
    ShowBoardHint(*this, button, buttonHint, part);
    // Tells whether a cursor other than the default applies; BoardMouseMove turns this into a
    // handled move.
    const bool applied = cursor != 0;
    ShowBoardCursor(*this, cursor, button, force);
    return applied;
}

void TQVExeDM::ShowDefaultCursor() {
    ShowBoardCursor(*this, 0, -1, true);
}

void TQVExeDM::PaintAllToolBtnRects() {
    if (!BoardImg) return;
    for (const auto& set : ToolBtns.Rects)
        for (const TRect& r : set)
            if (!RectEmpty(r)) PaintBoardRect(r, false);
}

void TQVExeDM::SetToolBtnsHidden(bool hidden) {
    if (ToolBtns.Hidden == hidden) return;
    ToolBtns.Hidden = hidden;
    // Restarts the display time, otherwise buttons shown again after a long pause could be due for
    // hiding at once.
    if (!hidden) ToolBtnsShownTick = BoardTick();
    if (!BoardImg) return;
    PaintAllToolBtnRects();
    UpdateCursorAndHint(true, MouseObj);
}

void TQVExeDM::ToolBtnMItemClick() {
    if (!App().BoardMode) return;
    SetToolBtnsHidden(!ToolBtns.Hidden);
}

void TQVExeDM::AutoShowToolBtnsAt(int x, int y, bool windowActive, bool buttonHeld, bool dialogShown) {
    if (ToolDisp < 2 || dialogShown || !BoardImg) return;
    // Hidden buttons do not come out for an inactive window or during a drag. Buttons already
    // shown pass this test, so they can still time out.
    if (ToolBtns.Hidden && (!windowActive || buttonHeld)) return;
    if (ToolBtns.RectAt(x, y) >= 0) {
        if (ToolBtns.Hidden) SetToolBtnsHidden(false);
        // Renewed for as long as the pointer rests on a button place, so the time until hiding
        // counts from when the pointer leaves.
        ToolBtnsShownTick = BoardTick();
    } else if (!ToolBtns.Hidden && ToolBtnsHideDue(ToolBtnsShownTick, ToolDisp, BoardTick())) {
        SetToolBtnsHidden(true);
    }
}

void TQVExeDM::AutoShowToolBtns() {
    if (!App().BoardMode) return;
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form) return;
    const QPoint c = form->mapFromGlobal(QCursor::pos());
    AutoShowToolBtnsAt(c.x(), c.y(), form->isActiveWindow(), QGuiApplication::mouseButtons() != Qt::NoButton,
                       QApplication::activeModalWidget() != nullptr);
}

void TQVExeDM::RelayoutToolBtns() {
    if (!ToolBtns.Hidden) {
        ToolBtns.Hidden = true; // erase the buttons at their old places
        PaintAllToolBtnRects();
        ToolBtns.Hidden = false;
    }
    // Must come between the two paints: the first one needs the old rectangles to erase, the last
    // one the new rectangles to draw.
    LayoutToolButtons();
    UpdateToolIcons();
    if (!ToolBtns.Hidden) PaintAllToolBtnRects();
}

void TQVExeDM::GridDispMItemClick() {
    if (!App().BoardMode) return;
    if (Zoomed()) UnzoomView();
    // PrevTool is the tool that was selected when the last press began, as recorded by
    // BoardMouseDown.
    SelectTool(PrevTool);
    // SelectTool does not touch the pressed look, so it is rebuilt for every button; zoom follows
    // separately because it is also down while the view is zoomed.
    for (int i = 0; i < kToolBtnCount; ++i)
        if (i != tbZoom) ShowToolBtnDown(i, i == FToolBtnIndex);
    ShowToolBtnDown(tbZoom, FToolBtnIndex == tbZoom || Zoomed());
    ToggleEditMode();
    // Puts back the focus that SelectTool cleared, provided the board still shows that part.
    if (PressFocusObj && FBoardObj && TObj::ShowsObj(FBoardObj, PressFocusObj)) SimMain().SetFocusObj(PressFocusObj);
}

// ---- pointer move ----

bool TQVExeDM::BoardMouseMove(int x, int y, int buttons, TObj* part) {
    // While a tool key is held, moves are ignored. The calls from BoardMouseDown for a tool key
    // therefore also end here; BoardKeyUp clears the flag before it calls BoardMouseUp.
    if (!App().BoardMode || !BoardImg || BoardImg->IsEmpty() || KeyToolActive) return false;
    bool result = FToolBtnIndex != tbArrow && FToolBtnIndex != tbErase;
    ButtonState = buttons;
    LastMousePos = {x, y};
    MouseObj = part;
    // Each axis is tested by itself in 64 bits. From a press at x = 100, a move to 119 is still at
    // the press point and 120 has left it.
    const bool away = std::llabs(int64_t(x) - PressPoint.X) > kMoveAway ||
                      std::llabs(int64_t(y) - PressPoint.Y) > kMoveAway;
    // Sticky: coming back to the press point does not clear it, only the next press does.
    if (away) MovedAway = true;
    if (!MovedAway && (buttons & (kRight | kMiddle))) result = true;
    // The press has already done its work, so moves are swallowed until the release resets the
    // action.
    if (DragAction == daIgnore) return true;
    if (DrawPenFigureInProgress()) {
        DrawPenMove(*this, x, y, buttons);
        return true;
    }
    if (buttons == 0) {
        // Must precede the cursor update, which reads the PassToPart set here.
        DecideEraserAction(x, y, part);
        if (UpdateCursorAndHint(false, part)) result = true;
    } else if (DragAction != daNone) {
        result = true;
        if (DragAction >= daPrevPageBtn && DragAction <= daToolBtn) {
            if (away) {
                MovedAway = true;
                // Dragging off a pressed button has the effect of a long press: the fixed offset
                // turns the button action into its panel action, and BoardMouseUp opens the panel.
                DragAction += kDragHeldToPanel;
                if (DragAction == daToolPanel)
                    ShowToolBtnDown(FToolBtnIndex, true);
                else
                    ShowToolBtnDown(DragAction - daPrevPagePanel + tbPrevPage, false);
            }
        } else if (DragAction == daPartPanel) {
            if (away) DragAction = daPartLeft;
        } else if ((DragAction >= daEraser && DragAction <= daPen4) || !StrokeMask.empty()) {
            // A non-empty mask also brings scissors, bucket and zoom lasso strokes here, not just
            // ink.
            StrokeSegment(x, y);
        } else if (DragAction == daLasso) {
            // Reached by the zoom tool without a mask, which is how BoardMouseDown starts it when
            // the view is already zoomed.
            PanView(x, y);
        }
    }
    // The box also grows while the pointer only hovers; a left press resets it to a single point,
    // so it is meaningful from that press on.
    StrokeBox.Left = std::min(StrokeBox.Left, x);
    StrokeBox.Top = std::min(StrokeBox.Top, y);
    StrokeBox.Right = std::max(StrokeBox.Right, x);
    StrokeBox.Bottom = std::max(StrokeBox.Bottom, y);
    return result;
}

// Draws from LastPoint to the pointer. LastPoint is kept in unzoomed board coordinates, so the
// pointer is first mapped through the view, then both ends are scaled to the image being drawn on.
void TQVExeDM::StrokeSegment(int x, int y) {
    const bool zoomed = Zoomed();
    const double vw = double(RectWidth(ViewRect)), vh = double(RectHeight(ViewRect));
    TViewPoint p{double(x), double(y)};
    if (zoomed && BoardImgWidth > 0 && BoardImgHeight > 0) {
        // With a board 800 wide and a view from 200 to 600, client x 400 becomes 200 + 400 * 400 /
        // 800 = 400.
        p.X = ViewRect.Left + x * vw / BoardImgWidth;
        p.Y = ViewRect.Top + y * vh / BoardImgHeight;
    }
    LayerModified = true;
    TransitionPage = -1;
    double fx = 1.0, fy = 1.0;
    if (BoardImgWidth > 0 && BoardImgHeight > 0) {
        // Layer and page picture can differ in size from the board. On a layer 1600 wide over a
        // board of 800 the factor is 2, so board x 100 is stamped at 200.
        if (!GridShown || !StrokeMask.empty()) {
            fx = double(LayerWidth) / BoardImgWidth;
            fy = double(LayerHeight) / BoardImgHeight;
        } else if (EditImg) {
            fx = double(EditImg->Width) / BoardImgWidth;
            fy = double(EditImg->Height) / BoardImgHeight;
        }
    }
    // Converting a double outside the int32 range is undefined, so the value is limited first;
    // 2.0e9 lies just inside that range.
    auto t = [](double v) { return int32_t(std::clamp(v, -2.0e9, 2.0e9)); };
    const int32_t x0 = t(LastPoint.X * fx), y0 = t(LastPoint.Y * fy), x1 = t(p.X * fx), y1 = t(p.Y * fy);
    if (!GridShown) {
        KeepBoardUndoImage(nullptr);
        StampLine(x0, y0, x1, y1);
    } else if (EditImg || !StrokeMask.empty()) {
        StampLine(x0, y0, x1, y1);
    }
    // The changed rectangle: both ends grown by the brush's reach, in client pixels.
    int64_t l = int64_t(std::min(t(LastPoint.X), t(p.X))) - BrushReachX;
    int64_t r = int64_t(std::max(t(LastPoint.X), t(p.X))) + BrushReachX;
    int64_t tp = int64_t(std::min(t(LastPoint.Y), t(p.Y))) - BrushReachY;
    int64_t b = int64_t(std::max(t(LastPoint.Y), t(p.Y))) + BrushReachY;
    // Clipped in board coordinates, before the zoom mapping below changes the units.
    l = std::max<int64_t>(l, 0);
    tp = std::max<int64_t>(tp, 0);
    r = std::min<int64_t>(r, BoardImgWidth);
    b = std::min<int64_t>(b, BoardImgHeight);
    if (zoomed && vw > 0 && vh > 0) {
        const double zx = BoardImgWidth / vw, zy = BoardImgHeight / vh;
        // The reverse of the mapping at the top: with the view from 200 to 600 on a board of 800,
        // zx is 2 and board x 300 becomes client x 200.
        l = int64_t((l - ViewRect.Left) * zx);
        r = int64_t((r - ViewRect.Left) * zx);
        tp = int64_t((tp - ViewRect.Top) * zy);
        b = int64_t((b - ViewRect.Top) * zy);
    }
    if (EditImg) {
        if (EditImgFile) {
            // The whole picture is written again after each segment, so the writing position has
            // to go back to the start every time.
            EditImgFile->Seek(0);
            EditImg->SaveToVFile(*EditImgFile);
        }
        RepaintClientRect(Clamp32(l), Clamp32(tp), Clamp32(r), Clamp32(b));
    } else {
        InvalidateBoardRect(Clamp32(l), Clamp32(tp), Clamp32(r), Clamp32(b));
        // A mask stroke only outlines an area, so the change is reported as drawing only when
        // there is no mask.
        if (StrokeMask.empty()) App().Changes.BoardDrawingChanged(Clamp32(l), Clamp32(tp), Clamp32(r), Clamp32(b));
    }
    // Kept unscaled and unrounded, so that rounding errors do not add up along a stroke.
    LastPoint = p;
}

void TQVExeDM::PanView(int x, int y) {
    if (BoardImgWidth <= 0 || BoardImgHeight <= 0) return;
    const double rx = double(RectWidth(ViewRect)) / BoardImgWidth;
    const double ry = double(RectHeight(ViewRect)) / BoardImgHeight;
    // Measured from the press point and applied to PressView, not to the last view, so rounding
    // does not build up during the drag. With a view of 400 on a board of 800, dragging from x 300
    // to 200 gives 100 * 0.5 = 50, which moves the view right.
    int64_t dx = int64_t((double(PressPoint.X) - x) * rx);
    int64_t dy = int64_t((double(PressPoint.Y) - y) * ry);
    // The view stays inside the board image.
    if (PressView.Left + dx < 0) dx = -int64_t(PressView.Left);
    // Shortening the shift, not the rectangle, keeps the view's size. With Right at 600, a board
    // of 800 and a shift of 250, the shift becomes 200.
    if (PressView.Right + dx > BoardImgWidth) dx = int64_t(BoardImgWidth) - PressView.Right;
    if (PressView.Top + dy < 0) dy = -int64_t(PressView.Top);
    if (PressView.Bottom + dy > BoardImgHeight) dy = int64_t(BoardImgHeight) - PressView.Bottom;
    const TRect view{Clamp32(PressView.Left + dx), Clamp32(PressView.Top + dy), Clamp32(PressView.Right + dx),
                     Clamp32(PressView.Bottom + dy)};
    if (view == ViewRect) return;
    // ViewRect itself is not changed here; the new rectangle waits with its flag set.
    PendingViewRect = view;
    ViewRectPending = true;
    // Every client pixel shows another part of the board once the view moves.
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

// ---- pointer press ----

void TQVExeDM::PressButtonAt(int hit, bool setTickBack, bool toolKey) {
    // True for a left pointer press unless the option is set. Tool keys and the right release,
    // which passes setTickBack false, keep their real timing.
    const bool clickDialogs = !(MailOptionsWord & kOptNoClickDialogs) && !toolKey && setTickBack;
    switch (hit) {
    case tbDialog:
        ShowToolBtnDown(tbDialog, true);
        DragAction = daDialogBtn;
        break;
    case tbPrevPage:
        DragAction = daPrevPageBtn;
        break;
    case tbPageNo:
        DragAction = daPageNoBtn;
        // A click counts as a long press (the page panel) unless clicks open no dialogs. One
        // millisecond more than a long press, so that a release within the same tick is long.
        if (clickDialogs) PressTick -= kLongPress + 1;
        break;
    case tbNextPage:
        DragAction = daNextPageBtn;
        break;
    default:
        if (hit < tbZoom || hit > tbPen4) return;
        // Another tool is selected at the press already; the release then only decides whether its
        // panel opens as well.
        if (hit != FToolBtnIndex) {
            ShowToolBtnDown(FToolBtnIndex, FToolBtnIndex == tbZoom && Zoomed());
            SelectTool(hit);
            ShowToolBtnDown(hit, true);
        } else {
            // A click on the selected tool is made to look long so that its panel opens. Pressed
            // at tick 10000, PressTick becomes 9499, and a release in the same tick counts as 501
            // ms held, over the limit of 500.
            if (clickDialogs && hit != tbZoom) PressTick -= kLongPress + 1;
            // Raised directly as feedback for pressing the selected tool; the PaintToolButton call
            // at the end shows it.
            ToolBtns.Down[hit] = 0;
            if (hit == tbErase) {
                // Something to undo: the edit-mode images of a part inside the board, else the layer.
                UndoOnRelease = UndoImageTarget() ? UndoImgFirst || UndoImgNext : UndoAvailable;
            }
            // Despite the flag's name, BoardMouseUp answers it by selecting the zoom tool, and
            // only if the press has not become a panel action.
            if (hit > tbZoom && Zoomed()) UnzoomOnRelease = true;
        }
        DragAction = daToolBtn;
        break;
    }
    PaintToolButton(hit);
}

void TQVExeDM::MakeEditImg() {
    TObj* board = FBoardObj;
    TKindImagePages* pages = ImagePagesOf(board);
    // Null when the board has no image pages; no edit image is made then, and StrokeSegment stamps
    // nothing while the grid is shown without a mask.
    if (!pages) return;
    EditImg = pages->OpenPagePicture(EditImgFile);
    if (!EditImg) return;
    // The undo copy has to be taken now, before the first segment changes the picture.
    KeepBoardUndoImage(EditImg.get());
}

void TQVExeDM::DropEditImg() {
    EditImg.reset();
    EditImgFile.reset();
}

bool TQVExeDM::BoardMouseDown(int x, int y, int buttons, TObj* part) {
    if (!App().BoardMode) return false;
    const bool toolKey = buttons == kToolKey;
    int keyBtn = -1;
    if (toolKey) {
        // For a tool key x carries the tool's number, not a coordinate; the last pointer position
        // serves as the press point.
        keyBtn = x;
        x = LastMousePos.X;
        y = LastMousePos.Y;
        // A left press is refused while an action is running, so a tool key ends that action
        // first.
        DragAction = daNone;
        buttons = kLeft;
    }
    if (!BoardImg || BoardImg->IsEmpty()) return false;
    // A tool key adds nothing to a press of another button.
    if (buttons != kToolKey && buttons != kCutterSwitch) buttons &= ~kToolKey;
    // The eraser leaves a left press near no ink to the part under the pointer.
    if (buttons == kLeft && !toolKey && PassToPart && FToolBtnIndex == tbErase) return false;
    PressPoint = {x, y};
    // PanView measures the drag against this view, so it must stay unchanged until the next press.
    PressView = ViewRect;
    PrevTool = FToolBtnIndex;
    PressPart = part && FBoardObj && part->Parent == FBoardObj ? part : nullptr;
    // Saved before a tool change clears the focus; the edit-mode switches restore it from here.
    PressFocusObj = SimState().FocusObj;
    // Runs with the button state from before this press. PressPoint is already set, so the move
    // cannot count as leaving it.
    const bool result = BoardMouseMove(x, y, ButtonState, part);
    BothButtons = (buttons & (kLeft | kRight)) == (kLeft | kRight);
    // Left and right together (1 + 2 = 3) act as the middle button (4); BothButtons remembers this
    // for the release.
    if (BothButtons) buttons = kMiddle;
    ButtonState = buttons;
    PressTick = BoardTick();
    MovedAway = UndoOnRelease = UnzoomOnRelease = false;

    if (buttons == kRight) {
        if (DrawPenFigureInProgress()) {
            DrawPenRightPress(*this);
        } else {
            if (ToolBtnAt(x, y) >= 0) {
                // A right press on a button does nothing yet. Where the right switch is enabled,
                // BoardMouseUp calls PressButtonAt at the release.
                DragAction = daIgnore;
                return true;
            }
            // The right button goes from zoom, scissors or a pen to the eraser, and from the
            // eraser back to the last pen.
            switch (FToolBtnIndex) {
            case tbZoom:
                ShowToolBtnDown(tbZoom, Zoomed());
                ShowToolBtnDown(tbErase, true);
                SelectTool(tbErase);
                break;
            case tbArrow:
                // Leaves DragAction alone instead of setting daIgnore, because the release opens
                // the context menu only when no action is set.
                return true;
            case tbErase:
                ShowToolBtnDown(tbErase, false);
                ShowToolBtnDown(LastPenTool, true);
                SelectTool(LastPenTool);
                break;
            default:
                if (FToolBtnIndex == tbCutter || IsPen(FToolBtnIndex)) {
                    ShowToolBtnDown(FToolBtnIndex, false);
                    SelectTool(tbErase);
                    ShowToolBtnDown(tbErase, true);
                }
                break;
            }
        }
        UpdateToolIcons();
    } else if (buttons == kLeft) {
        if (DragAction != daNone) return true;
        int hit = -1;
        if (toolKey)
            hit = keyBtn >= 1 && keyBtn < kToolBtnCount ? keyBtn : -1;
        else
            hit = ToolBtnAt(x, y);
        if (hit >= 0) PressButtonAt(hit, true, toolKey);
        int32_t penType = 0;
        if (IsPen(FToolBtnIndex)) {
            // Remembered even if the press is on a button; the right, middle and long right
            // presses return to this pen.
            LastPenTool = FToolBtnIndex;
            penType = PenType[FToolBtnIndex - tbPen0 + 1];
            const uint32_t colour = PenColor[FToolBtnIndex - tbPen0 + 1] & 0xFFFFFF;
            // The colour's own top byte is masked off and replaced by 0x80 for pen types 7 to 9,
            // otherwise 0xFF. Colour 0x00FF00 with type 8 gives 0x8000FF00.
            FillColor32 = (penType >= 7 && penType <= 9 ? 0x80000000u : 0xFF000000u) | colour;
        }
        if (hit < 0) {
            if (FToolBtnIndex == tbErase || IsPen(FToolBtnIndex)) {
                // Copied once per press and overwritten by the next, so this copy takes the
                // drawing back by one stroke, not by one segment.
                UndoPixels = LayerPixels;
                UndoAvailable = true;
            }
            switch (FToolBtnIndex) {
            case tbCutter:
                if (StrokeMask.empty()) BeginStrokeMask();
                DragAction = daFillStroke;
                break;
            case tbZoom:
                // Unzoomed, the stroke draws a lasso into a mask; zoomed, the missing mask makes
                // the same action pan the view.
                if (!Zoomed()) BeginStrokeMask();
                DragAction = daLasso;
                break;
            case tbArrow:
                DragAction = daNone;
                break;
            default:
                // Relies on tools and drag actions being numbered in the same order from the
                // eraser on; a change to either enumeration must keep them parallel.
                if (FToolBtnIndex == tbErase || IsPen(FToolBtnIndex)) DragAction = FToolBtnIndex - tbErase + daEraser;
                break;
            }
            if (IsPen(FToolBtnIndex)) {
                if (penType == 10) {
                    // The drawing pen makes figure points, never ink.
                    DragAction = daNone;
                    DrawPenPress(*this, x, y);
                } else if (penType == 11) {
                    BeginStrokeMask();
                    DragAction = daFillStroke;
                }
            }
            // Takes the final DragAction, so it must follow both the tool choice and the pen
            // type's override.
            SetupBrush(DragAction);
            const bool figure = DrawPenFigureInProgress();
            // Only ink strokes and the eraser open the page picture. Figures, fills and the lasso
            // do not, nor does drawing without a grid, which goes to the layer.
            if (DragAction >= daEraser && DragAction <= daPen4 && !figure && GridShown) MakeEditImg();
        }
        StrokeBox = TRect{x, y, x, y};
        // LastPoint must be in board coordinates, as StrokeSegment expects, so a press in a zoomed
        // view is mapped here too.
        if (Zoomed() && BoardImgWidth > 0 && BoardImgHeight > 0)
            LastPoint = {double(ViewRect.Left + int64_t(x) * RectWidth(ViewRect) / BoardImgWidth),
                         double(ViewRect.Top + int64_t(y) * RectHeight(ViewRect) / BoardImgHeight)};
        else
            LastPoint = {double(x), double(y)};
        // A segment of length zero from the press point to itself, so a click without movement
        // still leaves a dot.
        BoardMouseMove(x, y, ButtonState, part);
        return result;
    } else if (buttons == kMiddle || buttons == kCutterSwitch) {
        if (buttons == kCutterSwitch) {
            ShowToolBtnDown(FToolBtnIndex, false);
            // The cutter switch toggles: the scissors give the arrow, any other tool gives the
            // scissors.
            SelectTool(FToolBtnIndex == tbCutter ? tbArrow : tbCutter);
            ShowToolBtnDown(FToolBtnIndex, true);
        } else {
            // From the eraser the middle button goes to the first pen. With the last pen in use it
            // goes on to the next and wraps after the fifth; from any other tool it returns to the
            // last pen unchanged.
            if (FToolBtnIndex == tbErase)
                LastPenTool = tbPen0;
            else if (LastPenTool == FToolBtnIndex)
                LastPenTool = LastPenTool >= tbPen4 ? tbPen0 : LastPenTool + 1;
            ShowToolBtnDown(FToolBtnIndex, false);
            ShowToolBtnDown(LastPenTool, true);
            SelectTool(LastPenTool);
        }
        RefreshObjFrames();
    } else {
        return result;
    }
    UpdateCursorAndHint(false, part);
    // The tool change was the whole effect of this press, so its moves and its release are
    // swallowed.
    DragAction = daIgnore;
    RefreshObjFrames();
    return true;
}

// ---- pointer release ----

void TQVExeDM::StopBoardAnim(bool asPageIndex) {
    TObj* board = FBoardObj;
    if (!board) return;
    SimMain().StopObj(board);
    if (asPageIndex) {
        TObj::SetPageNoFrom(board, nullptr, board->PageIndex);
        return;
    }
    App().Changes.PartChanged(board, 37, nullptr);
    // Rounds down so that the board rests on a page and not between two: a position of 2.7 stops
    // at page 2.
    TObj::SetPageNoFrom(board, nullptr, std::floor(board->PagePos));
}

void TQVExeDM::StepBoardPage(int delta) {
    TObj* board = FBoardObj;
    if (!board) return;
    const int count = TObj::PageCount(board);
    if (count <= 0) return;
    const int old = board->PageIndex;
    // Adding count keeps the result positive for a negative delta: with 5 pages, page 0 and delta
    // -1, it is (-1 + 5) % 5 = 4.
    const int to = ((old + delta) % count + count) % count;
    TObj::SetPageNoFrom(board, nullptr, to);
    // Compares the page actually reached, so the drawing layer is not reloaded when the page did
    // not change.
    if (board->PageIndex != old) ReloadDrawLayer(board, old);
}

void TQVExeDM::NextPageOrAdd() {
    TObj* board = FBoardObj;
    if (!board || !MainForm().IsMainFormEnabled()) return;
    // True while a later page exists. With 3 pages, position 1.5 still steps because 2 > 1.5,
    // while position 2 goes on to adding a page.
    if (TObj::PageCount(board) - 1 > board->PagePos) {
        StepBoardPage(1);
    } else if (MailOptionsWord & kOptAddPagesUnasked) {
        InsertPage(nullptr, false, true);
    } else {
        ShowToolBtnDown(tbPageNo, false);
        ShowPageAddPanel();
    }
}

void TQVExeDM::UnzoomView() {
    if (!BoardImg) return;
    ViewRect = BoardImg->Rect;
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->AlignOverlay();
    // The view has to be whole again before the buttons are laid out and the board is repainted.
    LayoutToolButtons();
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

void TQVExeDM::ToggleEditMode() {
    FEditMode = FEditMode ? 0 : 1;
    UpdateToolIcons();
    PaintToolButton(tbZoom);
    PaintToolButton(FToolBtnIndex);
    // Must follow the flip of FEditMode, from which the grid spacing is derived.
    UpdateGrid();
    if (FBoardObj) TObj::MarkChanged(FBoardObj);
}

TObj* TQVExeDM::RightClickFocusTarget() {
    TObj* board = FBoardObj;
    TObj* mouse = SimState().MouseObj;
    TObj* focus = SimState().FocusObj;
    if (!mouse || !board || !TObj::Contains(board, mouse)) return board;
    // A right click inside the focus part keeps it, even on a nested part. Otherwise a nested part
    // gives its parent, a direct child of the board gives itself, and a point over no part gives
    // the board.
    if (focus && TObj::Contains(focus, mouse)) return focus;
    if (mouse->Parent && mouse->Parent != board) return mouse->Parent;
    return mouse;
}

bool TQVExeDM::BoardMouseUp(int x, int y, int buttons, TObj* part) {
    if (!App().BoardMode) return false;
    UpdateGrid();
    const bool toolKey = buttons == kToolKey;
    int keyBtn = -1;
    if (toolKey) {
        keyBtn = x;
        x = LastMousePos.X;
        y = LastMousePos.Y;
    }
    if (!BoardImg || BoardImg->IsEmpty()) {
        DropEditImg();
        DragAction = daNone;
        return false;
    }
    // Carries the stroke to the release point using the buttons recorded at the press, since the
    // argument of the release is not the held state.
    const bool result = BoardMouseMove(x, y, ButtonState, nullptr);
    // A release without a recorded press, for example after OnLongRightPress cleared it, only
    // tidies up.
    if (ButtonState == 0) {
        DropEditImg();
        DragAction = daNone;
        return result;
    }
    if (DrawPenFigureInProgress()) {
        DrawPenRelease(*this, x, y, ButtonState);
        return true;
    }
    const int64_t dx = int64_t(x) - PressPoint.X, dy = int64_t(y) - PressPoint.Y;
    // Compared with 1024, the square of 32 pixels: a scissors release 20 by 25 pixels away gives
    // 1025 and stays open, a nearer one is closed.
    const int64_t d2 = dx * dx + dy * dy;
    // The lasso closes back to the press point (the scissors keep a far release open).
    if (!StrokeMask.empty() && !(FToolBtnIndex == tbCutter && d2 >= 1024))
        BoardMouseMove(PressPoint.X, PressPoint.Y, ButtonState, nullptr);
    uint32_t held = BoardTick() - PressTick;
    const int hitAt = toolKey ? (keyBtn >= 1 && keyBtn < kToolBtnCount ? keyBtn : -1) : ToolBtnAt(x, y);

    bool done = false; // the release is finished: only the stroke mask and edit image remain to drop
    if (ButtonState == kRight && !(MailOptionsWord & kOptNoRightSwitch)) {
        if (hitAt >= 0) {
            // Carries out the press that BoardMouseDown put off for a right button on a tool
            // button. It also replaces daIgnore, so the release is treated like a button's.
            ButtonState = 0;
            PressButtonAt(hitAt, false, toolKey);
            held = kRightReleaseTicks;
        } else if ((held > kLongPress && !OverlayWindowShown) || MovedAway) {
            // A long or dragged right press toggles the scissors through a nested press. That
            // press ends with daIgnore, which has to be cleared below or the next left press would
            // be refused.
            if (!BothButtons) BoardMouseDown(x, y, kCutterSwitch, part);
            UpdateGrid();
            ButtonState = 0;
            DragAction = daNone;
            done = true;
        }
    }
    if (!done && DragAction == daIgnore) {
        if (FToolBtnIndex == tbArrow) ShowToolBtnDown(tbArrow, true);
        ButtonState = 0;
        DragAction = daNone;
        done = true;
    }
    if (!done && ButtonState == kRight && DragAction == daNone &&
        (FToolBtnIndex == tbZoom || FToolBtnIndex == tbCutter || FToolBtnIndex == tbArrow)) {
        if (!BothButtons) {
            // The focus is set before the command is posted, so the menu finds its part already
            // selected.
            SimMain().SetFocusObj(RightClickFocusTarget());
            // The menu is held back only if all of this is true: the overlay is shown, the right
            // switch is enabled, the pointer stayed near the press point and the button was held
            // over 250 ms.
            if ((MailOptionsWord & kOptNoRightSwitch) || MovedAway || held <= 250 || !OverlayWindowShown)
                MainForm().PostCommand(mcContextMenu, nullptr, 0);
        }
        if (FToolBtnIndex == tbCutter) ResetToArrowTool();
        ButtonState = 0;
        DragAction = daNone;
        done = true;
    }
    if (!done) {
        // Exactly 500 ms is still short, 501 is long.
        const bool shortPress = held <= kLongPress;
        // Compares with the exact marker set above; a real hold would have to last 5000000 ms,
        // about 83 minutes, to be mistaken for it.
        const bool rightRelease = held == kRightReleaseTicks;
        TObj* board = FBoardObj;
        const bool playing = board && board->Settings.Playing != 0;
        if (DragAction == daDialogBtn) {
            if (MovedAway || !shortPress) {
                Inspector().ToggleObjInfo(SimState().FocusObj);
            } else {
                MainForm().PostCommand(mcBoardMenu, nullptr, 0);
            }
            // Replaced so that none of the panel or undo steps below act on the dialog button as
            // well.
            DragAction = daIgnore;
        }
        // A lasso or fill stroke that happens to end over a button must not trigger that button.
        if (DragAction != daLasso && DragAction != daFillStroke) {
            switch (hitAt) {
            case tbZoom:
                if (shortPress || DragAction != daToolBtn) {
                    const bool clickSwitch = !(MailOptionsWord & kOptNoClickDialogs);
                    // While zoomed, the click first returns to the whole view and also leaves edit
                    // mode. Unzoomed, it toggles edit mode if zoom was already the tool before the
                    // press or edit mode is on.
                    if (Zoomed()) {
                        UnzoomView();
                        if (clickSwitch && FEditMode) ToggleEditMode();
                    } else if (clickSwitch && (PrevTool == tbZoom || FEditMode)) {
                        ToggleEditMode();
                    }
                } else {
                    DragAction = daToolPanel;
                }
                break;
            case tbCutter:
            case tbArrow:
            case tbErase:
            case tbPen0:
            case tbPen0 + 1:
            case tbPen0 + 2:
            case tbPen0 + 3:
            case tbPen4:
                // Turns a long press into the panel action. Because the undo below asks for
                // daToolBtn, a long press on the eraser opens its dialog and undoes nothing.
                if (!shortPress && DragAction == daToolBtn) DragAction = daToolPanel;
                break;
            case tbPrevPage:
                // The page button reacts only if the press began on it, not when a drag from
                // elsewhere ends here.
                if (DragAction != daPrevPageBtn) break;
                if (rightRelease) {
                    if (playing) StopBoardAnim(true);
                    DragAction = daPageNoPanel;
                } else if (playing) {
                    StopBoardAnim(false);
                } else if (board && board->PageIndex >= 1) {
                    // The test for page 1 or later stops at the first page, although StepBoardPage
                    // itself would wrap to the last.
                    StepBoardPage(-1);
                }
                break;
            case tbPageNo:
                // An ordinary click usually arrives here as long, because PressButtonAt sets its
                // tick back; it is short for a quick tool key or with click dialogs switched off.
                if (shortPress) {
                    if (playing)
                        StopBoardAnim(true);
                    else
                        NextPageOrAdd();
                } else {
                    if (playing) StopBoardAnim(true);
                    DragAction = daPageNoPanel;
                }
                break;
            case tbNextPage:
                if (DragAction != daNextPageBtn) break;
                if (rightRelease) {
                    if (playing) StopBoardAnim(true);
                    DragAction = daPageNoPanel;
                } else if (playing) {
                    StopBoardAnim(false);
                } else {
                    NextPageOrAdd();
                }
                break;
            default:
                break;
            }
            if (DragAction == daToolBtn && UndoOnRelease) UndoDrawing(false);
        }
        ButtonState = 0;
        const bool zoomed = Zoomed();
        for (int i = 0; i < kToolBtnCount; ++i) {
            // This button was raised at the press and stays up, because the zoom tool takes over
            // from it below.
            if (i == FToolBtnIndex && UnzoomOnRelease && DragAction == daToolBtn) continue;
            ShowToolBtnDown(i, i == FToolBtnIndex || (i == tbZoom && zoomed));
        }
        if (DragAction == daPartPanel) {
            MainForm().PostCommand(mcObjEditPanel, PressPart, 3);
        } else if (hitAt < 0 && (DragAction == daLasso || DragAction == daFillStroke)) {
            EndLassoStroke(*this, x, y);
        }
        if (DragAction == daToolPanel) {
            // For the zoom tool the panel action switches edit mode and returns to the tool used
            // before the press. When the view is zoomed, no branch applies and nothing opens.
            if (FToolBtnIndex == tbZoom && !Zoomed()) {
                FEditMode = FEditMode ? 0 : 1;
                ShowToolBtnDown(FToolBtnIndex, false);
                SelectTool(PrevTool);
                ShowToolBtnDown(FToolBtnIndex, true);
                UpdateToolIcons();
                PaintToolButton(tbZoom);
                UpdateGrid();
                // SelectTool has just cleared the focus, so the part focused at the press gets it
                // back if the board shows it.
                if (board && PressFocusObj && TObj::ShowsObj(board, PressFocusObj))
                    SimMain().SetFocusObj(PressFocusObj);
                if (board) TObj::MarkChanged(board);
            } else if (FToolBtnIndex == tbArrow) {
                MainForm().PostCommand(mcObjEditPanel, SimState().FocusObj, 4);
            } else if (FToolBtnIndex == tbCutter || FToolBtnIndex == tbErase || IsPen(FToolBtnIndex)) {
                MainForm().PostCommand(mcToolDialog, nullptr, FToolBtnIndex);
            }
        }
        if (DragAction >= daPrevPagePanel && DragAction <= daNextPagePanel) {
            // Maps the panel action back to its button by offset, so the three page actions must
            // be in the same order as the three buttons.
            const int pageBtn = DragAction - daPrevPagePanel + tbPrevPage;
            ToolBtns.Down[pageBtn] = 0;
            PaintToolButton(pageBtn);
            MainForm().PostCommand(mcPagePanel, nullptr, 0);
        } else if (DragAction == daToolBtn && UnzoomOnRelease && FToolBtnIndex > tbZoom && ToolBtnShownDown(tbZoom)) {
            ShowToolBtnDown(FToolBtnIndex, false);
            SelectTool(tbZoom);
        }
        RefreshObjFrames();
        UndoOnRelease = UnzoomOnRelease = false;
        // Has to be cleared on every way out, since BoardMouseDown refuses a left press while an
        // action is set.
        DragAction = daNone;
        if (!StrokeMask.empty()) InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
        EndStroke();
        // Must come before DropEditImg, as the edit image is what tells that the page picture was
        // drawn on.
        if (EditImg && board) TObj::MarkChanged(board);
        DropEditImg();
        return result;
    }
    if (!StrokeMask.empty()) {
        // Assigning a new vector also frees the memory, which clear would keep; the empty mask
        // tells the other methods that no lasso is running.
        StrokeMask = std::vector<uint8_t>();
        InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    }
    DropEditImg();
    return true;
}

// ---- eraser decisions and the long right press ----

void TQVExeDM::DecideEraserAction(int x, int y, TObj* part) {
    // Starts with the eraser keeping the press, so each early return below leaves it so.
    PassToPart = false;
    if (FToolBtnIndex != tbErase || FEditMode || !part || (MailOptionsWord & kOptEraserKeepsPresses) ||
        LayerWidth <= 0 || LayerHeight <= 0 || BoardImgWidth <= 0 || BoardImgHeight <= 0)
        return;
    if (ToolBtnAt(x, y) >= 0) return;
    const bool zoomed = Zoomed();
    const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
    for (int64_t i = int64_t(y) - 10; i <= int64_t(y) + 10; ++i)
        for (int64_t j = int64_t(x) - 10; j <= int64_t(x) + 10; ++j) {
            // Looks at a disc of radius 10 around the pointer: offset (6, 8) gives 100 and is
            // tested, (7, 8) gives 113 and is skipped.
            if ((j - x) * (j - x) + (i - y) * (i - y) > 100) continue;
            int64_t vx = j, vy = i;
            if (zoomed) {
                vx = ViewRect.Left + j * vw / BoardImgWidth;
                vy = ViewRect.Top + i * vh / BoardImgHeight;
            }
            // Scales from board to layer coordinates, since the layer may have another size;
            // points outside the layer are skipped.
            const int64_t lx = vx * LayerWidth / BoardImgWidth, ly = vy * LayerHeight / BoardImgHeight;
            if (lx < 0 || ly < 0 || lx >= LayerWidth || ly >= LayerHeight) continue;
            // One layer pixel of 64 or more is enough to keep the press for erasing; fainter ones
            // do not count.
            if (LayerPixels[size_t(ly) * size_t(LayerWidth) + size_t(lx)] >= 64) return;
        }
    PassToPart = true;
}

bool TQVExeDM::IsInkOrToolBtnNear(int x, int y) {
    // Set before any test, so it holds whatever the method returns, until DecideEraserAction
    // decides anew on a move without buttons.
    PassToPart = true;
    if (ToolBtnAt(x, y) >= 0) return true;
    if (LayerWidth <= 0 || LayerHeight <= 0 || BoardImgWidth <= 0 || BoardImgHeight <= 0) return false;
    const bool zoomed = Zoomed();
    const int64_t vw = RectWidth(ViewRect), vh = RectHeight(ViewRect);
    for (int64_t dy = -20; dy <= 20; ++dy)
        for (int64_t dx = -20; dx <= 20; ++dx) {
            // The disc has twice the radius used by DecideEraserAction: offset (12, 16) gives
            // exactly 400 and is still tested.
            if (dx * dx + dy * dy > 400) continue;
            int64_t vx = int64_t(x) + dx, vy = int64_t(y) + dy;
            if (zoomed) {
                vx = ViewRect.Left + vx * vw / BoardImgWidth;
                vy = ViewRect.Top + vy * vh / BoardImgHeight;
            }
            if (vx < 0 || vy < 0 || vx >= LayerWidth || vy >= LayerHeight) continue;
            if (LayerPixels[size_t(vy) * size_t(LayerWidth) + size_t(vx)] >= 64) return true;
        }
    return false;
}

void TQVExeDM::OnLongRightPress(bool flag, int /*heldMs*/) {
    if (!flag) return;
    // Cancels the running press, including a lasso in progress, before the tool changes.
    ButtonState = 0;
    DragAction = daNone;
    if (!StrokeMask.empty()) {
        StrokeMask = std::vector<uint8_t>();
        InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    }
    ShowToolBtnDown(FToolBtnIndex, false);
    // Returns to the last pen whatever tool the right press itself had switched to.
    SelectTool(LastPenTool);
    ShowToolBtnDown(FToolBtnIndex, true);
    RefreshObjFrames();
    UpdateCursorAndHint(true, MouseObj);
    // Set last, so that the rest of the long press draws nothing with the new pen; the release
    // resets it.
    DragAction = daIgnore;
    // The pen can draw on the transparent display only if the overlay receives the mouse instead
    // of letting it pass.
    SetOverlayCatchMouse(true);
}
