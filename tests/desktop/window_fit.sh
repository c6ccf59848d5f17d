#!/usr/bin/env bash
# A new 800 x 600 board started at a scale of 2 (QT_SCALE_FACTOR=2) on a 1024 x 768 screen under
# a window manager (openbox): the screen holds 512 x 384 of the program's pixels, so the board
# window must shrink to fit. The window with its frame (title bar included) lies on the screen,
# and the board keeps its 4:3 shape.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_window_manager
    trap 'kill "$wm" 2>/dev/null || true' EXIT
    export QT_SCALE_FACTOR=2
    start_new_board
    trap 'kill "$pid" "$wm" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    # The window manager frames the window, and the program fits it once it knows the frame:
    # wait until the frame is announced and the window has kept its place for a while, and (a
    # loaded machine may answer late) until the framed window lies within the screen, up to a
    # minute; the checks below then tell what was wrong.
    read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')"
    last_place="" steady=0
    for _ in $(seq 1 120); do
        client_geometry "$w"
        extents="$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null || true)"
        place="$X $Y $WIDTH $HEIGHT $extents"
        if [ "$place" = "$last_place" ] && [[ "$place" == *=* ]]; then
            steady=$((steady + 1))
            read -r left right top bottom <<<"$(sed 's/.*= *//; s/,/ /g' <<<"$extents")"
            if [ "$steady" -ge 4 ] && [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] &&
                [ $((X + WIDTH + right)) -le "$sw" ] && [ $((Y + HEIGHT + bottom)) -le "$sh" ]; then
                break
            fi
        else
            steady=0
        fi
        last_place="$place"
        sleep 0.5
    done
    shot fitted
    read -r left right top bottom <<<"$(xprop -id "$w" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')"
    echo "client ${WIDTH}x${HEIGHT}+${X}+${Y}, frame $left $right $top $bottom, screen ${sw}x${sh}"
    check title "[ $((Y - top)) -ge 0 ]" "the frame's top (title bar) is on the screen (at $((Y - top)))"
    check left-right "[ $((X - left)) -ge 0 ] && [ $((X + WIDTH + right)) -le $sw ]" \
        "the framed window lies within the screen's width ($((X - left)) to $((X + WIDTH + right)))"
    check bottom "[ $((Y + HEIGHT + bottom)) -le $sh ]" \
        "the framed window lies within the screen's height (bottom at $((Y + HEIGHT + bottom)))"
    check shape "[ $((WIDTH * 3 - HEIGHT * 4)) -le 8 ] && [ $((HEIGHT * 4 - WIDTH * 3)) -le 8 ]" \
        "the board keeps its 4:3 shape (${WIDTH}x${HEIGHT})"
    check size "[ $WIDTH -ge 900 ]" "the board still takes most of the screen (${WIDTH} wide)"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup window_fit "$root" "${1:-}" Xvfb xdotool xwininfo xprop xdpyinfo openbox import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
