// The run engine's run-time mouse: which part takes the mouse, presses, moves and releases on
// parts while the board runs. A click steps or plays the part's pages or its parent's, opens an
// object edit window and runs its @mouseclick listeners; a drag moves, resizes or rotates a
// draggable part, slides its parent's page position along the part's path or turns the
// parent's pages by the part's angle, or edits a table-graph value. The windows do the hit test
// and hand over view coordinates, their view root and their scale.
#include "shell/SimMain.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>
#include <limits>

#include "model/EventCodes.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/Cursor.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"

namespace {

constexpr int kFarMoveSq = 25;     // squared distance beyond which the press counts as moved
constexpr uint32_t kLongPressMs = 500;

// A modal dialog holds the run: presses, moves and releases on parts wait.
bool RunHeldForDialog() {
    return GetRunHoldDepth() > 0 || QApplication::activeModalWidget() != nullptr;
}

// The table-graph group of a part's kind data, or null.
TKindTable* TableOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsTable() : nullptr;
}

bool EditModeOn() {
    return App().BoardMode && QVExeDM().EditMode();
}

// The main window is dragged as a whole (borderless and not maximised, outside board mode).
bool WindowDragsWhole() {
    TMainForRunF* f = AppGlobals().MainForRunF;
    return !App().BoardMode && f && f->IsFramelessWindow() && !f->IsMaximisedWindow();
}

// The focus part when it is not the context, holds the part and lies inside the context.
TObj* FocusAround(TObj* context, TObj* part) {
    TObj* f = SimState().FocusObj;
    if (!f || f == context || !part || !TObj::Contains(f, part) || !context || !TObj::Contains(context, f))
        return nullptr;
    return f;
}

int DragModeOf(TObj* part) {
    return EditModeOn() ? 4 : part->Settings.MouseDragMode();
}

// The page position of a parent that puts its child nearest to the wanted point (px, py) along
// the path the child takes through the parent's pages (y downwards); -1 when no page is nearer
// than 1,000,000.
double PathPagePos(TObj* child, double px, double py) {
    TObj* parent = child->Parent;
    const int n = TObj::PageCount(parent);
    double best = 1e6, pos = -1.0;
    for (int i = 0; i < n; ++i) {
        const TPageEntry* e = TObj::FindPageEntry(child, i);
        if (!e) continue;
        const double qx = e->PosX, qy = -e->PosY;
        const double far = std::hypot(px - qx, py - qy);
        const TPageEntry* r = TObj::FindPageEntry(child, (i + 1) % n);
        double dist = far, frac = 0.0;
        if (r) {
            const double ex = r->PosX - qx, ey = -r->PosY - qy;
            if (ex == 0.0 && ey == 0.0) continue;
            const double len = std::hypot(ex, ey);
            const double vx = std::trunc(px - qx), vy = std::trunc(py - qy);
            const double along = (vx * ex + vy * ey) / len;
            const double across = (vy * ex - vx * ey) / len;
            if (along >= 0 && along <= len && i != n - 1) {
                dist = std::fabs(across);
                frac = along / len;
            }
        }
        if (dist < best) {
            best = dist;
            pos = i + frac;
        }
    }
    return pos;
}

// Direction (sx, sy) of the eight handles, grab codes 2 to 9.
constexpr int kHandleDir[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}};

// A magnification that keeps a side of size internal units at least one pixel, with its sign.
double AtLeastOnePixel(double mag, int size) {
    if (size == 0 || std::fabs(size * mag) >= 1.0) return mag;
    return (mag < 0 ? -1.0 : 1.0) / std::fabs(double(size));
}

double WrapAngle(double a) {
    while (a > M_PI)
        a -= 2 * M_PI;
    while (a < -M_PI)
        a += 2 * M_PI;
    return a;
}

void MapPoint(const double* m, double x, double y, double& u, double& v) {
    u = m[0] * x + m[1] * y + m[2];
    v = m[3] * x + m[4] * y + m[5];
}

} // namespace

TObj* TSimMainF::FindClickableObj(TObj* context, TObj* part) {
    return FindClickableObjRule(context, part, SimState().FocusObj, App().BoardMode != 0, EditModeOn(),
                                WindowDragsWhole());
}

