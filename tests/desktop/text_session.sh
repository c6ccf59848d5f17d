#!/usr/bin/env bash
# Text parts in a real window under Xvfb: a board (written by the part tests) with a horizontal
# and a vertical Japanese text part, each in a framed box with a background colour and a grey
# shadow. The program shows both: the frames' dark blue, the pale yellow boxes, the shadows, and
# black text inside each box (the horizontal part's ink in rows, the vertical part's in columns,
# taller than wide). Screenshots stay in the folder given as the first argument (default: a
# temporary folder that is removed).
#   PICTAVO_PROGRAM     the program (CTest gives the sanitizer build's); without it the optimised
#                       program is built first (build-release/).
#   PICTAVO_TEST_BUILD  the build whose part tests write the board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" doc="$4"
    source "$(dirname "$0")/program.sh"
    session_home
    fail=0
    show_document "$prog" "$doc" 'Board|白板|text' "$out/shown"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The client area split in two halves: the horizontal part is on the left, the vertical on the right.
    half=$((WIDTH / 2))
    convert "$out/shown.png" -crop "${half}x${HEIGHT}+0+0" +repage "$out/left.png"
    convert "$out/shown.png" -crop "$((WIDTH - half))x${HEIGHT}+${half}+0" +repage "$out/right.png"
    for side in left right; do
        frame=$(count_pixels "$out/$side.png" 'abs(r-0x20/255)<0.02 && abs(g-0x30/255)<0.02 && abs(b-0x80/255)<0.02')
        ground=$(count_pixels "$out/$side.png" 'r>0.99 && g>0.99 && abs(b-0xC0/255)<0.02')
        shadow=$(count_pixels "$out/$side.png" 'abs(r-0.5)<0.02 && abs(g-0.5)<0.02 && abs(b-0.5)<0.02')
        # Text ink: black, and grey pixels on the yellow ground at the glyphs' edges.
        ink=$(count_pixels "$out/$side.png" 'r<0.25 && g<0.25 && b<0.25')
        edge=$(count_pixels "$out/$side.png" 'r>0.3 && r<0.9 && abs(r-g)<0.03 && b<r-0.05')
        check "$side" "[ $frame -gt 300 ]" "$frame pixels of the frame's dark blue"
        check "$side" "[ $ground -gt 5000 ]" "$ground pixels of the box's pale yellow"
        check "$side" "[ $shadow -gt 200 ]" "$shadow pixels of the grey shadow"
        check "$side" "[ $ink -gt 800 ]" "$ink pixels of black text"
        check "$side" "[ $edge -gt 100 ]" "$edge anti-aliased edge pixels over the yellow"
        # The extent of the text's ink inside the box (the pale yellow's bounding box): rows for
        # the horizontal part, columns for the vertical one.
        inside=$(convert "$out/$side.png" -fill black +opaque "#FFFFC0" -format '%@' info: 2>/dev/null || true)
        convert "$out/$side.png" -crop "${inside:-1x1+0+0}" +repage -fx 'r<0.25 && g<0.25 && b<0.25 ? 0 : 1' \
            -format '%@\n' info: 2>/dev/null | sed 's/[x+]/ /g' >"$out/$side-ink.txt" || echo "0 0" >"$out/$side-ink.txt"
    done
    read -r lw lh _ <"$out/left-ink.txt" || true
    read -r rw rh _ <"$out/right-ink.txt" || true
    check left "[ ${lw:-0} -gt ${lh:-0} ]" "horizontal text ${lw} x ${lh}: wider than high"
    check right "[ ${rh:-0} -gt ${rw:-0} ]" "vertical text ${rw} x ${rh}: higher than wide"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup text_session "$root" "${1:-}" Xvfb xdotool import convert
[ -x "$dbg/tests/test_parts" ] || { echo "text_session: $dbg/tests/test_parts is missing" >&2; exit 1; }
doc="$out/text.bhn"
write_document test_parts 'TextBoard.*' PICTAVO_TEXT_DOC "$doc" "$out/parts-test.log"
[ -s "$doc" ] || { echo "text_session: no board written" >&2; exit 1; }
bash "$root/tests/desktop/in_xvfb.sh" 1280x800x24 bash "$0" --inner "$prog" "$out" "$doc"
