#!/usr/bin/env bash
# Plays a board whose image part turns its two pages for ever (red, then blue, 300 ms each) in a
# real window under Xvfb, on the board and as a lesson with a run-time switch, and checks that
# the screen changes pages: among screenshots taken while it runs, one shows the part red and a
# later one blue (or the other way round), and the two differ.
# Usage: tests/desktop/page_animation.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb or ImageMagick is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    # Inside the X server: start the program, take screenshots until the part was seen in both
    # colours (at most about a minute), keep the first red and the first blue one.
    prog="$2" dir="$3" home="$4"
    shift 4
    start_program "$prog" "$home" "$@"
    ok=1
    for i in $(seq 1 300); do
        sleep 0.2
        shot="$dir/shot.png"
        import -window root "$shot" 2>/dev/null || continue
        red="$(count "$shot" "#FF0000")" blue="$(count "$shot" "#0000FF")"
        if [ "$red" -ge 10000 ] && [ "$blue" -lt 100 ] && [ ! -f "$dir/red.png" ]; then
            mv "$shot" "$dir/red.png"
        elif [ "$blue" -ge 10000 ] && [ "$red" -lt 100 ] && [ ! -f "$dir/blue.png" ]; then
            mv "$shot" "$dir/blue.png"
        fi
        if [ -f "$dir/red.png" ] && [ -f "$dir/blue.png" ]; then
            ok=0
            break
        fi
        # A message box in the way (the start-up's own questions) is answered.
        if [ "$i" = 30 ] && command -v xdotool >/dev/null; then xdotool key Return || true; fi
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$ok" = 0 ] || cat "$home/program.log" >&2
    exit "$ok"
fi

need_tools page_animation Xvfb import convert compare
find_program page_animation "$root" test_shell

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
doc="$work/anim.bhn"
write_document test_shell 'AnimationDocument.*' PICTAVO_ANIM_DOC "$doc" "$work/doc.log"

failures=0
screen="1280x1024x24"
xserver="$root/tests/desktop/in_xvfb.sh"
# On the board, and as a lesson at 100 % speed.
for mode in board lesson; do
    dir="$work/$mode"
    mkdir -p "$dir/home"
    args=("$doc")
    [ "$mode" = lesson ] && args+=("/S100")
    if bash "$xserver" "$screen" bash "$0" --inner "$prog" "$dir" "$dir/home" "${args[@]}"; then
        differ="$(compare -metric AE "$dir/red.png" "$dir/blue.png" null: 2>&1 || true)"
        if [ "${differ%% *}" -gt 10000 ] 2>/dev/null; then
            echo "ok   $mode: the part changes pages on the screen ($differ pixels differ)"
        else
            echo "FAIL $mode: the two screenshots hardly differ ($differ)"
            failures=$((failures + 1))
        fi
    else
        echo "FAIL $mode: the part was not seen in both of its pictures"
        failures=$((failures + 1))
        cp "$dir"/*.png /tmp/ 2>/dev/null || true
    fi
done
exit $((failures == 0 ? 0 : 1))