void TSimMainF::RunMouseHover(int x, int y, TObj* hitPart, TObj* context, QWidget* window, int grabCode,
                              double scaleX, double scaleY) {
    if (Binding.MouseHover) {
        Binding.MouseHover(x, y, hitPart, context, window, grabCode, scaleX, scaleY);
        return;
    }
    if (!Started) return;
    const bool moved = x != LastMouseX || y != LastMouseY;
    LastMouseX = x;
    LastMouseY = y;
    MouseContextObj = context;
    MouseWindow = window;
    MouseWindowKnown = window != nullptr;
    ViewScaleX = scaleX;
    ViewScaleY = scaleY;
    TRunEngineState& s = SimState();
    if (ButtonsHeld) {
        // The modes stay as chosen at the press.
    } else if (TObj* f = FocusAround(context, hitPart)) {
        s.MouseObj = hitPart;
        MouseModeByte = 0;
        MouseDragMode = EditModeOn() ? 4 : hitPart == f ? hitPart->Settings.MouseDragMode() : 1;
        if (MouseDragMode == 0) MouseDragMode = 4;
    } else if (hitPart) {
        s.MouseObj = hitPart;
        MouseModeByte = hitPart->Settings.MouseModes;
        MouseDragMode = DragModeOf(hitPart);
        if (grabCode == 11)
            MouseModeByte = 0;
        else if (MouseModeByte)
            MouseDragMode = 0; // a clickable part is not dragged
    } else {
        s.MouseObj = nullptr;
        MouseModeByte = 0;
        MouseDragMode = 0;
    }
    ShowMouseCursor(window, HoverCursorNo(grabCode));
    if (moved && !RunHeldForDialog() && App().IsRunning) {
        FireRootListeners(svMouseX);
        FireRootListeners(svMouseY);
    }
}

// The cursor over the mouse part: the pointer over a clickable part or a table-graph value, the
// drag cursor over a movable one, the handle's sizing cursor (turned a quarter for rotation)
// over a rotatable or resizable one.
int TSimMainF::HoverCursorNo(int grabCode) {
    TObj* m = SimState().MouseObj;
    if (!m) return kCursorDefault;
    if (MouseModeByte || grabCode == 10) return curPtOn;
    const TCursorDM* cursors = CursorDM();
    switch (MouseDragMode) {
    case 1:
        return curDrOff;
    case 2:
        return cursors ? cursors->GripCursor(m, MouseContextObj, uint8_t(grabCode), 2) : kCursorDefault;
    case 3:
    case 4:
        return cursors ? cursors->GripCursor(m, MouseContextObj, uint8_t(grabCode), 0) : kCursorDefault;
    default:
        return kCursorDefault;
    }
}

void TSimMainF::ShowMouseCursor(QWidget* window, int cursorNo) {
    if (Binding.ShowCursor) {
        Binding.ShowCursor(window, cursorNo);
        return;
    }
    if (const TCursorDM* cursors = CursorDM(); cursors && window) cursors->ApplyCursor(window, cursorNo);
}

void TSimMainF::SetMouseContext(int x, int y, TObj* hitPart, TObj* context, QWidget* window, double scaleX,
                                double scaleY) {
    if (Binding.MouseContext) {
        Binding.MouseContext(x, y, hitPart, context, window, scaleX, scaleY);
        return;
    }
    LastMouseX = x;
    LastMouseY = y;
    MouseContextObj = context;
    MouseWindow = window;
    MouseWindowKnown = window != nullptr;
    ViewScaleX = scaleX;
    ViewScaleY = scaleY;
    SimState().MouseObj = hitPart;
}

