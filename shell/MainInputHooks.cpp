/*
 * Keeps one current hook object that input code reaches through MainInputHooks(), and gives the
 * default bodies of its virtual calls. The defaults forward to the simulation's objects, set
 * fields on SimMainF or on the form passed in, or ask Qt. A replacement takes effect at the next
 * MainInputHooks() call.
 */
#include "shell/MainInputHooks.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/MainInputRules.h"
#include "shell/SimMain.h"
#include "model/Host.h"
#include "model/Progress.h"

namespace {
TMainInputHooks gDefaultInputHooks;
TMainInputHooks* gInputHooks = &gDefaultInputHooks;
} // namespace

TMainInputHooks& MainInputHooks() {
    return *gInputHooks;
}

void InstallMainInputHooks(TMainInputHooks* hooks) {
    // The replaced object is not deleted. An installer must pass null before destroying its own
    // object, or later calls would use a dangling pointer.
    gInputHooks = hooks ? hooks : &gDefaultInputHooks;
}

TObj* TMainInputHooks::FindClickableObj(TObj* context, TObj* part, bool windowDragsWhole) {
    return FindClickableObjRule(context, part, SimState().FocusObj, App().BoardMode != 0, QVExeDM().EditMode(),
                                windowDragsWhole);
}

void TMainInputHooks::UserTogglePause() {
    SimMain().UserTogglePause();
}

void TMainInputHooks::SetFocusObj(TObj* part) {
    SimMain().SetFocusObj(part);
}

TObj* TMainInputHooks::PendingFocusObj() {
    return SimMainF ? SimMainF->PendingFocusObj : nullptr;
}

void TMainInputHooks::SetPendingFocusObj(TObj* part) {
    // Without a SimMainF the part is dropped, and PendingFocusObj() goes on returning null.
    if (SimMainF) SimMainF->PendingFocusObj = part;
}

void TMainInputHooks::SetHoverRecheckPending() {
    if (SimMainF) SimMainF->HoverRecheckPending = 1;
}

void TMainInputHooks::SetOverlayCatchMouse(TMainForRunF* form, bool catchAll) {
    if (form) form->OverlayCatchMouse = catchAll ? 1 : 0;
}

QPoint TMainInputHooks::CursorPos() {
    return QCursor::pos();
}

void TMainInputHooks::SetCursorPos(const QPoint& pos) {
    QCursor::setPos(pos);
}

bool TMainInputHooks::CursorOverMainWindow(TMainForRunF* form) {
    // widgetAt() needs a QApplication; with no application object, or one without widgets, the
    // answer is false.
    if (!form || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QWidget* w = QApplication::widgetAt(QCursor::pos());
    // window() climbs to the top-level widget, so child widgets match while a separate popup
    // window does not.
    return w && w->window() == form;
}

int TMainInputHooks::ButtonsHeld() {
    return ButtonSetFromQt(QGuiApplication::mouseButtons());
}

uint32_t TMainInputHooks::Tick() {
    return HelperTick();
}

void TMainInputHooks::BringToFront(TMainForRunF* form) {
    if (form && !form->isActiveWindow()) form->activateWindow();
}
