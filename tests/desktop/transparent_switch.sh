#!/usr/bin/env bash
# The transparent display switched on and off three times from the board menu, in a real window
# under Xvfb with a window manager (openbox) and a compositing manager (xcompmgr), over a magenta
# "desktop" window. The board holds a black pen stroke and a black text. Each time the board is
# transparent the desktop shows through its empty area, the stroke and the text show their
# black, and the screen is the same picture as the first time; each time it is back in its
# window the window shows the same picture as the first time. The count of grey pixels (ink
# washed out over the desktop) is printed with each transparent screen.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_window_manager
    magenta_desktop 1024x768
    trap 'kill "$comp" "$wm" "$desk" 2>/dev/null || true' EXIT
    start_new_board
    trap 'kill "$pid" "$comp" "$wm" "$desk" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    client_geometry "$w"

    # A black stroke of the first pen and a black text.
    timeout 10 xdotool windowfocus --sync "$w" || true
    xdotool mousemove $((X + 500)) $((Y + 300))
    window_key F5
    # shellcheck disable=SC2046
    path $(seq 0 30 | awk '{ printf "%d,%d\n", 400 + 8 * $1, 420 }')
    window_key Delete
    open_text_editor 200
    xdotool type --delay 80 "MMMM"
    sleep 0.5
    shot 0-typed
    xdotool key ctrl+Return
    sleep 1.5
    shot 0-board

    # Pixels of the screen: magenta (the desktop), dark (ink), grey (ink drawn washed out).
    pixels() { count_pixels "$1" "$2"; }
    magenta_px() { pixels "$1" 'r > 0.85 && g < 0.15 && b > 0.85'; }
    dark_px() { pixels "$1" 'r < 0.3 && g < 0.3 && b < 0.3'; }
    # Below the desktop window's title bar.
    grey_px() { count_pixels "$1" 'r > 0.55 && r < 0.9 && abs(r - g) < 0.05 && abs(g - b) < 0.05' 1024x740+0+28; }
    differ() { compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | awk '{ print int($1) }' || true; }
    board_menu_mode() { # column of the mode row of the board menu
        menu=""
        for _ in 1 2 3; do # a first Esc may only let go of a selected part
            timeout 10 xdotool windowfocus --sync "$w" || true
            xdotool key Escape
            sleep 1.5
            menu=$(xdotool search --onlyvisible --name '^Pictavo [0-9]' 2>/dev/null | head -1 || true)
            [ -n "$menu" ] && break
        done
        [ -n "$menu" ] || { shot no-menu; echo "FAIL: Esc opens no board menu"; fail=1; return 1; }
        sleep 0.8
        # The mode buttons are the third of the menu's four rows of five buttons, which leave a
        # margin of about 13 pixels above and below them.
        client_geometry "$menu"
        xdotool mousemove $((X + WIDTH * (2 * $1 + 1) / 10)) $((Y + 13 + (HEIGHT - 26) * 5 / 8))
        sleep 0.4
        xdotool click 1
        sleep 2.5
        client_geometry "$w"
    }

    for round in 1 2 3; do
        board_menu_mode 4 || break
        step="transparent-$round"
        shot "$step"
        m=$(magenta_px "$last") d=$(dark_px "$last") g=$(grey_px "$last")
        echo "     $step: magenta $m, dark $d, grey $g at $X,$Y ${WIDTH}x$HEIGHT"
        expect_count "the desktop shows through the empty board" "$m" -gt 400000
        expect_count "the stroke and the text are black" "$d" -gt 250
        if [ "$round" = 1 ]; then first_t="$last" first_d=$d; else
            n=$(differ "$first_t" "$last")
            expect_count "the same picture as the first time (pixels that differ)" "$n" -lt 2000
            expect_count "as much ink as the first time" "$d" -gt $((first_d * 9 / 10))
        fi
        board_menu_mode 0 || break
        step="window-$round"
        shot "$step"
        d=$(dark_px "$last")
        expect_count "the window shows the ink" "$d" -gt 250
        if [ "$round" = 1 ]; then first_n="$last"; else
            n=$(differ "$first_n" "$last")
            expect_count "the same window as the first time (pixels that differ)" "$n" -lt 2000
        fi
    done
    check running 'kill -0 "$pid" 2>/dev/null' "the program still runs"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup transparent_switch "$root" "${1:-}" Xvfb xdotool xwininfo xcompmgr openbox display import convert compare
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
