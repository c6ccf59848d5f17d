#!/usr/bin/env bash
# Lasso strokes and the drawing pen in a real window under Xvfb. The board starts with a standard
# settings file that makes pen 0 the drawing pen (red, no grid); pen 4 stays the grey bucket.
# F9 takes the bucket: a loop closed near its start is filled, an open drag near a line draws a
# straight line at a multiple of 10 degrees. F5 takes the drawing pen: two clicks place two
# points, the next piece follows the pointer from the last point, and a click placed twice
# finishes an open figure of two pieces. F11 takes the magnifier, whose lasso around the filled
# loop zooms into it. Screenshots of every step stay in the folder given as the first argument
# (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first); the board tests of PICTAVO_TEST_BUILD (default build/) write the settings file.
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" settings="$4"
    source "$(dirname "$0")/program.sh"
    start_new_board "$settings"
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
    # The drawing pen: points at A (450, 550) and B (550, 400); with the pointer at C (650, 550)
    # the next piece runs from B, not from A.
    click() {
        xdotool mousemove $((X + $1)) $((Y + $2))
        sleep 0.1
        xdotool click 1
        sleep 0.4
    }
    xdotool key F5
    sleep 0.6
    click 450 550
    click 550 400
    xdotool mousemove $((X + 650)) $((Y + 550))
    sleep 0.8
    shot 3-figure-next-piece
    expect red 600 475
    expect white 550 550
    # C placed, then placed again (the pointer having moved off it and back): finished.
    click 650 550
    # The move off C must reach the program as its own event: a busy machine merges moves that
    # come close together, and a figure that never saw the pointer leave C does not finish.
    xdotool mousemove $((X + 656)) $((Y + 550))
    sleep 0.5
    click 650 550
    xdotool mousemove $((X + 700)) $((Y + 300))
    sleep 0.8
    # A busy machine may show the finished figure's frame a moment before its pen lines.
    for _ in $(seq 1 20); do
        shot 4-figure
        if shows_at red 500 475 && shows_at red 600 475; then break; fi
        sleep 0.25
    done
    expect red 500 475
    expect red 600 475
    expect white 550 520 # open: no piece from C back to A
    expect white 675 425 # finished: no piece follows the pointer
    changed=$(compare -metric AE "$out/2-bucket-line.png" "$last" null: 2>&1 || true)
    if [ "${changed%% *}" -gt 300 ]; then echo "ok   4-figure: $changed pixels changed"; else
        echo "FAIL 4-figure: only $changed pixels changed"; fail=1; fi
    # The magnifier's lasso around the loop zooms into it.
    xdotool key F11
    sleep 0.6
    # shellcheck disable=SC2046
    path $(line 90 90 260 90 10) $(line 260 90 260 260 10) $(line 260 260 90 260 10)
    sleep 1
    shot 5-zoomed
    expect grey $((WIDTH / 2)) $((HEIGHT / 2))
    expect grey $((WIDTH / 3)) $((HEIGHT / 2))
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup board_lasso "$root" "${1:-}" Xvfb xdotool import convert compare
[ -x "$dbg/tests/test_board" ] || { echo "board_lasso: $dbg/tests/test_board is missing" >&2; exit 1; }
write_document test_board 'SettingsBoard.SettingsFileGivesPenButtons*' PICTAVO_DRAWPEN_SETTINGS \
    "$out/drawpen.qvd" "$out/board-test.log"
[ -s "$out/drawpen.qvd" ] || { echo "board_lasso: no settings file written" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$out/drawpen.qvd"
