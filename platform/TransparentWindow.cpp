/*
 * Asks the window system what it can do with windows over the desktop, and changes flags,
 * translucency and input area of existing windows. The platform name chooses the path: on X11 the
 * compositing manager is looked up over Qt's own xcb connection, Wayland counts as composing, and
 * other platforms do not. An override, when set, answers before any of that.
 */
#include "platform/TransparentWindow.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace {
int gCompositingOverride = -1;

bool OnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool X11CompositingActive() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    static const char kName[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    if (!atom) return false;
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    if (!owner) return false;
    const bool active = owner->owner != XCB_NONE;
    std::free(owner);
    return active;
}
} // namespace

bool CompositingActive() {
    if (gCompositingOverride >= 0) return gCompositingOverride != 0;
    if (OnX11()) return X11CompositingActive();
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetCompositingOverride(int value) {
    gCompositingOverride = value;
}

bool HasInputShape() {
    return OnX11() || QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetWindowFlagInPlace(QWidget* window, Qt::WindowType flag, bool on) {
    if (!window || bool(window->windowFlags() & flag) == on) return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(flag, on);
    if (QWindow* native = window->windowHandle()) {
        // The window system takes the change on the window as it is: the widget's own
        // setWindowFlags would hide the window and give it a new frame.
        window->overrideWindowFlags(flags);
        native->setFlags(flags);
        return;
    }
    // Without a native window there is nothing on screen to hide or reframe, so the ordinary
    // setter will do.
    window->setWindowFlags(flags);
}

void SetStayOnTop(QWidget* window, bool on) {
    SetWindowFlagInPlace(window, Qt::WindowStaysOnTopHint, on);
}

void SetTranslucentWindow(QWidget* window, bool on) {
    if (!window || window->testAttribute(Qt::WA_TranslucentBackground) == on) return;
    window->setAttribute(Qt::WA_TranslucentBackground, on);
    // Qt turns this attribute on together with translucency but does not turn it off again, so
    // switching back needs the explicit call.
    window->setAttribute(Qt::WA_NoSystemBackground, on);
}

void SetInputRegion(QWidget* window, const QRegion& region) {
    if (!window) return;
    if (region.isEmpty())
        window->clearMask();
    else
        window->setMask(region);
}
