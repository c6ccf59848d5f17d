#!/usr/bin/env bash
# Bucket and scissors in a real window under Xvfb: F5 takes the black pen and draws a circle, F9
# takes the bucket (pen 4 of the default settings, grey) whose click fills the circle, Insert
# takes the scissors whose loop around the circle cuts it out as a new part, and the arrow tool
# (current after the cut) drags the part elsewhere. Screenshots of every step stay in the folder
# given as the first argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    xdotool mousemove $((X + 400)) $((Y + 400))
    sleep 0.5
    # A black circle with the pen.
    xdotool key F5
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 60 48)
    # The bucket's click inside it fills it grey.
    xdotool key F9
    sleep 0.6
    xdotool mousemove $((X + 200)) $((Y + 200))
    sleep 0.2
    xdotool click 1
    sleep 1
    shot 1-filled
    expect grey 200 200
    expect dark 260 200
    expect white 300 200
    # The scissors' loop around it cuts it out as a part; the arrow tool follows.
    xdotool key Insert
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 90 40 | head -38)
    sleep 1
    # The new part holds the focus and shows its handles over the ring: a click on the empty
    # board takes the focus away before the ring is looked at.
    unfocus() { xdotool mousemove $((X + 600)) $((Y + 120)) click 1; sleep 0.8; }
    unfocus
    shot 2-cut
    expect grey 200 200
    expect dark 260 200
    expect white 330 200
    # The new part is dragged by its middle to the right and down.
    # shellcheck disable=SC2046
    path 200,200 $(seq 0 20 | awk '{ printf "%d,%d\n", 200 + 15 * $1, 200 + 5 * $1 }')
    sleep 1
    unfocus
    shot 3-moved
    expect grey 500 300
    expect dark 560 300
    expect white 200 200
    expect white 140 200
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_scissors "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
