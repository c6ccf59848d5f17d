#!/usr/bin/env bash
# The screen recorder in a real window under Xvfb with a window manager (openbox): the board
# menu's "新規・開く" opens above the stay-on-top menu; its "画面" opens the recorder, whose
# start dialog opens centred on it; a recording stopped by Escape (the recorder's window has the
# keyboard) and one that ends at its 15 s limit each leave the program running with the recorded
# part on the board, and the board's title without the program's name added to it.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised
# program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_window_manager
    # The window's outer rectangle on the screen as AX AY AW AH (xdotool's is off by the frame
    # under a window manager).
    abs() {
        eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "AX=" $4} /Absolute upper-left Y/ {print "AY=" $4}
            /^ *Width:/ {print "AW=" $2} /^ *Height:/ {print "AH=" $2}')"
    }
    cell() { # window rows columns row column: a click at the centre of that cell
        abs "$1"
        xdotool mousemove $((AX + AW * (2 * $5 + 1) / (2 * $3))) $((AY + AH * (2 * $4 + 1) / (2 * $2)))
        sleep 0.4
        xdotool click 1
    }
    # Whether window a stands above window b in the window manager's stacking order.
    above() {
        local list
        list="$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')"
        local ia=-1 ib=-1 i=0 id
        for id in $list; do
            [ "$((id))" = "$1" ] && ia=$i
            [ "$((id))" = "$2" ] && ib=$i
            i=$((i + 1))
        done
        [ "$ia" -gt "$ib" ] && [ "$ib" -ge 0 ]
    }
    record() { # name how(escape|limit)
        start_new_board
        trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; kill "$wm" 2>/dev/null || true' EXIT
        xdotool mousemove $((X + 16)) $((Y + 267))
        sleep 0.4
        xdotool click 1
        menu=$(find_window '^Pictavo')
        check "$1" '[ -n "$menu" ]' "the dialog button opens the board menu"
        [ -n "$menu" ] || exit 1
        sleep 1
        cell "$menu" 4 5 0 0
        newf=$(find_window '^新規・開く$')
        check "$1" '[ -n "$newf" ]' "新規・開く opens its dialog"
        [ -n "$newf" ] || exit 1
        sleep 1
        shot "$1-1-new"
        check "$1" 'above "$newf" "$menu"' "the dialog stands above the board menu that opened it"
        cell "$newf" 4 3 1 0
        rec=$(find_window '^PC画面の録画')
        check "$1" '[ -n "$rec" ]' "画面 opens the screen recorder"
        [ -n "$rec" ] || exit 1
        sleep 2
        # The recorder's menu (a right click beside the picture): 録画開始ﾀﾞｲｱﾛｸﾞを表示.
        abs "$rec"
        xdotool mousemove $((AX + AW - 40)) $((AY + 40))
        sleep 0.3
        xdotool click 3
        sleep 0.6
        xdotool key Down Down Return
        startf=$(find_window '^録画-終了条件')
        check "$1" '[ -n "$startf" ]' "the recorder opens its start dialog"
        [ -n "$startf" ] || exit 1
        sleep 1
        shot "$1-2-start"
        abs "$rec"
        local rx=$((AX + AW / 2)) ry=$((AY + AH / 2))
        abs "$startf"
        local sx=$((AX + AW / 2)) sy=$((AY + AH / 2))
        check "$1" '[ $((sx - rx)) -lt 40 ] && [ $((rx - sx)) -lt 40 ] && [ $((sy - ry)) -lt 40 ] && [ $((ry - sy)) -lt 40 ]' \
            "the start dialog is centred on the recorder ($sx,$sy on $rx,$ry)"
        # "ESCｷｰまたは15秒後に終了" and "すぐに開始" are the defaults: 録画開始 (Return).
        xdotool key Return
        sleep 3
        if [ "$2" = escape ]; then
            xdotool key Escape
        else
            sleep 15
        fi
        board=""
        for _ in $(seq 1 120); do
            kill -0 "$pid" 2>/dev/null || break
            board=$(xdotool search --onlyvisible --name '新しい白板' 2>/dev/null | head -1 || true)
            [ -n "$board" ] && gone '^PC画面の録画' && break
            sleep 0.5
        done
        sleep 3
        check "$1" 'kill -0 "$pid" 2>/dev/null' "the program is still running"
        check "$1" '[ -n "$board" ]' "the board is shown again"
        shot "$1-3-after"
        # The recorded screen (black where no window stood) lies on the white board.
        n=$(dark_in 100 100 500 300)
        check "$1" '[ -n "$board" ] && [ "$n" -gt 50000 ]' "the recorded part is on the board ($n dark pixels)"
        title=$(xdotool getwindowname "$w" 2>/dev/null || true)
        check "$1" '[ -n "$title" ] && [[ "$title" != *" — "* ]]' "the board's title is its own ($title)"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    }
    record escape escape
    record limit limit
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup rec_stop_keys "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool openbox xprop xwininfo import convert
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out"
