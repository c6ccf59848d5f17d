#!/usr/bin/env bash
# The transparent display switched on and off three times from the board menu, in a real window
# under Xvfb with a window manager (openbox) and a compositing manager (xcompmgr), over a magenta
# "desktop" window. The board holds a black pen stroke and a dark text. Each time the board is
# transparent: the desktop shows through its empty area; the whole stroke is there at the
# board's scale and the tool buttons of both edges too; the text's ink is dark, not washed out
# to light grey; and the screen is the same picture as the first time. Each time it is back in
# its window the window shows the same picture as the first time.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_window_manager
    SCREEN_W=1024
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

    # Where the stroke and the text lie in the window, as client points of its 800 x 600 board.
    W0=$WIDTH H0=$HEIGHT
    # Pixels of the screen: magenta (the desktop), dark (ink).
    magenta_px() { count_pixels "$1" 'r > 0.85 && g < 0.15 && b > 0.85'; }
    dark_px() { count_pixels "$1" 'r < 0.3 && g < 0.3 && b < 0.3'; }
    differ() { compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | awk '{ print int($1) }' || true; }
    # A client rectangle of the 800 x 600 board (x y w h) as a screen region of the window now.
    region() {
        echo "$(($3 * WIDTH / W0))x$(($4 * HEIGHT / H0))+$((X + $1 * WIDTH / W0))+$((Y + $2 * HEIGHT / H0))"
    }
    # The screen columns (left right) that the dark pixels of a region of the last shot span.
    dark_span() {
        local g
        g=$(convert "$last" -crop "$1" +repage -fx 'r < 0.3 && g < 0.3 && b < 0.3 ? 1 : 0' \
            -format '%@' info: 2>/dev/null || true)
        if [[ "$g" =~ ^([0-9]+)x[0-9]+\+([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -gt 1 ]; then
            local off=${1#*+}
            local left=$((${off%%+*} + BASH_REMATCH[2]))
            echo "$left $((left + BASH_REMATCH[1]))"
        else
            echo "0 0"
        fi
    }
    board_menu_mode() { # column of the mode row of the board menu, "full" or "window"
        menu=""
        for _ in 1 2 3; do # a first Esc may only let go of a selected part
            timeout 10 xdotool windowfocus --sync "$w" || true
            xdotool key Escape
            for _ in $(seq 1 20); do
                sleep 0.5
                menu=$(xdotool search --onlyvisible --name '^Pictavo [0-9]' 2>/dev/null | head -1 || true)
                [ -n "$menu" ] && break
            done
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
        # Until the window has taken its new size.
        for _ in $(seq 1 60); do
            sleep 1
            client_geometry "$w"
            if [ "$2" = full ]; then [ "$WIDTH" = "$SCREEN_W" ] && return 0; else [ "$WIDTH" != "$SCREEN_W" ] && return 0; fi
        done
        shot no-switch
        echo "FAIL: the board never took its $2 size (${WIDTH}x$HEIGHT)"
        fail=1
        return 1
    }
    # The transparent picture of the last shot: the desktop, the stroke's span, the pixels of
    # the tool button columns, the text's dark and washed-out pixels, the pixels that differ
    # from the first transparent picture; status 0 when every one is right.
    measure_transparent() {
        m=$(magenta_px "$last")
        # The stroke drawn from x 400 to 640 along y 420, at the board's scale.
        read -r sl sr <<<"$(dark_span "$(region 300 405 420 30)")"
        # The tool buttons stand at both edges of the board, from its lower half down.
        b0=$(count_pixels "$last" '!(r > 0.85 && g < 0.15 && b > 0.85)' "$(region 0 340 34 240)")
        b1=$(count_pixels "$last" '!(r > 0.85 && g < 0.15 && b > 0.85)' "$(region $((W0 - 34)) 340 34 240)")
        # The text's ink in the text box.
        t=$(region 245 168 115 64)
        td=$(count_pixels "$last" 'r < 0.3 && g < 0.3 && b < 0.3' "$t")
        tg=$(count_pixels "$last" 'r > 0.5 && r < 0.97 && abs(r - g) < 0.06 && abs(g - b) < 0.06' "$t")
        n=0
        if [ -n "${first_t:-}" ]; then n=$(differ "$first_t" "$last"); fi
        [ "$m" -gt 400000 ] && [ "$sl" -le $((X + 400 * WIDTH / W0 + 8)) ] &&
            [ "$sr" -ge $((X + 640 * WIDTH / W0 - 8)) ] && [ "$b0" -gt 400 ] && [ "$b1" -gt 400 ] &&
            [ "$td" -gt 100 ] && [ "$tg" -lt $((td / 4)) ] && [ "$n" -lt 500 ]
    }
    measure_window() {
        d=$(dark_px "$last")
        n=0
        if [ -n "${first_n:-}" ]; then n=$(differ "$first_n" "$last"); fi
        [ "$d" -gt 250 ] && [ "$n" -lt 500 ]
    }
    # Takes shots named STEP until MEASURE holds on two equal shots in a row (the picture has
    # settled), for a minute or two at most; the last shot stays measured.
    settle() { # step measure
        local before="" now
        for _ in $(seq 1 12); do
            shot "$1"
            now=$(md5sum <"$last")
            if "$2" && [ "$now" = "$before" ]; then return 0; fi
            before=$now
            sleep 1
        done
        return 1
    }

    for round in 1 2 3; do
        board_menu_mode 4 full || break
        step="transparent-$round"
        settle "$step" measure_transparent || true
        echo "     $step: at $X,$Y ${WIDTH}x$HEIGHT; stroke from $sl to $sr; text ink dark $td, washed out $tg"
        expect_count "the desktop shows through the empty board" "$m" -gt 400000
        expect_count "the stroke starts where it was drawn" "$sl" -le $((X + 400 * WIDTH / W0 + 8))
        expect_count "the whole stroke is there" "$sr" -ge $((X + 640 * WIDTH / W0 - 8))
        expect_count "the tool buttons at the left edge (pixels not of the desktop)" "$b0" -gt 400
        expect_count "the tool buttons at the right edge (pixels not of the desktop)" "$b1" -gt 400
        expect_count "the text shows its ink" "$td" -gt 100
        expect_count "the text's ink is not washed out (light grey pixels)" "$tg" -lt $((td / 4))
        expect_count "the same picture as the first time (pixels that differ)" "$n" -lt 500
        if [ "$round" = 1 ]; then first_t="$last"; fi
        board_menu_mode 0 window || break
        step="window-$round"
        settle "$step" measure_window || true
        expect_count "the window shows the ink" "$d" -gt 250
        expect_count "the same window as the first time (pixels that differ)" "$n" -lt 500
        if [ "$round" = 1 ]; then first_n="$last"; fi
    done
    check running 'kill -0 "$pid" 2>/dev/null' "the program still runs"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup transparent_switch "$root" "${1:-}" Xvfb xdotool xwininfo xcompmgr openbox display import convert compare
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
