#!/usr/bin/env bash
# The run-time mouse in a real window under Xvfb: a board played as a lesson shows a red button
# part (next page on click) and a green box part that can be dragged. A synthetic click on the
# button turns it blue; a synthetic drag of the box moves it by the pointer's travel. Screenshots
# before and after each action are compared.
# Usage: tests/desktop/run_mouse.sh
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
    if ! wait_for "$dir/start.png" "#FF0000"; then
        echo "FAIL: the button never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    read -r bw bh bx by <<<"$found"
    green="$(box_of "$dir/start.png" "#00FF00")"
    if [ -z "$green" ]; then
        echo "FAIL: the box never showed"
        exit 1
    fi
    read -r gw gh gx gy <<<"$green"
    sleep 1

    # A click on the button: it shows its second page.
    point_at $((bx + bw / 2)) $((by + bh / 2))
    xdotool click 1
    if wait_for "$dir/clicked.png" "#0000FF"; then
        differ="$(compare -metric AE "$dir/start.png" "$dir/clicked.png" null: 2>&1 || true)"
        [ -z "$(box_of "$dir/clicked.png" "#FF0000")" ] && [ "${differ%% *}" -gt 30000 ] 2>/dev/null
        report $? "a click turns the button's page ($differ pixels differ)"
    else
        report 1 "a click turns the button's page: it never turned blue"
    fi

    # A drag of the box by (-160, +60): it follows the pointer.
    sx=$((gx + gw / 2)) sy=$((gy + gh / 2))
    point_at "$sx" "$sy"
    xdotool mousedown 1
    sleep 0.3
    for step in $(seq 1 8); do
        xdotool mousemove $((sx - step * 20)) $((sy + step * 60 / 8))
        sleep 0.1
    done
    sleep 0.5
    xdotool mouseup 1
    moved=""
    for _ in $(seq 1 50); do
        sleep 0.2
        import -window root "$dir/dragged.png" 2>/dev/null || continue
        moved="$(box_of "$dir/dragged.png" "#00FF00")"
        [ -n "$moved" ] && [ "$moved" != "$green" ] && break
    done
    read -r mw mh mx my <<<"${moved:-0 0 0 0}"
    dx=$((mx - gx)) dy=$((my - gy))
    differ="$(compare -metric AE "$dir/clicked.png" "$dir/dragged.png" null: 2>&1 || true)"
    [ "$mw" = "$gw" ] && [ "$mh" = "$gh" ] && [ "$dx" -ge -163 ] && [ "$dx" -le -157 ] && [ "$dy" -ge 57 ] &&
        [ "$dy" -le 63 ]
    report $? "a drag moves the box by ($dx, $dy) for (-160, 60), ${mw}x${mh} as ${gw}x${gh} ($differ pixels differ)"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools run_mouse Xvfb xdotool import convert compare
find_program run_mouse "$root" test_shell

# As a lesson at 100 % speed: the run-time mouse, no board tools in the way.
run_lesson 'MouseDocument.*' PICTAVO_MOUSE_DOC mouse.bhn
