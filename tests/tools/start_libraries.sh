#!/usr/bin/env bash
# The program starts without the libraries of features that start-up does not use and that cost
# most to load: the loader opens none of them (nor anything they pull in). Each lies behind a
# module of the program's own beside it (Qt Multimedia for sound and the cameras, FFmpeg for
# movies, FluidSynth for MIDI sound, CUPS for print jobs), which brings it when the feature is
# first used.
# Usage: start_libraries.sh PROGRAM
set -euo pipefail
program="$1"
loaded="$(ldd "$program")"
fail=0
for lib in libQt6Multimedia libQt6Network libpulse libavformat libavcodec libavutil libswscale libswresample \
           libfluidsynth libcups; do
    if grep -q "^[[:space:]]*$lib\\." <<<"$loaded"; then
        echo "$program loads $lib at start"
        fail=1
    fi
done
for pair in multimedia:libQt6Multimedia ffmpeg:libavformat fluidsynth:libfluidsynth cups:libcups; do
    module="$(dirname "$program")/libpictavo_${pair%%:*}.so"
    lib="${pair#*:}"
    if [ ! -f "$module" ]; then
        echo "$module is missing"
        fail=1
    elif ! grep -q "$lib\\." <<<"$(ldd "$module")"; then
        echo "$module does not bring $lib"
        fail=1
    fi
done
exit "$fail"
