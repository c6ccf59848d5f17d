#!/usr/bin/env bash
# Opening documents in a real window under Xvfb, with synthetic keys:
# 1. On a new board, Ctrl+S saves it through the save dialog; a copy of the saved file is
#    chosen in the open dialog that Ctrl+O shows, and it opens in a second window (a second
#    instance of the program) while the first board stays.
# 2. A document that requires a password asks for it before it shows: cancelling ends the program
#    without showing the board; a wrong answer is refused with a message; the right one shows
#    the board on the screen, and the password file written then lets the next start open the
#    document without asking.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised
# program is built first); the password document is written by test_shell of the test build.
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" locked="$4"
    source "$(dirname "$0")/program.sh"
    session_home
    pids=()
    cleanup() {
        local p
        for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    }
    trap cleanup EXIT
    # Sets other to the process of a window (its _NET_WM_PID), remembered so that it ends with
    # the script.
    window_process() {
        other=$(xdotool getwindowpid "$1" 2>/dev/null || true)
        if [ -n "$other" ]; then pids+=("$other"); fi
    }
    # Waits up to 60 s for a process to end; status 0 when it did.
    ended() {
        for _ in $(seq 1 120); do
            kill -0 "$1" 2>/dev/null || return 0
            sleep 0.5
        done
        return 1
    }
    # Types text into a window and presses Return.
    type_into() { # window text
        timeout 10 xdotool windowfocus --sync "$1" || true
        sleep 0.5
        xdotool key ctrl+a
        xdotool type --delay 30 "$2"
        xdotool key Return
    }
    # The visible windows whose name matches, one per line.
    windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

    # 1. Save, then open a copy through Ctrl+O.
    step="save"
    "$prog" >"$out/program.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    w=$(find_window '新しい白板')
    [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
    sleep 1
    timeout 10 xdotool windowfocus --sync "$w" || true
    saved="$HOME/Documents/Pictavo/first.jpeg"
    if save_through_dialog "$saved"; then echo "ok   $step: the save dialog"; else echo "FAIL $step: no save dialog"; fail=1; fi
    check saved '[ -s "$saved" ]' "the board was saved as $saved"
    cp "$saved" "$HOME/Documents/Pictavo/second.jpeg"

    step="open"
    timeout 10 xdotool windowfocus --sync "$w" || true
    sleep 0.5
    xdotool key ctrl+o
    dialog=$(find_window '^開く - ')
    check open-dialog '[ -n "$dialog" ]' "Ctrl+O shows the open dialog"
    if [ -n "$dialog" ]; then
        sleep 1
        shot 1-open-dialog
        type_into "$dialog" "$HOME/Documents/Pictavo/second.jpeg"
        second=$(find_window '^second\.jpeg')
        check second-window '[ -n "$second" ] && [ "$second" != "$w" ]' "the chosen board opens in a second window"
        if [ -n "$second" ]; then
            window_process "$second"
            check second-instance '[ -n "$other" ] && [ "$other" != "$pid" ]' "a second instance shows it ($other, first $pid)"
            sleep 1
            shot 2-second-window
        fi
        check first-stays 'kill -0 "$pid" 2>/dev/null && [ -n "$(windows "^first\.jpeg")" ]' "the first board stays"
    fi
    cleanup
    pids=()
    sleep 1
    check first-cleared '[ -z "$(windows "\.jpeg - ")" ]' "both boards have ended"


    # 2. The password.
    step="cancel"
    "$prog" "$locked" >>"$out/program.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    ask=$(find_window '^ﾊﾟｽﾜｰﾄﾞ入力 - locked\.bhn')
    check asked '[ -n "$ask" ]' "the password is asked for"
    if [ -n "$ask" ]; then
        shot 3-asked
        timeout 10 xdotool windowfocus --sync "$ask" || true
        sleep 0.5
        xdotool key Escape
        check cancel-ends 'ended "$pid"' "cancelling ends the program"
    fi

    step="password"
    "$prog" "$locked" >>"$out/program.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    ask=$(find_window '^ﾊﾟｽﾜｰﾄﾞ入力 - locked\.bhn')
    if [ -n "$ask" ]; then
        type_into "$ask" "open sesame"
        warning=$(find_window '^警告$')
        check wrong-refused '[ -n "$warning" ]' "a wrong password is refused with a message"
        if [ -n "$warning" ]; then
            shot 4-wrong
            timeout 10 xdotool windowfocus --sync "$warning" || true
            xdotool key Return
            sleep 0.5
        fi
        shown=""
        for b in $(windows 'locked'); do
            [ "$b" = "$ask" ] && continue
            eval "$(xdotool getwindowgeometry --shell "$b" 2>/dev/null || echo X=-1)"
            [ "$X" -ge 0 ] && shown="$b"
        done
        check not-shown '[ -z "$shown" ]' "the board is not on the screen before the right password"
        type_into "$ask" "Open Sesame"
        board=""
        for _ in $(seq 1 60); do
            for b in $(windows 'locked'); do
                eval "$(xdotool getwindowgeometry --shell "$b" 2>/dev/null || echo X=-1)"
                if [ "$X" -ge 0 ] && [ -z "$(windows '^ﾊﾟｽﾜｰﾄﾞ入力')" ]; then board="$b"; fi
            done
            [ -n "$board" ] && break
            sleep 0.5
        done
        shot 5-opened
        check opened '[ -n "$board" ] && kill -0 "$pid" 2>/dev/null' "the right password shows the board"
        check password-file '[ -s "${locked%.bhn}_Password.txt" ] && ! grep -q "Open Sesame" "${locked%.bhn}_Password.txt"' \
            "the password file holds a token, not the password"
    else
        echo "FAIL $step: no password dialog"
        fail=1
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1

    step="remembered"
    "$prog" "$locked" >>"$out/program.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    board=""
    for _ in $(seq 1 60); do
        for b in $(windows 'locked'); do
            eval "$(xdotool getwindowgeometry --shell "$b" 2>/dev/null || echo X=-1)"
            if [ "$X" -ge 0 ]; then board="$b"; fi
        done
        [ -n "$board" ] && break
        sleep 0.5
    done
    check remembered '[ -n "$board" ] && [ -z "$(windows "^ﾊﾟｽﾜｰﾄﾞ入力")" ]' "the next start opens without asking"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup open_save "$root" "${1:-}" Xvfb xdotool import convert
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
[ -x "$dbg/tests/test_shell" ] || { echo "open_save: $dbg/tests/test_shell is missing" >&2; exit 1; }
write_document test_shell 'PasswordDocument.*' PICTAVO_PASSWORD_DOC "$out/locked.bhn" "$out/doc.log"
[ -s "$out/locked.bhn" ] || { echo "open_save: no password document written" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$out/locked.bhn"
