#!/usr/bin/env bash
# The script editor of the part information window in a real window under Xvfb: a ring drawn
# with the pen and cut out with the scissors becomes a part; F2 opens the window on it; a script
# typed into its editor ("v = 100;" and "@x = v;") and Ctrl+Enter build and run it, so the ring
# moves to 100 px right of the board's middle; F1 on "@x" opens the help's keyword index there. The variable v dragged from the window's list
# onto the editor brings up the link-equation dialog, whose OK appends the equation (the editor
# shows more text). Dragged onto the board, v brings up the value-part chooser; its bar graph
# and OK make a graph part linked to v, and dragging its bar down while the board runs changes
# v, which moves the ring to the left. Screenshots of every step stay in the folder given as the
# first argument (default: a temporary folder that is removed).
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
    # The screen y of the middle of the last row with text in a screen rectangle of the last shot.
    # Usage: last_text_row x y w h
    last_text_row() {
        convert "$last" -crop "$3x$4+$1+$2" +repage -fx 'r < 0.5 && g < 0.5 && b < 0.5 ? 1 : 0' \
            -scale "1x$4!" -depth 8 txt:- | awk -v top="$2" -F'[,:() ]+' \
            'BEGIN { start = -1; prev = -10 }
             NR > 1 && $3 > 0 { if ($2 > prev + 1) start = $2; last = $2; prev = $2 }
             END { if (last != "") print top + int((start + last) / 2) }'
    }
    # A press at one screen point, a move in steps to another, a release: a real drag.
    drag() { # x0 y0 x1 y1
        xdotool mousemove "$1" "$2"
        sleep 0.3
        xdotool mousedown 1
        sleep 0.3
        local i
        for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
            xdotool mousemove $(($1 + ($3 - $1) * i / 12)) $(($2 + ($4 - $2) * i / 12))
            sleep 0.1
        done
        sleep 0.5
        xdotool mouseup 1
        sleep 1
    }
    middle=$((WIDTH / 2))
    # A ring drawn with the pen, cut out with the scissors: a part with the focus.
    cut_ring 1-cut
    ring=$(middle_x 120 160)
    expect_count "the ring is where it was drawn" "${ring:-0}" -lt 260

    # F2 with the cursor low on the right: the window opens there, away from the ring.
    xdotool mousemove $((X + WIDTH - 230)) $((Y + HEIGHT - 130))
    sleep 0.5
    xdotool key F2
    info=$(find_window '部品情報')
    [ -n "$info" ] || { echo "FAIL: no part information window"; cat "$out/program.log"; exit 1; }
    sleep 1.5
    window_geometry "$info"
    ix=$PX iy=$PY iw=$PW ih=$PH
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
    ring=$(middle_x 120 160)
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

    # The list's last row is v (after the @x row); dragged onto the editor it brings up the
    # link-equation dialog, whose OK appends the equation. A click below the rows first leaves
    # no row selected, so that every row shows dark text.
    clear_list() {
        xdotool mousemove $((ix + 300)) $((iy + ih - 24))
        sleep 0.3
        xdotool click 1
        sleep 0.8
    }
    clear_list
    shot 3-list
    edit_w=$(((iw - 206) - 20)) edit_h=$((ih - 110 - 40))
    before=$(convert "$last" -crop "${edit_w}x${edit_h}+$((ix + 216))+$((iy + 4))" +repage \
        -fx 'r < 0.5 && g < 0.5 && b < 0.5 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
    row=$(last_text_row $((ix + 212)) $((iy + ih - 100)) $((iw - 230)) 94)
    [ -n "$row" ] || { echo "FAIL $step: no variable row in the list"; exit 1; }
    drag $((ix + 240)) "$row" "$ex" $((iy + 60))
    dialog=$(find_window 'ｺﾈｸﾀ編集・式の追加')
    report "$([ -n "$dialog" ]; echo $?)" "3-dropped: the link-equation dialog comes up for v"
    if [ -n "$dialog" ]; then
        shot 3-dialog
        window_geometry "$dialog"
        xdotool mousemove $((PX + 225)) $((PY + 328))
        sleep 0.3
        xdotool click 1
        sleep 2
        shot 4-equation
        after=$(convert "$last" -crop "${edit_w}x${edit_h}+$((ix + 216))+$((iy + 4))" +repage \
            -fx 'r < 0.5 && g < 0.5 && b < 0.5 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
        expect_count "the editor shows the appended equation (ink before: $before)" "$after" -gt $((before + 50))
    fi

    # v dragged onto the board's empty left: the value-part chooser, its bar graph, OK.
    clear_list
    shot 5-list
    row=$(last_text_row $((ix + 212)) $((iy + ih - 100)) $((iw - 230)) 94)
    [ -n "$row" ] || { echo "FAIL $step: no variable row in the list"; exit 1; }
    drag $((ix + 240)) "$row" $((X + 200)) $((Y + 520))
    chooser=$(find_window '値を持つ部品を作成 - v')
    report "$([ -n "$chooser" ]; echo $?)" "6-chooser: dropped on the board, v brings up the value-part chooser"
    [ -n "$chooser" ] || { cat "$out/program.log"; exit 1; }
    shot 6-chooser
    window_geometry "$chooser"
    xdotool mousemove $((PX + 71)) $((PY + 130))
    sleep 0.3
    xdotool click 1
    value=$(find_window '値を持つ部品(棒ｸﾞﾗﾌ) - v')
    report "$([ -n "$value" ]; echo $?)" "7-value: the bar graph's value-part dialog comes up"
    [ -n "$value" ] || exit 1
    sleep 1
    shot 7-value
    window_geometry "$value"
    xdotool mousemove $((PX + 90)) $((PY + 207))
    sleep 0.3
    xdotool click 1
    sleep 2
    shot 8-graph
    graph=$(drawn_in 150 380 100 280)
    expect_count "a graph part stands at the drop point" "$graph" -gt 500
    ring=$(middle_x 120 160)
    expect_count "the ring still stands at v = 100" "${ring:-0}" -ge $((middle + 80))

    # The bar pressed near its top and dragged down: v falls, and the ring follows it left.
    drag $((X + 200)) $((Y + 420)) $((X + 200)) $((Y + 560))
    shot 9-dragged
    moved=$(middle_x 120 160)
    expect_count "the ring moved left with v (from $ring)" "${moved:-0}" -le $((ring - 20))
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup info_script "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