void TSimMainF::RunMouseDown(int x, int y, TObj* hitPart, TObj* context, int grabCode, int button, int shift,
                             double scaleX, double scaleY) {
    if (Binding.MouseDown) {
        Binding.MouseDown(x, y, hitPart, context, grabCode, button, shift, scaleX, scaleY);
        return;
    }
    (void)hitPart;
    if (!Started || RunHeldForDialog()) return;
    if (!ButtonsHeld) MovedFar = 0;
    if (grabCode == 11) grabCode = 1;
    RunPressX = LastMouseX = x;
    RunPressY = LastMouseY = y;
    MouseContextObj = context;
    ViewScaleX = scaleX;
    ViewScaleY = scaleY;
    if (button == mbLeft) {
        ButtonsHeld |= 1;
        RunPressTick = Clock().Tick();
    } else {
        ButtonsHeld |= button == mbRight ? 2 : 4;
    }
    TRunEngineState& s = SimState();
    TObj* m = s.MouseObj;
    if (button == mbLeft && m && MouseModeByte) {
        TObjWatch w(m);
        s.MouseDown = 1;
        TObj::FireEvent(m, svMouseDown);
        if (w.Alive() && (shift & ssDouble)) {
            s.MouseDown = 4;
            TObj::FireEvent(m, svMouseDown);
        }
        if (!w.Alive()) return;
    }
    if (!m) return;
    PressGrabCode = uint8_t(grabCode);
    GrabSwitched = 0;
    // A press on the value area of a table-graph part edits a value when the part takes it.
    if (TKindTable* table = TableOf(m); table && grabCode == 10) {
        TObj::GetViewRect(m, context, scaleX, scaleY, &DragParentTransform);
        double u, v;
        MapPoint(DragParentTransform.Inv, x, y, u, v);
        if (table->MouseDown(u, v, m == context)) {
            TObjWatch w(m);
            TakeDragStart(m);
            SetDragObj(m);
            // @mousedrag may have changed the part: its table is asked afresh.
            if (TKindTable* t = w.Alive() ? TableOf(m) : nullptr) t->DragValue(u, v);
            return;
        }
    }
    const int parentMode = MouseModeByte >> 4;
    if (parentMode == 5 || parentMode == 6) {
        MouseDragMode = 0;
        DragTargetObj = m;
        PressContextObj = context;
        PressGrabCode = 0;
        if (parentMode == 6 && m == context) {
            // The window shows the part itself: its parent's pages lie outside the view, and
            // the moves leave them alone.
            TakeDragStart(m);
            SetDragObj(m);
        } else if (!m->Parent || TObj::PageCount(m->Parent) == 0 || m == context) {
            SetDragObj(nullptr);
            DragTargetObj = m;
        } else {
            TObjWatch w(m);
            SetDragObj(m);
            if (!w.Alive() || !m->Parent) return;
            TObj::GetViewRect(m->Parent, context, scaleX, scaleY, &DragParentTransform);
            TakeDragStart(m);
            if (parentMode == 6) {
                double px, py;
                MapPoint(DragParentTransform.Inv, x, y, px, py);
                const double dx = px - StartPosX, dy = py - StartPosYDown;
                RefAngle = dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx);
                StartParentPage = m->Parent->PagePos;
            }
        }
    } else {
        TObj* t = FocusAround(context, m);
        TMainForRunF* f = AppGlobals().MainForRunF;
        if (!t && (App().BoardMode || !f || !f->IsFramelessWindow() || f->IsMaximisedWindow())) {
            TObj* p = m;
            while (p && p->Parent && p->Parent != context)
                p = p->Parent;
            // A clickable part is clicked, not dragged (its drag mode only counts without
            // click modes); a draggable group around it is still dragged.
            if (p && p->Parent == context && DragModeOf(p) != 0 && !(p == m && MouseModeByte)) t = p;
        }
        if (t) {
            DragTargetObj = t;
            MouseDragMode = DragModeOf(t);
            if (t == s.FocusObj && MouseDragMode == 0) MouseDragMode = 4;
            if (s.FocusObj) s.FocusObj->LinkFlags = 0xFF;
            PressContextObj = context;
            if (t == context || MouseDragMode == 0 || !t->Parent) {
                DragParentTransform = ObjTransform();
            } else {
                TObjWatch w(t);
                SetDragObj(t);
                if (!w.Alive() || !t->Parent) return;
                TObj::GetViewRect(t->Parent, context, scaleX, scaleY, &DragParentTransform);
                TObj::GetViewRect(t, context, scaleX, scaleY, &DragObjTransform);
                TObj::GetScaledRect(t, t->Parent, 1.0, &DragToParentTransform);
                TakeDragStart(t);
            }
        }
    }
    switch (MouseModeByte & 0x0F) {
    case 2:
        StepPage(m, +1);
        break;
    case 5:
        PlayObj(m, 0, 0);
        break;
    default:
        break;
    }
}

// The drag part's start values: what a move measures from and what CancelDrag puts back.
void TSimMainF::TakeDragStart(TObj* t) {
    StartPosX = t->PosX;
    StartPosYDown = -t->PosY;
    StartMagX = t->MagX;
    StartMagY = t->MagY;
    DragAngle = -t->Angle;
    RefAngle = 1e10;
}

