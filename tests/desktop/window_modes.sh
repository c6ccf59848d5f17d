#!/usr/bin/env bash
# Window modes in a real window under Xvfb with a compositing manager (xcompmgr), over a
# magenta "desktop" window: the transparent board shows the desktop through its empty area but
# not through a pen stroke, and with the arrow tool the pointer over the empty area belongs to
# the desktop (a click there does not reach the board) while over the stroke it belongs to the
# board; the translucent board lets the desktop shine through its white area and carries the
# window opacity; the full-screen board fills the screen. Each board starts with a settings file
# of its mode as the standard settings. Screenshots stay in the folder given as the first
# argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first); the settings files are written by test_board of the test build.
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" settings="$4"
    source "$(dirname "$0")/program.sh"
    magenta_desktop 1024x768
    trap 'kill "$comp" "$desk" 2>/dev/null || true' EXIT
    magenta() { # at a client point of the last shot
        local r g b
        read -r r g b <<<"$(colour "$1" "$2")"
        [ "$r" -gt 220 ] && [ "$g" -lt 40 ] && [ "$b" -gt 220 ]
    }
    pinkish() { # white over magenta at about half opacity
        local r g b
        read -r r g b <<<"$(colour "$1" "$2")"
        [ "$r" -gt 220 ] && [ "$g" -gt 70 ] && [ "$g" -lt 190 ] && [ "$b" -gt 220 ]
    }
    stop_board() { # keeps the program's output as program-STEP.log
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        cp "$out/program.log" "$out/program-$1.log"
        sleep 0.5
    }
    pointer_window() { # the window under a client point
        xdotool mousemove $((X + $1)) $((Y + $2))
        sleep 0.3
        eval "$(xdotool getmouselocation --shell)"
        echo "$WINDOW"
    }

    # 1. Transparent display.
    start_new_board "$settings/mode3.qvd"
    check geometry '[ "$X" = 0 ] && [ "$Y" = 0 ] && [ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ]' \
        "the transparent board covers the screen ($X,$Y ${WIDTH}x$HEIGHT)"
    xdotool mousemove 500 300
    sleep 0.5
    xdotool key F5
    sleep 0.6
    # shellcheck disable=SC2046
    path $(seq 0 30 | awk '{ printf "%d,%d\n", 400 + 8 * $1, 400 }')
    sleep 1
    shot 1-transparent
    check desktop 'magenta 600 250' "the desktop shows through the empty board ($(colour 600 250))"
    expect dark 520 400
    # The arrow tool lets clicks on the empty area through to the desktop.
    xdotool key Delete
    sleep 1
    under_empty=$(pointer_window 600 250)
    under_stroke=$(pointer_window 520 400)
    check click-through '[ "$under_empty" != "$w" ]' "the pointer over the empty board is on the desktop ($under_empty, board $w)"
    check stroke-catches '[ "$under_stroke" = "$w" ]' "the pointer over the stroke is on the board ($under_stroke)"
    stop_board transparent

    # 2. Translucent window.
    start_new_board "$settings/mode4.qvd"
    sleep 1
    shot 2-translucent
    opacity=$(xprop -id "$w" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk -F' = ' '{ print $2 }')
    check opacity '[ -n "$opacity" ] && [ "$opacity" -gt 2000000000 ] && [ "$opacity" -lt 2300000000 ]' \
        "the window's opacity is about 128/255 ($opacity)"
    check translucent "pinkish $((WIDTH / 2)) $((HEIGHT / 2))" \
        "the desktop shines through the white board ($(colour $((WIDTH / 2)) $((HEIGHT / 2))))"
    stop_board translucent

    # 3. Full screen.
    start_new_board "$settings/mode2.qvd"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$w")"
    shot 3-fullscreen
    check fullscreen '[ "$X" = 0 ] && [ "$Y" = 0 ] && [ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ]' \
        "the full-screen board fills the screen ($X,$Y ${WIDTH}x$HEIGHT)"
    expect white 512 600
    stop_board fullscreen
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup window_modes "$root" "${1:-}" Xvfb xdotool xcompmgr xprop display import convert
[ -x "$dbg/tests/test_board" ] || { echo "window_modes: $dbg/tests/test_board is missing" >&2; exit 1; }
mkdir -p "$out/settings"
write_document test_board 'SettingsBoard.SettingsFileCarriesTheWindowMode*' PICTAVO_WINDOW_MODE_SETTINGS \
    "$out/settings" "$out/board-test.log"
[ -s "$out/settings/mode3.qvd" ] || { echo "window_modes: no settings files written" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$out/settings"
