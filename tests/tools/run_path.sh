#!/usr/bin/env bash
# The program and its modules carry absolute folders only in their run path (RPATH / RUNPATH):
# an empty entry is the working folder and "$ORIGIN" or a relative one the folder the file runs
# from, and a program file (a copy of the program) is run from wherever the user saved it, so a
# library planted there would be loaded.
# Usage: run_path.sh FILE...
set -euo pipefail
fail=0
for file in "$@"; do
    while read -r path; do
        # The ":" added keeps a trailing empty entry ("a:" gives "a" and "").
        IFS=: read -r -a entries <<<"$path:"
        for entry in "${entries[@]}"; do
            if [ -z "$entry" ] || [ "${entry:0:1}" != "/" ] || [[ "$entry" == *'$'* ]]; then
                echo "$file: run path '$path' has the entry '$entry'"
                fail=1
            fi
        done
    done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done
exit "$fail"
