#!/usr/bin/env bash
# The frame and background dialog in a real window under Xvfb: a new text part typed in the text
# editor, Ctrl+W opens "ﾃｷｽﾄ枠・背景 - <part>"; the frame's colour list set to red (which turns
# the first frame style on), a shadow of 10, and "(背景の読込み)" with a green picture typed into
# the file dialog; OK. The board then shows the part with the red frame, the green picture behind
# the text and the shadow.
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program (CTest gives this build's).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    convert -size 64x48 xc:'#00C000' "$out/green.png"
    start_new_board
    open_text_editor
    for _ in $(seq 1 20); do xdotool key ctrl+Up; done
    xdotool type --delay 60 "ABC"
    sleep 0.5
    shot 0-plain
    plain="$last"
    xdotool key ctrl+w
    dialog=$(find_window '^ﾃｷｽﾄ枠・背景 - ')
    check dialog '[ -n "$dialog" ]' "Ctrl+W opens the frame and background dialog"
    [ -n "$dialog" ] || exit 1
    sleep 1
    shot 1-dialog
    # Places in the dialog (client pixels of its layout).
    window_geometry "$dialog"
    at() { xdotool mousemove $((PX + $1)) $((PY + $2)); sleep 0.3; xdotool click 1; sleep 0.5; }
    at 475 51 # the frame's first colour list ...
    xdotool key Down Return # ... red: the first frame style comes with it
    sleep 0.3
    at 370 388 # the shadow's distance
    xdotool key ctrl+a
    xdotool type "10"
    sleep 0.3
    at 330 288 # the background list ...
    xdotool key End Return # ... "(背景の読込み)"
    files=$(find_window '背景ﾌｧｲﾙの読込み')
    check background '[ -n "$files" ]' "(背景の読込み) asks for the file"
    if [ -n "$files" ]; then
        sleep 1
        timeout 10 xdotool windowfocus --sync "$files" || true
        xdotool type --delay 20 "$out/green.png"
        xdotool key Return
        sleep 1
    fi
    shot 2-edited
    at 502 455 # OK
    sleep 1
    check dialog 'gone "^ﾃｷｽﾄ枠・背景 - "' "OK closes the dialog"
    sleep 1
    shot 3-applied
    region="660x170+$((X + 60))+$((Y + 20))"
    # The part keeps the focus mark's tint: colours by their dominant channel.
    red=$(count_pixels "$last" 'r > g + 0.3 && r > b + 0.3' "$region")
    green=$(count_pixels "$last" 'g > r + 0.3 && g > b + 0.3' "$region")
    dark=$(count_pixels "$last" 'r < 0.15 && g < 0.15 && b < 0.15' "$region")
    dark0=$(count_pixels "$plain" 'r < 0.15 && g < 0.15 && b < 0.15' "$region")
    check applied '[ "$red" -gt 100 ]' "the red frame shows ($red pixels)"
    check applied '[ "$green" -gt 500 ]' "the green picture shows behind the text ($green pixels)"
    check applied '[ "$dark" -gt $((dark0 + 300)) ]' "the shadow shows ($dark dark pixels against $dark0 before)"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup frame_dialog "$root" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out"
