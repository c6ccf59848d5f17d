#!/usr/bin/env bash
# Drops from another X client onto the board in a real window under Xvfb: a small drag source
# (tests/desktop/drag_source) is pressed and the pointer carried onto the board with xdotool.
#  - A picture file is taken with the copy effect, a browser link with the link effect, and a
#    drag that offers neither (plain text) is refused; the effect is the one the board reports
#    when it has finished with the drop.
#  - The dropped picture lands on the board through the drop panel (its default choice adds it
#    as a part); the dropped link brings the drop panel too, which is cancelled with Escape.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first); the drag source is built in PICTAVO_TEST_BUILD (default
# build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" source_prog="$4"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # A 120 x 90 picture of a colour the board never shows by itself.
    picture="$out/dropped.png"
    convert -size 120x90 xc:'#00C040' "$picture"

    # Drags from the source window (placed at the screen's bottom right) to a client point of
    # the board; the source prints what the board took, which ends up in result.
    drag() { # mode value client-x client-y
        local log="$out/source-$1.log" sx=840 sy=620
        "$source_prog" "$1" "$2" "$sx" "$sy" >"$log" 2>&1 &
        local spid=$!
        local sw
        sw=$(find_window '^drag source$')
        [ -n "$sw" ] || { echo "FAIL: no drag source window"; cat "$log"; exit 1; }
        sleep 0.5
        xdotool mousemove $((sx + 80)) $((sy + 60))
        sleep 0.3
        xdotool mousedown 1
        local i tx=$((X + $3)) ty=$((Y + $4))
        for i in 1 2 3 4 5 6 7 8 9 10; do
            xdotool mousemove $((sx + 80 + (tx - sx - 80) * i / 10)) $((sy + 60 + (ty - sy - 60) * i / 10))
            sleep 0.1
        done
        xdotool mousemove $((tx + 2)) $((ty + 2))
        sleep 0.4
        xdotool mouseup 1
        for _ in $(seq 1 250); do
            kill -0 "$spid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$spid" 2>/dev/null || true
        wait "$spid" 2>/dev/null || true
        result="$(sed -n 's/^result //p' "$log")"
    }

    step="file"
    drag file "$picture" 400 300
    check "$step" '[ "$result" = copy ]' "a dropped picture file is taken with the copy effect (got '${result}')"
    sleep 1
    shot 1-file-dropped

    # The program's first visible window other than the board, waiting up to 30 s.
    find_panel() {
        local found=""
        for _ in $(seq 1 60); do
            found=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$w" | head -1 || true)
            [ -n "$found" ] && break
            sleep 0.5
        done
        echo "$found"
    }
    # Whether the program shows no window but the board, waiting up to 10 s.
    panel_gone() {
        for _ in $(seq 1 20); do
            [ -z "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$w" || true)" ] && return 0
            sleep 0.5
        done
        return 1
    }

    step="file panel"
    panel=$(find_panel)
    check "$step" '[ -n "$panel" ]' "the drop panel asks what to do with the file"
    if [ -n "$panel" ]; then
        timeout 10 xdotool windowfocus --sync "$panel" || true
        xdotool key Return
        check "$step" panel_gone "the drop panel closes on its default choice"
        sleep 1
        shot 2-file-placed
        step="file panel"
        # The picture centred on the drop point, plain or lightened by the frame of the chosen
        # part; nothing else green is near it.
        greens=$(convert "$last" -crop "200x160+$((X + 302))+$((Y + 222))" +repage \
            -fx 'r < 0.3 && g > 0.7 && b < 0.5 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
        check "$step" '[ "$greens" -ge 2500 ]' "the dropped picture shows on the board at the drop point ($greens green pixels)"
    fi

    step="link"
    drag link "https://example.org/lesson.html" 300 200
    check "$step" '[ "$result" = link ]' "a dropped link is taken with the link effect (got '${result}')"
    # Nothing is fetched or opened: the program shows no window but the board and the drop
    # panel, which Escape cancels.
    panel=$(find_panel)
    check "$step" '[ -n "$panel" ]' "the drop panel asks what to do with the link"
    sleep 1
    shot 3-link-dropped
    step="link"
    if [ -n "$panel" ]; then
        timeout 10 xdotool windowfocus --sync "$panel" || true
        xdotool key Escape
        check "$step" panel_gone "Escape cancels the drop panel, and no other window opens"
    fi

    step="text"
    drag text "just words" 300 200
    check "$step" '[ "$result" = none ]' "a drag that offers no link, file or picture is refused (got '${result}')"
    check "program" 'kill -0 "$pid" 2>/dev/null' "the board still runs"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup drop_file "$root" "${1:-}" Xvfb xdotool import convert
if [ -z "${PICTAVO_PROGRAM:-}" ]; then cmake --build "$dbg" -j3 --target drag_source >/dev/null; fi
[ -x "$dbg/tests/drag_source" ] || { echo "drop_file: $dbg/tests/drag_source is missing" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$dbg/tests/drag_source"