void TSimMainF::RunMouseMove(int x, int y) {
    if (Binding.MouseMove) {
        Binding.MouseMove(x, y);
        return;
    }
    if (!Started || RunHeldForDialog()) return;
    const bool moved = x != LastMouseX || y != LastMouseY;
    LastMouseX = x;
    LastMouseY = y;
    if (moved && App().IsRunning) {
        FireRootListeners(svMouseX);
        FireRootListeners(svMouseY);
        if (!Started) return;
    }
    const int dx = x - RunPressX, dy = y - RunPressY;
    if (dx * dx + dy * dy > kFarMoveSq && !MovedFar) {
        CheckLongPress();
        MovedFar = 1;
    }
    TObj* d = SimState().DragObj;
    if (!d) return;
    if (PressGrabCode == 10) {
        if (TKindTable* table = TableOf(d)) {
            double u, v;
            MapPoint(DragParentTransform.Inv, x, y, u, v);
            if (table->DragValue(u, v)) return;
        }
    }
    // The linear part of the view-to-parent mapping turns the pointer's travel into the
    // parent's units (y downwards).
    const double* inv = DragParentTransform.Inv;
    const double wx = StartPosX + inv[0] * dx + inv[1] * dy;
    const double wy = StartPosYDown + inv[3] * dx + inv[4] * dy;
    const int parentMode = MouseModeByte >> 4;
    if (parentMode == 5) {
        if (!d->Parent) return;
        const double pos = PathPagePos(d, wx, wy);
        if (pos >= 0 && pos != d->Parent->PagePos) TObj::SetPageNoFrom(d->Parent, nullptr, pos);
        return;
    }
    if (parentMode == 6) {
        if (d != PressContextObj) DragParentByAngle(d, x, y);
        return;
    }
    double nx = wx;
    double ny = -wy;
    // A body grab does nothing until the pointer went far, unless the part has the focus.
    if (!MovedFar && PressGrabCode == 1 && d != SimState().FocusObj) {
        nx = StartPosX;
        ny = -StartPosYDown;
    }
    if (MouseDragMode == 0) return;
    if (MouseDragMode != 1 && PressGrabCode >= 2 && PressGrabCode <= 9) {
        DragHandle(d, x, y);
        return;
    }
    if (MouseDragMode != 1 && PressGrabCode != 1) return;
    if (nx == d->PosX && ny == d->PosY) return;
    TObjWatch w(d);
    const bool changeY = ny != d->PosY;
    if (nx != d->PosX) {
        d->PosX = nx;
        TObj::PublishPosX(d, nullptr);
    }
    if (changeY && w.Alive()) {
        d->PosY = ny;
        TObj::PublishPosY(d, nullptr);
    }
}

void TSimMainF::RunMouseUp(int x, int y, TObj* pressPart, QWidget* window, TObj* context, TObj* releasePart,
                           TObj* focusCandidate, bool movedFar, int button) {
    if (Binding.MouseUp) {
        Binding.MouseUp(x, y, pressPart, window, context, releasePart, focusCandidate, movedFar, button);
        return;
    }
    if (!Started) return;
    if (RunHeldForDialog()) {
        // The button is up all the same: a button left held would keep the modes of this press
        // and let the drag follow the pointer once the dialog is gone.
        ButtonsHeld &= uint8_t(button == mbLeft ? ~1 : button == mbRight ? ~2 : ~4);
        if (!ButtonsHeld) SetDragObj(nullptr);
        return;
    }
    if (ButtonsHeld) CheckLongPress();
    LastMouseX = x;
    LastMouseY = y;
    const bool leftHeld = (ButtonsHeld & 1) != 0;
    int pressMs = 0;
    if (button == mbLeft) {
        ButtonsHeld &= uint8_t(~1);
        pressMs = int(Clock().Tick() - RunPressTick);
    } else {
        ButtonsHeld &= uint8_t(button == mbRight ? ~2 : ~4);
    }
    if (movedFar) MovedFar = 1;
    if (!ButtonsHeld) SetDragObj(nullptr);
    if (button != mbLeft || !leftHeld) return;
    TRunEngineState& s = SimState();
    TObj* m = s.MouseObj;
    TObjWatch w(m);
    if (m && App().IsRunning) {
        s.MouseDown = 0;
        TObj::FireEvent(m, svMouseDown);
        if (!w.Alive()) return;
    }
    if (PressGrabCode == 10) {
        if (TKindTable* table = TableOf(m)) {
            double u, v;
            MapPoint(DragParentTransform.Inv, x, y, u, v);
            if (table->MouseUp(u, v)) {
                if (s.FocusObj) SetFocusObj(nullptr);
                return;
            }
        }
    }
    FocusAfterRelease(m, context, focusCandidate);
    if (!m || !w.Alive()) return;
    switch (MouseModeByte & 0x0F) {
    case 2:
        if (m->PagePos > 0) StepPage(m, -1);
        break;
    case 5:
        StopObj(m);
        break;
    default:
        break;
    }
    if (!w.Alive()) return;
    if (pressPart == m && releasePart == m && !MovedFar && MouseModeByte) ClickAction(m, pressMs, nullptr);
}

