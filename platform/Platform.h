// Our layer in place of the desktop platform: tick count, sleeping and the application object.
#pragma once
#include <cstdint>

namespace platform {
// Milliseconds since an arbitrary start, wrapping like a 32-bit tick counter.
uint32_t TickCount();
void SleepMs(uint32_t ms);
// True when a QApplication (or QGuiApplication) exists.
bool HasApplication();
} // namespace platform
