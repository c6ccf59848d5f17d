# Shared by ./run and ./test (sourced): configuring and building with a word on what happens,
# so that a long first build on a busy machine never looks like a hang.

# Configures the build folder DIR with the arguments given (after -S ROOT -B DIR).
# Usage: configure_build ROOT DIR ARGS...
configure_build() {
    local top="$1" dir="$2"
    shift 2
    if [ -f "$dir/build.ninja" ]; then
        echo "Checking the build set-up in $dir ..."
    else
        echo "Configuring a new build in $dir (cmake) ..."
    fi
    cmake -S "$top" -B "$dir" "$@" >/dev/null
}

# Builds DIR with JOBS jobs (and the targets given) showing ninja's progress. On a terminal
# ninja keeps its one progress line; otherwise (CI logs) one line for each 5 % of the work, with
# every compiler message and failure in full.
# Usage: build_with_progress DIR JOBS [cmake --build arguments...]
build_with_progress() {
    local dir="$1" jobs="$2"
    shift 2
    echo "Building in $dir with $jobs jobs ..."
    if [ -t 1 ]; then
        cmake --build "$dir" -j "$jobs" "$@"
        return
    fi
    NINJA_STATUS='@@progress %f %t @@ ' cmake --build "$dir" -j "$jobs" "$@" 2>&1 | awk '
        /^@@progress [0-9]+ [0-9]+ @@ / {
            done = $2; total = $3
            step = total > 0 ? int(done * 20 / total) : 0
            if (step > shown || done == total) {
                shown = step
                sub(/^@@progress [0-9]+ [0-9]+ @@ /, "")
                pct = total > 0 ? int(done * 100 / total) : 100
                printf "[%3d%%] %d/%d %s\n", pct, done, total, $0
                fflush()
            }
            next
        }
        { print; fflush() }
        BEGIN { shown = -1 }'
    return "${PIPESTATUS[0]}"
}
