#!/usr/bin/env bash
# The recording editor in a real window under Xvfb, judged by the run engine's own ticks: a board
# (written by the shell tests) with two recordings. "Rec" clicks "Clock" one tick in and again
# 400 ticks later; "Clock" moves a blue hand from x -300 by 15 every 10 ticks and pauses on the
# second click. The editor opened on "Rec" from the board's popup menu sets its speed to 200;
# a click on "Rec" then plays it: at 200 % the second click comes after 200 ticks of the run, so
# the hand stops halfway (x 0) where 100 % would leave it at the right end (x 300). The wall
# clock plays no part: both recordings advance on the same ticks.
# Screenshots of a failed run are kept in /tmp.
# Usage: tests/desktop/rec_editor.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5"
    fail=0
    start_lesson "$prog" "$dir" "$home" "#E0FFE0" "$doc"
    win=$(find_window 'recspeed')
    # The board x of the blue hand's centre in a shot (the band y -40 .. 40 only, so that the
    # recording icons above and below never count); empty when it is not there.
    hand_x() {
        local band g
        band="${1%.png}-band.png"
        convert "$1" -crop "${gw}x$((80 * gh / 600))+${gx}+$(sy 40)" +repage "$band"
        g="$(convert "$band" -fill black +opaque '#0000FF' -format '%@' info: 2>/dev/null || true)"
        [[ "$g" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
        [ "${BASH_REMATCH[1]}" -ge 10 ] || return 0
        echo $(((BASH_REMATCH[3] + BASH_REMATCH[1] / 2) * 800 / gw - 400))
    }

    x=""
    shot_until "$dir/before.png" 'x=$(hand_x "$dir/before.png"); [ -n "$x" ]' || true
    check before '[ -n "$x" ] && [ "$x" -ge -310 ] && [ "$x" -le -290 ]' "before playback the hand is at the left (x ${x:-none})"

    window_key Delete # the arrow tool: clicks reach the parts
    # The popup menu on "Rec" and its edit item open the recording editor.
    xdotool mousemove "$(sx -300)" "$(sy 200)"
    sleep 0.3
    xdotool click 3
    sleep 1.2
    xdotool key e
    editor=$(find_window '記録 - Rec')
    check editor '[ -n "$editor" ]' "the popup's edit item opens the recording editor on Rec"
    if [ -n "$editor" ]; then
        sleep 1
        import -window root "$dir/editor.png"
        window_geometry "$editor"
        # The speed box starts the row above the text: 200, Enter; Tab leaves it and Escape
        # closes the window.
        xdotool mousemove $((PX + 40)) $((PY + 20))
        sleep 0.3
        xdotool click --repeat 3 --delay 80 1 # the whole text selected
        sleep 0.3
        xdotool type --delay 50 200
        xdotool key Return
        sleep 0.5
        import -window root "$dir/speed.png"
        xdotool key Tab
        sleep 0.3
        xdotool key Escape
        for _ in $(seq 1 20); do gone '記録 - Rec' && break; sleep 0.5; done
        check closed "gone '記録 - Rec'" "Escape closes the editor"
    fi

    # A click on the empty board drops the selection the popup menu made, so that the next
    # click reaches the part as a click.
    xdotool mousemove "$(sx 200)" "$(sy -250)"
    sleep 0.3
    xdotool click 1
    sleep 1
    # Play "Rec": the hand moves, then stops where the second click paused "Clock".
    xdotool mousemove "$(sx -300)" "$(sy 200)"
    sleep 0.3
    xdotool click 1
    last="" same=0 moved=0
    for n in $(seq 1 120); do
        sleep 0.5
        import -window root "$dir/play.png"
        x=$(hand_x "$dir/play.png")
        [ -n "$x" ] || continue
        [ "$x" -gt -285 ] && moved=1
        if [ "$moved" = 1 ] && [ "$x" = "$last" ]; then same=$((same + 1)); else same=0; fi
        last="$x"
        [ "$same" -ge 4 ] && break
    done
    cp "$dir/play.png" "$dir/stopped.png"
    check moved '[ "$moved" = 1 ]' "playing Rec starts Clock: the hand moves"
    check speed '[ -n "$last" ] && [ "$last" -ge -45 ] && [ "$last" -le 45 ]' \
        "at 200 % the second click pauses the hand halfway (x ${last:-none}; 100 % would leave it at 300)"
    check running 'kill -0 "$pid" 2>/dev/null' "the program still runs"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools rec_editor Xvfb xdotool import convert
find_program rec_editor "$root" test_shell

run_document 'RecordingDocument.TwoRecordings*' PICTAVO_REC_SPEED recspeed.bhn
