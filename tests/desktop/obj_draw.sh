#!/usr/bin/env bash
# Drawing on a part's picture in its object edit window, in a real window under Xvfb: a board
# shows a grey "card" part whose click (with the arrow tool) opens its window "card (0/1)"; F6
# then takes up the red pen; a red stroke drawn across the card's window shows there; the window
# is closed, the board saved through Ctrl+S and opened again in a new program: the stroke is on
# the card.
# Usage: tests/desktop/obj_draw.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool, python3 or
# ImageMagick is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5"
    out="$dir"
    start_program "$prog" "$home" "$doc"
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    # Red pixels (a pen's red: r high, g and b low) in a screen rectangle of a shot.
    # Usage: red_in PNG W H X Y
    red_in() {
        convert "$1" -crop "$2x$3+$4+$5" +repage -fx 'r > 0.8 && g < 0.35 && b < 0.35 ? 1 : 0' \
            -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    # The 800 x 600 board shows the 240 x 160 card centred 150 pixels left of its centre.
    board=$(find_window 'objdraw')
    if [ -z "$board" ] || ! wait_for "$dir/start.png" "#C0C0C0"; then
        echo "FAIL: the card never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$board")"
    cx=$((X + 130)) cy=$((Y + 220)) cw=240 ch=160

    # With the arrow tool (Delete) a click on the card opens its window.
    timeout 10 xdotool windowfocus --sync "$board" || true
    xdotool key Delete
    sleep 0.5
    point_at $((cx + cw / 2)) $((cy + ch / 2))
    xdotool click 1
    win=$(find_window '^card \(0/1\)$')
    report "$([ -n "$win" ] && echo 0 || echo 1)" "a click on the card opens the window 'card (0/1)'"
    if [ -z "$win" ]; then
        import -window root "$dir/no-window.png"
        cat "$home/program.log" >&2
        exit 1
    fi
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # F6 takes up pen 1 (red).
    timeout 10 xdotool windowfocus --sync "$board" || true
    xdotool key F6
    sleep 0.5
    import -window root "$dir/pen.png"
    # A stroke across the middle of the window's client area.
    y0=$((Y + HEIGHT / 2))
    point_at $((X + WIDTH / 5)) "$y0"
    xdotool mousedown 1
    for step in 1 2 3 4 5 6; do
        xdotool mousemove $((X + WIDTH / 5 + step * WIDTH / 10)) "$y0"
        sleep 0.1
    done
    xdotool mouseup 1
    sleep 1.5
    import -window root "$dir/drawn.png"
    red=$(red_in "$dir/drawn.png" "$WIDTH" "$HEIGHT" "$X" "$Y")
    [ "$red" -ge $((WIDTH * 3 / 10)) ]
    report $? "the red stroke shows in the window ($red red pixels)"

    # Closed, saved and opened again.
    close_request "$win"
    gone=1
    for _ in $(seq 1 40); do
        sleep 0.25
        if [ -z "$(xdotool search --onlyvisible --name '^card \(0/1\)$' 2>/dev/null || true)" ]; then
            gone=0
            break
        fi
    done
    report $gone "the window closes"
    timeout 10 xdotool windowfocus --sync "$board" || true
    saved="$home/Documents/Pictavo/drawn.jpeg"
    if save_through_dialog "$saved"; then :; else echo "FAIL no save dialog"; fail=1; fi
    [ -s "$saved" ]
    report $? "the board was saved as $saved"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -s "$saved" ]; then
        "$prog" "$saved" >>"$home/program.log" 2>&1 &
        pid=$!
        again=$(find_window 'drawn')
        if [ -n "$again" ] && wait_for "$dir/reopened.png" "#C0C0C0"; then
            sleep 1.5
            eval "$(xdotool getwindowgeometry --shell "$again")"
            import -window root "$dir/reopened.png"
            red=$(red_in "$dir/reopened.png" "$cw" "$ch" $((X + 130)) $((Y + 220)))
            [ "$red" -ge $((cw / 4)) ]
            report $? "the reopened board shows the stroke on the card ($red red pixels)"
        else
            report 1 "the reopened board shows the card"
        fi
    fi
    [ "$fail" = 0 ] || cat "$home/program.log" >&2
    exit "$fail"
fi

need_tools obj_draw Xvfb xdotool import convert python3
find_program obj_draw "$root" test_shell

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
write_document test_shell 'ObjDrawDocument.*' PICTAVO_OBJDRAW_DOC "$work/objdraw.bhn" "$work/doc.log"
mkdir -p "$work/home"
if bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$work" "$work/home" "$work/objdraw.bhn"; then
    exit 0
fi
cp "$work"/*.png /tmp/ 2>/dev/null || true
exit 1
