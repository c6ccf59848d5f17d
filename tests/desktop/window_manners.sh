#!/usr/bin/env bash
# Desktop manners in a real window under Xvfb with a window manager (openbox): Ctrl+Enter opens
# the text editor with the keyboard: what is typed next reaches the text (the editor's caption
# counts the columns) without anything clicked or focused first.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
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
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup window_manners "$root" "${1:-}" Xvfb xdotool openbox import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
