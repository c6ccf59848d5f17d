#!/usr/bin/env bash
# A figure drawn with the board's drawing pen, in a real window under Xvfb. The board tests draw
# it (green pen, a straight piece and a curve) and write the board; the program shows it smooth
# (pure green along the line, green mixed with white at its edges), saves it with Ctrl+S through
# the save dialog, and shows the saved file again with the same pixels in its client area.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed).
#   PICTAVO_PROGRAM     the program (CTest gives the sanitizer build's); without it the optimised
#                       program is built first (build-release/).
#   PICTAVO_TEST_BUILD  the build whose board tests write the board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" doc="$4"
    source "$(dirname "$0")/program.sh"
    session_home
    saved="$out/figure.jpeg"
    fail=0
    show() { # document name: the program on the document; its client area goes to out/name.png
        show_document "$prog" "$1" 'Board|白板|figure' "$out/$2"
    }
    stop() {
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    }

    show "$doc" shown
    green=$(count_pixels "$out/shown.png" 'r<0.05 && g>0.95 && b<0.05')
    edge=$(count_pixels "$out/shown.png" 'g>0.95 && r>0.1 && r<0.9 && abs(r-b)<0.05')
    check shown "[ $green -gt 400 ]" "$green pixels of the pen's green"
    check shown "[ $edge -gt 40 ]" "$edge edge pixels between green and white"
    save_through_dialog "$saved" || { echo "FAIL save: no save dialog"; stop; exit 1; }
    check save "[ -s '$saved' ]" "$saved written"
    stop

    show "$saved" reopened
    stop
    differ=$(compare -metric AE "$out/shown.png" "$out/reopened.png" null: 2>&1 || true)
    check reopened "[ '$differ' = 0 ]" "client area as before ($differ pixels differ)"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup figure_session "$root" "${1:-}" Xvfb xdotool import convert compare
[ -x "$dbg/tests/test_board" ] || { echo "figure_session: $dbg/tests/test_board is missing" >&2; exit 1; }
doc="$out/figure.bhn"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" PICTAVO_FIGURE_DOC="$doc" \
    "$dbg/tests/test_board" --gtest_filter='DrawPenFigure.FigureShows*' >"$out/board-test.log" 2>&1 ||
    { echo "figure_session: the board test failed" >&2; cat "$out/board-test.log" >&2; exit 1; }
[ -s "$doc" ] || { echo "figure_session: no board written" >&2; exit 1; }
bash "$root/tests/desktop/in_xvfb.sh" 1280x800x24 bash "$0" --inner "$prog" "$out" "$doc"
