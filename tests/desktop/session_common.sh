# Shared by the desktop sessions (sourced): the program and the screenshot folder outside the X
# server, the window search inside it.

# Sets prog, the program to play with (PICTAVO_PROGRAM, or the optimised program, built first in
# build-release/), and out, the folder of the screenshots: the one given, or a temporary folder
# removed at exit. Exits 77 when one of the tools is missing.
# Usage: session_setup name root folder-or-empty tool...
session_setup() {
    local name="$1" root="$2" given="$3" tool
    shift 3
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$name: $tool is missing" >&2
            exit 77
        fi
    done
    if [ -n "${PICTAVO_PROGRAM:-}" ]; then
        prog="$PICTAVO_PROGRAM"
        [ -x "$prog" ] || { echo "$name: $prog is missing" >&2; exit 1; }
    else
        cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
        cmake --build "$root/build-release" -j "$(nproc)" --target pictavo >/dev/null
        prog="$root/build-release/app/pictavo"
    fi
    if [ -n "$given" ]; then
        out="$given"
        mkdir -p "$out"
    else
        out="$(mktemp -d)"
        trap 'rm -rf "$out"' EXIT
    fi
    out="$(cd "$out" && pwd)"
}

# The first visible window whose name matches, waiting up to 60 s; empty when none came.
find_window() {
    local found=""
    for _ in $(seq 1 120); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$found" ] && break
        sleep 0.5
    done
    echo "$found"
}

# Inside the X server: a home of its own below out, with the user folders made (so that the
# start-up asks nothing), a real window whatever the test run chose for the widget tests.
session_home() {
    export HOME="$out/home"
    export QT_QPA_PLATFORM=xcb
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    for d in メール送信用 画像・動画 実行形式 部品; do mkdir -p "$HOME/Documents/Pictavo/$d"; done
}

# Ctrl+S, and the file name typed into the save dialog; waits until the file is written and the
# dialog is gone. The command given second runs while the dialog is up. Returns 1 when no save
# dialog came. Usage: save_through_dialog file [command]
save_through_dialog() {
    local dialog
    xdotool key ctrl+s
    dialog=$(find_window '保存 - 白板データの保存')
    [ -n "$dialog" ] || return 1
    sleep 1
    if [ -n "${2:-}" ]; then $2; fi
    timeout 10 xdotool windowfocus --sync "$dialog" || true
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 1 60); do
        [ -s "$1" ] && [ -z "$(xdotool search --onlyvisible --name '保存 - 白板データの保存' 2>/dev/null || true)" ] && break
        sleep 0.5
    done
}
