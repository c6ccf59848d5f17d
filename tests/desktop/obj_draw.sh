#!/usr/bin/env bash
# Drawing on a part's picture in its object edit window, in a real window under Xvfb: a board
# shows a grey "card" part whose click opens its window "card (0/1)". Two middle clicks on the
# board take up the red pen; a red stroke drawn across the card's window shows there; the window
# is closed, the board saved through Ctrl+S and opened again in a new program: the stroke is on
# the card.
# Usage: tests/desktop/obj_draw.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool, python3 or
# ImageMagick is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5"
    out="$dir"
    start_program "$prog" "$home" "$doc"
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    report() { # ok? message
        if [ "$1" = 0 ]; then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi
    }
    # The pointer comes to x y from 3 pixels to the left, so that the window sees it arrive.
    point_at() {
        xdotool mousemove $(($1 - 3)) "$2"
        sleep 0.3
        xdotool mousemove "$1" "$2"
        sleep 0.5
    }
    # Red pixels (a pen's red: r high, g and b low) in a screen rectangle of a shot.
    # Usage: red_in PNG W H X Y
    red_in() {
        convert "$1" -crop "$2x$3+$4+$5" +repage -fx 'r > 0.8 && g < 0.35 && b < 0.35 ? 1 : 0' \
            -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    # Asks a window to close as its title bar's close button would (WM_DELETE_WINDOW).
    close_window() {
        python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
e = Event()
e.xclient.type = 33
e.xclient.window = w
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
    }
    if ! wait_for "$dir/start.png" "#C0C0C0"; then
        echo "FAIL: the card never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    read -r cw ch cx cy <<<"$found"
    board=$(find_window 'objdraw')
    sleep 1

    # Two middle clicks on the board, away from the card: pen 0, then pen 1 (red).
    point_at $((cx + cw + 150)) $((cy + ch / 2))
    xdotool click 2
    sleep 0.5
    xdotool click 2
    sleep 0.5

    # A click on the card opens its window.
    point_at $((cx + cw / 2)) $((cy + ch / 2))
    xdotool click 1
    win=$(find_window '^card \(0/1\)$')
    report "$([ -n "$win" ] && echo 0 || echo 1)" "a click on the card opens the window 'card (0/1)'"
    if [ -z "$win" ]; then
        import -window root "$dir/no-window.png"
        cat "$home/program.log" >&2
        exit 1
    fi
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # A stroke across the middle of the window's client area.
    y0=$((Y + HEIGHT / 2))
    point_at $((X + WIDTH / 5)) "$y0"
    xdotool mousedown 1
    for step in 1 2 3 4 5 6; do
        xdotool mousemove $((X + WIDTH / 5 + step * WIDTH / 10)) "$y0"
        sleep 0.1
    done
    xdotool mouseup 1
    sleep 1.5
    import -window root "$dir/drawn.png"
    red=$(red_in "$dir/drawn.png" "$WIDTH" "$HEIGHT" "$X" "$Y")
    [ "$red" -ge $((WIDTH * 3 / 10)) ]
    report $? "the red stroke shows in the window ($red red pixels)"

    # Closed, saved and opened again.
    close_window "$win"
    gone=1
    for _ in $(seq 1 40); do
        sleep 0.25
        if [ -z "$(xdotool search --onlyvisible --name '^card \(0/1\)$' 2>/dev/null || true)" ]; then
            gone=0
            break
        fi
    done
    report $gone "the window closes"
    timeout 10 xdotool windowfocus --sync "$board" || true
    saved="$home/Documents/Pictavo/drawn.jpeg"
    if save_through_dialog "$saved"; then :; else echo "FAIL no save dialog"; fail=1; fi
    [ -s "$saved" ]
    report $? "the board was saved as $saved"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -s "$saved" ]; then
        "$prog" "$saved" >>"$home/program.log" 2>&1 &
        pid=$!
        if wait_for "$dir/reopened.png" "#C0C0C0"; then
            read -r rw rh rx ry <<<"$found"
            sleep 1.5
            import -window root "$dir/reopened.png"
            red=$(red_in "$dir/reopened.png" "$rw" "$rh" "$rx" "$ry")
            [ "$red" -ge $((rw / 4)) ]
            report $? "the reopened board shows the stroke on the card ($red red pixels in ${rw}x${rh})"
        else
            report 1 "the reopened board shows the card"
        fi
    fi
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools obj_draw Xvfb xdotool import convert python3
find_program obj_draw "$root" test_shell

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
write_document test_shell 'ObjDrawDocument.*' PICTAVO_OBJDRAW_DOC "$work/objdraw.bhn" "$work/doc.log"
mkdir -p "$work/home"
if bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$work" "$work/home" "$work/objdraw.bhn"; then
    exit 0
fi
cp "$work"/*.png /tmp/ 2>/dev/null || true
exit 1
