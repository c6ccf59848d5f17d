#!/usr/bin/env bash
# Bucket and scissors in a real window under Xvfb: F5 takes the black pen and draws a circle, F9
# takes the bucket (pen 4 of the default settings, grey) whose click fills the circle, Insert
# takes the scissors whose loop around the circle cuts it out as a new part, and the arrow tool
# (current after the cut) drags the part elsewhere. Screenshots of every step stay in the folder
# given as the first argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    session_home
    "$prog" >"$out/program.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    w=$(find_window '新しい白板')
    [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$w")"
    fail=0
    shot() { import -window root "$out/$1.png"; last="$out/$1.png"; step="$1"; }
    colour() { # mean colour of the 5 x 5 square around a client point of the last shot
        convert "$last" -crop "5x5+$((X + $1 - 2))+$((Y + $2 - 2))" +repage \
            -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:
    }
    expect() { # grey|white|dark x y
        read -r r g b <<<"$(colour "$2" "$3")"
        local ok=1
        case "$1" in
        grey) [ "$r" -gt 140 ] && [ "$r" -lt 200 ] && [ "$g" -gt 140 ] && [ "$g" -lt 200 ] && [ "$b" -gt 140 ] && [ "$b" -lt 200 ] && ok=0 ;;
        white) [ "$r" -gt 240 ] && [ "$g" -gt 240 ] && [ "$b" -gt 240 ] && ok=0 ;;
        dark) [ "$r" -lt 100 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] && ok=0 ;;
        esac
        if [ $ok = 0 ]; then echo "ok   $step: $1 at $2,$3"; else echo "FAIL $step: $1 at $2,$3 (colour $r $g $b)"; fail=1; fi
    }
    path() { # a press, moves through client points "x,y ...", a release
        local first=1 p
        for p in "$@"; do
            xdotool mousemove $((X + ${p%,*})) $((Y + ${p#*,}))
            if [ $first = 1 ]; then xdotool mousedown 1; first=0; fi
            sleep 0.03
        done
        xdotool mouseup 1
        sleep 0.8
    }
    circle() { # cx cy r n: n + 1 points around a circle, the last on the first
        awk -v cx="$1" -v cy="$2" -v r="$3" -v n="$4" \
            'BEGIN { for (i = 0; i <= n; i++) { a = 6.2831853 * i / n; printf "%d,%d\n", cx + r * cos(a), cy + r * sin(a) } }'
    }
    xdotool mousemove $((X + 400)) $((Y + 400))
    sleep 0.5
    # A black circle with the pen.
    xdotool key F5
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 60 48)
    # The bucket's click inside it fills it grey.
    xdotool key F9
    sleep 0.6
    xdotool mousemove $((X + 200)) $((Y + 200))
    sleep 0.2
    xdotool click 1
    sleep 1
    shot 1-filled
    expect grey 200 200
    expect dark 260 200
    expect white 300 200
    # The scissors' loop around it cuts it out as a part; the arrow tool follows.
    xdotool key Insert
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 90 40 | head -38)
    sleep 1
    shot 2-cut
    expect grey 200 200
    expect dark 260 200
    expect white 330 200
    # The new part is dragged by its middle to the right and down.
    # shellcheck disable=SC2046
    path 200,200 $(seq 0 20 | awk '{ printf "%d,%d\n", 200 + 15 * $1, 200 + 5 * $1 }')
    sleep 1
    shot 3-moved
    expect grey 500 300
    expect dark 560 300
    expect white 200 200
    expect white 140 200
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_scissors "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
