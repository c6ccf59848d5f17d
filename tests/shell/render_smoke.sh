#!/usr/bin/env bash
# Shows the program in a real window under Xvfb and checks the screen's pixels:
#  1. without a document: a new 800 x 600 white board with its tool buttons at both edges;
#  2. with a saved board (made by the board tests): its red and blue parts and its green line of
#     ink at their places, and its tool buttons where its settings put them.
# Usage: tests/shell/render_smoke.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose board tests write the saved board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb or ImageMagick is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    # Inside the X server: start the program, wait for its window, take the screen, check it.
    prog="$2" shot="$3" home="$4"
    shift 4
    start_program "$prog" "$home" "$@"
    ok=1
    # A sanitizer build on a busy machine may take a while to show its window.
    for i in $(seq 1 120); do
        sleep 0.5
        import -window root "$shot"
        # The board's white client area is on the screen.
        if [ "$(convert "$shot" -fill black +opaque "#FFFFFF" -trim -format '%wx%h' info: 2>/dev/null)" = "800x600" ]; then
            ok=0
            break
        fi
        # A message box in the way (the start-up's own questions) is answered.
        if [ "$i" = 6 ] && command -v xdotool >/dev/null; then xdotool key Return || true; fi
    done
    sleep 0.5
    import -window root "$shot"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$ok" = 0 ] || cat "$home/program.log" >&2
    exit "$ok"
fi

need_tools render_smoke Xvfb import convert
find_program render_smoke "$root" test_board

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
doc="$work/smoke.bhn"
write_document test_board 'BoardDocument.*' PICTAVO_SMOKE_DOC "$doc" "$work/doc.log"

failures=0
check() { # name, actual, expected
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: $2, expected $3"
        failures=$((failures + 1))
    fi
}
# Bounding box (WxH+X+Y) of the pixels of one colour.
box() { convert "$1" -fill black +opaque "$2" -trim -format '%wx%h%O' info: 2>/dev/null; }
# Number of pixels of a region (WxH+X+Y) that are not white.
inked() {
    convert "$1" -crop "$2" +repage -fill black +opaque "#FFFFFF" -negate -threshold 50% \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

screen="1280x1024x24"
xserver="$root/tests/desktop/in_xvfb.sh"

# 1. A new board.
shot="$work/new.png"
mkdir -p "$work/home1"
if ! bash "$xserver" "$screen" bash "$0" --inner "$prog" "$shot" "$work/home1"; then
    echo "FAIL new board: no 800 x 600 board on the screen"
    failures=$((failures + 1))
else
    white="$(box "$shot" "#FFFFFF")"
    check "new board: white client area" "${white%%+*}" "800x600"
    origin="${white#*+}"
    ox="${origin%%+*}" oy="${origin#*+}"
    # The default settings: 25-pixel buttons (33 wide) at the bottom of both edges.
    left="$(inked "$shot" "40x325+$ox+$((oy + 275))")"
    right="$(inked "$shot" "40x325+$((ox + 760))+$((oy + 275))")"
    rest="$(inked "$shot" "720x600+$((ox + 40))+$oy")"
    above="$(inked "$shot" "800x270+$ox+$oy")"
    check "new board: tool buttons drawn at the left" "$([ "$left" -gt 300 ] && echo yes || echo "no ($left)")" "yes"
    check "new board: tool buttons drawn at the right" "$([ "$right" -gt 300 ] && echo yes || echo "no ($right)")" "yes"
    check "new board: nothing else on the board" "$rest" "0"
    check "new board: nothing above the buttons" "$above" "0"
fi

# 2. The saved board with its parts and ink.
shot="$work/doc.png"
mkdir -p "$work/home2"
if ! bash "$xserver" "$screen" bash "$0" --inner "$prog" "$shot" "$work/home2" "$doc"; then
    echo "FAIL document: no 800 x 600 board on the screen"
    failures=$((failures + 1))
else
    white="$(box "$shot" "#FFFFFF")"
    origin="${white#*+}"
    ox="${origin%%+*}" oy="${origin#*+}"
    check "document: board size" "${white%%+*}" "800x600"
    check "document: red part" "$(box "$shot" "#FF0000")" "200x100+$((ox + 100))+$((oy + 150))"
    check "document: blue part" "$(box "$shot" "#0000FF")" "120x80+$((ox + 540))+$((oy + 360))"
    check "document: green ink" "$(box "$shot" "#00FF00")" "600x7+$((ox + 100))+$((oy + 497))"
    # The document's settings: the buttons in one column at the top right, none at the left.
    right="$(inked "$shot" "60x600+$((ox + 740))+$oy")"
    check "document: tool buttons at the right from its settings" "$([ "$right" -gt 500 ] && echo yes || echo "no ($right)")" "yes"
    check "document: no tool buttons at the left" "$(inked "$shot" "40x325+$ox+$((oy + 275))")" "0"
fi

if [ "$failures" -ne 0 ]; then
    cp "$work"/*.png /tmp/ 2>/dev/null || true
    echo "render_smoke: $failures check(s) failed (screens copied to /tmp)"
    exit 1
fi
echo "render_smoke: all checks passed"
