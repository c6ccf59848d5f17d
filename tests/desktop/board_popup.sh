#!/usr/bin/env bash
# Undo, the popup menu and the clipboard in a real window under Xvfb: a pen stroke goes with
# Ctrl+Z and comes back with a second Ctrl+Z; with the arrow tool a right click opens the board's
# popup menu, whose zoom item (keys V, D, I) magnifies the stroke and whose 1x item (V, D, R)
# brings it back; a circle cut out with the scissors is copied with Ctrl+C and pasted with
# Ctrl+V at the cursor as a second part. Screenshots of every step stay in the folder given as
# the first argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # Checks a number against a bound. Usage: expect_count NAME VALUE -gt|-lt BOUND
    expect_count() {
        if [ "$2" "$3" "$4" ]; then echo "ok   $step: $1 ($2 $3 $4)"; else
            echo "FAIL $step: $1 ($2, wanted $3 $4)"; fail=1; fi
    }
    popup() { # a right click at a client point with the arrow tool
        xdotool mousemove $((X + $1)) $((Y + $2))
        sleep 0.3
        xdotool click 3
        sleep 1.2
    }
    xdotool mousemove $((X + 450)) $((Y + 400))
    sleep 0.5

    # A black stroke with the pen; Ctrl+Z takes it away, a second Ctrl+Z brings it back.
    xdotool key F5
    sleep 0.6
    # shellcheck disable=SC2046
    path $(seq 0 20 | awk '{ printf "%d,250\n", 350 + 10 * $1 }')
    shot 1-stroke
    expect dark 450 250
    xdotool key ctrl+z
    sleep 1
    shot 2-undone
    expect white 450 250
    xdotool key ctrl+z
    sleep 1
    shot 3-redone
    expect dark 450 250
    before=$(dark_in 250 200 400 100)
    expect_count "stroke pixels" "$before" -gt 100

    # With the arrow tool a right click opens the popup at the cursor.
    xdotool key Delete
    sleep 0.6
    shot 4-arrow
    menu_before=$(dark_in 450 300 200 300)
    popup 450 300
    shot 5-popup
    menu_after=$(dark_in 450 300 200 300)
    expect_count "menu text below the cursor" "$menu_after" -gt $((menu_before + 100))
    # 表示・操作 > 表示・編集関連 > 拡大表示: one zoom step in about the cursor.
    xdotool key v
    sleep 0.4
    xdotool key d
    sleep 0.4
    shot 6-submenus
    xdotool key i
    sleep 1.5
    shot 7-zoomed
    zoomed=$(dark_in 250 200 400 100)
    expect_count "magnified stroke pixels" "$zoomed" -gt $((before * 3 / 2))
    expect white 450 250
    # 表示・操作 > 表示・編集関連 > 等倍表示: back to 1x.
    popup 450 300
    xdotool key v
    sleep 0.4
    xdotool key d
    sleep 0.4
    xdotool key r
    sleep 1.5
    shot 8-unzoomed
    expect dark 450 250
    back=$(dark_in 250 200 400 100)
    expect_count "stroke pixels at 1x" "$back" -lt $((before * 5 / 4 + 20))

    # A circle cut out with the scissors becomes a part with the focus; Ctrl+C copies it and
    # Ctrl+V pastes it at the cursor.
    cut_ring_strokes
    shot 9-cut
    empty=$(dark_in 500 420 200 160)
    expect_count "nothing yet where the copy goes" "$empty" -lt 20
    xdotool key ctrl+c
    sleep 1
    xdotool mousemove $((X + 600)) $((Y + 500))
    sleep 0.5
    xdotool key ctrl+v
    sleep 2
    # The drop panel asks what to do with the pasted part: its first choice adds it as a part.
    xdotool key Return
    sleep 2
    # A click on the empty board takes the focus (and its handles) away.
    xdotool mousemove $((X + 700)) $((Y + 120)) click 1
    sleep 1
    shot 10-pasted
    expect dark 260 200
    copied=$(dark_in 500 420 200 160)
    original=$(dark_in 100 120 200 160)
    expect_count "ring pixels of the pasted part" "$copied" -gt $((original / 2))
    expect_count "ring pixels of the original" "$original" -gt 100
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_popup "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
