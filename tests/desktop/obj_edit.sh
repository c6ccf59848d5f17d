#!/usr/bin/env bash
# The object-edit panel in a real window under Xvfb: a ring drawn with pen 0 and cut out with the
# scissors becomes a part; selected with a click, Delete opens the panel for it ("編集 - " and its
# path), whose "複写" puts a copy 8 right and 8 down beside it; the copy selected, Delete and
# "削除" take it away, and then the ring itself. Screenshots of every
# step stay in the folder given as the first argument (default: a temporary folder that is
# removed).
# PICTAVO_PROGRAM names the program (CTest gives this build's; without it the optimised program
# is built first).
# Exit 0 when every check holds, 1 on a failed check, 77 when Xvfb, xdotool or ImageMagick is
# missing.
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
    prog="$2" out="$3"
    source "$(dirname "$0")/program.sh"
    start_new_board
    # The object-edit panel's window, after Delete (pressed again once when the first press only
    # took the arrow tool); empty when none came.
    open_panel() {
        local panel="" try
        for try in 1 2; do
            xdotool key Delete
            for _ in $(seq 1 20); do
                panel=$(xdotool search --onlyvisible --name '^編集 - ' 2>/dev/null | head -1 || true)
                [ -n "$panel" ] && break 2
                sleep 0.25
            done
        done
        echo "$panel"
    }
    panel_gone() { [ -z "$(xdotool search --onlyvisible --name '^編集 - ' 2>/dev/null || true)" ]; }
    xdotool mousemove $((X + 450)) $((Y + 400))
    sleep 0.5

    unselect() { # a click on the empty board takes the focus (and its marks) away
        xdotool mousemove $((X + 700)) $((Y + 120)) click 1
        sleep 1
    }
    select_at() { # a click on a part with the arrow tool selects it
        xdotool mousemove $((X + $1)) $((Y + $2)) click 1
        sleep 1
    }
    # Delete on the selected part, then KEYS in the panel (its focus starts on "削除").
    panel_keys() {
        panel=$(open_panel)
        check "$step" '[ -n "$panel" ]' "Delete opens the object-edit panel for the selected part"
        [ -n "$panel" ] || exit 1
        sleep 1
        shot "$step-panel"
        timeout 10 xdotool windowfocus --sync "$panel" || true
        xdotool key "$@"
        sleep 1.5
        check "$step" 'panel_gone' "the panel closed"
    }

    step="cut"
    cut_ring_strokes
    unselect
    shot 1-ring
    ring=$(dark_in 90 90 230 230)
    check "$step" '[ "$ring" -gt 300 ]' "the ring is a part ($ring dark pixels)"

    step="2-duplicate"
    select_at 260 200
    # The next button after "削除" is "複写".
    panel_keys Tab space
    unselect
    shot 3-duplicated
    both=$(dark_in 90 90 230 230)
    check "$step" '[ "$both" -gt $((ring * 3 / 2)) ]' "a second ring shows 8 right and 8 down ($both dark pixels)"
    expect dark 208 268

    step="4-delete-copy"
    select_at 208 268
    panel_keys space
    unselect
    shot 5-copy-deleted
    one=$(dark_in 90 90 230 230)
    check "$step" '[ "$one" -lt $((ring * 5 / 4)) ] && [ "$one" -gt $((ring * 3 / 4)) ]' \
        "only the first ring is left ($one dark pixels)"
    expect white 208 268
    expect dark 200 260

    step="6-delete-ring"
    select_at 260 200
    panel_keys space
    unselect
    shot 7-deleted
    none=$(dark_in 90 90 230 230)
    check "$step" '[ "$none" -lt $((ring / 10)) ]' "the ring is gone ($none dark pixels)"
    exit $fail
fi

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/program.sh"
session_setup obj_edit "$(cd "$here/../.." && pwd)" "${1:-}" Xvfb xdotool import convert
bash "$here/in_xvfb.sh" 1024x768x24 bash "$0" --inner "$prog" "$out"
