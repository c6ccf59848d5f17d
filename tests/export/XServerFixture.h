// A real X server of the test's own (Xvfb on a free display number, 640 x 480 x 24), with
// windows the test makes and input it injects through XTest.
#pragma once

#include "tests/export/HtmlFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Runs each test against an X server started for it alone, so its windows and injected input stay
// apart from a desktop's. SetUp looks for a free display number, starts the server, connects and
// sets DISPLAY, which lets code that connects by that variable reach the same screen. The helpers
// send their requests over Conn and wait for the server, so another client that looks afterwards
// finds them done. TearDown closes the connection, stops the server and puts DISPLAY back.
extern char** environ;

class XServerTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
        const char* old = getenv("DISPLAY");
        OldDisplay = old ? old : "";
        HadDisplay = old != nullptr;
        // A display number of our own: the first that the server accepts.
        for (int n = 150 + getpid() % 50; n < 260 && !Conn; ++n) {
            // A socket file of that number means the number is taken. The search starts between
            // 150 and 199 by process number, so tests running side by side tend to begin at
            // different ones: process 1234 starts at 184.
            if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"/usr/bin/Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
            if (posix_spawn(&Server, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
            // Wait until the server answers (or has given up on that number).
            for (int tries = 0; tries < 400; ++tries) {
                // xcb_connect gives an object even on failure, so a failed one has to be
                // disconnected too. 400 tries 20 ms apart allow about 8 seconds.
                xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
                if (!xcb_connection_has_error(c)) {
                    Conn = c;
                    setenv("DISPLAY", display.c_str(), 1);
                    break;
                }
                xcb_disconnect(c);
                if (waitpid(Server, nullptr, WNOHANG) == Server) break;
                usleep(20000);
            }
            if (!Conn) {
                kill(Server, SIGTERM);
                waitpid(Server, nullptr, 0);
                // Zero tells TearDown that there is no server to stop.
                Server = 0;
            }
        }
        ASSERT_NE(Conn, nullptr) << "no X server could be started";
    }
    void TearDown() override {
        if (Conn) xcb_disconnect(Conn);
        if (Server > 0) {
            kill(Server, SIGTERM);
            waitpid(Server, nullptr, 0);
        }
        if (HadDisplay)
            setenv("DISPLAY", OldDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
        HtmlDocTest::TearDown();
    }
    // A window without a frame at (x, y) showing pixel(x, y) = colour of its own.
    xcb_window_t MakeWindow(int x, int y, int w, int h) {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
        const xcb_window_t win = xcb_generate_id(Conn);
        // The values must stand in the order of their mask bits: back pixel, then
        // override-redirect. The 1 keeps a window manager from framing or moving the window.
        const uint32_t values[2] = {s->black_pixel, 1};
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, win, s->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(Conn, win);
        // The window has to be mapped before the image is put, as drawing into an unmapped window
        // is lost.
        Sync();
        const xcb_gcontext_t gc = xcb_generate_id(Conn);
        xcb_create_gc(Conn, gc, win, 0, nullptr);
        std::vector<uint8_t> data(size_t(w) * size_t(h) * 4);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const uint32_t v = Pattern(i, j);
                uint8_t* p = &data[(size_t(j) * size_t(w) + size_t(i)) * 4];
                // Blue, green, red and an unused byte: the layout of a 32-bit pixel stored low
                // byte first.
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0;
            }
        xcb_put_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, uint16_t(w), uint16_t(h), 0, 0, 0, 24,
                      uint32_t(data.size()), data.data());
        Sync();
        return win;
    }
    // A key (by its key symbol) or a button (1 left, 2 middle, 3 right) pressed and let go
    // at once, as the window system delivers a click shorter than any poll.
    void Tap(bool key, uint32_t what) {
        const uint8_t code = key ? KeyCode(what) : uint8_t(what);
        xcb_test_fake_input(Conn, key ? XCB_KEY_PRESS : XCB_BUTTON_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(Conn, key ? XCB_KEY_RELEASE : XCB_BUTTON_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }
    void MovePointer(int x, int y) {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, int16_t(x), int16_t(y), 0);
        Sync();
    }
    uint8_t KeyCode(uint32_t sym) {
        const xcb_setup_t* setup = xcb_get_setup(Conn);
        const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
        xcb_get_keyboard_mapping_reply_t* m =
            xcb_get_keyboard_mapping_reply(Conn, xcb_get_keyboard_mapping(Conn, lo, uint8_t(hi - lo + 1)), nullptr);
        uint8_t code = 0;
        if (m) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m);
            const int per = m->keysyms_per_keycode, n = xcb_get_keyboard_mapping_keysyms_length(m);
            // The table holds per symbols for each key code in turn, so entry i belongs to code lo
            // + i / per: with lo 8 and per 7, entry 15 gives 10. The first match ends the search,
            // and 0 means not found.
            for (int i = 0; per > 0 && i < n && !code; ++i)
                if (syms[i] == sym) code = uint8_t(lo + i / per);
            free(m);
        }
        return code;
    }
    // Fills a window with one colour (0xRRGGBB).
    void Paint(xcb_window_t win, uint32_t rgb, int w, int h) {
        const xcb_gcontext_t gc = xcb_generate_id(Conn);
        xcb_create_gc(Conn, gc, win, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{0, 0, uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(Conn, win, gc, 1, &r);
        xcb_free_gc(Conn, gc);
        Sync();
    }
    // Red is twice the column, green twice the row, blue their exclusive or: Pattern(3, 5) is
    // 0xFF060A06. Rows must stay below 128, or the doubled row runs into red.
    static uint32_t Pattern(int i, int j) { return 0xFF000000u | uint32_t(i * 2) << 16 | uint32_t(j * 2) << 8 | uint32_t((i ^ j) & 255); }
    // The reply comes only after the server has handled this connection's earlier requests, so a
    // cheap question serves as a wait. xcb allocates the reply and the caller frees it.
    void Sync() { free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr)); }

    xcb_connection_t* Conn = nullptr;
    pid_t Server = 0;
    std::string OldDisplay;
    bool HadDisplay = false;
};
