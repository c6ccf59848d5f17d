#!/usr/bin/env bash
# Start-up benchmark: exec to the first painted window and resident memory at rest of the program
# on a new board and on a 50-part document, beside a plain Qt Widgets window of the same size,
# under an X server of its own (Xvfb), the screen polled every few milliseconds. Rounds are
# interleaved and medians printed, so that a loaded machine moves all three alike.
# First paint is the first frame whose changed pixels are not all one colour: a window that only
# shows its background fill does not count (that time is printed as "mapped").
# The new board is also started as on a machine where the program never ran (nothing kept in
# its cache folder), which a teacher meets once.
# Goals: first painted window at most 1.2 x the plain window's, both documents; memory at rest at
# most 1.3 x.
# Usage: bench/startup.sh [build folder (default build-rel)] [rounds (default 7)]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inner" ]; then
    build="$2" rounds="$3" work="$4"
    # A home and a temporary folder of its own: the leftovers of other programs' runs in the
    # machine's temporary folder (swept once the window is shown) are not the program's cost.
    export HOME="$work/home" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
    mkdir -p "$TMPDIR"
    for d in メール送信用 画像・動画 実行形式 部品; do mkdir -p "$HOME/Documents/Pictavo/$d"; done
    prog="$build/app/pictavo" poll="$build/bench/startup_screen_poll" plain="$build/bench/startup_plain_window"
    "$build/bench/startup_write_document" "$work/parts50.bhn"
    # One start to warm the disk cache and learn the board window's size.
    line=$("$poll" "$prog")
    size=$(sed -n 's/.*box=\([0-9]*\)x\([0-9]*\).*/\1 \2/p' <<<"$line")
    read -r w h <<<"${size:-800 600}"
    "$poll" "$prog" "$work/parts50.bhn" >/dev/null
    "$poll" "$plain" "$w" "$h" >/dev/null
    for _ in $(seq 1 "$rounds"); do
        echo "plain $("$poll" "$plain" "$w" "$h")"
        echo "new $("$poll" "$prog")"
        echo "doc $("$poll" "$prog" "$work/parts50.bhn")"
        # The very first start on a machine: nothing kept from earlier runs (the tool bar's page
        # number is drawn in its typeface, which then stays loaded).
        rm -rf "$HOME/.cache/pictavo"
        echo "first $("$poll" "$prog")"
        # The numbers are drawn by a process of their own after the first frame: the next round
        # starts once it is done (at most 10 s), so that it does not run beside the next starts.
        for _ in $(seq 1 200); do
            [ "$(find "$HOME/.cache/pictavo" -name '*.ink' 2>/dev/null | wc -l)" -ge 100 ] && break
            sleep 0.05
        done
    done >"$work/runs"
    awk -v w="$w" -v h="$h" '
      function med(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      {
        k = $1; n[k]++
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
      }' "$work/runs"
    exit 0
fi

build="$(cd "${1:-$root/build-rel}" && pwd)"
rounds="${2:-7}"
for t in app/pictavo bench/startup_screen_poll bench/startup_plain_window bench/startup_write_document; do
    [ -x "$build/$t" ] || { echo "startup: $build/$t is missing (build with -DPICTAVO_BENCH=ON)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$root/tests/desktop/in_xvfb.sh" 1280x1024x24 bash "$0" --inner "$build" "$rounds" "$work"
