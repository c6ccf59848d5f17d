#!/usr/bin/env bash
# Start-up benchmark: exec to the first painted window and resident memory at rest of the program
# on a new board and on a 50-part document as large as the board, beside a plain Qt Widgets
# window of the same size, under an X server of its own (Xvfb), the screen polled every few
# milliseconds. Rounds are interleaved and medians printed, so that a loaded machine moves all
# three alike.
# First paint is the first frame whose changed pixels are not all one colour: a window that only
# shows its background fill does not count (that time is printed as "mapped").
# The new board is also started as on a machine where the program never ran (nothing kept in
# its cache folder), which a teacher meets once.
# Goals: first painted window at most 1.2 x the plain window's, both documents; memory at rest at
# most 1.3 x.
# Usage: bench/startup.sh [build folder (default build-rel)] [rounds (default 7)] [other...]
# Each "other" is another program to start beside it, in the same rounds and the same order of
# starts, written label=folder (another build's app/pictavo) or label=folder+library (that build
# with the library preloaded); its rows are compared with the first build's (goal: within 5 %).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inner" ]; then
    build="$2" rounds="$3" work="$4"
    shift 4
    # The programs started in every round: the build's own (no label) and the others.
    labels=("") progs=("$build/app/pictavo") preloads=("")
    for other in "$@"; do
        label="${other%%=*}" given="${other#*=}"
        labels+=("@$label") progs+=("${given%%+*}/app/pictavo")
        [ "$given" != "${given#*+}" ] && preloads+=("${given#*+}") || preloads+=("")
    done
    # A home and a temporary folder of its own: the leftovers of other programs' runs in the
    # machine's temporary folder (swept once the window is shown) are not the program's cost.
    export HOME="$work/home" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
    mkdir -p "$TMPDIR"
    for d in メール送信用 画像・動画 実行形式 部品; do mkdir -p "$HOME/Documents/Pictavo/$d"; done
    prog="$build/app/pictavo" poll="$build/bench/startup_screen_poll" plain="$build/bench/startup_plain_window"
    # One start to warm the disk cache and learn the board window's size.
    line=$("$poll" "$prog")
    size=$(sed -n 's/.*box=\([0-9]*\)x\([0-9]*\).*/\1 \2/p' <<<"$line")
    read -r w h <<<"${size:-800 600}"
    # The document is as large as a new board: its window is the plain window's size, and every
    # build shows it at its own size (a build that fits a larger document to the board's size
    # would draw another picture).
    "$build/bench/startup_write_document" "$work/parts50.bhn" "$w" "$h"
    "$poll" "$prog" "$work/parts50.bhn" >/dev/null
    "$poll" "$plain" "$w" "$h" >/dev/null
    for k in "${!progs[@]}"; do
        if [ "$k" -gt 0 ]; then env ${preloads[$k]:+LD_PRELOAD="${preloads[$k]}"} "$poll" "${progs[$k]}" >/dev/null; fi
    done
    n=${#progs[@]}
    for r in $(seq 1 "$rounds"); do
        echo "plain $("$poll" "$plain" "$w" "$h")"
        # With other programs, each round starts with another of them.
        for i in $(seq 0 $((n - 1))); do
            k=$(((i + r) % n)) l="${labels[$k]}" p="${progs[$k]}"
            run=(env ${preloads[$k]:+LD_PRELOAD="${preloads[$k]}"} "$poll")
            echo "new$l $("${run[@]}" "$p")"
            echo "doc$l $("${run[@]}" "$p" "$work/parts50.bhn")"
            # The very first start on a machine: nothing kept in its cache folder from earlier
            # runs.
            rm -rf "$HOME/.cache/pictavo"
            echo "first$l $("${run[@]}" "$p")"
        done
    done >"$work/runs"
    echo "load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -v w="$w" -v h="$h" '
      function med(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      {
        k = $1; n[k]++
        if (k ~ /@/) { l = substr(k, index(k, "@")); if (!(l in seen)) { seen[l] = 1; other[++no] = l } }
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[k, kv[1], n[k]] = kv[2] + 0 }
      }
      END {
        split("first mapped settled rss_kb cpu_ms", f, " ")
        split("plain new doc first", key, " ")
        for (q = 1; q <= 5; q++) for (s = 1; s <= 4; s++) {
          k = key[s]
          delete a; for (i = 1; i <= n[k]; i++) a[i] = v[k, f[q], i]
          m[k, f[q]] = med(a, n[k])
        }
        printf "start-up under Xvfb, %d rounds, window %d x %d (medians)\n", n["plain"], w, h
        printf "%-34s %12s %12s %12s %10s %10s\n", "", "first paint", "mapped", "settled", "RSS MB", "CPU ms"
        lab["plain"] = "plain Qt window (anchor)"; lab["new"] = "new board"; lab["doc"] = "50-part document"
        lab["first"] = "new board, first start ever"
        for (s = 1; s <= 4; s++) {
          k = key[s]
          printf "%-34s %9.0f ms %9.0f ms %9.0f ms %10.1f %10.0f\n", lab[k], m[k, "first"], m[k, "mapped"], m[k, "settled"], m[k, "rss_kb"] / 1024, m[k, "cpu_ms"]
        }
        for (s = 2; s <= 4; s++) {
          k = key[s]
          r = m[k, "first"] / m["plain", "first"]; rm = m[k, "rss_kb"] / m["plain", "rss_kb"]
          printf "%-28s first paint %.2f x the plain window (goal <= 1.2: %s), memory at rest %.2f x (goal <= 1.3: %s)\n",
                 lab[k], r, r <= 1.2 ? "met" : "not met", rm, rm <= 1.3 ? "met" : "not met"
        }
        # The other programs, row by row against the first build.
        for (o = 1; o <= no; o++) {
          l = other[o]
          printf "\n%s (same rounds)\n", substr(l, 2)
          for (s = 2; s <= 4; s++) {
            k = key[s]
            for (q = 1; q <= 5; q++) { delete a; for (i = 1; i <= n[k l]; i++) a[i] = v[k l, f[q], i]; mo[f[q]] = med(a, n[k l]) }
            printf "%-34s %9.0f ms %9.0f ms %9.0f ms %10.1f %10.0f\n", lab[k], mo["first"], mo["mapped"], mo["settled"], mo["rss_kb"] / 1024, mo["cpu_ms"]
            r = mo["first"] / m[k, "first"]; rm = mo["rss_kb"] / m[k, "rss_kb"]
            printf "  against the first build: first paint %.3f x (within 5 %%: %s), memory at rest %.3f x (within 5 %%: %s)\n",
                   r, (r >= 0.95 && r <= 1.05) ? "yes" : "no", rm, (rm >= 0.95 && rm <= 1.05) ? "yes" : "no"
          }
        }
      }' "$work/runs"
    exit 0
fi

build="$(cd "${1:-$root/build-rel}" && pwd)"
rounds="${2:-7}"
others=("${@:3}")
for other in "${others[@]}"; do
    given="${other#*=}"
    [ "$other" != "$given" ] && [ -x "${given%%+*}/app/pictavo" ] || { echo "startup: '$other' is not label=build folder[+library]" >&2; exit 1; }
done
for t in app/pictavo bench/startup_screen_poll bench/startup_plain_window bench/startup_write_document; do
    [ -x "$build/$t" ] || { echo "startup: $build/$t is missing (build with -DPICTAVO_BENCH=ON)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$build" "$rounds" "$work" "${others[@]}"
