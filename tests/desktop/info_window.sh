#!/usr/bin/env bash
# The part information window in a real window under Xvfb: a circle drawn with the pen and cut
# out with the scissors becomes a part with the focus; F2 opens the window on it; a new name
# typed into its name box renames the part (the caption follows), and 0 typed into its x field
# moves the part to the middle of the board, where the board then shows it; Ctrl+F1 opens the
# hint window, which shows the part's hint with the pointer on it. Screenshots of every
# step stay in the folder given as the first argument (default: a temporary folder that is
# removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # A ring drawn with the pen, cut out with the scissors: a part with the focus.
    cut_ring 1-cut
    before=$(drawn_in 100 120 200 160)
    expect_count "ring pixels where it was drawn" "$before" -gt 100
    middle=$((WIDTH / 2))
    empty=$(drawn_in $((middle - 100)) 120 200 160)
    expect_count "nothing in the middle yet" "$empty" -lt 20

    # F2 with the cursor low on the right: the window opens there, away from the ring.
    xdotool mousemove $((X + WIDTH - 230)) $((Y + HEIGHT - 130))
    sleep 0.5
    xdotool key F2
    info=$(find_window '部品情報')
    [ -n "$info" ] || { echo "FAIL: no part information window"; cat "$out/program.log"; exit 1; }
    sleep 1.5
    shot 2-window
    timeout 10 xdotool windowfocus --sync "$info" || true
    sleep 0.8
    # The name box has the focus first: a new name and Enter.
    xdotool key ctrl+a
    xdotool type --delay 40 "maru"
    xdotool key Return
    sleep 1.5
    shot 3-renamed
    renamed=$(find_window '部品情報 - maru')
    report "$([ -n "$renamed" ]; echo $?)" "3-renamed: the caption shows the new name"

    # Tab goes on to the page box, Lock, Local, Clip and the x field: 0 and Enter.
    for _ in 1 2 3 4 5; do xdotool key Tab; sleep 0.2; done
    xdotool key ctrl+a
    xdotool type --delay 40 "0"
    xdotool key Return
    sleep 2
    shot 4-moved
    gone=$(drawn_in 100 120 200 160)
    moved=$(drawn_in $((middle - 100)) 120 200 160)
    expect_count "ring pixels left where it was" "$gone" -lt 20
    expect_count "ring pixels in the middle" "$moved" -gt $((before / 2))

    # Ctrl+F1 (passed on to the board by the window) opens the hint window with its own
    # explanation; with the pointer on the ring it shows the part's hint instead.
    xdotool key ctrl+F1
    hint=$(find_window 'ヒント')
    report "$([ -n "$hint" ]; echo $?)" "5-hint: Ctrl+F1 opens the hint window"
    if [ -n "$hint" ]; then
        xdotool windowmove "$hint" 0 0
        sleep 1
        window_geometry "$hint"
        memo="$((PW - 20))x$((PH - 20))+$((PX + 10))+$((PY + 10))"
        shot 5-hint-own
        own="$last"
        point_at $((X + middle + 60)) $((Y + 200))
        sleep 2
        shot 6-hint-part
        convert "$own" -crop "$memo" +repage "$out/memo-own.png"
        convert "$last" -crop "$memo" +repage "$out/memo-part.png"
        changed=$(compare -metric AE "$out/memo-own.png" "$out/memo-part.png" null: 2>&1 || true)
        expect_count "hint window pixels changed over the ring" "${changed%% *}" -gt 50
    fi
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup info_window "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
