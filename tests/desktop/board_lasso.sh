#!/usr/bin/env bash
# Lasso strokes in a real window under Xvfb: F9 takes the bucket (pen 4 of the default
# settings, grey), a loop closed near its start is filled, an open drag near a line draws a straight
# line at a multiple of 10 degrees, and F11 takes the magnifier, whose lasso around the filled
# loop zooms into it. Screenshots of every step stay in the folder given as the first argument
# (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    line() { # x0 y0 x1 y1 n: the n + 1 points of a line
        local i
        for i in $(seq 0 "$5"); do echo "$(($1 + ($3 - $1) * i / $5)),$(($2 + ($4 - $2) * i / $5))"; done
    }
    xdotool mousemove $((X + 300)) $((Y + 300))
    sleep 0.5
    xdotool key F9
    sleep 0.6
    # A square loop released 20 pixels before its start.
    # shellcheck disable=SC2046
    path $(line 100 100 250 100 15) $(line 250 100 250 250 15) $(line 250 250 100 250 15) $(line 100 250 100 120 13)
    shot 1-bucket-loop
    expect grey 175 175
    expect white 300 175
    # An open drag at about 42 degrees: a line at 40 degrees.
    # shellcheck disable=SC2046
    path $(line 300 120 500 300 20)
    shot 2-bucket-line
    expect mark 453 249
    expect white 330 230
    expect white 500 300 # where the drag ended, 2 degrees off the line
    # The magnifier's lasso around the loop zooms into it.
    xdotool key F11
    sleep 0.6
    # shellcheck disable=SC2046
    path $(line 90 90 260 90 10) $(line 260 90 260 260 10) $(line 260 260 90 260 10)
    sleep 1
    shot 3-zoomed
    expect grey $((WIDTH / 2)) $((HEIGHT / 2))
    expect grey $((WIDTH / 3)) $((HEIGHT / 2))
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_lasso "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
