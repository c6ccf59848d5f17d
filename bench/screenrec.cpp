// The screen recording's cost: a 1280 x 720 area recorded for 10 s at 10 and at 20 pages a
// second while a bar moves across it every frame, on an X server of its own (Xvfb) unless
// PICTAVO_BENCH_DISPLAY names one. Prints the CPU time the recording took (user and system, from
// /proc/self/stat) as a share of one core, and the frame slots that were missed. The recording
// should stay under 30 % of one core and miss no slot.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BenchRounds.h"
#include "export/RecScreenInput.h"
#include "export/RecScreenRec.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"

extern char** environ;

namespace {

constexpr int W = 1280, H = 720, Seconds = 10;

// User and system time of this process in clock ticks.
long long CpuTicks() {
    std::ifstream f("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(all.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

pid_t StartServer(std::string& display) {
    for (int n = 1280 + getpid() % 100; n < 1400; ++n) {
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
        display = ":" + std::to_string(n);
        const char* argv[] = {"/usr/bin/Xvfb", display.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
        for (int tries = 0; tries < 200; ++tries) {
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            const bool ok = !xcb_connection_has_error(c);
            xcb_disconnect(c);
            if (ok) return pid;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}

// A full-screen window of our own and a bar that moves along it.
struct TScene {
    xcb_connection_t* C = xcb_connect(nullptr, nullptr);
    xcb_window_t Win = 0;
    xcb_gcontext_t Gc = 0;
    TScene() {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
        Win = xcb_generate_id(C);
        const uint32_t values[2] = {0x808080, 1};
        xcb_create_window(C, XCB_COPY_FROM_PARENT, Win, s->root, 0, 0, W, H, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(C, Win);
        Gc = xcb_generate_id(C);
        xcb_create_gc(C, Gc, Win, 0, nullptr);
        Sync();
    }
    ~TScene() { xcb_disconnect(C); }
    void Sync() { free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr)); }
    void Step(int n) {
        const uint32_t grey = 0x808080, red = 0xD02020;
        xcb_change_gc(C, Gc, XCB_GC_FOREGROUND, &grey);
        const xcb_rectangle_t all{0, 0, W, H};
        xcb_poly_fill_rectangle(C, Win, Gc, 1, &all);
        xcb_change_gc(C, Gc, XCB_GC_FOREGROUND, &red);
        const xcb_rectangle_t bar{int16_t((n * 16) % W), 0, 40, H};
        xcb_poly_fill_rectangle(C, Win, Gc, 1, &bar);
        Sync();
    }
};

void Run(int speed, const char* label) {
    TScene scene;
    TXRecInput in;
    if (!in.Ok() || !in.SetArea(0, 0, W, H)) {
        std::printf("screen recording: the X server gives no raw input events or pixels\n");
        return;
    }
    TPFile store("");
    TVFile temp(store, "*TempData");
    temp.Clear();
    TRecStartSettings s;
    s.Speed = speed;
    s.Stop = TRecStartSettings::StopEsc;
    int grabs = 0, steps = 0;
    const uint32_t start = HelperTick();
    TRecLoopIo io;
    io.Input = &in;
    io.Tick = [] { return HelperTick(); };
    io.Grab = [&](uint8_t* f) {
        ++grabs;
        return in.Grab(f);
    };
    // The scene changes between frames, as a program on the screen would.
    io.Pump = [&] { scene.Step(++steps); };
    io.Activated = [&] { return HelperTick() - start >= uint32_t(Seconds * 1000); };
    const long long cpu0 = CpuTicks();
    const auto t0 = std::chrono::steady_clock::now();
    TRecLoop loop(s, io, W, H, in.FrameFormat());
    loop.Run(temp, 1ll << 31);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = double(CpuTicks() - cpu0) / double(sysconf(_SC_CLK_TCK));
    std::printf("screen recording %dx%d at %s: %.1f %% of one core (%.2f s CPU in %.2f s), %d frames, %d slots missed, "
                "%.1f MB written (limit 30 %%, no slot missed)\n",
                W, H, label, 100.0 * cpu / wall, cpu, wall, grabs, loop.Frames - grabs, double(loop.Written) / 1e6);
    temp.Clear();
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    std::string display;
    pid_t server = 0;
    if (const char* d = getenv("PICTAVO_BENCH_DISPLAY")) {
        display = d;
    } else {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            std::printf("screen recording: Xvfb is not installed\n");
            return 0;
        }
        server = StartServer(display);
        if (!server) {
            std::printf("screen recording: no X server could be started\n");
            return 1;
        }
    }
    setenv("DISPLAY", display.c_str(), 1);
    Run(2, "10 pages/s");
    Run(0, "20 pages/s");
    if (server) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return 0;
}
