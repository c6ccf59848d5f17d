#!/usr/bin/env bash
# A teacher's session on the new board, played with synthetic mouse and keys under Xvfb:
# draw with the pen, erase part of the ink, switch tools with the right and middle buttons, add a
# page and draw on it, turn back, save with Ctrl+S through the save dialog, quit, reopen the saved
# file and find the ink of both pages in place. Screenshots of every step stay in the folder
# given as the first argument (default: a temporary folder that is removed).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing. The optimised program is built first (build-release/).
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    export HOME="$out/home"
    for d in メール送信用 画像・動画 実行形式 部品; do mkdir -p "$HOME/Documents/Pictavo/$d"; done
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
        w=""
        for i in $(seq 1 40); do
            sleep 0.5
            w=$(xdotool search --name '新しい白板' 2>/dev/null | head -1 || true)
            [ -n "$w" ] && break
        done
        [ -n "$w" ] || { echo "FAIL: no board window"; exit 1; }
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$w")"
    }
    # The tool buttons stand at the right edge of the 800 x 600 board.
    next_page="770 582" prev_page="770 480"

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
    click 1 $next_page # no next page: a blank one is added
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
    xdotool key ctrl+s
    sleep 2
    shot 6-save-dialog
    xdotool type --delay 20 "$saved"
    xdotool key Return
    sleep 2
    shot 7-saved
    if [ -s "$saved" ]; then echo "ok   save: $saved written"; else echo "FAIL save: nothing written"; fail=1; fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true

    step="reopened"
    start "$saved"
    shot 8-reopened
    expect ink 200 225
    expect white 300 250
    click 1 $next_page
    shot 9-reopened-page-2
    expect red 200 300
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
for tool in xvfb-run xdotool import convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "board_session: $tool is missing" >&2
        exit 77
    fi
done
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j "$(nproc)" --target pictavo >/dev/null
if [ -n "${1:-}" ]; then
    out="$1"
    mkdir -p "$out"
else
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
out="$(cd "$out" && pwd)"
xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inner "$root/build-release/app/pictavo" "$out"
