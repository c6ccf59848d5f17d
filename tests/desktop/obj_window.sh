#!/usr/bin/env bash
# The object edit window in a real window under Xvfb: a lesson shows a red "ball" part whose
# click opens its object edit window, with a blue "close" part inside it whose click closes that
# window. A click on the ball brings up the window "ball (0/1)" with the part fitted to its
# client area (red and blue fill it); a click on the blue part inside the window closes it, and
# the lesson's window looks as it did before.
# Usage: tests/desktop/obj_window.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4"
    shift 4
    start_program "$prog" "$home" "$@"
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    fail=0
    # Pixels of a colour inside a screen rectangle of a shot. Usage: count_in PNG COLOUR W H X Y
    count_in() {
        convert "$1" -crop "$3x$4+$5+$6" +repage -fill black +opaque "$2" -fill white -opaque "$2" \
            -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    if ! wait_for "$dir/start.png" "#FF0000"; then
        echo "FAIL: the ball never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    read -r rw rh rx ry <<<"$found"
    sleep 1
    point_at $((rx + 20)) $((ry + 20))
    import -window root "$dir/before.png"

    # A click on the ball opens its window, the part fitted to the client area.
    xdotool click 1
    win=$(find_window '^ball \(0/1\)$')
    report "$([ -n "$win" ] && echo 0 || echo 1)" "a click on the ball opens the window 'ball (0/1)'"
    if [ -z "$win" ]; then
        cat "$home/program.log" >&2
        exit 1
    fi
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
    import -window root "$dir/opened.png"
    area=$((WIDTH * HEIGHT))
    red=$(count_in "$dir/opened.png" "#FF0000" "$WIDTH" "$HEIGHT" "$X" "$Y")
    blue=$(count_in "$dir/opened.png" "#0000FF" "$WIDTH" "$HEIGHT" "$X" "$Y")
    # The part is 120 x 90 with a 30 x 30 blue corner: about 92 % red and 8 % blue when fitted.
    [ $((red * 100)) -ge $((area * 80)) ] && [ $((blue * 100)) -ge $((area * 4)) ] &&
        [ $(((red + blue) * 100)) -ge $((area * 95)) ]
    report $? "the ball fills the ${WIDTH}x${HEIGHT} window ($red red, $blue blue pixels)"

    # A click on the blue part inside the window closes the window.
    bluebox="$(convert "$dir/opened.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fill black +opaque "#0000FF" \
        -format '%@' info: 2>/dev/null || true)"
    if [[ "$bluebox" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
        point_at $((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
        xdotool click 1
    fi
    gone=1
    for _ in $(seq 1 40); do
        sleep 0.25
        if [ -z "$(xdotool search --onlyvisible --name '^ball \(0/1\)$' 2>/dev/null || true)" ]; then
            gone=0
            break
        fi
    done
    report $gone "a click on the blue part in the window closes it"

    # The lesson's window is as it was before the window opened: nothing of the window is left.
    # The ball itself may have become the focus part (its frame drawn) when the window was
    # activated, so its surroundings are left out of the comparison.
    point_at $((rx + 20)) $((ry + 20))
    sleep 1
    import -window root "$dir/closed.png"
    ball="rectangle $((rx - 12)),$((ry - 12)) $((rx + rw + 12)),$((ry + rh + 12))"
    convert "$dir/before.png" -fill black -draw "$ball" "$dir/before-masked.png"
    convert "$dir/closed.png" -fill black -draw "$ball" "$dir/closed-masked.png"
    differ="$(compare -metric AE "$dir/before-masked.png" "$dir/closed-masked.png" null: 2>&1 || true)"
    if [ "${differ%% *}" -le 50 ] 2>/dev/null; then same=0; else same=1; fi
    report $same "the lesson looks as before ($differ pixels differ)"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools obj_window Xvfb xdotool import convert compare
find_program obj_window "$root" test_shell

# As a lesson at 100 % speed: the run-time mouse, no board tools in the way.
run_lesson 'ObjWindowDocument.*' PICTAVO_OBJWIN_DOC objwin.bhn
