#!/usr/bin/env bash
# Control parts in a real window under Xvfb: a lesson (written by the shell tests) with a button,
# an edit box and a list box as live controls on a pale cyan ground, and three empty text parts
# beside them that its script writes. A synthetic click on the button brings "CLICKED" into the
# first text part; digits typed into the edit box show in the second; choosing the list's third
# item brings "GAMMA" into the third. Each is checked on screenshots: the text part's region
# gains black ink only after the action.
# Usage: tests/desktop/run_controls.sh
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
    start_lesson "$prog" "$dir" "$home" "#C0FFFF" "$@"
    ink() { in_part "$1" "$2" 300 70 'r < 0.35 && g < 0.35 && b < 0.35'; }
    # Width and height of the ink in the text part at x y ("0 0" when there is none).
    ink_size() {
        local w=$((300 * gw / 800)) h=$((70 * gh / 600)) g
        g="$(convert "$last" -crop "${w}x${h}+$(($(sx "$1") - w / 2))+$(($(sy "$2") - h / 2))" +repage \
            -fx 'r < 0.35 && g < 0.35 && b < 0.35 ? 0 : 1' -bordercolor white -border 1 -format '%@' info: 2>/dev/null || true)"
        [[ "$g" =~ ^([0-9]+)x([0-9]+) ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" || echo "0 0"
    }
    # Takes shots into FILE until the text part at x y shows ink (about 20 s at most).
    wait_ink() { # file x y
        for _ in $(seq 1 100); do
            if import -window root "$1" 2>/dev/null; then
                last="$1"
                [ "$(ink "$2" "$3")" -ge 60 ] && return 0
            fi
            sleep 0.2
        done
        return 1
    }
    shot_until "$dir/start.png" \
        '[ "$(in_part -200 -150 200 160 "abs(r - 0xC0/255) > 0.03 || g < 0.97 || b < 0.97")" -ge $((200 * 160 * gw * gh / 800 / 600 / 2)) ]' || true
    # The live controls stand over the ground; the text parts are still empty.
    for c in "button -200 200 200 60" "edit -200 60 200 40" "list -200 -150 200 160"; do
        read -r name x y w h <<<"$c"
        covered="$(in_part "$x" "$y" "$w" "$h" 'abs(r - 0xC0/255) > 0.03 || g < 0.97 || b < 0.97')"
        check start '[ "$covered" -ge $((w * h * gw * gh / 800 / 600 / 2)) ]' \
            "the $name shows as a control ($covered pixels off the ground)"
    done
    for t in "msg 200" "echo 60" "pick -150"; do
        read -r name y <<<"$t"
        n="$(ink 180 "$y")"
        check start '[ "$n" -lt 20 ]' "the text part $name starts empty ($n ink pixels)"
    done

    # A click on the button: its script writes the first text part.
    xdotool mousemove "$(sx -200)" "$(sy 200)"
    sleep 0.3
    xdotool click 1
    check button 'wait_ink "$dir/clicked.png" 180 200' "the click writes CLICKED"
    n="$(ink 180 60)"
    check button '[ "$n" -lt 20 ]' "the edit's text part is still empty ($n ink pixels)"

    # Digits typed into the edit box show in the second text part.
    xdotool mousemove "$(sx -200)" "$(sy 60)"
    sleep 0.3
    xdotool click 1
    sleep 0.5
    xdotool type --delay 80 "4096"
    check edit 'wait_ink "$dir/typed.png" 180 60' "typed digits show in its text part"
    # All four digits arrive, however fast they came: the line of ink is well over twice as
    # wide as high (three digits would be about 2.3 times, four about 3).
    sleep 1.5
    import -window root "$dir/typed2.png"
    last="$dir/typed2.png"
    read -r iw ih <<<"$(ink_size 180 60)"
    check edit '[ "$ih" -gt 0 ] && [ $((iw * 10)) -ge $((ih * 26)) ]' "every digit stays (ink ${iw}x${ih})"

    # The list's third item (its first row clicked, then Down twice) writes the third.
    list_top=$(($(sy -150) - 80 * gh / 600))
    xdotool mousemove "$(sx -200)" $((list_top + 12))
    sleep 0.3
    xdotool click 1
    sleep 0.3
    xdotool key Down
    sleep 0.2
    xdotool key Down
    check list 'wait_ink "$dir/chosen.png" 180 -150' "the third item writes GAMMA"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools run_controls Xvfb xdotool import convert
find_program run_controls "$root" test_shell

# As a lesson at 100 % speed: the live controls over the page, no board tools in the way.
run_lesson 'ControlsDocument.*' PICTAVO_CONTROLS_DOC controls.bhn
