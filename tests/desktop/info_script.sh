#!/usr/bin/env bash
# The script editor of the part information window in a real window under Xvfb: a ring drawn
# with the pen and cut out with the scissors becomes a part; F2 opens the window on it; a script
# typed into its editor ("v = 100;" and "@x = v;") and Ctrl+Enter build and run it, so the ring
# moves to 100 px right of the board's middle; F1 on "@x" opens the help's keyword index there.
# The variable v dragged from the window's list onto the board opens the kind chooser; its bar
# graph and the dialog's OK make a bar graph of v, and a press low on the bar (the eraser leaves
# it to the part) sets v, so the ring moves to about 30 px right of the middle.
# Screenshots of every step stay in the folder given as the first argument (default: a
# temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    # The desktop's opener only notes what help asks it to open.
    mkdir -p "$out/bin"
    printf '#!/bin/sh\necho "$@" >>"%s/opened.txt"\n' "$out" >"$out/bin/xdg-open"
    chmod +x "$out/bin/xdg-open"
    export PATH="$out/bin:$PATH"
    start_new_board
    # The client x of the middle of what is not white in a band of rows of the last shot ("" when
    # nothing is drawn there). Usage: middle_x y h
    middle_x() {
        local g
        g="$(convert "$last" -crop "${WIDTH}x$2+$X+$((Y + $1))" +repage \
            -fx 'r < 0.9 || g < 0.9 || b < 0.9 ? 0 : 1' -bordercolor white -border 1 -format '%@' info: 2>/dev/null || true)"
        [[ "$g" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
        echo $((BASH_REMATCH[3] - 1 + BASH_REMATCH[1] / 2))
    }
    middle=$((WIDTH / 2))
    # Blue pixels (a bar of a graph, selected or not) in a client rectangle of the last shot. Usage: blue_in x y w h
    blue_in() {
        convert "$last" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage \
            -fx 'r < 0.3 && g < 0.3 && b > 0.9 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    # A ring drawn with the pen, cut out with the scissors: a part with the focus.
    cut_ring 1-cut
    ring=$(middle_x 140 110)
    expect_count "the ring is where it was drawn" "${ring:-0}" -lt 260

    # F2 with the cursor low on the right: the window opens there, away from the ring.
    xdotool mousemove $((X + WIDTH - 230)) $((Y + HEIGHT - 130))
    sleep 0.5
    xdotool key F2
    info=$(find_window '部品情報')
    [ -n "$info" ] || { echo "FAIL: no part information window"; cat "$out/program.log"; exit 1; }
    sleep 1.5
    window_geometry "$info"
    ix=$PX iy=$PY iw=$PW
    # The script editor fills the right-hand side above the message list (the left panel is 206
    # pixels wide, the list 110 pixels high).
    ex=$((ix + 206 + (iw - 206) / 2)) ey=$((iy + 30))
    xdotool mousemove "$ex" "$ey"
    sleep 0.3
    xdotool click 1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 40 "v = 100;"
    xdotool key Return
    xdotool type --delay 40 "@x = v;"
    sleep 0.3
    xdotool key ctrl+Return
    sleep 2
    shot 2-built
    ring=$(middle_x 140 110)
    expect_count "Ctrl+Enter runs the script: the ring's middle" "${ring:-0}" -ge $((middle + 80))
    expect_count "... within reach of 100 px right of the board's middle" "${ring:-0}" -le $((middle + 120))

    # F1 with the caret at the start of "@x": help opens its keyword index at that word.
    xdotool key Home
    sleep 0.3
    xdotool key F1
    sleep 2
    opened="$(cat "$out/opened.txt" 2>/dev/null || true)"
    step=2-help
    expect_count "F1 opens the keyword index at @x: '$opened'" "$(grep -c 'Pictavo_Help/keywords.html#@x$' <<<"$opened" || true)" -eq 1

    # The list's third row ("=v[1] = 100") dragged onto the board's lower left: the kind chooser
    # comes; its bar graph and the dialog's OK make a bar graph of v there. The pointer is held
    # and moved in small steps with waits, so that the drag starts before it leaves the row.
    row_y=$((iy + PH - 63))
    xdotool mousemove $((ix + 268)) "$row_y"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    for d in 1 2 3 4 5 6 8 10 15 20; do
        xdotool mousemove $((ix + 268 - d)) $((row_y - d))
        sleep 0.1
    done
    for p in "600,500" "400,450" "200,430" "120,420"; do
        xdotool mousemove $((X + ${p%,*})) $((Y + ${p#*,}))
        sleep 0.3
    done
    xdotool mouseup 1
    step=3-chooser
    chooser=$(find_window '値を持つ部品を作成 - v')
    expect_count "a variable dropped on the board opens the kind chooser" "$(echo -n "$chooser" | wc -c)" -gt 0
    if [ -n "$chooser" ]; then
        sleep 0.5
        shot 3-chooser
        # Sixteen kinds in two columns and the cancel button below: the bar graph is the fourth row's left.
        click_cell "$chooser" 9 2 3 0
        dialog=$(find_window '^値を持つ部品\(棒ｸﾞﾗﾌ\) - v$')
        expect_count "the bar graph opens its dialog" "$(echo -n "$dialog" | wc -c)" -gt 0
        sleep 0.5
        xdotool key Return
        for _ in $(seq 1 60); do gone '値を持つ部品' && break; sleep 0.5; done
        sleep 1
        shot 4-bar
        expect_count "OK takes the dialog and the chooser away" "$( (gone '値を持つ部品' && echo 1) || echo 0)" -eq 1
        # The bar stands 240 px high on the drop point (client 100..140, 300..540), full at v = 100.
        expect_count "the bar graph is full at v = 100" "$(blue_in 110 310 20 220)" -ge 3000
        # The eraser leaves presses to the part under it: a press 30 % up the bar sets v to about 30,
        # and the ring's script moves it there.
        xdotool key F4
        sleep 0.5
        xdotool mousemove $((X + 120)) $((Y + 470))
        sleep 0.3
        xdotool mousemove $((X + 120)) $((Y + 468))
        sleep 0.3
        xdotool click 1
        # The run engine takes the new value on its next ticks: shots until the ring has moved
        # (at most about 30 s on a loaded machine).
        for _ in $(seq 1 60); do
            sleep 0.5
            shot 5-moved
            ring=$(middle_x 140 110)
            [ "${ring:-0}" -lt $((middle + 60)) ] && break
        done
        expect_count "the bar is empty above the press" "$(blue_in 110 310 20 140)" -le 50
        expect_count "... and full below it" "$(blue_in 110 475 20 60)" -ge 600
        expect_count "v follows the bar: the ring's middle" "${ring:-0}" -ge $((middle + 15))
        expect_count "... within reach of 30 px right of the board's middle" "${ring:-0}" -le $((middle + 45))
    fi

    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup info_script "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
