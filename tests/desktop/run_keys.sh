#!/usr/bin/env bash
# Plays a lesson of three pages (red, blue, green) in a real window under Xvfb and drives it with
# keys: Space and Page Down turn the pages on the screen; Pause holds the run (the title shows
# the pause and the message console's SimTime stands still) and a second Pause lets it go on.
# The lesson's script prints every key, which brings up the console.
# Usage: tests/desktop/run_keys.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

# Waits up to 30 s until the screen shows mostly the colour; false when it never did.
shows() {
    local shot="$dir/shot.png"
    for _ in $(seq 1 60); do
        if import -window root "$shot" 2>/dev/null && [ "$(count "$shot" "$1")" -ge 100000 ]; then
            return 0
        fi
        sleep 0.5
    done
    return 1
}

# The SimTime in the console's title ("ﾒｯｾｰｼﾞ - #123"); empty when there is none.
simtime() {
    local name
    name="$(xdotool getwindowname "$console" 2>/dev/null || true)"
    case "$name" in *'#'*) echo "${name##*#}" ;; *) echo "" ;; esac
}

# A key to the lesson's window.
press() {
    timeout 10 xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key "$1"
}

failures=0
# Reports a check by its status (0: holds). Usage: check STATUS MESSAGE
check() {
    if [ "$1" = 0 ]; then
        echo "ok   $2"
    else
        echo "FAIL $2"
        failures=$((failures + 1))
    fi
}
# Reports whether a condition (evaluated) holds; a failed one is counted, never ends the script.
# Usage: holds CONDITION MESSAGE
holds() {
    if eval "$1"; then check 0 "$2"; else check 1 "$2"; fi
}

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4"
    shift 4
    start_program "$prog" "$home" "$@"
    main="$(find_window '^keys \(')"
    if [ -z "$main" ]; then
        echo "FAIL the lesson's window did not come" >&2
        cat "$home/program.log" >&2
        exit 1
    fi
    holds 'shows "#FF0000"' "the lesson starts on its red page"
    press space
    holds 'shows "#0000FF"' "Space turns to the blue page"
    press Next
    holds 'shows "#00FF00"' "Page Down turns to the green page"

    console="$(find_window 'ﾒｯｾｰｼﾞ')"
    holds '[ -n "$console" ]' "the script's key lines bring up the console"
    if [ -n "$console" ]; then
        t1="$(simtime)"; sleep 1; t2="$(simtime)"
        holds '[ -n "$t1" ] && [ -n "$t2" ] && [ "$t2" -gt "$t1" ]' "SimTime runs ($t1 -> $t2)"
        press Pause
        paused=1
        for _ in $(seq 1 20); do
            case "$(xdotool getwindowname "$main")" in '[Pause'*) paused=0; break ;; esac
            sleep 0.25
        done
        check $paused "Pause shows in the title: $(xdotool getwindowname "$main")"
        # The console's title follows the run on its own timer: one more update may be under way.
        sleep 0.5
        t1="$(simtime)"; sleep 1.5; t2="$(simtime)"
        holds '[ -n "$t1" ] && [ "$t1" = "$t2" ]' "SimTime stands still while paused ($t1 -> $t2)"
        press Pause
        sleep 1.5
        t3="$(simtime)"
        holds '[ -n "$t3" ] && [ "$t3" -gt "$t2" ]' "a second Pause lets the run go on ($t2 -> $t3)"
        case "$(xdotool getwindowname "$main")" in '[Pause'*) check 1 "the pause note is gone" ;; *) check 0 "the pause note is gone" ;; esac
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$failures" = 0 ] || cat "$home/program.log" >&2
    exit $((failures == 0 ? 0 : 1))
fi

need_tools run_keys Xvfb import convert xdotool
find_program run_keys "$root" test_shell

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
doc="$work/keys.bhn"
write_document test_shell 'KeysDocument.*' PICTAVO_KEYS_DOC "$doc" "$work/doc.log"

dir="$work/lesson"
mkdir -p "$dir/home"
# As a lesson (a run-time switch), at 100 % speed.
bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$dir" "$dir/home" "$doc" /S100
