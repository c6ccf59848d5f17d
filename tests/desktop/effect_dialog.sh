#!/usr/bin/env bash
# The image-effect dialog in a real window under Xvfb: a new text part typed in the text editor
# (black, 60 points), Ctrl+T opens "画像効果の設定 - <part>"; "枠を付ける" and "画像をぼかす" are
# ticked, the border colour set to red (the list's next item), the blur radius typed as 4 and OK
# pressed. The board then shows the text with a red outline (reddish pixels where there were
# none) and blurred (far fewer dark pixels than the crisp text had).
# Screenshots stay in the folder given as the first argument (default: a temporary folder that is
# removed). PICTAVO_PROGRAM names the program (CTest gives this build's).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    open_text_editor
    for _ in $(seq 1 40); do xdotool key ctrl+Up; done
    xdotool type --delay 60 "HIJ"
    sleep 0.5
    shot 1-plain
    plain="$last"
    xdotool key ctrl+t
    dialog=$(find_window '^画像効果の設定 - ')
    check dialog '[ -n "$dialog" ]' "Ctrl+T opens the image-effect dialog"
    [ -n "$dialog" ] || exit 1
    sleep 1
    shot 2-dialog
    # Places in the dialog (client pixels of its designed layout).
    at() { xdotool mousemove --window "$dialog" "$1" "$2"; sleep 0.3; xdotool click 1; sleep 0.3; }
    at 289 58   # 枠を付ける
    at 289 144  # 色の指定 (the border's)
    at 396 144  # the border's colour list ...
    xdotool key Down Return # ... its next item: red
    sleep 0.3
    at 289 262  # 画像をぼかす
    at 386 290  # ぼかし半径
    xdotool key ctrl+a
    xdotool type "4"
    sleep 1
    shot 3-preview
    at 485 366  # OK
    sleep 2
    check dialog 'gone "^画像効果の設定 - "' "OK closes the dialog"
    # The board above the editor, where the part is.
    region="660x170+$((X + 60))+$((Y + 20))"
    shot 4-applied
    reddish='r > g + 0.2 && r > b + 0.2'
    dark='r<0.3 && g<0.3 && b<0.3'
    red=$(count_pixels "$last" "$reddish" "$region")
    red0=$(count_pixels "$plain" "$reddish" "$region")
    before=$(count_pixels "$plain" "$dark" "$region")
    after=$(count_pixels "$last" "$dark" "$region")
    check applied '[ "$red" -gt $((red0 + 300)) ]' "the red outline shows ($red reddish pixels against $red0 before)"
    # Blurred, the glyphs keep fewer dark pixels (the part's frame is in both shots).
    check applied '[ $((after * 4)) -lt $((before * 3)) ]' "blurred text: $after dark pixels against $before before"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/program.sh"
session_setup effect_dialog "$root" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$out"
