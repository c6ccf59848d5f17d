// Keys, buttons, cursor and area pixels of the screen recording, on an X11 connection of its own.
#include "export/RecScreenInput.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Feeds the recording loop from one xcb connection that TState owns. The constructor picks the
// screen, works out its pixel format, subscribes to raw input and cursor changes, and seeds the
// keys already held. After that Drain is the one place where events are taken off the queue:
// Counts, Wait and Cursor call it first and then use the key flags and cursor serial it left
// behind. SetArea must succeed before Grab, which refuses to run while the width is 0.
template <class T>
using TReply = std::unique_ptr<T, decltype(&free)>;
// Takes ownership of a malloc'd xcb reply. A failed request gives a null pointer, which the holder
// keeps without calling free, so callers only have to test it.
template <class T>
TReply<T> Reply(T* r) {
    return TReply<T>(r, &free);
}

// Key symbols of the watched keys (Escape, Num_Lock, Print).
constexpr uint32_t kKeySyms[3] = {0xff1b, 0xff7f, 0xff61};
// Runs parallel to kKeySyms: the same index in both arrays means the same key.
constexpr TRecKey kSymKeys[3] = {rkEscape, rkNumLock, rkPrint};

} // namespace

struct TXRecInput::TState {
    xcb_connection_t* C = nullptr;
    xcb_window_t Root = 0;
    int Depth = 0;
    TRecFrameFormat Format;
    int ScanlinePad = 32;
    // Generic events of different extensions share one event type; this opcode tells the XInput
    // ones apart.
    uint8_t XiOpcode = 0;
    bool Xi = false;
    // The server assigns extension event numbers at run time, so XFixes events are recognised
    // relative to this base.
    uint8_t FixesEvent = 0;
    bool Fixes = false;
    uint32_t CursorSerial = 1;
    // A list of pairs rather than a map, because one symbol can sit on several key codes.
    std::vector<std::pair<uint8_t, TRecKey>> KeyCodes;
    // Down follows the current state, while Pressed remembers a press until Counts asks for it.
    bool Down[rkKeyCount] = {}, Pressed[rkKeyCount] = {};
    // The area.
    int Left = 0, Top = 0, Width = 0, Height = 0;

    // xcb_connect returns an object even when connecting fails, and that one has to be released as
    // well.
    ~TState() {
        if (C) xcb_disconnect(C);
    }
    // Latches only the change from up to down, so repeated presses of a held key add nothing. A
    // press and release between two queries leaves Down false but Pressed true.
    void Set(TRecKey k, bool down) {
        if (down && !Down[k]) Pressed[k] = true;
        Down[k] = down;
    }
    void OnKey(uint8_t code, bool down) {
        for (auto& [c, k] : KeyCodes)
            if (c == code) Set(k, down);
    }
    // X numbers the middle button 2 and the right one 3. Other buttons, such as the wheel's 4 and
    // 5, change no state, though Drain still reports them as input.
    void OnButton(uint32_t button, bool down) {
        if (button == 1) Set(rkLeft, down);
        else if (button == 3) Set(rkRight, down);
        else if (button == 2) Set(rkMiddle, down);
    }
    // Handles the events that arrived; true when one was a key or a button.
    bool Drain() {
        bool input = false;
        // Does not block: a null pointer means that no event is left.
        while (xcb_generic_event_t* e = xcb_poll_for_event(C)) {
            // The top bit marks events sent by another client and is masked off to get the bare
            // type.
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_GE_GENERIC && Xi) {
                auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
                if (ge->extension == XiOpcode) {
                    switch (ge->event_type) {
                    case XCB_INPUT_RAW_KEY_PRESS:
                    case XCB_INPUT_RAW_KEY_RELEASE:
                        OnKey(uint8_t(reinterpret_cast<xcb_input_raw_key_press_event_t*>(e)->detail),
                              ge->event_type == XCB_INPUT_RAW_KEY_PRESS);
                        input = true;
                        break;
                    case XCB_INPUT_RAW_BUTTON_PRESS:
                    case XCB_INPUT_RAW_BUTTON_RELEASE:
                        OnButton(reinterpret_cast<xcb_input_raw_button_press_event_t*>(e)->detail,
                                 ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS);
                        input = true;
                        break;
                    default:
                        break;
                    }
                }
            } else if (Fixes && type == FixesEvent + XCB_XFIXES_CURSOR_NOTIFY) {
                CursorSerial = reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(e)->cursor_serial;
            }
            // Each polled event is malloc'd and belongs to the caller.
            free(e);
        }
        return input;
    }
};

