#!/usr/bin/env bash
# What the program's allocator settings (app/main.cpp: one heap for every thread, and rasters up to
# 32 MB from the heap rather than mappings of their own) give the benchmarks whose work they touch:
# the run engine's tick, the page renderer (its worker threads allocate beside the drawing
# thread), the first frame after rest and the heap kept at rest. Each round runs every benchmark
# as a fresh process once with the allocator's own settings and once with the program's (the same
# values through the allocator's tunables, GLIBC_TUNABLES), the two in turn, starting with the
# other one each round; the medians over the rounds are printed with the load average. The
# program's own start-up with and without them: bench/startup.sh BUILD ROUNDS
# own=BUILD+BUILD/bench/libbench_no_mallopt.so.
# Usage: bench/malloc.sh [build folder (default build-rel)] [rounds (default 7)]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-rel}" && pwd)"
rounds="${2:-7}"
for t in bench_tick bench_render bench_rest; do
    [ -x "$build/bench/$t" ] || { echo "malloc: $build/bench/$t is missing (build with -DPICTAVO_BENCH=ON)" >&2; exit 1; }
done
program="glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs one benchmark with the settings of variant v (0: the allocator's own, 1: the program's) and
# prints "<variant> <metric> <value>" lines.
run() {
    local v="$1" name="$2"
    shift 2
    local tun=()
    [ "$v" = 1 ] && tun=(GLIBC_TUNABLES="$program")
    env "${tun[@]}" /usr/bin/time -f "maxrss %M" -o "$work/time" "$@" >"$work/out"
    awk -v v="$v" -v b="$name" '
      function num(s) { gsub(/[^0-9.]/, "", s); return s }
      b == "tick" && ($1 == "self-contained" || $1 == "references") { print v, "tick " $2 " " $1 " p10 us", $4; print v, "tick " $2 " " $1 " median us", $5 }
      b == "render" && /first frame of the document/ { print v, "render fresh first frame ms", num($6); print v, "render fresh steady frame ms", num($10) }
      b == "render" && /first frame of a new page/ && /goal/ { print v, "render fresh new page ms", num($7) }
      b == "render" && /rotated \+ translucent/ && /steady median/ { for (i = 1; i < NF; i++) if ($i == "median") print v, "render warm steady frame ms", num($(i + 1)) }
      b == "render" && /turning every frame, one thread/ { for (i = 1; i < NF; i++) if ($i == "median") { print v, "render turning, one thread ms", num($(i + 1)); break } }
      b == "render" && /turning every frame, threads/ { for (i = 1; i < NF; i++) if ($i == "median") { print v, "render turning, threads ms", num($(i + 1)); break } }
      b == "rest" && /first frame after rest/ { print v, "rest first frame after rest ms", num($5) }
      b == "rest" && /^  steady frame/ { print v, "rest steady frame ms", num($3) }
      b == "rest" && /heap in use at rest/ { print v, "rest heap before release MB", num($6); print v, "rest heap after release MB", num($11) }
    ' "$work/out"
    echo "$v $name max resident MB $(awk '/maxrss/ { printf "%.1f", $2 / 1024 }' "$work/time")"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for r in $(seq 1 "$rounds"); do
    for v in $((r % 2)) $((1 - r % 2)); do
        run "$v" tick "$build/bench/bench_tick" 1000 2000
        run "$v" tick "$build/bench/bench_tick" 10000 1000
        run "$v" render "$build/bench/bench_render" 10 3
        run "$v" rest "$build/bench/bench_rest"
    done
done >"$work/figures"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v rounds="$rounds" '
  function med(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    v = $1; val = $NF; $1 = ""; $NF = ""; m = substr($0, 2, length($0) - 2)
    if (!(m in seen)) { seen[m] = 1; order[++nm] = m }
    c[v, m]++; x[v, m, c[v, m]] = val
  }
  END {
    printf "allocator settings, %d rounds of fresh processes (medians over the rounds)\n", rounds
    printf "%-44s %14s %14s %10s\n", "", "own settings", "program'"'"'s", "ratio"
    for (i = 1; i <= nm; i++) {
      m = order[i]
      for (v = 0; v <= 1; v++) { delete a; for (k = 1; k <= c[v, m]; k++) a[k] = x[v, m, k]; M[v] = med(a, c[v, m]) }
      printf "%-44s %14.2f %14.2f %10.3f\n", m, M[0], M[1], (M[0] > 0 ? M[1] / M[0] : 0)
    }
  }' "$work/figures"