void TSimMainF::CheckLongPress() {
    TRunEngineState& s = SimState();
    if (!Started || !App().IsRunning || !s.MouseObj || !MouseModeByte || !(ButtonsHeld & 1)) return;
    if (Clock().Tick() - RunPressTick < kLongPressMs) return;
    const uint8_t state = MovedFar ? 3 : 2;
    if (state == s.MouseDown) return;
    s.MouseDown = state;
    TObj::FireEvent(s.MouseObj, svMouseDown);
}

void TSimMainF::ClickAction(TObj* part, bool longClick, TObj* cause) { ClickAction(part, longClick ? -2 : -1, cause); }

void TSimMainF::ClickAction(TObj* part, int pressMs, TObj* cause) {
    // A playing part stops, a still one plays its pages for ever.
    auto PlayOrStop = [this](TObj* o) {
        if (o->Settings.Playing)
            StopObj(o);
        else
            PlayObj(o, 0, 0);
    };
    if (!Started || !part) return;
    int modes = MouseModeByte;
    if (pressMs < 0) {
        pressMs = pressMs == -1 ? 0 : int(kLongPressMs);
        modes = part->Settings.MouseModes;
    }
    TRunEngineState& s = SimState();
    TObjWatch w(part);
    App().Changes.InputSeen(part, svMouseClick, pressMs, cause);
    if (!w.Alive()) return;
    // The @mouseclick listeners run twice: first with @mouseclick 1, then with 0.
    for (int pass = 0; pass < 2 && w.Alive(); ++pass) {
        s.MouseClick = pass == 0 ? 1 : 0;
        for (size_t k = 0; w.Alive() && k < part->EventTable.size(); ++k) {
            const TEventTriple t = part->EventTable[k];
            if (t.EventId != svMouseClick || t.CodeOffset == -1 || !t.Part) continue;
            RunEvent(t.Part, t.CodeOffset, s.RootObj, svMouseClick);
        }
    }
    s.MouseClick = 0;
    if (!w.Alive()) return;
    switch (modes & 0x0F) {
    case 1:
        if (part->Settings.Playing) {
            StopObj(part);
            if (w.Alive()) StepPage(part, +1);
            return;
        }
        if (pressMs >= int(kLongPressMs))
            PlayObj(part, 0, 0);
        else
            StepPage(part, +1);
        break;
    case 3:
        PlayObj(part, part->Settings.AnimCount, 0);
        break;
    case 4:
        PlayOrStop(part);
        break;
    case 6:
        MainForm().ShowObjWindow(part, 0);
        break;
    default:
        break;
    }
    if (!w.Alive()) return;
    TObj* p = part->Parent;
    if (!p) return;
    switch (modes >> 4) {
    case 1: {
        const int n = part->Settings.MouseJumpPage;
        if (n >= 0)
            TObj::SetPageNoFrom(p, part, n);
        else if (n == -1)
            StepPage(p, +1);
        else if (n == -2)
            StepPage(p, -1);
        else if (n == -3) {
            if (p->PagePos < TObj::PageCount(p) - 1) StepPage(p, +1);
        } else if (p->PagePos > 0) {
            StepPage(p, -1);
        }
        break;
    }
    case 2:
        PlayObj(p, p->Settings.AnimCount, 0);
        break;
    case 3:
        PlayOrStop(p);
        break;
    case 4:
        StopObj(p);
        break;
    case 7:
        MainForm().ShowObjWindow(p, 0);
        break;
    case 8:
        MainForm().ShowObjWindow(p, -1);
        break;
    default:
        break;
    }
}

