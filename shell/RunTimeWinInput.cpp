// The mouse of an object edit window: presses, moves and releases go to the board's drawing
// tools while one is current (RunTimeWinDraw.cpp), otherwise to the run engine in the window's
// own view coordinates. Between the two stand the hit test, the focus candidate of a release,
// the hover hint, right-click focus and context menu, and dragging a part out of the window.
#include "shell/RunTimeWin.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include <cmath>

#include "model/Geometry.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjTransform.h"
#include "model/Progress.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "shell/Cursor.h"
#include "shell/DropTarget.h"
#include "shell/HintWindow.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"
#include "shell/SimMain.h"

namespace {

// Board tools (ToolBtnIndex).
constexpr int kToolMagnifier = 1, kToolScissors = 2, kToolArrow = 3, kToolEraser = 4;
// Board option bit: the eraser does not act as the mouse pointer over parts.
constexpr uint32_t kOptEraserNoPointer = 0x08;
// This reach belongs to FindClickTarget, which looks for the part to focus; the plain hit test
// goes through HitTestView and does not use it.
constexpr int kHitMargin = 24;

// Cuts towards zero, so 3.7 gives 3 and -3.7 gives -3. A non-finite value becomes 0, and the clamp
// keeps the conversion to int within range.
int Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, -1.0e9, 1.0e9));
}

// Distances stay squared to avoid a root, so the threshold of 25 in FormMouseMove means 5 pixels:
// an offset of (3, 4) gives 9 + 16 = 25. The 64-bit products cannot overflow on screen
// coordinates.
int64_t DistSq(const QPoint& a, const QPoint& b) {
    const int64_t dx = int64_t(a.x()) - b.x(), dy = int64_t(a.y()) - b.y();
    return dx * dx + dy * dy;
}

bool Running() {
    return App().IsRunning != 0;
}

// Inv holds two rows of three and takes a point of the root's view back into the part's own
// coordinates. With Inv = {0.5, 0, -10, 0, 0.5, -20}, the point (100, 80) becomes (40, 20).
bool HitsAt(TObj* part, TObj* root, const ObjTransform& t, int x, int y, int margin) {
    const double u = t.Inv[0] * x + t.Inv[1] * y + t.Inv[2], v = t.Inv[3] * x + t.Inv[4] * y + t.Inv[5];
    return TObj::HitTest(part, root, u, v, margin, t);
}

} // namespace

// Scroll counts in zoomed client pixels, so it is added before the division: x = 50 with scroll 30
// and zoom 2 gives 40. A zoom below 1 counts as 1, which also keeps zero out of the divisor.
QPointF TRunTimeWinF::ViewPointOf(int x, int y) const {
    return QPointF((double(x) + ScrollX) / std::max(ZoomX, 1), (double(y) + ScrollY) / std::max(ZoomY, 1));
}

// Goes from client point to part point, through the part's forward transform in the main window's
// view, then subtracts the board origin. Returns false and leaves board untouched when the main
// window does not currently show the bound part.
bool TRunTimeWinF::ClientToBoard(int x, int y, QPoint& board) const {
    TObj* shown = Main ? Main->ShownObj : nullptr;
    if (!BoundObj || !shown || !TObj::ShowsObj(shown, BoundObj)) return false;
    const TAppGlobals& g = AppGlobals();
    ObjTransform t;
    TObj::GetViewRect(BoundObj, shown, g.ScaleX, g.ScaleY, &t);
    const QPointF p = ClientToPart(x, y);
    const double* f = t.Fwd;
    // Adding 0.5 before floor rounds to the nearest pixel on both sides of zero: 7.6 gives 8 and
    // -2.6 gives -3. Trunc then only converts to int.
    board = QPoint(Trunc(std::floor(f[0] * p.x() + f[1] * p.y() + f[2] + 0.5)) - g.OriginX,
                   Trunc(std::floor(f[3] * p.x() + f[4] * p.y() + f[5] + 0.5)) - g.OriginY);
    return true;
}

