// The recorder on a real X server (Xvfb of the test's own): the window list holds a window the
// test made, a click selects it, and its still picture has the window's pixels.
#include "tests/export/HtmlFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "export/RecScreen.h"
#include "export/ScreenGrab.h"

extern char** environ;

namespace {

class ScreenGrabTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (tools/setup.sh installs it)";
        const char* old = getenv("DISPLAY");
        OldDisplay = old ? old : "";
        HadDisplay = old != nullptr;
        // A display number of our own: the first that the server accepts.
        for (int n = 150 + getpid() % 50; n < 260 && !Conn; ++n) {
            if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"/usr/bin/Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
            if (posix_spawn(&Server, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
            // Wait until the server answers (or has given up on that number).
            for (int tries = 0; tries < 400; ++tries) {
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
        const uint32_t values[2] = {s->black_pixel, 1};
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, win, s->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(Conn, win);
        Sync();
        const xcb_gcontext_t gc = xcb_generate_id(Conn);
        xcb_create_gc(Conn, gc, win, 0, nullptr);
        std::vector<uint8_t> data(size_t(w) * size_t(h) * 4);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const uint32_t v = Pattern(i, j);
                uint8_t* p = &data[(size_t(j) * size_t(w) + size_t(i)) * 4];
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0;
            }
        xcb_put_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, uint16_t(w), uint16_t(h), 0, 0, 0, 24,
                      uint32_t(data.size()), data.data());
        Sync();
        return win;
    }
    static uint32_t Pattern(int i, int j) { return 0xFF000000u | uint32_t(i * 2) << 16 | uint32_t(j * 2) << 8 | uint32_t((i ^ j) & 255); }
    void Sync() { free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr)); }

    xcb_connection_t* Conn = nullptr;
    pid_t Server = 0;
    std::string OldDisplay;
    bool HadDisplay = false;
};

TEST_F(ScreenGrabTest, AClickedWindowIsTakenWithItsPixels) {
    const xcb_window_t win = MakeWindow(100, 80, 120, 90);
    MakeWindow(400, 300, 50, 40);
    EXPECT_EQ(ScreenUnreadableReason(), "");
    TRecScreen r(DesktopScreenSource());
    ASSERT_TRUE(r.CaptureScreen(TRect{}));
    EXPECT_EQ(r.Screen.Width, 640);
    EXPECT_EQ(r.Screen.Height, 480);
    ASSERT_GE(r.WindowList.size(), 2u);
    EXPECT_EQ(r.WindowList[0].Window, (TRect{400, 300, 450, 340})) << "the window made last is on top";
    // A click in the middle of the window selects it.
    r.MouseDown(160, 125, true);
    r.MouseUp(160, 125, true, false);
    EXPECT_EQ(r.SelectedWindow, win);
    EXPECT_EQ(r.Selection, (TRect{100, 80, 220, 170}));
    TObj* part = r.StillCapture(Root.get());
    ASSERT_NE(part, nullptr);
    TImg expected(0, 0, 120, 90);
    for (int j = 0; j < 90; ++j)
        for (int i = 0; i < 120; ++i) expected.Row(j)[i] = Pattern(i, j);
    EXPECT_TRUE(ImageObjData(part)->PageEquals(0, expected));
}

} // namespace
