// Waiting in tests for what another thread or process does: as long as it takes, up to a limit
// that only a hang reaches, so that a test never fails because the machine is slow or loaded.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Far beyond any wait a loaded machine needs.
inline constexpr std::chrono::milliseconds kTestHangLimit = std::chrono::minutes(5);
inline constexpr int kTestHangLimitMs = static_cast<int>(kTestHangLimit.count());

// Checks done() until it holds, calling step (when given) and pausing between checks; false
// when the hang limit passed first.
inline bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
    const auto limit = std::chrono::steady_clock::now() + kTestHangLimit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > limit) return false;
        if (step) step();
        std::this_thread::sleep_for(pause);
    }
}

// Runs the file-open queue of a page cache (FileM()) until it is empty and its thread has ended;
// false when it never does.
template <class TCache>
bool RunOpenQueueToItsEnd(TCache& m) {
    return WaitUntil([&] { return m.ExecQueueSize() == 0 && !m.HasExecThread(); }, [&] { m.FileTimerTimer(); },
                     std::chrono::milliseconds(2));
}
