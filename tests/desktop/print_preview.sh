#!/usr/bin/env bash
# The print dialog in a real window under Xvfb: the board menu's "印刷" opens it with the preview
# of the first sheet (a white sheet in its blue frame); "印刷" prints the board into a PDF file
# (no printer is installed), which pdfinfo reads as one A4 page. Screenshots stay in the folder
# given as the first argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool, ImageMagick or
# pdfinfo is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board

    step="menu"
    xdotool mousemove $((X + 16)) $((Y + 600 - 25 * 13 + 12))
    sleep 0.4
    xdotool click 1
    menu=$(find_window '^Pictavo')
    check "$step" '[ -n "$menu" ]' "the dialog button opens the board menu"
    [ -n "$menu" ] || exit 1
    sleep 1

    # 印刷: row 1, column 0 of the menu's 4 x 5 buttons.
    step="preview"
    click_cell "$menu" 4 5 1 0
    dialog=$(find_window '^印刷 - ')
    check "$step" '[ -n "$dialog" ]' "印刷 opens the print dialog"
    [ -n "$dialog" ] || { cat "$out/program.log"; exit 1; }
    sleep 2
    shot 1-print-dialog
    window_geometry "$dialog"
    blue=$(convert "$last" -crop "${PW}x${PH}+${PX}+${PY}" +repage \
        -fx 'b > 0.8 && r < 0.2 && g < 0.2 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
    check "$step" '[ "$blue" -gt 300 ]' "the preview shows the sheet in its blue frame ($blue blue pixels)"
    white=$(convert "$last" -crop "${PW}x${PH}+${PX}+${PY}" +repage \
        -fx 'r > 0.97 && g > 0.97 && b > 0.97 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
    check "$step" '[ "$white" -gt 5000 ]' "the sheet itself is white ($white pixels)"

    step="print"
    timeout 10 xdotool windowfocus --sync "$dialog" || true
    xdotool key Return
    for _ in $(seq 1 60); do
        gone '^印刷 - ' && break
        sleep 0.5
    done
    check "$step" 'gone "^印刷 - "' "printing closes the dialog"
    pdf=$(find "$HOME" -name '*.pdf' | head -1)
    check "$step" '[ -n "$pdf" ]' "the board was printed into a PDF file"
    if [ -n "$pdf" ]; then
        pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
        check "$step" '[ "$pages" = 1 ]' "the PDF holds one sheet ($pages)"
        check "$step" 'pdfinfo "$pdf" | grep -q "(A4)"' "the sheet is A4"
    fi
    check "$step" 'kill -0 "$pid" 2>/dev/null' "the program keeps running"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup print_preview "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert pdfinfo
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