// An early return leaves Root at 0 and Xi false, so Ok reports the failure; nothing is thrown for
// it.
TXRecInput::TXRecInput() : D(std::make_unique<TState>()) {
    int screenNo = 0;
    D->C = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(D->C)) return;
    const xcb_setup_t* setup = xcb_get_setup(D->C);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The display string chooses the screen, and xcb offers only an iterator to reach it.
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    xcb_screen_t* screen = it.data;
    D->Root = screen->root;
    // The pixel layout of the root window's depth and the channel masks of its visual.
    int bpp = screen->root_depth;
    // Depth and storage size differ: a 24-bit root is commonly stored in 32 bits per pixel, and
    // the size is what the frame layout needs.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) bpp = f.data->bits_per_pixel, D->ScanlinePad = f.data->scanline_pad;
    D->Depth = bpp;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) {
                D->Format.RedMask = v.data->red_mask;
                D->Format.GreenMask = v.data->green_mask;
                D->Format.BlueMask = v.data->blue_mask;
            }
    // A 15-bit depth stored in 16 bits is reported as 15, so that the two layouts stay
    // distinguishable. BytesPerPixel still gives (15 + 7) / 8 = 2.
    D->Format.Bits = bpp == 16 && screen->root_depth == 15 ? 15 : bpp;

    // Raw key and button events of the master devices, delivered to us whatever has the focus.
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(D->C, &xcb_input_id);
    if (xi && xi->present) {
        auto v = Reply(xcb_input_xi_query_version_reply(D->C, xcb_input_xi_query_version(D->C, 2, 2), nullptr));
        // From 2.1 on, raw events also arrive while another client holds a grab. 3.0 passes this
        // test, 2.0 does not.
        if (v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1))) {
            // The request expects the mask words directly behind the header, and mask_len counts
            // them in units of four bytes.
            struct {
                xcb_input_event_mask_t head;
                uint32_t mask;
            } m{};
            m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
            m.head.mask_len = 1;
            m.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
            // The check waits for the server's verdict; a null result means that the selection was
            // accepted.
            auto err = Reply(xcb_request_check(D->C, xcb_input_xi_select_events_checked(D->C, D->Root, 1, &m.head)));
            D->Xi = !err;
            D->XiOpcode = xi->major_opcode;
        }
    }
    // The key codes that carry the watched key symbols.
    const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
    auto map = Reply(xcb_get_keyboard_mapping_reply(D->C, xcb_get_keyboard_mapping(D->C, lo, uint8_t(hi - lo + 1)), nullptr));
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int per = map->keysyms_per_keycode, n = xcb_get_keyboard_mapping_keysyms_length(map.get());
        // The table is flat, with per symbols for each key code. With lo 8 and per 7, index 15
        // belongs to code 8 + 15 / 7 = 10.
        for (int i = 0; per > 0 && i < n; ++i)
            for (int k = 0; k < 3; ++k)
                if (syms[i] == kKeySyms[k]) D->KeyCodes.push_back({uint8_t(lo + i / per), kSymKeys[k]});
    }
    // What is held down already.
    if (auto keys = Reply(xcb_query_keymap_reply(D->C, xcb_query_keymap(D->C), nullptr)))
        for (auto& [code, k] : D->KeyCodes)
            if (keys->keys[code / 8] & (1 << (code % 8))) D->Down[k] = true;
    if (auto p = Reply(xcb_query_pointer_reply(D->C, xcb_query_pointer(D->C, D->Root), nullptr))) {
        D->Down[rkLeft] = p->mask & XCB_KEY_BUT_MASK_BUTTON_1;
        D->Down[rkMiddle] = p->mask & XCB_KEY_BUT_MASK_BUTTON_2;
        D->Down[rkRight] = p->mask & XCB_KEY_BUT_MASK_BUTTON_3;
    }
    // Cursor changes arrive as events; the shape is read only when it is new.
    const xcb_query_extension_reply_t* fx = xcb_get_extension_data(D->C, &xcb_xfixes_id);
    if (fx && fx->present) {
        auto v = Reply(xcb_xfixes_query_version_reply(D->C, xcb_xfixes_query_version(D->C, 4, 0), nullptr));
        if (v && v->major_version >= 2) {
            D->Fixes = true;
            D->FixesEvent = fx->first_event;
            // Selected before the first serial is read, so a change in between still arrives as an
            // event.
            xcb_xfixes_select_cursor_input(D->C, D->Root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
            if (auto img = Reply(xcb_xfixes_get_cursor_image_reply(D->C, xcb_xfixes_get_cursor_image(D->C), nullptr)))
                D->CursorSerial = img->cursor_serial;
        }
    }
    xcb_flush(D->C);
}

TXRecInput::~TXRecInput() = default;

bool TXRecInput::Ok() const { return D->C && !xcb_connection_has_error(D->C) && D->Root && D->Xi; }
bool TXRecInput::HasCursorShapes() const { return D->Fixes; }
int TXRecInput::ScreenDepth() const { return D->Depth; }
TRecFrameFormat TXRecInput::FrameFormat() const { return D->Format; }

