#!/usr/bin/env bash
# The program starts without the libraries of features that start-up does not use: the loader
# opens none of them (nor anything they pull in), and the multimedia module that brings Qt
# Multimedia when a sound plays or a camera opens lies beside the program.
# Usage: start_libraries.sh PROGRAM
set -euo pipefail
program="$1"
loaded="$(ldd "$program")"
fail=0
for lib in libQt6Multimedia libQt6Network libpulse libavformat libavcodec libswscale libswresample \
           libgif libjpeg libfluidsynth libasound libcups libQt6PrintSupport libQt6Svg libcrypto; do
    if grep -q "^[[:space:]]*$lib\\." <<<"$loaded"; then
        echo "$program loads $lib at start"
        fail=1
    fi
done
module="$(dirname "$program")/libpictavo_multimedia.so"
if [ ! -f "$module" ]; then
    echo "$module is missing"
    fail=1
elif ! grep -q "libQt6Multimedia\\." <<<"$(ldd "$module")"; then
    echo "$module does not bring Qt Multimedia"
    fail=1
fi
exit "$fail"
