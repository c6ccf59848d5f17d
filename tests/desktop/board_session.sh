#!/usr/bin/env bash
# A teacher's session on the new board, played with synthetic mouse and keys under Xvfb:
# draw with the pen, erase part of the ink, switch tools with the right and middle buttons, add a
# page (answering the page-add question) and draw on it, turn back, save with Ctrl+S through the save dialog, draw once more and
# close the window answering "save and end" in the exit question; reopen the saved file, find the
# ink of both pages and of the last stroke in place, draw, and close answering "end without
# saving", which leaves the file as it was. Each time the program must end, with exit code 0.
# Screenshots of every step stay in the folder given as the first argument (default: a temporary
# folder that is removed).
# PICTAVO_PROGRAM names the program to play with (CTest gives the sanitizer build's); without it
# the optimised program is built first (build-release/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool, python3 or
# ImageMagick is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    session_home
    saved="$out/lesson.jpeg"
    fail=0
    shot() { import -window root "$out/$1.png"; last="$out/$1.png"; }
    # Mean colour (0..255 per channel) of the 5 x 5 square around a client point of the last shot.
    colour() {
        convert "$last" -crop "5x5+$((X + $1 - 2))+$((Y + $2 - 2))" +repage \
            -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:
    }
    expect() { # what x y: ink, white or red at a client point of the last shot
        read -r r g b <<<"$(colour "$2" "$3")"
        local ok=1
        case "$1" in
        ink) [ "$r" -lt 160 ] && [ "$g" -lt 160 ] && [ "$b" -lt 160 ] && ok=0 ;;
        white) [ "$r" -gt 240 ] && [ "$g" -gt 240 ] && [ "$b" -gt 240 ] && ok=0 ;;
        red) [ "$r" -gt 150 ] && [ "$g" -lt 120 ] && [ "$b" -lt 120 ] && ok=0 ;;
        esac
        if [ $ok = 0 ]; then echo "ok   $step: $1 at $2,$3"; else echo "FAIL $step: $1 at $2,$3 (colour $r $g $b)"; fail=1; fi
    }
    stroke() { # x0 y0 x1 y1 in client pixels, 20 moves
        xdotool mousemove $((X + $1)) $((Y + $2)) mousedown 1
        for i in $(seq 1 20); do
            xdotool mousemove $((X + $1 + ($3 - $1) * i / 20)) $((Y + $2 + ($4 - $2) * i / 20))
            sleep 0.02
        done
        xdotool mouseup 1
        sleep 0.4
    }
    click() { # button x y
        xdotool mousemove $((X + $2)) $((Y + $3)) click "$1"
        sleep 0.6
    }
    start() { # document...
        "$prog" "$@" >>"$out/program.log" 2>&1 &
        pid=$!
        w=$(find_window '新しい白板')
        [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$w")"
    }
    # Ends the program as its user does: the window's close button, then an answer of the exit
    # question ("保存して、終了" is its default button, "保存なしで、終了" the next one). The
    # program must end by itself, with exit code 0.
    finish() { # save | nosave
        # The window manager would give the window the focus as its close button is pressed; the
        # exit question is only asked of the active window.
        timeout 10 xdotool windowfocus --sync "$w" || true
        sleep 0.5
        close_request "$w"
        local box
        box=$(find_window 'Pictavo終了')
        if [ -z "$box" ]; then
            echo "FAIL $step: no exit question"
            fail=1
        else
            echo "ok   $step: exit question"
            shot "$step-question"
            timeout 10 xdotool windowfocus --sync "$box" || true
            sleep 0.5
            if [ "$1" = nosave ]; then
                xdotool key Tab
                sleep 0.3
            fi
            xdotool key Return
        fi
        for _ in $(seq 1 120); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "FAIL $step: the program did not end"
            fail=1
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return
        fi
        local rc=0
        wait "$pid" || rc=$?
        if [ "$rc" = 0 ]; then echo "ok   $step: ended with exit code 0"; else echo "FAIL $step: exit code $rc"; fail=1; fi
    }
    # With the default settings the 25-pixel tool buttons stand at the bottom of both edges of
    # the 800 x 600 board (33 x 25 each); the page buttons are taken at the right edge.
    next_page="783 587" prev_page="783 537"

    start
    step="pen"
    click 3 300 550 # the eraser, current at the start, gives way to the pen
    stroke 100 200 500 300
    stroke 100 400 500 400
    shot 1-pen
    expect ink 200 225
    expect ink 400 400
    step="eraser"
    click 3 300 550 # pen -> eraser
    stroke 300 150 300 450
    shot 2-eraser
    expect white 300 250
    expect white 300 400
    expect ink 200 225
    step="middle button"
    click 2 300 550 # eraser -> pen 0
    click 2 300 550 # pen 0 -> pen 1 (red)
    step="new page"
    click 1 $next_page # no next page: the page-add question, whose first choice is a blank page
    adder=$(find_window 'ページの追加')
    if [ -n "$adder" ]; then echo "ok   $step: the page-add question"; else echo "FAIL $step: no page-add question"; fail=1; fi
    if [ -n "$adder" ]; then
        timeout 10 xdotool windowfocus --sync "$adder" || true
        xdotool key space
        sleep 1
    fi
    shot 3-new-page
    expect white 200 225
    stroke 200 100 200 500
    shot 4-red-ink
    expect red 200 300
    step="back"
    click 1 $prev_page
    shot 5-back
    expect ink 200 225
    expect white 200 300
    step="save"
    save_through_dialog "$saved" "shot 6-save-dialog" || { echo "FAIL save: no save dialog"; exit 1; }
    sleep 1
    shot 7-saved
    if [ -s "$saved" ]; then echo "ok   save: $saved written"; else echo "FAIL save: nothing written"; fail=1; fi
    step="last stroke"
    stroke 550 100 700 100 # red, after the save: only the exit question's save keeps it
    shot 8-last-stroke
    expect red 620 100
    step="save and end"
    before=$(md5sum <"$saved")
    finish save
    if [ "$(md5sum <"$saved")" != "$before" ]; then echo "ok   $step: saved again"; else echo "FAIL $step: not saved"; fail=1; fi

    step="reopened"
    start "$saved"
    shot 9-reopened
    expect ink 200 225
    expect white 300 250
    expect red 620 100
    click 1 $next_page
    shot 10-reopened-page-2
    expect red 200 300
    step="end without saving"
    stroke 200 450 600 450
    shot 11-unsaved-stroke
    before=$(md5sum <"$saved")
    finish nosave
    if [ "$(md5sum <"$saved")" = "$before" ]; then echo "ok   $step: file unchanged"; else echo "FAIL $step: file changed"; fail=1; fi
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup board_session "$root" "${1:-}" Xvfb xdotool python3 import convert
bash "$root/tests/desktop/in_xvfb.sh" 1280x800x24 bash "$0" --inner "$prog" "$out"