bool TRunTimeWinF::EraserActs() const {
    TBoardHooks& board = BoardHooks();
    return App().BoardMode && board.CurTool() == kToolEraser && !QVExeDM().EditMode() &&
           !(board.MailOptions() & kOptEraserNoPointer);
}

bool TRunTimeWinF::EraserOverPart() const {
    return EraserActs() && HoverObj != nullptr;
}

// The eraser counts as a drawing tool here too, so callers test for the eraser over a part first.
// Magnifier and arrow leave the mouse to the run engine.
bool TRunTimeWinF::DrawingToolCurrent() const {
    const int tool = BoardHooks().CurTool();
    return App().BoardMode && (tool > kToolArrow || tool == kToolScissors);
}

// The outermost pixel row and column already count as left: with w = 200 the inside runs from x =
// 1 to 198. A control on top of the window must be counted in overWindow by the caller.
bool TRunTimeWinF::LeftClientArea(bool overWindow, int x, int y, int w, int h) {
    return !(overWindow && x >= 1 && y >= 1 && x <= w - 2 && y <= h - 2);
}

// ---------------------------------------------------------------------------------------------
// Press

void TRunTimeWinF::FormMouseDown(int button, int shift, int x, int y) {
    // Yielding can run other work that closes this window or unbinds its part, so no member may be
    // touched before the guard has been asked. The same pattern follows the engine calls below.
    QPointer<TRunTimeWinF> alive(this);
    YieldFromRunTimeWin();
    if (!alive || !BoundObj || !Running()) return;
    if (QWidget* w = focusWidget(); w && w != this && w->isVisible()) w->clearFocus();
    // A right press during a left press ends the left one and starts nothing.
    if (button == mbRight && (ButtonsDown & 1)) {
        FormMouseUp(mbLeft, shift, x, y);
        ButtonsDown = 0;
        return;
    }
    ButtonsDown = uint8_t(ButtonsDown | ButtonBit(TMouseButton(button)));
    Moved = 0;
    PressPoint = MousePoint = QPoint(x, y);
    StrokeBounds = TRect{x, y, x, y};
    LastButton = button;
    PressScreenPoint = QCursor::pos();
    const QPointF v = ViewPointOf(x, y);
    // The press stores its grab code in the member GripCode, while moves use a local one, so the
    // code of the press is still there when a drag reaches the window's edge.
    HoverObj = HitTest(v.x(), v.y(), GripCode);
    PressTargetObj = HoverObj ? HoverObj : BoundObj;
    // Must come after the hit test, because EraserOverPart reads HoverObj. An eraser over a part
    // falls through to the run engine; other drawing tools, and the right and middle buttons in
    // board mode, go to the board.
    if (!EraserOverPart() && App().BoardMode &&
        (DrawingToolCurrent() || button == mbRight || button == mbMiddle)) {
        ToolMouseDown(v.x(), v.y());
        return;
    }
    if (App().BoardMode && button == mbRight) return;
    if (SimMainF) {
        const int ix = Trunc(v.x()), iy = Trunc(v.y());
        // The engine hears of the part under the mouse before it gets the press on it. That first
        // call may destroy or unbind the window, hence the check between the two.
        SimMainF->RunMouseHover(ix, iy, HoverObj, BoundObj, this, GripCode, ScaleX, ScaleY);
        if (alive && BoundObj)
            SimMainF->RunMouseDown(ix, iy, HoverObj, BoundObj, GripCode, button, shift, ScaleX, ScaleY);
    }
}

// ---------------------------------------------------------------------------------------------
// Move