void TSimMainF::SetDragObj(TObj* part) {
    TRunEngineState& s = SimState();
    if (!part) DragTargetObj = nullptr;
    if (part == s.DragObj) return;
    TObj* old = s.DragObj;
    s.DragObj = part;
    if (old) {
        TObjWatch w(part);
        TObj::FireEvent(old, svMouseDrag);
        if (part && !w.Alive()) return;
    }
    if (part) TObj::FireEvent(part, svMouseDrag);
}

void TSimMainF::CancelDrag() {
    if (Binding.CancelDrag) {
        Binding.CancelDrag();
        return;
    }
    TObj* d = SimState().DragObj;
    if (!d) return;
    d->PosX = StartPosX;
    d->PosY = -StartPosYDown;
    d->MagX = StartMagX;
    d->MagY = StartMagY;
    d->Angle = -DragAngle;
    TObjWatch w(d);
    TObj::PublishPosX(d, nullptr);
    if (w.Alive()) TObj::PublishPosY(d, nullptr);
    if (w.Alive()) TObj::PublishMagX(d, nullptr);
    if (w.Alive()) TObj::PublishMagY(d, nullptr);
    if (w.Alive()) TObj::PublishAngle(d, nullptr);
    SetDragObj(nullptr);
}

int TSimMainF::DragMode() {
    if (Binding.DragMode) return Binding.DragMode();
    return SimState().DragObj ? MouseDragMode : 0;
}

// A handle drag of drag modes 2 (rotate about the centre), 3 (resize) and 4 (resize, or rotate
// and stretch about the opposite edge once an edge handle is pulled away sideways). A resize
// keeps the opposite point in place.
void TSimMainF::DragHandle(TObj* d, int x, int y) {
    if (MouseDragMode == 2) GrabSwitched = 1;
    const int sx = kHandleDir[PressGrabCode - 2][0], sy = kHandleDir[PressGrabCode - 2][1];
    const double hw = d->Width / 2.0, hh = d->Height / 2.0;
    double u0, v0, u1, v1;
    MapPoint(DragObjTransform.Inv, RunPressX, RunPressY, u0, v0);
    MapPoint(DragObjTransform.Inv, x, y, u1, v1);
    // An edge handle pulled more than half the part's size away from the line through the edge's
    // middle turns the resize into rotate-and-stretch.
    if (!GrabSwitched && MouseDragMode != 3 &&
        ((sy == 0 && std::fabs(v1) > hh) || (sx == 0 && std::fabs(u1) > hw))) {
        GrabSwitched = 1;
        ShowMouseCursor(MouseWindow, curSizeC);
    }
    TObjWatch w(d);
    const bool lock = d->Lock;
    d->Lock = false;
    if (GrabSwitched && MouseDragMode == 4) {
        DragRotateStretch(d, x, y, sx, sy);
    } else if (GrabSwitched) {
        double px, py;
        MapPoint(DragParentTransform.Inv, x, y, px, py);
        const double dx = px - StartPosX, dy = py - StartPosYDown;
        if (dx != 0.0 || dy != 0.0) {
            const double a = std::atan2(dy, dx);
            if (RefAngle == 1e10) RefAngle = a;
            DragAngle += WrapAngle(a - RefAngle);
            RefAngle = a;
            if (-DragAngle != d->Angle) {
                d->Angle = -DragAngle;
                TObj::PublishAngle(d, nullptr);
            }
        }
    } else {
        const double u = (u1 - u0) / 2, v = (v1 - v0) / 2;
        double magX = StartMagX, magY = StartMagY;
        if (sx != 0 && hw != 0) magX = AtLeastOnePixel(StartMagX * (sx * hw + u) / (sx * hw), d->Width);
        if (sy != 0 && hh != 0) magY = AtLeastOnePixel(StartMagY * (sy * hh + v) / (sy * hh), d->Height);
        // Where the anchor lands in the parent with the start and with the new magnification.
        const double oldX = d->PosX, oldY = d->PosY, oldMagX = d->MagX, oldMagY = d->MagY;
        double ax[2] = {-sx * hw, -sx * hw}, ay[2] = {-sy * hh, -sy * hh};
        d->PosX = StartPosX;
        d->PosY = -StartPosYDown;
        d->MagX = StartMagX;
        d->MagY = StartMagY;
        LocalToAncestor(d, d->Parent, &ax[0], &ay[0], 1);
        d->MagX = magX;
        d->MagY = magY;
        LocalToAncestor(d, d->Parent, &ax[1], &ay[1], 1);
        const double posX = StartPosX + ax[0] - ax[1];
        const double posY = -(StartPosYDown + ay[0] - ay[1]);
        d->PosX = oldX;
        d->PosY = oldY;
        d->MagX = oldMagX;
        d->MagY = oldMagY;
        if (magX != oldMagX || magY != oldMagY || posX != oldX || posY != oldY) {
            d->MagX = magX;
            d->MagY = magY;
            d->PosX = posX;
            d->PosY = posY;
            TObj::PublishMagX(d, nullptr);
            if (w.Alive()) TObj::PublishMagY(d, nullptr);
            if (w.Alive()) TObj::PublishPosX(d, nullptr);
            if (w.Alive()) TObj::PublishPosY(d, nullptr);
        }
    }
    if (w.Alive()) d->Lock = lock;
}

