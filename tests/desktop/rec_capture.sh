#!/usr/bin/env bash
# Recording on a board in a real window under Xvfb: a board (written by the shell tests) with a
# recording part and a button. A click arms the recording part, a pen stroke starts the
# recording, a click on the button changes its value, a second click on the recording part
# stops it (the stroke leaves the board again: the recording keeps it), and Ctrl+S saves the
# board. The shell tests then read the saved board: its recording lists the stroke and the
# button's value. Screenshots of a failed run are kept in /tmp.
# Usage: tests/desktop/rec_capture.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write and read the board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5" dbg="$6"
    fail=0
    start_lesson "$prog" "$dir" "$home" "#E0FFE0" "$doc"
    win=$(find_window 'recboard')
    click_at() {
        xdotool mousemove "$(sx "$1")" "$(sy "$2")"
        sleep 0.3
        xdotool click 1
        sleep 1
    }
    stroke() { # x0 y0 x1 y1 in board points, 20 moves
        xdotool mousemove "$(sx "$1")" "$(sy "$2")" mousedown 1
        for i in $(seq 1 20); do
            xdotool mousemove "$(sx $(($1 + ($3 - $1) * i / 20)))" "$(sy $(($2 + ($4 - $2) * i / 20)))"
            sleep 0.03
        done
        xdotool mouseup 1
        sleep 0.6
    }
    # Dark pixels along the stroke's line in a shot.
    ink() {
        local w=$((250 * gw / 800)) h=$((30 * gh / 600))
        convert "$1" -crop "${w}x${h}+$(sx 0)+$(($(sy 150) - h / 2))" +repage \
            -fx 'r < 0.4 && g < 0.4 && b < 0.4 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
    }

    window_key Delete # the arrow tool: clicks reach the parts
    click_at -300 200 # arms the recording part
    window_key F5 # pen 0
    stroke 0 150 250 150
    import -window root "$dir/drawn.png"
    n=$(ink "$dir/drawn.png")
    check stroke '[ "$n" -gt 50 ]' "the stroke shows on the board ($n ink pixels)"
    window_key Delete
    click_at -300 0 # the button
    click_at -300 200 # stops the recording
    sleep 1
    import -window root "$dir/stopped.png"
    n=$(ink "$dir/stopped.png")
    check taken-back '[ "$n" -lt 20 ]' "stopping takes the recorded stroke off the board ($n ink pixels)"

    # Ctrl+S: the board saves as a picture with the document inside ("<document>.jpeg" beside
    # it), or through the save dialog when one comes.
    target="$doc.jpeg"
    saved=1
    xdotool mousemove "$(sx 300)" "$(sy -250)"
    save_board "$target" && saved=0
    sleep 2
    check saved '[ "$saved" = 0 ]' "Ctrl+S writes the board"
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" PICTAVO_REC_SAVED="$target" \
        "$dbg/tests/test_shell" --gtest_filter='RecordingDocument.TheSavedRecording*' >"$dir/check.log" 2>&1; then
        echo "ok   recording: the saved board's recording lists the stroke and the button's value"
        sed -n '/^\/\/ /,/^#[0-9]*;$/p' "$dir/check.log" | head -20
    else
        echo "FAIL recording: the saved board's recording"
        cat "$dir/check.log"
        fail=1
    fi
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools rec_capture Xvfb xdotool import convert
find_program rec_capture "$root" test_shell

run_document 'RecordingDocument.ABoard*' PICTAVO_REC_DOC recboard.bhn "$dbg"
