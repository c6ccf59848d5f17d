#!/usr/bin/env bash
# The board's command panels in a real window under Xvfb: F5 takes pen 0 (black), a long press on
# its button opens the pen panel, the click on the red swatch leaves it open for the size, the
# mouse leaving it closes it and the next stroke is red; a long press on the page-number button
# opens the page panel, whose first button adds a page and whose time edit gives that page
# 12.5 s; the saved board holds the times (the board tests of PICTAVO_TEST_BUILD read it back).
# Screenshots of every step stay in the folder given as the first argument (default: a temporary
# folder that is removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3" dbg="$4"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # The default tool buttons (25 pixels high, 33 wide on the 800 x 600 board) stand at the
    # bottom of the left edge: button i on rows 600 - 25 (13 - i) .. + 25.
    button_y() { echo $((600 - 25 * (13 - $1) + 12)); }
    long_press() { # client x y
        xdotool mousemove $((X + $1)) $((Y + $2))
        sleep 0.3
        xdotool mousedown 1
        sleep 1
        xdotool mouseup 1
    }
    # The geometry of a window as PX, PY, PW, PH.
    window_geometry() {
        eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/P/')"
        PW=$PWIDTH PH=$PHEIGHT
    }

    step="pen panel"
    xdotool key F5
    sleep 0.6
    long_press 16 "$(button_y 5)"
    panel=$(find_window 'ペン・バケツ')
    check "$step" '[ -n "$panel" ]' "a long press on the pen button opens the pen panel"
    [ -n "$panel" ] || exit 1
    sleep 1
    window_geometry "$panel"
    shot 1-pen-panel
    # The pure red swatch (row 3, column 0) found by its colour inside the panel.
    read -r rx ry <<<"$(convert "$last" -crop "${PW}x${PH}+${PX}+${PY}" +repage txt:- |
        awk -F'[,:]' '/#FF0000/ { sx += $1; sy += $2; n++ } END { if (n) printf "%d %d\n", sx / n, sy / n }')"
    check "$step" '[ -n "${rx:-}" ]' "the red swatch is shown"
    [ -n "${rx:-}" ] || exit 1
    xdotool mousemove $((PX + rx)) $((PY + ry))
    sleep 0.4
    xdotool click 1
    sleep 1
    # The colour before a size: the panel waits for the size; leaving it keeps the colour.
    check "$step" '[ -n "$(xdotool search --onlyvisible --name "ペン・バケツ" 2>/dev/null || true)" ]' \
        "a swatch click leaves the panel open for the size"
    xdotool mousemove $((PX + PW + 60)) $((PY + PH / 2))
    sleep 1
    check "$step" '[ -z "$(xdotool search --onlyvisible --name "ペン・バケツ" 2>/dev/null || true)" ]' \
        "the panel closes when the mouse leaves it"
    step="red stroke"
    path 300,300 350,300 400,300 450,300 500,300
    shot 2-red-stroke
    expect red 400 300

    step="page panel"
    long_press 16 "$(button_y 11)"
    panel=$(find_window '^ページ$')
    check "$step" '[ -n "$panel" ]' "a long press on the page-number button opens the page panel"
    [ -n "$panel" ] || exit 1
    sleep 1
    timeout 10 xdotool windowfocus --sync "$panel" || true
    # The focus starts on "新しいﾍﾟｰｼﾞ ": a blank page 2 is added and shown.
    xdotool key space
    sleep 1
    shot 3-page-added
    # From the first page button, past the enabled ones ("同じﾍﾟｰｼﾞ", "ﾍﾟｰｼﾞを削除", "前に移動"),
    # to the page time.
    xdotool key Tab Tab Tab Tab
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "12.5"
    xdotool key Return
    sleep 0.6
    shot 4-page-time
    # The mouse leaving the panel closes it.
    xdotool mousemove $((X + 600)) $((Y + 100))
    sleep 0.4
    xdotool mousemove $((X + 700)) $((Y + 150))
    sleep 1
    check "$step" '[ -z "$(xdotool search --onlyvisible --name "^ページ$" 2>/dev/null || true)" ]' \
        "the mouse leaving the panel closes it"
    shot 5-page-2
    expect white 400 300

    step="saved times"
    saved="$out/panels.jpeg"
    # The closed panel had the keyboard: the keys go to the board again, as after a click on it
    # (without a window manager nothing hands the focus back in time on a busy machine).
    timeout 10 xdotool windowfocus --sync "$w" || true
    save_through_dialog "$saved" || { echo "FAIL save: no save dialog"; exit 1; }
    sleep 1
    if env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" PICTAVO_PAGE_TIMES_DOC="$saved" \
        PICTAVO_PAGE_TIMES="500,12500" "$dbg/tests/test_board" \
        --gtest_filter='CommandPanel.SavedBoardHoldsThePageTimesSetInThePanel' >"$out/times.log" 2>&1 &&
        ! grep -q SKIPPED "$out/times.log"; then
        echo "ok   $step: page 2 keeps 12.5 s"
    else
        echo "FAIL $step: the saved page times differ"
        cat "$out/times.log"
        fail=1
    fi
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dbg="${PICTAVO_TEST_BUILD:-$root/build}"
source "$here/program.sh"
session_setup board_panels "$root" "${1:-}" Xvfb xdotool import convert
[ -x "$dbg/tests/test_board" ] || { echo "board_panels: $dbg/tests/test_board is missing" >&2; exit 1; }
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out" "$dbg"