void TRunTimeWinF::FormMouseMove(QObject* sender, int shift, int x, int y) {
    if (!BoundObj) return;
    if (sender) {
        MouseInside = 1;
        if (SimMainF) SimMainF->HoverRecheckPending = 1;
        // Kept for synthetic moves, whose shift argument carries the over-window mark instead of
        // the real key state.
        SavedShift = uint8_t(shift);
    } else {
        // A synthetic move: bit 0x04 says the cursor is over this window; otherwise one last
        // move reports the mouse leaving.
        if (shift & ssCtrl) {
            MouseInside = 1;
        } else {
            // The leaving move is sent once: with MouseInside already 0, further synthetic moves
            // from outside stop here.
            if (!MouseInside) return;
            MouseInside = 0;
        }
        // Synthetic callers pass no usable position, so it is read from the cursor.
        const QPoint c = mapFromGlobal(QCursor::pos());
        x = c.x();
        y = c.y();
        shift = SavedShift;
    }
    MousePoint = QPoint(x, y);
    StrokeBounds = TRect{std::min(StrokeBounds.Left, x), std::min(StrokeBounds.Top, y),
                         std::max(StrokeBounds.Right, x), std::max(StrokeBounds.Bottom, y)};
    if (!SimMainF || !Running()) return;
    // Needs more than 5 pixels from the press: (3, 4) gives 25 and is still a click, (4, 4) gives
    // 32 and is a move. Coming back to the press point does not clear it.
    if (DistSq(MousePoint, PressPoint) > 25) Moved = 1;
    // After a release the mouse must travel at least 5 pixels before it counts as active again.
    // HoverArmed follows only with no button held, and until it is set HitTest finds nothing for
    // the eraser.
    if (DistSq(MousePoint, ReleasePoint) >= 25) {
        MouseActive = 1;
        if (!ButtonsDown) HoverArmed = 1;
    }
    const QPointF v = ViewPointOf(x, y);
    const int ix = Trunc(v.x()), iy = Trunc(v.y());
    int grab = 0;
    // The drawing branches return before SetHoverHint, so a hint left from a part is cleared here.
    auto strokeOn = [&] {
        if (ButtonsDown)
            StrokeTo(v.x(), v.y());
        else
            FigureMove(v.x(), v.y());
        if (!toolTip().isEmpty()) setToolTip(QString());
    };
    // The eraser has two roles: over nothing it continues the board's stroke, over a part it goes
    // on to the engine like a pointer. It is therefore tested before DrawingToolCurrent, which
    // would claim it as well.
    const bool eraserCheck = EraserActs();
    if (eraserCheck) {
        HoverObj = HitTest(v.x(), v.y(), grab);
        if (!HoverObj) {
            if (TCursorDM* dm = CursorDM()) dm->ApplyCursor(this, 1032);
            strokeOn();
            return;
        }
    } else if (DrawingToolCurrent()) {
        strokeOn();
        return;
    }
    QPointer<TRunTimeWinF> alive(this);
    if (ButtonsDown && !(Main && Main->DragOutForm)) {
        SimMainF->RunMouseMove(ix, iy);
        if (!alive || !BoundObj) return;
        // A part dragged by a handle never leaves the window.
        if (SimState().DragObj && GripCode != 1) return;
        // A control lying on the window, or a child of such a control, is what widgetAt reports,
        // so two parent levels are checked before the mouse counts as outside.
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        const bool over = under && (under == this || under->parentWidget() == this ||
                                    (under->parentWidget() && under->parentWidget()->parentWidget() == this));
        if (SimMainF->DragTargetObj && !SimState().DragObj) return;
        if (!LeftClientArea(over, x, y, width(), height())) return;
        StartDragOut(ix, iy);
        return;
    }
    // While a button is held HoverObj stays the part of the press. The eraser branch has already
    // done its hit test for this move.
    if (!ButtonsDown && !eraserCheck) HoverObj = MouseInside ? HitTest(v.x(), v.y(), grab) : nullptr;
    SetHoverHint();
    if (alive && BoundObj && SimMainF)
        SimMainF->RunMouseHover(ix, iy, HoverObj, BoundObj, this, grab, ScaleX, ScaleY);
}

