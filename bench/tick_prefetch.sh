#!/usr/bin/env bash
# The run engine's tick with its prefetch from several pass lengths, side by side: never (off),
# from 4,096 runs (the program's schedule), from 256 runs (the deep schedule for every pass of 256
# runs and more) and, when another build is named, that build's own bench_tick. Rows: 1,000 and
# 10,000 parts, self-contained and with references. Every round runs each program once for each
# size, as a fresh process, starting with another program each round; the medians over the rounds
# of each row's 10th percentile and median tick are printed with the load average.
# Usage: bench/tick_prefetch.sh [build folder (default build-rel)] [rounds (default 7)] [other build]
#        [part counts (default "1000 10000")]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-rel}" && pwd)"
rounds="${2:-7}"
sizes="${4:-1000 10000}"
names=("off" "from 4096 (program)" "from 256")
progs=("$build/bench/bench_tick_prefetch_off" "$build/bench/bench_tick" "$build/bench/bench_tick_prefetch_256")
if [ -n "${3:-}" ]; then
    names+=("$(cd "$3" && pwd)")
    progs+=("$(cd "$3" && pwd)/bench/bench_tick")
fi
for p in "${progs[@]}"; do
    [ -x "$p" ] || { echo "tick_prefetch: $p is missing (build with -DPICTAVO_BENCH=ON)" >&2; exit 1; }
done
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
n=${#progs[@]}
for r in $(seq 1 "$rounds"); do
    for i in $(seq 0 $((n - 1))); do
        k=$(((i + r) % n))
        for parts in $sizes; do
            # Row lines: "<scripts> <parts> <mean> <p10> <median> ...".
            "${progs[$k]}" "$parts" 2000 | awk -v k="$k" '$1 == "self-contained" || $1 == "references" { print k, $1, $2, $4, $5 }' >>"$out"
        done
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${names[@]}" | awk -v rounds="$rounds" -v out="$out" '
  function med(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { name[NR - 1] = $0; n = NR }
  END {
    while ((getline line < out) > 0) {
      split(line, f, " "); key = f[2] " " f[3]
      c[f[1], key]++; p10[f[1], key, c[f[1], key]] = f[4]; md[f[1], key, c[f[1], key]] = f[5]
      if (!(key in seen)) { seen[key] = 1; rows[++nr] = key }
    }
    printf "run-engine tick, %d rounds of fresh processes (medians over the rounds, microseconds)\n", rounds
    printf "%-26s", "prefetch from"
    for (r = 1; r <= nr; r++) printf " %24s", rows[r]
    printf "\n%-26s", ""
    for (r = 1; r <= nr; r++) printf " %11s %12s", "p10", "median"
    printf "\n"
    for (k = 0; k < n; k++) {
      printf "%-26s", name[k]
      for (r = 1; r <= nr; r++) {
        key = rows[r]
        delete a; for (i = 1; i <= c[k, key]; i++) a[i] = p10[k, key, i]; P[k, r] = med(a, c[k, key])
        delete a; for (i = 1; i <= c[k, key]; i++) a[i] = md[k, key, i]; M[k, r] = med(a, c[k, key])
        printf " %11.1f %12.1f", P[k, r], M[k, r]
      }
      printf "\n"
    }
    printf "against the program'"'"'s schedule (p10 ratio; below 1 is faster)\n"
    for (k = 0; k < n; k++) {
      if (k == 1) continue
      printf "%-26s", name[k]
      for (r = 1; r <= nr; r++) printf " %24.3f", P[k, r] / P[1, r]
      printf "\n"
    }
  }'
