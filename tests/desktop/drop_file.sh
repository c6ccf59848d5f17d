#!/usr/bin/env bash
# Drops from another X client onto the board in a real window under Xvfb: a small drag source
# (tests/desktop/drag_source) is pressed and the pointer carried onto the board with xdotool.
#  - A picture file is taken with the copy effect, a browser link with the link effect, and a
#    drag that offers neither (plain text) is refused.
#  - When the program carries the file import and the board's drop panel, the dropped picture
#    then lands on the board through the drop panel (its default choice adds it as a part).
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
        for _ in $(seq 1 100); do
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

    full=0
    if nm -C "$prog" 2>/dev/null | grep -qE ' T ImportFile\(' &&
        nm -C "$prog" 2>/dev/null | grep -q 'TQVExeDM::ShowDropPanel'; then
        full=1
    fi
    if [ $full = 1 ]; then
        step="drop panel"
        panel=""
        for _ in $(seq 1 60); do
            panel=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$w" | head -1 || true)
            [ -n "$panel" ] && break
            sleep 0.5
        done
        check "$step" '[ -n "$panel" ]' "the drop panel asks what to do with the file"
        if [ -n "$panel" ]; then
            timeout 10 xdotool windowfocus --sync "$panel" || true
            xdotool key Return
            sleep 2
            shot 2-file-placed
            expect_green() {
                [ "$(convert "$last" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
                    -fx 'r < 0.1 && g > 0.7 && g < 0.8 && b > 0.2 && b < 0.3 ? 1 : 0' \
                    -format '%[fx:int(mean*w*h+0.5)]' info:)" -ge 5000 ]
            }
            check "$step" expect_green "the dropped picture shows on the board"
        fi
    else
        echo "skip placing: this program carries no file import or no drop panel"
    fi

    step="link"
    drag link "https://example.org/lesson.html" 300 200
    check "$step" '[ "$result" = link ]' "a dropped link is taken with the link effect (got '${result}')"
    # Nothing is fetched or opened: the board stays the only window of the program but for the
    # drop panel, which the default hooks answer at once.
    sleep 1
    shot 3-link-dropped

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