void TRunTimeWinF::StartDragOut(int ix, int iy) {
    // The focus is remembered because cancelling the drag and sending the release below may change
    // it; it is put back afterwards.
    TObj* kept = SimState().FocusObj;
    const bool noDrops = Main && Main->NoFileDrops;
    if (Main && !noDrops) {
        // Read before CancelDrag, while the engine still names the dragged part; without one the
        // bound part itself is dragged. Setting DragOutForm makes FormMouseMove skip the engine's
        // drag and FormMouseUp end the drag-out by a command.
        Main->DragOutObj = SimState().DragObj;
        if (ButtonsDown & 2) DragOutFocusObj = SimState().FocusObj;
        if (!Main->DragOutObj) Main->DragOutObj = BoundObj;
        Main->DragOutForm = this;
    }
    QPointer<TRunTimeWinF> alive(this);
    // The engine's own drag is closed first, and a held left button gets its release, so that the
    // engine does not keep a press whose real release goes to the drag-out.
    if (SimMainF) {
        SimMainF->CancelDrag();
        if (alive && BoundObj && (ButtonsDown & 1))
            SimMainF->RunMouseUp(ix, iy, HoverObj, this, BoundObj, HoverObj, nullptr, Moved != 0, mbLeft);
    }
    if (!alive) return;
    ButtonsDown = 0;
    if (SimMainF) SimMainF->SetFocusObj(kept);
    if (!alive) return;
    if (noDrops || !Main) {
        unsetCursor();
        return;
    }
    setCursor(Qt::ClosedHandCursor);
    // The drag runs once this handler has returned.
    QPointer<TMainForRunF> main(Main);
    // By the time the call runs either window may be gone or the drag-out ended, so both guards
    // and DragOutForm are checked again.
    QMetaObject::invokeMethod(
        Main,
        [main, alive] {
            if (main && alive && main->DragOutForm == alive.data()) main->StartPartDrag(kDragKindPart);
        },
        Qt::QueuedConnection);
}

void TRunTimeWinF::SetHoverHint() {
    // Hint modes that are multiples of three, 0 included, show no hint here.
    if (!Main || Main->HintMode % 3 == 0) return;
    const QString text = HoverObj ? QString::fromStdString(HoverHintText(HoverObj, nullptr, App().BoardMode != 0))
                                  : QString();
    // Moves within one part give the same text and stop here, so a hint already up is not hidden
    // on each move.
    if (text == toolTip()) return;
    // A hint up for another part goes; the application's hint manager shows the new text once
    // the mouse rests, as it does for the main window.
    HideAppHint();
    setToolTip(text);
    if (App().IsRunning) Main->AppHint(text.toStdString());
}

// ---------------------------------------------------------------------------------------------
// Release

