#!/usr/bin/env bash
# The text editor in a real window under Xvfb: Ctrl+Enter on a new board opens it beside a new
# text part; Ctrl+B, Ctrl+2 (red) and Ctrl+Up four times, then Japanese typed; Ctrl+B, Ctrl+1
# (black), Ctrl+Down four times, then "abc"; Ctrl+Enter closes it. The board is saved through
# the save dialog; the saved text part holds bold red 24-point Japanese followed by plain black
# 20-point "abc" (checked by the editor tests reading the saved file), and the board opened again
# shows red and black ink where the text is.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program and PICTAVO_TEST_BUILD the build whose editor tests
# read the saved board (CTest gives both).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" dbg="$4"
    source "$(dirname "$0")/program.sh"
    start_new_board
    open_text_editor 200
    xdotool key ctrl+b ctrl+2 ctrl+Up ctrl+Up ctrl+Up ctrl+Up
    # One character at a time: xdotool borrows a spare key code of the X server's key map for
    # each, and a key that comes before the program has read the new map types nothing, so a
    # character is typed again until the caption's column has moved on.
    col=1
    for ch in 日 本 語; do
        for _ in 1 2 3 4 5; do
            xdotool type "$ch"
            sleep 0.5
            if [ -n "$(xdotool search --onlyvisible --name "^ ﾃｷｽﾄ - .* \\( 1 , $((col + 1)) \\)$" 2>/dev/null)" ]; then
                col=$((col + 1))
                break
            fi
        done
    done
    xdotool key ctrl+b ctrl+1 ctrl+Down ctrl+Down ctrl+Down ctrl+Down
    xdotool type --delay 60 "abc"
    sleep 0.5
    shot 1-typed
    check editor '[ -n "$(xdotool search --onlyvisible --name "^ ﾃｷｽﾄ - .* \\( 1 , 7 \\)$" 2>/dev/null)" ]' \
        "the editor took six characters"
    xdotool key ctrl+Return
    sleep 1
    check editor 'gone "^ ﾃｷｽﾄ - "' "Ctrl+Enter closes the editor"
    doc="$out/rich.jpeg" # the board is saved as a picture that holds the document
    timeout 10 xdotool windowfocus --sync "$w" || true
    save_through_dialog "$doc" || shot 2-no-save-dialog
    sleep 1
    check saved '[ -s "$doc" ]' "Ctrl+S writes the board"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -s "$doc" ] || exit 1
    if env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" PICTAVO_RICH_SAVED="$doc" \
        "$dbg/tests/test_inspector" --gtest_filter='TextEditDesktop.*' >"$out/check.log" 2>&1; then
        check formatting true "the saved text keeps bold, colour, size and the Japanese characters"
    else
        cat "$out/check.log" >&2
        check formatting false "the saved text keeps bold, colour, size and the Japanese characters"
    fi
    # The board opened again shows the red and the black text.
    show_document "$prog" "$doc" 'rich' "$out/reopened"
    red=$(count_pixels "$out/reopened.png" 'r>0.7 && g<0.3 && b<0.3')
    black=$(count_pixels "$out/reopened.png" 'r<0.2 && g<0.2 && b<0.2')
    check reopened '[ "$red" -gt 80 ]' "the red text shows ($red pixels)"
    check reopened '[ "$black" -gt 40 ]' "the black text shows ($black pixels)"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup rich_text "$root" "${1:-}" Xvfb xdotool import convert
[ -x "$dbg/tests/test_inspector" ] || { echo "rich_text: $dbg/tests/test_inspector is missing" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out" "$(cd "$dbg" && pwd)"
