# Shared by the scripts that show the program in a real window under Xvfb (sourced, not run).

# Exits with 77 (skipped) when one of the tools is missing. Usage: need_tools NAME TOOL...
need_tools() {
    local name="$1" tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$name: $tool is missing" >&2
            exit 77
        fi
    done
}

# Pixels of one colour in a screenshot.
count() {
    convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -colorspace Gray \
        -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0
}

# Sets prog (the program to show) and dbg (the build whose test program TARGET writes the
# document the script shows). With PICTAVO_PROGRAM (CTest) both must exist already; without it
# the optimised program (PICTAVO_RELEASE_BUILD, default build-release/) and TARGET of the test
# build (PICTAVO_TEST_BUILD, default build/) are built first.
# Usage: find_program NAME ROOT TARGET
find_program() {
    local name="$1" top="$2" target="$3"
    dbg="${PICTAVO_TEST_BUILD:-$top/build}"
    if [ -n "${PICTAVO_PROGRAM:-}" ]; then
        prog="$PICTAVO_PROGRAM"
        if [ ! -x "$prog" ] || [ ! -x "$dbg/tests/$target" ]; then
            echo "$name: $prog or $dbg/tests/$target is missing" >&2
            exit 1
        fi
        return
    fi
    local rel="${PICTAVO_RELEASE_BUILD:-$top/build-release}"
    cmake -S "$top" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
    cmake --build "$rel" -j4 --target pictavo >/dev/null
    prog="$rel/app/pictavo"
    if [ ! -f "$dbg/build.ninja" ]; then
        cmake -S "$top" -B "$dbg" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON -DPICTAVO_TESTS=ON >/dev/null
    fi
    cmake --build "$dbg" -j4 --target "$target" >/dev/null
}

# Runs the test program TARGET of the test build with its GoogleTest FILTER, with the variable
# VAR set to PATH (the test then writes the document the script shows there); its output goes
# to LOG and is shown when it fails. Usage: write_document TARGET FILTER VAR PATH LOG
write_document() {
    env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$3=$4" \
        "$dbg/tests/$1" --gtest_filter="$2" >"$5" 2>&1 || {
        cat "$5" >&2
        exit 1
    }
}

