// Windows over the desktop: whether the window system composes translucent windows (needed to
// see the desktop through a window), switching a window's stay-on-top state and its per-pixel
// transparency, and its input region (the pixels whose clicks it takes).
#pragma once

#include <Qt>

class QRegion;
class QWidget;

// A compositing manager runs: on X11 the owner of the screen's "_NET_WM_CM_S0" selection; Wayland
// always composes; the off-screen platform never does.
bool CompositingActive();
// Tests fix the answer: -1 asks the window system, 0 or 1 is the answer.
void SetCompositingOverride(int value);

// The window system takes an input shape for a window, so clicks outside it reach what lies
// below (X11 shapes; Wayland input regions).
bool HasInputShape();

// A window flag (stay-on-top, frameless) on or off on the window as it is, neither hidden nor
// moved.
void SetWindowFlagInPlace(QWidget* window, Qt::WindowType flag, bool on);
void SetStayOnTop(QWidget* window, bool on);
// Pixels painted with alpha 0 show what lies below (a compositing manager is needed). The change
// applies to the native window, which is made anew when shown.
void SetTranslucentWindow(QWidget* window, bool on);
// Only clicks inside region reach the window; an empty region: every pixel of the window.
void SetInputRegion(QWidget* window, const QRegion& region);
