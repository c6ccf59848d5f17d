// The screen as the recorder reads it: the whole screen through the window system, the
// top-level windows through the X11 connection, window resizing, the task bar.
#pragma once

#include <string>

#include "export/RecScreen.h"

// Empty when the screen can be read; else the reason shown to the user (a Wayland session).
std::string ScreenUnreadableReason();
// The recorder's source on this desktop.
TRecScreenSource DesktopScreenSource();
