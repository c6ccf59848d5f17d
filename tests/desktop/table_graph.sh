#!/usr/bin/env bash
# A board with a table part and a line graph part in a real window under Xvfb: the light yellow
# table with its grid and numbers on the left, the light cyan graph with its red and blue lines
# and green markers on the right. With "kinds", a board with one part of each of the seven
# display kinds side by side, each on a wall of its own colour. The screenshot stays in the
# build folder (tests/desktop/table_graph.png or table_kinds.png); the board of all seven kinds
# is also the README's picture of a board (docs/board.png), which every run keeps current.
# Usage: tests/desktop/table_graph.sh [kinds]
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose table tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" home="$4" doc="$5" mode="$6"
    fail=0
    export HOME="$home"
    export QT_QPA_PLATFORM=xcb
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    make_user_folders
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    name=table_graph window=tableboard
    [ "$mode" = kinds ] && name=table_kinds window=tablekinds
    show_document "$prog" "$doc" "$window" "$out/$name"
    if ! wait_for "$out/$name-screen.png" "#FFFFC0"; then
        echo "FAIL: the table never showed"
        cat "$out/program.log" >&2
        exit 1
    fi
    sleep 1
    import -window root "$out/$name-screen.png"
    convert "$out/$name-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$name.png"
    shot="$out/$name.png"
    if [ "$mode" = kinds ]; then
        # Each kind's wall: table, line, area, bar, pie, bubble, time chart.
        k=0
        for wall in "#FFFFC0" "#C0FFFF" "#FFC0FF" "#C0FFC0" "#FFE0C0" "#C0C0FF" "#E0E0E0"; do
            n=$(count "$shot" "$wall")
            check "kind$k" "[ $n -gt 3000 ]" "display kind $k shows ($n pixels of its wall $wall)"
            k=$((k + 1))
        done
        [ "$fail" = 0 ] || cat "$out/program.log" >&2
        exit "$fail"
    fi
    yellow=$(count "$shot" "#FFFFC0")
    cyan=$(count "$shot" "#C0FFFF")
    red=$(count "$shot" "#FF0000")
    blue=$(count "$shot" "#0000FF")
    green=$(count "$shot" "#008000")
    check table "[ $yellow -gt 20000 ]" "the table's wall shows ($yellow pixels)"
    check graph "[ $cyan -gt 20000 ]" "the graph's wall shows ($cyan pixels)"
    check lines "[ $red -gt 300 ] && [ $blue -gt 300 ]" "both lines show ($red red, $blue blue pixels)"
    check markers "[ $green -gt 100 ]" "the markers show ($green pixels)"
    # The table stands left of the graph.
    tbox=($(box_of "$shot" "#FFFFC0")) gbox=($(box_of "$shot" "#C0FFFF"))
    check places "[ ${#tbox[@]} = 4 ] && [ ${#gbox[@]} = 4 ] && [ ${tbox[2]} -lt ${gbox[2]} ]" \
        "the table is left of the graph"
    # Texts: dark pixels inside the table (its numbers and grid lines).
    if [ "${#tbox[@]}" = 4 ]; then
        dark=$(convert "$shot" -crop "${tbox[0]}x${tbox[1]}+${tbox[2]}+${tbox[3]}" +repage \
            -fx 'r < 0.3 && g < 0.3 && b < 0.3 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)
        check texts "[ $dark -gt 400 ]" "the table's grid and numbers show ($dark dark pixels)"
    fi
    [ "$fail" = 0 ] || cat "$out/program.log" >&2
    exit "$fail"
fi

need_tools table_graph Xvfb xdotool import convert
find_program table_graph "$root" test_tablegraph

mode="${1:-graph}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$mode" = kinds ]; then
    write_document test_tablegraph 'TableBoard.AllSevenKinds*' PICTAVO_TABLE_KINDS_DOC "$work/board.bhn" "$work/doc.log"
else
    write_document test_tablegraph 'TableBoard.TheTable*' PICTAVO_TABLE_DOC "$work/board.bhn" "$work/doc.log"
fi
mkdir -p "$work/home"
keep="$dbg/tests/desktop"
mkdir -p "$keep"
status=0
bash "$root/tests/desktop/in_xvfb.sh" 1600x1200x24 bash "$0" --inner "$prog" "$work" "$work/home" \
    "$work/board.bhn" "$mode" || status=$?
cp "$work"/table_*.png "$keep/" 2>/dev/null || true
rm -f "$keep"/table_*-screen.png
# The README shows the board of every kind: kept without the file's dates, so that an unchanged
# picture gives the same bytes.
if [ "$status" = 0 ] && [ "$mode" = kinds ] && [ -f "$keep/table_kinds.png" ]; then
    convert "$keep/table_kinds.png" -strip "$root/docs/board.png" 2>/dev/null || true
fi
exit "$status"
