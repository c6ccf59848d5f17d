/*
 * Stateless wrappers over the standard steady clock, the thread sleep and Qt's application object.
 */
#include "platform/Platform.h"

#include <QGuiApplication>
#include <chrono>
#include <thread>

namespace platform {
uint32_t TickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so 4294967296 ms reads as 0; uint32_t subtraction still
    // gives the right span across one wrap.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool HasApplication() { return QCoreApplication::instance() != nullptr; }
} // namespace platform
