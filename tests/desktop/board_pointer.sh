#!/usr/bin/env bash
# The pointer over the board follows the tool, in a real window under Xvfb: the eraser (the tool
# at the start) shows the eraser pointer, a middle click gives a pen and its pointer, and a tool
# button shows the button pointer. The X server's current cursor image is read back (XFixes).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or python3 is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # Size, hot spot and a checksum of the X server's current cursor.
    pointer() {
        python3 - <<'PY'
import ctypes
x = ctypes.CDLL("libX11.so.6")
xf = ctypes.CDLL("libXfixes.so.3")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
class Image(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]
xf.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
xf.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
im = xf.XFixesGetCursorImage(d).contents
s = sum(im.pixels[i] & 0xFFFFFFFF for i in range(im.width * im.height)) % 1000000007
print(f"{im.width}x{im.height}+{im.xhot}+{im.yhot}:{s}")
PY
    }
    move() { # client x y
        xdotool mousemove $((X + $1 - 4)) $((Y + $2))
        sleep 0.3
        xdotool mousemove $((X + $1)) $((Y + $2))
        sleep 0.6
    }
    fail=0
    check() { # what actual expected-prefix
        case "$2" in
        "$3"*) echo "ok   $1: $2" ;;
        *) echo "FAIL $1: pointer $2, expected $3"; fail=1 ;;
        esac
    }
    move 300 300
    eraser=$(pointer)
    check "eraser over the board" "$eraser" "32x32+16+16:"
    xdotool click 2
    sleep 0.6
    move 310 300
    pen=$(pointer)
    check "pen after a middle click" "$pen" "32x32+3+28:"
    # With the default settings the 25-pixel tool buttons stand at the bottom of both edges.
    move 783 587
    button=$(pointer)
    check "over a tool button" "$button" "32x32+2+2:"
    move 300 300
    check "back over the board" "$(pointer)" "$pen"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_pointer "$(cd "$here/../.." && pwd)" "" Xvfb xdotool python3
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
