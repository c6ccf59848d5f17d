#!/usr/bin/env bash
# The board menu in a real window under Xvfb: a click on the dialog tool button opens the menu;
# its "設定" opens the settings dialog; its "終了" asks the exit question, whose "キャンセル" keeps
# the program running and whose "保存なしで、終了" ends it. Screenshots of every step stay in the
# folder given as the first argument (default: a temporary folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # The dialog button is the first of the tool buttons at the bottom of the left edge (25
    # pixels high on the 800 x 600 board).
    open_menu() {
        xdotool mousemove $((X + 16)) $((Y + 600 - 25 * 13 + 12))
        sleep 0.4
        xdotool click 1
        menu=$(find_window '^Pictavo')
    }

    step="menu"
    open_menu
    check "$step" '[ -n "$menu" ]' "the dialog button opens the board menu"
    [ -n "$menu" ] || exit 1
    sleep 1
    shot 1-menu

    # 設定: row 1, column 1 of the menu's 4 x 5 buttons.
    step="settings"
    click_cell "$menu" 4 5 1 1
    settings=$(find_window '^設定')
    check "$step" '[ -n "$settings" ]' "設定 opens the settings dialog"
    [ -n "$settings" ] || exit 1
    sleep 1
    shot 2-settings
    timeout 10 xdotool windowfocus --sync "$settings" || true
    xdotool key Escape
    sleep 1
    check "$step" 'gone "^設定"' "the settings dialog closes"
    check "$step" 'gone "^Pictavo"' "the menu closed with it"

    # 終了: row 3, column 3; the exit question's buttons stand one above the other.
    step="exit question"
    open_menu
    check "$step" '[ -n "$menu" ]' "the menu opens again"
    [ -n "$menu" ] || exit 1
    sleep 1
    click_cell "$menu" 4 5 3 3
    question=$(find_window 'Pictavo終了')
    check "$step" '[ -n "$question" ]' "終了 asks the exit question"
    [ -n "$question" ] || exit 1
    sleep 1
    shot 3-question
    click_cell "$question" 3 1 2 0
    sleep 1.5
    check "$step" 'gone "Pictavo終了"' "キャンセル closes the question"
    check "$step" 'kill -0 "$pid" 2>/dev/null' "the program keeps running"

    step="exit"
    open_menu
    [ -n "$menu" ] || { echo "FAIL $step: no menu"; exit 1; }
    sleep 1
    click_cell "$menu" 4 5 3 3
    question=$(find_window 'Pictavo終了')
    [ -n "$question" ] || { echo "FAIL $step: no question"; exit 1; }
    sleep 1
    click_cell "$question" 3 1 0 0
    for _ in $(seq 1 60); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    check "$step" '! kill -0 "$pid" 2>/dev/null' "保存なしで、終了 ends the program"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_menu "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
