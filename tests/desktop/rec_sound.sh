#!/usr/bin/env bash
# A recording that heard sound, saved, reopened and replayed twice, in a real window under Xvfb
# with a sound server of the test's own: a PulseAudio daemon whose default input listens to a
# null sink, into which paplay plays a tone. On the board written by the shell tests (a recording
# part and a button) a click arms the recording part, a pen stroke starts the recording while the
# tone sounds, a click on the button changes its value and a second click on the recording part
# stops it: the recording keeps the sound as its child part "Sound" beside its icon. Ctrl+S saves
# the board; the program ends and opens the saved board again, where each of two clicks on the
# recording part replays the stroke (the sound part never lies over the icon).
# Screenshots of a failed run are kept in /tmp.
# Usage: tests/desktop/rec_sound.sh
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the board (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4" doc="$5"
    fail=0
    # The sound server: its socket and state below the test's folder, nothing of the machine's own.
    pulse="$dir/pulse"
    mkdir -p "$pulse"
    chmod 700 "$pulse"
    export XDG_RUNTIME_DIR="$pulse" PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse"
    export PULSE_SERVER="unix:$pulse/native"
    unset PULSE_SINK PULSE_SOURCE
    HOME="$pulse" pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
        -L "module-null-sink sink_name=pictavo_rec rate=22050 channels=1" \
        -L "module-remap-source master=pictavo_rec.monitor source_name=pictavo_mic" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" 2>"$dir/pulse.log" &
    daemon=$!
    player=""
    pid=""
    stop_all() {
        for p in $pid $player $daemon; do
            kill "$p" 2>/dev/null || true
            wait "$p" 2>/dev/null || true
        done
    }
    trap stop_all EXIT
    for _ in $(seq 1 200); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$daemon" 2>/dev/null || { echo "FAIL: the sound server ended"; cat "$dir/pulse.log"; exit 1; }
        sleep 0.1
    done
    # The program's default input is what is played into the null sink.
    pactl set-default-sink pictavo_rec
    pactl set-default-source pictavo_mic
    # Ten seconds of 440 Hz at 22,050 Hz, 16-bit mono.
    python3 - "$dir/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(22050)
w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 22050))) for i in range(22050 * 10)))
w.close()
PY

    click_at() {
        xdotool mousemove "$(sx "$1")" "$(sy "$2")"
        sleep 0.3
        xdotool click 1
        sleep 1
    }
    stroke() { # x0 y0 x1 y1 in board points, 20 moves
        xdotool mousemove "$(sx "$1")" "$(sy "$2")" mousedown 1
        for i in $(seq 1 20); do
            xdotool mousemove "$(sx $(($1 + ($3 - $1) * i / 20)))" "$(sy $(($2 + ($4 - $2) * i / 20)))"
            sleep 0.03
        done
        xdotool mouseup 1
        sleep 0.6
    }
    # Dark pixels along the stroke's line in a shot.
    ink() {
        local w=$((250 * gw / 800)) h=$((30 * gh / 600))
        convert "$1" -crop "${w}x${h}+$(sx 0)+$(($(sy 150) - h / 2))" +repage \
            -fx 'r < 0.4 && g < 0.4 && b < 0.4 ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
    }
    # Takes shots into FILE until the stroke's ink is above (gt) or below (lt) N, for up to
    # about 20 s; returns 1 when that never held. Usage: ink_until FILE gt|lt N
    ink_until() {
        for _ in $(seq 1 80); do
            if import -window root "$1" 2>/dev/null; then
                n=$(ink "$1")
                [ "$n" -"$2" "$3" ] && return 0
            fi
            sleep 0.25
        done
        return 1
    }

    # Starts the program on a board and waits for its 800 x 600 ground (start_lesson, with this
    # script's own clean-up kept). Usage: open_board FILE
    open_board() {
        start_program "$prog" "$home" "$1"
        if ! wait_for "$dir/start.png" "#E0FFE0"; then
            echo "FAIL: the board never showed"
            cat "$home/program.log" >&2
            exit 1
        fi
        read -r gw gh gx gy <<<"$found"
        last="$dir/start.png"
    }

    # ---- recording with sound ----
    open_board "$doc"
    win=$(find_window 'recboard')
    window_key Delete # the arrow tool: clicks reach the parts
    click_at -300 200 # arms the recording part
    paplay --device=pictavo_rec "$dir/tone.wav" >"$dir/paplay.log" 2>&1 &
    player=$!
    sleep 0.5
    window_key F5 # pen 0
    stroke 0 150 250 150 # the first change: the recording and its sound start
    window_key Delete
    click_at -300 0 # the button
    sleep 1
    click_at -300 200 # stops the recording: its sound becomes the part "Sound"
    n=0
    ink_until "$dir/stopped.png" lt 20 || true
    check taken-back '[ "$n" -lt 20 ]' "stopping takes the recorded stroke off the board ($n ink pixels)"

    # Ctrl+S: the board saves as a picture with the document inside ("<document>.jpeg" beside
    # it), or through the save dialog when one comes.
    target="$doc.jpeg"
    saved=1
    xdotool mousemove "$(sx 300)" "$(sy -250)"
    save_board "$target" && saved=0
    sleep 2
    check saved '[ "$saved" = 0 ]' "Ctrl+S writes the board"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
    if [ "$saved" != 0 ]; then
        cat "$home/program.log" >&2
        exit 1
    fi
    mv "$home/program.log" "$home/program-recording.log"

    # ---- the saved board, replayed twice ----
    open_board "$target"
    win=$(find_window 'recboard')
    window_key Delete
    for round in 1 2; do
        xdotool mousemove "$(sx -300)" "$(sy 200)"
        sleep 0.3
        xdotool click 1
        n=0
        ink_until "$dir/replay$round.png" gt 50 || true
        check "replay-$round" '[ "$n" -gt 50 ]' "click $round on the recording replays the stroke ($n ink pixels)"
        n=0
        ink_until "$dir/ended$round.png" lt 20 || true
        check "ended-$round" '[ "$n" -lt 20 ]' "replay $round ends and takes the stroke back ($n ink pixels)"
        sleep 1
    done
    check running 'kill -0 "$pid" 2>/dev/null' "the program still runs after the replays"
    [ "$fail" = 0 ] || { cat "$home/program-recording.log" "$home/program.log" >&2; tail -20 "$dir/pulse.log" >&2; }
    exit "$fail"
fi

need_tools rec_sound Xvfb xdotool import convert pulseaudio pactl paplay python3
find_program rec_sound "$root" test_shell

run_document 'RecordingDocument.ABoard*' PICTAVO_REC_DOC recboard.bhn
