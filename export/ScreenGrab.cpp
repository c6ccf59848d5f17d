// The recorder's screen source on X11: Qt reads the screen, xcb lists and resizes the
// top-level windows.
#include "export/ScreenGrab.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

// Gives the recorder a table of callbacks for an X11 desktop: grabbing the root window, listing
// and resizing windows, pausing, and finding the panel. Each xcb operation opens its own
// connection through this struct, checks Ok() and disconnects on return. Nothing is therefore kept
// between calls except the window id, which travels from ListWindows to Resize as a plain number.
// Rectangles exclude their right and bottom edges.
struct TXcb {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0, depth = 0;
    TXcb() {
        int n = 0;
        c = xcb_connect(nullptr, &n);
        // xcb_connect returns an object even on failure, and it must still be disconnected;
        // leaving here keeps root at 0, so Ok() is false.
        if (xcb_connection_has_error(c)) return;
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < n && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) {
            root = it.data->root;
            width = it.data->width_in_pixels;
            height = it.data->height_in_pixels;
            depth = it.data->root_depth;
        }
    }
    ~TXcb() {
        if (c) xcb_disconnect(c);
    }
    bool Ok() const { return c && !xcb_connection_has_error(c) && root; }
};

// A window's rectangle on the screen.
bool ScreenRect(TXcb& x, xcb_window_t w, TRect& r) {
    // Replies are malloc'ed, hence free. A window destroyed since it was listed yields no reply,
    // and r stays untouched.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr), &free);
    if (!g) return false;
    // Geometry positions are relative to the parent, so the window's own origin is translated to
    // the root: a child at 4,24 in a borderless frame at 100,50 gives 104,74.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> t(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr), &free);
    if (!t) return false;
    r = TRect{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
    return true;
}

bool Viewable(TXcb& x, xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> a(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr), &free);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

std::vector<xcb_window_t> Children(TXcb& x, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> q(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr),
                                                               &free);
    if (!q) return out;
    const xcb_window_t* c = xcb_query_tree_children(q.get());
    out.assign(c, c + xcb_query_tree_children_length(q.get()));
    return out;
}

std::vector<TRecWindow> ListWindows() {
    std::vector<TRecWindow> list;
    TXcb x;
    if (!x.Ok()) return list;
    std::vector<xcb_window_t> top = Children(x, x.root);
    std::reverse(top.begin(), top.end()); // the top of the stacking order first
    const QSize screen(x.width, x.height);
    for (xcb_window_t w : top) {
        if (!Viewable(x, w)) continue;
        TRecWindow e;
        e.Id = w;
        if (!ScreenRect(x, w, e.Window)) continue;
        // This stands when no viewable child has an area: the window is then its own client and
        // keeps its own id.
        e.Client = e.Window;
        // Under a window manager the program's window is the largest child of its frame.
        int64_t best = 0;
        for (xcb_window_t c : Children(x, w)) {
            TRect r;
            if (!Viewable(x, c) || !ScreenRect(x, c, r)) continue;
            const int64_t area = int64_t(r.Right - r.Left) * (r.Bottom - r.Top);
            // The strict comparison keeps the first of equally large children. Id becomes the
            // child's, and Resize finds the frame by it.
            if (area > best) best = area, e.Client = r, e.Id = c;
        }
        // A full-screen program matches too: on a 1920x1080 screen a window from 0,0 to 1920,1080
        // counts, one whose bottom is 1050 does not.
        e.Desktop = e.Window.Left <= 0 && e.Window.Top <= 0 && e.Window.Right >= screen.width() &&
                    e.Window.Bottom >= screen.height();
        list.push_back(e);
    }
    return list;
}