// A held key counts on every call, a short click exactly once. Only the queried key's latch is
// cleared.
bool TXRecInput::Counts(TRecKey key) {
    if (!Ok()) return false;
    D->Drain();
    const bool counts = D->Down[key] || D->Pressed[key];
    D->Pressed[key] = false;
    return counts;
}

void TXRecInput::Wait(int ms) {
    if (!Ok()) return;
    xcb_flush(D->C);
    // Events that xcb read while waiting for a reply sit in its own queue and no longer make the
    // socket readable. Without this first drain, poll could sleep although input is already there.
    if (D->Drain() || ms <= 0) return;
    pollfd p{xcb_get_file_descriptor(D->C), POLLIN, 0};
    // A cursor change also ends the poll, so the wait can be shorter than ms without any key;
    // callers loop and recompute.
    poll(&p, 1, ms);
    D->Drain();
}

// Ids are the server's serial plus 1, which keeps 0 free for an unknown cursor: serial 7 becomes
// id 8.
void TXRecInput::Cursor(uint64_t& id, int& x, int& y) {
    id = 0, x = 0, y = 0;
    if (!D->C || xcb_connection_has_error(D->C)) return;
    D->Drain();
    if (auto p = Reply(xcb_query_pointer_reply(D->C, xcb_query_pointer(D->C, D->Root), nullptr))) x = p->root_x, y = p->root_y;
    // Without XFixes every position shows one standard shape.
    id = D->Fixes ? uint64_t(D->CursorSerial) + 1 : 1;
}

bool TXRecInput::CursorShape(uint64_t id, TRecCursorShape& shape) {
    if (!D->Fixes) return false;
    auto img = Reply(xcb_xfixes_get_cursor_image_reply(D->C, xcb_xfixes_get_cursor_image(D->C), nullptr));
    // The server hands out only the current cursor. If it changed since the id was taken, the
    // picture would belong to another shape.
    if (!img || uint64_t(img->cursor_serial) + 1 != id) return false;
    shape.HotX = img->xhot, shape.HotY = img->yhot;
    shape.Width = img->width, shape.Height = img->height;
    const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(img.get());
    const int n = std::min(xcb_xfixes_get_cursor_image_cursor_image_length(img.get()), shape.Width * shape.Height);
    shape.Pixels.assign(size_t(shape.Width) * size_t(shape.Height), 0);
    // The server's pixels are premultiplied by their opacity.
    for (int i = 0; i < n; ++i) {
        const uint32_t p = px[i], a = p >> 24;
        // Fully transparent pixels stay 0, which also keeps the division below from dividing by
        // zero.
        if (!a) continue;
        // Adding a / 2 rounds to nearest: c 64 at opacity 128 gives 16384 / 128 = 128. The cap
        // covers channels larger than their opacity.
        auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        shape.Pixels[size_t(i)] = a << 24 | un((p >> 16) & 255) << 16 | un((p >> 8) & 255) << 8 | un(p & 255);
    }
    return true;
}

// Only stores the rectangle. One that leaves the screen is noticed in Grab, where the server
// refuses the image request.
bool TXRecInput::SetArea(int left, int top, int width, int height) {
    if (!D->C || xcb_connection_has_error(D->C) || width <= 0 || height <= 0) return false;
    D->Left = left, D->Top = top, D->Width = width, D->Height = height;
    return true;
}

bool TXRecInput::Grab(uint8_t* frame) {
    if (!D->C || xcb_connection_has_error(D->C) || D->Width <= 0) return false;
    const size_t stride = size_t(D->Format.Stride(D->Width));
    // In bands, so that no single request exceeds what the server sends at once.
    const int band = std::max(1, int((1u << 20) / stride));
    // At 1920 pixels and 32 bits a row has 7680 bytes, so a band has 136 rows and 1080 rows take
    // eight requests.
    for (int top = 0; top < D->Height; top += band) {
        const int h = std::min(band, D->Height - top);
        auto r = Reply(xcb_get_image_reply(
            D->C,
            xcb_get_image(D->C, XCB_IMAGE_FORMAT_Z_PIXMAP, D->Root, int16_t(D->Left), int16_t(D->Top + top),
                          uint16_t(D->Width), uint16_t(h), ~0u),
            nullptr));
        // Earlier bands are already copied at this point, so the frame's content must not be used
        // after false.
        if (!r || size_t(xcb_get_image_data_length(r.get())) < stride * size_t(h)) return false;
        std::memcpy(frame + size_t(top) * stride, xcb_get_image_data(r.get()), stride * size_t(h));
    }
    return true;
}
