#!/usr/bin/env bash
# Two running instances of the program in real windows under Xvfb: the first shows a board with
# a green box part, the second a new board. The box is dragged with the mouse out of the
# first window onto the second; the second fetches the part from the first over the instances'
# channel, its drop panel asks what to do (the default choice adds it as a part) and the green
# box shows on the second board. The first keeps its box.
# Usage: tests/desktop/two_instances.sh [folder for the screenshots]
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
    prog="$2" out="$3" doc="$4"
    session_home
    # Both instances share the user's runtime folder (their channel's registry).
    export XDG_RUNTIME_DIR="$out/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    "$prog" "$doc" >"$out/first.log" 2>&1 &
    first=$!
    "$prog" >"$out/second.log" 2>&1 &
    second=$!
    trap 'kill "$first" "$second" 2>/dev/null || true; wait "$first" "$second" 2>/dev/null || true' EXIT
    b=$(find_window '新しい白板')
    a=$(timeout 60 xdotool search --sync --onlyvisible --pid "$first" 2>/dev/null | head -1 || true)
    if [ -z "$a" ] || [ -z "$b" ]; then
        echo "FAIL: the two windows did not both come"
        cat "$out/first.log" "$out/second.log" >&2
        exit 1
    fi
    sleep 2
    xdotool windowmove "$a" 0 0
    xdotool windowmove "$b" 860 0
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$b")"
    bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
    shot 1-two-windows
    green_in_second() { # pixels of the box's green inside the second window (the arrived part
        # is the focus part there, drawn a little lighter)
        convert "$last" -crop "${bw}x${bh}+${bx}+${by}" +repage \
            -fx 'g > 0.7 && r < 0.45 && b < 0.45 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    check "start" '[ "$(green_in_second)" -lt 100 ]' "the second board shows no green box yet"
    # The arrow tool of the first board (its fourth tool button), so that the box is dragged.
    eval "$(xdotool getwindowgeometry --shell "$a")"
    xdotool mousemove $((X + 14)) $((Y + 363))
    sleep 0.3
    xdotool click 1
    sleep 0.5
    if ! wait_for "$out/box.png" "#00FF00"; then
        echo "FAIL: the green box never showed"
        cat "$out/first.log" >&2
        exit 1
    fi
    read -r gw gh gx gy <<<"$found"
    sx=$((gx + gw / 2)) sy=$((gy + gh / 2))
    xdotool mousemove $((sx - 3)) "$sy"
    sleep 0.3
    xdotool mousemove "$sx" "$sy"
    sleep 0.5
    xdotool mousedown 1
    sleep 0.3
    # To the first window's last column (the drag-out starts at the edge), then out and across
    # to the middle of the second.
    eval "$(xdotool getwindowgeometry --shell "$a")"
    ex=$((X + WIDTH - 1))
    for step in $(seq 1 10); do
        xdotool mousemove $((sx + (ex - sx) * step / 10)) "$sy"
        sleep 0.1
    done
    sleep 0.5
    tx=$((bx + bw / 2)) ty=$((by + bh / 2))
    for step in $(seq 1 20); do
        xdotool mousemove $((ex + (tx - ex) * step / 20)) $((sy + (ty - sy) * step / 20))
        sleep 0.15
    done
    xdotool mousemove $((tx + 2)) $((ty + 2))
    sleep 0.5
    xdotool mouseup 1
    # The drop panel of the second instance: its default choice.
    panel=""
    for _ in $(seq 1 40); do
        panel=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | grep -vx "$b" | head -1 || true)
        [ -n "$panel" ] && break
        sleep 0.5
    done
    check "drop" '[ -n "$panel" ]' "the second instance asks what to do with the arrived part"
    if [ -n "$panel" ]; then
        timeout 10 xdotool windowfocus --sync "$panel" || true
        xdotool key Return
    fi
    n=0
    for _ in $(seq 1 50); do
        sleep 0.3
        shot 2-dropped
        n="$(green_in_second)"
        [ "$n" -ge 5000 ] && break
    done
    check "drop" '[ "$n" -ge 5000 ]' "the green box shows on the second board ($n pixels)"
    eval "$(xdotool getwindowgeometry --shell "$a")"
    kept="$(convert "$last" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fx 'g > 0.9 && r < 0.1 && b < 0.1 ? 1 : 0' \
        -format '%[fx:int(mean*w*h+0.5)]' info:)"
    check "first" '[ "$kept" -ge 10000 ]' "the first board keeps its box ($kept pixels)"
    check "first" 'kill -0 "$first" 2>/dev/null && kill -0 "$second" 2>/dev/null' "both instances still run"
    [ "$fail" = 0 ] || cat "$out/first.log" "$out/second.log" >&2
    exit "$fail"
fi

need_tools two_instances Xvfb xdotool import convert
find_program two_instances "$root" test_shell
if [ -n "${1:-}" ]; then
    out="$1"
    mkdir -p "$out"
else
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
out="$(cd "$out" && pwd)"
write_document test_shell 'MouseDocument.*' PICTAVO_MOUSE_DOC "$out/mouse.bhn" "$out/doc.log"
bash "$root/tests/desktop/in_xvfb.sh" 1920x1080x24 bash "$0" --inner "$prog" "$out" "$out/mouse.bhn"