# Writes a document through a shell test and runs this script's inner part on it under Xvfb:
# "$0" --inner PROG WORK HOME DOC ARGS... The screenshots of a failed run are kept in /tmp.
# Usage: run_document FILTER VAR FILE-NAME ARGS...
run_document() {
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    local doc="$work/$3"
    write_document test_shell "$1" "$2" "$doc" "$work/doc.log"
    shift 3
    mkdir -p "$work/home"
    if bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$prog" "$work" "$work/home" "$doc" "$@"; then
        exit 0
    fi
    cp "$work"/*.png /tmp/ 2>/dev/null || true
    exit 1
}

# The same for a lesson at 100 % speed (ARGS: /S100). Usage: run_lesson FILTER VAR FILE-NAME
run_lesson() { run_document "$1" "$2" "$3" /S100; }

# Presses KEY in the window $win (when one was found), then waits for the board to take it.
# Usage: window_key KEY
window_key() {
    [ -n "${win:-}" ] && { timeout 10 xdotool windowfocus --sync "$win" || true; }
    xdotool key "$1"
    sleep 0.6
}

# Inside the X server: starts PROG with ARGS in a real window, with HOME and its user folders
# made (so that the start-up asks nothing) and its output in HOME/program.log; sets pid.
# Usage: start_program PROG HOME ARGS...
start_program() {
    local program="$1"
    export HOME="$2"
    shift 2
    # A real window, whatever the test run chose for the widget tests.
    export QT_QPA_PLATFORM=xcb
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    make_user_folders
    "$program" "$@" >"$HOME/program.log" 2>&1 &
    pid=$!
}

# The user folders below HOME that the start-up would otherwise ask to make.
# Usage: make_user_folders
make_user_folders() {
    local d
    for d in メール送信用 画像・動画 実行形式 部品; do mkdir -p "$HOME/Documents/Pictavo/$d"; done
}

# Sets prog, the program to play with (PICTAVO_PROGRAM, or the optimised program, built first in
# build-release/), and out, the folder of the screenshots: the one given, or a temporary folder
# removed at exit. Exits 77 when one of the tools is missing.
# Usage: session_setup name root folder-or-empty tool...
session_setup() {
    local name="$1" root="$2" given="$3"
    shift 3
    need_tools "$name" "$@"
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

# The geometry of a window as PX, PY, PW, PH.
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/P/')"
    PW=$PWIDTH PH=$PHEIGHT
}
# A click at the centre of cell (row, column) of a window split into rows x columns.
click_cell() { # window rows columns row column
    window_geometry "$1"
    xdotool mousemove $((PX + PW * (2 * $5 + 1) / (2 * $3))) $((PY + PH * (2 * $4 + 1) / (2 * $2)))
    sleep 0.4
    xdotool click 1
}
# Whether no visible window has a name that matches.
gone() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]; }

# Inside the X server: a home of its own below out, with the user folders made (so that the
# start-up asks nothing), a real window whatever the test run chose for the widget tests.
session_home() {
    export HOME="$out/home"
    export QT_QPA_PLATFORM=xcb
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    make_user_folders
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

# Ctrl+S on the board window: the board saves itself as FILE, a picture with the document inside,
# or through the save dialog when one comes (the file name typed into it). Returns 1 when FILE was
# not written within 30 s. Usage: save_board FILE
save_board() {
    local dialog
    window_key ctrl+s
    for _ in $(seq 1 60); do
        [ -s "$1" ] && return 0
        dialog=$(xdotool search --onlyvisible --name '保存 - 白板データの保存' 2>/dev/null | head -1 || true)
        if [ -n "$dialog" ]; then
            timeout 10 xdotool windowfocus --sync "$dialog" || true
            xdotool key ctrl+a
            xdotool type --delay 20 "$1"
            xdotool key Return
        fi
        sleep 0.5
    done
    return 1
}

# Inside the X server: starts the program on a document, waits for its window (name matching
# PATTERN), takes the screen into PNG-screen.png and the window's client area into PNG.png; sets
# pid, and X, Y, WIDTH and HEIGHT of the window. Exits 1 when no window came.
# Usage: show_document PROG DOCUMENT PATTERN PNG-without-.png
show_document() {
    "$1" "$2" >>"$out/program.log" 2>&1 &
    pid=$!
    local w
    w=$(find_window "$3")
    [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$w")"
    import -window root "$4-screen.png"
    convert "$4-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$4.png"
}

# The bounding box (W H X Y, screen pixels) of one colour in a screenshot; empty when absent.
box_of() {
    local g
    g="$(convert "$1" -fill black +opaque "$2" -format '%@' info: 2>/dev/null || true)"
    [[ "$g" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
    [ "${BASH_REMATCH[1]}" -ge 20 ] || return 0
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}

# Takes screenshots into FILE until the colour shows (at most about 30 s); its box is in found.
wait_for() { # file colour
    found=""
    for _ in $(seq 1 150); do
        import -window root "$1" 2>/dev/null || { sleep 0.2; continue; }
        found="$(box_of "$1" "$2")"
        [ -n "$found" ] && return 0
        sleep 0.2
    done
    return 1
}

# How many pixels of an image, or of a region WxH+X+Y of it, meet an ImageMagick -fx condition.
# Usage: count_pixels PNG CONDITION [REGION]
count_pixels() {
    # (A count above a million comes in exponent form.)
    if [ -n "${3:-}" ]; then
        convert "$1" -crop "$3" +repage -fx "$2 ? 1 : 0" -format '%[fx:int(mean*w*h+0.5)]' info:
    else
        convert "$1" -fx "$2 ? 1 : 0" -format '%[fx:int(mean*w*h+0.5)]' info:
    fi | awk '{ printf "%d\n", $1 }'
}

# Prints "ok" or "FAIL" with the name and message as the test (evaluated) holds; a failure sets
# fail=1. Usage: check NAME TEST MESSAGE
check() {
    if eval "$2"; then echo "ok   $1: $3"; else echo "FAIL $1: $3"; fail=1; fi
}

# Inside the X server: starts prog (with session_home) on a new board in a real window and
# waits for it (with a settings file SETTINGS as the standard settings); sets pid, w and the window's geometry (X, Y, WIDTH, HEIGHT). The program ends
# with the script. Exits 1 when no board window came.
start_new_board() {
    session_home
    if [ -n "${1:-}" ]; then cp "$1" "$HOME/Documents/Pictavo/標準設定.qvd"; fi
    "$prog" >"$out/program.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    w=$(find_window '新しい白板')
    [ -n "$w" ] || { echo "FAIL: no board window"; cat "$out/program.log"; exit 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$w")"
}

# A new text part at board point 300, Y (default 150) in its text editor: Ctrl+Enter opens the editor (its
# window id in editor), which then has the keys; with "asis" second, the keys stay where the
# opening put them (nothing is focused). Ends the script when no editor comes.
open_text_editor() {
    xdotool mousemove $((X + 300)) $((Y + ${1:-150}))
    timeout 10 xdotool windowfocus --sync "$w" || true
    sleep 0.3
    xdotool key ctrl+Return
    editor=$(find_window '^ ﾃｷｽﾄ - ')
    check editor '[ -n "$editor" ]' "Ctrl+Enter opens the text editor"
    [ -n "$editor" ] || exit 1
    [ "${2:-}" = asis ] || timeout 10 xdotool windowfocus --sync "$editor" || true
    sleep 0.5
}

# Screenshots and colour checks of client points of the board window (X, Y from
# start_new_board); a failed check sets fail to 1.
fail=0
shot() { import -window root "$out/$1.png"; last="$out/$1.png"; step="$1"; }
colour() { # mean colour of the 5 x 5 square around a client point of the last shot
    convert "$last" -crop "5x5+$((X + $1 - 2))+$((Y + $2 - 2))" +repage \
        -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:
}
# Whether the last shot shows a colour of that kind at a client point (status 0: it does).
# Usage: shows_at grey|mark|white|dark|red x y
shows_at() {
    local r g b
    read -r r g b <<<"$(colour "$2" "$3")"
    case "$1" in
    grey) [ "$r" -gt 140 ] && [ "$r" -lt 200 ] && [ "$g" -gt 140 ] && [ "$g" -lt 200 ] && [ "$b" -gt 140 ] && [ "$b" -lt 200 ] ;;
    mark) [ "$r" -lt 235 ] ;; # a thin line covers part of the square
    white) [ "$r" -gt 240 ] && [ "$g" -gt 240 ] && [ "$b" -gt 240 ] ;;
    dark) [ "$r" -lt 100 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] ;;
    red) # at least 3 pixels of a red pen within the 9 x 9 square
        [ "$(convert "$last" -crop "9x9+$((X + $2 - 4))+$((Y + $3 - 4))" +repage \
            -fx 'r > 0.8 && g < 0.6 && abs(g - b) < 0.1 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:)" -ge 3 ] ;;
    *) false ;;
    esac
}
# Dark pixels in a client rectangle of the last shot. Usage: dark_in x y w h
dark_in() {
    convert "$last" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage \
        -fx 'r < 0.4 && g < 0.4 && b < 0.4 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
}
expect() { # grey|mark|white|dark|red x y
    if shows_at "$@"; then echo "ok   $step: $1 at $2,$3"; else
        echo "FAIL $step: $1 at $2,$3 (colour $(colour "$2" "$3"))"; fail=1; fi
}
path() { # a press, moves through client points "x,y ...", a release
    local first=1 p
    for p in "$@"; do
        xdotool mousemove $((X + ${p%,*})) $((Y + ${p#*,}))
        if [ $first = 1 ]; then xdotool mousedown 1; first=0; fi
        sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.8
}
circle() { # cx cy r n: n + 1 client points "x,y" around a circle, the last on the first
    awk -v cx="$1" -v cy="$2" -v r="$3" -v n="$4" \
        'BEGIN { for (i = 0; i <= n; i++) { a = 6.2831853 * i / n; printf "%d,%d\n", cx + r * cos(a), cy + r * sin(a) } }'
}

# The close request that a window manager sends when the window's close button is pressed
# (WM_DELETE_WINDOW); Xvfb runs no window manager, and xdotool cannot send it.
close_request() { # window
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("close_request: no X display")
window = int(sys.argv[1])
ev = Event()
ev.xclient.type = 33  # ClientMessage
ev.xclient.window = window
ev.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
ev.xclient.format = 32
ev.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
ev.xclient.data[1] = 0  # CurrentTime
x.XSendEvent(display, window, 0, 0, ctypes.byref(ev))
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

# Inside the X server: a window manager (openbox) of the script's own, its output in
# out/openbox.log; sets wm (its process).
start_window_manager() {
    openbox --sm-disable >"$out/openbox.log" 2>&1 &
    wm=$!
    sleep 1
}

# Prints "ok" or "FAIL" with the message as the status given holds; a failure sets fail=1.
# Usage: report STATUS MESSAGE
report() {
    if [ "$1" = 0 ]; then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi
}

# The pointer comes to screen point x y from 3 pixels to the left, so that the window under it
# sees it arrive. Usage: point_at X Y
point_at() {
    xdotool mousemove $(($1 - 3)) "$2"
    sleep 0.3
    xdotool mousemove "$1" "$2"
    sleep 0.5
}

# Inside the X server: starts the lesson (start_program PROG HOME ARGS...) and waits until its
# 800 x 600 ground of COLOUR shows (into DIR/start.png); sets pid, last (the shot) and the
# ground's box gw gh gx gy, and ends the program with the script. Exits 1 when it never showed.
# Usage: start_lesson PROG DIR HOME COLOUR ARGS...
start_lesson() {
    local program="$1" folder="$2" where="$3" colour="$4"
    shift 4
    start_program "$program" "$where" "$@"
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    if ! wait_for "$folder/start.png" "$colour"; then
        echo "FAIL: the lesson never showed"
        cat "$where/program.log" >&2
        exit 1
    fi
    read -r gw gh gx gy <<<"$found"
    last="$folder/start.png"
}

# Takes shots into FILE until CONDITION (evaluated; it may read the shot as $last) holds, for about
# 20 s at most: a board's first frame can show its page before its parts. Returns 1 when it never
# held. Usage: shot_until FILE CONDITION
shot_until() {
    for _ in $(seq 1 100); do
        if import -window root "$1" 2>/dev/null; then
            last="$1"
            eval "$2" && return 0
        fi
        sleep 0.2
    done
    return 1
}

# Screen point of a point of the lesson started by start_lesson (x to the right, y up from its
# centre). Usage: sx X, sy Y
sx() { echo $((gx + (400 + $1) * gw / 800)); }
sy() { echo $((gy + (300 - $1) * gh / 600)); }
# Pixels of the shot $last in a rectangle of the lesson (centre x y, size w h) meeting an
# ImageMagick -fx condition. Usage: in_part X Y W H CONDITION
in_part() {
    local w=$(($3 * gw / 800)) h=$(($4 * gh / 600))
    convert "$last" -crop "${w}x${h}+$(($(sx "$1") - w / 2))+$(($(sy "$2") - h / 2))" +repage \
        -fx "$5 ? 1 : 0" -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Pixels in a client rectangle of the last shot (board window: X, Y) that are not white.
# Usage: drawn_in x y w h
drawn_in() {
    convert "$last" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage \
        -fx 'r < 0.9 || g < 0.9 || b < 0.9 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
}

# On a new board (start_new_board): a ring drawn with the pen around client point 200,200 and
# cut out with the scissors, a part with the focus; the shot of it is NAME.
cut_ring() { # name
    xdotool mousemove $((X + 450)) $((Y + 400))
    sleep 0.5
    cut_ring_strokes
    shot "$1"
}

# The strokes of cut_ring alone, with the pointer left where they end: the pen's ring (F5), then
# the scissors (Insert) around it.
cut_ring_strokes() {
    xdotool key F5
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 60 48)
    xdotool key Insert
    sleep 0.6
    # shellcheck disable=SC2046
    path $(circle 200 200 90 40 | head -38)
    sleep 1
}

# Prints "ok" or "FAIL" with the message as a comparison of two numbers holds; a failure sets
# fail=1. Usage: expect_count MESSAGE VALUE -gt|-lt|-ge|-le|-eq LIMIT (step names the shot)
expect_count() {
    if [ "$2" "$3" "$4" ]; then echo "ok   $step: $1 ($2 $3 $4)"; else
        echo "FAIL $step: $1 ($2, wanted $3 $4)"; fail=1; fi
}

# Inside the X server: a compositing manager (xcompmgr) and a magenta "desktop" window of
# WIDTHxHEIGHT over the whole screen, shown before this returns; sets comp and desk (their
# processes). Usage: magenta_desktop WIDTHxHEIGHT
magenta_desktop() {
    xcompmgr -n >"$out/xcompmgr.log" 2>&1 &
    comp=$!
    convert -size "$1" xc:'#ff00ff' "$out/desktop.png"
    display -geometry +0+0 "$out/desktop.png" >/dev/null 2>&1 &
    desk=$!
    for _ in $(seq 1 60); do
        [ -n "$(xdotool search --onlyvisible --class display 2>/dev/null || true)" ] && break
        sleep 0.5
    done
    sleep 1
}

# The client area of a window on the screen as X, Y, WIDTH and HEIGHT, read with xwininfo: under
# a window manager that frames windows, xdotool counts the frame twice.
# Usage: client_geometry WINDOW
client_geometry() {
    eval "$(xwininfo -id "$1" | awk -F: '
        /Absolute upper-left X/ { printf "X=%d\n", $2 }
        /Absolute upper-left Y/ { printf "Y=%d\n", $2 }
        /^ *Width/ { printf "WIDTH=%d\n", $2 }
        /^ *Height/ { printf "HEIGHT=%d\n", $2 }')"
}
