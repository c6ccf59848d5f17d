#!/usr/bin/env bash
# A recorded lesson played in a real window under Xvfb: a board (written by the shell tests) with
# a red ball at (-200, 0) and a recording part whose recording moves the ball to -100, draws a
# black band across the right half of the board with the ball going to 0, moves it on to 100 and
# ends three seconds later. Before the click the ball is home and the band absent; a click on the
# recording part plays it: the ball shows at 100 and the band on the board; at the end playback
# stops by itself, the ball is home again and the band gone, and the program still runs.
# With "lesson" the same board is played as a lesson (/S100, without the board's tools): the
# recording replays the same way, the band included.
# Screenshots of a failed run are kept in /tmp.
# Usage: tests/desktop/rec_lesson.sh [lesson]
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the lesson (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5"
    shift 5
    fail=0
    start_lesson "$prog" "$dir" "$home" "#E0FFE0" "$doc" "$@"
    win=$(find_window 'reclesson')
    # Pixels meeting an -fx condition in the board box x0..x1, y1 down to y0 of a shot.
    count_in() { # png x0 x1 y0 y1 condition
        local w=$((($3 - $2) * gw / 800)) h=$((($5 - $4) * gh / 600))
        convert "$1" -crop "${w}x${h}+$(sx "$2")+$(sy "$5")" +repage \
            -fx "$6 ? 1 : 0" -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    red='r > 0.8 && g < 0.3 && b < 0.3'
    dark='r < 0.3 && g < 0.3 && b < 0.3'
    ball_home() { count_in "$1" -225 -175 -25 25 "$red"; }
    ball_on() { count_in "$1" 75 125 -25 25 "$red"; }
    band() { count_in "$1" 80 320 145 155 "$dark"; }

    shot_until "$dir/before.png" '[ "$(ball_home "$dir/before.png")" -gt 500 ]' || true
    n=$(ball_home "$dir/before.png") m=$(band "$dir/before.png")
    check before '[ "$n" -gt 500 ] && [ "$m" -lt 20 ]' "before playback the ball is home ($n red pixels) and no band ($m dark pixels)"

    [ $# -gt 0 ] || window_key Delete # on the board, the arrow tool: clicks reach the parts
    xdotool mousemove "$(sx -300)" "$(sy 200)"
    sleep 0.3
    xdotool click 1
    during=1
    for _ in $(seq 1 40); do
        import -window root "$dir/during.png"
        n=$(ball_on "$dir/during.png") m=$(band "$dir/during.png")
        if [ "$n" -gt 500 ] && [ "$m" -gt 1000 ]; then during=0; break; fi
        sleep 0.2
    done
    check during '[ "$during" = 0 ]' "while playing the ball shows at 100 ($n red pixels) and the band on the board ($m dark pixels)"

    after=1
    for _ in $(seq 1 80); do
        sleep 0.25
        import -window root "$dir/after.png"
        n=$(ball_home "$dir/after.png") m=$(band "$dir/after.png")
        if [ "$n" -gt 500 ] && [ "$m" -lt 20 ]; then after=0; break; fi
    done
    check after '[ "$after" = 0 ]' "at the end the ball is home again ($n red pixels) and the band gone ($m dark pixels)"
    check running 'kill -0 "$pid" 2>/dev/null' "the program still runs after playback ended"
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools rec_lesson Xvfb xdotool import convert
find_program rec_lesson "$root" test_shell

if [ "${1:-}" = "lesson" ]; then
    run_lesson 'RecordingDocument.ALesson*' PICTAVO_REC_LESSON reclesson.bhn
else
    run_document 'RecordingDocument.ALesson*' PICTAVO_REC_LESSON reclesson.bhn
fi