void TRunTimeWinF::FormMouseUp(int button, int shift, int x, int y) {
    (void)shift;
    QPointer<TRunTimeWinF> alive(this);
    YieldFromRunTimeWin();
    if (!alive || !BoundObj || !Running()) return;
    ReleasePoint = QPoint(x, y);
    if (Main && Main->DragOutForm) {
        Main->PostCommand(mcEndDragOut, this, 0);
        ButtonsDown = 0;
        MouseActive = 0;
        return;
    }
    const int bit = ButtonBit(TMouseButton(button));
    // A release without a recorded press is ignored. After a right press has ended a left one
    // ButtonsDown is 0, so the real releases of both buttons end here.
    if (!(ButtonsDown & bit)) return;
    ButtonsDown = uint8_t(ButtonsDown & ~bit);
    LastButton = button;
    const QPointF v = ViewPointOf(x, y);
    const int ix = Trunc(v.x()), iy = Trunc(v.y());
    // Has to run before MouseActive is cleared, since FindClickTarget applies its closer probe
    // only while that flag is set.
    TObj* candidate = FindClickTarget(v.x(), v.y());
    MouseActive = 0;
    const bool board = App().BoardMode != 0;
    TBoardHooks& hooks = BoardHooks();
    // The board gets the first chance at the release, with the message pump blocked for just that
    // call. If it does not handle it, the release goes on to the engine path below.
    if (!EraserOverPart() && board && (hooks.CurTool() != kToolArrow || button == mbRight || button == mbMiddle)) {
        bool handled = false;
        {
            TMessagePumpBlock block;
            handled = ToolMouseUp(button, v.x(), v.y());
        }
        if (handled || !alive || !BoundObj) return;
    }
    TObj* released = MouseInside ? HitTest(v.x(), v.y(), GripCode) : nullptr;
    if (!(board && button == mbRight) && SimMainF) {
        // A pending focus part takes precedence over the candidate, but only if the release lands
        // on it, and it is used up by that.
        if (released && released == SimMainF->PendingFocusObj) {
            SimMainF->PendingFocusObj = nullptr;
            candidate = released;
        }
        SimMainF->RunMouseUp(ix, iy, HoverObj, this, BoundObj, released, candidate, Moved != 0, button);
        if (!alive || !BoundObj) return;
        SimMainF->RunMouseHover(ix, iy, released, BoundObj, this, GripCode, ScaleX, ScaleY);
        if (!alive || !BoundObj) return;
        // A click on empty space with the magnifier or the arrow takes up the eraser.
        const int tool = hooks.CurTool();
        TObj* focus = SimState().FocusObj;
        if (!(hooks.MailOptions() & kOptEraserNoPointer) && !Moved && (tool == kToolMagnifier || tool == kToolArrow) &&
            (!focus || focus == BoundObj) && !QVExeDM().EditMode() && board) {
            hooks.PressToolBtn(kToolEraser);
            hooks.UpdateCursorAndHintFor(HoverObj);
            if (Main && hooks.CurTool() != kToolArrow) Main->SetOverlayCatchMouse(true);
            if (focus) TObj::MarkChanged(focus);
            // The board's eraser goes where the main window shows the clicked point of the part.
            bool eraserMoved = false;
            if (QPoint at; ClientToBoard(x, y, at)) {
                hooks.DecideEraserActionAt(at.x(), at.y(), released);
                if (!alive || !BoundObj) return;
                eraserMoved = hooks.BoardMouseMove(at.x(), at.y(), ButtonsDown, released);
            }
            if (!alive || !BoundObj) return;
            if (!eraserMoved && released != BoundObj)
                SimMainF->RunMouseHover(ix, iy, released, BoundObj, this, GripCode, ScaleX, ScaleY);
            if (!alive || !BoundObj) return;
        }
    }
    // Right click with the arrow: the part to focus.
    if (board && button == mbRight && hooks.CurTool() == kToolArrow && hooks.GetDragAction() == daNone && !ButtonsDown &&
        !BothButtons && SimMainF) {
        TObj* focus = SimState().FocusObj;
        TObj* mouse = SimState().MouseObj;
        TObj* choice = nullptr;
        // A right click inside the focused part keeps the focus. Otherwise the part under the
        // mouse is raised one level unless it is a direct child of the bound part: in Bound > A >
        // B > C, a click on C chooses B and a click on A chooses A.
        if (focus && mouse && TObj::Contains(focus, mouse) && focus != BoundObj) {
            choice = focus;
        } else {
            choice = mouse;
            if (!choice || choice == BoundObj)
                choice = LastProbeObj ? SimMainF->FindClickableObj(BoundObj, LastProbeObj) : nullptr;
            if (choice && choice != BoundObj && choice->Parent != BoundObj && choice->Parent) choice = choice->Parent;
            if (!choice || !TObj::Contains(BoundObj, choice)) choice = BoundObj;
        }
        if (choice != focus) SimMainF->SetFocusObj(choice);
        if (!alive || !BoundObj) return;
    }
    // Comes after the focus choice, so the posted context menu command finds the new focus already
    // set.
    if (board && button == mbRight && hooks.GetDragAction() == daNone && !ButtonsDown) {
        if (hooks.CurTool() == kToolScissors)
            hooks.ResetToArrowTool();
        else if (hooks.CurTool() == kToolArrow && !BothButtons && Main)
            Main->PostCommand(mcContextMenu, this, 0);
    }
    HoverObj = released;
    MouseActive = 0;
    // The release may have changed the extent of the part's tree; the window is updated only if
    // that rectangle differs from the stored one, and not while a figure is in progress.
    if (!ButtonsDown && !FigureObj && BoundObj) {
        const TRect r = TObj::GetTreeRect(BoundObj, BoundObj, 1.0, 1.0, false);
        if (r.Left != TreeRect.Left || r.Top != TreeRect.Top || r.Right != TreeRect.Right ||
            r.Bottom != TreeRect.Bottom)
            UpdateWindow();
        if (!alive || !BoundObj) return;
    }
    if (hooks.CurTool() == kToolEraser && SimMainF)
        SimMainF->RunMouseHover(ix, iy, released, BoundObj, this, GripCode, ScaleX, ScaleY);
    if (!alive || !BoundObj) return;
    TObj* focus = SimState().FocusObj;
    // Focus on a part inside this window goes with the arrow, so another tool is put back first
    // and the focus is then set again.
    if (focus && focus != BoundObj && TObj::Contains(BoundObj, focus) && hooks.CurTool() != kToolArrow) {
        if (board) hooks.ResetToArrowTool();
        if (SimMainF) SimMainF->SetFocusObj(focus);
    }
}

