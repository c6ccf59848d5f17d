// Keyboard and mouse input of the main window: the key cores and their sources, the mouse
// press, move and release (the board first, then the run engine), window dragging of
// borderless windows, dragging a part out of the window, the hit tests, the hover hint, the
// 100 ms mouse check and the full-screen switch.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "media/MidiM.h"
#include "model/Image.h"
#include "shell/BoardHooks.h"
#include "shell/Desktop.h"
#include "shell/DropTarget.h"
#include "shell/HintWindow.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"
#include "shell/RunTimeWin.h"
#include "shell/SimMain.h"
#include "model/Host.h"
#include "model/Geometry.h"
#include "model/ObjDraw.h"
#include "model/Progress.h"

namespace {

// Board tools (ToolBtnIndex) the input handling tests.
constexpr int kToolCutter = 2;
constexpr int kToolArrow = 3;
constexpr int kToolEraserBtn = 4;
// Board option bits (MailOptions): the eraser does not act as a mouse pointer; no long right press.
constexpr uint32_t kOptEraserNoPointer = 0x08;
constexpr uint32_t kOptNoLongRightPress = 0x40;
// Hit margin around parts, in view pixels.
constexpr int kHitMargin = 24;

// Whether a press at a point of the part's own frame edits one of its values (the kind's input
// hit test); the window's root part takes input even while it is the focus part.
bool TableValueDragAt(TObj* part, TObj* root, double x, double y) {
    TKindTable* table = part && part->KindData ? part->KindData->AsTable() : nullptr;
    return table && table->HitTestSeries(x, y, part == root);
}

bool Running() {
    return App().IsRunning != 0;
}
bool BoardOn() {
    return App().BoardMode != 0;
}

bool FarerThan24(const QPoint& a, int x, int y) {
    const int64_t dx = int64_t(x) - a.x(), dy = int64_t(y) - a.y();
    return dx * dx + dy * dy > 24;
}

Qt::KeyboardModifiers ModifiersFromShift(int shift) {
    Qt::KeyboardModifiers m;
    if (shift & ssShift) m |= Qt::ShiftModifier;
    if (shift & ssAlt) m |= Qt::AltModifier;
    if (shift & ssCtrl) m |= Qt::ControlModifier;
    return m;
}

// The point (x, y) of the view in the part's own frame.
void ToLocal(const ObjTransform& t, double x, double y, double& u, double& v) {
    u = t.Inv[0] * x + t.Inv[1] * y + t.Inv[2];
    v = t.Inv[3] * x + t.Inv[4] * y + t.Inv[5];
}

bool HitsPart(TObj* part, TObj* viewRoot, const ObjTransform& t, int x, int y, int margin) {
    double u = 0, v = 0;
    ToLocal(t, x, y, u, v);
    return TObj::HitTest(part, viewRoot, u, v, margin, t);
}

// A part's record is stale when the part is flagged for redraw: its transform is recomputed.
void Refresh(TDrawItem& it, TObj* viewRoot) {
    const TAppGlobals& g = AppGlobals();
    it.Rect = TObj::GetViewRect(it.Part, viewRoot, g.ScaleX, g.ScaleY, &it.Xform);
}

bool NearRect(const TDrawItem& it, int x, int y) {
    return PointNearRect(it.Rect.Left, it.Rect.Top, it.Rect.Right, it.Rect.Bottom, x, y);
}

// Re-entry guard of the mouse check.
struct TBusyFlag {
    explicit TBusyFlag(uint8_t& f) : Flag(f) { Flag = 1; }
    ~TBusyFlag() { Flag = 0; }
    uint8_t& Flag;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Window state

bool TMainForRunF::IsMaximisedWindow() const {
    return (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

bool TMainForRunF::IsFramelessWindow() const {
    return BorderStyle == 2 || windowFlags().testFlag(Qt::FramelessWindowHint);
}

QPoint TMainForRunF::CursorClientPos() {
    return mapFromGlobal(DesktopCursorPos());
}

int TMainForRunF::HeldShift() const {
    int s = ShiftFromModifiers(LastShift);
    if (MouseButtonsDown & 1) s |= ssLeft;
    if (MouseButtonsDown & 2) s |= ssRight;
    if (MouseButtonsDown & 4) s |= ssMiddle;
    return s;
}

void TMainForRunF::StartWindowDrag() {
    WindowDragging = 1;
    WindowDragMoved = 0;
    if (SimMainF) SimMainF->CancelDrag();
}

// ---------------------------------------------------------------------------------------------
// Keys

TObj* TMainForRunF::KeyTarget(void* sender, int source) {
    switch (source) {
    case ksMainForm: return ShownObj;
    case ksObjWindow: return sender ? static_cast<TRunTimeWinF*>(sender)->BoundObj : nullptr;
    case ksControl: return static_cast<TObj*>(sender);
    default: return nullptr;
    }
}

void TMainForRunF::KeyDownCore(void* sender, int& key, int shift, int source) {
    TObj* target = KeyTarget(sender, source);
    if (source <= ksControl) {
        const bool altEnter = key == vkReturn && (shift & ssAlt);
        const bool plainF4 = key == vkF4 && !(shift & (ssShift | ssAlt | ssCtrl)) && AppGlobals().RunTimeOnly;
        if (altEnter || plainF4) {
            FullScreenMItemClick();
            key = 0;
            return;
        }
    }
    if (key == vkPause) {
        if (SimMainF) SimMainF->UserTogglePause();
        key = 0;
        return;
    }
    if (target && (source == ksMainForm || source == ksObjWindow) && !(key == vkReturn && (shift & ssCtrl)))
        if (SimMainF) SimMainF->RunKeyDown(target, key, shift);
    if (key == 0) return;
    if (BoardOn()) {
        if (BoardHooks().BoardKeyDown(key, shift, source, target)) key = 0;
        return;
    }
    if (key == vkEscape || key == vkF1)
        AboutMItemClick();
    else if (key == vkF2)
        DispBoarderMItemClick();
    else if (key == vkF3)
        DispTrMItemClick();
}

void TMainForRunF::KeyPressCore(void* sender, char16_t& key, int source) {
    TObj* target = KeyTarget(sender, source);
    if (target && (source == ksMainForm || source == ksObjWindow) && key != 0) {
        // No other input may be dispatched while the scripts see the key.
        BlockProcessMessages();
        if (SimMainF) SimMainF->RunKeyPress(target, key);
        UnblockProcessMessages();
    }
    if (key != 0 && BoardOn() && BoardHooks().HandleKeyChar(key, source)) key = 0;
}

void TMainForRunF::KeyUpCore(void* sender, int& key, int shift, int source) {
    TObj* target = KeyTarget(sender, source);
    if (target && (source == ksMainForm || source == ksObjWindow) && key != 0 && SimMainF)
        SimMainF->RunKeyUp(target, key);
    if (key != 0 && BoardOn() && BoardHooks().BoardKeyUp(key, shift, source, target)) key = 0;
}

namespace {
// A control of the form (a control part's live control) has the keyboard.
bool ActiveControlShown(QWidget* form) {
    QWidget* w = form->focusWidget();
    return w && w != form && w->isVisible();
}
} // namespace

void TMainForRunF::FormKeyDown(QObject* sender, int& key, int shift) {
    if (!Running() || ActiveControlShown(this)) return;
    KeyDownCore(sender, key, shift, ksMainForm);
    if (key == 0 || SimState().FocusObj) return;
    if (key != vkUp && key != vkDown && key != vkLeft && key != vkRight) return;
    const int step = (shift & ssCtrl) ? 1 : 10;
    if (key == vkUp || key == vkDown) {
        if (VolumePercent != -1) {
            VolumePercent = std::clamp(VolumePercent + (key == vkUp ? step : -step), 0, 100);
            App().VolumePercent = VolumePercent;
            // The MIDI player applies the new main volume to the song it plays.
            if (MidiMExists()) MidiM2().SetVolume(MidiM2().RequestedLeft(), MidiM2().RequestedRight());
        }
    } else if (SpeedPercent != -1) {
        SpeedPercent = std::clamp(SpeedPercent + (key == vkRight ? step : -step), 0, 500);
        if (SimMainF) SimMainF->SetRunSpeed(SpeedPercent);
    }
    UpdateCaption();
}

void TMainForRunF::FormKeyPress(QObject* sender, char16_t& key) {
    if (!Running() || ActiveControlShown(this)) return;
    KeyPressCore(sender, key, ksMainForm);
}

void TMainForRunF::FormKeyUp(QObject* sender, int& key, int shift) {
    if (!Running() || ActiveControlShown(this)) return;
    KeyUpCore(sender, key, shift, ksMainForm);
}

void TMainForRunF::ControlKeyDown(TObj* control, int& key, int shift) {
    KeyDownCore(control, key, shift, ksControl);
}
void TMainForRunF::ControlKeyPress(TObj* control, char16_t& key) {
    KeyPressCore(control, key, ksControl);
}
void TMainForRunF::ControlKeyUp(TObj* control, int& key, int shift) {
    KeyUpCore(control, key, shift, ksControl);
}

void TMainForRunF::ForwardKeyDown(QObject* sender, int& key, bool fromDialog, int shift) {
    KeyDownCore(sender, key, shift, fromDialog ? ksDialog : ksOtherWindow);
}
void TMainForRunF::ForwardKeyPress(QObject* sender, char16_t& key, bool fromDialog) {
    KeyPressCore(sender, key, fromDialog ? ksDialog : ksOtherWindow);
}

void TMainForRunF::DialogKeyDown(QWidget* dialog, int qtKey, int qtModifiers) {
    int key = KeyNumber(qtKey, qtModifiers);
    ForwardKeyDown(dialog, key, true, ShiftBits(qtModifiers));
    // Ctrl with a letter also gives its control character (Ctrl+S saves from every window).
    const int mods = qtModifiers & int(Qt::ControlModifier | Qt::AltModifier);
    if (key != 0 && mods == int(Qt::ControlModifier) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        char16_t ch = char16_t(qtKey - Qt::Key_A + 1);
        ForwardKeyPress(dialog, ch, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

// A mouse event is handled to its end before the next one: the hit tests draw parts, and a
// slow drawing (or a long script of the run engine) runs the guarded message pump, which would
// otherwise hand the window the events queued behind this one. A release run inside its own press
// reaches the board and the run engine before the press does and the press is left held (a
// drawing-pen figure then drags out a curve instead of finishing, a focused part follows the
// pointer); a press run inside a move is followed by the rest of that move without its button.

void TMainForRunF::FormMouseMove(QObject* sender, int shift, int x, int y) {
    TMessagePumpBlock oneEventAtATime;
    if (!SimState().RunActive) return;
    TBoardHooks& b = BoardHooks();
    const TAppGlobals& g = AppGlobals();
    // 1. Synthetic moves report the mouse leaving once; real moves say where the mouse is.
    if (!sender) {
        if (!WindowDragging) {
            if (shift & ssCtrl) {
                MouseInClient = 1;
            } else {
                if (!MouseInClient) return;
                MouseInClient = 0;
            }
        }
        const QPoint c = CursorClientPos();
        x = c.x();
        y = c.y();
        shift = HeldShift();
    } else {
        MouseInClient = Running() ? 1 : (DesktopCursorOver(this) ? 1 : 0);
        if (SimMainF) SimMainF->HoverRecheckPending = 1;
    }
    // 2-4.
    LastShift = ModifiersFromShift(shift);
    const int buttons = MouseButtonsDown;
    if (FarerThan24(PressPos, x, y)) {
        Moved = 1;
        if (!BoardOn() && buttons && !WindowDragging && !IsMaximisedWindow() &&
            ((IsFramelessWindow() && (!HitObj || HitObj == ShownObj)) || buttons == 2))
            StartWindowDrag();
    }
    if (FarerThan24(ReleasePos, x, y)) MovedSinceRelease = 1;
    // 5. The window follows the cursor once it left the 4-pixel square around the press.
    if (WindowDragging) {
        const QPoint c = DesktopCursorPos();
        if (std::abs(c.x() - PressCursor.x()) > 4 || std::abs(c.y() - PressCursor.y()) > 4) WindowDragMoved = 1;
        if (WindowDragMoved) move(SavedLeft + c.x() - PressCursor.x(), SavedTop + c.y() - PressCursor.y());
        return;
    }
    const int vx = x + g.OriginX, vy = y + g.OriginY;
    // 6. The board first.
    if (BoardOn()) {
        if (!buttons) {
            HitObj = HitTestObj(vx, vy, HitGrab);
            if (TransparentOn && b.CurTool() == kToolEraserBtn && !(b.MailOptions() & kOptEraserNoPointer)) {
                const bool catchAll = sender == this || HitObj || (!MovedSinceRelease && OverlayCatchMouse) ||
                                      b.IsInkOrToolBtnNear(x, y);
                if (catchAll) {
                    SetOverlayCatchMouse(true);
                } else if (OverlayCatchMouse) {
                    SetOverlayCatchMouse(false);
                    SetDesktopCursorPos(DesktopCursorPos());
                }
            }
            b.DecideEraserAction();
        }
        if (b.BoardMouseMove(x, y, buttons, HitObj)) {
            if (SimMainF) SimMainF->SetMouseContext(vx, vy, HitObj, ShownObj, this, g.ScaleX, g.ScaleY);
            return;
        }
    }
    // 8. Hover.
    if (!buttons || DragOutForm) {
        if (!BoardOn() && !buttons) HitObj = HitTestObj(vx, vy, HitGrab);
        SetHoverHint(HitObj);
        if (SimMainF) SimMainF->RunMouseHover(vx, vy, HitObj, ShownObj, this, HitGrab, g.ScaleX, g.ScaleY);
        return;
    }
    // 9. A drag of the run engine, or of a borderless window.
    if (SimMainF) SimMainF->RunMouseMove(vx, vy);
    if (!BoardOn() && IsFramelessWindow() && !IsMaximisedWindow() && !SimState().MouseObj) {
        StartWindowDrag();
        return;
    }
    // 10. Dragging a part out of the window.
    if (TransparentOn) return;
    TObj* dragged = SimState().DragObj;
    if (dragged && (!SimMainF || SimMainF->DragMode() != 1)) return;
    if (SimState().MouseObj && !dragged) return;
    const int cw = width(), ch = height();
    const bool leaving = x <= 1 || y <= 1 || x >= cw - 2 || y >= ch - 2 || !DesktopCursorOver(this);
    if (!leaving) return;
    TObj* oldFocus = SimState().FocusObj;
    DragOutObj = (buttons & 2) ? oldFocus : dragged;
    if (!DragOutObj) DragOutObj = ShownObj;
    if (SimMainF) SimMainF->CancelDrag();
    QVExeDM().SaveDrawLayer(-1);
    if ((buttons & 1) && SimMainF)
        SimMainF->RunMouseUp(vx, vy, HitObj, this, ShownObj, nullptr, nullptr, Moved != 0, mbLeft);
    MouseButtonsDown = 0;
    if (BoardOn() && b.CurTool() != kToolArrow) b.ResetToArrowTool();
    if (SimMainF) SimMainF->SetFocusObj(oldFocus);
    if (!NoFileDrops) {
        DragOutForm = this;
        setCursor(Qt::DragCopyCursor);
        // While a button is really held, the window system's drag carries the part on, so that
        // another instance's window can take it; otherwise the release ends the drag-out.
        QPointer<TMainForRunF> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->DragOutForm == self.data() && self->DragOutObj &&
                QGuiApplication::mouseButtons() != Qt::NoButton)
                self->StartPartDrag(kDragKindPart);
        });
    } else if (IsMaximisedWindow() || !IsFramelessWindow()) {
        DragOutObj = nullptr;
        unsetCursor();
    } else {
        WindowDragging = 1;
        WindowDragMoved = 1;
    }
}

void TMainForRunF::FormMouseDown(QObject* sender, int button, int shift, int x, int y) {
    TMessagePumpBlock oneEventAtATime;
    TBoardHooks& b = BoardHooks();
    const TAppGlobals& g = AppGlobals();
    // 1. The application comes to the front.
    FormMouseMove(sender, shift, x, y);
    if (!isActiveWindow()) activateWindow();
    if (Running() && ActiveControlShown(this)) focusWidget()->clearFocus();
    // 2. A right press during a left press only ends the left press.
    if (Running() && button == mbRight && (MouseButtonsDown & 1)) {
        FormMouseUp(sender, mbLeft, shift, x, y);
        MouseButtonsDown = 0;
        return;
    }
    // 3.
    const int bit = ButtonBit(TMouseButton(button));
    if (BoardOn() && button == mbLeft && b.IsPointOnToolBtn(x, y))
        MouseButtonsDown = 1;
    else
        MouseButtonsDown = uint8_t(MouseButtonsDown | bit);
    Moved = 0;
    PressPos = QPoint(x, y);
    if (WindowDragging) return;
    // 4.
    SavedLeft = this->x();
    SavedTop = this->y();
    PressCursor = DesktopCursorPos();
    const int vx = x + g.OriginX, vy = y + g.OriginY;
    HitObj = HitTestObj(vx, vy, HitGrab);
    if (BoardOn()) {
        const bool toolKey = b.ToolKeyHeld();
        if (!(button == mbLeft && toolKey) && b.BoardMouseDown(x, y, bit, HitObj)) return;
    }
    if (button != mbRight && SimMainF) {
        SimMainF->RunMouseHover(vx, vy, HitObj, ShownObj, this, HitGrab, g.ScaleX, g.ScaleY);
        SimMainF->RunMouseDown(vx, vy, HitObj, ShownObj, HitGrab, button, shift, g.ScaleX, g.ScaleY);
    }
    if (!BoardOn() && IsFramelessWindow() && !IsMaximisedWindow() && (!HitObj || button == mbRight))
        StartWindowDrag();
}

void TMainForRunF::FormMouseUp(QObject* sender, int button, int shift, int x, int y) {
    TMessagePumpBlock oneEventAtATime;
    TBoardHooks& b = BoardHooks();
    const TAppGlobals& g = AppGlobals();
    // 1.
    FormMouseMove(sender, shift, x, y);
    const bool dragMoved = WindowDragging && WindowDragMoved;
    WindowDragging = 0;
    WindowDragMoved = 0;
    ReleasePos = QPoint(x, y);
    // 2-3. A release removes its button in every case: a button left recorded after the run
    // ended would be "released" again by every mouse check.
    if (!Running()) {
        MouseButtonsDown = uint8_t(MouseButtonsDown & ~ButtonBit(TMouseButton(button)));
        MovedSinceRelease = 0;
        return;
    }
    if (DragOutForm) {
        PostCommand(mcEndDragOut, nullptr, 0);
        MouseButtonsDown = 0;
        PressConsumed = 0;
        MovedSinceRelease = 0;
        return;
    }
    // 4.
    const int bit = ButtonBit(TMouseButton(button));
    if (!(MouseButtonsDown & bit)) {
        PressConsumed = 0;
        return;
    }
    MouseButtonsDown = uint8_t(MouseButtonsDown & ~bit);
    const int vx = x + g.OriginX, vy = y + g.OriginY;
    TObj* dropTarget = FindDropTarget(vx, vy);
    // 5. The board's release handling.
    if (BoardOn() || !IsFramelessWindow()) {
        HitObj = HitTestObj(vx, vy, HitGrab);
        const bool taken = !b.ToolKeyHeld() && b.BoardMouseUp(x, y, bit, ShownObj);
        SetOverlayCatchMouse(b.CurTool() != kToolArrow);
        if (taken) {
            HitObj = HitTestObj(vx, vy, HitGrab);
            b.DecideEraserAction();
            if (!b.BoardMouseMove(x, y, MouseButtonsDown, HitObj) && SimMainF)
                SimMainF->RunMouseHover(vx, vy, HitObj, ShownObj, this, HitGrab, g.ScaleX, g.ScaleY);
            PressConsumed = 0;
            IgnoreMouseUp = 0;
            MovedSinceRelease = 0;
            return;
        }
    }
    // 6.
    int grab = 0;
    TObj* released = MouseInClient ? HitTestObj(vx, vy, grab) : nullptr;
    // 7. The run engine's release.
    if (button != mbRight) {
        if (released && SimMainF && released == SimMainF->PendingFocusObj) {
            SimMainF->PendingFocusObj = nullptr;
            dropTarget = released;
        }
        TObj* releasePart = PressConsumed ? nullptr : released;
        if (SimMainF) {
            SimMainF->RunMouseUp(vx, vy, HitObj, this, ShownObj, releasePart, dropTarget, Moved != 0, button);
            SimMainF->RunMouseHover(vx, vy, released, ShownObj, this, grab, g.ScaleX, g.ScaleY);
        }
        // A click on the board with the arrow tool and nothing selected goes back to the eraser.
        if (BoardOn() && !(b.MailOptions() & kOptEraserNoPointer) && !Moved && b.CurTool() == kToolArrow &&
            !IgnoreMouseUp && !SimState().FocusObj && !QVExeDM().EditMode()) {
            b.PressToolBtn(kToolEraserBtn);
            SetHoverHint(released);
            SetOverlayCatchMouse(b.CurTool() != kToolArrow);
            b.DecideEraserAction();
            b.BoardMouseMove(x, y, MouseButtonsDown, released);
        }
    }
    // 8. The context menu.
    if (button == mbRight && !dragMoved && !(MouseButtonsDown & (1 | 4))) PostCommand(mcContextMenu, nullptr, 0);
    // 9.
    HitObj = released;
    HitGrab = grab;
    PressConsumed = 0;
    IgnoreMouseUp = 0;
    MovedSinceRelease = 0;
    // 10.
    if (dragMoved) {
        if (TopMost) MakeTopmost();
    } else if (BoardOn() && SimState().FocusObj && b.CurTool() != kToolArrow) {
        TObj* focus = SimState().FocusObj;
        b.ResetToArrowTool();
        if (SimMainF) SimMainF->SetFocusObj(focus);
    }
}

// ---------------------------------------------------------------------------------------------
// Hit tests

void TMainForRunF::CollectHitList(std::vector<TDrawItem>& list) {
    // A copy of the render pass's display list (parts, view rectangles, transforms in drawing
    // order): what the hit tests call may run scripts that change the list.
    list.clear();
    list.reserve(DisplayList.size());
    for (const TDisplayRecord& r : DisplayList) {
        TDrawItem it;
        it.Part = r.Part;
        it.Rect = r.Rect;
        it.Xform = r.Xform;
        list.push_back(it);
    }
}

int ProbePart(TObj* part, const ObjTransform& xform, int x, int y, int radius, TObj* viewRoot, double scaleX,
              double scaleY, QWidget* host) {
    TImg img(x - radius, y - radius, x + radius + 1, y + radius + 1);
    if (img.IsEmpty()) return 10000;
    img.Fill(0);
    {
        TMessagePumpBlock block;
        TObj::DrawItemOwnRate(part, &img, img.Rect, xform, viewRoot, scaleX, scaleY, host);
    }
    return ProbeDistance(img, radius, radius);
}

int TMainForRunF::ProbeObj(TObj* part, const ObjTransform& xform, int x, int y, int radius) {
    const TAppGlobals& g = AppGlobals();
    return ProbePart(part, xform, x, y, radius, ShownObj, g.ScaleX, g.ScaleY, this);
}

TObj* TMainForRunF::HitTestObj(int x, int y, int& grab) {
    grab = 0;
    HoverObj = nullptr;
    if (!ShownObj) return nullptr;
    const TAppGlobals& g = AppGlobals();
    THitView view;
    view.Root = ShownObj;
    view.List = &DisplayList;
    view.ScaleX = g.ScaleX;
    view.ScaleY = g.ScaleY;
    view.Host = this;
    view.DragsWhole = !BoardOn() && IsFramelessWindow() && !IsMaximisedWindow();
    const THitResult hit = HitTestView(view, x, y);
    HoverObj = hit.Probe;
    grab = hit.Grab;
    return hit.Part;
}

THitResult HitTestView(const THitView& view, int x, int y) {
    THitResult result;
    TObj* root = view.Root;
    if (!root || !view.List) return result;
    const bool running = Running();
    const bool board = BoardOn();
    const bool editMode = QVExeDM().EditMode();
    const bool scissors = board && BoardHooks().CurTool() == kToolCutter;
    const bool dragsWhole = view.DragsWhole;
    TObj* focus = running ? SimState().FocusObj : nullptr;
    auto refresh = [&](TDrawItem& it) {
        it.Rect = TObj::GetViewRect(it.Part, root, view.ScaleX, view.ScaleY, &it.Xform);
    };

    // 1. The focus part first, with its margin. The view's root as focus part (an object edit
    // window focuses its own part) hides nothing: every part lies on it.
    bool focusHit = false;
    if (focus && focus != root) {
        ObjTransform t;
        TObj::GetViewRect(focus, root, view.ScaleX, view.ScaleY, &t);
        focusHit = HitsPart(focus, root, t, x, y, kHitMargin);
    }
    // 2. Mouse-over states follow the same test (their events may remove parts: the list is
    // read afresh for each record).
    if (running && SimMainF)
        for (size_t k = 0; k < view.List->size(); ++k) {
            const TDisplayRecord r = (*view.List)[k];
            if (r.Part) SimMainF->SetMouseOver(r.Part, HitsPart(r.Part, root, r.Xform, x, y, kHitMargin));
        }
    // A copy of the display list (parts, view rectangles, transforms in drawing order): what
    // the hit tests call may run scripts that change the list.
    std::vector<TDrawItem> list;
    list.reserve(view.List->size());
    for (const TDisplayRecord& r : *view.List) {
        TDrawItem it;
        it.Part = r.Part;
        it.Rect = r.Rect;
        it.Xform = r.Xform;
        list.push_back(it);
    }

    // 3-4. From the top down.
    TObj* ended = nullptr;
    TObj* endedClickable = nullptr;
    ObjTransform endedXform;
    TObj* best = nullptr;
    TObj* bestClickable = nullptr;
    ObjTransform bestXform;
    int bestDist = INT32_MAX;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TObj* part = it->Part;
        if (!part) continue;
        if (focusHit && part != focus) continue;
        if (scissors && part->Parent != root) continue;
        if (part->ChangeFlags & 0x01)
            refresh(*it);
        else if (!NearRect(*it, x, y))
            continue;
        if (!HitsPart(part, root, it->Xform, x, y, kHitMargin)) continue;
        if (!result.Probe) result.Probe = part;
        const bool inside = HitsPart(part, root, it->Xform, x, y, 0);
        TObj* clickable = (scissors && part->Parent == root && inside)
                              ? part
                              : FindClickableObjRule(root, part, SimState().FocusObj, board, editMode, dragsWhole);
        if (!clickable) continue;
        if (clickable->Settings.MouseDragMode() == 0 && !editMode && !inside) continue;
        if (part == focus) {
            ended = part;
            endedClickable = clickable;
            endedXform = it->Xform;
            break;
        }
        const int dist = ProbePart(part, it->Xform, x, y, 20, root, view.ScaleX, view.ScaleY, view.Host);
        if (dist <= 16 && inside) {
            if (KindHas(part, kfValueDrag) && !editMode) {
                double u = 0, v = 0;
                ToLocal(it->Xform, x, y, u, v);
                if (TableValueDragAt(part, root, u, v)) {
                    result.Grab = 10;
                    result.Part = part;
                    return result;
                }
            }
            ended = part;
            endedClickable = clickable;
            endedXform = it->Xform;
            break;
        }
        const bool nearer = dist < bestDist;
        const bool replacesAtTie = dist > 16 && dist == bestDist && part->Settings.MouseModes != 0 && best &&
                                   best->Settings.MouseModes == 0;
        if (nearer || replacesAtTie) {
            best = part;
            bestClickable = clickable;
            bestXform = it->Xform;
            bestDist = dist;
        }
    }

    // 5. The walk ended on a part: its grab code.
    if (ended) {
        double u = 0, v = 0;
        ToLocal(endedXform, x, y, u, v);
        const double* i = endedXform.Inv;
        const double ux = std::sqrt(i[0] * i[0] + i[1] * i[1]);
        const double uy = std::sqrt(i[3] * i[3] + i[4] * i[4]);
        result.Grab =
            GrabCodeAt(u, v, ended->Width, ended->Height, SimState().HandleWidth, SimState().HandleHeight, ux, uy);
        if (running && endedClickable != focus) result.Grab = 1;
        result.Part = endedClickable;
        return result;
    }
    // 6. The best candidate decides.
    if (!best) return result;
    result.Best = best;
    const bool bestInside = HitsPart(best, root, bestXform, x, y, 0);
    if (scissors && best->Parent == root && bestInside) {
        result.Grab = 1;
        result.Part = best;
        return result;
    }
    if (bestClickable->Settings.MouseModes != 0 && bestInside) {
        result.Grab = 1;
        result.Part = bestClickable;
        return result;
    }
    if (dragsWhole) return result;
    TObj* top = bestClickable;
    while (top->Parent && top->Parent != root)
        top = top->Parent;
    if (top->Parent != root) return result;
    if (editMode || top->Settings.MouseDragMode() != 0) {
        result.Grab = 11;
        result.Part = top;
    }
    return result;
}

TObj* TMainForRunF::FindDropTarget(int x, int y) {
    if (!ShownObj) return nullptr;
    const bool board = BoardOn();
    if (!board && IsFramelessWindow() && !IsMaximisedWindow()) return nullptr;
    const bool editMode = QVExeDM().EditMode();
    TObj* focus = Running() ? SimState().FocusObj : nullptr;
    const TAppGlobals& g = AppGlobals();
    // 2.
    TObj* candidate = nullptr;
    if (!focus) {
        if (HitObj && (editMode || HitObj->Settings.MouseDragMode() >= 2)) return HitObj;
    } else {
        ObjTransform t;
        TObj::GetViewRect(focus, ShownObj, g.ScaleX, g.ScaleY, &t);
        if (HitsPart(focus, ShownObj, t, x, y, kHitMargin)) {
            candidate = focus;
            if (board && BoardHooks().CurTool() != kToolArrow) return focus;
        }
        if (MovedSinceRelease) candidate = nullptr;
    }
    // 3.
    std::vector<TDrawItem> list;
    CollectHitList(list);
    TObj* result = nullptr;
    TObj* fallback = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TObj* part = it->Part;
        if (!part || part == ShownObj) continue;
        if (candidate) {
            if (part == candidate) {
                candidate = nullptr;
                continue;
            }
            if (!TObj::Contains(candidate, part)) continue;
        }
        if (part == focus || (focus && TObj::Contains(part, focus))) continue;
        bool qualifies = true;
        for (TObj* p = part; p && p != ShownObj; p = p->Parent)
            if (p->Settings.MouseDragMode() < 2) {
                qualifies = false;
                break;
            }
        if (!qualifies && editMode && focus && (part->Parent == focus->Parent || part->Parent == focus))
            qualifies = true;
        if (!qualifies) continue;
        if (part->ChangeFlags & 0x01)
            Refresh(*it, ShownObj);
        else if (!NearRect(*it, x, y))
            continue;
        if (!HitsPart(part, ShownObj, it->Xform, x, y, kHitMargin)) continue;
        if (MovedSinceRelease && focus && ProbeObj(part, it->Xform, x, y, 4) > 16) {
            if (!fallback) fallback = part;
            continue;
        }
        result = part;
        break;
    }
    // 4.
    if (!result) result = fallback;
    if (!result) return nullptr;
    while (result->Parent && result->Parent->Parent &&
           !(focus && (result->Parent == focus || result->Parent == focus->Parent)))
        result = result->Parent;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Hover hint

void TMainForRunF::SetHoverHint(TObj* part) {
    if (!ShowHints) return;
    const std::string text = HoverHintText(part, Root, BoardOn());
    if (text == LastHint) return;
    if (text.empty()) HideAppHint();
    LastHint = text;
    setToolTip(QString::fromStdString(text));
}

// ---------------------------------------------------------------------------------------------
// Mouse check

void TMainForRunF::MouseCheckTimerTimer() {
    // Moves without a button reach the window once the check runs (start-up enables it).
    if (!hasMouseTracking()) setMouseTracking(true);
    TAppGlobals& g = AppGlobals();
    if (IsProgressShown() || g.MouseCheckBusy) return;
    TBusyFlag busy(g.MouseCheckBusy);
    TBoardHooks& b = BoardHooks();
    // 1-3.
    if (CaptionRefresh || App().CaptionRefresh) {
        CaptionRefresh = 0;
        App().CaptionRefresh = 0;
        UpdateCaption();
    }
    if (BoardOn()) b.AutoShowToolBtns();
    if (WindowDragging) FormMouseMove(nullptr, HeldShift() | ssLeft, 0, 0);
    // 4. The transparent display's overlay.
    if (OverlayExists()) {
        const QPoint c = DesktopCursorPos();
        if (HoverPoint.x() != -1000 && (std::abs(c.x() - HoverPoint.x()) > 4 || std::abs(c.y() - HoverPoint.y()) > 4)) {
            HideAppHint();
            HoverPoint.setX(-1000);
        }
        if (QScreen* s = screen()) {
            const QRect sg = s->geometry();
            if (geometry() != sg) setGeometry(sg);
        }
        if (b.CurTool() == kToolEraserBtn && !(b.MailOptions() & kOptEraserNoPointer) && !OverlayCatchMouse)
            FormMouseMove(nullptr, HeldShift() | ssCtrl, 0, 0);
    }
    // 5. Long right press on the transparent display.
    if (BoardOn() && TransparentOn && !OverlayCatchMouse && !b.IsBoardZoomed() &&
        !(b.MailOptions() & kOptNoLongRightPress)) {
        const QPoint c = DesktopCursorPos();
        const uint32_t now = HelperTick();
        if (DesktopButtonsHeld() & 2) {
            if (LongRightPress == 0) {
                LongRightPress = 1;
                LongRightStart = now;
                LongRightPos = c;
            } else if (LongRightPress == 1 && FarerThan24(LongRightPos, c.x(), c.y())) {
                LongRightPress = 2;
            }
        } else {
            if (LongRightPress == 1 && now - LongRightStart > 250) b.OnLongRightPress(int(now - LongRightStart));
            LongRightPress = 0;
        }
    }
    // 6. Releases the window system did not report.
    const int held = DesktopButtonsHeld();
    static const int kButtons[3] = {mbLeft, mbRight, mbMiddle};
    for (int button : kButtons) {
        const int bit = ButtonBit(TMouseButton(button));
        if ((MouseButtonsDown & bit) && !(held & bit)) {
            const QPoint p = CursorClientPos();
            FormMouseUp(this, button, HeldShift() & ~(ssLeft | ssRight | ssMiddle), p.x(), p.y());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Full screen

void TMainForRunF::FullScreenMItemClick() {
    const bool leaving = IsMaximisedWindow();
    const int mode = leaving ? 0 : 2;
    SetWindowMode(mode);
    if (BoardOn()) {
        BoardHooks().SetSettingsWindowMode(mode);
        BoardHooks().WriteSettingsRecord();
    } else if (leaving) {
        SetTransparentMode(false);
    } else if (RunWindowFlags & (1u << 21)) {
        SetTransparentMode(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Window-system events

void TMainForRunF::mousePressEvent(QMouseEvent* e) {
    const int button = MouseButtonOf(e->button());
    if (button < 0) return QMainWindow::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    FormMouseDown(this, button, MouseEventShift(e), p.x(), p.y());
    e->accept();
}

void TMainForRunF::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    FormMouseMove(this, MouseEventShift(e), p.x(), p.y());
    e->accept();
}

void TMainForRunF::mouseReleaseEvent(QMouseEvent* e) {
    const int button = MouseButtonOf(e->button());
    if (button < 0) return QMainWindow::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    FormMouseUp(this, button, MouseEventShift(e), p.x(), p.y());
    e->accept();
}

// While the board runs the wheel zooms its view at the cursor: up in, down out.
void TMainForRunF::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy != 0 && App().BoardMode && App().IsRunning) {
        BoardHooks().ZoomKey(dy > 0 ? +1 : -1);
        e->accept();
        return;
    }
    QMainWindow::wheelEvent(e);
}

void TMainForRunF::keyPressEvent(QKeyEvent* e) {
    if (SimMainF) SimMainF->KeyRepeat = e->isAutoRepeat();
    const bool used = SendKeyPress(
        *e, [this](int& key, int shift) { FormKeyDown(this, key, shift); },
        [this](char16_t& ch) { FormKeyPress(this, ch); });
    if (SimMainF) SimMainF->KeyRepeat = false;
    if (used)
        e->accept();
    else
        QMainWindow::keyPressEvent(e);
}

void TMainForRunF::keyReleaseEvent(QKeyEvent* e) {
    // The window system repeats a held key as release and press pairs: only the last release counts.
    if (e->isAutoRepeat()) return e->accept();
    int key = QtKeyToVirtualKey(e->key(), e->modifiers());
    if (key != 0) {
        FormKeyUp(this, key, ShiftFromModifiers(e->modifiers()));
        if (key == 0) return e->accept();
    }
    QMainWindow::keyReleaseEvent(e);
}
