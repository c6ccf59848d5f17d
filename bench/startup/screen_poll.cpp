// Start-up timing under an X server: takes the screen as it is, starts a program, and polls the
// screen until it stops changing. Prints one line of figures:
//   first=<ms> mapped=<ms> settled=<ms> rss_kb=<kB> cpu_ms=<ms> box=<w>x<h>
// first: exec to the first frame in which the pixels that differ from the screen before the
// start are not all of one colour (the first painted window: a window only filled with its
// background does not count); mapped: exec to the first frame with any changed pixel; settled: exec to the last change before the screen stayed
// still for the quiet time; rss_kb and cpu_ms: the program's resident memory and processor time
// (user + system) at rest, read once the screen has settled; box: the changed area.
// The program is ended (SIGTERM, then SIGKILL) before the poller exits, and the processes it
// started are waited for (at most 10 s), so that the next start does not run beside them.
// Usage: startup_screen_poll [--quiet MS] [--timeout MS] program [arguments...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct TScreenGrab {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    uint16_t W = 0, H = 0;

    bool Open() {
        int n = 0;
        Conn = xcb_connect(nullptr, &n);
        if (!Conn || xcb_connection_has_error(Conn)) return false;
        const xcb_setup_t* setup = xcb_get_setup(Conn);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < n && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return false;
        Root = it.data->root;
        W = it.data->width_in_pixels;
        H = it.data->height_in_pixels;
        return true;
    }
    // The whole screen's pixels (32 bits each); false when the server refused.
    bool Take(std::vector<uint32_t>& out) {
        xcb_get_image_cookie_t c = xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root, 0, 0, W, H, ~0u);
        xcb_get_image_reply_t* r = xcb_get_image_reply(Conn, c, nullptr);
        if (!r) return false;
        const int len = xcb_get_image_data_length(r);
        const size_t n = size_t(W) * H;
        if (len < 0 || size_t(len) < n * 4) {
            free(r);
            return false;
        }
        out.resize(n);
        std::memcpy(out.data(), xcb_get_image_data(r), n * 4);
        free(r);
        return true;
    }
};

// Resident memory (kB) and processor time (ms) of a process; zeros when it has gone.
void Usage(pid_t pid, long& rssKb, double& cpuMs) {
    rssKb = 0;
    cpuMs = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rssKb = std::atol(line.c_str() + 6);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
        if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (k == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    cpuMs = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    int quietMs = 1500, timeoutMs = 30000;
    int a = 1;
    for (; a + 1 < argc && argv[a][0] == '-' && argv[a][1] == '-'; a += 2) {
        if (std::strcmp(argv[a], "--quiet") == 0) quietMs = std::atoi(argv[a + 1]);
        else if (std::strcmp(argv[a], "--timeout") == 0) timeoutMs = std::atoi(argv[a + 1]);
    }
    if (a >= argc) {
        std::fprintf(stderr, "usage: %s [--quiet MS] [--timeout MS] program [arguments...]\n", argv[0]);
        return 2;
    }
    TScreenGrab grab;
    if (!grab.Open()) {
        std::fprintf(stderr, "screen_poll: no X server\n");
        return 1;
    }
    std::vector<uint32_t> before, prev, now;
    if (!grab.Take(before)) return 1;
    prev = before;
    const Clock::time_point start = Clock::now();
    // The program's own processes are in a process group of its own and, left behind when it
    // ends, become this process's children.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        setpgid(0, 0);
        execvp(argv[a], argv + a);
        _exit(127);
    }
    setpgid(pid, pid);
    double first = -1, mapped = -1, settled = -1;
    Clock::time_point lastChange = start;
    int x0 = grab.W, y0 = grab.H, x1 = -1, y1 = -1;
    bool ended = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (!grab.Take(now)) break;
        const Clock::time_point t = Clock::now();
        if (now != prev) {
            lastChange = t;
            settled = Ms(start, t);
            if (mapped < 0) mapped = settled;
            bool anyChanged = false, oneColour = true;
            uint32_t colour = 0;
            for (int y = 0; y < grab.H; ++y)
                for (int x = 0; x < grab.W; ++x) {
                    const uint32_t p = now[size_t(y) * grab.W + x] & 0xFFFFFFu;
                    if (p != (before[size_t(y) * grab.W + x] & 0xFFFFFFu)) {
                        if (!anyChanged) colour = p;
                        anyChanged = true;
                        oneColour = oneColour && p == colour;
                        if (x < x0) x0 = x;
                        if (x > x1) x1 = x;
                        if (y < y0) y0 = y;
                        if (y > y1) y1 = y;
                    }
                }
            if (first < 0 && anyChanged && !oneColour) first = settled;
            prev.swap(now);
        }
        if (mapped >= 0 && Ms(lastChange, t) >= quietMs) break;
        if (Ms(start, t) >= timeoutMs) break;
    }
    long rss = 0;
    double cpu = 0;
    if (!ended) Usage(pid, rss, cpu);
    std::printf("first=%.1f mapped=%.1f settled=%.1f rss_kb=%ld cpu_ms=%.0f box=%dx%d%s\n", first, mapped, settled, rss, cpu,
                x1 >= x0 ? x1 - x0 + 1 : 0, y1 >= y0 ? y1 - y0 + 1 : 0, ended ? " ended" : "");
    if (!ended) {
        kill(pid, SIGTERM);
        bool gone = false;
        for (int k = 0; k < 100 && !gone; ++k) {
            gone = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // What the program started and left running.
    for (int k = 0; k < 500 && waitpid(-pid, nullptr, WNOHANG) >= 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return first >= 0 ? 0 : 1;
}
