#!/usr/bin/env bash
# Pictures taken in by the program in a real window under Xvfb: started with a red 800 x 600
# PNG on the command line, the program shows it as the board; a blue 100 x 80 PNG put on the
# clipboard as a file and pasted with Ctrl+V becomes a part of the board centred at the cursor,
# and pasted again with the cursor near the board's top-left corner it is pulled inside the
# board, its corner on the board's corner. Screenshots stay in the folder given as the first
# argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program and PICTAVO_TEST_BUILD the build holding tests/clip_files
# (CTest gives this build's; without them the optimised program and the helper are built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" clip="$4"
    source "$(dirname "$0")/program.sh"
    session_home
    # The box (W H X Y, screen pixels) of the blue pictures in a screenshot; empty when none.
    blue_box() {
        local g
        g="$(convert "$1" -fx 'b > 0.8 && r < 0.2 && g < 0.2 ? 1 : 0' -format '%@' info: 2>/dev/null || true)"
        [[ "$g" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
        [ "${BASH_REMATCH[1]}" -ge 20 ] || return 0
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
    }
    # Screenshots into FILE until the box of the blue pictures is as wide as WIDTH or wider
    # (about 30 s at most); the box is in found.
    wait_for_blue() {
        found=""
        for _ in $(seq 1 150); do
            import -window root "$1" 2>/dev/null || { sleep 0.2; continue; }
            found="$(blue_box "$1")"
            [ -n "$found" ] && [ "${found%% *}" -ge "$2" ] && return 0
            sleep 0.2
        done
        return 1
    }
    near() { [ $(($1 - $2)) -le 3 ] && [ $(($2 - $1)) -le 3 ]; }
    convert -size 800x600 xc:'#FF0000' "$out/first.png"
    convert -size 100x80 xc:'#0000FF' "$out/second.png"
    "$prog" "$out/first.png" >"$out/program.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" ${clipper:-} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
    w=$(find_window 'first')
    [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
    sleep 1
    # The first picture is the board: its box on the screen gives the view's scale.
    wait_for "$out/1-board.png" '#FF0000' || { echo "FAIL: the first picture is not shown"; exit 1; }
    read -r rw rh rx ry <<<"$found"
    check board "[ \$rw -ge 200 ] && [ \$rh -ge 150 ]" "the first picture is shown (${rw}x${rh}+${rx}+${ry})"
    # The expected size of the pasted picture on the screen, at the board's scale.
    bw=$((100 * rw / 800)) bh=$((80 * rh / 600))

    "$clip" "$out/second.png" >"$out/clip.log" 2>&1 &
    clipper=$!
    for _ in $(seq 1 50); do grep -q ready "$out/clip.log" 2>/dev/null && break; sleep 0.2; done
    xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
    sleep 0.5

    # Pasted at the cursor: centred there, at the board's scale.
    cx=$((rx + rw / 2 + 60)) cy=$((ry + rh / 2 + 40))
    xdotool mousemove "$cx" "$cy"
    sleep 0.3
    xdotool key ctrl+v
    if wait_for_blue "$out/2-pasted.png" $((bw - 3)); then
        read -r w1 h1 x1 y1 <<<"$found"
        check pasted "near $w1 $bw && near $h1 $bh" "the pasted picture is ${w1}x${h1} (wanted ${bw}x${bh})"
        check pasted "near $((x1 + w1 / 2)) $cx && near $((y1 + h1 / 2)) $cy" \
            "centred at the cursor (${x1},${y1} + ${w1}x${h1} around ${cx},${cy})"
        red=$(count_pixels "$out/2-pasted.png" 'r > 0.9 && g < 0.1 && b < 0.1')
        check pasted "[ \$red -ge $((rw * rh * 9 / 10)) ]" "the first picture is still shown around it ($red red pixels)"
    else
        echo "FAIL pasted: no pasted picture came"
        fail=1
    fi

    # Pasted with the cursor near the board's corner: pulled inside, corner on corner.
    xdotool mousemove $((rx + 5)) $((ry + 5))
    sleep 0.3
    xdotool key ctrl+v
    # The blue box then reaches from the board's corner to the first picture.
    wait_for_blue "$out/3-corner.png" $((x1 + w1 - rx - 3)) || true
    read -r w2 h2 x2 y2 <<<"${found:-0 0 0 0}"
    check corner "near $x2 $rx && near $y2 $ry" "the second paste starts at the board's corner (${x2},${y2}; board ${rx},${ry})"
    blue=$(count_pixels "$out/3-corner.png" 'b > 0.8 && r < 0.2 && g < 0.2')
    # (the part under the cursor shows its focus frame and hint over some of its pixels)
    check corner "[ \$blue -ge $((bw * bh * 3 / 2)) ]" "two pasted pictures ($blue blue pixels)"
    exit "$fail"
fi

root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/desktop/program.sh"
session_setup import_file "$root" "${1:-}" Xvfb xdotool convert import
clip="${PICTAVO_TEST_BUILD:-$root/build}/tests/clip_files"
if [ -z "${PICTAVO_TEST_BUILD:-}" ]; then
    cmake --build "$root/build" -j3 --target clip_files >/dev/null
fi
[ -x "$clip" ] || { echo "import_file: $clip is missing" >&2; exit 1; }
bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out" "$clip"
