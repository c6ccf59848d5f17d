#!/usr/bin/env bash
# The animation dialog in a real window under Xvfb, on a board whose image part "lamp" turns its
# two pages for ever (red, then blue, 300 ms each). The lamp selected with a click, Ctrl+U opens
# "ｱﾆﾒｰｼｮﾝ設定 - lamp". Clearing "実行中" stops the lamp (the screen keeps one colour); page 0
# gets 3 s and page 1 0.6 s in the selected-pages field (the first row clicked in the page
# grid, the second reached with the Down key); ticking "実行中" plays it again, and the screen then shows the lamp red far longer
# than blue, as the new times say. Screenshots stay in the folder given as the first argument
# (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program and PICTAVO_TEST_BUILD the build whose shell tests write the
# document (CTest gives both).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" doc="$4"
    source "$(dirname "$0")/program.sh"
    # The board on the document, until the lamp shows red; its box is gw gh gx gy.
    start_lesson "$prog" "$out" "$out/home" "#FF0000" "$doc"
    cx=$((gx + gw / 2)) cy=$((gy + gh / 2))
    # The colour of the lamp's middle in a new shot: red, blue or other
    lamp() {
        import -window root "$out/lamp.png" 2>/dev/null || { echo other; return; }
        local r g b
        read -r r g b <<<"$(convert "$out/lamp.png" -crop "20x20+$((cx - 10))+$((cy - 10))" +repage \
            -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:)"
        # (selected, the lamp is tinted: 255 64 64 for red)
        if [ "$r" -gt 200 ] && [ "$g" -lt 110 ] && [ "$b" -lt 110 ]; then echo red
        elif [ "$b" -gt 200 ] && [ "$r" -lt 110 ] && [ "$g" -lt 110 ]; then echo blue
        else echo other; fi
    }
    # N samples of the lamp about every 0.15 s into reds, blues and others.
    sample() {
        reds=0 blues=0 others=0
        local c
        for _ in $(seq 1 "$1"); do
            c=$(lamp)
            case "$c" in red) reds=$((reds + 1)) ;; blue) blues=$((blues + 1)) ;; *) others=$((others + 1)) ;; esac
            sleep 0.15
        done
    }

    # A click selects the lamp; Ctrl+U with the pointer away from it opens the dialog.
    xdotool mousemove "$cx" "$cy"
    sleep 0.5
    xdotool click 1
    sleep 1
    xdotool mousemove 20 20
    sleep 0.5
    xdotool key ctrl+u
    dialog=$(find_window '^ｱﾆﾒｰｼｮﾝ設定 - lamp')
    check open '[ -n "$dialog" ]' "Ctrl+U opens the animation dialog on the lamp"
    [ -n "$dialog" ] || { cat "$out/home/program.log" >&2; exit 1; }
    # Away from the lamp, on the other half of the screen.
    if [ "$cx" -gt 640 ]; then xdotool windowmove "$dialog" 0 0; else xdotool windowmove "$dialog" 900 0; fi
    sleep 1
    window_geometry "$dialog"
    shot 1-dialog
    run_status() { # the "実行中" box, low on the left of the dialog
        xdotool mousemove $((PX + 10)) $((PY + PH - 16))
        sleep 0.3
        xdotool click 1
        sleep 1
    }

    run_status
    shot 2-stopped
    sample 12
    check stopped '[ "$others" = 0 ] && { [ "$reds" = 0 ] || [ "$blues" = 0 ]; }' \
        "cleared, the lamp stands still ($reds red, $blues blue, $others other)"

    timeout 10 xdotool windowfocus --sync "$dialog" || true
    sleep 0.5
    # A click on the first row of the page grid (client pixels of the dialog's layout), Tab to
    # the selected-pages field, 3 s; back to the grid, the second row, 0.6 s.
    xdotool mousemove --window "$dialog" 60 176
    sleep 0.3
    xdotool click 1
    sleep 0.5
    xdotool key Tab
    sleep 0.3
    xdotool type --delay 60 "3"
    xdotool key Return
    sleep 0.5
    xdotool key shift+Tab
    sleep 0.3
    xdotool key Down
    sleep 0.5
    xdotool key Tab
    sleep 0.3
    xdotool type --delay 60 "0.6"
    xdotool key Return
    sleep 0.5
    shot 3-times

    run_status
    shot 4-playing
    sample 45
    check playing '[ "$blues" -ge 1 ] && [ "$reds" -ge $((2 * blues)) ]' \
        "ticked, the lamp plays red for 3 s and blue for 0.6 s ($reds red, $blues blue, $others other)"
    [ "$fail" = 0 ] || cat "$out/home/program.log" >&2
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup anim_dialog "$root" "${1:-}" Xvfb xdotool import convert
find_program anim_dialog "$root" test_shell
write_document test_shell 'AnimationDocument.*' PICTAVO_ANIM_DOC "$out/anim.bhn" "$out/doc.log"
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out" "$out/anim.bhn"
