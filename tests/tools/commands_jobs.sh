#!/usr/bin/env bash
# The commands ./run, ./test and ./benchmark build with as many jobs as the machine has
# processors, or with CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set. Each runs on a copy of
# itself and the set-up script, with cmake, ctest and dpkg-query replaced by stand-ins that
# write down their arguments (nothing is installed, built or started).
# Usage: commands_jobs.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/tools" "$work/bin"
cp "$src/run" "$src/test" "$src/benchmark" "$work/root/"
cp "$src/tools/setup.sh" "$src/tools/build_steps.sh" "$work/root/tools/"
for tool in cmake ctest; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
done
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/"*

fail=0
check() { # check COMMAND LEVEL EXPECTED-JOBS
    local cmd="$1" level="$2" want="$3"
    rm -f "$work/calls"
    if [ -n "$level" ]; then
        (cd "$work/root" && PATH="$work/bin:$PATH" CMAKE_BUILD_PARALLEL_LEVEL="$level" ./$cmd none >/dev/null 2>&1) || true
    else
        (cd "$work/root" && env -u CMAKE_BUILD_PARALLEL_LEVEL PATH="$work/bin:$PATH" ./$cmd none >/dev/null 2>&1) || true
    fi
    local builds
    builds="$(grep -c -- '--build' "$work/calls" 2>/dev/null || true)"
    if [ "${builds:-0}" = 0 ] || grep -- '--build' "$work/calls" | grep -vq -- "-j $want\b"; then
        echo "$cmd with CMAKE_BUILD_PARALLEL_LEVEL='$level': expected -j $want in every build:" >&2
        cat "$work/calls" >&2 2>/dev/null || echo "(no calls)" >&2
        fail=1
    fi
}
for cmd in run test benchmark; do
    check "$cmd" "" "$(nproc)"
    check "$cmd" 3 3
done
[ "$fail" = 0 ] && echo "commands_jobs: ok"
exit "$fail"