// Rotate and stretch about the anchor A (the middle of the opposite edge): the part turns by the
// angle the pointer sweeps around A, its length along the handle's axis becomes the distance of
// the pointer from A, and its centre lies half-way between them.
void TSimMainF::DragRotateStretch(TObj* d, int x, int y, int sx, int sy) {
    const double hw = d->Width / 2.0, hh = d->Height / 2.0;
    double mx, my, ax, ay, gx, gy;
    MapPoint(DragParentTransform.Inv, x, y, mx, my);
    MapPoint(DragToParentTransform.Fwd, -sx * hw, -sy * hh, ax, ay);
    MapPoint(DragToParentTransform.Fwd, sx * hw, sy * hh, gx, gy);
    if ((mx == ax && my == ay) || (gx == ax && gy == ay)) return;
    const double a = std::atan2(my - ay, mx - ax);
    if (RefAngle == 1e10) RefAngle = std::atan2(gy - ay, gx - ax);
    DragAngle += WrapAngle(a - RefAngle);
    RefAngle = a;
    const double stretch = std::hypot(mx - ax, my - ay) / std::hypot(gx - ax, gy - ay);
    double magX = StartMagX, magY = StartMagY;
    if (sx == 0)
        magY = AtLeastOnePixel(StartMagY * stretch, d->Height);
    else
        magX = AtLeastOnePixel(StartMagX * stretch, d->Width);
    const double angle = -DragAngle, posX = (mx + ax) / 2, posY = -(my + ay) / 2;
    if (angle == d->Angle && magX == d->MagX && magY == d->MagY && posX == d->PosX && posY == d->PosY) return;
    d->Angle = angle;
    d->MagX = magX;
    d->MagY = magY;
    d->PosX = posX;
    d->PosY = posY;
    TObjWatch w(d);
    TObj::PublishAngle(d, nullptr);
    if (w.Alive()) TObj::PublishMagX(d, nullptr);
    if (w.Alive()) TObj::PublishMagY(d, nullptr);
    if (w.Alive()) TObj::PublishPosX(d, nullptr);
    if (w.Alive()) TObj::PublishPosY(d, nullptr);
}

