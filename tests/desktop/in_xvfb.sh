#!/usr/bin/env bash
# Runs a command under an X server of its own (Xvfb) and returns the command's exit code.
# The server picks a free display number itself (-displayfd), so that runs in parallel, other
# X servers on the machine and left-over lock files never collide. The command starts only once
# the display answers a client (xdpyinfo); a server that dies before that is started again, so a
# busy machine never hands the command a display that is not there. The server does not reset
# when its last client leaves (-noreset): the probe's leaving would otherwise start a reset that a
# client connecting at that moment can meet, and fail with "could not connect to display".
# Should the server still be gone when the command fails, its log is shown and the command runs
# once more on a new server.
# Usage: tests/desktop/in_xvfb.sh WIDTHxHEIGHTxDEPTH command [arguments...]
set -euo pipefail
screen="$1"
shift
if ! command -v Xvfb >/dev/null; then
    echo "in_xvfb: Xvfb is missing" >&2
    exit 77
fi
state="$(mktemp -d)"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$state"
}
trap cleanup EXIT

# Starts a server and waits until its display answers: sets display, or fails.
start_server() {
    : >"$state/display"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$state/display" >"$state/xvfb.log" 2>&1 &
    server=$!
    local number=""
    for _ in $(seq 1 600); do
        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" 2>/dev/null || true
            server=""
            return 1
        fi
        number="$(head -n 1 "$state/display" 2>/dev/null || true)"
        if [[ "$number" =~ ^[0-9]+$ ]] && xdpyinfo -display ":$number" >/dev/null 2>&1; then
            display=":$number"
            return 0
        fi
        sleep 0.1
    done
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
    return 1
}

# Starts a server (up to three tries) and exports its display, or ends the script.
serve() {
    display=""
    for _ in 1 2 3; do
        if start_server; then
            break
        fi
    done
    if [ -z "$display" ]; then
        echo "in_xvfb: the X server did not start" >&2
        cat "$state/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY="$display"
}

# Whether the server still runs and answers.
server_answers() {
    [ -n "$server" ] && kill -0 "$server" 2>/dev/null && xdpyinfo -display "$display" >/dev/null 2>&1
}

unset WAYLAND_DISPLAY
serve
rc=0
"$@" || rc=$?
if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ] && ! server_answers; then
    echo "in_xvfb: the X server went away during the command; its log:" >&2
    cat "$state/xvfb.log" >&2
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
    serve
    rc=0
    "$@" || rc=$?
fi
exit "$rc"