void TRunTimeWinF::FormMouseLeave() {
    if (!Running()) return;
    const QPoint c = mapFromGlobal(QCursor::pos());
    // Buttons still held are released at the cursor position. ButtonsDown is read anew for each
    // one, because the release before it may have cleared the others.
    for (int button : {int(mbLeft), int(mbRight), int(mbMiddle)}) {
        if (!(ButtonsDown & ButtonBit(TMouseButton(button)))) continue;
        QPointer<TRunTimeWinF> alive(this);
        FormMouseUp(button, 0, c.x(), c.y());
        if (!alive) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Hit tests

TObj* TRunTimeWinF::HitTest(double vx, double vy, int& grabCode) {
    // Cleared first, so a right-click release cannot pick up a probe from an earlier point when
    // this test returns early.
    LastProbeObj = nullptr;
    if (!BoundObj) return nullptr;
    if (EraserActs() && !HoverArmed) return nullptr;
    THitView view;
    view.Root = BoundObj;
    view.List = &DisplayList;
    view.ScaleX = ScaleX;
    view.ScaleY = ScaleY;
    view.Host = this;
    const THitResult hit = HitTestView(view, Trunc(vx), Trunc(vy));
    LastProbeObj = hit.Probe;
    if (hit.Part) {
        grabCode = hit.Grab;
        return hit.Part;
    }
    if (hit.Best) return nullptr; // the nearest candidate takes no mouse: the grab code stays
    grabCode = 0;
    // An armed eraser over empty space hits the bound part itself, so FormMouseMove then takes the
    // engine path instead of the stroke.
    return EraserActs() && HoverArmed ? BoundObj : nullptr;
}

// Walks the display list from its end and takes the first part that qualifies and is hit, then
// climbs to the level at which focus is given. Falls back to the bound part, or null when none is
// bound.
TObj* TRunTimeWinF::FindClickTarget(double vx, double vy) {
    if (!BoundObj) return nullptr;
    TObj* focus = SimState().FocusObj;
    const bool editMode = QVExeDM().EditMode();
    if (!focus && HoverObj && (editMode || HoverObj->Settings.MouseDragMode() >= 2)) return HoverObj;
    const int px = Trunc(vx), py = Trunc(vy);
    // A copy: what the tests below call may change the list.
    std::vector<TDisplayRecord> list = DisplayList;
    TObj* taken = nullptr;
    TObj* remembered = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TObj* part = it->Part;
        if (!part || part == BoundObj) continue;
        if (focus && TObj::Contains(part, focus)) continue;
        bool qualifies = true;
        // Each part on the way up to the bound part needs drag mode 2 or more; one lower value
        // rules the part out. Edit mode lets in children of the focused part and, if deep enough,
        // its siblings.
        for (TObj* p = part; p && p != BoundObj; p = p->Parent)
            if (p->Settings.MouseDragMode() < 2) {
                qualifies = false;
                break;
            }
        if (!qualifies && editMode && focus &&
            (part->Parent == focus || (part->Parent == focus->Parent && focus->Parent && focus->Parent->Parent)))
            qualifies = true;
        if (!qualifies) continue;
        // A changed part's stored rectangle may be out of date, so it and the transform are
        // computed anew in the copy. Others are first sorted out by the cheaper rectangle test.
        if (part->ChangeFlags & 0x01)
            it->Rect = TObj::GetViewRect(part, BoundObj, ScaleX, ScaleY, &it->Xform);
        else if (!PointNearRect(it->Rect.Left, it->Rect.Top, it->Rect.Right, it->Rect.Bottom, px, py))
            continue;
        if (!HitsAt(part, BoundObj, it->Xform, px, py, kHitMargin)) continue;
        // With a focus and an active mouse, a probe result of 16 or less wins at once. A looser
        // hit is only remembered, the first one found, and used if no later part comes closer.
        if (MouseActive && focus) {
            if (ProbePart(part, it->Xform, px, py, 4, BoundObj, ScaleX, ScaleY, this) <= 16) {
                taken = part;
                break;
            }
            if (!remembered) remembered = part;
            continue;
        }
        taken = part;
        break;
    }
    TObj* result = taken ? taken : remembered ? remembered : BoundObj;
    // With no focus, Bound > A > P > Q climbs from Q to A, and on to Bound if that has a parent of
    // its own. With P focused it stops at Q, a child of the focus; siblings of the focus stop it
    // too.
    while (result->Parent && result != BoundObj && result->Parent->Parent &&
           !(focus && (result->Parent == focus || result->Parent == focus->Parent)))
        result = result->Parent;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Qt events

void TRunTimeWinF::TakeMouseEvent(const TMouseEventRec& e) {
    // Handlers yield to the message loop, so a new event can arrive inside one. It is queued,
    // which keeps a release from overtaking its unfinished press.
    if (MouseEventDepth > 0) {
        WaitingMouseEvents.push_back(e);
        return;
    }
    QPointer<TRunTimeWinF> alive(this);
    ++MouseEventDepth;
    RunMouseEvent(e);
    // What came while it was handled, in order (more may come meanwhile).
    while (alive && !WaitingMouseEvents.empty()) {
        // Copied and removed before it runs, because the handler may append to the same vector and
        // invalidate a reference into it.
        const TMouseEventRec next = WaitingMouseEvents.front();
        WaitingMouseEvents.erase(WaitingMouseEvents.begin());
        RunMouseEvent(next);
    }
    if (alive) --MouseEventDepth;
}

void TRunTimeWinF::RunMouseEvent(const TMouseEventRec& e) {
    switch (e.Kind) {
    case mePress:
        FormMouseDown(e.Button, e.Shift, e.X, e.Y);
        break;
    case meMove:
        FormMouseMove(this, e.Shift, e.X, e.Y);
        break;
    case meRelease:
        FormMouseUp(e.Button, e.Shift, e.X, e.Y);
        break;
    case meLeave: {
        QPointer<TRunTimeWinF> alive(this);
        FormMouseLeave();
        // Held buttons are released first; this null move without the Ctrl mark then reports the
        // mouse as gone.
        if (alive) FormMouseMove(nullptr, 0, 0, 0);
        break;
    }
    }
}

void TRunTimeWinF::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // A button with no code of its own comes back negative and starts nothing, though the event is
    // still accepted and so not passed to the parent widget.
    if (const int button = MouseButtonOf(e->button()); button >= 0)
        TakeMouseEvent({mePress, button, MouseEventShift(e), p.x(), p.y()});
    e->accept();
}

void TRunTimeWinF::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    TakeMouseEvent({meMove, 0, MouseEventShift(e), p.x(), p.y()});
    e->accept();
}

void TRunTimeWinF::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (const int button = MouseButtonOf(e->button()); button >= 0)
        TakeMouseEvent({meRelease, button, MouseEventShift(e), p.x(), p.y()});
    e->accept();
}

void TRunTimeWinF::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    TakeMouseEvent({meLeave, 0, 0, 0, 0});
}
