#!/usr/bin/env bash
# Runs a command under an X server of its own (Xvfb) and returns the command's exit code.
# The server picks a free display number itself (-displayfd), so that runs in parallel, other
# X servers on the machine and left-over lock files never collide.
# Usage: tests/desktop/in_xvfb.sh WIDTHxHEIGHTxDEPTH command [arguments...]
set -euo pipefail
screen="$1"
shift
if ! command -v Xvfb >/dev/null; then
    echo "in_xvfb: Xvfb is missing" >&2
    exit 77
fi
state="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
server=$!
cleanup() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$state"
}
trap cleanup EXIT
for _ in $(seq 1 300); do
    [ -s "$state/display" ] && break
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ ! -s "$state/display" ]; then
    echo "in_xvfb: the X server did not start" >&2
    cat "$state/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$state/display")"
unset WAYLAND_DISPLAY
rc=0
"$@" || rc=$?
exit "$rc"
