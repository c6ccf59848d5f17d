#!/usr/bin/env bash
# A launcher part in a real window under Xvfb: a lesson (written by the shell tests) with a
# launcher made from a text file in its middle. A synthetic click on it while the lesson runs
# brings the question; "yes" (the default button, taken with Return) hands the text file to the
# desktop's opener. The opener here is a fake one found first on the search path, which writes
# its arguments into a marker file.
# Usage: tests/desktop/launcher.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4"
    shift 4
    # The desktop's opener: a fake that records what it was given.
    mkdir -p "$dir/bin"
    cat >"$dir/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >"$dir/opened.txt"
SCRIPT
    chmod +x "$dir/bin/xdg-open"
    export PATH="$dir/bin:$PATH"
    start_program "$prog" "$home" "$@"
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    fail=0
    if ! wait_for "$dir/start.png" "#FFFFC0"; then
        echo "FAIL: the lesson never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    read -r gw gh gx gy <<<"$found"
    sleep 1
    check start '[ ! -e "$dir/opened.txt" ]' "nothing is opened before the click"

    # A click on the launcher in the middle of the lesson: the question comes up.
    xdotool mousemove $((gx + gw / 2)) $((gy + gh / 2))
    sleep 0.3
    xdotool click 1
    question=$(find_window '確認')
    check click '[ -n "$question" ]' "the click asks before opening"
    if [ -n "$question" ]; then
        xdotool windowactivate --sync "$question" 2>/dev/null || true
        sleep 0.5
        xdotool key Return
    fi
    for _ in $(seq 1 100); do
        [ -s "$dir/opened.txt" ] && break
        sleep 0.2
    done
    check open '[ -s "$dir/opened.txt" ] && [ "$(cat "$dir/opened.txt")" = "$dir/notes.txt" ]' \
        "the text file goes to the opener as its one argument ($(cat "$dir/opened.txt" 2>/dev/null || echo nothing))"
    [ "$fail" = 0 ] || { import -window root "$dir/end.png" 2>/dev/null || true; cat "$home/program.log" >&2; }
    exit "$fail"
fi

need_tools launcher Xvfb xdotool import convert
find_program launcher "$root" test_shell

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "notes" >"$work/notes.txt"
PICTAVO_LAUNCHER_TARGET="$work/notes.txt" write_document test_shell 'LauncherDocument.*' PICTAVO_LAUNCHER_DOC "$work/launch.bhn" "$work/doc.log"
mkdir -p "$work/home"
if bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$work" "$work/home" "$work/launch.bhn" /S100; then
    exit 0
fi
cp "$work"/*.png /tmp/ 2>/dev/null || true
exit 1