bool Resize(uint32_t id, int width, int height) {
    TXcb x;
    if (!x.Ok()) return false;
    // The frame's size is asked for; the window itself gets what the frame leaves for it.
    TRect client;
    if (!ScreenRect(x, id, client)) return false;
    TRect frame = client;
    // An id that is not listed leaves frame equal to client, so no decoration is subtracted.
    for (const TRecWindow& w : ListWindows())
        if (w.Id == id) frame = w.Window;
    // With a frame of 808x634 around a client of 800x600, asking for 1000x700 gives the client
    // 992x666.
    const int cw = width - ((frame.Right - frame.Left) - (client.Right - client.Left));
    const int ch = height - ((frame.Bottom - frame.Top) - (client.Bottom - client.Top));
    if (cw <= 0 || ch <= 0) return false;
    const uint32_t values[2] = {uint32_t(cw), uint32_t(ch)};
    // The checked form waits for the server's answer. Success means the request was accepted; a
    // window manager may still settle on another size.
    xcb_void_cookie_t ck =
        xcb_configure_window_checked(x.c, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> err(xcb_request_check(x.c, ck), &free);
    return !err;
}

// The root window's pixels (24 or 32 bits deep, 4 bytes a pixel: blue, green, red, unused).
bool GrabRoot(TImg& img) {
    TXcb x;
    if (!x.Ok() || x.width <= 0 || x.height <= 0 || (x.depth != 24 && x.depth != 32)) return false;
    img = TImg(0, 0, x.width, x.height);
    // In bands, so that no single request exceeds what the server sends at once.
    const int band = std::max(1, (1 << 20) / x.width);
    // A width of 1920 gives bands of 546 rows, about 4 MB each, so 1080 rows take two requests of
    // 546 and 534.
    for (int top = 0; top < x.height; top += band) {
        const int h = std::min(band, x.height - top);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> r(
            xcb_get_image_reply(x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, 0, int16_t(top),
                                                   uint16_t(x.width), uint16_t(h), ~0u), nullptr),
            &free);
        // The loop below reads 4 bytes a pixel without row padding, so a shorter reply must stop
        // here; bands already copied stay in img.
        if (!r || xcb_get_image_data_length(r.get()) < x.width * h * 4) return false;
        const uint8_t* d = xcb_get_image_data(r.get());
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < x.width; ++i) {
                const uint8_t* p = d + (size_t(y) * size_t(x.width) + size_t(i)) * 4;
                // The fourth byte carries no alpha, so every pixel is made opaque.
                img.Row(top + y)[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
    }
    return true;
}

} // namespace

std::string ScreenUnreadableReason() {
    // With both variables set and Qt not on its Wayland platform, an X server may still be
    // reachable, so the connection test below decides.
    if (QGuiApplication::platformName() == "wayland" ||
        (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY")))
        return "この画面(Wayland)では、PC画面を読み取ることが出来ません。";
    if (!TXcb().Ok()) return "PC画面を読み取ることが出来ません。";
    return {};
}

TRecScreenSource DesktopScreenSource() {
    TRecScreenSource s;
    s.Grab = [](TImg& img) { return GrabRoot(img); };
    s.Windows = [] { return ListWindows(); };
    s.ResizeWindow = [](uint32_t id, int w, int h) { return Resize(id, w, h); };
    s.Wait = [](int ms) {
        // Pending events run even when ms is 0; their time comes on top of the sleep, which blocks
        // the calling thread.
        QCoreApplication::processEvents();
        if (ms > 0) QThread::msleep(ulong(ms));
    };
    s.TaskBar = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return TRect{};
        // QRect's right() and bottom() are inclusive, hence the + 1 below. On 1920x1080 with 40
        // rows reserved at the bottom, avail.bottom() is 1039 and the panel is 0,1040 to
        // 1920,1080. With panels on several sides the first test that matches wins.
        const QRect all = screen->geometry(), avail = screen->availableGeometry();
        // The panel is what the available area leaves out along one side.
        if (avail.top() > all.top()) return TRect{all.left(), all.top(), all.right() + 1, avail.top()};
        if (avail.bottom() < all.bottom()) return TRect{all.left(), avail.bottom() + 1, all.right() + 1, all.bottom() + 1};
        if (avail.left() > all.left()) return TRect{all.left(), all.top(), avail.left(), all.bottom() + 1};
        if (avail.right() < all.right()) return TRect{avail.right() + 1, all.top(), all.right() + 1, all.bottom() + 1};
        return TRect{};
    };
    return s;
}
