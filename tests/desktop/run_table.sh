#!/usr/bin/env bash
# A lesson with an editable table, a red bar graph and a text part in a real window under Xvfb,
# driven with a synthetic mouse and keys: a click on the table's first cell and the digits
# "42" with Return change the cell (more ink in it), the second bar dragged upwards grows (more
# red), and the lesson's script shows both values in the text part ("1/4" becomes the wider
# "42/7"). The values the saved board keeps are checked by the shell test that writes the
# lesson (TableDocument).
# Usage: tests/desktop/run_table.sh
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
    fail=0
    start_lesson "$prog" "$dir" "$home" "#C0FFC0" "$@"
    dark='r < 0.35 && g < 0.35 && b < 0.35'
    red='r > 0.9 && g < 0.1 && b < 0.1'
    # Width of the ink in the text part (0 when there is none).
    ink_width() {
        local w=$((300 * gw / 800)) h=$((60 * gh / 600)) g
        g="$(convert "$last" -crop "${w}x${h}+$(($(sx 0) - w / 2))+$(($(sy -180) - h / 2))" +repage \
            -fx "$dark ? 0 : 1" -bordercolor white -border 1 -format '%@' info: 2>/dev/null || true)"
        [[ "$g" =~ ^([0-9]+)x ]] && echo "${BASH_REMATCH[1]}" || echo 0
    }
    shot() { import -window root "$1" 2>/dev/null && last="$1"; }
    shot_until "$dir/start.png" '[ "$(in_part 200 100 240 101 "$red")" -gt 1000 ] && [ "$(ink_width)" -gt 10 ]' || true
    cell0="$(in_part -260 140 100 30 "$dark")"
    bars0="$(in_part 200 100 240 101 "$red")"
    text0="$(ink_width)"
    check start '[ "$text0" -gt 10 ] && [ "$bars0" -gt 1000 ]' \
        "the text part shows the first values (ink ${text0} wide) and the bars show ($bars0 red pixels)"

    # The table's first cell clicked, "42" typed into the lesson's window and stored with Return.
    main="$(find_window '^tables \(')"
    point_at "$(sx -260)" "$(sy 140)"
    xdotool click 1
    sleep 0.5
    [ -n "$main" ] && { timeout 10 xdotool windowfocus --sync "$main" 2>/dev/null || true; }
    xdotool type --delay 100 "42"
    xdotool key Return
    sleep 1
    shot "$dir/typed.png"
    cell1="$(in_part -260 140 100 30 "$dark")"
    check typed '[ "$cell1" -gt "$cell0" ]' "the typed value shows in the cell ($cell0 -> $cell1 dark pixels)"

    # The second bar pressed at its top (value 4) and dragged 30 pixels of its axis upwards.
    point_at "$(sx 200)" "$(sy 90)"
    xdotool mousedown 1
    sleep 0.3
    for step in 1 2 3 4 5 6; do
        xdotool mousemove "$(sx 200)" "$(sy $((90 + step * 5)))"
        sleep 0.15
    done
    sleep 0.3
    xdotool mouseup 1
    grown=""
    for _ in $(seq 1 50); do
        sleep 0.2
        shot "$dir/dragged.png" || continue
        bars1="$(in_part 200 100 240 101 "$red")"
        [ "$bars1" -gt $((bars0 + 500)) ] && grown=1 && break
    done
    check dragged '[ -n "$grown" ]' "the dragged bar grows ($bars0 -> ${bars1:-?} red pixels)"

    # The script shows both new values: "42/7" is wider than "1/4".
    wider=""
    for _ in $(seq 1 50); do
        shot "$dir/script.png" || { sleep 0.2; continue; }
        text1="$(ink_width)"
        [ "$text1" -gt $((text0 * 5 / 4)) ] && wider=1 && break
        sleep 0.2
    done
    check script '[ -n "$wider" ]' "the text part shows the new values (ink ${text0} -> ${text1:-?} wide)"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools run_table Xvfb xdotool import convert
find_program run_table "$root" test_shell

run_lesson 'TableDocument.*' PICTAVO_TABLE_LESSON_DOC tables.bhn
