#!/usr/bin/env bash
# Desktop manners in a real window under Xvfb with a window manager (openbox): Ctrl+Enter opens
# the text editor with the keyboard: what is typed next reaches the text (the editor's caption
# counts the columns) without anything clicked or focused first. The same for the CSV text of a
# table: on a board with a table, the arrow tool's right click on the table and the popup's edit
# item (E) open the table's editor, and the letters typed next land in its text.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" doc="$4"
    source "$(dirname "$0")/program.sh"
    start_window_manager
    trap 'kill "$wm" 2>/dev/null || true' EXIT
    stop_board() {
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        sleep 0.5
    }

    start_new_board
    trap 'kill "$pid" "$wm" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    open_text_editor 200 asis
    sleep 1
    xdotool type --delay 80 "abc"
    sleep 1
    shot 2-typed
    check editor-keys '[ -n "$(xdotool search --onlyvisible --name "^ ﾃｷｽﾄ - .* \\( 1 , 4 \\)$" 2>/dev/null)" ]' \
        "the editor took the three letters typed after it opened ($(xdotool getwindowname "$editor" 2>/dev/null))"
    stop_board

    # The table's CSV editor, opened from the board's popup as a teacher would.
    "$prog" "$doc" >"$out/table.log" 2>&1 &
    pid=$!
    w=$(find_window '^ﾌｧｲﾙ名なし - tableboard')
    [ -n "$w" ] || { echo "FAIL: no board window with the table"; cat "$out/table.log"; exit 1; }
    sleep 1
    client_geometry "$w"
    xdotool mousemove $((X + 450)) $((Y + 120))
    timeout 10 xdotool windowfocus --sync "$w" || true
    xdotool key Delete # the arrow tool
    sleep 0.6
    xdotool mousemove $((X + 200)) $((Y + 300)) # the table
    sleep 0.3
    xdotool click 3
    sleep 1
    xdotool key e
    table=$(find_window '^ ﾃｷｽﾄ\(表ｸﾞﾗﾌ\) - table ')
    check csv-editor '[ -n "$table" ]' "the popup's edit item opens the table's CSV editor"
    [ -n "$table" ] || exit 1
    sleep 1
    shot 3-csv-editor
    xdotool type --delay 80 "zq"
    sleep 1
    shot 4-csv-typed
    check csv-keys '[ -n "$(xdotool search --onlyvisible --name "^ ﾃｷｽﾄ\(表ｸﾞﾗﾌ\) - table \( 1 , 3 \)$" 2>/dev/null)" ]' \
        "the CSV editor took the two letters typed after it opened ($(xdotool getwindowname "$table" 2>/dev/null))"
    stop_board
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup window_manners "$root" "${1:-}" Xvfb xdotool xwininfo openbox import convert
# The board with a table, written by the table tests of the test build.
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
[ -n "${PICTAVO_PROGRAM:-}" ] || cmake --build "$dbg" -j3 --target test_tablegraph >/dev/null
doc="$out/tableboard.bhn"
write_document test_tablegraph 'TableBoard.TheTable*' PICTAVO_TABLE_DOC "$doc" "$out/doc.log"
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$doc"
