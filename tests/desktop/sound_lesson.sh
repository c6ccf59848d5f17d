#!/usr/bin/env bash
# A sound part started by a button, heard through a sound server of the test's own: a PulseAudio
# daemon with only a null sink, whose monitor parec records. The lesson (written by the shell
# tests) shows a red button; its script starts a sound part holding a 440 Hz tone turned half a
# turn forward, so the tone must come out at 880 Hz. Nothing may sound before the click; after a
# synthetic click the recording must hold the tone at that pitch for about its length.
# With "midi", the button starts a MIDI part instead, whose ocarina A (440 Hz, 1.5 s) the program
# renders with its synthesizer into the same output.
# Usage: tests/desktop/sound_lesson.sh [midi]
#   PICTAVO_PROGRAM     the program to show; CTest gives the sanitizer build's. Without it the
#                       optimised program is built first (PICTAVO_RELEASE_BUILD, default
#                       build-release/).
#   PICTAVO_TEST_BUILD  the build whose shell tests write the document (default build/).
# Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/desktop/program.sh"

# The frequency and the length (seconds) of the loud part of a raw s16le stereo recording from
# byte offset FROM on; "none" when nothing loud is in it. Usage: tone_of FILE FROM
tone_of() {
    python3 - "$1" "$2" "${LESSON_LEVEL:-4000}" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]) // 4 * 4:]
left = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])[0::2]
loud = [i for i, v in enumerate(left) if abs(v) > int(sys.argv[3])]
if not loud:
    print("none")
    sys.exit()
first, last = loud[0], loud[-1]
rising = [i for i in range(first + 1, last + 1) if left[i - 1] < 0 <= left[i]]
periods = sorted(b - a for a, b in zip(rising, rising[1:]))
if len(periods) < 10:
    print("none")
    sys.exit()
period = periods[len(periods) // 2]
# The time the tone sounds: its whole cycles (an underrun on a busy machine may put a gap in it).
sounding = sum(p for p in periods if p < 1.5 * period)
print("%.1f %.2f" % (44100.0 / period, sounding / 44100.0))
PY
}

# Loudest left sample of the recording between two byte offsets. Usage: peak_of FILE FROM TO
peak_of() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]) // 4 * 4 : int(sys.argv[3]) // 4 * 4]
left = struct.unpack("<%dh" % (len(data) // 2), data)[0::2]
print(max((abs(v) for v in left), default=0))
PY
}

if [ "${1:-}" = "--inner" ]; then
    prog="$2" dir="$3" home="$4"
    shift 4
    # The sound server: its socket and state below the test's folder, nothing of the machine's own.
    pulse="$dir/pulse"
    mkdir -p "$pulse"
    chmod 700 "$pulse"
    export XDG_RUNTIME_DIR="$pulse" PULSE_RUNTIME_PATH="$pulse" PULSE_STATE_PATH="$pulse"
    export PULSE_SERVER="unix:$pulse/native"
    unset PULSE_SINK
    HOME="$pulse" pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
        -L "module-null-sink sink_name=pictavo_lesson rate=44100 channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" 2>"$dir/pulse.log" &
    daemon=$!
    parec_pid=""
    pid=""
    trap 'for p in $pid $parec_pid $daemon; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done' EXIT
    for _ in $(seq 1 200); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$daemon" 2>/dev/null || { echo "FAIL: the sound server ended"; cat "$dir/pulse.log"; exit 1; }
        sleep 0.1
    done
    rec="$dir/monitor.raw"
    parec --device=pictavo_lesson.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 >"$rec" &
    parec_pid=$!
    for _ in $(seq 1 200); do
        [ "$(stat -c %s "$rec")" -ge 4096 ] && break
        sleep 0.05
    done

    start_program "$prog" "$home" "$@"
    fail=0
    if ! wait_for "$dir/start.png" "#FF0000"; then
        echo "FAIL: the button never showed"
        cat "$home/program.log" >&2
        exit 1
    fi
    read -r bw bh bx by <<<"$found"
    # A second of the running lesson before the click: silence.
    before=$(stat -c %s "$rec")
    sleep 1.5
    clicked=$(stat -c %s "$rec")
    peak=$(peak_of "$rec" "$before" "$clicked")
    [ "$peak" -lt 500 ]
    report $? "nothing sounds before the click (peak $peak)"

    point_at $((bx + bw / 2)) $((by + bh / 2))
    xdotool click 1
    wait_for "$dir/clicked.png" "#0000FF" || true
    # The tone lasts 1.5 s at twice its speed; the recording goes on a while after it.
    for _ in $(seq 1 100); do
        [ "$(stat -c %s "$rec")" -ge $((clicked + 44100 * 4 * 4)) ] && break
        sleep 0.1
    done
    read -r freq length <<<"$(tone_of "$rec" "$clicked")"
    want="${LESSON_HZ:-880}"
    if [ "$freq" = "none" ]; then
        report 1 "the click starts the sound: the recording after it holds no tone"
    else
        awk -v f="$freq" -v w="$want" 'BEGIN { exit !(f > w * 0.975 && f < w * 1.025) }'
        report $? "the sound plays at its pitch: $freq Hz for $want Hz"
        awk -v l="$length" 'BEGIN { exit !(l > 1.2 && l < 1.8) }'
        report $? "the sound plays to its end once: ${length} s for 1.5 s"
    fi
    [ "$fail" = 0 ] || { cat "$home/program.log" >&2; tail -20 "$dir/pulse.log" >&2; }
    exit "$fail"
fi

need_tools sound_lesson Xvfb xdotool import convert python3 pulseaudio parec pactl
find_program sound_lesson "$root" test_shell
if [ "${1:-}" = "midi" ]; then
    export LESSON_HZ=440 LESSON_LEVEL=1500
    run_lesson 'SoundLesson.*Midi*' PICTAVO_MIDI_DOC midi.bhn
else
    run_lesson 'SoundLesson.*Speed' PICTAVO_SOUND_DOC sound.bhn
fi
