#!/usr/bin/env bash
# The program file in a real window under Xvfb: the export tests write a lesson (three coloured
# pages, a white square on each) and, through the program file's options dialog, the program
# with that lesson appended. The program opened on the lesson and the program file run on its
# own show the same first page (the board stretched to its window, the program file at the
# lesson's size: the same picture once stretched).
# Screenshots stay in the folder given as the first argument (default: a temporary folder that
# is removed).
#   PICTAVO_PROGRAM     the program (CTest gives the sanitizer build's); without it the optimised
#                       program is built first (build-release/).
#   PICTAVO_TEST_BUILD  the build whose export tests write the files (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" files="$4"
    source "$(dirname "$0")/program.sh"
    session_home
    fail=0
    show_document "$prog" "$files/lesson.bhn" 'Lesson|lesson|Board|白板' "$out/direct"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1
    "$files/lesson.exe" >>"$out/program.log" 2>&1 &
    pid=$!
    w=$(find_window 'Lesson|lesson|Board|白板')
    check start '[ -n "$w" ]' "the program file opens a window of its own"
    [ -n "$w" ] || { cat "$out/program.log"; exit 1; }
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$w")"
    import -window root "$out/own-screen.png"
    convert "$out/own-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/own.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    red='abs(r-0xD0/255)<0.04 && abs(g-0x20/255)<0.04 && abs(b-0x20/255)<0.04'
    white='r>0.98 && g>0.98 && b>0.98'
    direct=$(count_pixels "$out/direct.png" "$red")
    own=$(count_pixels "$out/own.png" "$red")
    check direct "[ $direct -gt 10000 ]" "the lesson opened directly shows its red page ($direct pixels)"
    check own "[ $own -gt 10000 ]" "the program file shows the same page ($own pixels)"
    # The board shows the lesson stretched to its window with the tool bars at the sides; the
    # program file shows it at its own size. The program file's picture stretched to the board's
    # window matches the board's middle (the tool bars left out) but for the edges of the scaling.
    dw=$(identify -format '%w' "$out/direct.png") dh=$(identify -format '%h' "$out/direct.png")
    mid="$((dw * 8 / 10))x${dh}+$((dw / 10))+0"
    convert "$out/own.png" -filter point -resize "${dw}x${dh}!" -crop "$mid" +repage "$out/own-stretched.png"
    convert "$out/direct.png" -crop "$mid" +repage "$out/direct-middle.png"
    differ=$(compare -metric AE -fuzz 10% "$out/own-stretched.png" "$out/direct-middle.png" null: 2>&1 || true)
    differ=${differ%%.*}
    check same "[ \$(( ${differ:-999999} * 100 / (dw * 8 / 10 * dh) )) -lt 2 ]" \
        "the program file shows what the board shows ($differ of $((dw * 8 / 10 * dh)) pixels differ)"
    square=$(count_pixels "$out/own.png" "$white")
    check own "[ $square -gt 1000 ]" "the page's white square is there ($square pixels)"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup program_file "$root" "${1:-}" Xvfb xdotool import convert
[ -x "$dbg/tests/test_export" ] || { echo "program_file: $dbg/tests/test_export is missing" >&2; exit 1; }
files="$out/files"
export PICTAVO_EXE_PROGRAM="$prog"
write_document test_export 'SaveExeFileFTest.ProgramFileForTheDesktopScript' PICTAVO_EXE_DIR "$files" "$out/export-test.log"
[ -x "$files/lesson.exe" ] || { echo "program_file: no program file written" >&2; cat "$out/export-test.log" >&2; exit 1; }
bash "$root/tests/desktop/in_xvfb.sh" 1280x800x24 bash "$0" --inner "$prog" "$out" "$files"
