// The run engine's run-time mouse: which part takes the mouse, presses, moves and releases on
// parts while the board runs. A click steps or plays the part's pages or its parent's and runs
// its @mouseclick listeners; a drag moves a draggable part. The windows do the hit test and
// hand over view coordinates, their view root and their scale.
#include "shell/SimMain.h"

#include <cmath>

#include "model/EventCodes.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"

namespace {

constexpr int kFarMoveSq = 25;     // squared distance beyond which the press counts as moved
constexpr uint32_t kLongPressMs = 500;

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
    LastMouseX = x;
    LastMouseY = y;
    MouseContextObj = context;
    MouseWindow = window;
    ViewScaleX = scaleX;
    ViewScaleY = scaleY;
    if (ButtonsHeld) return;
    TRunEngineState& s = SimState();
    if (TObj* f = FocusAround(context, hitPart)) {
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
    if (!Started) return;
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
    const int parentMode = MouseModeByte >> 4;
    if (parentMode == 5 || parentMode == 6) {
        // Turning the parent's pages by the part's angle (6) is not carried out yet: such a
        // press only picks the part.
        MouseDragMode = 0;
        DragTargetObj = m;
        PressContextObj = context;
        PressGrabCode = 0;
        if (parentMode == 6 || !m->Parent || TObj::PageCount(m->Parent) == 0 || m == context) {
            SetDragObj(nullptr);
            DragTargetObj = m;
        } else {
            SetDragObj(m);
            TObj::GetViewRect(m->Parent, context, scaleX, scaleY, &DragParentTransform);
            StartPosX = m->PosX;
            StartPosYDown = -m->PosY;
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
                SetDragObj(t);
                TObj::GetViewRect(t->Parent, context, scaleX, scaleY, &DragParentTransform);
                TObj::GetViewRect(t, context, scaleX, scaleY, &DragObjTransform);
                StartPosX = t->PosX;
                StartPosYDown = -t->PosY;
                StartMagX = t->MagX;
                StartMagY = t->MagY;
                DragAngle = -t->Angle;
                RefAngle = 1e10;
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

void TSimMainF::RunMouseMove(int x, int y) {
    if (Binding.MouseMove) {
        Binding.MouseMove(x, y);
        return;
    }
    if (!Started) return;
    LastMouseX = x;
    LastMouseY = y;
    const int dx = x - RunPressX, dy = y - RunPressY;
    if (dx * dx + dy * dy > kFarMoveSq && !MovedFar) {
        CheckLongPress();
        MovedFar = 1;
    }
    TObj* d = SimState().DragObj;
    if (!d) return;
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
    if (parentMode == 6) return;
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

void TSimMainF::ClickAction(TObj* part, int pressMs, TObj* cause) {
    // A playing part stops, a still one plays its pages for ever.
    auto PlayOrStop = [this](TObj* o) {
        if (o->Settings.Playing)
            StopObj(o);
        else
            PlayObj(o, 0, 0);
    };
    (void)cause;
    if (!Started || !part) return;
    int modes = MouseModeByte;
    if (pressMs < 0) {
        pressMs = pressMs == -1 ? 0 : int(kLongPressMs);
        modes = part->Settings.MouseModes;
    }
    TRunEngineState& s = SimState();
    TObjWatch w(part);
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

// A handle drag of drag modes 2 (rotate about the centre), 3 (resize) and 4 (resize; its
// rotate-and-stretch switch is not carried out yet). A resize keeps the opposite point in place.
void TSimMainF::DragHandle(TObj* d, int x, int y) {
    if (MouseDragMode == 2) GrabSwitched = 1;
    TObjWatch w(d);
    const bool lock = d->Lock;
    d->Lock = false;
    if (GrabSwitched) {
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
        double u0, v0, u1, v1;
        MapPoint(DragObjTransform.Inv, RunPressX, RunPressY, u0, v0);
        MapPoint(DragObjTransform.Inv, x, y, u1, v1);
        const double u = (u1 - u0) / 2, v = (v1 - v0) / 2;
        const int sx = kHandleDir[PressGrabCode - 2][0], sy = kHandleDir[PressGrabCode - 2][1];
        const double hw = d->Width / 2.0, hh = d->Height / 2.0;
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

bool TSimMainF::SetMouseOver(TObj* part, bool on) {
    if (!part) return false;
    if (part->Kind == okControl) on = false;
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
