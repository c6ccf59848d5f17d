#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace {
// Left edge of a window moved out of the way (off every screen).
constexpr int kParkedLeft = -30000;
// Time the window system and a compositing manager take to show what lay under the window.
constexpr unsigned long kExposeMs = 60;
} // namespace

bool CanGrabScreen() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QImage GrabScreenBehind(QWidget* window, QPoint* screenTopLeft) {
    if (!CanGrabScreen()) return {};
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect geometry = screen->geometry();
    if (screenTopLeft) *screenTopLeft = geometry.topLeft();
    const bool park = window && window->isVisible();
    const QPoint at = park ? window->pos() : QPoint();
    if (park) {
        window->move(kParkedLeft, at.y());
        QGuiApplication::sync();
        QThread::msleep(kExposeMs);
    }
    const QPixmap shot = screen->grabWindow(0);
    if (park) {
        window->move(at);
        QGuiApplication::sync();
    }
    if (shot.isNull()) return {};
    QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    // A screen with a device pixel ratio other than 1 gives device pixels: the board counts in
    // the screen's own (logical) pixels.
    if (image.size() != geometry.size() && !geometry.isEmpty())
        image = image.scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32);
}
