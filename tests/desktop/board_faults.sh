#!/usr/bin/env bash
# Faults a new teacher met, in a real window under Xvfb with a compositing manager (xcompmgr)
# over a magenta "desktop" window:
#  - two lines typed into a new text part (Ctrl+Enter opens the text editor) show as two lines;
#  - the settings dialog opened twice from the board menu (Esc) takes the keyboard both times,
#    and each OK applies the board size chosen in it (the window shows it at 100 % or 50 %);
#  - F1 hands the program's own help (Pictavo_Help/index.html beside the program) to the
#    desktop's opener (a recording xdg-open first on the search path);
#  - "透明" chosen from the board menu shows the desktop through the empty board;
#  - F12 opens the board's object edit window.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the
# optimised program is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    # The desktop's opener records what it is given.
    mkdir -p "$out/bin"
    printf '#!/bin/sh\necho "$@" >>"%s/opened.txt"\n' "$out" >"$out/bin/xdg-open"
    chmod +x "$out/bin/xdg-open"
    export PATH="$out/bin:$PATH"
    magenta_desktop 1280x1024
    start_new_board
    trap 'kill "$pid" "$comp" "$desk" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    focus_board() {
        timeout 10 xdotool windowfocus --sync "$w" || true
        sleep 0.3
    }
    geometry() { eval "$(xdotool getwindowgeometry --shell "$w")"; }
    gone() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]; }
    # A click at the centre of cell (row, column) of a window split into rows x columns.
    click_cell() { # window rows columns row column
        local PX PY PW PH
        eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/P/')"
        PW=$PWIDTH PH=$PHEIGHT
        xdotool mousemove $((PX + PW * (2 * $5 + 1) / (2 * $3))) $((PY + PH * (2 * $4 + 1) / (2 * $2)))
        sleep 0.4
        xdotool click 1
    }
    open_menu() {
        focus_board
        xdotool key Escape
        menu=$(find_window '^Pictavo')
        sleep 1
    }
    # Bands of rows that hold dark ink in a client rectangle of the last shot.
    ink_bands() { # x y w h
        convert "$last" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage -colorspace Gray -threshold 40% -negate \
            -scale "1x$4!" -depth 8 txt:- 2>/dev/null |
            sed -n 's/^0,[0-9]*: *(\([0-9.]*\).*/\1/p' |
            awk '{ ink = $1 > 0; if (ink && !prev) n++; prev = ink } END { print n + 0 }'
    }

    # 1. Two lines typed into a new text part.
    step="text"
    xdotool mousemove $((X + 400)) $((Y + 250))
    focus_board
    xdotool key ctrl+Return
    editor=$(find_window '^ ﾃｷｽﾄ - ')
    check "$step" '[ -n "$editor" ]' "Ctrl+Enter opens the text editor"
    if [ -n "$editor" ]; then
        timeout 10 xdotool windowfocus --sync "$editor" || true
        sleep 0.5
        xdotool type --delay 30 "ab"
        xdotool key Return
        xdotool type --delay 30 "cd"
        sleep 0.5
        check "$step" '[ -n "$(xdotool search --onlyvisible --name "^ ﾃｷｽﾄ - .* \\( 2 , 3 \\)$" 2>/dev/null)" ]' \
            "the editor takes the typing (its caption shows line 2, column 3)"
        # Ctrl+Enter ends the editing.
        xdotool key ctrl+Return
        sleep 2
        check "$step" 'gone "^ ﾃｷｽﾄ - "' "Ctrl+Enter closes the editor"
        # The edited part keeps the focus mark; a click on the empty board takes it away.
        xdotool mousemove $((X + 150)) $((Y + 100)) click 1
        sleep 1
        shot 1-text
        bands=$(ink_bands 60 20 680 560)
        check "$step" '[ "$bands" -ge 2 ]' "the text shows on two lines ($bands bands of ink)"
    fi

    # 2. The settings dialog twice: Down picks the next board size, Return is OK.
    step="settings"
    for want in 1024x768 400x225; do
        open_menu
        check "$step" '[ -n "$menu" ]' "Esc opens the board menu"
        [ -n "$menu" ] || break
        click_cell "$menu" 4 5 1 1
        settings=$(find_window '^設定')
        check "$step" '[ -n "$settings" ]' "設定 opens the settings dialog"
        [ -n "$settings" ] || break
        sleep 1
        shot "2-settings-$want"
        timeout 10 xdotool windowfocus --sync "$settings" || true
        xdotool key Down
        sleep 0.5
        xdotool key Return
        sleep 2
        check "$step" 'gone "^設定"' "OK closes the settings dialog"
        geometry
        # The normal window shows the board at 100 % or, chosen again, at 50 %.
        half="$(( ${want%x*} / 2 ))x$(( ${want#*x} / 2 ))"
        check "$step" '[ "${WIDTH}x$HEIGHT" = "$want" ] || [ "${WIDTH}x$HEIGHT" = "$half" ]' \
            "the board takes the size chosen ($want, window ${WIDTH}x$HEIGHT)"
    done

    # 3. F1: the help beside the program goes to the desktop's opener.
    step="F1"
    rm -f "$out/opened.txt"
    focus_board
    xdotool key F1
    for _ in $(seq 1 20); do [ -s "$out/opened.txt" ] && break; sleep 0.5; done
    opened="$(head -n 1 "$out/opened.txt" 2>/dev/null || true)"
    check "$step" '[ "$opened" = "$(dirname "$prog")/Pictavo_Help/index.html" ]' "F1 opens the help ($opened)"
    check "$step" '[ -s "$(dirname "$prog")/Pictavo_Help/keys.html" ]' "the help is beside the program"

    # 4. Transparent display from the board menu.
    step="transparent"
    open_menu
    check "$step" '[ -n "$menu" ]' "Esc opens the board menu"
    if [ -n "$menu" ]; then
        click_cell "$menu" 4 5 2 4
        sleep 3
        geometry
        check "$step" '[ "$X" = 0 ] && [ "$Y" = 0 ] && [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ]' \
            "the transparent board covers the screen ($X,$Y ${WIDTH}x$HEIGHT)"
        shot 4-transparent
        for p in "1100 150" "1100 900" "200 900"; do
            read -r r g b <<<"$(colour $p)"
            check "$step" '[ "$r" -gt 220 ] && [ "$g" -lt 40 ] && [ "$b" -gt 220 ]' \
                "the desktop shows through the empty board at $p ($r $g $b)"
        done
    fi

    # 5. F12: the object edit window of the board.
    step="F12"
    focus_board
    xdotool key F12
    objwin=$(find_window '^[^-]* \([0-9]+/[0-9]+\)$')
    check "$step" '[ -n "$objwin" ] && [ "$objwin" != "$w" ]' "F12 opens the object edit window"
    check "$step" 'kill -0 "$pid" 2>/dev/null' "the program still runs"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup board_faults "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool xcompmgr display import convert
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out"
