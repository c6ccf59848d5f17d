#!/usr/bin/env bash
# Builds every fuzz target with clang, AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer
# in build-fuzz/ and runs each one until it has done its runs (default 1,000,000) or its time is
# up (default 3,600 seconds), a few at a time, over a copy of its corpus folder fuzz/corpus/<name>/
# (the checked-in corpus is never changed).
#
#   fuzz/run.sh [seconds] [target...]
#   fuzz/run.sh --build-only [target...]     # build the targets, run nothing (CI)
#
# Environment: FUZZ_RUNS the runs each target is to reach (default 1000000), FUZZ_JOBS targets at
# once (default 2, at most 4), FUZZ_BUILD_JOBS compile jobs (default: the processors), FUZZ_CXX /
# FUZZ_CC the compilers (default clang++-14 / clang-14), FUZZ_TIMEOUT seconds one input may take
# before it counts as a hang (default 30), FUZZ_OUT where the runs go (default build-fuzz/runs),
# FUZZ_WORKERS processes per target (default 1): a slow target's runs shared among workers that
# share its corpus (libFuzzer's -jobs), each doing its part of the runs; the table adds them up.
#
# Prints per target the runs done and any crash, hang, out-of-memory or sanitizer report with the
# input that caused it. Exit status: 0 when every target ran clean and reached its runs; 1 when a
# target found something (or did not build); 3 when all ran clean but a target stayed under its
# runs (marked "UNDER <runs> RUNS" in the table).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
    seconds=0
else
    seconds=${1:-3600}
    shift || true
    if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
        echo "usage: fuzz/run.sh [seconds] [target...] | fuzz/run.sh --build-only [target...]" >&2
        exit 2
    fi
fi
runs=${FUZZ_RUNS:-1000000}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || [ "$runs" -lt 1 ]; then runs=1000000; fi
jobs=${FUZZ_JOBS:-2}
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then jobs=1; fi
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cxx=${FUZZ_CXX:-clang++-14}
cc=${FUZZ_CC:-clang-14}
timeout=${FUZZ_TIMEOUT:-30}
workers=${FUZZ_WORKERS:-1}
if ! [[ "$workers" =~ ^[0-9]+$ ]] || [ "$workers" -lt 1 ]; then workers=1; fi
build=$root/build-fuzz
out=${FUZZ_OUT:-$build/runs}

# The targets: every fuzz/<name>.cpp except the replay driver, or those named.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/*.cpp; do
        name=$(basename "$src" .cpp)
        [ "$name" = ReplayMain ] || targets+=("$name")
    done
fi
for name in "${targets[@]}"; do
    if [ ! -f "fuzz/$name.cpp" ]; then
        echo "no fuzz target fuzz/$name.cpp" >&2
        exit 2
    fi
done

# Optimised a little for speed, with debug information for the reports. The compiler cache
# (ccache, when installed) is used as in every build.
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DPICTAVO_SANITIZE=ON -DPICTAVO_FUZZ=ON -DPICTAVO_TESTS=OFF >/dev/null || exit 1
build_targets=()
for name in "${targets[@]}"; do build_targets+=("fuzz_$name"); done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${build_targets[@]}" || exit 1
if [ "$build_only" = 1 ]; then
    echo "built ${#targets[@]} fuzz targets in $build/fuzz"
    exit 0
fi

export QT_QPA_PLATFORM=offscreen
# The files the targets write (inputs for readers that take a path, exports, containers' scratch
# files) go to memory when it can hold them: written and synced to a disk they cost more than
# the code under test.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# AddressSanitizer holds freed memory back for 32 MB rather than its 256 MB before reusing it: the
# targets that free large blocks every run (glyph bitmaps, pages of the HTML templates) spent most
# of their time mapping fresh memory, at twice the runs a second. A use of memory freed within the
# last 32 MB is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}

# One target: a fresh copy of its corpus, its log and any failing input under $out/<name>/.
run_one() {
    local name=$1 dir=$out/$1
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$dir/corpus/"; fi
    local start=$SECONDS
    local share=()
    # Workers write their logs (fuzz-<n>.log) into the folder they start in.
    if [ "$workers" -gt 1 ]; then share=(-jobs="$workers" -workers="$workers"); fi
    (cd "$dir" && "$build/fuzz/fuzz_$name" "$dir/corpus" -runs="$(((runs + workers - 1) / workers))" \
        -max_total_time="$seconds" -len_control=0 "${share[@]}" \
        -malloc_limit_mb=64 -rss_limit_mb=2048 -timeout="$timeout" -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" -close_fd_mask=1 >"$dir/log" 2>&1)
    echo $? >"$dir/status"
    echo $((SECONDS - start)) >"$dir/seconds"
}

mkdir -p "$out"
echo "running ${#targets[@]} targets to $runs runs each (at most ${seconds} s), $jobs at once, $workers process(es) each; logs in $out"
running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_one "$name" &
    running=$((running + 1))
done
wait

failed=0
short=0
printf '%-20s %12s %8s  %s\n' target runs seconds result
for name in "${targets[@]}"; do
    dir=$out/$name
    status=$(cat "$dir/status" 2>/dev/null || echo 1)
    # The runs of each process (the workers' logs, or the one log), added up.
    execs=
    for log in "$dir"/fuzz-*.log "$dir/log"; do
        [ -f "$log" ] || continue
        [ "$log" = "$dir/log" ] && [ -n "$execs" ] && break
        n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
        [ -z "$n" ] && n=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
        [ -n "$n" ] && execs=$((${execs:-0} + n))
    done
    artifacts=$(find "$dir/artifacts" -type f ! -name 'slow-unit-*' | sort)
    if [ "$status" = 0 ] && [ -z "$artifacts" ]; then
        result=clean
        if [ "${execs:-0}" -lt "$runs" ]; then
            result="clean, UNDER $runs RUNS"
            short=1
        fi
    else
        failed=1
        summary=$(cat "$dir"/fuzz-*.log "$dir/log" 2>/dev/null | grep -m 1 -E '^SUMMARY:|ERROR: libFuzzer|==ERROR|runtime error')
        result="FAILED (exit $status) ${summary:-see $dir/log}"
    fi
    printf '%-20s %12s %8s  %s\n' "$name" "${execs:-?}" "$(cat "$dir/seconds" 2>/dev/null)" "$result"
    for a in $artifacts; do echo "    input: $a"; done
done
if [ "$failed" != 0 ]; then
    echo "A target failed: its log shows the report; replay an input with"
    echo "  $build/fuzz/fuzz_<target> <input>"
    exit 1
fi
if [ "$short" != 0 ]; then
    echo "A target stayed under $runs runs: run it longer (seconds) or make it faster."
    exit 3
fi
exit 0