// Turning the parent's pages by the part's angle: the pointer's sweep around the part's start
// position is added to the part's (negated) angle, and the parent goes to the page position at
// which the part would show that angle, interpolated between the nearest page and a neighbour
// on the other side. When the part's angles over the pages span whole turns, the angle is taken
// round into that span first, so the pages repeat with every turn.
void TSimMainF::DragParentByAngle(TObj* d, int x, int y) {
    TObj* parent = d->Parent;
    const int n = parent ? TObj::PageCount(parent) : 0;
    if (n == 0) return;
    // Pages moved under the part (its parent plays): start from the angle the part shows now.
    if (parent->PagePos != StartParentPage) DragAngle = -d->Angle;
    double px, py;
    MapPoint(DragParentTransform.Inv, x, y, px, py);
    const double dx = px - StartPosX, dy = py - StartPosYDown;
    if (dx == 0.0 && dy == 0.0) return;
    const double a = std::atan2(dy, dx);
    DragAngle += WrapAngle(a - RefAngle);
    RefAngle = a;
    double target = DragAngle;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool everyPage = true;
    for (int i = 0; i < n && everyPage; ++i) {
        const TPageEntry* e = TObj::FindPageEntry(d, i);
        if (!e) {
            everyPage = false;
            break;
        }
        lo = std::min(lo, e->Angle);
        hi = std::max(hi, e->Angle);
    }
    if (everyPage && hi != lo) {
        const double range = hi - lo, rest = std::fmod(range, 2 * M_PI);
        if (rest < 1e-8 || rest > 2 * M_PI - 1e-8) target += std::floor((-target - lo) / range) * range;
    }
    // The value of a page: how far the wanted angle is from the part's angle on it (0 = there).
    auto valueOf = [&](int i, double& v) {
        const TPageEntry* e = TObj::FindPageEntry(d, i);
        if (!e) return false;
        v = target + e->Angle;
        return true;
    };
    int best = -1;
    double bestV = 1e6;
    for (int i = 0; i < n; ++i) {
        double v;
        if (valueOf(i, v) && std::fabs(v) < std::fabs(bestV)) {
            best = i;
            bestV = v;
        }
    }
    if (best < 0) return;
    double pos = best;
    if (bestV != 0.0) {
        int side = 0;
        double other = 0.0;
        for (const int s : {-1, +1}) {
            double v;
            if (valueOf(((best + s) % n + n) % n, v) && v * bestV < 0 &&
                (side == 0 || std::fabs(v) < std::fabs(other))) {
                side = s;
                other = v;
            }
        }
        if (side != 0) pos += side * std::fabs(bestV) / (std::fabs(bestV) + std::fabs(other));
    }
    pos = std::fmod(pos, double(n));
    if (pos < 0) pos += n;
    StartParentPage = pos;
    if (pos != parent->PagePos) TObj::SetPageNoFrom(parent, nullptr, pos);
}

double TSimMainF::GetMousePosInObj(TObj* part, int axis) {
    TObj* context = MouseContextObj;
    if (!Started || !context || !part) return 0.0;
    double x = ViewScaleX != 0.0 ? LastMouseX / ViewScaleX : 0.0;
    double y = ViewScaleY != 0.0 ? LastMouseY / ViewScaleY : 0.0;
    if (part != context) {
        // From the window's view root up to the document root, then down into the part.
        TObj* root = context;
        while (root->Parent)
            root = root->Parent;
        LocalToAncestor(context, root, &x, &y, 1);
        ObjTransform t;
        TObj::GetScaledRect(part, root, 1.0, &t);
        MapPoint(t.Inv, x, y, x, y);
    }
    return axis == 0 ? x : -y;
}

void TSimMainF::ResendMouseMove() {
    if (!App().IsRunning && !MouseWindowKnown) return;
    TMainForRunF* form = AppGlobals().MainForRunF;
    QWidget* window = MouseWindow.data();
    if (!MouseWindowKnown || (window && window == form)) {
        if (form) form->FormMouseMove(nullptr, 0, 0, 0);
        return;
    }
    if (window) {
        // Another window of the program (an object edit window): a move at the cursor's place.
        const QPointF at = window->mapFromGlobal(QCursor::pos());
        QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton,
                         QGuiApplication::mouseButtons(), Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        return;
    }
    // The window is gone: the window system reports a move to whichever window is under the cursor.
    QCursor::setPos(QCursor::pos());
}

bool TSimMainF::SetMouseOver(TObj* part, bool on) {
    if (!part) return false;
    if (KindHas(part, kfLiveControl)) on = false;
    TObjSettings& st = part->Settings;
    if (((st.SettingsFlags & 0x40) != 0) == on) return false;
    TObjWatch w(part);
    if (on) {
        st.SettingsFlags |= 0x40;
        if (st.MouseOverAnim()) StepPage(part, +1);
    } else {
        st.SettingsFlags &= uint8_t(~0x40);
        if (st.MouseOverAnim() && part->PagePos > 0) StepPage(part, -1);
    }
    if (w.Alive()) TObj::FireEvent(part, svMouseOver);
    return true;
}

void TSimMainF::ClearMouseOver(TObj* part) {
    if (!part) return;
    TObjWatch w(part);
    SetMouseOver(part, false);
    // Handlers may add or remove children: the list is read afresh at every step.
    for (size_t k = 0; w.Alive() && k < part->Children.size(); ++k)
        ClearMouseOver(part->Children[k]);
}
